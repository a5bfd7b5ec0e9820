#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <numeric>
#include <set>
#include <tuple>

#include "locators/contour/databar_contour_locator.h"
#include "locators/contour/matrix_contour_locators.h"
#include "locators/contour/maxicode_locator.h"
#include "locators/contour/oned_contour_locator.h"
#include "locators/contour/zone_assembly.h"
#include "locators/lines/aztec_line_locator.h"
#include "locators/lines/column_spans.h"
#include "locators/lines/datamatrix_line_locator.h"
#include "locators/lines/line_classifier.h"
#include "locators/lines/line_locator_base.h"
#include "locators/lines/oned_line_locator.h"
#include "locators/lines/qr_line_locator.h"
#include "locators/lines/zone_line_locator.h"
#include "locators/qr/qr_locator_base.h"
#include "platform/core/log.h"
#include "platform/imaging/image_process.h"
#include "support/drawn_pages.h"
#include "support/function_log.h"
#include "support/symbols.h"
#include "support/temporary_directory.h"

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

CodeAreaList LocateInPicture(const test::Picture& picture) {
  QVContourImg contours(test::Binary(picture));
  contours.SetOptionBarcodeFormat(BF_DEFAULT);
  return LocateByContours(contours);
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

// Indexes the page's linear blocks by their centres and assembles the seed's zone from that index.
BlockFlags AssembleFrom(const QVContourImg& contours, int seed, ContourZoneInfo& zone, AssemblyMode mode) {
  QVSpatialIndexOfPolygons index(contours.GetBinImgHeight(), contours.GetBinImgWidth());
  index.InsertBlocksToSpatialIndex(contours.GetOnedPdf417ConnBlockSet());
  const NeighbourList centres{Alignment::Middle, &index};
  BlockFlags flags(contours.BarBlockCount());
  AssembleBlocksToZones(contours, seed, zone, std::span(&centres, 1), mode, flags);
  return flags;
}

// With one of its three finder patterns blotted out, a QR symbol still has an area: the two patterns left span it.
// Two upright bars on a light ground: a seed 40 pixels tall (or as given) and 3 wide, and 12 pixels to its right a bar
// of the given height, leaning by the given number of degrees. Whether the assembly takes the second bar into the
// seed's zone.
bool JoinsTheSeed(int height, double degrees, int seedHeight = 40) {
  QVMatrix image(100, 60, kPaper);
  image.Fill({20, 50 - seedHeight / 2, 3, seedHeight}, kInk);
  const double lean = std::tan(MathUtils::ToRadians(degrees));
  for (int y = 0; y < height; ++y) {
    const int x = 32 + MathUtils::round((y - height / 2.0) * lean);
    image.Fill({x, 50 - height / 2 + y, 3, 1}, kInk);
  }
  QVContourImg contours(image);
  contours.SetOptionBarcodeFormat(BF_DEFAULT);
  contours.ClassifyContours();
  const WorkVector<CodeConnBlock>& blocks = contours.GetOnedPdf417ConnBlockSet();
  const auto seed = std::ranges::find_if(blocks, [](const CodeConnBlock& block) { return block.center.x < 25; });
  if (blocks.size() != 2 || seed == blocks.end()) {
    ADD_FAILURE() << blocks.size() << " blocks " << contours.GetContourSet().size() << " contours "
                  << image.at({21, 40});
    return false;
  }
  ContourZoneInfo zone;
  AssembleFrom(contours, static_cast<int>(seed - blocks.begin()), zone, AssemblyMode::Linear);
  return zone.blockIndices.size() == 2;
}

TEST(ContourZoneAssembly, TakesBarsOfAboutTheSeedsLengthAndDirection) {
  const struct {
    int height;
    double degrees;
    bool joins;
    int seedHeight = 40;
  } kCases[] = {{40, 0, true},
                {46, 0, true},
                {50, 0, false},
                {34, 0, true},
                {30, 0, false},
                {40, 8, true},
                // Drawn so, the bar's contour leans by 12 and by 13 degrees.
                {40, 12, true},
                {40, 13, false},
                {40, 18, false},
                {40, -8, true},
                // The seed's side is 40 pixels long: a bar of 48 is exactly 1.2 times that, and too long.
                {47, 0, true, 41},
                {48, 0, false, 41}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.height << " pixels, " << c.degrees << " degrees, seed " << c.seedHeight);
    EXPECT_EQ(JoinsTheSeed(c.height, c.degrees, c.seedHeight), c.joins);
  }
}

// A bar under 7 pixels long gives its direction roughly, so it may lean by up to 24 degrees: beside a seed 7 pixels
// tall, one 5 pixels tall whose contour leans by 13 degrees still joins. One of 7 pixels is held to 12: at 22 it stays
// out.
TEST(ContourZoneAssembly, TakesAShortBarThatLeansFurther) {
  const struct {
    int rows;
    int length;  // of the drawn bar's contour
    int angle;
    bool joins;
  } kCases[] = {{5, 5, 167, true}, {6, 7, 158, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.length << " pixels");
    QVMatrix image(40, 40, kPaper);
    image.Fill({20, 17, 3, 7}, kInk);
    const double lean = std::tan(MathUtils::ToRadians(15.0));
    for (int y = 0; y < c.rows; ++y) {
      image.Fill({26 + MathUtils::round((y - c.rows / 2.0) * lean), 18 + y, 2, 1}, kInk);
    }
    QVContourImg contours(image);
    contours.SetOptionBarcodeFormat(BF_DEFAULT);
    contours.ClassifyContours();
    const WorkVector<CodeConnBlock>& blocks = contours.GetOnedPdf417ConnBlockSet();
    ASSERT_EQ(blocks.size(), 2u);
    const int seed = blocks[0].center.x < blocks[1].center.x ? 0 : 1;
    ASSERT_EQ(blocks[1 - seed].length, c.length);
    ASSERT_EQ(blocks[1 - seed].angle, c.angle);
    ContourZoneInfo zone;
    AssembleFrom(contours, seed, zone, AssemblyMode::Linear);
    EXPECT_EQ(zone.blockIndices.size(), c.joins ? 2u : 1u);
  }
}

// Two upright bars 40 pixels tall and 3 wide, 12 pixels apart: the second joins the first only when it is not marked
// as taken by the zone under assembly already, and only when there is an index to find it in.
TEST(ContourZoneAssembly, TakesNoBlockTwiceAndNoneWithoutAnIndex) {
  QVMatrix image(100, 60, kPaper);
  image.Fill({20, 30, 3, 40}, kInk);
  image.Fill({32, 30, 3, 40}, kInk);
  QVContourImg contours(image);
  contours.SetOptionBarcodeFormat(BF_DEFAULT);
  contours.ClassifyContours();
  ASSERT_EQ(contours.GetOnedPdf417ConnBlockSet().size(), 2u);
  const int seed = contours.BarBlock(0).center.x < 25 ? 0 : 1;
  QVSpatialIndexOfPolygons index(contours.GetBinImgHeight(), contours.GetBinImgWidth());
  index.InsertBlocksToSpatialIndex(contours.GetOnedPdf417ConnBlockSet());
  const NeighbourList centres{Alignment::Middle, &index};
  const struct {
    const char* what;
    bool otherMarked;
    size_t lists;
    std::vector<int> blocks;
  } kCases[] = {{"free", false, 1, {seed, 1 - seed}}, {"marked", true, 1, {seed}}, {"no index", false, 0, {seed}}};
  for (const auto& c : kCases) {
    BlockFlags flags(contours.BarBlockCount());
    if (c.otherMarked) flags[1 - seed] = kBlockInZone;
    ContourZoneInfo zone;
    AssembleBlocksToZones(contours, seed, zone, std::span(&centres, c.lists), AssemblyMode::Linear, flags);
    EXPECT_EQ(zone.blockIndices, c.blocks) << c.what;
    EXPECT_EQ(zone.members.size(), c.blocks.size()) << c.what;
  }
}

// A seed bar must be shorter than 128 times its width: a bar 2 pixels wide and 256 tall seeds nothing.
TEST(ContourZoneAssembly, SeedsOnlyBarsUnder128WidthsLong) {
  for (const auto& [length, seeds] : {std::pair{255, true}, std::pair{256, false}}) {
    QVMatrix image(300, 40, kPaper);
    image.Fill({20, 20, 2, length}, kInk);
    QVContourImg contours(image);
    contours.SetOptionBarcodeFormat(BF_DEFAULT);
    contours.ClassifyContours();
    ASSERT_EQ(contours.GetOnedPdf417ConnBlockSet().size(), 1u);
    ASSERT_EQ(contours.BarBlock(0).width, 2);
    ContourZoneInfo zone;
    AssembleFrom(contours, 0, zone, AssemblyMode::Linear);
    EXPECT_EQ(zone.blockIndices.size(), seeds ? 1u : 0u) << length;
  }
}

struct DrawnBar {
  int left;
  int width;
  int height;
};

// Upright dark bars on a light page, all centred on row 50, assembled in linear mode from the first. Gives the bars,
// by their place in `bars`, that the zone holds as members, and those left marked as in the zone.
std::pair<std::vector<int>, std::vector<int>> AssembleDrawnBars(const std::vector<DrawnBar>& bars) {
  QVMatrix image(100, 120, kPaper);
  for (const DrawnBar& bar : bars) image.Fill({bar.left, 50 - bar.height / 2, bar.width, bar.height}, kInk);
  QVContourImg contours(image);
  contours.SetOptionBarcodeFormat(BF_DEFAULT);
  contours.ClassifyContours();
  const WorkVector<CodeConnBlock>& blocks = contours.GetOnedPdf417ConnBlockSet();
  const auto barOf = [&](int block) {
    const auto drawn = std::ranges::find_if(
        bars, [&](const DrawnBar& bar) { return std::abs(blocks[block].center.x - (bar.left + bar.width / 2)) <= 1; });
    return static_cast<int>(drawn - bars.begin());
  };
  std::vector<int> blockOfBar(bars.size(), -1);
  for (int block = 0; block < std::ssize(blocks); ++block) {
    if (barOf(block) < std::ssize(bars)) blockOfBar[barOf(block)] = block;
  }
  if (std::ranges::count(blockOfBar, -1) != 0) {
    ADD_FAILURE() << blocks.size() << " blocks for " << bars.size() << " bars";
    return {};
  }
  ContourZoneInfo zone;
  const BlockFlags flags = AssembleFrom(contours, blockOfBar[0], zone, AssemblyMode::Linear);
  std::pair<std::vector<int>, std::vector<int>> found;
  for (const ZoneMemberRecord& member : zone.members) found.first.push_back(barOf(member.index));
  std::ranges::sort(found.first);
  for (int bar = 0; bar < std::ssize(bars); ++bar) {
    if (flags[blockOfBar[bar]] & kBlockInZone) found.second.push_back(bar);
  }
  return found;
}

// Neighbouring plain bars stay in one zone while their centres are at most half the side length apart, or 2.5 times
// the widest bar when that is more. Past the first wider gap the bars are dropped and no longer marked.
TEST(ContourZoneAssembly, DropsTheBarsBeyondAGapWiderThanTheBarsAllow) {
  const struct {
    const char* what;
    std::vector<DrawnBar> bars;
    std::vector<int> kept;
  } kCases[] = {
      {"wide bars 22 apart, within 2.5 widths", {{20, 10, 30}, {42, 10, 30}}, {0, 1}},
      {"shortening bars, 20 apart at the end", {{20, 3, 60}, {30, 3, 50}, {40, 3, 42}, {60, 3, 36}}, {0, 1, 2, 3}},
      {"shortening bars, 22 apart at the end", {{20, 3, 60}, {30, 3, 50}, {40, 3, 42}, {62, 3, 36}}, {0, 1, 2}},
  };
  for (const auto& c : kCases) {
    const auto [members, marked] = AssembleDrawnBars(c.bars);
    EXPECT_EQ(members, c.kept) << c.what;
    EXPECT_EQ(marked, c.kept) << c.what;
  }
}

// A bar 40 pixels tall and 6 wide, dark on light or light on dark, with nine teeth of 2 x 2 pixels along its right side
// or none: its contour detours along a long side only with the teeth, whichever way round the contour runs.
// A bar 40 pixels long, with 2-pixel teeth along one long side that take its contour further than the side's straight
// extent. The side is ragged once that detour passes 0.15 of the extent, 6 points here: three teeth leave it straight,
// four make it ragged (at 0.1 or 0.3 of the extent the three or the four would read otherwise).
TEST(ContourLocators, TellABarWhoseContourDetoursAlongALongSide) {
  const struct {
    bool inverted;
    int teeth;
    bool ragged;
  } kCases[] = {{false, 0, false}, {false, 3, false}, {false, 4, true},
                {false, 9, true},  {true, 0, false},  {true, 9, true}};
  for (const auto& c : kCases) {
    const std::uint8_t ink = c.inverted ? kPaper : kInk;
    QVMatrix image(60, 40, c.inverted ? kInk : kPaper);
    image.Fill({10, 10, 6, 40}, ink);
    for (int tooth = 0; tooth < c.teeth; ++tooth) image.Fill({16, 12 + 4 * tooth, 2, 2}, ink);
    QVContourImg contours(image);
    contours.SetOptionBarcodeFormat(BF_DEFAULT);
    contours.ClassifyContours();
    const WorkVector<CodeConnBlock>& blocks = contours.GetOnedPdf417ConnBlockSet();
    const auto bar = std::ranges::find(blocks, !c.inverted, &CodeConnBlock::isDark);
    ASSERT_NE(bar, blocks.end());
    EXPECT_EQ(QCR1DContourLocator(contours).IsBarSideRagged(*bar), c.ragged)
        << (c.inverted ? "light bar, " : "dark bar, ") << c.teeth << " teeth";
  }
}

// Bars drawn on a page as pairs of edge lines `length` long, lying across it or standing, the first edge at 2000 units
// from the page's side and 2000 from its top or left; `widths` are those of the bars and spaces in turn.
QVImgLineSet DrawnBarLines(int pageWidth, int pageHeight, bool lying, int length, const std::vector<int>& widths) {
  std::vector<QV_ContourLine> lines;
  for (int i = 0, at = 2000; i < std::ssize(widths); at += widths[i++]) {
    if (i % 2 == 1) continue;
    for (const int edge : {at, at + widths[i]}) {
      QVPoint start = lying ? QVPoint(2000, edge) : QVPoint(edge, 2000);
      QVPoint end = start + (lying ? QVPoint(length, 0) : QVPoint(0, length));
      // The two edges of a bar run opposite ways round it.
      if (edge == at) std::swap(start, end);
      lines.emplace_back(start, end);
    }
  }
  return {pageWidth, pageHeight, MergeLines(lines, -1, 9, true), QCRBarcodeZoneLineLocator::kDrawnPageBlockSize};
}

// A page without pixels, whose lines are drawn ones.
QVContourImg DrawnPage(const QVImgLineSet& lineSet) {
  QVContourImg contours{QVMatrix()};
  contours.SetWidthHeight(lineSet.Width(), lineSet.Height());
  contours.SetOptionBarcodeFormat(BF_ONED);
  return contours;
}

CodeAreaList LocateDrawnBars(int pageWidth, int pageHeight, bool lying, int length, const std::vector<int>& widths) {
  const QVImgLineSet lineSet = DrawnBarLines(pageWidth, pageHeight, lying, length, widths);
  const QVContourImg contours = DrawnPage(lineSet);
  CodeAreaList areas;
  QCRBarcodeZoneLineLocator(contours, lineSet, {}).IterateLinesToAssembleCode(areas);
  return areas;
}

// Thirty bars on a page 45000 units tall. A page wider than 30000 units may be framed, so a seed that lies along nine
// tenths of its width, or lies or stands along nine tenths of its height, bounds no bars and is passed over; on a page
// 30000 wide it is taken.
TEST(LineLocators, PassOverBarsThatSpanALargePage) {
  const struct {
    int pageWidth;
    bool lying;
    int length;
    bool located;
  } kCases[] = {{40000, true, 35000, true},
                {40000, true, 36000, false},
                {40000, false, 40000, true},
                {40000, false, 40500, false},
                {30000, true, 28000, true}};
  std::vector<int> widths;
  for (int i = 0; i < 30; ++i) widths.insert(widths.end(), {(i % 3 == 0 ? 4 : 2) * 100, (i % 4 == 0 ? 6 : 2) * 100});
  for (const auto& c : kCases) {
    EXPECT_EQ(!LocateDrawnBars(c.pageWidth, 45000, c.lying, c.length, widths).empty(), c.located)
        << "page " << c.pageWidth << (c.lying ? ", lying bars " : ", standing bars ") << c.length << " long";
  }
}

// Twenty bars of 200 units, the fourth of 400, with spaces of one width between them. Measured from edge to edge and
// one unit more, a group whose spaces are on average more than five times as wide as its bars, the widest bar left
// out, is no barcode: spaces of 1000 pass, of 1050 (5.2 times, under 5 with the widest bar) and 1100 do not.
TEST(LineLocators, RejectBarGroupsWhoseSpacesAreOverFiveTimesTheirBars) {
  for (const auto& [space, located] : {std::pair{400, true}, {1000, true}, {1050, false}, {1100, false}}) {
    std::vector<int> widths;
    for (int i = 0; i < 20; ++i) widths.insert(widths.end(), {i == 3 ? 400 : 200, space});
    EXPECT_EQ(!LocateDrawnBars(40000, 40000, false, 20000, widths).empty(), located) << space << " units of space";
  }
}

// Drawn bars without the patterns of a stacked code are a linear code read from the widths between their edges: the
// zone is the list of those widths, one fewer than its edges, and takes sixteen edges or more. Seven bars give none.
TEST(LineLocators, ReadTheWidthsOfSixteenDrawnEdgesOrMore) {
  for (const int bars : {7, 8, 9}) {
    SCOPED_TRACE(testing::Message() << bars << " bars");
    std::vector<int> widths;
    for (int i = 0; i < bars; ++i)
      widths.insert(widths.end(), {(i % 3 == 0 ? 4 : 2) * 100, (i % 4 == 0 ? 6 : 2) * 100});
    widths.pop_back();
    const CodeAreaList areas = LocateDrawnBars(40000, 40000, false, 20000, widths);
    ASSERT_EQ(areas.size(), bars >= 8 ? 1u : 0u);
    if (areas.empty()) continue;
    const QCR_CodeArea& area = *areas[0];
    EXPECT_EQ(area.format.families & family::kBarred, family::kOneD);
    EXPECT_EQ(area.sourceIndices.size(), 2u * bars);
    // The group may be read from either end.
    const std::vector<int> reversed(widths.rbegin(), widths.rend());
    EXPECT_TRUE(area.barWidths == widths || area.barWidths == reversed) << testing::PrintToString(area.barWidths);
  }
}

// Drawn edges of one length part at a space over ten times their usual gap, and parts join again across a space of
// up to twice that: twenty bars and spaces of 200 units with one wider space in the middle stay one zone at 3900
// units and are two at 4100.
TEST(LineLocators, SplitDrawnEdgesOfOneLengthAtTwiceTenTimesTheirUsualGap) {
  for (const auto& [space, zones] : {std::pair{3900, 1u}, {4100, 2u}}) {
    std::vector<int> widths;
    for (int i = 0; i < 20; ++i) widths.insert(widths.end(), {200, i == 9 ? space : 200});
    widths.pop_back();
    EXPECT_EQ(LocateDrawnBars(40000, 40000, false, 20000, widths).size(), zones) << space << " units of space";
  }
}

// Drawn edges shorter than 100 units are lettering and rules, and seed no zone: eight bars of 20 to 60 units.
TEST(LineLocators, SeedDrawnZonesOnlyWithEdgesOfAHundredUnitsOrMore) {
  std::vector<int> widths;
  for (int i = 0; i < 8; ++i) widths.insert(widths.end(), {(i % 3 == 0 ? 4 : 2) * 10, (i % 4 == 0 ? 6 : 2) * 10});
  widths.pop_back();
  for (const auto& [length, located] : {std::pair{99, false}, {100, true}}) {
    EXPECT_EQ(LocateDrawnBars(40000, 40000, false, length, widths).size(), located ? 1u : 0u) << length << " units";
  }
}

// The widths' zone of eight drawn bars, located from its first edge, takes no line that an earlier zone took and
// nothing else: a line that is in a zone and also marked for a recheck leaves the zone to be found.
TEST(LineLocators, LeaveDrawnBarsThatAnotherZoneTookWithoutAZone) {
  std::vector<int> widths;
  for (int i = 0; i < 8; ++i) widths.insert(widths.end(), {(i % 3 == 0 ? 4 : 2) * 100, (i % 4 == 0 ? 6 : 2) * 100});
  widths.pop_back();
  const QVImgLineSet lineSet = DrawnBarLines(40000, 40000, false, 20000, widths);
  const QVContourImg contours = DrawnPage(lineSet);
  const auto& lines = lineSet.GetLinesVec();
  const int first = static_cast<int>(
      std::ranges::min_element(lines, {}, [](const QV_ContourLine& line) { return line.Start().x; }) - lines.begin());
  for (const uint8_t taken : {uint8_t{0}, line_state::kInLinearZone,
                              static_cast<uint8_t>(line_state::kInLinearZone | line_state::kRecheck)}) {
    SCOPED_TRACE(testing::Message() << "state of the last line: " << int{taken});
    LineStates states(lines.size());
    BarEdgeGroup group = FitQuadFromLines(lineSet, first, 0, states, true);
    ASSERT_EQ(group.edges.size(), 16u);
    const int last = std::ranges::max(group.edges, {}, &ZoneMemberRecord::offset).index;
    states[last] = taken;
    CodeAreaList areas;
    const bool found = QCR1DLineLocator(contours, lineSet, states, false).LocateZones(areas, group, {});
    EXPECT_EQ(found, taken != line_state::kInLinearZone);
    EXPECT_EQ(areas.size(), found ? 1u : 0u);
  }
}

// A linear zone of eleven bars or more is trusted at 85; an Interleaved 2 of 5 symbol of two digits has nine bars and
// one of four digits fourteen.
// Three upright bars 20 pixels tall and 5 wide on a light ground: the seed in the middle, and one bar on each side
// with the given gap between it and the seed. Whether the postal assembly takes the left and the right bar.
std::pair<bool, bool> PostalNeighboursJoin(int gap) {
  QVMatrix image(60, 160, kPaper);
  for (const int left : {75 - gap - 5, 75, 80 + gap}) image.Fill({left, 20, 5, 20}, kInk);
  QVContourImg contours(image);
  contours.SetOptionBarcodeFormat(BF_DEFAULT);
  contours.ClassifyContours();
  const WorkVector<CodeConnBlock>& blocks = contours.GetOnedPdf417ConnBlockSet();
  const auto at = [&blocks](int left) {
    return static_cast<int>(
        std::ranges::find_if(blocks, [left](const CodeConnBlock& block) { return block.center.x == left + 2; }) -
        blocks.begin());
  };
  if (blocks.size() != 3 || at(75) == 3) {
    ADD_FAILURE() << blocks.size() << " blocks";
    return {};
  }
  ContourZoneInfo zone;
  AssembleFrom(contours, at(75), zone, AssemblyMode::Postal);
  const auto has = [&](int left) { return std::ranges::find(zone.blockIndices, at(left)) != zone.blockIndices.end(); };
  return {has(75 - gap - 5), has(80 + gap)};
}

// The first box of each pass reaches 1.5 times 5.5 bar widths, 42 pixels, to the middle of the end of a bar that it
// meets first: the left end of the bar on the right, the right end of the bar on the left.
TEST(ContourZoneAssembly, ReachesThePostalBarsWhoseNearEndIsInTheFirstBox) {
  const struct {
    int gap;
    bool joins;
  } kCases[] = {{36, true}, {40, true}, {42, false}};
  for (const auto& c : kCases) EXPECT_EQ(PostalNeighboursJoin(c.gap), std::pair(c.joins, c.joins)) << c.gap;
}

TEST(ContourLocators, TrustALinearZoneOfElevenBarsOrMore) {
  for (const auto& [data, confidence] : {std::pair{"12", 0}, std::pair{"1234", 85}}) {
    const CodeAreaList areas = LocateInPicture(test::DrawSymbol({.symbology = BARCODE_C25INTER, .data = data}, 3));
    ASSERT_FALSE(areas.empty()) << data;
    EXPECT_TRUE(areas.front()->format.Has(family::kOneD)) << data;
    EXPECT_EQ(areas.front()->locatorConfidence, confidence) << data;
  }
}

// Equal upright bars, 3 pixels wide and 40 tall at a pitch of 8: a zone of eleven is trusted, one of ten is not.
TEST(ContourLocators, TrustAZoneOfElevenBarsButNotOfTen) {
  for (const auto& [bars, confidence] : {std::pair{10, 0}, std::pair{11, 85}}) {
    QVMatrix image(100, 140, kPaper);
    for (int bar = 0; bar < bars; ++bar) image.Fill({20 + 8 * bar, 30, 3, 40}, kInk);
    QVContourImg contours(image);
    contours.SetOptionBarcodeFormat(BF_DEFAULT);
    const CodeAreaList areas = LocateByContours(contours);
    ASSERT_FALSE(areas.empty()) << bars;
    EXPECT_EQ(areas.front()->locatorConfidence, confidence) << bars;
    // The bars run along edges 1 and 3, and the area tells the mode that found it.
    EXPECT_EQ(areas.front()->barDirection, BarDirection::AlongEdges1And3) << bars;
    EXPECT_EQ(areas.front()->localizationMode, LM_CONNECTED_BLOCKS) << bars;
  }
}

// Every bar of the contour image as one zone, measured from the long side of the leftmost bar, which is the seed.
struct ZoneOfAllBars {
  explicit ZoneOfAllBars(const QVContourImg& contours) {
    const auto& bars = contours.GetOnedPdf417ConnBlockSet();
    seed = std::ranges::min_element(bars, {}, [](const CodeConnBlock& bar) { return bar.center.x; }) - bars.begin();
    zone.firstSide = QV_LineSegmentEnhanced(bars[seed].vertices[1], bars[seed].vertices[2]);
    for (int block = 0; block < std::ssize(bars); ++block)
      zone.members.push_back({block, zone.firstSide.CalcDistanceToPoint(bars[block].center)});
  }

  int seed = 0;
  ContourZoneInfo zone;
};

// Eleven equal bars whose seed side is moved far below the image: the corners fall outside it, so the call fails with
// no area. The bars it marked become seeds again; a bar that an earlier zone had taken stays taken.
TEST(ContourLocators, GiveAFailedZonesBarsBackAsSeedsButKeepEarlierMarks) {
  QVMatrix image(100, 140, kPaper);
  for (int bar = 0; bar < 11; ++bar) image.Fill({20 + 8 * bar, 30, 3, 40}, kInk);
  QVContourImg contours(image);
  contours.SetOptionBarcodeFormat(BF_DEFAULT);
  contours.ClassifyContours();
  ZoneOfAllBars all(contours);
  ASSERT_EQ(all.zone.members.size(), 11u);
  all.zone.firstSide = QV_LineSegmentEnhanced({22, 500}, {22, 539});
  BlockFlags flags(contours.BarBlockCount());
  const int taken = (all.seed + 3) % 11;
  flags[taken] |= kBlockUsed;

  CodeAreaList areas;
  EXPECT_FALSE(QCR1DContourLocator(contours).LocateZone(areas, all.seed, all.zone, flags));
  EXPECT_TRUE(areas.empty());
  for (int block = 0; block < std::ssize(flags); ++block)
    EXPECT_EQ(flags[block], block == taken ? kBlockUsed : 0) << block;
}

// Two runs of eleven bars at a pitch of 8, given to the locator as one zone. Runs split where the gap reaches four
// times the usual one (32 pixels), and join again while it is at most twice that: a gap of 60 still gives one area, 70
// gives two.
TEST(ContourLocators, SplitAZoneWhereItsGapPassesTwiceFourTimesTheUsualOne) {
  for (const auto& [gap, count] : {std::pair{60, 1u}, std::pair{70, 2u}}) {
    QVMatrix image(260, 400, kPaper);
    for (int bar = 0; bar < 22; ++bar) image.Fill({20 + 8 * bar + (bar < 11 ? 0 : gap - 8), 30, 3, 200}, kInk);
    QVContourImg contours(image);
    contours.SetOptionBarcodeFormat(BF_DEFAULT);
    contours.ClassifyContours();
    ZoneOfAllBars all(contours);
    ASSERT_EQ(all.zone.members.size(), 22u);
    BlockFlags flags(contours.BarBlockCount());
    CodeAreaList areas;
    EXPECT_TRUE(QCR1DContourLocator(contours).LocateZone(areas, all.seed, all.zone, flags));
    EXPECT_EQ(areas.size(), count) << gap;
  }
}

// A task that wants only one of PDF417 and MicroPDF417 takes the plain bars at both ends of a stacked zone for that
// one's: those of a drawn PDF417 symbol count as ragged row address patterns for a MicroPDF417-only task.
TEST(ContourLocators, TakeTheEndBarsOfAStackedZoneForTheOnlyStackedFamilyWanted) {
  const test::SymbolRequest pdf417{.symbology = BARCODE_PDF417, .data = kText, .option2 = 2};
  const test::SymbolRequest microPdf417{.symbology = BARCODE_MICROPDF417, .data = kText, .option2 = 2};
  // Each area is of the one family wanted, and has the evidence of row address patterns when that is MicroPDF417.
  const std::tuple<const test::SymbolRequest&, uint64_t, bool> kCases[] = {{pdf417, BF_DEFAULT, false},
                                                                           {pdf417, BF_MICRO_PDF417, true},
                                                                           {microPdf417, BF_PDF417, false},
                                                                           {microPdf417, BF_MICRO_PDF417, true}};
  for (const auto& [request, formats, isMicro] : kCases) {
    SCOPED_TRACE(testing::Message() << request.symbology << " for formats " << std::hex << formats);
    QVContourImg contours(test::Binary(test::DrawSymbol(request, 3)));
    contours.SetOptionBarcodeFormat(formats);
    const CodeAreaList areas = LocateByContours(contours);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0]->format.families, isMicro ? family::kMicroPdf417 : family::kPdf417);
    EXPECT_EQ(areas[0]->pdf417.microPdf417Evidence, isMicro ? 100 : 0);
  }
}

// Twenty-two bars standing from y = 30: the first ten of the given height, the last ten 40 pixels tall. Bars more than
// a tenth longer at one end make the zone bent, and its sides then follow their ends.
TEST(ContourLocators, FollowTheEndsOfBarsThatGrowAlongABentZone) {
  for (const auto& [height, bent] : {std::pair{44, false}, std::pair{45, true}}) {
    QVMatrix image(110, 220, kPaper);
    for (int bar = 0; bar < 22; ++bar) image.Fill({20 + 8 * bar, 30, 3, bar < 10 ? height : bar < 12 ? 42 : 40}, kInk);
    QVContourImg contours(image);
    contours.SetOptionBarcodeFormat(BF_DEFAULT);
    const CodeAreaList areas = LocateByContours(contours);
    ASSERT_FALSE(areas.empty()) << height;
    const QCR_CodeArea& area = *areas.front();
    // Fitted through the bars' upper ends, the upper side runs along y = 30 from end to end.
    const auto highest = [&](bool left) {
      int y = 1000;
      for (int i = 0; i < 4; ++i) {
        if ((area.GetVertex(i).x < 110) == left) y = std::min(y, area.GetVertex(i).y);
      }
      return y;
    };
    EXPECT_EQ(std::abs(highest(true) - 30) <= 1 && std::abs(highest(false) - 30) <= 1, bent) << area.ToString();
  }
}

// A finder square that the pattern check takes for Micro QR's is kept out of the index that QR triples are searched in.
TEST(ContourLocators, IndexOnlyTheFinderSquaresOfQrSymbols) {
  for (const auto& [symbology, indexed] : {std::pair{BARCODE_QRCODE, 3}, std::pair{BARCODE_MICROQR, 0}}) {
    QVContourImg contours(test::Binary(test::DrawSymbol({.symbology = symbology, .data = "12345"}, 4)));
    contours.SetOptionBarcodeFormat(BF_QR_CODE | BF_MICRO_QR);
    contours.ClassifyContours();
    QVSpatialIndexOfPolygons index(contours.GetBinImgHeight(), contours.GetBinImgWidth());
    CodeAreaList areas;
    QCRQRContourLocator(contours).GetAssembledQRCodeArea(areas, index);
    int count = 0;
    for (int y = 0; y < index.CellRows(); ++y) {
      for (int x = 0; x < index.CellColumns(); ++x) count += static_cast<int>(index.IdsInCell({x, y}).size());
    }
    EXPECT_EQ(count, indexed) << symbology;
  }
}

// A finder square's module is a fourteenth of its length and width together: 3 for a lone pattern 21 pixels wide,
// which has no timing to measure it by and so gives its area that module. The search logs its start and end from
// level 5 on.
TEST(ContourLocators, MeasureAQrFinderModuleFromItsSquareAndLogTheSearchFromLevelFive) {
  QVMatrix image(100, 100, kPaper);
  image.Fill({40, 40, 21, 21}, kInk);
  image.Fill({43, 43, 15, 15}, kPaper);
  image.Fill({46, 46, 9, 9}, kInk);
  QVContourImg contours(image);
  contours.SetOptionBarcodeFormat(BF_QR_CODE);
  contours.ClassifyContours();
  for (const int level : {4, 5}) {
    SCOPED_TRACE(level);
    CodeAreaList areas;
    const std::vector<std::string> logged = test::FunctionLogLines(
        "GetAssembledQRCodeArea",
        [&] {
          QVSpatialIndexOfPolygons index(contours.GetBinImgHeight(), contours.GetBinImgWidth());
          QCRQRContourLocator(contours).GetAssembledQRCodeArea(areas, index);
        },
        level);
    ASSERT_EQ(areas.size(), 1U);
    EXPECT_FLOAT_EQ(areas[0]->moduleSize, 3);
    const std::vector<std::string> expected{"GetAssembledQRCodeArea start", "GetAssembledQRCodeArea end"};
    EXPECT_EQ(logged, level >= 5 ? expected : std::vector<std::string>());
  }
}

// At the finest level the assembly of linear zones logs the gap limits of each step.
TEST(ContourLocators, LogTheGapLimitsOfEachAssemblyStep) {
  const test::TemporaryDirectory directory;
  const std::string logs = directory.Path("logs");
  QVLog::InitLog(directory.Write("log.ini", "Level = 99\nMode=2\nDirectory=" + logs + "\n"));
  QVContourImg contours(test::Binary(test::DrawSymbol(kCode128.request, 3)));
  contours.SetOptionBarcodeFormat(BF_DEFAULT);
  const CodeAreaList areas = LocateByContours(contours);
  QVLog::OutputCacheLog();
  QVLog::SetLevel(0);
  EXPECT_FALSE(areas.empty());

  std::ifstream file(logs + "/log.txt");
  const std::string log(std::istreambuf_iterator<char>(file), {});
  const size_t at = log.find("distanceOneDThresholdTmp ");
  ASSERT_NE(at, std::string::npos);
  int bars = 0, columns = 0;
  ASSERT_EQ(
      std::sscanf(log.c_str() + at, "distanceOneDThresholdTmp %d, distancePdf417ThresholdTmp %d", &bars, &columns), 2);
  // Bars of 90 pixels and at most 12 wide: half the bar length, and 1.65 times it.
  EXPECT_NEAR(bars, 45, 2);
  EXPECT_NEAR(columns, 3.3 * bars, 2);
}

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
    const CodeAreaList areas = LocateInPicture(picture);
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

// A Micro QR symbol's one finder pattern gives an area that starts at the pattern's outer corner and reaches one
// and a half pattern sides along both of its edges.
TEST(ContourLocators, GrowAMicroQrAreaFromItsFinderPattern) {
  constexpr int kPixelsPerModule = 4;
  constexpr double kSide = 10.5 * kPixelsPerModule;
  const test::Picture drawn =
      test::DrawSymbol({.symbology = BARCODE_MICROQR, .data = "12345678", .option2 = 4}, kPixelsPerModule);
  for (const double degrees : {0, 33, 200}) {
    SCOPED_TRACE(testing::Message() << degrees << " degrees");
    const test::Picture picture = test::Turned(drawn, degrees);
    const CodeAreaList areas = LocateInPicture(picture);
    const auto grown = std::ranges::find_if(areas, [&](const QVRef<QCR_CodeArea>& area) {
      return area->format.Has(family::kMicroQr) &&
             area->GetVertex(0).DistanceTo(picture.corners[0]) <= 2 * kPixelsPerModule;
    });
    ASSERT_NE(grown, areas.end()) << areas.size() << " areas";
    const QCR_CodeArea& area = **grown;
    EXPECT_NEAR(area.GetVertex(1).DistanceTo(area.GetVertex(0)), kSide, kPixelsPerModule) << area.ToString();
    EXPECT_NEAR(area.GetVertex(3).DistanceTo(area.GetVertex(0)), kSide, kPixelsPerModule) << area.ToString();
    EXPECT_NEAR(area.GetVertex(2).DistanceTo(area.GetVertex(0)), kSide * std::sqrt(2.0), kPixelsPerModule);
  }
}

// Photographed close, a Micro QR symbol may have little paper round it: here a margin of a module and a half, then a
// desk of squares a third wider than a module, in line with the alternating modules of the symbol's edge rows. They
// must not make its finder pattern pass for a QR one, which would give a QR area only.
TEST(ContourLocators, KeepAMicroQrPatternWithADeskCloseBesideIt) {
  constexpr int kPixelsPerModule = 6;
  constexpr int kMargin = 9;
  constexpr int kSquare = 8;
  test::Picture drawn =
      test::DrawSymbol({.symbology = BARCODE_MICROQR, .data = "12345678", .option2 = 4}, kPixelsPerModule);
  const QVPoint paperStart = drawn.corners[0] - QVPoint(kMargin, kMargin);
  const QVPoint paperEnd = drawn.corners[2] + QVPoint(kMargin, kMargin);
  for (int y = 0; y < drawn.gray.GetRows(); ++y) {
    for (int x = 0; x < drawn.gray.GetCols(); ++x) {
      const bool onPaper = x >= paperStart.x && x <= paperEnd.x && y >= paperStart.y && y <= paperEnd.y;
      // Squares counted from the paper's top right corner; the first one right of it is dark at the symbol's top row.
      const int square = (x - paperEnd.x - 1 + 100 * kSquare) / kSquare + (y - paperStart.y + 100 * kSquare) / kSquare;
      if (!onPaper && square % 2 == 1) drawn.gray.at(x, y) = 0;
    }
  }
  for (const double degrees : {0, 90}) {
    SCOPED_TRACE(testing::Message() << degrees << " degrees");
    const test::Picture picture = test::Turned(drawn, degrees);
    const CodeAreaList areas = LocateInPicture(picture);
    EXPECT_TRUE(std::ranges::any_of(areas,
                                    [&](const QVRef<QCR_CodeArea>& area) {
                                      return area->format.Has(family::kMicroQr) &&
                                             area->GetVertex(0).DistanceTo(picture.corners[0]) <= 2 * kPixelsPerModule;
                                    }))
        << areas.size() << " areas";
  }
}

// A square finder pattern 28 pixels wide, with its sides measured as the candidate check does.
QRFinderPatternCandidate SquarePattern(QVPoint centre, int kHalf = 14) {
  QRFinderPatternCandidate pattern;
  pattern.centre = centre;
  pattern.corners = {centre + QVPoint(-kHalf, -kHalf), centre + QVPoint(kHalf, -kHalf), centre + QVPoint(kHalf, kHalf),
                     centre + QVPoint(-kHalf, kHalf)};
  for (int side = 0; side < 4; ++side) {
    const QVPoint middle = pattern.Side(side).GetMidPoint();
    pattern.outwardLines[side] = {middle, middle + (middle - pattern.Side(side + 2).GetMidPoint()) * 2};
  }
  return pattern;
}

// Pattern A at (100, 100) and B to its right, B's left side facing A's right one, on a blank page. The link's score
// weighs distance (the only neighbour is the nearest), side scores, direction and likeness of area; patterns nearer
// than 1.7 times their mean side are never linked, and among four or more patterns a far neighbour needs a timing
// pattern: one that A's probe found towards B adds 5, one found elsewhere leaves the score, and without any probe's
// timing one between them must show on the page. B must lie less than 13 degrees off A's outward line: 13 pixels
// lower at 60 pixels is 12 degrees, 14 lower 13.
TEST(QRPatternAssembly, ScoresALinkToTheNeighbourBeyondASide) {
  const struct {
    int distance;
    int sideScore;
    float areaShare;  // B's area over A's
    bool strict;
    int timingCorner;  // of A's probe, which runs along side 1 from corner 2 and away from B from corner 0
    int score;
    int drop = 0;  // how much lower B lies than A
  } kCases[] = {
      {60, 20, 1, false, -1, 92},        {45, 20, 1, false, -1, 0}, {60, 100, 1 / 2.4f, false, -1, 79},
      {60, 100, 1 / 2.6f, false, -1, 0}, {60, 20, 1, true, 2, 97},  {60, 20, 1, true, -1, 0},
      {60, 20, 1, true, 0, 92},          {40, 20, 1, false, -1, 0}, {60, 20, 1, false, -1, 92, 13},
      {60, 20, 1, false, -1, 0, 14},     {50, 20, 1, true, -1, 0},
  };
  QVContourImg page(QVMatrix(200, 300, kPaper));
  page.SetOptionBarcodeFormat(BF_DEFAULT);
  const QCRQRLocatorBase locator(page);
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.distance << " apart, side scores " << c.sideScore << ", area share "
                                    << c.areaShare << (c.strict ? ", strict" : "") << ", timing corner "
                                    << c.timingCorner << ", " << c.drop << " lower");
    QRFinderCandidates candidates = {SquarePattern({100, 100}), SquarePattern({100 + c.distance, 100 + c.drop})};
    for (QRFinderPatternCandidate& pattern : candidates) {
      pattern.sideOrder = {0, 1, 2, 3};
      pattern.sideScores.fill(c.sideScore);
      pattern.moduleSize = 4;
      pattern.area = 784;
    }
    candidates[1].area *= c.areaShare;
    if (c.timingCorner >= 0) {
      candidates[0].timingCorner = c.timingCorner;
      candidates[0].timingLines[0].score = 90;
    }
    const int score = locator.MatchNeighbourPattern({1}, candidates, 0, 1, c.strict);
    EXPECT_EQ(score, c.score);
    EXPECT_EQ(candidates[0].partners[1] == 1 && candidates[1].partners[3] == 0,
              c.score >= QCRQRLocatorBase::kLinkScore);
  }
}

// Patterns of 4-pixel modules at (100, 100) and (160, 100), every side open with the same score.
QRFinderCandidates PatternsSideBySide(int sideScore) {
  QRFinderCandidates candidates = {SquarePattern({100, 100}), SquarePattern({160, 100})};
  for (QRFinderPatternCandidate& pattern : candidates) {
    pattern.sideOrder = {0, 1, 2, 3};
    pattern.sideScores.fill(sideScore);
    pattern.moduleSize = 4;
    pattern.area = 784;
  }
  return candidates;
}

// Two patterns 60 pixels apart among four or more, neither with a probe's timing, link only over a timing pattern
// drawn between their facing corners: runs of ink and paper across the 33 pixels from A's corner to B's, each of one
// module (more than half and less than twice 4 pixels). The line fails at a run longer than 0.4 of the pixels after
// its first light one, or at a third doubtful run in a row; a line that ends first needs more than 0.6 of its runs
// good.
TEST(QRPatternAssembly, LinksFarPatternsOnlyOverATimingPatternBetweenThem) {
  const struct {
    const char* name;
    std::vector<int> runs;  // from x = 115, ink first; x = 114 and what follows the runs stay paper
    int score;
  } kCases[] = {
      {"regular modules", {4, 4, 4, 4, 4, 4, 4, 4}, 92},       {"a run of 14 of 32 pixels", {14, 4, 4, 4, 4}, 0},
      {"three doubtful runs first", {1, 9, 4, 4, 4, 4, 4}, 0}, {"three good of five runs", {4, 4, 4, 10, 10}, 0},
      {"three good of four runs", {4, 4, 4, 18}, 92},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QVMatrix image(200, 300, kPaper);
    int x = 115;
    for (size_t i = 0; i < c.runs.size(); ++i, x += c.runs[i - 1]) {
      if (i % 2 == 0) image.Fill({x, 86, c.runs[i], 7}, kInk);
    }
    QVContourImg page(image);
    page.SetOptionBarcodeFormat(BF_DEFAULT);
    QRFinderCandidates candidates = PatternsSideBySide(20);
    EXPECT_EQ(QCRQRLocatorBase(page).MatchNeighbourPattern({1}, candidates, 0, 1, true), c.score);
  }
}

// Drawn patterns, found without a binary image, link only to a neighbour within 5 % of their area.
TEST(QRPatternAssembly, LinksDrawnPatternsOnlyOfAlmostTheSameArea) {
  const QVContourImg drawn{QVMatrix()};
  const QCRQRLocatorBase locator(drawn);
  for (const float share : {0.94f, 0.96f, 1.04f, 1.06f}) {
    SCOPED_TRACE(share);
    QRFinderCandidates candidates = PatternsSideBySide(100);
    candidates[1].area *= share;
    const bool alike = share > 0.95f && share < 1.05f;
    EXPECT_EQ(locator.MatchNeighbourPattern({1}, candidates, 0, 1, false) >= QCRQRLocatorBase::kLinkScore, alike);
  }
}

// Of the patterns beyond a side the nearest that scores well enough is linked. The distance counts by its share of
// the range from the nearest to the farthest on offer: a used pattern 60 pixels away still sets the near end, so
// one 70 away, a quarter of the way to the farthest at 100, scores 100 - 210 x 10 / 41 for its distance.
TEST(QRPatternAssembly, ScoresTheDistanceOfANeighbourByItsShareOfTheRange) {
  const struct {
    bool nearestUsed;
    int linked;
    int score;
  } kCases[] = {{false, 1, 100}, {true, 2, 81}};
  QVContourImg page(QVMatrix(200, 300, kPaper));
  page.SetOptionBarcodeFormat(BF_DEFAULT);
  const QCRQRLocatorBase locator(page);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.nearestUsed ? "the nearest used" : "all free");
    QRFinderCandidates candidates = {SquarePattern({100, 100}), SquarePattern({160, 100}), SquarePattern({170, 100}),
                                     SquarePattern({200, 100})};
    for (QRFinderPatternCandidate& pattern : candidates) {
      pattern.sideOrder = {0, 1, 2, 3};
      pattern.sideScores.fill(100);
      pattern.moduleSize = 4;
      pattern.area = 784;
    }
    candidates[1].used = c.nearestUsed;
    EXPECT_EQ(locator.MatchNeighbourPattern({3, 1, 2}, candidates, 0, 1, false), c.score);
    EXPECT_EQ(candidates[0].partners[1], c.linked);
  }
}

// A fourth pattern inside a triple's area stops it only when it is of about the patterns' size: between 0.8 and 1.2
// times their mean area.
TEST(QRPatternAssembly, RejectsATripleWithAPatternOfItsSizeInside) {
  const struct {
    QVPoint centre;
    float area;
    bool isClear;
  } kCases[] = {{{150, 150}, 79, true},
                {{150, 150}, 81, false},
                {{150, 150}, 119, false},
                {{150, 150}, 121, true},
                {{350, 150}, 100, true}};
  QCR_CodeArea area(400, 400);
  area.SetVertices({QVPoint(0, 0), QVPoint(300, 0), QVPoint(300, 300), QVPoint(0, 300)});
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "area " << c.area << " at " << c.centre.x);
    QRFinderCandidates candidates(4);
    for (int id = 0; id < 3; ++id) candidates[id].area = 90 + 10 * id;  // a mean of 100
    candidates[3].centre = c.centre;
    candidates[3].area = c.area;
    EXPECT_EQ(QCRQRLocatorBase::CheckNoPatternInsideArea(candidates, {1, 0, 2}, &area), c.isClear);
  }
}

// The search beyond a side looks into a sector ten degrees either way of its outward line, out to the radius.
TEST(QRPatternAssembly, SearchBeyondASideWithinTenDegreesOfItsOutwardLine) {
  for (const int angle : {0, 45, 135, 200, 350}) {
    SCOPED_TRACE(testing::Message() << "outward line at " << angle << " degrees");
    const QV_LineSegmentEnhanced outward({300, 300}, angle, 40);
    const QuadPoints sector = QCRQRLocatorBase::SectorAlong(outward, 200);
    EXPECT_EQ(sector[0], outward.Start());
    EXPECT_EQ(sector[3], outward.Start());
    for (const int corner : {1, 2}) {
      const QV_LineSegmentEnhanced ray(outward.Start(), sector[corner]);
      // Each coordinate of a truncated corner may lie up to a pixel short.
      EXPECT_NEAR(ray.GetRealLength(), 200, 1.5) << "corner " << corner;
      EXPECT_NEAR(MathUtils::AngleDistance(ray.GetAngle(), angle, 360), 10, 1) << "corner " << corner;
    }
  }
  // The far corners are truncated: 103 x sin 10 degrees is 17.89, which puts them at y 32.11 and 67.89.
  const QuadPoints sector = QCRQRLocatorBase::SectorAlong({{50, 50}, {60, 50}}, 103);
  EXPECT_EQ(sector[1], QVPoint(101 + 50, 32));
  EXPECT_EQ(sector[2], QVPoint(101 + 50, 67));
}

// A corner pattern linked to one pattern below and one to its right: a triple when the legs are square to each other
// and at most 1.5 times as long as each other; legs over 1.2 times as long mark the shorter one. An oblong corner
// pattern, seen at a slant, allows 1.7 and 1.4 times, a very oblong one 1.9 and 1.6.
// Two DataMatrix symbols side by side, the right one larger: the larger L comes first.
TEST(ContourLocators, ListTheLargerDataMatrixCandidateFirst) {
  const test::Picture small = test::DrawSymbol(kDataMatrix.request, 3);
  const test::Picture large = test::DrawSymbol(kDataMatrix.request, 6);
  QVMatrix both(large.gray.GetRows(), small.gray.GetCols() + large.gray.GetCols(), 255);
  for (int y = 0; y < large.gray.GetRows(); ++y) {
    for (int x = 0; x < large.gray.GetCols(); ++x) {
      both.ptr(y)[small.gray.GetCols() + x] = large.gray.ptr(y)[x];
      if (y < small.gray.GetRows() && x < small.gray.GetCols()) both.ptr(y)[x] = small.gray.ptr(y)[x];
    }
  }
  QVContourImg contours(QV_ImageProcess::BinarizeImageByThresholdValue(both, 128));
  contours.SetOptionBarcodeFormat(BF_DEFAULT);
  contours.ClassifyContours();
  const std::vector<CodeConnBlock> blocks = LocateDataMatrixByContours(contours);
  ASSERT_GE(blocks.size(), 2u);
  EXPECT_GT(blocks.front().center.x, small.gray.GetCols());
  EXPECT_LT(blocks[1].center.x, small.gray.GetCols());
  // Each block names the candidate contour it was found on, and is dark as the ink of these symbols is.
  EXPECT_NE(blocks[0].contourIndex, blocks[1].contourIndex);
  for (const CodeConnBlock& block : blocks) {
    EXPECT_TRUE(block.isDark);
    EXPECT_NE(std::ranges::find(contours.GetDataMatrixCandidates(), block.contourIndex),
              contours.GetDataMatrixCandidates().end());
  }
}

// The class follows the quotient of the sides, first over second and inverted when below 1, so that a quotient of
// exactly a threshold lands in the class above it.
TEST(QRPatternAssembly, ClassesAFinderSquareByTheRatioOfItsSides) {
  struct Case {
    float a, b;
    FinderAspect aspect;
  };
  const Case kCases[] = {{21, 21, FinderAspect::Square},       {118, 100, FinderAspect::Square},
                         {119, 100, FinderAspect::Oblong},     {100, 84, FinderAspect::Oblong},
                         {160, 100, FinderAspect::Oblong},     {161, 100, FinderAspect::VeryOblong},
                         {100, 161, FinderAspect::VeryOblong}, {300, 100, FinderAspect::VeryOblong}};
  for (const Case& c : kCases) {
    EXPECT_EQ(AspectOfSides(c.a, c.b), c.aspect) << c.a << " / " << c.b;
  }
}

// The timing probes' scores decide between a QR and a Micro QR pattern; a kind that is not wanted is never taken.
TEST(QRPatternAssembly, ChoosesTheFinderKindByItsTimingScores) {
  constexpr TimingScores kNone;
  const struct {
    TimingScores qr, micro;
    bool qrEnabled, microEnabled;
    bool isMicro;
    FinderKind kind;
  } kCases[] = {
      {{78, 75}, {72, 71}, true, true, true, FinderKind::MicroQr},
      {{81, 75}, {72, 71}, true, true, false, FinderKind::Qr},
      {{80, -1}, {72, 70}, true, true, true, FinderKind::MicroQr},
      {{80, -1}, {72, 69}, true, true, false, FinderKind::Undecided},
      {{78, 75}, {72, 69}, true, true, false, FinderKind::Qr},
      {kNone, kNone, true, true, false, FinderKind::Undecided},
      {kNone, {90, 90}, true, false, false, FinderKind::Qr},
      {{90, 90}, kNone, false, true, true, FinderKind::MicroQr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "QR " << c.qr.better << "/" << c.qr.worse << ", Micro QR " << c.micro.better
                                    << "/" << c.micro.worse << ", enabled " << c.qrEnabled << c.microEnabled);
    const FinderReading reading =
        ChooseFinderReading(c.qr, c.micro, c.qrEnabled, c.microEnabled, FinderKind::Undecided);
    EXPECT_EQ(reading.isMicro, c.isMicro);
    EXPECT_EQ(reading.kind, c.kind);
  }
}

TEST(QRPatternAssembly, JudgesTheRightAngleAndTheLegsOfATriple) {
  const struct {
    QVPoint below, right;
    std::optional<ShorterLeg> expected;
    FinderAspect aspect = FinderAspect::Square;
    int aimOfB = 0;  // degrees by which B's outward line at its link side misses A
  } kCases[] = {
      {{100, 200}, {210, 100}, ShorterLeg::Neither},                            // legs 100 and 110
      {{100, 200}, {230, 100}, ShorterLeg::ToB},                                // 100 and 130
      {{100, 230}, {200, 100}, ShorterLeg::ToC},                                // 130 and 100
      {{100, 200}, {260, 100}, std::nullopt},                                   // 100 and 160
      {{100, 200}, {170, 170}, std::nullopt},                                   // 45 degrees apart
      {{100, 200}, {235, 100}, ShorterLeg::Neither, FinderAspect::Oblong},      // 100 and 135
      {{100, 200}, {260, 100}, ShorterLeg::ToB, FinderAspect::Oblong},          // 100 and 160
      {{100, 200}, {280, 100}, std::nullopt, FinderAspect::Oblong},             // 100 and 180
      {{100, 200}, {280, 100}, ShorterLeg::ToB, FinderAspect::VeryOblong},      // 100 and 180
      {{100, 200}, {255, 100}, ShorterLeg::Neither, FinderAspect::VeryOblong},  // 100 and 155
      {{100, 200}, {210, 100}, ShorterLeg::Neither, FinderAspect::Square, 45},
      {{100, 200}, {210, 100}, std::nullopt, FinderAspect::Square, 46},
  };
  for (const auto& [below, right, expected, aspect, aimOfB] : kCases) {
    QRFinderCandidates candidates = {SquarePattern({100, 100}), SquarePattern(below), SquarePattern(right)};
    const QVPoint startOfB = candidates[1].OutwardLine(0).Start();
    candidates[1].outwardLines[0] = QV_LineSegmentEnhanced(startOfB, 270 + aimOfB, 200);
    candidates[0].aspect = aspect;
    candidates[0].partners[2] = 1;
    candidates[0].partners[1] = 2;
    candidates[1].linkSide = 0;
    candidates[2].linkSide = 3;
    const auto triple = QCRQRLocatorBase::FindPatternTriple(candidates, 0);
    ASSERT_EQ(triple.has_value(), expected.has_value()) << below.y << " " << right.x << ", B aims " << aimOfB << " off";
    if (!triple) continue;
    EXPECT_EQ(std::tuple(triple->b, triple->a, triple->c), std::tuple(1, 0, 2));
    EXPECT_EQ(triple->shorterLeg, *expected) << below.y << " " << right.x;
    EXPECT_TRUE(candidates[0].used && candidates[1].used && candidates[2].used);
    EXPECT_EQ(std::pair(candidates[0].linkSide, candidates[0].secondLinkSide), std::pair(1, 2));
  }
}

// Among four patterns, a corner A (100, 100) with B 100 below and C 130 to its right makes a triple of uneven legs.
// With a fourth pattern D 100 right of B, B turns out to be the corner of an even triple (D, B, A) and C is let go;
// without D, A keeps the link sides that the uneven triple gave it.
// (D is then far off in a corner, beyond every sector.)
TEST(QRPatternAssembly, TradesAnUnevenTripleForAnEvenOneAroundThePatternOnItsShorterLeg) {
  for (const bool withFourth : {false, true}) {
    SCOPED_TRACE(withFourth ? "fourth pattern beside B" : "no fourth pattern");
    QRFinderCandidates candidates = {SquarePattern({100, 100}), SquarePattern({100, 200}), SquarePattern({230, 100}),
                                     SquarePattern({withFourth ? 200 : 380, withFourth ? 200 : 380})};
    QVContourImg page(QVMatrix(400, 400, kPaper));
    page.SetOptionBarcodeFormat(BF_QR_CODE);
    QVSpatialIndexOfPolygons index(400, 400);
    for (int id = 0; id < std::ssize(candidates); ++id) {
      QRFinderPatternCandidate& pattern = candidates[id];
      pattern.sideOrder = {0, 1, 2, 3};
      pattern.sideScores.fill(100);
      pattern.moduleSize = 4;
      pattern.area = 784;
      pattern.timingLines[0].score = 90;  // far links among four patterns need timing
      index.InsertCentralPointOfPolygonsToSpatialIndex(pattern.centre, id);
    }
    QCRQRLocatorBase::Areas areas;
    QCRQRLocatorBase(page).AssembleQRPatterns(candidates, areas, index, false);
    ASSERT_FALSE(areas.empty());
    const QCR_CodeArea& area = *areas.front();
    EXPECT_TRUE(area.format.Has(family::kQr));
    const QVPointF corner = area.qr.finders[0].centre;
    EXPECT_EQ(std::pair(corner.x, corner.y), withFourth ? std::pair(100.0f, 200.0f) : std::pair(100.0f, 100.0f));
    const QVPointF acrossFirstLeg = area.qr.finders[1].centre;
    EXPECT_EQ(std::pair(acrossFirstLeg.x, acrossFirstLeg.y),
              withFourth ? std::pair(100.0f, 100.0f) : std::pair(230.0f, 100.0f));
    if (withFourth) continue;
    // The uneven triple as first found: A's outer corner is its top left one, and its inner corner faces the code.
    EXPECT_EQ(std::pair(candidates[0].linkSide, candidates[0].secondLinkSide), std::pair(1, 2));
    EXPECT_EQ(area.GetVertex(0), QVPoint(86, 86));
    EXPECT_EQ(area.qr.finders[0].innerCorner, 2);
  }
}

// The top left finder pattern of a drawn symbol: the sides towards the quiet zone fail; a timing pattern of the kind
// looked for leaves the inner corner along both other sides (beside a QR pattern, along the outer rows of a Micro QR
// one) and gives the module size; the kind follows the timing unless only one kind is wanted. With one of the two
// timing patterns wiped out, the side along it still ranks next to the other; a Micro QR pattern needs both of its own.
TEST(QRPatternAssembly, ChecksTheSurroundingsOfAFinderSquare) {
  constexpr int kModule = 4;
  const struct {
    int symbology;
    uint64_t formats;
    FinderKind kind;
    bool hasTiming;
    bool wipeColumnTiming = false;  // the timing pattern that runs down from the pattern
  } kCases[] = {
      {BARCODE_QRCODE, BF_QR_CODE | BF_MICRO_QR, FinderKind::Qr, true},
      {BARCODE_MICROQR, BF_QR_CODE | BF_MICRO_QR, FinderKind::MicroQr, true},
      {BARCODE_MICROQR, BF_QR_CODE, FinderKind::Qr, false},
      {BARCODE_QRCODE, BF_MICRO_QR, FinderKind::MicroQr, false},
      {BARCODE_QRCODE, BF_QR_CODE | BF_MICRO_QR, FinderKind::Qr, true, true},
      {BARCODE_MICROQR, BF_MICRO_QR, FinderKind::MicroQr, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "symbology " << c.symbology << ", formats " << c.formats);
    test::Picture picture = test::DrawSymbol({.symbology = c.symbology, .data = "12345"}, kModule);
    const QVPoint origin = picture.corners[0];
    // A QR timing column runs beside the pattern's inner edge, a Micro QR one along its outer edge.
    const int timingColumn = c.symbology == BARCODE_MICROQR ? 0 : 6;
    if (c.wipeColumnTiming)
      picture.gray.Fill({origin.x + timingColumn * kModule, origin.y + 8 * kModule, kModule, 5 * kModule}, 255);
    QVContourImg contours(test::Binary(picture));
    contours.SetOptionBarcodeFormat(c.formats);
    constexpr int kLast = 7 * kModule - 1;
    QRFinderPatternCandidate candidate;
    candidate.corners = {origin, origin + QVPoint(kLast, 0), origin + QVPoint(kLast, kLast),
                         origin + QVPoint(0, kLast)};
    candidate.centre = origin + QVPoint(kLast / 2, kLast / 2);
    QCRQRLocatorBase(contours).CollectPatternCandidates(candidate);

    EXPECT_EQ(candidate.kind, c.kind);
    EXPECT_LT(candidate.sideScores[0], 0);
    EXPECT_LT(candidate.sideScores[3], 0);
    if (c.hasTiming) {
      EXPECT_FLOAT_EQ(candidate.moduleSize, kModule);
      EXPECT_EQ(candidate.timingCorner, 2);
      // Beside a side with a timing pattern, the other side of the corner comes second.
      EXPECT_EQ(std::pair(candidate.sideScores[1], candidate.sideScores[2]),
                std::pair(100, c.wipeColumnTiming ? 60 : 100));
      EXPECT_EQ(std::set(candidate.sideOrder.begin(), candidate.sideOrder.begin() + 2), (std::set{1, 2}));
    } else {
      EXPECT_FLOAT_EQ(candidate.moduleSize, 4 * kLast / 28.0f);
      EXPECT_EQ(candidate.timingCorner, QRFinderPatternCandidate::kNone);
      EXPECT_LE(std::max(candidate.sideScores[1], candidate.sideScores[2]), 20);
    }
  }
}

// Draws a finder square with its corner at `origin` over what the image holds there, and checks it as a QR pattern.
QRFinderPatternCandidate CheckLoneQrSquare(QVMatrix image, QVPoint origin, int module, uint64_t formats = BF_QR_CODE) {
  const int last = 7 * module - 1;
  image.Fill({origin.x, origin.y, 7 * module, 7 * module}, kInk);
  image.Fill({origin.x + module, origin.y + module, 5 * module, 5 * module}, kPaper);
  image.Fill({origin.x + 2 * module, origin.y + 2 * module, 3 * module, 3 * module}, kInk);
  QVContourImg contours(image);
  contours.SetOptionBarcodeFormat(formats);
  QRFinderPatternCandidate candidate;
  candidate.corners = {origin, origin + QVPoint(last, 0), origin + QVPoint(last, last), origin + QVPoint(0, last)};
  candidate.centre = origin + QVPoint(last / 2, last / 2);
  QCRQRLocatorBase(contours).CollectPatternCandidates(candidate);
  return candidate;
}

// A lone finder square with a checkerboard below it and one small dot beyond each other side, so that those three
// sides are faint but not blank. Only two of them fail on that; the third fails the band test instead, and as three
// failed sides are too many it comes back.
TEST(QRPatternAssembly, FailsTwoFaintSidesAndRevivesAThirdThatFailedItsBands) {
  constexpr int kModule = 4;
  constexpr QVPoint kOrigin{80, 80};
  constexpr int kLast = 7 * kModule - 1;
  QVMatrix image(200, 200, kPaper);
  for (int y = kOrigin.y + kLast + 3; y < 180; y += kModule) {
    for (int x = 40; x < 150; x += kModule) {
      if ((x / kModule + y / kModule) % 2 == 0) image.Fill({x, y, kModule, kModule}, kInk);
    }
  }
  // Ten modules out on the middle lines of the top, right and left sides: 5 of the 57 pixels on each outward line.
  const int middle = kOrigin.x + kLast / 2;
  image.Fill({middle - 2, kOrigin.y - 10 * kModule, 6, kModule}, kInk);
  image.Fill({kOrigin.x + kLast + 10 * kModule - kModule, middle - 2, kModule, 6}, kInk);
  image.Fill({kOrigin.x - 10 * kModule, middle - 2, kModule, 6}, kInk);

  const QRFinderPatternCandidate candidate = CheckLoneQrSquare(image, kOrigin, kModule);
  // Of the three equally faint sides the first two fail; the left one is revived.
  EXPECT_LT(candidate.sideScores[0], 0);
  EXPECT_LT(candidate.sideScores[1], 0);
  EXPECT_GT(candidate.sideScores[2], 0);
  EXPECT_GT(candidate.sideScores[3], 0);
}

// A Micro QR symbol may lie off the middle of a side, so a lone square read as a Micro QR pattern looks beyond its
// right side along three short lines: through the side's middle (row 93), a quarter of a side higher (row 86) and a
// quarter lower (row 100). A bar of ink on one of those rows keeps the side open; one a row beyond them is not seen.
TEST(QRPatternAssembly, LooksBesideTheMiddleOfASideForAMicroQrSymbol) {
  constexpr int kModule = 4;
  constexpr QVPoint kOrigin{80, 80};
  for (const auto& [row, open] : {std::pair{86, true}, {85, false}, {100, true}, {101, false}}) {
    QVMatrix image(200, 200, kPaper);
    image.Fill({kOrigin.x + 7 * kModule + 1, row, 17, 1}, kInk);
    const QRFinderPatternCandidate candidate = CheckLoneQrSquare(image, kOrigin, kModule, BF_MICRO_QR);
    EXPECT_EQ(candidate.sideScores[1] > 0, open) << "row " << row << ": " << candidate.sideScores[1];
  }
}

// A page of 200 x 200 pixels, blank above `top` and a checkerboard of `module` pixels from there down.
QVMatrix CheckeredFrom(int top, int module) {
  QVMatrix image(200, 200, kPaper);
  for (int y = top; y < 200; y += module) {
    for (int x = 0; x < 200; x += module) {
      if ((x / module + y / module) % 2 == 0) image.Fill({x, y, module, module}, kInk);
    }
  }
  return image;
}

// A lone finder square, blank above. What lies beyond its other sides decides which of them fail: a side whose
// outward line holds almost no ink fails at once and is never revived, where a faint one that fails only its bands
// comes back as the third failed side; a side fails its bands on the second plain band, not on the first.
TEST(QRPatternAssembly, FailsBlankSidesAtOnceAndBandedSidesOnTheirSecondPlainBand) {
  constexpr int kModule = 4;
  constexpr QVPoint kOrigin{80, 80};
  constexpr int kLast = 7 * kModule - 1;
  const struct {
    const char* name;
    bool checkerRight;
    int leftDot;  // ink ten modules out on the left outward line, beside its first pixel on the square; 0: checkerboard
    int bottomGap;  // blank pixels between the square and the checkerboard below
    std::array<bool, 4> open;
  } kCases[] = {
      {"nearly blank left side", false, 2, 3, {false, false, true, false}},
      {"left side just above blank", false, 3, 3, {false, false, true, true}},
      {"faint left side", false, 6, 3, {false, false, true, true}},
      {"one plain band below", true, 0, 8, {false, true, true, true}},
      {"two plain bands below", true, 0, 14, {false, true, false, true}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QVMatrix image = CheckeredFrom(kOrigin.y, kModule);
    const int right = c.checkerRight ? kOrigin.x + kLast + 4 : 200;
    const int left = c.leftDot == 0 ? kOrigin.x - 3 : 0;
    image.Fill({left, kOrigin.y, right - left, kLast + 1 + c.bottomGap}, kPaper);
    if (!c.checkerRight) image.Fill({right - 80, 0, 80, kOrigin.y + kLast + 1 + c.bottomGap}, kPaper);
    if (c.leftDot > 0) image.Fill({kOrigin.x - 10 * kModule, kOrigin.y + kLast / 2 - 2, c.leftDot, 6}, kInk);

    const QRFinderPatternCandidate candidate = CheckLoneQrSquare(image, kOrigin, kModule);
    for (int side = 0; side < 4; ++side) {
      EXPECT_EQ(candidate.sideScores[side] > 0, c.open[side]) << "side " << side << ": " << candidate.sideScores[side];
    }
  }
}

// Below a lone finder square, past three blank rows, lie eight rows of ink broken by a gap of a few columns, then the
// checkerboard. The first two bands of the bottom side cross that ink: a band more than 0.96 ink is as plain as a
// blank one, so a gap of one pixel in 28 fails the side on its second band, and a gap of two keeps it open.
TEST(QRPatternAssembly, FailsASideWhoseBandsAreAlmostAllInk) {
  constexpr int kModule = 4;
  constexpr QVPoint kOrigin{80, 80};
  constexpr int kLast = 7 * kModule - 1;
  constexpr int kInkTop = kOrigin.y + kLast + 4;
  for (const auto& [gap, bottomOpen] : {std::pair{1, false}, {2, true}}) {
    SCOPED_TRACE(testing::Message() << "a gap of " << gap);
    QVMatrix image = CheckeredFrom(kOrigin.y, kModule);
    const int left = kOrigin.x - 3;
    const int width = kLast + 7;
    image.Fill({left, kOrigin.y, width, kInkTop - kOrigin.y}, kPaper);
    image.Fill({left, kInkTop, width, 8}, kInk);
    image.Fill({kOrigin.x + 5, kInkTop, gap, 8}, kPaper);
    const QRFinderPatternCandidate candidate = CheckLoneQrSquare(image, kOrigin, kModule);
    EXPECT_LT(candidate.sideScores[0], 0);
    EXPECT_EQ(candidate.sideScores[2] > 0, bottomOpen) << candidate.sideScores[2];
  }
}

// A lone finder square on a checkerboard that is blank above it, so that its top side fails at once. A strip through
// the middle of its left side is cleared but for a dot ten modules out: its outward line then holds the pattern's own
// edge pixel and the dot, 5 or 6 of its 55 pixels. As the second failed side the left one goes below a tenth of ink,
// but not when a blank right side has already failed, for a pattern has only two sides that face away from its symbol.
TEST(QRPatternAssembly, FailsAFaintSideBelowATenthOfInkUnlessTwoSidesHaveFailed) {
  constexpr int kModule = 4;
  constexpr QVPoint kOrigin{80, 80};
  constexpr int kLast = 7 * kModule - 1;
  const struct {
    int dot;
    bool blankRight;
    bool leftOpen;
  } kCases[] = {{4, false, false}, {5, false, true}, {4, true, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "a dot of " << c.dot << (c.blankRight ? ", blank right" : ""));
    QVMatrix image = CheckeredFrom(kOrigin.y, kModule);
    const int middle = kOrigin.y + kLast / 2;
    image.Fill({0, middle - 2, kOrigin.x, 5}, kPaper);
    image.Fill({kOrigin.x - 10 * kModule, middle - 2, c.dot, 5}, kInk);
    if (c.blankRight) image.Fill({kOrigin.x + kLast + 1, 0, 200 - kOrigin.x - kLast - 1, 200}, kPaper);
    const QRFinderPatternCandidate candidate = CheckLoneQrSquare(image, kOrigin, kModule);
    EXPECT_LT(candidate.sideScores[0], 0);
    EXPECT_EQ(candidate.sideScores[1] > 0, !c.blankRight);
    EXPECT_EQ(candidate.sideScores[3] > 0, c.leftOpen) << candidate.sideScores[3];
  }
}

// Without timing patterns a single pattern's inner corner, the one facing the symbol, follows from its open sides.
TEST(QRPatternAssembly, GrowsASinglePatternFromTheCornerOppositeItsOpenSides) {
  const QVMatrix blank(200, 200, kPaper);
  const QVContourImg contours(blank);
  const QCRQRLocatorBase locator(contours);
  const struct {
    std::array<int, 4> sideScores;
    int innerCorner;
  } kCases[] = {{{0, 0, 0, 100}, 0}, {{100, 0, 0, 100}, 0}, {{0, 100, 100, 0}, 2}, {{0, 100, 0, 0}, 1}};
  for (const auto& [sideScores, innerCorner] : kCases) {
    QRFinderCandidates candidates = {SquarePattern({100, 100})};
    candidates[0].sideScores = sideScores;
    candidates[0].kind = FinderKind::MicroQr;
    QCRQRLocatorBase::Areas areas;
    ASSERT_EQ(locator.SupplementPatternForType3(candidates, areas), 1);
    const QCR_CodeArea& area = *areas.front();
    EXPECT_EQ(area.qr.finders[0].innerCorner, innerCorner) << sideScores[0] << sideScores[1] << sideScores[2];
    EXPECT_EQ(area.GetVertex(0), candidates[0].Corner(innerCorner + 2));
    EXPECT_TRUE(area.format.Has(family::kMicroQr) && !area.format.Has(family::kQr));
  }
}

// A pattern open on all four sides has its inner corner probed: pairs of lines beside two adjacent outward lines, moved
// into the quadrant between them, count where they cross both colours, and the corner at the busiest quadrant faces
// the symbol. Outward lines more than 30 degrees off a right angle leave their quadrants unprobed, and with no quadrant
// counted the corner after side 0 is taken.
TEST(QRPatternAssembly, ProbesTheQuadrantsOfAPatternOpenOnAllSides) {
  constexpr int kCentre = 200;
  const struct {
    QVPoint quadrant;  // the busy quadrant's corner farthest from the pattern
    int turnOfBottomLine;
    int innerCorner;
  } kCases[] = {{{399, 0}, 0, 1}, {{399, 399}, 0, 2},  {{0, 399}, 0, 3},
                {{0, 0}, 0, 0},   {{399, 399}, 25, 2}, {{399, 399}, 35, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "quadrant " << c.quadrant.x << ", " << c.quadrant.y << ", bottom line turned "
                                    << c.turnOfBottomLine);
    QVMatrix page(400, 400, kPaper);
    const int left = std::min(c.quadrant.x, kCentre + 14);
    const int top = std::min(c.quadrant.y, kCentre + 14);
    const int right = std::max(c.quadrant.x, kCentre - 14);
    const int bottom = std::max(c.quadrant.y, kCentre - 14);
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) page.at(x, y) = (x / 3 + y / 3) % 2 ? 0 : 255;
    }
    const QVContourImg contours(page);
    const QCRQRLocatorBase locator(contours);
    QRFinderCandidates candidates = {SquarePattern({kCentre, kCentre})};
    QRFinderPatternCandidate& pattern = candidates[0];
    pattern.sideScores = {100, 100, 100, 100};
    pattern.moduleSize = 4;
    QV_LineSegmentEnhanced& bottomLine = pattern.outwardLines[2];
    bottomLine.Rotate(Alignment::Start, -c.turnOfBottomLine);
    QCRQRLocatorBase::Areas areas;
    ASSERT_EQ(locator.SupplementPatternForType3(candidates, areas), 1);
    EXPECT_EQ(areas.front()->qr.finders[0].innerCorner, c.innerCorner);
  }
}

// The lines probing a quadrant start 5 modules in from the outward lines and move on by 1.75 modules, 7 pixels at a
// module of 4: with checkered bands 34 pixels from the pattern's middle lines only the second probe of each line
// crosses them, and the quadrant between the right and bottom sides wins.
TEST(QRPatternAssembly, ProbesAQuadrantInStepsOfSevenQuartersOfAModule) {
  constexpr int kCentre = 200;
  QVMatrix page(400, 400, kPaper);
  for (int across = kCentre + 14; across <= kCentre + 70; ++across) {
    for (int offset = kCentre + 33; offset <= kCentre + 36; ++offset) {
      page.at(across, offset) = (across / 3 + offset / 3) % 2 ? kPaper : kInk;
      page.at(offset, across) = (offset / 3 + across / 3) % 2 ? kPaper : kInk;
    }
  }
  const QVContourImg contours(page);
  const QCRQRLocatorBase locator(contours);
  QRFinderCandidates candidates = {SquarePattern({kCentre, kCentre})};
  candidates[0].sideScores = {100, 100, 100, 100};
  candidates[0].moduleSize = 4;
  QCRQRLocatorBase::Areas areas;
  ASSERT_EQ(locator.SupplementPatternForType3(candidates, areas), 1);
  EXPECT_EQ(areas.front()->qr.finders[0].innerCorner, 2);
}

// A single pattern 70 pixels wide grows to the smallest symbol of its kind: three pattern widths for QR, one and a
// half for Micro QR or a pattern of either kind. It is trusted 70, and more for the timing patterns found beside it.
TEST(QRPatternAssembly, GrowsASinglePatternToTheSmallestSymbolOfItsKind) {
  const QVContourImg contours(QVMatrix(600, 600, kPaper));
  const QCRQRLocatorBase locator(contours);
  const struct {
    FinderKind kind;
    std::array<int, 2> timingScores;
    int side;
    bool isQr, isMicroQr;
    int confidence;
  } kCases[] = {
      {FinderKind::Qr, {-1, -1}, 210, true, false, 70},       {FinderKind::MicroQr, {-1, -1}, 105, false, true, 70},
      {FinderKind::Undecided, {-1, -1}, 105, true, true, 70}, {FinderKind::Undecided, {100, 80}, 105, true, true, 97},
      {FinderKind::Qr, {0, 90}, 210, true, false, 83},        {FinderKind::MicroQr, {33, -1}, 105, false, true, 74},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << ", timing " << c.timingScores[0] << " "
                                    << c.timingScores[1]);
    QRFinderCandidates candidates = {SquarePattern({300, 300}, 35), SquarePattern({100, 100})};
    candidates[1].used = true;  // taken by a triple
    QRFinderPatternCandidate& pattern = candidates[0];
    pattern.kind = c.kind;
    pattern.moduleSize = 10;
    // With timing the timing corner is the inner one, whatever the sides say; without, the open sides 1 and 2 say so.
    pattern.sideScores =
        c.timingScores[0] > 0 || c.timingScores[1] > 0 ? std::array{0, 0, 0, 100} : std::array{0, 100, 100, 0};
    pattern.timingCorner = 2;
    for (int line = 0; line < 2; ++line) pattern.timingLines[line].score = c.timingScores[line];
    QCRQRLocatorBase::Areas areas;
    ASSERT_EQ(locator.SupplementPatternForType3(candidates, areas), 1);
    const QCR_CodeArea& area = *areas.front();
    const QVPoint outer = pattern.Corner(0);
    EXPECT_EQ(area.GetVertices(), (QuadPoints{outer, outer + QVPoint(c.side, 0), outer + QVPoint(c.side, c.side),
                                              outer + QVPoint(0, c.side)}));
    EXPECT_EQ(area.qr.finders[0].innerCorner, 2);
    EXPECT_EQ(area.format.Has(family::kQr), c.isQr);
    EXPECT_EQ(area.format.Has(family::kMicroQr), c.isMicroQr);
    EXPECT_EQ(area.format.Confidence(c.isQr ? family::kQr : family::kMicroQr), c.confidence);
    if (c.isQr && c.isMicroQr) {
      EXPECT_EQ(area.format.Confidence(family::kMicroQr), c.confidence);
    }
    EXPECT_FLOAT_EQ(area.moduleSize, 10);
    EXPECT_TRUE(pattern.used);
  }
}

// Square patterns A at x 100 and B at x 228 with modules of 4 and 6, A's right side linked to B's left one.
QRFinderCandidates LinkedPair(int y) {
  QRFinderCandidates pair = {SquarePattern({100, y}), SquarePattern({228, y})};
  pair[0].moduleSize = 4;
  pair[1].moduleSize = 6;
  pair[0].linkSide = 1;
  pair[0].partners[1] = 1;
  pair[1].linkSide = 3;
  pair[1].partners[3] = 0;
  return pair;
}

// Two linked patterns 128 pixels apart, the symbol beyond their top sides (their bottom sides are closed): the area
// runs from A's and B's bottom outer corners upwards. Where both outer corners are right angles within 5 degrees the
// new sides are as long as the pair's distance; otherwise each is scaled by the far pattern's depth over its width,
// held to 0.8-1.2, and leaves its corner at the pattern's own angle. B here is square; A's top left corner is drawn
// aside and up.
TEST(QRPatternAssembly, CompletesTheAreaOfALinkedPairFromTheShapeOfItsCorners) {
  const QVContourImg contours(QVMatrix(400, 400, kPaper));
  const QCRQRLocatorBase locator(contours);
  const struct {
    QVPoint topLeftOfA;  // from A's bottom left corner
    int angleAtA;
    double sideAtB;  // the new side from B's outer corner
  } kCases[] = {
      {{0, -28}, 90, 156},           // square
      {{3, -42}, 86, 156},           // 4 degrees off: still square, though 1.5 times deeper than wide
      {{4, -42}, 85, 1.2 * 156},     // 5 degrees off: scaled, 1.54 held to 1.2
      {{10, -25}, 68, 0.962 * 156},  // scaled by 26.9 / 28
      {{5, -18}, 74, 0.8 * 156},     // 0.67 held to 0.8
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "A's corner at " << c.topLeftOfA.x << ", " << c.topLeftOfA.y);
    QRFinderCandidates candidates = LinkedPair(300);
    QRFinderPatternCandidate& a = candidates[0];
    QRFinderPatternCandidate& b = candidates[1];
    a.corners[0] = a.Corner(3) + c.topLeftOfA;
    QCRQRLocatorBase::Areas areas;
    ASSERT_EQ(locator.SupplementPatternForType1(candidates, areas), 1);
    const QCR_CodeArea& area = *areas.front();
    const QVPoint outerA = a.Corner(3);
    const QVPoint outerB = b.Corner(2);
    EXPECT_EQ(area.GetVertex(0), outerA);
    EXPECT_EQ(area.GetVertex(3), outerB);
    // B is square, so the side from A keeps the distance, at A's angle.
    const QVPoint fromA = area.GetVertex(1) - outerA;
    EXPECT_NEAR(std::hypot(fromA.x, fromA.y), 156, 1.5);
    EXPECT_NEAR(std::atan2(-fromA.y, fromA.x) * 180 / std::numbers::pi, c.angleAtA, 1);
    const QVPoint fromB = area.GetVertex(2) - outerB;
    EXPECT_NEAR(std::hypot(fromB.x, fromB.y), c.sideAtB, 1.5);
    EXPECT_NEAR(fromB.x, 0, 1);
    // B's pattern takes the last vertex, and each pattern records the corner that faces the symbol.
    EXPECT_EQ(area.qr.finders[0].innerCorner, 1);
    EXPECT_EQ(area.qr.finders[3].innerCorner, 0);
    EXPECT_FALSE(area.qr.finders[1].IsPresent());
    EXPECT_TRUE(area.format.Has(family::kQr) && !area.format.Has(family::kMicroQr));
    EXPECT_EQ(area.format.Confidence(family::kQr), 90);
    EXPECT_FLOAT_EQ(area.moduleSize, 5);
    EXPECT_TRUE(a.used && b.used);
    // A pattern taken already leaves the pair to the single patterns.
    a.used = false;
    b.used = true;
    EXPECT_EQ(locator.SupplementPatternForType1(candidates, areas), 0);
  }
}

// The new sides of a pair's area are turned and scaled, then cut to whole pixels before they leave their outer
// corners: a side running up the page ends on the pixel nearer its corner. A's top left corner 10 right of and 25 up
// from its bottom left one gives a corner of 68 degrees, so the side from A, as long as the pair's 156 pixels, runs
// to (58.4, -144.6) and the side from B, 156 x 26.9 / 28 long, runs straight up to (0, -150.02).
TEST(QRPatternAssembly, CutsTheNewSidesOfAPairAreaToWholePixelsBeforeAddingThem) {
  const QVContourImg contours(QVMatrix(400, 400, kPaper));
  const QCRQRLocatorBase locator(contours);
  QRFinderCandidates candidates = LinkedPair(300);
  candidates[0].corners[0] = candidates[0].Corner(3) + QVPoint(10, -25);
  QCRQRLocatorBase::Areas areas;
  ASSERT_EQ(locator.SupplementPatternForType1(candidates, areas), 1);
  const QVPoint outerA = candidates[0].Corner(3);
  const QVPoint outerB = candidates[1].Corner(2);
  EXPECT_EQ(areas.front()->GetVertices(),
            (QuadPoints{outerA, outerA + QVPoint(58, -144), outerB + QVPoint(0, -150), outerB}));
}

// Both guesses log their start and end at level 5; the one from pairs also logs the number of patterns at level 9.
TEST(QRPatternAssembly, LogsTheGuessesFromPairsAndSinglePatterns) {
  const QVContourImg contours(QVMatrix(400, 400, kPaper));
  const QCRQRLocatorBase locator(contours);
  for (const int level : {4, 5, 9}) {
    SCOPED_TRACE(level);
    const test::TemporaryDirectory directory;
    const std::string logs = directory.Path("logs");
    QVLog::InitLog(
        directory.Write("log.ini", "Level = " + std::to_string(level) + "\nMode=2\nDirectory=" + logs + "\n"));
    QRFinderCandidates candidates = LinkedPair(300);
    candidates.push_back(SquarePattern({300, 100}));
    QCRQRLocatorBase::Areas areas;
    locator.SupplementPatternForType1(candidates, areas);
    locator.SupplementPatternForType3(candidates, areas);
    QVLog::OutputCacheLog();
    QVLog::SetLevel(0);
    EXPECT_EQ(areas.size(), 2u);
    std::ifstream file(logs + "/log.txt");
    const std::string log(std::istreambuf_iterator<char>(file), {});
    for (const char* line : {"SupplementPatternForType1 start", "SupplementPatternForType1 end, ",
                             "SupplementPatternForType3 start", "SupplementPatternForType3 end, "}) {
      EXPECT_EQ(log.find(line) != std::string::npos, level >= 5) << line;
    }
    EXPECT_EQ(log.find("patternSize 3") != std::string::npos, level >= 9);
  }
}

// Which side of a linked pair the symbol lies on: A's and B's timing patterns decide first (line 0 of both before line
// 1), then the outward line of a closed side next to the link when it leaves the pair's line by more than 12 degrees,
// then five lines moved away from the pair on each side, 33 pixels out and then 16 apart for these patterns 128 apart
// with modules of 4 and 6. The side whose lines are more often of one colour lies away from the symbol; with as many
// on both it lies below, and a line that leaves the page on the way down puts it above, on the way up below.
TEST(QRPatternAssembly, DecidesTheSideOfALinkedPairThatTheSymbolLiesOn) {
  constexpr int kClosed = 0;
  constexpr int kOpen = 100;
  struct Case {
    const char* what;
    bool above;
    int y = 200;  // of the pair's centres
    std::array<int, 4> sidesOfA{kOpen, kOpen, kOpen, kOpen};
    int sidesOfB = kOpen;
    int turnOfTopLineOfA = 0;  // up from the pair's line, degrees; 0 leaves it upright
    int timingCornerOfA = QRFinderPatternCandidate::kNone;
    int timingCornerOfB = QRFinderPatternCandidate::kNone;
    std::array<int, 2> timingOfA{-1, -1};
    std::array<int, 2> timingOfB{-1, -1};
    int stripesAbove = 0;  // how far from the pair's line a band of stripes runs; 0 for none
    int stripesBelow = 0;
    int stripeWidth = 3;
    int stripePitch = 6;
  };
  constexpr std::array<int, 4> kAllClosed{kClosed, kClosed, kClosed, kClosed};
  constexpr std::array<int, 4> kSide2Closed{kOpen, kOpen, kClosed, kOpen};
  const Case kCases[] = {
      {.what = "closed sides", .above = true, .sidesOfA = kAllClosed, .sidesOfB = kClosed},
      {.what = "A's timing before the sides",
       .above = false,
       .sidesOfA = kAllClosed,
       .sidesOfB = kClosed,
       .timingCornerOfA = 2,
       .timingOfA = {90, -1}},
      {.what = "A's timing before B's",
       .above = false,
       .timingCornerOfA = 2,
       .timingCornerOfB = 0,
       .timingOfA = {90, -1},
       .timingOfB = {90, -1}},
      {.what = "timing line 0 before line 1",
       .above = true,
       .timingCornerOfA = 2,
       .timingCornerOfB = 1,
       .timingOfA = {-1, 90},
       .timingOfB = {90, -1}},
      {.what = "closed side 20 degrees off", .above = true, .sidesOfA = kSide2Closed, .turnOfTopLineOfA = 20},
      {.what = "closed side 10 degrees off", .above = false, .sidesOfA = kSide2Closed, .turnOfTopLineOfA = 10},
      // A side more than 12 degrees off the pair's line tells; one of 12 does not.
      {.what = "closed side 13 degrees off", .above = true, .sidesOfA = kSide2Closed, .turnOfTopLineOfA = 13},
      {.what = "closed side 12 degrees off", .above = false, .sidesOfA = kSide2Closed, .turnOfTopLineOfA = 12},
      {.what = "blank both ways", .above = false},
      {.what = "stripes at the first line above", .above = true, .stripesAbove = 33},
      {.what = "stripes at the fifth line below", .above = false, .stripesBelow = 97},
      {.what = "stripes between lines above", .above = false, .stripesAbove = 41},
      {.what = "off the page below", .above = true, .y = 375},
      {.what = "off the page above", .above = false, .y = 25, .stripesBelow = 33},
      // The band's lowest row is the first line above, 33 pixels out: (128 - 35) / 6 = 15.5 rounds to a step of 16.
      {.what = "stripes ending at the first line above", .above = true, .stripesAbove = 36},
      // A line with one sixth of its pixels inked counts as of one colour, one with a quarter does not.
      {.what = "sparse stripes above", .above = false, .stripesAbove = 33, .stripeWidth = 1},
      {.what = "stripes a quarter inked above", .above = true, .stripesAbove = 33, .stripeWidth = 1, .stripePitch = 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    QVMatrix page(400, 400, kPaper);
    for (const int offset : {-c.stripesAbove, c.stripesBelow}) {
      if (offset == 0) continue;
      for (int x = 60; x < 290; x += c.stripePitch) page.Fill({x, c.y + offset - 3, c.stripeWidth, 7}, kInk);
    }
    const QVContourImg contours(page);
    const QCRQRLocatorBase locator(contours);
    QRFinderCandidates candidates = LinkedPair(c.y);
    QRFinderPatternCandidate& a = candidates[0];
    QRFinderPatternCandidate& b = candidates[1];
    a.sideScores = c.sidesOfA;
    b.sideScores.fill(c.sidesOfB);
    if (c.turnOfTopLineOfA != 0) {
      const double turn = c.turnOfTopLineOfA * std::numbers::pi / 180;
      const QVPoint start = a.outwardLines[0].Start();
      a.outwardLines[0] = {
          start, start + QVPoint(MathUtils::round(100 * std::cos(turn)), -MathUtils::round(100 * std::sin(turn)))};
    }
    a.timingCorner = c.timingCornerOfA;
    b.timingCorner = c.timingCornerOfB;
    for (int line = 0; line < 2; ++line) {
      a.timingLines[line].score = c.timingOfA[line];
      b.timingLines[line].score = c.timingOfB[line];
    }
    QCRQRLocatorBase::Areas areas;
    ASSERT_EQ(locator.SupplementPatternForType1(candidates, areas), 1);
    const QCR_CodeArea& area = *areas.front();
    // Above the pair's line B takes the last slot and vertex; below it the second.
    EXPECT_EQ(area.qr.finders[3].IsPresent(), c.above);
    EXPECT_EQ(area.qr.finders[1].IsPresent(), !c.above);
    EXPECT_EQ(area.GetVertex(2).y < c.y, c.above);
  }
}

// A fourth finder pattern of the same size in the middle of a QR symbol: the contour locator has its triples checked,
// so a triple whose area holds that pattern is let go and its patterns are grouped again, which gives one area more
// (four) than grouping without the check would. Without the fourth pattern the symbol gives its one area.
TEST(ContourLocators, DropQRTriplesAroundAnotherPatternAndGroupTheirPatternsAgain) {
  for (const bool withFourth : {false, true}) {
    SCOPED_TRACE(withFourth ? "fourth pattern" : "plain symbol");
    test::Picture picture = test::DrawSymbol(kQr.request, 4);
    const QVPoint at = (picture.corners[0] + picture.corners[2]) / 2 - QVPoint(14, 14);
    if (withFourth) {
      picture.gray.Fill({at.x - 4, at.y - 4, 36, 36}, 255);
      picture.gray.Fill({at.x, at.y, 28, 28}, 0);
      picture.gray.Fill({at.x + 4, at.y + 4, 20, 20}, 255);
      picture.gray.Fill({at.x + 8, at.y + 8, 12, 12}, 0);
    }
    QVContourImg contours(test::Binary(picture));
    contours.SetOptionBarcodeFormat(BF_QR_CODE);
    const CodeAreaList areas = LocateByContours(contours);
    EXPECT_EQ(areas.size(), withFourth ? 4u : 1u);
    for (const auto& area : areas) EXPECT_EQ(area->format.families, family::kQr);
  }
}

// An intact QR symbol shows the line locator all three finder patterns, each with its twelve nested lines and so a full
// score; a pattern whose core is wiped out is not among them.
TEST(LineLocators, ScoreIntactFinderPatternsInFullAndLeaveOutAHollowOne) {
  constexpr int kModule = 4;
  for (const bool isWiped : {false, true}) {
    SCOPED_TRACE(isWiped ? "core wiped" : "intact");
    test::Picture picture = test::DrawSymbol(kQr.request, kModule);
    const QVPoint core = picture.corners[0] + QVPoint(2 * kModule, 2 * kModule);
    if (isWiped) picture.gray.Fill({core.x, core.y, 3 * kModule, 3 * kModule}, 255);
    QVContourImg contours(test::Binary(picture));
    contours.SetOptionBarcodeFormat(BF_QR_CODE);
    const CodeAreaList areas = LocateByLines(contours);
    const auto qr = std::ranges::find_if(areas, [](const auto& area) { return area->format.Has(family::kQr); });
    ASSERT_NE(qr, areas.end());
    int found = 0;
    for (const CodeAreaFinderPattern& finder : (*qr)->qr.finders) {
      if (!finder.IsPresent()) continue;
      ++found;
      EXPECT_EQ(finder.score, 100);
      EXPECT_NEAR(finder.moduleSize, kModule, 0.5);
      const QVPointF wipedCentre = ToFloat(core) + QVPointF(1.5f * kModule, 1.5f * kModule);
      if (isWiped) {
        EXPECT_GT(std::hypot(finder.centre.x - wipedCentre.x, finder.centre.y - wipedCentre.y), 7 * kModule);
      }
    }
    EXPECT_EQ(found, isWiped ? 1 : 3);
  }
}

// The partners of a seed line run the mean of their directions, whichever of the two comes first.
TEST(LineLocators, TakeTheMeanDirectionOfTwoPartnerLines) {
  const struct {
    int a, b, mean;
  } kCases[] = {{5, 175, 0},   {175, 5, 0},   {20, 11, 15}, {11, 20, 15},
                {5, 174, 179}, {174, 5, 179}, {190, 0, 5},  {90, 102, 96}};
  for (const auto& c : kCases) {
    EXPECT_EQ(MeanOfParallelDirections(c.a, c.b), c.mean) << c.a << " and " << c.b;
  }
}

TEST(LineLocators, OutlineTheSymbolAtAnyAngle) {
  for (const Case& symbol : {kCode128, kPdf417, kQr, kDataMatrix, kAztec}) {
    ExpectLargestAreaOnSymbol(LocateByLines, symbol);
  }
}

// A solid arm of the L has to be 20 pixels long: a 10 x 10 symbol of 2 pixel modules falls just short. An L that
// opens to the other side, as a light symbol on a dark ground does, is not taken unless the settings ask for that.
// A line that a zone used is passed over unless it is marked for re-checking; a line classified before is offered as
// that class again (a bar of state 2 goes back to the linear search unclassified), and a re-checked line is classified
// anew and goes on only as the L side of a DataMatrix.
TEST(LineLocators, WalkPastUsedLinesAndOfferReCheckedOnesOnlyAsAnLSide) {
  using namespace line_state;
  const struct {
    uint8_t state, kind;
    bool passedOver, classifiedAnew, offered;
  } kCases[] = {{0, kBar, false, true, true},
                {kBar, kBar, false, false, true},
                {kExamined | kBar, kBar, true, false, false},
                {kInQrZone | kFinderSide, kFinderSide, true, false, false},
                {kRecheck | kFinderSide, kFinderSide, false, true, false},
                {kRecheck | kFinderSide, kLSide, false, true, true},
                {kRecheck | kExamined | kBar, kLSide, false, true, true},
                {kRecheck | kExamined | kBar, kBar, false, true, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "state " << int{c.state} << ", class " << int{c.kind});
    EXPECT_EQ(IsPassedOver(c.state), c.passedOver);
    EXPECT_EQ(IsClassifiedAnew(c.state), c.classifiedAnew);
    if (!c.passedOver) EXPECT_EQ(IsOfferedAs(c.state, c.kind), c.offered);
  }
}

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

// Lines moved across the symbol from each arm of the L, a quarter, two thirds and five sixths of the way, must cross
// modules. One blank line is forgiven over both arms, a second is not; a solid one is measured again a quarter step
// back, and a symbol whose line is still solid there is no DataMatrix. A light symbol on a dark ground is taken when
// the settings ask for it, and its area says so.
TEST(LineLocators, SweepTheLinesAcrossADataMatrixFromBothArms) {
  constexpr int kModule = 4;
  enum class Stripe { None, Blank, Solid, SolidPastTheStepBack };
  const struct {
    Stripe besideBottomArm, besideLeftArm;
    bool inverted;
    bool found;
  } kCases[] = {
      {Stripe::None, Stripe::None, false, true},
      {Stripe::Blank, Stripe::None, false, true},
      {Stripe::None, Stripe::Blank, false, true},
      {Stripe::Blank, Stripe::Blank, false, false},
      {Stripe::Solid, Stripe::None, false, true},
      {Stripe::Solid, Stripe::Blank, false, true},
      {Stripe::None, Stripe::None, true, true},
      {Stripe::Blank, Stripe::Blank, true, false},
      {Stripe::SolidPastTheStepBack, Stripe::None, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "stripes " << static_cast<int>(c.besideBottomArm) << " "
                                    << static_cast<int>(c.besideLeftArm) << (c.inverted ? ", inverted" : ""));
    test::Picture picture = test::DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = "x", .option2 = 5}, kModule);
    const QVPoint topLeft = picture.corners[0];
    const QVPoint bottomRight = picture.corners[2];
    // The first probe lies 18 pixels in from the arm, the one a quarter step back 14, and one half a step back would
    // lie 9 in. A stripe reaches 16 pixels in, or 12 past the step back.
    const auto paint = [&](Stripe stripe, QVRect rect, QVRect pastStepBack) {
      if (stripe == Stripe::None) return;
      picture.gray.Fill(stripe == Stripe::SolidPastTheStepBack ? pastStepBack : rect,
                        stripe == Stripe::Blank ? 255 : 0);
    };
    const int width = bottomRight.x - topLeft.x + 1 - kModule;
    const int height = bottomRight.y - topLeft.y + 1 - kModule;
    paint(c.besideBottomArm, {topLeft.x + kModule, bottomRight.y - 21, width, 6},
          {topLeft.x + kModule, bottomRight.y - 21, width, 10});
    paint(c.besideLeftArm, {topLeft.x + 16, topLeft.y, 6, height}, {topLeft.x + 12, topLeft.y, 10, height});
    if (c.inverted) {
      for (int y = 0; y < picture.gray.GetRows(); ++y) {
        for (int x = 0; x < picture.gray.GetCols(); ++x) picture.gray.at(x, y) = 255 - picture.gray.at(x, y);
      }
    }
    QVContourImg contours(test::Binary(picture));
    contours.SetOptionBarcodeFormat(BF_DATAMATRIX);
    const QVImgLineSet lineSet(contours);
    CodeAreaList areas;
    QCRBarcodeZoneLineLocator(contours, lineSet, {.invertedDataMatrix = true}).IterateLinesToAssembleCode(areas);
    const auto found = std::ranges::find_if(areas, [](const QVRef<QCR_CodeArea>& area) {
      return area->format.Has(family::kDataMatrix) && area->localizationMode == LM_LINES;
    });
    ASSERT_EQ(found != areas.end(), c.found);
    if (!c.found) continue;
    EXPECT_EQ((*found)->inverted, c.inverted);
    // Corner C of the L is the bottom left one, and the last vertex.
    EXPECT_LT((*found)->GetVertex(3).DistanceTo(picture.corners[3]), 2 * kModule) << (*found)->ToString();
  }
}

// Looks for a DataMatrix on a drawn page whose seed is line 0 and whose partner, line 1, starts at the seed's end.
bool LocateDrawnL(const std::vector<QV_ContourLine>& lines, int size, CodeAreaList& areas) {
  const QVImgLineSet lineSet(size, size, lines, 4);
  const QVContourImg page(QVMatrix{});
  LineStates states(lines.size());
  LineClass lineClass;
  lineClass.partners[1] = {.line = 1, .nearStart = true, .sharesEndPoint = true};
  return QCRDMLineLocator(page, lineSet, states).LocateZones(areas, 0, lineClass, false);
}

// On a drawn page the L of a DataMatrix comes with the edges of its timing pattern along the side opposite one arm,
// the other arm the first of them: of their gaps the first and the last are left out, and those under 10; the others
// may differ by 10 at most. The largest is the module; with every gap under 10 it stays unknown.
TEST(LineLocators, MeasureADrawnDataMatrixModuleFromItsTimingEdges) {
  const struct {
    std::vector<int> edges;  // from the left arm, along the top side
    bool found;
    float moduleSize;
  } kCases[] = {
      {{20, 40, 60, 80, 100, 120, 140}, true, 20},
      {{12, 24, 36, 59, 71, 83, 95}, false, 0},  // 23 - 12 > 10
      {{11, 22, 33, 54, 65}, true, 21},          // 21 - 11 = 10
      {{20, 40, 60, 80, 200}, true, 20},         // the last gap is left out
      {{8, 16, 24, 32, 40, 48, 56}, true, 0},
      {{10, 20, 30, 40, 50, 60, 70}, true, 10},  // a gap of 10 counts
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.edges.size() << " edges, the fourth at " << c.edges[3]);
    const QVPoint corner{100, 400};
    // The seed runs along the bottom arm towards the corner, the partner up the left arm from it.
    std::vector<QV_ContourLine> lines = {QV_ContourLine(QVPoint{400, 400}, corner),
                                         QV_ContourLine(corner, QVPoint{100, 100})};
    for (const int edge : c.edges)
      lines.emplace_back(QVPoint{100 + edge, 104}, QVPoint{100 + edge, 105});  // in one cell
    CodeAreaList areas;
    ASSERT_EQ(LocateDrawnL(lines, 600, areas), c.found);
    if (!c.found) continue;
    const QCR_CodeArea& area = *areas.front();
    EXPECT_EQ(area.GetVertices(), (QuadPoints{QVPoint{100, 100}, QVPoint{400, 100}, QVPoint{400, 400}, corner}));
    EXPECT_FLOAT_EQ(area.moduleSize, c.moduleSize);
    EXPECT_TRUE(area.format.Has(family::kDataMatrix));
    EXPECT_FALSE(area.inverted);
  }
}

// On a drawn page an L with arms of 6400 or more must hold 30 lines, its own and its timing edges among them; a shorter
// one is not counted.
TEST(LineLocators, AskALargeDrawnDataMatrixForThirtyLinesInside) {
  for (const auto& [armLength, linesInside, found] :
       {std::tuple(6400, 30, true), std::tuple(6400, 29, false), std::tuple(6399, 29, true)}) {
    SCOPED_TRACE(testing::Message() << linesInside << " lines in arms of " << armLength);
    const QVPoint corner{100, 100 + armLength};
    std::vector<QV_ContourLine> lines = {QV_ContourLine(corner + QVPoint{armLength, 0}, corner),
                                         QV_ContourLine(corner, QVPoint{100, 100})};
    for (int edge = 200; edge <= 1400; edge += 200)
      lines.emplace_back(QVPoint{100 + edge, 104}, QVPoint{100 + edge, 105});
    while (std::ssize(lines) < linesInside) {
      const int y = 3000 + 10 * static_cast<int>(lines.size());
      lines.emplace_back(QVPoint{3000, y}, QVPoint{3002, y});
    }
    const QVImgLineSet lineSet(7000, 7000, lines, 4);
    const QVContourImg page(QVMatrix{});
    LineStates states(lines.size());
    LineClass lineClass;
    lineClass.partners[1] = {.line = 1, .nearStart = true, .sharesEndPoint = true};
    CodeAreaList areas;
    EXPECT_EQ(QCRDMLineLocator(page, lineSet, states).LocateZones(areas, 0, lineClass, false), found);
  }
}

// Lines longer than 0.45 of the shorter arm, other than the arms, that lie inside an L as clean lines make it a table
// or a letter once they are half of the lines inside but two. Here the arms are 300 long (limit 135), with 7 timing
// edges.
TEST(LineLocators, RejectADataMatrixLFilledWithLongLines) {
  const struct {
    int length;  // of each line laid across the symbol
    int count;
    bool found;
  } kCases[] = {{136, 6, false}, {135, 6, true}, {136, 5, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.count << " lines of " << c.length);
    const QVPoint corner{100, 400};
    std::vector<QV_ContourLine> lines = {QV_ContourLine(QVPoint{400, 400}, corner),
                                         QV_ContourLine(corner, QVPoint{100, 100})};
    for (int edge = 20; edge <= 140; edge += 20) lines.emplace_back(QVPoint{100 + edge, 104}, QVPoint{100 + edge, 105});
    for (int i = 0; i < c.count; ++i)
      lines.emplace_back(QVPoint{150, 200 + 20 * i}, QVPoint{150 + c.length, 200 + 20 * i});
    CodeAreaList areas;
    EXPECT_EQ(LocateDrawnL(lines, 600, areas), c.found);
  }
}

// A drawn L whose arms run 199 or 200 units from the corner, with timing edges 20 apart along its top: an arm of a
// drawn page is taken from 200 units on. The seed's re-check mark is cleared whether or not it makes an area, the
// partner's only when it does.
TEST(LineLocators, TakeADrawnDataMatrixArmFromTwoHundredUnitsAndClearTheRecheckMarksOfTheArms) {
  for (const int arm : {199, 200}) {
    SCOPED_TRACE(testing::Message() << "arms of " << arm);
    const QVPoint corner{100, 400};
    std::vector<QV_ContourLine> lines = {QV_ContourLine(QVPoint{100 + arm, 400}, corner),
                                         QV_ContourLine(corner, QVPoint{100, 400 - arm})};
    for (int edge = 20; edge <= 140; edge += 20)
      lines.emplace_back(QVPoint{100 + edge, 404 - arm}, QVPoint{100 + edge, 405 - arm});
    const QVImgLineSet lineSet(600, 600, lines, 4);
    const QVContourImg page(QVMatrix{});
    LineStates states(lines.size(), line_state::kRecheck);
    LineClass lineClass;
    lineClass.partners[1] = {.line = 1, .nearStart = true, .sharesEndPoint = true};
    CodeAreaList areas;
    const bool found = QCRDMLineLocator(page, lineSet, states).LocateZones(areas, 0, lineClass, false);
    EXPECT_EQ(found, arm == 200);
    EXPECT_EQ(areas.size(), found ? 1u : 0u);
    EXPECT_EQ(states[0], 0);
    EXPECT_EQ(states[1], found ? 0 : line_state::kRecheck);
  }
}

// Of the two partners at the seed's ends, the one whose length is nearer the seed's is the other arm; at an equal
// distance the one at the seed's start is. Here the seed runs along the bottom of a drawn L with a timing pattern on
// the top side and one on the left, so either corner gives a zone.
TEST(LineLocators, TakeThePartnerNearestTheSeedsLengthAndTheFirstOnATie) {
  const struct {
    int startPartnerTop;  // the partner at the seed's start rises from (400, 400) to this row
    int endPartnerTop;    // the one at its end from (100, 400)
    QVPoint corner;
  } kCases[] = {{100, 100, {400, 400}}, {200, 100, {100, 400}}, {100, 200, {400, 400}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "partners up to " << c.startPartnerTop << " and " << c.endPartnerTop);
    std::vector<QV_ContourLine> lines = {QV_ContourLine(QVPoint{400, 400}, QVPoint{100, 400}),
                                         QV_ContourLine(QVPoint{400, 400}, QVPoint{400, c.startPartnerTop}),
                                         QV_ContourLine(QVPoint{100, 400}, QVPoint{100, c.endPartnerTop})};
    for (int edge = 20; edge <= 140; edge += 20) {
      lines.emplace_back(QVPoint{100 + edge, 104}, QVPoint{100 + edge, 105});
      lines.emplace_back(QVPoint{104, 400 - edge}, QVPoint{105, 400 - edge});
    }
    const QVImgLineSet lineSet(600, 600, lines, 4);
    const QVContourImg page(QVMatrix{});
    LineStates states(lines.size());
    LineClass lineClass;
    lineClass.partners = {LineNeighbour{.line = 1, .nearStart = true, .sharesEndPoint = true},
                          LineNeighbour{.line = 2, .nearStart = true, .sharesEndPoint = true}};
    CodeAreaList areas;
    ASSERT_TRUE(QCRDMLineLocator(page, lineSet, states).LocateZones(areas, 0, lineClass, false));
    EXPECT_EQ(areas.front()->GetVertex(3), c.corner);
  }
}

// Of the edges square to the side A-D, only those with an end less than 64 from it are taken for the timing pattern:
// here the side is 1000 long, so the band searched reaches 110 into the symbol, past that limit. Edges beyond it leave
// only the records of the partner arm, too few for a timing pattern.
TEST(LineLocators, TakeOnlyTimingEdgesThatReachNearTheSide) {
  for (const auto& [depth, found] : {std::pair(4, true), std::pair(40, true), std::pair(80, false)}) {
    SCOPED_TRACE(testing::Message() << "edges " << depth << " inside the side");
    const QVPoint corner{100, 1100};
    std::vector<QV_ContourLine> lines = {QV_ContourLine(QVPoint{1100, 1100}, corner),
                                         QV_ContourLine(corner, QVPoint{100, 100})};
    for (int edge = 20; edge <= 140; edge += 20)
      lines.emplace_back(QVPoint{100 + edge, 100 + depth}, QVPoint{100 + edge, 101 + depth});
    const QVImgLineSet lineSet(1200, 1200, lines, 4);
    const QVContourImg page(QVMatrix{});
    LineStates states(lines.size());
    LineClass lineClass;
    lineClass.partners[1] = {.line = 1, .nearStart = true, .sharesEndPoint = true};
    CodeAreaList areas;
    ASSERT_EQ(QCRDMLineLocator(page, lineSet, states).LocateZones(areas, 0, lineClass, false), found);
    if (found) {
      EXPECT_FLOAT_EQ(areas.front()->moduleSize, 20);
    }
  }
}

// The areas that the locator finds on lines drawn on a square page of `side` pixels, with line 0 for the seed and
// lines 1 and 2 rising from its ends; none when it finds no symbol.
std::optional<CodeAreaList> LocateDrawnAztecCore(const std::vector<QV_ContourLine>& lines, int side) {
  const QVImgLineSet lineSet(side, side, lines, 4);
  const QVContourImg page(QVMatrix{});
  LineStates states(lines.size());
  const std::array<LineNeighbour, 2> partners{LineNeighbour{.line = 1, .nearStart = true, .sharesEndPoint = true},
                                              LineNeighbour{.line = 2, .nearStart = true, .sharesEndPoint = true}};
  CodeAreaList areas;
  int seed = 0;
  if (!QCRAztecLineLocator(page, lineSet, states).LocateZones(areas, partners, seed)) return std::nullopt;
  return areas;
}

// A compact Aztec core drawn on a page, 7 modules of 100 a side: the seed is its bottom side, the partners rise from
// its ends, and inside lie the closing top side, the rings of 5 and 3 modules and the central module; one edge beside
// each side, 3 modules out, is the symbol's border. The sides must agree in length within a tenth; the core holds 4 to
// 28 lines once the many shortest beyond four are taken for the central module's, and the central module must be there.
// The border's distances from the core's sides must agree within a tenth too.
TEST(LineLocators, OutlineADrawnAztecSymbolAroundItsCore) {
  using Segment = std::pair<QVPoint, QVPoint>;
  const auto square = [](QVPoint from, int side, std::vector<Segment>& to) {
    const QVPoint c[4] = {from, from + QVPoint(side, 0), from + QVPoint(side, side), from + QVPoint(0, side)};
    for (int i = 0; i < 4; ++i) to.emplace_back(c[i], c[(i + 1) % 4]);
  };
  const auto verticalsAcrossTheRing = [](int count, int length) {
    std::vector<Segment> lines;
    for (int i = 0; i < count; ++i) lines.emplace_back(QVPoint{610 + 5 * i, 650}, QVPoint{610 + 5 * i, 650 + length});
    return lines;
  };
  // Sixteen lines of 180 inside the core that run on `beyond` pixels past the seed at the bottom.
  const auto verticalsPastTheSeed = [](int beyond) {
    std::vector<Segment> lines;
    for (int i = 0; i < 16; ++i) lines.emplace_back(QVPoint{610 + 5 * i, 1120}, QVPoint{610 + 5 * i, 1300 + beyond});
    return lines;
  };
  const struct {
    const char* what;
    QVPoint leftPartnerEnd;   // from (600, 1300)
    QVPoint rightPartnerEnd;  // from (1300, 1300)
    QVPoint centralModule;
    std::vector<Segment> extra;
    bool found;
    int rightBorder = 1600;       // 300 beyond the core's right side, as on the other sides
    int shear = 0;                // pixels by which the top of the core moves left: the partners lean towards the seed
    int rightPartnerFoot = 1300;  // where the right partner starts: below the seed it is longer, the core the same
  } kCases[] = {
      {"core", {600, 600}, {1300, 600}, {900, 900}, {}, true},
      {"partner a tenth longer and more", {600, 600}, {1300, 523}, {900, 900}, {}, false},
      {"central module off the centre", {600, 600}, {1300, 600}, {1000, 900}, {}, false},
      {"29 lines", {600, 600}, {1300, 600}, {900, 900}, verticalsAcrossTheRing(16, 200), false},
      {"16 more of the shortest", {600, 600}, {1300, 600}, {900, 900}, verticalsAcrossTheRing(16, 100), true},
      // The core is looked at a quarter of its size estimate (100) beyond its sides: lines ending 20 pixels past the
      // seed are inside it and make 29, lines ending 30 past it are not counted.
      {"29 lines, 16 ending 20 past the seed", {600, 600}, {1300, 600}, {900, 900}, verticalsPastTheSeed(20), false},
      {"16 lines ending 30 past the seed", {600, 600}, {1300, 600}, {900, 900}, verticalsPastTheSeed(30), true},
      // Lines up to 0.3 of the shortest longer than it count as the central module's too: 130 does, 131 does not.
      {"16 more 130 long", {600, 600}, {1300, 600}, {900, 900}, verticalsAcrossTheRing(16, 130), true},
      {"16 more 131 long", {600, 600}, {1300, 600}, {900, 900}, verticalsAcrossTheRing(16, 131), false},
      {"right border 345 out", {600, 600}, {1300, 600}, {900, 900}, {}, false, 1645},
      // The whole drawing sheared: partners at 80 degrees to the seed are taken, at 79 they are not.
      {"partners at 80 degrees", {600, 600}, {1300, 600}, {900, 900}, {}, true, 1600, 123},
      {"partners at 79 degrees", {600, 600}, {1300, 600}, {900, 900}, {}, false, 1600, 136},
      // 765 and 775 against the seed's 700: 1.093 is within a tenth, 1.107 is not.
      {"right partner 765 long", {600, 600}, {1300, 600}, {900, 900}, {}, true, 1600, 0, 1365},
      {"right partner 775 long", {600, 600}, {1300, 600}, {900, 900}, {}, false, 1600, 0, 1375},
  };
  const auto sheared = [](QVPoint p, int shear) { return QVPoint{p.x - shear * (1300 - p.y) / 700, p.y}; };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<Segment> segments = {{{600, 1300}, {1300, 1300}},
                                     {{600, 1300}, c.leftPartnerEnd},
                                     {{1300, c.rightPartnerFoot}, c.rightPartnerEnd},
                                     {c.leftPartnerEnd, c.rightPartnerEnd}};
    square({700, 700}, 500, segments);
    square({800, 800}, 300, segments);
    square(c.centralModule, 100, segments);
    for (const Segment& edge :
         {Segment{{700, 300}, {1200, 300}}, Segment{{700, 1600}, {1200, 1600}}, Segment{{300, 700}, {300, 1200}},
          Segment{{c.rightBorder, 700}, {c.rightBorder, 1200}}}) {
      segments.push_back(edge);
    }
    segments.insert(segments.end(), c.extra.begin(), c.extra.end());
    std::vector<QV_ContourLine> lines;
    for (const auto& [from, to] : segments) lines.emplace_back(sheared(from, c.shear), sheared(to, c.shear));
    const std::optional<CodeAreaList> areas = LocateDrawnAztecCore(lines, 2000);
    ASSERT_EQ(areas.has_value(), c.found);
    if (!c.found) continue;
    const QCR_CodeArea& area = *areas->front();
    if (c.shear == 0) {
      std::set<std::pair<int, int>> corners;
      for (const QVPoint& vertex : area.GetVertices()) corners.emplace(vertex.x, vertex.y);
      EXPECT_EQ(corners, (std::set<std::pair<int, int>>{{300, 300}, {1600, 300}, {1600, 1600}, {300, 1600}}));
    } else {
      for (const QVPoint corner : {QVPoint{300, 300}, QVPoint{1600, 300}, QVPoint{1600, 1600}, QVPoint{300, 1600}}) {
        const QVPoint expected = sheared(corner, c.shear);
        const auto near = [&](const QVPoint& vertex) { return vertex.DistanceTo(expected) <= 2; };
        EXPECT_TRUE(std::ranges::any_of(area.GetVertices(), near)) << expected.x << "," << expected.y;
      }
    }
    EXPECT_TRUE(area.format.Has(family::kAztec));
    EXPECT_EQ(area.aztec.kind, AztecCoreKind::Compact);
    if (c.shear == 0) {
      // The core's module is its perimeter over 28; the area's, the central module's side.
      EXPECT_FLOAT_EQ(area.aztec.moduleSize, static_cast<float>(2100 + c.rightPartnerFoot - 600) / 28);
      EXPECT_FLOAT_EQ(area.moduleSize, 100);
    } else {
      // The leaning partners are longer than the seed, and so is the perimeter.
      EXPECT_NEAR(area.aztec.moduleSize, 100, 1.5);
      EXPECT_NEAR(area.moduleSize, 100, 1.5);
    }
    EXPECT_EQ(area.aztec.score, 5 * 13);
  }
}

// A core drawn on a page, `core` pixels a side with its bottom-left corner at 600, 1300: a square of `module` pixels in
// its middle, and one edge beside each side `border` pixels out.
struct DrawnCoreSizes {
  int core = 0;
  int module = 0;
  int border = 0;
};

// The lines of such a core, with the given lines inside it besides.
std::vector<QV_ContourLine> DrawnCore(const DrawnCoreSizes& sizes, const std::vector<QV_ContourLine>& inner) {
  const auto [core, module, border] = sizes;
  const int left = 600;
  const int right = left + core;
  const int bottom = 1300;
  const int top = bottom - core;
  std::vector<QV_ContourLine> lines = {
      QV_ContourLine({left, bottom}, {right, bottom}), QV_ContourLine({left, bottom}, {left, top}),
      QV_ContourLine({right, bottom}, {right, top}), QV_ContourLine({left, top}, {right, top})};
  const int low = left + (core - module) / 2;
  const int lowY = top + (core - module) / 2;
  lines.emplace_back(QVPoint{low, lowY}, QVPoint{low + module, lowY});
  lines.emplace_back(QVPoint{low + module, lowY}, QVPoint{low + module, lowY + module});
  lines.emplace_back(QVPoint{low + module, lowY + module}, QVPoint{low, lowY + module});
  lines.emplace_back(QVPoint{low, lowY + module}, QVPoint{low, lowY});
  lines.insert(lines.end(), inner.begin(), inner.end());
  const int inset = core / 7;
  lines.emplace_back(QVPoint{left + inset, top - border}, QVPoint{right - inset, top - border});
  lines.emplace_back(QVPoint{left + inset, bottom + border}, QVPoint{right - inset, bottom + border});
  lines.emplace_back(QVPoint{left - border, top + inset}, QVPoint{left - border, bottom - inset});
  lines.emplace_back(QVPoint{right + border, top + inset}, QVPoint{right + border, bottom - inset});
  return lines;
}

// What the lines inside a drawn core tell. Lines shorter than half of 64 pixels, the least size estimate on a page,
// do not count, so a small core's central module of 30 is not seen. A core is a compact one when its inner lines
// number 4 to 14, and full-range only with 14 or more and at least 4 of them each way: 14 lines of which 3 run along
// the seed (the closing side and two of the central module) make a compact core, whose record takes the perimeter
// over 28. The shortest inner line must be no more than 0.9 of the seed: a square of 620 in a core of 700 stands for
// a central module, one of 650 does not.
TEST(LineLocators, TheLinesInsideADrawnCoreTellItsKind) {
  std::vector<QV_ContourLine> across;
  for (int i = 0; i < 9; ++i) across.emplace_back(QVPoint{620 + 20 * i, 650}, QVPoint{620 + 20 * i, 850});
  const struct {
    const char* what;
    DrawnCoreSizes sizes;
    std::vector<QV_ContourLine> inner;
    std::optional<AztecCoreKind> kind;
    float recordModule = 0;
  } kCases[] = {
      {"central module of 40 in a core of 140", {140, 40, 60}, {}, AztecCoreKind::Compact, 20},
      {"central module of 30 in a core of 140", {140, 30, 60}, {}, std::nullopt},
      {"14 lines, 3 along the seed", {700, 100, 300}, across, AztecCoreKind::Compact, 100},
      {"square of 620 in a core of 700", {700, 620, 300}, {}, AztecCoreKind::Compact, 100},
      {"square of 650 in a core of 700", {700, 650, 300}, {}, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::optional<CodeAreaList> areas = LocateDrawnAztecCore(DrawnCore(c.sizes, c.inner), 2000);
    ASSERT_EQ(areas.has_value(), c.kind.has_value());
    if (!areas) continue;
    const QCR_CodeArea& area = *areas->front();
    EXPECT_EQ(area.aztec.kind, *c.kind);
    EXPECT_FLOAT_EQ(area.aztec.moduleSize, c.recordModule);
    EXPECT_FLOAT_EQ(area.moduleSize, static_cast<float>(c.sizes.module));
  }
}

// The edge beside each side of a drawn core, 100 pixels a module, is the symbol's border only at half a module or more
// from that side: an edge 60 out moves the border there, one 30 out leaves it a pixel outside the core.
TEST(LineLocators, ADrawnBorderLiesHalfAModuleOrMoreOutsideTheCore) {
  for (const auto& [edgeOut, borderOut] : {std::pair{60, 60}, {30, 1}}) {
    SCOPED_TRACE(edgeOut);
    const std::optional<CodeAreaList> areas = LocateDrawnAztecCore(DrawnCore({700, 100, edgeOut}, {}), 2000);
    ASSERT_TRUE(areas.has_value());
    std::set<std::pair<int, int>> corners;
    for (const QVPoint& vertex : areas->front()->GetVertices()) corners.emplace(vertex.x, vertex.y);
    const int left = 600 - borderOut;
    const int right = 1300 + borderOut;
    const int top = 600 - borderOut;
    const int bottom = 1300 + borderOut;
    EXPECT_EQ(corners, (std::set<std::pair<int, int>>{{left, top}, {right, top}, {right, bottom}, {left, bottom}}));
  }
}

// A full-range core drawn on a page, 11 modules of 100 a side, with its rings of 9, 7, 5 and 3 modules, the central
// module and one edge beside each side 3 modules out: its 21 inner lines, 11 along the seed and 10 across, make it a
// full-range core, whose record takes a module of the perimeter over 44 and whose area takes the shortest line.
TEST(LineLocators, ADrawnFullRangeCoreTakesItsModuleFromElevenRings) {
  std::vector<QV_ContourLine> lines = {
      QV_ContourLine({500, 1500}, {1600, 1500}), QV_ContourLine({500, 1500}, {500, 400}),
      QV_ContourLine({1600, 1500}, {1600, 400}), QV_ContourLine({500, 400}, {1600, 400})};
  for (int side = 900; side >= 100; side -= 200) {
    const QVPoint from{1050 - side / 2, 950 - side / 2};
    const QVPoint c[4] = {from, from + QVPoint(side, 0), from + QVPoint(side, side), from + QVPoint(0, side)};
    for (int i = 0; i < 4; ++i) lines.emplace_back(c[i], c[(i + 1) % 4]);
  }
  for (const auto& [from, to] : {std::pair{QVPoint{600, 100}, QVPoint{1500, 100}},
                                 {{600, 1800}, {1500, 1800}},
                                 {{200, 500}, {200, 1400}},
                                 {{1900, 500}, {1900, 1400}}}) {
    lines.emplace_back(from, to);
  }
  const std::optional<CodeAreaList> areas = LocateDrawnAztecCore(lines, 3000);
  ASSERT_TRUE(areas.has_value());
  const QCR_CodeArea& area = *areas->front();
  std::set<std::pair<int, int>> corners;
  for (const QVPoint& vertex : area.GetVertices()) corners.emplace(vertex.x, vertex.y);
  EXPECT_EQ(corners, (std::set<std::pair<int, int>>{{200, 100}, {1900, 100}, {1900, 1800}, {200, 1800}}));
  EXPECT_EQ(area.aztec.kind, AztecCoreKind::FullRange);
  EXPECT_FLOAT_EQ(area.aztec.moduleSize, 100);
  EXPECT_FLOAT_EQ(area.moduleSize, 100);
  EXPECT_EQ(area.aztec.score, 5 * 21);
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
      // Runs of a few pixels are allowed two pixels either way, more than 0.3 of their mean.
      {{3, 3, 3, 3, 3, 5, 3, 3, 3, 3, 3}, 11},
      {{3, 3, 3, 3, 3, 6, 3, 3, 3, 3, 3}, -1},
      // Longer runs are allowed 0.3 of their mean: 13 lies within 3.1 of 10.3.
      {{10, 10, 10, 10, 10, 13, 10, 10, 10, 10, 10}, 11},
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

// Beyond each side of a core the symbol goes on while at least 5 % of the pixels along a line a pixel outside it are
// dark: 3 of the 41 beside each side of a core 40 pixels wide carry the border a pixel out, 2 find no symbol. The
// next line looked at lies four modules (16 pixels) further out: dots there carry the border out to it, dots at 12
// pixels are passed over.
TEST(LineLocators, AnAztecBorderNeedsInkAlongTheLineOutsideACoreSide) {
  const struct {
    int dots;
    int fartherOut;  // pixels beyond the first line at which the same dots are, 0 for none
    std::optional<int> border;
  } kCases[] = {{3, 0, 1}, {2, 0, std::nullopt}, {3, 16, 17}, {3, 12, 1}};
  for (const auto& [dots, fartherOut, borderOut] : kCases) {
    SCOPED_TRACE(testing::Message() << dots << " dots, " << fartherOut << " farther out");
    QVMatrix image(200, 200);
    for (int i = 0; i < dots; ++i) {
      const int along = 90 + 10 * i;
      for (const int out : {0, fartherOut}) {
        for (const QVPoint p : {QVPoint{along, 79 - out}, QVPoint{121 + out, along}, QVPoint{along, 121 + out},
                                QVPoint{79 - out, along}}) {
          image.at(p) = kInk;
        }
      }
    }
    const QVContourImg source(image);
    const QVImgLineSet lineSet(source);
    LineStates states(lineSet.GetLinesVec().size());
    const QCRAztecLineLocator locator(source, lineSet, states);
    const QuadPoints core{{{80, 80}, {120, 80}, {120, 120}, {80, 120}}};
    std::array<Axis, 4> sides;
    for (int i = 0; i < 4; ++i) sides[i] = ContourLineAxis(QV_ContourLine(core[i], core[(i + 1) % 4]), {});
    const std::optional<QuadPoints> border = locator.FindSymbolBorder(core, sides, 4);
    ASSERT_EQ(border.has_value(), borderOut.has_value());
    if (!borderOut) continue;
    const int low = 80 - *borderOut;
    const int high = 120 + *borderOut;
    EXPECT_EQ(*border, (QuadPoints{{{low, low}, {high, low}, {high, high}, {low, high}}}));
  }
}

// Sorted edges with the gaps to the next one as their offsets, each the line of its own index.
std::vector<ZoneMemberRecord> EdgesWithGaps(const std::vector<float>& gaps, bool sameDirection = true) {
  std::vector<ZoneMemberRecord> edges(gaps.size() + 1);
  for (size_t i = 0; i < edges.size(); ++i) {
    edges[i] = {.index = static_cast<int>(i),
                .offset = i < gaps.size() ? gaps[i] : std::numeric_limits<float>::max(),
                .sameDirection = sameDirection};
  }
  return edges;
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

// Nine columns of 20 between ten edges. An edge is clean while its contour strays from it by less than the seed's
// pixel length over 55 on the mean, and never by less than 2: with the inner edges 2 off, a seed 150 pixels long
// keeps only the outer two, one span too few, while one of 165 keeps them all.
TEST(LineLocators, TakeAsCleanTheEdgesWithinTheSeedsLengthOver55) {
  const struct {
    int seedPixels;
    uint8_t innerDeviation;
    bool isField;
  } kCases[] = {{101, 1, true}, {101, 2, false}, {150, 2, false}, {165, 2, true}, {165, 3, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seedPixels << ", inner edges " << int{c.innerDeviation} << " off");
    QV_ContourLine seed({0, 0}, {0, c.seedPixels - 1});
    seed.length = 100;
    const std::vector<ZoneMemberRecord> edges = EdgesWithGaps(std::vector<float>(9, 20));
    std::vector<QV_ContourLine> lines(edges.size(), seed);
    for (size_t i = 1; i + 1 < lines.size(); ++i) lines[i].deviations.fill({c.innerDeviation, c.innerDeviation});
    EXPECT_EQ(AnalyseSpans(edges, lines, seed).has_value(), c.isField);
  }
}

// Columns must cover nearly half the seed's length, each at least an eighth of it; a span of twice the column width is
// two columns whose shared edge was lost and counts with both, once the single columns cover a quarter of the seed.
TEST(LineLocators, MeasureAColumnFieldAgainstTheSeedsLength) {
  const struct {
    std::vector<float> gaps;
    float seedLength;
    bool isField;
  } kCases[] = {{{20, 20, 20, 40}, 160, true}, {{20, 20, 20, 40}, 170, false}, {{20, 20, 20}, 160, false},
                {{20, 20, 20, 20}, 160, true}, {{20, 10, 40}, 70, true},       {{20, 10, 40}, 90, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.gaps) << ", seed " << c.seedLength);
    QV_ContourLine seed({0, 0}, {0, 100});
    seed.length = c.seedLength;
    const int count = static_cast<int>(c.gaps.size()) + 1;
    const std::vector<QV_ContourLine> lines(count, seed);
    std::vector<ZoneMemberRecord> edges(count);
    for (int i = 0; i < count; ++i) {
      edges[i].index = i;
      edges[i].offset = i + 1 < count ? c.gaps[i] : std::numeric_limits<float>::max();
      edges[i].sameDirection = true;
    }
    const auto field = AnalyseSpans(edges, lines, seed);
    ASSERT_EQ(field.has_value(), c.isField);
    if (!field) continue;
    EXPECT_FLOAT_EQ(field->narrowest, 20);
    EXPECT_FLOAT_EQ(field->widest, 20);
    EXPECT_EQ(field->firstEdge, 0);
    EXPECT_EQ(field->lastEdge, count - 1);
  }
}

// Columns of 40 between narrow gaps, all edges clean and running with a seed 300 long. The narrow gaps are the bars of
// the start and stop patterns, and are left out when the columns, plus one, are more than nine times as wide as they
// are, plus one; ten times from eleven spans on. Left in, they put the median below an eighth of the seed.
TEST(LineLocators, LeaveOutTheNarrowSpansThatTheColumnsDwarf) {
  const struct {
    int columns;
    int narrowBefore;
    int narrowAfter;
    float narrow;
    bool isField;
  } kCases[] = {
      {4, 4, 1, 3.2f, true}, {4, 4, 1, 4, false}, {4, 3, 3, 3.2f, true}, {5, 3, 3, 3, true}, {5, 3, 3, 3.2f, false}};
  QV_ContourLine seed({0, 0}, {0, 100});
  seed.length = 300;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.columns << " columns, narrow " << c.narrow);
    std::vector<float> gaps(c.narrowBefore, c.narrow);
    gaps.insert(gaps.end(), c.columns, 40);
    gaps.insert(gaps.end(), c.narrowAfter, c.narrow);
    const std::vector<ZoneMemberRecord> edges = EdgesWithGaps(gaps);
    const std::vector<QV_ContourLine> lines(edges.size(), seed);
    const auto field = AnalyseSpans(edges, lines, seed);
    ASSERT_EQ(field.has_value(), c.isField);
    if (!field) continue;
    EXPECT_FLOAT_EQ(field->narrowest, 40);
    EXPECT_FLOAT_EQ(field->widest, 40);
    EXPECT_EQ(field->firstEdge, c.narrowBefore);
    EXPECT_EQ(field->lastEdge, c.narrowBefore + c.columns);
  }
}

// Clean edges spanning six gaps of 10, the given wide gaps of 64, six of 20 to fill and six of 10 again, with a seed
// 400 long. The median gap, 10, is too narrow for the seed's columns; but when the gaps of at least 0.8 of the widest,
// lying between narrow ones at both ends, cover more than 0.4 of the seed, the spans are measured again between the
// edges of the direction that most of the wide gaps' edges take. The field of wide gaps then reads the way that
// direction tells.
TEST(LineLocators, MeasureAColumnFieldAgainBetweenTheEdgesOfItsWideGaps) {
  const struct {
    int wideGaps;
    bool alongSeed;
  } kCases[] = {{3, true}, {3, false}, {2, true}};
  QV_ContourLine seed({0, 0}, {0, 100});
  seed.length = 400;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.wideGaps << " wide gaps" << (c.alongSeed ? "" : ", edges against the seed"));
    std::vector<float> gaps(6, 10);
    gaps.insert(gaps.end(), c.wideGaps, 64);
    gaps.insert(gaps.end(), 9 - c.wideGaps, 20);
    gaps.insert(gaps.end(), 6, 10);
    const std::vector<ZoneMemberRecord> edges = EdgesWithGaps(gaps, c.alongSeed);
    const std::vector<QV_ContourLine> lines(edges.size(), seed);
    const auto field = AnalyseSpans(edges, lines, seed);
    ASSERT_EQ(field.has_value(), c.wideGaps == 3);
    if (!field) continue;
    EXPECT_FLOAT_EQ(field->narrowest, 64);
    EXPECT_FLOAT_EQ(field->widest, 64);
    EXPECT_EQ(field->firstEdge, 6);
    EXPECT_EQ(field->lastEdge, 9);
    EXPECT_EQ(field->startsAtFirstEdge, !c.alongSeed);
    EXPECT_FALSE(field->hasManySpans);
  }
}

// Drawn edges 10 units to the module with a PDF417 start pattern (8 1 1 1 1 1 1 3) read from the front or, reversed,
// from the back, and from 18 edges on a stop pattern (7 1 1 3 1 1 1 2 1) at the other end, read the same way; gaps of
// 5 modules fill the rest. Each gap may miss its share of the pattern's sum by 30 %. The field lies between the
// patterns, and the outermost edge on the start pattern's side, here running with the seed, tells the reading
// direction.
TEST(LineLocators, FindTheStartAndStopPatternsOfDrawnEdges) {
  const std::vector<float> kStart{80, 10, 10, 10, 10, 10, 10, 30};
  const std::vector<float> kStop{70, 10, 10, 30, 10, 10, 10, 20, 10};
  const auto reversed = [](std::vector<float> gaps) {
    std::ranges::reverse(gaps);
    return gaps;
  };
  const auto join = [](std::initializer_list<std::vector<float>> parts) {
    std::vector<float> gaps;
    for (const auto& part : parts) gaps.insert(gaps.end(), part.begin(), part.end());
    return gaps;
  };
  const std::vector<float> fill(3, 50);
  std::vector<float> nearStart = kStart;
  nearStart[1] = 13;
  std::vector<float> offStart = kStart;
  offStart[1] = 14;
  const struct {
    std::vector<float> gaps;
    int firstEdge;  // -1: no pattern
    int lastEdge;
  } kCases[] = {
      {join({kStart, fill}), 8, 11},
      {join({reversed(kStart), fill}), -1, 0},
      {join({fill, reversed(kStart)}), 0, 3},
      {join({kStart, fill, kStop}), 8, 11},
      {join({reversed(kStop), fill, reversed(kStart)}), 9, 12},
      // Eighteen edges hold both patterns, with one edge between them.
      {join({kStart, kStop}), 8, 8},
      {join({nearStart, fill}), 8, 11},
      {join({offStart, fill}), -1, 0},
      // Eight edges are too few.
      {{80, 10, 10, 10, 10, 10, 10}, -1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.gaps));
    const int count = static_cast<int>(c.gaps.size()) + 1;
    std::vector<ZoneMemberRecord> edges(count);
    for (int i = 0; i < count; ++i) {
      edges[i].index = i;
      edges[i].offset = i + 1 < count ? c.gaps[i] : std::numeric_limits<float>::max();
      edges[i].sameDirection = true;
    }
    const auto field = FindDrawnStartStopPatterns(edges);
    ASSERT_EQ(field.has_value(), c.firstEdge >= 0);
    if (!field) continue;
    EXPECT_EQ(field->firstEdge, c.firstEdge);
    EXPECT_EQ(field->lastEdge, c.lastEdge);
    const float patternWidth = std::accumulate(c.gaps.begin(), c.gaps.begin() + 8, 0.0f);
    EXPECT_FLOAT_EQ(field->widest, c.firstEdge == 8 ? patternWidth : 170);
    EXPECT_FLOAT_EQ(field->narrowest, field->widest);
    EXPECT_FALSE(field->startsAtFirstEdge);
  }
}

// The upright lines of 30 pixels or more, each with its x as the offset and whether it runs down.
std::vector<ZoneMemberRecord> UprightEdgesOf(const QVImgLineSet& lineSet) {
  std::vector<ZoneMemberRecord> edges;
  for (int i = 0; i < std::ssize(lineSet.GetLinesVec()); ++i) {
    const QV_ContourLine& line = lineSet.GetLinesVec()[i];
    if (line.length >= 30 && line.Delta().x == 0) {
      edges.push_back({i, static_cast<float>(line.Start().x), line.Delta().y > 0});
    }
  }
  return edges;
}

// Six upright bars 4 pixels wide and 10 apart; the edges are the long lines of their contours, each with its x as the
// offset and whether it runs down.
TEST(LineLocators, PairTheTwoEdgesOfEachBar) {
  QVMatrix image(60, 100, kPaper);
  for (int bar = 0; bar < 6; ++bar) image.Fill({10 + 14 * bar, 10, 4, 40}, kInk);
  const QVContourImg contours(image);
  const QVImgLineSet lineSet(contours);
  std::vector<ZoneMemberRecord> edges = UprightEdgesOf(lineSet);
  std::ranges::reverse(edges);
  ASSERT_EQ(edges.size(), 12U);

  // Five edges are left as they are.
  std::vector<ZoneMemberRecord> few(edges.begin(), edges.begin() + 5);
  const std::vector<ZoneMemberRecord> fewBefore = few;
  CollectBarsFromContourLinePairs(contours, lineSet, few);
  for (size_t i = 0; i < few.size(); ++i) {
    EXPECT_EQ(few[i].index, fewBefore[i].index);
    EXPECT_FALSE(few[i].paired);
  }

  // The right edges of bars 0, 2 and 4 and the left edges of bars 1, 3 and 5: each neighbouring pair spans a space.
  std::ranges::sort(edges, {}, &ZoneMemberRecord::offset);
  std::vector<ZoneMemberRecord> acrossSpaces;
  for (const int i : {1, 2, 5, 6, 9, 10}) acrossSpaces.push_back(edges[i]);
  CollectBarsFromContourLinePairs(contours, lineSet, acrossSpaces);
  EXPECT_EQ(std::ranges::count(acrossSpaces, true, &ZoneMemberRecord::paired), 0);

  std::ranges::reverse(edges);
  CollectBarsFromContourLinePairs(contours, lineSet, edges);
  EXPECT_TRUE(std::ranges::is_sorted(edges, {}, &ZoneMemberRecord::offset));
  for (const ZoneMemberRecord& edge : edges) {
    EXPECT_TRUE(edge.paired) << edge.offset;
    EXPECT_NEAR(edge.pairWidth, 3, 1) << edge.offset;
  }
}

// A bar's two edges are paired across it when one of the lines between them (middles, and ends at both ends) holds
// paper at no more than a sixth of its pixels, rounded down: two of the 12 pixels across a bar of 12, and not three.
// Six bars 12 pixels wide; the first has paper in its middle columns over rows about each of the three lines.
TEST(LineLocators, PairTheEdgesOfABarAcrossLinesOfLittlePaper) {
  for (const auto& [paperColumns, paired] : {std::pair(2, true), std::pair(3, false)}) {
    SCOPED_TRACE(testing::Message() << paperColumns << " columns of paper");
    QVMatrix image(60, 140, kPaper);
    for (int bar = 0; bar < 6; ++bar) image.Fill({10 + 20 * bar, 10, 12, 40}, kInk);
    for (const int top : {10, 28, 47}) image.Fill({15, top, paperColumns, 3}, kPaper);
    const QVContourImg contours(image);
    const QVImgLineSet lineSet(contours);
    std::vector<ZoneMemberRecord> edges = UprightEdgesOf(lineSet);
    ASSERT_EQ(edges.size(), 12U);
    CollectBarsFromContourLinePairs(contours, lineSet, edges);
    EXPECT_EQ(edges[0].paired, paired);
    EXPECT_EQ(edges[1].paired, paired);
    EXPECT_TRUE(edges[2].paired && edges[3].paired);
  }
}

// The two edges of a bar are paired only when they run opposite ways and the first is 0.8 to 1.2 times as long as the
// second: three bars of ink, the first one's left edge cut to the length of the case, its right edge 40 long.
TEST(LineLocators, PairTheEdgesOfABarOnlyWhenTheyRunOppositeWaysAndTheirLengthsAreAlike) {
  QVMatrix image(100, 100, kPaper);
  for (int bar = 0; bar < 3; ++bar) image.Fill({20 + 20 * bar, 10, 6, 60}, kInk);
  const QVContourImg source(image);
  const struct {
    int length;
    bool sameWay;  // the first bar's right edge is listed as running the way of its left one
    bool paired;
  } kCases[] = {{32, false, true}, {31, false, false}, {48, false, true}, {49, false, false}, {40, true, false}};
  for (const auto& [length, sameWay, paired] : kCases) {
    SCOPED_TRACE(testing::Message() << length << (sameWay ? ", same way" : ""));
    std::vector<QV_ContourLine> lines;
    std::vector<ZoneMemberRecord> edges;
    for (int bar = 0; bar < 3; ++bar) {
      const int left = 21 + 20 * bar, right = 24 + 20 * bar;
      lines.emplace_back(QVPoint(left, 15), QVPoint(left, 15 + (bar == 0 ? length : 40)));
      lines.emplace_back(QVPoint(right, 55), QVPoint(right, 15));
      edges.push_back({2 * bar, static_cast<float>(left), true});
      edges.push_back({2 * bar + 1, static_cast<float>(right), bar == 0 && sameWay});
    }
    const QVImgLineSet lineSet(100, 100, lines, QVSpatialIndex::kDefaultBlockSize);
    CollectBarsFromContourLinePairs(source, lineSet, edges);
    EXPECT_EQ(edges[0].paired, paired);
    EXPECT_EQ(edges[1].paired, paired);
    EXPECT_TRUE(edges[2].paired && edges[5].paired);
  }
}

// The width of a bar is measured from its first edge to the end of the longest of the three lines between the edges
// that runs through ink. The first bar's right edge leans, so the lines between its ends are 3 and 5 long, and the one
// between the middles 4; all run through ink, and the width is that of the longest, 5.
TEST(LineLocators, MeasureABarsWidthAlongTheLongestInkedLineBetweenItsEdges) {
  QVMatrix image(100, 100, kPaper);
  for (int bar = 0; bar < 3; ++bar) image.Fill({20 + 20 * bar, 10, 8, 60}, kInk);
  const QVContourImg source(image);
  std::vector<QV_ContourLine> lines;
  std::vector<ZoneMemberRecord> edges;
  for (int bar = 0; bar < 3; ++bar) {
    const int left = 21 + 20 * bar, right = 24 + 20 * bar;
    lines.emplace_back(QVPoint(left, 15), QVPoint(left, 55));
    lines.emplace_back(QVPoint(bar == 0 ? right + 2 : right, 55), QVPoint(right, 15));
    edges.push_back({2 * bar, static_cast<float>(left), true});
    edges.push_back({2 * bar + 1, static_cast<float>(right), false});
  }
  const QVImgLineSet lineSet(100, 100, lines, QVSpatialIndex::kDefaultBlockSize);
  CollectBarsFromContourLinePairs(source, lineSet, edges);
  ASSERT_TRUE(edges[0].paired && edges[1].paired);
  EXPECT_FLOAT_EQ(edges[0].pairWidth, 5);
  EXPECT_FLOAT_EQ(edges[1].pairWidth, 5);
  EXPECT_FLOAT_EQ(edges[2].pairWidth, 3);
}

// Edges at one spacing around the middle of a group, for all but six of its gaps, are ruling or a fence, not bars.
TEST(LineLocators, RejectEdgesAtOneSpacing) {
  const struct {
    std::vector<int> runs;  // bar, space, bar, ...
    bool isZone;
  } kCases[] = {
      {{5, 3, 5, 3, 5, 3, 5, 3, 5, 3, 5}, false},
      {{10, 8, 5, 3, 5, 3, 5, 3, 5, 3, 5, 3, 5, 8, 10}, false},
      {{10, 8, 10, 3, 5, 3, 5, 3, 5, 3, 5, 3, 10, 8, 10}, true},
      // Ten of fifteen gaps: just enough.
      {{10, 8, 10, 3, 5, 3, 5, 3, 5, 3, 5, 3, 5, 8, 10}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.runs));
    QVMatrix image(120, 200, kPaper);
    for (int x = 40, i = 0; i < std::ssize(c.runs); x += c.runs[i++]) {
      if (i % 2 == 0) image.Fill({x, 20, c.runs[i], 80}, kInk);
    }
    QVContourImg contours(image);
    contours.SetOptionBarcodeFormat(BF_DEFAULT);
    EXPECT_EQ(!LocateByLines(contours).empty(), c.isZone);
  }
}

// Upright bars of uneven widths, grouped from the first bar's left edge and handed to the linear line locator. The
// lines of a zone of fewer than ten edges stay open to a recheck by the other locators; from ten edges on, the zone is
// trusted.
TEST(LineLocators, LeaveTheLinesOfAZoneOfFewerThanTenEdgesToARecheck) {
  const struct {
    int bars;
    bool isRecheck;
  } kCases[] = {{4, true}, {5, false}, {6, false}};
  constexpr int kWidths[] = {3, 7, 4, 9, 3, 6};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.bars << " bars");
    QVMatrix image(120, 160, kPaper);
    for (int bar = 0, x = 40; bar < c.bars; x += kWidths[bar] + 5 + 2 * (bar % 3), ++bar) {
      image.Fill({x, 20, kWidths[bar], 80}, kInk);
    }
    QVContourImg contours(image);
    contours.SetOptionBarcodeFormat(BF_DEFAULT);
    const QVImgLineSet lineSet(contours);
    LineStates states(lineSet.GetLinesVec().size());
    const auto& lines = lineSet.GetLinesVec();
    const auto seed = std::ranges::max_element(lines, {}, [](const QV_ContourLine& line) {
      return line.length - (line.Delta().x == 0 ? line.Start().x : 1000.0f);
    });
    BarEdgeGroup group = FitQuadFromLines(lineSet, static_cast<int>(seed - lines.begin()), 0, states);
    ASSERT_EQ(std::ssize(group.edges), 2 * c.bars);
    CodeAreaList areas;
    QCR1DLineLocator(contours, lineSet, states, false).LocateZones(areas, group, {});
    ASSERT_EQ(areas.size(), 1u);
    int inZone = 0;
    for (const uint8_t state : states) {
      if ((state & line_state::kInLinearZone) == 0) continue;
      ++inZone;
      EXPECT_EQ((state & line_state::kRecheck) != 0, c.isRecheck);
    }
    EXPECT_GT(inZone, 0);
  }
}

// A MicroPDF417 of one column, 4 pixels to the module, grouped by its five edges that run from top to bottom: where
// the left row address, the column, the right row address and the stop pattern begin, 10, 17 and 10 modules apart,
// and where the stop pattern ends. Five edges are too few for the span analysis; the column's width of 17 modules and
// a row address of 10, each with the short lines of its modules between its edges, make a MicroPDF417 area. With
// the column's or the right row address's first edge turned the other way, no gap between the edges that run alike
// is 10/17 of the widest one; with the stop pattern's, three such edges are left, too few.
TEST(LineLocators, TakeFiveEdgesTenAndSeventeenModulesApartForAMicroPdf417) {
  constexpr int kModule = 4;
  QVContourImg contours(test::Binary(
      test::DrawSymbol({.symbology = BARCODE_MICROPDF417, .data = "12345678901234", .option2 = 1}, kModule)));
  contours.SetOptionBarcodeFormat(BF_MICRO_PDF417);
  const QVImgLineSet lineSet(contours);
  const auto& lines = lineSet.GetLinesVec();
  const float longest = std::ranges::max(lines, {}, &QV_ContourLine::length).length;
  BarEdgeGroup upright;
  for (int i = 0; i < std::ssize(lines); ++i) {
    if (lines[i].length < 0.9f * longest || lines[i].Delta().x != 0) continue;
    if (upright.edges.empty()) upright.seed = upright.typicalLine = i;
    const bool sameDirection = (lines[i].Delta().y > 0) == (lines[upright.seed].Delta().y > 0);
    upright.edges.push_back({i, static_cast<float>(lines[i].Start().x), sameDirection});
  }
  ASSERT_EQ(upright.edges.size(), 5u);
  std::ranges::sort(upright.edges, {}, &ZoneMemberRecord::offset);

  const struct {
    int turned;  // the edge taken the other way, or -1
    bool isArea;
  } kCases[] = {{-1, true}, {1, false}, {2, false}, {3, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "edge turned: " << c.turned);
    BarEdgeGroup group = upright;
    if (c.turned >= 0) group.edges[c.turned].sameDirection = !group.edges[c.turned].sameDirection;
    LineStates states(lines.size());
    CodeAreaList areas;
    EXPECT_FALSE(QCR1DLineLocator(contours, lineSet, states, false).LocateZones(areas, group, {}));
    for (const ZoneMemberRecord& edge : group.edges) {
      EXPECT_TRUE(states[edge.index] & line_state::kExamined);
      EXPECT_EQ((states[edge.index] & line_state::kRecheck) != 0, edge.index != group.seed);
    }
    ASSERT_EQ(areas.size(), c.isArea ? 1u : 0u);
    if (!c.isArea) continue;
    const QCR_CodeArea& area = *areas[0];
    EXPECT_EQ(area.format.families & family::kBarred, family::kMicroPdf417);
    EXPECT_TRUE(area.pdf417.orientationKnown);
    EXPECT_FLOAT_EQ(area.pdf417.minCodewordWidth, 17 * kModule);
    EXPECT_FLOAT_EQ(area.pdf417.maxCodewordWidth, 17 * kModule);
    EXPECT_FLOAT_EQ(area.moduleSize, kModule);
    EXPECT_EQ(area.localizationMode, LM_LINES);
    EXPECT_EQ(area.sourceIndices.size(), 5u);
  }
}

// The group of the leftmost upright line at least `minLength` long.
BarEdgeGroup GroupFromLeftmostUprightLine(const QVImgLineSet& lineSet, float minLength, LineStates& states) {
  const auto& lines = lineSet.GetLinesVec();
  const auto seed = std::ranges::min_element(lines, {}, [&](const QV_ContourLine& line) {
    return line.Delta().x == 0 && line.length >= minLength ? line.Start().x : 100000;
  });
  return FitQuadFromLines(lineSet, static_cast<int>(seed - lines.begin()), 0, states);
}

// Six upright bars of uneven widths, grouped from the first bar's left edge or from the last bar's right edge and
// handed to the linear line locator with the task's formats.
struct LinearBarField {
  explicit LinearBarField(BarcodeFormat formats)
      : contours(Draw()), lineSet((contours.SetOptionBarcodeFormat(formats), contours)) {}

  static QVMatrix Draw() {
    constexpr int kWidths[] = {3, 7, 4, 9, 3, 6};
    QVMatrix image(120, 160, kPaper);
    for (int bar = 0, x = 40; bar < 6; x += kWidths[bar] + 5 + 2 * (bar % 3), ++bar) {
      image.Fill({x, 20, kWidths[bar], 80}, kInk);
    }
    return image;
  }

  // The longest upright line farthest left, or farthest right.
  bool Locate(CodeAreaList& areas, bool fromRight) const {
    LineStates states(lineSet.GetLinesVec().size());
    const auto& lines = lineSet.GetLinesVec();
    const auto seed = std::ranges::max_element(lines, {}, [&](const QV_ContourLine& line) {
      const float x = static_cast<float>(line.Start().x);
      return line.length - (line.Delta().x == 0 ? (fromRight ? -x : x) : 1000.0f);
    });
    BarEdgeGroup group = FitQuadFromLines(lineSet, static_cast<int>(seed - lines.begin()), 0, states);
    return QCR1DLineLocator(contours, lineSet, states, false).LocateZones(areas, group, {});
  }

  QVContourImg contours;
  QVImgLineSet lineSet;
};

// Ten upright bars 80 pixels tall whose ends touch a frame round them, so that their edges border the holes between
// them; or two frames, the first round the first `split` bars. The lines of the zone's group, the frames' sides among
// them, belong to one patch of ink when at least 60 % of them are the edges of one frame: seven bars of ten give 18
// lines of 28, six give 16. A zone whose lines are mixed is dropped, or kept and marked so when that is asked for.
TEST(LineLocators, DropAZoneWhoseLinesBorderHolesOfSeveralPatches) {
  constexpr int kWidths[] = {3, 7, 4, 9, 3, 6, 4, 5, 3, 6};
  const struct {
    int split;  // 0: one frame
    bool isConsistent;
  } kCases[] = {{0, true}, {3, true}, {4, false}};
  for (const auto& c : kCases) {
    QVMatrix image(140, 240, kPaper);
    std::vector<int> xs;
    for (int bar = 0, x = 30; bar < 10; x += kWidths[bar] + 5 + 2 * (bar % 3) + (bar + 1 == c.split ? 6 : 0), ++bar) {
      xs.push_back(x);
      image.Fill({x, 20, kWidths[bar], 80}, kInk);
    }
    const auto frame = [&](int first, int last) {
      const int left = xs[first] - 4;
      const int width = xs[last] + kWidths[last] + 4 - left;
      for (const QVRect side : {QVRect{left, 18, width, 2}, QVRect{left, 100, width, 2}, QVRect{left, 18, 2, 84},
                                QVRect{left + width - 2, 18, 2, 84}}) {
        image.Fill(side, kInk);
      }
    };
    if (c.split == 0) {
      frame(0, 9);
    } else {
      frame(0, c.split - 1);
      frame(c.split, 9);
    }
    QVContourImg contours(image);
    contours.SetOptionBarcodeFormat(BF_DEFAULT);
    const QVImgLineSet lineSet(contours);
    const auto& lines = lineSet.GetLinesVec();
    // The left edge of the first bar.
    const auto seed = std::ranges::min_element(lines, {}, [](const QV_ContourLine& line) {
      return line.Delta().x == 0 && line.length >= 75 && line.length < 82 ? line.Start().x : 1000;
    });
    for (const bool keepMixed : {false, true}) {
      SCOPED_TRACE(testing::Message() << "first frame round " << c.split << " bars" << (keepMixed ? ", kept" : ""));
      LineStates states(lines.size());
      BarEdgeGroup group = FitQuadFromLines(lineSet, static_cast<int>(seed - lines.begin()), 0, states);
      CodeAreaList areas;
      QCR1DLineLocator(contours, lineSet, states, keepMixed).LocateZones(areas, group, {});
      ASSERT_EQ(areas.size(), c.isConsistent || keepMixed ? 1u : 0u);
      if (!areas.empty()) EXPECT_EQ(areas[0]->contourConsistent, c.isConsistent);
    }
  }
}

// Five boxes 50 pixels tall and 30 to 44 wide on a page 600 tall, those of the `hollow` mask with walls 8 thick,
// grouped from the first box's left edge. A zone under 1/32 of the page whose boxes, being short and wide, hold paper
// and cover more than 0.4 of it is lettering: four hollow boxes do, and so do the first, second and fourth, which
// cover 0.44 of it; the first, third and fifth cover 0.36. Boxes measured as bars of which the lines, 49 pixels long,
// are over seven times as long as they are wide, or a zone large for its page, are kept.
TEST(LineLocators, TakeASmallZoneOfHollowBlobsForLettering) {
  constexpr int kWidths[] = {30, 40, 34, 44, 30};
  constexpr int kSpaces[] = {22, 30, 26, 18};
  constexpr int kWall = 8;
  const struct {
    int hollow;  // a bit for each box, the first lowest
    int pageWidth;
    float barWidth;  // as the bars are measured; 0: the boxes' own widths
    bool isZone;
  } kCases[] = {{0, 1000, 0, true},        {0b11111, 1000, 0, false}, {0b01111, 1000, 0, false},
                {0b01011, 1000, 0, false}, {0b10101, 1000, 0, true},  {0b11111, 700, 0, true},
                {0b11111, 1000, 6, true},  {0b11111, 1000, 7, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "hollow " << c.hollow << ", page " << c.pageWidth << ", bars " << c.barWidth);
    QVMatrix image(600, c.pageWidth, kPaper);
    for (int i = 0, x = 300; i < 5; x += kWidths[i] + (i < 4 ? kSpaces[i] : 0), ++i) {
      image.Fill({x, 250, kWidths[i], 50}, kInk);
      if (c.hollow >> i & 1) image.Fill({x + kWall, 250 + kWall, kWidths[i] - 2 * kWall, 50 - 2 * kWall}, kPaper);
    }
    QVContourImg contours(image);
    contours.SetOptionBarcodeFormat(BF_DEFAULT);
    const QVImgLineSet lineSet(contours);
    LineStates states(lineSet.GetLinesVec().size());
    BarEdgeGroup group = GroupFromLeftmostUprightLine(lineSet, 45, states);
    ASSERT_EQ(group.edges.size(), 10u);
    std::ranges::stable_sort(group.edges, {}, &ZoneMemberRecord::offset);
    std::vector<MeasuredBar> bars;
    for (size_t k = 0; k < group.edges.size(); k += 2) {
      const float width = group.edges[k + 1].offset - group.edges[k].offset + 1;
      bars.push_back({c.barWidth > 0 ? c.barWidth : width, group.edges[k].index, group.edges[k + 1].index});
    }
    CodeAreaList areas;
    QCR1DLineLocator(contours, lineSet, states, false).LocateZones(areas, group, bars);
    EXPECT_EQ(areas.size(), c.isZone ? 1u : 0u);
    if (c.isZone) continue;
    for (const ZoneMemberRecord& edge : group.edges) EXPECT_TRUE(states[edge.index] & line_state::kExamined);
  }
}

// Outside the start and stop patterns a zone may be any barred family the task asks for, and no other.
TEST(LineLocators, GiveALinearZoneOnlyTheBarredFamiliesAsked) {
  const struct {
    BarcodeFormat formats;
    FormatFamily families;
  } kCases[] = {{BF_ONED | BF_PDF417, family::kOneD | family::kPdf417},
                {BF_ONED | BF_PDF417 | BF_GS1_DATABAR, family::kOneD | family::kPdf417 | family::kDataBar},
                {BF_PDF417, family::kPdf417},
                // DataBar Limited is located as a linear code.
                {BF_GS1_DATABAR, family::kDataBar | family::kOneD}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.formats);
    const LinearBarField field(c.formats);
    CodeAreaList areas;
    ASSERT_TRUE(field.Locate(areas, false));
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0]->format.families & family::kBarred, c.families);
  }
}

// The same bars grouped from either end give the same corners, in the same order or turned by two places; the second
// group adds no area.
TEST(LineLocators, KeepOneAreaForTheSameCornersFromEitherEnd) {
  const LinearBarField field(BF_DEFAULT);
  for (const bool secondFromRight : {false, true}) {
    SCOPED_TRACE(secondFromRight ? "from the right" : "from the left again");
    CodeAreaList areas;
    ASSERT_TRUE(field.Locate(areas, false));
    ASSERT_EQ(areas.size(), 1u);
    const QuadPoints first = areas[0]->GetVertices();
    EXPECT_FALSE(field.Locate(areas, secondFromRight));
    EXPECT_EQ(areas.size(), 1u);
    if (secondFromRight) {
      // The second group found these corners, or the test shows nothing.
      CodeAreaList alone;
      ASSERT_TRUE(field.Locate(alone, true));
      const QuadPoints turned{first[2], first[3], first[0], first[1]};
      EXPECT_TRUE(alone[0]->GetVertices() == first || alone[0]->GetVertices() == turned);
    }
  }
}

// Upright bars in two clusters 40 pixels apart, grouped from the first bar's left edge. The wide gap cuts the group,
// and the larger cluster is the zone's only range: two bars, four edges whose first and last are three apart, make no
// zone, and their lines are marked examined; three bars make one.
TEST(LineLocators, MakeNoZoneOfARangeOfFourEdges) {
  constexpr int kWidths[] = {3, 7, 4, 6, 9};
  for (const int firstBars : {2, 3}) {
    SCOPED_TRACE(testing::Message() << firstBars << " bars before the gap");
    QVMatrix image(120, 200, kPaper);
    for (int bar = 0, x = 40; bar < firstBars + 2; ++bar) {
      image.Fill({x, 20, kWidths[bar], 80}, kInk);
      x += kWidths[bar] + (bar + 1 == firstBars ? 40 : 5);
    }
    QVContourImg contours(image);
    contours.SetOptionBarcodeFormat(BF_DEFAULT);
    const QVImgLineSet lineSet(contours);
    LineStates states(lineSet.GetLinesVec().size());
    BarEdgeGroup group = GroupFromLeftmostUprightLine(lineSet, 75, states);
    ASSERT_EQ(std::ssize(group.edges), 2 * (firstBars + 2));
    CodeAreaList areas;
    EXPECT_EQ(QCR1DLineLocator(contours, lineSet, states, false).LocateZones(areas, group, {}), firstBars == 3);
    ASSERT_EQ(areas.size(), firstBars == 3 ? 1u : 0u);
    if (firstBars == 3) continue;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(states[group.edges[i].index] & line_state::kExamined) << i;
  }
}

// A PDF417 located by the lines of its codeword columns: its module is the columns' width over 17 modules, and the
// many even spans give the wide-pattern confidence in full.
TEST(LineLocators, MeasureAPdf417sModuleFromItsColumns) {
  constexpr int kPixelsPerModule = 4;
  QVContourImg contours(test::Binary(test::DrawSymbol(kPdf417.request, kPixelsPerModule)));
  contours.SetOptionBarcodeFormat(BF_DEFAULT);
  const CodeAreaList areas = LocateByLines(contours);
  ASSERT_FALSE(areas.empty());
  const QCR_CodeArea& area = *areas.front();
  ASSERT_TRUE(area.format.Has(family::kPdf417)) << area.ToString();
  EXPECT_NEAR(area.moduleSize, kPixelsPerModule, 0.1);
  EXPECT_EQ(area.pdf417.microPdf417Evidence, 100);
}

// A bar as tall as a PDF417 of 4-pixel modules, 60 or 80 pixels right of its stop pattern: the columns, 68 pixels
// wide, cut the group wherever a gap exceeds 1.05 of their width, 71.4 pixels, so only the nearer bar joins the zone.
TEST(LineLocators, CutAPdf417sZoneWhereAGapExceedsItsColumnsByATwentieth) {
  constexpr int kPixelsPerModule = 4;
  constexpr int kBarWidth = 8;
  for (const int gap : {60, 80}) {
    SCOPED_TRACE(testing::Message() << gap << " pixels to the bar");
    const test::Picture picture = test::DrawSymbol(kPdf417.request, kPixelsPerModule, 40);
    QVMatrix image = test::Binary(picture);
    const int right = picture.corners[1].x;
    const int top = picture.corners[0].y;
    image.Fill({right + gap, top, kBarWidth, picture.corners[2].y - top + 1}, kInk);
    QVContourImg contours(image);
    contours.SetOptionBarcodeFormat(BF_DEFAULT);
    const CodeAreaList areas = LocateByLines(contours);
    const auto pdf417 = std::ranges::find_if(areas, [](const auto& area) { return area->format.Has(family::kPdf417); });
    ASSERT_NE(pdf417, areas.end());
    const int zoneRight = std::ranges::max((*pdf417)->GetVertices(), {}, &QVPoint::x).x;
    EXPECT_EQ(zoneRight, gap < 71 ? right + gap + kBarWidth - 1 : right);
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

// The bars of a drawn postal symbol make a postal zone for a task that asks for any format of such bars, and for no
// other. The page is enlarged as a page reader enlarges it.
TEST(LineLocators, GrowAZoneFromDrawnBarsForEachMultiStateFormat) {
  constexpr int kScale = 64;
  const struct {
    test::SymbolRequest request;
    BarcodeFormat formats;
    bool isPostal;
  } kCases[] = {{{BARCODE_PHARMA_TWO, "74309"}, BF_PHARMACODE_TWO_TRACK, true},
                {{BARCODE_PHARMA_TWO, "74309"}, BF_POSTALCODE, true},
                {{BARCODE_KIX, "2500GG30250"}, BF_POSTALCODE, true},
                {{BARCODE_PHARMA_TWO, "74309"}, BF_CODE_128, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "symbology " << c.request.symbology << ", formats " << c.formats);
    const QVImageData page = test::DrawSymbolAsShapes(c.request, 2, {36, 36}).page;
    const QVVectorLines& drawn = page.GetVectorLines();
    std::vector<QV_ContourLine> lines;
    for (size_t j = 0; j + 1 < drawn.x.size(); j += 2) {
      const auto at = [&](size_t k) {
        return QVPoint(static_cast<int>(drawn.x[k] * kScale), static_cast<int>(drawn.y[k] * kScale));
      };
      lines.emplace_back(at(j), at(j + 1));
    }
    const QVImgLineSet lineSet(page.GetWidth() * kScale, page.GetHeight() * kScale, MergeLines(lines, -1, 9, true),
                               QCRBarcodeZoneLineLocator::kDrawnPageBlockSize);
    QVContourImg contours{QVMatrix()};
    contours.SetWidthHeight(lineSet.Width(), lineSet.Height());
    contours.SetOptionBarcodeFormat(c.formats);
    CodeAreaList areas;
    QCRBarcodeZoneLineLocator(contours, lineSet, {}).IterateLinesToAssembleCode(areas);
    EXPECT_EQ(std::ranges::any_of(areas, [](const auto& area) { return area->format.Has(family::kPostal); }),
              c.isPostal);
  }
}

// A drawn line 60 long (or as given) from (300, 400) to the right, with upright neighbours of the given lengths against
// its own at its start and its end; one going up from its end, and the continuation of a short neighbour at the end,
// are optional.
struct EndNeighbours {
  std::vector<float> atStart;
  std::vector<float> atEnd;
  float upAtEnd = 0;
  std::optional<std::array<QVPoint, 2>> continuation;  // of the first neighbour at the end
  int length = 60;
};

struct ClassifiedLine {
  LineClass lineClass;
  std::vector<int> atStart;
  std::vector<int> atEnd;
  int continuation = LineNeighbour::kNone;
};

ClassifiedLine ClassifyDrawnLine(const EndNeighbours& drawn, float dataMatrixRatio) {
  const auto kLength = static_cast<float>(drawn.length);
  const QVPoint start{300, 400}, end{300 + drawn.length, 400};
  std::vector<QV_ContourLine> lines{{start, end}};
  ClassifiedLine classified;
  const auto add = [&](QVPoint from, QVPoint to, std::vector<int>* indices) {
    if (indices) indices->push_back(static_cast<int>(lines.size()));
    lines.emplace_back(from, to);
  };
  const auto down = [&](QVPoint from, float ratio) { return from + QVPoint(0, MathUtils::round(ratio * kLength)); };
  for (const float ratio : drawn.atStart) add(down(start, ratio), start, &classified.atStart);
  for (const float ratio : drawn.atEnd) add(end, down(end, ratio), &classified.atEnd);
  if (drawn.upAtEnd > 0) add(end, down(end, -drawn.upAtEnd), &classified.atEnd);
  if (drawn.continuation) {
    classified.continuation = static_cast<int>(lines.size());
    add((*drawn.continuation)[0], (*drawn.continuation)[1], nullptr);
  }
  const QVImgLineSet lineSet(1000, 1000, lines, QCRBarcodeZoneLineLocator::kDrawnPageBlockSize);
  QVContourImg source{QVMatrix()};
  source.SetWidthHeight(lineSet.Width(), lineSet.Height());
  LineStates states(lines.size());
  classified.lineClass = LineClassifier(source, lineSet, states).ClassifyLineByEndNeighbours(0, dataMatrixRatio);
  return classified;
}

// Neighbours about as long as the line (under 1.9 times or over 1 / 1.9) are comparable; longer ones count as the
// other arm of a rectangle up to a middle limit, and above a high limit the line is nothing at all. Both limits follow
// the smallest ratio of a DataMatrix's sides when one is given.
TEST(LineClassifier, TellsBarsFinderSidesAndLSidesByTheLengthsOfEndNeighbours) {
  constexpr uint8_t kNothing = line_state::kExamined;
  const struct {
    EndNeighbours drawn;
    float dataMatrixRatio;
    uint8_t kind;
  } kCases[] = {
      {{}, -1, line_state::kBar},
      {{{}, {1.5f}}, -1, line_state::kLSide},
      {{{1.5f}, {1.5f}}, -1, line_state::kFinderSide},
      {{{1.85f}, {1.85f}}, -1, line_state::kFinderSide},
      {{{1.95f}, {1.95f}}, -1, line_state::kBar},  // two long arms: the bar between two others
      {{{1.5f}, {1.5f}, 4.5f}, -1, kNothing},      // a finder side has nothing very long beside it
      {{{}, {4.1f}}, -1, line_state::kLSide},
      {{{}, {4.3f}}, -1, line_state::kBar},
      {{{}, {4.9f}}, -1, line_state::kBar},
      {{{}, {5.1f}}, -1, kNothing},
      {{{}, {4.3f}}, 0.25f, line_state::kLSide},  // the middle limit is 4.4 and the high one 4.8
      {{{}, {4.6f}}, 0.25f, line_state::kBar},
      {{{}, {4.9f}}, 0.25f, kNothing},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.drawn.atStart) << " and "
                                    << testing::PrintToString(c.drawn.atEnd) << ", up " << c.drawn.upAtEnd << ", ratio "
                                    << c.dataMatrixRatio);
    const ClassifiedLine classified = ClassifyDrawnLine(c.drawn, c.dataMatrixRatio);
    EXPECT_EQ(int{classified.lineClass.kind}, int{c.kind});
    EXPECT_FALSE(classified.lineClass.hasBrokenArm);
  }
}

// A short piece at one end is taken up by a line that continues it, parallel within 10 degrees, after a small gap, to
// about the line's length (within 0.3 of it), as the other arm of an L broken in two. Without such a continuation, the
// tip of a short arm beside one comparable neighbour is forgotten when it is under 0.3 of the line.
TEST(LineClassifier, FollowsABrokenArmAndForgetsAStub) {
  const auto straight = [](int farEnd) { return std::array{QVPoint(360, 424), QVPoint(360, farEnd)}; };
  const struct {
    EndNeighbours drawn;
    bool isBrokenArm;
    uint8_t kind;
    bool keepsEndPartner;
  } kCases[] = {
      {{{}, {0.3f}, 0, straight(460)}, true, line_state::kLSide, true},
      {{{}, {0.3f}, 0, straight(476)}, true, line_state::kLSide, true},  // 76 from the corner
      {{{}, {0.3f}, 0, straight(480)}, false, line_state::kLSide, true},
      {{{}, {0.3f}, 0, std::array{QVPoint(360, 424), QVPoint(367, 458)}},
       false,
       line_state::kLSide,
       true},  // 12 degrees
      {{{1.5f}, {0.25f}}, false, line_state::kLSide, false},
      {{{1.5f}, {0.32f}}, false, line_state::kExamined, true},
      // The tip is forgotten only where each end lists one neighbour: beside a very long one it stays, and the line
      // is nothing.
      {{{1.5f}, {0.25f}, 4.5f}, false, line_state::kExamined, true},
      {{{}, {0.3f}, 0, std::array{QVPoint(361, 424), QVPoint(361, 460)}}, true, line_state::kLSide, true},   // 1 aside
      {{{}, {0.3f}, 0, std::array{QVPoint(362, 424), QVPoint(362, 460)}}, false, line_state::kLSide, true},  // 2
      // A piece of 0.2 of the line is short as well; one of 0.65 is comparable, not short.
      {{{}, {0.2f}, 0, std::array{QVPoint(360, 416), QVPoint(360, 460)}}, true, line_state::kLSide, true},
      {{{}, {0.65f}, 0, std::array{QVPoint(360, 442), QVPoint(360, 460)}}, false, line_state::kLSide, true},
      // Under 0.6 a piece is short: one of 0.55 is continued as well.
      {{{}, {0.55f}, 0, std::array{QVPoint(360, 437), QVPoint(360, 460)}}, true, line_state::kLSide, true},
      // The continuation starts less than three gaps (3 x 4.8) from the piece's tip: 12 is near enough, 16 is not.
      {{{}, {0.3f}, 0, std::array{QVPoint(360, 430), QVPoint(360, 460)}}, true, line_state::kLSide, true},
      {{{}, {0.3f}, 0, std::array{QVPoint(360, 434), QVPoint(360, 460)}}, false, line_state::kLSide, true},  // 16
      // The continuation is looked for from the first neighbour listed at the piece's end, whichever is short: with
      // the piece listed first it is found; behind a comparable one it is not, and the line is nothing.
      {{{}, {0.3f}, 1.5f, straight(460)}, true, line_state::kLSide, true},
      {{{}, {1.5f, 0.3f}, 0, straight(460)}, false, line_state::kExamined, true},
      // Only a line longer than 30 may have a broken arm.
      {{{}, {0.3f}, 0, std::array{QVPoint(331, 412), QVPoint(331, 431)}, 31}, true, line_state::kLSide, true},
      {{{}, {0.3f}, 0, std::array{QVPoint(330, 412), QVPoint(330, 430)}, 30}, false, line_state::kLSide, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.drawn.atStart) << " and "
                                    << testing::PrintToString(c.drawn.atEnd) << ", continued to "
                                    << (c.drawn.continuation ? (*c.drawn.continuation)[1].y : 0));
    const ClassifiedLine classified = ClassifyDrawnLine(c.drawn, -1);
    const LineClass& found = classified.lineClass;
    EXPECT_EQ(int{found.kind}, int{c.kind});
    ASSERT_EQ(found.hasBrokenArm, c.isBrokenArm);
    if (c.isBrokenArm) {
      EXPECT_EQ(found.partners[0].line, classified.continuation);
      EXPECT_EQ(found.partners[1].line, classified.atEnd[0]);
    } else if (c.kind == line_state::kLSide) {
      EXPECT_EQ(found.partners[1].line, c.keepsEndPartner ? classified.atEnd[0] : LineNeighbour::kNone);
    }
  }
}

// The walk logs its start, and its end only when it was not cut short.
TEST(LineLocators, LogTheEndOfAWalkOnlyWhenItRanToTheEnd) {
  const test::TemporaryDirectory directory;
  const std::string logs = directory.Path("logs");
  QVLog::InitLog(directory.Write("log.ini", "Level = 5\nMode=2\nDirectory=" + logs + "\n"));
  const QVMatrix image = test::Binary(test::DrawSymbol(kCode128.request, 2));
  const QVImgLineSet lineSet{QVContourImg(image)};
  const QVTimeoutChecker spent(-1000);
  const QVContourImg late(image, &spent);
  CodeAreaList areas;
  QCRBarcodeZoneLineLocator(late, lineSet, {}).IterateLinesToAssembleCode(areas);
  QVLog::OutputCacheLog();
  const auto log = [&] {
    std::ifstream file(logs + "/log.txt");
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  EXPECT_NE(log().find("IterateLinesToAssembleCode start"), std::string::npos);
  EXPECT_EQ(log().find("IterateLinesToAssembleCode end"), std::string::npos);

  QVContourImg contours(image);
  contours.SetOptionBarcodeFormat(BF_DEFAULT);
  EXPECT_FALSE(LocateByLines(contours).empty());
  QVLog::OutputCacheLog();
  QVLog::SetLevel(0);
  EXPECT_NE(log().find("IterateLinesToAssembleCode end"), std::string::npos);
}

// Squares give lines of finder sides only, which a walk for no format offers to no search that looks at the clock:
// the walk itself asks it after each row of cells, and ends there once the time is spent, before its end line.
TEST(LineLocators, AWalkEndsAfterTheRowOfCellsInWhichTheTimeIsSpent) {
  const test::TemporaryDirectory directory;
  const std::string logs = directory.Path("logs");
  QVLog::InitLog(directory.Write("log.ini", "Level = 5\nMode=2\nDirectory=" + logs + "\n"));
  QVMatrix squares(200, 200);
  for (int y = 4; y < 180; y += 24) {
    for (int x = 4; x < 180; x += 24) squares.Fill({x, y, 16, 16}, kInk);
  }
  const auto count = [&](const std::string& text) {
    std::ifstream file(logs + "/log.txt");
    const std::string log(std::istreambuf_iterator<char>(file), {});
    int found = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
    return found;
  };
  // Time left, then time spent: two walks start, and only the first ends.
  for (const bool isSpent : {false, true}) {
    // The lines are traced while there is time; the clock runs out only for the walk.
    QVTimeoutChecker clock;
    const QVContourImg source(squares, &clock);
    const QVImgLineSet lineSet{source};
    if (isSpent) clock = QVTimeoutChecker(-1000);
    CodeAreaList areas;
    QCRBarcodeZoneLineLocator(source, lineSet, {}).IterateLinesToAssembleCode(areas);
  }
  QVLog::OutputCacheLog();
  QVLog::SetLevel(0);
  EXPECT_EQ(count("IterateLinesToAssembleCode start"), 2);
  EXPECT_EQ(count("IterateLinesToAssembleCode end"), 1);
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

// Drawn lines on an empty source, as a document page gives them.
struct DrawnLines {
  DrawnLines(const std::vector<QV_ContourLine>& lines, int blockSize)
      : lineSet(1000, 1000, lines, blockSize), states(lines.size()) {
    source.SetWidthHeight(lineSet.Width(), lineSet.Height());
  }

  QVContourImg source{QVMatrix()};
  QVImgLineSet lineSet;
  LineStates states;
};

// Marking takes the unsettled lines filed in a cell of the zone; for a linear zone only those whose middle lies within
// the zone grown by a quarter of its shorter sides (here 40, so 10 pixels).
TEST(LineLocators, MarkTheUnsettledLinesOfAZonesCells) {
  constexpr uint8_t kLinear = line_state::kInLinearZone, kQr = line_state::kInQrZone;
  const QuadPoints zone{{{100, 100}, {200, 100}, {200, 140}, {100, 140}}};
  const struct {
    QV_ContourLine line;
    uint8_t before;
    uint8_t linear;  // after marking as a linear zone
    uint8_t qr;      // after marking as a QR zone
  } kCases[] = {
      {{{110, 120}, {110, 130}}, 0, kLinear, kQr},
      {{{120, 138}, {120, 156}}, 0, kLinear, kQr},  // its middle 7 below the zone
      {{{130, 139}, {130, 167}}, 0, 0, kQr},        // 13 below
      {{{140, 146}, {140, 148}}, 0, 0, 0},          // 7 below, but only in a cell below the zone's
      {{{150, 120}, {150, 130}}, line_state::kExamined, line_state::kExamined, line_state::kExamined},
      {{{160, 120}, {160, 130}},
       line_state::kInDataMatrixZone,
       line_state::kInDataMatrixZone,
       line_state::kInDataMatrixZone},
      {{{170, 120}, {170, 130}}, line_state::kRecheck, line_state::kRecheck | kLinear, line_state::kRecheck | kQr},
      {{{180, 120}, {180, 130}}, kLinear, kLinear, kLinear},
      {{{190, 120}, {190, 130}}, kQr, kQr, kQr},
  };
  std::vector<QV_ContourLine> lines;
  for (const auto& c : kCases) lines.push_back(c.line);
  for (const bool recheck : {false, true}) {
    for (const uint8_t family : {kLinear, kQr}) {
      SCOPED_TRACE(testing::Message() << "family " << int{family} << ", recheck " << recheck);
      DrawnLines drawn(lines, QVSpatialIndex::kDefaultBlockSize);  // cells of 16 pixels
      for (size_t i = 0; i < lines.size(); ++i) drawn.states[i] = kCases[i].before;
      QCRLineSegsLocatorBase locator(drawn.source, drawn.lineSet, drawn.states);
      ASSERT_TRUE(locator.MarkLinesInsideQuad(zone, family, recheck));
      for (size_t i = 0; i < lines.size(); ++i) {
        const uint8_t marked = family == kLinear ? kCases[i].linear : kCases[i].qr;
        const bool isNew = marked != kCases[i].before;
        EXPECT_EQ(int{drawn.states[i]}, marked | (recheck && isNew ? line_state::kRecheck : 0)) << "line " << i;
      }
    }
  }
}

// A linear zone grows by a quarter of its shorter sides rounded half away from zero: 42 gives 11 pixels, so a line
// whose middle lies 11 below the zone is marked and one 12 below is not.
TEST(LineLocators, MarkTheLinesOfALinearZoneWithinItsRoundedGrowth) {
  const QuadPoints zone{{{100, 100}, {200, 100}, {200, 142}, {100, 142}}};
  const std::vector<QV_ContourLine> lines{{{120, 140}, {120, 166}}, {{130, 140}, {130, 168}}};
  DrawnLines drawn(lines, QVSpatialIndex::kDefaultBlockSize);
  QCRLineSegsLocatorBase locator(drawn.source, drawn.lineSet, drawn.states);
  ASSERT_TRUE(locator.MarkLinesInsideQuad(zone, line_state::kInLinearZone, false));
  EXPECT_EQ(drawn.states, (LineStates{line_state::kInLinearZone, 0}));
}

struct NeighbourSearch : QCRLineSegsLocatorBase {
  using QCRLineSegsLocatorBase::CalcZeroPixelRatioInQuad;
  using QCRLineSegsLocatorBase::CollectEndNeighbourLines;
  using QCRLineSegsLocatorBase::QCRLineSegsLocatorBase;
};

// The share of background pixels among those of a quadrilateral that lie in the image; 0 for one outside it.
TEST(LineLocators, MeasureTheShareOfBackgroundInAQuadWithinTheImage) {
  QVMatrix image(20, 40, kPaper);
  image.Fill({0, 0, 10, 20}, kInk);
  const QVContourImg source(image);
  const QVImgLineSet lineSet(source);
  LineStates states(lineSet.GetLinesVec().size());
  const NeighbourSearch search(source, lineSet, states);
  const auto box = [](int left, int top, int right, int bottom) {
    return QuadPoints{{{left, top}, {right, top}, {right, bottom}, {left, bottom}}};
  };
  EXPECT_FLOAT_EQ(search.CalcZeroPixelRatioInQuad(box(0, 0, 19, 19)), 0.5f);
  EXPECT_FLOAT_EQ(search.CalcZeroPixelRatioInQuad(box(0, 0, 39, 19)), 0.75f);
  EXPECT_FLOAT_EQ(search.CalcZeroPixelRatioInQuad(box(10, 0, 59, 19)), 1);  // beyond the right border
  EXPECT_FLOAT_EQ(search.CalcZeroPixelRatioInQuad(box(50, 50, 60, 60)), 0);
}

// The neighbours at the end (360, 400) of a drawn line from (300, 400): lines that start within 10 pixels of it, stand
// within 45 degrees of across it and reach it, or cross it with a gap of under 2.1 pixels when longer than 16.
TEST(LineLocators, CollectTheDrawnLinesThatMeetALinesEndAcrossIt) {
  using Skew = CornerSkew;
  const auto from = [](QVPoint start, QVPoint delta) { return QV_ContourLine(start, start + delta); };
  const struct {
    const char* name;
    std::vector<QV_ContourLine> others;
    bool isFew;  // three neighbours or fewer
    std::vector<Skew> found;
  } kCases[] = {
      {"upright from the end", {from({360, 400}, {0, 40})}, true, {Skew::None}},
      {"9 beyond the end", {from({369, 400}, {0, 40})}, true, {Skew::None}},
      {"10 beyond the end", {from({370, 400}, {0, 40})}, true, {}},
      {"15 degrees off", {from({360, 400}, {10, 39})}, true, {Skew::Slight}},
      {"30 degrees off", {from({360, 400}, {20, 35})}, true, {Skew::Strong}},
      {"50 degrees off", {from({360, 400}, {31, 26})}, true, {}},
      {"10 degrees off", {from({360, 400}, {-35, 197})}, true, {Skew::Slight}},
      {"45 degrees off", {from({360, 400}, {-141, 141})}, true, {}},
      {"ending there", {from({360, 440}, {0, -40})}, true, {}},
      {"crossing, gap 2, 17 long", {from({359, 399}, {0, 17})}, true, {Skew::None}},
      {"crossing, gap 2, 16 long", {from({359, 399}, {0, 16})}, true, {}},
      {"crossing, gap 3, 20 long", {from({359, 398}, {0, 20})}, true, {}},
      // Reaching the line 2 or 3 pixels before its end: the gap must stay under a twentieth of 60.
      {"reaching 2 before the end", {from({358, 401}, {0, 60})}, true, {Skew::None}},
      {"reaching 3 before the end", {from({357, 401}, {0, 60})}, true, {}},
      {"three",
       {from({360, 400}, {0, 40}), from({361, 400}, {0, 40}), from({362, 400}, {0, 40})},
       true,
       {Skew::None, Skew::None, Skew::None}},
      {"five: the search ends at the fourth",
       {from({360, 400}, {0, 40}), from({361, 400}, {0, 40}), from({362, 400}, {0, 40}), from({363, 400}, {0, 40}),
        from({364, 400}, {0, 40})},
       false,
       {Skew::None, Skew::None, Skew::None, Skew::None}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<QV_ContourLine> lines{{{300, 400}, {360, 400}}};
    lines.insert(lines.end(), c.others.begin(), c.others.end());
    DrawnLines drawn(lines, QCRBarcodeZoneLineLocator::kDrawnPageBlockSize);
    NeighbourSearch search(drawn.source, drawn.lineSet, drawn.states);
    std::vector<LineNeighbour> neighbours;
    EXPECT_EQ(search.CollectEndNeighbourLines(0, 1, neighbours), c.isFew);
    ASSERT_EQ(neighbours.size(), c.found.size());
    for (size_t i = 0; i < neighbours.size(); ++i) {
      EXPECT_EQ(neighbours[i].line, static_cast<int>(i) + 1);
      EXPECT_TRUE(neighbours[i].nearStart);
      EXPECT_EQ(neighbours[i].sharesEndPoint, lines[i + 1].Start() == QVPoint(360, 400));
      EXPECT_EQ(neighbours[i].skew, c.found[i]);
    }
  }
}

// The lines that start in the cell of the line's end come before those of the cells beside it, whatever their order
// in the set: here the end (360, 400) is in the cell of rows 400-415, and line 1 starts a row above it.
TEST(LineLocators, ListTheNeighboursInTheCellOfALinesEndFirst) {
  const std::vector<QV_ContourLine> lines{{{300, 400}, {360, 400}}, {{361, 399}, {361, 439}}, {{360, 400}, {360, 440}}};
  DrawnLines drawn(lines, QVSpatialIndex::kDefaultBlockSize);
  NeighbourSearch search(drawn.source, drawn.lineSet, drawn.states);
  std::vector<LineNeighbour> neighbours;
  ASSERT_TRUE(search.CollectEndNeighbourLines(0, 1, neighbours));
  std::vector<int> found;
  for (const LineNeighbour& neighbour : neighbours) found.push_back(neighbour.line);
  EXPECT_EQ(found, (std::vector<int>{2, 1}));
}

// Lines of a binary image meet when their ends are nearer than a fifth of the shorter one: 6 pixels for a neighbour
// 30 long, 8 for one 40 long, whatever the length of the line itself (60).
TEST(LineLocators, CollectTheNeighboursOfABinaryImagesLineWithinAFifthOfTheShorter) {
  const auto from = [](QVPoint start, QVPoint delta) { return QV_ContourLine(start, start + delta); };
  const struct {
    QV_ContourLine other;
    bool found;
  } kCases[] = {
      {from({365, 400}, {0, 30}), true},
      {from({366, 400}, {0, 30}), false},
      {from({366, 400}, {0, 40}), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "from x " << c.other.Start().x << ", " << c.other.Delta().y << " long");
    const std::vector<QV_ContourLine> lines{{{300, 400}, {360, 400}}, c.other};
    const QVImgLineSet lineSet(1000, 1000, lines, QVSpatialIndex::kDefaultBlockSize);
    const QVContourImg source(QVMatrix(1000, 1000, kPaper));
    LineStates states(lines.size());
    NeighbourSearch search(source, lineSet, states);
    std::vector<LineNeighbour> neighbours;
    EXPECT_TRUE(search.CollectEndNeighbourLines(0, 1, neighbours));
    EXPECT_EQ(neighbours.size(), c.found ? 1U : 0U);
  }
}

// Along the contour, a line whose start is at most ten steps past the last point of the line is its neighbour there
// however far apart the two lie, as the corner between them may be rounded off; at eleven steps it is not, nor from a
// line shorter than 10.
TEST(LineLocators, CollectTheNeighbourThatFollowsALinesEndAlongItsContourWithinTenSteps) {
  QVMatrix image(600, 600, kPaper);
  image.Fill({100, 100, 200, 200}, kInk);
  const QVContourImg source(image);
  const int points = source.GetContourSet().Info(0).pointCount;
  ASSERT_GT(points, 200);
  // The walk is made only from lines 10 long or more.
  const struct {
    int steps;
    int length;
    bool found;
  } kCases[] = {{10, 60, true}, {11, 60, false}, {10, 10, true}, {10, 9, false}};
  for (const auto& [steps, length, found] : kCases) {
    SCOPED_TRACE(testing::Message() << steps << " steps from a line " << length << " long");
    std::vector<QV_ContourLine> lines{{{300, 400}, {300 + length, 400}}, {{500, 160}, {500, 100}}};
    for (int i = 0; i < 2; ++i) {
      lines[i].contourIndex = 0;
      lines[i].previous = lines[i].next = 1 - i;
    }
    lines[0].pointCount = 60;
    lines[1].firstPoint = 59 + steps;
    lines[1].pointCount = 60;
    const QVImgLineSet lineSet(600, 600, lines, QVSpatialIndex::kDefaultBlockSize);
    LineStates states(lines.size());
    NeighbourSearch search(source, lineSet, states);
    std::vector<LineNeighbour> neighbours;
    EXPECT_TRUE(search.CollectEndNeighbourLines(0, 1, neighbours));
    ASSERT_EQ(neighbours.size(), found ? 1U : 0U);
    if (found) {
      EXPECT_EQ(neighbours[0].line, 1);
      EXPECT_TRUE(neighbours[0].nearStart);
      EXPECT_FALSE(neighbours[0].sharesEndPoint);
    }
  }
}

// A finder pattern whose light ring is strewn with specks, so that its square holds more lines than are looked at
// between two looks at the clock: once the time is spent, the check of that square ends without adding it and tells
// the walk to stop.
TEST(LineLocators, AddNoFinderPatternOnceTheTimeIsSpent) {
  constexpr int kModule = 32;
  test::Picture picture = test::DrawSymbol(kQr.request, kModule);
  const QVPoint finder = picture.corners[0];
  const auto isInRing = [](int offset) { return offset >= kModule + 4 && offset < 6 * kModule - 4; };
  const auto isInCore = [](int offset) { return offset >= 2 * kModule - 4 && offset < 5 * kModule + 4; };
  for (int y = 0; y < 7 * kModule; y += 8) {
    for (int x = 0; x < 7 * kModule; x += 8) {
      if (isInRing(x) && isInRing(y) && !(isInCore(x) && isInCore(y))) {
        picture.gray.Fill({finder.x + x, finder.y + y, 6, 6}, 0);
      }
    }
  }
  const QVMatrix image = test::Binary(picture);
  for (const bool isSpent : {false, true}) {
    SCOPED_TRACE(isSpent ? "time spent" : "time left");
    // The lines are traced while there is time; it runs out before the squares are checked.
    QVTimeoutChecker clock;
    QVContourImg source(image, &clock);
    source.SetOptionBarcodeFormat(BF_QR_CODE);
    const QVImgLineSet lineSet(source);
    if (isSpent) clock = QVTimeoutChecker(-1000);
    LineStates states(lineSet.GetLinesVec().size());
    LineClassifier classifier(source, lineSet, states);
    QCRQRLineLocator locator(source, lineSet, states);
    QRFinderCandidates candidates;
    QVSpatialIndexOfPolygons index(lineSet.Height(), lineSet.Width());
    int stops = 0;
    for (int line = 0; line < std::ssize(states); ++line) {
      if (states[line] != 0) continue;
      const LineClass lineClass = classifier.ClassifyLineByEndNeighbours(line, 0);
      if (lineClass.kind != line_state::kFinderSide) continue;
      int seed = line;
      const bool isAdded = locator.LocateZones(seed, lineClass.partners, candidates, index);
      EXPECT_FALSE(isAdded && seed < 0);
      stops += seed < 0;
    }
    // The other patterns, and the specks, are squares of few lines, which are checked to the end.
    const QVPoint centre = finder + QVPoint(7 * kModule / 2, 7 * kModule / 2);
    EXPECT_NE(std::ranges::any_of(candidates, [&](const auto& c) { return c.centre.DistanceTo(centre) < kModule; }),
              isSpent);
    EXPECT_EQ(stops > 0, isSpent);
  }
}

// One finder pattern of 8-pixel modules, its outer square from (60, 60) on, seen so that its left and right sides are
// `left` and `right` pixels long; a light stripe down the middle of its core when `splitCore`, a thin one across it
// when `scoredCore`, a thin dark bridge across the light ring above the core when `bridgedRing`, and the light ring
// filled beside the core on the left when `joinedCore`.
struct FinderDamage {
  bool splitCore = false, scoredCore = false, bridgedRing = false, joinedCore = false;
  int coreSlit = 0;  // the width of a light slit down the middle of the core
  int ringStep = 0;  // the depth of a step into the light ring, under the left half of the outer square's top
  int coreCut = 0;   // the legs of a light triangle cut off the core's top left corner
};
QVMatrix FinderPatternSeenAskew(int left, int right, FinderDamage damage) {
  constexpr int kModule = 8;
  constexpr int kOrigin = 60;
  QVMatrix upright(240, 240, 255);
  const auto square = [&](int from, int modules, uint8_t value) {
    upright.Fill({kOrigin + from * kModule, kOrigin + from * kModule, modules * kModule, modules * kModule}, value);
  };
  square(0, 7, 0);
  square(1, 5, 255);
  square(2, 3, 0);
  if (damage.splitCore) upright.Fill({kOrigin + 3 * kModule, kOrigin + 2 * kModule, kModule, 3 * kModule}, 255);
  if (damage.coreSlit > 0) {
    upright.Fill({kOrigin + 7 * kModule / 2 - damage.coreSlit / 2, kOrigin + 2 * kModule, damage.coreSlit, 3 * kModule},
                 255);
  }
  if (damage.scoredCore) upright.Fill({kOrigin + 2 * kModule, kOrigin + 7 * kModule / 2 - 1, 3 * kModule, 2}, 255);
  if (damage.bridgedRing) upright.Fill({kOrigin + 7 * kModule / 2 - 1, kOrigin + kModule, 2, kModule}, 0);
  if (damage.joinedCore) upright.Fill({kOrigin + kModule, kOrigin + 2 * kModule, kModule, 3 * kModule}, 0);
  if (damage.ringStep > 0) upright.Fill({kOrigin + kModule, kOrigin + kModule, 5 * kModule / 2, damage.ringStep}, 0);
  for (int y = 0; y < damage.coreCut; ++y) {
    for (int x = 0; x + y < damage.coreCut; ++x) upright.at(kOrigin + 2 * kModule + x, kOrigin + 2 * kModule + y) = 255;
  }
  const float near = kOrigin, far = kOrigin + 7 * kModule;
  const auto map = QVTransform::GetPerspectiveTransform(
      {{{near, near}, {far, near}, {far, far}, {near, far}}},
      {{{near, near}, {far, near}, {far, near + static_cast<float>(right)}, {near, near + static_cast<float>(left)}}});
  return test::Binary({QVTransform::QVWarpPerspective(upright, *map, 240, 240, Interpolation::Linear, 255), {}});
}

// Seeded with the top of a finder pattern's outer square, the locator takes partners whose lengths differ by up to a
// fifth, and a pattern whose core is dark; an intact one scores in full, with the module size of its sides. A core
// scored across shows seven side lines parallel to the seed and two across, 30 each: 60 is just enough, and under 71
// the runs across the centre must also be those of a finder pattern: down its middle they are; bridged to the outer
// ring above, they are not that way either, and the pattern is refused. With fewer than eight side lines, as where
// the core is joined to the outer square, the confidence falls by the difference of the opposite sides: 60 against
// 52 pixels is 15 %. The core may be up to 15 % light: a slit of 2 of its 19 pixels passes, one of 4 does not. A side
// may be no longer than a third of the picture's smaller side: 56 pixels are too long in a picture 160 rows high.
// Askew but intact, with eight side lines or more, it keeps its full confidence. Seeded with the core, or with the
// inner edge of the outer square around the light ring, the square found is grown to the outer one. A step into the
// light ring splits the ring's top edge in two: six side lines along the seed score 30, not the 50 of three to five.
// A corner cut off the core leaves a slanted line of neither direction, longer than a crumb: it costs 15.
TEST(LineLocators, TakeAFinderPatternOfLikeSidesAndADarkCore) {
  const struct {
    const char* name;
    int left, right;
    FinderDamage damage;
    bool found;
    int score = 0;  // 0: not looked at
    int confidence = 100;
    QVPoint seedMiddle{88, 60};  // the top of the outer square
    int rows = 240;
    float scale = 1;  // from the square the seed is a side of to modules of the outer square
  } kCases[] = {
      {"upright", 56, 56, {}, true, 100},
      {"sides 52 and 60 long, a ratio of 1.15", 52, 60, {}, true, 100},
      {"sides 50 and 62 long, a ratio of 1.24", 50, 62, {}, false},
      {"a core split by a light stripe", 56, 56, {.splitCore = true}, false},
      {"a core scored across", 56, 56, {.scoredCore = true}, true, 60},
      {"a core scored across and bridged to the outer ring", 56, 56, {.scoredCore = true, .bridgedRing = true}, false},
      {"a core joined to the outer square, sides 52 and 60", 52, 60, {.joinedCore = true}, true, 80, 85},
      {"seeded with the top of the core", 56, 56, {}, true, 100, 100, {88, 76}, 240, 2.333f},
      {"seeded with the inside of the outer square", 56, 56, {}, true, 100, 100, {88, 68}, 240, 1.4f},
      {"a core slit by 2 light pixels, a tenth of its width", 56, 56, {.coreSlit = 2}, true},
      {"a core slit by 4 light pixels, a fifth of its width", 56, 56, {.coreSlit = 4}, false},
      {"in a picture 160 rows high", 56, 56, {}, false, 0, 100, {88, 60}, 160},
      {"a step into the light ring: six side lines along the seed", 56, 56, {.ringStep = 4}, true, 80},
      {"a corner cut off the core", 56, 56, {.coreCut = 12}, true, 85},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QVContourImg source(FinderPatternSeenAskew(c.left, c.right, c.damage).Crop({0, 0, 240, c.rows}));
    source.SetOptionBarcodeFormat(BF_QR_CODE);
    const QVImgLineSet lineSet(source);
    LineStates states(lineSet.GetLinesVec().size());
    LineClassifier classifier(source, lineSet, states);
    QCRQRLineLocator locator(source, lineSet, states);
    // The seed: a side with a partner at either end.
    int seed = -1;
    LineClass seedClass;
    for (int line = 0; line < std::ssize(states); ++line) {
      const QV_ContourLine& contourLine = lineSet.GetLinesVec()[line];
      if (contourLine.length < 20 || contourLine.GetMidPoint().DistanceTo(c.seedMiddle) > 3) continue;
      seedClass = classifier.ClassifyLineByEndNeighbours(line, 0);
      if (seedClass.kind == line_state::kFinderSide) seed = line;
    }
    ASSERT_GE(seed, 0);
    QRFinderCandidates candidates;
    QVSpatialIndexOfPolygons index(lineSet.Height(), lineSet.Width());
    EXPECT_EQ(locator.LocateZones(seed, seedClass.partners, candidates, index), c.found);
    ASSERT_EQ(candidates.size(), c.found ? 1u : 0u);
    if (c.score == 0) continue;
    EXPECT_EQ(candidates[0].producerScore, c.score);
    EXPECT_EQ(candidates[0].confidence, c.confidence);
    EXPECT_NEAR(candidates[0].moduleSize, 8, 0.5);
    // The module size is the mean of the seed's seventh and the partners' fourteenth, scaled by 2.333 when the seed is
    // a side of the 3-module core and by 1.4 when it is the inner edge of the outer square, around the light ring.
    const ContourLines& lines = lineSet.GetLinesVec();
    const float partners = lines[seedClass.partners[0].line].length + lines[seedClass.partners[1].line].length;
    EXPECT_NEAR(candidates[0].moduleSize, c.scale * (lines[seed].length / 7 + partners / 14) / 2, 1e-3);
    EXPECT_LE(candidates[0].centre.DistanceTo({88, 88}), 1);
  }
}

// Rings round the centre of a 121-pixel square, each of the four sides with its own run widths from the centre on
// (light, dark, light, ...; the centre run counts the centre pixel). A pixel belongs to its row's side while it lies
// more than a pixel farther out across than along, else to its column's side, so the diagonals show the column's
// rings.
struct RingSides {
  std::vector<int> right, left, down, up;
};
constexpr int kRingCentre = 60;

QVMatrix DrawRings(const RingSides& sides) {
  const auto isDark = [](const std::vector<int>& runs, int distance) {
    for (size_t i = 0; i < runs.size(); distance -= runs[i++]) {
      if (distance < runs[i]) return i % 2 == 1;
    }
    return false;
  };
  QVMatrix image(2 * kRingCentre + 1, 2 * kRingCentre + 1, kPaper);
  for (int y = 0; y < image.GetRows(); ++y) {
    for (int x = 0; x < image.GetCols(); ++x) {
      const int dx = x - kRingCentre, dy = y - kRingCentre;
      const bool alongRow = std::abs(dx) > std::abs(dy) + 1;
      const std::vector<int>& runs = alongRow ? (dx > 0 ? sides.right : sides.left) : (dy >= 0 ? sides.down : sides.up);
      if (isDark(runs, alongRow ? std::abs(dx) : std::abs(dy))) image.at(x, y) = kInk;
    }
  }
  return image;
}

// Worked scores. Row: runs 4 5 5 5 5 3 against 4 5 5 5 5 23 differ by 20 over a diameter of 74, 100 - 20 / 74 x 200
// rounds to 46, radius 37. Column: inner rings 1 and 4 wide (a ratio of 4) fail the ring check and score 0, so the
// diagonals, which show the column's rings, are looked at: mirrored they score 100 each and the mean of the four is
// (46 + 0 + 100 + 100) / 4 = 61; one pixel off they score trunc(100 - 1 / 37 x 100) = 97, and (46 + 97 + 97) / 4 = 60.
TEST(MaxiCodeLocator, ScoresABullseyeByHowItsRingsMirror) {
  const std::vector<int> kRowRight = {4, 5, 5, 5, 5, 3}, kRowLeft = {4, 5, 5, 5, 5, 23};
  const std::vector<int> kColumn = {4, 1, 4, 2, 2, 2}, kColumnOff = {4, 1, 5, 2, 2, 2},
                         kColumnWide = {4, 1, 3, 2, 2, 2};
  struct Case {
    const char* what;
    RingSides sides;
    int score;
    float radius;
    std::optional<QVPoint> speck = {};
  };
  const std::vector<int> kEven = {4, 5, 5, 5, 5, 5};
  const Case kCases[] = {
      {"kept at 61", {kRowRight, kRowLeft, kColumn, kColumn}, 61, 37},
      {"dropped at 60", {kRowRight, kRowLeft, kColumnOff, kColumn}, 60, 37},
      // With a ratio of 3 the column counts; its rings mirror (100), so its radius of 14 is taken, and the diagonals
      // mirror too: 46 + 100 + 100 is 213 or more, so the mean of these three is the score.
      {"column rings 1 and 3 wide", {kRowRight, kRowLeft, {4, 1, 3, 2, 2, 2}, {4, 1, 3, 2, 2, 2}}, 82, 14},
      // Row runs 2 2 2 2 2 1 against 2 2 2 2 2 18 score 100 - 17 / 39 x 200 = 13 (rounded): 13 + 100 + 100 = 213 is
      // enough, 71; one pixel more, 10 + 100 + 100 is not, and the second diagonal makes it (210 + 100) / 4 = 77.
      {"213 from three", {{2, 2, 2, 2, 2, 1}, {2, 2, 2, 2, 2, 18}, kColumnWide, kColumnWide}, 71, 14},
      {"212 from three", {{2, 2, 2, 2, 2, 1}, {2, 2, 2, 2, 2, 19}, kColumnWide, kColumnWide}, 77, 14},
      // A tiny bullseye: each half at most 10 pixels; 1 of 19 pixels off scores 89, doubled 100 on both axes.
      {"tiny", {{3, 1, 1, 1, 1, 2}, {3, 1, 1, 1, 1, 3}, {3, 1, 1, 1, 1, 2}, {3, 1, 1, 1, 1, 3}}, 100, 9.5f},
      // A light speck in the first dark ring right of the centre is taken into the ring with its pixel beyond, so
      // the row's rings still mirror.
      {"speck", {kEven, kEven, kEven, kEven}, 100, 29, QVPoint{kRingCentre + 6, kRingCentre}},
      // The row's third dark ring runs past the image's right border: its run up to the border counts as it stands,
      // 37 against 5 pixels on the left over a diameter of 89, so the row scores 28, and with the column and the
      // first diagonal mirrored (28 + 100 + 100) / 3 = 76.
      {"cut by the border", {{4, 5, 5, 5, 5, 40}, kEven, kEven, kEven}, 76, 29},
  };
  for (const Case& c : kCases) {
    QVMatrix image = DrawRings(c.sides);
    if (c.speck) image.at(c.speck->x, c.speck->y) = kPaper;
    const BullseyeScore found = ScoreMaxiCodeBullseye(image, {kRingCentre, kRingCentre});
    EXPECT_EQ(found.score, c.score) << c.what;
    EXPECT_FLOAT_EQ(found.radius, c.radius) << c.what;

    // A block that the outlines do not show as a sure bullseye becomes a code area from a score of 61 on.
    CodeConnBlock block;
    block.center = {kRingCentre, kRingCentre};
    const auto areas = LocateMaxiCodeZones(QVContourImg(image), std::span(&block, 1));
    ASSERT_EQ(areas.size(), c.score >= 61 ? 1u : 0u) << c.what;
    if (areas.empty()) continue;
    EXPECT_EQ(areas[0]->format.Confidence(family::kMaxiCode), c.score) << c.what;
    EXPECT_EQ(areas[0]->maxiCode.horizontalExtent, -1) << c.what;
  }
}

// Along a sure bullseye's row and column a dark run counts as a ring unless the rings are five pixels wide or more
// and the run is no more than 0.3 of that.
TEST(MaxiCodeLocator, MeasuresTheDiameterToTheThirdRingThatCounts) {
  const std::vector<int> kOnePixel = {4, 1, 4, 5, 5, 5, 5, 5, 5}, kTwoPixels = {4, 2, 3, 5, 5, 5, 5, 5, 5};
  struct Case {
    std::vector<int> runs;
    float ringWidth;
    int diameter;  // the same along the row and the column
  };
  const Case kCases[] = {
      {kOnePixel, 5, 2 * 34}, {kTwoPixels, 5, 2 * 24}, {kOnePixel, 4.9f, 2 * 24}, {kTwoPixels, 6.7f, 2 * 34}};
  for (const Case& c : kCases) {
    const QVMatrix image = DrawRings({c.runs, c.runs, c.runs, c.runs});
    for (const int axis : {0, 1}) {
      EXPECT_EQ(MeasureBullseyeDiameter(image, {kRingCentre, kRingCentre}, axis, c.ringWidth), c.diameter)
          << c.runs[1] << " " << c.ringWidth << " " << axis;
    }
  }
}

// A bullseye the outlines show whole is measured along its row and column to the end of the third dark ring; a
// light speck in a ring does not end it, nor does a sliver of ink start one. One that a module on its axis joins is
// judged by how its rings mirror.
// The locator logs how many MaxiCode blocks it was given and how many areas it kept, at level 6 only.
TEST(MaxiCodeLocator, LogsTheBlocksItTakesAndTheAreasItKeeps) {
  QVContourImg contours(test::Binary(test::DrawSymbol({.symbology = BARCODE_MAXICODE, .data = kText}, 2)));
  contours.SetOptionBarcodeFormat(BF_ALL);
  contours.ClassifyContours();
  const size_t blocks = contours.GetMaxiCodeConnBlockSet().size();
  ASSERT_GT(blocks, 0u);
  for (const int level : {5, 6}) {
    size_t areas = 0;
    const std::vector<std::string> logged = test::FunctionLogLines(
        "mx", [&] { areas = LocateMaxiCodeZones(contours).size(); }, level);
    ASSERT_EQ(areas, 1u);
    const std::vector<std::string> expected{"mxcontour.size = " + std::to_string(blocks), "mxresult.size = 1"};
    EXPECT_EQ(logged, level >= 6 ? expected : std::vector<std::string>()) << level;
  }
}

TEST(MaxiCodeLocator, MeasuresASureBullseyeAndJudgesADoubtfulOne) {
  QVMatrix image = test::Binary(test::DrawSymbol({.symbology = BARCODE_MAXICODE, .data = kText}, 2));
  const auto locate = [&] {
    QVContourImg contours(image);
    contours.SetOptionBarcodeFormat(BF_ALL);
    contours.ClassifyContours();
    return LocateMaxiCodeZones(contours);
  };
  const auto sure = locate();
  ASSERT_EQ(sure.size(), 1u);
  const CodeAreaImageRecord bullseye = sure[0]->maxiCode;
  EXPECT_EQ(sure[0]->format.Confidence(family::kMaxiCode), 100);
  EXPECT_NEAR(sure[0]->moduleSize, bullseye.bullseyeRadius / 5.5f, 1e-4f);
  for (const int extent : {bullseye.horizontalExtent, bullseye.verticalExtent}) {
    EXPECT_NEAR(extent, 2 * bullseye.bullseyeRadius, 4);
  }

  // Inside the outer ring, right of the centre.
  int x = bullseye.centre.x + MathUtils::trunc(bullseye.bullseyeRadius) - 2;
  while (!image.IsInk({x, bullseye.centre.y})) --x;
  image.at(x - 2, bullseye.centre.y) = kPaper;
  // Two pixels of ink in the light ring inside the outer ring, left of the centre, are too thin for a ring.
  x = bullseye.centre.x - MathUtils::trunc(bullseye.bullseyeRadius) + 2;
  while (!image.IsInk({x, bullseye.centre.y})) ++x;
  while (image.IsInk({x, bullseye.centre.y})) ++x;
  image.Fill({x + 2, bullseye.centre.y - 1, 2, 3}, kInk);
  const auto specked = locate();
  ASSERT_EQ(specked.size(), 1u);
  EXPECT_EQ(specked[0]->maxiCode.horizontalExtent, bullseye.horizontalExtent);

  image = test::Binary(test::DrawSymbol({.symbology = BARCODE_MAXICODE, .data = kText}, 2));
  const QVPoint centre = bullseye.centre;
  image.Fill({centre.x - 2, centre.y + MathUtils::trunc(bullseye.bullseyeRadius) - 1, 5, 8}, kInk);
  const auto doubtful = locate();
  ASSERT_EQ(doubtful.size(), 1u);
  const int confidence = doubtful[0]->format.Confidence(family::kMaxiCode);
  EXPECT_GE(confidence, 61);
  EXPECT_LT(confidence, 100);
  const float radius = doubtful[0]->maxiCode.bullseyeRadius;
  EXPECT_NEAR(radius, bullseye.bullseyeRadius, 3);
  EXPECT_EQ(doubtful[0]->GetVertex(0), TruncPoint(ToFloat(centre) - QVPointF{radius, radius}));
  EXPECT_EQ(doubtful[0]->GetVertex(2), TruncPoint(ToFloat(centre) + QVPointF{radius, radius}));
}

// The box of a bar side: 10 wide across the bars, 50 long at 90 degrees, from the side's middle or one of its ends.
// A side that runs against the reference makes the same box; one that leans too far makes none.
// An upright bar, and a codeword column whose straight side is at x = 0 and whose ragged side reaches x = 6.
TEST(ZoneAssembly, TakesTheSideOfABlockThatFacesTheWalk) {
  using Line = QV_LineSegmentEnhanced;
  const CodeConnBlock bar{.vertices = {{{4, 20}, {0, 20}, {0, 0}, {4, 0}}}};
  const CodeConnBlock column{.vertices = {{{6, 20}, {0, 20}, {0, 0}, {4, 0}}}, .sideIndex = 1};
  const Line left({0, 20}, {0, 0});
  const struct {
    const char* what;
    const CodeConnBlock& block;
    std::optional<int> direction;
    Line side;
  } kCases[] = {
      {"bar, left", bar, 180, left},
      {"bar, right", bar, 0, {{4, 20}, {4, 0}}},
      {"bar, no direction", bar, std::nullopt, left},
      {"column, towards its straight side", column, 180, left},
      {"column, away: the straight side moved to the far extent", column, 0, {{6, 20}, {6, 0}}},
      {"column, no direction", column, std::nullopt, left},
  };
  for (const auto& c : kCases) EXPECT_EQ(GetBlockSideTowardsAngle(c.block, c.direction), c.side) << c.what;
}

TEST(ZoneAssembly, BuildsTheSearchBoxAlongASideThatFollowsTheReference) {
  using Box = std::optional<QuadPoints>;
  const QV_LineSegmentEnhanced side({100, 100}, {200, 100});
  const QuadPoints fromMiddle{{{155, 150}, {155, 100}, {145, 100}, {145, 150}}};
  const struct {
    QV_LineSegmentEnhanced segment;
    Alignment anchor;
    bool wide;
    Box box;
  } cases[] = {
      {side, Alignment::Middle, false, fromMiddle},
      {{{200, 100}, {100, 100}}, Alignment::Middle, false, fromMiddle},
      {side, Alignment::Start, false, QuadPoints{{{105, 150}, {105, 100}, {95, 100}, {95, 150}}}},
      {side, Alignment::End, false, QuadPoints{{{205, 150}, {205, 100}, {195, 100}, {195, 150}}}},
      {{{100, 100}, {200, 121}},
       Alignment::Middle,
       false,
       QuadPoints{{{155, 161}, {155, 111}, {145, 109}, {145, 159}}}},
      {{{100, 100}, {200, 123}}, Alignment::Middle, false, std::nullopt},
      {{{100, 100}, {200, 123}}, Alignment::Middle, true, QuadPoints{{{155, 162}, {155, 112}, {145, 110}, {145, 160}}}},
      {{{200, 123}, {100, 100}}, Alignment::Middle, true, QuadPoints{{{155, 162}, {155, 112}, {145, 110}, {145, 160}}}},
      {{{100, 100}, {200, 129}}, Alignment::Middle, true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeBoxAlongLineSegment(c.segment, 10, 50, 0, 90, c.anchor, c.wide), c.box)
        << c.segment.End().x << ", " << c.segment.End().y << (c.wide ? " wide" : "");
  }
}

// Groups of bars 3 pixels wide at a pitch of 8 from x = 20, each of one height and lean, with their middles at y = 60.
// A group that leans otherwise than the one before begins 8 pixels further on, so that no bars touch.
struct BarGroup {
  int count;
  int height = 50;
  double lean = 0;  // degrees
  int shift = 0;    // of the middles, downwards
  int gap = 0;      // further pixels before the group's first bar
};

// Where each bar's middle row begins.
std::vector<int> BarPositions(std::span<const BarGroup> groups) {
  std::vector<int> positions;
  int x = 20;
  for (size_t group = 0; group < groups.size(); ++group) {
    if (group > 0 && groups[group].lean != groups[group - 1].lean) x += 8;
    x += groups[group].gap;
    for (int bar = 0; bar < groups[group].count; ++bar, x += 8) positions.push_back(x);
  }
  return positions;
}

QVMatrix DrawBarGroups(std::span<const BarGroup> groups) {
  QVMatrix image(120, 300, kPaper);
  const std::vector<int> positions = BarPositions(groups);
  auto x = positions.begin();
  for (const BarGroup& group : groups) {
    const double slope = std::tan(MathUtils::ToRadians(group.lean));
    for (int bar = 0; bar < group.count; ++bar, ++x) {
      for (int y = 0; y < group.height; ++y) {
        const int row = 60 + group.shift - group.height / 2 + y;
        image.Fill({*x + MathUtils::round((y - group.height / 2.0) * slope), row, 3, 1}, kInk);
      }
    }
  }
  return image;
}

// The DataBar areas grown from each block in turn, beginning with the one nearest the point, as the connected-block
// localisation grows them.
CodeAreaList LocateDataBarAreas(const QVMatrix& image, QVPoint seedNear) {
  QVContourImg contours(image);
  contours.SetOptionBarcodeFormat(BF_GS1_DATABAR);
  contours.ClassifyContours();
  const WorkVector<CodeConnBlock>& blocks = contours.GetDataBarConnBlockSet();
  QVSpatialIndexOfPolygons index(contours.GetBinImgHeight(), contours.GetBinImgWidth());
  index.InsertBlocksToSpatialIndex(blocks);
  QCRDataBarContourLocator locator(contours, index);
  CodeAreaList areas;
  if (blocks.empty()) return areas;
  const auto seed = std::ranges::min_element(
      blocks, {}, [&](const CodeConnBlock& block) { return block.center.DistanceTo(seedNear); });
  locator.LocateZone(areas, static_cast<int>(seed - blocks.begin()));
  for (int other = 0; other < std::ssize(blocks); ++other) locator.LocateZone(areas, other);
  return areas;
}

// The least and the greatest of the corners' positions along a direction.
std::pair<double, double> ExtentAlong(const QCR_CodeArea& area, double degrees) {
  const double x = std::cos(MathUtils::ToRadians(degrees)), y = std::sin(MathUtils::ToRadians(degrees));
  std::vector<double> along;
  for (int i = 0; i < 4; ++i) along.push_back(x * area.GetVertex(i).x + y * area.GetVertex(i).y);
  return {std::ranges::min(along), std::ranges::max(along)};
}

// A bar joins when it is more than 0.8 and less than 1.2 times as long as the bar beside it and turned by at most 12
// degrees from it; the zone grows no further from a bar whose side has turned by more than 12 degrees from the seed's.
// The zone then spans its bars, from the first bar's left side to the last bar's right side.
TEST(DataBarContourLocator, ChainsTheBarsOfOneHeightAndDirection) {
  const struct {
    const char* what;
    std::vector<BarGroup> groups;
    int seedBar;
    int lastBar;   // of the seed's zone
    size_t zones;  // the bars left out make zones of their own
    int firstBar = 0;
  } kCases[] = {
      {"one height, from the first bar", {{12}}, 0, 11, 1},
      {"one height, from the middle to both sides", {{12}}, 6, 11, 1},
      {"0.8 times as long", {{6}, {6, 40}}, 0, 5, 2},
      {"a pixel more than 0.8 times", {{6}, {6, 41}}, 0, 11, 1},
      {"1.2 times as long", {{6}, {6, 60}}, 0, 5, 2},
      {"a pixel less than 1.2 times", {{6}, {6, 59}}, 0, 11, 1},
      {"turned by 9 degrees", {{6}, {6, 50, 9}}, 0, 11, 1},
      {"turned by 20 degrees", {{6}, {6, 50, 20}}, 0, 5, 2},
      // From the last bar turned by 10 degrees the search reaches 50 pixels, six bars, and goes no further.
      {"turned by 10 and then by 10 more", {{6}, {6, 50, 10}, {14, 50, 20}}, 0, 17, 2},
      {"turned by 10 and once more by 0", {{6}, {6, 50, 10}, {14, 50, 10}}, 0, 25, 1},
      // The search strip is 15 pixels wide, 0.3 times the seed's length: from the middle of a bar's side it reaches 7
      // pixels downwards and 8 upwards.
      {"7 pixels lower", {{6}, {6, 50, 0, 7}}, 0, 11, 1},
      {"8 pixels lower", {{6}, {6, 50, 0, 8}}, 0, 5, 2},
      {"8 pixels higher", {{6}, {6, 50, 0, -8}}, 0, 11, 1},
      {"9 pixels higher", {{6}, {6, 50, 0, -9}}, 0, 5, 2},
      // The strip reaches one seed length, 50 pixels, from the seed's side that faces the way it grows: the bar on
      // columns 36-38 reaches a centre on column 88, whichever of the two is the seed.
      {"a centre one seed length beyond the side", {{3}, {3, 50, 0, 0, 43}}, 2, 5, 1},
      {"the same, grown the other way", {{3}, {3, 50, 0, 0, 43}}, 3, 5, 1},
      {"a pixel farther", {{3}, {3, 50, 0, 0, 44}}, 2, 2, 2},
      {"a pixel farther, grown the other way", {{3}, {3, 50, 0, 0, 44}}, 3, 5, 2, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<int> bars = BarPositions(c.groups);
    const CodeAreaList areas = LocateDataBarAreas(DrawBarGroups(c.groups), {bars[c.seedBar] + 1, 60});
    EXPECT_EQ(areas.size(), c.zones);
    if (areas.empty()) continue;
    const QCR_CodeArea& area = *areas.front();
    const auto [left, right] = ExtentAlong(area, 0);
    // A last bar that leans gives the zone a slanted side.
    const double lean = c.lastBar == 5 ? 0 : c.groups.back().lean;
    const double slant = 1 + 25 * std::tan(MathUtils::ToRadians(lean));
    EXPECT_NEAR(left, bars[c.firstBar], 1) << area.ToString();
    EXPECT_NEAR(right, bars[c.lastBar] + 2, slant) << area.ToString();
    EXPECT_TRUE(area.format.Has(family::kDataBar));
    EXPECT_EQ(area.localizationMode, LM_CONNECTED_BLOCKS);
    EXPECT_EQ(area.barDirection, BarDirection::AlongEdges1And3);
    EXPECT_GT(Cross(area.GetVertex(1) - area.GetVertex(0), area.GetVertex(2) - area.GetVertex(1)), 0);
    EXPECT_EQ(area.angle, area.GetOrientationAngle());
  }
}

// Twelve bars turned so that they lie near the rows, where a bar's side may have an angle near 0 degrees and the bar
// one near 180, or the other way round: the zone still spans all twelve, 91 pixels along the symbol.
TEST(DataBarContourLocator, ChainsBarsThatLieAlongTheRows) {
  const struct {
    int height;
    double degrees;
  } kCases[] = {{30, 88.1}, {36, 88.3}, {40, 88.4}, {50, 90.4}, {50, 269.6}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.height << " pixels tall, turned by " << c.degrees << " degrees");
    const BarGroup bars[] = {{12, c.height}};
    const test::Picture turned = test::Turned({QVColor::InvertColor(DrawBarGroups(bars)), {}}, c.degrees);
    const QVMatrix image = test::Binary(turned);
    const CodeAreaList areas = LocateDataBarAreas(image, {image.GetCols() / 2, image.GetRows() / 2});
    ASSERT_EQ(areas.size(), 1u);
    const auto [first, last] = ExtentAlong(*areas.front(), c.degrees);
    const auto [top, bottom] = ExtentAlong(*areas.front(), c.degrees + 90);
    EXPECT_NEAR(last - first, 91, 3) << areas.front()->ToString();
    EXPECT_NEAR(bottom - top, c.height, 3) << areas.front()->ToString();
  }
}

// Edges and corners count as inside, for either orientation of the corners; a point on an edge's line beyond the
// corner does not.
TEST(PointInQuad, CountsTheEdgesAsInside) {
  const QuadPoints clockwise{{{10, 10}, {50, 20}, {40, 60}, {0, 50}}};
  const QuadPoints anticlockwise{{clockwise[3], clockwise[2], clockwise[1], clockwise[0]}};
  const struct {
    QVPoint point;
    bool inside;
  } kCases[] = {{{25, 35}, true}, {{10, 10}, true},  {{30, 15}, true},  {{45, 40}, true},  {{5, 30}, true},
                {{20, 55}, true}, {{70, 25}, false}, {{31, 14}, false}, {{-1, 30}, false}, {{90, 30}, false}};
  for (const auto& c : kCases) {
    EXPECT_EQ(IsPointInsideQuad(c.point, clockwise), c.inside) << c.point.x << ", " << c.point.y;
    EXPECT_EQ(IsPointInsideQuad(c.point, anticlockwise), c.inside) << c.point.x << ", " << c.point.y;
  }
}

// On a drawn page a finder side is open when a drawn line has its middle in the band from one module to four beyond
// it. A short line above the top left finder pattern, in the quiet zone, opens its top side at 3.5 modules out but
// not at 4.5; without it the side stays closed.
TEST(LineLocators, OpenADrawnFinderSideOnlyForALineWithinFourModules) {
  constexpr int kScale = 64;
  constexpr float kModuleUnits = 2;
  constexpr int kModule = static_cast<int>(kModuleUnits) * kScale;
  const test::DrawnPage drawnPage = test::DrawSymbolAsShapes(kQr.request, kModuleUnits, {36, 36});
  const QVImageData& page = drawnPage.page;
  const QVVectorLines& drawn = page.GetVectorLines();
  const QVPoint corner(static_cast<int>(drawnPage.corners[0].x * kScale),
                       static_cast<int>(drawnPage.corners[0].y * kScale));
  for (const auto& [modulesOut, open] : {std::pair{0.0, false}, {3.5, true}, {4.5, false}}) {
    SCOPED_TRACE(testing::Message() << "a line " << modulesOut << " modules out");
    std::vector<QV_ContourLine> lines;
    for (size_t j = 0; j + 1 < drawn.x.size(); j += 2) {
      const auto at = [&](size_t k) {
        return QVPoint(static_cast<int>(drawn.x[k] * kScale), static_cast<int>(drawn.y[k] * kScale));
      };
      lines.emplace_back(at(j), at(j + 1));
    }
    if (modulesOut > 0) {
      const int y = corner.y - static_cast<int>(modulesOut * kModule);
      lines.emplace_back(QVPoint(corner.x + 2 * kModule, y), QVPoint(corner.x + 5 * kModule, y));
    }
    const QVImgLineSet lineSet(page.GetWidth() * kScale, page.GetHeight() * kScale, MergeLines(lines, -1, 9, true),
                               QCRBarcodeZoneLineLocator::kDrawnPageBlockSize);
    QVContourImg contours{QVMatrix()};
    contours.SetWidthHeight(lineSet.Width(), lineSet.Height());
    contours.SetOptionBarcodeFormat(BF_QR_CODE);
    LineStates states(lineSet.GetLinesVec().size());
    LineClassifier classifier(contours, lineSet, states);
    QCRQRLineLocator locator(contours, lineSet, states);
    QRFinderCandidates candidates;
    QVSpatialIndexOfPolygons index(lineSet.Height(), lineSet.Width());
    for (int line = 0; line < std::ssize(states); ++line) {
      if (states[line] != 0) continue;
      const LineClass lineClass = classifier.ClassifyLineByEndNeighbours(line, 0);
      if (lineClass.kind != line_state::kFinderSide) continue;
      int seed = line;
      locator.LocateZones(seed, lineClass.partners, candidates, index);
    }
    const QVPoint centre = corner + QVPoint(7 * kModule / 2, 7 * kModule / 2);
    const auto found =
        std::ranges::find_if(candidates, [&](const auto& c) { return c.centre.DistanceTo(centre) < kModule; });
    ASSERT_NE(found, candidates.end());
    int top = 0;
    for (int side = 1; side < 4; ++side) {
      if (found->Side(side).GetMidPoint().y < found->Side(top).GetMidPoint().y) top = side;
    }
    EXPECT_EQ(found->SideScore(top), open ? 100 : 0);
  }
}

// Leftover finder patterns are assembled once more only from an image. On a drawn page a copy of one finder pattern
// below the symbol makes more candidates than three for each area of the walk, and still no assembly runs.
TEST(LineLocators, AssembleNoLeftoverFinderPatternsOnADrawnPage) {
  constexpr int kScale = 64;
  constexpr float kFinderUnits = 7 * 2;  // seven modules of two units
  constexpr float kCopyBelow = 50;
  const test::DrawnPage drawnPage = test::DrawSymbolAsShapes(kQr.request, 2, {36, 36});
  const QVImageData& page = drawnPage.page;
  const QVPointF corner = drawnPage.corners[0];
  const QVVectorLines& drawn = page.GetVectorLines();
  std::vector<QV_ContourLine> lines;
  const auto inFinder = [&](size_t k) {
    return drawn.x[k] >= corner.x - 0.5f && drawn.x[k] <= corner.x + kFinderUnits + 0.5f &&
           drawn.y[k] >= corner.y - 0.5f && drawn.y[k] <= corner.y + kFinderUnits + 0.5f;
  };
  for (size_t j = 0; j + 1 < drawn.x.size(); j += 2) {
    const auto at = [&](size_t k, float below) {
      return QVPoint(static_cast<int>(drawn.x[k] * kScale), static_cast<int>((drawn.y[k] + below) * kScale));
    };
    lines.emplace_back(at(j, 0), at(j + 1, 0));
    if (inFinder(j) && inFinder(j + 1)) lines.emplace_back(at(j, kCopyBelow), at(j + 1, kCopyBelow));
  }
  const QVImgLineSet lineSet(page.GetWidth() * kScale, page.GetHeight() * kScale, MergeLines(lines, -1, 9, true),
                             QCRBarcodeZoneLineLocator::kDrawnPageBlockSize);
  QVContourImg contours{QVMatrix()};
  contours.SetWidthHeight(lineSet.Width(), lineSet.Height());
  contours.SetOptionBarcodeFormat(BF_QR_CODE);
  CodeAreaList areas;
  const auto logged = test::FunctionLogLines(
      "AssembleQRPatterns", [&] { QCRBarcodeZoneLineLocator(contours, lineSet, {}).IterateLinesToAssembleCode(areas); },
      5);
  EXPECT_TRUE(logged.empty());
}

// A QR symbol gives three finder candidates and one area: three is not more than three for each area, so the leftover
// candidates are not assembled once more. One lone finder square beside it makes four, and only that assembly gives the
// lone square an area.
TEST(LineLocators, AssembleLeftoverFinderPatternsOnlyPastThreeForEachQrArea) {
  constexpr int kModule = 4;
  for (const bool hasLoneFinder : {false, true}) {
    SCOPED_TRACE(hasLoneFinder ? "lone finder" : "symbol alone");
    test::Picture picture = test::DrawSymbol(kQr.request, kModule, 40);
    if (hasLoneFinder) {
      const QVPoint at(10, 10);
      picture.gray.Fill({at.x, at.y, 7 * kModule, 7 * kModule}, 0);
      picture.gray.Fill({at.x + kModule, at.y + kModule, 5 * kModule, 5 * kModule}, 255);
      picture.gray.Fill({at.x + 2 * kModule, at.y + 2 * kModule, 3 * kModule, 3 * kModule}, 0);
    }
    QVContourImg contours(test::Binary(picture));
    contours.SetOptionBarcodeFormat(BF_QR_CODE);
    CodeAreaList areas;
    const auto logged = test::FunctionLogLines(
        "AssembleQRPatterns", [&] { areas = LocateByLines(contours); }, 5);
    EXPECT_EQ(areas.size(), hasLoneFinder ? 2u : 1u);
    EXPECT_EQ(!logged.empty(), hasLoneFinder);
    for (const auto& area : areas) EXPECT_EQ(area->localizationMode, LM_LINES);
    // The assembly counts its patterns, at its start and with its triples at its end, and its triples, at level 9. The
    // symbol's own triple was linked before it, so it forms none of its own from the four. The third count is the
    // leftover patterns' own, as they are handed on.
    const auto counted = [&](int level) {
      std::vector<std::string> lines = test::FunctionLogLines(
          "patternSize", [&] { LocateByLines(contours); }, level);
      for (std::string& line : test::FunctionLogLines(
               "threePatternsNum", [&] { LocateByLines(contours); }, level))
        lines.push_back(line);
      return lines;
    };
    const std::vector<std::string> expected =
        hasLoneFinder ? std::vector<std::string>{"patternSize 4", "patternSize 4, AssembledQRPatternIndexs size 0",
                                                 "patternSize 4", "threePatternsNum 0"}
                      : std::vector<std::string>{};
    EXPECT_EQ(counted(9), expected);
    EXPECT_TRUE(counted(8).empty());
  }
}

// The walk logs its start and, when it has run through, its end from level five; a blank image has no lines and
// returns at once, after the start line.
TEST(LineLocators, LogTheWalkFromLevelFiveAndNoEndForAnImageWithoutLines) {
  const test::Picture symbol = test::DrawSymbol(kQr.request, 4);
  const struct {
    const char* name;
    QVMatrix gray;
    int level;
    std::vector<std::string> lines;
  } kCases[] = {
      {"symbol", symbol.gray, 5, {"IterateLinesToAssembleCode start", "IterateLinesToAssembleCode end"}},
      {"symbol", symbol.gray, 4, {}},
      {"blank", QVMatrix(120, 120, 255), 5, {"IterateLinesToAssembleCode start"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.name << " at level " << c.level);
    QVContourImg contours(test::Binary({c.gray, {}}));
    contours.SetOptionBarcodeFormat(BF_QR_CODE);
    EXPECT_EQ(test::FunctionLogLines(
                  "IterateLinesToAssembleCode", [&] { LocateByLines(contours); }, c.level),
              c.lines);
  }
}

// Upright bars four pixels wide on a 1000 x 1000 image, 40, 24, 56, 23, 57 pixels long, and then 80 long and 4, 12
// and 13 wide, handed to the locator as one zone of the chosen blocks.
struct FewBarZone {
  bool isLocated;
  size_t areas;
  BlockFlags flags;
};
FewBarZone LocateFewBars(const std::vector<int>& chosen) {
  QVMatrix image(1000, 1000, kPaper);
  int x = 100;
  for (const int length : {40, 24, 56, 23, 57}) image.Fill({std::exchange(x, x + 20), 100, 4, length}, kInk);
  for (const int width : {4, 12, 13}) image.Fill({std::exchange(x, x + 30), 100, width, 80}, kInk);
  QVContourImg contours(image);
  contours.SetOptionBarcodeFormat(BF_DEFAULT);
  contours.ClassifyContours();
  const WorkVector<CodeConnBlock>& blocks = contours.GetOnedPdf417ConnBlockSet();
  EXPECT_EQ(blocks.size(), 8u);
  ContourZoneInfo zone;
  zone.firstSide = SelectZoneSideSegment(blocks[chosen.front()], blocks[chosen.back()].center);
  for (const int block : chosen)
    zone.members.push_back({block, zone.firstSide.CalcDistanceToPoint(blocks[block].center)});
  FewBarZone result{false, 0, BlockFlags(blocks.size())};
  CodeAreaList areas;
  result.isLocated = QCR1DContourLocator(contours).LocateZone(areas, chosen.front(), zone, result.flags);
  result.areas = areas.size();
  return result;
}

// Of two to four bars, those further from the median length than the median times ten times its share of the image's
// side (at most half) are dropped and stay unused: 40 pixels on 1000 allow 16 either way. Two bars must run the same
// way unless one is more than three times as wide, and plain bars never do.
TEST(ContourLocators, JudgeZonesOfFewBarsByTheirLengthsAndWidths) {
  const struct {
    std::vector<int> chosen;
    std::vector<bool> used;  // of the chosen
    bool isLocated;
  } kCases[] = {
      {{0, 1, 2}, {true, true, true}, true},
      {{0, 3, 4}, {true, false, false}, false},
      {{5, 6}, {true, true}, false},
      {{5, 7}, {true, true}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "blocks " << c.chosen.front() << " to " << c.chosen.back());
    const FewBarZone zone = LocateFewBars(c.chosen);
    EXPECT_EQ(zone.isLocated, c.isLocated);
    EXPECT_EQ(zone.areas, c.isLocated ? 1u : 0u);
    for (size_t i = 0; i < c.chosen.size(); ++i) EXPECT_EQ((zone.flags[c.chosen[i]] & kBlockUsed) != 0, c.used[i]) << i;
  }
}

// With only one of the two stacked formats wanted, the bars beside the columns are taken for its patterns: for
// MicroPDF417 alone they count as the row address patterns' ragged bars, so that either symbol reads as MicroPDF417
// with the locator's evidence for it; for PDF417 alone the start and stop patterns of either are sought.
struct StackedFormatWish {
  const Case* symbol;
  BarcodeFormat wanted;
  FormatFamily family;  // the area's only one
  int confidence;       // in that family
  int microEvidence;
};
TEST(ContourLocators, TakeTheEndBarsOfAStackedZoneForTheOneStackedFormatWanted) {
  const StackedFormatWish kCases[] = {
      {&kPdf417, BF_PDF417, family::kPdf417, 100, 0},
      {&kPdf417, BF_MICRO_PDF417, family::kMicroPdf417, 70, 100},
      {&kMicroPdf417, BF_MICRO_PDF417, family::kMicroPdf417, 100, 100},
      {&kMicroPdf417, BF_PDF417, family::kPdf417, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.symbol->request.symbology << " for formats " << c.wanted);
    QVContourImg contours(test::Binary(test::DrawSymbol(c.symbol->request, 4)));
    contours.SetOptionBarcodeFormat(c.wanted);
    const CodeAreaList areas = LocateByContours(contours);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_TRUE(areas[0]->format.Is(c.family)) << areas[0]->ToString();
    EXPECT_EQ(areas[0]->format.Confidence(c.family), c.confidence);
    EXPECT_EQ(areas[0]->pdf417.microPdf417Evidence, c.microEvidence);
    // A pattern found gives the module, the mean of its two estimates, which then become codeword widths.
    const CodeAreaPDF417Info& info = areas[0]->pdf417;
    if (info.HasPattern()) {
      EXPECT_FLOAT_EQ((info.minCodewordWidth + info.maxCodewordWidth) / (2 * 17), areas[0]->moduleSize);
    }
  }
}

}  // namespace

// Postnet bars in an image are offered to the postal locators only from a seed edge 12 pixels long or more: full bars
// of 13 rows give edges of 12 and a postal area, of 12 rows edges of 11 and none.
TEST(LineLocators, TakeImagePostalBarsFromASeedOfTwelvePixels) {
  for (const auto& [height, longest, isPostal] : {std::tuple{4.0f, 11.0f, false}, {4.34f, 12.0f, true}}) {
    const test::Picture picture =
        test::DrawSymbol({.symbology = BARCODE_POSTNET, .data = "12345", .height = height}, 3);
    QVContourImg contours(test::Binary(picture));
    contours.SetOptionBarcodeFormat(BF_POSTNET);
    const QVImgLineSet lineSet(contours);
    ASSERT_FLOAT_EQ(std::ranges::max(lineSet.GetLinesVec(), {}, &QV_ContourLine::length).length, longest);
    CodeAreaList areas;
    QCRBarcodeZoneLineLocator(contours, lineSet, {}).IterateLinesToAssembleCode(areas);
    EXPECT_EQ(std::ranges::any_of(areas, [](const auto& area) { return area->format.Has(family::kPostal); }), isPostal)
        << "seed " << longest << " pixels long";
  }
}

}  // namespace quorvex::qcr
