#include "symbology/pdf417/deblur_measures.h"

#include <algorithm>
#include <cmath>

namespace quorvex::qcr {

SidePoints SidePointsOf(const codec::pdf417::DecodeInfoList& infos) {
  SidePoints points;
  points.left.reserve(2 * infos.size());
  points.right.reserve(2 * infos.size());
  for (const QVRef<codec::PDF417DecodeInfo>& info : infos) {
    if (info->start) {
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
  return std::min(static_cast<int>(kSmallCodewordPair / pair + 1.0f), kMaxFactor);
}

float MedianPairX(const std::vector<QVPointF>& points) {
  std::vector<float> middles;
  for (size_t i = 0; i + 1 < points.size(); i += 2) middles.push_back((points[i].x + points[i + 1].x) / 2);
  if (middles.empty()) return -1.0f;
  std::ranges::sort(middles);
  const size_t half = middles.size() / 2;
  return middles.size() % 2 ? middles[half] : (middles[half - 1] + middles[half]) / 2;
}

}  // namespace quorvex::qcr
