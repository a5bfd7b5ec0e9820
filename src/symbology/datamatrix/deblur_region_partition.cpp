// Rebuilds the grid of a symbol of several data regions region by region: where the region borders cross, which
// placed crossings serve each region, and the regions warped onto an even grid.

#include <cmath>

#include "codemodel/decode_hints.h"
#include "platform/imaging/image_process.h"
#include "symbology/datamatrix/deblurrer.h"
#include "symbology/datamatrix/edge_line_refinement.h"
#include "symbology/twod/deblur/cell_warp.h"
#include "symbology/twod/deblur/single_block_layout.h"
#include "symbology/twod/deblur/warp_block_choice.h"

namespace quorvex::qcr {
namespace {

using codec::datamatrix::BorderKind;

constexpr int kDeblurRegionPartitionThresholdBlock = 21;
constexpr int kDeblurRegionPartitionThresholdCompensation = 10;
// A border is searched up to five modules to either side.
constexpr float kBorderSearchModules = 5.0f;
// A quarter of the borders may be missed.
constexpr int kToleratedFailureShare = 4;
// Border regions are widened by about two modules beyond the outer grid line.
constexpr float kWideningModules = 2.0f;
constexpr int64_t kMaxWarpedPixels = 5'000'000;
// The regions are binarised in blocks of five modules, at least 21 pixels.
constexpr float kSamplingBlockModules = 5.0f;
constexpr int kMinSamplingBlock = 21;

}  // namespace

bool DeblurDataMatrix::RunRegionPartition(const AxisSizes& moduleSizes) {
  if (m_oddSize || !m_version || m_version->getDataRegionCount() == 1) return false;
  // The crossings are laid between the outer grid lines; after a failed even grid there are none, and laying them
  // out would read lines that do not exist.
  if (positions[GridAxis::Rows].size() < 2 || positions[GridAxis::Columns].size() < 2) return false;
  m_regions = {m_version->regionColumnCount(), m_version->regionRowCount()};
  m_regionSize = {m_version->dataRegionColumns + 2, m_version->dataRegionRows + 2};

  if (!LocateJunctions() || m_junctions.empty()) return false;
  const JunctionGridShape shape = {m_regions.rows, m_regions.columns, m_regions.rows, m_regions.columns,
                                   m_regions.columns + 1};
  m_subBlocks.clear();
  m_warpBlocks.clear();
  if (!AssignWarpBlocks(shape, m_junctions, m_subBlocks, m_warpBlocks, timeout)) return false;
  if (!WarpSubBlocks()) return false;
  if (BinarizeAndSample()) {
    SampleAndDecode();
    if (result) return true;
  }

  if (!FitAlignmentGrid(moduleSizes)) return false;
  const QVMatrix& image = blockLayout.blocks.size() == 1 ? workImage : m_auxImage;
  m_moduleInfo = std::make_unique<ImageModuleInfo>(image, blockLayout);
  if (!BuildModuleMatrices(false)) return false;
  SampleAndDecode();
  return result != nullptr;
}

// Lays the crossings evenly over the first grid: row i from the bottom, column j from the left.
void DeblurDataMatrix::LayOutJunctions() {
  const std::vector<int>& ys = positions[GridAxis::Rows];
  const std::vector<int>& xs = positions[GridAxis::Columns];
  const QVPointF topLeft(xs.front(), ys.front()), topRight(xs.back(), ys.front());
  const QVPointF bottomLeft(xs.front(), ys.back()), bottomRight(xs.back(), ys.back());
  const int rows = m_regions.rows, columns = m_regions.columns;
  const float rowStep = 1.0f / rows, columnStep = 1.0f / columns;
  // Outside a straightened image a crossing names the solid modules it lies on: the left column of the region to
  // its right (the last column on the right edge) and the bottom row of the region above (row 0 on the top edge).
  const int lastModuleShift = hints->deformationResisted ? 0 : 1;

  m_junctions.assign(static_cast<size_t>(rows + 1) * (columns + 1), AlignmentPatternInfo{});
  for (int i = 0; i <= rows; ++i) {
    const QVPoint left = TruncPoint(bottomLeft + (topLeft - bottomLeft) * static_cast<float>(i) * rowStep);
    const QVPoint right = TruncPoint(bottomRight + (topRight - bottomRight) * static_cast<float>(i) * rowStep);
    for (int j = 0; j <= columns; ++j) {
      AlignmentPatternInfo& junction = m_junctions[i * (columns + 1) + j];
      junction.laidOut = TruncPoint(ToFloat(left) + ToFloat(right - left) * static_cast<float>(j) * columnStep);
      junction.columnIndex = m_regionSize.columns * j - (j == columns ? lastModuleShift : 0);
      junction.rowIndex = (rows - i) * m_regionSize.rows - (i != rows ? lastModuleShift : 0);
    }
  }
}

// Finds every region border between two neighbouring crossings in its own window, and moves each crossing to where
// its borders cross. False when a quarter of the borders could not be found.
bool DeblurDataMatrix::LocateJunctions() {
  LayOutJunctions();
  const std::vector<int>& ys = positions[GridAxis::Rows];
  const std::vector<int>& xs = positions[GridAxis::Columns];
  const float pitchY = static_cast<float>(ys.back() - ys.front()) / m_grid.rows;
  const float pitchX = static_cast<float>(xs.back() - xs.front()) / m_grid.columns;
  const int marginX = MathUtils::round(kBorderSearchModules * pitchX);
  const int marginY = MathUtils::round(kBorderSearchModules * pitchY);
  const int minX = std::max(corners.topLeft.x, corners.bottomLeft.x);
  const int maxX = std::min(corners.topRight.x, corners.bottomRight.x);
  const int minY = std::max(corners.topLeft.y, corners.topRight.y);
  const int maxY = std::min(corners.bottomRight.y, corners.bottomLeft.y);

  const int rows = m_regions.rows, columns = m_regions.columns;
  const auto junction = [&](int i, int j) -> AlignmentPatternInfo& { return m_junctions[i * (columns + 1) + j]; };
  std::vector<std::vector<QV_LineSegmentEnhanced>> verticals(rows, std::vector<QV_LineSegmentEnhanced>(columns + 1));
  std::vector<std::vector<QV_LineSegmentEnhanced>> horizontals(columns, std::vector<QV_LineSegmentEnhanced>(rows + 1));
  const int failureLimit = (columns + 1) * (rows + 1) / kToleratedFailureShare;
  int failures = 0;

  // Refines a border in its window; the segment stands in the window's coordinates meanwhile.
  const auto refine = [&](QV_LineSegmentEnhanced& border, QVRect window, bool horizontal, float pitch, bool outer) {
    const QVPoint offset{window.x, window.y};
    border.Translate({-offset.x, -offset.y});
    const bool usable = window.x >= 0 && window.y >= 0 && window.width > 1 && window.height > 1 &&
                        workImage.isValidPoint(window.x, window.y) &&
                        workImage.isValidPoint(window.x + window.width - 1, window.y + window.height - 1);
    bool found = false;
    if (usable) {
      const QVMatrix binary = QVThreshold::AdaptiveThshold(workImage.View(window), kDeblurRegionPartitionThresholdBlock,
                                                           kDeblurRegionPartitionThresholdBlock,
                                                           kDeblurRegionPartitionThresholdCompensation);
      found = codec::datamatrix::TraceRegionBorder(binary, border, horizontal,
                                                   outer ? BorderKind::Timing : BorderKind::Solid, pitch,
                                                   hints->deformationResisted, timeout);
    }
    border.Translate(offset);
    return found || ++failures < failureLimit;
  };

  for (int i = 0; i <= rows; ++i) {
    for (int j = 0; j <= columns; ++j) {
      if (i < rows) {
        const QVPoint a = junction(i, j).laidOut, b = junction(i + 1, j).laidOut;
        const int x0 = std::max(minX, std::min(a.x, b.x) - marginX);
        const int y0 = static_cast<int>(std::max(b.y - pitchY, static_cast<float>(minY)));
        const int width = std::min(2 * marginX, maxX - x0);
        const int height = static_cast<int>(std::min(a.y - b.y + 2 * pitchY, static_cast<float>(maxY - y0)));
        verticals[i][j] = QV_LineSegmentEnhanced(a, b);
        if (!refine(verticals[i][j], {x0, y0, width, height}, false, pitchY, j == columns)) return false;
      }
      if (j < columns) {
        const QVPoint a = junction(i, j).laidOut, b = junction(i, j + 1).laidOut;
        const int x0 = static_cast<int>(std::max(a.x - pitchX, static_cast<float>(minX)));
        const int y0 = std::max(minY, std::min(a.y, b.y) - marginY);
        const int height = std::min(2 * marginY, maxY - y0);
        const int width = static_cast<int>(std::min(b.x - a.x + 2 * pitchX, static_cast<float>(maxX - x0)));
        horizontals[j][i] = QV_LineSegmentEnhanced(a, b);
        if (!refine(horizontals[j][i], {x0, y0, width, height}, true, pitchX, i == rows)) return false;
      }
      const QV_LineSegmentEnhanced& vertical = verticals[i < rows ? i : rows - 1][j];
      const QV_LineSegmentEnhanced& horizontal = horizontals[j < columns ? j : columns - 1][i];
      // Parallel borders give no crossing: the junction stays unplaced.
      const std::optional<QVPointF> crossing = vertical.CalcLineIntersection(horizontal);
      junction(i, j).refined = crossing ? RoundPoint(*crossing) : kUnsetGridPoint;
    }
  }
  return true;
}

// Warps every region through the transform of its warp block into the rectified image; the regions on the symbol's
// border reach two modules beyond its outer grid lines.
bool DeblurDataMatrix::WarpSubBlocks() {
  m_auxImage = QVMatrix(WorkRows(), WorkColumns(), 0);
  const std::vector<int>& ys = positions[GridAxis::Rows];
  const std::vector<int>& xs = positions[GridAxis::Columns];
  const int widening = MathUtils::round(kWideningModules * moduleSize);
  const int rows = m_regions.rows, columns = m_regions.columns;
  const auto junction = [&](int i, int j) -> const AlignmentPatternInfo& { return m_junctions[i * (columns + 1) + j]; };
  const auto position = [](const AlignmentPatternInfo& info) {
    return ToFloat(info.refined.x >= 0 ? info.refined : info.laidOut);
  };

  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      SubBlock& cell = m_subBlocks[r * columns + c];
      if (IsNeedExiting() || cell.blockIndex < 0 || cell.blockIndex >= static_cast<int>(m_warpBlocks.size())) {
        return false;
      }
      WarpBlock& block = m_warpBlocks[cell.blockIndex];
      block.FillCorners(columns + 1, m_junctions, ys, xs, rows + 1);
      const std::optional<Matrix3>& transform = block.GetTransform();
      if (!transform) return false;

      // Bottom-left first: the junction rows count from the bottom.
      cell.junctions = {&junction(r, c), &junction(r, c + 1), &junction(r + 1, c + 1), &junction(r + 1, c)};
      const QuadPointsF own = {position(junction(r + 1, c)), position(junction(r + 1, c + 1)),
                               position(junction(r, c + 1)), position(junction(r, c))};
      QuadPointsF widened = own;
      CellBorderLimits limits;
      if (r == rows - 1) limits.top = static_cast<float>(std::max(0, ys.front() - widening));
      if (r == 0) limits.bottom = static_cast<float>(std::min(ys.back() + widening, WorkRows() - 1));
      if (c == 0) limits.left = static_cast<float>(std::max(0, xs.front() - widening));
      if (c == columns - 1) limits.right = static_cast<float>(std::min(xs.back() + widening, WorkColumns() - 1));
      if (!WidenCellToBorders(widened, limits)) return false;

      for (int k = 0; k < 4; ++k) {
        cell.workCorners[k] = RoundPoint(widened[k]);
        cell.rectifiedCorners[k] = RoundPoint(transform->Map(widened[k]));
        cell.rectifiedJunctions[k] = RoundPoint(transform->Map(own[k]));
      }
      const QVRect box = BoundingBox(cell.rectifiedCorners);
      if (static_cast<int64_t>(box.width) * box.height > kMaxWarpedPixels || box.Right() - 1 > WorkColumns() ||
          box.Bottom() - 1 > WorkRows()) {
        return false;
      }
      PasteWarpedCell(workImage, m_auxImage, *transform, box);
    }
  }
  return true;
}

// Samples every region of the binarised rectified image through its own transform into one module matrix.
bool DeblurDataMatrix::BinarizeAndSample() {
  if (m_regionSize.rows > m_grid.rows || m_regionSize.columns > m_grid.columns) return false;
  const int block = std::max(MathUtils::round(kSamplingBlockModules * moduleSize), kMinSamplingBlock);
  const QVMatrix binary = QV_ImageProcess::BinImgWithFillInnerSpace(m_auxImage.Clone(), block, block,
                                                                    kDeblurRegionPartitionThresholdCompensation, true);
  const DMSampler sampler(binary, m_auxImage, nullptr, timeout, false);
  QVMatrix moduleImage(m_grid.rows, m_grid.columns, 0);
  codec::BitMatrix bits(m_grid.columns, m_grid.rows);

  const float regionColumns = static_cast<float>(m_regionSize.columns);
  const float regionRows = static_cast<float>(m_regionSize.rows);
  for (int r = 0; r < m_regions.rows; ++r) {
    for (int c = 0; c < m_regions.columns; ++c) {
      const SubBlock& cell = m_subBlocks[r * m_regions.columns + c];
      const int columnOffset = c * m_regionSize.columns;
      const int rowOffset = m_grid.rows - (r + 1) * m_regionSize.rows;
      const float x0 = static_cast<float>(columnOffset), y0 = static_cast<float>(rowOffset);
      // Clockwise from the top left, as the corners of the cell.
      QuadPointsF modules;
      if (hints->deformationResisted) {
        modules = RectangleCorners(x0, y0, x0 + regionColumns, y0 + regionRows);
      } else {
        // The junctions lie on the centres of the solid modules above and right of a region's corner.
        const float top = rowOffset == 0 ? 0.5f : y0 - 0.5f;
        float right = x0 + regionColumns + 0.5f;
        if (right > static_cast<float>(m_grid.columns)) right = m_grid.columns - 0.5f;
        modules = {QVPointF{x0 + 0.5f, top}, QVPointF{right, top}, QVPointF{right, y0 + regionRows - 0.5f},
                   QVPointF{x0 + 0.5f, y0 + regionRows - 0.5f}};
      }
      const auto transform = QVTransform::GetPerspectiveTransform(modules, ToFloat(cell.rectifiedJunctions));
      if (!transform) return false;
      const codec::SampledGrid sampled =
          sampler.SampleGrid(moduleImage, m_regionSize.columns, m_regionSize.rows, *transform,
                             {.offsetX = columnOffset, .offsetY = rowOffset, .target = &bits, .score = false});
      if (sampled.bits.empty()) return false;
    }
  }
  m_primary = std::move(bits);
  return true;
}

}  // namespace quorvex::qcr
