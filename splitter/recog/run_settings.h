// The settings of one run of the splitter: filled from the command line, completed from
// VEX.CFG (paths and name formats), read by the runs and by the recognition.
#pragma once

#include <cstdint>

// The three actions; the numbers are the ones the program reports and tests with.
enum class Action : int { None = 0, List = 1, Kill = 2, Extract = 4 };

// Bits of RunSettings::ignore_flags.
enum IgnoreFlags : unsigned {
  kIgnoreHeaders = 1,            // -ih: only code files are looked for
  kIgnoreCodeFiles = 2,          // -ic: code text stays in the entry
  kIgnoreCodePath = 4,           // -icp: the code path of VEX.CFG is not used
  kIgnorePersonalPath = 8,       // -ipp
  kIgnoreGeneralPath = 16,       // -igp
  kIgnoreAllPaths = 4 | 8 | 16,  // -iap
};

constexpr int kNameSize = 256;      // input, index and output names: 255 characters
constexpr int kSelectionSize = 20;  // selection argument: 19 characters as typed
constexpr int kPathSize = 80;       // paths and name formats: 79 characters
constexpr int kCallSize = 7;        // the -m callsign: 6 characters
constexpr int kSearchStringCount = 5;
constexpr int kSearchStringSize = 256;
constexpr int kFileBufferSize = 16383;  // stream buffer of every capture, output and kill file

// Up to five search strings, each stored upper-cased; count 0 means none.
struct SearchStrings {
  char text[kSearchStringCount][kSearchStringSize];
  int count;
};

struct RunSettings {
  char input_name[kNameSize];  // "stdin" when standard input is redirected
  bool input_redirected;
  bool output_redirected;
  std::int16_t numeric_input;  // -1 when the input name was not one or two digits
  Action action;
  char selection[kSelectionSize];  // board name, "*", or empty after ranges were parsed
  SearchStrings search_strings;
  char index_file[kNameSize];   // -gi; empty: none
  char output_name[kNameSize];  // -o; empty: none
  char code_path[kPathSize];    // plain prefixes of file names; a directory ends in "/"
  char general_path[kPathSize];
  char personal_path[kPathSize];
  unsigned ignore_flags;             // IgnoreFlags bits
  bool no_questions;                 // -y, or "a" answered to the overwrite question
  bool make_backup;                  // -b
  bool debug;                        // -debug: trace of the recognition and the naming
  char first_call[kCallSize];        // -m, upper-cased; becomes the first of MyCalls
  char save_name_format[kPathSize];  // VEX.CFG "savename ": one integer conversion
  char back_name_format[kPathSize];  // VEX.CFG "backname ": one integer conversion
  int file_buffer_size;
};

// The one record of the running program.
extern RunSettings run_settings;

// Clears every field and sets the defaults: numeric input -1, no action, the file buffer size.
void run_settings_reset(RunSettings& settings);
