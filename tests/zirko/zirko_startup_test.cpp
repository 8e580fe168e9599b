// The command line, the texts and the installation of zirko, run as processes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <thread>

#include "tests/zirko/zirko_fixture.h"

namespace zirko_test {
namespace {

const char kUsage[] =
    "\n"
    "Usage: ZIRKO [ -N ] [ <load options> | -T | -U ]\r\n"
    "\n"
    "<general options>              <legend>\r\n"
    "  -N no messages                 [] optional\r\n"
    "  -T terminal mode               |  alternative\r\n"
    "  -U unload                      x  hex digit\r\n"
    "                                 n  dec digit\r\n"
    "<load options>\r\n"
    "  -P<port>  attach packet port  -D  debug mode\r\n"
    "  -B<baud>  baud rate           -DM use DRSI messages\r\n"
    "  -F[file]  read init file      -DR emulate DRSI driver\r\n"
    "  -C[xx]    show DCD [color]    -DX modified DRSI interface\r\n"
    "  -Ixx      ZIRKO interrupt     -NB no blinking rectangle\r\n"
    "  -BU[nnnn] number of buffers   -ND no disk access if DCD\r\n"
    "  -CHnn     number of channels  -NL no loopback\r\n"
    "\n"
    "<port>  COMn[:xxx] | LPTn[:xxx] | KISSn[:xxx:nn] | <scc>[:xxx:nn:nnnn]\r\n"
    "        1-4^  ^addr  1-4^  ^addr   1-4^addr^ ^IRQ     addr^ IRQ^ ^<clock>\r\n"
    "<scc>   OSCC | USCC\r\n"
    "<clock> 0 = disable    2 = hardclock    4 = QX0DDD port  (1 digit/\r\n"
    "        1 = softclock  3 = QX9CC modem  5 = QX0DDD timer  channel)\r\n"
    "<baud>  nnnn[:nnnn ...] (1 number/port)\r\n";

TEST_F(ZirkoTest, HelpPrintsTheUsage) {
  for (const char* help : {"-H", "-h"}) {
    auto r = run({help, "-Q"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(test_util::file_exists(dir)) << "-H touches nothing";
}

TEST_F(ZirkoTest, StartUpErrorsPrintTheirTextAndEndWithOne) {
  struct Case {
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {{"COM1"}, "Invalid option (-H for help)"},
      {{"-DQ"}, "Invalid option (-H for help)"},
      {{"-N", "-NX"}, "Invalid option (-H for help)"},
      {{"-PCOM5"}, "Invalid port"},
      {{"-I3F"}, "Interrupt out of range"},
      {{"-I100"}, "Interrupt out of range"},
      {{"-I"}, "Interrupt out of range"},
      {{"-BU0"}, "Invalid numerical format"},
      {{"-CH3"}, "Number of channels out of range"},
      {{"-CH41"}, "Number of channels out of range"},
      {{"-CH"}, "Number of channels out of range"},
      {{"-BU399"}, "Number of buffers out of range"},
      {{"-BU1821"}, "Number of buffers out of range"},
      {{"-Fmissing.ini"}, "Can't open file"},
      {{"-F"}, "Can't open file"},           // ZIRKO.INI, not there
      {{"-F/dev/zero"}, "Can't open file"},  // never ends: refused after 64 KiB
      {{"-F/tmp"}, "Can't open file"},       // a directory
      {{"-T"}, "ZIRKO not loaded"},
      {{"-U"}, "ZIRKO not loaded"},
      {{"-N", "-U"}, "ZIRKO not loaded"},  // errors are printed whatever -N says
  };
  for (const Case& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args[0];
    EXPECT_EQ(r.out, error_text(c.text)) << c.args[0];
  }
  EXPECT_FALSE(any_socket()) << "no error leaves a driver behind";
}

TEST_F(ZirkoTest, InstallShowsTheBannerAndUnloadRemovesTheDriver) {
  auto r = run({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, banner(" 0 Port(s), 10 Channels, ZIRK-Int FD "));
  struct stat info {};
  ASSERT_EQ(lstat((dir + "/int-fd").c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(test_util::file_exists(dir + "/tnc"));

  auto second = run({"-N", "-I60"});
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(second.out, error_text("ZIRKO already loaded")) << "the search ignores -I";

  auto unload = run({"-U"});
  EXPECT_EQ(unload.exit_code, 0);
  EXPECT_EQ(unload.out, "\nZIRKO unloaded\r\n");
  EXPECT_FALSE(test_util::file_exists(dir + "/int-fd"));
  EXPECT_FALSE(test_util::file_exists(dir + "/tnc")) << "the pty link goes with the socket";
  auto again = run({"-U"});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.out, error_text("ZIRKO not loaded"));

  std::string log = test_util::read_file(dir + "/zirko.log");
  EXPECT_NE(log.find(" start: pid "), std::string::npos) << log;
  EXPECT_NE(log.find(" unloaded\n"), std::string::npos) << log;
}

TEST_F(ZirkoTest, NoMessagesInstallsAndUnloadsSilently) {
  auto r = run({"-N", "-BU", "-CH40"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  Client c;
  ASSERT_TRUE(c.connect_to(dir + "/int-fd"));
  EXPECT_EQ(c.call(0xFB00), 40 << 8) << "40 channels, no ports";
  auto u = run({"-N", "-U"});
  EXPECT_EQ(u.exit_code, 0);
  EXPECT_EQ(u.out, "");
}

TEST_F(ZirkoTest, OtherVectorAndDrsiEntryAreFound) {
  auto r = run({"-i60", "-dx"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, banner(" 0 Port(s), 10 Channels, DRSI-Int 60 "));
  Client c;
  ASSERT_TRUE(c.connect_to(socket_path(0x60)));
  EXPECT_EQ(c.hello.substr(0, 3), "\x53\x1e\xbb");
  EXPECT_EQ(c.hello.substr(5), "\x8e\xdb\x84\xe4\x74\x20");
  // -T finds it without any option and talks through functions 0 and 1.
  auto o = options();
  o.stdin_is_devnull = false;
  o.stdin_data = "\x1bI\r";
  auto t = run({"-T"}, o);
  EXPECT_EQ(t.exit_code, 0);
  EXPECT_EQ(t.out, "\nTerminal mode, Press ALT-X to quit!\r\n\n* I\r\n*  *\r\n");
  auto u = run({"-U"});
  EXPECT_EQ(u.out, "\nZIRKO unloaded\r\n");
  EXPECT_FALSE(test_util::file_exists(socket_path(0x60)));
}

TEST_F(ZirkoTest, InitFileIsFedAndItsEffectStays) {
  test_util::write_file(base + "/My.ini", "I QX1ABC\r\n# a comment\r\n  \r\n^Y 4 ; four\n");
  auto r = run({"-fMy.ini"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, banner(" 0 Port(s), 10 Channels, ZIRK-Int FD ") +
                       "\nReading ...\r\n\n* I QX1ABC\r\n* Y 4\r\n");
  Client c;
  ASSERT_TRUE(c.connect_to(dir + "/int-fd"));
  EXPECT_EQ(c.type("\x1bI\r"), "* I\r\n* QX1ABC *\r\n");
  EXPECT_EQ(c.type("\x1bY\r"), "* Y\r\n* 4 (0) *\r\n");
}

TEST_F(ZirkoTest, StaleSocketIsRemovedAndUnsafeDirectoryRefused) {
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  {
    // A socket whose driver died: bound, then closed without removing it.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, socket_path(0x70).c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(fd);
  }
  auto r = run({"-N"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(test_util::file_exists(socket_path(0x70)));
  EXPECT_TRUE(test_util::file_exists(socket_path(0xFD)));
  run({"-N", "-U"});

  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"-U"}, {"-T"}}) {
    auto refused = run(args);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "\nError: the runtime directory " + dir +
                               " may be written by other users; make it private (chmod 700) "
                               "or set ZIRKO_RUNTIME_DIR\r\n");
  }
  chmod(dir.c_str(), 0700);
}

TEST_F(ZirkoTest, SignalUnloadsAndForegroundServesInPlace) {
  auto o = options();
  o.env.push_back({"ZIRKO_FOREGROUND", "1"});
  test_util::PtyProcess p = test_util::pty_spawn({kBinary, "-N"}, o);
  ASSERT_GT(p.pid, 0);
  for (int i = 0; i < 500 && !test_util::file_exists(dir + "/int-fd"); ++i) usleep(10000);
  ASSERT_TRUE(test_util::file_exists(dir + "/int-fd"));
  Client c;
  ASSERT_TRUE(c.connect_to(dir + "/int-fd"));
  EXPECT_EQ(c.call(0xFE00), 0x020A);
  EXPECT_EQ(c.call(0xFF00), p.pid & 0xFFFF) << "the segment is the driver's process";
  std::string out;
  EXPECT_EQ(test_util::pty_wait(p, out), 0);
  EXPECT_FALSE(test_util::file_exists(dir + "/int-fd"));

  ASSERT_EQ(run({"-N"}).exit_code, 0);
  std::string log = test_util::read_file(dir + "/zirko.log");
  size_t at = log.rfind("pid ");
  ASSERT_NE(at, std::string::npos);
  int pid = std::atoi(log.c_str() + at + 4);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  for (int i = 0; i < 500 && test_util::file_exists(dir + "/int-fd"); ++i) usleep(10000);
  EXPECT_FALSE(test_util::file_exists(dir + "/int-fd"));
  EXPECT_NE(test_util::read_file(dir + "/zirko.log").find("unload on a signal"), std::string::npos);
}

}  // namespace
}  // namespace zirko_test

namespace zirko_test {
namespace {

TEST_F(ZirkoTest, KissPortOnAPtyIsListedAndADeviceThatWillNotOpenIsNotPresent) {
  auto o = options();
  o.env.push_back({"ZIRKO_COM2", "pty:" + base + "/kiss-tnc"});
  auto r = run({"-pkiss2", "-B19200"}, o);
  EXPECT_EQ(r.exit_code, 0);
  std::string date = __DATE__;
  EXPECT_EQ(r.out,
            box_edge("\u250c", "\u2510") +
                box_line(" ZIRKO 2.10 (" + date + ")" + std::string(37 - 14 - date.size(), ' ')) +
                box_line(" KQ firmware 2.3b with DAMA          ") +
                box_line(" Free for non-commercial amateur use ") + box_edge("\u251c", "\u2524") +
                box_line(" 1 Port(s), 10 Channels, ZIRK-Int FD ") + box_edge("\u251c", "\u2524") +
                box_line(" 0: COM2 (2F8/03), 19200 Bd, KISS    ") + box_edge("\u2514", "\u2518"));
  Client c;
  ASSERT_TRUE(c.connect_to(dir + "/int-fd"));
  EXPECT_EQ(c.call(0xFB00), 0x0A01);
  EXPECT_EQ(run({"-N", "-U"}).exit_code, 0);

  // Only the driver itself finds out that the device does not open: it tells the starter.
  auto missing = options();
  missing.env.push_back({"ZIRKO_COM1", base + "/no-such-device"});
  auto m = run({"-N", "-PKISS1"}, missing);
  EXPECT_EQ(m.exit_code, 1);
  EXPECT_EQ(m.out, error_text("Port not present"));
  EXPECT_FALSE(any_socket());
}

}  // namespace
}  // namespace zirko_test

namespace zirko_test {
namespace {

// A stand-in on int-fd that greets with `hello` and answers every call with `answer`.
struct FakeDriver {
  int listener = -1;
  std::thread thread;

  FakeDriver(const std::string& path, std::string hello, std::uint16_t answer) {
    listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    listen(listener, 4);
    thread = std::thread([this, hello, answer] {
      for (int c; (c = accept(listener, nullptr, nullptr)) >= 0;) {
        if (write(c, hello.data(), hello.size()) != static_cast<ssize_t>(hello.size())) break;
        char call[2];
        while (read(c, call, 2) == 2) {
          char reply[2] = {static_cast<char>(answer & 0xFF), static_cast<char>(answer >> 8)};
          if (write(c, reply, 2) != 2) break;
        }
        close(c);
      }
    });
  }
  ~FakeDriver() {
    shutdown(listener, SHUT_RDWR);
    close(listener);
    thread.join();
  }
};

TEST_F(ZirkoTest, UnloadRefusesAnotherVersionAndIgnoresStrangers) {
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  {
    FakeDriver other_version(dir + "/int-fd", std::string("\xfb\xeb\x04QX7Y\0\0\0\0", 11), 0x0209);
    auto r = run({"-U"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, error_text("Invalid version number"));
    EXPECT_TRUE(test_util::file_exists(dir + "/int-fd")) << "nothing is removed";
  }
  unlink((dir + "/int-fd").c_str());
  {
    // Something else listens there: its greeting is no driver's.
    FakeDriver stranger(dir + "/int-fd", "hello world", 0x020A);
    auto r = run({"-U"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, error_text("ZIRKO not loaded"));
  }
  unlink((dir + "/int-fd").c_str());
}

}  // namespace
}  // namespace zirko_test

namespace zirko_test {
namespace {

TEST_F(ZirkoTest, ModemAndSccPortsNeedASimulatedChannel) {
  auto o = options();
  o.unset_env.push_back("ZIRKO_SCC");
  o.env.push_back({"ZIRKO_COM1", base + "/not-a-channel"});
  auto modem = run({"-N", "-PCOM1"}, o);
  EXPECT_EQ(modem.exit_code, 1);
  EXPECT_EQ(modem.out, error_text("Serial modems don't work in this system"));
  auto card = run({"-N", "-PUSCC"}, o);
  EXPECT_EQ(card.exit_code, 1);
  EXPECT_EQ(card.out, error_text("Port not present")) << "no card: the read-back test fails";
  EXPECT_FALSE(any_socket());

  auto air = options();
  air.env.push_back({"ZIRKO_SCC", "air:" + base + "/channel"});
  air.env.push_back({"ZIRKO_COM1", "air:" + base + "/channel"});
  ASSERT_EQ(run({"-N", "-PCOM1", "-PUSCC:300:7:1", "-B2400"}, air).exit_code, 0);
  Client c;
  ASSERT_TRUE(c.connect_to(dir + "/int-fd"));
  EXPECT_EQ(c.call(0xFB00), 0x0A02) << "a modem port and one SCC channel";
  EXPECT_EQ(run({"-N", "-U"}).exit_code, 0);
}

}  // namespace
}  // namespace zirko_test

namespace zirko_test {
namespace {

// A TCP peer on loopback that counts who connects to it.
struct CountingPeer {
  int listener = -1;
  explicit CountingPeer(int port) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    listen(listener, 16);
  }
  // Connections accepted within `ms` milliseconds (each is closed at once).
  int count_for(int ms) {
    int count = 0;
    for (int waited = 0; waited < ms; waited += 10) {
      for (int c; (c = accept(listener, nullptr, nullptr)) >= 0;) {
        ++count;
        close(c);
      }
      usleep(10000);
    }
    return count;
  }
  ~CountingPeer() { close(listener); }
};

// Three installs started at once on one runtime directory: one wins, the others report
// "ZIRKO already loaded" and touch none of the ports: the winner's pty link stays, and its
// TCP peer sees the winner alone.
TEST_F(ZirkoTest, RacingInstallsLeaveTheWinnersPortsAlone) {
  CountingPeer peer(18400);
  const std::string script =
      "for i in 1 2 3; do (\"$ZIRKO\" -N -PKISS1 -PKISS2 >\"$OUT/out$i\"; echo $? >\"$OUT/rc$i\") "
      "& done; wait";
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto o = options();
    o.env.push_back({"ZIRKO", kBinary});
    o.env.push_back({"OUT", base});
    o.env.push_back({"ZIRKO_COM1", "pty:" + base + "/kiss"});
    o.env.push_back({"ZIRKO_COM2", "tcp:127.0.0.1:18400"});
    ASSERT_EQ(test_util::run_process({"/bin/sh", "-c", script}, o).exit_code, 0);
    int winners = 0;
    for (int i = 1; i <= 3; ++i) {
      std::string rc = test_util::read_file(base + "/rc" + std::to_string(i));
      std::string out = test_util::read_file(base + "/out" + std::to_string(i));
      if (rc == "0\n") {
        ++winners;
        EXPECT_EQ(out, "");
      } else {
        EXPECT_EQ(rc, "1\n");
        EXPECT_EQ(out, error_text("ZIRKO already loaded"));
      }
    }
    EXPECT_EQ(winners, 1);
    int kiss = open((base + "/kiss").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(kiss, 0) << "the winner's pty link is still there and leads to its pty";
    if (kiss >= 0) close(kiss);
    EXPECT_EQ(peer.count_for(300), 1) << "only the winner connects to the TCP peer";
    EXPECT_EQ(run({"-N", "-U"}).exit_code, 0);
    kill_logged_drivers();
  }
}

TEST_F(ZirkoTest, SomethingElseAtTheVectorsNameIsReportedAsWhatItIs) {
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  test_util::write_file(dir + "/int-fd", "not a socket");
  auto r = run({"-N"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\nError: " + dir +
                       "/int-fd is a regular file, not the driver's socket; remove it or set "
                       "ZIRKO_RUNTIME_DIR\r\n");
  ASSERT_EQ(mkdir((dir + "/int-60").c_str(), 0700), 0);
  auto d = run({"-N", "-I60"});
  EXPECT_EQ(d.exit_code, 1);
  EXPECT_EQ(d.out, "\nError: " + dir +
                       "/int-60 is a directory, not the driver's socket; remove it or set "
                       "ZIRKO_RUNTIME_DIR\r\n");
  EXPECT_EQ(test_util::read_file(dir + "/int-fd"), "not a socket") << "left as it was";
  EXPECT_EQ(run({"-N", "-U"}).out, error_text("ZIRKO not loaded"));
}

}  // namespace
}  // namespace zirko_test
