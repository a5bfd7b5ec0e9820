// Turning a traced run window into a fast-scan candidate: the module width, the same bars on a line above and below,
// the part that the three lines share, its growth, and the checks of its geometry.

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "bounds/probes/width_histogram.h"
#include "locators/fastscan/candidate_growth.h"
#include "locators/fastscan/label_checks.h"

namespace quorvex::qcr {
namespace {

constexpr int kMinStretchRuns = 8;
constexpr int kMinCandidateRuns = 19;
constexpr int kMinRunsForWidthJudge = 20;
constexpr float kMinEndColumnScore = 80.0f;

// The mean of the shortest lengths up to a share of them, averaged with the length at another share.
float ShortLengthMean(ScanRuns runs, float meanShare, float pickShare) {
  if (runs.empty()) return 0.0f;
  // The projection onto the length is `RunLengthLess`. Nothing here sorts runs the other way, so `RunLengthGreater`
  // has no counterpart.
  std::ranges::sort(runs, {}, &ScanRun::length);
  const int n = static_cast<int>(runs.size());
  const int q = std::min(static_cast<int>(meanShare * n), n - 1);
  float sum = 0;
  for (int i = 0; i <= q; ++i) sum += runs[i].length;
  const int pick = std::min(static_cast<int>(pickShare * n), n - 1);
  return (sum / (q + 1) + runs[pick].length) * 0.5f;
}

}  // namespace

float FastScanLocator::EstimateModuleWidth(const ScanRuns& stretch) {
  ScanRuns even;
  ScanRuns odd;
  for (const ScanRun& run : stretch) (run.index % 2 == 0 ? even : odd).push_back(run);
  const float a = ShortLengthMean(even, 0.3f, 0.3f);
  const float b = ShortLengthMean(odd, 0.3f, 0.3f);
  return std::max(3 * a > b ? (a + b) / 2 : std::max(a, b), 1.0f);
}

int FastScanLocator::LineDistance(float slope, const ScanRuns& stretch) {
  long long lengthSum = 0;
  for (const ScanRun& run : stretch) lengthSum += run.length;
  const auto n = static_cast<double>(stretch.size());
  return std::max(1, static_cast<int>((static_cast<double>(slope) * slope + 0.5) * static_cast<double>(lengthSum) / n));
}

int FastScanLocator::MergedHalfWindow(float moduleWidth) { return static_cast<int>(moduleWidth * 15.0f * 0.1); }

int FastScanLocator::AnchorTrimStep(int runs) {
  const int trim = (runs & ~15) <= 32 ? 2 : runs >> 4;
  return trim % 2 == 0 ? trim : trim + 1;
}

namespace {

// Its one caller starts from nothing, so the scores are returned rather than appended to a vector it passes.
std::vector<float> ScoreRunColumns(const FastScanCandidate& candidate) {
  std::vector<float> scores;
  for (size_t i = 0; i < candidate.middleRuns.size(); ++i) {
    scores.push_back(
        ScoreLengths({candidate.middleRuns[i].length, candidate.upperRuns[i].length, candidate.lowerRuns[i].length}));
  }
  return scores;
}

// The one-dimensional width judge, asked without a classifier record and without its pass argument, as the fast scan
// does; its uniformity factor (0.8 for this caller) is read only by those passes, so none is handed over. So asked it
// keeps every candidate; the question stays, with the runs it is given, so that the candidates of the
// fast scan and of the classifier are judged alike should the judge change.
bool IsRejectedByWidthHistograms(const ScanRuns& runs, float moduleWidth) {
  RunWidths widths;
  for (const ScanRun& run : runs) {
    if (run.length >= WidthHistogram::kWidthLimit) continue;  // too wide to be an element: not counted
    WidthHistogram& histogram = IsDarkRun(run) ? widths.ink : widths.paper;
    ++histogram.total;
    histogram.Record(run.length);
  }
  widths.runCount = static_cast<int>(runs.size());
  const WidthVerdict verdict =
      JudgeOneDWidthHistograms(widths, {.moduleSize = moduleWidth, .strongSimilarity = true, .rejectUniform = false});
  return verdict.judgement == WidthJudgement::TooUniform;
}

ScanRuns Concatenated(std::initializer_list<const ScanRuns*> lists) {
  ScanRuns all;
  for (const ScanRuns* list : lists) all.insert(all.end(), list->begin(), list->end());
  return all;
}

ScanRuns Slice(const ScanRuns& runs, int first, int last) {
  return ScanRuns(runs.begin() + first, runs.begin() + last + 1);
}

int CandidateGroupingWholeDegrees(double tangent) { return static_cast<int>(std::atan(tangent) * 180.0 / 3.141592653); }

}  // namespace

std::optional<std::pair<int, int>> FastScanLocator::KeptColumnRange(std::span<const float> scores) {
  const int m = static_cast<int>(scores.size());
  int lo = 0;
  while (lo < m && scores[lo] < kMinEndColumnScore) lo += 2;
  int hi = m - 1;
  while (hi >= 0 && scores[hi] < kMinEndColumnScore) hi -= 2;
  if (lo > hi) return std::nullopt;
  return std::pair{lo, hi};
}

float FastScanLocator::WidthBalanceFactor(const ScanRuns& below, const ScanRuns& above, float moduleWidth) {
  constexpr float kLeastFactor = 0.5f;
  const float belowWidth = ShortLengthMean(below, 0.3f, 0.2f);
  const float aboveWidth = ShortLengthMean(above, 0.3f, 0.2f);
  const float factor = 1.0f - std::abs(belowWidth - aboveWidth) / (2 * moduleWidth);
  return factor > kLeastFactor ? factor : kLeastFactor;
}

std::optional<int> FastScanLocator::NearLineRow(int row, int multiple, int distance, bool up, int lines) {
  const int step = LineStepOf(lines);
  const int lastRow = LastRowOf(lines);
  const int target = up ? row - multiple * distance : row + multiple * distance;
  if (multiple == 1) {
    return up ? std::max(AlignToStep(target, step, true), 0) : std::min(AlignToStep(target, step, false), lastRow);
  }
  // Tested before it is aligned: aligning rounds towards zero, which would turn a row just above the first line into
  // the first line on a coarse step.
  if (up && target < 0) return std::nullopt;
  const int r = AlignToStep(target, step, /*down=*/up);
  if (!up && r >= lines) return std::nullopt;
  return up ? r : std::min(r, lastRow);
}

float FastScanLocator::MixColumnScores(std::span<const float> scores) {
  if (scores.empty()) return 0.0f;  // the kept columns are never empty; this only guards the division
  double sum = 0;
  for (const float score : scores) sum += score;
  const float least = *std::ranges::min_element(scores);
  return static_cast<float>(0.2 * std::min(100.0f, least) + 0.8 * (sum / scores.size()));
}

std::optional<FastScanLocator::AnchorWindows> FastScanLocator::FindAnchorWindows(const ScanRuns& middle,
                                                                                 const ScanRuns& upper,
                                                                                 const ScanRuns& lower, float slope) {
  const int n = static_cast<int>(middle.size());
  const int trim = AnchorTrimStep(n);
  AnchorWindows found{.first = 0, .last = n - 1};
  int lastStart = n - 8;
  // The span is tested after each trim, so the first round always runs: a middle stretch of exactly eight runs has
  // one window, which then anchors both ends when both lines carry it, and the growth may take the candidate on.
  for (;;) {
    found.left = {FindMatchingRunWindow(upper, middle, found.first, slope),
                  FindMatchingRunWindow(lower, middle, found.first, slope)};
    found.right = {FindMatchingRunWindow(upper, middle, lastStart, slope),
                   FindMatchingRunWindow(lower, middle, lastStart, slope)};
    if (found.left.Found() && found.right.Found()) return found;
    if (!found.left.Found()) found.first += trim;
    if (!found.right.Found()) {
      found.last -= trim;
      lastStart -= trim;
    }
    if (found.last <= found.first + 7) return std::nullopt;
  }
}

bool FastScanLocator::SidesLeanLikeBars(float slope, const std::array<QVPoint, 4>& quad) {
  // The sides' x change is measured going down, the bars' slope going up, so the bars' angle is taken of the slope
  // turned round: compared as they stand, the two would differ by twice the lean, and every code leaning more than
  // 15 degrees would be refused (a Code 128 turned 25 degrees gives no candidate).
  constexpr int kMaxAngleDifference = 30;
  const int barAngle = CandidateGroupingWholeDegrees(-slope);
  const int leftAngle =
      CandidateGroupingWholeDegrees(static_cast<double>(quad[3].x - quad[0].x) / (quad[3].y - quad[0].y));
  const int rightAngle =
      CandidateGroupingWholeDegrees(static_cast<double>(quad[2].x - quad[1].x) / (quad[2].y - quad[1].y));
  return std::abs(barAngle - leftAngle) <= kMaxAngleDifference &&
         std::abs(barAngle - rightAngle) <= kMaxAngleDifference &&
         std::abs(leftAngle - rightAngle) <= kMaxAngleDifference;
}

// The locator's own grey, binary and work lines are used, so no matrices are passed.
int FastScanLocator::CountMergedRuns(int line, int start, int end, int halfWindow, float moduleWidth) {
  start = std::max(start, 0);
  end = std::min(end, m_length);
  if (start >= end) return -1;
  BinarizeScanLine(m_binary, line, start, end, 0);
  BinarizeScanLine(m_second, line, start, end, halfWindow);
  MergeRowBinarizations(m_gray, m_binary, m_second, m_merged, line, start, end,
                        static_cast<float>(static_cast<int>(moduleWidth)));
  return static_cast<int>(CollectLineRuns(m_merged, line, start, end).size());
}

bool FastScanLocator::GroupCandidateLines(QVRef<QCR_CodeArea> traced, FastScanCandidate& candidate,
                                          const std::vector<FastScanCandidate>& existing) {
  const int step = LineStep();
  const QuadPoints& p = traced->GetVertices();
  const int centreX = (p[0].x + p[1].x + p[2].x + p[3].x) >> 2;
  const float s = static_cast<float>(p[0].x + p[1].x - p[2].x - p[3].x) / (2 * (p[2].y - p[0].y));
  candidate.slope = s;
  const int row = AlignToStep((p[0].y + p[2].y) >> 1, step, true);

  BinarizeScanLine(m_binary, row, 0, m_length, 0);
  const ScanRuns first = FindBarStretchAt(m_binary, 0, m_length, row, centreX);
  if (static_cast<int>(first.size()) < kMinStretchRuns) return false;
  const float module = EstimateModuleWidth(first);
  candidate.moduleWidth = module;
  candidate.labelOwner = false;
  candidate.score = -1.0f;
  const int hw = MergedHalfWindow(module);

  const ScanRuns middle = FindMergedBarStretch(row, 0, m_length, centreX, hw, module);
  const int n = static_cast<int>(middle.size());
  if (n < kMinStretchRuns) return false;
  if (IsLineClaimed(m_labels, existing, middle, std::min(n / 2, n - 8))) return false;

  const int d = LineDistance(s, middle);

  // The same bars a line distance or a few further above and below.
  const auto readNear = [&](bool up) -> std::optional<ScanRuns> {
    for (int multiple = 1; multiple <= 4; ++multiple) {
      const std::optional<int> near = NearLineRow(row, multiple, d, up, m_lines);
      if (!near) return std::nullopt;
      const int r = *near;
      const int position = static_cast<int>(std::abs(r - row) * s + centreX);
      ScanRuns runs = FindMergedBarStretch(r, 0, m_length, position, hw, module);
      if (static_cast<int>(runs.size()) >= kMinStretchRuns) return runs;
    }
    return std::nullopt;
  };
  const std::optional<ScanRuns> upper = readNear(true);
  if (!upper) return false;
  const std::optional<ScanRuns> lower = readNear(false);
  if (!lower) return false;

  candidate.area = MakeRef<QCR_CodeArea>(m_length, m_lines);
  // The area's word that the driver reads to skip a decoded area is this flag of the candidate, so it is cleared here
  // rather than in the new area.
  candidate.areaDecoded = false;
  if (n + upper->size() + lower->size() >= kMinRunsForWidthJudge &&
      IsRejectedByWidthHistograms(Concatenated({&middle, &*upper, &*lower}), module)) {
    ++m_groupCount;
    return false;
  }

  // Anchors: the windows of the upper and the lower line that match the ends of the middle one.
  const std::optional<AnchorWindows> anchors = FindAnchorWindows(middle, *upper, *lower, s);
  if (!anchors) return false;
  const int firstRun = anchors->first;
  const int lastRun = anchors->last;
  const int upperLeft = anchors->left.upper;
  const int lowerLeft = anchors->left.lower;
  const int upperRight = anchors->right.upper;
  const int lowerRight = anchors->right.lower;

  LineSet lines{{0, {middle, firstRun, lastRun}},
                {1, {*upper, upperLeft, upperRight + 7}},
                {2, {*lower, lowerLeft, lowerRight + 7}}};
  std::array<QVPoint, 4> quad{(*upper)[upperLeft].startPoint, (*upper)[upperRight + 7].endPoint,
                              (*lower)[lowerRight + 7].endPoint, (*lower)[lowerLeft].startPoint};
  // The record may come back from a call that failed after its growth: lines left in its segment lists would be taken
  // for this candidate's and let it pass the test that both lists hold lines.
  candidate.leftSegments.clear();
  candidate.rightSegments.clear();

  const bool wholeLines = upperLeft == 0 && lowerLeft == 0 && upperRight == n - 8 && lowerRight == n - 8 &&
                          static_cast<int>(upper->size()) == n && static_cast<int>(lower->size()) == n;
  if (wholeLines) {
    for (auto* segments : {&candidate.leftSegments, &candidate.rightSegments}) {
      for (const auto& [key, line] : lines) segments->push_back(line);
    }
    candidate.middleRuns = middle;
    candidate.upperRuns = *upper;
    candidate.lowerRuns = *lower;
    candidate.middleStretch = middle;
    candidate.score = 100.0f;
  } else {
    const int span = lastRun - firstRun;
    for (const auto& [key, line] : lines) {
      if (line.last - line.first != span) return false;
    }
    const int m = span + 1;
    candidate.middleRuns = Slice(middle, firstRun, lastRun);
    candidate.upperRuns = Slice(*upper, upperLeft, upperRight + 7);
    candidate.lowerRuns = Slice(*lower, lowerLeft, lowerRight + 7);
    candidate.middleStretch = candidate.middleRuns;
    std::vector<float> scores = ScoreRunColumns(candidate);
    const std::optional<std::pair<int, int>> kept = KeptColumnRange(scores);
    if (!kept) return false;
    const auto [lo, hi] = *kept;
    if (lo > 0 || hi < m - 1) {
      for (auto& [key, line] : lines) {
        line.last = line.first + hi;
        line.first += lo;
      }
      quad = {candidate.upperRuns[lo].startPoint, candidate.upperRuns[hi].endPoint, candidate.lowerRuns[hi].endPoint,
              candidate.lowerRuns[lo].startPoint};
      for (ScanRuns* runs : {&candidate.middleRuns, &candidate.upperRuns, &candidate.lowerRuns}) {
        *runs = Slice(*runs, lo, hi);
      }
      candidate.middleStretch = candidate.middleRuns;
      scores = std::vector<float>(scores.begin() + lo, scores.begin() + hi + 1);
    }

    // Each end grows on its own copy of the lines; the lines reached and the line keys carry on from one to the other.
    GrowthState left{
        lines, upper->front().startPoint.y, lower->front().startPoint.y, 3, d, module, hw, s, candidate, quad, scores};
    GrowCandidateLines(true, s >= 0, left);
    GrowthState right = left;
    right.lines = lines;
    GrowCandidateLines(false, s <= 0, right);

    candidate.score = MixColumnScores(scores);
  }

  if (candidate.leftSegments.empty() || candidate.rightSegments.empty() ||
      static_cast<int>(candidate.middleStretch.size()) < kMinCandidateRuns)
    return false;
  if (IsRejectedByWidthHistograms(Concatenated({&candidate.middleRuns, &candidate.upperRuns, &candidate.lowerRuns}),
                                  module)) {
    ++m_groupCount;
    return false;
  }
  if (IsDuplicateOfGroup(m_labels, existing, candidate, module)) return false;
  if (quad[3].y == quad[0].y || quad[2].y == quad[1].y) return false;

  if (!SidesLeanLikeBars(s, quad)) return false;

  candidate.score *=
      WidthBalanceFactor(Concatenated({&candidate.middleRuns, &candidate.lowerRuns}), candidate.upperRuns, module);

  candidate.middleRunLengths.clear();
  for (const ScanRun& run : candidate.middleStretch) candidate.middleRunLengths.push_back(run.length);
  QCR_CodeArea& area = *candidate.area;
  area.format.families = static_cast<FormatFamily>(family::kOneD | family::kDataBar);
  area.moduleSize = module;
  area.SetVertices({quad[0], quad[1], quad[2], quad[3]});
  candidate.centreLine = (std::min(quad[0].y, quad[1].y) + std::max(quad[2].y, quad[3].y)) >> 1;

  bool result = true;
  const int height = std::max(quad[3].y - quad[0].y, quad[2].y - quad[1].y);
  if (4 * module >= height) {
    ExtendShortCandidate(candidate, hw, 1);
    const QuadPoints& v = area.GetVertices();
    if (4 * module >= std::max(v[3].y - v[0].y, v[2].y - v[1].y)) result = false;
  }
  constexpr float kNearlyUpright = 0.13f;
  constexpr float kNarrowModule = 4.0f;
  if (std::abs(s) < kNearlyUpright && module <= kNarrowModule) ExtendShortCandidate(candidate, hw, 8);
  return result;
}

void FastScanLocator::ExtendShortCandidate(FastScanCandidate& candidate, int halfWindow, int stepFactor) {
  QCR_CodeArea& area = *candidate.area;
  const QuadPoints v = area.GetVertices();
  const float s = candidate.slope;
  const float u = area.moduleSize;
  const int step = LineStep();
  const int extension = static_cast<int>(stepFactor * u);
  const int top = std::min(v[0].y, v[1].y);
  const int bottom = std::max(v[2].y, v[3].y);
  QuadPoints q{QVPoint(static_cast<int>((v[0].y - top) * s + v[0].x), top),
               QVPoint(static_cast<int>((v[1].y - top) * s + v[1].x), top),
               QVPoint(static_cast<int>(v[2].x - (bottom - v[2].y) * s), bottom),
               QVPoint(static_cast<int>(v[3].x - (bottom - v[3].y) * s), bottom)};
  int reference = static_cast<int>(candidate.middleRunLengths.size());
  if (reference == 0) reference = std::max(CountMergedRuns(top, q[0].x, q[1].x, halfWindow, u), 0);
  const auto limited = [&](float x) { return std::max(std::min(static_cast<int>(x), m_length - 1), 0); };
  // A line whose span is empty (both ends clamped to one side) has nothing to compare and ends the direction; read as
  // zero runs it would only be told apart from a run count of its own when the candidate had no runs, and then each
  // empty line would pass and drag the edge along.
  const auto keepsRunCount = [&](int line, int a, int b) {
    const int count = CountMergedRuns(line, a, b, halfWindow, u);
    return count >= 0 && 10 * std::abs(count - reference) <= reference;
  };

  // The module width is at least one pixel, so each step moves; the test only keeps a zero step from reading the edge
  // line itself again.
  constexpr int kMaxSteps = 4;
  int r = top;
  for (int i = 0; i < kMaxSteps && extension > 0; ++i) {
    r -= extension;
    if (r < 0) break;
    r = AlignToStep(r, step, true);
    if (r < 1) r = 0;
    const int a = limited((v[0].y - r) * s + v[0].x);
    const int b = limited((v[1].y - r) * s + v[1].x);
    if (!keepsRunCount(r, a, b)) break;
    q[0] = {a, r};
    q[1] = {b, r};
  }
  r = bottom;
  for (int i = 0; i < kMaxSteps && extension > 0; ++i) {
    r += extension;
    if (r > LastRow()) break;
    r = std::min(AlignToStep(r, step, false), LastRow());
    const int a = limited(v[3].x - (r - v[3].y) * s);
    const int b = limited(v[2].x - (r - v[2].y) * s);
    if (!keepsRunCount(r, a, b)) break;
    q[3] = {a, r};
    q[2] = {b, r};
  }
  area.SetVertices(q);
}

}  // namespace quorvex::qcr
