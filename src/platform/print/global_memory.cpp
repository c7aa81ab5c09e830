#include "platform/print/global_memory.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace {
struct Block {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  uint32_t locks = 0;
};

struct Heap {
  std::mutex mutex;
  std::map<HGLOBAL, Block> blocks;
  HGLOBAL next = 0x1000;  // handles are never reused, so a stale one stays stale
};

Heap& TheHeap() {
  static Heap* heap = new Heap;  // outlives every static that frees blocks at exit
  return *heap;
}

// Runs `use` on the block behind `handle` (nullptr when there is none) with the heap
// locked, and answers what it answers.
template <typename F>
auto WithBlock(HGLOBAL handle, F use) {
  Heap& h = TheHeap();
  std::lock_guard lock(h.mutex);
  auto it = h.blocks.find(handle);
  return use(it == h.blocks.end() ? nullptr : &it->second);
}
}  // namespace

HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes) {
  Block b;
  // A zero-byte block still gets an address, so that locking it means something.
  b.bytes.reset(new (std::nothrow) uint8_t[bytes == 0 ? 1 : bytes]);
  if (!b.bytes) return 0;
  if (flags & GMEM_ZEROINIT) std::fill_n(b.bytes.get(), bytes == 0 ? 1 : bytes, uint8_t{0});
  b.size = bytes;
  Heap& h = TheHeap();
  std::lock_guard lock(h.mutex);
  HGLOBAL handle = h.next;
  h.next += 0x10;
  h.blocks.emplace(handle, std::move(b));
  return handle;
}

void* GlobalLock(HGLOBAL handle) {
  return WithBlock(handle, [](Block* b) -> void* {
    if (b == nullptr) return nullptr;
    ++b->locks;
    return b->bytes.get();
  });
}

bool GlobalUnlock(HGLOBAL handle) {
  return WithBlock(handle, [](Block* b) {
    if (b == nullptr) return false;
    if (b->locks > 0) --b->locks;
    return b->locks > 0;
  });
}

size_t GlobalSize(HGLOBAL handle) {
  return WithBlock(handle, [](Block* b) { return b == nullptr ? size_t{0} : b->size; });
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  Heap& h = TheHeap();
  std::lock_guard lock(h.mutex);
  auto it = h.blocks.find(handle);
  if (it == h.blocks.end()) return handle;
  h.blocks.erase(it);
  return 0;
}

uint32_t GlobalLockCount(HGLOBAL handle) {
  return WithBlock(handle, [](Block* b) { return b == nullptr ? 0u : b->locks; });
}

bool GlobalIsValid(HGLOBAL handle) {
  return WithBlock(handle, [](Block* b) { return b != nullptr; });
}
