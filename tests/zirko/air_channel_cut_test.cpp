// Another process cuts the shared channel file or writes over it while two drivers carry a
// connection on it: neither driver dies, each says so once in its log and opens the channel
// afresh, and the connection goes on to deliver every byte.
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "tests/zirko/air_stations.h"

namespace zirko_test {
namespace {

class AirChannelCut : public AirStations {};

using test_util::count_of;

// What another process of the user does to the file, half a second into a transfer.
void cut_file(const std::string& path) {
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
}
void overwrite_file(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  std::string garbage = random_bytes(static_cast<size_t>(st.st_size), 99);
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, garbage.data(), garbage.size(), 0), static_cast<ssize_t>(garbage.size()));
  close(fd);
}

TEST_F(AirChannelCut, CutOrOverwrittenChannelIsOpenedAfreshAndTheLinkGoesOn) {
  Station a, b;
  ASSERT_NO_FATAL_FAILURE(start_modem(a, dir_a, "QX1AAA", 4800, {}));
  ASSERT_NO_FATAL_FAILURE(start_modem(b, dir_b, "QX2BBB", 4800, {}));
  ASSERT_NO_FATAL_FAILURE(connect_stations(a, 1, b, 1));
  struct stat before {};
  ASSERT_EQ(stat(channel.c_str(), &before), 0);

  const std::string line = "air channel " + channel + " was cut or overwritten; opened afresh\n";
  int round = 0;
  for (void (*change)(const std::string&) : {cut_file, overwrite_file}) {
    ++round;
    Stream sa(&a, 1, random_bytes(800, round), 800);
    Stream sb(&b, 1, random_bytes(800, round + 10), 800);
    std::thread other([&] {
      usleep(500000);
      change(channel);
    });
    run_streams({&sa, &sb}, 4, 60000);
    other.join();
    expect_delivered(sa, sb);
    for (const Station* s : {&a, &b}) {
      std::string log = test_util::read_file(s->dir + "/zirko.log");
      EXPECT_EQ(count_of(log, line), round) << s->call << "'s log:\n" << log;
    }
    struct stat now {};
    ASSERT_EQ(stat(channel.c_str(), &now), 0);
    EXPECT_EQ(now.st_size, before.st_size) << "the channel file is whole again";
  }
  ASSERT_NO_FATAL_FAILURE(disconnect_stations(a, 1, b, 1));
}

}  // namespace
}  // namespace zirko_test
