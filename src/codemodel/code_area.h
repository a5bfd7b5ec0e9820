#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codec/pdf417_decode_info.h"
#include "codemodel/area_records.h"
#include "codemodel/format_container.h"
#include "codemodel/scan_rows.h"
#include "codemodel/size_settings.h"
#include "platform/core/ref.h"
#include "platform/pipeline/region_object.h"
#include "settings/modes.h"

namespace quorvex::qcr {

// What a localization model has said of an area.
enum class NeuralVerdict { None = -1, Rejected = 0, Confirmed = 1, AcceptedUnconfirmed = 2 };

// One candidate barcode region. A locator creates it, classification and bound detection refine it in place, and the
// decoders work on copies of it. Coordinates are pixels of the image that the area was found in or mapped into.
class QCR_CodeArea : public QVRegionObject {
 public:
  static constexpr int kAngleUnset = INT_MIN;

  // 0 x 0 stands for an unknown image size. Areas are always built by this constructor, never laid into raw storage,
  // so there is no storage to clear first (`ClearCodeAreaStorage`): the constructor and the members' initialisers give
  // every field its start value.
  explicit QCR_CodeArea(int width = 0, int height = 0) : imageWidth(width), imageHeight(height) {}

  // Assignment leaves the reference count alone (the object base does not copy it), so a plain assignment into a
  // held area keeps its holders as they were; no separate copy-into call (`CopyTo`) is needed.
  QVRef<QCR_CodeArea> Clone() const;
  // A copy mapped into another image, with its sizes scaled and its angle measured anew. The matrix is 3 x 3 by its
  // type, so there is no case of a matrix of another shape to answer with an empty area.
  QVRef<QCR_CodeArea> CreateTransformed(const Matrix3& transform) const;

  // True when a rotation is not enough to straighten the area and it needs a perspective correction.
  bool IsDistorted() const;
  // The longest edge, rounded; measured once and kept until the vertices change.
  int GetMaxEdgeLength() const;
  int GetAngle() const { return angle; }
  // Sets `angle` to the direction of the quadrilateral.
  void UpdateAngle() { angle = GetOrientationAngle(); }
  // The corners, module size and family word for logs. The text is handed back as a value rather than kept in the
  // area and lent out, so a line stays valid after the area is changed or gone and two threads can log one area.
  // It stands for the base's `toString` too. Not virtual: the located barcode, the one class built on an area, logs the
  // same text, so no override exists.
  std::string ToString() const;
  // The runs that a scan measured across the symbol hold only where they were measured: once the area lies elsewhere
  // than `measuredAt`, it is read from its image like any other.
  void DropScanReadingsIfMoved(const QuadPoints& measuredAt);

  // Only what some step reads is kept. There is no reference point that moves with the area, no output flag, no
  // attached object or reference lists, and no working members whose readers this system does not have.
  int imageWidth;
  int imageHeight;
  BarcodeFormatContainer format;
  // Pixels; not positive when unknown. A positive size is the estimate of whichever step wrote it, not a mark that the
  // size is measured: no step marks an area so, and there is no flag for it. The steps that would take a measured size
  // as it stands (the one-dimensional deblur tries, the scaling for a linear CTC model) treat every area as unmarked.
  float moduleSize = -1.0f;
  // Degrees, 0 to 359. Kept: an area starts with kAngleUnset rather than 0, so that the steps that compare an angle
  // with a line's or check it against the angle ranges can tell an angle never measured from one of 0 degrees;
  // deformation resisting still sets it to 0.
  int angle = kAngleUnset;
  bool inverted = false;  // the light-on-dark flag: light modules on a dark background
  BarDirection barDirection = BarDirection::Unknown;

  // ---- From the locator and its driver ----
  // No located word (bound status) is kept beside the mode: an area is handed on only once its locator has filled
  // it, so that word would read 1 on every area that any step sees.
  // `m_sourceKind` is this mode.
  LocalizationMode localizationMode = LM_SKIP;
  // The binary image that the area was found in. Callers read and replace it here directly; there is no accessor
  // that lends out its address (`GetImageRef`).
  QVMatrix codeImage;
  std::string codeImageId;
  // For a direct-part-marked area: the binary and the grey image that the marks were found in. The located barcode
  // has no `GetImageA` (binary) and `GetImageB` (grey) of its own: readers take these two fields of its area.
  QVMatrix markBinaryImage;
  QVMatrix markGreyImage;
  QVRef<BarcodeSizeSettings> sizeSettings;
  // The one-dimensional classification score: from 75 on, a linear area needs no second look at its contours.
  int locatorConfidence = 0;
  // The contour re-judge flag: cleared when the bars belong to contours of mixed kinds.
  bool contourConsistent = true;
  // The candidate flag: the driver has found the bounds itself, and the typed-zone step takes them as settled.
  bool boundsSettled = false;
  // The direct-scan flag: published straight from the direct scan, before any bound detection. It is set on every
  // area that the direct-scan driver publishes with its scan image attached, since the decoding side picks that image
  // and its direct-scan node by this flag; the driver's own tests decide which areas are published, and the flag adds
  // no score test of its own. The acceptance test takes it as its shape-check skip flag as well, so the area keeps
  // one flag for both.
  bool decodeAtOnce = false;
  bool longPattern = false;  // the direct scan saw wide bars, so rows may bridge one-pixel gaps
  NeuralVerdict neuralVerdict = NeuralVerdict::None;
  // The contour blocks or line segments that the area was assembled from.
  std::vector<int> sourceIndices;
  // Of a linear code assembled from drawn lines: the widths of its bars and spaces, between those lines.
  std::vector<int> barWidths;
  // Run lengths of the rows that the direct scan has read across a linear code. Their sums are not kept beside them:
  // each is its list added up, which the reader does.
  std::vector<std::vector<int>> scanRuns;
  // The one-dimensional scan records: where each of those rows begins and ends.
  std::vector<PointPair> scanLineEnds;
  // By task and target name: the area has been handed over to decoding, or rejected. This is the list that depends on
  // the location: moving the area through its located barcode or its candidate zone empties it, while the locators
  // and bound detection set vertices without touching it.
  std::map<std::string, bool> skipMarks;

  // ---- From classification ----
  // The one-dimensional classification word and the word after it (see OneDVerdict).
  OneDVerdict oneD;
  ScanRowsInfo scanRows;
  DataBarInfo dataBar;
  CodeAreaPDF417Info pdf417;
  QRInfo qr;
  DataMatrixInfo dataMatrix;
  AztecCoreInfo aztec;
  CodeAreaImageRecord maxiCode;
  PostalInfo postal;
  CodeAreaRefineInfo refine;

  // ---- Bound detection ----
  std::array<EdgeBound, 4> edgeBounds;
  std::array<bool, 4> edgeConfirmed{true, true, true, true};
  bool wholeEdges = true;             // when clear, edges 1 and 3 are first cut to the edges next to them
  bool searchExtensionAgain = false;  // a failed extension is retried on other probe lines

  // The vertices before a perspective correction, in the image it was made in: the slant of the view that the
  // corrected image no longer shows.
  std::optional<QuadPoints> viewedVertices;

  // ---- Deformation resisting ----
  bool deformationResisted = false;  // the area lies in an image rectified from its warped outline

  // ---- Neural deblurring ----
  bool deblurredArea = false;  // the area lies in an image that a deblur model has restored
  bool distorted = false;      // the area that was restored needed a perspective correction

  // ---- From earlier decode attempts ----
  // Not kept as fields of the area, as each has another home: the stop flag of a confident reading is the decode
  // units' own `DecodeHints::stop` beside the barcode's decoded flag; whether the area is DataBar alone is read from
  // the family word (`format.Is(family::kDataBar)`); the flags handed to the DataMatrix and QR deblurrers are their
  // family records' `dataMatrix.oddSquare` and `qr.model1Enabled`; the Aztec deblurrer's auxiliary points are the
  // `aztec` record's corners. No direction record (`directionRecord`) is kept: each linear unit carries its own reading
  // order
  // (`MultiThreadUnit::directionOrder`, from its possible-format entry), and `readingDirection` keeps the direction
  // that a reading settled.
  std::vector<OnedPossibleFormatEntry> possibleFormatEntries;
  int readingDirection = -1;  // 0 forwards or 1 backwards, when known
  DecodeAttemptState attemptState;
  int bestScore = 0;           // the best confidence accepted so far
  uint64_t lockedFormats = 0;  // the formats that a confident reading has narrowed the area to
  // The area's scan state: 2 limits the binarisations that are tried to two. A fast scan whose rows read poorly sets
  // it; the name says what the later modes do with it.
  int binLimit = -1;
  int score = -1;  // outcome of the first group of deblur modes, inherited by repeats of the area
  // DataMatrix symbols that were located but not decoded. With the PDF417 list below, this is what the decode units
  // of the area share (`dataMatrixInfos`, `pdf417Infos`), under the located barcode's spin lock.
  std::vector<DataMatrixSize> undecodedDataMatrixSizes;
  // What each attempt learned of a PDF417 symbol that it located but did not decode.
  std::vector<QVRef<codec::PDF417DecodeInfo>> undecodedPdf417Infos;

 protected:
  // Keeps the vertices inside the image.
  void CalcIntersectionsOfEdges() override;
  // The quad's own Init does nothing, so it is not chained. It runs whenever the vertices change, and is thus
  // `QCR_CodeArea::InvalidateMaxEdgeLength`: no caller forgets the cached length by hand.
  void Init() override { m_maxEdgeLength.value.store(INT_MIN, std::memory_order_relaxed); }

 private:
  // A copyable cache; atomic because areas held by a located barcode are read from several decode threads.
  struct CachedLength {
    std::atomic<int> value{INT_MIN};
    CachedLength() = default;
    CachedLength(const CachedLength& other) : value(other.value.load(std::memory_order_relaxed)) {}
    CachedLength& operator=(const CachedLength& other) {
      value.store(other.value.load(std::memory_order_relaxed), std::memory_order_relaxed);
      return *this;
    }
  };
  mutable CachedLength m_maxEdgeLength;
};

using CodeAreaList = std::vector<QVRef<QCR_CodeArea>>;

// No unit (`QCRCodeAreaUnit`) wraps an area with enhancement and binarization settings of its own: bound detection and
// the neural filter take the area itself, and no setting of such a unit would differ from the defaults they use.

// Moves the marks of an area found from them into another image, `scale` times as large. Their sizes, in whole pixels,
// are taken from those measured, so that no truncation adds up when an area is mapped there and back.
void TransformMarkRecord(CodeAreaRefineInfo& marks, const Matrix3& transform, float scale);

// Logs the label and the area's text; costs nothing while logging is off.
void LogCodeArea(int level, const char* label, const QCR_CodeArea& area);

// Largest first. The sort is stable: equal areas keep their order, which is one of the orders allowed.
void SortCodeAreasByArea(CodeAreaList& areas);

enum class VertexMatch { None, Near, Exact };

// Whether every vertex of `a` has its own vertex of `b` less than `tolerance` away on both axes, in whatever order the
// two list them.
VertexMatch MatchVertices(const QuadPoints& a, const QuadPoints& b, int tolerance);
// The same for two code areas, which must also be of one family unless `ignoreFamily` is set. One tolerance serves
// both axes (`toleranceX` and `toleranceY` are one value), as every caller wants, and the answer tells an exact match
// apart in place of a flag written beside it.
VertexMatch MatchCodeAreaVertices(const QCR_CodeArea& a, const QCR_CodeArea& b, int tolerance,
                                  bool ignoreFamily = false);
inline bool IsCodeAreaVerticesMatched(const QCR_CodeArea& a, const QCR_CodeArea& b, int tolerance,
                                      bool ignoreFamily = false) {
  return MatchCodeAreaVertices(a, b, tolerance, ignoreFamily) != VertexMatch::None;
}

}  // namespace quorvex::qcr
