// The whole blurred Aztec symbol: its modules classified from their grey levels, turned upright and decoded.

#include <algorithm>

#include "platform/core/math_utils.h"
#include "quorvex/barcode_format.h"
#include "symbology/aztec/deblurrer.h"
#include "symbology/aztec/decoder.h"
#include "symbology/aztec/sampler.h"
#include "symbology/twod/reader.h"

namespace quorvex::qcr {
namespace {

// Every result of this deblurrer carries this angle, whatever the symbol's rotation.
constexpr int kResultAngle = 1;

// The lines of the symbol's modules on one axis: `half` modules either side of the centre module, ends beyond the
// fitted lines taken at the image's edge or the last line, so that a cut symbol still gets its full grid.
std::vector<int> SymbolLines(const std::vector<int>& lines, int centre, int half) {
  std::vector<int> symbol;
  for (int i = centre - half; i <= centre + half + 1; ++i) {
    symbol.push_back(i < 0 ? 0 : i >= static_cast<int>(lines.size()) ? lines.back() : lines[i]);
  }
  return symbol;
}

// The grid module (row, column) that gives bit (x, y) of the upright matrix of n modules.
ModuleCoord GridModuleOf(int x, int y, int n, const AztecOrientation& orientation) {
  const int last = n - 1;
  if (!orientation.mirrored) {
    switch (orientation.quarterTurns) {
      case 0:
        return {y, x};
      case 1:
        return {x, last - y};
      case 2:
        return {last - y, last - x};
      default:
        return {last - x, y};
    }
  }
  // A mirrored symbol at orientation 0 is the plain one mirrored at its main diagonal, read as (x, y); at 2 it is
  // mirrored at the other diagonal. Taken the other way round the matrix comes out half turned, and the blurred
  // mirrored symbols that the marks find at orientation 2 no longer read.
  switch (orientation.quarterTurns) {
    case 0:
      return {x, y};
    case 1:
      return {y, last - x};
    case 2:
      return {last - x, last - y};
    default:
      return {last - y, x};
  }
}

}  // namespace

int AztecHalfSize(int layers, bool fullRange) {
  // A full-range symbol has a reference grid line every 16 modules out from the centre. This counts them exactly at
  // every layer count; one line for every 8 layers after the fourth would give one too few at 27 layers (131 modules,
  // a half size of 65), and the grid would miss the symbol's outer layer.
  return fullRange ? 2 * layers + 7 + (2 * layers + 6) / 15 : 2 * layers + 5;
}

bool DeblurAztecCode::BuildSymbolModuleMatrix(bool sharpen) {
  m_halfSize = AztecHalfSize(m_layers, m_fullRange);
  // No fitted lines give no grid to build on.
  if (positions[GridAxis::Rows].empty() || positions[GridAxis::Columns].empty()) return false;
  std::vector<int> rows = SymbolLines(positions[GridAxis::Rows], m_centreModule.row, m_halfSize);
  std::vector<int> columns = SymbolLines(positions[GridAxis::Columns], m_centreModule.column, m_halfSize);
  rect = {rows.front(), rows.back(), columns.front(), columns.back()};
  if (!sharpen) {
    m_moduleInfo.emplace(workImage, std::move(rows), std::move(columns), false);
  } else {
    if (!m_moduleInfo) return false;
    // The colours decided on the plain values would stand; they are decided afresh on the sharpened ones.
    m_moduleInfo->SharpenModuleValues();
    m_moduleInfo->ClearColors();
  }
  if (IsNeedExiting()) return false;

  ImageModuleInfo& grid = *m_moduleInfo;
  const int n = grid.Rows();
  grid.MarkAztecPatterns(m_fullRange, GetAztecOrientationMarkPositions(n, m_fullRange), m_orientation.quarterTurns,
                         m_orientation.mirrored);
  if ((mirrorMode == MM_NORMAL && m_orientation.mirrored) || (mirrorMode == MM_MIRROR && !m_orientation.mirrored))
    return false;
  ModuleGreyLevels levels;
  grid.CalcAztecPatternGreyLevels(levels);
  grid.ScoreModules(levels);
  grid.ResolveModuleColors();
  if (IsNeedExiting()) return false;

  m_moduleMatrix = codec::BitMatrix(n, n);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const ModuleCoord module = GridModuleOf(x, y, n, m_orientation);
      if (grid.Contains(module.row, module.column) && grid.IsDark(module.row, module.column)) m_moduleMatrix.set(x, y);
    }
  }
  return true;
}

QVPoint DeblurAztecCode::ToSourceImage(QVPoint p) const {
  if (!m_genericRoute) {
    p = p / m_enlargement + m_cropOffsetB;
    if (m_inverseTransform) p = m_inverseTransform->Map(p);
    p += m_cropOffsetA;
  } else if (m_inverseTransform) {
    p = m_inverseTransform->Map(p);
  }
  if (scaleMode == WorkScale::Enlarged) return p / scaleFactor;
  if (scaleMode == WorkScale::Reduced) return p * scaleFactor;
  return p;
}

// How far a fresh sampling of the work image agrees with the module matrix, 0 to 100.
int DeblurAztecCode::SamplingAgreement() const {
  const std::vector<int>& lines = positions[GridAxis::Rows];
  const std::vector<int>& columnLines = positions[GridAxis::Columns];
  const int rowCount = static_cast<int>(lines.size()), columnCount = static_cast<int>(columnLines.size());
  if (rowCount < 2 || columnCount < 2) return 0;
  const int r0 = std::max(0, m_centreModule.row - m_halfSize);
  const int r1 = std::min(rowCount - 1, m_centreModule.row + m_halfSize + 1);
  const int c0 = std::max(0, m_centreModule.column - m_halfSize);
  const int c1 = std::min(columnCount - 1, m_centreModule.column + m_halfSize + 1);
  if (r1 <= r0 || c1 <= c0) return 0;
  auto mid = [](int a, int b) { return static_cast<float>(MathUtils::round((a + b) * 0.5)); };
  // The centres of the grid's corner modules clockwise from its top left, taken from the symbol's first corner on.
  const float top = mid(lines[r0], lines[r0 + 1]), bottom = mid(lines[r1 - 1], lines[r1]);
  const float left = mid(columnLines[c0], columnLines[c0 + 1]), right = mid(columnLines[c1 - 1], columnLines[c1]);
  const QuadPointsF grid = RectangleCorners(left, top, right, bottom);
  QuadPointsF read;
  for (int i = 0; i < 4; ++i) read[i] = grid[(m_orientation.quarterTurns + i) % 4];
  // The matrix of a mirrored symbol holds the grid read at its diagonal: so is it sampled.
  if (m_orientation.mirrored) std::swap(read[1], read[3]);
  const int n = m_moduleMatrix.getWidth();
  if (n <= 0) return 0;
  const AztecSampler sampler(workImage, workImage, hints);
  const auto transform = sampler.CreateTransform(read[0], read[1], read[3], read[2], n, n);
  if (!transform) return 0;
  QVMatrix moduleImage;
  const codec::SampledGrid sampled =
      sampler.SampleGrid(moduleImage, n, m_moduleMatrix.getHeight(), *transform, {.noHalf = true, .markOutside = true});
  if (sampled.bits.empty() || moduleImage.empty()) return 0;
  return codec::CalcModuleContrastScore(moduleImage, m_moduleMatrix);
}

void DeblurAztecCode::DecodeSymbol() {
  const codec::aztec::SymbolFormat format{.compact = !m_fullRange, .layers = m_layers, .dataCodewords = m_dataBlocks};
  const std::optional<codec::DecoderResult> decoded = codec::aztec::Decoder::decode(m_moduleMatrix, format);
  if (!decoded) return;

  const QuadPoints corners = PixelRectangleCorners(rect.left, rect.top, rect.right, rect.bottom);
  std::vector<codec::ResultPoint> points;
  for (int i = 0; i < 4; ++i) points.emplace_back(ToSourceImage(corners[(m_orientation.quarterTurns + i) % 4]));
  const float width = (points[0].DistanceTo(points[1]) + points[2].DistanceTo(points[3])) * 0.5f;
  const float height = (points[3].DistanceTo(points[0]) + points[1].DistanceTo(points[2])) * 0.5f;
  // The module size on the source image, in the same pixels as the corners, not on the enlarged or reduced work
  // image.
  float size = moduleSize;
  if (scaleMode == WorkScale::Enlarged) size /= scaleFactor;
  if (scaleMode == WorkScale::Reduced) size *= scaleFactor;

  auto read = MakeRef<codec::Result>(decoded->text, decoded->rawBytes, decoded->rawBytes, std::move(points), BF_AZTEC,
                                     MathUtils::trunc(size + 0.5f), MathUtils::trunc(width), MathUtils::trunc(height),
                                     kResultAngle);
  read->confidence =
      CalcReadConfidence(codec::aztec::Decoder::scoreCheckWords(*decoded), SamplingAgreement(), *decoded);
  const int n = m_moduleMatrix.getWidth();
  read->aztecDetails = {m_moduleMatrix.getHeight(), n, m_fullRange ? m_layers : -m_layers};
  read->moduleMatrix = m_moduleMatrix;
  read->mirrored = m_orientation.mirrored;
  read->eciSegments = decoded->eciSegments;
  result = read;
}

}  // namespace quorvex::qcr
