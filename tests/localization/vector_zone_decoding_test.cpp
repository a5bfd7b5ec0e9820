#include "localization/vector_zone_decoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "quorvex/barcode_format.h"
#include "support/drawn_pages.h"
#include "support/symbols.h"

#include "symbology/pdf417/codeword_decoder.h"
#include "symbology/pdf417/micro/variants.h"

namespace quorvex::qcr {
namespace {

constexpr int kModule = 10;

// One module of row `row` from column `column` on, `modules` wide.
ScaledRect ModuleRun(int column, int row, int modules = 1) {
  ScaledRect rect{column * kModule, row * kModule, modules * kModule, kModule};
  rect.centre = {rect.x + rect.width / 2, rect.y + rect.height / 2};
  return rect;
}

// The same rectangles in page units, on a page drawn at scale 1.
std::vector<QVRectF> PageRectsOf(const std::vector<ScaledRect>& rects) {
  std::vector<QVRectF> drawn;
  for (const ScaledRect& rect : rects) {
    drawn.push_back({static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.width),
                     static_cast<float>(rect.height)});
  }
  return drawn;
}

// Blank rows and columns about the modules are cut off and counted; a blank matrix, or one without a blank edge,
// stays as it is.
TEST(DrawnZoneMatrices, AreTrimmedToTheirModules) {
  const struct {
    int width, height;
    std::vector<std::pair<int, int>> set;  // (column, row)
    int removed, trimmedWidth, trimmedHeight;
  } kCases[] = {
      {6, 5, {{2, 1}, {3, 3}}, 4 + 2, 2, 3},
      {3, 2, {{0, 0}, {2, 1}}, 0, 3, 2},
      {4, 4, {}, 0, 4, 4},
  };
  for (const auto& c : kCases) {
    codec::BitMatrix matrix(c.width, c.height);
    for (const auto& [column, row] : c.set) matrix.set(column, row);
    EXPECT_EQ(TrimBitMatrixToContent(matrix), c.removed) << c.width << "x" << c.height;
    EXPECT_EQ(matrix.getWidth(), c.trimmedWidth);
    EXPECT_EQ(matrix.getHeight(), c.trimmedHeight);
    const int left = c.removed > 0 ? 2 : 0;
    const int top = c.removed > 0 ? 1 : 0;
    for (const auto& [column, row] : c.set) EXPECT_TRUE(matrix.get(column - left, row - top));
  }
}

// The modules of the PDF417 symbol character `value` of the row's cluster, from `column` on.
void DrawCodeword(std::vector<ScaledRect>& rects, int value, int row, int column) {
  const int pattern = codec::pdf417::PDF417CodewordDecoder::lookupPattern(value, row % 3 * 3);
  ASSERT_GT(pattern, 0);
  for (int k = 0; k < codec::pdf417::kCodewordModules; ++k) {
    if (pattern & (1 << (codec::pdf417::kCodewordModules - 1 - k))) rects.push_back(ModuleRun(column + k, row));
  }
}

// Reads the rectangles as a PDF417 zone of that many modules across and rows down, without its right side.
ZoneReading ReadPdf417Zone(int columns, int rows, std::vector<ScaledRect> rects) {
  rects.push_back(ModuleRun(columns - 1, rows - 1));  // so that the matrix keeps its width
  QCR_CodeArea zone(columns * kModule, rows * kModule);
  zone.SetVertices({QVPoint{0, 0}, QVPoint{columns * kModule, 0}, QVPoint{columns * kModule, rows * kModule},
                    QVPoint{0, rows * kModule}});
  zone.format.Add(family::kPdf417);
  zone.moduleSize = kModule;
  zone.angle = 0;
  return DecodePdf417Zone(zone, {.scale = 1, .rects = rects});
}

constexpr int kTwoCodewordColumns = 52;  // 18 outside columns and two codeword columns

// A PDF417 zone whose first codeword column begins so far right that the next column would run past the matrix: the
// attempt ends there instead of reading modules outside it.
TEST(DrawnPdf417Zones, ColumnsThatRunPastTheMatrixEndTheAttempt) {
  std::vector<ScaledRect> rects;
  for (const int column : {0, 2, 4, 6}) rects.push_back(ModuleRun(column, 0));
  DrawCodeword(rects, 0, 0, 20);
  const ZoneReading reading = ReadPdf417Zone(kTwoCodewordColumns, 3, rects);
  EXPECT_EQ(reading.outcome, ZoneOutcome::Retry);
  EXPECT_FALSE(reading.result);
}

// A PDF417 whose second row's left indicator names no error-correction level (0 to 8 are the levels) is not read:
// a level of 31 would leave no check word, so the codewords would be taken unchecked.
TEST(DrawnPdf417Zones, AnIndicatorBeyondTheLevelsEndsTheAttempt) {
  constexpr int kRows = 4;
  constexpr int kFirstCodewordColumn = 10;
  constexpr int kSecondRowIndicator = 3 * 31;
  constexpr int kData[kRows] = {kRows, 1, 1, 1};  // the length, then two letters a codeword
  std::vector<ScaledRect> rects;
  for (int row = 0; row < kRows; ++row) {
    for (const int column : {0, 2, 4, 6}) rects.push_back(ModuleRun(column, row));
    DrawCodeword(rects, row == 1 ? kSecondRowIndicator : 0, row, kFirstCodewordColumn);
    DrawCodeword(rects, kData[row], row, kFirstCodewordColumn + codec::pdf417::kCodewordModules);
  }
  const ZoneReading reading = ReadPdf417Zone(kTwoCodewordColumns, kRows, rects);
  EXPECT_EQ(reading.outcome, ZoneOutcome::Retry);
  EXPECT_FALSE(reading.result);
}

// The rows of a matrix, "X" for a set module.
std::vector<std::string> RowsOf(const codec::BitMatrix& matrix) {
  std::vector<std::string> rows;
  for (int y = 0; y < matrix.getHeight(); ++y) {
    std::string& row = rows.emplace_back();
    for (int x = 0; x < matrix.getWidth(); ++x) row += matrix.get(x, y) ? 'X' : '.';
  }
  return rows;
}

// A zone's rectangles become modules of the module size across and the module height (the module size when none is
// given) down; a zone that runs down the page counts its modules along its own edges and is turned to lie across.
TEST(DrawnZoneMatrices, CountModulesAlongTheZoneAndTurnAVerticalOne) {
  constexpr QuadPoints kAcross{QVPoint{0, 0}, QVPoint{50, 0}, QVPoint{50, 30}, QVPoint{0, 30}};
  constexpr QuadPoints kDownThePage{QVPoint{30, 0}, QVPoint{30, 50}, QVPoint{0, 50}, QVPoint{0, 0}};
  const struct {
    QuadPoints corners;
    float moduleHeight;  // -1 for none
    std::vector<ScaledRect> rects;
    std::vector<std::string> rows;
  } kCases[] = {
      {kAcross, 15, {{0, 0, 10, 30}, {40, 15, 10, 15}}, {"X....", "X...X"}},
      {kDownThePage, -1, {{0, 0, 10, 50}, {20, 0, 10, 10}}, {"XXXXX", ".....", "....X"}},
      {kDownThePage, 15, {{0, 0, 15, 50}, {15, 0, 15, 10}}, {"XXXXX", "....X"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "module height " << c.moduleHeight << ", first corner " << c.corners[0].x);
    QCR_CodeArea zone(1000, 1000);
    zone.SetVertices(c.corners);
    zone.moduleSize = kModule;
    const std::vector<int> indices{0, 1};
    const auto matrix = RasterizeRectsToBitMatrix(zone, c.rects, indices, c.moduleHeight);
    ASSERT_TRUE(matrix);
    EXPECT_EQ(RowsOf(*matrix), c.rows);
  }
}

// The module check of a PDF417 zone: with its narrowest drawn bar near the zone's module size, the first of that
// width plus one, the width, the width less one and the module size that spans the zone's top edge as the 18 columns
// outside the codewords and a whole number of codewords becomes the module size; with none of them the zone is
// dropped. A vertical zone measures its bars by their heights.
TEST(DrawnPdf417Zones, TakeTheFirstModuleThatSpansWholeCodewords) {
  const struct {
    int edgeLength;
    int angle;
    ScaledRect narrowest;
    float moduleSize;  // after the check
    bool dropped;
  } kCases[] = {
      {1880, 0, {0, 0, 10, 30}, 11, false},  // 171 and 188 modules both fit: the wider module is tried first
      {1845, 0, {0, 0, 10, 30}, 9, false},   // only 205 modules of 9 fit
      {1900, 0, {0, 0, 10, 30}, 10, true},   // 173, 190 and 211 modules do not
      {1900, 0, {0, 0, 12, 30}, 10, false},  // 12 is no bar of a module of 10: no check
      {1900, 90, {0, 0, 30, 10}, 10, true},  // turned: its narrowest bar is 10 high
      {1900, 0, {0, 0, 30, 10}, 10, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "edge " << c.edgeLength << ", angle " << c.angle << ", bar " << c.narrowest.width
                                    << "x" << c.narrowest.height);
    QCR_CodeArea zone(4000, 4000);
    zone.SetVertices({QVPoint{0, 0}, QVPoint{c.edgeLength, 0}, QVPoint{c.edgeLength, 100}, QVPoint{0, 100}});
    zone.format.Add(family::kPdf417);
    zone.moduleSize = kModule;
    zone.angle = c.angle;
    // A wide bar at the far end keeps the matrix wide enough to be read.
    const std::vector<ScaledRect> rects{c.narrowest, {c.edgeLength - 40, 0, 30, 30}};
    const ZoneReading reading = DecodePdf417Zone(zone, {.scale = 1, .rects = rects});
    EXPECT_EQ(reading.outcome == ZoneOutcome::Dropped, c.dropped);
    EXPECT_EQ(zone.moduleSize, c.moduleSize);
  }
}

// An even count of widths loses the first when it is wider than the last, else the last; an odd count keeps all.
TEST(DrawnLinearZones, AnEvenCountOfWidthsLosesOneEnd) {
  const struct {
    std::vector<int> widths, kept;
  } kCases[] = {
      {{5, 2, 3, 4}, {2, 3, 4}}, {{2, 3, 4, 5}, {2, 3, 4}}, {{4, 1, 1, 4}, {4, 1, 1}}, {{1, 2, 3}, {1, 2, 3}}};
  for (const auto& c : kCases) {
    std::vector<int> widths = c.widths;
    DropUnpairedEndWidth(widths);
    EXPECT_EQ(widths, c.kept) << testing::PrintToString(c.widths);
  }
}

// A square symbol as drawn rectangles, one a module, as it stands, turned half round or mirrored (read across its
// diagonal).
enum class DrawnPose { AsItStands, Turned, Mirrored };

std::vector<ScaledRect> SquareModuleRects(const QVMatrix& modules, DrawnPose pose) {
  std::vector<ScaledRect> rects;
  const int columns = modules.GetCols(), rows = modules.GetRows();
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      if (modules.at(x, y) != kInk) continue;
      switch (pose) {
        case DrawnPose::AsItStands:
          rects.push_back(ModuleRun(x, y));
          break;
        case DrawnPose::Turned:
          rects.push_back(ModuleRun(columns - 1 - x, rows - 1 - y));
          break;
        case DrawnPose::Mirrored:
          rects.push_back(ModuleRun(y, x));
          break;
      }
    }
  }
  return rects;
}

// A drawn QR or DataMatrix symbol is read as it stands or turned half round, never mirrored: a page draws symbols the
// right way round, so a mirrored reading would be of something else.
TEST(DrawnSquareModuleZones, ReadAsTheyStandOrTurnedButNotMirrored) {
  const struct {
    int symbology;
    FormatFamily family;
    uint64_t format;
  } kSymbols[] = {{BARCODE_QRCODE, family::kQr, BF_QR_CODE}, {BARCODE_DATAMATRIX, family::kDataMatrix, BF_DATAMATRIX}};
  const std::string text = "Dock 12";
  for (const auto& symbol : kSymbols) {
    const QVMatrix modules = test::EncodeModules({.symbology = symbol.symbology, .data = text});
    for (const DrawnPose pose : {DrawnPose::AsItStands, DrawnPose::Turned, DrawnPose::Mirrored}) {
      SCOPED_TRACE(testing::Message() << "symbology " << symbol.symbology << ", pose " << static_cast<int>(pose));
      const int side = modules.GetCols() * kModule;
      QCR_CodeArea zone(side, side);
      zone.SetVertices({QVPoint{0, 0}, QVPoint{side, 0}, QVPoint{side, side}, QVPoint{0, side}});
      zone.format.Add(symbol.family);
      zone.moduleSize = kModule;
      zone.angle = 0;
      const std::vector<ScaledRect> rects = SquareModuleRects(modules, pose);
      const std::vector<QVRectF> drawn = PageRectsOf(rects);
      const ZoneReading reading = DecodeSquareModuleZone(zone, {.scale = 1, .rects = rects, .pageRects = drawn});
      if (pose == DrawnPose::Mirrored) {
        EXPECT_NE(reading.outcome, ZoneOutcome::Decoded);
        continue;
      }
      ASSERT_EQ(reading.outcome, ZoneOutcome::Decoded);
      EXPECT_EQ(reading.result->text, text);
      EXPECT_EQ(reading.result->format, symbol.format);
      EXPECT_EQ(reading.result->angle, pose == DrawnPose::Turned ? 180 : 0);
      EXPECT_FALSE(reading.result->mirrored);
      if (symbol.family != family::kDataMatrix) continue;
      EXPECT_EQ(reading.result->errorCorrectionLevel, 5);
      EXPECT_EQ(reading.result->dataMatrixDetails.rows, modules.GetRows());
      EXPECT_EQ(reading.result->dataMatrixDetails.columns, modules.GetCols());
    }
  }
}

// A square-module zone whose module size is below 10 is dropped before its rectangles are looked at, even where they
// would tell a module of 10; from 10 on it is read.
TEST(DrawnSquareModuleZones, DropZonesOfModulesBelowTen) {
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_QRCODE, .data = "Dock 12"});
  const std::vector<ScaledRect> rects = SquareModuleRects(modules, DrawnPose::AsItStands);
  const std::vector<QVRectF> drawn = PageRectsOf(rects);
  const int side = modules.GetCols() * kModule;
  const struct {
    float moduleSize;
    ZoneOutcome outcome;
  } kCases[] = {{9.9f, ZoneOutcome::Dropped}, {10, ZoneOutcome::Decoded}};
  for (const auto& c : kCases) {
    QCR_CodeArea zone(side, side);
    zone.SetVertices({QVPoint{0, 0}, QVPoint{side, 0}, QVPoint{side, side}, QVPoint{0, side}});
    zone.format.Add(family::kQr);
    zone.moduleSize = c.moduleSize;
    zone.angle = 0;
    EXPECT_EQ(DecodeSquareModuleZone(zone, {.scale = 1, .rects = rects, .pageRects = drawn}).outcome, c.outcome)
        << c.moduleSize;
  }
}

// The modules turned clockwise by `quarterTurns` quarter turns, as rectangles, with a stray module `extraColumns`
// columns right of the symbol's top right corner and one `extraRows` rows below its bottom left corner when asked.
std::vector<ScaledRect> TurnedModuleRects(const QVMatrix& modules, int quarterTurns, int extraColumns = 0,
                                          int extraRows = 0) {
  std::vector<ScaledRect> rects;
  const int side = modules.GetCols();
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      if (modules.at(x, y) != kInk) continue;
      int column = x, row = y;
      for (int turn = 0; turn < quarterTurns; ++turn) std::tie(column, row) = std::pair{side - 1 - row, column};
      rects.push_back(ModuleRun(column, row));
    }
  }
  if (extraColumns > 0) rects.push_back(ModuleRun(side - 1 + extraColumns, 0));
  if (extraRows > 0) rects.push_back(ModuleRun(0, side - 1 + extraRows));
  return rects;
}

// A drawn compact Aztec symbol reads however it is turned: orientation marks found on the right or the left side turn
// the matrix a quarter round and the angle by 90 degrees before it is read as it lies and turned half round. A matrix
// of an even count of columns or of rows has no centre module and is dropped, even where the ring, centred by the
// columns, could still be read. The zone takes its module size from the drawn square modules.
TEST(DrawnAztecZones, ReadTurnedEveryQuarterAndDropEvenMatrices) {
  const std::string text = "Bay 3";
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_AZTEC, .data = text});
  ASSERT_EQ(modules.GetCols(), 15);
  const struct {
    int quarterTurns, extraColumns, extraRows;
    ZoneOutcome outcome;
    int angle;
  } kCases[] = {{0, 0, 0, ZoneOutcome::Decoded, 0},   {1, 0, 0, ZoneOutcome::Decoded, 270},
                {2, 0, 0, ZoneOutcome::Decoded, 180}, {3, 0, 0, ZoneOutcome::Decoded, 90},
                {0, 1, 0, ZoneOutcome::Dropped, 0},   {0, 0, 1, ZoneOutcome::Dropped, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.quarterTurns << " quarter turns, " << c.extraColumns << " columns and "
                                    << c.extraRows << " rows more");
    const int columns = modules.GetCols() + c.extraColumns;
    const int rows = modules.GetRows() + c.extraRows;
    QCR_CodeArea zone(4000, 4000);
    zone.SetVertices({QVPoint{0, 0}, QVPoint{columns * kModule, 0}, QVPoint{columns * kModule, rows * kModule},
                      QVPoint{0, rows * kModule}});
    zone.format.Add(family::kAztec);
    zone.aztec.kind = AztecCoreKind::Compact;
    zone.moduleSize = kModule - 3;  // the drawn square modules tell the right size
    zone.angle = 0;
    const std::vector<ScaledRect> rects = TurnedModuleRects(modules, c.quarterTurns, c.extraColumns, c.extraRows);
    const std::vector<QVRectF> drawn = PageRectsOf(rects);
    const ZoneReading reading = DecodeAztecZone(zone, {.scale = 1, .rects = rects, .pageRects = drawn});
    ASSERT_EQ(reading.outcome, c.outcome);
    EXPECT_EQ(zone.moduleSize, kModule);
    if (c.outcome != ZoneOutcome::Decoded) continue;
    EXPECT_EQ(reading.result->text, text);
    EXPECT_EQ(reading.result->angle, c.angle);
  }
}

// A MicroPDF417 or PDF417 drawn by the encoder, as a zone round it on a page of whole units, turned half round when
// asked.
struct DrawnStackedSymbol {
  QCR_CodeArea zone{100000, 100000};
  std::vector<ScaledRect> rects;
};

DrawnStackedSymbol DrawStacked(const test::SymbolRequest& spec, bool turned) {
  constexpr float kUnits = 10;
  const test::DrawnPage drawn = test::DrawSymbolAsShapes(spec, kUnits, {0, 0});
  const auto right = static_cast<int>(drawn.corners[1].x), bottom = static_cast<int>(drawn.corners[2].y);
  DrawnStackedSymbol symbol;
  for (const QVRectF& drawnRect : drawn.page.GetVectorRects().rects) {
    ScaledRect rect{static_cast<int>(drawnRect.x), static_cast<int>(drawnRect.y), static_cast<int>(drawnRect.width),
                    static_cast<int>(drawnRect.height)};
    if (turned) rect = {right - rect.x - rect.width, bottom - rect.y - rect.height, rect.width, rect.height};
    rect.centre = {rect.x + rect.width / 2, rect.y + rect.height / 2};
    symbol.rects.push_back(rect);
  }
  const QVPoint topLeft{static_cast<int>(drawn.corners[0].x), static_cast<int>(drawn.corners[0].y)};
  symbol.zone.SetVertices({topLeft, QVPoint{right, topLeft.y}, QVPoint{right, bottom}, QVPoint{topLeft.x, bottom}});
  symbol.zone.format.Add(spec.symbology == BARCODE_PDF417 ? family::kPdf417 : family::kMicroPdf417);
  symbol.zone.angle = 0;
  return symbol;
}

DrawnStackedSymbol DrawMicroPdf417(const std::string& text, int columns, bool turned) {
  return DrawStacked({BARCODE_MICROPDF417, text, -1, columns}, turned);
}

// Every data column count, as drawn and turned half round; the zone's module size comes from the drawn modules.
TEST(DrawnMicroPdf417Zones, ReadEveryColumnCountBothWays) {
  const std::string text = "Parcel 4711 for dock 12, bay 3";
  for (const int columns : {1, 2, 3, 4}) {
    for (const bool turned : {false, true}) {
      SCOPED_TRACE(testing::Message() << columns << " columns, turned " << turned);
      DrawnStackedSymbol symbol = DrawMicroPdf417(text, columns, turned);
      symbol.zone.moduleSize = 3;
      const ZoneReading reading = DecodeMicroPdf417Zone(symbol.zone, {.scale = 1, .rects = symbol.rects});
      ASSERT_EQ(reading.outcome, ZoneOutcome::Decoded);
      EXPECT_EQ(reading.result->text, text);
      EXPECT_EQ(reading.result->format, BF_MICRO_PDF417);
      EXPECT_EQ(reading.result->angle, turned ? 180 : 0);
      EXPECT_EQ(reading.result->moduleSize, 10);
      // The level is the symbol size's whole count of check words, as the image reader gives it.
      const int rows = reading.result->moduleMatrix.getHeight();
      const auto variants = codec::pdf417::MicroPDF417Variants();
      const auto variant =
          std::ranges::find_if(variants, [&](const auto& v) { return v.dataColumns == columns && v.rows == rows; });
      ASSERT_NE(variant, variants.end()) << rows << " rows";
      EXPECT_EQ(reading.result->errorCorrectionLevel, variant->checkWords);
    }
  }
}

// A drawn PDF417 tells the error-correction level it was made with, its rows and data columns, and the codewords of
// its data columns.
TEST(DrawnPdf417Zones, TellTheirErrorCorrectionLevel) {
  constexpr int kDataColumns = 3;
  for (const int level : {2, 5}) {
    SCOPED_TRACE(level);
    DrawnStackedSymbol symbol = DrawStacked({BARCODE_PDF417, "Parcel 4711 for dock 12", level, kDataColumns}, false);
    symbol.zone.pdf417.stopPatternFound = true;
    symbol.zone.moduleSize = 10;
    const ZoneReading reading = DecodePdf417Zone(symbol.zone, {.scale = 1, .rects = symbol.rects});
    ASSERT_EQ(reading.outcome, ZoneOutcome::Decoded);
    EXPECT_EQ(reading.result->text, "Parcel 4711 for dock 12");
    EXPECT_EQ(reading.result->errorCorrectionLevel, level);
    const codec::PDF417Details& details = reading.result->pdf417Details;
    EXPECT_EQ(details.errorCorrectionLevel, level);
    EXPECT_EQ(details.columns, kDataColumns);
    EXPECT_EQ(details.rows, reading.result->moduleMatrix.getHeight());
    EXPECT_EQ(details.codewords.size(), static_cast<size_t>(details.rows * kDataColumns));
  }
}

// A symbol whose row count MicroPDF417 does not have for its columns (its last row lost) is not read, and may be tried
// again; one narrower than any MicroPDF417 is dropped.
TEST(DrawnMicroPdf417Zones, RefuseSizesThatMicroPdf417DoesNotHave) {
  DrawnStackedSymbol symbol = DrawMicroPdf417("Dock 12", 4, false);
  const int bottom = symbol.zone.GetVertex(2).y;
  const int rowHeight = std::ranges::min(symbol.rects, {}, &ScaledRect::height).height;
  std::erase_if(symbol.rects, [&](const ScaledRect& rect) { return rect.y + rect.height > bottom - rowHeight; });
  EXPECT_EQ(DecodeMicroPdf417Zone(symbol.zone, {.scale = 1, .rects = symbol.rects}).outcome, ZoneOutcome::Retry);

  QCR_CodeArea narrow(1000, 1000);
  narrow.SetVertices({QVPoint{0, 0}, QVPoint{200, 0}, QVPoint{200, 40}, QVPoint{0, 40}});
  narrow.format.Add(family::kMicroPdf417);
  narrow.angle = 0;
  const std::vector<ScaledRect> bars{ModuleRun(0, 0), ModuleRun(19, 1)};
  EXPECT_EQ(DecodeMicroPdf417Zone(narrow, {.scale = 1, .rects = bars}).outcome, ZoneOutcome::Dropped);
}

// The states of a drawn four-state symbol, by where each bar begins and ends against the tallest bars.
std::vector<int> BarStatesOf(const QVImageData& page) {
  std::vector<QVRectF> bars = page.GetVectorRects().rects;
  std::ranges::sort(bars, {}, &QVRectF::x);
  float top = bars.front().y, bottom = top;
  for (const QVRectF& bar : bars) {
    top = std::min(top, bar.y);
    bottom = std::max(bottom, bar.y + bar.height);
  }
  std::vector<int> states;
  for (const QVRectF& bar : bars) {
    const bool up = bar.y == top, down = bar.y + bar.height == bottom;
    states.push_back(up ? (down ? 0 : 1) : (down ? 2 : 3));
  }
  return states;
}

// A drawn four-state symbol's bars on a zone of 64 times the page's units: 90 by 10 units, module 127.9.
QCR_CodeArea DrawnFourStateZone(const test::SymbolRequest& symbol) {
  const test::DrawnPage drawn = test::DrawSymbolAsShapes(symbol, 1, {0, 0});
  QCR_CodeArea zone(100000, 100000);
  zone.SetVertices({QVPoint{640, 640}, QVPoint{6400, 640}, QVPoint{6400, 1280}, QVPoint{640, 1280}});
  zone.moduleSize = 127.9f;
  zone.postal.kind = PostalKind::FourState;
  zone.postal.barStates = BarStatesOf(drawn.page);
  return zone;
}

// A reading of the symbol turned half round: its angle turned by 180 degrees and its corners two places on.
void ExpectTurnedHalfRound(const codec::Result& turned, const codec::Result& upright) {
  EXPECT_EQ(turned.angle, (upright.angle + 180) % 360);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(turned.points[i].x, upright.points[(i + 2) % 4].x) << "corner " << i;
    EXPECT_EQ(turned.points[i].y, upright.points[(i + 2) % 4].y) << "corner " << i;
  }
}

// A KIX symbol reads both ways: the turned reading is a further result, and it lies where the symbol lies, turned half
// round, as every further result does.
TEST(DrawnPostalZones, FurtherReadingsAreTheSymbolTurned) {
  constexpr int kScale = 64;
  QCR_CodeArea zone = DrawnFourStateZone({BARCODE_KIX, "2500GG30250"});
  QCR_BarcodeReaderTaskSetting task;
  task.SetBarcodeFormatIds(BF_KIX);

  const QVRef<codec::Result> result = DecodePostalZoneStates(task, zone, kScale);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "2500GG30250");
  EXPECT_EQ(result->moduleSize, 1);
  EXPECT_EQ(result->width, 90);
  EXPECT_EQ(result->height, 10);
  ASSERT_FALSE(result->extraResults.empty());
  for (const QVRef<codec::Result>& extra : result->extraResults) {
    ASSERT_EQ(extra->points.size(), 4u);
    ExpectTurnedHalfRound(*extra, *result);
  }
}

// Bars listed from the other end, upside down, are read in reverse: the reading lies turned half round.
TEST(DrawnPostalZones, ReadingsInReverseLieTurned) {
  constexpr int kScale = 64;
  QCR_CodeArea zone = DrawnFourStateZone({BARCODE_RM4SCC, "SN34RD1A"});
  QCR_BarcodeReaderTaskSetting task;
  task.SetBarcodeFormatIds(BF_RM4SCC);
  const QVRef<codec::Result> upright = DecodePostalZoneStates(task, zone, kScale);
  ASSERT_TRUE(upright);
  ASSERT_FALSE(upright->reversed);

  std::ranges::reverse(zone.postal.barStates);
  for (int& state : zone.postal.barStates) state = state == 1 ? 2 : state == 2 ? 1 : state;
  const QVRef<codec::Result> turned = DecodePostalZoneStates(task, zone, kScale);
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->text, upright->text);
  EXPECT_TRUE(turned->reversed);
  ASSERT_EQ(turned->points.size(), 4u);
  ExpectTurnedHalfRound(*turned, *upright);
}

// Sizes go back to page units truncated: a module of 127.9 at 64 times is 1, an edge of 100 is 1. Every drawn bar is
// as sure as a measured bar of score 90, and so is the reading.
TEST(DrawnPostalZones, SizesAreTruncatedToPageUnitsAndTheReadingScoredFrom90) {
  QCR_CodeArea zone = DrawnFourStateZone({BARCODE_RM4SCC, "SN34RD1A"});
  zone.SetVertices({QVPoint{640, 640}, QVPoint{1280, 640}, QVPoint{1280, 740}, QVPoint{640, 740}});
  QCR_BarcodeReaderTaskSetting task;
  task.SetBarcodeFormatIds(BF_RM4SCC);
  const QVRef<codec::Result> result = DecodePostalZoneStates(task, zone, 64);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->moduleSize, 1);
  EXPECT_EQ(result->width, 10);
  EXPECT_EQ(result->height, 1);
  EXPECT_EQ(result->confidence, 90);
}

// A four-state value outside 0 to 3 is a bar with neither ascender nor descender: in place of every tracker, the
// symbol reads the same.
TEST(DrawnPostalZones, AStateOutsideTheFourIsATracker) {
  constexpr int kTracker = 3;
  QCR_CodeArea zone = DrawnFourStateZone({BARCODE_RM4SCC, "SN34RD1A"});
  QCR_BarcodeReaderTaskSetting task;
  task.SetBarcodeFormatIds(BF_RM4SCC);
  ASSERT_GT(std::ranges::count(zone.postal.barStates, kTracker), 0);
  std::ranges::replace(zone.postal.barStates, kTracker, 7);
  const QVRef<codec::Result> result = DecodePostalZoneStates(task, zone, 64);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "SN34RD1A");
}

}  // namespace
}  // namespace quorvex::qcr
