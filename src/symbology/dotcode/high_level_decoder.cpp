// The code sets A, B and C and the Binary mode of DotCode, with their shifts, latches and function codewords.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "symbology/dotcode/codeword_patterns.h"
#include "symbology/dotcode/decoder.h"

namespace quorvex::codec::dotcode {
namespace {

enum class CodeSet { A, B, C, Binary };

// What a codeword leaves the decoding to do next.
enum class Next { Continue, SetA, SetB, SetC, Binary, End, Invalid };

constexpr int kFnc1 = 107;
constexpr int kFnc2 = 108;
constexpr int kFnc3 = 109;
constexpr int kUpperShiftA = 110;
constexpr int kUpperShiftB = 111;
constexpr int kBinaryLatch = 112;
constexpr int kLatchFromC = 106;  // to Code Set B
constexpr char kGroupSeparator = 0x1D;
constexpr uint8_t kUpperHalf = 128;

// Control codewords begin here in each set; a shifted run holds none.
constexpr int kFirstControlA = 96;
constexpr int kFirstControlB = 101;
constexpr int kFirstControlC = 100;

// An ECI value of three codewords: (c1 - 40) x 113^2 + c2 x 113 + c3 + 40.
constexpr int kSingleCodewordEcis = 40;
constexpr int kFieldSquare = kCodewordValues * kCodewordValues;

// Binary mode packs five bytes of base 259 into six codewords of base 103; 256 to 258 open an ECI of 1 to 3 bytes.
constexpr int kBinaryBase = 103;
constexpr int kByteBase = 259;
constexpr int kGroupCodewords = 6;
constexpr int kGroupBytes = 5;
constexpr int kLargestByte = 255;

// Message headers of Code Set B at the start of a message, with the text they stand for and what closes the message.
struct MacroHeader {
  int codeword;
  const char* header;
  const char* trailer;
};
constexpr MacroHeader kMacroHeaders[] = {{97,
                                          "[)>\x1E"
                                          "05\x1D",
                                          "\x1E\x04"},
                                         {98,
                                          "[)>\x1E"
                                          "06\x1D",
                                          "\x1E\x04"},
                                         {99,
                                          "[)>\x1E"
                                          "12\x1D",
                                          "\x1E\x04"},
                                         {100, "[)>\x1E", "\x04"}};

// Structured append closes the data with the symbol's place and the count, 1 to 35 each as "1" to "9", "A" to "Z".
constexpr int kStructuredAppendCharacters = 2;

bool IsStructuredAppendCharacter(char character) {
  return (character >= '1' && character <= '9') || (character >= 'A' && character <= 'Z');
}

class HighLevelDecoder {
 public:
  HighLevelDecoder(std::span<const DotCodeCodeword> codewords, int dataEnd)
      : m_codewords(codewords), m_dataEnd(std::min<int>(dataEnd, static_cast<int>(codewords.size()))) {}

  std::optional<DecoderResult> decode();

 private:
  Next decodeSet(CodeSet set, int end, bool shifted);
  Next actInA(int value, bool shifted);
  Next actInB(int value, bool shifted);
  Next actInC(int value, bool shifted);
  Next actOnLetterSetControl(int value);
  Next actOnSharedControl(int value);
  Next decodeBinary(int end);
  Next run(CodeSet set, int count);
  Next upperShift(int shift);
  void decodeFunctionCodeword(int function);
  void openMacroHeader();
  // A structured-append symbol closes its data with its place and the count, then FNC2. They tell the symbol's place in
  // the set, not its message, so they are taken off the text.
  void stripStructuredAppend();
  void appendCharacter(int byte) {
    m_text += static_cast<char>(byte);
    m_characterEnds = {m_characterEnds[1], static_cast<int>(m_text.size())};
  }
  void recordEci(int eci) { m_ecis.push_back({eci, static_cast<int>(m_text.size()), 0}); }
  int read() { return m_codewords[m_position++].value; }

  std::span<const DotCodeCodeword> m_codewords;
  int m_dataEnd;
  int m_position = 1;
  std::string m_text;
  std::string m_trailer;
  std::vector<EciSegment> m_ecis;
  // The text length when FNC2 closed the data, as structured append does, and where the last two characters of
  // Code Set A or B ended: the place and the count are such characters.
  int m_structuredAppendEnd = -1;
  std::array<int, kStructuredAppendCharacters> m_characterEnds{-1, -1};
};

Next HighLevelDecoder::decodeSet(CodeSet set, int end, bool shifted) {
  if (m_position >= end) return Next::End;
  while (true) {
    const int value = read();
    const Next next = set == CodeSet::A   ? actInA(value, shifted)
                      : set == CodeSet::B ? actInB(value, shifted)
                                          : actInC(value, shifted);
    if (next != Next::Continue) return next;
    if (m_position >= end) return Next::End;
  }
}

Next HighLevelDecoder::actInA(int value, bool shifted) {
  if (shifted && value >= kFirstControlA) return Next::Invalid;
  if (value < 64) {
    appendCharacter(value + 32);
  } else if (value < 96) {
    appendCharacter(value - 64);
  } else if (value <= 101) {
    return run(CodeSet::B, value - 95);
  } else if (value == 102) {
    return Next::SetB;
  } else {
    return actOnLetterSetControl(value);
  }
  return Next::Continue;
}

Next HighLevelDecoder::actInB(int value, bool shifted) {
  constexpr char kControls[] = {0x09, 0x1C, 0x1D, 0x1E};  // 97 to 100
  if (shifted && value >= kFirstControlB) return Next::Invalid;
  if (value < 96) {
    appendCharacter(value + 32);
  } else if (value == 96) {
    m_text += "\r\n";
  } else if (value <= 100) {
    m_text += kControls[value - 97];
  } else if (value == 101) {
    return run(CodeSet::A, 1);
  } else if (value == 102) {
    return Next::SetA;
  } else {
    return actOnLetterSetControl(value);
  }
  return Next::Continue;
}

Next HighLevelDecoder::actInC(int value, bool shifted) {
  if (shifted && value >= kFirstControlC) return Next::Invalid;
  if (value < 100) {
    m_text += static_cast<char>('0' + value / 10);
    m_text += static_cast<char>('0' + value % 10);
  } else if (value == 100) {
    // A date field: "17", six digits, then "10".
    m_text += "17";
    if (run(CodeSet::C, 3) == Next::Invalid) return Next::Invalid;
    m_text += "10";
  } else if (value == 101) {
    return Next::SetA;
  } else if (value <= 105) {
    return run(CodeSet::B, value - 101);
  } else if (value == 106) {
    return Next::SetB;
  } else {
    return actOnSharedControl(value);
  }
  return Next::Continue;
}

// Code sets A and B reach Code Set C alike.
Next HighLevelDecoder::actOnLetterSetControl(int value) {
  if (value <= 105) return run(CodeSet::C, value - 101);
  return value == 106 ? Next::SetC : actOnSharedControl(value);
}

// FNC1 to FNC3, the upper shifts and the Binary latch are the same in every code set.
Next HighLevelDecoder::actOnSharedControl(int value) {
  if (value <= kFnc3) {
    decodeFunctionCodeword(value);
    return Next::Continue;
  }
  return value <= kUpperShiftB ? upperShift(value) : Next::Binary;
}

// A run that would reach into the check codewords is no valid message: their values are no characters of it, and read
// as data they would end a misread symbol with made-up characters.
Next HighLevelDecoder::run(CodeSet set, int count) {
  const int end = m_position + count;
  if (end > m_dataEnd) return Next::Invalid;
  return decodeSet(set, end, true) == Next::Invalid ? Next::Invalid : Next::Continue;
}

Next HighLevelDecoder::upperShift(int shift) {
  // An upper shift as the last data codeword has no character to shift: the check codeword after it is none.
  if (m_position >= m_dataEnd) return Next::Invalid;
  const int follower = read();
  if (follower >= 96) return Next::Invalid;
  const int value = shift == kUpperShiftA && follower >= 64 ? follower - 64 : follower + 32;
  m_text += static_cast<char>(value + kUpperHalf);
  return Next::Continue;
}

void HighLevelDecoder::decodeFunctionCodeword(int function) {
  if (function == kFnc1) {
    // A leading FNC1 is no character: it marks data that begin with digits but are no GS1 message. Read as a group
    // separator it would lead the text of 51 of 500 drawn symbols.
    if (m_position > 2) m_text += kGroupSeparator;
  } else if (function == kFnc2) {
    if (m_position >= m_dataEnd) {
      m_structuredAppendEnd = static_cast<int>(m_text.size());
      return;
    }
    const int first = read();
    if (first < kSingleCodewordEcis) {
      recordEci(first);
      return;
    }
    const int second = m_position < m_dataEnd ? read() : 0;
    const int third = m_position < m_dataEnd ? read() : 0;
    recordEci((first - kSingleCodewordEcis) * kFieldSquare + second * kCodewordValues + third + kSingleCodewordEcis);
  }
}

Next HighLevelDecoder::decodeBinary(int end) {
  if (m_position >= end) return Next::End;
  uint64_t group = 0;
  int groupSize = 0;
  int pendingEciBytes = 0;
  int eci = 0;
  const auto emit = [&](int digit) {
    if (pendingEciBytes > 0) {
      eci = eci << 8 | digit;
      if (--pendingEciBytes == 0) {
        recordEci(eci);
        eci = 0;
      }
    } else if (digit > kLargestByte) {
      pendingEciBytes = digit - kLargestByte;
    } else {
      m_text += static_cast<char>(digit);
    }
  };
  // A full group gives five digits; a shorter one of n codewords gives n - 1. What stands above a full group's five
  // digits, nothing in a well-formed group, is carried into the next group.
  const auto flush = [&](int digits) {
    std::array<int, kGroupBytes> values{};
    for (int i = digits - 1; i >= 0; --i) {
      values[i] = static_cast<int>(group % kByteBase);
      group /= kByteBase;
    }
    for (int i = 0; i < digits; ++i) emit(values[i]);
    groupSize = 0;
  };
  const auto flushPartial = [&] {
    if (groupSize >= 2) flush(groupSize - 1);
    group = 0;
    groupSize = 0;
  };

  int terminator = -1;
  while (m_position < end) {
    const int value = read();
    if (value < kBinaryBase) {
      group = group * kBinaryBase + value;
      if (++groupSize == kGroupCodewords) flush(kGroupBytes);
    } else if (value < kFnc3) {
      // Digits inside binary data; the bytes before them end their group. Encoders close the group there: carried on
      // across the digits, the codewords on both sides would make one number, and 4 of 500 drawn symbols mixing bytes
      // and digits would read wrong.
      flushPartial();
      const int runEnd = m_position + value - 101;
      if (runEnd > m_dataEnd) return Next::Invalid;
      if (decodeSet(CodeSet::C, runEnd, false) == Next::Invalid) return Next::Invalid;
    } else {
      terminator = value;
      break;
    }
  }
  flushPartial();
  switch (terminator) {
    case kFnc3:
      return Next::SetA;
    case kUpperShiftA:
      return Next::SetB;
    case kUpperShiftB:
      return Next::SetC;
    case kBinaryLatch:
      m_text += ' ';
      return Next::SetC;
    default:
      return Next::End;
  }
}

void HighLevelDecoder::openMacroHeader() {
  if (m_dataEnd < 3 || m_codewords[1].value != kLatchFromC) return;
  for (const auto& [codeword, header, trailer] : kMacroHeaders) {
    if (m_codewords[2].value != codeword) continue;
    m_text = header;
    m_trailer = trailer;
    m_position = 3;
    return;
  }
}

void HighLevelDecoder::stripStructuredAppend() {
  const int size = static_cast<int>(m_text.size());
  if (m_structuredAppendEnd != size || m_characterEnds[0] != size - 1 || m_characterEnds[1] != size) return;
  const auto tail = std::string_view(m_text).substr(m_text.size() - kStructuredAppendCharacters);
  if (!std::ranges::all_of(tail, IsStructuredAppendCharacter)) return;
  m_text.resize(m_text.size() - kStructuredAppendCharacters);
}

std::optional<DecoderResult> HighLevelDecoder::decode() {
  openMacroHeader();
  CodeSet set = m_position == 1 ? CodeSet::C : CodeSet::B;
  while (m_position < m_dataEnd) {
    const Next next = set == CodeSet::Binary ? decodeBinary(m_dataEnd) : decodeSet(set, m_dataEnd, false);
    if (next == Next::Invalid) return std::nullopt;
    if (next == Next::End) break;
    set = next == Next::SetA   ? CodeSet::A
          : next == Next::SetB ? CodeSet::B
          : next == Next::SetC ? CodeSet::C
                               : CodeSet::Binary;
  }
  stripStructuredAppend();
  m_text += m_trailer;
  if (m_text.empty()) return std::nullopt;

  DecoderResult result(ToByteArray(m_text), m_text);
  FillEciSegmentLengths(m_ecis, m_text);
  result.eciSegments = std::move(m_ecis);
  return result;
}

}  // namespace

std::optional<DecoderResult> DecodeDotCodeHighLevel(std::span<const DotCodeCodeword> codewords, int dataEnd) {
  return HighLevelDecoder(codewords, dataEnd).decode();
}

}  // namespace quorvex::codec::dotcode
