// The first steps of the search for a DotCode symbol's module grid from its dot centres alone: the dot spacing, the two
// diagonal directions of the checkerboard lattice, the module offsets along a diagonal, the dot nearest to the middle
// of the area with the diagonals through it, and the small operations on that working state that the later steps
// share.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "platform/analysis/mark_index.h"
#include "platform/core/line_segment.h"
#include "platform/core/quad.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"
#include "symbology/twod/sampler_result.h"

namespace quorvex::qcr {

// The module grid that the search found.
struct DotGridResult {
  int rows = 0;
  int columns = 0;
  std::vector<QVPointF> gridPoints;  // rows x columns, row by row: where each module lies, dot or not
  std::vector<DotRecord> records;    // per candidate dot; the matched ones hold their grid row and column
  bool lead0 = false;
  std::vector<int> matchedIds;                      // the candidate dots that lie on a grid point
  std::vector<std::pair<int, int>> sizeCandidates;  // (rows, columns) for the decoder to try, the grid's first
};

// The working state of one search over a code area.
struct DotGridSearchState {
  const QVMatrix* image = nullptr;  // grey, the sampler's image
  int width = 0;                    // image columns
  int height = 0;                   // image rows
  QV_Quad quad;                     // edge 0 is the top of the symbol, edge 1 its right side
  float moduleSize = 0;
  const QVTimeoutChecker* timeout = nullptr;

  std::vector<QVPoint> dots;  // candidate dot centres; the position is the dot's id
  std::optional<QVSpatialIndexOfMarkMatrix> index;
  int minLevel = 0;
  int maxLevel = 0;
  int cellRows = 0;  // of the finest level, counting whole cells only
  int cellColumns = 0;
  std::vector<DotRecord> records;
  std::vector<bool> placed;  // put into a row by the row sweep

  double nn = 0;  // the distance between neighbouring dots (along a diagonal)
  double pitch = 0;
  double halfPitch = 0;
  int dir1 = 0;  // degrees, the two diagonal directions
  int dir2 = 0;
  double A = 0;  // module offsets along a diagonal: across and down
  double B = 0;
  QVPoint quadCentre;
  QVPoint centre;
  QV_LineSegmentEnhanced line1;
  QV_LineSegmentEnhanced line2;

  // The rows of dots from top to bottom: the fitted line clipped to the left and right edges, its ends there (left
  // first), its dots by x with the predicted ones, and the ids of the dots put into it. Trailing rows without dots
  // lose all but their ids at the end of the sweep.
  std::vector<QV_LineSegmentEnhanced> rowLines;
  std::vector<std::array<QVPoint, 2>> rowEnds;
  std::vector<std::vector<QVPoint>> rowPoints;
  std::vector<std::vector<int>> rowIds;
  bool lead0 = false;  // the first row starts a dot further left than the second
  // Where the first and last rows meet the sides: first left, first right, last right, last left.
  QuadPoints rowCorners{};

  // Lines of the two diagonal families (from line1 and from line2) through the columns of dots, from the top edge to
  // the bottom, ascending by mid x; the sparse lines beyond the last good one, per walk phase (two per family: towards
  // smaller x, then larger), with the ids collected on each; and the spacing of neighbouring lines along x.
  std::array<std::vector<QV_LineSegmentEnhanced>, 2> goodColumns;
  struct WeakColumn {
    QV_LineSegmentEnhanced line;
    std::vector<int> ids;
  };
  std::array<std::vector<WeakColumn>, 4> weakColumns;
  double colStep = 0;
  int colStepCount = 0;

  // Filled by CollectDotsNearLine, replaced on every call.
  std::vector<int> nearIds;
  std::vector<QVPoint> nearPoints;
};

// Takes the area's dot centres that its quad does not put outside, indexes them and clears the records.
void InitDotGridSearch(DotGridSearchState& state, const QVMatrix& image, const QuadPoints& corners, float moduleSize,
                       const std::vector<QVPoint>& centres);

// The border of the square of cells around p whose half-width is that of level L, clipped to the grid. Cells in the
// last row or column may lie past the whole cells; they hold no dots for the search.
std::vector<MarkIndexCell> RingCells(const DotGridSearchState& state, int level, QVPoint p);
// The dots within half a pitch of the line's infinite extension, looked up in the cells of a band of half-width w
// along it. Along a column (rowMode false) only dots already placed in a row count. Fills nearIds and nearPoints.
void CollectDotsNearLine(DotGridSearchState& state, const QV_LineSegmentEnhanced& line, bool rowMode, bool skipAssigned,
                         double w);
// The mean grey of a small square around p, 255 when it lies wholly outside the image.
int MeanGreyAround(const DotGridSearchState& state, QVPoint p);
// Whether the predicted position c looks more like the known dots a and b than like its surroundings.
bool LooksLikeDot(const DotGridSearchState& state, QVPoint a, QVPoint b, QVPoint c);
// Whether the list (ascending by x) has a point within 1.2 spacings of p's x.
bool HasDotNearX(QVPoint p, const std::vector<QVPoint>& sortedByX, double spacing);

constexpr QVPoint MidPoint(QVPoint a, QVPoint b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }
// One step beyond a, away from b.
constexpr QVPoint ReflectFirst(QVPoint a, QVPoint b) { return {2 * a.x - b.x, 2 * a.y - b.y}; }
// One step beyond b, away from a.
constexpr QVPoint ReflectSecond(QVPoint a, QVPoint b) { return {2 * b.x - a.x, 2 * b.y - a.y}; }
bool ContainsPoint(const std::vector<QVPoint>& points, QVPoint point);

// The lower quartile of the dots' distances to their nearest later neighbour (within a window of four module sizes to
// the right); pairs under 2.5 module sizes apart add their direction to the histogram. The module size when no dot
// lies in the quad's bounding cells.
double EstimateDotSpacing(const QVSpatialIndexOfMarkMatrix& index, const QuadPoints& corners,
                          const std::vector<QVPoint>& dots, float moduleSize, std::array<int, 180>* histogram);

// The histogram smoothed over eleven bins with weights falling by a tenth a bin, mirrored at the ends; the running sum
// is truncated after every term.
std::array<int, 180> SmoothDotDirections(const std::array<int, 180>& histogram);
// The peak of the smoothed histogram over the 30 angles from `first` (angles of 180 and more read the bin 180 lower);
// ties move the peak by half their number. An all-zero window gives 15.
int FindDotDirectionPeak(const std::array<int, 180>& smoothed, int first);

// Sets nn, pitch, the two diagonal directions, A and B, the quad centre and the two diagonals through it. False when
// no dot had a neighbour or the first diagonal gives no step along the rows: nothing can be searched then.
bool EstimateLatticeDirections(DotGridSearchState& state);
// Finds the dot nearest the quad centre ring by ring and clips the two diagonals through it to the top and bottom
// edges. False when a diagonal does not meet both.
bool AnchorCentreDiagonals(DotGridSearchState& state);

// Steps a line parallel to the top edge down the area a pitch at a time and makes a row of the dots near each
// position; dots the row's spacing predicts, and the image confirms, are added. False when no rows start, a row line
// misses a side, there are 200 rows or more or fewer than 5, or the time runs out.
bool SweepDotRows(DotGridSearchState& state);
// Adds to the row the single dots missing between two dots, and those beyond a pair next to a wide gap.
void FillRowGaps(DotGridSearchState& state, size_t row);

// Walks a line of each diagonal family sideways across the code from the centre diagonals, keeping the lines that
// carry enough dots and the sparse ones beyond them. False when a line misses the first or last row or a side, on a
// time-out, or after more than 200 steps of a family.
bool WalkDotColumns(DotGridSearchState& state);
// Adds to the rows the dots that the column lines predict (between dots two rows apart, one beyond the last, and
// where a column crosses a row without a dot), then removes the dots seen on fewer than two column lines. False on
// a missing crossing, a time-out, more than 200 steps of a family, a line outgrowing the image or level lines.
bool CompleteDotRows(DotGridSearchState& state);
// Adds to the rows the dots that one column line with these dots predicts; false when a needed crossing is missing.
// Along the second family crossings are taken without the grey test.
bool CompleteRowsFromColumn(DotGridSearchState& state, const QV_LineSegmentEnhanced& column,
                            const std::vector<int>& ids, bool secondFamily);

// Adds dots at the in-row spacing towards the row's ends, when the end dot is over 2.5 A from the side, and inside
// gaps wider than 3 A.
void FillRowEndsAndGaps(DotGridSearchState& state, size_t row);
// Makes every row regular: dots towards its ends and inside gaps that are too wide, dots between the neighbour row's
// where a gap remains, and row starts trimmed so that the rows alternate in which starts a dot further left. False on
// a time-out, on rows left without dots, or with fewer than two rows.
bool RegulariseDotRows(DotGridSearchState& state);

// The row and column count from the regular rows, every module's position (a dot of the row, or between the dots of
// the rows above and below), the candidate dots matched to grid cells and further sizes to try. Nothing when a row is
// too short for the width, a cell needs a point that no row has, or the time runs out.
std::optional<DotGridResult> BuildDotModuleGrid(DotGridSearchState& state);

// The whole search over a code area: its corners (clockwise, the first edge the symbol's top), module size and
// candidate dot centres, on the grey image. Nothing when the quad is not convex and clockwise, on a time-out, or when
// any step fails.
std::optional<DotGridResult> SearchDotGrid(const QVMatrix& image, const QuadPoints& corners, float moduleSize,
                                           const std::vector<QVPoint>& centres,
                                           const QVTimeoutChecker* timeout = nullptr);

}  // namespace quorvex::qcr
