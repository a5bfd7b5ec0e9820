/*
 * Reads one codeword from an image row and estimates where a column's codeword starts. The given
 * start is first moved to a nearby edge, then the row is sampled at module centres; the runs
 * themselves are measured when the samples give no codeword. StartColumnEstimate takes its starts
 * from codewords already stored in a DetectionResult, first those of neighbouring rows, then those
 * of columns passed earlier. One code path serves both scan directions through the sign of StepOf,
 * so the last element met is a space from left to right and a bar from right to left.
 */
#include "symbology/pdf417/codeword_reader.h"

#include <algorithm>
#include <cmath>

#include "platform/core/math_utils.h"
#include "platform/core/sequences.h"

namespace quorvex::codec::pdf417 {
namespace {

struct MeasuredCodeword {
  PDF417CodewordDecoder::Decoded decoded;
  int width;
};

bool IsLeftToRight(const CodewordScan& scan) { return scan.direction == ScanDirection::LeftToRight; }

std::optional<MeasuredCodeword> sampleCodewordAtModulePitch(const CodewordScan& scan, const CodewordReading& reading) {
  const int step = StepOf(scan.direction);
  // The pitch carries the sign of the scan, and the first sample lies half a module in: from
  // column 100 at 3 pixels a module the samples fall at 101.5, 104.5 and so on.
  const float pitch = reading.moduleWidth * step;
  float position = scan.startColumn + pitch / 2;
  int pattern = 0;
  for (int module = 0; module < kCodewordModules; ++module, position += pitch) {
    const int x = MathUtils::round(position);
    if (!scan.columns.contains(x)) return std::nullopt;
    // The leftmost module takes the highest bit in either direction, so a codeword gives the same
    // pattern whichever way it is scanned.
    pattern |= scan.row.isBar(x) << (step > 0 ? kCodewordModules - 1 - module : module);
  }

  // The last element must end between its last sample and the next.
  const auto isInLastElement = [&] { return scan.row.isBar(MathUtils::round(position)) != IsLeftToRight(scan); };
  // The position now stands one module past the last sample, where the next codeword's colour is
  // due.
  if (!scan.columns.contains(MathUtils::round(position)) || isInLastElement()) return std::nullopt;
  // Walks back pixel by pixel to the last element, by one module at most, so that the width comes
  // from the image and not from the assumed pitch.
  for (int stepsLeft = MathUtils::round(reading.moduleWidth); !isInLastElement(); position -= step) {
    if (stepsLeft-- == 0) return std::nullopt;
  }

  // The codeword ends on the pixel found, not between pixels.
  const int width = std::abs(MathUtils::round(position) - scan.startColumn) + 1;
  if (!reading.widths.admits(width, WidthTolerance(reading.widths))) return std::nullopt;
  const CodewordEntry entry = PDF417CodewordDecoder::lookupCodeword(pattern);
  if (entry.value < 0) return std::nullopt;
  return MeasuredCodeword{{entry, PDF417CodewordDecoder::getCluster(PDF417CodewordDecoder::getModuleCounts(pattern))},
                          width};
}

std::optional<MeasuredCodeword> measureCodeword(const CodewordScan& scan, const CodewordReading& reading) {
  auto widths = getModuleBitCount(scan);
  if (!widths) return std::nullopt;
  const int tolerance = WidthTolerance(reading.widths);
  if (reading.trimLast && Sum(*widths) - reading.widths.max > tolerance) {
    // Brings the total to the middle of the range: for 48 to 52 and runs adding up to 60, the last
    // run loses 10 pixels. If it had no more than 10, it falls below 1 and is refused by the check
    // that follows.
    widths->back() += (reading.widths.min + reading.widths.max) / 2 - Sum(*widths);
  }
  const int width = Sum(*widths);
  if (widths->back() < 1 || !reading.widths.admits(width, tolerance)) return std::nullopt;
  // The decoder gets the runs from left to right. The check above needs the last run in scan order
  // at the back, so it has to come first.
  if (!IsLeftToRight(scan)) std::ranges::reverse(*widths);
  return MeasuredCodeword{PDF417CodewordDecoder::getDecodedValue(*widths, reading.allowClosest), width};
}

// The median of up to five edges near the row: ends in the previous column and starts in this one. Edges of
// codewords whose width is in range come first; all decoded ones count when there are none of those.
std::optional<int> StartFromNearbyRows(const DetectionResult& result, int column, int imageRow) {
  constexpr int kMaxDistance = 10;
  constexpr size_t kMaxEdges = 5;
  struct Edges {
    std::optional<int> median() {
      if (count == 0) return std::nullopt;
      // With an even count this is the upper of the two middle edges: 10, 12, 14 and 20 give 14.
      std::nth_element(values.begin(), values.begin() + count / 2, values.begin() + count);
      return values[count / 2];
    }
    void add(int edge) {
      if (count < values.size()) values[count++] = edge;
    }
    std::array<int, kMaxEdges> values;
    size_t count = 0;
  };
  // The column before this one in scan order must exist; at() makes sure of it before calling.
  const DetectionResultColumn& previous = result.columns[column - StepOf(result.direction)];
  Edges inRange;
  Edges decoded;
  const auto add = [&](const Codeword* codeword, bool isPrevious) {
    if (!codeword) return;
    const int edge = isPrevious ? codeword->exitX(result.direction) : codeword->entryX(result.direction);
    if (codeword->widthInRange) inRange.add(edge);
    decoded.add(edge);
  };
  // The row's own codeword in the previous column counts in both, whatever its width.
  if (const Codeword* own = previous.decodedAt(imageRow)) {
    const int edge = own->exitX(result.direction);
    inRange.add(edge);
    decoded.add(edge);
  }
  // Moves outwards from the row, so the nearest edges take the five places and later ones are
  // dropped.
  for (int distance = 1; distance <= std::min(previous.size(), kMaxDistance) && inRange.count < kMaxEdges; ++distance) {
    add(previous.decodedAt(imageRow - distance), true);
    add(previous.decodedAt(imageRow + distance), true);
    add(result.columns[column].decodedAt(imageRow - distance), false);
  }
  if (const auto start = inRange.median()) return start;
  return decoded.median();
}

}  // namespace

int WidthTolerance(const WidthRange& widths) {
  constexpr double kShareOfWidth = 0.06;
  // A range of 48 to 52 gives 3 pixels; one of 15 to 19 gives 1, which is raised to kCodewordSkew.
  return std::max(kCodewordSkew, static_cast<int>((widths.min + widths.max) * 0.5 * kShareOfWidth + 0.5));
}

int adjustCodewordStartColumn(const CodewordScan& scan, bool beginsWithBar) {
  // Back out of the first element, then forward to its edge.
  int x = scan.startColumn;
  int step = -StepOf(scan.direction);
  // With a bar beginning at 100 and a start of 101, the first pass goes back to 99 and the second
  // forward to 100. A start of 99 is not moved by the first pass and reaches 100 in the second.
  for (const bool overBars : {beginsWithBar, !beginsWithBar}) {
    while ((step < 0 ? x >= scan.columns.begin && x > 0 : x < scan.columns.end) && scan.row.isBar(x) == overBars) {
      x += step;
      if (std::abs(x - scan.startColumn) > kCodewordSkew) return scan.startColumn;
    }
    step = -step;
  }
  // The forward pass can stop on the column limit, one past the last pixel allowed, so the result
  // is brought back into the row.
  return std::max(std::min(x, scan.row.width() - 1), 0);
}

std::optional<ElementWidths> getModuleBitCount(const CodewordScan& scan) {
  if (scan.row.y() < 1) return std::nullopt;
  ElementWidths widths{};
  // The bool counts as one: seven finished runs are enough from left to right, while the closing
  // bar of a right-to-left scan must have ended too.
  const int ended = scan.row.countElements(scan.startColumn, scan.direction, scan.columns, IsLeftToRight(scan), widths);
  // The closing space may run up to the right limit.
  if (ended < kCodewordElements - IsLeftToRight(scan)) return std::nullopt;
  return widths;
}

Codeword detectCodeword(CodewordScan scan, const CodewordReading& reading) {
  scan.startColumn = adjustCodewordStartColumn(scan, IsLeftToRight(scan));
  auto measured = sampleCodewordAtModulePitch(scan, reading);
  if (!measured) measured = measureCodeword(scan, reading);
  if (!measured) return {};
  // A start of 100 and a width of 51 give 100 to 151 from left to right, and 49 to 100 from right
  // to left.
  const int startX = IsLeftToRight(scan) ? scan.startColumn : scan.startColumn - measured->width;
  return {.value = measured->decoded.entry.value,
          .pattern = measured->decoded.entry.pattern,
          .bucket = measured->decoded.cluster,
          .startX = startX,
          .endX = startX + measured->width,
          .imageRow = scan.row.y(),
          .widthInRange = reading.widths.admits(measured->width, kCodewordSkew)};
}

StartColumnEstimate::StartColumnEstimate(const DetectionResult& result, int column)
    : m_result(result), m_column(column) {}

int StartColumnEstimate::at(int imageRow) {
  const int step = StepOf(m_result.direction);
  const ColumnRange columns{0, static_cast<int>(m_result.columns.size())};
  if (columns.contains(m_column - step)) {
    if (const auto start = StartFromNearbyRows(m_result, m_column, imageRow)) return *start;
  }
  // Kept after the first call, which holds only as long as the other columns do not change.
  if (!m_fromEarlierColumns) m_fromEarlierColumns = fromEarlierColumns();
  return *m_fromEarlierColumns;
}

// After the first codeword read in the nearest earlier column that has one, a codeword's width on for each column
// passed; the symbol's edge when there is none.
int StartColumnEstimate::fromEarlierColumns() const {
  const int step = StepOf(m_result.direction);
  const ColumnRange columns{0, static_cast<int>(m_result.columns.size())};
  // The nearest earlier column counts as none passed. An exit at 151 and a width of 51 with one
  // empty column between give 202 from left to right.
  for (int earlier = m_column - step, passed = 0; columns.contains(earlier); earlier -= step, ++passed) {
    const auto& codewords = m_result.columns[earlier].codewords;
    const auto found = std::ranges::find_if(codewords, [](const Codeword& codeword) { return codeword.isDecoded(); });
    if (found != codewords.end()) return found->exitX(m_result.direction) + step * passed * found->width();
  }
  return step > 0 ? m_result.boundingBox.minX : m_result.boundingBox.maxX;
}

}  // namespace quorvex::codec::pdf417
