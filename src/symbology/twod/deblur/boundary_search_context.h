#pragma once

// The record on which the search for a code's edges works: the image, and what each side has learnt so far.

#include <cstdint>

#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"
#include "symbology/twod/deblur/deblur_geometry.h"

namespace quorvex::qcr {

// Which side of an edge line is light. "Before" is the side of smaller coordinates across the line: above a
// horizontal line, left of a vertical one.
enum class EdgePolarity : uint8_t { LightBefore = 0, LightAfter = 1 };

constexpr EdgePolarity Reversed(EdgePolarity polarity) {
  return polarity == EdgePolarity::LightBefore ? EdgePolarity::LightAfter : EdgePolarity::LightBefore;
}

// Where the light side of every edge of a code is: outside (a dark code on light ground) or inside.
enum class PolaritySet { LightOutside = 0, LightInside = 1 };

// How strictly the counting score of an edge line demands a clean dark side.
enum class BoundaryScoreKind { Strict = 0, Lenient = 1 };

// The grey levels measured on both sides of an edge; -1 until measured.
struct SideLevels {
  bool operator==(const SideLevels&) const = default;

  int dark = -1;
  int light = -1;
};

// What the edge search carries from one search to the next.
struct BoundarySideState {
  bool operator==(const BoundarySideState&) const = default;

  SideArray<SideLevels> levels{};
  SideArray<EdgePolarity> polarities{};
};

struct BoundarySearchContext {
  BoundarySearchContext(const QVMatrix& searched, const QVTimeoutChecker* checker)
      : image(&searched), timeout(checker), imageWidth(searched.GetCols()), imageHeight(searched.GetRows()) {}

  bool IsNeedExiting() const { return quorvex::IsNeedExiting(timeout); }

  BoundaryScoreKind kind = BoundaryScoreKind::Strict;  // set by the search from its request
  const QVMatrix* image;
  const QVTimeoutChecker* timeout;
  int imageWidth;
  int imageHeight;
  PolaritySet polaritySet = PolaritySet::LightOutside;  // set by the search from its request
  BoundarySideState sides;
  // The grey level that the light side of an edge is expected to reach; -1 until the code boundary search sets it.
  int referenceLevel = -1;
};

}  // namespace quorvex::qcr
