/*
 * Reduces an image to one number per pixel row or pair of rows, ranks such profiles, and completes
 * a list of row boundaries. The last two functions change the caller's list in place: one adds to
 * its ends, the other splits its gaps. Both rely on its ascending order, keep it, and stop once it
 * holds `wanted` entries.
 */
#include "symbology/maxicode/row_profiles.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace quorvex::codec::maxicode {
namespace {

// It holds at least a module's worth of dark pixels.
bool IsDarkRow(const QVMatrix& grey, int y, float pitch) {
  constexpr int kDarkLevel = 50;
  const uint8_t* row = grey.ptr(y);
  // The dark pixels need not be adjacent. A pitch of 7.9 asks for 7 of them.
  return std::count_if(row, row + grey.GetCols(), [](uint8_t level) { return level <= kDarkLevel; }) >=
         MathUtils::trunc(pitch);
}

// Of equally frequent ones the first.
int MostFrequent(const std::vector<int>& values) {
  // `values` must not be empty, as the result is dereferenced. The caller's gaps come widest
  // first, so a tie goes to the wider one.
  return *std::ranges::max_element(values, {}, [&](int value) { return std::ranges::count(values, value); });
}

}  // namespace

std::vector<int> MaxiCodeRowSumProfile(const QVMatrix& image) {
  std::vector<int> profile(image.GetRows());
  for (int y = 0; y < image.GetRows(); ++y)
    profile[y] = std::accumulate(image.ptr(y), image.ptr(y) + image.GetCols(), 0);
  return profile;
}

std::vector<int> MaxiCodeRowDifferenceProfile(const QVMatrix& image) {
  std::vector<int> profile(std::abs(image.GetRows() - 1));  // an image without rows gives one 0
  // Entry y belongs to the step from row y to row y + 1, hence one entry fewer than rows.
  for (int y = 0; y + 1 < image.GetRows(); ++y) {
    profile[y] = std::inner_product(image.ptr(y), image.ptr(y) + image.GetCols(), image.ptr(y + 1), 0, std::plus{},
                                    [](int upper, int lower) { return std::abs(upper - lower); });
  }
  return profile;
}

std::vector<int> ByDescendingValue(const std::vector<int>& profile) {
  std::vector<int> positions(profile.size());
  std::iota(positions.begin(), positions.end(), 0);
  // Equal values stay in ascending position: {5, 9, 9} gives 1, 2, 0.
  std::ranges::stable_sort(positions, std::greater{}, [&](int position) { return profile[position]; });
  return positions;
}

void ExtendMaxiCodeBoundaries(const QVMatrix& grey, std::vector<int>& boundaries, size_t wanted, float pitch,
                              int inset) {
  // `boundaries` must not be empty. An added row becomes the front, which ends the loop, so each
  // end gains one at most. With a front of 20 and a pitch of 8, rows up to 15 are tried.
  for (int y = inset; boundaries.size() < wanted && boundaries.front() - y > 0.5f * pitch; ++y) {
    if (IsDarkRow(grey, y, pitch)) boundaries.insert(boundaries.begin(), y);
  }
  for (int y = grey.GetRows() - 1 - inset; boundaries.size() < wanted && y - boundaries.back() > 0.5f * pitch; --y) {
    if (IsDarkRow(grey, y, pitch)) boundaries.push_back(y);
  }
}

void FillMaxiCodeBoundaryGaps(std::vector<int>& boundaries, size_t wanted, float pitch) {
  constexpr size_t kMinBoundaries = 4;
  constexpr float kMinPitchesToSplit = 1.5f;
  if (boundaries.size() < kMinBoundaries) return;
  const auto gapAt = [&](size_t i) { return boundaries[i + 1] - boundaries[i]; };
  std::vector<int> gaps;
  for (size_t i = 0; i + 1 < boundaries.size(); ++i) gaps.push_back(gapAt(i));
  std::ranges::sort(gaps, std::greater{});
  // At least a pixel (the common gap and the pitch together under two go below it): a gap is divided by it.
  const float usualGap = std::max((MostFrequent(gaps) + pitch) / 2, 1.0f);

  size_t i = 0;
  for (const int gap : gaps) {
    // The gaps come widest first, so the first one too narrow to split ends the work.
    if (boundaries.size() >= wanted || gap < kMinPitchesToSplit * usualGap) return;
    while (gapAt(i) != gap) i = (i + 1) % (boundaries.size() - 1);
    // Splitting into n parts adds n - 1 boundaries, hence the + 1 in the limit. A gap of 31 with a
    // usual one of 10 makes 3 parts.
    const int parts = std::min(MathUtils::round(gap / usualGap), static_cast<int>(wanted - boundaries.size()) + 1);
    const int end = boundaries[i + 1];
    // Inserting ever smaller positions at the same index keeps the order ascending. From 20 to 51
    // it adds 41, then 31; the first part takes the remainder.
    for (int part = 1; part < parts; ++part) boundaries.insert(boundaries.begin() + i + 1, end - part * (gap / parts));
    i = (i + 1) % (boundaries.size() - 1);
  }
}

}  // namespace quorvex::codec::maxicode
