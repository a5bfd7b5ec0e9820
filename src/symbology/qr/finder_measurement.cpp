#include "symbology/qr/finder_measurement.h"

#include <algorithm>
#include <vector>

namespace quorvex::codec::qrcode {
namespace {

using MathUtils::SizeLikeness;

constexpr float kConvincingLineScore = 0.85f;
// A measured module size has to lie between these multiples of the expected one.
constexpr float kMinSizeRatio = 0.7f;
constexpr float kMaxSizeRatio = 1.5f;

using MathUtils::IsWithin;

// The limits of the middle run are 0.65 and 1.5 times its nominal share, like those of the whole pattern.
float ScoreRunsOfWidth(std::span<const SegmentInfo> runs, float patternWidth) {
  constexpr float kMinCoreFit = 0.69f;
  const float middle = runs[runs.size() / 2].length / patternWidth;
  const bool middleFits = runs.size() == 5 ? IsWithin(middle, 0.2782f, 0.642f) : IsWithin(middle, 0.4641f, 1.071f);
  if (!middleFits || !IsWithin(TotalLength(runs) / patternWidth, 0.65f, 1.5f)) return 0;
  return ScoreFinderRuns(runs, kMinCoreFit);
}

FinderLineMeasure MeasureRuns(std::span<const SegmentInfo> runs, int axis, float score) {
  FinderLineMeasure measure{
      .score = score, .moduleSize = TotalLength(runs) / float{kFinderModules}, .centres = {}, .record = {}};
  for (size_t ring = 0; ring < kCentreEstimateCount && 2 * ring < runs.size(); ++ring) {
    const SegmentInfo& first = runs[ring];
    const SegmentInfo& last = runs[runs.size() - 1 - ring];
    measure.centres[ring] = (first.startPoint[axis] + last.endPoint[axis] + 1) / 2.0f;
    measure.record.rings.push_back({first.startPoint, last.endPoint});
  }
  return measure;
}

// The runs on a row (axis 0) or a column (axis 1) that look most like a pattern of this width.
std::optional<FinderLineMeasure> MeasureLine(const QVMatrix& image, QVPoint from, QVPoint to, int axis,
                                             float patternWidth) {
  QV_BinaryImageProbeLine probe(image, from, to);
  const bool startsAtBorder = from[axis] == 0;
  const int lastPixel = (axis == 0 ? image.GetCols() : image.GetRows()) - 1;
  if (!startsAtBorder && to[axis] == lastPixel) probe.ExtendSegmentInfoVector();
  const std::span<const SegmentInfo> runs = probe.GetSegmentInfoVector();
  if (runs.size() < 5) return std::nullopt;

  // A dark run at either end of the line may be cut off, so it is no part of a pattern.
  float bestScore = 0;
  std::span<const SegmentInfo> best;
  const size_t firstDarkRun = probe.StartColor() == kPaper ? 1 : startsAtBorder ? 0 : 2;
  for (size_t first = firstDarkRun; first < runs.size(); first += 2) {
    for (const size_t count : {5, 3}) {
      if (bestScore > kConvincingLineScore || first + count >= runs.size() || runs.size() < count + 2) continue;
      const float score = ScoreRunsOfWidth(runs.subspan(first, count), patternWidth);
      if (score <= bestScore) continue;
      bestScore = score;
      best = runs.subspan(first, count);
    }
  }
  if (bestScore < kMinLineScore) return std::nullopt;
  return MeasureRuns(best, axis, bestScore);
}

// A measuring line: how many modules beside the pattern's centre it lies, and which module line that is.
struct LineOffset {
  float modules;
  int moduleLine;
};

// The rows, or the columns, that have been measured across one pattern.
class LineFan {
 public:
  LineFan(const QVMatrix& image, QVPointF centre, QVPointF moduleSize, int axis)
      : m_image(image), m_centre(centre), m_moduleSize(moduleSize), m_axis(axis) {}

  int Count() const { return static_cast<int>(m_lines.size()); }

  // Adds the lines that lie so many modules beside the centre, then drops all that disagree about the module size.
  void Measure(std::span<const LineOffset> offsets) {
    for (const LineOffset& offset : offsets) MeasureAt(offset);
    if (m_lines.empty()) return;
    std::ranges::stable_sort(m_lines, {}, &FinderLineMeasure::moduleSize);
    const float typical = m_lines[static_cast<size_t>(0.7 * m_lines.size())].moduleSize;
    std::erase_if(m_lines, [&](const auto& line) { return !IsWithin(line.moduleSize / typical, 0.92f, 1.08f); });
  }

  // The mean of the lines that score nearly as well as the best.
  FinderLineMeasure Aggregate() {
    constexpr float kBesideCoreWeight = 0.9f;
    constexpr float kMinShareOfBest = 0.8f;
    float best = 0;
    for (const auto& line : m_lines) best = std::max(best, line.score * (line.crossesCore() ? 1 : kBesideCoreWeight));
    std::erase_if(m_lines, [&](const auto& line) { return line.score < kMinShareOfBest * best; });

    FinderLineMeasure mean;
    for (const FinderLineMeasure& line : m_lines) m_kept.push_back(line.record);
    mean.score = *Mean([](const auto& line) { return line.score; });
    mean.moduleSize = *Mean([](const auto& line) { return line.moduleSize; });
    for (int i = 0; i < kCentreEstimateCount; ++i) mean.centres[i] = Mean([i](auto& line) { return line.centres[i]; });
    return mean;
  }

  // The records of the lines that went into the aggregate.
  std::vector<FinderLineRecord> TakeKeptLines() { return std::move(m_kept); }

 private:
  void MeasureAt(const LineOffset& at) {
    const float offset = at.modules;
    constexpr float kReach = 5.5f;  // Modules to either side of the centre.
    const int across = 1 - m_axis;
    const int position = MathUtils::trunc(m_centre[across] + 0.5f) + MathUtils::round(offset * m_moduleSize[across]);
    QVPoint from = m_image.ClampPoint(TruncPoint(m_centre - m_moduleSize * kReach));
    QVPoint to = m_image.ClampPoint(TruncPoint(m_centre + m_moduleSize * kReach));
    from[across] = to[across] = position;
    if (!m_image.isValidPoint(from)) return;

    const float expected = m_moduleSize[m_axis];
    auto line = MeasureLine(m_image, from, to, m_axis, kFinderModules * expected);
    if (!line || !IsWithin(line->moduleSize / expected, kMinSizeRatio, kMaxSizeRatio)) return;
    line->record.moduleLine = at.moduleLine;
    m_lines.push_back(std::move(*line));
  }

  // Over the lines that have the value.
  template <typename Value>
  std::optional<float> Mean(Value valueOf) const {
    float sum = 0;
    int count = 0;
    for (const FinderLineMeasure& line : m_lines) {
      const std::optional<float> value = valueOf(line);
      sum += value.value_or(0);
      count += value.has_value();
    }
    return count > 0 ? std::optional(sum / count) : std::nullopt;
  }

  const QVMatrix& m_image;
  const QVPointF m_centre;
  const QVPointF m_moduleSize;
  const int m_axis;
  std::vector<FinderLineMeasure> m_lines;
  std::vector<FinderLineRecord> m_kept;
};

// Joins what rows and columns have found, and rates it against what was expected.
std::optional<FinderPattern> CombineMeasures(LineFan& rowFan, LineFan& columnFan, QVPointF expectedCentre,
                                             QVPointF expectedSize) {
  const FinderLineMeasure rows = rowFan.Aggregate();
  const FinderLineMeasure columns = columnFan.Aggregate();
  if (!rows.crossesCore() && !columns.crossesCore()) return std::nullopt;
  FinderPattern pattern{.centres = {}, .moduleSize = {rows.moduleSize, columns.moduleSize}, .measured = true};
  // A centre that one direction did not measure is no estimate: it is left out of the offset rather than taken as a
  // point at (-1, -1), which would pass any pattern proposed near the image's origin, and the pattern gets none.
  float offset = std::numeric_limits<float>::max();
  for (int i = 0; i < kCentreEstimateCount; ++i) {
    if (!rows.centres[i] || !columns.centres[i]) continue;
    pattern.centres[i] = QVPointF(*rows.centres[i], *columns.centres[i]);
    offset = std::min(offset, ResultPoint::distance(expectedCentre, *pattern.centres[i]));
  }

  constexpr float kMaxOffsetModules = 1.2f;
  const float maxOffset = kMaxOffsetModules * pattern.getEstimatedModuleSize();
  if (offset > maxOffset) return std::nullopt;
  const float placeFit = 1 - offset / (2 * maxOffset);
  const float sizeFit =
      (SizeLikeness(rows.moduleSize, expectedSize.x) + SizeLikeness(columns.moduleSize, expectedSize.y)) / 2;
  const float runFit = (rows.score + columns.score) / 2;
  pattern.confidence = 0.4f * placeFit + 0.3f * sizeFit + 0.3f * runFit;
  pattern.lines = {rowFan.TakeKeptLines(), columnFan.TakeKeptLines()};
  return pattern;
}

}  // namespace

int TotalLength(std::span<const SegmentInfo> runs) { return runs.back().endOffset - runs.front().startOffset + 1; }

float ScoreFinderRuns(std::span<const SegmentInfo> runs, float minCoreFit) {
  const float moduleSize = TotalLength(runs) / float{kFinderModules};
  const size_t middle = runs.size() / 2;
  const int middleModules = kFinderModules - static_cast<int>(runs.size() - 1);
  float sum = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const float fit = SizeLikeness(runs[i].length, moduleSize * (i == middle ? middleModules : 1));
    if (runs.size() == 5 && i == middle && fit < minCoreFit) return 0;
    sum += fit;
  }
  return sum / runs.size();
}

std::optional<FinderLineMeasure> CrossCheckVertically(const QVMatrix& image, QVPoint point, int patternWidth, int top,
                                                      int bottom) {
  // Each column is moved from the one before, to alternating sides, by this share of the pattern's width.
  constexpr float kShifts[] = {0, 0.11f, -0.22f, 0.39f, -0.571f};
  const int reach = MathUtils::round(1.2 * patternWidth);
  QVPoint from(point.x, std::max(point.y - reach, top)), to(point.x, std::min(point.y + reach, bottom));

  std::optional<FinderLineMeasure> best;
  for (const float shift : kShifts) {
    to.x = from.x += MathUtils::trunc(shift * patternWidth);
    if (!image.isValidPoint(from) || !image.isValidPoint(to)) break;
    const auto line = MeasureLine(image, from, to, 1, patternWidth);
    if (!line) continue;
    const float sizeRatio = line->moduleSize * kFinderModules / patternWidth;
    if (sizeRatio > kMinSizeRatio && sizeRatio < kMaxSizeRatio && line->score > (best ? best->score : kMinLineScore)) {
      best = line;
    }
    if (line->score > kConvincingLineScore) break;
  }
  return best;
}

// A measurement that fails leaves nothing behind, also when it failed after averaging its lines: a pattern that is
// then taken over unmeasured carries no lines of a failed measurement.
std::optional<FinderPattern> MeasureCandidate(const QVMatrix& image, QVPointF centre, QVPointF moduleSize) {
  // Lines through the centre, about a module and about two modules before and after it.
  constexpr LineOffset kFirstOffsets[] = {{0, 3}, {1, 4}, {-1, 2}, {2.2f, 5}, {-2.1f, 1}};
  constexpr LineOffset kFurtherOffsets[] = {{0.6f, 4}, {-0.6f, 2}, {1.9f, 5}, {-1.8f, 1}};
  constexpr int kEnoughLinesEachWay = 3;
  constexpr int kMinLines = 5;
  if (!(moduleSize.x > 0 && moduleSize.y > 0)) return std::nullopt;

  LineFan rows(image, centre, moduleSize, 0), columns(image, centre, moduleSize, 1);
  rows.Measure(kFirstOffsets);
  if (rows.Count() == 0) return std::nullopt;
  columns.Measure(kFirstOffsets);
  if (columns.Count() == 0) return std::nullopt;
  if (std::min(rows.Count(), columns.Count()) < kEnoughLinesEachWay) {
    rows.Measure(kFurtherOffsets);
    columns.Measure(kFurtherOffsets);
  }
  if (rows.Count() + columns.Count() < kMinLines) return std::nullopt;
  return CombineMeasures(rows, columns, centre, moduleSize);
}

}  // namespace quorvex::codec::qrcode
