// A whole list run over an arbitrary capture, with a fixed configuration that exercises headers
// of two kinds, ordinary and repositioning prompts, cut lines (a literal and a scan) and both
// types of code files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "splitter/cli/cli_state.h"
#include "splitter/cli/list_extract_run.h"
#include "splitter/recog/config_loader.h"
#include "splitter/recog/run_settings.h"

namespace {

constexpr char kConfig[] =
    "mycall \"QX2ZZZ\"\n"
    "prompts\np 0 \"%M de %[^>]>\"\np 1 \"BOX>\"\n}\n"
    "header LIST\n{\nq 0 \"Msg#\"\nh 0 \"Msg# %d %s %s\"\nh 1 \"~|Date: %s\"\n"
    "b 0 \"Msg# %d %s\"\ns 0 \"Msg# %d %s %s\"\nd 2 \"Date: %s\"\nt 0\nl 3\n}\n"
    "header FROM\n{\nq 0 \"From: \"\nh 0 \"From: %s\"\nh 1 \"To: %[^@]@%s\"\n"
    "b 1 \"To: %[^@]\"\ns 0 \"From: %s\"\nd 2 \"%6s\"\nt 3\nl 3\np 1 \"NET>\"\n"
    "cut 1 \"--more-->\"\ncut 0 \"-- %d%% --%[ -~]\"\n}\n"
    "code TEXT\n{\nq 0 \"go_text\"\nf 0 \"go_text. %s\"\nn 0 \"go_text. %s\"\np \"\"\no \"\"\n"
    "1 \"%s\"\n2 \"%s.%02d\"\ne \"stop_text.\"\ni 0\nt 0\nl 1\n}\n"
    "code PART\n{\nq 0 \"#part \"\nf 0 \"#part %s %d %d\"\nn 0 \"#part %s\"\n"
    "p 0 \"#part %s %d\"\no 0 \"#part %s %d %d\"\n1 \"%s\"\n2 \"%s.%03d\"\ne \"#end\"\ni 1\n"
    "t 1\nl 2\n}\n";

std::string directory;
std::string capture_name;

void set_up() {
  char name[] = "/tmp/vex_list_fuzz_XXXXXX";
  directory = mkdtemp(name);
  directory += "/";
  std::string config_name = directory + "VEX.CFG";
  int fd = open(config_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (write(fd, kConfig, sizeof kConfig - 1) < 0) std::abort();
  close(fd);
  capture_name = directory + "capture.txt";
  // The run reports on standard output; the fuzzer has no use for it.
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  run_settings_reset(run_settings);
  if (!load_config_file(config_name.c_str()).ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (directory.empty()) set_up();
  int fd = open(capture_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (write(fd, data, size) < 0) std::abort();
  close(fd);
  RunSettings& s = run_settings;
  std::strcpy(s.input_name, capture_name.c_str());
  std::strcpy(s.code_path, directory.c_str());
  std::strcpy(s.general_path, directory.c_str());
  s.action = Action::List;
  s.output_redirected = true;
  s.input_redirected = false;
  s.selection[0] = '\0';
  s.ignore_flags = size > 0 ? data[0] & kIgnoreCodeFiles : 0;
  vex::selection_list.count = 0;
  vex::run_list_or_extract();
  return 0;
}
