#pragma once

#include <array>
#include <optional>

#include "bounds/classify/format_options.h"
#include "bounds/classify/single_format_classifier.h"

namespace quorvex::qcr {

// Completes the finder patterns that the locator has recorded, looks for the timing patterns between them, and decides
// which corner is the one without a finder pattern.
class QRCodeClassifier : public SingleFormatClassifier {
 public:
  QRCodeClassifier(const QVMatrix& binaryImage, const QCR_CodeArea& area,
                   const QCR_BarcodeReaderTaskSetting* taskSetting);

  void Analyse() override;
  bool ApplyToCodeArea(QCR_CodeArea& area) override;

 private:
  // Corners count modulo 4. Edge i leads from corner i to the next.
  const CodeAreaFinderPattern& Finder(int corner) const { return m_records.finders[corner % 4]; }
  int EdgeTimingScore(int edge) const;
  int WeightedEdgeTimingScore(int edge) const;
  int CountFindersFrom(int corner) const;

  void SearchMissingFinders();
  void FindTimingBetweenFinders(int edge);
  void FindTimingFromLoneFinder(int corner);
  std::optional<int> FindFirstCorner() const;
  std::optional<int> FindFirstCornerByEvidence() const;
  bool AreFindersInProportion(int firstCorner) const;
  bool HasFinderInItsCorner() const;

  const QCR_BarcodeReaderTaskSetting* m_taskSetting;
  // The slots (`QRFinderSlot` in `m_finders`, `QRTimingSlot` in `m_timings`) are the finder and timing records held
  // here; a slot without a finder or timing line is a record that is not present.
  QRInfo m_records;
  // In place of a status word per finder and timing slot: these two flags are all of a slot's status that is read.
  std::array<bool, 4> m_foundByCornerSearch{};
  // Per timing line: seen running from one finder pattern to the other.
  std::array<std::array<bool, 2>, 4> m_timingBetweenFinders{};
  // The first of the three corners in a row that hold the finder patterns; it stands for `m_arrangement`, and the
  // corner before it is `m_missingCorner`. Which rule chose it, and with what score (`m_arrangementScore`), is not
  // kept: only the corner and the one left without a finder pattern are read. The counts of finder patterns
  // (`m_finderCount`, `QRInfo::FinderCount`), of timing edges (`m_timingEdgeCount`, a local count in `Analyse`) and
  // per corner (`m_cornerFinderCounts`, `CountFindersFrom`) are worked out from the records where needed, and the
  // corner searches (`m_cornerSearches`) live only for their call.
  std::optional<int> m_firstCorner;
};

}  // namespace quorvex::qcr
