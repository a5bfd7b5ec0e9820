#pragma once

#include <optional>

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
std::optional<ModeReading> ReadModeMessage(const QVMatrix& binary, const ModeRing& ring);

}  // namespace quorvex::codec::aztec
