#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "locators/zone_locator.h"

namespace quorvex::qcr {

// One byte for each line of a line set, shared by the locators of one search. Bits are added, with one exception: the
// DataMatrix line locator clears kRecheck on the seed and partner lines it takes. The Aztec line locator clears
// nothing; it changes the states only by marking the lines inside its area.
using LineStates = std::vector<uint8_t>;

namespace line_state {
constexpr uint8_t kRecheck = 1;  // taken by a doubtful zone or group: it may still be the arm of a DataMatrix
// What the line's end neighbours suggest.
constexpr uint8_t kBar = 2;
constexpr uint8_t kFinderSide = 4;
constexpr uint8_t kLSide = 8;
// What has come of it.
constexpr uint8_t kExamined = 16;
constexpr uint8_t kInLinearZone = 32;
constexpr uint8_t kInQrZone = 64;
constexpr uint8_t kInDataMatrixZone = 128;
constexpr uint8_t kSettled = kExamined | kInLinearZone | kInQrZone | kInDataMatrixZone;
// Stands in for the state while a group of bars is being collected.
constexpr uint8_t kHeld = 255;

// The walk through the lines of an image passes over a line that a zone has used, unless the line is marked for
// re-checking.
constexpr bool IsPassedOver(uint8_t state) { return (state & kSettled) && !(state & kRecheck); }
// A new line, or one marked for re-checking, is classified anew; any other is offered as the class its state holds.
constexpr bool IsClassifiedAnew(uint8_t state) { return state == 0 || (state & kRecheck); }
// A line marked for re-checking is offered to a locator only as the L side of a DataMatrix.
constexpr bool IsOfferedAs(uint8_t state, uint8_t kind) { return !(state & kRecheck) || kind == kLSide; }
}  // namespace line_state

// How far two lines are from a right angle: under 10 degrees, under 20, or more. This is a neighbour's `angleClass`
// (0, 1, 2).
enum class CornerSkew { None, Slight, Strong };

// A line that meets another at one of its ends, roughly at right angles.
// The line found at one end of another, as the classifier hands it to the locators: this is `LineEndPartner`, with
// `nearStart` for its corner-at-first-vertex flag and `skew` for its angle class. A partner reached across a gap is
// held as the line itself, so no negative index codes that.
struct LineNeighbour {
  static constexpr int kNone = -1;

  int line = kNone;
  bool nearStart = false;       // it touches with its start
  bool sharesEndPoint = false;  // in the very same pixel
  CornerSkew skew = CornerSkew::None;
};

// What the locators that assemble zones from lines share. No finest-grid pointer or cell-list scratch is kept (the
// index answers by cell), nor a format mask (the locators that need one take it themselves), nor a contour link-list
// address: our lines carry their own links.
class QCRLineSegsLocatorBase : public QCRBarcodeZoneLocatorBase {
 public:
  QCRLineSegsLocatorBase(const QVContourImg& source, const QVImgLineSet& lineSet, LineStates& states)
      : QCRBarcodeZoneLocatorBase(source),
        m_lineSet(lineSet),
        m_lines(lineSet.GetLinesVec()),
        m_index(lineSet.GetSpatialIndexOfLines()),
        m_states(states) {}

  // Adds a zone's state to the unsettled lines in its cells; for a linear zone, to those whose middle is near it.
  // False, with the marking unfinished, when the time is spent. The cells walked are always those of the corners as
  // given: for a linear zone the quadrilateral grows, by a quarter of the shorter of its two mean side lengths, only
  // for the test of a line's middle, so a line counts when it has an entry in a cell of the zone itself.
  bool MarkLinesInsideQuad(const QuadPoints& corners, uint8_t zoneState, bool markRecheck);

 protected:
  using Neighbours = std::vector<LineNeighbour>;

  bool IsTimeSpent() const { return IsNeedExiting(m_source.GetTimeoutChecker()); }
  // Lines drawn on a document page come without a binary image: only the lines tell. The mode is read from the source
  // whenever it is asked, in place of a flag that the walk would set, so no locator can be left with a stale one.
  bool IsVectorMode() const { return Image().GetRows() < 1; }
  // A group of lines may fill many cells; the clock is asked at every so many of their entries.
  static constexpr int kEntriesPerClockCheck = 500;
  bool IsTimeSpentAt(int entry) const { return entry % kEntriesPerClockCheck == 0 && IsTimeSpent(); }
  // The share of background; 0 for a quadrilateral outside the image.
  float CalcZeroPixelRatioInQuad(const QuadPoints& corners) const;
  // The lines with both ends in `bounds` that start in a cell of `corners`, each once. With `isTimeSpent`, the clock is
  // asked at every so many entries, and the search ends, setting it, when the time is spent.
  WorkVector<int> CollectLinesInsideQuad(const QuadPoints& corners, const QuadPoints& bounds, int level = 0,
                                         bool* isTimeSpent = nullptr) const;
  // Replaces `neighbours` by those at the start (0) or the end (1) of a line. False when there are more than three,
  // or when the time is spent (`IsTimeSpent` then tells). This is `CollectLinesAtEndPoint`, taking the line and its
  // end rather than a point in cell units and a partner entry: the lines it finds are the neighbours themselves.
  bool CollectEndNeighbourLines(int line, int end, Neighbours& neighbours) const;

  QVPoint NearEnd(const LineNeighbour& neighbour) const {
    return m_lines[neighbour.line].GetVertex(!neighbour.nearStart);
  }
  QVPoint FarEnd(const LineNeighbour& neighbour) const {
    return m_lines[neighbour.line].GetVertex(neighbour.nearStart);
  }

  const QVImgLineSet& m_lineSet;
  const ContourLines& m_lines;
  const QVSpatialIndexOfLines& m_index;
  LineStates& m_states;

 private:
  void AddNeighboursAlongContour(int line, int end, Neighbours& neighbours) const;
};

// Sorts a group of six edges or more by offset, and pairs the neighbours that bound one bar.
void CollectBarsFromContourLinePairs(const QVContourImg& source, const QVImgLineSet& lineSet,
                                     std::vector<ZoneMemberRecord>& edges);

// Whether the contour keeps close to a line; without a limit for the mean deviation, it grows with the line's length.
// The counters below limits: the mean deviations stay below `meanLimit` and the greatest ones below `meanLimit` + 1,
// that is within it, as every caller wants the second limit one above the first; so only one limit is taken. This is
// `IsLineCountersBelowLimits` under a shorter name.
bool IsLineClean(const QV_ContourLine& line, int meanLimit = -1);

}  // namespace quorvex::qcr
