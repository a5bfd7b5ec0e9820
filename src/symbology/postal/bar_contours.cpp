#include "symbology/postal/bar_contours.h"

#include <algorithm>
#include <array>

#include "codemodel/geometry.h"
#include "codemodel/reading_angle.h"
#include "platform/analysis/contours.h"
#include "platform/analysis/statistical_indicator.h"
#include "platform/core/line_segment.h"
#include "platform/core/log.h"
#include "platform/imaging/transform.h"
#include "symbology/postal/four_state_translation.h"
#include "symbology/postal/probe_runs.h"

namespace quorvex::qcr {
namespace {

constexpr int kBarContoursMinImageHeight = 40;
constexpr int kMaxImageHeight = 60;
constexpr int kPadding = 2;

using HeightHistogram = std::array<int, 70>;
using Peaks = std::vector<QVStatisticalIndicator::Peak>;

struct PostalBarRecord {
  QVPoint top;
  QVPoint bottom;
  QVRect bounds;
  std::optional<BarState> state = BarState::Full;  // nothing for a bar that cannot follow its neighbour
  // A bar passed over for its width is scored as a full bar, but nothing was seen of where it reaches.
  bool judged = true;
};
using BarContoursBars = std::vector<PostalBarRecord>;

double HeightFactor(const QVMatrix& image) {
  return 1.0 * std::clamp(image.GetRows(), kBarContoursMinImageHeight, kMaxImageHeight) / image.GetRows();
}

QVMatrix NormalizeHeight(const QVMatrix& image) {
  const double factor = HeightFactor(image);
  const QVMatrix scaled = QVTransform::Scale(image, factor, factor, Interpolation::Nearest);
  QVMatrix padded(scaled.GetRows() + 2 * kPadding, scaled.GetCols());
  if (!padded.empty()) padded.Paste(scaled, {0, kPadding});
  return padded;
}

// The outlines near the middle of the image. Where there are too few for the longest symbol, they must be nearer.
BarContoursBars FindBars(const ContourptsAndHierarchySet& contours, int contourCount, int imageHeight) {
  const double reach = contourCount >= static_cast<int>(kIntelligentMailBarCount) ? 0.35 : 0.25;
  BarContoursBars bars;
  for (int i = 0; i < contours.size(); ++i) {
    const auto points = contours.Points(i);
    if (contours.Info(i).IsHole() || points.size() < 2) continue;
    const QVRect bounds = BoundingRectOfPoints(points);
    if (std::abs(bounds.Centre().y - imageHeight / 2) > static_cast<int>(imageHeight * reach)) continue;
    bars.push_back({std::ranges::min(points, {}, &QVPoint::y), std::ranges::max(points, {}, &QVPoint::y), bounds});
  }
  return bars;
}

// Where the line through a bar's top and bottom points crosses a row; a bar one row high crosses it at its top. Within
// the rows the bar spans, that line lies inside the outline of a straight bar, leaning or not; beyond them it strays
// sideways by the slant of that line.
float CrossingAt(const PostalBarRecord& bar, int row) {
  if (bar.bottom.y == bar.top.y) return static_cast<float>(bar.top.x);
  return QV_LineSegmentEnhanced(bar.top, bar.bottom).CalcX(static_cast<float>(row));
}

// Whether two bars, in the order of their left edges, lie the other way round on the row nearest the middle that both
// span. On a common row they cannot overlap, so there leaning bars of any height lie in the order in which they were
// printed, also where an ascender's outline starts as far left as the descender before it.
bool CrossInOtherOrder(const PostalBarRecord& first, const PostalBarRecord& second, int middle) {
  const int top = std::max(first.top.y, second.top.y), bottom = std::min(first.bottom.y, second.bottom.y);
  if (top > bottom) return false;
  const int row = std::clamp(middle, top, bottom);
  return CrossingAt(first, row) > CrossingAt(second, row);
}

// The height of the shortest bars that are common; 0 when there is none.
int FindTrackerHeight(const HeightHistogram& histogram, const Peaks& peaks, double common, int imageHeight) {
  if (!peaks.empty() && peaks.front().value > common && peaks.front().position < imageHeight * 0.4) {
    const int peak = peaks.front().position;
    for (int height = peak; height > 0; --height) {
      if (histogram[height] > 0) return height;
    }
    return histogram[peak + 1] > 0 ? peak + 1 : 0;
  }
  for (int height = 0; height <= kMaxImageHeight; ++height) {
    if (histogram[height] >= common) return height;
    if (height > 2 && histogram[height - 2] + histogram[height - 1] + histogram[height] >= static_cast<int>(common)) {
      return height;
    }
  }
  return 0;
}

// The height of the tallest bars that are common; 0 when there is none.
int FindFullHeight(const HeightHistogram& histogram, const Peaks& peaks, double common) {
  if (!peaks.empty() && peaks.back().value > common) {
    for (int height = peaks.back().position; height < kMaxImageHeight; ++height) {
      if (histogram[height] > 0) return height;
    }
    const int belowFirst = peaks.front().position - 1;
    return belowFirst > 0 && histogram[belowFirst] > 0 ? belowFirst : 0;
  }
  for (int height = kMaxImageHeight + 1; height > 0; --height) {
    if (histogram[height] > common) return height;
  }
  return 0;
}

// Whether a bar reaches into a zone, given whether its neighbour does and by how much the bar reaches further.
std::optional<bool> FollowReach(bool neighbourReaches, int growth, int tolerance) {
  if (std::abs(growth) <= tolerance) return neighbourReaches;
  if ((growth > 0) == neighbourReaches) return std::nullopt;
  return !neighbourReaches;
}

std::optional<BarState> ClassifyBarAgainstPrevious(const QVRect& bar, const PostalBarRecord& previous, int tolerance,
                                                   int fullHeight) {
  // A full height of 0 was not found: the bar is then judged by its neighbour alone.
  if (fullHeight > 0 && bar.height >= fullHeight) return BarState::Full;
  const auto ascender = FollowReach(HasAscender(*previous.state), previous.bounds.y - bar.y, tolerance);
  const auto descender = FollowReach(HasDescender(*previous.state), bar.Bottom() - previous.bounds.Bottom(), tolerance);
  if (!ascender || !descender) return std::nullopt;
  return MakeBarState(*ascender, *descender);
}

// Walks both ways from a tracker and drops the bars that fit nowhere.
void ClassifyBars(BarContoursBars& bars, int reference, int tolerance, int fullHeight) {
  bars[reference].state = BarState::Tracker;
  for (const int step : {1, -1}) {
    const PostalBarRecord* previous = &bars[reference];
    for (int i = reference + step; i >= 0 && i < std::ssize(bars); i += step) {
      if (step < 0 && bars[i].bounds.width > 2 * bars[reference].bounds.width) {
        bars[i].judged = false;
        continue;
      }
      bars[i].state = ClassifyBarAgainstPrevious(bars[i].bounds, *previous, tolerance, fullHeight);
      if (bars[i].state) previous = &bars[i];
    }
  }
  std::erase_if(bars, [](const PostalBarRecord& bar) { return !bar.state; });
}

// How near one end of each bar lies to the mean level of the ends that reach equally far, 0 to 100.
std::vector<int> ScoreEnds(const BarContoursBars& bars, QVPoint PostalBarRecord::*end, bool (*reaches)(BarState),
                           int tolerance, int tilt) {
  std::array<int, 2> sums{}, counts{};
  for (const PostalBarRecord& bar : bars) {
    sums[reaches(*bar.state)] += (bar.*end).y;
    ++counts[reaches(*bar.state)];
  }
  const float limit = tolerance + 2;
  std::vector<int> scores;
  for (const PostalBarRecord& bar : bars) {
    const int y = sums[reaches(*bar.state)] / counts[reaches(*bar.state)];
    QV_LineSegmentEnhanced level({bars.front().bounds.x, y}, {bars.back().bounds.Right() - 1, y});
    level.Rotate(Alignment::Middle, tilt);
    scores.push_back(MathUtils::trunc(std::max(0.0f, (limit - level.CalcAbsDistanceToPoint(bar.*end)) / limit * 100)));
  }
  return scores;
}

BarStateList ScoreBarStates(const BarContoursBars& bars, int tolerance, int areaAngle) {
  constexpr int kMaxTilt = 4;
  const int tilt = std::abs(LevelTilt(areaAngle)) <= kMaxTilt ? LevelTilt(areaAngle) : 0;
  const std::vector<int> tops = ScoreEnds(bars, &PostalBarRecord::top, HasAscender, tolerance, tilt);
  const std::vector<int> bottoms = ScoreEnds(bars, &PostalBarRecord::bottom, HasDescender, tolerance, tilt);
  int meanWidth = 0;
  for (const PostalBarRecord& bar : bars) meanWidth += bar.bounds.width;
  meanWidth /= static_cast<int>(bars.size());

  BarStateList records;
  for (size_t i = 0; i < bars.size(); ++i) {
    const int endScore = (tops[i] + bottoms[i]) / 2;
    const int score = static_cast<int>(endScore * 0.8 + BarWidthScore(bars[i].bounds.width, meanWidth) * 0.2);
    records.push_back({*bars[i].state, score});
  }
  return records;
}

// Where a bar crosses the middle of the trackers' rows, in the image before its height was normalised: ascenders and
// descenders hold them at the end they share with trackers, full bars about their middle.
QVPoint TrackerMiddle(const PostalBarRecord& bar, int trackerHeight, double factor) {
  const BarState state = *bar.state;
  int row = (bar.top.y + bar.bottom.y) / 2;
  if (HasAscender(state) && !HasDescender(state)) row = bar.bottom.y - trackerHeight / 2;
  if (HasDescender(state) && !HasAscender(state)) row = bar.top.y + trackerHeight / 2;
  return {MathUtils::round(CrossingAt(bar, row) / factor), MathUtils::round((row - kPadding) / factor)};
}

void LogBarStates(const BarContoursBars& bars) {
  constexpr int kLevel = 9;
  if (!QVLog::AllowLogging(kLevel, kLogText)) return;
  std::string states, ascenders, descenders;
  for (const PostalBarRecord& bar : bars) {
    states += std::to_string(static_cast<int>(*bar.state));
    ascenders += bar.judged && HasAscender(*bar.state) ? '1' : '0';
    descenders += bar.judged && HasDescender(*bar.state) ? '1' : '0';
  }
  QVLog::WriteTextLog(kLevel, "barStateInfos : %s", states.c_str());
  QVLog::WriteTextLog(kLevel, "ascendValue : %s", ascenders.c_str());
  QVLog::WriteTextLog(kLevel, "descendValue : %s", descenders.c_str());
}

}  // namespace

BarStateList ExtractBarStates(const QVMatrix& binaryImage, int areaAngle, bool* orderInDoubt) {
  BarOutlines outlines = ReadBarOutlines(binaryImage, areaAngle);
  if (orderInDoubt) *orderInDoubt = outlines.orderInDoubt;
  return std::move(outlines.bars);
}

BarOutlines ReadBarOutlines(const QVMatrix& binaryImage, int areaAngle) {
  if (binaryImage.empty()) return {};
  const QVMatrix image = NormalizeHeight(binaryImage);
  const ContourptsAndHierarchySet contours(image);
  const int contourCount = static_cast<int>(std::ranges::count(contours.Infos(), false, &ContourInfo::IsHole));
  BarContoursBars bars = FindBars(contours, contourCount, image.GetRows());

  HeightHistogram histogram{};
  for (const PostalBarRecord& bar : bars) ++histogram[bar.bounds.height];
  const Peaks peaks = QVStatisticalIndicator(histogram, 1).CalcPeaks();
  const double common = 0.1 * contourCount;
  const int trackerHeight = FindTrackerHeight(histogram, peaks, common, image.GetRows());
  const int tolerance = std::max(3, MathUtils::round(trackerHeight * 0.3));

  std::erase_if(bars, [=](const PostalBarRecord& bar) { return bar.bounds.height <= tolerance; });
  std::ranges::stable_sort(bars, {}, [](const PostalBarRecord& bar) { return bar.bounds.x; });
  BarOutlines outlines;
  const auto twiceCentre = [](const PostalBarRecord& bar) { return 2 * bar.bounds.x + bar.bounds.width; };
  const int middle = image.GetRows() / 2;
  outlines.orderInDoubt = std::ranges::adjacent_find(bars, [&](const PostalBarRecord& a, const PostalBarRecord& b) {
                            return twiceCentre(a) > twiceCentre(b) || CrossInOtherOrder(a, b, middle);
                          }) != bars.end();
  int reference = static_cast<int>(bars.size()) - 1;
  while (reference > 0 && bars[reference].bounds.height != trackerHeight) --reference;
  if (reference <= 0) return outlines;

  ClassifyBars(bars, reference, tolerance, FindFullHeight(histogram, peaks, common));
  LogBarStates(bars);
  outlines.bars = ScoreBarStates(bars, tolerance, areaAngle);
  const double factor = HeightFactor(binaryImage);
  for (const PostalBarRecord& bar : bars) outlines.middles.push_back(TrackerMiddle(bar, trackerHeight, factor));
  return outlines;
}

}  // namespace quorvex::qcr
