#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>

#include "decode/oned_deblur.h"
#include "decode/oned_deblur_entry.h"
#include "platform/analysis/prior_iterators.h"
#include "platform/core/format_groups.h"
#include "platform/core/log.h"
#include "settings/format_specification.h"
#include "support/function_log.h"
#include "support/symbols.h"
#include "support/temporary_directory.h"
#include "symbology/oned/deblur/blurred_profiles.h"

namespace quorvex::qcr {
namespace {

std::vector<CountEntry> Plain(const std::vector<int>& widths) {
  std::vector<CountEntry> counts;
  for (int w : widths) counts.push_back({w, -1});
  return counts;
}

DecodeHints LinearHints() {
  DecodeHints hints;
  hints.formats = BF_ONED;
  return hints;
}

// One deblur try over a band of these widths in modules, blurred, 48 rows high, for any linear format.
QVRef<codec::Result> TryBlurredWidths(const std::vector<int>& widths, int pixelsPerModule, double sigma) {
  const QVMatrix band = test::BlurredWidths(widths, pixelsPerModule, sigma, 48);
  QCR_CodeArea area(band.GetCols(), band.GetRows());
  area.format = BarcodeFormatContainer(family::kOneD);
  OneD_Debluring deblurrer(band);
  int moduleSize = 0;
  return TryOnedDeblurDecode(deblurrer, area, moduleSize, LinearHints(), {}, {});
}

TEST(DeblurJudgement, DecodesPlainCountsOnceAndPrefersAGroupCandidateThatReads) {
  const std::vector<int> widths = test::WidthsOf(BARCODE_CODE128, "Blur-128");
  std::vector<OnedPossibleFormatEntry> entries;
  QVRef<codec::Result> plain = JudgeOnedDeblurResult(Plain(widths), {}, false, entries, 0, 0, LinearHints());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->text, "Blur-128");
  ASSERT_FALSE(entries.empty());
  EXPECT_GE(entries.back().firstBar, 0);

  // The fourth and fifth elements are in doubt, and the first way of counting them is wrong.
  std::vector<CountEntry> counts = Plain(widths);
  AmbiguityGroup group;
  group.firstElement = 3;
  group.lastElement = 4;
  group.Add({widths[3] + 1, widths[4]}, 10);
  group.Add({widths[3], widths[4]}, 20);
  counts.erase(counts.begin() + 3, counts.begin() + 5);
  counts.insert(counts.begin() + 3, CountEntry{0, 0});
  entries.clear();
  QVRef<codec::Result> grouped = JudgeOnedDeblurResult(counts, {group}, false, entries, 0, 0, LinearHints());
  ASSERT_TRUE(grouped);
  EXPECT_EQ(grouped->text, "Blur-128");

  // A hint of another format leaves nothing to decode.
  entries.clear();
  EXPECT_FALSE(JudgeOnedDeblurResult(Plain(widths), {}, false, entries, 0, BF_EAN_13, LinearHints()));
}

// Each way of counting doubtful widths that reads is logged with the counts it took; counts without doubt are not.
TEST(DeblurJudgement, LogsTheReadingsOfEachWayOfCountingDoubtfulWidths) {
  const std::vector<int> widths = test::WidthsOf(BARCODE_CODE128, "Blur-128");
  std::vector<CountEntry> doubtful = Plain(widths);
  AmbiguityGroup group;
  group.firstElement = 3;
  group.lastElement = 4;
  group.Add({widths[3], widths[4]}, 20);
  doubtful.erase(doubtful.begin() + 3, doubtful.begin() + 5);
  doubtful.insert(doubtful.begin() + 3, CountEntry{0, 0});
  for (const bool isDoubtful : {false, true}) {
    std::vector<OnedPossibleFormatEntry> entries;
    const std::vector<std::string> lines = test::FunctionLogLines(
        "oned deblur result",
        [&] {
          EXPECT_TRUE(
              JudgeOnedDeblurResult(isDoubtful ? doubtful : Plain(widths),
                                    isDoubtful ? std::vector<AmbiguityGroup>{group} : std::vector<AmbiguityGroup>{},
                                    false, entries, 0, 0, LinearHints()));
        },
        9);
    EXPECT_EQ(lines.size(), isDoubtful ? 1u : 0u) << isDoubtful;
  }
}

// The UPC-E decoder scales each digit to seven modules, so counts whose digits span other module counts still spell
// digits and, once in ten, a check digit that passes. Such counts are not a UPC-E; drawn ones are, in either order
// and with an add-on beside them.
TEST(DeblurJudgement, ReadsUpcEOnlyFromDigitsOfSevenModules) {
  const std::vector<int> drawn = test::WidthsOf(BARCODE_UPCE, "0123456");
  ASSERT_EQ(drawn.size(), 33u);
  std::vector<int> reversed = drawn;
  std::ranges::reverse(reversed);
  const std::vector<int> withAddOn = test::WidthsOf(BARCODE_UPCE, "0123456+12");
  ASSERT_GT(withAddOn.size(), drawn.size());
  // Counts of a GS1 DataBar's bars that spelled a UPC-E in a turned picture, 52 modules where six digits have 42.
  const std::vector<int> fromDataBar = {1, 1, 1, 2, 3, 2, 1, 1, 1, 3, 1, 1, 3, 1, 2, 1, 3,
                                        3, 1, 1, 6, 3, 2, 3, 3, 2, 3, 2, 1, 1, 1, 1, 1};
  // The last digit one module too wide: the others alone still spell the symbol.
  std::vector<int> lastDigitWide = drawn;
  ++lastDigitWide[26];
  const struct {
    const char* name;
    const std::vector<int>& widths;
    const char* text;
  } cases[] = {{"drawn", drawn, "01234565"},
               {"drawn, read from its end", reversed, "01234565"},
               {"drawn with an add-on", withAddOn, "01234565"},
               {"a DataBar's bars", fromDataBar, nullptr},
               {"its last digit a module too wide", lastDigitWide, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OnedPossibleFormatEntry> entries;
    const QVRef<codec::Result> result = JudgeOnedDeblurResult(Plain(c.widths), {}, false, entries, 0, 0, LinearHints());
    if (!c.text) {
      EXPECT_FALSE(result && result->format == BF_UPC_E) << result->text;
      continue;
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->format, BF_UPC_E);
    EXPECT_EQ(result->text, c.text);
  }
  // Blurred until the deblurrer must find the counts itself, it still reads the drawn symbol.
  const QVRef<codec::Result> blurred = TryBlurredWidths(drawn, 3, 1.4);
  ASSERT_TRUE(blurred);
  EXPECT_EQ(blurred->text, "01234565");
}

// Two groups of eight ways of counting, of which one way each reads: the pair is found only among the first ten
// combinations that the walk offers, most likely first.
TEST(DeblurJudgement, TriesTheFirstTenWaysOfCountingOnly) {
  const std::vector<int> widths = test::WidthsOf(BARCODE_CODE128, "Blur-128");
  const auto groupOver = [&](int first, int reading) {
    AmbiguityGroup group;
    group.firstElement = first;
    group.lastElement = first + 1;
    for (int c = 0; c < AmbiguityGroup::kMaxCandidates; ++c) {
      group.Add({widths[first] + (c == reading ? 0 : 1), widths[first + 1]}, 10 + c);
    }
    return group;
  };
  std::vector<AmbiguousIndexValuesInfo> choices{groupOver(3, 0).AsChoice(0), groupOver(9, 0).AsChoice(1)};
  QVDataPriorIterater walk(choices);
  std::vector<std::vector<int>> order{walk.GetCurAmbiguousWordsArray()};
  while (order.size() < 11 && walk.UpdateCurAmbiguousWordsArray()) order.push_back(walk.GetCurAmbiguousWordsArray());
  ASSERT_EQ(order.size(), 11u);
  std::vector<CountEntry> counts = Plain(widths);
  counts.erase(counts.begin() + 9, counts.begin() + 11);
  counts.insert(counts.begin() + 9, CountEntry{0, 1});
  counts.erase(counts.begin() + 3, counts.begin() + 5);
  counts.insert(counts.begin() + 3, CountEntry{0, 0});
  for (const auto& [rank, reads] : {std::pair{9, true}, std::pair{10, false}}) {
    const std::vector<AmbiguityGroup> groups{groupOver(3, order[rank][0]), groupOver(9, order[rank][1])};
    std::vector<OnedPossibleFormatEntry> entries;
    const QVRef<codec::Result> result = JudgeOnedDeblurResult(counts, groups, false, entries, 0, 0, LinearHints());
    EXPECT_EQ(result != nullptr, reads) << "combination " << rank + 1;
    if (result) {
      EXPECT_EQ(result->text, "Blur-128");
    }
  }
}

// A reading of confidence 60 or less does not end the walk: a later way of counting that reads more surely is kept.
TEST(DeblurJudgement, GoesOnPastAReadingOfSixtyOrLess) {
  const std::vector<int> widths = test::WidthsOf(BARCODE_EANX, "123456789012");
  std::vector<CountEntry> counts = Plain(widths);
  std::vector<OnedPossibleFormatEntry> entries;
  const QVRef<codec::Result> drawn = JudgeOnedDeblurResult(counts, {}, false, entries, 0, 0, LinearHints());
  ASSERT_TRUE(drawn);
  ASSERT_GT(drawn->confidence, 60);
  // The first way of counting widens the first guard bar, which still reads, but with a confidence of at most 60.
  AmbiguityGroup group;
  group.firstElement = 0;
  group.lastElement = 1;
  group.Add({widths[0] + 1, widths[1]}, 10);
  group.Add({widths[0], widths[1]}, 20);
  counts.erase(counts.begin(), counts.begin() + 2);
  counts.insert(counts.begin(), CountEntry{0, 0});
  AmbiguityGroup widenedOnly = group;
  widenedOnly.candidateCount = 1;
  entries.clear();
  const QVRef<codec::Result> widened =
      JudgeOnedDeblurResult(counts, {widenedOnly}, false, entries, 0, 0, LinearHints());
  ASSERT_TRUE(widened);
  ASSERT_LE(widened->confidence, 60);
  ASSERT_GT(widened->confidence, 40);
  entries.clear();
  const QVRef<codec::Result> chosen = JudgeOnedDeblurResult(counts, {group}, false, entries, 0, 0, LinearHints());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->text, drawn->text);
  EXPECT_EQ(chosen->confidence, drawn->confidence);
}

// A way of counting that reads is logged with the widths that went in, those the decoder read and the number of
// places where they differ: here the first guard bar, counted a module wider than drawn.
TEST(DeblurJudgement, LogsTheWidthsOfAWayOfCountingBesideThoseRead) {
  const std::vector<int> widths = test::WidthsOf(BARCODE_EANX, "123456789012");
  std::vector<int> countedIn = widths;
  ++countedIn[0];
  // The first two counts are one doubtful group with that single way of counting them.
  const AmbiguityGroup widened{
      .candidates = {{{{countedIn[0], countedIn[1]}, 10}}}, .candidateCount = 1, .lastElement = 1};
  std::vector<CountEntry> counts{{0, 0}};
  for (size_t i = 2; i < widths.size(); ++i) counts.push_back({widths[i], -1});
  const auto join = [](const std::vector<int>& values) {
    std::string text;
    for (const int value : values) text += std::to_string(value) + ", ";
    return text;
  };
  QVRef<codec::Result> result;
  std::vector<OnedPossibleFormatEntry> entries;
  std::vector<std::string> lines = test::FunctionLogLines(
      "", [&] { result = JudgeOnedDeblurResult(counts, {widened}, false, entries, 0, 0, LinearHints()); }, 9);
  ASSERT_TRUE(result);
  std::erase_if(lines, [](const std::string& line) {
    return !line.starts_with("oned deblur result") && !line.starts_with("row text") && !line.starts_with("std text") &&
           !line.starts_with("diff seg count");
  });
  const std::vector<std::string> expected = {
      "oned deblur result, score:\t" + std::to_string(result->confidence) + " \ttext:\t1234567890128",
      "row text: " + join(countedIn), "std text: " + join(widths), "diff seg count 1"};
  EXPECT_EQ(lines, expected);
}

// Bar records at four pixels a module, their centres after the given widths and their own widths as given.
std::vector<OnedDeblurBar> MeasuredRecords(const std::vector<int>& centreWidths, const std::vector<int>& ownWidths) {
  std::vector<OnedDeblurBar> records(centreWidths.size() + 1);
  double edge = 0;
  for (size_t i = 0; i < centreWidths.size(); ++i) {
    records[i].centre = edge + centreWidths[i] * 2.0;
    records[i].startPixel = MathUtils::trunc(edge);
    records[i].endPixel = records[i].startPixel + ownWidths[i] * 4 - 1;
    edge += centreWidths[i] * 4.0;
  }
  return records;
}

KeptDeblurResult KeptReading(uint64_t format, const std::vector<int>& widths, bool reversed) {
  KeptDeblurResult kept;
  kept.result = MakeRef<codec::Result>();
  kept.result->format = format;
  kept.result->confidence = 30;
  kept.result->reversed = reversed;
  kept.result->elementWidths = widths;
  kept.span.firstBar = 0;
  kept.span.lastBar = static_cast<int>(widths.size()) - 1;
  return kept;
}

// The short retail formats are tried only on rows of fewer than 50 widths: an EAN-8 (43 widths) behind three bars of
// other print reads at 49 widths, and not once a trailing space makes 50.
TEST(DeblurJudgement, TriesEan8OnlyOnRowsOfFewerThanFiftyWidths) {
  const std::vector<int> symbol = test::WidthsOf(BARCODE_EANX, "1234567");
  ASSERT_EQ(symbol.size(), 43u);
  std::vector<int> widths = {1, 10, 1, 10, 1, 10};
  widths.insert(widths.end(), symbol.begin(), symbol.end());
  for (const bool trailingSpace : {false, true}) {
    if (trailingSpace) widths.push_back(10);
    std::vector<OnedPossibleFormatEntry> entries;
    const QVRef<codec::Result> result = JudgeOnedDeblurResult(Plain(widths), {}, false, entries, 0, 0, LinearHints());
    EXPECT_EQ(result && result->format == BF_EAN_8, !trailingSpace) << widths.size();
  }
}

// On two-width rows, a format hint of 1 stands for both Code 39 formats, 2 for Code 128 and Code 93, and any other
// hint for its own bits, which the formats asked for must share.
TEST(DeblurJudgement, AFormatHintNarrowsTheTwoWidthFormats) {
  const std::vector<int> widths = test::WidthsOf(BARCODE_EXCODE39, "Ab");
  DecodeHints extended;
  extended.formats = BF_CODE_39_EXTENDED;
  const struct {
    int hint;
    bool reads;
  } kCases[] = {{0, true},
                {1, true},
                {2, false},
                {static_cast<int>(BF_ITF), false},
                {static_cast<int>(BF_CODE_39_EXTENDED), true}};
  for (const auto& c : kCases) {
    std::vector<OnedPossibleFormatEntry> entries;
    const QVRef<codec::Result> result = JudgeOnedDeblurResult(Plain(widths), {}, true, entries, 0, c.hint, extended);
    EXPECT_EQ(result != nullptr, c.reads) << c.hint;
    if (result) EXPECT_EQ(result->text, "Ab") << c.hint;
  }
}

// A reading made against the band's direction is measured in its own order: its records, all but the closing one,
// are taken from the other end.
TEST(DeblurJudgement, MeasuresAReversedReadingInItsOwnOrder) {
  const std::vector<int> widths = test::WidthsOf(BARCODE_CODE128, "Blur-128");
  const std::vector<OnedDeblurBar> forward = MeasuredRecords(widths, widths);
  std::vector<OnedDeblurBar> band = forward;
  std::reverse(band.begin(), band.end() - 1);
  const int score = ScoreOnedDeblurResult(KeptReading(BF_CODE_128, widths, false), forward);
  EXPECT_GE(score, 70);
  EXPECT_EQ(ScoreOnedDeblurResult(KeptReading(BF_CODE_128, widths, true), band), score);
}

// A weak symbol whose widest measured bar is not the one it was read as widest loses half its score.
TEST(DeblurJudgement, HalvesAWeakSymbolWhoseWidestBarLiesElsewhere) {
  const std::vector<int> widths = test::WidthsOf(BARCODE_CODE39, "AB");
  ASSERT_EQ(widths.size(), 39u);  // start, two characters and stop, with the gaps between them
  // The bars and spaces of "A" are measured as if all were two modules wide, so that it rates poorly.
  std::vector<int> centres = widths;
  std::fill(centres.begin() + 10, centres.begin() + 19, 2);
  std::vector<int> narrowBarWidest = widths;
  narrowBarWidest[12] = 10;  // the second bar of "A" is narrow
  ASSERT_LT(widths[12], widths[10]);
  const KeptDeblurResult kept = KeptReading(BF_CODE_39, widths, false);
  const int alike = ScoreOnedDeblurResult(kept, MeasuredRecords(centres, widths));
  const int unlike = ScoreOnedDeblurResult(kept, MeasuredRecords(centres, narrowBarWidest));
  EXPECT_LT(alike, 50);
  EXPECT_LT(unlike, alike);
}

// A symbol's first pair measured shorter than two narrow elements gives its shortfall back to the second pair, so
// that a centre placed half a module early costs one pair, not two.
TEST(DeblurJudgement, GivesTheShortfallOfASymbolsFirstPairToItsSecond) {
  const std::vector<int> widths = test::WidthsOf(BARCODE_CODE39, "AB");
  // The start character ends on a narrow bar, and the narrow gap follows: the first pair of "A" expects two modules.
  ASSERT_EQ(widths[8], 1);
  ASSERT_EQ(widths[9], 1);
  const KeptDeblurResult kept = KeptReading(BF_CODE_39, widths, false);
  std::vector<OnedDeblurBar> records = MeasuredRecords(widths, widths);
  const int even = ScoreOnedDeblurResult(kept, records);
  records[9].centre -= 2.0;
  EXPECT_GE(ScoreOnedDeblurResult(kept, records), even - 5);
}

// An EAN-13 read forwards whose first two bars lie more than 1.5 times as far apart as its last two loses 10: here the
// head is 8 pixels at four a module, as is the tail, until the first bar moves.
TEST(DeblurJudgement, TakesTenOffAForwardEan13WhoseFirstBarsLieFarApart) {
  const std::vector<int> widths = test::WidthsOf(BARCODE_EANX, "590123412345");
  const KeptDeblurResult kept = KeptReading(BF_EAN_13, widths, false);
  std::vector<OnedDeblurBar> records = MeasuredRecords(widths, widths);
  const int even = ScoreOnedDeblurResult(kept, records);
  ASSERT_GT(even, 20);
  records[0].centre -= 3.5;  // 11.5 pixels: not more than 12
  EXPECT_EQ(ScoreOnedDeblurResult(kept, records), even);
  records[0].centre -= 1.0;  // 12.5
  EXPECT_EQ(ScoreOnedDeblurResult(kept, records), even - 10);
}

TEST(DeblurJudgement, ScoresMalformedSpansWithTheResultsOwnCappedConfidence) {
  KeptDeblurResult kept;
  kept.result = MakeRef<codec::Result>();
  kept.result->format = BF_CODE_128;
  kept.result->confidence = 140;
  kept.result->elementWidths = test::WidthsOf(BARCODE_CODE128, "Blur-128");
  std::vector<OnedDeblurBar> records(10);
  for (int i = 0; i < 10; ++i) records[i].centre = 4.0 * i;
  // More decoded widths than the span holds, an empty span and one past the records.
  for (const auto& [first, last] : {std::pair{0, 8}, std::pair{3, 3}, std::pair{0, 10}}) {
    kept.span.firstBar = first;
    kept.span.lastBar = last;
    EXPECT_EQ(ScoreOnedDeblurResult(kept, records), 100) << first << ".." << last;
  }
}

// Guard and symbol scores as one confidence: the weakest symbols decide, and a weak one before the end guard or between
// weak neighbours costs more.
TEST(DeblurJudgement, CombinesGuardAndSymbolScores) {
  struct Case {
    const char* what;
    std::vector<int> scores;  // start guard, symbols, end guard
    DeblurScoreContext context;
    std::optional<int> combined;
  };
  const Case kCases[] = {
      {"second lowest less 15 beside a lowest of 12", {80, 12, 70, 90}, {BF_CODE_128}, 55},
      {"and 15 more when it is the last symbol", {80, 70, 12, 90}, {BF_CODE_128}, 40},
      {"as for a lowest of 14 there", {80, 70, 14, 90}, {BF_CODE_128}, 40},
      {"but not for a lowest of 15 there", {80, 70, 15, 90}, {BF_CODE_128}, 55},
      {"a score of 0 counts as 5", {80, 0, 70, 90}, {BF_CODE_128}, 50},
      {"Code 128 counts its guards", {20, 70, 80, 90}, {BF_CODE_128}, 57},
      {"13 off beside a lowest below 30", {90, 20, 80, 90}, {BF_CODE_93}, 67},
      {"10 off beside a lowest of 30", {90, 30, 80, 90}, {BF_CODE_93}, 70},
      {"the lowest less its share of weak symbols", {90, 50, 80, 70, 90}, {BF_CODE_39}, 43},
      {"where 0 counts as 5 as well", {90, 0, 80, 90}, {BF_CODE_39}, 4},
      {"and 10 more for a second lowest between weak ones", {40, 45, 30, 20, 90}, {BF_CODE_39}, 2},
      {"weak meaning at most 50", {40, 50, 20, 50, 90}, {BF_CODE_39}, 2},
      {"a guard beside it is weak at 50 too", {50, 45, 20, 70, 90}, {BF_CODE_39}, 4},
      {"and so is a symbol after it", {40, 45, 50, 20, 90}, {BF_CODE_39}, 2},
      {"EAN-13 read forwards, second lowest last", {90, 60, 80, 70, 90}, {BF_EAN_13}, 50},
      {"the same read backwards", {90, 60, 80, 70, 90}, {BF_EAN_13, true}, 60},
      {"and with its first bars far apart", {90, 60, 80, 70, 90}, {BF_EAN_13, false, true}, 40},
      {"UPC-E loses a share of its weak symbols too", {90, 50, 70, 80, 90}, {BF_UPC_E}, 52},
      {"nothing without a symbol", {90, 90}, {BF_CODE_39}, std::nullopt},
  };
  for (const Case& c : kCases) EXPECT_EQ(CombineDeblurScores(c.scores, c.context), c.combined) << c.what;
}

TEST(DeblurJudgement, RatesAnEvenlyMeasuredCode128WithinTheConfidenceRange) {
  const std::vector<int> widths = test::WidthsOf(BARCODE_CODE128, "Blur-128");
  std::vector<OnedDeblurBar> records(widths.size() + 1);
  double edge = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    records[i].centre = edge + widths[i] * 2.0;
    edge += widths[i] * 4.0;
  }
  KeptDeblurResult kept;
  kept.result = MakeRef<codec::Result>();
  kept.result->format = BF_CODE_128;
  // Low, so that a score that falls back on it would show.
  kept.result->confidence = 30;
  kept.result->elementWidths = widths;
  kept.span.firstBar = 0;
  kept.span.lastBar = static_cast<int>(widths.size()) - 1;
  const int score = ScoreOnedDeblurResult(kept, records);
  EXPECT_GE(score, 70);
  EXPECT_LE(score, 100);
  // A span that ends inside the stop pattern still holds every symbol's pairs, and is rated on them; one that ends
  // a pair short of its last symbol is not.
  const int symbolEnd = static_cast<int>(widths.size()) - 7;
  kept.span.lastBar = symbolEnd - 1;
  EXPECT_GE(ScoreOnedDeblurResult(kept, records), 70);
  kept.span.lastBar = symbolEnd - 2;
  EXPECT_EQ(ScoreOnedDeblurResult(kept, records), 30);
}

// The band as a code image: ink 255 where the band is dark.
QVMatrix InkOf(const QVMatrix& band) {
  QVMatrix ink(band.GetRows(), band.GetCols());
  for (int y = 0; y < band.GetRows(); ++y) {
    for (int x = 0; x < band.GetCols(); ++x) ink.at(x, y) = band.at(x, y) < 128 ? 255 : 0;
  }
  return ink;
}

// A symbol drawn with a quiet zone of two modules, read with a wider one asked for and with the usual one.
TEST(DeblurTry, DropsAReadingWithoutTheQuietZoneThatTheSpecificationAsksFor) {
  const test::SymbolRequest request{.symbology = BARCODE_CODE128, .data = "Blur-128"};
  // Modules of two pixels are read on the band resampled to twice its size.
  for (const int pixels : {4, 2}) {
    const QVMatrix band = test::BlurredSymbol(request, pixels, 0.6 * pixels, 2);
    QCR_CodeArea area(band.GetCols(), band.GetRows());
    area.format = BarcodeFormatContainer(family::kOneD);
    area.codeImage = InkOf(band);
    for (const int quietZone : {4, 10}) {
      SCOPED_TRACE(testing::Message() << pixels << " pixels a module, quiet zone " << quietZone);
      QCR_BarcodeFormatSpecification specification;
      specification.minQuietZoneWidth = quietZone;
      const QCR_BarcodeFormatSpecification* specifications[] = {&specification};
      DecodeHints hints = LinearHints();
      hints.formatSpecifications = specifications;
      OneD_Debluring deblurrer(band);
      int moduleSize = 0;
      const QVRef<codec::Result> result = TryOnedDeblurDecode(deblurrer, area, moduleSize, hints, {}, {});
      if (quietZone == 4) {
        ASSERT_TRUE(result);
        EXPECT_EQ(result->text, "Blur-128");
      } else {
        EXPECT_FALSE(result);
      }
    }
  }
}

// A reading is boxed from the first to the last bar of its span, the band's height. Read from its end, in a band
// mirrored, it gets the mirrored box with its corners starting at the bottom.
TEST(DeblurTry, BoxesAReadingFromItsFirstToItsLastBarInEitherDirection) {
  const test::SymbolRequest request{.symbology = BARCODE_CODE128, .data = "Blur-128"};
  constexpr int kPixels = 4, kQuietModules = 10;
  const QVMatrix drawn = test::BlurredSymbol(request, kPixels, 0.6 * kPixels, kQuietModules);
  const int cols = drawn.GetCols(), rows = drawn.GetRows();
  QVMatrix mirrored(rows, cols);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) mirrored.at(x, y) = drawn.at(cols - 1 - x, y);
  }
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "mirrored" : "as drawn");
    const QVMatrix& band = reversed ? mirrored : drawn;
    QCR_CodeArea area(cols, rows);
    area.format = BarcodeFormatContainer(family::kOneD);
    OneD_Debluring deblurrer(band);
    int moduleSize = 0;
    const QVRef<codec::Result> result = TryOnedDeblurDecode(deblurrer, area, moduleSize, LinearHints(), {}, {});
    ASSERT_TRUE(result && result->text == "Blur-128");
    EXPECT_EQ(result->reversed, reversed);
    ASSERT_EQ(result->points.size(), 4u);
    const int top = reversed ? rows : 0;
    EXPECT_EQ(result->points[0].y, top);
    EXPECT_EQ(result->points[1].y, top);
    EXPECT_EQ(result->points[2].y, rows - top);
    const auto [left, right] = std::minmax(result->points[0].x, result->points[1].x);
    EXPECT_NEAR(left, kQuietModules * kPixels, kPixels);
    EXPECT_NEAR(right, cols - kQuietModules * kPixels, kPixels);
  }
}

// A reading whose elements span less than six tenths of its band scores 15 less than the same reading in a band that
// it fills. The symbol is some 490 pixels long; its band is 508 pixels wide with quiet zones of 2 modules, 732 with 30
// (0.6 x 732 = 439) and 812 with 40 (0.6 x 812 = 487).
TEST(DeblurTry, ScoresAReadingThatSpansLittleOfItsBandLower) {
  const test::SymbolRequest request{.symbology = BARCODE_CODE128, .data = "Blur-128"};
  const auto confidenceWith = [&](int quietModules) {
    const QVMatrix band = test::BlurredSymbol(request, 4, 2.4, quietModules);
    QCR_CodeArea area(band.GetCols(), band.GetRows());
    area.format = BarcodeFormatContainer(family::kOneD);
    OneD_Debluring deblurrer(band);
    int moduleSize = 0;
    const QVRef<codec::Result> result = TryOnedDeblurDecode(deblurrer, area, moduleSize, LinearHints(), {}, {});
    EXPECT_TRUE(result && result->text == "Blur-128") << quietModules;
    return result ? result->confidence : -1;
  };
  const int filled = confidenceWith(2);
  ASSERT_GT(filled, 15);
  for (const auto& [quietModules, penalty] : {std::pair{30, 0}, std::pair{40, 15}, std::pair{60, 15}}) {
    EXPECT_EQ(confidenceWith(quietModules), filled - penalty) << quietModules;
  }
}

// The steps follow the level; the EAN step comes last, alone when an earlier probe found an EAN or UPC symbol and with
// the repeated bar step at the highest level otherwise; a probe tries the lattice only.
TEST(DeblurTry, RunsTheStepsOfItsLevel) {
  const struct {
    int level;
    bool eanUpcLikely;
    bool probing;
    std::vector<int> steps;
  } kCases[] = {{0, false, false, {}},
                {0, true, false, {5}},
                {1, false, false, {1}},
                {1, true, false, {1, 5}},
                {2, false, false, {0, 1}},
                {3, false, false, {0, 1, 2}},
                {4, false, false, {0, 1, 2, 3, 5}},
                {4, true, false, {0, 1, 2, 5}},
                {4, false, true, {4}}};
  for (const auto& [level, eanUpcLikely, probing, steps] : kCases) {
    SCOPED_TRACE(testing::Message() << level << (eanUpcLikely ? " likely" : "") << (probing ? " probing" : ""));
    EXPECT_EQ(ListOnedDeblurSteps({.level = level, .probing = probing, .eanUpcLikely = eanUpcLikely}), steps);
  }
}

// A reading below 35 is dropped, one up to 70 kept for the end of the try, one above 70 ends it.
TEST(DeblurTry, KeepsReadingsFrom35AndEndsTheTryAbove70) {
  const std::pair<int, DeblurConfidence> kCases[] = {{30, DeblurConfidence::Dropped}, {34, DeblurConfidence::Dropped},
                                                     {35, DeblurConfidence::Kept},    {50, DeblurConfidence::Kept},
                                                     {70, DeblurConfidence::Kept},    {71, DeblurConfidence::Decisive}};
  for (const auto& [confidence, verdict] : kCases) EXPECT_EQ(JudgeDeblurConfidence(confidence), verdict) << confidence;
}

// Of the kept readings the most confident is returned, the earlier of equals, and none that all rate at 0.
TEST(DeblurTry, ReturnsTheFirstMostConfidentKeptReading) {
  const auto kept = [](std::initializer_list<int> confidences) {
    std::vector<KeptDeblurResult> list;
    for (const int confidence : confidences) {
      list.push_back({MakeRef<codec::Result>()});
      list.back().result->confidence = confidence;
    }
    return list;
  };
  const struct {
    std::vector<KeptDeblurResult> kept;
    int chosen;  // -1: none
  } kCases[] = {{kept({0, 0}), -1}, {kept({50}), 0}, {kept({40, 60, 60}), 1}, {kept({60, 40, 61}), 2}};
  for (const auto& [list, chosen] : kCases) {
    const QVRef<codec::Result> best = BestKeptDeblurResult(list);
    if (chosen < 0) {
      EXPECT_FALSE(best);
    } else {
      EXPECT_EQ(best, list[chosen].result) << chosen;
    }
  }
}

// Over 150 bar records a reading must span 85 in a hundred of them: 170 of 200, 129 of 151.
TEST(DeblurTry, DropsAReadingThatSpansFewOfManyBarRecords) {
  const struct {
    int records, first, last;
    bool dropped;
  } kCases[] = {
      {150, 0, 10, false}, {151, 0, 128, true}, {151, 129, 0, false}, {200, 10, 179, true}, {200, 10, 180, false}};
  for (const auto& c : kCases) {
    EXPECT_EQ(SpansTooFewOfManyRecords(c.records, c.first, c.last), c.dropped)
        << c.records << ": " << c.first << ".." << c.last;
  }
}

// Once the deblurrer has refitted, the refit reading is left out of the fitted steps but not of the first step, nor
// of the steps that refit on their own.
TEST(DeblurTry, LeavesOutARepeatedRefitOnlyInTheFittedSteps) {
  const struct {
    int step, mode;
    bool refitted, skipped;
  } kCases[] = {{1, 3, true, true},  {2, 3, true, true},  {4, 3, true, true},   {0, 3, true, false},
                {3, 3, true, false}, {5, 3, true, false}, {1, 3, false, false}, {1, 4, true, false}};
  for (const auto& c : kCases) {
    EXPECT_EQ(SkipsRefitReading(c.step, c.mode, c.refitted), c.skipped) << "step " << c.step << " mode " << c.mode;
  }
}

// The EAN step alone reads a band of exactly the sixty bar records of an EAN-13 or UPC-A symbol, as EAN-13 or UPC-A
// only.
TEST(DeblurTry, TheEanStepReadsOnlyABandOfSixtyBarRecords) {
  const struct {
    test::SymbolRequest request;
    const char* text;  // nullptr for none
  } kCases[] = {{{.symbology = BARCODE_EANX, .data = "501234567890"}, "5012345678900"},
                {{.symbology = BARCODE_EANX, .data = "1234567"}, nullptr},
                {{.symbology = BARCODE_CODE128, .data = "Blur-128"}, nullptr}};
  for (const auto& [request, text] : kCases) {
    SCOPED_TRACE(request.data);
    const QVMatrix band = test::BlurredSymbol(request, 3, 1.4);
    QCR_CodeArea area(band.GetCols(), band.GetRows());
    area.format = BarcodeFormatContainer(family::kOneD);
    OneD_Debluring deblurrer(band);
    int moduleSize = 0;
    const QVRef<codec::Result> result =
        TryOnedDeblurDecode(deblurrer, area, moduleSize, LinearHints(), {.level = 0, .eanUpcLikely = true}, {});
    if (!text) {
      EXPECT_FALSE(result);
      continue;
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, text);
  }
}

// A try whose first step is the bar step prepares its bar records afresh from the band: at level 1, where that step
// is the only one, a blurred symbol reads; re-preparing records that no step made yet would leave none to read.
TEST(DeblurTry, TheFirstStepPreparesTheBarRecordsAfresh) {
  const QVMatrix band = test::BlurredSymbol({.symbology = BARCODE_CODE128, .data = "Blur-128"}, 3, 1.4);
  QCR_CodeArea area(band.GetCols(), band.GetRows());
  area.format = BarcodeFormatContainer(family::kOneD);
  OneD_Debluring deblurrer(band);
  int moduleSize = 0;
  const QVRef<codec::Result> result = TryOnedDeblurDecode(deblurrer, area, moduleSize, LinearHints(), {.level = 1}, {});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "Blur-128");
}

// The counts of every deblur call that ran, and their alternatives, are logged as two lines at the most detailed
// level only.
TEST(DeblurTry, LogsTheCountsOfEachDeblurCallAtTheMostDetailedLevel) {
  const QVMatrix band = test::BlurredSymbol({.symbology = BARCODE_CODE128, .data = "Blur-128"}, 4, 2.4, 2);
  QCR_CodeArea area(band.GetCols(), band.GetRows());
  area.format = BarcodeFormatContainer(family::kOneD);
  for (const int level : {9, 10}) {
    SCOPED_TRACE(level);
    const test::TemporaryDirectory directory;
    const std::string logs = directory.Path("logs");
    QVLog::InitLog(
        directory.Write("log.ini", "Level = " + std::to_string(level) + "\nMode=2\nDirectory=" + logs + "\n"));
    OneD_Debluring deblurrer(band);
    int moduleSize = 0;
    const QVRef<codec::Result> result = TryOnedDeblurDecode(deblurrer, area, moduleSize, LinearHints(), {}, {});
    QVLog::OutputCacheLog();
    QVLog::SetLevel(0);
    ASSERT_TRUE(result);
    std::ifstream file(logs + "/log.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
      if (line.find("deblur try idx") != std::string::npos) lines.push_back(line);
    }
    if (level == 9) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.size() % 2, 0u);
    // The first call is that of the first step's first mode; its counts are those of the symbol's elements.
    EXPECT_NE(lines[0].find("deblur try idx 0, result : "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("deblur try idx 0, result : "), std::string::npos) << lines[1];
    const size_t counts = lines[0].substr(lines[0].find(": ") + 2).find(", ");
    EXPECT_NE(counts, std::string::npos) << lines[0];
  }
}

// Any seventeen elements are tried as ITF. Print beside the pair "36", its first digit's wide bar narrower and its
// stop's wide bar narrow, bends into "36" at a low score, which the distances between the elements would have raised
// to a confident one; the pair as drawn reads. Widths in pixels, narrow 4 and wide 9.
TEST(DeblurTry, KeepsALonePairOfItfDigitsOnlyWhenItReadsAsDrawn) {
  std::vector<int> drawn = test::WidthsOf(BARCODE_C25INTER, "36");
  ASSERT_EQ(drawn.size(), 17u);
  for (int& width : drawn) width = width == 1 ? 4 : 9;
  std::vector<int> print = drawn;
  print[4] = 7;
  print[14] = 4;
  const struct {
    std::vector<int> widths;
    const char* text;
  } cases[] = {{drawn, "36"}, {print, nullptr}};
  for (const auto& [widths, text] : cases) {
    SCOPED_TRACE(text ? text : "print");
    const QVRef<codec::Result> result = TryBlurredWidths(widths, 1, 1.5);
    if (text) {
      ASSERT_TRUE(result);
      EXPECT_EQ(result->format, BF_ITF);
      EXPECT_EQ(result->text, text);
    } else {
      EXPECT_FALSE(result) << result->text << " at " << result->confidence;
    }
  }
}

// A Code 39 symbol with three modules of space and a few bars beside it, at either end, stands for a band in which
// the deblurrer took a character for the stop or the start: what it reads up to there lacks the characters beyond.
// The symbol drawn alone reads.
TEST(DeblurTry, DropsAReadingThatEndsBesideFurtherBars) {
  const std::vector<int> symbol = test::WidthsOf(BARCODE_CODE39, "WB7K");
  const std::vector<int> bars = {3, 1, 3, 1, 1};
  std::vector<int> barsAfter = symbol;
  barsAfter.push_back(3);
  barsAfter.insert(barsAfter.end(), bars.begin(), bars.end());
  std::vector<int> barsBefore = bars;
  barsBefore.push_back(3);
  barsBefore.insert(barsBefore.end(), symbol.begin(), symbol.end());
  const struct {
    const char* name;
    std::vector<int> widths;
    bool reads;
  } cases[] = {{"alone", symbol, true}, {"bars after", barsAfter, false}, {"bars before", barsBefore, false}};
  for (const auto& [name, widths, reads] : cases) {
    SCOPED_TRACE(name);
    const QVRef<codec::Result> result = TryBlurredWidths(widths, 3, 1.4);
    if (reads) {
      ASSERT_TRUE(result);
      EXPECT_EQ(result->text, "WB7K");
    } else {
      EXPECT_FALSE(result) << result->text << " at " << result->confidence;
    }
  }
}

// The deblurred reading of a band that may hold any linear or DataBar symbol.
QVRef<codec::Result> TryDataBarBand(const QVMatrix& band) {
  QCR_CodeArea area(band.GetCols(), band.GetRows());
  area.format = BarcodeFormatContainer(family::kOneD | family::kDataBar);
  OneD_Debluring deblurrer(band);
  int moduleSize = 0;
  DecodeHints hints;
  hints.formats = BF_ONED | BF_GS1_DATABAR;
  return TryOnedDeblurDecode(deblurrer, area, moduleSize, hints, {}, {});
}

// A band of the symbol whose module grows evenly from `firstModule` to `lastModule` pixels across it, as a symbol seen
// at a slant, blurred along its rows. Ink spread widens each bar by `spread` pixels, and narrows it where negative; a
// mirrored band is read from its far end.
QVMatrix SlantedBand(const test::SymbolRequest& request, double firstModule, double lastModule, double sigma,
                     double spread = 0, bool mirrored = false) {
  const QVMatrix modules = test::EncodeModules(request);
  constexpr int kQuiet = 12;
  const int count = modules.GetCols() + 2 * kQuiet;
  const double growth = (lastModule - firstModule) / (2.0 * count);  // x = firstModule u + growth u^2
  const int cols = static_cast<int>(std::ceil(0.5 * (firstModule + lastModule) * count));
  const double reach = 0.5 * spread / firstModule;  // in modules, on each side of a bar
  const auto isBar = [&](double u) {
    const int i = static_cast<int>(std::floor(u));
    return i >= 0 && i < modules.GetCols() && modules.at(i, modules.GetRows() / 2) != 0;
  };
  QVMatrix row(1, cols);
  for (int x = 0; x < cols; ++x) {
    int ink = 0;
    for (int s = 0; s < 8; ++s) {
      const double at = x + (s + 0.5) / 8;
      const double u =
          (growth == 0 ? at / firstModule
                       : (std::sqrt(firstModule * firstModule + 4 * growth * at) - firstModule) / (2 * growth)) -
          kQuiet;
      const bool inked = spread >= 0 ? isBar(u) || isBar(u - reach) || isBar(u + reach)
                                     : isBar(u) && isBar(u - reach) && isBar(u + reach);
      if (inked) ++ink;
    }
    row.at(mirrored ? cols - 1 - x : x, 0) = static_cast<std::uint8_t>(235 - 25 * ink);
  }
  QVMatrix band(24, cols);
  for (int y = 0; y < band.GetRows(); ++y)
    for (int x = 0; x < cols; ++x) band.at(x, y) = row.at(x, 0);
  return test::BlurredRows(band, sigma);
}

test::SymbolRequest OmniRequest(const std::string& data) { return {.symbology = BARCODE_DBAR_OMN, .data = data}; }

// Blurred this far, the deblurrer loses or gains a module in some characters of a DataBar Omnidirectional symbol. The
// decoder scales each character to its module count again and reads the right text from most such bands; in a few
// the bent counts spell other characters whose check value passes, and their centres then lie off the measured ones.
// The last band, narrow and with thinned bars, reads its own text though the deblurrer misplaces one element's centre
// by most of a module.
TEST(DeblurTry, ABlurredDataBarBandGivesItsTextOrNone) {
  const struct {
    const char* data;
    double pixelsPerModule;
    double sigma;
    bool reads;             // false: the band gives no text, or its own
    double lastModule = 0;  // where not 0, the module changes evenly to this across a band drawn with ink spread
    double spread = 0;      // in pixels
    bool mirrored = false;
  } kCases[] = {{"8320562623288", 3, 2.1, false}, {"9463503896653", 3, 2.1, false},
                {"0165441794668", 3, 2.4, false}, {"8774395288785", 5, 3.5, false},
                {"1274108129698", 3, 2.7, true},  {"7243723539641", 2, 1.6, true},
                {"1457243244555", 4, 3.2, true},  {"2243587091030", 1.52, 0.89, true, 1.43, -0.26, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.data);
    const QVMatrix band =
        c.lastModule > 0
            ? SlantedBand(OmniRequest(c.data), c.pixelsPerModule, c.lastModule, c.sigma, c.spread, c.mirrored)
            : test::BlurredSymbol(OmniRequest(c.data), static_cast<int>(c.pixelsPerModule), c.sigma);
    const QVRef<codec::Result> result = TryDataBarBand(band);
    if (c.reads) {
      ASSERT_TRUE(result);
    }
    if (result) {
      EXPECT_EQ(result->text.substr(0, 13), c.data);
    }
  }
}

// Seen at a slant, the module changes by a third along the symbol; the element centres that the decoded widths place
// then follow the measured ones only along a curve, and the reading must not be refused for the change of scale.
TEST(DeblurTry, ASlantedBlurredDataBarBandReadsItsText) {
  const struct {
    const char* data;
    double firstModule, lastModule, sigma;
  } kCases[] = {{"8671429588216", 3.2, 2.1, 1.2},
                {"9830735841856", 3.2, 1.9, 0.9},
                {"4324487295214", 3.6, 2.4, 1.0},
                {"3405910176657", 2.4, 3.6, 0.9}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.data);
    const QVMatrix band = SlantedBand(OmniRequest(c.data), c.firstModule, c.lastModule, c.sigma);
    const QVRef<codec::Result> result = TryDataBarBand(band);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text.substr(0, 13), c.data);
  }
}

// Blurred this far, the deblurrer leaves some characters of a DataBar Expanded symbol a module short, and the decoder
// widens each at one of its elements; where the widenings that let the check character pass are not the printed ones,
// the centres between them lie off the measured ones. The first six bands gave such wrong texts: a long one, slanted
// ones, mirrored ones and ones with ink spread; one of them then reads its own text at a later step. The others read
// their own texts, also where the deblurrer misplaces a few narrow elements by a third of a module. The last two give
// wrong texts whose centres stray together by only about half a module.
TEST(DeblurTry, ABlurredDataBarExpandedBandGivesItsTextOrNone) {
  const struct {
    const char* data;
    double firstModule, lastModule, sigma, spread;
    bool mirrored, reads;
  } kCases[] = {
      {"[01]96012360976281[10]BCIQ[21]92622", 3.67, 3.67, 1.80, 0, false, false},
      {"[01]90402942865311[10]J", 4.94, 5.88, 2.32, 0, false, false},
      {"[01]96111008893062[10]WA8[21]7838[17]980887[30]751", 2.40, 2.40, 1.10, 0, false, false},
      {"[01]96598690123187[10]J[21]6766", 3.76, 3.61, 1.80, -1.02, false, true},
      {"[01]91390264685658[10]6TWU1I[21]896166", 3.03, 2.91, 1.36, -0.48, true, false},
      {"[01]94332448138847", 2.64, 2.51, 1.74, 0.55, true, false},
      {"[01]92398568196428[10]I[21]6[17]410437[30]3614651", 2.36, 1.91, 0.94, 0.66, true, true},
      {"[01]90146524968198[10]6FPG[21]65179", 3.80, 5.09, 1.75, 0.04, true, true},
      {"[01]93511624281336[10]ZY", 3.54, 2.62, 1.81, 0, false, true},
      {"[01]96004972929885", 3.49, 3.49, 2.58, 0, true, true},
      {"[01]94805873666334", 4.73, 4.73, 2.46, 0, true, false},
      {"[01]92493241987956", 4.73, 4.30, 2.55, 0.09, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.data);
    const test::SymbolRequest request{
        .symbology = BARCODE_DBAR_EXP, .data = c.data, .inputMode = GS1_MODE | GS1NOCHECK_MODE};
    const QVRef<codec::Result> result =
        TryDataBarBand(SlantedBand(request, c.firstModule, c.lastModule, c.sigma, c.spread, c.mirrored));
    if (c.reads) {
      ASSERT_TRUE(result);
    }
    if (result) {
      std::string text = c.data;
      std::erase_if(text, [](char ch) { return ch == '[' || ch == ']'; });
      EXPECT_EQ(result->text, text);
    }
  }
}

// Blurred until the narrow elements beside wide ones have no turning point of their own.
TEST(DeblurTry, ProbingReadsBlurredEanSymbolsOnTheLatticeAndLeavesItsVerdict) {
  const struct {
    test::SymbolRequest request;
    const char* text;
    int modules;
  } cases[] = {{{.symbology = BARCODE_EANX, .data = "501234567890"}, "5012345678900", 95},
               {{.symbology = BARCODE_EANX, .data = "1234567"}, "12345670", 67}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const QVMatrix band = test::BlurredSymbol(c.request, 4, 3.0);
    QCR_CodeArea area(band.GetCols(), band.GetRows());
    area.format = BarcodeFormatContainer(family::kOneD);
    DecodeHints hints;
    hints.formats = kEanUpcFormats;
    OneD_Debluring deblurrer(band);
    int moduleSize = 0;
    const QVRef<codec::Result> result = TryOnedDeblurDecode(deblurrer, area, moduleSize, hints, {.probing = true}, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, c.text);
    EXPECT_EQ(deblurrer.m_probeVerdict, 1);
    // The reading spans the whole symbol in the band's pixels, not in the lattice's modules.
    ASSERT_EQ(result->points.size(), 4u);
    const float modulePixels = 4;
    EXPECT_NEAR(std::fabs(result->points[1].x - result->points[0].x), c.modules * modulePixels, 2 * modulePixels);
    // A lattice reading is kept whatever quiet zone a specification asks for.
    QCR_BarcodeFormatSpecification wideQuietZone;
    wideQuietZone.minQuietZoneWidth = 40;
    const QCR_BarcodeFormatSpecification* specifications[] = {&wideQuietZone};
    hints.formatSpecifications = specifications;
    area.codeImage = InkOf(band);
    OneD_Debluring again(band);
    const QVRef<codec::Result> held = TryOnedDeblurDecode(again, area, moduleSize, hints, {.probing = true}, {});
    EXPECT_TRUE(held && held->text == c.text);
  }
  // A flat band holds no hypothesis to try.
  const QVMatrix flat(40, 400, 200);
  QCR_CodeArea area(flat.GetCols(), flat.GetRows());
  area.format = BarcodeFormatContainer(family::kOneD);
  OneD_Debluring deblurrer(flat);
  int moduleSize = 0;
  EXPECT_FALSE(TryOnedDeblurDecode(deblurrer, area, moduleSize, {}, {.probing = true}, {}));
  EXPECT_EQ(deblurrer.m_probeVerdict, -1);
}

// A picture whose sampled rows (every sixteenth of the area's height) hold only black and white is left to the
// binary readers, whatever the rows between them hold; a grey pixel on a sampled row lets the deblurrer read it.
TEST(DeblurDecode, LeavesAnAreaWhoseSampledRowsAreBinary) {
  const test::SymbolRequest request{.symbology = BARCODE_CODE128, .data = "Blur-128"};
  const QVMatrix blurred = test::BlurredSymbol(request, 4, 1.0);
  const int rows = blurred.GetRows();
  const int columns = blurred.GetCols();
  ASSERT_GE(rows, 32);
  const int step = rows / 16;
  QVMatrix binary(rows, columns);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) binary.at(x, y) = blurred.at(x, y) < 128 ? 0 : 255;
  }
  const struct {
    const char* name;
    int greyRow;  // -1: the whole picture blurred
    bool reads;
  } kCases[] = {{"blurred", -1, true},
                {"grey pixel on a sampled row", step, true},
                {"grey pixel between sampled rows", step + 1, false}};
  for (const auto& [name, greyRow, reads] : kCases) {
    SCOPED_TRACE(name);
    QVMatrix image = greyRow < 0 ? blurred : binary.Clone();
    if (greyRow >= 0) image.at(columns / 2, greyRow) = 128;
    QCR_CodeArea area(columns, rows);
    area.format = BarcodeFormatContainer(family::kOneD);
    area.moduleSize = 4;
    area.SetVertices({QVPoint{0, 0}, QVPoint{columns - 1, 0}, QVPoint{columns - 1, rows - 1}, QVPoint{0, rows - 1}});
    const DecodeHints hints = LinearHints();
    QVMatrix moduleImage;
    const QVRef<codec::Result> result = DeblurOnedArea({.image = image,
                                                        .rect = {0, rows - 1, 0, columns - 1},
                                                        .moduleSize = area.moduleSize,
                                                        .area = area,
                                                        .hints = hints,
                                                        .moduleImage = moduleImage});
    EXPECT_EQ(static_cast<bool>(result), reads);
    if (result) {
      EXPECT_EQ(result->text, "Blur-128");
    }
  }
}

}  // namespace
}  // namespace quorvex::qcr

namespace quorvex::qcr {
namespace {

QCR_CodeArea AreaWithCorners(const QuadPoints& corners, float moduleSize) {
  QCR_CodeArea area(2000, 2000);
  area.moduleSize = moduleSize;
  area.SetVertices(corners);
  return area;
}

QCR_CodeArea UprightArea(int width, int height, float moduleSize) {
  return AreaWithCorners({QVPoint{0, 0}, QVPoint{width, 0}, QVPoint{width, height}, QVPoint{0, height}}, moduleSize);
}

// Small modules are stretched by halves until the symbol is 1500 pixels long, at most four times; large ones are
// halved until they are 8 pixels or less.
TEST(DeblurDecode, ScalesTheAreaByItsModuleAndLength) {
  const struct {
    int length;
    float moduleSize;
    float scale;
  } kCases[] = {{500, 2, 3.0f},   {300, 2, 4.0f}, {1600, 2, 1.0f}, {749, 3.5f, 2.5f},
                {500, 20, 0.25f}, {500, 6, 1.0f}, {500, 8, 1.0f},  {500, 16.5f, 0.25f}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    SCOPED_TRACE(c.moduleSize);
    EXPECT_FLOAT_EQ(OnedDeblurScale(UprightArea(c.length, 40, c.moduleSize)), c.scale);
  }
}

TEST(DeblurDecode, TakesAreasThatReachAtMostFivePixelsOutOfTheImage) {
  const struct {
    int x, y;
    bool taken;
  } kCases[] = {{-5, 0, true}, {-6, 0, false}, {104, 0, true}, {105, 0, false}, {0, -5, true}, {0, 55, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    const QCR_CodeArea area =
        AreaWithCorners({QVPoint{c.x, c.y}, QVPoint{50, 10}, QVPoint{50, 40}, QVPoint{10, 40}}, 2);
    EXPECT_EQ(HasVerticesNearImage(area, 50, 100), c.taken);
  }
}

TEST(DeblurDecode, ALaterBandReplacesAHeldReadingOnlyWhenFiveMoreConfident) {
  const auto withConfidence = [](int confidence) {
    codec::Result result;
    result.confidence = confidence;
    return result;
  };
  const codec::Result held = withConfidence(50);
  const codec::Result unsure = withConfidence(0);
  EXPECT_FALSE(ReplacesHeldDeblurResult(&held, withConfidence(54)));
  EXPECT_TRUE(ReplacesHeldDeblurResult(&held, withConfidence(55)));
  EXPECT_TRUE(ReplacesHeldDeblurResult(nullptr, withConfidence(1)));
  EXPECT_TRUE(ReplacesHeldDeblurResult(&unsure, withConfidence(1)));
}

// A DataBar reading takes the area's corners, turned with the reading, and its size along and across the area's own
// direction; an Omnidirectional symbol under 25 modules high is a Truncated one.
TEST(DeblurDecode, PlacesADataBarReadingOnItsArea) {
  const QuadPoints downward{QVPoint{100, 0}, QVPoint{100, 200}, QVPoint{60, 200}, QVPoint{60, 0}};
  const struct {
    const char* name;
    float height;  // of the straightened picture
    bool reversed;
    uint64_t format;
  } kCases[] = {{"short", 49, false, BF_GS1_DATABAR_TRUNCATED},
                {"tall enough", 50, false, BF_GS1_DATABAR_OMNIDIRECTIONAL},
                {"reversed", 60, true, BF_GS1_DATABAR_OMNIDIRECTIONAL}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const QCR_CodeArea area = AreaWithCorners(downward, 2);
    codec::Result result;
    result.format = BF_GS1_DATABAR_OMNIDIRECTIONAL;
    result.reversed = c.reversed;
    PlaceOnedDeblurDataBarResult(result, area, {.scale = 1, .width = 200, .height = c.height});
    EXPECT_EQ(result.format, c.format);
    EXPECT_EQ(result.angle, c.reversed ? 270 : 90);
    EXPECT_EQ(result.width, 200);
    EXPECT_EQ(result.height, 40);
    EXPECT_EQ(result.moduleSize, 2);
    ASSERT_EQ(result.points.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      const QVPoint expected = downward[c.reversed ? (i + 2) % 4 : i];
      EXPECT_EQ(result.points[i].x, expected.x);
      EXPECT_EQ(result.points[i].y, expected.y);
    }
  }
}

// A linear reading is turned with the area, its module given in the area's pixels, and the lines it starts and ends on,
// carried from its band into the image, are met with the area's long edges: the edge nearer the reading's first edge
// gives its first two corners, so a reading drawn upside down in its band still starts on the edge it lies along.
TEST(DeblurDecode, PlacesALinearReadingOnTheAreasLongEdges) {
  using Corners = std::array<QVPointF, 4>;
  const Corners upright{QVPointF{20, 10}, QVPointF{380, 10}, QVPointF{386, 40}, QVPointF{26, 40}};
  const Corners upsideDown{upright[3], upright[2], upright[1], upright[0]};
  const Corners alongEdge0{QVPointF{19, 20}, QVPointF{379, 20}, QVPointF{391, 80}, QVPointF{31, 80}};
  const Corners alongEdge2{alongEdge0[3], alongEdge0[2], alongEdge0[1], alongEdge0[0]};
  const struct {
    const char* name;
    Corners read;  // in the band, whose first row is picture row 30
    bool reversed;
    int areaAngle;
    float moduleSize;
    float scale;
    int angle;
    int module;
    Corners placed;
  } kCases[] = {{"upright", upright, false, 10, 6, 2, 10, 3, alongEdge0},
                {"upside down", upsideDown, false, 10, 7, 2, 10, 3, alongEdge2},
                {"reversed", upright, true, 350, 3, 0.25f, 170, 12, alongEdge0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QCR_CodeArea area = AreaWithCorners({QVPoint{10, 20}, QVPoint{410, 20}, QVPoint{410, 80}, QVPoint{10, 80}}, 2);
    area.angle = c.areaAngle;
    codec::Result result;
    result.reversed = c.reversed;
    result.moduleSize = static_cast<int>(c.moduleSize);
    for (const QVPointF& p : c.read) result.points.emplace_back(p.x, p.y);
    PlaceOnedDeblurLinearResult(result, area, c.scale, {.toSource = Matrix3::Translation(0, -15), .top = 30});
    EXPECT_EQ(result.angle, c.angle);
    EXPECT_EQ(result.moduleSize, c.module);
    ASSERT_EQ(result.points.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(result.points[i].x, c.placed[i].x, 0.01) << i;
      EXPECT_NEAR(result.points[i].y, c.placed[i].y, 0.01) << i;
    }
  }
}

// The middle band is a quarter of the picture, at least 30 rows and at most 256; the spread band about 50 rows; the
// quarter-line bands only over 300 rows. A picture of 20 rows or fewer is read whole.
TEST(DeblurDecode, ChoosesTheBandsOfTheStraightenedPicture) {
  constexpr int w = 300;
  const struct {
    int rows;
    QVRect main, equalized;
    std::optional<std::array<QVRect, 2>> quarters;
  } kCases[] = {
      {20, {0, 0, w, 20}, {0, 0, w, 20}, std::nullopt},
      {30, {0, 1, w, 27}, {0, 7, w, 15}, std::nullopt},
      {100, {0, 35, w, 30}, {0, 25, w, 50}, std::nullopt},
      {300, {0, 112, w, 75}, {0, 125, w, 50}, std::nullopt},
      {400, {0, 150, w, 100}, {0, 175, w, 50}, std::array<QVRect, 2>{QVRect{0, 50, w, 100}, QVRect{0, 250, w, 100}}},
      {2000, {0, 872, w, 256}, {0, 975, w, 50}, std::array<QVRect, 2>{QVRect{0, 372, w, 256}, QVRect{0, 1372, w, 256}}},
  };
  const auto same = [](const QVRect& a, const QVRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rows);
    const OnedDeblurBands bands = ChooseOnedDeblurBands(c.rows, w);
    EXPECT_TRUE(same(bands.main, c.main)) << bands.main.y << " " << bands.main.height;
    EXPECT_TRUE(same(bands.equalized, c.equalized)) << bands.equalized.y << " " << bands.equalized.height;
    ASSERT_EQ(bands.quarters.has_value(), c.quarters.has_value());
    if (!c.quarters) continue;
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(same((*bands.quarters)[i], (*c.quarters)[i])) << (*bands.quarters)[i].y;
  }
}

// Each row of a stacked symbol takes its share of the picture, ending two rows above its bottom; a share over 20 rows
// is read in its middle, in a band of a thirtieth (at least a half) of it.
TEST(DeblurDecode, ChoosesTheBandOfEachRowOfAStackedSymbol) {
  constexpr int w = 300;
  const struct {
    int rows, rowCount, row;
    std::optional<QVRect> band;
  } kCases[] = {
      {120, 2, 0, QVRect{0, 15, w, 30}},  // rows 0 to 60: 61 rows, halved
      {120, 2, 1, QVRect{0, 74, w, 29}},  // rows 60 to 118
      {40, 2, 0, QVRect{0, 5, w, 10}},    // 21 rows
      {40, 2, 1, QVRect{0, 20, w, 19}},   // 19 rows, read whole
      {400, 2, 0, QVRect{0, 83, w, 33}},  // 201 rows, a sixth of them
      {2, 2, 1, std::nullopt},            // no row left for the second
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, row " << c.row);
    const std::optional<QVRect> band = ChooseStackedRowBand(c.rows, w, c.rowCount, c.row);
    ASSERT_EQ(band.has_value(), c.band.has_value());
    if (!band) continue;
    EXPECT_EQ(std::tuple(band->x, band->y, band->width, band->height),
              std::tuple(c.band->x, c.band->y, c.band->width, c.band->height));
  }
}

// An area that may be DataBar is read as DataBar only when its plain linear reading found nothing, and the units
// after it find it as it was last read: no longer DataBar after a plain reading, both families after a DataBar one.
// Their decodes reuse the deblurrers of its bands.
TEST(DeblurDecode, ReadsAsDataBarOnlyWithoutAPlainReadingAndTellsLaterUnits) {
  const test::BlurredArea code128 = test::BlurredCode128Area();
  const test::BlurredArea omni = test::WholePictureArea(test::BlurredSymbol(OmniRequest("1457243244555"), 4, 3.2), 4);
  const struct {
    const char* name;
    const test::BlurredArea& blurred;
    FormatFamily lastRead;
  } kCases[] = {{"Code 128", code128, family::kOneD}, {"DataBar", omni, family::kOneD | family::kDataBar}};
  DecodeHints hints;
  hints.formats = BF_ONED | BF_GS1_DATABAR;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int rows = c.blurred.gray.GetRows();
    const int columns = c.blurred.gray.GetCols();
    OnedDeblurCache cache;
    for (int unit = 0; unit < 2; ++unit) {
      SCOPED_TRACE(unit);
      QVMatrix moduleImage;
      OnedDeblurShare share{.deblurrers = &cache};
      const QVRef<codec::Result> result = DeblurOnedArea({.image = c.blurred.gray,
                                                          .rect = {0, rows - 1, 0, columns - 1},
                                                          .moduleSize = c.blurred.area.moduleSize,
                                                          .area = c.blurred.area,
                                                          .hints = hints,
                                                          .moduleImage = moduleImage,
                                                          .oned = &share});
      ASSERT_TRUE(result);
      EXPECT_EQ(result->text.substr(0, 13), c.lastRead == family::kOneD ? "Blur-128" : "1457243244555");
      EXPECT_EQ(share.families, std::optional<FormatFamily>(c.lastRead));
    }
  }
}

// A band of narrow grey range is read again with its levels spread only while the reading held is below 60: a blurred
// Code 128 symbol squeezed into 120 grey levels reads at 58 and is tried again, into 100 levels at 60 and is not; one
// that reads nothing is tried again. The deblurrer of the spread band is kept for the units after.
TEST(DeblurDecode, SpreadsTheGreyLevelsOfAFaintBandOnlyBelowAFairReading) {
  const struct {
    double sigma;
    int levels;
    int confidence;  // 0: nothing read
    bool spread;
  } kCases[] = {{3.0, 120, 58, true}, {3.0, 100, 60, false}, {4.0, 120, 0, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.sigma << ", " << c.levels);
    const test::BlurredArea blurred =
        test::WholePictureArea(test::BlurredSymbol({.symbology = BARCODE_CODE128, .data = "Blur-128"}, 4, c.sigma), 4);
    QVMatrix faint = blurred.gray.Clone();
    for (int y = 0; y < faint.GetRows(); ++y) {
      for (int x = 0; x < faint.GetCols(); ++x) faint.at(x, y) = 100 + faint.at(x, y) * c.levels / 255;
    }
    OnedDeblurCache cache;
    OnedDeblurShare share{.deblurrers = &cache};
    QVMatrix moduleImage;
    const DecodeHints hints = LinearHints();
    const QVRef<codec::Result> result = DeblurOnedArea({.image = faint,
                                                        .rect = {0, faint.GetRows() - 1, 0, faint.GetCols() - 1},
                                                        .moduleSize = blurred.area.moduleSize,
                                                        .area = blurred.area,
                                                        .hints = hints,
                                                        .moduleImage = moduleImage,
                                                        .oned = &share});
    EXPECT_EQ(result ? result->confidence : 0, c.confidence);
    // The straightened picture keeps a margin of two modules on every side.
    const int margin = 2 * 4;
    const OnedDeblurBands bands = ChooseOnedDeblurBands(faint.GetRows() + 2 * margin, faint.GetCols() + 2 * margin);
    EXPECT_EQ(static_cast<bool>(cache.Borrow(bands.equalized, true)), c.spread);
  }
}

// The DataBar pass, which runs when the linear pass held nothing, reads the middle band once: a faint blurred band
// that the linear pass tries again with its grey levels spread is not spread when only the DataBar pass reads it.
TEST(DeblurDecode, TheDataBarPassReadsOnlyTheMiddleBand) {
  const test::BlurredArea blurred =
      test::WholePictureArea(test::BlurredSymbol(OmniRequest("1457243244555"), 4, 4.0), 4);
  QVMatrix faint = blurred.gray.Clone();
  for (int y = 0; y < faint.GetRows(); ++y) {
    for (int x = 0; x < faint.GetCols(); ++x) faint.at(x, y) = 100 + faint.at(x, y) * 120 / 255;
  }
  const std::pair<FormatFamily, bool> kCases[] = {{family::kOneD, true}, {family::kDataBar, false}};
  DecodeHints hints;
  hints.formats = BF_ONED | BF_GS1_DATABAR;
  for (const auto& [families, spread] : kCases) {
    SCOPED_TRACE(static_cast<int>(families));
    QCR_CodeArea area = blurred.area;
    area.format = BarcodeFormatContainer(families);
    OnedDeblurCache cache;
    OnedDeblurShare share{.deblurrers = &cache};
    QVMatrix moduleImage;
    const QVRef<codec::Result> result = DeblurOnedArea({.image = faint,
                                                        .rect = {0, faint.GetRows() - 1, 0, faint.GetCols() - 1},
                                                        .moduleSize = area.moduleSize,
                                                        .area = area,
                                                        .hints = hints,
                                                        .moduleImage = moduleImage,
                                                        .oned = &share});
    ASSERT_FALSE(result);
    const int margin = 2 * 4;
    const OnedDeblurBands bands = ChooseOnedDeblurBands(faint.GetRows() + 2 * margin, faint.GetCols() + 2 * margin);
    EXPECT_TRUE(cache.Borrow(bands.main, false));
    EXPECT_EQ(static_cast<bool>(cache.Borrow(bands.equalized, true)), spread);
  }
}

// The side edges of an area more than 45 of its modules long are turned along the bars first, and later units find
// them so; those of a shorter area, or of a probe, are left as they are.
TEST(DeblurDecode, TurnsTheSideEdgesOfALongAreaAlongItsBars) {
  const test::BlurredArea blurred = test::BlurredCode128Area();
  const int rows = blurred.gray.GetRows();
  const int columns = blurred.gray.GetCols();
  const struct {
    float moduleSize;
    bool probing;
    bool turned;
  } kCases[] = {{4, false, true}, {columns / 44.0f, false, false}, {4, true, false}};
  DecodeHints hints;
  hints.formats = BF_CODE_128;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.moduleSize << (c.probing ? ", probing" : ""));
    QCR_CodeArea area = blurred.area;
    area.moduleSize = c.moduleSize;
    area.SetVertices({QVPoint{6, 0}, QVPoint{columns - 1, 0}, QVPoint{columns - 7, rows - 1}, QVPoint{0, rows - 1}});
    QVMatrix moduleImage;
    OnedDeblurShare share{.probing = c.probing};
    DeblurOnedArea({.image = blurred.gray,
                    .rect = {0, rows - 1, 0, columns - 1},
                    .moduleSize = area.moduleSize,
                    .area = area,
                    .hints = hints,
                    .moduleImage = moduleImage,
                    .oned = &share});
    EXPECT_EQ(share.vertices.has_value(), c.turned);
  }
}

// A probing decode tells the units after it what its lattice found: 1 where an EAN symbol read, -1 where none did.
TEST(DeblurDecode, AProbeTellsWhatItsLatticeFound) {
  const test::BlurredArea ean =
      test::WholePictureArea(test::BlurredSymbol({.symbology = BARCODE_EANX, .data = "501234567890"}, 4, 3.0), 4);
  const test::BlurredArea plain = test::BlurredCode128Area();
  const struct {
    const char* name;
    const test::BlurredArea& blurred;
    int outcome;
  } kCases[] = {{"EAN-13", ean, 1}, {"Code 128", plain, -1}};
  DecodeHints hints;
  hints.formats = kEanUpcFormats;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QVMatrix moduleImage;
    OnedDeblurShare share{.probing = true};
    DeblurOnedArea({.image = c.blurred.gray,
                    .rect = {0, c.blurred.gray.GetRows() - 1, 0, c.blurred.gray.GetCols() - 1},
                    .moduleSize = c.blurred.area.moduleSize,
                    .area = c.blurred.area,
                    .hints = hints,
                    .moduleImage = moduleImage,
                    .oned = &share});
    EXPECT_EQ(share.probeOutcome, std::optional<int>(c.outcome));
  }
}

// A decode that reads its area logs its start, the area with its family word (here linear and DataBar) and its cost,
// in that order, at level 9.
TEST(DeblurDecode, LogsItsStartTheAreaAndItsCost) {
  const test::BlurredArea blurred = test::BlurredCode128Area();
  QVRef<codec::Result> result;
  const std::vector<std::string> logged = test::FunctionLogLines(
      "",
      [&] {
        QVMatrix moduleImage;
        const DecodeHints hints = LinearHints();
        result = DeblurOnedArea({.image = blurred.gray,
                                 .rect = {0, blurred.gray.GetRows() - 1, 0, blurred.gray.GetCols() - 1},
                                 .moduleSize = blurred.area.moduleSize,
                                 .area = blurred.area,
                                 .hints = hints,
                                 .moduleImage = moduleImage});
      },
      9);
  ASSERT_TRUE(result);
  std::vector<std::string> lines;
  for (const std::string& line : logged) {
    for (const char* text : {"DeblurDecode Begin", "location loc codeArea ", "deblurCost "}) {
      if (line.starts_with(text)) lines.push_back(text);
    }
    if (line.starts_with("location loc codeArea ")) {
      EXPECT_NE(line.find(", locatedType 33, iScale 1"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"DeblurDecode Begin", "location loc codeArea ", "deblurCost "}));
}

// The module rows of a stacked symbol, its first and last, the symbol's two rows, drawn this many modules high.
QVMatrix TallSymbolRows(const QVMatrix& modules, int rowModules) {
  std::vector<int> sourceRows;
  for (int y = 0; y < modules.GetRows(); ++y) {
    const bool isSymbolRow = y == 0 || y + 1 == modules.GetRows();
    sourceRows.insert(sourceRows.end(), isSymbolRow ? rowModules : 1, y);
  }
  QVMatrix tall(static_cast<int>(sourceRows.size()), modules.GetCols());
  for (int y = 0; y < tall.GetRows(); ++y) {
    for (int x = 0; x < tall.GetCols(); ++x) tall.at(x, y) = modules.at(x, sourceRows[y]);
  }
  return tall;
}

// A stacked DataBar area is read row by row, each row in the middle of its share of the picture, and the rows are
// decoded together as the format that its rows were found to be; with no such format the area gives nothing.
TEST(DeblurDecode, ReadsTheRowsOfAStackedDataBarSymbolTogether) {
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DBAR_OMNSTK, .data = "1457243244555"});
  const test::BlurredArea blurred =
      test::WholePictureArea(test::BlurredRows(test::DrawModules(TallSymbolRows(modules, 10), 3, 2).gray, 2.0), 3);
  const struct {
    uint64_t stackedFormat;
    bool reads;
  } kCases[] = {{BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, true}, {static_cast<uint32_t>(-1), false}};
  DecodeHints hints;
  hints.formats = BF_GS1_DATABAR;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stackedFormat);
    QCR_CodeArea area = blurred.area;
    area.format = BarcodeFormatContainer(family::kDataBar);
    area.scanRows.rows.resize(2);
    area.scanRows.stackedFormat = c.stackedFormat;
    QVMatrix moduleImage;
    const QVRef<codec::Result> result =
        DeblurOnedArea({.image = blurred.gray,
                        .rect = {0, blurred.gray.GetRows() - 1, 0, blurred.gray.GetCols() - 1},
                        .moduleSize = area.moduleSize,
                        .area = area,
                        .hints = hints,
                        .moduleImage = moduleImage});
    ASSERT_EQ(static_cast<bool>(result), c.reads);
    if (result) {
      EXPECT_EQ(result->text.substr(0, 13), "1457243244555");
    }
  }
}

// A lattice reading over 60 elements, element i on module i of ten samples, peaking at its middle unless moved. The
// offsets of elements 0 to 29 tell of the start end, those of the others of the end end; an end that seems a module
// off gets the hypothesis with that end moved, unless it would leave where a guard end may lie or a hypothesis from
// the same guard already lies more than half a module that way.
TEST(DeblurTry, JudgesALatticeReadingByWhereItsElementsPeak) {
  const struct {
    const char* what;
    std::vector<std::pair<int, int>> peaks;  // element, sample
    int startShift;
    std::optional<float> neighbourStart;  // a hypothesis from the same start guard
    int confidence;
    std::optional<std::pair<float, float>> added;  // its start and end module
  } kCases[] = {
      {"all inside", {}, 0, std::nullopt, 100, std::nullopt},
      {"first element late", {{0, 15}}, 0, std::nullopt, 65, std::pair{1.5f, 93.5f}},
      // The first thirty elements tell of the start guard, the others of the end guard.
      {"element 29 late", {{29, 300}}, 0, std::nullopt, 65, std::pair{1.5f, 93.5f}},
      {"element 30 early", {{30, 290}}, 0, std::nullopt, 65, std::pair{2.5f, 94.5f}},
      {"start guard already shifted", {{0, 15}}, 1, std::nullopt, 100, std::nullopt},
      {"neighbour 0.6 before", {{0, 15}}, 0, 1.9f, 65, std::nullopt},
      {"neighbour 0.5 before", {{0, 15}}, 0, 2.0f, 65, std::pair{1.5f, 93.5f}},
      {"neighbour 0.4 before", {{0, 15}}, 0, 2.1f, 65, std::pair{1.5f, 93.5f}},
      // Early, the start would move to module 3.5, where no start guard ends.
      {"second element early", {{1, 3}}, 0, std::nullopt, 100, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ModuleGrid grid(60);
    std::vector<OnedDeblurBar> bars(61);
    for (int i = 0; i < 60; ++i) {
      grid[i].firstPixel = 10 * i;
      grid[i].lastPixel = 10 * i + 9;
      grid[i].peakPosition = 10 * i + 5;
      bars[i].elementIndex = i;
    }
    for (const auto& [element, sample] : c.peaks) grid[element].peakPosition = sample;
    LatticeSegment segment(0, 59);
    segment.startModule = 2.5f;
    segment.endModule = 93.5f;
    segment.startShift = c.startShift;
    segment.endShift = 0;
    std::vector<LatticeSegment> segments{segment};
    if (c.neighbourStart) {
      segments.push_back(segment);
      segments.back().startModule = *c.neighbourStart;
    }
    const size_t known = segments.size();
    EXPECT_EQ(JudgeLatticeShift(bars, grid, segments, 0), c.confidence);
    ASSERT_EQ(segments.size(), known + (c.added ? 1 : 0));
    if (c.added) {
      EXPECT_FLOAT_EQ(segments.back().startModule, c.added->first);
      EXPECT_FLOAT_EQ(segments.back().endModule, c.added->second);
    }
  }
}

}  // namespace
}  // namespace quorvex::qcr
