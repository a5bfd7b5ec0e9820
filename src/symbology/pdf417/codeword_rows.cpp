/*
 * Measures the cells of a located PDF417 grid, gathers codeword votes in a matrix and decodes it.
 * RebuildCodewordRows widens narrow modules first, reads size and level from the row indicators
 * when the level is unknown, then reads the grid; a second reading follows only if the first fails
 * and its one-module widths show a bias. GridState passes geometry between these steps and is
 * changed by them, so their order matters. Widening is horizontal: boundaries and widths scale
 * with the image, while the heights in the row table stay as they are.
 */
#include "symbology/pdf417/codeword_rows.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "codec/pdf417_decode_info.h"
#include "symbology/pdf417/codeword_candidates.h"
#include "symbology/pdf417/codeword_histogram.h"
#include "symbology/pdf417/column_grid_reading.h"

namespace quorvex::qcr {
namespace {

using codec::pdf417::BarcodeMatrix;
using codec::pdf417::BarcodeValue;
using codec::pdf417::DecodedSymbol;
using codec::pdf417::DetectionResult;

constexpr int kMaxColumns = 62;
constexpr int kCodewordRowsMaxRows = 90;
// Modules narrower than this are widened before they are measured.
constexpr float kMinModuleWidth = 4.0f;
// Must agree with the factor 2 that WidenNarrowModules applies to the boundaries, the widths and
// the returned scale.
constexpr double kWidening = 2.0;
constexpr float kWidthBiasShare = 0.2f;
// Stands for a colour with fewer than two widths; being so large, it loses to the other colour in
// a minimum.
constexpr float kNoHalf = 99999.0f;
constexpr int kMinIndicatorRows = 3;

// One reading's settings: the grid columns from first up to but not including end, the rows of the
// matrix, the edge shift, and the factor by which x was widened.
struct CodewordRowsReadingPass {
  int first = 0;  // the first grid column read
  int end = 0;
  int rows = 0;
  float shift = 0;
  int scale = 1;
};

// Maps a table row to a matrix row. With reversed rows and a bottomRowIndex of 20, table row 0 is
// matrix row 19. The result can lie outside the matrix, so callers check it.
int FirstRowOf(const GridState& state, int i) {
  return state.reversedRows ? state.bottomRowIndex - 1 - i : state.firstRowIndex + i;
}

float MeanOfSmallerHalf(std::vector<float> values) {
  std::ranges::sort(values);
  // Rounds down: five widths give the mean of the two smallest, and a single width gives kNoHalf.
  const size_t half = values.size() / 2;
  if (half == 0) return kNoHalf;
  float sum = 0;
  for (size_t i = 0; i < half; ++i) sum += values[i];
  return sum / static_cast<float>(half);
}

// The most voted key, the first in ascending order of those tied; -1 for none.
int FirstMostVoted(const std::map<int, int>& votes) {
  int best = -1;
  int bestCount = 0;
  for (const auto& [key, count] : votes) {
    if (count > bestCount) {
      best = key;
      bestCount = count;
    }
  }
  return best;
}

// Cells read from blur are often wrong; a correction that spends every check word may have found another symbol's
// codewords, so two are kept to confirm it.
bool LeavesCheckWords(const codec::DecoderResult& message, int checkWords) {
  constexpr int kConfirmingCheckWords = 2;
  // The corrected count includes the erasures. An erasure costs one check word and an error two:
  // with 16 check words, 8 corrections of which 2 are erasures use 2 + 12 = 14 and pass, while 9
  // corrections use 16 and fail.
  const int errors = message.errorsCorrected - message.erasures;
  return message.erasures + 2 * errors <= checkWords - kConfirmingCheckWords;
}

// The symbol is decoded unrated: the widths measured in its cells are not kept for a rating (see MeanVoteShare).
std::optional<DecodedSymbol> DecodeGrid(const GridState& state, BarcodeMatrix& cells) {
  DetectionResult layout;
  layout.rowCount = static_cast<int>(cells.size());
  // The two extra columns are the row indicators on either side of the data.
  layout.columns.resize(static_cast<size_t>(state.dataColumnCount + 2));
  // Level 2 gives 8 check words. The level must not be negative here; RebuildCodewordRows settles
  // it before a grid is read.
  layout.checkWordCount = 2 << state.ecLevel;
  // A composite component keeps its role: read as an ordinary symbol, a CC-C without its linkage codeword would be
  // taken for a message of its own.
  layout.composite = state.composite;
  std::optional<DecodedSymbol> symbol =
      DecodeVoteMatrix(cells, layout, state.stop, codec::pdf417::LengthDescriptor::AsVoted);
  if (symbol && !LeavesCheckWords(symbol->message, layout.checkWordCount)) return std::nullopt;
  return symbol;
}

std::optional<DecodedSymbol> CodewordRowsReadGrid(GridState& state, const QVMatrix& image,
                                                  const std::vector<int>& boundaries, const RowTable& table,
                                                  const CodewordRowsReadingPass& pass, OneModuleWidths& widths) {
  const int matrixColumns = state.dataColumnCount + 2;
  BarcodeMatrix cells(static_cast<size_t>(pass.rows), std::vector<BarcodeValue>(static_cast<size_t>(matrixColumns)));
  const int rows = std::min(state.bottomRowIndex, pass.rows);
  // Set before the loop, because FirstRowOf mirrors reversed rows about this value.
  state.bottomRowIndex = rows;
  state.bottomEdgeY = 0;
  int bottomCount = 0;
  // A cell is measured with a module more on each side, the room that WidenNarrowModules adds to
  // maxGroupWidth.
  const int margin = static_cast<int>(state.moduleWidth);
  const ModuleTable modules = MakeModuleTable(state.moduleWidth);
  CellMeasure cell(state.maxGroupWidth);
  float mismatch = 0;
  ColumnEdgeLists edges(boundaries.size());
  // Cell c also needs boundary c + 1, so there is one column fewer than there are boundaries.
  const int lastColumn = std::min({pass.end, table.Columns(), static_cast<int>(boundaries.size()) - 1});
  for (int i = 0; i < rows && i + 1 < table.Rows(); ++i) {
    const int row = FirstRowOf(state, i);
    for (int c = pass.first; c < lastColumn; ++c) {
      // Data go to the matrix from its second column on, whichever indicator columns were seen: with none seen, the
      // first data column in the place of the left indicator column would be decoded as indicators, and nothing
      // would read. The earlier matrix is laid out alike, so it is boosted from the same column.
      const int j = c - pass.first + 1;
      const int y0 = table.at(i, c).y;
      const int y1 = table.at(i + 1, c).y;
      // Comes before the comparison below: two unset boundaries are equal as well, but they should
      // cost one cell and not the whole grid.
      if (y0 < 0) continue;
      if (y0 == y1) return std::nullopt;
      // Reversed rows or a table wider than the symbol can point outside the matrix.
      if (row < 0 || row >= pass.rows || j >= matrixColumns) continue;
      const int size = AnalyseCodewordHistogram(image, y0, y1, boundaries[c] - margin, boundaries[c + 1] + margin,
                                                state.moduleWidth, cell);
      // Back to the unwidened x, which backTransform expects; y was never scaled.
      const int x = boundaries[c] / pass.scale;
      const QVPoint corners[2] = {state.backTransform.Map(QVPoint{x, y0}), state.backTransform.Map(QVPoint{x, y1})};
      BarcodeValue& target = cells[static_cast<size_t>(row)][static_cast<size_t>(j)];
      if (size != -1) {
        const CandidateRequest request{&cell, &modules,  state.moduleWidth, state.codewordWidth, state.maxGroupWidth,
                                       row,   pass.shift};
        BuildCodewordCandidates(
            request, widths,
            {.votes = &target, .edges = &edges[static_cast<size_t>(c)], .corners = corners, .mismatch = &mismatch});
      }
      // An unset boundary (-1) is no height: averaged in, it would pull the bottom edge, and the box, up.
      if (i == rows - 1 && y1 >= 0) {
        // A running sum until the division at the end, which takes place only when a symbol was
        // read. Each reading starts again from 0.
        state.bottomEdgeY += y1;
        ++bottomCount;
      }
      const BarcodeMatrix* previous = state.previousMatrix;
      // Earlier votes are added only where this reading did not settle on exactly one value, even
      // if the cell could not be measured. The earlier matrix may have another size, hence the
      // bounds.
      if (previous && target.getValue().size() != 1 && row < static_cast<int>(previous->size()) &&
          j < static_cast<int>((*previous)[static_cast<size_t>(row)].size())) {
        target.boostVotes((*previous)[static_cast<size_t>(row)][static_cast<size_t>(j)]);
      }
    }
  }
  std::optional<DecodedSymbol> symbol = DecodeGrid(state, cells);
  if (!symbol && state.strongColumnEdges) {
    // Well separated columns are worth a second reading on a grid fitted to each.
    const ColumnGridInput grid{image, boundaries, table, edges, pass.first, rows, state.moduleWidth};
    // Uses the edges collected during the first reading, and the votes in cells are decoded again
    // afterwards.
    if (!ReadColumnsOnGrid(grid, cells, state.stop)) return std::nullopt;
    symbol = DecodeGrid(state, cells);
  }
  if (symbol && bottomCount > 0) state.bottomEdgeY /= bottomCount;
  return symbol;
}

}  // namespace

std::optional<float> WidthBiasShift(const OneModuleWidths& widths, float moduleWidth) {
  const float bar = MeanOfSmallerHalf(widths.bars);
  const float space = MeanOfSmallerHalf(widths.spaces);
  const float w = moduleWidth;
  // For a module of 8 pixels the narrower colour must differ from it by more than 1.6.
  const bool biased = std::abs(w - std::min(bar, space)) > kWidthBiasShare * w;
  if (!biased || widths.bars.size() < 2 || space <= 0) return std::nullopt;
  // Positive for wide spaces and negative for wide bars: at a module of 8, bars of 6 and spaces of
  // 10 give 2, bars of 10 and spaces of 6 give -2.
  return space > bar ? w - bar : space - w;
}

// Every measured indicator cell votes for one row number and for the part of the geometry that
// such a row carries. Votes from all rows and both sides are pooled, so single misread cells are
// outvoted.
bool ReadRowIndicatorColumns(GridState& state, const QVMatrix& image, const std::vector<int>& boundaries,
                             const RowTable& table, SymbolSides sides, float shift, IndicatorGeometry& geometry) {
  struct RowVote {
    int value = 0;
    int count = 0;
  };
  std::map<int, int> dataColumns;
  std::map<int, int> rowBase;
  std::map<int, int> rowRemainder;
  std::map<int, int> levels;
  std::vector<int> top;
  std::vector<int> bottom;
  const int half = static_cast<int>((state.bottomRowIndex + 1) * 0.5f);
  const int margin = static_cast<int>(state.moduleWidth);
  const ModuleTable modules = MakeModuleTable(state.moduleWidth);
  CellMeasure cell(state.maxGroupWidth);
  OneModuleWidths widths;
  std::vector<int> columns;
  if (sides.left) columns.push_back(0);
  if (sides.right) columns.push_back(state.columnCount - 1);
  for (int column : columns) {
    if (column < 0 || column >= table.Columns() || column + 1 >= static_cast<int>(boundaries.size())) continue;
    // A lone column seen as the left side is read as the left one, even if the right side was seen
    // too.
    const bool isRight = sides.right && column == state.columnCount - 1 && !(sides.left && column == 0);
    for (int r = 0; r < state.bottomRowIndex && r + 1 < table.Rows(); ++r) {
      if (state.stop.isStoppedOrLate()) return false;
      const int y0 = table.at(r, column).y;
      const int y1 = table.at(r + 1, column).y;
      // A row without height makes the table unusable here, which is reported as an undecided
      // geometry and not as lack of time.
      if (y0 == y1) {
        state.ecLevel = -1;
        return true;
      }
      const int size = AnalyseCodewordHistogram(image, y0, y1, boundaries[column] - margin,
                                                boundaries[column + 1] + margin, state.moduleWidth, cell);
      if (size < 0) continue;
      std::vector<DecodedCandidate> decoded;
      const CandidateRequest request{&cell, &modules, state.moduleWidth, state.codewordWidth, state.maxGroupWidth,
                                     r,     shift};
      BuildCodewordCandidates(request, widths, {.decoded = &decoded});
      std::map<int, RowVote> votes;
      for (const DecodedCandidate& candidate : decoded) {
        if (candidate.cluster % 3 != 0 || candidate.value < 0) continue;
        // The row number joins the value's thirties with the cluster: value 155 in cluster 3 gives
        // 5 * 3 + 1 = 16, and leaves 155 % 30 = 5 as the information. Candidates that agree on the
        // row share a vote, and the last one supplies the value.
        RowVote& vote = votes[candidate.value / 30 * 3 + candidate.cluster / 3];
        vote.value = candidate.value;
        ++vote.count;
      }
      if (votes.empty()) continue;
      auto winner = votes.begin();
      for (auto it = votes.begin(); it != votes.end(); ++it) {
        // The strict comparison leaves a tie with the lowest row number.
        if (it->second.count > winner->second.count) winner = it;
      }
      const int number = winner->first;
      const int info = winner->second.value % 30;
      (r < half ? top : bottom).push_back(number);
      // The right indicator carries the same three parts in another order, which adding 2 evens
      // out. In row 16 the left one tells level and row remainder, the right one the row base.
      switch (isRight ? (number + 2) % 3 : number % 3) {
        case 0:
          // Base and remainder add up to the row count: information 5 gives a base of 16, and with
          // a remainder of 2 the symbol has 18 rows.
          ++rowBase[3 * info + 1];
          break;
        case 1:
          ++levels[info / 3];
          ++rowRemainder[info % 3];
          break;
        default:
          ++dataColumns[info + 1];
          break;
      }
    }
  }
  const int columnsVoted = FirstMostVoted(dataColumns);
  const int base = FirstMostVoted(rowBase);
  const int remainder = FirstMostVoted(rowRemainder);
  const int level = FirstMostVoted(levels);
  // Filled in even when a vote is missing, so its numbers count only while the level is not
  // negative.
  geometry = {columnsVoted, base + remainder};
  state.ecLevel = level;
  // At least one grid column must be left over for an indicator, so as many data columns as grid
  // columns is refused.
  if (columnsVoted < 0 || base < 0 || remainder < 0 || level < 0 || columnsVoted >= state.columnCount) {
    state.ecLevel = -1;
    return true;
  }
  std::ranges::sort(top);
  std::ranges::sort(bottom);
  // Row numbers should grow downwards. Medians keep a few misread rows from turning the symbol
  // over: 17 above and 3 below reverse it. The flag is set here but not cleared.
  if (!top.empty() && !bottom.empty() && top[top.size() / 2] > bottom[bottom.size() / 2]) state.reversedRows = true;
  return true;
}

std::optional<int> WidenNarrowModules(GridState& state, QVMatrix& image, std::vector<int>& boundaries) {
  int scale = 1;
  if (state.moduleWidth < kMinModuleWidth) {
    image = QVTransform::Scale(image, kWidening, 1.0, Interpolation::Linear);
    if (image.empty() || state.stop.isStoppedOrLate()) return std::nullopt;
    state.maxGroupWidth *= 2;
    state.moduleWidth *= 2;
    // A boundary at 120 moves to 240, matching the widened image; a module of 3 pixels has become
    // 6.
    for (int& x : boundaries) x *= 2;
    scale = 2;
  }
  // Comes after the doubling, so it counts widened modules: 6 pixels add 13. Each call adds again,
  // so one reading should call this once.
  state.maxGroupWidth += 2 * static_cast<int>(state.moduleWidth) + 1;
  return scale;
}

std::optional<DecodedSymbol> RebuildCodewordRows(GridState& state, QVMatrix& image, std::vector<int>& boundaries,
                                                 const RowTable& table, SymbolSides sides) {
  if (state.columnCount > kMaxColumns || state.rowCount > kCodewordRowsMaxRows) return std::nullopt;
  CodewordRowsReadingPass pass;
  const std::optional<int> scale = WidenNarrowModules(state, image, boundaries);
  if (!scale) return std::nullopt;
  pass.scale = *scale;
  // The grid begins with an indicator if one was seen on the left, now or in an earlier attempt,
  // or if there is room for two columns beside the data: 11 boundaries enclose 10 columns, which
  // fits 8 data columns.
  const bool firstIsIndicator = sides.left || (state.attemptSides & codec::PDF417DecodeInfo::kStartSide) ||
                                static_cast<int>(boundaries.size()) - 3 == state.dataColumnCount;
  pass.first = firstIsIndicator ? 1 : 0;
  pass.end = state.dataColumnCount + pass.first;
  pass.rows = state.rowCount;
  OneModuleWidths widths;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A level found in the first attempt stays for the second, so the indicators are read at most
    // once, without a shift.
    if (state.ecLevel < 0) {
      IndicatorGeometry geometry;
      if (!ReadRowIndicatorColumns(state, image, boundaries, table, sides, pass.shift, geometry)) return std::nullopt;
      if (state.ecLevel < 0 || geometry.dataColumns < 1 || geometry.rows < kMinIndicatorRows) return std::nullopt;
      const int spare = state.columnCount - geometry.dataColumns;
      // With 8 data columns, 11 grid columns leave 3 spare and reading starts at column 2; 10
      // leave 2 and it starts at column 1. With one spare column, the side seen decides between 1
      // and 0.
      pass.first = spare > 2 ? 2 : (spare == 2 || sides.left) ? 1 : 0;
      pass.end = pass.first + geometry.dataColumns;
      // Overwritten only after the spare columns were counted from the old value.
      state.columnCount = geometry.dataColumns + 2;
      state.dataColumnCount = geometry.dataColumns;
      pass.rows = geometry.rows;
    }
    if (pass.rows < 1 || state.dataColumnCount < 1) return std::nullopt;
    OneModuleWidths measured;
    // Widths of the second attempt go to a throwaway object, since no third reading would use
    // them.
    std::optional<DecodedSymbol> symbol =
        CodewordRowsReadGrid(state, image, boundaries, table, pass, attempt == 0 ? widths : measured);
    if (symbol) return symbol;
    if (attempt == 1 || state.stop.isStoppedOrLate() || (widths.bars.empty() && widths.spaces.empty())) break;
    const std::optional<float> shift = WidthBiasShift(widths, state.moduleWidth);
    if (!shift) break;
    pass.shift = *shift;
  }
  return std::nullopt;
}

}  // namespace quorvex::qcr
