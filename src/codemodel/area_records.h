#pragma once

// What the locators, the classifiers and the decode attempts record on a code area, by symbol family.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/point.h"
#include "platform/imaging/matrix.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {

using PointPair = std::array<QVPoint, 2>;

// Which two edges of the area run along the bars, and so hold the start and the stop pattern. Bound search moves only
// the two edges that cross the bars. For a linear, DataBar or PDF417 area the classifier's AlongEdges0And2 means that
// the quadrilateral starts at the wrong corner; once the corners are turned it reads AlongEdges1And3.
enum class BarDirection { Unknown = 0, AlongEdges1And3 = 1, AlongEdges0And2 = 2 };

// What bound detection found out about one edge. Bound detection keeps its state in these records of the area, and
// skips an edge already found good, rather than in a search record of its own.
struct EdgeBound {
  bool good = false;  // the edge lies on the code's bound
  int score = 0;      // up to 200
  // The share of background just outside the edge; negative until measured.
  float confidence = -1.0f;
};

// ---- Linear codes ----

// How alike parallel cuts through the area are.
enum class LineSimilarity {
  Strong = 0,  // only a linear code looks like this
  Weak = 1,    // a stacked or matrix code remains possible
  NotMeasured = 2,
};

enum class WidthJudgement { None = 0, TooUniform = 1, Accepted = 2 };

// The one-dimensional classifier's findings. `similarity` is the classification word (`m_zoneKind`), 2 until the
// classifier writes it, and `widths` the word after it, 0 until then. The word that the fast scan clears so that its
// driver no longer skips the area is not this one: the fast scan keeps it on its candidate
// (`FastScanCandidate::areaDecoded`).
struct OneDVerdict {
  LineSimilarity similarity = LineSimilarity::NotMeasured;
  WidthJudgement widths = WidthJudgement::None;
  // Runs on a cut through the area; -1 until the classifier sets it. This is the classifier's score word too, which
  // the PDF417 verdict and the bound judgement read.
  int runCount = -1;
};

// How well one format fits the rows of an area.
// The format scan leaves the span of bars and the level as made; flags, a list and further counts that nothing reads
// are not kept.
// Its members are named for what they hold, without type prefixes, like the other records of an area.
struct OnedPossibleFormatEntry {
  std::array<int, 2> scores{};  // read forwards and backwards; -1 excludes the direction
  uint64_t format = ~uint64_t{0};
  // The decoded span of bars, when known.
  int firstBar = -1;
  int lastBar = -1;
  int scoreLevel = 0;
  std::array<int, 2> expandedBonus{};  // `m_nExpandedBonus`: from DataBar Expanded to Expanded Stacked, per direction
  bool scoredWithoutGuards = false;    // `m_bScoredWithoutGuards`
};

// What one attempt at an EAN/UPC symbol tells the next about its add-on.
// `bSkipMainDecode`, `nAddOnSpanStart`, `nAddOnSpanEnd` and `bAddOnReverse`, in that order.
struct DecodeAttemptState {
  bool skipMainDecode = false;
  int addOnSpanStart = -1;
  int addOnSpanEnd = -1;
  bool addOnReversed = false;
};

enum class DataBarKind { Omnidirectional = 0, Expanded = 1 };

// The DataBar words of an area are split by their readers: the finder rows, the reading direction, the found flags of
// the rows beyond edges 0 and 2 and the classified mark sit in ScanRowsInfo, which the decoders share; the kind and
// the per-edge completeness, which the bound adjusters test, sit here.
// `m_dataBarConfidence`, `m_dataBarKind` and the four `m_dataBarRowFlags` of the area are confidence, kind and
// completeTowardEdge.
struct DataBarInfo {
  float confidence = 0.0f;
  DataBarKind kind = DataBarKind::Omnidirectional;
  // Per edge: the finders found show that no further finder lies beyond it.
  std::array<bool, 4> completeTowardEdge{};
};

// ---- PDF417 ----

struct CodeAreaPDF417Info {
  bool HasPattern() const { return startPatternFound || stopPatternFound; }
  void Transform(const Matrix3& transform, float scale = 1.0f);
  // Takes the known widths anew from the ends of the patterns that were found.
  void MeasureCodewordWidths();

  bool startPatternFound = false;
  bool stopPatternFound = false;
  // 17 modules as measured on those patterns, in pixels; negative when unknown. The line locator's narrowest and
  // widest pattern widths are these two: no separate pair is kept for linear areas.
  float minCodewordWidth = -1.0f;
  float maxCodewordWidth = -1.0f;
  bool reversed = false;  // the start pattern lies at edge 1
  // The first two flags above are the record's two flag bytes; `stopPatternFound` is the right-side flag: the right
  // row indicator and the full stop pattern belong to the area.
  // The start/stop-measured flag: the locator has measured the patterns and put the start pattern at edge 3.
  bool orientationKnown = false;
  // The area is the two-dimensional component of a GS1 composite symbol.
  bool compositeComponent = false;
  bool compositeInverted = false;  // that component is light on dark
  int compositeColumns = -1;       // 2 to 4, as the linear component implies
  // The wide-pattern confidence, which is the MicroPDF417 verdict: 0 while undecided, 100 when the locator saw the
  // wide spans of row address patterns.
  int microPdf417Evidence = 0;
  PointPair startPatternPoints{{{-1, -1}, {-1, -1}}};
  PointPair stopPatternPoints{{{-1, -1}, {-1, -1}}};
};

// ---- QR and Micro QR ----

struct CodeAreaFinderPattern {
  // A pattern that a locator or classifier has scored.
  bool IsPresent() const { return score >= 0; }
  // A pattern with a module size: the test by which the record counts as present where the area is mapped into
  // another image and where bound detection reads the patterns. The two tests can part, so each caller asks the one
  // it means.
  bool IsMeasured() const { return moduleSize > 0; }

  float moduleSize = -1.0f;
  // Kept in fractions of a pixel rather than whole ones: the area is mapped between section, task and rectified
  // images and back, and a centre rounded at every mapping would drift by up to a pixel each time.
  QVPointF centre;
  std::array<QVPoint, 4> corners{};
  // The pattern's value word is held as two fields: `innerCorner`, and `score`, whose -1 marks an absent pattern.
  // Every pattern that is present has a score, so the two say the same of which corners hold one.
  int innerCorner = 0;             // index of the corner that faces the symbol's body
  std::array<int, 4> sideOrder{};  // the sides, most likely to face a neighbouring pattern first
  int score = -1;                  // 0 to 100; -1 when the corner has no pattern
  int confidence = 100;
};

// A timing pattern that starts at a finder pattern. This is the `TimingLineInfo` record, named for the code area that
// holds two of them at each corner. What the code area calls the line's length and index are its module size and
// score: -1 in a fresh record, and a score of 0 or more marks a record in use.
struct CodeAreaFinderLine {
  bool IsPresent() const { return score >= 0; }

  QVPoint start{-1, -1};
  QVPoint end{-1, -1};
  float moduleSize = -1.0f;
  int score = -1;
};

struct QRInfo {
  // Maps the points; sizes are multiplied by `scale`.
  void Transform(const Matrix3& transform, float scale = 1.0f);
  int FinderCount() const {
    int count = 0;
    for (const CodeAreaFinderPattern& finder : finders) count += finder.IsPresent() ? 1 : 0;
    return count;
  }

  // One per vertex. In an oriented area vertex 2 is the corner without a pattern.
  std::array<CodeAreaFinderPattern, 4> finders;
  // Per vertex: toward the next vertex, then toward the previous one.
  std::array<std::array<CodeAreaFinderLine, 2>, 4> timingLines;
  bool model1Enabled = false;
};

// ---- DataMatrix ----

enum class SideType {
  Solid = 0,
  Timing = 1,
  IrregularTiming = 2,
  // A timing pattern with clearly more runs on one half of the line.
  TimingOnSecondHalf = 3,
  TimingOnFirstHalf = 4,
  Unknown = 5,
};

struct CodeAreaSideFeature {
  SideType type = SideType::Unknown;
  // The depth of a solid side or the module size of a timing side, in pixels; negative when unknown.
  float thickness = -1.0f;
};

// Module counts of a DataMatrix symbol.
struct DataMatrixSize {
  bool IsKnown() const { return rows > 0 && columns > 0; }
  bool operator==(const DataMatrixSize&) const = default;

  int rows = -1;
  int columns = -1;
};

struct DataMatrixInfo {
  // One per edge. In an oriented area edges 0 and 1 are timing sides, 2 and 3 solid.
  std::array<CodeAreaSideFeature, 4> sides;
  // A locator has judged the sides, with these scores, and the classifier starts from them.
  bool sidesKnown = false;
  std::array<int, 4> sideScores{};
  // Module counts; given when both are positive. Then only the flagged edges are refined by the sampler.
  int rows = 0;
  int columns = 0;
  std::array<bool, 4> refineEdge{true, true, true, true};
  bool ecc000To140Enabled = false;
  bool oddSquare = false;  // the size suggests an ECC 000-140 symbol
  // No detail record of its own: the rows-to-columns ratio that the bound search limits a DataMatrix by is that of
  // the area's size settings (`sizeSettings`), null when no size is configured.
};

// ---- Aztec ----

enum class AztecCoreKind { FullRange = 0, Compact = 1, Unverified = 2 };

// The bullseye. This is the `AztecRecord`, kept in the code area and copied by the Aztec classifier.
struct AztecCoreInfo {
  void Transform(const Matrix3& transform, float scale = 1.0f);

  // One module size serves both axes, as the direct scan measures one on its finder square. No flag tells that the
  // corners could not be refined: the direct scan then keeps the finder square's corners and takes the symbol as
  // compact, which the kind below shows.
  float moduleSize = -1.0f;
  QVPointF centre;
  std::array<QVPoint, 4> corners{};
  int score = -1;  // -1 when there is no bullseye
  AztecCoreKind kind = AztecCoreKind::Unverified;
};

// ---- MaxiCode ----

struct CodeAreaImageRecord {
  // The bullseye in the image that the area now refers to. The extents are its outer diameters, when positive. These
  // three are the area's size estimates (a float size and two integer sizes): only MaxiCode areas measure them, and
  // their reader takes any extent below 1, 0 and -1 alike, as not measured.
  QVPoint centre;
  float bullseyeRadius = 0.0f;
  int verticalExtent = 0;
  int horizontalExtent = 0;
  std::array<QVPoint, 4> corners{};

  // The image that the area was cut from, the bullseye centre there, and the way from there to here.
  QVMatrix sourceImage;
  QVPoint sourceCentre;
  int scale = 0;
  std::optional<Matrix3> transform;
};

// ---- Postal codes ----

enum class PostalKind { TwoState = 0, TwoTrackPharmacode = 1, FourState = 2, Undetermined = 3, NotPostal = 4 };

struct PostalInfo {
  // Also the word that tells the postal decoder how many sides of a scanned band carry bars: FourState (2) for both,
  // TwoState (0) for one.
  PostalKind kind = PostalKind::TwoState;
  // Ends of the probe lines: the centre line, then the outer line of each side that carries bars.
  std::vector<QVPoint> probePoints;
  // Of bars drawn on a page: their offsets across the code and their states, in reading order.
  std::vector<int> barOffsets;
  std::vector<int> barStates;
  // Of an area that is decoded in an image cut from `codeImage`: the way from the cut-out back there, where a symbol
  // that goes on beyond the cut can be seen.
  std::optional<Matrix3> toCodeImage;
};

// ---- Codes made of separate marks ----

// What a locator that builds an area from marks (dots) knows of their grid, for the quadrilateral refiner. The marks
// search fills the record and the refiner and the DotCode relocation read it, so the fields keep the names those
// readers use rather than the search's own: the size class's peak width and height are markWidth and markHeight, the
// first grid direction (`directionA`) is pitchAngle, the grid score (`gridScore`) markConfidence, the member centres
// (`memberCentres`) markPoints, the zone corners (`zoneCorners`) vertices, the edge support (`edgeSupport`) edgeScore,
// and the boundary-uncertain mark (`boundaryUncertain`) needsRefine. That mark and `morphologyOperationFlag`
// (morphologyApplied) are only ever 0 or 1, and both readers only ask whether they are set, so they are held as bool.
// `AssignCodeAreaSampleRecord` is its implicit copy assignment: every member copies itself, the mark points by value
// and the zone image as a shared reference.
struct CodeAreaRefineInfo {
  int zoneId = -1;    // areas of one index block share it
  int markWidth = 0;  // typical size of one mark, in pixels
  int markHeight = 0;
  int minWidth = 0;  // the size range of the marks' size class
  int maxWidth = 0;
  int minHeight = 0;
  int maxHeight = 0;
  int pitchAngle = 0;               // direction of the first module axis, in degrees
  int directionB = 0;               // that of the second, 0 to 179
  int pitchA = 0;                   // module pitch along the first axis, in pixels
  int pitchB = 0;                   // and along the second
  int markConfidence = 0;           // how well the marks follow the grid, 0 to 100
  int moduleCount = 0;              // modules across the zone, by the larger mark size
  int leftoverPercent = 0;          // marks of the block left outside, per hundred members
  std::vector<QVPoint> markPoints;  // centres of the marks of the code
  std::array<QVPoint, 4> vertices{};
  QVMatrix zoneImage;  // the binary image that the zone was found in
  // Per edge: how many pairs of marks run along it, and its direction (0 to 179 degrees, 255 unknown). Held as ints
  // under the record's own names; the values stay within a byte.
  std::array<int, 4> edgeScore{};
  std::array<int, 4> edgeAngle{};
  bool needsRefine = false;        // the zone may be cut off, or its edges are weakly supported
  bool morphologyApplied = false;  // a morphology operation other than none was in effect
  int morphologySize = 0;
  // From the image the marks were measured in to the one the area is in now, and the eight sizes as they were
  // measured there (the two mark sizes, the four size-class limits, the two pitches): a size in another image is
  // worked out from these, so that one mapped there and back comes back as measured.
  double scale = 1.0;
  std::array<int, 8> measuredSizes{};
};

}  // namespace quorvex::qcr
