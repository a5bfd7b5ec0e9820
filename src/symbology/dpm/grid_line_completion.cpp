/*
 * Completes a module grid of which only some lines were found, by adding lines at the pitch out to
 * the ends of the search range and in the gaps between neighbours. It works on two forms:
 * CompleteGridLines on line segments that may slant, and ExtendGridPositions on plain coordinates,
 * each of which it shifts to the best place nearby in the grey image. Both expect their input in
 * ascending order. AdjustGridPositions then pulls coordinates onto reference dots that an earlier
 * call has stored in the shared context. The remaining functions measure or snap a single line, or
 * measure the mark runs through a point.
 */
#include <algorithm>
#include <cmath>

#include "platform/analysis/probe_line.h"
#include "symbology/dpm/dot_grid_context.h"
#include "symbology/dpm/line_contrast.h"
#include "symbology/dpm/mark_polarity.h"

namespace quorvex::qcr::dpm {
namespace {

// A line this far beyond a range end, as a share of the pitch, still has lines to add before it.
constexpr float kMissingLineShare = 0.6f;
// Outside the range a line may lie this far beyond the end; within a gap, adding stops this far
// short of the next known line, so that line is not added a second time.
constexpr float kAddedLineMargin = 1.0f / 3;
constexpr int kMaxPitchesInGap = 145;
// A smaller distance is taken as a single module. At a pitch of 20, a distance of 29 is left alone
// and one of 30 is filled.
constexpr float kGapToFill = 1.5f;
constexpr float kOffsetSearchShare = 0.25f;
// Positions this close to their target, in pixels, stay where they are.
constexpr int kMinPositionMove = 3;
// Stands for the dot before the first one. A position in the image is at least 100 away from it,
// so it is not chosen while half a pitch is 100 or less.
constexpr int kMissingReference = -100;
// The sweep for reference dots: how far in it goes, per orientation, and the mark runs it counts.
constexpr float kColumnSweepShare = 0.6f;
constexpr float kRowSweepShare = 0.5f;
constexpr float kMaxDotRunShare = 1.3f;
constexpr float kMaxDotExtentShare = 1.6f;
constexpr float kMinDotWidthShare = 0.5f;

// Where a line crosses its two ends of the range. Kept as fractions, so that the rounding of one
// line does not carry over to the next: a pitch of 10.4 from 0 gives 10, 21 and 31.
struct SteppedEnds {
  float first = 0;
  float second = 0;
};

QV_LineSegmentEnhanced GridLineCompletionLineAt(const DotGridContext& context, SteppedEnds ends, LineOrientation o) {
  return {LinePoint(MathUtils::round(ends.first), context.StartAlong(o), o),
          LinePoint(MathUtils::round(ends.second), context.EndAlong(o), o)};
}

// Adds lines from one end line outward by whole pitches while they stay within a third of a pitch of the range.
void AddLinesBeyond(const DotGridContext& context, const QV_LineSegmentEnhanced& endLine, float spacing,
                    LineOrientation o, bool before, GridLines& lines) {
  const float rangeEnd = static_cast<float>(before ? context.StartAcross(o) : context.EndAcross(o));
  const float step = before ? -spacing : spacing;
  SteppedEnds ends{static_cast<float>(Across(endLine.Start(), o)), static_cast<float>(Across(endLine.End(), o))};
  for (;;) {
    ends.first += step;
    ends.second += step;
    // Only the first end is tested, also for a slanted line. With pitch 12, a range start of 10
    // and the end line at 31, lines are added at 19 and 7; the next, at -5, is beyond 6 and ends
    // the loop.
    const bool inside = before ? ends.first > rangeEnd - spacing * kAddedLineMargin
                               : ends.first < rangeEnd + spacing * kAddedLineMargin;
    if (!inside) return;
    lines.push_back(GridLineCompletionLineAt(context, ends, o));
  }
}

bool ExtendLineEnd(const DotGridContext& context, const QV_LineSegmentEnhanced& endLine, float spacing,
                   LineOrientation o, bool before, GridLines& lines) {
  const int limit = o == LineOrientation::Rows ? context.LastRow() : context.LastColumn();
  const int a = Across(endLine.Start(), o);
  const int b = Across(endLine.End(), o);
  // The outermost point of a slanted end line decides, both for being in the image and for the
  // distance to the range end.
  const int c = before ? std::min(a, b) : std::max(a, b);
  if (c < 0 || c > limit) return false;
  const int rangeEnd = before ? context.StartAcross(o) : context.EndAcross(o);
  if (std::abs(static_cast<float>(c - rangeEnd)) > kMissingLineShare * spacing) {
    AddLinesBeyond(context, endLine, spacing, o, before, lines);
  }
  return true;
}

bool FillGap(const DotGridContext& context, const QV_LineSegmentEnhanced& from, const QV_LineSegmentEnhanced& to,
             float spacing, LineOrientation o, GridLines& lines) {
  const double distance = (from.Start().DistanceTo(to.Start()) + from.End().DistanceTo(to.End())) / 2;
  const int pitches = MathUtils::round(distance / spacing);
  // Lines less than half a pitch apart give 0 pitches, which would be a division by zero below.
  // Either case tells the caller that the lines do not fit the pitch.
  if (pitches == 0 || pitches > kMaxPitchesInGap) return false;
  // Each end gets its own step, so lines between two that slant differently turn gradually from
  // one to the other. From 100 to 150 with spacing 16.6 there are 3 pitches and a step of 17:
  // lines at 117 and 134 are added, and 151 is past the stop at about 144.5. The minimum of 1
  // keeps the loop moving.
  const int firstStep =
      std::max(1, MathUtils::round(static_cast<double>(Across(to.Start(), o) - Across(from.Start(), o)) / pitches));
  const int secondStep =
      std::max(1, MathUtils::round(static_cast<double>(Across(to.End(), o) - Across(from.End(), o)) / pitches));
  const float stop = static_cast<float>(Across(to.Start(), o)) - spacing * kAddedLineMargin;
  SteppedEnds ends{static_cast<float>(Across(from.Start(), o)), static_cast<float>(Across(from.End(), o))};
  for (;;) {
    ends.first += static_cast<float>(firstStep);
    ends.second += static_cast<float>(secondStep);
    if (!(ends.first < stop)) return true;
    lines.push_back(GridLineCompletionLineAt(context, ends, o));
  }
}

// Whether the two pixels across a line at a point differ.
bool CrossesChange(const QVMatrix& binary, QVPoint p, LineOrientation o) {
  const QVPoint side = o == LineOrientation::Rows ? QVPoint(0, 1) : QVPoint(1, 0);
  // The pixel on the line itself is not read, and a neighbour outside the image counts as bare.
  return binary.GetPixelOr(p - side, kBarePixel) != binary.GetPixelOr(p + side, kBarePixel);
}

// The best offset within [low, high] that keeps the line before `bound`; `better` compares two measures.
template <typename Measure, typename Better>
int BestOffset(int position, int low, int high, int bound, bool upward, Measure measure, Better better) {
  int best = 0;
  float bestValue = -1;
  for (int offset = low; offset <= high; ++offset) {
    if (upward && position + offset >= bound) break;
    const float value = measure(position + offset);
    // The negative start value lets the first measure in whatever it is. Ties keep the lower
    // offset if `better` is strict, and with nothing measured the offset stays 0.
    if (bestValue < 0 || better(value, bestValue)) {
      best = offset;
      bestValue = value;
    }
  }
  return best;
}

int GridLineCompletionCoordinate(QVPoint p, LineOrientation o) { return Across(p, o); }

// Where the mark run through a point ends on either side along one axis: the first pixels that are no mark.
std::pair<int, int> MarkRunBounds(const QVMatrix& binary, QVPoint p, bool alongRow) {
  const int last = alongRow ? binary.GetCols() - 1 : binary.GetRows() - 1;
  const auto isMark = [&](int k) { return IsMarkPixel(alongRow ? binary.at(k, p.y) : binary.at(p.x, k)); };
  const int at = alongRow ? p.x : p.y;
  // The point itself is not tested. The search can stop at -1 or one past the last pixel, so the
  // bounds may lie outside the image.
  int low = at - 1;
  while (low >= 0 && isMark(low)) --low;
  int high = at + 1;
  while (high <= last && isMark(high)) ++high;
  return {low, high};
}

// Re-centres a point in its mark run along one axis; gives the run's length.
int Recentre(const QVMatrix& binary, QVPoint& p, bool alongRow) {
  // For marks from 10 to 14 the bounds are 9 and 15, which gives the centre 12 and the length 5.
  const auto [low, high] = MarkRunBounds(binary, p, alongRow);
  (alongRow ? p.x : p.y) = (low + high) / 2;
  return high - low - 1;
}

// Sweeps a line inward from one border of the range, keeps the line with the most runs of dot
// size, and turns its runs into dot centres. The dots come in the order of the runs along the
// line, which AdjustGridPositions relies on when it looks for the first dot past a position.
std::vector<QVPoint> GatherReferenceDots(const DotGridContext& context, LineOrientation o) {
  const bool columns = o == LineOrientation::Columns;
  const SearchRange& r = context.range;
  const int sweeps = MathUtils::round((columns ? kColumnSweepShare : kRowSweepShare) * context.rowStep);
  const int minRun = context.HalfRowStep();
  const int maxRun = static_cast<int>(kMaxDotRunShare * context.rowStep);
  std::vector<QV_BinaryImageProbeLine::SegmentInfo> bestRuns;
  int bestCount = 0;
  for (int step = 0; step < sweeps; ++step) {
    QV_LineSegmentEnhanced line;
    if (columns) {
      const int y = context.borderSide == 1 ? r.bottom - step : r.top + step;
      line = {{r.left, y}, {r.right, y}};
    } else {
      const int x = context.borderSide == 1 ? r.right - step : r.left + step;
      line = {{x, r.top}, {x, r.bottom}};
    }
    const QV_BinaryImageProbeLine probe(context.binary, line);
    const auto& runs = probe.GetSegmentInfoVector();
    const auto count = static_cast<int>(
        std::ranges::count_if(runs, [&](const auto& run) { return run.length > minRun && run.length < maxRun; }));
    // Among lines with equal counts the one nearest the border stays.
    if (count > bestCount) {
      bestCount = count;
      bestRuns = runs;
    }
  }
  std::vector<QVPoint> dots;
  for (size_t k = 0; k < bestRuns.size(); k += 2) {
    QVPoint p((bestRuns[k].startPoint.x + bestRuns[k].endPoint.x) / 2,
              (bestRuns[k].startPoint.y + bestRuns[k].endPoint.y) / 2);
    // First across the sweep line, then along it: the line may cut a dot off its middle, and only
    // through the centre found first does the second run show the dot's full size.
    const int firstExtent = Recentre(context.binary, p, !columns);
    const int secondExtent = Recentre(context.binary, p, columns);
    const int columnExtent = columns ? firstExtent : secondExtent;
    const int rowExtent = columns ? secondExtent : firstExtent;
    if (columnExtent > kMaxDotExtentShare * context.columnStep || rowExtent > kMaxDotExtentShare * context.rowStep)
      continue;
    if (columns && (bestRuns[k].startPoint.y + bestRuns[k].endPoint.y) / 2 == 0) continue;
    const RunExtent extent = MeasureWhiteRunsAtPoint(context.binary, p);
    const float minWidth = kMinDotWidthShare * context.rowStep;
    if (extent.width < minWidth) continue;
    if (!columns && extent.height < kMinDotWidthShare * context.columnStep) continue;
    const float minGap = kMinDotWidthShare * (columns ? context.rowStep : context.columnStep);
    // Two runs can lead to the same dot once they are centred; it is kept once.
    if (!dots.empty() && dots.back().DistanceTo(p) < minGap) continue;
    dots.push_back(p);
  }
  return dots;
}

}  // namespace

// All or nothing: an end line outside the image or a gap that does not fit the pitch empties the
// list. On success the added lines stand behind the given ones, so the list is no longer in order.
void CompleteGridLines(const DotGridContext& context, GridLines& lines, float spacing, LineOrientation o, bool extend) {
  // No pitch, no grid: the steps below would never end.
  if (lines.empty() || spacing < 1) {
    lines.clear();
    return;
  }
  // The list grows below, which may move its elements; the copy keeps the end lines valid and
  // limits the gaps to neighbours that were given.
  const GridLines entry = lines;
  if (extend && (!ExtendLineEnd(context, entry.front(), spacing, o, true, lines) ||
                 !ExtendLineEnd(context, entry.back(), spacing, o, false, lines))) {
    lines.clear();
    return;
  }
  for (size_t i = 0; i + 1 < entry.size(); ++i) {
    if (!FillGap(context, entry[i], entry[i + 1], spacing, o, lines)) {
      lines.clear();
      return;
    }
  }
}

// Counts, for each shift up to `distance`, the places where the pixels on either side of the line
// differ. The largest count wins and the lowest shift among equals; without any change the
// position is returned as it came.
int SnapLineToMostTransitions(const DotGridContext& context, int position, int distance, LineOrientation o) {
  const int limit = o == LineOrientation::Rows ? context.LastRow() : context.LastColumn();
  int bestOffset = 0;
  int bestCount = 0;
  for (int offset = -distance; offset <= distance; ++offset) {
    const int p = position + offset;
    // Leaves out the first and the last row or column, so that the line has a neighbour on both
    // sides.
    if (p < 1 || p >= limit) continue;
    int count = 0;
    for (QVPoint pixel : RangeLine(context, p, o).Pixelate()) count += CrossesChange(context.binary, pixel, o) ? 1 : 0;
    if (count > bestCount) {
      bestCount = count;
      bestOffset = offset;
    }
  }
  return position + bestOffset;
}

// Low where both sides of the line look alike, high where it runs along an edge: grey 90 on one
// side and 120 on the other add 30. A result of -1 means that nothing could be measured.
float MeanCrossLineDifference(const QVMatrix& grey, int position, int from, int to, LineOrientation o) {
  const bool rows = o == LineOrientation::Rows;
  const int across = rows ? grey.GetRows() : grey.GetCols();
  const int along = rows ? grey.GetCols() : grey.GetRows();
  if (position <= 0 || position >= across) return -1;
  from = std::max(from, 0);
  to = std::min(to, along - 1);
  // A line clipped to nothing has no mean; dividing by its length would be by zero or below.
  if (to <= from) return -1;
  // A line on the last row or column compares it with itself on the far side.
  const int beforeAt = position - 1;
  const int afterAt = std::min(position + 1, across - 1);
  float sum = 0;
  for (int k = from; k < to; ++k) {
    const QVPoint before = rows ? QVPoint(k, beforeAt) : QVPoint(beforeAt, k);
    const QVPoint after = rows ? QVPoint(k, afterAt) : QVPoint(afterAt, k);
    sum += static_cast<float>(std::abs(grey.at(before) - grey.at(after)));
  }
  return sum / static_cast<float>(to - from);
}

void ExtendGridPositions(const DotGridContext& context, GridPositions& positions, float spacing, LineOrientation o) {
  // Below one pixel of pitch the stepping would not advance.
  if (positions.empty() || spacing < 1) return;
  const bool rows = o == LineOrientation::Rows;
  const int start = context.StartAcross(o);
  const int end = context.EndAcross(o);
  const int from = context.StartAlong(o);
  const int to = context.EndAlong(o);
  // A quarter of the pitch, so a shifted line still advances: at pitch 20 the shift is at most 5
  // and each step gains at least 15.
  const int q = static_cast<int>(spacing * kOffsetSearchShare);
  const auto score = [&](int p) { return MeasureLineContrast(context.grey, p, from, to, rows).mean; };
  const auto higher = [](float a, float b) { return a > b; };
  // Both ends of the list as it comes, sorted: the positions added before the first go to the back of the list.
  const int first = positions.front();
  const int last = positions.back();
  if (std::abs(static_cast<float>(first - start)) > kMissingLineShare * spacing) {
    for (int p = static_cast<int>(static_cast<float>(first) - spacing); p > start;
         p = static_cast<int>(static_cast<float>(p) - spacing)) {
      // Shifts only where even the furthest one stays past the range start. The shifted place is
      // also where the next step begins, so the lines follow a pitch that is slightly off.
      if (p - q > start) p += BestOffset(p, -q, q, 0, false, score, higher);
      positions.push_back(p);
    }
  }
  if (std::abs(static_cast<float>(end - last)) > kMissingLineShare * spacing) {
    for (int p = static_cast<int>(static_cast<float>(last) + spacing); p < end;
         p = static_cast<int>(static_cast<float>(p) + spacing)) {
      p += BestOffset(p, -q, q - 1, end, true, score, higher);
      positions.push_back(p);
    }
  }
  std::ranges::sort(positions);
  // Gaps are looked for between the positions known so far, while new ones are added to the
  // original list.
  const GridPositions sorted = positions;
  const auto difference = [&](int p) { return MeanCrossLineDifference(context.grey, p, from, to, o); };
  const auto smaller = [](float a, float b) { return a < b; };
  for (size_t k = 0; k + 1 < sorted.size(); ++k) {
    const int a = sorted[k];
    const int b = sorted[k + 1];
    if (static_cast<float>(b - a) < kGapToFill * spacing) continue;
    for (int p = static_cast<int>(static_cast<float>(a) + spacing);
         p < b && std::abs(static_cast<float>(p - b)) >= spacing / 3;
         p = static_cast<int>(static_cast<float>(p) + spacing)) {
      // Unlike the lines added outward, which take the highest contrast, a line in a gap goes
      // where the grey differs least across it.
      p += BestOffset(p, -q, q - 1, b, true, difference, smaller);
      // Tested again, as the shift may have brought it too near: with pitch 21 and the next line
      // at 100, a position of 90 passes the loop's test, but shifted to 94 it is only 6 away, less
      // than 7, and is dropped.
      if (std::abs(static_cast<float>(p - b)) > spacing / 3) positions.push_back(p);
    }
  }
  std::ranges::sort(positions);
}

// Works over two calls: while the context has no reference dots, a call only gathers them and
// leaves the positions as they are. If none are found, the next call tries again.
void AdjustGridPositions(DotGridContext& context, GridPositions& positions, LineOrientation o) {
  if (!context.referenceDots || context.referenceDots->empty()) {
    std::vector<QVPoint> dots = GatherReferenceDots(context, o);
    if (!dots.empty()) context.referenceDots = std::move(dots);
    return;
  }
  const std::vector<QVPoint>& dots = *context.referenceDots;
  const bool columns = o == LineOrientation::Columns;
  // The row step is the pitch along a row and so the distance between columns; the column step is
  // the distance between rows.
  const int halfPitch = columns ? context.HalfRowStep() : context.HalfColumnStep();
  const float pitch = columns ? context.rowStep : context.columnStep;
  for (size_t k = 0; k < positions.size(); ++k) {
    const int position = positions[k];
    const auto next =
        std::ranges::find_if(dots, [&](QVPoint d) { return GridLineCompletionCoordinate(d, o) > position; });
    // Past the last dot there is nothing to measure against, so the position stays.
    if (next == dots.end()) continue;
    const int j = static_cast<int>(next - dots.begin());
    const int current = GridLineCompletionCoordinate(dots[j], o);
    const int previous = j > 0 ? GridLineCompletionCoordinate(dots[j - 1], o) : kMissingReference;
    // Before the first reference the middle is a whole pitch back from it, truncated as a whole.
    const int middle = j > 0 ? (previous + current) / 2 : static_cast<int>(static_cast<float>(current) - pitch);
    const int dp = position - previous;
    const int dm = std::abs(middle - position);
    const int dc = current - position;
    std::optional<std::pair<int, int>> taken;  // candidate and its distance
    // The candidates are the dot before, the middle between the two dots, and the dot after; a tie
    // for the nearest may leave none taken. With dots at 100 and 120 and half a pitch of 10,
    // position 106 is 6, 4 and 14 away and moves to 110, while 108 is only 2 from the middle and
    // stays.
    if (dp < dm && dp < dc) {
      taken = std::pair(previous, dp);
    } else if (dm < dp && dm < dc) {
      taken = std::pair(middle, dm);
    } else if (dc < dm && dm < dp) {
      taken = std::pair(current, dc);
    }
    if (taken && taken->second < halfPitch && taken->second > kMinPositionMove) positions[k] = taken->first;
    if (k > 0 && std::abs(positions[k] - positions[k - 1]) < halfPitch) {
      positions.erase(positions.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
}

// The point itself counts as marked without a test, so a bare pixel among bare ones measures 1 by
// 1.
RunExtent MeasureWhiteRunsAtPoint(const QVMatrix& binary, QVPoint point) {
  // A point outside the image has no runs to measure; reading it would go past the pixels.
  if (point.x - 1 < 0 || !binary.isValidPoint(point)) return {};
  const auto [left, right] = MarkRunBounds(binary, point, true);
  const auto [up, down] = MarkRunBounds(binary, point, false);
  return {right - left - 1, down - up - 1};
}

}  // namespace quorvex::qcr::dpm
