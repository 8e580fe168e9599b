#include "splitter/cli/list_extract_run.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/vex_clock.h"
#include "platform/vex_console.h"
#include "platform/vex_files.h"
#include "platform/vex_reader.h"
#include "splitter/cli/cli_state.h"
#include "splitter/cli/output_naming.h"
#include "splitter/cli/path_split.h"
#include "splitter/cli/run_output.h"
#include "splitter/cli/sanitize_name.h"
#include "splitter/cli/selection.h"
#include "splitter/recog/config_tables.h"
#include "splitter/recog/extract_item.h"
#include "splitter/recog/line_window.h"
#include "splitter/recog/recognize.h"
#include "splitter/recog/run_settings.h"
#include "splitter/recog/scanner.h"

namespace vex {
namespace {

constexpr int kSenderAddressMax = 81;

struct ListRun {
  bool extracting = false;
  bool code_only = false;  // -ih
  bool code_files = true;  // not -ic
  VexReader capture = vex_reader_closed();
  platform::OutFile entry_file;
  platform::OutFile code_file;
  platform::OutFile code_log;
  platform::OutFile head_log;
  std::string code_file_name;  // without its directory
  int entry_number = 0;
  SelectionWalk walk;
  bool show = false;
  bool entry_open = false;
  CodeState code_state = CodeState::None;
  int skip = 0;
  // The entry's board and sender (at most 6 characters each), the sender once in upper and
  // once in lower case.
  char sender_upper[7] = "???";
  char sender_lower[7] = "???";
  char board[7] = "???";
  std::string sender_address;
  long bytes_read = 0;
  long bytes_extracted = 0;
  long bytes_of_code = 0;
  int exit_code = -1;      // set by the first failure that ends the program
  bool list_done = false;  // the selection list has given all its numbers: stop reading
};

bool list_in_use() {
  return selection_list.count > 0;
}

// Records a failure that ends the program; later steps only close files.
void fail(ListRun& run, int code) {
  if (run.exit_code < 0) run.exit_code = code;
}

void write(ListRun& run, platform::OutFile& file, std::string_view bytes, long& counter) {
  if (run.exit_code >= 0 || !platform::out_is_open(file)) return;
  if (!write_or_report(file, bytes)) {
    fail(run, kExitWriteError);
    return;
  }
  counter += static_cast<long>(bytes.size());
}

void write_log(ListRun& run, platform::OutFile& log, std::string_view text) {
  long ignored = 0;
  write(run, log, text, ignored);
}

void close(ListRun& run, platform::OutFile& file) {
  int code = close_or_report(file);
  if (code >= 0) fail(run, code);
}

void write_code_log_lines(ListRun& run) {
  if (run.code_files) {
    char line[512];
    std::string address = run.sender_address.size() < 4 ? "???" : run.sender_address;
    std::snprintf(line, sizeof line, "%-12s%s%-6s @%-32s %s\n", run.code_file_name.c_str(),
                  output_naming.personal ? "." : " ", run.sender_upper, address.c_str(),
                  platform::clock_text().c_str());
    write_log(run, run.code_log, line);
  }
  if (!run.code_only)
    write_log(run, run.head_log,
              "[C| " + run.code_file_name + " | " + std::string(run.sender_upper) + " | " +
                  run.board + "]\n\n");
}

void end_code_file(ListRun& run, bool log) {
  if (log && run.code_state != CodeState::None) write_code_log_lines(run);
  run.code_state = CodeState::None;
  close(run, run.code_file);
}

// The header's lines on the screen and, unless -ih, in the head log.
void show_header(ListRun& run, int lines) {
  // "#", the entry number and a line end, the lines (each at most a line's length), a line end.
  char text[2 + 16 + kWindowLines * kLineBufferSize + 16];
  std::size_t n = 0;
  text[n++] = '#';
  n = static_cast<std::size_t>(std::to_chars(text + n, text + n + 16, run.entry_number).ptr - text);
  text[n++] = '\n';
  std::size_t lines_start = n;
  for (int k = 0; k < lines && k < kWindowLines; ++k) {
    std::size_t length = window_copy_text(k, text + n);
    // A carriage return before the last character: the text ends with a line feed instead.
    if (length >= 2 && text[n + length - 2] == '\r') {
      text[n + length - 2] = '\n';
      --length;
    }
    n += length;
  }
  text[n++] = '\n';
  platform::console_write(std::string_view(text, n));
  if (run.code_only) return;
  const std::string& clock = platform::clock_text();
  std::string_view path = run.extracting ? std::string_view(output_naming.current_path) : "";
  std::string_view lines_text(text + lines_start, n - lines_start);
  // "[H| ", path, " | ", sender, " | ", board, " | ", clock, "]\n", the lines.
  std::size_t total = 4 + path.size() + 3 + std::strlen(run.sender_upper) + 3 +
                      std::strlen(run.board) + 3 + clock.size() + 2 + lines_text.size();
  char short_log[4096];
  std::string long_log;
  char* log = short_log;
  if (total > sizeof short_log) {
    long_log.resize(total);
    log = long_log.data();
  }
  char* p = log;
  auto put = [&p](std::string_view part) {
    std::memcpy(p, part.data(), part.size());
    p += part.size();
  };
  // The short ones character by character: they are a few characters at most.
  auto put_short = [&p](const char* part) {
    while (*part != 0) *p++ = *part++;
  };
  std::memcpy(p, "[H| ", 4);
  p += 4;
  put(path);
  std::memcpy(p, " | ", 3);
  p += 3;
  put_short(run.sender_upper);
  std::memcpy(p, " | ", 3);
  p += 3;
  put_short(run.board);
  std::memcpy(p, " | ", 3);
  p += 3;
  put(clock);
  std::memcpy(p, "]\n", 2);
  p += 2;
  put(lines_text);
  write_log(run, run.head_log, std::string_view(log, total));
}

void set_sender(ListRun& run) {
  extract_item(run.sender_upper, "???", recognition_state.current_header->sender, 6);
  for (std::size_t i = 0; i < sizeof run.sender_upper; ++i) {
    char c = run.sender_upper[i];
    if (c >= 'a' && c <= 'z') run.sender_upper[i] = static_cast<char>(c - 'a' + 'A');
    run.sender_lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (c == 0) break;
  }
}

void start_entry(ListRun& run) {
  const HeaderDef& header = *recognition_state.current_header;
  run.entry_open = false;
  run.sender_address.clear();
  close(run, run.entry_file);
  ++run.entry_number;
  bool selected = search_strings_pass(run_settings.search_strings, header.length) &&
                  (!list_in_use() || selection_takes(selection_list, run.walk, run.entry_number));
  if (selected) {
    extract_item(run.board, "???", header.board, 6);
    set_sender(run);
    if (!run.extracting) {
      run.show = board_matches(run.board, run_settings.selection);
    } else {
      OpenedFile opened = open_entry_file(run.entry_file, false, false);
      if (opened.exit_code >= 0) {
        fail(run, opened.exit_code);
        return;
      }
      if (opened.opened) {
        say(output_naming.extraction_message);
        run.show = true;
        run.entry_open = true;
        run.sender_address.clear();
      }
    }
  }
  if (run.show) {
    run.show = false;
    show_header(run, header.length);
  } else if (!run_settings.output_redirected) {
    say("#" + std::to_string(run.entry_number) + "\r");
    platform::console_flush();
  }
  run.skip = header.length - 1;
}

// The start of a code file; false when the line is then an ordinary line.
bool start_code_file(ListRun& run) {
  const CodeDef& code = *recognition_state.current_code;
  if (run.code_only && !search_strings_pass(run_settings.search_strings, code.length)) {
    for (int k = 0; k < code.length && k < kWindowLines; ++k) say(normalised_line(window_line(k)));
    run.skip = code.length - 1;
    return true;
  }
  run.code_state = CodeState::Open;
  OpenedFile opened = open_entry_file(run.code_file, run.entry_open, true);
  if (opened.exit_code >= 0) {
    fail(run, opened.exit_code);
    return true;
  }
  if (!opened.opened) {
    run.code_state = CodeState::None;
    return false;
  }
  run.code_file_name =
      split_path(output_naming.current_path).directory.empty()
          ? output_naming.current_path
          : output_naming.current_path.substr(output_naming.current_path.rfind('/') + 1);
  if (!run.code_only)
    write(run, run.entry_file,
          "\r\n*** Contents: see file '" + output_naming.current_path + "' ***\r\n",
          run.bytes_extracted);
  return true;
}

// The mailbox address that follows the sender's callsign on an entry line.
void look_for_sender_address(ListRun& run, const char* line) {
  const char* found = std::strstr(line, run.sender_upper);
  if (found == nullptr) found = std::strstr(line, run.sender_lower);
  if (found == nullptr) return;
  char call[kLineBufferSize], at[kLineBufferSize], address[kLineBufferSize];
  static const ScanProgram address_form = scan_compiled("%[^@]%[@ ]%[a-zA-Z0-9.#]");
  if (scan_run(found, address_form, call, at, address) == 3)
    run.sender_address = to_upper(std::string(address).substr(0, kSenderAddressMax));
}

// Whether the lines skipped and those that no test could take go nowhere but into the count
// of bytes read, so that they can be passed over (as most lines of a list run are).
bool lines_go_nowhere(const ListRun& run) {
  return run.code_state == CodeState::None && !platform::out_is_open(run.entry_file) &&
         recognition_filter_usable();
}

void process_line(ListRun& run) {
  run.bytes_read += window_length(0);
  Recognition r = kRecogNothing;
  if (run.skip > 0) {
    --run.skip;
  } else {
    r = recognize_line(run.entry_open, run.code_state);
  }
  // A cut line goes to no file and the entry goes on; text behind the cut part belongs to the
  // entry and is classified again.
  if (is_cut_line(r)) {
    int start = remainder_start(cut_line_rest(r));
    if (start >= 0) {
      run.bytes_read -= window_length(0) - start;
      window_keep_remainder(cut_line_rest(r));
      window_hold();
    }
    return;
  }
  // Most lines of a list run are recognised as nothing and go nowhere.
  if (r == kRecogNothing && run.code_state == CodeState::None &&
      !platform::out_is_open(run.entry_file))
    return;
  if (is_repositioning(r)) {
    int start = remainder_start(repositioning_length(r));
    if (start >= 0) {
      run.bytes_read -= window_length(0) - start;
      window_keep_remainder(repositioning_length(r));
      window_hold();
    }
    r = kRecogPrompt;
  }
  if (r == kRecogHeader || r == kRecogPrompt) {
    if (run.code_state != CodeState::None) end_code_file(run, true);
  }
  if (r == kRecogHeader) {
    if (list_in_use() && selection_exhausted(selection_list, run.walk)) {
      run.list_done = true;
      return;
    }
    start_entry(run);
  } else if (r == kRecogPrompt && run.entry_open) {
    run.entry_open = false;
    close(run, run.entry_file);
  }
  if (run.exit_code >= 0) return;

  bool written_nowhere = false;
  if ((r == kRecogCodeStartType0 || r == kRecogCodeStartType1) &&
      run.code_state == CodeState::None && (run.entry_open || run.code_only)) {
    if (start_code_file(run)) written_nowhere = r == kRecogCodeStartType1 || run.skip > 0;
    if (run.exit_code >= 0) return;
  } else if ((r == kRecogCodeEndType0 || r == kRecogCodeEndType1) &&
             run.code_state == CodeState::Open) {
    run.code_state = CodeState::Ending;
    written_nowhere = r == kRecogCodeEndType1;
  }

  // Line 0 as it stands now: a repositioning prompt may have shortened it.
  std::string_view bytes(window_current(), static_cast<std::size_t>(window_length(0)));
  if (!written_nowhere) {
    if (run.code_state != CodeState::None) {
      write(run, run.code_file, bytes, run.bytes_of_code);
    } else if (platform::out_is_open(run.entry_file)) {
      look_for_sender_address(run, window_line(0));
      write(run, run.entry_file, bytes, run.bytes_extracted);
    }
  }
  if (run.code_state == CodeState::Ending) end_code_file(run, true);
}

void print_heading(ListRun& run) {
  std::string heading;
  if (run.code_only) {
    heading = "Extracting code files ";
  } else {
    heading = run.extracting ? "Extract " : "List ";
    if (list_in_use()) {
      run_settings.selection[0] = '\0';
      heading += "entries in specified area ";
    } else if (run_settings.selection[0] != '\0') {
      heading += "board " + std::string(run_settings.selection) + " ";
    }
  }
  say(heading + "from " + run_settings.input_name + ".\n\n");
  print_search_strings(run_settings.search_strings);
}

bool open_log(platform::OutFile& log, const std::string& name, bool append, const char* what) {
  bool ok = append ? platform::out_append(log, name, kFileBufferSize)
                   : platform::out_create(log, name, kFileBufferSize);
  if (ok) return true;
  say("\aCan't open " + std::string(what) + " '" + name + "' for write ");
  platform::error_write(": " + platform::error_text(log.error) + "\n");
  return false;
}

}  // namespace

RunResult run_list_or_extract() {
  ListRun run;
  run.extracting = run_settings.action == Action::Extract;
  run.code_only = (run_settings.ignore_flags & kIgnoreHeaders) != 0;
  run.code_files = (run_settings.ignore_flags & kIgnoreCodeFiles) == 0;
  if (std::strcmp(run_settings.selection, "*") == 0) run_settings.selection[0] = '\0';
  print_heading(run);

  bool opened = run_settings.input_redirected
                    ? vex_reader_open_stdin(run.capture, kFileBufferSize)
                    : vex_reader_open(run.capture, run_settings.input_name, kFileBufferSize);
  if (!opened) {
    say("\aCan't open input file '" + std::string(run_settings.input_name) + "' ");
    platform::error_write(": " + platform::error_text(run.capture.error_number) + "\n");
    return {2, -1};
  }
  if (run.code_files &&
      !open_log(run.code_log, std::string(run_settings.code_path) + "vex_code.log", true,
                "logfile")) {
    vex_reader_close(run.capture);
    return {1, -1};
  }
  if (!run.code_only &&
      !open_log(run.head_log, std::string(run_settings.general_path) + "vex_head.log", false,
                "header logfile")) {
    vex_reader_close(run.capture);
    platform::out_close(run.code_log);
    return {1, -1};
  }

  window_reset();
  recognition_reset();
  const char* line = window_step(run.capture);
  while (line != nullptr) {
    process_line(run);
    if (run.exit_code >= 0 || run.list_done) break;
    line = lines_go_nowhere(run)
               ? window_pass_over(run.capture, first_byte_filter.possible,
                                  recognition_tried_tests(run.entry_open, run.code_state), run.skip,
                                  run.bytes_read)
               : window_step(run.capture);
  }
  if (run.capture.error_number != 0 && run.exit_code < 0) {
    say("\aVEX: Can't read '" + std::string(run_settings.input_name) + "' ");
    platform::error_write(": " + platform::error_text(run.capture.error_number) + "\n");
    fail(run, 1);
  }

  vex_reader_close(run.capture);
  close(run, run.entry_file);
  close(run, run.code_file);
  close(run, run.code_log);
  close(run, run.head_log);
  if (run.exit_code >= 0) return {0, run.exit_code};

  char text[1024];
  std::snprintf(text, sizeof text,
                "\nStatistics:\n%7ld\tbytes read from '%s'.\n%7ld\tbytes extracted.\n"
                "%7ld\tbytes of code extracted.\n\n",
                run.bytes_read, run_settings.input_name, run.bytes_extracted, run.bytes_of_code);
  say(text);
  return {0, -1};
}

}  // namespace vex
