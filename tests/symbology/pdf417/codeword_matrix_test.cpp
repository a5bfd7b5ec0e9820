#include <gtest/gtest.h>

#include "support/symbols.h"
#include "symbology/pdf417/codeword_matrix.h"

namespace quorvex::codec::pdf417 {
namespace {

constexpr int kColumns = 4;
constexpr char kText[] = "Length descriptor";

// One vote for each codeword of a symbol, in a cell of its own.
BarcodeMatrix VotesOfSymbol(DetectionResult& layout, int level = 1) {
  const QVMatrix modules = test::EncodeModules({BARCODE_PDF417, kText, level, kColumns});
  layout.rowCount = modules.GetRows();
  layout.columns.resize(kColumns + 2);
  layout.checkWordCount = 2 << level;
  BarcodeMatrix votes(modules.GetRows(), std::vector<BarcodeValue>(kColumns + 2));
  for (int row = 0; row < modules.GetRows(); ++row) {
    for (int column = 1; column <= kColumns; ++column) {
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
    if (symbol) EXPECT_EQ(symbol->message.text, kText);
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

}  // namespace
}  // namespace quorvex::codec::pdf417
