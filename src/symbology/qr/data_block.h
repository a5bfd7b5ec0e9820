#pragma once

#include <vector>

#include "symbology/qr/version.h"

namespace quorvex::codec::qrcode {

enum class BlockOrder {
  Interleaved,  // One data codeword of each block in turn, then the check codewords in the same way.
  Sequential,   // The data codewords block after block, then the check codewords in the same way.
};

// One error-correction block, as positions in the symbol's codeword sequence: data first, then check codewords.
struct DataBlock {
  // Model 2 spreads spare codewords over its last blocks; Model 1 leaves them unused. Empty for a level that the
  // version does not have.
  static std::vector<DataBlock> getDataBlocks(const QRVersion& version, ErrorCorrectionLevel level, int codewordCount,
                                              BlockOrder order);

  int numDataCodewords = 0;
  std::vector<int> positions;
};

}  // namespace quorvex::codec::qrcode
