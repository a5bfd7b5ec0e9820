#include <gtest/gtest.h>

#include "support/symbols.h"
#include "symbology/pdf417/codeword_matrix.h"
#include "symbology/pdf417/confidence.h"

namespace quorvex::codec::pdf417 {
namespace {

constexpr int kColumns = 4;
constexpr char kText[] = "Length descriptor";

// One vote for each codeword of a symbol, in a cell of its own.
BarcodeMatrix VotesOfSymbol(DetectionResult& layout, int level = 1, const std::string& text = kText,
                            int columns = kColumns) {
  const QVMatrix modules = test::EncodeModules({BARCODE_PDF417, text, level, columns});
  layout.rowCount = modules.GetRows();
  layout.columns.resize(columns + 2);
  layout.checkWordCount = 2 << level;
  BarcodeMatrix votes(modules.GetRows(), std::vector<BarcodeValue>(columns + 2));
  for (int row = 0; row < modules.GetRows(); ++row) {
    for (int column = 1; column <= columns; ++column) {
      int pattern = 0;
      for (int x = 0; x < kCodewordModules; ++x) pattern = 2 * pattern + modules.IsInk({(column + 1) * 17 + x, row});
      votes[row][column].setValue({column, row}, PDF417CodewordDecoder::lookupCodeword(pattern).value, pattern);
    }
  }
  return votes;
}

// Votes scanned from the image check the length descriptor against the size of the symbol: a misreading with no more
// than 60 % of its cell's votes gives way to the size. Votes gathered otherwise are taken as they stand. The symbol
// carries two further errors, all that its check words repair.
TEST(PDF417CodewordMatrix, ChecksTheLengthDescriptorOfScannedVotesOnly) {
  struct Case {
    int wrongVotes;       // For the length + 7, none for the right length.
    int otherWrongVotes;  // For the length + 8.
    LengthDescriptor descriptor;
    bool reads;
  };
  for (const Case& c : {Case{3, 2, LengthDescriptor::CheckedAgainstLayout, true},
                        Case{2, 1, LengthDescriptor::CheckedAgainstLayout, false},
                        Case{3, 2, LengthDescriptor::AsVoted, false}, Case{0, 0, LengthDescriptor::AsVoted, true}}) {
    DetectionResult layout;
    BarcodeMatrix votes = VotesOfSymbol(layout);
    BarcodeValue& descriptor = votes[0][1];
    const int length = descriptor.getValue().front()->value;
    if (c.wrongVotes > 0) descriptor = {};
    for (int i = 0; i < c.wrongVotes; ++i) descriptor.setValue({1, 0}, length + 7, 1);
    for (int i = 0; i < c.otherWrongVotes; ++i) descriptor.setValue({1, 0}, length + 8, 1);
    for (const int row : {1, 2}) votes[row][2] = {};
    votes[1][2].setValue({2, 1}, 5, 1);
    votes[2][2].setValue({2, 2}, 6, 1);
    const auto symbol = DecodeVoteMatrix(votes, layout, {}, c.descriptor);
    EXPECT_EQ(symbol.has_value(), c.reads) << c.wrongVotes << " and " << c.otherWrongVotes;
    if (symbol) {
      EXPECT_EQ(symbol->message.text, kText);
    }
  }
}

// An empty length descriptor cell of scanned votes is given the size of the symbol, at an unknown position; votes
// gathered otherwise leave it empty. Both read, the length coming from the size.
TEST(PDF417CodewordMatrix, GivesAnEmptyLengthDescriptorCellTheSize) {
  for (const LengthDescriptor descriptor : {LengthDescriptor::CheckedAgainstLayout, LengthDescriptor::AsVoted}) {
    DetectionResult layout;
    BarcodeMatrix votes = VotesOfSymbol(layout);
    votes[0][1] = {};
    const auto symbol = DecodeVoteMatrix(votes, layout, {}, descriptor);
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->message.text, kText);
    const std::span<const BarcodeValue::Votes> cast = symbol->votes[0][1].votes();
    // The descriptor is filled in, not corrected: an empty cell there is no erasure.
    EXPECT_EQ(symbol->message.erasures, 0);
    if (descriptor == LengthDescriptor::AsVoted) {
      EXPECT_TRUE(cast.empty());
      continue;
    }
    ASSERT_EQ(cast.size(), 1u);
    EXPECT_EQ(cast[0].value, layout.rowCount * kColumns - layout.checkWordCount);
    EXPECT_EQ(cast[0].count, 1);
    EXPECT_EQ(cast[0].positions, std::vector<QVPoint>{QVPoint(-1, -1)});
  }
}

// A reading without a row number still counts against the values of the cell where it probably lies: its place in
// the column over the row height gives the row, the last row taking the rest. It offers nothing itself.
TEST(PDF417CodewordMatrix, CountsUnnumberedReadingsInTheirLikelyRow) {
  for (const bool heightFromBox : {false, true}) {
    SCOPED_TRACE(heightFromBox ? "row height from the box" : "row height measured");
    DetectionResult detection;
    detection.kind = SymbolKind::MicroPdf417;
    detection.rowCount = 3;
    detection.rowHeight = heightFromBox ? -1 : 2;
    detection.boundingBox.maxY = 7;  // 7 / 3 rows
    detection.columns.resize(3);
    DetectionResultColumn& read = detection.columns[1];
    read = DetectionResultColumn(0, 5);  // Places 1 to 6.
    read.codewords[0] = {.value = 7, .pattern = 0x1f, .bucket = 3, .rowNumber = 1, .startX = 4, .imageRow = 0};
    const BarcodeMatrix votes = createBarcodeMatrix(detection, {});
    const auto total = [&](int row) {
      int sum = 0;
      for (const BarcodeValue::Votes& v : votes[row][1].votes()) sum += v.count;
      return sum;
    };
    EXPECT_EQ(total(0), 0);
    EXPECT_EQ(total(1), 3);  // Its own reading and places 2 and 3.
    EXPECT_EQ(total(2), 3);  // Places 4 and 5, and 6 in the last row.
    EXPECT_EQ(votes[1][1].getConfidence(7), 33);
    EXPECT_TRUE(votes[2][1].getValue().empty());
  }
}

// Empty cells are erasures; no more of them are let through than two fewer than the check words, nor than half
// the check words and three, though the check words could repair more.
TEST(PDF417CodewordMatrix, LimitsTheErasures) {
  struct Case {
    int level;
    int erasures;
    bool reads;
  };
  for (const Case& c : {Case{1, 2, true}, Case{1, 3, false}, Case{3, 11, true}, Case{3, 12, false}}) {
    DetectionResult layout;
    BarcodeMatrix votes = VotesOfSymbol(layout, c.level);
    for (int i = 0; i < c.erasures; ++i) votes[1 + i / kColumns][1 + i % kColumns] = {};
    const auto symbol = DecodeVoteMatrix(votes, layout, {});
    EXPECT_EQ(symbol.has_value(), c.reads) << c.level << ", " << c.erasures;
  }
}

// Doubtful cells are tried in the order of their runner-up's votes, most first, and about a hundred of them at most:
// here the three misread cells, one more than the check words repair, come last in the symbol but have the strongest
// runner-ups, behind more than a hundred doubtful cells that were read right.
TEST(PDF417CodewordMatrix, TriesTheStrongestRunnerUpsFirst) {
  std::string text;
  for (int i = 0; i < 24; ++i) text += "ABCDEFGHIJ";
  DetectionResult layout;
  BarcodeMatrix votes = VotesOfSymbol(layout, 1, text, 10);
  std::vector<BarcodeValue*> cells;
  for (auto& row : votes) {
    for (size_t column = 1; column + 1 < row.size(); ++column) cells.push_back(&row[column]);
  }
  ASSERT_GT(cells.size(), 105u);
  for (size_t i = 1; i < cells.size(); ++i) {
    const int value = cells[i]->getValue().front()->value;
    const bool misread = i + 3 >= cells.size();
    *cells[i] = {};
    for (int vote = 0; vote < (misread ? 4 : 3); ++vote) cells[i]->setValue({1, 1}, value, 1);
    for (int vote = 0; vote < (misread ? 5 : 2); ++vote) cells[i]->setValue({1, 1}, (value + 1) % 900, 1);
  }
  const auto symbol = DecodeVoteMatrix(votes, layout, {});
  ASSERT_TRUE(symbol);
  EXPECT_EQ(symbol->message.text, text);
}

// A symbol that did not decode lies upside down when its row indicators number the rows upwards: the median row of
// the first tenth of the read indicators from the bottom, five at least, lies above that of the first from the top.
// The left indicators count unless none were read there.
TEST(PDF417CodewordMatrix, TellsUpsideDownRowsFromTheIndicators) {
  // Row numbers by image row; -1 for a reading that is no codeword.
  const auto column = [](std::vector<int> rows) {
    DetectionResultColumn read(0, static_cast<int>(rows.size()) - 1);
    for (size_t i = 0; i < rows.size(); ++i) {
      read.codewords[i].rowNumber = rows[i];
      read.codewords[i].pattern = rows[i] < 0 ? -1 : 1;
    }
    return read;
  };
  const auto counting = [](int first, int step, int size) {
    std::vector<int> rows(size);
    for (int i = 0; i < size; ++i) rows[i] = first + step * i / 3;
    return rows;
  };
  // 100 readings: the first ten read from the top hold 0 five times, then 20; from the bottom, 10.
  std::vector<int> tenSamples(100, -1);
  for (int i = 0; i < 5; ++i) tenSamples[2 * i] = 0;
  for (int i = 5; i < 10; ++i) tenSamples[10 + i] = 20;
  for (int i = 0; i < 10; ++i) tenSamples[99 - 3 * i] = 10;
  // 30 readings take five: 0 0 0 30 30 from the top (three would give 30), 10 from the bottom.
  std::vector<int> fiveSamples(30, -1);
  std::ranges::copy(std::vector{0, 30, 30, 0, 0}, fiveSamples.begin());
  std::fill(fiveSamples.end() - 5, fiveSamples.end(), 10);
  // Five readings numbered 0 at the top that carry no bar pattern, above a column that counts down from 9.
  std::vector<int> undecodedAtTop(5, 0);
  std::ranges::copy(counting(9, -1, 25), std::back_inserter(undecodedAtTop));
  struct Case {
    const char* name;
    std::vector<int> left, right;
    bool reversed;
    int undecoded = 0;  // Readings at the top of the left column without a bar pattern, their row numbers kept.
  };
  const Case kCases[] = {
      {"upright", counting(0, 1, 30), {}, false},
      {"upside down", counting(9, -1, 30), {}, true},
      {"the left side before the right", counting(0, 1, 30), counting(9, -1, 30), false},
      {"the right side when the left was not read", {}, counting(9, -1, 30), true},
      {"neither side read", {}, {}, false},
      {"ten samples of a hundred", tenSamples, {}, true},
      {"five samples of thirty", fiveSamples, {}, false},
      {"readings without a pattern passed over", undecodedAtTop, {}, true, 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DetectionResult detection;
    detection.columns.resize(kColumns + 2);
    if (!c.left.empty()) detection.columns.front() = column(c.left);
    for (int i = 0; i < c.undecoded; ++i) detection.columns.front().codewords[i].pattern = -1;
    if (!c.right.empty()) detection.columns.back() = column(c.right);
    EXPECT_EQ(AreRowsReversed(detection), c.reversed);
  }
}

// The rating of a symbol whose codewords all stand on one drawn codeword, read three times each, with `share` percent
// of their cells' votes; one of them may have none of its own.
int Rate(int share, int level, int erasures, int errorsCorrected, bool oneUnread = false,
         ScanDirection direction = ScanDirection::LeftToRight) {
  constexpr int kModule = 3, kMargin = 10, kRows = 3, kCodewordColumns = 2;
  const int pattern = PDF417CodewordDecoder::lookupPattern(123, 0);
  QVMatrix image(2, 2 * kMargin + 2 * kCodewordModules * kModule, 0);
  const int next = PDF417CodewordDecoder::lookupPattern(456, 0);
  for (int x = 0; x < 2 * kCodewordModules * kModule; ++x) {
    const int bit = kCodewordModules - 1 - x / kModule % kCodewordModules;
    if (((x < kCodewordModules * kModule ? pattern : next) >> bit) & 1) image.at({kMargin + x, 1}) = kInk;
  }
  // Read from the right, a codeword is recorded at the column before its first bar.
  const QVPoint read{direction == ScanDirection::LeftToRight ? kMargin : kMargin - 1, 1};
  DecodedSymbol symbol;
  symbol.message.erasures = erasures;
  symbol.message.errorsCorrected = errorsCorrected;
  symbol.votes.assign(kRows, std::vector<BarcodeValue>(kCodewordColumns + 2));
  for (int i = 0; i < kRows * kCodewordColumns; ++i) {
    BarcodeValue& cell = symbol.votes[i / kCodewordColumns][1 + i % kCodewordColumns];
    const bool unread = oneUnread && i == 1;
    for (int vote = 0; vote < (unread ? 0 : share); ++vote) cell.setValue(read, i, pattern);
    for (int vote = 0; vote < 100 - (unread ? 0 : share); ++vote) cell.setValue({-1, -1}, 900, pattern);
    symbol.codewords.push_back({i, pattern});
  }
  return RatePDF417Symbol(image, {kCodewordColumns, kRows, level}, direction, symbol, -1);
}

// Each codeword rates the square root of its vote share times its fit to the image (99 for the drawn codeword); the
// weakest weighs most; each level of error correction closes an eighth of the gap to 100 unless the correction came
// near its limit, which takes four tenths off a rating above 30 and a further eighth off one still above 30.
TEST(PDF417Confidence, RatesTheWeakestCodewordsAndTheSpareCorrection) {
  struct Case {
    int share, level, erasures, errorsCorrected;
    bool oneUnread;
    ScanDirection direction;
    int confidence;
  };
  using enum ScanDirection;
  for (const Case& c : {Case{100, 5, 0, 0, false, LeftToRight, 99}, Case{100, 5, 0, 0, false, RightToLeft, 99},
                        Case{26, 2, 0, 0, false, LeftToRight, 62},  // 50 + 2 x 50 / 8
                        Case{17, 2, 2, 4, false, LeftToRight, 24},  // 41, over the limit: 24
                        Case{37, 2, 2, 4, false, LeftToRight, 28},  // 60, over the limit: 36 - 64 / 8
                        Case{37, 2, 0, 3, false, LeftToRight, 70},  // three errors in eight check words still fit
                        Case{100, 0, 0, 0, true, LeftToRight, 28},  // 0.35 x a mean of 82
                        Case{4, 0, 0, 0, false, LeftToRight, 19},   // sqrt(4 x 99)
                        Case{1, 0, 0, 0, false, LeftToRight, 10},   // the floor
                        // In single precision: 0.65 x 29 + 0.35 x 29 falls just short of 29, and 92 at level 1 of 93.
                        Case{9, 0, 0, 0, false, LeftToRight, 28}, Case{86, 1, 0, 0, false, LeftToRight, 92}}) {
    EXPECT_EQ(Rate(c.share, c.level, c.erasures, c.errorsCorrected, c.oneUnread, c.direction), c.confidence)
        << c.share << "% at level " << c.level;
  }
}

// A corrected codeword rates on the pattern its cell stored, or its row's pattern of the value, read where the cell's
// best value was read when its own votes came without a position (the next best when the best is no codeword); a
// pattern that does not begin with a bar rates 0.
TEST(PDF417Confidence, RatesACorrectedCodewordWhereItsCellWasRead) {
  constexpr int kModule = 3, kMargin = 10, kRows = 2;
  // Row r of the symbol is drawn in image row 2r + 1, in its own cluster; the next codeword's first bar closes the
  // last space.
  QVMatrix image(2 * kRows, 2 * kMargin + 2 * kCodewordModules * kModule, 0);
  for (int r = 0; r < kRows; ++r) {
    const int pattern = PDF417CodewordDecoder::lookupPattern(123, ClusterOfRow(r));
    for (int x = 0; x <= kCodewordModules * kModule; ++x) {
      if (x == kCodewordModules * kModule || (pattern >> (kCodewordModules - 1 - x / kModule)) & 1) {
        image.at({kMargin + x, 2 * r + 1}) = kInk;
      }
    }
  }
  struct Case {
    const char* name;
    bool ownPosition;
    int entryPattern;
    int noCodewordVotes;  // votes for no codeword, cast without a position
    int confidence;       // at level 2, one codeword a row
  };
  const Case kCases[] = {
      {"read where it stands", true, 0, 0, 71},  // sqrt(40 x 99) = 62
      {"read where the best value stands", false, 0, 0, 71},
      {"read where the best codeword stands", false, 0, 8, 59},  // sqrt(22 x 99) = 46
      {"pattern without a first bar", true, 0x1ff, 0, 32},       // 0, the floor of 10
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DecodedSymbol symbol;
    symbol.votes.assign(kRows, std::vector<BarcodeValue>(2));
    for (int r = 0; r < kRows; ++r) {
      BarcodeValue& cell = symbol.votes[r][1];
      const QVPoint read{kMargin, 2 * r + 1};
      if (c.ownPosition) {
        for (int vote = 0; vote < 4; ++vote)
          cell.setValue(read, 123, PDF417CodewordDecoder::lookupPattern(123, ClusterOfRow(r)));
      } else {
        cell.addVotes(123, 4, 0);
      }
      for (int vote = 0; vote < 6; ++vote) {
        cell.setValue(read, 456, PDF417CodewordDecoder::lookupPattern(456, ClusterOfRow(r)));
      }
      if (c.noCodewordVotes > 0) cell.addVotes(-1, c.noCodewordVotes, 0);
      symbol.codewords.push_back({123, c.entryPattern});
    }
    EXPECT_EQ(RatePDF417Symbol(image, {1, kRows, 2}, ScanDirection::LeftToRight, symbol, -1), c.confidence);
  }
}

}  // namespace
}  // namespace quorvex::codec::pdf417
