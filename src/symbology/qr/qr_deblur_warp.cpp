/*
 * Straightens a bent symbol piece by piece: each cell between four neighbouring junctions is
 * warped by a perspective transform and pasted into m_rectified. WarpSubBlocks makes that image
 * and walks the cells; WarpCell takes the corners from the junctions, stretches border cells
 * outwards, gets the transform from the cell's block and records the corners before and after in
 * the cell. Junctions, cells, blocks and grid positions have to be filled beforehand. The finder
 * corners are overwritten with their rectified positions, so a second run over the same state
 * would map them twice.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/line_segment.h"
#include "symbology/qr/qr_deblurrer.h"

namespace quorvex::qcr {
namespace {

// Border cells take in five modules beyond the outermost grid lines.
constexpr int kBorderModules = 5;
// A cell that a transform throws more than twice the image's size away is no part of the symbol.
constexpr int kMaxReach = 2;

// The values index the quads, clockwise from the top left; cell.junctions is built in the same
// order, so the two must change together.
enum QrDeblurWarpCorner { kTopLeft = 0, kTopRight = 1, kBottomRight = 2, kBottomLeft = 3 };

// The point of the line through two corners (truncated to pixels) at a row or a column; none where the line runs
// along it.
std::optional<QVPointF> AtRow(QVPointF a, QVPointF b, float y) {
  const float x = QV_LineSegmentEnhanced(TruncPoint(a), TruncPoint(b)).CalcX(y);
  // Infinity, NaN and the largest float all count as no crossing.
  if (!std::isfinite(x) || std::abs(x) >= std::numeric_limits<float>::max()) return std::nullopt;
  return QVPointF(x, y);
}

std::optional<QVPointF> AtColumn(QVPointF a, QVPointF b, float x) {
  const float y = QV_LineSegmentEnhanced(TruncPoint(a), TruncPoint(b)).CalcY(x);
  if (!std::isfinite(y) || std::abs(y) >= std::numeric_limits<float>::max()) return std::nullopt;
  return QVPointF(x, y);
}

// Moves two corners along their lines to a row or a column; false where a line runs along it.
bool MoveToRow(QuadPointsF& q, float y, int first, int firstFrom, int second, int secondFrom) {
  // Both crossings are worked out before either corner is written, so a failure leaves the quad as
  // it was. With a left side from (110, 150) up to (100, 50), moving the top corner to row 30
  // gives x = 98.
  const auto a = AtRow(q[firstFrom], q[first], y);
  const auto b = AtRow(q[secondFrom], q[second], y);
  if (!a || !b) return false;
  q[first] = *a;
  q[second] = *b;
  return true;
}

bool MoveToColumn(QuadPointsF& q, float x, int first, int firstFrom, int second, int secondFrom) {
  const auto a = AtColumn(q[first], q[firstFrom], x);
  const auto b = AtColumn(q[second], q[secondFrom], x);
  if (!a || !b) return false;
  q[first] = *a;
  q[second] = *b;
  return true;
}

QuadPointsF ToFloatQuad(const std::array<QVPoint, 4>& points) {
  return {ToFloat(points[0]), ToFloat(points[1]), ToFloat(points[2]), ToFloat(points[3])};
}

std::array<QVPoint, 4> RoundQuad(const QuadPointsF& points) {
  return {RoundPoint(points[0]), RoundPoint(points[1]), RoundPoint(points[2]), RoundPoint(points[3])};
}

// The corners of a block that lie on the symbol's outer junctions, moved onto the outermost grid lines.
bool MoveOntoOuterLines(QuadPointsF& q, const WarpBlock& block, int last, const GridPositions& positions) {
  const auto& rows = positions[GridAxis::Rows];
  const auto& columns = positions[GridAxis::Columns];
  const auto firstRow = static_cast<float>(rows.front());
  const auto lastRow = static_cast<float>(rows.back());
  const auto firstColumn = static_cast<float>(columns.front());
  const auto lastColumn = static_cast<float>(columns.back());
  // A corner of the whole symbol goes exactly to where the outer row and column lines meet; any
  // other slides along its side of the block to the row.
  const auto moveRow = [&](int left, int leftFrom, int right, int rightFrom, float y) {
    const auto a = AtRow(q[leftFrom], q[left], y);
    const auto b = AtRow(q[rightFrom], q[right], y);
    if (!a || !b) return false;
    q[left] = {block.c0 == 0 ? firstColumn : a->x, y};
    q[right] = {block.c1 == last ? lastColumn : b->x, y};
    return true;
  };
  // Rows go before columns: this step already puts the symbol's own corners on both lines, and
  // moveColumn skips them for that reason.
  if (block.r0 == 0 && !moveRow(kTopLeft, kBottomLeft, kTopRight, kBottomRight, firstRow)) return false;
  if (block.r1 == last && !moveRow(kBottomLeft, kTopLeft, kBottomRight, kTopRight, lastRow)) return false;
  const auto moveColumn = [&](int top, int topFrom, int bottom, int bottomFrom, float x) {
    if (block.r0 != 0) {
      const auto a = AtColumn(q[top], q[topFrom], x);
      if (!a) return false;
      q[top] = *a;
    }
    if (block.r1 != last) {
      const auto b = AtColumn(q[bottom], q[bottomFrom], x);
      if (!b) return false;
      q[bottom] = *b;
    }
    return true;
  };
  if (block.c0 == 0 && !moveColumn(kTopLeft, kTopRight, kBottomLeft, kBottomRight, firstColumn)) return false;
  if (block.c1 == last && !moveColumn(kTopRight, kTopLeft, kBottomRight, kBottomLeft, lastColumn)) return false;
  return true;
}

CodeCornersI MapCorners(const Matrix3& transform, const CodeCornersI& corners) {
  return {transform.Map(corners.topLeft), transform.Map(corners.topRight), transform.Map(corners.bottomRight),
          transform.Map(corners.bottomLeft)};
}

}  // namespace

bool DeblurQRCode::WarpSubBlocks() {
  m_rectified = QVMatrix(workImage.GetRows(), workImage.GetCols());
  // n junctions per side bound n - 1 cells per side, so n = 7 gives 36 cells; below 2 the loops do
  // nothing and the result is true.
  const int n = m_alignmentCount;
  for (int r = 0; r + 1 < n; ++r) {
    for (int c = 0; c + 1 < n; ++c) {
      if (IsNeedExiting() || !WarpCell(r, c)) return false;
    }
  }
  return true;
}

std::optional<Matrix3> DeblurQRCode::DeformationResistedTransform(const WarpBlock& block) const {
  // The corners are moved in local copies, so a failure part-way leaves the block untouched.
  QuadPointsF observed = ToFloatQuad(block.observed);
  QuadPointsF laidOut = ToFloatQuad(block.laidOut);
  const int last = m_alignmentCount - 1;
  if (!MoveOntoOuterLines(observed, block, last, positions) || !MoveOntoOuterLines(laidOut, block, last, positions)) {
    return std::nullopt;
  }
  return QVTransform::GetPerspectiveTransform(observed, laidOut);
}

bool DeblurQRCode::WarpCell(int r, int c) {
  const int n = m_alignmentCount;
  // Cells lie row by row, n - 1 to a row: with n = 4, cell (1, 2) has index 5.
  SubBlock& cell = m_subBlocks[r * (n - 1) + c];
  if (cell.blockIndex < 0 || cell.blockIndex >= std::ssize(m_warpBlocks)) return false;
  WarpBlock& block = m_warpBlocks[cell.blockIndex];
  block.FillCorners(n, m_junctions, positions[GridAxis::Rows], positions[GridAxis::Columns], -1);

  // The cell keeps pointers into m_junctions, so that vector must not be resized while the cells
  // are in use.
  cell.junctions = {&Junction(r, c), &Junction(r, c + 1), &Junction(r + 1, c + 1), &Junction(r + 1, c)};
  QuadPointsF corners;
  for (int k = 0; k < 4; ++k) {
    const AlignmentPatternInfo& junction = *cell.junctions[k];
    corners[k] = ToFloat(junction.IsPlaced() ? junction.refined : junction.laidOut);
  }
  // Kept before the border is added: these corners become rectifiedJunctions, the stretched ones
  // rectifiedCorners.
  const QuadPointsF own = corners;

  // Border cells reach beyond the outermost grid lines, so that the quiet zone is warped with them.
  const int border = kBorderModules * MathUtils::round(m_inputModuleSize);
  const int rows = workImage.GetRows();
  const int columns = workImage.GetCols();
  const auto& rowLines = positions[GridAxis::Rows];
  const auto& columnLines = positions[GridAxis::Columns];
  // The stretch stops at the image's edge: with the first line at row 20 and modules of 6 pixels,
  // the border is 30 and the target row max(-10, 0) = 0. A cell in a corner of the symbol moves to
  // its row first, then along the moved edge to its column.
  if (r == 0 && !MoveToRow(corners, static_cast<float>(std::max(rowLines.front() - border, 0)), kTopLeft, kBottomLeft,
                           kTopRight, kBottomRight)) {
    return false;
  }
  if (r == n - 2 && !MoveToRow(corners, static_cast<float>(std::min(rowLines.back() + border, rows - 1)), kBottomLeft,
                               kTopLeft, kBottomRight, kTopRight)) {
    return false;
  }
  if (c == 0 && !MoveToColumn(corners, static_cast<float>(std::max(columnLines.front() - border, 0)), kTopLeft,
                              kTopRight, kBottomLeft, kBottomRight)) {
    return false;
  }
  if (c == n - 2 && !MoveToColumn(corners, static_cast<float>(std::min(columnLines.back() + border, columns - 1)),
                                  kTopRight, kTopLeft, kBottomRight, kBottomLeft)) {
    return false;
  }

  const std::optional<Matrix3> transform =
      hints && hints->deformationResisted ? DeformationResistedTransform(block) : block.GetTransform();
  if (!transform) return false;
  const QuadPointsF mapped = transform->Map(corners);
  const QuadPointsF mappedOwn = transform->Map(own);
  // Each finder lies in one corner cell and is mapped by that cell's transform alone.
  if (r == 0 && c == 0) Finder(QRFinder::TopLeft) = MapCorners(*transform, Finder(QRFinder::TopLeft));
  if (r == 0 && c == n - 2) Finder(QRFinder::TopRight) = MapCorners(*transform, Finder(QRFinder::TopRight));
  if (r == n - 2 && c == 0) Finder(QRFinder::BottomLeft) = MapCorners(*transform, Finder(QRFinder::BottomLeft));

  cell.workCorners = RoundQuad(corners);
  cell.rectifiedCorners = RoundQuad(mapped);
  cell.rectifiedJunctions = RoundQuad(mappedOwn);
  const auto [minX, maxX] = std::ranges::minmax(cell.rectifiedCorners, {}, &QVPoint::x);
  const auto [minY, maxY] = std::ranges::minmax(cell.rectifiedCorners, {}, &QVPoint::y);
  const int left = minX.x;
  const int top = minY.y;
  if (left < -kMaxReach * columns || top < -kMaxReach * rows || maxX.x > kMaxReach * columns ||
      maxY.y > kMaxReach * rows || maxX.x - left > kMaxReach * columns || maxY.y - top > kMaxReach * rows) {
    return false;
  }
  // The shift is applied after the transform and brings the piece's bounding box to the origin, so
  // the warped image need only be as large as the box; Paste puts it back at (left, top). A box
  // from x = 120 to 199 includes both ends and is 80 pixels wide, hence the + 1.
  const Matrix3 shifted = Matrix3::Translation(-left, -top) * *transform;
  const QVMatrix piece =
      QVTransform::QVWarpPerspective(workImage, shifted, maxX.x - left + 1, maxY.y - top + 1, Interpolation::Linear);
  if (piece.empty()) return false;
  m_rectified.Paste(piece, {left, top});
  return true;
}

}  // namespace quorvex::qcr
