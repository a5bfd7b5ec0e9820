/*
 * Turns the sampled modules of a MaxiCode symbol into a decoded result. The modules are gathered
 * into 144 codewords and the primary message is corrected first, because its mode tells how many
 * of the remaining codewords are data. Those are then corrected in turn, and only the data
 * codewords of both parts go on to the bit stream parser.
 */
#include "symbology/maxicode/decoder.h"

#include <array>

#include "codec/reed_solomon.h"
#include "symbology/maxicode/bit_stream_parser.h"
#include "symbology/maxicode/module_bit_numbers.h"

namespace quorvex::codec::maxicode {
namespace {

constexpr int kCodewords = 144;
constexpr int kPrimaryCodewords = 2 * kPrimaryDataCodewords;
constexpr int kStandardDataCodewords = 94;

std::array<uint8_t, kCodewords> ReadCodewords(const BitMatrix& modules) {
  constexpr int kBits = 6;
  std::array<uint8_t, kCodewords> codewords{};
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kColumns; ++x) {
      const int bit = MaxiCodeModuleBitNumbers[y][x];
      // Bits fill a codeword from the top: bit 13 belongs to codeword 2 and sets 1 << 4. A module
      // with a negative number adds to no codeword.
      if (bit >= 0 && modules.get(x, y)) codewords[bit / kBits] |= 1 << (kBits - 1 - bit % kBits);
    }
  }
  return codewords;
}

// Corrects a message of interleaved blocks in place and returns the number of errors.
std::optional<int> CorrectMaxiCodeErrors(std::span<uint8_t> message, int dataCodewords, int blocks) {
  int total = 0;
  std::vector<uint8_t> block(message.size() / blocks);
  for (int first = 0; first < blocks; ++first) {
    // The 124 secondary codewords alternate between two blocks of 62, with 42 data codewords each,
    // or 34 in mode 5.
    for (size_t i = 0; i < block.size(); ++i) block[i] = message[first + i * blocks];
    const auto errors = CorrectCodewordErrors(GenericGF::MaxiCode(), block, dataCodewords / blocks);
    if (!errors) return std::nullopt;
    for (size_t i = 0; i < block.size(); ++i) message[first + i * blocks] = block[i];
    total += *errors;
  }
  return total;
}

}  // namespace

std::optional<DecoderResult> DecodeMaxiCode(const BitMatrix& modules) {
  if (modules.getWidth() != kColumns || modules.getHeight() != kRows) return std::nullopt;
  auto codewords = ReadCodewords(modules);
  const auto primary = std::span(codewords).first(kPrimaryCodewords);
  const auto secondary = std::span(codewords).subspan(kPrimaryCodewords);

  const auto primaryErrors = CorrectMaxiCodeErrors(primary, kPrimaryDataCodewords, 1);
  // Correction worked in place through the span, so this reads the corrected codeword; the value
  // counts only once primaryErrors is checked.
  const auto mode = static_cast<Mode>(primary[0] & 0x0f);
  if (!primaryErrors || mode < Mode::NumericCarrier || mode > Mode::Programming) return std::nullopt;
  const int dataCount = mode == Mode::FullErrorCorrection ? kEnhancedDataCodewords : kStandardDataCodewords;
  const int secondaryDataCount = dataCount - kPrimaryDataCodewords;
  const auto secondaryErrors = CorrectMaxiCodeErrors(secondary, secondaryDataCount, 2);
  if (!secondaryErrors) return std::nullopt;

  std::vector<uint8_t> data(primary.begin(), primary.begin() + kPrimaryDataCodewords);
  // Data codewords lead the interleaved message, so a prefix is enough: 10 + 84 = 94, or 10 + 68 =
  // 78 in mode 5.
  data.insert(data.end(), secondary.begin(), secondary.begin() + secondaryDataCount);
  auto result = ParseMaxiCodeBitStream(data, mode);
  if (!result) return std::nullopt;
  result->codewordCount = kCodewords;
  result->dataCodewordCount = dataCount;
  result->errorsCorrected = *primaryErrors + *secondaryErrors;
  return result;
}

}  // namespace quorvex::codec::maxicode
