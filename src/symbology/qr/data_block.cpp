/*
 * Splits a codeword sequence into error-correction blocks by dealing out running positions, in one
 * round for the data and a second for the check codewords.
 */
#include "symbology/qr/data_block.h"

#include <algorithm>

namespace quorvex::codec::qrcode {
namespace {

// Hands out positions from `next` on until each block has its data and `checkCodewords` more.
void DealPositions(std::vector<DataBlock>& blocks, int checkCodewords, BlockOrder order, int& next) {
  // The last block is never shorter than the others, so its length covers what any block lacks.
  const int atOnce = order == BlockOrder::Interleaved ? 1 : blocks.back().numDataCodewords + checkCodewords;
  // Ends after a pass in which every block was already full.
  for (int before = -1; before != next;) {
    before = next;
    for (DataBlock& block : blocks) {
      const int lacking = block.numDataCodewords + checkCodewords - static_cast<int>(block.positions.size());
      for (int i = std::min(atOnce, lacking); i > 0; --i) block.positions.push_back(next++);
    }
  }
}

}  // namespace

std::vector<DataBlock> DataBlock::getDataBlocks(const QRVersion& version, ErrorCorrectionLevel level, int codewordCount,
                                                BlockOrder order) {
  const auto [blockCount, ecCodewords] = version.blocks(level);
  if (blockCount == 0) return {};

  const int longerBlocks = version.kind() == SymbolKind::Model2 ? codewordCount % blockCount : 0;
  std::vector<DataBlock> blocks(blockCount);
  for (int i = 0; i < blockCount; ++i) {
    // 134 codewords in 4 blocks with 18 check codewords each give 15, 15, 16 and 16 data
    // codewords.
    blocks[i].numDataCodewords = codewordCount / blockCount - ecCodewords + (i >= blockCount - longerBlocks);
  }

  int next = 0;
  // Must come first: `next` carries over, so check positions follow the data of all blocks.
  DealPositions(blocks, 0, order, next);
  DealPositions(blocks, ecCodewords, order, next);
  return blocks;
}

}  // namespace quorvex::codec::qrcode
