/*
 * Keeps a code area's edge numbers, the image side that each edge faces and the per-edge records
 * in step while the area is renumbered. SetCodeAreaOrientation picks a start corner from the
 * area's families and RestartAtCorner turns everything to it. The sides are then worked out afresh
 * from the top edge, so the vertices must be reordered first.
 */
#include "bounds/bound_input.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quorvex::qcr {
namespace {

// Of the two edges at the highest vertex, the flatter one.
int TopEdge(const QuadEdges& edges) {
  const auto highest = std::ranges::min_element(edges, {}, [](const auto& edge) { return edge.Start().y; });
  const int top = static_cast<int>(highest - edges.begin());
  const QVPointF ahead = ToFloat(edges[NextEdge(top)].Start() - highest->Start());
  const QVPointF behind = ToFloat(edges[PreviousEdge(top)].Start() - highest->Start());
  // A vertical edge counts as steepest and is tested first, which also avoids dividing by zero.
  const bool aheadIsSteeper =
      ahead.x == 0 || (behind.x != 0 && std::abs(ahead.y / ahead.x) > std::abs(behind.y / behind.x));
  return aheadIsSteeper ? PreviousEdge(top) : top;
}

// The corner that makes edges 2 and 3 the solid sides.
std::optional<int> DataMatrixStartCorner(const DataMatrixInfo& info) {
  std::vector<int> solid;
  for (int edge = 0; edge < 4; ++edge) {
    if (info.sides[edge].type == SideType::Solid) solid.push_back(edge);
  }
  if (solid.size() != 2) return std::nullopt;
  // With solid sides 1 and 2 this gives corner 3, and old edges 1 and 2 become 2 and 3. Sides 0
  // and 3 wrap round, so they are told apart below and give corner 1.
  if (solid[0] != 0) return OppositeEdge(solid[0]);
  return solid[1] == 1 ? 2 : 1;
}

// Nothing when the area's families give no rule.
std::optional<int> StartCorner(const QCR_CodeArea& area) {
  const int quarterTurn = area.barDirection == BarDirection::AlongEdges0And2 ? 1 : 0;
  if (area.format.Has(family::kQr)) {
    // Unconfirmed QR stops the choice here, even if other families are still possible.
    if (!area.format.IsConfirmed(family::kQr)) return std::nullopt;
    const auto open = std::ranges::find(area.qr.finders, false, &CodeAreaFinderPattern::IsPresent);
    // The corner without a finder becomes corner 2: if it is 3, the area restarts at 1.
    return OppositeEdge(static_cast<int>(open - area.qr.finders.begin()));
  }
  if (area.format.Has(family::kOneD | family::kDataBar)) return quarterTurn ? std::optional(1) : std::nullopt;
  if (area.format.Has(family::kPdf417)) return quarterTurn + (area.pdf417.reversed ? 2 : 0);
  if (area.format.Has(family::kDataMatrix)) return DataMatrixStartCorner(area.dataMatrix);
  return area.format.Has(family::kAztec) ? std::optional(0) : std::nullopt;
}

}  // namespace

CodeAreaBdInfo::CodeAreaBdInfo(QCR_CodeArea& area) : m_area(&area), m_inputEdges(area.GetEdges()) { ComputeSideIds(); }

CodeAreaBdInfo::CodeAreaBdInfo(const QV_LineSegmentEnhanced& line, ImageSide side)
    : m_loneLineArea(MakeRef<QCR_CodeArea>()), m_area(&*m_loneLineArea) {
  m_area->SetEdge(0, line);
  m_inputEdges[0] = line;
  m_sides[0] = side;
}

void CodeAreaBdInfo::ComputeSideIds() {
  const int top = TopEdge(m_area->GetEdges());
  for (int i = 0; i < 4; ++i) m_sides[(top + i) % 4] = kUprightSides[i];
}

void CodeAreaBdInfo::RestartAtCorner(int corner) {
  // Corner 0 is already the start, so nothing needs to move.
  if (corner < 1 || corner > 3) return;
  m_area->ReorderVertices(corner);
  ComputeSideIds();
  const auto restart = [corner](auto& records) { std::ranges::rotate(records, records.begin() + corner); };
  restart(m_inputEdges);
  restart(m_area->qr.finders);
  // The timing lines are kept per edge like the finders, so they are renumbered with them; left as they were, each
  // would name the edge beside its own after a restart.
  restart(m_area->qr.timingLines);
  restart(m_area->dataMatrix.sides);
}

void CodeAreaBdInfo::SetCodeAreaOrientation() {
  const std::optional<int> corner = StartCorner(*m_area);
  // Without a corner the angle stays untouched too, whereas corner 0 still gets it updated.
  if (!corner) return;
  RestartAtCorner(*corner);
  const BarcodeFormatContainer& format = m_area->format;
  if (!format.Has(family::kQr) && format.Has(family::kOneD | family::kDataBar | family::kPdf417)) {
    // The turn has been made, so its cause is reset; otherwise the next call would turn the area
    // again.
    m_area->barDirection = BarDirection::AlongEdges1And3;
    if (!format.Has(family::kOneD | family::kDataBar)) m_area->pdf417.reversed = false;
  }
  m_area->UpdateAngle();
}

}  // namespace quorvex::qcr
