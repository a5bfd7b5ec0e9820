// Finds the lattice of dots of a DotCode symbol, which has no finder pattern, and samples its modules.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <vector>

#include "platform/core/line_segment.h"
#include "platform/core/timeout_checker.h"
#include "symbology/twod/module_sampler.h"

namespace quorvex::qcr {

class QCR_CodeArea;

// The expected size of a dot on input; its measured width and height on output.
using DotSize = std::array<float, 2>;

// Whether `point` lies on an ink blob of about the expected size, seen along a line of this direction status; moves
// the point to the blob's centre. The blob search works on `blobImage`, a copy that may differ from `image`.
bool MeasureDotAt(QVPoint& point, int directionStatus, const QVMatrix& image, DotSize& size, const QVMatrix& blobImage);

// Moves the ends of a line across its main coordinate (0 for x, 1 for y) onto the first and last dot along it.
void RefineLineEnds(QVPoint& first, QVPoint& second, const QVMatrix& image, int mainCoordinate, float moduleSize,
                    const QVMatrix& blobImage);

// Where one column (of a wide symbol) or row (of a tall one) had dots: line index to position along the line. A
// filler has the one entry 0 -> -1 and stands for a track in which no dot was seen. Tracks are kept in order of
// position.
using DotTrack = std::map<int, int>;
using DotTracks = std::vector<DotTrack>;

// Chains the dot positions of consecutive lines into tracks, `tolerance` being the pitch on the positions' scale.
// Nothing when a line without dots comes between lines with dots.
std::optional<DotTracks> ChainDotTracks(const std::vector<std::vector<int>>& lists, int tolerance);
// Puts fillers where tracks without dots belong between the tracks of `lineCount` lines. False when the gaps make no
// grid: more than two tracks missing in one place, or more cells than a symbol has.
bool FillTrackGaps(DotTracks& tracks, int tolerance, int lineCount);

// Columns and rows of a dot grid; columns -1 when the grid building gave no dimensions to use.
struct DotGridSize {
  int columns = 0;
  int rows = 0;
};

// The module dimensions to sample: the counted ones when both are at least 5 and their sum is odd, else the measured
// ones under the same rule; nothing when neither serves or the grid is larger than any symbol.
std::optional<DotGridSize> SettleDotCodeDimensions(DotGridSize counted, DotGridSize measured);

class DotCodeSmapler : public QCRBarocdeModuleSampler {
 public:
  // `binaryImage` has ink 255 and must not be empty; `greyImage` may be.
  DotCodeSmapler(const QVMatrix& binaryImage, const QVMatrix& greyImage, const DecodeHints* hints,
                 const QVTimeoutChecker* timeoutChecker = nullptr);

  // Module space (0, 0) to (columns, rows) onto the four corners.
  std::optional<Matrix3> CreateTransform(QVPointF topLeft, QVPointF topRight, QVPointF bottomLeft, QVPointF bottomRight,
                                         int dimensionX, int dimensionY) const override;

  // Finds the symbol in the area. A result with dimensions carries a transform; one without carries the dots found
  // as its bits. Nothing for an area without a module size, or when time ran out.
  std::optional<QCRSamplerResult> SampleModules(const QCR_CodeArea& area);
  // True when the modules were sampled through the result's transform.
  bool SampleBitMatrix(QCRSamplerResult& result, QVMatrix& moduleImage) const;

  // Finds the module grid of the symbol from the area's candidate dot centres on the sampler's image, which is grey
  // for this search. The result carries the grid points, the dot records, the dots matched to the grid and the sizes
  // to try; nothing when the search fails. Meant for a fresh sampler: the grid points are appended.
  std::optional<QCRSamplerResult> SearchDotGrid(const QCR_CodeArea& area);
  // Sweeps lines inward from the four sides of the quadrilateral onto the outer lines of dots; their crossings are
  // the corners, clockwise from the top left. corners[0].x stays or becomes -1 when they were not found.
  void LocateDotCorners(const QuadPoints& vertices, QuadPoints& corners, float moduleSize);
  // Counts rows and columns of dots inside the corners, refines the corners and collects the dot matrix.
  void BuildDotGrid(const QuadPoints& vertices, QuadPoints& corners, DotGridSize& size, float moduleSize);
  // Moves a line onto the dots that it crosses and ends it at the first and last. `outer` lines try a few slants
  // about their first dot when the dots they crossed span too little; `checkDistance` keeps only dots near the line.
  bool ProbeDotLine(QV_LineSegmentEnhanced& line, bool outer, bool checkDistance, float moduleSize);
  // Moves a row or column line onto its dots and appends the centres of its dots, on the scale of 10000 along the
  // line, to `positions` when given. False when the line was traced.
  bool TraceDotRow(QV_LineSegmentEnhanced& line, std::vector<int>* positions, float moduleSize);

  // What the reader reads after a run.
  const std::optional<codec::BitMatrix>& DotMatrix() const { return m_dotMatrix; }
  const std::optional<Matrix3>& WarpInverse() const { return m_warpInverse; }
  // The corners found, in the image given.
  const std::vector<codec::ResultPoint>& CornerPoints() const { return m_cornerPoints; }
  // The mean length of the dot runs along the traced lines, in whole pixels; 0 when none was counted.
  int MeanDotRunLength() const { return m_dotRunSum / std::max(m_dotRunCount, 1); }
  // What the dot-grid search found: 0 rows and columns until it succeeds.
  int RowLineCount() const { return m_rowLineCount; }
  int ColumnLineCount() const { return m_columnLineCount; }
  const std::vector<QVPointF>& GridPoints() const { return m_gridPoints; }

 private:
  bool IsTimeUp() const;
  // Returns the upright rectangle that the found corners were warped onto; `upright` receives the grid's corners.
  QuadPoints StraightenAndBuildGrid(QuadPoints& found, QuadPoints& upright, DotGridSize& size, float moduleSize);
  void UpdateDotSizeAverages();

  const QVTimeoutChecker* m_pTimeoutChecker;
  float m_avgDotWidth = 0;
  float m_avgDotHeight = 0;
  std::vector<float> m_dotWidths;
  std::vector<float> m_dotHeights;
  std::optional<Matrix3> m_warpInverse;  // From the warped image back to the image given.
  std::optional<codec::BitMatrix> m_dotMatrix;
  std::vector<codec::ResultPoint> m_cornerPoints;
  int m_dotRunSum = 0;
  int m_dotRunCount = 0;
  int m_rowLineCount = 0;
  int m_columnLineCount = 0;
  std::vector<QVPointF> m_gridPoints;
  QVMatrix m_contourImage;  // The blob search's own copy of the working image.
};

}  // namespace quorvex::qcr
