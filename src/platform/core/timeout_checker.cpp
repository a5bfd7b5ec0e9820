#include "platform/core/timeout_checker.h"

#include <time.h>

#include <algorithm>

namespace quorvex {
namespace {

std::int64_t Milliseconds(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

// The coarse clock is several times cheaper and lags by a tick at most, so a deadline never passes early.
std::int64_t CoarseNow() { return Milliseconds(CLOCK_MONOTONIC_COARSE); }

}  // namespace

QVTimeoutChecker::QVTimeoutChecker(int millisecondsFromNow)
    : m_deadline(millisecondsFromNow > 0 ? Milliseconds(CLOCK_MONOTONIC) + millisecondsFromNow : 0) {}

bool QVTimeoutChecker::IsNeedExiting() const { return m_deadline != kNever && CoarseNow() >= m_deadline; }

}  // namespace quorvex
