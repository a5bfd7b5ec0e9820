#include "symbology/pdf417/codeword_candidates.h"

#include <gtest/gtest.h>

#include <map>

#include "support/symbols.h"
#include "symbology/pdf417/codeword_decoder.h"
#include "symbology/pdf417/codeword_histogram.h"
#include "symbology/pdf417/codeword_rows.h"

namespace quorvex::qcr {
namespace {

using codec::pdf417::PDF417CodewordDecoder;

// One codeword of `value` in the cluster of `row`, `module` pixels a module, after a module of space and before the
// bar that starts the next codeword, box-blurred over `blur` pixels.
QVMatrix CodewordCell(int value, int row, int module, int blur) {
  const int pattern = PDF417CodewordDecoder::lookupPattern(value, row % 3 * 3);
  const int width = (17 + 2) * module;
  std::vector<int> line(width, 255);
  for (int x = 18 * module; x < width; ++x) line[x] = 0;
  for (int m = 0; m < 17; ++m) {
    if (!(pattern >> (16 - m) & 1)) continue;
    for (int x = 0; x < module; ++x) line[(m + 1) * module + x] = 0;
  }
  QVMatrix image(4, width, 255);
  for (int x = 0; x < width; ++x) {
    int sum = 0;
    int count = 0;
    for (int k = x - blur / 2; k <= x + blur / 2; ++k) {
      sum += line[std::clamp(k, 0, width - 1)];
      ++count;
    }
    for (int y = 0; y < 4; ++y) image.at(x, y) = static_cast<std::uint8_t>(sum / count);
  }
  return image;
}

TEST(PDF417CodewordCandidates, VotesTheCodewordOfASharpOrBlurredCell) {
  struct Case {
    int value, row, module, blur;
  };
  const Case kCases[] = {{0, 0, 8, 1},
                         {17, 1, 8, 1},
                         {900, 2, 8, 1},
                         {123, 0, 8, 5},
                         {456, 1, 8, 7},
                         {777, 2, 6, 5},
                         {321, 0, 4, 5},
                         {654, 1, 5, 9},
                         {88, 2, 7, 9},
                         // Edge hypotheses of equal module totals joined at the first one's position when it
                         // is the heavier, at the second's otherwise.
                         {251, 2, 5, 9},
                         {652, 1, 5, 9}};
  for (const Case& c : kCases) {
    const QVMatrix image = CodewordCell(c.value, c.row, c.module, c.blur);
    const float moduleWidth = static_cast<float>(c.module);
    CellMeasure cell(image.GetCols() + 2 * c.module + 1);
    const int size = AnalyseCodewordHistogram(image, 0, 4, 0, image.GetCols() - 1, moduleWidth, cell);
    ASSERT_GT(size, 0) << c.value;
    const ModuleTable modules = MakeModuleTable(moduleWidth);
    OneModuleWidths widths;
    codec::pdf417::BarcodeValue votes;
    float mismatch = -1;
    BuildCodewordCandidates(
        {&cell, &modules, moduleWidth, 17 * moduleWidth, static_cast<int>(cell.histogram.size()), c.row, 0.0f}, widths,
        {.votes = &votes, .mismatch = &mismatch});
    const auto best = votes.getValue();
    ASSERT_FALSE(best.empty()) << c.value;
    EXPECT_EQ(best.front()->value, c.value) << c.value << " blur " << c.blur;
  }
}

// A sharp codeword, every edge a one-column step: eight extrema, nothing pruned, each edge on the step before its
// element with itself as its only candidate, and each element's core between its edges.
TEST(PDF417CodewordHistogram, MeasuresASharpCodewordEdgeByEdge) {
  constexpr int kModule = 6;
  const int value = 123;
  const QVMatrix image = CodewordCell(value, 0, kModule, 1);
  CellMeasure cell(image.GetCols() + 2 * kModule + 1);
  ASSERT_EQ(AnalyseCodewordHistogram(image, 0, 4, 0, image.GetCols() - 1, kModule, cell), image.GetCols());
  EXPECT_EQ(cell.extremumCount, 8);
  EXPECT_EQ(cell.ambiguousEdges, 0);
  const int pattern = PDF417CodewordDecoder::lookupPattern(value, 0);
  // The last column before each change of colour: from the module of space before the codeword to the bar after it.
  const auto inkAt = [&](int m) { return m >= 17 || (m >= 0 && (pattern >> (16 - m) & 1) != 0); };
  std::vector<int> steps;
  for (int m = -1; m < 17; ++m)
    if (inkAt(m) != inkAt(m + 1)) steps.push_back((m + 2) * kModule - 1);
  ASSERT_EQ(steps.size(), 9u);
  for (int k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(cell.edges[k], steps[k]);
    EXPECT_EQ(cell.edgeCandidates[k], std::vector<float>{static_cast<float>(steps[k])});
  }
  for (int m = 0; m < 8; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(cell.cores[2 * m + 1], steps[m + 1] - steps[m] - 1);
    EXPECT_EQ(cell.cores[2 * m], (steps[m] + 1 + steps[m + 1]) / 2);
  }
}

TEST(PDF417CodewordCandidates, KeepsTheCodewordAmongEqualVotesUnderHeavyBlur) {
  // Blur over a module and a half widens the narrow bars: two patterns of the cluster fit as well.
  const QVMatrix image = CodewordCell(717, 1, 7, 11);
  CellMeasure cell(image.GetCols() + 15);
  ASSERT_GT(AnalyseCodewordHistogram(image, 0, 4, 0, image.GetCols() - 1, 7.0f, cell), 0);
  const ModuleTable modules = MakeModuleTable(7.0f);
  OneModuleWidths widths;
  codec::pdf417::BarcodeValue votes;
  BuildCodewordCandidates({&cell, &modules, 7.0f, 119.0f, static_cast<int>(cell.histogram.size()), 1, 0.0f}, widths,
                          {.votes = &votes});
  const std::map<int, int> leading = votes.getLeadingValues();
  EXPECT_TRUE(leading.contains(717));
  EXPECT_EQ(leading.size(), 2u);
}

// A cell of the codeword 100 of row 0 (modules 2 1 1 4 1 1 2 5), ten pixels a module, every edge measured at one
// column but `ambiguous`, which has two: six pixels before and three after its own.
CellMeasure MeasuredCell(int ambiguous) {
  constexpr int kCounts[] = {2, 1, 1, 4, 1, 1, 2, 5};
  CellMeasure cell(260);
  float x = 20;
  for (int e = 0; e < kCellEdges; ++e) {
    cell.edges[e] = static_cast<int>(x);
    cell.edgeCandidates[e] = e == ambiguous ? std::vector<float>{x - 6, x + 3} : std::vector<float>{x};
    if (e < kCellElements) x += static_cast<float>(kCounts[e]) * 10;
  }
  cell.cores.fill(1);
  for (int c = 0; c < 260; ++c) cell.gradient[c] = static_cast<float>(c % 7 - 3);
  return cell;
}

// Edges of one candidate column are seeded in order of their scores up to the first that a one-module element
// resolved: here edge 0 is seeded and edge 1 ends the seeding, so that edges 7 and 8 are reached only by growing from
// edge 6. With edge 6 ambiguous that gives one chain; with edge 7 ambiguous two, of which only the heavier is of row
// 0's cluster: 3 votes (1.47 x 1.21 + 1.5 after rescaling). The one-module elements are 1, 2, 4 and 5, this one also
// with edge 6 ambiguous: at most 1.6 modules (13 pixels) from its first to its last candidate, 8.5 between middles.
TEST(PDF417CodewordCandidates, SeedsEdgesUpToTheFirstThatAOneModuleElementResolved) {
  struct Case {
    int ambiguous;
    size_t complete;  // candidates
    std::vector<float> oneModuleSpaces;
  };
  const Case kCases[] = {{6, 1, {10, 8.5f}}, {7, 2, {10, 10}}};
  for (const Case& c : kCases) {
    const CellMeasure cell = MeasuredCell(c.ambiguous);
    const ModuleTable modules = MakeModuleTable(10);
    OneModuleWidths widths;
    codec::pdf417::BarcodeValue votes;
    std::vector<int> edges;
    BuildCodewordCandidates({&cell, &modules, 10, 170, 260, 0, 0.0f}, widths, {.votes = &votes, .edges = &edges});
    EXPECT_EQ(edges.size(), c.complete * (kCellEdges + 1)) << c.ambiguous;
    ASSERT_EQ(votes.votes().size(), 1u) << c.ambiguous;
    EXPECT_EQ(votes.votes()[0].value, 100) << c.ambiguous;
    EXPECT_EQ(votes.votes()[0].count, 3) << c.ambiguous;
    EXPECT_EQ(widths.bars, (std::vector<float>{10, 10})) << c.ambiguous;
    EXPECT_EQ(widths.spaces, c.oneModuleSpaces) << c.ambiguous;
  }
}

// With edge 8 at 185 or 195, 5 and 6 modules from edge 7 and each 5 pixels off, the two candidates weigh the same; the
// first (165 pixels wide) is the best, and the mismatch is taken from it.
TEST(PDF417CodewordCandidates, MeasuresTheMismatchOnTheFirstOfTheHeaviestCandidates) {
  CellMeasure cell = MeasuredCell(-1);
  cell.edgeCandidates[8] = {185, 195};
  const ModuleTable modules = MakeModuleTable(10);
  OneModuleWidths widths;
  codec::pdf417::BarcodeValue votes;
  std::vector<int> edges;
  float mismatch = -1;
  BuildCodewordCandidates({&cell, &modules, 10, 171, 260, 0, 0.0f}, widths,
                          {.votes = &votes, .edges = &edges, .mismatch = &mismatch});
  EXPECT_EQ(edges.size(), 2u * (kCellEdges + 1));
  EXPECT_FLOAT_EQ(mismatch, 6);
}

// The only seed is edge 0, sharpest and of eight candidate columns, so that it weighs 1 - 7 x 0.15 = -0.05 and so
// does all that grows from it. Edge 1 gives two hypotheses, 2 modules to 50 and 3 to 58; from them edge 2 is reached at
// 80 and at 78, both 5 modules from the seed. The two are joined at the heavier one (-0.04 against -0.05) by their
// whole weight ratio 1: at 79, from where edge 3, at 103.5, is 2 modules away (24.5 pixels), and every chain holds 17.
TEST(PDF417CodewordCandidates, JoinsHypothesesOfNegativeWeightByTheirWholeRatio) {
  CellMeasure cell(260);
  cell.edgeCandidates[0] = {26, 27, 28, 29, 30, 31, 32, 33};
  cell.edgeCandidates[1] = {50, 58};
  cell.edgeCandidates[2] = {78, 80};
  for (int e = 3; e < kCellEdges; ++e) {
    const float x = 103.5f + static_cast<float>(e - 3) * 20;
    cell.edgeCandidates[e] = {x, x};  // the same column twice: no edge of one candidate is seeded
  }
  for (int e = 0; e < kCellEdges; ++e) cell.edges[e] = static_cast<int>(cell.edgeCandidates[e].front());
  cell.cores.fill(1);
  std::ranges::fill(cell.gradient, 1.0f);
  cell.gradient[25] = cell.gradient[34] = 10;  // around edge 0's candidates
  const ModuleTable modules = MakeModuleTable(10);
  OneModuleWidths widths;
  std::vector<DecodedCandidate> decoded;
  BuildCodewordCandidates({&cell, &modules, 10, 170, 260, 0, 0.0f}, widths, {.decoded = &decoded});
  EXPECT_EQ(decoded.size(), 2u);
}

// Extrema ten columns apart at 5, 15, 25, ... with the darkness `levels` there and straight ramps between them.
struct RampedExtrema {
  std::vector<int> columns;
  std::vector<float> histogram;
  std::vector<float> gradient;
};

RampedExtrema RampsThrough(const std::vector<float>& levels) {
  const int n = static_cast<int>(levels.size());
  RampedExtrema r{{}, std::vector<float>(10 * n + 10, 0.0f), std::vector<float>(10 * n + 10, 0.0f)};
  for (int i = 0; i < n; ++i) r.columns.push_back(5 + 10 * i);
  for (int i = 0; i + 1 < n; ++i) {
    for (int x = 0; x <= 10; ++x) r.histogram[r.columns[i] + x] = levels[i] + (levels[i + 1] - levels[i]) * x / 10.0f;
  }
  for (size_t x = 0; x + 1 < r.histogram.size(); ++x) r.gradient[x] = r.histogram[x + 1] - r.histogram[x];
  return r;
}

TEST(PDF417CodewordHistogram, PrunesTheWeakestExtremaToEight) {
  struct Case {
    const char* name;
    std::vector<float> levels;
    std::vector<int> expected;  // -1 removed, negated column merged
  };
  const Case kCases[] = {
      // One shallow pair (6, 7): the weaker neighbour 7 goes with it but still bounds the next edge.
      {"one spurious pair", {200, 50, 200, 50, 200, 50, 110, 100, 200, 50}, {5, 15, 25, 35, 45, 55, -1, -75, 85, 95}},
      // The first round removes 5 and merges 4; the second removes 7, and its partner 6 lies next to the gap at 5:
      // it is removed outright, not merged.
      {"partner next to a gap",
       {190, 20, 180, 60, 130, 70, 130, 50, 120, 20, 170, 20},
       {5, 15, 25, 35, -45, -1, -1, -1, 85, 95, 105, 115}},
  };
  for (const Case& c : kCases) {
    RampedExtrema r = RampsThrough(c.levels);
    PruneWeakExtrema(r.columns, r.histogram, r.gradient, 999);
    EXPECT_EQ(r.columns, c.expected) << c.name;
  }
}

TEST(PDF417CodewordCandidates, FindsTheNearestModuleCount) {
  const ModuleTable table = MakeModuleTable(4.0f);
  EXPECT_EQ(NearestModuleCount(table, 0.5f).count, 1);
  EXPECT_EQ(NearestModuleCount(table, 9.9f).count, 2);
  EXPECT_EQ(NearestModuleCount(table, 10.0f).count, 3);  // the lower entry only when strictly nearer
  EXPECT_EQ(NearestModuleCount(table, 99.0f).count, 12);
  EXPECT_FLOAT_EQ(NearestModuleCount(table, 13.0f).residual, 1.0f);
}

// The row indicators of a symbol of six rows at level 2 with `dataColumns` columns of data, one codeword cell of
// eight-pixel modules a row, read by a grid of `columnCount` columns: the left column, or the right one. Drawn
// `upsideDown`, the top row carries the last row number.
struct IndicatorReading {
  GridState state;
  IndicatorGeometry geometry;
};

IndicatorReading ReadIndicators(int dataColumns, int columnCount, bool right = false, bool upsideDown = false) {
  constexpr int kRows = 6;
  constexpr int kLevel = 2;
  constexpr int kModule = 8;
  constexpr int kRowHeight = 4;
  const int column = right ? columnCount - 1 : 0;
  QVMatrix image(kRows * kRowHeight, (17 + 2) * kModule, 255);
  RowTable table(kRows + 1, column + 1);
  for (int r = 0; r < kRows; ++r) {
    const int number = upsideDown ? kRows - 1 - r : r;
    // ISO/IEC 15438: the three clusters carry the row count, the level with the rest of the rows, and the columns,
    // the right indicator a cluster later than the left.
    const int rowsInfo = (kRows - 1) / 3, levelInfo = 3 * kLevel + (kRows - 1) % 3, columnsInfo = dataColumns - 1;
    const int role = right ? (number + 2) % 3 : number % 3;
    const int information = role == 0 ? rowsInfo : role == 1 ? levelInfo : columnsInfo;
    const QVMatrix cell = CodewordCell(30 * (number / 3) + information, number, kModule, 1);
    for (int y = 0; y < kRowHeight; ++y) {
      for (int x = 0; x < cell.GetCols(); ++x) image.at(x, r * kRowHeight + y) = cell.at(x, y);
    }
    table.at(r, column).y = r * kRowHeight;
  }
  table.at(kRows, column).y = kRows * kRowHeight;
  IndicatorReading reading;
  GridState& state = reading.state;
  state.bottomRowIndex = kRows;
  state.columnCount = columnCount;
  state.moduleWidth = kModule;
  state.codewordWidth = 17 * kModule;
  state.maxGroupWidth = image.GetCols() + 2 * kModule + 1;
  std::vector<int> boundaries(column + 2, 0);
  boundaries[column] = kModule;
  boundaries[column + 1] = 18 * kModule;
  EXPECT_TRUE(ReadRowIndicatorColumns(state, image, boundaries, table, {.left = !right, .right = right}, 0.0f,
                                      reading.geometry));
  return reading;
}

// The indicator columns take two of the grid's columns, so the data columns have to leave room for them.
TEST(PDF417RowIndicatorReading, TakesTheGeometryThatLeavesRoomForTheIndicators) {
  const struct {
    int dataColumns;
    int columnCount;
    int level;
  } kCases[] = {{4, 6, 2}, {4, 5, 2}, {4, 4, -1}, {4, 3, -1}};
  for (const auto& c : kCases) {
    const IndicatorReading reading = ReadIndicators(c.dataColumns, c.columnCount);
    EXPECT_EQ(reading.state.ecLevel, c.level) << c.columnCount;
    EXPECT_EQ(reading.geometry.dataColumns, c.dataColumns);
    EXPECT_EQ(reading.geometry.rows, 6);
  }
}

// The right indicator states each fact a row later than the left; row numbers that fall down the grid mean the
// symbol lies upside down.
TEST(PDF417RowIndicatorReading, ReadsTheRightIndicatorAndTellsRowsNumberedUpwards) {
  for (const bool right : {false, true}) {
    for (const bool upsideDown : {false, true}) {
      const IndicatorReading reading = ReadIndicators(3, 6, right, upsideDown);
      EXPECT_EQ(reading.state.ecLevel, 2) << right << upsideDown;
      EXPECT_EQ(reading.geometry.dataColumns, 3) << right << upsideDown;
      EXPECT_EQ(reading.geometry.rows, 6) << right << upsideDown;
      EXPECT_EQ(reading.state.reversedRows, upsideDown) << right;
    }
  }
}

// A PDF417 of two data columns at level 2, drawn upright in grey with eight-pixel modules and four-pixel rows, with
// its codeword column boundaries (the left indicator's first) and a row table of every row's top.
struct DrawnGrid {
  QVMatrix image;
  std::vector<int> boundaries;
  RowTable table;
  GridState state;
};

DrawnGrid DrawGrid() {
  constexpr int kModule = 8, kRowHeight = 4, kColumns = 2;
  const QVMatrix modules =
      test::EncodeModules({.symbology = BARCODE_PDF417, .data = "Rows of cells", .option1 = 2, .option2 = kColumns});
  const int rows = modules.GetRows();
  DrawnGrid grid{
      QVMatrix(rows * kRowHeight, modules.GetCols() * kModule, 255), {}, RowTable(rows + 1, kColumns + 2), {}};
  for (int y = 0; y < grid.image.GetRows(); ++y) {
    for (int x = 0; x < grid.image.GetCols(); ++x) {
      if (modules.at(x / kModule, y / kRowHeight) == kInk) grid.image.at(x, y) = 0;
    }
  }
  for (int k = 0; k <= kColumns + 2; ++k) grid.boundaries.push_back((17 + 17 * k) * kModule);
  for (int r = 0; r <= rows; ++r) {
    for (int c = 0; c < kColumns + 2; ++c) grid.table.at(r, c).y = r * kRowHeight;
  }
  GridState& state = grid.state;
  state.rowCount = state.bottomRowIndex = rows;
  state.columnCount = kColumns + 2;
  state.dataColumnCount = kColumns;
  state.ecLevel = 2;
  state.moduleWidth = kModule;
  state.codewordWidth = 17 * kModule;
  state.maxGroupWidth = 17 * kModule;
  return grid;
}

std::optional<std::string> Rebuild(DrawnGrid grid, SymbolSides sides = {.left = true, .right = true}) {
  const auto symbol = RebuildCodewordRows(grid.state, grid.image, grid.boundaries, grid.table, sides);
  if (!symbol) return std::nullopt;
  return symbol->message.text;
}

// Every cell of a clean grid reads; a cell whose top is unset is passed over and its codeword corrected, but a row
// whose boundaries meet ends the reading; grids larger than a symbol can be are refused at once.
TEST(PDF417CodewordRows, ReadsEveryCellOfTheGridAndGivesUpOnACollapsedRow) {
  EXPECT_EQ(Rebuild(DrawGrid()), "Rows of cells");
  DrawnGrid unset = DrawGrid();
  unset.table.at(2, 1).y = -1;
  EXPECT_EQ(Rebuild(unset), "Rows of cells");
  DrawnGrid collapsed = DrawGrid();
  collapsed.table.at(2, 1).y = collapsed.table.at(3, 1).y;
  EXPECT_EQ(Rebuild(collapsed), std::nullopt);
  DrawnGrid wide = DrawGrid();
  wide.state.columnCount = 63;
  EXPECT_EQ(Rebuild(wide), std::nullopt);
  DrawnGrid tall = DrawGrid();
  tall.state.rowCount = 91;
  EXPECT_EQ(Rebuild(tall), std::nullopt);
  // With no indicator column seen, the boundaries still tell that the first column read is the left indicator.
  EXPECT_EQ(Rebuild(DrawGrid(), {}), "Rows of cells");
}

// Data go to the matrix from its second column on, also when the grid begins with the first data column and no
// indicator column was seen; a grid read for a CC-B or CC-C keeps that role, so an ordinary symbol is no component.
TEST(PDF417CodewordRows, PlacesTheDataColumnsAfterTheLeftIndicatorAndKeepsTheRole) {
  DrawnGrid dataOnly = DrawGrid();
  dataOnly.boundaries.erase(dataOnly.boundaries.begin());
  RowTable table(dataOnly.table.Rows(), dataOnly.table.Columns() - 1);
  for (int r = 0; r < table.Rows(); ++r) {
    for (int c = 0; c < table.Columns(); ++c) table.at(r, c) = dataOnly.table.at(r, c + 1);
  }
  dataOnly.table = table;
  EXPECT_EQ(Rebuild(dataOnly, {}), "Rows of cells");
  DrawnGrid component = DrawGrid();
  component.state.composite = codec::pdf417::CompositeRole::TypeBOrC;
  EXPECT_EQ(Rebuild(component), std::nullopt);
}

// The bottom edge is the mean bottom boundary of the last row over the columns read; an unset one counts for none.
TEST(PDF417CodewordRows, AveragesTheBottomEdgeOverTheSetBoundaries) {
  for (const bool oneUnset : {false, true}) {
    DrawnGrid grid = DrawGrid();
    const int bottom = grid.table.Rows() - 1;
    if (oneUnset) grid.table.at(bottom, 1).y = -1;
    ASSERT_TRUE(RebuildCodewordRows(grid.state, grid.image, grid.boundaries, grid.table, {true, true}));
    EXPECT_EQ(grid.state.bottomEdgeY, grid.table.at(bottom, 2).y);
  }
}

// A cell that this reading passed over takes the votes that an earlier decoding gave it: one erasure fewer.
TEST(PDF417CodewordRows, FillsCellsItCouldNotReadFromAnEarlierDecoding) {
  DrawnGrid clean = DrawGrid();
  const auto earlier = RebuildCodewordRows(clean.state, clean.image, clean.boundaries, clean.table, {true, true});
  ASSERT_TRUE(earlier);
  int erasures[2] = {};
  for (const bool hasEarlier : {false, true}) {
    DrawnGrid grid = DrawGrid();
    grid.table.at(2, 1).y = -1;
    if (hasEarlier) grid.state.previousMatrix = &earlier->votes;
    const auto symbol = RebuildCodewordRows(grid.state, grid.image, grid.boundaries, grid.table, {true, true});
    ASSERT_TRUE(symbol);
    erasures[hasEarlier] = symbol->message.erasures;
  }
  EXPECT_EQ(erasures[false], erasures[true] + 1);
}

// Bars that blur widens or narrows shift every rising edge by their difference from a module, in the second reading.
TEST(PDF417CodewordRows, ShiftsRisingEdgesByTheBiasOfOneModuleWidths) {
  struct Case {
    std::vector<float> bars, spaces;
    std::optional<float> shift;
  };
  const Case kCases[] = {
      {{6, 6, 9, 9}, {10, 10, 12, 12}, 4.0f},        // bars narrow: 10 - 6
      {{10, 10, 12}, {7, 7, 9, 9}, -3.0f},           // spaces narrow: 7 - 10
      {{10, 10, 12}, {9, 9, 12, 12}, std::nullopt},  // within a fifth of a module
      {{6}, {10, 10}, std::nullopt},                 // too few bars for a smaller half
      {{6, 6}, {}, 4.0f},                            // no spaces: the bars alone
  };
  for (const Case& c : kCases) {
    const auto shift = WidthBiasShift({c.bars, c.spaces}, 10.0f);
    EXPECT_EQ(shift.has_value(), c.shift.has_value());
    if (shift && c.shift) {
      EXPECT_FLOAT_EQ(*shift, *c.shift);
    }
  }
}

}  // namespace
}  // namespace quorvex::qcr
