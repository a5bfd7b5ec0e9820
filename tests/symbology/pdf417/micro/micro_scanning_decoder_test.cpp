#include "symbology/pdf417/micro/micro_scanning_decoder.h"
#include "support/matrix_codes.h"
#include "symbology/pdf417/codeword_matrix.h"
#include "symbology/pdf417/micro/micro_detector.h"
#include "symbology/pdf417/micro/variant_recognition.h"
#include "symbology/pdf417/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <set>
#include <stdexcept>

#include "platform/imaging/transform.h"
#include "symbology/pdf417/stacked_rows.h"

namespace quorvex::codec::pdf417 {
namespace {

using test::Binary;
using test::DrawModules;
using test::DrawRows;
using test::EncodeModules;
using test::kStackedRowHeight;
using test::Picture;

// Every column of row addresses, the centre one too, gives each address it reads the row it stands on.
TEST(MicroPDF417Scan, NumbersTheRowsOfEveryAddressColumn) {
  for (const int dataColumns : {1, 2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << dataColumns << " data columns");
    const Picture picture = DrawRows(EncodeModules({BARCODE_MICROPDF417, "Rows of a micro symbol", -1, dataColumns}));
    const auto& [topLeft, topRight, bottomRight, bottomLeft] = picture.corners;
    const MicroZone zone{.bounds = {topLeft.x, bottomRight.x, topLeft.y, bottomRight.y},
                         .moduleSize = test::kStackedModule};
    const auto scan = DecodeMicroPDF417Zone(Binary(picture), zone, StopCondition{});
    ASSERT_TRUE(scan);
    const DetectionResult& result = scan->detection;
    ASSERT_EQ(result.columnCount(), scan->variant.innerColumns());

    std::vector<int> addressColumns = {0, result.columnCount() + 1};
    if (scan->variant.hasCentreColumn()) addressColumns.push_back(result.centreColumn);
    for (const int index : addressColumns) {
      SCOPED_TRACE(testing::Message() << "column " << index);
      int numbered = 0;
      for (const Codeword& codeword : result.columns[index].codewords) {
        if (!codeword.isDecoded() || !codeword.hasRowNumber()) continue;
        EXPECT_EQ(codeword.rowNumber, (codeword.imageRow - topLeft.y) / kStackedRowHeight);
        ++numbered;
      }
      // Only the frayed rows at the symbol's top and bottom edge may stay without a number.
      EXPECT_GE(numbered, scan->variant.rows * kStackedRowHeight - 4);
    }
  }
}

// The top and the bottom row are the last rows, up and down from the middle, with a bar in the middle half of the
// image; after the first row that half is searched from its second column on.
TEST(MicroPDF417Detector, FollowsTheBarsOfTheMiddleHalfUpAndDown) {
  const Picture picture = DrawRows(EncodeModules({BARCODE_MICROPDF417, "Rows of a micro symbol", -1, 2}));
  const auto& [topLeft, topRight, bottomRight, bottomLeft] = picture.corners;
  const MicroZone zone{.bounds = {topLeft.x, bottomRight.x, topLeft.y, bottomRight.y},
                       .moduleSize = test::kStackedModule};
  const QVMatrix clean = Binary(picture);
  const std::optional<BoundingBox> plain = MicroPDF417Detector::detect(clean, zone);
  ASSERT_TRUE(plain);
  const int a = clean.GetCols() / 2 - clean.GetCols() / 4;
  const int b = clean.GetCols() / 2 + clean.GetCols() / 4;
  struct Case {
    const char* name;
    int x;
    bool above;  // a dark pixel in the row above the symbol, else below it
    int grows;   // rows the outline gains on that side
  };
  const Case kCases[] = {
      {"above, first column of the half", a, true, 0},  {"above, second column", a + 1, true, 1},
      {"above, last column", b - 1, true, 1},           {"above, past the half", b, true, 0},
      {"below, first column of the half", a, false, 0}, {"below, second column", a + 1, false, 1},
  };
  for (const Case& c : kCases) {
    QVMatrix image = clean.Clone();
    image.at(c.x, c.above ? plain->minY - 1 : plain->maxY + 1) = 255;
    const std::optional<BoundingBox> found = MicroPDF417Detector::detect(image, zone);
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(found->minY, plain->minY - (c.above ? c.grows : 0)) << c.name;
    EXPECT_EQ(found->maxY, plain->maxY + (c.above ? 0 : c.grows)) << c.name;
  }
}

// Each side is measured on three rows, a fifth of the zone's height apart, at the space just outside the bars. The
// innermost of the three counts unless it stands further from the middle one than the middle one from the outermost:
// then the outermost. Solid bars are no row address, so the edges stay where the scans found them.
TEST(MicroPDF417Detector, TakesEachSideFromTheInnermostOfThreeRowsUnlessItStandsApart) {
  QVMatrix image(60, 240, 0);
  const MicroZone zone{.bounds = {0, 239, 10, 49}};  // rows 22, 29 and 36 are measured
  for (int y = 10; y <= 49; ++y) {
    int from = 61, to = 199;
    if (y == 22) from = 41, to = 199;
    if (y == 29) from = 42, to = 200;
    if (y == 36) from = 56, to = 201;
    for (int x = from; x <= to; ++x) image.at(x, y) = 255;
  }
  const std::optional<BoundingBox> box = MicroPDF417Detector::detect(image, zone);
  ASSERT_TRUE(box);
  // Left edges 40, 41, 55: 55 stands 14 from 41, more than 41 from 40, so the outermost, 40. Right edges 200, 201,
  // 202: 200 stands as far from 201 as 201 from 202, so the innermost, 200.
  EXPECT_EQ(box->minX, 40);
  EXPECT_EQ(box->maxX, 200);
  EXPECT_EQ(box->minY, 10);
  EXPECT_EQ(box->maxY, 49);
}

// Codewords that the error correction supplied carry no pattern of their own: they are drawn from the tables in
// the cluster of their row, which follows the variant's first left address.
TEST(MicroPDF417Rendering, DrawsCodewordsWithoutAPatternInTheClusterOfTheirRow) {
  const test::SymbolRequest requests[] = {{BARCODE_MICROPDF417, "Rows", -1, 1},
                                          {BARCODE_MICROPDF417, "Rows of a micro symbol", -1, 2},
                                          {BARCODE_MICROPDF417, "Rows of a micro symbol, longer", -1, 3},
                                          {BARCODE_MICROPDF417, "Rows of a micro symbol, and longer still", -1, 4}};
  std::set<int> firstClusters;
  for (const test::SymbolRequest& request : requests) {
    SCOPED_TRACE(request.data);
    const Picture picture = DrawRows(EncodeModules(request));
    const auto& [topLeft, topRight, bottomRight, bottomLeft] = picture.corners;
    const MicroZone zone{.bounds = {topLeft.x, bottomRight.x, topLeft.y, bottomRight.y},
                         .moduleSize = test::kStackedModule};
    auto scan = DecodeMicroPDF417Zone(Binary(picture), zone, StopCondition{});
    ASSERT_TRUE(scan);
    const auto symbol = DecodeCodewordMatrix(scan->detection, StopCondition{});
    ASSERT_TRUE(symbol);
    CodewordList codewords = symbol->codewords;
    for (CodewordEntry& entry : codewords) entry.pattern = 0;
    EXPECT_EQ(RenderMicroPDF417BitMatrix(codewords, scan->variant, scan->variant.rows), test::EncodeBits(request));
    firstClusters.insert(scan->variant.clusterOfRow(0));
  }
  EXPECT_GT(firstClusters.size(), 1u);
}

// A codeword that carries no pattern of its own is drawn as its cell read that value, which may be in another
// row's cluster; only a value that the cell did not read is drawn from the tables.
TEST(MicroPDF417Rendering, DrawsACodewordWithoutAPatternAsItsCellReadIt) {
  constexpr int kValue = 900;
  const MicroVariant variant = *LookupMicroPDF417Variant(1, 11, false);
  const int ownCluster = variant.clusterOfRow(0);
  const int ownPattern = PDF417CodewordDecoder::lookupPattern(kValue, ownCluster);
  const int otherPattern = PDF417CodewordDecoder::lookupPattern(kValue, (ownCluster + 3) % 9);
  const int elsewherePattern = PDF417CodewordDecoder::lookupPattern(kValue, (ownCluster + 6) % 9);
  struct Case {
    const char* what;
    int entryPattern;
    int readValue, readPattern;  // in the cell of row 0, data column 1
    int drawn;
  };
  const Case kCases[] = {
      {"read in another cluster", 0, kValue, otherPattern, otherPattern},
      {"the cell read another value", 0, kValue + 1, otherPattern, ownPattern},
      {"the codeword's own pattern", elsewherePattern, kValue, otherPattern, elsewherePattern},
      {"a pattern that only counted against others", -1, kValue + 1, otherPattern, ownPattern},
  };
  for (const Case& c : kCases) {
    CodewordList codewords(variant.rows, CodewordEntry{.value = kValue});
    codewords[0].pattern = c.entryPattern;
    BarcodeMatrix cells(variant.rows, std::vector<BarcodeValue>(3));
    cells[0][1].setValue({0, 0}, c.readValue, c.readPattern);
    const BitMatrix drawn = RenderMicroPDF417BitMatrix(codewords, variant, variant.rows, &cells);
    int pattern = 0;
    for (int x = kRapModules; x < kRapModules + kCodewordModules; ++x) pattern = pattern << 1 | drawn.get(x, 0);
    EXPECT_EQ(pattern, c.drawn) << c.what;
  }
}

// A size read off a blurred picture need not be one of the standard's: its columns' last variant is drawn instead,
// with the rows that were read.
TEST(MicroPDF417Variants, LooksUpTheLastVariantOfItsColumnsForARowCountNoneHas) {
  struct Case {
    int dataColumns, rows;
    bool compositeA;
    int expectedRows, left, centre, right;
  };
  const Case cases[] = {{3, 12, false, 12, 25, 25, 25}, {1, 28, false, 28, 25, 0, 33}, {1, 29, false, 28, 25, 0, 33},
                        {1, 3, false, 28, 25, 0, 33},   {2, 5, true, 5, 39, 0, 19},    {4, 44, false, 44, 1, 25, 49}};
  for (const Case& c : cases) {
    const std::optional<MicroVariant> variant = LookupMicroPDF417Variant(c.dataColumns, c.rows, c.compositeA);
    ASSERT_TRUE(variant) << c.dataColumns << " x " << c.rows;
    EXPECT_EQ(std::tuple(variant->dataColumns, variant->rows, variant->leftAddress, variant->centreAddress,
                         variant->rightAddress),
              std::tuple(c.dataColumns, c.expectedRows, c.left, c.centre, c.right))
        << c.dataColumns << " x " << c.rows;
  }
  EXPECT_FALSE(LookupMicroPDF417Variant(1, 11, true));  // no composite component has one column
  EXPECT_FALSE(LookupMicroPDF417Variant(5, 11, false));

  const MicroVariant tallest = *LookupMicroPDF417Variant(1, 29, false);
  const CodewordList codewords(29, CodewordEntry{.value = 900});
  const BitMatrix drawn = RenderMicroPDF417BitMatrix(codewords, tallest, 29);
  EXPECT_EQ(drawn.getWidth(), 38);
  EXPECT_EQ(drawn.getHeight(), 29);
}

// The longest run of consecutive row addresses read in a column, which may wrap from 52 to 1.
TEST(MicroPDF417VariantRecognition, FindsTheLongestRunOfRowAddresses) {
  struct Case {
    const char* name;
    std::vector<int> addresses;  // read, in rows of the column
    AddressRun expected;
  };
  const Case kCases[] = {
      {"fourteen rows", {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, {8, 14}},
      {"wrapping from 50", {50, 51, 52, 1, 2}, {50, 5}},
      {"wrapping from 52", {52, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {52, 12}},
      {"wrapping from 33",
       {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 1, 2},
       {33, 22}},
      {"the first of two equal runs", {5, 6, 7, 20, 21, 22}, {5, 3}},
      {"two addresses are no run", {30, 31}, {}},
  };
  for (const Case& c : kCases) {
    DetectionResultColumn column(0, 3 * static_cast<int>(c.addresses.size()) - 1);
    for (size_t i = 0; i < c.addresses.size(); ++i) {
      for (int k = 0; k < 3; ++k) {
        Codeword& codeword = column.codewords[3 * i + k];
        codeword.value = c.addresses[i];
        codeword.pattern = RowAddressPattern(RapKind::Side, c.addresses[i]);
      }
    }
    EXPECT_EQ(FindLongestRapRun(column), c.expected) << c.name;
  }
}

// The data columns follow from the width inside the side addresses, at 68-pixel codewords and 40-pixel addresses
// (more than 4, 3 and 1.5 codewords); the variant is the first that most runs' lengths, starts and ends agree with, an
// equal length on both sides counted once. A CC-A said to have three columns that measures fewer has no left
// addresses: only the right run counts, against the CC-A variants alone.
TEST(MicroPDF417VariantRecognition, ChoosesTheVariantThatMostRunsAgreeWith) {
  constexpr int kCodeword68 = 68;
  constexpr int kSides = 1 + 2 * 40;  // the symbol's width less the room for its data columns
  constexpr AddressRun kNone;
  struct Expected {
    int dataColumns, rows;
    bool isCompositeA;
  };
  const struct {
    const char* name;
    int width;
    std::optional<int> compositeColumns;
    AddressRun left, right;
    std::optional<Expected> expected;
  } kCases[] = {
      {"fourteen rows read on both sides", kSides + 150, {}, {8, 14}, {8, 14}, Expected{2, 14, false}},
      {"one agreement each, the first kept", kSides + 100, {}, kNone, {17, 11}, Expected{1, 11, false}},
      {"too narrow for a codeword", kSides + 39, {}, {1, 11}, {9, 11}, {}},
      {"one column", kSides + 102, {}, {1, 11}, {9, 11}, Expected{1, 11, false}},
      {"two columns", kSides + 103, {}, {1, 8}, {1, 8}, Expected{2, 8, false}},
      {"still two", kSides + 204, {}, {1, 8}, {1, 8}, Expected{2, 8, false}},
      {"three columns", kSides + 205, {}, {1, 6}, {1, 6}, Expected{3, 6, false}},
      {"still three", kSides + 272, {}, {1, 6}, {1, 6}, Expected{3, 6, false}},
      {"four columns", kSides + 273, {}, {1, 6}, {1, 6}, Expected{4, 6, false}},
      {"no run agrees", kSides + 150, {}, kNone, kNone, {}},
      {"a CC-A of four columns", kSides + 300, 4, {40, 3}, {52, 3}, Expected{4, 3, true}},
      {"a component that is a MicroPDF417", kSides + 300, 4, {1, 6}, {1, 6}, Expected{4, 6, false}},
      {"a narrow CC-A of three columns", kSides + 150, 3, {5, 6}, {33, 8}, Expected{3, 8, true}},
  };
  for (const auto& c : kCases) {
    const auto found =
        RecognizeMicroPDF417Variant(c.width, {kCodeword68, kCodeword68}, c.left, c.right, c.compositeColumns);
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.name;
    if (!found) continue;
    EXPECT_EQ(std::tuple(found->variant.dataColumns, found->variant.rows, found->isCompositeA),
              std::tuple(c.expected->dataColumns, c.expected->rows, c.expected->isCompositeA))
        << c.name;
  }
  const auto fourteen = RecognizeMicroPDF417Variant(kSides + 150, {kCodeword68, kCodeword68}, {8, 14}, {8, 14}, {});
  EXPECT_EQ(fourteen->variant.checkWords, 9);
}

// The right addresses of a CC-A of four columns and three rows start at 52 and wrap: each row gets its number and the
// cluster that its left address gives it. Left addresses are numbered unwrapped when the variant is recognised, so
// that those below the first are no row; a left column read with the data columns wraps as they do.
TEST(MicroPDF417VariantRecognition, NumbersWrappedAddressesByTheirRows) {
  const MicroVariant& variant = CompositeAVariants()[12];
  ASSERT_EQ(variant.dataColumns * 100 + variant.rows, 403);
  MicroVariant leftFrom52 = variant;
  leftFrom52.leftAddress = variant.rightAddress;
  const struct {
    AddressColumn place;
    const MicroVariant& variant;
    AddressWrap wrap;
    bool wraps;
  } kCases[] = {{AddressColumn::Right, variant, AddressWrap::Past52, true},
                {AddressColumn::Left, leftFrom52, AddressWrap::Past52, true},
                {AddressColumn::Left, leftFrom52, AddressWrap::None, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - kCases));
    DetectionResultColumn column(0, 11);
    for (int i = 0; i < column.size(); ++i) {
      Codeword& codeword = column.codewords[i];
      codeword.value = (variant.rightAddress - 1 + i / 4) % kRowAddresses + 1;  // 52, 1, 2
      codeword.pattern = RowAddressPattern(RapKind::Side, codeword.value);
    }
    const AddressRun run = FindLongestRapRun(column);
    ASSERT_EQ(run, (AddressRun{52, 3}));
    AssignRapRowNumbers(column, c.place, c.variant, run, c.wrap);
    for (int i = 0; i < column.size(); ++i) {
      const int row = c.wraps || i < 4 ? i / 4 : -1;
      EXPECT_EQ(column.codewords[i].rowNumber, row) << "image row " << i;
      if (c.place == AddressColumn::Right) {
        EXPECT_EQ(column.codewords[i].bucket, c.variant.clusterOfRow(row)) << "image row " << i;
      }
    }
  }
}

// An address is its row's only where it stands less than three rows above the row its place in the column suggests,
// and never beyond the row count.
TEST(MicroPDF417VariantRecognition, NumbersAnAddressOnlyNearWhereItStands) {
  const MicroVariant variant = *LookupMicroPDF417Variant(2, 8, false);  // left addresses from 1
  const struct {
    int imageRow, row;  // the address of `row` read on `imageRow`, which suggests row imageRow / 2
    int numbered;
  } kCases[] = {{13, 4, 4}, {14, 4, -1}, {15, 8, 8}, {15, 9, -1}};
  for (const auto& c : kCases) {
    DetectionResultColumn column(0, 15);
    for (int i = 0; i < column.size(); ++i) {
      Codeword& codeword = column.codewords[i];
      codeword.value = variant.leftAddress + (i == c.imageRow ? c.row : i / 2);
      codeword.pattern = RowAddressPattern(RapKind::Side, codeword.value);
    }
    AssignRapRowNumbers(column, AddressColumn::Left, variant, {variant.leftAddress, 8}, AddressWrap::None);
    EXPECT_EQ(column.codewords[c.imageRow].rowNumber, c.numbered) << "row " << c.row << " on " << c.imageRow;
    EXPECT_EQ(column.codewords[c.imageRow - 1].rowNumber, (c.imageRow - 1) / 2);
  }
}

constexpr int kWideModule = 4;
constexpr int kWideCodeword = kCodewordModules * kWideModule;

// A MicroPDF417 of two data columns at four pixels a module, 14 rows of 12 pixels, whose first data codeword (or
// with `widenedEnd` 10, its left address) is widened by `extra` pixels on the pixel rows `widens(row)` names, counted
// from the symbol's top (the rest of each such row moves on).
template <typename Rows>
MicroPDF417Scan ScanWidened(int extra, Rows widens, int widenedEnd = kRapModules + kCodewordModules) {
  const QVMatrix modules = EncodeModules({BARCODE_MICROPDF417, "Widths of a micro symbol", -1, 2});
  const Picture picture = DrawModules(QVTransform::Scale(modules, 1, 3, Interpolation::Nearest), kWideModule, 6);
  const auto& [topLeft, topRight, bottomRight, bottomLeft] = picture.corners;
  QVMatrix image = Binary(picture);
  const int end = topLeft.x + widenedEnd * kWideModule;
  for (int y = topLeft.y; y <= bottomRight.y; ++y) {
    if (!widens(y - topLeft.y)) continue;
    std::uint8_t* row = image.ptr(y);
    std::copy_backward(row + end, row + image.GetCols() - extra, row + image.GetCols());
    std::fill(row + end, row + end + extra, 0);
  }
  const MicroZone zone{.bounds = {topLeft.x, bottomRight.x + extra, topLeft.y, bottomRight.y},
                       .moduleSize = kWideModule};
  const auto scan = DecodeMicroPDF417Zone(image, zone, StopCondition{});
  if (!scan) throw std::runtime_error("the widened symbol is not scanned");
  return *scan;
}

// A CC-A of four columns above a GS1-128 symbol, whose right row addresses are drawn `extra` pixels wider.
QVMatrix WidenedRightAddresses(int extra, MicroZone& zone) {
  const QVMatrix symbol = EncodeModules({BARCODE_GS1_128_CC, "[91]12", 1, 0, 0, GS1_MODE, 0, "[01]12345678901231"});
  const std::vector<int> widths = test::RunWidths(symbol);
  constexpr int kLinearRows = 2;  // with the separator
  const int left = static_cast<int>(std::find(symbol.ptr(0), symbol.ptr(1), kInk) - symbol.ptr(0));
  const QVMatrix component =
      symbol.Crop({left, 0, std::accumulate(widths.begin(), widths.end(), 0), symbol.GetRows() - kLinearRows});
  const Picture picture = DrawRows(component);
  const auto& [topLeft, topRight, bottomRight, bottomLeft] = picture.corners;
  QVMatrix image = Binary(picture);
  const int closingBar = topRight.x - test::kStackedModule + 1;
  for (int y = topLeft.y; y <= bottomRight.y; ++y) {
    std::uint8_t* row = image.ptr(y);
    std::copy_backward(row + closingBar, row + image.GetCols() - extra, row + image.GetCols());
    std::fill(row + closingBar, row + closingBar + extra, 0);
  }
  zone = {.bounds = {topLeft.x, bottomRight.x + extra, topLeft.y, bottomRight.y},
          .moduleSize = test::kStackedModule,
          .compositeColumns = 4};
  return image;
}

// A CC-A with its left row addresses reads its codewords at the widths of those, which stand clear of the linear
// symbol's end; the right ones only serve to recognise the variant.
TEST(MicroPDF417Scan, ReadsACompositeAtTheWidthsOfItsLeftAddresses) {
  constexpr int kCodeword = kCodewordModules * test::kStackedModule;
  for (const int extra : {0, 2}) {
    SCOPED_TRACE(testing::Message() << extra << " pixels wider");
    MicroZone zone;
    const QVMatrix image = WidenedRightAddresses(extra, zone);
    const auto scan = DecodeMicroPDF417Zone(image, zone, StopCondition{});
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->detection.composite, CompositeRole::TypeA);
    EXPECT_EQ(scan->detection.codewordWidths.min, kCodeword);
    EXPECT_EQ(scan->detection.codewordWidths.max, kCodeword);
  }
}

// The range of codeword widths takes in a codeword up to the skew wider than any before it; one wider still is kept
// but leaves the range as it was.
TEST(MicroPDF417Scan, WidensTheCodewordWidthsOnlyByTheSkew) {
  constexpr int kRowHeight = 3 * kWideModule;
  for (const auto& [extra, widest] : {std::pair{1, 1}, {2, 2}, {3, 0}, {4, 0}}) {
    SCOPED_TRACE(testing::Message() << extra << " pixels wider");
    // The symbol's fourth row.
    const MicroPDF417Scan scan = ScanWidened(extra, [](int row) { return row / kRowHeight == 3; });
    int widestRead = 0;
    for (const Codeword& codeword : scan.detection.columns[1].codewords)
      if (codeword.isDecoded()) widestRead = std::max(widestRead, codeword.width());
    EXPECT_EQ(widestRead, kWideCodeword + extra);
    EXPECT_EQ(scan.detection.codewordWidths.max, kWideCodeword + widest);
  }
}

// The widths come from the side addresses, but not from the first three read at the top of the left column.
TEST(MicroPDF417Scan, TakesNoWidthsFromTheFirstThreeLeftAddresses) {
  const auto firstRows = [](int count) { return [count](int row) { return row < count; }; };
  const struct {
    int widenedRows;
    int widest;
  } kCases[] = {{3, kWideCodeword}, {4, (kRapModules * kWideModule + 2) * kCodewordModules / kRapModules}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.widenedRows << " rows widened");
    const WidthRange widths = ScanWidened(2, firstRows(c.widenedRows), kRapModules).detection.codewordWidths;
    EXPECT_EQ(widths.max, c.widest);
  }
}

// The quality compares the mean width deviation of the four columns (each column's own mean truncated) with a third
// of the width range plus a module.
TEST(MicroPDF417Scan, RatesTheEvennessOfTheCodewordWidths) {
  const auto quality = [](float deviation, int narrowest, int widest) {
    const float allowance = (widest - narrowest) / 3.0f + (widest + narrowest) / 34.0f;
    return 100 * (allowance - deviation) / allowance;
  };
  const auto all = [](int) { return true; };
  // The upper half: the column's mean deviation is 1.5, truncated to 1.
  const auto upperHalf = [](int row) { return row < 84; };
  const struct {
    int extra;
    std::function<bool(int)> widens;
    float quality;
  } kCases[] = {
      {0, all, 100},
      // The range takes in 70; each codeword of both data columns is then one pixel off its middle.
      {2, all, quality(2 / 4.0f, kWideCodeword, kWideCodeword + 2)},
      // Beyond the skew the range stays at 68, and the widened column is three pixels off.
      {3, all, quality(3 / 4.0f, kWideCodeword, kWideCodeword)},
      {3, upperHalf, quality(1 / 4.0f, kWideCodeword, kWideCodeword)},
      // A box of 168 rows samples every other row that is read, the second of each pair: 28 of the 55 widened rows
      // from the symbol's second, a mean of 1 where every row would give 0.98, truncated to 0.
      {3, [](int row) { return row >= 1 && row <= 55; }, quality(1 / 4.0f, kWideCodeword, kWideCodeword)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.extra << " pixels wider, case " << (&c - kCases));
    EXPECT_NEAR(ScanWidened(c.extra, c.widens).quality, c.quality, 1e-3);
  }
}

}  // namespace
}  // namespace quorvex::codec::pdf417
