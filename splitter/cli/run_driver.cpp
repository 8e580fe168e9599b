#include "splitter/cli/run_driver.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/vex_console.h"
#include "platform/vex_paths.h"
#include "splitter/cli/backup.h"
#include "splitter/cli/banner.h"
#include "splitter/cli/cli_state.h"
#include "splitter/cli/command_line.h"
#include "splitter/cli/kill_run.h"
#include "splitter/cli/list_extract_run.h"
#include "splitter/cli/run_output.h"
#include "splitter/cli/selection.h"
#include "splitter/recog/config_loader.h"
#include "splitter/recog/name_format.h"
#include "splitter/recog/run_settings.h"

namespace vex {
namespace {

constexpr int kExitNoRanges = 255;
constexpr int kExitMemoryTest = 12;
constexpr std::size_t kMemoryTestSize = 16384;

void set_text(char* field, std::size_t size, const std::string& text) {
  std::string cut = text.substr(0, size - 1);
  std::memcpy(field, cut.c_str(), cut.size() + 1);
}

// The save or back name format applied to the number; false after a message when the format
// is not one the program may use.
bool numbered_name(const char* format, const char* key, int number, std::string& name) {
  char text[kNameSize];
  if (format_int_name(text, sizeof text, format, number)) {
    name = text;
    return true;
  }
  say("\aVEX: The " + std::string(key) + " format '" + format +
      "' of VEX.CFG is not usable: it must hold exactly one integer conversion (such as %02d)\n"
      "     besides plain text and %%, and give a name of at most 255 characters.\n");
  return false;
}

// Selection, configuration and the defaults of the run. Returns -1 to go on, else the exit code.
int prepare_run(const char* argv0) {
  RunSettings& s = run_settings;
  if (s.index_file[0] != '\0') {
    int code = read_index_file(s.index_file, selection_list);
    if (code != 0) return code;
  } else if ((s.selection[0] >= '1' && s.selection[0] <= '9') || s.selection[0] == '-') {
    if (!parse_ranges(s.selection, selection_list)) return kExitNoRanges;
    s.selection[0] = '\0';
  }
  if (s.selection[0] != '\0') set_text(s.selection, 7, remove_parentheses(s.selection));
  if (selection_list.count > 0) s.search_strings.count = 0;

  char program[4096];
  bool known = vex_program_path(program, sizeof program, argv0);
  ConfigLoad load = load_config(known ? program : nullptr);
  if (!load.ok) return load.exit_code;

  if (s.numeric_input >= 0) {
    std::string name, back;
    // Both formats are checked before anything is read or written.
    if (!numbered_name(s.save_name_format, "savename", s.numeric_input, name) ||
        !numbered_name(s.back_name_format, "backname", s.numeric_input, back))
      return 1;
    set_text(s.input_name, kNameSize, name);
  }
  char* probe = new (std::nothrow) char[kMemoryTestSize];
  if (probe == nullptr) {
    say("\aArgh error: Not enough memory present! Can't continue.....\n");
    return kExitMemoryTest;
  }
  delete[] probe;
  s.file_buffer_size = kFileBufferSize;
  if (std::strcmp(s.selection, ".") == 0) std::strcpy(s.selection, "*");
  if (s.numeric_input >= 0) {
    s.action = Action::Extract;
    std::strcpy(s.selection, "*");
  }
  if (s.action == Action::None) {
    s.action = Action::List;
    std::strcpy(s.selection, "*");
  }
  return -1;
}

int backup_after_run() {
  RunSettings& s = run_settings;
  std::string backup;
  if (s.numeric_input >= 0) {
    numbered_name(s.back_name_format, "backname", s.numeric_input, backup);
    s.make_backup = false;
  } else if (s.make_backup) {
    backup = backup_name_for(s.input_name);
  } else {
    return 0;
  }
  return make_backup_copy(s.input_name, backup);
}

}  // namespace

int vex_main(int argc, const char* const* argv) {
  RunSettings& s = run_settings;
  run_settings_reset(s);
  selection_list.count = 0;
  s.input_redirected = platform::stdin_redirected();
  s.output_redirected = platform::stdout_redirected();
  if (s.input_redirected) std::strcpy(s.input_name, "stdin");
  print_banner(s.output_redirected);

  CommandLine line = parse_command_line(argc, argv);
  if (line.exit_code >= 0) return line.exit_code;
  if (s.input_name[0] == '\0') {
    if (line.help_asked || line.no_arguments) {
      print_help(s.output_redirected);
      return 0;
    }
    say("\aVEX: File to read from not specified!\n");
    return 1;
  }

  int code = prepare_run(argc > 0 ? argv[0] : nullptr);
  if (code >= 0) return code;

  if (s.action == Action::Kill) return run_kill();
  RunResult run = run_list_or_extract();
  if (run.exit_code >= 0) return run.exit_code;
  if (run.result != 0) return run.result;
  return backup_after_run();
}

}  // namespace vex
