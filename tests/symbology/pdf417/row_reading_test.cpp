#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>

#include "support/symbols.h"
#include "symbology/pdf417/codeword_reader.h"
#include "symbology/pdf417/detector.h"
#include "symbology/pdf417/guard_search.h"
#include "symbology/pdf417/scanning_decoder.h"
#include "symbology/pdf417/stacked_rows.h"

namespace quorvex::codec::pdf417 {
namespace {

// Both rows of a two-row image: a space, then the codewords at `module` pixels a module, then a space.
QVMatrix DrawCodewords(const std::vector<int>& patterns, int module, int margin) {
  const int width = 2 * margin + static_cast<int>(patterns.size()) * kCodewordModules * module;
  QVMatrix image(2, width, 0);
  int x = margin;
  for (const int pattern : patterns) {
    for (int bit = kCodewordModules - 1; bit >= 0; --bit) {
      for (int i = 0; i < module; ++i, ++x) {
        if ((pattern >> bit) & 1) image.at({x, 0}) = image.at({x, 1}) = kInk;
      }
    }
  }
  return image;
}

// A codeword is as wide as it is drawn, read in either direction and sampled at any pitch. A start that lies
// within the skew of the edge of the first bar moves to it, a start further away does not.
TEST(PDF417CodewordReading, MeasuresTheCodewordAsDrawnFromEitherEnd) {
  const int first = PDF417CodewordDecoder::lookupPattern(123, 0);
  const int next = PDF417CodewordDecoder::lookupPattern(456, 0);
  constexpr int kMargin = 10;
  struct Case {
    int module;
    ScanDirection direction;
    int offset;  // Of the start from the codeword's first pixel in scan order, into the codeword.
    bool moves;  // Whether the start is corrected to the edge.
  };
  for (const Case& c :
       {Case{3, ScanDirection::LeftToRight, 0, true}, Case{3, ScanDirection::RightToLeft, 0, true},
        Case{4, ScanDirection::LeftToRight, 0, true}, Case{4, ScanDirection::RightToLeft, 0, true},
        Case{5, ScanDirection::LeftToRight, 0, true}, Case{5, ScanDirection::RightToLeft, 0, true},
        Case{3, ScanDirection::LeftToRight, 1, true}, Case{3, ScanDirection::LeftToRight, -2, true},
        Case{3, ScanDirection::LeftToRight, 3, false}, Case{3, ScanDirection::LeftToRight, -3, false}}) {
    SCOPED_TRACE(testing::Message() << c.module << " px, step " << StepOf(c.direction) << ", offset " << c.offset);
    const bool leftToRight = c.direction == ScanDirection::LeftToRight;
    // Read from the right, the first codeword is met after the other one.
    const QVMatrix image =
        DrawCodewords(leftToRight ? std::vector{first, next} : std::vector{next, first}, c.module, kMargin);
    const int width = kCodewordModules * c.module;
    const int begin = leftToRight ? kMargin : kMargin + 2 * width - 1;
    const WidthRange widths{width, width};
    const Codeword read =
        detectCodeword({{image, 1}, {0, image.GetCols()}, c.direction, begin + StepOf(c.direction) * c.offset},
                       {widths.moduleSize(), widths});
    if (!c.moves) {
      EXPECT_NE(read.startX, kMargin);
      continue;
    }
    EXPECT_EQ(read.value, 123);
    EXPECT_EQ(read.pattern, first);
    EXPECT_EQ(read.bucket, 0);
    EXPECT_EQ(read.width(), width);
    EXPECT_TRUE(read.widthInRange);
    // Read from the left, the codeword ends where the next begins; from the right, on its own first pixel.
    EXPECT_EQ(leftToRight ? read.endX : read.startX, leftToRight ? kMargin + width : kMargin + width - 1);
  }
}

// A codeword whose last space runs on into the quiet zone is measured too wide; on the last column it is cut back to
// the expected width, unless that leaves the last element nothing.
TEST(PDF417CodewordReading, CutsTheLastElementBackOnTheLastColumn) {
  constexpr int kModule = 3, kMargin = 20;
  const QVMatrix image = DrawCodewords({PDF417CodewordDecoder::lookupPattern(123, 0)}, kModule, kMargin);
  const int width = kCodewordModules * kModule;
  struct Case {
    WidthRange widths;
    bool trimLast;
    int value;
  };
  for (const Case& c :
       {Case{{width, width}, true, 123}, Case{{width, width}, false, -1}, Case{{width - 21, width - 21}, true, -1}}) {
    const Codeword read = detectCodeword({{image, 1}, {0, image.GetCols()}, ScanDirection::LeftToRight, kMargin},
                                         {c.widths.moduleSize(), c.widths, false, c.trimLast});
    EXPECT_EQ(read.value, c.value) << c.widths.min << " " << c.trimLast;
    if (c.value >= 0) {
      EXPECT_EQ(read.width(), width);
    }
  }
}

// The runs of a codeword end with the eighth, closed by the next codeword; left to right the last space may also run
// into the column limit, right to left the first bar may not. Row 0 and rows outside the image hold none.
TEST(PDF417CodewordReading, CountsEightRunsUpToTheColumnLimits) {
  constexpr int kModule = 2, kMargin = 10;
  const int pattern = PDF417CodewordDecoder::lookupPattern(123, 3);
  const QVMatrix image = DrawCodewords({pattern, PDF417CodewordDecoder::lookupPattern(456, 3)}, kModule, kMargin);
  const int end = kMargin + kCodewordModules * kModule;  // The first column after the codeword.
  ElementWidths drawn = PDF417CodewordDecoder::getModuleCounts(pattern);
  for (int& width : drawn) width *= kModule;
  ElementWidths reversed = drawn;
  std::ranges::reverse(reversed);
  ElementWidths cut = drawn;
  cut.back() -= 1;
  struct Case {
    int row;
    ScanDirection direction;
    int start;
    ColumnRange columns;
    std::optional<ElementWidths> widths;
  };
  const int width = image.GetCols();
  for (const Case& c : {Case{1, ScanDirection::LeftToRight, kMargin, {0, width}, drawn},
                        Case{1, ScanDirection::LeftToRight, kMargin, {0, end - 1}, cut},
                        Case{1, ScanDirection::RightToLeft, end - 1, {0, width}, reversed},
                        Case{1, ScanDirection::RightToLeft, end - 1, {kMargin, width}, std::nullopt},
                        Case{1, ScanDirection::RightToLeft, end - 1, {kMargin - 1, width}, reversed},
                        Case{0, ScanDirection::LeftToRight, kMargin, {0, width}, std::nullopt},
                        Case{2, ScanDirection::LeftToRight, kMargin, {0, width}, std::nullopt}}) {
    EXPECT_EQ(getModuleBitCount({{image, c.row}, c.columns, c.direction, c.start}), c.widths)
        << c.row << " " << StepOf(c.direction) << " " << c.columns.begin << ".." << c.columns.end;
  }
}

struct DrawnSymbol {
  QVMatrix image;
  BoundingBox area;  // The outermost pixels of the symbol.
  int startColumn;   // The first pixel of the start pattern and the last of the stop pattern.
  int stopColumn;
};

constexpr int kRowHeight = 12;

// Rows twelve pixels high; flipped, the last row is drawn at the top.
// With `statedColumns`, the row indicators state that many data columns instead of the three drawn.
DrawnSymbol DrawPdf417(bool flipped = false, int statedColumns = 3, const char* text = "Guard patterns") {
  constexpr int kDataColumns = 3;
  QVMatrix modules = test::EncodeModules({BARCODE_PDF417, text, 2, kDataColumns});
  for (int row = 0; row < modules.GetRows(); ++row) {
    // The left indicator states the columns on the third row of every three, the right one on the first.
    const int column = row % 3 == 2 ? 1 : row % 3 == 0 ? kDataColumns + 2 : -1;
    if (column < 0 || statedColumns == kDataColumns) continue;
    const int pattern = PDF417CodewordDecoder::lookupPattern(row / 3 * 30 + statedColumns - 1, ClusterOfRow(row));
    for (int x = 0; x < kCodewordModules; ++x) {
      modules.at({column * kCodewordModules + x, row}) = (pattern >> (kCodewordModules - 1 - x)) & 1 ? kInk : 0;
    }
  }
  if (flipped) {
    const QVMatrix upright = modules.Clone();
    for (int y = 0; y < modules.GetRows(); ++y) {
      for (int x = 0; x < modules.GetCols(); ++x) modules.at({x, y}) = upright.at({x, modules.GetRows() - 1 - y});
    }
  }
  const test::Picture picture =
      test::DrawModules(QVTransform::Scale(modules, 1, kRowHeight / test::kStackedModule, Interpolation::Nearest),
                        test::kStackedModule, 6);
  DrawnSymbol symbol{test::Binary(picture), {INT_MAX, INT_MIN, INT_MAX, INT_MIN}, 0, 0};
  for (const QVPoint& corner : picture.corners) {
    symbol.area.minX = std::min(symbol.area.minX, corner.x);
    symbol.area.maxX = std::max(symbol.area.maxX, corner.x);
    symbol.area.minY = std::min(symbol.area.minY, corner.y);
    symbol.area.maxY = std::max(symbol.area.maxY, corner.y);
  }
  symbol.startColumn = symbol.area.minX;
  symbol.stopColumn = symbol.area.maxX;
  return symbol;
}

// Rows [top, bottom) of a guard pattern turn to space.
void Erase(QVMatrix& image, int column, int step, int top, int bottom) {
  for (int y = top; y < bottom; ++y) {
    for (int i = 0; i < 8 * test::kStackedModule; ++i) image.at({column + step * i, y}) = 0;
  }
}

// One row of a start pattern whose elements are `widths` pixels wide, drawn from column 10 on a space and followed
// by the first bar of a codeword.
QVMatrix DrawStartRow(const std::vector<int>& widths) {
  constexpr int kQuietZone = 10;
  constexpr int kNextBar = 4;
  QVMatrix image(1, 2 * kQuietZone + kNextBar + std::accumulate(widths.begin(), widths.end(), 0), 0);
  int x = kQuietZone;
  for (size_t i = 0; i < widths.size(); ++i) {
    for (int end = x + widths[i]; x < end; ++x) image.at({x, 0}) = i % 2 == 0 ? kInk : 0;
  }
  for (int end = x + kNextBar; x < end; ++x) image.at({x, 0}) = kInk;
  return image;
}

// A bar that begins up to three pixels before the start is taken whole; two elements of a candidate may be far off
// in a lenient comparison and none in a strict one, and the pattern as a whole must stay within its tolerance.
TEST(PDF417GuardSearch, TakesTheOuterBarWholeAndToleratesTwoOutliers) {
  const std::vector<int> clean = {32, 4, 4, 4, 4, 4, 4, 12};
  struct Case {
    const char* name;
    std::vector<int> widths;
    int start;
    GuardSearch::Tolerance tolerance;
    std::optional<int> begin;  // Of the pattern found, none when it is refused.
  };
  using enum GuardSearch::Tolerance;
  const Case cases[] = {
      {"bar met at its edge", clean, 10, Strict, 10},
      {"bar met three pixels in", clean, 13, Strict, 10},
      {"bar met four pixels in", clean, 14, Strict, 11},
      {"two elements far off, lenient", {32, 3, 1, 5, 1, 1, 1, 16}, 10, Lenient, 10},
      {"two elements far off, strict", {32, 3, 1, 5, 1, 1, 1, 16}, 10, Strict, std::nullopt},
      {"three elements far off", {28, 1, 8, 5, 2, 8, 3, 12}, 10, Lenient, std::nullopt},
      {"uneven but within the tolerance", {33, 1, 7, 7, 1, 1, 7, 10}, 10, Strict, 10},
  };
  for (const Case& c : cases) {
    const QVMatrix image = DrawStartRow(c.widths);
    GuardSearch search({image, 0}, kStartShape, c.start, image.GetCols());
    const bool found = search.testNext(c.tolerance) == GuardSearch::Outcome::Found;
    EXPECT_EQ(found ? std::optional(search.begin()) : std::nullopt, c.begin) << c.name;
  }
}

// Both guard patterns are followed upwards and downwards from the probe rows, across gaps of up to 25 rows inside
// the area, and up to the row just below the area; an outer bar that begins up to three pixels outside the area is
// taken whole.
TEST(PDF417Detector, FollowsTheGuardPatternsOverTheWholeArea) {
  const DrawnSymbol clean = DrawPdf417();
  const int top = clean.area.minY, bottom = clean.area.maxY;
  {
    const PDF417DetectorResult found = PDF417Detector::detect(clean.image, clean.area);
    ASSERT_TRUE(found.start && found.stop);
    for (const GuardPattern& guard : {*found.start, *found.stop}) {
      EXPECT_EQ(guard.top.y, top);
      EXPECT_EQ(guard.bottom.y, bottom);
    }
    EXPECT_EQ(found.start->top.left, clean.startColumn);
    EXPECT_EQ(found.start->top.width(), kCodewordModules * test::kStackedModule);
    EXPECT_EQ(found.stop->top.right, clean.stopColumn + 1);
    EXPECT_EQ(found.stop->top.width(), (kCodewordModules + 1) * test::kStackedModule);
  }
  {
    // The start pattern is lost on the upper rows, so the stop pattern is sought from lower down; its gap of ten
    // rows lies above the start pattern but inside the area.
    DrawnSymbol symbol = clean;
    symbol.image = clean.image.Clone();
    Erase(symbol.image, symbol.startColumn, 1, top, top + 30);
    Erase(symbol.image, symbol.stopColumn, -1, top + 10, top + 20);
    const PDF417DetectorResult found = PDF417Detector::detect(symbol.image, symbol.area);
    ASSERT_TRUE(found.start && found.stop);
    EXPECT_GE(found.start->top.y, top + 30);
    EXPECT_EQ(found.stop->top.y, top);
  }
  {
    // On the top rows one space of the start pattern is a module too wide: only a lenient match lets it through, and
    // the pattern is followed strictly once it has been met above the probe rows.
    DrawnSymbol symbol = clean;
    symbol.image = clean.image.Clone();
    for (int y = top; y < top + 10; ++y) {
      for (int x = symbol.startColumn + 18; x < clean.area.maxX - 1; ++x) {
        symbol.image.at({x, y}) = clean.image.at({x - test::kStackedModule, y});
      }
    }
    const PDF417DetectorResult found = PDF417Detector::detect(symbol.image, symbol.area);
    ASSERT_TRUE(found.start);
    EXPECT_GT(found.start->top.y, top);
  }
  for (const int inside : {1, 2, 3}) {
    // An area that cuts into the outer bar of the start pattern, or of the stop pattern, which is one module wide.
    DrawnSymbol symbol = clean;
    symbol.area.minX += inside;
    symbol.area.maxX -= std::min(inside, test::kStackedModule - 1);
    const PDF417DetectorResult found = PDF417Detector::detect(symbol.image, symbol.area);
    ASSERT_TRUE(found.start && found.stop) << inside;
    EXPECT_EQ(found.start->top.left, clean.startColumn) << inside;
    EXPECT_EQ(found.stop->top.right, clean.stopColumn + 1) << inside;
  }
  {
    // An area that ends a row short of the symbol.
    DrawnSymbol symbol = clean;
    symbol.area.maxY = bottom - 1;
    const PDF417DetectorResult found = PDF417Detector::detect(symbol.image, symbol.area);
    ASSERT_TRUE(found.start && found.stop);
    EXPECT_EQ(found.start->bottom.y, bottom);
  }
}

// The extension crosses gaps of up to 25 rows inside the area and 5 above it, and takes a row whose pattern is up to
// two pixels wider or narrower than the one below it.
TEST(PDF417Detector, ExtendsAcrossShortGapsAndSmallWidthSteps) {
  const DrawnSymbol tall =
      DrawPdf417(false, 3, "A symbol tall enough to leave room between its top and its probe rows");
  const int top = tall.area.minY;
  struct Case {
    const char* name;
    int areaTop;  // Rows above the symbol's top that the area leaves out.
    int gapFrom;  // Rows of the start pattern erased, from the symbol's top.
    int gapRows;
    int widerBy;  // Pixels added before the start pattern's outer bar on the top 30 rows.
    bool reachesTop;
  };
  const Case cases[] = {
      {"22 rows inside the area", 0, 10, 22, 0, true}, {"30 rows inside the area", 0, 10, 30, 0, false},
      {"4 rows above the area", 100, 60, 4, 0, true},  {"8 rows above the area", 100, 60, 8, 0, false},
      {"two pixels wider", 0, 0, 0, 2, true},          {"three pixels wider", 0, 0, 0, 3, false},
  };
  for (const Case& c : cases) {
    DrawnSymbol symbol = tall;
    symbol.image = tall.image.Clone();
    symbol.area.minY += c.areaTop;
    Erase(symbol.image, symbol.startColumn, 1, top + c.gapFrom, top + c.gapFrom + c.gapRows);
    for (int y = top; y < top + 30; ++y) {
      for (int x = symbol.startColumn - c.widerBy; x < symbol.startColumn; ++x) symbol.image.at({x, y}) = kInk;
    }
    const PDF417DetectorResult found = PDF417Detector::detect(symbol.image, symbol.area);
    ASSERT_TRUE(found.start && found.stop) << c.name;
    EXPECT_EQ(found.start->top.y == top, c.reachesTop) << c.name << " " << found.start->top.y - top;
  }
}

// The scan reads every column on every row; the clusters down the columns tell the height of a row and whether the
// rows are numbered upwards.
TEST(PDF417Scanning, LearnsTheRowHeightAndTheOrderOfTheRows) {
  for (const bool flipped : {false, true}) {
    const DrawnSymbol symbol = DrawPdf417(flipped);
    const auto scan =
        ScanPDF417Codewords(symbol.image, PDF417Detector::detect(symbol.image, symbol.area), symbol.area, {});
    ASSERT_TRUE(scan) << flipped;
    EXPECT_EQ(scan->metadata.columnCount, 3);
    EXPECT_EQ(scan->detection.columns.size(), 5u);
    EXPECT_EQ(scan->detection.rowHeight, kRowHeight) << flipped;
    EXPECT_EQ(scan->detection.rowsReversed, flipped);
  }
}

// A column count that the distance between the guard patterns rules out, by more than two columns either way, gives
// way to the count that the distance implies.
TEST(PDF417Scanning, ReplacesAColumnCountThatTheWidthRulesOut) {
  for (const auto& [stated, scanned] : {std::pair{3, 3}, {5, 5}, {6, 3}, {1, 1}}) {
    const DrawnSymbol symbol = DrawPdf417(false, stated);
    const auto scan =
        ScanPDF417Codewords(symbol.image, PDF417Detector::detect(symbol.image, symbol.area), symbol.area, {});
    ASSERT_TRUE(scan) << stated;
    EXPECT_EQ(scan->metadata.columnCount, scanned) << stated;
  }
}

// A codeword's start on row 20 is the median of up to five ends in the previous column within ten rows, those of
// codewords whose width is in range first; without any, the first codeword of an earlier column.
TEST(PDF417Scanning, EstimatesTheStartFromNearbyEnds) {
  struct End {
    int y;
    int endX;
    bool inRange = true;
  };
  struct Case {
    const char* name;
    std::vector<End> ends;
    int start;
  };
  const Case cases[] = {
      {"eight rows away, not twenty", {{0, 70}, {12, 50}}, 50},
      {"in range first", {{19, 40, false}, {21, 42, false}, {18, 60}}, 60},
      {"five ends at most", {{19, 10}, {18, 20}, {17, 30}, {16, 40}, {15, 50}, {14, 60}, {13, 70}}, 30},
      {"nothing near", {{0, 70}}, 70},
  };
  for (const Case& c : cases) {
    DetectionResult result;
    result.boundingBox = {0, 200, 0, 39};
    result.columns.assign(3, DetectionResultColumn(0, 39));
    for (const End& end : c.ends) {
      result.columns[0].at(end.y) = {.value = 1,
                                     .pattern = 0x10001,
                                     .bucket = 0,
                                     .startX = end.endX - 34,
                                     .endX = end.endX,
                                     .imageRow = end.y,
                                     .widthInRange = end.inRange};
    }
    EXPECT_EQ(StartColumnEstimate(result, 1).at(20), c.start) << c.name;
  }
}

// Columns [from, to) of every image row turn to space.
void Blank(QVMatrix& image, int from, int to) {
  for (int y = 0; y < image.GetRows(); ++y) {
    for (int x = from; x < to; ++x) image.at({x, y}) = 0;
  }
}

// The codeword widths start from the guard patterns (the stop pattern is a module wider); a lone guard pattern keeps
// the stated column count unless the image is too narrow for it; the last data column is read even where nothing
// follows it; the rows count as reversed only when most cells show it.
TEST(PDF417Scanning, KeepsTheWidthsTheColumnsAndTheRowOrderWithinBounds) {
  constexpr int kCodeword = kCodewordModules * test::kStackedModule;
  struct Case {
    const char* name;
    bool flipped;
    int statedColumns;
    int blankFromRight;        // Pixels of every row blanked from the stop pattern's last one inwards.
    int blankDataColumns = 0;  // Data columns blanked from the right, which leaves the one before them unread.
    std::optional<int> columns;
    bool reversed = false;
  };
  const int stopPattern = kCodeword + test::kStackedModule;
  const Case cases[] = {
      {"both guard patterns", false, 3, 0, 0, 3},
      {"no stop pattern", false, 5, stopPattern, 0, 5},
      {"no stop pattern, too many columns", false, 30, stopPattern, 0, std::nullopt},
      {"nothing after the last data column", false, 3, stopPattern + kCodeword, 0, 3},
      {"upside down", true, 3, 0, 0, 3, true},
      {"upside down, one data column read", true, 3, stopPattern + kCodeword, 1, 3, false},
  };
  for (const Case& c : cases) {
    DrawnSymbol symbol = DrawPdf417(c.flipped, c.statedColumns);
    const int blankFrom = symbol.stopColumn + 1 - c.blankFromRight - c.blankDataColumns * kCodeword;
    Blank(symbol.image, blankFrom, symbol.stopColumn + 1);
    const auto scan =
        ScanPDF417Codewords(symbol.image, PDF417Detector::detect(symbol.image, symbol.area), symbol.area, {});
    ASSERT_EQ(scan.has_value(), c.columns.has_value()) << c.name;
    if (!scan) continue;
    EXPECT_EQ(scan->metadata.columnCount, *c.columns) << c.name;
    EXPECT_EQ(scan->detection.rowsReversed, c.reversed) << c.name;
    if (c.blankFromRight == 0) {
      EXPECT_EQ(scan->detection.codewordWidths.min, kCodeword) << c.name;
      EXPECT_EQ(scan->detection.codewordWidths.max, kCodeword) << c.name;
    }
    // The last of the three data columns drawn holds as many decoded codewords as the first.
    const auto decoded = [&](int index) {
      return std::ranges::count_if(scan->detection.columns[index].codewords, &Codeword::isDecoded);
    };
    if (c.blankDataColumns == 0 && c.statedColumns == 3) {
      EXPECT_EQ(decoded(3), decoded(1)) << c.name;
    }
  }
}

}  // namespace
}  // namespace quorvex::codec::pdf417
