#pragma once

// Splits a warped QR Code or DataMatrix area into its modules where no single transform fits it. The module
// boundaries are measured on one scan line through every module row and every module column, repaired against the
// neighbouring lines, and every module is then warped into its own cell of a clean module image with a quiet zone
// of one module, its colour decided into a bit matrix. The variants supply the grid, the sampled decode that is
// tried first and the decode of the split modules.

#include <array>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "codec/bit_matrix.h"
#include "codec/decoder_result.h"
#include "codec/result.h"
#include "codemodel/code_area.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {

// One module boundary seen on one scan line.
struct EdgeCandidate {
  // How an entry came into its list.
  static constexpr int kObserved = 0;      // seen and verified; a gap-filling pass k >= 1 proposes unverified ones
  static constexpr int kRegularised = -2;  // splits a stretch of a whole number of modules
  static constexpr int kSettled = -3;      // takes a neighbour's module count, or completes a list at an end
  static constexpr int kCountCorrected = -4;

  int pos = 0;         // along the scan line: x on a row, y on a column
  float crossPos = 0;  // the other coordinate of the scan line there
  int shift = 0;       // from the raw transition to the refined position
  float contrast = 0;  // between the code-pixel shares on both sides
  int mark = kObserved;
  int link = -1;
};

using EdgeList = std::vector<EdgeCandidate>;
using EdgeTable = std::vector<EdgeList>;
using PositionTable = std::vector<std::vector<int>>;

// Row scan lines run along x and give column boundaries; column scan lines run along y and give row boundaries.
enum class ScanAxis { Rows = 0, Columns = 1 };

// Stretches between two trusted boundaries that hold no whole number of modules, by line: start -> end, the end
// negated once a neighbour has settled the stretch.
using OpenIntervals = std::vector<std::map<int, int>>;
struct SettledInterval {
  int start = 0;
  int modules = 0;
  float error = 0;
};
using SettledIntervals = std::vector<std::vector<SettledInterval>>;

// Allowed outliers of an edge window: up to five pixel lines the entry for that count, beyond five half a line each.
struct EdgeTolerance {
  int explicitLines = 5;
  std::array<int, 6> outliersFor{0, 0, 0, 0, 1, 1};  // by line count; entry 0 unused
  int ratioNumerator = 5;
  int ratioDenominator = 10;

  bool Accepts(int lines, int outliers) const {
    if (lines <= explicitLines) return lines >= 0 && outliers <= outliersFor[lines];
    return outliers <= lines * ratioNumerator / ratioDenominator;
  }
};
inline constexpr EdgeTolerance kEdgeTolerance{};

struct PixelWindow {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// For module (r, c): its centre in the working image, and the indices of its left boundary in row list r and of its
// top boundary in column list c.
using ModuleCentres = std::vector<std::vector<QVPointF>>;
using BoundaryIndices = std::vector<std::vector<QVPoint>>;

class ModuleSplitter {
 public:
  ModuleSplitter(const ModuleSplitter&) = delete;
  ModuleSplitter& operator=(const ModuleSplitter&) = delete;
  virtual ~ModuleSplitter() = default;

  // The whole run. True when the sampled decode succeeded, or when the split ran to its end; `output` then holds
  // the module image and the area its vertices and module size there. A result exists only if a decode found one.
  bool SplitModules(QCR_CodeArea& area, QVMatrix& output, int scale);

  const QVRef<codec::Result>& GetResult() const { return m_result; }
  const QuadPoints& GetResultCorners() const { return m_resultCorners; }
  const codec::BitMatrix& GetBits() const { return m_bits; }
  const EdgeTable& GetEdges(ScanAxis axis) const { return m_edgeLists[static_cast<int>(axis)]; }

  // The transitions into and out of code pixels along the scan line from p to q: the first pixel of each run.
  static std::vector<QVPointF> CollectScanLineTransitions(const QVMatrix& binary, QVPoint p, QVPoint q);
  // Code pixels in [left, right) x [top, bottom).
  static int CountCodePixels(const QVMatrix& binary, const PixelWindow& window);
  // The entry of list k that follows p, with its index; -1 and index -1 when there is none.
  static int FindNextEdgeAfter(const EdgeTable& lists, int p, int k, int& index);
  static int FindNextPositionAfter(const PositionTable& lists, int p, int k, int& index);

 protected:
  ModuleSplitter(QVMatrix image, QVRef<QCR_CodeArea> area, const QVTimeoutChecker* timeout, float moduleSize);

  // Sets the image extents; the variants also set the grid size, the binary image and the grid transform.
  virtual void InitGrid();
  // The binary image that the variants locate the symbol in. False when it could not be made or the time ran out.
  bool BinariseWorkingImage();
  // Takes the corners of a sampled decode, truncated, and moves the points to the area's scale.
  void TakeSampledCorners(std::span<codec::ResultPoint> points, int scale);
  // The result of a decode of split modules, holding them, before the variant rates it: its points are the split
  // corners, a negative coordinate held at 0, and it is as wide and as high as they lie apart.
  static QVRef<codec::Result> MakeSplitResult(const codec::DecoderResult& decoded, const codec::BitMatrix& modules,
                                              const QuadPoints& corners, int moduleSize, uint64_t format);
  virtual bool DecodeSampledModules(int scale) = 0;
  virtual bool DecodeSplitModules(QVMatrix& output, const ModuleCentres& centres,
                                  const BoundaryIndices& boundaries) = 0;
  virtual void AdjustBoundaries(bool rowPhase) = 0;

  // An edge crossing the window's pixel rows (a column boundary) or its pixel columns (a row boundary).
  std::optional<int> FindEdgeXInWindow(const PixelWindow& window) const;
  std::optional<int> FindEdgeYInWindow(const PixelWindow& window) const;
  QVPointF GetLocalModuleSize(int x, int y) const;

  bool TimeIsUp() const { return IsNeedExiting(m_timeout); }
  int LineCount(ScanAxis axis) const { return axis == ScanAxis::Rows ? m_nRows : m_nColumns; }
  // The boundaries that a complete list of the axis holds.
  int BoundaryCount(ScanAxis axis) const { return (axis == ScanAxis::Rows ? m_nColumns : m_nRows) + 1; }
  int MaxPos(ScanAxis axis) const { return axis == ScanAxis::Rows ? m_nMaxX : m_nMaxY; }

  // Boundary search, by scan line.
  void SearchEdges(ScanAxis axis);
  // The pixel ends of scan line i, through the grid transform.
  std::array<QVPointF, 2> ScanLineEnds(ScanAxis axis, int i) const;
  void SearchEdgesOnScanLine(const std::vector<QVPointF>& transitions, int i, ScanAxis axis);

  // Boundary refinement.
  void FillGaps(ScanAxis axis);
  void RegulariseSpacing(ScanAxis axis, OpenIntervals& open);
  void SettleIntervals(ScanAxis axis, OpenIntervals& open, SettledIntervals& settled);
  bool CorrectCounts(ScanAxis axis, OpenIntervals& open, SettledIntervals& settled);
  bool IsNeighbourIntervalSettled(const OpenIntervals& open, const std::vector<std::map<int, int>>& settledPass, int k,
                                  int lo, int hi, int pass) const;
  void DropUnverifiedProposals(ScanAxis axis, OpenIntervals& open);

  // Module positions and colours.
  bool BuildModuleTables(ModuleCentres& centres, BoundaryIndices& boundaries);
  bool DecideModuleColours(QVMatrix& output, const ModuleCentres& centres, BoundaryIndices& boundaries);

  float m_fModuleSize;
  int m_nColumns = -1;
  int m_nRows = -1;
  std::array<EdgeTable, 2> m_edgeLists;  // by ScanAxis
  QVMatrix m_image;
  QVMatrix m_binaryImage;                  // 255 for a code pixel
  QVMatrix m_moduleGrayImage;              // rows x columns: the grey value at each module centre
  std::optional<Matrix3> m_gridTransform;  // grid coordinates to working-image pixels
  QuadPoints m_resultCorners{};
  QuadPoints m_gridCorners{};
  int m_nMirrorMode = 2;
  const QVTimeoutChecker* m_timeout;
  // A local grid of n x n points, row by row, with the module size of each of its (n - 1) x (n - 1) cells.
  const std::vector<QVPointF>* m_pLocalGridPoints = nullptr;
  const std::vector<QVPointF>* m_pLocalModuleSizes = nullptr;
  const int* m_pLocalGridSize = nullptr;
  QVRef<QCR_CodeArea> m_codeArea;
  float m_fEdgeVarianceLimit = 5.0f;
  int m_nModulePixels = 0;
  int m_nOutWidth = 0;
  int m_nOutHeight = 0;
  codec::BitMatrix m_bits;
  QVMatrix m_moduleImage;  // rows x columns: 0 for a dark module, 255 otherwise
  QVRef<codec::Result> m_result;
  int m_nMaxX = -1;
  int m_nMaxY = -1;
};

}  // namespace quorvex::qcr
