#include "rectify/datamatrix_module_splitter.h"

#include <algorithm>

#include "codec/grid_sampler.h"
#include "platform/imaging/image_process.h"
#include "quorvex/barcode_format.h"
#include "rectify/block_warps.h"
#include "settings/format_specification.h"
#include "symbology/datamatrix/decoder.h"
#include "symbology/datamatrix/result_rating.h"
#include "symbology/twod/reader.h"

namespace quorvex::qcr {
namespace {

constexpr int kDatamatrixModuleSplitterMinImageSide = 8;
constexpr int kDatamatrixModuleSplitterMinModules = 8;
// The finder records sit four modules inside the corners.
constexpr int kDatamatrixModuleSplitterFinderInset = 3;

}  // namespace

DMModuleSplitter::DMModuleSplitter(QVMatrix image, QVRef<QCR_CodeArea> area, const DecodeHints* hints,
                                   const QVTimeoutChecker* timeout, float moduleSize)
    : ModuleSplitter(std::move(image), std::move(area), timeout, moduleSize), m_pDecodeHints(hints) {
  m_nMirrorMode = hints && hints->formatSpecification ? static_cast<int>(hints->formatSpecification->mirrorMode)
                                                      : static_cast<int>(MM_BOTH);
}

void DMModuleSplitter::InitGrid() {
  ModuleSplitter::InitGrid();
  if (m_image.GetCols() < kDatamatrixModuleSplitterMinImageSide ||
      m_image.GetRows() < kDatamatrixModuleSplitterMinImageSide)
    return;
  if (!BinariseWorkingImage()) return;
  m_bEcc000To140 = m_codeArea->dataMatrix.ecc000To140Enabled;
  m_sampler.emplace(m_binaryImage, m_image, m_pDecodeHints, m_timeout, m_bEcc000To140);
  m_located = m_sampler->SupplementLocationInfo(*m_codeArea);
  // A location whose module edges gave no transform can be neither sampled nor split.
  if (!m_located || !m_located->transform) return;
  m_pLocalGridPoints = nullptr;
  m_pLocalGridSize = nullptr;
  m_nColumns = m_located->dimensionX;
  m_nRows = m_located->dimensionY;
  m_gridTransform = m_located->transform;
  if (m_nColumns < kDatamatrixModuleSplitterMinModules || m_nRows < kDatamatrixModuleSplitterMinModules)
    m_nColumns = -1;
}

std::optional<codec::DecoderResult> DMModuleSplitter::Decode(const codec::BitMatrix& bits) const {
  return codec::datamatrix::DecodeDataMatrixEcc200(bits, static_cast<MirrorMode>(m_nMirrorMode));
}

void DMModuleSplitter::Rate(codec::Result& result, const codec::DecoderResult& decoded, int columns, int rows,
                            int score) const {
  // Only the ECC 200 decoder runs here, so its rule holds also for an area flagged as ECC 000-140.
  const codec::datamatrix::SymbolSize size{columns, rows};
  result.dataMatrixDetails = codec::datamatrix::MakeDataMatrixDetails(decoded.dataMatrixVersion, size);
  result.errorCorrectionLevel = codec::datamatrix::kEcc200Level;
  result.confidence =
      CalcReadConfidence(codec::datamatrix::ScoreOfSymbol(codec::datamatrix::kEcc200Level, size), score, decoded);
  result.eciSegments = decoded.eciSegments;
  result.mirrored = decoded.mirrored;
}

bool DMModuleSplitter::DecodeSampledModules(int scale) {
  if (!m_located) return false;
  QVMatrix moduleGrey;
  m_sampler->SampleBits(*m_located, moduleGrey);
  if (m_located->bits.empty()) return false;
  const std::optional<codec::DecoderResult> decoded = Decode(m_located->bits);
  if (!decoded) return false;
  TakeSampledCorners(m_located->points, scale);
  // The corners and the sizes are given where the area is: the reading is reported as it stands, so a module size
  // of the enlarged working image would be reported that many times too large.
  auto result = MakeRef<codec::Result>(decoded->text, decoded->rawBytes, codec::ByteArray(), m_located->points,
                                       BF_DATAMATRIX, MathUtils::trunc(m_located->moduleSize / scale),
                                       m_located->width / scale, m_located->height / scale, m_codeArea->angle);
  Rate(*result, *decoded, m_located->dimensionX, m_located->dimensionY, m_located->confidence);
  result->moduleMatrix = m_located->bits;
  m_result = result;
  return true;
}

QVRef<codec::Result> DMModuleSplitter::MakeDataMatrixSplitResult(const codec::DecoderResult& decoded,
                                                                 const codec::BitMatrix& modules,
                                                                 const QuadPoints& corners, int moduleSize, int columns,
                                                                 int rows, int score) const {
  auto result = MakeSplitResult(decoded, modules, corners, moduleSize, BF_DATAMATRIX);
  Rate(*result, decoded, columns, rows, score);
  return result;
}

bool DMModuleSplitter::DecodeSplitModules(QVMatrix& output, const ModuleCentres& centres,
                                          const BoundaryIndices& boundaries) {
  const std::optional<codec::DecoderResult> decoded = Decode(m_bits);
  if (decoded) {
    const int score = codec::CalcModuleContrastScore(m_moduleGrayImage, m_bits);
    m_result = MakeDataMatrixSplitResult(*decoded, m_bits, m_gridCorners, m_nModulePixels, m_nColumns, m_nRows, score);
  } else {
    FillMargin(output, boundaries);
  }
  SetSplitCorners(boundaries);
  WriteFinderRecords(centres);
  return decoded.has_value();
}

namespace {

// Positions of one list of one axis, read with the next index held at the last.
struct DatamatrixModuleSplitterBoundaryLists {
  const EdgeTable& rows;     // column boundaries on each module row
  const EdgeTable& columns;  // row boundaries on each module column

  static int Next(const EdgeList& list, int k) { return std::min(k + 1, static_cast<int>(list.size()) - 1); }
  static std::optional<int> At(const EdgeList& list, int k) {
    if (k < 0 || k >= static_cast<int>(list.size())) return std::nullopt;
    return list[k].pos;
  }
  std::optional<int> X(int r, int k) const { return At(rows[r], k); }
  std::optional<int> NextX(int r, int k) const { return k < 0 ? std::nullopt : At(rows[r], Next(rows[r], k)); }
  std::optional<int> Y(int c, int k) const { return At(columns[c], k); }
  std::optional<int> NextY(int c, int k) const { return k < 0 ? std::nullopt : At(columns[c], Next(columns[c], k)); }
};

}  // namespace

void DMModuleSplitter::FillMargin(QVMatrix& output, const BoundaryIndices& boundaries) const {
  const int L = m_nModulePixels, C = m_nColumns, R = m_nRows;
  const float ms = m_fModuleSize;
  const DatamatrixModuleSplitterBoundaryLists lists{m_edgeLists[0], m_edgeLists[1]};
  const auto a = [&](int r, int c) { return boundaries[r][c].x; };
  const auto b = [&](int r, int c) { return boundaries[r][c].y; };
  const auto less = [ms](int v) { return MathUtils::trunc(static_cast<float>(v) - ms); };
  const auto more = [ms](int v) { return MathUtils::trunc(static_cast<float>(v) + ms); };
  // Warps the source rectangle, clamped into the image, onto one output cell.
  const auto paint = [&](std::optional<int> x0, std::optional<int> y0, std::optional<int> x1, std::optional<int> y1,
                         int left, int top, int right, int bottom) {
    // A module whose boundaries were never found (the colour decision stopped before it) has nothing to paint from.
    if (!x0 || !y0 || !x1 || !y1) return;
    const auto sx0 = static_cast<float>(std::max(*x0, 0)), sy0 = static_cast<float>(std::max(*y0, 0));
    const auto sx1 = static_cast<float>(std::min(*x1, m_nMaxX)), sy1 = static_cast<float>(std::min(*y1, m_nMaxY));
    const auto l = static_cast<float>(left), t = static_cast<float>(top);
    const auto r = static_cast<float>(right), btm = static_cast<float>(bottom);
    const std::optional<Matrix3> warp = QVTransform::GetPerspectiveTransform(
        {QVPointF{sx0, sy0}, {sx1, sy0}, {sx1, sy1}, {sx0, sy1}}, {QVPointF{l, t}, {r, t}, {r, btm}, {l, btm}});
    if (warp) WarpPerspectiveBlock(m_image, output, *warp, left, top, right, bottom);
  };
  const auto map = [](std::optional<int> v, auto f) { return v ? std::optional<int>(f(*v)) : std::nullopt; };

  for (int i = -1; i <= C; ++i) {
    const int left = (i + 1) * L, right = (i + 2) * L;
    // The top cell of output column i + 1.
    if (i < 0) {
      const auto x = lists.X(0, a(0, 0)), y = lists.Y(0, b(0, 0));
      paint(map(x, less), map(y, less), x, y, left, 0, right, L);
    } else if (i < C) {
      const auto y = lists.Y(i, b(0, i));
      paint(lists.X(0, a(0, i)), map(y, less), lists.NextX(0, a(0, i)), y, left, 0, right, L);
    } else {
      const auto x = lists.NextX(0, a(0, C - 1)), y = lists.Y(C - 1, b(0, C - 1));
      paint(x, map(y, less), map(x, more), y, left, 0, right, L);
    }
    // The bottom cell of output column i + 1.
    const int top = (R + 1) * L, bottom = output.GetRows();
    if (i < 0) {
      const auto x = lists.X(R - 1, a(R - 1, 0)), y = lists.NextY(0, b(R - 1, 0));
      paint(map(x, less), y, x, map(y, more), left, top, right, bottom);
    } else if (i < C) {
      const auto y = lists.NextY(i, b(R - 1, i));
      paint(lists.X(R - 1, a(R - 1, i)), y, lists.NextX(R - 1, a(R - 1, i)), map(y, more), left, top, right, bottom);
    } else {
      const auto x = lists.NextX(R - 1, a(R - 1, C - 1)), y = lists.NextY(C - 1, b(R - 1, C - 1));
      paint(x, y, map(x, more), map(y, more), left, top, right, bottom);
    }
  }
  // The side cells, row by row, also where there are more rows than columns: a pass per column would stop at the
  // column count and leave the ring beside the lower rows of a standing symbol black, a dark border along its
  // finder for the decode of the module image that follows.
  for (int i = 0; i < R; ++i) {
    const int top = (i + 1) * L, bottom = (i + 2) * L;
    const auto xl = lists.X(i, a(i, 0));
    paint(map(xl, less), lists.Y(0, b(i, 0)), xl, lists.NextY(0, b(i, 0)), 0, top, L, bottom);
    const auto xr = lists.NextX(i, a(i, C - 1));
    paint(xr, lists.Y(C - 1, b(i, C - 1)), map(xr, more), lists.NextY(C - 1, b(i, C - 1)), (C + 1) * L, top,
          output.GetCols(), bottom);
  }
}

void DMModuleSplitter::SetSplitCorners(const BoundaryIndices& boundaries) {
  const int C = m_nColumns, R = m_nRows;
  const DatamatrixModuleSplitterBoundaryLists lists{m_edgeLists[0], m_edgeLists[1]};
  // A corner module whose boundaries were never found puts its corner at 0.
  const auto corner = [](std::optional<int> x, std::optional<int> y) { return QVPoint{x.value_or(0), y.value_or(0)}; };
  const QVPoint topLeft = boundaries[0][0], topRight = boundaries[0][C - 1];
  const QVPoint bottomRight = boundaries[R - 1][C - 1], bottomLeft = boundaries[R - 1][0];
  m_resultCorners = {corner(lists.X(0, topLeft.x), lists.Y(0, topLeft.y)),
                     corner(lists.NextX(0, topRight.x), lists.Y(C - 1, topRight.y)),
                     corner(lists.NextX(R - 1, bottomRight.x), lists.NextY(C - 1, bottomRight.y)),
                     corner(lists.X(R - 1, bottomLeft.x), lists.NextY(0, bottomLeft.y))};
}

void DMModuleSplitter::WriteFinderRecords(const ModuleCentres& centres) {
  const int C = m_nColumns, R = m_nRows;
  const std::array<QVPointF, 4> at{
      centres[kDatamatrixModuleSplitterFinderInset][kDatamatrixModuleSplitterFinderInset],
      centres[kDatamatrixModuleSplitterFinderInset][C - 1 - kDatamatrixModuleSplitterFinderInset],
      QVPointF{-1.0f, -1.0f},
      centres[R - 1 - kDatamatrixModuleSplitterFinderInset][kDatamatrixModuleSplitterFinderInset]};
  for (int i = 0; i < 4; ++i) {
    CodeAreaFinderPattern& finder = m_codeArea->qr.finders[i];
    finder.moduleSize = static_cast<float>(m_nModulePixels);
    finder.centre = at[i];
  }
}

}  // namespace quorvex::qcr
