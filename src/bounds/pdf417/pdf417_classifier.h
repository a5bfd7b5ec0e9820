#pragma once

#include <vector>

#include "bounds/classify/single_format_classifier.h"
#include "bounds/pdf417/pdf417_side_search.h"

namespace quorvex::qcr {

// Looks for the start and the stop pattern of a PDF417 symbol at the two ends of an area.
class PDF417Classifier : public SingleFormatClassifier {
 public:
  PDF417Classifier(const QVMatrix& binaryImage, const QCR_CodeArea& area);

  void Analyse() override;
  bool ApplyToCodeArea(QCR_CodeArea& area) override;

 private:
  float MeanModuleSize() const;
  void DropInconsistentResult();

  bool m_rowsAlongEdge0;
  std::vector<PDF417PatternResult> m_results;  // at most one for each end
};

}  // namespace quorvex::qcr
