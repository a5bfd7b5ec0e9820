/*
 * Reads a QR symbol by way of its alignment patterns, for symbols that one regular grid does not
 * fit. RunAlignmentPartition turns the fitted lines into a single block, searches the patterns
 * near where that block puts them, and keeps both positions in m_junctions, which the later steps
 * share. It first samples a binarized picture through one perspective transform per cell between
 * junctions. If that gives no result and some pattern lies clearly off its place, it fits a grid
 * per cell and classifies the modules from that.
 */
#include <algorithm>

#include "platform/imaging/image_process.h"
#include "symbology/qr/alignment_centre_search.h"
#include "symbology/qr/qr_deblurrer.h"
#include "symbology/qr/qr_sampler.h"
#include "symbology/qr/version.h"
#include "symbology/twod/deblur/single_block_layout.h"
#include "symbology/twod/deblur/warp_block_choice.h"

namespace quorvex::qcr {
namespace {

using codec::qrcode::QRVersion;
using codec::qrcode::SymbolKind;

// An alignment pattern is searched in the 13 modules around its centre module.
constexpr int kWindowModulesBefore = 6;
constexpr int kWindowModulesAfter = 7;
constexpr int kFinderCentreModule = 3;
// A pattern found within a quarter module of its place needs no refitted grid.
constexpr float kNearShare = 4;
constexpr int kQrDeblurPartitionBinarizationBlock = 21;
constexpr int kQrDeblurPartitionBinarizationCompensation = 10;
// A larger picture is still binarized, but without the filling; 8000 by 5000 pixels is just within
// the limit.
constexpr int64_t kQrDeblurPartitionMaxFilledPixels = 40'000'000;
constexpr float kQrDeblurPartitionMinVotingModuleSize = 5;

// A junction whose pattern was not found still serves as a cell corner, at the place the grid
// gives it.
QVPoint PositionOf(const AlignmentPatternInfo& junction) {
  return junction.IsPlaced() ? junction.refined : junction.laidOut;
}

}  // namespace

// True is returned when the first sampling decodes. The second attempt leaves its outcome in
// `result` and returns false either way, so callers have to look at `result`.
bool DeblurQRCode::RunAlignmentPartition() {
  // The index is the version number less 2: the 46 lines of version 7 give 44 / 4 - 6 = 5. Version
  // 1, with 22 lines, gives -1 and ends below, as it has no alignment patterns.
  const int gridVersionIndex = (static_cast<int>(positions[GridAxis::Rows].size()) - 2) / 4 - 6;
  if (m_versionIndex < 0) m_versionIndex = gridVersionIndex;
  if (m_versionIndex != gridVersionIndex) {
    // LocateAlignmentPatterns indexes these lines by module, so their number has to suit the known
    // version before the block is made.
    RegularizeGridPositions(m_qrBounds, {{Dimension(), Dimension()}}, positions, RegularizeMode::Even);
  }
  SetSingleBlock(blockLayout, MakeRef<GridBlock>(positions));
  if (!LocateAlignmentPatterns() || m_junctions.empty()) return false;

  const int n = m_alignmentCount;
  int valid = 0;
  int near = 0;
  for (const AlignmentPatternInfo& junction : m_junctions) {
    if (!junction.IsPlaced()) continue;
    ++valid;
    // With modules of 8 pixels a pattern counts as near when it is less than 2 pixels from its
    // place.
    if (m_inputModuleSize > kNearShare * static_cast<float>(junction.refined.DistanceTo(junction.laidOut))) ++near;
  }
  // At least half of the alignment patterns must be found; the three finder corners are not among
  // them. Version 7 has 9 - 3 = 6, so three are enough. This also keeps `valid` above zero for the
  // comparison with `near`.
  if (2 * valid < n * n - 3) return false;
  // Set after the counting, so that the finder centres do not pass for found alignment patterns.
  Junction(0, 0).refined = GetFinderPatternCentre(QRFinder::TopLeft);
  Junction(0, n - 1).refined = GetFinderPatternCentre(QRFinder::TopRight);
  Junction(n - 1, 0).refined = GetFinderPatternCentre(QRFinder::BottomLeft);

  const JunctionGridShape shape = {n - 1, n - 1, n, n, n};
  if (!AssignWarpBlocks(shape, m_junctions, m_subBlocks, m_warpBlocks, timeout) || !WarpSubBlocks()) return false;
  if (BinarizeAndSample()) {
    SampleAndDecode();
    if (result) return true;
  }
  if (near == valid) return false;

  const AxisSizes finderSizes{{m_finderModuleSize, m_finderModuleSize}};
  if (!FitAlignmentGrid(finderSizes, m_wideValley)) return false;
  const bool single = blockLayout.blocks.size() == 1;
  m_moduleInfo = std::make_unique<ImageModuleInfo>(single ? workImage : m_rectified, blockLayout);
  if (ClassifyModules()) SampleAndDecode();
  return false;
}

// Returns true even if no pattern is found; the caller judges the number. Junctions are stored row
// after row, n to a row.
bool DeblurQRCode::LocateAlignmentPatterns() {
  const QRVersion* version = QRVersion::getVersion(SymbolKind::Model2, m_versionIndex + 2);
  if (!version) return false;
  const std::span<const int> centres = version->alignmentCentres();
  const int n = static_cast<int>(centres.size());
  const int d = Dimension();
  m_alignmentCount = n;
  m_junctions.assign(static_cast<size_t>(n) * n, AlignmentPatternInfo());
  const std::vector<int>& rows = positions[GridAxis::Rows];
  const std::vector<int>& columns = positions[GridAxis::Columns];

  for (int i = 0; i < n; ++i) {
    if (IsNeedExiting()) return false;
    for (int j = 0; j < n; ++j) {
      AlignmentPatternInfo& junction = Junction(i, j);
      const bool isFinder = (i == 0 && (j == 0 || j == n - 1)) || (i == n - 1 && j == 0);
      // Three corners of the grid fall on finder patterns, so these junctions take the finder's
      // centre module instead: 3, or 45 - 1 - 3 = 41 at the far side of version 7.
      junction.rowIndex = isFinder ? (i == 0 ? kFinderCentreModule : d - 1 - kFinderCentreModule) : centres[i];
      junction.columnIndex = isFinder ? (j == 0 ? kFinderCentreModule : d - 1 - kFinderCentreModule) : centres[j];
      const int row = junction.rowIndex;
      const int column = junction.columnIndex;
      // The centre of a module needs the line after it as well.
      if (row + 1 >= std::ssize(rows) || column + 1 >= std::ssize(columns)) continue;
      junction.laidOut = {(columns[column] + columns[column + 1]) / 2, (rows[row] + rows[row + 1]) / 2};
      if (isFinder) continue;

      // The window's lines are those of the grid, which has a line for each module boundary of the symbol.
      if (row - kWindowModulesBefore < 0 || column - kWindowModulesBefore < 0 ||
          row + kWindowModulesAfter >= std::ssize(rows) || column + kWindowModulesAfter >= std::ssize(columns)) {
        continue;
      }
      junction.window = {columns[column - kWindowModulesBefore], columns[column + kWindowModulesAfter],
                         rows[row - kWindowModulesBefore], rows[row + kWindowModulesAfter]};
      const JunctionWindow& window = junction.window;
      const QVRect cut{window.left, window.top, window.right - window.left, window.bottom - window.top};
      if (cut.width <= 0 || cut.height <= 0) continue;
      // The search works in the coordinates of the cut-out, so the laid-out centre is shifted into
      // it and the found one back. A negative x means not found and leaves `refined` untouched.
      AlignmentSearchRecord record{.laidOut = {junction.laidOut.x - window.left, junction.laidOut.y - window.top}};
      SearchAlignmentPatternCentre(record, workImage.Crop(cut), m_finderModuleSize, timeout);
      if (record.found.x >= 0) junction.refined = record.found + QVPoint(window.left, window.top);
    }
  }
  return true;
}

// The cells write into one shared matrix and split the symbol without overlap: for version 7 the
// first takes rows 0 to 22 and the second rows 23 to 44. One failing cell gives up the whole
// matrix.
std::optional<codec::BitMatrix> SampleCellsBetweenJunctions(const QCRBarocdeModuleSampler& sampler,
                                                            std::span<const AlignmentPatternInfo> junctions, int n,
                                                            int d, float finderModuleSize) {
  const auto junctionAt = [&](int row, int column) -> const AlignmentPatternInfo& {
    return junctions[row * n + column];
  };
  codec::BitMatrix bits(d, d);
  for (int r = 0; r + 1 < n; ++r) {
    for (int c = 0; c + 1 < n; ++c) {
      const std::array<const AlignmentPatternInfo*, 4> corners = {&junctionAt(r, c), &junctionAt(r, c + 1),
                                                                  &junctionAt(r + 1, c + 1), &junctionAt(r + 1, c)};
      QuadPointsF sources;
      QuadPointsF targets;
      for (int k = 0; k < 4; ++k) {
        sources[k] = ToFloat(PositionOf(*corners[k]));
        // Junctions sit at module centres, hence the half; the transform leads from these module
        // coordinates to pixels.
        targets[k] = QVPointF(static_cast<float>(corners[k]->columnIndex) + 0.5f,
                              static_cast<float>(corners[k]->rowIndex) + 0.5f);
      }
      const AlignmentPatternInfo& topLeft = *corners[0];
      const AlignmentPatternInfo& topRight = *corners[1];
      const AlignmentPatternInfo& bottomRight = *corners[2];
      const AlignmentPatternInfo& bottomLeft = *corners[3];
      // The cells of the first row and column reach the symbol's first module, those of the last its last.
      int rowsToSample = r == 0       ? bottomRight.rowIndex + 1
                         : r == n - 2 ? d - topRight.rowIndex - 1
                                      : bottomLeft.rowIndex - topLeft.rowIndex;
      // The rule for a first cell would stop at the alignment pattern: in version 2, with 25
      // modules and a pattern at 18, after 19 rows.
      if (n == 2) rowsToSample = d;
      int columnsToSample = c == 0       ? topRight.columnIndex + 1
                            : c == n - 2 ? d - topLeft.columnIndex - 1
                                         : topRight.columnIndex - topLeft.columnIndex;
      if (n == 2) columnsToSample = d;
      const int firstRow = r == 0 ? 0 : topLeft.rowIndex + 1;
      const int firstColumn = c == 0 ? 0 : topLeft.columnIndex + 1;

      const auto transform = QVTransform::GetPerspectiveTransform(targets, sources);
      // Corners on one line give no transform: the cell fails as a sampling would.
      if (!transform) return std::nullopt;
      const codec::GridSamplingOptions options = {.vote = finderModuleSize >= kQrDeblurPartitionMinVotingModuleSize,
                                                  .noHalf = true,
                                                  .offsetX = firstColumn,
                                                  .offsetY = firstRow,
                                                  .target = &bits,
                                                  .score = false};
      QVMatrix moduleImage;
      if (sampler.SampleGrid(moduleImage, columnsToSample, rowsToSample, *transform, options).bits.empty()) {
        return std::nullopt;
      }
    }
  }
  return bits;
}

bool DeblurQRCode::BinarizeAndSample() {
  const bool fillVacancy =
      static_cast<int64_t>(workImage.GetRows()) * workImage.GetCols() <= kQrDeblurPartitionMaxFilledPixels;
  const QVMatrix binary = QV_ImageProcess::BinImgWithFillInnerSpace(
      workImage, kQrDeblurPartitionBinarizationBlock, kQrDeblurPartitionBinarizationBlock,
      kQrDeblurPartitionBinarizationCompensation, fillVacancy);
  if (binary.empty()) return false;
  const QCRQRModuleSampler sampler(binary, QVMatrix(), hints, m_model1);
  std::optional<codec::BitMatrix> bits =
      SampleCellsBetweenJunctions(sampler, m_junctions, m_alignmentCount, Dimension(), m_finderModuleSize);
  if (!bits) return false;
  // Replaced after a complete sampling, so a failure leaves the earlier matrix in place.
  m_moduleMatrix = std::move(*bits);
  return true;
}

}  // namespace quorvex::qcr
