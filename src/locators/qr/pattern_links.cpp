// Links a finder pattern to its neighbour in the same symbol.

#include <algorithm>
#include <cmath>
#include <utility>

#include "locators/qr/qr_locator_base.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;
using Candidate = QRFinderPatternCandidate;

bool PointsAlong(int angle, int direction) {
  constexpr int kTolerance = 13;
  return MathUtils::AngleDistance(angle, direction, 360) < kTolerance;
}

bool IsTimingLine(const QVMatrix& image, const Line& line, float moduleSize) {
  const std::vector<QVPoint> pixels = line.Pixelate();
  const int count = static_cast<int>(pixels.size());
  const int firstLight =
      static_cast<int>(std::ranges::find_if(pixels, [&](QVPoint p) { return !image.IsInk(p); }) - pixels.begin());
  const int expectedRuns = MathUtils::round((count - 2) / moduleSize);
  int changes = 0;
  int good = 0;
  int badStreak = 0;
  for (int i = firstLight + 1, runStart = firstLight; i < count; ++i) {
    if (image.IsInk(pixels[i]) == image.IsInk(pixels[runStart])) continue;
    const int length = i - std::exchange(runStart, i);
    ++changes;
    if (length > 0.4f * (count - firstLight - 1)) return false;
    const bool oneModule = length > moduleSize / 2 && length < 2 * moduleSize;
    good += oneModule;
    badStreak = oneModule ? 0 : badStreak + 1;
    if (badStreak == 3) return false;
    if (good >= expectedRuns / 2) return true;
  }
  return good > 0.6f * changes;
}

// Tries the two lines between facing corners, a quarter to three quarters of a module inward.
bool CheckTimingBetweenPatterns(const QVMatrix& image, const Candidate& a, const Candidate& b, int sideOfA,
                                int sideOfB) {
  const float moduleSize = (a.moduleSize + b.moduleSize) / 2;
  for (Line line : {Line(a.Corner(sideOfA), b.Corner(sideOfB + 1)), Line(a.Corner(sideOfA + 1), b.Corner(sideOfB))}) {
    if (line.Start() == line.End()) return false;
    const Direction inward = Towards(line.CalcPointPositionStatus(a.centre));
    for (int move = 0; move < 3; ++move) {
      line.TranslateBasedOnDirection(inward, MathUtils::round(0.25f * moduleSize));
      if (!line.IsOutOfBounds(image.GetCols(), image.GetRows()) && IsTimingLine(image, line, moduleSize)) return true;
    }
  }
  return false;
}

bool HasTimingTowards(const Candidate& pattern, int direction) {
  for (int line = 0; line < 2; ++line) {
    if (pattern.HasTiming(line) &&
        PointsAlong(pattern.OutwardLine(pattern.timingCorner + 3 + line).GetAngle(), direction))
      return true;
  }
  return false;
}

struct FacingSide {
  int side = Candidate::kNone;
  int deviation = 180;  // degrees from pointing straight back
};

FacingSide FindFacingSide(const Candidate& pattern, int direction) {
  FacingSide best;
  for (const int side : pattern.sideOrder) {
    if (pattern.SideScore(side) <= 0) continue;
    const int deviation = 180 - MathUtils::AngleDistance(direction, pattern.OutwardLine(side).GetAngle(), 360);
    if (deviation < best.deviation) best = {side, deviation};
  }
  return best;
}

// `remoteness` is 0 for the nearest of the patterns on offer and almost 1 for the farthest.
// Without pixels the distance says little: drawn patterns are found wherever they are.
int ScoreLink(const Candidate& a, int sideOfA, const Candidate& b, FacingSide facing, double remoteness,
              bool hasPixels) {
  constexpr float kMinAreaLikeness = 0.4f;
  const int angleScore = (50 - facing.deviation) * 2;
  if (angleScore < 0) return 0;
  const int distanceScore = std::max(0, MathUtils::trunc(100 - 210 * remoteness));
  const int lineScore = (a.SideScore(sideOfA) + b.SideScore(facing.side)) >> 1;
  const float likeness = MathUtils::SizeLikeness(a.area, b.area);
  const int areaScore = likeness < kMinAreaLikeness ? 0 : MathUtils::trunc(100 * likeness);
  if (!hasPixels) return MathUtils::trunc(0.3 * angleScore + 0.3 * lineScore + 0.4 * areaScore);
  return MathUtils::trunc(0.35 * distanceScore + 0.1 * lineScore + 0.2 * angleScore + 0.35 * areaScore);
}

float MeanSideLength(const Candidate& a, const Candidate& b) {
  float sum = 0;
  for (int side = 0; side < 4; ++side) sum += a.Side(side).GetRealLength() + b.Side(side).GetRealLength();
  return sum / 8;
}

// The final score of a link that has scored well on shape and direction.
int ConfirmLink(const QVMatrix& image, const Candidate& a, int sideOfA, const Candidate& b, int sideOfB, int score,
                bool strict) {
  constexpr int kTimingBonus = 5;
  const Line centres(a.centre, b.centre);
  const int direction = centres.GetAngle();
  if (!PointsAlong(direction, a.OutwardLine(sideOfA).GetAngle())) return 0;
  // These two are asked before the timing tests rather than after them: either gives 0 whatever the timing adds, and
  // the timing probe between the patterns is then spared.
  if (b.kind == FinderKind::MicroQr || centres.GetRealLength() < 1.7f * MeanSideLength(a, b)) return 0;
  if (!strict) return score;
  // A pattern whose probes found timing has shown what it is: its timing towards the other adds to the link, and
  // timing elsewhere leaves it as scored.
  const auto hasAnyTiming = [](const Candidate& p) { return p.HasTiming(0) || p.HasTiming(1); };
  if (hasAnyTiming(a) || hasAnyTiming(b)) {
    return HasTimingTowards(a, direction) || HasTimingTowards(b, direction + 180) ? score + kTimingBonus : score;
  }
  const bool farApart = centres.GetRealLength() > 6 * (a.moduleSize + b.moduleSize);
  if (!farApart) return score;
  if (image.GetCols() < 1) return a.SideScore(sideOfA) > 0 && b.SideScore(sideOfB) > 0 ? score : 0;
  return CheckTimingBetweenPatterns(image, a, b, sideOfA, sideOfB) ? score : 0;
}

}  // namespace

QuadPoints QCRQRLocatorBase::SectorAlong(const Line& line, int radius) {
  constexpr int kHalfOpening = 10;
  const QVPoint apex = line.Start();
  const int angle = line.GetAngle();
  // The far corners are truncated toward zero, not rounded: the sector stays on the near side of its bounds.
  const auto farCorner = [&](int turn) {
    const double radians = MathUtils::ToRadians(angle + turn);
    return QVPoint(MathUtils::trunc(apex.x + radius * std::cos(radians)),
                   MathUtils::trunc(apex.y + radius * std::sin(radians)));
  };
  return {apex, farCorner(-kHalfOpening), farCorner(kHalfOpening), apex};
}

std::vector<int> QCRQRLocatorBase::CollectPatternIdsInSector(const QVSpatialIndexOfPolygons& index, const Line& line,
                                                             int radius, int excludedId) {
  std::vector<int> ids;
  for (const QVPoint cell : index.CellsOfQuad(SectorAlong(line, radius))) {
    std::ranges::remove_copy(index.IdsInCell(cell), std::back_inserter(ids), excludedId);
  }
  return ids;
}

int QCRQRLocatorBase::MatchNeighbourPattern(std::vector<int> ids, QRFinderCandidates& candidates, int id, int side,
                                            bool strict) const {
  Candidate& a = candidates[id];
  // No ids (a sector that reached no pattern): nothing to link, and no nearest or farthest distance to score by.
  if (a.kind == FinderKind::MicroQr || ids.empty()) return 0;
  const auto distanceTo = [&](int other) { return a.centre.DistanceTo(candidates[other].centre); };
  std::ranges::stable_sort(ids, {}, distanceTo);
  const double nearest = distanceTo(ids.front());
  const double range = distanceTo(ids.back()) + 1 - nearest;
  const int direction = a.OutwardLine(side).GetAngle();

  for (const int other : ids) {
    Candidate& b = candidates[other];
    if (b.used) continue;
    // Drawn patterns of one symbol are of one size. A page's drawn lines come without a binary image, and the contour
    // and scan locators always have one, so the empty image tells vector mode as the line locators read it: no flag is
    // kept beside it that could say otherwise.
    if (Image().GetRows() < 1 && (b.area < 0.95f * a.area || b.area > 1.05f * a.area)) continue;
    if (const auto linked = std::ranges::find_if(b.sideOrder, [&](int s) { return b.partners[s] == id; });
        linked != b.sideOrder.end()) {
      b.linkSide = *linked;
      a.linkSide = side;
      return 100;
    }
    const FacingSide facing = FindFacingSide(b, direction);
    int score = ScoreLink(a, side, b, facing, (distanceTo(other) - nearest) / range, Image().GetCols() > 0);
    if (score < kLinkScore) continue;
    score = ConfirmLink(Image(), a, side, b, facing.side, score, strict);
    if (score >= kLinkScore) {
      a.partners[a.linkSide = side] = other;
      b.partners[b.linkSide = facing.side] = id;
      a.linkScore = b.linkScore = score;
    }
    return score;
  }
  return 0;
}

}  // namespace quorvex::qcr
