// One scan row of a linear decoder: its runs, the window of them in use, and the units found along it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/point.h"
#include "platform/core/ref.h"
#include "symbology/oned/fragment_decoder.h"

namespace quorvex {
class QVMatrix;
}

namespace quorvex::qcr {

class QCR_CodeArea;

// The search entries grow a symbol inwards from its two ends and outwards from its middle guard.
inline constexpr int kStartEntry = 0;
inline constexpr int kLeftOfMiddleEntry = 1;
inline constexpr int kRightOfMiddleEntry = 2;
inline constexpr int kStopEntry = 3;
inline constexpr int kSearchEntryCount = 4;

constexpr bool EntryGrowsForward(int entry) { return entry == kStartEntry || entry == kRightOfMiddleEntry; }

// In m_nEntrySearch: the entry has not been searched on this row since it last moved.
inline constexpr int kNotSearched = -2;

// Indexes m_ptLine and m_bSideProbed.
enum RowSide { kStartSide = 0, kStopSide = 1 };

using RowLine = std::array<QVPoint, 2>;

struct UnitSearch {
  bool searchStart = true;
  bool searchStop = true;
  uint64_t format = 0;    // 0: the row's own
  bool rescore = true;    // rank competing guards by the characters that follow them
  bool weighing = false;  // the scan of possible formats, which weighs the formats against each other and reads no text
  bool alternateMatch = true;
  std::span<const ElementEdges> hints{};
  bool hintsReversed = false;
  int defaultModule = kTenthsPerModule;
};

struct ScoredGuardPair {
  GuardPair guards;
  int score = 0;
};

class QCROnedRowDecoder : public QVObjectBase {
 public:
  // Probes the decoder's image between two points.
  QCROnedRowDecoder(QCROnedDecoderBase& decoder, const RowLine& points, bool reversed);
  // Takes runs that are measured and normalised already.
  QCROnedRowDecoder(QCROnedDecoderBase& decoder, const RowLine& points, std::vector<OnedRun> runs);
  // Probes across a code area; `position` runs from 0 at its edge 0 to 1 at its edge 2.
  QCROnedRowDecoder(QCROnedDecoderBase& decoder, const QVMatrix& image, const QCR_CodeArea& area, bool reversed,
                    float position);

  int RunCount() const { return static_cast<int>(m_vecRuns.size()); }
  RunRange Window() const { return {m_nFirstRun, m_nLastRun}; }
  bool HasRuns(RunRange range) const {
    return range.first >= 0 && range.first <= range.last && range.last < RunCount();
  }
  bool HasRunsOf(const OnedUnit& unit) const { return HasRuns({unit.m_nFirstRun, unit.m_nLastRun}); }
  // Where one of this row's units starts and ends on the row scale.
  int StartOf(const OnedUnit& unit) const { return m_vecRuns[unit.m_nFirstRun].normalizedStart; }
  int EndOf(const OnedUnit& unit) const { return NormalizedEnd(m_vecRuns[unit.m_nLastRun]); }
  int GuardUnit(RowSide side) const { return side == kStartSide ? m_nStartGuardUnit : m_nStopGuardUnit; }
  bool HasBothGuards() const { return m_nStartGuardUnit != -1 && m_nStopGuardUnit != -1; }
  bool RunsRightToLeft() const { return m_ptLine[kStartSide].x > m_ptLine[kStopSide].x; }
  // Pixels on the probe line.
  int LineLength() const;

  // Narrows the row to the runs between two points and spreads them over [normStart, normEnd] of the row scale.
  void SetRunWindow(RowLine segment, int normStart, int normEnd, bool reversed, bool keepGuards);
  // Recomputes the positions of the `count` runs that a search entry reads next from the units on either side. No
  // caller would read a count back, so none is given.
  void RescaleRunsBetweenGuards(int count, int entry);
  // Puts the runs on the row scale so that the pixel at `offset` lies at `position`.
  void PlaceRuns(RunRange range, int offset, int position, double scale);
  // The same with the products taken in single precision, for a scale that is kept as a float.
  void PlaceRuns(RunRange range, int offset, int position, float scale);
  // Returns the number of merges.
  int MergeNarrowRuns(int lightLimit, int darkLimit);

  // Starts the unit list anew with one gap over the window, and the guards that the row has.
  void ResetUnitList();
  // False when the unit collides with one that the row has.
  bool InsertUnit(int unitIndex);
  void LinkEntry(int entry, int unit) { m_nEntryMatch[entry] = m_nEntryGuardUnit[entry] = unit; }
  // Searches the guard of one side unless that was done before.
  void CompleteGuards(RowSide side);
  // An unset range stands for the middle of the row.
  bool FindMiddleGuard(RunRange range = {});
  // The EAN-13 or UPC-E guards that lie the right number of runs apart, best first.
  std::vector<ScoredGuardPair> PairStartStopGuards();
  // Finds the guards near the ends of the window, records them and lists them.
  GuardPair SearchUnits(const UnitSearch& search = {});
  // Industrial 2 of 5 keeps every space narrow, so light narrower than the guard of that side, with more bars behind it
  // inside the located area, is where blur swallowed bars inside the symbol, and not its quiet zone. Two bars are
  // enough when both are wide: those of a guard that lost its narrow bar.
  bool IsGuardBeforeLostBars(RowSide side) const;
  // Reads the characters on the inner side of a guard and returns how many there are.
  int RematchUnitsBySide(int guardUnit, RowSide side, bool insert);

  int m_nRowPos = -1;  // y in the zone image, or a running number
  int m_nStartGuardUnit = -1;
  int m_nStopGuardUnit = -1;
  int m_nMiddleGuardUnit = -1;
  bool m_bStartOpen = true;  // false once the guard has to sit at this end of the line
  bool m_bStopOpen = true;
  std::vector<int> m_vecUnitIndices;    // tiles the window, in run order
  std::array<bool, 2> m_bSideProbed{};  // the end point of that side is known
  int m_nFirstRun = 0;
  int m_nLastRun = -1;
  RowLine m_ptLine{};  // run 0 begins at the first point
  uint64_t m_nFormat = 0;
  // Per search entry: the unit it stands on, the unit found beyond that one, and the unit that anchors the scale.
  // The first is named for the row's unit that matched the entry's, which is what it holds; the third for the guard
  // whose mapping set the row's scale.
  std::array<int, kSearchEntryCount> m_nEntryMatch{-1, -1, -1, -1};
  std::array<int, kSearchEntryCount> m_nEntrySearch{kNotSearched, kNotSearched, kNotSearched, kNotSearched};
  std::array<int, kSearchEntryCount> m_nEntryGuardUnit{-1, -1, -1, -1};
  bool m_bStartConfirmed = false;
  bool m_bStopConfirmed = false;
  bool m_bRowConfirmed = false;
  QCROnedDecoderBase* m_pDecoder;  // outlives its rows
  std::vector<OnedRun> m_vecRuns;

 private:
  void StartUnitList();
};

using RowRef = QVRef<QCROnedRowDecoder>;
using RowList = std::vector<RowRef>;

// Runs for alternating widths, the first a bar; `scale` is the normalised length of one pixel.
std::vector<OnedRun> BuildRunsFromWidths(std::span<const int> widths, float scale);

// The mean normalised length of the runs that are longer than the threshold; the threshold when they are few.
int MeanOfWideRuns(std::span<const OnedRun> runs, int threshold);

// Gives the runs their lengths on a scale on which `length` pixels make a row, and starts that tile it.
void NormalizeRuns(std::span<OnedRun> runs, int length);

}  // namespace quorvex::qcr
