// The pcap log of the air, read back by a real reader (tshark): two drivers joined by a KISS
// line, one of them logging; a connection, data, an unproto frame and a disconnect leave every
// frame in the file, whole, with its addresses and control field.
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "tests/zirko/kiss_frames.h"
#include "tests/zirko/transfer_pair.h"

namespace zirko_test {
namespace {

using test_util::count_of;

class PcapLog : public DriverPair {
 protected:
  std::string pcap;

  void SetUp() override {
    DriverPair::SetUp();
    pcap = base + "/air.pcap";
  }

  // A on the pty with the log, B on its slave; false when A does not start.
  test_util::ProcessResult start_a(const std::vector<std::pair<std::string, std::string>>& env,
                                   const std::string& wrapper = {}) {
    auto a = options(dir_a);
    a.env.push_back({"ZIRKO_COM1", "pty:" + line});
    for (const auto& e : env) a.env.push_back(e);
    std::vector<std::string> args = {kBinary, "-N", "-PKISS1", "-B57600"};
    if (!wrapper.empty()) {
      std::string command = wrapper;
      for (const std::string& arg : args) command += " '" + arg + "'";
      args = {"/bin/bash", "-c", command};
    }
    return test_util::run_process(args, a);
  }
  bool start_b() {
    auto b = options(dir_b);
    b.env.push_back({"ZIRKO_COM1", line});
    return test_util::run_process({kBinary, "-N", "-PKISS1", "-B57600"}, b).exit_code == 0;
  }
  std::string log_a() { return test_util::read_file(dir_a + "/zirko.log"); }
};

std::string tshark(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/tshark"};
  argv.insert(argv.end(), args.begin(), args.end());
  test_util::ProcessOptions o;
  o.env = {{"HOME", "/nonexistent"}};
  o.timeout_seconds = 60;
  test_util::ProcessResult r = test_util::run_process(argv, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

TEST_F(PcapLog, TsharkReadsEveryFrameWhole) {
  if (!test_util::file_exists("/usr/bin/tshark")) GTEST_SKIP() << "tshark is not installed";
  ASSERT_EQ(start_a({{"ZIRKO_PCAP", pcap}}).exit_code, 0);
  ASSERT_TRUE(start_b());
  struct stat st {};
  ASSERT_EQ(lstat(pcap.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(log_a().find(" pcap log " + pcap + "\n"), std::string::npos) << log_a();

  HostProgram a, b;
  ASSERT_TRUE(a.open_socket(dir_a + "/int-fd"));
  ASSERT_TRUE(b.open_socket(dir_b + "/int-fd"));
  ASSERT_EQ(a.enter_host_mode(), "* JHOST1\r\n");
  ASSERT_EQ(b.enter_host_mode(), "* JHOST1\r\n");
  ASSERT_EQ(a.command(0, "I KA1AAA").code, 0);
  ASSERT_EQ(b.command(0, "I KB2BBB").code, 0);
  ASSERT_EQ(a.command(0, "C CQ").code, 0);
  ASSERT_EQ(a.data(0, "hello all\r").code, 0);  // UI
  ASSERT_EQ(a.command(1, "C KB2BBB").code, 0);  // SABM, UA
  ASSERT_EQ(poll_until_news(a, 1, 20000).body, "(1) CONNECTED to KB2BBB");
  ASSERT_EQ(poll_until_news(b, 1, 20000).body, "(1) CONNECTED to KA1AAA");
  ASSERT_EQ(a.data(1, "data on the link\r").code, 0);  // I, RR
  Reply got = poll_until_news(b, 1, 20000);
  EXPECT_EQ(got.body, "data on the link\r");
  for (long long until = clock_ms() + 20000; clock_ms() < until; usleep(50000)) {
    std::vector<int> l = link_status(a, 1);
    if (l.size() == 6 && l[2] + l[3] == 0) break;
  }
  ASSERT_EQ(a.command(1, "D").code, 0);  // DISC, UA
  EXPECT_EQ(poll_until_news(a, 1, 20000).body, "(1) DISCONNECTED fm KB2BBB");
  unload(dir_a);

  EXPECT_EQ(tshark({"-r", pcap, "-Y", "_ws.malformed || _ws.expert.severity >= error"}), "");
  // Each frame as tshark shows it: "port/source/destination/control", port 0 for a frame heard
  // on port 0 and 8 for one sent on it.
  std::istringstream details(tshark({"-r", pcap, "-V"}));
  std::string fields, text, port, from_to;
  while (std::getline(details, text)) {
    if (text.rfind("KISS: Data frame, Port ", 0) == 0) port = text.substr(23);
    if (text.rfind("AX.25, Src: ", 0) == 0) {
      size_t dst = text.find(", Dst: ");
      size_t ver = text.find(", Ver");
      from_to = text.substr(12, dst - 12) + "/" + text.substr(dst + 7, ver - dst - 7);
    }
    if (text.rfind("    Control field: ", 0) == 0)
      fields += port + "/" + from_to + "/" + text.substr(text.rfind('(') + 1, 4) + "\n";
  }
  auto has = [&](const std::string& frame) {
    return ("\n" + fields).find("\n" + frame + "\n") != std::string::npos;
  };
  EXPECT_TRUE(has("8/KA1AAA/CQ/0x13")) << fields;      // UI sent (with P, as @U 1 has it)
  EXPECT_TRUE(has("8/KA1AAA/KB2BBB/0x3F")) << fields;  // SABM with P sent
  EXPECT_TRUE(has("0/KB2BBB/KA1AAA/0x73")) << fields;  // UA with F heard
  EXPECT_TRUE(has("8/KA1AAA/KB2BBB/0x00")) << fields;  // I, N(S) 0, N(R) 0 sent
  EXPECT_TRUE(has("0/KB2BBB/KA1AAA/0x21")) << fields;  // RR, N(R) 1, heard
  EXPECT_TRUE(has("8/KA1AAA/KB2BBB/0x53")) << fields;  // DISC with P sent
  std::string times = tshark({"-r", pcap, "-T", "fields", "-e", "frame.time_epoch"});
  EXPECT_NE(times.find('.'), std::string::npos) << times;
}

TEST_F(PcapLog, LogIsNeverWrittenThroughASymbolicLink) {
  std::string victim = base + "/victim";
  test_util::write_file(victim, "precious");
  ASSERT_EQ(symlink(victim.c_str(), pcap.c_str()), 0);
  test_util::ProcessResult r = start_a({{"ZIRKO_PCAP", pcap}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, error_text("Port not present"));
  EXPECT_EQ(test_util::read_file(victim), "precious");
  EXPECT_NE(log_a().find(" start failed: pcap log: " + pcap + ": is a symbolic link\n"),
            std::string::npos)
      << log_a();
}

// Sends `frames` UI frames of about 220 bytes from A.
void send_ui_frames(HostProgram& a, int frames) {
  ASSERT_EQ(a.command(0, "C CQ").code, 0);
  const std::string text(200, 'u');
  for (int i = 0; i < frames; ++i) {
    ASSERT_EQ(a.data(0, text + "\r").code, 0);
    usleep(2000);
  }
}

TEST_F(PcapLog, FullLogIsRotated) {
  ASSERT_EQ(start_a({{"ZIRKO_PCAP", pcap}, {"ZIRKO_PCAP_SIZE", "16"}}).exit_code, 0);
  ASSERT_TRUE(start_b());
  HostProgram a;
  ASSERT_TRUE(a.open_socket(dir_a + "/int-fd"));
  ASSERT_EQ(a.enter_host_mode(), "* JHOST1\r\n");
  ASSERT_EQ(a.command(0, "I KA1AAA").code, 0);
  // 16 KB a file: about 70 frames each.
  ASSERT_NO_FATAL_FAILURE(send_ui_frames(a, 100));
  usleep(500000);
  struct stat now {
  }, older{};
  ASSERT_EQ(stat(pcap.c_str(), &now), 0);
  ASSERT_EQ(stat((pcap + ".1").c_str(), &older), 0);
  EXPECT_LE(now.st_size, 16 * 1024);
  EXPECT_GT(now.st_size, 24) << "the new file has frames too";
  EXPECT_LE(older.st_size, 16 * 1024);
  EXPECT_GT(older.st_size, 15 * 1024);
  EXPECT_EQ(now.st_mode & 0777, 0600u);
  if (test_util::file_exists("/usr/bin/tshark")) {
    std::string frames = tshark({"-r", pcap, "-T", "fields", "-e", "frame.number"}) +
                         tshark({"-r", pcap + ".1", "-T", "fields", "-e", "frame.number"});
    EXPECT_EQ(std::count(frames.begin(), frames.end(), '\n'), 100);
  }
}

TEST_F(PcapLog, FullDiskStopsTheLogAndNotTheDriver) {
  // A file-size limit of 8 KB stands in for a full disk: the log's writes fail as they would
  // there (and the signal such a limit also sends is ignored, as a disk sends none).
  ASSERT_EQ(start_a({{"ZIRKO_PCAP", pcap}}, "trap '' XFSZ; ulimit -f 8; exec").exit_code, 0);
  ASSERT_TRUE(start_b());
  HostProgram a;
  ASSERT_TRUE(a.open_socket(dir_a + "/int-fd"));
  ASSERT_EQ(a.enter_host_mode(), "* JHOST1\r\n");
  ASSERT_EQ(a.command(0, "I KA1AAA").code, 0);
  ASSERT_NO_FATAL_FAILURE(send_ui_frames(a, 60));
  usleep(500000);
  const std::string stopped = " pcap log stopped: " + pcap + ": File too large\n";
  EXPECT_EQ(count_of(log_a(), stopped), 1) << log_a();
  struct stat now {};
  ASSERT_EQ(stat(pcap.c_str(), &now), 0);
  EXPECT_LE(now.st_size, 8 * 1024);
  if (test_util::file_exists("/usr/bin/tshark")) {
    // The file ends after its last whole record: tshark finds nothing cut short.
    EXPECT_EQ(tshark({"-r", pcap, "-Y", "_ws.malformed || _ws.expert.severity >= error"}), "");
    std::string frames = tshark({"-r", pcap, "-T", "fields", "-e", "frame.number"});
    EXPECT_GT(std::count(frames.begin(), frames.end(), '\n'), 20);
  }
  // The driver goes on: the frames still go out, the link layer still answers.
  EXPECT_EQ(a.data(0, "still sending\r").code, 0);
  EXPECT_EQ(a.command(0, "@B").code, 1);
  usleep(200000);
  EXPECT_EQ(count_of(log_a(), stopped), 1);
}

}  // namespace
}  // namespace zirko_test
