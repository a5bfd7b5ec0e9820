#include "symbology/aztec/high_level_decoder.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "codec/bit_source.h"
#include "codec/symbol_constants.h"

namespace quorvex::codec::aztec {
namespace {

enum class Mode { Upper, Lower, Mixed, Punct, Digit };
enum class Action { Latch, Shift, BinaryShift, Flag };

struct Control {
  Mode mode;
  int code;
  Action action;
  Mode target = Mode::Upper;
};

// ISO/IEC 24778, table 2.
constexpr int kUpperToMixed = 29;
constexpr int kMixedToUpper = 29;
constexpr Control kControls[] = {
    {Mode::Upper, 0, Action::Shift, Mode::Punct},
    {Mode::Upper, 28, Action::Latch, Mode::Lower},
    {Mode::Upper, kUpperToMixed, Action::Latch, Mode::Mixed},
    {Mode::Upper, 30, Action::Latch, Mode::Digit},
    {Mode::Upper, 31, Action::BinaryShift},
    {Mode::Lower, 0, Action::Shift, Mode::Punct},
    {Mode::Lower, 28, Action::Shift, Mode::Upper},
    {Mode::Lower, 29, Action::Latch, Mode::Mixed},
    {Mode::Lower, 30, Action::Latch, Mode::Digit},
    {Mode::Lower, 31, Action::BinaryShift},
    {Mode::Mixed, 0, Action::Shift, Mode::Punct},
    {Mode::Mixed, 28, Action::Latch, Mode::Lower},
    {Mode::Mixed, kMixedToUpper, Action::Latch, Mode::Upper},
    {Mode::Mixed, 30, Action::Latch, Mode::Punct},
    {Mode::Mixed, 31, Action::BinaryShift},
    {Mode::Punct, 0, Action::Flag},
    {Mode::Punct, 31, Action::Latch, Mode::Upper},
    {Mode::Digit, 0, Action::Shift, Mode::Punct},
    {Mode::Digit, 14, Action::Latch, Mode::Upper},
    {Mode::Digit, 15, Action::Shift, Mode::Upper},
};

// By mode, from code 1 on. Codes 2 to 5 of Punct stand for the character given here and a second one.
constexpr std::string_view kCharacters[] = {
    " ABCDEFGHIJKLMNOPQRSTUVWXYZ",
    " abcdefghijklmnopqrstuvwxyz",
    " \x01\x02\x03\x04\x05\x06\a\b\t\n\v\f\r\x1b\x1c\x1d\x1e\x1f@\\^_`|~\x7f",
    "\r\r.,:!\"#$%&'()*+,-./:;<=>?[]{}",
    " 0123456789,.",
};
constexpr int kFirstPunctPair = 2;
constexpr std::string_view kSecondOfPunctPair = "\n   ";

constexpr int kCodeBits = 5;
constexpr int kDigitCodeBits = 4;

const Control* FindControl(Mode mode, int code) {
  for (const Control& control : kControls) {
    if (control.mode == mode && control.code == code) return &control;
  }
  return nullptr;
}

char CharacterOf(Mode mode, int code) { return kCharacters[static_cast<int>(mode)][code - 1]; }

class TextDecoder {
 public:
  explicit TextDecoder(const std::vector<bool>& bits) : m_bits(bits) {}

  DecoderResult decode() {
    // Latching to Mixed and straight back announces the structured-append header, whose id, index and count letters
    // are no part of the message and are kept out of the text.
    if (m_bits.readHighFirst(kCodeBits) == kUpperToMixed && m_bits.readHighFirst(kCodeBits) == kMixedToUpper) {
      m_header = Header::IdOrIndex;
    } else {
      m_bits.seek(0);
    }
    while (decodeCode()) {
    }
    m_result.rawBytes = ToByteArray(m_result.text);
    FillEciSegmentLengths(m_result.eciSegments, m_result.text);
    return std::move(m_result);
  }

 private:
  // The structured-append header: an optional id between spaces, a letter for the index and one for the count.
  enum class Header { IdOrIndex, Id, Index, Count, Done };

  bool decodeCode() {
    const std::optional<Mode> shift = std::exchange(m_shift, std::nullopt);
    const Mode mode = shift.value_or(m_latched);
    const int codeBits = mode == Mode::Digit ? kDigitCodeBits : kCodeBits;
    if (!m_bits.hasBits(codeBits)) return false;
    const int code = m_bits.readHighFirst(codeBits);
    const Control* control = FindControl(mode, code);
    if (!control) {
      appendCode(mode, code);
    } else if (control->action == Action::BinaryShift) {
      return decodeBinaryRun();
    } else if (control->action == Action::Flag) {
      decodeFlag();
    } else if (!shift && control->action == Action::Latch) {
      m_latched = control->target;
    } else if (!shift) {
      m_shift = control->target;
    }
    return true;
  }

  bool decodeBinaryRun() {
    constexpr int kLongLengthBits = 11;
    constexpr int kLongestShortRun = 31;
    int length = m_bits.readHighFirst(kCodeBits);
    if (length == 0) length = m_bits.readHighFirst(kLongLengthBits) + kLongestShortRun;
    for (; length > 0 && m_bits.hasBits(8); --length) append(static_cast<char>(m_bits.readHighFirst(8)));
    return length == 0;
  }

  // FLG(0) is FNC1; any other count introduces that many digits of an ECI. FNC1 is not read as an ECI of value 0
  // with nothing in the text: that would join the GS1 element strings of the message with no separator between them
  // and hand on an ECI that the symbol never stated.
  void decodeFlag() {
    const int count = m_bits.readHighFirst(3);
    if (count == 0) {
      // In first position it only marks the data as GS1.
      if (!m_result.text.empty()) append(kGroupSeparator);
      return;
    }
    std::string digits;
    for (int i = 0; i < count; ++i) {
      const int code = m_bits.readHighFirst(kDigitCodeBits);
      digits += FindControl(Mode::Digit, code) ? '?' : CharacterOf(Mode::Digit, code);
    }
    m_result.eciSegments.push_back({std::atoi(digits.c_str()), static_cast<int>(m_result.text.size())});
  }

  void appendCode(Mode mode, int code) {
    append(CharacterOf(mode, code));
    const auto pair = static_cast<size_t>(code - kFirstPunctPair);
    if (mode == Mode::Punct && pair < kSecondOfPunctPair.size()) append(kSecondOfPunctPair[pair]);
  }

  void append(char character) {
    switch (m_header) {
      case Header::IdOrIndex:
        m_header = character == ' ' ? Header::Id : Header::Count;
        break;
      case Header::Id:
        if (character == ' ') m_header = Header::Index;
        break;
      case Header::Index:
        m_header = Header::Count;
        break;
      case Header::Count:
        m_header = Header::Done;
        break;
      case Header::Done:
        m_result.text += character;
    }
  }

  BitReader m_bits;
  Mode m_latched = Mode::Upper;
  std::optional<Mode> m_shift;
  Header m_header = Header::Done;
  DecoderResult m_result;
};

}  // namespace

DecoderResult decodeText(const std::vector<bool>& bits) { return TextDecoder(bits).decode(); }

}  // namespace quorvex::codec::aztec
