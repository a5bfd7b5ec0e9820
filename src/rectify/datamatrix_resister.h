#pragma once

// The DataMatrix resister. On the grid road it finds the two solid sides of the finder, walks the timing sides and
// the boundaries between data regions module by module, and assembles one line group per module boundary; their
// crossings, with a ring one module outside, are the grid that the area is rectified from.

#include <array>
#include <vector>

#include "rectify/deformation_resister.h"

namespace quorvex::qcr {

class ResistDeformationDataMatrix final : public ResistDeformationByLines {
 public:
  ResistDeformationDataMatrix(const QVMatrix& grayImage, const QCR_CodeArea& area, int scale,
                              const DeformationResistingModeSetting& setting, const QVTimeoutChecker* timeout,
                              float moduleSize);

  // One traced row of alternating modules: a timing side or the alternating half of a region boundary.
  struct BoundaryTrack {
    bool found = false;
    int groupId = -1;             // the group of the border line beside it
    std::vector<QVPoint> points;  // one per module edge
    std::vector<int> lineIds;     // the edge line's group at each point, -1 where colours alone placed it
    bool ascending = true;        // false when walked toward decreasing coordinates
  };
  // One data region: the groups of the border lines along its top and right edges, the groups met along those
  // edges, and its top-right corner.
  struct DataMatrixRegion {
    std::array<int, 2> edgeGroups{-1, -1};
    std::array<std::vector<int>, 2> edgeLineIds;
    QVPoint corner{-1, -1};
  };
  enum class SideCheck { None = 0, Before = 1, After = 2 };

  // Walks along an axis over alternating modules from `start` and records a point per module edge. True when the
  // walk ended normally.
  bool TraceModuleTrack(std::vector<QVPoint>& points, std::vector<int>& lineIds, bool forward, int axis, int stopGroup,
                        SideCheck sideCheck, QVPoint start, QVPoint limitA, QVPoint limitB);
  // The group of the border line beside a traced track, extended along it; -1 for none.
  int FindTrackBorderGroup(const std::vector<QVPoint>& points, bool borderBefore, bool forward, int family);
  // Traces a region boundary both ways from a point and extends the border groups of both halves.
  bool TraceBoundaryThroughPoint(QVPoint point, bool vertical, bool sideCheck, std::vector<QVPoint>& first,
                                 std::vector<QVPoint>& second);
  // Where a horizontal and a vertical track cross; (-1, -1) when they do not.
  QVPoint FindTrackCrossing(std::vector<QVPoint> horizontal, bool horizontalAscending, std::vector<QVPoint> vertical,
                            bool verticalAscending) const;
  // Whether most pixels of the square of radius r around the point are dark.
  bool IsMostlyCodePixels(QVPoint point, int r) const;

  const std::array<int, 2>& SolidSideGroups() const { return m_solidSideGroups; }
  const std::array<int, 2>& TimingSideGroups() const { return m_timingSideGroups; }
  const std::array<int, 2>& RegionCounts() const { return m_regionCount; }
  const std::array<int, 2>& ModuleCounts() const { return m_moduleCount; }
  bool GridLinesAssigned() const { return m_gridLinesAssigned; }

 private:
  void BuildLineGroups();
  void BuildRegions();
  void FindSolidSides();
  int BestSolidSide(const std::vector<int>& candidates, int family, int sideLength);
  void TraceTimingSides();
  void TraceInnerBoundaries(int i);
  void FindRegionCorners();
  void TraceRegionEdges();
  void AssembleGridLines();
  void BuildGridPoints();
  bool HasCodePixelsInside(const GroupLineSegment& group, bool side) const;
  void ConnectTrackGroups(DataMatrixRegion& region, int family, bool forward);
  void TrimGridLinesToBorders(std::array<std::vector<int>, 2>& lists, int top, int bottom, int left, int right);
  std::vector<int> GroupsInBand(const QV_Quad& band, int family) const;
  DataMatrixRegion& Region(int row, int column) {
    return m_regions[static_cast<size_t>(row) * m_regionCount[0] + column];
  }

  std::array<int, 2> m_solidSideGroups{-1, -1};   // bottom (family 0), left (family 1)
  std::array<int, 2> m_timingSideGroups{-1, -1};  // top (family 0), right (family 1)
  std::array<std::vector<QVPoint>, 2> m_timingPoints;
  bool m_regionsCounted = false;
  bool m_gridLinesAssigned = false;
  std::array<std::vector<int>, 2> m_timingLineIds;
  // [0] horizontal region boundaries, the top timing side first; [1] vertical ones, the right timing side last.
  std::array<std::vector<BoundaryTrack>, 2> m_boundaryTracks;
  std::array<BoundaryTrack, 2> m_timingTracks;
  std::array<int, 2> m_regionCount{-1, -1};  // across, down
  std::array<int, 2> m_regionSize{-1, -1};
  std::array<int, 2> m_moduleCount{-1, -1};
  std::vector<DataMatrixRegion> m_regions;  // row-major
};

}  // namespace quorvex::qcr
