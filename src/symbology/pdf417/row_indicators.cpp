/*
 * Works out a PDF417 symbol's size from its two outer codeword columns and gives their entries row
 * numbers. A decoded codeword yields its row and, by that row's turn, one part of the size.
 * getBarcodeMetadata pools these parts as votes, elects a size and clears the codewords that
 * RowIndicatorValue, the inverse calculation, would not produce for it. fillIndicatorRowNumbers
 * takes a row count and goes down the image, numbering the remaining entries from their
 * neighbours, the other column or the average row height. Both functions change the columns in
 * place.
 */
#include "symbology/pdf417/row_indicators.h"

#include <algorithm>
#include <bit>

#include "symbology/pdf417/barcode_value.h"

namespace quorvex::codec::pdf417 {
namespace {

// Three successive rows share a multiple of this, row / 3 times over; the remainder is what the
// codeword states about the size.
constexpr int kValuesPerRowGroup = 30;
constexpr int kMinRows = 3;
constexpr int kRowIndicatorsMaxRows = 90;

// What an indicator states beside its row number.
enum class Statement { RowGroups, LevelAndExtraRows, Columns };

// The sides are two turns apart, so the ends of a row state different things: in row 7 the left
// gives 7 % 3 = 1, level and extra rows, the right 9 % 3 = 0, row groups. The order of the
// enumerators is part of this calculation.
Statement StatementOf(int row, IndicatorSide side) {
  return static_cast<Statement>((row + (side == IndicatorSide::Right ? 2 : 0)) % 3);
}

// Unscoped so that a field can index the vote arrays; kFieldCount sizes them and has to stay last.
enum Field { kColumnCount, kUpperRows, kLowerRows, kLevel, kFieldCount };
using FieldVotes = std::array<std::map<int, int>, kFieldCount>;

// Adds a column's leading values, provided that it has some for every field.
void AddVotes(const DetectionResultColumn& column, IndicatorSide side, FieldVotes& total) {
  std::array<BarcodeValue, kFieldCount> votes;
  for (const Codeword& codeword : column.codewords) {
    if (!codeword.isDecoded()) continue;
    const auto vote = [&](Field field, int value) {
      votes[field].setValue({codeword.startX, codeword.imageRow}, value, codeword.pattern);
    };
    const int stated = codeword.value % kValuesPerRowGroup;
    switch (StatementOf(codeword.rowNumber, side)) {
      case Statement::RowGroups:
        // The row count is the sum of two fields: 20 rows are stated as 19 / 3 = 6 and 19 % 3 = 1,
        // which come back as 3 * 6 + 1 = 19 and 1.
        vote(kUpperRows, 3 * stated + 1);
        break;
      case Statement::LevelAndExtraRows:
        vote(kLevel, stated / 3);
        vote(kLowerRows, stated % 3);
        break;
      case Statement::Columns:
        vote(kColumnCount, stated + 1);
        break;
    }
  }
  FieldVotes leading;
  std::ranges::transform(votes, leading.begin(), &BarcodeValue::getLeadingValues);
  // All or nothing: the total has votes for every field or for none, which lets getBarcodeMetadata
  // test a single field before electing the others.
  if (std::ranges::any_of(leading, [](const auto& values) { return values.empty(); })) return;
  for (int field = 0; field < kFieldCount; ++field) {
    for (const auto& [value, count] : leading[field]) total[field][value] += count;
  }
}

void removeIncorrectCodewords(DetectionResultColumn& column, IndicatorSide side, const BarcodeMetadata& metadata) {
  for (Codeword& codeword : column.codewords) {
    if (!codeword.isDecoded() || codeword.rowNumber > metadata.rowCount ||
        codeword.value != RowIndicatorValue(metadata, codeword.rowNumber, side)) {
      codeword = {};
    }
  }
}

// The nearest codeword with a row number in one direction.
struct NumberedNeighbour {
  const Codeword* codeword = nullptr;
  int distance = 0;  // To it, or to the end of the column when there is none.
  int reach = 0;     // To the far end of its row.
};

// From entry 10 downwards, with 11 and 12 unnumbered and 13 to 16 in row 4, distance is 3 and
// reach is 6. When the column ends first, codeword stays null and distance may be 0.
NumberedNeighbour FindNumberedNeighbour(const DetectionResultColumn& column, int imageRow, int step) {
  int y = imageRow + step;
  while (column.covers(y) && !column.at(y).hasRowNumber()) y += step;
  if (!column.covers(y)) return {.distance = std::abs(y - step - imageRow)};
  NumberedNeighbour neighbour{&column.at(y), std::abs(y - imageRow)};
  // Upwards the column's first entry does not count.
  const auto counts = [&](int next) { return column.covers(next) && (step > 0 || next > column.firstRow); };
  while (counts(y + step) && column.at(y + step).rowNumber == neighbour.codeword->rowNumber) y += step;
  neighbour.reach = std::abs(y - imageRow);
  return neighbour;
}

// The unread entry's value is compared as module bits. When it has none, both neighbours score -1,
// and the tie goes to the row above.
int DifferingModules(const Codeword& unread, const Codeword& other) {
  constexpr unsigned kModuleMask = (1u << kCodewordModules) - 1;
  if (unread.value < 1) return -1;
  return std::popcount((unread.value ^ (other.pattern > 0 ? other.pattern : other.value)) & kModuleMask);
}

// Joins a row next to it that would not grow too high; of two such rows the one that looks more alike.
void JoinAdjacentRow(DetectionResultColumn& column, int imageRow, int rowHeight) {
  Codeword& codeword = column.at(imageRow);
  const NumberedNeighbour above = FindNumberedNeighbour(column, imageRow, -1);
  const NumberedNeighbour below = FindNumberedNeighbour(column, imageRow, 1);
  // The row above may also reach rowHeight exactly: with a height of 8 and reaches of 8 above and
  // 5 below, the entry joins the one above. When neither fits, it stays unnumbered for the later
  // steps.
  const bool fitsBelow = below.codeword && below.reach < rowHeight;
  if (fitsBelow && above.codeword && above.reach < rowHeight) {
    const bool isMoreLikeBelow =
        DifferingModules(codeword, *above.codeword) > DifferingModules(codeword, *below.codeword);
    codeword.rowNumber = (isMoreLikeBelow ? below : above).codeword->rowNumber;
  } else if (above.codeword && above.reach <= rowHeight) {
    codeword.rowNumber = above.codeword->rowNumber;
  } else if (fitsBelow) {
    codeword.rowNumber = below.codeword->rowNumber;
  }
}

// Counts rows from the nearer known one.
void EstimateRow(DetectionResultColumn& column, int imageRow, int rowHeight, int rowCount) {
  const auto rowsAway = [&](const NumberedNeighbour& neighbour) {
    return static_cast<int>((neighbour.distance + 1.0f) / rowHeight + 0.5f);
  };
  const NumberedNeighbour above = FindNumberedNeighbour(column, imageRow, -1);
  const NumberedNeighbour below = FindNumberedNeighbour(column, imageRow, 1);
  // The side fewer rows away decides, the upper one on a tie. With a height of 8, row 4 at
  // distance 11 above is int(12 / 8 + 0.5) = 2 rows away and row 7 at distance 6 below is 1 away,
  // which gives 7 - 1 = 6.
  column.at(imageRow).rowNumber = rowsAway(above) > rowsAway(below)
                                      ? (below.codeword ? below.codeword->rowNumber : rowCount) - rowsAway(below)
                                      : (above.codeword ? above.codeword->rowNumber : 0) + rowsAway(above);
}

}  // namespace

// For 20 rows, 5 columns and level 2, row 7 carries 60 + 3 * 2 + 1 = 67 on the left and 60 + 6 =
// 66 on the right.
int RowIndicatorValue(const BarcodeMetadata& metadata, int row, IndicatorSide side) {
  const int group = row / 3 * kValuesPerRowGroup;
  const Statement statement = StatementOf(row, side);
  if (statement == Statement::RowGroups) return group + (metadata.rowCount - 1) / 3;
  if (statement == Statement::Columns) return group + metadata.columnCount - 1;
  return group + 3 * metadata.errorCorrectionLevel + (metadata.rowCount - 1) % 3;
}

void SetIndicatorRowNumbers(DetectionResultColumn& column) {
  for (Codeword& codeword : column.codewords) {
    // The value gives the group of three rows and the cluster the row within it: 67 in cluster 3
    // is row 2 * 3 + 1 = 7.
    if (codeword.isDecoded()) codeword.rowNumber = codeword.value / kValuesPerRowGroup * 3 + codeword.bucket / 3;
  }
}

std::optional<BarcodeMetadata> getBarcodeMetadata(DetectionResultColumn& left, DetectionResultColumn& right) {
  // Row numbers come first, because AddVotes reads from them which statement a codeword makes.
  SetIndicatorRowNumbers(left);
  SetIndicatorRowNumbers(right);
  FieldVotes votes;
  AddVotes(left, IndicatorSide::Left, votes);
  AddVotes(right, IndicatorSide::Right, votes);
  if (votes[kColumnCount].empty()) return std::nullopt;

  const auto winner = [&](Field field) {
    // On equal votes the smallest value wins: the map is ordered and max_element keeps the first
    // maximum.
    return std::ranges::max_element(votes[field], {}, [](const auto& entry) { return entry.second; })->first;
  };
  const BarcodeMetadata metadata{winner(kColumnCount), winner(kUpperRows) + winner(kLowerRows), winner(kLevel)};
  if (metadata.rowCount < kMinRows || metadata.rowCount > kRowIndicatorsMaxRows) return std::nullopt;
  removeIncorrectCodewords(left, IndicatorSide::Left, metadata);
  removeIncorrectCodewords(right, IndicatorSide::Right, metadata);
  return metadata;
}

void fillIndicatorRowNumbers(DetectionResultColumn& left, DetectionResultColumn& right, int rowCount) {
  const int top = std::min(left.firstRow, right.firstRow);
  const int bottom = std::max(left.lastRow(), right.lastRow());
  // rowCount must not be 0. The division drops the remainder, so a span shorter than rowCount
  // gives a height of 0.
  const int rowHeight = (bottom - top) / rowCount;
  for (int y = top; y < bottom; ++y) {
    const auto lacksRow = [y](const DetectionResultColumn& column) {
      return column.covers(y) && !column.at(y).hasRowNumber();
    };
    for (DetectionResultColumn* column : {&left, &right}) {
      if (lacksRow(*column)) JoinAdjacentRow(*column, y, rowHeight);
    }
    if (left.covers(y) && right.covers(y) && lacksRow(left) != lacksRow(right)) {
      // The larger number is that of the side that has one; this relies on a missing number being
      // lower than any row.
      left.at(y).rowNumber = right.at(y).rowNumber = std::max(left.at(y).rowNumber, right.at(y).rowNumber);
    }
    // Rows less than an image row high give nothing to count rows by; such entries keep no row rather than divide by
    // a height of 0.
    for (DetectionResultColumn* column : {&left, &right}) {
      if (lacksRow(*column) && rowHeight > 0) EstimateRow(*column, y, rowHeight, rowCount);
    }
  }
}

}  // namespace quorvex::codec::pdf417
