#include "platform/vex_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string temp_file(const std::string& bytes) {
  char name[] = "/tmp/vex_reader_XXXXXX";
  int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  FILE* f = fdopen(fd, "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return name;
}

std::vector<std::string> read_all(const std::string& bytes, std::size_t max_bytes,
                                  std::size_t buffer_size) {
  std::string path = temp_file(bytes);
  VexReader reader;
  EXPECT_TRUE(vex_reader_open(reader, path.c_str(), buffer_size));
  std::vector<std::string> lines;
  std::vector<char> line(max_bytes + 1);
  while (std::size_t n = vex_read_line(reader, line.data(), max_bytes)) {
    EXPECT_EQ(line[n], 0);
    lines.emplace_back(line.data(), n);
  }
  vex_reader_close(reader);
  std::remove(path.c_str());
  return lines;
}

TEST(VexReader, SplitsLinesByteExactAcrossBufferRefills) {
  std::string zero_line("a\0b\r\n", 5);
  std::vector<std::string> expected = {"one\r\n", zero_line, "\n", "last"};
  EXPECT_EQ(read_all("one\r\n" + zero_line + "\nlast", 254, 3), expected);
}

TEST(VexReader, CutsLongLinesIntoPieces) {
  std::vector<std::string> expected = {"abcd", "efgh", "ij\n", "k"};
  EXPECT_EQ(read_all("abcdefghij\nk", 4, 16383), expected);
}

TEST(VexReader, ReportsAFileThatDoesNotOpen) {
  VexReader reader;
  EXPECT_FALSE(vex_reader_open(reader, "/nonexistent/dir/file", 16383));
  EXPECT_NE(reader.error_number, 0);
  char line[8];
  EXPECT_EQ(vex_read_line(reader, line, 7), 0u);
  vex_reader_close(reader);
}

}  // namespace
