#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <vector>

#include "support/hostile_pictures.h"
#include "symbology/oned/multi_format_decoder.h"
#include "symbology/oned/patch_code_decoder.h"
#include "symbology/oned/pharmacode_decoder.h"
#include "zone_fixture.h"

namespace quorvex::test {
namespace {

using qcr::DecodePatchCode;
using qcr::OnedResult;

TEST(Pharmacode, ReadsTheValueAndOffersTheReadingFromTheOtherEnd) {
  const struct {
    const char* value;
    const char* turned;
  } kCases[] = {{"1234", "1835"}, {"63", "63"}, {"126", "126"}};
  for (const auto& c : kCases) {
    for (const int module : {2, 3, 4}) {
      LinearZone zone(WidthsOf(BARCODE_PHARMA, c.value), module);
      EXPECT_TRUE(IsPharmacodeLikeZone(zone.area, zone.image));
      const OnedResult result = zone.Read(BF_PHARMACODE_ONE_TRACK);
      ASSERT_EQ(TextOf(result), c.value);
      EXPECT_EQ(TextOf(result->extraResults.at(0)), c.turned);
    }
  }
  LinearZone code128(WidthsOf(BARCODE_CODE128, "a"), 3);
  EXPECT_FALSE(IsPharmacodeLikeZone(code128.area, code128.image));
}

// Five of the eight probe lines, at ninths of the area's height, must look like a pharmacode. Ink spread over the
// first bars from a row downwards spoils the lines below it: from row 38 the lowest three, from row 31 the lowest four,
// from row 45 the lowest two. Paper over the rows above 25 leaves the top three lines with fewer than five runs: those
// are not counted, so 3 alike of 5 (0.6) falls short of 0.625 and 4 of 5 is enough.
TEST(Pharmacode, AZoneIsPharmacodeLikeWhenFiveOfItsEightLinesAre) {
  const struct {
    int blankTo;
    int spoiledFrom;
    bool alike;
  } kCases[] = {{0, 38, true}, {0, 31, false}, {25, 45, false}, {25, 52, true}};
  for (const auto& c : kCases) {
    LinearZone zone(WidthsOf(BARCODE_PHARMA, "1234"), 3);
    zone.image.Fill({0, 0, zone.image.GetCols(), c.blankTo}, kPaper);
    zone.image.Fill({zone.left, c.spoiledFrom, 30, LinearZone::kHeight - c.spoiledFrom}, kInk);
    EXPECT_EQ(IsPharmacodeLikeZone(zone.area, zone.image), c.alike) << c.blankTo << " " << c.spoiledFrom;
  }
}

// A symbol has 2 to 16 bars: a lone stroke, or seventeen bars alike, reads as no value, which the rows agree on.
TEST(Pharmacode, ReadsOnlyTheValuesThatASymbolCanHold) {
  const struct {
    int bars;
    const char* text;
  } kCases[] = {{1, "<nothing>"}, {2, "3"}, {16, "65535"}, {17, "<nothing>"}};
  for (const auto& c : kCases) {
    std::vector<int> widths;
    for (int bar = 0; bar < c.bars; ++bar) widths.insert(widths.end(), {2, 4});
    widths.pop_back();
    EXPECT_EQ(TextOf(LinearZone(widths, 1).Read(BF_PHARMACODE_ONE_TRACK)), c.text) << c.bars;
  }
}

TEST(Pharmacode, PrintBeyondTheQuietZonesIsNoBar) {
  LinearZone zone(WidthsOf(BARCODE_PHARMA, "1234"), 3);
  for (const int x : {2, zone.image.GetCols() - 6}) zone.image.Fill({x, 0, 3, LinearZone::kHeight}, kInk);
  EXPECT_EQ(TextOf(zone.Read(BF_PHARMACODE_ONE_TRACK)), "1234");
}

// The format scan counts the runs of its whole rows: print beside the area, inside the image it was handed, adds to
// them, and rows of more than 31 runs between their quiet zones are offered no pharmacode.
TEST(Pharmacode, TheFormatScanCountsThePrintBesideTheArea) {
  std::vector<int> widths = WidthsOf(BARCODE_PHARMA, "1234");
  widths.push_back(12);
  widths.insert(widths.end(), 21, 1);
  LinearZone zone(widths, 3);
  zone.area.TranslateEdge(1, EdgeMove::Inward, (12 + 21) * 3);
  zone.area.InitQuad();
  const qcr::PossibleFormats scan = ScanOnedPossibleFormats(zone.area, zone.image, {});
  ASSERT_FALSE(scan.scores.empty());
  EXPECT_NE(scan.scores.back().format, BF_PHARMACODE_ONE_TRACK);
}

// Rows of up to 31 runs between their quiet zones may hold a pharmacode: its largest values have 16 bars.
TEST(Pharmacode, TheFormatScanOffersAPharmacodeOfSixteenBars) {
  const LinearZone zone(WidthsOf(BARCODE_PHARMA, "100000"), 3);
  const qcr::PossibleFormats scan = ScanOnedPossibleFormats(zone.area, zone.image, {});
  ASSERT_FALSE(scan.stopped);
  ASSERT_FALSE(scan.scores.empty());
  EXPECT_EQ(scan.scores.back().format, BF_PHARMACODE_ONE_TRACK);
  EXPECT_EQ(scan.scores.back().scores, (std::array{100, 100}));
}

TEST(Pharmacode, AHairlineBetweenWholeSpacesIsANarrowBar) {
  EXPECT_EQ(TextOf(LinearZone({5, 5, 1, 5, 5, 5, 5, 5, 5}, 1).Read(BF_PHARMACODE_ONE_TRACK)), "54");
}

// Binarisation has lost the bars at one end of the located area, which holds them all: the rest is no symbol.
TEST(Pharmacode, BarsThatFillOnlyPartOfTheAreaAreNoReading) {
  for (const int lostShare : {50, 20}) {
    LinearZone zone(WidthsOf(BARCODE_PHARMA, "525"), 3);
    const int width = zone.right - zone.left + 1;
    zone.image.Fill({zone.left, 0, width * lostShare / 100, LinearZone::kHeight}, kPaper);
    EXPECT_EQ(TextOf(zone.Read(BF_PHARMACODE_ONE_TRACK)), "<nothing>") << lostShare;
  }
}

// Rows that lost the left half of the bars have no say, but the value they read still costs confidence: five of the
// ten rows lie above 30.
TEST(Pharmacode, RowsThatLostBarsHaveNoSayButCostConfidence) {
  const auto read = [](int lostAbove) {
    LinearZone zone(WidthsOf(BARCODE_PHARMA, "525"), 3);
    zone.image.Fill({zone.left, 0, (zone.right - zone.left + 1) / 2, lostAbove}, kPaper);
    return zone.Read(BF_PHARMACODE_ONE_TRACK);
  };
  const OnedResult whole = read(0);
  ASSERT_EQ(TextOf(whole), "525");
  const OnedResult halfLost = read(30);
  ASSERT_EQ(TextOf(halfLost), "525");
  EXPECT_EQ(halfLost->confidence, whole->confidence - 2);
}

// A row of more than 40 runs is passed over. Specks in the quiet zones of the five rows above 30 add two runs each
// to the 33 of sixteen bars: with three (39 runs) those rows read another value, which costs confidence; with four
// (41 runs) they are not read at all, and the zone reads as the rows without specks do.
TEST(Pharmacode, RowsOfMoreThanFortyRunsAreNotRead) {
  constexpr int kModule = 3;
  const auto read = [](int specks) {
    LinearZone zone(WidthsOf(BARCODE_PHARMA, "65535"), kModule);
    const std::array<int, 4> speckAt = {zone.left - 3 * kModule, zone.right + 1 + 2 * kModule, zone.left - 5 * kModule,
                                        zone.right + 1 + 4 * kModule};
    for (int i = 0; i < specks; ++i) zone.image.Fill({speckAt[i], 0, kModule, 30}, kInk);
    return zone.Read(BF_PHARMACODE_ONE_TRACK);
  };
  const OnedResult clean = read(0);
  ASSERT_EQ(TextOf(clean), "65535");
  const struct {
    int specks;
    int confidenceLost;
  } kCases[] = {{3, 2}, {4, 0}};
  for (const auto& c : kCases) {
    const OnedResult result = read(c.specks);
    ASSERT_EQ(TextOf(result), "65535") << c.specks;
    EXPECT_EQ(result->confidence, clean->confidence - c.confidenceLost) << c.specks;
  }
}

// Binarisation has lost the thin narrow bar at one end of a small symbol: what is left reads as a number about half
// the right one, and fills all of the located area but a narrow bar and a space.
TEST(Pharmacode, ALostNarrowBarAtAnEndIsNoReading) {
  for (const char* value : {"829", "629", "947"}) {
    for (const int module : {2, 3}) {
      LinearZone zone(WidthsOf(BARCODE_PHARMA, value), module);
      zone.image.Fill({zone.right - module + 1, 0, module, LinearZone::kHeight}, kPaper);
      EXPECT_EQ(TextOf(zone.Read(BF_PHARMACODE_ONE_TRACK)), "<nothing>") << value << " " << module;
    }
  }
}

// Blur has widened the narrow bars to 6 pixels beside wide ones of 10 and spaces of 7: read all wide, they would give
// 1022 for 886.
TEST(Pharmacode, NarrowBarsWidenedPastTheThresholdAreNoAllWideReading) {
  std::vector<int> widths;
  for (const int bar : {10, 10, 10, 6, 10, 10, 10, 6, 10}) widths.insert(widths.end(), {bar, 7});
  widths.pop_back();
  EXPECT_EQ(TextOf(LinearZone(widths, 1).Read(BF_PHARMACODE_ONE_TRACK)), "<nothing>");
}

// Blur has spread a bar at an end of "63", all narrow bars, into the quiet zone, though not past the threshold: the
// bars are alike within, and the row still reads.
TEST(Pharmacode, AnEndBarSpreadByBlurLeavesAlikeBarsAlike) {
  const struct { int narrow, spreadEnd; } kCases[] = {{8, 11}, {12, 17}};
  for (const auto& c : kCases) {
    for (const bool atLeft : {true, false}) {
      std::vector<int> widths;
      for (int bar = 0; bar < 6; ++bar) widths.insert(widths.end(), {c.narrow, 2 * c.narrow});
      widths.pop_back();
      (atLeft ? widths.front() : widths.back()) = c.spreadEnd;
      EXPECT_EQ(TextOf(LinearZone(widths, 1).Read(BF_PHARMACODE_ONE_TRACK)), "63") << c.narrow << " " << atLeft;
    }
  }
}

// Blur has spread the narrow bar at the left end into the quiet zone: 9 pixels beside inner narrow bars of 6 and wide
// ones of 12 to 14. Read wide, it would give 976 for 720.
TEST(Pharmacode, ANarrowEndBarSpreadPastTheThresholdIsNoWideBar) {
  std::vector<int> widths;
  for (const int bar : {9, 12, 13, 7, 12, 6, 6, 6, 14}) widths.insert(widths.end(), {bar, 7});
  widths.pop_back();
  const std::string text = TextOf(LinearZone(widths, 1).Read(BF_PHARMACODE_ONE_TRACK));
  EXPECT_TRUE(text == "720" || text == "<nothing>") << text;
}

// A small symbol of 613 with narrow bars of about 1.4 pixels: one of them, split over two pixels, binarises to 2
// beside the other narrow ones of 1 and wide ones of 4 and 5. Short of the threshold, it fits no narrow bar of a whole
// pixel and a wide one a little, though it lies nearer the narrow width in proportion; read wide, it gave 621.
TEST(Pharmacode, ABarThatOnlyItsScoresMakeWideThoughNearerTheNarrowWidthIsInDoubt) {
  const std::string text =
      TextOf(LinearZone({1, 3, 1, 3, 5, 3, 4, 3, 1, 3, 2, 3, 4, 3, 4, 3, 1}, 1).Read(BF_PHARMACODE_ONE_TRACK));
  EXPECT_TRUE(text == "613" || text == "<nothing>") << text;
}

// Ink has spread so far that the wide bars are passed over, and the narrow ones are four times the width they should
// be.
TEST(Pharmacode, BarsThatFitNeitherWidthGiveLittleConfidence) {
  const OnedResult result = LinearZone({12, 7, 24, 7, 12, 7, 12, 7, 24, 7, 12}, 1).Read(BF_PHARMACODE_ONE_TRACK);
  EXPECT_TRUE(!result || result->confidence < 50);
}

// The rows vote: the smallest value that five of the ten rows read wins, with the mean score of its rows, less two
// for every value read. The rows above `split` show 12 (wide, narrow, wide) and the others 13 (narrow, wide, wide), as
// wide as each other. The ten middle rows of the zone's 64 are 14, 18, 21, 25, 28, 32, 35, 39, 42 and 46.
TEST(Pharmacode, TheSmallestValueOfFiveRowsWinsAndEachValueReadCostsConfidence) {
  constexpr int kModule = 3;
  const LinearZone top(WidthsOf(BARCODE_PHARMA, "12"), kModule);
  const auto read = [&top](int split) {
    LinearZone zone(WidthsOf(BARCODE_PHARMA, "13"), kModule);
    for (int y = 0; y < split; ++y) {
      for (int x = 0; x < zone.image.GetCols(); ++x) zone.image.at(x, y) = top.image.at(x, y);
    }
    return zone.Read(BF_PHARMACODE_ONE_TRACK);
  };
  const OnedResult all13 = read(0), all12 = read(LinearZone::kHeight);
  ASSERT_EQ(TextOf(all13), "13");
  ASSERT_EQ(TextOf(all12), "12");
  const struct {
    int split;
    const OnedResult& alone;  // the same rows reading that value without the others
  } kCases[] = {{27, all13}, {30, all12}};
  for (const auto& c : kCases) {
    const OnedResult result = read(c.split);
    ASSERT_EQ(TextOf(result), c.alone->text) << c.split;
    EXPECT_EQ(result->confidence, c.alone->confidence - 2) << c.split;
  }
}

// The rows above `split` show three bars of 16 between spaces of 20, which read wide but tell no value, and the others
// 7 (three narrow bars of 12 between spaces of 26), as wide as each other; five of the ten rows lie above 30 and six
// above 35. Rows in doubt give their value no say, so six of them do not make 14 the smallest agreed value; but the
// rows disagree on two values, which costs confidence as it would had all of them a say.
TEST(Pharmacode, RowsOfWideBarsNarrowerThanTheSpacesHaveNoSayButCostConfidence) {
  const LinearZone top({16, 20, 16, 20, 16}, 1);
  const auto read = [&top](int split) {
    LinearZone zone({12, 26, 12, 26, 12}, 1);
    for (int y = 0; y < split; ++y) {
      for (int x = 0; x < zone.image.GetCols(); ++x) zone.image.at(x, y) = top.image.at(x, y);
    }
    return zone.Read(BF_PHARMACODE_ONE_TRACK);
  };
  const OnedResult all7 = read(0);
  ASSERT_EQ(TextOf(all7), "7");
  EXPECT_EQ(TextOf(read(LinearZone::kHeight)), "<nothing>");
  EXPECT_EQ(TextOf(read(35)), "<nothing>");  // six rows in doubt, four of 7
  const OnedResult fiveOf7 = read(30);
  ASSERT_EQ(TextOf(fiveOf7), "7");
  EXPECT_EQ(fiveOf7->confidence, all7->confidence - 2);
}

// With no estimate of the widths, bars are narrow up to 0.45 of the narrow and wide references, half a space and 1.1
// spaces: up to 14.4 pixels beside spaces of 20. Above it they read wide, but with no narrow bar beside them those
// narrower than the spaces tell no value: bars of 15 to 19 may as well be narrow ones that ink has spread.
TEST(Pharmacode, AloneBarsAreWideAboveTheThresholdOfTheSpaces) {
  const struct {
    int bar;
    const char* text;
  } kCases[] = {{14, "7"}, {15, "<nothing>"}, {19, "<nothing>"}, {20, "14"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(TextOf(LinearZone({c.bar, 20, c.bar, 20, c.bar}, 1).Read(BF_PHARMACODE_ONE_TRACK)), c.text) << c.bar;
  }
}

// Worked: narrow bars of 14 against a narrow reference of 10 score 36, the spaces of 20 score 100; a row scores 0.3 of
// their mean, 61, and 0.7 of their least, 43 in all, and every row reads alike, which costs 2.
TEST(Pharmacode, ARowScoresMostlyByItsWorstFit) {
  const OnedResult result = LinearZone({14, 20, 14, 20, 14}, 1).Read(BF_PHARMACODE_ONE_TRACK);
  ASSERT_EQ(TextOf(result), "7");
  EXPECT_EQ(result->confidence, 41);
}

// "1234" in 5-pixel modules, its fifth bar (narrow, worth 32) widened into the space after it. Against narrow bars of 5
// and wide ones of 15 the threshold is 9: a bar of 9 stays below it, but fits a narrow bar so badly (a score of 4,
// against 36 as a wide one) that it is read wide; one of 8 scores 16 and stays narrow.
TEST(Pharmacode, ABarBelowTheThresholdThatFitsNoNarrowBarIsWide) {
  const struct {
    int bar;
    const char* text;
  } kCases[] = {{8, "1234"}, {9, "1266"}};
  for (const auto& c : kCases) {
    std::vector<int> widths = WidthsOf(BARCODE_PHARMA, "1234");
    for (int& width : widths) width *= 5;
    widths[9] += widths[8] - c.bar;
    widths[8] = c.bar;
    EXPECT_EQ(TextOf(LinearZone(widths, 1).Read(BF_PHARMACODE_ONE_TRACK)), c.text) << c.bar;
  }
}

// A bar that fits the narrow width with a score of 10 or less is weighed against the wide width, and one of 11 is
// not. "1234" in modules of 21 and 22 pixels, its fifth bar (narrow) widened into the space after it: 37 pixels
// against 22 score 10 and fit the wide width better, yet lie nearer the narrow width in proportion, so the rows are in
// doubt; 35 against 21 score 11 and stay narrow.
TEST(Pharmacode, OnlyABarScoringTenOrLessAsNarrowIsWeighedAsWide) {
  const struct {
    int module;
    int bar;
    const char* text;
  } kCases[] = {{22, 37, "<nothing>"}, {21, 35, "1234"}};
  for (const auto& c : kCases) {
    std::vector<int> widths = WidthsOf(BARCODE_PHARMA, "1234");
    for (int& width : widths) width *= c.module;
    widths[9] += widths[8] - c.bar;
    widths[8] = c.bar;
    EXPECT_EQ(TextOf(LinearZone(widths, 1).Read(BF_PHARMACODE_ONE_TRACK)), c.text) << c.bar;
  }
}

// 4 is a wide bar worth 2 and a narrow one worth 2 more, and reads 5 from the other end; the module row holds a word
// of 32 bits per bar, its width as the value, so a wide bar sets two modules.
TEST(Pharmacode, TheResultListsTheBarWidthsOfEachReading) {
  const OnedResult result = LinearZone(WidthsOf(BARCODE_PHARMA, "4"), 3).Read(BF_PHARMACODE_ONE_TRACK);
  ASSERT_EQ(TextOf(result), "4");
  EXPECT_EQ(result->elementWidths, (std::vector{3, 1}));
  const OnedResult& turned = result->extraResults.at(0);
  EXPECT_EQ(TextOf(turned), "5");
  EXPECT_EQ(turned->elementWidths, (std::vector{1, 3}));
  const struct {
    const OnedResult& reading;
    std::array<bool, 4> modules;  // columns 0, 1, 32 and 33
  } kRows[] = {{result, {true, true, true, false}}, {turned, {true, false, true, true}}};
  for (const auto& row : kRows) {
    const codec::BitMatrix& matrix = row.reading->moduleMatrix;
    ASSERT_EQ(matrix.getWidth(), 64) << row.reading->text;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(matrix.get(std::array{0, 1, 32, 33}[i], 0), row.modules[i]) << i;
    EXPECT_FALSE(matrix.get(2, 0));
  }
}

// Read along its rows, an area that points left is turned round; read against them, any other is. Against its rows
// "1234" reads as 1835.
TEST(Pharmacode, TheAngleIsTurnedByTheReadingDirection) {
  const struct {
    int area;
    bool reversed;
    int angle;
    const char* text;
  } kCases[] = {{178, false, 358, "1234"}, {90, false, 90, "1234"}, {90, true, 270, "1835"}, {178, true, 178, "1835"}};
  for (const auto& c : kCases) {
    LinearZone zone(WidthsOf(BARCODE_PHARMA, "1234"), 3);
    zone.area.angle = c.area;
    const qcr::DecodeHints hints{.formats = BF_PHARMACODE_ONE_TRACK};
    qcr::QCRPharmaCodeDecoder decoder(&zone.area);
    decoder.m_inputs.hints = &hints;
    decoder.m_inputs.binaryImage = zone.image;
    const OnedResult result = decoder.DecodeArea(c.reversed);
    ASSERT_EQ(TextOf(result), c.text) << c.area << ' ' << c.reversed;
    EXPECT_EQ(result->angle, c.angle) << c.area << ' ' << c.reversed;
    EXPECT_EQ(result->extraResults.at(0)->angle, c.angle) << c.area << ' ' << c.reversed;
  }
}

// A zone image four or more times as tall as it is wide is no pharmacode.
TEST(Pharmacode, AZoneFourTimesTallerThanWideGivesNothing) {
  constexpr int kColumns = 100;
  for (const int rows : {399, 400}) {
    QVMatrix image(rows, kColumns);
    for (const int x : {40, 55}) image.Fill({x, 0, 5, rows}, kInk);
    qcr::QCR_CodeArea area(kColumns, rows);
    area.SetVertices({{{40, 0}, {59, 0}, {59, rows - 1}, {40, rows - 1}}});
    area.angle = 0;
    area.moduleSize = 5;
    qcr::DecodeHints hints{.formats = BF_PHARMACODE_ONE_TRACK};
    const OnedResult result = qcr::DecodeUnitWithOnedDecoder(area, image, {}, hints).result;
    EXPECT_EQ(TextOf(result), rows < 4 * kColumns ? "3" : "<nothing>") << rows;
  }
}

// The result's corners are the area's, none below 0; its width is the sum of the lengths of the area's first and third
// edges, rounded, and halved: 20.6 and 19 give 20, where their mean alone would truncate to 19. The edges are measured
// as they stand: a third edge moved out to 23 pixels, its corners left where they were, gives 22.
TEST(Pharmacode, TheResultTakesTheCornersAndSidesOfTheArea) {
  constexpr int kRows = 60;
  QVMatrix image(kRows, 100);
  for (const int x : {40, 55}) image.Fill({x, 0, 5, kRows}, kInk);
  qcr::QCR_CodeArea area(100, kRows);
  area.SetVertices({{{40, -2}, {60, 3}, {59, kRows - 1}, {40, kRows - 1}}});
  area.angle = 0;
  area.moduleSize = 5;
  qcr::DecodeHints hints{.formats = BF_PHARMACODE_ONE_TRACK};
  const OnedResult result = qcr::DecodeUnitWithOnedDecoder(area, image, {}, hints).result;
  ASSERT_EQ(TextOf(result), "3");
  EXPECT_EQ(result->points.at(0).y, 0);
  EXPECT_EQ(result->points.at(1).y, 3);
  EXPECT_EQ(result->width, 20);
  EXPECT_EQ(result->height, 58);

  area.SetEdge(2, {{61, kRows - 1}, {38, kRows - 1}});
  const OnedResult moved = qcr::DecodeUnitWithOnedDecoder(area, image, {}, hints).result;
  ASSERT_EQ(TextOf(moved), "3");
  EXPECT_EQ(moved->points.at(2).x, 59);
  EXPECT_EQ(moved->width, 22);
  EXPECT_EQ(moved->height, 58);
}

// Draws four bars of the given pixel widths along one side of the page, from its edge inwards, `space` pixels apart.
void DrawBars(QVMatrix& page, std::array<int, 4> widths, int side, int space) {
  int distance = 20;
  for (const int width : widths) {
    const int extent = side % 2 == 0 ? page.GetCols() : page.GetRows();
    const int from = side < 2 ? distance : extent - distance - width;
    page.Fill(side % 2 == 0 ? QVRect{from, 150, width, 700} : QVRect{150, from, 500, width}, kInk);
    distance += width + space;
  }
}

// Draws the four bars of a patch, given in modules, along one side of the page.
void DrawPatch(QVMatrix& page, std::array<int, 4> bars, int side, int module = 4) {
  for (int& bar : bars) bar *= module;
  DrawBars(page, bars, side, 2 * module);
}

// Draws bars of the given pixel widths from column 20, `space` pixels apart, over `height` rows from `top`.
void DrawLeftBars(QVMatrix& page, std::initializer_list<int> bars, int space, int top, int height) {
  int x = 20;
  for (const int bar : bars) {
    page.Fill({x, top, bar, height}, kInk);
    x += bar + space;
  }
}

TEST(PatchCode, EachPatchIsReadOnEachSide) {
  const struct {
    const char* name;
    std::array<int, 4> bars;
  } kPatches[] = {{"Patch 1", {5, 5, 2, 2}}, {"Patch 2", {5, 2, 2, 5}}, {"Patch 3", {5, 2, 5, 2}},
                  {"Patch 4", {2, 5, 5, 2}}, {"Patch T", {2, 5, 2, 5}}, {"Patch 6", {2, 2, 5, 5}}};
  for (const auto& patch : kPatches) {
    for (int side = 0; side < 4; ++side) {
      QVMatrix page(1000, 800);
      DrawPatch(page, patch.bars, side);
      EXPECT_EQ(TextOf(DecodePatchCode(page, nullptr)), patch.name) << side;
    }
  }
}

TEST(PatchCode, NoiseGivesNoneThoughFinePatchesAreRead) {
  for (const int module : {1, 2}) {
    QVMatrix page(1000, 800);
    DrawPatch(page, {2, 5, 2, 5}, 0, module);
    EXPECT_EQ(TextOf(DecodePatchCode(page, nullptr)), "Patch T") << module;
  }
  // Grains of one pixel give windows of sub-pixel modules; larger grains give each line another patch.
  for (const int grain : {1, 2, 3, 4}) {
    for (const unsigned seed : {1u, 2u, 3u}) {
      std::mt19937 random(seed);
      const QVMatrix grains = Painted(800 / grain + 1, 1000 / grain + 1, [&](int, int) { return random() % 2 * kInk; });
      const QVMatrix page = Painted(800, 1000, [&](int x, int y) { return grains.at(x / grain, y / grain); });
      EXPECT_FALSE(DecodePatchCode(page, nullptr)) << grain << ' ' << seed;
    }
  }
}

// Bars of 4-pixel modules along the left side, drawn a pixel or more off: a line's match must pass the score of 65 by
// a margin of 10 when no other line of its position sees the same patch, and a side needs four such lines.
TEST(PatchCode, BarsAPixelOffAreReadWithLessConfidenceAndFurtherOffNotAtAll) {
  const struct {
    int wide;
    int narrow;
    const char* text;
  } kCases[] = {
      {20, 8, "Patch 2"}, {20, 9, "Patch 2"}, {18, 8, "Patch 2"}, {20, 10, "<nothing>"}, {17, 8, "<nothing>"}};
  for (const auto& c : kCases) {
    QVMatrix page(1000, 800);
    int x = 20;
    for (const int bar : {c.wide, c.narrow, c.narrow, c.wide}) {
      page.Fill({x, 150, bar, 700}, kInk);
      x += bar + 8;
    }
    const OnedResult result = DecodePatchCode(page, nullptr);
    ASSERT_EQ(TextOf(result), c.text) << c.wide << ' ' << c.narrow;
    if (result) {
      EXPECT_EQ(result->confidence >= 90, c.wide == 20 && c.narrow == 8) << c.wide << ' ' << c.narrow;
    }
  }
}

// Patch 2 of 4-pixel modules, its narrow bars drawn `narrow` wide, on the first `sides` sides, and on the bottom at
// `bottomWide` and `bottomNarrow` when given. The more lines of a position see the same patch at the same module
// width, the smaller the margin over the score of 65 that each must pass: none for four, 5 for three. Narrow bars of
// 10 pixels score about 67 and of 10 beside wide bars of 21 about 73; a bottom patch a fifth larger is another width.
TEST(PatchCode, LinesThatAgreeOnPatchAndWidthAskALowerMargin) {
  const struct {
    int wide;
    int narrow;
    int sides;
    int bottomWide;
    int bottomNarrow;
    const char* text;
  } kCases[] = {{20, 10, 4, 0, 0, "Patch 2"},
                {20, 10, 3, 0, 0, "<nothing>"},
                {21, 10, 3, 0, 0, "Patch 2"},
                {20, 10, 3, 24, 12, "<nothing>"}};
  for (const auto& c : kCases) {
    QVMatrix page(1000, 800);
    for (int side = 0; side < c.sides; ++side) DrawBars(page, {c.wide, c.narrow, c.narrow, c.wide}, side, 8);
    if (c.bottomWide > 0) DrawBars(page, {c.bottomWide, c.bottomNarrow, c.bottomNarrow, c.bottomWide}, 3, 8);
    EXPECT_EQ(TextOf(DecodePatchCode(page, nullptr)), c.text) << c.wide << ' ' << c.narrow << ' ' << c.sides;
  }
}

// Patch 2 along the left edge, bars of `wide` and `narrow` pixels with spaces of `space`, on a page of `rows` by 300,
// searched 150 pixels in: a patch wider than a sixth of the page (80 of 400) is no patch, one of 80 in 500 is.
// Windows of bars under two pixels a module pass a lower score.
TEST(PatchCode, APatchMustBeNarrowBesideThePageAndSmallBarsPassALowerScore) {
  const struct {
    int rows;
    int wide;
    int narrow;
    int space;
    const char* text;
  } kCases[] = {{400, 20, 8, 8, "<nothing>"},
                {500, 20, 8, 8, "Patch 2"},
                // the same shape at half a module: 1.3 pixels pass 50, 2.6 do not pass 65
                {500, 6, 3, 3, "Patch 2"},
                {500, 12, 6, 6, "<nothing>"}};
  QCR_BarcodeFormatSpecification margins;
  margins.patchCodeSearchingMargins = {150, 150, 150, 150, false};
  for (const auto& c : kCases) {
    QVMatrix page(c.rows, 300);
    int x = 20;
    for (const int bar : {c.wide, c.narrow, c.narrow, c.wide}) {
      page.Fill({x, 0, bar, c.rows}, kInk);
      x += bar + c.space;
    }
    EXPECT_EQ(TextOf(DecodePatchCode(page, &margins)), c.text) << c.rows << ' ' << c.wide << ' ' << c.narrow;
  }
}

// Bars of 2, 3, 6 and 7 pixels are a window of modules under two pixels, whose score of 61 as Patch 6 passes the
// lowered score of 50 by the margin of 10 that a lone line asks, and would pass no score above 50.
TEST(PatchCode, SmallBarsPassAScoreOfFiftyByTheirMargin) {
  QCR_BarcodeFormatSpecification margins;
  margins.patchCodeSearchingMargins = {150, 150, 150, 150, false};
  QVMatrix page(500, 300);
  DrawLeftBars(page, {2, 3, 6, 7}, 2, 0, 500);
  const OnedResult result = DecodePatchCode(page, &margins);
  ASSERT_EQ(TextOf(result), "Patch 6");
  EXPECT_EQ(result->confidence, 60);
}

// The confidence is the scores of the deciding position's lines over four, taken four times when a single side saw
// the patch. A patch on the left and right sides scores half as much as one on the left alone and lies on the left;
// one on three sides whose lines agree passes a margin of 5 (these bars score about 71).
TEST(PatchCode, TheConfidenceAndMarginFollowTheSidesThatSeeThePatch) {
  const struct {
    std::vector<int> sides;
    std::array<int, 4> bars;
    int confidence;
  } kCases[] = {{{0}, {20, 8, 8, 20}, 96}, {{0, 2}, {20, 8, 8, 20}, 49}, {{0, 1, 2}, {14, 6, 6, 18}, 53}};
  for (const auto& c : kCases) {
    QVMatrix page(1000, 800);
    for (const int side : c.sides) DrawBars(page, c.bars, side, 8);
    const OnedResult result = DecodePatchCode(page, nullptr);
    ASSERT_EQ(TextOf(result), "Patch 2") << c.sides.size();
    EXPECT_EQ(result->confidence, c.confidence) << c.sides.size();
    EXPECT_EQ(TruncPoint(result->points[0]).x, 20) << c.sides.size();
  }
}

// Patch 2 of 80 pixels along the left edge of a page 600 high, its narrow bars drawn `upperNarrow` wide on the upper
// half: lines there still match but fall short of the margin their position asks. The patch's width is the mean of
// every matched line, which puts it well under a sixth of the page.
TEST(PatchCode, APatchIsMeasuredOverEveryLineThatMatchedIt) {
  for (const int upperNarrow : {8, 10}) {
    QCR_BarcodeFormatSpecification margins;
    margins.patchCodeSearchingMargins = {150, 150, 150, 150, false};
    QVMatrix page(600, 300);
    for (const int top : {0, 300}) {
      const int narrow = top == 0 ? upperNarrow : 8;
      int x = 20;
      for (const int bar : {20, narrow, narrow, 20}) {
        page.Fill({x, top, bar, 300}, kInk);
        x += bar + 8;
      }
    }
    EXPECT_EQ(TextOf(DecodePatchCode(page, &margins)), "Patch 2") << upperNarrow;
  }
}

// The lines cross a page 600 high at rows 0.11 to 0.88 of its height: rows 198, 264, 330 and 396 see a patch drawn
// from row 198 to row 396, which 0.33 and 0.66 taken as three and six times 0.11 (rows 197 and 395) would miss.
TEST(PatchCode, TheLinesCrossThePageAtTheListedShares) {
  QCR_BarcodeFormatSpecification margins;
  margins.patchCodeSearchingMargins = {150, 150, 150, 150, false};
  QVMatrix page(600, 300);
  DrawLeftBars(page, {20, 8, 8, 20}, 8, 198, 199);
  EXPECT_EQ(TextOf(DecodePatchCode(page, &margins)), "Patch 2");
}

// The patch's extent is traced along its bars for as long as a line across them crosses six runs or more. Where its
// second bar has not begun yet, the line crosses five, and the extent begins where that bar does; where only its first
// bar is missing, the line still crosses six, and the extent begins with the other bars.
TEST(PatchCode, IsTracedAsFarAsALineAcrossItsBarsCrossesSixRuns) {
  for (const auto& [bar, top] : {std::pair{QVRect{48, 150, 8, 250}, 400}, {QVRect{20, 150, 20, 250}, 150}}) {
    QVMatrix page(1000, 800);
    DrawPatch(page, {5, 2, 2, 5}, 0);
    page.Fill(bar, kPaper);
    const OnedResult result = DecodePatchCode(page, nullptr);
    ASSERT_EQ(TextOf(result), "Patch 2") << bar.x;
    EXPECT_NEAR(result->points[0].y, top, 12) << bar.x;
    EXPECT_NEAR(result->points[2].y, 850, 12) << bar.x;
  }
}

TEST(PatchCode, LiesOnItsBarsOrCoversThePageWhenPrintedAllRound) {
  QVMatrix page(1000, 800);
  EXPECT_FALSE(DecodePatchCode(page, nullptr));
  DrawPatch(page, {5, 2, 2, 5}, 2);
  const OnedResult oneSide = DecodePatchCode(page, nullptr);
  ASSERT_TRUE(oneSide);
  EXPECT_EQ(oneSide->points[0].x, 700);
  EXPECT_NEAR(oneSide->points[0].y, 150, 12);
  EXPECT_NEAR(oneSide->points[2].y, 850, 12);

  QCR_BarcodeFormatSpecification narrowMargins;
  narrowMargins.patchCodeSearchingMargins = {50, 50, 50, 50, false};
  EXPECT_FALSE(DecodePatchCode(page, &narrowMargins));

  for (const int side : {0, 1, 3}) DrawPatch(page, {5, 2, 2, 5}, side);
  const OnedResult allRound = DecodePatchCode(page, nullptr);
  ASSERT_TRUE(allRound);
  EXPECT_EQ(TruncPoint(allRound->points[2]), QVPoint(799, 999));
}

}  // namespace
}  // namespace quorvex::test
