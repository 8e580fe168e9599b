// Fuzzes the configuration loader and the recognition: the input is a VEX.CFG, optionally
// followed by a line "=====" and a capture that is then classified line by line with the
// trace on.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/vex_reader.h"
#include "splitter/recog/config_loader.h"
#include "splitter/recog/extract_item.h"
#include "splitter/recog/line_window.h"
#include "splitter/recog/recognize.h"
#include "splitter/recog/run_settings.h"

namespace {

std::string temp_name(const char* what) {
  return "/tmp/vex_fuzz_" + std::to_string(getpid()) + "_" + what;
}

void write_bytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  static const std::string config_path = temp_name("VEX.CFG");
  static const std::string capture_path = temp_name("capture");

  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find("\n=====\n");
  std::string config = input.substr(0, split);
  std::string capture = split == std::string::npos ? std::string() : input.substr(split + 7);
  write_bytes(config_path, config);

  run_settings_reset(run_settings);
  run_settings.debug = true;
  ConfigLoad loaded = load_config_file(config_path.c_str());
  if (loaded.ok && !capture.empty()) {
    write_bytes(capture_path, capture);
    VexReader reader;
    if (vex_reader_open(reader, capture_path.c_str(), 64)) {
      window_reset();
      recognition_reset();
      bool entry_open = false;
      CodeState code = CodeState::None;
      int steps = 0;
      while (window_advance(reader) != nullptr) {
        // Every repositioning shortens the line, so the walk always ends.
        if (++steps > 100000) __builtin_trap();
        Recognition r = recognize_line(entry_open, code);
        if (is_repositioning(r)) {
          window_keep_remainder(repositioning_length(r));
          window_hold();
        } else if (is_cut_line(r)) {
          // The text behind a cut part is classified again, as the runs do.
          if (cut_line_rest(r) > 0) {
            window_keep_remainder(cut_line_rest(r));
            window_hold();
          }
        } else if (r == kRecogHeader) {
          entry_open = true;
          char item[21];
          const HeaderDef* def = recognition_state.current_header;
          extract_item(item, "???", def->board, 6);
          extract_item(item, "???", def->sender, 6);
          extract_item(item, "0", def->date, 20);
        } else if (r == kRecogPrompt) {
          entry_open = false;
        } else if (r == kRecogCodeStartType0 || r == kRecogCodeStartType1) {
          code = CodeState::Open;
          // The items that name the code file, as the extract run reads them (on the line
          // before the start line too).
          char item[257];
          const CodeDef* def = recognition_state.current_code;
          extract_item(item, "", def->name_item, 256);
          extract_item(item, "0", def->part_item, 256);
          extract_item(item, "0", def->of_part_item, 256);
        } else if (r == kRecogCodeEndType0 || r == kRecogCodeEndType1 || r == recog_code_end(2)) {
          code = CodeState::None;
        }
      }
      vex_reader_close(reader);
    }
  }
  config_clear();
  return 0;
}
