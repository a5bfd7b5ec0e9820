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
  const QCR_BarcodeFormatSpecification* formatSpecification = nullptr;
  std::span<const QCR_BarcodeFormatSpecification* const> formatSpecifications{};
  // The checker itself rather than a counted object that leads to it: the deblur mode that owns the checker outlives
  // every decode attempt that it hands these hints to, so nothing here needs to hold it.
  const QVTimeoutChecker* timeoutChecker = nullptr;
  const QCR_CodeArea* area = nullptr;
  bool deformationResisted = false;  // the image has been straightened module by module
  // By which the image has been enlarged from the picture. Kept in double, as the work image holds its scale, so
  // that no rounding to float comes between the two.
  double pictureScale = 1.0;
};

}  // namespace quorvex::qcr
