// The search of one alignment pattern of the QR grid, and the contour lines of its module boundaries.

#include <algorithm>

#include "platform/core/math_utils.h"
#include "rectify/qr_resister.h"
#include "symbology/qr/alignment_centre_search.h"

namespace quorvex::qcr {
namespace {

// Without nested outlines among the lines, the grey image is searched over eight modules about the estimate.
constexpr float kWindowModules = 8.0f;
constexpr float kLineReachModules = 3.0f;
// A boundary's line lies within half a module of where the pattern puts it.
constexpr float kBoundaryReachModules = 0.5f;
constexpr std::array<float, 4> kQrAlignmentLinesBoundaryOffsets{-1.5f, -0.5f, 0.5f, 1.5f};

}  // namespace

void ResistDeformationQRCode::LocateAlignPatternByLines(AlignPatternWithGroupIndex& record) const {
  const float ms = m_context.moduleSize;
  const QVPoint estimate = record.estimatedCentre;
  AlignmentSearchRecord search{.laidOut = estimate};
  if (m_context.lineIndex) {
    FindNestedQuadrilaterals(search, GetBinaryImage(), *m_context.lineIndex, GetLines(), ms, m_context.lineIndexLevel);
  }
  if (search.found.x < 0) {
    const QVMatrix& gray = *m_context.grayImage;
    const int half = MathUtils::round(kWindowModules * ms / 2);
    const int left = std::max(0, estimate.x - half);
    const int top = std::max(0, estimate.y - half);
    const int right = std::min(gray.GetCols(), estimate.x + half);
    const int bottom = std::min(gray.GetRows(), estimate.y + half);
    if (right - left < 2 || bottom - top < 2) return;
    const QVPoint origin(left, top);
    AlignmentSearchRecord windowed{.laidOut = estimate - origin};
    SearchAlignmentPatternCentre(windowed, gray.Crop({left, top, right - left, bottom - top}), ms, Timeout());
    if (windowed.found.x < 0) return;
    search.found = windowed.found + origin;
  }
  record.foundCentre = search.found;

  // The nearest line of each boundary's direction to the boundary's point beside the centre.
  const int reach = MathUtils::round(kLineReachModules * ms);
  const QVPoint c = record.foundCentre;
  const QV_Quad box(QVPoint(c.x - reach, c.y - reach), QVPoint(c.x + reach, c.y - reach),
                    QVPoint(c.x + reach, c.y + reach), QVPoint(c.x - reach, c.y + reach));
  const std::vector<int> near = QueryLinesInBox(m_context, box);
  const std::vector<QV_ContourLine>& lines = GetLines();
  for (int family = 0; family < 2; ++family) {
    for (int s = 0; s < 4; ++s) {
      const int offset = MathUtils::round(kQrAlignmentLinesBoundaryOffsets[s] * ms);
      const QVPoint at = family == 0 ? QVPoint(c.x, c.y + offset) : QVPoint(c.x + offset, c.y);
      int best = -1;
      float bestDistance = 0;
      for (const int line : near) {
        if (lines[line].GetLineDirectionStatus() != family) continue;
        const float distance = CalcDistanceFromPointToSegment(at, lines[line]);
        if (distance > kBoundaryReachModules * ms || (best >= 0 && distance >= bestDistance)) continue;
        best = line, bestDistance = distance;
      }
      record.lineIndex[4 * family + s] = best;
    }
  }
  record.state = AlignState::Searched;
}

}  // namespace quorvex::qcr
