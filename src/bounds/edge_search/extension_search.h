#pragma once

#include <optional>

#include "bounds/edge_search/extension_probe.h"

namespace quorvex::qcr {

// How far an edge should move outward.
struct Extension {
  int distance = -1;  // pixels along the line below
  int lineIndex = -1;
  // The course of the code's end, when the lines show it.
  std::optional<QV_LineSegmentEnhanced> direction{};
};

// Probes beyond the edge and settles on the distance that the lines support. A later round tries harder on PDF417.
// The choice among the quarter lines is a step of this search, not an operation of the adjuster's.
std::optional<Extension> FindExtension(ExtensionProbeContext& context, bool laterRound);

}  // namespace quorvex::qcr
