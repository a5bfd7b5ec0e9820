#pragma once

#include "locators/contour/zone_assembly.h"

namespace quorvex::qcr {

// Chains the DataBar blocks of a contour image, side by side and of one height, into areas.
class QCRDataBarContourLocator : public QCRBarcodeZoneLocatorBase {
 public:
  // `index` holds the centres of the DataBar blocks.
  QCRDataBarContourLocator(const QVContourImg& source, const QVSpatialIndexOfPolygons& index)
      : QCRBarcodeZoneLocatorBase(source),
        m_blocks(source.GetDataBarConnBlockSet()),
        m_index(index),
        m_flags(m_blocks.size()) {}

  // Appends the area around a block, unless an earlier area has taken that block.
  bool LocateZone(CodeAreaList& areas, int seed);

 private:
  using Chain = std::vector<ZoneMemberRecord>;

  // `seedSide`, when given, is the seed's side towards the direction.
  void GrowChain(Chain& chain, const QV_LineSegmentEnhanced& startLine, int direction,
                 std::optional<QV_LineSegmentEnhanced> seedSide);

  const WorkVector<CodeConnBlock>& m_blocks;
  const QVSpatialIndexOfPolygons& m_index;
  BlockFlags m_flags;
};

}  // namespace quorvex::qcr
