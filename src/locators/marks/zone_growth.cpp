// The extent of a zone along its two grid directions: the marks projected across each direction into bins of one
// pitch, and around the fullest bin the run of occupied bins whose gaps stay below the quiet zone.
#include <algorithm>
#include <cmath>

#include "locators/marks/marks_locator.h"

namespace quorvex::qcr {
namespace {

constexpr float kPi = 3.141592653f;
constexpr int kMinRunCount = 3;  // a bin must hold more than two marks to start a run
constexpr int kMinRunBins = 3;
constexpr int kMinRecursionMarks = 12;
constexpr int kZoneGrowthMinDotCodeArea = 25;
constexpr int kCleanRunBins = 40;
constexpr int kCleanRunMarks = 4;
// Corners that keep moving between a few positions stop the growth after this many rounds.
constexpr int kMaxGrowthRounds = 16;

struct BoxSides {
  float left, top, right, bottom;
};

// A line of a grid direction: y = x tan + c, or x = c when vertical.
struct GridLine {
  bool vertical = false;
  bool horizontal = false;
  double tangent = 0.0;
  double c = 0.0;
};

GridLine LineAt(int angle, double offset, const QVRect& box) {
  const double radians = angle * kPi / 180;
  GridLine line;
  if (angle == 0) {
    line.horizontal = true;
    line.c = box.Bottom() - offset;
  } else if (angle == 90) {
    line.vertical = true;
    line.c = box.x + offset;
  } else {
    line.tangent = std::tan(radians);
    const double cosine = std::abs(std::cos(radians));
    line.c = angle < 90 ? static_cast<int>(box.Bottom() - offset / cosine - box.x * line.tangent)
                        : static_cast<int>(offset / cosine - box.x * line.tangent + box.y);
  }
  return line;
}

// Two parallel lines have no crossing; they then give a point on the image's first row or column rather than a
// division by zero. The grid directions differ by about a right angle, so this does not arise from a real grid.
QVPoint Meet(const GridLine& a, const GridLine& b) {
  if (a.vertical && b.vertical) return {static_cast<int>(a.c), 0};
  if (a.vertical || b.vertical) {
    const GridLine& upright = a.vertical ? a : b;
    const GridLine& other = a.vertical ? b : a;
    const double y = other.horizontal ? other.c : upright.c * other.tangent + other.c;
    return {static_cast<int>(upright.c), static_cast<int>(y)};
  }
  if (a.horizontal || b.horizontal) {
    const GridLine& flat = a.horizontal ? a : b;
    const GridLine& other = a.horizontal ? b : a;
    if (other.horizontal || other.tangent == 0) return {0, static_cast<int>(flat.c)};
    return {static_cast<int>((flat.c - other.c) / other.tangent), static_cast<int>(flat.c)};
  }
  // The crossing is worked in double and rounded to float before truncation: the tangents are those of double, and a
  // coordinate could differ from an all-float one only within float rounding of an integer.
  const double denominator = a.tangent - b.tangent;
  if (denominator == 0) return {0, 0};
  return {static_cast<int>(static_cast<float>((b.c - a.c) / denominator)),
          static_cast<int>(static_cast<float>((b.c * a.tangent - a.c * b.tangent) / denominator))};
}

// Walks from the peak bin, without pixel extremes, counting empty bins as the gap.
int WalkByCounts(const std::vector<int>& profile, int peak, int step, bool dotMode, bool strict, int gapLimit) {
  const int n = static_cast<int>(profile.size());
  int reached = peak;
  int gap = 0;
  bool single = false;
  for (int position = peak; position >= 0 && position < n; position += step) {
    const int count = profile[position];
    if (strict && count == 0) break;
    if (count == 0) {
      if (++gap >= gapLimit) break;
      continue;
    }
    if (!single) {
      gap = 0;
      if (count >= 2)
        reached = position;
      else
        single = true;
      continue;
    }
    // Leaving the single state keeps the gap count; only bins met in the normal state clear it.
    if (count >= (dotMode ? 1 : 2)) {
      reached = position;
      single = false;
    } else if (!dotMode) {
      break;
    }
  }
  return reached;
}

// Walks from the peak bin as long as the pixel gap to the next occupied bin stays within the limit.
int WalkByExtremes(const std::vector<int>& profile, const BinExtremes& extremes, int peak, int step, int gapLimit) {
  const int n = static_cast<int>(profile.size());
  std::pair<int, int> previous = extremes[peak];
  int reached = peak;
  for (int position = peak; position >= 0 && position < n; position += step) {
    int occupied = position;
    while (occupied >= 0 && occupied < n && profile[occupied] == 0) occupied += step;
    if (occupied < 0 || occupied >= n) break;
    const std::pair<int, int> next = extremes[occupied];
    reached = position;
    const int gap = step < 0 ? previous.first - next.second : next.first - previous.second;
    if (gap > gapLimit) break;
    previous = next;
  }
  return reached;
}

bool IsCleanRun(const std::vector<int>& profile, BinRun run) {
  for (int bin = 0; bin < static_cast<int>(profile.size()); ++bin) {
    const bool inside = bin >= run.first && bin < run.second;
    if (inside ? profile[bin] < kCleanRunMarks : profile[bin] != 0) return false;
  }
  return true;
}

int RunLength(BinRun run) { return run.second - run.first; }

}  // namespace

void CountInProfile(int position, int binWidth, std::vector<int>& profile, BinExtremes* extremes) {
  // A centre less than a bin before the box still falls into the first bin: the division truncates toward zero.
  const int bin = position / binWidth;
  if (bin < 0 || bin >= static_cast<int>(profile.size())) return;
  const bool wasEmpty = profile[bin]++ == 0;
  if (!extremes) return;
  std::pair<int, int>& extent = (*extremes)[bin];
  extent = wasEmpty ? std::pair{position, position}
                    : std::pair{std::min(extent.first, position), std::max(extent.second, position)};
}

BinRun FindProfileRun(std::vector<int>& profile, bool dotMode, bool strict, int gapLimit, const BinExtremes* extremes) {
  while (!profile.empty()) {
    const auto fullest = std::max_element(profile.begin(), profile.end());
    // No bin left full enough: the answer is (0, 0) rather than the empty run where a discarded one started. Callers
    // ask only whether the run is empty, and an empty run builds a quad of no area, which is dropped.
    if (*fullest < kMinRunCount) return {0, 0};
    const int peak = static_cast<int>(fullest - profile.begin());
    const auto walk = [&](int step) {
      return extremes ? WalkByExtremes(profile, *extremes, peak, step, gapLimit)
                      : WalkByCounts(profile, peak, step, dotMode, strict, gapLimit);
    };
    const BinRun run{walk(-1), walk(1) + 1};
    if (RunLength(run) > kMinRunBins - 1) return run;
    profile[peak] = 0;
  }
  // A profile of no bins (no direction or no pitch) has no peak and gives no run.
  return {0, 0};
}

QVRect MarksStatisticsLocator::BlockRect(const MarkIndexBlock& block) const {
  const int cell = m_index.CellSize() << block.level;
  const int left = std::min(block.firstColumn, block.lastColumn) * cell;
  const int right = (std::max(block.firstColumn, block.lastColumn) + 1) * cell;
  const int top = std::min(block.firstRow, block.lastRow) * cell;
  const int bottom = (std::max(block.firstRow, block.lastRow) + 1) * cell;
  return {left, top, right - left, bottom - top};
}

std::vector<int> MarksStatisticsLocator::ProjectMarks(int angle, const MarkIndexBlock& block,
                                                      const std::vector<int>& marks, int binWidth, int sizeClass,
                                                      const std::optional<QV_Quad>& quad, BinExtremes* extremes) const {
  std::vector<int> profile;
  if (extremes) extremes->clear();
  // No direction, or bins of no width (a zone without a pitch): an empty profile, which gives no run.
  if (angle < 0 || binWidth <= 0) return profile;
  const QVRect box = BlockRect(block);
  const float radians = static_cast<float>(angle) * kPi / 180;
  const float sine = std::sin(radians);
  const float cosine = std::cos(radians);
  const float spanOf =
      angle <= 90 ? box.height * cosine + box.width * sine + 0.5f : box.height * std::abs(cosine) + box.width * sine;
  const int bins = static_cast<int>(spanOf) / binWidth + 1;
  profile.assign(bins, 0);
  if (extremes) extremes->assign(bins, {-1, -1});
  for (const int member : marks) {
    const QVPoint centre = m_classMembers[sizeClass][member];
    if (quad && quad->CalcPointPositionRelation(centre, 1) == QuadRelation::Outside) continue;
    const float t = angle <= 90 ? (box.Bottom() - centre.y) * cosine + (centre.x - box.x) * sine
                                : (centre.y - box.y) * std::abs(cosine) + (centre.x - box.x) * sine;
    CountInProfile(static_cast<int>(t), binWidth, profile, extremes);
  }
  return profile;
}

std::array<QVPoint, 4> MarksStatisticsLocator::BuildQuadFromRuns(const CodeAreaRefineInfo& record, int pitchA,
                                                                 int pitchB, BinRun runA, BinRun runB,
                                                                 const MarkIndexBlock& block) const {
  const QVRect box = BlockRect(block);
  const GridLine aStart = LineAt(record.pitchAngle, runA.first * pitchB, box);
  const GridLine aEnd = LineAt(record.pitchAngle, runA.second * pitchB, box);
  const GridLine bStart = LineAt(record.directionB, runB.first * pitchA, box);
  const GridLine bEnd = LineAt(record.directionB, runB.second * pitchA, box);
  return {Meet(aStart, bEnd), Meet(aStart, bStart), Meet(aEnd, bStart), Meet(aEnd, bEnd)};
}

void MarksStatisticsLocator::GrowZoneQuad(const std::vector<int>& marks, const MarkIndexBlock& block,
                                          CodeAreaRefineInfo& record, int sizeClass) const {
  // A round on the marks inside the grown quad is the next turn of this loop rather than a call of its own.
  std::vector<int> list = marks;
  for (int round = 0; round < kMaxGrowthRounds; ++round) {
    const QVRect box = BlockRect(block);
    std::optional<QV_Quad> quad = QV_Quad(QVPoint(box.x, box.y), QVPoint(box.Right(), box.y),
                                          QVPoint(box.Right(), box.Bottom()), QVPoint(box.x, box.Bottom()));
    int pitchA = record.pitchA;
    int pitchB = record.pitchB;
    if (IsDotCode()) {
      pitchA = static_cast<int>(std::lround(pitchA / 2.0));
      pitchB = static_cast<int>(std::lround(pitchB / 2.0));
    }
    // Without a pitch there are no bins to project into; the corners stay as they were.
    if (pitchA <= 0 || pitchB <= 0) return;
    const int quiet = QuietZoneModules();
    BinExtremes extremesA;
    std::vector<int> profileA = ProjectMarks(record.pitchAngle, block, list, pitchB, sizeClass, quad, &extremesA);
    BinRun runA = FindProfileRun(profileA, IsDotCode(), false, quiet * pitchB, &extremesA);
    if (RunLength(runA) <= 0) return;
    const float radiansB = static_cast<float>(record.directionB) * kPi / 180;
    const int binsB = static_cast<int>(
        (box.width * std::sin(radiansB) + box.height * std::abs(std::cos(radiansB)) + 0.5f) / pitchA + 1);
    quad = QV_Quad(BuildQuadFromRuns(record, pitchA, pitchB, runA, {0, binsB}, block));
    BinExtremes extremesB;
    std::vector<int> profileB = ProjectMarks(record.directionB, block, list, pitchA, sizeClass, quad, &extremesB);
    BinRun runB = FindProfileRun(profileB, IsDotCode(), false, quiet * pitchA, &extremesB);
    if (RunLength(runB) <= 0) return;
    if (IsDotCode()) {
      if (RunLength(runB) > kCleanRunBins && IsCleanRun(profileB, runB))
        runA = FindProfileRun(profileA, true, true, quiet * pitchA, nullptr);
      if (RunLength(runA) > kCleanRunBins && IsCleanRun(profileA, runA))
        runB = FindProfileRun(profileB, true, true, quiet * pitchA, nullptr);
    }
    const std::array<QVPoint, 4> corners = BuildQuadFromRuns(record, pitchA, pitchB, runA, runB, block);
    QV_Quad grown(corners);
    if (IsDotCode() && grown.GetArea() < kZoneGrowthMinDotCodeArea) return;
    if (corners == record.vertices) return;
    record.vertices = corners;
    grown.ExpandQuad(static_cast<double>((pitchA + pitchB) / 2));
    std::vector<int> inside;
    for (const int member : list)
      if (grown.CalcPointPositionRelation(m_classMembers[sizeClass][member], 1) == QuadRelation::Inside)
        inside.push_back(member);
    if (inside.size() <= static_cast<std::size_t>(kMinRecursionMarks)) return;
    list = std::move(inside);
  }
}

}  // namespace quorvex::qcr
