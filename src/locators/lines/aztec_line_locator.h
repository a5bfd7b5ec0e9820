#pragma once

#include <array>
#include <optional>

#include "locators/lines/line_classifier.h"

namespace quorvex::qcr {

// Takes a line and the two lines at its ends for three sides of the square ring around an Aztec bullseye, and grows
// that square to the border of the symbol. On a binary image the rings are counted in the pixels; on a line set
// without an image (shapes drawn on a page) the lines inside the ring tell the size of the bullseye.
class QCRAztecLineLocator : public QCRLineSegsLocatorBase {
 public:
  using QCRLineSegsLocatorBase::QCRLineSegsLocatorBase;

  // Appends the symbol's area. Sets `seed` to -1 when the time is spent.
  bool LocateZones(CodeAreaList& areas, const std::array<LineNeighbour, 2>& partners, int& seed);

  // The lines of a core that run along or across the seed, with their shortest length.
  struct CoreCensus {
    int count = 0;
    int parallel = 0;
    int perpendicular = 0;
    float shortest = 0;
  };
  CoreCensus CountLinesInsideCore(const QuadPoints& corners, int seed, const std::array<LineNeighbour, 2>& partners,
                                  float sizeEstimate) const;
  // 11 or 7 when as many runs of about equal length follow each other between the points, else -1.
  int CountRingRuns(QVPoint from, QVPoint to) const;
  // `sides` are where the core's sides lie, to a fraction of a pixel, from `core[i]` to `core[i + 1]`.
  std::optional<QuadPoints> FindSymbolBorder(const QuadPoints& core, const std::array<Axis, 4>& sides,
                                             float moduleSize) const;
  // Whether the single dark module in the middle of the bullseye is there, drawn as short lines both ways.
  bool CheckCentreModules(QVPoint centre, int seedDirection, int seed, const std::array<LineNeighbour, 2>& partners,
                          float moduleSize) const;

 private:
  // Each side falls back on the line set's own where the binary image has none. A matrix has both sides or neither, so
  // this is the same as taking both from the line set when either is missing.
  int Width() const { return Image().GetCols() > 0 ? Image().GetCols() : m_lineSet.Width(); }
  int Height() const { return Image().GetRows() > 0 ? Image().GetRows() : m_lineSet.Height(); }
  bool IsInImage(QVPoint p) const { return p.x >= 0 && p.y >= 0 && p.x < Width() && p.y < Height(); }
  QVPoint ClampIntoImage(QVPoint p) const;

  std::optional<int> RingCount(const QuadPoints& core, const QuadPoints& censusCorners, const CoreCensus& census,
                               QVPointF centre, int seed, const std::array<LineNeighbour, 2>& partners) const;
  bool HasContent(const QuadPoints& band, const QV_LineSegmentEnhanced& inner) const;
  Axis WhereLies(const QV_ContourLine& line) const;
  std::array<Axis, 4> CoreSideAxes(const QuadPoints& core, int seed,
                                   const std::array<LineNeighbour, 2>& partners) const;
  float RefineSideOffset(const QV_LineSegmentEnhanced& side, const Axis& sideAxis,
                         const QV_LineSegmentEnhanced& lastContent, float moduleSize, float offset) const;
  static bool IsFoundationLine(int line, int seed, const std::array<LineNeighbour, 2>& partners) {
    return line == seed || line == partners[0].line || line == partners[1].line;
  }
};

}  // namespace quorvex::qcr
