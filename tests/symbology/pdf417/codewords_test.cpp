#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <numeric>
#include <random>
#include <set>

#include "support/symbols.h"
#include "symbology/pdf417/ambiguous_search.h"
#include "symbology/pdf417/barcode_value.h"
#include "symbology/pdf417/error_correction.h"
#include "symbology/pdf417/pixel_row.h"
#include "symbology/pdf417/symbol_table.h"

namespace quorvex::codec::pdf417 {
namespace {

TEST(PDF417CodewordDecoder, RecognisesEverySymbolCharacterInItsCluster) {
  for (const int cluster : {0, 3, 6}) {
    for (int value = 0; value < kCodewordValues; ++value) {
      const int pattern = PDF417CodewordDecoder::lookupPattern(value, cluster);
      ElementWidths widths = PDF417CodewordDecoder::getModuleCounts(pattern);
      for (int i = 0; i < kCodewordElements; ++i) widths[i] = 5 * widths[i] + (i % 2 ? -1 : 1);  // ink spread
      const auto decoded = PDF417CodewordDecoder::getDecodedValue(widths, false);
      ASSERT_EQ(decoded.entry, (CodewordEntry{value, pattern}));
      ASSERT_EQ(decoded.cluster, cluster);
    }
  }
}

TEST(PDF417CodewordDecoder, FallsBackToTheClosestPatternOnlyOnRequest) {
  const ElementWidths misprinted = {4, 1, 1, 1, 1, 1, 3, 5};  // cluster 1
  EXPECT_EQ(PDF417CodewordDecoder::getDecodedValue(misprinted, false).entry, (CodewordEntry{0x1eae0, -1}));
  const auto closest = PDF417CodewordDecoder::getDecodedValue(misprinted, true);
  EXPECT_EQ(closest.cluster % 3, 0);
  const ElementWidths counts = PDF417CodewordDecoder::getModuleCounts(closest.entry.pattern);
  for (int i = 0; i < kCodewordElements; ++i) EXPECT_LE(std::abs(counts[i] - misprinted[i]), 1);
}

// Each module goes to the element in which its centre falls, the later one when it falls on an edge; the fit score
// weighs the deviation of narrow elements less. Worked values, for both the codewords and the row addresses.
TEST(PDF417CodewordDecoder, SamplesModulesAtTheirCentresAndScoresTheFit) {
  struct Case {
    std::vector<int> widths;
    int modules;
    ElementWidths counts;
    int score;
  };
  for (const Case& c :
       {Case{{6, 3, 3, 3, 3, 3, 3, 27}, 17, {2, 1, 1, 1, 1, 1, 1, 9}, 100},
        Case{{7, 2, 3, 3, 3, 3, 4, 26}, 17, {2, 1, 1, 1, 1, 1, 1, 9}, 56},
        Case{{5, 2, 2, 2, 2, 2, 2, 17}, 17, {2, 1, 1, 1, 1, 1, 1, 9}, 64},  // centres on edges
        Case{{4, 3, 1, 2, 2, 2, 4, 16}, 17, {2, 1, 1, 1, 1, 1, 2, 8}, 53},
        Case{{3, 1, 1, 1, 1, 1, 1, 25}, 17, {1, 1, 1, 1, 1, 1, 1, 10}, 20},
        Case{{2, 2, 2, 2, 1, 1}, 10, {2, 2, 2, 2, 1, 1}, 100}, Case{{4, 2, 1, 3, 2, 3}, 10, {3, 1, 1, 2, 1, 2}, 59},
        // Elements that got no module score 0 each: (100 / 8 + 0) / 2.
        Case{{1, 0, 0, 0, 0, 0, 0, 0}, 17, {17, 0, 0, 0, 0, 0, 0, 0}, 6}}) {
    const ElementWidths counts = PDF417CodewordDecoder::sampleModuleCounts(c.widths, c.modules);
    EXPECT_EQ(counts, c.counts) << c.widths[0] << " " << c.widths[1];
    EXPECT_EQ(PDF417CodewordDecoder::computeFitScore(c.widths, counts), c.score) << c.widths[0] << " " << c.widths[1];
  }
}

// The closest pattern is the first of the table at the least distance, among those within a module in every element;
// the first of all when there is none. Misread widths of every kind are checked against a plain walk of the table.
TEST(PDF417CodewordDecoder, ClosestPatternIsTheFirstOfTheNearest) {
  const auto reference = [](const ElementWidths& widths) {
    const float moduleWidth = static_cast<float>(std::max(std::accumulate(widths.begin(), widths.end(), 0), 1)) / 17;
    int bestDistance = INT_MAX;
    int best = PDF417SymbolPatterns[0];
    for (const int pattern : PDF417SymbolPatterns) {
      const ElementWidths counts = PDF417CodewordDecoder::getModuleCounts(pattern);
      int distance = 0;
      for (int i = 0; i < kCodewordElements && distance != INT_MAX; ++i) {
        const int difference = std::abs(counts[i] - static_cast<int>(widths[i] / moduleWidth + 0.5f));
        distance = difference >= 2 ? INT_MAX : distance + difference;
      }
      if (distance < bestDistance) {
        bestDistance = distance;
        best = pattern;
      }
    }
    return best;
  };
  std::mt19937 random(7);
  for (int trial = 0; trial < 1000; ++trial) {
    ElementWidths widths;
    const int scale = 1 + static_cast<int>(random() % 6);
    for (int& width : widths) width = static_cast<int>(random() % (8 * scale)) + (trial % 5 == 0 ? 0 : 1);
    ASSERT_EQ(PDF417CodewordDecoder::getClosestPattern(widths), reference(widths)) << trial;
  }
  // Symbol characters read with one element a module too wide and another a module too narrow.
  for (int row = 0; row < kSymbolCount; row += 7) {
    ElementWidths widths = PDF417CodewordDecoder::getModuleCounts(PDF417SymbolPatterns[row]);
    const int wider = row % kCodewordElements, narrower = (row / kCodewordElements) % kCodewordElements;
    widths[wider] += 1;
    widths[narrower] -= 1;
    for (int& width : widths) width *= 3;
    ASSERT_EQ(PDF417CodewordDecoder::getClosestPattern(widths), reference(widths)) << row;
  }
}

// Runs are measured a word of pixels at a time; a plain walk pixel by pixel must agree, in both directions, over runs
// of every length, at the ends of the row and with ranges that reach beyond the image.
TEST(PixelRow, CountsElementsAsAWalkPixelByPixel) {
  const auto walk = [](const PixelRow& row, int x, ScanDirection direction, ColumnRange range, bool firstIsBar,
                       std::span<int> widths) {
    size_t element = 0;
    for (bool expectsBar = firstIsBar; range.contains(x) && element < widths.size();) {
      if (row.isBar(x) == expectsBar) {
        ++widths[element];
        x += StepOf(direction);
      } else {
        ++element;
        expectsBar = !expectsBar;
      }
    }
    return static_cast<int>(element);
  };
  std::mt19937 random(11);
  for (int trial = 0; trial < 3000; ++trial) {
    const int width = static_cast<int>(random() % 70);
    QVMatrix image(1, std::max(width, 1), 0);
    const int longest = 1 + static_cast<int>(random() % 20);
    for (int x = 0, value = static_cast<int>(random() % 2) * 255; x < width; value = 255 - value) {
      for (int run = 1 + static_cast<int>(random() % longest); run > 0 && x < width; --run) {
        image.at({x++, 0}) = static_cast<uint8_t>(value);
      }
    }
    const PixelRow row(image, width > 0 ? 0 : -1);
    const auto anywhere = [&] { return static_cast<int>(random() % (width + 20)) - 10; };
    const int begin = anywhere();
    const ColumnRange range{begin, begin + static_cast<int>(random() % (width + 20))};
    const int x = anywhere();
    const ScanDirection direction = random() % 2 ? ScanDirection::LeftToRight : ScanDirection::RightToLeft;
    const bool firstIsBar = random() % 2;
    ElementWidths expected{}, counted{};
    const int expectedCount = walk(row, x, direction, range, firstIsBar, expected);
    ASSERT_EQ(row.countElements(x, direction, range, firstIsBar, counted), expectedCount) << trial;
    ASSERT_EQ(counted, expected) << trial;
  }
}

CodewordList EncodedCodewords(int level) {
  constexpr int kColumns = 10;
  const QVMatrix modules = test::EncodeModules({BARCODE_PDF417, "Errors and erasures", level, kColumns});
  CodewordList codewords;
  for (int row = 0; row < modules.GetRows(); ++row) {
    for (int column = 0; column < kColumns; ++column) {
      int pattern = 0;
      for (int x = 0; x < kCodewordModules; ++x) {
        pattern = 2 * pattern + modules.IsInk({(column + 2) * kCodewordModules + x, row});
      }
      codewords.push_back(PDF417CodewordDecoder::lookupCodeword(pattern));
    }
  }
  return codewords;
}

// Whether a random mix of that many faults is repaired.
bool Repairs(SymbolKind kind, const CodewordList& original, int checkWords, int erasures, int errors,
             std::mt19937& random) {
  std::vector<int> positions(original.size());
  std::iota(positions.begin(), positions.end(), 0);
  std::ranges::shuffle(positions, random);
  CodewordList received = original;
  for (int i = 0; i < erasures + errors; ++i) {
    int& value = received[positions[i]].value;
    value = (value + 1 + random() % (kCodewordValues - 1)) % kCodewordValues;
  }
  return ErrorCorrection(kind).decode(received, checkWords, std::span(positions).first(erasures)) ==
             erasures + errors &&
         std::ranges::equal(received, original, {}, &CodewordEntry::value, &CodewordEntry::value);
}

TEST(PDF417ErrorCorrection, RepairsUpToItsFullCapacity) {
  std::mt19937 random(1);
  for (int level = 0; level <= 8; ++level) {
    const CodewordList original = EncodedCodewords(level);
    const int checkWords = 2 << level;
    // About one word in 600 has a vanishing discrepancy, which needs many trials to meet.
    for (int trial = 0; trial < (level == 2 ? 4000 : 3); ++trial) {
      const int errors = trial % 3 == 2 ? 1 : checkWords / 2;
      ASSERT_TRUE(Repairs(SymbolKind::Pdf417, original, checkWords, checkWords - 2 * errors, errors, random)) << level;
    }
  }
}

TEST(PDF417ErrorCorrection, KeepsAMarginForMicroPDF417) {
  std::mt19937 random(1);
  const CodewordList original = EncodedCodewords(2);
  EXPECT_TRUE(Repairs(SymbolKind::MicroPdf417, original, 8, 2, 2, random));
  EXPECT_TRUE(Repairs(SymbolKind::MicroPdf417, original, 8, 5, 0, random));
  EXPECT_FALSE(Repairs(SymbolKind::MicroPdf417, original, 8, 6, 0, random));
  EXPECT_FALSE(Repairs(SymbolKind::MicroPdf417, original, 8, 0, 4, random));
  // Three errors and more erasures than that still keep a margin of 3: 8 + 2 x 3 = 14 words leave 2 of 16 to spare.
  EXPECT_FALSE(Repairs(SymbolKind::MicroPdf417, EncodedCodewords(3), 16, 8, 3, random));
  EXPECT_TRUE(Repairs(SymbolKind::MicroPdf417, EncodedCodewords(3), 16, 7, 3, random));
}

// A corrected word loses its pattern; a position erased twice, or a correction beyond capacity, changes nothing.
TEST(PDF417ErrorCorrection, CorrectsWordsWithoutTheirPatternsAndLeavesAFailureUntouched) {
  const CodewordList original = EncodedCodewords(2);  // eight check words
  CodewordList received = original;
  received[3].value = (received[3].value + 1) % kCodewordValues;
  EXPECT_EQ(ErrorCorrection(SymbolKind::Pdf417).decode(received, 8, {}), 1);
  EXPECT_EQ(received[3], (CodewordEntry{original[3].value, 0}));
  EXPECT_EQ(received[4], original[4]);

  const auto unchangedBy = [&](std::vector<int> damaged, std::vector<int> erasures) {
    CodewordList copy = original;
    for (const int position : damaged) copy[position].value = (copy[position].value + 7) % kCodewordValues;
    const CodewordList before = copy;
    return !ErrorCorrection(SymbolKind::Pdf417).decode(copy, 8, erasures) && copy == before;
  };
  EXPECT_TRUE(unchangedBy({3}, {3, 3}));
  EXPECT_TRUE(unchangedBy({1, 5, 9, 13, 17}, {}));
  // More erasures than check words: a PDF417 still works out their magnitudes, and the syndromes of the result refuse
  // them.
  EXPECT_TRUE(unchangedBy({3}, {0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(BarcodeValue, OffersValuesWithMoreThanHalfTheLeadingVotes) {
  BarcodeValue cell;
  for (const int value : {7, 7, 7, 7, 9, 9, 9, 5, 5, 5, 3, 3}) cell.setValue({}, value, 0x10000);
  for (int i = 0; i < 8; ++i) cell.setValue({}, -1, -1);
  std::vector<int> offered;
  for (const auto* votes : cell.getValue()) offered.push_back(votes->value);
  EXPECT_EQ(offered, (std::vector{7, 5, 9}));
  EXPECT_EQ(cell.getConfidence(7), 20);
}

TEST(BarcodeValue, TakesHelpFromAnEarlierReadingOfTheCell) {
  BarcodeValue earlier;
  for (const int value : {4, 4, 4, 8, 6, 6, 6, 6, 6}) earlier.setValue({}, value, 0x10000);
  const auto countOf = [](const BarcodeValue& cell, int value) {
    const BarcodeValue::Votes* votes = cell.find(value);
    return votes ? votes->count : 0;
  };
  // An empty cell takes the earlier votes as they were.
  BarcodeValue empty;
  empty.boostVotes(earlier);
  EXPECT_EQ(countOf(empty, 4), 3);
  EXPECT_EQ(countOf(empty, 6), 5);
  // A cell torn between 4 and 8 gains 20 for each of them, whatever the earlier counts; the earlier reading's
  // favourite 6, which this cell never saw, is not brought in.
  BarcodeValue torn;
  for (const int value : {4, 4, 8, 8, 2}) torn.setValue({}, value, 0x10000);
  torn.boostVotes(earlier);
  EXPECT_EQ(countOf(torn, 4), 22);
  EXPECT_EQ(countOf(torn, 8), 22);
  EXPECT_EQ(countOf(torn, 2), 1);
  EXPECT_EQ(countOf(torn, 6), 0);
}

// The vote rules that the row readings and the later attempts rely on, each on a small cell.
TEST(BarcodeValue, KeepsTheVotingRulesOfACell) {
  constexpr int kPattern = 0x1d5c0;
  const auto valuesOf = [](const BarcodeValue& cell) {
    std::vector<int> values;
    for (const auto* votes : cell.getValue()) values.push_back(votes->value);
    return values;
  };
  // A lone value that was never read from the image is no answer; beside another one it counts.
  BarcodeValue implied;
  implied.setValue({-1, -1}, 12, 0);
  EXPECT_TRUE(valuesOf(implied).empty());
  implied.setValue({3, 4}, 40, kPattern);
  EXPECT_EQ(valuesOf(implied), (std::vector{12, 40}));
  // The first pattern read for a value stays with it.
  implied.setValue({5, 4}, 40, kPattern + 1);
  EXPECT_EQ(implied.find(40)->pattern, kPattern);

  // A lead must be clear: one vote leads nothing, and three against two leaves the two behind.
  BarcodeValue split;
  split.setValue({}, 1, kPattern);
  split.setValue({}, 2, kPattern);
  EXPECT_TRUE(split.getLeadingValues().empty());
  split.setValue({}, 1, kPattern);
  split.setValue({}, 1, kPattern);
  split.setValue({}, 2, kPattern);
  EXPECT_EQ(split.getLeadingValues(), (std::map<int, int>{{1, 3}}));
  EXPECT_EQ(split.getConfidence(1), 60);
  EXPECT_EQ(split.getConfidence(2), 40);
  EXPECT_EQ(split.getConfidence(7), 0);

  // A value that outvotes another has one vote more; a new one takes the other's place and where it was read.
  BarcodeValue replaced = split;
  replaced.replaceValue(2, 9);
  EXPECT_EQ(replaced.find(9)->count, 3);
  EXPECT_EQ(replaced.find(9)->positions.size(), 2u);
  EXPECT_EQ(replaced.find(2), nullptr);
  replaced.replaceValue(1, 9);
  EXPECT_EQ(replaced.find(9)->count, 4);
  EXPECT_EQ(replaced.find(1)->count, 3);

  // Votes taken over from an earlier reading keep their counts and patterns, not where that reading saw them.
  BarcodeValue empty;
  empty.boostVotes(split);
  EXPECT_EQ(empty.find(1)->count, 3);
  EXPECT_EQ(empty.find(1)->pattern, kPattern);
  EXPECT_EQ(empty.find(1)->positions, (std::vector{QVPoint{-1, -1}}));

  // A cell with votes gains 20 for each value that the earlier reading shares, and takes in none of its other values;
  // asking after a value it lacks enters nothing either, so a lone value from elsewhere stays no answer.
  BarcodeValue lone;
  lone.setValue({-1, -1}, 12, 0);
  BarcodeValue earlier;
  earlier.setValue({}, 12, kPattern);
  earlier.setValue({}, 30, kPattern);
  lone.boostVotes(earlier);
  EXPECT_EQ(lone.find(12)->count, 21);
  EXPECT_EQ(lone.find(30), nullptr);
  EXPECT_EQ(lone.getConfidence(31), 0);
  EXPECT_TRUE(valuesOf(lone).empty());
}

TEST(AmbiguousSearch, ReachesEveryCombinationOfAFewCellsAndGivesUpOnMany) {
  std::vector<AmbiguousCell> cells = {{0, {0, 1, 2}}, {1, {0, 1}}, {2, {0, 1, 2, 3}}};
  CodewordList codewords(20);
  std::multiset<int> seen;
  const auto record = [&] {
    seen.insert(codewords[0].value * 100 + codewords[1].value * 10 + codewords[2].value);
    return false;
  };
  EXPECT_FALSE(SearchAmbiguousCodewords(codewords, std::span(cells).first(2), {}, record));
  EXPECT_EQ(std::set(seen.begin(), seen.end()), (std::set{0, 10, 100, 110, 200, 210}));
  EXPECT_TRUE(SearchAmbiguousCodewords(codewords, cells, {}, [&] { return codewords[2].value == 3; }));

  for (int position = 3; position < 20; ++position) cells.push_back({position, {0, 1}});
  seen.clear();
  EXPECT_FALSE(SearchAmbiguousCodewords(codewords, cells, {}, record));
  EXPECT_EQ(seen.size(), 103u);
}

}  // namespace
}  // namespace quorvex::codec::pdf417
