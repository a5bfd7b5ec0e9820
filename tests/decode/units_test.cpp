#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "codec/symbol_constants.h"
#include "codemodel/format_container.h"
#include "decode/barcode_decoder.h"
#include "decode/candidate_selection.h"
#include "decode/deblur_modes.h"
#include "decode/format_judgement.h"
#include "decode/located_barcode_decoder.h"
#include "decode/scan_row_decoding.h"
#include "decode/unit_builder.h"
#include "decode/unit_results.h"
#include "settings/modes.h"
#include "support/function_log.h"
#include "support/symbols.h"
#include "symbology/oned/deblur/blurred_profiles.h"
#include "symbology/oned/zone_fixture.h"
#include "symbology/pdf417/stacked_rows.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAre;

std::vector<uint64_t> FormatsOf(const std::vector<MultiThreadUnit>& units) {
  std::vector<uint64_t> formats;
  for (const MultiThreadUnit& unit : units) formats.push_back(unit.hints.formats);
  return formats;
}

TEST(DecodeUnits, FollowTheScoresOfTheFormats) {
  QCR_CodeArea area;
  area.format = BarcodeFormatContainer(family::kOneD);
  area.possibleFormatEntries = {{{80, 80}, BF_EAN_13},
                                {{80, 80}, BF_EAN_8},
                                {{80, 80}, BF_UPC_A},
                                {{20, 70}, BF_CODE_39},
                                {{90, 0}, BF_PHARMACODE_ONE_TRACK},
                                {{50, 0}, BF_CODE_128},
                                {{20, 0}, BF_ITF}};
  const std::vector<int> bins{3, 4};
  const auto build = [&](uint64_t formats, int binCount) {
    return BuildDeblurModeUnits(area, formats, bins, binCount, {});
  };
  const uint64_t code39 = BF_CODE_39 | BF_CODE_39_EXTENDED;

  const std::vector<MultiThreadUnit> units = build(BF_DEFAULT | BF_PHARMACODE, 1);
  ASSERT_THAT(FormatsOf(units), ElementsAre(BF_EAN_13, code39, BF_EAN_8, BF_CODE_128, BF_PHARMACODE_ONE_TRACK));
  EXPECT_THAT(units[1].directionOrder, ElementsAre(1, MultiThreadUnit::kSkipDirection));
  EXPECT_THAT(FormatsOf(build(BF_ITF, 2)), ElementsAre(BF_ITF, BF_ITF));  // asked for alone, a low score will do
  EXPECT_THAT(FormatsOf(build(BF_CODE_32, 1)), ElementsAre(BF_CODE_39 | BF_CODE_32));
  // A composite is read through the formats of its parts.
  EXPECT_THAT(FormatsOf(build(BF_GS1_COMPOSITE, 1)), ElementsAre(BF_EAN_13, BF_CODE_128, BF_EAN_8));
  // ITF with a composite is no format asked for alone, so its low score does not do.
  EXPECT_THAT(FormatsOf(build(BF_ITF | BF_GS1_COMPOSITE, 1)), ElementsAre(BF_EAN_13, BF_CODE_128, BF_EAN_8));
  area.lockedFormats = BF_CODE_39_EXTENDED;
  EXPECT_THAT(FormatsOf(build(BF_DEFAULT, 1)), ElementsAre(code39));

  area = QCR_CodeArea();
  area.format = BarcodeFormatContainer(family::kPostal);
  EXPECT_THAT(FormatsOf(build(BF_POSTNET | BF_KIX | BF_QR_CODE, 1)), ElementsAre(BF_POSTNET | BF_KIX));
}

TEST(DecodeUnits, PlaceTheProbingUnitByTheFirstEanUnitOrTheScoredEntries) {
  QCR_CodeArea area;
  area.format = BarcodeFormatContainer(family::kOneD);
  area.possibleFormatEntries = {{{20, 70}, BF_CODE_39}, {{80, 80}, BF_EAN_13}};
  const std::vector<MultiThreadUnit> units = BuildDeblurModeUnits(area, BF_DEFAULT, {}, 1, {});
  const auto firstEan = std::ranges::find_if(units, [](const auto& unit) { return unit.formats == BF_EAN_13; });
  ASSERT_NE(firstEan, units.end());
  const auto eanIndex = static_cast<size_t>(firstEan - units.begin());
  EXPECT_EQ(FindProbingUnitPlace(units, area), eanIndex);
  area.lockedFormats = BF_EAN_13;
  EXPECT_EQ(FindProbingUnitPlace(units, area), eanIndex + 1);

  // Without EAN units it goes last when a scored entry names EAN or UPC, else nowhere.
  const std::vector<MultiThreadUnit> code39 = BuildDeblurModeUnits(area, BF_CODE_39, {}, 1, {});
  EXPECT_EQ(FindProbingUnitPlace(code39, area), code39.size());
  area.possibleFormatEntries[1].scores = {0, 0};
  EXPECT_EQ(FindProbingUnitPlace(code39, area), std::nullopt);

  EXPECT_EQ(ProbingUnitFormats(BF_UPC_A | BF_CODE_128), BF_UPC_A | BF_EAN_13);
  EXPECT_EQ(ProbingUnitFormats(BF_CODE_128), BF_NULL);
}

// Units stand in order of their entry's score, then of their bin, then of the format table; a format that the table
// lacks goes first among its equals.
TEST(DecodeUnits, RunTheBestScoredFormatInEveryBinFirst) {
  QCR_CodeArea area;
  area.format = BarcodeFormatContainer(family::kOneD);
  area.possibleFormatEntries = {
      {{60, 0}, BF_ITF}, {{90, 0}, BF_CODE_93}, {{60, 0}, BF_CODE_128}, {{60, 0}, BF_MSI_CODE}};
  const std::vector<int> bins{3, 5};
  std::vector<std::pair<uint64_t, int>> order;
  for (const MultiThreadUnit& unit : BuildDeblurModeUnits(area, BF_ALL, bins, 2, {})) {
    order.emplace_back(unit.formats, unit.binValue);
  }
  EXPECT_THAT(order, ElementsAre(std::pair{BF_CODE_93, 3}, std::pair{BF_CODE_93, 5}, std::pair{BF_MSI_CODE, 3},
                                 std::pair{BF_CODE_128, 3}, std::pair{BF_ITF, 3}, std::pair{BF_MSI_CODE, 5},
                                 std::pair{BF_CODE_128, 5}, std::pair{BF_ITF, 5}));
}

// The better direction goes first; a direction is tried when it scores at least half the better one. The guards of
// EAN-13, EAN-8 and UPC-A look alike from both ends, so their units try both directions in order.
TEST(DecodeUnits, TryADirectionThatScoresAtLeastHalfTheBest) {
  constexpr int kSkip = MultiThreadUnit::kSkipDirection;
  const struct {
    uint64_t format;
    std::array<int, 2> scores;
    std::array<int, 2> order;
  } kCases[] = {{BF_CODE_128, {20, 70}, {1, kSkip}}, {BF_CODE_128, {40, 80}, {1, 0}},
                {BF_CODE_128, {39, 80}, {1, kSkip}}, {BF_CODE_128, {80, -1}, {0, kSkip}},
                {BF_CODE_128, {50, 50}, {0, 1}},     {BF_EAN_13, {10, 80}, {0, 1}}};
  for (const auto& [format, scores, order] : kCases) {
    QCR_CodeArea area;
    area.format = BarcodeFormatContainer(family::kOneD);
    area.possibleFormatEntries = {{scores, format}};
    const std::vector<MultiThreadUnit> units = BuildDeblurModeUnits(area, format, {}, 1, {});
    ASSERT_EQ(units.size(), 1u) << scores[0] << "," << scores[1];
    EXPECT_EQ(units[0].directionOrder, order) << scores[0] << "," << scores[1];
  }
}

// A mode tries as many bins as it has, up to its level and at least one. A linear area gets two in the modes that
// filter its image, whatever it has; an area whose scan rows read poorly is held to two.
TEST(DecodeUnits, CountTheBinsOfAMode) {
  const struct {
    DeblurMode mode;
    FormatFamily families;
    size_t values;
    int level, binLimit, bins;
  } kCases[] = {
      {DM_DIRECT_BINARIZATION, family::kOneD, 5, 4, -1, 4},
      {DM_DIRECT_BINARIZATION, family::kOneD, 3, 4, -1, 3},
      {DM_THRESHOLD_BINARIZATION, family::kOneD, 0, 4, -1, 1},
      {DM_BASED_ON_LOC_BIN, family::kOneD, 0, 4, -1, 1},
      {DM_SMOOTHING, family::kOneD, 1, 4, -1, 2},
      {DM_SMOOTHING, family::kOneD, 5, 4, -1, 2},
      {DM_MORPHING, family::kOneD | family::kPdf417, 5, 4, -1, 2},
      {DM_SMOOTHING, family::kQr, 5, 4, -1, 4},
      {DM_DIRECT_BINARIZATION, family::kQr, 5, 4, 2, 2},
      {DM_SMOOTHING, family::kQr, 1, 4, 2, 1},
  };
  for (const auto& [mode, families, values, level, binLimit, bins] : kCases) {
    QCR_CodeArea area;
    area.format = BarcodeFormatContainer(families);
    area.binLimit = binLimit;
    EXPECT_EQ(CountDeblurBins(mode, area, values, level), bins)
        << static_cast<int>(mode) << " " << families << " " << values;
  }
  QCR_CodeArea area;
  area.format = BarcodeFormatContainer(family::kOneD);
  EXPECT_THAT(test::FunctionLogLines(
                  "DeblurMode_BinCount", [&] { CountDeblurBins(DM_SMOOTHING, area, 4, 4); }, 9),
              ElementsAre("DeblurMode_BinCount SMOOTHING, 2"));
}

// Where EAN add-ons are read, a weak EAN score still gets its unit, and the add-ons get one of their own, which takes
// the first entry, of whatever format, for its priority.
TEST(DecodeUnits, AddOnsAndAWeakEanGetUnitsWhereAddOnsAreRead) {
  QCR_CodeArea area;
  area.format = BarcodeFormatContainer(family::kOneD);
  area.possibleFormatEntries = {{{80, 0}, BF_CODE_128}, {{10, 0}, BF_EAN_13}};
  for (const bool addOns : {true, false}) {
    QCR_BarcodeFormatSpecification specification;
    specification.barcodeFormatIds = BF_EAN_13 | kAddOnFormats;
    specification.enableAddOnCode = addOns;
    const QCR_BarcodeFormatSpecification* specifications[] = {&specification};
    const std::vector<MultiThreadUnit> units =
        BuildDeblurModeUnits(area, BF_EAN_13 | BF_CODE_128, {}, 1, specifications);
    if (!addOns) {
      EXPECT_THAT(FormatsOf(units), ElementsAre(BF_CODE_128));
      continue;
    }
    ASSERT_THAT(FormatsOf(units), ElementsAre(kAddOnFormats, BF_CODE_128, BF_EAN_13));
    EXPECT_EQ(units[0].entryIndex, 0);
    EXPECT_EQ(units[0].priority, 80);
  }
}

// A linear format that was not asked for alone needs at least three tenths of the best score, and at least 1.
TEST(DecodeUnits, NeedAFairShareOfTheBestScore) {
  const struct {
    int best;
    int own;
    bool made;
  } kCases[] = {{80, 24, true}, {80, 23, false}, {3, 1, true}, {3, 0, false}};
  for (const auto& [best, own, made] : kCases) {
    SCOPED_TRACE(testing::Message() << best << " and " << own);
    QCR_CodeArea area;
    area.format = BarcodeFormatContainer(family::kOneD);
    area.possibleFormatEntries = {{{best, 0}, BF_CODE_128}, {{0, own}, BF_CODABAR}};
    const std::vector<MultiThreadUnit> units = BuildDeblurModeUnits(area, BF_CODE_128 | BF_CODABAR, {}, 1, {});
    EXPECT_EQ(std::ranges::count(units, BF_CODABAR, &MultiThreadUnit::formats), made ? 1 : 0);
  }
}

// An area of several two-dimensional families gets a unit for the first of them in this order.
TEST(DecodeUnits, ReadTheFirstFamilyOfAnAreaThatMayBeOfSeveral) {
  const struct {
    FormatFamily families;
    uint64_t formats;
  } kCases[] = {{family::kPdf417 | family::kQr, BF_PDF417},
                {family::kQr | family::kDataMatrix, BF_QR_CODE},
                {family::kDataMatrix | family::kAztec, BF_DATAMATRIX},
                {family::kAztec | family::kMaxiCode, BF_AZTEC},
                {family::kMaxiCode | family::kMicroQr, BF_MAXICODE},
                {family::kMicroQr | family::kMicroPdf417, BF_MICRO_QR},
                {family::kMicroPdf417 | family::kDotCode, BF_MICRO_PDF417},
                {family::kDotCode, BF_DOTCODE}};
  for (const auto& [families, formats] : kCases) {
    QCR_CodeArea area;
    area.format = BarcodeFormatContainer(families);
    EXPECT_EQ(FormatsOf(BuildDeblurModeUnits(area, BF_ALL, {}, 1, {})), std::vector{formats}) << families;
  }
}

// With one common format asked for, its first entry alone decides: any score of 0 or more will do, however far it
// falls behind the best.
TEST(DecodeUnits, TryTheOnlyFormatAskedForOnAnyScoreOfItsEntry) {
  const struct {
    std::array<int, 2> scores;
    bool made;
  } kCases[] = {{{1, 0}, true}, {{0, -1}, true}, {{-1, -1}, false}};
  for (const auto& [scores, made] : kCases) {
    SCOPED_TRACE(testing::Message() << scores[0] << " and " << scores[1]);
    QCR_CodeArea area;
    area.format = BarcodeFormatContainer(family::kOneD);
    area.possibleFormatEntries = {{{80, 0}, BF_CODE_128}, {scores, BF_CODABAR}};
    const std::vector<MultiThreadUnit> units = BuildDeblurModeUnits(area, BF_CODABAR, {}, 1, {});
    EXPECT_EQ(std::ranges::count(units, BF_CODABAR, &MultiThreadUnit::formats), made ? 1 : 0);
  }
}

// Each stretch of EAN and UPC units takes the units behind it between its own, one each, as far as they go; a lone one
// and one that ends the list stay as they are. One-track pharmacode goes last, in its order.
TEST(DecodeUnits, SpreadEanUnitsAmongTheOthersAndPutPharmacodeLast) {
  constexpr uint64_t E = BF_EAN_13, U = BF_UPC_E, X = BF_CODE_128, Y = BF_ITF, P = BF_PHARMACODE_ONE_TRACK;
  const struct {
    std::vector<uint64_t> before;
    std::vector<uint64_t> after;
  } kCases[] = {
      {{E, U, E, X, Y, X}, {E, X, U, Y, E, X}},
      {{E, U, X}, {E, X, U}},
      {{E, U, E, X}, {E, X, U, E}},
      {{X, E, U}, {X, E, U}},
      {{E, X, Y}, {E, X, Y}},
      {{E, U, X, Y, E, U, X}, {E, X, U, Y, E, X, U}},
      {{P, Y, P, X, E}, {Y, X, E, P, P}},
  };
  for (const auto& [before, after] : kCases) {
    std::vector<MultiThreadUnit> units(before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      units[i].formats = before[i];
      units[i].unitId = static_cast<int>(i);
    }
    ReorderDecodeUnits(units);
    std::vector<uint64_t> formats;
    for (const MultiThreadUnit& unit : units) formats.push_back(unit.formats);
    EXPECT_EQ(formats, after) << "from " << testing::PrintToString(before);
    if (before.front() == P) {
      EXPECT_EQ(units[3].unitId, 0);
      EXPECT_EQ(units[4].unitId, 2);
    }
  }
}

// An area of the fast scan keeps the scores of its first three entries, or of five when one of those is the EAN
// entry, which stands for three formats.
TEST(DecodeUnits, FastScanAreasKeepTheirFirstEntries) {
  const auto trimmed = [](std::vector<uint64_t> formats) {
    QCR_CodeArea area;
    area.localizationMode = LM_ONED_FAST_SCAN;
    for (const uint64_t format : formats) area.possibleFormatEntries.push_back({{50, 40}, format});
    TrimFastScanEntries(area);
    std::vector<bool> kept;
    for (const auto& entry : area.possibleFormatEntries) kept.push_back(entry.scores == std::array{50, 40});
    return kept;
  };
  const uint64_t ean = kEanWithMiddleGuard;
  EXPECT_THAT(trimmed({BF_CODE_128, BF_CODE_39, BF_ITF, BF_EAN_13}), ElementsAre(true, true, true, false));
  EXPECT_THAT(trimmed({BF_CODE_128, ean, BF_ITF, BF_CODE_39, BF_CODABAR, BF_CODE_93}),
              ElementsAre(true, true, true, true, true, false));
  EXPECT_THAT(trimmed({BF_CODE_128, ean, BF_ITF, BF_CODE_39, BF_CODABAR}), ElementsAre(true, true, true, true, true));
  EXPECT_THAT(trimmed({BF_CODE_128, BF_CODE_39, BF_ITF, ean}), ElementsAre(true, true, true, false));
}

// With the reading direction known, a judgement keeps one score for each format that it finds: a format that the
// earlier entries also name blends in their level, by a fifth, or four fifths for EAN and UPC, whose scan scores
// little; any other keeps its better score, one more when the two are equal. What the scan ruled out stays out. The
// EAN entry becomes one entry for each of its three formats.
// Entries go by the better of their two scores; at a tie the EAN/UPC group gives way to any other format.
TEST(FormatJudgement, OrdersEntriesByTheirBetterScoreAndTheEanGroupLastAtATie) {
  const OnedPossibleFormatEntry code128{.scores = {60, 40}, .format = BF_CODE_128};
  const OnedPossibleFormatEntry eanGroup{.scores = {20, 60}, .format = kEanUpcFormats};
  const OnedPossibleFormatEntry ean13{.scores = {60, 0}, .format = BF_EAN_13};
  const OnedPossibleFormatEntry better{.scores = {0, 70}, .format = kEanUpcFormats};
  EXPECT_TRUE(CompareFormatCandidates(code128, eanGroup));
  EXPECT_FALSE(CompareFormatCandidates(eanGroup, code128));
  EXPECT_FALSE(CompareFormatCandidates(code128, ean13));  // a single EAN format is no group
  EXPECT_FALSE(CompareFormatCandidates(ean13, code128));
  EXPECT_TRUE(CompareFormatCandidates(better, code128));
  EXPECT_FALSE(CompareFormatCandidates(code128, better));
}

TEST(FormatJudgement, BlendsTheEarlierLevelIntoTheScoreOfTheReadingDirection) {
  const struct {
    int symbology;
    const char* data;
    uint64_t earlier;
    double earlierWeight, ownWeight;
  } kCases[] = {{BARCODE_CODE128, "Judge", BF_CODE_128, 0.2, 0.8}, {BARCODE_EANX, "501234567890", BF_EAN_13, 0.8, 0.2}};
  int ruledOut = 0, tied = 0;
  // Five levels in a row: for one of them the blend of an EAN score comes out a whole number, which must not be
  // truncated to the number below.
  for (const int earlierLevel : {5, 6, 7, 8, 9})
    for (const auto& [symbology, data, earlier, earlierWeight, ownWeight] : kCases) {
      SCOPED_TRACE(testing::Message() << data << " after level " << earlierLevel);
      test::LinearZone zone(test::WidthsOf(symbology, data), 3);
      zone.area.format = BarcodeFormatContainer(family::kOneD);
      const DecodeHints hints{.formats = BF_DEFAULT, .formatSpecifications = zone.Specifications()};
      QCR_CodeArea unknown = zone.area;
      ASSERT_TRUE(JudgeOnedPossibleFormats(unknown, zone.image, hints));
      QCR_CodeArea known = zone.area;
      known.readingDirection = 0;
      known.possibleFormatEntries = {{.format = earlier, .scoreLevel = earlierLevel}};
      ASSERT_TRUE(JudgeOnedPossibleFormats(known, zone.image, hints));

      ASSERT_EQ(known.possibleFormatEntries.size(), unknown.possibleFormatEntries.size());
      EXPECT_EQ(std::ranges::count(known.possibleFormatEntries, kEanWithMiddleGuard, &OnedPossibleFormatEntry::format),
                0);
      for (const uint64_t format : {BF_EAN_13, BF_EAN_8, BF_UPC_A}) {
        EXPECT_EQ(std::ranges::count(known.possibleFormatEntries, format, &OnedPossibleFormatEntry::format), 1);
      }
      int blended = 0;
      for (const OnedPossibleFormatEntry& scanned : unknown.possibleFormatEntries) {
        const auto judged =
            std::ranges::find(known.possibleFormatEntries, scanned.format, &OnedPossibleFormatEntry::format);
        ASSERT_NE(judged, known.possibleFormatEntries.end());
        const auto [forwards, backwards] = scanned.scores;
        std::array<int, 2> expected{std::max(forwards, backwards) + (forwards == backwards ? 1 : 0), -1};
        if (forwards < 0 && backwards < 0) {
          expected = scanned.scores;
          ++ruledOut;
        } else if (scanned.format == earlier) {
          expected[0] = static_cast<int>(earlierLevel * earlierWeight + forwards * ownWeight);
          ++blended;
        } else {
          tied += forwards == backwards;
        }
        EXPECT_EQ(judged->scores, expected) << scanned.format;
      }
      EXPECT_EQ(blended, 1);
    }
  EXPECT_GT(ruledOut, 0);
  EXPECT_GT(tied, 0);
}

QVRef<codec::Result> MakeResult(uint64_t format, std::string text, int confidence, int left = 0, int right = 100) {
  const auto result = MakeRef<codec::Result>();
  result->format = format;
  result->text = std::move(text);
  result->confidence = confidence;
  result->points = {{left, 0}, {right, 0}, {right, 50}, {left, 50}};
  return result;
}

TEST(UnitResults, JoinAnAddOnThatLiesBesideTheSymbol) {
  const struct {
    int confidence, left, right;
    std::string text;
    int distance;
  } cases[] = {{60, 110, 130, "4006381333931-12", 30},
               {95, 110, 130, "4006381333931-12", 30},
               {50, 110, 130, "4006381333931", 0},
               {60, 40, 60, "4006381333931", 0}};
  for (const auto& [confidence, left, right, text, distance] : cases) {
    const auto main = MakeResult(BF_EAN_13, "4006381333931", 80);
    main->width = 190;
    main->moduleSize = 2;
    const auto addOn = MakeResult(BF_TWO_DIGIT_ADD_ON, "12", confidence, left, right);
    addOn->width = 20;
    const ChosenResult chosen = ChooseUnitResult({addOn, main});
    EXPECT_EQ(chosen.result->text, text);
    EXPECT_EQ(chosen.addOnDistance, distance);
    // A joined add-on lengthens the symbol by the gap of seven modules and by its own width; it is the second of the
    // two parts that the reading carries, after the main part as read.
    const bool joined = distance > 0;
    EXPECT_EQ(chosen.result->width, joined ? 190 + 7 * 2 + 20 : 190) << text;
    EXPECT_EQ(std::string(chosen.result->rawBytes.begin(), chosen.result->rawBytes.end()),
              joined ? "400638133393112" : "")
        << text;
    ASSERT_EQ(chosen.result->extraResults.size(), joined ? 2u : 0u) << text;
    if (!joined) continue;
    EXPECT_EQ(chosen.result->extraResults[0]->text, "4006381333931");
    EXPECT_EQ(chosen.result->extraResults[1], addOn);
  }
  // The distance from a slanted right edge, 24.5 pixels here, is cut to whole pixels, not rounded.
  const auto slanted = MakeResult(BF_EAN_13, "4006381333931", 80);
  slanted->points[2] = {110, 50};
  EXPECT_EQ(ChooseUnitResult({slanted, MakeResult(BF_TWO_DIGIT_ADD_ON, "12", 60, 120, 130)}).addOnDistance, 24);
}

// Six characters are no add-on; once a main symbol and an add-on are found, an EAN or UPC reading ranked below both
// does not take the add-on over.
TEST(UnitResults, SixCharactersAreNoAddOnAndAReadingBelowTheFoundPairTakesNone) {
  const struct {
    std::vector<QVRef<codec::Result>> results;
    std::string text;
  } cases[] = {{{MakeResult(BF_EAN_13, "4006381333931", 80), MakeResult(BF_FIVE_DIGIT_ADD_ON, "123456", 60, 110, 130)},
                "4006381333931"},
               {{MakeResult(BF_EAN_13, "9780201379624", 70), MakeResult(BF_TWO_DIGIT_ADD_ON, "12", 75, 110, 130),
                 MakeResult(BF_EAN_13, "4006381333931", 80)},
                "4006381333931-12"}};
  for (const auto& [results, text] : cases) {
    EXPECT_EQ(ChooseUnitResult(results).result->text, text);
  }
}

// Once a reading carries its add-on, lone add-ons and EAN or UPC readings without one are no longer candidates; the
// most confident of the rest is chosen, which need not be an EAN or UPC symbol.
TEST(UnitResults, AReadingThatCarriesItsAddOnSetsAsideTheParts) {
  const auto carrying = MakeResult(BF_EAN_13, "4006381333931-12", 80);
  carrying->extraResults = {MakeResult(BF_EAN_13, "4006381333931", 80), MakeResult(BF_TWO_DIGIT_ADD_ON, "12", 80)};
  const auto partial = MakeResult(BF_EAN_13, "4006381333931", 90);
  const auto lone = MakeResult(BF_TWO_DIGIT_ADD_ON, "12", 95);
  const auto other = MakeResult(BF_CODE_128, "Other", 85);
  // One extra result is fewer than the two parts of a reading with its add-on.
  const auto oneExtra = MakeResult(BF_EAN_13, "4006381333931", 92);
  oneExtra->extraResults = {MakeResult(BF_EAN_13, "4006381333931", 92)};
  EXPECT_EQ(ChooseUnitResult({partial, lone, carrying}).result, carrying);
  EXPECT_EQ(ChooseUnitResult({oneExtra, lone, carrying}).result, carrying);
  EXPECT_EQ(ChooseUnitResult({partial, lone, carrying, other}).result, other);
}

// Blur lets two digits be read out of a five-digit add-on; here that lone reading comes before the unit that read the
// symbol with all five.
TEST(UnitResults, OnlyASurerLoneAddOnReplacesTheOneReadWithItsMainSymbol) {
  const struct {
    int loneConfidence;
    std::string text;
  } cases[] = {{81, "4006381333931-57517"}, {82, "4006381333931-57517"}, {83, "4006381333931-27"}};
  for (const auto& [loneConfidence, text] : cases) {
    SCOPED_TRACE(loneConfidence);
    const auto carrying = MakeResult(BF_EAN_13, "4006381333931-57517", 82);
    carrying->extraResults = {MakeResult(BF_EAN_13, "4006381333931", 100),
                              MakeResult(BF_FIVE_DIGIT_ADD_ON, "57517", 82, 110, 160)};
    const ChosenResult chosen =
        ChooseUnitResult({MakeResult(BF_TWO_DIGIT_ADD_ON, "27", loneConfidence, 110, 160), carrying});
    EXPECT_EQ(chosen.result->text, text);
  }
}

// A symbol reported as UPC-A carries its main part as read, as EAN-13 with a leading 0; the UPC-A text may begin with a
// 0 of its own.
TEST(UnitResults, ASurerLoneAddOnKeepsTheMainTextAsReported) {
  const struct {
    uint64_t format;
    std::string carried, read, text;
  } cases[] = {{BF_UPC_A, "036000291452-57517", "0036000291452", "036000291452-12"},
               {BF_UPC_A, "123456789012-57517", "0123456789012", "123456789012-12"},
               {BF_EAN_13, "0036000291452-57517", "0036000291452", "0036000291452-12"},
               {BF_UPC_E, "04252614-57517", "04252614", "04252614-12"}};
  for (const auto& [format, carried, read, text] : cases) {
    SCOPED_TRACE(carried);
    const auto carrying = MakeResult(format, carried, 82);
    carrying->extraResults = {MakeResult(format == BF_UPC_E ? BF_UPC_E : BF_EAN_13, read, 100),
                              MakeResult(BF_FIVE_DIGIT_ADD_ON, "57517", 82, 110, 160)};
    const ChosenResult chosen = ChooseUnitResult({MakeResult(BF_TWO_DIGIT_ADD_ON, "12", 90, 110, 160), carrying});
    EXPECT_EQ(chosen.result->text, text);
    std::string digits = text;
    std::erase(digits, '-');
    EXPECT_EQ(std::string(chosen.result->rawBytes.begin(), chosen.result->rawBytes.end()), digits);
  }
}

std::string SelectText(std::initializer_list<QVRef<codec::Result>> results) {
  const auto image = MakeRef<QVRegionImageInfo>(QVMatrix(60, 200));
  std::vector<QCRDecodeResultAndTransformMat> candidates;
  for (const auto& result : results) candidates.push_back({MakeRef<DecodeBarcodeObject>(image, *result, false), {}});
  return SelectFinalDecodeResult(candidates, BarcodeFormatContainer(family::kOneD))->result->data.text;
}

// A PDF417 symbol that is found but not read leaves its readings for the deblurrer, but only on an area that can be
// nothing else: on one that may also be another symbol they are dropped.
TEST(DecodeUnits, KeepUnreadPdf417ReadingsOnlyOnAPdf417Area) {
  constexpr int kDataStart = 2 * kPdf417CodewordModules;  // behind the start pattern and the left row indicator
  QVMatrix modules = test::EncodeModules({BARCODE_PDF417, "Stained all over", 3, 2});
  modules.Fill(QVRect{kDataStart, 0, 2 * kPdf417CodewordModules, modules.GetRows()}, kInk);
  const test::Picture picture = test::DrawRows(modules);
  // The places are kept in the image that the unit's image was made from: here one of half its scale.
  const struct {
    FormatFamily families;
    Matrix3 transform;
    size_t kept;
  } kCases[] = {{family::kPdf417, {}, 1},
                {family::kPdf417, Matrix3::Scaling(2, 2), 1},
                {family::kPdf417 | family::kMicroPdf417, {}, 0}};
  std::optional<codec::PDF417DecodeInfo> unscaled;
  for (const auto& [families, transform, kept] : kCases) {
    SCOPED_TRACE(testing::Message() << families << (transform.IsIdentity() ? "" : ", scaled"));
    QCR_CodeArea area(picture.gray.GetCols(), picture.gray.GetRows());
    area.SetVertices(picture.corners);
    area.moduleSize = test::kStackedModule;
    area.UpdateAngle();
    area.format = BarcodeFormatContainer(families);
    LocalizedBarcodeObject located;
    BinImages bins(DM_BASED_ON_LOC_BIN, test::Binary(picture), area);
    std::vector<MultiThreadUnit> units(1);
    units[0].formats = units[0].hints.formats = BF_PDF417;
    units[0].unitId = 7;
    units[0].transform = transform;
    QCRBarcodeDecoder(located, area, picture.gray, bins, 1).Run(units);
    EXPECT_FALSE(units[0].result);
    ASSERT_EQ(area.undecodedPdf417Infos.size(), kept);
    if (!kept) continue;
    const codec::PDF417DecodeInfo& info = *area.undecodedPdf417Infos[0];
    EXPECT_EQ(info.unitId, 7);
    ASSERT_TRUE(info.start && info.stop);
    if (!unscaled) {
      unscaled = info;
      continue;
    }
    const QVPoint corner = unscaled->stop->outerBottom;
    EXPECT_NEAR(info.stop->outerBottom.x, corner.x / 2.0, 1);
    EXPECT_NEAR(info.stop->outerBottom.y, corner.y / 2.0, 1);
    // Handed back to a unit that reads the image of twice the scale, the places are where that unit found them.
    const QVRef<codec::PDF417DecodeInfo> back = codec::MapDecodeInfo(info, transform);
    EXPECT_NEAR(back->stop->outerBottom.x, corner.x, 1);
    EXPECT_NEAR(back->stop->outerBottom.y, corner.y, 1);
  }
}

// Runs Code 128 units on a blank picture with the given threads; returns the lines that their batches log (or those
// that start with `logged`), each end line without its time.
// Units given no formats read Code 128.
std::vector<std::string> RunLoggedOnBlank(std::vector<MultiThreadUnit>& units, int threads, int bestScore = 0,
                                          const std::string& logged = "QCRBarcodeDecoder::TryDecode",
                                          uint64_t lockedFormats = BF_NULL) {
  const test::Picture picture = test::DrawRows(QVMatrix(4, 40, 0));
  QCR_CodeArea area(picture.gray.GetCols(), picture.gray.GetRows());
  area.SetVertices(picture.corners);
  area.format = BarcodeFormatContainer(family::kOneD);
  area.bestScore = bestScore;
  area.lockedFormats = lockedFormats;
  LocalizedBarcodeObject located;
  BinImages bins(DM_BASED_ON_LOC_BIN, test::Binary(picture), area);
  for (MultiThreadUnit& unit : units) {
    if (unit.formats == BF_NULL) unit.formats = unit.hints.formats = BF_CODE_128;
  }
  return test::FunctionLogLines(logged,
                                [&] { QCRBarcodeDecoder(located, area, picture.gray, bins, threads).Run(units); });
}

// A batch is logged with its size at its start; once the time is spent it runs no unit and writes no end line.
TEST(DecodeUnits, ABatchIsLoggedAtItsStartAndRunsOnlyWhileTimeRemains) {
  const QVTimeoutChecker spent(-1);
  const struct {
    const QVTimeoutChecker* timeout;
    bool attempted;
    std::vector<std::string> lines;  // those of the batch, less the time the end line gives
  } kCases[] = {{nullptr, true, {"QCRBarcodeDecoder::TryDecode, unitSize 1 start", "QCRBarcodeDecoder::TryDecode end"}},
                {&spent, false, {"QCRBarcodeDecoder::TryDecode, unitSize 1 start"}}};
  for (const auto& [timeout, attempted, lines] : kCases) {
    SCOPED_TRACE(attempted ? "in time" : "time spent");
    std::vector<MultiThreadUnit> units(1);
    units[0].hints.timeoutChecker = timeout;
    EXPECT_EQ(RunLoggedOnBlank(units, 1), lines);
    EXPECT_EQ(units[0].attempted, attempted);
  }
}

// Units run in batches of twice the thread count, so that every thread stays busy; one thread runs them one by one.
TEST(DecodeUnits, RunInBatchesOfTwiceTheThreadCount) {
  const struct {
    int threads;
    std::vector<std::string> sizes;
  } kCases[] = {{4, {"8", "8", "4"}}, {1, std::vector<std::string>(20, "1")}, {0, std::vector<std::string>(20, "1")}};
  for (const auto& [threads, sizes] : kCases) {
    SCOPED_TRACE(threads);
    std::vector<MultiThreadUnit> units(20);
    std::vector<std::string> logged;
    constexpr std::string_view kStart = "QCRBarcodeDecoder::TryDecode, unitSize ";
    for (const std::string& line : RunLoggedOnBlank(units, threads)) {
      if (line.starts_with(kStart) && line.ends_with(" start"))
        logged.push_back(line.substr(kStart.size(), line.size() - kStart.size() - 6));
    }
    EXPECT_EQ(logged, sizes);
    EXPECT_TRUE(std::ranges::all_of(units, [](const MultiThreadUnit& unit) { return unit.attempted; }));
  }
}

// The threads' slices of a batch are disjoint and cover it: every unit is handled once, also in a last batch that has
// fewer units than threads.
TEST(DecodeUnits, AreEachHandledByOneThreadOnce) {
  constexpr int kUnits = 11;
  std::vector<std::string> expected;
  for (int id = 0; id < kUnits; ++id) expected.push_back("thread handle decodeUnit id " + std::to_string(id));
  std::ranges::sort(expected);
  for (const int threads : {1, 3, 4}) {
    SCOPED_TRACE(threads);
    std::vector<MultiThreadUnit> units(kUnits);
    for (int id = 0; id < kUnits; ++id) units[id].unitId = id;
    std::vector<std::string> handled = RunLoggedOnBlank(units, threads, 0, "thread handle decodeUnit id ");
    std::ranges::sort(handled);
    EXPECT_EQ(handled, expected);
  }
}

// After a batch that holds a reading, the units stop once the area's best score is above 30.
TEST(DecodeUnits, StopAfterABatchWithAReadingOnceTheBestScoreIsAbove30) {
  for (const auto& [bestScore, attempted] : {std::pair{31, 7}, {30, 19}}) {
    SCOPED_TRACE(bestScore);
    std::vector<MultiThreadUnit> units(20);
    units[0].result = MakeRef<codec::Result>();  // read before, so not run again, and too weak to settle anything
    units[0].result->confidence = 0;
    RunLoggedOnBlank(units, 4, bestScore);
    EXPECT_EQ(std::ranges::count_if(units, [](const MultiThreadUnit& unit) { return unit.attempted; }), attempted);
  }
}

// A convincing Industrial 2 of 5 reading stops the batches like any other: the Code 39 units of later batches do not
// run either.
TEST(DecodeUnits, AnIndustrial25ReadingLeavesTheCode39UnitsOfLaterBatchesUnrun) {
  std::vector<MultiThreadUnit> units(20);
  for (size_t i = 0; i < units.size(); ++i)
    units[i].formats = units[i].hints.formats = i < 8 ? BF_INDUSTRIAL_25 : BF_CODE_39;
  units[0].result = MakeRef<codec::Result>();
  units[0].result->format = BF_INDUSTRIAL_25;
  units[0].result->confidence = 0;
  RunLoggedOnBlank(units, 4, 60, "QCRBarcodeDecoder::TryDecode", BF_INDUSTRIAL_25);
  EXPECT_EQ(std::ranges::count_if(units, [](const MultiThreadUnit& unit) { return unit.attempted; }), 7);
}

// A MaxiCode is left to the binarising and smoothing modes, a postal code (even one that shows bars) to all but deep
// analysis, and the neural mode reads through its models.
TEST(DecodeUnits, ModesThatTryAnAreaWithUnits) {
  const struct {
    DeblurMode mode;
    FormatFamily families;
    bool tries;
  } kCases[] = {{DM_DIRECT_BINARIZATION, family::kMaxiCode, true},
                {DM_SMOOTHING, family::kMaxiCode, true},
                {DM_GRAY_EQUALIZATION, family::kMaxiCode, false},
                {DM_DEEP_ANALYSIS, family::kMaxiCode, false},
                {DM_GRAY_EQUALIZATION, family::kMaxiCode | family::kQr, true},
                {DM_DEEP_ANALYSIS, family::kOneD, true},
                {DM_DEEP_ANALYSIS, family::kOneD | family::kPostal, false},
                {DM_DIRECT_BINARIZATION, family::kOneD | family::kPostal, true},
                {DM_NEURAL_NETWORK, family::kOneD, false},
                {DM_SKIP, family::kOneD, false}};
  for (const auto& [mode, families, tries] : kCases) {
    EXPECT_EQ(HasDecodeUnits(mode, BarcodeFormatContainer(families)), tries)
        << static_cast<int>(mode) << " " << families;
  }
}

// A mode settles its barcode when the best score is above 30, or above 50 when the first reading is EAN-13 or UPC-A
// and no unit of the mode probed the module lattice; a doubtful last reading settles nothing.
TEST(DecodeUnits, SettleTheBarcodeAboveTheirModesThreshold) {
  const struct {
    uint64_t first;
    int bestScore;
    bool probed;
    bool doubtful;
    bool settles;
  } kCases[] = {{BF_CODE_128, 31, false, false, true}, {BF_CODE_128, 30, false, false, false},
                {BF_EAN_13, 45, false, false, false},  {BF_EAN_13, 45, true, false, true},
                {BF_UPC_A, 51, false, false, true},    {BF_UPC_A, 50, false, false, false},
                {BF_CODE_128, 90, false, true, false}};
  for (const auto& [first, bestScore, probed, doubtful, settles] : kCases) {
    SCOPED_TRACE(testing::Message() << first << " at " << bestScore << (probed ? ", probed" : "")
                                    << (doubtful ? ", doubtful" : ""));
    std::vector<MultiThreadUnit> units(4);
    units[1].result = MakeRef<codec::Result>();
    units[1].result->format = first;
    units[2].result = MakeRef<codec::Result>();
    units[2].result->format = BF_CODE_128;
    units[2].doubtful = doubtful;
    if (probed) units[3].decodeKind = DecodeKind::Probe;
    EXPECT_EQ(SettlesBarcode(units, bestScore), settles);
  }
  EXPECT_FALSE(SettlesBarcode(std::vector<MultiThreadUnit>(3), 90));
}

// A linear area of a located barcode, on which readings are scored as a unit's of a blank picture.
struct ScoringArea {
  ScoringArea() { area.format = BarcodeFormatContainer(family::kOneD); }
  void Score(std::vector<MultiThreadUnit>& units, const DecodeAttemptState& state = {}) {
    BinImages bins(DM_BASED_ON_LOC_BIN, gray, area);
    QCRBarcodeDecoder(located, area, gray, bins, 1).ScoreResult(units[0], state, units);
  }
  QCR_CodeArea area{100, 20};
  LocalizedBarcodeObject located;
  const QVMatrix gray{20, 100, 0};
};

// A reading above 40 settles the barcode and stops the other units, but an Industrial 2 of 5 one leaves Code 39 units
// to run; a reading above 15 locks the barcode to its format; one of 31 to 44 marks the next unit of its format to run
// even once the mode has been stopped.
TEST(DecodeUnits, ShareWhatAReadingSettles) {
  const struct {
    uint64_t format;
    int confidence;
    bool decoded;
    std::vector<bool> stopped;     // of the other units: Code 128, Code 39, Code 39 Extended, Code 128
    std::vector<bool> confirming;  // of the same units
    uint64_t locked;
  } kCases[] = {
      {BF_CODE_128, 40, false, {false, false, false, false}, {true, false, false, false}, BF_CODE_128},
      {BF_CODE_128, 41, true, {true, true, true, true}, {true, false, false, false}, BF_CODE_128},
      {BF_INDUSTRIAL_25, 90, true, {true, false, true, true}, {false, false, false, false}, BF_INDUSTRIAL_25},
      {BF_CODE_128, 30, false, {false, false, false, false}, {false, false, false, false}, BF_CODE_128},
      {BF_CODE_128, 31, false, {false, false, false, false}, {true, false, false, false}, BF_CODE_128},
      {BF_CODE_128, 44, true, {true, true, true, true}, {true, false, false, false}, BF_CODE_128},
      {BF_CODE_128, 45, true, {true, true, true, true}, {false, false, false, false}, BF_CODE_128},
      {BF_CODE_39, 31, false, {false, false, false, false}, {false, true, false, false}, BF_CODE_39},
      {BF_CODE_128, 16, false, {false, false, false, false}, {false, false, false, false}, BF_CODE_128},
      {BF_CODE_128, 15, false, {false, false, false, false}, {false, false, false, false}, BF_NULL},
  };
  for (const auto& [format, confidence, decoded, stopped, confirming, locked] : kCases) {
    SCOPED_TRACE(testing::Message() << format << " at " << confidence);
    ScoringArea scoring;
    std::vector<MultiThreadUnit> units(5);
    const uint64_t formats[] = {format, BF_CODE_128, BF_CODE_39, BF_CODE_39_EXTENDED, BF_CODE_128};
    for (size_t i = 0; i < units.size(); ++i) units[i].formats = units[i].hints.formats = formats[i];
    units[0].result = MakeRef<codec::Result>();
    units[0].result->format = format;
    units[0].result->confidence = confidence;
    scoring.Score(units);
    EXPECT_EQ(scoring.located.IsDecoded(), decoded);
    EXPECT_EQ(scoring.area.lockedFormats, locked);
    EXPECT_EQ(scoring.area.bestScore, confidence);
    EXPECT_FALSE(units[0].hints.stop.IsRaised());
    for (size_t i = 1; i < units.size(); ++i) {
      EXPECT_EQ(units[i].hints.stop.IsRaised(), stopped[i - 1]) << i;
      EXPECT_EQ(units[i].runAfterStop.IsRaised(), confirming[i - 1]) << i;
    }
  }
}

// A weak linear reading is to be confirmed by the next unit of its batch that may read its format, or else by the first
// such unit of those still to come; DataBar readings, readings of 30 or 45 and readings on areas that are not linear
// need none.
TEST(DecodeUnits, ChooseTheUnitThatIsToConfirmAWeakReading) {
  const struct {
    FormatFamily families;
    uint64_t format;
    int score;
    size_t place;
    int confirming;  // index into batch (0-3) then later (4-5); -1 for none
  } kCases[] = {
      {family::kOneD, BF_CODE_128, 31, 0, 2},
      {family::kOneD, BF_CODE_128, 44, 2, 5},
      {family::kOneD, BF_CODE_128, 30, 0, -1},
      {family::kOneD, BF_CODE_128, 45, 0, -1},
      {family::kOneD, BF_CODE_39, 31, 0, 1},
      {family::kOneD, BF_CODE_39, 31, 1, 4},
      {family::kOneD, BF_ITF, 31, 0, -1},
      {family::kOneD | family::kDataBar, BF_CODE_128, 31, 0, 2},
      {family::kOneD, BF_GS1_DATABAR_LIMITED, 31, 0, -1},
      {family::kDataBar, BF_CODE_128, 31, 0, -1},
  };
  for (const auto& [families, format, score, place, confirming] : kCases) {
    SCOPED_TRACE(testing::Message() << format << " at " << score << " from " << place);
    QCR_CodeArea area(100, 20);
    area.format = BarcodeFormatContainer(families);
    std::vector<MultiThreadUnit> units(6);
    const uint64_t formats[] = {BF_CODE_128,
                                BF_CODE_39,
                                BF_CODE_128 | BF_CODE_93,
                                BF_CODE_93,
                                BF_CODE_39_EXTENDED | BF_CODE_39,
                                BF_CODE_128 | BF_GS1_DATABAR_LIMITED};
    for (size_t i = 0; i < units.size(); ++i) units[i].hints.formats = formats[i];
    const std::span all(units);
    const MultiThreadUnit* found = FindConfirmingUnit(score, format, area, all.first(4), place, all.subspan(4));
    EXPECT_EQ(found ? static_cast<int>(found - units.data()) : -1, confirming);
  }
}

// A unit that looked for EAN or UPC and read convincingly, even an add-on alone, lets the units after it skip the main
// symbol where it brings the add-on's place.
TEST(DecodeUnits, ShareTheAddOnPlaceOfAConvincingEanUnit) {
  const struct {
    uint64_t hintFormats;
    int confidence;
    bool skipsMain;
  } kCases[] = {{BF_EAN_13 | BF_FIVE_DIGIT_ADD_ON, 90, true},
                {BF_FIVE_DIGIT_ADD_ON, 90, false},
                {BF_EAN_13 | BF_FIVE_DIGIT_ADD_ON, 40, false}};
  for (const auto& [hintFormats, confidence, skipsMain] : kCases) {
    SCOPED_TRACE(testing::Message() << hintFormats << " at " << confidence);
    ScoringArea scoring;
    std::vector<MultiThreadUnit> units(1);
    units[0].formats = units[0].hints.formats = hintFormats;
    units[0].result = MakeRef<codec::Result>();
    units[0].result->format = BF_FIVE_DIGIT_ADD_ON;
    units[0].result->text = "12345";
    units[0].result->confidence = confidence;
    scoring.Score(units, {.addOnSpanStart = 12, .addOnSpanEnd = 30});
    EXPECT_EQ(scoring.area.attemptState.addOnSpanStart, 12);
    EXPECT_EQ(scoring.area.attemptState.skipMainDecode, skipsMain);
  }
}

// One unit that looked for `format` and read `text` as it.
std::vector<MultiThreadUnit> ReadBy(uint64_t format, std::string text, int confidence) {
  std::vector<MultiThreadUnit> units(1);
  units[0].formats = units[0].hints.formats = format;
  units[0].result = MakeRef<codec::Result>();
  units[0].result->text = std::move(text);
  units[0].result->format = format;
  units[0].result->confidence = confidence;
  return units;
}

// The area keeps the first add-on place that a unit brings; a unit that brings none, or comes after the place is known,
// clears the mark that lets the main symbol be skipped, and a weak unit that brings the first place keeps the mark as
// it was.
TEST(DecodeUnits, KeepTheFirstAddOnPlaceAndClearTheSkipOtherwise) {
  const struct {
    DecodeAttemptState shared;
    int ownStart;
    int confidence;
    int start;
    bool skipsMain;
  } kCases[] = {{{.skipMainDecode = true, .addOnSpanStart = 12, .addOnSpanEnd = 30}, -1, 90, 12, false},
                {{.skipMainDecode = true, .addOnSpanStart = 12, .addOnSpanEnd = 30}, 5, 90, 12, false},
                {{.skipMainDecode = true}, 5, 30, 5, true},
                {{}, 5, 30, 5, false}};
  for (const auto& [shared, ownStart, confidence, start, skipsMain] : kCases) {
    SCOPED_TRACE(testing::Message() << shared.addOnSpanStart << " then " << ownStart << " at " << confidence);
    ScoringArea scoring;
    scoring.area.attemptState = shared;
    std::vector<MultiThreadUnit> units = ReadBy(BF_EAN_13, "4006381333931", confidence);
    scoring.Score(units, {.addOnSpanStart = ownStart, .addOnSpanEnd = ownStart + 18});
    EXPECT_EQ(scoring.area.attemptState.addOnSpanStart, start);
    EXPECT_EQ(scoring.area.attemptState.skipMainDecode, skipsMain);
  }
}

// A unit's reading is logged with its thread, unit, score, text and place in the mode's list, and a convincing one
// says that it stops the others.
TEST(DecodeUnits, LogAReadingAndThatItStopsTheOthers) {
  const test::Picture picture = test::DrawRows(test::EncodeModules({BARCODE_PDF417, "Logged", 3, 2}));
  QCR_CodeArea area(picture.gray.GetCols(), picture.gray.GetRows());
  area.SetVertices(picture.corners);
  area.moduleSize = test::kStackedModule;
  area.UpdateAngle();
  area.format = BarcodeFormatContainer(family::kPdf417);
  LocalizedBarcodeObject located;
  BinImages bins(DM_BASED_ON_LOC_BIN, test::Binary(picture), area);
  std::vector<MultiThreadUnit> units(1);
  units[0].formats = units[0].hints.formats = BF_PDF417;
  units[0].unitId = 7;
  std::vector<std::string> logged;
  for (const std::string& line : test::FunctionLogLines(
           "", [&] { QCRBarcodeDecoder(located, area, picture.gray, bins, 1).Run(units); }, 9)) {
    if (line.starts_with("success") || line.starts_with("HandleDecodeUnit_result") || line.starts_with("ConfScore"))
      logged.push_back(line);
  }
  ASSERT_TRUE(units[0].result);
  ASSERT_GT(units[0].result->confidence, 40);
  char score[64];
  std::snprintf(score, sizeof score, "HandleDecodeUnit_result, score:\t%2d", units[0].result->confidence);
  EXPECT_THAT(logged,
              ElementsAre("success decode, thread id 0, unit id 7", score, "HandleDecodeUnit_result, \ttext:\tLogged",
                          "HandleDecodeUnit_result, queueId 0", "ConfScore > StopMultiThreadMinConf"));
}

// Once the barcode is locked to a format, units that cannot read it are not run.
TEST(DecodeUnits, SkipUnitsOfFormatsOtherThanTheLockedOne) {
  const test::Picture picture = test::DrawRows(QVMatrix(4, 40, 0));
  QCR_CodeArea area(picture.gray.GetCols(), picture.gray.GetRows());
  area.SetVertices(picture.corners);
  area.format = BarcodeFormatContainer(family::kOneD);
  area.lockedFormats = BF_CODE_128;
  LocalizedBarcodeObject located;
  BinImages bins(DM_BASED_ON_LOC_BIN, test::Binary(picture), area);
  std::vector<MultiThreadUnit> units(3);
  const uint64_t formats[] = {BF_CODE_39, BF_CODE_128 | BF_CODE_93, BF_ITF};
  for (size_t i = 0; i < units.size(); ++i) units[i].formats = units[i].hints.formats = formats[i];
  QCRBarcodeDecoder(located, area, picture.gray, bins, 1).Run(units);
  EXPECT_FALSE(units[0].attempted);
  EXPECT_TRUE(units[1].attempted);
  EXPECT_FALSE(units[2].attempted);
}

// A linear reading much shorter than its area scores little; EAN, UPC and DataBar readings, and those of areas that are
// not linear, keep their confidence.
TEST(DecodeUnits, ScoreReadingsThatCoverTooLittleOfTheirArea) {
  const struct {
    FormatFamily families;
    uint64_t format;
    int length;
    int score;
  } kCases[] = {{family::kOneD, BF_CODE_128, 50, 10},
                {family::kOneD, BF_CODE_128, 61, 70},
                {family::kOneD, BF_ITF, 50, 10},
                {family::kOneD, BF_ITF, 89, 10},
                {family::kOneD, BF_ITF, 95, 70},
                {family::kOneD, BF_EAN_13, 50, 70},
                {family::kOneD, BF_GS1_DATABAR_LIMITED, 50, 70},
                {family::kDataBar, BF_CODE_128, 50, 70}};
  for (const auto& [families, format, length, score] : kCases) {
    SCOPED_TRACE(testing::Message() << format << " over " << length);
    QCR_CodeArea area;
    area.SetVertices({{{0, 0}, {100, 0}, {100, 20}, {0, 20}}});
    area.format = BarcodeFormatContainer(families);
    codec::Result result;
    result.format = format;
    result.confidence = 70;
    result.points = {codec::ResultPoint(0.5f, 10.0f), codec::ResultPoint(length + 0.9f, 10.0f)};
    EXPECT_EQ(ScoreUnitResult(result, area), score);
  }
}

// Readings of weak formats, lone add-ons below 85 and main symbols whose add-on may still be found settle nothing.
TEST(DecodeUnits, TellDoubtfulReadings) {
  QCR_BarcodeFormatSpecification withAddOn;
  withAddOn.enableAddOnCode = true;
  const struct {
    uint64_t format;
    const char* text;
    int confidence;
    bool withExtra;
    bool addOnEnabled;
    uint64_t hintFormats;
    DecodeKind kind;
    bool doubtful;
  } kCases[] = {
      {BF_EAN_13, "4006381333931", 85, true, true, BF_EAN_13, DecodeKind::Format, false},
      {BF_EAN_13, "4006381333931", 84, true, true, BF_EAN_13, DecodeKind::Format, true},
      {BF_CODE_11, "123", 99, false, false, BF_CODE_11, DecodeKind::Format, true},
      {BF_FIVE_DIGIT_ADD_ON, "12345", 70, false, false, BF_FIVE_DIGIT_ADD_ON, DecodeKind::Format, true},
      {BF_FIVE_DIGIT_ADD_ON, "12345", 85, false, false, BF_FIVE_DIGIT_ADD_ON, DecodeKind::Format, false},
      {BF_PHARMACODE_ONE_TRACK, "123", 99, false, false, BF_PHARMACODE_ONE_TRACK, DecodeKind::Format, true},
      {BF_CODE_128, "ABC", 90, false, true, BF_CODE_128, DecodeKind::Format, false},
      {BF_CODE_128, "ABC", 90, false, true, BF_CODE_128 | BF_UPC_A, DecodeKind::Format, true},
      {BF_EAN_13, "4006381333931", 90, false, false, BF_EAN_13, DecodeKind::Probe, true},
      {BF_EAN_13, "4006381333931", 90, false, false, BF_EAN_13, DecodeKind::Deblur, false},
  };
  for (const auto& [format, text, confidence, withExtra, addOnEnabled, hintFormats, kind, doubtful] : kCases) {
    SCOPED_TRACE(testing::Message() << format << " " << confidence);
    MultiThreadUnit unit;
    unit.decodeKind = kind;
    unit.hints.formats = hintFormats;
    unit.hints.formatSpecification = &withAddOn;
    unit.result = MakeRef<codec::Result>();
    unit.result->format = format;
    unit.result->text = text;
    unit.result->confidence = confidence;
    unit.result->addOnEnabled = addOnEnabled;
    if (withExtra) unit.result->extraResults.push_back(MakeRef<codec::Result>());
    EXPECT_EQ(IsDoubtfulUnitResult(unit), doubtful);
  }
}

TEST(CandidateSelection, WeighsVotesAndKnownMisreadings) {
  EXPECT_EQ(SelectText({MakeResult(BF_ITF, "one", 30), MakeResult(BF_ITF, "two", 30), MakeResult(BF_ITF, "two", 30)}),
            "two");
  // Readings below 30 gain no votes; a vote only evens a tie of one point, which the earlier reading wins.
  EXPECT_EQ(SelectText({MakeResult(BF_ITF, "two", 29), MakeResult(BF_ITF, "two", 29), MakeResult(BF_ITF, "one", 30)}),
            "one");
  EXPECT_EQ(SelectText({MakeResult(BF_ITF, "one", 31), MakeResult(BF_ITF, "two", 30), MakeResult(BF_ITF, "two", 30)}),
            "one");
  EXPECT_EQ(SelectText({MakeResult(BF_INDUSTRIAL_25, "1234", 80), MakeResult(BF_CODE_39, "ABCD", 50)}), "ABCD");
  // Beside Code 39 or Code 39 Extended, Industrial 2 of 5 keeps half its confidence, and still ranks by it.
  for (const uint64_t code39 : {BF_CODE_39, BF_CODE_39_EXTENDED}) {
    const auto image = MakeRef<QVRegionImageInfo>(QVMatrix(60, 200));
    const auto chosen = SelectFinalDecodeResult(
        {{MakeRef<DecodeBarcodeObject>(image, *MakeResult(BF_INDUSTRIAL_25, "1234", 81), false), {}},
         {MakeRef<DecodeBarcodeObject>(image, *MakeResult(code39, "AB", 39), false), {}}},
        BarcodeFormatContainer(family::kOneD));
    EXPECT_EQ(chosen->result->data.text, "1234") << code39;
    EXPECT_EQ(chosen->result->GetConfidence(), 40) << code39;
  }
  // Industrial 2 of 5 of fewer than four characters gives way to any other reading, also to a weaker one.
  EXPECT_EQ(SelectText({MakeResult(BF_INDUSTRIAL_25, "123", 90), MakeResult(BF_CODE_128, "X", 40)}), "X");
  EXPECT_EQ(SelectText({MakeResult(BF_INDUSTRIAL_25, "1234", 90), MakeResult(BF_CODE_128, "X", 40)}), "1234");
  EXPECT_EQ(SelectText({MakeResult(BF_TWO_DIGIT_ADD_ON, "12", 90, 110, 130), MakeResult(BF_EAN_8, "96385074", 40)}),
            "96385074-12");
  // The add-on joins the symbol also when it ranks below it.
  EXPECT_EQ(SelectText({MakeResult(BF_EAN_8, "96385074", 90), MakeResult(BF_TWO_DIGIT_ADD_ON, "12", 20, 110, 130)}),
            "96385074-12");
}

struct Reading {
  uint64_t format;
  std::string text;
  int confidence;
  int decoderRank = 0;
  bool secondary = false;
};

std::string SelectText(std::initializer_list<Reading> readings, FormatFamily families) {
  const auto image = MakeRef<QVRegionImageInfo>(QVMatrix(60, 200));
  std::vector<QCRDecodeResultAndTransformMat> candidates;
  for (const Reading& reading : readings) {
    const auto barcode =
        MakeRef<DecodeBarcodeObject>(image, *MakeResult(reading.format, reading.text, reading.confidence), false);
    barcode->decoderRank = reading.decoderRank;
    barcode->secondaryFlag = reading.secondary;
    candidates.push_back({barcode, {}});
  }
  return SelectFinalDecodeResult(candidates, BarcodeFormatContainer(families))->result->data.text;
}

// A node's reading ends the node loop above confidence 30. A fast-scan area keeps one candidate, the later reading
// unless the earlier is more than 30 better, and its loop ends on rows read above 55 in modules of 2 pixels or more.
TEST(CandidateSelection, ANodesReadingEndsTheNodeLoopWhenGoodEnough) {
  const auto image = MakeRef<QVRegionImageInfo>(QVMatrix(60, 200));
  constexpr int kNone = -1;
  const struct {
    bool fastScan, rows;
    float module;
    int earlier, confidence;
    bool stops;
    int kept;
  } kCases[] = {
      {false, false, 2, kNone, 30, false, 30}, {false, false, 2, kNone, 31, true, 31},
      {false, false, 2, 20, 25, false, 25},    {true, true, 2, kNone, 56, true, 56},
      {true, true, 2, kNone, 55, false, 55},   {true, true, 1.4f, kNone, 90, false, 90},
      {true, false, 2, kNone, 90, false, 90},  {true, false, 2, 80, 50, false, 50},
      {true, false, 2, 81, 50, false, 81},
  };
  for (const auto& [fastScan, rows, module, earlier, confidence, stops, kept] : kCases) {
    SCOPED_TRACE(testing::Message() << fastScan << rows << " " << module << " " << earlier << " " << confidence);
    LocalizedBarcodeObject located;
    if (fastScan) located.localizationMode = LM_ONED_FAST_SCAN;
    if (rows) located.scanRuns = {{10, 20, 30}};
    located.moduleSize = module;
    const auto candidate = [&](int value) {
      const auto result = MakeResult(BF_CODE_128, std::to_string(value), value);
      return QCRDecodeResultAndTransformMat{MakeRef<DecodeBarcodeObject>(image, *result, false), {}};
    };
    std::vector<QCRDecodeResultAndTransformMat> candidates;
    if (earlier != kNone) candidates.push_back(candidate(earlier));
    EXPECT_EQ(AddNodeCandidate(candidates, candidate(confidence), located), stops);
    EXPECT_EQ(candidates.back().result->GetConfidence(), kept);
    EXPECT_EQ(candidates.size(), !fastScan && earlier != kNone ? 2u : 1u);
  }
}

// A flawless PDF417 reading is taken at once on a PDF417 area; elsewhere it ends the count of votes. On a PDF417
// area whose readings all differ the decoder's own rank decides.
TEST(CandidateSelection, AFlawlessPdf417ReadingEndsTheVote) {
  const struct {
    FormatFamily families;
    std::initializer_list<Reading> readings;
    const char* text;
  } kCases[] = {
      {family::kPdf417, {{BF_QR_CODE, "q", 100}, {BF_QR_CODE, "q", 100}, {BF_PDF417, "p", 100}}, "p"},
      {family::kPdf417 | family::kQr, {{BF_PDF417, "p", 100}, {BF_QR_CODE, "q", 100}, {BF_QR_CODE, "q", 100}}, "p"},
      {family::kPdf417 | family::kQr, {{BF_QR_CODE, "q", 100}, {BF_QR_CODE, "q", 100}, {BF_PDF417, "p", 100}}, "q"},
      {family::kPdf417, {{BF_PDF417, "a", 90, 2}, {BF_PDF417, "b", 60, 1}, {BF_PDF417, "c", 70, 1}}, "b"},
      {family::kPdf417, {{BF_PDF417, "a", 90, 2}, {BF_PDF417, "b", 60, 1}, {BF_PDF417, "b", 60, 1}}, "a"},
      {family::kQr, {{BF_PDF417, "a", 90, 2}, {BF_PDF417, "b", 60, 1}}, "a"},
  };
  for (const auto& [families, readings, text] : kCases) {
    SCOPED_TRACE(testing::Message() << families << " " << readings.begin()->text);
    EXPECT_EQ(SelectText(readings, families), text);
  }
}

// A reading marked secondary stays only when it is at least 10 more confident than the best unmarked one.
TEST(CandidateSelection, ASecondaryReadingMustBeTenMoreConfident) {
  const struct {
    std::initializer_list<Reading> readings;
    const char* text;
  } kCases[] = {
      {{{BF_CODE_128, "plain", 60}, {BF_CODE_128, "marked", 69, 0, true}}, "plain"},
      {{{BF_CODE_128, "plain", 60}, {BF_CODE_128, "marked", 70, 0, true}}, "marked"},
  };
  for (const auto& [readings, text] : kCases) {
    SCOPED_TRACE(testing::Message() << std::data(readings)[1].confidence);
    EXPECT_EQ(SelectText(readings, family::kOneD), text);
  }
}

// The joined reading is recorded with the joined bytes and box; a best reading of the whole EAN/UPC group that
// brings its parts takes no add-on.
TEST(CandidateSelection, AJoinedAddOnIsRecordedWithTheWholeReading) {
  const auto image = MakeRef<QVRegionImageInfo>(QVMatrix(60, 200));
  const auto candidate = [&](const QVRef<codec::Result>& result) {
    return QCRDecodeResultAndTransformMat{MakeRef<DecodeBarcodeObject>(image, *result, false), {}};
  };
  const auto chosen = SelectFinalDecodeResult(
      {candidate(MakeResult(BF_EAN_8, "96385074", 90)), candidate(MakeResult(BF_TWO_DIGIT_ADD_ON, "12", 80, 110, 130))},
      BarcodeFormatContainer(family::kOneD));
  ASSERT_EQ(chosen->result->extendedResults.size(), 3u);
  const ExtendedDecodeBarcodeObject& whole = *chosen->result->extendedResults[0];
  EXPECT_EQ(whole.data.text, "96385074-12");
  EXPECT_EQ(std::string(whole.data.bytes.begin(), whole.data.bytes.end()), "9638507412");
  EXPECT_EQ(whole.GetVertex(1).x, 130);
  EXPECT_EQ(chosen->result->GetVertex(2).x, 130);

  // An add-on read best, on an image of twice the scale, is measured where the symbol lies, and the joined reading
  // keeps the transform of the symbol's own image.
  const auto joined = SelectFinalDecodeResult(
      {{MakeRef<DecodeBarcodeObject>(image, *MakeResult(BF_TWO_DIGIT_ADD_ON, "12", 90, 110, 130), false),
        Matrix3::Scaling(2, 2)},
       candidate(MakeResult(BF_EAN_8, "96385074", 40))},
      BarcodeFormatContainer(family::kOneD));
  EXPECT_EQ(joined->result->data.text, "96385074-12");
  EXPECT_TRUE(joined->toSection.IsIdentity());
  EXPECT_EQ(joined->result->GetVertex(2).x, 260);

  const auto group = MakeResult(kEanUpcFormats, "96385074", 90);
  group->extraResults = {MakeResult(BF_EAN_8, "96385074", 90)};
  EXPECT_EQ(SelectFinalDecodeResult({candidate(group), candidate(MakeResult(BF_TWO_DIGIT_ADD_ON, "12", 80, 110, 130))},
                                    BarcodeFormatContainer(family::kOneD))
                ->result->data.text,
            "96385074");
  // Without its parts the group reading takes the add-on; a symbol that was read with one already takes no other.
  EXPECT_EQ(SelectFinalDecodeResult({candidate(MakeResult(kEanUpcFormats, "96385074", 90)),
                                     candidate(MakeResult(BF_TWO_DIGIT_ADD_ON, "12", 80, 110, 130))},
                                    BarcodeFormatContainer(family::kOneD))
                ->result->data.text,
            "96385074-12");
  EXPECT_EQ(SelectText({MakeResult(BF_EAN_8, "96385074-12", 90), MakeResult(BF_TWO_DIGIT_ADD_ON, "34", 80, 110, 130)}),
            "96385074-12");

  // The right edge moves outward by the whole pixels of its distance to the add-on, cut and not rounded: a slanted
  // edge 28.98 pixels from the middle of the add-on's right edge moves by 28.
  const auto slanted = MakeResult(BF_EAN_8, "96385074", 90);
  slanted->points = {{0, 0}, {100, 0}, {102, 50}, {0, 50}};
  const auto widened =
      SelectFinalDecodeResult({candidate(slanted), candidate(MakeResult(BF_TWO_DIGIT_ADD_ON, "12", 80, 110, 130))},
                              BarcodeFormatContainer(family::kOneD));
  EXPECT_EQ(widened->result->GetVertex(1), QVPoint(128, -1));
  EXPECT_EQ(widened->result->GetVertex(2), QVPoint(130, 49));
}

TEST(ScanRows, ReadModuleWidthsInEitherOrder) {
  std::vector<int> widths = test::WidthsOf(BARCODE_CODE128, "Runs-128");
  std::ranges::reverse(widths);
  std::vector<OnedPossibleFormatEntry> entries;
  DecodeHints hints{.formats = BF_CODE_128 | BF_EAN_13};
  EXPECT_FALSE(DecodeOnedFromRunSegments(widths, entries, RunOrder::Forward, hints, false));
  const OnedResult result = DecodeOnedFromRunSegments(widths, entries, RunOrder::Both, hints, true);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "Runs-128");
  EXPECT_TRUE(result->reversed);
  EXPECT_FALSE(hints.formats & BF_EAN_13);
}

// A row of 17 runs, the fewest that are tried, is read: an Interleaved 2 of 5 symbol of two digits.
TEST(ScanRows, ReadARowOfSeventeenRuns) {
  const std::vector<int> widths = test::WidthsOf(BARCODE_C25INTER, "12");
  ASSERT_EQ(widths.size(), 17u);
  std::vector<OnedPossibleFormatEntry> entries;
  DecodeHints hints{.formats = BF_ITF};
  const OnedResult result = DecodeOnedFromRunSegments(widths, entries, RunOrder::Forward, hints, false);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "12");
}

// UPC-A has no reader of its own among the run formats: asked for alone, its runs are read by the EAN-13 reader.
TEST(ScanRows, ReadUpcARunsWhenOnlyUpcAIsAskedFor) {
  const std::vector<int> widths = test::WidthsOf(BARCODE_UPCA, "03600029145");
  std::vector<OnedPossibleFormatEntry> entries;
  DecodeHints hints{.formats = BF_UPC_A};
  const OnedResult result = DecodeOnedFromRunSegments(widths, entries, RunOrder::Forward, hints, true);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text.substr(result->text.size() - 12), "036000291452");
}

// Reading runs raises the score of the reading direction on the first entry of the format, leaves entries of formats
// not asked for alone, and appends an entry of any format with the span that was read.
TEST(ScanRows, ReadingRunsScoresTheEntryOfItsFormat) {
  const std::vector<int> widths = test::WidthsOf(BARCODE_CODE128, "Runs-128");
  std::vector<OnedPossibleFormatEntry> entries(3);
  entries[0].format = BF_CODE_39;
  entries[1].format = BF_CODE_128;
  entries[2].format = BF_CODE_128;
  for (OnedPossibleFormatEntry& entry : entries) entry.scores = {0, 0};
  DecodeHints hints{.formats = BF_CODE_128};
  ASSERT_TRUE(DecodeOnedFromRunSegments(widths, entries, RunOrder::Forward, hints, false));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].scores, (std::array<int, 2>{0, 0}));
  EXPECT_GT(entries[1].scores[0], 0);
  EXPECT_EQ(entries[1].scores[1], 0);
  EXPECT_EQ(entries[2].scores, (std::array<int, 2>{0, 0}));
  EXPECT_EQ(entries[3].format, ~uint64_t{0});
  EXPECT_GE(entries[3].firstBar, 0);
  EXPECT_GT(entries[3].lastBar, entries[3].firstBar);

  // The score is raised, never lowered: an entry that already scored higher in that direction keeps its score.
  const int scored = entries[1].scores[0];
  std::vector<OnedPossibleFormatEntry> higher(1);
  higher[0].format = BF_CODE_128;
  higher[0].scores = {scored + 1, 0};
  ASSERT_TRUE(DecodeOnedFromRunSegments(widths, higher, RunOrder::Forward, hints, false));
  EXPECT_EQ(higher[0].scores, (std::array<int, 2>{scored + 1, 0}));
}

// An area whose four scan rows each hold the widths of one symbol, 3 pixels to the module.
QCR_CodeArea ScannedArea(int symbology, const std::string& data) {
  std::vector<int> widths = test::WidthsOf(symbology, data);
  for (int& width : widths) width *= 3;
  const int length = std::accumulate(widths.begin(), widths.end(), 0);
  QCR_CodeArea area;
  area.SetVertices({{{10, 10}, {10 + length, 10}, {10 + length, 40}, {10, 40}}});
  area.format = BarcodeFormatContainer(family::kOneD);
  area.moduleSize = 3;
  for (int y : {10, 20, 30, 40}) {
    area.scanRuns.push_back(widths);
    area.scanLineEnds.push_back({{{10, y}, {10 + length, y}}});
  }
  return area;
}

TEST(ScanRows, FastScanReadsUpcAWithoutEan13) {
  std::vector<int> widths = test::WidthsOf(BARCODE_UPCA, "03600029145");
  for (int& width : widths) width *= 3;
  QCR_CodeArea area;
  area.SetVertices({{{10, 10}, {294, 10}, {294, 40}, {10, 40}}});
  area.format = BarcodeFormatContainer(family::kOneD);
  area.moduleSize = 3;
  for (int y : {10, 20, 30, 40}) {
    area.scanRuns.push_back(widths);
    area.scanLineEnds.push_back({{{10, y}, {294, y}}});
  }
  const OnedResult result = DecodeFastScanRows(area, BF_UPC_A, {});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->format, BF_UPC_A);
  EXPECT_EQ(result->text, "036000291452");
}

// The format scan lists a symbol under its base format; the rows are read as the variant that was asked for: an EAN-13
// beginning with 0 as a UPC-A only when UPC-A is wanted, and a Code 39 as Code 39 Extended when only that is wanted.
// Telepen, which the scan lists too, has no decoder for rows (format 0: nothing is read).
TEST(ScanRows, FastScanReadsTheWantedVariantOfTheListedFormat) {
  const struct {
    int symbology;
    const char* data;
    uint64_t formats;
    uint64_t format;
    const char* text;
  } kCases[] = {{BARCODE_EANX, "003600029145", BF_EAN_13, BF_EAN_13, "0036000291452"},
                {BARCODE_EANX, "003600029145", BF_EAN_13 | BF_UPC_A, BF_UPC_A, "036000291452"},
                {BARCODE_EXCODE39, "ab", BF_CODE_39_EXTENDED, BF_CODE_39_EXTENDED, "ab"},
                {BARCODE_TELEPEN, "ROWS", BF_CODE_128 | BF_TELEPEN, BF_NULL, ""},
                {BARCODE_TELEPEN_NUM, "1234", kTelepenPair, BF_NULL, ""}};
  for (const auto& [symbology, data, formats, format, text] : kCases) {
    QCR_CodeArea area = ScannedArea(symbology, data);
    const OnedResult result = DecodeFastScanRows(area, formats, {});
    if (format == BF_NULL) {
      EXPECT_FALSE(result) << data;
      continue;
    }
    ASSERT_TRUE(result) << data << " " << formats;
    EXPECT_EQ(result->format, format) << data << " " << formats;
    EXPECT_EQ(result->text, text) << data << " " << formats;
  }
}

// Rows of which less than 0.3 of the runs are read leave later modes two bins. The rows hold a Code 128 symbol of 67
// runs, read whole, and noise after it: with 169 runs in all about a third of each row is read, with 215 a little more
// than a quarter.
TEST(ScanRows, FastScanLimitsTheBinsWhenLessThanThreeTenthsOfTheRunsRead) {
  const std::vector<int> symbol = test::WidthsOf(BARCODE_CODE128, "Runs-128");
  for (const auto& [noiseRuns, binLimit] : {std::pair(101, -1), std::pair(147, 2)}) {
    std::vector<int> row = symbol;
    row.back() += 10;
    row.insert(row.end(), noiseRuns, 3);
    const int length = std::accumulate(row.begin(), row.end(), 0);
    QCR_CodeArea area;
    area.SetVertices({{{10, 10}, {10 + length, 10}, {10 + length, 40}, {10, 40}}});
    area.format = BarcodeFormatContainer(family::kOneD);
    area.moduleSize = 1;
    for (int y : {10, 20, 30}) {
      area.scanRuns.push_back(row);
      area.scanLineEnds.push_back({{{10, y}, {10 + length, y}}});
    }
    DecodeFastScanRows(area, BF_CODE_128, {});
    EXPECT_EQ(area.binLimit, binLimit) << row.size();
  }
}

// The rows of a fast scan: the reading lies on the area, turned round when the rows were read backwards, and rows that
// read poorly leave later modes two bins. A reading is logged.
TEST(ScanRows, FastScanPlacesItsReadingAndMarksPoorRows) {
  const std::vector<int> forward = test::WidthsOf(BARCODE_CODE128, "Runs-128");
  const std::vector<int> backward(forward.rbegin(), forward.rend());
  std::vector<int> noise(forward.size(), 3);
  const QuadPoints vertices{{{10, 10}, {300, 12}, {298, 40}, {8, 38}}};
  const struct {
    const std::vector<int>* widths;
    bool read;
    std::array<int, 4> corners;  // the vertices that the reading's points are, in order
    int binLimit;
  } kCases[] = {{&forward, true, {0, 1, 2, 3}, -1}, {&backward, true, {2, 3, 0, 1}, -1}, {&noise, false, {}, 2}};
  for (const auto& [widths, read, corners, binLimit] : kCases) {
    QCR_CodeArea area;
    area.SetVertices(vertices);
    area.format = BarcodeFormatContainer(family::kOneD);
    area.moduleSize = 3;
    for (int y : {10, 20, 30}) {
      area.scanRuns.push_back(*widths);
      area.scanLineEnds.push_back({{{10, y}, {300, y}}});
    }
    OnedResult result;
    // A reading is logged from level 9 on, and only a reading.
    const std::vector<std::string> logged = test::FunctionLogLines(
        "DecodeSuccess", [&] { result = DecodeFastScanRows(area, BF_CODE_128, {}); }, 9);
    EXPECT_EQ(logged, read ? std::vector<std::string>{"DecodeSuccess In scandirectly"} : std::vector<std::string>{});
    EXPECT_TRUE(test::FunctionLogLines(
                    "DecodeSuccess", [&] { DecodeFastScanRows(area, BF_CODE_128, {}); }, 8)
                    .empty());
    EXPECT_EQ(area.binLimit, binLimit) << read;
    ASSERT_EQ(static_cast<bool>(result), read);
    if (!read) continue;
    EXPECT_EQ(result->text, "Runs-128");
    ASSERT_GE(result->points.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(result->points[i], codec::ResultPoint(vertices[corners[i]])) << i;
    EXPECT_EQ(result->moduleSize, 3);
  }
}

// Rows of the direct scan that no requested linear format reads are read as GS1 DataBar when that is requested, and
// once more backwards when they read no other way.
TEST(ScanRows, DirectScanReadsDataBarExpandedRowsInEitherDirection) {
  const std::vector<int> forward = test::RunWidths(
      test::EncodeModules({.symbology = BARCODE_DBAR_EXP, .data = "[01]98898765432106", .inputMode = GS1_MODE}));
  const std::vector<int> backward(forward.rbegin(), forward.rend());
  const struct {
    const char* name;
    const std::vector<int>& widths;
    uint64_t formats;
    bool read;
  } kCases[] = {
      {"forwards", forward, BF_GS1_DATABAR_EXPANDED, true},
      {"backwards", backward, BF_CODE_39 | BF_GS1_DATABAR_EXPANDED, true},
      {"after the omnidirectional form", backward, BF_GS1_DATABAR_OMNIDIRECTIONAL | BF_GS1_DATABAR_EXPANDED, true},
      {"not requested", forward, BF_CODE_128 | BF_GS1_DATABAR_OMNIDIRECTIONAL, false},
  };
  for (const auto& [name, widths, formats, read] : kCases) {
    SCOPED_TRACE(name);
    std::vector<int> scaled = widths;
    for (int& width : scaled) width *= 3;
    const int length = std::accumulate(scaled.begin(), scaled.end(), 0);
    QCR_CodeArea area;
    area.SetVertices({{{10, 10}, {10 + length, 10}, {10 + length, 40}, {10, 40}}});
    area.format = BarcodeFormatContainer(family::kOneD | family::kDataBar);
    area.moduleSize = 3;
    for (int y : {10, 20, 30, 40}) {
      area.scanRuns.push_back(scaled);
      area.scanLineEnds.push_back({{{10, y}, {10 + length, y}}});
    }
    const OnedResult result = DecodeDirectScanRows(QVMatrix(), area, formats, {});
    ASSERT_EQ(static_cast<bool>(result), read);
    if (!read) continue;
    EXPECT_EQ(result->format, BF_GS1_DATABAR_EXPANDED);
    EXPECT_EQ(result->text, "0198898765432106");
  }
}

// Scan rows often misread other symbols as EAN-13 or UPC-A: such a reading needs 50.
TEST(ScanRows, AWeakEanOrUpcReadingIsDropped) {
  const struct {
    uint64_t format;
    int confidence;
    bool dropped;
  } kCases[] = {{BF_EAN_13, 49, true},
                {BF_EAN_13, 50, false},
                {BF_UPC_A, 49, true},
                {BF_EAN_8, 10, false},
                {BF_CODE_128, 10, false}};
  for (const auto& [format, confidence, dropped] : kCases) {
    codec::Result result;
    result.format = format;
    result.confidence = confidence;
    EXPECT_EQ(IsLikelyMisreadScanRowReading(result), dropped) << format << " " << confidence;
  }
}

}  // namespace
}  // namespace quorvex::qcr

namespace quorvex::qcr {
namespace {

// A linear deblur unit leaves the units after it the area as it last read it: the side edges turned along the bars,
// and, once a plain linear reading was found, no longer DataBar.
TEST(DecodeUnits, ALinearDeblurUnitLeavesItsTurnedSidesAndFamilyToTheNextUnits) {
  auto [blurred, area] = test::BlurredCode128Area();
  const int rows = blurred.GetRows();
  const int columns = blurred.GetCols();
  // Side edges slanted across the bars.
  const QuadPoints slanted{QVPoint{6, 0}, QVPoint{columns - 1, 0}, QVPoint{columns - 7, rows - 1},
                           QVPoint{0, rows - 1}};
  area.SetVertices(slanted);
  LocalizedBarcodeObject located;
  BinImages bins(DM_BASED_ON_LOC_BIN, blurred, area);
  std::vector<MultiThreadUnit> units(1);
  units[0].decodeKind = DecodeKind::Deblur;
  units[0].formats = units[0].hints.formats = BF_ONED;
  QCRBarcodeDecoder(located, area, blurred, bins, 1).Run(units);
  ASSERT_TRUE(units[0].result);
  EXPECT_EQ(units[0].result->text, "Blur-128");
  EXPECT_EQ(area.format.families, family::kOneD);
  EXPECT_NE(area.GetVertices(), slanted);
}

}  // namespace
}  // namespace quorvex::qcr
