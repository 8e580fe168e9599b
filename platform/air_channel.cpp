#include "platform/air_channel.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/log_file.h"

// Each ring entry is one 64-bit word, so a reader never sees half an entry: the instant in
// nanoseconds shifted up by two, bit 1 keyed, bit 0 the line level.
constexpr std::uint64_t kRingSize = 8192;  // over 200 ms of changes at 38400 bit/s
// Entries this close to being overwritten are not read: the writer may be at them.
constexpr std::uint64_t kRingMargin = 64;
constexpr std::uint64_t kMagic = 0x324C4E4843524941ull;  // "AIRCHNL2"
constexpr std::uint64_t kNoiseChipNs = 40'000;           // noise changes faster than any sampler
constexpr std::uint64_t kBurstNs = 1'000'000;
constexpr std::uint32_t kFileCheckInterval = 4096;    // accesses: a few times a second
constexpr std::uint64_t kQuietLogNs = 2'000'000'000;  // reopenings this close are logged once

struct AirSlot {
  std::atomic<std::uint32_t> owner;  // process id of the owner, 0 when free
  std::atomic<std::uint32_t> unused;
  std::atomic<std::uint64_t> count;  // entries ever written; never goes back
  // The instant up to which the owner's state is recorded (air_advance); 0 while it does not
  // say. Stored after the entries it covers.
  std::atomic<std::uint64_t> horizon;
  std::atomic<std::uint64_t> ring[kRingSize];
};

struct AirShared {
  std::atomic<std::uint64_t> magic;
  std::atomic<std::uint32_t> slots_used;  // slots 0 .. slots_used - 1 have ever been taken
  std::atomic<std::uint32_t> unused;
  AirSlot slots[kAirSlots];
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "the channel is shared between processes without locks");

namespace {

std::uint64_t entry_word(std::uint64_t t, bool keyed, bool level) {
  return (t << 2) | (keyed ? 2u : 0u) | (level ? 1u : 0u);
}

std::uint32_t next_random(std::uint32_t* state) {
  // xorshift32: only the share of lost transmissions depends on it.
  std::uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  *state = x;
  return x;
}

// A fixed scramble of a number: noise and burst times are functions of the instant alone, so
// every receiver hears the same noise at the same moment.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

bool noise_level(std::uint64_t t) {
  return (mix(t / kNoiseChipNs) & 1) != 0;
}

int env_number(const char* name, int high) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 0) return 0;
  return value > high ? high : static_cast<int>(value);
}

bool process_gone(std::uint32_t pid) {
  return pid != 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void append(AirSlot& s, std::uint64_t word) {
  std::uint64_t n = s.count.load(std::memory_order_relaxed);
  s.ring[n % kRingSize].store(word, std::memory_order_relaxed);
  s.count.store(n + 1, std::memory_order_release);
}

std::uint64_t last_word(const AirSlot& s) {
  std::uint64_t n = s.count.load(std::memory_order_acquire);
  return n == 0 ? 0 : s.ring[(n - 1) % kRingSize].load(std::memory_order_relaxed);
}

// The instant for a change this opening records now, outside its timer: never before what it
// recorded, nor at or before what it told the receivers it had recorded.
std::uint64_t instant_now(AirChannel* ch) {
  std::uint64_t t = air_now();
  if (t < ch->last_time) t = ch->last_time;
  if (ch->horizon != 0 && t <= ch->horizon) t = ch->horizon + 1;
  ch->last_time = t;
  return t;
}

// A slot left by a process that died keyed would jam the channel: release it.
void reclaim_dead_slots(AirShared* sh) {
  std::uint32_t used = sh->slots_used.load(std::memory_order_acquire);
  for (std::uint32_t i = 0; i < used && i < kAirSlots; ++i) {
    AirSlot& s = sh->slots[i];
    std::uint32_t pid = s.owner.load(std::memory_order_acquire);
    if (!process_gone(pid)) continue;
    if (!s.owner.compare_exchange_strong(pid, static_cast<std::uint32_t>(getpid()))) continue;
    std::uint64_t last = last_word(s);
    std::uint64_t t = air_now();
    if ((last >> 2) > t) t = last >> 2;
    append(s, entry_word(t, false, (last & 1) != 0));
    s.horizon.store(0, std::memory_order_release);
    s.owner.store(0, std::memory_order_release);
  }
}

// The state of slot s at instant t, moving the receiver's cursor; false when unkeyed.
bool slot_state_at(const AirSlot& s, std::uint64_t* cursor, std::uint64_t t, bool* level) {
  std::uint64_t n = s.count.load(std::memory_order_acquire);
  if (n == 0) return false;
  std::uint64_t oldest = n > kRingSize - kRingMargin ? n - (kRingSize - kRingMargin) : 0;
  std::uint64_t c = *cursor;
  if (c < oldest || c >= n) c = oldest;
  auto word_at = [&s](std::uint64_t i) {
    return s.ring[i % kRingSize].load(std::memory_order_relaxed);
  };
  std::uint64_t w = word_at(c);
  while (c > oldest && (w >> 2) > t) w = word_at(--c);
  while (c + 1 < n) {
    std::uint64_t next = word_at(c + 1);
    if ((next >> 2) > t) break;
    ++c;
    w = next;
  }
  *cursor = c;
  if ((w >> 2) > t) return false;  // nothing recorded yet at t
  *level = (w & 1) != 0;
  return (w & 2) != 0;
}

bool in_noise_burst(const AirChannel* ch, std::uint64_t t) {
  if (ch->noise_per_second == 0) return false;
  return mix(t / kBurstNs ^ 0x5bd1e995) % 1000 < ch->noise_per_second;
}

// The channel files this process has mapped. When another process cuts a file, touching its
// vanished pages raises SIGBUS; the handler puts zeroed private memory in place of the whole
// mapping (the access then completes) and marks the region, and the opening starts afresh at
// its next check.
struct Region {
  std::atomic<char*> base;
  std::atomic<bool> cut;
};
constexpr int kMaxRegions = 32;
Region regions[kMaxRegions];
struct sigaction previous_bus_action;
bool bus_handler_installed = false;

void bus_handler(int, siginfo_t* info, void*) {
  char* address = static_cast<char*>(info->si_addr);
  for (Region& r : regions) {
    char* base = r.base.load(std::memory_order_acquire);
    if (base == nullptr || address < base || address >= base + sizeof(AirShared)) continue;
    mmap(base, sizeof(AirShared), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
         -1, 0);
    r.cut.store(true, std::memory_order_release);
    return;
  }
  // Not a channel file: the fault is what it would have been without this handler.
  sigaction(SIGBUS, &previous_bus_action, nullptr);
}

void install_bus_handler() {
  if (bus_handler_installed) return;
  struct sigaction a {};
  a.sa_sigaction = bus_handler;
  a.sa_flags = SA_SIGINFO;
  sigemptyset(&a.sa_mask);
  if (sigaction(SIGBUS, &a, &previous_bus_action) == 0) bus_handler_installed = true;
}

int region_add(void* base) {
  for (int i = 0; i < kMaxRegions; ++i) {
    char* expected = nullptr;
    if (!regions[i].base.compare_exchange_strong(expected, static_cast<char*>(base))) continue;
    regions[i].cut.store(false, std::memory_order_release);
    return i;
  }
  return -1;
}

void unmap(AirChannel* ch) {
  if (ch->fd >= 0) close(ch->fd);
  ch->fd = -1;
  if (ch->region >= 0) regions[ch->region].base.store(nullptr, std::memory_order_release);
  ch->region = -1;
  if (ch->shared != nullptr) munmap(ch->shared, sizeof(AirShared));
  ch->shared = nullptr;
}

// Maps the channel file at ch->path and takes a free slot. A file of another size or with
// another header is refused (EINVAL); with `repair` (opening afresh after a cut or an
// overwrite of what was a channel) it is made a new empty channel instead.
bool attach(AirChannel* ch, bool repair) {
  ch->slot = -1;
  int fd = open(ch->path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return false;
  }
  const off_t size = static_cast<off_t>(sizeof(AirShared));
  if (st.st_size != size) {
    // A new file is all zeros, which is an empty channel; a file of another size is not ours.
    if ((st.st_size != 0 && !repair) || ftruncate(fd, size) != 0) {
      if (st.st_size != 0 && !repair) errno = EINVAL;
      close(fd);
      return false;
    }
  }
  void* map = mmap(nullptr, sizeof(AirShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    close(fd);
    return false;
  }
  ch->fd = fd;
  ch->file_id = static_cast<std::uint64_t>(st.st_ino);
  ch->checks = 0;
  install_bus_handler();
  ch->shared = static_cast<AirShared*>(map);
  ch->region = region_add(map);
  AirShared* sh = ch->shared;
  std::uint64_t magic = 0;
  if (!sh->magic.compare_exchange_strong(magic, kMagic) && magic != kMagic) {
    if (!repair) {
      unmap(ch);
      errno = EINVAL;
      return false;
    }
    // What is there is no channel any more: start an empty one (entries past a slot's count
    // are never read, so the counts and owners are all there is to clear).
    for (AirSlot& slot : sh->slots) {
      slot.owner.store(0, std::memory_order_relaxed);
      slot.count.store(0, std::memory_order_relaxed);
      slot.horizon.store(0, std::memory_order_relaxed);
    }
    sh->slots_used.store(0, std::memory_order_relaxed);
    sh->magic.store(kMagic, std::memory_order_release);
  }
  reclaim_dead_slots(sh);
  const auto pid = static_cast<std::uint32_t>(getpid());
  for (int i = 0; i < kAirSlots; ++i) {
    std::uint32_t free_owner = 0;
    if (!sh->slots[i].owner.compare_exchange_strong(free_owner, pid)) continue;
    std::uint32_t used = sh->slots_used.load();
    while (used < static_cast<std::uint32_t>(i + 1) &&
           !sh->slots_used.compare_exchange_weak(used, static_cast<std::uint32_t>(i + 1))) {
    }
    sh->slots[i].horizon.store(0, std::memory_order_release);  // not yet said
    ch->horizon = 0;
    ch->slot = i;
    break;
  }
  if (ch->slot < 0) {
    unmap(ch);
    errno = EBUSY;
    return false;
  }
  // Start from the newest entries: what came before this opening is not heard.
  for (int i = 0; i < kAirSlots; ++i) {
    std::uint64_t n = sh->slots[i].count.load(std::memory_order_acquire);
    ch->cursor[i] = n == 0 ? 0 : n - 1;
  }
  return true;
}

// The file is no longer this opening's channel (cut: its pages vanished; overwritten: another
// header, or the slot is no longer this opening's): say so once and open it afresh, or go off
// the air.
void reopen(AirChannel* ch) {
  // A slot still this opening's in a file that is still there is given back first.
  bool cut = ch->region >= 0 && regions[ch->region].cut.load(std::memory_order_acquire);
  auto pid = static_cast<std::uint32_t>(getpid());
  if (!cut && ch->shared->slots[ch->slot].owner.load() == pid) {
    append(ch->shared->slots[ch->slot], entry_word(instant_now(ch), false, ch->level));
    ch->shared->slots[ch->slot].owner.compare_exchange_strong(pid, 0);
  }
  unmap(ch);
  const char* what = "was cut or overwritten";
  char line[512];
  if (attach(ch, true)) {
    if (ch->keyed && !ch->blanked)  // still on the air: say so in the new slot
      append(ch->shared->slots[ch->slot], entry_word(instant_now(ch), true, ch->level));
    std::snprintf(line, sizeof line, "air channel %s %s; opened afresh", ch->path.c_str(), what);
  } else {
    std::snprintf(line, sizeof line,
                  "air channel %s %s and cannot be opened afresh (%s); off the air",
                  ch->path.c_str(), what, std::strerror(errno));
    ch->off_air = true;
  }
  // One change of the file is one line, even when the writer was still at it when this opening
  // started afresh and it has to start again.
  std::uint64_t now = air_now();
  if (ch->off_air || ch->logged_at == 0 || now - ch->logged_at > kQuietLogNs) log_line(line);
  ch->logged_at = now;
}

}  // namespace

bool air_check(AirChannel* ch) {
  if (ch->off_air) return false;
  if (ch->shared == nullptr) return false;
  bool cut = ch->region >= 0 && regions[ch->region].cut.load(std::memory_order_acquire);
  bool changed = cut || ch->shared->magic.load(std::memory_order_acquire) != kMagic ||
                 ch->shared->slots[ch->slot].owner.load(std::memory_order_relaxed) !=
                     static_cast<std::uint32_t>(getpid());
  // Now and then the file itself: cut where this opening does not look, removed or replaced.
  if (!changed && ++ch->checks >= kFileCheckInterval) {
    ch->checks = 0;
    struct stat st {
    }, at_path{};
    changed = fstat(ch->fd, &st) != 0 || st.st_size != static_cast<off_t>(sizeof(AirShared)) ||
              st.st_nlink == 0 || stat(ch->path.c_str(), &at_path) != 0 ||
              at_path.st_ino != st.st_ino || at_path.st_dev != st.st_dev;
  }
  if (changed) reopen(ch);
  return ch->shared != nullptr;
}

std::uint64_t air_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

bool air_open(AirChannel* ch, const char* path) {
  *ch = AirChannel{};
  ch->path = path;
  if (!attach(ch, false)) return false;
  const auto pid = static_cast<std::uint32_t>(getpid());
  ch->last_time = last_word(ch->shared->slots[ch->slot]) >> 2;
  ch->loss_percent = static_cast<std::uint8_t>(env_number("ZIRKO_AIR_LOSS", 100));
  ch->noise_per_second = static_cast<std::uint16_t>(env_number("ZIRKO_AIR_NOISE", 1000));
  ch->random_state = pid * 2654435761u ^ static_cast<std::uint32_t>(air_now()) ^
                     static_cast<std::uint32_t>(ch->slot + 1);
  if (ch->random_state == 0) ch->random_state = 1;
  return true;
}

void air_close(AirChannel* ch) {
  if (ch->shared == nullptr) return;
  AirSlot& s = ch->shared->slots[ch->slot];
  append(s, entry_word(instant_now(ch), false, ch->level));
  s.horizon.store(0, std::memory_order_release);
  auto pid = static_cast<std::uint32_t>(getpid());
  s.owner.compare_exchange_strong(pid, 0, std::memory_order_release);
  unmap(ch);
  ch->slot = -1;
}

void air_transmit(AirChannel* ch, std::uint64_t t, bool keyed, bool level) {
  if (!air_check(ch)) return;
  if (keyed && !ch->keyed)
    ch->blanked = ch->loss_percent != 0 && next_random(&ch->random_state) % 100 < ch->loss_percent;
  bool was_on_air = ch->keyed && !ch->blanked;
  bool on_air = keyed && !ch->blanked;
  bool changed = on_air != was_on_air || (on_air && level != ch->level);
  ch->keyed = keyed;
  ch->level = level;
  if (!changed) return;
  if (t < ch->last_time) t = ch->last_time;
  if (ch->horizon != 0 && t <= ch->horizon) t = ch->horizon + 1;  // as promised to receivers
  ch->last_time = t;
  append(ch->shared->slots[ch->slot], entry_word(t, on_air, level));
}

bool air_hear(AirChannel* ch, std::uint64_t t) {
  if (!air_check(ch)) return ch->heard;
  t = t > kAirDelayNs ? t - kAirDelayNs : 0;
  if (in_noise_burst(ch, t)) return ch->heard = noise_level(t);
  std::uint32_t used = ch->shared->slots_used.load(std::memory_order_acquire);
  if (used > kAirSlots) used = kAirSlots;
  int keyed = 0;
  bool level = false;
  for (std::uint32_t i = 0; i < used; ++i) {
    if (static_cast<int>(i) == ch->slot) continue;
    bool l = false;
    if (slot_state_at(ch->shared->slots[i], &ch->cursor[i], t, &l)) {
      ++keyed;
      level = l;
    }
  }
  if (keyed == 1)
    ch->heard = level;
  else if (keyed > 1)
    ch->heard = noise_level(t);
  return ch->heard;
}

void air_advance(AirChannel* ch, std::uint64_t t) {
  if (!air_check(ch)) return;
  if (t <= ch->horizon) return;
  ch->horizon = t;
  ch->shared->slots[ch->slot].horizon.store(t, std::memory_order_release);
}

std::uint64_t air_ready_until(AirChannel* ch, std::uint64_t now) {
  std::uint64_t until = UINT64_MAX;
  if (!air_check(ch)) return until;
  std::uint32_t used = ch->shared->slots_used.load(std::memory_order_acquire);
  if (used > kAirSlots) used = kAirSlots;
  for (std::uint32_t i = 0; i < used; ++i) {
    if (static_cast<int>(i) == ch->slot) continue;
    const AirSlot& s = ch->shared->slots[i];
    if (s.owner.load(std::memory_order_acquire) == 0) continue;
    std::uint64_t h = s.horizon.load(std::memory_order_acquire);
    if (h == 0) continue;                           // a transmitter that does not say
    if (now > h && now - h > kAirWaitNs) continue;  // stalled: heard as it stands
    if (h + kAirDelayNs < until) until = h + kAirDelayNs;
  }
  return until;
}
