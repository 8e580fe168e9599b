// The configured tests made ready once the configuration is loaded: each text compiled as a
// scan format, a header test also split into its "|" alternatives, so that the many lines a
// test meets are scanned without parsing its text again.
#pragma once

#include <string>
#include <vector>

#include "splitter/recog/config_tables.h"
#include "splitter/recog/scanner.h"

struct TestAlternative {
  std::string text;  // at most 255 characters of it
  bool blank_check;  // "~": the line must be empty
  ScanProgram program;
};

struct TestPlan {
  ScanProgram whole;                          // the text as one format
  std::vector<TestAlternative> alternatives;  // header tests only
  // The text as a literal, followed by kScanPadding zero bytes (window_matches_padded).
  std::vector<unsigned char> literal;
  std::size_t literal_length = 0;
};

// The plan of one text (without header-test alternatives), for a test of a caller's own.
TestPlan make_test_plan(const char* text);

// Makes every test of the loaded configuration ready (and forgets those of an earlier one).
void prepare_test_plans();

// The text of a test as a scan program: its plan's. Every test of the loaded configuration has
// one once prepare_test_plans ran; a test without (an absent text) has the empty program.
const ScanProgram& test_program(const LineTest& test);

// A header test's plan with its alternatives (as test_program).
const TestPlan& header_test_plan(const LineTest& test);

// The program of a text through its plan (a prompt's, a code end test's); `text` is the
// plan's text, or null when it has none.
const ScanProgram& text_program(const char* text, const TestPlan* plan);

// window_matches_literal(test.offset, test.text) through the test's plan when it has one.
bool test_matches_literal(const LineTest& test);
