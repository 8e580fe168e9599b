#include "splitter/recog/recognize.h"

#include <string>
#include <vector>

#include "splitter/recog/config_loader.h"
#include "splitter/recog/extract_item.h"
#include "splitter/recog/line_window.h"
#include "splitter/recog/recog_fixture.h"
#include "splitter/recog/run_settings.h"
#include "splitter/recog/test_plan.h"

namespace {

class RecognizeTest : public RecogFixture {
 protected:
  // Classifies every line of the capture with a fixed entry-open flag and no code file.
  std::vector<Recognition> classify_all(bool entry_open) {
    std::vector<Recognition> results;
    while (advance() != nullptr) results.push_back(recognize_line(entry_open, CodeState::None));
    return results;
  }

  // Walks the capture as a run does: an entry opens at a header and closes at a prompt; a
  // code file opens at a start and closes at its end; a repositioning prompt holds the
  // shortened line. Returns each result with the line it was made for.
  std::vector<std::string> walk() {
    std::vector<std::string> seen;
    bool entry_open = false;
    CodeState code = CodeState::None;
    while (char* line = advance()) {
      std::string text = line;
      Recognition r = recognize_line(entry_open, code);
      seen.push_back(std::to_string(r) + " " + text);
      if (is_repositioning(r)) {
        window_keep_remainder(repositioning_length(r));
        window_hold();
        entry_open = false;
        code = CodeState::None;
      } else if (is_cut_line(r)) {
        // The entry goes on; text behind the cut part is classified again.
        if (cut_line_rest(r) > 0) {
          window_keep_remainder(cut_line_rest(r));
          window_hold();
        }
      } else if (r == kRecogHeader) {
        entry_open = true;
        code = CodeState::None;
      } else if (r == kRecogPrompt) {
        entry_open = false;
        code = CodeState::None;
      } else if (r == kRecogCodeStartType0 || r == kRecogCodeStartType1) {
        code = CodeState::Open;
      } else if (r == kRecogCodeEndType0 || r == kRecogCodeEndType1) {
        code = CodeState::None;
      }
    }
    return seen;
  }
};

constexpr const char* kHeaders =
    "header FIRST\n{\nq 0 \"Msg#\"\nh 0 \"Msg# %d %s\"\nh 1 \"From: %s|Sender: %s|~\"\n"
    "b 0 \"Msg# %d %s\"\ns 1 \"From: %s\"\nd 0 \"%s\"\nt 0\nl 2\np 0 \"first>\"\n}\n"
    "header SECOND\n{\nq 0 \"Msg#\"\nh 0 \"Msg# %d\"\nb 0 \"Msg# %d %s\"\ns 0 \"%s\"\n"
    "d 0 \"%s\"\nt 0\nl 1\np 0 \"second>\"\n}\n";

TEST_F(RecognizeTest, TakesTheFirstHeaderThatPassesItsAlternatives) {
  configure(kHeaders);
  capture(
      "Msg# 1 IBM\r\nFrom: QX1A\r\n"    // FIRST, first alternative
      "Msg# 2 ALL\r\n\r\n"              // FIRST, "~" alternative
      "Msg# 3 PC\r\nTo: QX1A\r\n"       // no alternative: SECOND
      "Msg# x\r\n"                      // neither
      "Msg# 4 AMSAT\r\nSender: QX2B");  // FIRST at the end of the capture
  std::vector<Recognition> r = classify_all(false);
  EXPECT_EQ(r, (std::vector<Recognition>{1, 0, 1, 0, 1, 0, 0, 1, 0}));
  EXPECT_STREQ(recognition_state.current_header->name, "FIRST");
}

TEST_F(RecognizeTest, TestsLinesPastTheEndAsMissingLines) {
  configure(
      "header BLANK\n{\nq 0 \"Msg#\"\nh 1 \"~\"\nb 0 \"%s\"\ns 0 \"%s\"\nd 0 \"%s\"\nt 0\nl 1\n}\n"
      "header SCAN\n{\nq 0 \"Msg#\"\nh 1 \"%d\"\nb 0 \"%s\"\ns 0 \"%s\"\nd 0 \"%s\"\nt 0\nl 1\n}\n"
      "header COUNT\n{\nq 0 \"Msg#\"\nh 1 \"%n\"\nb 0 \"%s\"\ns 0 \"%s\"\nd 0 \"%s\"\nt 0\nl 1\n"
      "}\n");
  capture("Msg# 9\r\n");
  ASSERT_NE(advance(), nullptr);
  EXPECT_EQ(recognize_line(false, CodeState::None), kRecogHeader);
  EXPECT_STREQ(recognition_state.current_header->name, "COUNT");
}

constexpr const char* kPrompts =
    "mycall \"qx9zz\"\n"
    "prompts\np 0 \"%M de %[^>]>\"\np 1 \"MB>\"\n}\n";

TEST_F(RecognizeTest, TestsOrdinaryPromptsOnlyInsideAnEntry) {
  configure(std::string(kPrompts) + kHeaders);
  capture("QX9ZZ de BOX>\r\nsecond>\r\nfirst>\r\nMB>\r\n");
  EXPECT_EQ(classify_all(false), (std::vector<Recognition>{0, 0, 0, -2}));
  capture("QX9ZZ de BOX>\r\nsecond>\r\nfirst>\r\nMB>\r\n");
  EXPECT_EQ(classify_all(true), (std::vector<Recognition>{257, 0, 257, -2}));
}

TEST_F(RecognizeTest, KeepsTestingThePromptsOfTheCurrentHeaderType) {
  configure(std::string(kPrompts) + kHeaders);
  capture("Msg# 1\r\nbody\r\nsecond>\r\nfirst>\r\nsecond>\r\n");
  EXPECT_EQ(classify_all(true), (std::vector<Recognition>{1, 0, 257, 0, 257}));
}

TEST_F(RecognizeTest, RepositionsAtAPromptWithTextBehindIt) {
  configure(std::string(kPrompts) + kHeaders + "prompts\np 1 \"%[A-Z]>%s\"\n}\n");
  capture("MB>Msg# 12 IBM\r\nbody\r\nBOX>rest\r\nMB>\r\n");
  EXPECT_EQ(walk(), (std::vector<std::string>{
                        "-13 MB>Msg# 12 IBM\r\n",
                        "1 Msg# 12 IBM\r\n",
                        "0 body\r\n",
                        // the rest is as long as the last conversion's field
                        "-4 BOX>rest\r\n",
                        "0 st\r\n",
                        "-2 MB>\r\n",
                        "0 \r\n",
                    }));
}

TEST_F(RecognizeTest, NeverRepositionsToTheWholeLine) {
  configure("prompts\np 1 \"%s\"\n}\n");
  capture("abc\r\nlast");
  EXPECT_EQ(classify_all(false), (std::vector<Recognition>{-3, 257}));
  config_clear();
  configure("prompts\np 1 \"\"\n}\n");
  capture("abc\r\n");
  EXPECT_EQ(classify_all(false), (std::vector<Recognition>{257}));
}

constexpr const char* kPaged =
    "header PAGED\n{\nq 0 \"Msg#\"\nh 0 \"Msg# %d\"\nb 0 \"%s\"\ns 0 \"%s\"\nd 0 \"%s\"\nt 0\n"
    "l 1\np 0 \"more>A\"\ncut 1 \"more>\"\ncut 0 \"-- %d%% --%[^~]\"\n}\n"
    "code TEXT\n{\nq 0 \"go_\"\nf 0 \"go_%s\"\nn 0 \"go_%s\"\np \"\"\no \"\"\n1 \"%s\"\n"
    "2 \"%s.%02d\"\ne \"stop_text\"\ni 0\nt 0\nl 1\n}\n";

// A cut line is tried on every line, after the headers and prompts (a prompt that begins like
// it wins) and before the code files, also while a code file is open. Behind its text, an
// answer of at most the given characters before the line end is cut with it (512); longer
// text is not (512 + its length), and a cut that would leave the whole line is none.
TEST_F(RecognizeTest, CutsALineOrItsBeginningWhileTheEntryGoesOn) {
  configure(kPaged);
  const std::string lines =
      "more>\r\n"         // the prompt alone
      "more>C\r\n"        // an answer of one character
      "more>A\r\n"        // the prompt that ends the entry
      "more>CC\r\n"       // text of the entry behind it
      "more>go_x\r\n"     // a code file's start behind it: classified again
      "-- 50% --\r\n"     // a scan: its last field is what follows
      "-- 50% --abc\r\n"  // with text behind it
      "--more>\r\n";      // not at the start of the line
  for (bool entry_open : {true, false}) {
    SCOPED_TRACE(entry_open);
    capture(lines);
    std::vector<Recognition> r;
    while (advance() != nullptr) r.push_back(recognize_line(entry_open, CodeState::None));
    EXPECT_EQ(r, (std::vector<Recognition>{512, 512, entry_open ? 257 : 512, 512 + 4, 512 + 6, 512,
                                           512 + 5, 0}));
  }
  capture("more>stop_text\r\nmore>\r\n");
  ASSERT_NE(advance(), nullptr);
  EXPECT_EQ(recognize_line(true, CodeState::Open), 512 + 11);
  ASSERT_NE(advance(), nullptr);
  EXPECT_EQ(recognize_line(true, CodeState::Open), 512);

  // Classified again, the rest is a code file's start, its end, or text of the entry.
  capture("Msg# 1\r\nmore>go_x\r\nmore>stop_text\r\nmore>CC\r\n");
  EXPECT_EQ(walk(), (std::vector<std::string>{"1 Msg# 1\r\n", "518 more>go_x\r\n", "2 go_x\r\n",
                                              "523 more>stop_text\r\n", "258 stop_text\r\n",
                                              "516 more>CC\r\n", "0 CC\r\n"}));

  // With -ih the cut lines of the first header definition are tried.
  run_settings.ignore_flags |= kIgnoreHeaders;
  capture("more>\r\nmore>go_x\r\n");
  EXPECT_EQ(classify_all(false), (std::vector<Recognition>{512, 518}));
}

TEST_F(RecognizeTest, TracesTheCutLines) {
  configure(kPaged);
  run_settings.debug = true;
  capture("more>C\r\n");
  testing::internal::CaptureStdout();
  ASSERT_NE(advance(), nullptr);
  EXPECT_EQ(recognize_line(false, CodeState::None), kRecogCutLine);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n{[]}=========================================================\n'more>C\r\n'\n"
            "######## Quick test for PAGED-header failed\n"
            "\n+++++++ Checking for PAGED cut line:\n"
            "Format: 'more>'\nLines Match.\n\n"
            "\n\a[CUT line recognized] ######################\n");
}

// A configuration without cut lines classifies as before: the filter keeps passing over lines
// that no other test could take.
TEST_F(RecognizeTest, CutNothingWithoutCutLines) {
  configure(kHeaders);
  capture("more>\r\n-- 50% --abc\r\n");
  EXPECT_EQ(classify_all(true), (std::vector<Recognition>{0, 0}));
  EXPECT_EQ(first_byte_filter.possible[static_cast<unsigned char>('m')] & kFilterCutLine, 0);
  configure(kPaged);
  EXPECT_NE(first_byte_filter.possible[static_cast<unsigned char>('m')] & kFilterCutLine, 0);
  EXPECT_NE(first_byte_filter.possible[static_cast<unsigned char>('-')] & kFilterCutLine, 0);
}

constexpr const char* kCodes =
    "code PACK\n{\nq 0 \"go_\"\nf 0 \"go_pack %s\"\nf 1 \"line~\"\nn 0 \"go_pack %s\"\n"
    "p \"\"\no \"\"\n1 \"%s\"\n2 \"%s.%02d\"\ne \"stop_pack %s %d\"\ni 0\nt 1\nl 1\n}\n"
    "code TEXT\n{\nq 0 \"go_\"\nf 0 \"go_%s\"\nn 0 \"go_%s\"\np \"\"\no \"\"\n1 \"%s\"\n"
    "2 \"%s.%02d\"\ne \"stop_text\"\ni 0\nt 0\nl 1\n}\n";

TEST_F(RecognizeTest, FindsTheStartAndEndOfCodeFiles) {
  configure(std::string(kHeaders) + kCodes);
  capture(
      "Msg# 1 IBM\r\nFrom: QX1A\r\n"
      "go_pack prog\r\nline1\r\n"       // PACK: type 1
      "go_text inner\r\n"               // a start inside a code file is code text
      "stop_pack prog\r\n"              // end text needs two conversions: no end
      "stop_pack prog 1\r\n"            // end of PACK
      "go_pack prog\r\nnot a line\r\n"  // PACK's second full test fails: TEXT
      "stop_text\r\n");
  EXPECT_EQ(walk(), (std::vector<std::string>{
                        "1 Msg# 1 IBM\r\n",
                        "0 From: QX1A\r\n",
                        "4 go_pack prog\r\n",
                        "0 line1\r\n",
                        "0 go_text inner\r\n",
                        "0 stop_pack prog\r\n",
                        "260 stop_pack prog 1\r\n",
                        "2 go_pack prog\r\n",
                        "0 not a line\r\n",
                        "258 stop_text\r\n",
                    }));
  EXPECT_STREQ(recognition_state.current_code->name, "TEXT");
}

TEST_F(RecognizeTest, LooksForCodeFilesOnlyInsideEntriesUnlessHeadersAreIgnored) {
  configure(std::string(kHeaders) + kCodes);
  capture("go_text a\r\n");
  EXPECT_EQ(classify_all(false), (std::vector<Recognition>{0}));
  run_settings.ignore_flags = kIgnoreHeaders;
  capture("Msg# 1 IBM\r\ngo_text a\r\n");
  EXPECT_EQ(classify_all(false), (std::vector<Recognition>{0, 2}));
  run_settings.ignore_flags = kIgnoreCodeFiles;
  capture("go_text a\r\n");
  EXPECT_EQ(classify_all(true), (std::vector<Recognition>{0}));
}

// Without -debug most lines are decided by their first byte alone; the trace tries every
// test on every line. Both must classify alike, also for tests of other lines than the
// current one, blanks before a literal, and tests that begin with a conversion or "~".
TEST_F(RecognizeTest, DecidesByTheFirstByteAsTheFullTestsWould) {
  configure(std::string(kHeaders) + kCodes +
            "header OFFSET\n{\nq 1 \"Date\"\nh 0 \"%s\"\nb 0 \"%s\"\ns 0 \"%s\"\nd 0 \"%s\"\n"
            "t 0\nl 1\np 0 \"~X>\"\n}\n"
            "prompts\np 1 \"BOX>\"\np 0 \" %[q]>\"\np 0 \"%[Q]X1 de %s>\"\n}\n");
  const std::string bytes =
      "anything\r\nDate: 1.1.93\r\nxX>\r\n  BOX>Msg# 1 A\r\nMsg# 1 IBM\r\nFrom: QX1AAA\r\n"
      " \tfirst>\r\n\t>x\r\n  q>\r\nxX>\r\nQX1 de BOX>\r\nMsg# 2\r\n go_text a\r\n"
      "go_text a\r\nbody\r\n  stop_text\r\nstop_text\r\nsecond>\r\n\x01\r\n\xff>\r\n";
  std::vector<std::vector<std::string>> walks;
  for (bool debug : {false, true}) {
    run_settings.debug = debug;
    capture(bytes);
    testing::internal::CaptureStdout();
    walks.push_back(walk());
    testing::internal::GetCapturedStdout();
  }
  run_settings.debug = false;
  EXPECT_EQ(walks[0], walks[1]);
  std::string results;
  for (const std::string& seen : walks[0]) results += seen.substr(0, seen.find(' ')) + " ";
  EXPECT_EQ(results, "1 0 257 0 1 0 0 0 0 0 257 1 0 2 0 0 258 257 0 0 ");
}

TEST_F(RecognizeTest, EncodesEveryCodeTypeWithoutOverflow) {
  EXPECT_EQ(recog_code_start(0), 2);
  EXPECT_EQ(recog_code_start(1), 4);
  EXPECT_EQ(recog_code_end(1), 260);
  EXPECT_EQ(recog_code_start(2), 8);
  EXPECT_EQ(recog_code_start(-5), 8);
  EXPECT_EQ(recog_code_end(32767), 264);
}

TEST_F(RecognizeTest, ExtractsTheLastConversionOfAnItem) {
  configure(kHeaders);
  capture("Msg# 7 IBMPCXX\r\nFrom: QX1A @ QX0BOX\r\n");
  ASSERT_NE(advance(), nullptr);
  const HeaderDef& def = header_defs.def[0];
  char board[7];
  extract_item(board, "???", def.board, 6);
  EXPECT_STREQ(board, "IBMPCX");
  char sender[7];
  extract_item(sender, "???", def.sender, 6);
  EXPECT_STREQ(sender, "QX1A");
  // A test of the caller's own keeps its plan, as the configured ones do.
  TestPlan literal_plan = make_test_plan("Msg#");
  LineTest literal{"Msg#", 0, nullptr, &literal_plan};
  char empty[4] = "x";
  extract_item(empty, "???", literal, 3);
  EXPECT_STREQ(empty, "");
  TestPlan missing_plan = make_test_plan("%s");
  LineTest missing{"%s", 5, nullptr, &missing_plan};
  char fallback[8];
  extract_item(fallback, "default", missing, 3);
  EXPECT_STREQ(fallback, "def");
}

TEST_F(RecognizeTest, TracesEachTestWithDebug) {
  configure(std::string("prompts\np 0 \"MB>\"\np 0 \"%s de %s>\"\n}\n") +
            "header H\n{\nq 0 \"Msg\"\nh 0 \"Msg %d\"\nh 1 \"x|~\"\nb 0 \"%s\"\ns 0 \"%s\"\n"
            "d 0 \"%s\"\nt 0\nl 1\n}\n"
            "header N\n{\nq 0 \"No\"\nh 0 \"No\"\nb 0 \"%s\"\ns 0 \"%s\"\nd 0 \"%s\"\nt 0\n"
            "l 1\n}\n" +
            "code C\n{\nq 0 \"b\"\nf 0 \"begin %s\"\nf 1 \"x\"\nn 0 \"%s\"\np \"\"\no \"\"\n"
            "1 \"%s\"\n2 \"%s%d\"\ne \"end\"\ni 0\nt 0\nl 1\n}\n");
  run_settings.debug = true;
  capture("Msg 5\r\n\r\nbegin it\r\nx\r\n");
  testing::internal::CaptureStdout();
  ASSERT_NE(advance(), nullptr);
  EXPECT_EQ(recognize_line(false, CodeState::None), kRecogHeader);
  ASSERT_NE(advance(), nullptr);
  EXPECT_EQ(recognize_line(true, CodeState::None), kRecogNothing);
  ASSERT_NE(advance(), nullptr);
  EXPECT_EQ(recognize_line(true, CodeState::None), kRecogCodeStartType0);
  ASSERT_NE(advance(), nullptr);
  EXPECT_EQ(recognize_line(true, CodeState::Open), kRecogNothing);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n{[]}=========================================================\n'Msg 5\r\n'\n"
            "\n######## Checking for H header:\n"
            "Format: 'Msg %d'\n"
            "Offset: 0 line(s)\nParms_OK: 1, required: 1\n"
            "01: '\x05'\n"
            "\nLine:\n'\r\n'\n"
            "Format: 'x'\n"
            "Offset: 1 line(s)\nParms_OK: -1, required: 0\n"
            "Check for empty line at offset 1: OK\n"
            "\n\a[INFO-header recognized] ######################\n"
            // the blank line is not classified
            "\n{[]}=========================================================\n'begin it\r\n'\n"
            "######## Quick test for H-header failed\n"
            "######## Quick test for N-header failed\n"
            "\n+++++++ Checking for global prompt:\n"
            "Format: 'MB>'\nNo Match.\n\n"
            "Format: '%s de %s>'\nParms_OK: 1, required: 2\n01: 'begin'\n\n"
            "\n"
            "******** Checking for C file\n"
            "Format: 'begin %s'\nOffset: 0, Parms_OK: 1, required: 1\n01: 'it'\n\n"
            "Line:\n'x\r\n'\nFormat: 'x'\nOffset: 1, Lines Match.\n\n"
            "\n\a[Start of code] ##########################\n"
            "\n{[]}=========================================================\n'x\r\n'\n"
            "######## Quick test for H-header failed\n"
            "######## Quick test for N-header failed\n"
            "\n+++++++ Checking for global prompt:\n"
            "Format: 'MB>'\nNo Match.\n\n"
            "Format: '%s de %s>'\nParms_OK: 1, required: 2\n01: 'x'\n\n"
            "\n"
            "******** Checking for end of C file\n"
            "Format: 'end'\nNo Match.\n\n");
}

TEST_F(RecognizeTest, PrintsNothingWithoutDebug) {
  configure(kHeaders);
  capture("Msg# 1 IBM\r\n");
  testing::internal::CaptureStdout();
  ASSERT_NE(advance(), nullptr);
  EXPECT_EQ(recognize_line(false, CodeState::None), kRecogHeader);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
