#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/errors.h"
#include "platform/strings.h"

std::string TempFolder() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env != nullptr && *env != '\0' ? env : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string CreateTempFile(const std::string& folder, const std::string& prefix) {
  // mkstemps creates the file with O_EXCL and mode 0600: unique, atomic, owner only.
  std::string pattern = folder + "/" + prefix + "XXXXXX.tmp";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = ::mkstemps(buf.data(), 4);
  if (fd < 0) throw EFCreateError(strings::Format(strings::SFCreateError, pattern));
  ::close(fd);
  return std::string(buf.data());
}

std::string CreateSiblingFile(const std::string& fileName) {
  struct stat st {};
  bool replacing = ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // A dot first keeps the half-written file out of plain folder listings.
  std::string::size_type slash = fileName.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  std::random_device seed;
  std::mt19937_64 pick((static_cast<uint64_t>(seed()) << 32) ^ seed() ^ static_cast<uint64_t>(::getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%012llx", static_cast<unsigned long long>(pick() & 0xFFFFFFFFFFFFull));
    std::string name = folder + "." + base + suffix;
    // 0666 less the umask, as any new file; O_EXCL so that it is never someone else's.
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    if (replacing) (void)::fchmod(fd, st.st_mode & 07777);
    ::close(fd);
    return name;
  }
  throw EFCreateError(strings::Format(strings::SFCreateError, fileName));
}

bool ReplaceFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  // The new name must survive a crash as well as the new bytes: sync the folder.
  std::string::size_type slash = to.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
  return true;
}

bool DeleteFile(const std::string& fileName) { return ::unlink(fileName.c_str()) == 0; }

bool FileExists(const std::string& fileName) {
  struct stat st {};
  return ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
