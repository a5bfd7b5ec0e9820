#pragma once

// What the contour and line locators share: turning a group of bar-like members into the sides of a zone.

#include <span>
#include <vector>

#include "codemodel/code_area.h"
#include "platform/analysis/code_conn_block.h"
#include "platform/analysis/contour_image.h"
#include "platform/analysis/line_set.h"
#include "platform/analysis/min_rect.h"
#include "platform/core/line_segment.h"

namespace quorvex::qcr {

// Locators live on a driver's stack, for one contour image. They are plain classes with no virtual bases; the flag,
// line-set, line and link-list pointers are not kept here, since the line locators hold their own.
class QCRBarcodeZoneLocatorBase {
 public:
  explicit QCRBarcodeZoneLocatorBase(const QVContourImg& source) : m_source(source) {}

 protected:
  const QVMatrix& Image() const { return m_source.GetBinImg(); }
  QVRef<QCR_CodeArea> NewCodeArea() const { return MakeRef<QCR_CodeArea>(m_source.GetWidth(), m_source.GetHeight()); }

  const QVContourImg& m_source;
};

// A contour block or a line that belongs to a zone.
struct ZoneMemberRecord {
  int index = 0;
  // The signed distance from the zone's reference side; once the members are sorted, the gap to the next one.
  float offset = 0;
  bool sameDirection = true;
  bool paired = false;  // the other edge of its bar has been found
  float pairWidth = -1.0f;
};

// Positions in a list of members, both included.
struct MemberRange {
  int first = 0;
  int last = 0;

  int size() const { return last - first + 1; }
};

struct MemberGroups {
  std::vector<MemberRange> groups;  // the largest first
  // -1 when the member is absent or in no group, as 0 names the main group. No zone builder reads it so far.
  int groupOfMember = -1;
};

// Splits sorted members where their gap reaches the threshold, joins sizeable groups that are at most twice that
// apart, and tells which group holds the member with the given index. This is `SplitGroupIntoRuns`, named for the
// zones it serves beside the bar groups; `smallGroups` is its short flag. Kept: a group exactly twice the threshold
// away still joins (at most, not below, twice), so that a gap on that bound does not split one zone in two.
MemberGroups GroupZoneRecordsByGap(std::span<const ZoneMemberRecord> records, int memberIndex, float gapThreshold,
                                   bool smallGroups);

// Moves the two lines that cross the bars onto the ends of the shorter end bar, turns them along the axis, and makes
// them run opposite ways. The shorter end bar (end line 2 when both are equal) is the one measured against the main
// line: the cross lines must pass through both ends of the zone, and the shorter bar bounds that. One of them is
// reversed when they run the same way, so that they end up opposite.
void AlignZoneSideLines(const QV_LineSegmentEnhanced& mainLine, QV_LineSegmentEnhanced& crossA,
                        QV_LineSegmentEnhanced& crossB, const QV_LineSegmentEnhanced& endLine1,
                        const QV_LineSegmentEnhanced& endLine2, const QV_LineSegmentEnhanced& axis);

// The line through the middles of the end bars, or of bars of typical length when the end bars differ. This is
// `BuildZoneEndLine`: it returns the line, as what it joins is the zone's axis from end bar to end bar.
QV_LineSegmentEnhanced FitZoneAxisThroughTypicalBars(const QV_LineSegmentEnhanced& endLine1,
                                                     const QV_LineSegmentEnhanced& endLine2,
                                                     std::span<const ZoneMemberRecord> records, MemberRange range,
                                                     std::span<const QV_ContourLine> lines);
QV_LineSegmentEnhanced FitZoneAxisThroughTypicalBars(const QV_LineSegmentEnhanced& endLine1,
                                                     const QV_LineSegmentEnhanced& endLine2,
                                                     std::span<const ZoneMemberRecord> records, MemberRange range,
                                                     std::span<const CodeConnBlock> blocks, QVPoint reference);

// The plain bars before the first, or after the last, codeword column of a stacked zone.
struct StackedZoneEnd {
  int barCount = 0;
  int raggedCount = 0;
  const CodeConnBlock* innerBar = nullptr;  // when known, the module size is estimated from it and the side line
  QV_LineSegmentEnhanced sideLine;
};

// Adds PDF417 or MicroPDF417 to the area: start and stop patterns are straight, row address patterns are ragged. This
// is `SetPDF417FamiliesFromPatternCounts`, the four counts held as two ends of the zone. The confidence tells how much
// was seen: 90 with both patterns found, 70 with one, 10 more when the found patterns' bar counts are exact, for
// either family alike; a zone that is neither keeps both families, MicroPDF417 at 65.
void JudgePdf417StartStopPatterns(QCR_CodeArea& area, const StackedZoneEnd& start, const StackedZoneEnd& stop);

// A negative half-width stands for ten times the line's length.
QuadPoints BuildRectAroundLineSegment(const QV_LineSegmentEnhanced& line, float halfWidth);

// The straight side of a codeword column; of a bar the long side away from the point, of a hole the one towards it.
QV_LineSegmentEnhanced SelectZoneSideSegment(const CodeConnBlock& block, QVPoint point);

QuadPoints GetRotatedRectCorners(const QVRotatedRect& rect);

}  // namespace quorvex::qcr
