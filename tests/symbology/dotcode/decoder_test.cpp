/*
 * Tests the DotCode decoder end to end and stage by stage. The end-to-end tests encode a text with
 * zint through EncodeBits and expect Decode to give it back, also after the modules are turned,
 * mirrored or damaged. The stage tests call the static steps in the order reading needs them
 * (orientation, codewords, layout, error correction) and feed hand-written codewords to
 * DecodeCorrected and DecodeDotCodeHighLevel. Codeword lists hold the mask at index 0, then the
 * data, then the check codewords, and many expectations count on that order. Random input comes
 * from fixed seeds, so a failure repeats on the next run.
 */
#include "symbology/dotcode/decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "support/matrix_codes.h"

namespace quorvex::codec::dotcode {
namespace {

using test::EncodeBits;
using test::SymbolRequest;

// zint takes a DotCode mask from the upper byte of its third option, one above the mask; 4 to 7 set the corners.
int MaskOption(int mask) { return (mask + 1) << 8; }

std::optional<DecoderResult> Decode(const BitMatrix& modules, DotCodeMirrorMode mode = DotCodeMirrorMode::Both) {
  return DotCodeDecoder(mode).Decode(modules);
}

// A failed decode gives an empty text, so comparing with a text that is not empty also checks that
// decoding succeeded.
std::string TextOf(const BitMatrix& modules) { return Decode(modules).value_or(DecoderResult{}).text; }

// Swaps left and right: column x goes to width - 1 - x while the rows stay. Only set modules are
// copied, as the new matrix starts clear.
BitMatrix MirroredAcross(const BitMatrix& modules) {
  BitMatrix mirrored(modules.getWidth(), modules.getHeight());
  for (int y = 0; y < modules.getHeight(); ++y) {
    for (int x = 0; x < modules.getWidth(); ++x) {
      if (modules.get(x, y)) mirrored.set(modules.getWidth() - 1 - x, y);
    }
  }
  return mirrored;
}

TEST(DotCodeDecoder, DecodesEveryModeAndHeader) {
  struct Case {
    std::string data;
    int inputMode;
    std::string text;
  };
  // Literals are split after some escapes because a hex escape takes in all hex digits that
  // follow: "\x1D217" would be one escape, not a separator and "217". In the GS1 cases the
  // brackets of the input do not reach the text, and \x1D appears only where the [10] field is
  // followed by another field, not after [01] or [17] or at the end.
  const Case kCases[] = {
      {"Hello", DATA_MODE, "Hello"},
      {"1A", DATA_MODE, "1A"},
      {"1234", DATA_MODE, "1234"},  // a leading FNC1 tells digits from GS1
      {"0123456789012345678901234567890123456789", DATA_MODE, "0123456789012345678901234567890123456789"},
      {"abc\tdef\r\nGHI\x01\x1f", DATA_MODE, "abc\tdef\r\nGHI\x01\x1f"},
      {"A\xe9\xff\x80z\xc1\xc2\xc3\xc4\xc5", DATA_MODE, "A\xe9\xff\x80z\xc1\xc2\xc3\xc4\xc5"},
      {"\x80\x81\x82"
       "123456\x83\x84",
       DATA_MODE,
       "\x80\x81\x82"
       "123456\x83\x84"},
      {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b 12345678901234", DATA_MODE,
       "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b 12345678901234"},
      {"[01]09501101530003[10]AB1[21]7", GS1_MODE,
       "010950110153000310AB1\x1D"
       "217"},
      {"[01]09501101530003[17]140704[10]AB1", GS1_MODE, "01095011015300031714070410AB1"},
      {"[)>\x1E"
       "05\x1D"
       "ABC\x1E\x04",
       DATA_MODE,
       "[)>\x1E"
       "05\x1D"
       "ABC\x1E\x04"},
      {"[)>\x1E"
       "06\x1D"
       "ABC\x1E\x04",
       DATA_MODE,
       "[)>\x1E"
       "06\x1D"
       "ABC\x1E\x04"},
      {"[)>\x1E"
       "12\x1D"
       "ABC\x1E\x04",
       DATA_MODE,
       "[)>\x1E"
       "12\x1D"
       "ABC\x1E\x04"},
      {"[)>\x1E"
       "07\x1D"
       "ABC\x1E\x04",
       DATA_MODE,
       "[)>\x1E"
       "07\x1D"
       "ABC\x1E\x04"},
  };
  for (const auto& [data, inputMode, text] : kCases) {
    EXPECT_EQ(TextOf(EncodeBits({.symbology = BARCODE_DOTCODE, .data = data, .inputMode = inputMode})), text) << data;
  }
}

TEST(DotCodeDecoder, LeavesStructuredAppendAndReaderInitialisationOutOfTheText) {
  // Symbol 10 of 35 takes the place and the count beyond single digits.
  for (const auto& [index, count, data] : {std::tuple{2, 3, "ABC"}, {3, 9, "12"}, {10, 35, "abc"}, {2, 3, "123456"}}) {
    const SymbolRequest request{.symbology = BARCODE_DOTCODE, .data = data, .structuredAppend = {index, count, ""}};
    EXPECT_EQ(TextOf(EncodeBits(request)), data) << index << "/" << count;
  }
  EXPECT_EQ(
      TextOf(EncodeBits({.symbology = BARCODE_DOTCODE, .data = "ABC", .option2 = 30, .structuredAppend = {1, 2, ""}})),
      "ABC");
  EXPECT_EQ(TextOf(EncodeBits({.symbology = BARCODE_DOTCODE, .data = "ABC", .outputOptions = READER_INIT})), "ABC");
}

TEST(DotCodeDecoder, RecordsEcis) {
  // Written as codewords, 3 and 26 fit into one, while 899 and 20000 need three, since one
  // codeword reaches only to 39.
  for (const int eci : {3, 26, 899, 20000}) {
    const auto result = Decode(EncodeBits({.symbology = BARCODE_DOTCODE, .data = "12", .eci = eci}));
    ASSERT_TRUE(result) << eci;
    EXPECT_EQ(result->text, "12");
    // The segment holds the ECI, the offset in the text where it begins and the length it covers,
    // here both characters of "12".
    EXPECT_EQ(result->eciSegments, (std::vector<EciSegment>{{eci, 0, 2}})) << eci;
  }
  const auto binary = Decode(EncodeBits({.symbology = BARCODE_DOTCODE, .data = "\xff\xfe", .eci = 811799}));
  ASSERT_TRUE(binary);
  EXPECT_EQ(binary->eciSegments.front().eci, 811799);
}

TEST(DotCodeDecoder, ReadsEveryMaskTurnAndMirror) {
  const std::string data = "Every mask 0123";
  for (int mask = 0; mask < 8; ++mask) {
    const BitMatrix modules = EncodeBits({.symbology = BARCODE_DOTCODE, .data = data, .option3 = MaskOption(mask)});
    DotCodeDecoder decoder;
    const auto upright = decoder.Decode(modules);
    ASSERT_TRUE(upright) << mask;
    EXPECT_EQ(upright->text, data);
    // Options 4 to 7 use the same four masks with the corners set, so asking for 6 must report
    // mask 2.
    EXPECT_EQ(decoder.mask(), mask % 4);

    // The turns add up on one copy, giving 90, 180 and 270 degrees.
    BitMatrix turned = modules;
    for (int quarter = 1; quarter < 4; ++quarter) {
      turned.rotate90();
      EXPECT_EQ(TextOf(turned), data) << mask << " " << quarter;
    }
  }

  // The mirrored symbol must be refused in Normal mode; otherwise the success in the other two
  // modes would not show that mirroring was handled.
  const BitMatrix mirrored = MirroredAcross(EncodeBits({.symbology = BARCODE_DOTCODE, .data = data}));
  const auto both = Decode(mirrored, DotCodeMirrorMode::Both);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->text, data);
  EXPECT_TRUE(both->mirrored);
  EXPECT_TRUE(Decode(mirrored, DotCodeMirrorMode::Mirror));
  EXPECT_FALSE(Decode(mirrored, DotCodeMirrorMode::Normal));
}

TEST(DotCodeDecoder, UnmasksCorrectedCodewordsAndRefusesOtherMasks) {
  // "1234" in Code Set C, the second codeword raised by 17 for mask 3; four check codewords follow.
  const auto codewords = [](int mask) { return DotCodeCodewords{{mask, 0}, {12, 0}, {34 + 17, 0}, {}, {}, {}, {}}; };
  DotCodeDecoder decoder;
  auto masked = codewords(3);
  const auto result = decoder.DecodeCorrected(masked);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "1234");
  EXPECT_EQ(decoder.mask(), 3);
  // Only 0 to 3 are masks. These values can stand in a codeword but must be refused at index 0.
  for (const int wrong : {4, 50, 112}) {
    auto list = codewords(wrong);
    EXPECT_FALSE(decoder.DecodeCorrected(list)) << wrong;
  }
}

TEST(DotCodeDecoder, DividesSymbolsIntoCodewordsAndBlocks) {
  struct Case {
    // The entries follow from the size: 16 x 11 has 88 dot places, less two for the mask leaves
    // 86, which is nine whole codewords of nine dots, and the mask entry makes 10. A count that
    // fits no layout drops to the next that does: 12 x 9 would give 6 but yields 5. The mask,
    // lastData and checkCount add up to the entries, with checkCount = 3 + lastData / 2: 1 + 21 +
    // 13 = 35. A lastData of -1 means there is not even room for the mask beside the check
    // codewords.
    int width, height, entries, checkCount, lastData;
  };
  const Case kCases[] = {{10, 7, 4, 3, 0},   {12, 9, 5, 3, 1},     {9, 6, 2, 2, -1},
                         {16, 11, 10, 5, 4}, {30, 21, 35, 13, 21}, {100, 71, 395, 133, 261}};
  for (const auto& [width, height, entries, checkCount, lastData] : kCases) {
    // Blank modules will do, because the number of codewords depends on the size alone.
    const BitMatrix modules(width, height);
    const auto codewords =
        DotCodeDecoder::ExtractCodewords(modules, DotCodeDecoder::ChooseReadingOrientation(modules), false);
    EXPECT_EQ(static_cast<int>(codewords.size()), entries) << width << "x" << height;
    const DotCodeLayout layout = DotCodeDecoder::LayoutOf(entries);
    EXPECT_EQ(layout.checkCount, checkCount);
    EXPECT_EQ(layout.lastData, lastData);
  }
  // 6 x 8 fails on its even sum of sides; 2 x 1 has an odd sum but a single dot place.
  EXPECT_TRUE(DotCodeDecoder::ExtractCodewords(BitMatrix(6, 8), DotCodeOrientation::Upright, false).empty());
  EXPECT_TRUE(DotCodeDecoder::ExtractCodewords(BitMatrix(2, 1), DotCodeOrientation::TurnedLeft, false).empty());
  EXPECT_FALSE(Decode(BitMatrix(5, 5)));
  EXPECT_FALSE(Decode(BitMatrix(9, 6)));
  EXPECT_FALSE(Decode(BitMatrix(4, 7)));

  // Large symbols interleave several blocks; each corrects its own errors.
  std::string data(400, '\0');
  std::mt19937 random(3);
  for (char& byte : data) byte = static_cast<char>(random());
  BitMatrix modules = EncodeBits({.symbology = BARCODE_DOTCODE, .data = data});
  ASSERT_EQ(TextOf(modules), data);
  // Flips twenty modules, alternately in rows 20 and 22: x = 0 gives row 20, x = 2 row 22, x = 4
  // row 20 again. Column plus row stays even, so the flips keep to one colour of the checkerboard
  // on which the dots lie. The check on errorsCorrected below proves that they hit dots that are
  // read.
  for (int x = 0; x < 40; x += 2) modules.flip(x, 20 + x % 4);
  const auto damaged = Decode(modules);
  ASSERT_TRUE(damaged);
  EXPECT_EQ(damaged->text, data);
  EXPECT_GT(damaged->errorsCorrected, 0);
}

TEST(DotCodeDecoder, ReadsTheCornerDotsLastInTheirOwnOrder) {
  // 13 x 10 leaves four dots of the walk for the last codeword, which the five corner dots complete.
  constexpr int kColumns = 13;
  constexpr int kRows = 10;
  struct Case {
    // The bit is the dot's place in the last codeword's pattern. Dots read earlier stand higher,
    // so the first corner gives 1 << 4 = 16 and the last gives 1.
    int column, row, bit;
  };
  const Case kCases[] = {
      {0, kRows - 2, 4}, {kColumns - 2, kRows - 1, 3}, {1, kRows - 1, 2}, {kColumns - 1, 0, 1}, {0, 0, 0}};
  for (const bool mirrored : {false, true}) {
    for (const auto& [column, row, bit] : kCases) {
      BitMatrix modules(kColumns, kRows);
      // With one dot set per matrix, exactly one bit may appear. The mirrored case puts the dot in
      // column 12 - column, and reading with the mirrored flag must find it at the same bit.
      modules.set(mirrored ? kColumns - 1 - column : column, row);
      const auto codewords = DotCodeDecoder::ExtractCodewords(modules, DotCodeOrientation::Upright, mirrored);
      ASSERT_EQ(codewords.size(), 8u);
      EXPECT_EQ(codewords.back().pattern, 1 << bit) << column << "," << row << " mirrored " << mirrored;
    }
  }
}

TEST(DotCodeDecoder, TurnsTheSymbolToPutTheEdgeWithMoreDotsInEvenPlacesFirst) {
  struct Case {
    int width, height;
    // Places count along the edges of 11 modules, where 10 - x is as even as x, so the end from
    // which counting starts does not matter. In the third case the top edge has its dot at 1 and
    // the bottom edge at 2, so the bottom goes first. A tie, as on blank modules, keeps Upright or
    // TurnedLeft.
    std::vector<std::pair<int, int>> dots;
    DotCodeOrientation expected;
  };
  const Case kCases[] = {
      {11, 8, {}, DotCodeOrientation::Upright},
      {11, 8, {{2, 0}, {1, 7}}, DotCodeOrientation::Upright},
      {11, 8, {{1, 0}, {2, 7}}, DotCodeOrientation::Turned180},
      {8, 11, {}, DotCodeOrientation::TurnedLeft},
      {8, 11, {{0, 4}, {7, 3}}, DotCodeOrientation::TurnedLeft},
      {8, 11, {{0, 3}, {7, 4}}, DotCodeOrientation::TurnedRight},
  };
  for (const auto& [width, height, dots, expected] : kCases) {
    BitMatrix modules(width, height);
    for (const auto& [x, y] : dots) modules.set(x, y);
    EXPECT_EQ(DotCodeDecoder::ChooseReadingOrientation(modules), expected) << width << "x" << height;
  }
}

TEST(DotCodeDecoder, CorrectsErrorsAndErasuresUpToTheMargin) {
  const BitMatrix modules = EncodeBits({.symbology = BARCODE_DOTCODE, .data = "Correct me please"});
  auto clean = DotCodeDecoder::ExtractCodewords(modules, DotCodeDecoder::ChooseReadingOrientation(modules), false);
  const DotCodeLayout layout = DotCodeDecoder::LayoutOf(static_cast<int>(clean.size()));
  // lastData is an index, so adding 1 gives the count of mask and data codewords. The result 0
  // shows that the list is free of errors before the cases below spoil copies of it.
  ASSERT_EQ(DotCodeDecoder::CorrectErrors(clean, layout.lastData + 1), 0);

  for (const auto& [errors, erasures, correctable] : {std::tuple{1, 0, true},
                                                      {0, 3, true},
                                                      {2, 2, true},
                                                      {0, layout.checkCount - 3, true},
                                                      {0, layout.checkCount - 1, false},
                                                      {layout.checkCount, 0, false}}) {
    auto codewords = clean;
    // A value of -1 marks an erasure. Erasures take odd indices and errors even ones behind them,
    // so none overlap: two of each fall on 1 and 3 and on 6 and 8.
    for (int i = 0; i < erasures; ++i) codewords[1 + 2 * i].value = -1;
    for (int i = 0; i < errors; ++i) codewords[2 + 2 * (erasures + i)].value ^= 1;
    const auto corrected = DotCodeDecoder::CorrectErrors(codewords, layout.lastData + 1);
    EXPECT_EQ(corrected.has_value(), correctable) << errors << " " << erasures;
    if (corrected) {
      // Erasures count as corrected too, so two errors and two erasures give 4.
      EXPECT_EQ(*corrected, errors + erasures);
      for (size_t i = 0; i < clean.size(); ++i) EXPECT_EQ(codewords[i].value, clean[i].value);
    }
  }
}

std::optional<DecoderResult> DecodeData(std::vector<int> data) {
  // The leading entry stands for the mask, and the end passed on is the list's size, so everything
  // after the mask is data.
  DotCodeCodewords codewords{{0, 0}};
  for (const int value : data) codewords.push_back({value, 0});
  return DecodeDotCodeHighLevel(codewords, static_cast<int>(codewords.size()));
}

TEST(DotCodeHighLevel, DecodesCodewordSequences) {
  struct Case {
    std::vector<int> data;
    std::string text;
  };
  // Without a latch, codewords are digit pairs. After 112 they are base-103 digits of a number
  // whose base-259 digits are the bytes: 1, 61, 9 is (1 x 103 + 61) x 103 + 9 = 16901 = 65 x 259 +
  // 66, hence "AB". Codeword 100 among digit pairs puts "17" before the next pair and "10" after
  // the third. Codeword 107 is silent in first place and gives \x1D later on.
  const Case kCases[] = {
      {{12, 34}, "1234"},
      {{106, 33, 34}, "AB"},
      {{106, 111, 33}, "\xC1"},
      {{101, 64}, std::string(1, '\0')},
      {{100, 24, 12, 31}, "1724123110"},
      {{112, 25, 33, 100, 15, 16, 56}, "ABCDE"},
      {{112, 1, 61, 9}, "AB"},  // a short group: three codewords for two bytes
      // A group above five base-259 digits carries the excess into the next: (1 x 103 + 0) x 103 + 0 ends in 249.
      {{112, 102, 102, 102, 102, 102, 102, 0, 0}, "\x06\x5B\x7A\x7B\x23\xF9"},
      {{112, 25, 33, 100, 15, 16, 56, 112, 12}, "ABCDE 12"},
      {{107, 12, 34}, "1234"},
      {{12, 107, 34},
       "12\x1D"
       "34"},
      {{106, 97, 33, 34, 35},
       "[)>\x1E"
       "05\x1D"
       "ABC\x1E\x04"},
      {{106, 100, 16, 23, 99, 33},
       "[)>\x1E"
       "07\x1D"
       "A\x04"},
      {{109, 104, 33, 34, 35}, "ABC"},
      {{12, 101, 19, 25, 108}, "12"},  // structured append, symbol 3 of 9
      {{12, 108}, "12"},               // digits are no place and count
      // A byte group ends where digits come in, and a new one begins after them.
      {{112, 7, 91, 52, 45, 104, 12, 34, 56, 3, 21, 71, 109},
       "\x80\x81\x82"
       "123456\x83\x84"},
  };
  for (const auto& [data, text] : kCases) {
    const auto result = DecodeData(data);
    ASSERT_TRUE(result) << testing::PrintToString(data);
    EXPECT_EQ(result->text, text) << testing::PrintToString(data);
  }
}

TEST(DotCodeHighLevel, RecordsEcisWhereTheyStand) {
  const struct {
    std::vector<int> data;
    std::string text;
    // In the three-codeword form, 41, 2, 3 is (41 - 40) x 12769 + 2 x 113 + 3 + 40 = 13038, with
    // 12769 = 113 x 113. It stands after "12", so its segment begins at 2. A 108 with nothing
    // behind it records no ECI.
    std::vector<EciSegment> ecis;
  } kCases[] = {
      {{108, 26, 12}, "12", {{26, 0, 2}}},
      {{108, 39, 12}, "12", {{39, 0, 2}}},        // the largest ECI of one codeword
      {{108, 40, 0, 0, 12}, "12", {{40, 0, 2}}},  // the smallest of three
      {{12, 108, 41, 2, 3, 34}, "1234", {{13038, 2, 2}}},
      {{12, 108}, "12", {}},
      // In Binary mode the base-259 digit 256 opens an ECI of one byte, 257 one of two: digits 256 26 65 66 67 and
      // 257 0 3 65 66.
      {{112, 99, 42, 10, 94, 91, 48}, "ABC", {{26, 0, 3}}},
      {{112, 99, 78, 3, 75, 60, 10}, "AB", {{3, 0, 2}}},
  };
  for (const auto& c : kCases) {
    const auto result = DecodeData(c.data);
    ASSERT_TRUE(result) << testing::PrintToString(c.data);
    EXPECT_EQ(result->text, c.text) << testing::PrintToString(c.data);
    EXPECT_EQ(result->eciSegments, c.ecis) << testing::PrintToString(c.data);
  }
}

TEST(DotCodeHighLevel, RejectsInvalidSequences) {
  const std::vector<int> kInvalid[] = {
      {106, 33, 110, 100},  // a control value after an upper shift
      {106, 33, 110},       // an upper shift with nothing to shift
      {104, 33, 34},        // a run past the data
      {103, 33, 102},       // a latch inside a run
      {102, 101, 33},       // a shift to Code Set A inside a run of Code Set B
      {112, 25, 104, 12},   // digits past the data in binary mode
      {106},                // no text
  };
  for (const auto& data : kInvalid) EXPECT_FALSE(DecodeData(data)) << testing::PrintToString(data);

  // Check codewords are never read as data, neither by a run nor by an upper shift at the data's end.
  const std::vector<int> kIntoTheCheckCodewords[] = {{106, 33, 110}, {104, 33, 34}, {112, 25, 104, 12}, {12, 103}};
  for (const auto& data : kIntoTheCheckCodewords) {
    DotCodeCodewords codewords{{0, 0}};
    for (const int value : data) codewords.push_back({value, 0});
    // These would read as letters, so an overrun would decode instead of failing: the 33 would
    // complete the run of three that 104 opens.
    for (const int check : {33, 34, 35}) codewords.push_back({check, 0});
    // The end counts the mask entry as well as the data, and the check codewords lie beyond it.
    EXPECT_FALSE(DecodeDotCodeHighLevel(codewords, static_cast<int>(data.size()) + 1)) << testing::PrintToString(data);
  }
}

TEST(DotCodeDecoder, Decodes500RandomSymbols) {
  // The draws run in a fixed order, so adding or moving one changes all symbols after it.
  std::mt19937 random(19);
  const std::string printable = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 !#$%&()*+,-./:;<=>?@";
  int failures = 0;
  for (int symbol = 0; symbol < 500; ++symbol) {
    std::string data;
    const int length = 1 + static_cast<int>(random() % 60);
    for (int i = 0; i < length; ++i) {
      // A quarter of the characters are arbitrary bytes, a quarter digits and the rest printable,
      // which mixes the code sets and Binary mode within one symbol.
      switch (random() % 4) {
        case 0:
          data += static_cast<char>(random() % 256);
          break;
        case 1:
          data += static_cast<char>('0' + random() % 10);
          break;
        default:
          data += printable[random() % printable.size()];
      }
    }
    // Ranges from -1 to 7; -1 passes option 0, which leaves the choice of mask to zint.
    const int mask = static_cast<int>(random() % 9) - 1;
    const BitMatrix modules =
        EncodeBits({.symbology = BARCODE_DOTCODE, .data = data, .option3 = mask < 0 ? 0 : MaskOption(mask)});
    if (TextOf(modules) != data) ++failures;
    EXPECT_EQ(TextOf(modules), data) << symbol;
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace quorvex::codec::dotcode
