#include "symbology/maxicode/grid_tilts.h"

#include <algorithm>

#include "platform/core/line_segment.h"
#include "platform/imaging/transform.h"
#include "symbology/maxicode/row_profiles.h"

namespace quorvex::codec::maxicode {
namespace {

constexpr int kMaxTilt = 5;
constexpr int kPeaks = 5;

// The rows that are scored begin nine pitches from the centre, clear of the bullseye.
constexpr int kNearestRow = 9;
constexpr int kFarthestLevelRow = 17;
constexpr int kFarthestDiagonalRow = 23;

// An image in which one direction of module rows is level.
struct RowView {
  QVMatrix image;
  int centreY;
  float pitch;
  int farthestRow;
  std::optional<QuadPoints> content;  // The corners of the source on a turned canvas.
};

struct Span {
  int first = 0;
  int count = 0;
};

// A band is cut to the image: a bullseye recorded near or beyond its edge would otherwise have rows outside it read.
Span BandOf(const RowView& view, bool above) {
  if (above) {
    const int first = std::max(0, MathUtils::trunc(view.centreY - view.farthestRow * view.pitch));
    const int count = MathUtils::trunc(view.centreY - kNearestRow * view.pitch - first);
    return {first, std::min(count, view.image.GetRows() - first)};
  }
  const int lastRow = view.image.GetRows() - 1;
  const int first = std::clamp(MathUtils::trunc(view.centreY + kNearestRow * view.pitch), 0, lastRow);
  return {first, std::min(MathUtils::trunc((view.farthestRow - kNearestRow) * view.pitch), lastRow - first)};
}

// The columns of a row that lie well inside the content.
Span ColumnsWithContent(const RowView& view, int y) {
  int first = 0;
  int last = view.image.GetCols() - 1;
  for (int i = 0; view.content && i < 4; ++i) {
    const QV_LineSegmentEnhanced edge((*view.content)[i], (*view.content)[(i + 1) % 4]);
    if (edge.Delta().y < 0) first = std::max(first, MathUtils::trunc(edge.CalcX(y)) + 2);
    if (edge.Delta().y > 0) last = std::min(last, MathUtils::trunc(edge.CalcX(y)) - 2);
  }
  return {first, last - first + 1};
}

// A tilted line is drawn as a staircase of level pieces; this is their number for each tilt from 0 on. A line of k
// degrees falls width x tan k rows across the image, one row a stair. Twice as many stairs (2 x width x tan k + 1)
// would score lines twice as steep as the border that the chosen tilt is then given to, and so straighten only half
// of a tilted symbol: of 54 drawn symbols, turned and skewed, one fewer then reads and 25 boxes move.
std::array<int, kMaxTilt + 1> CountStairs(int width) {
  constexpr int kTangentPerMille[] = {0, 17, 35, 52, 70, 87};
  std::array<int, kMaxTilt + 1> stairs{1};
  for (int tilt = 1; tilt <= kMaxTilt; ++tilt) {
    stairs[tilt] = std::max(stairs[tilt - 1], MathUtils::round(kTangentPerMille[tilt] * width / 1000.0)) + 1;
  }
  return stairs;
}

// The highest value and the next highest that keep their distance; missing ones repeat the highest.
std::array<int, kPeaks> FindPeaks(const std::vector<int>& profile, int minDistance) {
  const std::vector<int> positions = ByDescendingValue(profile);
  std::array<int, kPeaks> peaks;
  peaks.fill(positions.front());
  int found = 1;
  for (auto next = positions.begin(); next != positions.end() && found < kPeaks; ++next) {
    if (std::ranges::all_of(peaks, [&](int peak) { return std::abs(*next - peak) > minDistance; }))
      peaks[found++] = *next;
  }
  for (int& peak : peaks) peak = profile[peak];
  return peaks;
}

// By tilt from -5 on: the peaks of the edges of one polarity, summed along lines of that tilt.
using TiltPeaks = std::array<std::array<int, kPeaks>, 2 * kMaxTilt + 1>;

// The tilt peaks of the edges that darken downwards and of those that lighten, from one pass over the band.
std::array<TiltPeaks, 2> ScoreMaxiCodeRowTilts(const RowView& view, Span band) {
  const int width = view.image.GetCols();
  const auto stairs = CountStairs(width);
  std::array<std::vector<std::vector<int>>, 2> profiles;
  std::array<std::vector<int>, 2> edgesBefore;
  for (int polarity = 0; polarity < 2; ++polarity) {
    profiles[polarity].assign(2 * kMaxTilt + 1, std::vector<int>(band.count));
    edgesBefore[polarity].assign(width + 1, 0);
  }
  for (int row = 0; row + 1 < band.count; ++row) {
    const uint8_t* upper = view.image.ptr(band.first + row);
    const uint8_t* lower = view.image.ptr(band.first + row + 1);
    const Span content = ColumnsWithContent(view, band.first + row);
    std::vector<int>& darkening = edgesBefore[0];
    std::vector<int>& lightening = edgesBefore[1];
    for (int x = 0; x < width; ++x) {
      const bool counts = x >= content.first && x < content.first + content.count;
      const int step = counts ? upper[x] - lower[x] : 0;
      darkening[x + 1] = darkening[x] + std::max(step, 0);
      lightening[x + 1] = lightening[x] + std::max(-step, 0);
    }
    for (int tilt = 0; tilt <= kMaxTilt; ++tilt) {
      const int count = stairs[tilt];
      for (int stair = 0, begin = 0; stair < count; ++stair) {
        const int end = std::min(static_cast<int>(int64_t{stair + 1} * width / count) + 1, width);
        for (int polarity = 0; polarity < 2; ++polarity) {
          const int edges = edgesBefore[polarity][end] - edgesBefore[polarity][begin];
          const auto add = [&](int sign) {
            const int position = row + sign * (count / 2 - stair);
            if (position >= 0 && position + 1 < band.count)
              profiles[polarity][kMaxTilt + sign * tilt][position] += edges;
          };
          add(1);
          if (tilt > 0) add(-1);
        }
        begin = end;
      }
    }
  }
  std::array<TiltPeaks, 2> peaks;
  for (int polarity = 0; polarity < 2; ++polarity) {
    std::ranges::transform(profiles[polarity], peaks[polarity].begin(),
                           [&](const auto& profile) { return FindPeaks(profile, MathUtils::trunc(view.pitch / 2)); });
  }
  return peaks;
}

// Lines along the module rows gather their edges into the highest peaks. A tilt must win most of the comparisons.
int ChooseTilt(const RowView& view, bool above) {
  constexpr int kMinRows = 5;
  constexpr int kTilts = 2 * kMaxTilt + 1;
  const Span band = BandOf(view, above);
  if (band.count < kMinRows) return 0;
  const std::array<TiltPeaks, 2> polarities = ScoreMaxiCodeRowTilts(view, band);
  int best = -1;
  for (int attempt = 0; attempt < kTilts; ++attempt) {
    const int index = (kMaxTilt + attempt) % kTilts;
    int wins = 0;
    for (const TiltPeaks& peaks : polarities) {
      for (int i = 0; i < kPeaks; ++i) wins += peaks[index][i] > (best < 0 ? 0 : peaks[best][i]);
    }
    if (wins > kPeaks) best = index;
  }
  return best < 0 ? 0 : best - kMaxTilt;
}

// Only the bands above and below the bullseye are read, so only their rows of the turned image are drawn.
RowView DiagonalView(const QVMatrix& grey, QVPoint centre, ModulePitch pitch, int degrees) {
  if (grey.empty()) return {};
  const QVTransform::Rotation rotation = QVTransform::CalRotateTransformMat(grey.GetCols(), grey.GetRows(), degrees);
  const auto map = [&](int x, int y) { return TruncPoint(rotation.matrix.Map(ToFloat({x, y}))); };
  const int right = grey.GetCols() - 1;
  const int bottom = grey.GetRows() - 1;
  RowView view{QVMatrix::Uninitialized(rotation.height, rotation.width, grey.GetChannels()), map(centre.x, centre.y).y,
               2 * pitch.x * pitch.y / std::hypot(pitch.x, 2 * pitch.y), kFarthestDiagonalRow,
               QuadPoints{map(0, 0), map(right, 0), map(right, bottom), map(0, bottom)}};
  if (view.image.empty()) return view;
  for (const bool above : {true, false}) {
    const Span band = BandOf(view, above);
    if (band.count <= 0) continue;
    const QVMatrix rows = QVTransform::QVWarpPerspectivePart(grey, rotation.matrix, rotation.width, rotation.height,
                                                             {0, band.first, rotation.width, band.count});
    if (rows.empty()) return {};
    view.image.Paste(rows, {0, band.first});
  }
  return view;
}

}  // namespace

BorderTilts EstimateMaxiCodeGridTilts(const QVMatrix& grey, QVPoint centre, ModulePitch pitch) {
  const RowView level{grey, centre.y, pitch.y, kFarthestLevelRow, std::nullopt};
  const RowView falling = DiagonalView(grey, centre, pitch, 60);
  const RowView rising = DiagonalView(grey, centre, pitch, -60);
  if (falling.image.empty() || rising.image.empty()) return {};
  return {.top = ChooseTilt(level, true),
          .bottom = ChooseTilt(level, false),
          .left = (ChooseTilt(falling, false) + ChooseTilt(rising, true)) / 2,
          .right = (ChooseTilt(falling, true) + ChooseTilt(rising, false)) / 2};
}

}  // namespace quorvex::codec::maxicode
