#pragma once

#include <atomic>
#include <cstdint>
#include <span>

namespace quorvex {
class QCR_BarcodeFormatSpecification;
class QVTimeoutChecker;
}  // namespace quorvex

namespace quorvex::qcr {

class QCR_CodeArea;

// A flag that one decode thread raises and another polls. A copy is a new flag in the same state.
class StopFlag {
 public:
  StopFlag() = default;
  StopFlag(const StopFlag& other) : m_raised(other.IsRaised()) {}
  StopFlag& operator=(const StopFlag& other) {
    m_raised = other.IsRaised();
    return *this;
  }

  void Raise() { m_raised = true; }
  bool IsRaised() const { return m_raised; }
  const std::atomic<bool>& Atomic() const { return m_raised; }

 private:
  std::atomic<bool> m_raised = false;
};

// What a decode attempt hands to the readers and decoders. Nothing pointed to is owned, and every pointer may be null.
struct DecodeHints {
  // Back to the defaults, except for the list of specifications. Kept: the callers reset the hints before each
  // decode with the task's list already in them, or set it again right after, so the list they decode with is the
  // same. Nothing pointed to is owned, so there is no reference to release.
  void Reset() { *this = DecodeHints{.formatSpecifications = formatSpecifications}; }

  uint64_t formats = 0;
  StopFlag stop{};  // raised once another thread has a confident result
  // There is no second flag byte beside the stop flag: the one thing it would carry, whether the image was
  // straightened, is `deformationResisted` below.
  const QCR_BarcodeFormatSpecification* formatSpecification = nullptr;
  std::span<const QCR_BarcodeFormatSpecification* const> formatSpecifications{};
  // The task's time-out checker itself rather than a counted image object that carries it: the checker is all that a
  // reader polls, and it outlives every decode unit of the task, so it needs no reference of its own.
  const QVTimeoutChecker* timeoutChecker = nullptr;
  // The whole code area, not only its marks record (`CodeAreaRefineInfo`): the deblurrers that take it also read its
  // sides and its family records, and the marks are reached through it as `area->refine`.
  const QCR_CodeArea* area = nullptr;
  bool deformationResisted = false;  // the image has been straightened module by module
  // By which the image has been enlarged from the picture. Kept in double, as the work image holds its scale, so
  // that no rounding to float comes between the two.
  double pictureScale = 1.0;
  // No trailing integer fields are kept. The last would carry the thread count beside a scale of -1 when a unit is
  // handed a cached binary image of another mode; no unit is handed one, so it would always hold its default, -1, and
  // the PDF417 reading binarises in one pass, as that default gives.
};

}  // namespace quorvex::qcr
