#include "splitter/recog/recog_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "splitter/recog/config_loader.h"
#include "splitter/recog/line_window.h"
#include "splitter/recog/recognize.h"
#include "splitter/recog/run_settings.h"

namespace {

void write_bytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

void RecogFixture::SetUp() {
  run_settings_reset(run_settings);
  char name[] = "/tmp/vex_recog_XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  dir_ = name;
  reader_ = vex_reader_closed();
  window_reset();
}

void RecogFixture::TearDown() {
  vex_reader_close(reader_);
  config_clear();
  recognition_reset();
  std::system(("rm -rf " + dir_).c_str());
}

void RecogFixture::configure(const std::string& config) {
  std::string path = dir_ + "/VEX.CFG";
  write_bytes(path, config);
  testing::internal::CaptureStdout();
  ConfigLoad result = load_config_file(path.c_str());
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result.ok) << out;
  recognition_reset();
}

void RecogFixture::capture(const std::string& bytes) {
  std::string path = dir_ + "/capture.txt";
  write_bytes(path, bytes);
  vex_reader_close(reader_);
  ASSERT_TRUE(vex_reader_open(reader_, path.c_str(), kFileBufferSize));
  window_reset();
}

char* RecogFixture::advance() {
  return window_advance(reader_);
}
