#include "driver/core/usage_text.h"

#include "platform/console.h"

// The empty lines are a bare line feed; every other line ends with CR LF.
const char usage_text[] =
    "\n"
    "Usage: ZIRKO [ -N ] [ <load options> | -T | -U ]\r\n"
    "\n"
    "<general options>              <legend>\r\n"
    "  -N no messages                 [] optional\r\n"
    "  -T terminal mode               |  alternative\r\n"
    "  -U unload                      x  hex digit\r\n"
    "                                 n  dec digit\r\n"
    "<load options>\r\n"
    "  -P<port>  attach packet port  -D  debug mode\r\n"
    "  -B<baud>  baud rate           -DM use DRSI messages\r\n"
    "  -F[file]  read init file      -DR emulate DRSI driver\r\n"
    "  -C[xx]    show DCD [color]    -DX modified DRSI interface\r\n"
    "  -Ixx      ZIRKO interrupt     -NB no blinking rectangle\r\n"
    "  -BU[nnnn] number of buffers   -ND no disk access if DCD\r\n"
    "  -CHnn     number of channels  -NL no loopback\r\n"
    "\n"
    "<port>  COMn[:xxx] | LPTn[:xxx] | KISSn[:xxx:nn] | <scc>[:xxx:nn:nnnn]\r\n"
    "        1-4^  ^addr  1-4^  ^addr   1-4^addr^ ^IRQ     addr^ IRQ^ ^<clock>\r\n"
    "<scc>   OSCC | USCC\r\n"
    "<clock> 0 = disable    2 = hardclock    4 = QX0DDD port  (1 digit/\r\n"
    "        1 = softclock  3 = QX9CC modem  5 = QX0DDD timer  channel)\r\n"
    "<baud>  nnnn[:nnnn ...] (1 number/port)\r\n";

void show_usage() {
  console_text(usage_text);
}
