#pragma once

// A located barcode is decoded in named steps, its work modes: one per deblur mode of the task, and two more.
namespace quorvex::qcr::work_mode {

// Reads areas straight from the rows of the direct scan.
inline constexpr char kDirectlyScan[] = "DIRECTLY_SCAN";
inline constexpr char kDirectBinarization[] = "DIRECT_BINARIZATION";
inline constexpr char kThresholdBinarization[] = "THRESHOLD_BINARIZATION";
inline constexpr char kGrayEqualization[] = "GRAY_EQUALIZATION";
inline constexpr char kSmoothing[] = "SMOOTHING";
inline constexpr char kMorphing[] = "MORPHING";
inline constexpr char kDeepAnalysis[] = "DEEP_ANALYSIS";
inline constexpr char kSharpening[] = "SHARPENING";
inline constexpr char kBasedOnLocBin[] = "BASED_ON_LOC_BIN";
inline constexpr char kSharpeningSmoothing[] = "SHARPENING_SMOOTHING";
inline constexpr char kDnnCtc[] = "DNN_CTC";
// Exists only with a neural deblurring model, and waits until localisation is over.
inline constexpr char kDnnDeblur[] = "DNN_DEBLUR";

}  // namespace quorvex::qcr::work_mode
