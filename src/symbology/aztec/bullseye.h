#pragma once

#include <optional>

#include "platform/imaging/matrix.h"
#include "symbology/aztec/symbol_format.h"

namespace quorvex::codec::aztec {

// The ring of modules round the bullseye that carries the orientation marks and the mode message.
struct ModeRing {
  // The centres of its corner modules: top right, bottom right, bottom left and top left in the image. For a mirrored
  // symbol the second and the fourth change places, so that they always run clockwise in the symbol.
  QuadPoints corners;
  bool compact = false;
};

// Walks out from the bullseye's centre along the four diagonals, ring by ring. The image is roughly upright, and
// `moduleSize` is an estimate.
std::optional<ModeRing> FindBullseyeCorners(const QVMatrix& binary, QVPointF centre, float moduleSize);

// Moves each corner away from the opposite one by a share of their distance, which is first lengthened by `extra`
// pixels along each axis.
QuadPoints ExpandCorners(const QuadPoints& corners, float share, int extra = 0);

// From the corner modules of the mode ring, found in the ring walk's order, outwards over the layers and the reference
// grid to the middle of the symbol's outermost modules.
QuadPoints ExtrapolateSymbolCorners(const QuadPoints& ringCorners, const SymbolFormat& format);

}  // namespace quorvex::codec::aztec
