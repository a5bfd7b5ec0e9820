#include "bounds/databar/databar_bounds.h"

#include <algorithm>
#include <optional>

#include "bounds/area_measures.h"
#include "bounds/probes/pixel_profile.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

using DatabarBoundsLine = QV_LineSegmentEnhanced;
// The first and the second part of a stretch of an edge.
using Parts = std::array<DatabarBoundsLine, 2>;

void Halve(Parts& parts) {
  parts[0].StretchLength(Alignment::End, -0.5, StretchMode::ShareOfLength);
  parts[1].StretchLength(Alignment::Start, -0.5, StretchMode::ShareOfLength);
}

float ShorterLength(const Parts& parts) { return std::min(parts[0].GetRealLength(), parts[1].GetRealLength()); }

// Bisects an edge for the place where the ink beside it ends. Edges 0 and 2 are probed along their length, edges 1
// and 3 with lines that lead away from the code.
class EdgeShrinker {
 public:
  EdgeShrinker(const QCR_CodeArea& area, const QVMatrix& binaryImage, int edge)
      : m_image(binaryImage),
        m_colors(area.inverted),
        m_module(std::max(1.0f, area.moduleSize)),
        m_alongEdge(edge % 2 == 0),
        m_result(area.GetEdge(edge)),
        m_sideways(std::max(3, MathUtils::round(m_result.GetRealLength()) / 16)),
        m_parts{m_result, m_result},
        m_oppositeParts{Reversed(area.GetEdge(edge + 2)), Reversed(area.GetEdge(edge + 2))} {}

  // Nothing when no part of the edge is empty.
  std::optional<DatabarBoundsLine> ShrinkEdgeToCodeExtent() {
    constexpr int kMaxRounds = 10;
    for (int round = 0; round < kMaxRounds; ++round) {
      Halve(m_parts);
      if (!(m_alongEdge ? CutByProbesAlong() : CutByProbesOutward())) break;
      m_parts[1 - *m_emptyPart] = m_parts[*m_emptyPart];
    }
    return m_emptyPart ? std::optional(m_result) : std::nullopt;
  }

 private:
  bool CutByProbesAlong() {
    constexpr float kMinModules = 15.0f;
    // Halves that pass this test are at least 15 pixels long, so a probe too short to read never arises below.
    if (ShorterLength(m_parts) < kMinModules * m_module) return false;
    for (const int offset : {m_sideways, -m_sideways}) {
      const Parts probes{m_parts[0].Translated(Direction::Right, offset),
                         m_parts[1].Translated(Direction::Right, offset)};
      if (IsOutside(probes[0]) || IsOutside(probes[1])) return false;
      const std::optional<int> empty = FindEmptyPart(probes);
      if (!empty) continue;
      if (!AcceptEmptyPart(*empty)) return false;
      DatabarBoundsLine kept = m_result.Translated(Direction::Right, offset);
      kept.SetVertex(*empty, probes[1 - *empty].GetVertex(*empty));
      m_result = TrimLineToRuns(kept).Translated(Direction::Left, offset);
      return true;
    }
    return false;
  }

  bool CutByProbesOutward() {
    constexpr float kMinModules = 5.0f;
    constexpr float kReachInModules = 15.0f;
    if (ShorterLength(m_parts) < kMinModules * m_module) return false;
    Halve(m_oppositeParts);
    Parts probes;
    for (const int part : {0, 1}) {
      probes[part] = {m_oppositeParts[part].GetMidPoint(), m_parts[part].GetMidPoint()};
      probes[part].StretchLength(Alignment::End, kReachInModules * m_module, StretchMode::Pixels);
      probes[part].SetVertex(0, m_parts[part].GetMidPoint());
    }
    const std::optional<int> empty = FindEmptyPart(probes);
    if (!empty || !AcceptEmptyPart(*empty)) return false;
    m_result.SetVertex(*empty, m_parts[1 - *empty].GetVertex(*empty));
    return true;
  }

  bool IsOutside(const DatabarBoundsLine& line) const {
    return line.IsOutOfBounds(m_image.GetCols(), m_image.GetRows());
  }

  // The edge is cut at one end only.
  bool AcceptEmptyPart(int part) {
    if (!m_emptyPart) m_emptyPart = part;
    return m_emptyPart == part;
  }

  std::optional<int> FindEmptyPart(const Parts& probes) const {
    constexpr float kBlankShare = 0.05f;
    constexpr float kInkedShare = 0.18f;
    constexpr float kOneSidedShare = 0.75f;
    const float sparseShare = m_alongEdge ? 0.3f : 0.35f;
    const float denseShare = m_alongEdge ? 0.4f : 0.35f;
    const PixelRatios ink[] = {CalcPixelRatioHalvesAlongParallelLines(m_image, probes[0], m_colors.bar, 1),
                               CalcPixelRatioHalvesAlongParallelLines(m_image, probes[1], m_colors.bar, 1)};
    for (const int part : {0, 1}) {
      const PixelRatios& own = ink[part];
      const float other = ink[1 - part].whole;
      const bool oneSided = std::ranges::max(own.halves) >= kOneSidedShare * (own.halves[0] + own.halves[1]);
      if (own.whole < kBlankShare && other > kInkedShare) return part;
      if (own.whole < sparseShare && other > denseShare && (!m_alongEdge || oneSided)) return part;
    }
    return std::nullopt;
  }

  // From the start of the first ink run to the first pixel of the paper after the last one. Ending on the last ink
  // pixel itself, a pixel shorter, read 2 fewer DataBar symbols in 8 scorecard runs (stacked and expanded stacked,
  // close up, blurred and in perspective). A line that runs out in ink keeps its end and loses only the paper before
  // the ink: the part just found empty must stay cut off, so the stretch is never left as the whole of what was
  // probed. That holds for a probe of a single run too, which is ink since runs are counted from the first bar: it
  // loses the paper before it rather than being kept whole. This is the detector's line-to-ink trimming
  // (`TrimLineToInk`), kept beside its one user.
  DatabarBoundsLine TrimLineToRuns(const DatabarBoundsLine& line) const {
    ScanParameters parameters(m_image, line);
    parameters.firstRunColor = m_colors.bar;
    const QV_BinaryImageProbeLine probe(parameters);
    if (probe.RunCount() == 0) return line;
    const std::vector<SegmentInfo>& runs = probe.GetSegmentInfoVector();
    const bool endsInPaper = runs.back().color == m_colors.background;
    return {runs.front().startPoint, endsInPaper ? runs.back().startPoint : line.End()};
  }

  const QVMatrix& m_image;
  const BinaryColorInvertor m_colors;
  const float m_module;
  const bool m_alongEdge;  // `probeAlongEdge`: edges 0 and 2 are probed along themselves
  DatabarBoundsLine m_result;
  // Pixels from the edge to the probes along it: 3 below 48 pixels of edge, a sixteenth above, whatever the low bits.
  const int m_sideways;
  Parts m_parts;  // of the stretch still in question
  Parts m_oppositeParts;
  // The end cut first: all that is kept of the cut's state (no status word, no `cutFirstPart`), as nothing asks for
  // more.
  std::optional<int> m_emptyPart;
};

// Shortens a side edge as the opposite one was shortened. True when it has.
bool ShortenAlike(DatabarBoundsLine& edge, const DatabarBoundsLine& oppositeBefore,
                  const DatabarBoundsLine& oppositeNow) {
  bool shortened = false;
  for (const int end : {0, 1}) {
    const int cut = WholeDistance(oppositeBefore.GetVertex(end), oppositeNow.GetVertex(end));
    const float length = edge.GetRealLength();
    if (cut == 0 || length - cut <= MathUtils::trunc(std::max(3.0f, 0.1f * length))) continue;
    edge.StretchLength(end == 0 ? Alignment::End : Alignment::Start, -cut, StretchMode::Pixels);
    shortened = true;
  }
  return shortened;
}

}  // namespace

std::array<bool, 4> StretchBdForBetterAdjust_DataBar(QCR_CodeArea& area, const QVMatrix& binaryImage) {
  LogCodeArea(9, "Before StretchBdForBetterAdjust_DataBar", area);
  const QuadEdges before = area.GetEdges();
  std::array<bool, 4> cut{};
  for (int edge = 0; edge < 4; ++edge) {
    // A side edge is left when its opposite one was cut; in this order only edge 3 can find that.
    if (edge == 3 && cut[1]) continue;
    const std::optional<DatabarBoundsLine> line = EdgeShrinker(area, binaryImage, edge).ShrinkEdgeToCodeExtent();
    cut[edge] = line.has_value();
    if (line) area.SetEdge(edge, *line);
  }
  if (cut[1] || cut[3]) {
    const int side = cut[1] ? 1 : 3;
    cut[OppositeEdge(side)] = ShortenAlike(area.MutableEdge(side + 2), before[side], area.GetEdge(side));
  }
  LogEdges(9, "After StretchBdForBetterAdjust_DataBar", area);
  return cut;
}

bool PlaceDataBarSides(QCR_CodeArea& area) {
  constexpr float kPixelTolerance = 5.0f;
  if (!area.dataBar.completeTowardEdge[1] && !area.dataBar.completeTowardEdge[3]) return false;
  // Without a module size the measurement gives both sides an unknown status, so no edge is moved or confirmed: that
  // is the test of a module size above 0, which is not repeated here.
  const std::array<DataBarSide, 2> sides = MeasureDataBarSideDistances(area);
  bool moved = false;
  for (const int edge : {1, 3}) {
    const DataBarSide& side = sides[edge / 2];
    const float shortfall = kDataBarModulesBeyondFinder * area.moduleSize - side.distance;
    if (side.status == DataBarSideStatus::TooClose || side.status == DataBarSideStatus::TooFar) {
      area.TranslateEdge(edge, EdgeMove::Outward, MathUtils::trunc(shortfall));
      area.edgeBounds[edge].good = moved = true;
    } else if (side.status == DataBarSideStatus::InPlace && std::abs(shortfall) < kPixelTolerance) {
      area.edgeBounds[edge].good = true;
    }
  }
  return moved;
}

bool RefitDataBarEdges(QCR_CodeArea& area, const QVMatrix& binaryImage, SmallStepBoundAdjuster& adjuster,
                       const QuadEdges& previousEdges) {
  const float reach = 3 * area.moduleSize;
  const AdjustSteps steps{.maxDistance = MathUtils::trunc(reach)};
  // Each candidate starts from `StretchEdgeLine` in the mode that cuts the edge to the code's extent, which is
  // ShrinkEdgeToCodeExtent: that mode is the only one used, so the call goes to it directly. The step that would be
  // handed to it (twice the module, or a 512th of the side lengths) is not worked out, as the shrinking reads none.
  const auto search = [&](int edge) {
    const DatabarBoundsLine start =
        EdgeShrinker(area, binaryImage, edge).ShrinkEdgeToCodeExtent().value_or(area.GetEdge(edge));
    adjuster.AdjustBoundLine(edge, start, steps);
    return adjuster.JudgeEdge(edge);
  };

  const QuadEdges before = area.GetEdges();
  area.InitQuad();
  bool movedFar = false;
  for (const int edge : {0, 2}) {
    const auto first = search(edge);
    const DatabarBoundsLine firstLine = area.GetEdge(edge);
    area.SetEdge(edge, previousEdges[edge]);
    area.InitQuad();
    const auto second = search(edge);
    const bool secondStays = !first.good || (second.good && first.score <= second.score);
    if (!secondStays) area.SetEdge(edge, firstLine);
    area.InitQuad();
    movedFar |= secondStays && before[edge].GetMidPoint().DistanceTo(area.GetEdge(edge).GetMidPoint()) > reach;
  }
  for (const int edge : {1, 3}) {
    adjuster.AdjustBoundLine(edge, steps);
    area.InitQuad();
  }
  return movedFar;
}

void ExtendToDataBarRowsBeyond(QCR_CodeArea& area) {
  if (!area.scanRows.stacked) return;
  for (const int edge : {0, 2}) {
    const RowBeyondEdge& row = edge == 0 ? area.scanRows.beyondEdge0 : area.scanRows.beyondEdge2;
    const QVPoint finder = MidPoint(row.start, row.end);
    DatabarBoundsLine& line = area.MutableEdge(edge);
    // A row marked found without its points has no middle to move to; it is passed over.
    if (!row.found || row.start == RowBeyondEdge().start || line.CalcPointPositionStatus(finder) != LineSide::Left)
      continue;
    const int distance = MathUtils::trunc(line.CalcAbsDistanceToPoint(finder));
    if (distance > 2 * area.moduleSize) line.TranslateBasedOnDirection(Direction::Left, distance);
  }
  area.InitQuad();
}

}  // namespace quorvex::qcr
