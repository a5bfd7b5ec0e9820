#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "localization/vector_zone_decoding.h"
#include "platform/core/log.h"
#include "support/drawn_pages.h"
#include "support/reading.h"
#include "support/router.h"
#include "support/temporary_directory.h"

namespace quorvex::test {
namespace {

struct DrawnBarcodesCase {
  SymbolRequest request;
  std::string text;        // when it is not the request's data
  std::string symbolData;  // the data of the symbol alone, whose corners the reading has, beside an add-on
};

// Read from the shapes alone: the page has no pixels. The corners are those of the symbol on the page.
void ExpectReadWhereTheyLie(Router& router, std::span<const DrawnBarcodesCase> cases) {
  const struct {
    float unitsPerModule;
    QVPointF offset;
  } kPlacements[] = {{2, {36, 36}}, {1.5f, {100, 240}}, {3.25f, {20, 500}}};
  for (const DrawnBarcodesCase& c : cases) {
    for (const auto& placement : kPlacements) {
      SCOPED_TRACE(testing::Message() << "symbology " << c.request.symbology << " at " << placement.unitsPerModule
                                      << " units a module");
      const DrawnPage drawn = DrawSymbolAsShapes(c.request, placement.unitsPerModule, placement.offset);
      const Capture capture = router.ReadPage(drawn.page);
      ASSERT_THAT(capture.Texts(), testing::ElementsAre(c.text.empty() ? c.request.data : c.text));
      EXPECT_EQ(capture.items.front()->GetConfidence(), 100);
      const CQuadrilateral location = capture.items.front()->GetLocation();
      SymbolRequest alone = c.request;
      if (!c.symbolData.empty()) alone.data = c.symbolData;
      const std::array<QVPointF, 4> corners =
          c.symbolData.empty() ? drawn.corners
                               : DrawSymbolAsShapes(alone, placement.unitsPerModule, placement.offset).corners;
      for (int i = 0; i < 4; ++i) {
        const auto distance = [&](int corner) {
          return std::hypot(location.points[i].x - corners[corner].x, location.points[i].y - corners[corner].y);
        };
        float nearest = 1e9f;
        for (int corner = 0; corner < 4; ++corner) nearest = std::min(nearest, distance(corner));
        EXPECT_LE(nearest, 2 * placement.unitsPerModule) << "corner " << i;
      }
    }
  }
}

TEST(DrawnBarcodes, ReadFromTheShapesAloneWhereTheyLie) {
  const std::string message = "Parcel 4711 for dock 12";
  const DrawnBarcodesCase kCases[] = {
      {{BARCODE_AZTEC, message}},
      {{BARCODE_AZTEC, message + message + message + message}},
      {{BARCODE_DATAMATRIX, message}},
      {{BARCODE_CODE128, message}},
      {{BARCODE_C25INTER, "12345678"}},
      {{BARCODE_EANX, "400638133393"}, "4006381333931"},
      // Drawn widths give the symbol without its add-on, which is cut off at the wide gap before it.
      {{BARCODE_EANX, "978505517021+97"}, "9785055170212", "978505517021"},
      {{BARCODE_QRCODE, message}},
      {{BARCODE_PDF417, message}},
      {{BARCODE_PDF417COMP, message}},
      {{BARCODE_MICROPDF417, message}},
      {{BARCODE_MICROPDF417, "Bin 7"}},
      {{BARCODE_MICROPDF417, message + message + message}},
      {{BARCODE_DBAR_OMNSTK, "0101234567890"}, "01012345678904"},
      {{BARCODE_DBAR_EXPSTK, "[01]98898765432106[3202]012345"}, "01988987654321063202012345"},
  };
  Router router;
  ExpectReadWhereTheyLie(router, kCases);
}

// The module size is given in page units whatever the page was enlarged by (64 times for small pages, 10 times for
// wider ones), and a drawn symbol is read as it stands, not mirrored.
TEST(DrawnBarcodes, AztecTellsItsModuleInPageUnits) {
  const struct {
    float unitsPerModule;
    QVPointF offset;
  } kPlacements[] = {{4, {40, 40}}, {4, {600, 40}}};
  Router router;
  for (const auto& placement : kPlacements) {
    const DrawnPage drawn = DrawSymbolAsShapes({BARCODE_AZTEC, "Bay 3"}, placement.unitsPerModule, placement.offset);
    SCOPED_TRACE(testing::Message() << "page " << drawn.page.GetWidth() << " units wide");
    const Capture capture = router.ReadPage(drawn.page);
    ASSERT_THAT(capture.Texts(), testing::ElementsAre("Bay 3"));
    EXPECT_EQ(capture.items.front()->GetModuleSize(), 4);
    EXPECT_FALSE(capture.items.front()->IsMirrored());
    const auto* details = dynamic_cast<const qcr::CAztecDetails*>(capture.items.front()->GetDetails());
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->rows, 15);
    EXPECT_EQ(details->columns, 15);
    EXPECT_EQ(details->layerCount, -1);  // compact
  }
}

// An EAN-13 whose first digit is 0 is the UPC-A of its other twelve where the task reads UPC-A, and stays as it is
// where it does not.
TEST(DrawnBarcodes, ReadAnEan13OfLeadingZeroAsUpcAWhereAsked) {
  const DrawnPage drawn = DrawSymbolAsShapes({BARCODE_UPCA, "01234567890"}, 2, {36, 36});
  const struct {
    const char* formats;
    const char* text;
    const char* format;
  } kCases[] = {{R"(["BF_EAN_13", "BF_UPC_A"])", "012345678905", "UPC_A"},
                {R"(["BF_EAN_13"])", "0012345678905", "EAN_13"}};
  for (const auto& c : kCases) {
    Router router(MakeTemplate({.task = std::string(R"("BarcodeFormatIds": )") + c.formats}));
    const Capture capture = router.ReadPage(drawn.page);
    ASSERT_THAT(capture.Texts(), testing::ElementsAre(c.text)) << c.formats;
    EXPECT_STREQ(capture.items.front()->GetFormatString(), c.format);
    const qcr::CBarcodeResultItem& item = *capture.items.front();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.GetBytes()), item.GetBytesLength()), c.text);
  }
}

// A drawn linear symbol's module is its narrowest bar in page units, cut to whole units: a Code 128 begins with a bar
// of two modules, so the first width would not serve.
TEST(DrawnBarcodes, ALinearSymbolsModuleIsItsNarrowestBar) {
  const struct {
    float unitsPerModule;
    int moduleSize;
  } kCases[] = {{2, 2}, {3, 3}, {2.5f, 2}};
  Router router;
  for (const auto& c : kCases) {
    const DrawnPage drawn = DrawSymbolAsShapes({BARCODE_CODE128, "Dock 12"}, c.unitsPerModule, {36, 36});
    const Capture capture = router.ReadPage(drawn.page);
    ASSERT_THAT(capture.Texts(), testing::ElementsAre("Dock 12")) << c.unitsPerModule;
    EXPECT_EQ(capture.items.front()->GetModuleSize(), c.moduleSize) << c.unitsPerModule;
  }
}

// The lines that reading `page` logs at the finest level (or at `level`), with the texts read.
std::vector<std::string> FinestLog(Router& router, const QVImageData& page, std::vector<std::string>& texts,
                                   int level = 9) {
  const TemporaryDirectory directory;
  const std::string logs = directory.Path("logs");
  QVLog::InitLog(directory.Write("log.ini", "Level = " + std::to_string(level) + "\nMode=2\nDirectory=" + logs + "\n"));
  texts = router.ReadPage(page).Texts();
  QVLog::OutputCacheLog();
  QVLog::SetLevel(0);
  std::ifstream file(logs + "/log.txt");
  std::vector<std::string> logged;
  for (std::string line; std::getline(file, line);) logged.push_back(line);
  return logged;
}

// The number that the first line starting with `prefix` ends in, or -1 when none does.
int LoggedNumber(std::span<const std::string> log, const std::string& prefix) {
  const auto line = std::ranges::find_if(log, [&](const std::string& l) { return l.starts_with(prefix); });
  return line == log.end() ? -1 : std::atoi(line->c_str() + prefix.size());
}

// The walk over a page's lines offers a bullseye once: a line that a zone marked for another look is looked at again
// only for the L of a DataMatrix, so the rings it shares with the bullseye found give no further Aztec zones.
TEST(DrawnBarcodes, APageWalkOffersABullseyeOnce) {
  const QVPointF kOffsets[] = {{40, 40}, {600, 40}};
  Router router;
  for (const QVPointF offset : kOffsets) {
    std::vector<std::string> texts;
    const std::vector<std::string> log =
        FinestLog(router, DrawSymbolAsShapes({BARCODE_AZTEC, "Bay 3"}, 4, offset).page, texts);
    EXPECT_THAT(texts, testing::ElementsAre("Bay 3"));
    EXPECT_EQ(LoggedNumber(log, "linesSuspectedLocInfoSet size : "), 1) << offset.x;
  }
}

// The bars of a square symbol's finder give linear zones of their own, found after the symbol's zone; once the symbol
// is read, the zones whose centres lie in it are not read again.
TEST(DrawnBarcodes, ReadNoZoneInsideASymbolAlreadyRead) {
  Router router;
  for (const int symbology : {BARCODE_AZTEC, BARCODE_DATAMATRIX}) {
    std::vector<std::string> texts;
    const std::vector<std::string> log =
        FinestLog(router, DrawSymbolAsShapes({symbology, "Parcel 4711 for dock 12"}, 2, {36, 36}).page, texts);
    EXPECT_THAT(texts, testing::ElementsAre("Parcel 4711 for dock 12"));
    EXPECT_GT(LoggedNumber(log, "linesSuspectedLocInfoSet size : "), 1) << symbology;
    EXPECT_EQ(LoggedNumber(log, "amssembleLinesDistanceVec size :"), -1) << symbology;
  }
}

// Before the zones are searched, the finest log lists each merged line of the enlarged page by its ends, then their
// count, then the low word of the formats searched for.
TEST(DrawnBarcodes, LogTheLinesSearchedAndTheFormats) {
  Router router(MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_CODE_128"])"}));
  std::vector<std::string> texts;
  const DrawnPage drawn = DrawSymbolAsShapes({BARCODE_CODE128, "Dock 12"}, 2, {36, 36});
  const std::vector<std::string> log = FinestLog(router, drawn.page, texts);
  EXPECT_THAT(texts, testing::ElementsAre("Dock 12"));
  const auto count = std::ranges::find_if(log, [](const std::string& l) { return l.starts_with("line size : "); });
  ASSERT_NE(count, log.end());
  const auto ends = std::ranges::count_if(log.begin(), count, [](const std::string& l) {
    int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    return std::sscanf(l.c_str(), "start : %d, %d, end : %d, %d", &x0, &y0, &x1, &y1) == 4 && x0 >= 0 && y1 >= 0;
  });
  EXPECT_GT(ends, 0);
  EXPECT_EQ(ends, LoggedNumber(log, "line size : "));
  ASSERT_NE(count + 1, log.end());
  EXPECT_EQ(*(count + 1), "barcodeFormat :" + std::to_string(BF_CODE_128));
  // Each reading of a zone's bar widths is logged by a bare "test".
  EXPECT_NE(std::ranges::find(log, "test"), log.end());

  // They are of the finest level alone.
  const std::vector<std::string> coarser = FinestLog(router, drawn.page, texts, 8);
  EXPECT_THAT(texts, testing::ElementsAre("Dock 12"));
  EXPECT_FALSE(std::ranges::any_of(coarser, [](const std::string& l) {
    return l.starts_with("start : ") || l.starts_with("line size : ") || l.starts_with("barcodeFormat :") ||
           l == "test";
  }));
}

QVImageData Resized(const QVImageData& page, int width, int height) {
  return QVImageData(width, height, page.GetVectorLines(), page.GetVectorRects());
}

// A page is enlarged 64 times up to 1000 units wide, 10 times up to 10000 and not at all beyond: the finest log gives
// the searched lines in enlarged units.
TEST(DrawnBarcodes, EnlargeAPageByItsWidth) {
  const DrawnPage drawn = DrawSymbolAsShapes({BARCODE_CODE128, "Dock 12"}, 2, {36, 36});
  const QVVectorLines& drawnLines = drawn.page.GetVectorLines();
  const float left = *std::ranges::min_element(drawnLines.x);
  const struct {
    int width;
    int scale;
  } kCases[] = {{612, 64}, {1000, 64}, {1001, 10}, {10000, 10}, {10001, 1}, {20000, 1}};
  Router router(MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_CODE_128"])"}));
  for (const auto& c : kCases) {
    std::vector<std::string> texts;
    const std::vector<std::string> log = FinestLog(router, Resized(drawn.page, c.width, drawn.page.GetHeight()), texts);
    EXPECT_THAT(texts, testing::ElementsAre("Dock 12")) << c.width;
    int leftmost = std::numeric_limits<int>::max();
    for (const std::string& line : log) {
      int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      if (std::sscanf(line.c_str(), "start : %d, %d, end : %d, %d", &x0, &y0, &x1, &y1) == 4) {
        leftmost = std::min({leftmost, x0, x1});
      }
    }
    EXPECT_NEAR(leftmost, left * static_cast<float>(c.scale), 1) << c.width;
  }
}

// Drawn coordinates go to the nearest whole unit: one a hair below a half stays at 0, where adding the half in float
// would carry it to 1 first. The page is wider than 10000 units, so it is not enlarged.
TEST(DrawnBarcodes, RoundDrawnCoordinatesToTheNearestUnit) {
  constexpr float kJustBelowHalf = 0.49999997f;  // one half less 2^-25
  QVVectorLines lines{.x = {kJustBelowHalf, kJustBelowHalf}, .y = {10, 100}, .grey = {0}};
  const QVImageData page(20000, 200, std::move(lines), QVVectorRects{});
  Router router;
  std::vector<std::string> texts;
  EXPECT_THAT(FinestLog(router, page, texts),
              testing::Contains(testing::AnyOf("start : 0, 10, end : 0, 100", "start : 0, 100, end : 0, 10")));
}

// A page of more than 10000 lines leaves out shapes thinner than 0.0005 of its height: its hairlines. Lines of the
// colour of paper count too, though they are never searched.
TEST(DrawnBarcodes, DensePagesLeaveOutHairlines) {
  constexpr int kHeight = 8000;  // shapes thinner than 4 units are hairlines beside more than 10000 lines
  const struct {
    float unitsPerModule;
    size_t lineCount;
    bool read;
  } kCases[] = {{2, 10000, true}, {2, 10001, false}, {4.5f, 10001, true}};
  Router router;
  for (const auto& c : kCases) {
    const DrawnPage drawn = DrawSymbolAsShapes({BARCODE_AZTEC, "Bay 3"}, c.unitsPerModule, {40, 40});
    QVVectorLines lines = drawn.page.GetVectorLines();
    ASSERT_LE(lines.grey.size(), c.lineCount);
    while (lines.grey.size() < c.lineCount) {
      lines.x.insert(lines.x.end(), {1, 2});
      lines.y.insert(lines.y.end(), {1, 1});
      lines.grey.push_back(255);
    }
    const QVImageData page(drawn.page.GetWidth(), kHeight, std::move(lines), drawn.page.GetVectorRects());
    EXPECT_EQ(router.ReadPage(page).Texts().size(), c.read ? 1u : 0u)
        << c.unitsPerModule << " units a module, " << c.lineCount << " lines";
  }
}

// A stacked DataBar turned half round on the page reads the same, with its angle turned by 180 degrees.
TEST(DrawnBarcodes, StackedRowsTurnedHalfRoundTellTheirAngle) {
  const DrawnPage drawn = DrawSymbolAsShapes({BARCODE_DBAR_OMNSTK, "0101234567890"}, 2, {36, 36});
  const float width = static_cast<float>(drawn.page.GetWidth());
  const float height = static_cast<float>(drawn.page.GetHeight());
  QVVectorLines lines = drawn.page.GetVectorLines();
  for (float& x : lines.x) x = width - x;
  for (float& y : lines.y) y = height - y;
  QVVectorRects rects = drawn.page.GetVectorRects();
  for (QVRectF& rect : rects.rects)
    rect = {width - rect.x - rect.width, height - rect.y - rect.height, rect.width, rect.height};
  const QVImageData turned(drawn.page.GetWidth(), drawn.page.GetHeight(), std::move(lines), std::move(rects));
  Router router;
  const Capture upright = router.ReadPage(drawn.page);
  ASSERT_THAT(upright.Texts(), testing::ElementsAre("01012345678904"));
  const Capture halfRound = router.ReadPage(turned);
  ASSERT_THAT(halfRound.Texts(), testing::ElementsAre("01012345678904"));
  EXPECT_EQ((upright.items.front()->GetAngle() + 180) % 360, halfRound.items.front()->GetAngle());
  // The reading starts its corners at the symbol's own top left in either pose.
  const CQuadrilateral uprightCorners = upright.items.front()->GetLocation();
  const CQuadrilateral turnedCorners = halfRound.items.front()->GetLocation();
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(uprightCorners.points[k].x, drawn.corners[k].x, 2) << k;
    EXPECT_NEAR(uprightCorners.points[k].y, drawn.corners[k].y, 2) << k;
    EXPECT_NEAR(turnedCorners.points[k].x, width - drawn.corners[k].x, 2) << k;
    EXPECT_NEAR(turnedCorners.points[k].y, height - drawn.corners[k].y, 2) << k;
  }
}

// A row whose axis runs against the first row's has its widths reversed before the rows are read together. A lower row
// turned half round on its own keeps its widths in its own reading order, so the reversal spoils it and the pair no
// longer reads; the same page with that row upright does.
TEST(DrawnBarcodes, StackedRowsRunningOppositeAreReadWithTheirWidthsReversed) {
  const DrawnPage drawn = DrawSymbolAsShapes({BARCODE_DBAR_OMNSTK, "0101234567890"}, 2, {36, 36});
  const QVPointF top = drawn.corners[0], right = drawn.corners[1], bottom = drawn.corners[3];
  const float middle = (top.y + bottom.y) / 2;
  const QVPointF pivot{(top.x + right.x) / 2, (middle + bottom.y) / 2};
  QVVectorLines lines = drawn.page.GetVectorLines();
  for (size_t j = 0; j + 1 < lines.x.size(); j += 2) {
    if (lines.y[j] <= middle && lines.y[j + 1] <= middle) continue;
    for (const size_t end : {j, j + 1}) {
      lines.x[end] = 2 * pivot.x - lines.x[end];
      lines.y[end] = 2 * pivot.y - lines.y[end];
    }
  }
  QVVectorRects rects = drawn.page.GetVectorRects();
  for (QVRectF& rect : rects.rects) {
    if (rect.y >= middle)
      rect = {2 * pivot.x - rect.x - rect.width, 2 * pivot.y - rect.y - rect.height, rect.width, rect.height};
  }
  const QVImageData turned(drawn.page.GetWidth(), drawn.page.GetHeight(), std::move(lines), std::move(rects));
  Router router;
  EXPECT_THAT(router.ReadPage(drawn.page).Texts(), testing::ElementsAre("01012345678904"));
  EXPECT_THAT(router.ReadPage(turned).Texts(), testing::IsEmpty());
}

// Two rows are read together only when more than ten drawn shapes touch the band between them. The rows are found and
// measured from their outlines alone, so the page keeps its lines and gets, in place of its rectangles, a number of
// small squares at the middle of the symbol, which lies between the rows.
TEST(DrawnBarcodes, StackedRowsNeedMoreThanTenShapesBetweenThem) {
  const DrawnPage drawn = DrawSymbolAsShapes({BARCODE_DBAR_OMNSTK, "0101234567890"}, 2, {36, 36});
  QVPointF middle{0, 0};
  for (const QVPointF& corner : drawn.corners) middle = {middle.x + corner.x / 4, middle.y + corner.y / 4};
  const struct {
    size_t shapes;
    bool read;
  } kCases[] = {{10, false}, {11, true}};
  for (const auto& c : kCases) {
    QVVectorRects squares;
    squares.rects.assign(c.shapes, QVRectF{middle.x, middle.y, 1, 1});
    squares.grey.assign(c.shapes, 0);
    const QVImageData page(drawn.page.GetWidth(), drawn.page.GetHeight(), QVVectorLines(drawn.page.GetVectorLines()),
                           std::move(squares));
    Router router;
    EXPECT_EQ(router.ReadPage(page).Texts().size(), c.read ? 1u : 0u) << c.shapes << " shapes";
  }
}

// Postal bars differ in length only: each is read by how far it reaches towards either end of the longest.
TEST(DrawnBarcodes, ReadPostalCodesByTheEndsOfTheirBars) {
  const DrawnBarcodesCase kCases[] = {
      {{BARCODE_USPS_IMAIL, "01234567094987654321-01234"}, "0123456709498765432101234"},
      {{BARCODE_RM4SCC, "W1J0TR01"}},
      {{BARCODE_POSTNET, "555551234"}, "5555512345"},
  };
  Router router(MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_POSTALCODE"])"}));
  ExpectReadWhereTheyLie(router, kCases);
}

// The bar states of a drawn two-state symbol are read as they stand, full bars 1 and half bars 0, each as sure as a
// measured bar of score 90; no state list reads nothing.
TEST(DrawnBarcodes, PostalStatesAreReadAsGivenAndScoredFrom90) {
  // Postnet "12345" with its check digit 5, between the two frame bars.
  const std::string digits =
      "00011"
      "00101"
      "00110"
      "01001"
      "01010"
      "01010";
  QCR_BarcodeReaderTaskSetting task;
  task.SetBarcodeFormatIds(BF_POSTNET);
  qcr::QCR_CodeArea zone(400, 100);
  zone.SetVertices({{{10, 10}, {330, 10}, {330, 40}, {10, 40}}});
  zone.postal.barStates = {1};
  for (const char digit : digits) zone.postal.barStates.push_back(digit - '0');
  zone.postal.barStates.push_back(1);
  // Only a four-state zone is read as four-state: every other kind goes to the two-state decoder.
  for (const qcr::PostalKind kind : {qcr::PostalKind::TwoState, qcr::PostalKind::TwoTrackPharmacode,
                                     qcr::PostalKind::Undetermined, qcr::PostalKind::NotPostal}) {
    zone.postal.kind = kind;
    const QVRef<codec::Result> result = qcr::DecodePostalZoneStates(task, zone, 1);
    ASSERT_TRUE(result) << static_cast<int>(kind);
    EXPECT_EQ(result->text, "123455");
    EXPECT_FALSE(result->reversed);
    EXPECT_EQ(result->confidence, 90);
  }
  zone.postal.barStates.clear();
  EXPECT_FALSE(qcr::DecodePostalZoneStates(task, zone, 1));
}

QVImageData Recoloured(const QVImageData& page, unsigned char grey) {
  QVVectorLines lines = page.GetVectorLines();
  QVVectorRects rects = page.GetVectorRects();
  std::ranges::fill(lines.grey, grey);
  std::ranges::fill(rects.grey, grey);
  return QVImageData(page.GetWidth(), page.GetHeight(), std::move(lines), std::move(rects));
}

// Shapes count in the colour of bars: dark ones as the image is, light ones when it is inverted, mid grey in both.
TEST(DrawnBarcodes, CountShapesOfTheColourOfBars) {
  const std::string text = "Shelf 7";
  const DrawnPage drawn = DrawSymbolAsShapes({BARCODE_AZTEC, text}, 2, {40, 40});
  Router original;
  Router inverted(MakeTemplate(
      {.imageStages = R"({"Stage": "TransformGrayscale", "GrayscaleTransformationModes": [{"Mode": "Inverted"}]})"}));
  const struct {
    unsigned char grey;
    bool readAsIs;
    bool readInverted;
  } kCases[] = {{0, true, false}, {128, true, true}, {255, false, true}};
  Router both(MakeTemplate({.imageStages = R"({"Stage": "TransformGrayscale", "GrayscaleTransformationModes":
                                                 [{"Mode": "Original"}, {"Mode": "Inverted"}]})"}));
  EXPECT_EQ(both.ReadPage(Recoloured(drawn.page, 128)).Texts().size(), 1u);
  for (const auto& c : kCases) {
    const QVImageData page = Recoloured(drawn.page, c.grey);
    EXPECT_EQ(original.ReadPage(page).Texts().size(), c.readAsIs ? 1u : 0u) << int{c.grey};
    EXPECT_EQ(inverted.ReadPage(page).Texts().size(), c.readInverted ? 1u : 0u) << int{c.grey};
  }
}

// A page read in the first polarity of the task, which expects no particular number, is not searched in the second.
TEST(DrawnBarcodes, AreNotSearchedAgainOnceAPolarityReadsEnough) {
  const QVImageData page = Recoloured(DrawSymbolAsShapes({BARCODE_AZTEC, "Shelf 7"}, 2, {40, 40}).page, 128);
  const auto countSearches = [&page](Router& router) {
    std::vector<std::string> texts;
    const std::vector<std::string> log = FinestLog(router, page, texts);
    EXPECT_THAT(texts, testing::ElementsAre("Shelf 7"));
    return std::ranges::count_if(log, [](const std::string& l) { return l.starts_with("line size : "); });
  };
  Router original;
  Router both(MakeTemplate({.imageStages = R"({"Stage": "TransformGrayscale", "GrayscaleTransformationModes":
                                                 [{"Mode": "Original"}, {"Mode": "Inverted"}]})"}));
  const auto searchesAsIs = countSearches(original);
  EXPECT_GT(searchesAsIs, 0);
  EXPECT_EQ(countSearches(both), searchesAsIs);
}

// Text that a page sets in a barcode font is read as that barcode, in the polarities that the task reads, where it
// lies in the region.
TEST(DrawnBarcodes, ReadTextSetInABarcodeFont) {
  const auto block = [](unsigned flags, unsigned char grey, std::string text, float left = 10) {
    return TextBlock{{left, left + 80, left + 80, left}, {10, 10, 30, 30}, flags, grey, std::move(text)};
  };
  constexpr unsigned kOtherFont = 0x100;
  const struct {
    TextBlock block;
    std::vector<std::string> asIs;
    std::vector<std::string> inverted;
  } kCases[] = {{block(TextBlock::kCode39Font, 0, "*ABC-1*"), {"ABC-1"}, {}},
                {block(TextBlock::kCode39Font, 0, "*"), {""}, {}},
                {block(TextBlock::kCode128Font, 0, "*Shelf 7*"), {"*Shelf 7*"}, {}},
                {block(TextBlock::kCode128Font, 128, "mid"), {"mid"}, {"mid"}},
                {block(TextBlock::kCode128Font, 200, "light"), {}, {"light"}},
                {block(kOtherFont, 0, "plain text"), {}, {}},
                {block(TextBlock::kCode39Font, 0, "OUTSIDE", 300), {}, {}},
                {block(TextBlock::kCode128Font, 0, "truncated", 10.7f), {"truncated"}, {}}};
  Router original;
  Router inverted(MakeTemplate(
      {.imageStages = R"({"Stage": "TransformGrayscale", "GrayscaleTransformationModes": [{"Mode": "Inverted"}]})"}));
  for (const auto& c : kCases) {
    QVImageData page(200, 100, {}, {});
    page.SetPDFTextBlocks({c.block});
    const Capture read = original.ReadPage(page);
    EXPECT_EQ(read.Texts(), c.asIs) << c.block.text;
    EXPECT_EQ(inverted.ReadPage(page).Texts(), c.inverted) << c.block.text;
    if (read.items.empty()) continue;
    EXPECT_EQ(read.items.front()->GetConfidence(), 100);
    EXPECT_EQ(read.items.front()->GetFormat(), c.block.flags & TextBlock::kCode39Font ? BF_CODE_39 : BF_CODE_128);
    EXPECT_EQ(read.items.front()->GetLocation().points[2].x, 90);
  }
}

// A task whose grey transformations are all skipped reads text of neither polarity, but still reads it in mid grey.
TEST(DrawnBarcodes, TextInABarcodeFontIsReadInMidGreyWhenNoPolarityIsRead) {
  Router skipped(MakeTemplate(
      {.imageStages = R"({"Stage": "TransformGrayscale", "GrayscaleTransformationModes": [{"Mode": "Skip"}]})"}));
  for (const unsigned char grey : {0, 128, 200}) {
    QVImageData page(200, 100, {}, {});
    page.SetPDFTextBlocks({TextBlock{{10, 90, 90, 10}, {10, 10, 30, 30}, TextBlock::kCode128Font, grey, "mid"}});
    EXPECT_EQ(skipped.ReadPage(page).Texts(),
              grey == 128 ? std::vector<std::string>{"mid"} : std::vector<std::string>{})
        << int{grey};
  }
}

// Text in a barcode font that gives the task enough ends it before the page is searched. Without an expected count
// every block is read and one result is enough; an expected count also ends the blocks.
TEST(DrawnBarcodes, TextInABarcodeFontThatIsEnoughLeavesThePageUnsearched) {
  const DrawnPage drawn = DrawSymbolAsShapes({BARCODE_AZTEC, "Shelf 7"}, 2, {40, 40});
  const auto block = [](std::string text, float top) {
    return TextBlock{{0, 20, 20, 0}, {top, top, top + 10, top + 10}, TextBlock::kCode128Font, 0, std::move(text)};
  };
  const struct {
    std::string task;
    std::vector<std::string> texts;
  } kCases[] = {{"", {"one", "two"}},
                {R"("ExpectedBarcodesCount": 1)", {"one"}},
                {R"("ExpectedBarcodesCount": 2)", {"one", "two"}},
                {R"("ExpectedBarcodesCount": 3)", {"Shelf 7", "one", "two"}}};
  for (const auto& c : kCases) {
    QVImageData page = drawn.page;
    page.SetPDFTextBlocks({block("one", 0), block("two", 20)});
    Router router(MakeTemplate({.task = c.task}));
    std::vector<std::string> texts = router.ReadPage(page).Texts();
    std::ranges::sort(texts);
    EXPECT_EQ(texts, c.texts) << c.task;
  }
}

}  // namespace
}  // namespace quorvex::test
