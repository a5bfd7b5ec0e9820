// DataMatrix marks that touch their neighbours along a grid direction merge into bars, which are no marks. Bars that
// look like chains of round dots along one of the grid directions are cut back into marks at the pitch.
#include <cmath>
#include <numbers>

#include "locators/marks/marks_locator.h"
#include "locators/zone_locator.h"
#include "platform/analysis/min_rect.h"

namespace quorvex::qcr {
namespace {

constexpr int kMinPointsPerPeak = 4;
constexpr int kMaxPointsPerPeak = 512;
constexpr int kMaxBarPitches = 10;
constexpr double kMinDiscFill = 0.95;
constexpr int kSolidLinesManyBars = 30;
constexpr int kFewestBarsForPeriod = 5;
constexpr int kMostBarsForPeriod = 10;
constexpr int kGoodDeviation = 10;
constexpr int kPeriodSearchStart = 5;

struct Bar {
  int direction;  // degrees
  int length;
  QVPoint end;  // the middle of one of its ends
};

// Whether a rectangle of the given minimum-area angle lies along the direction, within a few degrees.
bool LiesAlong(float rectAngle, bool tall, int direction) {
  if (tall) {
    const int d = static_cast<int>(std::abs(rectAngle + 90.0f - static_cast<float>(direction)));
    return d <= 5 || d >= 175;
  }
  const int d = static_cast<int>(std::abs(rectAngle + 180.0f - static_cast<float>(direction)));
  return d < 6 || d > 174;
}

struct Thickness {
  float low;
  float high;
};

// How thick a bar of marks of the class is across a direction. Pi at full precision: against 3.141592653 it changes
// no bound by a thousandth of a pixel.
Thickness ExpectedThickness(const CodeAreaRefineInfo& record, int direction) {
  const double radians = direction * std::numbers::pi / 180.0;
  const float sine = static_cast<float>(std::abs(std::sin(radians)));
  const float cosine = static_cast<float>(std::abs(std::cos(radians)));
  return {std::max(1.0f, record.minWidth * sine + record.minHeight * cosine - 1.0f),
          record.maxWidth * sine + record.maxHeight * cosine};
}

}  // namespace

int MeanPeriodDeviation(const std::vector<int>& lengths, int period) {
  // No lengths, or no period to divide by, deviate by nothing rather than by a division by zero.
  if (lengths.empty() || period <= 0) return 0;
  int sum = 0;
  for (const int length : lengths) {
    const int remainder = length % period;
    sum += std::min(remainder, period - remainder);
  }
  return static_cast<int>(
      static_cast<float>(sum) * 100.0f / static_cast<float>(period) / static_cast<float>(lengths.size()) + 0.5f);
}

int MarksStatisticsLocator::CompleteSolidLines(const MarkIndexBlock& block, std::vector<int>& marks,
                                               CodeAreaRefineInfo& record, int sizeClass) {
  const MarkSizeClass& size = m_classes[sizeClass];
  const int largerPeak = std::max(size.peakWidth, size.peakHeight);
  const int directionA = record.pitchAngle;
  const int directionB = record.directionB;
  const Thickness thicknessA = ExpectedThickness(record, directionA);
  const Thickness thicknessB = ExpectedThickness(record, directionB);
  std::vector<Bar> bars[2];

  // The contours are listed in the finest cells, so a block of a coarser level is read through the finest cells it
  // covers.
  const MarkIndexBlock cells = m_index.AtLevelZero(block);
  for (int column = cells.firstColumn; column <= cells.lastColumn; ++column) {
    for (int row = cells.firstRow; row <= cells.lastRow; ++row) {
      for (const int contour : m_index.ContourList(row, column)) {
        const std::span<const QVPoint> points = m_contours.Points(contour);
        const int count = static_cast<int>(points.size());
        if (count < kMinPointsPerPeak * largerPeak || count > kMaxPointsPerPeak * largerPeak) continue;
        const QVRotatedRect rect = QVContour::QVMinRect(points);
        const QuadPoints corners = GetRotatedRectCorners(rect);
        const float w = rect.width;
        const float h = rect.height;
        const float shortSide = std::min(w, h);
        const float longSide = std::max(w, h);
        if (2 * shortSide > longSide) continue;
        const bool tall = h > w;
        int along = -1;
        if (LiesAlong(rect.angle, tall, directionA) && shortSide >= thicknessA.low && shortSide <= thicknessA.high) {
          if (record.pitchA + shortSide > longSide || longSide > kMaxBarPitches * record.pitchB) continue;
          along = 0;
        } else if (LiesAlong(rect.angle, tall, directionB) && shortSide >= thicknessB.low &&
                   shortSide <= thicknessB.high) {
          if (record.pitchB + shortSide - 1 > longSide || longSide > kMaxBarPitches * record.pitchB) continue;
          along = 1;
        } else {
          continue;
        }
        const int pitch = along == 0 ? record.pitchA : record.pitchB;
        // A grid whose pitch was not measured has no dots to count along a bar.
        if (pitch <= 0) continue;
        const float barLength = longSide - shortSide;
        const int dots = static_cast<int>(barLength / static_cast<float>(pitch) + 1.0f);
        const double discs = dots * 3.141592653 * shortSide * shortSide * 0.25;
        if (PolygonArea(points) / discs < kMinDiscFill) continue;
        const bool wide = w > h;
        const QVPoint far = wide ? corners[0] : corners[2];
        bars[along].push_back({static_cast<int>(wide ? rect.angle : rect.angle + 90.0f), static_cast<int>(barLength),
                               MidPoint(corners[1], far)});
      }
    }
  }

  const std::size_t entry = marks.size();
  const int cell = m_index.CellSize() << block.level;
  const auto inBlock = [&](QVPoint p) {
    return p.x >= block.firstColumn * cell && p.x < (block.lastColumn + 1) * cell && p.y >= block.firstRow * cell &&
           p.y < (block.lastRow + 1) * cell;
  };
  std::vector<QVPoint>& members = m_classMembers[sizeClass];
  int added = 0;
  for (int d = 0; d < 2; ++d) {
    const std::vector<Bar>& list = bars[d];
    const int c = static_cast<int>(list.size());
    if (c >= kSolidLinesManyBars) continue;
    int& pitch = d == 0 ? record.pitchA : record.pitchB;
    if (c >= kFewestBarsForPeriod && c <= kMostBarsForPeriod) {
      std::vector<int> lengths;
      for (const Bar& bar : list) lengths.push_back(bar.length);
      int period = pitch + kPeriodSearchStart;
      int bestDeviation = MeanPeriodDeviation(lengths, period);
      int bestPeriod = pitch;
      const int lowest = std::max((pitch >> 1) + 1, largerPeak);
      if (bestDeviation >= kGoodDeviation) {
        while (period >= lowest && period > 1) {
          --period;
          const int deviation = MeanPeriodDeviation(lengths, period);
          if (deviation < bestDeviation) {
            bestDeviation = deviation;
            bestPeriod = period;
          }
          if (deviation < kGoodDeviation) break;
        }
      }
      pitch = bestPeriod;
    }
    // Likewise no marks are placed along a direction without a pitch: the count of steps would divide by zero.
    if (pitch <= 0) continue;
    const int half = largerPeak >> 1;
    for (const Bar& bar : list) {
      // Pi at full precision: against 3.141592653 it moves no point by a pixel at these lengths.
      const double radians = bar.direction * std::numbers::pi / 180.0;
      const double cosine = std::cos(radians);
      const double sine = std::sin(radians);
      const int steps = bar.length / pitch;
      const QVPoint start(static_cast<int>(bar.end.x + 0.5 + half * cosine),
                          static_cast<int>(bar.end.y + 0.5 + half * sine));
      for (int q = 0; q <= steps; ++q) {
        const QVPoint point(static_cast<int>(start.x + 0.5 + pitch * q * cosine),
                            static_cast<int>(start.y + 0.5 + pitch * q * sine));
        if (!inBlock(point)) continue;
        const int member = static_cast<int>(members.size());
        members.push_back(point);
        marks.push_back(member);
        m_index.InsertSelectedContourIntoSpatialIndex(member, point);
        ++added;
      }
    }
  }
  // A real half of the marks on entry; the score alone is raised in integers.
  if (static_cast<std::size_t>(added) * 2 < entry) {
    const unsigned raised = static_cast<unsigned>(record.markConfidence) +
                            static_cast<unsigned>(added) * 100u / static_cast<unsigned>(marks.size());
    record.markConfidence = static_cast<int>(std::min(100u, raised));
  }
  return added;
}

}  // namespace quorvex::qcr
