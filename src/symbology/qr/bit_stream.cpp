#include "symbology/qr/bit_stream.h"

#include <array>
#include <string>
#include <string_view>

#include "codec/bit_source.h"
#include "codec/symbol_constants.h"

namespace quorvex::codec::qrcode {
namespace {

// The modes of `QRModes` are values rather than named objects: no mode's name is read anywhere. The names of the
// error-correction levels are FormatInformation::levelName's.
enum class Mode {
  Terminator = 0,
  Numeric = 1,
  Alphanumeric = 2,
  StructuredAppend = kStructuredAppendMode,
  Byte = 4,
  Fnc1FirstPosition = 5,
  Eci = 7,
  Kanji = 8,
  Fnc1SecondPosition = 9,
  Hanzi = 13,
};

constexpr int kModeBits = 4;
constexpr int kGb2312Subset = 1;
constexpr std::string_view kAlphanumericCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

// Characters packed as the digits of one number. groupBits[n - 1] is the length of a group of n.
struct Packing {
  int base;
  int groupSize;
  std::array<int, 3> groupBits;
};
constexpr Packing kNumericPacking = {10, 3, {4, 7, 10}};
constexpr Packing kAlphanumericPacking = {45, 2, {6, 11}};

// Two-byte characters packed into 13 bits: rows of `rowLength`, in two ranges with an offset each.
struct DoubleBytePacking {
  int rowLength;
  int secondRangeStart;
  int firstOffset;
  int secondOffset;
};
constexpr DoubleBytePacking kKanjiPacking = {0xC0, 0x1F00, 0x8140, 0xC140};
constexpr DoubleBytePacking kHanziPacking = {0x60, 0x0A00, 0xA1A1, 0xA6A1};

enum class SegmentStatus { Decoded, Truncated, Invalid };

SegmentStatus DecodePackedSegment(BitSource& bits, const Packing& packing, int count, std::string& text) {
  while (count > 0) {
    const int size = std::min(count, packing.groupSize);
    auto value = bits.readBits(packing.groupBits[size - 1]);
    if (!value) return SegmentStatus::Truncated;
    text.append(size, ' ');
    for (int i = 1; i <= size; ++i, *value /= packing.base) {
      text[text.size() - i] = kAlphanumericCharacters[*value % packing.base];
    }
    if (*value != 0) return SegmentStatus::Invalid;
    count -= size;
  }
  return SegmentStatus::Decoded;
}

SegmentStatus DecodeByteSegment(BitSource& bits, int count, std::string& text) {
  if (8 * count > bits.available()) return SegmentStatus::Truncated;
  while (count-- > 0) text += static_cast<char>(*bits.readBits(8));
  return SegmentStatus::Decoded;
}

SegmentStatus DecodeDoubleByteSegment(BitSource& bits, const DoubleBytePacking& packing, int count, std::string& text) {
  constexpr int kCharacterBits = 13;
  if (kCharacterBits * count > bits.available()) return SegmentStatus::Truncated;
  while (count-- > 0) {
    const int value = *bits.readBits(kCharacterBits);
    int code = (value / packing.rowLength) << 8 | value % packing.rowLength;
    code += code < packing.secondRangeStart ? packing.firstOffset : packing.secondOffset;
    text += static_cast<char>(code >> 8);
    text += static_cast<char>(code);
  }
  return SegmentStatus::Decoded;
}

// In GS1 data "%" stands for the separator, and "%%" for itself.
std::string ExpandFnc1(std::string_view characters) {
  std::string expanded;
  for (size_t i = 0; i < characters.size(); ++i) {
    if (characters.substr(i, 2) == "%%") {
      expanded += characters[i++];
    } else {
      expanded += characters[i] == '%' ? kGroupSeparator : characters[i];
    }
  }
  return expanded;
}

// Appends `count` characters of a data mode to the result, or nothing.
SegmentStatus DecodeSegment(BitSource& bits, Mode mode, int count, bool fnc1InEffect, DecoderResult& result) {
  std::string text;
  SegmentStatus status;
  if (mode == Mode::Byte) {
    status = DecodeByteSegment(bits, count, text);
  } else if (mode == Mode::Kanji || mode == Mode::Hanzi) {
    status = DecodeDoubleByteSegment(bits, mode == Mode::Kanji ? kKanjiPacking : kHanziPacking, count, text);
  } else {
    status = DecodePackedSegment(bits, mode == Mode::Numeric ? kNumericPacking : kAlphanumericPacking, count, text);
  }
  if (status != SegmentStatus::Decoded) return status;

  if (mode == Mode::Byte) result.byteSegments.push_back(ToByteArray(text));
  result.text += mode == Mode::Alphanumeric && fnc1InEffect ? ExpandFnc1(text) : text;
  return status;
}

std::optional<DecoderResult> Finish(DecoderResult result) {
  if (result.text.empty()) return std::nullopt;
  result.rawBytes = ToByteArray(result.text);
  FillEciSegmentLengths(result.eciSegments, result.text);
  return result;
}

// ISO/IEC 18004, table 3.
int CharacterCountBits(Mode mode, int versionNumber) {
  const int sizeClass = (versionNumber > 9) + (versionNumber > 26);
  if (mode == Mode::Byte) return sizeClass == 0 ? 8 : 16;
  return (mode == Mode::Numeric ? 10 : mode == Mode::Alphanumeric ? 9 : 8) + 2 * sizeClass;
}

// The number of leading ones in the first byte tells how many more bytes follow.
std::optional<int> ReadEciDesignator(BitSource& bits) {
  for (int length = 1; length <= 3; ++length) {
    const auto more = bits.readBits(1);
    if (!more) break;
    if (*more == 0) return bits.readBits(7 * length);
  }
  return std::nullopt;
}

// Two digits, or a letter's ASCII code plus 100.
bool DecodeApplicationIndicator(BitSource& bits, std::string& text) {
  const auto value = bits.readBits(8);
  if (!value) return false;
  if (*value < 100) {
    text += {static_cast<char>('0' + *value / 10), static_cast<char>('0' + *value % 10)};
    return true;
  }
  const int letter = *value - 100;
  text += static_cast<char>(letter);
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

class QRStreamDecoder {
 public:
  QRStreamDecoder(std::span<const uint8_t> data, const QRVersion& version) : m_bits(data), m_version(version) {}

  std::optional<DecoderResult> Decode() {
    if (m_version.kind() == SymbolKind::Model1) m_bits.readBits(4);  // The first codeword has only a low nibble.
    const int firstMode = BitSource(m_bits).readBits(kModeBits).value_or(0);
    while (true) {
      const auto mode = static_cast<Mode>(m_bits.readBits(kModeBits).value_or(0));
      if (mode == Mode::Terminator) break;
      if (!DecodeMode(mode)) return std::nullopt;
    }
    m_result.structuredAppendSequence = firstMode << 8 | (m_result.structuredAppendSequence & 0xFF);
    return Finish(std::move(m_result));
  }

 private:
  bool DecodeMode(Mode mode) {
    switch (mode) {
      case Mode::Hanzi:
        // Only the GB 2312 subset has a known character width. Passing another subset's header and reading on
        // would take its character bits for mode indicators and count fields, a text that was never encoded;
        // such a symbol is refused instead.
        return m_bits.readBits(4) == kGb2312Subset && DecodeData(mode);
      case Mode::Numeric:
      case Mode::Alphanumeric:
      case Mode::Byte:
      case Mode::Kanji:
        return DecodeData(mode);
      case Mode::StructuredAppend:
        if (m_bits.available() < 16) return false;
        m_result.structuredAppendSequence = *m_bits.readBits(8);
        m_result.structuredAppendParity = *m_bits.readBits(8);
        return true;
      case Mode::Fnc1FirstPosition:
      case Mode::Fnc1SecondPosition:
        // FNC1 in second position is followed by its 8-bit application indicator (ISO/IEC 18004). Left unread,
        // those bits become a mode indicator: 0-6 in the high nibble of two digits, a terminator, a stray
        // segment, or a reserved mode for a letter, so no such symbol would give its data.
        m_fnc1InEffect = true;
        return mode == Mode::Fnc1FirstPosition || DecodeApplicationIndicator(m_bits, m_result.text);
      case Mode::Eci: {
        const auto eci = ReadEciDesignator(m_bits);
        if (eci) m_result.eciSegments.push_back({.eci = *eci, .start = static_cast<int>(m_result.text.size())});
        return eci.has_value();
      }
      default:
        return false;
    }
  }

  bool DecodeData(Mode mode) {
    const auto count = m_bits.readBits(CharacterCountBits(mode, m_version.number()));
    if (!count || (*count == 0 && mode != Mode::Hanzi)) return false;
    return DecodeSegment(m_bits, mode, *count, m_fnc1InEffect, m_result) == SegmentStatus::Decoded;
  }

  BitSource m_bits;
  const QRVersion& m_version;
  DecoderResult m_result;
  bool m_fnc1InEffect = false;
};

// `MicroQRModes`: the data modes a Micro QR symbol can hold, with their count lengths; the names are those of
// `Mode`, and the terminator is read by its length rather than listed. Hanzi is not among them: Micro QR's mode
// indicators (ISO/IEC 18004, table 2) name these four data modes only.
struct MicroMode {
  Mode mode;
  int countBitsOverVersion;  // The count takes this many bits more than the version's number.
};
constexpr MicroMode kMicroModes[] = {{Mode::Numeric, 2}, {Mode::Alphanumeric, 1}, {Mode::Byte, 1}, {Mode::Kanji, 0}};

}  // namespace

std::optional<DecoderResult> DecodeQRBitStream(std::span<const uint8_t> data, const QRVersion& version) {
  return QRStreamDecoder(data, version).Decode();
}

std::optional<DecoderResult> DecodeMicroQRBitStream(std::span<const uint8_t> data, const QRVersion& version) {
  constexpr int kMinSegmentBits = 4;
  const int modeBits = version.number() - 1;  // M1 has none: it is always numeric.
  const int terminatorBits = 2 * version.number() + 1;
  const int fillerBits = version.number() % 2 == 1 ? 4 : 0;  // The last byte of M1 and M3 is only half in the symbol.

  BitSource bits(data);
  DecoderResult result;
  while (bits.available() >= kMinSegmentBits) {
    const size_t modeIndex = bits.readBits(modeBits).value_or(0);
    if (modeIndex >= std::size(kMicroModes)) return std::nullopt;
    const int countBits = version.number() + kMicroModes[modeIndex].countBitsOverVersion;
    const int count = bits.readBits(countBits).value_or(0);
    if (count == 0) {
      // The terminator has begun, and the rest of it has to be zero too.
      if (bits.readBits(terminatorBits - modeBits - countBits).value_or(0) != 0) return std::nullopt;
      break;
    }

    const SegmentStatus status = DecodeSegment(bits, kMicroModes[modeIndex].mode, count, false, result);
    if (status == SegmentStatus::Truncated && version.number() > 1) break;  // Keep the earlier segments.
    // A segment that ends inside the four bits that M1 and M3 never carry has read zeros that were not in the
    // symbol; taken as data they make wrong texts of badly sampled symbols, so such a segment is refused.
    if (status != SegmentStatus::Decoded || bits.available() < fillerBits) return std::nullopt;
  }
  return Finish(std::move(result));
}

}  // namespace quorvex::codec::qrcode
