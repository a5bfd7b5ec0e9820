#include "codemodel/result_location.h"

#include <algorithm>

#include "platform/core/quad.h"
#include "quorvex/barcode_format.h"

namespace quorvex::qcr {

std::optional<QuadPoints> GetResultLocationVertices(const codec::Result& result, int imageWidth, int imageHeight,
                                                    float scale) {
  constexpr int kSidePerMarginPixel = 16;
  constexpr int kMinMargin = 3;
  constexpr int kMaxMargin = 5;
  QuadPoints corners;
  // This guard is ours: with fewer than four points the corners would be read past the list, and a scale that is not
  // positive would divide by zero.
  if (result.points.size() < corners.size() || !(scale > 0)) return std::nullopt;
  for (size_t i = 0; i < corners.size(); ++i) corners[i] = TruncPoint(ToFloat(TruncPoint(result.points[i])) / scale);
  QV_Quad quad(corners);
  if (!(result.format & BF_ONED)) {
    const float shortest =
        std::ranges::min(quad.GetEdges(), {}, &QV_LineSegmentEnhanced::GetRealLength).GetRealLength();
    quad.ExpandQuad(std::clamp(MathUtils::trunc(shortest) / kSidePerMarginPixel, kMinMargin, kMaxMargin));
  }
  quad.MakeQuadInBounds(imageWidth - 1, imageHeight - 1);
  return quad.GetVertices();
}

}  // namespace quorvex::qcr
