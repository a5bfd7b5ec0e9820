#pragma once

#include <mutex>

namespace quorvex {

// A lock for short sections. It may be a member of a copyable object: a copy gets a lock of its own.
class SpinLock {
 public:
  SpinLock() = default;
  SpinLock(const SpinLock&) {}
  SpinLock& operator=(const SpinLock&) { return *this; }

  void lock() { m_mutex.lock(); }
  void unlock() { m_mutex.unlock(); }

 private:
  std::mutex m_mutex;
};

}  // namespace quorvex
