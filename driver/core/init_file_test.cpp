#include "driver/core/init_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void collect(std::uint8_t byte, void* data) {
  static_cast<std::string*>(data)->push_back(static_cast<char>(byte));
}

std::string feed(const std::string& file) {
  InitFeed f;
  init_feed_start(&f);
  std::string sent;
  for (char c : file) init_feed_byte(&f, static_cast<std::uint8_t>(c), 0x1B, collect, &sent);
  return sent;
}

TEST(InitFeed, SendsCommandLines) {
  struct Case {
    const char* name;
    std::string file, sent;
  } cases[] = {
      {"blanks and a comment", "  X 1   ;comment\n", "\x1bX 1\r"},
      {"leading caret", "^I 2\n", "\x1bI 2\r"},
      {"caret inside a line", "I ^2\n", "\x1bI ^2\r"},
      {"empty, blank and comment lines", "\n  \t \n# all comment\n;\n", ""},
      {"hash mid-line", "M UISC#ignored\n", "\x1bM UISC\r"},
      {"tabs become spaces", "T\t\t25\n", "\x1bT  25\r"},
      {"last line without a line feed", "I X\nE 1",
       "\x1bI X\r\x1b"
       "E 1"},
      {"blanks before the line end", "K 1 \t\n", "\x1bK 1\r"},
      {"caret after leading blanks is dropped", "  ^Y 4\n", "\x1bY 4\r"},
      {"only a caret", "^\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(feed(c.file), c.sent) << c.name;
}

}  // namespace

namespace {

// The whole file is read at start-up: 64 KiB are taken, a byte more is refused, a Ctrl-Z ends
// the file wherever it stands.
TEST(InitFileLoad, TakesAFileUpToItsLimit) {
  char path[] = "/tmp/init-file-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  static InitText text;
  auto write = [&](const std::string& bytes) {
    FILE* f = std::fopen(path, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  write(std::string(kInitFileMost, '#'));
  EXPECT_TRUE(init_file_load(path, &text));
  EXPECT_EQ(text.length, kInitFileMost);
  write(std::string(kInitFileMost + 1, '#'));
  EXPECT_FALSE(init_file_load(path, &text));
  write("I QX1ABC\r\n\x1a" + std::string(kInitFileMost * 2, 'x'));
  EXPECT_TRUE(init_file_load(path, &text));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text.bytes), text.length), "I QX1ABC\n");
  EXPECT_FALSE(init_file_load("/dev/zero", &text));
  unlink(path);
}

}  // namespace
