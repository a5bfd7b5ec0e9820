#include "symbology/datamatrix/bit_stream.h"

#include <string>
#include <string_view>
#include <utility>

#include "codec/bit_source.h"
#include "codec/symbol_constants.h"

namespace quorvex::codec::datamatrix {
namespace {

// The codewords of ASCII encodation, ISO/IEC 16022, table 2.
constexpr int kPad = 129;
constexpr int kFirstDigitPair = 130;
constexpr int kLatchToC40 = 230;
constexpr int kLatchToBase256 = 231;
constexpr int kFnc1 = 232;
constexpr int kStructuredAppend = 233;
constexpr int kReaderProgramming = 234;
constexpr int kUpperShift = 235;
constexpr int kMacro05 = 236;
constexpr int kMacro06 = 237;
constexpr int kLatchToX12 = 238;
constexpr int kLatchToText = 239;
constexpr int kLatchToEdifact = 240;
constexpr int kEci = 241;
constexpr int kUnlatch = 254;

constexpr int kUpperShiftOffset = 128;
constexpr std::string_view kX12Characters = "\r*> 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Interprets the values of C40 and Text encodation, which differ in where the two cases of letters lie.
class ShiftedSetDecoder {
 public:
  ShiftedSetDecoder(bool textSet, std::string& text) : m_textSet(textSet), m_text(text) {}

  bool Decode(int value) {
    switch (std::exchange(m_set, CharacterSet::Basic)) {
      case CharacterSet::Basic:
        if (value >= kShiftValues) return Append(m_textSet ? kTextBasic : kC40Basic, value - kShiftValues);
        m_set = static_cast<CharacterSet>(value + 1);
        return true;
      case CharacterSet::Controls:
        return Append(value);
      case CharacterSet::Punctuation:
        return DecodePunctuation(value);
      default:
        return m_textSet ? Append(kTextOtherCase, value) : Append('`' + value);
    }
  }

 private:
  enum class CharacterSet { Basic, Controls, Punctuation, OtherCase };

  static constexpr int kShiftValues = 3;
  static constexpr int kFnc1Value = 27;
  static constexpr int kUpperShiftValue = 30;
  static constexpr std::string_view kC40Basic = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static constexpr std::string_view kTextBasic = " 0123456789abcdefghijklmnopqrstuvwxyz";
  static constexpr std::string_view kPunctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^_";
  static constexpr std::string_view kTextOtherCase = "`ABCDEFGHIJKLMNOPQRSTUVWXYZ{|}~\x7F";

  bool DecodePunctuation(int value) {
    if (value == kFnc1Value) {
      m_text += kGroupSeparator;
    } else if (value == kUpperShiftValue) {
      m_upperShift = true;
    } else {
      return Append(kPunctuation, value);
    }
    return true;
  }

  bool Append(std::string_view characters, size_t index) {
    return index < characters.size() && Append(characters[index]);
  }

  bool Append(int character) {
    m_text += static_cast<char>(character + (std::exchange(m_upperShift, false) ? kUpperShiftOffset : 0));
    return true;
  }

  const bool m_textSet;
  std::string& m_text;
  CharacterSet m_set = CharacterSet::Basic;
  bool m_upperShift = false;
};

class StreamParser {
 public:
  explicit StreamParser(std::span<const uint8_t> codewords) : m_bits(codewords) {}

  std::optional<DecoderResult> Parse() {
    for (auto codeword = ReadCodeword(); codeword && codeword != kPad; codeword = ReadCodeword()) {
      if (!DecodeAsciiCodeword(*codeword)) return std::nullopt;
    }
    m_text += m_trailer;
    if (m_text.empty()) return std::nullopt;

    DecoderResult result(ToByteArray(m_text), m_text);
    FillEciSegmentLengths(m_eciSegments, m_text);
    result.eciSegments = std::move(m_eciSegments);
    return result;
  }

 private:
  std::optional<int> ReadCodeword() { return m_bits.readBits(8); }

  bool DecodeAsciiCodeword(int codeword) {
    if (codeword == 0) return false;
    if (codeword < kPad) {
      m_text += static_cast<char>(codeword - 1 + (std::exchange(m_upperShift, false) ? kUpperShiftOffset : 0));
      return true;
    }
    if (codeword < kLatchToC40) {
      const int pair = codeword - kFirstDigitPair;
      m_text += {static_cast<char>('0' + pair / 10), static_cast<char>('0' + pair % 10)};
      return true;
    }
    switch (codeword) {
      case kFnc1:
        m_text += kGroupSeparator;
        return true;
      // The symbol's place in its series and two codewords of file identification follow. They are no text: read
      // as data they would put three stray characters into every symbol of a series, so they are skipped, and a
      // stream that ends before them is broken.
      case kStructuredAppend:
        return m_bits.readBits(3 * 8).has_value();
      case kUpperShift:
        m_upperShift = true;
        return true;
      case kMacro05:
      case kMacro06:
        m_text += std::string("[)>\x1E") + (codeword == kMacro05 ? "05" : "06") + kGroupSeparator;
        m_trailer += "\x1E\x04";
        return true;
      case kEci:
        return DecodeEci();
      case kReaderProgramming:
      case kUnlatch:
        return true;
      default:
        m_upperShift = false;
        return DecodeLatchedSegment(codeword);
    }
  }

  bool DecodeLatchedSegment(int latch) {
    switch (latch) {
      case kLatchToC40:
      case kLatchToText: {
        // Unlike X12, which may end the stream, a C40 or Text latch needs at least a codeword after it.
        if (m_bits.available() == 0) return false;
        ShiftedSetDecoder decoder(latch == kLatchToText, m_text);
        return DecodeTriples([&](int value) { return decoder.Decode(value); });
      }
      case kLatchToX12:
        return DecodeTriples([&](size_t value) {
          if (value < kX12Characters.size()) m_text += kX12Characters[value];
          return value < kX12Characters.size();
        });
      case kLatchToEdifact:
        DecodeEdifactSegment();
        return true;
      case kLatchToBase256:
        return DecodeBase256Segment();
      default:
        return false;
    }
  }

  // ISO/IEC 16022, table 6.
  bool DecodeEci() {
    const auto first = ReadCodeword();
    // 0 is no first codeword of a designation; taken as one of three codewords it would give a negative ECI value,
    // which no character set has.
    if (!first || *first == 0) return false;
    int eci = *first - 1;
    if (*first >= 128) {
      const auto second = ReadCodeword();
      if (!second) return false;
      eci = (*first - 128) * 254 + (*second - 1) + 127;
      if (*first >= 192) {
        const auto third = ReadCodeword();
        if (!third) return false;
        eci = (*first - 192) * 254 * 254 + (*second - 1) * 254 + (*third - 1) + 16383;
      }
    }
    m_eciSegments.push_back({.eci = eci, .start = static_cast<int>(m_text.size())});
    return true;
  }

  // Two codewords hold three values of base 40. A single last codeword is ASCII again.
  template <typename DecodeValue>
  bool DecodeTriples(DecodeValue decodeValue) {
    while (m_bits.available() > 8) {
      const int first = *ReadCodeword();
      if (first == kUnlatch) break;
      const int packed = 256 * first + *ReadCodeword() - 1;
      // Two zero codewords would give the values 0, 0 and -1; no set has a character for -1.
      if (packed < 0) return false;
      for (const int value : {packed / 1600, packed / 40 % 40, packed % 40}) {
        if (!decodeValue(value)) return false;
      }
    }
    return true;
  }

  // Three codewords hold four values of six bits. The last two codewords of a symbol are ASCII again.
  void DecodeEdifactSegment() {
    constexpr int kEdifactUnlatch = 0x1F;
    while (m_bits.available() > 16) {
      for (int i = 0; i < 4; ++i) {
        const int value = *m_bits.readBits(6);
        if (value == kEdifactUnlatch) {
          if (m_bits.bitOffset() != 0) m_bits.readBits(8 - m_bits.bitOffset());
          return;
        }
        m_text += static_cast<char>(value & 0x20 ? value : value | 0x40);
      }
    }
  }

  // Undoes the 255-state randomising of ISO/IEC 16022, annex B.
  std::optional<int> ReadBase256Codeword() {
    const int position = m_bits.byteOffset() + 1;
    const auto codeword = ReadCodeword();
    if (!codeword) return std::nullopt;
    return (*codeword - (149 * position) % 255 - 1) & 0xFF;
  }

  bool DecodeBase256Segment() {
    constexpr int kFirstLongLength = 250;
    auto count = ReadBase256Codeword();
    if (!count) return false;
    if (*count == 0) {
      count = m_bits.available() / 8;
    } else if (*count >= kFirstLongLength) {
      const auto rest = ReadBase256Codeword();
      if (!rest) return false;
      count = kFirstLongLength * (*count - kFirstLongLength + 1) + *rest;
    }
    if (8 * *count > m_bits.available()) return false;
    for (int i = 0; i < *count; ++i) m_text += static_cast<char>(*ReadBase256Codeword());
    return true;
  }

  BitSource m_bits;
  std::string m_text;
  std::string m_trailer;
  std::vector<EciSegment> m_eciSegments;
  bool m_upperShift = false;
};

}  // namespace

std::optional<DecoderResult> ParseDataMatrixBitStream(std::span<const uint8_t> codewords) {
  return StreamParser(codewords).Parse();
}

}  // namespace quorvex::codec::datamatrix
