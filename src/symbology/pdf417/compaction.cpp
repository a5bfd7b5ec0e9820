/*
 * Turns PDF417 codewords into text by three routes that read from a shared `CodewordStream` and
 * append to the caller's string. Text codewords are split into two values each and go through
 * `TextDecoder`, whose latched sub-mode is handed in and returned so that it can outlast a call.
 * Byte and numeric segments are regrouped and converted from base 900, to base 256 and to decimal
 * digits.
 */
#include "symbology/pdf417/compaction.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex::codec::pdf417 {
namespace {

constexpr int kCompactionBase = 900;

// Turns text values, 0 to 29, into characters (ISO/IEC 15438, table 5).
class TextDecoder {
 public:
  TextDecoder(TextSubMode subMode, std::string& text) : m_latched(subMode), m_text(text) {}

  TextSubMode latched() const { return m_latched; }

  // A pending shift is taken out first, so it covers one value even when that value yields no
  // character.
  void addValue(int value) {
    const std::optional<TextSubMode> shift = std::exchange(m_shift, std::nullopt);
    const TextSubMode subMode = shift.value_or(m_latched);
    const std::string_view characters = kCharacters[static_cast<int>(subMode)];
    // Tested before the table lookup, because the Mixed row has a filler space at 25.
    if (subMode == TextSubMode::Mixed && value == kMixedLatchToPunctuation) {
      m_latched = TextSubMode::Punctuation;
    } else if (value < std::ssize(characters)) {
      m_text += characters[value];
    } else if (subMode == TextSubMode::Punctuation) {
      m_latched = TextSubMode::Alpha;
    } else if (!shift) {
      switchSubMode(value);
    }
  }

  void addByte(int value) {
    if (std::exchange(m_shift, std::nullopt) != TextSubMode::Alpha) m_text += static_cast<char>(value);
  }

  void latchToAlpha() {
    m_latched = TextSubMode::Alpha;
    m_shift.reset();
  }

 private:
  // Rows follow the order of `TextSubMode`. The first three hold 27 characters and Punctuation 29,
  // so a value past a row's end is a change of sub-mode.
  static constexpr std::string_view kCharacters[] = {
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ ",
      "abcdefghijklmnopqrstuvwxyz ",
      "0123456789&\r\t,:#-.$/+%*=^  ",
      ";<>@[\\]_`~!\r\t,:\n-.$/\"|*()?{}'",
  };
  static constexpr int kMixedLatchToPunctuation = 25;
  static constexpr int kLowerOrShiftToAlpha = 27;
  static constexpr int kMixedOrAlpha = 28;

  // Reached from Alpha, Lower or Mixed with 27 to 29: 27 shifts in Lower but latches elsewhere.
  void switchSubMode(int value) {
    if (value == kLowerOrShiftToAlpha && m_latched == TextSubMode::Lower) {
      m_shift = TextSubMode::Alpha;
    } else if (value == kLowerOrShiftToAlpha) {
      m_latched = TextSubMode::Lower;
    } else if (value == kMixedOrAlpha) {
      m_latched = m_latched == TextSubMode::Mixed ? TextSubMode::Alpha : TextSubMode::Mixed;
    } else {
      m_shift = TextSubMode::Punctuation;
    }
  }

  TextSubMode m_latched;
  std::optional<TextSubMode> m_shift;
  std::string& m_text;
};

bool EndsNumericSegment(int codeword) {
  return codeword == kLatchToText || codeword == kLatchToBytes || codeword >= kMacroTerminator;
}

bool EndsByteSegment(int codeword) { return EndsNumericSegment(codeword) || codeword == kLatchToNumeric; }

constexpr size_t kByteGroupCodewords = 5;

// Five codewords give six bytes, highest first: 0, 0, 0, 1, 2 make 902, hence the bytes 0, 0, 0,
// 0, 3, 134.
void AppendByteGroup(std::span<const int> group, std::string& text) {
  constexpr int kBytes = 6;
  uint64_t value = 0;
  for (const int codeword : group) value = value * kCompactionBase + codeword;
  for (int byte = kBytes - 1; byte >= 0; --byte) text += static_cast<char>(value >> (8 * byte));
}

}  // namespace

TextSubMode textCompaction(CodewordStream& stream, TextSubMode subMode, std::string& text) {
  constexpr int kValuesPerHalf = 30;
  TextDecoder decoder(subMode, text);
  while (!stream.empty()) {
    if (IsData(stream.peek())) {
      const int codeword = stream.read();
      // In Alpha, 841 splits into 28, which latches Mixed, and 1, which then appends "1".
      decoder.addValue(codeword / kValuesPerHalf);
      decoder.addValue(codeword % kValuesPerHalf);
    } else if (stream.accept(kLatchToText)) {
      decoder.latchToAlpha();
    } else if (stream.accept(kShiftToByte)) {
      if (!stream.empty()) decoder.addByte(stream.read());
    } else if (stream.peek() >= kFirstFlag && stream.peek() <= kLastFlag) {
      stream.read();
    } else {
      break;
    }
  }
  // A shift still pending here is dropped.
  return decoder.latched();
}

void byteCompaction(CodewordStream& stream, bool wholeGroups, bool isSegmentStart, std::string& text) {
  std::vector<int> codewords;
  if (isSegmentStart && !wholeGroups && !stream.empty()) codewords.push_back(stream.read());
  const auto segment = stream.readWhile([](int codeword) { return !EndsByteSegment(codeword); });
  codewords.insert(codewords.end(), segment.begin(), segment.end());
  if (wholeGroups) std::erase_if(codewords, [](int codeword) { return !IsData(codeword); });

  // Without `wholeGroups` a group needs a sixth codeword behind it, so one to five stay as single
  // bytes: ten codewords give 6 + 5 bytes, but 12 with `wholeGroups`.
  CodewordStream groups(codewords);
  while (groups.size() >= kByteGroupCodewords + !wholeGroups) AppendByteGroup(groups.read(kByteGroupCodewords), text);
  if (wholeGroups) return;
  for (const int codeword : groups.read(groups.size())) {
    if (codeword <= UINT8_MAX) text += static_cast<char>(codeword);
  }
}

bool numericCompaction(CodewordStream& stream, std::string& text) {
  constexpr size_t kGroupCodewords = 15;
  std::vector<int> group;
  // An empty group succeeds and appends nothing, so the closing flush is harmless after a full
  // group. On failure, `text` keeps the earlier groups.
  const auto flush = [&] {
    const auto digits = decodeBase900toBase10(std::exchange(group, {}));
    if (digits) text += *digits;
    return digits.has_value();
  };
  for (const int codeword : stream.readWhile([](int codeword) { return !EndsNumericSegment(codeword); })) {
    if (IsData(codeword)) group.push_back(codeword);
    if ((group.size() == kGroupCodewords || codeword == kLatchToNumeric) && !flush()) return false;
  }
  return flush();
}

// Each codeword multiplies the digits by 900 in place and adds itself, so no table of the powers of 900 is kept; the
// digits are those that such a table would give. `BigDecimalDigits`, with its `Assign` and `MultiplyBy`, is the
// digit string here: least significant first, multiplied by the base in the inner loop.
std::optional<std::string> decodeBase900toBase10(std::span<const int> codewords) {
  std::string digits;  // Least significant first.
  for (int carry : codewords) {
    for (char& digit : digits) {
      carry += (digit - '0') * kCompactionBase;
      digit = static_cast<char>('0' + carry % 10);
      carry /= 10;
    }
    // The last digit appended is never 0, so `back()` is the number's leading digit.
    for (; carry > 0; carry /= 10) digits += static_cast<char>('0' + carry % 10);
  }
  if (digits.empty()) return digits;
  if (digits.back() != '1') return std::nullopt;
  // The leading 1 preserves zeros: codewords 1, 100 make 1000, which returns "000".
  return std::string(digits.rbegin() + 1, digits.rend());
}

}  // namespace quorvex::codec::pdf417
