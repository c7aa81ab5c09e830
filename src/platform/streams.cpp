/*
 * Implements streams over memory and over POSIX file descriptors, with 32-bit positions and sizes.
 * The base class builds Size and the all-or-nothing ReadBuffer and WriteBuffer on each stream's
 * own Read, Write and Seek. File streams also share a registry guarded by one mutex: the
 * constructor checks the sharing rules against it and adds an entry, and the destructor takes that
 * entry out. The rules bind only streams of this process, as no system file lock is taken.
 */
#include "platform/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "platform/errors.h"
#include "platform/strings.h"

int32_t TStream::Size() {
  // The size is found by moving to the end and back, so the position changes for a moment.
  int32_t pos = Seek(0, soFromCurrent);
  int32_t size = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  // A short read throws, but the bytes that did arrive have been consumed and the position has
  // moved.
  if (count != 0 && Read(buffer, count) != count) throw EReadError(strings::SReadError);
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(strings::SWriteError);
}

// ---- TMemoryStream ----

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  // Seek may leave the position negative; reading and writing there transfer nothing.
  if (pos_ < 0 || count <= 0) return 0;
  int64_t avail = static_cast<int64_t>(data_.size()) - pos_;
  if (avail <= 0) return 0;
  int32_t n = static_cast<int32_t>(std::min<int64_t>(avail, count));
  std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (pos_ < 0 || count <= 0) return 0;
  // Summed in 64 bits, so that a position near INT32_MAX cannot overflow before the check.
  int64_t end = static_cast<int64_t>(pos_) + count;
  if (end > INT32_MAX) throw EOutOfMemory(strings::SMemoryStreamError);
  if (end > static_cast<int64_t>(data_.size())) {
    try {
      // Grows by at least half, so many small writes do not each reallocate: from a capacity of
      // 1000, a write ending at 1001 reserves 1500, and one ending at 2000 reserves 2000.
      if (static_cast<size_t>(end) > data_.capacity())
        data_.reserve(std::max<size_t>(static_cast<size_t>(end), data_.capacity() + data_.capacity() / 2));
      data_.resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory(strings::SMemoryStreamError);
    }
  }
  std::memcpy(data_.data() + pos_, buffer, count);
  pos_ = static_cast<int32_t>(end);
  return count;
}

int32_t TMemoryStream::Seek(int32_t offset, uint16_t origin) {
  int64_t base = origin == soFromCurrent ? pos_ : origin == soFromEnd ? static_cast<int64_t>(data_.size()) : 0;
  int64_t p = base + offset;
  // Clamps to the 32-bit range only; a position before the start or past the end is accepted.
  if (p > INT32_MAX) p = INT32_MAX;
  if (p < INT32_MIN) p = INT32_MIN;
  pos_ = static_cast<int32_t>(p);
  return pos_;
}

void TMemoryStream::SetSize(int32_t newSize) {
  if (newSize < 0) newSize = 0;
  try {
    data_.resize(static_cast<size_t>(newSize));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(strings::SMemoryStreamError);
  }
  if (pos_ > newSize) pos_ = newSize;
}

void TMemoryStream::SaveToStream(TStream& dest) {
  if (!data_.empty()) dest.WriteBuffer(data_.data(), static_cast<int32_t>(data_.size()));
}

void TMemoryStream::Clear() {
  data_.clear();
  // clear alone would keep the capacity; this asks for the memory to be given back.
  data_.shrink_to_fit();
  pos_ = 0;
}

// ---- TFileStream ----

namespace {

// Files that streams of this process hold open, by device and inode, with how each
// holder shares it. A file may have several readers that share it, or one stream
// that shares it with nobody.
struct OpenFiles {
  std::mutex m;
  std::multimap<std::pair<unsigned long long, unsigned long long>, uint16_t> held;

  // Can a stream that asks for `access` with `share` join the current holders?
  bool Compatible(std::pair<unsigned long long, unsigned long long> key, uint16_t access, uint16_t share) {
    // The caller must hold m, and keep it until its own entry is added, or two conflicting opens
    // could both pass.
    auto range = held.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
      uint16_t otherShare = it->second & 0x00F0;
      uint16_t otherAccess = it->second & 0x0003;
      // A holder that shares with nobody excludes everyone; so does a newcomer.
      if (otherShare == fmShareExclusive || share == fmShareExclusive) return false;
      bool iWrite = access != fmOpenRead;
      bool otherWrites = otherAccess != fmOpenRead;
      // Two readers that both deny writing can share a file; a writer is turned away by either,
      // and the next line turns away a newcomer that denies writing when a holder already writes.
      if (otherShare == fmShareDenyWrite && iWrite) return false;
      if (share == fmShareDenyWrite && otherWrites) return false;
    }
    return true;
  }
};

OpenFiles& Registry() {
  // Built on first use, so a stream made during static initialisation finds it ready.
  static OpenFiles r;
  return r;
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : name_(fileName) {
  auto& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.m);
  if (mode == fmCreate) {
    // Open without truncating first: the file may be one that a stream of ours holds,
    // and then it must stay as it is.
    int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw EFCreateError(strings::Format(strings::SFCreateError, fileName));
    struct stat st {};
    // Identity comes from the opened descriptor, not the name, so another path or a hard link to a
    // held file is recognised as the same file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !reg.Compatible({st.st_dev, st.st_ino}, fmOpenReadWrite, fmShareExclusive)) {
      ::close(fd);
      throw EFCreateError(strings::Format(strings::SFCreateError, fileName));
    }
    // Emptied only after the sharing check has passed; a refused create leaves the contents alone.
    if (::ftruncate(fd, 0) != 0) {
      ::close(fd);
      throw EFCreateError(strings::Format(strings::SFCreateError, fileName));
    }
    fd_ = fd;
    share_ = fmOpenReadWrite | fmShareExclusive;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  } else {
    uint16_t access = mode & 0x0003;
    uint16_t share = mode & 0x00F0;
    if (share == 0) share = fmShareExclusive;  // compatibility mode shares with nobody
    int flags = access == fmOpenWrite ? O_WRONLY : access == fmOpenReadWrite ? O_RDWR : O_RDONLY;
    int fd = ::open(fileName.c_str(), flags | O_CLOEXEC);
    if (fd < 0) throw EFOpenError(strings::Format(strings::SFOpenError, fileName));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || !reg.Compatible({st.st_dev, st.st_ino}, access, share)) {
      ::close(fd);
      throw EFOpenError(strings::Format(strings::SFOpenError, fileName));
    }
    fd_ = fd;
    share_ = access | share;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
  // Reached only when the open was accepted; the throws above close the descriptor and leave no
  // entry.
  reg.held.emplace(std::make_pair(dev_, ino_), share_);
}

TFileStream::~TFileStream() {
  auto& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.m);
  auto range = reg.held.equal_range({dev_, ino_});
  for (auto it = range.first; it != range.second; ++it) {
    // Holders with the same mode are interchangeable, so any one match will do, but only one may
    // go: the others still stand for open streams.
    if (it->second == share_) {
      reg.held.erase(it);
      break;
    }
  }
  if (fd_ >= 0) ::close(fd_);
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* p = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    // One read may return less than asked for, so the loop goes on until count is met. A signal
    // only causes a retry; end of file or an error ends it with the bytes so far.
    ssize_t n = ::read(fd_, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    // Partial writes are continued from where they stopped; on an error the count so far is
    // returned, which WriteBuffer turns into an exception.
    ssize_t n = ::write(fd_, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t TFileStream::Seek(int32_t offset, uint16_t origin) {
  int whence = origin == soFromCurrent ? SEEK_CUR : origin == soFromEnd ? SEEK_END : SEEK_SET;
  off_t r = ::lseek(fd_, offset, whence);
  // A seek before the start of the file fails with -1 and leaves the position unchanged, unlike in
  // the memory stream.
  if (r < 0) return -1;
  if (r > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(r);
}

bool TFileStream::Flush() {
  for (;;) {
    if (::fsync(fd_) == 0) return true;
    // A file system that cannot sync (a pipe, some special files) has nothing pending.
    if (errno == EINVAL || errno == EROFS) return true;
    // Only an interrupted sync is tried again; other errors are reported as false.
    if (errno != EINTR) return false;
  }
}

bool TFileStream::HeldOpen(const std::string& fileName) {
  struct stat st {};
  // A name that cannot be looked up counts as not held.
  if (::stat(fileName.c_str(), &st) != 0) return false;
  auto& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.m);
  return reg.held.count({st.st_dev, st.st_ino}) != 0;
}

void TFileStream::SetSize(int32_t newSize) {
  if (newSize >= 0 && ::ftruncate(fd_, newSize) == 0) {
    // ftruncate does not move the file position, so one past the new end is pulled back; a write
    // from there would leave a gap.
    if (Position() > newSize) Seek(newSize, soFromBeginning);
  }
}
