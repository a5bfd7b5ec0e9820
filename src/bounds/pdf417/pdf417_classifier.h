#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "bounds/classify/single_format_classifier.h"
#include "bounds/pdf417/pdf417_side_search.h"

namespace quorvex::qcr {

// Of the results of the two ends, the index of the one to drop when they cannot belong to one symbol: they must face
// the same way, cover apart ranges and have module sizes within half the smaller of each other. The lower score goes,
// the first one on a tie.
std::optional<std::size_t> InconsistentPdf417Result(const PDF417PatternResult& first,
                                                    const PDF417PatternResult& second);

// Whether the result of the first end leaves the second unsearched: the first end is convincing, and the area is
// narrower than 0.8 of the five codewords that a symbol with both ends spans at least.
bool LeavesSecondEndUnsearched(const PDF417PatternResult& first, int width);

// Looks for the start and the stop pattern of a PDF417 symbol at the two ends of an area.
class PDF417Classifier : public SingleFormatClassifier {
 public:
  PDF417Classifier(const QVMatrix& binaryImage, const QCR_CodeArea& area);

  void Analyse() override;
  bool ApplyToCodeArea(QCR_CodeArea& area) override;

 private:
  float MeanModuleSize() const;

  bool m_rowsAlongEdge0;
  // At most one for each end (`m_patternResults`). The side searches (`m_sideSearches`) live only for their call, the
  // narrow-module flags are a local of Analyse, and the area's PDF417 bit (`m_hadPDF417Bit`) is read off m_codeArea.
  std::vector<PDF417PatternResult> m_results;
};

}  // namespace quorvex::qcr
