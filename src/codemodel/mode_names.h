#pragma once

#include "settings/modes.h"

namespace quorvex::qcr {

// How the log names a localisation mode.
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

}  // namespace quorvex::qcr
