#include "symbology/datamatrix/decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "support/matrix_codes.h"
#include "symbology/datamatrix/allowed_sizes.h"
#include "symbology/datamatrix/bit_matrix_parser.h"
#include "symbology/datamatrix/bit_stream.h"

namespace quorvex::codec::datamatrix {
namespace {

using test::EncodeBits;

TEST(DataMatrixDecoder, ReadsEverySizeWithErrorsUpToCapacity) {
  std::mt19937 random(5);
  for (int number = 1; number <= 48; ++number) {
    SCOPED_TRACE(number);
    const DMVersion& version = GetAllDataMatrixVersions()[number - 1];
    std::string text(std::min(2 * version.dataCodewords, 1500), '0');
    for (char& digit : text) digit += random() % 10;
    BitMatrix bits = EncodeBits({.symbology = BARCODE_DATAMATRIX, .data = text, .option2 = number});
    const auto clean = DecodeDataMatrixEcc200(bits, MM_NORMAL);
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean->dataMatrixVersion, &version);
    EXPECT_EQ(clean->errorsCorrected, 0);

    // Damages modules until the fullest block is at its capacity; one more error there is too much.
    DecoderResult last = *clean;
    for (auto result = clean; result && result->errorsCorrected <= version.totalCodewords() / 4;) {
      ASSERT_EQ(result->text, text);
      last = *result;
      for (int i = 0; i < version.blockCount; ++i) bits.flip(random() % bits.getWidth(), random() % bits.getHeight());
      result = DecodeDataMatrixEcc200(bits, MM_NORMAL);
    }
    EXPECT_GE(last.errorsCorrected, std::min(version.ecCodewordsPerBlock / 2, version.totalCodewords() / 4));
  }
}

TEST(DataMatrixDecoder, ReadsEveryEncodation) {
  const std::string kTexts[] = {
      "Plain 12 ASCII\xE9",
      "UPPER CASE FOR C40 WITH A \xC1 AND ! AND a AND \t INSIDE OF IT",
      "lower case for text with a \xE1 and ~ and A inside of it",
      "X12*SEGMENT>ONE\rX12*SEGMENT>TWO\rX12*",
      "EDI.FACT:+1/2=3?@[^]-EDI.FACT;end",
      std::string(20, '\x90'),
      std::string(300, '\xFE'),
      "[)>\x1E"
      "06\x1D"
      "macro\x1E\x04",
  };
  for (const std::string& text : kTexts) {
    const auto result = DecodeDataMatrixEcc200(EncodeBits({.symbology = BARCODE_DATAMATRIX, .data = text}), MM_NORMAL);
    EXPECT_EQ(result.value().text, text);
  }
}

TEST(DataMatrixDecoder, ReadsGs1EciAndStructuredAppend) {
  const auto decode = [](test::SymbolRequest request) {
    request.symbology = BARCODE_DATAMATRIX;
    return DecodeDataMatrixEcc200(EncodeBits(request), MM_NORMAL).value();
  };
  EXPECT_EQ(decode({.data = "[10]A[21]B", .inputMode = GS1_MODE}).text,
            "\x1D"
            "10A\x1D"
            "21B");
  EXPECT_EQ(decode({.data = "AB", .structuredAppend = {1, 2, "1001"}}).text, "AB");
  for (const int eci : {26, 639, 90000}) {
    EXPECT_EQ(decode({.data = "AB", .eci = eci}).eciSegments, (std::vector<EciSegment>{{eci, 0, 2}}));
  }
}

TEST(DataMatrixDecoder, MirrorModeDecidesWhichOrientationsAreRead) {
  for (const int number : {5, 27}) {
    const BitMatrix bits = EncodeBits({.symbology = BARCODE_DATAMATRIX, .data = "mirror", .option2 = number});
    EXPECT_FALSE(DecodeDataMatrixEcc200(bits, MM_BOTH).value().mirrored);
    EXPECT_FALSE(DecodeDataMatrixEcc200(bits, MM_MIRROR));
    EXPECT_TRUE(DecodeDataMatrixEcc200(MirrorSymbol(bits), MM_BOTH).value().mirrored);
    EXPECT_FALSE(DecodeDataMatrixEcc200(MirrorSymbol(bits), MM_NORMAL));
  }
}

TEST(DataMatrixBitStream, RefusesBrokenStreams) {
  const ByteArray kStreams[] = {{129, 66},         {66, 0},        {66, 242},       {66, 233, 1},
                                {66, 241, 200, 1}, {66, 231, 250}, {66, 230, 0, 0}, {66, 238, 255, 255}};
  for (const ByteArray& stream : kStreams) EXPECT_FALSE(ParseDataMatrixBitStream(stream)) << int{stream[1]};
}

TEST(DataMatrixSizes, SnapToWhatTheSettingsAllow) {
  const auto snap = [](BarcodeSizeSettings::Size allowed, SymbolSize size) {
    BarcodeSizeSettings settings;
    settings.dataMatrixSizes = {allowed};
    return SnapToAllowedDataMatrixSize(&settings, size);
  };
  const BarcodeSizeSettings::Size byDefault = {static_cast<int>(DMS_DEFAULT)}, squares = {static_cast<int>(DMS_SQUARE)};
  EXPECT_FALSE(snap(byDefault, {48, 8}));
  EXPECT_TRUE(snap(byDefault, {64, 16}));
  EXPECT_FALSE(snap(squares, {26, 12}));
  EXPECT_EQ(snap(squares, {17, 17}), (SymbolSize{16, 16}));
  EXPECT_TRUE(snap({12, 26}, {26, 12}));
  EXPECT_FALSE(snap({24, 24}, {26, 26}));
}

}  // namespace
}  // namespace quorvex::codec::datamatrix
