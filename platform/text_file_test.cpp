#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

std::string read_all(const std::string& content) {
  char path[] = "/tmp/zirko-text-test-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);
  TextFile f;
  EXPECT_TRUE(text_open(&f, path));
  std::string got;
  for (int c; (c = text_read_byte(&f)) >= 0;) got += static_cast<char>(c);
  EXPECT_EQ(text_read_byte(&f), -1) << "the end stays the end";
  text_close(&f);
  unlink(path);
  return got;
}

TEST(TextFile, ReadsInTextMode) {
  struct Case {
    std::string file, expected;
  } cases[] = {
      {"I 2\r\nX 1\r\n", "I 2\nX 1\n"},
      {"a\rb\r", "a\rb\r"},    // a lone CR is kept
      {"a\r\r\nb", "a\r\nb"},  // only the CR right before LF goes
      {"ab\x1a"
       "cd\n",
       "ab"},  // Ctrl-Z ends the file
      {"", ""},
      {std::string(5000, 'x') + "\r\n", std::string(5000, 'x') + "\n"},  // across a refill
  };
  for (const Case& c : cases) EXPECT_EQ(read_all(c.file), c.expected) << c.file;
}

TEST(TextFile, RefusesWhatCannotBeRead) {
  TextFile f;
  EXPECT_FALSE(text_open(&f, "/nonexistent/zirko.ini"));
  EXPECT_FALSE(text_open(&f, "/tmp")) << "a directory is no init file";
}

}  // namespace
