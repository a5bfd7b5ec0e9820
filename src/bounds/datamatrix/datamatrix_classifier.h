#pragma once

#include <array>
#include <vector>

#include "bounds/classify/format_options.h"
#include "bounds/classify/single_format_classifier.h"
#include "bounds/datamatrix/datamatrix_side.h"

namespace quorvex::qcr {

// Looks for the finder of a DataMatrix symbol: two adjacent solid sides, and timing patterns on the other two.
class DataMatrixClassifier : public SingleFormatClassifier {
 public:
  // Analyse writes the verdict into `area`, after each guess at the corner that holds the solid L.
  DataMatrixClassifier(const QVMatrix& binaryImage, QCR_CodeArea& area,
                       const QCR_BarcodeReaderTaskSetting* taskSetting);

  void Analyse() override;
  // Answers for DataMatrix alone, not for any family left: the format classifier does not read the answer.
  bool ApplyToCodeArea(QCR_CodeArea& area) override { return area.format.Has(family::kDataMatrix); }
  // The distances from a side, ascending, at which its lines are probed.
  const std::array<int, 7>& Offsets() const { return m_offsets; }

 private:
  using SideTypes = std::array<SideType, 4>;

  bool TryHypothesis(const SideTypes& expected);
  void StartFromKnownSides();
  bool Probe(int side, int distance, bool bridgeGaps);
  void ProbeAllSides();
  void PromoteBestCoveredSide();
  void SearchTimingSidesAgain();
  void SearchSolidSidesAgain();
  void DropSidesWithNothingBehind();
  void TraceBentTimingSides();
  std::vector<int> SidesOfType(SideType type) const;
  int Count(SideType type) const;
  float MeanTimingThickness() const;

  bool WriteDataMatrixVerdict();
  bool AcceptSolidCorner(const std::vector<int>& solid, const std::vector<int>& timing);
  bool AcceptDamagedFinder(const std::vector<int>& solid, const std::vector<int>& timing);
  bool IsOddSquare() const;

  QCR_CodeArea& m_area;
  const QCR_BarcodeReaderTaskSetting* m_taskSetting;
  const bool m_deformationEnabled;
  // The locator has put the solid L at corner 3.
  const bool m_oriented;
  std::array<int, 7> m_offsets{};  // the distances from a side at which it is probed
  std::vector<DataMatrixSide> m_sides;
  std::array<SideFinding, 4> m_findings;
  SideTypes m_expected{};
};

}  // namespace quorvex::qcr
