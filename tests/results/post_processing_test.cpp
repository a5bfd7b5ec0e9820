#include <gmock/gmock.h>

#include <map>
#include <tuple>
#include <utility>

#include "platform/pipeline/phase_cache.h"
#include "results/duplicate_results.h"
#include "results/result_order.h"
#include "results/section_units.h"
#include "results/split_readings.h"
#include "results/text_results.h"
#include "settings/registration.h"
#include "support/function_log.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

QVRef<DecodeBarcodeObject> Barcode(uint64_t format, const char* text, QVRect r, int confidence = 80) {
  auto barcode = MakeRef<DecodeBarcodeObject>();
  barcode->InitWithFormat(nullptr, nullptr, text, {},
                          QV_Quad({r.x, r.y}, {r.Right(), r.y}, {r.Right(), r.Bottom()}, {r.x, r.Bottom()}), format, 2);
  barcode->SetConfidence(confidence);
  barcode->extendedResults = {
      MakeRef<ExtendedDecodeBarcodeObject>(*barcode, intermediate_results::EBRT_STANDARD_RESULT)};
  return barcode;
}

// A Code 128 reading of "a" on the given corners.
QVRef<DecodeBarcodeObject> Band(const QuadPoints& vertices, int moduleSize = 2) {
  auto barcode = Barcode(BF_CODE_128, "a", {});
  barcode->SetVertices(vertices);
  barcode->data.moduleSize = moduleSize;
  return barcode;
}

std::vector<std::string> TextsOf(const DecodedBarcodeList& results) {
  std::vector<std::string> texts;
  for (const auto& result : results) texts.push_back(result->data.text);
  return texts;
}

constexpr QVRect kPlace{10, 10, 190, 60};
constexpr QVRect kSamePlace{14, 20, 180, 40};
constexpr QVRect kBeside{215, 10, 60, 60};
constexpr QVRect kElsewhere{10, 200, 190, 60};

TEST(DuplicateResults, LeaveOneResultForEachSymbol) {
  const struct {
    const char* rule;
    DecodedBarcodeList results;
    std::vector<std::string> kept;
  } kCases[] = {
      {"same text apart", {Barcode(BF_CODE_39, "a", kPlace), Barcode(BF_CODE_39, "a", kElsewhere)}, {"a", "a"}},
      {"same text overlapping",
       {Barcode(BF_CODE_39, "a", kPlace), Barcode(BF_CODE_128, "a", {190, 60, 99, 99})},
       {"a"}},
      {"confidence", {Barcode(BF_CODE_39, "a", kPlace, 90), Barcode(BF_ITF, "b", kSamePlace)}, {"a"}},
      {"tie", {Barcode(BF_CODE_39, "a", kPlace), Barcode(BF_ITF, "b", kSamePlace)}, {"b"}},
      {"composite", {Barcode(BF_CODE_128, "a", kSamePlace, 99), Barcode(BF_GS1_COMPOSITE, "a|b", kPlace, 40)}, {"a|b"}},
      {"composite first",
       {Barcode(BF_GS1_COMPOSITE, "a|b", kPlace, 40), Barcode(BF_CODE_128, "a", kSamePlace, 99)},
       {"a|b"}},
      {"patch code", {Barcode(BF_PATCHCODE, "p", kPlace, 99), Barcode(BF_ITF, "b", {190, 60, 99, 99})}, {"b"}},
      {"pharmacode", {Barcode(BF_ITF, "a", kPlace, 30), Barcode(BF_PHARMACODE_ONE_TRACK, "7", kPlace)}, {"a"}},
      {"weak rival", {Barcode(BF_ITF, "a", kPlace, 29), Barcode(BF_PHARMACODE_ONE_TRACK, "7", kPlace)}, {"7"}},
      {"two tracks over one",
       {Barcode(BF_PHARMACODE_TWO_TRACK, "8", kPlace), Barcode(BF_PHARMACODE_ONE_TRACK, "7", kPlace)},
       {"8"}},
      {"add-on text over its symbol",
       {Barcode(BF_EAN_13, "a", kPlace, 90), Barcode(BF_FIVE_DIGIT_ADD_ON, "123456", kSamePlace, 40)},
       {"123456"}},
      {"centre inside", {Barcode(BF_ITF, "b", kPlace), Barcode(BF_CODE_39, "c", {150, 20, 80, 40})}, {"c"}},
      {"centre outside", {Barcode(BF_ITF, "b", kPlace), Barcode(BF_CODE_39, "c", {185, 20, 80, 40})}, {"b", "c"}},
      {"centre on the edge", {Barcode(BF_ITF, "b", kPlace), Barcode(BF_CODE_39, "c", {185, 20, 30, 40})}, {"b", "c"}},
      {"no surer add-on",
       {Barcode(BF_EAN_8, "1", kPlace), Barcode(BF_TWO_DIGIT_ADD_ON, "12", kBeside),
        Barcode(BF_FIVE_DIGIT_ADD_ON, "12345", kBeside)},
       {"1-12", "12345"}},
      {"add-on that waits",
       {Barcode(BF_TWO_DIGIT_ADD_ON, "12", kSamePlace), Barcode(BF_EAN_8, "1", kPlace)},
       {"1", "12"}},
      {"patch code at the origin",
       {Barcode(BF_PATCHCODE, "p", {0, 0, 100, 60}), Barcode(BF_ITF, "b", kSamePlace)},
       {"p", "b"}},
      {"two digits look twice their width away",
       {Barcode(BF_EAN_8, "1", {10, 10, 100, 60}), Barcode(BF_TWO_DIGIT_ADD_ON, "12", kBeside)},
       {"1-12"}},
      {"five digits look their width away",
       {Barcode(BF_EAN_8, "1", {10, 10, 100, 60}), Barcode(BF_FIVE_DIGIT_ADD_ON, "12345", kBeside)},
       {"1", "12345"}},
      {"bare text on the host's add-on",
       {Barcode(BF_EAN_8, "1", kPlace), Barcode(BF_TWO_DIGIT_ADD_ON, "12", kBeside),
        Barcode(BF_EAN_8, "1", {205, 20, 8, 40})},
       {"1-12"}},
      {"bare text elsewhere",
       {Barcode(BF_EAN_8, "1", kElsewhere), Barcode(BF_EAN_8, "1", kPlace),
        Barcode(BF_TWO_DIGIT_ADD_ON, "12", kBeside)},
       {"1", "1-12"}}};
  for (auto c : kCases) {
    RemoveDuplicateResults(c.results, QCR_BarcodeReaderTaskSetting());
    EXPECT_THAT(TextsOf(c.results), ElementsAreArray(c.kept)) << c.rule;
  }
}

// Which of two results in one place goes is logged at level 9 only.
TEST(DuplicateResults, LogTheRemovalOfAResultInAnotherOnesPlaceAtLevelNine) {
  const struct {
    const char* prefix;
    uint64_t first;
  } kCases[] = {{"patchcode result overlapped with other barcode, remove patchcode", BF_PATCHCODE},
                {"decode result postions duplicated", BF_ITF}};
  for (const auto& c : kCases) {
    for (const int level : {8, 9}) {
      const auto logged = test::FunctionLogLines(
          c.prefix,
          [&] {
            DecodedBarcodeList results{Barcode(c.first, "p", kPlace), Barcode(BF_CODE_39, "b", kSamePlace)};
            RemoveDuplicateResults(results, QCR_BarcodeReaderTaskSetting());
            EXPECT_THAT(TextsOf(results), ElementsAre("b"));
          },
          level);
      const std::vector<std::string> expected =
          level == 9 ? std::vector<std::string>{c.prefix} : std::vector<std::string>{};
      EXPECT_EQ(logged, expected) << c.prefix << " at " << level;
    }
  }
}

// A format's specification caps its results; the first ones in the list stay.
TEST(DuplicateResults, KeepTheFirstResultsOfAFormatUpToItsExpectedCount) {
  // 0, which only a caller can set, sets no cap.
  const std::map<int, std::vector<std::string>> kKept = {
      {0, {"a", "q", "b", "c"}}, {1, {"a", "q"}}, {2, {"a", "q", "b"}}, {3, {"a", "q", "b", "c"}}};
  for (const auto& [expected, kept] : kKept) {
    const std::string file = R"({"PixweaveTemplates": [{"Name": "T", "TargetROIDefNames": ["image"]}],
        "TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],
        "BarcodeReaderTaskSettingOptions": [{"Name": "read", "BarcodeFormatSpecificationNameArray": ["capped"]}],
        "BarcodeFormatSpecificationOptions": [{"Name": "capped", "BarcodeFormatIds": ["BF_CODE_128"],
                                               "ExpectedBarcodesCount": )" +
                             std::to_string(std::max(expected, 1)) + "}]}";
    QV_QPWParameter parameters;
    ASSERT_EQ(parameters.InitParameterFromString(file), kOk);
    ASSERT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
    const auto task = parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read");
    ASSERT_TRUE(task);
    parameters.GetParameter<QCR_BarcodeFormatSpecification>("capped")->expectedBarcodesCount = expected;
    DecodedBarcodeList results{Barcode(BF_CODE_128, "a", kPlace), Barcode(BF_QR_CODE, "q", kBeside),
                               Barcode(BF_CODE_128, "b", kElsewhere), Barcode(BF_CODE_128, "c", {10, 400, 190, 60})};
    RemoveDuplicateResults(results, *task);
    EXPECT_THAT(TextsOf(results), ElementsAreArray(kept)) << expected;
  }
}

// Of two overlapping readings of one text, whatever their formats, the surer stays, and the earlier where they are
// equally sure.
TEST(DuplicateResults, KeepTheSurerOfTwoOverlappingReadingsOfOneText) {
  const struct {
    int firstConfidence, secondConfidence;
    uint64_t kept;
  } kCases[] = {{70, 90, BF_CODE_128}, {90, 70, BF_QR_CODE}, {80, 80, BF_QR_CODE}};
  for (const auto& c : kCases) {
    DecodedBarcodeList results{Barcode(BF_QR_CODE, "a", kPlace, c.firstConfidence),
                               Barcode(BF_CODE_128, "a", kSamePlace, c.secondConfidence)};
    RemoveDuplicateResults(results, QCR_BarcodeReaderTaskSetting());
    ASSERT_EQ(results.size(), 1u) << c.firstConfidence << " against " << c.secondConfidence;
    EXPECT_EQ(results[0]->GetFormat(), c.kept) << c.firstConfidence << " against " << c.secondConfidence;
  }
}

TEST(DuplicateResults, JoinAnAddOnThatWasReadBeforeItsSymbol) {
  const QCR_BarcodeReaderTaskSetting setting;
  DecodedBarcodeList results{Barcode(BF_TWO_DIGIT_ADD_ON, "12", kBeside, 90)};
  RemoveDuplicateResults(results, setting);
  EXPECT_EQ(CountDecodedResults({results.begin(), results.end()}), 0);
  results.push_back(Barcode(BF_EAN_8, "1234", kPlace));
  RemoveDuplicateResults(results, setting);

  ASSERT_THAT(TextsOf(results), ElementsAre("1234-12"));
  EXPECT_THAT(results[0]->data.bytes, ElementsAre('1', '2', '3', '4', '1', '2'));
  EXPECT_EQ(results[0]->GetVertex(2), QVPoint(kBeside.Right(), kBeside.Bottom()));

  results.push_back(Barcode(BF_FIVE_DIGIT_ADD_ON, "12345", kBeside, 90));
  RemoveDuplicateResults(results, setting);
  ASSERT_THAT(TextsOf(results), ElementsAre("1234-12345"));
  EXPECT_STREQ(results[0]->GetExtendedBarcodeResult(1)->GetText(), "1234");
  EXPECT_STREQ(results[0]->GetExtendedBarcodeResult(2)->GetText(), "12345");
}

// A host already carrying an add-on's text keeps its readings when a surer reading of the same add-on comes: the add-on
// joins nothing and waits at the end, as a lone one does. An empty add-on text counts as carried too once the host's
// text ends in its dash.
TEST(DuplicateResults, DropAnAddOnThatTheHostCarriesAlready) {
  for (const char* addOnText : {"12", ""}) {
    SCOPED_TRACE(addOnText);
    DecodedBarcodeList results{Barcode(BF_EAN_8, "1", kPlace), Barcode(BF_TWO_DIGIT_ADD_ON, addOnText, kBeside, 90)};
    RemoveDuplicateResults(results, QCR_BarcodeReaderTaskSetting());
    ASSERT_EQ(results.size(), 1u);
    const std::string joined = std::string("1-") + addOnText;
    ASSERT_EQ(results[0]->data.text, joined);

    results.push_back(Barcode(BF_TWO_DIGIT_ADD_ON, addOnText, kBeside, 95));
    RemoveDuplicateResults(results, QCR_BarcodeReaderTaskSetting());
    ASSERT_THAT(TextsOf(results), ElementsAre(joined, addOnText));
    EXPECT_EQ(results[0]->GetExtendedBarcodeResult(2)->GetConfidence(), 90);
  }
}

// A task stops once it holds as many results as it expects; only readings of confidence 15 and above count, and an
// add-on read alone counts for nothing.
TEST(DuplicateResults, CountOnlyResultsOfConfidenceFifteenAndAbove) {
  const QVRect place{10, 10, 100, 40};
  const struct {
    uint64_t format;
    int confidence;
    int counted;
  } kCases[] = {{BF_EAN_8, 14, 0}, {BF_EAN_8, 15, 1}, {BF_QR_CODE, 100, 1}, {BF_TWO_DIGIT_ADD_ON, 90, 0}};
  for (const auto& [format, confidence, counted] : kCases) {
    SCOPED_TRACE(confidence);
    const RegionList results{Barcode(format, "1", place, confidence)};
    EXPECT_EQ(CountDecodedResults(results), counted);
  }
}

TEST(SplitReadings, MergeOnlyWhereBarsFillTheGap) {
  const QVMatrix paper(300, 300);
  QVMatrix bars(300, 300);
  for (int x = 10; x < 200; x += 6) bars.Fill({x, 0, 3, 300}, kInk);
  const struct {
    const QVMatrix& image;
    QVRect lower;
    uint64_t format;
    bool merged;
  } kCases[] = {{paper, {10, 74, 190, 30}, BF_CODE_128, true},
                {bars, kElsewhere, BF_CODE_128, true},
                {bars, kElsewhere, BF_TELEPEN, true},
                {bars, kElsewhere, BF_MATRIX_25, true},
                {bars, kElsewhere, BF_CODE_32, true},
                {bars, kElsewhere, BF_PHARMACODE_ONE_TRACK, true},
                {bars, kElsewhere, BF_GS1_DATABAR_LIMITED, true},
                {bars, kElsewhere, BF_MSI_CODE, true},
                {bars, kElsewhere, BF_PATCHCODE, false},
                {bars, kElsewhere, BF_TWO_DIGIT_ADD_ON, false},
                {bars, kElsewhere, BF_MICRO_PDF417, false},
                {paper, kElsewhere, BF_CODE_128, false},
                {bars, {60, 200, 190, 60}, BF_CODE_128, false},
                {bars, {10, 74, 190, 30}, BF_QR_CODE, false}};
  for (const auto& c : kCases) {
    DecodedBarcodeList results{Barcode(c.format, "a", c.lower, 90), Barcode(c.format, "a", kPlace)};
    MergeSplitReadings(results, {c.image, Matrix3()});
    ASSERT_EQ(results.size(), c.merged ? 1u : 2u) << &c - kCases;
    if (!c.merged) continue;
    EXPECT_EQ(results[0]->GetVertex(0), QVPoint(10, 10));
    EXPECT_EQ(results[0]->GetVertex(2), QVPoint(200, c.lower.Bottom()));
    EXPECT_EQ(results[0]->GetConfidence(), 90);
    EXPECT_EQ(results[0]->readCount, 2);
  }
}

// Two bands just apart are one symbol only when they read alike: the same text, and directions less than 30 degrees
// apart across 0. A band that lies inside another is dropped and leaves the other as it was.
TEST(SplitReadings, MergeBandsThatReadAlikeAndDropABandInsideAnother) {
  const auto band = [](const char* text, int rise, int top, int confidence) {
    auto barcode = Barcode(BF_CODE_128, text, {}, confidence);
    // Turned about the middle of its upper edge.
    const int left = top + rise / 2, right = top - rise / 2;
    barcode->SetVertices({{{10, left}, {200, right}, {200, right + 30}, {10, left + 30}}});
    return barcode;
  };
  const struct {
    const char* rule;
    const char* lowerText;
    int upperRise, lowerRise;
    bool merged;
    int lowerTop = 74;  // 4 pixels below the upper band: 2 modules
  } kCases[] = {{"level", "a", 0, 0, true},
                {"another text", "b", 0, 0, false},
                {"10 degrees up", "a", 0, 33, true},
                {"10 degrees down", "a", 0, -33, true},
                {"across 0", "a", -17, 17, true},
                {"36 degrees up", "a", 0, 140, false},
                {"36 degrees down", "a", 0, -140, false},
                {"29 degrees up", "a", 0, 105, true},
                {"30 degrees up", "a", 0, 110, false},
                // On a blank image only a gap below 4 modules joins the bands.
                {"a gap of 3.5 modules", "a", 0, 0, true, 77},
                {"a gap of 4 modules", "a", 0, 0, false, 78}};
  for (const auto& c : kCases) {
    DecodedBarcodeList results{band("a", c.upperRise, 40, 80), band(c.lowerText, c.lowerRise, c.lowerTop, 90)};
    MergeSplitReadings(results, {QVMatrix(300, 300), Matrix3()});
    ASSERT_EQ(results.size(), c.merged ? 1u : 2u) << c.rule;
    if (c.merged) {
      EXPECT_EQ(std::tuple(results[0]->readCount, results[0]->GetConfidence()), std::tuple(2, 90)) << c.rule;
    }
  }

  DecodedBarcodeList nested{Barcode(BF_CODE_128, "a", kSamePlace, 90), Barcode(BF_CODE_128, "a", kPlace)};
  MergeSplitReadings(nested, {QVMatrix(300, 300), Matrix3()});
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(nested[0]->GetVertex(0), QVPoint(10, 10));
  EXPECT_EQ(std::tuple(nested[0]->readCount, nested[0]->GetConfidence()), std::tuple(1, 80));
}

// Bands far apart are one symbol when their sides line up within 15 modules and at most one line across the gap
// between them lacks bars.
TEST(SplitReadings, MergeDistantBandsWhoseSidesLineUpAndWhoseGapHasBars) {
  QVMatrix bars(300, 300);
  for (int x = 10; x < 200; x += 6) bars.Fill({x, 0, 3, 300}, kInk);
  QVMatrix oneBlank = bars.Clone();
  oneBlank.Fill({0, 71, 300, 3}, 0);  // across the first of the 30 lines from y = 70 to 200
  QVMatrix twoBlank = bars.Clone();
  twoBlank.Fill({0, 71, 300, 7}, 0);  // the first two
  // Bars covering a given share of every line across the gap: `ink` pixels of each `period`.
  const auto barsOfShare = [](int ink, int period) {
    QVMatrix image(300, 300);
    for (int x = 10; x < 200; x += period) image.Fill({x, 0, ink, 300}, kInk);
    return image;
  };
  const QVMatrix sparse = barsOfShare(1, 10);
  const QVMatrix thin = barsOfShare(2, 10);
  const QVMatrix dense = barsOfShare(17, 20);
  const QVMatrix nearlySolid = barsOfShare(23, 25);
  const QVMatrix solid = barsOfShare(19, 20);
  // A gap of 5 modules, from y = 70 to 80, still gets three lines, at about 72, 75 and 78.
  QVMatrix shortGapTwoBlank = bars.Clone();
  shortGapTwoBlank.Fill({0, 72, 300, 1}, 0);
  shortGapTwoBlank.Fill({0, 78, 300, 1}, 0);
  constexpr QVRect kJustBelow{10, 80, 190, 60};
  const struct {
    const char* rule;
    const QVMatrix& image;
    QVRect upper;
    bool merged;
    QVRect lower = kElsewhere;
  } kCases[] = {{"sides 15 modules apart", bars, {40, 10, 130, 60}, true},
                {"sides 16 modules apart", bars, {42, 10, 126, 60}, false},
                {"one line without bars", oneBlank, kPlace, true},
                {"two lines without bars", twoBlank, kPlace, false},
                {"axes 12 modules apart", bars, {34, 10, 190, 60}, true},
                {"axes 12.5 modules apart", bars, {35, 10, 190, 60}, false},
                // Axes 42 modules apart, but the upper middle of one band lies inside the other.
                {"the second band's upper middle inside the first", bars, kPlace, true, {120, 60, 140, 60}},
                {"the first band's upper middle inside the second", bars, {120, 60, 140, 60}, true, kPlace},
                {"a tenth of each line dark", sparse, kPlace, false},
                {"a fifth", thin, kPlace, true},
                {"0.85", dense, kPlace, true},
                {"0.93", nearlySolid, kPlace, false},
                {"0.95", solid, kPlace, false},
                {"a short gap with bars", bars, kPlace, true, kJustBelow},
                {"two of its three lines without bars", shortGapTwoBlank, kPlace, false, kJustBelow}};
  for (const auto& c : kCases) {
    DecodedBarcodeList results{Barcode(BF_CODE_128, "a", c.upper), Barcode(BF_CODE_128, "a", c.lower)};
    MergeSplitReadings(results, {c.image, Matrix3()});
    EXPECT_EQ(results.size(), c.merged ? 1u : 2u) << c.rule;
  }

  // Sides of equal length are measured against the later band's: the upper band's ends lie 46 pixels off the lower
  // band's slanting sides, though the lower band's ends lie only 16 off the upper band's upright ones.
  const auto upright = Barcode(BF_CODE_128, "a", {10, 10, 190, 65});
  const auto slanting = Barcode(BF_CODE_128, "a", {});
  slanting->SetVertices({{{10, 200}, {200, 200}, {216, 263}, {26, 263}}});
  DecodedBarcodeList equalSides{upright, slanting};
  MergeSplitReadings(equalSides, {bars, Matrix3()});
  EXPECT_EQ(equalSides.size(), 2u);
}

// Distances are measured in the section image, in its modules: with results on an image of half its scale, bands 7
// pixels apart are 3.5 modules apart there and merge even on blank paper; 8 pixels are 4 modules and need bars.
TEST(SplitReadings, MeasureTheGapInModulesOfTheSectionImage) {
  Matrix3 twice;
  twice(0, 0) = twice(1, 1) = 2;
  for (const auto& [gap, merged] : {std::pair(7, true), std::pair(8, false)}) {
    DecodedBarcodeList results{Barcode(BF_CODE_128, "a", {10, 10, 190, 30}),
                               Barcode(BF_CODE_128, "a", {10, 40 + gap, 190, 30})};
    MergeSplitReadings(results, {QVMatrix(600, 600), twice});
    EXPECT_EQ(results.size(), merged ? 1u : 2u) << gap;
  }
}

// The merged box takes each corner from whichever band reaches further along that side, upright or upside down: the
// upper band survives an upright pair and the lower one an upside-down pair, and either way the box spans both bands.
TEST(SplitReadings, SpanBothBandsWhicheverWayTheyRead) {
  const struct {
    const char* reading;
    QuadPoints upper, lower, merged;
  } kCases[] = {{"upright",
                 {{{10, 10}, {200, 10}, {200, 70}, {10, 70}}},
                 {{{10, 74}, {200, 74}, {200, 104}, {10, 104}}},
                 {{{10, 10}, {200, 10}, {200, 104}, {10, 104}}}},
                {"upside down",
                 {{{200, 70}, {10, 70}, {10, 10}, {200, 10}}},
                 {{{200, 104}, {10, 104}, {10, 74}, {200, 74}}},
                 {{{200, 104}, {10, 104}, {10, 10}, {200, 10}}}}};
  for (const auto& c : kCases) {
    DecodedBarcodeList results{Band(c.upper), Band(c.lower)};
    MergeSplitReadings(results, {QVMatrix(300, 300), Matrix3()});
    ASSERT_EQ(results.size(), 1u) << c.reading;
    EXPECT_EQ(results[0]->GetVertices(), c.merged) << c.reading;
  }
}

// Facing edges that cross let bands whose sides stray 30 modules apart still merge over a gap with bars; without the
// crossing those sides keep them apart.
TEST(SplitReadings, MergeBandsWhoseFacingEdgesCrossThoughTheirSidesStray) {
  QVMatrix bars(300, 300);
  for (int x = 10; x < 200; x += 6) bars.Fill({x, 0, 3, 300}, kInk);
  const QuadPoints upper{{{10, 10}, {200, 10}, {200, 70}, {10, 70}}};
  // Its upper edge falls from (40, 88) to (170, 62) and crosses the upper band's lower edge at x = 130.
  const QuadPoints crossing{{{40, 88}, {170, 62}, {170, 112}, {40, 138}}};
  const QuadPoints apart{{{40, 88}, {170, 76}, {170, 126}, {40, 138}}};
  for (const auto& [lower, merged] : {std::pair(crossing, true), std::pair(apart, false)}) {
    DecodedBarcodeList results{Band(upper, 1), Band(lower, 1)};
    MergeSplitReadings(results, {bars, Matrix3()});
    EXPECT_EQ(results.size(), merged ? 1u : 2u) << merged;
  }
}

TEST(SplitReadings, MergeBandsOfAPharmacodeThatWereReadFromOppositeEnds) {
  for (const char* lowerText : {"735", "736"}) {
    const auto upper = Barcode(BF_PHARMACODE_ONE_TRACK, "525", kPlace);
    upper->extendedResults.push_back(MakeRef<ExtendedDecodeBarcodeObject>(
        *Barcode(BF_PHARMACODE_ONE_TRACK, "735", kPlace), intermediate_results::EBRT_CANDIDATE_RESULT));
    const auto lower = Barcode(BF_PHARMACODE_ONE_TRACK, lowerText, {});
    lower->SetVertices({{{200, 104}, {10, 104}, {10, 74}, {200, 74}}});
    DecodedBarcodeList results{upper, lower};
    MergeSplitReadings(results, {QVMatrix(300, 300), Matrix3()});
    const bool isSameSymbol = lower->data.text == "735";
    ASSERT_EQ(results.size(), isSameSymbol ? 1u : 2u);
    EXPECT_EQ(results[0]->GetVertex(2), QVPoint(200, isSameSymbol ? 104 : 70));
  }
}

TEST(ResultOrder, FollowsTheModesInTurn) {
  const struct {
    std::vector<TextResultOrderModeSetting> modes;
    std::vector<std::string> order;
  } kCases[] = {{{}, {"d", "b", "c", "a"}},
                {{{TROM_POSITION}}, {"a", "b", "c", "d"}},
                {{{TROM_CONFIDENCE}, {TROM_POSITION}}, {"b", "d", "a", "c"}},
                {{{TROM_SKIP}, {TROM_FORMAT}, {TROM_CONFIDENCE}}, {"c", "b", "a", "d"}}};
  for (const auto& c : kCases) {
    DecodedBarcodeList results{Barcode(BF_QR_CODE, "d", {50, 58, 6, 6}, 90), Barcode(BF_CODE_128, "c", {10, 60, 6, 6}),
                               Barcode(BF_CODE_39, "b", {50, 10, 6, 6}, 90), Barcode(BF_ITF, "a", {10, 12, 6, 6})};
    SortResults(results, c.modes);
    EXPECT_THAT(TextsOf(results), ElementsAreArray(c.order));
  }
  // The format ends the comparison even between equal formats, so a key after it is never asked.
  DecodedBarcodeList sameFormat{Barcode(BF_QR_CODE, "low", {10, 12, 6, 6}, 40),
                                Barcode(BF_QR_CODE, "high", {50, 10, 6, 6}, 90)};
  SortResults(sameFormat, std::vector<TextResultOrderModeSetting>{{TROM_FORMAT}, {TROM_CONFIDENCE}});
  EXPECT_THAT(TextsOf(sameFormat), ElementsAre("low", "high"));
}

// Rows break where centres lie further apart than half the typical gap, and never closer than the lowest result;
// centres exactly that far apart share a row.
TEST(ResultOrder, BreaksRowsNoCloserThanTheLowestResult) {
  for (const auto& [height, order] : {std::pair(10, std::vector<std::string>{"upper", "lower"}),
                                      {30, std::vector<std::string>{"lower", "upper"}},
                                      {40, std::vector<std::string>{"lower", "upper"}}}) {
    DecodedBarcodeList results{Barcode(BF_CODE_128, "upper", {100, 10, 6, height}),
                               Barcode(BF_CODE_128, "lower", {10, 40, 6, height})};
    SortResults(results, std::vector<TextResultOrderModeSetting>{{TROM_POSITION}});
    EXPECT_THAT(TextsOf(results), ElementsAreArray(order)) << height;
  }
}

// The row break is half the gap at seven tenths of the sorted gaps, truncated: gaps of 10, 30 and 60 give a break
// of 30, so the gap of 30 stays in a row; gaps of 16 and 31 give 15, so the gap of 16 starts one.
TEST(ResultOrder, TakesTheRowBreakFromTheLargerGaps) {
  const struct {
    std::vector<std::pair<int, int>> corners;  // x and y of each result, in the order given
    std::vector<std::string> order;
  } kCases[] = {{{{100, 10}, {50, 20}, {10, 50}, {10, 110}}, {"2", "1", "0", "3"}},
                {{{100, 10}, {10, 26}, {10, 57}}, {"0", "1", "2"}}};
  for (const auto& c : kCases) {
    DecodedBarcodeList results;
    for (size_t i = 0; i < c.corners.size(); ++i) {
      const auto [x, y] = c.corners[i];
      results.push_back(Barcode(BF_CODE_128, std::to_string(i).c_str(), {x, y, 2, 2}));
    }
    SortResults(results, std::vector<TextResultOrderModeSetting>{{TROM_POSITION}});
    EXPECT_THAT(TextsOf(results), ElementsAreArray(c.order)) << c.corners.size();
  }
}

// The results of a file's pages keep the pages' order, whatever the modes say.
TEST(ResultOrder, PutsEarlierPagesFirst) {
  const auto onPage = [](int page, const char* text, int confidence) {
    auto barcode = MakeRef<DecodeBarcodeObject>();
    barcode->InitWithFormat(MakeRef<QVSourceImageObject>(QVMatrix(10, 10, 255), nullptr, 0, page), nullptr, text, {},
                            QV_Quad({10, 10}, {20, 10}, {20, 20}, {10, 20}), BF_QR_CODE, 2);
    barcode->SetConfidence(confidence);
    return barcode;
  };
  for (const auto& modes : {std::vector<TextResultOrderModeSetting>{}, {{TROM_CONFIDENCE}}, {{TROM_FORMAT}}}) {
    DecodedBarcodeList results{onPage(2, "second", 90), onPage(1, "first", 10)};
    SortResults(results, modes);
    EXPECT_THAT(TextsOf(results), ElementsAre("first", "second")) << modes.size();
  }
}

TEST(PageOrientation, PutsAStoredPointInItsUprightPlace) {
  const QVPoint kUpright[] = {{10, 20}, {10, 20}, {90, 20}, {90, 30}, {10, 30},
                              {20, 10}, {30, 10}, {30, 90}, {20, 90}, {10, 20}};
  for (int tag = 0; tag <= 9; ++tag)
    EXPECT_EQ(PageOrientationMatrix(tag, 100, 50).Map(QVPoint(10, 20)), kUpright[tag]) << tag;
}

// A section's results become one unit for each image they lie in, in the order the images first come, each under the
// section's hash id with the image's joined to it; a result in no image, or an empty list, adds none.
TEST(SectionUnits, HoldTheResultsOfOneImageEach) {
  QVDataManagerPool pool;
  const auto first = MakeRef<QVSourceImageObject>(QVMatrix(50, 50, 255), &pool, 0);
  const auto second = MakeRef<QVSourceImageObject>(QVMatrix(60, 60, 255), &pool, 0);
  ASSERT_NE(first->GetImageInfo()->GetHashID(), second->GetImageInfo()->GetHashID());
  const auto onImage = [](const QVRef<QVSourceImageObject>& source, const char* text) {
    const QVRef<DecodeBarcodeObject> barcode = Barcode(BF_CODE_128, text, kPlace);
    barcode->InitWithFormat(source, source ? source->GetImageInfo() : nullptr, text, {}, *barcode, BF_CODE_128, 2);
    return QVRef<QVRegionObject>(barcode);
  };
  const RegionList results{onImage(first, "A"), onImage(second, "B"), onImage(nullptr, "C"), onImage(first, "D")};
  QVIntermediateResult target;
  AddSectionResultUnits(target, "decode", {}, first);
  EXPECT_EQ(target.GetCount(), 0);
  AddSectionResultUnits(target, "decode", results, first);
  ASSERT_EQ(target.GetCount(), 2);
  const auto texts = [&target](int index) {
    const auto* unit = dynamic_cast<const SectionResultUnitBase*>(target.GetUnit(index));
    std::vector<std::string> held;
    for (const auto& element : unit->GetElementsVec()) {
      held.push_back(dynamic_cast<const DecodeBarcodeObject&>(*element).data.text);
    }
    return held;
  };
  EXPECT_THAT(texts(0), ElementsAre("A", "D"));
  EXPECT_THAT(texts(1), ElementsAre("B"));
  for (int index = 0; index < 2; ++index) {
    EXPECT_EQ(target.GetUnit(index)->GetType(), IRUT_DECODED_BARCODES);
    EXPECT_THAT(target.GetUnit(index)->GetHashId(), testing::StartsWith("decode-"));
  }
  EXPECT_STRNE(target.GetUnit(0)->GetHashId(), target.GetUnit(1)->GetHashId());
}

}  // namespace
}  // namespace quorvex::qcr
