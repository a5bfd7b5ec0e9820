#pragma once

// Drawn contour lines on a blank picture with everything the grid search shares about them; each line starts in a
// group of its own, and the orientation field is fresh (rows along x, columns along y).

#include <optional>
#include <vector>

#include "rectify/line_records.h"

namespace quorvex::qcr::test {

struct LineScene {
  LineScene(int width, int height, float moduleSize, std::vector<QV_ContourLine> drawn)
      : gray(height, width, 255), lines(std::move(drawn)), pointIndex(32, width, height) {
    for (QV_ContourLine& line : lines) line.length = line.GetRealLength(), line.angle = line.GetAngle();
    index.emplace(height, width, lines, 5);
    infos = BuildLineInfos(lines);
    context.grayImage = &gray;
    context.lines = &lines;
    context.lineInfos = &infos;
    context.groups = &groups;
    context.lineIndex = &*index;
    context.pointIndex = &pointIndex;
    context.moduleSize = moduleSize;
    context.moduleSizeRounded = static_cast<int>(moduleSize + 0.5f);
    field.emplace(&context, width, height);
    context.orientationField = &*field;
    groups.reserve(lines.size());
    for (int i = 0; i < std::ssize(lines); ++i) {
      groups.emplace_back(&context, i, i);
      infos[i].groupIndex = i;
    }
  }
  LineScene(const LineScene&) = delete;
  LineScene& operator=(const LineScene&) = delete;

  QVMatrix gray;
  std::vector<QV_ContourLine> lines;
  std::optional<QVSpatialIndexOfLines> index;
  std::vector<LineInfo> infos;
  std::vector<GroupLineSegment> groups;
  SimpleSpatialIndexForPoint pointIndex;
  ResistContext context;
  std::optional<OrientationVectorField> field;
};

// A 200 x 100 picture with a module of 5 pixels and a binary image without ink: no line borders ink on either side.
struct BlankLineScene : LineScene {
  explicit BlankLineScene(std::vector<QV_ContourLine> drawn) : LineScene(200, 100, 5.0f, std::move(drawn)) {
    binary = QVMatrix(100, 200, 0);
    context.binaryImage = &binary;
  }
  QVMatrix binary;
};

}  // namespace quorvex::qcr::test
