#pragma once

#include <optional>
#include <span>
#include <vector>

#include "locators/qr/finder_candidate.h"
#include "locators/zone_locator.h"
#include "platform/analysis/spatial_index.h"

namespace quorvex::qcr {

// The finder-pattern logic of the contour, line and direct-scan locators of QR and Micro QR codes.
class QCRQRLocatorBase : public QCRBarcodeZoneLocatorBase {
 public:
  using Areas = std::vector<QVRef<QCR_CodeArea>>;
  // From this score on, MatchNeighbourPattern has linked two patterns.
  static constexpr int kLinkScore = 75;

  using QCRBarcodeZoneLocatorBase::QCRBarcodeZoneLocatorBase;

  // Completes a new candidate: measures its surroundings, looks for timing patterns, decides its kind, ranks its sides.
  void CollectPatternCandidates(QRFinderPatternCandidate& candidate) const;

  // Appends an area for each triple, then for each remaining pair and single pattern. `index` holds the centres of the
  // candidates that are not Micro QR patterns. With `verify`, a triple around another pattern is dropped.
  void AssembleQRPatterns(QRFinderCandidates& candidates, Areas& areas, const QVSpatialIndexOfPolygons& index,
                          bool verify) const;

  // A narrow triangle from the start of a line in its direction, 10 degrees to either side.
  static QuadPoints SectorAlong(const QV_LineSegmentEnhanced& line, int radius);
  // The ids in the cells of that sector, except one. This is `CollectQRSideWedgeCells` (also `CollectSectorCells`)
  // followed by `CollectPolygonIdsInCells` (also `CollectPatternIdsInCells`): the cells are read as they are walked,
  // at the block size of the index given, the index of the candidates' centres whichever lines they came from. The
  // index is passed in, so there is no `useLineIndex` flag to choose between the line index and the polygon index.
  static std::vector<int> CollectPatternIdsInSector(const QVSpatialIndexOfPolygons& index,
                                                    const QV_LineSegmentEnhanced& line, int radius, int excludedId);
  // Links pattern `id` to the nearest fitting one of `ids` beyond a side. Returns the link's score, 0 to 105. This is
  // `ScoreQRCandidateSide` under the assembly's name; the line search calls it with `strict` set.
  int MatchNeighbourPattern(std::vector<int> ids, QRFinderCandidates& candidates, int id, int side, bool strict) const;
  // A right angle of linked patterns with `id` at its corner; marks the three as used. Also known as
  // `FindQRFinderTriple`, the name the line search's follow-up gives it.
  static std::optional<AssembledQRPatternIndex> FindPatternTriple(QRFinderCandidates& candidates, int id);
  // Null when the outer sides of the patterns do not meet near the image. This is `BuildQRCodeAreaFromTriple`: it makes
  // the area itself rather than filling one the caller made, so an area without a family is never handed out.
  QVRef<QCR_CodeArea> BuildCodeAreaFromTriple(const AssembledQRPatternIndex& triple,
                                              const QRFinderCandidates& candidates) const;
  // True also without an area. This is `CheckQRCodeAreaAgainstCandidates`. A pattern counts as another finder when
  // its area, not its module size, lies strictly within 0.8 to 1.2 times the triple's mean area. Kept so: this is the
  // assembly's own check, and the line search's follow-up asks the same one rather than a second by module size.
  static bool CheckNoPatternInsideArea(const QRFinderCandidates& candidates, const AssembledQRPatternIndex& triple,
                                       const QCR_CodeArea* area);

  // Guessed areas for unused linked pairs, and for unused single patterns. They return how many they appended.
  int SupplementPatternForType1(QRFinderCandidates& candidates, Areas& areas) const;
  int SupplementPatternForType3(QRFinderCandidates& candidates, Areas& areas) const;

 private:
  std::optional<AssembledQRPatternIndex> SearchTriple(QRFinderCandidates& candidates, int id,
                                                      const QVSpatialIndexOfPolygons& index) const;
  bool ReplaceByEvenTriple(QRFinderCandidates& candidates, AssembledQRPatternIndex& triple,
                           const QVSpatialIndexOfPolygons& index) const;
};

}  // namespace quorvex::qcr
