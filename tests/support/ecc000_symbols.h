/*
 * Builds test symbols in two steps: Protect runs bits through a convolutional code, and MakeSymbol
 * spreads a finished stream, header included, over the module grid inside a border. The example
 * streams are ready input for the second step.
 */
#pragma once

#include <string>

#include "codec/bit_matrix.h"
#include "symbology/datamatrix/convolutional_code.h"
#include "symbology/datamatrix/ecc000_placement.h"

// No encoder at hand makes ECC 000 to 140, so symbols are built here round the worked example of ISO/IEC 16022.
namespace quorvex::codec::datamatrix {

inline const std::string kExampleText = "AB12-X";
inline const std::string kExampleBits = "000101001101010101110011000000001001011110110011111011111111110";
inline const std::string kExampleAtEcc050 =
    "000010101011111110101010101000000100001101101000010100011000000011101010100110101001100001001010";

// The flushing zeros are part of the stream.
inline std::string Protect(const ConvolutionalCode& code, std::string bits) {
  bits.append(code.stateBits, '0');
  std::string encoded;
  uint32_t state = 0;
  // Each group enters above the state bits and is shifted down into them once its outputs are
  // taken. Leftover bits too few for a whole group are not encoded.
  for (size_t i = 0; i + code.inputBits <= bits.size(); i += code.inputBits) {
    state |= std::stoi(bits.substr(i, code.inputBits), nullptr, 2) << code.stateBits;
    for (int bit = code.outputBits - 1; bit >= 0; --bit) encoded += '0' + (code.Outputs(state) >> bit & 1);
    state >>= code.inputBits;
  }
  return encoded;
}

inline BitMatrix MakeSymbol(int size, std::string stream) {
  const std::vector<int> placement = BuildEcc000To140Placement(size);
  stream.resize(placement.size(), '0');
  BitMatrix bits(size, size);
  for (int i = 0; i < size; ++i) {
    bits.set(0, i);
    bits.set(i, size - 1);
    // Rounding down to even gives the alternating top and right edges: at size 9, modules 0, 2, 4,
    // 6 and 8.
    bits.set(i / 2 * 2, 0);
    bits.set(size - 1, i / 2 * 2);
  }
  for (size_t i = 0; i < placement.size(); ++i) {
    // The mask bit goes with the position in the stream, not with the module. At size 9, i = 10 is
    // column 4, row 2.
    if ((stream[placement[i]] == '1') != MasterRandomBit(placement[i]))
      bits.set(1 + i % (size - 2), 1 + i / (size - 2));
  }
  return bits;
}

// The example with its header, at each level.
inline const std::string kExampleStreams[] = {
    "0111111" + kExampleBits,
    "0111000000000111000" + kExampleAtEcc050,
    "0111000000111000111" + Protect(kEcc080Code, kExampleBits + "0"),
    "0111000000111111111" + Protect(kEcc100Code, kExampleBits),
    "0111000111000111111" + Protect(kEcc140Code, kExampleBits),
};

}  // namespace quorvex::codec::datamatrix
