// Large symbols are rarely flat enough for one transform, so they are sampled block by block along the reference grid.
#include <algorithm>

#include "codemodel/geometry.h"
#include "symbology/aztec/pitch_search.h"
#include "symbology/aztec/sampler.h"

namespace quorvex::qcr {

using codec::aztec::FindGridLine;
using codec::aztec::kGridSpacing;
using codec::aztec::ModeReading;
using codec::aztec::RingCount;

namespace {

// Two crossing grid lines. Line 0 joins the middles of the mode ring's sides 0 and 2, line 1 those of sides 1 and 3.
struct GridCursor {
  // To the next crossing along one of the lines; a step of 1 leads towards that line's start.
  void move(int line, int step) {
    const QVPointF backwards = lines[line].UnitVector(Direction::Back);
    const QVPoint target = lines[line].GetMidPoint() + RoundPoint(backwards * (step * kGridSpacing * pitches[line]));
    for (QV_LineSegmentEnhanced& moved : lines) moved.TranslateToPoint(target, Alignment::Middle);
    crossing = ToFloat(target);
  }

  bool LocateGridCrossing(const QVMatrix& binary) {
    for (int i = 0; i < 2; ++i) {
      if (!binary.isValidPoint(lines[i].Start()) && !binary.isValidPoint(lines[i].End())) return false;
      const auto found = FindGridLine(binary, lines[i], pitches[i]);
      if (!found) return false;
      lines[i].SetVertices(found->probe.Start(), found->probe.End());
      pitches[i] = found->pitch;
    }
    CalcLineSegmentIntersection(lines[0], lines[1], crossing);
    return true;
  }

  std::array<QV_LineSegmentEnhanced, 2> lines;
  std::array<float, 2> pitches;
  QVPointF crossing;
};

GridCursor CursorAtCentre(const ModeReading& mode) {
  constexpr int kExtraModules = 10;
  const QuadPoints& ring = mode.ring.corners;
  GridCursor cursor{{}, {mode.moduleSize, mode.moduleSize}, ToFloat(ring[0] + ring[1] + ring[2] + ring[3]) / 4};
  for (int i = 0; i < 2; ++i) {
    cursor.lines[i].SetVertices(MidPoint(ring[i], ring[i + 1]), MidPoint(ring[i + 2], ring[(i + 3) % 4]));
    cursor.lines[i].StretchLength(Alignment::Middle, kExtraModules * mode.moduleSize, StretchMode::Pixels);
  }
  return cursor;
}

// The image positions of the grid's crossings, addressed from the central one along the symbol's own axes.
class GridCrossings {
 public:
  explicit GridCrossings(int lineCount) : m_radius(lineCount / 2), m_points(lineCount * lineCount) {}

  int radius() const { return m_radius; }
  QVPointF at(QVPoint index) const { return m_points[slot(index)]; }

  // Walks outwards from the centre through one quarter after the other, each crossing predicting the next.
  bool FitGridLines(const QVMatrix& binary, const ModeReading& mode) {
    GridCursor centre = CursorAtCentre(mode);
    if (!centre.LocateGridCrossing(binary)) return false;
    m_points[slot({})] = centre.crossing;
    constexpr Quarter kQuarters[] = {{0, -1, -1}, {1, -1, 1}, {0, 1, 1}, {1, 1, -1}};
    return std::ranges::all_of(kQuarters,
                               [&](const Quarter& quarter) { return walk(binary, centre, quarter, mode.orientation); });
  }

 private:
  struct Quarter {
    int innerLine;  // Crossings are visited along this line, in series that follow one another along the other.
    int innerStep;
    int outerStep;
  };

  bool walk(const QVMatrix& binary, GridCursor seriesStart, const Quarter& quarter, int orientation) {
    const int outerLine = 1 - quarter.innerLine;
    seriesStart.move(quarter.innerLine, quarter.innerStep);
    for (int outer = 0; outer <= m_radius; ++outer) {
      GridCursor cursor = seriesStart;
      if (outer > 0) cursor.move(outerLine, quarter.outerStep);
      for (int inner = 1; inner <= m_radius; ++inner) {
        if (inner > 1) cursor.move(quarter.innerLine, quarter.innerStep);
        if (!cursor.LocateGridCrossing(binary)) return false;
        if (inner == 1) seriesStart = cursor;
        QVPoint index;
        index[quarter.innerLine] = inner * quarter.innerStep;
        index[outerLine] = outer * quarter.outerStep;
        // The lines run along the symbol's axes when its top left is the ring's last corner.
        for (int turn = 0; turn < (orientation + 1) % 4; ++turn) index = {index.y, -index.x};
        m_points[slot(index)] = cursor.crossing;
      }
    }
    return true;
  }

  int slot(QVPoint index) const { return (index.y + m_radius) * (2 * m_radius + 1) + index.x + m_radius; }

  int m_radius;
  std::vector<QVPointF> m_points;
};

// The part of the symbol between four neighbouring crossings.
struct Block {
  Block(const GridCrossings& crossings, QVPoint first, int dimension) {
    constexpr QuadPoints kCornerOffsets = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    const float middle = dimension / 2.0f;
    for (int i = 0; i < 4; ++i) {
      inGrid[i] = QVPointF{middle, middle} + ToFloat((first + kCornerOffsets[i]) * kGridSpacing);
      inImage[i] = crossings.at(first + kCornerOffsets[i]);
    }
    // A block takes the grid lines at its right and bottom; outer blocks reach to the symbol's edge.
    for (const int axis : {0, 1}) {
      begin[axis] = first[axis] == -crossings.radius() ? 0 : dimension / 2 + first[axis] * kGridSpacing + 1;
      end[axis] =
          first[axis] + 1 == crossings.radius() ? dimension : dimension / 2 + (first[axis] + 1) * kGridSpacing + 1;
    }
  }

  bool hasSideLongerThan(double limit) const {
    for (int i = 0; i < 4; ++i) {
      if (inImage[i].DistanceTo(inImage[(i + 1) % 4]) > limit) return true;
    }
    return false;
  }

  QuadPointsF inGrid;
  QuadPointsF inImage;
  QVPoint begin;
  QVPoint end;
};

// The outer corners as the mode ring alone predicts them. The ring's corners are the centres of its corner modules,
// 7 modules from the central one on both axes, and each is matched with the symbol corner it lies towards. A ring
// square 15 modules wide and shifted by half a module on each axis puts the corners of drawn symbols 4 to 5 modules
// off; pairing the ring's corners with the symbol's the other way round the orientation puts them hundreds of pixels
// off in two of the four orientations.
std::optional<QuadPointsF> ExtrapolateOuterCorners(const ModeReading& mode) {
  const auto side = static_cast<float>(mode.format.dimension());
  const float near = side / 2 - RingCount(false);
  const float far = side / 2 + RingCount(false);
  const QuadPoints ring = {mode.cornerTowards(0), mode.cornerTowards(1), mode.cornerTowards(2), mode.cornerTowards(3)};
  const auto transform = QVTransform::GetPerspectiveTransform(RectangleCorners(near, near, far, far), ToFloat(ring));
  if (!transform) return std::nullopt;
  return transform->Map(RectangleCorners(0, 0, side, side));
}

}  // namespace

std::optional<AztecSamplerResult> AztecSampler::SampleByGridLines(const AztecSamplerResult& symbol,
                                                                  QVMatrix& moduleImage) const {
  const int dimension = symbol.dimensionX;
  GridCrossings crossings(ReferenceGridLineCount(dimension));
  if (!crossings.FitGridLines(m_binaryImage, symbol.mode)) return std::nullopt;

  AztecSamplerResult result = symbol;
  result.bits = codec::BitMatrix(dimension, dimension);
  const QuadPointsF cornerModules = RectangleCorners(0.5f, 0.5f, dimension - 0.5f, dimension - 0.5f);
  const QuadPointsF given = {symbol.points[0], symbol.points[1], symbol.points[2], symbol.points[3]};
  QuadPointsF corners = given;
  bool isGridPlausible = true;
  for (int row = -crossings.radius(); row < crossings.radius(); ++row) {
    for (int column = -crossings.radius(); column < crossings.radius(); ++column) {
      const Block block(crossings, {column, row}, dimension);
      if (block.hasSideLongerThan(2.0 * kGridSpacing * symbol.mode.moduleSize)) isGridPlausible = false;
      // Three crossings in a line give no transform; that block's modules stay light.
      const auto transform = QVTransform::GetPerspectiveTransform(block.inGrid, block.inImage);
      if (!transform) continue;
      const QVRect modules = QVRect::FromCorners(block.begin, block.end - QVPoint{1, 1});
      for (int i = 0; i < 4; ++i) {
        if (modules.Contains(TruncPoint(cornerModules[i]))) corners[i] = transform->Map(cornerModules[i]);
      }
      SampleGrid(moduleImage, modules.width, modules.height, *transform,
                 {.offsetX = modules.x, .offsetY = modules.y, .target = &result.bits, .score = false});
    }
  }
  if (!isGridPlausible) corners = ExtrapolateOuterCorners(symbol.mode).value_or(given);
  // A result point moves a negative coordinate to 0.
  result.SetCornerPoints(std::vector<codec::ResultPoint>(corners.begin(), corners.end()));
  result.confidence = codec::CalcModuleContrastScore(moduleImage, result.bits);
  return result;
}

}  // namespace quorvex::qcr
