#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "codemodel/code_area.h"
#include "platform/analysis/contours.h"
#include "platform/analysis/mark_index.h"
#include "platform/core/quad.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"

namespace quorvex {
class QCR_BarcodeReaderTaskSetting;
}

namespace quorvex::qcr {

// Which codes of separate marks are looked for; thresholds differ throughout. It stands for both the mode and the
// family mask of the search: DotCode is mode 3, and DataMatrix the direct-part-marked search that the family masks 4
// (DataMatrix) and 8 (QR) ask for, which share their thresholds.
enum class MarksFamily { DataMatrix = 1, DotCode = 3 };

// Finds two-dimensional codes whose modules are separate blobs (marks) in a binary image: DotCode, and DataMatrix or QR
// codes marked directly on parts. Each area found holds its grid in its refine record. Of the caller's contour image
// the search needs only the time-out checker, so that is what it takes. `family` is the `targetFamily` of the search.
void LocateByMarksStatistics(const QVMatrix& binaryImage, const QVTimeoutChecker* timeout, CodeAreaList& results,
                             MarksFamily family, const QCR_BarcodeReaderTaskSetting* taskSetting);

using BinRange = std::pair<int, int>;  // first and last bin, both included
using BinRun = std::pair<int, int>;    // first bin and one past the last

// The typical size and the size range of one class of marks.
struct MarkSizeClass {
  int peakWidth = 0;
  int peakHeight = 0;
  int minWidth = 0;
  int maxWidth = 0;
  int minHeight = 0;
  int maxHeight = 0;
  bool Holds(int width, int height) const {
    return width >= minWidth && width <= maxWidth && height >= minHeight && height <= maxHeight;
  }
};

// Two grid directions (degrees, 0 to 179, the smaller first) and how well the marks follow them, 0 to 100.
struct DirectionPair {
  int a = 0;
  int b = 0;
  int score = 0;
};

// Helpers that depend on nothing of a search.
// A contour's bounding box, its number of boundary points and the area they enclose.
struct ContourShape {
  int width = 0;
  int height = 0;
  int pointCount = 0;
  double area = 0.0;
};
// Whether a contour is a mark: compact, not too ragged, and, on an image that no morphology has changed, at least
// 1 pixel thick both ways and mostly filled.
bool IsMark(const ContourShape& shape, bool morphologyApplied);
// The size class of the marks of one width range and one height range: `widthCounts` counts, from the range's first
// width on, the widths of those whose height lies in `heightRange`.
MarkSizeClass BoundSizeClass(BinRange widthRange, const std::vector<int>& widthCounts, BinRange heightRange,
                             int peakHeight);
// Whether the values counted by a histogram (bin i standing for first + i) have a standard deviation above half their
// mean, all in float.
bool IsHistogramSpread(const std::vector<int>& histogram, int first);
bool TakeNextHistogramPeak(const std::vector<int>& histogram, std::vector<int>& peaks, std::vector<BinRange>& ranges);
void MergeSimilarPeaks(std::vector<BinRange>& ranges, std::vector<int>& peaks);
std::array<int, 180> SmoothDirectionHistogram(const std::array<int, 180>& histogram);
std::vector<std::pair<int, int>> FindDirectionPeaks(const std::array<int, 180>& histogram);  // (direction, value)
// Roughly perpendicular pairs of direction peaks (highest first), scored by the share of the links that follow them;
// `partnerless` when the strongest peak found no partner; `endedOnWeakPair` when a pair scored below 60 ended the
// search.
struct DirectionPairing {
  std::vector<DirectionPair> pairs;
  bool partnerless = false;
  bool endedOnWeakPair = false;
  // Whether a DotCode block keeps these pairs, or looks at its nearest links for a checkerboard: a weak pair ends the
  // estimation at once, even after the strongest peak found no partner.
  bool Stands() const { return endedOnWeakPair || (!pairs.empty() && !partnerless); }
};
DirectionPairing PairDirectionPeaks(const std::vector<std::pair<int, int>>& peaks, int links, int marks,
                                    MarksFamily family);
// The directions from the marks of a block to their near neighbours, as one try of the grid estimation counts them.
struct GridLinkCounts {
  std::array<int, 180> directions{};
  std::array<int, 180> close{};  // DotCode's nearest links, on its first try only
  int links = 0;                 // the links of this try in `directions`
};
// How far from a mark its neighbours are looked for, in pixels, on the first (0) or the second (1) try.
float GridNeighbourReach(MarksFamily family, int attempt, int pitch);
// Counts one link to a neighbour, its length truncated and its angle undirected, for the try `attempt`.
void CountGridLink(GridLinkCounts& counts, int length, int angle, MarksFamily family, int attempt, int pitch);
// Whether three strong direction peaks (highest first) show a checkerboard: one perpendicular, within `tolerance`,
// to the bisector of the other two.
bool ShowsCheckerboard(const std::vector<std::pair<int, int>>& peaks, int tolerance);
bool PointInZoneQuad(int x, int y, const std::array<QVPoint, 4>& corners);
// Whether a zone just built stays: a DotCode zone needs more than a few pixels and fewer than thousands of members.
bool KeepsBuiltZone(MarksFamily family, int quadArea, std::size_t members);
// The area enclosed by a contour's boundary points, unsigned (`QVContour::CalcContourArea` without orientation).
double PolygonArea(std::span<const QVPoint> points);
// How far lengths lie from multiples of the period, on average, in percent of the period (0 to 50).
int MeanPeriodDeviation(const std::vector<int>& lengths, int period);
// Per bin, the smallest and the largest projection seen; (-1, -1) for an empty bin.
using BinExtremes = std::vector<std::pair<int, int>>;
// Counts a projection `position` pixels along into its bin of `binWidth`, and widens the bin's extremes by it; a bin
// outside the profile counts nothing.
void CountInProfile(int position, int binWidth, std::vector<int>& profile, BinExtremes* extremes);
BinRun FindProfileRun(std::vector<int>& profile, bool dotMode, bool strict, int gapLimit, const BinExtremes* extremes);
bool IsGoodZone(const CodeAreaRefineInfo& zone, int leftoverLimit = 35);
// Whether the zones of the first search stand, judged by the first of them alone; a leftover of 35 still passes.
bool FirstSearchSuffices(const CodeAreaList& results);
// Flags a DotCode area whose edges do not each run along a row of its members, within 0.8 pitch, evenly.
void FlagWeakEdges(QCR_CodeArea& area);
// DotCode areas, much denser first, then much larger, then denser.
void OrderDotCodeAreas(CodeAreaList& areas);
// The members listed in the cells that a block covers, its level's cells taken as the finest ones: column by column,
// from the top of each.
std::vector<int> CollectBlockMarks(const QVSpatialIndexOfMarkMatrix& index, const MarkIndexBlock& block);

// Clears, in the image the next pass reads, the bounding box of each zone already kept, cut to the image.
void ClearZoneBoxes(QVMatrix& image, const CodeAreaList& areas);

// A morphology filter of the working image: an operation of QVBlur::Morphology and the side of its square kernel.
struct MorphologyFilter {
  int operation = 0;
  int size = 1;
  bool operator==(const MorphologyFilter&) const = default;
};

// What a zone found under `inEffect` suggests to try next, and whether it asks for another try. A good zone
// suggests nothing.
struct MorphologySuggestion {
  std::optional<MorphologyFilter> filter;
  bool asksForMore = false;
};
MorphologySuggestion SuggestNextFilter(const CodeAreaRefineInfo& zone, MorphologyFilter inEffect);

// The bookkeeping of one morphology search: the filters still to try, the one that the best-scored zone suggested
// first; the tries that brought nothing better; the best zone seen. The first try reads the image unfiltered.
class MorphologySearch {
 public:
  // `binary` is what the zones kept were found in.
  explicit MorphologySearch(const QVMatrix& binary) : m_binary(binary) {}

  // False once every filter listed has been tried, or three tries brought nothing better.
  bool HasNextTry() const;
  // The filter of the coming try; none while nothing has been suggested.
  std::optional<MorphologyFilter> StartTry();
  // A try that found no zone; `smallestMarkWidth` is INT_MAX when it met no marks at all.
  void NothingFound(int smallestMarkWidth);
  // Keeps the good zones of a try in `results` and lists what the others suggest. False when no further try is
  // wanted: zones are kept and none of this try asked for more.
  bool Found(const CodeAreaList& found, CodeAreaList& results);
  // For a search that kept nothing: the best zone seen, when enough members support it.
  void AddFallback(CodeAreaList& results) const;

 private:
  // `MorphologyCandidate`: one filter setting to try, with the score of the zone that suggested it.
  struct Candidate {
    int score = 0;  // of the zone that suggested the filter; 0 when a try found nothing
    MorphologyFilter filter;
  };
  void Keep(QCR_CodeArea& area) const;

  const QVMatrix& m_binary;
  std::vector<Candidate> m_candidates;
  int m_next = -1;
  int m_failures = 0;
  int m_bestScore = 0;
  QVRef<QCR_CodeArea> m_best;
  MorphologyFilter m_inEffect{.operation = 3, .size = 1};
  int m_previousSize = 1;
};

// The state of one localisation call.
class MarksStatisticsLocator {
 public:
  MarksStatisticsLocator(const QVMatrix& binaryImage, const QVTimeoutChecker* timeout, MarksFamily family,
                         const QCR_BarcodeReaderTaskSetting* taskSetting);

  void LocateWithMorphologySearch(CodeAreaList& results, bool secondSearch);
  void SelectZones(CodeAreaList& results);
  void FitZonesToImage(CodeAreaList& results);
  bool Stopped() const { return IsNeedExiting(m_timeout); }
  bool IsDotCode() const { return m_family == MarksFamily::DotCode; }

  // One pass over the working image: gives the smallest mark size met, or a negative value on failure.
  int LocateZonesOnce(CodeAreaList& found, bool secondSearch);
  int SelectMarks(std::vector<int>& selected);
  void ClassifyMarkSizes(const std::vector<int>& selected, const std::vector<QVPoint>& centres);
  int EstimateMarkPitch(const MarkIndexBlock& block, int sizeClass) const;
  std::vector<int> CollectBlockMarks(const MarkIndexBlock& block) const;
  std::vector<DirectionPair> EstimateGridDirections(const std::vector<int>& marks, int sizeClass, int pitch) const;
  void BuildZonesOfBlock(CodeAreaList& found, const std::vector<int>& marks, const MarkIndexBlock& block, int sizeClass,
                         int pitch);
  // Adds marks along bars of merged marks that follow a grid direction; the number added.
  int CompleteSolidLines(const MarkIndexBlock& block, std::vector<int>& marks, CodeAreaRefineInfo& record,
                         int sizeClass);
  void MeasureAxisPitches(int sizeClass, const std::vector<int>& marks, CodeAreaRefineInfo& record,
                          bool fromMembers) const;
  void GrowZoneQuad(const std::vector<int>& marks, const MarkIndexBlock& block, CodeAreaRefineInfo& record,
                    int sizeClass) const;

  // The zone corners where the lines at the ends of the two runs meet.
  std::array<QVPoint, 4> BuildQuadFromRuns(const CodeAreaRefineInfo& record, int pitchA, int pitchB, BinRun runA,
                                           BinRun runB, const MarkIndexBlock& block) const;
  const std::vector<MarkSizeClass>& SizeClasses() const { return m_classes; }
  const std::vector<std::vector<QVPoint>>& ClassMembers() const { return m_classMembers; }

 private:
  void PrepareContours(bool secondSearch);
  void ClearBlock(const MarkIndexBlock& block);
  // The class members listed in the cells of a half-box reaching `reach` to the right of p, that come after p.
  template <class Visit>
  void VisitLaterNeighbours(int sizeClass, QVPoint p, int reach, Visit visit) const;
  bool ClassIsTooSpread(int sizeClass) const;
  int QuietZoneModules() const;
  std::vector<int> ProjectMarks(int angle, const MarkIndexBlock& block, const std::vector<int>& marks, int binWidth,
                                int sizeClass, const std::optional<QV_Quad>& quad, BinExtremes* extremes) const;
  QVRect BlockRect(const MarkIndexBlock& block) const;
  void EraseInnerContours();

  const QVMatrix& m_binary;
  const QVTimeoutChecker* m_timeout;
  MarksFamily m_family;
  const QCR_BarcodeReaderTaskSetting* m_taskSetting;
  ContourptsAndHierarchySet m_contours;
  bool m_hasContours = false;
  // The contours of the binary image itself, kept from the first pass for the second search, which starts there.
  std::optional<ContourptsAndHierarchySet> m_binaryContours;
  bool m_workingIsBinary = false;
  QVMatrix m_erased;
  QVMatrix m_working;
  std::vector<MarkSizeClass> m_classes;
  std::vector<int> m_classLevels;  // the index level of the block each class was found in
  std::vector<QVPoint> m_markCentres;
  std::vector<std::vector<QVPoint>> m_classMembers;
  std::vector<std::vector<int>> m_widthHistograms;
  std::vector<std::vector<int>> m_heightHistograms;
  bool m_morphologyApplied = false;
  QVSpatialIndexOfMarkMatrix m_index;
  int m_zoneCounter = 0;
};

template <class Visit>
void MarksStatisticsLocator::VisitLaterNeighbours(int sizeClass, QVPoint p, int reach, Visit visit) const {
  const int rows = m_working.GetRows();
  const int columns = m_working.GetCols();
  const int top = std::max(0, p.y - reach);
  const int bottom = std::min(p.y + reach, rows - 1);
  const int right = std::min(p.x + reach, columns - 1);
  const QV_Quad halfBox(QVPoint(p.x, top), QVPoint(right, top), QVPoint(right, bottom), QVPoint(p.x, bottom));
  const std::vector<QVPoint>& members = m_classMembers[sizeClass];
  for (const QVPoint cell : halfBox.GetAllPixels(m_index.CellLog(), columns, rows))
    for (const int member : m_index.GoodList(cell.y, cell.x)) {
      const QVPoint o = members[member];
      if (o.x > p.x || (o.x == p.x && o.y > p.y)) visit(o);
    }
}

}  // namespace quorvex::qcr
