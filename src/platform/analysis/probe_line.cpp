/*
 * Reads the pixels along a segment of a binary image and splits them into runs of equal colour.
 * Reset bounds the input, derives a fixed-point step per pixel and calls Probe, which clips the
 * offsets to the image, walks them and hands finished runs to AppendRun. Each probe rebuilds the
 * runs, the bridged gaps and the counts of examined and ink pixels, and the queries and edits work
 * on that result.
 */
#include "platform/analysis/probe_line.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace quorvex {
namespace {

// A coordinate of up to 2^28 and a step of at most one pixel over 2^29 offsets stay below 2^62 in
// this format, within a signed 64-bit value.
constexpr int kFractionBits = 32;
constexpr int64_t kOne = int64_t{1} << kFractionBits;
// Farther than any image is wide, and near enough for the fixed-point arithmetic.
constexpr int kMaxCoordinate = 1 << 28;
constexpr size_t kTypicalRunCount = 32;

// Each axis is clamped by itself, so an end beyond the limit can change the slant of the line too.
QVPoint Bounded(QVPoint point) {
  return {std::clamp(point.x, -kMaxCoordinate, kMaxCoordinate), std::clamp(point.y, -kMaxCoordinate, kMaxCoordinate)};
}

// The added half puts the position at the pixel's centre, so dropping the fraction later rounds to
// the nearest pixel.
int64_t FixedCoordinate(int origin, int64_t step, int offset) { return origin * kOne + kOne / 2 + step * offset; }

// Plain division truncates towards zero; the correction rounds down, so -7 by 2 gives -4. The
// divisor must not be 0.
int64_t FloorDivide(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Narrows the offsets [first, last] to those at which one coordinate lies in [0, size).
void ClipToAxis(int origin, int64_t step, int size, int64_t& first, int64_t& last) {
  if (origin >= 0 && origin < size && step == 0) return;
  if (step == 0) {
    last = first - 1;
    return;
  }
  const auto isInside = [&](int64_t offset) {
    const int64_t position = FixedCoordinate(origin, step, static_cast<int>(offset));
    return position >= 0 && position < size * kOne;
  };
  // A coordinate moves in one direction only, so two ends inside mean that all between are. The
  // order is tested first because clipping the other axis may have left an empty stretch whose
  // bounds no longer fit the int cast in isInside.
  if (first > last || (isInside(first) && isInside(last))) return;
  const int64_t toLowest = -FixedCoordinate(origin, step, 0);
  const int64_t toHighest = toLowest + size * kOne - 1;
  // The lower bound is rounded up, as a negated floor, and the upper one down; a negative step
  // swaps the limits. Origin -2, a step of one pixel and size 10 give 1.5 to just under 11.5, so
  // offsets 2 to 11.
  first = std::max(first, -FloorDivide(-(step > 0 ? toLowest : toHighest), step));
  last = std::min(last, FloorDivide(step > 0 ? toHighest : toLowest, step));
}

// The first offset from `offset` to `last` whose pixel, in the row at `column` + offset, is not of the colour; else
// last + 1.
int FirstOtherColour(const uint8_t* row, int column, int offset, int last, uint8_t colour) {
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t eightPixels = colour * uint64_t{0x0101010101010101};
    for (uint64_t word; offset + 8 <= last + 1; offset += 8) {
      std::memcpy(&word, row + column + offset, sizeof word);
      const uint64_t differing = word ^ eightPixels;
      // In little-endian order the lowest differing byte is the earliest pixel: 16 to 23 trailing
      // zero bits mean that the third one differs.
      if (differing != 0) return offset + std::countr_zero(differing) / 8;
    }
  }
  while (offset <= last && row[column + offset] == colour) ++offset;
  return offset;
}

// Walks the samples from `offset` to `last` while `keepGoing` holds for their pixels, and gives the offset of the first
// for which it does not, else one past the last sample; `x` and `y` (fixed point, at `offset` on entry) are moved along
// to it. A coordinate that moves by whole pixels moves the index of the pixel by a constant; the main axis of a line
// always does.
template <typename KeepGoing>
int AdvanceWhile(const uint8_t* pixels, std::ptrdiff_t rowStep, int offset, int last, int interval, int64_t stepX,
                 int64_t stepY, int64_t& x, int64_t& y, KeepGoing keepGoing) {
  const int start = offset;
  // A step without fraction bits, 0 included, leaves the coordinate's fraction unchanged, so its
  // shift can be done once before the loop.
  const bool wholeX = (stepX & (kOne - 1)) == 0;
  const bool wholeY = (stepY & (kOne - 1)) == 0;
  if (wholeX && wholeY) {
    const std::ptrdiff_t advance = (stepY >> kFractionBits) * rowStep + (stepX >> kFractionBits);
    std::ptrdiff_t index = (y >> kFractionBits) * rowStep + (x >> kFractionBits);
    while (offset <= last && keepGoing(pixels[index])) {
      offset += interval;
      index += advance;
    }
  } else if (wholeY) {
    // By rows: the column is carried in fixed point.
    const std::ptrdiff_t advance = (stepY >> kFractionBits) * rowStep;
    std::ptrdiff_t rowStart = (y >> kFractionBits) * rowStep;
    int64_t px = x;
    while (offset <= last && keepGoing(pixels[rowStart + (px >> kFractionBits)])) {
      offset += interval;
      rowStart += advance;
      px += stepX;
    }
  } else if (wholeX) {
    // By columns: the row is carried in fixed point.
    const std::ptrdiff_t advance = stepX >> kFractionBits;
    std::ptrdiff_t column = x >> kFractionBits;
    int64_t py = y;
    while (offset <= last && keepGoing(pixels[(py >> kFractionBits) * rowStep + column])) {
      offset += interval;
      column += advance;
      py += stepY;
    }
  } else {
    int64_t px = x;
    int64_t py = y;
    while (offset <= last && keepGoing(pixels[(py >> kFractionBits) * rowStep + (px >> kFractionBits)])) {
      offset += interval;
      px += stepX;
      py += stepY;
    }
  }
  // stepX and stepY span a whole interval, so the positions advance by samples, not offsets. At
  // interval 3 a full walk from 0 to 10 takes 4 steps and returns 12.
  const int64_t steps = interval == 1 ? offset - start : (offset - start) / interval;
  x += steps * stepX;
  y += steps * stepY;
  return offset;
}

// The first sampled offset from `offset` to `last` whose pixel is not of the colour, else one past the last sample;
// `x` and `y` are moved along to it.
int NextOtherColour(const uint8_t* pixels, std::ptrdiff_t rowStep, int offset, int last, int interval, int64_t stepX,
                    int64_t stepY, int64_t& x, int64_t& y, uint8_t colour) {
  return AdvanceWhile(pixels, rowStep, offset, last, interval, stepX, stepY, x, y,
                      [colour](uint8_t pixel) { return pixel == colour; });
}

}  // namespace

QV_BinaryImageProbeLine::ParameterObject::ParameterObject(const QVMatrix& binaryImage,
                                                          const QV_LineSegmentEnhanced& line)
    : ParameterObject(binaryImage, line.Start(), line.End()) {}

QV_BinaryImageProbeLine::QV_BinaryImageProbeLine(const ParameterObject& parameters) { Reset(parameters); }

QV_BinaryImageProbeLine::QV_BinaryImageProbeLine(const QVMatrix& binaryImage, QVPoint from, QVPoint to)
    : QV_BinaryImageProbeLine(ParameterObject(binaryImage, from, to)) {}

QV_BinaryImageProbeLine::QV_BinaryImageProbeLine(const QVMatrix& binaryImage, const QV_LineSegmentEnhanced& line)
    : QV_BinaryImageProbeLine(ParameterObject(binaryImage, line)) {}

void QV_BinaryImageProbeLine::Reset(const ParameterObject& parameters) {
  m_image = parameters.image ? *parameters.image : QVMatrix();
  m_parameters = parameters;
  m_parameters.image = nullptr;
  m_parameters.start = Bounded(parameters.start);
  m_parameters.samplingInterval = std::clamp(parameters.samplingInterval, 1, kMaxCoordinate);
  SetVertices(m_parameters.start, Bounded(parameters.end));

  const QVPoint delta = Delta();
  // The longer axis moves one whole pixel per step, the other a fraction: (0, 0) to (4, 2) has 5
  // pixels, in rows 0, 1, 1, 2, 2. The divisions below lose less than 2^-32 pixel per step, under
  // an eighth over the longest line, so the last offset still lands on the end point.
  const int steps = std::max(std::abs(delta.x), std::abs(delta.y));
  m_pixelCount = steps + 1;
  m_stepX = steps > 0 ? delta.x * kOne / steps : 0;
  m_stepY = steps > 0 ? delta.y * kOne / steps : 0;
  Probe();
}

// The shift rounds down for negative coordinates too, so a pixel just left of the image gets
// column -1, not 0.
QVPoint QV_BinaryImageProbeLine::PixelAt(int offset) const {
  return {static_cast<int>(FixedCoordinate(m_parameters.start.x, m_stepX, offset) >> kFractionBits),
          static_cast<int>(FixedCoordinate(m_parameters.start.y, m_stepY, offset) >> kFractionBits)};
}

float QV_BinaryImageProbeLine::StepLength() const {
  return m_pixelCount > 1 ? GetRealLength() / static_cast<float>(m_pixelCount - 1) : 1;
}

// Scales the range to offsets (on a line of 201 pixels, 5000 becomes 100) and clips them to both
// axes. The clamp keeps far ranges within what FixedCoordinate can hold, and Stretch{0, -1} means
// nothing to examine.
QV_BinaryImageProbeLine::Stretch QV_BinaryImageProbeLine::ExaminedStretch() const {
  const auto offsetOf = [&](int normalized) {
    const int64_t offset = int64_t{normalized} * (m_pixelCount - 1) / kNormalizedLength;
    return std::clamp<int64_t>(offset, -2 * kMaxCoordinate, 2 * kMaxCoordinate);
  };
  int64_t first = offsetOf(m_parameters.rangeStart);
  int64_t last = offsetOf(m_parameters.rangeEnd);
  ClipToAxis(m_parameters.start.x, m_stepX, m_image.GetCols(), first, last);
  ClipToAxis(m_parameters.start.y, m_stepY, m_image.GetRows(), first, last);
  return first <= last ? Stretch{static_cast<int>(first), static_cast<int>(last)} : Stretch{0, -1};
}

inline bool QV_BinaryImageProbeLine::AppendRun(int index, int firstOffset, int lastOffset, int color,
                                               QVPoint startPoint, QVPoint endPoint) {
  const int length = lastOffset - firstOffset + 1;
  // Both counts include a leading run that is dropped below, so the white ratio covers it although
  // m_runs does not.
  m_examinedCount += length;
  if (color == kInk) m_whiteCount += length;
  if (index == 0 && m_parameters.firstRunColor != kAnyColor && color != m_parameters.firstRunColor) return false;
  m_runs.push_back({.index = index,
                    .length = length,
                    .startOffset = firstOffset,
                    .startPoint = startPoint,
                    .color = color,
                    .endOffset = lastOffset,
                    .endPoint = endPoint});
  return true;
}

void QV_BinaryImageProbeLine::Probe() {
  m_runs.clear();
  m_bridgedGaps.clear();
  m_examinedCount = m_whiteCount = 0;
  const auto [first, last] = ExaminedStretch();
  if (first > last) return;

  const int interval = m_parameters.samplingInterval;
  // From here on the samples are known to lie in the image, and the walks read them without bounds
  // checks.
  const uint8_t* const pixels = m_image.ptr(0);
  const std::ptrdiff_t rowStep = m_image.GetWidthStep();
  const int64_t stepX = m_stepX * interval;
  const int64_t stepY = m_stepY * interval;
  int64_t x = FixedCoordinate(m_parameters.start.x, m_stepX, first);
  int64_t y = FixedCoordinate(m_parameters.start.y, m_stepY, first);
  const auto pixel = [&] { return pixels[(y >> kFractionBits) * rowStep + (x >> kFractionBits)]; };

  // The callback never stops the walk, so gap mode, run limit and first colour have no effect
  // here. Samples are counted, not offsets: 0 to 10 at interval 3 gives 10 / 3 + 1 = 4.
  if (!m_parameters.collectRuns) {
    int white = 0;
    AdvanceWhile(pixels, rowStep, first, last, interval, stepX, stepY, x, y, [&white](uint8_t value) {
      white += value == kInk;
      return true;
    });
    m_whiteCount = white;
    m_examinedCount = (last - first) / interval + 1;
    return;
  }

  m_runs.reserve(m_parameters.expectedRunCount > 0 ? m_parameters.expectedRunCount : kTypicalRunCount);
  int runCount = 0;  // of m_runs, counted here rather than taken from the vector at every run
  int runStart = first;
  QVPoint runStartPoint = PixelAt(first);
  uint8_t color = pixel();
  // At a pixel of another colour a gap is bridged, or else the run ends there. False once enough runs are kept.
  // `here` is the pixel at the offset, `before` the one at the offset before it.
  const auto changeAt = [&](int offset, uint8_t value, QVPoint here, QVPoint before) {
    // A bridged pixel leaves color and runStart alone, so it counts in the length and colour of
    // the run around it.
    if (m_parameters.gapMode != GapMode::Keep && IsGap(offset, last, color)) {
      if (m_parameters.gapMode == GapMode::BridgeAndRecord) m_bridgedGaps.push_back(here);
      return true;
    }
    // The run ends one offset back even when samples lie farther apart, so runs join without
    // holes: a change seen at 6 after a sample at 3 ends the run at 5. A dropped run adds 0, and
    // the next one gets index 0.
    runCount += AppendRun(runCount, runStart, offset - 1, color, runStartPoint, before);
    if (runCount >= m_parameters.maxRunCount) return false;
    runStart = offset;
    runStartPoint = here;
    color = value;
    return true;
  };
  if (interval == 1 && m_stepX == kOne && m_stepY == 0) {
    // Along a row, pixel by pixel: eight pixels at a time are passed over while they keep the colour.
    const uint8_t* const row = pixels + (y >> kFractionBits) * rowStep;
    const int column = static_cast<int>(x >> kFractionBits) - first;
    const int rowY = static_cast<int>(y >> kFractionBits);
    for (int offset = first; offset <= last; ++offset) {
      offset = FirstOtherColour(row, column, offset, last, color);
      if (offset > last) break;
      if (!changeAt(offset, row[column + offset], {column + offset, rowY}, {column + offset - 1, rowY})) return;
    }
  } else {
    const auto pointOf = [](int64_t px, int64_t py) {
      return QVPoint(static_cast<int>(px >> kFractionBits), static_cast<int>(py >> kFractionBits));
    };
    for (int offset = first; offset <= last; offset += interval, x += stepX, y += stepY) {
      offset = NextOtherColour(pixels, rowStep, offset, last, interval, stepX, stepY, x, y, color);
      if (offset > last) break;
      if (!changeAt(offset, pixel(), pointOf(x, y), pointOf(x - m_stepX, y - m_stepY))) return;
    }
  }
  // No change of colour ends the last run, so it is added here, unless the run limit has already
  // made Probe return.
  AppendRun(runCount, runStart, last, color, runStartPoint, PixelAt(last));
}

// The last examined offset never counts, as the pixel after it may lie outside the image. A bar
// one pixel wide fails the test because its own colour goes on at both sides of the line.
bool QV_BinaryImageProbeLine::IsGap(int offset, int lastOffset, int runColor) const {
  if (offset == lastOffset || m_image.at(PixelAt(offset + 1)) != runColor) return false;
  const QVPoint gap = PixelAt(offset);
  // At right angles to the line, where a thin bar that it crosses goes on; diagonal from 22.5 degrees of slant on.
  const auto unit = [](int64_t step, int64_t other) {
    // A component is dropped when its step is under 5/12 of the other, close to the tangent of
    // 22.5 degrees. A horizontal line looks at (0, 1) and (0, -1), one with equal steps at (-1, 1)
    // and (1, -1).
    return 12 * std::abs(step) < 5 * std::abs(other) ? 0 : step < 0 ? -1 : 1;
  };
  const QVPoint side(-unit(m_stepY, m_stepX), unit(m_stepX, m_stepY));
  return m_image.GetPixelOr(gap + side, -1) == runColor || m_image.GetPixelOr(gap - side, -1) == runColor;
}

std::vector<SegmentInfo> QV_BinaryImageProbeLine::GetSortedSegmentInfoVector() const {
  std::vector<SegmentInfo> sorted = m_runs;
  std::ranges::stable_sort(sorted, std::greater(), &SegmentInfo::length);
  return sorted;
}

bool QV_BinaryImageProbeLine::IsValidInImgRange() const {
  return m_image.isValidPoint(Start()) && m_image.isValidPoint(End());
}

std::optional<int> QV_BinaryImageProbeLine::GetPixelColorSafe(QVPoint point) const {
  if (!m_image.isValidPoint(point)) return std::nullopt;
  return m_image.at(point);
}

float QV_BinaryImageProbeLine::CalcWhitePixelRatio() const {
  return m_examinedCount > 0 ? static_cast<float>(m_whiteCount) / static_cast<float>(m_examinedCount) : 0;
}

// Sums the overlaps with the kept ink runs: one at 10 to 19 adds 5 for the range 15 to 30. A
// dropped leading run is absent here, unlike in the ratio.
int QV_BinaryImageProbeLine::CountWhitePixelNumber(int from, int to) const {
  int count = 0;
  for (const SegmentInfo& run : m_runs) {
    const int first = std::max(from, run.startOffset);
    const int last = std::min(to, run.endOffset);
    if (run.color == kInk && first <= last) count += last - first + 1;
  }
  return count;
}

void QV_BinaryImageProbeLine::ExtendProbeLine(int pixels) {
  if (pixels <= 0 || m_pixelCount < 2 || pixels > kMaxCoordinate - m_pixelCount) return;
  m_pixelCount += pixels;
  // PixelAt uses the unchanged steps, so the new end continues the old line and no earlier pixel
  // moves.
  SetVertices(m_parameters.start, PixelAt(m_pixelCount - 1));
  // Starting over discards merges, a closing run and normalised values. The examined range scales
  // with the new length: when 101 pixels grow by 100, a rangeEnd of 5000 moves from offset 50 to
  // 100.
  Probe();
}

void QV_BinaryImageProbeLine::ExtendSegmentInfoVector() {
  if (m_runs.empty() || m_runs.back().color != kInk) return;
  const int offset = m_runs.back().endOffset + 1;
  // The closing pixel is not read from the image, yet it enters the examined count: a ratio of 10
  // in 10 becomes 10 in 11.
  AppendRun(RunCount(), offset, offset, kPaper, PixelAt(offset), PixelAt(offset));
}

void QV_BinaryImageProbeLine::CalcNormalizedValueInSegmentInfoForOneDClassifier() {
  // The scale refers to the whole line, not the examined part: of 200 pixels, a run of 20 at
  // offset 50 gets start 2500 and length 1000. Values are rounded singly, so the lengths may not
  // add up to 10000.
  const double scale = static_cast<double>(kNormalizedLength) / std::max(m_pixelCount, 1);
  for (SegmentInfo& run : m_runs) {
    run.normalizedStart = MathUtils::round(run.startOffset * scale);
    run.normalizedLength = MathUtils::round(run.length * scale);
  }
}

void QV_BinaryImageProbeLine::MergeSegmentPreAndNext(std::vector<SegmentInfo>& runs, int index) {
  const int count = static_cast<int>(runs.size());
  if (index < 0 || index >= count || count < 2) return;
  const int first = std::max(index - 1, 0);
  const int last = std::min(index + 1, count - 1);
  // The neighbours are folded into the first run involved, which keeps its start and index:
  // lengths 5, 1, 4 merged at index 1 become 10. Only at index 0 does that run have the wrong
  // colour, so it takes its neighbour's.
  SegmentInfo& merged = runs[first];
  if (index == 0) merged.color = runs[last].color;
  for (int i = first + 1; i <= last; ++i) {
    merged.length += runs[i].length;
    if (merged.normalizedLength >= 0) merged.normalizedLength += runs[i].normalizedLength;
  }
  merged.endOffset = runs[last].endOffset;
  merged.endPoint = runs[last].endPoint;
  runs.erase(runs.begin() + first + 1, runs.begin() + last + 1);
}

std::optional<float> LineWRatio(const QVMatrix& binaryImage, const QV_LineSegmentEnhanced& line) {
  ScanParameters parameters(binaryImage, line);
  parameters.collectRuns = false;
  const QV_BinaryImageProbeLine probe(parameters);
  // With one sample per pixel the two counts compare directly: of 100 pixels, 49 inside the image
  // give nothing and 50 give a ratio.
  if (2 * probe.ExaminedPixelCount() < probe.PixelCount()) return std::nullopt;
  return probe.CalcWhitePixelRatio();
}

std::vector<int> WidthsOf(std::span<const SegmentInfo> runs) {
  std::vector<int> widths(runs.size());
  std::ranges::transform(runs, widths.begin(), &SegmentInfo::length);
  return widths;
}

}  // namespace quorvex
