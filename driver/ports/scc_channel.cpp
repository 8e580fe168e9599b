#include "driver/ports/scc_channel.h"

SccCard scc_card = {};
SccChannel scc_channels[kSccChannels] = {};
std::uint16_t scc_time_seen = 0;

namespace {
// OSCC channel i has its control register at these offsets from the card address and its data
// register one above; a USCC has the data registers at +0..3 and the control registers at +4..7.
constexpr std::uint8_t kOsccControlOffset[kSccChannels] = {2, 0, 6, 4};
}  // namespace

void scc_card_clear() {
  scc_card = SccCard{};
  for (SccChannel& ch : scc_channels) ch = SccChannel{};
  scc_time_seen = 0;
}

void scc_card_setup(SccCardType type, std::uint16_t address, std::uint8_t irq, const char clocks[4],
                    std::uint8_t first_port) {
  scc_card_clear();
  scc_card.type = type;
  scc_card.address = address;
  scc_card.irq = irq;
  scc_card.timer_index = 1;
  scc_card.has_timer = type == kSccUscc;
  int highest = 0;
  std::uint8_t port = first_port;
  for (int i = 0; i < kSccChannels; ++i) {
    SccChannel& ch = scc_channels[i];
    ch.channel_index = static_cast<std::uint8_t>(i);
    if (type == kSccOscc) {
      ch.ctrl_reg = static_cast<std::uint16_t>(address + kOsccControlOffset[i]);
      ch.data_reg = static_cast<std::uint16_t>(ch.ctrl_reg + 1);
    } else {
      ch.data_reg = static_cast<std::uint16_t>(address + i);
      ch.ctrl_reg = static_cast<std::uint16_t>(address + 4 + i);
    }
    char digit = clocks[i];
    if (digit >= '1' && digit <= '5') highest = i;
    if (digit == '5') {
      scc_card.timer_index = static_cast<std::uint8_t>(i);
      scc_card.has_timer = true;
    }
    if (digit < '1' || digit > '4') continue;
    ch.clock_mode = static_cast<std::uint8_t>(digit - '0');
    ch.port = port++;
    ch.baud = ch.clock_mode == 1 || ch.clock_mode == 4 ? 1200 : 9600;
  }
  scc_card.channels_used = highest <= 1 ? 2 : 4;
}
