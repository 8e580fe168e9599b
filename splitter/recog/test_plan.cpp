#include "splitter/recog/test_plan.h"

#include <cstring>
#include <deque>

#include "splitter/recog/line_window.h"

namespace {

TestPlan* new_plan(const char* text);

// The plans of the loaded configuration; a deque keeps them in place as it grows.
std::deque<TestPlan> plans;

TestPlan* new_plan(const char* text) {
  return &plans.emplace_back(make_test_plan(text));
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

void prepare_cut_lines(CutLine* cuts) {
  for (CutLine* c = cuts; c != nullptr; c = c->next) c->plan = new_plan(c->text);
}

}  // namespace

TestPlan make_test_plan(const char* text) {
  TestPlan plan;
  if (text == nullptr) text = "";
  scan_compile(text, plan.whole);
  plan.literal_length = std::strlen(text);
  plan.literal.assign(text, text + plan.literal_length);
  plan.literal.insert(plan.literal.end(), kScanPadding, 0);
  return plan;
}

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
    prepare_cut_lines(def.cut_lines);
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

namespace {

// What a test without text has: a program and a plan that match nothing but the empty format.
const TestPlan& empty_plan() {
  static const TestPlan plan = [] {
    TestPlan made;
    scan_compile("", made.whole);
    made.literal.assign(kScanPadding, 0);
    return made;
  }();
  return plan;
}

}  // namespace

const ScanProgram& text_program(const char* text, const TestPlan* plan) {
  (void)text;
  return plan != nullptr ? plan->whole : empty_plan().whole;
}

const ScanProgram& test_program(const LineTest& test) {
  return text_program(test.text, test.plan);
}

const TestPlan& header_test_plan(const LineTest& test) {
  return test.plan != nullptr ? *test.plan : empty_plan();
}

bool test_matches_literal(const LineTest& test) {
  if (test.plan == nullptr) return window_matches_literal(test.offset, test.text);
  return window_matches_padded(test.offset, test.plan->literal.data(), test.plan->literal_length);
}
