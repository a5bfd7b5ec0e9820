#include <gtest/gtest.h>

#include <random>

#include "quorvex/barcode_format.h"
#include "support/ecc000_symbols.h"
#include "support/matrix_codes.h"
#include "symbology/datamatrix/bit_matrix_parser.h"
#include "symbology/datamatrix/convolutional_code.h"
#include "symbology/datamatrix/ecc000_decoder.h"
#include "symbology/datamatrix/ecc000_placement.h"

namespace quorvex::codec::datamatrix {
namespace {

TEST(Ecc000To140, PlacementAndCodeMatchTheStandard) {
  const std::vector<int> placement = BuildEcc000To140Placement(9);
  EXPECT_EQ(placement, (std::vector<int>{2,  45, 10, 38, 24, 21, 1,  12, 40, 26, 5,  33, 19, 47, 22, 31, 29,
                                         15, 43, 8,  36, 34, 20, 48, 13, 41, 27, 6,  44, 9,  37, 23, 17, 30,
                                         16, 39, 25, 4,  32, 18, 46, 11, 0,  28, 14, 42, 7,  35, 3}));
  EXPECT_EQ(Protect(kEcc050Code, kExampleBits), kExampleAtEcc050);
}

TEST(Ecc000To140, ReadsEveryLevelInEverySizeThatHoldsIt) {
  for (int level = 0; level < 5; ++level) {
    std::string stream = kExampleStreams[level];
    for (int i = 0; i < level; ++i) stream[30 + 25 * i] ^= 1;
    for (int size = 49; MathUtils::Square(size - 2) >= std::ssize(stream); size -= 2) {
      const auto result = DecodeDataMatrixEcc000To140(MakeSymbol(size, stream), MM_NORMAL);
      ASSERT_TRUE(result) << "level " << level << " size " << size;
      EXPECT_EQ(result->text, kExampleText);
      EXPECT_EQ(result->ecLevel, std::to_string(level));
    }
  }
}

TEST(Ecc000To140, TheRightPathIsNeverLostInAnErrorFreeStream) {
  std::mt19937 random(3);
  for (const ConvolutionalCode& code : {kEcc050Code, kEcc080Code, kEcc100Code, kEcc140Code}) {
    for (int trial = 0; trial < 40; ++trial) {
      std::string sent(60, '0'), decoded;
      for (char& bit : sent) bit += random() % 2;
      std::vector<bool> received;
      for (const char bit : Protect(code, sent)) received.push_back(bit == '1');
      for (const bool bit : DecodeConvolutionalCode(code, received)) decoded += '0' + bit;
      ASSERT_EQ(decoded.substr(0, sent.size()), sent);
    }
  }
}

std::string DecodeBits(const ConvolutionalCode& code, const std::vector<bool>& received) {
  std::string decoded;
  for (const bool bit : DecodeConvolutionalCode(code, received)) decoded += '0' + bit;
  return decoded;
}

// Runs of flipped bits at a regular spacing, each as dense as that code still corrects when it follows enough paths;
// the first is lost with a list of 8.
TEST(Ecc000To140, CorrectsScatteredRunsOfErrors) {
  const struct {
    const ConvolutionalCode& code;
    int run, spacing;
  } kCases[] = {{kEcc050Code, 2, 40}, {kEcc050Code, 1, 20}, {kEcc080Code, 1, 15}, {kEcc080Code, 2, 30},
                {kEcc100Code, 2, 15}, {kEcc100Code, 3, 30}, {kEcc140Code, 1, 6},  {kEcc140Code, 3, 15}};
  std::mt19937 random(5);
  std::string sent(200, '0');
  for (char& bit : sent) bit += random() % 2;
  for (const auto& [code, run, spacing] : kCases) {
    std::vector<bool> received;
    for (const char bit : Protect(code, sent)) received.push_back(bit == '1');
    for (size_t i = 3; i < received.size(); i += spacing) {
      for (size_t j = i; j < std::min(i + run, received.size()); ++j) received[j] = !received[j];
    }
    EXPECT_EQ(DecodeBits(code, received).substr(0, sent.size()), sent)
        << code.inputBits << " of " << code.outputBits << ", " << run << " every " << spacing;
  }
}

// A stream that ends inside a symbol reads the missing bits as zeros, so that the last step is decoded too.
TEST(Ecc000To140, DecodesALastSymbolCutShortWithZeros) {
  for (const ConvolutionalCode& code : {kEcc050Code, kEcc080Code, kEcc100Code, kEcc140Code}) {
    // Of the endings of a message, one whose last output bit is a zero; that bit is cut off.
    std::string sent, protectedBits;
    for (const char* ending : {"00", "01", "10", "11"}) {
      sent = std::string(28, '1') + ending;
      protectedBits = Protect(code, sent);
      if (protectedBits.back() == '0') break;
    }
    ASSERT_EQ(protectedBits.back(), '0');
    std::vector<bool> received;
    for (const char bit : protectedBits.substr(0, protectedBits.size() - 1)) received.push_back(bit == '1');
    // The encoder's closing zeros come back after the message.
    EXPECT_EQ(DecodeBits(code, received), sent + std::string(code.stateBits, '0'))
        << code.inputBits << " of " << code.outputBits;
  }
}

TEST(Ecc000To140, ChecksTheCrcOfSevenBitText) {
  std::string stream =
      "0111111"
      "00100"
      "1011110101111110"
      "110000000"
      "1000011"
      "0100011"
      "1100011";
  EXPECT_EQ(DecodeDataMatrixEcc000To140(MakeSymbol(11, stream), MM_NORMAL).value().text, "abc");
  EXPECT_TRUE(DecodeDataMatrixEcc000To140(MirrorSymbol(MakeSymbol(11, stream)), MM_BOTH).value().mirrored);
  stream.back() ^= 1;
  EXPECT_FALSE(DecodeDataMatrixEcc000To140(MakeSymbol(11, stream), MM_BOTH));
  EXPECT_FALSE(DecodeDataMatrixEcc000To140(BitMatrix(51, 51), MM_BOTH));
}

// An ECC 000 stream for a text in one of the six formats: the 7-bit level header, the format, the CRC, the length
// and the characters, packed as ISO/IEC 16022 has them, then a few set bits that no reading of the text may reach.
std::string Ecc000Stream(int format, std::string_view alphabet, const std::string& text) {
  const auto bits = [](uint32_t value, int count, bool highFirst) {
    std::string out;
    for (int i = 0; i < count; ++i) out += '0' + (value >> (highFirst ? count - 1 - i : i) & 1);
    return out;
  };
  int crc = 0;
  for (const uint8_t byte : std::string{static_cast<char>(format), '\0'} + text) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (crc & 1 ? 0x8408 : 0);
  }
  std::string stream = "0111111" + bits(format - 1, 5, true) + bits(crc, 16, false) + bits(text.size(), 9, false);
  struct Packing {
    int base, group;
    std::array<int, 6> groupBits;
  };
  constexpr Packing kPackings[] = {{11, 6, {4, 7, 11, 14, 18, 21}},
                                   {27, 5, {5, 10, 15, 20, 24}},
                                   {41, 4, {6, 11, 17, 22}},
                                   {37, 4, {6, 11, 16, 21}},
                                   {128, 1, {7}},
                                   {256, 1, {8}}};
  const Packing& packing = kPackings[format - 1];
  for (size_t first = 0; first < text.size(); first += packing.group) {
    const size_t count = std::min<size_t>(packing.group, text.size() - first);
    uint32_t value = 0;
    for (size_t i = count; i-- > 0;) {
      const uint8_t c = text[first + i];
      value = value * packing.base + (alphabet.empty() ? c : alphabet.find(static_cast<char>(c)));
    }
    stream += bits(value, packing.groupBits[count - 1], false);
  }
  return stream + "1111";
}

TEST(Ecc000To140, ReadsEachDataFormatWithItsLastGroupShortened) {
  constexpr std::string_view kLetters = " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,-/";
  const struct {
    int size, format;
    std::string_view alphabet;
    std::string text;
    bool reads;
  } kCases[] = {
      {13, 1, " 0123456789", "1234567", true},  // a group of 21 bits and one of 4
      {13, 2, kLetters, "HELLO WORLD", true},   // two groups of 24 bits and one of 5
      {13, 3, kLetters, "A.-", true},           // one group of 17 bits
      {13, 4, kLetters, "Z09", true},           // one group of 16 bits
      {13, 6, "", "\xE9t\x01", true},           // 8-bit bytes
      // 49 modules hold 56 bits with the pad: 37 for the header and 18 for five digits fit, 21 for six do not.
      {9, 1, " 0123456789", "0    ", true},
      {9, 1, " 0123456789", "0     ", false},
      {13, 1, " 0123456789", "", false},  // an empty text
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " \"" << c.text << "\"");
    const auto result =
        DecodeDataMatrixEcc000To140(MakeSymbol(c.size, Ecc000Stream(c.format, c.alphabet, c.text)), MM_NORMAL);
    ASSERT_EQ(result.has_value(), c.reads);
    if (!c.reads) continue;
    EXPECT_EQ(result->text, c.text);
    EXPECT_EQ(result->ecLevel, "0");
  }
}

// A reader makes an ECC 000-140 pass when the area allows that family, or when its odd square size suggests it;
// with both, that pass comes first and an ECC 200 pass follows.
TEST(Ecc000To140, IsReadFromAnImageWhenEnabledOrWhenTheAreaLooksLikeIt) {
  const BitMatrix bits = MakeSymbol(13, "0111000000000111000" + kExampleAtEcc050);
  const test::Picture picture = test::DrawModules(CreateImageFromBitMatrix(bits, 1), 4);
  const struct Case {
    bool enabled, oddSquare, read;
  } kCases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " odd square " << c.oddSquare);
    const auto area = test::AreaOf(picture, 4);
    area->format = qcr::BarcodeFormatContainer(qcr::family::kDataMatrix);
    area->dataMatrix.ecc000To140Enabled = c.enabled;
    area->dataMatrix.oddSquare = c.oddSquare;
    const auto result = test::ReadArea(picture, *area, {.formats = BF_DATAMATRIX});
    if (!c.read) {
      EXPECT_TRUE(!result || result->isDecodeInfoOnly());
      continue;
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, kExampleText);
    EXPECT_EQ(result->errorCorrectionLevel, 1);
    EXPECT_EQ(result->dataMatrixDetails.dataRegionRows, 12);
  }
}

}  // namespace
}  // namespace quorvex::codec::datamatrix
