/*
 * Encodes PDF417, MicroPDF417 and composite component symbols and checks what the reader makes of
 * them, down to modules, corners and decode details. On the usual path a request becomes a matrix
 * with one row for each symbol row, the matrix may be damaged, it is drawn, and an area built from
 * the picture's corners is read for a single format. Damage is therefore given in modules, while
 * expected positions are in pixels. A test that moves the area's vertices updates its angle before
 * reading. Two tests use no picture and call the rating and result functions directly.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <set>

#include "quorvex/barcode_format.h"
#include "support/matrix_codes.h"
#include "symbology/pdf417/micro/variants.h"
#include "symbology/pdf417/reader_support.h"
#include "symbology/pdf417/stacked_rows.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::AreaOf;
using quorvex::test::DrawRows;
using quorvex::test::DrawSymbol;
using quorvex::test::EncodeBits;
using quorvex::test::EncodeModules;
using quorvex::test::kStackedModule;
using quorvex::test::Picture;
using quorvex::test::ReadArea;
using quorvex::test::RunWidths;
using quorvex::test::SymbolRequest;
using quorvex::test::Turned;

// Pixels to a module in the drawn rows; expected sizes and positions are module counts times this.
constexpr int kReaderModule = kStackedModule;
// Mixes letters, punctuation and a run of 17 digits, long enough for numeric compaction to pay, so
// one symbol can exercise several compactions.
constexpr char kReaderText[] = "Stacked, 12345678901234567 & more!";

// Reads the picture through an area laid on its corners. A positive column count marks the area as
// a composite component of that many columns; the default of -1 leaves it an ordinary symbol.
QVRef<codec::Result> ReaderRead(const Picture& picture, uint64_t format, int compositeColumns = -1) {
  const auto area = AreaOf(picture, kReaderModule);
  area->pdf417.compositeComponent = compositeColumns > 0;
  area->pdf417.compositeColumns = compositeColumns;
  return ReadArea(picture, *area, {.formats = format});
}

// The text comes back, and so does every module.
void ExpectExactReading(const SymbolRequest& request, uint64_t format) {
  const auto result = ReaderRead(DrawRows(EncodeModules(request)), format);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, request.data);
  EXPECT_EQ(result->moduleMatrix, EncodeBits(request));
  EXPECT_EQ(result->moduleSize, kReaderModule);
  EXPECT_GT(result->confidence, request.option1 == 0 ? 50 : 80);  // Level 0 has no check word to spare.
  // No ECI segment counts as ECI 0, so a request that names none must not come back with another
  // one.
  EXPECT_EQ(result->eciSegments.empty() ? 0 : result->eciSegments[0].eci, request.eci);
}

TEST(PDF417Reader, ReadsEveryLevelAndCompaction) {
  std::string everyByte(256, 0);
  std::iota(everyByte.begin(), everyByte.end(), 0);
  // The check words double with each level, from 2 at level 0 to 512 at level 8.
  for (int level = 0; level <= 8; ++level) ExpectExactReading({BARCODE_PDF417, kReaderText, level}, BF_PDF417);
  // The 256 bytes include a zero byte. Twelve bytes are two whole groups of six, each packed into
  // five codewords by byte compaction. A hundred digits exceed the 44 that one numeric group
  // holds, so they need three groups.
  for (const std::string& data : {everyByte, everyByte.substr(128, 12), std::string(100, '7')}) {
    ExpectExactReading({BARCODE_PDF417, data}, BF_PDF417);
  }
  ExpectExactReading({BARCODE_PDF417, kReaderText, 2, 1}, BF_PDF417);
  // 16 columns by 58 rows; level 8 takes 512 of the codewords for checking, which leaves 416 for
  // the length, the text and padding.
  ExpectExactReading({BARCODE_PDF417, kReaderText, 8, 16, 58}, BF_PDF417);  // all 928 codewords
  ExpectExactReading({.symbology = BARCODE_PDF417, .data = kReaderText, .eci = 26}, BF_PDF417);
  ExpectExactReading({.symbology = BARCODE_PDF417, .data = kReaderText, .structuredAppend = {2, 3, "017"}}, BF_PDF417);
}

TEST(PDF417Reader, ReadsWithOneGuardPatternAndUpsideDownOffCentre) {
  const QVMatrix modules = EncodeModules({BARCODE_PDF417, kReaderText, 3, 4});
  struct Case {
    QVRect lost;
    bool hasLeft;
    bool hasRight;
    int width;  // Modules: the symbol's, or the one guard pattern's that was found.
  };
  // Across, the symbol has 17 modules of start pattern, 17 of left row indicator, 4 x 17 of data,
  // 17 of right row indicator and 18 of stop pattern: 137. The first loss takes the start pattern
  // and its indicator, the second the stop pattern and all but one module of its indicator. A
  // height of 90, the most rows a PDF417 can have, covers every row.
  const Case kCases[] = {{{}, true, true, 137}, {{0, 0, 34, 90}, false, true, 18}, {{103, 0, 34, 90}, true, false, 17}};
  for (const auto& [lost, hasLeft, hasRight, width] : kCases) {
    for (const int angle : {0, 180}) {
      SCOPED_TRACE(testing::Message() << "left " << hasLeft << " right " << hasRight << " at " << angle);
      QVMatrix damaged = modules.Clone();
      damaged.Fill(lost, kPaper);
      Picture picture = DrawRows(damaged);
      // Trimming only the right and bottom leaves the corners valid but moves the symbol off the
      // centre. In a centred picture a half turn would map the symbol onto its own place, and
      // corners mirrored wrongly could pass unnoticed.
      picture.gray = picture.gray.Crop({0, 0, picture.gray.GetCols() - 8, picture.gray.GetRows() - 10});
      picture = Turned(picture, angle);
      const auto area = AreaOf(picture, kReaderModule);
      // The quotient is 0 or 2, the number of quarter turns. The angle has to be updated after the
      // vertices are reordered, since it is expected back in the result.
      area->ReorderVertices(angle / 90);
      area->UpdateAngle();

      const auto result = ReadArea(picture, *area, {.formats = BF_PDF417});
      ASSERT_TRUE(result);
      ASSERT_EQ(result->text, kReaderText);
      EXPECT_EQ(result->angle, angle);
      EXPECT_EQ(result->pdf417Details.hasLeftRowIndicator, hasLeft);
      EXPECT_EQ(result->pdf417Details.hasRightRowIndicator, hasRight);
      EXPECT_NEAR(result->width, width * kReaderModule, 2);
      // At 180 degrees the symbol's bottom left corner lies above its top left one, hence the
      // absolute value. Unlike the width, the height is the whole symbol's even with one guard
      // pattern.
      EXPECT_NEAR(result->height, std::abs(picture.corners[3].y - picture.corners[0].y), 2);
      // All four corners are those of the whole symbol, including the two on the side whose guard
      // pattern is gone.
      for (int i = 0; i < 4; ++i)
        EXPECT_LT(result->points[i].DistanceTo(ToFloat(picture.corners[i])), 2 * kReaderModule);
    }
  }
}

TEST(PDF417Reader, TakesTheHeightOfTheLongerGuardPattern) {
  const QVMatrix modules = EncodeModules({BARCODE_PDF417, kReaderText, 3, 4});
  // The top rows of one guard pattern are lost; the other still spans the whole symbol.
  for (const QVRect lost : {QVRect{0, 0, 17, 3}, QVRect{119, 0, 18, 3}}) {
    SCOPED_TRACE(testing::Message() << "lost from column " << lost.x);
    QVMatrix damaged = modules.Clone();
    // Only guard modules go, 17 for the start pattern or 18 for the stop pattern from column 119
    // on. The row indicators beside them stay, so all rows can still be read.
    damaged.Fill(lost, kPaper);
    const Picture picture = DrawRows(damaged);
    const auto result = ReaderRead(picture, BF_PDF417);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->text, kReaderText);
    EXPECT_NEAR(result->height, picture.corners[3].y - picture.corners[0].y, 2);
  }
}

TEST(PDF417Reader, ReachesTheMissingSideByTheColumnCountWithinAWiderArea) {
  const QVMatrix modules = EncodeModules({BARCODE_PDF417, kReaderText, 3, 4});
  // The area reaches well past the symbol, so only the guard found and the column count place the far side.
  for (const QVRect lost : {QVRect{0, 0, 34, 90}, QVRect{103, 0, 34, 90}}) {
    SCOPED_TRACE(testing::Message() << "lost from column " << lost.x);
    QVMatrix damaged = modules.Clone();
    damaged.Fill(lost, kPaper);
    const Picture picture = DrawRows(damaged);
    const auto area = AreaOf(picture, kReaderModule);
    QuadPoints wider = picture.corners;
    // Corners 0 and 3 are the left ones, 1 and 2 the right ones. Eight modules is well over the
    // tolerance of two below, so a far side placed at the area's edge instead of 137 modules from
    // the guard pattern found would fail.
    for (const int i : {0, 3}) wider[i].x -= 8 * kReaderModule;
    for (const int i : {1, 2}) wider[i].x += 8 * kReaderModule;
    area->SetVertices(wider);
    area->UpdateAngle();
    const auto result = ReadArea(picture, *area, {.formats = BF_PDF417});
    ASSERT_TRUE(result);
    ASSERT_EQ(result->text, kReaderText);
    for (int i = 0; i < 4; ++i)
      EXPECT_LT(result->points[i].DistanceTo(ToFloat(picture.corners[i])), 2 * kReaderModule) << "corner " << i;
  }
}

TEST(PDF417Reader, KeepsTheCornersOfASymbolCutByTheBorderInsideTheImage) {
  // The start pattern lies beyond the left border, and so does the area found for the symbol.
  Picture picture = DrawRows(EncodeModules({BARCODE_PDF417, kReaderText, 3, 4}));
  // Fifteen of the start pattern's 17 modules are cut off.
  const int cut = picture.corners[0].x + 15 * kReaderModule;
  picture.gray = picture.gray.Crop({cut, 0, picture.gray.GetCols() - cut, picture.gray.GetRows()});
  // The crop moves the origin, so the corners move with it; the left ones end up 15 modules
  // outside the picture.
  for (QVPoint& corner : picture.corners) corner.x -= cut;
  ASSERT_LT(picture.corners[0].x, 0);

  const auto result = ReadArea(picture, *AreaOf(picture, kReaderModule), {.formats = BF_PDF417});
  ASSERT_TRUE(result);
  ASSERT_EQ(result->text, kReaderText);
  // The left row indicator's modules are still in the picture, yet the flag is false once the
  // start pattern beside them is cut.
  EXPECT_FALSE(result->pdf417Details.hasLeftRowIndicator);
  // The left corners are held at the border instead of being reported at their negative positions.
  EXPECT_EQ(result->points[0].x, 0);
  EXPECT_EQ(result->points[3].x, 0);
  EXPECT_LT(result->points[2].DistanceTo(ToFloat(picture.corners[2])), 2 * kReaderModule);
}

TEST(PDF417Reader, FollowsRowsThatCrossTheScanLines) {
  // Six data columns make 171 modules, or 513 pixels at 3 pixels each. Over that width a turn of 2
  // degrees shifts a row by about 18 pixels, so a straight scan line does not stay at one height
  // in the row.
  const auto result = ReaderRead(Turned(DrawSymbol({BARCODE_PDF417, std::string(200, 'x'), 4, 6}, 3), 2), BF_PDF417);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, std::string(200, 'x'));
}

TEST(PDF417Reader, RepairsAStainAndDescribesASymbolBeyondRepair) {
  QVMatrix modules = EncodeModules({BARCODE_PDF417, kReaderText, 3, 4});
  // The stain lies within the second data column, modules 51 to 67, and hits at most eight
  // codewords. No bar of a codeword is wider than 6 modules, so they cannot be read, but the 16
  // check words of level 3 suffice to restore them.
  modules.Fill({55, 1, 8, 8}, kInk);
  const auto repaired = ReaderRead(DrawRows(modules), BF_PDF417);
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->text, kReaderText);

  // This ink touches all four data columns in every row but spares both guard patterns and both
  // row indicators.
  modules.Fill({40, 0, 50, 90}, kInk);
  const auto located = ReaderRead(DrawRows(modules), BF_PDF417);
  ASSERT_TRUE(located && located->isDecodeInfoOnly());
  // With the data gone, the row indicators still state rows, columns and level, so a result
  // without text can describe the symbol.
  EXPECT_EQ(located->pdf417DecodeInfo->rowCount, modules.GetRows());
  EXPECT_EQ(located->pdf417DecodeInfo->columnCount, 4);
  EXPECT_EQ(located->pdf417DecodeInfo->errorCorrectionLevel, 3);
  EXPECT_NEAR(located->pdf417DecodeInfo->averageCodewordWidth, 17 * kReaderModule, 1);
  // Each guard's outer corners are corners of the symbol; its inner ones lie a pattern's width inside.
  const auto& start = located->pdf417DecodeInfo->start;
  const auto& stop = located->pdf417DecodeInfo->stop;
  ASSERT_TRUE(start && stop);
  EXPECT_NEAR(start->innerTop.x - start->outerTop.x, 17 * kReaderModule, 2);
  EXPECT_NEAR(start->innerBottom.x - start->outerBottom.x, 17 * kReaderModule, 2);
  EXPECT_NEAR(stop->outerTop.x - stop->innerTop.x, 18 * kReaderModule, 2);
  EXPECT_LT(start->outerTop.y, start->outerBottom.y);
  // What the rows read is kept, a cell for each codeword and row indicator, for a later attempt to vote with.
  const auto& candidates = located->pdf417DecodeInfo->candidates;
  ASSERT_EQ(candidates.size(), static_cast<size_t>(modules.GetRows()));
  // Four data columns and the two row indicators.
  EXPECT_EQ(candidates[0].size(), 6u);
  EXPECT_FALSE(candidates.back()[5].empty());  // the right row indicator, clear of the ink
}

TEST(PDF417Reader, GivesAnUnreadLoneGuardSymbolTheHeightOfTheRowsSearched) {
  QVMatrix modules = EncodeModules({BARCODE_PDF417, kReaderText, 3, 4});
  modules.Fill({103, 0, 34, 90}, kPaper);  // the stop pattern and the right row indicator
  modules.Fill({40, 0, 50, 90}, kInk);
  const QuadPoints drawn = DrawRows(modules).corners;
  // The corners are pixels inside the symbol, so the count of pixel rows is one more than their
  // difference.
  const int symbolHeight = drawn[3].y - drawn[0].y + 1;
  struct Case {
    int margin;         // Pixels of blank paper the area reaches above and below the symbol.
    int startRowsLost;  // Rows of the start pattern lost at the top, where the row indicator still reads.
    int height;
  };
  // With a whole start pattern the blank margin counts as well, two modules above and two below.
  // With the top three rows of the pattern lost, the same margin adds nothing and the height is
  // the symbol's own.
  const Case kCases[] = {{0, 0, symbolHeight},
                         {2 * kReaderModule, 0, symbolHeight + 4 * kReaderModule},
                         {2 * kReaderModule, 3, symbolHeight}};
  for (const auto& [margin, startRowsLost, height] : kCases) {
    SCOPED_TRACE(testing::Message() << "margin " << margin << " start rows lost " << startRowsLost);
    QVMatrix damaged = modules.Clone();
    // With no rows lost the rectangle is empty and the matrix stays as it was.
    damaged.Fill({0, 0, 17, startRowsLost}, kPaper);
    const Picture picture = DrawRows(damaged);
    const auto area = AreaOf(picture, kReaderModule);
    QuadPoints corners = picture.corners;
    for (const int i : {0, 1}) corners[i].y -= margin;
    for (const int i : {2, 3}) corners[i].y += margin;
    area->SetVertices(corners);
    area->UpdateAngle();
    const auto located = ReadArea(picture, *area, {.formats = BF_PDF417});
    ASSERT_TRUE(located && located->isDecodeInfoOnly());
    EXPECT_NEAR(located->pdf417DecodeInfo->pixelExtent, height, 1);
  }
}

TEST(MicroPDF417Reader, ReadsAllVariants) {
  for (const auto& variant : codec::pdf417::MicroPDF417Variants()) {
    SCOPED_TRACE(testing::Message() << variant.dataColumns << " x " << variant.rows);
    // Two capitals to a codeword, after the latch.
    std::string data(2 * (variant.dataColumns * variant.rows - variant.checkWords - 1), 'A');
    // As 7 and 26 share no factor, the letters run through the whole alphabet before they repeat:
    // A, H, O, V, C and so on.
    for (size_t i = 0; i < data.size(); ++i) data[i] += i * 7 % 26;
    const SymbolRequest request{BARCODE_MICROPDF417, data, -1, variant.dataColumns};
    // Several variants share a column count, and the request names only the columns. Data that
    // fills the variant has to bring out its row count; otherwise another variant would be read in
    // its place.
    ASSERT_EQ(EncodeModules(request).GetRows(), variant.rows);
    ExpectExactReading(request, BF_MICRO_PDF417);
  }
  ExpectExactReading({.symbology = BARCODE_MICROPDF417, .data = "\xc3\xa4 \xe2\x82\xac", .eci = 26}, BF_MICRO_PDF417);
  // The third of three is the last segment, which the standard closes with a terminator codeword.
  ExpectExactReading({.symbology = BARCODE_MICROPDF417, .data = kReaderText, .structuredAppend = {3, 3, "005"}},
                     BF_MICRO_PDF417);
}

// The result has the corners of the symbol's box and its sides, and the first digit of the number of check words as
// its level.
TEST(MicroPDF417Reader, DescribesTheSymbolByItsBox) {
  const struct {
    int dataColumns, rows;
    int level;
  } kCases[] = {{1, 11, 7}, {4, 6, 1}};  // 7 and 12 check words
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.dataColumns << " x " << c.rows);
    const auto variant = codec::pdf417::LookupMicroPDF417Variant(c.dataColumns, c.rows, false);
    // Fills the variant exactly: 4 x 6 codewords less 12 check words and one latch leave 11, at
    // two letters each 22 letters.
    const std::string data(2 * (c.dataColumns * c.rows - variant->checkWords - 1), 'M');
    const QVMatrix modules = EncodeModules({BARCODE_MICROPDF417, data, -1, c.dataColumns});
    ASSERT_EQ(modules.GetRows(), c.rows);
    const Picture picture = DrawRows(modules);
    const auto result = ReaderRead(picture, BF_MICRO_PDF417);
    ASSERT_TRUE(result);
    const auto& [topLeft, topRight, bottomRight, bottomLeft] = picture.corners;
    ASSERT_GE(result->points.size(), 4u);
    // Here the corners must match to the pixel, while the PDF417 tests allow two modules.
    EXPECT_EQ(result->points[0], codec::ResultPoint(topLeft.x, topLeft.y));
    EXPECT_EQ(result->points[1], codec::ResultPoint(topRight.x, topRight.y));
    EXPECT_EQ(result->points[2], codec::ResultPoint(bottomRight.x, bottomRight.y));
    EXPECT_EQ(result->points[3], codec::ResultPoint(bottomLeft.x, bottomLeft.y));
    EXPECT_EQ(result->width, topRight.x - topLeft.x);
    EXPECT_EQ(result->height, bottomLeft.y - topLeft.y);
    EXPECT_EQ(result->errorCorrectionLevel, c.level);
    EXPECT_EQ(result->angle, 0);
  }
}

TEST(MicroPDF417Reader, RatesTheCheckWordShareAndTheCorrectionsWithTheScan) {
  struct Case {
    int codewords;
    int dataCodewords;
    int errorsCorrected;
    float scanQuality;
    int confidence;
  };
  // The last has so many check words that the first score falls below the reference and keeps its weight.
  const Case kCases[] = {{20, 12, 2, 90, 88}, {10, 4, 0, 100, 92}, {10, 1, 0, 100, 86}, {0, 0, 0, 100, 0}};
  // The check word shares are 40, 60 and 90 percent; at equal scan quality, 90 percent rates lower
  // than 60. A message without codewords rates 0 however good the scan.
  for (const auto& [codewords, dataCodewords, errorsCorrected, scanQuality, confidence] : kCases) {
    codec::DecoderResult message;
    message.codewordCount = codewords;
    message.dataCodewordCount = dataCodewords;
    message.errorsCorrected = errorsCorrected;
    EXPECT_EQ(codec::pdf417::RateMicroPDF417Symbol(message, scanQuality), confidence)
        << codewords << " " << dataCodewords;
  }
}

// The module is the mean of the narrowest and widest codeword over its 17 modules, rounded half away from zero.
TEST(MicroPDF417Reader, RoundsTheModuleOfTheMeasuredCodewords) {
  // The first case is the tie: the mean of 42 and 43 is 42.5, and 42.5 / 17 is exactly 2.5, which
  // must become 3; truncating or rounding to even would give 2. Widths of 0 give a module of 0.
  const struct {
    int narrowest, widest;
    int moduleSize;
  } kCases[] = {{42, 43, 3}, {40, 41, 2}, {50, 51, 3}, {0, 0, 0}};  // 2.5, 2.38, 2.97
  codec::DecoderResult message;
  message.text = "A";
  for (const auto& c : kCases) {
    codec::pdf417::DetectionResult detection;
    detection.codewordWidths = {c.narrowest, c.widest};
    const auto result = codec::pdf417::MakeStackedResult(BF_MICRO_PDF417, message, {}, detection);
    EXPECT_EQ(result->moduleSize, c.moduleSize) << c.narrowest << " " << c.widest;
  }
}

TEST(MicroPDF417Reader, RepairsLostRows) {
  QVMatrix modules = EncodeModules({BARCODE_MICROPDF417, kReaderText, -1, 3});
  // Blackens two rows between the left row address of 10 modules and the right one of 10 with its
  // closing bar, 21 in all. The rows can still be numbered, but all six of their codewords are
  // lost.
  modules.Fill({10, 4, modules.GetCols() - 21, 2}, kInk);
  const auto result = ReaderRead(DrawRows(modules), BF_MICRO_PDF417);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, kReaderText);
}

struct LinearHost {
  int symbology;
  const char* primary;
  // Matrix rows to cut off below the component: for the stacked host two symbol rows, the
  // separator between them and the one under the component.
  int rows;  // With the separator.
  int compositeColumns;
};
constexpr LinearHost kHosts[] = {{BARCODE_DBAR_STK_CC, "1234567890123", 4, 2},
                                 {BARCODE_DBAR_LTD_CC, "1234567890123", 2, 3},
                                 {BARCODE_GS1_128_CC, "[01]12345678901231", 2, 4}};

// The modules of the component above the linear part. Type 1, 2 or 3 is CC-A, CC-B or CC-C.
QVMatrix ComponentModules(const LinearHost& host, int type, const std::string& elements) {
  const QVMatrix symbol = EncodeModules({host.symbology, elements, type, 0, 0, GS1_MODE, 0, host.primary});
  const std::vector<int> widths = RunWidths(symbol);
  // The component may start further right than the linear part, so the crop begins at the first
  // ink of the top row and is as wide as that row's runs together.
  const int left = static_cast<int>(std::find(symbol.ptr(0), symbol.ptr(1), kInk) - symbol.ptr(0));
  return symbol.Crop({left, 0, std::accumulate(widths.begin(), widths.end(), 0), symbol.GetRows() - host.rows});
}

QVRef<codec::Result> ReadComponent(const LinearHost& host, int type, const std::string& elements) {
  // CC-C is built as a PDF417, CC-A and CC-B as a MicroPDF417.
  return ReaderRead(DrawRows(ComponentModules(host, type, elements)), type == 3 ? BF_PDF417 : BF_MICRO_PDF417,
                    host.compositeColumns);
}

TEST(CompositeComponent, DecodesEveryEncodationMethodInEveryType) {
  // Expected texts drop the brackets. The octal escape 035 is the separator (GS) that ends an
  // element of variable length when another follows; an octal escape takes at most three digits,
  // so the digits after it are text. Elements of fixed length such as 17 need none:
  // [17]251200[21]77 gives 172512002177.
  const std::pair<std::string, std::string> kCases[] = {
      {"[21]12345", "2112345"},
      {"[21]A-1/b\"%_[91]X", "21A-1/b\"%_\03591X"},
      {"[10]LOT7[21]5", "10LOT7\035215"},
      {"[17]000101", "17000101"},
      {"[11]991231[10]123[21]A", "1199123110123\03521A"},
      {"[17]251200[21]77", "172512002177"},
      {"[90]BBA1", "90BBA1"},
      {"[90]22BABC[8004]9521234A", "9022BABC\03580049521234A"},  // In CC-A this begins like a linkage codeword.
      {"[90]123A45[21]678", "90123A45\03521678"},
      {"[90]7W1,2[8004]9521234A", "907W1,2\03580049521234A"},
      // Capitals and digits in five bits and six; in type 3 the closing FNC1 is the last code, or cut short.
      {"[90]BCD", "90BCD"},
      {"[90]ABCDEFGHIJ4", "90ABCDEFGHIJ4"},
      {"[90]ABC0123456789XYZ[21]ABC", "90ABC0123456789XYZ\03521ABC"},
  };
  for (const auto& [elements, text] : kCases) {
    // The GS1-128 host is used because CC-C exists only above that symbol.
    for (const int type : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << elements << " in type " << type);
      const auto result = ReadComponent(kHosts[2], type, elements);
      ASSERT_TRUE(result);
      EXPECT_EQ(result->text, text);
      EXPECT_TRUE(result->linkageFlag);
    }
  }
}

TEST(CompositeComponent, IsNotMadeUpFromAnOrdinarySymbol) {
  // Four columns would suit a component too, so the column count alone must not be enough for a
  // result.
  EXPECT_FALSE(ReaderRead(DrawRows(EncodeModules({BARCODE_MICROPDF417, kReaderText, -1, 4})), BF_MICRO_PDF417, 4));
}

TEST(CompositeComponent, ReadsAllVariantsOfTypeA) {
  std::set<std::pair<int, int>> sizes;
  for (const LinearHost& host : kHosts) {
    // Each step appends two digits, 12 after the first two, then 14, up to a length of 54, so the
    // component grows through its row counts.
    for (std::string digits = "12"; digits.size() <= 54; digits += std::to_string(digits.size() + 10)) {
      const auto result = ReadComponent(host, 1, "[91]" + digits);
      ASSERT_TRUE(result) << host.compositeColumns << " columns, " << digits;
      EXPECT_EQ(result->text, "91" + digits);
      // Recorded before the three-column case is skipped, so its sizes still count in the check at
      // the end.
      sizes.emplace(host.compositeColumns, result->moduleMatrix.getHeight());
      // The drawn module matrix is the encoder's, row addresses included. A component of three columns has no
      // left row addresses, which the drawing does not yet leave out.
      if (host.compositeColumns == 3) continue;
      const QVMatrix modules = ComponentModules(host, 1, "[91]" + digits);
      int differing = 0;
      for (int y = 0; y < modules.GetRows(); ++y) {
        for (int x = 0; x < modules.GetCols(); ++x)
          differing += result->moduleMatrix.get(x, y) != (modules.at(x, y) == kInk);
      }
      // Width and differing modules are compared as one pair, so a failure shows both.
      EXPECT_EQ(std::pair(result->moduleMatrix.getWidth(), differing), std::pair(modules.GetCols(), 0))
          << host.compositeColumns << " columns, " << digits;
    }
  }
  // The data lengths only lead to the sizes indirectly; this makes sure that no variant in the
  // table was passed over.
  for (const auto& variant : codec::pdf417::CompositeAVariants()) {
    EXPECT_TRUE(sizes.contains({variant.dataColumns, variant.rows})) << variant.dataColumns << " x " << variant.rows;
  }
}

}  // namespace
}  // namespace quorvex::qcr
