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
  Heap& h = TheHeap();
  std::lock_guard lock(h.mutex);
  auto it = h.blocks.find(handle);
  if (it == h.blocks.end()) return nullptr;
  ++it->second.locks;
  return it->second.bytes.get();
}

bool GlobalUnlock(HGLOBAL handle) {
  Heap& h = TheHeap();
  std::lock_guard lock(h.mutex);
  auto it = h.blocks.find(handle);
  if (it == h.blocks.end()) return false;
  if (it->second.locks > 0) --it->second.locks;
  return it->second.locks > 0;
}

size_t GlobalSize(HGLOBAL handle) {
  Heap& h = TheHeap();
  std::lock_guard lock(h.mutex);
  auto it = h.blocks.find(handle);
  return it == h.blocks.end() ? 0 : it->second.size;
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
  Heap& h = TheHeap();
  std::lock_guard lock(h.mutex);
  auto it = h.blocks.find(handle);
  return it == h.blocks.end() ? 0 : it->second.locks;
}

bool GlobalIsValid(HGLOBAL handle) {
  Heap& h = TheHeap();
  std::lock_guard lock(h.mutex);
  return h.blocks.count(handle) != 0;
}
