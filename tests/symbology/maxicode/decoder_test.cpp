#include "symbology/maxicode/decoder.h"

#include <gtest/gtest.h>

#include "support/matrix_codes.h"
#include "symbology/maxicode/bit_stream_parser.h"
#include "symbology/maxicode/module_bit_numbers.h"

namespace quorvex::codec::maxicode {
namespace {

using test::EncodeBits;

std::string DecoderTextOf(const BitMatrix& modules) { return DecodeMaxiCode(modules).value_or(DecoderResult{}).text; }

TEST(MaxiCodeDecoder, DecodesEveryMode) {
  struct Case {
    int mode;
    std::string primary;
    std::string data;
    std::string text;
  };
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
  EXPECT_EQ(DecoderTextOf(EncodeBits({.symbology = BARCODE_MAXICODE, .data = "ABC", .structuredAppend = {2, 3, ""}})),
            "ABC");
}

TEST(MaxiCodeDecoder, DecodesEveryByteShiftedAndLatched) {
  for (int byte = 0; byte < 256; ++byte) {
    const char character = static_cast<char>(byte);
    const std::string data = std::string("A") + character + "Aaaa" + character + "a" + std::string(5, character) + "A";
    EXPECT_EQ(DecoderTextOf(EncodeBits({BARCODE_MAXICODE, data, 4})), data) << byte;
  }
}

TEST(MaxiCodeDecoder, RecordsEcisOfEveryLengthBehindTheCarrierFields) {
  for (const int eci : {26, 899, 20000, 811799}) {
    const auto result = DecodeMaxiCode(EncodeBits({BARCODE_MAXICODE, "AB", 2, 0, 0, DATA_MODE, eci, "1056001"}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->eciSegments, (std::vector<EciSegment>{{eci, 10, 2}}));
  }
}

TEST(MaxiCodeDecoder, StopsAtAnEscapeThatTheMessageEndsIn) {
  constexpr uint8_t kEci = 27, kNumericShift = 31;
  for (const std::vector<uint8_t>& codewords :
       {std::vector<uint8_t>{4, 1, 2, kEci}, {4, 1, 2, kEci, 63, 1}, {4, 1, 2, kNumericShift, 1, 2}}) {
    EXPECT_EQ(ParseMaxiCodeBitStream(codewords, Mode::Standard)->text, "AB");
  }
}

TEST(MaxiCodeDecoder, CorrectsEachBlockUpToItsCapacity) {
  for (const auto& [mode, secondaryErrors] : {std::pair{4, 20}, {5, 28}}) {
    BitMatrix modules = EncodeBits({BARCODE_MAXICODE, "Damaged in transit", mode});
    const auto damage = [&](int firstCodeword, int count) {
      for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kColumns; ++x) {
          const int bit = MaxiCodeModuleBitNumbers[y][x];
          if (bit >= 6 * firstCodeword && bit < 6 * (firstCodeword + count)) modules.flip(x, y);
        }
      }
    };
    damage(0, 5);
    damage(20, secondaryErrors);
    const auto result = DecodeMaxiCode(modules);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "Damaged in transit");
    EXPECT_EQ(result->errorsCorrected, 5 + secondaryErrors);
    damage(100, 1);
    EXPECT_FALSE(DecodeMaxiCode(modules));
  }
}

}  // namespace
}  // namespace quorvex::codec::maxicode
