#include <algorithm>
#include <cmath>

#include "platform/imaging/transform.h"
#include "symbology/pdf417/codeword_rows.h"
#include "symbology/pdf417/column_boundaries.h"
#include "symbology/pdf417/deblur_measures.h"
#include "symbology/pdf417/deblurrer.h"
#include "symbology/pdf417/row_peaks.h"
#include "symbology/pdf417/row_table.h"

namespace quorvex::codec::pdf417 {
namespace {

using qcr::QCR_CodeArea;

constexpr size_t kDeblurMainPassMinBoundaries = 4;
constexpr size_t kDeblurMainPassMaxBoundaries = 35;
constexpr int kMinVotedRows = 3;
constexpr float kDeblurMainPassMinRowHeight = 1.5f;
// One module of a 17-module codeword.
constexpr float kModuleShareOfCodeword = 0.05882353f;
// A corner moved this close to the image border is not trusted.
constexpr float kBorderMargin = 10.0f;

struct QuadUpdate {
  const QuadPointsF& corners;
  const std::vector<int>& boundaries;
  const Matrix3& toSource;
  int columnCount;
  int bottomEdgeY;
  bool leftMeasured;
  bool rightMeasured;
  bool keepOffBorder;  // a moved side must stay clear of the upright image's border
  int uprightWidth;
};

QVPoint MapToSource(const Matrix3& transform, QVPointF point) {
  return RoundPoint(transform.Map(QVPointF{std::trunc(point.x), std::trunc(point.y)}));
}

// Moves the unmeasured sides of the area to the columns that the grid lacks, and its bottom to the last row read.
void UpdateQuad(QCR_CodeArea& area, const QVMatrix& source, const QuadUpdate& u) {
  const QuadPointsF& p = u.corners;
  const int n = static_cast<int>(u.boundaries.size());
  const float step = static_cast<float>(u.boundaries.back() - u.boundaries.front()) / static_cast<float>(n - 1);
  const float extra = static_cast<float>(u.columnCount - n + 2) * step;
  QuadPoints vertices = area.GetVertices();
  // With neither side measured both sides move, the right one from the left one's new corners: taken from the
  // unmoved corners, it would put back the left side that was just moved.
  QVPoint topLeft = MapToSource(u.toSource, p[0]);
  QVPoint bottomLeft = MapToSource(u.toSource, p[3]);
  if (!u.leftMeasured) {
    const float x = static_cast<float>(u.boundaries.front()) - extra;
    if (!u.keepOffBorder || x >= kBorderMargin) {
      const QuadPoints moved{MapToSource(u.toSource, {x, p[0].y}), MapToSource(u.toSource, p[1]),
                             MapToSource(u.toSource, p[2]), MapToSource(u.toSource, {x, p[3].y})};
      if (moved[0].x > vertices[0].x && moved[3].x > vertices[3].x) {
        area.SetVertices(moved);
        vertices = moved;
        topLeft = moved[0];
        bottomLeft = moved[3];
      }
    }
  }
  if (!u.rightMeasured) {
    const float x = static_cast<float>(u.boundaries.back()) + extra;
    if (!u.keepOffBorder || x <= static_cast<float>(u.uprightWidth) - kBorderMargin - 1) {
      const QuadPoints moved{topLeft, MapToSource(u.toSource, {x, p[1].y}), MapToSource(u.toSource, {x, p[2].y}),
                             bottomLeft};
      if (moved[1].x < vertices[1].x && moved[2].x < vertices[2].x) area.SetVertices(moved);
    }
  }
  if (u.bottomEdgeY <= 0) return;
  // The bottom's middle keeps its fraction; only the moved sides are taken at whole pixels.
  const QVPoint bottom = RoundPoint(u.toSource.Map(QVPointF{(p[2].x + p[3].x) / 2, static_cast<float>(u.bottomEdgeY)}));
  area.MutableEdge(2).TranslateToPoint(bottom, Alignment::Middle);
  area.imageWidth = source.GetCols();
  area.imageHeight = source.GetRows();
  area.InitQuad();
}

}  // namespace

std::optional<DeblurredSymbol> PDF417Deblur::Deblur(const QVMatrix& source, QCR_CodeArea& area, int scale) {
  const bool leftMeasured = area.pdf417.startPatternFound;
  const bool rightMeasured = area.pdf417.stopPatternFound;
  if (!leftMeasured && !rightMeasured && m_codewordWidth < 0) return std::nullopt;
  qcr::SidePoints sides = qcr::SidePointsOf(m_decodeInfos ? *m_decodeInfos : DecodeInfoList{});
  std::optional<qcr::UprightView> view = OpenUprightView(source, area, scale, sides);
  if (!view) return std::nullopt;
  auto& [image, corners, narrowest, widest, factor, effectiveScale] = *view;
  if (!leftMeasured && !rightMeasured) {
    const std::vector<QVPointF>& l = sides.left;
    const std::vector<QVPointF>& r = sides.right.empty() ? sides.left : sides.right;
    if (l.size() >= 2 && r.size() >= 2) corners = {l[0], r[0], r[1], l[1]};
  }
  const int entryColumns = m_columnCount;
  VoteColumnCount(narrowest, widest);
  qcr::ClampCorners(corners, image);

  qcr::ColumnSearchInput search{corners,       leftMeasured,    rightMeasured, narrowest, widest,
                                m_columnCount, m_codewordWidth, m_leftX,       m_rightX,  m_sideFlags};
  int widestColumn = 0;
  std::optional<qcr::ColumnBoundaries> columns = qcr::FindColumnBoundaries(image, search, widestColumn);
  if (!columns || columns->xs.size() < kDeblurMainPassMinBoundaries ||
      columns->xs.size() > kDeblurMainPassMaxBoundaries)
    return std::nullopt;
  std::vector<int>& boundaries = columns->xs;
  m_columnCount = static_cast<int>(boundaries.size()) - 1;
  const bool bothSides = (leftMeasured && rightMeasured) || m_sideFlags == PDF417DecodeInfo::kBothSides;
  m_dataColumnCount = m_columnCount - (bothSides ? 2 : 1);
  m_codewordWidth = static_cast<float>(boundaries.back() - boundaries.front()) / static_cast<float>(m_columnCount);

  qcr::GridState state;
  state.columnCount = m_columnCount;
  state.dataColumnCount = m_dataColumnCount;
  state.ecLevel = m_ecLevel;
  state.maxGroupWidth = widestColumn;
  state.moduleWidth = m_codewordWidth * kModuleShareOfCodeword;
  state.codewordWidth = m_codewordWidth;
  state.attemptSides = m_sideFlags;
  state.reversedRows = m_reversedRows;
  state.strongColumnEdges = columns->strongEdges;
  state.previousMatrix = m_previousMatrix.empty() ? nullptr : &m_previousMatrix;
  state.composite = m_composite;
  state.stop = m_stop;
  QuadPointsF vertices;
  for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = ToFloat(area.GetVertices()[i]);
  const std::optional<Matrix3> toSource = QVTransform::GetPerspectiveTransform(corners, vertices);
  if (toSource) state.backTransform = *toSource;

  qcr::RowTable table;
  bool fromPeaks = false;
  if (m_rowCount >= kMinVotedRows) {
    const int entryRows = m_rowCount;
    const std::optional<qcr::RowCountChoice> rows = qcr::SelectRowCount(image, corners, boundaries, m_rowCountVotes);
    // A choice of no rows (no count was voted) is taken as no choice: a table without rows has nothing to read.
    if (!rows || rows->rowCount < 1) return std::nullopt;
    m_rowCount = rows->rowCount;
    if (m_rowCount != entryRows || m_columnCount != entryColumns) {
      std::optional<DecodedSymbol> merged = DecodeDeblurredCodewords(m_rowCount, m_columnCount, m_ecLevel);
      if (merged) {
        return DeblurredSymbol{.symbol = std::move(*merged),
                               .rowCount = m_rowCount,
                               .columnCount = m_columnCount,
                               .errorCorrectionLevel = m_ecLevel,
                               .fromMergedVotes = true};
      }
      if (m_stop.isStoppedOrLate()) return std::nullopt;
    }
    const int top = static_cast<int>((corners[0].y + corners[1].y) / 2);
    const int bottom = static_cast<int>((corners[3].y + corners[2].y) / 2);
    const float h = std::trunc(static_cast<float>(bottom - top) / static_cast<float>(m_rowCount));
    if (h < kDeblurMainPassMinRowHeight) return std::nullopt;
    table = qcr::RowTable(m_rowCount + 1, m_columnCount);
    const qcr::ColumnEndGuess guess{static_cast<float>(top), static_cast<float>(bottom), h, 1};
    if (!qcr::CompleteRowTable(image, boundaries, table, guess, rows->strength, m_stop)) return std::nullopt;
  } else {
    // The rows run out by the sides this area measured itself, whatever the earlier attempts saw.
    std::optional<qcr::PeakGrid> grid = qcr::FindRowsByPeaks(image, corners, effectiveScale, factor > 1, boundaries,
                                                             leftMeasured && rightMeasured, m_stop);
    if (!grid) return std::nullopt;
    table = std::move(grid->table);
    m_rowCount = table.Rows() - 1;
    fromPeaks = true;
  }
  state.rowCount = state.bottomRowIndex = m_rowCount;
  const std::vector<int> found = boundaries;
  const int uprightWidth = image.GetCols();
  std::optional<DecodedSymbol> symbol =
      qcr::RebuildCodewordRows(state, image, boundaries, table, {leftMeasured, rightMeasured});
  m_columnCount = state.columnCount;
  m_dataColumnCount = state.dataColumnCount;
  m_ecLevel = state.ecLevel;
  m_reversedRows = state.reversedRows;
  if (!symbol) return std::nullopt;
  // A grid from known rows moves the area only when one side was measured; a grid from the row peaks also when
  // neither was.
  const bool moveQuad = fromPeaks ? !(leftMeasured && rightMeasured) : leftMeasured != rightMeasured;
  if (moveQuad && toSource) {
    UpdateQuad(area, source,
               {corners, found, *toSource, m_columnCount, state.bottomEdgeY, leftMeasured, rightMeasured, fromPeaks,
                uprightWidth});
  }
  return DeblurredSymbol{std::move(*symbol), state.bottomRowIndex, m_columnCount, m_ecLevel};
}

}  // namespace quorvex::codec::pdf417
