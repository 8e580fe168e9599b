// Speed of the scanner and of the classification of capture lines.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/vex_reader.h"
#include "splitter/recog/config_loader.h"
#include "splitter/recog/line_window.h"
#include "splitter/recog/recognize.h"
#include "splitter/recog/run_settings.h"
#include "splitter/recog/scanner.h"

namespace {

void BM_ScanHeaderLine(benchmark::State& state) {
  const char* line = "Msg# 12345  IBMPC   QX2ZZZ  30.06.93 Subject of the message\r\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(scan_fields_line(line, "Msg# %d %s %s %[0-9.]"));
  }
}
BENCHMARK(BM_ScanHeaderLine);

// The same test made ready once, on a window line (as recognition scans them).
void BM_ScanHeaderLineReady(benchmark::State& state) {
  char line[kLineBufferSize + kScanPadding] =
      "Msg# 12345  IBMPC   QX2ZZZ  30.06.93 Subject of the message\r\n";
  ScanProgram program;
  scan_compile("Msg# %d %s %s %[0-9.]", program);
  for (auto _ : state) {
    benchmark::DoNotOptimize(scan_fields_padded(line, program));
  }
}
BENCHMARK(BM_ScanHeaderLineReady);

void BM_ScanAddress(benchmark::State& state) {
  const char* line = "QX2ZZZ @ QX3YYY.#AB.CD.EU                            \r\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(scan_fields_line(line, "%[^@]%[@ ]%[a-zA-Z0-9.#]"));
  }
}
BENCHMARK(BM_ScanAddress);

constexpr const char* kConfig =
    "mycall \"qx2zzz\"\n"
    "prompts\np 0 \"%M de %[^>]>\"\np 1 \"MB>\"\n}\n"
    "header LIST\n{\nq 0 \"Msg#\"\nh 0 \"Msg# %d %s %s\"\nh 1 \"~\"\nb 0 \"Msg# %d %s\"\n"
    "s 0 \"Msg# %d %s %s\"\nd 2 \"Date: %s\"\nt 0\nl 3\n}\n"
    "header READ\n{\nq 0 \"From\"\nh 0 \"From: %s\"\nh 1 \"To: %s|~\"\nb 1 \"To: %s\"\n"
    "s 0 \"From: %s\"\nd 0 \"%*s %s\"\nt 1\nl 2\n}\n"
    "code TEXTPACK\n{\nq 0 \"go_text\"\nf 0 \"go_text. %s\"\nn 0 \"go_text. %s\"\np \"\"\n"
    "o \"\"\n1 \"%s\"\n2 \"%s.%02d\"\ne \"stop_text.\"\ni 0\nt 0\nl 1\n}\n";

std::string write_temp(const char* what, const std::string& bytes) {
  std::string path = "/tmp/vex_bench_" + std::to_string(getpid()) + "_" + what;
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

// Classifies a capture of mixed entries, prompts, code files and chatter; reports lines/s.
void BM_RecognizeCapture(benchmark::State& state) {
  run_settings_reset(run_settings);
  std::string config = write_temp("VEX.CFG", kConfig);
  ConfigLoad loaded = load_config_file(config.c_str());
  if (!loaded.ok) {
    state.SkipWithError("configuration did not load");
    return;
  }
  std::string bytes;
  int lines = 0;
  for (int entry = 1; entry <= 200; ++entry) {
    bytes += "Msg# " + std::to_string(entry) + " IBM QX1AAA\r\n\r\nDate: 30.06.93\r\n";
    for (int k = 0; k < 12; ++k)
      bytes += "Some text of the message, line " + std::to_string(k) + "\r\n";
    bytes += "go_text. prog.zip\r\nM2XYZ0123456789\r\nstop_text.\r\n";
    bytes += "QX2ZZZ de QX0BOX>\r\nr " + std::to_string(entry + 1) + "\r\n";
    lines += 20;
  }
  std::string capture = write_temp("capture", bytes);
  for (auto _ : state) {
    VexReader reader;
    vex_reader_open(reader, capture.c_str(), kFileBufferSize);
    window_reset();
    recognition_reset();
    bool entry_open = false;
    CodeState code = CodeState::None;
    while (window_advance(reader) != nullptr) {
      Recognition r = recognize_line(entry_open, code);
      if (r == kRecogHeader) entry_open = true;
      if (r == kRecogPrompt) entry_open = false;
      if (r == kRecogCodeStartType0) code = CodeState::Open;
      if (r == kRecogCodeEndType0) code = CodeState::None;
      benchmark::DoNotOptimize(r);
    }
    vex_reader_close(reader);
  }
  state.SetItemsProcessed(state.iterations() * lines);
  std::remove(capture.c_str());
  std::remove(config.c_str());
  config_clear();
}
BENCHMARK(BM_RecognizeCapture);

}  // namespace
