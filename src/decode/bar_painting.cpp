#include "decode/bar_painting.h"

#include <algorithm>

namespace quorvex::qcr {
namespace {

// The two edges of a pair, by the way in which the space between them lies.
enum class Inward { Rightwards = 1, Leftwards = -1 };

BarEdge MiddleThird(BarEdge edge) {
  edge.StretchLength(Alignment::Middle, -0.6667, StretchMode::ShareOfLength);
  return edge;
}

std::vector<QVPoint> Samples(const BarEdge& edge) { return edge.Pixelate(std::max(1, edge.GetPixelLength() / 16)); }

// Looks for the nearest change of colour beside each sample. Nothing when most samples have none within reach.
std::optional<bool> VoteEdgeSide(const QVMatrix& binary, const BarEdge& edge, Inward inward, int moduleWidth) {
  const std::vector<QVPoint> samples = Samples(MiddleThird(edge));
  const int reach = moduleWidth / 2 + 1;
  int inkOnLeft = 0, inkOnRight = 0;
  for (QVPoint sample : samples) {
    // A sample off the image has no colour; it counts among the samples that found no change.
    if (!binary.isValidPoint(sample)) continue;
    const uint8_t value = binary.at(sample);
    for (int offset = -1; offset != reach; offset = offset < 0 ? -offset : -offset - 1) {
      if (binary.GetPixelOr({sample.x + offset, sample.y}, value) == value) continue;
      ++((offset < 0) == (value == kPaper) ? inkOnLeft : inkOnRight);
      break;
    }
  }
  if (2 * std::max(inkOnLeft, inkOnRight) < std::ssize(samples)) return std::nullopt;
  return inward == Inward::Rightwards ? inkOnRight > inkOnLeft : inkOnLeft > inkOnRight;
}

// Whether the module just outside the edge is mostly light.
bool VoteBandSide(const QVMatrix& binary, const BarEdge& edge, Inward inward, int moduleWidth) {
  // Edges run downwards, so their right-hand side is the left of the image.
  const Direction outward = inward == Inward::Rightwards ? Direction::Right : Direction::Left;
  BarEdge line = MiddleThird(edge).Translated(outward, inward == Inward::Rightwards ? moduleWidth : moduleWidth - 1);
  const int step = std::max(1, moduleWidth / 8);
  int lightSurplus = 0;
  for (int i = 0; i < moduleWidth / step; ++i) {
    for (QVPoint sample : Samples(line)) lightSurplus += binary.IsInk(sample) ? -1 : 1;
    line.TranslateBasedOnDirection(Opposite(outward), step);
  }
  return lightSurplus >= 0;
}

// The colour that the first run inside the edge must have: the opposite of what lies outside.
uint8_t InnerColour(const QVMatrix& binary, const BarEdge& edge, Inward inward, int moduleWidth) {
  const std::optional<bool> vote = VoteEdgeSide(binary, edge, inward, moduleWidth);
  return (vote ? *vote : VoteBandSide(binary, edge, inward, moduleWidth)) ? kInk : kPaper;
}

double SegmentValueShare(const QVMatrix& binary, const BarEdge& edge, uint8_t value) {
  const std::vector<QVPoint> pixels = edge.Pixelate();
  const auto matches =
      std::ranges::count_if(pixels, [&](QVPoint pixel) { return binary.GetPixelOr(pixel, -1) == value; });
  return static_cast<double>(matches) / static_cast<double>(pixels.size());
}

// Moves the edge inward until it lies on the colour. False, with the edge in place, when there is none nearby.
bool SlideSegmentToValue(const QVMatrix& binary, BarEdge& edge, uint8_t value, Inward inward, int moduleWidth) {
  constexpr double kEnoughShare = 0.35;
  constexpr double kMinShare = 0.1;
  constexpr double kNoShare = 0.01;
  double best = SegmentValueShare(binary, edge, value);
  if (best > kEnoughShare) return true;

  const int step = std::max(1, moduleWidth / 4);
  const int maxTries = std::max(2, 2 * moduleWidth / step);
  int tries = std::max(2, MathUtils::trunc((moduleWidth < 6 ? 0.6 : 1.0) * moduleWidth / step));
  bool found = false;
  BarEdge moved = edge;
  for (int i = 0; i < tries && best <= kEnoughShare; ++i) {
    moved.Translate({static_cast<int>(inward) * step, 0});
    if (moved.IsOutOfBounds(binary.GetCols(), binary.GetRows())) break;
    const double share = SegmentValueShare(binary, moved, value);
    // Still inside a wide bar: look further for its end.
    if (value == kPaper && share < kNoShare && tries < maxTries) ++tries;
    if (share > best && share > kMinShare) {
      edge = moved;
      best = share;
      found = true;
    }
  }
  return found;
}

// An odd number of runs when both ends have the same colour, else an even one.
int CountRuns(double modules, bool sameColourAtEnds) {
  const int count = MathUtils::trunc(modules + 0.5);
  if ((count % 2 != 0) == sameColourAtEnds) return count;
  return count > modules ? count - 1 : count + 1;
}

// What is to be painted between two edges.
struct BarPaintingGap {
  int Span() const { return last - first + 1; }

  int first = 0;  // columns on the middle row, both included
  int last = 0;
  uint8_t firstColour = kInk;
  uint8_t lastColour = kInk;
  int runCount = 0;
};

int RunWidth(const BarPaintingGap& gap, int moduleWidth) {
  if (gap.runCount == 1) return moduleWidth;
  const int width = gap.Span() / gap.runCount;
  return width < moduleWidth && 2 * (gap.Span() % gap.runCount) >= moduleWidth ? width + 1 : width;
}

// The pixels that the runs leave over go to both sides, or all to the side of the quiet zone.
int AlignmentShift(const BarPaintingGap& gap, int runWidth, const PaintWidths& widths, int imageWidth) {
  const bool atLeftBorder = gap.firstColour == kInk && (gap.first <= widths.module || gap.first < imageWidth / 8);
  const bool atRightBorder =
      gap.lastColour == kInk && gap.last >= imageWidth - std::max(widths.module + 1, imageWidth / 8);
  if (atRightBorder || (gap.runCount == 1 && widths.lostBar <= 0)) return 0;
  const int rest = gap.Span() - runWidth * gap.runCount;
  return atLeftBorder ? rest : rest >> 1;
}

void PaintRuns(QVMatrix& binary, BarEdge line, const BarPaintingGap& gap, int runWidth, const PaintWidths& widths) {
  int inkWidth = runWidth, paperWidth = runWidth;
  if (gap.runCount == 1 && widths.lostBar > 0 && widths.lostBar < widths.module) {
    PaintAlongSegment(binary, line, widths.module + 1, gap.firstColour == kInk ? kPaper : kInk);
    line.Translate({(widths.module - widths.lostBar + 1) / 2, 0});
    inkWidth = paperWidth = widths.lostBar;
  } else if (widths.thinBar > 0 && gap.firstColour == kPaper && gap.runCount > 1) {
    const int bars = gap.runCount / 2;
    inkWidth = widths.thinBar;
    paperWidth = MathUtils::trunc(static_cast<double>(gap.Span() - bars * inkWidth) / (gap.runCount - bars) + 0.5);
  }
  bool ink = gap.firstColour == kInk;
  for (int run = 0; run < gap.runCount; ++run, ink = !ink) {
    const int width = ink ? inkWidth : paperWidth;
    PaintAlongSegment(binary, line, width, ink ? kInk : kPaper);
    line.Translate({width, 0});
  }
}

}  // namespace

// A line whose rows leave the image, or a width under one, paints nothing: the paint lines run between rows of the
// region, so this only keeps a stray call from writing off the image. Such a line is skipped whole rather than cut to
// the image's width (`ClipSegmentToImage`).
void PaintAlongSegment(QVMatrix& binary, const BarEdge& line, int width, uint8_t value) {
  if (width <= 0 || line.IsOutOfBounds(binary.GetCols() - width, binary.GetRows())) return;
  for (QVPoint pixel : line.Pixelate()) std::fill_n(&binary.at(pixel), width, value);
}

int RepaintEdgePair(QVMatrix& binary, BarEdge left, BarEdge right, const ThresholdRegion& region,
                    const PaintWidths& widths) {
  if (left.GetPixelLength() < kMinBarEdgeLength || right.GetPixelLength() < kMinBarEdgeLength) return 0;
  const int row = region.MiddleRow();
  BarPaintingGap gap{ColumnOnRow(left, row), ColumnOnRow(right, row) - 1,
                     InnerColour(binary, left, Inward::Rightwards, widths.module),
                     InnerColour(binary, right, Inward::Leftwards, widths.module)};
  if (widths.lostBar <= 0) {
    if (SlideSegmentToValue(binary, left, gap.firstColour, Inward::Rightwards, widths.module))
      gap.first = ColumnOnRow(left, row);
    if (SlideSegmentToValue(binary, right, gap.lastColour, Inward::Leftwards, widths.module))
      gap.last = ColumnOnRow(right, row);
  }
  // Edges laid beyond the image can enclose more than its width: runs counted there would never be painted, yet could
  // make the whole image be given up.
  if (std::abs(gap.Span()) > binary.GetCols()) return 0;
  const double modules = widths.lostBar > 0 ? 1.0 : static_cast<double>(gap.Span()) / widths.module;
  gap.runCount = CountRuns(modules, gap.firstColour == gap.lastColour);
  if (gap.runCount <= 0) return 0;

  const int runWidth = RunWidth(gap, widths.module);
  left.Translate({AlignmentShift(gap, runWidth, widths, binary.GetCols()), 0});
  PaintRuns(binary, LayBetweenRows(left, region.outerFirstRow, region.outerLastRow), gap, runWidth, widths);
  return gap.runCount;
}

}  // namespace quorvex::qcr
