#pragma once

#include "bounds/databar/databar_finder_rows.h"
#include "bounds/oned/oned_classifier.h"

namespace quorvex::qcr {

class DataBarScanFrame;

// Decides by its finder patterns whether an area holds a GS1 DataBar symbol, and records their rows on the area.
class DataBarClassifier : public OneDBarcodeClassifier {
 public:
  DataBarClassifier(const QVMatrix& binaryImage, const QCR_CodeArea& area, uint64_t formatIds);

  void Analyse() override;
  bool ApplyToCodeArea(QCR_CodeArea& area) override;

 private:
  enum class Level { NotDataBar, Weak, Confident };

  DataBarScanFrame MakeFrame() const;
  Level SearchWholeFrame(DataBarScanFrame& frame);
  bool IsWorthCuttingIntoStrips(const QV_Quad& quad) const;
  Level SearchStrips(const DataBarScanFrame& frame);
  std::optional<Level> JudgeRows(const DataBarScanFrame& frame);
  std::optional<Level> JudgeWithExtensions(DataBarScanFrame& frame);
  Level JudgeLoneHits() const;
  bool FindFurtherRows(const DataBarScanFrame& frame);
  DataBarSymbolCandidate AcceptBestSymbol();

  float GetFinderModuleSize() const;
  void ApplyConfidentVerdict(QCR_CodeArea& area) const;
  void RecordRowCompleteness(QCR_CodeArea& area) const;

  const ScanRowsInfo m_scanRows;  // as the area had them
  // One list of hits serves both passes, so there is no other list to clear (`m_hitLists`). Whether the area's rows
  // are trusted or still pending (`m_rowsTrusted`, `m_rowsPending`) is read from them where it matters, and the mark
  // of a one-dimensional extension (`m_extendedOneD`) is worked out where the row search hands it to the linear
  // scoring.
  DataBarFinderHits m_hits;
  // The `DataBarRowList` of the rows accepted: their mean score (`m_meanScore`) is worked out where it is judged, not
  // kept.
  DataBarFinderRows m_acceptedRows;
  Level m_level = Level::NotDataBar;
  bool m_detected = false;
  bool m_stacked = false;
  bool m_flipped;
  // Until a further row is found their points are (-1, -1) rather than the origin, and a confident verdict hands them
  // on as they are: the side adjusters tell a row marked found without its points by them, where the origin would be
  // taken for a finder in the image's corner.
  RowBeyondEdge m_rowBeyondEdge0;
  RowBeyondEdge m_rowBeyondEdge2;
  int m_rowHeight = -1;
  float m_confidence = 0;
};

}  // namespace quorvex::qcr
