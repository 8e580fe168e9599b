// A mailbox on a radio, end to end: the real LinFBB (xfbbd) in WA8DED host mode on zirko's pty,
// and a user station that calls it over the air, logs in, writes two bulletins, lists and reads
// them, and quits. Once the user station is a second zirko on a shared
// simulated channel (modem ports at 1200 baud), once Dire Wolf's link layer behind a pair of Dire
// Wolf soundcard modems (zirko's KISS port on the first one's KISS TCP port).
//
// A line monitor sits between LinFBB and zirko's pty, so the test knows every byte LinFBB sent
// on the user's channel and every byte it got: those must be exactly what the user station
// received and sent.
//
// Needs root (LinFBB's start script runs it in a network namespace of its own), the Debian
// packages fbb and direwolf, and the scripts beside the source tree in ../shared; without them
// the tests are skipped. With ZIRKO_LINFBB_CAPTURE=PATH the air test writes what the user
// station received to PATH as a terminal program's capture would hold it (CR line ends as
// CR LF).
#include <sys/stat.h>

#include <functional>
#include <regex>

#include "tests/zirko/air_stations.h"
#include "tests/zirko/linfbb_agw_client.h"
#include "tests/zirko/linfbb_line_tap.h"

namespace zirko_test {
namespace {

const std::string kShared = std::string(STATION_SOURCE_DIR) + "/../shared";
const std::string kBbsCall = "QX3BBS";
const std::string kUserCall = "QX2ZZZ";
const std::string kPrompt = "BBS (H for help) >\r";

// The bulletins the user writes: title and text.
struct Bulletin {
  std::string title, text;
};
const Bulletin kBulletins[] = {
    {"Club meeting", "Meeting on Tuesday at eight.\rBring a friend.\r"},
    {"Hamfest on Saturday", "The hamfest opens at nine.\rTalk-in on the local repeater.\r"},
};

// What the user station is: a way to send on its link and a way to take what came in (data and
// the link messages of its own kind).
struct UserStation {
  std::function<bool(const std::string&)> send_data;
  std::function<void(int wait_ms)> take;
  std::string sent;
  std::string received;
  std::vector<std::string> link_texts;

  bool send(const std::string& bytes) {
    if (!send_data(bytes)) return false;
    sent += bytes;
    return true;
  }
  // Takes what comes until `done` holds for what was received since `from` (or the time is up).
  bool wait(size_t from, const std::function<bool(const std::string&)>& done, int timeout_ms) {
    for (long long until = clock_ms() + timeout_ms;;) {
      if (done(received.substr(std::min(from, received.size())))) return true;
      if (clock_ms() >= until) return false;
      take(50);
    }
  }
  bool wait_for_end(size_t from, const std::string& end, int timeout_ms) {
    return wait(
        from,
        [&](const std::string& s) {
          return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
        },
        timeout_ms);
  }
  bool wait_for_text(const std::string& text, int timeout_ms) {
    for (long long until = clock_ms() + timeout_ms; clock_ms() < until; take(50))
      for (const std::string& t : link_texts)
        if (t == text) return true;
    return false;
  }
};

// Progress on standard output, with the seconds since the test began: where a slow or failing
// run spent its time.
long long test_start_ms = clock_ms();
void note(const std::string& what) {
  std::printf("[%6.1f s] %s\n", (clock_ms() - test_start_ms) / 1000.0, what.c_str());
  std::fflush(stdout);
}

// Lines of a text with CR line ends.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t cr; (cr = text.find('\r', at)) != std::string::npos; at = cr + 1)
    lines.push_back(text.substr(at, cr - at));
  return lines;
}

class LinfbbBbs : public AirStations {
 protected:
  std::string bbs_dir, tnc, bbs_tty, dw_dir;
  LineTap tap;
  bool bbs_started = false, pair_started = false;

  void SetUp() override {
    test_start_ms = clock_ms();
    AirStations::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "LinFBB's start script needs root";
    if (access("/usr/sbin/xfbbd", X_OK) != 0) GTEST_SKIP() << "LinFBB (Debian fbb) not installed";
    if (access((kShared + "/linfbb/start_bbs.sh").c_str(), R_OK) != 0)
      GTEST_SKIP() << "no " << kShared << "/linfbb";
    bbs_dir = base + "/bbs";
    tnc = base + "/tnc";
    bbs_tty = base + "/bbs-tty";
    dw_dir = base + "/dw";
  }

  void TearDown() override {
    if (HasFailure()) show_exchange();
    if (bbs_started) stop_bbs();
    tap.stop();
    if (pair_started)
      test_util::run_process({"/bin/bash", kShared + "/direwolf/stop_pair.sh", dw_dir}, {});
    AirStations::TearDown();
  }

  // After a failure or a link reset: what LinFBB and zirko said to each other (without the idle
  // polls), and Dire Wolf's logs.
  void show_exchange() {
    HostExchange x = tap.exchange();
    std::printf("--- LinFBB to zirko\n");
    for (const HostFrame& f : x.sent)
      std::printf("[%6.1f s] ch %d %s %s\n", (f.at_ms - test_start_ms) / 1000.0, f.channel,
                  f.type == 1 ? "command" : "data", f.type == 1 ? f.body.c_str() : "");
    std::printf("--- zirko to LinFBB\n");
    for (const HostFrame& r : x.replies)
      std::printf("[%6.1f s] ch %d code %d %s\n", (r.at_ms - test_start_ms) / 1000.0, r.channel,
                  r.type, r.type == 7 ? std::to_string(r.body.size()).c_str() : r.body.c_str());
    if (pair_started)
      for (const char* log : {"/a.log", "/b.log"})
        if (test_util::file_exists(dw_dir + log)) {
          std::string text = test_util::read_file(dw_dir + log);
          std::printf("--- %s\n%s\n", log + 1,
                      text.substr(text.size() > 300000 ? text.size() - 300000 : 0).c_str());
        }
    std::fflush(stdout);
  }

  // The BBS's driver: the radio port of `args` with `env`, its pty at `tnc`, no init file; the
  // line monitor between the pty and the BBS's tty.
  void start_bbs_driver(const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& env) {
    test_util::ProcessOptions o = options(dir_a);
    for (const auto& e : env) o.env.push_back(e);
    o.env.push_back({"ZIRKO_PTY", tnc});
    o.unset_env.push_back("ZIRKO_SCC");
    std::vector<std::string> argv = {kBinary, "-N"};
    argv.insert(argv.end(), args.begin(), args.end());
    test_util::ProcessResult r = test_util::run_process(argv, o);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_TRUE(tap.start(tnc, bbs_tty)) << "cannot open " << tnc;
  }

  // LinFBB on the BBS's tty with the TNC init lines `init`, until it polls the TNC.
  void start_bbs(const std::vector<std::string>& init) {
    std::string init_file = base + "/inittnc1.sys";
    std::string lines;
    for (const std::string& l : init) lines += l + "\n";
    test_util::write_file(init_file, lines);
    test_util::ProcessOptions o;
    o.env = {{"INITTNC", init_file}};
    o.timeout_seconds = 180;
    test_util::ProcessResult r = test_util::run_process(
        {"/bin/bash", kShared + "/linfbb/start_bbs.sh", bbs_tty, bbs_dir}, o);
    bbs_started = true;
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (long long until = clock_ms() + 60000; tap.exchange().polling == 0; usleep(100000))
      ASSERT_LT(clock_ms(), until) << "LinFBB does not poll the TNC";
    note("LinFBB polls the TNC");
  }

  void stop_bbs() {
    test_util::ProcessOptions o;
    o.env = {{"STOP_TIMEOUT", "20"}};
    o.timeout_seconds = 60;
    test_util::run_process({"/bin/bash", kShared + "/linfbb/stop_bbs.sh", bbs_dir}, o);
    bbs_started = false;
  }

  // The user's session: log in, write two bulletins, list, read both, quit.
  void session(UserStation& user) {
    ASSERT_TRUE(user.wait_for_end(0, kPrompt, 90000))
        << "no prompt after connecting; got: " << user.received;
    ASSERT_NE(user.received.find("[FBB-"), std::string::npos) << user.received;
    note("logged in");

    std::vector<std::string> numbers;
    for (const Bulletin& b : kBulletins) {
      size_t from = user.received.size();
      ASSERT_TRUE(user.send("SB ALL\r"));
      ASSERT_TRUE(user.wait_for_end(from, "Enter the title for this message to ALL : \r", 60000))
          << user.received.substr(from);
      from = user.received.size();
      ASSERT_TRUE(user.send(b.title + "\r"));
      ASSERT_TRUE(user.wait_for_end(
          from, "Enter the text for this message, end with Ctrl-Z or /EX on a blank line) : \r",
          60000))
          << user.received.substr(from);
      from = user.received.size();
      ASSERT_TRUE(user.send(b.text + "/EX\r"));
      ASSERT_TRUE(user.wait_for_end(from, kPrompt, 60000)) << user.received.substr(from);
      std::smatch bid;
      std::string answer = user.received.substr(from);
      ASSERT_TRUE(std::regex_search(answer, bid, std::regex("Bid: ([0-9]+)_QX3BBS "))) << answer;
      numbers.push_back(bid[1]);
      note("bulletin " + numbers.back() + " written");
    }

    size_t from = user.received.size();
    ASSERT_TRUE(user.send("L\r"));
    ASSERT_TRUE(user.wait_for_end(from, kPrompt, 60000)) << user.received.substr(from);
    std::vector<std::string> list = lines_of(user.received.substr(from));
    for (size_t i = 0; i < numbers.size(); ++i) {
      const std::string& title = kBulletins[i].title;
      int listed = 0;
      for (const std::string& l : list)
        if (l.rfind(numbers[i] + " ", 0) == 0 &&
            l.find(" " + kUserCall + " ") != std::string::npos && l.size() > title.size() &&
            l.compare(l.size() - title.size(), title.size(), title) == 0)
          ++listed;
      EXPECT_EQ(listed, 1) << numbers[i] << " " << title << " in\n" << user.received.substr(from);
    }
    note("listed");

    for (size_t i = 0; i < numbers.size(); ++i)
      ASSERT_NO_FATAL_FAILURE(read_message(user, numbers[i], kUserCall, kBulletins[i].text));
    note("read both");

    from = user.received.size();
    ASSERT_TRUE(user.send("B\r"));
    ASSERT_TRUE(user.wait_for_end(from, "Bye, ???, and welcome back.\r", 60000))
        << user.received.substr(from);
    note("quit");
  }

  // Reads message `number` and checks its text, whole: between the blank line after the header
  // and the end line.
  void read_message(UserStation& user, const std::string& number, const std::string& from_call,
                    const std::string& text) {
    size_t from = user.received.size();
    ASSERT_TRUE(user.send("R " + number + "\r"));
    ASSERT_TRUE(user.wait_for_end(from, kPrompt, 60000)) << user.received.substr(from);
    std::string shown = user.received.substr(from);
    std::string end =
        "\r         --- End of message#: " + number + " from " + from_call + " to ALL ---\r";
    size_t at = shown.find(end);
    ASSERT_NE(at, std::string::npos) << shown;
    std::string before = shown.substr(0, at);
    std::string expected = "so far in this BBS).\r\r" + text;
    ASSERT_GE(before.size(), expected.size()) << shown;
    EXPECT_EQ(before.substr(before.size() - expected.size()), expected) << shown;
  }

  // What LinFBB saw on the user's channel: its link texts, the data it sent and got, compared
  // byte for byte with the user station's side. Waits until LinFBB has taken the end of the link.
  void expect_bbs_side_matches(const UserStation& user) {
    HostExchange x;
    int channel = -1;
    std::vector<std::string> texts;
    for (long long until = clock_ms() + 60000; clock_ms() < until; usleep(100000)) {
      x = tap.exchange();
      texts.clear();
      for (const HostFrame& r : x.replies)
        if (r.type == 3) {
          if (channel < 0 && r.body.find(") CONNECTED to " + kUserCall) != std::string::npos)
            channel = r.channel;
          if (r.channel == channel) texts.push_back(r.body);
        }
      if (!texts.empty() && texts.back().find("DISCONNECTED fm") != std::string::npos) break;
    }
    note("LinFBB has seen the link end");
    ASSERT_GE(channel, 1) << "LinFBB never heard of the connection";
    const std::string ch = "(" + std::to_string(channel) + ") ";
    // A connect request heard twice (its answer lost or late on the air) resets the new link:
    // that loses nothing, and the bytes below show it.
    std::vector<std::string> resets;
    for (size_t i = 1; i + 1 < texts.size(); ++i)
      if (texts[i] == ch + "LINK RESET fm " + kUserCall) resets.push_back(texts[i]);
    if (!resets.empty()) {
      note(std::to_string(resets.size()) + " link reset(s) on the way");
      show_exchange();
    }
    std::vector<std::string> expected = {ch + "CONNECTED to " + kUserCall};
    expected.insert(expected.end(), resets.begin(), resets.end());
    expected.push_back(ch + "DISCONNECTED fm " + kUserCall);
    EXPECT_EQ(texts, expected);
    std::string bbs_sent, bbs_got;
    bool disconnect_asked = false;
    for (const HostFrame& f : x.sent) {
      if (f.channel != channel) continue;
      if (f.type == 0) {
        EXPECT_FALSE(disconnect_asked) << "data after the disconnect command";
        bbs_sent += f.body;
      } else if (f.body == "D") {
        disconnect_asked = true;
      }
    }
    EXPECT_TRUE(disconnect_asked) << "LinFBB did not end the link";
    for (const HostFrame& r : x.replies)
      if (r.channel == channel && r.type == 7) bbs_got += r.body;
    EXPECT_TRUE(bbs_sent == user.received)
        << "LinFBB sent " << bbs_sent.size() << " bytes, the user received " << user.received.size()
        << ":\n--- sent\n"
        << bbs_sent << "\n--- received\n"
        << user.received;
    EXPECT_EQ(bbs_got, user.sent);
  }
};

// INITTNC lines that keep the air busy: TXDELAY 50 ms, slot time 20 ms, persistence 1/2,
// a response delay of 100 ms, T1 of 9 s (longer than a burst of 4 full frames at 1200 baud).
const std::vector<std::string> kQuickAir = {"U 0", "T 5", "W 2", "P 128", "@T2 10", "F 300"};

TEST_F(LinfbbBbs, UserOnASecondZirkoReadsAndWritesMailOverTheAir) {
  ASSERT_NO_FATAL_FAILURE(
      start_bbs_driver({"-PCOM1", "-B1200"}, {{"ZIRKO_COM1", "air:" + channel}}));
  ASSERT_NO_FATAL_FAILURE(start_bbs(kQuickAir));

  Station u;
  ASSERT_NO_FATAL_FAILURE(
      start_modem(u, dir_b, kUserCall, 1200, {"T 5", "W 2", "P 128", "@T2 10", "F 300", "O 4"}));
  UserStation user;
  user.send_data = [&](const std::string& bytes) {
    for (size_t at = 0; at < bytes.size(); at += 256)
      if (u.host.data(1, bytes.substr(at, 256)).code != 0) return false;
    return true;
  };
  user.take = [&](int wait_ms) {
    for (;;) {
      Reply g = u.host.command(1, "G");
      if (g.code == 0 || g.code < 0) break;
      if (g.code == 7)
        user.received += g.body;
      else
        user.link_texts.push_back(g.body);
    }
    usleep(wait_ms * 1000);
  };
  ASSERT_EQ(u.host.command(1, "C " + kBbsCall).code, 0);
  ASSERT_TRUE(user.wait_for_text("(1) CONNECTED to " + kBbsCall, 60000));
  note("connected");
  ASSERT_NO_FATAL_FAILURE(session(user));
  EXPECT_TRUE(user.wait_for_text("(1) DISCONNECTED fm " + kBbsCall, 60000));
  EXPECT_EQ(user.link_texts, (std::vector<std::string>{"(1) CONNECTED to " + kBbsCall,
                                                       "(1) DISCONNECTED fm " + kBbsCall}));
  expect_bbs_side_matches(user);

  if (const char* capture = getenv("ZIRKO_LINFBB_CAPTURE")) {
    std::string crlf;
    for (char c : user.received) crlf += c == '\r' ? std::string("\r\n") : std::string(1, c);
    test_util::write_file(capture, crlf);
  }
}

// Dire Wolf's ports for this test.
constexpr int kKissPort = 18201;
constexpr int kAgwPort = 18202;

TEST_F(LinfbbBbs, UserOnDireWolfReadsAndWritesMail) {
  if (access("/usr/bin/direwolf", X_OK) != 0) GTEST_SKIP() << "Dire Wolf not installed";
  // Dire Wolf calls the BBS with SABM (AX.25 2.0): QX3BBS is in its V20 list.
  test_util::ProcessOptions o;
  o.env = {{"DW_A_KISSPORT", std::to_string(kKissPort)},
           {"DW_B_AGWPORT", std::to_string(kAgwPort)},
           {"DW_V20", kBbsCall}};
  o.timeout_seconds = 60;
  pair_started = true;
  test_util::ProcessResult pair =
      test_util::run_process({"/bin/bash", kShared + "/direwolf/start_pair.sh", dw_dir}, o);
  ASSERT_EQ(pair.exit_code, 0) << pair.out << pair.err;

  ASSERT_NO_FATAL_FAILURE(start_bbs_driver(
      {"-PKISS1"}, {{"ZIRKO_COM1", "tcp:127.0.0.1:" + std::to_string(kKissPort)}}));
  // TXDELAY 100 ms, T1 of 12 s: a burst of 4 full frames takes 7 s of air at 1200 baud.
  ASSERT_NO_FATAL_FAILURE(start_bbs({"U 0", "T 10", "W 5", "P 128", "@T2 10", "F 400"}));

  AgwClient agw;
  ASSERT_TRUE(agw.connect_to(kAgwPort));
  usleep(1200000);  // Dire Wolf looks for new clients once a second
  ASSERT_TRUE(agw.send('X', kUserCall, "", ""));
  AgwFrame reg = agw.receive(10000);
  ASSERT_EQ(reg.kind, 'X');
  ASSERT_EQ(reg.data, std::string(1, '\x01'));

  UserStation user;
  user.send_data = [&](const std::string& bytes) {
    return agw.send('D', kUserCall, kBbsCall, bytes, 0xF0);
  };
  user.take = [&](int wait_ms) {
    for (AgwFrame f = agw.receive(wait_ms); f.kind != 0; f = agw.receive(0)) {
      if (f.kind == 'D') {
        user.received += f.data;
      } else if (f.kind == 'C' || f.kind == 'd') {
        std::string t = f.data;
        while (!t.empty() && t.back() == '\0') t.pop_back();
        user.link_texts.push_back(t);
      }
    }
  };
  ASSERT_TRUE(agw.send('C', kUserCall, kBbsCall, ""));
  ASSERT_TRUE(user.wait_for_text("*** CONNECTED With Station " + kBbsCall + "\r", 60000))
      << testing::PrintToString(user.link_texts);
  note("connected");
  ASSERT_NO_FATAL_FAILURE(session(user));
  EXPECT_TRUE(user.wait_for_text("*** DISCONNECTED From Station " + kBbsCall + "\r", 60000));
  EXPECT_EQ(user.link_texts,
            (std::vector<std::string>{"*** CONNECTED With Station " + kBbsCall + "\r",
                                      "*** DISCONNECTED From Station " + kBbsCall + "\r"}));
  expect_bbs_side_matches(user);
}

}  // namespace
}  // namespace zirko_test
