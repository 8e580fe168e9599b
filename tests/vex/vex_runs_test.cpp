// vex as a user runs it: command lines, list, extract and kill runs, backups and numeric input,
// checked on small captures by standard output, exit code and every file written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/util/process.h"
#include "tests/vex/vex_test_dir.h"

namespace {

using test_util::ProcessResult;

const std::string kBanner = "[VEX v3.09 (930708) by QX1AAA @QX0BOX.#QX.EU]\n";

const std::string kConfig =
    "codepath \"code/\"\n"
    "genpath \"gen/\"\n"
    "perspath \"own/\"\n"
    "savename \"cap%02d.txt\"\n"
    "backname \"cap%02d.old\"\n"
    "mycall \"QX2ZZZ\"\n"
    "months\n6 \"jun\"\n7 \"jul\"\n}\n"
    "prompts\np 0 \"%M de %[^>]>\"\np 1 \"BOX>\"\n}\n"
    "header LIST\n{\nq 0 \"Msg#\"\nh 0 \"Msg# %d %s %s\"\nb 0 \"Msg# %d %s\"\n"
    "s 0 \"Msg# %d %s %s\"\nd 1 \"Date: %s\"\nt 0\nl 2\n}\n"
    "code TEXT\n{\nq 0 \"go_text\"\nf 0 \"go_text. %s\"\nn 0 \"go_text. %s\"\np \"\"\no \"\"\n"
    "1 \"%s\"\n2 \"%s.%02d\"\ne \"stop_text.\"\ni 0\nt 0\nl 1\n}\n"
    "code PART\n{\nq 0 \"#part \"\nf 0 \"#part %s %d %d\"\nn 0 \"#part %s\"\n"
    "p 0 \"#part %s %d\"\no 0 \"#part %s %d %d\"\n1 \"%s\"\n2 \"%s.%03d\"\ne \"#end\"\ni 1\n"
    "t 1\nl 1\n}\n";

// Four entries: excess before the first, personal mail with a code file of type 0, an entry
// with a code file of type 1, and an entry behind a repositioning prompt.
const std::string kEntry1 = "Msg# 1 IBM QX3DEF\r\nDate: 30.06\r\nbody one\r\n";
const std::string kEntry2Head = "Msg# 2 QX2ZZZ QX4GHI\r\nDate: 01.07\r\n";
const std::string kCode2 = "go_text. notes.txt\r\nnote line\r\nstop_text.\r\n";
const std::string kEntry2Tail = "73 QX4GHI @ QX4GHI.#QX.EU\r\n";
const std::string kEntry3Head = "Msg# 3 ALL QX5JKL\r\nDate: 02.07\r\n";
const std::string kCode3 = "#part data.bin 1 2\r\ncode line\r\n#end\r\n";
const std::string kEntry3Tail = "bye\r\n";
const std::string kEntry4 = "Msg# 4 IBMPC QX3DEF\r\nDate: 03.07\r\nlast\r\n";
const std::string kCapture = "hello\r\n" + kEntry1 + "QX2ZZZ de BOX> r 2\r\n" + kEntry2Head +
                             kCode2 + kEntry2Tail + "QX2ZZZ de BOX> r 3\r\n" + kEntry3Head +
                             kCode3 + kEntry3Tail + "BOX>" + kEntry4;

std::string statistics(std::size_t read, std::size_t extracted, std::size_t code,
                       const char* input = "cap.txt") {
  char text[256];
  std::snprintf(text, sizeof text,
                "\nStatistics:\n%7zu\tbytes read from '%s'.\n%7zu\tbytes extracted.\n"
                "%7zu\tbytes of code extracted.\n\n",
                read, input, extracted, code);
  return text;
}

std::string kill_statistics(std::size_t read, std::size_t deleted, std::size_t written,
                            const std::string& where) {
  char text[256];
  std::snprintf(text, sizeof text,
                "\nVEX-Statistics:\n%7zu\tbytes read from 'cap.txt'.\n%7zu\tbytes deleted.\n"
                "%7zu\tbytes ",
                read, deleted, written);
  return text + where;
}

const std::string kShown1 = "#1\nMsg# 1 IBM QX3DEF\nDate: 30.06\n\n";
const std::string kShown2 = "#2\nMsg# 2 QX2ZZZ QX4GHI\nDate: 01.07\n\n";
const std::string kShown3 = "#3\nMsg# 3 ALL QX5JKL\nDate: 02.07\n\n";
const std::string kShown4 = "#4\nMsg# 4 IBMPC QX3DEF\nDate: 03.07\n\n";

// Dates written into the logs, in the form "Wed Jun 30 21:49:08 1993", become "<date>".
std::string without_dates(const std::string& text) {
  // Pattern of the 24 characters: A letter, a digit, a blank or a digit, or the character itself.
  const std::string form = "Aaa Aaa _9 99:99:99 9999";
  auto fits = [&](std::size_t at) {
    if (at + form.size() > text.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i) {
      char c = text[at + i], f = form[i];
      bool ok = f == 'A'   ? (c >= 'A' && c <= 'Z')
                : f == 'a' ? (c >= 'a' && c <= 'z')
                : f == '9' ? (c >= '0' && c <= '9')
                : f == '_' ? (c == ' ' || (c >= '0' && c <= '9'))
                           : c == f;
      if (!ok) return false;
    }
    return true;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (fits(i)) {
      out += "<date>";
      i += form.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

class VexRun : public vex_test::VexDirTest {
 protected:
  void SetUp() override {
    make_dir("vex_runs", kConfig);
    put("cap.txt", kCapture);
  }

  // Every file of the directory but the configuration, by relative name, dates replaced.
  std::map<std::string, std::string> files() {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
      if (!entry.is_regular_file()) continue;
      std::string name = std::filesystem::relative(entry.path(), dir_).string();
      if (name != "VEX.CFG") found[name] = without_dates(test_util::read_file(entry.path()));
    }
    return found;
  }
};

const std::string kHelp =
    "Command line:\n"
    "=============\n"
    "vex <inputfile> [{command} <board|range> [options] [<searchstring1-5>]]\n"
    "\n"
    "<inputfile>        File to read from.\n"
    "<board>            Name of BBS-board (IBM, ALL...). '*' == any board\n"
    "<range>            Numerical range. Multiple ranges must be seperated by a\n"
    "                   comma: '1,5-7,20-'. No spaces allowed in a numerical range!\n"
    "<searchstring1-5>  Up to 5 strings that must be present in an entry's header\n"
    "                   before VEX will take notice of it (optional).\n"
    "Above strings may be put into '(' and ')' in case they begin with a minus.\n"
    "\n"
    "Commands:\n"
    "=========\n"
    "-l List    | <-- Commands must be followed by a range, board name or an\n"
    "-k Kill    |     asterisk '*' to select all entries. Note: '-k *' will\n"
    "-x eXtract |     not kill all entries, but only the stuff inbetween!\n"
    "\n"
    "Options:\n"
    "========\n-b          Erase <inputfile> and make a backup of it.\n"
    "-debug      Activate outputs for debugging VEX.CFG.\n"
    "-gi <file>  Specify file to get list/kill/extract index from.\n"
    "-ic         Ignore code files. Handle them as ordinary info.\n"
    "-ih         Ignore headers. Only look for code files.\n-h          Show this help info.\n"
    "-m <call>   Tell your callsign to VEX if it's not set in VEX.CFG.\n"
    "-o <file>   Specify file VEX will write to instead of modifying <inputfile>.\n"
    "-cp <path>  Write code files to <path>.\n"
    "-gp <path>  Write general mail to <path>.\n"
    "-pp <path>  Write personal mail to <path>.\n"
    "-icp        Ignore path defined in VEX.CFG for code files.\n"
    "-igp        Dito for general mail.\n"
    "-ipp        Dito for personal mail.\n"
    "-iap        Ignore all paths defined in VEX.CFG.\n"
    "-y          Don't ask for overwrite.\n"
    "\n"
    "Additional info: see manual. 73s, Quill. :-)\n";

TEST_F(VexRun, HelpAndMissingInput) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-h"}}) {
    ProcessResult r = vex(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kBanner + kHelp);
  }
  ProcessResult r = vex({"-l", "IBM"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kBanner + "\aVEX: File to read from not specified!\n");
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"cap.txt", kCapture}}));
}

const std::string kListAll = "List from cap.txt.\n\n" + kShown1 + kShown2 + kShown3 + kShown4 +
                             statistics(kCapture.size(), 0, 0);

TEST_F(VexRun, ListShowsTheSelectedHeadersAndLogsThem) {
  ProcessResult r = vex({"cap.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBanner + kListAll);
  EXPECT_EQ(r.err, "");
  const std::string head =
      "[H|  | QX3DEF | IBM | <date>]\nMsg# 1 IBM QX3DEF\nDate: 30.06\n\n"
      "[H|  | QX4GHI | QX2ZZZ | <date>]\nMsg# 2 QX2ZZZ QX4GHI\nDate: 01.07\n\n"
      "[H|  | QX5JKL | ALL | <date>]\nMsg# 3 ALL QX5JKL\nDate: 02.07\n\n"
      "[H|  | QX3DEF | IBMPC | <date>]\nMsg# 4 IBMPC QX3DEF\nDate: 03.07\n\n";
  EXPECT_EQ(files(),
            (std::map<std::string, std::string>{
                {"cap.txt", kCapture}, {"gen/vex_head.log", head}, {"code/vex_code.log", ""}}));

  r = vex({"cap.txt", "-l", "ibm"});
  EXPECT_EQ(r.out, kBanner + "List board IBM from cap.txt.\n\n" + kShown1 + kShown4 +
                       statistics(kCapture.size(), 0, 0));
  r = vex({"cap.txt", "-L", "-3", "-debUG-not-an-option", "(qx)"});
  EXPECT_EQ(r.out, kBanner + "List entries in specified area from cap.txt.\n\n" + kShown1 +
                       kShown2 + kShown3 + statistics(kCapture.size() - kEntry4.size() + 21, 0, 0));
  r = vex({"cap.txt", "-l", "*", "qx3", "(date)"});
  EXPECT_EQ(r.out, kBanner + "List from cap.txt.\n\nSearchstrings: QX3 DATE \n" + kShown1 +
                       kShown4 + statistics(kCapture.size(), 0, 0));
}

TEST_F(VexRun, CommandLineMistakesAreToldAndSkipped) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  };
  const std::string no_value = "VEX: No argument for command '-l' specified. Ignored.\n\n";
  const Case cases[] = {
      {{"cap.txt", "-l", "-x"},
       0,
       no_value + "VEX: No argument for command '-x' specified. Ignored.\n\n" + kListAll},
      {{"cap.txt", "-l", "all", "-x", "ibm"},
       0,
       "VEX: Only one command allowed. '-x' ignored.\nList board ALL from cap.txt.\n\n" + kShown3 +
           statistics(kCapture.size(), 0, 0)},
      {{"cap.txt", "-o"}, 0, "VEX: No argument for option '-o' specified. Ignored.\n\n" + kListAll},
      {{"cap.txt", "-l", "7-5"},
       255,
       "\aEnd smaller than beginning: '7-5'\nRange ignored.\n\n\aNo valid ranges specified.\n"},
      {{"cap.txt", "-l", "12345678901234567890"},
       1,
       "\aVEX: Selection '12345678901234567890' is longer than 19 characters.\n"},
      {{"cap.txt", "-cp", std::string(80, 'd')},
       1,
       "\aVEX: Code path '" + std::string(80, 'd') + "' is longer than 79 characters.\n"},
      {{std::string(256, 'c')},
       1,
       "\aVEX: Input file name '" + std::string(256, 'c') + "' is longer than 255 characters.\n"},
      {{"cap.txt", "-gi", "missing.idx"}, 8, "\aCan't open index file 'missing.idx'.\n"},
      {{"nothing.txt"}, 2, "List from nothing.txt.\n\n\aCan't open input file 'nothing.txt' "},
  };
  for (const Case& c : cases) {
    ProcessResult r = vex(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back();
    EXPECT_EQ(r.out, kBanner + c.out) << c.args.back();
  }
}

TEST_F(VexRun, ExtractWritesEntriesCodeFilesAndLogs) {
  ProcessResult r = vex({"cap.txt", "-x", "*"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string contents2 = "\r\n*** Contents: see file 'code/notes.txt' ***\r\n";
  const std::string contents3 = "\r\n*** Contents: see file 'code/data_bin.001' ***\r\n";
  const std::string entry2 = kEntry2Head + contents2 + kEntry2Tail;
  const std::string entry3 = kEntry3Head + contents3 + kEntry3Tail;
  std::size_t extracted = kEntry1.size() + entry2.size() + entry3.size() + kEntry4.size();
  EXPECT_EQ(r.out, kBanner + "Extract from cap.txt.\n\n" + "Extracting: gen/ibm01.630\n" + kShown1 +
                       "Extracting: own/qx4ghi01.701\n" + kShown2 +
                       "TEXT-extracting: code/notes.txt\n\n" + "Extracting: gen/all01.702\n" +
                       kShown3 + "PART-extracting: code/data_bin.001\n\n" +
                       "Extracting: gen/ibmpc01.703\n" + kShown4 +
                       statistics(kCapture.size(), extracted, kCode2.size() + 11));
  const std::map<std::string, std::string> wanted = {
      {"cap.txt", kCapture},
      {"gen/ibm01.630", kEntry1},
      {"own/qx4ghi01.701", entry2},
      {"gen/all01.702", entry3},
      {"gen/ibmpc01.703", kEntry4},
      {"code/notes.txt", kCode2},
      {"code/data_bin.001", "code line\r\n"},
      {"code/vex_code.log",
       "notes.txt   .QX4GHI @???                              <date>\n"
       "data_bin.001 QX5JKL @???                              <date>\n"},
      {"gen/vex_head.log",
       "[H| gen/ibm01.630 | QX3DEF | IBM | <date>]\nMsg# 1 IBM QX3DEF\nDate: 30.06\n\n"
       "[H| own/qx4ghi01.701 | QX4GHI | QX2ZZZ | <date>]\nMsg# 2 QX2ZZZ QX4GHI\nDate: 01.07\n\n"
       "[C| notes.txt | QX4GHI | QX2ZZZ]\n\n"
       "[H| gen/all01.702 | QX5JKL | ALL | <date>]\nMsg# 3 ALL QX5JKL\nDate: 02.07\n\n"
       "[C| data_bin.001 | QX5JKL | ALL]\n\n"
       "[H| gen/ibmpc01.703 | QX3DEF | IBMPC | <date>]\nMsg# 4 IBMPC QX3DEF\nDate: 03.07\n\n"},
  };
  EXPECT_EQ(files(), wanted);

  // A second run numbers on past the files of the first and appends to the code log; the
  // numbered code file of type 1 gets the next free number, the other is replaced (-y).
  r = vex({"cap.txt", "-x", "2-3", "-y"});
  EXPECT_EQ(r.exit_code, 0);
  std::map<std::string, std::string> now = files();
  EXPECT_EQ(now["own/qx4ghi02.701"],
            kEntry2Head + "\r\n*** Contents: see file 'code/notes.txt' ***\r\n" + kEntry2Tail);
  EXPECT_EQ(now["gen/all01.702"], entry3);
  EXPECT_EQ(now["gen/all02.702"],
            kEntry3Head + "\r\n*** Contents: see file 'code/data_bin.002' ***\r\n" + kEntry3Tail);
  EXPECT_EQ(now["code/data_bin.002"], "code line\r\n");
  EXPECT_EQ(now.count("gen/ibm02.630"), 0u);
  EXPECT_EQ(now["code/vex_code.log"],
            wanted.at("code/vex_code.log") +
                "notes.txt   .QX4GHI @???                              <date>\n"
                "data_bin.002 QX5JKL @???                              <date>\n");
  // The run stopped at the header of entry 4: the bytes read end with that header line.
  std::size_t read = kCapture.size() - kEntry4.size() + kEntry4.find('\n') + 1;
  EXPECT_NE(r.out.find(statistics(read, 0, 0).substr(0, 40)), std::string::npos) << r.out;
}

TEST_F(VexRun, ExtractByBoardSearchStringIndexAndCodeOnly) {
  put("list.idx", "#1\n##3\n");
  ProcessResult r = vex({"cap.txt", "-x", "ibm", "-gi", "list.idx"});
  EXPECT_EQ(r.exit_code, 0);
  std::map<std::string, std::string> got = files();
  EXPECT_EQ(got.count("gen/all01.702"), 1u);
  EXPECT_EQ(got.count("gen/ibm01.630"), 0u);

  r = vex({"cap.txt", "-x", "IBM", "QX3DEF", "-ic"});
  EXPECT_EQ(r.out, kBanner + "Extract board IBM from cap.txt.\n\nSearchstring: QX3DEF \n" +
                       "Extracting: gen/ibm01.630\n" + kShown1 + "Extracting: gen/ibmpc01.703\n" +
                       kShown4 + statistics(kCapture.size(), kEntry1.size() + kEntry4.size(), 0));

  test_util::remove_tree(dir_ + "/code");
  std::filesystem::create_directory(dir_ + "/code");
  r = vex({"cap.txt", "-ih", "-x", "*"});
  EXPECT_EQ(r.out, kBanner + "Extracting code files from cap.txt.\n\n" +
                       "TEXT-extracting: code/notes.txt\n\n" +
                       "PART-extracting: code/data_bin.001\n\n" +
                       statistics(kCapture.size(), 0, kCode2.size() + 11));
  got = files();
  EXPECT_EQ(got["code/notes.txt"], kCode2);
  EXPECT_EQ(got["code/data_bin.001"], "code line\r\n");
  EXPECT_EQ(got["code/vex_code.log"],
            "notes.txt    ???    @???                              <date>\n"
            "data_bin.001 ???    @???                              <date>\n");
}

TEST_F(VexRun, DebugTellsHowNamesAreMade) {
  ProcessResult r = vex({"cap.txt", "-x", "3", "-debug"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(
      r.out.find("\nBoard: 'all', sender: 'QX5JKL', date: '02.07'\n\nExtracting: gen/all01.702\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Name: 'data.bin', Part: 1 of 2\nPART-extracting: code/data_bin.001\n\n"),
            std::string::npos)
      << r.out;
}

TEST_F(VexRun, MissingDirectoryAndFallBackFiles) {
  test_util::remove_tree(dir_ + "/own");
  ProcessResult r = vex({"cap.txt", "-x", "2"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kBanner +
                       "Extract entries in specified area from cap.txt.\n\n"
                       "\aVEX: 2:Directory 'own/' does not exist.\n"
                       "Can't continue. Correct problem and run VEX again.");

  // Names are never replaced, not even a link that leads nowhere; once the 255 numbers of a
  // base are taken, its entries go to the fall-back file of their kind.
  std::filesystem::create_directory(dir_ + "/own");
  std::filesystem::create_symlink(dir_ + "/elsewhere", dir_ + "/gen/ibm01.630");
  for (int n = 2; n <= 255; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "gen/ibm%02x.630", n);
    put(name, "older");
  }
  r = vex({"cap.txt", "-x", "1"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBanner + "Extract entries in specified area from cap.txt.\n\n" +
                       "\aVEX: error while creating filename!\n     More than 255 entries in "
                       "'ibm'\n\nFile is being written to 'gen/vex_fail.gen'.\n" +
                       kShown1 + statistics(kCapture.find("Msg# 2") + 22, kEntry1.size(), 0));
  EXPECT_EQ(get("gen/vex_fail.gen"), kEntry1);
  EXPECT_FALSE(test_util::file_exists(dir_ + "/elsewhere"));
  EXPECT_EQ(get("gen/ibm02.630"), "older");
}

TEST_F(VexRun, KillExcessReplacesTheCaptureAndKeepsTheRestInKillVex) {
  const std::string kept =
      kEntry1 + kEntry2Head + kCode2 + kEntry2Tail + kEntry3Head + kCode3 + kEntry3Tail + kEntry4;
  const std::string killed = "hello\r\nQX2ZZZ de BOX> r 2\r\nQX2ZZZ de BOX> r 3\r\nBOX>";
  ProcessResult r = vex({"cap.txt", "-k", "*"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            kBanner +
                "Deleting excess data between entries from cap.txt.\n"
                "This may take a while. Please wait...\n\n" +
                kill_statistics(kCapture.size(), killed.size(), kept.size(), "written back.\n\n"));
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"cap.txt", kept}, {"KILL.VEX", killed}}));

  // Nothing is left to delete; KILL.VEX is appended to, never replaced.
  put("cap.txt", kCapture);
  r = vex({"cap.txt", "-K", "*", "-O", "kept.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBanner +
                       "Deleting excess data between entries from cap.txt.\n"
                       "This may take a while. Please wait...\nWriting rest into kept.txt.\n\n" +
                       kill_statistics(kCapture.size(), killed.size(), kept.size(),
                                       "written into 'kept.txt'.\n\n"));
  EXPECT_EQ(files(),
            (std::map<std::string, std::string>{
                {"cap.txt", kCapture}, {"kept.txt", kept}, {"KILL.VEX", killed + killed}}));
}

TEST_F(VexRun, KillSelectedEntries) {
  struct Case {
    std::vector<std::string> args;
    std::string heading;
    std::string shown;
    std::string killed;
    std::string kept;
  };
  const std::string entry2 = kEntry2Head + kCode2 + kEntry2Tail;
  const std::string entry3 = kEntry3Head + kCode3 + kEntry3Tail;
  const std::string prompt2 = "QX2ZZZ de BOX> r 2\r\n";
  const std::string prompt3 = "QX2ZZZ de BOX> r 3\r\n";
  const Case cases[] = {
      {{"-k", "2"},
       "Deleting entries in specified area from cap.txt.\n",
       "Deleting:\n#2\nDate: 01.07\n\n",
       entry2,
       "hello\r\n" + kEntry1 + prompt2 + prompt3 + entry3 + "BOX>" + kEntry4},
      {{"-k", "ibm", "qx3"},
       "Deleting board 'IBM' from  cap.txt.\nSearchstring: QX3 \n",
       "Deleting:\n#1\nDate: 30.06\n\nDeleting:\n#4\nDate: 03.07\n\n",
       kEntry1 + kEntry4,
       "hello\r\n" + prompt2 + entry2 + prompt3 + entry3 + "BOX>"},
      {{"-k", "all"},
       "Deleting board 'ALL' from  cap.txt.\n",
       "Deleting:\n#3\nDate: 02.07\n\n",
       entry3,
       "hello\r\n" + kEntry1 + prompt2 + entry2 + prompt3 + "BOX>" + kEntry4},
  };
  for (const Case& c : cases) {
    put("cap.txt", kCapture);
    std::filesystem::remove(dir_ + "/KILL.VEX");
    std::vector<std::string> args = {"cap.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult r = vex(args);
    EXPECT_EQ(r.exit_code, 0) << c.heading;
    EXPECT_EQ(r.out, kBanner + c.heading + "\n" + c.shown +
                         kill_statistics(kCapture.size(), c.killed.size(), c.kept.size(),
                                         "written back.\n\n"))
        << c.heading;
    EXPECT_EQ(files(),
              (std::map<std::string, std::string>{{"cap.txt", c.kept}, {"KILL.VEX", c.killed}}))
        << c.heading;
  }
}

TEST_F(VexRun, KillNeverLosesTheCapture) {
  // A full disk: the write error is told, the exit code is 1 and the capture stays.
  ProcessResult r = vex({"cap.txt", "-k", "*", "-o", "/dev/full"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "\aVEX: Write error.\n: No space left on device\n");
  EXPECT_EQ(get("cap.txt"), kCapture);

  // The output named as the capture itself would empty it before it is read.
  r = vex({"cap.txt", "-k", "*", "-o", "./cap.txt"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "\aVEX: Can't open output file.\n: './cap.txt' is the input file or the kill file\n");
  EXPECT_EQ(get("cap.txt"), kCapture);

  r = vex({"gone.txt", "-k", "*"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "\aVEX: Can't open input file.\n: No such file or directory\n");

  // A redirected capture cannot be killed: the run lists it instead.
  r = vex({"-k", "*", "-b"}, &kCapture);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBanner +
                       "VEX: KILL not allowed while input redirected.\nSetting action to LIST.\n" +
                       "List from stdin.\n\n" + kShown1 + kShown2 + kShown3 + kShown4 +
                       statistics(kCapture.size(), 0, 0, "stdin"));
  EXPECT_EQ(get("cap.txt"), kCapture);
}

TEST_F(VexRun, BackupAndNumericInput) {
  ProcessResult r = vex({"cap.txt", "-x", "1", "-b"});
  EXPECT_EQ(r.exit_code, 0);
  // The run stops at the header of entry 2, which still counts as read.
  const std::string tail =
      statistics(kCapture.find("Msg# 2") + kEntry2Head.find('\n') + 1, kEntry1.size(), 0) +
      "\n'cap.txt' backed up to 'cap.bak'.\n";
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_FALSE(test_util::file_exists(dir_ + "/cap.txt"));
  EXPECT_EQ(get("cap.bak"), kCapture);

  r = vex({"cap.bak", "-b"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("\aVEX: Can't make backupfile 'cap.bak', because its name is\n"
                       "     identical with input file.\n"),
            std::string::npos);
  EXPECT_EQ(get("cap.bak"), kCapture);

  // "5" reads the save name format's file, extracts everything and moves it to the back name.
  put("cap05.txt", kCapture);
  r = vex({"5", "-l", "ibm"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.substr(0, kBanner.size() + 25), kBanner + "Extract from cap05.txt.\n\n");
  EXPECT_NE(r.out.find("\n'cap05.txt' backed up to 'cap05.old'.\n"), std::string::npos);
  EXPECT_FALSE(test_util::file_exists(dir_ + "/cap05.txt"));
  EXPECT_EQ(get("cap05.old"), kCapture);
  EXPECT_EQ(get("gen/all01.702").substr(0, kEntry3Head.size()), kEntry3Head);

  // Without a save name format a number names no file.
  put("VEX.CFG", kConfig.substr(kConfig.find("backname")));
  r = vex({"7"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kBanner +
                       "\aVEX: The savename format '' of VEX.CFG is not usable: it must "
                       "hold exactly one integer conversion (such as %02d)\n"
                       "     besides plain text and %%, and give a name of at most 255 "
                       "characters.\n");
}

TEST_F(VexRun, OddCapturesKeepEveryByte) {
  // An empty capture, and an entry holding a megabyte line with zero bytes and no line end.
  put("empty.txt", "");
  ProcessResult r = vex({"empty.txt", "-x", "*"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBanner + "Extract from empty.txt.\n\n" + statistics(0, 0, 0, "empty.txt"));

  std::string junk;
  for (int i = 0; i < 1 << 20; ++i) {
    char c = static_cast<char>(i * 7919LL % 251);
    junk += c == '\n' ? 'x' : c;
  }
  const std::string capture = "Msg# 1 IBM QX3DEF\r\nDate: 30.06\r\n" + junk;
  put("cap.txt", capture);
  r = vex({"cap.txt", "-x", "*"});
  EXPECT_EQ(r.exit_code, 0);
  // Compared as a whole: a megabyte diff would say nothing.
  EXPECT_TRUE(get("gen/ibm01.630") == capture);
  EXPECT_NE(r.out.find(statistics(capture.size(), capture.size(), 0)), std::string::npos);
  r = vex({"cap.txt", "-k", "ibm", "-o", "kept.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(get("KILL.VEX") == capture);
  EXPECT_EQ(get("kept.txt"), "");
}

}  // namespace
