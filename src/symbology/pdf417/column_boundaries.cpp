/*
 * Finds the column boundaries of a symbol by walking across it a codeword at a time. Each expected
 * place is moved to the strongest change from light to dark nearby, judged on pixel columns
 * averaged over a band of rows, and the next step starts from the place found, so errors of the
 * step width do not add up. The symbol sides already seen decide where the walk starts and ends
 * and which way it goes. The boundaries come out in ascending order either way.
 */
#include "symbology/pdf417/column_boundaries.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "codec/pdf417_decode_info.h"

namespace quorvex::qcr {
namespace {

// A codeword of one pixel a module cannot be measured.
constexpr float kColumnBoundariesMinStep = 17.0f;
// The snapping window is a tenth of a codeword on each side of the expected boundary.
constexpr float kColumnBoundariesWindowShare = 0.1f;
// The band reaches a tenth of the symbol height beyond its top and bottom.
constexpr float kColumnBoundariesBandMargin = 0.1f;
constexpr size_t kColumnBoundariesMaxBoundaries = 65;
// Rises stronger than this on average mark well separated columns.
constexpr float kStrongRise = 10.0f;

// When forward is false the walk runs to the left and end lies below start.
struct ColumnBoundariesWalk {
  float start = 0;
  float end = 0;
  bool forward = true;
};

float ExpectedEnd(const ColumnSearchInput& in, float start, float centreX, float width, float halfGuard,
                  int imageWidth) {
  if (in.rightSideFound) return centreX + width / 2 - halfGuard;
  if (in.leftSideFound) return centreX + width / 2;
  // With neither side seen, the end lies half a codeword past the expected count: 4 columns of 51
  // pixels from 100 end at 329.5, or at the last image column if that comes first.
  return std::min(start + (in.expectedColumns + 0.5f) * in.codewordWidth, static_cast<float>(imageWidth - 1));
}

ColumnBoundariesWalk ColumnBoundariesChooseWalk(const ColumnSearchInput& in, QVPointF centre, float width, float guard,
                                                int imageWidth) {
  ColumnBoundariesWalk walk;
  // Measured positions go before those derived from the corners, and the left side before the
  // right. A negative x means that the position is not known.
  if (in.leftX >= 0) {
    walk.start = in.leftX;
    walk.end = in.rightX >= 0 ? in.rightX : ExpectedEnd(in, walk.start, centre.x, width, guard, imageWidth);
  } else if (in.rightX >= 0) {
    walk = {in.rightX, 0, false};
    if (in.leftSideFound) {
      walk.end = centre.x - width / 2 + guard;
    } else if (in.rightSideFound) {
      walk.end = std::abs(centre.x - width / 2);
    } else {
      walk.end = walk.start - (in.expectedColumns + 0.5f) * in.codewordWidth;
    }
    walk.end = std::max(walk.end, 0.0f);
  } else if (in.leftSideFound) {
    walk.start = centre.x - width / 2 + guard;
    walk.end = ExpectedEnd(in, walk.start, centre.x, width, guard, imageWidth);
  } else if (in.rightSideFound) {
    walk = {centre.x + width / 2 - guard, std::abs(centre.x - width / 2), false};
  } else {
    // Nothing is known but the count, so the walk begins at the left image edge; the start of -1
    // is raised to 0 below.
    walk = {-1, std::min((in.expectedColumns + 0.5f) * in.codewordWidth - 1, static_cast<float>(imageWidth - 1))};
  }
  const float last = static_cast<float>(imageWidth - 1);
  if (walk.forward) {
    walk.start = std::max(walk.start, 0.0f);
    walk.end = std::min(walk.end, last);
  } else {
    // Only the start needs a limit here, as both backward cases above already keep the end from
    // being negative.
    walk.start = std::min(walk.start, last);
  }
  return walk;
}

}  // namespace

namespace {

// Darkness of the columns around `expected`, averaged over the band.
std::vector<float> DarknessWindow(const QVMatrix& image, float expected, int radius, int top, int bottom) {
  std::vector<float> profile(2 * radius + 1, 0.0f);
  const float rows = static_cast<float>(bottom - top + 1);
  size_t k = 0;
  // The window never holds more than 2 radius + 1 columns; the bound on k only keeps a write from leaving it.
  for (int x = static_cast<int>(expected - radius); x - expected <= radius && k < profile.size(); ++x) {
    x = std::max(x, 0);
    // Places beyond the right edge stay 0, the lightest value, so they can show a fall but never a
    // rise.
    if (x >= image.GetCols()) break;
    int sum = 0;
    for (int y = top; y <= bottom; ++y) sum += image.ptr(y)[x];
    profile[k++] = 255 - static_cast<float>(sum) / rows;
  }
  return profile;
}

struct WindowRise {
  int index;
  float strength;
};

WindowRise ColumnBoundariesStrongestRise(const std::vector<float>& profile, int radius) {
  // When nothing gets darker the middle is kept, which leaves the boundary where it was expected.
  // Of equal rises the leftmost wins: with radius 2, the profile 20, 20, 90, 200, 210 gives index
  // 3 and strength 110.
  WindowRise rise{radius, 0.0f};
  for (int i = 1; i <= 2 * radius; ++i) {
    const float d = profile[i] - profile[i - 1];
    if (d > rise.strength) rise = {i, d};
  }
  return rise;
}

}  // namespace

std::optional<RowBand> BoundaryBand(const QuadPointsF& p, const QVMatrix& image) {
  const float centreY = (p[1].y + p[3].y) / 2;
  const float height = std::abs(p[1].y - p[2].y);
  const float margin = std::trunc(kColumnBoundariesBandMargin * height);
  // A centre of 80 and a height of 100 give a margin of 10 and a band from row 20 to row 140,
  // before the image edges cut it.
  const int top = std::max(static_cast<int>(centreY - height / 2 - margin + 0.5f), 0);
  const int bottom = std::min(static_cast<int>(centreY + height / 2 + margin + 0.5f), image.GetRows() - 1);
  if (bottom <= top) return std::nullopt;
  return RowBand{top, bottom};
}

Rise SnapToRise(const QVMatrix& image, float expected, int radius, RowBand band) {
  const WindowRise rise =
      ColumnBoundariesStrongestRise(DarknessWindow(image, expected, radius, band.top, band.bottom), radius);
  // Turns the window index into an image column: expected 200 with radius 5 starts the window at
  // 195, so index 7 is column 202.
  const float at = std::clamp(rise.index + (expected - radius), 0.0f, static_cast<float>(image.GetCols() - 1));
  return {static_cast<int>(at), rise.strength};
}

std::optional<ColumnBoundaries> FindColumnBoundaries(const QVMatrix& image, const ColumnSearchInput& input,
                                                     int& widestGap) {
  const QuadPointsF& p = input.corners;
  const QVPointF centre{(p[1].x + p[3].x) / 2, (p[1].y + p[3].y) / 2};
  const float width = std::abs(p[0].x - p[1].x);
  const float guard = (input.narrowestCodeword + input.widestCodeword) / 2;
  const int n = input.expectedColumns;
  const bool bothSidesSeen = input.attemptSides == codec::PDF417DecodeInfo::kBothSides;
  // With no side seen there is no reliable end to walk to, so the number of boundaries ends the
  // walk instead.
  const bool countKnown = n > 0 && !input.leftSideFound && !input.rightSideFound && input.attemptSides < 3;
  const ColumnBoundariesWalk walk = ColumnBoundariesChooseWalk(input, centre, width, guard, image.GetCols());

  const std::optional<RowBand> band = BoundaryBand(p, image);
  if (!band) return std::nullopt;

  float step = guard < 0 ? input.codewordWidth : guard;
  if (bothSidesSeen) {
    // Without a count the step would be infinite or negative, which the checks below refuse in any case; refusing
    // here keeps the division and the window's rounding defined.
    if (n < 1) return std::nullopt;
    // Both ends are known, so the span is shared out evenly: 100 to 609 over 10 columns makes
    // steps of 51.
    step = (walk.end - walk.start + 1) / static_cast<float>(n);
  }
  if (step <= kColumnBoundariesMinStep) return std::nullopt;
  // A step of 51 pixels gives a radius of 5.
  const int radius = static_cast<int>(kColumnBoundariesWindowShare * step + 0.5f);
  if (step > static_cast<float>(image.GetCols())) return std::nullopt;

  ColumnBoundaries found;
  std::vector<int>& xs = found.xs;
  float riseSum = 0;
  float expected = walk.start;
  bool extended = false;
  while (true) {
    const Rise rise = SnapToRise(image, expected, radius, *band);
    xs.push_back(rise.x);
    riseSum += rise.strength;
    // Also bounds the loop if snapping keeps pulling the walk back.
    if (xs.size() > kColumnBoundariesMaxBoundaries) return std::nullopt;
    // Raised but never lowered, so the value the caller passes in counts from the start.
    if (xs.size() > 1) widestGap = std::max(widestGap, std::abs(xs.back() - xs[xs.size() - 2]));
    // The outer edges count too: n columns have n + 1 boundaries.
    if (countKnown && static_cast<int>(xs.size()) == n + 1) break;
    expected = static_cast<float>(xs.back()) + (walk.forward ? step : -step);
    // An end that falls slightly short still admits the last boundary, by as much as snapping
    // could move it.
    const bool goesOn = walk.forward ? expected <= walk.end + radius : expected >= walk.end - radius;
    if (goesOn) continue;
    // One column short while the last boundary is far from the end: one more.
    const bool farFromEnd = std::abs(static_cast<float>(xs.back()) - walk.end) > static_cast<float>(widestGap / 2);
    if (!extended && static_cast<int>(xs.size()) == n && farFromEnd) {
      // Allowed once. The expected place has already been advanced, so going on snaps the missing
      // boundary there.
      extended = true;
      continue;
    }
    break;
  }
  // A backward walk collects from right to left, while neighbours in the list are to be read as
  // the left and right edge of a column.
  if (!walk.forward) std::ranges::sort(xs);
  found.strongEdges = riseSum / static_cast<float>(xs.size()) > kStrongRise;
  return found;
}

}  // namespace quorvex::qcr
