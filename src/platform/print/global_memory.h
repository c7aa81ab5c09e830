#pragma once
// Movable global memory blocks, the way printer settings travel between the printer
// object, the print dialog and the device settings. A handle is an opaque number that
// is never handed out twice, so a stale handle (freed, or never allocated) is always
// recognised: locking it gives nullptr, freeing it again fails, its size is 0.
#include <cstddef>
#include <cstdint>
#include <utility>

using HGLOBAL = uintptr_t;  // 0 = no block

inline constexpr uint32_t GMEM_FIXED = 0x0000;
inline constexpr uint32_t GMEM_MOVEABLE = 0x0002;
inline constexpr uint32_t GMEM_ZEROINIT = 0x0040;
inline constexpr uint32_t GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A new block of `bytes` bytes (zeroed with GMEM_ZEROINIT); 0 when it cannot be had.
HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes);
// The block's address, counting one more lock; nullptr for a stale handle. The
// address stays valid until the block is freed.
void* GlobalLock(HGLOBAL handle);
// Ends one lock; answers whether the block is still locked afterwards.
bool GlobalUnlock(HGLOBAL handle);
// Bytes in the block; 0 for a stale handle.
size_t GlobalSize(HGLOBAL handle);
// Frees the block: answers 0 on success, the handle itself when it was stale.
HGLOBAL GlobalFree(HGLOBAL handle);
// How many locks are outstanding (0 for a stale handle).
uint32_t GlobalLockCount(HGLOBAL handle);
bool GlobalIsValid(HGLOBAL handle);

// Owns one block and frees it when it goes, unless Release() handed it on first. Moving
// hands the block to the new owner.
class TGlobalBlock {
 public:
  TGlobalBlock() = default;
  explicit TGlobalBlock(HGLOBAL handle) : handle_(handle) {}
  ~TGlobalBlock() { Reset(); }
  TGlobalBlock(TGlobalBlock&& other) noexcept : handle_(other.Release()) {}
  TGlobalBlock& operator=(TGlobalBlock&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  TGlobalBlock(const TGlobalBlock&) = delete;
  TGlobalBlock& operator=(const TGlobalBlock&) = delete;

  HGLOBAL Get() const { return handle_; }
  explicit operator bool() const { return handle_ != 0; }
  // Hands the block on: this object no longer frees it.
  HGLOBAL Release() { return std::exchange(handle_, 0); }
  // Frees the block held (if any) and takes `handle` in its place.
  void Reset(HGLOBAL handle = 0) {
    if (handle_ != 0 && handle_ != handle) GlobalFree(handle_);
    handle_ = handle;
  }

 private:
  HGLOBAL handle_ = 0;
};
