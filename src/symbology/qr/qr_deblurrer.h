#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>

#include "codec/bit_matrix.h"
#include "symbology/twod/deblur/deblur_base.h"
#include "symbology/twod/deblur/deblur_entry.h"
#include "symbology/twod/deblur/grid_junctions.h"
#include "symbology/twod/deblur/image_module_grid.h"
#include "symbology/twod/deblur/region_of_interest.h"
#include "symbology/twod/module_sampler.h"
#include "symbology/twod/reader.h"

namespace quorvex::qcr {

// The three finder patterns of a QR Code.
enum class QRFinder { TopLeft = 0, TopRight = 1, BottomLeft = 2 };

// Reads a blurred QR Code from the grey levels: the grid lines come from profiles across the symbol rather than from
// a binarised image. When one grid for the whole symbol does not decode, the grid is rebuilt cell by cell between the
// alignment patterns.
class DeblurQRCode : public Deblur2DBase {
 public:
  // With `finderAnchored`, the grid keeps the lines measured across the finder patterns.
  DeblurQRCode(const DeblurAreaRequest& request, bool finderAnchored);
  ~DeblurQRCode() override;

  // False when a check fails or time runs out; the result, if any, is in `result`.
  bool Run() override;

 protected:
  void RescaleCoordinates() override {}
  void MapCenterPoint(const Matrix3&) override {}

 private:
  // ---- The whole-symbol grid ----
  bool LocateFinderPatterns();
  bool FitWholeSymbolGrid();
  bool DecodeWholeSymbol();
  QVPoint GetFinderPatternCentre(QRFinder finder) const;
  CodeCornersI& Finder(QRFinder finder) { return m_finders[static_cast<int>(finder)]; }
  const CodeCornersI& Finder(QRFinder finder) const { return m_finders[static_cast<int>(finder)]; }

  // ---- Modules and decoding ----
  // Fixes the finder modules, decides the others from their grey levels and makes the module matrix.
  bool ClassifyModules();
  // Decodes the module matrix; a result replaces `result`.
  void SampleAndDecode();
  int SamplingConfidence() const;

  // ---- The alignment partition ----
  bool RunAlignmentPartition();
  int Dimension() const { return 4 * m_versionIndex + 25; }
  AlignmentPatternInfo& Junction(int row, int column) { return m_junctions[row * m_alignmentCount + column]; }
  // Lays out the alignment patterns of the version, with the finder centres in three corners, and searches each.
  bool LocateAlignmentPatterns();
  // Straightens the symbol cell by cell between the junctions into the rectified image.
  bool WarpSubBlocks();
  bool WarpCell(int row, int column);
  std::optional<Matrix3> DeformationResistedTransform(const WarpBlock& block) const;
  // Binarises the work image and samples each cell through the transform that its junctions give.
  bool BinarizeAndSample();
  // Fits the module lines again cell by cell on the rectified image, as blocks of the layout.
  bool FitAlignmentGrid(const AxisSizes& moduleSizes, bool wideValley);

  float m_inputModuleSize;
  DeblurRect m_qrBounds;
  std::array<CodeCornersI, 3> m_finders{};
  float m_finderModuleSize = -1;
  bool m_wideValley = false;
  bool m_finderAnchored;
  bool m_model1;
  int m_versionIndex = -1;  // version - 2
  PartitionModes m_partitionModes;
  BandPair m_rootBands;
  std::unique_ptr<ImageModuleInfo> m_moduleInfo;
  codec::BitMatrix m_moduleMatrix;

  int m_alignmentCount = 0;  // alignment-pattern coordinates per side
  std::vector<AlignmentPatternInfo> m_junctions;
  std::vector<SubBlock> m_subBlocks;
  std::vector<WarpBlock> m_warpBlocks;
  QVMatrix m_rectified;
};

// The d x d modules of a symbol sampled cell by cell between its n x n junctions (row by row), each cell through the
// transform from its corner junctions' modules to their positions (the refined one where found, else the laid-out
// one); the border cells reach the symbol's edges. Modules are voted on when the finder modules are 5 pixels or more.
// Nothing when a cell cannot be sampled.
std::optional<codec::BitMatrix> SampleCellsBetweenJunctions(const QCRBarocdeModuleSampler& sampler,
                                                            std::span<const AlignmentPatternInfo> junctions, int n,
                                                            int d, float finderModuleSize);

// Fixes the finder modules of the grid, decides the others from their grey levels against those of the finders, and
// gives the dark modules as set bits.
codec::BitMatrix ClassifyQRModules(ImageModuleInfo& info);

// The entry that the decoding section calls for a QR Code area.
QVRef<codec::Result> DeblurQRArea(const DeblurAreaRequest& request);

}  // namespace quorvex::qcr
