#pragma once

#include <optional>

#include "locators/scan/bullseye_scan_locators.h"
#include "locators/scan/scan_locator_base.h"

namespace quorvex::qcr {

// A walk from `from` in `step` to the first ink, and along the side of a symbol that begins there.
struct EdgeRequest {
  QVPoint from;
  QVPoint step;
  int minLength;
  int maxLength;
  SideType type = SideType::Unknown;  // Unknown takes either
  // The light module at the corner of the two timing sides lies at the end of this edge, not before its start.
  bool endsAtLightCorner = false;
};

struct EdgeTrace {
  QV_LineSegmentEnhanced line;
  SideType type;
};

// A solid side is one run of ink of an accepted length from the edge on; a timing side more than four runs of about a
// module, whose length with one module more is accepted. Nothing when the edge is more than three modules away or
// less than five pixels from the image's side. A failed trace gives no start point: every caller drops it. This is
// the DataMatrix locator's `ScanRuns` edge walk as a free function, its -1 result being the empty optional.
std::optional<EdgeTrace> TraceEdgeRuns(const QVMatrix& image, const EdgeRequest& request, float moduleSize);

// Finds upright DataMatrix symbols from a row that runs along a timing side.
class QCRDMDirectScanLocator : public QCRDirectScanLocatorBase {
 public:
  QCRDMDirectScanLocator(const QVContourImg& source, float minRowsToColumnsRatio)
      : QCRDirectScanLocatorBase(source), m_minRatio(minRowsToColumnsRatio) {}

  // True when it gave a new area. Its vertex 0 is the corner of the L. This is `ScanDataMatrixWindow`: the traces from
  // the stretch and the quadrilateral they give belong to this locator, as nothing else of the manager reads them.
  bool LocateDataMatrixFromStretch(const ModuleStretch& stretch);
  // The quarter turns clockwise from the top side of the image to the side that edge 0 of the current area faces.
  // It stands for a corner-order word of four vertex indices, one byte each, that would name the rotation: the
  // vertices are stored already turned, so only which of the four rotations it was is left to hand out.
  int FirstEdgeSide() const { return m_firstEdgeSide; }

 private:
  float m_minRatio;
  int m_firstEdgeSide = 0;
};

}  // namespace quorvex::qcr
