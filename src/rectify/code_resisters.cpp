#include "rectify/code_resisters.h"

namespace quorvex::qcr {
namespace {

// The points of the area that the outer-quad road carries into the rectified image.
constexpr int kQRCarriedPoints = 8;  // the corners and the finder centres

}  // namespace

ResistDeformationQRCode::ResistDeformationQRCode(const QVMatrix& grayImage, const QCR_CodeArea& area, int scale,
                                                 const DeformationResistingModeSetting& setting,
                                                 const QVTimeoutChecker* timeout, float moduleSize)
    : ResistDeformationByLines(grayImage, area, scale, setting, timeout, moduleSize) {
  if (GetModuleSize() <= 0 || IsTimeUp()) return;
  // The area's finder records are in its own coordinates, which the working image has enlarged.
  for (int i = 0; i < 4; ++i) {
    CodeAreaFinderPattern record = area.qr.finders[i];
    if (record.score >= 0) {
      record.moduleSize *= static_cast<float>(scale);
      record.centre = record.centre * static_cast<float>(scale);
      for (QVPoint& corner : record.corners) corner = corner * scale;
    }
    m_finderRecords[i] = record;
  }
  if (!UsesOuterQuad() && GetResolvedMode() != DRM_BROAD_WARP) return;
  for (int i = 0; i < 4; ++i) {
    if (m_finderRecords[i].score > 0) {
      const QVPointF centre = m_finderRecords[i].centre;
      CarriedPoints()[i] = {static_cast<int>(centre.x), static_cast<int>(centre.y)};
    }
  }
  PrepareOuterQuad(area, kQRCarriedPoints);
}

bool ResistDeformationQRCode::RectifyByGrid(QCR_CodeArea& area, QVMatrix& output, int scale) const {
  if (!ResistDeformationByLines::RectifyByGrid(area, output, scale)) return false;
  for (int i = 0; i < 4; ++i) {
    if (m_finderRecords[i].score <= 0) continue;
    const QVPoint centre = CarriedPoints()[i];
    area.qr.finders[i].centre = ToFloat(centre);
    area.qr.finders[i].moduleSize = GetModuleSize();
  }
  return true;
}

}  // namespace quorvex::qcr
