#include "splitter/cli/output_naming.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/vex_clock.h"
#include "platform/vex_console.h"
#include "splitter/cli/date_code.h"
#include "splitter/cli/overwrite_dialogue.h"
#include "splitter/cli/path_split.h"
#include "splitter/cli/run_output.h"
#include "splitter/cli/sanitize_name.h"
#include "splitter/cli/selection.h"
#include "splitter/recog/config_tables.h"
#include "splitter/recog/extract_item.h"
#include "splitter/recog/line_window.h"
#include "splitter/recog/name_format.h"
#include "splitter/recog/recognize.h"
#include "splitter/recog/run_settings.h"
#include "splitter/recog/scanner.h"
#include "splitter/recog/test_plan.h"

namespace vex {

OutputNaming output_naming;

namespace {

constexpr int kMaxCounter = 255;
constexpr int kMaxNumberedName = 256;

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

// The board of the entry at the current header; also decides its kind, base and date code.
std::string name_parts_of_entry(std::string& base, std::string& code) {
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
  base = personal ? sender : board;
  sanitize_name(base);
  if (!equals_ignoring_case(base, output_naming.previous_base)) {
    output_naming.previous_base = base;
    output_naming.counter = 0;
  }
  if (!coded) code = date_code(date, header.date_type, month_names);
  sanitize_name(code);
  return board;
}

// Takes the first free name for the base, counting on from the number used last. With `file`
// the name is taken by creating the file (so that no file can be replaced, not even one that
// appears meanwhile); without it, only the numbers are used up. `path` stays empty when the
// numbers for the base are exhausted; `error` is the errno of a creation that failed for
// another reason than an existing file.
void search_entry_name(const std::string& base, const std::string& code, std::string& path,
                       platform::OutFile* file, int& error) {
  error = 0;
  path.clear();
  const std::string directory = directory_of(output_naming.kind);
  // Names below the known ones would only be found taken again.
  int& known = output_naming.entry_names_taken[directory + base + "." + code];
  if (output_naming.counter < known) output_naming.counter = known;
  const bool contiguous = output_naming.counter == known;
  while (output_naming.counter <= kMaxCounter) {
    ++output_naming.counter;
    if (output_naming.counter > kMaxCounter) {
      say("\aVEX: error while creating filename!\n     More than 255 entries in '" + base +
          "'\n\n");
      path.clear();
      return;
    }
    char number[8];
    std::snprintf(number, sizeof number, "%02x", output_naming.counter);
    path = directory + base + number + "." + code;
    if (file == nullptr) {
      if (!platform::file_exists(path)) {
        if (contiguous) known = output_naming.counter - 1;
        return;
      }
    } else if (platform::out_create_new(*file, path, kFileBufferSize)) {
      if (contiguous) known = output_naming.counter;
      return;
    } else if (file->error != EEXIST) {
      error = file->error;
      return;
    }
  }
  path.clear();
}

std::string formatted(const char* format, const std::string& name, int part) {
  char text[kNameSize];
  if (!format_print_name(text, sizeof text, format, name.c_str(), part)) return "";
  return text;
}

int part_number(const LineTest& item) {
  if (item.text[0] == '\0') return 0;
  const ScanProgram& program = test_program(item);
  scan_fields_padded(window_line(item.offset), program);
  return scan_field_number(program.conversions);
}

// The path of a code file, numbered or confirmed by the user as needed. False when the user
// skipped it.
bool name_code_file(std::string& path, std::string& prefix) {
  const CodeDef& code = *recognition_state.current_code;
  const ScanProgram& name_program = test_program(code.name_item);
  std::int16_t wanted = name_program.conversions;
  std::string name = "noname";
  if (scan_fields_padded(window_line(code.name_item.offset), name_program) == wanted)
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

  if (code.inc_flag != 0 && platform::file_exists(path)) {
    int& taken = output_naming.numbered_taken[path];
    for (int n = taken + 1;; ++n) {
      path = directory + to_lower(file_name_part(formatted(code.print_format_2, name, n)));
      if (n >= kMaxNumberedName) {
        taken = kMaxNumberedName - 1;
        say("\aVEX: error while creating filename!\n     Too many entries for '" +
            formatted(format, name, part) + "'\n");
        break;
      }
      if (!platform::file_exists(path)) {
        taken = n;
        break;
      }
    }
  }
  bool ask = !run_settings.output_redirected && !run_settings.input_redirected &&
             !run_settings.no_questions;
  return !ask || ask_before_overwrite(path, directory, prefix);
}

// Creating failed: a missing directory ends the program, anything else is told and the file
// falls back to the collecting file of its kind.
OpenedFile fall_back(platform::OutFile& file, const std::string& path, int error) {
  if (error == ENOENT) {
    say("\aVEX: " + std::to_string(ENOENT) + ":Directory '" + directory_of(output_naming.kind) +
        "' does not exist.\n" + "Can't continue. Correct problem and run VEX again.");
    return {false, 1};
  }
  if (error != 0)
    say("\aVEX: " + platform::error_text(error) + "\nCan't create '" + path + "'.\n\n");
  std::string fall_back_path =
      std::string(directory_of(output_naming.kind)) + fall_back_name(output_naming.kind);
  output_naming.current_path = fall_back_path;
  say("File is being written to '" + fall_back_path + "'.\n");
  output_naming.extraction_message.clear();
  if (!platform::out_append(file, fall_back_path, kFileBufferSize)) {
    if (file.error == platform::kErrorSymbolicLink)
      say("\aVEX: Can't open '" + fall_back_path + "': " + platform::error_text(file.error) + "\n");
    return {false, 1};
  }
  return {true, -1};
}

void prepare_message(const std::string& path, const std::string& prefix) {
  output_naming.current_path = path;
  output_naming.extraction_message = prefix + (prefix.empty() ? "E" : "e") + "xtracting: " + path +
                                     "\n" + (prefix.empty() ? "" : "\n");
}

}  // namespace

OpenedFile open_entry_file(platform::OutFile& file, bool entry_file_open, bool for_code_file) {
  std::string path;
  if (for_code_file) {
    std::string prefix;
    if (!name_code_file(path, prefix)) return {false, -1};
    prepare_message(path, prefix);
    if (!platform::out_create(file, path, kFileBufferSize))
      return fall_back(file, path, file.error);
    say(output_naming.extraction_message);
    return {true, -1};
  }
  std::string base, code;
  std::string board = name_parts_of_entry(base, code);
  int error = 0;
  // Code files are not filtered: inside an entry it was selected already, and with -ih there is
  // no entry whose board could be compared. A filtered entry still uses up its number.
  if (!board_matches(board.c_str(), run_settings.selection) && !entry_file_open) {
    search_entry_name(base, code, path, nullptr, error);
    return {false, -1};
  }
  search_entry_name(base, code, path, &file, error);
  prepare_message(path, "");
  if (path.empty() || error != 0) return fall_back(file, path, error);
  return {true, -1};
}

}  // namespace vex
