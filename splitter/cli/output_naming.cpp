#include "splitter/cli/output_naming.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/vex_clock.h"
#include "platform/vex_console.h"
#include "splitter/cli/date_code.h"
#include "splitter/cli/overwrite_dialogue.h"
#include "splitter/cli/path_split.h"
#include "splitter/cli/sanitize_name.h"
#include "splitter/cli/selection.h"
#include "splitter/recog/config_tables.h"
#include "splitter/recog/extract_item.h"
#include "splitter/recog/line_window.h"
#include "splitter/recog/name_format.h"
#include "splitter/recog/recognize.h"
#include "splitter/recog/run_settings.h"
#include "splitter/recog/scanner.h"

namespace vex {

OutputNaming output_naming;

namespace {

constexpr int kMaxCounter = 255;
constexpr int kMaxNumberedName = 256;

void say(const std::string& text) {
  platform::console_write(text);
}

std::string item_value(const LineTest& item, const char* default_text, int max_length) {
  char value[kScanFieldSize];
  extract_item(value, default_text, item, max_length);
  return value;
}

bool equals_ignoring_case(const std::string& a, const std::string& b) {
  return to_lower(a) == to_lower(b);
}

const char* directory_of(OutputKind kind) {
  switch (kind) {
    case OutputKind::General:
      return run_settings.general_path;
    case OutputKind::Personal:
      return run_settings.personal_path;
    default:
      return run_settings.code_path;
  }
}

const char* fall_back_name(OutputKind kind) {
  switch (kind) {
    case OutputKind::General:
      return "vex_fail.gen";
    case OutputKind::Personal:
      return "vex_fail.prs";
    default:
      return "vex_fail.cod";
  }
}

// A file name part built from capture text: no directory can sneak in, and the name keeps
// the limits of 8 characters and an extension of 3.
std::string file_name_part(const std::string& text) {
  PathParts parts = split_path(text);
  std::string name = parts.name;
  sanitize_name(name);
  std::string extension = parts.extension.empty() ? "" : parts.extension.substr(1);
  sanitize_name(extension);
  return extension.empty() ? name : name + "." + extension;
}

// The board, base and path of an entry file. Returns the entry's board; `path` stays empty when
// no name is left for the base.
std::string name_entry_file(std::string& path) {
  const HeaderDef& header = *recognition_state.current_header;
  std::string board;
  if (header.board.text[0] == '\0') {
    board = my_calls.count > 0 ? my_calls.call[0] : "xxxxxx";
  } else if (count_conversions(header.board.text) > 0) {
    board = item_value(header.board, "xxxxxx", 6);
  } else {
    board = std::string(header.board.text).substr(0, 6);
  }
  std::string sender = item_value(header.sender, "noname", 6);
  std::string date;
  std::string code;
  bool coded = false;
  if (header.date.text[0] != '\0') {
    date = item_value(header.date, "0", 20);
  } else {
    code = date_code_of_clock(platform::clock_text(), month_names);
    coded = true;
  }
  sanitize_name(board);
  if (run_settings.debug)
    say("\nBoard: '" + board + "', sender: '" + sender + "', date: '" + date + "'\n\n");

  bool personal = false;
  for (int i = 0; i < my_calls.count; ++i)
    if (equals_ignoring_case(board, my_calls.call[i])) personal = true;
  output_naming.kind = personal ? OutputKind::Personal : OutputKind::General;
  output_naming.personal = personal;
  // The sender comes from the capture like the board, so it is made a safe name part too.
  std::string base = personal ? sender : board;
  sanitize_name(base);
  if (!equals_ignoring_case(base, output_naming.previous_base)) {
    output_naming.previous_base = base;
    output_naming.counter = 0;
  }
  if (!coded) code = date_code(date, header.date_type, month_names);
  sanitize_name(code);

  path.clear();
  const std::string directory = directory_of(output_naming.kind);
  while (output_naming.counter <= kMaxCounter) {
    ++output_naming.counter;
    if (output_naming.counter > kMaxCounter) {
      say("\aVEX: error while creating filename!\n     More than 255 entries in '" + base +
          "'\n\n");
      path.clear();
      break;
    }
    char number[8];
    std::snprintf(number, sizeof number, "%02x", output_naming.counter);
    path = directory + base + number + "." + code;
    if (!platform::file_exists(path)) break;
  }
  return board;
}

std::string formatted(const char* format, const std::string& name, int part) {
  char text[kNameSize];
  if (!format_print_name(text, sizeof text, format, name.c_str(), part)) return "";
  return text;
}

int part_number(const LineTest& item) {
  if (item.text[0] == '\0') return 0;
  scan_fields_line(window_line(item.offset), item.text);
  return scan_field_number(count_conversions(item.text));
}

// The path of a code file, numbered or confirmed by the user as needed. False when the user
// skipped it.
bool name_code_file(std::string& path, std::string& prefix) {
  const CodeDef& code = *recognition_state.current_code;
  std::int16_t wanted = count_conversions(code.name_item.text);
  std::string name = "noname";
  if (scan_fields_line(window_line(code.name_item.offset), code.name_item.text) == wanted)
    name = scan_field(wanted);
  int part = part_number(code.part_item);
  int of_part = part_number(code.of_part_item);
  if (run_settings.debug)
    say("Name: '" + name + "', Part: " + std::to_string(part) + " of " + std::to_string(of_part) +
        "\n");
  bool single = (part == 0 && of_part == 0) || (part == 1 && of_part == 1);
  const char* format = single ? code.print_format_1 : code.print_format_2;
  const std::string directory = run_settings.code_path;
  path = directory + to_lower(file_name_part(formatted(format, name, part)));
  output_naming.kind = OutputKind::Code;
  prefix = std::string(code.name) + "-";

  if (code.inc_flag != 0) {
    for (int n = 1; platform::file_exists(path); ++n) {
      path = directory + to_lower(file_name_part(formatted(code.print_format_2, name, n)));
      if (n == kMaxNumberedName) {
        say("\aVEX: error while creating filename!\n     Too many entries for '" +
            formatted(format, name, part) + "'\n");
        break;
      }
    }
  }
  bool ask = !run_settings.output_redirected && !run_settings.input_redirected &&
             !run_settings.no_questions;
  return !ask || ask_before_overwrite(path, directory, prefix);
}

}  // namespace

OpenedFile open_entry_file(platform::OutFile& file, bool entry_file_open, bool for_code_file) {
  std::string path;
  std::string prefix;
  std::string board;
  bool usable;
  if (for_code_file) {
    if (!name_code_file(path, prefix)) return {false, -1};
    usable = true;
  } else {
    board = name_entry_file(path);
    usable = !path.empty();
    // Code files are not filtered: inside an entry it was selected already, and with -ih there
    // is no entry whose board could be compared.
    if (!board_matches(board.c_str(), run_settings.selection) && !entry_file_open)
      return {false, -1};
  }
  output_naming.current_path = path;
  output_naming.extraction_message = prefix + (prefix.empty() ? "E" : "e") + "xtracting: " + path +
                                     "\n" + (prefix.empty() ? "" : "\n");
  bool created = false;
  if (usable) {
    created = platform::out_create(file, path, kFileBufferSize);
    if (!created && file.error == ENOENT) {
      say("\aVEX: " + std::to_string(ENOENT) + ":Directory '" + directory_of(output_naming.kind) +
          "' does not exist.\n" + "Can't continue. Correct problem and run VEX again.");
      return {false, 1};
    }
    if (!created)
      say("\aVEX: " + platform::error_text(file.error) + "\nCan't create '" + path + "'.\n\n");
  }
  if (!created) {
    path = std::string(directory_of(output_naming.kind)) + fall_back_name(output_naming.kind);
    output_naming.current_path = path;
    say("File is being written to '" + path + "'.\n");
    output_naming.extraction_message.clear();
    if (!platform::out_append(file, path, kFileBufferSize)) return {false, 1};
  } else if (for_code_file) {
    say(output_naming.extraction_message);
  }
  return {true, -1};
}

}  // namespace vex
