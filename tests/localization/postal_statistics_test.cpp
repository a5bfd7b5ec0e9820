#include "localization/postal_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <ranges>
#include <tuple>

#include "locators/contour/postal_contour_locator.h"
#include "locators/lines/postal_line_locator.h"
#include "locators/postal_area.h"
#include "quorvex/barcode_format.h"
#include "support/located_barcodes.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

TEST(AnglePeaks, MergeWithinFiveDegreesAndAlwaysEnd) {
  const auto peaksOf = [](std::initializer_list<int> centres) {
    std::vector<int> angles;
    for (const int angle : centres) angles.insert(angles.end(), 4, angle);
    return FindAnglePeaks(angles).size();
  };
  EXPECT_EQ(peaksOf({40, 45}), 1u);
  EXPECT_EQ(peaksOf({40, 46}), 2u);
  EXPECT_EQ(peaksOf({178, 2}), 1u);

  // A flat histogram gives a range so wide that merging a peak across 0 cannot widen it.
  std::vector<int> flat;
  for (int angle = 0; angle < 180; ++angle)
    flat.insert(flat.end(), angle == 177 || angle == 176 ? 0 : angle == 0 ? 9 : 3, angle);
  EXPECT_FALSE(FindAnglePeaks(flat).empty());
}

// A peak's range runs down its slopes to bins of a single angle, and on over a rise while the bin it stands on holds
// more than half the peak's count; a rise beyond it, more than 5 degrees off, is a peak of its own.
TEST(AnglePeaks, RunDownTheirSlopesAndOverRisesAboveHalfTheirHeight) {
  const struct {
    std::vector<int> counts;  // of the bins from 60 on
    int last;                 // of the first peak, at 60
    size_t peaks;
  } kCases[] = {
      {{6, 3, 1}, 62, 1},
      {{10, 9, 8, 7, 6, 4, 5}, 65, 2},  // 4 is not above half of 10
      {{10, 9, 8, 7, 6, 6, 7}, 67, 1},  // 6 is, and so is 7: the range steps on to the empty bin beyond
      {{6, 4, 0, 2}, 62, 1},            // an empty bin after a bin above half is the last one
  };
  for (const auto& c : kCases) {
    std::vector<int> angles;
    for (size_t i = 0; i < c.counts.size(); ++i) angles.insert(angles.end(), c.counts[i], 60 + static_cast<int>(i));
    const std::vector<AnglePeak> peaks = FindAnglePeaks(angles);
    ASSERT_EQ(peaks.size(), c.peaks) << c.last;
    EXPECT_EQ(std::tuple(peaks.front().angle, peaks.front().first, peaks.front().last), std::tuple(60, 60, c.last));
  }
}

TEST(PostalLineStatistics, ACrowdOfEdgesGrowsIntoTheWholeSymbol) {
  for (const int angle : {0, 30, 90, 160}) {
    SCOPED_TRACE(angle);
    const test::Picture picture = test::Turned(test::DrawSymbol({BARCODE_POSTNET, "555551234"}, 5), angle);
    const QVContourImg source(test::Binary(picture));
    const QVImgLineSet lineSet(source);
    std::vector<ZoneMemberRecord> edges = PostalLineStatistics(source, lineSet).NextLineGroup();
    CollectBarsFromContourLinePairs(source, lineSet, edges);
    ASSERT_TRUE(CheckPostalCodeLines(source, lineSet, edges));

    LineStates states(lineSet.GetLinesVec().size());
    CodeAreaList areas;
    ASSERT_TRUE(QCRPostalCodeLineLocator(source, lineSet, states)
                    .LocatePostalCodes(areas, edges, edges[0].index, 0, QCRPostalCodeLineLocator::Origin::Statistics));
    EXPECT_NEAR(areas[0]->GetEdge(0).GetRealLength(), picture.corners[0].DistanceTo(picture.corners[1]), 5);
  }
}

// Taking what lies under an area takes the edges whose middles lie inside it, not every edge filed in a cell that the
// area touches: an area that ends a few rows into the bars leaves the whole symbol to be grouped.
TEST(PostalLineStatistics, AnAreaTakesOnlyTheEdgesInsideIt) {
  const test::Picture picture = test::DrawSymbol({BARCODE_POSTNET, "555551234"}, 5);
  const QVContourImg source(test::Binary(picture));
  const QVImgLineSet lineSet(source);
  const size_t all = PostalLineStatistics(source, lineSet).NextLineGroup().size();
  ASSERT_GE(all, 12u);
  int top = 0;
  while (std::ranges::none_of(std::views::iota(0, picture.gray.GetCols()),
                              [&](int x) { return picture.gray.at(x, top) < 128; })) {
    ++top;
  }
  const int columns = picture.gray.GetCols();
  // Only the edges along the bars' tops have their middles inside the first area.
  const struct {
    const char* what;
    int bottom;
    size_t least;
    size_t most;
  } kCases[] = {{"above the bars' middles", top + 8, all - 2, all},
                {"over the whole symbol", picture.gray.GetRows(), 0, 0}};
  for (const auto& c : kCases) {
    PostalLineStatistics statistics(source, lineSet);
    statistics.ConsumeInsideQuad(QV_Quad(test::CornersOf({0, 0, columns, c.bottom})));
    const size_t left = statistics.NextLineGroup().size();
    EXPECT_GE(left, c.least) << c.what;
    EXPECT_LE(left, c.most) << c.what;
  }
}

// A line group is offered to the line locator only with six edges or more paired as bars: the first twelve edges of
// a symbol, with the pairing of all but the first few undone.
TEST(PostalLineStatistics, AGroupNeedsSixPairedEdges) {
  const test::Picture picture = test::DrawSymbol({BARCODE_POSTNET, "555551234"}, 5);
  const QVContourImg source(test::Binary(picture));
  const QVImgLineSet lineSet(source);
  std::vector<ZoneMemberRecord> edges = PostalLineStatistics(source, lineSet).NextLineGroup();
  CollectBarsFromContourLinePairs(source, lineSet, edges);
  ASSERT_GE(edges.size(), 12u);
  edges.resize(12);
  ASSERT_TRUE(std::ranges::all_of(edges, &ZoneMemberRecord::paired));
  for (const int paired : {12, 6, 5}) {
    SCOPED_TRACE(paired);
    std::vector<ZoneMemberRecord> some = edges;
    for (size_t i = paired; i < some.size(); ++i) some[i].paired = false;
    EXPECT_EQ(CheckPostalCodeLines(source, lineSet, some), paired >= 6);
  }
}

// The edges run across the bars from the end with the highest key y - x tan t when the bars lean at t of 90 degrees or
// less, from the lowest otherwise; an upright group runs from its rightmost edge.
TEST(PostalLineStatistics, EdgesRunFromTheEndThatTheBarAngleNames) {
  for (const int angle : {0, 30, 160}) {
    SCOPED_TRACE(angle);
    const QVContourImg source(test::Binary(test::Turned(test::DrawSymbol({BARCODE_POSTNET, "555551234"}, 5), angle)));
    const QVImgLineSet lineSet(source);
    const std::vector<ZoneMemberRecord> edges = PostalLineStatistics(source, lineSet).NextLineGroup();
    ASSERT_FALSE(edges.empty());
    const auto& lines = lineSet.GetLinesVec();
    const int barAngle = lines[edges.front().index].GetAngle(AngleDomain::Undirected);
    const double slope = std::tan(MathUtils::ToRadians(barAngle));
    const auto key = [&](const ZoneMemberRecord& edge) {
      const QVPoint middle = lines[edge.index].GetMidPoint();
      return barAngle == 90 ? middle.x : (barAngle > 90 ? -1 : 1) * (middle.y - middle.x * slope);
    };
    for (const ZoneMemberRecord& edge : edges) EXPECT_LE(key(edge), key(edges.front()) + 3) << edge.index;
  }
}

// Two symbols, one above the other: each is one line group, and a stop asked for before the second keeps the area
// of the first.
TEST(PostalLineStatistics, AStopKeepsTheAreasLocatedBeforeIt) {
  const test::Picture symbol = test::DrawSymbol({BARCODE_POSTNET, "555551234"}, 5);
  const int rows = symbol.gray.GetRows();
  test::Picture picture{QVMatrix(2 * rows, symbol.gray.GetCols(), 255), symbol.corners};
  picture.gray.Paste(symbol.gray, {0, 0});
  picture.gray.Paste(symbol.gray, {0, rows});
  const QVContourImg source(test::Binary(picture));
  const QVImgLineSet lineSet(source);

  for (const int groupsBeforeStop : {2, 1, 0}) {
    SCOPED_TRACE(groupsBeforeStop);
    PostalLineStatistics statistics(source, lineSet);
    int groups = 0;
    const CodeAreaList areas =
        LocatePostalCodesAmongLines(statistics, source, lineSet, [&] { return groups++ >= groupsBeforeStop; });
    EXPECT_EQ(areas.size(), static_cast<size_t>(groupsBeforeStop));
  }
}

// Drawn edges on a blank 64 x 64 image, whose index cells are 32 pixels wide: `bars` upright edges 20 pixels long
// standing side by side in the top right cell, from row 6, and `lowBars` more among them from row 11; in the top left
// cell `spokes` short edges in each of six directions
// (0, 27, 45, 90, 135 and 153 degrees), `stacked` upright edges 2 pixels long one above the other, and `slanted` ones
// at 45 degrees.
struct DrawnEdges {
  int bars = 0, spokes = 0, stacked = 0, slanted = 0, lowBars = 0;
  int lowering = 5;  // how much lower the low bars lie
};

QVImgLineSet DrawEdges(const DrawnEdges& drawn) {
  std::vector<QV_ContourLine> lines;
  const auto add = [&](QVPoint start, QVPoint end) { lines.emplace_back(start, end); };
  for (int i = 0; i < drawn.bars; ++i) add({33 + i % 28, 6}, {33 + i % 28, 26});
  for (int i = 0; i < drawn.lowBars; ++i) add({33 + i % 28, 6 + drawn.lowering}, {33 + i % 28, 26 + drawn.lowering});
  const QVPoint kSpokes[] = {{3, 0}, {2, 1}, {2, 2}, {0, 3}, {-2, 2}, {-2, 1}};
  for (int i = 0; i < drawn.spokes; ++i) {
    for (const QVPoint step : kSpokes) {
      const QVPoint middle{4 + 3 * (i % 8), 4 + 3 * (i / 8)};
      add(middle - step, middle + step);
    }
  }
  for (int i = 0; i < drawn.stacked; ++i) add({10, i}, {10, i + 2});
  for (int i = 0; i < drawn.slanted; ++i) add({20, 5 + 2 * i}, {23, 8 + 2 * i});
  return QVImgLineSet(64, 64, std::move(lines), QVSpatialIndex::kDefaultBlockSize);
}

// A crowded cell holds forty middle points or more, or is not looked at. A cell whose directions hold no band is
// passed over for good, and the next crowded cell is searched. A band takes the bars that lie wholly in it.
TEST(PostalLineStatistics, SearchesCellsOfFortyEdgesUntilOneHoldsABand) {
  const struct Case {
    DrawnEdges drawn;
    size_t group;
  } kCases[] = {
      {{.bars = 40}, 40},
      {{.bars = 39}, 0},
      {{.bars = 40, .spokes = 9}, 40},  // the cell of 54 spokes, each direction too thin, is offered first
      // Across the bars the levels are counted in bins of 5 pixels: the low bars, 5 pixels lower, still start in the
      // first bin of the band and so lie wholly in it.
      {{.bars = 30, .lowBars = 10}, 40},
      // 10 pixels lower they reach past the band, whose thin end of 10 bars is no part of it, and are left out.
      {{.bars = 30, .lowBars = 10, .lowering = 10}, 30},
  };
  const QVContourImg source(QVMatrix(64, 64));
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.drawn.bars << " bars, " << c.drawn.lowBars << " low, " << c.drawn.spokes
                                    << " spokes");
    const QVImgLineSet lineSet = DrawEdges(c.drawn);
    const std::vector<ZoneMemberRecord> edges = PostalLineStatistics(source, lineSet).NextLineGroup();
    ASSERT_EQ(edges.size(), c.group);
    for (const ZoneMemberRecord& edge : edges) EXPECT_LT(edge.index, c.drawn.bars + c.drawn.lowBars);
  }
}

// Of a cell without a group, a direction of ten edges or more that hold no band is taken out of the index; one of
// nine is left in it.
TEST(PostalLineStatistics, ADirectionOfNineEdgesStaysInTheIndex) {
  const QVContourImg source(QVMatrix(64, 64));
  const QVImgLineSet lineSet = DrawEdges({.stacked = 31, .slanted = 9});
  PostalLineStatistics statistics(source, lineSet);
  EXPECT_TRUE(statistics.NextLineGroup().empty());
  EXPECT_TRUE(statistics.Index().GetMinBlockWithGivenNumOfPolygons(9).has_value());
  EXPECT_FALSE(statistics.Index().GetMinBlockWithGivenNumOfPolygons(10).has_value());
}

// A group runs across its bars in its direction, whichever way the symbol is turned.
TEST(PostalBlockStatistics, AGroupRunsAcrossItsBarsInItsDirection) {
  for (const int angle : {0, 30, 90, 135, 200, 300}) {
    SCOPED_TRACE(angle);
    const test::Picture picture = test::Turned(test::DrawSymbol({BARCODE_POSTNET, "555551234"}, 4), angle);
    QVContourImg source(test::Binary(picture));
    source.SetOptionBarcodeFormat(BF_POSTALCODE);
    source.ClassifyContours();
    const std::optional<ContourZoneInfo> zone = PostalBlockStatistics(source).NextBlockGroup();
    ASSERT_TRUE(zone.has_value());
    const std::vector<int>& blocks = zone->blockIndices;
    ASSERT_GT(blocks.size(), 10u);
    EXPECT_LE(MathUtils::AngleDistance(zone->directionAngle, angle, 180), 10);

    const double radians = MathUtils::ToRadians(zone->directionAngle);
    const auto along = [&](int block) {
      const QVPoint centre = source.BarBlock(block).center;
      return centre.x * std::cos(radians) + centre.y * std::sin(radians);
    };
    for (size_t i = 1; i < blocks.size(); ++i) EXPECT_GE(along(blocks[i]), along(blocks[i - 1]) - 1.0) << i;
  }
}

// Bars drawn upright, side by side: `tall` bars of one height in a row, each `stagger` quarter pixels lower than the
// one before, then `slanted` bars whose tops lean `shift` pixels to the left of their feet, and below them `low` bars
// of that height in a row of their own; `lying` bars lie flat under both rows.
QVContourImg DrawBars(int tall, int low, int lying, int slanted = 0, int shift = 0, int stagger = 0) {
  QVMatrix binary(220, 260);
  for (int i = 0; i < tall; ++i) binary.Fill({20 + 8 * i, 20 + i * stagger / 4, 3, 30}, kInk);
  for (int i = 0; i < low; ++i) binary.Fill({20 + 8 * i, 90, 3, 30}, kInk);
  for (int i = 0; i < lying; ++i) binary.Fill({20 + 40 * (i % 5), 150 + 12 * (i / 5), 30, 3}, kInk);
  for (int i = 0; i < slanted; ++i) {
    for (int r = 0; r < 30; ++r) binary.Fill({20 + 8 * (tall + i) + (r * shift + 15) / 30, 20 + r, 3, 1}, kInk);
  }
  binary.SetBinary(true);
  QVContourImg source(binary);
  source.SetOptionBarcodeFormat(BF_POSTALCODE);
  source.ClassifyContours();
  return source;
}

// A group needs a cell of at least 15 blocks, 60 % of them within 4 degrees of the commonest direction, and a band
// across the bars, around a level that at least ten of them cover, that holds the middles of more than ten; blocks more
// than 10 degrees off that direction, taken across 0, are left out. A cell without a group is consumed; one too thin to
// look at is left as it was.
TEST(PostalBlockStatistics, GroupsTheBarsOfACrowdedCellThatShareADirectionAndABand) {
  const struct Case {
    const char* rule;
    int tall, low, lying, slanted, shift;
    size_t group;  // 0: none
    bool blocksLeft;
    int stagger = 0;
  } kCases[] = {
      {"fifteen bars crowd a cell", 15, 0, 0, 0, 0, 15, true},
      {"fourteen do not, and stay", 14, 0, 0, 0, 0, 0, true},
      {"a band of ten is too thin", 10, 5, 0, 0, 0, 0, false},
      {"a band of eleven is a group", 11, 5, 0, 0, 0, 11, true},
      {"sixty percent share the direction", 12, 0, 8, 0, 0, 12, true},
      {"fifty-five percent do not", 11, 0, 9, 0, 0, 0, false},
      {"bars 4 degrees off share it", 9, 0, 7, 4, 2, 13, true},
      {"bars 10 degrees off join", 12, 0, 0, 4, 5, 16, true},
      {"bars 12 degrees off do not", 12, 0, 0, 4, 6, 12, true},
      {"staggered bars that cover a level ten deep", 15, 0, 0, 0, 0, 15, true, 13},
      {"staggered bars that cover a level nine deep", 15, 0, 0, 0, 0, 0, false, 14},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rule);
    const QVContourImg source = DrawBars(c.tall, c.low, c.lying, c.slanted, c.shift, c.stagger);
    ASSERT_EQ(source.BarBlockCount(), c.tall + c.low + c.lying + c.slanted);
    PostalBlockStatistics statistics(source);
    const std::optional<ContourZoneInfo> zone = statistics.NextBlockGroup();
    EXPECT_EQ(zone ? zone->blockIndices.size() : 0u, c.group);
    EXPECT_EQ(statistics.Index().GetMinBlockWithGivenNumOfPolygons(1).has_value(), c.blocksLeft);
  }
}

// Around a peak of eleven, the band widens over levels that more than two bars cover, a quarter of the peak being
// less than that: eight bars and three lowered by two thirds of their height, whose middles only three bars cover,
// make a group of eleven; with two lowered the peak is ten and the group of ten too thin.
TEST(PostalBlockStatistics, ABandWidensOverLevelsThatMoreThanTwoBarsCover) {
  for (const int lowered : {3, 2}) {
    SCOPED_TRACE(lowered);
    QVMatrix binary(220, 260);
    for (int i = 0; i < 8; ++i) binary.Fill({20 + 8 * i, 20, 3, 30}, kInk);
    for (int i = 0; i < lowered; ++i) binary.Fill({84 + 8 * i, 40, 3, 30}, kInk);
    // Lying bars fill the cell to a crowd; their direction leaves them out of the group.
    for (int i = 0; i < 5; ++i) binary.Fill({20 + 40 * i, 150, 30, 3}, kInk);
    binary.SetBinary(true);
    QVContourImg source(binary);
    source.SetOptionBarcodeFormat(BF_POSTALCODE);
    source.ClassifyContours();
    ASSERT_EQ(source.BarBlockCount(), 13 + lowered);
    const std::optional<ContourZoneInfo> zone = PostalBlockStatistics(source).NextBlockGroup();
    EXPECT_EQ(zone ? zone->blockIndices.size() : 0u, lowered == 3 ? 11u : 0u);
  }
}

// From one bar edge alone: a long one grows into the symbol; the edge of a short bar under 12 pixels, which would
// grow as well, is not followed.
TEST(PostalLineLocator, GrowsFromASeedLineOfTwelvePixelsOrMore) {
  const test::Picture picture = test::DrawSymbol({.symbology = BARCODE_POSTNET, .data = "555551234", .height = 6}, 4);
  const QVContourImg source(test::Binary(picture));
  const QVImgLineSet lineSet(source);
  const auto& lines = lineSet.GetLinesVec();
  const auto lengthOf = [&](int line) { return lines[line].GetRealLength(); };
  int longest = 0, shortBar = -1;
  for (int line = 0; line < std::ssize(lines); ++line) {
    if (lengthOf(line) > lengthOf(longest)) longest = line;
    const bool upright = MathUtils::AngleDistance(lines[line].GetAngle(), 90, 180) <= 5;
    if (upright && lengthOf(line) >= 8 && lengthOf(line) < 12) shortBar = line;
  }
  ASSERT_GE(shortBar, 0);

  for (const bool fromShortBar : {false, true}) {
    SCOPED_TRACE(fromShortBar);
    LineStates states(lines.size());
    CodeAreaList areas;
    std::vector<ZoneMemberRecord> edges;
    const bool located = QCRPostalCodeLineLocator(source, lineSet, states)
                             .LocatePostalCodes(areas, edges, fromShortBar ? shortBar : longest, 0,
                                                QCRPostalCodeLineLocator::Origin::SeedLine);
    ASSERT_EQ(located, !fromShortBar);
    if (located) {
      EXPECT_NEAR(areas[0]->GetEdge(0).GetRealLength(), picture.corners[0].DistanceTo(picture.corners[1]), 5);
    }
  }
}

struct UprightBar {
  int height;
  int lift = 0;  // of its bottom above the others'
  int gap = 0;   // further pixels before it
};

// Bars 3 pixels wide with their bottoms on row 70, from column 20 at the pitch.
QVMatrix DrawUprightBars(std::span<const UprightBar> bars, int pitch) {
  int x = 20;
  for (const UprightBar& bar : bars) x += bar.gap + pitch;
  QVMatrix image(100, x + 20, kPaper);
  x = 20;
  for (const UprightBar& bar : bars) {
    x += bar.gap;
    image.Fill({x, 70 - bar.lift - bar.height, 3, bar.height}, kInk);
    x += pitch;
  }
  return image;
}

// The area that the bars make as one statistical group, in their order along the row.
std::optional<QuadPoints> LocateUprightBars(std::span<const UprightBar> bars, int pitch) {
  QVContourImg source(DrawUprightBars(bars, pitch));
  source.SetOptionBarcodeFormat(BF_POSTALCODE);
  source.ClassifyContours();
  QVSpatialIndexOfPolygons centres(source.GetBinImgHeight(), source.GetBinImgWidth());
  centres.InsertBlocksToSpatialIndex(source.GetOnedPdf417ConnBlockSet(), QVSpatialIndexOfPolygons::RecordPtType::Center,
                                     source.GetPostalCodeShortestBlockSet());
  QCRPostalCodeContourLocator locator(source, centres);
  BlockFlags flags(source.BarBlockCount());
  ContourZoneInfo zone;
  for (int i = 0; i < source.BarBlockCount(); ++i) zone.blockIndices.push_back(i);
  std::ranges::sort(zone.blockIndices, {}, [&](int i) { return source.BarBlock(i).center.x; });
  CodeAreaList areas;
  if (!locator.LocatePostalCodes(areas, zone, QCRPostalCodeContourLocator::GroupKind::Statistical, flags)) {
    return std::nullopt;
  }
  return areas.front()->GetVertices();
}

// The bars' rectangle, from column 20 to `right` and from row `top` down to their bottoms.
QuadPoints Upright(int right, int top) { return {{{20, top}, {right, top}, {right, 69}, {20, 69}}}; }

// A group of upright bars, all taken at once: a rectangle round the bars it keeps, or nothing. A group is refused when
// four of its blocks are less than a sixth as long as the tallest, or when, of fewer than sixteen bars, it is longer
// along the code than (bars - 1) / 2 times the tallest bar (10 bars of 20 pixels: 90). A block whose centre lies
// farther than the tallest bar's length from the edge nearer that bar's centre is dropped, and so is a mark more than
// eight bar widths beyond the end bar.
TEST(PostalContourLocator, FitsTheBarsItKeepsOrRefusesTheGroup) {
  const struct {
    const char* what;
    int count;
    int height;
    std::vector<std::pair<int, UprightBar>> changed;
    int pitch;
    std::optional<QuadPoints> area;
  } kCases[] = {
      {"twelve bars", 12, 24, {}, 8, Upright(110, 46)},
      {"three blocks under a sixth", 12, 30, {{1, {4}}, {4, {4}}, {7, {4}}}, 8, Upright(110, 40)},
      {"four blocks under a sixth", 12, 30, {{1, {4}}, {4, {4}}, {7, {4}}, {10, {4}}}, 8, std::nullopt},
      {"four blocks of a sixth", 12, 30, {{1, {5}}, {4, {5}}, {7, {5}}, {10, {5}}}, 8, Upright(110, 40)},
      {"ten bars of 20, 83 long", 10, 20, {}, 9, Upright(103, 50)},
      {"ten bars of 20, 92 long", 10, 20, {}, 10, std::nullopt},
      {"sixteen bars are never too long", 16, 20, {}, 10, Upright(172, 50)},
      // The raised block's centre lies 22.5 or 26.5 pixels above the bottom edge.
      {"a raised block within reach", 12, 24, {{6, {10, 18}}}, 8, Upright(110, 42)},
      {"a raised block beyond reach", 12, 24, {{6, {10, 22}}}, 8, Upright(110, 46)},
      // A raised mark 18 pixels beyond the end bar tilts the rectangle so that the group fails; 28 pixels beyond, it
      // is no part of the group.
      {"a mark inside the quiet zone", 13, 24, {{12, {10, 40, 10}}}, 8, std::nullopt},
      {"a mark beyond the quiet zone", 13, 24, {{12, {10, 40, 20}}}, 8, Upright(110, 46)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<UprightBar> bars(c.count, {c.height});
    for (const auto& [index, bar] : c.changed) bars[index] = bar;
    const std::optional<QuadPoints> area = LocateUprightBars(bars, c.pitch);
    ASSERT_EQ(area.has_value(), c.area.has_value());
    if (area) {
      EXPECT_EQ(*area, *c.area);
    }
  }
}

// A group that grows into a postal area is marked used, and the area carries the postal family and the mode of the
// search that found it.
TEST(PostalContourLocator, MarksTheBlocksOfAnAreaAndNamesItsSearch) {
  using Kind = QCRPostalCodeContourLocator::GroupKind;
  QVContourImg source(test::Binary(test::DrawSymbol({BARCODE_POSTNET, "555551234"}, 4)));
  source.SetOptionBarcodeFormat(BF_POSTALCODE);
  source.ClassifyContours();
  PostalBlockStatistics statistics(source);
  const std::optional<ContourZoneInfo> found = statistics.NextBlockGroup();
  ASSERT_TRUE(found.has_value());
  for (const auto& [kind, mode] :
       {std::pair{Kind::Statistical, LM_STATISTICS}, {Kind::ManyBlocks, LM_CONNECTED_BLOCKS}}) {
    SCOPED_TRACE(static_cast<int>(mode));
    QCRPostalCodeContourLocator locator(source, statistics.Index());
    BlockFlags flags(source.BarBlockCount());
    ContourZoneInfo zone = *found;
    CodeAreaList areas;
    ASSERT_TRUE(locator.LocatePostalCodes(areas, zone, kind, flags));
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0]->localizationMode, mode);
    EXPECT_EQ(areas[0]->format.families, family::kPostal);
    for (const int block : zone.blockIndices) EXPECT_TRUE(flags[block] & kBlockUsed) << block;
  }
}

// Fewer than eight bars make no postal area. A failed group is marked used, all it grew to, but a group of one or two
// blocks only as far as it was given: the rest may still belong to another symbol.
TEST(PostalContourLocator, RefusesFewBarsAndMarksAFailedGroup) {
  using Kind = QCRPostalCodeContourLocator::GroupKind;
  constexpr int kModule = 4, kQuietZone = 12 * kModule, kBarPitch = 2 * kModule;
  const test::Picture picture = test::DrawSymbol({BARCODE_POSTNET, "555551234"}, kModule);
  for (const int bars : {7, 8}) {
    SCOPED_TRACE(bars);
    const QVMatrix cut =
        picture.gray.Crop({0, 0, kQuietZone + bars * kBarPitch - kModule / 2, picture.gray.GetRows()}).Clone();
    QVContourImg source(test::Binary({cut, picture.corners}));
    source.SetOptionBarcodeFormat(BF_POSTALCODE);
    source.ClassifyContours();
    const int blocks = source.BarBlockCount();
    ASSERT_EQ(blocks, bars);
    QVSpatialIndexOfPolygons centres(cut.GetRows(), cut.GetCols());
    centres.InsertBlocksToSpatialIndex(source.GetOnedPdf417ConnBlockSet(),
                                       QVSpatialIndexOfPolygons::RecordPtType::Center,
                                       source.GetPostalCodeShortestBlockSet());
    for (const Kind kind : {Kind::FewBlocks, Kind::ManyBlocks}) {
      QCRPostalCodeContourLocator locator(source, centres);
      BlockFlags flags(blocks);
      ContourZoneInfo zone;
      zone.blockIndices = {0, 1};
      CodeAreaList areas;
      EXPECT_EQ(locator.LocatePostalCodes(areas, zone, kind, flags), bars == 8);
      if (bars == 8) continue;
      for (int block = 0; block < blocks; ++block) {
        EXPECT_EQ(flags[block], kind == Kind::ManyBlocks || block < 2 ? kBlockUsed : 0) << block;
      }
    }
  }
}

// Bar widths are uniform by a looser measure the thinner the bars: a mean under 2 allows a mean deviation of 0.4 of
// it, one under 5 allows 0.285, any other 0.21.
TEST(PostalBlockChecks, BarWidthsAreUniformByTheirMeansBracket) {
  const struct {
    std::vector<int> widths;
    bool uniform;
  } kCases[] = {
      {{1, 1, 2}, true},      // mean 1.33, deviation 0.33
      {{1, 1, 3}, false},     // mean 1.67, deviation 0.53
      {{4, 4, 6}, true},      // mean 4.67, deviation 0.19
      {{3, 3, 5}, true},      // mean 3.67, deviation 0.24
      {{3, 3, 6}, false},     // mean 4, deviation 0.33
      {{2, 3, 4, 5}, false},  // mean 3.5, deviation 0.286
      {{8, 10, 12}, true},    // mean 10, deviation 0.133
      {{6, 6, 10}, false},    // mean 7.33, deviation 0.24
      {{0, 0, 0}, false},     // no mean
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsUniformIntervalList(c.widths), c.uniform) << testing::PrintToString(c.widths);
  }
}

// Bars drawn one by one, each `width` pixels wide and 40 high, `pitch` pixels apart. Over 80 bars are no postal code;
// three bars are judged like any longer group.
TEST(PostalBlockChecks, JudgesTheBarCountAndTheLineLengthOfAGroup) {
  constexpr int kHeight = 40, kMargin = 30;
  const struct {
    int bars, width, pitch;
    bool postal;
  } kCases[] = {
      {12, 3, 8, true},
      {80, 3, 8, true},
      {81, 3, 8, false},
      {3, 5, 20, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.bars << " bars of " << c.width << " every " << c.pitch);
    const int cols = 2 * kMargin + (c.bars - 1) * c.pitch + c.width, rows = 2 * kMargin + kHeight;
    QVMatrix gray(rows, cols);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < cols; ++x) {
        const int along = x - kMargin;
        const bool ink = y >= kMargin && y < kMargin + kHeight && along >= 0 && along % c.pitch < c.width &&
                         along / c.pitch < c.bars;
        gray.at(x, y) = ink ? 0 : 255;
      }
    }
    QVContourImg source(test::Binary({gray, {}}));
    source.SetOptionBarcodeFormat(BF_POSTALCODE);
    source.ClassifyContours();
    ASSERT_EQ(source.BarBlockCount(), c.bars);
    std::vector<int> blocks(c.bars);
    std::iota(blocks.begin(), blocks.end(), 0);
    EXPECT_EQ(CheckPostalCodeBlocks(source, blocks), c.postal);
  }
}
// Twenty bars 10 pixels apart fill rows 20 to 60 of the area, 4 pixels wide down to row 40 and 5 below; a short
// 21st bar reaches row 35. The line near the bottom edge lies on row 52 and its retry on row 55; the line near the top
// on row 27 and its retry on row 24, their shares of the height being taken in single precision. A full row of ink
// makes a line cross a single bar; a dotted one, a speck in every gap, makes it cross bars of 5 and 1.
TEST(PostalBlockChecks, AFailedLineIsTriedOnceNearerItsEdge) {
  constexpr int kTop = 20, kBottom = 60, kStep = 40, kLeft = 30, kBars = 20, kPitch = 10;
  const int right = kLeft + kBars * kPitch + 3;
  enum Spoil { Full, Dotted };
  const struct {
    std::vector<std::pair<int, Spoil>> spoiled;
    bool postal;
    float moduleSize;
  } kCases[] = {
      {{}, true, 4},                         // the top line crosses one bar more, so it gives the module size
      {{{52, Dotted}}, true, 5},             // the failed line's runs, not its retry's, are counted
      {{{52, Full}, {55, Full}}, false, 0},  // the retry fails as well
      {{{52, Full}, {56, Full}}, true, 4},
      {{{27, Full}, {24, Full}}, false, 0},
      {{{27, Full}, {23, Full}}, true, 5},  // the top line's single run makes the bottom line the fuller
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.spoiled));
    QVMatrix image(kBottom + 20, right + kLeft, kPaper);
    for (int bar = 0; bar < kBars; ++bar) {
      image.Fill({kLeft + bar * kPitch, kTop, 4, kStep - kTop + 1}, kInk);
      image.Fill({kLeft + bar * kPitch, kStep + 1, 5, kBottom - kStep}, kInk);
    }
    image.Fill({kLeft + kBars * kPitch, kTop, 4, 16}, kInk);
    for (const auto& [row, spoil] : c.spoiled) {
      if (spoil == Full) image.Fill({kLeft, row, right - kLeft + 1, 1}, kInk);
      for (int bar = 0; spoil == Dotted && bar < kBars; ++bar) image.at(kLeft + bar * kPitch + 7, row) = kInk;
    }
    image.SetBinary(true);
    const QVContourImg source(image);
    QCR_CodeArea area(image.GetCols(), image.GetRows());
    area.SetVertices({{{kLeft, kTop}, {right, kTop}, {right, kBottom}, {kLeft, kBottom}}});
    ASSERT_EQ(VerifyPostalCodeArea(source, area), c.postal);
    EXPECT_EQ(area.postal.kind, c.postal ? PostalKind::Undetermined : PostalKind::NotPostal);
    if (c.postal) {
      EXPECT_EQ(area.moduleSize, c.moduleSize);
      EXPECT_EQ(area.format.Confidence(family::kPostal), 100);
      EXPECT_EQ(area.GetBoundingRect(), QVRect(kLeft, kTop, right - kLeft + 1, kBottom - kTop + 1));
    }
  }
}

}  // namespace
}  // namespace quorvex::qcr
