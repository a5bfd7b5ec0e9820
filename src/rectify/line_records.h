#pragma once

// What the grid search keeps about the contour lines of a warped code: a record per line, the line groups that grow
// into grid lines, an index of the points added beyond group ends, and a coarse field of the local directions of the
// two line families.

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "platform/analysis/line_set.h"
#include "platform/core/quad.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

struct LineInfo;
struct GroupLineSegment;
class GroupLineSegmentTracer;
class OrientationVectorField;
class SimpleSpatialIndexForPoint;

// The data of one resister that every helper record reaches: images, lines, groups, indexes and module size.
struct ResistContext {
  const QVMatrix* grayImage = nullptr;
  const QVMatrix* binaryImage = nullptr;
  const std::vector<QV_ContourLine>* lines = nullptr;
  std::vector<LineInfo>* lineInfos = nullptr;
  std::vector<GroupLineSegment>* groups = nullptr;
  const QVSpatialIndexOfLines* lineIndex = nullptr;
  int lineIndexLevel = 5;
  OrientationVectorField* orientationField = nullptr;
  SimpleSpatialIndexForPoint* pointIndex = nullptr;
  float moduleSize = -1.0f;
  int moduleSizeRounded = -1;

  int Width() const { return grayImage ? grayImage->GetCols() : -1; }
  int Height() const { return grayImage ? grayImage->GetRows() : -1; }
};

// One per contour line, of the same index.
struct LineInfo {
  const QV_ContourLine* segment = nullptr;
  int groupIndex = -1;  // the group that holds the line
  bool usable = true;   // left out of every search while false
};

// A grid line under construction: a chain of lines of one family, ordered along its main axis, in a union-find
// forest by parent index. Its front is the start of its first line, its back the end of its last.
//
// The chain runs through the starts and ends of its lines, alternating lines and gaps; the polyline adds the points
// beyond the front, farthest first, and those beyond the back. Main axis: x for family 0, y for family 1.
struct GroupLineSegment {
  // Joins the group `frontGroup` at its front end to `backGroup` at its back end.
  struct ConnectionLink {
    int frontGroup = -1;
    int backGroup = -1;
    int score = 0;
  };
  struct ConnectionChain {
    std::vector<ConnectionLink> links;
    int totalScore = 0;
  };

  GroupLineSegment(ResistContext* owner, int ownIndex, int firstLine);

  // Put a line at either end and stamp it with this group.
  void PushFrontLine(int line);
  void PushBackLine(int line);

  // The polyline's cross coordinate at a main-axis position, that of its nearer end beyond it.
  int CalcCrossCoordinate(int t) const;
  // From the chain with its end lines extended by a module, then from the added points; -1 beyond them.
  int CalcCrossCoordinateExtended(int t) const;
  // To the chain piece over the point's main coordinate; -1 outside the chain.
  float CalcDistanceToPoint(QVPoint point) const;
  // From the middles of the other group's lines to this chain; -1 when none lies over it.
  float CalcMeanDistanceToGroup(const GroupLineSegment& other) const;
  float CalcTracedLength() const;
  // The point at a share of the traced length, from the front.
  bool GetPointAtFraction(float t, QVPoint& point) const;
  // Points along the lines alone, gaps left out: `fractions[j]` is the share of line length between point j and
  // j + 1.
  void ResamplePoints(const std::vector<QV_ContourLine>& lines, std::vector<QVPoint>& out,
                      const std::vector<float>& fractions) const;
  // Where this group crosses one of the other family, walking both tracers toward it; false for one family, or
  // with the middle of this group's piece when the pieces are parallel.
  bool CalcIntersection(const GroupLineSegment& other, QVPoint& point);
  // Collects the groups that may continue this one beyond its front. False when it has no front points.
  bool FindNeighbourCandidates();
  // Chains of links through the groups that compete for this group's front, the best last.
  bool BuildConnectionChains(std::vector<ConnectionChain>& out);
  // Walks from `from` to `to` and on through the groups that compete for the same ends, adding links.
  void TraceConnectionChain(int from, int to, bool scoring, std::vector<ConnectionLink>& chain) const;

  // Takes another group in, lying before this one's front or beyond its back. A group of the same root is ignored.
  void MergeGroup(int other, bool atFront);
  // Adds one point a module beyond the end along the field and takes in the group whose line it reaches there. True
  // while the walk may go on: a step was taken and `target`, when not -1, was neither reached nor passed.
  bool ExtendFrontByField(int target) { return ExtendByField(target, true); }
  bool ExtendBackByField(int target) { return ExtendByField(target, false); }
  // The group whose end line the end at `point` should continue into: `out` is its index, -1 for none, or -2 when
  // other groups lie across the way (they become obstacles of that end). False when no line qualifies.
  bool FindSegmentToConnect(QVPoint point, bool atFront, int& out, int preferred);
  // The loose lines of this family lying along a bridge, by their start along the main axis.
  bool CollectSegmentsAlongLine(const QV_LineSegmentEnhanced& bridge, bool descending, std::vector<int>& out) const;
  // Rebuilds the points beyond both ends out to the image border, interpolated between groups `a` and `b` that
  // stand at positions `ta` and `tb` of the numbering in which this group stands at `t`.
  void ExtrapolateBetweenGroups(int t, const GroupLineSegment& a, int ta, const GroupLineSegment& b, int tb);

  // The line that continues the end line `end` across a gap, searched in a wedge of `halfAngle` degrees either side
  // of the field and `length` pixels long; -1 for none. Lines met alongside go to `sideLines`.
  void FindBridgeSegment(const QV_ContourLine& end, bool atFront, int length, int halfAngle, int& out);
  // Walks from `start` toward `target` along the field and takes in the target group, or a group that keeps this
  // group's distance to `reference` (-1 for none), never one of `excluded`.
  bool ExtendTowardGroups(QVPoint start, QVPoint target, int targetGroup, int reference,
                          const std::array<int, 2>& excluded);
  // Walks `k` module widths beside the fitted group that is the last of `targets`, toward larger cross coordinates
  // when `side` is true, and takes in the groups it meets there. False when nothing can start.
  bool ConnectToGroups(std::vector<int> targets, bool atFront, bool side, int k, bool relaxed);

  // Bridges gaps at the front, then at the back, for as long as FindBridgeSegment finds a continuation.
  void GrowByBridges(int distance, int halfAngle);
  // Takes in the loose lines lying along a bridge at one end. False for a bridge under 2 pixels.
  bool AbsorbLinesAlongBridge(const QV_LineSegmentEnhanced& bridge, bool atFront);

  int Root() const;
  QVPoint Front() const;  // the start of the first line
  QVPoint Back() const;   // the end of the last line
  const QV_ContourLine& Line(int position) const;
  bool HasNoObstacles() const { return frontObstacles.empty() && backObstacles.empty(); }

  ResistContext* context;
  int parent;
  int family;
  std::vector<int> lineIndices;
  std::vector<QVPoint> frontPoints;  // added beyond the front, the farthest last
  std::vector<int> frontObstacles;   // groups lying across the path beyond the front
  std::vector<int> frontCandidates;  // groups that may continue it beyond the front
  std::vector<QVPoint> backPoints;
  std::vector<int> backObstacles;
  std::vector<int> backCandidates;
  std::vector<int> companions;                // groups running alongside the front path, sorted and unique
  std::array<std::vector<int>, 2> sideLines;  // lines met on either side while a gap was bridged
  std::shared_ptr<GroupLineSegmentTracer> tracer;

 private:
  int PieceCount() const { return 2 * static_cast<int>(lineIndices.size()) - 1; }
  QV_LineSegmentEnhanced Piece(int k) const;
  int PieceAt(int t) const;  // the first chain piece whose end reaches t, or the last line
  bool ExtendByField(int target, bool atFront);
};

// A walker over the polyline of a group, as it was when the walker was made. A step past either end is refused
// and leaves the walker invalid.
class GroupLineSegmentTracer {
 public:
  explicit GroupLineSegmentTracer(const GroupLineSegment& group);

  bool StepForward();
  bool StepBack();
  void Reset() { m_cursor = 0, m_valid = true; }

  const std::vector<QVPoint>& Points() const { return m_points; }
  int Cursor() const { return m_cursor; }
  bool IsValid() const { return m_valid; }
  QV_LineSegmentEnhanced Piece() const { return {m_points[m_cursor], m_points[m_cursor + 1]}; }
  QVPoint PieceEnd() const { return m_points[m_cursor + 1]; }

 private:
  std::vector<QVPoint> m_points;
  int m_cursor = 0;
  bool m_valid = true;
};

// The cross offset of polyline a from b at the middle of the overlap of their spans along `axis`; 0 when one is
// empty.
int CalcPolylineOffset(const std::vector<QVPoint>& a, const std::vector<QVPoint>& b, int axis);

// Replaces a group index by the index of its root; -1 stays.
void FindRootGroup(const std::vector<GroupLineSegment>& groups, int& index);

// Sorted ascending without repeats.
void SortAndUnique(std::vector<int>& values);

// One fresh record per line, pointing at it.
std::vector<LineInfo> BuildLineInfos(const std::vector<QV_ContourLine>& lines);

double PowIntFloat(int base, float exponent);

// The distance from a point to a segment; beyond an end, the distance to that end, with `footOnSegment` false.
float CalcDistanceFromPointToSegment(QVPoint point, const QV_LineSegmentEnhanced& segment,
                                     bool* footOnSegment = nullptr);

// The usable lines listed in the line-index cells under a box, sorted and unique; with `markedOnly`, only those that
// end in a cell under it.
std::vector<int> QueryLinesInBox(const ResistContext& context, const QV_Quad& box, bool markedOnly = false,
                                 bool usableOnly = true);

// The points added beyond group ends, by square cells of the line index's size.
class SimpleSpatialIndexForPoint {
 public:
  struct PointEntry {
    QVPoint point;
    int groupIndex = -1;
    bool isFront = false;
  };

  // No cells when a side is below 1.
  SimpleSpatialIndexForPoint(int blockSize, int width, int height);

  // A point outside the image is ignored.
  void AddPoint(QVPoint point, int groupIndex, bool isFront);

  int BlockRows() const { return m_blockRows; }
  int BlockCols() const { return m_blockCols; }
  int BlockSize() const { return m_blockSize; }
  const std::vector<PointEntry>& PointsInBlock(int row, int column) const {
    return m_blocks[static_cast<size_t>(row) * m_blockCols + column];
  }

 private:
  int m_height;
  int m_width;
  int m_blockSize;
  int m_blockRows = 0;
  int m_blockCols = 0;
  std::vector<std::vector<PointEntry>> m_blocks;
};

// The local directions of the two line families on a coarse grid of cells, about 40 along the shorter image side,
// each a margin of one step from the borders.
class OrientationVectorField {
 public:
  struct LineContribution {
    int line = -1;
    int family = 0;
    QVPoint direction;  // of length 100
    float distance = 0;
  };
  struct PointOrientationInfo {
    QVPoint position{-1, -1};
    std::array<QVPoint, 2> directions{QVPoint(100, 0), QVPoint(0, 100)};  // by family, of length 100
    std::array<int, 2> strengths{5, 5};
    std::vector<LineContribution> contributions;  // the lines of the last estimate from lines
  };

  // No cells when the module size is not positive or a side is -1.
  OrientationVectorField(const ResistContext* context, int width, int height);

  // Directions of the cells inside the quad from the lines near each, strengths unchanged.
  void EstimateInsideQuad(const std::vector<LineInfo>& lineInfos, const QV_Quad& quad);
  // Directions of every cell from the lines near it, weighed by the size of their groups; with `useQuad`, cells
  // inside the quad take them from its edges instead.
  void EstimateFromLines(const std::vector<LineInfo>& lineInfos, bool useQuad, const QV_Quad& quad);
  // Estimates again from the lines of the last estimate, now that their groups have grown.
  void RefineFromContributions(const std::vector<LineInfo>& lineInfos);

  // The family's direction at a point in degrees 0 to 359, or -1 when no cell near knows it; `strength`, when
  // given, receives the weighted strength and is left as it was on -1.
  int GetOrientationAt(QVPoint point, int family, int* strength) const;
  // The same from the cells on one side of the point across the family's main axis.
  int GetOrientationAtSide(QVPoint point, int family, int* strength, bool firstSide) const;

  int Rows() const { return m_rows; }
  int Cols() const { return m_cols; }
  float StepX() const { return m_stepX; }
  float StepY() const { return m_stepY; }
  const PointOrientationInfo& Cell(int row, int column) const {
    return m_cells[static_cast<size_t>(row) * m_cols + column];
  }
  PointOrientationInfo& Cell(int row, int column) { return m_cells[static_cast<size_t>(row) * m_cols + column]; }

 private:
  struct Sums;
  float DirectionWeight(const PointOrientationInfo& cell, int family, float distance) const;
  float GroupWeight(const std::vector<LineInfo>& lineInfos, int line) const;
  int Orientation(QVPoint point, int family, int* strength, int firstRow, int lastRow, int firstColumn,
                  int lastColumn) const;

  const ResistContext* m_context;
  int m_rows = 0;
  int m_cols = 0;
  float m_stepX = 1.0f;
  float m_stepY = 1.0f;
  std::vector<PointOrientationInfo> m_cells;
};

}  // namespace quorvex::qcr
