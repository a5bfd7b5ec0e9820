#include "platform/analysis/finder_blocks.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/analysis/contour_edges.h"
#include "platform/analysis/min_rect.h"
#include "platform/core/line_segment.h"

namespace quorvex {
namespace {

constexpr int kMaxAspect = 3;
constexpr int kIntactScore = 100;
constexpr int kDamagedScore = 80;
constexpr std::array<QVPoint, 4> kDiameters{{{1, 0}, {0, 1}, {1, 1}, {1, -1}}};
constexpr int kAllDiameters = kDiameters.size();

// Where the colour changes along a line through a centre. Rings keep their proportions on every such line.
class RingProfile {
 public:
  static constexpr int kMaxEdges = 6;

  RingProfile(const QVMatrix& image, QVPoint center, QVPoint step, int edgeCount, int maxSteps) {
    for (int side = 0; side < 2; ++side) {
      const QVPoint direction = side == 0 ? step : step * -1;
      bool ink = image.IsInk(center);
      int found = 0;
      for (int i = 1; i <= maxSteps && found < edgeCount; ++i) {
        if (image.IsInk(center + direction * i) == ink) continue;
        ink = !ink;
        m_radii[side][found++] = static_cast<float>(i) - 0.5f;
      }
      m_edgeCount = std::min(m_edgeCount, found);
    }
  }

  int EdgeCount() const { return m_edgeCount; }
  // In steps, between the two crossings of an edge; edge 0 bounds the centre.
  float Diameter(int edge) const { return m_radii[0][edge] + m_radii[1][edge]; }

  // Whether the rings from edge `first` to edge `last` are each about one module wide, on both sides. Neighbouring
  // rings are also measured together, which ink spread does not affect.
  bool HasEvenRings(int first, int last, float module) const {
    if (last >= m_edgeCount) return false;
    for (const auto& radii : m_radii) {
      for (int edge = first + 1; edge <= last; ++edge) {
        if (std::abs(radii[edge] - radii[edge - 1] - module) > 0.65f * module + 0.5f) return false;
        if (edge > first + 1 && std::abs(radii[edge] - radii[edge - 2] - 2 * module) > 0.5f * module + 0.6f) {
          return false;
        }
      }
    }
    return true;
  }

 private:
  std::array<std::array<float, kMaxEdges>, 2> m_radii{};
  int m_edgeCount = kMaxEdges;
};

// Whether at least `needed` of the four diameters through a contour cross enough edges and pass a test.
template <class Test>
bool HoldsOnDiameters(const QVMatrix& image, const ContourInfo& info, int edgeCount, int needed, Test test) {
  const int maxSteps = 3 * std::max(info.Width(), info.Height());
  int failuresLeft = kAllDiameters - needed;
  for (QVPoint step : kDiameters) {
    const RingProfile profile(image, RoundPoint(info.Center()), step, edgeCount, maxSteps);
    if ((profile.EdgeCount() < edgeCount || !test(profile)) && --failuresLeft < 0) return false;
  }
  return true;
}

bool IsCompactInk(const ContourInfo& info, int minSize) {
  const int smaller = std::min(info.Width(), info.Height());
  const int larger = std::max(info.Width(), info.Height());
  // A square on its corner fills half of its box.
  return !info.IsHole() && smaller >= minSize && larger <= kMaxAspect * smaller &&
         info.filledArea >= 0.42 * smaller * larger;
}

float Size(const ContourInfo& info) { return std::sqrt(static_cast<float>(info.filledArea)); }

// The parent of a contour if it is a ring around it whose size is within the given multiples of the contour's.
int RingAround(const ContourptsAndHierarchySet& contours, int contour, float minGrowth, float maxGrowth) {
  if (contour == ContourInfo::kNone || contours.Info(contour).parent == ContourInfo::kNone) return ContourInfo::kNone;
  const ContourInfo& inner = contours.Info(contour);
  const ContourInfo& outer = contours.Info(inner.parent);
  const float growth = Size(outer) / Size(inner);
  const bool isConcentric = outer.Center().DistanceTo(inner.Center()) <= 1 + 0.12f * Size(outer);
  return isConcentric && growth >= minGrowth && growth <= maxGrowth ? inner.parent : ContourInfo::kNone;
}

QVPointF CenterOf(const QuadPointsF& corners) { return (corners[0] + corners[1] + corners[2] + corners[3]) / 4; }

float MeanSide(const QuadPointsF& corners, int firstSide) {
  return static_cast<float>(corners[firstSide].DistanceTo(corners[firstSide + 1]) +
                            corners[firstSide + 2].DistanceTo(corners[(firstSide + 3) % 4])) /
         2;
}

float MeanSide(const QuadPointsF& corners) { return (MeanSide(corners, 0) + MeanSide(corners, 1)) / 2; }

// The corners moved about their centre until the mean side has the given length.
QuadPointsF Resized(QuadPointsF corners, float side) {
  const QVPointF center = CenterOf(corners);
  const float factor = side / std::max(MeanSide(corners), 1.0f);
  for (QVPointF& corner : corners) corner = center + (corner - center) * factor;
  return corners;
}

CodeConnBlock MakeSquareBlock(int contour, const QuadPointsF& corners, int score = kIntactScore) {
  CodeConnBlock block;
  block.score = score;
  block.contourIndex = contour;
  std::ranges::transform(corners, block.vertices.begin(), [](QVPointF corner) { return RoundPoint(corner); });
  block.center = RoundPoint(CenterOf(corners));
  block.length = MathUtils::round(std::max(MeanSide(corners, 0), MeanSide(corners, 1))) + 1;
  block.width = MathUtils::round(std::min(MeanSide(corners, 0), MeanSide(corners, 1))) + 1;
  block.angle = QV_LineSegmentEnhanced(block.vertices[0], block.vertices[1]).GetAngle(AngleDomain::Undirected);
  return block;
}

// The quadrilateral of a contour that really is one.
std::optional<QuadPointsF> SquareOf(const ContourptsAndHierarchySet& contours, int contour) {
  if (contour == ContourInfo::kNone) return std::nullopt;
  const auto quad = FitQuad(contours.Points(contour));
  if (!quad || quad->isRound) return std::nullopt;
  const ContourInfo& info = contours.Info(contour);
  const float side = MeanSide(quad->corners) + (info.IsHole() ? -1.0f : 1.0f);
  if (std::abs(side - Size(info)) > 1 + 0.12f * side) return std::nullopt;
  return quad->corners;
}

bool HasQRProportions(const RingProfile& profile) {
  const float module = profile.Diameter(2) / 7;
  return std::abs(profile.Diameter(0) - 3 * module) <= 0.9f * module + 0.5f && profile.HasEvenRings(0, 2, module);
}

// A single module on a ring leaves its outline nearly round, but makes the ring much thicker on that side.
bool IsEvenlyThick(const ContourInfo& outline, const ContourInfo& hole) {
  const QVPoint before = hole.min - outline.min, after = outline.max - hole.max;
  const auto [thinnest, thickest] = std::minmax({before.x, before.y, after.x, after.y});
  return thickest <= 1.5f * thinnest + 1;
}

// The outermost of the round contours of a bullseye, and their number from `innermost` on.
std::pair<int, int> FollowRoundContours(const ContourptsAndHierarchySet& contours, int innermost) {
  std::array<int, RingProfile::kMaxEdges - 1> nested{innermost};
  int count = 1;
  while (count < std::ssize(nested) && (nested[count] = RingAround(contours, nested[count - 1], 1.05f, 2)) >= 0)
    ++count;
  // Modules that touch the last ring spoil its outline.
  if (count == std::ssize(nested) && !IsEvenlyThick(contours.Info(nested[count - 1]), contours.Info(nested[count - 2])))
    --count;
  for (; count > 0; --count) {
    const auto outline = FitQuad(contours.Points(nested[count - 1]));
    if (outline && outline->isRound) return {nested[count - 1], count};
  }
  return {ContourInfo::kNone, 0};
}

// The share of ink on the outline of a square.
float InkShareAround(const QVMatrix& image, const QuadPointsF& corners) {
  constexpr int kSamplesPerSide = 6;
  int ink = 0;
  for (int side = 0; side < 4; ++side) {
    const QVPointF step = (corners[(side + 1) % 4] - corners[side]) / kSamplesPerSide;
    for (int i = 0; i < kSamplesPerSide; ++i)
      ink += image.IsInk(RoundPoint(corners[side] + step * static_cast<float>(i)));
  }
  return static_cast<float>(ink) / (4 * kSamplesPerSide);
}

// Fine or blurred modules let the core grow onto the outer ring. What is left of the gap is a hole in the shape of a C.
std::optional<CodeConnBlock> FindQRFinderByOpenGap(const QVContourImg& source, int contour) {
  constexpr int kMinGapSize = 5;
  constexpr float kMaxSideRatio = 1.3f;
  // There and back along more than two sides, so that only one piece of a gap can pass.
  constexpr float kMinOutlineInSides = 4.2f;
  constexpr float kMinRingInkShare = 0.9f;
  constexpr float kMaxGapInkShare = 0.6f;
  constexpr float kMaxSeparatorInkShare = 0.35f;
  const ContourInfo& gap = source.GetContourSet().Info(contour);
  const QVMatrix& image = source.GetBinImg();
  if (gap.largestChild != ContourInfo::kNone || std::min(gap.Width(), gap.Height()) < kMinGapSize ||
      !image.IsInk(RoundPoint(gap.Center()))) {
    return std::nullopt;
  }
  const QVRotatedRect box = QVContour::QVMinRect(source.GetContourSet().Points(contour));
  const auto [shorter, longer] = std::minmax(box.width, box.height);
  const float module = ((shorter + longer) / 2 - 1) / 5;
  if (longer > kMaxSideRatio * shorter || static_cast<float>(gap.pointCount) < kMinOutlineInSides * 4 * module) {
    return std::nullopt;
  }
  const auto inkAt = [&](float side) { return InkShareAround(image, Resized(box.Corners(), side)); };
  if (inkAt(1.5f * module) < kMinRingInkShare || inkAt(4 * module) > kMaxGapInkShare ||
      inkAt(5.5f * module + 1) < kMinRingInkShare || inkAt(8 * module + 1) > kMaxSeparatorInkShare) {
    return std::nullopt;
  }
  return MakeSquareBlock(contour, Resized(box.Corners(), 7 * module), kDamagedScore);
}

}  // namespace

std::optional<CodeConnBlock> FindQRFinderBlock(const QVContourImg& source, int contour) {
  // Local thresholding may hollow out a core of this size.
  constexpr int kMinHollowCoreSize = 20;
  const ContourptsAndHierarchySet& contours = source.GetContourSet();
  const ContourInfo& core = contours.Info(contour);
  if (core.IsHole()) return FindQRFinderByOpenGap(source, contour);
  if (!IsCompactInk(core, 3)) return std::nullopt;
  const bool isHollow = 10 * core.area < 9 * core.filledArea;
  if (isHollow && (Size(core) < kMinHollowCoreSize || contours.Info(core.largestChild).largestChild >= 0)) {
    return std::nullopt;
  }

  const int gap = RingAround(contours, contour, 1.25f, 2.5f);
  const int ring = RingAround(contours, gap, 1.15f, 1.85f);
  if (const auto corners = SquareOf(contours, ring)) {
    const float growth = Size(contours.Info(ring)) / Size(core);
    if (growth > 1.85f && growth < 3.4f) return MakeSquareBlock(ring, *corners);
  }

  // The outer ring is broken or touches something else.
  const int needed = gap == ContourInfo::kNone ? kAllDiameters : kAllDiameters - 1;
  if (!HoldsOnDiameters(source.GetBinImg(), core, 3, needed, HasQRProportions)) return std::nullopt;
  if (const auto corners = SquareOf(contours, gap)) {
    const float module = (Size(core) + Size(contours.Info(gap))) / 8;
    return MakeSquareBlock(gap, Resized(*corners, 7 * module - 1), kDamagedScore);
  }
  const auto quad = FitQuad(contours.Points(contour));
  if (!quad) return std::nullopt;
  return MakeSquareBlock(contour, Resized(quad->corners, 7 * Size(core) / 3 - 1), kDamagedScore);
}

std::optional<CodeConnBlock> FindAztecBlock(const QVContourImg& source, int contour) {
  const ContourptsAndHierarchySet& contours = source.GetContourSet();
  const ContourInfo& ring = contours.Info(contour);
  if (!IsCompactInk(ring, 6) || ring.largestChild == ContourInfo::kNone) return std::nullopt;
  const QVMatrix& image = source.GetBinImg();
  const int gap = RingAround(contours, contour, 1.15f, 1.75f);
  // Blur may wipe out the one module at the centre.
  const bool hasDot = image.IsInk(RoundPoint(ring.Center()));
  if (!hasDot && gap == ContourInfo::kNone) return std::nullopt;

  const int outerEdge = hasDot ? 2 : 1;
  const auto hasRings = [&](int ringsBeyond, int needed) {
    return HoldsOnDiameters(image, ring, outerEdge + ringsBeyond + 1, needed, [&](const RingProfile& profile) {
      const float module = profile.Diameter(outerEdge + ringsBeyond) / static_cast<float>(5 + 2 * ringsBeyond);
      return profile.Diameter(outerEdge) >= 0.6f * Size(ring) &&
             (!hasDot || profile.Diameter(0) <= 1.7f * module + 0.5f) &&
             profile.HasEvenRings(0, outerEdge + ringsBeyond, module);
    });
  };
  if (!hasRings(1, gap == ContourInfo::kNone ? kAllDiameters : kAllDiameters - 1)) return std::nullopt;
  auto corners = SquareOf(contours, gap);
  if (!corners) corners = SquareOf(contours, contour);
  if (!corners) return std::nullopt;

  // In a compact symbol the mode message touches the 9 x 9 ring; in a full one another light ring lies between.
  const float module = gap == ContourInfo::kNone ? Size(ring) / 5 : (Size(ring) + Size(contours.Info(gap))) / 12;
  // That light ring is 11 modules across; the paper round a compact symbol, one module wide or more, is 13 or more.
  constexpr float kMaxSecondGapModules = 12;
  int secondGap = RingAround(contours, RingAround(contours, gap, 1.1f, 1.55f), 1.05f, 1.45f);
  if (secondGap != ContourInfo::kNone && Size(contours.Info(secondGap)) > kMaxSecondGapModules * module)
    secondGap = ContourInfo::kNone;
  const bool isFull = secondGap != ContourInfo::kNone || hasRings(3, kAllDiameters);
  // The larger the square, the truer its directions.
  if (const auto outer = SquareOf(contours, secondGap)) corners = outer;
  // Bound detection does not move an edge much shorter than this.
  constexpr float kMinSide = 17;
  const float side = std::max(kMinSide, (isFull ? 13.0f : 9.0f) * module - 1);
  CodeConnBlock block = MakeSquareBlock(contour, Resized(*corners, side));
  block.moduleSize = module;
  block.isCompact = !isFull;
  return block;
}

std::optional<CodeConnBlock> FindMaxiCodeBlock(const QVContourImg& source, int contour) {
  // The radii of ISO/IEC 16023, figure 8: the light centre, the first ring and the whole bullseye, in ring widths.
  constexpr float kCenterRadius = 0.76f;
  constexpr float kFirstRingRadius = kCenterRadius + 1;
  constexpr float kBullseyeRadius = kCenterRadius + 5;
  const ContourptsAndHierarchySet& contours = source.GetContourSet();
  const ContourInfo& ring = contours.Info(contour);
  if (!IsCompactInk(ring, 5) || ring.largestChild == ContourInfo::kNone) return std::nullopt;
  if (source.GetBinImg().IsInk(RoundPoint(ring.Center()))) return std::nullopt;
  const bool hasRings = HoldsOnDiameters(source.GetBinImg(), ring, 5, 3, [&](const RingProfile& profile) {
    const float width = (profile.Diameter(4) - profile.Diameter(0)) / 8;
    return profile.Diameter(1) >= 0.6f * Size(ring) && profile.Diameter(0) <= 3 * width &&
           profile.HasEvenRings(0, 4, width);
  });
  if (!hasRings) return std::nullopt;

  const auto [outermost, roundCount] = FollowRoundContours(contours, contour);
  if (roundCount == 0) return std::nullopt;

  const ContourInfo& outer = contours.Info(outermost);
  const auto outerRadius = static_cast<float>(std::sqrt(outer.filledArea / MathUtils::kPi));
  const float radius = outerRadius * kBullseyeRadius / (kFirstRingRadius + static_cast<float>(roundCount - 1));
  const QVPointF c = outer.Center();
  // A little smaller than the bullseye: the square that bound detection grows from it has to stay inside the symbol.
  constexpr float kSquareShare = 0.9f;
  const float half = kSquareShare * radius;
  CodeConnBlock block = MakeSquareBlock(outermost, RectangleCorners(c.x - half, c.y - half, c.x + half, c.y + half));
  block.bullseyeRadius = radius;
  block.ringEdgeCount = roundCount;
  return block;
}

}  // namespace quorvex
