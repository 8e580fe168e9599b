#include "platform/vex_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/vex_lease.h"

namespace {

class VexFiles : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vex_files_XXXXXX";
    dir_ = mkdtemp(name);
    dir_ += "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string read(const std::string& name) {
    std::ifstream in(dir_ + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + name, std::ios::binary) << bytes;
  }
  std::string dir_;
};

TEST_F(VexFiles, NamesOfTheirOwnAreNeverShared) {
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    platform::OutFile file;
    std::string path;
    ASSERT_TRUE(platform::out_create_unique(file, dir_, "OUT.VEX.", path, 64));
    EXPECT_EQ(path.substr(0, dir_.size() + 8), dir_ + "OUT.VEX.");
    EXPECT_EQ(path.size(), dir_.size() + 14);
    EXPECT_TRUE(platform::out_write(file, std::to_string(i)));
    EXPECT_TRUE(platform::out_close(file));
    EXPECT_TRUE(names.insert(path).second) << path;
  }
}

TEST_F(VexFiles, ALinkAtANameOfVexIsRefusedAndATypedNameFollowed) {
  write("victim", "precious");
  std::filesystem::create_symlink(dir_ + "victim", dir_ + "link");
  std::filesystem::create_symlink(dir_ + "nowhere", dir_ + "dangling");
  platform::OutFile file;
  EXPECT_FALSE(platform::out_create(file, dir_ + "link", 64));
  EXPECT_EQ(file.error, platform::kErrorSymbolicLink);
  EXPECT_FALSE(platform::out_append(file, dir_ + "link", 64));
  EXPECT_EQ(file.error, platform::kErrorSymbolicLink);
  EXPECT_FALSE(platform::out_append(file, dir_ + "dangling", 64));
  EXPECT_EQ(file.error, platform::kErrorSymbolicLink);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "nowhere"));
  EXPECT_EQ(platform::error_text(platform::kErrorSymbolicLink),
            "Is a symbolic link, which VEX does not write through");
  EXPECT_EQ(read("victim"), "precious");
  // A name the user typed may lead through a link on purpose.
  ASSERT_TRUE(platform::out_create_named(file, dir_ + "link", 64));
  EXPECT_TRUE(platform::out_write(file, "typed"));
  EXPECT_TRUE(platform::out_close(file));
  EXPECT_EQ(read("victim"), "typed");
}

TEST_F(VexFiles, ALockedAppendCanBeTakenBack) {
  write("KILL.VEX", "older\n");
  platform::OutFile file;
  ASSERT_TRUE(platform::out_append(file, dir_ + "KILL.VEX", 4));
  long long size = platform::out_lock(file);
  EXPECT_EQ(size, 6);
  // Another descriptor cannot lock it meanwhile.
  int other = open((dir_ + "KILL.VEX").c_str(), O_RDONLY);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_TRUE(platform::out_write(file, "deleted text of a run that failed"));
  EXPECT_TRUE(platform::out_cut_back(file, size));
  EXPECT_TRUE(platform::out_close(file));
  EXPECT_EQ(read("KILL.VEX"), "older\n");
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
}

TEST_F(VexFiles, ExchangeSwapsTwoNames) {
  write("a", "first");
  write("b", "second");
  ASSERT_EQ(platform::file_exchange(dir_ + "a", dir_ + "b"), 0);
  EXPECT_EQ(read("a"), "second");
  EXPECT_EQ(read("b"), "first");
}

TEST_F(VexFiles, ALeaseTellsOfEveryOtherOpen) {
  write("cap.txt", "capture");
  int fd = open((dir_ + "cap.txt").c_str(), O_RDONLY);
  platform::LeaseState state = platform::lease_take(fd);
  if (state == platform::LeaseState::Unavailable) {
    platform::lease_release(fd);
    close(fd);
    GTEST_SKIP() << "this file system grants no leases";
  }
  EXPECT_EQ(state, platform::LeaseState::Held);
  EXPECT_FALSE(platform::lease_broken());
  // Another open (without waiting for the lease to be given back) breaks it.
  int other = open((dir_ + "cap.txt").c_str(), O_WRONLY | O_APPEND | O_NONBLOCK);
  EXPECT_LT(other, 0);
  EXPECT_TRUE(platform::lease_broken());
  platform::lease_release(fd);

  // A file open elsewhere gets no lease.
  other = open((dir_ + "cap.txt").c_str(), O_RDONLY);
  EXPECT_EQ(platform::lease_take(fd), platform::LeaseState::OpenElsewhere);
  platform::lease_release(fd);
  close(other);
  close(fd);
}

}  // namespace
