#pragma once

#include "settings/modes.h"

namespace quorvex::qcr {

// How the log names a localisation mode: a static text, since callers only print it. Modes past the first four share
// one name, spelled as the logs have always spelled it.
constexpr const char* LocalizationModeToName(LocalizationMode mode) {
  switch (mode) {
    case LM_CONNECTED_BLOCKS:
      return "LM_CONNECTED_BLOCKS";
    case LM_STATISTICS:
      return "LM_STATISTICS";
    case LM_LINES:
      return "LM_LINES";
    case LM_SCAN_DIRECTLY:
      return "LM_SCAN_DIRECTLY";
    default:
      return "unkown";
  }
}

// How the log names a deblur mode where it counts the mode's bins. No mode takes the reserved top bit, so that value
// has no name of its own here: like sharpening, it would be "unkown".
constexpr const char* DeblurModeToShortName(DeblurMode mode) {
  switch (mode) {
    case DM_SKIP:
      return "SKIP";
    case DM_DIRECT_BINARIZATION:
      return "DIRECT";
    case DM_THRESHOLD_BINARIZATION:
      return "THRESHOLD";
    case DM_GRAY_EQUALIZATION:
      return "GRAY_EQUALIZATION";
    case DM_SMOOTHING:
      return "SMOOTHING";
    case DM_MORPHING:
      return "MORPHING";
    case DM_DEEP_ANALYSIS:
      return "DEEP_ANALYSIS";
    case DM_BASED_ON_LOC_BIN:
      return "BASED_ON_LOC_BIN";
    case DM_SHARPENING_SMOOTHING:
      return "SHARPENING_SMOOTHING";
    default:
      return "unkown";
  }
}

}  // namespace quorvex::qcr
