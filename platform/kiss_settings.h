// Settings of a KISS TNC that belong to the interface it is plugged into, read from the
// environment beside ZIRKO_COMn: ZIRKO_COMn_CRC says whether the port offers the CRC-protected
// KISS variant when it starts; ZIRKO_COMn_AIRRATE gives the bit rate of the radio channel
// behind the TNC, so the driver can reckon when the TNC will have sent what it was handed;
// ZIRKO_COMn_ACKMODE says whether the port asks the TNC to confirm each data frame it sends.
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

// The radio's bit rate from ZIRKO_COMn_AIRRATE: `fallback` when unset or not a number from 0
// to 1000000; 0 means the air time is not reckoned.
constexpr unsigned kDefaultAirRate = 1200;
unsigned kiss_air_rate_setting(int n, unsigned fallback);

enum KissAckSetting {
  kKissAckUnset,    // not set: off
  kKissAckOn,       // "on": data frames go out as ACKMODE frames, the TNC confirms each one
  kKissAckOff,      // "off": plain data frames
  kKissAckUnknown,  // set to anything else
};

// ZIRKO_COMn_ACKMODE for COMn, n 1 to 4.
KissAckSetting kiss_ack_setting(int n);
// The text of ZIRKO_COMn_ACKMODE ("" when unset), for a log line about an unknown value.
const char* kiss_ack_setting_text(int n);
