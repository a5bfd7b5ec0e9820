#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "codemodel/area_records.h"
#include "localization/scan_plan.h"
#include "locators/scan/bar_probe.h"
#include "locators/scan/bullseye_scan_locators.h"
#include "locators/scan/datamatrix_scan_locator.h"
#include "locators/scan/direct_scan_locator.h"
#include "locators/scan/finder_probe.h"
#include "locators/scan/oned_scan_locator.h"
#include "locators/scan/pdf417_scan_locator.h"
#include "locators/scan/postal_scan_locator.h"
#include "locators/scan/qr_scan_locator.h"
#include "locators/scan/row_runs.h"
#include "locators/scan/run_extension.h"
#include "locators/scan/stacked_zone.h"
#include "platform/analysis/contour_image.h"
#include "platform/core/point.h"
#include "platform/imaging/matrix.h"
#include "quorvex/barcode_format.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

// The first area of the family on any row, from the middle outwards.
QVRef<QCR_CodeArea> Scan(const test::Picture& picture, FormatFamily wanted, bool stacked = false,
                         uint64_t formats = BF_DEFAULT) {
  const QVMatrix image = test::Binary(picture);
  QCR_BarcodeZoneDirectScanLocator locator(image, {formats, stacked});
  for (const int row : PlanScanRows(image.GetRows(), 2, 2)) {
    const QVRef<QCR_CodeArea> area = locator.ScanRow(row, {0, image.GetCols() - 1});
    if (area && area->format.Has(wanted)) return area;
  }
  return nullptr;
}

// One row of runs, background first, and the probe line along all of it.
struct RunRow {
  QVMatrix image;
  QV_LineSegmentEnhanced line;
};

RunRow DrawRuns(std::initializer_list<int> widths) {
  int length = 0;
  for (const int width : widths) length += width;
  RunRow row{QVMatrix(1, length, kPaper), {{0, 0}, {length - 1, 0}}};
  int x = 0;
  bool ink = false;
  for (const int width : widths) {
    if (ink) row.image.Fill({x, 0, width, 1}, kInk);
    x += width;
    ink = !ink;
  }
  return row;
}

TEST(FinderProbes, ScoreOneOneThreeOneOneAndEqualRings) {
  const struct {
    std::initializer_list<int> runs;
    int expectedWidth;
    bool found;
    int start = 5;  // of the chord found
  } kFinderCases[] = {
      {{5, 4, 4, 12, 4, 4, 5}, FinderProbe::kAnyWidth, true},
      {{5, 4, 4, 8, 4, 4, 5}, FinderProbe::kAnyWidth, true},   // scores 0.84
      {{5, 4, 4, 6, 4, 4, 5}, FinderProbe::kAnyWidth, false},  // the core is 0.64 of three units
      {{5, 4, 4, 12, 4, 4}, FinderProbe::kAnyWidth, false},    // six runs
      {{5, 4, 4, 12, 4, 4, 5}, 28, true},
      {{5, 4, 4, 12, 4, 4, 5}, 60, false},  // the core is 0.2 of the expected width
      {{5, 4, 4, 12, 4, 4, 5}, 18, false},  // and here 0.67
      // A score of 0.84 is good enough: the scan ends before the perfect pattern after it.
      {{5, 4, 4, 8, 4, 4, 6, 4, 4, 12, 4, 4, 5}, FinderProbe::kAnyWidth, true, 5},
      // Two patterns that score 0.80 less a little each: the first is kept, the second not yet good enough.
      {{5, 4, 4, 7, 4, 4, 6, 4, 4, 7, 4, 4, 5}, FinderProbe::kAnyWidth, true, 5},
      {{5, 4, 4, 5, 4, 4, 6, 4, 4, 7, 4, 4, 5}, FinderProbe::kAnyWidth, true, 32},
  };
  for (const auto& c : kFinderCases) {
    const RunRow row = DrawRuns(c.runs);
    const auto chord = FinderProbe(row.image, FinderShape::QrOrMaxiCode).FindFinderRuns(row.line, c.expectedWidth);
    EXPECT_EQ(chord.has_value(), c.found) << testing::PrintToString(std::vector<int>(c.runs)) << " " << c.expectedWidth;
    if (chord && c.found) {
      EXPECT_EQ(chord->Start(), QVPoint(c.start, 0));
    }
  }

  // Nine runs of 3 pixels, the middle one of the given width, in the middle of the line: 8 pixels score 0.80. Of runs
  // of 4, a middle one of 10 scores 0.81, short of 0.82. With more runs of 3 at both ends, the line may hold 13 runs
  // in all, and for an Aztec bullseye of 7, 11; one run more after the last is one too many.
  const struct {
    int centre;
    int outerRuns;  // on each side
    FinderShape shape;
    bool found;
    int ring = 3;
    int extraRuns = 0;  // of 3 pixels, after the last
  } kBullseyeCases[] = {
      {3, 0, FinderShape::QrOrMaxiCode, true},
      {7, 0, FinderShape::QrOrMaxiCode, true},
      {8, 0, FinderShape::QrOrMaxiCode, false},
      {9, 0, FinderShape::QrOrMaxiCode, true, 4},
      {10, 0, FinderShape::QrOrMaxiCode, false, 4},
      {3, 1, FinderShape::QrOrMaxiCode, true},
      {3, 1, FinderShape::QrOrMaxiCode, false, 3, 1},
      {3, 2, FinderShape::QrOrMaxiCode, false},
      {3, 1, FinderShape::Aztec, true},
      {3, 1, FinderShape::Aztec, false, 3, 1},
      {3, 2, FinderShape::Aztec, false},
  };
  for (const auto& c : kBullseyeCases) {
    const int rings = c.shape == FinderShape::Aztec ? 3 : 4;
    std::vector<int> widths(2 * (rings + c.outerRuns + 1) + 1, c.ring);
    widths[widths.size() / 2] = c.centre;
    widths.front() = widths.back() = 5;
    widths.insert(widths.end(), c.extraRuns, 3);
    QVMatrix image(1, std::accumulate(widths.begin(), widths.end(), 0), kPaper);
    int x = 0;
    for (size_t i = 0; i < widths.size(); x += widths[i++]) {
      if (i % 2 == 1) image.Fill({x, 0, widths[i], 1}, kInk);
    }
    EXPECT_EQ(FinderProbe(image, c.shape).CheckBullseyeAlongLine({{0, 0}, {x - 1, 0}}, false).has_value(), c.found)
        << c.centre << " " << c.outerRuns << " " << (c.shape == FinderShape::Aztec) << " " << c.ring << " "
        << c.extraRuns;
  }
}

struct AreaList : QCRDirectScanLocatorBase {
  using QCRDirectScanLocatorBase::AddCodeAreaIfNew;
  using QCRDirectScanLocatorBase::QCRDirectScanLocatorBase;
  using QCRDirectScanLocatorBase::StartArea;
};

// An area is new unless an earlier one had the very same corners, in any order, and families.
TEST(DirectScan, AddsAnAreaUnlessAnEarlierOneIsIdentical) {
  const QVContourImg source(QVMatrix(100, 100, kPaper));
  AreaList list(source);
  const QuadPoints first{{{10, 10}, {50, 10}, {50, 50}, {10, 50}}};
  const struct {
    QVPoint shift;  // of all corners
    QVPoint lastCornerShift;
    FormatFamily families;
    bool isNew;
    int firstCorner = 0;  // the corner listed first
  } kCases[] = {
      {{0, 0}, {0, 0}, family::kQr, true},          // the first
      {{0, 0}, {0, 0}, family::kQr, false},         // the same again
      {{1, -1}, {0, 0}, family::kQr, true},         // a pixel aside
      {{1, 1}, {1, 0}, family::kQr, true},          // one corner two pixels aside
      {{0, 0}, {1, 0}, family::kQr, true},          // one corner a pixel aside
      {{0, 0}, {0, 0}, family::kQr, false, 1},      // the first, listed from another corner
      {{0, 0}, {0, 0}, family::kDataMatrix, true},  // the first again, of another family
      {{0, 0}, {0, 0}, family::kDataMatrix, false},
  };
  for (const auto& c : kCases) {
    QuadPoints corners = first;
    for (QVPoint& corner : corners) corner = corner + c.shift;
    corners[3] = corners[3] + c.lastCornerShift;
    std::ranges::rotate(corners, corners.begin() + c.firstCorner);
    list.StartArea(c.families).SetVertices(corners);
    EXPECT_EQ(list.AddCodeAreaIfNew(), c.isNew) << c.shift.x << "," << c.shift.y << " " << c.families;
  }
}

TEST(BarProbes, MatchSixRunsAlongAProbeOfAtMostTwelveRuns) {
  const ScanWindowContext window{.runs = {3, 2, 5, 2, 3, 4}, .startsWithInk = true};
  const struct {
    RunRow row;
    float score;
  } kCases[] = {
      {DrawRuns({5, 3, 2, 5, 2, 3, 4, 2, 3, 4, 6}), 1.0f},        // 11 runs
      {DrawRuns({5, 3, 2, 5, 2, 3, 4, 2, 3, 4, 2, 3, 6}), 0.0f},  // 13 runs
  };
  for (const auto& c : kCases) {
    EXPECT_FLOAT_EQ(MatchRunPatternAlongProbe(c.row.image, c.row.line, window, false).score, c.score)
        << c.row.image.GetCols();
  }

  // A one-pixel gap in the wide bar, on the middle row of three, is noise along a probe 83 pixels long only when
  // asked for.
  const ScanWindowContext wide{.runs = {9, 6, 15, 6, 9, 12}, .startsWithInk = true};
  QVMatrix gapped(3, 83, kPaper);
  for (const QVRect bar : {QVRect{10, 0, 9, 3}, {25, 0, 15, 3}, {46, 0, 9, 3}, {67, 0, 6, 3}}) gapped.Fill(bar, kInk);
  gapped.at({32, 1}) = kPaper;
  const QV_LineSegmentEnhanced middle{{0, 1}, {82, 1}};
  EXPECT_FLOAT_EQ(MatchRunPatternAlongProbe(gapped, middle, wide, true).score, 1.0f);
  EXPECT_LT(MatchRunPatternAlongProbe(gapped, middle, wide, false).score, 0.85f);
}

// A half is plain below a twentieth of either colour. The line is read once and split at its middle, the middle pixel
// going to the second half of an odd count, so that one stray pixel there leaves the first half plain.
TEST(BarProbes, ClassifyEachHalfOfALineByItsShareOfInk) {
  const struct {
    RunRow row;
    PlainHalves halves;
  } kCases[] = {
      {DrawRuns({21}), PlainHalves::Both},
      {DrawRuns({10, 1, 10}), PlainHalves::First},         // the middle pixel of 21 is the second half's
      {DrawRuns({3, 1, 36}), PlainHalves::Second},         // 1 of 20 is a twentieth
      {DrawRuns({3, 1, 38}), PlainHalves::Both},           // 1 of 21 is less
      {DrawRuns({0, 3, 1, 16, 20}), PlainHalves::Second},  // 19 of 20 is not more than 0.95
      {DrawRuns({0, 20, 1, 19}), PlainHalves::First},      // the first 20 all ink
      {DrawRuns({5, 10, 5, 10, 5, 10}), PlainHalves::Neither},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ClassifyLineHalves(c.row.image, c.row.line), c.halves) << c.row.image.GetCols() << " pixels";
  }
  const RunRow row = DrawRuns({21});
  EXPECT_EQ(ClassifyLineHalves(row.image, {{-1, 0}, {20, 0}}), PlainHalves::OutsideImage);
}

// Bars whose ends lie along a line tilted by `tilt` degrees: the edge below them is moved up and turned 4 degrees at a
// time until both its halves are plain, which it may be for at most 47 degrees.
TEST(BarProbes, TurnAnEdgeOntoTheEndsOfTheBarsByAtMost47Degrees) {
  const struct {
    int tilt;
    std::optional<int> angle;
  } kCases[] = {{0, 0}, {44, 320}, {48, std::nullopt}};
  for (const auto& c : kCases) {
    QVMatrix image(240, 240, kPaper);
    const double slope = std::tan(c.tilt * std::numbers::pi / 180);
    for (int x = 40; x < 200; x += 6) {
      const int top = static_cast<int>(110 - (x - 120) * slope);
      image.Fill({x, top, 3, 220 - top}, kInk);
    }
    const auto edge = AlignLineToEdge(image, {{50, 150}, {190, 150}}, 8, 270);
    ASSERT_EQ(edge.has_value(), c.angle.has_value()) << c.tilt << " degrees";
    if (!edge) continue;
    EXPECT_EQ(edge->GetAngle(), *c.angle) << c.tilt << " degrees";
    EXPECT_EQ(edge->GetMidPoint(), QVPoint(120, 110)) << c.tilt << " degrees";
  }
}

TEST(BarProbes, MoveTheEndsOfAZoneOntoTheEndsOfItsBarsWithinSixSteps) {
  // Bars from row 20 to row 99; the zone's first and third edges run across them at rows 50 and 70.
  QVMatrix image(120, 160, kPaper);
  for (int x = 20; x < 140; x += 6) image.Fill({x, 20, x % 4 == 0 ? 2 : 3, 80}, kInk);
  const struct {
    int step;
    int top;
    int bottom;
  } kCases[] = {
      {8, 20, 99},
      {2, 50, 70},  // 30 rows are more than six steps of 2: the edges stay
      {5, 50, 99},  // the top edge is still on the bars after six steps of 5, the bottom one has left them
      {6, 20, 99},
  };
  for (const auto& c : kCases) {
    QV_Quad quad({10, 50}, {150, 50}, {150, 70}, {10, 70});
    AlignProbeAcrossBars(image, quad, nullptr, c.step);
    SCOPED_TRACE(testing::Message() << "step " << c.step);
    EXPECT_NEAR(quad.GetEdge(0).GetMidPoint().y, c.top, 1);
    EXPECT_NEAR(quad.GetEdge(2).GetMidPoint().y, c.bottom, 1);
  }
}

TEST(DirectScan, ReadsAllRunsOfALinearCode) {
  const test::SymbolRequest request{BARCODE_CODE128, "Direct scan"};
  const std::vector<int> modules = test::RunWidths(test::EncodeModules(request));
  for (const bool stacked : {false, true}) {
    for (const int degrees : {0, 12}) {
      SCOPED_TRACE(testing::Message() << degrees << " degrees, stacked " << stacked);
      const auto area = Scan(test::Turned(test::DrawSymbol(request, 3), degrees), family::kOneD, stacked);
      ASSERT_TRUE(area);
      ASSERT_EQ(area->scanRuns.size(), 2u);
      ASSERT_EQ(area->scanRuns[0].size(), modules.size());
      for (std::size_t i = 0; i < modules.size(); ++i) EXPECT_NEAR(area->scanRuns[0][i], 3 * modules[i], 1);
    }
  }
}

// An upright code is followed up and down its bars half a row distance at a time, so the area's top and bottom lie
// less than that inside the ends of the bars; its sides are the ends of the first and the last bar.
TEST(DirectScan, GrowsAnUprightZoneToTheEndsOfItsBars) {
  for (const float height : {20.0f, 50.0f}) {
    SCOPED_TRACE(testing::Message() << height << " modules high");
    const test::SymbolRequest request{.symbology = BARCODE_CODE128, .data = "Direct scan", .height = height};
    const test::Picture picture = test::DrawSymbol(request, 3);
    const auto area = Scan(picture, family::kOneD);
    ASSERT_TRUE(area);
    const QuadPoints& corners = area->GetVertices();
    for (const int i : {0, 1}) {
      EXPECT_GE(corners[i].y, picture.corners[i].y) << i;
      EXPECT_LT(corners[i].y, picture.corners[i].y + 3) << i;
      EXPECT_LE(corners[i + 2].y, picture.corners[i + 2].y) << i + 2;
      EXPECT_GT(corners[i + 2].y, picture.corners[i + 2].y - 3) << i + 2;
    }
    EXPECT_NEAR(corners[0].x, picture.corners[0].x, 1);
    EXPECT_NEAR(corners[1].x, picture.corners[1].x, 1);
  }
}

// Traced as a stacked zone, the area runs from the first to the last bar of the code on both its scan lines, with its
// upper corners above its lower ones.
TEST(DirectScan, TracesAStackedZoneOutToTheEndBars) {
  const test::SymbolRequest request{BARCODE_CODE128, "Direct scan"};
  int length = 0;
  for (const int modules : test::RunWidths(test::EncodeModules(request))) length += 3 * modules;
  for (const int degrees : {0, 12, -20}) {
    SCOPED_TRACE(testing::Message() << degrees << " degrees");
    const auto area = Scan(test::Turned(test::DrawSymbol(request, 3), degrees), family::kOneD, true);
    ASSERT_TRUE(area);
    const QuadPoints& corners = area->GetVertices();
    EXPECT_NEAR(corners[0].DistanceTo(corners[1]), length, 4);
    EXPECT_NEAR(corners[3].DistanceTo(corners[2]), length, 4);
    EXPECT_LT(corners[0].y, corners[3].y);
    EXPECT_LT(corners[1].y, corners[2].y);
    EXPECT_LT(corners[0].x, corners[1].x);
  }
}

// A zone's confidence is the likeness of the runs beside the window on its two probe rows, given to both the linear and
// the DataBar family: full for a flat symbol; for one seen at a slant, the rows differ, and each side must still be
// more than 0.75 alike. A stacked zone is traced without that comparison and gets none.
TEST(DirectScan, RatesAZoneByTheLikenessOfItsTwoProbeRows) {
  const struct {
    double tilt;
    bool stacked;
    int lowest;
    int highest;
  } kCases[] = {{0, false, 100, 100}, {30, false, 76, 99}, {0, true, 0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "tilt " << c.tilt << ", stacked " << c.stacked);
    const test::Picture drawn = test::DrawSymbol({BARCODE_CODE128, "Direct scan"}, 3);
    const auto area =
        Scan(c.tilt > 0 ? test::Picture{test::Foreshortened(drawn, c.tilt, 80), {}} : drawn, family::kOneD, c.stacked);
    ASSERT_TRUE(area);
    EXPECT_GE(area->format.Confidence(family::kOneD), c.lowest);
    EXPECT_LE(area->format.Confidence(family::kOneD), c.highest);
    EXPECT_EQ(area->format.Confidence(family::kDataBar), area->format.Confidence(family::kOneD));
  }
}

// Where only one probe line across tilted bars finds the window, lines shifted away from it take over: counted out
// from it, those 3/8 of the way and as far from the last one, or the next one out when they coincide; the upper first.
TEST(DirectScan, MeasuresATiltedZoneAlongTwoOfItsShiftedProbes) {
  const struct {
    std::size_t count;
    bool upwards;
    std::array<std::size_t, 2> picked;
  } kCases[] = {{2, false, {0, 1}}, {3, false, {1, 2}}, {3, true, {2, 1}},
                {4, true, {2, 1}},  {8, false, {3, 4}}, {9, true, {5, 3}}};
  for (const auto& c : kCases) {
    EXPECT_EQ(PickShiftedProbes(c.count, c.upwards), c.picked) << c.count << (c.upwards ? " upwards" : " downwards");
  }
}

// Upright bars of a row of runs, on rows `top` to `bottom`, with a quiet zone of 12 pixels on either side; the rows
// listed in `blank` are left without bars.
QVMatrix DrawUprightBars(std::span<const int> widths, int top, int bottom, std::initializer_list<int> blank = {}) {
  constexpr int kQuiet = 12;
  int length = 0;
  for (const int width : widths) length += width;
  QVMatrix image(bottom + 12, length + 2 * kQuiet, kPaper);
  int x = kQuiet;
  for (std::size_t run = 0; run < widths.size(); x += widths[run++]) {
    if (run % 2 == 0) image.Fill({x, top, widths[run], bottom - top + 1}, kInk);
  }
  for (const int row : blank) image.Fill({0, row, image.GetCols(), 1}, kPaper);
  return image;
}

// Rows `top` to `bottom` of the bars redrawn with six other runs, as wide together, from run `firstRun` on.
void RedrawRuns(QVMatrix& image, std::span<const int> widths, int firstRun, const SixRuns& runs, int top, int bottom) {
  int x = 12;
  for (int run = 0; run < firstRun; ++run) x += widths[run];
  image.Fill({x, top, 12, bottom - top + 1}, kPaper);
  for (int run = 0; run < 6; x += runs[run++]) {
    if (run % 2 == 0) image.Fill({x, top, runs[run], bottom - top + 1}, kInk);
  }
}

// The window is followed to rows a row distance away, max(6, a fifth of its width), then half a distance at a time;
// only a zone of 10 rows or more is measured, on rows 3/8 and 5/8 down it or, where those miss and the zone grew
// twice, 1/8 and 7/8. A window whose likeness to a row is not sure must also match the 17 runs or more to its left.
TEST(DirectScan, FollowsAWindowUpAndDownItsBarsByTheRowDistance) {
  // Bars first; a window of six runs from run 4 or run 14 is 12 pixels wide: distance 6, tolerance 3.
  constexpr std::array kWidths{3, 2, 1, 2, 4, 1, 2, 3, 1, 1, 3, 2, 2, 1, 4, 1, 2, 3, 1, 1, 3, 2, 1, 3, 2};
  const struct {
    const char* what;
    int top;  // of the bars
    int bottom;
    std::initializer_list<int> blank;
    int firstRun;  // of the window, at row 32
    SixRuns runs;  // of the window as the row scan saw them
    int zoneTop;   // -1: nothing found
    int zoneBottom;
    bool weakTop = false;  // rows 20 to 24 with the window's runs as 1, 3, 1, 4, 2, 1
    int movedFrom = 0;     // these rows on are moved 2 pixels to the right
  } kCases[] = {
      {"10 rows: row - 6, then row - 9", 23, 33, {}, 4, {4, 1, 2, 3, 1, 1}, 23, 32},
      {"9 rows above: row - 9 misses", 24, 33, {}, 4, {4, 1, 2, 3, 1, 1}, -1, -1},
      {"grown 3 rows at a time", 20, 45, {}, 4, {4, 1, 2, 3, 1, 1}, 20, 44},
      {"the 3/8 row is blank: 1/8 and 7/8", 20, 45, {29}, 4, {4, 1, 2, 3, 1, 1}, 20, 44},
      {"not sure, 4 runs to the left", 20, 45, {}, 4, {2, 2, 2, 3, 1, 2}, -1, -1},
      {"not sure, 14 runs to the left", 20, 45, {}, 14, {2, 2, 2, 3, 1, 2}, 20, 44},
      // With the window the quiet zone leaves 16 runs, one short of the 17 that confirm a window.
      {"not sure, 10 runs to the left", 20, 45, {}, 10, {3, 2, 2, 2, 2, 1}, -1, -1},
      // Rows 20 to 24 are only 0.56 alike: the zone grows over them, where no row would be confirmed.
      {"grown over weakly alike rows", 20, 45, {}, 4, {4, 1, 2, 3, 1, 1}, 20, 44, true},
      // Within the tolerance of 3, a neighbour row may end its window 2 pixels off the one expected.
      {"rows 38 on moved 2 to the right", 20, 45, {}, 4, {4, 1, 2, 3, 1, 1}, 20, 44, false, 38},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    QVMatrix image = DrawUprightBars(kWidths, c.top, c.bottom, c.blank);
    if (c.weakTop) RedrawRuns(image, kWidths, c.firstRun, {1, 3, 1, 4, 2, 1}, 20, 24);
    for (int row = c.movedFrom; c.movedFrom > 0 && row < image.GetRows(); ++row) {
      std::uint8_t* pixels = image.ptr(row);
      std::copy_backward(pixels, pixels + image.GetCols() - 2, pixels + image.GetCols());
      pixels[0] = pixels[1] = kPaper;
    }
    const QVContourImg source(image);
    QCR1DDirectScanLocator locator(source, false);
    int first = 12;
    for (int run = 0; run < c.firstRun; ++run) first += kWidths[run];
    const bool found = locator.ScanRuns({c.runs, {32, {first, first + 11}}, true, false});
    ASSERT_EQ(found, c.zoneTop >= 0);
    if (!found) continue;
    const QuadPoints& corners = locator.CurrentArea()->GetVertices();
    // Only this locator gives its areas a confidence of its own, 85, beside the scan-directly mode.
    EXPECT_EQ(locator.CurrentArea()->locatorConfidence, 85);
    EXPECT_EQ(locator.CurrentArea()->localizationMode, LM_SCAN_DIRECTLY);
    EXPECT_EQ(corners[0].y, c.zoneTop);
    EXPECT_EQ(corners[3].y, c.zoneBottom);
    EXPECT_EQ(corners[0].x, 12);
    ASSERT_EQ(locator.CurrentArea()->scanRuns.size(), 2u);
    EXPECT_EQ(locator.CurrentArea()->scanRuns[0], std::vector<int>(kWidths.begin(), kWidths.end()));
  }
}
// A window of eight runs counts as bars when its widest run is below 10 pixels or below 0.35 of the window. Each
// window here holds one run of 12 beside seven of 3: 0.36 of the window, so no window counts and no linear area is
// looked for. With 9 in place of the 12 (0.3 of the window) the windows count, and the bars give a linear area.
TEST(DirectScan, CountsWindowsWithoutADominantRunAsBars) {
  for (const auto& [wide, found] : {std::pair(12, false), std::pair(9, true)}) {
    std::vector<int> widths;
    for (int group = 0; group < 12; ++group) {
      widths.push_back(wide);
      for (int run = 0; run < 7; ++run) widths.push_back(3);
    }
    const QVMatrix image = DrawUprightBars(widths, 10, 70);
    QCR_BarcodeZoneDirectScanLocator locator(image, {BF_CODE_128});
    const QVRef<QCR_CodeArea> area = locator.ScanRow(40, {0, image.GetCols() - 1});
    EXPECT_EQ(area != nullptr, found) << wide;
  }
}

// A series of bar-like windows is examined where it ends once it holds at least ten windows, and within it at every
// 16th window, every 8th for stacked codes. Here a dark run and a wide gap stand before bars of 2 and 4 pixels and a
// wide gap after them, so that only the windows within the bars count: 15 bars give 8 such windows, 17 give 10.
TEST(DirectScan, ExaminesASeriesOfBarsFromItsTenthWindowOrEveryEighthWhenStacked) {
  struct Case {
    bool stacked;
    int bars;
    bool found;
  };
  for (const auto& c : {Case{false, 15, false}, Case{false, 17, true}, Case{true, 13, false}, Case{true, 15, true}}) {
    std::vector<int> widths{3, 60};
    for (int run = 0; run < c.bars; ++run) widths.push_back(run % 2 == 0 ? 2 : 4);
    widths.insert(widths.end(), {60, 3});
    const QVMatrix image = DrawUprightBars(widths, 10, 70);
    QCR_BarcodeZoneDirectScanLocator locator(image, {BF_CODE_128, c.stacked});
    EXPECT_EQ(locator.ScanRow(40, {0, image.GetCols() - 1}) != nullptr, c.found) << c.stacked << " " << c.bars;
  }
}

// Bars that take less than 0.40816326 of the light between them are counted again with the six runs before the
// window, and must then take at least 1 / 2.7 of it on the unturned image: bars of 2 pixels with gaps of 5 (0.4) give
// a linear area, with gaps of 6 (a third) none.
TEST(DirectScan, TakesSparseBarsDownToAnInkShareOfOneInTwoPointSeven) {
  for (const auto& [gap, found] : {std::pair(4, true), std::pair(5, true), std::pair(6, false)}) {
    std::vector<int> widths;
    for (int run = 0; run < 95; ++run) widths.push_back(run % 2 == 0 ? 2 : gap);
    const QVMatrix image = DrawUprightBars(widths, 10, 70);
    QCR_BarcodeZoneDirectScanLocator locator(image, {BF_CODE_128});
    EXPECT_EQ(locator.ScanRow(40, {0, image.GetCols() - 1}) != nullptr, found) << gap;
  }
}

// The runs to the left of a window whose likeness is not sure are read up to a quiet zone, a light run wider than 9
// pixels and than 0.6 of the window: one of 10 ends them 14 runs in, too few to confirm the window; one of 9 does not.
TEST(DirectScan, ReadsTheRunsLeftOfAnUnsureWindowUpToAQuietZone) {
  for (const auto& [lightRun, found] : {std::pair(9, true), std::pair(10, false)}) {
    SCOPED_TRACE(testing::Message() << "a light run of " << lightRun);
    const std::array widths{2, 1, 2, 1, 2, lightRun, 1, 2, 1, 2, 1, 2, 1, 2, 4, 2, 1, 2, 2, 1, 2, 1, 2, 1, 3};
    const QVContourImg source(DrawUprightBars(widths, 20, 45));
    QCR1DDirectScanLocator locator(source, false);
    const int first = 12 + std::accumulate(widths.begin(), widths.begin() + 14, 0);
    EXPECT_EQ(locator.ScanRuns({{4, 1, 2, 1, 2, 2}, {32, {first, first + 11}}, true, false}), found);
  }
}

// Bars that lean by no more than a twelfth of the zone's height are measured on rows, between level top and bottom
// edges; those that lean further are measured across the bars, so that the edges turn with them. The zone is 124 rows
// high, so the bars may lean by 10 pixels over it: at 5 degrees they are measured within that, at 5.5 they are not.
TEST(DirectScan, MeasuresBarsThatLeanByATwelfthOfTheZoneOnRows) {
  constexpr std::array kWidths{3, 2, 1, 2, 4, 1, 2, 3, 1, 1, 3, 2, 2, 1, 4, 1, 2, 3, 1, 1, 3, 2, 1, 3, 2};
  constexpr int kHeight = 126;
  constexpr int kSize = 200;
  const struct {
    double degrees;
    bool level;
  } kCases[] = {{0, true}, {3, true}, {5, true}, {5.5, false}, {6, false}, {7, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.degrees << " degrees");
    const double turn = c.degrees * std::numbers::pi / 180;
    QVMatrix image(kSize, kSize, kPaper);
    std::vector<int> barEnds;  // along the bars' row, each bar's start and end
    for (int u = 0, run = 0; run < static_cast<int>(kWidths.size()); u += kWidths[run++]) {
      if (run % 2 == 0) barEnds.insert(barEnds.end(), {u, u + kWidths[run]});
    }
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const double dx = x + 0.5 - kSize / 2.0;
        const double dy = y + 0.5 - kSize / 2.0;
        const double u = dx * std::cos(turn) + dy * std::sin(turn) + 25;
        const double v = -dx * std::sin(turn) + dy * std::cos(turn);
        if (std::abs(v) >= kHeight / 2.0) continue;
        for (std::size_t bar = 0; bar < barEnds.size(); bar += 2) {
          if (u >= barEnds[bar] && u < barEnds[bar + 1]) image.at(x, y) = kInk;
        }
      }
    }
    // The window as the row scan sees it on the middle row: six runs from the third bar on.
    constexpr int kRow = kSize / 2;
    std::vector<int> starts;
    for (int x = 1; x < kSize; ++x) {
      if (image.at(x, kRow) != image.at(x - 1, kRow)) starts.push_back(x);
    }
    ASSERT_GE(starts.size(), 11u);
    SixRuns runs;
    for (int run = 0; run < 6; ++run) runs[run] = starts[run + 5] - starts[run + 4];
    const QVContourImg source(image);
    QCR1DDirectScanLocator locator(source, false);
    ASSERT_TRUE(locator.ScanRuns({runs, {kRow, {starts[4], starts[10] - 1}}, true, false}));
    const QuadPoints& corners = locator.CurrentArea()->GetVertices();
    if (c.level) {
      EXPECT_EQ(corners[0].y, corners[1].y);
    } else {
      EXPECT_GT(std::abs(corners[0].y - corners[1].y), 3);
    }
  }
}

// Rows of stripes of the given widths on a light ground, bar first, extended twice in one scan from a window of six
// stripes of 3 pixels that begins with stripe `windowStart`.
std::array<ExtendedRuns, 2> ExtendStripesTwice(const std::vector<int>& widths, int windowStart) {
  constexpr int kStripe = 3;
  constexpr int kMargin = 40;
  QVMatrix image(4, 2 * kMargin + std::accumulate(widths.begin(), widths.end(), 0), kPaper);
  int first = 0;
  for (int i = 0, x = kMargin; i < std::ssize(widths); x += widths[i++]) {
    if (i % 2 == 0) image.Fill({x, 0, widths[i], 4}, kInk);
    if (i == windowStart) first = x;
  }
  const RowCrossing window{1, {first, first + 6 * kStripe - 1}};
  const SixRuns runs{kStripe, kStripe, kStripe, kStripe, kStripe, kStripe};
  const ScanWindowContext context{runs, window, true, false};
  int uniformZones = 0;
  const auto extend = [&] {
    return RunExtender(image, context, {runs, runs}, 20, uniformZones)
        .ExtendRunsOnRows({window, RowCrossing{2, window.columns}});
  };
  ExtendedRuns found = extend();
  return {std::move(found), extend()};
}

// Evenly spaced stripes in their hundreds are more often a texture than a barcode: over one scan only the first such
// zone is let through.
TEST(RunExtension, RejectsTheSecondZoneOfUniformStripes) {
  constexpr int kStripes = 100;
  const auto [found, again] = ExtendStripesTwice(std::vector<int>(kStripes, 3), 40);
  EXPECT_EQ(found.outcome, ExtendedRuns::Outcome::Confirmed);
  ASSERT_EQ(found.sequences.size(), 2u);
  EXPECT_EQ(found.sequences[0].size(), static_cast<std::size_t>(kStripes - 1));
  EXPECT_EQ(again.outcome, ExtendedRuns::Outcome::Rejected);
}

// Stripes of 3 pixels, a window that leaves 29 of them on its right, and the first `wideSpaces` spaces right of the
// window 6 pixels wide. With 50 stripes a row the shorter width list, that of the spaces, holds 48 widths, and the zone
// must be more than 85 - (48 - 40) / 2 = 81 % uniform: 20 wide spaces of 48 leave it 82.8 % uniform, 22 leave 80.5 %.
// Fewer than 40 spaces are never judged.
TEST(RunExtension, JudgesUniformityAgainstAThresholdThatFallsWithTheWidthCount) {
  const struct {
    int stripes;
    int wideSpaces;
    bool secondRejected;
  } kCases[] = {{50, 10, true}, {50, 11, false}, {40, 0, false}, {42, 0, true}};
  for (const auto& c : kCases) {
    std::vector<int> widths(c.stripes, 3);
    for (int i = 0; i < c.wideSpaces; ++i) widths[c.stripes - 23 + 2 * i] = 6;
    SCOPED_TRACE(testing::Message() << c.stripes << " stripes, " << c.wideSpaces << " wide spaces");
    const auto [found, again] = ExtendStripesTwice(widths, c.stripes - 30);
    EXPECT_EQ(found.outcome, ExtendedRuns::Outcome::Confirmed);
    EXPECT_EQ(again.outcome, c.secondRejected ? ExtendedRuns::Outcome::Rejected : ExtendedRuns::Outcome::Confirmed);
  }
}

// However many widths there are, a zone must be more than 70 % uniform: bars of 3 pixels with spaces of 3, 6, 9 and 12
// in turn beside the window are about 62 % uniform, which over a hundred runs a row would pass for uniform but for
// that floor, and so pass twice.
TEST(RunExtension, JudgesUniformityAgainstNoLessThanSeventyPercent) {
  std::vector<int> widths(100, 3);
  for (int i = 1; i < 100; i += 2) {
    if (i < 60 || i > 75) widths[i] = 3 * (1 + i / 2 % 4);
  }
  const auto [found, again] = ExtendStripesTwice(widths, 64);
  EXPECT_EQ(found.outcome, ExtendedRuns::Outcome::Confirmed);
  EXPECT_EQ(again.outcome, ExtendedRuns::Outcome::Confirmed);
}

// Extends a window of six runs of 4 pixels on rows 1 and 2 of four drawn rows, each of them a quiet zone, the runs left
// of the window (bar first; the lower row's on row 2, the upper row's on the others), the window and nine runs.
ExtendedRuns ExtendBesideAWindowOfFours(const std::vector<int>& upperLeft, const std::vector<int>& lowerLeft,
                                        bool checkRunRatios) {
  constexpr int kMargin = 40;
  const std::vector<int> window{4, 4, 4, 4, 4, 4};
  const std::vector<int> right{4, 8, 4, 4, 8, 4, 4, 8, 4};
  int length = 2 * kMargin;
  for (const auto* part : {&upperLeft, &window, &right}) {
    for (const int width : *part) length += width;
  }
  QVMatrix image(4, length, kPaper);
  int windowStart = 0;
  for (int row = 0; row < 4; ++row) {
    std::vector<int> widths = row == 2 ? lowerLeft : upperLeft;
    widths.insert(widths.end(), window.begin(), window.end());
    widths.insert(widths.end(), right.begin(), right.end());
    for (int x = kMargin, i = 0; i < std::ssize(widths); x += widths[i++]) {
      if (i % 2 == 0) image.Fill({x, row, widths[i], 1}, kInk);
      if (i == std::ssize(upperLeft)) windowStart = x;
    }
  }
  const RowCrossing crossing{1, {windowStart, windowStart + 23}};
  const SixRuns runs{4, 4, 4, 4, 4, 4};
  const ScanWindowContext context{runs, crossing, true, checkRunRatios};
  int uniformZones = 0;
  return RunExtender(image, context, {runs, runs}, QuietZoneLimit(runs), uniformZones)
      .ExtendRunsOnRows({crossing, RowCrossing{2, crossing.columns}});
}

// The two probe rows must show their runs in the same proportions on each side: a side of fewer than four runs passes
// with a likeness above 0.64, a longer one needs more than 0.75.
TEST(RunExtension, AsksMoreLikenessOfLongerSides) {
  const struct {
    std::vector<int> upperLeft, lowerLeft;  // in the same total width
    ExtendedRuns::Outcome outcome;
  } kCases[] = {
      {{5, 7}, {7, 5}, ExtendedRuns::Outcome::Confirmed},    // likeness 5/7 = 0.71 on two runs
      {{9, 14}, {14, 9}, ExtendedRuns::Outcome::Confirmed},  // 9/14 = 0.643 still passes on two runs
      {{7, 11}, {11, 7}, ExtendedRuns::Outcome::Unsure},     // 7/11 = 0.636 does not
      {{5, 7, 5, 7}, {7, 5, 7, 5}, ExtendedRuns::Outcome::Unsure},
      {{6, 6, 6, 6}, {6, 6, 7, 5}, ExtendedRuns::Outcome::Confirmed},  // (1 + 1 + 6/7 + 5/6) / 4 = 0.92
      {{5, 7, 5, 7}, {7, 5, 6, 6}, ExtendedRuns::Outcome::Confirmed},  // (5/7 + 5/7 + 5/6 + 6/7) / 4 = 0.78
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.upperLeft) + " over " + testing::PrintToString(c.lowerLeft));
    EXPECT_EQ(ExtendBesideAWindowOfFours(c.upperLeft, c.lowerLeft, false).outcome, c.outcome);
  }
}

// Where the bars of the window looked thin, the runs read beside it are checked too: a third bar and space beside each
// other of which one is five times the other rejects the zone.
TEST(RunExtension, RejectsAZoneWithThreeImplausibleNeighbours) {
  const struct {
    std::vector<int> left;
    bool isRejected;
  } kCases[] = {{{12, 1, 12, 1, 12, 1}, true}, {{12, 1, 12, 1, 4, 4}, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.left));
    const ExtendedRuns found = ExtendBesideAWindowOfFours(c.left, c.left, true);
    EXPECT_EQ(found.outcome == ExtendedRuns::Outcome::Rejected, c.isRejected);
  }
}

// With wide runs, a pixel along a probe row that differs from its run is taken into the run when the row above or below
// agrees with the run there; a gap through every row splits the run on both rows.
TEST(RunExtension, BridgesGapsOfAProbeRowByItsNeighbourRows) {
  constexpr int kMargin = 60;
  const std::vector<int> widths{10, 20, 10, 10, 20, 10, 10, 10, 10, 10, 10, 10, 20, 10, 10, 20, 10, 10, 20, 10, 10};
  constexpr int kWindowRun = 6;  // a bar
  int length = 2 * kMargin;
  for (const int width : widths) length += width;
  std::vector<int> starts;
  for (int x = kMargin; const int width : widths) starts.push_back(std::exchange(x, x + width));
  struct Case {
    const char* name;
    int gapRun;  // a bar outside the window
    int gapOffset;
    int gapWidth;
    bool onEveryRow;
    std::size_t runs;
  };
  const Case cases[] = {
      {"two pixels on the upper probe row only", 0, 4, 2, false, widths.size()},
      {"one pixel through every row", 4, 9, 1, true, widths.size() + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVMatrix image(4, length, kPaper);
    for (std::size_t i = 0; i < widths.size(); i += 2) image.Fill({starts[i], 0, widths[i], 4}, kInk);
    image.Fill({starts[c.gapRun] + c.gapOffset, c.onEveryRow ? 0 : 1, c.gapWidth, c.onEveryRow ? 4 : 1}, kPaper);
    const int first = starts[kWindowRun];
    const RowCrossing window{1, {first, starts[kWindowRun + 6] - 1}};
    SixRuns runs;
    std::copy_n(widths.begin() + kWindowRun, 6, runs.begin());
    const ScanWindowContext context{runs, window, true, false};
    int uniformZones = 0;
    const ExtendedRuns found = RunExtender(image, context, {runs, runs}, QuietZoneLimit(runs), uniformZones)
                                   .ExtendRunsOnRows({window, RowCrossing{2, window.columns}});
    ASSERT_EQ(found.outcome, ExtendedRuns::Outcome::Confirmed);
    ASSERT_EQ(found.sequences.size(), 2u);
    EXPECT_EQ(found.sequences[0].size(), c.runs);
    EXPECT_EQ(found.sequences[1].size(), c.runs);
    EXPECT_EQ(found.probes[0].Start().x, kMargin);
    EXPECT_EQ(found.probes[0].End().x, kMargin + length - 2 * kMargin - 1);
  }
}

// Two probe rows whose sides end within a quarter of the quiet-zone limit of each other agree at once; a pixel more and
// both are cut back, a bar and a space at a time, to ends that agree, and the runs are no longer taken as confirmed.
TEST(RunExtension, TrimsSidesThatEndFartherApartThanAQuarterOfTheQuietZone) {
  constexpr int kMargin = 40;
  const std::vector<int> widths{4, 8, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4, 4, 8, 4, 4, 8, 4, 4};
  constexpr int kWindowRun = 6;
  const SixRuns runs{4, 4, 4, 4, 4, 4};  // a quiet zone is more than 16 pixels, a quarter of that is 4
  std::vector<int> starts;
  int length = 2 * kMargin;
  for (int x = kMargin; const int width : widths) {
    starts.push_back(std::exchange(x, x + width));
    length += width;
  }
  struct Case {
    int longerBy;  // the outermost left bar on the lower probe row
    ExtendedRuns::Outcome outcome;
    std::array<int, 2> leftEnds;
  };
  const Case cases[] = {
      {4, ExtendedRuns::Outcome::Confirmed, {kMargin, kMargin - 4}},
      {5, ExtendedRuns::Outcome::Unsure, {kMargin + 12, kMargin + 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "longer by " << c.longerBy);
    QVMatrix image(4, length, kPaper);
    for (std::size_t i = 0; i < widths.size(); i += 2) image.Fill({starts[i], 0, widths[i], 4}, kInk);
    image.Fill({kMargin - c.longerBy, 2, c.longerBy, 1}, kInk);
    const RowCrossing window{1, {starts[kWindowRun], starts[kWindowRun + 6] - 1}};
    const ScanWindowContext context{runs, window, true, false};
    int uniformZones = 0;
    const ExtendedRuns found = RunExtender(image, context, {runs, runs}, QuietZoneLimit(runs), uniformZones)
                                   .ExtendRunsOnRows({window, RowCrossing{2, window.columns}});
    EXPECT_EQ(found.outcome, c.outcome);
    EXPECT_EQ(found.probes[0].Start().x, c.leftEnds[0]);
    EXPECT_EQ(found.probes[1].Start().x, c.leftEnds[1]);
  }
}

// Draws two probes, each as its left runs (outermost first, a bar first), a window of six runs of 4 pixels and its
// right runs (a bar first), between margins of paper, and extends the window on both, along image rows or along probe
// lines through the same pixels. The upper probe is drawn on rows 0 and 1, the lower one on rows 2 and 3;
// `leftMoves` tells how far each probe's window start moved left.
struct ExtendedProbeRows {
  ExtendedRuns runs;
  std::array<int, 2> leftMoves;
};

enum class Probes { Rows, Lines };

ExtendedProbeRows ExtendProbeRows(const std::array<std::vector<int>, 2>& lefts,
                                  const std::array<std::vector<int>, 2>& rights, int quietZoneLimit = 16,
                                  Probes probes = Probes::Rows) {
  constexpr int kMargin = 40;
  const std::vector<int> window{4, 4, 4, 4, 4, 4};
  const auto lengthOf = [&](int probe) {
    return std::accumulate(lefts[probe].begin(), lefts[probe].end(), 0) + 24 +
           std::accumulate(rights[probe].begin(), rights[probe].end(), 0);
  };
  QVMatrix image(4, 2 * kMargin + std::max(lengthOf(0), lengthOf(1)), kPaper);
  std::array<RowCrossing, 2> crossings;
  for (int probe = 0; probe < 2; ++probe) {
    std::vector<int> widths = lefts[probe];
    widths.insert(widths.end(), window.begin(), window.end());
    widths.insert(widths.end(), rights[probe].begin(), rights[probe].end());
    for (int x = kMargin, i = 0; i < std::ssize(widths); x += widths[i++]) {
      if (i % 2 == 0) image.Fill({x, 2 * probe, widths[i], 2}, kInk);
      if (i == std::ssize(lefts[probe])) crossings[probe] = {probe + 1, {x, x + 23}};
    }
  }
  const SixRuns runs{4, 4, 4, 4, 4, 4};
  const ScanWindowContext context{runs, crossings[0], true, false};
  int uniformZones = 0;
  RunExtender extender(image, context, {runs, runs}, quietZoneLimit, uniformZones);
  const auto beside = [&](int probe) {
    const RowCrossing& crossing = crossings[probe];
    return QV_LineSegmentEnhanced({crossing.columns.first - 1, crossing.row},
                                  {crossing.columns.last + 1, crossing.row});
  };
  ExtendedRuns found = probes == Probes::Rows ? extender.ExtendRunsOnRows(crossings)
                                              : extender.ExtendRunsOnLines({beside(0), beside(1)});
  const std::array<int, 2> moves{crossings[0].columns.first - found.probes[0].Start().x,
                                 crossings[1].columns.first - found.probes[1].Start().x};
  return {std::move(found), moves};
}

// With runs of 4 the quiet zone is more than 16 pixels and sides agree when their totals are within 4. That test comes
// first: a side that is empty on one row agrees with up to 4 pixels on the other, which keep their place; beyond that
// the other row's side is dropped too. A side may be shortened down to nothing, after which its probes cannot confirm
// the runs, however well the rest agrees. Below a quiet zone of 8 pixels the tolerance stays at 2.
TEST(RunExtension, AgreesOnSidesByTheirTotalsFirst) {
  const std::vector<int> shortRight{4, 8, 4, 4, 8, 4, 4, 8, 4};
  const std::vector<int> narrowRight{4, 6, 4, 4, 6, 4, 4, 6, 4};  // no run ends the side under a limit of 7
  std::vector<int> longRight;
  for (int i = 0; i < 41; ++i) longRight.push_back(i % 3 == 1 ? 8 : 4);
  const struct {
    const char* name;
    std::array<std::vector<int>, 2> lefts;
    const std::vector<int>& right;
    ExtendedRuns::Outcome outcome;
    std::array<int, 2> leftMoves;
    int quietZoneLimit = 16;
  } kCases[] = {
      {"empty beside 4 pixels", {{{}, {2, 2}}}, shortRight, ExtendedRuns::Outcome::Unsure, {0, 4}},
      {"limit 7, empty beside 2 pixels", {{{}, {1, 1}}}, narrowRight, ExtendedRuns::Outcome::Unsure, {0, 2}, 7},
      {"limit 7, empty beside 3 pixels", {{{}, {2, 1}}}, narrowRight, ExtendedRuns::Outcome::Unsure, {0, 0}, 7},
      {"empty beside 5 pixels", {{{}, {3, 2}}}, shortRight, ExtendedRuns::Outcome::Unsure, {0, 0}},
      {"equal sides", {{{4, 4}, {4, 4}}}, longRight, ExtendedRuns::Outcome::Confirmed, {8, 8}},
      {"sides alike run by run, 6 pixels apart", {{{7, 7}, {4, 4}}}, longRight, ExtendedRuns::Outcome::Unsure, {0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ExtendedProbeRows found = ExtendProbeRows(c.lefts, {c.right, c.right}, c.quietZoneLimit);
    EXPECT_EQ(found.runs.outcome, c.outcome);
    EXPECT_EQ(found.leftMoves, c.leftMoves);
  }
}

// A run wider than six narrow widths, the narrow width read at a fifth of the sorted bar and space widths, ends a side
// early. A side that ends in a bar too wide to belong gives up the space before it: that space still counts among the
// spaces, and the bars lose their latest width instead. Here that moves both fifths onto the window's 4-pixel runs
// (without it, bars of 10 and a narrow width of 7 would let the 35-pixel space stay).
TEST(RunExtension, CutsASideAtARunOfSixNarrowWidths) {
  const std::vector<int> left{10, 6, 10, 6, 10, 6, 10, 35, 10, 6, 10, 6};
  const std::vector<int> right{10, 6, 10, 6, 10, 6, 10, 6, 10, 6, 10, 6, 40};
  const ExtendedProbeRows found = ExtendProbeRows({left, left}, {right, right}, 39);
  EXPECT_EQ(found.runs.outcome, ExtendedRuns::Outcome::Confirmed);
  EXPECT_EQ(found.leftMoves, (std::array<int, 2>{32, 32}));
}

// Probe lines read the same way as rows, with two differences of their own: a side of up to five runs passes with a
// likeness above 0.64 (rows: up to three), and the narrow width is read at two fifths of the sorted widths, with no
// lower bound on it.
TEST(RunExtension, ReadsProbeLinesWithTheirOwnBounds) {
  const std::vector<int> left{4, 8, 4, 4, 8, 4};
  const std::vector<int> wideSpaced{8, 8, 8, 8, 8, 30, 8, 8, 8, 8, 8, 8};
  const std::vector<int> eights(5, 8);
  const struct {
    const char* name;
    std::array<std::vector<int>, 2> lefts;
    std::array<std::vector<int>, 2> rights;
    int quietZoneLimit;
    Probes probes;
    ExtendedRuns::Outcome outcome;
    int leftMove;
  } kCases[] = {
      {"five runs alike by 0.72 on lines",
       {{left, left}},
       {{{5, 7, 5, 7, 5}, {7, 5, 7, 5, 7}}},
       16,
       Probes::Lines,
       ExtendedRuns::Outcome::Confirmed,
       32},
      {"five runs alike by 0.72 on rows",
       {{left, left}},
       {{{5, 7, 5, 7, 5}, {7, 5, 7, 5, 7}}},
       16,
       Probes::Rows,
       ExtendedRuns::Outcome::Unsure,
       32},
      {"seven runs alike by 0.72 on lines",
       {{left, left}},
       {{{5, 7, 5, 7, 5, 7, 5}, {7, 5, 7, 5, 7, 5, 7}}},
       16,
       Probes::Lines,
       ExtendedRuns::Outcome::Unsure,
       32},
      // The widths' fifth is the window's 4, their two fifths 8: six of those reach past the limit, and the wide
      // space stays.
      {"a wide space under six narrow widths",
       {{wideSpaced, wideSpaced}},
       {{eights, eights}},
       39,
       Probes::Lines,
       ExtendedRuns::Outcome::Confirmed,
       118},
      // Rows read the narrow width at the fifth, here 4: rows cut only where it is above 4.
      {"a wide space beside narrow widths of 4 on rows",
       {{wideSpaced, wideSpaced}},
       {{eights, eights}},
       39,
       Probes::Rows,
       ExtendedRuns::Outcome::Confirmed,
       118},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ExtendedProbeRows found = ExtendProbeRows(c.lefts, c.rights, c.quietZoneLimit, c.probes);
    EXPECT_EQ(found.runs.outcome, c.outcome);
    EXPECT_EQ(found.leftMoves, (std::array<int, 2>{c.leftMove, c.leftMove}));
  }
}

// Long probes that end apart are still confirmed when, past the cut to agreeing ends, they agree run by run on all
// but a fifth of the runs they share and their widths are alike by more than 0.85; they are then cut to the runs they
// agree on.
TEST(RunExtension, ConfirmsLongProbesThatAgreeRunByRun) {
  const auto rightOf = [](int oddWidth, int wideBar, int wideWidth) {
    std::vector<int> widths(61, 6);
    for (std::size_t i = 1; i < widths.size(); i += 2) widths[i] = oddWidth;
    if (wideBar >= 0) widths[wideBar] = wideWidth;
    return widths;
  };
  const struct {
    int lowerOddWidth;  // of the lower probe's right spaces; the upper one's are 6
    int lowerWideBar;   // a right run of the lower probe that is wider, or -1
    int wideWidth;      // its width, against 6 on the upper probe
    ExtendedRuns::Outcome outcome;
  } kCases[] = {
      {8, -1, 12, ExtendedRuns::Outcome::Confirmed},  // alike by 0.87
      {9, -1, 12, ExtendedRuns::Outcome::Unsure},     // alike by 0.82
      {8, 48, 12, ExtendedRuns::Outcome::Confirmed},  // 50 runs agree, 3 do not
      {8, 40, 12, ExtendedRuns::Outcome::Unsure},     // 42 runs agree, 11 do not
      {8, 40, 9, ExtendedRuns::Outcome::Confirmed},   // 3 pixels apart still agree
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "spaces of " << c.lowerOddWidth << ", wide bar " << c.lowerWideBar);
    const ExtendedProbeRows found =
        ExtendProbeRows({{{4, 4}, {4, 4}}}, {rightOf(6, -1, 0), rightOf(c.lowerOddWidth, c.lowerWideBar, c.wideWidth)});
    EXPECT_EQ(found.runs.outcome, c.outcome);
    EXPECT_EQ(found.leftMoves, (std::array<int, 2>{8, 8}));
  }
}

TEST(DirectScan, OutlinesMatrixSymbolsFromTheirKeyCorner) {
  const struct {
    int symbology;
    FormatFamily family;
    int degrees;
    int firstCorner;
  } kCases[] = {{BARCODE_QRCODE, family::kQr, 0, 0},
                {BARCODE_QRCODE, family::kQr, 115, 0},
                {BARCODE_DATAMATRIX, family::kDataMatrix, 0, 3},
                {BARCODE_DATAMATRIX, family::kDataMatrix, 90, 3},
                {BARCODE_DATAMATRIX, family::kDataMatrix, 180, 3},
                {BARCODE_DATAMATRIX, family::kDataMatrix, 270, 3}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "symbology " << c.symbology << " at " << c.degrees);
    const test::Picture picture = test::Turned(
        test::DrawSymbol({c.symbology, "Found on a single row", -1, 0, c.family == family::kDataMatrix ? DM_SQUARE : 0},
                         4),
        c.degrees);
    const auto area = Scan(picture, c.family);
    ASSERT_TRUE(area);
    for (int i = 0; i < 4; ++i)
      EXPECT_LT(area->GetVertex(i).DistanceTo(picture.corners[(i + c.firstCorner) % 4]), 8) << i;
  }
}

// From a light start the walk meets the first ink at most three modules on, and reads beyond it either one run or a
// timing pattern; four-pixel modules here.
TEST(DirectScan, TracesASideOfADataMatrixFromItsEdge) {
  constexpr QVPoint kRight{1, 0}, kLeft{-1, 0}, kDown{0, 1};
  // Five and four modules of a timing pattern along row 30 from column 20, and five down column 50 from row 20.
  const std::vector<QVRect> fiveAlong = {{20, 30, 4, 1}, {28, 30, 4, 1}, {36, 30, 4, 1}};
  const std::vector<QVRect> fourAlong = {{20, 30, 4, 1}, {28, 30, 4, 1}, {36, 30, 1, 1}};
  const std::vector<QVRect> fiveDown = {{50, 20, 1, 4}, {50, 28, 1, 4}, {50, 36, 1, 4}};
  struct Case {
    const char* what;
    std::vector<QVRect> ink;
    EdgeRequest request;
    std::optional<std::pair<QVPoint, QVPoint>> ends;
    SideType type = SideType::Solid;
  };
  const Case kCases[] = {
      {"solid run", {{20, 30, 30, 1}}, {{10, 30}, kRight, 25, 35, SideType::Solid}, {{{20, 30}, {49, 30}}}},
      {"either kind", {{20, 30, 30, 1}}, {{10, 30}, kRight, 25, 35}, {{{20, 30}, {49, 30}}}},
      {"run too long", {{20, 30, 30, 1}}, {{10, 30}, kRight, 20, 29, SideType::Solid}, std::nullopt},
      {"gap of three modules", {{20, 30, 30, 1}}, {{8, 30}, kRight, 25, 35}, {{{20, 30}, {49, 30}}}},
      {"gap too wide", {{20, 30, 30, 1}}, {{7, 30}, kRight, 25, 35}, std::nullopt},
      {"start on ink", {{20, 30, 30, 1}}, {{20, 30}, kRight, 25, 35}, {{{20, 30}, {49, 30}}}},
      {"five pixels of room", {{1, 30, 5, 1}}, {{15, 30}, kLeft, 4, 6}, {{{5, 30}, {1, 30}}}},
      {"four pixels of room", {{1, 30, 4, 1}}, {{15, 30}, kLeft, 3, 6}, std::nullopt},
      // A timing side ends where its modules end, and begins a module earlier, at the light corner.
      {"five modules",
       fiveAlong,
       {{10, 30}, kRight, 20, 30, SideType::Timing},
       {{{16, 30}, {39, 30}}},
       SideType::Timing},
      {"four modules", fourAlong, {{10, 30}, kRight, 10, 30, SideType::Timing}, std::nullopt},
      {"timing too short", fiveAlong, {{10, 30}, kRight, 10, 23, SideType::Timing}, std::nullopt},
      {"either kind, modules", fiveAlong, {{10, 30}, kRight, 20, 30}, {{{16, 30}, {39, 30}}}, SideType::Timing},
      // Runs of a module and a half still count as modules, but score two thirds each, short of 0.8.
      {"modules too wide",
       {{20, 30, 6, 1}, {32, 30, 6, 1}, {44, 30, 6, 1}},
       {{10, 30}, kRight, 30, 40, SideType::Timing},
       std::nullopt},
      // Runs of three pixels score three quarters each: with two of four among five the pattern scores 0.85 a run
      // and passes, with all five of three 0.75 and fails.
      {"three modules a quarter short",
       {{20, 30, 3, 1}, {26, 30, 3, 1}, {33, 30, 4, 1}},
       {{10, 30}, kRight, 15, 25, SideType::Timing},
       {{{17, 30}, {36, 30}}},
       SideType::Timing},
      {"five modules a quarter short",
       {{20, 30, 3, 1}, {26, 30, 3, 1}, {32, 30, 3, 1}},
       {{10, 30}, kRight, 15, 25, SideType::Timing},
       std::nullopt},
      // One of a module and a half among four exact ones still makes five: 4 and two thirds score above 0.8 a run.
      {"last module a half wider",
       {{20, 30, 4, 1}, {28, 30, 4, 1}, {36, 30, 6, 1}},
       {{10, 30}, kRight, 20, 30, SideType::Timing},
       {{{16, 30}, {41, 30}}},
       SideType::Timing},
      // A fifth run of half a module still counts (it scores one half, and five runs make 4.5), a quarter does not.
      {"last module half as wide",
       {{20, 30, 4, 1}, {28, 30, 4, 1}, {36, 30, 2, 1}},
       {{10, 30}, kRight, 15, 25, SideType::Timing},
       {{{16, 30}, {37, 30}}},
       SideType::Timing},
      {"last module a quarter as wide",
       {{20, 30, 4, 1}, {28, 30, 4, 1}, {36, 30, 1, 1}},
       {{10, 30}, kRight, 15, 25, SideType::Timing},
       std::nullopt},
      // A fifth run of 7 pixels is no module of 4: it ends the pattern at four.
      {"last module too wide",
       {{20, 30, 4, 1}, {28, 30, 4, 1}, {36, 30, 7, 1}},
       {{10, 30}, kRight, 20, 30, SideType::Timing},
       std::nullopt},
      {"light corner at the end",
       fiveDown,
       {{50, 10}, kDown, 24, 32, SideType::Timing, true},
       {{{50, 20}, {50, 43}}},
       SideType::Timing},
  };
  for (const Case& test : kCases) {
    QVMatrix image(60, 100);
    for (const QVRect& rect : test.ink) image.Fill(rect, kInk);
    const auto trace = TraceEdgeRuns(image, test.request, 4);
    ASSERT_EQ(trace.has_value(), test.ends.has_value()) << test.what;
    if (!trace) continue;
    EXPECT_EQ(trace->line.Start(), test.ends->first) << test.what;
    EXPECT_EQ(trace->line.End(), test.ends->second) << test.what;
    EXPECT_EQ(trace->type, test.type) << test.what;
  }
}

// A timing row shared by two DataMatrix frames, one above it and one below, mirror images of each other, whose timing
// sides are parted by a dark module at the row: the side search tries the frame above first, where the row is the
// bottom timing side.
TEST(DirectScan, TracesTheDataMatrixSideUpFromABottomTimingRowFirst) {
  constexpr int kModules = 14, kPixelsPerModule = 4;
  constexpr int kRow = kModules - 1, kLastRow = 2 * kModules - 2;
  QVMatrix modules(kLastRow + 1, kModules, kPaper);
  for (int y = 0; y <= kLastRow; ++y) {
    modules.at(0, y) = kInk;
    const bool fromEnd = y > kRow ? (kLastRow - y) % 2 == 0 : y % 2 == 0;
    modules.at(kModules - 1, y) = fromEnd || y == kRow ? kInk : kPaper;
  }
  for (int x = 0; x < kModules - 1; ++x) {
    modules.at(x, 0) = modules.at(x, kLastRow) = kInk;
    modules.at(x, kRow) = x % 2 == 0 ? kInk : kPaper;
  }
  const test::Picture picture = test::DrawModules(modules, kPixelsPerModule);
  const QVMatrix image = test::Binary(picture);
  const int row = picture.corners[0].y + kRow * kPixelsPerModule + kPixelsPerModule / 2;
  QCR_BarcodeZoneDirectScanLocator locator(image, {BF_DATAMATRIX});
  const QVRef<QCR_CodeArea> area = locator.ScanRow(row, {0, image.GetCols() - 1});
  ASSERT_TRUE(area);
  for (const QVPoint& vertex : area->GetVertices()) EXPECT_LE(vertex.y, row + kPixelsPerModule);
}

// A row along the top timing side of a DataMatrix frame crosses its light modules up to the last, which runs into the
// quiet zone: a frame of 12 modules gives the seven runs of a stretch and three more, enough for the side walk, and one
// of 10 only one more. The last two of the seven must be within 2 pixels of the widest run while that is under 6
// pixels, and within 3 from 6 on: a dark module narrowed to 3 pixels, its light neighbour widened to 5, is still a
// module, and one narrowed to 2 beside a neighbour of 6 is not.
TEST(DirectScan, LocatesADataMatrixFromATimingRowOfThreeMoreRunsThanAStretch) {
  constexpr int kPixelsPerModule = 4;
  const struct {
    int modules;
    int narrowedBy;  // pixels taken from the seventh module of the row (the sixth run of the stretch)
    bool found;
  } kCases[] = {{10, 0, false}, {12, 0, true}, {12, 1, true}, {12, 2, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.modules << " modules, narrowed by " << c.narrowedBy);
    QVMatrix modules(c.modules, c.modules, kPaper);
    for (int i = 0; i < c.modules; ++i) {
      modules.at(0, i) = modules.at(i, c.modules - 1) = kInk;
      modules.at(i, 0) = i % 2 == 0 ? kInk : kPaper;
      modules.at(c.modules - 1, i) = i % 2 == 1 ? kInk : kPaper;
    }
    const test::Picture picture = test::DrawModules(modules, kPixelsPerModule);
    QVMatrix image = test::Binary(picture);
    const QVPoint corner = picture.corners[0];
    const int row = corner.y + kPixelsPerModule / 2;
    for (int x = 0; x < c.narrowedBy; ++x) image.at(corner.x + 6 * kPixelsPerModule + x, row) = kPaper;
    QCR_BarcodeZoneDirectScanLocator locator(image, {BF_DATAMATRIX});
    const QVRef<QCR_CodeArea> area = locator.ScanRow(row, {0, image.GetCols() - 1});
    EXPECT_EQ(area && area->format.Has(family::kDataMatrix), c.found);
  }
}

// A stretch of modules that the scanned part of a row cuts off is followed on to the end of the row.
TEST(DirectScan, FollowsAStretchOfModulesPastTheEndOfTheScannedColumns) {
  constexpr int kPixelsPerModule = 4;
  const test::Picture picture =
      test::DrawSymbol({BARCODE_DATAMATRIX, "Found on a single row", -1, 0, DM_SQUARE}, kPixelsPerModule);
  const QVMatrix image = test::Binary(picture);
  const int left = std::min(picture.corners[0].x, picture.corners[3].x);
  int rows = 0;
  for (const int row : PlanScanRows(image.GetRows(), 2, 2)) {
    QCR_BarcodeZoneDirectScanLocator whole(image, {BF_DATAMATRIX});
    const QVRef<QCR_CodeArea> found = whole.ScanRow(row, {0, image.GetCols() - 1});
    if (!found || !found->format.Has(family::kDataMatrix)) continue;
    ++rows;
    QCR_BarcodeZoneDirectScanLocator cut(image, {BF_DATAMATRIX});
    const QVRef<QCR_CodeArea> area = cut.ScanRow(row, {0, left + 10 * kPixelsPerModule});
    ASSERT_TRUE(area) << "row " << row;
    EXPECT_EQ(area->GetVertices(), found->GetVertices()) << "row " << row;
  }
  EXPECT_GT(rows, 0);
}

// A finder pattern of seven modules each way, `across` and `down` pixels a module, with its top left at (20, 20).
QVMatrix DrawFinder(int across, int down) {
  QVMatrix image(40 + 7 * down, 40 + 7 * across, kPaper);
  const auto ring = [&](int modules, std::uint8_t value) {
    const int inset = (7 - modules) / 2;
    image.Fill({20 + inset * across, 20 + inset * down, modules * across, modules * down}, value);
  };
  ring(7, kInk);
  ring(5, kPaper);
  ring(3, kInk);
  return image;
}

TEST(FinderProbes, OutlineFinderPatternsOfSidesUpToFourToOne) {
  const struct {
    int across;
    int down;
    bool found;
  } kCases[] = {{4, 4, true}, {6, 3, true}, {4, 15, true}, {4, 18, false}};  // 4.5 to 1 is too long
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.across << " x " << c.down << " pixels a module");
    const QVMatrix image = DrawFinder(c.across, c.down);
    const int right = 20 + 7 * c.across - 1;
    const int bottom = 20 + 7 * c.down - 1;
    const FinderProbe::Chord across({20, (20 + bottom) / 2}, {right, (20 + bottom) / 2});
    const FinderProbe::Chord down({(20 + right) / 2, 20}, {(20 + right) / 2, bottom});
    const std::optional<FinderSquare> square =
        FinderProbe(image, FinderShape::QrOrMaxiCode).LocateFinderFromCrossingLines(across, down);
    ASSERT_EQ(square.has_value(), c.found);
    if (!square) continue;
    EXPECT_NEAR(square->ModuleSize(), (c.across + c.down) / 2.0, 0.5);
    const QV_Quad drawn({20, 20}, {right, 20}, {right, bottom}, {20, bottom});
    for (const QVPoint corner : square->corners) {
      EXPECT_TRUE(std::ranges::any_of(drawn.GetVertices(), [&](QVPoint p) { return corner.DistanceTo(p) <= 1; }))
          << corner.x << "," << corner.y;
    }
  }
}

// A chord through the middle of a finder pattern 140 pixels wide is turned about its middle in steps of 8 degrees
// while that shortens it: from 26 degrees off square it ends 2 degrees off (or, the ends being whole pixels, at the
// next step past square, 6 degrees the other way), and a chord already square is kept as it is.
TEST(FinderProbes, TurnAChordInStepsOfEightDegreesUntilItIsShortest) {
  constexpr int kModule = 20;
  const QVMatrix image = DrawFinder(kModule, kModule);
  const FinderProbe probe(image, FinderShape::QrOrMaxiCode);
  const QVPointF middle(20 + 3.5f * kModule, 20 + 3.5f * kModule);
  for (const double degrees : {26.0, 0.0}) {
    SCOPED_TRACE(testing::Message() << degrees << " degrees");
    const double radians = degrees * std::numbers::pi / 180;
    const QVPointF half(3.5 * kModule, 3.5 * kModule * std::tan(radians));
    const FinderProbe::Chord chord(RoundPoint(middle - half), RoundPoint(middle + half));
    const FinderProbe::Chord refined = probe.RefineFinderSegment(chord);
    if (degrees == 0) {
      EXPECT_EQ(refined, chord);
      continue;
    }
    const double angle = refined.GetExactAngle();
    EXPECT_TRUE(std::abs(angle - 2) < 1 || std::abs(angle + 6) < 1) << angle;
    EXPECT_LT(refined.GetRealLength(), 7 * kModule * 1.01);
  }
}

// Two cross-sections square to a finder pattern 7 pixels a module are walked once: the middles of the walked chords
// ask for no turn, so neither is walked again with the second round's longer retries. A break across the middle of
// the outer ring's top row 23 then ends the walk upwards in the light ring, on row 30; a second walk would step past
// the break onto row 20. The outline runs through the ends of the upright chords either way.
TEST(FinderProbes, WalkASectionThatNeedsNoTurnOnce) {
  const struct {
    int breakRow;  // or 0
    int walkedTop;
  } kCases[] = {{0, 23}, {23, 30}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "break on row " << c.breakRow);
    QVMatrix image = DrawFinder(7, 7);
    if (c.breakRow > 0) image.Fill({31, c.breakRow, 27, 1}, kPaper);
    const FinderProbe::Chord across({20, 44}, {68, 44});
    const FinderProbe::Chord down({44, 20}, {44, 68});
    const auto square = FinderProbe(image, FinderShape::QrOrMaxiCode).LocateFinderFromCrossingLines(across, down);
    ASSERT_TRUE(square);
    const QuadPoints outline{{{20, 20}, {68, 20}, {68, 68}, {20, 68}}};
    const QuadPoints walked{{{23, c.walkedTop}, {65, c.walkedTop}, {65, 65}, {23, 65}}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(std::ranges::find(square->corners, outline[i]) != square->corners.end()) << i;
      EXPECT_TRUE(std::ranges::find(square->walkedCorners, walked[i]) != square->walkedCorners.end()) << i;
    }
  }
}

// A cross-section that leaves the finder pattern's sides at a slant is turned square to them and walked again at its
// own length; walking the shorter line between the middles of the walked chords instead loses turned symbols.
TEST(DirectScan, FindsQrCodesTurnedThroughAQuarterTurn) {
  for (const int scale : {2, 3, 4, 6}) {
    for (int degrees = 0; degrees < 90; degrees += 3) {
      const test::Picture picture = test::Turned(test::DrawSymbol({BARCODE_QRCODE, "TURNED 12345"}, scale), degrees);
      EXPECT_TRUE(Scan(picture, family::kQr)) << scale << " pixels a module, turned " << degrees << " degrees";
    }
  }
}

// A stretch is scanned only while 16 pixels or more follow its first ink: with three columns of paper before a finder
// pattern of 14 pixels, a stretch of 17 columns from that ink on finds the symbol, and one of 16 leaves the row at
// once.
TEST(DirectScan, ScansNoStretchWithFewerThanSixteenPixelsAfterItsFirstInk) {
  const test::Picture picture = test::DrawSymbol({BARCODE_QRCODE, "SHORT"}, 2);
  const QVMatrix image = test::Binary(picture);
  const QVPoint corner = picture.corners[0];
  const int row = corner.y + 7;
  for (const auto& [pixelsFromInk, found] : {std::pair(16, false), std::pair(17, true)}) {
    QCR_BarcodeZoneDirectScanLocator locator(image, {BF_QR_CODE});
    EXPECT_EQ(locator.ScanRow(row, {corner.x - 3, corner.x + pixelsFromInk - 1}) != nullptr, found) << pixelsFromInk;
  }
}

// A stretch of equal runs is passed over whole: the scan starts again after it. Bars of a QR symbol's module run up
// to its finder pattern, so that the pattern's outer ring and the light ring inside it end the stretch: the row
// through the pattern finds the symbol while only QR codes are looked for, and not once DataMatrix symbols are too.
TEST(DirectScan, StartsAgainAfterAStretchOfEqualRuns) {
  constexpr int kModule = 3;
  const test::Picture picture = test::DrawSymbol({BARCODE_QRCODE, "STRETCH"}, kModule);
  QVMatrix image = test::Binary(picture);
  const QVPoint corner = picture.corners[0];
  for (int bar = 1; bar <= 6; ++bar) image.Fill({corner.x - 2 * kModule * bar, 0, kModule, image.GetRows()}, kInk);
  const int row = corner.y + 7 * kModule / 2;
  for (const auto& [formats, found] : {std::pair(BF_QR_CODE, true), std::pair(BF_QR_CODE | BF_DATAMATRIX, false)}) {
    QCR_BarcodeZoneDirectScanLocator locator(image, {formats});
    // The row ends before the pattern at the symbol's other corner.
    const QVRef<QCR_CodeArea> area = locator.ScanRow(row, {0, corner.x + 10 * kModule});
    EXPECT_EQ(area && area->format.Has(family::kQr), found) << formats;
  }
}

// A line down through a bullseye crosses its rings as a stretch of module runs, light at both ends; each dark run
// with three runs on either side is tried as the centre, across. A line that crosses 8 runs or fewer is no bullseye.
TEST(DirectScan, ChecksABullseyeDownTheLineThroughItsCentre) {
  constexpr int kModule = 4;
  const test::Picture picture =
      test::DrawSymbol({.symbology = BARCODE_AZTEC, .data = "CROSSED", .option1 = 1}, kModule);
  QVContourImg contours(test::Binary(picture));
  const QVPoint centre = (picture.corners[0] + picture.corners[2]) / 2;
  const struct {
    int reachModules;
    bool found;
  } kCases[] = {{6, true}, {8, true}, {2, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "reach " << c.reachModules);
    QCRAztecDirectScanLocator locator(contours);
    const QVPoint reach(0, c.reachModules * kModule);
    ASSERT_EQ(locator.CheckBullseyeAcross({centre - reach, centre + reach}, kModule), c.found);
    if (!c.found) continue;
    EXPECT_TRUE(locator.CurrentArea()->format.Has(family::kAztec));
    EXPECT_LT(ToFloat(centre).DistanceTo(locator.CurrentArea()->aztec.centre), 2 * kModule);
  }
}

// Down a line through a bullseye the runs of about a module (half to one and a half) make the stretch to probe across:
// the first that holds half the line's runs, else the one open at its last run but one, light at both ends and at
// least seven runs long. The walk starts at the first light run after the first ink run.
TEST(DirectScan, FindsTheStretchOfModuleRunsDownALine) {
  constexpr float kModule = 4;
  const auto with = [](std::vector<int> lengths, std::initializer_list<std::pair<int, int>> changes) {
    for (const auto& [index, length] : changes) lengths[static_cast<std::size_t>(index)] = length;
    return lengths;
  };
  const std::vector<int> eleven(11, 4);
  const std::vector<int> twenty(20, 4);
  const struct {
    const char* what;
    std::vector<int> lengths;
    bool startsOnInk;
    int first;  // -1 for no stretch
    int count;
  } kCases[] = {
      {"eight runs", std::vector<int>(8, 4), false, -1, 0},
      {"nine runs from ink", std::vector<int>(9, 4), true, 1, 7},
      {"eleven from light", eleven, false, 2, 7},
      {"eleven from ink", eleven, true, 1, 9},
      {"runs of half a module and one and a half", with(eleven, {{5, 2}, {6, 6}}), false, 2, 7},
      {"a run of a quarter", with(eleven, {{5, 1}}), false, -1, 0},
      {"a run of 1.75 modules", with(eleven, {{5, 7}}), false, -1, 0},
      {"half the line, then a wide run", with(twenty, {{0, 10}, {12, 10}}), false, 2, 9},
      {"short of half: the stretch at the end", with(twenty, {{0, 10}, {11, 10}}), false, 12, 7},
      {"an ink run first after the wide one", with(twenty, {{0, 10}, {10, 10}}), false, 12, 7},
      {"seven runs from ink to ink", with(std::vector<int>(18, 4), {{9, 10}}), true, -1, 0},
      {"eight runs ending on light", with(std::vector<int>(19, 4), {{9, 10}}), true, 11, 7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<SegmentInfo> runs;
    for (std::size_t i = 0; i < c.lengths.size(); ++i)
      runs.push_back({.index = static_cast<int>(i),
                      .length = c.lengths[i],
                      .color = ((i % 2 == 0) == c.startsOnInk) ? kInk : kPaper});
    const std::span<const SegmentInfo> stretch = FindModuleStretch(runs, kModule);
    ASSERT_EQ(static_cast<int>(stretch.size()), c.count);
    if (c.count > 0) {
      EXPECT_EQ(stretch.front().index, c.first);
    }
  }
}

// A row through the core of a QR symbol's top left finder pattern leads to the other two patterns along its open
// sides; the search stops at boxes known already, so that a box beside the pattern leaves a pair (trusted 90) or, on
// both of its open sides, the single pattern (70, and 15 for each full timing pattern found beside it). A top right
// pattern moved down by a third of its width is still found and linked, already by the first line searched. A Micro
// QR pattern grows without any search. The search line starts 0.8 pattern widths beyond the side, so a box nearer the
// side than that lies behind it and stops nothing.
TEST(DirectScan, FollowsAQrFinderPatternToTheOthersUpToKnownBoxes) {
  constexpr int kModule = 4;
  constexpr int kPattern = 7 * kModule;
  const struct {
    int symbology;
    bool boxRight, boxBelow;
    int rowInPattern;
    int patterns;
    FormatFamily family;
    int confidence;
    int rightPatternDrop = 0;
    int nearBoxRight = 0;  // pixels right of the pattern that a box beside it reaches
  } kCases[] = {
      {BARCODE_QRCODE, false, false, 14, 3, family::kQr, 100},
      {BARCODE_QRCODE, true, false, 14, 2, family::kQr, 90},
      {BARCODE_QRCODE, false, true, 10, 2, family::kQr, 90},
      {BARCODE_QRCODE, true, true, 17, 1, family::kQr, 100},
      {BARCODE_MICROQR, false, false, 14, 1, family::kMicroQr, 100},
      {BARCODE_QRCODE, false, false, 14, 3, family::kQr, 100, 9},
      {BARCODE_QRCODE, false, false, 14, 3, family::kQr, 100, 0, 16},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "symbology " << c.symbology << (c.boxRight ? ", box right" : "")
                                    << (c.boxBelow ? ", box below" : ""));
    test::Picture picture = test::DrawSymbol({c.symbology, "FOLLOWED ACROSS"}, kModule);
    const QVPoint topRight = picture.corners[1];
    for (int y = topRight.y + kPattern + c.rightPatternDrop - 1; c.rightPatternDrop > 0 && y >= topRight.y; --y) {
      for (int x = topRight.x - kPattern + 1; x <= topRight.x; ++x) {
        picture.gray.at(x, y) = y - c.rightPatternDrop < topRight.y ? 255 : picture.gray.at(x, y - c.rightPatternDrop);
      }
    }
    QVContourImg contours(test::Binary(picture));
    contours.SetOptionBarcodeFormat(BF_QR_CODE | BF_MICRO_QR);
    const QVPoint origin = picture.corners[0];
    const QVPoint end = picture.corners[2];
    std::vector<ScanBox> boxes;
    if (c.boxRight) boxes.push_back({origin.y, origin.y + kPattern, origin.x + kPattern + 8, end.x - kPattern - 4});
    if (c.boxBelow) boxes.push_back({origin.y + kPattern + 8, end.y - kPattern - 4, origin.x, origin.x + kPattern});
    if (c.nearBoxRight > 0) {
      boxes.push_back({origin.y, origin.y + kPattern, origin.x + kPattern + 2, origin.x + kPattern + c.nearBoxRight});
    }
    QCRQRDirectScanLocator locator(contours, boxes);
    ASSERT_TRUE(locator.ScanRuns({origin.y + c.rowInPattern, {origin.x, origin.x + kPattern - 1}}));
    const QCR_CodeArea& area = *locator.CurrentArea();
    EXPECT_EQ(area.localizationMode, LM_SCAN_DIRECTLY);
    EXPECT_EQ(area.qr.FinderCount(), c.patterns);
    EXPECT_TRUE(area.format.Has(c.family));
    EXPECT_EQ(area.format.Has(family::kQr) && area.format.Has(family::kMicroQr), false);
    EXPECT_EQ(area.format.Confidence(c.family), c.confidence);
    EXPECT_LT(area.GetVertex(0).DistanceTo(origin), 2 * kModule);
    if (c.patterns == 3) {
      EXPECT_LT(area.GetVertex(2).DistanceTo(end), 2 * kModule);
    }
    // A second window on the same pattern gives the same area, which is not new.
    EXPECT_FALSE(locator.ScanRuns({origin.y + c.rowInPattern + 1, {origin.x, origin.x + kPattern - 1}}));
  }
}

// A row is followed only through the middle half of the pattern's height down its middle: with 4-pixel modules the
// pattern spans 27 rows below its top row and a quarter of that is 6; with 1-pixel modules a quarter of 6 is 1, and
// 2 stands in for it.
TEST(DirectScan, FollowsAQrFinderPatternFromRowsThroughItsMiddleHalf) {
  const struct {
    int module;
    int row;
    bool followed;
  } kCases[] = {{4, 5, false}, {4, 6, true}, {4, 21, true}, {4, 22, false},
                {1, 1, false}, {1, 2, true}, {1, 4, true},  {1, 5, false}};
  for (const auto& c : kCases) {
    const test::Picture picture = test::DrawSymbol({BARCODE_QRCODE, "FOLLOWED ACROSS"}, c.module);
    QVContourImg contours(test::Binary(picture));
    contours.SetOptionBarcodeFormat(BF_QR_CODE);
    const std::vector<ScanBox> boxes;
    QCRQRDirectScanLocator locator(contours, boxes);
    const QVPoint origin = picture.corners[0];
    EXPECT_EQ(locator.ScanRuns({origin.y + c.row, {origin.x, origin.x + 7 * c.module - 1}}), c.followed)
        << c.module << " pixels a module, row " << c.row;
  }
}

// A lone finder pattern of 4-pixel modules, turned, takes its module size from the two chords that cross it, each
// squared to the pattern: their mean over 7. The fitted square's sides, which run corner to corner, part from that by
// 0.05 to 0.09 pixels at these turns, one way or the other.
TEST(DirectScan, MeasuresAFinderPatternsModulesAlongItsCrossingChords) {
  constexpr int kModule = 4;
  constexpr float kTolerance = 0.02f;
  QVMatrix modules(7, 7, kPaper);
  modules.Fill({0, 0, 7, 7}, kInk);
  modules.Fill({1, 1, 5, 5}, kPaper);
  modules.Fill({2, 2, 3, 3}, kInk);
  for (const double degrees : {12.0, 23.0, 37.0}) {
    SCOPED_TRACE(testing::Message() << "turned " << degrees << " degrees");
    const test::Picture picture = test::Turned(test::DrawModules(modules, kModule), degrees);
    QVContourImg contours(test::Binary(picture));
    contours.SetOptionBarcodeFormat(BF_QR_CODE);
    const QVMatrix& image = contours.GetBinImg();
    QVPoint centre;
    for (const QVPoint corner : picture.corners) centre += corner;
    centre = centre / 4;
    // The pattern is the only ink in the picture.
    int first = 0;
    int last = image.GetCols() - 1;
    while (image.at(first, centre.y) != kInk) ++first;
    while (image.at(last, centre.y) != kInk) --last;

    const FinderProbe probe(image, FinderShape::QrOrMaxiCode);
    const int width = last - first + 1;
    const std::optional<FinderProbe::Chord> down =
        probe.FindFinderRuns({centre - QVPoint(0, width), centre + QVPoint(0, width)}, width);
    ASSERT_TRUE(down);
    const float chords = (probe.RefineFinderSegment({{first, centre.y}, {last, centre.y}}).GetRealLength() +
                          probe.RefineFinderSegment(*down).GetRealLength()) /
                         14;

    const std::vector<ScanBox> boxes;
    QCRQRDirectScanLocator locator(contours, boxes);
    ASSERT_TRUE(locator.ScanRuns({centre.y, {first, last}}));
    const CodeAreaFinderPattern finder = locator.CurrentArea()->qr.finders[0];
    ASSERT_TRUE(finder.IsPresent());
    float sides = 0;
    for (int i = 0; i < 4; ++i) sides += ToFloat(finder.corners[i]).DistanceTo(ToFloat(finder.corners[(i + 1) % 4]));
    EXPECT_NEAR(finder.moduleSize, chords, kTolerance);
    EXPECT_GT(std::abs(sides / 28 - chords), kTolerance) << "sides " << sides / 28 << ", chords " << chords;
  }
}

// The middle run of a finder pattern, or of a bullseye seen off its centre, takes its modules' share of the window
// less or more a tenth, the limits themselves left out: 23 and 37 of 70 pixels land on the limits of 3 of 7 in single
// precision, and 61 of 110 on the upper limit of 5 of 11.
TEST(DirectScan, TakesAMiddleRunsShareInAnOpenRange) {
  const struct {
    RunShareRange range;
    int width;
    int total;
    bool holds;
  } kCases[] = {
      {kFinderCoreShare, 23, 70, false},   {kFinderCoreShare, 24, 70, true},     {kFinderCoreShare, 36, 70, true},
      {kFinderCoreShare, 37, 70, false},   {kBullseyeRingShare, 39, 110, false}, {kBullseyeRingShare, 40, 110, true},
      {kBullseyeRingShare, 60, 110, true}, {kBullseyeRingShare, 61, 110, false}, {kBullseyeCoreShare, 59, 110, true},
      {kBullseyeCoreShare, 80, 110, true}, {kBullseyeCoreShare, 81, 110, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.range.Holds(c.width, c.total), c.holds) << c.width << " of " << c.total << " in " << c.range.low;
  }
}

TEST(DirectScan, CentresOnBullseyes) {
  for (const auto& [symbology, wanted] :
       {std::pair(BARCODE_AZTEC, family::kAztec), std::pair(BARCODE_MAXICODE, family::kMaxiCode)}) {
    const test::Picture picture = test::DrawSymbol({symbology, "BULLSEYE"}, wanted == family::kAztec ? 4 : 2);
    const auto area = Scan(picture, wanted);
    ASSERT_TRUE(area) << symbology;
    EXPECT_LT(area->CalcCentralPoint().DistanceTo(QV_Quad(picture.corners).CalcCentralPoint()), 8);
  }
}

// A MaxiCode area is measured from its bullseye's chord, nine modules across: its radius reaches a module past the
// chord's half, and both extents are that radius twice, cut to whole pixels.
TEST(DirectScan, MeasuresAMaxiCodeByItsBullseye) {
  const test::Picture picture = test::DrawSymbol({BARCODE_MAXICODE, "BULLSEYE"}, 2);
  const auto area = Scan(picture, family::kMaxiCode);
  ASSERT_TRUE(area);
  EXPECT_GT(area->moduleSize, 1.5f);
  EXPECT_FLOAT_EQ(area->maxiCode.bullseyeRadius, 5.5f * area->moduleSize);
  const int diameter = MathUtils::trunc(2 * area->maxiCode.bullseyeRadius);
  EXPECT_EQ(area->maxiCode.verticalExtent, diameter);
  EXPECT_EQ(area->maxiCode.horizontalExtent, diameter);
}

// A row across a turned Aztec symbol meets long stretches of module-wide runs; those of up to 41 runs beyond the first
// seven are handed to the Aztec locator, and at 30 degrees only they lead to the symbol.
TEST(DirectScan, HandsLongStretchesOfModulesToTheAztecLocator) {
  for (const int pixelsPerModule : {4, 5}) {
    const QVMatrix image =
        test::Binary(test::Turned(test::DrawSymbol({BARCODE_AZTEC, std::string(60, 'a')}, pixelsPerModule), 30));
    int rows = 0;
    for (int row = 0; row < image.GetRows(); ++row) {
      QCR_BarcodeZoneDirectScanLocator locator(image, {BF_AZTEC});
      const QVRef<QCR_CodeArea> area = locator.ScanRow(row, {0, image.GetCols() - 1});
      rows += area && area->format.Has(family::kAztec);
    }
    EXPECT_GT(rows, 0) << pixelsPerModule;
  }
}

// Near the end of the scanned stretch a MaxiCode is still looked for: a row across its bullseye that ends with the
// seven module-wide runs from its first light run finds it, as the whole row does.
TEST(DirectScan, FindsAMaxiCodeWhoseModulesEndTheStretch) {
  const test::Picture picture = test::DrawSymbol({BARCODE_MAXICODE, "BULLSEYE"}, 2);
  const QVMatrix image = test::Binary(picture);
  const int centre = QV_Quad(picture.corners).CalcCentralPoint().y;
  int rows = 0;
  for (int row = centre - 3; row <= centre + 3; ++row) {
    QCR_BarcodeZoneDirectScanLocator whole(image, {BF_MAXICODE});
    if (!whole.ScanRow(row, {0, image.GetCols() - 1})) continue;
    ++rows;
    RowRuns runs;
    runs.Read(image, row, {0, image.GetCols() - 1}, true);
    QCR_BarcodeZoneDirectScanLocator cut(image, {BF_MAXICODE});
    const QVRef<QCR_CodeArea> area = cut.ScanRow(row, {0, runs.Start(1 + ModuleStretch::kMinRuns) - 1});
    ASSERT_TRUE(area) << "row " << row;
    EXPECT_TRUE(area->format.Has(family::kMaxiCode));
  }
  EXPECT_GT(rows, 0);
}

// The bullseye's dark ring is refitted by probes that start on the edges of the walked finder square, which lie in the
// light ring inside it: the light left of that ring and the dark ring must each be within 3 pixels of a module. At 3
// and 4 pixels a module they are, and the corners move out onto the dark ring; at 6 the walked edge lies 2 pixels
// short of the ring's end on one side and the square stays. The mode message touches the dark ring of a compact
// symbol, so that ring reads two modules or more there: at 3 pixels a module that is 3 pixels over, not within.
TEST(DirectScan, RefitsTheDarkRingOfABullseyeFromTheWalkedEdges) {
  const struct {
    int size;  // the encoder's size option: 1 compact, 5 full range
    int scale;
    bool refitted;
  } kCases[] = {{5, 3, true}, {5, 4, true}, {5, 6, false}, {1, 3, false}, {1, 4, false}};
  for (const auto& c : kCases) {
    const test::Picture picture = test::DrawSymbol({BARCODE_AZTEC, "AB", -1, c.size}, c.scale);
    const auto area = Scan(picture, family::kAztec);
    ASSERT_TRUE(area) << c.size << ' ' << c.scale;
    EXPECT_EQ(area->aztec.kind, c.refitted ? AztecCoreKind::Unverified : AztecCoreKind::Compact)
        << c.size << ' ' << c.scale;
    if (!c.refitted) continue;
    // The last pixels of the ring of nine modules about the centre.
    const QVPointF centre = ToFloat(QV_Quad(picture.corners).CalcCentralPoint());
    for (const QVPoint corner : area->aztec.corners) {
      EXPECT_NEAR(std::abs(corner.x - centre.x), 4.5f * c.scale - 0.5f, 1.5f) << c.scale;
      EXPECT_NEAR(std::abs(corner.y - centre.y), 4.5f * c.scale - 0.5f, 1.5f) << c.scale;
    }
  }
}

// The probes go on the middles of every other run of a stretch of seven and n more, from its fifth run for MaxiCode
// (the last on run n + 2) and from its fourth for Aztec (the last on run n + 4): a bullseye is found only when its
// centre is among them.
TEST(DirectScan, ProbesEveryOtherRunOfAStretchForABullseye) {
  struct Case {
    int runsBefore;  // from the first probed run to the bullseye's centre
    int furtherRuns;
    bool found;
  };
  struct Kind {
    int symbology;
    int scale;
    float centreAcross;  // of the symbol's width
    int firstProbedRun;
    std::array<Case, 3> cases;
  };
  const Kind kKinds[] = {
      {BARCODE_MAXICODE, 2, 14.5f / 30, 4, {{{0, 2, true}, {4, 6, true}, {4, 4, false}}}},
      {BARCODE_AZTEC, 4, 0.5f, 3, {{{0, 0, true}, {4, 4, true}, {4, 2, false}}}},
  };
  for (const Kind& kind : kKinds) {
    const test::SymbolRequest request{kind.symbology, "BULLSEYE"};
    const test::Picture picture = test::DrawSymbol(request, kind.scale);
    const QV_Quad outline(picture.corners);
    const QVPoint centre = outline.CalcPointFromRelativeCoord(kind.centreAcross, 0.5f);
    const float moduleSize = outline.GetEdge(0).GetRealLength() / test::EncodeModules(request).GetCols();
    const QVMatrix image = test::Binary(picture);
    const QVContourImg contours(image);
    RowRuns runs;
    runs.Read(image, centre.y, {0, image.GetCols() - 1}, false);
    int centreRun = 0;
    while (runs.Start(centreRun + 1) <= centre.x) ++centreRun;
    for (const auto& [runsBefore, furtherRuns, found] : kind.cases) {
      const ModuleStretch stretch{runs, centre.y, centreRun - kind.firstProbedRun - runsBefore, furtherRuns,
                                  moduleSize};
      QCRAztecDirectScanLocator aztec(contours);
      QCRMaxicodeDirectScanLocator maxiCode(contours);
      EXPECT_EQ(kind.symbology == BARCODE_AZTEC ? aztec.ScanRuns(stretch) : maxiCode.ScanRuns(stretch), found)
          << kind.symbology << ' ' << runsBefore << ' ' << furtherRuns;
    }
  }
}

// Eight runs are a PDF417 start or stop pattern when their widest run, the first or the last, takes strictly between
// 0.3567647 and 0.5255882 of them: the pattern nearer its share (8 or 7 of 17) is scored first, and the other one too
// when the first is not sure. The crossing leaves the wide run out.
TEST(DirectScan, ClassifiesPdf417WindowsByTheShareOfTheirWideRun) {
  const struct {
    const char* what;
    std::vector<int> widths;  // from the first ink
    std::optional<PDF417PatternKind> kind;
    int first = 0, last = 0;  // of the crossing, the row starting with 5 pixels of paper and ending with 5 of ink
  } kCases[] = {
      {"start", {16, 2, 2, 2, 2, 2, 2, 6}, PDF417PatternKind{false, false}, 21, 38},
      {"stop", {14, 2, 2, 6, 2, 2, 2, 4}, PDF417PatternKind{true, false}, 19, 38},
      {"start mirrored", {6, 2, 2, 2, 2, 2, 2, 16}, PDF417PatternKind{false, true}, 5, 22},
      {"stop mirrored", {4, 2, 2, 2, 6, 2, 2, 14}, PDF417PatternKind{true, true}, 5, 24},
      {"equal ends: the last is the wide one", {16, 2, 2, 2, 2, 2, 2, 16}, PDF417PatternKind{true, true}, 5, 32},
      {"wide run inside", {2, 16, 2, 2, 2, 2, 2, 6}, std::nullopt},
      {"wide run too wide", {20, 2, 2, 2, 2, 2, 2, 6}, std::nullopt},                                      // 0.526
      {"wide run just narrow enough", {10, 2, 2, 2, 2, 2, 2, 6}, PDF417PatternKind{true, false}, 15, 32},  // 0.357
      {"wide run too narrow", {10, 3, 3, 3, 3, 3, 3, 4}, std::nullopt},                                    // 0.3125
      // 0.444, nearer 8 of 17, but it scores 0.83 as a start and 0.94 as a stop
      {"a stop read as a start", {16, 2, 2, 6, 2, 2, 2, 4}, PDF417PatternKind{true, false}, 21, 40},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<int> row{5};
    row.insert(row.end(), c.widths.begin(), c.widths.end());
    row.insert(row.end(), {5, 5});  // ink, then paper
    int length = 0;
    for (const int width : row) length += width;
    QVMatrix image(1, length, kPaper);
    for (int i = 1, x = row[0]; i + 1 < std::ssize(row); x += row[i++]) {
      if (i % 2 == 1) image.Fill({x, 0, row[i], 1}, kInk);
    }
    RowRuns runs;
    runs.Read(image, 0, {0, length - 1}, true);
    const auto pattern = ClassifyPDF417Window(runs, 0, 0);
    ASSERT_EQ(pattern.has_value(), c.kind.has_value());
    if (!pattern) continue;
    EXPECT_EQ(pattern->kind, *c.kind);
    EXPECT_EQ(pattern->crossing.columns.first, c.first);
    EXPECT_EQ(pattern->crossing.columns.last, c.last);
  }
}

TEST(DirectScan, FollowsThePdf417StartPattern) {
  for (const int degrees : {0, 8, 180}) {
    const test::Picture picture =
        test::Turned(test::DrawSymbol({BARCODE_PDF417, std::string(90, 'x') + "Rows differ"}, 3), degrees);
    const auto area = Scan(picture, family::kPdf417);
    ASSERT_TRUE(area) << degrees;
    EXPECT_NEAR(area->moduleSize, 3, 0.3);
    EXPECT_NEAR(area->GetEdge(1).GetRealLength(), QV_Quad(picture.corners).GetEdge(1).GetRealLength(), 16);
  }
}

// With the stop end of the symbol blanked, the column is found from the start pattern alone and takes in its wide
// bar, whichever side that is on: 17 modules across, which give the module size.
TEST(DirectScan, TakesInTheWideBarOfThePdf417StartPattern) {
  const test::Picture symbol = test::DrawSymbol({BARCODE_PDF417, std::string(90, 'x') + "Rows differ"}, 3);
  test::Picture startOnly = symbol;
  const int middle = (symbol.corners[0].x + symbol.corners[1].x) / 2;
  startOnly.gray.Fill({middle, 0, startOnly.gray.GetCols() - middle, startOnly.gray.GetRows()}, 255);
  for (const test::Picture& picture : {startOnly, test::Mirrored(startOnly)}) {
    const auto area = Scan(picture, family::kPdf417);
    ASSERT_TRUE(area);
    EXPECT_NEAR(area->GetEdge(0).GetRealLength(), 17 * 3, 2);
    EXPECT_NEAR(area->GetEdge(2).GetRealLength(), 17 * 3, 2);
    EXPECT_NEAR(area->moduleSize, 3, 0.1);
  }
}

// The column is followed only over rows whose wide bar is within a fifth of the first row's: the top two fifths of the
// symbol are left out of it when their wide bar is 29 or 19 pixels rather than 24, each still within the pattern's
// share of the window.
TEST(DirectScan, FollowsAPdf417ColumnOnlyWhileItsWideBarKeepsItsWidth) {
  const test::Picture symbol = test::DrawSymbol({BARCODE_PDF417, std::string(90, 'x') + "Rows differ"}, 3);
  const QuadPoints& corners = symbol.corners;
  const int height = corners[3].y - corners[0].y + 1;
  const auto whole = Scan(symbol, family::kPdf417);
  ASSERT_TRUE(whole);
  EXPECT_GT(whole->GetEdge(1).GetRealLength(), 0.9 * height);
  const struct Case {
    const char* band;
    int first;
    std::uint8_t value;
  } kCases[] = {{"wider by 5", corners[0].x - 5, 0}, {"narrower by 5", corners[0].x, 255}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.band);
    test::Picture banded = symbol;
    banded.gray = symbol.gray.Clone();
    banded.gray.Fill({c.first, corners[0].y, 5, height * 2 / 5}, c.value);
    const auto cut = Scan(banded, family::kPdf417);
    ASSERT_TRUE(cut);
    EXPECT_GT(cut->GetVertex(0).y, corners[0].y + height / 3);
    EXPECT_GT(cut->GetEdge(1).GetRealLength(), 0.5 * height);
  }
}

// Rows that are alike beside a start pattern belong to a linear code: the column is refused.
TEST(DirectScan, RefusesAPdf417PatternBesideAlikeRows) {
  test::Picture picture = test::DrawSymbol({BARCODE_PDF417, std::string(90, 'x') + "Rows differ"}, 3);
  const QuadPoints& corners = picture.corners;
  const int dataStart = corners[0].x + 17 * 3 + 6;
  const int height = corners[3].y - corners[0].y + 1;
  picture.gray.Fill({dataStart, corners[0].y, corners[1].x - dataStart + 1, height}, 255);
  // Bars of one to three modules, the same on every row, for some twenty runs.
  for (int x = dataStart, bar = 0; bar < 12; ++bar) {
    const int width = 3 * (1 + bar % 3);
    picture.gray.Fill({x, corners[0].y, width, height}, 0);
    x += width + 3 * (1 + (bar + 1) % 2);
  }
  EXPECT_FALSE(Scan(picture, family::kPdf417));
}

// Alike rows beside the column make it a linear code only with more than ten runs on the row through the middle: five
// bars there, ten runs, leave the column a PDF417 one; six refuse it.
TEST(DirectScan, TakesAlikeRowsBesideAPdf417PatternForALinearCodeOnlyPastTenRuns) {
  for (const auto& [bars, kept] : {std::pair{5, true}, {6, false}}) {
    test::Picture picture = test::DrawSymbol({BARCODE_PDF417, std::string(90, 'x') + "Rows differ"}, 3);
    const QuadPoints& corners = picture.corners;
    const int dataStart = corners[0].x + 17 * 3 + 6;
    const int height = corners[3].y - corners[0].y + 1;
    picture.gray.Fill({dataStart, corners[0].y, picture.gray.GetCols() - dataStart, height}, 255);
    for (int x = dataStart, bar = 0; bar < bars; ++bar) {
      const int width = 3 * (1 + bar % 3);
      picture.gray.Fill({x, corners[0].y, width, height}, 0);
      x += width + 3 * (1 + (bar + 1) % 2);
    }
    EXPECT_EQ(Scan(picture, family::kPdf417) != nullptr, kept) << bars;
  }
}

// A pattern 20 columns wide is searched 8 columns to either side first, then 4 beyond each expected range, and
// confirmed 6 rows up and down; one 100 wide 40, 20 and 15. Narrow patterns keep at least 2 columns and 6 rows.
TEST(DirectScan, SpacesThePdf417PatternSearchesByThePatternsWidth) {
  const struct {
    int width;
    int spread;
    int margin;
    int rows;
  } kCases[] = {{20, 8, 4, 6}, {100, 40, 20, 15}, {7, 2, 2, 6}, {47, 18, 9, 7}};
  for (const auto& c : kCases) {
    const PDF417SearchSteps steps = PDF417SearchStepsFor(c.width);
    EXPECT_EQ(steps.firstSpread, c.spread) << c.width;
    EXPECT_EQ(steps.margin, c.margin) << c.width;
    EXPECT_EQ(steps.rowDistance, c.rows) << c.width;
  }
}

// A search range reaches past the wide bar that it leaves out, by 0.89 of its width beside a start pattern and 0.7
// beside a stop pattern, on the side the bar is on; the new end is truncated towards zero, also left of the image.
TEST(DirectScan, WidensAPdf417SearchRangeOverTheWideBar) {
  const struct {
    bool isStop;
    bool mirrored;
    ColumnRange range;
    ColumnRange widened;
  } kCases[] = {{false, false, {100, 199}, {11, 199}},
                {true, false, {100, 199}, {30, 199}},
                {false, true, {100, 199}, {100, 288}},
                {true, true, {100, 199}, {100, 269}},
                {false, false, {10, 29}, {-7, 29}}};
  for (const auto& c : kCases) {
    const ColumnRange widened = WidenRangeOnBarSide(c.range, {c.isStop, c.mirrored});
    EXPECT_EQ(widened.first, c.widened.first) << c.isStop << c.mirrored << c.range.first;
    EXPECT_EQ(widened.last, c.widened.last) << c.isStop << c.mirrored << c.range.first;
  }
}

// A family's locator is built only when the task asks for one of its formats: the linear one for every format read
// along a row (Matrix 2 of 5, Telepen and pharmacode among them, and DataBar or composite alone), the QR one for Micro
// QR alone too, the postal one for the postal formats alone.
TEST(DirectScan, BuildsTheLocatorsOfTheFamiliesAskedFor) {
  const struct {
    test::SymbolRequest request;
    FormatFamily family;
    uint64_t formats;
    bool found;
  } kCases[] = {
      {{BARCODE_C25MATRIX, "1234567890"}, family::kOneD, BF_MATRIX_25, true},
      {{BARCODE_TELEPEN, "Quorvex"}, family::kOneD, BF_TELEPEN, true},
      {{BARCODE_CODE128, "Located-128"}, family::kOneD, BF_CODE_128, true},
      {{BARCODE_CODE128, "Located-128"}, family::kOneD, BF_PDF417, false},
      {{BARCODE_CODE128, "Located-128"}, family::kOneD, BF_GS1_DATABAR_EXPANDED, true},
      {{BARCODE_CODE128, "Located-128"}, family::kOneD, BF_GS1_COMPOSITE, true},
      {{BARCODE_MICROQR, "Quorvex"}, family::kAnyQr, BF_MICRO_QR, true},
      {{BARCODE_MICROQR, "Quorvex"}, family::kAnyQr, BF_DATAMATRIX, false},
      {{BARCODE_POSTNET, "12345"}, family::kPostal, BF_POSTNET, true},
      {{BARCODE_POSTNET, "12345"}, family::kPostal, BF_PHARMACODE_TWO_TRACK, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.request.symbology << " for formats " << std::hex << c.formats);
    const test::Picture picture = test::DrawSymbol(c.request, 3);
    EXPECT_EQ(Scan(picture, c.family, false, c.formats) != nullptr, c.found);
  }
  const QVMatrix image(10, 10, kPaper);
  EXPECT_EQ(QCR_BarcodeZoneDirectScanLocator(image, {BF_PDF417}).OneDExcludedBoxes(), nullptr);
  EXPECT_EQ(QCR_BarcodeZoneDirectScanLocator(image, {BF_CODE_128}).OneDExcludedBoxes(), nullptr);
  QCR_BarcodeZoneDirectScanLocator both(image, {BF_PDF417 | BF_CODE_128});
  EXPECT_NE(both.OneDExcludedBoxes(), nullptr);
}

// An area found on the first pass is found again on the turned one: the areas known so far are forgotten.
TEST(DirectScan, ForgetsTheAreasOfTheFirstPassOnTheTurnedImage) {
  const QVMatrix image = test::Binary(test::DrawSymbol({BARCODE_QRCODE, "Quorvex"}, 4));
  QCR_BarcodeZoneDirectScanLocator locator(image, {BF_QR_CODE});
  const auto firstFound = [&] {
    for (const int row : PlanScanRows(image.GetRows(), 2, 2)) {
      if (const auto area = locator.ScanRow(row, {0, image.GetCols() - 1})) return row;
    }
    return -1;
  };
  const int row = firstFound();
  ASSERT_GE(row, 0);
  EXPECT_FALSE(locator.ScanRow(row, {0, image.GetCols() - 1}));  // the same area again
  locator.UseTurnedImage(image);
  EXPECT_TRUE(locator.ScanRow(row, {0, image.GetCols() - 1}));
}

// Four bars in a row are taken for postal bars only while the widest holds at most 0.3 of their width. Every fourth
// bar of a Postnet symbol of 4-pixel modules is widened into the gap after it: by a pixel it holds 5 of 17 (0.29),
// more than a quarter, and the band is found; by two it holds 6 of 18 (0.33) beside a gap of half a module, and no
// window of four bars is taken.
TEST(DirectScan, TakesFourBarsForPostalWhileTheWidestHoldsAtMostThreeTenths) {
  for (const auto& [widening, found] : {std::pair(1, true), std::pair(2, false)}) {
    const test::Picture picture = test::DrawSymbol({BARCODE_POSTNET, "12345"}, 4);
    QVMatrix image = test::Binary(picture);
    // The row along the foot of the bars crosses every one of them.
    const int foot = picture.corners[3].y - 2;
    std::vector<int> barEnds;
    for (int x = 1; x < image.GetCols(); ++x) {
      if (!image.IsInk({x, foot}) && image.IsInk({x - 1, foot})) barEnds.push_back(x);
    }
    for (std::size_t bar = 3; bar < barEnds.size(); bar += 4) {
      for (int y = 0; y < image.GetRows(); ++y) {
        if (image.IsInk({barEnds[bar] - 1, y})) image.Fill({barEnds[bar], y, widening, 1}, kInk);
      }
    }
    QCR_BarcodeZoneDirectScanLocator locator(image, {BF_POSTALCODE});
    bool isFound = false;
    for (const int row : PlanScanRows(image.GetRows(), 2, 2)) {
      const QVRef<QCR_CodeArea> area = locator.ScanRow(row, {0, image.GetCols() - 1});
      isFound = isFound || (area && area->format.Has(family::kPostal));
    }
    EXPECT_EQ(isFound, found) << widening;
  }
}

// A band of tall bars carries its bars on one side of its centre line; a four-state band on both. The box runs from
// the outer line of a side with bars to the centre line, or across both sides, and lies along the code; its lines
// lie on the bars and the confidence is the centre line's uniformity.
TEST(DirectScan, FindsTheSidesOfAPostalBand) {
  const struct {
    int symbology;
    const char* text;
    PostalKind kind;
    std::size_t points;
  } cases[] = {{BARCODE_POSTNET, "12345", PostalKind::TwoState, 4},
               {BARCODE_RM4SCC, "ABC123", PostalKind::FourState, 6}};
  for (const auto& c : cases) {
    for (const double degrees : {0.0, 7.0}) {
      const test::Picture picture = test::Turned(test::DrawSymbol({c.symbology, c.text}, 3), degrees);
      const auto area = Scan(picture, family::kPostal, false, BF_POSTALCODE);
      ASSERT_TRUE(area) << c.symbology << ' ' << degrees;
      EXPECT_EQ(area->postal.kind, c.kind) << c.symbology << ' ' << degrees;
      EXPECT_EQ(area->postal.probePoints.size(), c.points) << c.symbology << ' ' << degrees;
      EXPECT_NEAR(area->angle, degrees, 1) << c.symbology << ' ' << degrees;
      EXPECT_NEAR(area->moduleSize, 3, 0.1) << c.symbology << ' ' << degrees;
      EXPECT_GE(area->format.Confidence(family::kPostal), 90) << c.symbology << ' ' << degrees;
      // The centre line ends within a module and the lengthening of the symbol's first and last bar; the outer lines
      // lie on the symbol, no more than two modules from the centre line: the first lines past the edge of the band.
      const auto& points = area->postal.probePoints;
      const QV_LineSegmentEnhanced centre(points[0], points[1]);
      const QuadPoints& corners = picture.corners;
      EXPECT_LE(QV_LineSegmentEnhanced(corners[0], corners[3]).CalcAbsDistanceToPoint(centre.Start()), 5)
          << c.symbology << ' ' << degrees;
      EXPECT_LE(QV_LineSegmentEnhanced(corners[1], corners[2]).CalcAbsDistanceToPoint(centre.End()), 5)
          << c.symbology << ' ' << degrees;
      for (std::size_t i = 2; i + 1 < points.size(); i += 2) {
        const QVPoint middle = MidPoint(points[i], points[i + 1]);
        EXPECT_TRUE(IsPointInsideQuad(middle, corners)) << c.symbology << ' ' << degrees << " line " << i / 2;
        EXPECT_LT(centre.CalcAbsDistanceToPoint(middle), 2 * 3 + 0.5)
            << c.symbology << ' ' << degrees << " line " << i / 2;
      }
    }
  }
}

// Forty bars of three pixels cross a band; some of them also stand above or below it, in an uneven pattern. The area
// is made once the centre line holds, and the scan is refused when no side carries bars.
TEST(DirectScan, CountsTheSidesOfAPostalBandThatCarryBars) {
  constexpr int kLeft = 30, kBandTop = 40, kBandRows = 10, kSideRows = 15;
  const struct {
    bool above;
    bool below;
    bool found;
    std::size_t points;
    bool speckled = false;
  } cases[] = {{false, false, false, 2},
               {true, false, true, 4},
               {false, true, true, 4},
               {true, true, true, 6},
               {false, true, true, 4, true}};
  for (const auto& c : cases) {
    QVMatrix image(90, 300, kPaper);
    for (int bar = 0; bar < 40; ++bar) {
      const int x = kLeft + 6 * bar;
      image.Fill({x, kBandTop, 3, kBandRows}, kInk);
      if (bar % 3 == 2) continue;
      if (c.above) image.Fill({x, kBandTop - kSideRows, 3, kSideRows}, kInk);
      if (c.below) image.Fill({x, kBandTop + kBandRows, 3, kSideRows}, kInk);
    }
    // A row of fine print in the side, with many more runs than bars, is passed over.
    for (int x = kLeft; c.speckled && x < kLeft + 6 * 40; x += 10) {
      image.Fill({x, kBandTop + kBandRows + 3, 10, 1}, kPaper);
      image.Fill({x, kBandTop + kBandRows + 3, 2, 1}, kInk);
      image.Fill({x + 4, kBandTop + kBandRows + 3, 2, 1}, kInk);
    }
    QVContourImg source(image);
    source.SetOptionBarcodeFormat(BF_POSTALCODE);
    QCRPostCodeDirectScanLocator locator(source);
    EXPECT_EQ(locator.ScanRuns(kBandTop + kBandRows / 2, kLeft, kLeft + 6 * 4 - 4), c.found) << c.above << c.below;
    ASSERT_TRUE(locator.CurrentArea()) << c.above << c.below;
    const QCR_CodeArea& area = *locator.CurrentArea();
    EXPECT_EQ(area.postal.probePoints.size(), c.points) << c.above << c.below;
    EXPECT_EQ(area.moduleSize, 3) << c.above << c.below;
    if (!c.found) continue;
    EXPECT_EQ(area.postal.kind, c.above && c.below ? PostalKind::FourState : PostalKind::TwoState);
    // The box spans the sides with bars, a few pixels past the band's edges, and for one side the centre line.
    const QVRect box = area.GetBoundingRect();
    const int centre = kBandTop + kBandRows / 2, top = kBandTop - 4, bottom = kBandTop + kBandRows + 4;
    EXPECT_NEAR(box.y, c.above ? top : centre, 1.5) << c.above << c.below;
    // Past the fine print, the first line is compared with the one before it.
    EXPECT_NEAR(box.y + box.height - 1, c.below ? bottom + (c.speckled ? 2 : 0) : centre, 1.5) << c.above << c.below;
    // The quadrilateral starts, left to right, on the upper side line of a four-state band, on the lower one of a
    // band with bars below only, and on the centre line of one with bars above only.
    const int firstLine = c.above ? (c.below ? top : centre) : bottom + (c.speckled ? 2 : 0);
    EXPECT_NEAR(area.GetVertex(0).y, firstLine, 1.5) << c.above << c.below;
    EXPECT_NEAR(area.GetVertex(1).y, firstLine, 1.5) << c.above << c.below;
    EXPECT_LT(area.GetVertex(0).x, area.GetVertex(1).x) << c.above << c.below;
  }
}

// The band's two edges need only run within 10 degrees of each other: a band whose lower edge falls by 5 degrees, with
// the bars' lower ends, while its upper edge stays level is taken as a level one is.
TEST(DirectScan, TakesAPostalBandWhoseEdgesRunWithinTenDegrees) {
  constexpr int kLeft = 30, kBandTop = 40, kBandRows = 10, kSideRows = 15;
  for (const auto& [degrees, found] : {std::pair{0.0, true}, std::pair{5.0, true}}) {
    QVMatrix image(160, 300, kPaper);
    for (int bar = 0; bar < 40; ++bar) {
      const int x = kLeft + 6 * bar;
      const int fall = static_cast<int>(std::lround(std::tan(degrees * std::numbers::pi / 180) * 6 * bar));
      image.Fill({x, kBandTop, 3, kBandRows + fall}, kInk);
      if (bar % 3 != 2) image.Fill({x, kBandTop - kSideRows, 3, kSideRows}, kInk);
    }
    QVContourImg source(image);
    source.SetOptionBarcodeFormat(BF_POSTALCODE);
    QCRPostCodeDirectScanLocator locator(source);
    EXPECT_EQ(locator.ScanRuns(kBandTop + kBandRows / 2, kLeft, kLeft + 6 * 4 - 4), found) << degrees;
  }
}

// A postal code has at most 80 bars: a band of 80 is taken, one of 81 is refused however well its bars line up.
TEST(DirectScan, RefusesAPostalBandOfMoreThanEightyBars) {
  constexpr int kLeft = 30, kBandTop = 40, kBandRows = 10, kSideRows = 15;
  for (const auto& [bars, found] : {std::pair{80, true}, std::pair{81, false}}) {
    QVMatrix image(90, kLeft * 2 + 6 * bars, kPaper);
    for (int bar = 0; bar < bars; ++bar) {
      const int x = kLeft + 6 * bar;
      image.Fill({x, kBandTop, 3, kBandRows}, kInk);
      if (bar % 3 != 2) image.Fill({x, kBandTop - kSideRows, 3, kSideRows}, kInk);
    }
    QVContourImg source(image);
    source.SetOptionBarcodeFormat(BF_POSTALCODE);
    QCRPostCodeDirectScanLocator locator(source);
    EXPECT_EQ(locator.ScanRuns(kBandTop + kBandRows / 2, kLeft, kLeft + 6 * 4 - 4), found) << bars;
  }
}

// Bars of twelve or ten pixels stand below the band, narrowed a little from the third row past its edge. The side line
// is the first that crosses the same bars as the line before it, with an ink change of at most a tenth of the bar
// width per run, counted in whole pixels: narrowed by three pixels, 81 pixels over 53 runs is one pixel a run, which
// bars of ten pixels still allow.
TEST(DirectScan, TakesTheSideLineWhereTheInkChangesByATenthOfABarPerRun) {
  constexpr int kLeft = 30, kBandTop = 40, kBandRows = 10, kSideRows = 15, kPitch = 18;
  const struct {
    int bar;
    int narrowing;
    int sideLine;
  } cases[] = {{12, 0, kBandTop + kBandRows + 2},
               {12, 3, kBandTop + kBandRows + 2},
               {12, 4, kBandTop + kBandRows + 4},
               {10, 3, kBandTop + kBandRows + 2}};
  for (const auto& c : cases) {
    const int kBar = c.bar;
    QVMatrix image(90, 800, kPaper);
    for (int bar = 0; bar < 40; ++bar) {
      const int x = kLeft + kPitch * bar;
      image.Fill({x, kBandTop, kBar, kBandRows}, kInk);
      if (bar % 3 == 2) continue;
      image.Fill({x, kBandTop + kBandRows, kBar, 2}, kInk);
      image.Fill({x, kBandTop + kBandRows + 2, kBar - c.narrowing, kSideRows - 2}, kInk);
    }
    QVContourImg source(image);
    source.SetOptionBarcodeFormat(BF_POSTALCODE);
    QCRPostCodeDirectScanLocator locator(source);
    // The window ends two pixels short of a space's end, where the lengthened line ends on it.
    ASSERT_TRUE(locator.ScanRuns(kBandTop + kBandRows / 2, kLeft, kLeft + kPitch * 4 - 3)) << c.narrowing;
    const auto& points = locator.CurrentArea()->postal.probePoints;
    ASSERT_EQ(points.size(), 4u) << c.narrowing;
    EXPECT_EQ(points[2].y, c.sideLine) << c.narrowing;
    EXPECT_EQ(points[3].y, c.sideLine) << c.narrowing;
  }
}

TEST(DirectScan, VisitsTheMiddleFirstAndKeepsOutOfKnownAreas) {
  const std::vector<int> rows = PlanScanRows(100, 0, 2);
  EXPECT_EQ(rows.size(), 31u);
  EXPECT_EQ(std::vector(rows.begin(), rows.begin() + 8), (std::vector{47, 23, 71, 11, 35, 59, 83, 5}));
  EXPECT_EQ(PlanScanRows(100, 25, 2), (std::vector{49, 24, 74}));
  // A stride over half the image still scans one row, except in the pass over the turned image.
  EXPECT_EQ(PlanScanRows(100, 60, 2), (std::vector{59}));
  EXPECT_TRUE(PlanScanRows(100, 60, 1).empty());
  EXPECT_EQ(PlanScanRows(100, 200, 1).size(), 31u);
  const ScanBox box{36, 64, 100, 199};
  EXPECT_EQ(FreeStretchesOfRow(35, 400, {&box, 1}).size(), 1u);
  EXPECT_EQ(FreeStretchesOfRow(36, 400, {&box, 1}).back().first, 200);
  // Boxes that overlap leave the stretches between their sorted bounds.
  const ScanBox boxes[] = {{36, 64, 150, 299}, {40, 60, 100, 199}};
  const std::vector<ColumnRange> stretches = FreeStretchesOfRow(50, 400, boxes);
  std::vector<std::pair<int, int>> bounds;
  for (const ColumnRange& stretch : stretches) bounds.emplace_back(stretch.first, stretch.last);
  EXPECT_THAT(bounds, testing::ElementsAre(std::pair{0, 99}, std::pair{149, 200}, std::pair{300, 399}));
}

// A decoded barcode over rows 40 to 60 and columns 100 to 199 keeps rows 36 to 64 out of those columns; a stretch
// between boxes is scanned only from 20 columns end minus start.
TEST(DirectScan, KeepsOutOfABoxAroundAKnownAreaAndScansNoShortStretch) {
  const ScanBox box = ExclusionBoxAround(QV_Quad({100, 40}, {199, 40}, {199, 60}, {100, 60}));
  EXPECT_EQ(std::tuple(box.top, box.bottom, box.left, box.right), std::tuple(36, 64, 100, 199));
  const struct {
    int row;
    std::vector<std::pair<int, int>> stretches;
  } kRows[] = {{35, {{0, 399}}}, {36, {{0, 99}, {200, 399}}}, {64, {{0, 99}, {200, 399}}}, {65, {{0, 399}}}};
  for (const auto& c : kRows) {
    std::vector<std::pair<int, int>> stretches;
    for (const ColumnRange& stretch : FreeStretchesOfRow(c.row, 400, {&box, 1}))
      stretches.emplace_back(stretch.first, stretch.last);
    EXPECT_EQ(stretches, c.stretches) << c.row;
  }
  EXPECT_TRUE(IsWorthScanning({100, 120}));
  EXPECT_FALSE(IsWorthScanning({100, 119}));
  // In the pass over the image turned a quarter, the box lies across the turned image's rows 200 to 299.
  const ScanBox turned = TurnedBox(box, QVTransform::CalRotateTransformMat(400, 100, 90).matrix);
  EXPECT_EQ(std::tuple(turned.top, turned.bottom, turned.left, turned.right), std::tuple(200, 299, 36, 64));
}

// A linear area's box reaches over the bars beyond its top and bottom edges: each edge moves out a 32nd of the two
// side edges at a time (2 for a low area) while its line still crosses bars, and by a fifth of the height at most.
TEST(DirectScan, StretchesALinearAreaAlongItsBarsByAFifthOfItsHeightAtMost) {
  enum class Ink { Bars, Solid, None };
  const struct {
    Ink ink;
    int inkTop, inkBottom;  // rows that the ink covers
    int areaTop, areaBottom;
    int top, bottom;  // where the edges end up
  } kCases[] = {
      {Ink::Bars, 0, 199, 75, 125, 66, 134},   // 50 high: three steps of 3 in a budget of 10
      {Ink::Bars, 0, 199, 95, 105, 93, 107},   // 10 high: one step of 2 in a budget of 2
      {Ink::Bars, 70, 130, 75, 125, 69, 131},  // an edge stops one step past the end of the bars
      {Ink::Solid, 0, 199, 75, 125, 75, 125},  // a line on solid ink does not move
      {Ink::None, 0, 199, 75, 125, 75, 125},   // nor does one on background
  };
  for (const auto& c : kCases) {
    QVMatrix image(200, 200, kPaper);
    if (c.ink != Ink::None) {
      const int barWidth = c.ink == Ink::Bars ? 4 : 160;
      for (int x = 20; x < 180; x += 2 * barWidth)
        image.Fill(QVRect(x, c.inkTop, barWidth, c.inkBottom - c.inkTop + 1), kInk);
    }
    const QV_Quad area({40, c.areaTop}, {160, c.areaTop}, {160, c.areaBottom}, {40, c.areaBottom});
    const QV_Quad box = ExtendOneDAreaAlongBars(image, area);
    EXPECT_EQ(box.GetVertex(0), QVPoint(40, c.top)) << c.areaTop << " " << c.inkTop;
    EXPECT_EQ(box.GetVertex(1), QVPoint(160, c.top)) << c.areaTop << " " << c.inkTop;
    EXPECT_EQ(box.GetVertex(2), QVPoint(160, c.bottom)) << c.areaTop << " " << c.inkTop;
    EXPECT_EQ(box.GetVertex(3), QVPoint(40, c.bottom)) << c.areaTop << " " << c.inkTop;
  }
}

// An edge moves only while its line is more than a quarter and less than three quarters ink: a line of exactly a
// quarter or exactly three quarters stays where it is.
TEST(DirectScan, LeavesAnEdgeWhoseInkShareIsExactlyAQuarterOrThreeQuarters) {
  for (const bool sparse : {true, false}) {
    QVMatrix image(200, 200, kPaper);
    // Columns 40 to 159 hold one ink column in four, or three in four.
    for (int x = 40; x < 160; ++x) {
      if ((x % 4 == 0) == sparse) image.Fill(QVRect(x, 0, 1, 200), kInk);
    }
    const QV_Quad area({40, 75}, {159, 75}, {159, 125}, {40, 125});
    ASSERT_FLOAT_EQ(CalcForegroundRatioOnSegment(image, area.GetEdge(0)), sparse ? 0.25f : 0.75f);
    const QV_Quad box = ExtendOneDAreaAlongBars(image, area);
    EXPECT_EQ(box.GetVertex(0), QVPoint(40, 75)) << sparse;
    EXPECT_EQ(box.GetVertex(2), QVPoint(159, 125)) << sparse;
  }
}

// Rows of codes drawn from their module widths, `pitch` pixels a module, each `height` rows high, the first at `top`
// and the others below it at the given gaps; every code starts at column `left`. Answers the end of each code.
struct StackedRows {
  QVMatrix image{1, 1};
  std::vector<int> rights;
};

StackedRows DrawStackedRows(const std::vector<std::string>& texts, int left, int top, int height, int gap, int pitch) {
  StackedRows drawn{QVMatrix(top + static_cast<int>(texts.size()) * (height + gap) + top, 700, kPaper), {}};
  int y = top;
  for (const std::string& text : texts) {
    int x = left;
    bool ink = true;
    for (const int modules : test::WidthsOf(BARCODE_CODE128, text)) {
      if (ink) drawn.image.Fill({x, y, pitch * modules, height}, kInk);
      x += pitch * modules;
      ink = !ink;
    }
    drawn.rights.push_back(x - 1);
    y += height + gap;
  }
  return drawn;
}

// From a patch of a few bars inside the middle code, the trace finds both of its end bars, its own row of codes
// however close the longer and the shorter codes above and below it lie: probes turned into a neighbour see other
// runs and lose the vote. With a run limit above 39 the corners move off the background onto the end bars.
TEST(StackedZone, TracesTheMiddleCodeOutToItsEndBarsBetweenNeighbours) {
  constexpr int kLeft = 60;
  constexpr int kTop = 40;
  constexpr int kHeight = 48;
  const struct {
    std::vector<std::string> texts;
    int gap;
    int runLimit;
  } kCases[] = {
      {{"Stacked rows"}, 0, 20},
      {{"Longer line of text", "Stacked rows", "Short"}, 3, 20},
      {{"Short", "Stacked rows", "Longer line of text"}, 3, 20},
      {{"Longer line of text", "Stacked rows", "Short"}, 3, 45},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.texts.front() << ", gap " << c.gap << ", limit " << c.runLimit);
    const StackedRows drawn = DrawStackedRows(c.texts, kLeft, kTop, kHeight, c.gap, 2);
    const int middle = static_cast<int>(c.texts.size()) / 2;
    const int top = kTop + middle * (kHeight + c.gap);
    // A few bars in from the start, on rows a third and two thirds down the code.
    const int patchLeft = kLeft + 2 * 11;
    const QuadPoints patch{
        {{patchLeft, top + 16}, {patchLeft + 24, top + 16}, {patchLeft + 24, top + 32}, {patchLeft, top + 32}}};
    const std::optional<QuadPoints> corners = TraceStackedZone(drawn.image, patch, c.runLimit, 0);
    ASSERT_TRUE(corners);
    for (const int i : {0, 3}) EXPECT_NEAR((*corners)[i].x, kLeft, 1) << i;
    for (const int i : {1, 2}) EXPECT_NEAR((*corners)[i].x, drawn.rights[middle], 1) << i;
    for (const int i : {0, 1}) EXPECT_NEAR((*corners)[i].y, top + 16, 4) << i;
    for (const int i : {2, 3}) EXPECT_NEAR((*corners)[i].y, top + 32, 4) << i;
  }
}

// A side whose probes would be shorter than 15 pixels is given up at once, and with it the trace. Each side is first
// moved out by a pixel, so a patch whose side lies 15 pixels from the image's border has probes of 15 pixels there,
// and one 14 pixels away has none: at the left, from column 14 down to 0; at the right, from 685 to the last column.
TEST(StackedZone, GivesUpASideWhoseProbesAreShorterThanFifteenPixels) {
  constexpr int kTop = 40;
  constexpr int kLastColumn = 699;
  int length = 0;
  for (const int modules : test::WidthsOf(BARCODE_CODE128, "Stacked rows")) length += modules;
  for (const bool right : {false, true}) {
    for (const int margin : {14, 15}) {
      SCOPED_TRACE(testing::Message() << (right ? "right" : "left") << ", " << margin << " pixels from the border");
      // One pixel a module: the start character's 11 modules lie left of the patch, the stop's 13 right of it.
      const int patchLeft = right ? kLastColumn - margin - 24 : margin;
      const int codeLeft = right ? patchLeft + 24 + 13 - length + 1 : patchLeft - 11;
      const StackedRows drawn = DrawStackedRows({"Stacked rows"}, codeLeft, kTop, 48, 0, 1);
      ASSERT_EQ(drawn.image.GetCols(), kLastColumn + 1);
      const QuadPoints patch{
          {{patchLeft, kTop + 16}, {patchLeft + 24, kTop + 16}, {patchLeft + 24, kTop + 32}, {patchLeft, kTop + 32}}};
      const std::optional<QuadPoints> corners = TraceStackedZone(drawn.image, patch, 20, 0);
      ASSERT_EQ(corners.has_value(), margin >= 15);
      if (!corners) continue;
      // The side by the border reaches the end bar there.
      for (const int i : right ? std::array{1, 2} : std::array{0, 3}) {
        EXPECT_NEAR((*corners)[i].x, right ? drawn.rights[0] : codeLeft, 1) << i;
      }
    }
  }
}

// Bars and spaces of four pixels each, and a patch whose left side leans by one of them: its upper corner stands
// at the end of a space, its lower one at the end of a bar. The probes from them see the same widths, the lower one a
// run more, so the lower corner ends on the space beside the first bar. With a run limit above 39 it moves inwards
// onto the next bar, four pixels on; with a lower limit it stays.
TEST(StackedZone, MovesCornersOnBackgroundInwardsOnlyAboveARunLimitOf39) {
  constexpr int kLeft = 60;
  constexpr int kTop = 40;
  QVMatrix image(130, 400, kPaper);
  for (int bar = 0; bar < 30; ++bar) image.Fill({kLeft + 8 * bar, kTop, 4, 48}, kInk);
  const int lastColumn = kLeft + 8 * 29 + 3;
  // The sides move out by a pixel before their probes start: these start at columns 91 (a space) and 95 (a bar).
  const QuadPoints patch{{{92, kTop + 16}, {200, kTop + 16}, {200, kTop + 32}, {96, kTop + 32}}};
  ASSERT_EQ(image.at(91, kTop + 16), kPaper);
  ASSERT_EQ(image.at(95, kTop + 32), kInk);
  for (const auto& [runLimit, inwards] : {std::pair{20, 0}, std::pair{39, 0}, std::pair{40, 4}}) {
    SCOPED_TRACE(runLimit);
    const std::optional<QuadPoints> corners = TraceStackedZone(image, patch, runLimit, 0);
    ASSERT_TRUE(corners);
    EXPECT_EQ((*corners)[0].x, kLeft);
    EXPECT_EQ((*corners)[3].x, kLeft + 4 + inwards);
    EXPECT_EQ((*corners)[1].x, lastColumn);
    EXPECT_EQ((*corners)[2].x, lastColumn);
  }
}

// Left of the patch the upper rows hold bars and spaces of 4 pixels, the lower rows of 5: the probes agree run by run
// (a pixel apart), but the lower one's runs drift outwards, so the line through their last agreeing ends leans away
// from the patch's upright side. Such positions count for nothing: the left corners stay one above the other, as they
// do where both rows hold equal bars, rather than follow the drift.
TEST(StackedZone, RefusesProbesWhoseAgreeingEndsLeanAwayFromTheSide) {
  constexpr int kTop = 40;
  constexpr int kPatchLeft = 120;
  for (const int lowerWidth : {4, 5}) {
    SCOPED_TRACE(lowerWidth);
    QVMatrix image(130, 400, kPaper);
    for (int bar = 0; bar < 20; ++bar) image.Fill({kPatchLeft + 8 * bar, kTop, 4, 48}, kInk);
    for (int bar = 1; bar <= 8; ++bar) {
      image.Fill({kPatchLeft - 8 * bar, kTop, 4, 24}, kInk);
      image.Fill({kPatchLeft - 2 * lowerWidth * bar, kTop + 24, lowerWidth, 24}, kInk);
    }
    const QuadPoints patch{{{kPatchLeft + 1, kTop + 16},
                            {kPatchLeft + 100, kTop + 16},
                            {kPatchLeft + 100, kTop + 32},
                            {kPatchLeft + 1, kTop + 32}}};
    const std::optional<QuadPoints> corners = TraceStackedZone(image, patch, 20, 0);
    ASSERT_TRUE(corners);
    EXPECT_EQ((*corners)[0].x, (*corners)[3].x);
    EXPECT_LT((*corners)[0].x, kPatchLeft);
  }
}

// The votes of one side: counts well below one that six tenths of the mode's positions support are dropped; the mode
// is the count of most positions, the larger of equals, and holds only over three tenths of all positions; a count
// below four fifths of it is a miss, and two misses end a sweep once it exceeds 19; the side keeps the smallest
// count held by a fifth of the mode's positions.
TEST(StackedZone, VotesForTheRunCountOfASide) {
  const struct {
    const char* rule;
    std::vector<std::pair<int, int>> before;  // votes before a first update of the mode
    std::vector<std::pair<int, int>> after;   // and between it and a second one
    int mode;
    std::optional<int> chosen;
  } kCases[] = {
      {"support of six tenths drops smaller counts", {{20, 10}}, {{30, 6}}, 30, 30},
      {"below it they stay", {{20, 10}}, {{30, 5}}, 20, 20},
      {"a tie goes to the larger count", {{20, 4}, {22, 4}}, {}, 22, 20},
      {"three tenths of the positions are not enough", {{10, 3}, {11, 3}, {12, 3}, {13, 2}}, {}, -1, 10},
      {"more are", {{10, 3}, {11, 3}, {12, 4}}, {}, 12, 10},
      {"a smaller count with a fifth of the mode's positions is kept", {{20, 2}, {22, 10}}, {}, 22, 20},
      {"one with less is not", {{20, 1}, {22, 10}}, {}, 22, 22},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rule);
    RunCountVotes votes;
    for (const auto& [count, positions] : c.before)
      for (int i = 0; i < positions; ++i) votes.Add(count);
    votes.UpdateMode();
    for (const auto& [count, positions] : c.after)
      for (int i = 0; i < positions; ++i) votes.Add(count);
    votes.UpdateMode();
    EXPECT_EQ(votes.Mode(), c.mode);
    EXPECT_EQ(votes.ChosenCount(), c.chosen);
  }
  EXPECT_EQ(RunCountVotes().ChosenCount(), std::nullopt);

  const auto withMode = [](int count) {
    RunCountVotes votes;
    for (int i = 0; i < 5; ++i) votes.Add(count);
    votes.UpdateMode();
    return votes;
  };
  EXPECT_TRUE(withMode(20).IsMiss(15));
  EXPECT_FALSE(withMode(20).IsMiss(16));
  EXPECT_TRUE(withMode(20).IsMiss(0));
  EXPECT_FALSE(RunCountVotes().IsMiss(1));
  EXPECT_TRUE(withMode(20).MissesEndSweep(2));
  EXPECT_FALSE(withMode(20).MissesEndSweep(1));
  EXPECT_FALSE(withMode(19).MissesEndSweep(2));
}

}  // namespace
}  // namespace quorvex::qcr
