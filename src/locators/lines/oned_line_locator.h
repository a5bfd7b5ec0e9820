#pragma once

#include <optional>
#include <vector>

#include "locators/lines/bar_collection.h"
#include "locators/lines/column_spans.h"

namespace quorvex::qcr {

// Two neighbouring edges with ink between them: one entry of the gap list that the judgement of a bar group measures
// and hands on. Named for the bar that lies between the edges; the widths with paper between are the group's spaces.
struct MeasuredBar {
  float width = 0;
  int firstLine = 0;
  int secondLine = 0;
};

// Turns a group of parallel lines into areas of linear, DataBar, PDF417 and MicroPDF417 codes.
class QCR1DLineLocator : public QCRLineSegsLocatorBase {
 public:
  // A smaller group can only be a MicroPDF417, whose other edges are too ragged to be lines.
  static constexpr size_t kMinEdges = 7;

  // `keepMixed` keeps zones whose bars run into other print.
  QCR1DLineLocator(const QVContourImg& source, const QVImgLineSet& lineSet, LineStates& states, bool keepMixed);

  // Appends an area for each stretch of closely spaced edges, and marks the lines it has examined. True when the seed
  // has become part of a zone. The group's offsets are used up.
  bool LocateZones(CodeAreaList& areas, BarEdgeGroup& group, const std::vector<MeasuredBar>& bars);

 private:
  using Edges = std::vector<ZoneMemberRecord>;

  const QV_ContourLine& LineOf(const ZoneMemberRecord& edge) const { return m_lines[edge.index]; }
  void MarkExamined(const Edges& edges, int first, int last);
  bool LocateDrawnZones(CodeAreaList& areas, const BarEdgeGroup& group);
  std::optional<ColumnField> FindDrawnWideSpanField(const BarEdgeGroup& group) const;

  MemberRange TrimToWholeBars(const Edges& edges, MemberRange range, const std::optional<ColumnField>& columns);
  // `isReversed` tells whether the corners were put in the other order to run clockwise.
  std::optional<QuadPoints> FindCorners(const BarEdgeGroup& group, MemberRange range, bool isMainRange, int longestLine,
                                        bool& isReversed) const;
  bool IsZoneCoveredByBlobs(const QV_Quad& zone, const std::vector<MeasuredBar>& bars) const;
  void RecordColumns(QCR_CodeArea& area, const Edges& edges, MemberRange range, const ColumnField& columns) const;
  bool AreContoursMixed(const Edges& edges) const;
  QVRef<QCR_CodeArea> MakeArea(const QuadPoints& corners, const Edges& edges, MemberRange range) const;
  void DrawZoneForDebug(const QCR_CodeArea& area);

  // False when the time is spent.
  bool LocateFewLineMicroPDF417(CodeAreaList& areas, const Edges& edges);
  bool HoldsModules(const QV_ContourLine& a, const QV_ContourLine& b, float module, bool isCodewordColumn) const;

  // No seed-index pointer is kept: the caller stops on its own time check at the next line. The bars keep only their
  // widths and lines, since nothing reads more of them.
  FormatFamily m_wanted;  // the wanted PDF417, MicroPDF417, linear and DataBar families, one bit each
  bool m_keepMixed;
  QVMatrix m_debugImage;  // a member, so it needs no release of its own
};

}  // namespace quorvex::qcr
