#pragma once

#include <cstdint>
#include <optional>

#include "bounds/classify/single_format_classifier.h"
#include "bounds/oned/oned_analysis.h"

namespace quorvex::qcr {

// Decides whether an area holds a linear code, and which way its bars run.
class OneDBarcodeClassifier : public SingleFormatClassifier {
 public:
  OneDBarcodeClassifier(const QVMatrix& binaryImage, const QCR_CodeArea& area, uint64_t formatIds);

  void Analyse() override;
  bool ApplyToCodeArea(QCR_CodeArea& area) override;

 protected:
  // Of the format and other settings (`m_formatSetting`, `m_otherSetting`) only the format ids are read, so only they
  // are kept.
  const uint64_t m_formatIds;
  // A locator that looks for bars has proposed the area as a linear code (`m_oneDFlag`): the area has the linear family
  // and its localisation mode (`m_sourceKind`) is not the marks-statistics one.
  const bool m_localisedAsOneD;
  // Probe from edge 3 to edge 1, rather than along the other axis.
  bool m_quadAsIs;

 private:
  void LayProbeLines();

  // Only the last record is read, so only one is kept.
  std::optional<OneDAnalysisRecord> m_record;
};

}  // namespace quorvex::qcr
