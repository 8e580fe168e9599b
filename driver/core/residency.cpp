#include "driver/core/residency.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/buffers/buffers.h"
#include "driver/core/banner.h"
#include "driver/core/driver_options.h"
#include "driver/core/host_socket.h"
#include "driver/core/init_file.h"
#include "driver/core/pty_host.h"
#include "driver/core/resident_client.h"
#include "driver/core/resident_entry.h"
#include "driver/core/startup_errors.h"
#include "driver/core/stream_host.h"
#include "driver/host/host_interface.h"
#include "driver/host/host_state.h"
#include "driver/link/link_block.h"
#include "driver/link/link_params.h"
#include "driver/link/link_quiescence.h"
#include "driver/ports/option_number.h"
#include "driver/ports/port_table.h"
#include "driver/ports/port_upcalls.h"
#include "driver/ports/ports_start.h"
#include "driver/ports/scc_driver.h"
#include "driver/ports/timer_tick.h"
#include "platform/console.h"
#include "platform/daemon.h"
#include "platform/event_loop.h"
#include "platform/local_socket.h"
#include "platform/log_file.h"
#include "platform/process.h"
#include "platform/runtime_dir.h"
#include "platform/text_file.h"

namespace {

constexpr std::uint16_t kMinBuffers = 400;
constexpr std::uint16_t kMaxBuffers = 1820;
// What the pool takes from the arena besides its Buffers: the free list, l2_input, the
// discard and monitor queues and one transmit queue per port.
constexpr std::size_t kPoolHeads = (4 + kPortCount) * sizeof(Queue);
// The driver's data memory: the LinkBlocks, the queue heads and the Buffer block. 16-bit
// references to 4-byte units reach 256 KiB.
constexpr std::size_t kArenaBytes = 256 * 1024;
alignas(8) unsigned char driver_memory[kArenaBytes];

// The child's reports to the waiting parent, besides a start-up error index.
constexpr int kReportRunning = 200;
constexpr int kReportNoSocket = 201;
constexpr int kReportNoStreams = 202;

int signal_fd = -1;
bool clock_running = false;
// The install lock on the runtime directory, from the search for a resident copy until the
// driver listens on its vector.
int install_lock = -1;

void log_text(const std::string& text) {
  log_line(text.c_str());
}

[[noreturn]] void refuse(const std::string& reason) {
  console_text(("\nError: " + reason + "\r\n").c_str());
  std::exit(1);
}
[[noreturn]] void refuse_streams() {
  refuse("cannot listen for the host streams at " + stream_host_places() + "; zirko.log says why");
}

void on_signal(int fd, int, void*) {
  if (signal_take(fd) == 0) return;
  log_line("unload on a signal");
  remove_driver();
  finish_unload();
}

// The LinkBlocks of channel_count channels, then the host queues, from the arena.
void budget_channels() {
  std::uint16_t channels = driver_options.channel_count;
  if (channels < kMinChannels || channels > kMaxChannels) fatal_error(kErrChannelCount);
  if (!arena_init(driver_memory, sizeof driver_memory) || !link_table_alloc(channels) ||
      !host_alloc(channels))
    fatal_error(kErrChannelCount);
}

// The Buffer block behind them.
void budget_buffers() {
  if (driver_options.buffer_count == 0) driver_options.buffer_count = kMaxBuffers;
  std::uint16_t count = driver_options.buffer_count;
  if (count < kMinBuffers || count > kMaxBuffers) fatal_error(kErrBufferCount);
  if (arena_free_bytes() < kPoolHeads + std::size_t{count} * sizeof(Buffer))
    fatal_error(kErrBufferCount);
}

// Firmware defaults, pool and links, host state, in this order.
void initialise_driver() {
  params_reset(driver_options.channel_count);
  link_params.loopback = driver_options.loopback ? 1 : 0;
  drsi_messages = driver_options.drsi_messages;
  drsi_emulation = driver_options.drsi_emulation;
  pool_carve(driver_options.buffer_count);
  link_table_start();
  host_reset();
  host_input_reset();
  timer_tick_reset();
}

std::string pty_link_path() {
  const char* own = env_value("ZIRKO_PTY");
  return own != nullptr && own[0] != '\0' ? std::string(own) : runtime_dir + "/tnc";
}

void start_log() {
  log_open((runtime_dir + "/zirko.log").c_str());
  char line[96];
  std::snprintf(line, sizeof line, "start: pid %d, int-%02x, %u port(s), %u channels, %u buffers",
                process_id(), driver_options.api_vector, static_cast<unsigned>(port_count),
                static_cast<unsigned>(driver_options.channel_count),
                static_cast<unsigned>(buffer_pool.buffer_count));
  log_line(line);
}

// The driver in a forked child: detach, install, tell the parent, serve.
[[noreturn]] void run_child(int report_fd) {
  daemon_detach();
  int error = install_driver();
  if (error != kErrNone) {
    daemon_report(report_fd, error);
    std::_Exit(1);
  }
  daemon_report(report_fd, kReportRunning);
  fd_close(report_fd);
  loop_run();
  std::_Exit(0);
}

}  // namespace

// The pty host interface checks for output after every timer tick, as a polling host would.
void timer_tick_done() {
  pty_host_poll();
  stream_host_poll();
  host_socket_resume();
}

// The layers above the ports decide with them when the driver is quiescent and its clock may
// let it sleep across ticks: no link or host work under way, nobody on a host stream that is
// polled at every tick, and the pty looked at for a new user at its usual ticks.
std::uint64_t tick_idle_allowance() {
  if (service_busy != 0 || unload_requested || !links_quiescent()) return 0;
  // Output waiting for a host, or input not yet served, is host work under way.
  if (ring_pending(host_out_ring) != 0 || host_input_waiting() || has_pending_output() != 0 ||
      !queue_empty(monitor_display_queue) || pending_monitor_info != nullptr)
    return 0;
  if (stream_host_connected() || host_socket_waiting()) return 0;
  return pty_host_idle_ticks();
}

void port_log(const char* text) {
  log_line(text);
}

int install_driver() {
  if (!loop_init()) return kReportNoSocket;
  start_log();
  // The vector first: a driver that finds it taken (another install won a race) stops here,
  // before it has opened any port, pty, channel or TCP peer of its own.
  std::string socket_path = vector_socket_path(driver_options.api_vector);
  bool listening = host_socket_open(socket_path.c_str());
  daemon_unlock_dir(install_lock);
  install_lock = -1;
  if (!listening) {
    log_text("start failed: cannot listen at " + socket_path);
    log_close();
    return path_exists(socket_path.c_str()) ? kErrAlreadyLoaded : kReportNoSocket;
  }
  std::string detail;
  if (!stream_host_open(&detail)) {
    host_socket_close();
    log_text("start failed: " + detail);
    log_close();
    return kReportNoStreams;
  }
  int error = ports_start(&detail);
  if (error != kErrNone) {
    stream_host_close();
    host_socket_close();
    log_text("start failed: " + detail);
    log_close();
    return error;
  }
  // The clock: the BIOS user tick, unless a faster source (the modem sample timer, started
  // with the ports) drives the ticks.
  clock_running = clock_start();
  // While nothing is under way the tick may let the driver sleep across several periods.
  if (clock_running) clock_allow_idle();
  pty_host_open(pty_link_path().c_str());
  signal_fd = terminate_signal_fd();
  if (signal_fd >= 0) loop_add_fd(signal_fd, kLoopReadable, on_signal, nullptr);
  return kErrNone;
}

std::uint16_t remove_driver() {
  if (clock_running) clock_stop();
  clock_running = false;
  ports_stop();
  unload_requested = true;
  return static_cast<std::uint16_t>(process_id());
}

void finish_unload() {
  host_socket_close();
  stream_host_close();
  pty_host_close();
  if (signal_fd >= 0) {
    loop_remove_fd(signal_fd);
    fd_close(signal_fd);
  }
  signal_fd = -1;
  log_line("unloaded");
  log_close();
  loop_stop();
}

int install(bool foreground) {
  ignore_broken_pipes();
  runtime_dir = runtime_dir_path();
  std::string reason;
  if (!runtime_dir_prepare(runtime_dir, &reason)) refuse(reason);
  // One install at a time per directory, from the search until the new driver listens: the
  // lock goes when this process ends, so an error below needs no unlocking.
  if (!stream_host_read_settings(runtime_dir, &stream_host_settings, &reason)) refuse(reason);
  install_lock = daemon_lock_dir(runtime_dir.c_str());
  if (install_lock < 0) refuse("cannot lock the runtime directory " + runtime_dir);
  if (find_resident(true)) {
    resident_disconnect();
    fatal_error(kErrAlreadyLoaded);
  }
  // Something that is no socket at the vector's name is no driver: say what it is.
  std::string vector_path = vector_socket_path(driver_options.api_vector);
  if (const char* kind = path_other_kind(vector_path.c_str()))
    refuse(vector_path + " is " + kind + ", not the driver's socket; remove it or set" +
           " ZIRKO_RUNTIME_DIR");
  budget_channels();
  budget_buffers();
  if (int e = port_apply_baud_list(driver_options.baud_list); e != kErrNone) fatal_error(e);
  std::string detail;
  if (int e = ports_check_platform(&detail); e != kErrNone) {
    log_open((runtime_dir + "/zirko.log").c_str());
    log_text("start refused: " + detail);
    log_close();
    fatal_error(e);
  }
  // The card's read-back test, here before the fork: the driver inherits the opened card.
  if (scc_card.type != kSccNone) {
    if (int e = scc_test(); e != kErrNone) fatal_error(e);
  }
  static InitText init_text;
  bool have_init = driver_options.init_file_name[0] != '\0';
  if (have_init && !init_file_load(driver_options.init_file_name, &init_text))
    fatal_error(kErrCantOpenFile);
  if (driver_options.show_messages) show_banner();
  initialise_driver();

  if (foreground) {
    int error = install_driver();
    if (error == kReportNoSocket)
      refuse("cannot create the socket " + vector_socket_path(driver_options.api_vector));
    if (error == kReportNoStreams) refuse_streams();
    if (error != kErrNone) fatal_error(error);
    call_own_entry();
    if (have_init) {
      feed_init_file(&init_text);
    }
    loop_run();
    return 0;
  }

  int report_fd = -1;
  int child = daemon_fork(&report_fd);
  if (child < 0) refuse("cannot start the driver process");
  if (child == 0) {
    run_child(report_fd);
  }
  // The child holds the lock now, until it listens.
  fd_close(install_lock);
  install_lock = -1;
  int report = daemon_wait_report(report_fd, child);
  fd_close(report_fd);
  if (report == kReportNoSocket)
    refuse("cannot create the socket " + vector_socket_path(driver_options.api_vector));
  if (report == kReportNoStreams) refuse_streams();
  if (report < 0) refuse("the driver ended during start-up");
  if (report != kReportRunning) fatal_error(report);
  if (have_init) {
    if (connect_resident(driver_options.api_vector)) feed_init_file(&init_text);
    resident_disconnect();
  }
  return 0;
}
