#include "splitter/recog/test_plan.h"

#include <cstring>
#include <deque>

#include "splitter/recog/line_window.h"

namespace {

// The plans of the loaded configuration; a deque keeps them in place as it grows.
std::deque<TestPlan> plans;

TestPlan* new_plan(const char* text) {
  TestPlan& plan = plans.emplace_back();
  if (text == nullptr) text = "";
  scan_compile(text, plan.whole);
  plan.literal_length = std::strlen(text);
  plan.literal.assign(text, text + plan.literal_length);
  plan.literal.insert(plan.literal.end(), kScanPadding, 0);
  return &plan;
}

void prepare(LineTest& test) {
  test.plan = new_plan(test.text);
}

// A header test's alternatives, as the text gives them: empty ones are passed over, each is
// cut to what a field holds.
void split_alternatives(const char* text, TestPlan& plan) {
  plan.alternatives.clear();
  const char* p = text != nullptr ? text : "";
  while (*p != 0) {
    while (*p == '|') ++p;
    if (*p == 0) break;
    std::size_t n = std::strcspn(p, "|");
    TestAlternative& alternative = plan.alternatives.emplace_back();
    alternative.text.assign(p, n < kScanFieldSize ? n : kScanFieldSize - 1);
    alternative.blank_check = alternative.text == "~";
    scan_compile(alternative.text.c_str(), alternative.program);
    p += n;
  }
}

void prepare_alternatives(LineTest& test) {
  TestPlan* plan = new_plan(test.text);
  split_alternatives(test.text, *plan);
  test.plan = plan;
}

void prepare_prompts(Prompt* prompts) {
  for (Prompt* p = prompts; p != nullptr; p = p->next) p->plan = new_plan(p->text);
}

}  // namespace

void prepare_test_plans() {
  plans.clear();
  for (int d = 0; d < header_defs.count; ++d) {
    HeaderDef& def = header_defs.def[d];
    prepare(def.quick);
    for (LineTest* test = def.tests; test != nullptr; test = test->next)
      prepare_alternatives(*test);
    prepare(def.board);
    prepare(def.sender);
    prepare(def.date);
    prepare_prompts(def.prompts);
  }
  prepare_prompts(global_prompts);
  for (int d = 0; d < code_defs.count; ++d) {
    CodeDef& def = code_defs.def[d];
    prepare(def.quick);
    for (LineTest* test = def.full_tests; test != nullptr; test = test->next) prepare(*test);
    prepare(def.name_item);
    prepare(def.part_item);
    prepare(def.of_part_item);
    def.end_plan = def.end_test != nullptr ? new_plan(def.end_test) : nullptr;
  }
}

const ScanProgram& text_program(const char* text, const TestPlan* plan) {
  if (plan != nullptr) return plan->whole;
  static ScanProgram made_now;
  scan_compile(text != nullptr ? text : "", made_now);
  return made_now;
}

const ScanProgram& test_program(const LineTest& test) {
  return text_program(test.text, test.plan);
}

const TestPlan& header_test_plan(const LineTest& test) {
  if (test.plan != nullptr) return *test.plan;
  static TestPlan made_now;
  scan_compile(test.text != nullptr ? test.text : "", made_now.whole);
  split_alternatives(test.text, made_now);
  return made_now;
}

bool test_matches_literal(const LineTest& test) {
  if (test.plan == nullptr) return window_matches_literal(test.offset, test.text);
  return window_matches_padded(test.offset, test.plan->literal.data(), test.plan->literal_length);
}
