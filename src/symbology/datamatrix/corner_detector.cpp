/*
 * Locates the four corners of a Data Matrix symbol in a binary image and counts its modules from
 * the colour changes along its sides. The two sides with the fewest changes are taken as the solid
 * finder pattern, which fixes the orientation and leaves one extreme point as the top right
 * corner. For even sizes that corner is then moved by up to one module, the sides are counted
 * again, and the result must pass the version table and the settings. Odd sizes skip the
 * correction and that check.
 */
#include "symbology/datamatrix/corner_detector.h"

#include <algorithm>
#include <tuple>

#include "symbology/datamatrix/symbol_bounds.h"
#include "symbology/datamatrix/timing_runs.h"

namespace quorvex::codec::datamatrix {
namespace {

using Extremes = WhiteRectangleDetector::Corners;

int RoundUpToEven(int value) { return value + (value & 1); }

}  // namespace

std::array<ResultPoint, 3> FindFinderPattern(const QVMatrix& image, const Extremes& points) {
  struct Side {
    ResultPoint from;  // The walk starts here.
    ResultPoint to;
    int transitions = 0;
  };
  // Point 0 lies opposite point 3, so these pairs are the four sides and leave out the diagonals.
  std::array<Side, 4> sides = {
      {{points[0], points[1]}, {points[0], points[2]}, {points[1], points[3]}, {points[2], points[3]}}};
  for (Side& side : sides) side.transitions = TransitionsBetween(image, side.from, side.to);
  std::ranges::stable_sort(sides, {}, &Side::transitions);

  const Side &first = sides[0], &second = sides[1];
  // Two extremes have coincided. The shared point goes in the middle, between the ends of the
  // second side.
  if (first.from == first.to) return {second.from, first.from, second.to};
  // Looks for the corner that both sides share and returns it in the middle: sides 0-1 and 1-3
  // give points 0, 1, 3.
  for (const ResultPoint& corner : {first.from, first.to}) {
    const ResultPoint& firstEnd = corner == first.from ? first.to : first.from;
    if (second.from == corner) return {firstEnd, corner, second.to};
    if (second.to == corner) return {firstEnd, corner, second.from};
  }
  // The two sides lie opposite each other, so no corner is shared. Three distinct ends are still
  // returned: sides 0-1 and 2-3 give points 1, 2, 0.
  return {first.to, second.from, first.from};
}

namespace {

// The top-right module is light, so the outermost dark point there is one of its two neighbours.
class TopRightCorrection {
 public:
  // `expected` gives the length of one module along each side.
  TopRightCorrection(const QVMatrix& image, const SymbolCorners& corners, SymbolSize expected)
      : m_image(image), m_corners(corners), m_expected(expected) {}

  // A square has as many colour changes on both sides, and about as many as expected.
  ResultPoint ForSquare() const {
    return Choose([&](const ResultPoint& alongTop, const ResultPoint& alongRight) {
      const auto rank = [&](const ResultPoint& point) {
        const auto [top, right] = CountTo(point);
        // Compared from left to right: equal sides matter first, then closeness to the expected
        // size, then the higher count. With 14 expected, counts of 13 and 13 rank (0, 2, -26) and
        // beat 14 and 12 with (2, 2, -26).
        return std::tuple(std::abs(top - right), std::abs(top + right - 2 * m_expected.columns), -(top + right));
      };
      return rank(alongTop) < rank(alongRight) ? alongTop : alongRight;
    });
  }

  ResultPoint ForRectangle() const {
    return Choose([&](const ResultPoint& alongTop, const ResultPoint& alongRight) {
      const auto error = [&](const ResultPoint& point) { return SizeDistance(CountTo(point), m_expected); };
      // A tie goes to the top candidate. The unmoved corner is considered only once that candidate
      // has lost, and must be strictly better than the right one.
      if (error(alongTop) <= error(alongRight)) return alongTop;
      return error(m_corners.topRight) < error(alongRight) ? m_corners.topRight : alongRight;
    });
  }

  // The colour changes along the top and the right side, if this were their corner.
  SymbolSize CountTo(const ResultPoint& topRight) const {
    return {TransitionsBetween(m_image, m_corners.topLeft, topRight),
            TransitionsBetween(m_image, m_corners.bottomRight, topRight)};
  }

 private:
  static float RoundedDistance(QVPointF a, QVPointF b) { return MathUtils::round(ResultPoint::distance(a, b)); }

  bool IsPointInsideImage(QVPointF point) const {
    return point.x < m_image.GetCols() && point.y > 0 && point.y < m_image.GetRows();
  }

  // Prolongs each of the two sides by one module, and lets `prefer` decide when both ends lie in the image.
  template <typename Prefer>
  ResultPoint Choose(Prefer prefer) const {
    // The names bind by the order in which SymbolCorners declares its fields, so reordering those
    // would silently swap corners here.
    const auto& [topLeft, topRight, bottomRight, bottomLeft] = m_corners;
    const float topLength = RoundedDistance(topLeft, topRight), rightLength = RoundedDistance(bottomRight, topRight);
    // Both lengths are divisors below.
    if (topLength == 0 || rightLength == 0) return topRight;
    // The module size comes from the finder sides, whose ends do not depend on the doubtful
    // corner. A bottom side of 120 pixels with 12 columns gives 10, so a top side of 110 is
    // prolonged by 10/110 of itself.
    const float moduleWidth = RoundedDistance(bottomLeft, bottomRight) / m_expected.columns;
    const float moduleHeight = RoundedDistance(bottomLeft, topLeft) / m_expected.rows;
    const ResultPoint alongTop(topRight + (topRight - topLeft) * (moduleWidth / topLength));
    const ResultPoint alongRight(topRight + (topRight - bottomRight) * (moduleHeight / rightLength));

    if (!IsPointInsideImage(alongTop)) return IsPointInsideImage(alongRight) ? alongRight : topRight;
    return IsPointInsideImage(alongRight) ? prefer(alongTop, alongRight) : alongTop;
  }

  const QVMatrix& m_image;
  const SymbolCorners m_corners;
  const SymbolSize m_expected;
};

DetectedSymbol MeasureEvenSymbol(const QVMatrix& image, SymbolCorners corners, SymbolSize transitions) {
  constexpr float kMinRectangleRatio = 1.5f;
  // The uncorrected sides miss two modules.
  const SymbolSize expected = {RoundUpToEven(transitions.columns) + 2, RoundUpToEven(transitions.rows) + 2};
  // minmax returns references to the two fields of expected, which must therefore stay a named
  // variable.
  const auto [shorter, longer] = std::minmax(expected.columns, expected.rows);
  // Transitions of 15 and 5 give 18 and 8, and 18 is at least 12, so this is a rectangle. 14 and
  // 12 would count as a square.
  if (longer >= kMinRectangleRatio * shorter) {
    const TopRightCorrection correction(image, corners, expected);
    corners.topRight = correction.ForRectangle();
    const SymbolSize counted = correction.CountTo(corners.topRight);
    return {corners, {RoundUpToEven(counted.columns), RoundUpToEven(counted.rows)}};
  }
  const TopRightCorrection correction(image, corners, {shorter, shorter});
  corners.topRight = correction.ForSquare();
  const SymbolSize counted = correction.CountTo(corners.topRight);
  // The added one makes an even count go up as well: 13 gives 14, but 14 gives 16. The rectangle
  // branch leaves 14 as it is.
  const int side = RoundUpToEven(std::max(counted.columns, counted.rows) + 1);
  return {corners, {side, side}};
}

bool IsAllowedSize(SymbolSize size, const BarcodeSizeSettings* settings) {
  // Only this copy is laid down for the lookup. The caller keeps the size as measured, neither
  // transposed nor snapped.
  const SymbolSize lying = size.TransposedIf(size.IsStanding());
  return GetDataMatrixVersionForDimensions(lying.rows, lying.columns) && SnapToAllowedDataMatrixSize(settings, lying);
}

}  // namespace

std::optional<DetectedSymbol> DetectDataMatrixCorners(const QVMatrix& binaryImage, const qcr::QCR_CodeArea& area,
                                                      bool oddSize) {
  const auto detector = WhiteRectangleDetector::createAtCentre(binaryImage, area.moduleSize);
  if (!detector) return std::nullopt;
  const auto outermost = detector->detect(FindWhiteRectangleBounds(binaryImage, area, detector->startSize()));
  if (!outermost) return std::nullopt;
  // Truncation after adding 0.4 gives whole pixels: a module of 5 yields 2, and one of 3 yields 1.
  const int halfModule = MathUtils::trunc(area.moduleSize * 0.5f + 0.4f);
  const Extremes points = detector->centerEdges(*outermost, halfModule);

  std::array<ResultPoint, 3> finder = FindFinderPattern(binaryImage, points);
  ResultPoint::orderBestPatterns(finder);
  // Finds the extreme that the finder pattern did not use. The search stops at 3, so the index
  // stays valid for points and kOutward even when extremes coincide.
  int fourth = 0;
  while (fourth < 3 && std::ranges::count(finder, points[fourth]) > 0) ++fourth;
  const SymbolCorners corners = {
      .topLeft = finder[2], .topRight = points[fourth], .bottomRight = finder[0], .bottomLeft = finder[1]};

  // The top side is counted to just outside the fourth point, which may lie a module too low.
  constexpr QuadPointsF kOutward = {{{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};
  // The direction follows the point's place in the image, not its role, because a rotated symbol
  // can have its top right corner at any of the four extremes.
  const QVPointF outside = corners.topRight + kOutward[fourth] * static_cast<float>(halfModule + 1);
  const SymbolSize transitions = {TransitionsBetween(binaryImage, corners.topLeft - QVPointF(0, 1), outside),
                                  TransitionsBetween(binaryImage, corners.bottomRight, corners.topRight)};
  if (oddSize) return DetectedSymbol{corners, transitions.OddSquare()};

  const DetectedSymbol symbol = MeasureEvenSymbol(binaryImage, corners, transitions);
  if (!IsAllowedSize(symbol.size, area.sizeSettings.get())) return std::nullopt;
  return symbol;
}

}  // namespace quorvex::codec::datamatrix
