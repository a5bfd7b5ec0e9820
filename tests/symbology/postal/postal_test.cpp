#include "symbology/postal/postal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ranges>

#include "platform/imaging/image_process.h"
#include "quorvex/barcode_format.h"
#include "settings/format_specification.h"
#include "support/code_areas.h"
#include "support/function_log.h"
#include "symbology/postal/bar_contours.h"
#include "symbology/postal/four_state_decoder.h"
#include "symbology/postal/four_state_symbol.h"
#include "symbology/postal/two_state_decoder.h"
#include "symbology/postal/two_track_decoder.h"

namespace quorvex::qcr {
namespace {

constexpr int kModule = 4;

QVRef<codec::Result> Decode(const test::Picture& picture, uint64_t formats) {
  QCR_CodeArea area = test::UprightArea(picture, family::kPostal, kModule);
  area.postal.kind = PostalKind::Undetermined;
  return DecodeMultiStateCodes(area, test::Binary(picture), {.formats = formats});
}

// The picture of a symbol seen at a slant: each row slides right by `lean` pixels for each row it lies below `pivot`
// (left for a negative lean), rounded, on a white canvas `grow` columns wider. The corners slide with their rows.
test::Picture Leaning(const test::Picture& upright, double lean, int pivot, int grow) {
  const int rows = upright.gray.GetRows(), cols = upright.gray.GetCols();
  const auto shift = [&](int y) { return MathUtils::round(lean * (y - pivot)); };
  test::Picture leaning{QVMatrix(rows, cols + grow, 255), {}};
  for (int y = 0; y < rows; ++y) leaning.gray.Paste(upright.gray.View({0, y, cols, 1}), {shift(y), y});
  for (int k = 0; k < 4; ++k) {
    leaning.corners[k] = {upright.corners[k].x + shift(upright.corners[k].y), upright.corners[k].y};
  }
  return leaning;
}

// The picture of a symbol whose bars lean the more the further right they stand, as the bars of a symbol seen at a
// slant do towards one end: a row slides right by `lean` times its distance below `pivot` times the share of the width
// that lies left of a pixel, on a white canvas `grow` columns wider.
test::Picture Fanning(const test::Picture& upright, double lean, int pivot, int grow) {
  const int rows = upright.gray.GetRows(), cols = upright.gray.GetCols();
  const auto stretch = [&](int y) { return 1 + lean * (y - pivot) / cols; };
  test::Picture fanning{QVMatrix(rows, cols + grow, 255), {}};
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols + grow; ++x) {
      const int from = MathUtils::round(x / stretch(y));
      if (from >= 0 && from < cols) fanning.gray.at(x, y) = upright.gray.at(from, y);
    }
  }
  for (int k = 0; k < 4; ++k) {
    const QVPoint corner = upright.corners[k];
    fanning.corners[k] = {MathUtils::round(corner.x * stretch(corner.y)), corner.y};
  }
  return fanning;
}

// The picture of a symbol seen at a slant along its length: it grows towards its right end, where a module is
// `1 + 2 * growth` times as wide as at its left end.
test::Picture Widening(const test::Picture& upright, double growth) {
  const int rows = upright.gray.GetRows(), cols = upright.gray.GetCols();
  const double rate = growth / cols;
  const auto to = [&](double x) { return x + rate * x * x; };
  const int width = static_cast<int>(std::ceil(to(cols)));
  test::Picture widening{QVMatrix(rows, width, 255), {}};
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < width; ++x) {
      const int from = rate == 0 ? x : static_cast<int>((std::sqrt(1 + 4 * rate * x) - 1) / (2 * rate));
      if (from < cols) widening.gray.at(x, y) = upright.gray.at(from, y);
    }
  }
  for (int k = 0; k < 4; ++k) {
    widening.corners[k] = {MathUtils::round(to(upright.corners[k].x)), upright.corners[k].y};
  }
  return widening;
}

TEST(MultiStateCodes, TellsTheKindsApartEitherWayUp) {
  struct Case {
    int symbology;
    std::string data;
    uint64_t format;
    std::string text;
  };
  const Case kCases[] = {
      {BARCODE_POSTNET, "12362", BF_POSTNET, "123626"},  // reads 393690 from the wrong end
      {BARCODE_POSTNET, "55555123457", BF_POSTNET, "555551234573"},
      {BARCODE_PLANET, "4012345678901", BF_PLANET, "40123456789010"},
      {BARCODE_USPS_IMAIL, "01234567094987654321-01234", BF_USPSINTELLIGENTMAIL, "0123456709498765432101234"},
      {BARCODE_RM4SCC, "SN34RD1A", BF_RM4SCC, "SN34RD1A"},
  };
  for (const Case& c : kCases) {
    for (const int angle : {0, 180}) {
      const test::Picture picture = test::Turned(test::DrawSymbol({c.symbology, c.data}, kModule, 1), angle);
      const auto result = Decode(picture, BF_POSTALCODE | BF_PHARMACODE_TWO_TRACK);
      ASSERT_TRUE(result) << c.data << " at " << angle;
      EXPECT_EQ(std::tie(result->format, result->text, result->angle), std::tie(c.format, c.text, angle));
      EXPECT_EQ(RoundPoint(result->points[0]), picture.corners[0]);
      EXPECT_EQ(result->moduleSize, kModule);
      EXPECT_FALSE(Decode(picture, BF_POSTALCODE & ~c.format));
    }
  }
}

TEST(MultiStateCodes, SymbolsWithoutAStartCarryBothReadings) {
  const auto kix = Decode(test::DrawSymbol({BARCODE_KIX, "0Z5U"}, kModule, 1), BF_KIX);
  ASSERT_TRUE(kix && kix->extraResults.size() == 1);
  EXPECT_EQ(kix->text, "0Z5U");
  EXPECT_EQ(kix->extraResults[0]->text, "U50Z");
  EXPECT_EQ(kix->extraResults[0]->angle, 180);
  EXPECT_NE(kix->extraResults[0]->reversed, kix->reversed);

  const auto pharmacode = Decode(test::DrawSymbol({BARCODE_PHARMA_TWO, "32"}, kModule, 2), BF_PHARMACODE_TWO_TRACK);
  ASSERT_TRUE(pharmacode && pharmacode->extraResults.size() == 1);
  EXPECT_EQ(pharmacode->text, "32");
  EXPECT_EQ(pharmacode->extraResults[0]->text, "18");
}

// Read along three lines laid across a loose area, the symbol's corners come from its bars, not from the area.
TEST(MultiStateCodes, FourStateCornersFollowTheProbeLines) {
  const test::Picture picture = test::DrawSymbol({BARCODE_RM4SCC, "SN34RD1A"}, kModule, 6);
  const int right = picture.gray.GetCols() - 1, bottom = picture.gray.GetRows() - 1;
  test::Picture loose = picture;
  loose.corners = {QVPoint{0, 0}, QVPoint{right, 0}, QVPoint{right, bottom}, QVPoint{0, bottom}};
  const QCR_CodeArea area = test::UprightArea(loose, family::kPostal, kModule);
  const int top = picture.corners[0].y, height = picture.corners[3].y - top;
  const auto across = [&](int y) { return QV_LineSegmentEnhanced({0, y}, {right, y}); };
  const auto result =
      QCRFourStateBarcodeDecoder(area, test::Binary(picture), {.formats = BF_RM4SCC})
          .DecodeFromProbeSegments(across(top + height / 2), across(top + height * 5 / 6), across(top + height / 6));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "SN34RD1A");
  ASSERT_EQ(result->points.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(result->points[k].x, picture.corners[k].x, 2) << k;
    EXPECT_NEAR(result->points[k].y, picture.corners[k].y, 3) << k;
  }
}

TEST(MultiStateCodes, RowsThatGrazeTheTipsOfTheBarsMoveTowardsTheMiddle) {
  // The upper row lies a quarter of the height above the middle, a sixteenth nearer when the caller's row holds 10 runs
  // or fewer, and another sixteenth nearer when it crosses 3 runs shorter than a third of a bar. The nearer row is
  // cleared but for a column of the first `slivers` ascenders (none cleared at -1); a line along the bottom joins the
  // descenders, so that their outlines read nothing.
  const std::string data = "SN34RD1A";
  const test::Picture picture = test::DrawSymbol({BARCODE_RM4SCC, data}, kModule, 2);
  const QVMatrix binary = test::Binary(picture);
  const int rows = binary.GetRows(), quarter = rows / 4, nearer = rows / 2 - quarter + quarter / 4;
  const QCR_CodeArea area = test::UprightArea(picture, family::kPostal, kModule);
  const RunList blank = QCRFourStateBarcodeDecoder(area, binary, {}).ProbeRow(0);
  ASSERT_EQ(blank.size(), 1u);
  const auto isInkRow = [&](int y) {
    return std::ranges::any_of(std::views::iota(0, binary.GetCols()), [&](int x) { return binary.at(x, y) == kInk; });
  };
  int bottom = rows - 1;
  while (bottom > 0 && !isInkRow(bottom)) --bottom;
  struct Case {
    int slivers;
    size_t givenRuns;  // copies of the blank row's run in the caller's upper row
    bool read;
  };
  const Case kCases[] = {{-1, 0, true}, {-1, 10, true}, {-1, 11, false}, {3, 0, true}, {2, 0, false}};
  for (const Case& c : kCases) {
    QVMatrix image = binary.Clone();
    image.Fill({picture.corners[0].x, bottom, picture.corners[1].x - picture.corners[0].x, 1}, kInk);
    if (c.slivers >= 0) {
      image.Fill({0, nearer, image.GetCols(), 1}, 0);
      int slivers = 0;
      for (int x = 1; x < image.GetCols() && slivers < c.slivers; ++x) {
        if (binary.at(x, nearer) != kInk || binary.at(x - 1, nearer) == kInk) continue;
        image.at(x, nearer) = kInk;
        ++slivers;
      }
    }
    const RunList upper(c.givenRuns, blank.front());
    const auto result = QCRFourStateBarcodeDecoder(area, image, {.formats = BF_RM4SCC}).DecodeBars(upper, {});
    EXPECT_EQ(result ? result->text : "", c.read ? data : "") << c.slivers << " " << c.givenRuns;
  }
}

TEST(MultiStateCodes, ProbeSegmentsHalveTheScoreOfBarsThatNeitherOuterLineMeets) {
  // Along rows a tracker is scored by its width alone; along probe segments its width score is averaged with the 0 of
  // its fit to the outer lines. Scored bar by bar, the Intelligent Mail reading then has trackers of 50 at worst.
  const test::Picture picture = test::DrawSymbol({BARCODE_USPS_IMAIL, "01234567094987654321"}, kModule, 2);
  const QVMatrix binary = test::Binary(picture);
  const QCR_CodeArea area = test::UprightArea(picture, family::kPostal, kModule);
  const DecodeHints hints{.formats = BF_USPSINTELLIGENTMAIL};  // the decoder keeps a reference to its hints
  const QCRFourStateBarcodeDecoder decoder(area, binary, hints);
  const int top = picture.corners[0].y, height = picture.corners[3].y - top, right = binary.GetCols() - 1;
  const auto across = [&](int y) { return QV_LineSegmentEnhanced({0, y}, {right, y}); };
  const auto rows = decoder.DecodeBars({}, {});
  const auto segments =
      decoder.DecodeFromProbeSegments(across(top + height / 2), across(top + height * 5 / 6), across(top + height / 6));
  ASSERT_TRUE(rows && segments);
  EXPECT_EQ(segments->text, rows->text);
  // A fifth of the confidence is the worst bar's score, so that trackers of 50 take 10 from it at least.
  EXPECT_LE(segments->confidence, 90);
  EXPECT_LT(segments->confidence, rows->confidence);
}

TEST(MultiStateCodes, FourStateResultsTakeTheirBytesAndModuleFromTheBars) {
  // Decoded from states alone: an area 81 pixels wide holds 12 KIX bars of 81 / 23 = 3.5 pixels a module, a bar and a
  // gap each. Fewer than 10 bars are no symbol, also where they would read as KIX. Australia Post's bytes are the text
  // without the separators put between its fields.
  const auto statesOf = [](int symbology, const std::string& data) {
    const QVMatrix modules = test::EncodeModules({symbology, data});
    BarStateList bars;
    for (int x = 0; x < modules.GetCols(); x += 2)
      bars.push_back({MakeBarState(modules.at(x, 0), modules.at(x, 2)), 90});
    return bars;
  };
  test::Picture picture{QVMatrix(20, 100), {QVPoint{0, 0}, QVPoint{81, 0}, QVPoint{81, 10}, QVPoint{0, 10}}};
  const QCR_CodeArea area = test::UprightArea(picture, family::kPostal, kModule);
  const QVMatrix image(20, 100);
  const DecodeHints hints{.formats = BF_POSTALCODE};
  const QCRFourStateBarcodeDecoder decoder(area, image, hints);
  struct Case {
    int symbology;
    std::string data, text, bytes;
    int moduleSize;
  };
  const Case kCases[] = {
      {BARCODE_KIX, "0Z5", "0Z5", "0Z5", 4},
      {BARCODE_KIX, "0Z", "", "", 0},
      {BARCODE_AUSPOST, "39987520", "11,39987520,50 25 52 50", "113998752050255250", 1},
  };
  for (const Case& c : kCases) {
    const auto result = decoder.DecodeStateRecords(statesOf(c.symbology, c.data));
    EXPECT_EQ(result ? result->text : "", c.text) << c.data;
    if (!result) continue;
    EXPECT_EQ(std::string(result->rawBytes.begin(), result->rawBytes.end()), c.bytes) << c.data;
    EXPECT_EQ(result->moduleSize, c.moduleSize) << c.data;
  }
}

TEST(MultiStateCodes, TryFourStatesWhenTwoStatesGiveNothing) {
  // Wide quiet zones leave the outer rows blank, so the rows alone take the symbol for a two-state one.
  for (const int quietZone : {6, 12}) {
    const auto result = Decode(test::DrawSymbol({BARCODE_RM4SCC, "SN34RD1A"}, kModule, quietZone), BF_POSTALCODE);
    EXPECT_EQ(result ? result->text : "", "SN34RD1A") << quietZone;
  }
}

TEST(MultiStateCodes, ProbeRowsLieAtSharesOfTheHeight) {
  EXPECT_EQ(GenericProbeRows(61), (std::array{18, 25, 35, 42}));
  EXPECT_EQ(GenericProbeRows(60), (std::array{18, 27, 33, 42}));

  // Row y holds y one-pixel bars, so each count of bars (not of runs) tells its row: the rows lie a fifth of 103 rows
  // apart, in whole rows.
  constexpr int kRows = 103;
  QVMatrix image(kRows, 2 * kRows + 2, 0);
  for (int y = 0; y < kRows; ++y) {
    for (int bar = 0; bar < y; ++bar) image.at(2 * bar + 1, y) = 255;
  }
  const QCR_CodeArea area(image.GetCols(), kRows);
  EXPECT_EQ(CountPostalBarsPerProbeLine(area, image, 4), (std::vector{20, 40, 60, 80}));
}

// Rows of runs given as (pixel length, index on the line).
RunList Runs(std::initializer_list<std::pair<int, int>> runs) {
  RunList list;
  for (const auto& [length, index] : runs) list.push_back({.index = index, .length = length});
  return list;
}

TEST(MultiStateCodes, RowsOrderByTheirFirstDifferingRun) {
  struct Case {
    RunList a, b;
    bool bFirst;
  };
  const Case kCases[] = {
      {Runs({{3, 0}, {5, 1}}), Runs({{3, 0}, {6, 1}}), true},   // b's second run is longer
      {Runs({{3, 0}, {6, 1}}), Runs({{3, 0}, {5, 1}}), false},  // a's is
      {Runs({{4, 1}}), Runs({{4, 0}}), true},                   // equal lengths: the earlier run first
      {Runs({{4, 0}}), Runs({{4, 1}}), false},
      {Runs({{3, 0}, {5, 1}}), Runs({{3, 0}}), true},  // a row that starts the other comes first
      {Runs({{3, 0}}), Runs({{3, 0}, {5, 1}}), false},
      {Runs({{3, 0}, {5, 1}}), Runs({{3, 0}, {5, 1}}), false},
      {{}, {}, false},
  };
  for (const Case& c : kCases) EXPECT_EQ(CompareRunLists(c.a, c.b), c.bFirst) << &c - kCases;
}

BarStateList PostnetBars(const std::string& data) {
  const QVMatrix modules = test::EncodeModules({BARCODE_POSTNET, data});
  BarStateList bars;
  for (int x = 0; x < modules.GetCols(); x += 2) bars.push_back({MakeBarState(modules.at(x, 0), true), 90});
  return bars;
}

class Postnet : public testing::Test {
 protected:
  const QCR_CodeArea m_area;
  const QVMatrix m_image;
  const DecodeHints m_hints{.formats = BF_POSTNET};
  const QCRTwoStateBarcodeDecoder m_decoder{m_area, m_image, m_hints};
};

TEST_F(Postnet, RefusesTheDigitsBeforeAMisreadOne) {
  // The first six digits make a valid short symbol.
  BarStateList bars = PostnetBars("755445041");
  EXPECT_TRUE(m_decoder.DecodeStateRecords(bars, false));
  bars[34].state = BarState::Full;
  EXPECT_FALSE(m_decoder.DecodeStateRecords(bars, false));
}

TEST_F(Postnet, RefusesAFrameThatLeavesBarsOfTheSymbolOutside) {
  // What is left of a longer symbol whose outer digits were misread: bars beyond a frame that reads as a ZIP code.
  const BarStateList zip = PostnetBars("12345");
  for (const size_t left : {4, 5}) {
    for (const bool atStart : {true, false}) {
      BarStateList bars = zip;
      bars.insert(atStart ? bars.begin() : bars.end(), left, {BarState::Descender, 90});
      const auto result = m_decoder.DecodeStateRecords(bars, false);
      EXPECT_EQ(result ? result->text : "", left < 5 ? "123455" : "") << left << " bars, at start " << atStart;
    }
  }
}

// Planet marks the half bars where Postnet marks the full ones; the frame bars are full in both.
BarStateList PlanetBars(const std::string& data) {
  BarStateList bars = PostnetBars(data);
  for (size_t i = 1; i + 1 < bars.size(); ++i) {
    bars[i].state = bars[i].state == BarState::Full ? BarState::Descender : BarState::Full;
  }
  return bars;
}

TEST(TwoStateStates, ReadOnlyWholeSymbolsOfTheirLengthsAndCheckDigit) {
  struct Case {
    const char* what;
    BarStateList bars;
    uint64_t formats;
    MirrorMode mirror;
    std::string text;
  };
  BarStateList tooFew = PostnetBars("12345");
  tooFew.resize(19);
  BarStateList wrongCheck = PostnetBars("12345");  // check digit 5 made a 6 (positions 1 and 2)
  for (size_t i = 0; i < 5; ++i) wrongCheck[26 + i].state = i == 1 || i == 2 ? BarState::Full : BarState::Descender;
  BarStateList oneMark = PostnetBars("12345");  // the 4 (positions 1 and 4) loses a mark
  oneMark[20].state = BarState::Descender;
  BarStateList reversed = PostnetBars("12345");
  std::ranges::reverse(reversed);

  const Case kCases[] = {
      {"19 records", tooFew, BF_POSTNET, MM_BOTH, ""},
      {"32 bars", PostnetBars("12345"), BF_POSTNET, MM_NORMAL, "123455"},
      {"37 bars", PostnetBars("123456"), BF_POSTNET, MM_NORMAL, "1234569"},
      {"52 bars", PostnetBars("123456789"), BF_POSTNET, MM_NORMAL, "1234567895"},
      {"62 bars", PostnetBars("12345678901"), BF_POSTNET, MM_NORMAL, "123456789014"},
      {"42 bars, 8 digits", PostnetBars("1234567"), BF_POSTNET, MM_NORMAL, ""},
      {"57 bars, 11 digits", PostnetBars("1234567890"), BF_POSTNET, MM_NORMAL, ""},
      {"Postnet disabled", PostnetBars("12345"), BF_PLANET, MM_NORMAL, ""},
      {"wrong check digit", wrongCheck, BF_POSTNET, MM_NORMAL, ""},
      {"group of one mark", oneMark, BF_POSTNET, MM_BOTH, ""},
      {"Planet 62 bars", PlanetBars("12345678901"), BF_PLANET, MM_NORMAL, "123456789014"},
      {"Planet 72 bars", PlanetBars("1234567890123"), BF_PLANET, MM_NORMAL, "12345678901239"},
      {"Planet 52 bars", PlanetBars("123456789"), BF_PLANET | BF_POSTNET, MM_BOTH, ""},
      {"reversed, normal only", reversed, BF_POSTNET, MM_NORMAL, ""},
      {"reversed, mirror only", reversed, BF_POSTNET, MM_MIRROR, "123455"},
      {"reversed, both", reversed, BF_POSTNET, MM_BOTH, "123455"},
      {"forward, mirror only", PostnetBars("12345"), BF_POSTNET, MM_MIRROR, ""},
  };
  const QCR_CodeArea area;
  const QVMatrix noImage;
  for (const Case& c : kCases) {
    QCR_BarcodeFormatSpecification specification;
    specification.mirrorMode = c.mirror;
    const QCR_BarcodeFormatSpecification* list[] = {&specification};
    const DecodeHints hints{.formats = c.formats, .formatSpecifications = list};
    const auto result = QCRTwoStateBarcodeDecoder(area, noImage, hints).DecodeStateRecords(c.bars, false);
    EXPECT_EQ(result ? result->text : "", c.text) << c.what;
  }
}

// Rows through the two tracks, in units of a hundredth of a bar width, starting with a space. Two bars narrower than
// half a bar width may be specks; a third makes the rows no tracks of a pharmacode.
TEST(TwoTrackPharmacode, ThreeNarrowBarsInARowAreNoLayout) {
  const auto row = [](std::vector<int> lengths) {
    RunList runs;
    int start = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
      runs.push_back({.normalizedLength = lengths[i], .normalizedStart = start, .color = i % 2 == 1 ? 255 : 0});
      start += lengths[i];
    }
    return runs;
  };
  const RunList full = row({100, 100, 100, 100, 100, 100, 100, 100, 100});
  EXPECT_TRUE(IsTwoTrackPharmaLayout(100, row({100, 40, 100, 40, 100, 100, 100, 100, 100}), full));
  EXPECT_FALSE(IsTwoTrackPharmaLayout(100, row({100, 40, 100, 40, 100, 40, 100, 100, 100}), full));
}

TEST(TwoTrackPharmacode, FindsLowerBarsWhereTheInkHasSpread) {
  test::Picture picture = test::DrawSymbol({BARCODE_PHARMA_TWO, "67401"}, 8, 2);
  picture.gray = QVBlur::Morphology(picture.gray, MorphOperation::Erode, MorphShape::Rectangle, 4, 1);
  const auto result = Decode(picture, BF_PHARMACODE_TWO_TRACK);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "67401");
}

TEST(TwoTrackPharmacode, ReadsTracksOfEqualBarCountsWhoseGapsInkHasNarrowed) {
  // Ink spread by a pixel narrows each gap to below a bar's width, though not to half of it: the symbol still reads.
  for (const char* value : {"28", "76", "91", "163"}) {
    test::Picture picture = test::DrawSymbol({BARCODE_PHARMA_TWO, value}, kModule, 2);
    picture.gray = QVBlur::Morphology(picture.gray, MorphOperation::Erode, MorphShape::Rectangle, 2, 1);
    const auto result = Decode(picture, BF_PHARMACODE_TWO_TRACK);
    EXPECT_EQ(result ? result->text : "", value);
  }
}

TEST(TwoTrackPharmacode, TakesNoLowerBarFromTheSpaceBesideABarOfBothTracks) {
  // Bars all of both tracks (3279 is 3333333 in base three), thinner than their spaces, with a band across the lower
  // middle row drawn a little to the right, as where a misplaced area crosses the bars aslant: that row shows every bar
  // reaching into the space after it, less than one bar width from the upper middle row's bar. The band ends with the
  // symbol. Such a space holds no bar of the lower track, which would stand in its middle; taken for one, it read as
  // 1992903, a value of alternating states.
  constexpr int kModule = 8, kShift = 5;
  const test::Picture upright = test::DrawSymbol({BARCODE_PHARMA_TWO, "3279"}, kModule, 2);
  test::Picture shifted = {QVBlur::Morphology(upright.gray, MorphOperation::Dilate, MorphShape::Rectangle, 2, 1),
                           upright.corners};
  const int rows = shifted.gray.GetRows(), right = upright.corners[1].x;
  const QVMatrix source = shifted.gray.Clone();
  for (int y = MathUtils::round(0.5 * rows); y < MathUtils::round(0.64 * rows); ++y) {
    for (int x = kShift; x <= right; ++x) shifted.gray.at(x, y) = source.at(x - kShift, y);
  }
  const auto result = Decode(shifted, BF_PHARMACODE_TWO_TRACK);
  if (result) {
    EXPECT_EQ(result->text, "3279");
  }
}

TEST(TwoTrackPharmacode, GivesNoValueWhereABarThatMissesTheLowerRowMayLeanAwayFromIt) {
  // Bars thinner than their spaces, leaning by 0.3 pixels a row: at the lower middle row each bar of both tracks has
  // moved into the space beside it and the lower row misses it, so that it looks like a bar of the upper track alone.
  // All of 3279 (3333333 in base three) read as 2186 (2222222), and 40000 as 39271.
  struct Case {
    std::string value;
    int module;
    int thinning;
    double lean;
  };
  const Case kCases[] = {{"3279", 6, 2, 0.3},  {"3279", 6, 2, -0.3}, {"3279", 8, 3, 0.3}, {"3279", 8, 3, -0.3},
                         {"40000", 6, 2, 0.3}, {"40000", 6, 3, 0.3}, {"40000", 8, 3, 0.3}};
  for (const Case& c : kCases) {
    const test::Picture drawn = test::DrawSymbol({BARCODE_PHARMA_TWO, c.value}, c.module, 2);
    const QVMatrix thin = QVBlur::Morphology(drawn.gray, MorphOperation::Dilate, MorphShape::Rectangle, c.thinning, 1);
    const int top = drawn.corners[0].y, height = drawn.corners[3].y - top;
    test::Picture leaning = {thin.Clone(), drawn.corners};
    for (int y = top; y <= top + height; ++y) {
      for (int x = 0; x < leaning.gray.GetCols(); ++x) {
        leaning.gray.at(x, y) = thin.at(std::clamp(MathUtils::round(x - c.lean * (y - top)), 0, thin.GetCols() - 1), y);
      }
    }
    const auto result = Decode(leaning, BF_PHARMACODE_TWO_TRACK);
    if (result) {
      EXPECT_EQ(result->text, c.value) << c.module << " pixels, thinned by " << c.thinning << ", leaning by " << c.lean;
    }
  }
}

TEST(TwoTrackPharmacode, GivesNoWrongValueForBarsThatLeanAcrossTheRows) {
  // Seen at a slant, the bars lean against an upright area: the lower row meets a full bar beside its upper part. The
  // window of a bar no wider than most is empty, so the outer rows are asked about the whole middle of the bar: with
  // coarse modules, a full first bar of 78389 that leans by half its width read as one of the upper track alone, and
  // a full bar of 88260 that leans the other way, half its width off at the upper row, was refused as a lower bar.
  struct Case {
    std::string value;
    int module;
    std::vector<double> leans;
    std::vector<double> read;  // those that must still give the value
  };
  const Case kCases[] = {{"88260", kModule, {0.0, 0.2, 0.3, -0.2}, {0.0, -0.2}},
                         {"78389", 2 * kModule, {0.0, 0.1, 0.2, 0.25, 0.3, -0.15}, {0.0}}};
  for (const Case& c : kCases) {
    const test::Picture upright = test::DrawSymbol({BARCODE_PHARMA_TWO, c.value}, c.module, 2);
    const int top = upright.corners[0].y, height = upright.corners[3].y - top;
    for (const double lean : c.leans) {
      test::Picture leaning = {upright.gray.Clone(), upright.corners};
      for (int y = top; y <= top + height; ++y) {
        for (int x = 0; x < leaning.gray.GetCols(); ++x) {
          const int from = std::clamp(MathUtils::round(x - lean * (y - top)), 0, leaning.gray.GetCols() - 1);
          leaning.gray.at(x, y) = upright.gray.at(from, y);
        }
      }
      const auto result = Decode(leaning, BF_PHARMACODE_TWO_TRACK);
      if (std::ranges::find(c.read, lean) != c.read.end()) {
        ASSERT_TRUE(result) << c.value << " leaning by " << lean;
      }
      if (result) {
        EXPECT_EQ(result->text, c.value) << "leaning by " << lean;
      }
    }
  }
}

TEST(TwoTrackPharmacode, GivesNoWrongValueForALowerBarThatReachesIntoTheUpperTrack) {
  // In a small blurred picture the top of a lower-track bar spreads past the upper middle row, though not as far as
  // the upper row, and a speck in the quiet zone evens the rows' run counts: the bar must not pass for one of both
  // tracks. The last bar but one of 86190 is of the lower track alone, between bars of both.
  const test::Picture upright = test::DrawSymbol({BARCODE_PHARMA_TWO, "86190"}, kModule, 2);
  ASSERT_EQ(Decode(upright, BF_PHARMACODE_TWO_TRACK)->text, "86190");
  const int rows = upright.gray.GetRows(), top = upright.corners[0].y, height = upright.corners[3].y - top;
  const auto isLowerOnly = [&](int x) {
    return upright.gray.at(x, top + height * 3 / 4) < 128 && upright.gray.at(x, top + height / 4) >= 128;
  };
  int last = upright.corners[1].x;
  while (!isLowerOnly(last)) --last;
  for (const double reach : {0.4, 0.36}) {
    test::Picture spread = {upright.gray.Clone(), upright.corners};
    for (int x = last; isLowerOnly(x); --x) {
      for (int y = MathUtils::round(reach * rows); y < top + height / 2; ++y) spread.gray.at(x, y) = 0;
    }
    const int upperRow = MathUtils::trunc(0.3 * rows), speck = upright.corners[1].x + kModule;
    spread.gray.at(speck, upperRow) = spread.gray.at(speck + 1, upperRow) = 0;
    const auto result = Decode(spread, BF_PHARMACODE_TWO_TRACK);
    if (result) {
      EXPECT_EQ(result->text, "86190") << "lower bar reaching up to " << reach;
    }
  }
}

TEST(TwoTrackPharmacode, RefusesValuesThatWouldOverflow) {
  QCR_CodeArea area;
  area.moduleSize = kModule;
  const QVMatrix image;
  const DecodeHints hints;
  const QCRTwoTrackPharmaCodeDecoder decoder(area, image, hints);
  EXPECT_EQ(decoder.DecodeStateRecords(BarStateList(19))->text, "1743392199");
  EXPECT_FALSE(decoder.DecodeStateRecords(BarStateList(20)));
}

TEST(BarContours, FollowAWavySymbol) {
  const QVMatrix straight = test::Binary(test::DrawSymbol({BARCODE_USPS_IMAIL, "01234567094987654321"}, kModule, 2));
  QVMatrix wavy(straight.GetRows(), straight.GetCols());
  for (int x = 0; x < straight.GetCols(); ++x) {
    wavy.Paste(straight.View({x, 0, 1, straight.GetRows()}), {x, MathUtils::round(6 * std::sin(x / 60.0))});
  }
  const auto symbol = ReadFourStateSymbol(ExtractBarStates(wavy, 0), {BF_POSTALCODE});
  ASSERT_TRUE(symbol);
  EXPECT_EQ(symbol->translation.text, "01234567094987654321");
}

TEST(BarContours, ReadASymbolWhoseFullBarsSpanTheCutOut) {
  // Cut out tightly, the full bars are as tall as the image, taller than any height the histogram counts: no common
  // full height is found, and each bar is then judged by its neighbour alone, not all taken for full bars.
  struct Case {
    int symbology;
    std::string data;
    std::string text;
  };
  const Case kCases[] = {
      {BARCODE_USPS_IMAIL, "01234567094987654321", "01234567094987654321"},
      {BARCODE_RM4SCC, "SN34RD1A", "SN34RD1A"},
      {BARCODE_AUSPOST, "39987520", "11,39987520,50 25 52 50"},
  };
  constexpr int kRows = 64;
  for (const Case& c : kCases) {
    const QVMatrix drawn = test::Binary(test::DrawSymbol({c.symbology, c.data}, kModule, 2));
    int top = drawn.GetRows(), bottom = 0;
    for (int y = 0; y < drawn.GetRows(); ++y) {
      for (int x = 0; x < drawn.GetCols(); ++x) {
        if (drawn.at(x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    QVMatrix tight(kRows, drawn.GetCols());
    for (int y = 0; y < kRows; ++y) {
      tight.Paste(drawn.View({0, top + y * (bottom + 1 - top) / kRows, drawn.GetCols(), 1}), {0, y});
    }
    const auto symbol = ReadFourStateSymbol(ExtractBarStates(tight, 0), {BF_POSTALCODE});
    ASSERT_TRUE(symbol) << c.data;
    EXPECT_EQ(symbol->translation.text, c.text);
  }
}

// Bars drawn by hand, left to right, three pixels apart on an image `rows` high. At 50 rows a full bar spans rows 5 to
// 44, an ascender 5 to 29, a descender 20 to 44 and a tracker 20 to 29; other heights scale these. A bar may be moved
// down, or given its own rows.
struct HandBar {
  BarState state;
  int down = 0;
  int width = 3;
  int top = -1, bottom = -1;
};

QVMatrix DrawHandBars(const std::vector<HandBar>& bars, int rows = 50) {
  constexpr int kGap = 3;
  const auto row = [rows](int at50) { return at50 * rows / 50; };
  int cols = kGap;
  for (const HandBar& bar : bars) cols += bar.width + kGap;
  QVMatrix image(rows, cols);
  int x = kGap;
  for (const HandBar& bar : bars) {
    int top = HasAscender(bar.state) ? row(5) : row(20), bottom = HasDescender(bar.state) ? row(44) : row(29);
    if (bar.top >= 0) top = bar.top, bottom = bar.bottom;
    image.Fill({x, top + bar.down, bar.width, bottom - top + 1}, kInk);
    x += bar.width + kGap;
  }
  image.SetBinary(true);
  return image;
}

std::vector<HandBar> CycledHandBars(int count) {
  constexpr BarState kCycle[] = {BarState::Full,      BarState::Tracker, BarState::Ascender, BarState::Tracker,
                                 BarState::Descender, BarState::Full,    BarState::Tracker,  BarState::Descender,
                                 BarState::Ascender,  BarState::Tracker};
  std::vector<HandBar> bars;
  for (int i = 0; i < count; ++i) bars.push_back({kCycle[i % std::size(kCycle)]});
  return bars;
}

std::vector<BarState> StatesOf(const BarStateList& records) {
  std::vector<BarState> states;
  for (const BarStateRecord& record : records) states.push_back(record.state);
  return states;
}

TEST(BarContours, JudgeEachBarByWhereItsEndsLieAgainstItsNeighbour) {
  using enum BarState;
  const std::vector<HandBar> cycled = CycledHandBars(20);
  std::vector<BarState> cycledStates;
  for (const HandBar& bar : cycled) cycledStates.push_back(bar.state);
  const auto with = [&](std::vector<HandBar> bars, size_t at, HandBar bar) {
    bars.insert(bars.begin() + at, bar);
    return bars;
  };
  const auto statesWith = [&](size_t at, BarState state) {
    std::vector<BarState> states = cycledStates;
    states.insert(states.begin() + at, state);
    return states;
  };
  // Few bars, so that one bar makes a common height.
  const std::vector<HandBar> onlyFirstTracker{{Tracker}, {Full},     {Ascender},  {Descender},
                                              {Full},    {Ascender}, {Descender}, {Full}};
  struct Case {
    const char* name;
    std::vector<HandBar> bars;
    std::vector<BarState> states;
    int rows = 50;
  };
  // The walk goes both ways from the last tracker, so that a bar left of it is judged against its right neighbour.
  const Case kCases[] = {
      {"every step between the four states", cycled, cycledStates},
      // The tracker height here is 10, so ends that differ by 3 rows are the same, and by 4 rows they are not.
      {"a tracker 3 rows below the one before", with(cycled, 1, {Tracker, 3}), statesWith(1, Tracker)},
      {"a tracker 4 rows below the one before", with(cycled, 1, {Tracker, 4}), cycledStates},
      {"a full bar 4 rows below a full bar", with(cycled, 1, {Full, 4}), statesWith(1, Full)},
      {"a bar of full height lower than the ascender beside it", with(cycled, 2, {Tracker, 0, 3, 10, 49}),
       statesWith(2, Full)},
      // At 30 rows the image is first stretched to 40, so that 3 rows become 4.
      {"a tracker 3 rows below the one before, 30 rows high", with(cycled, 1, {Tracker, 3}), cycledStates, 30},
      {"the only bar of tracker height is the first one", onlyFirstTracker, {}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(StatesOf(ExtractBarStates(DrawHandBars(c.bars, c.rows), 0)), c.states) << c.name;
  }
  // With a second tracker, the last one, the walk has a start.
  const std::vector<BarState> twoTrackers{Tracker, Full, Ascender, Descender, Full, Tracker, Ascender, Descender, Full};
  EXPECT_EQ(StatesOf(ExtractBarStates(DrawHandBars(with(onlyFirstTracker, 5, {Tracker})), 0)), twoTrackers);
}

TEST(BarContours, LookFurtherFromTheMiddleAmongTheBarsOfTheLongestSymbol) {
  // A short bar at the top of the image lies farther from the middle than a quarter of its height, but within 0.35 of
  // it: among 65 outlines or more it is a bar, an ascender beside a full bar; among fewer it is passed over.
  const HandBar shortBar{BarState::Ascender, 0, 3, 5, 15};
  for (const int count : {63, 64}) {
    std::vector<HandBar> bars = CycledHandBars(count);
    bars.insert(bars.begin() + 5, shortBar);
    const std::vector<BarState> states = StatesOf(ExtractBarStates(DrawHandBars(bars), 0));
    ASSERT_FALSE(states.empty()) << count;
    EXPECT_EQ(states.size(), count == 64 ? bars.size() : bars.size() - 1) << count;
    if (count == 64) {
      EXPECT_EQ(states[5], BarState::Ascender);
    }
  }
}

TEST(BarContours, KeepAWideBarLeftOfTheTrackerAsAFullBarOfItsWidthsScore) {
  // Left of the last tracker, a bar more than twice as wide as it is not judged: it stays a full bar, of which nothing
  // was seen reaching up or down, and is scored by its width alone, as its ends lie far from those of full bars.
  std::vector<HandBar> bars = CycledHandBars(20);
  bars[1] = {BarState::Tracker, 0, 7};
  const QVMatrix image = DrawHandBars(bars);
  BarStateList records;
  const std::vector<std::string> logged = test::FunctionLogLines(
      "ascendValue", [&] { records = ExtractBarStates(image, 0); }, 9);
  ASSERT_EQ(records.size(), bars.size());
  EXPECT_EQ(records[1].state, BarState::Full);
  const int meanWidth = (3 * 19 + 7) / 20;
  const int widthScore = static_cast<int>((meanWidth - std::abs(meanWidth - 7)) * 100.0f / meanWidth);
  EXPECT_EQ(records[1].score, static_cast<int>(widthScore * 0.2));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "ascendValue : 10100100101010010010");
}

TEST(BarContours, TellWhenLeaningBarsComeOutOfOrder) {
  // Leaning bars of unequal heights start in another order than their middles lie in: an ascender's outline can start
  // right of the full bar after it. Taken in the order of their left edges, such bars swap.
  const test::Picture upright = test::DrawSymbol({BARCODE_KIX, "9289AI8534"}, kModule, 2);
  bool inDoubt = true;
  const auto straight = ReadFourStateSymbol(ExtractBarStates(test::Binary(upright), 0, &inDoubt), {BF_KIX});
  ASSERT_TRUE(straight);
  EXPECT_EQ(straight->translation.text, "9289AI8534");
  EXPECT_FALSE(inDoubt);

  constexpr double kLean = 0.6;
  const int rows = upright.gray.GetRows();
  const test::Picture leaning = Leaning(upright, -kLean, rows - 1, MathUtils::round(kLean * rows));
  const auto leant = ReadFourStateSymbol(ExtractBarStates(test::Binary(leaning), 0, &inDoubt), {BF_KIX});
  EXPECT_TRUE(inDoubt);
  ASSERT_TRUE(leant);
  EXPECT_NE(leant->translation.text, "9289AI8534");
  // KIX has no check to catch the swap, so the decoder gives no reading rather than that one.
  EXPECT_FALSE(Decode(leaning, BF_KIX));
}

TEST(BarContours, LeaningRoyalMailBarsOutOfOrderGiveNoReading) {
  // The check character sums the rows and the columns of the characters, so two characters changed by swapped bars
  // can keep it: leaning bars swap many pairs at once, and these symbols then read as other texts whose check holds.
  struct Case {
    std::string data, swapped;
  };
  const Case kCases[] = {{"U2S6", "U2Z6"}, {"E6HB661", "S6HB661"}, {"WPD0OREQ", "WPR7VRSQ"}};
  constexpr double kLean = 0.6;
  for (const Case& c : kCases) {
    const test::Picture upright = test::DrawSymbol({BARCODE_RM4SCC, c.data}, kModule, 2);
    const int rows = upright.gray.GetRows();
    const test::Picture leaning = Leaning(upright, -kLean, rows - 1, MathUtils::round(kLean * rows));
    bool inDoubt = false;
    const auto leant = ReadFourStateSymbol(ExtractBarStates(test::Binary(leaning), 0, &inDoubt), {BF_RM4SCC});
    ASSERT_TRUE(leant) << c.data;
    EXPECT_EQ(leant->translation.text, c.swapped);
    EXPECT_TRUE(inDoubt) << c.data;
    EXPECT_FALSE(Decode(leaning, BF_RM4SCC)) << c.data;
  }
}

TEST(BarContours, TellWhenALeaningAscenderStartsLeftOfTheDescenderBeforeIt) {
  // Bars leaning so far that a descender's outline starts right of the ascender after it, while the two are as tall
  // and so as wide: by their left edges and by their centres alike the ascender comes first, and each descender and
  // ascender pair swaps ("Z1MZ1Z" reads "Z6RZ6Z"). Only where they cross the trackers' rows do they lie in order. The
  // data puts no tracker or descender before an ascender or a full bar, whose swaps the centres would show.
  const std::string data = "Z1MZ1Z";
  const test::Picture upright = test::DrawSymbol({BARCODE_KIX, data}, kModule, 2);
  constexpr double kLean = 0.75;
  const test::Picture leaning = Leaning(upright, kLean, 0, upright.gray.GetRows());
  bool inDoubt = false;
  const auto leant = ReadFourStateSymbol(ExtractBarStates(test::Binary(leaning), 0, &inDoubt), {BF_KIX});
  ASSERT_TRUE(leant);
  EXPECT_EQ(leant->translation.text, "Z6RZ6Z");
  EXPECT_TRUE(inDoubt);
  EXPECT_FALSE(Decode(leaning, BF_KIX));
}

TEST(BarContours, TrustTheOrderOfUprightBarsOnASlope) {
  // Upright bars, thickened by spreading ink so that the gaps narrow, on a symbol that slopes: the trackers at its ends
  // lie wholly above or below the middle row. There the line through a bar's top and bottom points strays sideways,
  // and a tracker could seem to pass the bar after it; the order is judged only on rows both bars span.
  const std::string data = "1231FZ13XHS";
  const QVMatrix straight = test::Binary(test::DrawSymbol({BARCODE_KIX, data}, kModule, 2));
  constexpr int kSpread = 2;
  constexpr int kMargin = 15;
  for (const int drop : {30, -30}) {
    QVMatrix sloped(straight.GetRows() + 2 * kMargin, straight.GetCols());
    for (int x = 0; x < straight.GetCols(); ++x) {
      const int y = kMargin + drop * (x - straight.GetCols() / 2) / straight.GetCols();
      for (int spread = 0; spread <= kSpread && x >= spread; ++spread) {
        for (int row = 0; row < straight.GetRows(); ++row) {
          if (straight.at(x, row)) sloped.at(x - spread, y + row) = 255;
        }
      }
    }
    bool inDoubt = true;
    const auto symbol = ReadFourStateSymbol(ExtractBarStates(sloped, 0, &inDoubt), {BF_KIX});
    ASSERT_TRUE(symbol) << drop;
    EXPECT_EQ(symbol->translation.text, data) << drop;
    EXPECT_FALSE(inDoubt) << drop;
  }
}

TEST(MultiStateCodes, KixBarsLeaningByHalfAPitchAtOneEndKeepTheirText) {
  // Towards the right end the bars lean so far that the lower row crosses a descender about halfway to the next bar:
  // read along the rows, the last descender went to the bar after it ("HMTYNCVSY5G" read "HMTYNCVSYHY", "AB12CD34EF"
  // read "AB12CD34EX"). The outlines of the bars still tell them apart. At a lean of 0.3 the rows read it right.
  struct Case {
    std::string data;
    double lean;
  };
  const Case kCases[] = {{"HMTYNCVSY5G", 0.38}, {"HMTYNCVSY5G", 0.4}, {"AB12CD34EF", 0.36}, {"AB12CD34EF", 0.3}};
  constexpr int kSmallModule = 3;
  for (const Case& c : kCases) {
    const test::Picture upright = test::DrawSymbol({BARCODE_KIX, c.data}, kSmallModule, 2);
    const int rows = upright.gray.GetRows();
    const test::Picture fanning = Fanning(upright, c.lean, rows / 2, MathUtils::round(c.lean * rows));
    QCR_CodeArea area = test::UprightArea(fanning, family::kPostal, kSmallModule);
    area.postal.kind = PostalKind::Undetermined;
    const auto result = DecodeMultiStateCodes(area, test::Binary(fanning), {.formats = BF_KIX});
    ASSERT_TRUE(result) << c.data << " " << c.lean;
    EXPECT_EQ(result->text, c.data) << c.lean;
  }
}

// The first and last column of each bar that crosses row y.
std::vector<std::pair<int, int>> BarsAlongRow(const QVMatrix& binary, int y) {
  std::vector<std::pair<int, int>> bars;
  for (int x = 0; x < binary.GetCols(); ++x) {
    if (binary.at(x, y) == 0) continue;
    if (bars.empty() || bars.back().second + 1 < x) bars.emplace_back(x, x);
    bars.back().second = x;
  }
  return bars;
}

TEST(MultiStateCodes, KixProbeLinesThatStopShortOfTheSymbolGiveNoReading) {
  // Bars that grow along a symbol seen at a slant soon pass the widths that lengthen a probe line, which then stops a
  // character or more before the symbol's end. KIX has no check character and its length varies, so the bars it
  // crosses read as a shorter text ("8758KV2354" read "8758KV235").
  const std::string data = "8758KV2354";
  struct Case {
    double growth;
    int firstBar, lastBar;  // of the 40, where the lines begin and end, in the gap before and after them
    bool reads;
  };
  const Case kCases[] = {{0, 0, 39, true},    {0.5, 0, 39, true},  {0, 0, 35, false},
                         {0.5, 0, 35, false}, {0.5, 4, 39, false}, {0.5, 0, 31, false}};
  for (const Case& c : kCases) {
    const test::Picture picture = Widening(test::DrawSymbol({BARCODE_KIX, data}, kModule, 4), c.growth);
    const QVMatrix binary = test::Binary(picture);
    const int top = picture.corners[0].y, height = picture.corners[3].y - top;
    const std::vector<std::pair<int, int>> bars = BarsAlongRow(binary, top + height / 2);
    ASSERT_EQ(bars.size(), 40u);
    const int left = c.firstBar == 0 ? 0 : (bars[c.firstBar - 1].second + bars[c.firstBar].first) / 2;
    const int right = c.lastBar == 39 ? binary.GetCols() - 1 : (bars[c.lastBar].second + bars[c.lastBar + 1].first) / 2;
    const auto across = [&](int y) { return QV_LineSegmentEnhanced({left, y}, {right, y}); };
    const QCR_CodeArea area = test::UprightArea(picture, family::kPostal, kModule);
    const auto result =
        QCRFourStateBarcodeDecoder(area, binary, {.formats = BF_KIX})
            .DecodeFromProbeSegments(across(top + height / 2), across(top + height * 5 / 6), across(top + height / 6));
    const std::string label =
        std::to_string(c.growth) + " " + std::to_string(c.firstBar) + "-" + std::to_string(c.lastBar);
    if (!c.reads) {
      EXPECT_FALSE(result) << label << " " << result->text;
      continue;
    }
    ASSERT_TRUE(result) << label;
    EXPECT_EQ(result->text, data) << label;
  }
}

TEST(MultiStateCodes, ReadingsOfACutOutThatEndsInsideTheSymbolAreRefused) {
  // An area that stops short of a symbol seen at a slant, where its bars have grown, is cut out with it: the bars of
  // the cut-out, along the rows and by their outlines alike, read as a shorter KIX text ("8758KV2354" read
  // "8758KV235"). The picture that the area was found in shows further bars of the symbol beyond the reading's ends.
  const std::string data = "8758KV2354";
  const test::Picture picture = Widening(test::DrawSymbol({BARCODE_KIX, data}, kModule, 4), 0.5);
  const QVMatrix binary = test::Binary(picture);
  const int top = picture.corners[0].y, height = picture.corners[3].y - top;
  const std::vector<std::pair<int, int>> bars = BarsAlongRow(binary, top + height / 2);
  ASSERT_EQ(bars.size(), 40u);
  struct Case {
    int left, right;  // the outer columns of the cut-out
    std::string cutText;
  };
  const int quietLeft = bars[0].first - 12, quietRight = bars[39].second + 12;
  const Case kCases[] = {{quietLeft, quietRight, data},
                         {quietLeft, (bars[35].second + bars[36].first) / 2, "8758KV235"},  // in a gap
                         {(bars[3].second + bars[4].first) / 2, quietRight, "758KV2354"},
                         {quietLeft, (bars[35].first + bars[35].second) / 2, "8758KV235"}};  // inside a bar
  for (const Case& c : kCases) {
    const int cutTop = top - kModule;
    test::Picture cut{picture.gray.Crop({c.left, cutTop, c.right + 1 - c.left, height + 1 + 2 * kModule}), {}};
    for (int k = 0; k < 4; ++k) {
      cut.corners[k] = {std::clamp(picture.corners[k].x, c.left, c.right) - c.left, picture.corners[k].y - cutTop};
    }
    const std::string label = std::to_string(c.left) + "-" + std::to_string(c.right);
    const QVMatrix cutBinary = test::Binary(cut);
    const auto outlines = ReadFourStateSymbol(ExtractBarStates(cutBinary, 0), {BF_KIX});
    ASSERT_TRUE(outlines) << label;
    EXPECT_EQ(outlines->translation.text, c.cutText) << label;

    QCR_CodeArea area = test::UprightArea(cut, family::kPostal, kModule);
    area.postal.kind = PostalKind::Undetermined;
    area.codeImage = binary;
    area.postal.toCodeImage = Matrix3::Translation(c.left, cutTop);
    const auto result = DecodeMultiStateCodes(area, cutBinary, {.formats = BF_KIX});
    if (c.cutText != data) {
      EXPECT_FALSE(result) << label << " " << result->text;
      continue;
    }
    ASSERT_TRUE(result) << label;
    EXPECT_EQ(result->text, data) << label;
  }
}

TEST(MultiStateCodes, WholeKixReadingsKeepTheirTextWhereTheirEndsLieBesideTheirBars) {
  // The image that an area was found in is thresholded apart from its cut-out, and its bars may be thinner there: the
  // middle of an end bar of the cut-out lands beside that bar, in the gap on the symbol's side, and the bar then
  // passed for a further bar of the symbol. Each bar keeps only the columns from `keepFrom` to `keepTo`.
  const std::string data = "8758KV2354";
  const test::Picture picture = test::DrawSymbol({BARCODE_KIX, data}, kModule, 8);
  const QVMatrix binary = test::Binary(picture);
  struct Case {
    int keepFrom, keepTo;
  };
  const Case kCases[] = {{0, kModule - 1}, {kModule / 2, kModule - 1}, {0, 0}};
  for (const Case& c : kCases) {
    QVMatrix thinner = binary.Clone();
    for (int y = 0; y < binary.GetRows(); ++y) {
      for (int x = 0; x < binary.GetCols(); ++x) {
        if (binary.at(x, y) != kInk || (x > 0 && binary.at(x - 1, y) == kInk)) continue;
        for (int k = 0; k < kModule; ++k) {
          if (k < c.keepFrom || k > c.keepTo) thinner.at(x + k, y) = 0;
        }
      }
    }
    QCR_CodeArea area = test::UprightArea(picture, family::kPostal, kModule);
    area.postal.kind = PostalKind::Undetermined;
    area.codeImage = thinner;
    area.postal.toCodeImage = Matrix3();
    const auto result = DecodeMultiStateCodes(area, binary, {.formats = BF_KIX});
    ASSERT_TRUE(result) << c.keepFrom << "-" << c.keepTo;
    EXPECT_EQ(result->text, data) << c.keepFrom << "-" << c.keepTo;
  }
}

TEST(MultiStateCodes, RoyalMailSymbolsAmongPrintBesideThemKeepTheirText) {
  // A stroke a module or so beside a Royal Mail 4-State symbol is measured as one more bar, among which the symbol is
  // found by its start and stop bars, and its check character vouches for the reading. A part of a longer symbol
  // leaves four bars or more outside its frame, two of them at one end at least, so one bar beside is no sign of one.
  struct Case {
    int module;
    double gapModules;
    bool before, after, tall;  // where the stroke stands, and whether it is as tall as a full bar or a tracker
  };
  const Case kCases[] = {{4, 1, true, false, true},  {4, 1.5, true, false, true}, {6, 1, true, false, true},
                         {4, 1, false, true, false}, {6, 1, false, true, false},  {4, 1, true, true, false}};
  const std::string data = "SN34RD1A";
  for (const Case& c : kCases) {
    test::Picture picture = test::DrawSymbol({BARCODE_RM4SCC, data}, c.module, 12);
    const int top = picture.corners[0].y, height = picture.corners[3].y + 1 - top;
    const int gap = MathUtils::round(c.gapModules * c.module);
    const int from = c.tall ? top : top + height * 3 / 8, to = c.tall ? top + height : top + height * 5 / 8;
    for (int y = from; y < to; ++y) {
      for (int x = 0; x < c.module; ++x) {
        if (c.before) picture.gray.at(picture.corners[0].x - gap - c.module + x, y) = 0;
        if (c.after) picture.gray.at(picture.corners[1].x + 1 + gap + x, y) = 0;
      }
    }
    QCR_CodeArea area = test::UprightArea(picture, family::kPostal, static_cast<float>(c.module));
    area.postal.kind = PostalKind::Undetermined;
    const auto result = DecodeMultiStateCodes(area, test::Binary(picture), {.formats = BF_RM4SCC});
    const std::string label = std::to_string(c.module) + " " + std::to_string(c.gapModules) + " " +
                              std::to_string(c.before) + std::to_string(c.after) + std::to_string(c.tall);
    ASSERT_TRUE(result) << label;
    EXPECT_EQ(result->text, data) << label;
  }
}

TEST(MultiStateCodes, KixBarsWhoseCreditsHoldAreReadAlongTheRows) {
  // Read along the rows these symbols give their text, and their bar outlines give none: a mark beside one end that
  // leans the other way (the rows leave its bar out of the reading), ink joining two neighbouring ascenders along the
  // upper row (one run serves both), and bars that crowd together towards one end.
  constexpr int kSmallModule = 3;
  // On a white canvas `margin` columns wider at either side.
  const auto draw = [](const std::string& data, int margin) {
    const test::Picture symbol = test::DrawSymbol({BARCODE_KIX, data}, kSmallModule, 2);
    test::Picture wide{QVMatrix(symbol.gray.GetRows(), symbol.gray.GetCols() + 2 * margin, 255), symbol.corners};
    wide.gray.Paste(symbol.gray, {margin, 0});
    for (QVPoint& corner : wide.corners) corner.x += margin;
    return wide;
  };
  struct Case {
    std::string name, data;
    test::Picture picture;
  };
  std::vector<Case> cases;

  {
    constexpr int kMargin = 16 * kSmallModule;
    test::Picture marked = draw("AB12CD34EF", kMargin);
    const int top = marked.corners[0].y, bottom = marked.corners[3].y, x = marked.corners[1].x + 8 * kSmallModule;
    for (int y = top; y <= bottom; ++y) {
      const int slant = MathUtils::round(4.0 * kSmallModule * ((top + bottom) / 2.0 - y) / (bottom - top));
      for (int k = 0; k < kSmallModule; ++k) marked.gray.at(x + slant + k, y) = 0;
    }
    constexpr double kLean = 0.2;
    const int rows = marked.gray.GetRows();
    test::Picture leaning = Leaning(marked, kLean, 0, MathUtils::round(kLean * rows));
    for (const int k : {1, 2}) leaning.corners[k].x += kMargin;
    cases.push_back({"stray mark", "AB12CD34EF", leaning});
  }
  {
    test::Picture joined = draw("HMTYNCVSY5G", 0);
    const int top = joined.corners[0].y, height = joined.corners[3].y - top, row = top + height / 8;
    int x = 0;
    while (joined.gray.at(x, row) == 255) ++x;
    while (joined.gray.at(x, row) != 255) ++x;
    int next = x;
    while (joined.gray.at(next, row) == 255) ++next;
    for (int y = top; y <= top + 3 * height / 8; ++y) {
      for (int gap = x; gap < next; ++gap) joined.gray.at(gap, y) = 0;
    }
    cases.push_back({"joined ascenders", "HMTYNCVSY5G", joined});
  }
  {
    const test::Picture upright = draw("HMTYNCVSY5G", 0);
    const int cols = upright.gray.GetCols();
    constexpr double kCrowding = 0.6;
    const auto crowd = [&](double x) { return x * (1 + kCrowding) / (1 + kCrowding * x / cols); };
    test::Picture crowded{QVMatrix(upright.gray.GetRows(), cols, 255), {}};
    for (int y = 0; y < upright.gray.GetRows(); ++y) {
      for (int x = 0; x < cols; ++x) {
        const int from = MathUtils::round(x / (1 + kCrowding - kCrowding * x / cols));
        crowded.gray.at(x, y) = upright.gray.at(std::min(from, cols - 1), y);
      }
    }
    for (int k = 0; k < 4; ++k)
      crowded.corners[k] = {MathUtils::round(crowd(upright.corners[k].x)), upright.corners[k].y};
    cases.push_back({"crowding bars", "HMTYNCVSY5G", crowded});
  }

  for (const Case& c : cases) {
    QCR_CodeArea area = test::UprightArea(c.picture, family::kPostal, kSmallModule);
    area.postal.kind = PostalKind::Undetermined;
    const QVMatrix binary = test::Binary(c.picture);
    EXPECT_FALSE(ReadFourStateSymbol(ExtractBarStates(binary, 0), {BF_KIX})) << c.name;
    const auto result = DecodeMultiStateCodes(area, binary, {.formats = BF_KIX});
    EXPECT_EQ(result ? result->text : "", c.data) << c.name;
  }
}

TEST(MultiStateCodes, ProbeLinesKeepTheirReadingBesidePrintAFewModulesFromTheSymbol) {
  // A stroke of a bar's width beside either end of the symbol, as a frame line or address text may be: two modules or
  // more from the end it is no further bar of a KIX symbol, and the check character of Royal Mail 4-State vouches for
  // its reading even one module away. Lines laid from the first bar to the last read the whole text, either way up.
  struct Case {
    int symbology;
    const char* data;
    uint64_t format;
    int gapModules;
    double degrees;
  };
  const Case kCases[] = {{BARCODE_KIX, "8758KV2354", BF_KIX, 2, 0},
                         {BARCODE_KIX, "8758KV2354", BF_KIX, 3, 180},
                         {BARCODE_KIX, "AB1", BF_KIX, 2, 180},
                         {BARCODE_RM4SCC, "SN34RD1A", BF_RM4SCC, 1, 0},
                         {BARCODE_RM4SCC, "SN34RD1A", BF_RM4SCC, 1, 180}};
  for (const Case& c : kCases) {
    test::Picture picture = test::Turned(test::DrawSymbol({c.symbology, c.data}, kModule, 12), c.degrees);
    const int top = std::min(picture.corners[0].y, picture.corners[2].y);
    const int bottom = std::max(picture.corners[0].y, picture.corners[2].y), middle = (top + bottom) / 2;
    int first = -1, last = -1;  // the outer columns of the bars along the middle
    for (int x = 0; x < picture.gray.GetCols(); ++x) {
      if (picture.gray.at(x, middle) >= 128) continue;
      if (first < 0) first = x;
      last = x;
    }
    const int gap = c.gapModules * kModule;
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < kModule; ++x) {
        picture.gray.at(last + 1 + gap + x, y) = 0;
        picture.gray.at(first - gap - kModule + x, y) = 0;
      }
    }
    const auto across = [&](int y) { return QV_LineSegmentEnhanced({first - 1, y}, {last + 1, y}); };
    const QCR_CodeArea area = test::UprightArea(picture, family::kPostal, kModule);
    const int height = bottom - top;
    const auto result =
        QCRFourStateBarcodeDecoder(area, test::Binary(picture), {.formats = c.format})
            .DecodeFromProbeSegments(across(middle), across(top + height * 5 / 6), across(top + height / 6));
    const std::string label =
        std::string(c.data) + " " + std::to_string(c.gapModules) + " " + std::to_string(c.degrees);
    ASSERT_TRUE(result) << label;
    const bool whole = result->text == c.data || std::any_of(result->extraResults.begin(), result->extraResults.end(),
                                                             [&](const auto& r) { return r->text == c.data; });
    EXPECT_TRUE(whole) << label << " " << result->text;
  }
}

}  // namespace
}  // namespace quorvex::qcr
