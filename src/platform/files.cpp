#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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

bool DeleteFile(const std::string& fileName) { return ::unlink(fileName.c_str()) == 0; }

bool FileExists(const std::string& fileName) {
  struct stat st {};
  return ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
