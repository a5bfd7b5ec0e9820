#pragma once

// Tests for whether the edges of two areas lie on one another, as they do when both describe one symbol.

#include <array>
#include <optional>

#include "codemodel/code_area.h"

namespace quorvex::qcr {

// Whether two edges are nearly parallel, lie close together, and share a stretch along their main axis.
bool IsEdgePairOverlapping(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b, float distanceLimit,
                           float angleLimit);

struct EdgeMatchLimits {
  float distanceInModules = 8;
  float angle = 10;
};

struct EdgeMatches {
  int count = 0;
  std::array<bool, 4> matched{};
  bool opposite = false;  // The other area starts half a turn on, so edge k faces its edge k + 2.
};

// The edges of `area` that overlap the facing edge of `other`: all four, the two ends of a linear code, or `onlyEdge`.
// A caller tests either an area's usual edges or a single one, so one edge stands in for a full choice of edges.
EdgeMatches CountMatchingEdgesOfCodeAreas(const QCR_CodeArea& area, const QCR_CodeArea& other,
                                          const EdgeMatchLimits& limits = {}, std::optional<int> onlyEdge = {});

}  // namespace quorvex::qcr
