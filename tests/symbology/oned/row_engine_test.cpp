#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "codemodel/reading_angle.h"
#include "platform/core/log.h"
#include "support/function_log.h"
#include "support/temporary_directory.h"
#include "symbology/oned/bar_extent.h"
#include "symbology/oned/format_scoring.h"
#include "symbology/oned/formats/symbologies.h"
#include "symbology/oned/formats/text_rules.h"
#include "symbology/oned/multi_format_decoder.h"
#include "symbology/oned/pattern_matching.h"
#include "symbology/oned/scan_rows.h"
#include "symbology/oned/width_scores.h"
#include "symbology/oned/zone_result.h"
#include "zone_fixture.h"

namespace quorvex::test {
namespace {

using namespace qcr;

const struct {
  int symbology;
  const char* data;
  uint64_t format;
  const char* text;
} kSamples[] = {{BARCODE_CODE128, "Row engine", BF_CODE_128, "Row engine"},
                {BARCODE_EANX, "400638133393", BF_EAN_13, "4006381333931"},
                {BARCODE_C25INTER, "1234567890", BF_ITF, "1234567890"},
                {BARCODE_C25IND, "1234567890", BF_INDUSTRIAL_25, "1234567890"},
                {BARCODE_CODE39, "ROWS-39", BF_CODE_39, "ROWS-39"}};

TEST(RowEngine, JoinsCharactersFromDifferentRowsWhenNoRowIsWhole) {
  for (const auto& sample : kSamples) {
    LinearZone zone(WidthsOf(sample.symbology, sample.data), 3);
    const int width = zone.right - zone.left;
    zone.image.Fill({zone.left + width * 25 / 100, 0, width / 8, 33}, kPaper);
    zone.image.Fill({zone.left + width * 62 / 100, 31, width / 8, 33}, kInk);
    EXPECT_EQ(TextOf(zone.Read(sample.format)), sample.text);
  }
}

TEST(RowEngine, ReadsSlantedBarsAndInkSpread) {
  for (const auto& sample : kSamples) {
    LinearZone zone(WidthsOf(sample.symbology, sample.data), 5);
    const QVMatrix upright = zone.image.Clone();
    for (int y = 0; y < upright.GetRows(); ++y) {
      for (int x = 0; x < upright.GetCols(); ++x) {
        const int from = x + (y - LinearZone::kHeight / 2) / 2;
        zone.image.at(x, y) = upright.IsInk({from, y}) || upright.IsInk({from + 2, y}) ? kInk : kPaper;
      }
    }
    EXPECT_EQ(TextOf(zone.Read(sample.format)), sample.text);
  }
}

TEST(RowEngine, FindsTheGuardsAmongPrintBeyondTheQuietZones) {
  for (const auto& sample : kSamples) {
    std::vector<int> widths = WidthsOf(sample.symbology, sample.data);
    widths.insert(widths.begin(), {2, 1, 4, 12});
    widths.insert(widths.end(), {12, 4, 1, 2});
    EXPECT_EQ(TextOf(LinearZone(widths, 3).Read(sample.format)), sample.text);
  }
}

TEST(RowEngine, CornersLieAtTheGuardsWhicheverWayTheAreaPoints) {
  std::vector<int> widths = WidthsOf(BARCODE_C25INTER, "1234567890");
  widths.insert(widths.end(), {8, 1, 1, 1, 1, 1});
  for (const int firstVertex : {0, 2}) {
    LinearZone zone(widths, 3);
    zone.area.ReorderVertices(firstVertex);
    const OnedResult result = zone.Read(BF_ITF);
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->points[1].x, zone.right - 13 * 3, 1) << firstVertex;
  }
}

// A fragment whose start guard begins past a tenth of the row, at 1100 or 1500, shortens the top and bottom edges by 15
// % at their start ends; a stop guard that ends at 9500 leaves the stop ends, one that ends at 8500 shortens them by 15
// %. Read reversed, the box's corners are turned with the reading.
TEST(RowEngine, TheBoxIsTrimmedToTheFragmentsGuards) {
  const struct {
    int start;
    int end;
    double startShare;  // of the width taken off the start-side end
    double endShare;
  } kCases[] = {{0, 10000, 0, 0},      {1000, 9000, 0, 0}, {1100, 8900, 0.11, 0.11},
                {1500, 9500, 0.15, 0}, {0, 8500, 0, 0.15}, {1500, 8500, 0.15, 0.15}};
  for (const bool reversed : {false, true}) {
    LinearZone zone(WidthsOf(BARCODE_CODE39, "TRIM"), 3, reversed);
    DecodeHints hints{.formats = BF_CODE_39,
                      .formatSpecification = &zone.specification,
                      .formatSpecifications = zone.Specifications()};
    QCROnedDecoder decoder(&zone.area);
    decoder.m_inputs.hints = &hints;
    decoder.mBarcodeFormat = BF_CODE_39;
    decoder.m_inputs.binaryImage = zone.image;
    decoder.m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(BF_CODE_39);
    const OnedResult result = decoder.Decode({reversed ? 1 : 0, -1}, 1);
    ASSERT_EQ(TextOf(result), "TRIM") << reversed;
    const int runs = static_cast<int>(result->elementWidths.size());
    OnedUnit& first = decoder.FragmentUnit(0);
    OnedUnit& last = decoder.FragmentUnit(decoder.FragmentSize() - 1);
    ASSERT_EQ(first.m_nKind, UnitKind::StartGuard);
    ASSERT_EQ(last.m_nKind, UnitKind::StopGuard);
    first.m_nFirstRun = 0;
    last.m_nLastRun = kRowScale;
    const ZoneCorners whole = decoder.ProbeRowsBetweenEdges(runs, reversed, false);
    // Corners 0 and 3 lie on the side that was read first, 1 and 2 on the other.
    const double width = whole[1].x - whole[0].x;
    for (const auto& c : kCases) {
      first.m_nFirstRun = c.start;
      last.m_nLastRun = c.end;
      const ZoneCorners trimmed = decoder.ProbeRowsBetweenEdges(runs, reversed, false);
      EXPECT_NEAR(trimmed[0].x, whole[0].x + c.startShare * width, 1.5) << c.start << ' ' << reversed;
      // The stop ends lose their share of what the start trim left.
      EXPECT_NEAR(trimmed[1].x, whole[1].x - c.endShare * (1 - c.startShare) * width, 1.5) << c.end << ' ' << reversed;
    }
    // A stop guard that was only implied has no place on the row, and trims nothing.
    first.m_nFirstRun = 0;
    last.m_nFirstRun = last.m_nLastRun = 0;
    EXPECT_EQ(decoder.ProbeRowsBetweenEdges(runs, reversed, false), whole) << reversed;
  }
}

// A Code 39 zone read left to right, its decoder keeping the rows for the box to be found again.
// A zone of one symbol, with a decoder of its format set up to read it.
struct DecodedZone {
  LinearZone zone;
  DecodeHints hints;
  QCROnedDecoder decoder{&zone.area};

  DecodedZone(int symbology, const char* text, uint64_t format) : DecodedZone(WidthsOf(symbology, text), format) {}
  DecodedZone(std::vector<int> widths, uint64_t format)
      : zone{std::move(widths), 3},
        hints{.formats = format,
              .formatSpecification = &zone.specification,
              .formatSpecifications = zone.Specifications()} {
    decoder.m_inputs.hints = &hints;
    decoder.mBarcodeFormat = format;
    decoder.m_inputs.binaryImage = zone.image;
    decoder.m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(format);
  }
};

struct DecodedCode39Zone : DecodedZone {
  DecodedCode39Zone() : DecodedZone(BARCODE_CODE39, "TRIM", BF_CODE_39) {}
};

// The box reaches out from the decoded rows (18 to 46) to the outermost rows of 61 runs, when that lies strictly
// between 0.7 and 1.3 times the expected count (86 passes, 87 does not), and takes the area's top or bottom edge where
// a row lies closer to it than 0.15 of the area's height, or where the bars cross a line 3 modules inside it.
TEST(RowEngine, TheBoxTakesTheAreasEdgesWhereTheBarsReachThem) {
  DecodedCode39Zone fixture;
  LinearZone& zone = fixture.zone;
  QCROnedDecoder& decoder = fixture.decoder;
  ASSERT_EQ(TextOf(decoder.Decode({0, -1}, 1)), "TRIM");
  const struct {
    int top;  // of the area; the bars run from 2 to 61, the rows from 4 to 60
    int bottom;
    int expectedRuns;
    int boxTop;
    int boxBottom;
  } kCases[] = {{2, 61, 59, 2, 61},   {2, 61, 86, 2, 61},
                {2, 61, 87, 18, 46},  {-10, 100, 59, -10, 60},  // row 4 lies 14 from the top, within 0.15 x 110
                {-10, 80, 59, 4, 60},  // not within 0.15 x 90, and 3 modules below the top lie no bars
                {-6, 61, 59, -6, 61},  // 3 modules below the top, the bars
                {0, 63, 59, 0, 63}};
  for (const auto& c : kCases) {
    zone.area.SetVertices({{{zone.left, c.top}, {zone.right, c.top}, {zone.right, c.bottom}, {zone.left, c.bottom}}});
    const ZoneCorners corners = decoder.ProbeRowsBetweenEdges(c.expectedRuns, false, false);
    EXPECT_EQ(corners[0].y, c.boxTop) << c.top << ' ' << c.bottom << ' ' << c.expectedRuns;
    EXPECT_EQ(corners[3].y, c.boxBottom) << c.top << ' ' << c.bottom << ' ' << c.expectedRuns;
  }

  // A top row that ends inside the image, more than 20 pixels before the start guard (at 36) where the bottom row
  // begins, leans the start side; a line down at the guard crosses one bar, so the top corner moves in to it.
  zone.area.SetVertices({{{zone.left, 2}, {zone.right, 2}, {zone.right, 61}, {zone.left, 61}}});
  const auto top = std::ranges::find(decoder.m_rows.all, 4, [](const RowRef& row) { return row->m_nRowPos; });
  ASSERT_NE(top, decoder.m_rows.all.end());
  // Ending at 15, 21 pixels before it, the row is straightened too; at 16 (20 before) or 20 (16 before) the side
  // leans on, out to the area's top edge.
  for (const auto& [end, straightened] :
       {std::pair(10, true), std::pair(15, true), std::pair(16, false), std::pair(20, false)}) {
    (*top)->m_ptLine[kStartSide].x = end;
    const int x = decoder.ProbeRowsBetweenEdges(59, false, false)[0].x;
    EXPECT_EQ(x == zone.left, straightened) << end << ' ' << x;
    EXPECT_LE(x, zone.left) << end;
  }
  // Gaps in the guard bar make the line down cross more runs: four still show no bars there, five do.
  (*top)->m_ptLine[kStartSide].x = 10;
  const struct {
    int gapTop;
    int gapBottom;
    int runs;
  } kGaps[] = {{55, 60, 4}, {40, 42, 5}};
  fixture.decoder.m_inputs.binaryImage.Fill({zone.left, 20, 1, 3}, kPaper);
  for (const auto& gap : kGaps) {
    fixture.decoder.m_inputs.binaryImage.Fill({zone.left, gap.gapTop, 1, gap.gapBottom - gap.gapTop + 1}, kPaper);
    const int x = decoder.ProbeRowsBetweenEdges(59, false, false)[0].x;
    EXPECT_EQ(x == zone.left, gap.runs < 5) << gap.runs << ' ' << x;
    fixture.decoder.m_inputs.binaryImage.Fill({zone.left, gap.gapTop, 1, gap.gapBottom - gap.gapTop + 1}, kInk);
  }
}

// A retail symbol takes the area's edge from a nearer row only: within 0.12 of the area's height rather than 0.15.
// Row 4 lies 12 below a top at -8, within 0.12 x 108, and 14 below one at -10, not within 0.12 x 110; neither top has
// bars 3 modules below it, so the box then stops at the row.
TEST(RowEngine, ARetailBoxTakesTheAreasEdgeOnlyWithinATighterMargin) {
  DecodedZone fixture(BARCODE_EANX, "590123412345", BF_EAN_13);
  LinearZone& zone = fixture.zone;
  QCROnedDecoder& decoder = fixture.decoder;
  ASSERT_EQ(TextOf(decoder.Decode({0, -1}, 1)), "5901234123457");
  const struct {
    int top;
    int boxTop;
  } kCases[] = {{-8, -8}, {-10, 4}};
  for (const auto& c : kCases) {
    zone.area.SetVertices({{{zone.left, c.top}, {zone.right, c.top}, {zone.right, 100}, {zone.left, 100}}});
    const ZoneCorners corners = decoder.ProbeRowsBetweenEdges(59, false, false);
    EXPECT_EQ(corners[0].y, c.boxTop) << c.top;
    EXPECT_EQ(corners[3].y, 60) << c.top;
  }
}

// When no row decoded the symbol (none crosses 0.9 x 87 runs), the outermost rows are taken as they were laid, out to
// their line ends, and not to guards that no decoded row vouches for. With 59 expected, the rows of 61 runs beyond
// them carry the box on to their own ends, at the guards.
TEST(RowEngine, TheBoxTakesTheLineEndsOfTheOutermostRowsWhereTheyLieInsideTheImage) {
  DecodedCode39Zone fixture;
  LinearZone& zone = fixture.zone;
  QCROnedDecoder& decoder = fixture.decoder;
  ASSERT_EQ(TextOf(decoder.Decode({0, -1}, 1)), "TRIM");
  // The outermost rows of 61 runs (at 4 and 60) ending at the image's border show no side there: the start side stays
  // where the rows before them put it. (The area, -10 to 80, is too far away for its edges to be taken.)
  const auto laid = zone.area.GetVertices();
  zone.area.SetVertices({{{zone.left, -10}, {zone.right, -10}, {zone.right, 80}, {zone.left, 80}}});
  const auto outermost = [&](int end) {
    for (const RowRef& row : decoder.m_rows.all) {
      if (row->m_nRowPos == 4 || row->m_nRowPos == 60) row->m_ptLine[kStartSide].x = end;
    }
  };
  outermost(0);
  const ZoneCorners inside = decoder.ProbeRowsBetweenEdges(59, false, false);
  EXPECT_EQ(inside[0], QVPoint(zone.left, 4));
  EXPECT_EQ(inside[3], QVPoint(zone.left, 60));
  outermost(zone.left);
  zone.area.SetVertices(laid);
  // The rows were laid 10 pixels beyond the guards on either side.
  const auto [top, bottom] =
      std::ranges::minmax(decoder.m_rows.visited, {}, [](const RowRef& row) { return row->m_nRowPos; });
  for (const RowRef& row : {top, bottom})
    row->m_ptLine = {QVPoint{zone.left - 10, row->m_nRowPos}, {zone.right + 10, row->m_nRowPos}};
  const struct {
    int expectedRuns;
    int startX;
    int stopX;
  } kCases[] = {{87, zone.left - 10, zone.right + 10}, {59, zone.left, zone.right}};
  for (const auto& c : kCases) {
    const ZoneCorners corners = decoder.ProbeRowsBetweenEdges(c.expectedRuns, false, false);
    for (const int corner : {0, 3}) EXPECT_EQ(corners[corner].x, c.startX) << c.expectedRuns << ' ' << corner;
    for (const int corner : {1, 2}) EXPECT_EQ(corners[corner].x, c.stopX) << c.expectedRuns << ' ' << corner;
  }
}

// A row counts as decoded when more than 0.4 of the fragment's units matched on it: only then do the outermost rows
// start at their guards rather than at their line ends (here at the image's border, which no later row moves).
TEST(RowEngine, TheBoxStartsAtTheGuardsOfRowsOnWhichMostUnitsMatched) {
  DecodedCode39Zone fixture;
  LinearZone& zone = fixture.zone;
  QCROnedDecoder& decoder = fixture.decoder;
  ASSERT_EQ(TextOf(decoder.Decode({0, -1}, 1)), "TRIM");
  zone.area.SetVertices({{{zone.left, -10}, {zone.right, -10}, {zone.right, 80}, {zone.left, 80}}});
  for (const RowRef& row : decoder.m_rows.all) row->m_ptLine[kStartSide].x = 0;
  const int fragment = decoder.FragmentSize();
  ASSERT_EQ(fragment, 6);
  for (const auto& [matched, startX] : {std::pair(2, 0), std::pair(3, zone.left)}) {
    for (const RowRef& row : decoder.m_rows.visited) {
      ASSERT_GE(std::ssize(row->m_vecUnitIndices), matched);
      for (size_t u = 0; u < row->m_vecUnitIndices.size(); ++u) {
        decoder.Unit(row->m_vecUnitIndices[u]).m_nScore = std::ssize(row->m_vecUnitIndices) - u <= matched ? 90 : 0;
      }
    }
    const ZoneCorners corners = decoder.ProbeRowsBetweenEdges(59, false, false);
    EXPECT_EQ(corners[0].x, startX) << matched;
    EXPECT_EQ(corners[3].x, startX) << matched;
  }
}

// For a composite's component the box reaches out to the rows whose runs look like those of the outermost decoded
// rows (18 and 46): to rows 4 and 60 when their bars are the same. A row whose runs look only fairly alike (a
// similarity between 40 and 75, from runs one pixel wider) is taken only with as many runs; one that looks less alike
// is not taken, and the next row (56) bounds the box. The corners stay on the sides through the guards.
TEST(RowEngine, AComponentsBoxReachesTheRowsWhoseRunsLookAlike) {
  DecodedCode39Zone fixture;
  LinearZone& zone = fixture.zone;
  QCROnedDecoder& decoder = fixture.decoder;
  ASSERT_EQ(TextOf(decoder.Decode({0, -1}, 1)), "TRIM");
  const auto rowAt = [&](int position) {
    return *std::ranges::find(decoder.m_rows.all, position, [](const RowRef& row) { return row->m_nRowPos; });
  };
  const RowRef bottom = rowAt(60);
  const std::vector<OnedRun> drawn = bottom->m_vecRuns;
  const struct {
    int widened;  // runs from the eleventh on made a pixel wider
    bool dropLast;
    int boxBottom;
  } kCases[] = {{0, false, 60}, {17, false, 60}, {17, true, 56}, {3, false, 56}};
  for (const auto& c : kCases) {
    bottom->m_vecRuns = drawn;
    for (int i = 0; i < c.widened; ++i) ++bottom->m_vecRuns[10 + i].length;
    if (c.dropLast) bottom->m_vecRuns.pop_back();
    const int similarity =
        QV_BinaryImageProbeLine::GetSimilarityScoreForSegmet(bottom->m_vecRuns, rowAt(46)->m_vecRuns);
    if (c.widened == 17) ASSERT_TRUE(similarity > 40 && similarity <= 75) << similarity;
    if (c.widened == 3) ASSERT_LE(similarity, 40);
    const ZoneCorners corners = decoder.ProbeRowsBetweenEdges(59, false, true);
    EXPECT_EQ(corners[0], QVPoint(zone.left, 4)) << c.widened << ' ' << c.dropLast;
    EXPECT_EQ(corners[1], QVPoint(zone.right, 4)) << c.widened << ' ' << c.dropLast;
    EXPECT_EQ(corners[2], QVPoint(zone.right, c.boxBottom)) << c.widened << ' ' << c.dropLast;
    EXPECT_EQ(corners[3], QVPoint(zone.left, c.boxBottom)) << c.widened << ' ' << c.dropLast;
  }
}

// A symbol narrower than 0.6 of the image gets fresh rows through its outermost decoded rows, and a guard found there
// with a score above 50 replaces a corner that its row had not confirmed. The top row's start guard is moved 6 pixels
// out: a fresh row puts the corner back at the bars, unless the row had confirmed its guard or the symbol (230 pixels
// wide) is not narrower than 0.6 of the image (383 pixels).
TEST(RowEngine, AComponentsBoxTakesTheGuardsOfFreshRowsThroughANarrowSymbol) {
  DecodedCode39Zone fixture;
  LinearZone& zone = fixture.zone;
  QCROnedDecoder& decoder = fixture.decoder;
  ASSERT_EQ(TextOf(decoder.Decode({0, -1}, 1)), "TRIM");
  ASSERT_EQ(zone.right - zone.left, 230);
  const RowRef top = *std::ranges::find(decoder.m_rows.all, 18, [](const RowRef& row) { return row->m_nRowPos; });
  top->m_vecRuns[decoder.Unit(top->m_nStartGuardUnit).m_nFirstRun].startPoint.x -= 6;
  // The image's width, whether the row confirmed its guard, and whether the corner moves back.
  const std::tuple<int, bool, bool> kCases[] = {{384, false, true}, {384, true, false}, {383, false, false}};
  for (const auto& [imageWidth, confirmed, movedBack] : kCases) {
    QVMatrix image(zone.image.GetRows(), imageWidth);
    for (int y = 0; y < zone.image.GetRows(); ++y) {
      for (int x = 0; x < zone.image.GetCols(); ++x) image.at(x, y) = zone.image.at(x, y);
    }
    decoder.m_inputs.binaryImage = image;
    top->m_bStartConfirmed = confirmed;
    const ZoneCorners corners = decoder.ProbeRowsBetweenEdges(59, false, true);
    EXPECT_EQ(corners[0].x == zone.left, movedBack) << imageWidth << ' ' << confirmed << ' ' << corners[0].x;
  }
}

// The mean run count that bounds the rows taken for the box leaves out retail rows of fewer than 50 runs. The middle
// row alone is confirmed: cut to 49 runs it is left out and the others give 61, so a row of 70 runs at 60 lies inside
// the window (43 to 79) and bounds the box; cut to 50 it gives the mean itself, the window ends at 65, and row 56 does.
TEST(RowEngine, ARetailBoxLeavesRowsOfFewerThanFiftyRunsOutOfTheMeanRunCount) {
  for (const auto& [middleRuns, boxBottom] : {std::pair(49, 60), std::pair(50, 56)}) {
    DecodedZone fixture(BARCODE_EANX, "590123412345", BF_EAN_13);
    LinearZone& zone = fixture.zone;
    QCROnedDecoder& decoder = fixture.decoder;
    ASSERT_EQ(TextOf(decoder.Decode({0, -1}, 1)), "5901234123457");
    zone.area.SetVertices({{{zone.left, -10}, {zone.right, -10}, {zone.right, 100}, {zone.left, 100}}});
    const auto rowAt = [&](int position) {
      return *std::ranges::find(decoder.m_rows.all, position, [](const RowRef& row) { return row->m_nRowPos; });
    };
    for (const RowRef& row : decoder.m_rows.visited) row->m_bStartConfirmed = false;
    const RowRef middle = rowAt(32);
    ASSERT_TRUE(middle->HasBothGuards() && middle->m_bStopConfirmed);
    middle->m_bStartConfirmed = true;
    middle->m_vecRuns.resize(middleRuns);
    const RowRef last = rowAt(60);
    ASSERT_EQ(last->RunCount(), 61);
    last->m_vecRuns.resize(70, last->m_vecRuns.back());
    EXPECT_EQ(decoder.ProbeRowsBetweenEdges(1, false, false)[3].y, boxBottom) << middleRuns;
  }
}

TEST(RowEngine, ACharacterThatNoRowShowsFailsTheText) {
  for (const auto& sample : kSamples) {
    LinearZone zone(WidthsOf(sample.symbology, sample.data), 3);
    zone.image.Fill({zone.left + (zone.right - zone.left) / 3, 0, 24, LinearZone::kHeight}, kInk);
    EXPECT_EQ(TextOf(zone.Read(sample.format)), "<nothing>");
  }
}

TEST(RowEngine, JoinsAnAddOnOnlyWhenAskedTo) {
  for (const std::string addOn : {"12", "51234"}) {
    for (const bool upsideDown : {false, true}) {
      LinearZone zone(WidthsOf(BARCODE_EANX, "978020137962+" + addOn), 3, upsideDown);
      const OnedResult main = zone.Read(BF_EAN_13);
      EXPECT_EQ(TextOf(main), "9780201379624");
      zone.specification.enableAddOnCode = true;
      EXPECT_FALSE(zone.Read(kAddOnFormats));
      const OnedResult joined = zone.Read(BF_EAN_13);
      ASSERT_EQ(TextOf(joined), "9780201379624-" + addOn);
      EXPECT_EQ(BytesOf(joined), "9780201379624" + addOn);
      EXPECT_NEAR(joined->points[1].x, upsideDown ? zone.left : zone.right, 3);
      // The joined reading keeps the main symbol as it was read and the add-on beside it, and takes the add-on's
      // confidence (below the main symbol's for the five digits here).
      ASSERT_EQ(joined->extraResults.size(), 2u);
      EXPECT_EQ(joined->extraResults[0]->text, "9780201379624");
      EXPECT_EQ(joined->extraResults[1]->text, addOn);
      EXPECT_EQ(joined->confidence, joined->extraResults[1]->confidence);

      LinearZone alone(WidthsOf(BARCODE_EANX, addOn), 3, upsideDown);
      const OnedResult read = alone.Read(kAddOnFormats);
      ASSERT_EQ(TextOf(read), addOn);
      EXPECT_EQ(read->format, addOn.size() == 2 ? BF_TWO_DIGIT_ADD_ON : BF_FIVE_DIGIT_ADD_ON) << addOn;
      // The guard, then each digit with the two-module separator between digits, and nothing after the last.
      EXPECT_EQ(read->elementWidths, WidthsOf(BARCODE_EANX, addOn));
      // The joined width spans the main symbol, the seven-module gap and the add-on.
      if (main) {
        EXPECT_FLOAT_EQ(joined->width, main->width + 7 * main->moduleSize + read->width) << addOn << upsideDown;
      }
    }
  }
}

// An add-on guard that begins at the first element gains 20 over its match score, so it outranks a fit further in.
TEST(RowEngine, AnAddOnGuardAtTheFirstElementRanksFirst) {
  QCR_CodeArea area(100, 20);
  QCROnedDecoder decoder(&area);
  decoder.mBarcodeFormat = kAddOnFormats;
  const QCRIFragmentDecoder& family = EanUpcAddOnFragmentDecoder();
  const PatternTable table = family.GetPatternTable(false);
  FragmentContext context{.pDecoder = &decoder, .pTable = &table};
  context.state.nModuleWidth = kTenthsPerModule;
  context.state.bInGuardSearch = true;
  std::vector<int> widths = {10, 10, 20, 10, 10, 20, 10, 10, 20};
  std::vector<OnedPattern> candidates;
  ASSERT_TRUE(family.MatchGuardPattern(context, {.widths = widths}, true, candidates));
  ASSERT_GE(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].m_nFirstElement, 0);
  EXPECT_EQ(candidates[0].m_nScore, candidates[0].m_nMatchScore + 20);
  EXPECT_LT(candidates[1].m_nScore, candidates[1].m_nMatchScore + 20);
}

// An add-on has no stop guard to end its rows: the box's stop side lies the add-on's width, from its first bar to its
// last as the rows that read all of it measured it, beyond the start side, wherever the outermost rows' lines end.
TEST(RowEngine, AnAddOnsBoxIsAsWideAsTheAddOn) {
  std::vector<int> widths = WidthsOf(BARCODE_EANX, "978473822912+52745");
  widths.erase(widths.begin(), widths.begin() + 60);  // the add-on's guard and digits alone
  DecodedZone fixture(widths, kAddOnFormats);
  fixture.zone.specification.enableAddOnCode = true;
  const LinearZone& zone = fixture.zone;
  QCROnedDecoder& decoder = fixture.decoder;
  const OnedResult result = decoder.Decode({0, -1}, 1);
  ASSERT_EQ(TextOf(result), "52745");
  for (const RowRef& row : decoder.m_rows.all) {
    if (row->m_nRowPos == 4 || row->m_nRowPos == 60)
      row->m_ptLine = {QVPoint{20, row->m_nRowPos}, {200, row->m_nRowPos}};
  }
  const ZoneCorners corners =
      decoder.ProbeRowsBetweenEdges(static_cast<int>(result->elementWidths.size()), false, false);
  for (const int corner : {0, 3}) EXPECT_EQ(corners[corner].x, 20) << corner;
  for (const int corner : {1, 2}) EXPECT_EQ(corners[corner].x, 20 + zone.right - zone.left) << corner;
}

TEST(RowEngine, TheBeginningOfAFiveDigitAddOnIsNoTwoDigitOne) {
  std::vector<int> widths = WidthsOf(BARCODE_EANX, "978473822912+52745");
  widths.resize(widths.size() - 14);
  LinearZone zone(widths, 3);
  zone.specification.enableAddOnCode = true;
  EXPECT_EQ(TextOf(zone.Read(BF_EAN_13)), "9784738229124");
}

// Blur has swallowed the separator behind the second digit of a five-digit add-on, and the crop ends in the light
// that this leaves: the light runs on past the crop, or not, so it counts only as far as it is seen.
TEST(RowEngine, LightThatTheCropCutsShortIsNoQuietZone) {
  constexpr int kModule = 3;
  constexpr int kAddOnStart = 60;  // the element that begins the add-on's guard
  const struct {
    const char* data;
    int lightModules;  // seen behind the second digit
    const char* text;
  } kCases[] = {{"978473822912+52745", 3, "9784738229124"},
                {"978371111986+46425", 3, "9783711119865"},
                {"978473822912+12", 5, "9784738229124-12"}};
  for (const auto& sample : kCases) {
    std::vector<int> widths = WidthsOf(BARCODE_EANX, sample.data);
    if (widths.size() > kAddOnStart + 16) {
      const auto separatorBar = widths.begin() + kAddOnStart + 14;
      separatorBar[-1] += separatorBar[0] + separatorBar[1];
      widths.erase(separatorBar, separatorBar + 2);
    }
    LinearZone zone(widths, kModule);
    zone.specification.enableAddOnCode = true;
    int end = zone.left - 1;
    for (int i = 0; i < kAddOnStart + 13; ++i) end += widths[i] * kModule;
    end += sample.lightModules * kModule;
    zone.image = zone.image.Crop({0, 0, end + 1, LinearZone::kHeight});
    const int bottom = LinearZone::kHeight - LinearZone::kMargin - 1;
    zone.area.SetVertices(
        {{{zone.left, LinearZone::kMargin}, {end, LinearZone::kMargin}, {end, bottom}, {zone.left, bottom}}});
    EXPECT_EQ(TextOf(zone.Read(BF_EAN_13)), sample.text) << sample.data;
  }
}

// Blur that fuses the bars of a five-digit add-on across its one-module spaces leaves wider runs: with the quiet zone
// behind them they begin like a guard and two digits whose parity holds, but that guard is not narrower than the
// digits: in 55883 it is the first digit that is not.
TEST(RowEngine, FusedBarsOfAFiveDigitAddOnAreNoTwoDigitOne) {
  constexpr int kAddOnStart = 60;  // the element that begins the add-on's guard
  constexpr int kGuardElements = 3;
  for (const char* addOn : {"54624", "15315", "55883"}) {
    const std::vector<int> drawn = WidthsOf(BARCODE_EANX, std::string("978473822912+") + addOn);
    std::vector<int> widths(drawn.begin(), drawn.begin() + kAddOnStart + kGuardElements);
    for (size_t i = widths.size(); i < drawn.size(); ++i) {
      const bool isNarrowSpace = i % 2 == 1 && drawn[i] == 1;
      if (isNarrowSpace && i + 1 < drawn.size()) {
        widths.back() += drawn[i] + drawn[i + 1];
        ++i;
      } else {
        widths.push_back(drawn[i]);
      }
    }
    for (const bool upsideDown : {false, true}) {
      LinearZone zone(widths, 3, upsideDown);
      zone.specification.enableAddOnCode = true;
      EXPECT_EQ(TextOf(zone.Read(BF_EAN_13)), "9784738229124") << addOn << upsideDown;
    }
  }
}

TEST(RowEngine, TheLastDigitOfAnAddOnIsTheOneBeforeTheQuietZone) {
  LinearZone zone(WidthsOf(BARCODE_EANX, "978535769416+00"), 3);
  zone.specification.enableAddOnCode = true;
  // With its last bar too wide, the digit 0 fits worse than a 4 made of the separator and its first half.
  zone.image.Fill({zone.right - 3, 0, 1, LinearZone::kHeight}, kInk);
  EXPECT_EQ(TextOf(zone.Read(BF_EAN_13)), "9785357694164-00");
}

TEST(RowEngine, AnItfSymbolThatTheImageCutsBeyondItsAreaIsNotRead) {
  std::vector<int> widths = WidthsOf(BARCODE_C25INTER, "2167361334");
  widths.resize(widths.size() - 11);
  widths.push_back(1);  // what is left of a wide bar makes a stop guard
  for (const bool isAreaShort : {false, true}) {
    LinearZone zone(widths, 3);
    zone.image = zone.image.Crop({0, 0, zone.right + 1, LinearZone::kHeight});
    if (isAreaShort) {
      zone.area.TranslateEdge(1, EdgeMove::Inward, 30);
      zone.area.InitQuad();
    }
    EXPECT_EQ(TextOf(zone.Read(BF_ITF)), isAreaShort ? "<nothing>" : "21673613");
  }
}

// A piece of a longer pattern, such as a row of a stacked symbol, can show the ITF guards: its located area then ends
// where the stop guard begins, and the bars go on behind the guard until the crop ends. The same holds for a start
// guard with bars before it.
TEST(RowEngine, AnItfGuardThatReachesOutOfItsAreaWithBarsBehindItIsNoSymbolEnd) {
  constexpr int kModule = 3;
  constexpr int kStartGuardModules = 4, kStopGuardModules = 5;
  const struct {
    const char* data;
    bool barsFollow;
    bool isAreaShort;
    const char* text;
  } kCases[] = {{"21673613", true, true, "<nothing>"},
                {"41", true, true, "<nothing>"},
                {"21673613", true, false, "21673613"},
                {"21673613", false, true, "21673613"},
                {"41", false, true, "41"}};
  for (const bool atStart : {false, true}) {
    for (const auto& c : kCases) {
      std::vector<int> widths = WidthsOf(BARCODE_C25INTER, c.data);
      // Beyond the guard: a narrow space and a narrow bar, then the crop within the light after them, which leaves
      // less than the four modules of quiet zone.
      const int beyondGuard = c.barsFollow ? 2 : 0;
      const int cropLight = c.barsFollow ? 1 : 2;
      if (c.barsFollow) widths.insert(atStart ? widths.begin() : widths.end(), {1, 1});
      LinearZone zone(widths, kModule);
      int first = zone.left;
      int last = zone.right;
      if (c.isAreaShort && atStart) first += (kStartGuardModules + beyondGuard) * kModule;
      if (c.isAreaShort && !atStart) last -= (kStopGuardModules + beyondGuard) * kModule;
      const int cropStart = atStart ? zone.left - cropLight * kModule : 0;
      const int cropEnd = atStart ? zone.image.GetCols() : zone.right + 1 + cropLight * kModule;
      zone.image = zone.image.Crop({cropStart, 0, cropEnd - cropStart, LinearZone::kHeight});
      first -= cropStart;
      last -= cropStart;
      const int bottom = LinearZone::kHeight - LinearZone::kMargin - 1;
      zone.area.SetVertices(
          {{{first, LinearZone::kMargin}, {last, LinearZone::kMargin}, {last, bottom}, {first, bottom}}});
      EXPECT_EQ(TextOf(zone.Read(BF_ITF)), c.text) << c.data << c.barsFollow << c.isAreaShort << atStart;
    }
  }
}

// Print beyond the quiet zone of an ITF symbol can spell a start guard, which then lies wholly outside the located
// area with no quiet zone of its own. Taken as the symbol's guard, it makes the quiet zone a part of the symbol, so
// that the rows read nothing; in a picture where only some rows take it, the rows that start right and those that
// start from it read the first digits twice between them. It must not be taken, whether the real guard is whole or
// smudged in some of the rows, and also where light as wide as a quiet zone lies before the false guard in turn. The
// symbol's own guard, outside an area that starts among the digits, is still taken where the print beside it leaves
// less than a quiet zone, as nothing then parts it from the area.
TEST(RowEngine, AnItfGuardInThePrintBeyondTheAreaIsNoStartGuard) {
  constexpr int kModule = 3;
  const std::vector<int> kGuardInPrint = {3, 1, 1, 1, 1, 1, 1, 10};     // a false start guard, then the quiet zone
  const std::vector<int> kGuardWithLight = {3, 12, 1, 1, 1, 1, 1, 10};  // the same with light before the false guard
  const std::vector<int> kPrintClose = {3, 3};                          // a bar three modules before the symbol
  const struct {
    const std::vector<int>* print;
    int smudgedRows;
    int areaInsetModules;  // how far into the symbol the located area starts
  } kCases[] = {{&kGuardInPrint, 0, 0},
                {&kGuardInPrint, LinearZone::kHeight / 2, 0},
                {&kGuardWithLight, 0, 0},
                {&kGuardWithLight, LinearZone::kHeight / 2, 0},
                {&kPrintClose, 0, 6}};
  for (const auto& c : kCases) {
    int printModules = 0;
    for (const int width : *c.print) printModules += width;
    std::vector<int> widths = WidthsOf(BARCODE_C25INTER, "251954468820");
    widths.insert(widths.begin(), c.print->begin(), c.print->end());
    LinearZone zone(widths, kModule);
    const int symbolLeft = zone.left + printModules * kModule;
    // The start guard's spaces are filled in the upper rows.
    zone.image.Fill({symbolLeft, 0, 4 * kModule, c.smudgedRows}, kInk);
    const int bottom = LinearZone::kHeight - LinearZone::kMargin - 1;
    const int areaLeft = symbolLeft + c.areaInsetModules * kModule;
    zone.area.SetVertices({{{areaLeft, LinearZone::kMargin},
                            {zone.right, LinearZone::kMargin},
                            {zone.right, bottom},
                            {areaLeft, bottom}}});
    EXPECT_EQ(TextOf(zone.Read(BF_ITF)), "251954468820")
        << c.print->size() << " " << c.print->at(1) << " " << c.smudgedRows << " " << c.areaInsetModules;
  }
}

// The scan of possible formats reads no digits, so it weighs such a guard by its own quiet zone alone, as it weighs one
// inside the area: refused there, print beside a symbol of another format would lower the score of ITF and so change
// the ranks of the formats, and with them how many rows each is read with.
TEST(RowEngine, TheFormatScanWeighsAnItfGuardInThePrintByItsOwnQuietZone) {
  constexpr int kModule = 3;
  const std::vector<int> kGuardWithLight = {3, 12, 1, 1, 1, 1, 1, 10};
  int printModules = 0;
  for (const int width : kGuardWithLight) printModules += width;
  std::vector<int> widths = WidthsOf(BARCODE_EANX, "501234567890");
  widths.insert(widths.begin(), kGuardWithLight.begin(), kGuardWithLight.end());
  const auto itfScores = [&](bool areaTakesPrint) {
    LinearZone zone(widths, kModule);
    const int areaLeft = areaTakesPrint ? zone.left : zone.left + printModules * kModule;
    const int bottom = LinearZone::kHeight - LinearZone::kMargin - 1;
    zone.area.SetVertices({{{areaLeft, LinearZone::kMargin},
                            {zone.right, LinearZone::kMargin},
                            {zone.right, bottom},
                            {areaLeft, bottom}}});
    const PossibleFormatScan request{.formatSpecs = zone.Specifications()};
    for (const OnedFormatScore& entry : ScanOnedPossibleFormats(zone.area, zone.image, request).scores) {
      if (entry.format == BF_ITF) return entry.scores;
    }
    return std::array{-2, -2};
  };
  const std::array<int, 2> inside = itfScores(true);
  EXPECT_GT(inside[0], 0);
  EXPECT_EQ(itfScores(false), inside);
}

// Blur can swallow a narrow bar of an Industrial 2 of 5 digit, and where the guard at that end is blurred away as well,
// the bars before or after the light that this leaves can spell a guard. The light is narrower than the guard and more
// bars follow it inside the located area, so it is no quiet zone; light as wide as a guard behind the real stop guard
// is one, whatever follows it. Rows that still show the real guard and its quiet zone read the symbol, and so does
// narrow light behind the guard with only a bar or two of other print after it.
TEST(RowEngine, LightWhereAnIndustrialBarWasLostIsNoQuietZone) {
  constexpr int kModule = 3;
  constexpr int kGuardModules = 9;
  constexpr int kDigitElements = 10;
  constexpr int kStartElements = 6;
  constexpr int kAllRows = LinearZone::kHeight;
  const std::vector<int> kPrint = {1, 1, 3, 1, 1, 1, 3};  // other print behind the light, four bars
  const struct {
    const char* data;
    int lostBar;  // among the bars of the digits, five to a digit; -1 for none
    int lightModules;
    int damagedRows;  // the bar is lost in the rows above this one, and shows in the rest
    int printBars;    // of the other print behind the light, where no bar is lost
    const char* text;
  } kCases[] = {
      {"1234567851", 8 * 5 + 3, 4, kAllRows, 0, "<nothing>"},  // 5 lost its fourth bar: W N W before the light
      {"9876543210512", 10 * 5 + 3, 5, kAllRows, 0, "<nothing>"},
      {"1012345678", 1 * 5 + 1, 4, kAllRows, 0, "<nothing>"},  // 0 lost its second bar: W W N after the light
      {"1234567851", 8 * 5 + 3, 4, LinearZone::kHeight / 3, 0, "1234567851"},
      {"1012345678", 1 * 5 + 1, 4, LinearZone::kHeight / 3, 0, "1012345678"},
      {"1234567851", -1, 10, kAllRows, 4, "1234567851"},
      {"1234567851", -1, 4, kAllRows, 1, "1234567851"},
      {"1234567851", -1, 4, kAllRows, 2, "1234567851"}};
  for (const auto& c : kCases) {
    const std::vector<int> intact = WidthsOf(BARCODE_C25IND, c.data);
    std::vector<int> widths = intact;
    const int digit = c.lostBar / 5;
    const bool nearStart = c.lostBar >= 0 && digit < 2;
    if (c.lostBar >= 0) {
      const int bar = kStartElements + kDigitElements * digit + 2 * (c.lostBar % 5);
      widths[bar - 1] = c.lightModules;
      widths.erase(widths.begin() + bar, widths.begin() + bar + 2);
      // The guard at that end merges into one bar.
      if (nearStart) {
        widths.erase(widths.begin(), widths.begin() + 5);
        widths.insert(widths.begin(), kGuardModules);
      } else {
        widths.resize(widths.size() - 5);
        widths.push_back(kGuardModules);
      }
    } else {
      // Other print follows the quiet zone, inside the located area.
      widths.push_back(c.lightModules);
      widths.insert(widths.end(), kPrint.begin(), kPrint.begin() + 2 * c.printBars - 1);
    }
    LinearZone zone(widths, kModule);
    const LinearZone whole(intact, kModule);
    for (int y = c.damagedRows; y < LinearZone::kHeight; ++y) {
      for (int x = 0; x < whole.image.GetCols(); ++x) zone.image.at(x, y) = whole.image.at(x, y);
    }
    EXPECT_EQ(TextOf(zone.Read(BF_INDUSTRIAL_25)), c.text) << c.data << ' ' << c.damagedRows << ' ' << c.printBars;
  }
  // A crop that leaves only a little light behind the stop guard still shows the symbol's end.
  LinearZone cut(WidthsOf(BARCODE_C25IND, "1234567851"), kModule);
  cut.image = cut.image.Crop({0, 0, cut.right + 1 + 2 * kModule, LinearZone::kHeight});
  EXPECT_EQ(TextOf(cut.Read(BF_INDUSTRIAL_25)), "1234567851");
}

// Blur at the far end of a photograph can swallow the narrow bar of an Industrial 2 of 5 guard, which leaves its two
// wide bars, and narrow bars of the outer digit next to it: what is left of an 8 at the end, W N W before light, spells
// the stop guard, and of a 9 at the start, W W N after light, the start guard. The light between them and the two wide
// bars is no quiet zone, so no text short of that digit may be read, also where a few rows still show the real guard;
// two bars of other print behind such light, one of them narrow, leave the symbol readable.
TEST(RowEngine, TheTwoWideBarsOfAnIndustrialGuardThatLostItsNarrowBarAreNoOtherPrint) {
  constexpr int kModule = 3;
  constexpr int kStopSideElements = 15;   // the last digit and the stop guard
  constexpr int kStartSideElements = 12;  // the start guard and the first three bars of the first digit
  const std::vector<int> kPrint = {1, 1, 3};
  constexpr int kAllRows = LinearZone::kHeight;
  const struct {
    const char* data;
    bool damagedStop;
    bool damagedStart;
    bool print;        // intact, with two bars of other print behind the stop guard's quiet zone
    int damagedFrom;   // the bars are lost in the rows from this one
    int damagedTo;     // up to this one, and show in the rest
    const char* text;  // rows that see the real guard and are outvoted are no reason to read a shorter text
  } kCases[] = {{"1234567898", true, false, false, 0, kAllRows, "<nothing>"},
                {"9123456789", false, true, false, 0, kAllRows, "<nothing>"},
                {"1234567898", true, false, false, 0, kAllRows * 3 / 4, "<nothing>"},
                {"9123456789", false, true, false, 0, kAllRows * 3 / 4, "<nothing>"},
                {"1234567898", true, false, false, 0, kAllRows / 3, "1234567898"},
                {"9123456789", false, true, false, 0, kAllRows / 3, "9123456789"},
                // A band across the middle, where the rows read first lie, holds fewer than half the rows, yet the
                // merge takes its text from them.
                {"1234567898", true, false, false, kAllRows / 4, kAllRows / 2 + 2, "<nothing>"},
                {"9123456789", false, true, false, kAllRows / 4, kAllRows / 2 + 2, "<nothing>"},
                {"1234567898", false, false, false, 0, kAllRows, "1234567898"},
                {"9123456789", false, false, false, 0, kAllRows, "9123456789"},
                {"1234567898", false, false, true, 0, kAllRows, "1234567898"}};
  for (const auto& c : kCases) {
    const std::vector<int> intact = WidthsOf(BARCODE_C25IND, c.data);
    std::vector<int> widths = intact;
    if (c.damagedStop) {
      // The 8 loses its third and fifth bar, the stop guard its narrow one; blur spreads the light behind the 8.
      widths.resize(widths.size() - kStopSideElements);
      widths.insert(widths.end(), {3, 1, 1, 3, 3, 4, 3, 3, 3});
    }
    if (c.damagedStart) {
      // The start guard loses its narrow bar, the 9 its first and third.
      widths.erase(widths.begin(), widths.begin() + kStartSideElements);
      widths.insert(widths.begin(), {3, 1, 3, 5, 3, 3});
    }
    if (c.print) {
      widths.push_back(4);
      widths.insert(widths.end(), kPrint.begin(), kPrint.end());
    }
    LinearZone zone(widths, kModule);
    if (c.damagedFrom > 0 || c.damagedTo < kAllRows) {
      const LinearZone whole(intact, kModule);
      const int cols = std::min(whole.image.GetCols(), zone.image.GetCols());
      for (int y = 0; y < LinearZone::kHeight; ++y) {
        if (y >= c.damagedFrom && y < c.damagedTo) continue;
        for (int x = 0; x < cols; ++x) zone.image.at(x, y) = whole.image.at(x, y);
      }
    }
    EXPECT_EQ(TextOf(zone.Read(BF_INDUSTRIAL_25)), c.text)
        << c.data << ' ' << c.damagedStop << c.damagedStart << c.print << ' ' << c.damagedFrom << '-' << c.damagedTo;
  }
}

// Code 128 with a start guard of its own, in modules.
std::vector<int> NonStandardCode128Widths() {
  std::vector<int> widths = WidthsOf(BARCODE_CODE128B, "custom");
  std::ranges::copy(std::array{3, 1, 1, 2, 3, 1}, widths.begin());
  return widths;
}

// The non-standard format that describes those guards.
void DescribeNonStandardCode128(QCR_BarcodeFormatSpecification& specification) {
  specification.barcodeFormatIds = BF_NONSTANDARD_BARCODE;
  specification.standardFormat = "bf_code_128";
  specification.code128Subset = "B";
  specification.headModuleRatio = "311231";
  specification.tailModuleRatio = "2331112";
}

TEST(RowEngine, ReadsTheGuardsOfANonStandardFormat) {
  LinearZone zone(NonStandardCode128Widths(), 3);
  DescribeNonStandardCode128(zone.specification);
  const OnedResult result = zone.Read(BF_NONSTANDARD_BARCODE);
  ASSERT_EQ(TextOf(result), "custom");
  EXPECT_EQ(result->format, BF_NONSTANDARD_BARCODE);
  // The name of the standard format is compared whole, and only the formats with guards of their own are named.
  for (const char* unusable : {" bf_code_128", "bf_code_128 ", "BF_CODE128", "BF_ONED"}) {
    zone.specification.standardFormat = unusable;
    EXPECT_FALSE(zone.Read(BF_NONSTANDARD_BARCODE)) << unusable;
  }
  zone.specification.standardFormat = "BF_CODE_128";
  for (const char* unusable : {"31123111111111111111", "3112x1"}) {
    zone.specification.headModuleRatio = unusable;
    EXPECT_FALSE(zone.Read(BF_NONSTANDARD_BARCODE));
  }
}

// A head of Code 128 without a code set tells no start character, unless every module may deviate; the set-up then
// fails but keeps the format it has named.
TEST(RowEngine, ANonStandardCode128HeadNeedsACodeSet) {
  const struct {
    const char* subset;
    int deviation;
    bool applied;
    int startValue;
  } kCases[] = {{"B", 0, true, 104}, {"", 0, false, -1}, {"", 1, true, -1}, {"c", 0, true, -1}};
  for (const auto& c : kCases) {
    LinearZone zone({1}, 3);
    DescribeNonStandardCode128(zone.specification);
    zone.specification.code128Subset = c.subset;
    zone.specification.allModuleDeviation = c.deviation;
    const DecodeHints hints{.formats = BF_NONSTANDARD_BARCODE, .formatSpecifications = zone.Specifications()};
    QCROnedDecoderBase decoder;
    decoder.m_inputs.hints = &hints;
    EXPECT_EQ(decoder.ApplyNonStandardFormat(), c.applied) << c.subset << " " << c.deviation;
    EXPECT_EQ(decoder.m_nonStandard.enabled, c.applied);
    EXPECT_EQ(decoder.m_nonStandard.code128Subset, c.startValue);
    EXPECT_EQ(decoder.mBarcodeFormat, BF_CODE_128);
  }
}

TEST(RowEngine, OnlyTheVariantsOfCode39TurnADecodesMaskIntoCode39) {
  LinearZone zone(WidthsOf(BARCODE_CODE39, "MIX-39"), 3);
  const struct {
    uint64_t formats;
    const char* text;
  } kCases[] = {{BF_CODE_39_EXTENDED, "MIX-39"}, {BF_CODE_39 | BF_CODE_32, "MIX-39"}, {BF_CODE_39 | BF_CODE_128, ""}};
  for (const auto& [formats, text] : kCases) {
    DecodeHints hints{.formats = formats, .formatSpecification = &zone.specification};
    QCROnedDecoder decoder(&zone.area);
    decoder.m_inputs.hints = &hints;
    decoder.m_inputs.binaryImage = zone.image;
    decoder.m_inputs.fragmentDecoder = &Code39FragmentDecoder();
    const OnedResult result = decoder.Decode({0, 1}, 1);
    // Plain Code 39 beside another format is read by that mask, whose guards are no Code 39 guards.
    EXPECT_EQ(result ? result->text : "", text) << formats;
  }
}

// Measured rows are followed outwards to where their bars end, in steps of no less than a twentieth of the rows'
// distance, and of two pixels at most. Rows nearer than ten pixels leave the area as it is. Read backwards, the
// corners begin at the bottom right.
TEST(RowEngine, MeasuredRowsAreFollowedOutToTheEndsOfTheirBars) {
  constexpr int kTop = 10;
  constexpr int kBottom = 189;
  constexpr int kLeft = 20;
  constexpr int kRight = 159;
  const struct {
    int topRow, bottomRow;
    bool reversed;
    bool fitted;
  } kCases[] = {{40, 160, false, true}, {40, 160, true, true}, {96, 105, false, false},
                {95, 105, false, true}, {95, 105, true, true}, {100, 100, true, false}};
  QVMatrix image(200, 180);
  const std::vector<int> widths{1, 2, 3, 1, 1, 4, 2, 1, 3, 3, 1, 2, 4, 1, 2, 2, 1, 3, 1, 2, 2, 1, 4, 3, 1, 1, 2};
  for (int i = 0, x = kLeft; i < static_cast<int>(widths.size()) && x <= kRight; x += 5 * widths[i++]) {
    if (i % 2 == 0) image.Fill({x, kTop, 5 * widths[i], kBottom - kTop + 1}, kInk);
  }
  QCR_CodeArea area(image.GetCols(), image.GetRows());
  const QuadPoints located{{{kLeft, 0}, {kRight, 2}, {kRight, 199}, {kLeft, 197}}};
  area.SetVertices(located);
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "rows at " << c.topRow << " and " << c.bottomRow
                                    << (c.reversed ? " reversed" : ""));
    QCROnedDecoder decoder(&area);
    decoder.m_inputs.widthImage = image;
    decoder.m_inputs.widthArea = &area;
    decoder.m_rows.fromWidths = true;
    for (const int y : {c.topRow, c.bottomRow}) {
      decoder.m_rows.all.push_back(
          MakeRef<QCROnedRowDecoder>(decoder, RowLine{{{kLeft - 5, y}, {kRight + 5, y}}}, c.reversed));
    }
    const ZoneCorners corners = FitCornersToMeasuredRows(decoder, c.reversed);
    if (!c.fitted) {
      const ZoneCorners expected = c.reversed ? ZoneCorners{located[2], located[3], located[0], located[1]} : located;
      EXPECT_EQ(corners, expected);
      continue;
    }
    const int first = c.reversed ? 2 : 0;
    for (const int i : {first, first + 1}) EXPECT_NEAR(corners[i].y, kTop, 2) << i;
    for (const int i : {(first + 2) % 4, (first + 3) % 4}) EXPECT_NEAR(corners[i].y, kBottom, 2) << i;
    EXPECT_EQ(corners[0].x < corners[1].x, !c.reversed);
  }
}

// The steps of that walk halve down to two pixels and no further, however far apart the rows are: rows 100 pixels
// apart start with steps of 40, and of 40, 20, 10, 5 and 2 the last still finds the bars' ends at rows 8 and 172.
TEST(RowEngine, MeasuredRowsAreFollowedInStepsDownToTwoPixels) {
  constexpr int kTop = 8;
  constexpr int kBottom = 172;
  QVMatrix image(200, 180);
  for (int x = 20; x < 160; x += 10) image.Fill({x, kTop, 5, kBottom - kTop + 1}, kInk);
  QCR_CodeArea area(image.GetCols(), image.GetRows());
  area.SetVertices({{{20, 0}, {159, 0}, {159, 199}, {20, 199}}});
  QCROnedDecoder decoder(&area);
  decoder.m_inputs.widthImage = image;
  decoder.m_inputs.widthArea = &area;
  decoder.m_rows.fromWidths = true;
  for (const int y : {40, 140}) {
    decoder.m_rows.all.push_back(MakeRef<QCROnedRowDecoder>(decoder, RowLine{{{15, y}, {164, y}}}, false));
  }
  const ZoneCorners corners = FitCornersToMeasuredRows(decoder, false);
  EXPECT_EQ(corners, (ZoneCorners{{{15, kTop}, {164, kTop}, {164, kBottom}, {15, kBottom}}}));
}

// Measured rows of Code 128 "AC" at 3 pixels a module, with a stray bar of one module before and after the symbol at
// the given gaps. The locator ends its rows at the quiet zones, so the symbol is read only when a guard lies less than
// four modules (12 pixels) from a row's end; the partial read is recorded when it holds more elements than the record.
TEST(RowEngine, MeasuredRowsNeedAGuardNearARowEndAndRecordTheirPartialRead) {
  constexpr int kModule = 3;
  const std::vector<int> symbol = WidthsOf(BARCODE_CODE128B, "AC");
  const struct {
    int before;  // pixels of light between the stray bar and the start guard
    int after;
    int recorded;
    bool read;
  } kCases[] = {{8, 30, 0, true}, {30, 8, 30, true}, {8, 30, 31, true}, {9, 30, 0, false}, {30, 30, 0, false}};
  for (const auto& [before, after, recorded, read] : kCases) {
    SCOPED_TRACE(testing::Message() << before << " before, " << after << " after, " << recorded << " recorded");
    std::vector<int> widths{kModule, before};
    for (const int width : symbol) widths.push_back(width * kModule);
    widths.insert(widths.end(), {after, kModule});
    const int length = std::accumulate(widths.begin(), widths.end(), 0);
    std::vector<MeasuredRow> rows;
    for (const int y : {10, 20, 30}) rows.push_back({widths, {{{0, y}, {length - 1, y}}}});
    QCR_CodeArea area(length, 40);
    DecodeHints hints{.formats = BF_CODE_128};
    QCROnedDecoder decoder(&area);
    decoder.m_inputs.hints = &hints;
    PartialReadRecord record{.score = recorded};
    const OnedResult result = decoder.DecodeRowsForFormat(rows, BF_CODE_128, false, &record);
    EXPECT_EQ(TextOf(result), read ? "AC" : "<nothing>");
    // Without an area of its own the symbol is one row high and as wide as its rows' lines are long, end to end.
    if (result) EXPECT_EQ(std::pair(result->width, result->height), std::pair(length - 1, 1));
    // Start, two characters and the check character of six elements each, and the stop of seven.
    const int elements = static_cast<int>(symbol.size());
    ASSERT_EQ(elements, 31);
    EXPECT_EQ(record.score, read ? std::max(recorded, elements) : recorded);
    EXPECT_EQ(record.format, read && recorded < elements ? BF_CODE_128 : BF_NULL);
  }
}

// Measured rows of an EAN-13 symbol read as UPC-E hold more units than a UPC-E symbol has: they are the left half of
// an EAN-13 and what follows, and their partial read is not recorded as UPC-E's. Read as EAN-13, the same rows record
// theirs.
TEST(RowEngine, MeasuredRowsOfAnEan13ReadAsUpcERecordNoPartialRead) {
  constexpr int kModule = 3;
  std::vector<int> widths{2 * kModule};
  for (const int width : WidthsOf(BARCODE_EANX, "590123412345")) widths.push_back(width * kModule);
  widths.push_back(10 * kModule);
  const int length = std::accumulate(widths.begin(), widths.end(), 0);
  std::vector<MeasuredRow> rows;
  for (const int y : {10, 20, 30}) rows.push_back({widths, {{{0, y}, {length - 1, y}}}});
  for (const uint64_t format : {BF_UPC_E, BF_EAN_13}) {
    SCOPED_TRACE(format);
    QCR_CodeArea area(length, 40);
    DecodeHints hints{.formats = format};
    QCROnedDecoder decoder(&area);
    decoder.m_inputs.hints = &hints;
    PartialReadRecord record;
    decoder.DecodeRowsForFormat(rows, format, false, &record);
    if (format == BF_UPC_E) {
      ASSERT_GE(decoder.FragmentSize(), 10);
      EXPECT_EQ(record.score, 0);
    } else {
      EXPECT_GT(record.score, 0);
      EXPECT_EQ(record.format, BF_EAN_13);
    }
  }
}

// Measured rows that end before the stop pattern are helped by rows across the locator's area, numbered after them: one
// at an eighth of its height for modules of 3 pixels or less, else at an eighth, seven eighths and the middle, in that
// order; an area less than 21 pixels high gets none. Rows that merged no stop guard go on that far only when there are
// exactly three of them: two or four such rows read nothing and get no row added.
TEST(RowEngine, MeasuredRowsAddRowsAcrossTheAreaByTheirModuleWidth) {
  const struct {
    int module;
    int top;
    int bottom;
    std::vector<double> added;  // the relative heights of the rows added
    std::vector<int> rowsAt = {20, 44, 32};
  } kCases[] = {{3, 2, 61, {0.125}}, {4, 2, 61, {0.125, 0.875, 0.5}}, {4, 20, 41, {0.125, 0.875, 0.5}},
                {4, 20, 40, {}},     {4, 2, 61, {}, {20, 44}},        {4, 2, 61, {}, {20, 44, 32, 26}}};
  for (const auto& [module, top, bottom, added, rowsAt] : kCases) {
    SCOPED_TRACE(testing::Message() << module << " pixels a module, " << top << " to " << bottom << ", "
                                    << rowsAt.size() << " rows");
    LinearZone zone(WidthsOf(BARCODE_CODE128B, "AC"), module);
    zone.area.SetVertices({{{zone.left, top}, {zone.right, top}, {zone.right, bottom}, {zone.left, bottom}}});
    std::vector<int> widths = zone.PixelWidths();
    widths.resize(25);  // start, two characters, check character and the stop's first bar
    std::vector<MeasuredRow> rows;
    for (const int y : rowsAt) rows.push_back({widths, {{{zone.left, y}, {zone.left + 200, y}}}});
    DecodeHints hints{.formats = BF_CODE_128};
    QCROnedDecoder decoder(&zone.area);
    decoder.m_inputs.hints = &hints;
    decoder.m_inputs.widthImage = zone.image;
    decoder.m_inputs.widthArea = &zone.area;
    decoder.DecodeRowsForFormat(rows, BF_CODE_128, false);
    ASSERT_EQ(decoder.m_rows.all.size(), rows.size() + added.size());
    for (size_t i = 0; i < added.size(); ++i) {
      const QCROnedRowDecoder& row = *decoder.m_rows.all[rows.size() + i];
      EXPECT_EQ(row.m_nRowPos, static_cast<int>(rows.size() + i));
      EXPECT_NEAR(row.m_ptLine[0].y, top + added[i] * (bottom - top), 1) << i;
    }
  }
}

// A row's decoded span runs from the first run of its start guard to the last pixel of its stop guard's last run, and
// is turned for a row read backwards, the stop's last pixel then counted the other way.
TEST(RowEngine, ARowsSpanEndsAtItsGuards) {
  const std::vector<int> symbol = WidthsOf(BARCODE_CODE128B, "AC");
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "forwards");
    // A stray bar before the symbol and one after it, then light to the row's end.
    std::vector<int> widths{2, 12};
    for (const int width : symbol) widths.push_back(3 * width);
    widths.insert(widths.end(), {12, 2, 9});
    QCR_CodeArea area(400, 40);
    DecodeHints hints{.formats = BF_CODE_128};
    QCROnedDecoder decoder(&area);
    decoder.m_inputs.hints = &hints;
    decoder.m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(BF_CODE_128);
    decoder.BeginFormat(BF_CODE_128, BF_CODE_128);
    const RowRef row = decoder.CreateRowDecoderFromWidths(widths);
    const OnedRun& stop = row->m_vecRuns[2 + symbol.size() - 1];
    const RowLine ends = decoder.GetRowEndPoints(*row, reversed);
    EXPECT_EQ(ends[reversed ? 1 : 0], row->m_vecRuns[2].startPoint);
    const QVPoint stopEnd = stop.startPoint + QVPoint{reversed ? 1 - stop.length : stop.length - 1, 0};
    EXPECT_EQ(ends[reversed ? 0 : 1], stopEnd);
  }
}

// Measured rows read backwards for a list of formats are laid from the far end of their lines; for one format, the
// caller has turned them already and they keep their lines.
TEST(RowEngine, MeasuredRowsReadBackwardsTurnTheirLinesOnlyForAListOfFormats) {
  const std::vector<int> widths{4, 1, 3, 2, 2, 5, 1, 1, 3, 2, 4};
  const std::vector<MeasuredRow> rows{{widths, {{{5, 7}, {60, 9}}}}, {widths, {{{5, 17}, {60, 19}}}}};
  QCR_CodeArea area(80, 30);
  DecodeHints hints{.formats = BF_CODE_128};
  for (const bool list : {true, false}) {
    QCROnedDecoder decoder(&area);
    decoder.m_inputs.hints = &hints;
    const OnedResult result =
        list ? decoder.DecodeRowsForFormats(rows, BF_CODE_128) : decoder.DecodeRowsForFormat(rows, BF_CODE_128, true);
    ASSERT_FALSE(result);
    ASSERT_EQ(decoder.m_rows.all.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const RowLine expected = list ? RowLine{rows[i].line[1], rows[i].line[0]} : rows[i].line;
      EXPECT_EQ(decoder.m_rows.all[i]->m_ptLine[0], expected[0]) << list;
      EXPECT_EQ(decoder.m_rows.all[i]->m_ptLine[1], expected[1]) << list;
    }
  }
}

// A list of formats is tried in a fixed order, whatever order the mask's bits have, and the decoder is left at the
// last format it tried: of two neighbours in the order that both read nothing, the later one. UPC-A is read as EAN-13
// and has no place of its own, so a mask of UPC-A alone tries nothing.
TEST(RowEngine, MeasuredRowsTryTheFormatsOfAListInTheirFixedOrder) {
  constexpr uint64_t kOrder[] = {BF_CODE_39,
                                 BF_EAN_13,
                                 BF_CODE_128,
                                 BF_CODE_93,
                                 BF_CODABAR,
                                 BF_UPC_E,
                                 BF_EAN_8,
                                 BF_ITF,
                                 BF_INDUSTRIAL_25,
                                 BF_MSI_CODE,
                                 BF_CODE_11,
                                 BF_MATRIX_25,
                                 BF_GS1_DATABAR_LIMITED,
                                 BF_TELEPEN};
  const std::vector<int> widths(31, 2);
  const std::vector<MeasuredRow> rows{{widths, {{{0, 5}, {61, 5}}}}};
  QCR_CodeArea area(80, 30);
  for (size_t i = 0; i + 1 < std::size(kOrder); ++i) {
    QCROnedDecoder decoder(&area);
    ASSERT_FALSE(decoder.DecodeRowsForFormats(rows, kOrder[i] | kOrder[i + 1]));
    EXPECT_EQ(decoder.mBarcodeFormat, kOrder[i + 1]) << i;
  }
  QCROnedDecoder decoder(&area);
  decoder.mBarcodeFormat = BF_NULL;
  EXPECT_FALSE(decoder.DecodeRowsForFormats(rows, BF_UPC_A));
  EXPECT_EQ(decoder.mBarcodeFormat, BF_NULL);
}

TEST(RowEngine, AnAddOnFragmentDropsItsOpenEndBeforeItsLengthIsJudged) {
  struct Case {
    int units;      // guard, digits and the open end behind them
    int lastDigit;  // where the last digit ends on the row's scale
    bool valid;
    int kept;
  };
  // An open end after two or five digits goes whether or not the digits reach far enough along the row.
  const Case kCases[] = {{4, 7000, true, 3}, {4, 5000, false, 3}, {7, 5999, false, 6},
                         {7, 6000, true, 6}, {5, 7000, false, 5}, {3, 7000, false, 3}};
  for (const Case& test : kCases) {
    QCROnedDecoderBase decoder;
    decoder.mBarcodeFormat = kAddOnFormats;
    decoder.m_zoneUnits.fragment.clear();
    for (int i = 0; i < test.units; ++i) {
      OnedUnit unit;
      const bool openEnd = i == test.units - 1;
      unit.m_nKind = i == 0 ? UnitKind::StartGuard : openEnd ? UnitKind::Gap : UnitKind::Data;
      unit.m_nLastRun = openEnd ? kRowScale : i == test.units - 2 ? test.lastDigit : 1000 * i;
      decoder.m_zoneUnits.fragment.push_back(decoder.AppendUnit(unit).m_nIndex);
    }
    EXPECT_EQ(decoder.IsFragmentShapeValid(), test.valid) << test.units << " " << test.lastDigit;
    EXPECT_EQ(decoder.FragmentSize(), test.kept) << test.units << " " << test.lastDigit;
  }
}

// A fragment is whole with three units or more, all of them matched; the add-on pair's digits must reach far enough.
TEST(RowEngine, AFragmentIsWholeWithThreeMatchedUnits) {
  using enum UnitKind;
  const struct {
    uint64_t format;
    std::vector<UnitKind> kinds;
    bool valid;
  } kCases[] = {{BF_CODE_128, {StartGuard, StopGuard}, false},
                {BF_CODE_128, {StartGuard, Data, StopGuard}, true},
                {BF_CODE_128, {StartGuard, Gap, StopGuard}, false},
                {kAddOnFormats, {StartGuard, Data}, false},
                {kAddOnFormats, {StartGuard, Data, Data}, true}};
  for (const auto& c : kCases) {
    QCROnedDecoderBase decoder;
    decoder.mBarcodeFormat = c.format;
    decoder.m_zoneUnits.fragment.clear();
    for (const UnitKind kind : c.kinds) {
      OnedUnit unit;
      unit.m_nKind = kind;
      unit.m_nLastRun = 7000;
      decoder.m_zoneUnits.fragment.push_back(decoder.AppendUnit(unit).m_nIndex);
    }
    EXPECT_EQ(decoder.IsFragmentShapeValid(), c.valid) << c.format << " " << c.kinds.size();
  }
}

// A window of runs fits when it reaches from its start, in its direction, no further than the row's active runs, and
// a window of a single run never does.
TEST(RowEngine, ARunWindowFitsWithinTheRowsActiveRuns) {
  using enum RunDirection;
  const struct {
    RunDirection direction;
    int start;
    int count;
    std::optional<int> end;  // none: it does not fit
  } kCases[] = {{Forward, 3, 4, 6},
                {Forward, 3, 5, 7},
                {Forward, 3, 6, std::nullopt},
                {Forward, 3, 1, std::nullopt},
                {Backward, 6, 4, 3},
                {Backward, 6, 5, std::nullopt},
                {Backward, 6, 1, std::nullopt},
                {Backward, 7, 5, 3}};
  QCROnedDecoderBase decoder;
  QCROnedRowDecoder row(decoder, RowLine{{{0, 0}, {99, 0}}}, std::vector<OnedRun>(10));
  row.m_nFirstRun = 3;
  row.m_nLastRun = 7;
  for (const auto& c : kCases) {
    EXPECT_EQ(decoder.CheckRunWindow(c.direction, row, c.start, c.count), c.end)
        << static_cast<int>(c.direction) << " " << c.start << " " << c.count;
  }
}

TEST(RowEngine, ReadsASymbolWithoutGuardsOnlyWhenTheyAreOptional) {
  const struct {
    int symbology;
    const char* data;
    int startRuns;
    int stopRuns;
    uint64_t format;
    const char* text;
  } kCases[] = {{BARCODE_CODE39, "XGUARDLESSX", 10, 10, BF_CODE_39, "GUARDLESS"},
                {BARCODE_CODABAR, "A12345678B", 8, 8, BF_CODABAR, "12345678"},
                {BARCODE_CODE11, "12345678", 6, 6, BF_CODE_11, "12345678-1"},
                {BARCODE_CODE128B, "Guardless", 6, 6, BF_CODE_128, "Guardless"}};
  for (const auto& c : kCases) {
    const std::vector<int> widths = WidthsOf(c.symbology, c.data);
    LinearZone zone({widths.begin() + c.startRuns, widths.end() - c.stopRuns}, 3);
    zone.specification.code128Subset = "B";
    zone.specification.minQuietZoneWidth = 0;  // a bar has to end the last character of Code 128
    EXPECT_FALSE(zone.Read(c.format));
    EXPECT_EQ(TextOf(zone.Read(c.format, true)), c.text);
  }
}

DecodeHints HintsOf(const LinearZone& zone, uint64_t format) {
  return {.formats = format, .formatSpecification = &zone.specification, .formatSpecifications = zone.Specifications()};
}

// A decoder of the one format of the hints, on the zone's image.
void PrepareToRead(QCROnedDecoder& decoder, const LinearZone& zone, DecodeHints& hints) {
  decoder.mBarcodeFormat = hints.formats;
  decoder.m_inputs.hints = &hints;
  decoder.m_inputs.binaryImage = zone.image;
  decoder.m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(hints.formats);
}

// Ready for a pass over the zone in its one format, as a decode begins it.
void PrepareForPass(QCROnedDecoder& decoder, const LinearZone& zone, DecodeHints& hints) {
  PrepareToRead(decoder, zone, hints);
  decoder.BeginFormat(hints.formats, hints.formats);
  decoder.ResetDecodeState(false);
}

// Rows that a guard search may have cut short are read last; unless the format has a middle guard, the first merge
// waits for more rows where the modules are narrow.
TEST(RowEngine, TheRowLoopBeginsWithRowsThatFoundBothSidesAndMoreOfThemForFineModules) {
  const struct {
    int symbology;
    const char* data;
    uint64_t format;
    int modulePixels;
    size_t firstRows;
  } kCases[] = {{BARCODE_EANX, "400638133393", BF_EAN_13, 3, 5},
                {BARCODE_CODE39, "ROWS-39", BF_CODE_39, 2, 3},
                {BARCODE_CODE39, "ROWS-39", BF_CODE_39, 1, 5}};
  for (const auto& c : kCases) {
    LinearZone zone(WidthsOf(c.symbology, c.data), c.modulePixels);
    DecodeHints hints = HintsOf(zone, c.format);
    QCROnedDecoder decoder(&zone.area);
    PrepareToRead(decoder, zone, hints);
    bool read = false;
    const std::vector<std::string> logged = test::FunctionLogLines(
        "currentDecodeRows",
        [&] {
          read = static_cast<bool>(decoder.Decode({0, 2}, 1));
        },
        9);
    ASSERT_TRUE(read) << c.data << " " << c.modulePixels;
    // A clean symbol is whole after the first merge, so no row is taken beyond the first ones.
    EXPECT_EQ(decoder.m_rows.visited.size(), c.firstRows) << c.data << " " << c.modulePixels;
    EXPECT_EQ(logged, std::vector{"currentDecodeRows size : " + std::to_string(c.firstRows)}) << c.data;
  }

  QCROnedDecoderBase decoder;
  const std::vector<OnedRun> runs(3);
  for (const auto& [start, stop] : {std::pair{true, false}, {true, true}, {false, true}, {true, true}}) {
    decoder.m_rows.all.push_back(MakeRef<QCROnedRowDecoder>(decoder, RowLine{}, runs));
    decoder.m_rows.all.back()->m_bSideProbed = {start, stop};
    decoder.m_rows.all.back()->m_nRowPos = static_cast<int>(decoder.m_rows.all.size()) - 1;
  }
  decoder.MoveIncompleteRowsToEnd();
  std::vector<int> order;
  for (const RowRef& row : decoder.m_rows.all) order.push_back(row->m_nRowPos);
  EXPECT_EQ(order, (std::vector{1, 3, 0, 2}));
}

// Of the Code 39 variants neither gets implied guards: its outermost characters stay its text.
TEST(RowEngine, AGuardlessCode39SymbolOfEitherVariantKeepsItsOuterCharacters) {
  const std::vector<int> widths = WidthsOf(BARCODE_CODE39, "XGUARDLESSX");
  LinearZone zone({widths.begin() + 10, widths.end() - 10}, 3);
  for (const uint64_t format : {BF_CODE_39, BF_CODE_39_EXTENDED}) {
    DecodeHints hints = HintsOf(zone, format);
    QCROnedDecoder decoder(&zone.area);
    PrepareToRead(decoder, zone, hints);
    decoder.m_inputs.secondPass = true;
    decoder.BeginFormat(format, format);
    decoder.ResetDecodeState(false);
    EXPECT_EQ(TextOf(decoder.DecodeArea(false)), "GUARDLESS") << format;
  }
}

// A row links to an entry when its unit lies where the entry's merged unit does: a guard within a fifth of the merged
// guard's span at both ends, below it; a character from the run nearest its start, ending within a quarter of its
// span. The row has twelve runs of 100 on the row scale, the first a bar starting at `offset`; the last run of the
// unit is `longer` wider.
TEST(RowEngine, ARowLinksToAnEntryWhereItsUnitLiesWithinTheTolerances) {
  const struct {
    UnitKind kind;
    int offset;
    int longer;
    bool linked;
    int guardSpan = 300;
  } kCases[] = {{UnitKind::StartGuard, 1259, 0, true},
                {UnitKind::StartGuard, 1260, 0, false},
                // A fifth of 303 is 60.6, rounded to 61: 60 off at both ends still links.
                {UnitKind::StartGuard, 1260, 3, true, 303},
                {UnitKind::StartGuard, 1141, 0, true},
                {UnitKind::StopGuard, 1259, 0, true},
                {UnitKind::StopGuard, 1260, 0, false},
                {UnitKind::StartGuard, 1260, -60, false},
                {UnitKind::StopGuard, 1200, 59, true},
                {UnitKind::StopGuard, 1200, 60, false},
                {UnitKind::Data, 1000, 249, true},
                {UnitKind::Data, 1000, 250, false},
                {UnitKind::Data, 1249, 0, true},
                {UnitKind::Data, 1250, 0, false}};
  for (const auto& c : kCases) {
    const bool guard = c.kind != UnitKind::Data;
    QCROnedDecoderBase decoder;
    decoder.mBarcodeFormat = BF_CODE_39;
    decoder.m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(BF_CODE_39);
    decoder.ResetDecodeState(false);
    std::vector<OnedRun> runs(12);
    for (int i = 0; i < 12; ++i) {
      runs[i] = {.index = i, .normalizedLength = 100, .normalizedStart = c.offset + 100 * i, .color = i % 2 ? 0 : 255};
    }
    // A guard of three runs at 1200 to 1500, a character of ten at 1000 to 1999.
    const RunRange runsOfUnit = guard ? RunRange{0, 2} : RunRange{0, 9};
    runs[runsOfUnit.last].normalizedLength += c.longer;
    const RowRef row = MakeRef<QCROnedRowDecoder>(decoder, RowLine{{{0, 0}, {1000, 0}}}, runs);
    decoder.m_rows.visited.push_back(row);

    OnedUnit merged;
    merged.m_nKind = c.kind;
    merged.m_nFirstRun = guard ? 1200 : 1000;
    merged.m_nLastRun = guard ? 1200 + c.guardSpan : 1999;
    merged.Best() = OnedPattern::ForRow(std::array{1, 1, 1}, 5, 90);
    OnedUnit rowUnit = merged;
    rowUnit.m_nFirstRun = runsOfUnit.first;
    rowUnit.m_nLastRun = runsOfUnit.last;
    const int number = c.kind == UnitKind::StopGuard ? kStopEntry : kStartEntry;
    decoder.m_search.entries[number] = {decoder.AppendUnit(merged).m_nIndex, RunDirection::Forward, number};
    const int unit = decoder.AppendUnit(rowUnit).m_nIndex;
    row->m_vecUnitIndices = {unit};
    (c.kind == UnitKind::StopGuard ? row->m_nStopGuardUnit : row->m_nStartGuardUnit) = unit;

    EXPECT_EQ(decoder.SearchEntryOnRow(decoder.m_search.entries[number], 0), c.linked)
        << static_cast<int>(c.kind) << " " << c.offset << " " << c.longer;
    EXPECT_EQ(row->m_nEntryMatch[number], c.linked ? unit : -1) << static_cast<int>(c.kind) << " " << c.offset;
  }
}

// A row of twelve runs of 100 on the row scale, from 1000, the first a bar, that lists one unit over `unitRuns`; the
// decoder's entry 0 stands on `merged`, which is of the same kind and table row.
struct EntryRow {
  EntryRow(uint64_t format, OnedUnit merged, RunRange unitRuns, int phase = 0) {
    decoder.mBarcodeFormat = format;
    decoder.m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(format);
    decoder.ResetDecodeState(false);
    std::vector<OnedRun> runs(12);
    for (int i = 0; i < 12; ++i) {
      runs[i] = {.index = i, .normalizedLength = 100, .normalizedStart = 1000 + 100 * i, .color = i % 2 ? 0 : 255};
    }
    row = MakeRef<QCROnedRowDecoder>(decoder, RowLine{{{0, 0}, {1000, 0}}}, runs);
    decoder.m_rows.visited.push_back(row);
    merged.Best() = OnedPattern::ForRow(std::array{1, 1, 1}, 5, 90);
    OnedUnit listed = merged;
    listed.m_nFirstRun = unitRuns.first;
    listed.m_nLastRun = unitRuns.last;
    entry = {decoder.AppendUnit(merged).m_nIndex, RunDirection::Forward, kStartEntry};
    entry.nPhase = phase;
    decoder.m_search.entries[kStartEntry] = entry;
    unit = decoder.AppendUnit(listed).m_nIndex;
    row->m_vecUnitIndices = {unit};
  }
  bool Search() { return decoder.SearchEntryOnRow(entry, 0); }

  QCROnedDecoderBase decoder;
  RowRef row;
  SearchEntry entry;
  int unit = -1;
};

// A character entry spans as many runs as the format's character has, from a bar in steps of two runs, or from any run
// for the DataBar formats, whose characters begin with either colour; a DataBar Expanded entry on a finder (phase 0)
// spans five runs, on a character eight.
TEST(RowEngine, ACharacterEntrySpansTheRunsOfItsFormatsCharacter) {
  const struct {
    uint64_t format;
    int phase;
    RunRange merged;  // on the row scale
    RunRange unitRuns;
    bool linked;
  } kCases[] = {{BF_CODE_39, 0, {1000, 1999}, {0, 9}, true},
                // The space at 1100 is no place for a character to begin: the bar before it is nearest.
                {BF_CODE_39, 0, {1100, 2099}, {0, 9}, true},
                {BF_CODE_39, 0, {1100, 2099}, {1, 10}, false},
                {BF_EAN_13, 0, {1000, 1399}, {0, 3}, true},
                {kAddOnFormats, 0, {1000, 1599}, {0, 5}, true},
                {BF_GS1_DATABAR_EXPANDED, 0, {1100, 1599}, {1, 5}, true},
                {BF_GS1_DATABAR_EXPANDED, 1, {1100, 1899}, {1, 8}, true},
                {BF_GS1_DATABAR_EXPANDED, 2, {1100, 1899}, {1, 8}, true},
                {BF_GS1_DATABAR_EXPANDED, 0, {1100, 1899}, {1, 8}, false}};
  for (const auto& c : kCases) {
    OnedUnit merged;
    merged.m_nKind = UnitKind::Data;
    merged.m_nFirstRun = c.merged.first;
    merged.m_nLastRun = c.merged.last;
    EntryRow fixture(c.format, merged, c.unitRuns, c.phase);
    EXPECT_EQ(fixture.Search(), c.linked) << c.format << " " << c.phase << " " << c.merged.first;
    EXPECT_EQ(fixture.row->m_nEntryMatch[kStartEntry], c.linked ? fixture.unit : -1) << c.format << " " << c.phase;
  }
}

// A row linked to a start or stop guard that lies inside its window is cut to the guard: the row begins at the
// guard's first run, now at 0 on the row scale, or ends at its last, which then ends where the merged guard does.
TEST(RowEngine, ARowLinkedToAGuardInsideItsWindowIsCutToIt) {
  for (const UnitKind kind : {UnitKind::StartGuard, UnitKind::StopGuard}) {
    const bool start = kind == UnitKind::StartGuard;
    OnedUnit merged;
    merged.m_nKind = kind;
    // 40 beyond the row's guard at both ends, within a fifth of the span of 300.
    merged.m_nFirstRun = start ? 1240 : 1740;
    merged.m_nLastRun = merged.m_nFirstRun + 300;
    EntryRow fixture(BF_CODE_39, merged, start ? RunRange{2, 4} : RunRange{7, 9});
    QCROnedRowDecoder& row = *fixture.row;
    if (!start)
      fixture.decoder.m_search.entries[kStopEntry] =
          fixture.entry = {fixture.entry.nUnit, RunDirection::Backward, kStopEntry};
    (start ? row.m_nStartGuardUnit : row.m_nStopGuardUnit) = fixture.unit;
    ASSERT_TRUE(fixture.Search()) << start;
    if (start) {
      EXPECT_EQ(row.m_nFirstRun, 2);
      EXPECT_EQ(row.m_vecRuns[2].normalizedStart, 0);
    } else {
      EXPECT_EQ(row.m_nLastRun, 9);
      EXPECT_EQ(NormalizedEnd(row.m_vecRuns[9]), merged.m_nLastRun);
    }
  }
}

// Where the row holds no unit at the merged character's place, the runs there are read now; the reading links the row
// only when it shares a table row with the merged character, however well its runs lie. Here the runs read "5".
TEST(RowEngine, ARowReadNowLinksToACharacterEntryOnlyWhenTheyShareATableRow) {
  const std::vector<int> symbol = WidthsOf(BARCODE_CODE39, "5");
  // The character and the gap behind it, between the start and stop characters, and three runs more.
  std::vector<int> widths(symbol.begin() + 10, symbol.begin() + 20);
  widths.insert(widths.end(), {1, 1, 1});
  for (const auto& [character, linked] : {std::pair{'5', true}, {'A', false}}) {
    QCROnedDecoderBase decoder;
    decoder.mBarcodeFormat = BF_CODE_39;
    decoder.m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(BF_CODE_39);
    decoder.BeginFormat(BF_CODE_39, BF_CODE_39);
    decoder.ResetDecodeState(false);
    std::vector<OnedRun> runs;
    int start = 1000;
    for (size_t i = 0; i < widths.size(); ++i) {
      runs.push_back({.index = static_cast<int>(i),
                      .length = 3 * widths[i],
                      .normalizedLength = 100 * widths[i],
                      .normalizedStart = start,
                      .color = i % 2 ? 0 : 255});
      start += 100 * widths[i];
    }
    // Three pixels a module over a line of 300 pixels, 100 on the row scale.
    const int wide = std::ranges::max(widths);
    for (ModuleRecord& quarter : decoder.m_moduleRecords.quarters) {
      quarter.narrowSpace = quarter.narrowBar = 3;
      quarter.wideSpace = quarter.wideBar = 3.0f * wide;
    }
    const RowRef row = MakeRef<QCROnedRowDecoder>(decoder, RowLine{{{0, 0}, {299, 0}}}, runs);
    decoder.m_rows.visited.push_back(row);

    OnedUnit merged;
    merged.m_nKind = UnitKind::Data;
    merged.m_nFirstRun = 1000;
    merged.m_nLastRun = runs[9].normalizedStart + runs[9].normalizedLength - 1;
    const int tableRow = static_cast<int>(kCode39Alphabet.find(character));
    merged.Best() = OnedPattern::ForRow(std::array{1, 1, 1}, tableRow, 90);
    decoder.m_search.entries[kStartEntry] = {decoder.AppendUnit(merged).m_nIndex, RunDirection::Forward, kStartEntry};
    // Nothing on the row has been matched yet.
    OnedUnit unread;
    unread.m_nKind = UnitKind::Gap;
    unread.m_nFirstRun = 0;
    unread.m_nLastRun = static_cast<int>(runs.size()) - 1;
    row->m_vecUnitIndices = {decoder.AppendUnit(unread).m_nIndex};

    EXPECT_EQ(decoder.SearchEntryOnRow(decoder.m_search.entries[kStartEntry], 0), linked) << character;
  }
}

// Another thread that read the symbol confidently ends this decode without a result, whole as its fragment may be.
TEST(RowEngine, AStopRaisedDuringTheRowLoopLeavesNoResult) {
  class StoppedWhileMerging : public QCROnedDecoder {
   public:
    using QCROnedDecoder::QCROnedDecoder;
    DecodeHints* stoppedHints = nullptr;
    void MergeFragments(SearchEntry& left, SearchEntry& right) override {
      QCROnedDecoder::MergeFragments(left, right);
      if (stoppedHints) stoppedHints->stop.Raise();
    }
  };
  for (const bool raises : {false, true}) {
    LinearZone zone(WidthsOf(BARCODE_CODE128, "Row engine"), 3);
    DecodeHints hints = HintsOf(zone, BF_CODE_128);
    StoppedWhileMerging decoder(&zone.area);
    PrepareToRead(decoder, zone, hints);
    decoder.stoppedHints = raises ? &hints : nullptr;
    EXPECT_EQ(TextOf(decoder.Decode({0, 2}, 1)), raises ? "<nothing>" : "Row engine");
  }
}

// A paired loop searches a newest row only for the entries of the half that is not done: skipping the start pair
// leaves the start guard's entry unlinked on that row, skipping the stop pair the stop guard's.
TEST(RowEngine, TheNewestRowIsSearchedOnlyForTheHalvesThatAreNotSkipped) {
  LinearZone zone(WidthsOf(BARCODE_CODE128, "Row engine"), 3);
  DecodeHints hints = HintsOf(zone, BF_CODE_128);
  QCROnedDecoder decoder(&zone.area);
  PrepareForPass(decoder, zone, hints);
  decoder.PlanScanRows();
  decoder.PrepareRowDecoding(false);
  decoder.AlignRowGuards(false);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(decoder.NextRow());
  decoder.MergeGuardsOverRows(GuardSides::Both);
  ASSERT_NE(decoder.m_search.entries[kStartEntry].nUnit, -1);
  ASSERT_NE(decoder.m_search.entries[kStopEntry].nUnit, -1);
  for (const auto& [skipStart, skipStop] : {std::pair{true, false}, {false, true}, {false, false}}) {
    ASSERT_TRUE(decoder.NextRow());
    decoder.SearchOnNewestRow(skipStart, skipStop);
    const QCROnedRowDecoder& newest = *decoder.m_rows.visited.back();
    EXPECT_EQ(newest.m_nEntryMatch[kStartEntry] == -1, skipStart) << skipStart << skipStop;
    EXPECT_EQ(newest.m_nEntryMatch[kStopEntry] == -1, skipStop) << skipStart << skipStop;
  }
}

// The ends of a fragment are completed from the outer entries as they stood after the first merge: entries that the
// merges of later rows moved on stand in for them only where the first ones stood on no unit.
TEST(RowEngine, TheFragmentEndsAreCompletedFromTheFirstOuterEntries) {
  class RecordsTheEnds : public QCROnedDecoder {
   public:
    using QCROnedDecoder::QCROnedDecoder;
    std::vector<std::pair<int, int>> asMerged;  // the outer entries at each merge of them
    std::pair<int, int> completedFrom{-1, -1};
    // Whole only once every row was taken, so that the later rows are searched and merged too.
    bool IsFragmentShapeValid() override {
      return m_rows.cursor + 1 >= std::ssize(m_rows.all) && QCROnedDecoder::IsFragmentShapeValid();
    }
    void MergeFragments(SearchEntry& left, SearchEntry& right) override {
      if (left.nEntry == kStartEntry && right.nEntry == kStopEntry) asMerged.emplace_back(left.nUnit, right.nUnit);
      QCROnedDecoder::MergeFragments(left, right);
    }
    void CompleteFragmentEnds(SearchEntry start, SearchEntry stop, bool /*reversed*/) override {
      completedFrom = {start.nUnit, stop.nUnit};
    }
  };
  LinearZone zone(WidthsOf(BARCODE_CODE128, "Row engine"), 3);
  DecodeHints hints = HintsOf(zone, BF_CODE_128);
  RecordsTheEnds decoder(&zone.area);
  PrepareForPass(decoder, zone, hints);
  decoder.DecodeArea(false);
  ASSERT_GT(decoder.asMerged.size(), 1u);
  ASSERT_GE(decoder.asMerged.front().first, 0);
  EXPECT_NE(decoder.asMerged.back(), decoder.asMerged.front());
  EXPECT_EQ(decoder.completedFrom, decoder.asMerged.front());
}

// Where one side of an EAN-13 or EAN-8 symbol has read its half, the merge of the outer entries takes the middle
// guard beside that side and goes on through it into the other half: the middle guard is merged, and the two sides
// together have read every digit, before the middle entries are paired. UPC-E, with no middle guard, merges none.
TEST(RowEngine, AnOuterEntryThatReadItsHalfGoesOnThroughTheMiddleGuard) {
  class RecordsTheOuterMerge : public QCROnedDecoder {
   public:
    using QCROnedDecoder::QCROnedDecoder;
    int middleGuard = -2;  // as the first merge of the outer entries left it
    int digits = -1;
    void MergeFragments(SearchEntry& left, SearchEntry& right) override {
      QCROnedDecoder::MergeFragments(left, right);
      if (middleGuard != -2 || left.nEntry != kStartEntry || right.nEntry != kStopEntry) return;
      middleGuard = m_search.mergedMiddleGuard;
      digits = m_search.mergedChars[kStartSide] + m_search.mergedChars[kStopSide];
    }
  };
  const struct {
    int symbology;
    const char* data;
    uint64_t format;
    bool throughMiddle;
    int digits;  // the encoded digits, read from one side or the other
  } kCases[] = {{BARCODE_EANX, "400638133393", BF_EAN_13, true, 12},
                {BARCODE_EANX, "9638507", BF_EAN_8, true, 8},
                {BARCODE_UPCE, "0123456", BF_UPC_E, false, 6}};
  for (const auto& [symbology, data, format, throughMiddle, digits] : kCases) {
    SCOPED_TRACE(data);
    LinearZone zone(WidthsOf(symbology, data), 3);
    DecodeHints hints = HintsOf(zone, format);
    RecordsTheOuterMerge decoder(&zone.area);
    PrepareForPass(decoder, zone, hints);
    decoder.DecodeArea(false);
    EXPECT_EQ(decoder.middleGuard != -1, throughMiddle);
    EXPECT_EQ(decoder.digits, digits);
  }
}

// A DataBar fragment whose first unit was read with fewer than the 8 elements of a character is refused before its
// text is built: it began on a finder.
TEST(RowEngine, ADataBarFragmentMustBeginWithACharacterOfEightElements) {
  class AsksForText : public QCRIFragmentDecoder {
   public:
    mutable bool asked = false;
    bool DecodeCharacter(FragmentContext&, ElementWidths, CharacterReading&) const override { return false; }
    bool IsFragmentComplete(const QCROnedDecoderBase& /*decoder*/) const override {
      asked = true;
      return false;
    }
  };
  class GivesFragment : public QCROnedDecoder {
   public:
    using QCROnedDecoder::QCROnedDecoder;
    int firstElements = 0;
    bool IsFragmentShapeValid() override { return true; }
    void CheckFragmentLayout() override {
      m_zoneUnits.fragment.clear();
      for (const int elements : {firstElements, kDataBarCharacterRuns}) {
        OnedUnit& unit =
            AppendGapUnit(1000 * std::ssize(m_zoneUnits.fragment), 1000 * std::ssize(m_zoneUnits.fragment) + 900);
        unit.m_nKind = UnitKind::Data;
        unit.Best().m_nElementCount = elements;
        unit.Best().m_nScore = kFullScore;
        m_zoneUnits.fragment.push_back(unit.m_nIndex);
      }
    }
  };
  for (const int elements : {kDataBarCharacterRuns - 1, kDataBarCharacterRuns}) {
    LinearZone zone(WidthsOf(BARCODE_CODE128, "Row engine"), 3);
    DecodeHints hints = HintsOf(zone, BF_GS1_DATABAR_OMNIDIRECTIONAL);
    const AsksForText texts;
    GivesFragment decoder(&zone.area);
    PrepareForPass(decoder, zone, hints);
    decoder.m_inputs.fragmentDecoder = &texts;
    decoder.firstElements = elements;
    EXPECT_FALSE(decoder.DecodeArea(false)) << elements;
    EXPECT_EQ(texts.asked, elements == kDataBarCharacterRuns) << elements;
  }
}

// Once the rows run out, units that fewer rows agree on are confirmed in at most ten passes, even when every pass
// confirms one and another is still waiting.
TEST(RowEngine, TheRowsRunOutIntoAtMostTenPassesOfConfirmingUnits) {
  class AlwaysOneMorePending : public QCROnedDecoder {
   public:
    using QCROnedDecoder::QCROnedDecoder;
    std::vector<int> confirmedByPasses;
    // Never whole, so that the rows run out; each merge leaves one more unit waiting on the start entry, in the
    // middle of the symbol where nothing else lies.
    bool IsFragmentShapeValid() override { return false; }
    void MergeFragments(SearchEntry& /*left*/, SearchEntry& /*right*/) override {
      if (m_search.pendingUnit[kStartEntry] != -1) return;
      const int at = 3000 + 300 * ++m_queued;
      OnedUnit& unit = AppendGapUnit(at, at + 100);
      unit.m_nKind = UnitKind::Data;
      unit.m_nScore = kFullScore;
      m_search.pendingUnit[kStartEntry] = unit.m_nIndex;
    }
    bool RefineFragmentUnits() override {
      confirmedByPasses.push_back(m_queued - (m_search.pendingUnit[kStartEntry] != -1 ? 1 : 0));
      m_queued = 0;
      return false;
    }

   private:
    int m_queued = 0;
  };
  LinearZone zone(WidthsOf(BARCODE_CODE128, "Row engine"), 3);
  DecodeHints hints = HintsOf(zone, BF_CODE_128);
  AlwaysOneMorePending decoder(&zone.area);
  PrepareToRead(decoder, zone, hints);
  EXPECT_FALSE(decoder.Decode({0, 2}, 1));
  ASSERT_FALSE(decoder.confirmedByPasses.empty());
  for (const int confirmed : decoder.confirmedByPasses) EXPECT_EQ(confirmed, 10);
}

// Rows of fewer than 50 runs between their quiet zones are too short for EAN-13: its record is taken for EAN-8.
TEST(RowEngine, TheFormatScanTakesTheEanRecordOfRowsOfFewerThanFiftyRunsForEan8) {
  const std::vector<int> widths = WidthsOf(BARCODE_CODE128, "ABCDEFGHIJ");
  for (const auto& [runs, format] : {std::pair{49, BF_EAN_8}, std::pair{51, kEanWithMiddleGuard}}) {
    const LinearZone zone(std::vector(widths.begin(), widths.begin() + runs), 3);
    const PossibleFormats scan = ScanOnedPossibleFormats(zone.area, zone.image, {});
    ASSERT_FALSE(scan.stopped) << runs;
    EXPECT_EQ(std::ranges::count(scan.scores, format, &OnedFormatScore::format), 1) << runs;
  }
}

TEST(RowEngine, TheFormatScanGivesUpOnAGratingButNotOnUniformSpaces) {
  LinearZone grating(std::vector(101, 1), 4);
  EXPECT_TRUE(ScanOnedPossibleFormats(grating.area, grating.image, {}).stopped);

  std::vector<int> widths = LinearZone(WidthsOf(BARCODE_C25IND, "0123456789"), 5).PixelWidths();
  for (size_t i = 0; i < widths.size(); ++i) widths[i] += i % 2 == 0 ? 1 : -1;
  LinearZone inkSpread(widths, 1);
  EXPECT_FALSE(ScanOnedPossibleFormats(inkSpread.area, inkSpread.image, {}).stopped);
}

TEST(RowEngine, PlansRowsFromTheMiddleOutwards) {
  // The outermost rows lie a step in from the edges, and the step grows with the height up to 20 pixels, by halving
  // the share of the height, at most to a sixty-fourth.
  const struct {
    int height;
    uint64_t format;
    std::vector<int> first;  // the first planned rows
    std::vector<int> last;   // the last two
  } kCases[] = {{1, BF_CODE_128, {0}, {}},
                {320, BF_CODE_128, {160, 90, 230}, {20, 300}},
                {320, BF_GS1_DATABAR_EXPANDED_STACKED, {160, 85, 235}, {10, 310}},
                {1000, BF_CODE_128, {500}, {15, 985}},
                {4000, BF_CODE_128, {2000}, {62, 3938}}};
  for (const auto& c : kCases) {
    QCROnedDecoderBase decoder;
    decoder.mBarcodeFormat = c.format;
    decoder.m_inputs.binaryImage = QVMatrix(c.height, 10);
    decoder.PlanScanRows();
    const std::vector<int>& rows = decoder.m_rows.planned;
    ASSERT_GE(rows.size(), c.first.size() + c.last.size()) << c.height;
    EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), rows.begin())) << c.height;
    EXPECT_TRUE(std::equal(c.last.begin(), c.last.end(), rows.end() - std::ssize(c.last))) << c.height;
    // Each direction plans again and lays the same rows: the one row of a one-row image is not read twice.
    const std::vector<int> firstPlan = rows;
    decoder.PlanScanRows();
    EXPECT_EQ(decoder.m_rows.planned, firstPlan) << c.height;
  }

  QCROnedDecoderBase decoder;
  decoder.m_inputs.binaryImage = QVMatrix(40, 10);
  decoder.PlanScanRows();
  EXPECT_EQ(decoder.m_rows.planned, (std::vector{20, 11, 29, 6, 15, 24, 33, 8, 17, 26, 35, 4, 13, 22, 31, 2, 38}));
}

// The plan logs the zone image's size first; a zone whose quadrilateral is not convex gets no rows at all, not even
// those of an earlier plan.
TEST(RowEngine, PlansNoRowsInANonConvexZoneAndLogsTheImageSize) {
  const struct {
    const char* name;
    QuadPoints corners;
    bool planned;
  } kCases[] = {{"convex", {QVPoint{0, 0}, QVPoint{9, 0}, QVPoint{9, 39}, QVPoint{0, 39}}, true},
                {"dented", {QVPoint{0, 0}, QVPoint{9, 0}, QVPoint{3, 10}, QVPoint{0, 39}}, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QCR_CodeArea area(10, 40);
    area.SetVertices(c.corners);
    QCROnedDecoderBase decoder;
    decoder.m_inputs.binaryImage = QVMatrix(40, 10);
    decoder.PlanScanRows();
    decoder.m_inputs.area = &area;
    const std::vector<std::string> logged = test::FunctionLogLines(
        "codeAreaBinImg", [&decoder] { decoder.PlanScanRows(); }, 9);
    EXPECT_EQ(logged, std::vector<std::string>{"codeAreaBinImg height:40,width:10"});
    EXPECT_EQ(decoder.m_rows.planned.empty(), !c.planned);
  }
}

// Nothing is read in an empty zone, so every direction that is asked for runs, and each but the first lays half as
// many rows unless either direction of the format is as likely.
TEST(RowEngine, TheSecondDirectionLaysFewerRowsWhereTheFirstIsLikelier) {
  const struct {
    uint64_t format;
    std::array<int, 2> directions;
    bool secondPass;
    float weight;
  } kCases[] = {{BF_CODE_128, {0, 1}, false, 0.5f},
                {BF_CODE_128, {1, 0}, false, 0.5f},
                {BF_CODE_128, {0, 2}, false, 1},
                {BF_CODE_128, {2, 2}, false, 1},
                {BF_EAN_13, {0, 1}, false, 1},
                {BF_GS1_DATABAR_EXPANDED_STACKED, {0, 1}, false, 1},
                {BF_CODE_128, {0, 1}, true, 0.5f},
                {BF_EAN_13, {0, 1}, true, 1},
                {BF_GS1_DATABAR_STACKED, {0, 1}, false, 1},
                {BF_GS1_DATABAR_OMNIDIRECTIONAL, {0, 1}, false, 0.5f},
                {BF_UPC_E, {0, 1}, false, 0.5f}};
  LinearZone zone({1}, 3);
  for (const auto& c : kCases) {
    DecodeHints hints{.formats = c.format};
    const bool dataBar = HasAnyFormat(c.format, BF_GS1_DATABAR);
    const std::unique_ptr<QCROnedDecoder> decoder =
        dataBar ? CreateDataBarDecoder(c.format, &zone.area) : std::make_unique<QCROnedDecoder>(&zone.area);
    decoder->m_inputs.hints = &hints;
    decoder->m_inputs.binaryImage = zone.image;
    // The stacked form has no decoder of its own: the omnidirectional one reads its rows.
    const uint64_t read = c.format == BF_GS1_DATABAR_STACKED ? BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL : c.format;
    decoder->m_inputs.fragmentDecoder = dataBar ? GetDataBarFragmentDecoder(read) : GetFragmentDecoderForFormat(read);
    ASSERT_TRUE(decoder->m_inputs.fragmentDecoder);
    decoder->m_inputs.secondPass = c.secondPass;
    EXPECT_FALSE(decoder->Decode(c.directions, 1));
    EXPECT_FLOAT_EQ(decoder->m_rows.weight, c.weight) << c.format << " " << c.directions[0] << c.directions[1];
  }
}

// A zone that gives nothing logs how many directions it read, unless it may carry an add-on: that one goes on to the
// retry beside the add-on's gap, and an empty zone has no gap, so it ends without a word.
TEST(RowEngine, AnEmptyZoneLogsTheDirectionsItRead) {
  const struct {
    uint64_t format;
    std::array<int, 2> directions;
    const char* line;  // empty: none
  } kCases[] = {{BF_CODE_128, {2, 2}, "QCROnedDecoderBase::Decode DecodeInnerCount 0, mBarcodeFormat 2"},
                {BF_CODE_128, {1, 0}, "QCROnedDecoderBase::Decode DecodeInnerCount 2, mBarcodeFormat 2"},
                {BF_MATRIX_25, {0, 2}, "QCROnedDecoderBase::Decode DecodeInnerCount 1, mBarcodeFormat 0"},
                {BF_EAN_13, {0, 1}, ""}};
  LinearZone zone({1}, 3);
  for (const auto& c : kCases) {
    const TemporaryDirectory directory;
    const std::string logs = directory.Path("logs");
    QVLog::InitLog(directory.Write("log.ini", "Level = 9\nMode=2\nDirectory=" + logs + "\n"));
    DecodeHints hints{.formats = c.format};
    QCROnedDecoder decoder(&zone.area);
    decoder.m_inputs.hints = &hints;
    decoder.m_inputs.binaryImage = zone.image;
    decoder.m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(c.format);
    EXPECT_FALSE(decoder.Decode(c.directions, 1));
    QVLog::OutputCacheLog();
    QVLog::SetLevel(0);
    std::ifstream file(logs + "/log.txt");
    std::vector<std::string> found;
    for (std::string line; std::getline(file, line);) {
      if (const size_t at = line.find("QCROnedDecoderBase::Decode"); at != std::string::npos)
        found.push_back(line.substr(at));
    }
    EXPECT_EQ(found, c.line[0] ? std::vector<std::string>{c.line} : std::vector<std::string>{}) << c.format;
  }
}

// A DataBar symbol's element widths begin with a space, those of the other formats with a bar.
TEST(RowEngine, TheModuleRowOfADataBarSymbolBeginsWithASpace) {
  const struct {
    uint64_t format;
    const char* modules;
  } kCases[] = {{BF_CODE_128, "110111"},
                {BF_GS1_DATABAR_OMNIDIRECTIONAL, "001000"},
                {BF_GS1_DATABAR_LIMITED, "001000"},
                {BF_GS1_DATABAR_EXPANDED_STACKED, "001000"}};
  for (const auto& c : kCases) {
    QCROnedDecoderBase decoder;
    decoder.mBarcodeFormat = c.format;
    const codec::BitMatrix row = decoder.BuildRowBitMatrix(std::array{2, 1, 3});
    std::string modules;
    for (int x = 0; x < row.getWidth(); ++x) modules += row.get(x, 0) ? '1' : '0';
    EXPECT_EQ(modules, c.modules);
  }
}

// Rows of DataBar finder units, as a failed read leaves them visited: each finder covers five runs of its row.
class FinderRows {
 public:
  struct Finder {
    int value;
    int score;
  };

  explicit FinderRows(uint64_t format) : m_area(200, 60), decoder(&m_area) {
    m_area.SetVertices({{{0, 0}, {200, 0}, {200, 60}, {0, 60}}});
    m_area.moduleSize = 2;
    decoder.mBarcodeFormat = format;
  }

  RowRef AddRow(std::vector<int> widths, std::vector<Finder> finders) {
    const RowRef row = decoder.CreateRowDecoderFromWidths(widths);
    for (size_t k = 0; k < finders.size(); ++k) {
      OnedUnit unit;
      unit.m_nFirstRun = static_cast<int>(5 * k);
      unit.m_nLastRun = unit.m_nFirstRun + 4;
      unit.m_nKind = UnitKind::Data;
      unit.m_nScore = unit.Best().m_nScore = finders[k].score;
      unit.Best().m_nElementCount = 5;
      unit.Best().m_nFinderValue = finders[k].value;
      row->m_vecUnitIndices.push_back(decoder.AppendUnit(unit).m_nIndex);
    }
    return row;
  }

  QCR_CodeArea m_area;
  QCROnedDecoderBase decoder;
};

// A stacked DataBar zone that gave no text records how well its rows show finders, and where each finder of the
// fragment lies across the area: the centres of its five runs in percent of the area's width, rounded half up.
TEST(RowEngine, AStackedZoneWithoutTextRecordsItsFindersOnlyWhenItRatesBetter) {
  constexpr std::array<int, 5> kFinderThree = {5, 12, 20, 27, 32};  // centres 9, 24, 39, 54, 64 of 200 pixels
  constexpr std::array<int, 5> kFinderFive = {31, 34, 40, 46, 49};  // 62, 67, 79, 92, 97
  const auto reversedOf = [](std::array<int, 5> centres) {
    std::ranges::reverse(centres);
    return centres;
  };
  const struct {
    uint64_t format;
    bool firstRow;  // the row that shows finder 3 alone, with its first and third runs the longest
    bool reversed;
    bool recorded;
    int score;
  } kCases[] = {
      // Rows of 1 and 2 finders: the better counts, 2 finders of mean 85 rate trunc(0.2 x 10 + 0.8 x 85).
      {BF_GS1_DATABAR_OMNIDIRECTIONAL, true, false, true, 70},
      {BF_GS1_DATABAR_EXPANDED, true, true, true, 70},
      {BF_GS1_DATABAR_OMNIDIRECTIONAL, false, false, true, 70},
      {BF_CODE_128, true, false, false, 0},
      // A single group of the expanded stacked form rates 0, which is no better than nothing.
      {BF_GS1_DATABAR_EXPANDED_STACKED, true, false, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.format << (c.firstRow ? " with" : " without") << " the first row"
                                    << (c.reversed ? ", reversed" : ""));
    FinderRows rows(c.format);
    const std::vector<int> widths = {10, 20, 10, 10, 10, 5, 5, 20, 5, 5};
    if (c.firstRow) rows.decoder.m_rows.visited.push_back(rows.AddRow({20, 10, 20, 10, 10}, {{3, 60}}));
    const RowRef second = rows.AddRow(widths, {{3, 80}, {5, 90}});
    rows.decoder.m_rows.visited.push_back(second);
    // As many finders as the row before, of a lower mean: the row before, the first with the most, gives the mean.
    rows.decoder.m_rows.visited.push_back(rows.AddRow(widths, {{3, 80}, {5, 60}}));
    const std::vector<int>& units = second->m_vecUnitIndices;  // the row's own gap unit, then its finders
    rows.decoder.m_zoneUnits.fragment = {units.front(), units.end()[-2], units.back()};

    EXPECT_EQ(rows.decoder.DecodeStackedRows(c.reversed), c.recorded);
    const ScanRowsInfo& record = rows.decoder.m_inputs.scanRowsInfo;
    EXPECT_EQ(record.score, c.score);
    if (!c.recorded) continue;
    EXPECT_EQ(record.stackedFormat, c.format);
    ASSERT_EQ(record.rows.size(), 1u);
    const std::vector<ScanRowSegment>& segments = record.rows[0].segments;
    ASSERT_EQ(segments.size(), 2u);
    // Each finder is placed by the first row that shows it.
    const std::array<int, 5> three = c.firstRow ? kFinderThree : std::array{2, 10, 17, 22, 27};
    const int threeLongest = c.firstRow ? 0 : 1;
    const auto centres = [](const ScanRowSegment& segment) {
      return std::array<int, 5>{segment.runCentres[0], segment.runCentres[1], segment.runCentres[2],
                                segment.runCentres[3], segment.runCentres[4]};
    };
    EXPECT_EQ(centres(segments[0]), c.reversed ? reversedOf(three) : three);
    EXPECT_EQ(segments[0].longestRun, c.reversed ? 4 - threeLongest : threeLongest);
    EXPECT_EQ(centres(segments[1]), c.reversed ? reversedOf(kFinderFive) : kFinderFive);
    EXPECT_EQ(segments[1].longestRun, 2);
    // The same rows again rate no better, and a group of one row is no stacked row at all.
    EXPECT_FALSE(rows.decoder.DecodeStackedRows(c.reversed));
    rows.decoder.m_inputs.scanRowsInfo.score = 0;
    const RowList single = {second};
    EXPECT_FALSE(rows.decoder.RecordStackedRows({&single, 1}));
    EXPECT_EQ(rows.decoder.m_inputs.scanRowsInfo.score, 0);
  }
}

// Groups of the expanded stacked form: more than ten rows add 10, and as many groups as the area is known to have
// rows add the number of rows; the rating goes no higher than 100.
TEST(RowEngine, StackedRowGroupsRateByTheirFindersAndRows) {
  const struct {
    size_t groups;
    size_t rowsPerGroup;
    size_t knownRows;
    int score;
    int findersPerRow = 1;
    size_t extraRowsInLastGroup = 0;
  } kCases[] = {{2, 5, 0, 74},
                {2, 6, 0, 84},
                // Eleven rows in all are more than ten: the bonus of 10.
                {2, 5, 0, 84, 1, 1},
                {2, 6, 2, 96},
                {3, 6, 2, 85},
                {2, 6, 3, 96},
                {12, 2, 12, 0},
                // 4 finders of 90: trunc(0.2 x 50 + 0.8 x 90) + 10 = 92.
                {2, 6, 0, 92, 2},
                // 8 finders of 90: trunc(0.2 x 80 + 0.8 x 90) + 10 + 12 rows = 110.
                {2, 6, 2, 100, 4}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.groups << "x" << c.rowsPerGroup << " known " << c.knownRows);
    FinderRows rows(BF_GS1_DATABAR_EXPANDED_STACKED);
    rows.m_area.scanRows.rows.resize(c.knownRows);
    std::vector<RowList> groups(c.groups);
    for (RowList& group : groups) {
      const size_t rowCount = c.rowsPerGroup + (&group == &groups.back() ? c.extraRowsInLastGroup : 0);
      for (size_t r = 0; r < rowCount; ++r) {
        std::vector<int> widths;
        std::vector<FinderRows::Finder> finders;
        for (int k = 0; k < c.findersPerRow; ++k) {
          widths.insert(widths.end(), {10, 20, 10, 10, 10});
          finders.push_back({k + 1, 90});
        }
        group.push_back(rows.AddRow(widths, finders));
      }
    }
    EXPECT_EQ(rows.decoder.RecordStackedRows(groups), c.score > 0);
    EXPECT_EQ(rows.decoder.m_inputs.scanRowsInfo.score, c.score);
    EXPECT_EQ(rows.decoder.m_inputs.scanRowsInfo.rows.size(), c.score > 0 ? c.groups : 0);
  }
}

// Ink spread turns an EAN digit 1 into a 7 and a 2 into an 8 (their edge-to-edge distances are the same), so such a
// digit stays doubtful however well it fits and the check digit chooses; any other digit is doubtful only below 60.
TEST(RowEngine, AnEanDigitThatInkSpreadConfusesStaysDoubtfulHoweverWellItFits) {
  const struct {
    char digit;
    int misread;  // the digit that the misread candidate gives in its place
    int score;
    const char* text;
  } kCases[] = {{'1', 7, 95, "5012345678900"},
                {'1', 4, 95, "<nothing>"},
                {'1', 4, 59, "5012345678900"},
                {'2', 8, 95, "5012345678900"},
                {'2', 9, 95, "<nothing>"}};
  LinearZone zone(WidthsOf(BARCODE_EANX, "501234567890"), 3);
  std::vector<MeasuredRow> rows;
  for (const int y : {20, 32, 44}) rows.push_back({zone.PixelWidths(), {{{zone.left, y}, {zone.right, y}}}});
  for (const auto& c : kCases) {
    QCROnedDecoder decoder(&zone.area);
    ASSERT_EQ(TextOf(decoder.DecodeRowsForFormats(rows, BF_EAN_13)), "5012345678900");
    OnedUnit* one = nullptr;
    for (int i = 0; i < decoder.FragmentSize(); ++i) {
      if (decoder.FragmentUnit(i).IsCharacter() && decoder.FragmentUnit(i).Best().m_chChar == c.digit) {
        one = &decoder.FragmentUnit(i);
      }
    }
    ASSERT_TRUE(one);
    OnedPattern right = one->Best();
    OnedPattern misread = right;
    misread.m_nRow += c.misread - (c.digit - '0');
    misread.m_nScore = c.score;
    right.m_nScore = c.score / 2;
    one->ClearCandidates();
    one->m_patForward[0] = misread;
    one->m_patForward[1] = right;
    decoder.AssignCandidateChars();
    const std::optional<FragmentText> text = decoder.DecodeFragmentText();
    EXPECT_EQ(text ? text->text : "<nothing>", c.text) << c.digit << " as " << c.misread << " at " << c.score;
  }
}

// A fragment decoder whose texts all fail, or all succeed with a text score of 50 and the module counts given (by
// attempt, where a list is given), and which counts the attempts. Each text names its attempt: "text1", "text2", ...
class FixedTexts : public QCRIFragmentDecoder {
 public:
  explicit FixedTexts(std::optional<int> moduleCounts = std::nullopt, std::vector<int> moduleCountsByAttempt = {})
      : m_moduleCounts(moduleCounts), m_moduleCountsByAttempt(std::move(moduleCountsByAttempt)) {}
  bool DecodeCharacter(FragmentContext&, ElementWidths, CharacterReading&) const override { return false; }
  bool IsFragmentComplete(const QCROnedDecoderBase&) const override { return true; }
  bool BuildText(QCROnedDecoderBase&, std::span<const int>, FragmentText& result) const override {
    ++attempts;
    if (!m_moduleCounts) return false;
    result.text = "text" + std::to_string(attempts);
    result.averageScore = 50;
    const size_t attempt = attempts - 1;
    result.moduleCounts.assign(
        attempt < m_moduleCountsByAttempt.size() ? m_moduleCountsByAttempt[attempt] : *m_moduleCounts, 1);
    return true;
  }
  mutable int attempts = 0;

 private:
  std::optional<int> m_moduleCounts;
  std::vector<int> m_moduleCountsByAttempt;
};

// An EAN-13 fragment whose digits all score `score`, the first `doubtful` of them with a second candidate of half that.
void MakeDoubtful(QCROnedDecoder& decoder, const LinearZone& zone, int doubtful, int score) {
  std::vector<MeasuredRow> rows;
  for (const int y : {20, 32, 44}) rows.push_back({zone.PixelWidths(), {{{zone.left, y}, {zone.right, y}}}});
  ASSERT_EQ(TextOf(decoder.DecodeRowsForFormats(rows, BF_EAN_13)), "5012345678900");
  for (int i = 0, made = 0; i < decoder.FragmentSize(); ++i) {
    OnedUnit& unit = decoder.FragmentUnit(i);
    if (!unit.IsCharacter()) continue;
    OnedPattern best = unit.Best();
    best.m_nScore = score;
    unit.ClearCandidates();
    unit.m_patForward[0] = best;
    if (made++ < doubtful) {
      unit.m_patForward[1] = best;
      unit.m_patForward[1].m_nScore = score / 2;
    }
  }
}

// The digits of an EAN-13 fragment, some made doubtful, are read as the units of other formats. A position is doubtful
// below 60, or below 72 for Code 128 and DataBar; 16 combinations are tried at most, 8 for DataBar, and none at six
// doubtful positions of DataBar Expanded Stacked.
TEST(RowEngine, DoubtfulPositionsBoundTheTextAttempts) {
  const struct {
    const char* what;
    uint64_t format;
    int doubtful;
    int score;
    int attempts;
  } kCases[] = {
      {"twelve doubtful digits", BF_EAN_13, 12, 50, 16},
      {"two doubtful digits have four combinations", BF_EAN_13, 2, 50, 4},
      {"a score of 60 is clear", BF_EAN_13, 12, 60, 1},
      {"a Code 128 score of 72 is clear", BF_CODE_128, 12, 72, 1},
      {"a Code 128 score of 71 is not", BF_CODE_128, 12, 71, 16},
      {"DataBar tries eight", BF_GS1_DATABAR_OMNIDIRECTIONAL, 12, 71, 8},
      {"five doubtful positions of DataBar Expanded Stacked", BF_GS1_DATABAR_EXPANDED_STACKED, 5, 50, 8},
      {"six are too many", BF_GS1_DATABAR_EXPANDED_STACKED, 6, 50, 0},
  };
  const LinearZone zone(WidthsOf(BARCODE_EANX, "501234567890"), 3);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    QCROnedDecoder decoder(&zone.area);
    MakeDoubtful(decoder, zone, c.doubtful, c.score);
    const FixedTexts texts;
    decoder.m_inputs.fragmentDecoder = &texts;
    decoder.mBarcodeFormat = c.format;
    EXPECT_FALSE(decoder.DecodeFragmentText());
    EXPECT_EQ(texts.attempts, c.attempts);
  }
}

// With edges, or on request, a text's score becomes the mean of the caller's 100 and the text's own 50; its module
// counts must then number as many as the edges, or 59 for EAN-13, or the search ends without a text.
TEST(RowEngine, TextsWeighedAgainstEdgesBlendTheirScoreAndMatchTheEdges) {
  const struct {
    const char* what;
    uint64_t format;
    int doubtful;
    int edges;
    bool exhaustive;
    int moduleCounts;
    int score;  // -1 for no text
  } kCases[] = {
      {"an EAN-13 text with edges", BF_EAN_13, 0, 3, false, 3, 75},
      {"an EAN-13 text without them", BF_EAN_13, 0, 0, false, 3, 100},
      {"a Code 39 text with edges", BF_CODE_39, 0, 3, false, 3, 100},
      {"a Code 39 text with edges on request", BF_CODE_39, 0, 3, true, 3, 75},
      {"a Code 39 text on request without edges", BF_CODE_39, 0, 0, true, 3, 100},
      {"module counts that match the edges", BF_EAN_13, 2, 3, false, 3, 75},
      {"59 module counts of EAN-13", BF_EAN_13, 2, 3, false, 59, 75},
      {"59 module counts of Code 39", BF_CODE_39, 2, 3, true, 59, -1},
  };
  const LinearZone zone(WidthsOf(BARCODE_EANX, "501234567890"), 3);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    QCROnedDecoder decoder(&zone.area);
    MakeDoubtful(decoder, zone, c.doubtful, 50);
    const FixedTexts texts(c.moduleCounts);
    decoder.m_inputs.fragmentDecoder = &texts;
    decoder.mBarcodeFormat = c.format;
    const std::vector<ElementEdges> edges(c.edges);
    const std::optional<FragmentText> text = decoder.DecodeFragmentText(edges, c.exhaustive);
    EXPECT_EQ(text ? text->score : -1, c.score);
  }
}

// Of texts weighed against edges that score alike the first is kept; a text whose module counts do not match the
// edges ends the search, and what was kept before it stays.
TEST(RowEngine, TextsWeighedAgainstEdgesKeepTheFirstOfEqualScoresUntilOneMissesTheEdges) {
  const struct {
    const char* what;
    std::vector<int> moduleCounts;  // by attempt
    const char* text;
    int attempts;
  } kCases[] = {
      {"four alike", {3, 3, 3, 3}, "text1", 4},
      {"the second misses the edges", {3, 2, 3, 3}, "text1", 2},
      {"the first misses them", {2, 3, 3, 3}, "<nothing>", 1},
  };
  const LinearZone zone(WidthsOf(BARCODE_EANX, "501234567890"), 3);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    QCROnedDecoder decoder(&zone.area);
    MakeDoubtful(decoder, zone, 2, 50);
    const FixedTexts texts(3, c.moduleCounts);
    decoder.m_inputs.fragmentDecoder = &texts;
    decoder.mBarcodeFormat = BF_CODE_39;
    const std::vector<ElementEdges> edges(3);
    const std::optional<FragmentText> text = decoder.DecodeFragmentText(edges, true);
    EXPECT_EQ(text ? text->text : "<nothing>", c.text);
    EXPECT_EQ(texts.attempts, c.attempts);
  }
}

// Weighed against runs in tenths of a module, a text is kept while few enough inner characters differ from their runs:
// three for EAN-13, two for Code 39, and for Code 128 one while the fragment has four units or fewer. Of the deviating
// characters, those that read two modules for one, or one for two, before an exact element are swaps: two are allowed
// for EAN-13.
TEST(RowEngine, TextsWeighedAgainstRunsAllowAFewDeviatingCharacters) {
  const struct {
    uint64_t format;
    int deviating;
    bool kept;
    int swaps = 0;          // of the deviating characters
    int swapModules = 1;    // of the swapped element
    int fragmentUnits = 0;  // all when 0
  } kCases[] = {
      {BF_EAN_13, 3, true},
      {BF_EAN_13, 4, false},
      {BF_CODE_39, 2, true},
      {BF_CODE_39, 3, false},
      {BF_EAN_13, 3, true, 2},
      {BF_EAN_13, 3, false, 3},
      {BF_EAN_13, 3, false, 3, 2},
      {BF_CODE_128, 2, false, 0, 1, 4},
      {BF_CODE_128, 2, true, 0, 1, 5},
  };
  const LinearZone zone(WidthsOf(BARCODE_EANX, "501234567890"), 3);
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.deviating << " deviating, " << c.swaps << " swaps of " << c.swapModules
                                    << " of format " << c.format << " in " << c.fragmentUnits << " units");
    QCROnedDecoder decoder(&zone.area);
    MakeDoubtful(decoder, zone, 1, 50);
    if (c.fragmentUnits > 0) decoder.m_zoneUnits.fragment.resize(c.fragmentUnits);
    std::vector<OnedRun> runs;
    for (int i = 1, deviating = 0, swapped = 0; i + 1 < decoder.FragmentSize(); ++i) {
      const OnedUnit& unit = decoder.FragmentUnit(i);
      const OnedPattern& best = unit.Best();
      if (unit.CandidateCount() == 0) continue;
      runs.resize(std::max<size_t>(runs.size(), unit.m_nFirstRun + best.m_nElementCount));
      for (int e = 0; e < best.m_nElementCount; ++e) {
        runs[unit.m_nFirstRun + e].normalizedLength = best.m_nModules[e] * kTenthsPerModule;
      }
      if (!unit.IsCharacter() || deviating >= c.deviating) continue;
      int swap = -1;
      for (int e = 0; swapped < c.swaps && swap < 0 && e + 1 < best.m_nElementCount; ++e) {
        if (best.m_nModules[e] == c.swapModules) swap = e;
      }
      if (swap >= 0) {
        runs[unit.m_nFirstRun + swap].normalizedLength = (3 - c.swapModules) * kTenthsPerModule;
        ++swapped;
      } else if (swapped < c.swaps) {
        continue;  // no element to swap here
      } else {
        // Half a module off is a deviation but no swap of a one- and a two-module element.
        runs[unit.m_nFirstRun].normalizedLength += 5;
      }
      ++deviating;
    }
    const FixedTexts texts(3);
    decoder.m_inputs.fragmentDecoder = &texts;
    decoder.mBarcodeFormat = c.format;
    const std::vector<ElementEdges> edges(3);
    EXPECT_EQ(decoder.DecodeFragmentText(edges, true, runs).has_value(), c.kept);
  }
}

// The locator ends its rows at the quiet zones, so measured rows whose guards all lie well inside their ends (by four
// modules of the guards' own width or more) show another symbol's guards. The guards ask for no quiet zone here.
TEST(RowEngine, MeasuredRowsWhoseGuardsAllLieFarInsideTheirEndsAreNotRead) {
  const struct {
    int sideModules;  // narrow modules of a bar and a space before the symbol, and of a space and a bar behind it
    const char* text;
  } kCases[] = {{2, "CODE39"}, {8, "<nothing>"}};
  for (const auto& c : kCases) {
    std::vector<int> widths = WidthsOf(BARCODE_CODE39, "CODE39");
    widths.insert(widths.begin(), {1, c.sideModules - 1});
    widths.insert(widths.end(), {c.sideModules - 1, 1});
    LinearZone zone(widths, 3);
    zone.specification.minQuietZoneWidth = 0;
    EXPECT_EQ(TextOf(zone.ReadMeasuredRows(BF_CODE_39)), c.text) << c.sideModules;
  }
}

// A group separator that a symbol encodes stays in the text of rows that a locator measured; a zone's own rows
// leave it out.
TEST(RowEngine, MeasuredRowsKeepTheGroupSeparatorsOfTheirText) {
  const struct {
    int symbology;
    uint64_t format;
  } kCases[] = {{BARCODE_EXCODE39, BF_CODE_39_EXTENDED}, {BARCODE_CODE93, BF_CODE_93}};
  for (const auto& c : kCases) {
    LinearZone zone(WidthsOf(c.symbology,
                             "AB\x1D"
                             "12"),
                    3);
    EXPECT_EQ(TextOf(zone.ReadMeasuredRows(c.format)),
              "AB\x1D"
              "12")
        << c.format;
    EXPECT_EQ(TextOf(zone.Read(c.format)), "AB12") << c.format;
  }
}

// Measured rows give the module size that a zone's result gives: the area's for MSI, else the rows' own estimate;
// across the locator's area an Industrial 2 of 5 symbol takes it from its bars. A zone result of Industrial 2 of 5,
// which has no space module to estimate, takes the area's.
TEST(RowEngine, MeasuredRowsTakeTheModuleSizeOfTheirFormat) {
  const struct {
    int symbology;
    const char* data;
    int option;
    uint64_t format;
    int moduleSize;
    int zoneModuleSize;
  } kCases[] = {{BARCODE_MSI_PLESSEY, "1234567890", 1, BF_MSI_CODE, 5, 5},
                {BARCODE_C25IND, "1234567890", 0, BF_INDUSTRIAL_25, 3, 5},
                {BARCODE_CODE39, "CODE39", 0, BF_CODE_39, 3, 3}};
  for (const auto& c : kCases) {
    LinearZone zone(WidthsOf(c.symbology, c.data, c.option), 3);
    zone.area.moduleSize = 5;
    const OnedResult result = zone.ReadMeasuredRows(c.format);
    ASSERT_TRUE(result) << c.format;
    EXPECT_EQ(result->moduleSize, c.moduleSize) << c.format;
    const OnedResult zoneResult = zone.Read(c.format);
    ASSERT_TRUE(zoneResult) << c.format;
    EXPECT_EQ(zoneResult->moduleSize, c.zoneModuleSize) << c.format;
  }
}

// Across a locator's area, measured rows give a result whose width and height are the sums of two opposite sides,
// rounded to whole pixels and then halved. Code 128 "AC" at 3 pixels a module, its bars slanted by the given pixels
// over 59 rows: the slanted sides add up to 119.08, 119.68 and 121.75 pixels, where halving first would cut the last
// two to 59 and 60.
TEST(RowEngine, MeasuredRowsAcrossASlantedAreaMeasureItsSidesWholeAndThenHalveThem) {
  // The slant of the bars in pixels, and the height it gives.
  constexpr std::pair<int, int> kCases[] = {{18, 59}, {24, 60}, {36, 61}};
  constexpr int kModule = 3;
  constexpr int kTop = 4;
  constexpr int kBottom = 63;
  constexpr int kLeft = 40;
  std::vector<int> widths = WidthsOf(BARCODE_CODE128B, "AC");
  for (int& width : widths) width *= kModule;
  const int length = std::accumulate(widths.begin(), widths.end(), 0);
  for (const auto& [slant, height] : kCases) {
    SCOPED_TRACE(testing::Message() << "slanted by " << slant);
    const auto rowStart = [slant](int y) { return kLeft + (y - kTop) * slant / (kBottom - kTop); };
    QVMatrix image(kBottom + 7, kLeft + length + 60);
    for (int y = kTop; y <= kBottom; ++y) {
      for (size_t i = 0, x = rowStart(y); i < widths.size(); x += widths[i++]) {
        if (i % 2 == 0) image.Fill({static_cast<int>(x), y, widths[i], 1}, kInk);
      }
    }
    QCR_CodeArea area(image.GetCols(), image.GetRows());
    area.SetVertices(
        {{{kLeft, kTop}, {kLeft + length - 1, kTop}, {kLeft + length - 1 + slant, kBottom}, {kLeft + slant, kBottom}}});
    area.moduleSize = kModule;
    std::vector<MeasuredRow> rows;
    for (const int y : {20, 44, 32}) rows.push_back({widths, {{{rowStart(y), y}, {rowStart(y) + length - 1, y}}}});
    DecodeHints hints{.formats = BF_CODE_128};
    QCROnedDecoder decoder(&area);
    decoder.m_inputs.hints = &hints;
    decoder.m_inputs.widthImage = image;
    decoder.m_inputs.widthArea = &area;
    const OnedResult result = decoder.DecodeRowsForFormat(rows, BF_CODE_128, false);
    ASSERT_EQ(TextOf(result), "AC");
    const auto& p = result->points;
    const auto side = [&p](size_t from) { return p[from].DistanceTo(p[(from + 1) % 4]); };
    EXPECT_EQ(result->height, height);
    EXPECT_EQ(result->height, MathUtils::round(side(1) + side(3)) / 2);
    EXPECT_EQ(result->width, MathUtils::round(side(0) + side(2)) / 2);
  }
}

// A zone result's width is the mean of its quadrilateral's sides along the bars' run, its height that of the other
// two, each cut to whole pixels.
TEST(RowEngine, AZoneResultMeasuresItsQuadrilateral) {
  for (const auto& sample : kSamples) {
    LinearZone zone(WidthsOf(sample.symbology, sample.data), 3);
    const OnedResult result = zone.Read(sample.format);
    ASSERT_TRUE(result) << sample.data;
    const auto& p = result->points;
    ASSERT_EQ(p.size(), 4u);
    const auto side = [&p](size_t from) { return p[from].DistanceTo(p[(from + 1) % 4]); };
    EXPECT_GT(side(0), 2 * side(1)) << sample.data;
    EXPECT_EQ(result->width, MathUtils::trunc((side(0) + side(2)) / 2)) << sample.data;
    EXPECT_EQ(result->height, MathUtils::trunc((side(1) + side(3)) / 2)) << sample.data;
  }
}

// The width and height of a zone are the means of its opposite sides, truncated: sides of 10 and 11 pixels give 10,
// sides of 4 and 4.12 give 4.
TEST(RowEngine, AZonesWidthAndHeightTruncateTheMeansOfOppositeSides) {
  const ZoneGeometry geometry = MeasureZone({{{0, 0}, {10, 0}, {11, 4}, {0, 4}}}, 3, 7);
  EXPECT_EQ(geometry.width, 10);
  EXPECT_EQ(geometry.height, 4);
  EXPECT_EQ(geometry.moduleSize, 3);
  EXPECT_EQ(geometry.angle, 7);
}

// A locator that found only a middle piece of an Industrial 2 of 5 symbol measures rows that end among its digits,
// whose bars spell the guards: the last three bars of a 0 a start guard, the first three of a 5 a stop guard. A guard
// with no more than a narrow space before more bars is no end of the symbol.
TEST(RowEngine, MeasuredIndustrialRowsThatEndAmongTheDigitsAreNotRead) {
  constexpr int kDigitElements = 10;
  constexpr int kStartElements = 6;
  const std::vector<int> symbol = WidthsOf(BARCODE_C25IND, "9012345678");
  const struct {
    size_t first;  // elements of the symbol that the rows hold
    size_t end;
    const char* text;
  } kCases[] = {{0, symbol.size(), "9012345678"},
                {kStartElements + kDigitElements, kStartElements + 6 * kDigitElements + 5, "<nothing>"}};
  for (const auto& c : kCases) {
    LinearZone zone({symbol.begin() + c.first, symbol.begin() + c.end}, 3);
    EXPECT_EQ(TextOf(zone.ReadMeasuredRows(BF_INDUSTRIAL_25)), c.text) << c.first;
  }
}

// On rows of evenly long runs, the guard search covers a quarter of the row or a planned share of its runs, whichever
// reaches further; an add-on of few runs is searched over half its row, and some formats reach a fixed number of runs.
TEST(RowEngine, GuardsAreSoughtOverTheShareOfTheRowThatTheFormatNeeds) {
  const struct {
    uint64_t format;
    int runs;
    bool forward;
    RunRange range;
  } kCases[] = {{BF_CODE_128, 2, true, {-1, -1}},
                {BF_CODE_128, 12, true, {0, 3}},
                {BF_CODE_128, 12, false, {8, 11}},
                {kAddOnFormats, 15, true, {0, 8}},
                {kAddOnFormats, 19, true, {0, 10}},  // 19 runs are still few: half the row
                {kAddOnFormats, 20, true, {0, 5}},   // from 20 runs on an add-on takes the usual quarter
                {BF_INDUSTRIAL_25, 12, true, {0, 7}},
                {BF_INDUSTRIAL_25, 12, false, {4, 11}},
                {BF_MATRIX_25, 12, true, {0, 8}},
                {BF_TELEPEN, 12, true, {0, 14}},
                {BF_TELEPEN, 12, false, {8, 11}},  // backwards, 14 runs is a limit and not a reach
                {BF_GS1_DATABAR_OMNIDIRECTIONAL, 12, true, {0, 8}},
                // Below 35 runs DataBar Omnidirectional plans two thirds of them, from 35 on a quarter.
                {BF_GS1_DATABAR_OMNIDIRECTIONAL, 34, true, {0, 23}},
                {BF_GS1_DATABAR_OMNIDIRECTIONAL, 34, false, {10, 33}},
                {BF_GS1_DATABAR_OMNIDIRECTIONAL, 35, true, {0, 9}}};
  for (const auto& c : kCases) {
    std::vector<OnedRun> runs(c.runs);
    for (int i = 0; i < c.runs; ++i) {
      runs[i].normalizedLength = kRowScale / c.runs;
      runs[i].normalizedStart = i * runs[i].normalizedLength;
    }
    const RunRange range = Code128FragmentDecoder().GetGuardSearchRange(runs, {0, c.runs - 1}, c.forward, c.format, 4);
    EXPECT_EQ(range, c.range) << c.format << (c.forward ? " forwards" : " backwards");
  }
}

// A Code 128 character read at a module width well above the others' has taken runs from its neighbours.
TEST(RowEngine, ACode128CharacterReadAtAWiderModuleFailsTheSymbol) {
  // The widest character is refused from 1.3 times the module of the character below the middle of the sorted list.
  const struct {
    int pixelsPerModule;  // of the fourth character
    int otherPixels;      // of all other characters
    const char* text;
  } kCases[] = {{6, 5, "ABCDEFGH"}, {7, 5, "<nothing>"}, {12, 10, "ABCDEFGH"}, {13, 10, "<nothing>"}};
  for (const auto& c : kCases) {
    std::vector<int> widths = WidthsOf(BARCODE_CODE128B, "ABCDEFGH");
    for (size_t i = 0; i < widths.size(); ++i) {
      widths[i] *= i >= 6 * 4 && i < 6 * 5 ? c.pixelsPerModule : c.otherPixels;
    }
    LinearZone zone(widths, 1);
    zone.area.moduleSize = static_cast<float>(c.otherPixels);
    EXPECT_EQ(TextOf(zone.Read(BF_CODE_128)), c.text) << c.pixelsPerModule << " of " << c.otherPixels;
  }
}

TEST(RowEngine, ModuleCountScoresTolerateOnlyTheAllowedOutliers) {
  const std::array modules = {1, 1, 1};
  EXPECT_EQ(CalcModuleCountMatchScore(30, std::array{30, 30, 30}, modules, 0), 99);
  EXPECT_EQ(CalcModuleCountMatchScore(30, std::array{30, 60, 30}, modules, 0), 0);
  EXPECT_GT(CalcModuleCountMatchScore(30, std::array{30, 60, 30}, modules, 1), 0);
  EXPECT_EQ(CalcModuleCountMatchScore(0, std::array{30, 30, 30}, modules, 0), 0);
}

// An element's score is 100 times its remaining share squared, truncated, with the square taken in double precision:
// a single module of 1197 pixels that is 645 off (weight 5) keeps 794 / 1197 and scores 43, not the 44 of a square in
// single precision; the pattern's score follows from it.
TEST(RowEngine, ElementScoresSquareTheirShareInDoublePrecision) {
  const std::array modules = {1};
  for (const int width : {1197 - 645, 1197 + 645}) {
    EXPECT_EQ(CalcModuleCountMatchScore(1197, std::array{width}, modules, 0), 40) << width;
  }
}

// Meant for the sanitizers: no index and no divisor may go astray.
// The spread is half the difference of the narrowest spaces and bars once it is a quarter of the narrower and the
// wider has five pixels; it is given on the row scale.
// The run-count histogram is smoothed with whole sums, which a rounded or exact sum would overshoot.
TEST(RowEngine, RunCountsAreSmoothedWithTruncatedSums) {
  const struct {
    std::vector<int> profile;
    int radius;
    std::vector<int> smoothed;
  } cases[] = {
      {{10, 10, 10, 10, 10}, 2, {34, 34, 34, 34, 34}},        // 5 + 7.5 + 10 + 7.5 + 5, truncated after each step
      {{7, 9}, 3, {7, 9}},                                    // too short to smooth
      {{10, 10, 10, 10, 10, 10, 10}, 5, std::vector(7, 48)},  // the radius is cut to 3: 10 + 2 (8 + 6 + 5)
      {{0, 4, 0}, 1, {4, 4, 4}},                              // mirrored ends, half weight at the radius
      // single-precision weights and sums: 12 x 5/6 and 12 x 2/3 come to whole values there, 112 in double precision
      {std::vector(13, 12), 6, std::vector(13, 114)},
      {{3, 1, 2}, 0, {3, 1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(SmoothProfile(c.profile, c.radius), c.smoothed) << c.radius;
}

// An EAN-13 zone's rows are noise when more than 0.6 of them have more than 70 runs and the smoothed count of rows per
// run count peaks below 0.7 of them; the radius is 0.01 of the most runs, at least 2 from six rows on.
TEST(RowEngine, RowsAreNoiseWhenMostHaveTooManyRunsAndTheirCountsDisagree) {
  const auto repeat = [](int count, int times) { return std::vector(times, count); };
  const auto join = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    const char* what;
    std::vector<int> runCounts;
    bool noisy;
  } kCases[] = {
      {"ten counts 150 to 240", {150, 160, 170, 180, 190, 200, 210, 220, 230, 240}, true},
      {"ten rows of 60", repeat(60, 10), false},
      {"six rows at the threshold", join(repeat(70, 6), {200, 210, 220, 230}), false},
      {"six in ten above it", join(repeat(50, 4), {100, 120, 140, 160, 180, 200}), false},
      // Five of eight rows, one of them a single run over the threshold, are just more than 0.6 of them.
      {"five in eight above it", join(repeat(20, 3), {71, 120, 140, 160, 180}), true},
      {"a peak of 8 in 13 rows", join(repeat(100, 8), {150, 160, 170, 180, 190}), true},
      // Within the radius of 2 the neighbours two runs off count a half: 4 + 1 + 1 is less than 0.7 of the 11 rows.
      {"counts two apart", join(join(join(repeat(90, 3), repeat(92, 4)), repeat(94, 3)), {200}), true},
      // 0.01 of 94 runs rounds to a radius of 1, raised to 2: the neighbours two off lift the peak to 1 + 5 + 1 of 10.
      {"a radius of at least 2", join(join(repeat(90, 3), repeat(92, 5)), repeat(94, 2)), false},
  };
  for (const auto& c : kCases) {
    QCROnedDecoderBase decoder;
    decoder.mBarcodeFormat = BF_EAN_13;
    for (const int count : c.runCounts)
      decoder.m_rows.all.push_back(decoder.CreateRowDecoderFromWidths(repeat(1, count)));
    EXPECT_EQ(decoder.IsRowRunCountNoisy(), c.noisy) << c.what;
  }
}

// Runs up to about a third of a module are merged away; a module of 3 pixels merges nothing.
TEST(RowEngine, RunsShorterThanAThirdOfAModuleAreNoise) {
  for (const auto& [module, limit] : {std::pair{3.0f, 1}, {4.5f, 2}, {0.0f, 0}, {7.5f, 3}}) {
    EXPECT_EQ(NoiseLimit(module), limit) << module;
  }
}

// An ITF zone whose narrow spaces are more than three times its narrow bars, or the other way round, is not cleaned:
// a light run of one pixel inside a bar stays, where spaces only two and a half times the bars let it merge away.
TEST(RowEngine, AnItfZoneOfVeryUnevenColoursKeepsItsNarrowRuns) {
  for (const auto& [space, merged] : {std::pair{7, false}, {5, true}}) {
    std::vector<int> widths;
    for (int i = 0; i < 40; ++i) widths.insert(widths.end(), {i % 3 == 0 ? 6 : 2, i % 4 == 0 ? 3 * space : space});
    widths.pop_back();
    widths[24] = 2;
    widths.insert(widths.begin() + 25, {1, 3});  // the bar split by a light gap
    LinearZone zone(widths, 1);
    DecodeHints hints = HintsOf(zone, BF_ITF);
    QCROnedDecoder decoder(&zone.area);
    PrepareForPass(decoder, zone, hints);
    decoder.PlanScanRows();
    decoder.PrepareRowDecoding(false, true);
    ASSERT_FALSE(decoder.m_rows.all.empty());
    for (const RowRef& row : decoder.m_rows.all) {
      EXPECT_EQ(row->RunCount(), static_cast<int>(widths.size()) + 2 - (merged ? 2 : 0)) << space;
    }
  }
}

// A colour needs ten lengths for a width: one row of 19 runs has nine spaces, one of 21 has ten.
TEST(RowEngine, RowInkSpreadFromTheNarrowestSpacesAndBars) {
  const struct {
    int bar;
    int space;
    bool measured;
    int runs = 21;
    size_t rows = 3;
  } kCases[] = {{4, 5, true},  {5, 4, true},  {8, 10, true},        {4, 4, false},
                {3, 4, false}, {8, 9, false}, {2, 6, false, 19, 1}, {2, 6, true, 21, 1}};
  for (const auto& sample : kCases) {
    std::vector<int> widths;
    for (int i = 0; i < sample.runs; ++i) widths.push_back(i % 2 == 0 ? sample.bar : sample.space);
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    decoder.mBarcodeFormat = BF_CODE_93;
    decoder.BuildMeasuredRows(std::vector<MeasuredRow>(sample.rows, {widths}), false);
    const OnedRun& first = decoder.m_rows.all[0]->m_vecRuns[0];
    const int unitsPerPixel = first.normalizedLength / first.length;
    const float spread = sample.measured ? (sample.space - sample.bar) / 2.0f * unitsPerPixel : 0;
    EXPECT_FLOAT_EQ(decoder.EstimateRowInkSpread(), spread) << sample.bar << " " << sample.space;
  }
}

// One fragment family on a fresh decoder of its format, with the context its readings take.
struct FamilyContext {
  explicit FamilyContext(uint64_t format)
      : decoder(&area), family(*GetFragmentDecoderForFormat(format)), table(family.GetPatternTable(false)) {
    decoder.SetFormat(format);
  }
  // Reads the runs of a row made of `widths`, its narrow and wide elements sized by the row's whole width.
  void ReadRowOf(const std::vector<int>& widths) {
    row = decoder.CreateRowDecoderFromWidths(widths);
    context.runs = row->m_vecRuns;
    const int total = std::accumulate(widths.begin(), widths.end(), 0);
    context.state.nNarrowWidth = kRowScale / total;
    context.state.nWideWidth = 3 * kRowScale / total;
  }

  QCR_CodeArea area{100, 20};
  QCROnedDecoder decoder;
  const QCRIFragmentDecoder& family;
  const PatternTable table;
  RowRef row;
  FragmentContext context{.pDecoder = &decoder, .pTable = &table};
};

// Each window of ITF gives a unit for the digit of the bars and one for that of the spaces, both at their mean
// score, and a character after a doubtful one loses a tenth of what that one lacked. Without reading on, one window
// is read.
TEST(RowEngine, AnItfWindowGivesTwoUnitsAtTheirMeanScore) {
  std::vector<int> widths = WidthsOf(BARCODE_C25INTER, "1234");
  ++widths[5];  // a space of the digit 2
  FamilyContext itf(BF_ITF);
  itf.ReadRowOf(widths);
  const QCROnedDecoder& decoder = itf.decoder;
  const auto build = [&](RunRange range, bool readOn = true) {
    ContinousOnedUnit fragment;
    EXPECT_TRUE(itf.family.BuildUnitsFromSegments(itf.context, {.range = range, .readOn = readOn}, fragment));
    return fragment.m_vecUnits;
  };

  const std::vector<int> units = build({4, 23});
  ASSERT_EQ(units.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const OnedUnit& unit = decoder.Unit(units[i]);
    EXPECT_EQ(unit.m_nKind, i % 2 == 0 ? UnitKind::ItfBarDigit : UnitKind::ItfSpaceDigit);
    EXPECT_EQ(unit.Best().m_nRow, i + 1);
    EXPECT_EQ(unit.m_nFirstRun, i < 2 ? 4 : 14);
  }
  const int first = decoder.Unit(units[0]).m_nScore;
  EXPECT_LT(first, 100);
  EXPECT_EQ(decoder.Unit(units[1]).m_nScore, first);
  const int alone = decoder.Unit(build({14, 23})[0]).m_nScore;
  EXPECT_EQ(decoder.Unit(units[2]).m_nScore, static_cast<int>(alone - (100 - first) * 0.1));
  EXPECT_EQ(decoder.Unit(units[3]).m_nScore, decoder.Unit(units[2]).m_nScore);
  EXPECT_EQ(build({4, 23}, false).size(), 2u);
}

// A Code 39 character's units take the gap after it; the last one is read only when its gap lies inside the range.
TEST(RowEngine, Code39UnitsTakeTheGapBehindThem) {
  FamilyContext code39(BF_CODE_39);
  code39.ReadRowOf(WidthsOf(BARCODE_CODE39, "ABC"));  // start, A, B, C, stop: 10 runs each
  const struct {
    int last;
    std::vector<int> lastRuns;
  } kCases[] = {{39, {19, 29, 39}}, {38, {19, 29}}};
  for (const auto& [last, lastRuns] : kCases) {
    ContinousOnedUnit fragment;
    ASSERT_TRUE(code39.family.BuildUnitsFromSegments(code39.context, {.range = {10, last}}, fragment));
    std::vector<int> ends;
    for (const int unit : fragment.m_vecUnits) ends.push_back(code39.decoder.Unit(unit).m_nLastRun);
    EXPECT_EQ(ends, lastRuns) << last;
  }
}

// A family that reads every window as a character of the next score in its list, noting the widths it was given.
class RecordedWindows : public QCRIFragmentDecoder {
 public:
  explicit RecordedWindows(std::vector<int> scores) : m_scores(std::move(scores)) {}
  bool DecodeCharacter(FragmentContext&, ElementWidths widths, CharacterReading& reading) const override {
    windows.emplace_back(widths.widths.begin(), widths.widths.end());
    edgeWindows.emplace_back(widths.edgeWidths.begin(), widths.edgeWidths.end());
    if (windows.size() > m_scores.size()) return false;
    const OnedPattern candidate =
        OnedPattern::ForRow(std::vector<int>(widths.widths.size(), 1), 0, m_scores[windows.size() - 1]);
    reading.unit.SetCandidates({&candidate, 1});
    reading.counted = true;
    return true;
  }
  mutable std::vector<std::vector<int>> windows;
  mutable std::vector<std::vector<int>> edgeWindows;

 private:
  std::vector<int> m_scores;
};

// Runs of 4 pixels, 40 on the row scale, a bar first.
std::vector<OnedRun> EvenRuns(int count) {
  std::vector<OnedRun> runs;
  for (int i = 0; i < count; ++i)
    runs.push_back({.index = i, .length = 4, .normalizedLength = 40, .color = i % 2 == 0 ? 255 : 0});
  return runs;
}

// An add-on character's units take the two runs after it, the gap to the next character, except at the end of the
// run list, where there is no gap to take.
TEST(RowEngine, AddOnUnitsTakeTheGapBehindThemBeforeTheEndOfTheRuns) {
  const std::vector<OnedRun> runs = EvenRuns(14);
  QCR_CodeArea area(100, 20);
  QCROnedDecoder decoder(&area);
  decoder.SetFormat(kAddOnFormats);
  const PatternTable table = Code93FragmentDecoder().GetPatternTable(false);  // six elements a character
  FragmentContext context{.pDecoder = &decoder, .runs = runs, .pTable = &table};
  const RecordedWindows family({90, 90});
  ContinousOnedUnit fragment;
  ASSERT_TRUE(family.BuildUnitsFromSegments(context, {.range = {0, 13}}, fragment));
  std::vector<RunRange> ranges;
  for (const int unit : fragment.m_vecUnits) ranges.push_back(decoder.Unit(unit).Range());
  EXPECT_EQ(ranges, (std::vector<RunRange>{{0, 7}, {8, 13}}));
}

// A window's edge widths are its elements' sub-pixel widths in tenths, truncated, taken from the far end of a reversed
// edge list; a Code 128 window also gives the module the edges measure, a tenth of its span over 11 modules.
TEST(RowEngine, AWindowTakesTheWidthsAndTheCode128ModuleOfItsEdges) {
  const float elementPixels[] = {2.25f, 4.5f, 2.25f, 2.25f, 4.5f, 2.25f, 1, 1, 1, 1, 1, 1};
  std::vector<ElementEdges> edges;
  float x = 0;
  for (const float pixels : elementPixels) {
    edges.push_back({x, x + pixels});
    x += pixels;
  }
  const struct {
    bool reversed;
    std::vector<int> edgeWidths;
    int edgeModule;
  } kCases[] = {{false, {22, 45, 22, 22, 45, 22}, 16},  // 18 pixels: 180 / 11
                {true, {10, 10, 10, 10, 10, 10}, 5}};   // 6 pixels: 60 / 11
  for (const auto& c : kCases) {
    const std::vector<OnedRun> runs = EvenRuns(12);
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    decoder.SetFormat(BF_CODE_128);
    const PatternTable table = Code93FragmentDecoder().GetPatternTable(false);
    FragmentContext context{.pDecoder = &decoder, .runs = runs, .edges = edges, .pTable = &table};
    const RecordedWindows family({90});
    ContinousOnedUnit fragment;
    ASSERT_TRUE(family.BuildUnitsFromSegments(context, {.range = {0, 11}, .readOn = false, .edgesReversed = c.reversed},
                                              fragment));
    ASSERT_EQ(family.edgeWindows.size(), 1u);
    EXPECT_EQ(family.edgeWindows[0], c.edgeWidths) << c.reversed;
    EXPECT_EQ(context.state.nEdgeModuleWidth, c.edgeModule) << c.reversed;
  }
}

// Ink spread is taken from each space, and added to each bar when it widens them; a correction that narrows them
// spares the bars shorter than the mean module, 4 pixels here. A character after a doubtful one loses a tenth of what
// that one lacked: 60 after 40 gives 54.
TEST(RowEngine, UnitsTakeTheInkSpreadCorrectionAndTheDoubtOfTheCharacterBefore) {
  const int pixels[] = {3, 9, 4, 9, 5, 9, 3, 9, 4, 9, 5, 9};  // bars at the even places
  const struct {
    int barCorrection;
    std::vector<int> bars;  // corrected, of one window
  } kCases[] = {{-5, {40, 35, 35}}, {5, {45, 45, 45}}};
  for (const auto& [barCorrection, bars] : kCases) {
    std::vector<OnedRun> runs;
    for (int i = 0; i < 12; ++i)
      runs.push_back({.index = i, .length = pixels[i], .normalizedLength = 40, .color = i % 2 == 0 ? 255 : 0});
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    decoder.SetFormat(BF_CODE_93);
    decoder.m_moduleRecords.quarters[0].space = decoder.m_moduleRecords.quarters[0].bar = 4;
    const PatternTable table = Code93FragmentDecoder().GetPatternTable(false);
    FragmentContext context{.pDecoder = &decoder, .runs = runs, .pTable = &table};
    context.state.nSpaceCorrection = 3;
    context.state.nBarCorrection = barCorrection;
    const RecordedWindows family({40, 60});
    ContinousOnedUnit fragment;
    ASSERT_TRUE(family.BuildUnitsFromSegments(context, {.range = {0, 11}}, fragment));
    ASSERT_EQ(family.windows.size(), 2u);
    EXPECT_EQ(family.windows[0], (std::vector<int>{bars[0], 37, bars[1], 37, bars[2], 37})) << barCorrection;
    ASSERT_EQ(fragment.m_vecUnits.size(), 2u);
    EXPECT_EQ(decoder.Unit(fragment.m_vecUnits[0]).m_nScore, 40);
    EXPECT_EQ(decoder.Unit(fragment.m_vecUnits[1]).m_nScore, 54);
  }
}

// Two-of-five characters, narrow 10 and wide 30: an ITF window carries a digit in its bars and one in its spaces,
// unless either sum is more than 1.5 times the other; an Industrial 2 of 5 digit has narrow spaces, at most 2.5 narrow
// ones; when the second and third widest are about alike, every pair of the three widest names a digit.
TEST(RowEngine, TwoOfFiveCharactersFromTheirWideElements) {
  struct Case {
    uint64_t format;
    std::vector<int> widths;
    std::vector<int> digits;  // the candidates of the unit, best first, then the second unit's best (ITF)
    int narrowWidth = 10;
    int wideWidth = 30;
    int unitsPerPixel = 0;
  };
  const Case kCases[] = {
      {BF_ITF, {30, 30, 30, 10, 10, 10, 10, 30, 10, 10}, {3, 8}},  // bars 3 3 1 1 1, spaces 3 1 1 3 1
      {BF_ITF, {30, 45, 30, 15, 10, 15, 10, 45, 10, 15}, {3, 8}},  // spaces 135, bars 90
      {BF_ITF, {30, 48, 30, 16, 10, 16, 10, 48, 10, 16}, {}},      // spaces 144
      {BF_INDUSTRIAL_25, {30, 10, 30, 10, 10, 10, 10, 10, 10, 25}, {3}},
      {BF_INDUSTRIAL_25, {30, 10, 30, 10, 10, 10, 10, 10, 10, 26}, {}},
      {BF_MATRIX_25, {30, 30, 10, 10, 10}, {3}},
      {BF_MATRIX_25, {30, 20, 20, 10, 10}, {3, 5}},  // 6 (N W W N N) scores nothing
      // With a tolerance of 16 (a pixel and a half of 11 units), second and third widest 10 apart are still alike: half
      // the difference of wide and narrow. One more and only the two widest name the digit.
      {BF_MATRIX_25, {30, 25, 15, 10, 10}, {3, 5}, 10, 30, 11},
      {BF_MATRIX_25, {30, 26, 15, 10, 10}, {3}, 10, 30, 11},
      // A wide width below 3 leaves the widths too coarse to tell: every pair is tried.
      {BF_MATRIX_25, {4, 3, 2, 1, 1}, {5, 6, 3}, 1, 2, 2},
  };
  for (const Case& c : kCases) {
    FamilyContext run(c.format);
    run.context.state = {.nFormat = c.format,
                         .bTwoWidth = true,
                         .nNarrowWidth = c.narrowWidth,
                         .nWideWidth = c.wideWidth,
                         .nUnitsPerPixel = c.unitsPerPixel};
    std::vector<int> widths = c.widths;
    std::vector<int> noEdges(widths.size());
    CharacterReading reading;
    std::vector<int> digits;
    if (run.family.DecodeCharacter(run.context, {widths, noEdges}, reading)) {
      for (int i = 0; i < reading.unit.CandidateCount(); ++i) digits.push_back(reading.unit.Candidate(i).m_nRow);
      if (c.format == BF_ITF) digits.push_back(reading.secondUnit.Best().m_nRow);
    }
    EXPECT_EQ(digits, c.digits) << c.format << ' ' << c.widths[1] << ' ' << c.widths.back();
  }
}

// Industrial 2 of 5 guards are matched on the bars (narrow 10, wide 30): a space wider than twice the wide width
// starts the bars afresh, unless it is the last space of the range; the start guard's range begins on the bar behind
// that space and takes the space behind its last bar.
TEST(RowEngine, IndustrialGuardsAreMatchedOnTheBarsBehindTheLastWideGap) {
  const struct {
    std::vector<int> widths;
    int first;  // of the best candidate, -1 for none
    int last;
    int score;
  } kCases[] = {
      {{30, 10, 30, 10, 10, 10, 10}, 0, 5, 99},
      {{10, 61, 30, 10, 30, 10, 10, 10, 10}, 2, 7, 99},  // a gap of 61 restarts
      {{10, 70, 30, 10, 30, 10, 10, 10, 10}, 2, 7, 99},
      {{10, 61, 30, 10, 30, 10, 10, 10}, 2, 7, 99},       // three bars behind the gap are enough
      {{30, 10, 30, 10, 10, 70, 10}, 0, 5, 99},           // the last space of the range never restarts
      {{30, 10, 30, 10, 10, 70, 10, 10, 10}, -1, -1, 0},  // the bars behind it are too few
      {{30, 10, 30, 10, 10, 70}, -1, -1, 0},              // a wide last space leaves no bar behind it
  };
  for (const auto& c : kCases) {
    FamilyContext industrial(BF_INDUSTRIAL_25);
    industrial.context.state = {.nFormat = BF_INDUSTRIAL_25, .bTwoWidth = true, .nNarrowWidth = 10, .nWideWidth = 30};
    std::vector<int> widths = c.widths;
    std::vector<int> noEdges(widths.size());
    std::vector<OnedPattern> candidates;
    industrial.family.MatchGuardPattern(industrial.context, {widths, noEdges}, true, candidates);
    const OnedPattern best =
        candidates.empty() ? OnedPattern{.m_nFirstElement = -1, .m_nLastElement = -1} : candidates.front();
    EXPECT_EQ(best.m_nFirstElement, c.first) << c.widths[1] << ' ' << c.widths.size();
    EXPECT_EQ(best.m_nLastElement, c.last) << c.widths[1] << ' ' << c.widths.size();
    EXPECT_EQ(best.m_nScore, c.score) << c.widths[1] << ' ' << c.widths.size();
  }
}

// A telling guard that fits well ends the scan: later formats are ruled out, the non-standard format too, except that
// Code 93 hands its scores to EAN/UPC, whose guards it shares, and leaves DataBar and the non-standard format alone.
// Rows of fewer than 50 runs hold no EAN-13.
TEST(RowEngine, TheFormatScanEndsAtAWellFittingTellingGuard) {
  const auto scan = [](int symbology, const char* data) {
    LinearZone zone(WidthsOf(symbology, data), 3);
    const PossibleFormatScan request{.formatSpecs = zone.Specifications(),
                                     .enabledFormats = BF_NONSTANDARD_BARCODE,
                                     .families = family::kOneD | family::kDataBar};
    std::map<uint64_t, std::array<int, 2>> scores;
    for (const OnedFormatScore& entry : ScanOnedPossibleFormats(zone.area, zone.image, request).scores) {
      scores[entry.format] = entry.scores;
    }
    return scores;
  };
  constexpr std::array kRuledOut{-1, -1};
  auto code93 = scan(BARCODE_CODE93, "SCAN93");
  EXPECT_GE(code93[BF_CODE_93][0], 81);
  EXPECT_EQ(code93[BF_UPC_E], code93[BF_CODE_93]);
  EXPECT_EQ(code93[kEanWithMiddleGuard], code93[BF_CODE_93]);
  for (const uint64_t format : {BF_CODE_128, BF_CODABAR, BF_ITF, BF_MSI_CODE, BF_CODE_11}) {
    EXPECT_EQ(code93[format], kRuledOut) << format;
  }
  EXPECT_NE(code93[BF_GS1_DATABAR_OMNIDIRECTIONAL], kRuledOut);
  EXPECT_EQ(code93[BF_NONSTANDARD_BARCODE], (std::array{0, 0}));

  auto code128 = scan(BARCODE_CODE128, "Scan");
  EXPECT_EQ(code128[BF_CODE_128][1], 0);  // the rows read backwards are not scored at all
  for (const uint64_t format :
       {BF_CODABAR, BF_UPC_E, BF_GS1_DATABAR_OMNIDIRECTIONAL, BF_TELEPEN, kAddOnFormats, BF_NONSTANDARD_BARCODE}) {
    EXPECT_EQ(code128[format], kRuledOut) << format;
  }

  EXPECT_TRUE(scan(BARCODE_EANX, "9638507").contains(BF_EAN_8));
  EXPECT_TRUE(scan(BARCODE_EANX, "501234567890").contains(kEanWithMiddleGuard));
}

// A single-row score of 20 with finders that earned a bonus says stacked: 50 for the stacked form, 20 + bonus for the
// single row; any other single-row score gives the stacked form the bonus on top and the single row 30. Without a
// bonus, the stacked form scores what the bonus takes off, never below 0, and never above 100.
TEST(RowEngine, TheStackedFormOfDataBarExpandedScoresFromTheSingleRow) {
  const struct {
    int single;
    int bonus;
    int stacked;
    int singleAfter;
  } kCases[] = {{20, 10, 50, 30},  {20, 20, 50, 40}, {40, 10, 50, 70}, {95, 20, 100, 125},
                {40, -10, 50, 40}, {5, 0, 5, 5},     {0, 0, 0, 0},     {95, -10, 100, 95}};
  for (const auto& c : kCases) {
    for (const bool reversed : {false, true}) {
      OnedFormatScore expanded{.format = BF_GS1_DATABAR_EXPANDED};
      OnedFormatScore stacked{.format = BF_GS1_DATABAR_EXPANDED_STACKED};
      expanded.scores[reversed] = c.single;
      expanded.expandedBonus[reversed] = c.bonus;
      DeriveExpandedStacked(expanded, stacked, reversed);
      EXPECT_EQ(stacked.scores[reversed], c.stacked) << c.single << ' ' << c.bonus;
      EXPECT_EQ(expanded.scores[reversed], c.singleAfter) << c.single << ' ' << c.bonus;
      EXPECT_EQ(stacked.scores[!reversed], 0);
    }
  }
}

// The finders of DataBar Expanded tell the stacked form's record how likely it is. Read forwards, the rows meet the
// first finder, and the bonus of 10 takes the single row to 130; read backwards they do not, and with fewer than four
// start finders the bonus is -10: the stacked form scores the single row's 50 plus 10.
TEST(RowEngine, DataBarExpandedFindersGiveTheStackedFormItsBonus) {
  LinearZone zone(WidthsOf(BARCODE_DBAR_EXP, "[90]AB"), 2);
  const PossibleFormatScan request{.formatSpecs = zone.Specifications(), .families = family::kDataBar};
  const std::vector<OnedFormatScore> scores = ScanOnedPossibleFormats(zone.area, zone.image, request).scores;
  const auto expanded = std::ranges::find(scores, BF_GS1_DATABAR_EXPANDED, &OnedFormatScore::format);
  ASSERT_NE(expanded, scores.end());
  ASSERT_NE(expanded + 1, scores.end());
  EXPECT_EQ(expanded->expandedBonus, (std::array{10, -10}));
  EXPECT_EQ(expanded->scores, (std::array{130, 50}));
  EXPECT_EQ(expanded[1].scores, (std::array{100, 60}));
}

// A score below 60 is tried again without guards, and the better of the two stands; 60 itself is not. Here the add-on
// record of a Code 39 zone, at three pixels a module with its first element cut off and one element changed, scores
// 59 with its guards, and 60 without them, in the first case, and 60 with them in the second.
TEST(RowEngine, OnlyAScoreBelowSixtyIsTriedAgainWithoutGuards) {
  const struct {
    int element;  // changed by `change` pixels
    int change;
    bool withoutGuards;
  } kCases[] = {{1, -2, true}, {3, 3, false}};
  for (const auto& c : kCases) {
    std::vector<int> widths = WidthsOf(BARCODE_CODE39, "AB12");
    for (int& width : widths) width *= 3;
    widths[c.element] += c.change;
    widths.erase(widths.begin());
    LinearZone zone(widths, 1);
    zone.specification.requireStartStopChars = false;
    const PossibleFormatScan request{.formatSpecs = zone.Specifications(), .families = family::kOneD};
    const std::vector<OnedFormatScore> scores = ScanOnedPossibleFormats(zone.area, zone.image, request).scores;
    const auto addOns = std::ranges::find(scores, kAddOnFormats, &OnedFormatScore::format);
    ASSERT_NE(addOns, scores.end());
    EXPECT_EQ(addOns->scores[0], 60) << c.element;
    EXPECT_EQ(addOns->scoredWithoutGuards, c.withoutGuards) << c.element;
  }
}

// A Code 39, Code 93 or Code 128 score of 81 ends the scan, unless the guards were left out to reach it. The guard
// elements are changed by a few pixels at four or five pixels a module, and light that ends the scan rules Codabar out.
TEST(RowEngine, AGoodFitOfATellingGuardEndsTheScanOnlyWhenTheGuardsWereRead) {
  const struct {
    int symbology;
    const char* data;
    int scale;    // pixels a module
    int element;  // changed by `change` pixels
    int change;
    int cut;  // elements taken off the start
    int score;
    bool withoutGuards;
    bool ends;
  } kCases[] = {{BARCODE_CODE128, "Scan", 4, 1, -3, 0, 80, false, false},
                {BARCODE_CODE128, "Scan", 5, 1, 4, 0, 81, false, true},
                {BARCODE_CODE128, "Scan", 4, 3, 4, 0, 82, false, true},
                {BARCODE_CODE128, "Scan", 4, 1, 3, 0, 83, false, true},
                {BARCODE_CODE93, "Scan", 4, 0, 3, 0, 76, true, false},
                {BARCODE_CODE93, "Scan", 5, 0, 3, 0, 81, false, true},
                {BARCODE_CODE93, "Scan", 4, 0, -2, 0, 82, false, true},
                {BARCODE_CODE39, "AB12", 4, 0, 0, 10, 100, true, false}};
  for (const auto& c : kCases) {
    std::vector<int> widths = WidthsOf(c.symbology, c.data);
    for (int& width : widths) width *= c.scale;
    widths[c.element] += c.change;
    widths.erase(widths.begin(), widths.begin() + c.cut);
    LinearZone zone(widths, 1);
    zone.specification.requireStartStopChars = false;
    const PossibleFormatScan request{.formatSpecs = zone.Specifications(), .families = family::kOneD};
    const std::vector<OnedFormatScore> scores = ScanOnedPossibleFormats(zone.area, zone.image, request).scores;
    const auto record = std::ranges::find_if(scores, [&c](const OnedFormatScore& entry) {
      return entry.format == (c.symbology == BARCODE_CODE128  ? BF_CODE_128
                              : c.symbology == BARCODE_CODE93 ? BF_CODE_93
                                                              : BF_CODE_39);
    });
    const auto codabar = std::ranges::find(scores, BF_CODABAR, &OnedFormatScore::format);
    ASSERT_NE(codabar, scores.end());
    EXPECT_EQ(record->scores[0], c.score) << c.symbology << ' ' << c.element << ' ' << c.change;
    EXPECT_EQ(record->scoredWithoutGuards, c.withoutGuards) << c.symbology << ' ' << c.element << ' ' << c.change;
    EXPECT_EQ(codabar->scores == (std::array{-1, -1}), c.ends) << c.symbology << ' ' << c.element << ' ' << c.change;
  }
}

// An MSI fit below 15 counts as none, in the direction where it is so poor: a Code 128 guard widened by 4 pixels at
// 3 pixels a module fits MSI by 13 forwards and by 19 backwards; one of 15 is kept.
TEST(RowEngine, APoorMsiFitCountsAsNone) {
  std::vector<int> widths = WidthsOf(BARCODE_CODE128, "Scan");
  for (int& width : widths) width *= 3;
  widths[0] += 4;
  LinearZone zone(widths, 1);
  const PossibleFormatScan request{.formatSpecs = zone.Specifications(), .families = family::kOneD};
  const std::vector<OnedFormatScore> scores = ScanOnedPossibleFormats(zone.area, zone.image, request).scores;
  const auto msi = std::ranges::find(scores, BF_MSI_CODE, &OnedFormatScore::format);
  ASSERT_NE(msi, scores.end());
  EXPECT_EQ(msi->scores, (std::array{0, 19}));

  // A fit of exactly 15 counts: the third element of the same symbol at 5 pixels a module, narrowed by 4 pixels.
  widths = WidthsOf(BARCODE_CODE128, "Scan");
  for (int& width : widths) width *= 5;
  widths[2] -= 4;
  const LinearZone narrowed(widths, 1);
  const std::vector<OnedFormatScore> fits =
      ScanOnedPossibleFormats(narrowed.area, narrowed.image,
                              {.formatSpecs = narrowed.Specifications(), .families = family::kOneD})
          .scores;
  const auto fair = std::ranges::find(fits, BF_MSI_CODE, &OnedFormatScore::format);
  ASSERT_NE(fair, fits.end());
  EXPECT_EQ(fair->scores, (std::array{15, 19}));
}

// The non-standard format is weighed as its standard format is in the table in use: Code 128 by its factor among
// the linear formats, by 1 among the DataBar formats, which do not hold it. Ink spread keeps the guards below a full
// fit, so that the factor shows.
TEST(RowEngine, TheFormatScanWeighsANonStandardFormatByTheTableInUse) {
  std::vector<int> widths = NonStandardCode128Widths();
  for (size_t i = 0; i < widths.size(); ++i) widths[i] = widths[i] * 3 + (i % 2 == 0 ? 1 : -1);
  LinearZone zone(widths, 1);
  DescribeNonStandardCode128(zone.specification);
  const auto score = [&zone](FormatFamily families) {
    const PossibleFormatScan request{
        .formatSpecs = zone.Specifications(), .enabledFormats = BF_NONSTANDARD_BARCODE, .families = families};
    for (const OnedFormatScore& entry : ScanOnedPossibleFormats(zone.area, zone.image, request).scores) {
      if (entry.format == BF_NONSTANDARD_BARCODE) return entry.scores[0];
    }
    return -2;
  };
  // Code 128 has its own record in the linear table, and the start guard above is no Code 128 guard.
  const int weighed = score(family::kOneD);
  const int plain = score(family::kDataBar);
  EXPECT_EQ(weighed, kFullScore);
  EXPECT_GT(plain, 85);
  EXPECT_LT(plain, weighed);
}

// Module estimates of rows read from widths, so the three tests need no minimum of lengths.
TEST(RowEngine, ModulesAreEstimatedPerColourAndPerQuarterWhereTheyDiffer) {
  const auto estimate = [](std::vector<int> widths, bool separate) {
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    decoder.mBarcodeFormat = BF_CODE_93;
    decoder.BuildMeasuredRows(std::vector<MeasuredRow>(3, {std::move(widths)}), false);
    const ModuleStatFlags flags = decoder.EstimateModuleWidths(separate);
    return std::pair(flags, decoder.m_moduleRecords);
  };
  std::vector<int> widths;
  for (int i = 0; i < 41; ++i) widths.push_back(i % 2 == 0 ? 4 : 6);
  auto [flags, records] = estimate(widths, true);
  EXPECT_TRUE(flags.coloursDiffer);  // 6 is more than a quarter above 4
  EXPECT_FALSE(flags.halvesDiffer);
  for (const ModuleRecord& record : records.quarters) {
    EXPECT_FLOAT_EQ(record.space, 6);
    EXPECT_FLOAT_EQ(record.bar, 4);
  }
  // Spaces exactly a quarter wider than the bars do not differ from them.
  std::vector<int> quarterWider;
  for (int i = 0; i < 41; ++i) quarterWider.push_back(i % 2 == 0 ? 4 : 5);
  EXPECT_FALSE(estimate(quarterWider, true).first.coloursDiffer);
  // The first and last run of the window, a pixel wide here, are no elements and count for no quarter.
  std::vector<int> ends(widths.begin(), widths.begin() + 21);
  ends.front() = ends.back() = 1;
  std::tie(flags, records) = estimate(ends, true);
  EXPECT_TRUE(flags.coloursDiffer);
  EXPECT_FLOAT_EQ(records.quarters[0].bar, 4);
  EXPECT_FLOAT_EQ(records.quarters[3].bar, 4);

  // The left half at a module of 4 pixels, the right one at 2. Quarters of 10 runs share their ends, so the
  // second quarter holds one run of the right half: its band takes 6, 3 and then 8 lengths, 62 / 17 pixels.
  widths.assign(20, 4);
  widths.resize(41, 2);
  std::tie(flags, records) = estimate(widths, true);
  EXPECT_FALSE(flags.coloursDiffer);
  EXPECT_TRUE(flags.halvesDiffer);
  EXPECT_FLOAT_EQ(records.quarters[0].space, 4);
  EXPECT_FLOAT_EQ(records.quarters[1].space, 62.0f / 17);
  EXPECT_FLOAT_EQ(records.quarters[2].bar, 2);
  EXPECT_FLOAT_EQ(records.quarters[3].bar, 2);
}

// Code 128 rows span a multiple of six elements from their first to their last bar. When more than 70 % of the rows
// do, the module band has no lower bound, and a length in the shortest tenth (here one of 2 pixels a row) counts.
// Rows of 38 runs end on a space and span 36; rows of 39 span 38.
TEST(RowEngine, Code128ModulesTakeTheShortestLengthsOnlyWhenMostRowsSpanWholeCharacters) {
  const auto row = [](int runs) {
    std::vector<int> widths;
    for (int i = 0; i < runs; ++i) widths.push_back(i == 1 ? 2 : i % 3 == 0 ? 8 : 4);
    return MeasuredRow{widths};
  };
  const struct {
    int wholeRows;  // of 10
    bool shortCounts;
  } kCases[] = {{8, true}, {7, false}, {6, false}};
  for (const auto& c : kCases) {
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    decoder.mBarcodeFormat = BF_CODE_128;
    std::vector<MeasuredRow> rows(c.wholeRows, row(38));
    rows.resize(10, row(39));
    decoder.BuildMeasuredRows(rows, false);
    decoder.EstimateModuleWidths(false);
    EXPECT_EQ(decoder.m_moduleRecords.quarters[0].space < 4, c.shortCounts) << c.wholeRows;
    EXPECT_GT(decoder.m_moduleRecords.quarters[0].space, 3) << c.wholeRows;
  }
}

// The module band widens until it holds more than 15 lengths. Two rows of 24 runs give 50 lengths (the quarters share
// three runs), 10 of them 2 pixels long and the rest 4: the band around the 20th percentile takes the ten and 5 of the
// fours at first, exactly 15, so it widens once more and takes 7 more fours.
TEST(RowEngine, TheModuleBandWidensUntilItHoldsMoreThanFifteenLengths) {
  std::vector<int> widths(24, 4);
  for (const int i : {2, 3, 4, 8, 9}) widths[i] = 2;
  QCR_CodeArea area(100, 20);
  QCROnedDecoder decoder(&area);
  decoder.mBarcodeFormat = BF_CODE_93;
  decoder.BuildMeasuredRows(std::vector<MeasuredRow>(2, {widths}), false);
  decoder.EstimateModuleWidths(false);
  EXPECT_FLOAT_EQ(decoder.m_moduleRecords.quarters[0].space, (10 * 2 + 12 * 4) / 22.0f);

  // One row of 21 runs gives 22 lengths, three of them 3 pixels long (13 %) and the rest 4: the three steps take the
  // threes and 3, 4 and 5 of the fours, 15 in all, and the band widens no further.
  std::vector<int> fewer(21, 4);
  fewer[1] = fewer[2] = fewer[3] = 3;
  QCROnedDecoder oneRow(&area);
  oneRow.mBarcodeFormat = BF_CODE_93;
  oneRow.BuildMeasuredRows(std::vector<MeasuredRow>(1, {fewer}), false);
  oneRow.EstimateModuleWidths(false);
  EXPECT_FLOAT_EQ(oneRow.m_moduleRecords.quarters[0].space, (3 * 3 + 12 * 4) / 15.0f);
}

// The module records that an estimate without comparisons gives for `count` rows of the given widths.
ModuleRecords EstimatedModules(uint64_t format, size_t count, const std::vector<int>& widths) {
  QCR_CodeArea area(100, 20);
  QCROnedDecoder decoder(&area);
  decoder.mBarcodeFormat = format;
  decoder.BuildMeasuredRows(std::vector<MeasuredRow>(count, {widths}), false);
  decoder.EstimateModuleWidths(false);
  return decoder.m_moduleRecords;
}

// Narrow and wide elements from two rows of 49 runs: without their end runs, and with the three runs where their
// quarters meet counted twice, they give 100 lengths, 20 of 2 pixels, 10 of 3, 30 of 4, 20 of 8 and 20 of 10. The
// narrow band lies around the 30th percentile, from the 20th, and for Code 39 up to the 60th: the twos, threes and
// fours, 190 / 60. For ITF it ends at the 40th: the twos, the threes and ten of the fours, 110 / 40. The wide band
// lies from the 75th to the 95th percentile of the lengths above 1.5 x narrow: the eights and fifteen of the tens.
TEST(RowEngine, NarrowAndWideElementsAreTheMeansOfTheirBands) {
  std::vector<int> widths(49, 4);  // the end runs and the quarters' shared runs 12, 24 and 36 are fours
  int next = 1;
  for (const auto& [length, count] : {std::pair{2, 10}, {3, 5}, {4, 9}, {8, 10}, {10, 10}}) {
    for (int i = 0; i < count; ++next) {
      if (next % 12 == 0) continue;
      widths[next] = length;
      ++i;
    }
  }
  const struct {
    uint64_t format;
    float narrow;
  } kCases[] = {{BF_CODE_39, 190.0f / 60}, {BF_ITF, 110.0f / 40}};
  for (const auto& c : kCases) {
    const ModuleRecords records = EstimatedModules(c.format, 2, widths);
    for (const ModuleRecord& record : records.quarters) {
      EXPECT_FLOAT_EQ(record.narrowBar, c.narrow) << c.format;
      EXPECT_FLOAT_EQ(record.narrowSpace, c.narrow) << c.format;
      EXPECT_FLOAT_EQ(record.wideBar, (20 * 8 + 15 * 10) / 35.0f) << c.format;
      EXPECT_FLOAT_EQ(record.wideSpace, (20 * 8 + 15 * 10) / 35.0f) << c.format;
    }
  }
}

// A Code 93 decoder over `count` rows of the given widths, read as rows of probe lines are unless `fromWidths`.
struct Code93MeasuredRows {
  Code93MeasuredRows(size_t count, const std::vector<int>& widths, bool fromWidths) {
    decoder.mBarcodeFormat = BF_CODE_93;
    decoder.BuildMeasuredRows(std::vector<MeasuredRow>(count, {widths}), false);
    decoder.m_rows.fromWidths = fromWidths;
  }
  QCR_CodeArea area{100, 20};
  QCROnedDecoder decoder{&area};
};

// A scan that screens the rows gives up on a grating: a module band that holds more than 80 % of the lengths. A row of
// 20 runs gives 21 lengths; with two of them 3 pixels long (9 %) and the rest 4, the band widens three times and takes
// both threes and 4, 5 and 6 of the fours, 17 of 21. With three threes (14 %) it takes them and 3, 4 and 5 of the
// fours, 15 of 21.
TEST(RowEngine, AModuleBandHoldingMostLengthsStopsAScreeningScan) {
  const struct {
    int threes;
    bool screening;
    bool abort;
  } kCases[] = {{2, true, true}, {2, false, false}, {3, true, false}};
  for (const auto& c : kCases) {
    std::vector<int> widths(20, 4);
    for (int i = 1; i <= c.threes; ++i) widths[i] = 3;
    // Too few lengths to compare the colours, which would screen the bars too.
    Code93MeasuredRows rows(1, widths, false);
    rows.decoder.EstimateModuleWidths(true, c.screening);
    EXPECT_EQ(rows.decoder.m_stats.abortScan, c.abort) << c.threes << ' ' << c.screening;
  }
}

// A wide band that holds few lengths tells a grating: under 5 % of them stops a screening scan, and under 10 % keeps
// it stopped. A Code 39 row of 41 runs gives 42 lengths, three
// of them 12 pixels long and the rest 4; the narrow band takes 25 fours (60 %), the wide one first one and then all
// three twelves, 4 of 42 (9.5 %).
TEST(RowEngine, AWideBandUnderTenPercentKeepsAScreeningScanStoppedButDoesNotStopIt) {
  std::vector<int> widths(41, 4);
  for (const int i : {5, 15, 25}) widths[i] = 12;
  for (const bool stoppedBefore : {false, true}) {
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    decoder.mBarcodeFormat = BF_CODE_39;
    decoder.BuildMeasuredRows(std::vector<MeasuredRow>(1, {widths}), false);
    decoder.m_stats.abortScan = stoppedBefore;
    decoder.EstimateModuleWidths(false, true);
    EXPECT_FLOAT_EQ(decoder.m_moduleRecords.quarters[0].narrowBar, 4);
    EXPECT_EQ(decoder.m_stats.abortScan, stoppedBefore);
  }
}

// Code 128 and EAN/UPC cap their module band at the 35th and the 40th percentile in every step; other formats widen
// it with the lower bound. Two rows of 21 runs give 44 lengths, 8 of them 2 pixels long (18 %) and the rest 4. Capped
// at 35, each step adds 7 fours: 8 + 7 and then 8 + 14 lengths. Capped at 40 the first step adds 9. Uncapped, the
// steps end at 30 (5 fours) and 35 (7 more).
TEST(RowEngine, TheModuleBandOfCode128AndEanIsCappedByFormat) {
  std::vector<int> widths(21, 4);
  for (const int i : {1, 2, 3, 4}) widths[i] = 2;
  const struct {
    uint64_t format;
    float module;
  } kCases[] = {{BF_CODE_128, (8 * 2 + 14 * 4) / 22.0f},
                {BF_EAN_13, (8 * 2 + 9 * 4) / 17.0f},
                {BF_CODE_93, (8 * 2 + 12 * 4) / 20.0f}};
  for (const auto& c : kCases) {
    const ModuleRecords records = EstimatedModules(c.format, 2, widths);
    EXPECT_FLOAT_EQ(records.quarters[0].space, c.module) << c.format;
    EXPECT_FLOAT_EQ(records.quarters[3].bar, c.module) << c.format;
  }
}

// Rows of probe lines are compared by colour only with at least 175 lengths of each: a row of 41 runs gives 20 spaces
// (and 22 bar lengths, as the quarters share their end runs), so 9 rows are enough and 8 are not. Rows read from widths
// need no minimum.
TEST(RowEngine, ColoursAreComparedOnlyOnEnoughLengthsUnlessTheRowsComeFromWidths) {
  std::vector<int> widths;
  for (int i = 0; i < 41; ++i) widths.push_back(i % 2 == 0 ? 4 : 6);
  const struct {
    size_t rows;
    bool fromWidths;
    bool coloursDiffer;
  } kCases[] = {{3, true, true}, {8, false, false}, {9, false, true}};
  for (const auto& c : kCases) {
    Code93MeasuredRows rows(c.rows, widths, c.fromWidths);
    EXPECT_EQ(rows.decoder.EstimateModuleWidths(true).coloursDiffer, c.coloursDiffer) << c.rows;
  }
  // Five rows of 72 runs give exactly 175 spaces (and 190 bar lengths): enough.
  widths.resize(72, 4);
  for (size_t i = 1; i < widths.size(); i += 2) widths[i] = 6;
  Code93MeasuredRows rows(5, widths, false);
  EXPECT_TRUE(rows.decoder.EstimateModuleWidths(true).coloursDiffer);
}

// The ink spread is half of how much wider the spaces are than the bars, from all four records; per half only for
// EAN/UPC symbols with a middle guard whose halves differ. Nothing without a difference of the colours, for MSI, or
// when a colour has no width.
TEST(RowEngine, TheInkSpreadIsHalfTheSpaceLessTheBarPerHalfOnlyForEanWithAMiddleGuard) {
  const struct {
    uint64_t format;
    ModuleStatFlags flags;
    std::array<float, 4> spaces;
    std::array<float, 4> bars;
    std::array<float, 2> spread;
  } kCases[] = {
      {BF_CODE_128, {.coloursDiffer = true}, {3.2f, 3.0f, 3.2f, 3.0f}, {2.6f, 2.8f, 2.6f, 2.8f}, {0.2f, 0.2f}},
      {BF_CODE_128, {}, {3.2f, 3.0f, 3.2f, 3.0f}, {2.6f, 2.8f, 2.6f, 2.8f}, {}},
      {BF_MSI_CODE, {.coloursDiffer = true}, {3.2f, 3.0f, 3.2f, 3.0f}, {2.6f, 2.8f, 2.6f, 2.8f}, {}},
      {BF_CODE_128, {.coloursDiffer = true}, {3.2f, 3.0f, 3.2f, 3.0f}, {-1, -1, -1, -1}, {}},
      {BF_EAN_13, {.coloursDiffer = true, .halvesDiffer = true}, {4, 4, 6, 6}, {2, 2, 2, 2}, {1, 2}},
      {BF_CODE_128, {.coloursDiffer = true, .halvesDiffer = true}, {4, 4, 6, 6}, {2, 2, 2, 2}, {1.5f, 1.5f}},
  };
  for (const auto& c : kCases) {
    QCROnedDecoderBase decoder;
    decoder.mBarcodeFormat = c.format;
    decoder.m_stats.flags = c.flags;
    for (int quarter = 0; quarter < 4; ++quarter) {
      decoder.m_moduleRecords.quarters[quarter].space = c.spaces[quarter];
      decoder.m_moduleRecords.quarters[quarter].bar = c.bars[quarter];
    }
    decoder.EstimateInkSpread();
    EXPECT_NEAR(decoder.m_stats.inkSpread[0], c.spread[0], 1e-6) << c.format;
    EXPECT_NEAR(decoder.m_stats.inkSpread[1], c.spread[1], 1e-6) << c.format;
  }
}

// In a zone more than 100 pixels high only the rows of its middle half count for the run count that rows must reach,
// and rows near the top count for none. Spaces are regular when at least 0.6 x f of them lie within a quarter of the
// space module m, f = 0.2 + 0.2 m at most 1: at m = 4, 60 % of them; none at all are none too many.
TEST(RowEngine, ModulesComeFromTheMiddleRowsOfAHighZoneAndSpacesAreRegularByShare) {
  std::vector<int> widths;
  for (int i = 0; i < 41; ++i) widths.push_back(4);
  const struct {
    int height;
    bool estimated;
  } kZones[] = {{80, true}, {100, true}, {101, false}, {200, false}};
  for (const auto& zone : kZones) {
    QCR_CodeArea area(100, zone.height);
    QCROnedDecoder decoder(&area);
    decoder.mBarcodeFormat = BF_CODE_93;
    decoder.m_inputs.binaryImage = QVMatrix(zone.height, 10);
    decoder.BuildMeasuredRows(std::vector<MeasuredRow>(3, {widths}), false);  // rows 0, 1 and 2
    decoder.EstimateModuleWidths(true);
    EXPECT_EQ(decoder.m_moduleRecords.quarters[0].space == 4, zone.estimated) << zone.height;
  }

  // A space of 2, half the module, is no regular one either; a space of 5 is, at the upper bound.
  const struct {
    int regularSpaces;  // of 20 a row
    int shortSpaces;    // 2 pixels wide, after the regular ones; the rest are `otherWidth` wide
    int otherWidth;
    bool regular;
  } kRows[] = {{20, 0, 8, true}, {12, 0, 8, true}, {11, 0, 8, false}, {11, 1, 8, false}, {11, 0, 5, true}};
  for (const auto& c : kRows) {
    std::vector<int> row;
    for (int i = 0; i < 41; ++i) {
      const int space = i / 2;
      row.push_back(i % 2 == 0 || space < c.regularSpaces     ? 4
                    : space < c.regularSpaces + c.shortSpaces ? 2
                                                              : c.otherWidth);
    }
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    decoder.mBarcodeFormat = BF_CODE_93;
    decoder.BuildMeasuredRows(std::vector<MeasuredRow>(3, {row}), false);
    decoder.EstimateModuleWidths(true);
    ASSERT_FLOAT_EQ(decoder.m_moduleRecords.quarters[0].space, 4) << c.regularSpaces;
    EXPECT_EQ(decoder.AreSpacesRegular(), c.regular) << c.regularSpaces;
  }
  // Rows too short to measure leave no space that could be irregular.
  QCR_CodeArea area(100, 20);
  QCROnedDecoder decoder(&area);
  decoder.mBarcodeFormat = BF_CODE_93;
  decoder.BuildMeasuredRows(std::vector<MeasuredRow>(3, {std::vector<int>(9, 4)}), false);
  decoder.EstimateModuleWidths(true);
  EXPECT_TRUE(decoder.AreSpacesRegular());
}

// An EAN/UPC row whose guards lie more than 130 modules apart scores half: here the start guard of one EAN-13 symbol
// and the stop guard of another beside it.
TEST(RowEngine, TheFormatScanHalvesEanRowsWhoseGuardsLieTooFarApart) {
  const auto eanScore = [](const std::vector<int>& widths) {
    LinearZone zone(widths, 2);
    for (const OnedFormatScore& entry :
         ScanOnedPossibleFormats(zone.area, zone.image, {.formatSpecs = zone.Specifications()}).scores) {
      if (entry.format == kEanWithMiddleGuard) return entry.scores[0];
    }
    return -2;
  };
  const std::vector<int> single = WidthsOf(BARCODE_EANX, "501234567890");
  std::vector<int> pair = single;
  pair.push_back(9);
  pair.insert(pair.end(), single.begin(), single.end());
  const int alone = eanScore(single);
  EXPECT_GE(alone, 90);
  EXPECT_LE(eanScore(pair), alone / 2 + 1);
  // More digits after the start guard, 7 modules each, and a space one module wider: from the first pixel of one guard
  // to the last of the other, a symbol of 131 modules spans 130.5, not more than 130, and scores in full; one of 132
  // modules spans 131.5 and scores half, as does one of 137.
  for (const auto& [digits, widerSpace, halved] :
       {std::tuple(5, 0, false), std::tuple(5, 1, false), std::tuple(5, 2, true), std::tuple(6, 0, true)}) {
    std::vector<int> longer = single;
    longer.insert(longer.begin() + 3, single.begin() + 3, single.begin() + 3 + 4 * digits);
    longer[5] += widerSpace;
    EXPECT_EQ(eanScore(longer), halved ? alone / 2 : alone) << digits << " more digits, " << widerSpace;
  }
}

// Guards like those of EAN-13 that span 45 runs are the ends of a DataBar symbol: both count half, 36 where they would
// give 73. The record of EAN-13, EAN-8 and UPC-A names EAN-8 on rows of fewer than 50 runs.
TEST(RowEngine, TheFormatScanHalvesEanGuardsThatSpanADataBarSymbol) {
  LinearZone zone(WidthsOf(BARCODE_DBAR_OMN, "2001234567890"), 2);
  const PossibleFormatScan request{.formatSpecs = zone.Specifications(), .families = family::kOneD | family::kDataBar};
  const std::vector<OnedFormatScore> scores = ScanOnedPossibleFormats(zone.area, zone.image, request).scores;
  const auto ean = std::ranges::find(scores, BF_EAN_8, &OnedFormatScore::format);
  ASSERT_NE(ean, scores.end());
  EXPECT_EQ(ean->scores, (std::array{36, 36}));
}

// Rows of more than 65 runs, more than an EAN-13 symbol with a five-digit add-on has, hold no add-on: its record
// scores nothing on them, where a Codabar symbol of 55 runs fits its short guards.
TEST(RowEngine, TheFormatScanSeeksNoAddOnOnLongRows) {
  const struct {
    int symbology;
    const char* data;
    bool scored;
  } kCases[] = {{BARCODE_CODABAR, "A1234567890B", false},     // 95 runs
                {BARCODE_C25INTER, "12345678901234", false},  // 77 runs
                {BARCODE_CODABAR, "A12345B", true}};
  for (const auto& c : kCases) {
    LinearZone zone(WidthsOf(c.symbology, c.data), 2);
    const PossibleFormatScan request{.formatSpecs = zone.Specifications(), .families = family::kOneD};
    const std::vector<OnedFormatScore> scores = ScanOnedPossibleFormats(zone.area, zone.image, request).scores;
    const auto addOn = std::ranges::find(scores, kAddOnFormats, &OnedFormatScore::format);
    ASSERT_NE(addOn, scores.end());
    EXPECT_EQ(addOn->scores[0] > 0, c.scored) << c.data;
    EXPECT_EQ(addOn->scores[1] > 0, c.scored) << c.data;
  }
}

// A row scores the sum of its guards' scores times the format's factor, a single-precision product, at most 200, and
// the format half the mean over the rows. The guards of this Code 39 symbol score 99 each; 99 x (104 / 99) is 104 in
// single precision, 103 in double.
TEST(RowEngine, TheFormatScanWeighsEachRowInSinglePrecision) {
  const std::vector<int> whole = LinearZone(WidthsOf(BARCODE_CODE39, "AB12"), 3).PixelWidths();
  const std::vector<int> startOnly(whole.begin(), whole.end() - 10);
  constexpr float kFactor = 104.0f / 99;
  const struct {
    std::vector<MeasuredRow> rows;
    int score;
  } kCases[] = {{{{whole}}, 100}, {{{startOnly}}, 52}, {{{whole}, {startOnly}}, 76}};
  for (const auto& c : kCases) {
    QCROnedMultiFormatDecoder decoder;
    decoder.BuildMeasuredRows(c.rows, false);
    decoder.SelectFormat(BF_CODE_39);
    decoder.m_stats.flags = decoder.EstimateModuleWidths(true);
    OnedFormatScore record{.format = BF_CODE_39};
    EXPECT_EQ(decoder.ScoreFormatOnRows(false, record, kFactor, false), c.score) << c.rows.size();
    EXPECT_EQ(record.scores[0], c.score) << c.rows.size();
  }
}

// A zone's result names the start and stop characters of Code 39, Codabar and Code 93 when its fragment holds more
// than three units, and the extents of the EAN/UPC guards on the 0..1 scale of the row: the first unit's, the middle
// guard's and the last unit's. Read upside down, it is reversed and turned by 180 degrees.
TEST(RowEngine, AZoneResultNamesItsGuards) {
  const struct {
    int symbology;
    const char* data;
    uint64_t format;
    char start;
    char stop;
    float startTo;  // -1 for no guard ranges
    float middleFrom;
    float endFrom;
  } kCases[] = {{BARCODE_CODE39, "A", BF_CODE_39, 0, 0, -1, -1, -1},  // three units: the guards and one character
                {BARCODE_CODE39, "AB", BF_CODE_39, '*', '*', -1, -1, -1},
                {BARCODE_CODABAR, "A1B", BF_CODABAR, 0, 0, -1, -1, -1},
                {BARCODE_CODABAR, "A12B", BF_CODABAR, 'A', 'B', -1, -1, -1},
                {BARCODE_CODE128, "AB", BF_CODE_128, 0, 0, -1, -1, -1},
                {BARCODE_EANX, "501234567890", BF_EAN_13, 0, 0, 0.0314f, 0.4763f, 0.9684f},
                {BARCODE_EANX, "9638507", BF_EAN_8, 0, 0, 0.0446f, 0.4666f, 0.9553f},
                {BARCODE_UPCE, "0123456", BF_UPC_E, 0, 0, 0.0587f, -1, 0.8823f}};
  for (const auto& c : kCases) {
    for (const bool upsideDown : {false, true}) {
      LinearZone zone(WidthsOf(c.symbology, c.data), 3, upsideDown);
      const OnedResult result = zone.Read(c.format);
      ASSERT_TRUE(result) << c.data << ' ' << upsideDown;
      EXPECT_EQ(result->reversed, upsideDown) << c.data;
      EXPECT_EQ(result->angle, upsideDown ? 180 : 0) << c.data;
      const codec::OneDDetails& details = result->oneDDetails;
      EXPECT_EQ(details.startCharacter, c.start) << c.data << ' ' << upsideDown;
      EXPECT_EQ(details.stopCharacter, c.stop) << c.data << ' ' << upsideDown;
      const bool ranged = c.startTo >= 0;
      EXPECT_FLOAT_EQ(details.startGuard.from, ranged ? 0 : -1) << c.data;
      EXPECT_NEAR(details.startGuard.to, c.startTo, 1e-4) << c.data;
      EXPECT_NEAR(details.middleGuard.from, c.middleFrom, 1e-4) << c.data;
      EXPECT_NEAR(details.endGuard.from, c.endFrom, 1e-4) << c.data;
      EXPECT_FLOAT_EQ(details.endGuard.to, ranged ? 1 : -1) << c.data;
    }
  }
}

// A symbol that points left within 3 degrees is read turned round unless it was read reversed; any other is turned
// round when it was read reversed.
TEST(RowEngine, AZoneResultTurnsTheAngleOfItsReadingDirection) {
  const struct {
    int area;
    bool reversed;
    int angle;
  } kCases[] = {{10, false, 10}, {10, true, 190},   {178, true, 178},  {178, false, 358},
                {183, false, 3}, {184, false, 184}, {176, false, 176}, {-178, false, 2}};
  for (const auto& c : kCases) EXPECT_EQ(ReadingAngle(c.area, c.reversed), c.angle) << c.area << ' ' << c.reversed;
}

// A zone's module size is the space module that the first half of its rows show, rounded, but the located area's,
// rounded, for Industrial 2 of 5, whose spaces are all alike. Edges at n x 2.5 pixels give spaces of 2 and 3 pixels.
TEST(RowEngine, AZoneResultTakesItsModuleSizeFromTheSpaces) {
  const struct {
    int symbology;
    const char* data;
    uint64_t format;
    float module;
    int moduleSize;
  } kCases[] = {{BARCODE_CODE128, "Module", BF_CODE_128, 2.5f, 3},
                {BARCODE_CODE39, "MOD", BF_CODE_39, 3.6f, 4},
                {BARCODE_C25INTER, "1234", BF_ITF, 3.4f, 3},
                {BARCODE_C25IND, "1234", BF_INDUSTRIAL_25, 3.6f, 10}};
  for (const auto& c : kCases) {
    std::vector<int> pixels;
    int modules = 0;
    int edge = 0;
    for (const int width : WidthsOf(c.symbology, c.data)) {
      modules += width;
      const int next = static_cast<int>(std::lround(modules * c.module));
      pixels.push_back(next - edge);
      edge = next;
    }
    LinearZone zone(pixels, 1);
    zone.area.moduleSize = 9.5f;
    const OnedResult result = zone.Read(c.format);
    ASSERT_TRUE(result) << c.data;
    EXPECT_EQ(result->moduleSize, c.moduleSize) << c.data;
  }
}

// Rows are noisy when most have more runs than an EAN-13 symbol and they do not agree on how many.
TEST(RowEngine, RowsAreNoisyWhenTheirManyRunsDoNotAgree) {
  const auto noisy = [](std::vector<int> runCounts) {
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    decoder.mBarcodeFormat = BF_EAN_13;
    std::vector<MeasuredRow> rows;
    for (const int count : runCounts) rows.push_back({std::vector(count, 2)});
    decoder.BuildMeasuredRows(rows, false);
    return decoder.IsRowRunCountNoisy();
  };
  EXPECT_TRUE(noisy({100, 110, 120, 130, 140, 150, 160, 170, 180, 190}));
  EXPECT_TRUE(noisy({100, 100, 100, 100, 100, 150, 160, 170, 180, 190}));  // a peak of half the rows
  EXPECT_FALSE(noisy(std::vector(10, 100)));
  EXPECT_FALSE(noisy(std::vector(10, 60)));
}

// A fragment is refused when neighbouring EAN/UPC digits cover runs more than half as many again, when the last
// Code 128 character is read at a module 1.4 times narrower than the first, or when the MSI start guard spans more
// than 0.4 of the first digit. A UPC-E stop guard may span 9 modules of the row scale, an EAN-8 one 5 (here a module
// is one unit of the scale).
TEST(RowEngine, FragmentsWhoseUnitsDifferTooMuchInSizeAreRefused) {
  struct Unit {
    UnitKind kind;
    int runs;
    int moduleWidth = 0;
  };
  const struct {
    uint64_t format;
    std::vector<Unit> units;
    bool plausible;
  } kCases[] = {
      {BF_EAN_13, {{UnitKind::StartGuard, 3}, {UnitKind::Data, 4}, {UnitKind::Data, 5}}, true},
      {BF_EAN_13, {{UnitKind::StartGuard, 3}, {UnitKind::Data, 4}, {UnitKind::Data, 7}}, false},
      {BF_CODE_128, {{UnitKind::StartGuard, 6, 13}, {UnitKind::Data, 6, 12}, {UnitKind::StopGuard, 7, 10}}, true},
      {BF_CODE_128, {{UnitKind::StartGuard, 6, 14}, {UnitKind::Data, 6, 12}, {UnitKind::StopGuard, 7, 10}}, false},
      {BF_MSI_CODE, {{UnitKind::StartGuard, 3}, {UnitKind::Data, 8}}, true},
      {BF_MSI_CODE, {{UnitKind::StartGuard, 4}, {UnitKind::Data, 8}}, false},
      // Spans 4 and 10: a start guard of exactly 0.4 of the digit passes, one of 0.5 does not.
      {BF_MSI_CODE, {{UnitKind::StartGuard, 5}, {UnitKind::Data, 11}}, true},
      {BF_MSI_CODE, {{UnitKind::StartGuard, 6}, {UnitKind::Data, 11}}, false},
      {BF_UPC_E, {{UnitKind::StartGuard, 3}, {UnitKind::Data, 4}, {UnitKind::StopGuard, 10}}, true},
      {BF_UPC_E, {{UnitKind::StartGuard, 3}, {UnitKind::Data, 4}, {UnitKind::StopGuard, 11}}, false},
      {BF_EAN_8, {{UnitKind::StartGuard, 3}, {UnitKind::Data, 4}, {UnitKind::StopGuard, 6}}, true},
      {BF_EAN_8, {{UnitKind::StartGuard, 3}, {UnitKind::Data, 4}, {UnitKind::StopGuard, 7}}, false},
  };
  for (const auto& sample : kCases) {
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    decoder.SetFormat(sample.format);
    for (ModuleRecord& quarter : decoder.m_moduleRecords.quarters) quarter.space = quarter.bar = 1;
    decoder.m_stats.symbolWidth = kRowScale;
    decoder.m_zoneUnits.fragment.clear();
    int run = 0;
    for (const Unit& unit : sample.units) {
      OnedUnit& added = decoder.AppendGapUnit(run, run + unit.runs - 1);
      added.m_nKind = unit.kind;
      added.Best().m_nModuleWidth = unit.moduleWidth;
      decoder.m_zoneUnits.fragment.push_back(added.m_nIndex);
      run += unit.runs;
    }
    EXPECT_EQ(decoder.CheckFragmentUnitWidths(), sample.plausible) << sample.format << " " << sample.units[0].runs;
  }
}

// An EAN-13 guard that spans more than 5 modules of the row scale is refused unless the rows measure a wider module:
// over the confirmed units behind each row's confirmed guard of that kind, at 7 modules a character. Here the guard
// spans 16 runs where a module is 1; a character of 7 runs 3 wide gives 3 (15 < 16, refused), one of runs 4 wide gives
// 4 (20, kept), and without a row nothing is measured.
TEST(RowEngine, AWideEanGuardNeedsTheModuleMeasuredOverTheRows) {
  const struct {
    int characterRunWidth;  // 0: no visited row
    bool plausible;
  } kCases[] = {{0, false}, {3, false}, {4, true}};
  for (const auto& c : kCases) {
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    decoder.SetFormat(BF_EAN_13);
    for (ModuleRecord& quarter : decoder.m_moduleRecords.quarters) quarter.space = quarter.bar = 1;
    decoder.m_stats.symbolWidth = kRowScale;
    decoder.m_zoneUnits.fragment.clear();
    int run = 0;
    for (const auto& [kind, runs] : {std::pair{UnitKind::StartGuard, 17}, {UnitKind::Data, 4}, {UnitKind::Data, 5}}) {
      OnedUnit& added = decoder.AppendGapUnit(run, run + runs - 1);
      added.m_nKind = kind;
      decoder.m_zoneUnits.fragment.push_back(added.m_nIndex);
      run += runs;
    }
    if (c.characterRunWidth > 0) {
      const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector(12, 1));
      for (OnedRun& r : row->m_vecRuns) r.normalizedLength = c.characterRunWidth;
      // A character before the guard is not counted; the guard's own runs are not either.
      for (const auto& [kind, first, last] :
           {std::tuple{UnitKind::Data, 0, 0}, {UnitKind::StartGuard, 1, 3}, {UnitKind::Data, 4, 10}}) {
        OnedUnit unit;
        unit.m_nKind = kind;
        unit.m_nFirstRun = first;
        unit.m_nLastRun = last;
        unit.m_bConfirmed = true;
        row->m_vecUnitIndices.push_back(decoder.AppendUnit(unit).m_nIndex);
      }
      decoder.m_rows.visited.push_back(row);
    }
    EXPECT_EQ(decoder.CheckFragmentUnitWidths(), c.plausible) << c.characterRunWidth;
  }
}

// A segment is mostly dark when at most a tenth of its pixels are light: 5 of 50, not 6. Along a thin bar that steps
// aside by a pixel halfway, the light pixels beside the step count as dark.
TEST(RowEngine, ASegmentIsMostlyDarkWhenATenthOfItIsLightAtMost) {
  const struct {
    int lightPixels;  // at the top of a dark column
    bool stepAside;   // the column moves one pixel right from row 25 on
    bool thin;
    bool dark;
  } kCases[] = {{5, false, false, true}, {6, false, false, false}, {0, true, false, false},
                {0, true, true, true},   {5, true, true, true},    {6, true, true, false}};
  for (const auto& c : kCases) {
    QVMatrix image(50, 20);
    image.Fill({10, c.lightPixels, 1, 50 - c.lightPixels}, kInk);
    if (c.stepAside) {
      image.Fill({10, 25, 1, 25}, kPaper);
      image.Fill({11, 25, 1, 25}, kInk);
    }
    EXPECT_EQ(IsSegmentMostlyDark(image, {10, 0}, {10, 49}, c.thin), c.dark)
        << c.lightPixels << ' ' << c.stepAside << ' ' << c.thin;
  }
}

TEST(RowEngine, SurvivesDamagedAndDegenerateZones) {
  std::mt19937 random(8);
  const auto below = [&random](int limit) { return static_cast<int>(random() % limit); };
  for (int round = 0; round < 60; ++round) {
    const auto& sample = kSamples[round % std::size(kSamples)];
    LinearZone zone(WidthsOf(sample.symbology, sample.data), 1 + below(3));
    for (int blots = below(400); blots > 0; --blots) {
      zone.image.Fill({below(zone.image.GetCols()), below(64), 1 + below(4), 1 + below(20)}, below(2) ? kInk : kPaper);
    }
    if (round % 5 == 0) zone.image = zone.image.Crop({below(50), 30, 1 + below(200), 1 + below(3)});
    zone.specification.enableAddOnCode = true;
    zone.specification.requireStartStopChars = false;
    const PossibleFormatScan scan{zone.Specifications(), BF_ALL, family::kOneD | family::kDataBar, true};
    for (const OnedFormatScore& entry : ScanOnedPossibleFormats(zone.area, zone.image, scan).scores) {
      zone.Read(entry.format == kEanWithMiddleGuard ? BF_EAN_13 : entry.format, round % 2 == 0);
    }
  }
}

// Matrix 2 of 5 has no check character, so a digit is the one that most rows read: one clean row of another digit does
// not outweigh five rows on which the printed digit is slightly off its widths.
TEST(RowEngine, AMatrix25DigitIsTheOneThatMostRowsRead) {
  constexpr int kModule = 3;
  const std::vector<int> printed = WidthsOf(BARCODE_C25STANDARD, "20490045");
  const std::vector<int> other = WidthsOf(BARCODE_C25STANDARD, "20490005");
  ASSERT_EQ(printed.size(), other.size());
  const auto differs = std::ranges::mismatch(printed, other).in1 - printed.begin();
  LinearZone zone(printed, kModule);
  std::vector<MeasuredRow> rows;
  const auto addRow = [&](const std::vector<int>& modules, int y, int shift) {
    std::vector<int> widths = modules;
    for (int& width : widths) width *= kModule;
    widths[differs] += shift;
    widths[differs + 1] -= shift;
    rows.push_back({widths, {{{zone.left, y}, {zone.right, y}}}});
  };
  addRow(other, 8, 0);
  for (const int y : {16, 24, 32, 40, 48}) addRow(printed, y, 1);
  QCROnedDecoder decoder(&zone.area);
  EXPECT_EQ(TextOf(decoder.DecodeRowsForFormats(rows, BF_MATRIX_25)), "20490045");
}

// Text building on the fragment that a decoder has just read from an EAN-8 symbol.
TEST(RowEngine, AnEan13FragmentOfEightDigitsIsReadAsEan8) {
  LinearZone zone(WidthsOf(BARCODE_EANX, "1234567"), 3);
  std::vector<MeasuredRow> rows;
  for (const int y : {20, 32, 44}) rows.push_back({zone.PixelWidths(), {{{zone.left, y}, {zone.right, y}}}});
  QCROnedDecoder decoder(&zone.area);
  ASSERT_EQ(TextOf(decoder.DecodeRowsForFormats(rows, BF_EAN_8)), "12345670");

  FragmentText text;
  decoder.SetFormat(BF_EAN_13);
  ASSERT_FALSE(decoder.m_rows.all.empty());
  ASSERT_TRUE(decoder.m_inputs.fragmentDecoder->BuildText(decoder, {}, text));
  EXPECT_EQ(text.text, "12345670");
  EXPECT_EQ(decoder.mBarcodeFormat, BF_EAN_8);
  for (const RowRef& row : decoder.m_rows.all) EXPECT_EQ(row->m_nFormat, BF_EAN_8);

  // A text that is not built leaves the factor raised; UPC-E keeps one that an earlier text gave it.
  const struct {
    uint64_t format;
    float before;
    float after;
  } kFactors[] = {{BF_UPC_A, 1, 1.7f},
                  {BF_UPC_E, 1, 1.7f},
                  {BF_UPC_E, 1.3f, 1.3f},
                  {BF_UPC_E, 1.2f, 1.2f},
                  {BF_UPC_E, 1.19f, 1.7f}};
  for (const auto& c : kFactors) {
    decoder.mBarcodeFormat = c.format;
    decoder.m_textVerdict.scoreFactor = c.before;
    EXPECT_FALSE(decoder.m_inputs.fragmentDecoder->BuildText(decoder, {}, text));
    EXPECT_FLOAT_EQ(decoder.m_textVerdict.scoreFactor, c.after);
  }
}

// An EAN/UPC fragment is complete with the unit count of its format and, where the format has one, the middle guard
// at the centre: a fragment read from a symbol of another length, even one with a middle guard where that length
// has it, or with a digit where the middle guard stands, is not.
TEST(RowEngine, AnEanUpcFragmentIsCompleteWithItsLengthAndMiddleGuard) {
  const struct {
    uint64_t format;
    int symbology;
    const char* data;
    int units;
    int middle;  // -1: none
    uint64_t otherFormat;
    int otherMiddle;  // where that format has its middle guard, within this fragment; -1: nowhere
  } kCases[] = {{BF_EAN_13, BARCODE_EANX, "123456789012", 15, 7, BF_EAN_8, 5},
                {BF_EAN_8, BARCODE_EANX, "1234567", 11, 5, BF_UPC_A, 7},
                {BF_UPC_E, BARCODE_UPCE, "0425261", 8, -1, BF_EAN_13, -1},
                {BF_EAN_13, BARCODE_EANX, "123456789012", 15, 7, BF_UPC_E, -1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.data);
    LinearZone zone(WidthsOf(c.symbology, c.data), 3);
    std::vector<MeasuredRow> rows;
    for (const int y : {20, 32, 44}) rows.push_back({zone.PixelWidths(), {{{zone.left, y}, {zone.right, y}}}});
    QCROnedDecoder decoder(&zone.area);
    ASSERT_NE(TextOf(decoder.DecodeRowsForFormats(rows, c.format)), "<nothing>");
    ASSERT_EQ(decoder.FragmentSize(), c.units);
    const QCRIFragmentDecoder& family = *decoder.m_inputs.fragmentDecoder;
    decoder.mBarcodeFormat = c.format;
    EXPECT_TRUE(family.IsFragmentComplete(decoder));
    if (c.middle >= 0) {
      decoder.FragmentUnit(c.middle).m_nKind = UnitKind::Data;
      EXPECT_FALSE(family.IsFragmentComplete(decoder));
      decoder.FragmentUnit(c.middle).m_nKind = UnitKind::MiddleGuard;
    }
    decoder.mBarcodeFormat = c.otherFormat;
    if (c.otherMiddle >= 0) decoder.FragmentUnit(c.otherMiddle).m_nKind = UnitKind::MiddleGuard;
    EXPECT_FALSE(family.IsFragmentComplete(decoder));
  }
}

// Text building on the fragment that a decoder has just read from a Code 128 symbol. Without a format specification
// the raw text keeps the check character. A short symbol (fewer than 15 units) scores 0.7 of its lowest score and
// 0.3 of its mean, 20 more when no more than one character is very doubtful (below 36), not all are doubtful (below
// 71) and the lowest score exceeds 10; the result loses 0.4 of itself times the share of doubtful characters among
// the positions and one more. Up to 10 units the check character's score raises the score factor.
TEST(RowEngine, Code128ScoresItsCharactersAndItsCheckCharacter) {
  const auto read = [](const std::string& data, QCROnedDecoder& decoder, const LinearZone& zone) {
    std::vector<MeasuredRow> rows;
    for (const int y : {20, 32, 44}) rows.push_back({zone.PixelWidths(), {{{zone.left, y}, {zone.right, y}}}});
    return TextOf(decoder.DecodeRowsForFormats(rows, BF_CODE_128)) == data;
  };
  LinearZone zone(WidthsOf(BARCODE_CODE128B, "AC"), 3);
  QCROnedDecoder decoder(&zone.area);
  ASSERT_TRUE(read("AC", decoder, zone));
  ASSERT_EQ(decoder.FragmentSize(), 5);
  const struct {
    std::array<int, 5> scores;  // start, A, C, check character, stop
    int score;
    int average;
    float factor;
  } kCases[] = {
      {{100, 100, 100, 100, 100}, 120, 100, 1.5f},
      {{50, 100, 100, 100, 100}, 85, 100, 1.5f},  // the end units count in the lowest score
      {{100, 60, 100, 80, 100}, 77, 80, 1.4f},    // 86 less a quarter of 0.4 x 86
      {{100, 30, 30, 90, 100}, 28, 50, 1.45f},    // two very doubtful: 36 less half of 0.4 x 36
      {{100, 60, 60, 60, 100}, 42, 60, 1.3f},     // all doubtful: 60 less three quarters of 0.4 x 60
      {{100, 70, 100, 100, 100}, 86, 90, 1.5f},   // 70 is doubtful: 96 less a quarter of 0.4 x 96
      {{100, 71, 100, 100, 100}, 96, 90, 1.5f},   // 71 is not
  };
  for (const auto& c : kCases) {
    for (int k = 0; k < 5; ++k) decoder.FragmentUnit(k).Best().m_nScore = c.scores[k];
    FragmentText text;
    ASSERT_TRUE(decoder.m_inputs.fragmentDecoder->BuildText(decoder, {}, text));
    EXPECT_EQ(text.rawText, "AC!");
    EXPECT_EQ(text.score, c.score) << c.scores[1] << " " << c.scores[2];
    EXPECT_EQ(text.averageScore, c.average);
    EXPECT_FLOAT_EQ(decoder.m_textVerdict.scoreFactor, c.factor);
  }

  // With its check character at 80 and every other unit at 100, a fragment of fewer than 15 units blends its lowest
  // score with the average and a bonus of 20; one of 15 keeps the lowest score.
  const struct {
    std::string data;
    float factor;
    int score;
  } kLengths[] = {{"ABCDEFG", 1.4f, 105}, {"ABCDEFGH", 1, 105}, {"ABCDEFGHIJK", 1, 105}, {"ABCDEFGHIJKL", 1, 80}};
  for (const auto& c : kLengths) {
    LinearZone longer(WidthsOf(BARCODE_CODE128B, c.data), 3);
    QCROnedDecoder longerDecoder(&longer.area);
    ASSERT_TRUE(read(c.data, longerDecoder, longer));
    for (int k = 0; k < longerDecoder.FragmentSize(); ++k) longerDecoder.FragmentUnit(k).Best().m_nScore = 100;
    longerDecoder.FragmentUnit(longerDecoder.FragmentSize() - 2).Best().m_nScore = 80;
    FragmentText text;
    ASSERT_TRUE(longerDecoder.m_inputs.fragmentDecoder->BuildText(longerDecoder, {}, text));
    EXPECT_FLOAT_EQ(longerDecoder.m_textVerdict.scoreFactor, c.factor) << longerDecoder.FragmentSize();
    EXPECT_EQ(text.score, c.score) << longerDecoder.FragmentSize();
  }
}

// The zone read along three rows at 20, 32 and 44 pixels down.
OnedResult ReadThreeRows(const LinearZone& zone, QCROnedDecoder& decoder, uint64_t formats) {
  std::vector<MeasuredRow> rows;
  for (const int y : {20, 32, 44}) rows.push_back({zone.PixelWidths(), {{{zone.left, y}, {zone.right, y}}}});
  return decoder.DecodeRowsForFormats(rows, formats);
}

// Text building on the fragment that a decoder has just read from a Telepen symbol of "AB", whose check character is
// "{" (127 less 131 modulo 127). The score is the lowest one, the end units included, less half of itself times the
// share of doubtful characters (below 50) among the four places after the start; the check character's score sets the
// factor.
TEST(RowEngine, TelepenScoresItsCharactersAndItsCheckCharacter) {
  LinearZone zone(WidthsOf(BARCODE_TELEPEN, "AB"), 3);
  QCROnedDecoder decoder(&zone.area);
  ASSERT_EQ(TextOf(ReadThreeRows(zone, decoder, BF_TELEPEN)), "AB");
  ASSERT_EQ(decoder.FragmentSize(), 5);
  const struct {
    std::array<int, 5> scores;  // start, A, B, check character, stop
    int score;
    float factor;
  } kCases[] = {
      {{100, 100, 100, 100, 100}, 100, 1.5f},
      {{60, 100, 100, 100, 100}, 60, 1.5f},    // the end units count in the lowest score
      {{100, 50, 100, 100, 100}, 50, 1.5f},    // 50 is not doubtful
      {{100, 40, 100, 80, 100}, 35, 1.401f},   // 40 less a quarter of half of 40
      {{100, 30, 30, 49, 100}, 18, 1.24755f},  // 30 less three quarters of half of 30
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.scores));
    for (int k = 0; k < 5; ++k) decoder.FragmentUnit(k).Best().m_nScore = c.scores[k];
    FragmentText text;
    ASSERT_TRUE(decoder.m_inputs.fragmentDecoder->BuildText(decoder, {}, text));
    EXPECT_EQ(text.rawText, "AB{");
    EXPECT_EQ(text.text, "AB");
    EXPECT_EQ(text.score, c.score);
    EXPECT_FLOAT_EQ(decoder.m_textVerdict.scoreFactor, c.factor);
  }
}

// A Code 11 symbol's check character raises its score factor, unless a specification for the format turns off the
// verification of check characters: the factor is then 1.
TEST(RowEngine, Code11ScoreFactorFollowsTheCheckCharacterUnlessChecksAreOff) {
  LinearZone zone(WidthsOf(BARCODE_CODE11, "123"), 3);
  QCR_BarcodeFormatSpecification specification;
  specification.barcodeFormatIds = BF_CODE_11;
  const std::array<const QCR_BarcodeFormatSpecification*, 1> specifications{&specification};
  for (const bool withSpecification : {false, true}) {
    DecodeHints hints{.formats = BF_CODE_11};
    if (withSpecification) hints.formatSpecifications = specifications;
    QCROnedDecoder decoder(&zone.area);
    decoder.m_inputs.hints = &hints;
    std::vector<MeasuredRow> rows;
    for (const int y : {20, 32, 44}) rows.push_back({zone.PixelWidths(), {{{zone.left, y}, {zone.right, y}}}});
    ASSERT_TRUE(decoder.DecodeRowsForFormats(rows, BF_CODE_11)) << withSpecification;
    decoder.FragmentUnit(decoder.FragmentSize() - 2).Best().m_nScore = 80;
    FragmentText text;
    ASSERT_TRUE(decoder.m_inputs.fragmentDecoder->BuildText(decoder, {}, text));
    EXPECT_FLOAT_EQ(decoder.m_textVerdict.scoreFactor, withSpecification ? 1.0f : (0.8f * 0.33f + 0.67f) * 1.5f);
  }
}

struct ClassificationCase {
  const char* what;
  std::vector<int> widths;
  int narrowWidth;
  int row;  // -1: no candidate
};

// The row of the first candidate that the family's wide-element classification gives for one character, or -1.
int ClassifiedRow(const QCRIFragmentDecoder& family, uint64_t format, std::vector<int> widths, int narrowWidth) {
  QCR_CodeArea area(100, 20);
  QCROnedDecoder decoder(&area);
  decoder.SetFormat(format);
  const PatternTable table = family.GetPatternTable(false);
  FragmentContext context{.pDecoder = &decoder, .pTable = &table};
  context.state.nNarrowWidth = narrowWidth;
  context.state.nModuleWidth = kTenthsPerModule;
  CandidateRows found;
  const bool matched = family.MatchCandidateRows(context, {.widths = widths}, RankElements(widths), 0, found);
  return matched ? found.accepted[0].m_nRow : -1;
}

// A decoder of one format, and the context of one character read with a family's first table.
struct CharacterBench {
  CharacterBench(const QCRIFragmentDecoder& readingFamily, uint64_t format)
      : family(readingFamily), table(readingFamily.GetPatternTable(false)) {
    decoder.SetFormat(format);
  }
  FragmentContext Context() { return {.pDecoder = &decoder, .pTable = &table}; }

  QCR_CodeArea area{100, 20};
  QCROnedDecoder decoder{&area};
  const QCRIFragmentDecoder& family;
  PatternTable table;
};

// Where the fragment's wide width has been taken from characters printed with far wider elements, a character fits
// no row; scored again with the wide width at three narrow ones, it can still be a "0" (at any score) or a "-" (from
// a score of 46). The fragment's wide width is left as it was.
TEST(RowEngine, Code11CharactersWithVeryWideElementsCanStillBeZeroOrDash) {
  const struct {
    const char* what;
    std::vector<int> widths;
    int wideWidth;
    int row;  // -1: no candidate
  } kCases[] = {
      {"1 as printed", {30, 10, 10, 10, 30}, 30, 1},
      // A row is a candidate from a score of 56: a "1" that scores 55 is read again, as a "0".
      {"1 at a score of 56", {20, 9, 10, 10, 20}, 30, 1},
      {"1 at a score of 55", {20, 8, 10, 10, 20}, 30, 0},
      {"0 where the wide width is taken as 8", {10, 10, 10, 10, 30}, 80, 0},
      {"- where the wide width is taken as 8", {10, 10, 30, 10, 10}, 80, 10},
      {"- at a score of 46", {15, 10, 21, 10, 10}, 80, 10},
      {"- just below 46", {15, 10, 20, 10, 10}, 80, -1},
  };
  CharacterBench bench(Code11FragmentDecoder(), BF_CODE_11);
  for (const auto& c : kCases) {
    FragmentContext context = bench.Context();
    context.state.nNarrowWidth = 10;
    context.state.nWideWidth = c.wideWidth;
    context.state.nModuleWidth = kTenthsPerModule;
    context.state.bTwoWidth = true;
    context.state.bMeasureModuleOnce = true;
    std::vector<int> widths = c.widths;
    CharacterReading reading;
    const bool found = bench.family.DecodeCharacter(context, {.widths = widths}, reading);
    EXPECT_EQ(found ? reading.unit.Best().m_nRow : -1, c.row) << c.what;
    EXPECT_EQ(context.state.nWideWidth, c.wideWidth) << c.what;
    // A match, at either width, settles the module width as any match does.
    EXPECT_FALSE(context.state.bMeasureModuleOnce) << c.what;
  }
}

// The full-ASCII pairs, at the ends of each run of the table: a pair the table does not hold means nothing.
TEST(RowEngine, FullAsciiPairsDecodeByTheirTable) {
  const struct {
    char shift;
    char base;
    std::optional<char> decoded;
  } kPairs[] = {{'$', 'A', '\x01'}, {'$', 'Z', '\x1a'}, {'%', 'A', '\x1b'}, {'%', 'E', '\x1f'}, {'%', 'F', ';'},
                {'%', 'J', '?'},    {'%', 'K', '['},    {'%', 'O', '_'},    {'%', 'P', '{'},    {'%', 'T', '\x7f'},
                {'%', 'U', '\0'},   {'%', 'V', '@'},    {'%', 'W', '`'},    {'%', 'X', '\x7f'}, {'%', 'Z', '\x7f'},
                {'+', 'A', 'a'},    {'+', 'Z', 'z'},    {'/', 'A', '!'},    {'/', 'O', '/'},    {'/', 'Z', ':'},
                {'/', 'P', {}},     {'/', 'Y', {}},     {'$', '1', {}},     {'%', '-', {}},     {'A', 'B', {}}};
  for (const auto& c : kPairs) EXPECT_EQ(DecodeFullAsciiPair(c.shift, c.base), c.decoded) << c.shift << c.base;
}

// Code 39 text building on the fragment just read. The score is 0.7 of the lowest score, the end units included, and
// 0.3 of the mean, less half of itself times the share of doubtful characters (below 50) among the positions and one
// more; every character but the stop is followed by a one-module gap in the widths.
// A Code 39 character has two wide bars and one wide space, or three wide spaces. The wide elements must stand a
// quarter of a width (half with a narrow width below 2) clear of the narrow ones, or there is no candidate.
TEST(RowEngine, Code39CharactersAreClassifiedByTheirWideElements) {
  const ClassificationCase kCases[] = {
      {"0", {10, 10, 10, 30, 30, 10, 30, 10, 10}, 10, 0},
      {"$", {10, 30, 10, 30, 10, 30, 10, 10, 10}, 10, 39},
      // 22 - 16 is clear of 16 / 4, not of 16 / 2.
      {"third wide space clear of the fourth", {10, 30, 10, 30, 10, 22, 10, 16, 10}, 10, 39},
      {"narrow width 2", {10, 30, 10, 30, 10, 22, 10, 16, 10}, 2, 39},
      {"third wide space near the fourth", {10, 30, 10, 30, 10, 22, 10, 16, 10}, 1, -1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ClassifiedRow(Code39FragmentDecoder(), BF_CODE_39, c.widths, c.narrowWidth), c.row) << c.what;
  }
}

// A Codabar data character has three wide bars, when twice the widest space is no more than the second and third bars
// together, or else one wide bar and one wide space; the wide ones must stand more than half a narrow width clear.
// A start or stop character is in neither class. Its guard layout is scored against the guards and the characters of
// one wide bar only, and both ends count: the mean of their best scores.
TEST(RowEngine, CodabarCharactersAreClassifiedByTheirWideElements) {
  const ClassificationCase kCases[] = {
      {"3, the largest key", {30, 30, 10, 10, 10, 10, 10}, 10, 7},
      {":", {30, 10, 10, 10, 30, 10, 30}, 10, 16},
      // The third bar is 20 wider than the fourth: clear of 39 / 2, not of 40 / 2.
      {"third bar clear, narrow width 39", {30, 10, 10, 10, 30, 10, 30}, 39, 16},
      {"third bar not clear, narrow width 40", {30, 10, 10, 10, 30, 10, 30}, 40, -1},
      {"start character A", {10, 10, 30, 30, 10, 30, 10}, 10, -1},
  };
  const QCRIFragmentDecoder& family = CodabarFragmentDecoder();
  for (const auto& c : kCases) {
    EXPECT_EQ(ClassifiedRow(family, BF_CODABAR, c.widths, c.narrowWidth), c.row) << c.what;
  }
  // Twice the widest space equal to the second and third bars together still means three wide bars: "." rather than
  // the "3" of one wide bar and one wide space. Measuring the module once lets either reading score.
  {
    CharacterBench bench(family, BF_CODABAR);
    FragmentContext context = bench.Context();
    context.state.nNarrowWidth = 10;
    context.state.nModuleWidth = 10;
    context.state.bMeasureModuleOnce = true;
    std::vector<int> widths{30, 24, 24, 10, 24, 10, 10};
    CandidateRows found;
    ASSERT_TRUE(family.MatchCandidateRows(context, {.widths = widths}, RankElements(widths), 0, found));
    EXPECT_EQ(found.accepted[0].m_nRow, 18);
  }

  const auto layoutScore = [&](std::initializer_list<int> head, std::initializer_list<int> tail) {
    std::vector<OnedRun> runs;
    for (const auto group : {head, tail}) {
      for (const int modules : group) runs.push_back({.normalizedLength = 10 * modules});
    }
    return family.MatchFixedLayout(runs, BF_CODABAR);
  };
  // ":" has three wide bars, so it is no guard layout: A ... : scores below A ... B.
  EXPECT_LT(layoutScore({1, 1, 3, 3, 1, 3, 1}, {3, 1, 1, 1, 3, 1, 3}),
            layoutScore({1, 1, 3, 3, 1, 3, 1}, {1, 3, 1, 3, 1, 1, 3}));
}

// Codabar's guards are sought over a quarter of the row, whatever divisor is asked for, and at least ten runs into it:
// on 40 even runs that is the first or last eleven, on 16 the quarter of five runs is widened to eleven.
TEST(RowEngine, CodabarGuardsAreSoughtOverAQuarterOfTheRowAndTenRunsAtLeast) {
  const struct {
    int runs;
    bool forward;
    RunRange range;
  } kCases[] = {{40, true, {0, 10}}, {40, false, {29, 39}}, {16, true, {0, 10}}, {16, false, {5, 15}}};
  for (const auto& c : kCases) {
    std::vector<OnedRun> runs(c.runs);
    for (int i = 0; i < c.runs; ++i) {
      runs[i].normalizedLength = kRowScale / c.runs;
      runs[i].normalizedStart = i * runs[i].normalizedLength;
    }
    const RunRange range =
        CodabarFragmentDecoder().GetGuardSearchRange(runs, {0, c.runs - 1}, c.forward, BF_CODABAR, 2);
    EXPECT_EQ(range, c.range) << c.runs << (c.forward ? " forwards" : " backwards");
  }
}

// Code 128 starts with any of its three start characters: each of them, with the stop, fits the layout as well as
// Start A does.
TEST(RowEngine, ACode128LayoutFitsEachOfItsThreeStarts) {
  const auto layoutScore = [](std::initializer_list<int> start) {
    std::vector<OnedRun> runs;
    for (const int modules : start) runs.push_back({.normalizedLength = 10 * modules});
    for (const int modules : {2, 3, 3, 1, 1, 1, 2}) runs.push_back({.normalizedLength = 10 * modules});
    return Code128FragmentDecoder().MatchFixedLayout(runs, BF_CODE_128);
  };
  const int startA = layoutScore({2, 1, 1, 4, 1, 2});
  EXPECT_GT(startA, 90);
  EXPECT_EQ(layoutScore({2, 1, 1, 2, 1, 4}), startA);
  EXPECT_EQ(layoutScore({2, 1, 1, 2, 3, 2}), startA);
}

// The text build that ITF and Codabar share scores the symbol by its weakest and its average character; ITF and
// Industrial 2 of 5 lean on the weakest alone, the others also on their guards. Each character under 50 then takes
// half of its share of the positions off.
TEST(RowEngine, TheSharedTextBuildBlendsTheWeakestTheAverageAndTheGuards) {
  const struct {
    int symbology;
    const char* data;
    uint64_t format;
    std::array<int, 6> scores;  // start, four characters, stop
    int score;
  } kCases[] = {{BARCODE_C25INTER, "1234", BF_ITF, {100, 100, 100, 100, 100, 100}, 100},
                {BARCODE_C25INTER, "1234", BF_ITF, {60, 100, 100, 100, 100, 100}, 68},
                // Weakest 40, average 77: 47, less a quarter of half of it.
                {BARCODE_C25INTER, "1234", BF_ITF, {100, 40, 100, 100, 70, 100}, 41},
                {BARCODE_CODABAR, "A1234B", BF_CODABAR, {60, 100, 100, 100, 100, 100}, 78},
                // 0.4 x 40 + 0.3 x 77 + 0.3 x 100 = 69, less a quarter of half of it.
                {BARCODE_CODABAR, "A1234B", BF_CODABAR, {100, 40, 100, 100, 70, 100}, 60}};
  for (const auto& c : kCases) {
    LinearZone zone(WidthsOf(c.symbology, c.data), 3);
    std::vector<MeasuredRow> rows;
    for (const int y : {20, 32, 44}) rows.push_back({zone.PixelWidths(), {{{zone.left, y}, {zone.right, y}}}});
    QCROnedDecoder decoder(&zone.area);
    ASSERT_EQ(TextOf(decoder.DecodeRowsForFormats(rows, c.format)), "1234") << c.data;
    ASSERT_EQ(decoder.FragmentSize(), 6) << c.data;
    for (int k = 0; k < 6; ++k) decoder.FragmentUnit(k).Best().m_nScore = c.scores[k];
    FragmentText text;
    ASSERT_TRUE(decoder.m_inputs.fragmentDecoder->BuildText(decoder, {}, text));
    EXPECT_EQ(text.score, c.score) << c.data << " " << c.scores[0] << " " << c.scores[1];
  }
}

TEST(RowEngine, Code39ScoresItsCharactersAndReadsFullAsciiByItsSpecifications) {
  const auto read = [](const LinearZone& zone, QCROnedDecoder& decoder, uint64_t formats) {
    std::vector<MeasuredRow> rows;
    for (const int y : {20, 32, 44}) rows.push_back({zone.PixelWidths(), {{{zone.left, y}, {zone.right, y}}}});
    return TextOf(decoder.DecodeRowsForFormats(rows, formats));
  };
  LinearZone zone(WidthsOf(BARCODE_CODE39, "ABC"), 3);
  QCROnedDecoder decoder(&zone.area);
  ASSERT_EQ(read(zone, decoder, BF_CODE_39), "ABC");
  ASSERT_EQ(decoder.FragmentSize(), 5);
  const struct {
    std::array<int, 5> scores;  // start, A, B, C, stop
    int score;
  } kCases[] = {{{100, 100, 100, 100, 100}, 100},
                {{60, 100, 100, 100, 100}, 72},
                {{100, 40, 100, 70, 100}, 42}};  // 49 less a quarter of half of 49
  for (const auto& c : kCases) {
    for (int k = 0; k < 5; ++k) decoder.FragmentUnit(k).Best().m_nScore = c.scores[k];
    FragmentText text;
    ASSERT_TRUE(decoder.m_inputs.fragmentDecoder->BuildText(decoder, {}, text));
    EXPECT_EQ(text.score, c.score) << c.scores[0] << " " << c.scores[1];
    ASSERT_EQ(text.moduleCounts.size(), 4u * 10 + 9);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(text.moduleCounts[k * 10 + 9], 1);
  }

  // Asked for both forms, the shifts decide: full ASCII when every shift has a partner. A specification for each
  // form that does not ask for start and stop characters allows full ASCII; the plain form's asking for them makes
  // full ASCII the only reading, the extended form's rules full ASCII out.
  QCR_BarcodeFormatSpecification plain;
  plain.barcodeFormatIds = BF_CODE_39;
  QCR_BarcodeFormatSpecification extended;
  extended.barcodeFormatIds = BF_CODE_39_EXTENDED;
  const std::array<const QCR_BarcodeFormatSpecification*, 2> specifications{&plain, &extended};
  const struct {
    std::string data;
    int specified;  // -1: no specifications; else plain's and extended's RequireStartStopChars as bits 1 and 0
    std::string text;
  } kModes[] = {{"+A/Z", -1, "a:"}, {"+A%1", -1, "+A%1"}, {"+A/Z", 0, "a:"},   {"+A%1", 0, "+A%1"},
                {"+A%1", 2, "a%1"}, {"+A/Z", 1, "+A/Z"},  {"+A/Z", 3, "+A/Z"}, {"%V%W%Z", -1, "@`\x7f"}};
  for (const auto& c : kModes) {
    LinearZone symbol(WidthsOf(BARCODE_CODE39, c.data), 3);
    QCROnedDecoder modeDecoder(&symbol.area);
    if (c.specified >= 0) {
      plain.requireStartStopChars = (c.specified & 2) != 0;
      extended.requireStartStopChars = (c.specified & 1) != 0;
      modeDecoder.m_inputs.formatSpecs = specifications;
    }
    EXPECT_EQ(read(symbol, modeDecoder, BF_CODE_39 | BF_CODE_39_EXTENDED), c.text) << c.data << " " << c.specified;
  }

  // Code 32 characters whose value fails the check digit stay Code 39.
  LinearZone code32(WidthsOf(BARCODE_CODE39, "1"), 3);
  QCROnedDecoder code32Decoder(&code32.area);
  EXPECT_EQ(read(code32, code32Decoder, BF_CODE_39 | BF_CODE_32), "1");
  EXPECT_EQ(code32Decoder.mBarcodeFormat, BF_CODE_39);
  // Nor does the value 0, whose check digit would hold.
  LinearZone zero(WidthsOf(BARCODE_CODE39, "0"), 3);
  QCROnedDecoder zeroDecoder(&zero.area);
  EXPECT_EQ(read(zero, zeroDecoder, BF_CODE_39 | BF_CODE_32), "0");
  EXPECT_EQ(zeroDecoder.mBarcodeFormat, BF_CODE_39);

  // Where the first end unit is a data character, a shift there shifts the first data character; when that pair
  // means nothing, the shift adds nothing to the text, unlike a shift that begins an invalid pair further on.
  constexpr int kDollarRow = 39;
  constexpr std::array<int, 9> kDollar = {1, 3, 1, 3, 1, 3, 1, 1, 1};
  const struct {
    const char* data;
    std::string text;
  } kShiftedFirst[] = {{"J1", "\n1"}, {"1J", "1J"}, {"J$1", "\n$1"}};
  for (const auto& c : kShiftedFirst) {
    LinearZone symbol(WidthsOf(BARCODE_CODE39, c.data), 3);
    QCROnedDecoder shiftDecoder(&symbol.area);
    ASSERT_EQ(read(symbol, shiftDecoder, BF_CODE_39_EXTENDED), c.data);
    OnedPattern& start = shiftDecoder.FragmentUnit(0).Best();
    start = OnedPattern::ForRow(kDollar, kDollarRow, start.m_nScore);
    FragmentText text;
    ASSERT_TRUE(shiftDecoder.m_inputs.fragmentDecoder->BuildText(shiftDecoder, {}, text));
    EXPECT_EQ(text.text, c.text) << c.data;
  }
}

// EAN/UPC scoring on the fragment just read from an EAN-8 symbol: 0.1 of the mean (the middle guard among the
// positions) and 0.9 of the lowest score, 5 more when no more than one score is below 36, less 0.2 of itself times
// the share of scores below 50 among the positions and one more. The last digit's score sets the score factor.
TEST(RowEngine, EanUpcScoresItsDigitsAndItsLastDigit) {
  LinearZone zone(WidthsOf(BARCODE_EANX, "1234567"), 3);
  QCROnedDecoder decoder(&zone.area);
  ASSERT_EQ(TextOf(ReadThreeRows(zone, decoder, BF_EAN_8)), "12345670");
  ASSERT_EQ(decoder.FragmentSize(), 11);
  const struct {
    std::map<int, int> scores;  // by unit; every other unit scores 100
    int score;
    float factor;
  } kCases[] = {{{}, 105, 1.5f},
                {{{2, 40}, {9, 80}}, 49, 1.4f},   // 45 + 5, less a tenth of 0.2 x 50
                {{{2, 30}}, 40, 1.5f},            // 36 + 5 for a single score below 36, less a tenth of 0.2 x 41
                {{{2, 30}, {7, 30}}, 33, 1.5f}};  // 35, less two tenths of 0.2 x 35
  for (const auto& c : kCases) {
    for (int k = 0; k < 11; ++k) decoder.FragmentUnit(k).Best().m_nScore = c.scores.contains(k) ? c.scores.at(k) : 100;
    FragmentText text;
    ASSERT_TRUE(decoder.m_inputs.fragmentDecoder->BuildText(decoder, {}, text));
    EXPECT_EQ(text.score, c.score);
    EXPECT_FLOAT_EQ(decoder.m_textVerdict.scoreFactor, c.factor);
  }
}

// At level 9 EAN/UPC scoring logs every score it blends, the two end units' first, and then the symbol's score.
TEST(RowEngine, EanUpcLogsItsScoresAtLevel9) {
  LinearZone zone(WidthsOf(BARCODE_EANX, "1234567"), 3);
  QCROnedDecoder decoder(&zone.area);
  ASSERT_EQ(TextOf(ReadThreeRows(zone, decoder, BF_EAN_8)), "12345670");
  for (int k = 0; k < 11; ++k) decoder.FragmentUnit(k).Best().m_nScore = k == 10 ? 90 : k == 2 ? 40 : 100;
  for (const int level : {8, 9}) {
    SCOPED_TRACE(level);
    FragmentText text;
    std::vector<std::string> lines = FunctionLogLines(
        "", [&] { ASSERT_TRUE(decoder.m_inputs.fragmentDecoder->BuildText(decoder, {}, text)); }, level);
    std::erase_if(lines, [](const std::string& line) {
      return !line.starts_with("patternScore : ") && !line.starts_with("score:");
    });
    std::vector<std::string> expected;
    if (level == 9) {
      expected = {"patternScore : 100", "patternScore : 90"};
      for (int k = 1; k < 10; ++k) expected.push_back(k == 2 ? "patternScore : 40" : "patternScore : 100");
      expected.push_back("score:" + std::to_string(text.score));
    }
    EXPECT_EQ(lines, expected);
  }
}

// An EAN/UPC digit is refused when its module estimate jumps to more than 2.5 times the last one, or when three of
// its widths lie half-way between whole modules; one whose narrow elements of one colour differ more than twice
// keeps its place without a candidate.
TEST(RowEngine, EanUpcDigitsRefuseJumpsAndHalfWayWidths) {
  const struct {
    const char* what;
    std::vector<int> widths;
    int previousModule;
    bool read;
    bool candidate;
  } kCases[] = {{"digit 0", {90, 60, 30, 30}, 13, true, true},
                {"module jump", {90, 60, 30, 30}, 11, false, false},
                {"three half-way widths", {34, 26, 5, 5}, 10, false, false},
                {"three widths 0.4 past a module", {14, 24, 24, 8}, 10, false, false},
                {"three widths 0.6 past a module", {16, 26, 16, 12}, 10, false, false},
                {"narrow spaces apart", {20, 6, 30, 14}, 10, true, false},
                {"narrow bars twice apart", {20, 14, 30, 7}, 10, true, true},
                {"narrow bars more than twice apart", {20, 15, 30, 7}, 10, true, false}};
  CharacterBench bench(EanUpcFragmentDecoder(), BF_EAN_8);
  for (const auto& c : kCases) {
    FragmentContext context = bench.Context();
    context.state.nModuleWidth = c.previousModule;
    std::vector<int> widths = c.widths;
    CharacterReading reading;
    EXPECT_EQ(bench.family.DecodeCharacter(context, {.widths = widths}, reading), c.read) << c.what;
    EXPECT_EQ(reading.unit.CandidateCount() > 0, c.candidate) << c.what;
  }
}

// An element counts as one module when the other three exceed it by more than 3.9 modules (the module a seventh of
// the digit, whole): by 41 and 40 for the third element of 1 1 1 4 here, not by 39, which reads 1 1 2 3. With modules
// of more than three pixels the element that just missed is not tried as one module again. One that the others lead by
// more than 3.8 modules is that element, tried again where modules are three pixels at most: 36 37 36 31 (modules of
// 20) has no element of one module and reads as 2 2 2 1 through that second try alone; led by exactly 3.8 modules
// (36 36 36 32) it is not tried.
TEST(RowEngine, AnEanElementIsOneModuleWhereTheOthersLeadByMoreThanThreePointNine) {
  const struct {
    std::vector<int> widths;
    float module;  // in pixels, as the decoder measured it
    int row;       // -1: not read
  } kCases[] = {{{10, 10, 15, 36}, 5, 6},  {{10, 10, 15, 35}, 5, 6}, {{10, 10, 16, 35}, 5, 10},
                {{10, 10, 16, 34}, 5, 10}, {{36, 37, 36, 31}, 3, 1}, {{36, 37, 36, 31}, 3.5f, -1},
                {{36, 36, 36, 32}, 3, -1}};
  const QCRIFragmentDecoder& family = EanUpcFragmentDecoder();
  const PatternTable table = family.GetPatternTable(false);
  for (const auto& c : kCases) {
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    decoder.SetFormat(BF_EAN_13);
    for (ModuleRecord& record : decoder.m_moduleRecords.quarters) record.space = record.bar = c.module;
    FragmentContext context{.pDecoder = &decoder, .pTable = &table};
    std::vector<int> widths = c.widths;
    CharacterReading reading;
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.widths) << ", module " << c.module);
    ASSERT_EQ(family.DecodeCharacter(context, {.widths = widths}, reading), c.row >= 0);
    if (c.row < 0) continue;
    ASSERT_GT(reading.unit.CandidateCount(), 0);
    EXPECT_EQ(reading.unit.Best().m_nRow, c.row);
  }
}

// An EAN/UPC 9 of set A (3 1 1 2) whose two-module space is measured narrow enough to count as one module is still
// found: the class of three one-module elements at the end lists it beside 4 1 1 1.
TEST(RowEngine, AnEanNineWithANarrowLastSpaceIsStillRead) {
  QCR_CodeArea area(100, 20);
  QCROnedDecoder decoder(&area);
  decoder.SetFormat(BF_EAN_13);
  const QCRIFragmentDecoder& family = EanUpcFragmentDecoder();
  const PatternTable table = family.GetPatternTable(false);
  FragmentContext context{.pDecoder = &decoder, .pTable = &table};
  std::vector<int> widths = {30, 10, 10, 14};
  CharacterReading reading;
  ASSERT_TRUE(family.DecodeCharacter(context, {.widths = widths}, reading));
  ASSERT_GT(reading.unit.CandidateCount(), 0);
  EXPECT_EQ(reading.unit.Best().m_nRow, 9);
}

// Code 93 sets the score factor to 2 for every text it builds. Its classes by key list two characters besides those
// whose own key it is: 1 4 1 1 1 1 under key 10 and 1 2 1 3 1 1 under key 36, where they are often measured.
TEST(RowEngine, Code93DoublesTheScoreFactorAndListsTwoCharactersInNeighbouringClasses) {
  LinearZone zone(WidthsOf(BARCODE_CODE93, "TEST93"), 3);
  std::vector<MeasuredRow> rows;
  for (const int y : {20, 32, 44}) rows.push_back({zone.PixelWidths(), {{{zone.left, y}, {zone.right, y}}}});
  QCROnedDecoder decoder(&zone.area);
  ASSERT_EQ(TextOf(decoder.DecodeRowsForFormats(rows, BF_CODE_93)), "TEST93");
  decoder.m_textVerdict.scoreFactor = 1;
  FragmentText text;
  ASSERT_TRUE(decoder.m_inputs.fragmentDecoder->BuildText(decoder, {}, text));
  EXPECT_FLOAT_EQ(decoder.m_textVerdict.scoreFactor, 2);

  const QCRIFragmentDecoder& family = Code93FragmentDecoder();
  const PatternTable table = family.GetPatternTable(false);
  const struct {
    std::vector<int> widths;
    int key;
    int row;
  } kCases[] = {{{10, 40, 10, 10, 10, 10}, 10, 9}, {{10, 20, 10, 30, 10, 10}, 36, 6}};
  for (const auto& c : kCases) {
    FragmentContext context{.pDecoder = &decoder, .pTable = &table};
    context.state.nModuleWidth = kTenthsPerModule;
    std::vector<int> widths = c.widths;
    CandidateRows found;
    ASSERT_TRUE(family.MatchCandidateRows(context, {.widths = widths}, RankElements(widths), c.key, found));
    EXPECT_EQ(std::ranges::count(found.accepted, c.row, &OnedPattern::m_nRow), 1) << c.row;
  }
}

// Character 1 of Code 93 has spaces of 1, 2 and 3 modules. Measured with its first two spaces alike, the first of them
// ranks as the wider, against the pattern's order of widths: below a module of three units only the widest and the
// narrowest must not swap, so the character is still offered; at three units it is not.
TEST(RowEngine, Code93RanksOfElementsAreRelaxedForModulesUnderThreeUnits) {
  QCR_CodeArea area(100, 20);
  QCROnedDecoder decoder(&area);
  const QCRIFragmentDecoder& family = Code93FragmentDecoder();
  const PatternTable table = family.GetPatternTable(false);
  const struct {
    int module;
    std::vector<int> widths;
    bool offered;
  } kCases[] = {{2, {2, 3, 2, 3, 2, 6}, true}, {3, {3, 5, 3, 5, 3, 9}, false}};
  for (const auto& c : kCases) {
    FragmentContext context{.pDecoder = &decoder, .pTable = &table};
    context.state.nFormat = BF_CODE_93;
    context.state.nModuleWidth = c.module;
    std::vector<int> widths = c.widths;
    CharacterReading reading;
    family.DecodeCharacter(context, {.widths = widths}, reading);
    const auto candidates = reading.unit.ForwardCandidates();
    EXPECT_EQ(std::ranges::count(candidates, 1, &OnedPattern::m_nRow) == 1, c.offered) << c.module;
  }
}

// Text building on the fragment that a decoder has just read from a Code 93 symbol, with a unit that matched no
// pattern put between its characters: such a unit adds no character, yet counts among the positions of the score.
TEST(RowEngine, ACode93UnitWithoutCandidatesAddsNothingToTheText) {
  LinearZone zone(WidthsOf(BARCODE_CODE93, "TEST93"), 3);
  std::vector<MeasuredRow> rows;
  for (const int y : {20, 32, 44}) rows.push_back({zone.PixelWidths(), {{{zone.left, y}, {zone.right, y}}}});
  QCROnedDecoder decoder(&zone.area);
  ASSERT_EQ(TextOf(decoder.DecodeRowsForFormats(rows, BF_CODE_93)), "TEST93");
  FragmentText whole;
  ASSERT_TRUE(decoder.m_inputs.fragmentDecoder->BuildText(decoder, {}, whole));

  std::vector<int>& fragment = decoder.m_zoneUnits.fragment;
  const std::vector<int> read = fragment;
  const int empty = static_cast<int>(decoder.m_zoneUnits.all.size());
  decoder.m_zoneUnits.all.emplace_back().m_nIndex = empty;
  const struct {
    int at;        // where the empty unit goes; -1 for none
    int replaced;  // the position it takes the place of; -1 for none
    bool built;
  } kCases[] = {{3, -1, true},
                {1, -1, true},
                {-1, 4, false},
                {-1, static_cast<int>(read.size()) - 2, false},
                // In K's place before the stop: the characters read before it would check, but K is not among them.
                {static_cast<int>(read.size()) - 1, -1, false}};
  for (const auto& c : kCases) {
    fragment = read;
    if (c.at >= 0) fragment.insert(fragment.begin() + c.at, empty);
    if (c.replaced >= 0) fragment[c.replaced] = empty;
    FragmentText text;
    ASSERT_EQ(decoder.m_inputs.fragmentDecoder->BuildText(decoder, {}, text), c.built) << c.at << " " << c.replaced;
    if (!c.built) continue;
    EXPECT_EQ(text.text, "TEST93");
    EXPECT_EQ(text.moduleCounts, whole.moduleCounts);
    EXPECT_LT(text.averageScore, whole.averageScore);
  }

  // With doubtful characters besides, the score is marked down by the share of doubtful ones among all the
  // positions between the start and the stop, and one more: the empty one counts there too.
  constexpr int kEmptyAt = 3, kDoubtful = 3;
  fragment = read;
  fragment.insert(fragment.begin() + kEmptyAt, empty);
  for (const int k : {1, 2, 4}) decoder.Unit(fragment[k]).Best().m_nScore = 40;
  FragmentText text;
  ASSERT_TRUE(decoder.m_inputs.fragmentDecoder->BuildText(decoder, {}, text));
  const int positions = static_cast<int>(fragment.size()) - 2;
  int sum = 0;
  int lowest = std::min(decoder.Unit(fragment.front()).Best().m_nScore, decoder.Unit(fragment.back()).Best().m_nScore);
  for (int k = 1; k <= positions; ++k) {
    if (k == kEmptyAt) continue;
    sum += decoder.Unit(fragment[k]).Best().m_nScore;
    lowest = std::min(lowest, decoder.Unit(fragment[k]).Best().m_nScore);
  }
  const int guards =
      (decoder.Unit(fragment.front()).Best().m_nScore + decoder.Unit(fragment.back()).Best().m_nScore) / 2;
  const int blended = MathUtils::trunc(0.3 * (sum / positions) + 0.4 * lowest + 0.3 * guards);
  EXPECT_EQ(text.averageScore, sum / positions);
  EXPECT_EQ(text.score, MathUtils::trunc(blended - 1.0 * kDoubtful / (positions + 1) * blended * 0.5));
}

// On half of the rows the EAN-13 symbol is cut short, so that its gap to the add-on lies nearer to their first bar
// than to their last: the rows do not agree on which side of the gap the main symbol lies. An add-on read alone then
// counts only the rows that place the add-on where it is, too few, and takes the main symbol's side, as when all agree.
TEST(RowEngine, AnAddOnReadAloneCountsTheRowsThatPlaceIt) {
  LinearZone zone(WidthsOf(BARCODE_EANX, "978020137962+51234"), 3);
  zone.specification.enableAddOnCode = true;
  EXPECT_EQ(TextOf(zone.Read(kAddOnFormats)), "<nothing>");
  zone.image.Fill({zone.left, 0, 65 * 3, LinearZone::kHeight / 2}, kPaper);
  EXPECT_EQ(TextOf(zone.Read(kAddOnFormats)), "<nothing>");
}

// The side of the gap that holds the main symbol moves only when more than six tenths of the counted rows vote for it.
// The symbol is cut short on the upper rows, so that the gap lies nearer to their first bar: with two fifths of the
// zone's height cut the symbol is read with its add-on; with half of it cut more than half but not six tenths of the
// rows vote, the span stays where it is without them, and the retry there reads nothing.
TEST(RowEngine, TheMainSymbolsSideOfTheGapNeedsMoreThanSixTenthsOfTheRows) {
  for (const auto& [cutShare, text] : {std::pair{0.4, "9780201379624-51234"}, std::pair{0.5, "<nothing>"}}) {
    LinearZone zone(WidthsOf(BARCODE_EANX, "978020137962+51234"), 3);
    zone.specification.enableAddOnCode = true;
    zone.image.Fill({zone.left, 0, 65 * 3, static_cast<int>(cutShare * LinearZone::kHeight)}, kPaper);
    EXPECT_EQ(TextOf(zone.Read(BF_EAN_13)), text) << cutShare;
  }
}

// Rows laid by hand across vertical bars, with the guards that a search would have found on them.
class HandLaidRows {
 public:
  HandLaidRows(uint64_t format, float module, int width) {
    decoder.mBarcodeFormat = format;
    decoder.m_inputs.binaryImage = QVMatrix(kHeight, width);
    for (ModuleRecord& quarter : decoder.m_moduleRecords.quarters) quarter.space = quarter.bar = module;
  }

  void Bar(int x, int width, int top = 0, int height = kHeight) {
    decoder.m_inputs.binaryImage.Fill({x, top, width, height}, kInk);
  }

  QCROnedRowDecoder& Row(int y, int fromX, int toX) {
    const RowRef row = MakeRef<QCROnedRowDecoder>(decoder, RowLine{{{fromX, y}, {toX, y}}}, false);
    row->m_nRowPos = y;
    decoder.m_rows.all.push_back(row);
    return *row;
  }

  void Guard(QCROnedRowDecoder& row, UnitKind kind, int firstRun, int lastRun) {
    OnedUnit unit;
    unit.m_nKind = kind;
    unit.m_nFirstRun = firstRun;
    unit.m_nLastRun = lastRun;
    const int index = decoder.AppendUnit(unit).m_nIndex;
    (kind == UnitKind::StartGuard ? row.m_nStartGuardUnit : row.m_nStopGuardUnit) = index;
  }

  void Align() {
    decoder.m_rows.byPosition = decoder.m_rows.all;
    std::ranges::sort(decoder.m_rows.byPosition, {}, [](const RowRef& row) { return row->m_nRowPos; });
    decoder.AlignRowGuards(false);
  }

  static constexpr int kHeight = 48;
  QCROnedDecoderBase decoder;
};

// Nine rows end at the start guard, a bar at x 20-23; the top row ends elsewhere and is moved onto their line unless it
// already lies within the tolerance (half a module, or up to a module on the same bar; one and a half and the module
// plus 3 pixels for modules of 3 pixels or less). A prediction on a bar is carried to its outer edge.
TEST(RowEngine, ARowThatEndsOffTheGuardLineIsMovedOntoIt) {
  const struct {
    float module;
    int strayX;
    int blobX;  // ink on the stray row from here to the guard bar
    int expectedX;
  } kCases[] = {{4, 60, 20, 20}, {4, 24, 20, 20}, {4, 23, 20, 23}, {4, 22, 20, 22}, {4, 18, 20, 18},
                {4, 17, 20, 20}, {2, 23, 20, 23}, {2, 60, 20, 20}, {2, 17, 20, 17}, {2, 16, 20, 20},
                {4, 60, 17, 17}, {4, 60, 14, 20}, {3, 24, 20, 24}, {2, 15, 15, 15}, {2, 14, 14, 20}};
  for (const auto& c : kCases) {
    HandLaidRows rows(BF_CODE_128, c.module, 120);
    rows.Bar(20, 4);
    rows.Bar(c.blobX, 20 - c.blobX, 2, 1);
    QCROnedRowDecoder& stray = rows.Row(2, c.strayX, 100);
    for (int y = 6; y < HandLaidRows::kHeight; y += 5) rows.Guard(rows.Row(y, 20, 100), UnitKind::StartGuard, 0, 2);
    rows.Align();
    EXPECT_EQ(stray.m_ptLine[kStartSide].x, c.expectedX) << c.module << " " << c.strayX << " " << c.blobX;
  }
}

// A raised stop leaves every row where it ends, but a row without its guard between two that have one still takes
// their line, and the symbol width is still measured.
TEST(RowEngine, AStopLeavesTheRowsOffTheGuardLineButStillFillsInMissingGuards) {
  for (const bool stopped : {false, true}) {
    HandLaidRows rows(BF_CODE_128, 4, 120);
    rows.Bar(20, 4);
    rows.Bar(97, 4);
    DecodeHints hints;
    if (stopped) hints.stop.Raise();
    rows.decoder.m_inputs.hints = &hints;
    QCROnedRowDecoder& stray = rows.Row(2, 60, 100);
    QCROnedRowDecoder* unguarded = nullptr;
    for (int y = 6; y < HandLaidRows::kHeight; y += 5) {
      QCROnedRowDecoder& row = rows.Row(y, y == 21 ? 60 : 20, 100);
      if (y == 21) {
        unguarded = &row;
        continue;
      }
      rows.Guard(row, UnitKind::StartGuard, 0, 0);
      rows.Guard(row, UnitKind::StopGuard, row.RunCount() - 1, row.RunCount() - 1);
    }
    rows.decoder.m_stats.symbolWidth = -1;
    rows.Align();
    EXPECT_EQ(stray.m_ptLine[kStartSide].x, stopped ? 60 : 20) << stopped;
    EXPECT_EQ(unguarded->m_ptLine[kStartSide].x, 20) << stopped;
    EXPECT_EQ(rows.decoder.m_stats.symbolWidth, 81) << stopped;
  }
}

// A row without its start guard takes the x of the line through the nearest rows above and below that have theirs,
// truncated toward zero; a row filled in so serves the rows after it. Guards at x 20 (row 2) and 25 (row 8) give rows 4
// and 6 the x 21.67 -> 21 and then 23; guards at x 25 and 20 give 23.33 -> 23 and then 21.5 -> 21. The stop raised
// keeps the side alignment from moving them afterwards.
TEST(RowEngine, AMissingGuardIsFilledInOnTheLineOfTheNearestGuardedRows) {
  const struct {
    int topX, bottomX;
    int expected4, expected6;
  } kCases[] = {{20, 25, 21, 23}, {25, 20, 23, 21}};
  for (const auto& c : kCases) {
    HandLaidRows rows(BF_CODE_128, 4, 120);
    rows.Bar(20, 6);
    rows.Bar(97, 4);
    DecodeHints hints;
    hints.stop.Raise();
    rows.decoder.m_inputs.hints = &hints;
    rows.Guard(rows.Row(2, c.topX, 100), UnitKind::StartGuard, 0, 0);
    QCROnedRowDecoder& row4 = rows.Row(4, 60, 100);
    QCROnedRowDecoder& row6 = rows.Row(6, 60, 100);
    rows.Guard(rows.Row(8, c.bottomX, 100), UnitKind::StartGuard, 0, 0);
    rows.Align();
    EXPECT_EQ(row4.m_ptLine[kStartSide].x, c.expected4) << c.topX;
    EXPECT_EQ(row6.m_ptLine[kStartSide].x, c.expected6) << c.topX;
  }
}

// Two columns of start guards, the outer one at x 20 on the upper rows and an inner one at x 40 on the lower rows, and
// no row that spans whole characters. When ink joins the columns they make one group, which keeps its rows where they
// are and moves a stray row below them onto its line; when nothing joins them, no group is followed and the stray row
// keeps its end.
TEST(RowEngine, GuardColumnsThatInkJoinsAreFollowedAsOne) {
  for (const bool joined : {false, true}) {
    HandLaidRows rows(BF_CODE_128, 4, 120);
    if (joined) {
      rows.Bar(20, 24);
    } else {
      rows.Bar(20, 4, 0, HandLaidRows::kHeight / 2);
      rows.Bar(40, 4, HandLaidRows::kHeight / 2, HandLaidRows::kHeight / 2);
    }
    rows.Bar(97, 4);
    std::vector<QCROnedRowDecoder*> outer, inner;
    for (int i = 0; i < 10; ++i) {
      QCROnedRowDecoder& row = rows.Row(2 + 4 * i + (i < 5 ? 0 : 4), i < 5 ? 20 : 40, 100);
      rows.Guard(row, UnitKind::StartGuard, 0, 0);
      (i < 5 ? outer : inner).push_back(&row);
    }
    QCROnedRowDecoder& stray = rows.Row(46, 60, 100);
    rows.Align();
    for (const QCROnedRowDecoder* row : outer) EXPECT_EQ(row->m_ptLine[kStartSide].x, 20) << joined;
    for (const QCROnedRowDecoder* row : inner) EXPECT_EQ(row->m_ptLine[kStartSide].x, 40) << joined;
    EXPECT_EQ(stray.m_ptLine[kStartSide].x, joined ? 40 : 60) << joined;
  }
}

// Two columns of start guards that no ink joins, at x 20 on the upper rows and x 24 on the lower ones, on rows that
// span whole characters. They are followed as one, and the lower rows keep their ends, when some upper row and some
// lower row end within 3 degrees of upright above each other: 4 pixels over 74 rows (87 degrees) are, over 56 rows
// (86 degrees) they are not, and the lower rows are moved onto the upper column.
TEST(RowEngine, GuardColumnsWhoseCompleteRowsEndAboveEachOtherAreFollowedAsOne) {
  constexpr int kHeight = 90;
  for (const auto& [lowestRow, aligned] : {std::pair{66, false}, std::pair{84, true}}) {
    HandLaidRows rows(BF_CODE_128, 2, 120);
    rows.decoder.m_inputs.binaryImage = QVMatrix(kHeight, 120);
    rows.Bar(20, 2, 0, 32);
    rows.Bar(24, 2, 32, kHeight - 32);
    for (const int x : {30, 40}) rows.Bar(x, 2, 0, kHeight);
    rows.Bar(97, 4, 0, kHeight);
    const auto addRow = [&rows](int y, int fromX) -> QCROnedRowDecoder& {
      QCROnedRowDecoder& row = rows.Row(y, fromX, 100);
      // Seven runs from guard to guard: a whole start character and the stop bar.
      rows.Guard(row, UnitKind::StartGuard, 0, 0);
      rows.Guard(row, UnitKind::StopGuard, row.RunCount() - 1, row.RunCount() - 1);
      return row;
    };
    for (int y = 10; y <= 30; y += 2) addRow(y, 20);
    std::vector<QCROnedRowDecoder*> lower;
    for (int y = 36; y <= lowestRow; y += 6) lower.push_back(&addRow(y, 24));
    ASSERT_EQ(lower.front()->RunCount(), 7);
    rows.Align();
    for (const QCROnedRowDecoder* row : lower) EXPECT_EQ(row->m_ptLine[kStartSide].x, aligned ? 24 : 20) << lowestRow;
  }
}

// Ink along the straight line from the middle of one row's guard bar to another's, so that the two guards count as
// joined and nothing else does.
void JoinGuards(HandLaidRows& rows, QVPoint from, QVPoint to) {
  for (const QVPoint pixel : QV_LineSegmentEnhanced(from, to).Pixelate()) {
    rows.decoder.m_inputs.binaryImage.Fill({pixel.x, pixel.y, 1, 1}, kInk);
  }
}

// Where a row laid below the others from `fromX` starts once the rows are aligned.
int AlignedStartOfStray(HandLaidRows& rows, int y, int fromX) {
  const QCROnedRowDecoder& stray = rows.Row(y, fromX, 100);
  rows.Align();
  return stray.m_ptLine[kStartSide].x;
}

// Start guards on a bar slanted by 5 pixels every 4 rows stand in no column, so the rows are grouped by following the
// guard from row to row: a guard that matched the same table row as its neighbour's, joined to it by ink, continues
// it. The group found so moves a stray row below it onto the bar's line (x 77 at row 46); guards that matched
// different table rows are not followed, and the stray row keeps its end.
TEST(RowEngine, GuardsOnASlantedBarAreFollowedFromRowToRow) {
  for (const bool sameTableRow : {true, false}) {
    HandLaidRows rows(BF_CODE_128, 4, 200);
    for (int y = 0; y < HandLaidRows::kHeight; ++y) rows.Bar(20 + 5 * y / 4, 4, y, 1);
    rows.Bar(177, 4);
    for (int i = 0; i < 10; ++i) {
      const int y = 2 + 4 * i;
      QCROnedRowDecoder& row = rows.Row(y, 20 + 5 * y / 4, 180);
      rows.Guard(row, UnitKind::StartGuard, 0, 0);
      OnedUnit& guard = rows.decoder.Unit(row.m_nStartGuardUnit);
      guard.Best().m_nScore = 50;
      guard.Best().m_nRow = sameTableRow ? 0 : i;
      row.m_vecUnitIndices = {guard.m_nIndex};
    }
    const QCROnedRowDecoder& stray = rows.Row(46, 110, 180);
    rows.Align();
    EXPECT_EQ(stray.m_ptLine[kStartSide].x, sameTableRow ? 77 : 110) << sameTableRow;
  }
}

// Three columns of five start guards, at x 20, 40 and 60 from the top down, and a stray row below them. The outer
// column stands for all only when more than 0.6 of the others are joined to it, here both; one of two is too few, and
// the stray row keeps its end.
TEST(RowEngine, TheOuterGuardColumnStandsForAllWhenMostColumnsJoinIt) {
  for (const int joinedColumns : {1, 2}) {
    HandLaidRows rows(BF_CODE_128, 4, 120);
    for (int column = 0; column < 3; ++column) rows.Bar(20 + 20 * column, 4, 15 * column, 18);
    rows.Bar(97, 4);
    for (int i = 0; i < 15; ++i) {
      const int column = i / 5;
      const int y = 2 + 3 * i;
      rows.Guard(rows.Row(y, 20 + 20 * column, 100), UnitKind::StartGuard, 0, 0);
      if (column > 0 && column <= joinedColumns) JoinGuards(rows, {22 + 20 * column, y}, {22, 14});
    }
    EXPECT_EQ(AlignedStartOfStray(rows, 47, 80), joinedColumns == 2 ? 60 : 80) << joinedColumns;
  }
}

// Three start guards on a bar six rows high at x, from `top` down on every second row; each is joined to the middle
// guard of the column at x 10 (its point (12, 3)) when `joined` is set.
void LayJoinableGuardColumn(HandLaidRows& rows, int x, int top, bool joined) {
  rows.Bar(x, 4, top, 6);
  for (int y = top + 1; y < top + 6; y += 2) {
    rows.Guard(rows.Row(y, x, 100), UnitKind::StartGuard, 0, 0);
    if (joined) JoinGuards(rows, {x + 2, y}, {12, 3});
  }
}

// Six such columns, at x 10 to 70 from the top down, and a stray row below them. Exactly 0.6 of the five other columns
// joining the outer one is not more than 0.6: with three joined the stray row keeps its end, with four the outer
// column stands for all and the stray row is moved onto the innermost column's line. The inner columns are the joined
// ones, so that the stray row is predicted from the last of them.
TEST(RowEngine, ThreeOfFiveColumnsJoiningTheOuterOneAreTooFew) {
  for (const int joinedColumns : {3, 4}) {
    HandLaidRows rows(BF_CODE_128, 4, 120);
    rows.Bar(97, 4);
    for (int column = 0; column < 6; ++column) {
      LayJoinableGuardColumn(rows, 10 + 12 * column, 6 * column, column >= 6 - joinedColumns);
    }
    EXPECT_EQ(AlignedStartOfStray(rows, 46, 85), joinedColumns == 4 ? 70 : 85) << joinedColumns;
  }
}

// An outer column of five start guards at x 20 and an inner one at x 40 below it, then a stray row. The inner column
// is joined to the outer one when at least 0.6 of its rows, rounded, are: of five, three are enough and two are not;
// of six, four are enough and three are not.
TEST(RowEngine, AGuardColumnJoinsAnotherWhenMostOfItsRowsDo) {
  const struct {
    int innerRows;
    int joinedRows;
    bool joined;
  } kCases[] = {{5, 2, false}, {5, 3, true}, {6, 3, false}, {6, 4, true}};
  for (const auto& c : kCases) {
    HandLaidRows rows(BF_CODE_128, 4, 120);
    rows.Bar(20, 4, 0, 24);
    rows.Bar(40, 4, 24, 24);
    rows.Bar(97, 4);
    for (int i = 0; i < 5; ++i) rows.Guard(rows.Row(2 + 4 * i, 20, 100), UnitKind::StartGuard, 0, 0);
    // The inner rows share the band from y 26 to the stray row.
    const int spacing = 20 / c.innerRows;
    for (int i = 0; i < c.innerRows; ++i) {
      const int y = 26 + spacing * i;
      rows.Guard(rows.Row(y, 40, 100), UnitKind::StartGuard, 0, 0);
      if (i < c.joinedRows) JoinGuards(rows, {42, y}, {22, 18});
    }
    EXPECT_EQ(AlignedStartOfStray(rows, 46, 60), c.joined ? 40 : 60) << c.innerRows << " " << c.joinedRows;
  }
}

// A column of start guards at x 20 is followed only when it holds at least a fifth of all rows, truncated: three of
// fifteen or of sixteen are enough, two of fifteen are not. The rows below it without a guard are then moved onto its
// line.
TEST(RowEngine, AGuardColumnNeedsAFifthOfTheRows) {
  const struct {
    int rowCount;
    int guarded;
    bool followed;
  } kCases[] = {{15, 2, false}, {15, 3, true}, {16, 3, true}};
  for (const auto& c : kCases) {
    HandLaidRows rows(BF_CODE_128, 4, 120);
    rows.Bar(20, 4);
    rows.Bar(97, 4);
    std::vector<QCROnedRowDecoder*> unguarded;
    for (int i = 0; i < c.rowCount; ++i) {
      QCROnedRowDecoder& row = rows.Row(2 + 3 * i, i < c.guarded ? 20 : 60, 100);
      if (i < c.guarded) {
        rows.Guard(row, UnitKind::StartGuard, 0, 0);
      } else {
        unguarded.push_back(&row);
      }
    }
    rows.Align();
    for (const QCROnedRowDecoder* row : unguarded) {
      EXPECT_EQ(row->m_ptLine[kStartSide].x, c.followed ? 20 : 60)
          << c.rowCount << " " << c.guarded << " " << row->m_nRowPos;
    }
  }
}

// Two columns of start guards that do not meet: the rows of the column where more than a third of the rows span whole
// characters (for Code 39 a run count of 10k - 1, for Code 128 and Code 93 one of 6k + 1, for EAN-13 and UPC-A one of
// 59k, for EAN-8 43k and for UPC-E 33k) are followed, but only for a format that has such a rule alone. Two such rows
// are more than 0.35 of five outer rows, but not of six.
TEST(RowEngine, OfTwoGuardColumnsTheOneWhoseRowsHoldWholeCharactersIsFollowed) {
  const struct {
    uint64_t format;
    int wholeLastRun;  // the last run of the stop guard on the outer rows that hold whole characters
    int expectedX;     // where the rows of the inner column start afterwards
    int outerRows = 5;
  } kCases[] = {{BF_CODE_128, 6, 40, 6}, {BF_CODE_39, 8, 20},  {BF_CODE_39_EXTENDED, 8, 20},
                {kCode39Pair, 8, 40},    {BF_CODE_128, 8, 40}, {BF_CODE_128, 6, 20},
                {BF_CODE_93, 6, 20},     {BF_CODE_93, 8, 40},  {BF_CODE_39, 6, 40},
                {BF_EAN_13, 58, 20},     {BF_UPC_A, 58, 20},   {BF_EAN_8, 42, 20},
                {BF_UPC_E, 32, 20},      {BF_EAN_13, 42, 40},  {BF_EAN_8, 58, 40}};
  for (const auto& c : kCases) {
    HandLaidRows rows(c.format, 4, 330);
    rows.Bar(20, 4);
    for (int x = 40; x < 320; x += 8) rows.Bar(x, 4);
    std::vector<QCROnedRowDecoder*> inner;
    for (int i = 0; i < c.outerRows + 5; ++i) {
      const bool outer = i < c.outerRows;
      QCROnedRowDecoder& row = rows.Row(2 + 4 * i, outer ? 20 : 40, 323);
      rows.Guard(row, UnitKind::StartGuard, 0, 2);
      // Two of the outer rows hold whole characters between their guards.
      rows.Guard(row, UnitKind::StopGuard, 5, outer && i < 2 ? c.wholeLastRun : 9);
      if (!outer) inner.push_back(&row);
    }
    rows.Align();
    for (const QCROnedRowDecoder* row : inner) {
      EXPECT_EQ(row->m_ptLine[kStartSide].x, c.expectedX) << c.format << " " << c.wholeLastRun << " " << c.outerRows;
    }
  }
}

// The runs of a line that reaches two pixels beyond the image stand for the whole line when the code area's module is
// more than those two pixels' half; otherwise the line's length is the scale.
TEST(RowEngine, RunsThatMissTheEndsOfTheLineByLessThanTwoModulesSpanTheScale) {
  const struct {
    float module;  // 0: no code area
    int length;    // of a run of 30 pixels on the row scale
  } kCases[] = {{1.5f, 1000}, {1.0f, 993}, {0.9f, 993}, {0, 993}};
  for (const auto& c : kCases) {
    QCROnedDecoderBase decoder;
    decoder.m_inputs.binaryImage = QVMatrix(3, 300);
    for (int x = 0; x < 300; x += 60) decoder.m_inputs.binaryImage.Fill({x, 0, 30, 3}, kInk);
    QCR_CodeArea area(300, 3);
    area.moduleSize = c.module;
    if (c.module > 0) decoder.m_inputs.area = &area;
    const QCROnedRowDecoder row(decoder, RowLine{{{0, 1}, {301, 1}}}, false);
    ASSERT_EQ(row.RunCount(), 10);
    EXPECT_EQ(row.m_vecRuns[0].normalizedLength, c.length) << c.module;
    EXPECT_EQ(row.m_vecRuns[1].normalizedStart, c.length) << c.module;
  }
}

// Nine runs of 3 pixels, narrowed to the seven between x 3 and 23. Over the whole scale a start is pulled back once the
// rounded lengths have run ahead by more than one; over a band the runs beyond are spread over what is left on either
// side, the first one after the band starting one past its end.
TEST(RowEngine, AWindowIsSpreadOverTheScaleWithoutAddingUpRoundingErrors) {
  const struct {
    int normStart;
    int normEnd;
    RunRange window;
    std::vector<int> starts;  // of the runs of the window
    int firstLength;
  } kCases[] = {{0, 10000, {1, 7}, {0, 1429, 2858, 4286, 5715, 7143, 8572}, 1429},
                {1000, 9000, {0, 8}, {0, 1000, 2143, 3286, 4429, 5572, 6715, 7858, 9001}, 1500}};
  for (const auto& c : kCases) {
    QCROnedDecoderBase decoder;
    const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector(9, 3));
    row->SetRunWindow({{{3, 0}, {23, 0}}}, c.normStart, c.normEnd, false, false);
    EXPECT_EQ(row->Window(), c.window) << c.normStart;
    std::vector<int> starts;
    for (int i = c.window.first; i <= c.window.last; ++i) starts.push_back(row->m_vecRuns[i].normalizedStart);
    EXPECT_EQ(starts, c.starts) << c.normStart;
    EXPECT_EQ(row->m_vecRuns[c.window.first].normalizedLength, c.firstLength) << c.normStart;
  }
}

// Runs of 8, 2, 2, 9 and 7 pixels spread over the whole scale: the rounding error summed in single precision comes
// to exactly one position before the last run, which is not more than one, so that run's start is not pulled back.
TEST(RowEngine, AWindowSumsItsRoundingErrorInSinglePrecision) {
  QCROnedDecoderBase decoder;
  const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector{1, 8, 2, 2, 9, 7, 1});
  row->SetRunWindow({{{1, 0}, {28, 0}}}, 0, kRowScale, false, false);
  ASSERT_EQ(row->Window(), (RunRange{1, 5}));
  std::vector<int> starts;
  for (int i = 1; i <= 5; ++i) starts.push_back(row->m_vecRuns[i].normalizedStart);
  EXPECT_EQ(starts, (std::vector{0, 2857, 3571, 4285, 7499}));
}

// Without a code area the line between the window's ends is the scale, and the first bar, found one pixel past the
// near end, keeps that pixel's distance from the scale's start: also where its runs, the last bar reaching a pixel past
// the far end, are exactly as long as the line.
TEST(RowEngine, AWindowOnTheLinesScaleKeepsTheDistanceOfItsFirstBarFromTheLineEnd) {
  QCROnedDecoderBase decoder;
  const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector(9, 3));
  row->SetRunWindow({{{5, 0}, {19, 0}}}, 0, kRowScale, false, false);
  ASSERT_EQ(row->Window(), (RunRange{2, 6}));
  std::vector<int> starts;
  for (int i = 2; i <= 6; ++i) starts.push_back(row->m_vecRuns[i].normalizedStart);
  EXPECT_EQ(starts, (std::vector{667, 2667, 4667, 6667, 8667}));
}

// Bars of 4 and spaces of 2 pixels: the window begins at the run that begins at the near end, whatever its colour;
// else at the nearest bar about the first run beyond that end, the earlier of two as near.
TEST(RowEngine, AWindowBeginsAtTheRunAtItsEndOrTheNearestBarTheEarlierOfTwo) {
  const struct {
    int nearX;
    int first;
  } kCases[] = {{2, 0}, {3, 0}, {4, 1}, {5, 2}};
  for (const auto& c : kCases) {
    QCROnedDecoderBase decoder;
    const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector{4, 2, 4, 2, 4, 2, 4});
    row->SetRunWindow({{{c.nearX, 0}, {15, 0}}}, 0, kRowScale, false, false);
    EXPECT_EQ(row->Window(), (RunRange{c.first, 4})) << c.nearX;
  }
}

// A band that ends on the light run closing a run list leaves that run out of the window when no eight runs follow
// it: the window then ends on the last bar of the row.
TEST(RowEngine, ABandAtTheEndOfTheRunsEndsTheWindowOnTheLastBar) {
  QCROnedDecoderBase decoder;
  const std::vector widths(10, 3);
  const RowRef row = decoder.CreateRowDecoderAt(40, BuildRunsFromWidths(widths, kRowScale / 30.0f));
  row->SetRunWindow({{{3, 0}, {29, 0}}}, 1000, 9000, false, false);
  EXPECT_EQ(row->Window(), (RunRange{0, 8}));
}

// Ten runs of 2 pixels with guards over runs 0-2 and 7-9; the runs between are placed again from their pixels, forward
// from the start guard or backward from the stop guard, on the scale between the guards: 3999 positions for 7 pixels.
TEST(RowEngine, RunsBetweenTheGuardsArePlacedAgainFromTheirPixels) {
  const struct {
    uint64_t format;
    bool searched;  // both outer entries searched already
    int count;
    int entry;
    std::array<int, 4> starts;  // of runs 3 to 6
  } kCases[] = {{BF_CODE_128, false, 4, kStartEntry, {3143, 4285, 5428, 6570}},
                {BF_CODE_128, false, 2, kStartEntry, {3143, 4285, 5000, 6000}},
                {BF_CODE_128, false, 4, kStopEntry, {2430, 3572, 4715, 5857}},
                {BF_CODE_128, false, 5, kStartEntry, {3000, 4000, 5000, 6000}},
                {BF_CODE_128, true, 4, kStartEntry, {3000, 4000, 5000, 6000}},
                {BF_TELEPEN, false, 4, kStartEntry, {3000, 4000, 5000, 6000}}};
  for (const auto& c : kCases) {
    QCROnedDecoderBase decoder;
    decoder.mBarcodeFormat = c.format;
    const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector(10, 2));
    for (const auto& [entry, first] : {std::pair{kStartEntry, 0}, std::pair{kStopEntry, 7}}) {
      OnedUnit guard;
      guard.m_nFirstRun = first;
      guard.m_nLastRun = first + 2;
      row->m_nEntryGuardUnit[entry] = decoder.AppendUnit(guard).m_nIndex;
      if (c.searched) row->m_nEntrySearch[entry] = -1;
    }
    row->RescaleRunsBetweenGuards(c.count, c.entry);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(row->m_vecRuns[3 + i].normalizedStart, c.starts[i]) << c.count << c.entry;
    EXPECT_EQ(row->m_vecRuns[3].normalizedLength, c.starts[0] == 3000 ? 1000 : 1143) << c.count << c.entry;
  }
}

// A run list's line ends at the length given, so that runs without a stop guard behind them are placed back from that
// pixel: ten runs of 2 pixels on a line 19 pixels long, the start guard over runs 0-2, 7000 positions for 13 pixels.
TEST(RowEngine, RunsWithoutAStopGuardArePlacedBackFromTheEndOfTheRunListsLine) {
  QCROnedDecoderBase decoder;
  decoder.mBarcodeFormat = BF_CODE_128;
  const RowRef row = decoder.CreateRowDecoderAt(19, BuildRunsFromWidths(std::vector(10, 2), 500));
  OnedUnit guard;
  guard.m_nFirstRun = 0;
  guard.m_nLastRun = 2;
  row->m_nEntryGuardUnit[kStartEntry] = decoder.AppendUnit(guard).m_nIndex;
  row->RescaleRunsBetweenGuards(4, kStopEntry);
  std::vector<int> starts;
  for (int i = 6; i <= 9; ++i) starts.push_back(row->m_vecRuns[i].normalizedStart);
  EXPECT_EQ(starts, (std::vector{6231, 7308, 8385, 9462}));
  EXPECT_EQ(row->m_vecRuns[9].normalizedLength, 1077);
}

// Start guards over runs 0-2 of rows of twenty 2-pixel runs, merged over the rows into the fragment. Code 128 and
// EAN/UPC need three rows to confirm a guard, or two on rows that a locator measured, the others two; each row adds
// 28 to the mean score, DataBar or measured rows 30 more once confirmed, and a guard below 115 stays pending.
// Rows agree within twice the tolerance of 20 positions (of 50 for an add-on read alone); a single row merges nothing,
// nor do rows that disagree (merged score -1: not even a pending unit).
TEST(RowEngine, AGuardFoundOnEnoughRowsIsMergedIntoTheFragment) {
  const struct {
    uint64_t format;
    int rows;
    int score;       // of each row's guard
    int shift;       // of the last row's guard on the row scale
    bool confirmed;  // placed in the fragment; else pending on the start entry
    int mergedScore;
    bool measured = false;  // rows from a locator's widths
    int symbolWidth = 0;    // with the module, sets the 1.2-module floor of the tolerance
    float module = 0;
  } kCases[] = {{BF_CODE_128, 2, 60, 0, false, 116},
                {BF_CODE_128, 2, 60, 0, true, 146, true},
                {BF_CODE_128, 3, 60, 0, true, 144},
                {BF_CODE_128, 3, 20, 0, false, 104},
                {BF_MATRIX_25, 2, 60, 0, false, 116},
                {BF_MATRIX_25, 3, 60, 0, true, 144},
                {BF_CODE_39, 2, 60, 0, true, 116},
                {BF_CODE_39, 4, 10, 0, true, 122},
                {BF_GS1_DATABAR_OMNIDIRECTIONAL, 2, 40, 0, true, 126},
                {BF_CODE_128, 3, 60, 30, true, 144},
                {BF_CODE_128, 3, 60, 50, false, 116},
                {kAddOnFormats, 2, 60, 80, true, 116},
                {kAddOnFormats, 2, 60, 100, true, 116},  // twice the add-on's 50 still agrees
                {kAddOnFormats, 2, 60, 110, false, -1},
                // 1.2 modules of 1.375 pixels over 20 pixels: a floor of 824 positions, so rows agree within 1648.
                {kAddOnFormats, 2, 60, 1648, true, 116, false, 20, 1.375f},
                {kAddOnFormats, 2, 60, 1649, false, -1, false, 20, 1.375f}};
  for (const auto& c : kCases) {
    QCROnedDecoderBase decoder;
    decoder.mBarcodeFormat = c.format;
    decoder.ResetDecodeState(false);
    decoder.m_rows.fromWidths = c.measured;
    decoder.m_zoneUnits.fragment = {decoder.AppendGapUnit(0, kRowScale).m_nIndex};
    std::vector<RowMatch> matches;
    for (int i = 0; i < c.rows; ++i) {
      const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector(20, 2));
      if (i == c.rows - 1) {
        for (int run = 0; run < 3; ++run) row->m_vecRuns[run].normalizedStart += c.shift;
      }
      OnedUnit guard;
      guard.m_nKind = UnitKind::StartGuard;
      guard.m_nLastRun = 2;
      guard.m_nScore = c.score;
      matches.push_back({i, decoder.AppendUnit(guard).m_nIndex});
      decoder.m_rows.visited.push_back(row);
    }
    decoder.m_stats.symbolWidth = c.symbolWidth;
    for (ModuleRecord& quarter : decoder.m_moduleRecords.quarters) quarter.space = quarter.bar = c.module;
    const SearchEntry entry{.nDirection = RunDirection::Forward, .nEntry = kStartEntry};
    const int merged = decoder.MergeGuardAcrossRows(entry, matches);
    const int pending = decoder.m_search.pendingUnit[kStartEntry];
    EXPECT_EQ(merged != -1, c.confirmed) << c.format << " " << c.rows << " " << c.shift;
    EXPECT_EQ(pending != -1, !c.confirmed && c.mergedScore != -1) << c.format << " " << c.rows << " " << c.shift;
    const int unit = c.confirmed ? merged : pending;
    if (unit != -1) {
      EXPECT_EQ(decoder.Unit(unit).m_nScore, c.mergedScore) << c.format << " " << c.rows << " " << c.shift;
    }
    EXPECT_EQ(std::ranges::count(decoder.m_zoneUnits.fragment, merged), c.confirmed ? 1 : 0) << c.format;
  }
  QCROnedDecoderBase decoder;
  decoder.ResetDecodeState(false);
  decoder.m_rows.visited.push_back(decoder.CreateRowDecoderFromWidths(std::vector(20, 2)));
  OnedUnit guard;
  guard.m_nKind = UnitKind::StartGuard;
  guard.m_nLastRun = 2;
  guard.m_nScore = 100;
  const std::vector<RowMatch> one = {{0, decoder.AppendUnit(guard).m_nIndex}};
  const size_t units = decoder.m_zoneUnits.all.size();
  EXPECT_EQ(decoder.MergeGuardAcrossRows({.nEntry = kStartEntry}, one), -1);
  EXPECT_EQ(decoder.m_zoneUnits.all.size(), units);
}

// ITF pairs on two rows, each match followed by that of the pair's other digit, merge into one unit for each digit.
// The merge answers the second digit's unit, and the rows stay linked to the digit the entry moves on from: the later
// one for an entry that grows forwards, the earlier one for an entry that grows backwards.
TEST(RowEngine, AnItfPairMergedOverRowsAnswersItsSecondDigit) {
  for (const auto& [number, direction] :
       {std::pair{kStartEntry, RunDirection::Forward}, std::pair{kStopEntry, RunDirection::Backward}}) {
    QCROnedDecoderBase decoder;
    decoder.mBarcodeFormat = BF_ITF;
    decoder.ResetDecodeState(false);
    decoder.m_zoneUnits.fragment = {decoder.AppendGapUnit(0, kRowScale).m_nIndex};
    std::vector<RowMatch> matches;
    for (int i = 0; i < 2; ++i) {
      decoder.m_rows.visited.push_back(decoder.CreateRowDecoderFromWidths(std::vector(20, 2)));
      for (const UnitKind kind : {UnitKind::ItfBarDigit, UnitKind::ItfSpaceDigit}) {
        OnedUnit digit;
        digit.m_nKind = kind;
        digit.m_nFirstRun = 4;
        digit.m_nLastRun = 13;
        digit.m_nScore = 60;
        matches.push_back({i, decoder.AppendUnit(digit).m_nIndex});
      }
    }
    const int merged = decoder.MergeGuardAcrossRows({.nDirection = direction, .nEntry = number}, matches);
    ASSERT_NE(merged, -1) << number;
    EXPECT_EQ(decoder.Unit(merged).m_nKind, UnitKind::ItfSpaceDigit) << number;
    const size_t linked = direction == RunDirection::Forward ? 1 : 0;
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(decoder.m_rows.visited[i]->m_nEntryMatch[number], matches[2 * i + linked].unit) << number << i;
    }
  }
}

// A decoder whose end-pattern search reports, on every row, the units it is given for the two ends.
class EndPatternsOnEveryRow : public QCROnedDecoderBase {
 public:
  std::vector<GuardPair> reported;  // one for each visited row

 protected:
  bool SearchMissingEndPatterns(QCROnedRowDecoder& row, const SearchEntry&, const SearchEntry&,
                                GuardPair& found) override {
    const auto visited = std::ranges::find_if(m_rows.visited, [&](const RowRef& r) { return &*r == &row; });
    found = reported[static_cast<size_t>(visited - m_rows.visited.begin())];
    return true;
  }
};

// End patterns found on two Code 128 rows wait on their entries for a third. A unit that a row reports for both ends
// joins the start matches only: it stands for the start pattern, not for a stop pattern at the same place.
TEST(RowEngine, AnEndPatternReportedForBothEndsIsMergedAsTheStartOnly) {
  for (const bool sameUnit : {true, false}) {
    EndPatternsOnEveryRow decoder;
    decoder.mBarcodeFormat = BF_CODE_128;
    decoder.ResetDecodeState(false);
    for (int i = 0; i < 2; ++i) {
      decoder.m_rows.visited.push_back(decoder.CreateRowDecoderFromWidths(std::vector(20, 2)));
      OnedUnit start;
      start.m_nKind = UnitKind::StartGuard;
      start.m_nLastRun = 2;
      start.m_nScore = 60;
      const int first = decoder.AppendUnit(start).m_nIndex;
      OnedUnit stop = start;
      stop.m_nKind = UnitKind::StopGuard;
      stop.m_nFirstRun = 13;
      stop.m_nLastRun = 19;
      decoder.reported.push_back({first, sameUnit ? first : decoder.AppendUnit(stop).m_nIndex});
    }
    const SearchEntry startEntry{.nUnit = 0, .nDirection = RunDirection::Forward, .nEntry = kStartEntry};
    const SearchEntry stopEntry{.nUnit = 0, .nDirection = RunDirection::Backward, .nEntry = kStopEntry};
    EXPECT_FALSE(decoder.MergeEndPatternsOverRows(startEntry, stopEntry));
    EXPECT_NE(decoder.m_search.pendingUnit[kStartEntry], -1) << sameUnit;
    EXPECT_EQ(decoder.m_search.pendingUnit[kStopEntry] != -1, !sameUnit) << sameUnit;
  }
}

// Characters beyond the outer finders, reported on two Code 39 rows at runs 4-6 and 13-15, are merged and placed
// between gaps. A character merged for an entry that grows outwards ends the symbol there: it is recorded as that end's
// merged guard and the gap beyond it is dropped; one merged for an entry that grows inwards is recorded beside the
// middle and keeps the gap.
TEST(RowEngine, EndPatternsMergedOutwardsEndTheFragmentOnTheirSide) {
  for (const bool outwards : {true, false}) {
    EndPatternsOnEveryRow decoder;
    decoder.mBarcodeFormat = BF_CODE_39;
    decoder.ResetDecodeState(false);
    decoder.m_zoneUnits.fragment = {decoder.AppendGapUnit(0, kRowScale).m_nIndex};
    for (int i = 0; i < 2; ++i) {
      decoder.m_rows.visited.push_back(decoder.CreateRowDecoderFromWidths(std::vector(20, 2)));
      GuardPair found;
      for (int* unit : {&found.start, &found.stop}) {
        OnedUnit character;
        character.m_nKind = UnitKind::Data;
        character.m_nFirstRun = unit == &found.start ? 4 : 13;
        character.m_nLastRun = character.m_nFirstRun + 2;
        character.m_nScore = 60;
        *unit = decoder.AppendUnit(character).m_nIndex;
      }
      decoder.reported.push_back(found);
    }
    const RunDirection start = outwards ? RunDirection::Backward : RunDirection::Forward;
    const RunDirection stop = outwards ? RunDirection::Forward : RunDirection::Backward;
    const SearchEntry startEntry{.nUnit = 0, .nDirection = start, .nEntry = kStartEntry};
    const SearchEntry stopEntry{.nUnit = 0, .nDirection = stop, .nEntry = kStopEntry};
    ASSERT_TRUE(decoder.MergeEndPatternsOverRows(startEntry, stopEntry)) << outwards;
    const auto& merged = decoder.m_search.mergedGuard;
    const int startGuard = merged[outwards ? kStartEntry : kLeftOfMiddleEntry];
    const int stopGuard = merged[outwards ? kStopEntry : kRightOfMiddleEntry];
    EXPECT_NE(startGuard, -1) << outwards;
    EXPECT_NE(stopGuard, -1) << outwards;
    EXPECT_EQ(merged[outwards ? kLeftOfMiddleEntry : kStartEntry], -1) << outwards;
    EXPECT_EQ(merged[outwards ? kRightOfMiddleEntry : kStopEntry], -1) << outwards;
    const std::vector<int>& fragment = decoder.m_zoneUnits.fragment;
    EXPECT_EQ(fragment.front() == startGuard, outwards);
    EXPECT_EQ(fragment.back() == stopGuard, outwards);
    EXPECT_EQ(fragment.size(), outwards ? 3U : 5U);
  }
}

// Start guards over runs 0-2 (0 to 750 on the row scale) agree when both ends lie less than a fifth of the first
// guard's span apart (150); the matches are those of the first listed row that another agrees with.
TEST(RowEngine, GuardMatchesAreTheRowsThatAgreeWithTheFirstRowThatHasAny) {
  const struct {
    std::vector<int> shifts;  // of each row's guard on the row scale
    std::vector<int> matched;
  } kCases[] = {{{0, 149}, {0, 1}}, {{0, 150}, {}}, {{0, -149, 300}, {0, 1}}, {{400, 0, 100}, {1, 2}}, {{0}, {}}};
  for (const auto& c : kCases) {
    QCROnedDecoderBase decoder;
    decoder.mBarcodeFormat = BF_CODE_39;
    decoder.ResetDecodeState(false);
    std::vector<int> rows;
    for (const int shift : c.shifts) {
      const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector(40, 2));
      for (OnedRun& run : row->m_vecRuns) run.normalizedStart += shift;
      OnedUnit guard;
      guard.m_nKind = UnitKind::StartGuard;
      guard.m_nLastRun = 2;
      row->m_nStartGuardUnit = decoder.AppendUnit(guard).m_nIndex;
      rows.push_back(static_cast<int>(decoder.m_rows.visited.size()));
      decoder.m_rows.visited.push_back(row);
    }
    std::vector<int> matched;
    for (const RowMatch match : decoder.CollectGuardMatches(rows, UnitKind::StartGuard)) matched.push_back(match.row);
    EXPECT_EQ(matched, c.matched) << c.shifts.size() << " " << c.shifts.back();
  }
}

// A unit merged over rows is placed into the fragment when it fits a gap or a matched unit within the tolerance:
// 0.1 of its span (0.2 for EAN/UPC guards or modules of 3 pixels or less), at least 20, at least 1.2 modules on the
// row scale (symbol width 500 and module 5: 120; 1000 and 1: 12). Ends within the tolerance are snapped.
TEST(RowEngine, AMergedUnitIsPlacedIntoTheFragmentWhereItFits) {
  struct Spec {
    UnitKind kind;
    int start;
    int end;
    int score;
  };
  using enum UnitKind;
  const std::vector<Spec> kOpen = {{Gap, 0, kRowScale, 0}};
  const std::vector<Spec> kStarted = {{StartGuard, 0, 1000, 100}, {Gap, 1001, kRowScale, 0}};
  const std::vector<Spec> kEan = {{StartGuard, 0, 999, 100},
                                  {Gap, 1000, 4499, 0},
                                  {MiddleGuard, 4500, 5000, 100},
                                  {Gap, 5001, 9000, 0},
                                  {StopGuard, 9001, kRowScale, 100}};
  const std::vector<Spec> kOneCharacter = {
      {StartGuard, 0, 999, 100}, {Data, 1000, 2000, 130}, {Gap, 2001, 9000, 0}, {StopGuard, 9001, kRowScale, 100}};
  const std::vector<Spec> kOneGap = {
      {StartGuard, 0, 999, 100}, {Gap, 1000, 2000, 0}, {StopGuard, 2001, kRowScale, 100}};
  const struct {
    uint64_t format;
    int symbolWidth;
    float module;
    const std::vector<Spec>* fragment;
    Spec unit;
    bool placed;
    int start;  // of the unit afterwards
  } kCases[] = {
      {BF_CODE_128, 500, 5, &kOpen, {StartGuard, 100, 130, 120}, true, 0},
      // 1.2 modules of 5 pixels over 500 are 120 positions: a start 110 away still agrees.
      {BF_CODE_128, 500, 5, &kOpen, {StartGuard, 110, 140, 120}, true, 0},
      {BF_CODE_128, 500, 5, &kOpen, {StartGuard, 121, 151, 120}, true, 121},
      {BF_CODE_128, 1000, 1, &kOpen, {StartGuard, 100, 130, 120}, true, 100},
      // There the 1.2 modules are 12 positions, and the tolerance stays at its least, 20.
      {BF_CODE_128, 1000, 1, &kOpen, {StartGuard, 20, 50, 120}, true, 0},
      {BF_CODE_128, 1000, 1, &kOpen, {StartGuard, 21, 51, 120}, true, 21},
      {BF_CODE_128, 0, 5, &kOpen, {StartGuard, 150, 1150, 120}, true, 150},
      {BF_EAN_13, 0, 5, &kOpen, {StartGuard, 150, 1150, 120}, true, 0},
      {BF_CODE_128, 0, 5, &kStarted, {StartGuard, 2000, 3000, 120}, false, 2000},
      {BF_CODE_128, 0, 5, &kStarted, {Data, 2000, 3000, 114}, false, 2000},
      {BF_CODE_128, 0, 5, &kStarted, {Gap, 2000, 3000, 200}, false, 2000},
      // EAN/UPC digits of number set C belong right of the middle guard, those of sets A and B left of it.
      {BF_EAN_13, 0, 5, &kEan, {Data, 6000, 6700, 120}, true, 6000},
      {BF_EAN_13, 0, 5, &kEan, {ParityDigit, 6000, 6700, 120}, false, 6000},
      {BF_EAN_13, 0, 5, &kEan, {Data, 2000, 2700, 120}, false, 2000},
      {BF_EAN_13, 0, 5, &kEan, {ParityDigit, 2000, 2700, 120}, true, 2000},
      // Over a matched unit only a better one takes its place.
      {BF_CODE_128, 0, 5, &kOneCharacter, {Data, 1050, 2300, 120}, false, 1050},
      {BF_CODE_128, 0, 5, &kOneCharacter, {Data, 1050, 2300, 130}, false, 1050},
      {BF_CODE_128, 0, 5, &kOneCharacter, {Data, 1050, 2300, 140}, true, 1000},
      // A unit that leaves less than twice the tolerance of a gap could only take its place, which a gap has not.
      {BF_CODE_128, 0, 5, &kOneGap, {Data, 1150, 1950, 120}, false, 1150},
      {BF_CODE_128, 0, 5, &kOneGap, {Data, 1200, 1950, 120}, true, 1200},
      // Exactly twice the tolerance is room enough: 160 positions before a unit of 800.
      {BF_CODE_128, 0, 5, &kOneGap, {Data, 1160, 1960, 120}, true, 1160}};
  for (const auto& c : kCases) {
    QCROnedDecoderBase decoder;
    decoder.mBarcodeFormat = c.format;
    decoder.m_stats.symbolWidth = c.symbolWidth;
    for (ModuleRecord& quarter : decoder.m_moduleRecords.quarters) quarter.space = quarter.bar = c.module;
    const auto append = [&decoder](const Spec& spec) {
      OnedUnit unit;
      unit.m_nKind = spec.kind;
      unit.m_nFirstRun = spec.start;
      unit.m_nLastRun = spec.end;
      unit.m_nScore = spec.score;
      return decoder.AppendUnit(unit).m_nIndex;
    };
    decoder.m_zoneUnits.fragment.clear();
    for (const Spec& spec : *c.fragment) decoder.m_zoneUnits.fragment.push_back(append(spec));
    const int unit = append(c.unit);
    const std::string name = std::to_string(c.format) + " " + std::to_string(c.unit.start) + " " +
                             std::to_string(static_cast<int>(c.unit.kind)) + " " + std::to_string(c.unit.score);
    EXPECT_EQ(decoder.ResearchGuardUnits({&unit, 1}), c.placed) << name;
    EXPECT_EQ(std::ranges::count(decoder.m_zoneUnits.fragment, unit), c.placed ? 1 : 0) << name;
    EXPECT_EQ(decoder.Unit(unit).m_nFirstRun, c.start) << name;
  }
}

// A unit that displaces units of the fragment takes an ITF pair whole: reaching back into the space digit of a pair,
// it clears the bar digit before it as well.
TEST(RowEngine, AUnitThatDisplacesHalfAnItfPairClearsTheWholePair) {
  QCROnedDecoderBase decoder;
  decoder.mBarcodeFormat = BF_ITF;
  const auto append = [&decoder](UnitKind kind, int start, int end, int score) {
    OnedUnit unit;
    unit.m_nKind = kind;
    unit.m_nFirstRun = start;
    unit.m_nLastRun = end;
    unit.m_nScore = score;
    return decoder.AppendUnit(unit).m_nIndex;
  };
  const int bar = append(UnitKind::ItfBarDigit, 1000, 2000, 100);
  const int space = append(UnitKind::ItfSpaceDigit, 1000, 2000, 100);
  decoder.m_zoneUnits.fragment = {append(UnitKind::StartGuard, 0, 999, 120),
                                  bar,
                                  space,
                                  append(UnitKind::ItfBarDigit, 2001, 3000, 100),
                                  append(UnitKind::Gap, 3001, 9000, 0),
                                  append(UnitKind::StopGuard, 9001, kRowScale, 120)};
  // 20 positions of tolerance: it begins just far enough before the third digit to reach into the pair.
  const int unit = append(UnitKind::ItfBarDigit, 1980, 2150, 130);
  ASSERT_TRUE(decoder.ResearchGuardUnits({&unit, 1}));
  const std::vector<int>& fragment = decoder.m_zoneUnits.fragment;
  EXPECT_EQ(std::ranges::count(fragment, bar), 0);
  EXPECT_EQ(std::ranges::count(fragment, space), 0);
  EXPECT_EQ(std::ranges::count(fragment, unit), 1);
  EXPECT_EQ(decoder.FragmentUnit(1).m_nFirstRun, 1000);
}

// A unit pending on a search entry is placed for good once it scores 80; an ITF pair goes in as its two digits,
// from the digit below the start side's unit, and only by its format.
TEST(RowEngine, PendingUnitsOfEnoughStandingAreConfirmed) {
  const struct {
    uint64_t format;
    int entry;
    UnitKind kind;  // of the pending unit; an ITF pending unit has its other digit beside it
    int score;
    bool confirmed;
    int fragmentUnits;  // afterwards
  } kCases[] = {{BF_CODE_128, kStartEntry, UnitKind::StartGuard, 80, true, 2},
                {BF_CODE_128, kStartEntry, UnitKind::StartGuard, 79, false, 1},
                {BF_MATRIX_25, kStartEntry, UnitKind::StartGuard, 100, false, 1},
                {BF_ITF, kStartEntry, UnitKind::ItfSpaceDigit, 80, true, 4},
                {BF_ITF, kStopEntry, UnitKind::ItfBarDigit, 80, true, 4},
                {BF_ITF | BF_CODE_39, kStartEntry, UnitKind::ItfSpaceDigit, 80, true, 3}};
  for (const auto& c : kCases) {
    QCROnedDecoderBase decoder;
    decoder.mBarcodeFormat = c.format;
    decoder.ResetDecodeState(false);
    const auto append = [&decoder](UnitKind kind, int score) {
      OnedUnit unit;
      unit.m_nKind = kind;
      unit.m_nFirstRun = 3000;
      unit.m_nLastRun = 4000;
      unit.m_nScore = score;
      return decoder.AppendUnit(unit).m_nIndex;
    };
    int pending = -1;
    if (c.kind == UnitKind::ItfSpaceDigit) {
      append(UnitKind::ItfBarDigit, c.score);
      pending = append(c.kind, c.score);
    } else if (c.kind == UnitKind::ItfBarDigit) {
      pending = append(c.kind, c.score);
      append(UnitKind::ItfSpaceDigit, c.score);
    } else {
      pending = append(c.kind, c.score);
      decoder.Unit(pending).m_nFirstRun = 0;
    }
    decoder.m_search.pendingUnit[c.entry] = pending;
    const std::string name = std::to_string(c.format) + " " + std::to_string(c.score);
    EXPECT_EQ(decoder.RecheckGuardUnits(), c.confirmed) << name;
    EXPECT_EQ(decoder.m_search.entries[c.entry].nUnit == pending, c.confirmed) << name;
    EXPECT_EQ(std::ssize(decoder.m_zoneUnits.fragment), c.fragmentUnits) << name;
  }
}

// An ITF pair that is only half placed ends the re-check at once with false, although an entry before it was
// confirmed: the stop side's pair has a gap where its space digit should be.
TEST(RowEngine, AHalfPlacedItfPairEndsTheRecheckWithFalse) {
  QCROnedDecoderBase decoder;
  decoder.mBarcodeFormat = BF_ITF;
  decoder.ResetDecodeState(false);
  const auto append = [&decoder](UnitKind kind, int start, int end) {
    OnedUnit unit;
    unit.m_nKind = kind;
    unit.m_nFirstRun = start;
    unit.m_nLastRun = end;
    unit.m_nScore = 80;
    return decoder.AppendUnit(unit).m_nIndex;
  };
  append(UnitKind::ItfBarDigit, 3000, 4000);
  const int startSide = append(UnitKind::ItfSpaceDigit, 3000, 4000);
  const int stopSide = append(UnitKind::ItfBarDigit, 5000, 6000);
  append(UnitKind::Gap, 5000, 6000);
  decoder.m_search.pendingUnit[kStartEntry] = startSide;
  decoder.m_search.pendingUnit[kStopEntry] = stopSide;
  EXPECT_FALSE(decoder.RecheckGuardUnits());
  EXPECT_EQ(decoder.m_search.entries[kStartEntry].nUnit, startSide);
  EXPECT_NE(decoder.m_search.entries[kStopEntry].nUnit, stopSide);
  EXPECT_EQ(std::ranges::count(decoder.m_zoneUnits.fragment, stopSide), 1);
}

OnedUnit DataUnitOfRuns(int firstRun, int lastRun, int score) {
  OnedUnit unit;
  unit.m_nKind = UnitKind::Data;
  unit.m_nFirstRun = firstRun;
  unit.m_nLastRun = lastRun;
  unit.m_nScore = score;
  return unit;
}

// A decoder of one row of twelve runs, on which the search for the start entry found a data unit of runs 3 to 5.
std::pair<RowRef, int> OfferUnitOnOneRow(QCROnedDecoder& decoder, BarcodeFormat format, int score) {
  decoder.mBarcodeFormat = format;
  decoder.ResetDecodeState(false);
  decoder.m_stats.symbolWidth = 24;
  const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector(12, 2));
  decoder.m_rows.visited.push_back(row);
  decoder.m_zoneUnits.fragment = {decoder.AppendGapUnit(0, kRowScale).m_nIndex};
  const int offered = decoder.AppendUnit(DataUnitOfRuns(3, 5, score)).m_nIndex;
  EXPECT_TRUE(row->InsertUnit(offered));
  row->m_nEntrySearch[kStartEntry] = offered;
  return {row, offered};
}

// When the rows are exhausted, a unit that a single row found beyond an entry is placed into the fragment if its score
// is at least 30: raised to the score of a placed unit when below it, and kept when it has that score already. It is
// dropped when it runs into the unit of the entry it grows towards (here the stop entry, entries 1 and 2 being empty)
// by more than a fifth of that unit's length, rounded.
TEST(RowEngine, AUnitThatOneRowOffersIsPlacedWithItsScoreRaisedToThatOfAPlacedUnit) {
  const struct {
    int score;
    bool placed;
    int placedScore;
    std::optional<int> overlap = std::nullopt;  // of its end beyond the start of a stop entry's unit of 1000
  } kCases[] = {{29, false, 0},       {30, true, 116},      {114, true, 116},    {115, true, 115},   {130, true, 130},
                {90, true, 116, -50}, {90, true, 116, 200}, {90, false, 0, 201}, {90, false, 0, 400}};
  for (const auto& c : kCases) {
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    const auto [row, offered] = OfferUnitOnOneRow(decoder, BF_CODE_128, c.score);
    const OnedUnit unit = decoder.Unit(offered);
    if (c.overlap) {
      OnedUnit opposing;
      opposing.m_nKind = UnitKind::StopGuard;
      opposing.m_nFirstRun = row->EndOf(unit) - *c.overlap;
      opposing.m_nLastRun = opposing.m_nFirstRun + 1000;
      decoder.m_search.entries[kStopEntry] = {decoder.AppendUnit(opposing).m_nIndex, RunDirection::Backward,
                                              kStopEntry};
    }
    EXPECT_EQ(decoder.RefineFragmentUnits(), c.placed) << c.score;
    const auto placed = std::ranges::find_if(decoder.m_zoneUnits.fragment,
                                             [&decoder](int index) { return decoder.Unit(index).IsMatched(); });
    ASSERT_EQ(placed != decoder.m_zoneUnits.fragment.end(), c.placed) << c.score;
    if (c.placed) {
      EXPECT_EQ(decoder.Unit(*placed).m_nScore, c.placedScore) << c.score;
    }
  }
}

// An ITF fragment of fewer than four units (two guards and one pair at least) gets no unit that a single row offers.
TEST(RowEngine, AnItfFragmentOfFewerThanFourUnitsTakesNoOfferedPair) {
  for (const auto& [fragmentUnits, placed] : {std::pair{3, false}, std::pair{4, true}}) {
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    decoder.mBarcodeFormat = BF_ITF;
    decoder.ResetDecodeState(false);
    decoder.m_stats.symbolWidth = 40;
    const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector(20, 2));
    decoder.m_rows.visited.push_back(row);
    decoder.m_zoneUnits.fragment.clear();
    for (int i = 0; i < fragmentUnits; ++i)
      decoder.m_zoneUnits.fragment.push_back(decoder.AppendGapUnit(0, kRowScale).m_nIndex);
    OnedUnit bars = DataUnitOfRuns(3, 12, 90), spaces = DataUnitOfRuns(4, 13, 90);
    bars.m_nKind = UnitKind::ItfBarDigit;
    spaces.m_nKind = UnitKind::ItfSpaceDigit;
    const int offered = decoder.AppendUnit(bars).m_nIndex;
    decoder.AppendUnit(spaces);
    ASSERT_TRUE(row->InsertUnit(offered));
    row->m_nEntrySearch[kStartEntry] = offered;
    EXPECT_EQ(decoder.RefineFragmentUnits(), placed) << fragmentUnits;
  }
}

// Code 11 and Matrix 2 of 5 units are taken only from rows that hold both guards, and DataBar units only from
// confirmed rows: any other row may have been read across another symbol.
TEST(RowEngine, AnOfferedUnitComesOnlyFromARowThatItsFormatTrusts) {
  const struct {
    BarcodeFormat format;
    bool bothGuards;
    bool confirmed;
    bool placed;
  } kCases[] = {{BF_CODE_128, false, false, true},
                {BF_CODE_11, false, true, false},
                {BF_CODE_11, true, false, true},
                {BF_MATRIX_25, false, true, false},
                {BF_GS1_DATABAR_LIMITED, true, false, false},
                {BF_GS1_DATABAR_LIMITED, false, true, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format << (c.bothGuards ? " with" : " without") << " guards");
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    const auto [row, offered] = OfferUnitOnOneRow(decoder, c.format, 90);
    row->m_bRowConfirmed = c.confirmed;
    if (c.bothGuards) row->m_nStartGuardUnit = row->m_nStopGuardUnit = offered;
    EXPECT_EQ(decoder.RefineFragmentUnits(), c.placed);
  }
}

// A Telepen character is as long as the guards: its run count is the one, two runs at a time from the entry's unit,
// whose length comes nearest to the guards' mean length, when that is within a tenth of it. The count is capped at
// the 16 elements of the longest pattern.
TEST(RowEngine, ATelepenCharacterTakesTheRunCountThatComesNearestToTheGuardLength) {
  const struct {
    int guardRun;              // each of the two runs of either guard
    std::vector<int> leading;  // the first runs after the start guard; the rest are 100 long
    bool linked;
    int count;
    bool stopGuard = true;                    // without it and without a fragment there is no length to match
  } kCases[] = {{100, {100, 119}, true, 2},   // 219 is 19 from 200
                {100, {100, 120}, true, -1},  // 20 from 200 is not below a tenth of it
                {200, {100, 100}, true, 4},  {900, {}, true, 16},  // 18 runs of 100 would match
                {100, {100, 119}, false, 0}, {100, {100, 119}, true, -1, false}};
  for (const auto& c : kCases) {
    QCROnedDecoderBase decoder;
    decoder.mBarcodeFormat = BF_TELEPEN;
    decoder.ResetDecodeState(false);
    // Without a stop guard the length would come from the fragment's end units; an empty fragment has none.
    if (!c.stopGuard) decoder.m_zoneUnits.fragment.clear();
    constexpr int kRuns = 26;
    std::vector<OnedRun> runs(kRuns);
    int position = 0;
    for (int i = 0; i < kRuns; ++i) {
      const int inner = i - 2;
      const int length = i < 2 || i >= kRuns - 2 ? c.guardRun : inner < std::ssize(c.leading) ? c.leading[inner] : 100;
      runs[i] = {.index = i, .normalizedLength = length, .normalizedStart = position, .color = i % 2 ? 0 : 255};
      position += length;
    }
    const RowRef row = MakeRef<QCROnedRowDecoder>(decoder, RowLine{{{0, 0}, {1000, 0}}}, runs);
    OnedUnit guard;
    guard.m_nKind = UnitKind::StartGuard;
    guard.m_nFirstRun = 0;
    guard.m_nLastRun = 1;
    row->m_nStartGuardUnit = decoder.AppendUnit(guard).m_nIndex;
    guard.m_nKind = UnitKind::StopGuard;
    guard.m_nFirstRun = kRuns - 2;
    guard.m_nLastRun = kRuns - 1;
    if (c.stopGuard) row->m_nStopGuardUnit = decoder.AppendUnit(guard).m_nIndex;
    if (c.linked) row->m_nEntryMatch[kStartEntry] = row->m_nStartGuardUnit;
    const SearchEntry entry{row->m_nStartGuardUnit, RunDirection::Forward, kStartEntry};
    EXPECT_EQ(GetTelepenCharRunCount(decoder, entry, *row), c.count) << c.guardRun << " " << c.linked;
  }
}

// A row's unit is mapped onto the merged guard that it matched: its last run going forwards, its first run going
// backwards, all of its runs otherwise, at a scale taken in single precision. A guard of 13 positions over 22 pixels
// puts the second run, 11 pixels in, at 6.4999997 positions: 6, where a double scale would give 7. Telepen rows are
// left as they are.
TEST(RowEngine, ARowsUnitIsMappedOntoTheMergedGuardOnTheSideItGrows) {
  constexpr int kNotMoved = -1;
  const struct {
    uint64_t format;
    RunDirection direction;
    std::array<int, 4> runs;  // start and length of the first and of the second run afterwards
  } kCases[] = {{BF_CODE_128, RunDirection::Forward, {kNotMoved, kNotMoved, 1006, 6}},
                {BF_CODE_128, RunDirection::Backward, {1000, 6, kNotMoved, kNotMoved}},
                {BF_CODE_128, RunDirection::None, {1000, 7, 1007, 7}},
                {BF_TELEPEN, RunDirection::None, {kNotMoved, kNotMoved, kNotMoved, kNotMoved}}};
  for (const auto& c : kCases) {
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    decoder.mBarcodeFormat = c.format;
    decoder.ResetDecodeState(false);
    const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector{11, 11});
    decoder.m_rows.visited.push_back(row);
    for (OnedRun& run : row->m_vecRuns) run.normalizedStart = run.normalizedLength = kNotMoved;
    OnedUnit guard;
    guard.m_nKind = UnitKind::StartGuard;
    guard.m_nFirstRun = 1000;
    guard.m_nLastRun = 1013;
    const int merged = decoder.AppendUnit(guard).m_nIndex;
    guard.m_nFirstRun = 0;
    guard.m_nLastRun = 1;
    const int unit = decoder.AppendUnit(guard).m_nIndex;
    decoder.MapUnitRunsToGuard(merged, {0, unit}, c.direction);
    const std::string name = std::to_string(c.format) + " " + std::to_string(static_cast<int>(c.direction));
    const std::vector<OnedRun>& runs = row->m_vecRuns;
    ASSERT_EQ(runs.size(), 2U) << name;
    EXPECT_EQ((std::array{runs[0].normalizedStart, runs[0].normalizedLength, runs[1].normalizedStart,
                          runs[1].normalizedLength}),
              c.runs)
        << name;
    EXPECT_EQ(row->m_bStartConfirmed, c.format != BF_TELEPEN) << name;
    EXPECT_FALSE(row->m_bStopConfirmed) << name;
  }
}

// The run count of the next character is known to a decoder of one DataBar kind, or of MSI; the second pattern
// table is handed on as it is.
TEST(RowEngine, TheGuardWindowTableTakesTheRunCountOfTheNextCharacter) {
  constexpr int kUnset = 3;
  const struct {
    uint64_t format;
    bool second;
    int phase;
    RunDirection direction;
    int runs;
  } kCases[] = {
      {BF_GS1_DATABAR_OMNIDIRECTIONAL, false, -1, RunDirection::None, 8},
      {BF_GS1_DATABAR_OMNIDIRECTIONAL | BF_GS1_DATABAR_TRUNCATED, false, -1, RunDirection::None, 8},
      {BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, false, -1, RunDirection::None, 8},
      {BF_GS1_DATABAR_OMNIDIRECTIONAL | BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, false, -1, RunDirection::None, kUnset},
      {BF_GS1_DATABAR_STACKED, false, -1, RunDirection::None, kUnset},
      {BF_GS1_DATABAR_LIMITED, false, -1, RunDirection::None, 14},
      {BF_MSI_CODE, false, -1, RunDirection::None, 8},
      {BF_MSI_CODE, true, -1, RunDirection::None, kUnset},
      {BF_GS1_DATABAR_OMNIDIRECTIONAL, true, -1, RunDirection::None, kUnset},
      {BF_CODE_128, false, -1, RunDirection::None, kUnset},
      {BF_GS1_DATABAR_EXPANDED, false, 0, RunDirection::None, 5},
      {BF_GS1_DATABAR_EXPANDED, false, 0, RunDirection::Forward, 8},
      {BF_GS1_DATABAR_EXPANDED, false, 1, RunDirection::Forward, 8},
      {BF_GS1_DATABAR_EXPANDED, false, 1, RunDirection::Backward, 5},
      {BF_GS1_DATABAR_EXPANDED_STACKED, false, 2, RunDirection::Forward, 5},
      {BF_GS1_DATABAR_EXPANDED_STACKED, false, 2, RunDirection::Backward, 8},
      {BF_GS1_DATABAR_EXPANDED_STACKED, false, 2, RunDirection::None, 8},
      {BF_GS1_DATABAR_EXPANDED, false, -1, RunDirection::Forward, kUnset}};
  for (const auto& c : kCases) {
    QCROnedDecoderBase decoder;
    decoder.mBarcodeFormat = c.format;
    for (PatternTable& table : decoder.m_zoneUnits.patternTables) table.elements = kUnset;
    const PatternTable& table = decoder.GetGuardWindowRecord(c.second, c.phase, c.direction);
    EXPECT_EQ(&table, &decoder.m_zoneUnits.patternTables[c.second ? 1 : 0]) << c.format;
    EXPECT_EQ(table.elements, c.runs) << c.format << " " << c.phase << " " << static_cast<int>(c.direction);
    EXPECT_EQ(decoder.m_zoneUnits.patternTables[1].elements, kUnset) << c.format;
  }
}

// An EAN-13 decoder over one row of a symbol's widths, without units but the row's own.
struct EanRow {
  EanRow() : decoder(&area) {
    decoder.m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(BF_EAN_13);
    decoder.BeginFormat(BF_EAN_13, BF_EAN_13);
    decoder.ResetDecodeState(false);
    row = decoder.CreateRowDecoderFromWidths(WidthsOf(BARCODE_EANX, "400638133393"));
  }
  QCR_CodeArea area{200, 20};
  QCROnedDecoder decoder;
  RowRef row;
};

// The window behind the middle guard is read as the first digit of the right half; one that begins inside the guard
// reads nothing.
TEST(RowEngine, AWindowBehindTheMiddleGuardReadsTheFirstRightDigit) {
  constexpr int kMiddleGuardFirstRun = 27;  // after the start guard and six digits of four runs
  for (const int behindGuard : {kMiddleGuardFirstRun + 5, kMiddleGuardFirstRun + 4}) {
    EanRow fixture;
    QCROnedDecoder& decoder = fixture.decoder;
    const RowRef& row = fixture.row;
    decoder.m_rows.visited.push_back(row);
    OnedUnit guard;
    guard.m_nKind = UnitKind::MiddleGuard;
    guard.m_nFirstRun = kMiddleGuardFirstRun;
    guard.m_nLastRun = behindGuard - 1;
    const int middle = decoder.AppendUnit(guard).m_nIndex;
    row->LinkEntry(kRightOfMiddleEntry, middle);
    const SearchEntry entry{.nUnit = middle, .nDirection = RunDirection::Forward, .nEntry = kRightOfMiddleEntry};
    const int found = decoder.ResearchGuardInWindow(entry, *row, 4);
    const bool onBar = behindGuard == kMiddleGuardFirstRun + 5;
    ASSERT_EQ(found != -1, onBar) << behindGuard;
    if (onBar) {
      EXPECT_EQ(decoder.Unit(found).Best().m_nRow, 3) << behindGuard;
    }
  }
}

// The row of the digit that the search beside a unit on `runs` of a row of `widths` reads for the entry, with the
// sides' counts of merged digits; nothing when it reads none.
std::optional<int> SearchBesideUnit(const std::vector<int>& widths, UnitKind kind, RunRange runs, int number,
                                    RunDirection direction, int startChars, int stopChars) {
  EanRow fixture;
  QCROnedDecoder& decoder = fixture.decoder;
  const RowRef row = decoder.CreateRowDecoderFromWidths(widths);
  decoder.m_rows.visited.push_back(row);
  decoder.m_search.mergedChars[kStartSide] = startChars;
  decoder.m_search.mergedChars[kStopSide] = stopChars;
  OnedUnit beside;
  beside.m_nKind = kind;
  beside.m_nFirstRun = runs.first;
  beside.m_nLastRun = runs.last;
  const int unit = decoder.AppendUnit(beside).m_nIndex;
  row->LinkEntry(number, unit);
  const SearchEntry entry{.nUnit = unit, .nDirection = direction, .nEntry = number};
  const int found = decoder.ResearchGuardInWindow(entry, *row, 4);
  return found == -1 ? std::nullopt : std::optional(decoder.Unit(found).Best().m_nRow);
}

// Going backwards, the stop side's search does not read the window that ends at the row's second run: behind the first
// run there stands the start guard. The same window is read for the entry left of the middle guard.
TEST(RowEngine, TheStopSideSearchLeavesTheWindowBehindTheRowsFirstRun) {
  // A stray bar, a digit 0 of number set A, and a unit for the entry to stand on.
  const std::vector<int> widths{1, 3, 2, 1, 1, 1, 1, 1, 1};
  for (const int number : {kStopEntry, kLeftOfMiddleEntry}) {
    // The stop side has taken its six digits, so its next one is read as a left-half digit too.
    const std::optional<int> found =
        SearchBesideUnit(widths, UnitKind::Data, {5, 7}, number, RunDirection::Backward, 0, 6);
    EXPECT_EQ(found, number == kStopEntry ? std::nullopt : std::optional(0)) << number;
  }
}

// A digit read with the right half's table must begin on a bar where the entry reads forwards: once the start side
// has taken its six digits, a window that begins on a space reads nothing, where before it reads a left-half digit.
TEST(RowEngine, ARightHalfWindowMustBeginOnABarReadingForwards) {
  // A unit for the entry to stand on, a digit 0 of number set A (space first), and two runs behind it.
  const std::vector<int> widths{1, 1, 1, 3, 2, 1, 1, 1, 1};
  for (const int startChars : {0, 6}) {
    const std::optional<int> found =
        SearchBesideUnit(widths, UnitKind::StartGuard, {0, 2}, kStartEntry, RunDirection::Forward, startChars, 0);
    EXPECT_EQ(found, startChars == 0 ? std::optional(0) : std::nullopt) << startChars;
  }
}

// Records the place in the symbol that each DataBar window is read at, and reads nothing.
class RecordedPlaces : public QCRIFragmentDecoder {
 public:
  bool DecodeCharacter(FragmentContext&, ElementWidths, CharacterReading& reading) const override {
    places.push_back(reading.unit.m_nDataBarValue);
    return false;
  }
  mutable std::vector<int> places;
};

// An Omnidirectional finder is the right one when its last run lies in the second half of the row's runs. Of an odd
// count the middle run is no more than half: a finder that ends there is the left one, and the character read forwards
// beside it is the second of the symbol, not the last.
TEST(RowEngine, ACharacterBesideAFinderEndingOnTheMiddleRunIsReadAsTheLeftFindersNeighbour) {
  constexpr int kRuns = 19;
  const struct {
    int finderLastRun;
    int place;
  } kCases[] = {{kRuns / 2, 2}, {kRuns / 2 + 1, 5}};
  for (const auto& c : kCases) {
    const RecordedPlaces family;
    QCR_CodeArea area(200, 20);
    QCROnedDecoder decoder(&area);
    decoder.m_inputs.fragmentDecoder = &family;
    decoder.BeginFormat(BF_GS1_DATABAR_OMNIDIRECTIONAL, BF_GS1_DATABAR_OMNIDIRECTIONAL);
    decoder.ResetDecodeState(false);
    const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector<int>(kRuns, 2));
    decoder.m_rows.visited.push_back(row);
    OnedPattern finder = OnedPattern::ForRow(std::vector<int>(5, 1), 0, 100);
    finder.m_nFirstElement = c.finderLastRun - 4;
    finder.m_nLastElement = c.finderLastRun;
    OnedUnit unit;
    unit.m_nKind = UnitKind::Data;
    unit.m_nFirstRun = finder.m_nFirstElement;
    unit.m_nLastRun = finder.m_nLastElement;
    unit.SetCandidates({&finder, 1});
    const int index = decoder.AppendUnit(unit).m_nIndex;
    row->LinkEntry(kStartEntry, index);
    const SearchEntry entry{.nUnit = index, .nDirection = RunDirection::Forward, .nEntry = kStartEntry};
    decoder.ResearchGuardInWindow(entry, *row, kDataBarCharacterRuns);
    ASSERT_FALSE(family.places.empty()) << c.finderLastRun;
    EXPECT_EQ(family.places.front(), c.place) << c.finderLastRun;
  }
}

// The middle guard is sought over the seven runs about the middle of the row, or about the middle between two good
// guards, unless the runs are given; where two places fit, or the format has no middle guard, none is taken.
TEST(RowEngine, TheMiddleGuardIsTheOnePlaceAboutTheMiddleThatFits) {
  constexpr int kNone = -1;
  const struct {
    uint64_t format;
    bool uniform;    // a row of 61 runs of one module in place of the symbol's
    RunRange range;  // unset: the middle
    int guardScore;  // of a start guard on runs 0-2 and a stop guard on runs 40-42; 0: no guards
    int firstRun;    // of the middle guard taken
  } kCases[] = {{BF_EAN_13, false, {}, 0, 27},
                {BF_UPC_A, false, {}, 0, 27},
                {BF_UPC_E, false, {}, 0, kNone},
                {BF_CODE_128, false, {}, 0, kNone},
                {BF_EAN_13, false, {27, 31}, 0, 27},
                // The range begins on a bar, and the one window behind it does not fit.
                {BF_EAN_13, false, {28, 32}, 0, kNone},
                // Between good guards the middle lies at run 21, where the digits give no guard.
                {BF_EAN_13, false, {}, 61, kNone},
                {BF_EAN_13, false, {}, 60, 27},
                // Seven runs of one module about the middle hold two windows that fit.
                {BF_EAN_13, true, {}, 0, kNone},
                {BF_EAN_13, true, {27, 31}, 0, 27}};
  for (const auto& c : kCases) {
    EanRow fixture;
    QCROnedDecoder& decoder = fixture.decoder;
    const RowRef row = c.uniform ? decoder.CreateRowDecoderFromWidths(std::vector(61, 1)) : fixture.row;
    row->m_nFormat = c.format;
    if (c.guardScore > 0) {
      for (const auto& [kind, first] : {std::pair{UnitKind::StartGuard, 0}, {UnitKind::StopGuard, 40}}) {
        OnedUnit guard;
        guard.m_nKind = kind;
        guard.m_nFirstRun = first;
        guard.m_nLastRun = first + 2;
        guard.m_nScore = c.guardScore;
        (kind == UnitKind::StartGuard ? row->m_nStartGuardUnit : row->m_nStopGuardUnit) =
            decoder.AppendUnit(guard).m_nIndex;
      }
    }
    const bool found = row->FindMiddleGuard(c.range);
    EXPECT_EQ(found, c.firstRun != kNone) << c.format << " " << c.range.first << " " << c.guardScore;
    const int taken = row->m_nMiddleGuardUnit;
    EXPECT_EQ(taken == -1 ? kNone : decoder.Unit(taken).m_nFirstRun, c.firstRun) << c.format << " " << c.guardScore;
    if (taken != -1) {
      EXPECT_EQ(decoder.Unit(taken).m_nKind, UnitKind::MiddleGuard);
      EXPECT_EQ(decoder.Unit(taken).m_nLastRun, c.firstRun + 4);
      EXPECT_NE(std::ranges::find(row->m_vecUnitIndices, taken), row->m_vecUnitIndices.end());
    }
  }

  // The run nearest the middle is sought within 280 of it on an EAN-8 row, and within 150 on an EAN-13 row: here the
  // nearest begins 217 before it, at 11 of 23 modules, with the one window of one-module runs about it.
  for (const uint64_t format : {BF_EAN_8, BF_EAN_13}) {
    EanRow fixture;
    const RowRef row = fixture.decoder.CreateRowDecoderFromWidths(std::vector{9, 1, 1, 1, 1, 1, 9});
    row->m_nFormat = format;
    row->ResetUnitList();
    EXPECT_EQ(row->FindMiddleGuard(), format == BF_EAN_8) << format;
  }

  // The reach about the middle is strict and of the format: the nearest run begins 143 (15 of 35 modules, then the
  // window) or 161 (13 of 31) from the middle, which EAN-8 reaches at both and EAN-13 only at the first.
  const struct {
    int outer;  // modules of the runs on either side of the window of five one-module runs
    uint64_t format;
    bool found;
  } kReaches[] = {{15, BF_EAN_13, true}, {13, BF_EAN_13, false}, {15, BF_EAN_8, true}, {13, BF_EAN_8, true}};
  for (const auto& c : kReaches) {
    EanRow fixture;
    const RowRef row = fixture.decoder.CreateRowDecoderFromWidths(std::vector{c.outer, 1, 1, 1, 1, 1, c.outer});
    row->m_nFormat = c.format;
    row->ResetUnitList();
    EXPECT_EQ(row->FindMiddleGuard(), c.found) << c.outer << " " << c.format;
  }
}

// The runs of a middle guard are corrected by the mean of the two halves' ink spreads: light runs are narrowed by it,
// dark ones widened. Here ink has spread by 80 of the row scale, from each light run of the guard into its bars.
TEST(RowEngine, TheMiddleGuardIsMatchedOnRunsCorrectedByTheMeanInkSpread) {
  constexpr int kSpread = 80;
  const struct {
    std::array<int, 2> halves;  // the normalised ink spreads of the two halves
    bool found;
  } kCases[] = {{{1, 2 * kSpread - 1}, true}, {{2 * kSpread - 1, 1}, true}, {{1, 1}, false}};
  for (const auto& c : kCases) {
    EanRow fixture;
    QCROnedDecoder& decoder = fixture.decoder;
    const RowRef& row = fixture.row;
    constexpr int kMiddleGuardFirstRun = 27;
    for (int i = kMiddleGuardFirstRun; i < kMiddleGuardFirstRun + 5; ++i) {
      OnedRun& run = row->m_vecRuns[i];
      run.normalizedLength += IsBarRun(run) ? -kSpread : kSpread;
    }
    decoder.m_stats.inkSpreadNorm[0] = c.halves[0];
    decoder.m_stats.inkSpreadNorm[1] = c.halves[1];
    EXPECT_EQ(row->FindMiddleGuard(), c.found) << c.halves[0] << " " << c.halves[1];
  }
}

// A side is searched once: a row whose start side was searched in vain is not searched again.
TEST(RowEngine, AGuardIsCompletedOnlyOnASideNotSearchedBefore) {
  for (const int searched : {kNotSearched, -1}) {
    EanRow fixture;
    const RowRef& row = fixture.row;
    row->m_nEntrySearch[kStartEntry] = searched;
    row->CompleteGuards(kStartSide);
    EXPECT_EQ(row->m_nStartGuardUnit != -1, searched == kNotSearched);
    EXPECT_EQ(row->m_nStopGuardUnit, -1);
    if (searched == kNotSearched) {
      EXPECT_EQ(row->m_nEntrySearch[kStartEntry], row->m_nStartGuardUnit);
      EXPECT_EQ(fixture.decoder.Unit(row->m_nStartGuardUnit).m_nFirstRun, 0);
    }
  }
}

// Start and stop guards of an EAN-13 symbol pair up only where they lie 58 runs apart, best pair first: behind six
// runs of print (one-module bars and spaces, then a quiet zone) the symbol's own guards, and the print's three-run
// patterns with the guards or digits 58 runs behind them.
TEST(RowEngine, EanGuardsPairUpOnlyAtTheSymbolsRunCount) {
  EanRow fixture;
  QCROnedDecoder& decoder = fixture.decoder;
  decoder.m_rows.fromWidths = true;
  std::vector<int> widths = WidthsOf(BARCODE_EANX, "400638133393");
  widths.insert(widths.begin(), {1, 1, 1, 1, 1, 9});
  const RowRef row = decoder.CreateRowDecoderFromWidths(widths);
  std::vector<std::array<int, 3>> pairs;
  for (const ScoredGuardPair& pair : row->PairStartStopGuards()) {
    pairs.push_back(
        {decoder.Unit(pair.guards.start).m_nFirstRun, decoder.Unit(pair.guards.stop).m_nLastRun, pair.score});
  }
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0][2], 198);
  EXPECT_EQ(pairs[1][2], 198);
  EXPECT_EQ(pairs[2], (std::array{0, 58, 150}));
  EXPECT_NE(std::ranges::find(pairs, std::array{6, 64, 198}), pairs.end());
  for (const auto& [first, last, score] : pairs) EXPECT_EQ(last - first, 58) << first;
}

// On a measured row a pair whose guards score less than 100 together is kept only where it begins at the row's first
// run. The print before the symbol holds weak three-run patterns at runs 0 and 2: the pair from run 0 scores 82 and
// stays, that from run 2 scores 53 and is dropped.
TEST(RowEngine, AWeakEanGuardPairOnAMeasuredRowIsKeptOnlyAtTheRowsFirstRun) {
  EanRow fixture;
  QCROnedDecoder& decoder = fixture.decoder;
  decoder.m_rows.fromWidths = true;
  std::vector<int> widths = WidthsOf(BARCODE_EANX, "400638133393");
  widths.insert(widths.begin(), {1, 1, 3, 1, 1, 1, 1, 1, 1, 9});
  const RowRef row = decoder.CreateRowDecoderFromWidths(widths);
  std::vector<std::array<int, 3>> pairs;
  for (const ScoredGuardPair& pair : row->PairStartStopGuards()) {
    pairs.push_back(
        {decoder.Unit(pair.guards.start).m_nFirstRun, decoder.Unit(pair.guards.stop).m_nLastRun, pair.score});
  }
  const std::vector<std::array<int, 3>> kExpected = {{6, 64, 198}, {10, 68, 198}, {4, 62, 150}, {0, 58, 82}};
  EXPECT_EQ(pairs, kExpected);
}

// A row that already lists the digits beside an ITF entry's unit names the pair by the digit that comes first in the
// row, whichever way the entry reads.
TEST(RowEngine, AnItfRowThatListsThePairBesideTheEntryNamesItsFirstDigit) {
  using enum UnitKind;
  QCROnedDecoderBase decoder;
  decoder.mBarcodeFormat = BF_ITF;
  const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector(16, 2));
  const auto insert = [&](UnitKind kind, int first, int last) {
    OnedUnit unit;
    unit.m_nKind = kind;
    unit.m_nFirstRun = first;
    unit.m_nLastRun = last;
    const int index = decoder.AppendUnit(unit).m_nIndex;
    EXPECT_TRUE(row->InsertUnit(index));
    return index;
  };
  const int start = insert(StartGuard, 0, 1);
  const int forwardPair = insert(ItfBarDigit, 2, 6);
  insert(ItfSpaceDigit, 2, 6);
  const int backwardPair = insert(ItfBarDigit, 7, 11);
  insert(ItfSpaceDigit, 7, 11);
  const int stop = insert(StopGuard, 12, 14);
  row->LinkEntry(kStartEntry, start);
  row->LinkEntry(kStopEntry, stop);
  const SearchEntry fromStart{.nUnit = start, .nDirection = RunDirection::Forward, .nEntry = kStartEntry};
  const SearchEntry fromStop{.nUnit = stop, .nDirection = RunDirection::Backward, .nEntry = kStopEntry};
  EXPECT_EQ(decoder.ResearchGuardInWindow(fromStart, *row, 10), forwardPair);
  EXPECT_EQ(decoder.ResearchGuardInWindow(fromStop, *row, 10), backwardPair);
}

// A row linked to an ITF entry is searched for the pair beyond the entry's, whichever digit of its pair the entry
// stands on: the row lists only the entry's pair, "12" read forwards or "34" read backwards, and the pair beyond is
// read from its runs. A link to the digit on the near side of the pair would take the pair's other digit, or the unread
// runs beyond it, for the next pair.
TEST(RowEngine, AnItfRowLinkedToEitherDigitOfAPairReadsThePairBeyondIt) {
  using enum UnitKind;
  const std::vector<int> widths = WidthsOf(BARCODE_C25INTER, "1234");
  const auto pairBeyond = [&widths](RunDirection direction, UnitKind kind) {
    const bool forward = direction == RunDirection::Forward;
    FamilyContext itf(BF_ITF);
    QCROnedDecoder& decoder = itf.decoder;
    decoder.m_inputs.fragmentDecoder = &itf.family;
    decoder.BeginFormat(BF_ITF, BF_ITF);
    itf.ReadRowOf(widths);
    // One pixel a module, as the row is drawn.
    for (ModuleRecord& quarter : decoder.m_moduleRecords.quarters) {
      quarter.narrowSpace = quarter.narrowBar = 1;
      quarter.wideSpace = quarter.wideBar = static_cast<float>(std::ranges::max(widths));
    }
    decoder.m_rows.visited.push_back(itf.row);
    QCROnedRowDecoder& row = *itf.row;
    // After the start guard's four runs, each pair spans ten.
    const RunRange entryPair = forward ? RunRange{4, 13} : RunRange{14, 23};
    ContinousOnedUnit read;
    itf.family.BuildUnitsFromSegments(itf.context, {.range = entryPair, .readOn = false}, read);
    EXPECT_EQ(read.m_vecUnits.size(), 2u);
    for (const int unit : read.m_vecUnits) EXPECT_TRUE(row.InsertUnit(unit));
    if (read.m_vecUnits.size() != 2) return OnedUnit{};

    OnedUnit merged = decoder.Unit(read.m_vecUnits[kind == ItfBarDigit ? 0 : 1]);
    merged.m_nFirstRun = row.m_vecRuns[entryPair.first].normalizedStart;
    merged.m_nLastRun = NormalizedEnd(row.m_vecRuns[entryPair.last]) - 1;
    const int number = forward ? kStartEntry : kStopEntry;
    const SearchEntry entry{.nUnit = decoder.AppendUnit(merged).m_nIndex, .nDirection = direction, .nEntry = number};
    decoder.m_search.entries[number] = entry;
    EXPECT_TRUE(decoder.SearchEntryOnRow(entry, 0));
    const int next = decoder.ResearchGuardInWindow(entry, row, 10);
    return next == -1 ? OnedUnit{} : decoder.Unit(next);
  };
  for (const RunDirection direction : {RunDirection::Forward, RunDirection::Backward}) {
    for (const UnitKind kind : {ItfBarDigit, ItfSpaceDigit}) {
      const bool forward = direction == RunDirection::Forward;
      SCOPED_TRACE(std::string(forward ? "forward from the " : "backward from the ") +
                   (kind == ItfBarDigit ? "bar digit" : "space digit"));
      const OnedUnit next = pairBeyond(direction, kind);
      EXPECT_EQ(next.m_nKind, ItfBarDigit);
      EXPECT_EQ(next.Range(), forward ? (RunRange{14, 23}) : (RunRange{4, 13}));
      EXPECT_EQ(next.Best().m_nRow, forward ? 3 : 1);
    }
  }
}

// Read back from the stop guard, an EAN-13 row counts both halves' digits, but only half of them when its start guard
// does not begin the 59 runs that end at the stop guard.
TEST(RowEngine, DigitsReadBackFromTheStopGuardCountFullyOnlyAfterTheStartGuard) {
  for (const int startGuardFirstRun : {0, 1}) {
    EanRow fixture;
    QCROnedDecoder& decoder = fixture.decoder;
    const RowRef& row = fixture.row;
    const auto guard = [&decoder](UnitKind kind, int first, int last) {
      OnedUnit unit;
      unit.m_nKind = kind;
      unit.m_nFirstRun = first;
      unit.m_nLastRun = last;
      return decoder.AppendUnit(unit).m_nIndex;
    };
    row->m_nStartGuardUnit = guard(UnitKind::StartGuard, startGuardFirstRun, 2);
    const int stop = guard(UnitKind::StopGuard, 56, 58);
    row->m_nStopGuardUnit = stop;
    EXPECT_EQ(row->RematchUnitsBySide(stop, kStopSide, false), startGuardFirstRun == 0 ? 12 : 6) << startGuardFirstRun;
  }
}

// Digits read back from a stop guard go on behind the middle guard when the guard is the row's own, or when it lies
// on the right half of the row. Print beyond the symbol puts the row's middle past the symbol, so that a stop guard
// candidate there reads its own half only. Where the middle guard is sought and not found, the digits end there, even
// when the row holds a middle guard elsewhere; one that the row holds in that very place is not sought again.
TEST(RowEngine, DigitsReadBackFromAStopGuardCandidateCrossTheMiddleOnlyOnTheRightHalf) {
  const struct {
    bool printBeyond;
    bool rowGuard;
    int digits;
    int rowMiddleAt = -1;  // first run of a middle guard that the row holds
    bool middleSpoilt = false;
  } kCases[] = {{false, false, 12},    {true, false, 6},           {true, true, 12},
                {false, true, 12, 25}, {false, true, 6, 25, true}, {false, true, 12, 27, true}};
  for (const auto& c : kCases) {
    QCR_CodeArea area{400, 20};
    QCROnedDecoder decoder(&area);
    decoder.m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(BF_EAN_13);
    decoder.BeginFormat(BF_EAN_13, BF_EAN_13);
    decoder.ResetDecodeState(false);
    std::vector<int> widths = WidthsOf(BARCODE_EANX, "400638133393");
    if (c.printBeyond) {
      const std::vector<int> symbol = widths;
      widths.push_back(9);
      widths.insert(widths.end(), symbol.begin(), symbol.end());
    }
    if (c.middleSpoilt) widths[29] *= 3;  // the middle guard's third run
    const RowRef row = decoder.CreateRowDecoderFromWidths(widths);
    OnedUnit stopGuard;
    stopGuard.m_nKind = UnitKind::StopGuard;
    stopGuard.m_nFirstRun = 56;
    stopGuard.m_nLastRun = 58;
    const int stop = decoder.AppendUnit(stopGuard).m_nIndex;
    if (c.rowGuard) row->m_nStopGuardUnit = stop;
    if (c.rowMiddleAt != -1) {
      OnedUnit middle;
      middle.m_nKind = UnitKind::MiddleGuard;
      middle.m_nFirstRun = c.rowMiddleAt;
      middle.m_nLastRun = c.rowMiddleAt + 4;
      row->m_nMiddleGuardUnit = decoder.AppendUnit(middle).m_nIndex;
    }
    EXPECT_EQ(row->RematchUnitsBySide(stop, kStopSide, false), c.digits)
        << c.printBeyond << c.rowGuard << ' ' << c.rowMiddleAt << c.middleSpoilt;
  }
}

// A better attempt hands its scan rows to the code area with their rating, their format and whether they are sure.
TEST(RowEngine, ABetterAttemptHandsOnItsScanRowsWhole) {
  ScanRowsInfo area;
  ScanRowsInfo attempt;
  attempt.score = 10;
  attempt.confirmed = true;
  attempt.stackedFormat = BF_GS1_DATABAR_STACKED;
  attempt.rows.resize(2);
  KeepBetterScanRows(area, attempt);
  EXPECT_EQ(area.score, 10);
  EXPECT_TRUE(area.confirmed);
  EXPECT_EQ(area.stackedFormat, BF_GS1_DATABAR_STACKED);
  EXPECT_EQ(area.rows.size(), 2u);
  attempt.confirmed = false;
  KeepBetterScanRows(area, attempt);
  EXPECT_TRUE(area.confirmed);
}

// Formats ranked beyond the area's three likeliest, or not ranked, are read on half of the planned rows. Here only
// the rows nearest the top and the bottom, planned last, cross the bars whole.
TEST(RowEngine, UnlikelyFormatsAreReadOnHalfTheRows) {
  LinearZone zone(WidthsOf(BARCODE_CODE128, "Row engine"), 2);
  zone.image.Fill({0, 8, zone.image.GetCols(), 48}, kPaper);
  for (const auto& [attemptIndex, reads] : {std::pair(-1, false), {0, true}, {2, true}, {3, false}}) {
    DecodeHints hints{.formats = BF_CODE_128};
    const OnedResult result =
        DecodeUnitWithOnedDecoder(zone.area, zone.image, {.attemptIndex = attemptIndex}, hints).result;
    EXPECT_EQ(TextOf(result), reads ? "Row engine" : "<nothing>") << attemptIndex;
  }
}

// The bar-profile check compares eight forward rows of the zone: their run counts and the pixels of their bars.
TEST(RowEngine, ScanRowStatisticsCoverEightRows) {
  const std::vector<int> widths = WidthsOf(BARCODE_CODE128, "Row engine");
  LinearZone zone(widths, 2);
  int barPixels = 0;
  for (size_t i = 0; i < widths.size(); i += 2) barPixels += 2 * widths[i];
  const std::vector<ScanRowStatistics> statistics = ListScanRowStatistics(zone.image);
  ASSERT_EQ(statistics.size(), 8u);
  for (const ScanRowStatistics& row : statistics) {
    EXPECT_EQ(row.runCount, static_cast<int>(widths.size()) + 2);
    EXPECT_EQ(row.barLength, barPixels);
  }
}

// The unit list of a row of twelve runs, as units are inserted one after the other.
TEST(RowEngine, UnitsInsertedIntoARowTileItsRuns) {
  const auto listOf = [](const QCROnedRowDecoder& row) {
    std::string text;
    for (const int index : row.m_vecUnitIndices) {
      const OnedUnit& unit = row.m_pDecoder->Unit(index);
      text += std::string(text.empty() ? "" : " ") + "GDSEMBPA"[static_cast<int>(unit.m_nKind)] +
              std::to_string(unit.m_nFirstRun) + "-" + std::to_string(unit.m_nLastRun);
    }
    return text;
  };
  struct Step {
    UnitKind kind;
    int first;
    int last;
    bool inserted;
    const char* list;
  };
  using enum UnitKind;
  const std::vector<std::vector<Step>> kSequences = {
      // Inside a gap, a data unit leaves a gap on either side; a unit that overlaps a matched one, or lies inside it
      // without its runs, is refused.
      {{Data, 3, 5, true, "G0-2 D3-5 G6-11"},
       {Data, 4, 7, false, "G0-2 D3-5 G6-11"},
       {MiddleGuard, 4, 5, false, "G0-2 D3-5 G6-11"}},
      // A stop unit drops everything behind it, a start unit everything in front of it; a second one is refused.
      {{Data, 3, 5, true, "G0-2 D3-5 G6-11"},
       {StopGuard, 1, 2, true, "G0-0 E1-2"},
       {StopGuard, 0, 0, false, "G0-0 E1-2"}},
      {{Data, 6, 8, true, "G0-5 D6-8 G9-11"},
       {StartGuard, 2, 4, true, "S2-4 G5-5 D6-8 G9-11"},
       {StartGuard, 9, 10, false, "S2-4 G5-5 D6-8 G9-11"}},
      {{Data, 3, 5, true, "G0-2 D3-5 G6-11"}, {StartGuard, 7, 9, true, "S7-9 G10-11"}},
      // The two digits of an ITF pair share their runs, bar digit first whichever comes first; a copy is refused.
      {{ItfSpaceDigit, 2, 6, true, "G0-1 P2-6 G7-11"},
       {ItfBarDigit, 2, 6, true, "G0-1 B2-6 P2-6 G7-11"},
       {ItfSpaceDigit, 2, 6, false, "G0-1 B2-6 P2-6 G7-11"}},
      {{ItfBarDigit, 2, 6, true, "G0-1 B2-6 G7-11"}, {ItfSpaceDigit, 2, 6, true, "G0-1 B2-6 P2-6 G7-11"}},
      // A unit over the runs of a matched one of another kind takes its place.
      {{Data, 0, 3, true, "D0-3 G4-11"}, {MiddleGuard, 0, 3, true, "M0-3 G4-11"}}};
  for (const std::vector<Step>& sequence : kSequences) {
    QCROnedDecoderBase decoder;
    const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector(12, 2));
    for (const Step& step : sequence) {
      OnedUnit unit;
      unit.m_nKind = step.kind;
      unit.m_nFirstRun = step.first;
      unit.m_nLastRun = step.last;
      EXPECT_EQ(row->InsertUnit(decoder.AppendUnit(unit).m_nIndex), step.inserted) << step.list;
      EXPECT_EQ(listOf(*row), step.list);
    }
  }

  // A unit over the runs of one of its own kind gives that one its score, unless the listed score is 0.
  for (const int listedScore : {40, 0}) {
    QCROnedDecoderBase decoder;
    const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector(12, 2));
    OnedUnit unit = DataUnitOfRuns(3, 5, listedScore);
    const int listed = decoder.AppendUnit(unit).m_nIndex;
    ASSERT_TRUE(row->InsertUnit(listed));
    unit.m_nScore = 90;
    EXPECT_FALSE(row->InsertUnit(decoder.AppendUnit(unit).m_nIndex));
    EXPECT_EQ(decoder.Unit(listed).m_nScore, listedScore == 0 ? 0 : 90);
  }
}

// Rows are tried from one end of the span in steps of a sixteenth of it, finer (to a sixty-fourth) while that is more
// than 10 pixels, and at least 3; the first with about the expected number of runs gives its position.
TEST(RowEngine, TheRowWithTheExpectedRunCountIsSoughtInStepsOfTheSpan) {
  const struct {
    int span;
    int direction;
    int expectedRuns;
    int y;
  } kCases[] = {{160, 1, 12, 10}, {400, 1, 12, 6},    {800, 1, 12, 12}, {20, 1, 12, 3},
                {80, 1, 12, 5},   {160, -1, 12, 150}, {160, 0, 12, 0},  {160, 1, 20, 0}};
  for (const auto& c : kCases) {
    QCROnedDecoderBase decoder;
    decoder.m_inputs.binaryImage = QVMatrix(800, 60);
    for (int x = 5; x < 60; x += 10) decoder.m_inputs.binaryImage.Fill({x, 0, 5, 800}, kInk);
    EXPECT_EQ(decoder.FindRowWithSegmentCount(0, c.span, c.direction, c.expectedRuns, false), c.y)
        << c.span << " " << c.direction << " " << c.expectedRuns;
  }
}

// On a row whose start end is closed, a start guard is kept only when its first bar begins within the code area's
// module size of the line's first end.
TEST(RowEngine, AClosedRowEndKeepsOnlyAGuardThatBeginsThere) {
  const struct {
    float module;
    int gap;  // pixels of quiet zone between the line's first end and the guard
    bool found;
  } kCases[] = {{2, 3, false}, {3, 3, true}, {2, 2, true}};
  for (const auto& c : kCases) {
    LinearZone zone(WidthsOf(BARCODE_CODE128, "Row engine"), 2);
    zone.area.moduleSize = c.module;
    QCROnedDecoderBase decoder;
    decoder.m_inputs.area = &zone.area;
    decoder.m_inputs.binaryImage = zone.image;
    decoder.m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(BF_CODE_128);
    decoder.BeginFormat(BF_CODE_128, BF_CODE_128);
    const RowRef row = MakeRef<QCROnedRowDecoder>(
        decoder, RowLine{{{zone.left - c.gap, LinearZone::kHeight / 2}, {zone.right + 10, LinearZone::kHeight / 2}}},
        false);
    row->m_bStartOpen = false;
    row->SearchUnits();
    EXPECT_EQ(row->m_nStartGuardUnit != -1, c.found) << c.module << " " << c.gap;
  }
}

// A decoder of the zone for one format, with a stray bar `gap` pixels before the symbol when `gap` is above 0, and
// the located area the whole image when `wholeImage` is set.
void PrepareStrayBarZone(QCROnedDecoderBase& decoder, LinearZone& zone, uint64_t format, int gap, bool wholeImage) {
  if (gap > 0) zone.image.Fill({zone.left - gap - 2, 0, 2, LinearZone::kHeight}, kInk);
  if (wholeImage) {
    const int right = zone.image.GetCols() - 1;
    const int bottom = LinearZone::kHeight - 1;
    zone.area.SetVertices({{{0, 0}, {right, 0}, {right, bottom}, {0, bottom}}});
  }
  decoder.m_inputs.area = &zone.area;
  decoder.m_inputs.binaryImage = zone.image;
  decoder.m_inputs.formatSpecs = zone.Specifications();
  decoder.m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(format);
  decoder.BeginFormat(format, format);
}

// Whether a row across the middle of the zone, from `lineStart` pixels before the symbol, finds a start guard.
bool FindsStartGuard(QCROnedDecoderBase& decoder, const LinearZone& zone, int lineStart) {
  const int y = LinearZone::kHeight / 2;
  const RowRef row =
      MakeRef<QCROnedRowDecoder>(decoder, RowLine{{{zone.left - lineStart, y}, {zone.right + 10, y}}}, false);
  row->SearchUnits();
  return row->m_nStartGuardUnit != -1;
}

// A start guard needs a light run before it of the specification's quiet zone in modules (2 pixels here), unless no
// more than that lies before it, the zone ends there, or the run reaches outside the located area.
TEST(RowEngine, AGuardWithoutItsQuietZoneIsNotTaken) {
  const struct {
    int quietZone;  // modules, from the specification
    int gap;        // pixels of light between a stray bar and the guard; 0: no stray bar
    int lineStart;  // pixels before the guard where the line begins
    bool wholeImage;
    bool found;
  } kCases[] = {{4, 6, 24, true, false}, {4, 10, 24, true, true}, {4, 7, 24, true, false},
                {4, 8, 24, true, true},  // exactly the quiet zone
                {0, 6, 24, true, true},  {4, 0, 6, true, true},   {4, 6, 24, false, true}};
  for (const auto& c : kCases) {
    LinearZone zone(WidthsOf(BARCODE_CODE128, "Row engine"), 2);
    zone.specification.minQuietZoneWidth = c.quietZone;
    QCROnedDecoderBase decoder;
    PrepareStrayBarZone(decoder, zone, BF_CODE_128, c.gap, c.wholeImage);
    for (ModuleRecord& quarter : decoder.m_moduleRecords.quarters) quarter.space = quarter.bar = 2;
    EXPECT_EQ(FindsStartGuard(decoder, zone, c.lineStart), c.found)
        << c.quietZone << " " << c.gap << " " << c.lineStart;
  }
}

// Where the quiet zone is measured by the guard itself: an Industrial 2 of 5 guard of 19 pixels from its first pixel
// to its last asks 19 / 14 pixels a module (8.14 for six modules), but no less than a wide element (6 pixels, which
// three modules at 4.07 fall short of; 13.57 for ten); a Code 128 guard of 21 pixels, where the module records give
// less than a pixel for the whole zone, asks 21 / 11 pixels a module (1.91 for one, 11.45 for six).
TEST(RowEngine, AGuardMeasuresItsOwnQuietZoneWhenTheModulesCannot) {
  const struct {
    uint64_t format;
    int symbology;
    const char* text;
    int quietZone;  // modules
    float module;   // narrow elements of the module records, in pixels; wide ones are three times that
    int gap;        // pixels of light between a stray bar and the guard
    bool found;
  } kCases[] = {{BF_INDUSTRIAL_25, BARCODE_C25IND, "1234", 6, 2, 8, false},
                {BF_INDUSTRIAL_25, BARCODE_C25IND, "1234", 6, 2, 9, true},
                {BF_INDUSTRIAL_25, BARCODE_C25IND, "1234", 3, 2, 5, false},
                {BF_INDUSTRIAL_25, BARCODE_C25IND, "1234", 3, 2, 6, true},
                {BF_INDUSTRIAL_25, BARCODE_C25IND, "1234", 10, 2, 13, false},  // 13.57 asked
                {BF_INDUSTRIAL_25, BARCODE_C25IND, "1234", 10, 2, 14, true},
                {BF_CODE_128, BARCODE_CODE128, "Row engine", 1, 0.5f, 1, false},
                {BF_CODE_128, BARCODE_CODE128, "Row engine", 1, 0.5f, 2, true},
                {BF_CODE_128, BARCODE_CODE128, "Row engine", 6, 0.1f, 11, false},  // 11.45 asked
                {BF_CODE_128, BARCODE_CODE128, "Row engine", 6, 0.1f, 12, true}};
  for (const auto& c : kCases) {
    LinearZone zone(WidthsOf(c.symbology, c.text), 2);
    zone.specification.minQuietZoneWidth = c.quietZone;
    QCROnedDecoderBase decoder;
    PrepareStrayBarZone(decoder, zone, c.format, c.gap, true);
    for (ModuleRecord& quarter : decoder.m_moduleRecords.quarters) {
      quarter.space = quarter.bar = quarter.narrowSpace = quarter.narrowBar = c.module;
      quarter.wideSpace = quarter.wideBar = 3 * c.module;
    }
    EXPECT_EQ(FindsStartGuard(decoder, zone, 24), c.found) << c.text << " " << c.gap;
  }
}

// The start guard is sought among the first quarter of a row's runs, but never beyond run 50, however long the row:
// a Code 128 start guard of six runs is found where it ends at run 49, and not where it ends at run 51.
TEST(RowEngine, TheStartGuardIsSoughtNoFurtherInThanFiftyRuns) {
  const struct {
    int clutterRuns;  // narrow bars and spaces before the symbol's quiet zone, an even count
    bool found;
  } kCases[] = {{40, true}, {44, true}, {46, false}, {60, false}};
  for (const auto& c : kCases) {
    std::vector<int> widths(c.clutterRuns, 1);
    widths.back() = 10;
    const std::vector<int> symbol = WidthsOf(BARCODE_CODE128, "Row engine");
    widths.insert(widths.end(), symbol.begin(), symbol.end());
    widths.push_back(10);
    widths.resize(300, 1);  // a row long enough that its first quarter reaches past the guard
    QCROnedDecoderBase decoder;
    decoder.m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(BF_CODE_128);
    decoder.BeginFormat(BF_CODE_128, BF_CODE_128);
    const RowRef row = decoder.CreateRowDecoderFromWidths(widths);
    const GuardPair guards = row->SearchUnits({.searchStop = false});
    ASSERT_EQ(guards.start != -1, c.found) << c.clutterRuns;
    if (c.found) EXPECT_EQ(decoder.Unit(guards.start).m_nFirstRun, c.clutterRuns) << c.clutterRuns;
  }
}

// A family whose start guards are given: two runs each, at the given first runs and scores. It reads every two runs
// after a guard as a character, so the nearer a guard lies to the row's start, the more characters follow it.
class GivenStartGuards : public QCRIFragmentDecoder {
 public:
  struct Guard {
    int firstRun;
    int score;
  };
  explicit GivenStartGuards(std::vector<Guard> guards) : m_guards(std::move(guards)) {}
  bool DecodeFragment(FragmentContext& context, RunRange /*range*/, std::vector<int>& units,
                      std::vector<int>& /*stopUnits*/, bool forward, bool /*edgesReversed*/) const override {
    if (!forward) return false;
    for (const auto& [firstRun, score] : m_guards) {
      const OnedPattern candidate = OnedPattern::ForRow(std::vector<int>{1, 1}, 0, score);
      OnedUnit unit;
      unit.SetCandidates({&candidate, 1});
      unit.m_nKind = UnitKind::StartGuard;
      unit.m_nFirstRun = firstRun;
      unit.m_nLastRun = firstRun + 1;
      units.push_back(context.pDecoder->AppendUnit(unit).m_nIndex);
    }
    return true;
  }
  RunRange GetGuardSearchRange(std::span<const OnedRun> /*runs*/, RunRange window, bool forward, uint64_t /*format*/,
                               int /*divisor*/) const override {
    return forward ? RunRange{window.first, window.first + 20} : RunRange{window.last - 20, window.last};
  }
  PatternTable GetPatternTable(bool /*second*/) const override { return {kTwoElements.data(), 1, 2}; }
  bool DecodeCharacter(FragmentContext& /*context*/, ElementWidths widths, CharacterReading& reading) const override {
    const OnedPattern candidate = OnedPattern::ForRow(std::vector<int>(widths.widths.size(), 1), 0, kFullScore);
    reading.unit.SetCandidates({&candidate, 1});
    reading.counted = true;
    return true;
  }

 private:
  static constexpr std::array<int, 2> kTwoElements{1, 1};
  std::vector<Guard> m_guards;
};

// Competing start guards are weighed by the characters that follow them only where they score more than 0.8 times
// the best: of guards scored 100, 85 and 79 the first two are weighed, and the one with more characters behind it wins;
// one scored exactly 80 is not weighed. Without re-scoring the best score wins.
TEST(RowEngine, OnlyStartGuardsScoringAboveFourFifthsOfTheBestAreWeighedByTheirCharacters) {
  const struct {
    int second;  // score of the guard at run 8; the best (100) lies at run 16, the third (79) at run 0
    bool rescore;
    int chosenFirstRun;
  } kCases[] = {{85, true, 8}, {80, true, 16}, {85, false, 16}};
  for (const auto& c : kCases) {
    const GivenStartGuards family({{16, 100}, {8, c.second}, {0, 79}});
    QCROnedDecoderBase decoder;
    decoder.m_inputs.fragmentDecoder = &family;
    decoder.BeginFormat(BF_CODE_93, BF_CODE_93);
    const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector<int>(40, 10));
    const GuardPair guards = row->SearchUnits({.searchStop = false, .rescore = c.rescore});
    ASSERT_NE(guards.start, -1) << c.second << " " << c.rescore;
    EXPECT_EQ(decoder.Unit(guards.start).m_nFirstRun, c.chosenFirstRun) << c.second << " " << c.rescore;
  }
}

// On the second pass the outermost character stands in for the start guard. It is sought in the 15 runs from the row's
// first bar, and not at all on a row with fewer runs from there: two Code 128 characters and three narrow runs, then
// the quiet zone, make 16 runs from the first bar; with one narrow run, 14.
TEST(RowEngine, TheSecondPassSeeksTheOuterCharacterInFifteenRuns) {
  for (const auto& [narrowRuns, found] : {std::pair{3, true}, std::pair{1, false}}) {
    const std::vector<int> symbol = WidthsOf(BARCODE_CODE128B, "AB");
    // The two data characters, without the start character before them.
    std::vector<int> widths(symbol.begin() + 6, symbol.begin() + 18);
    widths.insert(widths.end(), narrowRuns, 1);
    widths.push_back(10);
    for (int& width : widths) width *= kTenthsPerModule;
    QCROnedDecoderBase decoder;
    decoder.m_inputs.secondPass = true;
    decoder.m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(BF_CODE_128);
    decoder.BeginFormat(BF_CODE_128, BF_CODE_128);
    const std::vector<OnedRun> runs = BuildRunsFromWidths(widths, 1);
    const RowRef row = MakeRef<QCROnedRowDecoder>(decoder, RowLine{{{0, 0}, {runs.back().endOffset, 0}}}, runs);
    const GuardPair guards = row->SearchUnits({.searchStop = false});
    ASSERT_EQ(guards.start != -1, found) << narrowRuns;
    if (found) EXPECT_EQ(decoder.Unit(guards.start).m_nFirstRun, 0);
  }
}

// Without a located area the wide width is the mean of the runs longer than 2.5 modules, once more than ten of them
// are there; with ten or fewer it stays at 2.5 modules.
TEST(RowEngine, TheWideWidthIsTheMeanOfMoreThanTenWideRuns) {
  const struct {
    int wideRuns;
    int expected;
  } kCases[] = {{10, 25}, {11, 40}};
  for (const auto& c : kCases) {
    std::vector<OnedRun> runs(20);
    for (int i = 0; i < 20; ++i) runs[i].normalizedLength = i < c.wideRuns ? 40 : 25;
    EXPECT_EQ(MeanOfWideRuns(runs, 25), c.expected) << c.wideRuns;
  }
}

// A Code 128 row with 2 runs before its start guard (11 pixels, 1100 on the scale) and 2 behind its stop guard (13
// pixels): the guards get their module widths from the spans of their patterns, and the row's window is moved onto
// them, the start guard's runs from 0 on and the stop guard's up to 10000.
TEST(RowEngine, CompletedRowsAreCutToTheirGuards) {
  std::vector<int> widths = {2, 2, 2, 1, 1, 2, 3, 2};
  widths.insert(widths.end(), 34, 2);
  widths.insert(widths.end(), {2, 3, 3, 1, 1, 1, 2, 2, 2});
  QCROnedDecoderBase decoder;
  decoder.mBarcodeFormat = BF_CODE_128;
  const RowRef row = decoder.CreateRowDecoderFromWidths(widths);
  decoder.m_rows.visited = {row};
  for (const auto& [kind, first, last] : {std::tuple{UnitKind::StartGuard, 2, 7}, {UnitKind::StopGuard, 42, 48}}) {
    OnedUnit guard;
    guard.m_nKind = kind;
    guard.m_nFirstRun = first;
    guard.m_nLastRun = last;
    guard.Best().m_nFirstElement = first;
    guard.Best().m_nLastElement = last;
    const int index = decoder.AppendUnit(guard).m_nIndex;
    (kind == UnitKind::StartGuard ? row->m_nStartGuardUnit : row->m_nStopGuardUnit) = index;
    ASSERT_TRUE(row->InsertUnit(index));
  }
  std::vector<int> startRows;
  std::vector<int> stopRows;
  decoder.CompleteRowGuards(startRows, stopRows, GuardSides::Both);
  EXPECT_EQ(startRows, std::vector{0});
  EXPECT_EQ(stopRows, std::vector{0});
  EXPECT_EQ(decoder.Unit(row->m_nStartGuardUnit).Best().m_nModuleWidth, 100);
  EXPECT_EQ(decoder.Unit(row->m_nStopGuardUnit).Best().m_nModuleWidth, 100);
  EXPECT_EQ(row->Window(), (RunRange{2, 48}));
  EXPECT_EQ(row->m_vecRuns[2].normalizedStart, 0);
  EXPECT_EQ(NormalizedEnd(row->m_vecRuns[48]), kRowScale);
  // The start guard's last pixel keeps its place: 1499 positions over the 10 pixels after its first, 149.9 a pixel.
  EXPECT_EQ(row->m_vecRuns[7].normalizedStart, 1349);
  EXPECT_EQ(row->m_vecRuns[7].normalizedLength, 300);

  // A start guard whose unit took in the run before its pattern is measured by the pattern, also when only the stop
  // side is completed, and then stays where it is.
  const RowRef wide = decoder.CreateRowDecoderFromWidths(widths);
  decoder.m_rows.visited = {wide};
  OnedUnit guard;
  guard.m_nKind = UnitKind::StartGuard;
  guard.m_nFirstRun = 1;
  guard.m_nLastRun = 7;
  guard.Best().m_nFirstElement = 2;
  guard.Best().m_nLastElement = 7;
  wide->m_nStartGuardUnit = decoder.AppendUnit(guard).m_nIndex;
  ASSERT_TRUE(wide->InsertUnit(wide->m_nStartGuardUnit));
  startRows.clear();
  stopRows.clear();
  decoder.CompleteRowGuards(startRows, stopRows, GuardSides::Stop);
  EXPECT_TRUE(startRows.empty());
  EXPECT_EQ(decoder.Unit(wide->m_nStartGuardUnit).Best().m_nModuleWidth, 100);
  EXPECT_EQ(wide->m_vecRuns[1].normalizedStart, 200);

  // A decoder of Code 128 among other formats leaves the guard's width as its pattern matched it.
  decoder.mBarcodeFormat = BF_CODE_128 | BF_CODE_39;
  decoder.Unit(wide->m_nStartGuardUnit).Best().m_nModuleWidth = 90;
  decoder.CompleteRowGuards(startRows, stopRows, GuardSides::Stop);
  EXPECT_EQ(decoder.Unit(wide->m_nStartGuardUnit).Best().m_nModuleWidth, 90);
}

// The symbol width is the mean length of the rows whose both ends are known (for an add-on the start end suffices);
// DataBar Expanded is left as it is.
TEST(RowEngine, TheSymbolWidthIsTakenFromRowsWhoseEndsAreKnown) {
  const struct {
    uint64_t format;
    bool stopGuards;
    int width;
  } kCases[] = {{BF_CODE_128, false, -1},
                {BF_CODE_128, true, 81},
                {kAddOnFormats, false, 81},
                {BF_GS1_DATABAR_EXPANDED, true, -1}};
  for (const auto& c : kCases) {
    HandLaidRows rows(c.format, 4, 120);
    rows.Bar(20, 4);
    rows.Bar(97, 4);
    for (int y = 2; y < HandLaidRows::kHeight; y += 5) {
      QCROnedRowDecoder& row = rows.Row(y, 20, 100);
      rows.Guard(row, UnitKind::StartGuard, 0, 0);
      if (c.stopGuards) rows.Guard(row, UnitKind::StopGuard, row.RunCount() - 1, row.RunCount() - 1);
    }
    rows.decoder.m_stats.symbolWidth = -1;
    rows.Align();
    EXPECT_EQ(rows.decoder.m_stats.symbolWidth, c.width) << c.format;
  }
}

// A row laid across the code area is lengthened beyond it and then loses the light runs that this took in at either
// end, so that it begins and ends with a bar and its runs span the whole scale; a line over nothing but paper keeps its
// one light run. Narrow runs merged into their neighbours leave a one-unit list covering the runs that are left.
TEST(RowEngine, ARowAcrossTheCodeAreaBeginsAndEndsWithABar) {
  for (const bool blank : {false, true}) {
    LinearZone zone(WidthsOf(BARCODE_CODE128, "Row engine"), 2);
    if (blank) zone.image.Fill({0, 0, zone.image.GetCols(), LinearZone::kHeight}, kPaper);
    QCROnedDecoderBase decoder;
    decoder.m_inputs.binaryImage = zone.image;
    const QCROnedRowDecoder row(decoder, zone.image, zone.area, false, 0.5f);
    ASSERT_GE(row.RunCount(), 1);
    EXPECT_EQ(IsBarRun(row.m_vecRuns.front()), !blank);
    EXPECT_EQ(IsBarRun(row.m_vecRuns.back()), !blank);
    if (blank) {
      EXPECT_EQ(row.RunCount(), 1);
      continue;
    }
    EXPECT_EQ(row.m_vecRuns.front().startPoint.x, zone.left);
    EXPECT_EQ(row.m_vecRuns.front().normalizedStart, 0);
    EXPECT_NEAR(NormalizedEnd(row.m_vecRuns.back()), kRowScale, 1);
  }

  QCROnedDecoderBase decoder;
  const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector{4, 1, 4, 4});
  EXPECT_EQ(row->MergeNarrowRuns(2, 2), 1);
  EXPECT_EQ(row->Window(), (RunRange{0, 1}));
  ASSERT_EQ(row->m_vecUnitIndices.size(), 1u);
  EXPECT_EQ(decoder.Unit(row->m_vecUnitIndices[0]).m_nLastRun, 1);
}

// A row across an area 100 pixels wide reaches about 5 pixels beyond either end: it takes in the bars 3 pixels out
// and stops short of those 8 pixels out.
TEST(RowEngine, ARowAcrossTheCodeAreaReachesFivePercentBeyondEachEnd) {
  QCROnedDecoderBase decoder;
  decoder.m_inputs.binaryImage = QVMatrix(20, 200);
  QVMatrix& image = decoder.m_inputs.binaryImage;
  for (const int x : {41, 46, 50, 140, 151, 157}) image.Fill({x, 0, x == 50 || x == 140 ? 10 : 2, 20}, kInk);
  QCR_CodeArea area(200, 20);
  area.SetVertices({{{50, 2}, {149, 2}, {149, 17}, {50, 17}}});
  area.angle = 0;
  area.moduleSize = 2;
  const QCROnedRowDecoder row(decoder, image, area, false, 0.5f);
  ASSERT_GE(row.RunCount(), 2);
  EXPECT_EQ(row.m_vecRuns.front().startPoint.x, 46);
  EXPECT_EQ(row.m_vecRuns.back().endPoint.x, 152);
}

// A row spread over a band of the scale without guards at its ends puts the band's start at its first bar, and
// lays its bars the same whichever way it runs.
TEST(RowEngine, ABandWithoutGuardsBeginsAtTheFirstBarInEitherDirection) {
  LinearZone zone(WidthsOf(BARCODE_CODE39, "AB"), 3);
  const int y = LinearZone::kHeight / 2;
  std::vector<int> lastBarEnds;
  for (const bool reversed : {false, true}) {
    QCROnedDecoderBase decoder;
    decoder.m_inputs.binaryImage = zone.image;
    QCROnedRowDecoder row(decoder, RowLine{{{0, y}, {zone.image.GetCols() - 1, y}}}, reversed);
    ASSERT_GE(row.RunCount(), 3);
    ASSERT_FALSE(IsBarRun(row.m_vecRuns.front()));
    row.SetRunWindow(row.m_ptLine, 1000, 9000, reversed, false);
    const OnedRun& firstBar = row.m_vecRuns[1];
    const OnedRun& lastBar = row.m_vecRuns[row.RunCount() - 2];
    EXPECT_EQ(firstBar.normalizedStart, 1000) << reversed;
    lastBarEnds.push_back(NormalizedEnd(lastBar));
  }
  EXPECT_EQ(lastBarEnds[0], lastBarEnds[1]);
}

// The last bar of the stop character fades on most rows, so that only a few rows find the stop guard and the others run
// on over light paper to the end of the zone. Those rows must not be taken as ending where they were cut, or their
// characters lie on another scale than those of the rows that end at the stop, and merged by place some come in twice.
// The same holds for the first bar of the start character and paper before the symbol.
TEST(RowEngine, RowsThatMissTheStopGuardAreLaidToTheRowsThatFoundIt) {
  const struct {
    int module;
    int intactFrom;  // the row from which the end bar is whole on every other band
    int band;
    int lightBeyond;  // modules of paper that the zone takes in beyond the quiet zone
    bool atStart;     // the start character's first bar fades, not the stop character's last
  } kCases[] = {{3, 48, 8, 24, false}, {3, 40, 4, 24, false}, {4, 48, 4, 12, false},
                {4, 40, 8, 24, false}, {3, 48, 8, 24, true},  {4, 40, 8, 24, true}};
  for (const auto& c : kCases) {
    LinearZone zone(WidthsOf(BARCODE_CODE39, "C2658DUW"), c.module);
    const int fadingBar = c.atStart ? zone.left : zone.right - c.module + 1;
    for (int y = 0; y < LinearZone::kHeight; ++y) {
      if (y < c.intactFrom || (y / c.band) % 2 == 1) zone.image.Fill({fadingBar, y, c.module, 1}, kPaper);
    }
    const int added = c.lightBeyond * c.module, shift = c.atStart ? added : 0;
    QVMatrix wider(LinearZone::kHeight, zone.image.GetCols() + added);
    wider.Fill({0, 0, wider.GetCols(), LinearZone::kHeight}, kPaper);
    for (int y = 0; y < LinearZone::kHeight; ++y) {
      for (int x = 0; x < zone.image.GetCols(); ++x) wider.at(x + shift, y) = zone.image.at(x, y);
    }
    zone.image = wider;
    const QCR_CodeArea located = zone.area;
    zone.area = QCR_CodeArea(wider.GetCols(), wider.GetRows());
    auto vertices = located.GetVertices();
    for (auto& vertex : vertices) vertex.x += shift;
    zone.area.SetVertices(vertices);
    zone.area.angle = located.angle;
    zone.area.moduleSize = located.moduleSize;
    EXPECT_EQ(TextOf(zone.Read(BF_CODE_39)), "C2658DUW")
        << c.module << " " << c.intactFrom << " " << c.band << " " << c.atStart;
  }
}

// Positions whose best candidate is sure keep it alone; the others are tried, the least sure first. An EAN/UPC digit
// that may be a 1 or a 7 (a 2 or an 8) is doubtful however well it matched, and doubly so when its best is one of them.
TEST(TextResolution, ListsTheDoubtfulPositionsMostDoubtfulFirst) {
  using Candidates = std::vector<std::pair<char, int>>;
  const struct {
    uint64_t format;
    std::vector<Candidates> units;
    std::vector<int> priorities;
    std::vector<int> candidatesLeft;
  } kCases[] = {
      {BF_EAN_13,
       {{{'7', 95}, {'1', 60}}, {{'5', 99}}, {{'3', 90}, {'4', 50}}, {{'6', 55}, {'0', 40}}},
       {105, 45},
       {2, 1, 1, 2}},
      {BF_EAN_13, {{{'3', 95}, {'1', 60}, {'7', 40}}}, {5}, {3}},  // doubtful, but its best is no 1 or 7
      {BF_EAN_13, {{{'1', 100}, {'7', 90}}}, {101}, {2}},          // a perfect match still counts 1
      {BF_CODE_128, {{{'A', 72}, {'B', 60}}, {{'C', 71}, {'D', 60}}}, {29}, {1, 2}},
      {BF_CODE_39, {{{'A', 60}, {'B', 59}}, {{'C', 59}, {'D', 50}}}, {41}, {1, 2}},
  };
  for (const auto& c : kCases) {
    QCROnedDecoderBase decoder;
    decoder.mBarcodeFormat = c.format;
    decoder.ResetDecodeState(false);
    OnedUnit guard;
    guard.m_nKind = UnitKind::StartGuard;
    guard.SetCandidates(std::vector<OnedPattern>(2));
    decoder.m_zoneUnits.fragment = {decoder.AppendUnit(guard).m_nIndex};
    for (const Candidates& candidates : c.units) {
      std::vector<OnedPattern> patterns;
      for (const auto& [character, score] : candidates) {
        patterns.emplace_back().m_chChar = character;
        patterns.back().m_nScore = score;
      }
      OnedUnit unit;
      unit.m_nKind = UnitKind::Data;
      unit.SetCandidates(patterns);
      decoder.m_zoneUnits.fragment.push_back(decoder.AppendUnit(unit).m_nIndex);
    }
    const std::vector<AmbiguousIndexValuesInfo> positions = CollectAmbiguousPositions(decoder);
    std::vector<int> priorities;
    for (size_t i = 0; i < positions.size(); ++i) {
      priorities.push_back(positions[i].priority);
      EXPECT_EQ(positions[i].index, static_cast<int>(i));
    }
    EXPECT_EQ(priorities, c.priorities) << c.format;
    std::vector<int> left;
    for (size_t i = 1; i < decoder.m_zoneUnits.fragment.size(); ++i) {
      left.push_back(decoder.Unit(decoder.m_zoneUnits.fragment[i]).CandidateCount());
    }
    EXPECT_EQ(left, c.candidatesLeft) << c.format;
  }
}

// A decoder of that format, ready for rows and units to vote with.
struct VotingDecoder {
  explicit VotingDecoder(uint64_t format) {
    decoder.mBarcodeFormat = format;
    decoder.ResetDecodeState(false);
  }
  QCR_CodeArea area{100, 20};
  QCROnedDecoder decoder{&area};
};

// The scores of a fragment unit's forward candidates, best first.
std::vector<int> ForwardScores(QCROnedDecoderBase& decoder, int position) {
  std::vector<int> scores;
  for (const OnedPattern& candidate : decoder.FragmentUnit(position).ForwardCandidates())
    scores.push_back(candidate.m_nScore);
  return scores;
}

// Candidates of those table rows, each with its score as its match score too.
std::vector<OnedPattern> RowCandidates(std::span<const std::pair<int, int>> rowsAndScores) {
  std::vector<OnedPattern> candidates;
  for (const auto& [tableRow, score] : rowsAndScores) {
    candidates.emplace_back().m_nRow = tableRow;
    candidates.back().m_nScore = candidates.back().m_nMatchScore = score;
  }
  return candidates;
}

// Visits the row with a data unit over those runs that offers the candidates, and lays the merged unit over it.
void AddVotingRow(QCROnedDecoder& decoder, const RowRef& row, std::span<const OnedPattern> candidates,
                  std::pair<int, int> runs, OnedUnit& merged) {
  OnedUnit unit;
  unit.m_nKind = UnitKind::Data;
  unit.m_nFirstRun = runs.first;
  unit.m_nLastRun = runs.second;
  unit.SetCandidates(candidates);
  row->m_vecUnitIndices.push_back(decoder.AppendUnit(unit).m_nIndex);
  merged.m_nKind = UnitKind::Data;
  merged.m_nFirstRun = row->StartOf(unit);
  merged.m_nLastRun = row->EndOf(unit);
  decoder.m_rows.visited.push_back(row);
}

// Each row that reads a character at the merged unit's place votes for what it read: a candidate's summed score is
// shared out over the rows (three when only one row read it) and weighed by the share of rows that read it; then the
// closer its rivals, the less each candidate keeps. Code 11 scores its candidates by their fit alone, before the
// discount. Each discounted score is logged with the unit's place in the fragment and the candidate's.
TEST(RowVoting, SharesTheRowsScoresAndDiscountsCloseRivals) {
  using Reading = std::vector<std::pair<int, int>>;  // table row and score of each candidate
  const struct {
    std::vector<Reading> rows;
    std::vector<int> scores;
    uint64_t format = BF_TELEPEN;  // rows that read something else are not asked to score
  } kCases[] = {
      {{{{1, 60}, {2, 30}, {3, 10}}, {{1, 60}, {2, 30}, {3, 10}}, {{1, 60}, {2, 30}, {3, 10}}}, {41, 17, 5}},
      {{{{3, 90}}, {{3, 90}}, {{3, 90}}, {{3, 90}}, {{3, 90}}, {{8, 90}}}, {61, 4}},
      {{{{1, 60}}}, {20}},
      // Two rows of three: (2/3 * 0.5 + 0.5) * 18 is 15 exactly, then 11 beside a rival of 6
      {{{{1, 27}}, {{1, 27}}, {{2, 30}}}, {11, 3}},
      // The fits 27 and 30 themselves: 30 then keeps 19 beside 27, which keeps 17
      {{{{1, 27}}, {{1, 27}}, {{2, 30}}}, {19, 17}, BF_CODE_11},
  };
  for (const auto& c : kCases) {
    VotingDecoder voting(c.format);
    QCROnedDecoder& decoder = voting.decoder;
    OnedUnit merged;
    for (const Reading& reading : c.rows) {
      AddVotingRow(decoder, decoder.CreateRowDecoderFromWidths(std::vector(20, 2)), RowCandidates(reading), {4, 9},
                   merged);
    }
    decoder.m_zoneUnits.fragment = {decoder.AppendUnit(merged).m_nIndex};
    std::vector<std::string> logged;
    for (size_t i = 0; i < c.scores.size(); ++i) {
      logged.push_back("decodeResult id :0 , surelyCandidatePatterns :" + std::to_string(i) +
                       ",Score:" + std::to_string(c.scores[i]));
    }
    EXPECT_EQ(test::FunctionLogLines(
                  "decodeResult", [&] { decoder.VoteRowResults(); }, 9),
              logged)
        << c.rows.size();
    EXPECT_EQ(ForwardScores(decoder, 0), c.scores) << c.rows.size();
  }
}

// A row that read another character at the merged unit's place is asked how well its own widths fit each voted
// candidate, and a fit adds to that candidate: five rows read one digit and a sixth another, whose widths are those of
// the first digit or of its own.
TEST(RowVoting, ARowThatReadSomethingElseScoresTheVotedCandidateOnItsWidths) {
  constexpr int kModule = 3;
  static constexpr int kVoted = 3, kOther = 8;  // table rows
  const auto votedScore = [](int sixthRowsWidths) {
    VotingDecoder voting(BF_EAN_13);
    QCROnedDecoder& decoder = voting.decoder;
    decoder.m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(BF_EAN_13);
    decoder.LoadPatternTables();
    const qcr::PatternTable& table = decoder.GetGuardWindowRecord(false);
    OnedUnit merged;
    for (int i = 0; i < 6; ++i) {
      std::vector<int> widths(4, 2 * kModule);
      const int shown = i < 5 ? kVoted : sixthRowsWidths;
      for (const int modules : table.Row(shown)) widths.push_back(modules * kModule);
      widths.insert(widths.end(), 4, 2 * kModule);
      const std::pair<int, int> candidate{i < 5 ? kVoted : kOther, 60};
      AddVotingRow(decoder, decoder.CreateRowDecoderFromWidths(widths), RowCandidates({&candidate, 1}),
                   {4, 4 + table.elements - 1}, merged);
    }
    decoder.m_zoneUnits.fragment = {decoder.AppendUnit(merged).m_nIndex};
    decoder.VoteRowResults();
    return ForwardScores(decoder, 0).at(0);
  };
  EXPECT_GT(votedScore(kVoted), votedScore(kOther));
}

// A row reads the merged unit where its own unit of that kind starts and ends less than a fifth of the merged span
// away. Here the span is 1500 on the row scale, and the second row's unit lies 250 after the first row's: a row 299
// off votes, one 300 off does not, and the one row left has its score divided by 3.
TEST(RowVoting, ARowVotesOnlyWhereItsUnitLiesWithinAFifthOfTheSpan) {
  const struct {
    int offset;  // of the merged unit from the first row's unit
    std::vector<int> scores;
  } kCases[] = {{-49, {14, 14}}, {-50, {20}}, {299, {14, 14}}, {300, {20}}};
  for (const auto& c : kCases) {
    VotingDecoder voting(BF_TELEPEN);  // rows that read something else are not asked to score
    QCROnedDecoder& decoder = voting.decoder;
    OnedUnit merged;
    for (const int tableRow : {1, 2}) {
      const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector(40, 1));
      const std::pair<int, int> candidate{tableRow, 60};
      OnedUnit unit;
      unit.m_nKind = UnitKind::Data;
      unit.m_nFirstRun = tableRow == 1 ? 4 : 5;  // one run, 250 on the row scale, later on the second row
      unit.m_nLastRun = unit.m_nFirstRun + 5;
      unit.SetCandidates(RowCandidates({&candidate, 1}));
      row->m_vecUnitIndices.push_back(decoder.AppendUnit(unit).m_nIndex);
      if (tableRow == 1) {
        merged.m_nKind = UnitKind::Data;
        merged.m_nFirstRun = row->StartOf(unit) + c.offset;
        merged.m_nLastRun = row->EndOf(unit) + c.offset;
      }
      decoder.m_rows.visited.push_back(row);
    }
    decoder.m_zoneUnits.fragment = {decoder.AppendUnit(merged).m_nIndex};
    decoder.VoteRowResults();
    EXPECT_EQ(ForwardScores(decoder, 0), c.scores) << c.offset;
  }
}

// EAN-13 and UPC-A keep at most one weak alternative (below 20) of their voted digits: the highest, on a tie the one
// whose digit's best is higher, and only while that best is less than 30 above it. A guard is not voted, so its own
// weak candidates neither count nor go.
TEST(RowVoting, OnlyTheVotedDigitsOfferWeakAlternatives) {
  struct Digit {
    int best, alternative;  // as read on every row
    int votedBest, votedAlternative;
  };
  constexpr Digit k45And20{63, 33, 45, 20}, k45And19{62, 31, 45, 19}, k45And17{62, 28, 45, 17},
      k35And19{51, 31, 35, 19}, k49And19{67, 31, 49, 19}, k48And19{66, 31, 48, 19};
  // An alternative that the discount leaves with no score still counts as a second weak one.
  constexpr Digit kNoScoreLeft{60, 1, 59, 0};
  const struct {
    std::vector<Digit> digits;
    std::vector<bool> kept;  // the alternative of each digit
  } kCases[] = {
      {{k45And20, k45And19, k45And17}, {true, true, false}},
      {{k49And19, k45And17}, {false, false}},
      {{k48And19, k45And17}, {true, false}},
      {{k45And19, k35And19}, {true, false}},
      {{k35And19, k45And19}, {false, true}},
      {{k49And19, kNoScoreLeft}, {false, false}},
  };
  for (const auto& c : kCases) {
    VotingDecoder voting(BF_EAN_13);
    QCROnedDecoder& decoder = voting.decoder;
    OnedUnit guard;
    guard.SetCandidates(RowCandidates(std::vector<std::pair<int, int>>{{0, 90}, {1, 19}, {2, 19}}));
    guard.m_nKind = UnitKind::StartGuard;
    decoder.m_zoneUnits.fragment = {decoder.AppendUnit(guard).m_nIndex};
    std::vector<OnedUnit> merged(c.digits.size());
    for (int i = 0; i < 3; ++i) {
      const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector(40, 2));
      for (size_t d = 0; d < c.digits.size(); ++d) {
        OnedUnit unit;
        unit.m_nFirstRun = 5 * static_cast<int>(d) + 1;
        unit.m_nLastRun = unit.m_nFirstRun + 3;
        unit.SetCandidates(
            RowCandidates(std::vector<std::pair<int, int>>{{1, c.digits[d].best}, {2, c.digits[d].alternative}}));
        row->m_vecUnitIndices.push_back(decoder.AppendUnit(unit).m_nIndex);
        merged[d].m_nKind = UnitKind::Data;
        merged[d].m_nFirstRun = row->StartOf(unit);
        merged[d].m_nLastRun = row->EndOf(unit);
      }
      decoder.m_rows.visited.push_back(row);
    }
    for (const OnedUnit& unit : merged) decoder.m_zoneUnits.fragment.push_back(decoder.AppendUnit(unit).m_nIndex);
    decoder.VoteRowResults();
    EXPECT_EQ(ForwardScores(decoder, 0), (std::vector{90, 19, 19}));
    for (size_t d = 0; d < c.digits.size(); ++d) {
      std::vector<int> expected{c.digits[d].votedBest};
      if (c.kept[d]) expected.push_back(c.digits[d].votedAlternative);
      EXPECT_EQ(ForwardScores(decoder, static_cast<int>(d) + 1), expected) << c.digits.size() << " digits, digit " << d;
    }
  }
}

// A decoder over an area with modules of that size, whose visited rows of those lengths in pixels are confirmed at
// both ends.
struct ConfirmedRows {
  ConfirmedRows(uint64_t format, float areaModule, std::span<const int> rowPixels, float factor) {
    area.moduleSize = areaModule;
    decoder.mBarcodeFormat = format;
    decoder.ResetDecodeState(false);
    for (const int pixels : rowPixels) {
      const RowRef row = decoder.CreateRowDecoderFromWidths(std::vector{pixels - 1, 1});
      row->m_nFirstRun = 0;
      row->m_nLastRun = 1;
      row->m_bStartConfirmed = row->m_bStopConfirmed = true;
      decoder.m_rows.visited.push_back(row);
    }
    decoder.m_textVerdict.scoreFactor = factor;
  }
  QCR_CodeArea area{400, 20};
  QCROnedDecoder decoder{&area};
};

// A confidence is the text score times the score factor, at most 100. Below a module of two pixels the factor first
// takes (module + 6) / 10, the module measured over the rows confirmed at both ends, and a score then below 60 with a
// module below 4 takes that proportion once more. Code 128 and a module of two pixels or more skip all that.
TEST(RowScore, SmallModulesLowerTheConfidence) {
  const struct {
    uint64_t format;
    float areaModule;
    std::vector<int> rowPixels;  // of the confirmed rows
    int modules;
    float factor;
    int score;
    int confidence;
    float factorAfter;
  } kCases[] = {
      {BF_CODE_128, 1, {301}, 95, 1.5f, 80, 100, 1.5f},
      {BF_EAN_13, 2, {301}, 95, 1.2f, 50, 60, 1.2f},
      // (301 + 321) / 190 modules: p = 0.927
      {BF_EAN_13, 1, {301, 321}, 95, 1, 90, 76, 0.92737f},
      // 1.2 pixels: p = 0.72, the factor 1.08; 25 gives 27, then 19.44, then 20.52
      {BF_EAN_13, 1, {60}, 50, 1.5f, 25, 20, 1.08f},
      // The factor 1 there: 60 stays, 59 takes 0.72 once more
      {BF_EAN_13, 1, {60}, 50, 1.38889f, 60, 60, 1},
      {BF_EAN_13, 1, {60}, 50, 1.38889f, 59, 42, 1},
  };
  for (const auto& c : kCases) {
    ConfirmedRows rows(c.format, c.areaModule, c.rowPixels, c.factor);
    EXPECT_EQ(rows.decoder.CalcRowScore(c.score, std::vector(c.modules, 1)), c.confidence) << c.score;
    EXPECT_NEAR(rows.decoder.m_textVerdict.scoreFactor, c.factorAfter, 1e-4) << c.score;
  }
}

// Each step is logged: the score it starts from; where the module is not weighed, that it returns; otherwise the rows
// confirmed at both ends with the running length and module total, the module, the proportion it gives and the
// factor, the score lowered once more where it is, and the final score.
TEST(RowScore, LogsEachStep) {
  const struct {
    uint64_t format;
    std::vector<int> rowPixels;
    int modules;
    float factor;
    int score;
    std::vector<std::string> lines;
  } kCases[] = {
      {BF_CODE_128, {301}, 95, 1.5f, 80, {"adjust score :80", "return"}},
      {BF_EAN_13,
       {301, 321},
       95,
       1,
       90,
       {"adjust score :90", "rowId :0", "length :301", "totalModule :95", "rowId :1", "length :622", "totalModule :190",
        "moduleSize :3.273684", "propotionMS :0.927368", "minScoreProportion :0.927368", "finalScore :76"}},
      {BF_EAN_13,
       {60},
       50,
       1.38889f,
       59,
       {"adjust score :59", "rowId :0", "length :60", "totalModule :50", "moduleSize :1.200000",
        "propotionMS :0.720000", "minScoreProportion :1.000001", "score : 42.000000", "finalScore :42"}},
      // A module of 4 pixels exactly is not lowered once more.
      {BF_EAN_13,
       {200},
       50,
       1,
       50,
       {"adjust score :50", "rowId :0", "length :200", "totalModule :50", "moduleSize :4.000000",
        "propotionMS :1.000000", "minScoreProportion :1.000000", "finalScore :50"}},
  };
  for (const auto& c : kCases) {
    ConfirmedRows rows(c.format, 1, c.rowPixels, c.factor);
    const auto score = [&] { rows.decoder.CalcRowScore(c.score, std::vector(c.modules, 1)); };
    EXPECT_EQ(test::FunctionLogLines("", score, 9), c.lines) << c.score;
  }
}

// With add-ons enabled the gap before the add-on is sought only among spaces shorter than twenty modules, and at least
// five long. A wider light stretch leaves the main symbol without its add-on, as one too narrow to part them.
TEST(RowEngine, AnAddOnIsJoinedOnlyAcrossAGapOfFiveToUnderTwentyModules) {
  std::vector<int> widths = WidthsOf(BARCODE_EANX, "978020137962+12");
  constexpr size_t kGap = 59;  // the space after the main symbol's stop guard
  ASSERT_GT(widths[kGap], 4);
  const struct {
    int gapModules;
    const char* text;
  } kCases[] = {{5, "9780201379624-12"}, {19, "9780201379624-12"}, {20, "9780201379624"}};
  for (const auto& c : kCases) {
    widths[kGap] = c.gapModules;
    LinearZone zone(widths, 3);
    zone.specification.enableAddOnCode = true;
    EXPECT_EQ(TextOf(zone.Read(BF_EAN_13)), c.text) << c.gapModules;
  }
}

// The gap is sought among the spaces of a row but its first four and last four runs: a stray bar before the symbol,
// set off from it by a space as wide as a gap, does not split the rows there, and the add-on is still joined.
TEST(RowEngine, TheSpaceBesideAStrayBarAtARowEndIsNoAddOnGap) {
  for (const int space : {5, 15}) {
    std::vector<int> widths = WidthsOf(BARCODE_EANX, "978020137962+12");
    widths.insert(widths.begin(), {2, space});
    LinearZone zone(widths, 3);
    zone.specification.enableAddOnCode = true;
    EXPECT_EQ(TextOf(zone.Read(BF_EAN_13)), "9780201379624-12") << space;
  }
}

// The gap before the add-on has to show on at least half of the rows that hold characters: a bar across it on most of
// the rows leaves the main symbol alone.
TEST(RowEngine, AnAddOnGapSeenOnFewerThanHalfTheRowsIsNoGap) {
  const std::vector<int> widths = WidthsOf(BARCODE_EANX, "978020137962+12");
  constexpr size_t kGap = 59;  // the space after the main symbol's stop guard
  constexpr int kModule = 3;
  const int gapStart = std::accumulate(widths.begin(), widths.begin() + kGap, 0) * kModule;
  const int barHeight = LinearZone::kHeight - 2 * LinearZone::kMargin;
  for (const auto& [bridgedShare, text] : {std::pair{0.4, "9780201379624-12"}, std::pair{0.6, "9780201379624"}}) {
    LinearZone zone(widths, kModule);
    zone.specification.enableAddOnCode = true;
    const int bridged = static_cast<int>(bridgedShare * barHeight);
    zone.image.Fill({zone.left + gapStart + widths[kGap] / 2 * kModule, LinearZone::kMargin, kModule, bridged}, kInk);
    EXPECT_EQ(TextOf(zone.Read(BF_EAN_13)), text) << bridgedShare;
  }
}

// An earlier attempt's span is taken while it lies within the image: one that ends at the last column leaves no room
// for the add-on, so the main symbol comes alone; one that ends at the width is ignored, and the gap is found anew.
TEST(RowEngine, AnEarlierSpanWithinTheImageIsTakenWithoutASearch) {
  LinearZone zone(WidthsOf(BARCODE_EANX, "978020137962+12"), 3);
  zone.specification.enableAddOnCode = true;
  const int width = zone.image.GetCols();
  const qcr::OnedUnitOutcome first = zone.ReadAfter(BF_EAN_13, {});
  ASSERT_EQ(TextOf(first.result), "9780201379624-12");
  EXPECT_EQ(first.attemptState.addOnSpanStart, 0);
  EXPECT_FALSE(first.attemptState.addOnReversed);
  const int found = first.attemptState.addOnSpanEnd;
  EXPECT_GT(found, zone.left);
  EXPECT_LT(found, zone.right);
  for (const auto& [end, text] : {std::pair{width - 1, "9780201379624"}, {width, "9780201379624-12"}}) {
    const qcr::OnedUnitOutcome again = zone.ReadAfter(BF_EAN_13, {.addOnSpanStart = 0, .addOnSpanEnd = end});
    EXPECT_EQ(TextOf(again.result), text) << end;
  }
}

// An attempt that skips the main read still reads the add-on, beside the span that the earlier attempt remembered and
// on the side that its direction names: to the right of a symbol read forwards, to the left of a mirrored one.
TEST(RowEngine, AnAddOnAloneIsReadOnTheRememberedSideOfTheRememberedSpan) {
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored);
    std::vector<int> widths = WidthsOf(BARCODE_EANX, "978020137962+12");
    if (mirrored) std::ranges::reverse(widths);
    LinearZone zone(widths, 3);
    zone.specification.enableAddOnCode = true;
    const qcr::OnedUnitOutcome first = zone.ReadAfter(BF_EAN_13, {});
    ASSERT_EQ(TextOf(first.result), "9780201379624-12");
    ASSERT_EQ(first.attemptState.addOnReversed, mirrored);
    qcr::DecodeAttemptState memory = first.attemptState;
    memory.skipMainDecode = true;
    const qcr::OnedUnitOutcome again = zone.ReadAfter(BF_EAN_13, memory);
    ASSERT_EQ(TextOf(again.result), "12");
    EXPECT_EQ(again.result->format, BF_TWO_DIGIT_ADD_ON);
  }
}

// The rows agree on a finder as far as they share its value: each value weighs its count squared against the expected
// rows, and a full score needs one value on every expected row. Two values disagree once one of them is on more than
// 0.8 of the rows, three always; a side without a guard (-1) counts for no row.
TEST(RowEngine, RowsAgreeOnAFinderByHowManyShareItsValue) {
  const struct {
    std::vector<int> values;  // -1: no guard on that row
    int expected;
    int score;
    bool disagree;
  } kCases[] = {
      {{3, 3, 3, 5}, 4, 56 + 6, false},  // 3 rows of 4 are not more than 3.2
      {{3, 3, 3, 3, 5}, 4, 100 + 6, true}, {{3, 3, 3, 3, 5}, 5, 64 + 4, false},
      {{3, 3, 3, 3}, 4, 100, false},       {{3, -1, 3, 3}, 0, 100, false},  // expecting the rows found
      {{3, 3, 3}, 4, 56, false},                                            // one value short of the expected rows
      {{1, 2, 3}, 3, 3 * 11, true},        {{}, 4, 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.values.size() << " rows, " << c.expected << " expected");
    QCR_CodeArea area;
    QCROnedDecoder decoder(&area);
    std::vector<GuardPair> guards;
    for (const int value : c.values) {
      if (value == -1) {
        guards.push_back({});
        continue;
      }
      OnedUnit& unit = decoder.AppendUnit();
      unit.SetCandidates({{OnedPattern::ForRow(std::vector<int>(kDataBarFinderRuns, 1), 0, 90)}});
      unit.Best().m_nFinderValue = value;
      guards.push_back({.start = unit.m_nIndex});
    }
    const FinderAgreement agreement = CalcUnitValueAgreement(decoder, guards, &GuardPair::start, c.expected);
    EXPECT_EQ(agreement.score, c.score);
    EXPECT_EQ(agreement.disagree, c.disagree);
  }
}

}  // namespace
}  // namespace quorvex::test
