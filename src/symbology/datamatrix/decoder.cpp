#include "symbology/datamatrix/decoder.h"

#include "codec/reed_solomon.h"
#include "symbology/datamatrix/bit_matrix_parser.h"
#include "symbology/datamatrix/bit_stream.h"

namespace quorvex::codec::datamatrix {
namespace {

// Corrects the interleaved blocks of a symbol one by one, and gathers their data codewords.
class BlockCorrector {
 public:
  BlockCorrector(const BitMatrix& bits, const DMVersion& version)
      : m_version(version), m_codewords(BitMatrixParser(bits, version).readCodewords()) {}

  // The two short blocks of the 144 x 144 symbol leave it open which block the check codewords begin with. Printers
  // do both: begin anew with the first block, or go on after the last data codeword.
  bool CorrectFirstBlock() {
    if (std::ssize(m_codewords) != m_version.totalCodewords()) return false;
    if (CorrectBlock(0)) return true;
    const int longBlocks = m_version.dataCodewords % m_version.blockCount;
    if (longBlocks == 0) return false;
    m_checkRotation = m_version.blockCount - longBlocks;
    return CorrectBlock(0);
  }

  std::optional<DecoderResult> DecodeRest() {
    for (int block = 1; block < m_version.blockCount; ++block) {
      if (!CorrectBlock(block)) return std::nullopt;
    }
    auto result = ParseDataMatrixBitStream(std::span(m_codewords).first(m_version.dataCodewords));
    if (!result) return std::nullopt;
    result->codewordCount = m_version.totalCodewords();
    result->errorsCorrected = m_errorCount;
    result->dataMatrixVersion = &m_version;
    return result;
  }

 private:
  bool CorrectBlock(int index) {
    const int stride = m_version.blockCount;
    ByteArray block;
    for (int i = index; i < m_version.dataCodewords; i += stride) block.push_back(m_codewords[i]);
    const int dataCount = static_cast<int>(block.size());
    const int firstCheck = m_version.dataCodewords + (index + m_checkRotation) % stride;
    for (int i = firstCheck; i < m_version.totalCodewords(); i += stride) block.push_back(m_codewords[i]);

    const auto errors = CorrectCodewordErrors(GenericGF::DataMatrix(), block, dataCount);
    if (!errors) return false;
    for (int i = 0; i < dataCount; ++i) m_codewords[i * stride + index] = block[i];
    m_errorCount += *errors;
    return true;
  }

  const DMVersion& m_version;
  ByteArray m_codewords;
  int m_checkRotation = 0;
  int m_errorCount = 0;
};

// The first block decides whether this is the symbol's orientation.
std::optional<BlockCorrector> StartDecoding(const BitMatrix& bits) {
  const DMVersion* version = GetDataMatrixVersionForDimensions(bits.getHeight(), bits.getWidth());
  if (!version) return std::nullopt;
  BlockCorrector corrector(bits, *version);
  if (!corrector.CorrectFirstBlock()) return std::nullopt;
  return corrector;
}

}  // namespace

std::optional<DecoderResult> DecodeDataMatrixEcc200(const BitMatrix& bits, MirrorMode mirrorMode) {
  if (mirrorMode != MM_MIRROR) {
    if (auto plain = StartDecoding(bits)) return plain->DecodeRest();
  }
  if (mirrorMode == MM_NORMAL) return std::nullopt;

  auto mirrored = StartDecoding(MirrorSymbol(bits));
  auto result = mirrored ? mirrored->DecodeRest() : std::nullopt;
  if (result) result->mirrored = true;
  return result;
}

}  // namespace quorvex::codec::datamatrix
