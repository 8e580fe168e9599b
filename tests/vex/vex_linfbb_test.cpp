// vex with examples/linfbb/VEX.CFG on real LinFBB captures: every message read becomes one entry
// file, named and placed by the rules, holding the message as LinFBB sent it; the list run shows
// board and sender; the kill run keeps exactly the messages; uuencoded files decode.
// The captures and the messages as posted come from the shared LinFBB recordings beside the
// source tree; they are copied into a temporary directory and never written in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/util/process.h"

namespace {

using test_util::ProcessOptions;
using test_util::ProcessResult;

const std::string kShared = std::string(STATION_SOURCE_DIR) + "/../shared/captures/linfbb";
const std::string kConfig = std::string(STATION_SOURCE_DIR) + "/examples/linfbb/VEX.CFG";

// ---------------------------------------------------------------------------------------------
// posted_messages.json: an array of flat objects whose values are strings, numbers or arrays of
// strings. This reader takes exactly that much JSON.

struct Posted {
  std::string user;     // the sender
  std::string command;  // "SB IBM @ WW", "SP QX2ZZZ"
  std::string title;
  std::string bid;
  std::string origin_bbs;
  int number = 0;  // on QX3BBS
  std::vector<std::string> body;
};

struct JsonReader {
  const std::string& s;
  std::size_t i = 0;
  bool ok = true;

  void blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  }
  bool take(char c) {
    blanks();
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  std::string string() {
    std::string out;
    if (!take('"')) {
      ok = false;
      return out;
    }
    while (i < s.size() && s[i] != '"') {
      char c = s[i++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i >= s.size()) break;
      char e = s[i++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u':
          append_utf8(out, static_cast<unsigned>(std::stoul(s.substr(i, 4), nullptr, 16)));
          i += 4;
          break;
        default:
          out += e;
          break;  // \" \\ \/
      }
    }
    ok = ok && take('"');
    return out;
  }
  // A number, a string, or an array of strings, as text (the array's items in `items`).
  std::string value(std::vector<std::string>& items) {
    blanks();
    if (i < s.size() && s[i] == '"') return string();
    if (take('[')) {
      if (!take(']')) {
        do {
          items.push_back(string());
        } while (take(','));
        ok = ok && take(']');
      }
      return "";
    }
    std::size_t start = i;
    while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
    return s.substr(start, i - start);
  }
};

std::vector<Posted> read_posted(const std::string& text) {
  std::vector<Posted> all;
  JsonReader r{text};
  if (!r.take('[')) return all;
  do {
    if (!r.take('{')) break;
    Posted p;
    do {
      std::string key = r.string();
      if (!r.take(':')) break;
      std::vector<std::string> items;
      std::string v = r.value(items);
      if (key == "user") p.user = v;
      if (key == "command") p.command = v;
      if (key == "title") p.title = v;
      if (key == "bid") p.bid = v;
      if (key == "origin_bbs") p.origin_bbs = v;
      if (key == "number_on_QX3BBS") p.number = std::atoi(v.c_str());
      if (key == "body_lines_typed") p.body = items;
    } while (r.take(','));
    r.take('}');
    all.push_back(p);
  } while (r.take(','));
  return all;
}

// The board of a posted message: the word after SB or SP (a callsign for personal mail).
std::string board_of(const Posted& p) {
  std::size_t start = p.command.find(' ') + 1;
  std::size_t end = p.command.find(' ', start);
  return p.command.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool is_personal(const Posted& p) {
  return p.command.rfind("SP ", 0) == 0;
}

// ---------------------------------------------------------------------------------------------
// A capture cut into lines (line ends kept), and where its messages stand, found by LinFBB's
// own formats without vex: a message starts at a "From        : " line followed by a
// "To          : " line and ends before its "--- End of message#" line, before a page prompt
// answered with A or N, or before the next message.

std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    end = end == std::string::npos ? bytes.size() : end + 1;
    lines.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return lines;
}

bool begins(const std::string& line, const std::string& text) {
  return line.rfind(text, 0) == 0;
}

bool is_header_at(const std::vector<std::string>& lines, std::size_t k) {
  return k + 1 < lines.size() && begins(lines[k], "From        : ") &&
         begins(lines[k + 1], "To          : ");
}

const std::string kPage = "ENTER = continue, A = Abort, N = Next, C = remove paging -->";

// LinFBB's end line, or a page prompt answered with A (abort) or N (next), the answer alone on
// its line.
bool ends_message(const std::string& line) {
  std::size_t first = line.find_first_not_of(' ');
  if (first != std::string::npos && begins(line.substr(first), "--- End of message#: "))
    return true;
  for (const char* answer : {"A", "a", "N", "n"})
    if (line == kPage + answer + "\r\n") return true;
  return false;
}

struct Message {
  std::size_t first;                // line of "From        : "
  std::size_t end;                  // the line after its last one
  std::string text;                 // its lines as they stand in the capture
  std::vector<std::string> fields;  // the values of From, To, ..., Subject
};

std::vector<Message> messages_in(const std::vector<std::string>& lines) {
  std::vector<Message> found;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (!is_header_at(lines, k)) continue;
    Message m{k, k, "", {}};
    for (std::size_t f = 0; f < 7 && k + f < lines.size(); ++f) {
      std::string line = lines[k + f];
      std::size_t colon = line.find(": ");
      std::string value = colon == std::string::npos ? "" : line.substr(colon + 2);
      while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
      m.fields.push_back(value);
    }
    std::size_t e = k + 1;
    while (e < lines.size() && !ends_message(lines[e]) && !is_header_at(lines, e)) ++e;
    m.end = e;
    for (std::size_t j = k; j < e; ++j) m.text += lines[j];
    found.push_back(m);
  }
  return found;
}

std::string without_line_end(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

std::string trim_right(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The value of a To field up to its "@" route.
std::string board_field(const std::string& to) {
  return trim_right(to.substr(0, to.find('@')));
}

// ---------------------------------------------------------------------------------------------

class VexLinfbb : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kShared + "/posted_messages.json")) << kShared;
    dir_ = test_util::make_temp_dir("vex_linfbb");
    config_ = test_util::read_file(kConfig);
    ASSERT_FALSE(config_.empty());
    put("VEX.CFG", config_);
    for (const char* sub : {"gen", "own", "code"})
      std::filesystem::create_directory(dir_ + "/" + sub);
    for (const Posted& p : read_posted(test_util::read_file(kShared + "/posted_messages.json")))
      posted_[p.number] = p;
    ASSERT_EQ(posted_.size(), 17u);
  }
  void TearDown() override { test_util::remove_tree(dir_); }

  void put(const std::string& name, const std::string& bytes) {
    test_util::write_file(dir_ + "/" + name, bytes);
  }
  std::string get(const std::string& name) { return test_util::read_file(dir_ + "/" + name); }
  std::string shared(const std::string& name) { return test_util::read_file(kShared + "/" + name); }

  ProcessResult vex(std::vector<std::string> args) {
    args.insert(args.begin(), VEX_BINARY);
    ProcessOptions options;
    options.cwd = dir_;
    options.stdin_is_devnull = true;
    options.unset_env = {"VEX_CFG"};
    return test_util::run_process(args, options);
  }

  // The entry files of a directory, by name.
  std::map<std::string, std::string> entries(const std::string& sub) {
    std::map<std::string, std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir_ + "/" + sub)) {
      std::string name = e.path().filename().string();
      if (name.rfind("vex_", 0) != 0) found[sub + "/" + name] = test_util::read_file(e.path());
    }
    return found;
  }

  // Checks one capture: `numbers` are the messages it reads, in order; `own_call` is given to
  // vex with -m unless it is empty (then VEX.CFG names it or nobody).
  void check_capture(const std::string& capture, const std::vector<int>& numbers,
                     const std::vector<std::string>& call_args, bool personal_known) {
    std::vector<std::string> lines = lines_of(capture);
    std::vector<Message> messages = messages_in(lines);
    ASSERT_EQ(messages.size(), numbers.size());

    // Expected names: the base (board, or the sender of personal mail) counts on while it
    // repeats and starts again from 01 when it changes, taking the first free number.
    std::map<std::string, std::string> expected_files;
    std::set<std::string> taken;
    std::string previous_base;
    int counter = 0;
    std::map<std::string, std::string> code_files;  // code file -> uuencoded lines
    for (std::size_t n = 0; n < messages.size(); ++n) {
      const Message& m = messages[n];
      SCOPED_TRACE("message " + std::to_string(numbers[n]));
      const Posted& p = posted_.at(numbers[n]);
      // The header block as LinFBB wrote it, against what was posted.
      ASSERT_EQ(m.fields.size(), 7u);
      EXPECT_EQ(m.fields[0], p.user);
      EXPECT_EQ(board_field(m.fields[1]), board_of(p));
      EXPECT_EQ(m.fields[3].substr(0, 9), "20-Dec-26");
      EXPECT_EQ(m.fields[4], p.bid);
      EXPECT_EQ(m.fields[5], std::to_string(p.number));
      EXPECT_EQ(m.fields[6], p.title);

      bool personal = is_personal(p) && personal_known;
      std::string base = personal ? p.user : board_of(p);
      for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (base != previous_base) counter = 0;
      previous_base = base;
      std::string name;
      do {
        char number[12];
        std::snprintf(number, sizeof number, "%02x", ++counter);
        name = std::string(personal ? "own/" : "gen/") + base + number + ".c20";
      } while (taken.count(name) != 0);
      taken.insert(name);

      // The entry: the message's lines as they stand, with a uuencoded file in its own file.
      std::string text = m.text;
      // A part of a file sent in several messages: between the cut lines below the line that
      // names the file and the part.
      const std::string cut = "\r\n---- cut here ----\r\n";
      std::size_t first_cut = text.find(cut);
      std::size_t named =
          first_cut == std::string::npos ? first_cut : text.rfind("\r\n", first_cut - 1);
      std::size_t part_at =
          first_cut == std::string::npos ? first_cut : text.find(", part ", named);
      bool is_part = part_at != std::string::npos && part_at < first_cut;
      if (is_part) {
        std::string file_name = text.substr(named + 2, part_at - named - 2);
        int part = std::atoi(text.c_str() + part_at + 7);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".p%02d", part);
        std::string file = "code/" + file_name.substr(0, file_name.find('.')) + suffix;
        std::size_t data = first_cut + cut.size();
        std::size_t second_cut = text.find(cut, data - 2);
        code_files[file] = text.substr(data, second_cut + 2 - data);
        text = text.substr(0, first_cut + 2) + "\r\n*** Contents: see file '" + file + "' ***\r\n" +
               text.substr(second_cut + cut.size());
      }
      std::size_t begin = text.find("\r\nbegin ");
      if (!is_part && begin != std::string::npos) {
        begin += 2;
        std::size_t end = text.find("\r\nend\r\n", begin) + 7;
        std::string first = without_line_end(text.substr(begin, text.find('\r', begin) - begin));
        std::string file = "code/" + first.substr(first.rfind(' ') + 1);
        code_files[file] = text.substr(begin, end - begin);
        text = text.substr(0, begin) + "\r\n*** Contents: see file '" + file + "' ***\r\n" +
               text.substr(end);
      }
      expected_files[name] = text;

      // The body: after the seven lines, an empty line, the read count and an empty line;
      // then (forwarded mail) the Path: or R: lines, an empty line and the original From:
      // and To: lines with an empty line; then the typed lines; then the empty line that
      // opens LinFBB's end line.
      std::vector<std::string> body;
      for (std::size_t k = m.first; k < m.end; ++k) body.push_back(without_line_end(lines[k]));
      ASSERT_GE(body.size(), 11u);
      EXPECT_EQ(body[7], "");
      EXPECT_EQ(body[8].rfind("(This message has been read ", 0), 0u) << body[8];
      EXPECT_EQ(body[9], "");
      std::size_t at = 10;
      if (p.origin_bbs != "QX3BBS") {
        EXPECT_TRUE(begins(body[at], "Path: !") || begins(body[at], "R:")) << body[at];
        while (at < body.size() && body[at] != "") ++at;
        ASSERT_LT(at + 3, body.size());
        EXPECT_EQ(body[at + 1], "From: " + p.user + "@" + p.origin_bbs + ".QXL.EU");
        EXPECT_EQ(body[at + 2].rfind("To  : " + board_of(p) + "@", 0), 0u) << body[at + 2];
        EXPECT_EQ(body[at + 3], "");
        at += 4;
      }
      EXPECT_EQ(body.back(), "");
      std::vector<std::string> typed(body.begin() + static_cast<long>(at), body.end() - 1);
      EXPECT_EQ(typed, p.body);
    }

    // -l *: every message with its board and sender, shown and logged.
    std::vector<std::string> args = {"cap.txt", "-l", "*"};
    args.insert(args.end(), call_args.begin(), call_args.end());
    ProcessResult list = vex(args);
    ASSERT_EQ(list.exit_code, 0) << list.out;
    std::string shown;
    std::string logged;
    for (std::size_t n = 0; n < messages.size(); ++n) {
      std::string header;
      for (std::size_t k = messages[n].first; k < messages[n].first + 7; ++k)
        header += without_line_end(lines[k]) + "\n";
      shown += "#" + std::to_string(n + 1) + "\n" + header + "\n";
      const Posted& p = posted_.at(numbers[n]);
      logged += "[H|  | " + p.user + " | " + board_of(p) + " | ]\n" + header + "\n";
    }
    EXPECT_NE(list.out.find("List from cap.txt.\n\n" + shown + "\nStatistics:\n"),
              std::string::npos)
        << list.out;
    std::string head_log = get("gen/vex_head.log");
    // The log's date and time (the run's own) are left out of the comparison.
    std::string log_without_times;
    for (const std::string& line : lines_of(head_log)) {
      if (begins(line, "[H|")) {
        log_without_times += line.substr(0, line.rfind("| ") + 2) + "]\n";
      } else {
        log_without_times += line;
      }
    }
    EXPECT_EQ(log_without_times, logged);

    // -x *: one entry file per message, named and placed by the rules.
    args[1] = "-x";
    ProcessResult extract = vex(args);
    ASSERT_EQ(extract.exit_code, 0) << extract.out;
    std::map<std::string, std::string> found = entries("gen");
    for (const auto& [name, text] : entries("own")) found[name] = text;
    EXPECT_EQ(found, expected_files);
    for (const auto& [file, text] : code_files) EXPECT_EQ(get(file), text) << file;

    // -k *: the kept text is exactly the messages; everything else is in KILL.VEX, in order.
    args[1] = "-k";
    ProcessResult kill = vex(args);
    ASSERT_EQ(kill.exit_code, 0) << kill.out;
    std::string kept;
    std::string killed;
    std::size_t next = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      while (next < messages.size() && k >= messages[next].end) ++next;
      bool inside = next < messages.size() && k >= messages[next].first;
      (inside ? kept : killed) += lines[k];
    }
    EXPECT_EQ(get("cap.txt"), kept);
    EXPECT_EQ(get("KILL.VEX"), killed);
    EXPECT_EQ(kept.size() + killed.size(), capture.size());
  }

  std::string dir_;
  std::string config_;
  std::map<int, Posted> posted_;
};

const std::vector<int> kListAndRead = {101, 109, 107, 103, 115, 116, 124, 125};
const std::vector<int> kPersonal = {118, 106, 105, 106};

TEST_F(VexLinfbb, ListAndReadCaptureSplitsIntoItsMessages) {
  std::string capture = shared("capture_list_and_read.txt");
  put("cap.txt", capture);
  check_capture(capture, kListAndRead, {"-m", "QX2ZZZ"}, true);
}

// Message 116 quotes the prompt and the expert prompt inside its text: the entry holds every
// one of its lines (checked above against the typed lines); here the kept text shows that no
// quoted prompt line went to KILL.VEX.
TEST_F(VexLinfbb, PromptsQuotedInAMessageStayInIt) {
  std::string capture = shared("capture_list_and_read.txt");
  put("cap.txt", capture);
  ASSERT_EQ(vex({"cap.txt", "-k", "*"}).exit_code, 0);
  std::string kept = get("cap.txt");
  EXPECT_NE(kept.find("its prompt:\r\n(1) QX3BBS BBS (H for help) >\r\n"
                      "(1) QX3BBS BBS (H for help) > R 101\r\nand the short form:\r\n"
                      "(1) QX3BBS BBS>\r\nA capture splitter must not end this message"),
            std::string::npos);
  EXPECT_EQ(kept.find("(1) QX3BBS BBS (H for help) >\r\nR 1"), std::string::npos);
}

// Personal mail goes to the personal path under its sender's name, the own call given with -m
// or by a mycall line of VEX.CFG; the uuencoded QSL card decodes to the original.
TEST_F(VexLinfbb, PersonalCaptureGoesToThePersonalPathAndItsPictureDecodes) {
  std::string capture = shared("capture_personal.txt");
  struct Case {
    const char* how;
    std::vector<std::string> args;
    std::string config;
    bool personal;
  };
  std::string with_mycall = config_;
  std::size_t at = with_mycall.find("# mycall \"QX2ZZZ\"");
  ASSERT_NE(at, std::string::npos);
  with_mycall.erase(at, 2);
  const std::vector<Case> cases = {
      {"-m QX2ZZZ", {"-m", "QX2ZZZ"}, config_, true},
      {"mycall in VEX.CFG", {}, with_mycall, true},
      {"no own call", {}, config_, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    for (const char* sub : {"gen", "own", "code"}) {
      std::filesystem::remove_all(dir_ + "/" + sub);
      std::filesystem::create_directory(dir_ + "/" + sub);
    }
    std::filesystem::remove(dir_ + "/KILL.VEX");
    put("VEX.CFG", c.config);
    put("cap.txt", capture);
    check_capture(capture, kPersonal, c.args, c.personal);
    if (HasFatalFailure()) return;
  }
  // The code file of the last extract run decodes with uudecode to the picture as sent.
  ProcessResult decode = test_util::run_process(
      {"/usr/bin/uudecode", "-o", dir_ + "/decoded.bmp", dir_ + "/code/qslcard.bmp"});
  ASSERT_EQ(decode.exit_code, 0) << decode.err;
  std::string original = shared("qslcard.bmp");
  ASSERT_EQ(original.size(), 630u);
  EXPECT_EQ(get("decoded.bmp"), original);
  EXPECT_NE(get("code/vex_code.log").find("qslcard.bmp  QX7BEA @???"), std::string::npos)
      << get("code/vex_code.log");
}

// Messages 121 and 122 carry one file uuencoded in two parts. No shared capture reads them, so
// this one shows them as LinFBB shows a message (the header block, the read count, the text and
// the end line), read with "R 121 122".
TEST_F(VexLinfbb, FileInTwoMessagesGoesToTwoPartsThatDecodeJoined) {
  std::string capture = "(1) QX3BBS BBS (H for help) >\r\nR 121 122\r\n";
  std::string typed_data;  // the uuencoded lines as typed, without the cut lines
  for (int n : {121, 122}) {
    const Posted& p = posted_.at(n);
    capture += "From        : " + p.user + "\r\nTo          : " + board_of(p) +
               "\r\nType/Status : BN\r\nDate/Time   : 20-Dec-26 21:13\r\nBID (MID)   : " + p.bid +
               "\r\nMessage #   : " + std::to_string(n) + "\r\nSubject     : " + p.title +
               "\r\n\r\n(This message has been read 1   times so far in this BBS).\r\n\r\n";
    bool data = false;
    for (const std::string& line : p.body) {
      capture += line + "\r\n";
      if (line == "---- cut here ----") {
        data = !data;
      } else if (data) {
        typed_data += line + "\r\n";
      }
    }
    capture += "\r\n         --- End of message#: " + std::to_string(n) + " from " + p.user +
               " to " + board_of(p) + " ---\r\n\r\n";
  }
  capture += "(1) QX3BBS BBS (H for help) >\r\nB\r\n";
  put("cap.txt", capture);
  check_capture(capture, {121, 122}, {}, false);
  if (HasFatalFailure()) return;
  EXPECT_EQ(get("code/propagat.p01") + get("code/propagat.p02"), typed_data);
  put("joined.uue", get("code/propagat.p01") + get("code/propagat.p02"));
  put("typed.uue", typed_data);
  for (const char* name : {"joined", "typed"}) {
    ProcessResult decode = test_util::run_process(
        {"/usr/bin/uudecode", "-o", dir_ + "/" + name + ".zip", dir_ + "/" + name + ".uue"});
    ASSERT_EQ(decode.exit_code, 0) << name << ": " << decode.err;
  }
  std::string zip = get("joined.zip");
  EXPECT_EQ(zip.substr(0, 4), "PK\x03\x04");
  EXPECT_EQ(zip, get("typed.zip"));

  // With -ih (code files only, the lines between them passed over) the parts are the same.
  std::string p01 = get("code/propagat.p01");
  std::string p02 = get("code/propagat.p02");
  std::filesystem::remove_all(dir_ + "/code");
  std::filesystem::create_directory(dir_ + "/code");
  put("cap.txt", capture);
  ProcessResult code_only = vex({"cap.txt", "-x", "*", "-ih"});
  ASSERT_EQ(code_only.exit_code, 0) << code_only.out;
  EXPECT_EQ(get("code/propagat.p01"), p01);
  EXPECT_EQ(get("code/propagat.p02"), p02);
}

// A capture of the same session made over the air through the driver: a terminal program
// received LinFBB's lines with CR ends and wrote each CR as CR LF, showed the driver's link
// messages, and there was no telnet negotiation or password login.
std::string over_the_air(const std::string& telnet) {
  std::vector<std::string> lines = lines_of(telnet.substr(3));  // without IAC WONT ECHO
  std::string received;  // what LinFBB sent on the link: CR line ends
  for (const std::string& line : lines) {
    if (begins(line, "QX3BBS BBS. TELNET Access") || begins(line, "Callsign : ") ||
        begins(line, "Password : ") || begins(line, "Logon Ok."))
      continue;
    received += without_line_end(line) + "\r";
  }
  std::string written = "(1) CONNECTED to QX3BBS\r\n";
  for (char c : received) written += c == '\r' ? std::string("\r\n") : std::string(1, c);
  return written + "(1) DISCONNECTED fm QX3BBS\r\n";
}

TEST_F(VexLinfbb, CaptureOverTheAirSplitsTheSameWay) {
  for (const auto& [name, numbers] : std::vector<std::pair<std::string, std::vector<int>>>{
           {"capture_list_and_read.txt", kListAndRead}, {"capture_personal.txt", kPersonal}}) {
    SCOPED_TRACE(name);
    for (const char* sub : {"gen", "own", "code"}) {
      std::filesystem::remove_all(dir_ + "/" + sub);
      std::filesystem::create_directory(dir_ + "/" + sub);
    }
    std::filesystem::remove(dir_ + "/KILL.VEX");
    std::string capture = over_the_air(shared(name));
    ASSERT_EQ(capture.find("\xff"), std::string::npos);
    put("cap.txt", capture);
    check_capture(capture, numbers, {"-m", "QX2ZZZ"}, true);
    if (HasFatalFailure()) return;
  }
}

// A capture with page prompts put in before some of its lines, answered with ENTER or C: the
// answer and its line end stand behind the prompt when the terminal shows what is typed, else
// the line LinFBB sends next follows the prompt directly.
struct PageBreak {
  std::string before;  // the line the prompt is put before (the first that begins with it)
  std::string answer;  // "" for ENTER, or "C"
};

std::string with_page_breaks(std::string capture, const std::vector<PageBreak>& breaks,
                             bool echoed) {
  for (const PageBreak& b : breaks) {
    std::size_t at = capture.find("\r\n" + b.before);
    if (at == std::string::npos) return "";
    at += 2;
    capture.insert(at, echoed ? kPage + b.answer + "\r\n" : kPage);
  }
  return capture;
}

// The text without the page prompts and their answers (as with_page_breaks put them in).
std::string without_page_breaks(std::string text) {
  for (const std::string& page : {kPage + "C\r\n", kPage + "\r\n", kPage}) {
    for (std::size_t at = text.find(page); at != std::string::npos; at = text.find(page, at))
      text.erase(at, page.size());
  }
  return text;
}

// Every entry file and code file of an extract run, and the kept text and KILL.VEX of the
// kill runs, on a capture paged with ENTER and C are those of the capture read without paging,
// but for the page prompts, which the kill runs put where the line they stand in belongs:
// to KILL.VEX in -k *, with the entry in -k 1.
TEST_F(VexLinfbb, PagePromptsAnsweredToGoOnAreCutOutOfTheMessages) {
  struct Capture {
    const char* name;
    std::vector<PageBreak> breaks;
  };
  const std::vector<Capture> captures = {
      {"capture_list_and_read.txt",
       {{"A new BIOS image", ""},
        {"It fixes the 1.44M", "C"},
        {"(1) QX3BBS BBS (H for help) > R 101", ""},
        {"         --- End of message#: 103", ""},
        {"The hamfest is on Saturday", "C"}}},
      // In the uuencoded picture too, whose code file must still decode to the original.
      {"capture_personal.txt",
       {{"begin 644 qslcard.bmp", "C"},
        {"M````", ""},
        {"M'A[(\\/#P\\/#P\\/#P\\/#P\\/#P\\/#P'A", "C"},
        {"end\r\n\r\nBea", ""},
        {"Path: !QX4BBS!", ""},
        {"can we keep our sked", ""}}},
  };
  struct Run {
    std::map<std::string, std::string> files;
    std::string list;
    std::string kept;
    std::string killed;
    std::string kept_one;
    std::string killed_one;
  };
  auto run_all = [&](const std::string& capture) {
    Run run;
    for (const char* sub : {"gen", "own", "code"}) {
      std::filesystem::remove_all(dir_ + "/" + sub);
      std::filesystem::create_directory(dir_ + "/" + sub);
    }
    put("cap.txt", capture);
    ProcessResult list = vex({"cap.txt", "-l", "*", "-m", "QX2ZZZ"});
    EXPECT_EQ(list.exit_code, 0) << list.out;
    run.list = list.out.substr(0, list.out.find("\nStatistics:\n"));
    ProcessResult extract = vex({"cap.txt", "-x", "*", "-m", "QX2ZZZ"});
    EXPECT_EQ(extract.exit_code, 0) << extract.out;
    for (const char* sub : {"gen", "own", "code"})
      for (const auto& [name, text] : entries(sub)) run.files[name] = text;
    for (const char* selection : {"*", "1"}) {
      std::filesystem::remove(dir_ + "/KILL.VEX");
      put("cap.txt", capture);
      ProcessResult kill = vex({"cap.txt", "-k", selection, "-m", "QX2ZZZ"});
      EXPECT_EQ(kill.exit_code, 0) << kill.out;
      (selection[0] == '*' ? run.kept : run.kept_one) = get("cap.txt");
      (selection[0] == '*' ? run.killed : run.killed_one) = get("KILL.VEX");
    }
    return run;
  };
  for (const Capture& c : captures) {
    SCOPED_TRACE(c.name);
    std::string original = shared(c.name);
    Run plain = run_all(original);
    ASSERT_FALSE(plain.files.empty());
    for (bool echoed : {true, false}) {
      SCOPED_TRACE(echoed ? "answer shown" : "answer not shown");
      std::string paged = with_page_breaks(original, c.breaks, echoed);
      ASSERT_FALSE(paged.empty());
      ASSERT_EQ(without_page_breaks(paged), original);
      Run run = run_all(paged);
      if (HasFailure()) return;
      EXPECT_EQ(run.files, plain.files);
      EXPECT_EQ(run.list, plain.list);
      EXPECT_EQ(run.kept, plain.kept);
      EXPECT_EQ(without_page_breaks(run.killed), plain.killed);
      EXPECT_EQ(run.kept.size() + run.killed.size(), paged.size());
      // -k 1 deletes message 101 with its page prompts; the other prompts stay with their
      // messages.
      EXPECT_EQ(without_page_breaks(run.kept_one), plain.kept_one);
      EXPECT_EQ(without_page_breaks(run.killed_one), plain.killed_one);
      EXPECT_EQ(run.kept_one.size() + run.killed_one.size(), paged.size());
    }
  }
  ProcessResult decode = test_util::run_process(
      {"/usr/bin/uudecode", "-o", dir_ + "/decoded.bmp", dir_ + "/code/qslcard.bmp"});
  ASSERT_EQ(decode.exit_code, 0) << decode.err;
  EXPECT_EQ(get("decoded.bmp"), shared("qslcard.bmp"));
}

// Paged reading ended by the answer: "A" ends the message there and LinFBB shows its prompt;
// "N" skips to the next message of the command, whose header follows the prompt on its line
// when the terminal does not show the answer. Each entry is the message's lines as LinFBB sent
// them, up to the page prompt; the page prompt after ENTER is cut out.
TEST_F(VexLinfbb, PagedReadingEndsAtAbortOrNext) {
  std::string original = shared("capture_list_and_read.txt");
  std::vector<Message> sent = messages_in(lines_of(original));
  ASSERT_EQ(sent.size(), kListAndRead.size());
  std::string capture = original;
  // Puts `line` after `anchor` and drops what followed up to `until` (nothing when empty).
  auto page_break = [&](const std::string& anchor, const std::string& line,
                        const std::string& until) {
    std::size_t at = capture.find(anchor);
    ASSERT_NE(at, std::string::npos) << anchor;
    at += anchor.size();
    std::size_t resume = until.empty() ? at : capture.find(until, at);
    ASSERT_NE(resume, std::string::npos) << until;
    capture = capture.substr(0, at) + line + capture.substr(resume);
  };
  const std::string read_count = "(This message has been read 1   times so far in this BBS).\r\n";
  const std::string simms = "I have 4 x 256k SIMMs left over from my AT upgrade.\r\n";
  const std::string hamfest = "The hamfest is on Saturday from 09:00 at the old school.\r\n";
  const std::string next_header = "From        : QX7BEA\r\nTo          : ALL@QXL";
  // 101: a page break after the read count, answered with ENTER.
  page_break(read_count, kPage + "\r\n", "");
  // 109: aborted after its second body line; the prompt follows.
  page_break(simms, kPage + "A\r\n", "(1) QX3BBS BBS (H for help) >\r\nR 107");
  // 124 (of "R 124 125"): skipped after its first body line, the answer not shown; 125 follows.
  page_break(hamfest, kPage, next_header);
  if (HasFatalFailure()) return;
  put("cap.txt", capture);
  auto up_to = [](const std::string& text, const std::string& last) {
    return text.substr(0, text.find(last) + last.size());
  };
  const std::vector<std::string> expected = {
      sent[0].text, up_to(sent[1].text, simms),   sent[2].text, sent[3].text, sent[4].text,
      sent[5].text, up_to(sent[6].text, hamfest), sent[7].text};

  ProcessResult list = vex({"cap.txt", "-l", "*"});
  ASSERT_EQ(list.exit_code, 0) << list.out;
  EXPECT_NE(list.out.find("\n#8\nFrom        : QX7BEA\nTo          : ALL@QXL"), std::string::npos)
      << list.out;

  ProcessResult extract = vex({"cap.txt", "-x", "*"});
  ASSERT_EQ(extract.exit_code, 0) << extract.out;
  std::vector<std::string> found;
  for (const auto& [name, text] : entries("gen")) found.push_back(text);
  std::vector<std::string> sorted = expected;
  std::sort(found.begin(), found.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(found, sorted);
  EXPECT_EQ(get("gen/ibm01.c20"), sent[0].text);
  EXPECT_EQ(get("gen/ibm02.c20"), expected[1]);
  EXPECT_EQ(get("gen/all03.c20"), expected[6]);
  EXPECT_EQ(get("gen/all04.c20"), sent[7].text);

  ProcessResult kill = vex({"cap.txt", "-k", "*"});
  ASSERT_EQ(kill.exit_code, 0) << kill.out;
  std::string kept;
  for (const std::string& text : expected) kept += text;
  EXPECT_EQ(get("cap.txt"), kept);
  std::string killed = get("KILL.VEX");
  EXPECT_NE(killed.find(kPage + "\r\n"), std::string::npos) << killed;
  EXPECT_NE(killed.find(kPage + "A\r\n(1) QX3BBS BBS (H for help) >\r\nR 107\r\n"),
            std::string::npos)
      << killed;
  EXPECT_EQ(kept.size() + killed.size(), capture.size());

  // -k 8 deletes exactly message 125, found behind the page prompt.
  std::filesystem::remove(dir_ + "/KILL.VEX");
  put("cap.txt", capture);
  ProcessResult kill_one = vex({"cap.txt", "-k", "8"});
  ASSERT_EQ(kill_one.exit_code, 0) << kill_one.out;
  EXPECT_EQ(get("KILL.VEX"), sent[7].text);
  std::size_t at = capture.find(sent[7].text);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(get("cap.txt"), capture.substr(0, at) + capture.substr(at + sent[7].text.size()));
}

// A paged list answered with "R 101" on a terminal that does not show what is typed: the
// message follows the list's page prompt on the same line. The page prompt and the list before
// it are excess data; the message is found behind it.
TEST_F(VexLinfbb, MessageRightBehindAListPagePromptIsFound) {
  std::string capture = shared("capture_list_and_read.txt");
  const std::string row =
      "116    B$L    229 TEST  @QXL    QX9CYR 1220/2113 Prompt text inside the body\r\n";
  const std::string header = "From        : QX1AAA\r\nTo          : IBM@WW";
  std::size_t list = capture.find("LB\r\n");
  ASSERT_NE(list, std::string::npos);
  std::size_t cut = capture.find(row, list);
  std::size_t message = capture.find(header, list);
  ASSERT_NE(cut, std::string::npos);
  ASSERT_NE(message, std::string::npos);
  capture = capture.substr(0, cut + row.size()) +
            "ENTER = continue, A = Abort, R/V # = Read message # ->" + capture.substr(message);
  put("cap.txt", capture);
  std::string original = shared("capture_list_and_read.txt");
  std::vector<Message> messages = messages_in(lines_of(original));
  ASSERT_EQ(messages.size(), kListAndRead.size());

  ProcessResult list_run = vex({"cap.txt", "-l", "*"});
  ASSERT_EQ(list_run.exit_code, 0) << list_run.out;
  EXPECT_NE(list_run.out.find("#1\nFrom        : QX1AAA\nTo          : IBM@WW      \n"),
            std::string::npos)
      << list_run.out;
  EXPECT_NE(list_run.out.find("#8\n"), std::string::npos) << list_run.out;

  ProcessResult extract = vex({"cap.txt", "-x", "*"});
  ASSERT_EQ(extract.exit_code, 0) << extract.out;
  EXPECT_EQ(get("gen/ibm01.c20"), messages[0].text);

  ProcessResult kill = vex({"cap.txt", "-k", "*"});
  ASSERT_EQ(kill.exit_code, 0) << kill.out;
  std::string kept;
  for (const Message& m : messages) kept += m.text;
  EXPECT_EQ(get("cap.txt"), kept);
  std::string killed = get("KILL.VEX");
  EXPECT_NE(killed.find(row + "ENTER = continue, A = Abort, R/V # = Read message # ->"
                              "         --- End of message#: 101"),
            std::string::npos)
      << killed;
  EXPECT_EQ(kept.size() + killed.size(), capture.size());
}

// A terminal program's capture of a whole session over the air through zirko, as the LinFBB
// end-to-end test recorded it (CR line ends written as CR LF): the two bulletins the user wrote
// and read back become two entry files holding their lines, and the kill run keeps exactly them.
TEST_F(VexLinfbb, SessionThroughZirkoSplitsIntoTheBulletinsRead) {
  std::string capture =
      test_util::read_file(std::string(STATION_SOURCE_DIR) + "/tests/data/linfbb_session.txt");
  ASSERT_FALSE(capture.empty());
  put("cap.txt", capture);
  std::vector<std::string> lines = lines_of(capture);
  std::vector<Message> messages = messages_in(lines);
  ASSERT_EQ(messages.size(), 2u);

  const std::vector<std::vector<std::string>> typed = {
      {"Meeting on Tuesday at eight.", "Bring a friend."},
      {"The hamfest opens at nine.", "Talk-in on the local repeater."}};
  std::map<std::string, std::string> expected;
  for (std::size_t n = 0; n < messages.size(); ++n) {
    const Message& m = messages[n];
    EXPECT_EQ(m.fields[0], "QX2ZZZ");
    EXPECT_EQ(m.fields[1], "ALL");
    std::vector<std::string> body;
    for (std::size_t k = m.first + 10; k + 1 < m.end; ++k)
      body.push_back(without_line_end(lines[k]));
    EXPECT_EQ(body, typed[n]);
    char name[32];
    std::snprintf(name, sizeof name, "gen/all%02zx.c21", n + 1);
    expected[name] = m.text;
  }

  ProcessResult list = vex({"cap.txt", "-l", "*", "-m", "QX2ZZZ"});
  ASSERT_EQ(list.exit_code, 0) << list.out;
  for (const Message& m : messages) {
    std::string header;
    for (std::size_t k = m.first; k < m.first + 7; ++k) header += without_line_end(lines[k]) + "\n";
    EXPECT_NE(list.out.find(header), std::string::npos) << list.out;
  }

  ProcessResult extract = vex({"cap.txt", "-x", "*", "-m", "QX2ZZZ"});
  ASSERT_EQ(extract.exit_code, 0) << extract.out;
  EXPECT_EQ(entries("gen"), expected);

  ProcessResult kill = vex({"cap.txt", "-k", "*", "-m", "QX2ZZZ"});
  ASSERT_EQ(kill.exit_code, 0) << kill.out;
  std::string kept = messages[0].text + messages[1].text;
  EXPECT_EQ(get("cap.txt"), kept);
  EXPECT_EQ(kept.size() + get("KILL.VEX").size(), capture.size());
}

}  // namespace
