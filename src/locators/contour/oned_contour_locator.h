#pragma once

#include "locators/bar_zones.h"
#include "locators/contour/zone_assembly.h"

namespace quorvex::qcr {

// Turns the blocks assembled around a seed into areas of linear, DataBar, PDF417 and MicroPDF417 codes.
class QCR1DContourLocator : public QCRBarcodeZoneLocatorBase {
 public:
  explicit QCR1DContourLocator(const QVContourImg& source);

  // Appends an area for each group of closely spaced members, and marks the members as used whatever comes of them.
  // False when the zone, or one of its groups, is rejected.
  bool LocateZone(CodeAreaList& areas, int seed, ContourZoneInfo& zone, BlockFlags& flags) const;

  // Whether the contour of a bar takes a detour along one of its long sides, as a MicroPDF417 row address pattern's
  // does.
  bool IsBarSideRagged(const CodeConnBlock& bar) const;

 private:
  using Members = std::vector<ZoneMemberRecord>;
  struct GroupSides {
    QV_LineSegmentEnhanced first;
    QV_LineSegmentEnhanced last;
  };

  const CodeConnBlock& BlockOf(const ZoneMemberRecord& member) const { return m_blocks[member.index]; }

  Members FindBarsInLine(const ContourZoneInfo& zone) const;
  bool CompleteDataBarRow(ContourZoneInfo& zone) const;
  void DropOutliersOfFewBars(Members& members) const;
  bool IsPlausiblePair(const Members& members) const;
  bool ReviewFewColumns(ContourZoneInfo& zone) const;
  float GapThreshold(const ContourZoneInfo& zone) const;

  QVRef<QCR_CodeArea> BuildArea(ContourZoneInfo& zone, MemberRange group, bool holdsSeed) const;
  bool IsBent(const Members& members, MemberRange group) const;
  std::optional<CrossLines> FitCrossLinesThroughBarEnds(const Members& members, MemberRange group) const;

  void JudgeStartAndStop(QCR_CodeArea& area, const ContourZoneInfo& zone, MemberRange group,
                         const GroupSides& sides) const;
  StackedZoneEnd CountEndBars(const Members& members, MemberRange group, bool atFirst) const;
  bool HasAlignedColumns(const Members& members, MemberRange group) const;

  // The contours themselves are read through the contour image, so no pointer to them is kept.
  const WorkVector<CodeConnBlock>& m_blocks;
  FormatFamily m_wanted;
};

}  // namespace quorvex::qcr
