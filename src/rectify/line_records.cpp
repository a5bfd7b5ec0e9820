/*
 * Builds the per-line records and estimates, cell by cell, which way the two line families run in
 * a warped code. Lines found in the spatial index around a cell are reduced to directions of
 * length 100 and averaged with weights that fall with distance, then lookups blend the cells
 * around a point into one angle. A cell's strength feeds back into those weights, so repeated
 * estimates lean more on the nearest lines. EstimateFromLines has to run before
 * RefineFromContributions, which reuses the lines it stored. Group indexes stamped on the line
 * records connect the groups with the field, as lines of larger groups count for more.
 */
#include "rectify/line_records.h"

#include <algorithm>
#include <cmath>

#include "platform/core/math_utils.h"

namespace quorvex::qcr {
namespace {

// The field has about this many cells along the shorter image side, and none smaller than a module.
constexpr double kFieldCellsAlongShorterSide = 40.0;
// Lines reach a cell from a box of this many modules either side of it, and count when at least this long.
constexpr float kReachModules = 2.5f;
constexpr float kMinContributingModules = 0.6f;
// A direction from lines raises the strength of its estimate.
constexpr int kStrengthGain = 2;
// Floor for both the strength base and the group size. It keeps the base above 1, so a nearer line
// outweighs a farther one even at low strength.
constexpr int kMinWeightBase = 3;
constexpr float kUnitLength = 100.0f;

// The length must not be 0. A delta of (30, 40) with length 50 gives (60, 80); the scale of 100
// lets whole numbers hold the direction with little rounding.
QVPoint UnitDirection(QVPoint delta, float length) {
  return {MathUtils::round(kUnitLength * static_cast<float>(delta.x) / length),
          MathUtils::round(kUnitLength * static_cast<float>(delta.y) / length)};
}

QVPoint DirectionOf(const QV_LineSegmentEnhanced& line) { return UnitDirection(line.Delta(), line.GetRealLength()); }

}  // namespace

// Weighted sums of the directions of one cell, by family.
struct OrientationVectorField::Sums {
  std::array<int, 2> x{};
  std::array<int, 2> y{};
  std::array<float, 2> weight{};

  // The running sums drop their fraction at each step while the weight keeps its own: 10 plus 33 *
  // 0.1 is stored as 13, not 13.3.
  void Add(int family, QVPoint direction, float w) {
    x[family] = static_cast<int>(static_cast<float>(direction.x) * w + static_cast<float>(x[family]));
    y[family] = static_cast<int>(static_cast<float>(direction.y) * w + static_cast<float>(y[family]));
    weight[family] += w;
  }

  // A family that got nothing keeps its direction and strength.
  void Close(PointOrientationInfo& cell, bool raiseStrength) const {
    for (int family = 0; family < 2; ++family) {
      // Guards the division below as well.
      if (weight[family] == 0) continue;
      cell.directions[family] = {static_cast<int>(static_cast<float>(x[family]) / weight[family]),
                                 static_cast<int>(static_cast<float>(y[family]) / weight[family])};
      // Raised only after all lines of the cell are summed, so one pass weighs them all with the
      // same base.
      if (raiseStrength) cell.strengths[family] += kStrengthGain;
    }
  }
};

// A new group is its own parent, hence a root. The first line is not stamped here, unlike lines
// added by the two push methods, so its record needs its group index set separately.
GroupLineSegment::GroupLineSegment(ResistContext* owner, int ownIndex, int firstLine)
    : context(owner),
      parent(ownIndex),
      family((*owner->lines)[firstLine].GetLineDirectionStatus()),
      lineIndices{firstLine} {}

// The stamp is the parent, which equals the group's own index only while the group is a root.
void GroupLineSegment::PushFrontLine(int line) {
  lineIndices.insert(lineIndices.begin(), line);
  (*context->lineInfos)[line].groupIndex = parent;
}

void GroupLineSegment::PushBackLine(int line) {
  lineIndices.push_back(line);
  (*context->lineInfos)[line].groupIndex = parent;
}

// Follows parents until a group is its own parent, without shortening the path: with parents {0,
// 0, 1}, index 2 goes to 1 and then to 0.
void FindRootGroup(const std::vector<GroupLineSegment>& groups, int& index) {
  if (index < 0) return;
  while (groups[index].parent != index) index = groups[index].parent;
}

void SortAndUnique(std::vector<int>& values) {
  std::ranges::sort(values);
  // Only adjacent repeats are removed, which is why the sort comes first.
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

std::vector<LineInfo> BuildLineInfos(const std::vector<QV_ContourLine>& lines) {
  std::vector<LineInfo> infos(lines.size());
  // The records point into the caller's vector, so it must outlive them and must not reallocate.
  for (size_t i = 0; i < lines.size(); ++i) infos[i].segment = &lines[i];
  return infos;
}

double PowIntFloat(int base, float exponent) { return std::pow(static_cast<double>(base), exponent); }

float CalcDistanceFromPointToSegment(QVPoint point, const QV_LineSegmentEnhanced& segment, bool* footOnSegment) {
  const QVPoint a = segment.Start();
  const QVPoint b = segment.End();
  const float length = segment.GetRealLength();
  const auto report = [&](bool onSegment, float distance) {
    if (footOnSegment) *footOnSegment = onSegment;
    return distance;
  };
  // A segment of no length has no direction to project on: it is the point at its start.
  if (length <= 0) return report(false, static_cast<float>(point.DistanceTo(a)));
  // The dot product over the length is the position of the foot in pixels from a. For a segment
  // from (0, 0) to (10, 0), the point (4, 3) gives 40 / 10 = 4, which is on the segment, while
  // (13, 4) gives 13, past b.
  const int dot = (b.x - a.x) * (point.x - a.x) + (b.y - a.y) * (point.y - a.y);
  const float along = static_cast<float>(dot) / length;
  if (along < 0) return report(false, static_cast<float>(point.DistanceTo(a)));
  if (along > length) return report(false, static_cast<float>(point.DistanceTo(b)));
  return report(true, std::abs(segment.CalcDistanceToPoint(point)));
}

// The result is coarse: a line listed in a touched cell may still lie outside the box, so the
// estimates below check the real distance again. Without an index or line records the result is
// empty.
std::vector<int> QueryLinesInBox(const ResistContext& context, const QV_Quad& box, bool markedOnly, bool usableOnly) {
  std::vector<int> found;
  if (!context.lineIndex || !context.lineInfos) return found;
  const std::vector<LineInfo>& infos = *context.lineInfos;
  for (const QVPoint cell : box.GetAllPixels(context.lineIndexLevel, context.Width(), context.Height())) {
    for (const QVSpatialIndexOfLines::Entry& entry : context.lineIndex->EntriesInCell(cell)) {
      if (markedOnly && !entry.IsMarked()) continue;
      // The bound is tested first because the index may list a line that has no record.
      if (entry.line < std::ssize(infos) && (infos[entry.line].usable || !usableOnly)) found.push_back(entry.line);
    }
  }
  // A line listed in several cells is found once per cell, and would otherwise be weighed several
  // times.
  SortAndUnique(found);
  return found;
}

SimpleSpatialIndexForPoint::SimpleSpatialIndexForPoint(int blockSize, int width, int height)
    : m_height(height), m_width(width), m_blockSize(blockSize) {
  // A block size below 1 cannot divide the image, so it leaves the index without cells like an image side below 1.
  if (height < 1 || width < 1 || blockSize < 1) return;
  // Rounded up so that a partial last block gets a cell: 100 pixels in blocks of 32 need 4, or a
  // point at 97 would have none.
  m_blockRows = static_cast<int>(std::ceil(static_cast<float>(height) / static_cast<float>(blockSize)));
  m_blockCols = static_cast<int>(std::ceil(static_cast<float>(width) / static_cast<float>(blockSize)));
  m_blocks.resize(static_cast<size_t>(m_blockRows) * m_blockCols);
}

void SimpleSpatialIndexForPoint::AddPoint(QVPoint point, int groupIndex, bool isFront) {
  // The test for no blocks also keeps a block size of 0 from reaching the divisions below.
  if (point.x < 0 || point.x >= m_width || point.y < 0 || point.y >= m_height || m_blocks.empty()) return;
  // Row by row: with blocks of 32 and 4 columns, the point (70, 40) is in row 1, column 2, so
  // block 6.
  const size_t block = static_cast<size_t>(point.y / m_blockSize) * m_blockCols + point.x / m_blockSize;
  m_blocks[block].push_back({point, groupIndex, isFront});
}

OrientationVectorField::OrientationVectorField(const ResistContext* context, int width, int height)
    : m_context(context) {
  const float moduleSize = context ? context->moduleSize : -1.0f;
  if (moduleSize <= 0 || width < 1 || height < 1) return;
  // An 800 by 600 image with modules of 10 pixels gets a step of 15, hence 40 rows and 53 columns.
  const float step = std::max(
      static_cast<float>(static_cast<double>(std::min(width, height)) / kFieldCellsAlongShorterSide), moduleSize);
  m_rows = MathUtils::round(static_cast<float>(height) / step);
  m_cols = MathUtils::round(static_cast<float>(width) / step);
  // When one side rounds to no cells, both counts become 0 to agree with the empty cell list, and
  // the lookups then find nothing.
  if (m_rows < 1 || m_cols < 1) {
    m_rows = m_cols = 0;
    return;
  }
  m_cells.resize(static_cast<size_t>(m_rows) * m_cols);
  // Dividing by one more than the count leaves the margin at both borders: 800 / 54 is about 14.8,
  // so 53 columns lie from 15 to 785. The lookups divide by these steps, hence the lower limit.
  m_stepX = std::max(1.0f, static_cast<float>(width) / static_cast<float>(m_cols + 1));
  m_stepY = std::max(1.0f, static_cast<float>(height) / static_cast<float>(m_rows + 1));
  float y = 0;
  for (int r = 0; r < m_rows; ++r) {
    y += m_stepY;
    float x = 0;
    for (int c = 0; c < m_cols; ++c) {
      // Summed unrounded, so rounding errors of the positions do not add up across the image.
      x += m_stepX;
      m_cells[static_cast<size_t>(r) * m_cols + c].position = {MathUtils::round(x), MathUtils::round(y)};
    }
  }
}

// The weight is base^(2 - distance in modules). At strength 5 the base is 3, giving 9 on the line,
// 3 at one module and 1 at two; at strength 9 the base is 4, giving 16, 4 and 1.
float OrientationVectorField::DirectionWeight(const PointOrientationInfo& cell, int family, float distance) const {
  const int base = std::max(kMinWeightBase, cell.strengths[family] / 2);
  return static_cast<float>(PowIntFloat(base, 2.0f - distance / m_context->moduleSize));
}

// Lines of long groups weigh more; a line of no group counts as a group of one.
float OrientationVectorField::GroupWeight(const std::vector<LineInfo>& lineInfos, int line) const {
  // The groups are read only for a line with a group index, so they may be unset while all indexes
  // are -1.
  const int group = lineInfos[line].groupIndex;
  const int size = group < 0 ? 1 : static_cast<int>((*m_context->groups)[group].lineIndices.size());
  return static_cast<float>(std::max(kMinWeightBase, size));
}

// Leaves group sizes out and does not touch the stored contributions. The records passed in must
// match those of the context, since the query returns indexes into the latter.
void OrientationVectorField::EstimateInsideQuad(const std::vector<LineInfo>& lineInfos, const QV_Quad& quad) {
  const float moduleSize = m_context->moduleSize;
  const int half = MathUtils::round(kReachModules * moduleSize);
  for (PointOrientationInfo& cell : m_cells) {
    if (quad.CalcPointPositionRelation(cell.position, 1) == QuadRelation::Outside) continue;
    const QVPoint p = cell.position;
    const QV_Quad box(QVPoint(p.x - half, p.y - half), QVPoint(p.x + half, p.y - half), QVPoint(p.x + half, p.y + half),
                      QVPoint(p.x - half, p.y + half));
    Sums sums;
    for (const int line : QueryLinesInBox(*m_context, box)) {
      const QV_ContourLine& segment = *lineInfos[line].segment;
      const float distance = CalcDistanceFromPointToSegment(p, segment);
      if (segment.GetRealLength() < kMinContributingModules * moduleSize || distance > kReachModules * moduleSize) {
        continue;
      }
      const int family = segment.GetLineDirectionStatus();
      sums.Add(family, DirectionOf(segment), DirectionWeight(cell, family, distance));
    }
    sums.Close(cell, false);
  }
}

void OrientationVectorField::EstimateFromLines(const std::vector<LineInfo>& lineInfos, bool useQuad,
                                               const QV_Quad& quad) {
  const float moduleSize = m_context->moduleSize;
  const int half = MathUtils::round(kReachModules * moduleSize);
  for (PointOrientationInfo& cell : m_cells) {
    // Cells that take their direction from the quad stay without contributions, so a later
    // refinement skips them.
    cell.contributions.clear();
    const QVPoint p = cell.position;
    Sums sums;
    if (useQuad && quad.CalcPointPositionRelation(p, 1) == QuadRelation::Inside) {
      // Edges 0 and 2 give family 0, edges 1 and 3 family 1, each weighed toward the nearer of the pair.
      std::array<QVPoint, 4> directions;
      std::array<float, 4> distances;
      for (int e = 0; e < 4; ++e) {
        const QV_LineSegmentEnhanced& edge = quad.GetEdge(e);
        // Opposite edges run in opposite directions around the quad. Edges 2 and 3 are reversed so
        // that a pair adds up instead of cancelling: (-100, 0) counts as (100, 0).
        const QVPoint delta = e < 2 ? edge.Delta() : QVPoint(-edge.Delta().x, -edge.Delta().y);
        directions[e] = UnitDirection(delta, edge.GetRealLength());
        distances[e] = e % 2 == 0 ? std::abs(edge.CalcY(static_cast<float>(p.x)) - static_cast<float>(p.y))
                                  : std::abs(edge.CalcX(static_cast<float>(p.y)) - static_cast<float>(p.x));
      }
      const std::array<float, 2> mean{(distances[0] + distances[2]) * 0.5f, (distances[1] + distances[3]) * 0.5f};
      for (int e = 0; e < 4; ++e) {
        const int family = e % 2;
        // Distances of 10 and 30 have the mean 20 and give 3^1.5 and 3^0.5, so the nearer edge
        // counts three times as much. Halfway between them both weigh 3.
        sums.Add(family, directions[e], static_cast<float>(PowIntFloat(3, 2.0f - distances[e] / mean[family])));
      }
      sums.Close(cell, true);
      continue;
    }
    const QV_Quad box(QVPoint(p.x - half, p.y - half), QVPoint(p.x + half, p.y - half), QVPoint(p.x + half, p.y + half),
                      QVPoint(p.x - half, p.y + half));
    const std::vector<int> lines = QueryLinesInBox(*m_context, box);
    if (lines.empty()) continue;
    cell.contributions.reserve(lines.size());
    for (const int line : lines) {
      const QV_ContourLine& segment = *lineInfos[line].segment;
      const float distance = CalcDistanceFromPointToSegment(p, segment);
      if (segment.GetRealLength() < kMinContributingModules * moduleSize || distance > kReachModules * moduleSize) {
        continue;
      }
      const int family = segment.GetLineDirectionStatus();
      const QVPoint direction = DirectionOf(segment);
      // The weight is not stored, because strengths and group sizes may change before the
      // refinement computes it anew.
      cell.contributions.push_back({line, family, direction, distance});
      sums.Add(family, direction, DirectionWeight(cell, family, distance) * GroupWeight(lineInfos, line));
    }
    sums.Close(cell, true);
  }
}

// Makes no new query, so a line that has since become unusable still counts. Each call raises the
// strengths again, which sharpens the next one.
void OrientationVectorField::RefineFromContributions(const std::vector<LineInfo>& lineInfos) {
  for (PointOrientationInfo& cell : m_cells) {
    if (cell.contributions.empty()) continue;
    Sums sums;
    for (const LineContribution& c : cell.contributions) {
      sums.Add(c.family, c.direction, DirectionWeight(cell, c.family, c.distance) * GroupWeight(lineInfos, c.line));
    }
    sums.Close(cell, true);
  }
}

int OrientationVectorField::GetOrientationAt(QVPoint point, int family, int* strength) const {
  // Column c stands at (c + 1) steps, so this is the last column at or before the point. With a
  // step of 15, x = 50 gives column 2 at 45, and the window covers columns 1 to 4 at 30 to 75.
  const int c0 = static_cast<int>(std::floor(static_cast<float>(point.x) / m_stepX)) - 1;
  const int r0 = static_cast<int>(std::floor(static_cast<float>(point.y) / m_stepY)) - 1;
  return Orientation(point, family, strength, r0 - 1, r0 + 2, c0 - 1, c0 + 2);
}

int OrientationVectorField::GetOrientationAtSide(QVPoint point, int family, int* strength, bool firstSide) const {
  const int c0 = static_cast<int>(std::floor(static_cast<float>(point.x) / m_stepX)) - 1;
  const int r0 = static_cast<int>(std::floor(static_cast<float>(point.y) / m_stepY)) - 1;
  // Family 0 runs along x, so its sides are the two rows above and the two below; for family 1
  // they are the two columns left and right.
  if (family == 0) {
    return firstSide ? Orientation(point, family, strength, r0 - 1, r0, c0 - 1, c0 + 2)
                     : Orientation(point, family, strength, r0 + 1, r0 + 2, c0 - 1, c0 + 2);
  }
  return firstSide ? Orientation(point, family, strength, r0 - 1, r0 + 2, c0 - 1, c0)
                   : Orientation(point, family, strength, r0 - 1, r0 + 2, c0 + 1, c0 + 2);
}

// Cells nearer the point weigh more; the weight falls to 0 at twice a cell diagonal.
int OrientationVectorField::Orientation(QVPoint point, int family, int* strength, int firstRow, int lastRow,
                                        int firstColumn, int lastColumn) const {
  // The window extends at most two steps from the point along either axis, so apart from rounding
  // no weight in it is negative.
  const float reach = 2.0f * std::sqrt(m_stepX * m_stepX + m_stepY * m_stepY);
  int sumX = 0;
  int sumY = 0;
  int sumStrength = 0;
  float sumWeight = 0;
  // Clamped to the field: near a border fewer cells take part, and far outside it none.
  for (int r = std::max(firstRow, 0); r <= std::min(lastRow, m_rows - 1); ++r) {
    for (int c = std::max(firstColumn, 0); c <= std::min(lastColumn, m_cols - 1); ++c) {
      const PointOrientationInfo& cell = Cell(r, c);
      const QVPoint direction = cell.directions[family];
      if (direction.x == 0 && direction.y == 0) continue;
      const float w = reach - static_cast<float>(point.DistanceTo(cell.position));
      sumX += MathUtils::round(static_cast<float>(direction.x) * w);
      sumY += MathUtils::round(static_cast<float>(direction.y) * w);
      sumStrength = static_cast<int>(static_cast<float>(cell.strengths[family]) * w + static_cast<float>(sumStrength));
      sumWeight += w;
    }
  }
  // No cell contributed, and the means below would divide by 0.
  if (sumWeight == 0) return -1;
  const QVPoint mean(static_cast<int>(static_cast<float>(sumX) / sumWeight),
                     static_cast<int>(static_cast<float>(sumY) / sumWeight));
  if (strength) *strength = static_cast<int>(static_cast<float>(sumStrength) / sumWeight);
  return QV_LineSegmentEnhanced(QVPoint(0, 0), mean).GetAngle(AngleDomain::Full);
}

}  // namespace quorvex::qcr
