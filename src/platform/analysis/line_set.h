#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/analysis/contour_image.h"
#include "platform/analysis/line_fit.h"
#include "platform/analysis/spatial_index.h"
#include "platform/core/line_segment.h"
#include "platform/core/ref.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/pixel_memory.h"

namespace quorvex {

// A straight stretch of a contour. The ink lies to the right of it (side 1), so the two edges of a bar run opposite
// ways, and where two lines meet the end of one touches the start of the other.
//
// Its record is named by what the searches read: the four byte counters are the two deviations, the contour
// identifier is `contourIndex`, and in place of one packed kind word and one extent word it keeps `bordersHole` and
// the stretch of contour points (`firstPoint`, `pointCount`) that the line stands for, so no search unpacks bits.
struct QV_ContourLine : QV_LineSegmentEnhanced {
  // How far the contour strays to one side of the line, in whole pixels.
  struct Deviation {
    uint8_t mean = 0;
    uint8_t greatest = 0;
  };

  using QV_LineSegmentEnhanced::QV_LineSegmentEnhanced;

  float length = 0;  // GetRealLength and GetAngle, which every search asks for.
  int angle = 0;
  // Its link into the contour it was fitted on: the contour, and the stretch of that contour's points from its start
  // onward. The line's start and end therefore lead away from it with steps -1 and +1 along the contour; no list of
  // links per end is kept.
  int contourIndex = -1;
  int firstPoint = 0;  // The position of its start on the contour.
  int pointCount = 0;  // The contour points it stands for; more than its pixel length where the edge is ragged.
  int previous = -1;   // The neighbouring lines on the same contour.
  int next = -1;
  bool bordersHole = false;
  std::array<Deviation, 2> deviations{};
  std::array<int, 2> farthestPoints{-1, -1};  // contour positions of the farthest point on each side
};

// Lines by the cells they cross. Every line is on the finest level, and on each coarser one whose cells are no wider
// than the line is long.
class QVSpatialIndexOfLines : public QVSpatialIndex {
 public:
  // Where a single flag byte would mark a cell that holds an end of the line, two flags tell which end; IsMarked is
  // that one mark.
  struct Entry {
    int line = 0;
    bool holdsStart = false;  // True in exactly one cell of a level, so it serves to count each line once.
    bool holdsEnd = false;

    // Whether the line ends in this cell rather than merely crossing it.
    bool IsMarked() const { return holdsStart || holdsEnd; }
  };

  // A start or an end of a line, filed in the cell of the finest level that holds it.
  struct LineEnd {
    int line = 0;
    QVPoint point;
  };

  // A cell of the finest level is 2^blockSize pixels wide. Once `timeout` is spent the filing stops, and the index is
  // incomplete: it serves for nothing but to be given up.
  QVSpatialIndexOfLines(int rows, int columns, std::span<const QV_ContourLine> lines, int blockSize = kDefaultBlockSize,
                        const QVTimeoutChecker* timeout = nullptr);

  // Nothing for a cell outside the grid.
  std::span<const Entry> EntriesInCell(QVPoint cell, int level = 0) const {
    if (!HasCell(cell, level)) return {};
    const Level& grid = m_levels[level];
    const int number = CellNumber(cell, level);
    return {grid.entries.data() + grid.cellStarts[number], grid.entries.data() + grid.cellStarts[number + 1]};
  }
  // The starts (0) or the ends (1) of lines in a cell of the finest level, by line: the lines, in their order, of the
  // entries there that hold that end. Nothing for a cell outside the grid.
  std::span<const LineEnd> EndsInCell(QVPoint cell, int end) const {
    if (!HasCell(cell, 0)) return {};
    const EndFile& file = m_ends[end];
    const int number = CellNumber(cell, 0);
    return {file.ends.data() + file.cellStarts[number], file.ends.data() + file.cellStarts[number + 1]};
  }

 private:
  struct Level {
    WorkVector<int> cellStarts;
    WorkVector<Entry> entries;
  };

  struct EndFile {
    WorkVector<int> cellStarts;
    WorkVector<LineEnd> ends;
  };

  // Files those of the given lines that are no shorter than the level's cells are wide, and gives in `longer` those
  // that are no shorter than the next level's. On the finest level it also files the ends, when asked to.
  Level BuildLevel(std::span<const QV_ContourLine> lines, std::span<const int> filing, int level,
                   WorkVector<int>& longer, std::array<EndFile, 2>* ends, const QVTimeoutChecker* timeout) const;
  // The ends of the lines that the entries of the finest level hold, by cell and line.
  static void FileEnds(std::span<const QV_ContourLine> lines, std::span<const std::pair<int, Entry>> filed,
                       int cellCount, std::array<EndFile, 2>& ends, const QVTimeoutChecker* timeout);

  std::vector<Level> m_levels;
  std::array<EndFile, 2> m_ends;  // starts, ends
};

// How closely the lines of a binary image follow its contours.
enum class LineDetail {
  // Lines of contours of 16 points and more, at least 3.5 pixels long; a step of a pixel or two in an edge is smoothed
  // into the line, and at a hole's corner one of the two lines ends a diagonal pixel short.
  Smoothed,
  // Also the sides of single modules of three pixels and more, and the outer side of one of two pixels on an edge:
  // contours of 8 points and more, a sideways step of the contour ends one line and starts the next (in an edge too
  // short to show a step, a square turn from one pixel to the next does), a stretch shorter than 3.5 pixels is a line
  // where the contour turns square at both its ends, and two sides of a hole that meet square end at the pixel nearest
  // to where their axes cross.
  Exact,
};

// Work memory: on a picture of noise there are about as many lines as a tenth of its pixels.
using ContourLines = WorkVector<QV_ContourLine>;

// The straight lines along the contours of a binary image.
class QVImgLineSet : public QVObjectBase {
 public:
  // `skippedContours` is empty or has one flag for each contour.
  explicit QVImgLineSet(const QVContourImg& source, const std::vector<bool>& skippedContours = {},
                        LineDetail detail = LineDetail::Smoothed);
  // Lines that were drawn rather than traced, on an image of the given size. They belong to no contour.
  QVImgLineSet(int width, int height, std::vector<QV_ContourLine> lines, int blockSize);

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  const ContourLines& GetLinesVec() const { return m_lines; }
  // One index, of the cell size the set was made with: every search of a set asks for the same one.
  const QVSpatialIndexOfLines& GetSpatialIndexOfLines() const { return m_index; }

 private:
  static ContourLines WithMeasures(std::span<const QV_ContourLine> lines);

  int m_width;
  int m_height;
  ContourLines m_lines;
  QVSpatialIndexOfLines m_index;
};

// Where a line lies to a fraction of a pixel: the least-squares line through the points of `contour` that it stands
// for, less the corners at its ends, directed as the line, from the point on it nearest to the middle of the line's
// ends. Its ends are pixels, and a short line between two of them on a slanted edge can sit half a pixel off the edge
// and turn by degrees. With no contour (a drawn line, or an empty span) it is the chord, from the middle.
Axis ContourLineAxis(const QV_ContourLine& line, std::span<const QVPoint> contour);

// Joins lines that continue one another into one line: each join runs from the start of the first piece to the end
// of the last, and is made only when the two pieces turn by at most `angleTolerance` degrees, the gap between them
// is at most `maxGap` pixels and the two inner ends lie within a pixel and a half of the
// joined line. Neighbours on one contour are joined in contour order, never across the contour's starting point, so
// that a joined line still covers one stretch of its contour (its first point, point count and neighbour links are
// those of that stretch; its farthest points are unknown). With `acrossContours`, lines of different contours or of
// none are joined too, where the end of one lies near the start of the other (so with the ink on the same side);
// a join of two contours belongs to none, and no line keeps neighbour links.
// A `maxGap` of -1 asks for pieces that meet: along a contour, where neighbours share their corner point (a join
// over a short piece left out would cut a blurred corner off), and across contours within the pixel that rounding
// of drawn coordinates leaves; the rows of a stacked symbol line up only a narrow gap apart.
inline constexpr int kDefaultMergeGap = 0;
inline constexpr int kDefaultTouchGap = 1;
std::vector<QV_ContourLine> MergeLines(std::span<const QV_ContourLine> lines, int maxGap, int angleTolerance,
                                       bool acrossContours);

}  // namespace quorvex
