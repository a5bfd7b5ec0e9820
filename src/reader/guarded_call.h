#pragma once

#include <exception>
#include <new>

#include "platform/core/log.h"
#include "platform/core/status.h"

namespace quorvex::qcr {

// Runs an operation that gives a status, and turns an exception into one: none may leave the library.
template <typename Operation>
int GuardedCall(Operation operation) noexcept {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  } catch (const std::exception& failure) {
    QVLog::WriteTextLog(1, "Internal failure: %s", failure.what());
    return kInvalidImage;
  }
}

}  // namespace quorvex::qcr
