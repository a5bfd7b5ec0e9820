#include "symbology/pdf417/deblurrer.h"

#include <gtest/gtest.h>

#include "support/symbols.h"
#include "symbology/pdf417/codeword_decoder.h"

namespace quorvex::codec::pdf417 {
namespace {

struct Attempt {
  int rows = -1;
  int dataColumns = -1;
  int level = -1;
  int sides = 0;
  int extent = -1;
  bool reversed = false;
};

QVRef<PDF417DecodeInfo> InfoOf(const Attempt& attempt) {
  auto info = MakeRef<PDF417DecodeInfo>();
  info->rowCount = attempt.rows;
  info->columnCount = attempt.dataColumns;
  info->errorCorrectionLevel = attempt.level;
  if (attempt.sides & PDF417DecodeInfo::kStartSide) info->start.emplace();
  if (attempt.sides & PDF417DecodeInfo::kStopSide) info->stop.emplace();
  info->pixelExtent = attempt.extent;
  info->reversedRows = attempt.reversed;
  return info;
}

PDF417Deblur VotedOver(const DecodeInfoList& infos) {
  PDF417Deblur deblur({}, CompositeRole::None);
  deblur.SetDecodeInfos(&infos);
  deblur.CollectDecodeInfoVotes();
  return deblur;
}

TEST(PDF417Deblur, TakesTheSizeThatMostEarlierAttemptsSaw) {
  struct Case {
    std::vector<Attempt> attempts;
    DeblurEstimate expected;
  };
  const Case kCases[] = {
      {{}, {-1, 1, -1, -1}},
      {{{12, 4, 2, 2, 30}, {12, 4, 2, 2, 30}, {9, 4, 2, 2, 30}}, {12, 6, 2, 90}},
      {{{9, 4, 2, 2, 30}, {12, 5, 3, 2, 30}}, {9, 6, 2, 60}},  // ties go to the lower key
      {{{9, 4, 2, 1, 0}, {9, 4, 2, 2, -5}}, {9, 6, 2, -1}},    // both guards seen; no height
  };
  for (const Case& c : kCases) {
    DecodeInfoList infos;
    for (const Attempt& attempt : c.attempts) infos.push_back(InfoOf(attempt));
    const DeblurEstimate estimate = VotedOver(infos).GetResults();
    EXPECT_EQ(estimate.rowCount, c.expected.rowCount);
    EXPECT_EQ(estimate.columnCount, c.expected.columnCount);
    EXPECT_EQ(estimate.errorCorrectionLevel, c.expected.errorCorrectionLevel);
    EXPECT_EQ(estimate.pixelExtent, c.expected.pixelExtent);
  }
}

TEST(PDF417Deblur, UnitesTheSidesAndVotesOnTheRowOrder) {
  const DecodeInfoList oneSide{InfoOf({9, 4, 2, 2}), InfoOf({9, 4, 2, 2, -1, true})};
  const PDF417Deblur start = VotedOver(oneSide);
  EXPECT_EQ(start.SideFlags(), PDF417DecodeInfo::kStartSide);
  EXPECT_FALSE(start.ReversedRows());  // a tie
  const DecodeInfoList bothSides{InfoOf({9, 4, 2, 1, -1, true}), InfoOf({9, 4, 2, 2, -1, true})};
  const PDF417Deblur both = VotedOver(bothSides);
  EXPECT_EQ(both.SideFlags(), PDF417DecodeInfo::kBothSides);
  EXPECT_TRUE(both.ReversedRows());
  // Without a row count the attempts say nothing of the row order.
  const DecodeInfoList noRows{InfoOf({-1, 4, 2, 2, -1, true})};
  EXPECT_FALSE(VotedOver(noRows).ReversedRows());
}

constexpr int kDataColumns = 4;
constexpr int kLevel = 2;

// The data codewords of a symbol, by row, each in the cell of its column behind the left row indicator.
PDF417DecodeInfo::CandidateCells EncodedCells(const std::string& text) {
  const QVMatrix modules = test::EncodeModules({BARCODE_PDF417, text, kLevel, kDataColumns});
  PDF417DecodeInfo::CandidateCells cells(modules.GetRows(),
                                         std::vector<std::vector<PDF417DecodeInfo::CandidateVote>>(kDataColumns + 2));
  for (int row = 0; row < modules.GetRows(); ++row) {
    for (int column = 1; column <= kDataColumns; ++column) {
      int pattern = 0;
      for (int x = 0; x < kCodewordModules; ++x) {
        pattern = 2 * pattern + modules.IsInk({(column + 1) * kCodewordModules + x, row});
      }
      const CodewordEntry entry = PDF417CodewordDecoder::lookupCodeword(pattern);
      cells[row][column].push_back({entry.value, 1, entry.pattern});
    }
  }
  return cells;
}

// An attempt that read only the rows from `first` up to, not including, `end`.
QVRef<PDF417DecodeInfo> PartialReading(const PDF417DecodeInfo::CandidateCells& cells, size_t first, size_t end,
                                       int dataColumns = kDataColumns) {
  auto info = InfoOf({static_cast<int>(cells.size()), dataColumns, kLevel, PDF417DecodeInfo::kBothSides});
  info->candidates.resize(cells.size(), std::vector<std::vector<PDF417DecodeInfo::CandidateVote>>(kDataColumns + 2));
  for (size_t row = first; row < end; ++row) info->candidates[row] = cells[row];
  return info;
}

TEST(PDF417Deblur, DecodesTheMergedVotesOfAttemptsThatReadDifferentRows) {
  const std::string text = "Merged from two half readings";
  const auto cells = EncodedCells(text);
  const int rows = static_cast<int>(cells.size());
  const DecodeInfoList halves{PartialReading(cells, 0, rows / 2), PartialReading(cells, rows / 2, rows)};
  for (const auto& half : halves) {
    const DecodeInfoList alone{half};
    EXPECT_FALSE(VotedOver(alone).DecodeDeblurredCodewords(rows, kDataColumns + 2, kLevel));
  }
  PDF417Deblur deblur = VotedOver(halves);
  const DeblurEstimate estimate = deblur.GetResults();
  const auto symbol = deblur.DecodeDeblurredCodewords(estimate.rowCount, estimate.columnCount, kLevel);
  ASSERT_TRUE(symbol);
  EXPECT_EQ(symbol->message.text, text);
  // A second look at the same attempts merges the same votes again.
  EXPECT_EQ(halves[0]->candidates[0][1][0].count, 1);
  ASSERT_TRUE(deblur.DecodeDeblurredCodewords(rows, kDataColumns + 2, kLevel));
}

TEST(PDF417Deblur, MergesOnlyAttemptsOfTheSameSize) {
  const auto cells = EncodedCells("Sizes must agree");
  const int rows = static_cast<int>(cells.size());
  // Too wide for the matrix; of its size with both indicators; of its size with one indicator seen.
  const DecodeInfoList infos{PartialReading(cells, 0, rows, kDataColumns + 3), PartialReading(cells, 0, rows),
                             PartialReading(cells, 0, rows, kDataColumns + 1)};
  PDF417Deblur deblur = VotedOver(infos);
  EXPECT_FALSE(deblur.DecodeDeblurredCodewords(rows + 1, kDataColumns + 2, kLevel));
  EXPECT_EQ(deblur.PreviousMatrix().size(), rows + 1u);  // kept, empty, for the next pass
  const BarcodeMatrix merged = deblur.MergeDecodeInfoVotes(rows, kDataColumns + 2);
  ASSERT_TRUE(merged[0][1].find(cells[0][1][0].value));
  EXPECT_EQ(merged[0][1].find(cells[0][1][0].value)->count, 2);
}

}  // namespace
}  // namespace quorvex::codec::pdf417

namespace quorvex::codec::pdf417 {
namespace {

// Attempts that saw both row indicators, with their data column counts and a codeword width of 34 pixels.
PDF417Deblur WithBothSides(std::initializer_list<int> dataColumns) {
  static std::vector<DecodeInfoList> kept;  // outlives the objects of the test
  DecodeInfoList& infos = kept.emplace_back();
  for (const int columns : dataColumns) {
    auto info = InfoOf({9, columns, 2, PDF417DecodeInfo::kBothSides});
    info->averageCodewordWidth = 34;
    infos.push_back(info);
  }
  return VotedOver(infos);
}

TEST(PDF417Deblur, MeasuresTheSpanWithTheAreasCodewordWidthWhenItsEstimatesAgree) {
  struct Case {
    float narrowest, widest, voted, expected;
  };
  const Case kCases[] = {
      {50, 65, 40, 57.5f},  // within 0.4 of the narrowest: their mean
      {50, 75, 70, 75},     // farther apart: the one nearer the voted width
      {50, 80, 65, 50},     // equally near: the narrowest
      {-1, -1, 34, 34},     // nothing measured: the voted width
  };
  for (const Case& c : kCases) {
    EXPECT_FLOAT_EQ(ReferenceCodewordWidth(c.narrowest, c.widest, c.voted), c.expected)
        << c.narrowest << " " << c.widest;
  }
}

TEST(PDF417Deblur, VotesTheColumnCountNearTheMeasuredSpan) {
  struct Case {
    std::initializer_list<int> votes;
    float rightX;
    int columns;
  };
  const Case kCases[] = {
      {{4, 4, 9}, 6 * 34, 6},  // the span agrees with the votes
      {{4}, 10 * 34, 10},      // no vote comes close: the span decides
      {{4, 5}, 7 * 34, 6},     // of two counts within reach, equally voted, the lower
      {{4, 5, 5}, 7 * 34, 7},  // and the more voted
  };
  for (const Case& c : kCases) {
    PDF417Deblur deblur = WithBothSides(c.votes);
    deblur.EstimateSideXFromDecodeInfos(0, c.rightX);
    deblur.VoteColumnCount(34, 34);
    EXPECT_EQ(deblur.ColumnCount(), c.columns);
    EXPECT_EQ(deblur.DataColumnCount(), c.columns - 2);
  }
  PDF417Deblur unknown = WithBothSides({-1});
  unknown.VoteColumnCount(34, 34);
  EXPECT_EQ(unknown.ColumnCount(), -1);

  // Two data columns away from the measured count still vote; three do not.
  std::map<int, int> near{{4, 1}};
  EXPECT_EQ(ElectColumnCount(near, 8, {}).columns, 6);
  std::map<int, int> far{{4, 1}};
  EXPECT_EQ(ElectColumnCount(far, 9, {}).columns, 9);

  PDF417Deblur swapped = WithBothSides({4});
  swapped.EstimateSideXFromDecodeInfos(300, 100);
  EXPECT_EQ(swapped.LeftX(), 100);
  EXPECT_EQ(swapped.RightX(), 300);
}

}  // namespace
}  // namespace quorvex::codec::pdf417
