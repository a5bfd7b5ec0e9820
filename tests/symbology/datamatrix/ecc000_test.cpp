#include <gtest/gtest.h>

#include <random>

#include "quorvex/barcode_format.h"
#include "support/matrix_codes.h"
#include "symbology/datamatrix/bit_matrix_parser.h"
#include "symbology/datamatrix/convolutional_code.h"
#include "symbology/datamatrix/ecc000_decoder.h"
#include "symbology/datamatrix/ecc000_placement.h"

// No encoder at hand makes these symbols, so they are built here round the worked example of ISO/IEC 16022.
namespace quorvex::codec::datamatrix {
namespace {

const std::string kExampleText = "AB12-X";
const std::string kExampleBits = "000101001101010101110011000000001001011110110011111011111111110";
const std::string kExampleAtEcc050 =
    "000010101011111110101010101000000100001101101000010100011000000011101010100110101001100001001010";

// The flushing zeros are part of the stream.
std::string Protect(const ConvolutionalCode& code, std::string bits) {
  bits.append(code.stateBits, '0');
  std::string encoded;
  uint32_t state = 0;
  for (size_t i = 0; i + code.inputBits <= bits.size(); i += code.inputBits) {
    state |= std::stoi(bits.substr(i, code.inputBits), nullptr, 2) << code.stateBits;
    for (int bit = code.outputBits - 1; bit >= 0; --bit) encoded += '0' + (code.Outputs(state) >> bit & 1);
    state >>= code.inputBits;
  }
  return encoded;
}

BitMatrix MakeSymbol(int size, std::string stream) {
  const std::vector<int> placement = BuildEcc000To140Placement(size);
  stream.resize(placement.size(), '0');
  BitMatrix bits(size, size);
  for (int i = 0; i < size; ++i) {
    bits.set(0, i);
    bits.set(i, size - 1);
    bits.set(i / 2 * 2, 0);
    bits.set(size - 1, i / 2 * 2);
  }
  for (size_t i = 0; i < placement.size(); ++i) {
    if ((stream[placement[i]] == '1') != MasterRandomBit(placement[i]))
      bits.set(1 + i % (size - 2), 1 + i / (size - 2));
  }
  return bits;
}

TEST(Ecc000To140, PlacementAndCodeMatchTheStandard) {
  const std::vector<int> placement = BuildEcc000To140Placement(9);
  EXPECT_EQ(placement, (std::vector<int>{2,  45, 10, 38, 24, 21, 1,  12, 40, 26, 5,  33, 19, 47, 22, 31, 29,
                                         15, 43, 8,  36, 34, 20, 48, 13, 41, 27, 6,  44, 9,  37, 23, 17, 30,
                                         16, 39, 25, 4,  32, 18, 46, 11, 0,  28, 14, 42, 7,  35, 3}));
  EXPECT_EQ(Protect(kEcc050Code, kExampleBits), kExampleAtEcc050);
}

TEST(Ecc000To140, ReadsEveryLevelInEverySizeThatHoldsIt) {
  const std::string kStreams[] = {
      "0111111" + kExampleBits,
      "0111000000000111000" + kExampleAtEcc050,
      "0111000000111000111" + Protect(kEcc080Code, kExampleBits + "0"),
      "0111000000111111111" + Protect(kEcc100Code, kExampleBits),
      "0111000111000111111" + Protect(kEcc140Code, kExampleBits),
  };
  for (int level = 0; level < 5; ++level) {
    std::string stream = kStreams[level];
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

TEST(Ecc000To140, IsReadFromAnImageOnlyWhenEnabled) {
  const BitMatrix bits = MakeSymbol(13, "0111000000000111000" + kExampleAtEcc050);
  const test::Picture picture = test::DrawModules(CreateImageFromBitMatrix(bits, 1), 4);
  const auto area = test::AreaOf(picture, 4);
  area->format = qcr::BarcodeFormatContainer(qcr::family::kDataMatrix);
  const auto unread = test::ReadArea(picture, *area, {.formats = BF_DATAMATRIX});
  EXPECT_TRUE(!unread || unread->isDecodeInfoOnly());

  area->dataMatrix.ecc000To140Enabled = true;
  const auto result = test::ReadArea(picture, *area, {.formats = BF_DATAMATRIX});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, kExampleText);
  EXPECT_EQ(result->errorCorrectionLevel, 1);
  EXPECT_EQ(result->dataMatrixDetails.dataRegionRows, 12);
}

}  // namespace
}  // namespace quorvex::codec::datamatrix
