#pragma once
// A re-entrant lock: the thread that holds it may take it again, and must release it
// as often as it took it.
#include <mutex>

class TCriticalSection {
 public:
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }

 private:
  std::recursive_mutex m_;
};

// Holds a TCriticalSection for the scope.
class TLockGuard {
 public:
  explicit TLockGuard(TCriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~TLockGuard() { cs_.Leave(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

 private:
  TCriticalSection& cs_;
};
