#include "bounds/edge_search/initial_bounds.h"

#include <algorithm>

#include "bounds/area_measures.h"
#include "bounds/binary_colors.h"
#include "bounds/probes/pixel_profile.h"

namespace quorvex::qcr {
namespace {

// Grows a MaxiCode area from its bullseye to the size of the symbol and turns it to where its border carries most ink.
class MaxiCodeEstimator {
 public:
  MaxiCodeEstimator(CodeAreaBdInfo& input, const QVMatrix& binaryImage)
      : m_input(input), m_area(input.Area()), m_image(binaryImage) {}

  void EstimateMaxiCodeBounds() {
    constexpr float kShrinkShare = 0.15f;
    ChooseMargins();
    MoveEdges(EdgeMove::Outward, 1.0f);
    // An area keeps its corners a pixel inside the image it was found in, so a quad grown past the border has already
    // been cut back to it, and goes on to be turned and shrunk like any other. Only an area whose image size is unknown
    // (0) or at most 2 pixels can still have a corner outside here, and it keeps the grown quad as it is.
    if (m_area.IsOutOfBounds(m_area.imageWidth, m_area.imageHeight)) return;
    if (const int angle = FindTurn(); angle != 0) {
      const QVPoint centre = m_area.CalcCentralPoint();
      for (int edge = 0; edge < 4; ++edge) m_area.MutableEdge(edge).Rotate(centre, angle);
      m_area.InitQuad();
    }
    MoveEdges(EdgeMove::Inward, kShrinkShare);
    // The bound input keeps its sides named from the top edge down rather than a list of ordered vertices; naming
    // them again from the moved edges is that refresh.
    m_input.ComputeSideIds();
  }

 private:
  struct BorderInk {
    float score = 0;  // up to 1 for each edge
    bool complete = true;
  };

  void ChooseMargins() {
    const CodeAreaImageRecord& bullseye = m_area.maxiCode;
    const int width = MathUtils::trunc(EdgePairLength(m_area, 0)) / 2;
    const int height = MathUtils::trunc(EdgePairLength(m_area, 1)) / 2;
    const auto [smaller, larger] = std::minmax(bullseye.verticalExtent, bullseye.horizontalExtent);
    m_bullseyeMeasured = smaller >= 1 || bullseye.bullseyeRadius > 0;
    if (smaller >= 1) {
      m_margins = {height > width ? larger : smaller, width > height ? larger : smaller};
    } else if (m_bullseyeMeasured) {
      m_margins.fill(MathUtils::trunc(2 * bullseye.bullseyeRadius));
    } else {
      m_margins = {height, width};
    }
  }

  void MoveEdges(EdgeMove move, float shareOfMargin) {
    for (int edge = 0; edge < 4; ++edge) {
      m_area.TranslateEdge(edge, move, MathUtils::round(shareOfMargin * m_margins[edge % 2]));
    }
    m_area.InitQuad();
  }

  // Only the ends of an edge count: its middle lies on the symbol at any angle.
  BorderInk MeasureBorderInk(const QuadEdges& edges) const {
    constexpr float kDroppedShare = 0.66f;
    const int bar = BinaryColorInvertor(m_area.inverted).bar;
    BorderInk ink;
    for (int edge = 0; edge < 4; ++edge) {
      const QV_LineSegmentEnhanced& line = edges[edge];
      if (line.IsOutOfBounds(m_image.GetCols(), m_image.GetRows())) return {ink.score, false};
      // A sixteenth of the margin, which is never negative, as a shift by four would give.
      const int spread = m_bullseyeMeasured ? std::max(1, m_margins[edge % 2] / 16) : 1;
      for (const Alignment dropped : {Alignment::End, Alignment::Start}) {
        QV_LineSegmentEnhanced part = line;
        part.StretchLength(dropped, -kDroppedShare, StretchMode::ShareOfLength);
        ink.score += CalcMaxPixelRatioAlongParallelLines(m_image, part, bar, spread) / 2;
      }
    }
    return ink;
  }

  // 0 unless some angle is clearly better.
  int FindTurn() const {
    constexpr int kAngleStep = 5;
    constexpr int kMaxDistanceFromDiagonal = 34;  // below 35, for angles in steps of 5
    constexpr float kAlignedScore = 1.5f;
    constexpr float kFullScore = 2.0f;
    constexpr float kMinBestScore = 1.2f;
    constexpr float kClearGain = 0.3f;
    int bestAngle = 0;
    float best = 0;
    float worst = 4;
    float unturned = 0;
    // The copies turn a step at a time, each from where the last step left its rounded ends.
    const QVPoint centre = m_area.CalcCentralPoint();
    QuadEdges edges = m_area.GetEdges();
    for (int angle = 0; angle <= 90 && unturned <= kAlignedScore; angle += kAngleStep) {
      if (angle > 0) {
        for (QV_LineSegmentEnhanced& edge : edges) edge.Rotate(centre, kAngleStep);
      }
      const BorderInk ink = MeasureBorderInk(edges);
      if (ink.complete) {
        if (ink.score > best) bestAngle = angle;
        best = std::max(best, ink.score);
        worst = std::min(worst, ink.score);
        if (angle == 0) unturned = ink.score;
      }
      if (ink.score >= kFullScore) break;
    }
    const float neededGain = unturned > 1.1f ? 0.35f : kClearGain;
    // The spread over the worst angle only tells where the upright copies left the image: otherwise the worst is at
    // most the unturned score, and the gain over that is the stricter test.
    const bool clear = best > kMinBestScore && best - worst > kClearGain && best - unturned > neededGain;
    return clear && std::abs(bestAngle - 45) <= kMaxDistanceFromDiagonal ? bestAngle : 0;
  }

  CodeAreaBdInfo& m_input;
  QCR_CodeArea& m_area;
  const QVMatrix& m_image;
  std::array<int, 2> m_margins{};  // from the bullseye to edges 0 and 2, and to edges 1 and 3
  bool m_bullseyeMeasured = false;
};

// Statistics give the upright box around a code at any angle. Only its middle is sure to lie on the code.
void ShrinkToCentralBox(QCR_CodeArea& area) {
  const QVPoint origin = area.GetVertex(0);
  const QVPoint extent = area.GetVertex(2) - origin;
  // A flat box has no middle to start from, and one of no size at all would divide nought by nought.
  if (extent.x == 0 || extent.y == 0) return;
  // In double: a coordinate that lies on a half pixel must round up, and in float it may fall just short of it.
  const double width = extent.x, height = extent.y;
  // The shorter side is shrunk by the ratio of the sides: min(1, w / h) is w / h exactly when w <= h for the upright
  // boxes that statistics give, whose vertex 2 lies right of and below vertex 0.
  const double reachX = std::min(1.0, width / height) / 6;
  const double reachY = std::min(1.0, height / width) / 6;
  const auto at = [&](double u, double v) { return origin + RoundPoint(u * width, v * height); };
  area.SetEdge(0, {at(0.25, 0.5 - reachY), at(0.75, 0.5 - reachY)});
  area.SetEdge(1, {at(0.5 + reachX, 0.25), at(0.5 + reachX, 0.75)});
  area.SetEdge(2, {at(0.75, 0.5 + reachY), at(0.25, 0.5 + reachY)});
  area.SetEdge(3, {at(0.5 - reachX, 0.75), at(0.5 - reachX, 0.25)});
}

bool IsQRWithFinder(const QCR_CodeArea& area) {
  constexpr int kMinScore = 11;
  return area.format.Is(family::kQr) &&
         std::ranges::max(area.qr.finders, {}, &CodeAreaFinderPattern::score).score >= kMinScore;
}

}  // namespace

void EstimateInitialBounds(CodeAreaBdInfo& input, const QVMatrix& binaryImage) {
  QCR_CodeArea& area = input.Area();
  if (area.format.IsBarred()) {
    if (!IsFoundByShape(area) || !area.format.Has(family::kOneD)) return;
    // The longest bars set the outline; an eighth further in, a line crosses all of them.
    const int inset = MathUtils::trunc(EdgePairLength(area, 1)) / 16;
    for (const int edge : {0, 2}) area.TranslateEdge(edge, EdgeMove::Inward, inset);
  } else if (area.format.Is(family::kMaxiCode)) {
    MaxiCodeEstimator(input, binaryImage).EstimateMaxiCodeBounds();
  } else if (area.localizationMode == LM_STATISTICS && !IsQRWithFinder(area)) {
    ShrinkToCentralBox(area);
  }
}

}  // namespace quorvex::qcr
