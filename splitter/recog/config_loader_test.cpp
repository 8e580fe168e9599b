#include "splitter/recog/config_loader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "splitter/recog/config_tables.h"
#include "splitter/recog/run_settings.h"

namespace {

std::string make_dir() {
  char name[] = "/tmp/vex_cfg_XXXXXX";
  EXPECT_NE(mkdtemp(name), nullptr);
  return name;
}

void write_text(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

struct Loaded {
  ConfigLoad result;
  std::string out;
};

class ConfigLoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    run_settings_reset(run_settings);
    dir_ = make_dir();
  }
  void TearDown() override {
    config_clear();
    std::system(("rm -rf " + dir_).c_str());
  }

  Loaded load(const std::string& text) {
    std::string path = dir_ + "/VEX.CFG";
    write_text(path, text);
    testing::internal::CaptureStdout();
    ConfigLoad result = load_config_file(path.c_str());
    return {result, testing::internal::GetCapturedStdout()};
  }

  std::string dir_;
};

std::vector<std::string> prompt_texts(const Prompt* p) {
  std::vector<std::string> texts;
  for (; p != nullptr; p = p->next) texts.push_back(p->text);
  return texts;
}

std::vector<std::string> test_texts(const LineTest* t) {
  std::vector<std::string> texts;
  for (; t != nullptr; t = t->next) texts.push_back(std::to_string(t->offset) + ":" + t->text);
  return texts;
}

constexpr const char* kExample =
    "# sample configuration\n"
    "codepath \"/mail/code/\"\n"
    "genpath \"/mail/gen/\"\n"
    "perspath \"/mail/own/\"\n"
    "savename \"/term/cap%02d.txt\"\n"
    "backname \"/term/cap%02d.old\"\n"
    "mycall \"qx2zzz\"\n"
    "months\n"
    "1 \"jan januar\"\n"
    "11 \"nov november\"\n"
    "}\n"
    "prompts\n"
    "p 0 \"%M de %[^>]>\"\n"
    "p 1 \"MB>\"\n"
    "}\n"
    "header LIST\n"
    "{\n"
    "q 0 \"Msg#\"\n"
    "h 0 \"Msg# %d %s %s\"\n"
    "h 1 \"~\"\n"
    "b 0 \"Msg# %d %s\"\n"
    "s 0 \"Msg# %d %s %s\"\n"
    "d 2 \"Date: %s\"\n"
    "t 0\n"
    "l 3\n"
    "p 0 \"%m>\"\n"
    "}\n"
    "code TEXTPACK\n"
    "{\n"
    "q 0 \"go_text\"\n"
    "f 0 \"go_text. %s\"\n"
    "n 0 \"go_text. %s\"\n"
    "p \"\"\n"
    "o \"\"\n"
    "1 \"%s\"\n"
    "2 \"%s.%02d\"\n"
    "e \"stop_text.\"\n"
    "i 0\n"
    "t 0\n"
    "l 1\n"
    "}\n";

TEST_F(ConfigLoaderTest, FillsEveryTableFromAConfiguration) {
  Loaded l = load(kExample);
  ASSERT_TRUE(l.result.ok) << l.out;
  EXPECT_EQ(l.out, "");
  EXPECT_STREQ(run_settings.code_path, "/mail/code/");
  EXPECT_STREQ(run_settings.general_path, "/mail/gen/");
  EXPECT_STREQ(run_settings.personal_path, "/mail/own/");
  EXPECT_STREQ(run_settings.save_name_format, "/term/cap%02d.txt");
  EXPECT_STREQ(run_settings.back_name_format, "/term/cap%02d.old");
  ASSERT_EQ(my_calls.count, 1);
  EXPECT_STREQ(my_calls.call[0], "QX2ZZZ");
  EXPECT_STREQ(month_names.text[0], "jan januar");
  EXPECT_STREQ(month_names.text[10], "nov november");
  EXPECT_EQ(month_names.text[1], nullptr);
  EXPECT_EQ(prompt_texts(global_prompts), (std::vector<std::string>{"QX2ZZZ de %[^>]>", "MB>"}));
  EXPECT_EQ(global_prompts->count, 1);
  EXPECT_EQ(global_prompts->length, 16);
  EXPECT_EQ(global_prompts->repositioning, 0);
  EXPECT_EQ(global_prompts->next->repositioning, 1);

  ASSERT_EQ(header_defs.count, 1);
  const HeaderDef& h = header_defs.def[0];
  EXPECT_STREQ(h.name, "LIST");
  EXPECT_STREQ(h.quick.text, "Msg#");
  EXPECT_EQ(test_texts(h.tests), (std::vector<std::string>{"0:Msg# %d %s %s", "1:~"}));
  EXPECT_STREQ(h.board.text, "Msg# %d %s");
  EXPECT_STREQ(h.sender.text, "Msg# %d %s %s");
  EXPECT_EQ(h.date.offset, 2);
  EXPECT_STREQ(h.date.text, "Date: %s");
  EXPECT_EQ(h.date_type, 0);
  EXPECT_EQ(h.length, 3);
  EXPECT_EQ(prompt_texts(h.prompts), (std::vector<std::string>{"qx2zzz>"}));

  ASSERT_EQ(code_defs.count, 1);
  const CodeDef& c = code_defs.def[0];
  EXPECT_STREQ(c.name, "TEXTPACK");
  EXPECT_STREQ(c.quick.text, "go_text");
  EXPECT_EQ(test_texts(c.full_tests), (std::vector<std::string>{"0:go_text. %s"}));
  EXPECT_STREQ(c.name_item.text, "go_text. %s");
  EXPECT_STREQ(c.part_item.text, "");
  EXPECT_STREQ(c.of_part_item.text, "");
  EXPECT_STREQ(c.print_format_1, "%s");
  EXPECT_STREQ(c.print_format_2, "%s.%02d");
  EXPECT_STREQ(c.end_test, "stop_text.");
  EXPECT_EQ(c.inc_flag, 0);
  EXPECT_EQ(c.type, 0);
  EXPECT_EQ(c.length, 1);
}

// A header body with every item, to which a case adds or from which it drops lines.
std::string header(const std::string& name, const std::string& extra,
                   const std::string& drop = "") {
  std::string body;
  for (std::string item : {"q 0 \"Msg#\"", "h 0 \"Msg# %d\"", "b 0 \"Msg# %d %s\"", "s 0 \"%s\"",
                           "d 0 \"%s\"", "t 0", "l 1"}) {
    if (drop.find(item[0]) == std::string::npos) body += item + "\n";
  }
  return "header " + name + "\n{\n" + body + extra + "}\n";
}

std::string code(const std::string& name, const std::string& extra, const std::string& drop = "") {
  std::string body;
  for (std::string item : {"q 0 \"go\"", "f 0 \"go %s\"", "n 0 \"go %s\"", "p \"\"", "o \"\"",
                           "1 \"%s\"", "2 \"%s.%02d\"", "e \"stop\"", "i 0", "t 0", "l 1"}) {
    if (drop.find(item[0]) == std::string::npos) body += item + "\n";
  }
  return "code " + name + "\n{\n" + body + extra + "}\n";
}

std::string many_conversions(int n) {
  std::string text;
  for (int k = 0; k < n; ++k) text += "%s ";
  return text;
}

struct ErrorCase {
  std::string config;
  std::string out;
  int exit_code;
};

TEST_F(ConfigLoaderTest, ReportsEachFaultOfADefinition) {
  const ErrorCase cases[] = {
      {header("LIST", "", "t"),
       "\aError in VEX.CFG:\nIncomplete definition for 'LIST'.\nMissing:\nType of Date (t)\n\n", 0},
      {header("LIST", "t x\n"),
       "\aError in VEX.CFG:\nWrong definition for 'LIST'.\nSyntax error:\nType of Date (t)\n", 0},
      {header("LIST", "h 1\nb\"x\"\nd 0 \"ok\"\n", "qls"),
       "\aError in VEX.CFG:\nIncomplete definition for 'LIST'.\nMissing:\nQuick test (q)\n"
       "Length of Header (l)\nSender (s)\n\nWrong definition for 'LIST'.\nSyntax error:\n"
       "Header (h)\n",
       0},
      {code("PACK", "l x\n"),
       "\aError in VEX.CFG:\nWrong definition for 'PACK'.\nSyntax error:\nLength of header (l)\n",
       0},
      {code("PACK", "", "qfnpo12eitl"),
       "\aError in VEX.CFG:\nIncomplete definition for 'PACK'.\nMissing:\nQuick test (q)\n"
       "Full test (f)\nLength of header (l)\nName (n)\nPart (p)\nOf Part (o)\nPrint format 1 (1)\n"
       "Print format 2 (2)\nEnd test (e)\nInc-flag (i)\nType (t)\n\n",
       0},
      {code("PACK", "n x\ne \n"),
       "\aError in VEX.CFG:\nWrong definition for 'PACK'.\nSyntax error:\nName (n)\nEnd test (e)\n",
       0},
      {header("LIST", "h 10 \"~\"\nl 11\n"),
       "\aError in VEX.CFG:\nValue out of range in definition for 'LIST'.\n"
       "Offsets must be 0 to 9, lengths 1 to 10:\nHeader (h)\nLength of Header (l)\n",
       0},
      {code("PACK", "q -1 \"go\"\nl 0\n"),
       "\aError in VEX.CFG:\nValue out of range in definition for 'PACK'.\n"
       "Offsets must be 0 to 9, lengths 1 to 10:\nQuick test (q)\nLength of header (l)\n",
       0},
      // The line before (offset -1) only for the full tests and items of a code definition.
      {header("LIST", "h -1 \"~\"\nb -1 \"%s\"\n"),
       "\aError in VEX.CFG:\nValue out of range in definition for 'LIST'.\n"
       "Offsets must be 0 to 9, lengths 1 to 10:\nHeader (h)\nBoard (b)\n",
       0},
      {code("PACK", "f -2 \"go %s\"\nn -2 \"%s\"\np -2 \"%d\"\no 10 \"%d\"\n"),
       "\aError in VEX.CFG:\nValue out of range in definition for 'PACK'.\n"
       "Offsets must be 0 to 9, lengths 1 to 10:\nFull test (f)\nName (n)\nPart (p)\n"
       "Of Part (o)\n",
       0},
      {header("LIST", "h 0 \"" + many_conversions(20) + "|" + many_conversions(21) + "\"\n"),
       "\aError in VEX.CFG:\nToo many conversions in definition for 'LIST'.\n"
       "At most 20 per test:\nHeader (h)\n",
       0},
      {code("PACK", "1 \"%d%s\"\n2 \"%s.%n\"\n"),
       "\aError in VEX.CFG:\nPrint format not allowed in definition for 'PACK'.\n"
       "A print format holds one %s, then at most one integer conversion:\n"
       "Print format 1 (1): '%d%s'\nPrint format 2 (2): '%s.%n'\n",
       0},
      {"savename \"cap%s.txt\"\n",
       "\aError in VEX.CFG:\nFormat of 'savename' not allowed: 'cap%s.txt'\n"
       "It may hold text, %% and exactly one integer conversion such as %02d.\n",
       0},
      {"backname \"cap.old\"\n",
       "\aError in VEX.CFG:\nFormat of 'backname' not allowed: 'cap.old'\n"
       "It may hold text, %% and exactly one integer conversion such as %02d.\n",
       0},
      {"genpath \"" + std::string(80, 'g') + "\"\n",
       "\aError in VEX.CFG:\nValue of 'genpath' is longer than 79 characters:\n'" +
           std::string(80, 'g') + "'\n",
       0},
      {"prompts\np 0 \"ok>\"\np x \"bad>\"\n}\n",
       "\aError in VEX.CFG:\nWrong prompt line:\n'p x \"bad>\"'\n", 0},
      {header("LIST", "cut 1 \"more>\"\ncut x \"bad>\"\n"),
       "\aError in VEX.CFG:\nWrong cut line:\n'cut x \"bad>\"'\n", 0},
      {header("LIST", "cut -1 \"more>\"\n"),
       "\aError in VEX.CFG:\nWrong cut line:\n'cut -1 \"more>\"'\n", 0},
      {header("LIST", "cut 0 \"" + many_conversions(21) + "\"\n"),
       "\aError in VEX.CFG:\nToo many conversions in cut line '" + many_conversions(21) +
           "'.\nAt most 20 per test.\n",
       0},
      {"prompts\np 0 \"" + many_conversions(21) + "\"\n}\n",
       "\aError in VEX.CFG:\nToo many conversions in prompt '" + many_conversions(21) +
           "'.\nAt most 20 per test.\n",
       0},
  };
  for (const ErrorCase& c : cases) {
    run_settings_reset(run_settings);
    Loaded l = load(c.config);
    EXPECT_FALSE(l.result.ok) << c.config;
    EXPECT_EQ(l.result.exit_code, c.exit_code) << c.config;
    EXPECT_EQ(l.out, c.out) << c.config;
  }
}

TEST_F(ConfigLoaderTest, StopsAtTheFirstFaultyDefinition) {
  Loaded l = load(header("A", "", "t") + header("B", "", "l"));
  EXPECT_EQ(l.out,
            "\aError in VEX.CFG:\nIncomplete definition for 'A'.\nMissing:\nType of Date (t)\n\n");
}

TEST_F(ConfigLoaderTest, ReportsAMissingFile) {
  testing::internal::CaptureStdout();
  ConfigLoad result = load_config_file((dir_ + "/nothing/VEX.CFG").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\aVEX.CFG not found\n\n");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.exit_code, 9);
}

TEST_F(ConfigLoaderTest, ReadsValuesByTheItemGrammar) {
  Loaded l = load(header("TWO", "h 1  \"two blanks\"\nb 0 \"x\"\nb 2 \"Board %s\"\n") +
                  code("EMPTY", "q \"\"\np 3\"\"\n"));
  ASSERT_TRUE(l.result.ok) << l.out;
  const HeaderDef& h = header_defs.def[0];
  EXPECT_EQ(test_texts(h.tests), (std::vector<std::string>{"0:Msg# %d", "1:\"two blanks"}));
  EXPECT_EQ(h.board.offset, 2);
  EXPECT_STREQ(h.board.text, "Board %s");
  const CodeDef& c = code_defs.def[0];
  EXPECT_STREQ(c.quick.text, "");
  EXPECT_STREQ(c.part_item.text, "");
  EXPECT_EQ(c.part_item.offset, 0);
}

// A code definition may look at the line before its start line for its full tests and items.
TEST_F(ConfigLoaderTest, TakesTheLineBeforeInCodeDefinitions) {
  Loaded l = load(code("PART",
                       "f -1 \"%[^,], part %d of %d\"\nn -1 \"%[^,]\"\np -1 \"%[^,], part %d\"\n"
                       "o -1 \"%[^,], part %d of %d\"\n"));
  ASSERT_TRUE(l.result.ok) << l.out;
  EXPECT_EQ(l.out, "");
  const CodeDef& c = code_defs.def[0];
  EXPECT_EQ(test_texts(c.full_tests),
            (std::vector<std::string>{"0:go %s", "-1:%[^,], part %d of %d"}));
  EXPECT_EQ(c.name_item.offset, -1);
  EXPECT_EQ(c.part_item.offset, -1);
  EXPECT_EQ(c.of_part_item.offset, -1);
  EXPECT_EQ(c.quick.offset, 0);
}

// "cut" lines of a header body, in file order, beside its prompts; the keyword in any case.
TEST_F(ConfigLoaderTest, ReadsTheCutLinesOfAHeader) {
  Loaded l = load(header("PAGED", "cut 1 \"--more-->\"\np 0 \"end>\"\nCut 0 \"-- %d%% --%s\"\n") +
                  header("PLAIN", ""));
  ASSERT_TRUE(l.result.ok) << l.out;
  EXPECT_EQ(l.out, "");
  const CutLine* c = header_defs.def[0].cut_lines;
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->text, "--more-->");
  EXPECT_EQ(c->answer, 1);
  EXPECT_EQ(c->count, 0);
  EXPECT_EQ(c->length, 9);
  c = c->next;
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->text, "-- %d%% --%s");
  EXPECT_EQ(c->answer, 0);
  EXPECT_EQ(c->count, 2);
  EXPECT_EQ(c->next, nullptr);
  EXPECT_EQ(prompt_texts(header_defs.def[0].prompts), (std::vector<std::string>{"end>"}));
  EXPECT_EQ(header_defs.def[1].cut_lines, nullptr);
}

TEST_F(ConfigLoaderTest, AppliesTheKeywordRules) {
  run_settings.ignore_flags = kIgnorePersonalPath;
  std::strcpy(run_settings.general_path, "/cmdline/");
  std::strcpy(run_settings.first_call, "QX9AAA");
  Loaded l = load(
      "CODEPATH \"/first/\"\ncodepath \"/second/\"\nperspath \"/own/\"\ngenpath \"/gen/\"\n"
      "savename \"a%d\"\nsavename \"b%d\"\n"
      "prompts\np 0 \"%M>\"\n}\n"
      "mycall \"qx1a\"\nmycall \"qx2b\"\nmycall \"qx3c\"\nmycall \"qx4d\"\nmycall \"qx5e\"\n"
      "prompts\np 0 \"%m de %M\"\n}\n");
  ASSERT_TRUE(l.result.ok) << l.out;
  EXPECT_STREQ(run_settings.code_path, "/first/");
  EXPECT_STREQ(run_settings.personal_path, "");
  EXPECT_STREQ(run_settings.general_path, "/cmdline/");
  EXPECT_STREQ(run_settings.save_name_format, "b%d");
  ASSERT_EQ(my_calls.count, 5);
  EXPECT_STREQ(my_calls.call[0], "QX9AAA");
  EXPECT_STREQ(my_calls.call[4], "QX4D");
  EXPECT_EQ(prompt_texts(global_prompts),
            (std::vector<std::string>{"QX9AAA>", "qx9aaa de %M", "qx1a de %M", "qx2b de %M",
                                      "qx3c de %M", "qx4d de %M"}));
}

TEST_F(ConfigLoaderTest, KeepsAtMostFortyHeadersAndTwentyFiveCodes) {
  std::string text;
  for (int k = 0; k < 41; ++k) text += header("H" + std::to_string(k), "");
  for (int k = 0; k < 26; ++k) text += code("C" + std::to_string(k), "");
  Loaded l = load(text);
  ASSERT_TRUE(l.result.ok) << l.out;
  EXPECT_EQ(header_defs.count, 40);
  EXPECT_STREQ(header_defs.def[39].name, "H39");
  EXPECT_EQ(code_defs.count, 25);
}

TEST_F(ConfigLoaderTest, EndsPromptRunsWithoutLosingTheNextLine) {
  // The prompts of a header body end with the body's own "}"; a prompt section that is not
  // closed by "}" hands its last line back; the end of the file closes a section.
  Loaded l = load(header("A", "p 0 \"a>\"\np 1 \"b>\"\n") + "prompts\np 0 \"g>\"\n" +
                  header("B", "") + "prompts\np 0 \"last>\"\n");
  ASSERT_TRUE(l.result.ok) << l.out;
  ASSERT_EQ(header_defs.count, 2);
  EXPECT_EQ(prompt_texts(header_defs.def[0].prompts), (std::vector<std::string>{"a>", "b>"}));
  EXPECT_EQ(prompt_texts(global_prompts), (std::vector<std::string>{"g>", "last>"}));
}

TEST_F(ConfigLoaderTest, ReadsAFileWrittenWithDosLineEnds) {
  std::string text = header("DOS", "");
  std::string dos;
  for (char c : text) dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
  Loaded l = load(dos + "mycall \"qx1a\"\r\nmonths\r\n2 \"feb\"\r\n}\r\n");
  ASSERT_TRUE(l.result.ok) << l.out;
  EXPECT_STREQ(header_defs.def[0].name, "DOS");
  EXPECT_STREQ(my_calls.call[0], "QX1A");
  EXPECT_STREQ(month_names.text[1], "feb");
}

TEST_F(ConfigLoaderTest, LoadsWithoutAnyDefinition) {
  Loaded l = load("# nothing\n\nunknown keyword\n");
  EXPECT_TRUE(l.result.ok);
  EXPECT_EQ(header_defs.count, 0);
  EXPECT_EQ(code_defs.count, 0);
}

TEST_F(ConfigLoaderTest, SearchesBesideTheProgramThenHereThenVexCfg) {
  std::string program_dir = dir_ + "/bin";
  std::string here = dir_ + "/here";
  std::string env_dir = dir_ + "/env";
  for (const std::string& d : {program_dir, here, env_dir}) mkdir(d.c_str(), 0700);
  write_text(program_dir + "/VEX.CFG", "mycall \"bin\"\n");
  write_text(here + "/VEX.CFG", "mycall \"here\"\n");
  write_text(env_dir + "/VEX.CFG", "mycall \"env\"\n");
  char old_dir[4096];
  ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
  ASSERT_EQ(chdir(here.c_str()), 0);
  setenv("VEX_CFG", env_dir.c_str(), 1);
  std::string program = program_dir + "/vex";

  auto loaded_call = [&]() -> std::string {
    testing::internal::CaptureStdout();
    ConfigLoad result = load_config(program.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    if (!result.ok) return out;
    return my_calls.count > 0 ? my_calls.call[0] : "";
  };
  EXPECT_EQ(loaded_call(), "BIN");
  std::remove((program_dir + "/VEX.CFG").c_str());
  EXPECT_EQ(loaded_call(), "HERE");
  std::remove((here + "/VEX.CFG").c_str());
  EXPECT_EQ(loaded_call(), "ENV");
  std::remove((env_dir + "/VEX.CFG").c_str());
  EXPECT_EQ(loaded_call(), "\aVEX.CFG not found\n\n");

  unsetenv("VEX_CFG");
  ASSERT_EQ(chdir(old_dir), 0);
}

}  // namespace

namespace {

// The example of the user guide is a working configuration.
TEST_F(ConfigLoaderTest, LoadsTheExampleOfTheUserGuide) {
  FILE* f = std::fopen(STATION_SOURCE_DIR "/README.md", "rb");
  ASSERT_NE(f, nullptr);
  std::string doc;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, f)) doc.append(chunk, n);
  std::fclose(f);
  // The example of the VEX.CFG section, the only one headed so and fenced.
  const char* heading = "\n### Example\n\n```\n";
  std::size_t start = doc.find(heading);
  ASSERT_NE(start, std::string::npos);
  start += std::strlen(heading);
  std::string example = doc.substr(start, doc.find("```", start) - start);
  Loaded l = load(example);
  ASSERT_TRUE(l.result.ok) << l.out;
  EXPECT_EQ(header_defs.count, 1);
  EXPECT_EQ(code_defs.count, 1);
  EXPECT_STREQ(run_settings.save_name_format, "/home/qx2zzz/term/cap%02d.txt");
  EXPECT_STREQ(month_names.text[1], "feb februar");
  EXPECT_STREQ(global_prompts->text, "QX2ZZZ de %[^>]>");
}

}  // namespace
