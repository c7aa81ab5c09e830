#pragma once
// Byte streams: the abstract TStream, a growable in-memory stream and a file stream
// with the open and share modes the program uses. Positions and sizes are 32-bit.
#include <cstdint>
#include <string>
#include <vector>

enum : uint16_t { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// Open modes of TFileStream.
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFFFF,  // create or empty the file; read and write; shared with nobody
};

class TStream {
 public:
  virtual ~TStream() = default;

  // Read and Write move up to `count` bytes and answer how many they moved.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Moves the position; answers the new position.
  virtual int32_t Seek(int32_t offset, uint16_t origin) = 0;
  // The base stream cannot change its size: this does nothing.
  virtual void SetSize(int32_t newSize) {}

  int32_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(int32_t pos) { Seek(pos, soFromBeginning); }
  // Three seeks: note the position, seek to the end, seek back.
  int32_t Size();

  // Read or write exactly `count` bytes, or raise "Stream read error" /
  // "Stream write error".
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
};

class TMemoryStream : public TStream {
 public:
  int32_t Read(void* buffer, int32_t count) override;
  // Growing beyond the memory available raises "Out of memory while expanding memory
  // stream" and keeps what the stream held.
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, uint16_t origin) override;
  void SetSize(int32_t newSize) override;

  // Writes the whole content, bytes 0 to size - 1, to `dest` in one write.
  void SaveToStream(TStream& dest);
  void Clear();

  const uint8_t* Memory() const { return data_.data(); }
  uint8_t* Memory() { return data_.data(); }
  int32_t DataSize() const { return static_cast<int32_t>(data_.size()); }

 private:
  std::vector<uint8_t> data_;
  int32_t pos_ = 0;
};

// A file stream on a POSIX descriptor. Linux has no share modes, so the streams of this
// process keep a registry of the files they hold: a create over a file that a stream
// holds open fails with "Cannot create file %s" and leaves it untouched, and no stream
// may open a file that a create-mode stream holds (it is shared with nobody).
class TFileStream : public TStream {
 public:
  // fmCreate, or an access mode (fmOpenRead, fmOpenWrite, fmOpenReadWrite) combined
  // with a share mode. Failure raises "Cannot create file %s" or "Cannot open file %s".
  TFileStream(const std::string& fileName, uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // A failed system call counts as 0 bytes; nothing is raised.
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, uint16_t origin) override;
  void SetSize(int32_t newSize) override;
  // Puts the file's data on the disk (fsync); false when the system reports that some
  // of it could not be written.
  bool Flush();

  const std::string& FileName() const { return name_; }
  // Whether a stream of this process holds the named file open.
  static bool HeldOpen(const std::string& fileName);

 private:
  std::string name_;
  int fd_ = -1;
  uint16_t share_ = 0;
  unsigned long long dev_ = 0, ino_ = 0;
};
