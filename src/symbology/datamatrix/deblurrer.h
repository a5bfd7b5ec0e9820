#pragma once

// Re-reads a DataMatrix symbol whose module edges are blurred, from the grey levels of its modules instead of a
// binarised image.

#include <memory>
#include <optional>
#include <vector>

#include "codec/bit_matrix.h"
#include "symbology/datamatrix/allowed_sizes.h"
#include "symbology/datamatrix/dm_sampler.h"
#include "symbology/twod/deblur/deblur_base.h"
#include "symbology/twod/deblur/deblur_entry.h"
#include "symbology/twod/deblur/grid_junctions.h"
#include "symbology/twod/deblur/image_module_grid.h"

namespace quorvex::qcr {

// A module size more than twice the other on fewer than eight modules is taken for two modules measured as one, and
// halved: first the row size, then the column size against the row size that results.
void HalveDoubledModuleSizes(const DeblurRect& rect, AxisSizes& sizes);

// Run-length sizes above a quarter of the rectangle's height or width are no module sizes: both then become the module
// size. The module size becomes their mean where that is larger.
void TakeRunLengthModuleSizes(const DeblurRect& rect, RunLengthModuleSizes& runs, float& moduleSize);

// The grid's module counts, each rounded to an even count, stay within the largest that the deblurrer lays.
bool WithinGridLimit(const AxisSizes& counts);

// The entry of the module table: builds the deblurrer, runs it once and hands back what it read.
QVRef<codec::Result> DeblurDataMatrixArea(const DeblurAreaRequest& request);

class DeblurDataMatrix : public Deblur2DBase {
 public:
  // The symbol is read as ECC 000-140 when `oddSize` is set; `expected` is the size that earlier attempts found.
  DeblurDataMatrix(const DeblurAreaRequest& request, bool oddSize, DataMatrixSize expected);

  bool Run() override;

  // From measured module counts to the nearest symbol size, kept as the grid counts and the version. True only for
  // an exact match; otherwise the module sizes of the matched size (and of a tie's second candidate) are written.
  // Counts of 150 or more match nothing: the first module size becomes -1.
  bool MatchSymbolSize(AxisSizes counts, AxisSizes& moduleSizes, AxisSizes* alternativeModuleSizes);

  // Decodes the primary module matrix, then the alternative one, into the result. The result is left as it was when
  // neither decodes.
  void SampleAndDecode();

  // The module matrices from the present grid: the lines of the whole symbol, or the block layout when it holds
  // blocks. With `sharpen` the present module values are sharpened instead of measured anew.
  bool BuildModuleMatrices(bool sharpen);

  // Moves the measured counts and module sizes towards the size that earlier attempts found, where the aspect of
  // the rectangle agrees better with it than with the size that the counts match.
  void ReconcileWithExpectedSize(AxisSizes& counts, AxisSizes& sizes);

  // Trims the lines of the solid side's axis, or moves that side out and refits, until both axes have the lines of
  // the matched size; then adds a line that one axis still lacks. False when the try is over.
  bool TrimToGrid(std::optional<CodeSide> solidSide, const BandPair& bands, AxisSizes& sizes);
  // An axis one line short gets it half a module beyond its first line, or beyond its last on the solid side's end.
  void AddMissingEdgeLines(std::optional<CodeSide> solidSide, const AxisSizes& sizes);
  // The lines make the matched size with at most two to spare on an axis, and not on both.
  bool AcceptsGrid() const;
  // The side of the solid finder edge, from the side levels and polarities of the boundary search.
  std::optional<CodeSide> FindSolidSide() const;
  // Stretches the work image, its rectangle and corners along one axis so that a module is as wide as it is high, when
  // the two module sizes differ by more than 9 %; the smaller size then becomes the larger one.
  void MakeModulesSquare(AxisSizes& counts, AxisSizes& sizes);

  codec::datamatrix::SymbolSize gridSize() const { return m_grid; }
  codec::datamatrix::SymbolSize alternativeGridSize() const { return m_alternativeGrid; }
  // Where the borders of the data regions cross, row by row from the bottom of the symbol.
  const std::vector<AlignmentPatternInfo>& junctions() const { return m_junctions; }

  // Rebuilds a symbol of several data regions region by region, from the junctions of their borders. True when it
  // decoded.
  bool RunRegionPartition(const AxisSizes& moduleSizes);
  const codec::BitMatrix& primaryMatrix() const { return m_primary; }
  // Built when a module count has the wrong parity: the matrix cropped at the other edge.
  const std::optional<codec::BitMatrix>& alternativeMatrix() const { return m_alternative; }

 protected:
  void RescaleCoordinates() override {}
  void MapCenterPoint(const Matrix3&) override {}

 private:
  // ---- The run ----
  bool PrepareGrid(const QVMatrix& binary, AxisSizes& sizes, BandPair& bands);
  bool TrySamplingRectangle(const QVMatrix& binary);
  std::optional<AxisSizes> MeasureTimingSides(const QVMatrix& binary, float horizontal, float vertical) const;
  void RefitGrid(const BandPair& bands, const AxisSizes& sizes, GridSnap snap, bool roundSteps);
  // One try at one symbol family. Set when the run is over, to what the run returns.
  std::optional<bool> ReconcileAndDecode(const BandPair& bands, std::optional<CodeSide> solidSide, AxisSizes& sizes);
  bool ReconcileAgain(const BandPair& bands, const AxisSizes& sizes, const AxisSizes& alternativeSizes);
  bool DecodeWholeSymbol(std::optional<CodeSide> solidSide);
  // Builds the module matrices and decodes them; false when the grid gave no matrices.
  bool DecodeGrid(bool sharpen = false);
  std::vector<codec::ResultPoint> GridCornerPoints(codec::datamatrix::SymbolSize size) const;
  int RateSampling(const std::vector<codec::ResultPoint>& points, codec::datamatrix::SymbolSize size) const;

  // ---- Region by region ----
  bool LocateJunctions();
  void LayOutJunctions();
  bool WarpSubBlocks();
  bool BinarizeAndSample();
  bool FitAlignmentGrid(const AxisSizes& moduleSizes);

  bool IsEcc200() const { return !m_oddSize; }
  int WorkColumns() const { return workImage.GetCols(); }
  int WorkRows() const { return workImage.GetRows(); }

  codec::datamatrix::SymbolSize m_grid;             // of the matched size
  codec::datamatrix::SymbolSize m_alternativeGrid;  // of a tie's second candidate; 0 rows for none
  bool m_oddSize;
  codec::datamatrix::SymbolSize m_regions;     // data regions down and across
  codec::datamatrix::SymbolSize m_regionSize;  // modules of one region with its border
  const codec::datamatrix::DMVersion* m_version = nullptr;
  const codec::datamatrix::DMVersion* m_alternativeVersion = nullptr;
  std::optional<DMSamplerResult> m_sampled;  // of the plain sampling of the rectangle
  DataMatrixSize m_expected;
  codec::BitMatrix m_primary;
  std::optional<codec::BitMatrix> m_alternative;
  bool m_usePeaks = false;
  int m_codeAreaSide = -1;  // the first side of the area whose kind is unknown
  bool m_wholeBarcode = true;
  bool m_alignmentPartition = true;

  std::unique_ptr<ImageModuleInfo> m_moduleInfo;
  codec::BitMatrix m_moduleMatrix;  // the matrix decoded, or tried last
  // Where the borders of the data regions cross, row by row from the bottom of the symbol.
  std::vector<AlignmentPatternInfo> m_junctions;
  std::vector<SubBlock> m_subBlocks;
  std::vector<WarpBlock> m_warpBlocks;
  QVMatrix m_auxImage;  // the regions warped onto an even grid
};

}  // namespace quorvex::qcr
