#include "splitter/cli/kill_run.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/vex_console.h"
#include "platform/vex_files.h"
#include "platform/vex_reader.h"
#include "splitter/cli/cli_state.h"
#include "splitter/cli/run_output.h"
#include "splitter/cli/selection.h"
#include "splitter/recog/config_tables.h"
#include "splitter/recog/extract_item.h"
#include "splitter/recog/line_window.h"
#include "splitter/recog/recognize.h"
#include "splitter/recog/run_settings.h"

namespace vex {
namespace {

constexpr const char* kKillFile = "KILL.VEX";
constexpr const char* kOutFile = "OUT.VEX";

struct KillRun {
  bool selective = false;
  bool deleting = false;
  int entry_number = 0;
  SelectionWalk walk;
  int skip = 0;
  long bytes_read = 0;
  long bytes_deleted = 0;
  long bytes_written = 0;
  platform::OutFile kill_file;
  platform::OutFile output;
  bool failed = false;
};

bool write(KillRun& run, std::string_view bytes, bool to_kill_file) {
  platform::OutFile& file = to_kill_file ? run.kill_file : run.output;
  if (!write_or_report(file, bytes)) return false;
  (to_kill_file ? run.bytes_deleted : run.bytes_written) += static_cast<long>(bytes.size());
  return true;
}

void selective_header(KillRun& run) {
  const HeaderDef& header = *recognition_state.current_header;
  ++run.entry_number;
  run.deleting = false;
  char board[16];
  extract_item(board, "xxxxxx", header.board, 8);
  bool selected;
  if (selection_list.count > 0) {
    selected = selection_takes(selection_list, run.walk, run.entry_number);
  } else {
    selected = search_strings_pass(run_settings.search_strings, header.length) &&
               board_matches(board, run_settings.selection);
  }
  if (selected) {
    run.deleting = true;
    int last = header.length - 1;
    say("Deleting:\n#" + std::to_string(run.entry_number) + "\n" +
        normalised_line(window_line(last < 0 ? 0 : last)) + "\n");
    run.skip = header.length - 1;
  } else if (!run_settings.output_redirected) {
    say("#" + std::to_string(run.entry_number) + "  \r");
    platform::console_flush();
  }
}

// One pass over the current line; false after a write error.
bool process_line(KillRun& run, const char* line) {
  run.bytes_read += window_length(0);
  Recognition r = kRecogNothing;
  if (run.skip > 0) {
    --run.skip;
  } else {
    r = recognize_line(run.selective ? run.deleting : !run.deleting, CodeState::None);
  }
  if (is_repositioning(r)) {
    int start = remainder_start(repositioning_length(r));
    if (start >= 0) {
      // The prompt ends what stood before it; its text goes where the part before it went.
      if (!write(run, std::string_view(line, static_cast<std::size_t>(start)), !run.selective))
        return false;
      run.deleting = !run.selective;
      run.bytes_read -= window_length(0) - start;
      window_keep_remainder(repositioning_length(r));
      window_hold();
      return true;
    }
    r = kRecogPrompt;
  }
  if (run.selective) {
    if (r == kRecogPrompt) run.deleting = false;
    if (r == kRecogHeader) selective_header(run);
  } else {
    if (r == kRecogPrompt) run.deleting = true;
    if (r == kRecogHeader) {
      ++run.entry_number;
      if (!run_settings.output_redirected) {
        say("#" + std::to_string(run.entry_number) + "  \r");
        platform::console_flush();
      }
      run.deleting = false;
    }
  }
  return write(run, std::string_view(window_current(), static_cast<std::size_t>(window_length(0))),
               run.deleting);
}

void print_heading(KillRun& run) {
  const std::string input = run_settings.input_name;
  if (selection_list.count > 0) {
    say("Deleting entries in specified area from " + input + ".\n");
    run_settings.selection[0] = '\0';
    run.selective = true;
  } else if (run_settings.selection[0] == '*') {
    say("Deleting excess data between entries from " + input +
        ".\nThis may take a while. Please wait...\n");
    run.deleting = true;
  } else if (run_settings.selection[0] != '\0') {
    say("Deleting board '" + std::string(run_settings.selection) + "' from  " + input + ".\n");
    print_search_strings(run_settings.search_strings);
    run.selective = true;
  }
}

}  // namespace

int run_kill() {
  KillRun run;
  if (!platform::out_append(run.kill_file, kKillFile, kFileBufferSize)) {
    say("\aCan't open killfile 'KILL.VEX'.\n");
    return 1;
  }
  print_heading(run);

  VexReader capture = vex_reader_closed();
  if (!vex_reader_open(capture, run_settings.input_name, kFileBufferSize)) {
    platform::error_write(
        "\aVEX: Can't open input file.\n: " + platform::error_text(capture.error_number) + "\n");
    platform::out_close(run.kill_file);
    return 2;
  }
  const bool named_output = run_settings.output_name[0] != '\0';
  const std::string output_name = named_output ? run_settings.output_name : kOutFile;
  if (named_output) say("Writing rest into " + output_name + ".\n");
  say("\n");
  // Creating the output would empty the capture (or the kill file) before it is read.
  if (platform::same_file(output_name, run_settings.input_name) ||
      platform::same_file(output_name, kKillFile)) {
    platform::error_write("\aVEX: Can't open output file.\n: '" + output_name +
                          "' is the input file or the kill file\n");
    vex_reader_close(capture);
    platform::out_close(run.kill_file);
    return 2;
  }
  if (!platform::out_create(run.output, output_name, kFileBufferSize)) {
    platform::error_write(
        "\aVEX: Can't open output file.\n: " + platform::error_text(run.output.error) + "\n");
    vex_reader_close(capture);
    platform::out_close(run.kill_file);
    return 2;
  }

  window_reset();
  recognition_reset();
  bool ok = true;
  const char* line;
  while (ok && (line = window_step(capture)) != nullptr) ok = process_line(run, line);
  if (ok && capture.error_number != 0) {
    platform::error_write(
        "\aVEX: Can't read input file.\n: " + platform::error_text(capture.error_number) + "\n");
    ok = false;
  }
  vex_reader_close(capture);
  int output_closed = close_or_report(run.output);
  int kill_closed = close_or_report(run.kill_file);
  if (!ok || output_closed >= 0 || kill_closed >= 0) {
    // The capture stays as it was; what was written so far stays beside it.
    return 1;
  }

  char text[1024];
  std::snprintf(
      text, sizeof text,
      "\nVEX-Statistics:\n%7ld\tbytes read from '%s'.\n%7ld\tbytes deleted.\n%7ld\tbytes ",
      run.bytes_read, run_settings.input_name, run.bytes_deleted, run.bytes_written);
  say(text);
  if (named_output) {
    say("written into '" + output_name + "'.\n\n");
    return 0;
  }
  say("written back.\n\n");
  // Renaming replaces the capture in one step, so there is no moment without it.
  int error = platform::file_rename(kOutFile, run_settings.input_name);
  if (error != 0) {
    say("\aVEX: Can't replace '" + std::string(run_settings.input_name) +
        "' by 'OUT.VEX': " + platform::error_text(error) + "\nThe kept text stays in 'OUT.VEX'.\n");
    return 1;
  }
  return 0;
}

}  // namespace vex
