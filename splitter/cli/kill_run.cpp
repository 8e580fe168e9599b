#include "splitter/cli/kill_run.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/vex_console.h"
#include "platform/vex_files.h"
#include "platform/vex_lease.h"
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
// The kept text's file is named OUT.VEX. and six letters of this run's own.
constexpr const char* kKeptStem = "OUT.VEX.";
constexpr int kTouched = -100;  // another program opened or changed the capture
constexpr const char* kCloseIt =
    "     Close it there and run VEX again, or write the rest elsewhere with -o.\n";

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
  long long kill_size = -1;  // the kill file's size before the run
  platform::OutFile output;
  std::string output_name;
  bool named_output = false;
  int capture_fd = -1;
  platform::FileStamp stamp;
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
  if (is_cut_line(r)) {
    // A cut line is chatter inside an entry, which goes on: in excess mode it goes to the kill
    // file; in selective mode it goes where its entry goes. Text behind the cut part belongs to
    // the entry and is classified again.
    int start = remainder_start(cut_line_rest(r));
    std::size_t cut =
        start >= 0 ? static_cast<std::size_t>(start) : static_cast<std::size_t>(window_length(0));
    if (!write(run, std::string_view(line, cut), !run.selective || run.deleting)) return false;
    if (start >= 0) {
      run.bytes_read -= window_length(0) - start;
      window_keep_remainder(cut_line_rest(r));
      window_hold();
    }
    return true;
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

// The directory part of a name, with its closing "/", or empty.
std::string directory_of_name(const std::string& name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

void report_open_elsewhere(const char* input) {
  platform::error_write(std::string("\aVEX: '") + input +
                        "' is open in another program; it is not replaced.\n" + kCloseIt);
}

void report_changed(const char* input) {
  platform::error_write(std::string("\aVEX: '") + input +
                        "' was opened or changed by another program while VEX read it; it is not "
                        "replaced.\n" +
                        kCloseIt);
}

// Whether anyone touched the capture since it was opened: a lease broken by another open, or,
// where there is no lease, a new size or modification time.
bool capture_touched(const KillRun& run) {
  if (platform::lease_broken()) return true;
  return !platform::same_stamp(run.stamp, platform::file_stamp(run.capture_fd));
}

// Ends a run that changes nothing: the kill file is cut back to what it held before the run and
// the kept text written so far is dropped (the capture still holds it).
int abandon(KillRun& run, int exit_code) {
  platform::out_cut_back(run.kill_file, run.kill_size);
  platform::out_close(run.kill_file);
  platform::out_close(run.output);
  if (!run.named_output && !run.output_name.empty()) platform::file_remove(run.output_name);
  return exit_code;
}

}  // namespace

int run_kill() {
  KillRun run;
  if (!platform::out_append(run.kill_file, kKillFile, kFileBufferSize)) {
    say("\aCan't open killfile 'KILL.VEX'.\n");
    platform::error_write(": " + platform::error_text(run.kill_file.error) + "\n");
    return 1;
  }
  // Another kill run appends its own deleted text only once this one has closed the file.
  run.kill_size = platform::out_lock(run.kill_file);
  print_heading(run);

  VexReader capture = vex_reader_closed();
  if (!vex_reader_open(capture, run_settings.input_name, kFileBufferSize)) {
    platform::error_write(
        "\aVEX: Can't open input file.\n: " + platform::error_text(capture.error_number) + "\n");
    platform::out_close(run.kill_file);
    return 2;
  }
  run.named_output = run_settings.output_name[0] != '\0';
  run.capture_fd = capture.fd;
  if (!run.named_output) {
    // The capture is replaced only when nobody else writes it: a terminal program that still
    // appends to it would lose what it writes into the old file after the rename.
    if (platform::lease_take(capture.fd) == platform::LeaseState::OpenElsewhere) {
      report_open_elsewhere(run_settings.input_name);
      platform::lease_release(capture.fd);
      vex_reader_close(capture);
      return abandon(run, 2);
    }
    run.stamp = platform::file_stamp(capture.fd);
  }
  if (run.named_output) {
    run.output_name = run_settings.output_name;
    say("Writing rest into " + run.output_name + ".\n");
  }
  say("\n");
  // Creating the output would empty the capture (or the kill file) before it is read.
  if (run.named_output && (platform::same_file(run.output_name, run_settings.input_name) ||
                           platform::same_file(run.output_name, kKillFile))) {
    platform::error_write("\aVEX: Can't open output file.\n: '" + run.output_name +
                          "' is the input file or the kill file\n");
    vex_reader_close(capture);
    return abandon(run, 2);
  }
  // The kept text goes beside the capture, under a name of this run alone, so that the rename
  // stays on one file system and no other run can write into it.
  bool created =
      run.named_output
          ? platform::out_create_named(run.output, run.output_name, kFileBufferSize)
          : platform::out_create_unique(run.output, directory_of_name(run_settings.input_name),
                                        kKeptStem, run.output_name, kFileBufferSize);
  if (!created) {
    if (!run.named_output) run.output_name.clear();
    platform::error_write(
        "\aVEX: Can't open output file.\n: " + platform::error_text(run.output.error) + "\n");
    if (!run.named_output) platform::lease_release(capture.fd);
    vex_reader_close(capture);
    return abandon(run, 2);
  }

  window_reset();
  recognition_reset();
  bool ok = true;
  bool touched = false;
  const char* line;
  while (ok && !touched && (line = window_step(capture)) != nullptr) {
    ok = process_line(run, line);
    touched = !run.named_output && platform::lease_broken();
  }
  if (ok && !touched && capture.error_number != 0) {
    platform::error_write(
        "\aVEX: Can't read input file.\n: " + platform::error_text(capture.error_number) + "\n");
    ok = false;
  }
  if (touched) {
    report_changed(run_settings.input_name);
    platform::lease_release(capture.fd);
    vex_reader_close(capture);
    return abandon(run, 2);
  }
  int output_closed = ok ? close_or_report(run.output) : -1;
  if (!ok || output_closed >= 0 || !platform::out_flush(run.kill_file)) {
    if (ok && output_closed < 0) report_write_error(run.kill_file);
    // The capture stays as it was.
    if (!run.named_output) platform::lease_release(capture.fd);
    vex_reader_close(capture);
    return abandon(run, 1);
  }

  char text[1024];
  std::snprintf(
      text, sizeof text,
      "\nVEX-Statistics:\n%7ld\tbytes read from '%s'.\n%7ld\tbytes deleted.\n%7ld\tbytes ",
      run.bytes_read, run_settings.input_name, run.bytes_deleted, run.bytes_written);
  if (run.named_output) {
    vex_reader_close(capture);
    int kill_closed = close_or_report(run.kill_file);
    if (kill_closed >= 0) return kill_closed;
    say(text);
    say("written into '" + run.output_name + "'.\n\n");
    return 0;
  }
  // The capture is replaced in one step, so there is no moment without it. The lease, held
  // until then, tells of every other program that opens the old file meanwhile: swapping the
  // names first lets the old capture come back when one did.
  int error = capture_touched(run)
                  ? kTouched
                  : platform::file_exchange(run.output_name, run_settings.input_name);
  if (error == 0 && platform::lease_broken()) {
    platform::file_exchange(run.output_name, run_settings.input_name);
    error = kTouched;
  } else if (error == 0) {
    platform::file_remove(run.output_name);  // the old capture, read to its end
  } else if (error == platform::kErrorNoExchange) {
    error = platform::file_rename(run.output_name, run_settings.input_name);
  }
  if (error == kTouched) {
    report_changed(run_settings.input_name);
    platform::lease_release(capture.fd);
    vex_reader_close(capture);
    return abandon(run, 2);
  }
  platform::lease_release(capture.fd);
  vex_reader_close(capture);
  int kill_closed = close_or_report(run.kill_file);
  say(text);
  say("written back.\n\n");
  if (error != 0) {
    say("\aVEX: Can't replace '" + std::string(run_settings.input_name) + "' by '" +
        run.output_name + "': " + platform::error_text(error) + "\nThe kept text stays in '" +
        run.output_name + "'.\n");
    return 1;
  }
  return kill_closed >= 0 ? kill_closed : 0;
}

}  // namespace vex
