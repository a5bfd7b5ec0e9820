#include <gtest/gtest.h>

#include "locators/contour/matrix_contour_locators.h"
#include "locators/contour/oned_contour_locator.h"
#include "locators/lines/aztec_line_locator.h"
#include "locators/lines/column_spans.h"
#include "locators/lines/line_locator_base.h"
#include "locators/lines/zone_line_locator.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

const std::string kText = "The quick brown fox jumps over the lazy dog";

CodeAreaList LocateByContours(QVContourImg& contours) {
  contours.ClassifyContours();
  QVSpatialIndexOfPolygons index(contours.GetBinImgHeight(), contours.GetBinImgWidth());
  index.InsertBlocksToSpatialIndex(contours.GetOnedPdf417ConnBlockSet());
  const NeighbourList centres{Alignment::Middle, &index};
  BlockFlags flags(contours.BarBlockCount());
  CodeAreaList areas;
  for (int seed = 0; seed < contours.BarBlockCount(); ++seed) {
    if (flags[seed] & kBlockUsed) continue;
    ContourZoneInfo zone;
    AssembleBlocksToZones(contours, seed, zone, std::span(&centres, 1), AssemblyMode::Linear, flags);
    QCR1DContourLocator(contours).LocateZone(areas, seed, zone, flags);
  }
  QCRQRContourLocator(contours).GetAssembledQRCodeArea(areas, index);
  SortCodeAreasByArea(areas);
  return areas;
}

CodeAreaList LocateByLines(QVContourImg& contours) {
  const QVImgLineSet lineSet(contours);
  CodeAreaList areas;
  QCRBarcodeZoneLineLocator(contours, lineSet, {}).IterateLinesToAssembleCode(areas);
  return areas;
}

struct Case {
  test::SymbolRequest request;
  FormatFamily family;
  bool isOriented;              // vertex 0 is the symbol's top left; otherwise it may be the opposite corner
  bool startsAnywhere = false;  // vertex 0 may be any corner, as the bullseye does not tell
};

void ExpectLargestAreaOnSymbol(CodeAreaList (*locate)(QVContourImg&), const Case& symbol) {
  constexpr int kPixelsPerModule = 4;
  for (const double degrees : {0, 33, 90, 135, 200, 290}) {
    SCOPED_TRACE(testing::Message() << "symbology " << symbol.request.symbology << ", " << degrees << " degrees");
    const test::Picture picture = test::Turned(test::DrawSymbol(symbol.request, kPixelsPerModule), degrees);
    QVContourImg contours(test::Binary(picture));
    contours.SetOptionBarcodeFormat(BF_DEFAULT);
    const CodeAreaList areas = locate(contours);
    if (areas.empty()) {
      ADD_FAILURE() << "no area";
      continue;
    }
    const QCR_CodeArea& area = *areas.front();
    EXPECT_TRUE(area.format.Has(symbol.family)) << area.ToString();
    const auto misplacement = [&](int turn) {
      double farthest = 0;
      for (int i = 0; i < 4; ++i)
        farthest = std::max(farthest, area.GetVertex(i + turn).DistanceTo(picture.corners[i]));
      return farthest;
    };
    const double error = symbol.isOriented ? misplacement(0)
                         : symbol.startsAnywhere
                             ? std::min({misplacement(0), misplacement(1), misplacement(2), misplacement(3)})
                             : std::min(misplacement(0), misplacement(2));
    EXPECT_LE(error, 2 * kPixelsPerModule) << area.ToString();
  }
}

const Case kCode128{{.symbology = BARCODE_CODE128, .data = "Located-128", .height = 30}, family::kOneD, false};
const Case kPdf417{{.symbology = BARCODE_PDF417, .data = kText + kText, .option2 = 4}, family::kPdf417, true};
const Case kMicroPdf417{
    {.symbology = BARCODE_MICROPDF417, .data = kText + kText, .option2 = 3}, family::kMicroPdf417, true};
const Case kQr{{.symbology = BARCODE_QRCODE, .data = kText}, family::kQr, true};
const Case kDataMatrix{{.symbology = BARCODE_DATAMATRIX, .data = kText}, family::kDataMatrix, true};
const Case kAztec{{.symbology = BARCODE_AZTEC, .data = kText}, family::kAztec, false, true};

TEST(ContourLocators, OutlineTheSymbolAtAnyAngle) {
  for (const Case& symbol : {kCode128, kPdf417, kMicroPdf417, kQr}) ExpectLargestAreaOnSymbol(LocateByContours, symbol);
}

// With one of its three finder patterns blotted out, a QR symbol still has an area: the two patterns left span it.
TEST(ContourLocators, OutlineAQrSymbolFromTwoOfItsFinderPatterns) {
  constexpr int kPixelsPerModule = 4;
  constexpr int kPatternPixels = 8 * kPixelsPerModule;  // with its separator
  test::Picture drawn = test::DrawSymbol(kQr.request, kPixelsPerModule);
  const QVPoint bottomLeft = drawn.corners[3];
  for (int y = bottomLeft.y - kPatternPixels + 1; y <= bottomLeft.y; ++y) {
    for (int x = bottomLeft.x; x < bottomLeft.x + kPatternPixels; ++x) drawn.gray.at(x, y) = 255;
  }
  for (const double degrees : {0, 33, 200}) {
    SCOPED_TRACE(testing::Message() << degrees << " degrees");
    const test::Picture picture = test::Turned(drawn, degrees);
    QVContourImg contours(test::Binary(picture));
    contours.SetOptionBarcodeFormat(BF_DEFAULT);
    const CodeAreaList areas = LocateByContours(contours);
    const auto onSymbol = std::ranges::find_if(areas, [&](const QVRef<QCR_CodeArea>& area) {
      if (!area->format.Has(family::kQr)) return false;
      for (int turn = 0; turn < 4; ++turn) {
        double farthest = 0;
        for (int i = 0; i < 4; ++i)
          farthest = std::max(farthest, area->GetVertex(i + turn).DistanceTo(picture.corners[i]));
        if (farthest <= 2 * kPixelsPerModule) return true;
      }
      return false;
    });
    EXPECT_NE(onSymbol, areas.end()) << areas.size() << " areas";
  }
}

TEST(LineLocators, OutlineTheSymbolAtAnyAngle) {
  for (const Case& symbol : {kCode128, kPdf417, kQr, kDataMatrix, kAztec}) {
    ExpectLargestAreaOnSymbol(LocateByLines, symbol);
  }
}

// A solid arm of the L has to be 20 pixels long: a 10 x 10 symbol of 2 pixel modules falls just short. An L that
// opens to the other side, as a light symbol on a dark ground does, is not taken unless the settings ask for that.
TEST(LineLocators, FindADataMatrixLOfLongEnoughArmsOnALightGround) {
  const struct {
    int version;
    int pixelsPerModule;
    bool inverted;
    bool found;
  } kCases[] = {
      {1, 2, false, false}, {2, 2, false, true}, {1, 3, false, true}, {3, 4, false, true}, {3, 4, true, false}};
  for (const auto& c : kCases) {
    test::Picture picture =
        test::DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = "x", .option2 = c.version}, c.pixelsPerModule);
    if (c.inverted) {
      for (int y = 0; y < picture.gray.GetRows(); ++y) {
        for (int x = 0; x < picture.gray.GetCols(); ++x) picture.gray.at(x, y) = 255 - picture.gray.at(x, y);
      }
    }
    QVContourImg contours(test::Binary(picture));
    contours.SetOptionBarcodeFormat(BF_DEFAULT);
    const CodeAreaList areas = LocateByLines(contours);
    const bool found = std::ranges::any_of(areas, [](const QVRef<QCR_CodeArea>& area) {
      return area->format.Has(family::kDataMatrix) && area->localizationMode == LM_LINES;
    });
    EXPECT_EQ(found, c.found) << c.version << " at " << c.pixelsPerModule << (c.inverted ? " inverted" : "");
  }
}

// The offsets from a rune's core to its border are a few pixels that must agree within a tenth: they are measured
// between where the lines lie, not between their pixel ends, which on a slanted edge stray by half a pixel.
TEST(LineLocators, OutlineAztecRunesTurnedByAnyAngle) {
  constexpr int kPixelsPerModule = 4;
  for (const std::string data : {"9", "200", "255"}) {
    const test::Picture upright = test::DrawSymbol({.symbology = BARCODE_AZRUNE, .data = data}, kPixelsPerModule);
    for (int degrees = 0; degrees < 90; degrees += 3) {
      SCOPED_TRACE(testing::Message() << "rune " << data << ", " << degrees << " degrees");
      const test::Picture picture = test::Turned(upright, degrees);
      QVContourImg contours(test::Binary(picture));
      contours.SetOptionBarcodeFormat(BF_AZTEC);
      const CodeAreaList areas = LocateByLines(contours);
      const auto rune = std::ranges::find_if(areas, [](const auto& area) { return area->format.Has(family::kAztec); });
      if (rune == areas.end()) {
        ADD_FAILURE() << "no area";
        continue;
      }
      double error = std::numeric_limits<double>::max();
      for (int turn = 0; turn < 4; ++turn) {
        double farthest = 0;
        for (int i = 0; i < 4; ++i) {
          farthest = std::max(farthest, (*rune)->GetVertex(i + turn).DistanceTo(picture.corners[i]));
        }
        error = std::min(error, farthest);
      }
      EXPECT_LE(error, kPixelsPerModule) << (*rune)->ToString();
    }
  }
}

// Across a bullseye: eleven rings of a full-range symbol, seven of a compact one, or runs too uneven for either.
TEST(LineLocators, CountTheRingsAcrossABullseye) {
  const struct {
    std::vector<int> runs;
    int rings;
  } kCases[] = {
      {{4, 5, 4, 4, 5, 3, 4, 4, 5, 4, 4}, 11},
      {{9, 4, 5, 4, 4, 5, 3, 4, 20}, 7},
      {{4, 5, 4, 12, 5, 3, 4, 4, 5, 4, 4}, 7},
      {{4, 12, 4, 12, 4, 12, 4, 12, 4}, -1},
  };
  for (const auto& c : kCases) {
    QVMatrix image(20, 120);
    int x = 0;
    for (size_t i = 0; i < c.runs.size(); x += c.runs[i], ++i) {
      if (i % 2 == 0) image.Fill({x, 0, c.runs[i], 20}, kInk);
    }
    const QVContourImg source(image);
    const QVImgLineSet lineSet(source);
    LineStates states(lineSet.GetLinesVec().size());
    const QCRAztecLineLocator locator(source, lineSet, states);
    EXPECT_EQ(locator.CountRingRuns({0, 10}, {x - 1, 10}), c.rings) << testing::PrintToString(c.runs);
  }
}

// Nine columns of one width between ten straight edges, some of which bound their column from the other side. An
// image's edges must nearly all agree; where shapes are drawn side by side, more of them may disagree.
TEST(LineLocators, TellAColumnFieldByTheDirectionsOfItsEdges) {
  constexpr int kEdges = 10;
  constexpr float kColumnWidth = 20;
  const struct {
    std::vector<int> againstSeed;
    bool isDrawn;
    bool isField;
  } kCases[] = {{{4}, false, true},
                {{1, 5}, false, false},
                {{1, 5}, true, true},
                {{1, 5, 8}, true, true},
                {{1, 4, 6, 8}, true, false}};
  QV_ContourLine seed({0, 0}, {0, 100});
  seed.length = 100;
  const std::vector<QV_ContourLine> lines(kEdges, seed);
  for (const auto& c : kCases) {
    std::vector<ZoneMemberRecord> edges(kEdges);
    for (int i = 0; i < kEdges; ++i) {
      edges[i].index = i;
      edges[i].offset = i + 1 < kEdges ? kColumnWidth : std::numeric_limits<float>::max();
      edges[i].sameDirection = std::ranges::find(c.againstSeed, i) == c.againstSeed.end();
    }
    const auto field = AnalyseSpans(edges, lines, seed, c.isDrawn);
    ASSERT_EQ(field.has_value(), c.isField) << testing::PrintToString(c.againstSeed) << (c.isDrawn ? " drawn" : "");
    if (!field) continue;
    EXPECT_FLOAT_EQ(field->narrowest, kColumnWidth);
    EXPECT_FLOAT_EQ(field->widest, kColumnWidth);
    EXPECT_EQ(field->firstEdge, 0);
    EXPECT_EQ(field->lastEdge, kEdges - 1);
    EXPECT_TRUE(field->hasManySpans);
  }
}

TEST(LineLocators, IgnoreEvenStripesAndStopWhenTheTimeIsSpent) {
  QVMatrix stripes(120, 200);
  for (int x = 20; x < 180; x += 8) stripes.Fill({x, 20, 5, 80}, kInk);
  QVContourImg fence(stripes);
  fence.SetOptionBarcodeFormat(BF_DEFAULT);
  EXPECT_TRUE(LocateByLines(fence).empty());

  const QVMatrix image = test::Binary(test::DrawSymbol(kCode128.request, 2));
  const QVImgLineSet lineSet{QVContourImg(image)};
  const QVTimeoutChecker spent(-1000);
  QVContourImg late(image, &spent);
  late.SetOptionBarcodeFormat(BF_DEFAULT);
  CodeAreaList areas;
  QCRBarcodeZoneLineLocator(late, lineSet, {}).IterateLinesToAssembleCode(areas);
  EXPECT_TRUE(areas.empty());
}

// A zone over a thousand lines is marked in parts, between which the clock is asked.
TEST(LineLocators, MarkingAZoneStopsWhenTheTimeIsSpent) {
  QVMatrix squares(400, 400);
  for (int y = 4; y < 380; y += 24) {
    for (int x = 4; x < 380; x += 24) squares.Fill({x, y, 16, 16}, kInk);
  }
  const QuadPoints all{{{0, 0}, {399, 0}, {399, 399}, {0, 399}}};
  const QVImgLineSet lineSet{QVContourImg(squares)};
  const QVTimeoutChecker spent(-1000);
  for (const QVTimeoutChecker* checker : {static_cast<const QVTimeoutChecker*>(nullptr), &spent}) {
    LineStates states(lineSet.GetLinesVec().size());
    ASSERT_GE(states.size(), 1000u);
    const QVContourImg source(squares, checker);
    QCRLineSegsLocatorBase locator(source, lineSet, states);
    EXPECT_EQ(locator.MarkLinesInsideQuad(all, line_state::kInQrZone, false), checker == nullptr);
    const auto marked = std::ranges::count(states, line_state::kInQrZone);
    EXPECT_EQ(marked == std::ssize(states), checker == nullptr) << marked << " of " << states.size();
  }
}

}  // namespace
}  // namespace quorvex::qcr
