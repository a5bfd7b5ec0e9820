#pragma once

namespace quorvex::codec::aztec {

// Modules from one reference-grid line of a full-range symbol to the next.
inline constexpr int kGridSpacing = 16;

// The bullseye's rings, centre module included. The mode message runs round them, this many modules from the centre.
constexpr int RingCount(bool compact) { return compact ? 5 : 7; }

// What the mode message says of a symbol (ISO/IEC 24778, 7.2).
struct SymbolFormat {
  bool isRune() const { return layers <= 0; }

  // The side in modules.
  int dimension() const { return compact ? 11 + 4 * layers : 15 + 4 * layers + 2 * ((2 * layers + 6) / 15); }

  bool compact = false;
  int layers = 0;
  int dataCodewords = 0;  // Of a rune: its value.
};

}  // namespace quorvex::codec::aztec
