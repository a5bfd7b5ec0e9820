#include "symbology/qr/decoder.h"

#include <gtest/gtest.h>

#include "quorvex/barcode_format.h"
#include "support/matrix_codes.h"
#include "symbology/qr/bch.h"
#include "symbology/qr/bit_matrix_parser.h"
#include "symbology/qr/bit_stream.h"
#include "symbology/qr/data_block.h"
#include "symbology/qr/format_information.h"

namespace quorvex::codec::qrcode {
namespace {

using test::EncodeBits;
using test::PackBits;

std::optional<DecoderResult> DecoderDecode(BitMatrix bits, MirrorMode mirrorMode = MM_NORMAL) {
  QRDecoder decoder{mirrorMode};
  return bits.getWidth() < 21 ? DecodeMicroQRBitMatrix(mirrorMode, bits) : DecodeQRBitMatrix(decoder, bits);
}

// Inverts whole codewords from the first on. Being interleaved, they are spread evenly over the blocks.
void DamageCodewords(BitMatrix& bits, const QRVersion& version, int count) {
  const BitMatrix functionPattern = version.buildFunctionPattern();
  const int size = bits.getWidth();
  int modules = 8 * count;
  for (int right = size - 1, pair = 0; modules > 0 && right > 0; right -= 2, ++pair) {
    for (int i = 0; i < 2 * size && modules > 0; ++i) {
      const int x = right - i % 2, y = pair % 2 == 0 ? size - 1 - i / 2 : i / 2;
      if (functionPattern.get(x, y)) continue;
      bits.flip(x, y);
      --modules;
    }
  }
}

TEST(QRDecoder, ReadsEveryVersionAndLevelWithErrorsUpToCapacity) {
  for (int number = 1; number <= 40; ++number) {
    for (int level = 0; level < 4; ++level) {
      SCOPED_TRACE(testing::Message() << number << "-"
                                      << "LMQH"[level]);
      const std::string text = std::string(3 * number, 'q') + "12";
      const int mask = (number + level) % 8;
      BitMatrix bits = EncodeBits({.symbology = BARCODE_QRCODE,
                                   .data = text,
                                   .option1 = level + 1,
                                   .option2 = number,
                                   .option3 = (mask + 1) << 8});
      const QRVersion& version = *QRVersion::getVersion(SymbolKind::Model2, number);
      const ECBlocks blocks = version.blocks(static_cast<ErrorCorrectionLevel>(level));
      const int capacity = blocks.ecCodewords / 2 * blocks.blockCount;
      DamageCodewords(bits, version, capacity);

      const auto result = DecoderDecode(bits);
      ASSERT_TRUE(result);
      EXPECT_EQ(result->text, text);
      EXPECT_EQ(result->ecLevel, std::string(1, "LMQH"[level]));
      EXPECT_EQ(result->qrDataMask, mask);
      EXPECT_EQ(result->errorsCorrected, capacity);
    }
  }
}

TEST(QRDecoder, ReportsTheCodewordsWithTheirDataCorrected) {
  const BitMatrix clean = EncodeBits({.symbology = BARCODE_QRCODE, .data = "MIRROR 123", .option1 = 1, .option2 = 1});
  BitMatrix damaged = clean;
  DamageCodewords(damaged, *QRVersion::getVersion(SymbolKind::Model2, 1), 3);
  const auto expected = DecoderDecode(clean).value();
  const auto result = DecoderDecode(damaged).value();
  EXPECT_EQ(std::tuple(result.codewordCount, result.errorsCorrected), std::tuple(26, 3));
  EXPECT_EQ(result.qrCodewords, expected.qrCodewords);
}

TEST(QRDecoder, ReadsEveryMicroSymbolWithoutNeedingCorrection) {
  const struct {
    int version, level;
    const char* levelName;
    std::string text;
  } kCases[] = {{1, 1, "N", "98767"},
                {2, 1, "L", "AB-12"},
                {2, 2, "M", "12345678"},
                {3, 1, "L", "12345678901234567890123"},
                {3, 2, "M", "123456789012345677"},
                {3, 1, "L", "micro"},
                {4, 1, "L", "ab123456789CD"},
                {4, 2, "M", "\x88\x9F\xE0\x40"},
                {4, 3, "Q", "QUARTILE"}};
  for (const auto& [number, level, levelName, text] : kCases) {
    SCOPED_TRACE(text);
    BitMatrix bits = EncodeBits({.symbology = BARCODE_MICROQR,
                                 .data = text,
                                 .option1 = level,
                                 .option2 = number,
                                 .option3 = ZINT_FULL_MULTIBYTE});
    const auto clean = DecoderDecode(bits);
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean->text, text);
    EXPECT_EQ(clean->ecLevel, levelName);
    EXPECT_EQ(clean->errorsCorrected, 0);

    const QRVersion& version = *QRVersion::getVersion(SymbolKind::Micro, number);
    DamageCodewords(bits, version, version.blocks(static_cast<ErrorCorrectionLevel>(level - 1)).ecCodewords / 2);
    EXPECT_EQ(DecoderDecode(bits).value_or(DecoderResult{}).text, number == 1 ? "" : text);  // M1 only detects errors
  }
}

TEST(QRDecoder, MirrorModeDecidesWhichOrientationsAreRead) {
  for (const int symbology : {BARCODE_QRCODE, BARCODE_MICROQR}) {
    BitMatrix bits = EncodeBits({.symbology = symbology, .data = "MIRROR 123"});
    const BitMatrix upright = bits;
    EXPECT_FALSE(DecoderDecode(bits, MM_BOTH).value().mirrored);
    EXPECT_FALSE(DecoderDecode(bits, MM_MIRROR));
    bits.transpose();
    EXPECT_FALSE(DecoderDecode(bits, MM_NORMAL));
    // A mirrored read hands the matrix back as it was read: the upright symbol.
    QRDecoder decoder{MM_BOTH};
    const auto mirrored =
        symbology == BARCODE_QRCODE ? DecodeQRBitMatrix(decoder, bits) : DecodeMicroQRBitMatrix(MM_BOTH, bits);
    EXPECT_TRUE(mirrored.value().mirrored);
    EXPECT_EQ(bits, upright);
  }
}

// Writes the bits of `value`, the highest first, along runs of (x, y, dx, dy, count) modules.
void WriteField(BitMatrix& bits, int value, std::initializer_list<std::array<int, 5>> runs) {
  int bit = 0;
  for (const auto& [x, y, dx, dy, count] : runs) bit += count;
  for (const auto& [x, y, dx, dy, count] : runs) {
    for (int i = 0; i < count; ++i) {
      if (bits.get(x + i * dx, y + i * dy) != (value >> --bit & 1)) bits.flip(x + i * dx, y + i * dy);
    }
  }
}

TEST(QRDecoder, LeavesTheMatrixAsItWasWhenNoFormatCanBeReadEitherWay) {
  // Format bits at least four bits from every format, masked or not, read as they stand and across the diagonal.
  BitMatrix qr = EncodeBits({.symbology = BARCODE_QRCODE, .data = "MIRROR 123", .option2 = 1});
  WriteField(qr, 0x5A96, {{0, 8, 1, 0, 6}, {7, 8, 1, 0, 2}, {8, 7, 0, -1, 1}, {8, 5, 0, -1, 6}});
  WriteField(qr, 0x3C7E, {{8, 20, 0, -1, 7}, {13, 8, 1, 0, 8}});
  BitMatrix micro = EncodeBits({.symbology = BARCODE_MICROQR, .data = "MIRROR 123"});
  WriteField(micro, 0x2431, {{1, 8, 1, 0, 8}, {8, 7, 0, -1, 7}});

  for (BitMatrix* bits : {&qr, &micro}) {
    const BitMatrix sampled = *bits;
    QRDecoder decoder{MM_BOTH};
    EXPECT_FALSE(bits == &qr ? DecodeQRBitMatrix(decoder, *bits) : DecodeMicroQRBitMatrix(MM_BOTH, *bits));
    EXPECT_EQ(*bits, sampled) << bits->getWidth();
  }
}

TEST(QRDecoder, KeepsModel1EnabledUnlessAnAttemptReachesTheCodewords) {
  // Only the second copy of the format reads, as a Model 2 one, and only as sampled; the codewords are all wrong.
  BitMatrix bits = EncodeBits({.symbology = BARCODE_QRCODE, .data = "MODEL", .option1 = 3, .option3 = 3 << 8});
  WriteField(bits, 0x5A96, {{0, 8, 1, 0, 6}, {7, 8, 1, 0, 2}, {8, 7, 0, -1, 1}, {8, 5, 0, -1, 6}});
  DamageCodewords(bits, *QRVersion::getVersion(SymbolKind::Model2, 1), 13);
  const struct {
    MirrorMode mirrorMode;
    bool model1After;  // A mirrored attempt without a format leaves it as it was.
  } kCases[] = {{MM_NORMAL, false}, {MM_BOTH, true}, {MM_MIRROR, true}};
  for (const auto& [mirrorMode, model1After] : kCases) {
    BitMatrix sampled = bits;
    QRDecoder decoder{mirrorMode, true};
    EXPECT_FALSE(DecodeQRBitMatrix(decoder, sampled));
    EXPECT_EQ(decoder.model1, model1After) << static_cast<int>(mirrorMode);
    EXPECT_EQ(sampled, bits);
  }
}

// A Micro QR format may name a smaller version than the size, never a larger one; its level is then the larger
// version's.
TEST(QRDecoder, MicroFormatNamesAtMostTheSizesVersion) {
  const struct {
    int version, level, symbolNumber;
    const char* levelName;  // Null for a refusal.
  } kCases[] = {{2, 1, 1, "L"}, {2, 1, 0, "N"}, {2, 1, 3, nullptr}, {3, 1, 5, nullptr},
                {4, 1, 1, "L"}, {4, 2, 2, "M"}, {4, 2, 4, "M"},     {4, 3, 7, "Q"}};
  for (const auto& [number, level, symbolNumber, levelName] : kCases) {
    SCOPED_TRACE(testing::Message() << "M" << number << " as symbol " << symbolNumber);
    BitMatrix bits = EncodeBits({.symbology = BARCODE_MICROQR, .data = "12", .option1 = level, .option2 = number});
    constexpr int kMaskPatternOfDataMask[] = {-1, 0, -1, -1, 1, -1, 2, 3};
    const int dataMask = BitMatrixParser::readFormatInformation(bits, SymbolKind::Micro).value().dataMask;
    const int format = BchCodeword(symbolNumber << 2 | kMaskPatternOfDataMask[dataMask], 0x537) ^ 0x4445;
    WriteField(bits, format, {{1, 8, 1, 0, 8}, {8, 7, 0, -1, 7}});

    const auto result = DecoderDecode(bits);
    ASSERT_EQ(result.has_value(), levelName != nullptr);
    if (result) {
      EXPECT_EQ(std::pair(result->text, result->ecLevel), std::pair(std::string("12"), std::string(levelName)));
    }
  }
}

TEST(QRDecoder, OneCopyOfFormatAndVersionIsEnough) {
  // Either block of version information will do, also where the other names another size.
  const BitMatrix version7 = EncodeBits({.symbology = BARCODE_QRCODE, .data = "copy", .option2 = 7});
  const int version8 = BchCodeword(8, 0x1F25);
  const std::initializer_list<std::array<int, 5>> kTopRight = {{36, 5, -1, 0, 3}, {36, 4, -1, 0, 3}, {36, 3, -1, 0, 3},
                                                               {36, 2, -1, 0, 3}, {36, 1, -1, 0, 3}, {36, 0, -1, 0, 3}};
  const std::initializer_list<std::array<int, 5>> kBottomLeft = {
      {5, 36, 0, -1, 3}, {4, 36, 0, -1, 3}, {3, 36, 0, -1, 3}, {2, 36, 0, -1, 3}, {1, 36, 0, -1, 3}, {0, 36, 0, -1, 3}};
  for (const auto& block : {kTopRight, kBottomLeft}) {
    BitMatrix bits = version7;
    WriteField(bits, version8, block);
    EXPECT_TRUE(DecoderDecode(bits));
  }

  BitMatrix bits = version7;
  bits.setRegion(0, 0, 9, 9);
  bits.setRegion(34, 0, 3, 6);
  EXPECT_TRUE(DecoderDecode(bits));
  bits.setRegion(0, 34, 6, 3);
  EXPECT_FALSE(DecoderDecode(bits));
  QRDecoder decoder{MM_BOTH};
  EXPECT_TRUE(DecodeQRBitMatrix(decoder, bits, true));  // The size alone gives the version.
  EXPECT_FALSE(DecoderDecode(BitMatrix(25, 21)));
}

TEST(QRDecoder, ReadsEciAndGs1Symbols) {
  const auto eci = DecoderDecode(EncodeBits({.symbology = BARCODE_QRCODE, .data = "\xC3\xA9", .eci = 20000}));
  EXPECT_EQ(eci.value().eciSegments, (std::vector<EciSegment>{{20000, 0, 2}}));
  const auto gs1 =
      DecoderDecode(EncodeBits({.symbology = BARCODE_QRCODE, .data = "[10]ABCDEF[21]GHIJ", .inputMode = GS1_MODE}));
  EXPECT_EQ(gs1.value().text,
            "10ABCDEF\x1D"
            "21GHIJ");
}

TEST(QRFormatInformation, TakesTheNearestFormatWithinThreeBits) {
  const auto describe = [](const std::optional<FormatInformation>& format) {
    return format ? std::string(format->levelName()) + std::to_string(format->dataMask) : std::string("none");
  };
  const int level2Mask5 = BchCodeword(0b00'101, 0x537) ^ 0x5412;  // Level M, mask 5.
  const struct {
    int bits1, bits2;
    SymbolKind kind;
    const char* expected;
  } kCases[] = {
      {0x5412, 0x1234, SymbolKind::Model2, "M0"},
      {0, 0, SymbolKind::Model2, "M0"},  // Written without the mask.
      {level2Mask5 ^ 0b111, level2Mask5 ^ 0b111, SymbolKind::Model2, "M5"},
      {level2Mask5 ^ 0b1111, level2Mask5 ^ 0x4000, SymbolKind::Model2, "M5"},  // The second copy decides.
      {level2Mask5 ^ 0b1111, level2Mask5 ^ 0b1111, SymbolKind::Model2, "none"},
      {0x2825, 0x2825, SymbolKind::Model1, "M0"},
      {0x5412, 0x5412, SymbolKind::Model1, "none"},
  };
  for (const auto& [bits1, bits2, kind, expected] : kCases) {
    EXPECT_EQ(describe(FormatInformation::decodeFormatInformation(bits1, bits2, kind)), expected)
        << std::hex << bits1 << " " << bits2;
  }

  // Micro QR: from M3-M on only an exact format is taken.
  const int m4Low = BchCodeword(0x14, 0x537) ^ 0x4445, m2Low = BchCodeword(0x04, 0x537) ^ 0x4445;
  const int m3Medium = BchCodeword(0x10, 0x537) ^ 0x4445, m3Low = BchCodeword(0x0C, 0x537) ^ 0x4445;
  const struct {
    int bits;
    const char* expected;
    int symbolNumber;
  } kMicroCases[] = {{0x4445, "N1", 0},        {m4Low, "L1", 5},           {m4Low ^ 1, "none", -1},
                     {m2Low ^ 0b101, "L1", 1}, {m3Medium ^ 1, "none", -1}, {m3Low ^ 0b10010, "L1", 3}};
  for (const auto& [bits, expected, symbolNumber] : kMicroCases) {
    const auto format = FormatInformation::decodeMicroFormatInformation(bits);
    EXPECT_EQ(describe(format), expected) << std::hex << bits;
    EXPECT_EQ(format ? format->microSymbolNumber : -1, symbolNumber) << std::hex << bits;
  }
}

TEST(QRVersion, DecodesVersionBitsAndMarksTheFunctionModules) {
  const QRVersion* seven = QRVersion::getVersion(SymbolKind::Model2, 7);
  EXPECT_EQ(QRVersion::decodeVersionInformation(0x07C94), seven);
  EXPECT_EQ(QRVersion::decodeVersionInformation(0x07C94 ^ 0b10101), seven);
  EXPECT_EQ(QRVersion::decodeVersionInformation(0x07C94 ^ 0b1111), nullptr);

  const auto dataModules = [](SymbolKind kind, int number) {
    const BitMatrix pattern = QRVersion::getVersion(kind, number)->buildFunctionPattern();
    int count = 0;
    for (int y = 0; y < pattern.getHeight(); ++y) {
      for (int x = 0; x < pattern.getWidth(); ++x) count += !pattern.get(x, y);
    }
    return count;
  };
  EXPECT_EQ(dataModules(SymbolKind::Model2, 1), 208);
  EXPECT_EQ(dataModules(SymbolKind::Micro, 1), 36);
  EXPECT_EQ(dataModules(SymbolKind::Model1, 1), 204);

  // Model 1 version 8 has four marks on each of its far edges, from module 13 on, and one in their corner.
  const BitMatrix model1 = QRVersion::getVersion(SymbolKind::Model1, 8)->buildFunctionPattern();
  const int edge = model1.getWidth() - 2;
  for (const int start : {13, 21, 29, 37}) {
    EXPECT_TRUE(model1.get(start, edge) && model1.get(start + 3, edge + 1)) << start;
    EXPECT_TRUE(model1.get(edge, start) && model1.get(edge + 1, start + 3)) << start;
    EXPECT_FALSE(model1.get(start + 4, edge) || model1.get(edge, start + 4)) << start;
  }
  EXPECT_FALSE(model1.get(12, edge) || model1.get(edge, 12) || model1.get(edge - 11, 0));
  EXPECT_TRUE(model1.get(edge + 1, edge + 1));
}

TEST(QRBitStream, DecodesOrRefusesHandMadeStreams) {
  const struct {
    const char* bits;
    const char* text;  // Null for a failure.
  } kCases[] = {
      {"1000 00000010 0000000000000 1011101000000", "\x81\x40\xE0\x40"},       // Kanji of both ranges.
      {"1101 0001 00000010 0000000000000 0001111000000", "\xA1\xA1\xB0\xA1"},  // Hanzi of both ranges.
      {"0101 0010 000000011 11011010100 100110", "%\x1D"},                     // "%%%" under FNC1.
      // FNC1 in second position brings an application indicator of 8 bits, two digits or a letter plus 100;
      // read as a mode instead, 0010 would start an alphanumeric segment and 1010 a reserved mode.
      {"1001 00100101 0001 0000000001 0111", "377"},
      {"1001 10100101 0001 0000000001 0111", "A7"},
      // A Hanzi subset other than GB 2312 is refused: passed over, its characters would be read as segments.
      {"1101 0010 00000001 0001 0000000001 0111", nullptr},
      {"1101 0001 00000000 0001 0000000001 0111", "7"},   // No Hanzi at all.
      {"0001 0000000011 1111101000", nullptr},            // 1000 is no three digits.
      {"0001 0000000000 0001 0000000001 0111", nullptr},  // An empty segment.
      {"0100 00000011 01000001", nullptr},                // Cut short.
      {"0111 11100000 0001 0000000001 0111", nullptr},    // No ECI designator.
      {"0000", nullptr},
      {"0001 0000000001 0111 0011 0001001011", nullptr},       // Structured append with ten bits left.
      {"0111 10000001 00000010 0100 00000001 01000001", "A"},  // A two-byte ECI designator.
  };
  for (const auto& [bits, text] : kCases) {
    const auto result = DecodeQRBitStream(PackBits(bits), *QRVersion::getVersion(SymbolKind::Model2, 1));
    ASSERT_EQ(result.has_value(), text != nullptr) << bits;
    EXPECT_TRUE(!result || result->text == text) << bits;
  }
}

TEST(QRBitStream, EciDesignatorsOfTwoBytesKeepTheirValue) {
  const auto result = DecodeQRBitStream(PackBits("0111 10000001 00000010 0100 00000001 01000001"),
                                        *QRVersion::getVersion(SymbolKind::Model2, 1));
  EXPECT_EQ(result.value().eciSegments, (std::vector<EciSegment>{{258, 0, 1}}));
}

TEST(QRBitStream, RecordsByteSegmentsAndTheStructuredAppendHeader) {
  const QRVersion& model2 = *QRVersion::getVersion(SymbolKind::Model2, 1);
  const auto bytes = DecodeQRBitStream(
      PackBits("0111 00011010 0100 00000010 11000011 10101001 0111 00000011 0001 0000000001 0111"), model2);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->text,
            "\xC3\xA9"
            "7");
  EXPECT_EQ(bytes->byteSegments, (std::vector<ByteArray>{{0xC3, 0xA9}}));
  // Each designation starts where the text has got to and runs to the next.
  EXPECT_EQ(bytes->eciSegments, (std::vector<EciSegment>{{26, 0, 2}, {3, 2, 1}}));
  EXPECT_EQ(bytes->structuredAppendSequence, 0x7FF);  // The first mode, ECI, over no sequence.

  const auto header = DecodeQRBitStream(PackBits("0011 00010010 01011010 0001 0000000001 0111"), model2);
  ASSERT_TRUE(header);
  EXPECT_EQ(std::pair(header->structuredAppendSequence, header->structuredAppendParity), std::pair(0x312, 0x5A));

  // In Model 1 the first nibble of the stream is not data.
  const auto model1 = DecodeQRBitStream(PackBits("1111 0011 00010010 01011010 0001 0000000001 0111"),
                                        *QRVersion::getVersion(SymbolKind::Model1, 1));
  ASSERT_TRUE(model1);
  EXPECT_EQ(std::pair(model1->text, model1->structuredAppendSequence), std::pair(std::string("7"), 0x312));
}

TEST(QRBitStream, EndsMicroQRStreamsAsTheirSizeAllows) {
  const struct {
    int version;
    const char* bits;
    const char* text;  // Null for a failure.
  } kCases[] = {
      // A last numeric segment that announces more digits than are left adds nothing, but keeps what came before;
      // not so in M1, which detects errors only.
      {2, "0 0010 0001100 0 1111 0000000000 0000000000 000", "12"},
      {2, "0 1111 0000000000 0000000000 0000000000 00000000", nullptr},
      {1, "001 0111 111 0000000000 0000", nullptr},
      // A count of 0 begins the terminator, whose other bits are 0 as well.
      {3, "00 00001 0111 01 0000 0 000000", "7"},
      {3, "00 00001 0111 01 0000 1 000000", nullptr},
      // M4 numbers its four modes in three bits; 4 to 7 name none. A count that the bits left cannot hold ends
      // the stream after what it holds, as long as that is something.
      {4, "000 000011 0001111011 100 00", nullptr},
      {4, "000 000011 0001111011 000 00", "123"},
      {4, "000 00", nullptr},
  };
  for (const auto& [number, bits, text] : kCases) {
    const auto result = DecodeMicroQRBitStream(PackBits(bits), *QRVersion::getVersion(SymbolKind::Micro, number));
    ASSERT_EQ(result.has_value(), text != nullptr) << bits;
    EXPECT_TRUE(!result || result->text == text) << bits;
  }
}

TEST(QRBitStream, M1HoldsNoMoreThanFiveDigits) {
  const QRVersion& m1 = *QRVersion::getVersion(SymbolKind::Micro, 1);
  EXPECT_EQ(DecodeMicroQRBitStream(PackBits("101 1010001100 1011100 0000"), m1).value().text, "65292");
  EXPECT_FALSE(DecodeMicroQRBitStream(PackBits("110 1010001100 1110011000 0"), m1));
}

// Model 1 block structures, {blocks, data codewords of each, check codewords of all} at levels L, M, Q and H, with
// the codewords that each size holds.
struct Model1Level {
  int blocks, dataCodewords, checkCodewords;
};
struct Model1Size {
  int codewords;
  Model1Level levels[4];
};
constexpr Model1Size kModel1Sizes[] = {
    {26, {{1, 19, 7}, {1, 16, 10}, {1, 13, 13}, {1, 9, 17}}},
    {46, {{1, 36, 10}, {1, 30, 16}, {1, 24, 22}, {1, 16, 30}}},
    {72, {{1, 57, 15}, {1, 44, 28}, {1, 36, 36}, {1, 24, 48}}},
    {100, {{1, 80, 20}, {1, 60, 40}, {1, 50, 50}, {1, 34, 66}}},
    {134, {{1, 108, 26}, {1, 82, 52}, {1, 68, 66}, {2, 23, 88}}},
    {170, {{1, 136, 34}, {2, 53, 64}, {2, 43, 84}, {2, 29, 112}}},
    {212, {{1, 170, 42}, {2, 66, 80}, {2, 54, 104}, {3, 24, 138}}},
    {256, {{2, 104, 48}, {2, 80, 96}, {2, 64, 128}, {3, 29, 168}}},
    {306, {{2, 123, 60}, {2, 93, 120}, {3, 52, 150}, {3, 34, 204}}},
    {358, {{2, 145, 68}, {2, 111, 136}, {3, 61, 174}, {4, 31, 232}}},
    {416, {{2, 168, 80}, {4, 64, 160}, {4, 52, 208}, {5, 29, 270}}},
    {476, {{2, 192, 92}, {4, 73, 184}, {4, 61, 232}, {5, 33, 310}}},
    {542, {{3, 144, 108}, {4, 83, 208}, {4, 69, 264}, {6, 32, 348}}},
    {610, {{3, 163, 120}, {4, 92, 240}, {5, 62, 300}, {6, 35, 396}}},
};

// No encoder at hand makes Model 1, so this one does: "7" with mask 1, its blocks one after the other or
// interleaved codeword by codeword.
BitMatrix EncodeModel1(int number, ErrorCorrectionLevel level = ErrorCorrectionLevel::H,
                       BlockOrder order = BlockOrder::Sequential) {
  const Model1Size& size = kModel1Sizes[number - 1];
  const auto [blockCount, dataPerBlock, checkCodewords] = size.levels[static_cast<int>(level)];
  const int checkPerBlock = checkCodewords / blockCount;
  ByteArray data = PackBits(number < 10 ? "0000 0001 0000000001 0111" : "0000 0001 000000000001 0111");
  data.resize(4);
  while (std::ssize(data) < dataPerBlock * blockCount) data.push_back(data.size());
  std::vector<std::vector<int>> blocks;
  for (auto block = data.begin(); block != data.end(); block += dataPerBlock) {
    blocks.push_back(test::WithCheckWords(GenericGF::QRCode(), {block, block + dataPerBlock}, checkPerBlock));
  }
  // The data codewords, then the check codewords, each run going through the blocks as `order` says.
  std::vector<int> codewords;
  for (const auto& [first, count] : {std::pair(0, dataPerBlock), std::pair(dataPerBlock, checkPerBlock)}) {
    for (int i = 0; i < blockCount * count; ++i) {
      codewords.push_back(order == BlockOrder::Sequential ? blocks[i / count][first + i % count]
                                                          : blocks[i % blockCount][first + i / blockCount]);
    }
  }
  codewords.resize(size.codewords);

  const QRVersion& version = *QRVersion::getVersion(SymbolKind::Model1, number);
  const int dimension = version.getDimensionForVersion();
  std::vector<std::pair<int, int>> groups = {{dimension - 1, 2}, {dimension - 3, 2}};
  for (int right = dimension - 5; right > 8; right -= 4) groups.emplace_back(right, 4);
  for (const int right : {8, 5, 3, 1}) groups.emplace_back(right, 2);
  const BitMatrix functionPattern = version.buildFunctionPattern();
  BitMatrix bits(dimension, dimension);
  int bit = 4;
  for (const auto& [right, width] : groups) {
    for (int i = 0; i < dimension * width; ++i) {
      const int x = right - i % width, y = dimension - 1 - i / width;
      if (functionPattern.get(x, y)) continue;
      if ((codewords.at(bit / 8) >> (7 - bit % 8) & 1) != (y % 2 == 0)) bits.set(x, y);
      ++bit;
    }
  }
  EXPECT_EQ(bit, 8 * size.codewords);

  constexpr int kLevelBits[] = {0b01, 0b00, 0b11, 0b10};
  const int format = BchCodeword(kLevelBits[static_cast<int>(level)] << 3 | 1, 0x537) ^ 0x2825;
  for (int i = 0; i < 15; ++i) {
    if (format >> (14 - i) & 1) i < 7 ? bits.set(8, dimension - 1 - i) : bits.set(dimension - 15 + i, 8);
  }
  return bits;
}

TEST(QRDecoder, ReadsEveryModel1VersionAndLevelOnlyWhenEnabled) {
  for (int number = 1; number <= 14; ++number) {
    for (int level = 0; level < 4; ++level) {
      const bool multiBlock = kModel1Sizes[number - 1].levels[level].blocks > 1;
      for (const BlockOrder order : {BlockOrder::Sequential, BlockOrder::Interleaved}) {
        if (!multiBlock && order == BlockOrder::Interleaved) continue;
        SCOPED_TRACE(testing::Message() << number << "-"
                                        << "LMQH"[level] << " " << static_cast<int>(order));
        BitMatrix bits = EncodeModel1(number, static_cast<ErrorCorrectionLevel>(level), order);
        EXPECT_FALSE(DecoderDecode(bits));
        QRDecoder decoder{MM_NORMAL, true};
        const auto result = DecodeQRBitMatrix(decoder, bits);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->text, "7");
        EXPECT_EQ(result->ecLevel, std::string(1, "LMQH"[level]));
        EXPECT_EQ(result->errorsCorrected, 0);
        EXPECT_TRUE(decoder.model1);
      }
    }
  }
}

// Read as sampled, a transposed Model 1 symbol can show a Model 2 format, which clears Model 1 for that attempt; the
// mirrored attempt still reads it as Model 1.
TEST(QRDecoder, ReadsAMirroredModel1SymbolAfterAModel2FormatAsSampled) {
  BitMatrix bits = EncodeModel1(1);
  // The first copy of the format reads as none either way; the second reads as the symbol's own Model 1 format with
  // one bit wrong, and across the diagonal as a Model 2 format (0x483B) and no Model 1 one.
  WriteField(bits, 0x5A96, {{0, 8, 1, 0, 6}, {7, 8, 1, 0, 2}, {8, 7, 0, -1, 1}, {8, 5, 0, -1, 6}});
  WriteField(bits, 0x6E89, {{8, 20, 0, -1, 7}, {13, 8, 1, 0, 8}});
  WriteField(bits, 0, {{8, 13, 0, 1, 1}});
  bits.transpose();
  QRDecoder decoder{MM_BOTH, true};
  const auto result = DecodeQRBitMatrix(decoder, bits);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "7");
  EXPECT_TRUE(result->mirrored);
  EXPECT_TRUE(decoder.model1);
}

TEST(QRCodeReader, ReadsModel1FromAnImage) {
  BitMatrix bits = EncodeModel1(2);
  const BitMatrix model2 = EncodeBits({.symbology = BARCODE_QRCODE, .data = "7", .option2 = 2});
  for (const QVPoint finder : {QVPoint(0, 0), QVPoint(18, 0), QVPoint(0, 18)}) {
    for (int i = 0; i < 7 * 7; ++i) {
      if (model2.get(i % 7, i / 7)) bits.set(finder.x + i % 7, finder.y + i / 7);
    }
  }
  const test::Picture picture = test::DrawModules(CreateImageFromBitMatrix(bits, 1), 3);
  const auto area = test::AreaOf(picture, 3);
  area->qr.model1Enabled = true;
  const auto result = test::ReadArea(picture, *area, {.formats = BF_QR_CODE});
  ASSERT_TRUE(result);
  EXPECT_EQ(std::tuple(result->text, result->qrDetails.model, result->qrDetails.version), std::tuple("7", 1, 2));
}

}  // namespace
}  // namespace quorvex::codec::qrcode
