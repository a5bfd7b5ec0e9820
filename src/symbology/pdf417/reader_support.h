// What the PDF417 and the MicroPDF417 reader share.
#pragma once

#include "codec/result.h"
#include "codemodel/decode_hints.h"
#include "symbology/pdf417/detection_result.h"
#include "symbology/pdf417/stop_condition.h"

namespace quorvex::codec::pdf417 {

inline StopCondition StopConditionOf(const qcr::DecodeHints* hints, const QVTimeoutChecker* timeoutChecker) {
  return {hints ? &hints->stop.Atomic() : nullptr, timeoutChecker};
}

// Clockwise from the top left.
inline QuadPoints CornersOf(const BoundingBox& box) {
  return PixelRectangleCorners(box.minX, box.minY, box.maxX, box.maxY);
}

inline QVRef<Result> MakeStackedResult(uint64_t format, const DecoderResult& message, const QuadPoints& corners,
                                       const DetectionResult& detection) {
  auto result = MakeRef<Result>(message.text, message.rawBytes, message.getTextBytes(),
                                std::vector<ResultPoint>(corners.begin(), corners.end()), format,
                                MathUtils::round(detection.codewordWidths.moduleSize()));
  result->linkageFlag = message.linkageFlag;
  result->eciSegments = message.eciSegments;
  return result;
}

// Of a MicroPDF417: check words make up 28 to 64 percent of the variants; the first score falls from 100 to 80 over
// that range. The second is the share of codewords that needed no correction, weighed by the scan's quality.
inline int RateMicroPDF417Symbol(const DecoderResult& message, float scanQuality) {
  // No codewords give no shares to rate.
  if (message.codewordCount <= 0) return 0;
  const auto count = static_cast<float>(message.codewordCount);
  const float checkShare = (message.codewordCount - message.dataCodewordCount) / count;
  const float symbolScore = 100 - 20 * (checkShare - 0.28f) / 0.36f;
  const float readingScore = (message.codewordCount - message.errorsCorrected) * scanQuality / count;
  return CombineConfidence(symbolScore, readingScore, 0.4f, 70);
}

}  // namespace quorvex::codec::pdf417
