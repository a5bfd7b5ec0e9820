// Finding refined edges whose position is doubtful, by the mark rows beside them or by a weak grey step across them,
// and the side-step search that places the edges of a code without marks.
#include <algorithm>
#include <cmath>

#include "bounds/refiner/dpm_statistics.h"
#include "bounds/refiner/quad_refiner.h"
#include "bounds/refiner/refiner_profiles.h"
#include "platform/core/math_utils.h"
#include "platform/core/quad.h"

namespace quorvex::qcr {
namespace {

// Ten marks give at most 45 pairs for each edge's tilt mean.
constexpr int kMaxTiltMarks = 10;
constexpr int kMinTiltPairs = 3;
constexpr float kTiltLead = 5.0f;
constexpr int kFewEndMarks = 4;
constexpr float kStrongMarkStep = 150.0f;
constexpr int kFewModulesAlong = 7;

}  // namespace

// Three steps in a fixed order: an edge stands out by the tilt of the marks near it, or has few
// and uneven marks at its ends, or, on a mark code, has its flag cleared again by a strong grey
// step. The first two only set flags, so flags already set on entry survive them.
void CodeAreaQuadRefiner::FindWrongEdgesByMarks(const RefinerEdges& edges, EdgeFlags& flags) const {
  const QV_Quad quad(QuadEdges{edges[0], edges[1], edges[2], edges[3]});
  std::vector<QVPoint> inner;
  for (const QVPoint mark : Record().markPoints)
    if (quad.CalcPointPositionRelation(mark, 1) == QuadRelation::Inside) inner.push_back(mark);
  const int m = std::min(kMaxTiltMarks, static_cast<int>(inner.size()));
  std::array<float, 4> tilts{};
  std::array<std::vector<QVPoint>, 4> nearMarks;
  for (int k = 0; k < 4; ++k) {
    const int along = m_edgeSteps[k % 2 == 0 ? 2 : 0];
    for (const QVPoint mark : inner)
      if (edges[k].CalcAbsDistanceToPoint(mark) < along) nearMarks[k].push_back(mark);
    const std::vector<int> kept = PairTilts(NearestMarks(inner, edges[k], m), edges[k], 2.0f * along);
    // Fewer than three pairs count as tilt 0, so a chance pair of marks cannot make an edge stand
    // out.
    tilts[k] = kept.size() >= kMinTiltPairs ? CalcIntVectorMean(kept, 1.0f) : 0.0f;
  }
  std::array<int, 4> order{0, 1, 2, 3};
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return tilts[a] > tilts[b]; });
  // At most one edge is flagged here, and only with a clear lead: tilts of 12, 6, 3 and 0 flag the
  // first (12 > 11), while 12 and 8 flag none.
  if (tilts[order[0]] > tilts[order[1]] + kTiltLead) flags[order[0]] = true;

  for (int k = 0; k < 4; ++k) {
    int atStart = 0;
    int atEnd = 0;
    for (const QVPoint mark : nearMarks[k])
      (mark.DistanceTo(edges[k].Start()) < mark.DistanceTo(edges[k].End()) ? atStart : atEnd)++;
    // Four marks at either end clear the edge of this test. Below that, 3 and 1 flag it, 2 and 1
    // do not, and no marks at all do.
    if (atStart < kFewEndMarks && atEnd < kFewEndMarks && (std::abs(atStart - atEnd) > 1 || atStart + atEnd == 0))
      flags[k] = true;
  }
  if (!m_isMarkCode) return;
  // The grey step overrules both mark tests, so this loop has to come last.
  for (int k = 0; k < 4; ++k)
    if (flags[k] &&
        CrossEdgeStep(edges[k], edges[k].Pixelate(), MathUtils::round(EdgeStep(k) / 5), 0.1f, true) >= kStrongMarkStep)
      flags[k] = false;
}

// Unlike the search by marks, this overwrites all four flags.
void CodeAreaQuadRefiner::FindWrongEdgesByProfile(const RefinerEdges& edges, EdgeFlags& flags, float contrast) const {
  // The floor of 40 holds up to a contrast of about 33; a contrast of 50 gives 60.
  const float limit = std::max(40.0f, 1.2f * contrast);
  for (int k = 0; k < 4; ++k)
    flags[k] = CrossEdgeStep(edges[k], edges[k].Pixelate(), MathUtils::round(EdgeStep(k) / 5), 0.2f, true) < limit;
}

// Element 0 is the level on the left of the line and element 1 that on the right, as the
// perpendicular step points right.
std::array<float, 2> CodeAreaQuadRefiner::SideLevelsAlongLine(const QV_LineSegmentEnhanced& line,
                                                              const std::vector<QVPoint>& pixels, int depth,
                                                              float share) const {
  const QVPoint step = PerpendicularStep(line.GetAngle(AngleDomain::Full));
  std::array<std::vector<int>, 2> sides;
  for (const QVPoint p : pixels)
    for (int side = 0; side < 2; ++side) {
      const int sign = side == 0 ? -1 : 1;
      int sum = 0;
      int count = 0;
      for (int t = 1; t <= depth; ++t) {
        const QVPoint q = m_profileImage.ClampPoint({p.x + sign * t * step.x, p.y + sign * t * step.y});
        if (!m_profileImage.isValidPoint(q)) continue;
        sum += m_profileImage.at(q);
        ++count;
      }
      // A pixel without a valid sample still adds an entry, of level 0.
      sides[side].push_back(count > 0 ? sum / count : 0);
    }
  std::array<float, 2> levels{};
  for (int side = 0; side < 2; ++side) {
    std::sort(sides[side].begin(), sides[side].end());
    levels[side] = CalcIntVectorMean(sides[side], share);
  }
  return levels;
}

void CodeAreaQuadRefiner::RefineEdgesBySideStep(RefinerEdges& edges, QVPoint centre, float contrast) {
  const float threshold = std::max(120.0f, 1.2f * contrast);
  for (int k = 0; k < 4; ++k) {
    DpmLineSegment& edge = edges[k];
    if (edge.extremaCount >= kFewModulesAlong) continue;
    // An end outside the image stops the whole method: edges already handled keep their new place
    // and the quad below is not rebuilt.
    if (!m_profileImage.isValidPoint(edge.Start()) || !m_profileImage.isValidPoint(edge.End())) return;
    if (edge.sideStep > threshold) continue;
    const int step = EdgeStep(k);
    const Direction inward =
        edge.CalcPointPositionStatus(centre, 1) == LineSide::Left ? Direction::Left : Direction::Right;
    // Two passes turn and shift the edge inward, the second over a third of the reach; the last
    // shifts it outward without turning. Each starts from the previous result.
    for (int pass = 0; pass < 3; ++pass) {
      std::vector<DpmLineSegment> candidates =
          pass < 2 ? GenerateRotatedCandidates(edge, 6.0) : std::vector<DpmLineSegment>{edge};
      // The first candidate is the unturned edge, so the edge stays put when no candidate has a
      // positive step.
      DpmLineSegment kept = candidates[0];
      float strength = 0.0f;
      const float reach = pass == 0 ? 0.6f * step : pass == 1 ? 0.6f * step / 3.0f : 1.1f * step;
      // Keeps a pass to 15 positions at most: a step of 40 gives reaches of 24, 8 and 44 and moves
      // of 2, 1 and 3.
      const int moveStep = 1 + static_cast<int>(reach / 15.0f);
      const Direction direction = pass < 2 ? inward : Opposite(inward);
      for (int moved = 0; moved < reach; moved += moveStep) {
        for (DpmLineSegment& candidate : candidates) {
          if (!m_profileImage.isValidPoint(candidate.Start()) || !m_profileImage.isValidPoint(candidate.End()))
            continue;
          const std::array<float, 2> levels =
              SideLevelsAlongLine(candidate, candidate.Pixelate(), static_cast<int>(0.25 * step), 0.5f);
          candidate.sideStep = levels[0] - levels[1];
          // Only a line brighter on its left can win, and among equals the first found, which was
          // moved least, stays.
          if (candidate.sideStep > strength) {
            strength = candidate.sideStep;
            kept = candidate;
          }
        }
        // Candidates skipped for lying outside the image move too, so the fan keeps its shape and
        // they can count later.
        TranslateSegments(candidates, direction, moveStep);
      }
      edge = kept;
    }
  }
  // The edges were moved one by one; taking them back from one quad makes them sides of the same
  // figure again.
  const QV_Quad quad(QuadEdges{edges[0], edges[1], edges[2], edges[3]});
  for (int k = 0; k < 4; ++k) edges[k] = quad.GetEdge(k);
}

}  // namespace quorvex::qcr
