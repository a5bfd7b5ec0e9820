#pragma once

#include <optional>

#include "locators/contour/zone_assembly.h"

namespace quorvex::qcr {

// Grows groups of bar blocks into postal areas.
class QCRPostalCodeContourLocator : public QCRBarcodeZoneLocatorBase {
 public:
  enum class GroupKind {
    FewBlocks,   // one or two blocks, which may be the tall bars of a postal code
    ManyBlocks,  // assembled as if it were a linear code
    Statistical  // the densest band of a crowded place, already in order
  };

  // `centres` holds the centres of all blocks, numbered as QVContourImg::BarBlock does.
  QCRPostalCodeContourLocator(const QVContourImg& source, const QVSpatialIndexOfPolygons& centres)
      : QCRBarcodeZoneLocatorBase(source), m_centres(centres) {}

  // Appends the area of the group, if it is one, and marks its blocks as used. A group that fails is marked too, but
  // of few blocks only the original ones.
  bool LocatePostalCodes(CodeAreaList& areas, ContourZoneInfo& zone, GroupKind kind, BlockFlags& flags);

 private:
  using Blocks = std::vector<int>;

  int TallestOf(const Blocks& blocks) const;
  void GrowGroup(ContourZoneInfo& zone, GroupKind kind, BlockFlags& flags);
  bool FitRectangle(QCR_CodeArea& area, const Blocks& blocks) const;
  void DropBlocksBeyondQuietZones(Blocks& blocks) const;
  bool BuildPostalAreaFromBlocks(QCR_CodeArea& area, Blocks& blocks) const;
  void CollectBlocksInsideArea(const QCR_CodeArea& area, Blocks& blocks, BlockFlags& flags) const;

  const QVSpatialIndexOfPolygons& m_centres;
  std::optional<QVSpatialIndexOfPolygons> m_barEnds;  // built on first use
};

}  // namespace quorvex::qcr
