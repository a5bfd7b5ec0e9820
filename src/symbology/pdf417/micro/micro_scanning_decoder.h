// Reads every codeword of a MicroPDF417 or CC-A symbol on every image row.
#pragma once

#include "symbology/pdf417/micro/micro_detector.h"
#include "symbology/pdf417/micro/variants.h"
#include "symbology/pdf417/stop_condition.h"

namespace quorvex::codec::pdf417 {

struct MicroPDF417Scan {
  MicroVariant variant;
  DetectionResult detection;
  float quality = 0;  // 0 to 100: how evenly wide the codewords are.
};

// `DecodeMicroPDF417Entry` is this function: the reader calls the detection and codeword scan directly, with their
// default parameters.
std::optional<MicroPDF417Scan> DecodeMicroPDF417Zone(const QVMatrix& image, const MicroZone& zone,
                                                     const StopCondition& stop);

}  // namespace quorvex::codec::pdf417
