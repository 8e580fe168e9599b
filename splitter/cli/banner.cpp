#include "splitter/cli/banner.h"

#include <string>
#include <string_view>

#include "platform/vex_console.h"

namespace vex {
namespace {

constexpr std::string_view kMailbox = "QX0BOX.#QX.EU";

// Code page 437 box characters as the terminal shows them.
constexpr std::string_view kCornerTopLeft = "\u2554";
constexpr std::string_view kCornerTopRight = "\u2557";
constexpr std::string_view kCornerBottomLeft = "\u255A";
constexpr std::string_view kCornerBottomRight = "\u255D";
constexpr std::string_view kLine = "\u2550";
constexpr std::string_view kBar = "\u2551";
constexpr std::string_view kFrame = "\x1b[44;36;1m";
constexpr std::string_view kText = "\x1b[44;37;1m";
constexpr std::string_view kNormal = "\x1b[0;1m";
constexpr std::size_t kBoxWidth = 48;

constexpr std::string_view kHelp[] = {
    "Command line:\n",
    "=============\n",
    "vex <inputfile> [{command} <board|range> [options] [<searchstring1-5>]]\n",
    "\n",
    "<inputfile>        File to read from.\n",
    "<board>            Name of BBS-board (IBM, ALL...). '*' == any board\n",
    "<range>            Numerical range. Multiple ranges must be seperated by a\n",
    "                   comma: '1,5-7,20-'. No spaces allowed in a numerical range!\n",
    "<searchstring1-5>  Up to 5 strings that must be present in an entry's header\n",
    "                   before VEX will take notice of it (optional).\n",
    "Above strings may be put into '(' and ')' in case they begin with a minus.\n",
    "\n",
    "Commands:\n",
    "=========\n",
    "-l List    | <-- Commands must be followed by a range, board name or an\n",
    "-k Kill    |     asterisk '*' to select all entries. Note: '-k *' will\n",
    "-x eXtract |     not kill all entries, but only the stuff inbetween!\n",
    "\n",
    "Options:\n",
    "========\n-b          Erase <inputfile> and make a backup of it.\n",
    "-debug      Activate outputs for debugging VEX.CFG.\n",
    "-gi <file>  Specify file to get list/kill/extract index from.\n",
    "-ic         Ignore code files. Handle them as ordinary info.\n",
    "-ih         Ignore headers. Only look for code files.\n-h          Show this help info.\n",
    "-m <call>   Tell your callsign to VEX if it's not set in VEX.CFG.\n",
    "-o <file>   Specify file VEX will write to instead of modifying <inputfile>.\n",
    "-cp <path>  Write code files to <path>.\n",
    "-gp <path>  Write general mail to <path>.\n",
    "-pp <path>  Write personal mail to <path>.\n",
    "-icp        Ignore path defined in VEX.CFG for code files.\n",
    "-igp        Dito for general mail.\n",
    "-ipp        Dito for personal mail.\n",
    "-iap        Ignore all paths defined in VEX.CFG.\n",
    "-y          Don't ask for overwrite.\n",
    "\n",
    "Additional info: see manual. 73s, Quill. :-)\n",
};

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::string box_line(std::string_view content) {
  std::string line;
  line += kFrame;
  line += kBar;
  line += kText;
  line += content;
  line += kFrame;
  line += kBar;
  line += kNormal;
  line += "\n";
  return line;
}

}  // namespace

void print_banner(bool output_redirected) {
  if (output_redirected) {
    platform::console_write("[VEX v3.09 (930708) by QX1AAA @" + std::string(kMailbox) + "]\n");
    return;
  }
  std::string box = "\n";
  box += kFrame;
  box += kCornerTopLeft;
  box += repeated(kLine, kBoxWidth);
  box += kCornerTopRight;
  box += kNormal;
  box += "\n";
  box += box_line("          BBS Capture Dissector (VEX)           ");
  std::string version = " Version 3.09 (930708), QX1AAA@" + std::string(kMailbox);
  version.resize(kBoxWidth, ' ');
  box += box_line(version);
  box += kFrame;
  box += kCornerBottomLeft;
  box += repeated(kLine, kBoxWidth);
  box += kCornerBottomRight;
  box += kNormal;
  box += "\n\n";
  platform::console_write(box);
}

void print_help(bool output_redirected) {
  // The banner has used four lines of the screen already.
  int lines = 4;
  int rows = output_redirected ? 0 : platform::console_rows();
  for (std::string_view entry : kHelp) {
    ++lines;
    if (!output_redirected && lines == rows - 1) {
      platform::read_key("Press any key to continue....\r");
      platform::discard_typed_input();
      lines = 0;
      platform::console_write(std::string(29, ' ') + "\r");
    }
    platform::console_write(entry);
  }
}

}  // namespace vex
