// Edge curve fitting: the four outer edges of the code, tightened onto the ink, sampled and fitted as lines,
// parabolas or circular arcs by random four-point trials that are scored against the binary image.

#include <algorithm>
#include <cmath>
#include <random>

#include "bounds/edge_search/pix_bound_detector.h"
#include "bounds/image_side.h"
#include "codemodel/geometry.h"
#include "rectify/deformation_resister.h"

namespace quorvex::qcr {

// How one side lies: the along axis u and the across axis v, the sign that steps inward, and the last v.
struct ResistDeformationByLines::SideGeometry {
  // On a horizontal side u is x and v is y; on a vertical side they change places, so the same
  // code serves all four sides.
  bool horizontal;
  int inward;  // +1 for top and left, -1 for bottom and right
  int last;    // the largest v inside the image
};

namespace {

constexpr int kMinEdgePoints = 20;
constexpr int kTrials = 10;
constexpr int kMaxFailedFits = 10;
constexpr int kMaxDrawsPerTrial = 20;
constexpr int kMinTrialPoints = 4;
// A trial set whose best score is below this is tried again with the strict pruning.
constexpr int kPoorScore = -30;
constexpr int kPeakBonus = 50;
// The cap for a selected point a module or more off the curve. Nearer points pay in proportion: at
// module 12, an offset of 3 pixels costs 20 * 3 / 12 = 5.
constexpr int kMaxPointPenalty = 20;
constexpr int kOutsidePenalty = 10;
// The middle of the points is moved back when fewer than this many lie beyond it.
constexpr int kMinPointsBeyondMiddle = 8;

int Index(CurveSide side) { return static_cast<int>(side); }

// The (u, v) of an image point on a side, and back.
QVPoint ToSide(QVPoint p, bool horizontal) { return horizontal ? p : QVPoint(p.y, p.x); }

double EdgeCurvesClamp(double value, double low, double high) { return std::max(low, std::min(value, high)); }

}  // namespace

ResistDeformationByLines::SideGeometry ResistDeformationByLines::GeometryOf(CurveSide side) const {
  const bool horizontal = side == CurveSide::Top || side == CurveSide::Bottom;
  const int inward = side == CurveSide::Top || side == CurveSide::Left ? 1 : -1;
  return {horizontal, inward, (horizontal ? m_binaryImage.GetRows() : m_binaryImage.GetCols()) - 1};
}

// A curve is evaluated in double and its value kept as a float, as every position taken from it is.
double ResistDeformationByLines::CurveAt(CurveSide side, double u, bool* reached) const {
  return static_cast<float>(EvaluateCurve(m_edgeCurves[Index(side)], m_edgeModels[Index(side)], u, reached));
}

// The edge lines are computed only after the corners have been tightened, and the sampling starts
// from those lines. One side that cannot be sampled ends the whole extraction.
bool ResistDeformationByLines::ExtractEdgeCurves() {
  if (m_moduleSize <= 0 || m_binaryImage.empty()) return false;
  const float m = m_moduleSize;
  const QuadPoints& c = m_areaCorners;
  const float perFortieth = static_cast<float>((c[1].x - c[0].x) / 40);
  // At least one pixel, otherwise the smaller of a third of a module and a fortieth of the top
  // edge: module 12 and an edge 200 wide give min(4, 5) = 4.
  const int step = static_cast<int>(std::max(1.0f, std::min(m / 3, perFortieth)));
  const int depth = static_cast<int>(5 * m);
  if (!TightenAreaCorners()) return false;
  CalcAreaEdgeLines();
  for (const CurveSide side : {CurveSide::Top, CurveSide::Bottom, CurveSide::Left, CurveSide::Right}) {
    if (!SampleEdgePoints(side, step, depth)) return false;
  }
  return FitEdgeCurves();
}

// Moves each side inward by two modules and lets the bound detector bring it out onto the ink's border.
bool ResistDeformationByLines::TightenAreaCorners() {
  const float m = m_moduleSize;
  std::array<QV_LineSegmentEnhanced, 4> sides;
  for (int i = 0; i < 4; ++i) {
    // The corners run clockwise from the top left, so the inside of the code lies to the right of
    // the direction from corner i to the next.
    QV_LineSegmentEnhanced side(m_areaCorners[i], m_areaCorners[(i + 1) % 4]);
    side.TranslateBasedOnDirection(Direction::Right, static_cast<int>(2 * m));
    sides[i] = DetectPixBoundary(m_binaryImage, side, kUprightSides[i], static_cast<int>(m)).line;
  }
  // Corners are replaced only once all four sides are detected, since each side is built from two
  // old corners and corner 0 already needs side 3.
  for (int k = 0; k < 4; ++k) {
    QVPoint corner = m_areaCorners[k];
    GetLineSegmentsIntersection(sides[k], sides[(k + 3) % 4], corner);
    m_areaCorners[k] = corner;
  }
  const int width = m_binaryImage.GetCols();
  const int height = m_binaryImage.GetRows();
  // The sampling reads pixels at every u between two corners without checking u, so a corner
  // outside the image must end the fit here.
  return std::ranges::all_of(m_areaCorners,
                             [&](QVPoint p) { return p.x >= 0 && p.x < width && p.y >= 0 && p.y < height; });
}

// The first ink pixel inward from the edge line at every step-th position along the side.
bool ResistDeformationByLines::SampleEdgePoints(CurveSide side, int step, int depth) {
  const SideGeometry g = GeometryOf(side);
  const QuadPoints& c = m_areaCorners;
  const auto [from, to] = [&]() -> std::pair<int, int> {
    switch (side) {
      case CurveSide::Top:
        return {c[0].x, c[1].x};
      case CurveSide::Bottom:
        return {c[3].x, c[2].x};
      case CurveSide::Left:
        return {c[0].y, c[3].y};
      case CurveSide::Right:
        return {c[1].y, c[2].y};
    }
    return {0, -1};
  }();
  // The line gives v from u, so for the left and right sides it yields x for a given y.
  const EdgeLine& line = m_edgeLines[Index(side)];
  const auto pixel = [&](int u, int v) { return g.horizontal ? m_binaryImage.at(u, v) : m_binaryImage.at(v, u); };
  std::vector<QVPoint>& points = m_edgePoints[Index(side)];
  for (int u = from; u <= to; u += step) {
    int v = line.slope == 0 ? static_cast<int>(line.intercept) : MathUtils::round(line.slope * u + line.intercept);
    if (g.inward > 0) v = std::max(v, 0);
    if (g.inward < 0) v = std::min(v, g.last);
    // With the clamps above, this keeps v inside the image for the pixel reads below. With depth
    // 60 and last 399, a top line at 340 is refused because 340 + 60 passes 399.
    if (g.inward > 0 ? v + depth > g.last : v - depth < 0) return false;
    while (pixel(u, v) == 255 && (g.inward > 0 ? v > 0 : v < g.last)) v -= g.inward;
    // The walk outward has left any ink the line started in, so the first ink met here is the
    // outer border. A position without ink within depth pixels simply adds no point.
    for (int k = 0; k < depth; ++k, v += g.inward) {
      if (v < 0 || v > g.last) break;
      if (pixel(u, v) != 255) continue;
      points.push_back(g.horizontal ? QVPoint(u, v) : QVPoint(v, u));
      break;
    }
  }
  if (static_cast<int>(points.size()) < kMinEdgePoints) return false;
  // The value 1 marks top and bottom, 2 marks left and right. Marked sides start as arcs; the
  // others start as lines, which FitSide may turn into parabolas.
  const bool untrusted = (m_untrustedSides & (g.horizontal ? 1 : 2)) != 0;
  m_edgeModels[Index(side)] = untrusted ? CurveModel::Circle : CurveModel::Line;
  return true;
}

// One generator runs through the sides in a fixed order, so the samples of a later side depend on
// how many draws the earlier ones used.
bool ResistDeformationByLines::FitEdgeCurves() {
  // The same module size draws the same samples, so that a result can be repeated.
  std::mt19937 generator(static_cast<std::mt19937::result_type>(m_moduleSizeRounded));
  std::vector<const std::uint8_t*> rows(m_binaryImage.GetRows());
  for (int y = 0; y < m_binaryImage.GetRows(); ++y) rows[y] = m_binaryImage.ptr(y);
  for (const CurveSide side : {CurveSide::Top, CurveSide::Bottom, CurveSide::Left, CurveSide::Right}) {
    if (!FitSide(side, rows, generator)) return false;
  }
  return CalcEdgeCorners() && BuildStripGrid() && RectifyByEdgeCurves();
}

namespace {

// The state of one side's fit between its passes.
struct SidePoints {
  std::vector<QVPoint> outer;     // (u, v), spikes removed
  std::vector<QVPoint> selected;  // the subsample that the trials draw from
  // Positive: the index in selected of the first point beyond the middle. Negative: points beyond
  // the middle exist in outer, but none was selected, so the number must not be kept in step with
  // selected.
  int mid = 0;
};

// Removes spikes from the outer points and subsamples them about a module apart, preferring points further out.
void SelectEdgePoints(SidePoints& side, int inward, float m) {
  std::vector<QVPoint>& p = side.outer;
  int middle = static_cast<int>(p.size()) / 2;
  bool passed = false;
  int passedAt = 0;
  for (size_t j = 1; j + 1 < p.size(); ++j) {
    const float d1 = static_cast<float>((p[j].y - p[j - 1].y) * inward);
    const float d2 = static_cast<float>((p[j].y - p[j + 1].y) * inward);
    // A positive d1 means deeper than the point before. At module 12 on a top side, 55 after 50 is
    // removed (5 > 4) and 54 stays; 37 between two points at 50 is removed as an outward spike.
    if (d1 > m / 3 || (d1 < -m && d2 < -m)) {
      if (!passed && static_cast<int>(j) <= middle) --middle;
      p.erase(p.begin() + static_cast<std::ptrdiff_t>(j));
    } else if (!passed && static_cast<int>(j) > middle) {
      passed = true;
      passedAt = static_cast<int>(j);
    }
  }
  side.mid = passed ? -passedAt : middle;
  // This leaves selected empty, which FitSide later refuses as too few points.
  if (p.size() < 2) return;
  const int minGap = static_cast<int>(m);
  side.selected = {p[1]};
  bool midFound = false;
  size_t last = 1;
  for (size_t j = last + 1; j < p.size();) {
    while (j < p.size() && p[j].x - p[last].x < minGap) ++j;
    if (j >= p.size()) break;
    size_t pick = j;
    // If a neighbour less than half a module away lies further out, it is taken instead, the
    // earlier one being tried first.
    if ((p[j].y - p[j - 1].y) * inward > 0 && std::abs(p[j - 1].x - p[j].x) < m / 2) {
      pick = j - 1;
    } else if (j + 1 < p.size() && (p[j].y - p[j + 1].y) * inward > 0 && std::abs(p[j].x - p[j + 1].x) < m / 2) {
      pick = j + 1;
    }
    // A pick more than half a module deeper than the last is left out, but it still becomes the
    // reference for the next one, so a lasting step inward costs one point and not the rest of the
    // side.
    if ((p[pick].y - p[last].y) * inward <= m / 2) {
      if (passed && !midFound && static_cast<int>(pick) > passedAt) {
        side.mid = static_cast<int>(side.selected.size());
        midFound = true;
      }
      side.selected.push_back(p[pick]);
    }
    last = pick;
    j = std::max(j, last + 1);
  }
}

struct Trial {
  int score;
  // Kept per trial because the next fit overwrites m_edgeCurves.
  CurveCoefficients coefficients;
};

}  // namespace

// Repeats select, prune, random trials and a check of the worst stretch until a curve is accepted.
// A failed check moves on in order: line to parabola, then a rerun without the bad stretch, then
// strict pruning. Since each move is limited, the loop ends.
bool ResistDeformationByLines::FitSide(CurveSide side, const std::vector<const std::uint8_t*>& rows,
                                       std::mt19937& generator) {
  const SideGeometry g = GeometryOf(side);
  const float m = m_moduleSize;
  const int s = Index(side);
  SidePoints points;
  for (const QVPoint p : m_edgePoints[s]) points.outer.push_back(ToSide(p, g.horizontal));
  const std::vector<QVPoint>& P = points.outer;

  // Signed, so that yy - q is outside and yy + q inside on every side: at module 12 a bottom side
  // has q = -3, and yy + 3 lies further down, outside the code.
  const int q = static_cast<int>(g.inward * m * 0.25f);
  const int halfM = static_cast<int>(m * 0.5f);
  const auto pixel = [&](int u, int v) { return g.horizontal ? rows[v][u] : rows[u][v]; };
  const auto edgeDiffers = [&](double yy, int u, int& outer, int& inner) {
    outer = pixel(u, static_cast<int>(EdgeCurvesClamp(yy - q, 0, g.last)));
    inner = pixel(u, static_cast<int>(EdgeCurvesClamp(yy + q, 0, g.last)));
  };
  // Transitions inside the code along the curve: a single clear peak says that the curve follows the border.
  const auto profilePasses = [&](int from, int to) {
    // Bin k collects the pixel changes halfM + k pixels inside the curve, so the bins reach from
    // about half a module to two and a half modules deep.
    std::vector<int> histogram(2 * m_moduleSizeRounded, 0);
    for (int u = from; u <= to; ++u) {
      const double f = CurveAt(side, u);
      for (int k = 0; k < static_cast<int>(histogram.size()); ++k) {
        const float position = static_cast<float>(g.inward * (halfM + k)) + static_cast<float>(f);
        if (!(position > -1.0f && position < static_cast<float>(g.last))) continue;
        const int t = static_cast<int>(position);
        if (t < 0 || t + 1 > g.last) continue;
        histogram[k] += std::abs(pixel(u, t) - pixel(u, t + 1));
      }
    }
    std::pair<int, int> maximum;
    return CheckSinglePeak(histogram, maximum, m_peakDistance);
  };

  bool fresh = true;
  bool retry = false;
  while (true) {
    int mid = static_cast<int>(P.size()) / 2;
    if (fresh) {
      SelectEdgePoints(points, g.inward, m);
      mid = points.mid;
    }
    const int extent = m_extents[s];
    // Between one module and 2.5 modules: module 12 and extent 500 give min(25, 30) = 25 pixels.
    const int minDist = static_cast<int>(std::max(m, std::min(static_cast<float>(extent / 20), 2.5f * m)));
    // A copy, because pruning and the removal of a bad stretch shrink it while a later run needs
    // the full selection again.
    std::vector<QVPoint> W = points.selected;
    PruneEdgePoints(W, side, retry, mid);
    mid = std::max(mid, 0);
    fresh = false;
    bool rerun = false;
    int gapLo = 0;
    int gapHi = 0;
    bool again = false;
    while (!again) {
      if (W.size() < static_cast<size_t>(kMinTrialPoints)) return false;
      const int last = static_cast<int>(W.size()) - 1;
      std::vector<Trial> trials;
      int failures = 0;
      while (static_cast<int>(trials.size()) < kTrials && failures < kMaxFailedFits) {
        // On later runs mid starts as an index into P and can be too large for W. With last = 30
        // and mid = 25 only 5 points lie beyond, so mid becomes 15.
        if (last - mid < kMinPointsBeyondMiddle) mid = last / 2;
        std::array<QVPoint, 4> sample;
        // Counted over all four slots together, not per slot.
        int draws = 0;
        bool fallback = false;
        for (int slot = 0; slot < 4 && !fallback; ++slot) {
          while (true) {
            const int range = slot < 2 ? mid : last - mid;
            // Two points come from each half, so a sample spans the side. The draw is scaled to
            // 0..range and rounded: half the generator's range with mid = 15 gives 7.5, hence
            // position 8.
            const float scaled = static_cast<float>(generator()) * 0x1p-32f * static_cast<float>(range);
            const int position = static_cast<int>(static_cast<double>(scaled) + 0.5) + (slot < 2 ? 0 : mid);
            // Points too close together along the side: after this many draws the sample is spread evenly.
            if (++draws > kMaxDrawsPerTrial) {
              fallback = true;
              break;
            }
            const QVPoint candidate = W[std::clamp(position, 0, last)];
            const bool apart = std::all_of(sample.begin(), sample.begin() + slot,
                                           [&](QVPoint p) { return std::abs(p.x - candidate.x) >= minDist; });
            if (slot == 0 || apart) {
              sample[slot] = candidate;
              break;
            }
          }
        }
        if (fallback) {
          const float t = static_cast<float>(last) / 3.0f;
          sample = {W[0], W[static_cast<int>(t)], W[static_cast<int>(2 * t)], W[static_cast<int>(3 * t)]};
        }
        // The fit writes straight into m_edgeCurves because CurveAt, used for the scoring, reads
        // the curve from there.
        if (!FitCurveToPoints(sample, m_edgeCurves[s], m_edgeModels[s])) {
          ++failures;
          continue;
        }
        int score = 0;
        size_t cursor = 0;
        for (const QVPoint p : P) {
          const double f = CurveAt(side, p.x);
          // Both lists ascend in u and W is a subset of P, so one cursor finds the selected
          // points. These also pay for their distance; the pixel test below applies to all points.
          if (cursor < W.size() && W[cursor].x == p.x) {
            const double penalty = std::min<double>(kMaxPointPenalty, kMaxPointPenalty * std::abs(W[cursor].y - f) / m);
            score = static_cast<int>(score - penalty);
            ++cursor;
          }
          const double yy = f + 0.5;
          // Written as a negation so that a NaN is also penalised instead of being cast to an
          // index.
          if (!(yy >= 0 && yy <= g.last)) {
            score -= kOutsidePenalty;
            continue;
          }
          int outer = 0;
          int inner = 0;
          edgeDiffers(yy, p.x, outer, inner);
          // Ink is 255. With no distance penalties, 25 points with paper outside and ink inside
          // and 5 with paper on both sides score 50 - 5 = 45.
          if (outer == 255 && inner == 255) score -= 2;
          if (outer == 0 && inner == 0) score -= 1;
          if (outer == 0 && inner == 255) score += 2;
          if (outer == 255 && inner == 0) score -= 3;
        }
        // Only in a rerun, where the gap found by the previous pass decides: passing and failing
        // trials end up 100 points apart.
        if (rerun) score += profilePasses(gapLo, gapHi - 1) ? kPeakBonus : -kPeakBonus;
        trials.push_back({score, m_edgeCurves[s]});
      }
      const auto best =
          std::ranges::max_element(trials, [](const Trial& a, const Trial& b) { return a.score < b.score; });
      // After strict pruning a poor score is accepted, so this restart happens once per model at
      // most.
      if ((best == trials.end() || best->score < kPoorScore) && !retry) {
        retry = true;
        again = true;
        break;
      }
      if (best == trials.end()) return false;
      // m_edgeCurves still holds the last fit tried, so the best one has to be put back.
      m_edgeCurves[s] = best->coefficients;

      // The longest stretch on which the curve leaves the ink's border.
      const int a0 = P.front().x;
      const int aLast = P.back().x;
      int lastGood = a0;
      bool inBad = false;
      int badStart = 0;
      int longest = -1;
      // Without a bad stretch the whole side is checked. Otherwise a stretch runs from the last
      // good point to the next: with points at 10 to 50 in tens and 30 and 40 bad, it is 20 to 50.
      gapLo = a0;
      gapHi = aLast;
      for (const QVPoint p : P) {
        const double yy = CurveAt(side, p.x) + 0.5;
        if (!(yy >= 0 && yy <= g.last)) continue;
        int outer = 0;
        int inner = 0;
        edgeDiffers(yy, p.x, outer, inner);
        if (outer != inner) {
          if (inBad && p.x - badStart > longest) longest = p.x - badStart, gapLo = badStart, gapHi = p.x;
          inBad = false;
          lastGood = p.x;
        } else if (!inBad) {
          inBad = true;
          badStart = lastGood;
        }
      }
      if (inBad && aLast - badStart > longest) gapLo = badStart, gapHi = aLast;
      const int span = aLast - a0;
      const bool ok = profilePasses(gapLo, gapHi);

      // After a rerun with strict pruning the best curve is taken even if its profile fails.
      if (ok || (rerun && retry)) return true;
      if (m_edgeModels[s] == CurveModel::Line) {
        m_edgeModels[s] = CurveModel::Quadratic;
        retry = false;
        again = true;
      } else if (rerun) {
        retry = true;
        again = true;
      } else {
        // A longer stretch stays in, since removing it would take away the points of half the side
        // or more.
        if (gapHi - gapLo < span / 2) {
          std::erase_if(W, [&](QVPoint p) { return p.x >= gapLo && p.x <= gapHi; });
        }
        rerun = true;
      }
    }
  }
}

// Fits all of W, removes the worst point and fits again until the residuals are small. A change of
// model here is local; m_edgeModels keeps its value.
bool ResistDeformationByLines::PruneEdgePoints(std::vector<QVPoint>& W, CurveSide side, bool strict, int& mid) const {
  const float m = m_moduleSize;
  const int inward = GeometryOf(side).inward;
  const float threshold = std::max(2.0f, m / 3);
  // Squares of single-precision residuals are kept in double.
  const double thresholdSquared = static_cast<double>(threshold) * threshold;
  CurveModel model = strict ? CurveModel::Quadratic : m_edgeModels[Index(side)];
  const float factor = model == CurveModel::Line ? 2.0f : 3.0f;
  const bool keepInStep = mid > 0;
  mid = std::abs(mid);
  while (true) {
    CurveCoefficients c{};
    if (!FitCurveToPoints(W, c, model)) return false;
    int count = 0;
    double sum = 0;
    double greatest = 0;
    size_t greatestAt = 0;
    bool switched = false;
    for (size_t i = 0; i < W.size(); ++i) {
      bool reached = true;
      const float f = static_cast<float>(EvaluateCurve(c, model, W[i].x, &reached));
      if (!reached) {
        switched = true;
        break;
      }
      const float residual = static_cast<float>(W[i].y) - f;
      if (std::abs(residual) > threshold) ++count;
      // The strict weight is signed, so only points deeper than the curve can become the greatest:
      // on a top side +4 gives 16 and -4 gives -16. Points further out stay but still count in the
      // sum.
      const double weight = strict ? static_cast<double>(inward * residual * std::abs(residual))
                                   : static_cast<double>(residual) * residual;
      sum += std::abs(weight);
      if (weight > greatest) greatest = weight, greatestAt = i;
    }
    if (switched || (model == CurveModel::Circle && 2 * count > static_cast<int>(W.size()))) {
      model = CurveModel::Quadratic;
      continue;
    }
    const double mean = sum / static_cast<double>(W.size());
    const double limit = strict ? 2.0 : 9.0;
    // The size test leaves at least the four points a trial needs. In strict mode without any
    // deeper point, greatest stays 0 and the loop stops here too.
    if ((mean < limit && factor * mean > greatest) || greatest < 3 || W.size() < 5 || greatest < thresholdSquared) {
      return true;
    }
    W.erase(W.begin() + static_cast<std::ptrdiff_t>(greatestAt));
    if (keepInStep && mid > 0 && static_cast<int>(greatestAt) <= mid) --mid;
  }
}

bool ResistDeformationByLines::CalcEdgeCorners() {
  const int cols = m_binaryImage.GetCols();
  const int rows = m_binaryImage.GetRows();
  for (const CurveSide side : {CurveSide::Top, CurveSide::Bottom, CurveSide::Left, CurveSide::Right}) {
    const int s = Index(side);
    if (m_edgeModels[s] != CurveModel::Circle) continue;
    const CurveCoefficients& c = m_edgeCurves[s];
    const int e = GeometryOf(side).horizontal ? cols - 1 : rows - 1;
    // The arc must reach both ends of the image: with c[0] = 200 and e = 399, c[2] must be at
    // least 200 * 200 = 40000.
    if (c[2] - c[0] * c[0] < 0 || c[2] - (e - c[0]) * (e - c[0]) < 0) return false;
  }
  // Negative values mark a corner not found, which the range check at the end refuses.
  for (auto& corner : m_edgeCorners) corner = {-1.0, -1.0};
  for (int k = 0; k < 4; ++k) {
    const CurveSide across = k < 2 ? CurveSide::Top : CurveSide::Bottom;
    const CurveSide down = k == 0 || k == 3 ? CurveSide::Left : CurveSide::Right;
    int x = m_areaCorners[k].x;
    bool reached = true;
    // Goes from x to the y of the top or bottom curve, then to the x of the side curve at that y.
    // The corner is where the x returned equals the x put in.
    const auto crossing = [&](int at, double& xx, double& yy) {
      yy = CurveAt(across, at, &reached) + 0.5;
      xx = CurveAt(down, static_cast<int>(yy), &reached) + 0.5;
    };
    double xx = 0;
    double yy = 0;
    crossing(x, xx, yy);
    if (!reached) return false;
    // An exact crossing is the corner: walking on from it would only move the corner a pixel off the crossing.
    if (xx == x) {
      m_edgeCorners[k] = {xx, yy};
      continue;
    }
    const bool backward = xx - x < 0;
    // Walks towards the returned x until the difference changes sign. From x = 50 with xx steady
    // at 47.5 it tries 49, 48 and 47, and stops at 47 with the corner at 47.5.
    for (x += backward ? -1 : 1; backward ? x >= 0 : x <= cols; x += backward ? -1 : 1) {
      crossing(x, xx, yy);
      if (backward ? xx - x >= 0 : xx - x <= 0) {
        m_edgeCorners[k] = {xx, yy};
        break;
      }
    }
  }
  for (int k = 0; k < 4; ++k) {
    const double x = m_edgeCorners[k].x;
    const double y = m_edgeCorners[k].y;
    if (!(x >= 0 && x < cols && y >= 0 && y < rows)) return false;
    m_fittedCorners[k] = {static_cast<int>(x), static_cast<int>(y)};
  }
  return true;
}

}  // namespace quorvex::qcr
