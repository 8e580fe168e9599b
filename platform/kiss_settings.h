// Settings of a KISS TNC that belong to the interface it is plugged into, read from the
// environment beside ZIRKO_COMn: ZIRKO_COMn_CRC says whether the port offers the CRC-protected
// KISS variant when it starts.
#pragma once

enum KissCrcSetting {
  kKissCrcUnset,    // not set: the kind of line decides
  kKissCrcOffer,    // "offer": the port offers CRC on its first frame
  kKissCrcFollow,   // "follow": no offer; CRC only once the TNC itself sends CRC frames
  kKissCrcUnknown,  // set to anything else
};

// ZIRKO_COMn_CRC for COMn, n 1 to 4.
KissCrcSetting kiss_crc_setting(int n);
// The text of ZIRKO_COMn_CRC ("" when unset), for a log line about an unknown value.
const char* kiss_crc_setting_text(int n);
