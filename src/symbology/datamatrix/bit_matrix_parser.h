#pragma once

#include <array>
#include <optional>

#include "codec/bit_matrix.h"
#include "codec/decoder_result.h"
#include "symbology/datamatrix/version.h"

namespace quorvex::codec::datamatrix {

// Walks the symbol character placement of an ECC 200 symbol (ISO/IEC 16022, annex F).
class BitMatrixParser {
 public:
  // The matrix has the version's size, and the corner of its finder pattern at the lower left.
  BitMatrixParser(const BitMatrix& bits, const DMVersion& version);

  // In placement order; empty when the walk places other than the version's count. To be called once.
  ByteArray readCodewords();

 private:
  struct Module {
    int row;
    int column;
  };
  using Shape = std::array<Module, 8>;
  struct Corner {
    int index;
    Shape modules;
  };

  std::optional<Corner> CornerShapeAt(int row, int column) const;
  void ReadUtahIfUnread(int row, int column);
  void ReadShape(const Shape& shape);
  bool ReadModule(Module module);

  BitMatrix m_mapping;  // The data regions, joined without their patterns.
  BitMatrix m_read;
  ByteArray m_codewords;
  int m_expectedCount;
  std::array<bool, 4> m_cornerRead = {};
};

// The mirror image about the anti-diagonal, which leaves the corner of the finder pattern where it is.
BitMatrix MirrorSymbol(BitMatrix bits);

}  // namespace quorvex::codec::datamatrix
