#include "symbology/qr/bit_matrix_parser.h"

#include <vector>

#include "codec/bit_source.h"

namespace quorvex::codec::qrcode::BitMatrixParser {
namespace {

constexpr int kTimingLine = 6;
constexpr int kFormatLine = 8;

// Gathers the modules of a field that lies in pieces along the symbol's lines; the first is its highest bit.
class FieldModules {
 public:
  explicit FieldModules(const BitMatrix& bits) : m_bits(bits) {}

  // Appends `count` modules from (x, y) on, in steps of (dx, dy).
  FieldModules& Append(int x, int y, int dx, int dy, int count) {
    for (int i = 0; i < count; ++i) m_modules.push_back(m_bits.get(x + i * dx, y + i * dy));
    return *this;
  }
  int Value() const { return BitReader(m_modules).readHighFirst(static_cast<int>(m_modules.size())); }

 private:
  const BitMatrix& m_bits;
  std::vector<bool> m_modules;
};

// Packs the unmasked data modules that it is led over into codewords.
class CodewordCollector {
 public:
  CodewordCollector(const BitMatrix& bits, const QRVersion& version, int dataMask, int shortCodewordIndex)
      : m_bits(bits),
        m_functionPattern(version.buildFunctionPattern()),
        m_dataMask(dataMask),
        m_shortCodewordIndex(shortCodewordIndex),
        m_bitCount(version.kind() == SymbolKind::Model1 ? 4 : 0) {}

  // Reads a group of columns row by row, each row from its right column to the left.
  void ReadColumns(int right, int width, bool upwards) {
    const int height = m_bits.getHeight();
    for (int i = 0; i < height; ++i) {
      const int y = upwards ? height - 1 - i : i;
      for (int x = right; x > right - width; --x) {
        if (!m_functionPattern.get(x, y)) AppendBit(m_bits.get(x, y) != IsMasked(m_dataMask, x, y));
      }
    }
  }

  ByteArray TakeCodewords() { return std::move(m_codewords); }

 private:
  void AppendBit(bool bit) {
    m_current |= bit << (7 - m_bitCount);
    if (++m_bitCount < (std::ssize(m_codewords) == m_shortCodewordIndex ? 4 : 8)) return;
    m_codewords.push_back(m_current);
    m_current = 0;
    m_bitCount = 0;
  }

  const BitMatrix& m_bits;
  const BitMatrix m_functionPattern;
  const int m_dataMask;
  const int m_shortCodewordIndex;
  int m_bitCount;
  uint8_t m_current = 0;
  ByteArray m_codewords;
};

// -1 when all data codewords have eight bits. The four bits of the short codeword are its high nibble, followed by
// four zeros, as the encoder counts them for the check codewords and as the bit stream reads on; kept as a low
// nibble, 5 of 61 drawn M1 and M3 symbols failed their check codewords.
int ShortCodewordIndex(const QRVersion& version, ErrorCorrectionLevel level) {
  if (version.kind() != SymbolKind::Micro) return -1;
  if (version.number() == 1) return 2;
  if (version.number() == 3) return level == ErrorCorrectionLevel::M ? 8 : 10;
  return -1;
}

}  // namespace

std::optional<FormatInformation> readFormatInformation(const BitMatrix& bits, SymbolKind kind) {
  if (kind == SymbolKind::Micro) {
    return FormatInformation::decodeMicroFormatInformation(
        FieldModules(bits).Append(1, kFormatLine, 1, 0, 8).Append(kFormatLine, 7, 0, -1, 7).Value());
  }

  // The first copy goes round the top-left finder pattern, skipping the timing patterns; the second is split
  // between the other two.
  const int dimension = bits.getHeight();
  FieldModules first(bits), second(bits);
  first.Append(0, kFormatLine, 1, 0, 6).Append(7, kFormatLine, 1, 0, 2);
  first.Append(kFormatLine, 7, 0, -1, 1).Append(kFormatLine, 5, 0, -1, 6);
  second.Append(kFormatLine, dimension - 1, 0, -1, 7).Append(dimension - 8, kFormatLine, 1, 0, 8);
  return FormatInformation::decodeFormatInformation(first.Value(), second.Value(), kind);
}

const QRVersion* readVersion(const BitMatrix& bits, SymbolKind kind, bool versionFromDimension) {
  const int dimension = bits.getHeight();
  const QRVersion* version = QRVersion::getProvisionalVersionForDimension(dimension, kind);
  if (!version || kind != SymbolKind::Model2 || version->number() < kFirstVersionWithInformation ||
      versionFromDimension) {
    return version;
  }

  FieldModules topRight(bits), bottomLeft(bits);
  for (int line = 5; line >= 0; --line) {
    topRight.Append(dimension - 9, line, -1, 0, 3);
    bottomLeft.Append(line, dimension - 9, 0, -1, 3);
  }
  const bool confirmed = QRVersion::decodeVersionInformation(topRight.Value()) == version ||
                         QRVersion::decodeVersionInformation(bottomLeft.Value()) == version;
  return confirmed ? version : nullptr;
}

// Only whole codewords are kept; the remainder bits are dropped. The free modules of every size hold exactly its
// codewords, so their count needs no test of its own. The mask is undone module by module as they are read, which
// leaves the caller's matrix as sampled.
ByteArray readCodewords(const BitMatrix& bits, const QRVersion& version, const FormatInformation& format) {
  CodewordCollector collector(bits, version, format.dataMask, ShortCodewordIndex(version, format.level));
  const bool model1 = version.kind() == SymbolKind::Model1;
  const int dimension = bits.getWidth();

  // Pairs of columns from the right, up and down in turn. Model 1 always goes up, and takes four columns at a time
  // between its two outer pairs and the finder patterns.
  bool upwards = true;
  for (int right = dimension - 1; right > 0;) {
    if (right == kTimingLine && version.kind() != SymbolKind::Micro) --right;
    const int width = model1 && right < dimension - 4 && right > kFormatLine ? 4 : 2;
    collector.ReadColumns(right, width, upwards);
    right -= width;
    if (!model1) upwards = !upwards;
  }
  return collector.TakeCodewords();
}

}  // namespace quorvex::codec::qrcode::BitMatrixParser
