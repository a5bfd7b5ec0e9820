#include "platform/analysis/databar_blocks.h"

#include <algorithm>
#include <cmath>

#include "platform/analysis/bar_blocks.h"

namespace quorvex {
namespace {

constexpr int kMinRowNeighbours = 5;
constexpr int kMaxRowAngleDifference = 8;

// The lowest stack has rows of 5 and 7 modules in a height of 13, and is 50 modules wide.
constexpr float kMinStackHeight = 16;
constexpr float kMaxTrueHeightShare = 0.9f;
constexpr int kMinSeedPoints = 80;
constexpr float kMinSideInHeights = 0.25f;
constexpr float kMaxReachInHeights = 4;
constexpr float kMaxGapInHeights = 0.6f;
constexpr float kOverhangInHeights = 0.2f;
// A row of two characters and a finder has eleven bars, of which as few as two may be joined.
constexpr int kMinSeedSides = 4;
constexpr int kMinStackSides = 28;
constexpr float kMinSideShare = 0.4f;
// The sine of the angle by which the side of a short bar may seem to lean.
constexpr float kMaxSideLean = 0.22f;

bool StandsBeside(const CodeConnBlock& bar, const CodeConnBlock& other) {
  const QVPoint along = bar.vertices[2] - bar.vertices[1];
  const double lengthwiseShift = std::abs(Dot(other.center - bar.center, along)) / bar.length;
  return other.isDark && !other.IsComposite() && 5 * std::abs(other.length - bar.length) < bar.length &&
         MathUtils::AngleDistance(bar.angle, other.angle, 180) <= kMaxRowAngleDifference &&
         lengthwiseShift < 0.15 * bar.length;
}

WorkVector<CodeConnBlock> SelectBarsInRows(std::span<const CodeConnBlock> blocks, int imageRows, int imageColumns) {
  QVSpatialIndexOfPolygons index(imageRows, imageColumns, QVSpatialIndex::kDefaultBlockSize + 2);
  index.InsertBlocksToSpatialIndex(blocks);
  WorkVector<CodeConnBlock> selected;
  for (const CodeConnBlock& bar : blocks) {
    if (!bar.isDark || bar.IsComposite()) continue;
    const int reach = std::min(2 * bar.length, 40 * bar.width);
    const QVPoint first = index.CellOf(bar.center - QVPoint(reach, reach));
    const QVPoint last = index.CellOf(bar.center + QVPoint(reach, reach));
    int neighbours = -1;  // The bar meets itself.
    for (int y = first.y; y <= last.y && neighbours < kMinRowNeighbours; ++y) {
      for (int x = first.x; x <= last.x; ++x) {
        for (int id : index.IdsInCell({x, y})) {
          neighbours += bar.center.DistanceTo(blocks[id].center) <= reach && StandsBeside(bar, blocks[id]);
        }
      }
    }
    if (neighbours >= kMinRowNeighbours) selected.push_back(bar);
  }
  return selected;
}

// The long, parallel edges among some contours: the sides of their bars.
class BarSides {
 public:
  BarSides(QVPointF direction, float minLength) : m_direction(direction), m_minLength(minLength) {}

  void Add(const ContourptsAndHierarchySet& contours, int contour) {
    const std::span<const QVPoint> points = contours.Points(contour);
    for (const ContourEdge& edge : contours.Edges(contour)) {
      m_outline += edge.length;
      const QVPointF chord = ToFloat(PointAt(points, edge.last) - PointAt(points, edge.first));
      if (edge.length < m_minLength || std::abs(Axis{{}, m_direction}.Across(chord)) > kMaxSideLean * edge.length)
        continue;
      const QVPointF along = FitEdge(points, edge).direction;
      m_sum = m_sum + along * std::copysign(edge.length * edge.length, Axis{{}, m_direction}.Along(along));
      m_length += edge.length;
      ++m_count;
    }
  }

  int Count() const { return m_count; }
  bool MakeUpOutline(int minCount) const { return m_count >= minCount && m_length >= kMinSideShare * m_outline; }
  // Needs at least one side.
  Axis MeanAxis() const { return {{}, m_sum * (1 / std::hypot(m_sum.x, m_sum.y))}; }

 private:
  QVPointF m_direction;
  float m_minLength;
  QVPointF m_sum;
  float m_length = 0;
  float m_outline = 0;
  int m_count = 0;
};

// The box, with its axis along the bars, of a contour that is several bars joined at their ends.
std::optional<AxisBox> MeasureJoinedBars(const ContourptsAndHierarchySet& contours, int contour) {
  const std::span<const QVPoint> points = contours.Points(contour);
  const std::vector<ContourEdge>& edges = contours.Edges(contour);
  if (edges.size() < 2 * kMinSeedSides) return std::nullopt;
  // The longest edge is a side, or the end of a wide bar.
  const Axis longest = FitEdge(points, std::ranges::max(edges, {}, &ContourEdge::length));
  const AxisBox box(longest, points);
  for (const auto& [direction, height] :
       {std::pair(longest.direction, box.Length()), {longest.Normal(), box.Width()}}) {
    if (height < kMinStackHeight) continue;
    BarSides sides(direction, kMinSideInHeights * height);
    sides.Add(contours, contour);
    if (sides.Count() < kMinSeedSides) continue;
    const AxisBox upright(sides.MeanAxis(), points);
    if (sides.MakeUpOutline(kMinSeedSides)) return upright;
    // An edge that leans makes a long symbol seem higher than it is, and the sides of its lower row too short.
    if (upright.Length() < kMinStackHeight || upright.Length() > kMaxTrueHeightShare * height) continue;
    BarSides again(upright.axis.direction, kMinSideInHeights * upright.Length());
    again.Add(contours, contour);
    if (again.MakeUpOutline(kMinSeedSides)) return upright;
  }
  return std::nullopt;
}

struct Piece {
  int contour;
  AxisBox box;
};

// The contours with bars that are level with the seed and follow each other without a wide gap, the seed included.
std::vector<int> GatherPieces(const QVContourImg& source, const AxisBox& seed) {
  const ContourptsAndHierarchySet& contours = source.GetContourSet();
  const float height = seed.Length();
  AxisBox band = seed;
  band.minAlong -= kOverhangInHeights * height;
  band.maxAlong += kOverhangInHeights * height;
  band.minAcross -= kMaxReachInHeights * height;
  band.maxAcross += kMaxReachInHeights * height;
  QuadPoints corners;
  std::ranges::transform(band.Corners(), corners.begin(), [](QVPointF corner) { return RoundPoint(corner); });

  std::vector<Piece> pieces;
  const QVSpatialIndexOfPolygons& index = source.GetSpatialIndexOfContours();
  for (const QVPoint cell : index.CellsOfQuad(corners)) {
    for (const int contour : index.IdsInCell(cell)) {
      const float centre = seed.axis.Along(contours.Info(contour).Center());
      if (centre < band.minAlong || centre > band.maxAlong || contours.Points(contour).empty()) continue;
      const AxisBox box(seed.axis, contours.Points(contour));
      if (box.minAlong < band.minAlong || box.maxAlong > band.maxAlong) continue;
      BarSides sides(seed.axis.direction, kMinSideInHeights * height);
      sides.Add(contours, contour);
      if (sides.Count() > 0) pieces.push_back({contour, box});
    }
  }

  std::ranges::sort(pieces, {}, [](const Piece& piece) { return piece.box.minAcross; });
  std::vector<int> chain;
  float end = 0;
  for (const Piece& piece : pieces) {
    if (!chain.empty() && piece.box.minAcross - end > kMaxGapInHeights * height) {
      if (end >= seed.maxAcross) break;
      chain.clear();
    }
    end = chain.empty() ? piece.box.maxAcross : std::max(end, piece.box.maxAcross);
    chain.push_back(piece.contour);
  }
  return chain;
}

// The bars of a stacked symbol touch the separator between its rows, mostly at their corners, and so form a few large
// contours with some single bars between them.
WorkVector<CodeConnBlock> FindStacks(const QVContourImg& source) {
  const ContourptsAndHierarchySet& contours = source.GetContourSet();
  std::vector<std::pair<int, AxisBox>> seeds;
  for (int contour = 0; contour < contours.size(); ++contour) {
    if (contours.Info(contour).IsHole() || contours.Info(contour).pointCount < kMinSeedPoints) continue;
    if (const auto box = MeasureJoinedBars(contours, contour)) seeds.emplace_back(contour, *box);
  }
  std::ranges::stable_sort(seeds, std::greater(), [](const auto& seed) { return seed.second.Length(); });

  WorkVector<CodeConnBlock> stacks;
  std::vector<bool> examined(contours.size());
  for (const auto& [seed, box] : seeds) {
    if (examined[seed] || IsNeedExiting(source.GetTimeoutChecker())) continue;
    BarSides sides(box.axis.direction, kMinSideInHeights * box.Length());
    const std::vector<int> pieces = GatherPieces(source, box);
    for (const int piece : pieces) {
      examined[piece] = true;
      sides.Add(contours, piece);
    }
    if (!sides.MakeUpOutline(kMinStackSides)) continue;
    // The pieces' points are gathered only for a stack that is kept.
    std::vector<QVPoint> points;
    for (const int piece : pieces) {
      points.insert(points.end(), contours.Points(piece).begin(), contours.Points(piece).end());
    }
    stacks.push_back(MakeBlock(contours.Info(seed), seed, AxisBox(sides.MeanAxis(), points)));
  }
  return stacks;
}

}  // namespace

WorkVector<CodeConnBlock> FindDataBarBlocks(const QVContourImg& source) {
  WorkVector<CodeConnBlock> blocks = FindStacks(source);
  const WorkVector<CodeConnBlock> bars =
      SelectBarsInRows(source.GetOnedPdf417ConnBlockSet(), source.GetBinImgHeight(), source.GetBinImgWidth());
  blocks.insert(blocks.end(), bars.begin(), bars.end());
  return blocks;
}

}  // namespace quorvex
