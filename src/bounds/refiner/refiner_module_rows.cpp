// Moving each edge of the refiner's quadrilateral inward onto a row of modules, then choosing among turned and shifted
// copies of it the one that looks most like the outer row; and the grey-level tools these searches share.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "bounds/refiner/dpm_statistics.h"
#include "bounds/refiner/quad_refiner.h"
#include "bounds/refiner/refiner_profiles.h"
#include "platform/analysis/blob_fill.h"
#include "platform/analysis/probe_line.h"
#include "platform/core/math_utils.h"

namespace quorvex::qcr {
namespace {

// Counts moves of m_scale pixels each, so the furthest an edge can be carried in depends on the
// scale as well.
constexpr int kMaxSnapShifts = 100;
// The three poll intervals count different things: outward-to-inward shifts of the edge, probe
// moves within one shift, and candidates scored over all rounds of the search.
constexpr int kSnapPollInterval = 10;
constexpr int kProbePollInterval = 100;
constexpr int kScorePollInterval = 257;
// The share of the run positions of two rows that must match within one pixel.
constexpr float kMatchedRunShare = 0.65f;
constexpr int kFarRun = 1000;
// Below this score two things happen in SearchShiftedCandidates: the search may widen by another
// step, and at its end the edge stays where the snap left it.
constexpr float kMinCandidateScore = 5.0f;
// Marks blobs smaller or larger than these shares of the mean mark are noise.
constexpr float kMinMarkShare = 0.5f;
constexpr float kMaxMarkShare = 2.5f;

// Any answer other than Left becomes Right, so there is no failure value for a centre that lies on
// the edge's own line. Callers take the direction once, before the edge moves.
Direction InwardOf(const QV_LineSegmentEnhanced& edge, QVPoint centre) {
  const LineSide side = edge.CalcPointPositionStatus(centre, 1);
  return side == LineSide::Left ? Direction::Left : Direction::Right;
}

// Whether two rows of run positions describe the same modules.
bool RunsMatch(const std::vector<int>& a, const std::vector<int>& b, float near) {
  // The shorter row is looked up in the longer one, so extra positions in the longer row cost
  // nothing, and two positions may share one partner. For {10, 20, 30} against {11, 21, 45, 60}
  // the nearest distances are 1, 1 and 9.
  const std::vector<int>& shorter = a.size() <= b.size() ? a : b;
  const std::vector<int>& longer = a.size() <= b.size() ? b : a;
  if (shorter.empty()) return false;  // a row without runs confirms nothing
  double sum = 0.0;
  int close = 0;
  for (const int position : shorter) {
    // The longer row has at least as many positions as the shorter, so there is a partner to find;
    // the start value only caps distances above 1000.
    int nearest = kFarRun;
    for (const int other : longer) nearest = std::min(nearest, std::abs(position - other));
    sum += nearest;
    close += nearest <= 1 ? 1 : 0;
  }
  // Either test is enough. Distances 1, 1 and 9 have a mean of 3.67, which passes for a near of 7;
  // the 2 close positions also pass, as 2 is more than 0.65 * 3 = 1.95.
  return sum / static_cast<double>(shorter.size()) < near ||
         static_cast<float>(close) > kMatchedRunShare * static_cast<float>(shorter.size());
}

// Compares each pair once, so the cost grows with the square of the number of marks. Fewer than
// two marks give 0.
float LargestMarkDistance(const std::vector<QVPoint>& marks) {
  double largest = 0.0;
  for (std::size_t i = 0; i < marks.size(); ++i)
    for (std::size_t j = i + 1; j < marks.size(); ++j) largest = std::max(largest, marks[i].DistanceTo(marks[j]));
  return static_cast<float>(largest);
}

double MeanAt(const std::vector<double>& profile, const std::vector<int>& positions) {
  if (positions.empty()) return 0.0;
  double sum = 0.0;
  for (const int i : positions) sum += profile[i];
  return sum / static_cast<double>(positions.size());
}

}  // namespace

// Pixels outside the image are skipped, not filled in, so the profile can be shorter than the
// line, and a position in it is a sample index rather than an index into the pixels. For mark
// codes the grey is inverted, 40 becoming 215, so that the searches for low levels work the same
// way for both kinds of code.
std::vector<double> CodeAreaQuadRefiner::GreyProfile(const std::vector<QVPoint>& pixels) const {
  std::vector<double> profile;
  profile.reserve(pixels.size());
  for (const QVPoint p : pixels) {
    if (!m_profileImage.isValidPoint(p)) continue;
    const int level = m_profileImage.at(p);
    profile.push_back(m_isMarkCode ? 255 - level : level);
  }
  return profile;
}

// Side 0 walks against the step and fills the outer values, side 1 walks along it and fills the
// inner ones. Each point gives one mean per side over the valid pixels among the first depth ones,
// or -1 when there are none. With a depth of 0 both sides hold -1 throughout, and so show no
// difference between them.
LineSideLevels CodeAreaQuadRefiner::SideGreyLevels(const std::vector<QVPoint>& points, QVPoint step, int depth,
                                                   std::array<float, 2> shares) {
  LineSideLevels levels;
  for (const QVPoint p : points) {
    for (int side = 0; side < 2; ++side) {
      const QVPoint direction = side == 0 ? QVPoint(-step.x, -step.y) : step;
      int sum = 0;
      int count = 0;
      for (int t = 1; t <= depth; ++t) {
        const QVPoint q(p.x + t * direction.x, p.y + t * direction.y);
        if (!m_profileImage.isValidPoint(q)) continue;
        sum += m_profileImage.at(q);
        ++count;
      }
      float value = -1.0f;
      if (count > 0) {
        value = static_cast<float>(sum) / static_cast<float>(count);
        if (m_isMarkCode) value = 255.0f - value;
      }
      (side == 0 ? levels.outerValues : levels.innerValues).push_back(value);
    }
  }
  // The values are taken by copy because sorting them in place would lose the point order that
  // outerValues and innerValues keep for the caller.
  const auto lowestMeans = [&](std::vector<float> values, std::array<float, 2>& out) {
    std::sort(values.begin(), values.end());
    for (int i = 0; i < 2; ++i) {
      const int count = static_cast<int>(static_cast<float>(values.size()) * shares[i]);
      // A side with values but too few for its share keeps -1, as a side without values does, rather than dividing
      // by zero; only lines a few pixels long meet it.
      if (count <= 0) continue;
      // Fractions are dropped value by value before summing, so 40.7 and 41.6 average to 40.5.
      int sum = 0;
      for (int j = 0; j < count; ++j) sum += static_cast<int>(values[j]);
      out[i] = static_cast<float>(sum) / static_cast<float>(count);
    }
  };
  lowestMeans(levels.outerValues, levels.outer);
  lowestMeans(levels.innerValues, levels.inner);
  return levels;
}

// Each pixel yields the absolute difference between the grey sums on its two sides, divided by the
// number of pairs; the result is the mean of the largest share of these. With a depth of 2, sides
// of 200 + 190 and 60 + 50 give 280 / 2 = 140. Which side is darker does not matter.
float CodeAreaQuadRefiner::CrossEdgeStep(const QV_LineSegmentEnhanced& line, const std::vector<QVPoint>& pixels,
                                         int depth, float share, bool onProfileImage) const {
  const QVMatrix& image = onProfileImage ? m_profileImage : m_binaryImage;
  const QVPoint step = PerpendicularStep(line.GetAngle(AngleDomain::Undirected));
  std::vector<float> values;
  for (const QVPoint p : pixels) {
    int before = 0;
    int after = 0;
    int pairs = 0;
    for (int t = 1; t <= depth; ++t) {
      // The clamps hold the first point to the last column and row, and the second to column and
      // row 0. A point past the opposite borders still fails the validity test, and then the whole
      // pair is dropped, so both sums cover the same number of pixels.
      const QVPoint a(std::min(p.x - t * step.x, image.GetCols() - 1), std::min(p.y - t * step.y, image.GetRows() - 1));
      const QVPoint b(std::max(p.x + t * step.x, 0), std::max(p.y + t * step.y, 0));
      if (!image.isValidPoint(a) || !image.isValidPoint(b)) continue;
      before += image.at(a);
      after += image.at(b);
      ++pairs;
    }
    values.push_back(pairs > 0 ? static_cast<float>(std::abs(after - before)) / static_cast<float>(pairs) : 0.0f);
  }
  std::sort(values.begin(), values.end(), std::greater<>());
  const int count = static_cast<int>(static_cast<float>(values.size()) * share);
  if (count <= 0) return 0.0f;
  return std::accumulate(values.begin(), values.begin() + count, 0.0f) / static_cast<float>(count);
}

// Blobs are measured in m_fillImage but erased in the image passed in, so both must cover the same
// area in the same coordinates. The erasure is lasting: profiles read from that image afterwards
// see the cleaned pixels.
void CodeAreaQuadRefiner::EraseOffSizeMarks(QVMatrix& image, const std::vector<QVPoint>& points) {
  // Guard of our own: a pixelated line is never empty, and callers look at the fill image first.
  if (points.empty() || m_fillImage.empty()) return;
  const CodeAreaRefineInfo& record = Record();
  const int limit = kBlobSizeLimit * std::max(record.markWidth, record.markHeight);
  const int margin = static_cast<int>(0.5f * m_markSize);
  // The seed is tested first because the centre of a blob's rectangle can fall on paper when the
  // blob is bent or hollow. Such a blob is left standing.
  const auto erase = [&](QVPoint seed) {
    if (image.GetPixelOr(seed, kPaper) == kInk) FloodFill(image, seed, kPaper);
  };
  // Runs from the first mark on, so that every second run is one.
  QV_BinaryImageProbeLine::ParameterObject parameters(image, points.front(), points.back());
  parameters.firstRunColor = kInk;
  const QV_BinaryImageProbeLine probe(parameters);
  const std::vector<SegmentInfo>& runs = probe.GetSegmentInfoVector();
  for (std::size_t r = 0; r < runs.size(); r += 2) {
    const QVPoint middle = MidPoint(runs[r].startPoint, runs[r].endPoint);
    if (image.GetPixelOr(middle, kPaper) != kInk) continue;
    const std::optional<QVRect> blob = FindAndGetOneContourRect(m_fillImage, middle, limit, kVisitedMark);
    // No rectangle comes back for a blob already painted by an earlier search: it was judged then, and kept, since
    // an erased one would no longer be white here.
    if (!blob) continue;
    // A blob must keep more than half a mark's size from all four borders. With a mark size of 8
    // the margin is 4, so a blob starting at column 4 is erased whatever its size, and one
    // starting at column 5 goes on to the size test.
    const bool inside = blob->x > margin && blob->y > margin && blob->Right() < image.GetCols() - margin &&
                        blob->Bottom() < image.GetRows() - margin;
    if (!inside) {
      erase(middle);
      continue;
    }
    const QVPoint centre = blob->Centre();
    if (!image.isValidPoint(centre)) continue;
    // The lower bound is inclusive and the upper one is not: for a mean width of 8, widths from 4
    // to 19 fit and 20 does not. Width and height must both fit.
    const bool fits =
        blob->width >= kMinMarkShare * record.markWidth && blob->width < kMaxMarkShare * record.markWidth &&
        blob->height >= kMinMarkShare * record.markHeight && blob->height < kMaxMarkShare * record.markHeight;
    if (!fits) erase(centre);
  }
}

// Besides its answer this fills runPositions, also on most refusals, so a caller may use them only
// after true. It can change m_profileImage too: mark codes have their off-size blobs erased even
// when eraseMarks is false.
bool CodeAreaQuadRefiner::IsOnModuleRow(const QV_LineSegmentEnhanced& line, int minRuns, int step,
                                        std::vector<int>& runPositions, bool eraseMarks, float contrast) {
  // Kept: the run positions start empty on every call. A row whose group has fewer than two turning points writes
  // none, and positions left from an earlier line would then be matched against the probe as if they were this one's.
  runPositions.clear();
  const std::vector<QVPoint> pixels = line.Pixelate();
  // Must come before the profile is read, or the noise blobs would show up as turning points of
  // the row.
  if ((m_isMarkCode || eraseMarks) && !m_fillImage.empty()) EraseOffSizeMarks(m_profileImage, pixels);
  const std::vector<double> profile = GreyProfile(pixels);
  // A line wholly outside the image, or a quad without a module pitch, shows no row.
  if (profile.empty() || step <= 0) return false;
  const auto [lowest, highest] = std::minmax_element(profile.begin(), profile.end());
  // Mark size as a share of the module pitch. A mark size of 6 and a step of 10 give 0.6, hence
  // shares of 0.15 and 0.3 for mark codes and 0.3 and 0.6 for the others.
  const float r = m_markSize / static_cast<float>(step);
  const std::array<float, 2> shares = m_isMarkCode ? std::array{std::min(1.0f, 0.25f * r), std::min(1.0f, 0.5f * r)}
                                                   : std::array{std::min(1.0f, 0.5f * r), std::min(1.0f, r)};
  const LineSideLevels sides = SideGreyLevels(pixels, PerpendicularStep(line.GetAngle(AngleDomain::Full)),
                                              static_cast<int>(0.5f * m_markSize), shares);
  std::vector<int> maxima;
  std::vector<int> minima;
  FindProfileExtrema(profile, maxima, minima, {1, 0, -1.0, contrast});
  // The number of consistent runs expected of a row: a line of 300 pixels at a step of 10 gives
  // (30 - 2) * 0.2 = 5.6, cut to 5.
  const int groups = static_cast<int>((line.GetRealLength() / static_cast<float>(step) - 2.0f) * 0.2f);
  std::vector<int> byLevel = minima;
  // The lowest minima come first; the stable sort keeps equal levels in their order along the
  // line, so the result is repeatable.
  std::stable_sort(byLevel.begin(), byLevel.end(), [&](int a, int b) { return profile[a] < profile[b]; });
  const std::vector<int> grid = GrowGridPositions(byLevel, byLevel.size() > 2 ? 1 : 0, static_cast<float>(step));
  const int group = GroupConsistentExtrema(profile, grid, step, runPositions, 0.3f);

  // The tests run from cheap refusal to full proof. With a contrast of 40, a profile spanning less
  // than 20 fails; a side difference below 20 fails unless the group exceeds the expected number;
  // one above 48 passes at once. What lies between is decided by the turning points below.
  if (0.5f * contrast > *highest - *lowest) return false;
  const float sideStep = std::abs(sides.outer[0] - sides.inner[0]);
  if (0.5f * contrast > sideStep && group <= groups) return false;
  if (sideStep > std::max(40.0f, 1.2f * contrast)) return true;
  // With 5 expected groups and a minRuns of 12 the bar is 8.4, cut to 8, so at least 9 maxima or 9
  // minima are needed, and then a group of 3 or more.
  const int most = static_cast<int>(std::max(maxima.size(), minima.size()));
  if (most <= static_cast<int>(std::max(static_cast<float>(groups), 0.7f * minRuns))) return false;
  return group > 2;
}

// Moves the edge itself, and leaves it moved on failure as well, so a caller that wants the old
// line back must keep a copy. A row counts only when a second line, at most step moves further in,
// is also a row with matching runs; a lone scratch or border line is thus passed over.
bool CodeAreaQuadRefiner::SnapToModuleRow(DpmLineSegment& edge, Direction inward, int minRuns, int step,
                                          float contrast) {
  const float near = 0.7f * static_cast<float>(step);
  std::vector<int> runs;
  std::vector<int> probeRuns;
  for (int shift = 0; shift < kMaxSnapShifts; ++shift) {
    if (shift % kSnapPollInterval == 0 && Stopped()) return false;
    if (IsOnModuleRow(edge, minRuns, step, runs, true, contrast)) {
      QV_LineSegmentEnhanced probe = edge;
      for (int i = 1; i <= step; ++i) {
        if (i % kProbePollInterval == 0 && Stopped()) return false;
        // Moved before it is tested, so that the edge is not confirmed by its own pixels.
        probe.TranslateBasedOnDirection(inward, m_scale);
        // A timeout raised meanwhile is not looked at here: the shift search that follows polls it and fails
        // before it moves the edge, so the outcome is the same.
        if (IsOnModuleRow(probe, minRuns, step, probeRuns, false, contrast) && RunsMatch(runs, probeRuns, near))
          return true;
      }
    }
    edge.TranslateBasedOnDirection(inward, m_scale);
  }
  return false;
}

// Returns true even when no candidate scores well enough; the edge then keeps its snapped
// position. False means a stop or that the rounds ran out. The marks come by value because they
// are replaced when the search widens.
bool CodeAreaQuadRefiner::SearchShiftedCandidates(int k, RefinerEdges& edges, Direction inward, int minRuns, int step,
                                                  float contrast, std::vector<QVPoint> nearMarks,
                                                  std::array<int, 2> distances) {
  DpmLineSegment& edge = edges[k];
  const CodeAreaRefineInfo& record = Record();
  const float length = edge.GetRealLength();
  const int threshold0 = m_isMarkCode ? 20 : 15;
  const float rotation = m_isMarkCode ? 5.0f : 3.0f;

  bool trusted = false;
  if (!m_isMarkCode && nearMarks.size() >= 5) trusted = LargestMarkDistance(nearMarks) > 0.5f * length;
  const int angleGap = std::abs(record.edgeAngle[k] - edge.GetAngle(AngleDomain::Undirected));
  // Undirected angles wrap at 180 degrees: 178 and 1 differ by 177, which folds to a turn of 3.
  const int turn = angleGap > 90 ? 180 - angleGap : angleGap;
  if (record.edgeScore[k] >= threshold0 && record.markConfidence >= 95 && turn <= 1) trusted = true;

  const float modules = length / static_cast<float>(step);
  // A mark code's long edge should have about one near mark per five modules: 500 pixels at a step
  // of 10 ask for 10. With fewer, the turned copies are tried even if the edge is trusted.
  const bool sparseMarks =
      m_isMarkCode && length > 40.0f * step && modules / 5.0f > static_cast<float>(nearMarks.size());
  std::vector<DpmLineSegment> candidates =
      sparseMarks || !trusted ? GenerateRotatedCandidates(edge, rotation) : std::vector<DpmLineSegment>{edge};
  DpmLineSegment best = edge;
  float bestScore = 0.0f;

  const int moveStep = 1 + step / 15;
  int threshold = step;
  const bool firstPair = k == 0 || k == 3;
  float limit = static_cast<float>(firstPair != m_isMarkCode ? distances[0] : distances[1]);
  // A limit no larger than the step skips the loop altogether, leaving the edge as it is. For a
  // mark code with a distance of 240 the limit is 40, so thresholds of 10, 20 and 30 are searched
  // but 40 is not.
  limit = std::min(limit, static_cast<float>(std::max(m_binaryImage.GetRows(), m_binaryImage.GetCols())));
  if (m_isMarkCode) limit /= 6.0f;
  int rounds = firstPair ? m_binaryImage.GetCols() / 2 : m_binaryImage.GetRows() / 2;
  int scored = 0;
  for (int moved = 0; moved < threshold && threshold < limit;) {
    if (rounds-- <= 0) return false;
    for (DpmLineSegment& candidate : candidates) {
      if (!InsideImage(m_profileImage, candidate)) continue;
      if (++scored % kScorePollInterval == 0 && Stopped()) return false;
      // The comparison is strict, so among equal scores the one found first, which lies further
      // out, is kept.
      if (ScoreCandidateEdge(candidate, nearMarks, minRuns, step, contrast) && candidate.score > bestScore) {
        bestScore = candidate.score;
        best = candidate;
      }
    }
    TranslateSegments(candidates, inward, moveStep);
    moved += moveStep;
    // With a step of 10 the first pass covers moves 0 to 9. If the best score is still below 5
    // when moved reaches 10, the threshold becomes 20 and the near marks are collected afresh
    // around the first candidate's present place.
    if (moved == threshold && bestScore < kMinCandidateScore) {
      threshold += step;
      nearMarks = CollectMarksNearEdge(record.markPoints, candidates[0], 0.7f * static_cast<float>(step));
    }
  }
  // Asked before the edge is written, so a stopped search does not replace the snapped edge with a
  // half-searched choice.
  if (Stopped()) return false;
  if (bestScore >= kMinCandidateScore) {
    edge = best;
    edge.score = bestScore;
  }
  return true;
}

// Edges are changed in place one after another, and a failure leaves the earlier ones changed.
bool CodeAreaQuadRefiner::SearchCandidateEdges(RefinerEdges& edges, QVPoint centre, float contrast,
                                               const std::array<int, 2>& counts, const EdgeFlags& active) {
  // Measured before any edge moves, so that all four searches are limited by the same distances.
  const std::array<int, 2> distances{static_cast<int>(edges[0].GetMidPoint().DistanceTo(edges[2].GetMidPoint())),
                                     static_cast<int>(edges[1].GetMidPoint().DistanceTo(edges[3].GetMidPoint()))};
  const int minRuns = static_cast<int>(0.5 * std::min(counts[0], counts[1]));
  for (int k = 0; k < 4; ++k) {
    if (!active[k]) continue;
    const int step = EdgeStep(k);
    const Direction inward = InwardOf(edges[k], centre);
    if (!InsideImage(m_profileImage, edges[k])) return false;
    // The snap must come first: the near marks are collected around the edge's new place, and the
    // shifted copies start from there.
    if (!SnapToModuleRow(edges[k], inward, minRuns, step, contrast)) return false;
    std::vector<QVPoint> nearMarks = CollectMarksNearEdge(Record().markPoints, edges[k], 0.7f * step);
    if (!SearchShiftedCandidates(k, edges, inward, minRuns, step, contrast, std::move(nearMarks), distances))
      return false;
  }
  return true;
}

// The measures are written into the candidate as they are found, but score and extremaCount only
// on success, so after false the score is not this line's.
bool CodeAreaQuadRefiner::ScoreCandidateEdge(DpmLineSegment& candidate, const std::vector<QVPoint>& nearMarks,
                                             int minRuns, int step, float contrast) {
  const std::vector<QVPoint> pixels = candidate.Pixelate();
  const std::vector<double> profile = GreyProfile(pixels);
  const int n = static_cast<int>(profile.size());
  if (n == 0 || step <= 0) return false;  // nothing to score, as in IsOnModuleRow
  int levelSum = 0;
  for (const double level : profile) levelSum += static_cast<int>(level);
  candidate.meanGrey = static_cast<float>(ProfileMean(profile));
  // Smoothing works on a copy: the mean and the spread need the raw levels, while the turning
  // points and the low and high means use the smoothed ones.
  std::vector<double> smooth = profile;
  MovingAverageProfile(smooth, static_cast<int>(0.25 * step));

  const float share = std::clamp(0.5f * m_markSize / static_cast<float>(step), 1.0f / 6.0f, 1.0f);
  const int k = static_cast<int>(static_cast<float>(n) * share);
  std::vector<double> sorted = smooth;
  std::sort(sorted.begin(), sorted.end());
  // A profile of fewer than six samples may have no share to average: its low and high means are then 0, not a
  // division by zero.
  candidate.lowMean = k > 0 ? static_cast<float>(std::accumulate(sorted.begin(), sorted.begin() + k, 0.0) / k) : 0.0f;
  candidate.highMean = k > 0 ? static_cast<float>(std::accumulate(sorted.end() - k, sorted.end(), 0.0) / k) : 0.0f;
  double squares = 0.0;
  for (const double level : profile) squares += MathUtils::Square(level - candidate.meanGrey);
  candidate.greySpread = static_cast<float>(std::sqrt(squares / n));

  std::vector<int> maxima;
  std::vector<int> minima;
  // How many close pairs the maxima form is not counted: nothing reads it.
  FindProfileExtrema(smooth, maxima, minima, {ExtremaMinDistance(n), 0, -1.0, contrast});
  candidate.extremaContrast = 0.0f;
  const float enough = std::max(2.0f, 0.7f * static_cast<float>(minRuns));
  if (static_cast<float>(maxima.size()) > enough || static_cast<float>(minima.size()) > enough) {
    // Taken before the lists are replaced by their grid positions: the contrast covers all turning
    // points, whereas the count in the score covers those on the grid.
    candidate.extremaContrast = static_cast<float>(MeanAt(smooth, maxima) - MeanAt(smooth, minima));
    if (candidate.extremaContrast < contrast / 3.0f) return false;
    maxima = GrowGridPositions(maxima, 0, static_cast<float>(step));
    minima = GrowGridPositions(minima, 0, static_cast<float>(step));
  } else {
    // A mark code without enough turning points is still scored, but its emptied lists make the
    // score be halved at the end.
    if (!m_isMarkCode) return false;
    maxima.clear();
    minima.clear();
  }

  const float meanFromSum = static_cast<float>(levelSum) / static_cast<float>(n);
  // Equals 100 / mean, capped at 10: a mean of 50 gives 2, and a mean of 10 or less gives 10. It
  // is the heaviest term for dark lines, worth up to 100 points.
  const float darkness = meanFromSum > 0 ? std::min(10.0f, 1.0f / (0.01f * meanFromSum)) : 10.0f;
  float markDistance = 0.0f;
  if (!nearMarks.empty()) {
    float sum = 0.0f;
    for (const QVPoint mark : nearMarks) sum += candidate.CalcAbsDistanceToPoint(mark);
    // Up to five marks the mean distance counts as it is; beyond that it grows with their number,
    // so 10 marks at a mean distance of 3 give 6.
    markDistance =
        sum / static_cast<float>(nearMarks.size()) * std::max(1.0f, static_cast<float>(nearMarks.size()) / 5.0f);
  }
  const float stepStrength =
      CrossEdgeStep(candidate, pixels, MathUtils::round(step / 5.0), m_isMarkCode ? 0.2f : 0.1f, true);
  // For an ordinary code, a mean of 50, a spread of 40, an extrema contrast of 80, 12 turning
  // points and a mark distance of 3 give 20 + 5 + 10 + 12 - 3 = 44. A cross step of 50 then takes
  // off 5, leaving 39.
  float score = 10.0f * darkness + 0.125f * candidate.greySpread;
  if (m_isMarkCode)
    score += 8.0f;
  else
    score +=
        0.125f * candidate.extremaContrast + static_cast<float>(std::max(maxima.size(), minima.size())) - markDistance;
  score -= stepStrength / 10.0f;
  if (m_isMarkCode) {
    // These start values are crossed over so that empty lists leave last at -1, which the test
    // below checks before it uses the span.
    int first = n;
    int last = -1;
    for (const std::vector<int>* list : {&maxima, &minima})
      for (const int i : *list) {
        first = std::min(first, i);
        last = std::max(last, i);
      }
    if (last < 0 || 2 * (last - first) < n) score *= 0.5f;  // half of an odd count is not rounded down
  }
  candidate.score = score;
  candidate.extremaCount = static_cast<int>(maxima.size());
  return true;
}

}  // namespace quorvex::qcr
