/*
 * Turns the corrected codewords of a MaxiCode symbol into text and ECI segments. The message
 * parser takes 6-bit codewords from the front of a span, looks them up in the code set that is
 * latched or shifted to, and lets control entries change that state or read further codewords
 * themselves. In modes 2 and 3 the first ten codewords are read separately as bit fields, whose
 * text is inserted into the finished message. Raw bytes and segment lengths come last, because
 * they depend on the final text.
 */
#include "symbology/maxicode/bit_stream_parser.h"

#include <algorithm>
#include <array>
#include <bit>
#include "codec/zero_padded.h"

namespace quorvex::codec::maxicode {
namespace {

// The entries of a code set that are no characters.
enum Control : int {
  // Starts above 255 so that no control can be mistaken for a character. The five shifts must stay
  // first and in the order of the table's rows, since apply() gets the set from entry - kShiftA:
  // kShiftC gives 2.
  kShiftA = 256,
  kShiftB,
  kShiftC,
  kShiftD,
  kShiftE,
  kTwoShiftA,
  kThreeShiftA,
  kLatchA,
  kLatchB,
  kLockIn,
  kEci,
  kNumericShift,
  kPad,
};

constexpr int kFs = 0x1c;
constexpr int kGs = 0x1d;
constexpr int kRs = 0x1e;
constexpr int kSetA = 0;
constexpr int kSetB = 1;
constexpr int kCodewordBits = 6;

// ISO/IEC 16023, annex A. The characters are those of ISO/IEC 8859-1.
// clang-format off
constexpr int MaxiCodeCodeSets[5][64] = {
    {'\r', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
     'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', kEci, kFs, kGs, kRs, kNumericShift,
     ' ', kPad, '"', '#', '$', '%', '&', '\'', '(', ')', '*', '+', ',', '-', '.', '/',
     '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ':', kShiftB, kShiftC, kShiftD, kShiftE, kLatchB},
    {'`', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
     'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', kEci, kFs, kGs, kRs, kNumericShift,
     '{', kPad, '}', '~', 0x7f, ';', '<', '=', '>', '?', '[', '\\', ']', '^', '_', ' ',
     ',', '.', '/', ':', '@', '!', '|', kPad, kTwoShiftA, kThreeShiftA, kPad, kShiftA, kShiftC, kShiftD, kShiftE, kLatchA},
    {0xc0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xcb, 0xcc, 0xcd, 0xce, 0xcf,
     0xd0, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, kEci, kFs, kGs, kRs, kNumericShift,
     0xdb, 0xdc, 0xdd, 0xde, 0xdf, 0xaa, 0xac, 0xb1, 0xb2, 0xb3, 0xb5, 0xb9, 0xba, 0xbc, 0xbd, 0xbe,
     0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, kLatchA, ' ', kLockIn, kShiftD, kShiftE, kLatchB},
    {0xe0, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xeb, 0xec, 0xed, 0xee, 0xef,
     0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, kEci, kFs, kGs, kRs, kNumericShift,
     0xfb, 0xfc, 0xfd, 0xfe, 0xff, 0xa1, 0xa8, 0xab, 0xaf, 0xb0, 0xb4, 0xb7, 0xb8, 0xbb, 0xbf, 0x8a,
     0x8b, 0x8c, 0x8d, 0x8e, 0x8f, 0x90, 0x91, 0x92, 0x93, 0x94, kLatchA, ' ', kShiftC, kLockIn, kShiftE, kLatchB},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
     0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, kEci, kPad, kPad, 0x1b, kNumericShift,
     kFs, kGs, kRs, 0x1f, 0x9f, 0xa0, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa9, 0xad, 0xae, 0xb6,
     0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0x9b, 0x9c, 0x9d, 0x9e, kLatchA, ' ', kShiftC, kShiftD, kLockIn, kLatchB},
};
// clang-format on

class MessageParser {
 public:
  MessageParser(std::span<const uint8_t> codewords, DecoderResult& result) : m_rest(codewords), m_result(result) {}

  // Needs at least one codeword, and two when the first is a pad. Codewords must be below 64,
  // because they index a row of the table.
  void parse() {
    // A leading pad is followed by the symbol's place in a structured-append series.
    if (MaxiCodeCodeSets[kSetA][m_rest.front()] == kPad) m_rest = m_rest.subspan(2);
    while (const auto codeword = read(1)) {
      const int set = m_shiftedCodewords > 0 ? m_shiftedSet : m_latchedSet;
      // Counted down before apply(), because the entry may itself begin a new shift whose count
      // must stay whole.
      if (m_shiftedCodewords > 0) --m_shiftedCodewords;
      apply(MaxiCodeCodeSets[set][*codeword], set);
    }
  }

 private:
  // Several codewords as one number. When there are too few, the message ends.
  std::optional<int> read(size_t count) {
    // Dropping the rest makes the next read(1) fail too, which ends the loop in parse() with the
    // text so far kept. At most 5 codewords are asked for, and their 30 bits fit an int.
    if (m_rest.size() < count) {
      m_rest = {};
      return std::nullopt;
    }
    int value = 0;
    for (const uint8_t codeword : m_rest.first(count)) value = (value << kCodewordBits) | codeword;
    m_rest = m_rest.subspan(count);
    return value;
  }

  void apply(int entry, int set) {
    if (entry < kShiftA) {
      m_result.text += static_cast<char>(entry);
    } else if (entry <= kShiftE) {
      select(set, entry - kShiftA, 1);
    } else if (entry == kTwoShiftA || entry == kThreeShiftA) {
      select(set, kSetA, entry == kTwoShiftA ? 2 : 3);
    } else if (entry == kLatchA || entry == kLatchB) {
      select(entry == kLatchA ? kSetA : kSetB);
    } else if (entry == kEci) {
      readEci();
    } else if (entry == kNumericShift) {
      readNineDigits();
    } else {
      // A lock-in latches the set it was read in: from set A, codeword 60 shifts to C for one
      // codeword, and a second 60 read there is kLockIn, so C stays.
      select(set);
    }
  }

  void select(int latchedSet, int shiftedSet = kSetA, int shiftedCodewords = 0) {
    m_latchedSet = latchedSet;
    m_shiftedSet = shiftedSet;
    m_shiftedCodewords = shiftedCodewords;
  }

  // The leading ones of the first codeword tell how many more follow.
  void readEci() {
    constexpr int kMaxFurther = 3;
    if (m_rest.empty()) return;
    // The shift by 2 moves the 6 bits to the top of the byte. For codewords 35 and 5, 100011 has
    // one leading one, so one more codeword follows, 10 value bits remain, and (35 * 64 + 5) &
    // 1023 is 197.
    const int further = std::min(std::countl_one(static_cast<uint8_t>(m_rest.front() << 2)), kMaxFurther);
    const int valueBits = (kCodewordBits - 1) * (further + 1);
    if (const auto designator = read(further + 1)) {
      m_result.eciSegments.push_back({*designator & ((1 << valueBits) - 1), static_cast<int>(m_result.text.size())});
    }
  }

  void readNineDigits() {
    constexpr int kLargest = 999'999'999;
    // Five codewords reach 1,073,741,823; a value of more than nine digits is consumed but adds no
    // text. A value of 42 becomes 000000042.
    if (const auto value = read(5); value && *value <= kLargest) m_result.text += ZeroPadded(*value, 9);
  }

  std::span<const uint8_t> m_rest;
  DecoderResult& m_result;
  int m_latchedSet = kSetA;
  int m_shiftedSet = kSetA;
  int m_shiftedCodewords = 0;
};

// The primary message of modes 2 and 3 is one number of 60 bits, least significant codeword first.
class CarrierFields {
 public:
  explicit CarrierFields(std::span<const uint8_t> dataCodewords) {
    // Codeword 0 ends up in the lowest 6 bits. Its low 4 bits hold the mode, which is why the
    // postal code begins at bit 4.
    for (int i = kPrimaryDataCodewords - 1; i >= 0; --i) m_bits = (m_bits << kCodewordBits) | dataCodewords[i];
  }

  // Each field followed by GS.
  std::string text(Mode mode) const {
    std::string text = mode == Mode::NumericCarrier ? numericPostalCode() : alphanumericPostalCode();
    for (const int first : {kCountry, kServiceClass})
      text += char{kGs} + ZeroPadded(std::min(field(first, 10), 999), 3);
    return text + char{kGs};
  }

 private:
  // The lowest bit of each field.
  static constexpr int kPostalCode = 4;
  static constexpr int kPostalCodeLength = 34;
  static constexpr int kCountry = 40;
  static constexpr int kServiceClass = 50;

  int field(int first, int count) const { return static_cast<int>((m_bits >> first) & ((uint64_t{1} << count) - 1)); }

  std::string numericPostalCode() const {
    // The length field decides the digits: 2105 with length 5 gives 02105, and 123456 with length
    // 5 is cut to 12345.
    const int length = std::min(field(kPostalCodeLength, kCodewordBits), 9);
    return ZeroPadded(field(kPostalCode, kPostalCodeLength - kPostalCode), length).substr(0, length);
  }

  std::string alphanumericPostalCode() const {
    std::string code;
    // Six characters of set A with the first in the highest bits, so `first` runs 34, 28, 22, 16,
    // 10, 4.
    for (int first = kCountry - kCodewordBits; first >= kPostalCode; first -= kCodewordBits) {
      code += static_cast<char>(MaxiCodeCodeSets[kSetA][field(first, kCodewordBits)]);
    }
    return code;
  }

  uint64_t m_bits = 0;
};

// The fields go behind the envelope of a transportation message and its two-digit year, or else in front.
void InsertCarrierFields(const std::string& fields, DecoderResult& result) {
  constexpr std::string_view kEnvelope = "[)>\03601\035";
  const size_t position = result.text.starts_with(kEnvelope) ? std::min(kEnvelope.size() + 2, result.text.size()) : 0;
  result.text.insert(position, fields);
  // A segment that starts exactly at the insertion point moves too, so the fields stay outside it.
  // With 18 characters inserted at 9, a start of 9 becomes 27 and one of 3 stays.
  for (EciSegment& segment : result.eciSegments) {
    if (segment.start >= static_cast<int>(position)) segment.start += static_cast<int>(fields.size());
  }
}

}  // namespace

std::optional<DecoderResult> ParseMaxiCodeBitStream(std::span<const uint8_t> dataCodewords, Mode mode) {
  const bool hasCarrierFields = mode == Mode::NumericCarrier || mode == Mode::AlphanumericCarrier;
  DecoderResult result;
  // Outside modes 2 and 3 the message begins right after the first codeword, which holds the mode.
  MessageParser(dataCodewords.subspan(hasCarrierFields ? kPrimaryDataCodewords : 1), result).parse();
  if (hasCarrierFields) InsertCarrierFields(CarrierFields(dataCodewords).text(mode), result);
  // Modes 2 and 3 get past this even with an empty message, as their fields bring three
  // separators.
  if (result.text.empty()) return std::nullopt;
  result.rawBytes = ToByteArray(result.text);
  FillEciSegmentLengths(result.eciSegments, result.text);
  return result;
}

}  // namespace quorvex::codec::maxicode
