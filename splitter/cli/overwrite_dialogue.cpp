#include "splitter/cli/overwrite_dialogue.h"

#include "platform/vex_console.h"
#include "platform/vex_files.h"
#include "splitter/cli/path_split.h"
#include "splitter/cli/run_output.h"
#include "splitter/recog/run_settings.h"

namespace vex {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One word of at most 12 characters, skipping blanks and empty lines before it; the rest of its
// line is thrown away. Empty at the end of input.
std::string read_word() {
  std::string line;
  while (platform::read_input_line(line)) {
    std::size_t start = 0;
    while (start < line.size() && is_space(line[start])) ++start;
    if (start == line.size()) continue;
    std::size_t end = start;
    while (end < line.size() && end - start < 12 && !is_space(line[end])) ++end;
    return line.substr(start, end - start);
  }
  return "";
}

}  // namespace

bool ask_before_overwrite(std::string& path, const std::string& code_path,
                          const std::string& prefix) {
  const std::string kept = path;
  while (platform::file_exists(path)) {
    std::string question = "\a\n" + prefix + "file '" + path +
                           "' already exists.\nOverwrite? [y(es)/n(o)/a(lways)/s(kip)] ";
    for (;;) {
      int key = platform::read_key(question);
      question.clear();
      if (key == 'a' || key == 'A') {
        say("a\nOK, always overwrite.\n\n");
        run_settings.no_questions = true;
        return true;
      }
      if (key == 's' || key == 'S' || key < 0) {
        // Without a terminal to answer, nothing is overwritten.
        say("s\nOK, '" + kept + "' not extracted\n\n");
        return false;
      }
      if (key == 'y' || key == 'Y') {
        say("y\n\n");
        return true;
      }
      if (key == 'n' || key == 'N') {
        platform::discard_typed_input();
        say("n\n\nPlease enter new name (max 12 chars): ");
        platform::console_flush();
        std::string word = read_word();
        if (word.empty()) {
          say("OK, '" + kept + "' not extracted\n\n");
          return false;
        }
        PathParts typed = split_path(word);
        if (typed.directory.empty()) {
          path = code_path + word;
        } else if (typed.name.empty() && typed.extension.empty()) {
          PathParts old = split_path(kept);
          path = typed.directory + old.name + old.extension;
        } else {
          path = word;
        }
        say("\n");
        break;
      }
    }
  }
  return true;
}

}  // namespace vex
