#pragma once

#include <optional>
#include <vector>

#include "symbology/aztec/bullseye.h"
#include "symbology/aztec/symbol_format.h"

namespace quorvex::codec::aztec {

struct ModeReading {
  // The corner of the ring that lies towards corner `index` of the symbol, counted clockwise from its top left.
  QVPoint cornerTowards(int index) const { return ring.corners[(orientation + index) % 4]; }

  ModeRing ring;        // Where the message was read.
  int orientation = 0;  // The corner of the ring at the symbol's top left.
  SymbolFormat format;
  float moduleSize = 0;
  int wordsCorrected = 0;
};

// Reads the message on the ring as given. When that fails, or yields a rune, which has no data to confirm it, the
// sides are first moved onto the outer edge of the bullseye.
// Corrects the mode message's words (compact: 28 bits, full range: 40) and returns its data words as one number,
// the first word highest; nothing when the errors are too many.
std::optional<int> CorrectAztecModeMessage(const std::vector<bool>& message, bool compact, int& wordsCorrected);

std::optional<ModeReading> ReadModeMessage(const QVMatrix& binary, const ModeRing& ring);

// Takes the sides to run along the image's axes, and puts each half a module outside the bullseye's edge: the line
// with most light pixels that have a dark one inside them, searched from a little inside the ring outwards.
ModeRing RefineBullseyeCorners(const QVMatrix& binary, const ModeRing& ring);

}  // namespace quorvex::codec::aztec
