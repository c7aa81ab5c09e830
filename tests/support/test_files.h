#pragma once
// Whole files as bytes, for tests (and benchmarks) that compare or prepare files
// without going through the streams under test; and a full disk, made on demand.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace testfiles {
using Bytes = std::vector<uint8_t>;

// Every byte of the file; nothing when it cannot be read.
inline Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Makes or replaces the file with exactly these bytes.
inline void WriteFile(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()), b.size());
}

// Runs `body` in a child whose files may not grow beyond `limit` bytes; a write beyond
// fails (SIGXFSZ ignored) instead of killing it. Answers the child's exit code: what
// `body` returned, 98 when it threw, -1 when the child did not exit normally.
template <typename F>
int InChildWithFileLimit(rlim_t limit, F body) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    int code = 99;
    try { code = body(); } catch (...) { code = 98; }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace testfiles
