#include "splitter/cli/command_line.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/vex_console.h"
#include "splitter/cli/run_output.h"
#include "splitter/cli/sanitize_name.h"
#include "splitter/cli/selection.h"
#include "splitter/recog/run_settings.h"

namespace vex {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Written all lower case or all upper case.
bool is_word(std::string_view argument, std::string_view lower) {
  return argument == lower || argument == to_upper(std::string(lower));
}

// A command's value may begin with a minus (an open range such as -5), but not with a minus
// followed by a letter: that is the next option.
bool looks_like_option(const char* argument) {
  return argument[0] == '-' && static_cast<unsigned char>(argument[1]) > 64;
}

// Copies a value into its field. A value longer than the field would be cut into a different
// name, so it is refused instead.
bool store(char* field, std::size_t size, const std::string& value, const char* what,
           int& exit_code) {
  if (value.size() >= size) {
    say("\aVEX: " + std::string(what) + " '" + value + "' is longer than " +
        std::to_string(size - 1) + " characters.\n");
    exit_code = 1;
    return false;
  }
  std::memcpy(field, value.c_str(), value.size() + 1);
  return true;
}

struct FlagOption {
  const char* word;
  unsigned ignore_bits;
  bool* flag;
};

// The options that take the next argument as their value.
struct ValueOption {
  const char* word;
  bool any_case;    // else written all lower case or all upper case
  bool first_only;  // a later one (its field set) is taken as an ordinary argument
  std::size_t size;
  const char* what;  // the field's name in the message about a value too long
  char* (*field)(RunSettings&);
};
constexpr ValueOption kValueOptions[] = {
    {"-m", true, true, kCallSize, "", [](RunSettings& s) -> char* { return s.first_call; }},
    {"-gi", true, true, kNameSize, "Index file name",
     [](RunSettings& s) -> char* { return s.index_file; }},
    {"-o", false, false, kNameSize, "Output file name",
     [](RunSettings& s) -> char* { return s.output_name; }},
    {"-cp", false, false, kPathSize, "Code path",
     [](RunSettings& s) -> char* { return s.code_path; }},
    {"-pp", false, false, kPathSize, "Personal path",
     [](RunSettings& s) -> char* { return s.personal_path; }},
    {"-gp", false, false, kPathSize, "General path",
     [](RunSettings& s) -> char* { return s.general_path; }},
};

const ValueOption* value_option(std::string_view argument, RunSettings& s) {
  for (const ValueOption& option : kValueOptions) {
    bool named = option.any_case ? equals_ignoring_case(argument, option.word)
                                 : is_word(argument, option.word);
    if (named && (!option.first_only || option.field(s)[0] == '\0')) return &option;
  }
  return nullptr;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  RunSettings& s = run_settings;
  CommandLine result{false, argc <= 1, -1};
  const FlagOption flags[] = {
      {"-b", 0, &s.make_backup},
      {"-h", 0, &result.help_asked},
      {"-debug", 0, &s.debug},
      {"-ih", kIgnoreHeaders, nullptr},
      {"-ic", kIgnoreCodeFiles, nullptr},
      {"-icp", kIgnoreCodePath, nullptr},
      {"-ipp", kIgnorePersonalPath, nullptr},
      {"-igp", kIgnoreGeneralPath, nullptr},
      {"-iap", kIgnoreAllPaths, nullptr},
      {"-y", 0, &s.no_questions},
  };
  bool backup_asked = false;

  for (int i = 1; i < argc && result.exit_code < 0; ++i) {
    std::string_view argument = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;

    if (argument.empty() || argument[0] != '-') {
      if (s.input_name[0] == '\0') {
        bool digits = !argument.empty() && argument.size() <= 2 &&
                      std::strspn(argv[i], "0123456789") == argument.size();
        if (digits) {
          s.numeric_input = static_cast<std::int16_t>(std::stoi(std::string(argument)));
          std::strcpy(s.input_name, " ");
        } else {
          store(s.input_name, kNameSize, remove_parentheses(std::string(argument)),
                "Input file name", result.exit_code);
        }
      } else {
        add_search_string(s.search_strings, remove_parentheses(std::string(argument)));
      }
      continue;
    }

    if (is_word(argument, "-l") || is_word(argument, "-k") || is_word(argument, "-x")) {
      if (next == nullptr || looks_like_option(next)) {
        say("VEX: No argument for command '" + std::string(argument) + "' specified. Ignored.\n\n");
        continue;
      }
      ++i;
      if (s.action != Action::None) {
        say("VEX: Only one command allowed. '" + std::string(argument) + "' ignored.\n");
        continue;
      }
      if (!store(s.selection, kSelectionSize, next, "Selection", result.exit_code)) continue;
      char letter = argument[1];
      if (letter == 'l' || letter == 'L') {
        s.action = Action::List;
      } else if (letter == 'x' || letter == 'X') {
        s.action = Action::Extract;
      } else if (s.input_redirected) {
        say("VEX: KILL not allowed while input redirected.\nSetting action to LIST.\n");
        s.action = Action::List;
      } else {
        s.action = Action::Kill;
      }
      continue;
    }

    if (const ValueOption* option = value_option(argument, s)) {
      char* field = option->field(s);
      if (next == nullptr || next[0] == '-') {
        say("VEX: No argument for option '" + std::string(argument) + "' specified. Ignored.\n\n");
        continue;
      }
      ++i;
      if (field == s.first_call) {
        // Only six characters of a callsign count.
        std::string call = std::string(next).substr(0, kCallSize - 1);
        std::memcpy(s.first_call, call.c_str(), call.size() + 1);
      } else {
        store(field, option->size, next, option->what, result.exit_code);
      }
      continue;
    }

    for (const FlagOption& flag : flags) {
      if (!equals_ignoring_case(argument, flag.word)) continue;
      s.ignore_flags |= flag.ignore_bits;
      if (flag.flag == &s.make_backup) {
        backup_asked = true;
      } else if (flag.flag != nullptr) {
        *flag.flag = true;
      }
    }
  }

  // A redirected capture cannot be moved to a backup.
  s.make_backup = backup_asked && !s.input_redirected;
  std::string selection = to_upper(s.selection);
  std::memcpy(s.selection, selection.c_str(), selection.size() + 1);
  std::string call = to_upper(s.first_call);
  std::memcpy(s.first_call, call.c_str(), call.size() + 1);
  return result;
}

}  // namespace vex
