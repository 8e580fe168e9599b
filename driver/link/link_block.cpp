#include "driver/link/link_block.h"

#include <cstring>

#include "driver/link/frame.h"
#include "driver/link/link_params.h"
#include "driver/link/link_service.h"

LinkBlock* link_table;
int link_count;
std::uint8_t active_links;
LinkBlock* current_link;

LinkBlock* link_for_channel(int channel) {
  if (channel < 1 || channel > link_count) return nullptr;
  return &link_table[channel - 1];
}

int channel_of(const LinkBlock* link) {
  return static_cast<int>(link - link_table) + 1;
}

Ref link_ref(const LinkBlock* link) {
  return link ? static_cast<Ref>(channel_of(link)) : kNoRef;
}

LinkBlock* link_from_ref(Ref r) {
  return link_for_channel(r);
}

Queue* kept_queue = nullptr;

void link_drop_kept(LinkBlock* link) {
  if (kept_queue == nullptr || link->kept_count == 0) return;
  const Ref ref = link_ref(link);
  for (Message* m = queue_first(kept_queue); m != nullptr;) {
    Message* next = queue_next(kept_queue, m);
    if (m->link == ref) message_free(static_cast<Message*>(queue_unlink(m)));
    m = next;
  }
  link->kept_count = 0;
}

bool link_table_alloc(int channels) {
  if (channels < 1 || channels > kMaxChannels) return false;
  void* table = arena_take(sizeof(LinkBlock) * static_cast<std::size_t>(channels));
  if (!table) return false;
  Queue* l3 = queue_new();
  Queue* kept = queue_new();
  if (!l3 || !kept) return false;
  kept_queue = kept;
  link_table = static_cast<LinkBlock*>(table);
  link_count = channels;
  l3_queue = l3;
  return true;
}

void link_table_start() {
  active_links = 0;
  for (int i = 0; i < link_count; ++i) {
    LinkBlock* link = &link_table[i];
    link->recv_count = link->send_count = 0;
    link->state = 0;
    queue_init(&link->recv_queue);
    queue_init(&link->send_queue);
    link->srt_init = link_params.frack;
    link_reset_defaults(link);
    link_reset_sequence(link);
    link->accept_port = kAcceptAnyPort;
  }
  current_link = nullptr;
  link_service_reset();
}

const std::uint8_t* link_own_address(const LinkBlock* link) {
  return link->own_call[0] != 0 ? link->own_call : station_call;
}

void link_reset_defaults(LinkBlock* link) {
  link->own_call[0] = 0;
  link->srt_init = link_params.frack;
  link->max_retries = link_params.retry_limit;
  link->version = link_params.ax25_version == 1 ? 0 : 1;
  link->modulus = kModulo8;
}

void link_reset_sequence(LinkBlock* link) {
  link->lflags = 0;
  link->va = link->vs = link->vr = link->nr_sent = 0;
  link->i_field_max = 256;
  link->srej = 0;
  link->srej_asked = 0xFF;
  link_drop_kept(link);
  link->srt = link->srt_init;
  ack_step(link);
  link->pending_s = 0;
  link->t2 = 0;
  link->partner_keyed = 0;
  link->keyup_clear = 0;
  link->checkpoint = 0;
  for (std::uint8_t& b : link->resent_now) b = 0;
}

void link_clear(LinkBlock* link) {
  int port = link->port;
  link_reset_sequence(link);
  queue_purge(&link->recv_queue);
  queue_purge(&link->send_queue);
  link->recv_count = link->send_count = 0;
  // A link that was never counted (cleared twice) must not wrap the count to 255, which would
  // refuse every incoming connect from then on.
  if (active_links > 0) --active_links;
  bool port_in_use = false;
  for (int i = 0; i < link_count; ++i) {
    const LinkBlock* other = &link_table[i];
    if (other != link && other->state != 0 && other->port == port) port_in_use = true;
  }
  if (!port_in_use && port < kPortCount) port_link_params[port].dama_timeout = 0;
  link_reset_defaults(link);
}

void link_scale_t1(LinkBlock* link) {
  int n = path_count(link->path);
  link->srt = static_cast<std::uint16_t>(link->srt_init * (2 * n + 1));
}

void link_adopt_frame(LinkBlock* link) {
  link_reset_sequence(link);
  address_store(link->own_call, rx_dest);
  address_store(link->partner_call, rx_src);
  path_store(link->path, rx_path, rx_path_count, true);
  link->port = rx_port;
}

void link_load_reply(const LinkBlock* link) {
  address_store(tx_src, link_own_address(link));
  address_store(tx_dest, link->partner_call);
  path_store(tx_path, link->path, path_count(link->path), false);
  tx_port = link->port;
  tx_extended = 0;
}
