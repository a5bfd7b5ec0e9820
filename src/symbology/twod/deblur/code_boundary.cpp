/*
 * Fits the four sides of a starting rectangle to a code's edges on the grey image and returns the
 * corners where the sides meet. RefineCodeBoundary builds a BoundaryRefiner for one call: the
 * constructor sets up the shared context and gives each side a search strip and a grey threshold,
 * then Run refines the sides and intersects them. The iterative mode alternates shifts and tilts
 * over the sides; the other mode finishes one side after the other, starting from a binarised
 * strip where the format allows it. Polarities and grey levels live in the caller's context, so
 * they outlast the refiner and carry over to a later search.
 */
#include "symbology/twod/deblur/code_boundary.h"

#include <algorithm>
#include <array>

#include "bounds/edge_search/pix_bound_detector.h"
#include "bounds/image_side.h"
#include "bounds/probes/pixel_profile.h"
#include "codemodel/geometry.h"
#include "platform/imaging/image_process.h"
#include "symbology/twod/deblur/boundary_segment.h"

namespace quorvex::qcr {
namespace {

// Half the tangent of 10 degrees: how far a side tilted that much reaches across at its ends, per pixel of length.
constexpr double kCodeBoundaryHalfTiltTangent = 0.0881634903516607;
// Goes with the tangent above, tan(10°) / 2 = 0.1763 / 2: change both together, or the reach test
// in RefineSideBySide no longer fits the tilt that is tried.
constexpr int kTiltDegrees = 10;
// Corners may lie this share of the image's size outside it.
constexpr float kCornerTolerance = 0.1f;
// A boundary found on the binarised strip is clear when this share of the line just inside it is ink; a search that
// ended on the strip's border or turned too far finds none.
constexpr float kMinInkBehindBoundary = 0.05f;
// The highest 8-bit level, given to a side whose strip has no pixels. It sorts last among the
// thresholds when the reference level is formed.
constexpr int kUnmeasuredThreshold = 255;
constexpr int kIterativePasses = 3;

using Sides = SideArray<QV_LineSegmentEnhanced>;

// Top and bottom run from left to right, left and right from top to bottom. SquareUp reads each
// side's position back from its start point.
Sides SidesOf(const DeblurRect& r) {
  Sides sides;
  sides[CodeSide::Top] = {{r.left, r.top}, {r.right, r.top}};
  sides[CodeSide::Right] = {{r.right, r.top}, {r.right, r.bottom}};
  sides[CodeSide::Bottom] = {{r.left, r.bottom}, {r.right, r.bottom}};
  sides[CodeSide::Left] = {{r.left, r.top}, {r.left, r.bottom}};
  return sides;
}

// The fields are top, bottom, left, right. With a window of 10, a top side at y = 100 gets rows 90
// to 110 over the rectangle's full width.
SideArray<DeblurRect> StripsOf(const DeblurRect& r, int window) {
  SideArray<DeblurRect> strips;
  strips[CodeSide::Top] = {r.top - window, r.top + window, r.left, r.right};
  strips[CodeSide::Right] = {r.top, r.bottom, r.right - window, r.right + window};
  strips[CodeSide::Bottom] = {r.bottom - window, r.bottom + window, r.left, r.right};
  strips[CodeSide::Left] = {r.top, r.bottom, r.left - window, r.left + window};
  return strips;
}

// The line through two corners, as y = slope x + offset; nothing for a vertical one.
struct EdgeLine {
  EdgeLine(QVPoint a, QVPoint b) : from(a), to(b) {}
  bool IsVertical() const { return from.x == to.x; }
  bool IsHorizontal() const { return from.y == to.y; }
  // Needs a line that is not vertical, as it divides by the difference in x; XAt also needs one
  // that is not level. LimitStrips tests for both before it calls them.
  float Slope() const { return static_cast<float>(to.y - from.y) / static_cast<float>(to.x - from.x); }
  float Offset() const { return static_cast<float>(from.y) - Slope() * static_cast<float>(from.x); }
  int YAt(int x) const { return MathUtils::trunc(Slope() * static_cast<float>(x) + Offset()); }
  int XAt(int y) const { return MathUtils::trunc((static_cast<float>(y) - Offset()) / Slope()); }

  QVPoint from;
  QVPoint to;
};

// Keeps the outer bound of each strip inside the matching edge of the quadrilateral. A right or left edge that runs
// level has no column at a given row (its x divides by a zero slope): it sets no limit.
void LimitStrips(SideArray<DeblurRect>& strips, const DeblurRect& r, const CodeCornersI& c) {
  const EdgeLine top(c.topLeft, c.topRight), right(c.topRight, c.bottomRight), bottom(c.bottomRight, c.bottomLeft),
      left(c.bottomLeft, c.topLeft);
  if (!top.IsVertical()) {
    // The innermost point of a slanted edge over the rectangle's width decides. An edge from (0,
    // 10) to (100, 30) is at y = 14 for column 20 and at 26 for column 80, so a strip that starts
    // at 15 now starts at 27. Only the outer bound moves, so an edge beyond the inner bound leaves
    // the strip without pixels.
    const int edge = std::max(top.YAt(r.left), top.YAt(r.right));
    if (strips[CodeSide::Top].top < edge) strips[CodeSide::Top].top = edge + 1;
  }
  if (right.IsVertical()) {
    if (strips[CodeSide::Right].right >= right.from.x) strips[CodeSide::Right].right = right.from.x - 1;
  } else if (!right.IsHorizontal()) {
    const int edge = std::min(right.XAt(r.top), right.XAt(r.bottom));
    if (strips[CodeSide::Right].right > edge) strips[CodeSide::Right].right = edge - 1;
  }
  if (!bottom.IsVertical()) {
    const int edge = std::min(bottom.YAt(r.left), bottom.YAt(r.right));
    if (strips[CodeSide::Bottom].bottom > edge) strips[CodeSide::Bottom].bottom = edge - 1;
  }
  if (left.IsVertical()) {
    if (strips[CodeSide::Left].left <= left.from.x) strips[CodeSide::Left].left = left.from.x + 1;
  } else if (!left.IsHorizontal()) {
    const int edge = std::max(left.XAt(r.top), left.XAt(r.bottom));
    if (strips[CodeSide::Left].left < edge) strips[CodeSide::Left].left = edge + 1;
  }
}

// A fresh search takes its polarities from the set: with light outside, the near side of the top and left edges and
// the far side of the right and bottom edges are light.
void StartPolarities(BoundarySearchContext& context) {
  // A dark level of -1 on the left side marks a context without measured levels. With any other
  // value the polarities stay as an earlier search left them.
  if (context.sides.levels[CodeSide::Left].dark != -1) return;
  const EdgePolarity outside =
      context.polaritySet == PolaritySet::LightOutside ? EdgePolarity::LightBefore : EdgePolarity::LightAfter;
  context.sides.polarities[CodeSide::Top] = context.sides.polarities[CodeSide::Left] = outside;
  context.sides.polarities[CodeSide::Right] = context.sides.polarities[CodeSide::Bottom] = Reversed(outside);
}

// A segment whose ends are merely swapped is the same line and counts as unchanged.
bool HasChanged(const QV_LineSegmentEnhanced& before, const QV_LineSegmentEnhanced& after) {
  return !(after == before || (after.Start() == before.End() && after.End() == before.Start()));
}

class BoundaryRefiner {
 public:
  // The request is held by reference and has to outlive the refiner. StartPolarities reads the
  // polarity set, so the set is stored before that call.
  BoundaryRefiner(BoundarySearchContext& context, const CodeBoundaryRequest& request)
      : m_context(context), m_request(request), m_rect(request.rect), m_current(SidesOf(request.rect)) {
    context.polaritySet = request.polaritySet;
    context.kind = request.kind;
    StartPolarities(context);
    m_strips = SideWindows(m_rect, request.window, request.limitCorners);
    for (CodeSide side : kCodeSides) {
      // This call also clips the strip to the image in place, so the later crop and the detector's
      // origin both use the clipped strip. The corner limits therefore have to be applied before
      // it.
      const auto levels = CalcCriticalGreyLevelsInRect(*context.image, m_strips[side]);
      m_thresholds[side] = levels ? levels->threshold : kUnmeasuredThreshold;
    }
  }

  std::optional<CodeCornersF> Run() {
    const bool refined = m_request.mode == BoundaryMode::Iterative ? RefineIteratively() : RefineSideBySide();
    return refined ? Corners() : std::nullopt;
  }

 private:
  EdgePolarity& Polarity(CodeSide side) { return m_context.sides.polarities[side]; }

  bool RefineIteratively() {
    const int w = m_request.window;
    // Gives up when some side would still lie outside the image after moving inwards by the whole
    // window.
    if (m_rect.top + w < 0 || m_rect.bottom - w >= m_context.imageHeight || m_rect.left + w < 0 ||
        m_rect.right - w >= m_context.imageWidth) {
      return false;
    }
    Sides refined;
    SideArray<bool> active{{true, true, true, true}};
    for (int pass = 0; pass < kIterativePasses; ++pass) {
      for (CodeSide side : kCodeSides) {
        if (!active[side]) continue;
        if (pass > 0) m_current[side] = refined[side];
        // The result can be ignored: without a candidate the output is the input, which HasChanged
        // then sees as unchanged.
        ShiftBoundaryLine(m_context, Polarity(side), m_current[side], w, m_thresholds[side], refined[side]);
        if (pass > 0) active[side] = HasChanged(m_current[side], refined[side]);
      }
      // The first pass shifts all four sides before any is tilted, so they are still upright and
      // can be joined into a rectangle. Tilting then starts from sides that end at each other's
      // new positions.
      if (pass == 0 && !SquareUp(refined)) return false;
      if (pass == kIterativePasses - 1) break;
      for (CodeSide side : kCodeSides) {
        if (!active[side]) continue;
        m_current[side] = refined[side];
        TiltBoundaryLine(m_context, Polarity(side), m_current[side], m_thresholds[side], refined[side]);
        // A side that a step leaves unchanged drops out of the remaining passes, since its
        // neighbours have no influence on its search.
        active[side] = HasChanged(m_current[side], refined[side]);
      }
    }
    return true;
  }

  // The upright rectangle of the shifted sides.
  bool SquareUp(Sides& refined) {
    const DeblurRect rect{refined[CodeSide::Top].Start().y, refined[CodeSide::Bottom].Start().y,
                          refined[CodeSide::Left].Start().x, refined[CodeSide::Right].Start().x};
    // Sides that met or crossed enclose no area, and the whole search fails.
    if (rect.top >= rect.bottom || rect.left >= rect.right) return false;
    refined = SidesOf(rect);
    return true;
  }

  bool RefineSideBySide() {
    const int w = m_request.window;
    const double widthReach = m_context.imageWidth * kCodeBoundaryHalfTiltTangent;
    const double heightReach = m_context.imageHeight * kCodeBoundaryHalfTiltTangent;
    // A tilted side reaches further across at its ends, so the tilt is added to the window. In an
    // image 1000 pixels wide the reach is about 88: with a window of 10, a top side at y = -90 can
    // still touch the image, while one at -100 cannot.
    if (m_rect.top + w + widthReach < 0 || m_rect.bottom - w - widthReach >= m_context.imageHeight ||
        m_rect.left + w + heightReach < 0 || m_rect.right - w - heightReach >= m_context.imageWidth) {
      return false;
    }
    std::array<int, 4> sorted = m_thresholds.values;
    std::ranges::sort(sorted);
    // The mean of the two middle thresholds, so that a single outlier has no weight: 90, 110, 130
    // and an unmeasured 255 give 120.
    m_context.referenceLevel = (sorted[1] + sorted[2]) / 2;
    for (CodeSide side : kCodeSides) {
      if (!RefineSide(side)) return false;
    }
    return true;
  }

  // False on time-out.
  bool RefineSide(CodeSide side) {
    const int w = m_request.window;
    const FormatFamily family = m_request.family;
    const bool isDataMatrix = family == family::kDataMatrix;
    const std::optional<CodeSide> measured = isDataMatrix ? std::optional(side) : std::nullopt;
    QV_LineSegmentEnhanced refined = m_current[side];
    const DeblurRect& strip = m_strips[side];
    // A strip without pixels has nothing to binarise, and the detector would leave no segment to refine: the side is
    // refined on the grey image alone, from where it is.
    const bool searchesBinary = family != family::kAztec;
    const QVMatrix window =
        searchesBinary ? m_context.image->Crop({strip.left, strip.top, strip.Width(), strip.Height()}) : QVMatrix();
    if (!window.empty()) {
      const QVMatrix binary = QV_ImageProcess::BinarizeImageByThresholdValue(window, m_thresholds[side]);
      const bool found = RefineSideByPixBoundDetector(binary, strip, m_current[side], refined, side);
      // The solid sides of a DataMatrix symbol are found more surely.
      const bool isSolidSide = isDataMatrix && (side == CodeSide::Bottom || side == CodeSide::Left);
      // The closer the starting line, the smaller the search: with a window of 12 the shift is 4
      // after a find, 8 on a solid side, and 12 without a find.
      const int shift = found ? (isSolidSide ? 2 * w / 3 : w / 3) : w;
      const SegmentRefinement fine{.maxShift = shift,
                                   .tiltDegrees = std::nullopt,
                                   .threshold = m_thresholds[side],
                                   .shifts = Shifts(side),
                                   .deep = true,
                                   .side = measured};
      // The segment is passed by value, so `refined` can be both input and output. With any
      // outcome but Refined the search below starts again from m_current, which is still
      // untouched, because `refined` may be undefined after a time-out.
      if (RefineBoundarySegment(m_context, Polarity(side), fine, refined, refined) == RefineOutcome::Refined) {
        m_current[side] = refined;
        return true;
      }
    }
    const BoundaryScoreKind kind = m_context.kind;
    if (isDataMatrix) {
      const bool isTimingSide = side == CodeSide::Top || side == CodeSide::Right;
      // The kind sits in the shared context, so it is changed for this one search only and put
      // back below; the next side's first search has to see the requested kind.
      m_context.kind = isTimingSide ? BoundaryScoreKind::Lenient : BoundaryScoreKind::Strict;
    }
    const SegmentRefinement tilted{.maxShift = w,
                                   .tiltDegrees = kTiltDegrees,
                                   .threshold = m_thresholds[side],
                                   .shifts = Shifts(side),
                                   .side = side};
    const RefineOutcome outcome = RefineBoundarySegment(m_context, Polarity(side), tilted, m_current[side], refined);
    if (outcome == RefineOutcome::TimedOut) return false;
    m_context.kind = kind;
    m_current[side] = refined;
    return true;
  }

  ShiftDirections Shifts(CodeSide side) const {
    if (!m_request.inwardOnly) return ShiftDirections::Both;
    // Coordinates grow to the right and downwards, so inwards means increasing for the top and
    // left sides and decreasing for the other two.
    return side == CodeSide::Top || side == CodeSide::Left ? ShiftDirections::IncreasingOnly
                                                           : ShiftDirections::DecreasingOnly;
  }

  std::optional<CodeCornersF> Corners() const {
    const auto meet = [this](CodeSide a, CodeSide b) -> std::optional<QVPointF> {
      QVPointF corner;
      // With the tolerance of 0.1, a corner in an image 1000 pixels wide may have an x from about
      // -100 to 1100. One missing corner makes the whole result empty.
      if (!CalcLineSegmentIntersection(m_current[a], m_current[b], corner, m_context.imageWidth, m_context.imageHeight,
                                       kCornerTolerance)) {
        return std::nullopt;
      }
      return corner;
    };
    const auto topRight = meet(CodeSide::Top, CodeSide::Right), topLeft = meet(CodeSide::Top, CodeSide::Left);
    const auto bottomLeft = meet(CodeSide::Bottom, CodeSide::Left);
    const auto bottomRight = meet(CodeSide::Bottom, CodeSide::Right);
    if (!topRight || !topLeft || !bottomLeft || !bottomRight) return std::nullopt;
    return CodeCornersF{*topLeft, *topRight, *bottomRight, *bottomLeft};
  }

  BoundarySearchContext& m_context;
  const CodeBoundaryRequest& m_request;
  DeblurRect m_rect;
  Sides m_current;
  SideArray<DeblurRect> m_strips;
  SideArray<int> m_thresholds;
};

}  // namespace

SideArray<DeblurRect> SideWindows(const DeblurRect& rect, int window, const std::optional<CodeCornersI>& limits) {
  SideArray<DeblurRect> strips = StripsOf(rect, window);
  if (limits) LimitStrips(strips, rect, *limits);
  return strips;
}

namespace {

// Maps by name, so the two enums need not share their numeric values. The last return is reached
// only for a value outside the four sides.
ImageSide ToImageSide(CodeSide side) {
  switch (side) {
    case CodeSide::Top:
      return ImageSide::Top;
    case CodeSide::Right:
      return ImageSide::Right;
    case CodeSide::Bottom:
      return ImageSide::Bottom;
    case CodeSide::Left:
      return ImageSide::Left;
  }
  return ImageSide::Top;
}

}  // namespace

std::optional<CodeCornersF> RefineCodeBoundary(BoundarySearchContext& context, const CodeBoundaryRequest& request) {
  return BoundaryRefiner(context, request).Run();
}

bool RefineSideByPixBoundDetector(const QVMatrix& binaryWindow, const DeblurRect& window,
                                  const QV_LineSegmentEnhanced& input, QV_LineSegmentEnhanced& output, CodeSide side) {
  // Leaves `output` unwritten, so the caller has to have set it beforehand.
  if (binaryWindow.empty()) return false;
  const QVPoint origin{window.left, window.top};
  QV_LineSegmentEnhanced working = input;
  // The detector works in the window's own coordinates; the origin is added back before the result
  // is stored.
  working.Translate({-origin.x, -origin.y});
  const ImageSide imageSide = ToImageSide(side);
  const auto [detected, inkBehind] = DetectPixBoundary(binaryWindow, working, imageSide, 3);
  const int rows = binaryWindow.GetRows(), columns = binaryWindow.GetCols();
  const int ySum = detected.Start().y + detected.End().y, xSum = detected.Start().x + detected.End().x;
  const bool isClear = inkBehind > kMinInkBehindBoundary;
  // Each sum is twice the middle of the segment, which avoids halves. In a window of 20 rows ySum
  // has to be 2 to 36, so the middle lies between rows 1 and 18, off the first and last row.
  const bool liesInside = 1 < ySum && ySum < 2 * rows - 3 && 1 < xSum && xSum < 2 * columns - 3;
  if (isClear && liesInside) working = detected;
  working.Translate(origin);
  output = working;
  // Tells only whether enough ink lies behind the line. When the middle is on the window's border,
  // `output` holds the input line even if this is true.
  return isClear;
}

}  // namespace quorvex::qcr
