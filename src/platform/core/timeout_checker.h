#pragma once

#include <cstdint>
#include <limits>

namespace quorvex {

// The deadline of one image. A small value: copy it freely. It has no query of the time left
// (`QVContourImg::GetRemainTime`): work that would be given a remaining time, such as the local binarisation, takes
// the checker itself and asks it whether the time is spent.
class QVTimeoutChecker {
 public:
  QVTimeoutChecker() = default;  // never runs out
  explicit QVTimeoutChecker(int millisecondsFromNow);
  // A time-out of 0 or less sets no limit.
  static QVTimeoutChecker StartingNow(int timeoutMilliseconds) {
    return timeoutMilliseconds > 0 ? QVTimeoutChecker(timeoutMilliseconds) : QVTimeoutChecker();
  }

  // True once the time is spent. It costs a few nanoseconds, so loops may ask on every turn. Only the time is asked:
  // nothing cancels a task from outside, and no caller asks to.
  // There is no `QVTimeoutChecker::GetRemainTime`: a step that needs a deadline is handed the checker itself and
  // asks this.
  bool IsNeedExiting() const;

 private:
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
  std::int64_t m_deadline = kNever;
};

inline bool IsNeedExiting(const QVTimeoutChecker* checker) { return checker && checker->IsNeedExiting(); }

}  // namespace quorvex
