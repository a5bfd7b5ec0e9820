/*
 * Prepares the pixel measurements that the column search starts from. Guard corners go into flat
 * lists, one pair per guard, and the area is then cut out upright with those lists passed along.
 * If the codewords are small, the image is enlarged and the corners, width estimates, side points
 * and scale are multiplied by the same factor, so that they all stay in the view's pixels. The
 * medians of the side points belong after that step, since they are read against the view.
 */
#include "symbology/pdf417/deblur_measures.h"

#include "platform/imaging/transform.h"

#include <algorithm>
#include <cmath>

namespace quorvex::qcr {

SidePoints SidePointsOf(const codec::pdf417::DecodeInfoList& infos) {
  SidePoints points;
  points.left.reserve(2 * infos.size());
  points.right.reserve(2 * infos.size());
  for (const QVRef<codec::PDF417DecodeInfo>& info : infos) {
    if (info->start) {
      // Top before bottom: MedianPairX averages neighbours, and Deblur takes entries 0 and 1 as
      // the upper and lower corner. An attempt without this guard adds nothing, so the two lists
      // can differ in length.
      points.left.push_back(ToFloat(info->start->innerTop));
      points.left.push_back(ToFloat(info->start->innerBottom));
    }
    if (info->stop) {
      points.right.push_back(ToFloat(info->stop->innerTop));
      points.right.push_back(ToFloat(info->stop->innerBottom));
    }
  }
  return points;
}

int UpscaleFactor(float narrowest, float widest, float width) {
  // Codewords narrower than this together are enlarged, by at most the largest factor; wide areas never are.
  constexpr float kSmallCodewordPair = 240;
  constexpr int kMaxFactor = 3;
  constexpr float kMaxUpscaledWidth = 1000;
  const float pair = narrowest + widest;
  if (narrowest <= 0 || widest <= 0 || pair >= kSmallCodewordPair || std::abs(width) > kMaxUpscaledWidth) return 1;
  // The pair is below 240 here, so the quotient exceeds 1 and the result is 2 or 3: widths 90 and
  // 110 give 1.2 + 1, cut to 2; 50 and 60 give 3.
  return std::min(static_cast<int>(kSmallCodewordPair / pair + 1.0f), kMaxFactor);
}

namespace {

void ScalePoints(std::vector<QVPointF>& points, float factor) {
  for (QVPointF& p : points) {
    // A point with a negative x keeps both coordinates unscaled.
    if (p.x >= 0) p = {p.x * factor, p.y * factor};
  }
}

}  // namespace

std::optional<UprightView> MakeUprightView(const QVMatrix& source, const QCR_CodeArea& area, int scale,
                                           SidePoints& sides) {
  std::optional<StandardRegion> region = GetRotatedRegionImage(source, area, scale, &sides);
  if (!region || region->image.empty()) return std::nullopt;
  UprightView view{.image = std::move(region->image),
                   .corners = region->corners,
                   .narrowest = static_cast<float>(scale) * area.pdf417.minCodewordWidth,
                   .widest = static_cast<float>(scale) * area.pdf417.maxCodewordWidth,
                   .factor = 1,
                   .effectiveScale = static_cast<float>(scale)};
  view.factor = UpscaleFactor(view.narrowest, view.widest, view.corners[1].x - view.corners[0].x);
  if (view.factor > 1) {
    view.image = QVTransform::Scale(view.image, view.factor, view.factor, Interpolation::Linear);
    if (view.image.empty()) return std::nullopt;
    const auto k = static_cast<float>(view.factor);
    view.narrowest *= k;
    view.widest *= k;
    for (QVPointF& c : view.corners) c = {c.x * k, c.y * k};
    ScalePoints(sides.left, k);
    ScalePoints(sides.right, k);
    // The caller multiplies its own voted codeword width by the factor.
    view.effectiveScale *= k;
  }
  return view;
}

namespace {

// A coordinate past the end is pulled back to the last pixel; one within the last pixel keeps its fraction.
float ClampCoordinate(float v, int size) {
  if (v < 0) return 0;
  return v >= static_cast<float>(size) ? static_cast<float>(size - 1) : v;
}

}  // namespace

void ClampCorners(QuadPointsF& corners, const QVMatrix& image) {
  for (QVPointF& p : corners) {
    p.x = ClampCoordinate(p.x, image.GetCols());
    p.y = ClampCoordinate(p.y, image.GetRows());
  }
}

float MedianPairX(const std::vector<QVPointF>& points) {
  std::vector<float> middles;
  // An unpaired last point is ignored.
  for (size_t i = 0; i + 1 < points.size(); i += 2) middles.push_back((points[i].x + points[i + 1].x) / 2);
  if (middles.empty()) return -1.0f;
  std::ranges::sort(middles);
  const size_t half = middles.size() / 2;
  // Middles 10, 14 and 40 give 14; 10 and 14 alone give 12.
  return middles.size() % 2 ? middles[half] : (middles[half - 1] + middles[half]) / 2;
}

}  // namespace quorvex::qcr
