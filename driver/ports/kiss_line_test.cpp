// The KISS port on real lines: a test peer at the other end of a pseudo-terminal or a TCP
// connection checks the bytes on the line. The line's event handlers are driven by the test.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "driver/ports/kiss_test_fixture.h"
#include "platform/event_loop.h"

namespace {

std::vector<bool> line_states;

void on_bytes(void* data, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) kiss_rx_byte(static_cast<KissPort*>(data), bytes[i]);
}
void on_room(void* data) {
  kiss_pump(static_cast<KissPort*>(data));
}
void on_line_error(void* data) {
  kiss_rx_line_error(static_cast<KissPort*>(data));
}
void on_state(void* data, bool up) {
  line_states.push_back(up);
  if (up) kiss_line_restarted(static_cast<KissPort*>(data));
}

class KissLineTest : public KissFixture {
 protected:
  void SetUp() override {
    KissFixture::SetUp();
    line_states.clear();
    char dir_template[] = "/tmp/kiss-line-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
  }
  void TearDown() override {
    if (peer_ >= 0) close(peer_);
    KissFixture::TearDown();
    rmdir(dir_.c_str());
  }
  bool open_line(const std::string& resource) {
    k->line.resource = resource;
    k->line.baud = 9600;
    bool ok = kiss_line_open(&k->line);
    k->line.handlers = KissLineHandlers{on_bytes, on_room, on_state, k, on_line_error};
    return ok;
  }
  // Lets the port's line events run once, as the event loop would.
  void service() {
    if (k->line.fd < 0) return;
    pollfd p{k->line.fd, POLLIN | POLLOUT, 0};
    poll(&p, 1, 10);
    int events = 0;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) events |= kLoopReadable;
    if (p.revents & POLLOUT) events |= kLoopWritable;
    if (events != 0) kiss_line_handle(&k->line, events);
  }
  // Reads n bytes at the peer's end, running the port meanwhile.
  Bytes peer_read(std::size_t n) {
    Bytes got;
    for (int round = 0; round < 500 && got.size() < n; ++round) {
      service();
      std::uint8_t buffer[512];
      ssize_t r = read(peer_, buffer, std::min(sizeof buffer, n - got.size()));
      if (r > 0) got.insert(got.end(), buffer, buffer + r);
    }
    return got;
  }
  void peer_write(const Bytes& bytes) {
    ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    for (int round = 0; round < 20; ++round) service();
  }
  // Nothing more arrives at the peer.
  bool peer_quiet() {
    for (int round = 0; round < 5; ++round) service();
    std::uint8_t b;
    return read(peer_, &b, 1) <= 0;
  }

  std::string dir_;
  int peer_ = -1;
};

// The peer holds the master of a pty; the port opens the slave as its serial device.
TEST_F(KissLineTest, SerialDeviceCarriesParametersFramesAndCrc) {
  peer_ = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(peer_, 0);
  ASSERT_EQ(grantpt(peer_), 0);
  ASSERT_EQ(unlockpt(peer_), 0);
  fcntl(peer_, F_SETFL, fcntl(peer_, F_GETFL) | O_NONBLOCK);
  ASSERT_TRUE(open_line(ptsname(peer_))) << k->line.problem;

  kiss_start(k);
  EXPECT_EQ(peer_read(16), start_parameters());

  Bytes data = frame_of(30, 0xB0);  // holds 0xC0 and 0xDB
  queue_frame(data);
  start_transmit(0);
  Bytes first = cat({probe_on_line(), on_line(data, false)});  // the CRC offer, then the frame
  EXPECT_EQ(peer_read(first.size()), first);
  EXPECT_TRUE(peer_quiet()) << "no echo from the line";
  EXPECT_EQ(queue_count(l2_input), 1) << "the frame counts as sent";
  queue_purge(l2_input);

  // The TNC answers without CRC, good and bad frames.
  peer_write(on_line(frame_of(20), false));
  peer_write(on_line(frame_of(14), false));
  Bytes bad_crc = on_line(frame_of(20), true);
  bad_crc[10] ^= 0x10;
  peer_write(bad_crc);
  peer_write({kFend, 0, kFesc, 0x41, 1, 2, kFend});
  EXPECT_EQ(frames_received(), (std::vector<Bytes>{frame_of(20)}));
  EXPECT_EQ(port_info(0, 5), 3);
  queue_purge(l2_input);
  peer_write(on_line(frame_of(20, 0xF0), false));  // 0xFF on a line that marks errors
  EXPECT_EQ(frames_received(), (std::vector<Bytes>{frame_of(20, 0xF0)}));
  EXPECT_EQ(k->crc_mode, 0);

  queue_frame(data);
  start_transmit(0);
  Bytes second = on_line(data, false);
  EXPECT_EQ(peer_read(second.size()), second);

  // A good CRC frame from the TNC turns CRC on for good.
  peer_write(on_line(frame_of(17), true));
  EXPECT_EQ(frames_received().back(), frame_of(17));
  EXPECT_STREQ(port_info_text(0, 0), "COM1+");
  queue_frame(data);
  start_transmit(0);
  Bytes with_crc = on_line(data, true);
  EXPECT_EQ(peer_read(with_crc.size()), with_crc);
}

// A serial device marks a byte with a framing error or a break as 0xFF 0x00 byte and sends a
// real 0xFF as 0xFF 0xFF.
TEST_F(KissLineTest, DamagedBytesAbortTheFrame) {
  k->line.marked = true;
  k->line.handlers = KissLineHandlers{on_bytes, on_room, on_state, k, on_line_error};
  Bytes data = frame_of(16, 0xF8);  // holds 0xFF
  Bytes doubled;
  for (std::uint8_t b : on_line(data, false)) {
    doubled.push_back(b);
    if (b == 0xFF) doubled.push_back(0xFF);
  }
  Bytes damaged = doubled;
  damaged.insert(damaged.begin() + 5, {0xFF, 0x00, 0x41});
  Bytes unmarked = on_line({1, 2, 3, 4, 5, 6, 7, 0xFF, 9, 10, 11, 12, 13, 14, 15}, false);
  for (const Bytes& line : {damaged, doubled, unmarked})  // split anywhere: one call per byte
    for (std::uint8_t b : line) kiss_line_receive(&k->line, &b, 1);
  EXPECT_EQ(frames_received(),
            (std::vector<Bytes>{data, {1, 2, 3, 4, 5, 6, 7, 0xFF, 9, 10, 11, 12, 13, 14, 15}}));
  EXPECT_EQ(k->error_count, 1);
  EXPECT_EQ(queue_count(discard_queue), 1);
}

TEST_F(KissLineTest, PtyLinksItsSlaveAtThePath) {
  std::string path = dir_ + "/tnc";
  ASSERT_TRUE(open_line("pty:" + path)) << k->line.problem;
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  kiss_start(k);  // goes out before anyone opened the slave: the pty keeps it
  peer_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(peer_, 0);
  EXPECT_EQ(peer_read(16), start_parameters());
  peer_write(on_line(frame_of(15), false));
  EXPECT_EQ(frames_received(), (std::vector<Bytes>{frame_of(15)}));
  kiss_stop(k);
  EXPECT_NE(lstat(path.c_str(), &st), 0) << "the link goes with the port";
}

TEST_F(KissLineTest, PtyLeavesOtherFilesAlone) {
  std::string path = dir_ + "/file";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_FALSE(open_line("pty:" + path));
  EXPECT_EQ(k->line.problem, path + ": exists and is not a symbolic link");
  unlink(path.c_str());
}

TEST_F(KissLineTest, LinesThatCannotBeHad) {
  EXPECT_FALSE(open_line(dir_ + "/ttyNONE"));
  EXPECT_EQ(k->line.problem, dir_ + "/ttyNONE: No such file or directory");
  EXPECT_FALSE(open_line("tcp:localhost"));
  EXPECT_EQ(k->line.problem, "tcp:localhost: not tcp:HOST:PORT with a port 1 to 65535");
}

TEST_F(KissLineTest, TcpSendsParametersOnEveryNewConnection) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(server, 2), 0);
  socklen_t size = sizeof addr;
  getsockname(server, reinterpret_cast<sockaddr*>(&addr), &size);
  std::string resource = "tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  ASSERT_TRUE(open_line(resource)) << k->line.problem;
  kiss_start(k);  // while connecting: dropped, as on a line with nothing at its end
  for (int i = 0; i < 10; ++i) kiss_line_tick(&k->line);
  int sent_while_down = 0;
  for (int connection = 0; connection < 2; ++connection) {
    sent_while_down += queue_count(l2_input);
    queue_purge(l2_input);
    peer_ = accept(server, nullptr, nullptr);
    ASSERT_GE(peer_, 0);
    fcntl(peer_, F_SETFL, fcntl(peer_, F_GETFL) | O_NONBLOCK);
    EXPECT_EQ(peer_read(16), start_parameters()) << "connection " << connection;
    peer_write(on_line(frame_of(15), false));
    EXPECT_EQ(frames_received().size(), 1u);
    queue_purge(l2_input);
    close(peer_);
    peer_ = -1;
    for (int round = 0; round < 20 && k->line.fd >= 0; ++round) service();
    EXPECT_FALSE(kiss_line_up(&k->line));
    queue_frame(frame_of(20));
    start_transmit(0);  // sent into the void while the line is down
    for (int i = 0; i < 100; ++i) kiss_line_tick(&k->line);  // a second later: retried
  }
  EXPECT_EQ(line_states, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(sent_while_down + queue_count(l2_input), 2) << "frames sent while down count as sent";
  close(server);
}

}  // namespace
