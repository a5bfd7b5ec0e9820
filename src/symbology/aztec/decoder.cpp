#include "symbology/aztec/decoder.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "codec/reed_solomon.h"
#include "symbology/aztec/high_level_decoder.h"

namespace quorvex::codec::aztec {
namespace {

// The rows, and likewise columns, that do not belong to the reference grid.
std::vector<int> DataLines(const SymbolFormat& format) {
  std::vector<int> lines;
  for (int line = 0; line < format.dimension(); ++line) {
    if (format.compact || (format.dimension() / 2 - line) % kGridSpacing != 0) lines.push_back(line);
  }
  return lines;
}

// From the outermost layer inwards; each runs counter-clockwise from its top left, in pairs of outer and inner module.
std::vector<bool> readLayerBits(const BitMatrix& modules, const SymbolFormat& format) {
  const std::vector<int> lines = DataLines(format);
  const int last = static_cast<int>(lines.size()) - 1;
  std::vector<bool> bits;
  for (int margin = 0; margin < 2 * format.layers; margin += 2) {
    for (int side = 0; side < 4; ++side) {
      for (int along = margin; along < last - margin - 1; ++along) {
        for (const int depth : {margin, margin + 1}) {
          int x = depth;
          int y = along;
          for (int turn = 0; turn < side; ++turn) x = std::exchange(y, last - x);
          bits.push_back(modules.get(lines[x], lines[y]));
        }
      }
    }
  }
  return bits;
}

const GenericGF& FieldOf(int layers) {
  if (layers <= 2) return GenericGF::AztecData6();
  if (layers <= 8) return GenericGF::AztecData8();
  return layers <= 22 ? GenericGF::AztecData10() : GenericGF::AztecData12();
}

// A word never holds only zeros or only ones: the encoder puts the opposite bit last, and that bit carries no data.
std::optional<std::vector<bool>> Unstuff(std::span<const int> words, int wordSize) {
  const int allOnes = (1 << wordSize) - 1;
  std::vector<bool> bits;
  for (const int word : words) {
    if (word == 0 || word == allOnes) return std::nullopt;
    const int stuffedBits = word == 1 || word == allOnes - 1;
    for (int bit = wordSize - 1; bit >= stuffedBits; --bit) bits.push_back((word >> bit) & 1);
  }
  return bits;
}

}  // namespace

std::vector<int> PackWords(const std::vector<bool>& bits, int wordSize) {
  std::vector<int> words(bits.size() / wordSize);
  size_t position = bits.size() % wordSize;
  for (int& word : words) {
    for (int i = 0; i < wordSize; ++i) word = word * 2 + bits[position++];
  }
  return words;
}

std::optional<DecoderResult> Decoder::decode(const BitMatrix& modules, const SymbolFormat& format) {
  if (std::min(modules.getWidth(), modules.getHeight()) < format.dimension()) return std::nullopt;
  const GenericGF& field = FieldOf(format.layers);
  const int wordSize = std::countr_zero(static_cast<unsigned>(field.size()));
  std::vector<int> words = PackWords(readLayerBits(modules, format), wordSize);

  const int checkWords = static_cast<int>(words.size()) - format.dataCodewords;
  int errors = 0;
  // A correction that needs every check word cannot be told from chance.
  if (checkWords <= 0 || !ReedSolomonDecoder(field).decode(words, checkWords, &errors) || 2 * errors >= checkWords) {
    return std::nullopt;
  }
  const auto bits = Unstuff(std::span(words).first(format.dataCodewords), wordSize);
  if (!bits) return std::nullopt;

  DecoderResult result = decodeText(*bits);
  if (result.text.empty()) return std::nullopt;
  result.codewordCount = static_cast<int>(words.size());
  result.dataCodewordCount = format.dataCodewords;
  result.errorsCorrected = errors;
  return result;
}

int Decoder::scoreCheckWords(const DecoderResult& decoded) {
  const double recommended = 0.23 * decoded.codewordCount + 3;
  return static_cast<int>(100 * std::min(1.0, (decoded.codewordCount - decoded.dataCodewordCount) / recommended));
}

}  // namespace quorvex::codec::aztec
