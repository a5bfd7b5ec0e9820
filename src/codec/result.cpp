/*
 * Builds a reading either from decoded content or from the record of a symbol that was only
 * located, and blends two scores into one confidence.
 */
#include "codec/result.h"

#include <algorithm>
#include <cmath>

namespace quorvex::codec {

Result::Result(std::string text, ByteArray rawBytes, ByteArray textBytes, std::vector<ResultPoint> points,
               uint64_t format, int moduleSize, int width, int height, int angle)
    : text(std::move(text)),
      rawBytes(std::move(rawBytes)),
      textBytes(std::move(textBytes)),
      format(format),
      points(std::move(points)),
      moduleSize(moduleSize),
      width(width),
      height(height),
      angle(angle) {}

// Members initialise in declaration order, so the level is read before info is moved from.
Result::Result(QVRef<PDF417DecodeInfo> info)
    : confidence(0), errorCorrectionLevel(info->errorCorrectionLevel), pdf417DecodeInfo(std::move(info)) {}

Result::Result(const DataMatrixDecodeInfo& info) : confidence(0), dataMatrixDecodeInfo(info) {}

int CombineConfidence(float symbolScore, float correctionScore, float symbolWeight, float reference) {
  const float surplus = symbolScore / reference;
  // Scores 90 and 60 with weight 0.5 and reference 60 give weight 0.75, so 15 + 68 = 83.
  const float weight = surplus > 1.0f ? std::min(1.0f, surplus * symbolWeight) : symbolWeight;
  const int confidence = static_cast<int>(std::abs(1.0f - weight) * correctionScore + 0.5f) +
                         static_cast<int>(weight * symbolScore + 0.5f);
  // Each share is rounded on its own, so two full scores can add up to 101.
  return std::min(confidence, 100);
}

}  // namespace quorvex::codec
