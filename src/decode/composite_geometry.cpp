#include "decode/composite_geometry.h"

#include <algorithm>
#include <utility>

#include "bounds/edge_search/large_distance_adjuster.h"
#include "bounds/probes/pixel_profile.h"
#include "codemodel/geometry.h"

namespace quorvex::qcr {
namespace {

using CompositeGeometryLine = QV_LineSegmentEnhanced;

bool LeavesImage(const CompositeGeometryLine& line, const QVMatrix& image) {
  return line.IsOutOfBounds(image.GetCols(), image.GetRows());
}

float InkShare(const QVMatrix& image, const CompositeGeometryLine& line, int copyDistance = 0) {
  return CalcMaxPixelRatioAlongParallelLines(image, line, kInk, copyDistance);
}

CompositeGeometryLine PushOutOverSameBars(CompositeGeometryLine edge, int module, const QVMatrix& image) {
  constexpr int kMinRuns = 30, kMinSimilarity = 75, kMinStep = 2;
  const QV_BinaryImageProbeLine reference(image, edge);
  if (reference.RunCount() < kMinRuns) return edge;
  // The runs are compared by colour and pixel length alone, with the default tolerances (a quarter of the length for
  // the shift, a fifth of a run for its width): no normalised run values nor length-sorted copies are read, so none
  // are made. A line that has left the image has no runs, and so is like nothing. A module of 0 gives no step at all,
  // which leaves the edge where a probe at no distance would.
  // A step is tried on a moved copy, which is kept when it matches; a rejected step leaves the edge where it was,
  // rather than moving it out and back, which on whole pixels could leave it a pixel off.
  for (int step = 2 * module; step >= kMinStep;) {
    const QV_BinaryImageProbeLine moved(image, edge.Translated(Direction::Left, step));
    if (QV_BinaryImageProbeLine::GetSimilarityScoreForSegmet(reference.GetSegmentInfoVector(),
                                                             moved.GetSegmentInfoVector()) >= kMinSimilarity) {
      edge = moved;
    } else {
      step /= 2;
    }
  }
  return edge;
}

// The separator of an EAN or UPC composite is a few marks at either end, so one end of the edge must have ink beyond.
bool HasInkBeyondEnd(CompositeGeometryLine edge, Alignment droppedEnd, int module, const QVMatrix& image) {
  constexpr int kLines = 5, kMaxEmptyLines = 1;
  edge.StretchLength(droppedEnd, -0.8, StretchMode::ShareOfLength);
  const int step = std::max(2, MathUtils::trunc(0.3 * module));
  int emptyLines = 0;
  for (int line = 0; line < kLines; ++line) {
    edge.TranslateBasedOnDirection(Direction::Left, step);
    if (LeavesImage(edge, image)) return false;
    if (InkShare(image, edge) == 0 && ++emptyLines > kMaxEmptyLines) return false;
  }
  return true;
}

// Strides outward, and goes back to cross each bound of the component module by module.
class ComponentWalk {
 public:
  ComponentWalk(const CompositeGeometryLine& edge, int module, const QVMatrix& image)
      : m_image(image), m_module(module), m_step(module), m_line(edge) {}

  std::optional<QuadPoints> Run() {
    constexpr float kDense = 0.35f, kSparse = 0.15f;
    std::optional<CompositeGeometryLine> nearSide;
    bool entered = false;
    for (int lines = 0; lines < (entered ? 40 : 20) && Advance(); ++lines) {
      const float ink = InkShare(m_image, m_line);
      if (ink > 0.01f && ink < 0.1f) {  // the separator
        entered = true;
        if (!m_approaching && !m_atBorder) m_step = std::min(m_step + m_module, kStride * m_module);
      } else if (entered && (nearSide ? ink < kSparse : ink > kDense)) {
        if (!std::exchange(m_approaching, !m_approaching)) {
          m_line = m_previous;
          m_step = m_module;
        } else if (nearSide) {
          return QuadPoints{m_previous.Start(), m_previous.End(), nearSide->End(), nearSide->Start()};
        } else {
          nearSide = m_line;
          if (!m_atBorder) m_step = kStride * m_module;
          lines = -1;
        }
      }
    }
    return std::nullopt;
  }

 private:
  static constexpr int kStride = 3;  // modules

  // A stride that leaves the image is shortened to one module. False when that leaves it too.
  bool Advance() {
    m_previous = m_line;
    m_line.TranslateBasedOnDirection(Direction::Left, m_step);
    if (!LeavesImage(m_line, m_image)) return true;
    if (m_step <= m_module) return false;
    m_line.TranslateBasedOnDirection(Direction::Right, m_step - m_module);
    m_step = m_module;
    m_atBorder = true;
    return !LeavesImage(m_line, m_image);
  }

  const QVMatrix& m_image;
  const int m_module;
  int m_step;
  CompositeGeometryLine m_line;
  CompositeGeometryLine m_previous;
  bool m_approaching = false;
  bool m_atBorder = false;
};

// How far edges 3 and 1 can move outward within the image, by the direction of edge 0.
std::pair<int, int> RoomAtSides(const QuadPoints& corners, const QVMatrix& image) {
  const auto& [p0, p1, p2, p3] = corners;
  const int right = image.GetCols() - 1, bottom = image.GetRows() - 1;
  if (p0.x <= p1.x && p0.y >= p1.y) {
    const int left = std::min(p0.x, p3.x) - 3;
    return {std::min(left, bottom - p3.y), std::min({p1.y, right - p2.x, left})};
  }
  if (p0.x <= p1.x) return {std::min(p0.y, p3.x), std::min({bottom - p2.y, right - p1.x, p3.x})};
  if (p0.y <= p1.y) return {std::min(p3.y, right - p0.x), std::min({bottom - p1.y, p2.x, right - p0.x})};
  return {std::min(bottom - p0.y, right - p3.x), std::min({p2.y, p1.x, right - p3.x})};
}

}  // namespace

// Nothing is returned: no caller asks whether the edges moved.
void ExtendLinearEdgesBySimilarity(QuadPoints& symbol, int module, const QV_Quad& area, const QVMatrix& image) {
  constexpr int kNearModules = 4;
  const QV_Quad quad(symbol);
  // The symbol may lie upside down in its area, so either long edge may lie at either edge of the area: pairing each
  // edge with its own area edge alone loses some turned composites (11 of 560 drawn ones).
  const auto isNear = [&](int edge) {
    return std::ranges::any_of(std::array{0, 2}, [&](int areaEdge) {
      return quad.GetEdge(edge).CalcAbsDistanceToPoint(area.GetEdge(areaEdge).GetMidPoint()) < kNearModules * module;
    });
  };
  if (!isNear(0) && !isNear(2)) return;
  const CompositeGeometryLine top = PushOutOverSameBars(quad.GetEdge(0), module, image);
  const CompositeGeometryLine bottom = PushOutOverSameBars(quad.GetEdge(2), module, image);
  symbol = {top.Start(), top.End(), bottom.Start(), bottom.End()};
}

std::optional<QuadPoints> FindTwoDComponentBeyondEdge(const QV_Quad& symbol, int module, const QVMatrix& image) {
  // The separator reaches one module beyond the symbol at either end.
  CompositeGeometryLine edge = symbol.GetEdge(0);
  edge.StretchLength(Alignment::Middle, 2 * module, StretchMode::Pixels);
  if (!HasInkBeyondEnd(edge, Alignment::Start, module, image) &&
      !HasInkBeyondEnd(edge, Alignment::End, module, image)) {
    return std::nullopt;
  }
  return ComponentWalk(edge, module, image).Run();
}

void ExtendCompositeCandidateSides(QuadPoints& candidate, const QVMatrix& image, int module) {
  constexpr double kWidening = 0.16;
  constexpr float kMaxInkBesideSymbol = 0.15f;
  constexpr int kMaxGapModules = 4, kMaxTurn = 20;
  QV_Quad widened(candidate);
  const int wanted = MathUtils::trunc(kWidening * widened.GetEdge(0).GetRealLength());
  const auto [roomAtStart, roomAtEnd] = RoomAtSides(candidate, image);
  // A side beyond the image gives a negative room, which moves that side inward.
  widened.TranslateEdge(3, EdgeMove::Outward, std::min(wanted, roomAtStart));
  widened.InitQuad();
  widened.TranslateEdge(1, EdgeMove::Outward, std::min(wanted, roomAtEnd));
  widened.InitQuad();
  candidate = widened.GetVertices();

  QCR_CodeArea area(image.GetCols(), image.GetRows());
  area.format.Add(family::kPdf417);
  area.SetVertices(candidate);
  area.moduleSize = module;
  const CodeAreaBdInfo bounds(area);
  for (const int side : {1, 3}) {
    if (InkShare(image, {candidate[side], candidate[NextEdge(side)]}, module) <= kMaxInkBesideSymbol) continue;
    // The adjuster takes no thread count: it always runs on the caller's thread, the one thread a search here uses.
    LargeDisExtendBdAdjuster adjuster(bounds, image);
    adjuster.SetExtensionDistances(kMaxGapModules * module);
    adjuster.ExtendBounds(side, QuadEdges(area.GetEdges()));
    area.InitQuad();
    // Where the side reaches down to the separator, the search can turn it along that and cut a corner off the rows
    // (1 of 560 drawn composites is lost without this check).
    const CompositeGeometryLine before(candidate[side], candidate[NextEdge(side)]);
    if (area.GetEdge(side).CalcAngleBetweenLines(before, AngleDomain::Acute) > kMaxTurn) {
      area.SetVertices(candidate);
      continue;
    }
    candidate[side] = area.GetEdge(side).Start();
    candidate[NextEdge(side)] = area.GetEdge(side).End();
  }
}

std::optional<QuadPoints> PartBeyondEdge(const QV_Quad& area, const QuadPoints& symbol, int edge) {
  // The symbol's far left corner is also one of the area's, which tells how the two are numbered.
  const int anchor = edge == 0 ? 3 : 0;
  const auto& vertices = area.GetVertices();
  const auto nearest = std::ranges::min_element(
      vertices, {}, [&](QVPoint vertex) { return MathUtils::trunc(vertex.DistanceTo(symbol[anchor])); });
  QV_Quad aligned(vertices);
  aligned.ReorderVertices((static_cast<int>(nearest - vertices.begin()) + 4 - anchor) % 4);

  const auto cut = CutLineBetween({symbol[edge], symbol[edge + 1]}, aligned.GetEdge(3), aligned.GetEdge(1));
  if (!cut) return std::nullopt;
  if (edge == 0) return QuadPoints{aligned.GetVertex(0), aligned.GetVertex(1), cut->End(), cut->Start()};
  return QuadPoints{cut->Start(), cut->End(), aligned.GetVertex(2), aligned.GetVertex(3)};
}

QV_LineSegmentEnhanced FindFarBound(const QV_LineSegmentEnhanced& line, QCR_CodeArea& symbol, int edge, int step,
                                    const QVMatrix& image) {
  const CodeAreaBdInfo loneLine(line, CodeAreaBdInfo(symbol).Side(edge));
  // The adjuster takes nothing but its steps: it has no further setting to pass.
  SmallStepBoundAdjuster(loneLine, image).AdjustBoundLine(0, {.moveStep = step});
  return loneLine.Area().GetEdge(0);
}

}  // namespace quorvex::qcr
