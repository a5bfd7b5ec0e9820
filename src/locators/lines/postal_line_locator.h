#pragma once

#include "locators/lines/line_locator_base.h"

namespace quorvex::qcr {

// Grows groups of bar edges sideways into postal areas. The offsets of a group grow towards the left of its seed.
class QCRPostalCodeLineLocator : public QCRLineSegsLocatorBase {
 public:
  using Edges = std::vector<ZoneMemberRecord>;
  enum class Origin { SeedLine, Statistics };

  using QCRLineSegsLocatorBase::QCRLineSegsLocatorBase;

  // Appends the area of the group, if it is one. The group may be empty; it comes back grown, cut at its first wide
  // gap and paired anew. `level` is that of the walk that has met the seed.
  bool LocatePostalCodes(CodeAreaList& areas, Edges& edges, int seed, int level, Origin origin);

 private:
  // One growth of a group.
  struct Growth {
    Edges& edges;
    int level;
    int missLimit;                                     // in cells along the code
    std::vector<std::pair<int, uint8_t>> savedStates;  // of the lines that the group holds
    int examined = 0;                                  // lines looked at, for the clock
    bool timeSpent = false;
  };

  // A strip across the bars, through one point of the bar edge at an end of the group.
  struct Window {
    ZoneMemberRecord end;
    Alignment anchor;
    QuadPoints corners;
  };

  void Hold(Growth& growth, int line);
  bool GrowGroup(Edges& edges, int seed, int level);
  void SearchBeside(Growth& growth, ZoneMemberRecord end);
  void GrowPostalLineGroup(Growth& growth, const Window& window, int windowWidth);
  void WalkCells(Growth& growth, const Window& window, std::span<const QVPoint> cells, int missLimit);
  std::optional<ZoneMemberRecord> Qualify(int line, const Window& window) const;
  bool BuildPostalAreaFromLines(QCR_CodeArea& area, const Edges& edges) const;
};

}  // namespace quorvex::qcr
