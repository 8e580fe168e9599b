#include "splitter/recog/config_arena.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr std::size_t kAlign = alignof(std::max_align_t);

struct Block {
  Block* next;
  std::size_t used;
  std::size_t capacity;
  alignas(kAlign) unsigned char data[1];
};

Block* blocks = nullptr;

std::size_t round_up(std::size_t n) {
  return (n + kAlign - 1) / kAlign * kAlign;
}

}  // namespace

void* arena_take(std::size_t bytes) {
  bytes = round_up(bytes == 0 ? 1 : bytes);
  if (blocks == nullptr || blocks->capacity - blocks->used < bytes) {
    std::size_t capacity = bytes > kBlockBytes ? bytes : kBlockBytes;
    void* raw = std::malloc(offsetof(Block, data) + capacity);
    if (raw == nullptr) return nullptr;
    Block* block = static_cast<Block*>(raw);
    block->next = blocks;
    block->used = 0;
    block->capacity = capacity;
    blocks = block;
  }
  void* room = blocks->data + blocks->used;
  blocks->used += bytes;
  std::memset(room, 0, bytes);
  return room;
}

const char* arena_text(const char* text, std::size_t length) {
  char* copy = static_cast<char*>(arena_take(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

void arena_release() {
  while (blocks != nullptr) {
    Block* next = blocks->next;
    std::free(blocks);
    blocks = next;
  }
}
