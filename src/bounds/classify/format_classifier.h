#pragma once

#include <cstdint>
#include <memory>

#include "codemodel/code_area.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"

namespace quorvex {
class QCR_BarcodeReaderTaskSetting;
}

namespace quorvex::qcr {

class SingleFormatClassifier;

// Confirms or rejects, one by one, the format families that a code area may belong to.
class BarcodeFormatClassifier {
 public:
  BarcodeFormatClassifier(const QVMatrix& binaryImage, QCR_CodeArea& area, uint64_t formatIds,
                          const QCR_BarcodeReaderTaskSetting* taskSetting = nullptr,
                          const QVTimeoutChecker* timeout = nullptr)
      : m_image(binaryImage), m_area(area), m_formatIds(formatIds), m_taskSetting(taskSetting), m_timeout(timeout) {}

  // Tests those of the area's families that are allowed and writes the verdicts into the area. An area of an
  // implausible shape loses all its families. Callers that hold a bare family mask pass it here as well: only the six
  // families of the order are looked at, so no second form that masks the argument is needed: this is also
  // `ClassifyInFamilies`. No reference is taken to hand to the family classifiers: none of them reads one.
  void Classify(FormatFamily allowed) const;

 private:
  std::unique_ptr<SingleFormatClassifier> CreateClassifier(FormatFamily candidate) const;

  const QVMatrix& m_image;
  QCR_CodeArea& m_area;
  uint64_t m_formatIds;
  const QCR_BarcodeReaderTaskSetting* m_taskSetting;
  const QVTimeoutChecker* m_timeout;
};

}  // namespace quorvex::qcr
