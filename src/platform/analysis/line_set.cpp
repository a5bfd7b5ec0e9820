#include "platform/analysis/line_set.h"

#include <algorithm>
#include <numeric>

#include "platform/analysis/contour_edges.h"

namespace quorvex {
namespace {

// The core of a finder pattern of two-pixel modules is the smallest thing that lines must outline.
constexpr int kMinContourPoints = 16;
constexpr float kMinLineLength = 3.5f;
// A few pixels give no better line than their chord.
constexpr float kMinFittedLength = 8;

std::array<QV_ContourLine::Deviation, 2> MeasureDeviations(std::span<const QVPoint> points, const ContourEdge& edge,
                                                           const Axis& axis) {
  const ContourEdge inner = WithoutCorners(edge);
  std::array<float, 2> sum{}, greatest{}, count{};
  for (int i = inner.first; i <= inner.last; ++i) {
    const float across = axis.Across(ToFloat(PointAt(points, i)));
    const int side = across < 0;
    sum[side] += std::abs(across);
    greatest[side] = std::max(greatest[side], std::abs(across));
    ++count[side];
  }
  const auto toByte = [](float pixels) { return static_cast<uint8_t>(std::min(pixels, 255.0f)); };
  return {{{toByte(sum[0] / std::max(count[0], 1.0f)), toByte(greatest[0])},
           {toByte(sum[1] / std::max(count[1], 1.0f)), toByte(greatest[1])}}};
}

QV_ContourLine MakeLine(std::span<const QVPoint> points, const ContourEdge& edge) {
  QV_ContourLine line(PointAt(points, edge.first), PointAt(points, edge.last));
  if (edge.length >= kMinFittedLength) {
    const Axis axis = FitEdge(points, edge);
    const auto onAxis = [&](QVPoint point) { return RoundPoint(axis.At(axis.Along(ToFloat(point)))); };
    line.SetVertices(onAxis(line.Start()), onAxis(line.End()));
    line.deviations = MeasureDeviations(points, edge, axis);
  }
  line.firstPoint = edge.first % static_cast<int>(points.size());
  line.pointCount = edge.Steps() + 1;
  line.length = line.GetRealLength();
  line.angle = line.GetAngle();
  return line;
}

void AppendLinesOfContour(const ContourptsAndHierarchySet& contours, int contour, std::vector<QV_ContourLine>& lines) {
  const std::span<const QVPoint> points = contours.Points(contour);
  const int first = static_cast<int>(lines.size());
  for (const ContourEdge& edge : contours.Edges(contour)) {
    if (edge.length >= kMinLineLength) lines.push_back(MakeLine(points, edge));
  }
  const int count = static_cast<int>(lines.size()) - first;
  for (int i = 0; i < count; ++i) {
    QV_ContourLine& line = lines[first + i];
    line.contourIndex = contour;
    line.bordersHole = contours.Info(contour).IsHole();
    line.previous = first + (i + count - 1) % count;
    line.next = first + (i + 1) % count;
  }
}

std::vector<QV_ContourLine> FindAllContourLines(const QVContourImg& source, const std::vector<bool>& skippedContours) {
  const ContourptsAndHierarchySet& contours = source.GetContourSet();
  std::vector<QV_ContourLine> lines;
  for (int contour = 0; contour < contours.size(); ++contour) {
    if (IsNeedExiting(source.GetTimeoutChecker())) return {};
    const bool isSkipped = contour < std::ssize(skippedContours) && skippedContours[contour];
    if (!isSkipped && contours.Info(contour).pointCount >= kMinContourPoints) {
      AppendLinesOfContour(contours, contour, lines);
    }
  }
  return lines;
}

}  // namespace

QVSpatialIndexOfLines::QVSpatialIndexOfLines(int rows, int columns, std::span<const QV_ContourLine> lines,
                                             int blockSize)
    : QVSpatialIndex(rows, columns, blockSize) {
  for (int level = 0; level < LevelCount(); ++level) m_levels.push_back(BuildLevel(lines, level));
}

QVSpatialIndexOfLines::Level QVSpatialIndexOfLines::BuildLevel(std::span<const QV_ContourLine> lines, int level) const {
  // Sampling at a quarter of the cell size misses only cells of which a line cuts off a corner.
  const auto cellSize = static_cast<float>(1 << CellShift(level));
  std::vector<std::pair<int, Entry>> filed;
  for (int index = 0; index < std::ssize(lines); ++index) {
    const QV_ContourLine& line = lines[index];
    if (level > 0 && line.length < cellSize) continue;
    const int steps = MathUtils::trunc(4 * line.length / cellSize) + 1;
    filed.emplace_back(CellNumber(CellOf(line.Start(), level), level), Entry{index, true, false});
    for (int step = 1; step <= steps; ++step) {
      const QVPoint point = line.CalcPointFromRelativeCoord(static_cast<float>(step) / static_cast<float>(steps));
      const int cell = CellNumber(CellOf(point, level), level);
      if (cell != filed.back().first) filed.emplace_back(cell, Entry{index, false, false});
    }
    filed.back().second.holdsEnd = true;
  }

  Level built{std::vector<int>(CellRows(level) * CellColumns(level) + 1), std::vector<Entry>(filed.size())};
  for (const auto& [cell, entry] : filed) ++built.cellStarts[cell];
  std::partial_sum(built.cellStarts.begin(), built.cellStarts.end(), built.cellStarts.begin());
  for (auto item = filed.rbegin(); item != filed.rend(); ++item) {
    built.entries[--built.cellStarts[item->first]] = item->second;
  }
  return built;
}

std::span<const QVSpatialIndexOfLines::Entry> QVSpatialIndexOfLines::EntriesInCell(QVPoint cell, int level) const {
  if (!HasCell(cell, level)) return {};
  const Level& grid = m_levels[level];
  const int number = CellNumber(cell, level);
  return {grid.entries.data() + grid.cellStarts[number], grid.entries.data() + grid.cellStarts[number + 1]};
}

std::vector<QV_ContourLine> QVImgLineSet::WithMeasures(std::vector<QV_ContourLine> lines) {
  for (QV_ContourLine& line : lines) {
    line.length = line.GetRealLength();
    line.angle = line.GetAngle();
  }
  return lines;
}

QVImgLineSet::QVImgLineSet(const QVContourImg& source, const std::vector<bool>& skippedContours)
    : m_width(source.GetBinImgWidth()),
      m_height(source.GetBinImgHeight()),
      m_lines(FindAllContourLines(source, skippedContours)),
      m_index(m_height, m_width, m_lines) {}

QVImgLineSet::QVImgLineSet(int width, int height, std::vector<QV_ContourLine> lines, int blockSize)
    : m_width(width),
      m_height(height),
      m_lines(WithMeasures(std::move(lines))),
      m_index(m_height, m_width, m_lines, blockSize) {}

}  // namespace quorvex
