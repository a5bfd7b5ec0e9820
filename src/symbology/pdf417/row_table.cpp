/*
 * Finds the horizontal boundaries between the rows of a symbol, column by column, as table entries
 * holding a y and a score. Both ends of a column are traced outwards from a guess until the pixels
 * stop looking like code, and the inner boundaries are then predicted from those ends and refined
 * on the image. SelectRowCount does this on two sample columns for each voted row count, while
 * CompleteRowTable does it on the whole table for one count. The outer rows have to be settled
 * before the inner ones, which are measured from them. The score travels with each entry and tells
 * later steps whether its y was measured, guessed or stopped by the image border.
 */
#include "symbology/pdf417/row_table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "symbology/pdf417/row_transitions.h"

namespace quorvex::qcr {
namespace {

// A row is dark enough to be code when this share of the band (4 of 17 modules) is below the mid grey.
constexpr float kMinDarkShare = 0.2353f;
// More than this share of black pixels is a solid dark area, not code.
constexpr float kMaxBlackShare = 0.8f;
// Added to the darkest grey found: a pixel below that sum counts as black.
constexpr int kBlackMargin = 4;
// Taken of half the grey range, not of the full one: greys 40 to 199 give a half range of 80, so a
// row must span at least 20.
constexpr float kMinRangeShare = 0.25f;
// Floor for the same test, so that in a pale image a nearly even row does not pass as code.
constexpr int kMinRange = 15;
// Level of the flat top of a smoothed transition.
constexpr float kPeakLevel = 0.99f;
// A prediction closer than this share of a row height to the opposite one has met it.
constexpr float kMeetShare = 0.4f;
// Callers move a missed guess inwards by half a row height after a round, so ten rounds reach at
// most about five row heights into the symbol.
constexpr int kMaxTraceRounds = 10;
// Share of the mean positive outer score below which an outer boundary is replaced from its
// neighbours.
constexpr float kOuterThresholdShare = 0.7f;
// Measured in row heights, since the compared ratios are distances from the column's top divided
// by its row height.
constexpr float kRatioTolerance = 0.2f;
// The levelling works on a buffer of this many columns; wider rows are not levelled.
constexpr int kMaxBinnedColumns = 128;

// The image must have at least one row, otherwise the clamp has an upper limit below its lower
// one.
int ClampRow(const QVMatrix& image, int y) { return std::clamp(y, 0, image.GetRows() - 1); }

// Starts inverted so that the first pixel added sets both ends. Several rows can be added to one
// range.
struct GreyRange {
  int lo = 255;
  int hi = 0;
  void Add(const QVMatrix& image, int y, int x0, int x1) {
    const std::uint8_t* row = image.ptr(y);
    for (int x = x0; x < x1; ++x) {
      lo = std::min<int>(lo, row[x]);
      hi = std::max<int>(hi, row[x]);
    }
  }
};

// Reads [x0, x1) without any check, so callers cut the span to the image and pass a valid row
// first.
int CountBelow(const QVMatrix& image, int y, int x0, int x1, int level) {
  const std::uint8_t* row = image.ptr(y);
  return static_cast<int>(std::count_if(row + x0, row + x1, [&](std::uint8_t v) { return v < level; }));
}

int CountOutside(const QVMatrix& image, int y, int x0, int x1, GreyRange range) {
  const std::uint8_t* row = image.ptr(y);
  return static_cast<int>(
      std::count_if(row + x0, row + x1, [&](std::uint8_t v) { return v < range.lo || v > range.hi; }));
}

// The nearest column to the left (step -1) or right (step 1) of `from` that `accept` takes; -1 when none.
template <typename Accept>
int NearestColumn(int from, int step, int columns, Accept accept) {
  // Starts beside `from`, so a column under repair never serves as its own reference.
  for (int c = from + step; c >= 0 && c < columns; c += step) {
    if (accept(c)) return c;
  }
  return -1;
}

// Predicts the inner boundaries of one column from both ends; `rejectClears` keeps the score of a rejected one.
void FillColumn(const QVMatrix& image, std::span<const int> boundaries, RowTable& table, int column, float rowHeight,
                int halfWindow, float strength, bool rejectClears) {
  const int rows = table.Rows() - 1;
  const int x0 = boundaries[column];
  const int x1 = boundaries[column + 1];
  // Copies of the two ends: every prediction is measured from them and not from the boundary
  // refined before it, so errors do not add up from row to row.
  const RowEntry top = table.at(0, column);
  const RowEntry bottom = table.at(rows, column);
  // Either way y becomes -1. In SelectRowCount the kept score still counts towards the sharpness
  // of the row count, although the position was refused.
  const auto reject = [&](RowEntry& entry) { entry = rejectClears ? RowEntry{-1, entry.score} : RowEntry{-1, -1}; };
  const auto predict = [&](int row, int y) {
    RowEntry& entry = table.at(row, column);
    entry = {y, row_score::kUnrefined};
    RefineRowBoundary(image, entry, halfWindow, x0, x1);
    // A refinement weaker than `strength` may have followed noise, so the plain prediction
    // returns. With a strength of 0 this never happens, because a refined score is not negative.
    if (strength > static_cast<float>(entry.score)) entry = {y, row_score::kUnrefined};
    return &entry;
  };
  const int meet = static_cast<int>(kMeetShare * rowHeight + 0.5f);
  // Works from both ends towards the middle. With 4 rows, top 100 and bottom 140, the first pass
  // predicts 110 for row 1 and 130 for row 3, and the second predicts 120 for row 2.
  for (int i = 1; i <= rows / 2; ++i) {
    if (top.y < 0) return;
    const int p = static_cast<int>(i * rowHeight + 0.5f) + top.y;
    // Row rows - i + 1 is the last boundary set from below, or the bottom itself on the first
    // pass. Meeting it means no room is left, and the remaining entries stay as they were.
    if (static_cast<float>(p) >= static_cast<float>(table.at(rows - i + 1, column).y) - kMeetShare * rowHeight) return;
    RowEntry* upper = predict(i, p);
    // Checked again after refinement, which may have moved the boundary by several pixels onto or
    // past the one below it.
    if (upper->y >= table.at(rows - i + 1, column).y - meet) {
      reject(*upper);
      return;
    }
    // With an even row count both directions reach the same middle boundary; the one from above
    // stands.
    if (i >= rows - i) continue;
    const int q = bottom.y - static_cast<int>(i * rowHeight + 0.5f);
    if (static_cast<float>(upper->y) + kMeetShare * rowHeight >= static_cast<float>(q)) return;
    RowEntry* lower = predict(rows - i, q);
    if (lower->y <= meet + table.at(i, column).y) {
      reject(*lower);
      return;
    }
  }
}

// Replaces weak boundaries of the top or bottom row by a line through the nearest strong columns,
// or by the level of the only strong side.
void RepairOuterRow(RowTable& table, int row, int threshold) {
  const int columns = table.Columns();
  const auto strong = [&](int c) { return table.at(row, c).score > threshold; };
  for (int c = 0; c < columns; ++c) {
    RowEntry& entry = table.at(row, c);
    // A boundary at the image border is kept whatever its score, since the code ran up to the
    // border there.
    if (entry.score == row_score::kAtBorder || entry.score >= threshold) continue;
    const int lo = NearestColumn(c, -1, columns, strong);
    const int hi = NearestColumn(c, 1, columns, strong);
    if (lo < 0 && hi < 0) continue;
    if (lo < 0) {
      entry.y = table.at(row, hi).y;
    } else if (hi < 0 || lo == hi) {
      entry.y = table.at(row, lo).y;
    } else {
      const int loY = table.at(row, lo).y;
      const int hiY = table.at(row, hi).y;
      // With strong columns 1 at y 100 and 4 at y 106, column 2 gets (1 - 2) * (100 - 106) / 3 +
      // 100 = 102.
      entry.y = static_cast<int>(static_cast<float>((lo - c) * (loY - hiY)) / static_cast<float>(std::abs(lo - hi)) +
                                 static_cast<float>(loY) + 0.5f);
    }
    // A guessed entry keeps its mark even with a new y, because LevelOuterRow looks for that mark
    // to leave the column out of its steps.
    if (entry.score != row_score::kGuessed) entry.score = row_score::kUnrefined;
  }
}

// Compares how many row heights below its own top each column has the boundary, so a tilted symbol
// does not make columns look wrong. Only y is changed; the score stays.
void AlignInnerRow(RowTable& table, int row, std::span<const float> rowHeights) {
  const int columns = table.Columns();
  std::vector<std::optional<float>> ratio(columns);
  float sum = 0;
  int count = 0;
  for (int c = 0; c < columns; ++c) {
    const RowEntry& entry = table.at(row, c);
    const int top = table.at(0, c).y;
    // A column whose top is unknown, or whose ends coincide, has no share of the height to compare: it would be
    // measured from -1 or divided by zero. It is left as it is and lends no level to its neighbours.
    if (entry.y < 0 || top < 0 || rowHeights[c] == 0) continue;
    // About the row number when all is well: a boundary at 130 under a top of 100 with rows 10
    // high gives 3.
    ratio[c] = static_cast<float>(entry.y - top) / rowHeights[c];
    sum += *ratio[c];
    ++count;
  }
  const float mean = sum / static_cast<float>(std::max(count, 1));
  const auto fits = [&](int c) { return c >= 1 && ratio[c] && std::abs(*ratio[c] - mean) < kRatioTolerance; };
  for (int c = 0; c < columns; ++c) {
    // Ratios 3, 3, 3 and 3.5 have the mean 3.125; the last is 0.375 off and takes the 3 of its
    // left neighbour, while the others are within 0.2.
    if (!ratio[c] || std::abs(*ratio[c] - mean) < kRatioTolerance) continue;
    const int lo = NearestColumn(c, -1, columns, fits);
    const int hi = NearestColumn(c, 1, columns, fits);
    if (lo < 0 && hi < 0) continue;
    float share;
    if (lo < 0) {
      share = *ratio[hi];
    } else if (hi < 0 || lo == hi) {
      share = *ratio[lo];
    } else {
      share = *ratio[lo] + (*ratio[hi] - *ratio[lo]) * static_cast<float>(c - lo) / static_cast<float>(hi - lo);
    }
    // Turned back into pixels with this column's own top and row height, so the borrowed ratio
    // follows the column's slope and size.
    table.at(row, c).y = static_cast<int>(rowHeights[c] * share + static_cast<float>(table.at(0, c).y) + 0.5f);
  }
}

// Columns whose outer boundary sits a whole number of row heights off the common level are brought back to it.
void LevelOuterRow(RowTable& table, int row, std::span<const float> rowHeights, int imageHeight) {
  const int columns = table.Columns();
  if (columns >= kMaxBinnedColumns || columns < 1) return;
  float meanHeight = 0;
  for (float h : rowHeights) meanHeight += h;
  meanHeight /= static_cast<float>(columns);
  // Steps are counted in units of 0.4 row heights, at least one pixel to keep the division valid.
  // For rows 10 high the unit is 4: a step of 3 pixels counts as level, one of 10 as two units.
  const int bucket = std::max(static_cast<int>(meanHeight * kMeetShare + 0.5f), 1);
  const auto y = [&](int c) { return table.at(row, c).y; };
  std::vector<int> bins(columns, 0);
  // Sums the steps from left to right, so columns on one level share a bin even when a displaced
  // column lies between them.
  for (int c = 0; c + 1 < columns; ++c) {
    int step;
    if (table.at(row, c).score == row_score::kGuessed) {
      // The first column has no left neighbour: it keeps the level of its right one.
      step = c > 0 ? y(c + 1) - y(c - 1) : 0;
    } else if (table.at(row, c + 1).score == row_score::kGuessed) {
      // The guessed column takes its left neighbour's bin, and the next step is then measured
      // across it, from that neighbour to the column after it. Its invented y thus does not shift
      // the levels that follow.
      step = 0;
    } else {
      step = y(c + 1) - y(c);
    }
    bins[c + 1] = bins[c] + step / bucket;
  }
  std::map<int, int> counts;
  for (int bin : bins) ++counts[bin];
  int mode = bins[0];
  int best = 0;
  for (const auto& [bin, count] : counts) {
    // The map is walked in ascending order, so of two equally common bins the lower one wins.
    if (count > best) {
      best = count;
      mode = bin;
    }
  }
  const auto level = [&](int c) { return c >= 1 && bins[c] == mode; };
  // New values are collected apart and written back at the end, so that a column moved early is
  // not used as reference for a later one.
  std::vector<int> levelled(columns);
  for (int c = 0; c < columns; ++c) levelled[c] = y(c);
  for (int c = 0; c < columns; ++c) {
    if (bins[c] == mode) continue;
    const int lo = NearestColumn(c, -1, columns, level);
    const int hi = NearestColumn(c, 1, columns, level);
    if (lo < 0 && hi < 0) continue;
    int value;
    if (lo < 0) {
      value = y(hi);
    } else if (hi < 0 || lo == hi) {
      value = y(lo);
    } else {
      // Along the line from the left neighbour towards the right one: the slope is taken from the right neighbour's
      // level less the left one's. With the difference the other way round, a column between two neighbours on a
      // sloping row would be moved away from both of them, not onto the line through them.
      value =
          static_cast<int>(static_cast<float>((y(hi) - y(lo)) / std::abs(lo - hi) * std::abs(c - lo) + y(lo)) + 0.5f);
      value = std::clamp(value, 0, imageHeight);
    }
    levelled[c] = value;
    // The score belonged to the old position and says nothing about the new y.
    table.at(row, c).score = row_score::kUnrefined;
  }
  for (int c = 0; c < columns; ++c) table.at(row, c).y = levelled[c];
}

}  // namespace

// Moves the entry to the strongest row-to-row change within `halfWindow` rows and scores it by
// that change. Where nothing changes, all slots tie, the centre falls in the middle of the window,
// and y stays with a score of 0.
void RefineRowBoundary(const QVMatrix& image, RowEntry& entry, int halfWindow, int x0, int x1) {
  const int n = 2 * halfWindow + 1;
  const int y0 = entry.y;
  std::vector<float> change(n, 0.0f);
  std::vector<float> smooth(n, 0.0f);
  x0 = std::max(x0, 0);
  x1 = std::min(x1, image.GetCols());
  const int width = x1 - x0;
  if (width > 0) {
    // Slot k compares two adjacent rows. For y 50 and a half window of 4 the slots run from rows
    // 45/46 to 53/54, and the middle slot 4 is the step from row 49 into row 50.
    const int first = halfWindow < y0 ? y0 - halfWindow - 1 : 0;
    const int last = std::min(y0 + halfWindow, image.GetRows() - 1);
    for (int r = first, k = 0; r < last && k < n; ++r, ++k) {
      const std::uint8_t* row = image.ptr(r);
      const std::uint8_t* next = image.ptr(r + 1);
      int sum = 0;
      for (int x = x0; x < x1; ++x) sum += std::abs(next[x] - row[x]);
      change[k] = static_cast<float>(sum) / static_cast<float>(width);
    }
  }
  SmoothProfileTriangular(change, smooth, n / 8);
  const int peak = static_cast<int>(std::ranges::max_element(smooth) - smooth.begin());
  const float level = kPeakLevel * smooth[peak];
  // Both walks stop one slot outside the flat top, so their mean is its middle: a top over slots 5
  // and 6 gives lo 4, hi 7 and centre 5.
  int lo = peak;
  while (lo >= 0 && smooth[lo] >= level) --lo;
  int hi = peak;
  while (hi < n && smooth[hi] >= level) ++hi;
  const int centre = (lo + hi) / 2;
  // Ten times the mean grey change per pixel, taken from the unsmoothed profile so that smoothing
  // does not lower the score.
  entry = {centre - halfWindow + y0, static_cast<int>(change[centre] * 10 + 0.5f)};
}

// Steps from a row inside the code towards one end until a row no longer looks like code. Returns
// false only when the span or the image is empty; a start that is unusable returns true with y -1.
// `halfWindow` must be at least 1, or the step is not positive.
bool FindCodeEdgeRow(const QVMatrix& image, RowEntry& entry, bool upward, int halfWindow, int x0, int x1) {
  x0 = std::max(x0, 0);
  x1 = std::min(x1, image.GetCols());
  const int width = x1 - x0;
  const int height = image.GetRows();
  if (width <= 0 || height < 1) return false;
  // Tested before the start row's pixels are read, as the guess may lie outside the image.
  if (entry.y < 0 || entry.y >= height) {
    entry = {-1, row_score::kUnrefined};
    return true;
  }
  // The grey range comes from rows around the middle of the image plus the start row, so the
  // limits adapt to its lighting.
  const int middle = static_cast<int>(height * 0.5f);
  GreyRange range;
  for (int y : {middle - halfWindow, middle, middle + halfWindow, entry.y})
    range.Add(image, ClampRow(image, y), x0, x1);
  const int spread = static_cast<int>((range.hi - range.lo + 1) * 0.5f);
  const int threshold = range.lo + spread;
  const int minDark = static_cast<int>(width * kMinDarkShare);
  const int maxBlack = static_cast<int>(width * kMaxBlackShare);
  // The start itself is not on code, so there is nothing to walk out of. TraceColumnEnds turns
  // this into a guessed entry.
  if (CountBelow(image, entry.y, x0, x1, threshold) < minDark) {
    entry = {-1, row_score::kGuessed};
    return true;
  }
  // Short enough that one refinement window spans the gap between the last code row and the first
  // row outside. With a half window of 4, going up from 50 tests 43, and refining around 47 covers
  // every change between them.
  const int step = 2 * halfWindow - 1;
  const float minRange = std::max(kMinRangeShare * static_cast<float>(spread), static_cast<float>(kMinRange));
  int y = entry.y;
  while (true) {
    const int next = upward ? std::max(y - step, 0) : std::min(y + step, height - 1);
    GreyRange rowRange;
    rowRange.Add(image, next, x0, x1);
    const bool outside = CountBelow(image, next, x0, x1, threshold) < minDark ||
                         static_cast<float>(rowRange.hi - rowRange.lo) < minRange ||
                         CountBelow(image, next, x0, x1, range.lo + kBlackMargin) > maxBlack;
    if (outside) {
      RowEntry refined{upward ? next + halfWindow : next - halfWindow, row_score::kUnrefined};
      RefineRowBoundary(image, refined, halfWindow, x0, x1);
      if (refined.score >= 0) {
        // Counts pixels just above and below the refined edge that are lighter or darker than the
        // code's range. When they exceed half the width, the coarse row is used instead.
        const int strays = CountOutside(image, ClampRow(image, refined.y - 1), x0, x1, range) +
                           CountOutside(image, ClampRow(image, refined.y + 1), x0, x1, range);
        entry = static_cast<float>(strays) > width * 0.5f ? RowEntry{next, row_score::kUnrefined} : refined;
        return true;
      }
    }
    // Still code at the last row: the symbol reaches the image border, and the mark keeps
    // RepairOuterRow from moving it.
    if (next == (upward ? 0 : height - 1)) {
      entry = {next, row_score::kAtBorder};
      return true;
    }
    y = next;
  }
}

// Traces only the ends set in `ends` and leaves the others alone. False means the column has no
// width inside the image.
bool TraceColumnEnds(const QVMatrix& image, const ColumnEndGuess& guess, std::span<const int> boundaries,
                     RowTable& table, int column, int ends) {
  const int x0 = boundaries[column];
  const int x1 = boundaries[column + 1];
  const int bottomRow = table.Rows() - 1;
  if (ends & column_end::kTop) {
    // Starts half a row height inside the guess, to land on code even if the guess is slightly
    // outside it.
    const int start = static_cast<int>(guess.rowHeight * 0.5f + guess.top + 0.5f);
    // The guess has been moved past the opposite end; the trace gives up here and does not try the
    // bottom either.
    if (static_cast<float>(start) > guess.bottom) {
      table.at(0, column).score = row_score::kUnrefined;
      return true;
    }
    RowEntry found{start, row_score::kUnrefined};
    if (!FindCodeEdgeRow(image, found, true, guess.halfWindow, x0, x1)) return false;
    // Without an edge the guess itself is stored and marked, so that callers can count the miss
    // and try again further in.
    table.at(0, column) = found.y >= 0 ? found : RowEntry{static_cast<int>(guess.top), row_score::kGuessed};
  }
  if (ends & column_end::kBottom) {
    const int start = static_cast<int>(guess.bottom - guess.rowHeight * 0.5f + 0.5f);
    if (guess.top > static_cast<float>(start)) {
      table.at(bottomRow, column).score = row_score::kUnrefined;
      return true;
    }
    RowEntry found{start, row_score::kUnrefined};
    if (!FindCodeEdgeRow(image, found, false, guess.halfWindow, x0, x1)) return false;
    table.at(bottomRow, column) = found.y > 0 ? found : RowEntry{static_cast<int>(guess.bottom), row_score::kGuessed};
  }
  return true;
}

std::optional<RowCountChoice> SelectRowCount(const QVMatrix& image, const QuadPointsF& corners,
                                             std::span<const int> boundaries, const std::map<int, int>& votes) {
  // `boundaries` holds one entry more than there are columns and needs at least two, or the clamps
  // below have no valid range.
  const int columns = static_cast<int>(boundaries.size()) - 1;
  // Two columns a third of the way in from each side.
  const int sample[2] = {std::clamp(static_cast<int>(columns / 3.0f + 0.5f), 0, columns - 1),
                         std::clamp(static_cast<int>(2 * columns / 3.0f + 0.5f), 0, columns - 1)};
  const float codeHeight = std::abs(corners[1].y - corners[2].y);
  std::map<int, float> scores;
  int totalVotes = 0;
  float totalScore = 0;
  for (const auto& [rows, count] : votes) {
    if (rows < 1) continue;
    totalVotes += count;
    // The row height this count would imply: a height of 119 with 12 rows gives 120 / 12 = 10.
    const float h = std::trunc((codeHeight + 1) / static_cast<float>(rows));
    const int halfWindow = static_cast<int>(std::max(0.2f * (h + 1), 1.0f));
    RowTable table(rows + 1, columns);
    float sum = 0;
    int strong = 0;
    for (int k = 0; k < 2; ++k) {
      const int c = sample[k];
      ColumnEndGuess guess{k == 0 ? corners[0].y : corners[1].y, k == 0 ? corners[3].y : corners[2].y, h, halfWindow};
      int ends = column_end::kTop | column_end::kBottom;
      // An end is done once its score is positive; otherwise its guess moves half a row inwards
      // for the next round.
      for (int round = 0; round < kMaxTraceRounds && ends; ++round) {
        if (!TraceColumnEnds(image, guess, boundaries, table, c, ends)) return std::nullopt;
        if (table.at(0, c).score > 0) ends &= ~column_end::kTop;
        if (table.at(rows, c).score > 0) ends &= ~column_end::kBottom;
        if (ends & column_end::kTop) guess.top += h * 0.5f;
        if (ends & column_end::kBottom) guess.bottom -= h * 0.5f;
      }
      const float rowHeight = static_cast<float>(table.at(rows, c).y - table.at(0, c).y) / static_cast<float>(rows);
      // A wrong row count puts the predictions between real boundaries, where the refined changes
      // tend to be weaker, which is what the score below compares.
      FillColumn(image, boundaries, table, c, rowHeight, halfWindow, 0.0f, true);
      for (int r = 1; r < rows; ++r) {
        if (table.at(r, c).score <= 0) continue;
        sum += static_cast<float>(table.at(r, c).score);
        ++strong;
      }
    }
    // No sharp inner boundary at all scores nothing.
    const float score = strong > 0 ? sum * 0.5f / static_cast<float>(strong) + 0.5f : 0.0f;
    scores[rows] = score;
    totalScore += score;
  }
  // The last count tried stands, with no strength, when none wins.
  RowCountChoice choice{scores.empty() ? -1 : scores.rbegin()->first, 0.0f};
  float best = 0;
  for (const auto& [rows, score] : scores) {
    // Adds the share of votes to the share of sharpness. Votes of 3 and 1 with scores of 20 and 30
    // give 0.75 + 0.4 = 1.15 against 0.25 + 0.6 = 0.85, so the first wins. A tie goes to the
    // smaller count.
    const float share = static_cast<float>(votes.at(rows)) / static_cast<float>(std::max(totalVotes, 1)) +
                        (totalScore > 0 ? score / totalScore : 0.0f);
    if (share <= best) continue;
    best = share;
    choice = {rows, score};
  }
  return choice;
}

// On false the table may be partly filled and should not be used: it has no rows or columns, a
// column has no width in the image, or time ran out.
bool CompleteRowTable(const QVMatrix& image, std::span<const int> boundaries, RowTable& table, ColumnEndGuess guess,
                      float strength, const codec::pdf417::StopCondition& stop, bool checksEveryStep) {
  const int columns = table.Columns();
  const int rows = table.Rows() - 1;
  if (rows < 1 || columns < 1) return false;
  const float h = guess.rowHeight;
  guess.halfWindow = static_cast<int>(std::max(0.2f * (h + 1), 1.0f) + 0.5f);
  // Few columns need a larger share of them to have missed an end before the guess moves.
  const int weight = columns < 5 ? 3 : 2;
  std::vector<float> rowHeights(columns, 0.0f);
  int ends = column_end::kTop | column_end::kBottom;
  int missedTop = 0;
  int missedBottom = 0;
  for (int round = 0; round < kMaxTraceRounds && ends; ++round) {
    for (int c = 0; c < columns; ++c) {
      if (!TraceColumnEnds(image, guess, boundaries, table, c, ends)) return false;
      rowHeights[c] = static_cast<float>((table.at(rows, c).y - table.at(0, c).y) / rows);
      if (table.at(0, c).score == row_score::kGuessed) ++missedTop;
      if (table.at(rows, c).score == row_score::kGuessed) ++missedBottom;
    }
    ends = 0;
    // With six columns four misses move the guess and three do not; with four columns two are
    // enough. The next round traces this end again in every column, also where it had been found.
    if (weight * missedTop > columns) {
      ends |= column_end::kTop;
      missedTop = 0;
      guess.top += h * 0.5f;
    }
    if (weight * missedBottom > columns) {
      ends |= column_end::kBottom;
      missedBottom = 0;
      guess.bottom -= h * 0.5f;
    }
  }
  int outerSum = 0;
  int outerCount = 0;
  for (int c = 0; c < columns; ++c) {
    for (int row : {0, rows}) {
      if (table.at(row, c).score <= 0) continue;
      outerSum += table.at(row, c).score;
      ++outerCount;
    }
  }
  // A mean outer score of 31 gives a threshold of 21. It follows the image's own contrast, and is
  // 0 when no end has a positive score.
  const int outerThreshold =
      outerCount ? static_cast<int>(kOuterThresholdShare * static_cast<float>(outerSum) / outerCount) : 0;
  RegulariseBoundaryRow(table, 0, rowHeights, outerThreshold, image.GetRows());
  RegulariseBoundaryRow(table, rows, rowHeights, outerThreshold, image.GetRows());
  for (int c = 0; c < columns; ++c) {
    // Measured again because the outer rows have just moved. The fraction matters, as FillColumn
    // multiplies it: 125 pixels over 12 rows put boundary 6 at 63 below the top, where a height
    // cut to 10 would give 60.
    rowHeights[c] = static_cast<float>(table.at(rows, c).y - table.at(0, c).y) / static_cast<float>(rows);
  }
  for (int c = 0; c < columns; ++c) {
    // Asks the time before every second column, or before each one when `checksEveryStep` is set.
    if ((checksEveryStep || c % 2) && stop.isStoppedOrLate()) return false;
    FillColumn(image, boundaries, table, c, rowHeights[c], guess.halfWindow, strength, false);
  }
  // Runs only after all columns are filled, since each inner boundary is judged against the same
  // row in the other columns.
  for (int r = 1; r < rows; ++r) {
    if (checksEveryStep && stop.isStoppedOrLate()) return false;
    RegulariseBoundaryRow(table, r, rowHeights, static_cast<int>(strength), image.GetRows());
  }
  return true;
}

// `threshold` and `imageHeight` matter for the first and last row only. Outer rows use the mean of
// `rowHeights`, inner rows each column's own, which therefore has to match the current ends.
void RegulariseBoundaryRow(RowTable& table, int row, std::span<const float> rowHeights, int threshold,
                           int imageHeight) {
  const bool outer = row == 0 || row == table.Rows() - 1;
  if (!outer) {
    AlignInnerRow(table, row, rowHeights);
    return;
  }
  // Weak entries are repaired first, so that the levelling compares steps between plausible
  // positions.
  RepairOuterRow(table, row, threshold);
  LevelOuterRow(table, row, rowHeights, imageHeight);
}

}  // namespace quorvex::qcr
