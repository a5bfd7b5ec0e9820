#include "symbology/datamatrix/decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "support/matrix_codes.h"
#include "symbology/datamatrix/allowed_sizes.h"
#include "symbology/datamatrix/bit_matrix_parser.h"
#include "symbology/datamatrix/bit_stream.h"
#include "symbology/datamatrix/timing_runs.h"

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

// The 144 x 144 symbol is printed both with the check codewords of its ten blocks interleaved from the first block
// on, and from the third: both read, and the codewords of all blocks are counted.
TEST(DataMatrixDecoder, ReadsBothArrangementsOfTheLargestSymbol) {
  const DMVersion& version = GetAllDataMatrixVersions()[23];
  const int size = version.symbolRows;
  std::string text(3000, '0');
  std::mt19937 random(9);
  for (char& digit : text) digit += random() % 10;
  BitMatrix bits = EncodeBits({.symbology = BARCODE_DATAMATRIX, .data = text, .option2 = 24});
  const ByteArray printed = BitMatrixParser(bits, version).readCodewords();

  // Learns which module holds each bit of each codeword, one bit of the module's number at a time.
  std::vector<int> moduleOfBit(8 * printed.size());
  for (int plane = 0; 1 << plane < size * size; ++plane) {
    BitMatrix numbers(size, size);
    for (int i = 0; i < size * size; ++i) {
      if (i >> plane & 1) numbers.set(i % size, i / size);
    }
    const ByteArray codewords = BitMatrixParser(numbers, version).readCodewords();
    for (size_t bit = 0; bit < moduleOfBit.size(); ++bit) {
      moduleOfBit[bit] |= (codewords[bit / 8] >> (7 - bit % 8) & 1) << plane;
    }
  }

  ByteArray rearranged = printed;
  const int blocks = version.blockCount;
  for (int i = version.dataCodewords; i < version.totalCodewords(); ++i) {
    const int block = (i - version.dataCodewords) % blocks;
    rearranged[i] = printed[i - block + (block + 2) % blocks];
  }
  for (size_t bit = 0; bit < moduleOfBit.size(); ++bit) {
    const int x = moduleOfBit[bit] % size, y = moduleOfBit[bit] / size;
    if (bits.get(x, y) != static_cast<bool>(rearranged[bit / 8] >> (7 - bit % 8) & 1)) bits.flip(x, y);
  }
  ASSERT_EQ(BitMatrixParser(bits, version).readCodewords(), rearranged);

  for (const BitMatrix& symbol : {EncodeBits({.symbology = BARCODE_DATAMATRIX, .data = text, .option2 = 24}), bits}) {
    const auto result = DecodeDataMatrixEcc200(symbol, MM_NORMAL);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, text);
    EXPECT_EQ(result->codewordCount, 2178);
    EXPECT_EQ(result->errorsCorrected, 0);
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

TEST(DataMatrixBitStream, ReadsHandMadeStreams) {
  struct Case {
    ByteArray codewords;
    std::string text;
    std::vector<EciSegment> ecis;
  };
  const Case kCases[] = {
      {{66, 67, 68}, "ABC"},
      {{142, 131}, "1201"},
      {{235, 66, 66},
       "\xC1"
       "A"},
      // An upper shift waits over digits, but is lost with a latch.
      {{235, 142, 66}, "12\xC1"},
      {{235, 230, 254, 66}, "A"},
      {{236, 66, 129, 129},
       "[)>\x1E"
       "05\x1D"
       "A\x1E\x04"},
      {{66, 254, 67}, "AB"},
      {{241, 27, 66}, "A", {{26, 0, 1}}},
      {{66, 241, 130, 5, 66}, "AA", {{639, 1, 1}}},
      {{241, 128, 1, 66}, "A", {{127, 0, 1}}},
      // A last single codeword after a latch is ASCII again; an X12 latch may be the last codeword.
      {{66, 230, 67}, "AB"},
      {{66, 238}, "A"},
      // C40: shift 2 with upper shift, shift 2 with FNC1, which leaves the upper shift for the A after it.
      {{230, 10, 242, 170, 241}, "\x1D\xC1"},
      // Text: the other case holds the grave accent first and the braces after the letters; up to 31 only in Text.
      {{239, 12, 131, 169, 60}, "`{  "},
      {{230, 17, 129}, "\x80"},
      // EDIFACT: A, then the unlatch in the middle of a byte, whose rest is skipped.
      {{240, 0x05, 0xF0, 67}, "AB"},
      // Base 256 with a length of 0 takes every byte left.
      {{231, 44, 41, 192}, "hi"},
  };
  for (const Case& test : kCases) {
    const auto result = ParseDataMatrixBitStream(test.codewords);
    ASSERT_TRUE(result) << test.text;
    EXPECT_EQ(result->text, test.text);
    EXPECT_EQ(result->eciSegments, test.ecis) << test.text;
  }
}

TEST(DataMatrixBitStream, RefusesBrokenStreams) {
  const ByteArray kStreams[] = {{129, 66},         {66, 0},        {66, 242},         {66, 233, 1},
                                {66, 241, 200, 1}, {66, 231, 250}, {66, 230, 0, 0},   {66, 238, 255, 255},
                                {66, 230},         {66, 239},      {66, 241, 0, 1, 1}};
  for (const ByteArray& stream : kStreams) EXPECT_FALSE(ParseDataMatrixBitStream(stream)) << int{stream[1]};
}

// Only a size of the table finds a version: neither a rectangle lying on its side, nor an odd or a missing size.
TEST(DataMatrixSizes, FindTheVersionOfExactlyTheirSize) {
  struct Case {
    int rows, columns, number;
  };
  const Case kCases[] = {{10, 10, 1}, {144, 144, 24}, {8, 18, 25}, {26, 64, 48},  {18, 8, 0},
                         {9, 9, 0},   {10, 11, 0},    {8, 17, 0},  {146, 146, 0}, {6, 6, 0}};
  const auto versions = GetAllDataMatrixVersions();
  for (const Case& test : kCases) {
    const DMVersion* version = GetDataMatrixVersionForDimensions(test.rows, test.columns);
    EXPECT_EQ(version ? version - versions.data() + 1 : 0, test.number) << test.rows << " x " << test.columns;
  }
  EXPECT_EQ(versions[0].totalCodewords(), 8);
  EXPECT_EQ(versions[23].totalCodewords(), 2178);
  EXPECT_EQ(versions[35].getDataRegionCount(), 6);
  EXPECT_EQ(versions[25].getDataRegionCount(), 2);
}

TEST(DataMatrixSizes, SnapToWhatTheSettingsAllow) {
  const auto snap = [](BarcodeSizeSettings::Size allowed, SymbolSize size) {
    BarcodeSizeSettings settings;
    settings.dataMatrixSizes = {allowed};
    return SnapToAllowedDataMatrixSize(&settings, size);
  };
  const BarcodeSizeSettings::Size byDefault = {static_cast<int>(DMS_DEFAULT)}, squares = {static_cast<int>(DMS_SQUARE)};
  EXPECT_FALSE(snap(byDefault, {48, 8}));
  EXPECT_FALSE(snap(byDefault, {64, 12}));
  EXPECT_TRUE(snap(byDefault, {64, 16}));
  EXPECT_FALSE(snap(squares, {26, 12}));
  EXPECT_EQ(snap(squares, {17, 17}), (SymbolSize{16, 16}));
  EXPECT_TRUE(snap({12, 26}, {26, 12}));
  EXPECT_FALSE(snap({24, 24}, {26, 26}));
}

TEST(DataMatrixTimingRuns, TellATimingPatternFromOtherRuns) {
  struct Case {
    std::vector<int> lengths;
    bool startsDark;
    std::optional<float> meanDarkRun;
  };
  const Case kCases[] = {
      {{5, 5, 5, 5, 5, 5, 5, 5}, true, 5},
      {{5, 5, 5, 5, 5, 5, 5}, false, std::nullopt},  // three dark runs
      // A light run at either end may be long, up to three mean runs of all colours.
      {{5, 5, 5, 5, 5, 5, 5, 5, 5, 19}, true, 5},
      {{5, 5, 5, 5, 5, 5, 5, 5, 5, 20}, true, std::nullopt},
      // Dark runs within 30 % of their mean, rounded; light ones within 40 %.
      {{4, 4, 4, 4, 4, 4, 6}, true, 4.5f},
      {{4, 4, 4, 4, 4, 4, 7}, true, std::nullopt},
      {{4, 4, 4, 7, 4, 4, 4}, true, 4},
      {{4, 4, 4, 8, 4, 4, 4}, true, std::nullopt},
  };
  for (const Case& test : kCases) {
    EXPECT_EQ(MeasureTimingPattern({test.lengths, test.startsDark}), test.meanDarkRun) << test.lengths.size();
  }
}

// A run of at most the merge width joins its neighbours where together they make about one module.
TEST(DataMatrixTimingRuns, MergeThinRunsIntoModules) {
  struct Case {
    std::vector<int> lengths;
    int maxLength;
    std::vector<int> merged;
    bool startsDark;  // after merging; all start dark
  };
  const Case kCases[] = {
      {{1, 5, 4, 4}, 1, {6, 4, 4}, false},   {{7, 1, 1, 4, 4}, 1, {9, 4, 4}, true},
      {{8, 1, 2, 4, 4}, 2, {8, 7, 4}, true},  // 8 + 1 + 2 is too long for a module of 6, 1 + 2 + 4 is not
      {{4, 4, 4, 1}, 1, {4, 4, 5}, true},    {{4, 2, 4}, 1, {4, 2, 4}, true},
  };
  for (const Case& test : kCases) {
    RunList runs = {test.lengths, true};
    MergeThinRuns(runs, test.maxLength, 6);
    EXPECT_EQ(runs.lengths, test.merged);
    EXPECT_EQ(runs.startsDark, test.startsDark) << test.lengths.size();
  }
}

}  // namespace
}  // namespace quorvex::codec::datamatrix
