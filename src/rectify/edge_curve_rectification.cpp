// Rectification by edge curves: the area between the top and bottom curves is warped cell by cell into a strip whose
// columns follow the arc length of the curves, then the strip is warped band by band so that the rows follow the arc
// length of the left and right curves. The code's border lands about one module inside the final image.

#include <algorithm>
#include <cmath>

#include "platform/core/quad.h"
#include "platform/imaging/transform.h"
#include "rectify/block_warps.h"
#include "rectify/deformation_resister.h"

namespace quorvex::qcr {
namespace {

// Both the longer of top and bottom and the longer of left and right must reach this many pixels.
constexpr int kMinCurveSpan = 20;
// The strip grid has about ten cells each way; a column narrower than this joins its neighbour.
constexpr float kGridDivisions = 10.0f;
// In pixels of the working image.
constexpr int kMinCutWidth = 10;
// The left and right ends of a border curve that has no turning point between its corners.
constexpr double kNoLeftEnd = 99999.0;
// A square output keeps its aspect when the strip is nearly square already.
constexpr float kMinSquareStretch = 1.05f;

// Cuts towards zero; callers that want rounding add 0.5 first.
QVPoint Truncated(QVPointF p) { return {static_cast<int>(p.x), static_cast<int>(p.y)}; }

QVPointF Lerp(QVPointF a, QVPointF b, float t) { return {(1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y}; }

}  // namespace

// Lays out the strip but warps nothing: target points row by row, the share of each column segment
// in its row, and an empty strip image. Target x values are still plain offsets from the strip's
// left end here; RectifyByEdgeCurves replaces them, so the grid has to be built anew before each
// run of it.
bool ResistDeformationByLines::BuildStripGrid() {
  const auto& C = m_edgeCorners;
  const int rows = m_binaryImage.GetRows();
  const int cols = m_binaryImage.GetCols();
  m_extents[static_cast<int>(CurveSide::Top)] = static_cast<int>(C[1].x - C[0].x);
  m_extents[static_cast<int>(CurveSide::Bottom)] = static_cast<int>(C[2].x - C[3].x);
  m_extents[static_cast<int>(CurveSide::Left)] = static_cast<int>(C[3].y - C[0].y);
  m_extents[static_cast<int>(CurveSide::Right)] = static_cast<int>(C[2].y - C[1].y);
  const int W = std::max(m_extents[0], m_extents[1]);
  const int H = std::max(m_extents[2], m_extents[3]);
  if (W < kMinCurveSpan || H < kMinCurveSpan) return false;
  const float colStep = static_cast<float>(W) / kGridDivisions;
  const float rowStep = static_cast<float>(H) / kGridDivisions;
  const float em = m_edgeModuleSize;
  // Leaves one module above and one below the code, as far as the image has rows. A height of 400
  // with modules of 10 gives 420.
  const int outRows = std::min(rows - 1, static_cast<int>(2 * em + static_cast<float>(H)));

  // Where a border curve turns back, the strip must reach beyond it.
  const auto turningPoint = [&](CurveSide side) {
    const CurveCoefficients& c = m_edgeCurves[static_cast<int>(side)];
    // For a circle the first coefficient is used directly as the turning point. Other models are
    // read as c0 + c1 u + c2 u², whose slope is zero at -c1 / (2 c2): 50 - 0.4 u + 0.001 u² turns
    // at 200. A straight line has no such point, and the division by zero is avoided.
    if (m_edgeModels[static_cast<int>(side)] == CurveModel::Circle) return c[0];
    return c[2] == 0 ? 0.0 : -c[1] / (2 * c[2]);
  };
  // The curve's turn counts only between its two corners. Otherwise the end gets a value that
  // cannot win below: a very large one for the minimum on the left, 0 for the maximum on the
  // right.
  const double leftTurn = turningPoint(CurveSide::Left);
  const double leftEnd =
      C[0].y < leftTurn && leftTurn < C[3].y ? CurveAt(CurveSide::Left, static_cast<int>(leftTurn)) : kNoLeftEnd;
  const double rightTurn = turningPoint(CurveSide::Right);
  const double rightEnd =
      C[1].y < rightTurn && rightTurn < C[2].y ? CurveAt(CurveSide::Right, static_cast<int>(rightTurn)) : 0.0;
  // Corners at x = 100 and 104 with a curve that bulges out to 92 start the strip at 82 for
  // modules of 10. A curve that bends inward changes nothing, as the corners are then further out.
  // The result is held inside the image.
  const int xL =
      static_cast<int>(std::max(0.0, std::min({C[0].x, C[3].x, static_cast<double>(MathUtils::round(leftEnd))}) - em));
  const int xEnd = static_cast<int>(std::min(
      static_cast<double>(cols - 1), std::max({C[1].x, C[2].x, static_cast<double>(MathUtils::round(rightEnd))}) + em));
  m_stripLeft = xL;

  // Cuts are offsets from the strip's left end, which m_stripLeft keeps for turning them back into
  // image columns.
  std::vector<int> cuts{0};
  int previous = xL;
  for (int x = xL; x <= xEnd - 2; ++x) {
    // For a width of 405 the step is 40.5, so cuts fall every 41 pixels.
    if (static_cast<float>(x - previous) <= colStep) continue;
    if (x - previous < kMinCutWidth) {
      cuts.back() = x - xL;
      break;
    }
    cuts.push_back(x - xL);
    previous = x;
  }
  // Closes the last column at the strip's right end. With 41-pixel steps over 425 pixels the last
  // regular cut is at 410 and the remaining 15 make a column of their own.
  if (xEnd - previous > kMinCutWidth) cuts.push_back(xEnd - xL);
  // Counts cut lines, one more than the cells between them; the row count is kept the same way.
  m_stripColumnCount = static_cast<int>(cuts.size());
  m_stripRowCount = 0;

  m_stripTargetPoints.clear();
  m_stripSegmentFractions.clear();
  double topLength = 0;
  for (int i = 0;; ++i) {
    const float y = static_cast<float>(i) * rowStep;
    // Runs one row past the bottom, which the next line pulls back onto it, unless the previous
    // row is already within two pixels of it. With 420 rows and a step of 40, rows fall at 0 to
    // 400 and the twelfth at 420.
    if (!(y <= static_cast<float>(outRows) || y - static_cast<float>(outRows) <= rowStep - 2)) break;
    const float yc = std::min(y + 0.5f, static_cast<float>(outRows));
    const size_t rowStart = m_stripSegmentFractions.size();
    QVPointF previousTop;
    QVPointF previousBottom;
    double sum = 0;
    for (size_t j = 0; j < cuts.size(); ++j) {
      m_stripTargetPoints.emplace_back(cuts[j], static_cast<int>(yc));
      const float xs = static_cast<float>(xL + cuts[j]);
      const int ix = static_cast<int>(xs);
      const QVPointF top(xs, static_cast<float>(CurveAt(CurveSide::Top, ix)));
      const QVPointF bottom(xs, static_cast<float>(static_cast<int>(CurveAt(CurveSide::Bottom, ix))));
      float length = 0;
      if (j > 0) {
        const auto dT = static_cast<float>(previousTop.DistanceTo(top));
        const auto dB = static_cast<float>(previousBottom.DistanceTo(bottom));
        const float share = yc / static_cast<float>(outRows);
        // The length of a segment slides from the top curve to the bottom one with the row.
        // Halfway down, 40 pixels on top and 44 at the bottom give 42.
        length = i == 0 ? dT : yc == static_cast<float>(outRows) ? dB : (1 - share) * dT + share * dB;
      }
      previousTop = top;
      previousBottom = bottom;
      // The first point of a row stores a length of 0, so that shares and target points have the
      // same index.
      m_stripSegmentFractions.push_back(length);
      sum += length;
    }
    // A single column has no segments; its row of zero shares is left as it is rather than divided by zero.
    if (sum > 0) {
      for (size_t k = rowStart; k < m_stripSegmentFractions.size(); ++k) {
        // The shares of a row now add up to 1, so rows of different arc length can fill the same
        // strip width.
        m_stripSegmentFractions[k] = static_cast<float>(m_stripSegmentFractions[k] / sum);
      }
    }
    // The length of the top curve alone sets the width of the strip.
    if (i == 0) topLength = sum;
    ++m_stripRowCount;
  }
  m_stripImage = QVMatrix(outRows, static_cast<int>(topLength + 1.0), 0);
  // A binary image of a single row leaves no strip to warp into.
  return !m_stripImage.empty();
}

// Needs the corners, the curves and a freshly built strip grid. A first pass warps the grey image
// into the strip and follows corners, carried points and border points through it; a second pass
// warps the strip into the final image. A false return can leave the strip and the corners half
// changed, so the caller must drop the result.
bool ResistDeformationByLines::RectifyByEdgeCurves() {
  const auto& C = m_edgeCorners;
  const int outW = m_stripImage.GetCols();
  const int outH = m_stripImage.GetRows();
  const int nRows = m_stripRowCount;
  const int nCols = m_stripColumnCount;
  const float em = m_edgeModuleSize;
  const int xL = m_stripLeft;
  // Without a cell no border point could be taken, so the border check below would refuse the grid anyway.
  if (nRows < 2 || nCols < 2) return false;

  for (int k = 0; k < 4; ++k) m_outerCorners4[k] = {static_cast<int>(C[k].x), static_cast<int>(C[k].y)};
  // The carried points are mapped in a copy: after a failure the outer-quad road is refused and nothing reads them.
  std::array<QVPoint, 8> carried;
  // Entries 0 to 3 are the corners, 4 to 7 the extra points. The count in m_formatFamily cuts this
  // list from the end: 7 carries the corners and three extras.
  for (int k = 0; k < 4; ++k) carried[k] = m_outerCorners4[k], carried[4 + k] = m_outerExtras[k];
  const int carriedCount = std::clamp(m_formatFamily, 0, 8);

  std::vector<int> tops(nCols);
  std::vector<int> bottoms(nCols);
  for (int j = 0; j < nCols; ++j) {
    // Reads the first row of target points, which must happen before the loop below rewrites their
    // x.
    const int xs = xL + m_stripTargetPoints[j].x;
    // One module beyond the curve on each side, so the margin around the code is warped too.
    tops[j] = static_cast<int>(CurveAt(CurveSide::Top, xs) - em);
    bottoms[j] = static_cast<int>(CurveAt(CurveSide::Bottom, xs) + em);
  }

  // One border point per grid row, in the grey image: the corners at the ends, the curve between them.
  std::vector<QVPointF> left;
  std::vector<QVPointF> right;
  bool leftEndTaken = false;
  bool rightEndTaken = false;
  const auto borderPoint = [&](CurveSide side, int row, float ty, QVPoint_<double> first, QVPoint_<double> end,
                               bool& endTaken) -> QVPointF {
    if (row == 0) return {static_cast<float>(first.x), static_cast<float>(first.y)};
    // The first row closer than one module to the strip's bottom takes the lower corner, once for
    // each side. Rows in between read the curve at a height that runs from a module above the
    // first corner to a module below the last.
    if (!endTaken && static_cast<float>(outH) - ty < em) {
      endTaken = true;
      return {static_cast<float>(end.x), static_cast<float>(end.y)};
    }
    const double from = first.y - em;
    const double to = end.y + em;
    const double yl = from + (to - from) * ty / outH;
    return {static_cast<float>(CurveAt(side, static_cast<int>(yl))), static_cast<float>(yl)};
  };
  m_stripSourcePoints.clear();
  for (int r = 0; r < nRows; ++r) {
    for (int j = 0; j < nCols; ++j) {
      const size_t k = static_cast<size_t>(r) * nCols + j;
      // A copy, because the source point below needs the old x after the stored one may have
      // changed.
      const QVPoint target = m_stripTargetPoints[k];
      // Spreads the strip's rows evenly over the column: from 90 to 510 with 420 rows, target row
      // 210 reads from y = 300.
      const double y = tops[j] + static_cast<double>(bottoms[j] - tops[j]) * target.y / outH;
      m_stripSourcePoints.emplace_back(xL + target.x, static_cast<int>(y + 0.5));
      if (j >= 1) {
        // Builds on the already rewritten point to the left, so columns must run in ascending
        // order. The first column stays at 0, and the limit keeps rounding from passing the
        // strip's width.
        m_stripTargetPoints[k].x = static_cast<int>(
            std::min(static_cast<float>(outW), outW * m_stripSegmentFractions[k] + m_stripTargetPoints[k - 1].x));
      }
      const auto ty = static_cast<float>(target.y);
      if (j == 0) left.push_back(borderPoint(CurveSide::Left, r, ty, C[0], C[3], leftEndTaken));
      if (j == nCols - 1) right.push_back(borderPoint(CurveSide::Right, r, ty, C[1], C[2], rightEndTaken));
    }
  }

  const auto node = [&](const std::vector<QVPoint>& nodes, int r, int j) { return ToFloat(nodes[r * nCols + j]); };
  std::vector<bool> carriedDone(8, false);
  std::vector<bool> leftTaken(left.size(), false);
  std::vector<bool> rightTaken(right.size(), false);
  std::vector<QVPoint> left2;
  std::vector<QVPoint> right2;
  const auto takeBorder = [](const QV_Quad& quad, const Matrix3& map, const std::vector<QVPointF>& points,
                             std::vector<bool>& taken, std::vector<QVPoint>& into) {
    for (size_t i = 0; i < points.size(); ++i) {
      // Cells overlap after being widened, so a border point is mapped by the first one that holds
      // it and then skipped.
      if (taken[i] || quad.CalcPointPositionRelation(Truncated(points[i]), 2) == QuadRelation::Outside) continue;
      taken[i] = true;
      const QVPointF mapped = map.Map(points[i]);
      into.push_back(Truncated({mapped.x + 0.5f, mapped.y + 0.5f}));
    }
  };
  for (int c = 1; c < nCols; ++c) {
    for (int r = 1; r < nRows; ++r) {
      const QuadPointsF S{node(m_stripSourcePoints, r - 1, c - 1), node(m_stripSourcePoints, r - 1, c),
                          node(m_stripSourcePoints, r, c), node(m_stripSourcePoints, r, c - 1)};
      const QuadPointsF D{node(m_stripTargetPoints, r - 1, c - 1), node(m_stripTargetPoints, r - 1, c),
                          node(m_stripTargetPoints, r, c), node(m_stripTargetPoints, r, c - 1)};
      const std::optional<Matrix3> M = QVTransform::GetPerspectiveTransform(S, D);
      // Unlike the grid road, one collapsed cell refuses the whole result.
      if (!M) return false;
      QV_Quad quad(Truncated(S[0]), Truncated(S[1]), Truncated(S[2]), Truncated(S[3]));
      // One pixel wider, since cutting off the fractions of corners and points could otherwise
      // leave a point on an edge outside both neighbours.
      quad.ExpandQuad(1);
      for (int i = 0; i < carriedCount; ++i) {
        if (carriedDone[i] || quad.CalcPointPositionRelation(carried[i], 2) == QuadRelation::Outside) continue;
        // The point is overwritten with its place in the strip. Without the mark, a later cell
        // could take that for an image position and map it again.
        carriedDone[i] = true;
        carried[i] = Truncated(M->Map(ToFloat(carried[i])));
      }
      takeBorder(quad, *M, left, leftTaken, left2);
      takeBorder(quad, *M, right, rightTaken, right2);
      PerspectiveRowSampler(m_grayImage, m_stripImage, *M, D, PositionOfCell(r, c, nRows - 1, nCols - 1));
    }
  }
  // The second pass pairs the borders row by row, so a point that was missed on either side would
  // shift the rows after it.
  if (static_cast<int>(left2.size()) != nRows || static_cast<int>(right2.size()) != nRows) return false;
  // Cells were visited column by column, so a bent border may have given its points out of order.
  // Sorted by height, entry i belongs to grid row i again.
  std::ranges::stable_sort(left2, {}, &QVPoint::y);
  std::ranges::stable_sort(right2, {}, &QVPoint::y);

  // Rows of the final image follow the arc length of the left and right borders.
  const auto rowHeights = [&](const std::vector<QVPointF>& border) {
    std::vector<float> cumulative(border.size(), 0.0f);
    for (size_t i = 1; i < border.size(); ++i) {
      cumulative[i] = cumulative[i - 1] + static_cast<float>(border[i - 1].DistanceTo(border[i]));
    }
    return cumulative;
  };
  std::vector<float> yLeft = rowHeights(left);
  std::vector<float> yRight = rowHeights(right);
  // A border of no length gives no row heights; dividing by it would place every row nowhere.
  if (!(yLeft.back() > 0) || !(yRight.back() > 0)) return false;
  const auto hs = static_cast<float>(static_cast<int>(static_cast<float>(outH) - 2 * em));
  const float totalLeft = yLeft.back();
  const float totalRight = yRight.back();
  for (int i = 0; i < nRows; ++i) {
    // The first row lands one module from the top, the last one module from the bottom. With 420
    // rows and modules of 10, a row a quarter of the way along the border comes to 110.
    yLeft[i] = em + hs * yLeft[i] / totalLeft;
    yRight[i] = em + hs * yRight[i] / totalRight;
  }

  float s = 1.0f;
  int Wf = outW;
  int Hf = outH;
  if (m_squareOutput) {
    const int side = std::max(outH, outW);
    // Rows are stretched only when the strip is wider than high. A strip of 440 x 400 gets 1.1;
    // one of 430 x 420 would get 1.02 and keeps 1, leaving spare rows below in its 430 x 430
    // image.
    s = static_cast<float>(side) / static_cast<float>(outH);
    if (side > outH && s < kMinSquareStretch) s = 1.0f;
    Wf = Hf = side;
  }
  m_outerRectifiedImage = QVMatrix(Hf, Wf, 0);
  if (m_outerRectifiedImage.empty()) return false;  // nothing to warp into

  // The same marks serve the second pass, where the points start from strip positions.
  std::fill(carriedDone.begin(), carriedDone.end(), false);
  // Each band is split across into as many pieces as there are bands.
  const int n = nRows - 1;
  const float ws = static_cast<float>(static_cast<int>(static_cast<float>(Wf) - 2 * em)) / static_cast<float>(n);
  for (int i = 1; i < nRows; ++i) {
    for (int k = 0; k < n; ++k) {
      const float t0 = static_cast<float>(k) / static_cast<float>(n);
      const float t1 = static_cast<float>(k + 1) / static_cast<float>(n);
      const QVPointF upperLeft = ToFloat(left2[i - 1]), upperRight = ToFloat(right2[i - 1]);
      const QVPointF lowerLeft = ToFloat(left2[i]), lowerRight = ToFloat(right2[i]);
      // The band between two border rows is cut at equal fractions of its upper and lower edge.
      const QuadPointsF S{Lerp(upperLeft, upperRight, t0), Lerp(upperLeft, upperRight, t1),
                          Lerp(lowerLeft, lowerRight, t1), Lerp(lowerLeft, lowerRight, t0)};
      const float xa = em + ws * static_cast<float>(k);
      const float xb = em + ws * static_cast<float>(k + 1);
      // Blends the left and right row heights by the position across, so a row may slope in the
      // strip's output when its two borders differ.
      const auto height = [&](const std::vector<float>& l, const std::vector<float>& r, int row, float t) {
        return s * ((1 - t) * l[row] + t * r[row]);
      };
      const QuadPointsF D{QVPointF(xa, height(yLeft, yRight, i - 1, t0)),
                          QVPointF(xb, height(yLeft, yRight, i - 1, t1)), QVPointF(xb, height(yLeft, yRight, i, t1)),
                          QVPointF(xa, height(yLeft, yRight, i, t0))};
      // The outermost pieces reach to the image's edge, so a carried point in the margin still has
      // a piece to fall into.
      const int boxLeft = k == 0 ? 0 : static_cast<int>(xa);
      const int boxRight = k == n - 1 ? Wf : static_cast<int>(xb);
      const int boxTop = i == 1 ? 0 : static_cast<int>(std::min(D[0].y, D[1].y) + 0.5f);
      const int boxBottom = i == nRows - 1 ? Hf : std::min(Hf, static_cast<int>(std::max(D[2].y, D[3].y) + 0.5f));
      const std::optional<Matrix3> M = QVTransform::GetPerspectiveTransform(S, D);
      if (!M) return false;
      for (int p = 0; p < carriedCount; ++p) {
        if (carriedDone[p]) continue;
        const QVPointF mapped = M->Map(ToFloat(carried[p]));
        // The strip quads are not tested here. A point is mapped by each piece in turn and
        // accepted by the first whose own box it lands in.
        if (mapped.x < boxLeft || mapped.x > boxRight || mapped.y < boxTop || mapped.y > boxBottom) continue;
        carriedDone[p] = true;
        carried[p] = Truncated(mapped);
      }
      PerspectiveRowSampler(m_stripImage, m_outerRectifiedImage, *M, D, PositionOfCell(i, k + 1, n, n));
    }
  }
  // The extras are replaced by their places in the final image only now, so a failure before this
  // leaves them as they were. A second run would start from mapped points.
  for (int k = 0; k < 4; ++k) m_outerCorners4[k] = carried[k], m_outerExtras[k] = carried[4 + k];
  return true;
}

}  // namespace quorvex::qcr
