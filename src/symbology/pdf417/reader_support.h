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

}  // namespace quorvex::codec::pdf417
