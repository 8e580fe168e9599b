// Naming and opening the files an extract run writes: entry files after their board (or their
// sender for personal mail) with a counter and a date code, code files after the name and part
// found in the capture, the overwrite question, and the fall-back files.
#pragma once

#include <string>
#include <unordered_map>

#include "platform/vex_files.h"

namespace vex {

enum class OutputKind { General = 0, Personal = 1, Code = 2 };

// What lasts from one opened file to the next during a run.
struct OutputNaming {
  std::string current_path;        // the file opened last
  std::string extraction_message;  // "Extracting: ..." for it; empty after a fall-back
  OutputKind kind = OutputKind::General;
  bool personal = false;                   // the last entry file was personal mail
  std::string previous_base = "NONAME  ";  // no base can equal it
  int counter = 0;                         // last number used for previous_base
  // Numbered code file names: for the first name tried, the highest number known to be taken,
  // so that many files of one name do not test the same names again and again.
  std::unordered_map<std::string, int> numbered_taken;
  // Entry file names: for a directory, base and date code, the number up to which every name
  // is known to be taken (the search for a free name starts behind it).
  std::unordered_map<std::string, int> entry_names_taken;
};

extern OutputNaming output_naming;

// The outcome of open_entry_file.
struct OpenedFile {
  bool opened;    // `file` is open and to be written
  int exit_code;  // -1, or the code the program must end with (a directory is missing, or not
                  // even a fall-back file could be opened)
};

// Opens the file for the entry that starts at the current header (for_code_file false) or for
// the code file that starts at the current line (true; entry_file_open tells whether it lies in
// an open entry). Not opened: the entry's board is not selected, or the user skipped the file.
OpenedFile open_entry_file(platform::OutFile& file, bool entry_file_open, bool for_code_file);

}  // namespace vex
