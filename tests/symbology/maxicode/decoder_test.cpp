/*
 * Checks the path from a MaxiCode module matrix to its text: error correction, the carrier fields
 * of modes 2 and 3, the code sets with their shifts and latches, ECIs, and the confidence of a
 * reading. Some symbols come from an encoder; SymbolOf builds others codeword by codeword, check
 * words included, for modes and contents to be set freely. CarrierCodewords yields data codewords
 * without check words, which go straight to ParseMaxiCodeBitStream and so bypass the correction.
 */
#include "symbology/maxicode/decoder.h"

#include <gtest/gtest.h>

#include "support/matrix_codes.h"
#include "symbology/maxicode/bit_stream_parser.h"
#include "symbology/maxicode/module_bit_numbers.h"
#include "symbology/twod/reader.h"

namespace quorvex::codec::maxicode {
namespace {

using test::EncodeBits;
using test::WithCheckWords;

// A failed decode and an empty message both give an empty string, so a test that must tell them
// apart has to call DecodeMaxiCode itself.
std::string DecoderTextOf(const BitMatrix& modules) { return DecodeMaxiCode(modules).value_or(DecoderResult{}).text; }

// A symbol of the given primary and secondary data, with check words; the secondary data is split into its two halves.
BitMatrix SymbolOf(std::vector<int> primary, const std::vector<int>& secondary) {
  // Both layouts fill 62 codewords per half: 34 data and 28 check words with enhanced correction,
  // 42 and 20 otherwise. With the 20 of the primary block that makes 144.
  const int halfChecks = secondary.size() == 68 ? 28 : 20;
  std::vector<int> codewords = WithCheckWords(GenericGF::MaxiCode(), std::move(primary), 10);
  codewords.resize(144);
  // The halves are interleaved: even positions of the secondary data go to codewords 20, 22 and so
  // on, odd ones to 21, 23 and so on, and the check words follow in the same way.
  for (const int half : {0, 1}) {
    std::vector<int> data;
    for (size_t i = half; i < secondary.size(); i += 2) data.push_back(secondary[i]);
    const std::vector<int> block = WithCheckWords(GenericGF::MaxiCode(), data, halfChecks);
    for (size_t i = 0; i < block.size(); ++i) codewords[20 + half + 2 * i] = block[i];
  }
  BitMatrix modules(kColumns, kRows);
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kColumns; ++x) {
      const int bit = MaxiCodeModuleBitNumbers[y][x];
      // A negative number marks a module that carries no bit. Codewords have six bits, the top one
      // first: bit 8 is in codeword 1, at shift 5 - 2 = 3.
      if (bit >= 0 && (codewords[bit / 6] >> (5 - bit % 6) & 1)) modules.set(x, y);
    }
  }
  return modules;
}

// Data codewords of mode 2 or 3 whose primary bits, numbered from 1 at the top bit of the first codeword, are set
// from the fields, the first listed bit being the field's top bit.
std::vector<uint8_t> CarrierCodewords(int mode, const std::vector<std::pair<std::vector<int>, unsigned>>& fields,
                                      std::vector<uint8_t> secondary) {
  std::vector<uint8_t> codewords(10);
  // The mode sits in the low bits of codeword 0, whose top two bits, 1 and 2, belong to the postal
  // code. The fields are therefore added with an OR and leave the mode in place.
  codewords[0] = static_cast<uint8_t>(mode);
  for (const auto& [bits, value] : fields) {
    for (size_t i = 0; i < bits.size(); ++i) {
      // Bit 33, the top bit of the postal code, lands in codeword 32 / 6 = 5 at shift 5 - 32 % 6 =
      // 3.
      if (value >> (bits.size() - 1 - i) & 1) codewords[(bits[i] - 1) / 6] |= 1 << (5 - (bits[i] - 1) % 6);
    }
  }
  // Padded to 84, which with the 10 primary codewords makes the 94 data codewords of a symbol
  // without enhanced correction.
  secondary.resize(84, 33);
  codewords.insert(codewords.end(), secondary.begin(), secondary.end());
  return codewords;
}

// The primary bits of the numeric postal code and of its length, top bit first.
const std::vector<int> kNumericCode = {33, 34, 35, 36, 25, 26, 27, 28, 29, 30, 19, 20, 21, 22, 23,
                                       24, 13, 14, 15, 16, 17, 18, 7,  8,  9,  10, 11, 12, 1,  2};
// The field is split: its upper four bits lie in codeword 6, its lower two at the top of codeword
// 5, above the first bits of the postal code.
const std::vector<int> kCodeLength = {39, 40, 41, 42, 31, 32};

TEST(MaxiCodeDecoder, DecodesEveryMode) {
  struct Case {
    int mode;
    std::string primary;
    std::string data;
    std::string text;
  };
  // The carrier fields lead the text, each closed by a \035, unless the message opens with the [)>
  // envelope: then they go behind its year 96, or behind its last separator where no year follows.
  // A postal code of mode 3 is filled up with blanks to six characters. An octal escape ends after
  // three digits, so \03596 is the separator and then 96.
  const Case kCases[] = {
      {2, "00123056001", "Parcel", "00123\035056\035001\035Parcel"},
      {2, "152382802840001", "[)>\03601\035961Z", "[)>\03601\03596152382802\035840\035001\0351Z"},
      {2, "1056001", "[)>\03601\035", "[)>\03601\0351\035056\035001\035"},
      {3, "B1050056999", "x", "B1050 \035056\035999\035x"},
      {4, "", "000000000123456789 abCDef abcDEFghi", "000000000123456789 abCDef abcDEFghi"},
      {5, "", "Enhanced", "Enhanced"},
      {6, "", "SETUP", "SETUP"},
  };
  for (const auto& [mode, primary, data, text] : kCases) {
    EXPECT_EQ(DecoderTextOf(EncodeBits({BARCODE_MAXICODE, data, mode, 0, 0, DATA_MODE, 0, primary})), text);
  }
  // Being one part of a structured append leaves no trace in the text.
  EXPECT_EQ(DecoderTextOf(EncodeBits({.symbology = BARCODE_MAXICODE, .data = "ABC", .structuredAppend = {2, 3, ""}})),
            "ABC");
}

TEST(MaxiCodeDecoder, DecodesModesTwoToSixOnly) {
  // Codewords 1, 2 and 3 read as A, B and C, while the pad adds nothing. In "AA" the first A is
  // thus from the primary block and the second from the secondary one.
  constexpr int kPad = 33;
  std::vector<int> letter(84, kPad);
  letter[0] = 1;
  std::vector<int> enhancedLetter(68, kPad);
  enhancedLetter[0] = 1;
  const std::vector<int> pads(84, kPad);
  const std::pair<BitMatrix, std::string> kCases[] = {
      {SymbolOf({4, 1, kPad, kPad, kPad, kPad, kPad, kPad, kPad, kPad}, letter), "AA"},
      {SymbolOf({6, 1, 2, kPad, kPad, kPad, kPad, kPad, kPad, kPad}, letter), "ABA"},
      {SymbolOf({5, 3, kPad, kPad, kPad, kPad, kPad, kPad, kPad, kPad}, enhancedLetter), "CA"},
      {SymbolOf({4, kPad, kPad, kPad, kPad, kPad, kPad, kPad, kPad, kPad}, pads), ""},
      {SymbolOf({0, 1, kPad, kPad, kPad, kPad, kPad, kPad, kPad, kPad}, letter), ""},
      {SymbolOf({1, 1, kPad, kPad, kPad, kPad, kPad, kPad, kPad, kPad}, letter), ""},
      {SymbolOf({7, 1, kPad, kPad, kPad, kPad, kPad, kPad, kPad, kPad}, letter), ""},
      {SymbolOf({15, 1, kPad, kPad, kPad, kPad, kPad, kPad, kPad, kPad}, letter), ""},
  };
  for (const auto& [modules, text] : kCases) {
    const auto result = DecodeMaxiCode(modules);
    EXPECT_EQ(result.value_or(DecoderResult{}).text, text);
    // A refused mode need not give a result, so the count is checked only where there is one. It
    // is 10 + 68 = 78 for the enhanced symbol and 10 + 84 = 94 for the others.
    if (result) {
      EXPECT_EQ(result->dataCodewordCount, text == "CA" ? 78 : 94);
    }
  }
}

TEST(MaxiCodeDecoder, ReadsTheCarrierFieldsAndTheirLimits) {
  const std::vector<int> kCountry = {53, 54, 43, 44, 45, 46, 47, 48, 37, 38};
  const std::vector<int> kServiceClass = {55, 56, 57, 58, 59, 60, 49, 50, 51, 52};
  constexpr uint8_t kNumericShift = 31;
  struct Case {
    unsigned code, length, country, serviceClass;
    std::vector<uint8_t> secondary;
    std::string text;
  };
  // The postal code is written with nine digits and cut to its length from the front or the back:
  // 123 with length 5 gives 00123, 987 with length 2 gives 98, and a length of 12 stops at nine
  // digits. Country and service class are capped at 999. A numeric shift takes five codewords for
  // nine digits; five times 63 is 1073741823, which has ten, so it adds nothing and reading goes
  // on with C.
  const Case kCases[] = {
      {123, 5, 56, 1, {1}, "00123\035056\035001\035A"},
      {987, 2, 1000, 1023, {}, "98\035999\035999\035"},
      {123, 12, 840, 0, {}, "000000123\035840\035000\035"},
      {1, 0, 1, 2, {kNumericShift, 0, 0, 0, 0, 0, 2}, "\035001\035002\035000000000B"},
      {1, 1, 1, 2, {2, kNumericShift, 63, 63, 63, 63, 63, 3}, "1\035001\035002\035BC"},
  };
  for (const auto& [code, length, country, serviceClass, secondary, text] : kCases) {
    const auto codewords = CarrierCodewords(
        2, {{kNumericCode, code}, {kCodeLength, length}, {kCountry, country}, {kServiceClass, serviceClass}},
        secondary);
    EXPECT_EQ(ParseMaxiCodeBitStream(codewords, Mode::NumericCarrier).value_or(DecoderResult{}).text, text);
  }
}

TEST(MaxiCodeDecoder, DecodesEveryByteShiftedAndLatched) {
  for (int byte = 0; byte < 256; ++byte) {
    const char character = static_cast<char>(byte);
    // The character stands alone between capitals, alone between small letters and in a run of
    // five, so that it is met from different code sets. Byte 0 is no end of the text, as
    // std::string carries its length.
    const std::string data = std::string("A") + character + "Aaaa" + character + "a" + std::string(5, character) + "A";
    EXPECT_EQ(DecoderTextOf(EncodeBits({BARCODE_MAXICODE, data, 4})), data) << byte;
  }
}

TEST(MaxiCodeDecoder, RecordsEcisOfEveryLengthBehindTheCarrierFields) {
  for (const int eci : {26, 899, 20000, 811799}) {
    const auto result = DecodeMaxiCode(EncodeBits({BARCODE_MAXICODE, "AB", 2, 0, 0, DATA_MODE, eci, "1056001"}));
    ASSERT_TRUE(result);
    // The ECI starts at offset 10 because the carrier fields, 1, 056 and 001 with a separator
    // each, come to 2 + 4 + 4 characters. It covers the two letters.
    EXPECT_EQ(result->eciSegments, (std::vector<EciSegment>{{eci, 10, 2}}));
  }
}

// Shifts hold for the codewords they count, an escape among them; a shift met while shifted returns to the set it
// was met in, and a lock-in or a pad keeps the set in force.
TEST(MaxiCodeDecoder, FollowsShiftsLatchesAndEscapesCodewordByCodeword) {
  constexpr uint8_t kEci = 27, kPad = 33, kShiftB = 59, kShiftC = 60, kLatchB = 63;
  // A value means something else in each set: 59 shifts to B when read in A, and to A when read in
  // B.
  constexpr uint8_t kShiftAInB = 59, kTwoShiftAInB = 56, kLockInInC = 60, kLatchAInC = 58;
  struct Case {
    std::vector<uint8_t> message;
    std::string text;
    std::vector<EciSegment> ecis;
  };
  // In the third case 56 reads two codewords in A, so 1, 2, 3 give ABc. A pad in first place takes
  // the codeword behind it along, so {33, 1, 2} gives only B. The literals are split because a hex
  // escape swallows each hex digit that follows, and both A and b are such digits.
  const Case kCases[] = {
      {{kLatchB, 1, kShiftC, 0, 2},
       "a\xc0"
       "b",
       {}},
      {{kShiftC, kLockInInC, 0, 1, kLatchAInC, 1},
       "\xc0\xc1"
       "A",
       {}},
      {{kLatchB, kTwoShiftAInB, 1, 2, 3}, "ABc", {}},
      {{kShiftB, kEci, 5, 1}, "A", {{5, 0, 1}}},
      {{kLatchB, kShiftAInB, kShiftC, 0, 1},
       "\xc0"
       "A",
       {}},
      {{1, kShiftB, kPad, 2}, "Ab", {}},
      {{kPad, 1, 2}, "B", {}},
  };
  for (const auto& [message, text, ecis] : kCases) {
    std::vector<uint8_t> codewords = {4};
    codewords.insert(codewords.end(), message.begin(), message.end());
    // Mode 4 in front and pads behind bring each message to the full 94 data codewords.
    codewords.resize(94, kPad);
    const auto result = ParseMaxiCodeBitStream(codewords, Mode::Standard);
    ASSERT_TRUE(result) << text;
    EXPECT_EQ(result->text, text);
    EXPECT_EQ(result->eciSegments, ecis) << text;
  }
}

// The carrier fields go behind the envelope and its year; an ECI met inside the envelope stays where it was.
TEST(MaxiCodeDecoder, KeepsAnEciInsideTheEnvelopeInFrontOfTheCarrierFields) {
  constexpr uint8_t kEci = 27, kShiftB = 59;
  const std::vector<uint8_t> envelope = {kShiftB, 42, 41, kShiftB, 40, kEci, 7, 30, 48, 49, 29, 57, 54, 1};
  const auto result = ParseMaxiCodeBitStream(CarrierCodewords(2, {{kNumericCode, 1}, {kCodeLength, 1}}, envelope),
                                             Mode::NumericCarrier);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text,
            "[)>\03601\03596"
            "1\035000\035000\035"
            "A");
  // The ECI begins behind the three characters of [)>. From there to the end are 6 characters of
  // envelope and year, 10 of carrier fields and the A, so its length of 17 includes the fields
  // inserted into its range.
  EXPECT_EQ(result->eciSegments, (std::vector<EciSegment>{{7, 3, 17}}));
}

TEST(MaxiCodeDecoder, StopsAtAnEscapeThatTheMessageEndsIn) {
  constexpr uint8_t kEci = 27, kNumericShift = 31;
  // In turn the ECI has no number behind it, a number that needs more codewords than the one left,
  // and a numeric shift with two codewords instead of five. What was read before it is kept, and
  // the rest is not taken as letters.
  for (const std::vector<uint8_t>& codewords :
       {std::vector<uint8_t>{4, 1, 2, kEci}, {4, 1, 2, kEci, 63, 1}, {4, 1, 2, kNumericShift, 1, 2}}) {
    EXPECT_EQ(ParseMaxiCodeBitStream(codewords, Mode::Standard)->text, "AB");
  }
}

TEST(MaxiCodeDecoder, CorrectsEachBlockUpToItsCapacity) {
  for (const auto& [mode, secondaryErrors] : {std::pair{4, 20}, {5, 28}}) {
    BitMatrix modules = EncodeBits({BARCODE_MAXICODE, "Damaged in transit", mode});
    // Flips each bit of the given codewords, so each of them counts as one error. The flips add up
    // over the calls, and damaging a codeword twice would restore it.
    const auto damage = [&](int firstCodeword, int count) {
      for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kColumns; ++x) {
          const int bit = MaxiCodeModuleBitNumbers[y][x];
          if (bit >= 6 * firstCodeword && bit < 6 * (firstCodeword + count)) modules.flip(x, y);
        }
      }
    };
    damage(0, 5);
    // Consecutive codewords alternate between the two halves, so 20 errors are 10 in each, as many
    // as 20 check words correct, and 28 are 14 in each.
    damage(20, secondaryErrors);
    const auto result = DecodeMaxiCode(modules);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "Damaged in transit");
    EXPECT_EQ(result->errorsCorrected, 5 + secondaryErrors);
    // Codeword 100 lies beyond those already damaged and belongs to the first half, which now has
    // one error too many. That is enough to fail the whole symbol.
    damage(100, 1);
    EXPECT_FALSE(DecodeMaxiCode(modules));
  }
}

// A symbol with enhanced error correction scores 100, others 80. The first pass truncates the sound codewords' share
// of the sampling confidence, the second pass keeps its fraction: 142 x 82 / 144 is 80 on the first and 80.86 on the
// second, which tips the confidence over.
TEST(MaxiCodeReading, RatesTheSecondPassWithoutTruncatingTheSoundShare) {
  // With 10 corrected the share is 134 x 90 / 144 = 83.75, or 83 truncated, and both passes still
  // end at 98: the fraction shows only near a rounding limit. With nothing corrected and a
  // sampling of 100 the share is full, so the 86 reflects the lower symbol score.
  const struct {
    int symbolScore, corrected, sampling;
    bool secondPass;
    int confidence;
  } kCases[] = {{100, 10, 90, false, 98},
                {100, 10, 90, true, 98},
                {100, 2, 82, false, 97},
                {100, 2, 82, true, 98},
                {80, 0, 100, false, 86}};
  for (const auto& c : kCases) {
    DecoderResult decoded;
    decoded.codewordCount = 144;
    decoded.errorsCorrected = c.corrected;
    EXPECT_EQ(qcr::CalcReadConfidence(c.symbolScore, c.sampling, decoded, c.secondPass), c.confidence)
        << c.corrected << " " << c.sampling << " " << c.secondPass;
  }
}

}  // namespace
}  // namespace quorvex::codec::maxicode
