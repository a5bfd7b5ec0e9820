/*
 * Locates the boundaries between symbol rows, one y for each column band, from peaks in gradient
 * profiles. FindRowsByPeaks collects a peak list per band, estimates the pitch, adds edge peaks at
 * the image border and has AssignRowBoundaries walk search windows down the image, a pitch at a
 * time. For each boundary FindCandidates, AcceptRow and PropagateRowEntries run in that order, and
 * MoveWindows needs what they left behind before the next search. An entry of -1 means no boundary
 * yet; FillSingleGaps and ExtrapolateColumnEnds replace those before MeanRowHeight measures the
 * result.
 */
#include "symbology/pdf417/row_peaks.h"

#include <algorithm>
#include <cmath>

namespace quorvex::qcr {
namespace {

// The tolerance is this share of the pitch plus one pixel: a pitch of 20 allows 3.
constexpr float kToleranceShare = 0.1f;
// Half a window's height, again plus one: a pitch of 20 gives 11, so successive windows overlap a
// little.
constexpr float kRowPeaksWindowShare = 0.5f;
// Without both sides seen, a fifth of the columns may be lost before the rows count as run out.
constexpr float kLostColumnShare = 0.2f;
// The trimmed mean drops both extremes, so four picks leave two to average.
constexpr size_t kMinGroupCandidates = 4;

// The stretch of image rows where one group of columns looks for its next boundary. sum and count
// gather the accepted picks, and Place clears them, so they have to be used before the window
// moves.
struct Window {
  int centre = 0;
  int lo = 0;
  int hi = 0;
  int sum = 0;
  int count = 0;
  void Place(int at, int halfWidth) {
    centre = at;
    lo = at - halfWidth;
    hi = at + halfWidth;
    sum = count = 0;
  }
};

// State carried from boundary to boundary. The cursors move only forward, so a peak once passed is
// not considered again; candidates hold the current boundary's picks, or -1.
struct Walker {
  const PeakLists& peaks;
  int columns;
  int groupSize;
  int tolerance;
  int pitch;
  std::vector<Window> windows;
  std::vector<size_t> cursors;
  std::vector<int> candidates;

  // The group size is rounded up, which keeps the index in range: 7 columns in 3 groups make 3, 3
  // and 1.
  Window& WindowOf(int column) { return windows[static_cast<size_t>(column / groupSize)]; }

  // The first peak of each column below its window's low end, when it lies above the high end.
  int FindCandidates() {
    int found = 0;
    for (int c = 0; c < columns; ++c) {
      const std::vector<int>& list = peaks[c];
      const Window& window = WindowOf(c);
      size_t& cursor = cursors[c];
      while (cursor < list.size() && list[cursor] <= window.lo) ++cursor;
      // Both ends are exclusive and the upper of several peaks wins. The cursor stays on the pick,
      // so a peak in the overlap can serve two boundaries: one at 110 does for centres 100 and 120
      // with a half width of 11.
      candidates[c] = cursor < list.size() && list[cursor] < window.hi ? list[cursor] : -1;
      if (candidates[c] >= 0) ++found;
    }
    return found;
  }

  // Entering a pick also feeds the sum that places the group's next window.
  void Enter(ColumnRows& rows, int column, int row) {
    rows[column][row] = candidates[column];
    Window& window = WindowOf(column);
    window.sum += candidates[column];
    ++window.count;
  }

  bool Near(int a, int b) const { return std::abs(a - b) <= tolerance; }

  // A pick one pitch below its column's boundary above.
  bool ContinuesColumn(const ColumnRows& rows, int column, int row) const {
    // Without a boundary directly above there is nothing to measure from, so this can continue a
    // column but not start one.
    if (row == 0 || candidates[column] < 0 || rows[column][row - 1] < 0 || rows[column][row] >= 0) return false;
    return std::abs(std::abs(candidates[column] - rows[column][row - 1]) - pitch) <= tolerance;
  }

  int NextWithCandidate(int from) const {
    for (int c = from; c < columns; ++c) {
      if (candidates[c] >= 0) return c;
    }
    return -1;
  }

  void AcceptRow(ColumnRows& rows, int row) {
    for (int c = 0; c < columns; ++c) {
      if (rows[c][row] < 0) {
        // Three successive candidates must agree link by link, not end to end: with a tolerance of
        // 3, 100, 102 and 105 pass. Columns without a candidate are skipped, so the three need not
        // be adjacent.
        const int first = NextWithCandidate(c);
        const int second = first < 0 ? -1 : NextWithCandidate(first + 1);
        const int third = second < 0 ? -1 : NextWithCandidate(second + 1);
        // Fewer than three picks left test nothing, so the row's scan ends there.
        if (third < 0) return;
        if (Near(candidates[first], candidates[second]) && Near(candidates[second], candidates[third])) {
          for (int k : {first, second, third}) Enter(rows, k, row);
        } else if (ContinuesColumn(rows, c, row)) {
          // A column out of step with its neighbours can still go on at its own spacing.
          Enter(rows, c, row);
        }
        continue;
      }
      // A neighbour that agrees is entered even when a triple entered it already: it then weighs twice in its
      // group's next window.
      const int next = NextWithCandidate(c + 1);
      if (next < 0 || candidates[c] < 0) continue;
      // Once a column is entered, one agreeing candidate is enough, so a run grows from its first
      // triple.
      if (Near(candidates[next], candidates[c])) {
        Enter(rows, next, row);
      } else if (ContinuesColumn(rows, next, row)) {
        Enter(rows, next, row);
      }
    }
  }

  // Takes up candidates that AcceptRow left out, beside an entered column. With a tolerance of 3,
  // a candidate at 100 misses a neighbour at 104 but is taken when the column beyond that is at
  // 100. It bypasses Enter, so these picks do not weigh on the next window.
  void PropagateRowEntries(ColumnRows& rows, int row) const {
    const auto fits = [&](int c, int neighbour) {
      return rows[neighbour][row] >= 0 && Near(candidates[c], rows[neighbour][row]);
    };
    for (int c = 1; c < columns; ++c) {
      if (rows[c][row] >= 0 || rows[c - 1][row] < 0 || candidates[c] < 0) continue;
      if (fits(c, c - 1) || (c > 1 && fits(c, c - 2))) rows[c][row] = candidates[c];
    }
    // The way back reaches columns whose support lies to their right.
    for (int c = columns - 2; c >= 0; --c) {
      if (rows[c][row] >= 0 || rows[c + 1][row] < 0 || candidates[c] < 0) continue;
      if (fits(c, c + 1) || (c < columns - 2 && fits(c, c + 2))) rows[c][row] = candidates[c];
    }
  }

  void MoveWindows(int halfWidth) {
    for (size_t k = 0; k < windows.size(); ++k) {
      Window& window = windows[k];
      if (window.count > 0) {
        // The mean of the accepted picks, one pitch on and rounded: a sum of 306 over 3 picks with
        // a pitch of 20 gives 122.
        window.Place(static_cast<int>(static_cast<float>(window.sum) / window.count + 0.5f + pitch), halfWidth);
        continue;
      }
      std::vector<int> picks;
      const int first = static_cast<int>(k) * groupSize;
      for (int c = first; c < std::min(first + groupSize, columns); ++c) {
        if (candidates[c] >= 0) picks.push_back(candidates[c]);
      }
      if (picks.size() < kMinGroupCandidates) {
        // With too few picks to go by, the window moves on blindly by a pitch.
        window.Place(window.centre + pitch, halfWidth);
        continue;
      }
      std::ranges::sort(picks);
      float mean = 0;
      for (size_t i = 1; i + 1 < picks.size(); ++i) mean += static_cast<float>(picks[i]);
      mean /= static_cast<float>(picks.size() - 2);
      // Candidates that were not accepted share the say with the old centre. Picks of 98, 100, 104
      // and 130 average 102 without their extremes; with a centre of 100 and a pitch of 20 the new
      // centre is int(203 * 0.5 + 20) = 121.
      window.Place(static_cast<int>((mean + static_cast<float>(window.centre) + 1.0f) * 0.5f + pitch), halfWidth);
    }
  }
};

void FillSingleGaps(ColumnRows& rows, int boundaryRows) {
  // Reading from a copy keeps a filled entry from serving as evidence for the next.
  const ColumnRows before = rows;
  const int columns = static_cast<int>(rows.size());
  for (int c = 0; c < columns; ++c) {
    for (int r = 0; r < boundaryRows; ++r) {
      if (before[c][r] >= 0) continue;
      const auto set = [&](int column, int row) { return before[column][row] >= 0; };
      // The column's own boundaries above and below come first, then both side neighbours, then a
      // single one. An entry with none of these stays -1 for ExtrapolateColumnEnds.
      if (r > 0 && r < boundaryRows - 1 && set(c, r - 1) && set(c, r + 1)) {
        rows[c][r] = static_cast<int>((before[c][r - 1] + before[c][r + 1]) / 2 + 0.5f);
      } else if (c > 0 && c < columns - 1 && set(c - 1, r) && set(c + 1, r)) {
        rows[c][r] = static_cast<int>((before[c - 1][r] + before[c + 1][r]) / 2 + 0.5f);
      } else if (c > 0 && set(c - 1, r)) {
        rows[c][r] = before[c - 1][r];
      } else if (c < columns - 1 && set(c + 1, r)) {
        rows[c][r] = before[c + 1][r];
      }
    }
  }
}

// Leaves no -1 in the first boundaryRows entries, provided that at least one column has a boundary
// there.
void ExtrapolateColumnEnds(ColumnRows& rows, int boundaryRows, int pitch, int imageHeight) {
  std::vector<bool> empty(rows.size(), true);
  for (size_t c = 0; c < rows.size(); ++c) {
    std::vector<int>& column = rows[c];
    int previous = -1;
    for (int r = 0; r < boundaryRows; ++r) {
      if (column[r] < 0) continue;
      if (previous < 0) {
        // Above the first known boundary the rows go up by the pitch and stop at the image's top,
        // so several may share a y of 0.
        for (int i = 0; i < r; ++i) column[i] = std::max(column[r] - (r - i) * pitch, 0);
      } else {
        for (int i = previous + 1; i < r; ++i) {
          // Longer gaps are divided evenly: 100 at boundary 2 and 163 at boundary 5 put 121 and
          // 142 between them.
          const float share = static_cast<float>(i - previous) / static_cast<float>(r - previous);
          column[i] = static_cast<int>(std::lround(column[previous] + share * (column[r] - column[previous])));
        }
      }
      previous = r;
    }
    if (previous < 0) continue;
    empty[c] = false;
    for (int i = previous + 1; i < boundaryRows; ++i) {
      column[i] = std::min(column[previous] + (i - previous) * pitch, imageHeight - 1);
    }
  }
  const int columns = static_cast<int>(rows.size());
  // A column without any boundary copies the nearest one on its right that had its own; empty is
  // not updated, so copies are not copied further.
  for (int c = 0; c < columns; ++c) {
    if (!empty[c]) continue;
    for (int k = c + 1; k < columns; ++k) {
      if (empty[k]) continue;
      rows[c] = rows[k];
      break;
    }
  }
  // What is still empty has no such column to its right and takes the nearest on its left.
  for (int c = columns - 1; c >= 0; --c) {
    if (rows[c].empty() || rows[c][0] >= 0) continue;
    for (int k = c - 1; k >= 0; --k) {
      if (rows[k][0] < 0) continue;
      rows[c] = rows[k];
      break;
    }
  }
}

}  // namespace

// Each peak list must be in ascending order and walk.startRows must hold at least one start. False
// means that there was nothing to walk: no columns, no pitch, no rows or no peak within reach. On
// success walk.maxRows may have been lowered, and entries of rows from there on carry no boundary.
bool AssignRowBoundaries(const QVMatrix& image, const PeakLists& peaks, RowWalk& walk, ColumnRows& rows) {
  const int columns = static_cast<int>(peaks.size());
  const int groups = std::max(static_cast<int>(walk.startRows.size()), 1);
  const int pitch = walk.pitch;
  if (columns < 1 || pitch < 1) return false;
  Walker walker{peaks,
                columns,
                (columns + groups - 1) / groups,
                static_cast<int>(kToleranceShare * pitch + 1),
                pitch,
                std::vector<Window>(groups),
                std::vector<size_t>(columns, 0),
                std::vector<int>(columns, -1)};
  const int halfWidth = static_cast<int>(kRowPeaksWindowShare * pitch + 1);
  for (int k = 0; k < groups; ++k) walker.windows[k].Place(walk.startRows[k], halfWidth);
  // The number of columns without a candidate at which the rows count as run out: of 10 columns 9
  // with both sides found, otherwise 10 - 2 - 1 = 7.
  const int runOut = walk.bothSidesFound ? columns - 1 : static_cast<int>(columns - kLostColumnShare * columns - 1);
  int lowestPeak = -1;
  for (const std::vector<int>& list : peaks) {
    if (!list.empty()) lowestPeak = std::max(lowestPeak, list.back());
  }
  rows.assign(columns, std::vector<int>(std::max(walk.maxRows, 0), -1));
  if (walk.maxRows < 1) return false;
  // The windows move down until some column has a peak in them; below every peak there is none.
  while (walker.FindCandidates() == 0) {
    const bool belowAll = std::ranges::all_of(walker.windows, [&](const Window& w) { return w.lo >= lowestPeak; });
    if (belowAll) return false;
    for (Window& window : walker.windows) window.Place(window.centre + pitch, halfWidth);
  }
  walker.AcceptRow(rows, 0);
  walker.PropagateRowEntries(rows, 0);
  // The loop may lower walk.maxRows, while rows keeps this length.
  const int startRows = walk.maxRows;
  for (int r = 1; r < walk.maxRows; ++r) {
    walker.MoveWindows(halfWidth);
    const int missing = columns - walker.FindCandidates();
    if (missing >= runOut) {
      // With 20 boundaries planned, running out at r = 8 or later ends the walk. Earlier it is
      // taken for a gap, and the row is left to be filled in afterwards.
      if (r >= walk.maxRows * 0.5f - 2) {
        walk.maxRows = r;
        break;
      }
      continue;
    }
    walker.AcceptRow(rows, r);
    walker.PropagateRowEntries(rows, r);
  }
  FillSingleGaps(rows, startRows);
  ExtrapolateColumnEnds(rows, walk.maxRows, pitch, image.GetRows());
  return true;
}

// Clips x1 to the image for the caller as well, and reads pixels from x0 up to but excluding x1.
// An empty span or a y outside the image has no contrast.
bool RowHasContrast(const QVMatrix& image, int y, int x0, int& x1) {
  constexpr float kLow = 0.2f;
  constexpr float kHigh = 0.8f;
  constexpr int kMinSpread = 50;
  x1 = std::min(x1, image.GetCols() - 1);
  if (y < 0 || y >= image.GetRows() || x0 < 0 || x0 >= x1) return false;
  const std::uint8_t* row = image.ptr(y);
  std::vector<int> values(row + x0, row + x1);
  std::ranges::sort(values);
  const size_t m = values.size();
  // Percentiles keep a few stray pixels from passing as contrast: of 10 sorted values the one at
  // index 8 must exceed the one at index 2 by more than 50.
  return m >= 2 && values[static_cast<size_t>(kHigh * m)] - values[static_cast<size_t>(kLow * m)] > kMinSpread;
}

// Where the band ends at the image border, the symbol's own edge line can stand in for a missing
// first or last peak. boundaries needs one entry more than peaks, since each band reads its right
// end too.
void RecoverBorderRows(const QVMatrix& image, const QuadPointsF& corners, std::span<const int> boundaries,
                       PeakLists& peaks, int pitch, bool touchesTop, bool touchesBottom) {
  constexpr float kMinRun = 0.1f;
  constexpr float kHalfModule = 0.029411765f;  // of a 17-module codeword
  const int columns = static_cast<int>(peaks.size());
  // The edge must lie about one row from the nearest peak: 10 to 30 pixels for a pitch of 20.
  // Closer, it would repeat that peak.
  const float lo = 0.5f * pitch;
  const float hi = 1.5f * pitch;
  // The edge line's y at each band's left boundary.
  const auto edgeRows = [&](QVPointF start, QVPointF end, std::vector<int>& ys) {
    const float dx = end.x - start.x;
    // A nearly vertical edge gives no usable y per column, and then no list is changed.
    if (std::abs(dx) < kMinRun) return false;
    const float slope = (end.y - start.y) / dx;
    for (int c = 0; c < columns; ++c) {
      ys.push_back(static_cast<int>((static_cast<float>(boundaries[c]) - start.x) * slope + start.y + 0.5f));
    }
    return true;
  };
  std::vector<int> top;
  std::vector<int> bottom;
  if (touchesTop && !edgeRows(corners[0], corners[1], top)) return;
  if (touchesBottom && !edgeRows(corners[2], corners[3], bottom)) return;
  // Tries the edge row itself, then one half a module further into the symbol, about 5 pixels for
  // a band 170 wide. The offset's sign points inwards: down from the top, up from the bottom.
  const auto contrastNear = [&](int edge, int c, float offset) {
    int x1 = boundaries[c + 1];
    const float h = static_cast<float>(boundaries[c + 1] - boundaries[c]) * kHalfModule;
    return RowHasContrast(image, edge, boundaries[c], x1) ||
           RowHasContrast(image, static_cast<int>(static_cast<float>(edge) + offset * h), boundaries[c], x1);
  };
  for (int c = 0; c < columns; ++c) {
    std::vector<int>& list = peaks[c];
    if (list.empty()) continue;
    if (touchesTop) {
      const float d = static_cast<float>(list.front() - top[c]);
      // Inserted in front because the walk relies on ascending lists.
      if (d >= lo && d <= hi && contrastNear(top[c], c, 1.0f)) list.insert(list.begin(), top[c]);
    }
    if (touchesBottom) {
      const float d = static_cast<float>(bottom[c] - list.back());
      if (d >= lo && d <= hi && contrastNear(bottom[c], c, -1.0f)) list.push_back(bottom[c]);
    }
  }
}

// n boundaries enclose n - 1 rows: 10 of them from 100 to 280 give a height of 20. Too few
// boundaries or no columns give 0, which FindRowsByPeaks rejects.
float MeanRowHeight(const ColumnRows& rows, int boundaryRows) {
  constexpr size_t kTrimmedFrom = 5;
  if (boundaryRows < 2 || rows.empty()) return 0;
  std::vector<float> heights;
  for (const std::vector<int>& column : rows) {
    heights.push_back(static_cast<float>(column[boundaryRows - 1] - column[0]) / static_cast<float>(boundaryRows - 1));
  }
  std::ranges::sort(heights);
  size_t from = 0;
  size_t to = heights.size();
  // From five columns on, the lowest and the highest mean are left out.
  if (heights.size() >= kTrimmedFrom) {
    ++from;
    --to;
  }
  float sum = 0;
  for (size_t i = from; i < to; ++i) sum += heights[i];
  return sum / static_cast<float>(to - from);
}

}  // namespace quorvex::qcr

namespace quorvex::qcr {
namespace {

// The band reaches this many (scaled) pixels beyond the symbol's top and bottom.
constexpr float kRowPeaksBandMargin = 5.0f;
constexpr int kSpreadSamples = 600;
constexpr float kRowPeaksMinRowHeight = 3.0f;
constexpr int kMinBoundaryRows = 4;

// Wide symbols of many rows walk their columns in two or three groups, each with its own window.
int ColumnGroups(int maxRows, int columns, int width, int pitch) {
  // This has to be tested first, as whatever passes it passes the next condition too.
  if (maxRows >= 45 && columns >= 15 && width > 125 * pitch) return 3;
  if (maxRows > 14 && columns > 7 && width > 85 * pitch) return 2;
  return 1;
}

}  // namespace

// Sets the height a peak must have from the spread between a profile's low and high percentiles,
// so that a few extreme values do not decide it. An empty or nearly flat profile gets the fixed 3.
float PeakThreshold(const Profile& profile) {
  const size_t length = profile.size();
  std::vector<float> sample;
  float spread = 0;
  if (length == 0) return 3.0f;
  if (length <= static_cast<size_t>(kSpreadSamples)) {
    sample = profile;
    std::ranges::sort(sample);
    spread = sample[static_cast<size_t>(0.9 * length)] - sample[static_cast<size_t>(0.1 * length)];
  } else {
    // Keeps the sample within the limit: 1300 values are read in steps of 1300 / 600 + 1 = 3,
    // which makes 434.
    const size_t stride = length / kSpreadSamples + 1;
    for (size_t i = 0; i < length; i += stride) sample.push_back(profile[i]);
    std::ranges::sort(sample);
    const size_t k = sample.size();
    spread = sample[static_cast<size_t>(0.95 * k)] - sample[static_cast<size_t>(0.05 * k)];
  }
  if (spread < 0.1f) return 3.0f;
  if (spread > 10 && spread <= 20) return 0.8f * spread;
  if (spread > 20 && spread <= 30) return 0.7f * (spread - 10) + 8;
  // Serves spreads up to 10 as well as those above 30: a spread of 5 gives 6 and one of 40 gives
  // 27, while 15 and 25 give 12 and 18.5 above.
  return 0.6f * (spread - 20) + 15;
}

// boundaries are the x positions of the band edges, one more than there are columns. Returns
// nothing on a stop as well as when no plausible grid emerges.
std::optional<PeakGrid> FindRowsByPeaks(const QVMatrix& image, const QuadPointsF& corners, float scale, bool upscaled,
                                        std::span<const int> boundaries, bool bothSidesFound,
                                        const codec::pdf417::StopCondition& stop, bool checksEveryColumn) {
  const int height = image.GetRows();
  const int columns = static_cast<int>(boundaries.size()) - 1;
  if (columns < 1 || height < 2) return std::nullopt;
  const int top =
      std::clamp(static_cast<int>(std::min(corners[0].y, corners[1].y) - kRowPeaksBandMargin * scale), 0, height - 1);
  const int bottom =
      std::clamp(static_cast<int>(std::max(corners[2].y, corners[3].y) + kRowPeaksBandMargin * scale), 0, height - 1);
  const int bandHeight = bottom - top;
  const int step = upscaled ? 2 : 1;
  // The band needs 3 rows, or 5 in an upscaled image.
  if (bandHeight < 1 || bandHeight < 2 * step + 1) return std::nullopt;
  const std::vector<Profile> gradients = ComputeRowGradientProfiles(image, top, bottom, boundaries);
  if (stop.isStoppedOrLate()) return std::nullopt;
  const std::vector<Profile> smoothed = SmoothProfiles(gradients, step);
  PeakLists peaks(columns);
  for (int c = 0; c < columns; ++c) {
    if (checksEveryColumn && stop.isStoppedOrLate()) return std::nullopt;
    peaks[c] = FindProfilePeaks(smoothed[c], PeakThreshold(smoothed[c]), step);
    // Takes peaks relative to the band, so it has to run before they are shifted to image rows.
    DropFlatPeaks(image, boundaries, c, top, peaks[c]);
    for (int& peak : peaks[c]) peak += top;
  }
  RowWalk walk;
  if (!EstimateRowPitch(peaks, walk.pitch) || walk.pitch <= 2) return std::nullopt;
  if (top == 0 || bottom == height - 1) {
    RecoverBorderRows(image, corners, boundaries, peaks, walk.pitch, top == 0, bottom == height - 1);
  }
  // Comes after the border rows so that inserted peaks are merged too.
  MergeClosePeaks(peaks, walk.pitch);
  // Deliberately generous: a band of 400 at a pitch of 20 plans 24 boundaries where 20 rows need
  // 21. The walk drops the surplus when it runs out of peaks.
  walk.maxRows = bandHeight / walk.pitch + 4;
  walk.bothSidesFound = bothSidesFound;
  const int groups = ColumnGroups(walk.maxRows, columns, boundaries.back() - boundaries.front(), walk.pitch);
  for (int k = 0; k < groups; ++k) {
    // Each group starts at the top edge's height above the group's middle: for 2 groups and an
    // edge from y 40 to 60, at 45 and 55.
    walk.startRows.push_back(static_cast<int>(
        (corners[1].y - corners[0].y) * static_cast<float>(2 * k + 1) / (2.0f * groups) + corners[0].y));
  }
  ColumnRows rows;
  if (!AssignRowBoundaries(image, peaks, walk, rows) || stop.isStoppedOrLate()) return std::nullopt;
  // Sized only now, because the walk may have lowered maxRows.
  PeakGrid grid{RowTable(walk.maxRows, columns), MeanRowHeight(rows, walk.maxRows)};
  for (int c = 0; c < columns; ++c) {
    // Entries taken from real peaks and filled ones get the same score.
    for (int r = 0; r < walk.maxRows; ++r) grid.table.at(r, c) = {rows[c][r], row_score::kGuessed};
  }
  // A first entry below 0 means that no column received a boundary, since one filled column is
  // enough to fill the others.
  const bool usable = grid.rowHeight >= kRowPeaksMinRowHeight && walk.maxRows >= kMinBoundaryRows && rows[0][0] >= 0;
  if (!usable) return std::nullopt;
  return grid;
}

}  // namespace quorvex::qcr
