#include "driver/buffers/buffers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/buffers/buffer_upcalls.h"

namespace {

std::vector<int> frames_received_on;

}  // namespace

// The link layer's up-call, as a test double.
void port_frame_received(int port) {
  frames_received_on.push_back(port);
}

namespace {

alignas(4) unsigned char arena[64 * 1024];

class Pool : public ::testing::Test {
 protected:
  void SetUp() override { carve(100); }
  void TearDown() override {
    std::string why;
    EXPECT_TRUE(pool_check(&why)) << why;
  }
  void carve(std::uint16_t count) {
    ASSERT_TRUE(arena_init(arena, sizeof arena));
    ASSERT_EQ(pool_carve(count), count);
    frames_received_on.clear();
  }
  static Message* message_of(const std::vector<std::uint8_t>& bytes) {
    Message* m = buffer_get();
    for (std::uint8_t b : bytes) EXPECT_TRUE(message_put(m, b));
    return m;
  }
  static std::vector<std::uint8_t> bytes_of(std::size_t n, std::uint8_t first = 0) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
    return v;
  }
  static std::vector<std::uint8_t> read_all(Message* m) {
    std::vector<std::uint8_t> v;
    while (message_remaining(m)) v.push_back(message_get(m));
    return v;
  }
  static std::uint16_t free_count() { return buffer_pool.free_count; }
  // Takes every free Buffer so the pool is dry; returns them as one list to give back.
  static std::vector<Buffer*> drain_pool() {
    std::vector<Buffer*> taken;
    while (Buffer* b = buffer_get()) taken.push_back(b);
    return taken;
  }
  static void refill(std::vector<Buffer*>& taken) {
    for (Buffer* b : taken) buffer_put(b);
    taken.clear();
  }
};

TEST_F(Pool, CarvingUsesOnlyWholeBuffersAndRefZeroIsNone) {
  ASSERT_TRUE(arena_init(arena, 4 + 12 * 4 + 3 * 36 + 35));
  EXPECT_EQ(pool_carve(600), 3);  // the 12 Queue heads come first
  EXPECT_EQ(buffer_pool.buffer_count, 3);
  EXPECT_EQ(free_count(), 3);
  EXPECT_EQ(ref_to_ptr(kNoRef), nullptr);
  EXPECT_EQ(ptr_to_ref(nullptr), kNoRef);
  EXPECT_NE(ptr_to_ref(l2_input), kNoRef);
  EXPECT_EQ(ref_to_ptr(ptr_to_ref(l2_input)), l2_input);
  EXPECT_FALSE(arena_init(arena + 1, 1000));
  EXPECT_EQ(pool_carve(10), 0);
  carve(100);
}

TEST_F(Pool, MessageSizesInBuffers) {
  struct Case {
    std::size_t bytes;
    int buffers;
  };
  for (Case c : {Case{0, 1}, Case{1, 2}, Case{32, 2}, Case{33, 3}, Case{64, 3}, Case{65, 4}}) {
    std::uint16_t before = free_count();
    Message* m = message_of(bytes_of(c.bytes, 7));
    EXPECT_EQ(before - free_count(), c.buffers) << c.bytes << " bytes";
    EXPECT_EQ(m->length, c.bytes);
    EXPECT_EQ(read_all(m), bytes_of(c.bytes, 7));
    message_rewind(m);
    EXPECT_EQ(read_all(m), bytes_of(c.bytes, 7)) << "after rewind";
    message_free(m);
    EXPECT_EQ(free_count(), before) << c.bytes << " bytes";
  }
}

TEST_F(Pool, FreeListIsFirstInFirstOut) {
  Buffer* a = buffer_get();
  Buffer* b = buffer_get();
  buffer_put(b);
  buffer_put(a);
  std::vector<Buffer*> rest;
  for (int i = 0; i < 98; ++i) rest.push_back(buffer_get());
  EXPECT_EQ(buffer_get(), b);
  EXPECT_EQ(buffer_get(), a);
  EXPECT_EQ(buffer_get(), nullptr);
  EXPECT_EQ(free_count(), 0);
  buffer_put(a);
  buffer_put(b);
  refill(rest);
}

TEST_F(Pool, QueueOrderUnlinkAndPurge) {
  Queue* q = queue_new();
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(queue_empty(q));
  EXPECT_EQ(queue_first(q), nullptr);
  std::uint16_t before = free_count();
  queue_purge(q);  // empty: nothing happens
  EXPECT_EQ(free_count(), before);

  Message* a = message_of(bytes_of(40));
  Message* b = message_of(bytes_of(3));
  Message* c = message_of({});
  queue_append(q, b);
  queue_insert_after(q, a);  // at the front
  queue_append(q, c);
  EXPECT_EQ(queue_count(q), 3);
  EXPECT_EQ(queue_first(q), a);
  EXPECT_EQ(queue_next(q, a), b);
  EXPECT_EQ(queue_next(q, b), c);
  EXPECT_EQ(queue_next(q, c), nullptr);
  std::string why;
  EXPECT_TRUE(queue_check(q, &why)) << why;

  EXPECT_EQ(queue_unlink(b), b);
  EXPECT_EQ(queue_next(q, a), c);
  queue_unlink(b);  // on no Queue any more: nothing changes
  EXPECT_EQ(queue_count(q), 2);
  message_free(b);
  queue_purge(q);
  EXPECT_TRUE(queue_empty(q));
  EXPECT_EQ(free_count(), before);
}

TEST_F(Pool, CopyKeepsTheSourceWhereItWas) {
  Message* m = message_of(bytes_of(70));
  m->port = 5;
  for (int i = 0; i < 40; ++i) message_get(m);
  std::uint16_t before = free_count();
  Message* c = message_copy(m);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(before - free_count(), 4);
  EXPECT_EQ(c->port, 5);
  EXPECT_EQ(read_all(c), bytes_of(70));
  EXPECT_EQ(m->position, 40);
  EXPECT_EQ(message_get(m), 40);
  message_free(c);
  message_free(m);
}

TEST_F(Pool, CopyFromADryPoolLeaksNothing) {
  Message* m = message_of(bytes_of(100));  // 5 Buffers
  std::vector<Buffer*> taken = drain_pool();
  buffer_put(taken.back());  // room for a header and two data Buffers only
  buffer_put(taken[taken.size() - 2]);
  buffer_put(taken[taken.size() - 3]);
  taken.resize(taken.size() - 3);
  EXPECT_EQ(message_copy(m), nullptr);
  EXPECT_EQ(free_count(), 3);
  EXPECT_EQ(m->position, 0);
  EXPECT_EQ(read_all(m), bytes_of(100));
  refill(taken);
  message_free(m);
}

TEST_F(Pool, AppendSplitAtTheLimit) {
  Queue* q = queue_new();
  Message* src = message_of(bytes_of(600));
  src->flags = 0xF0;
  queue_append(q, src);
  Message* after = message_of({9});
  queue_append(q, after);
  Message* dst = message_of({});

  EXPECT_EQ(message_append_split(dst, src, 256), 1);
  EXPECT_EQ(read_all(dst), bytes_of(256));
  EXPECT_EQ(src->length, 256);
  EXPECT_EQ(src->position, 0);
  Message* rest = queue_next(q, src);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest->length, 344);
  EXPECT_EQ(rest->flags, 0xF0);
  EXPECT_EQ(read_all(rest), bytes_of(344, 256 % 256));
  EXPECT_EQ(queue_next(q, rest), after);
  std::string why;
  EXPECT_TRUE(queue_check(q, &why)) << why;

  // What fits is copied whole from the current position, and src keeps its place.
  message_rewind(rest);
  for (int i = 0; i < 300; ++i) message_get(rest);
  Message* dst2 = message_of({1, 2});
  EXPECT_EQ(message_append_split(dst2, rest, 256), 0);
  EXPECT_EQ(dst2->length, 46);
  EXPECT_EQ(rest->length, 344);
  EXPECT_EQ(rest->position, 300);
  EXPECT_EQ(queue_count(q), 3);
  queue_purge(q);
  message_free(dst);
  message_free(dst2);
  EXPECT_EQ(free_count(), 100);
}

TEST_F(Pool, AppendSplitFromADryPoolChangesNothing) {
  Queue* q = queue_new();
  Message* src = message_of(bytes_of(100));
  queue_append(q, src);
  Message* dst = message_of(bytes_of(10));
  std::vector<Buffer*> taken = drain_pool();
  buffer_put(taken.back());  // dst gets its second Buffer, the rest finds none
  taken.pop_back();
  EXPECT_EQ(message_append_split(dst, src, 40), -1);
  EXPECT_EQ(read_all(dst), bytes_of(10));
  EXPECT_EQ(src->length, 100);
  EXPECT_EQ(src->position, 0);
  EXPECT_EQ(queue_count(q), 1);
  EXPECT_EQ(free_count(), 1);
  refill(taken);
  Message* loose = message_of(bytes_of(50));  // on no Queue: the rest has nowhere to go
  EXPECT_EQ(message_append_split(dst, loose, 40), -1);
  EXPECT_EQ(dst->length, 10);
  message_free(loose);
  message_free(dst);
  queue_purge(q);
}

TEST_F(Pool, ReceivingAnOverlongFrame) {
  for (int i = 1; i <= 330; ++i) ASSERT_EQ(port_rx_byte(port_call(3, 0x55)), 0) << i;
  EXPECT_EQ(port_rx_byte(port_call(3, 0x55)), 1);
  EXPECT_EQ(port_rx_byte(port_call(3, 1, true)), 0);
  EXPECT_EQ(rx_frame[3], nullptr);
  EXPECT_EQ(queue_count(discard_queue), 1);
  EXPECT_TRUE(queue_empty(l2_input));
  EXPECT_EQ(port_rx_byte(port_call(3, 0x42)), 0);
  ASSERT_NE(rx_frame[3], nullptr);
  EXPECT_EQ(rx_frame[3]->length, 1);
  EXPECT_EQ(rx_frame[3]->port, 3);
  EXPECT_TRUE(frames_received_on.empty());
  queue_purge(discard_queue);
}

TEST_F(Pool, EndOfFrameDropsTheCheckBytes) {
  struct Case {
    std::size_t bytes;
    std::uint8_t code;
    std::uint16_t kept;
  };
  for (Case c : {Case{20, 4, 18}, Case{2, 4, 2}, Case{20, 2, 19}, Case{20, 0, 20}, Case{33, 4, 31},
                 Case{3, 0xFE, 0}}) {
    std::uint16_t before = free_count();
    for (std::uint8_t b : bytes_of(c.bytes)) port_rx_byte(port_call(6, b));
    EXPECT_EQ(port_rx_byte(port_call(6, c.code, true)), 0);
    Message* m = queue_first(l2_input);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->length, c.kept) << c.bytes << " bytes, code " << int(c.code);
    EXPECT_EQ(m->flags, 4);
    EXPECT_EQ(m->port, 6);
    EXPECT_EQ(read_all(m), bytes_of(c.kept));
    EXPECT_EQ(before - free_count(), 1 + (c.kept + 31) / 32) << "surplus Buffers go back";
    queue_purge(l2_input);
  }
  EXPECT_EQ(frames_received_on, std::vector<int>(6, 6));
  EXPECT_EQ(port_counters[6].frames_received, 6);
  port_rx_byte(port_call(6, 0, true));  // no frame: nothing happens
  EXPECT_TRUE(queue_empty(l2_input));
}

TEST_F(Pool, ReceivingIntoADryPoolAbortsTheFrame) {
  port_rx_byte(port_call(1, 0x11));
  std::vector<Buffer*> taken = drain_pool();
  for (int i = 1; i < 32; ++i) ASSERT_EQ(port_rx_byte(port_call(1, 0x11)), 0);
  EXPECT_EQ(port_rx_byte(port_call(1, 0x11)), 1);  // byte 33 needs a new Buffer
  EXPECT_EQ(rx_frame[1], nullptr);
  EXPECT_EQ(queue_count(discard_queue), 1);
  port_rx_byte(port_call(1, 1, true));             // the driver's abort finds nothing more to do
  EXPECT_EQ(port_rx_byte(port_call(1, 0x22)), 1);  // no header to be had either
  EXPECT_EQ(rx_frame[1], nullptr);
  EXPECT_EQ(queue_count(discard_queue), 1);
  refill(taken);
  queue_purge(discard_queue);
}

TEST_F(Pool, TransmittingFrames) {
  std::uint16_t before = free_count();
  EXPECT_EQ(port_tx_byte(port_call(2, 0)), 0x8001);
  EXPECT_EQ(free_count(), before);

  Message* a = message_of({1, 2, 3});
  Message* b = message_of({4});
  queue_append(tx_queue[2], a);
  queue_append(tx_queue[2], b);
  EXPECT_EQ(port_tx_byte(port_call(2, 0)), 1);
  EXPECT_EQ(port_tx_byte(port_call(2, 0)), 2);
  port_tx_byte(port_call(2, 0, true));  // restart
  EXPECT_EQ(port_tx_byte(port_call(2, 0)), 1);
  EXPECT_EQ(port_tx_byte(port_call(2, 0)), 2);
  EXPECT_EQ(port_tx_byte(port_call(2, 0)), 3);
  EXPECT_EQ(port_tx_byte(port_call(2, 0)), 0x8000);
  EXPECT_EQ(queue_first(l2_input), a);
  EXPECT_EQ(port_tx_byte(port_call(2, 0)), 4);
  EXPECT_EQ(port_tx_byte(port_call(2, 0)), 0x8001);
  EXPECT_EQ(queue_next(l2_input, a), b);
  EXPECT_EQ(tx_frame[2], nullptr);
  EXPECT_EQ(port_tx_byte(port_call(2, 0)), 0x8001);
  queue_purge(l2_input);
}

TEST_F(Pool, FlushPassesEveryFrameOnInOrder) {
  Message* a = message_of({1, 2});
  Message* b = message_of({3});
  Message* c = message_of({4});
  for (Message* m : {a, b, c}) queue_append(tx_queue[0], m);
  EXPECT_EQ(port_tx_byte(port_call(0, 0)), 1);
  port_tx_byte(port_call(0, 1, true));
  EXPECT_EQ(tx_frame[0], nullptr);
  EXPECT_TRUE(queue_empty(tx_queue[0]));
  EXPECT_EQ(queue_first(l2_input), a);
  EXPECT_EQ(queue_next(l2_input, a), b);
  EXPECT_EQ(queue_next(l2_input, b), c);
  port_tx_byte(port_call(0, 1, true));  // nothing left: nothing happens
  EXPECT_EQ(queue_count(l2_input), 3);
  queue_purge(l2_input);
}

TEST_F(Pool, CheckFindsDamage) {
  std::string why;
  Message* m = message_of(bytes_of(40));
  queue_append(l2_input, m);
  ++buffer_pool.free_count;
  EXPECT_FALSE(pool_check(&why));
  EXPECT_EQ(why, "free count 98 but 97 Buffers on the free list");
  --buffer_pool.free_count;

  m->length = 80;
  EXPECT_FALSE(pool_check(&why));
  EXPECT_EQ(why, "l2_input message 0: 80 bytes in 2 data Buffers");
  m->length = 40;

  Message* n = message_of({});
  queue_append(monitor_queue, n);
  m->prev = ptr_to_ref(n);
  EXPECT_FALSE(pool_check(&why));
  EXPECT_EQ(why, "l2_input: element 0 does not link back to its predecessor");
  m->prev = ptr_to_ref(l2_input);

  rx_frame[4] = n;
  EXPECT_FALSE(pool_check(&why));
  EXPECT_EQ(why, "rx_frame of port 4 is still on a Queue");
  rx_frame[4] = nullptr;
  queue_purge(l2_input);
  queue_purge(monitor_queue);
}

}  // namespace
