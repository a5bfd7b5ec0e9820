#include "platform/imaging/picture_quality.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

namespace quorvex {
namespace {

using Line = std::vector<std::uint8_t>;

std::vector<Line> SampleRowsAndColumns(const QVMatrix& gray) {
  constexpr int kMaxLinesPerAxis = 24;
  constexpr int kMinLineDistance = 16;
  const auto lineCount = [&](int side) { return std::clamp(side / kMinLineDistance, 1, kMaxLinesPerAxis); };
  const auto position = [&](int line, int side) { return static_cast<int>((line + 0.5) * side / lineCount(side)); };
  std::vector<Line> lines;
  for (int i = 0; i < lineCount(gray.GetRows()); ++i) {
    const std::uint8_t* row = gray.ptr(position(i, gray.GetRows()));
    lines.emplace_back(row, row + gray.GetCols());
  }
  // The columns are gathered row by row, so that the picture is read once from top to bottom.
  const std::size_t firstColumn = lines.size();
  std::vector<int> columnPositions;
  for (int i = 0; i < lineCount(gray.GetCols()); ++i) {
    columnPositions.push_back(position(i, gray.GetCols()));
    lines.emplace_back(gray.GetRows());
  }
  for (int y = 0; y < gray.GetRows(); ++y) {
    const std::uint8_t* row = gray.ptr(y);
    for (std::size_t i = 0; i < columnPositions.size(); ++i) lines[firstColumn + i][y] = row[columnPositions[i]];
  }
  return lines;
}

// The value below which a share of the values lies; 0 when there are none.
template <class T>
T Quantile(std::vector<T>& values, double share) {
  if (values.empty()) return {};
  const auto found = values.begin() + static_cast<std::ptrdiff_t>(share * static_cast<double>(values.size()));
  std::ranges::nth_element(values, found);
  return *found;
}

// A short stretch of a line. Many show nothing but paper or ink.
struct Piece {
  int darkest = 0;
  int brightest = 0;
  float bend = 0;  // the mean size of the second difference
};

std::vector<Piece> CutIntoPieces(const std::vector<Line>& lines) {
  constexpr size_t kLength = 12;
  std::vector<Piece> pieces;
  std::size_t count = 0;
  for (const Line& line : lines) count += line.size() / kLength;
  pieces.reserve(count);
  for (const Line& line : lines) {
    for (size_t first = 0; first + kLength <= line.size(); first += kLength) {
      const std::span levels(&line[first], kLength);
      const auto [darkest, brightest] = std::ranges::minmax(levels);
      int bend = 0;
      for (size_t i = 2; i < kLength; ++i) bend += std::abs(levels[i] - 2 * levels[i - 1] + levels[i - 2]);
      pieces.push_back({darkest, brightest, static_cast<float>(bend) / (kLength - 2)});
    }
  }
  return pieces;
}

// The extreme level of the pieces below which a share of them lies, as Quantile gives it, but counted.
int LevelQuantile(std::span<const Piece> pieces, double share, int Piece::*level) {
  if (pieces.empty()) return 0;
  std::array<std::ptrdiff_t, 256> counts{};
  for (const Piece& piece : pieces) ++counts[piece.*level];
  const auto rank = static_cast<std::ptrdiff_t>(share * static_cast<double>(pieces.size()));
  int found = 0;
  for (std::ptrdiff_t atOrBelow = counts[0]; atOrBelow <= rank; atOrBelow += counts[found]) ++found;
  return found;
}

float MeasureNoise(std::span<const Piece> pieces, int contrast) {
  // Fine print is as restless as noise, but spans most of the contrast.
  constexpr double kMaxPlainRange = 0.6;
  constexpr double kPlainestShare = 0.15;
  // In that share, for noise of deviation 1.
  constexpr float kBendOfUnitNoise = 1.3f;
  std::vector<float> plainBends;
  for (const Piece& piece : pieces) {
    if (piece.brightest - piece.darkest <= kMaxPlainRange * contrast) plainBends.push_back(piece.bend);
  }
  const size_t busyCount = pieces.size() - plainBends.size();
  if (busyCount > plainBends.size()) return 0;  // too little is plain to tell
  return Quantile(plainBends, kPlainestShare) / kBendOfUnitNoise;
}

// Of a slope that leads from one extreme to the other.
float RiseWidth(std::span<const std::uint8_t> slope) {
  const auto height = static_cast<float>(slope.back() - slope.front());
  const auto share = [&](size_t i) { return static_cast<float>(slope[i] - slope.front()) / height; };
  const auto crossing = [&](size_t before, float level) {
    return static_cast<float>(before) + (level - share(before)) / (share(before + 1) - share(before));
  };
  size_t upper = 0;
  while (share(upper + 1) < 0.75f) ++upper;
  size_t lower = upper;
  while (share(lower) > 0.25f) --lower;
  return crossing(upper, 0.75f) - crossing(lower, 0.25f);
}

// A slope ends where the line turns back by more than the ripple. It is an edge when it is twice as high.
void AddEdgeWidths(const Line& line, int ripple, std::vector<float>& widths) {
  size_t start = 0, end = 0;
  bool rising = true;
  for (size_t i = 1; i < line.size(); ++i) {
    // A falling slope takes its levels negated, so that every slope climbs towards `top`, the level at `end`. The
    // ripple is never negative: a level that turns back does not climb.
    const int sign = rising ? 1 : -1;
    int top = sign * line[end];
    for (; i < line.size(); ++i) {
      const int level = sign * line[i];
      if (level < top - ripple) break;
      // Without a branch: a level is higher than the top about as often as not.
      const auto isHigher = static_cast<size_t>(level > top);
      end += (i - end) * isHigher;
      top = std::max(top, level);
    }
    if (i == line.size()) break;
    if (std::abs(line[end] - line[start]) > 2 * ripple) widths.push_back(RiseWidth({&line[start], end - start + 1}));
    start = end;
    end = i;
    rising = !rising;
  }
}

// The least mean width of a series of neighbouring edges.
float SharpestSeries(std::span<const float> widths) {
  constexpr size_t kSeriesLength = 16;
  const size_t length = std::min(kSeriesLength, widths.size());
  float sum = std::accumulate(widths.begin(), widths.begin() + length, 0.0f);
  float least = sum;
  for (size_t i = length; i < widths.size(); ++i) least = std::min(least, sum += widths[i] - widths[i - length]);
  return length > 0 ? least / static_cast<float>(length) : 0;
}

// Nearly every stretch that crosses print reaches the paper beside it; a highlight covers a small share of them.
// A bright place that holds print of its own, such as a white label on a darker desk whose texture gives most of the
// edges, is paper too: many stretches there run from it down to ink, while few on a lamp's reflection leave its glow.
int PaperLevel(std::span<const Piece> pieces, int brightest) {
  constexpr int kMinEdgeRange = 16;
  constexpr double kPaperShare = 0.9;
  // Light scales paper and ink alike: a highlight half again as bright as the paper is no paper.
  constexpr double kMinHighlightOverPaper = 1.5;
  // Ink lies at most at half the paper's level. A bright place is printed paper when one in sixteen of the stretches
  // that reach it also reach ink.
  constexpr int kMostBrightPerPrinted = 16;
  constexpr int kNoHighlight = 255;
  std::vector<int> levels;
  for (const Piece& piece : pieces) {
    if (piece.brightest - piece.darkest > kMinEdgeRange) levels.push_back(piece.brightest);
  }
  const int paper = Quantile(levels, kPaperShare);
  if (levels.empty() || brightest < kMinHighlightOverPaper * paper) return kNoHighlight;
  std::ptrdiff_t bright = 0, printed = 0;
  for (const Piece& piece : pieces) {
    if (piece.brightest < kMinHighlightOverPaper * paper) continue;
    ++bright;
    printed += 2 * piece.darkest <= paper;
  }
  return kMostBrightPerPrinted * printed >= bright ? kNoHighlight : paper;
}

}  // namespace

PictureQuality MeasurePictureQuality(const QVMatrix& gray) {
  constexpr double kStrayShare = 0.005;
  constexpr int kRipplesPerContrast = 8;
  constexpr float kRippleInNoise = 4;
  // Edges that a line crosses at a slant look wider than they are.
  constexpr double kSharpShare = 0.35;
  // A small symbol in focus counts for more than a large background that is not.
  constexpr float kMaxWidthOverFocused = 1.35f;
  PictureQuality quality;
  if (gray.empty()) return quality;
  const std::vector<Line> lines = SampleRowsAndColumns(gray);
  const std::vector<Piece> pieces = CutIntoPieces(lines);
  quality.darkest = LevelQuantile(pieces, kStrayShare, &Piece::darkest);
  quality.brightest = LevelQuantile(pieces, 1 - kStrayShare, &Piece::brightest);
  quality.noise = MeasureNoise(pieces, quality.Contrast());
  quality.paper = PaperLevel(pieces, quality.brightest);
  const int ripple =
      std::max(quality.Contrast() / kRipplesPerContrast, static_cast<int>(kRippleInNoise * quality.noise));
  std::vector<float> widths;
  for (const Line& line : lines) AddEdgeWidths(line, ripple, widths);
  const float focusedWidth = SharpestSeries(widths);
  quality.edgeWidth = std::min(Quantile(widths, kSharpShare), kMaxWidthOverFocused * focusedWidth);
  return quality;
}

}  // namespace quorvex
