#include "codec/gs1_fields.h"

#include <algorithm>
#include <bitset>
#include "codec/symbol_constants.h"
#include "codec/zero_padded.h"

namespace quorvex::codec {
namespace {

class BitCursor {
 public:
  BitCursor(std::string_view bits, size_t position) : m_bits(bits), m_position(position) {}

  size_t position() const { return m_position; }
  size_t remaining() const { return m_bits.size() - std::min(m_position, m_bits.size()); }
  void SkipToEnd() { m_position = m_bits.size(); }

  // Bits beyond the end count as 0.
  int Peek(size_t count) const {
    int value = 0;
    for (size_t i = m_position; i < m_position + count; ++i)
      value = value * 2 + (i < m_bits.size() && m_bits[i] == '1');
    return value;
  }

  int Read(size_t count) {
    const int value = Peek(count);
    m_position += count;
    return value;
  }

  // Consumes `code` if it comes next.
  bool Accept(std::string_view code) {
    if (remaining() < code.size() || m_bits.substr(m_position, code.size()) != code) return false;
    m_position += code.size();
    return true;
  }

  bool IsPastEnd() const { return m_position > m_bits.size(); }

 private:
  std::string_view m_bits;
  size_t m_position;
};

// Characters coded with `bitCount` bits, the first of them by `firstValue`.
struct CharacterRange {
  size_t bitCount;
  int firstValue;
  std::string_view characters;
};

constexpr std::string_view kDigits = "0123456789";
// A last digit of numeric data takes four bits; fewer left over are padding.
constexpr size_t kSingleDigitBits = 4;
constexpr std::string_view kCapitals = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The range that the next five bits of a field in a character mode introduce.
CharacterRange RangeForPrefix(GeneralFieldMode mode, int prefix) {
  if (mode == GeneralFieldMode::Alpha) {
    // Among five-bit capitals the digits 0 to 9 take six bits, 52 to 61, as composite encoders write them; five-bit
    // digits 0 to 4 would misread every AI 90 of capitals and digits.
    return prefix < 26 ? CharacterRange{5, 0, kCapitals} : CharacterRange{6, 52, kDigits};
  }
  if (prefix < 16) return {5, 5, kDigits};
  if (mode == GeneralFieldMode::Alphanumeric) return {6, 32, "ABCDEFGHIJKLMNOPQRSTUVWXYZ*,-./"};
  if (prefix < 29) return {7, 64, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"};
  return {8, 232, "!\"%&'()*+,-./:;<=>?_ "};
}

class GeneralFieldDecoder {
 public:
  GeneralFieldDecoder(std::string& text, BitCursor bits, GeneralFieldMode mode, bool stopAtFnc1, bool* startsWithFnc1)
      : m_text(text),
        m_bits(bits),
        m_mode(mode),
        m_stopAtFnc1(stopAtFnc1 || startsWithFnc1),
        m_startsWithFnc1(startsWithFnc1) {}

  std::optional<size_t> Decode() {
    Step step = Step::Continue;
    while (step == Step::Continue) step = m_mode == GeneralFieldMode::Numeric ? ReadNumeric() : ReadCharacter();
    if (step == Step::Invalid) return std::nullopt;
    return m_bits.position();
  }

 private:
  enum class Step { Continue, End, Invalid };

  Step ReadNumeric() {
    constexpr size_t kPairBits = 7;
    constexpr int kFirstPairValue = 8;
    constexpr int kRadix = 11;
    constexpr int kFnc1 = 10;

    if (m_bits.remaining() < kSingleDigitBits) return Step::End;
    if (m_bits.Accept("0000")) {
      // An odd last digit is paired with an FNC1 before the padding; that FNC1 separates nothing.
      if (m_text.ends_with(kGroupSeparator)) m_text.pop_back();
      m_mode = GeneralFieldMode::Alphanumeric;
      return Step::Continue;
    }
    if (m_bits.remaining() < kPairBits) {
      m_text += std::to_string(m_bits.Read(kSingleDigitBits) - 1);
      return Step::End;
    }

    const int pair = m_bits.Read(kPairBits) - kFirstPairValue;
    const int first = pair / kRadix;
    const int second = pair % kRadix;
    Step step = first == kFnc1 ? WriteFnc1() : Write(kDigits[first]);
    if (second != kFnc1) {
      Write(kDigits[second]);
    } else if (m_bits.remaining() >= kSingleDigitBits) {
      step = WriteFnc1();
    }
    return step;
  }

  Step ReadCharacter() {
    if (m_mode == GeneralFieldMode::Alpha) {
      if (m_bits.Accept("11111")) {
        // Five-bit data are always closed by FNC1, at the end of the symbol too, where fewer bits than a digit are
        // left and the FNC1 separates nothing: encoders write "90BCD" so.
        if (m_bits.remaining() >= kSingleDigitBits) return WriteFnc1();
        m_mode = GeneralFieldMode::Numeric;
        return Step::End;
      }
    } else if (m_bits.Accept("000")) {
      m_mode = GeneralFieldMode::Numeric;
      return Step::Continue;
    } else if (m_bits.Accept("00100")) {
      m_mode = m_mode == GeneralFieldMode::Iso646 ? GeneralFieldMode::Alphanumeric : GeneralFieldMode::Iso646;
      return Step::Continue;
    } else if (m_bits.Accept("01111")) {
      return WriteFnc1();
    }

    const CharacterRange range = RangeForPrefix(m_mode, m_bits.Peek(5));
    if (m_bits.remaining() < range.bitCount) {
      // What is left is padding, also after five-bit data, where encoders cut an FNC1 short ("1111"): read on in
      // numeric mode, it would end the element string in a made-up digit.
      m_bits.SkipToEnd();
      return Step::End;
    }
    // A value without a character (six-bit 63, eight-bit 253 to 255) is a misread: the field is refused rather than
    // read on with a made-up character.
    const auto index = static_cast<size_t>(m_bits.Read(range.bitCount) - range.firstValue);
    return index < range.characters.size() ? Write(range.characters[index]) : Step::Invalid;
  }

  Step Write(char character) {
    m_text += character;
    m_hasWritten = true;
    return Step::Continue;
  }

  Step WriteFnc1() {
    if (m_startsWithFnc1 && !m_hasWritten) {
      *m_startsWithFnc1 = true;
    } else {
      Write(kGroupSeparator);
    }
    m_mode = GeneralFieldMode::Numeric;
    return m_stopAtFnc1 ? Step::End : Step::Continue;
  }

  std::string& m_text;
  BitCursor m_bits;
  GeneralFieldMode m_mode;
  bool m_stopAtFnc1;
  bool* m_startsWithFnc1;
  bool m_hasWritten = false;
};

std::string UnpackDate(int packed) {
  constexpr int kMonthSpan = 32;
  constexpr int kYearSpan = 12 * kMonthSpan;
  constexpr size_t kDateDigits = 6;
  const int year = packed / kYearSpan;
  const int month = packed % kYearSpan / kMonthSpan + 1;
  return ZeroPadded(year * 10000 + month * 100 + packed % kMonthSpan, kDateDigits);
}

// An optional production or expiry date (AI 11 or 17), then an optional lot number (AI 10).
bool DecodeCompositeMethod10(std::string& text, std::string_view bits) {
  BitCursor header(bits, 0);
  if (header.Accept("11")) {
    text += "10";
    return DecodeGeneralPurposeField(text, bits, header.position()).has_value();
  }
  const int date = header.Read(16);
  text += header.Read(1) ? "17" : "11";
  text += UnpackDate(date);
  // Data too short for their fixed fields are refused.
  if (header.IsPastEnd()) return false;

  std::string lot;
  bool hasNoLot = false;
  const auto rest = DecodeGeneralPurposeField(lot, bits, header.position(), GeneralFieldMode::Numeric, true, &hasNoLot);
  if (!hasNoLot && !lot.empty()) text += "10";
  text += lot;
  return rest && DecodeGeneralPurposeField(text, bits, *rest);
}

// The data of AI 90 begins with up to three digits and a capital; common beginnings have a short form.
std::string ReadAi90Prefix(BitCursor& header) {
  constexpr int kLongForm = 31;
  constexpr std::string_view kCommonLetters = "BDHIJKLNPQRSTVWZ";
  int number = header.Read(5);
  const bool isLong = number == kLongForm;
  if (isLong) number = header.Read(10);
  const char letter = isLong ? static_cast<char>('A' + header.Read(5)) : kCommonLetters[header.Read(4)];
  return (number > 0 ? std::to_string(number) : "") + letter;
}

// AI 90, optionally followed by AI 21 or AI 8004.
bool DecodeCompositeMethod11(std::string& text, std::string_view bits) {
  BitCursor header(bits, 0);
  GeneralFieldMode mode = GeneralFieldMode::Alphanumeric;
  if (header.Read(1)) mode = header.Read(1) ? GeneralFieldMode::Alpha : GeneralFieldMode::Numeric;
  std::string_view nextAi;
  if (header.Read(1)) nextAi = header.Read(1) ? "8004" : "21";
  text += "90" + ReadAi90Prefix(header);
  if (header.IsPastEnd()) return false;

  const size_t dataStart = text.size();
  const auto rest = DecodeGeneralPurposeField(text, bits, header.position(), mode, true);
  // A digit that shared its numeric pair with the FNC1 already belongs to the next element.
  const size_t separator = text.find(kGroupSeparator, dataStart);
  text.insert(separator == std::string::npos ? text.size() : separator + 1, nextAi);
  return rest && DecodeGeneralPurposeField(text, bits, *rest);
}

}  // namespace

std::optional<size_t> DecodeGeneralPurposeField(std::string& text, std::string_view bits, size_t start,
                                                GeneralFieldMode mode, bool stopAtFnc1, bool* startsWithFnc1) {
  if (start >= bits.size()) return start;
  return GeneralFieldDecoder(text, BitCursor(bits, start), mode, stopAtFnc1, startsWithFnc1).Decode();
}

std::optional<std::string> DecodeCompositeBits(std::string_view bits) {
  std::string text;
  bool isValid = false;
  if (bits.starts_with("10")) {
    isValid = DecodeCompositeMethod10(text, bits.substr(2));
  } else if (bits.starts_with("11")) {
    isValid = DecodeCompositeMethod11(text, bits.substr(2));
  } else {
    isValid = DecodeGeneralPurposeField(text, bits, 1).has_value();
  }
  if (!isValid) return std::nullopt;
  return text;
}

std::optional<std::string> DecodeCompositeBytes(std::string_view bytes) {
  std::string bits;
  for (const char byte : bytes) bits += std::bitset<8>(static_cast<unsigned char>(byte)).to_string();
  return DecodeCompositeBits(bits);
}

}  // namespace quorvex::codec
