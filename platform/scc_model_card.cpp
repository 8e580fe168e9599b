// The SCC card behind ZIRKO_SCC: the model on simulated radio channels, or real port I/O.
#include "platform/scc_model_card.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/air_channel.h"
#include "platform/event_loop.h"
#include "platform/port_io.h"
#include "platform/port_io_hw.h"
#include "platform/scc_model.h"

namespace {

constexpr int kChannels = 4;
constexpr std::uint16_t kCardAddresses = 8;
// The model catches up with the clock every millisecond; a real card is polled for its
// interrupt every half millisecond (user space gets no interrupts from the card).
constexpr std::uint64_t kModelPeriodNs = 1'000'000;
constexpr std::uint64_t kPollPeriodNs = 500'000;
// Behind by more than this (a suspended machine), the model skips the time instead of
// racing through every bit of it.
constexpr std::uint64_t kMostCatchUpNs = 1'000'000'000;

enum CardMode { kCardAbsent, kCardModel, kCardIo, kCardGiven };

struct Card {
  CardMode mode = kCardAbsent;
  std::uint16_t base = 0;
  unsigned port_channels = 0;
  std::string paths[kChannels];  // per port channel
  SccModel model{};
  AirChannel air[kChannels]{};
  bool air_open[kChannels]{};
  int timer = -1;
  void (*interrupt)() = nullptr;
  SccModel* given = nullptr;  // a model the tests run themselves
};

Card card;

std::uint8_t model_in(void* ctx, std::uint16_t address) {
  return scc_model_in(static_cast<SccModel*>(ctx), static_cast<std::uint16_t>(address - card.base));
}

void model_out(void* ctx, std::uint16_t address, std::uint8_t value) {
  scc_model_out(static_cast<SccModel*>(ctx), static_cast<std::uint16_t>(address - card.base),
                value);
}

void line_transmit(void* ctx, std::uint64_t t, bool keyed, bool level) {
  air_transmit(static_cast<AirChannel*>(ctx), t, keyed, level);
}

bool line_hear(void* ctx, std::uint64_t t) {
  return air_hear(static_cast<AirChannel*>(ctx), t);
}

void raise_interrupt(void*) {
  if (card.interrupt != nullptr) card.interrupt();
}

// The model runs up to the instant every channel can be heard in full (a late transmitter on
// one is waited for, air_ready_until) and then says that its own lines are recorded so far.
void catch_up() {
  std::uint64_t now = air_now();
  if (now > card.model.now + kMostCatchUpNs) scc_model_skip_to(&card.model, now - kMostCatchUpNs);
  for (;;) {
    std::uint64_t until = now;
    for (int i = 0; i < kChannels; ++i) {
      if (!card.air_open[i]) continue;
      std::uint64_t ready = air_ready_until(&card.air[i], now);
      if (ready < until) until = ready;
    }
    if (until <= card.model.now) break;
    scc_model_run(&card.model, until);
    for (int i = 0; i < kChannels; ++i)
      if (card.air_open[i]) air_advance(&card.air[i], card.model.now);
    if (until == now) break;
  }
}

void model_timer(std::uint64_t, void*) {
  catch_up();
}

void poll_timer(std::uint64_t, void*) {
  if (card.interrupt != nullptr) card.interrupt();
}

// "air:A,B,C" (a later entry may repeat "air:"): the paths for the port channels in order; one
// path serves them all.
bool assign_paths(const char* list, unsigned port_channels) {
  std::string paths[kChannels];
  int given = 0;
  std::string text = list;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (item.rfind("air:", 0) == 0) item.erase(0, 4);
    if (item.empty()) return false;
    if (given < kChannels) paths[given] = item;
    ++given;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  int ports = 0;
  for (int i = 0; i < kChannels; ++i)
    if ((port_channels >> i) & 1) ++ports;
  if (given > 1 && given < ports) return false;
  int next = 0;
  for (int i = 0; i < kChannels; ++i) {
    card.paths[i].clear();
    if (((port_channels >> i) & 1) == 0) continue;
    card.paths[i] = given == 1 ? paths[0] : paths[next++];
  }
  return true;
}

void close_air() {
  for (int i = 0; i < kChannels; ++i) {
    scc_model_set_line(&card.model, i, SccLine{nullptr, nullptr, nullptr});
    if (card.air_open[i]) air_close(&card.air[i]);
    card.air_open[i] = false;
  }
}

}  // namespace

bool scc_card_open(bool uscc, std::uint16_t base, unsigned port_channels) {
  scc_card_close();
  if (card.given != nullptr) {
    if (!port_io_map(base, kCardAddresses, model_in, model_out, card.given)) return false;
    card.mode = kCardGiven;
    card.base = base;
    return true;
  }
  const char* setting = std::getenv("ZIRKO_SCC");
  if (setting == nullptr) return false;
  if (std::strcmp(setting, "io") == 0) {
    if (!port_io_hw_open(base, kCardAddresses)) return false;
    port_io_set_fallback(port_io_hw_in, port_io_hw_out, nullptr);
    card.mode = kCardIo;
    card.base = base;
    return true;
  }
  if (std::strncmp(setting, "air:", 4) != 0 || !assign_paths(setting, port_channels)) return false;
  scc_model_init(&card.model, uscc ? kSccLayoutUscc : kSccLayoutOscc, air_now());
  if (!port_io_map(base, kCardAddresses, model_in, model_out, &card.model)) return false;
  card.mode = kCardModel;
  card.base = base;
  card.port_channels = port_channels;
  return true;
}

bool scc_card_start(void (*interrupt)()) {
  scc_card_stop();
  if (card.mode == kCardAbsent) return false;
  card.interrupt = interrupt;
  if (card.mode == kCardGiven) {
    scc_model_set_interrupt(card.given, raise_interrupt, nullptr);
    return true;
  }
  if (card.mode == kCardIo) {
    card.timer = loop_add_timer(kPollPeriodNs, poll_timer, nullptr);
    return card.timer >= 0;
  }
  // The time between the test and the start passes without radio channels.
  catch_up();
  for (int i = 0; i < kChannels; ++i) {
    if (((card.port_channels >> i) & 1) == 0) continue;
    if (!air_open(&card.air[i], card.paths[i].c_str())) {
      close_air();
      return false;
    }
    card.air_open[i] = true;
    scc_model_set_line(&card.model, i, SccLine{line_transmit, line_hear, &card.air[i]});
  }
  scc_model_set_interrupt(&card.model, raise_interrupt, nullptr);
  card.timer = loop_add_timer(kModelPeriodNs, model_timer, nullptr);
  if (card.timer < 0) {
    scc_model_set_interrupt(&card.model, nullptr, nullptr);
    close_air();
    return false;
  }
  return true;
}

void scc_card_stop() {
  if (card.timer >= 0) loop_remove_timer(card.timer);
  card.timer = -1;
  card.interrupt = nullptr;
  if (card.mode == kCardGiven) scc_model_set_interrupt(card.given, nullptr, nullptr);
  if (card.mode == kCardModel) {
    scc_model_set_interrupt(&card.model, nullptr, nullptr);
    close_air();
  }
}

void scc_card_close() {
  scc_card_stop();
  if (card.mode == kCardModel || card.mode == kCardGiven) port_io_unmap(card.base);
  if (card.mode == kCardIo) {
    port_io_set_fallback(nullptr, nullptr, nullptr);
    port_io_hw_close();
  }
  card.mode = kCardAbsent;
}

void scc_card_use_model(SccModel* model) {
  scc_card_close();
  card.given = model;
}
