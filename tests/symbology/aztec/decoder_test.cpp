#include "symbology/aztec/decoder.h"

#include <gtest/gtest.h>

#include "support/matrix_codes.h"
#include "symbology/aztec/high_level_decoder.h"

namespace quorvex::codec::aztec {
namespace {

TEST(AztecText, HandlesShiftsFlagsAndBitsThatRunOut) {
  const std::pair<std::string, std::string> kCases[] = {
      {"11100 11100 00010 00010", "Aa"},                     // a shift lasts for one code
      {"11100 00000 11111 00010", "a"},                      // a latch behind a shift only ends the shift
      {"11110 1111 11111 00001 00100001 0011", "!1"},        // a binary run behind a shift returns to Digit
      {"00000 00000 000 00010 00000 00000 000", "A\x1d"},    // only the first FNC1 is silent
      {"11111 00011 01000001 01000010 0100", "AB"},          // a binary run that is cut short
      {"11101 11101 00001 00010 00001 00011 00100 01", ""},  // a header with an id, and no message
  };
  for (const auto& [digits, text] : kCases) {
    std::vector<bool> bits;
    for (const char digit : digits) {
      if (digit != ' ') bits.push_back(digit == '1');
    }
    const DecoderResult result = decodeText(bits);
    EXPECT_EQ(result.text, text) << digits;
    EXPECT_TRUE(result.eciSegments.empty());
  }
}

// P/S and FLG(n) read n digits of an ECI, which starts where the text stands; a blank before the digits and what
// follows them are not part of the number.
TEST(AztecText, ReadsEcisFromFlagDigits) {
  const struct {
    const char* bits;
    std::string text;
    std::vector<EciSegment> ecis;
  } kCases[] = {
      {"00000 00000 010 0100 1000 00010", "A", {{26, 0, 1}}},
      {"00010 00000 00000 010 0001 0011 00011 00100", "ABC", {{1, 1, 2}}},
      {"00000 00000 010 0011 1100 00010", "A", {{1, 0, 1}}},
  };
  for (const auto& c : kCases) {
    std::vector<bool> bits;
    for (const char* digit = c.bits; *digit; ++digit) {
      if (*digit != ' ') bits.push_back(*digit == '1');
    }
    const DecoderResult result = decodeText(bits);
    EXPECT_EQ(result.text, c.text) << c.bits;
    EXPECT_EQ(result.eciSegments, c.ecis) << c.bits;
  }
}

TEST(AztecDecoder, CorrectsFewerErrorsThanHalfItsCheckWords) {
  // Ten capitals fill nine of the 17 six-bit words.
  BitMatrix modules = test::EncodeBits({BARCODE_AZTEC, "ABCDEFGHIJ", -1, 1});
  const SymbolFormat format{true, 1, 9};
  for (int errors = 0; errors < 4; ++errors) {
    const auto result = Decoder::decode(modules, format);
    ASSERT_TRUE(result) << errors;
    EXPECT_EQ(result->text, "ABCDEFGHIJ");
    EXPECT_EQ(result->errorsCorrected, errors);
    modules.flip(0, 1 + 3 * errors);
  }
  EXPECT_FALSE(Decoder::decode(modules, format));
  EXPECT_FALSE(Decoder::decode(modules, {true, 1, 17}));
  EXPECT_FALSE(Decoder::decode(modules, {false, 32, 9}));
}

// The check words are weighed against 23 % of the capacity and 3 words more, whatever the errors corrected.
TEST(AztecDecoder, ScoresItsCheckWordsAgainstTheRecommendedShare) {
  const struct {
    int codewords;
    int dataCodewords;
    int score;
  } kCases[] = {{17, 13, 57}, {17, 10, 100}, {1664, 1000, 100}, {1664, 1300, 94}, {40, 39, 8}};
  for (const auto& c : kCases) {
    DecoderResult decoded;
    decoded.codewordCount = c.codewords;
    decoded.dataCodewordCount = c.dataCodewords;
    decoded.errorsCorrected = 2;
    EXPECT_EQ(Decoder::scoreCheckWords(decoded), c.score) << c.codewords << " " << c.dataCodewords;
  }
}

}  // namespace
}  // namespace quorvex::codec::aztec
