#pragma once

#include <atomic>

#include "platform/core/timeout_checker.h"

namespace quorvex::codec::pdf417 {

// What long loops poll. Either pointer may be null.
struct StopCondition {
  // Another decode thread has a confident result.
  bool isStopped() const { return stopFlag && *stopFlag; }
  bool isStoppedOrLate() const { return isStopped() || IsNeedExiting(timeoutChecker); }

  const std::atomic<bool>* stopFlag = nullptr;
  const QVTimeoutChecker* timeoutChecker = nullptr;
};

}  // namespace quorvex::codec::pdf417
