#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>

#include "rectify/datamatrix_module_splitter.h"
#include "rectify/resisting.h"
#include "support/matrix_codes.h"

namespace quorvex::test {
namespace {

using qcr::ModuleSplitter;
using qcr::PixelWindow;
using testing::ElementsAre;

QVMatrix ModuleSplitterLine(const std::string& pixels) {
  QVMatrix line(1, static_cast<int>(pixels.size()), 0);
  for (int x = 0; x < line.GetCols(); ++x) line.at(x, 0) = pixels[x] == '#' ? 255 : 0;
  return line;
}

TEST(ModuleSplitter, CollectsTheFirstPixelOfEachRunBetweenNonCodePixels) {
  struct Case {
    const char* pixels;
    std::vector<float> xs;
  };
  const Case kCases[] = {
      {"..........", {}},
      {"##########", {}},
      // The walk starts one pixel after the start, skips a leading code run and drops a change into a run that the
      // line's end cuts off.
      {"..##..##..", {2, 4, 6, 8}},
      {"###..##...", {5, 7}},
      {"..##..####", {2, 4}},
  };
  for (const Case& c : kCases) {
    const QVMatrix line = ModuleSplitterLine(c.pixels);
    std::vector<float> xs;
    for (const QVPointF p : ModuleSplitter::CollectScanLineTransitions(line, {0, 0}, {line.GetCols(), 0}))
      xs.push_back(p.x);
    EXPECT_EQ(xs, c.xs) << c.pixels;
  }
}

TEST(ModuleSplitter, FindsTheEntryThatFollowsAPosition) {
  const qcr::PositionTable lists{{10, 20, 30, 40}, {15}};
  struct Case {
    int p, k, value, index;
  };
  const Case kCases[] = {{5, 0, 10, 0},   {10, 0, 20, 1}, {25, 0, 30, 2}, {30, 0, 40, 3}, {40, 0, -1, -1},
                         {15, 1, -1, -1}, {3, 1, 15, 0},  {0, 2, -1, -1}, {0, -1, -1, -1}};
  for (const Case& c : kCases) {
    int index = 7;
    EXPECT_EQ(ModuleSplitter::FindNextPositionAfter(lists, c.p, c.k, index), c.value) << c.p << " in " << c.k;
    EXPECT_EQ(index, c.index) << c.p << " in " << c.k;
  }
}

// Up to five pixel lines each count has its own allowance (none for three lines, one for four or five); beyond that
// half the lines may stray.
TEST(ModuleSplitter, EdgeWindowsAllowOutliersByTheirLineCount) {
  struct Case {
    int lines, outliers;
    bool accepted;
  };
  const Case kCases[] = {{1, 0, true},  {2, 1, false}, {3, 0, true},  {3, 1, false}, {4, 1, true},
                         {4, 2, false}, {5, 1, true},  {5, 2, false}, {6, 3, true},  {8, 4, true},
                         {8, 5, false}, {11, 5, true}, {11, 6, false}};
  for (const Case& c : kCases) {
    EXPECT_EQ(qcr::kEdgeTolerance.Accepts(c.lines, c.outliers), c.accepted) << c.outliers << " of " << c.lines;
  }
}

// A splitter over a binary image drawn by the test, to look for edges in its windows and scan lines.
class EdgeSearch final : public ModuleSplitter {
 public:
  EdgeSearch(const QVMatrix& binary, float moduleSize)
      : ModuleSplitter(binary, MakeRef<qcr::QCR_CodeArea>(), nullptr, moduleSize) {
    ModuleSplitter::InitGrid();
    m_binaryImage = binary;
    m_edgeLists = {qcr::EdgeTable(1), qcr::EdgeTable(1)};
  }
  std::optional<int> EdgeX(const PixelWindow& window) const { return FindEdgeXInWindow(window); }
  std::optional<int> EdgeY(const PixelWindow& window) const { return FindEdgeYInWindow(window); }
  // The boundaries that one transition adds to a scan line whose list already ends at `last`, if given.
  qcr::EdgeList Search(qcr::ScanAxis axis, QVPointF transition, std::optional<int> last = std::nullopt) {
    qcr::EdgeList& list = m_edgeLists[static_cast<int>(axis)][0];
    if (last) list.push_back({.pos = *last});
    SearchEdgesOnScanLine({transition}, 0, axis);
    if (last) list.erase(list.begin());
    return list;
  }

 private:
  bool DecodeSampledModules(int) override { return false; }
  bool DecodeSplitModules(QVMatrix&, const qcr::ModuleCentres&, const qcr::BoundaryIndices&) override { return false; }
  void AdjustBoundaries(bool) override {}
};

// Pixel lines of a window: line k is code from its start up to (not including) offsets[k], and wholly code when
// the offset is -1. Lines are rows for a column boundary, columns (transposed) for a row boundary.
QVMatrix WindowLines(const std::vector<int>& offsets, int length, bool transposed) {
  const int lines = static_cast<int>(offsets.size());
  QVMatrix binary(transposed ? length : lines, transposed ? lines : length, 0);
  for (int k = 0; k < lines; ++k) {
    for (int i = 0; i < length && (offsets[k] < 0 || i < offsets[k]); ++i) {
      binary.at(transposed ? k : i, transposed ? i : k) = 255;
    }
  }
  return binary;
}

TEST(ModuleSplitter, AWindowEdgeNeedsChangesOnFourFifthsOfItsLinesAndTrimsStrayOffsets) {
  struct Case {
    const char* name;
    std::vector<int> offsets;
    std::optional<int> columnBoundary, rowBoundary;
  };
  const Case kCases[] = {
      // Eleven lines need a change on round(0.8 x 10) = 8 of them.
      {"8 of 11", {4, 4, 4, -1, 4, 4, -1, 4, 4, -1, 4}, 4, 4},
      {"7 of 11", {4, 4, 4, -1, 4, -1, -1, 4, 4, -1, 4}, std::nullopt, std::nullopt},
      // A variance of 4 is within the limit of 5: the mean 3 stands, and the one outlier is allowed on five lines.
      // A row boundary also trims changes that spread over more than two pixels.
      {"variance 4", {2, 2, 7, 2, 2}, 3, 2},
      // A variance of 5.76 trims the far offset.
      {"variance 5.76", {2, 2, 8, 2, 2}, 2, 2},
      // Eleven offsets are trimmed twice (a fifth of them): the mean goes from 4.18 to 3.6 and then to 2.89.
      {"two trims", {2, 10, 2, 2, 10, 2, 2, 10, 2, 2, 2}, 3, 3},
      // Three lines allow no outlier, and so few offsets are not trimmed, however far one strays.
      {"three even", {2, 2, 2}, 2, 2},
      {"three uneven", {2, 9, 2}, std::nullopt, std::nullopt},
  };
  for (const Case& c : kCases) {
    const int lines = static_cast<int>(c.offsets.size());
    const EdgeSearch rowEdges(WindowLines(c.offsets, 12, false), 6);
    EXPECT_EQ(rowEdges.EdgeX({0, 0, 11, lines - 1}), c.columnBoundary) << c.name;
    // A row boundary is found as the same offsets down the window's columns.
    const EdgeSearch columnEdges(WindowLines(c.offsets, 12, true), 6);
    EXPECT_EQ(columnEdges.EdgeY({0, 0, lines - 1, 11}), c.rowBoundary) << c.name;
  }
}

TEST(ModuleSplitter, ARowBoundaryTakesTheUpperOfTwoChangesAsNearTheMiddle) {
  // Every column changes at 2 and at 8, both 3 from the window's middle 5: the upper stays.
  QVMatrix twice = WindowLines({2, 2, 2, 2, 2}, 11, true);
  for (int x = 0; x < 5; ++x) {
    for (int y = 8; y < 11; ++y) twice.at(x, y) = 255;
  }
  EXPECT_EQ(EdgeSearch(twice, 6).EdgeY({0, 0, 4, 10}), 2);
}

TEST(ModuleSplitter, AnEdgeHoldsWhenOneSideIsMostlyCodeAndTheOtherMostlyNot) {
  // A module of 21 pixels: the window reaches 10 pixels either side of the transition, the side rectangles 21
  // pixels along the line and 20 across it (420 pixels). Code lies left of x = 30; the side shares are changed only
  // outside the window, light pixels on the left from x = 9 on, code pixels on the right from x = 50 back.
  struct Case {
    const char* name;
    float transitionX;
    int lightBefore, codeAfter;
    std::optional<int> last;  // the list's boundary before
    bool accepted;
  };
  const Case kCases[] = {
      {"0.85 and 0.15", 30, 63, 63, std::nullopt, true},
      {"0.85 and 0.25", 30, 63, 105, std::nullopt, false},
      {"0.5 and 0.1", 30, 210, 42, std::nullopt, false},
      // The refined position is three pixels on from the transition.
      {"shifted", 27, 63, 63, std::nullopt, true},
      // A boundary at most h - 1 = 9 pixels after the one before is dropped.
      {"9 after the last", 30, 63, 63, 21, false},
      {"10 after the last", 30, 63, 63, 20, true},
  };
  for (const Case& c : kCases) {
    QVMatrix binary(32, 64, 0);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 30; ++x) binary.at(x, y) = 255;
    }
    for (int i = 0; i < c.lightBefore; ++i) binary.at(9 + i / 20, 5 + i % 20) = 0;
    for (int i = 0; i < c.codeAfter; ++i) binary.at(50 - i / 20, 5 + i % 20) = 255;
    for (const bool transposed : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (transposed ? ", column" : ", row"));
      QVMatrix image = binary;
      if (transposed) {
        image = QVMatrix(64, 32, 0);
        for (int y = 0; y < 32; ++y) {
          for (int x = 0; x < 64; ++x) image.at(y, x) = binary.at(x, y);
        }
      }
      EdgeSearch splitter(image, 21);
      const QVPointF at = transposed ? QVPointF{15, c.transitionX} : QVPointF{c.transitionX, 15};
      const qcr::EdgeList edges =
          splitter.Search(transposed ? qcr::ScanAxis::Columns : qcr::ScanAxis::Rows, at, c.last);
      ASSERT_EQ(edges.size(), c.accepted ? 1u : 0u);
      if (!c.accepted) continue;
      EXPECT_EQ(edges[0].pos, 30);
      EXPECT_EQ(edges[0].crossPos, 15);
      EXPECT_EQ(edges[0].shift, 30 - static_cast<int>(c.transitionX));
      EXPECT_FLOAT_EQ(edges[0].contrast, 0.7f);
      EXPECT_EQ(edges[0].mark, qcr::EdgeCandidate::kObserved);
      EXPECT_EQ(edges[0].link, -1);
    }
  }
}

constexpr int kModuleSplitterModule = 6;
const std::string kModuleSplitterText = "SPLIT INTO MODULES";
const SymbolRequest kModuleSplitterSymbol{.symbology = BARCODE_DATAMATRIX, .data = kModuleSplitterText, .option2 = 5};

// A splitter over a grid that is known beforehand, so that only the split decides the modules.
class KnownGridSplitter final : public ModuleSplitter {
 public:
  KnownGridSplitter(const Picture& picture, int modules)
      : ModuleSplitter(picture.gray, MakeRef<qcr::QCR_CodeArea>(), nullptr, kModuleSplitterModule),
        m_picture(picture),
        m_modules(modules) {}

  bool decodedSplit = false;

 private:
  void InitGrid() override {
    ModuleSplitter::InitGrid();
    m_binaryImage = QVMatrix(m_image.GetRows(), m_image.GetCols(), 0);
    for (int y = 0; y < m_image.GetRows(); ++y) {
      for (int x = 0; x < m_image.GetCols(); ++x) m_binaryImage.at(x, y) = m_image.at(x, y) < 128 ? 255 : 0;
    }
    const QuadPoints& c = m_picture.corners;
    const auto n = static_cast<float>(m_modules);
    m_gridTransform = QVTransform::GetPerspectiveTransform(
        {QVPointF{0, 0}, {n, 0}, {n, n}, {0, n}}, {ToFloat(c[0]), ToFloat(c[1]) + QVPointF{1, 0},
                                                   ToFloat(c[2]) + QVPointF{1, 1}, ToFloat(c[3]) + QVPointF{0, 1}});
    m_nColumns = m_nRows = m_modules;
  }
  bool DecodeSampledModules(int) override { return false; }
  bool DecodeSplitModules(QVMatrix&, const qcr::ModuleCentres&, const qcr::BoundaryIndices&) override {
    decodedSplit = true;
    return false;
  }
  void AdjustBoundaries(bool) override {}

  Picture m_picture;
  int m_modules;
};

// Row lines of a grid with a module size of 10, given as their column boundaries.
class RowLists final : public ModuleSplitter {
 public:
  RowLists(int columns, std::initializer_list<std::initializer_list<int>> rows, float moduleSize = 10)
      : ModuleSplitter(QVMatrix(8, 8, 0), MakeRef<qcr::QCR_CodeArea>(), nullptr, moduleSize) {
    m_nRows = static_cast<int>(rows.size());
    m_nColumns = columns;
    for (const auto& positions : rows) {
      qcr::EdgeList edges;
      for (const int pos : positions) edges.push_back({.pos = pos});
      m_edgeLists[0].push_back(edges);
    }
  }
  bool Correct(qcr::OpenIntervals& open, qcr::SettledIntervals& settled) {
    return CorrectCounts(qcr::ScanAxis::Rows, open, settled);
  }
  void Settle(qcr::OpenIntervals& open, qcr::SettledIntervals& settled) {
    SettleIntervals(qcr::ScanAxis::Rows, open, settled);
  }
  // Regularises a single line of the axis, given as (position, mark) entries.
  std::vector<int> Regularise(qcr::ScanAxis axis, const std::vector<std::pair<int, int>>& entries,
                              qcr::OpenIntervals& open) {
    qcr::EdgeList edges;
    for (const auto& [pos, mark] : entries) edges.push_back({.pos = pos, .mark = mark});
    std::vector<int> positions;
    for (const qcr::EdgeCandidate& e : RegulariseEdges(axis, edges, open)) positions.push_back(e.pos);
    return positions;
  }
  // One local grid cell over the whole image, whose module size is given.
  void UseLocalModuleSize(QVPointF size) {
    m_localPoints = {{0, 0}, {1000, 0}, {0, 1000}, {1000, 1000}};
    m_localSizes = {size};
    m_pLocalGridPoints = &m_localPoints;
    m_pLocalModuleSizes = &m_localSizes;
    m_pLocalGridSize = &m_localGridSize;
  }
  qcr::EdgeList RegulariseEdges(qcr::ScanAxis axis, const qcr::EdgeList& edges, qcr::OpenIntervals& open) {
    m_edgeLists[static_cast<int>(axis)] = {edges};
    RegulariseSpacing(axis, open);
    return m_edgeLists[static_cast<int>(axis)][0];
  }
  // Fills the gaps of the row lists over a blank picture of the given width, where no proposal can be verified.
  void FillRowGapsOnBlank(int width) {
    m_image = QVMatrix(8, width, 0);
    ModuleSplitter::InitGrid();
    m_binaryImage = QVMatrix(8, width, 0);
    FillGaps(qcr::ScanAxis::Rows);
  }
  void SetColumns(std::initializer_list<std::initializer_list<int>> columns) {
    m_edgeLists[1].clear();
    for (const auto& positions : columns) {
      qcr::EdgeList edges;
      for (const int pos : positions) edges.push_back({.pos = pos});
      m_edgeLists[1].push_back(edges);
    }
  }
  // Builds the module tables over the lists in an image of the given size.
  qcr::ModuleCentres Tables(int width, int height) {
    m_image = QVMatrix(height, width, 128);
    ModuleSplitter::InitGrid();
    m_binaryImage = QVMatrix(height, width, 0);
    qcr::ModuleCentres centres;
    qcr::BoundaryIndices boundaries;
    EXPECT_TRUE(BuildModuleTables(centres, boundaries));
    return centres;
  }
  // Builds the module tables over the lists and decides the colours from a binary image with the given code boxes,
  // whose grey picture is 40 on code and 200 elsewhere.
  bool DecideColours(int width, int height, std::initializer_list<PixelWindow> code) {
    m_image = QVMatrix(height, width, 200);
    ModuleSplitter::InitGrid();
    m_binaryImage = QVMatrix(height, width, 0);
    for (const PixelWindow& box : code) {
      for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x) {
          m_binaryImage.at(x, y) = 255;
          m_image.at(x, y) = 40;
        }
      }
    }
    qcr::ModuleCentres centres;
    qcr::BoundaryIndices boundaries;
    if (!BuildModuleTables(centres, boundaries)) return false;
    m_nModulePixels = 2;
    QVMatrix output((m_nRows + 2) * 2, (m_nColumns + 2) * 2, 0);
    return DecideModuleColours(output, centres, boundaries);
  }
  std::vector<int> Positions(int row, qcr::ScanAxis axis = qcr::ScanAxis::Rows) const {
    std::vector<int> positions;
    for (const qcr::EdgeCandidate& e : m_edgeLists[static_cast<int>(axis)][row]) positions.push_back(e.pos);
    return positions;
  }
  int Gray(int r, int c) const { return m_moduleGrayImage.at(c, r); }

 private:
  bool DecodeSampledModules(int) override { return false; }
  bool DecodeSplitModules(QVMatrix&, const qcr::ModuleCentres&, const qcr::BoundaryIndices&) override { return false; }
  void AdjustBoundaries(bool) override {}

  std::vector<QVPointF> m_localPoints, m_localSizes;
  int m_localGridSize = 2;
};

TEST(ModuleSplitter, ACountCorrectionThatCannotChangeTheCountEnds) {
  // Three row lines that should hold three column boundaries each; the middle one holds four. The settled stretch
  // starts at the list's last entry, so no entry follows it to be removed: taking a module off its count leaves the
  // list as long as it was.
  RowLists splitter(2, {{0, 30}, {0, 10, 20, 30}, {0, 30}});
  qcr::OpenIntervals open(3);
  open[1][30] = -40;
  qcr::SettledIntervals settled(3);
  settled[1] = {{.start = 30, .modules = 2, .error = 0.5f}};
  EXPECT_TRUE(splitter.Correct(open, settled));
  EXPECT_EQ(splitter.Positions(1).size(), 4u);
}

TEST(ModuleSplitter, StretchesOfAWholeNumberOfModulesAreSplitEvenly) {
  // A module of 20 pixels; entries are (position, mark), mark 0 observed, 1 a first-pass proposal, 5 a later one.
  using Rows = qcr::ScanAxis;
  struct Case {
    const char* name;
    Rows axis;
    std::vector<std::pair<int, int>> entries;
    std::vector<int> positions;
    std::map<int, int> open;
  };
  const std::vector<Case> cases = {
      {"2.15 modules", Rows::Rows, {{20, 0}, {63, 0}}, {20, 42, 63}, {}},
      {"2.25 modules", Rows::Rows, {{20, 0}, {65, 0}}, {20, 65}, {{20, 65}}},
      {"1.25 modules on a row", Rows::Rows, {{20, 0}, {45, 0}}, {20, 45}, {}},
      {"1.25 modules on a column", Rows::Columns, {{20, 0}, {45, 0}}, {20, 45}, {{20, 45}}},
      {"a proposal is trusted on a row", Rows::Rows, {{20, 0}, {30, 1}, {60, 0}}, {20, 30, 60}, {{20, 30}, {30, 60}}},
      {"a proposal is deferred on a column", Rows::Columns, {{20, 0}, {30, 1}, {60, 0}}, {20, 40, 60}, {}},
      // Seven modules: first bridged through the deferred entry two modules on, then five more.
      {"bridged", Rows::Rows, {{20, 0}, {60, 5}, {160, 0}}, {20, 40, 60, 80, 100, 120, 140, 160}, {}},
      // The deferred entry lies five and a half modules on, too far to bridge: the seven modules are split all the
      // same and the entry is dropped.
      {"too far to bridge", Rows::Rows, {{20, 0}, {130, 5}, {160, 0}}, {20, 40, 60, 80, 100, 120, 140, 160}, {}},
      // Six modules are too many to split at once: the stretch goes through the deferred entry, and neither half fits.
      {"six modules", Rows::Rows, {{20, 0}, {65, 5}, {140, 0}}, {20, 65, 140}, {{20, 65}, {65, 140}}},
      // A deferred entry on the trusted one's own position bridges nothing and leaves no open stretch of no length.
      {"deferred on the same spot", Rows::Rows, {{20, 0}, {20, 5}, {160, 0}}, {20, 40, 60, 80, 100, 120, 140, 160}, {}},
  };
  for (const Case& c : cases) {
    RowLists splitter(1, {{}}, 20);
    qcr::OpenIntervals open(1);
    EXPECT_EQ(splitter.Regularise(c.axis, c.entries, open), c.positions) << c.name;
    EXPECT_EQ(open[0], c.open) << c.name;
  }
}

TEST(ModuleSplitter, ALocalModuleSizeAgainstTheImageAxesCountsByItsLength) {
  // A local grid that runs against the image axes gives a module size of (-20, -20): 2.15 modules between 20 and 63.
  for (const auto axis : {qcr::ScanAxis::Rows, qcr::ScanAxis::Columns}) {
    RowLists splitter(1, {{}}, 20);
    splitter.UseLocalModuleSize({-20, -20});
    qcr::OpenIntervals open(1);
    EXPECT_EQ(splitter.Regularise(axis, {{20, 0}, {63, 0}}, open), (std::vector<int>{20, 42, 63}));
    EXPECT_TRUE(open[0].empty());
  }
}

TEST(ModuleSplitter, ASplitStretchLendsItsBoundariesTheCrossPositionOfItsEnd) {
  // A slanted row scan line (its cross position a tenth of the position) and a module of 20 pixels: seven modules
  // bridged through the deferred entry at 60, whose cross position the stretch up to it takes; the rest take 160's.
  RowLists splitter(1, {{}}, 20);
  qcr::OpenIntervals open(1);
  const qcr::EdgeList edges = splitter.RegulariseEdges(
      qcr::ScanAxis::Rows,
      {{.pos = 20, .crossPos = 2}, {.pos = 60, .crossPos = 6, .mark = 5}, {.pos = 160, .crossPos = 16}}, open);
  std::vector<std::pair<int, float>> placed;
  for (const qcr::EdgeCandidate& e : edges) placed.emplace_back(e.pos, e.crossPos);
  EXPECT_EQ(placed, (std::vector<std::pair<int, float>>{
                        {20, 2}, {40, 6}, {60, 6}, {80, 16}, {100, 16}, {120, 16}, {140, 16}, {160, 16}}));
}

TEST(ModuleSplitter, GapsTakeTheBoundariesOfTheirNeighbourLines) {
  // A module of 10 pixels: gaps of 13 pixels (1.3 modules) or more may hide a boundary, and a proposal must lie more
  // than half a module inside the gap. The neighbours' candidates within half a module of each other are averaged in
  // the first and the last gap of a line; inside, the one nearer a whole number of modules from the gap's start wins.
  struct Case {
    const char* name;
    std::initializer_list<int> upper, middle, lower;
    std::vector<int> filled;
  };
  const Case cases[] = {
      {"a gap of 12 pixels", {36}, {30, 42}, {36}, {30, 42}},
      {"a gap of 13 pixels", {36}, {30, 43}, {36}, {30, 36, 43}},
      {"averaged at the ends, nearer a whole module inside",
       {20, 70, 120},
       {50, 100},
       {23, 73, 123},
       {21, 50, 70, 100, 121}},
  };
  for (const Case& c : cases) {
    RowLists splitter(4, {c.upper, c.middle, c.lower});
    splitter.FillRowGapsOnBlank(200);
    EXPECT_EQ(splitter.Positions(1), c.filled) << c.name;
  }
}

TEST(ModuleSplitter, OpenStretchesTakeTheModuleCountsOfTheirNeighbours) {
  // Two stretches of 1.3 module sizes on the middle line, each two modules on both neighbours. The boundary settled
  // in the first stays when the second is settled.
  RowLists splitter(7, {{0, 10, 16, 23, 40, 46, 53, 60}, {0, 10, 23, 40, 53, 60}, {0, 10, 16, 23, 40, 46, 53, 60}});
  qcr::OpenIntervals open(3);
  open[1] = {{10, 23}, {40, 53}};
  qcr::SettledIntervals settled(3);
  splitter.Settle(open, settled);
  EXPECT_EQ(splitter.Positions(1), (std::vector<int>{0, 10, 17, 23, 40, 47, 53, 60}));
  EXPECT_EQ(open[1], (std::map<int, int>{{10, -23}, {40, -53}}));
  ASSERT_EQ(settled[1].size(), 2u);
  EXPECT_EQ(settled[1][1].modules, 2);
}

TEST(ModuleSplitter, AnOpenStretchPrefersTheLowerNeighbourAndItsOwnLengthOnATie) {
  // The middle line's stretch 10..23 (1.3 modules) is open; the lower neighbour sees three modules there.
  struct Case {
    const char* name;
    std::initializer_list<int> upper;
    std::vector<int> settled;
  };
  const Case cases[] = {
      // The upper neighbour sees two modules, as well matched: the lower one's count wins.
      {"equal cost", {0, 10, 16, 23, 60}, {0, 10, 14, 19, 23, 60}},
      // The upper neighbour has boundaries at 5 and 15, equally near 10: the stretch keeps its own rounded length of
      // one module.
      {"tie", {0, 5, 15, 23, 60}, {0, 10, 23, 60}},
  };
  for (const Case& c : cases) {
    RowLists splitter(4, {c.upper, {0, 10, 23, 60}, {0, 10, 14, 18, 23, 60}});
    qcr::OpenIntervals open(3);
    open[1] = {{10, 23}};
    qcr::SettledIntervals settled(3);
    splitter.Settle(open, settled);
    EXPECT_EQ(splitter.Positions(1), c.settled) << c.name;
    EXPECT_EQ(open[1], (std::map<int, int>{{10, -23}})) << c.name;
  }
}

TEST(ModuleSplitter, AModuleWithoutACentreTakesTheBoundariesBeforeItInItsRow) {
  // Both columns are complete, but the second row line ends before the last module, which so gets no centre. It
  // lies in the second row all the same.
  RowLists splitter(2, {{0, 10, 20}, {0, 10}});
  splitter.SetColumns({{0, 10, 20}, {0, 10, 20}});
  ASSERT_TRUE(splitter.DecideColours(30, 30, {{0, 10, 10, 20}}));
  codec::BitMatrix expected(2, 2);
  expected.set(0, 1);
  expected.set(1, 1);
  EXPECT_EQ(splitter.GetBits(), expected);
}

// One row of three columns whose last column list holds a single entry: the row list gains the boundary after its
// last entry, at most as far as the image's edge, and the column list the one after its entry. A module is dark only
// when more than half of it is code.
TEST(ModuleSplitter, CompletesTheListsAtTheirEndsAndDecidesAModuleDarkOnlyAboveHalfItsPixels) {
  RowLists splitter(3, {{0, 10, 20}});
  splitter.SetColumns({{0, 10}, {0, 10}, {0}});
  // Module 0 is six tenths code, module 1 exactly half, module 2 wholly.
  ASSERT_TRUE(splitter.DecideColours(24, 20, {{0, 0, 6, 10}, {10, 0, 15, 10}, {20, 0, 24, 10}}));
  EXPECT_THAT(splitter.Positions(0), ElementsAre(0, 10, 20, 24));
  std::vector<int> lastColumn;
  for (const qcr::EdgeCandidate& e : splitter.GetEdges(qcr::ScanAxis::Columns)[2]) lastColumn.push_back(e.pos);
  EXPECT_THAT(lastColumn, ElementsAre(0, 10));
  codec::BitMatrix expected(3, 1);
  expected.set(0, 0);
  expected.set(2, 0);
  EXPECT_EQ(splitter.GetBits(), expected);
  // The grey value is read at the middle of each module's rectangle: x 5, 15 and 22.
  EXPECT_THAT((std::vector<int>{splitter.Gray(0, 0), splitter.Gray(0, 1), splitter.Gray(0, 2)}),
              ElementsAre(40, 200, 40));
}

TEST(ModuleSplitter, AColumnWithoutItsFullListTakesItsCentresFromADoneNeighbour) {
  using qcr::ScanAxis;
  using Centre = QVPointF;
  {
    // The middle column is filled from the left, the neighbour it prefers: its x from its own row lists and its y
    // from the left column's list, both halved in integers (15 and 5, 16). Its list then gains the boundary its first
    // centre lies before, at min(8 / 1, 22 - 8) = 8 pixels.
    RowLists splitter(3, {{0, 10, 21, 32}, {0, 10, 21}});
    splitter.SetColumns({{0, 11, 21}, {8, 22}, {0, 9, 21}});
    const qcr::ModuleCentres centres = splitter.Tables(40, 30);
    EXPECT_THAT(centres[0], ElementsAre(Centre{5, 5.5f}, Centre{15, 5}, Centre{26.5f, 4.5f}));
    EXPECT_THAT(centres[1], ElementsAre(Centre{5, 16}, Centre{15, 16}, Centre{-1, -1}));
    EXPECT_THAT(splitter.Positions(1, ScanAxis::Columns), ElementsAre(0, 8, 22));
    EXPECT_THAT(splitter.Positions(1), ElementsAre(0, 10, 21));
  }
  {
    // The last column lies past the end of every row list: its x is the neighbour's plus the row's last spacing,
    // 15.5 + 11. The row lists then gain a last boundary at min((30 - 21) / 1, 11) = 9 pixels, and the last column
    // list one at min((30 - 9) / 1, 9).
    RowLists splitter(3, {{0, 10, 21}, {0, 10, 21}});
    splitter.SetColumns({{0, 10, 20}, {0, 10, 20}, {0, 9}});
    const qcr::ModuleCentres centres = splitter.Tables(30, 30);
    EXPECT_THAT(centres[0], ElementsAre(Centre{5, 5}, Centre{15.5f, 5}, Centre{26.5f, 5}));
    EXPECT_THAT(centres[1], ElementsAre(Centre{5, 15}, Centre{15.5f, 15}, Centre{26.5f, 15}));
    EXPECT_THAT(splitter.Positions(0), ElementsAre(0, 10, 21, 30));
    EXPECT_THAT(splitter.Positions(1), ElementsAre(0, 10, 21, 30));
    EXPECT_THAT(splitter.Positions(2, ScanAxis::Columns), ElementsAre(0, 9, 18));
  }
}

// The output cell is the module size over the enlargement, a half rounded up: 6 pixels at a scale of 4 give 2. The
// area is then upright in the output.
TEST(ModuleSplitter, TheOutputCellIsTheModuleSizeOverTheScaleRoundedAndTheAreaStandsUpright) {
  const Picture flat = DrawSymbol(kModuleSplitterSymbol, kModuleSplitterModule, 4);
  const int modules = EncodeBits(kModuleSplitterSymbol).getWidth();
  KnownGridSplitter splitter(flat, modules);
  QVMatrix output;
  qcr::QCR_CodeArea area;
  area.angle = 30;
  ASSERT_TRUE(splitter.SplitModules(area, output, 4));
  EXPECT_EQ(output.GetCols(), (modules + 2) * 2);
  EXPECT_EQ(area.moduleSize, 2.0f);
  EXPECT_EQ(area.angle, 0);
}

TEST(ModuleSplitter, SplitsEveryModuleOfAFlatAndOfAWrinkledSymbol) {
  const Picture flat = DrawSymbol(kModuleSplitterSymbol, kModuleSplitterModule, 4);
  const codec::BitMatrix expected = EncodeBits(kModuleSplitterSymbol);
  const int modules = expected.getWidth();
  for (const double amplitude : {0.0, 0.25 * kModuleSplitterModule}) {
    SCOPED_TRACE(testing::Message() << "wave of " << amplitude);
    const Picture picture{Waved(flat.gray, amplitude, 10 * kModuleSplitterModule), flat.corners};
    KnownGridSplitter splitter(picture, modules);
    QVMatrix output;
    qcr::QCR_CodeArea area;
    ASSERT_TRUE(splitter.SplitModules(area, output, 2));
    EXPECT_TRUE(splitter.decodedSplit);
    EXPECT_EQ(splitter.GetBits(), expected);
    // Cells of half the module size, with a quiet zone of one module.
    const int m = kModuleSplitterModule / 2;
    EXPECT_EQ(output.GetCols(), (modules + 2) * m);
    EXPECT_EQ(output.GetRows(), (modules + 2) * m);
    EXPECT_EQ(
        area.GetVertices(),
        (QuadPoints{
            QVPoint{m, m}, {(modules + 1) * m, m}, {(modules + 1) * m, (modules + 1) * m}, {m, (modules + 1) * m}}));
    EXPECT_EQ(area.moduleSize, static_cast<float>(m));
    for (const auto& list : splitter.GetEdges(qcr::ScanAxis::Columns)) EXPECT_EQ(list.size(), modules + 1u);
  }
}

// A 3 x 3 grid over a blank picture whose sampled decode, grid transform and clock the test decides; it records the
// phases whose boundaries were adjusted.
class ScriptedSplitter final : public ModuleSplitter {
 public:
  struct Script {
    bool transform = true;
    bool sampledDecode = false;
    bool timeUpAfterSampling = false;
  };
  ScriptedSplitter(const Script& script, QVTimeoutChecker& clock)
      : ModuleSplitter(QVMatrix(40, 40, 255), MakeRef<qcr::QCR_CodeArea>(), &clock, 10),
        m_script(script),
        m_clock(clock) {}

  static constexpr QuadPoints kSampledCorners{QVPoint{5, 5}, {35, 5}, {35, 35}, {5, 35}};
  std::vector<bool> adjusted;  // true for the rows

 private:
  void InitGrid() override {
    ModuleSplitter::InitGrid();
    m_binaryImage = QVMatrix(m_image.GetRows(), m_image.GetCols(), 0);
    m_nColumns = m_nRows = 3;
    if (m_script.transform) {
      m_gridTransform = QVTransform::GetPerspectiveTransform({QVPointF{0, 0}, {3, 0}, {3, 3}, {0, 3}},
                                                             {QVPointF{5, 5}, {35, 5}, {35, 35}, {5, 35}});
    }
  }
  bool DecodeSampledModules(int) override {
    if (m_script.timeUpAfterSampling) m_clock = QVTimeoutChecker(0);
    if (m_script.sampledDecode) m_gridCorners = kSampledCorners;
    return m_script.sampledDecode;
  }
  bool DecodeSplitModules(QVMatrix&, const qcr::ModuleCentres&, const qcr::BoundaryIndices&) override { return false; }
  void AdjustBoundaries(bool rowPhase) override { adjusted.push_back(rowPhase); }

  Script m_script;
  QVTimeoutChecker& m_clock;
};

TEST(ModuleSplitter, TheSplitRunTriesTheSampledDecodeFirstAndStopsWhereTheTimeOrTheGridRunsOut) {
  struct Case {
    const char* name;
    ScriptedSplitter::Script script;
    bool split;
    std::vector<bool> adjusted;
  };
  const Case kCases[] = {
      // The sampled decode does not lay scan lines, so it needs no grid transform.
      {"sampled without a transform", {.transform = false, .sampledDecode = true}, true, {}},
      {"no transform to split along", {.transform = false}, false, {}},
      // Once the row search has found the time spent, the rows are not adjusted.
      {"time spent before the row search", {.timeUpAfterSampling = true}, false, {}},
      // A blank picture gives no boundaries to build the module tables from, after both phases.
      {"nothing to split", {}, false, {true, false}},
  };
  for (const Case& c : kCases) {
    QVTimeoutChecker clock;
    ScriptedSplitter splitter(c.script, clock);
    qcr::QCR_CodeArea area;
    const QuadPoints before = area.GetVertices();
    QVMatrix output;
    EXPECT_EQ(splitter.SplitModules(area, output, 1), c.split) << c.name;
    EXPECT_EQ(splitter.adjusted, c.adjusted) << c.name;
    EXPECT_EQ(area.GetVertices(), c.split ? ScriptedSplitter::kSampledCorners : before) << c.name;
  }
}

// A DataMatrix splitter over the picture, its split run at the given enlargement.
struct DataMatrixSplit {
  DataMatrixSplit(const Picture& picture, int scale)
      : area(AreaOf(picture, kModuleSplitterModule)),
        splitter(picture.gray, area, &hints, nullptr, kModuleSplitterModule),
        split(splitter.SplitModules(*area, output, scale)) {}

  QVRef<qcr::QCR_CodeArea> area;
  const qcr::DecodeHints hints;  // without a format specification
  qcr::DMModuleSplitter splitter;
  QVMatrix output;
  bool split;
};

TEST(ModuleSplitter, ASymbolThatSamplesCleanlyIsDecodedBeforeAnySplit) {
  DataMatrixSplit run(DrawSymbol(kModuleSplitterSymbol, kModuleSplitterModule, 6), 1);
  const qcr::DMModuleSplitter& splitter = run.splitter;
  ASSERT_TRUE(run.split);
  EXPECT_TRUE(run.output.empty());
  ASSERT_TRUE(splitter.GetResult());
  EXPECT_EQ(splitter.GetResult()->text, kModuleSplitterText);
  EXPECT_EQ(splitter.GetResult()->errorCorrectionLevel, 5);
  EXPECT_TRUE(splitter.GetEdges(qcr::ScanAxis::Rows).empty());
}

TEST(ModuleSplitter, ADataMatrixSampledAtHalfScaleGivesItsCornersWhereTheAreaIsAndItsRowsFirst) {
  // 12 rows and 26 columns of 6 pixels from (36, 36); the area was enlarged twice for the working image.
  const Picture picture =
      DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = "Twelve by 26", .option2 = 27}, kModuleSplitterModule, 6);
  DataMatrixSplit run(picture, 2);
  const qcr::DMModuleSplitter& splitter = run.splitter;
  ASSERT_TRUE(run.split);
  ASSERT_TRUE(splitter.GetResult());
  const codec::Result& result = *splitter.GetResult();
  EXPECT_EQ(result.text, "Twelve by 26");
  EXPECT_EQ(result.dataMatrixDetails.rows, 12);
  EXPECT_EQ(result.dataMatrixDetails.columns, 26);
  EXPECT_EQ(result.dataMatrixDetails.dataRegionRows, 10);
  EXPECT_EQ(result.dataMatrixDetails.dataRegionColumns, 24);
  EXPECT_EQ(result.dataMatrixDetails.dataRegionCount, 1);
  // The module size and the extent are those of the area, as its corners are.
  EXPECT_EQ(result.moduleSize, kModuleSplitterModule / 2);
  EXPECT_NEAR(result.width, 26 * kModuleSplitterModule / 2, 1);
  ASSERT_EQ(result.points.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const QVPoint corner = splitter.GetResultCorners()[i];
    EXPECT_NEAR(corner.x, picture.corners[i].x, 1) << i;
    EXPECT_NEAR(corner.y, picture.corners[i].y, 1) << i;
    EXPECT_EQ(result.points[i].x, static_cast<float>(corner.x / 2)) << i;
    EXPECT_EQ(result.points[i].y, static_cast<float>(corner.y / 2)) << i;
  }
}

TEST(ModuleSplitter, ADataMatrixSplitThatDoesNotDecodeStillPlacesItsCornersAndFinderRecords) {
  // Waved by half a module the symbol neither samples nor splits into a readable matrix; the corners still lie on
  // its outer module boundaries and the finder records on the centres of modules (3, 3), (3, 22) and (8, 3).
  const Picture flat =
      DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = "Twelve by 26", .option2 = 27}, kModuleSplitterModule, 6);
  const Picture picture{Waved(flat.gray, 0.5 * kModuleSplitterModule, 6 * kModuleSplitterModule), flat.corners};
  DataMatrixSplit run(picture, 2);
  const qcr::DMModuleSplitter& splitter = run.splitter;
  const QVMatrix& output = run.output;
  const qcr::QCR_CodeArea* area = run.area.get();
  EXPECT_FALSE(splitter.GetResult());
  const int m = kModuleSplitterModule;
  EXPECT_EQ(output.GetCols(), 28 * m / 2);
  EXPECT_EQ(output.GetRows(), 14 * m / 2);
  const QVPoint origin = flat.corners[0];
  const QuadPoints outer{origin, origin + QVPoint(26 * m, 0), origin + QVPoint(26 * m, 12 * m),
                         origin + QVPoint(0, 12 * m)};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(splitter.GetResultCorners()[i].x, outer[i].x, 1) << i;
    EXPECT_NEAR(splitter.GetResultCorners()[i].y, outer[i].y, m / 2 + 1) << i;
  }
  const std::array<QVPointF, 4> centres{QVPointF(origin.x + 3.5f * m, origin.y + 3.5f * m),
                                        QVPointF(origin.x + 22.5f * m, origin.y + 3.5f * m), QVPointF(-1, -1),
                                        QVPointF(origin.x + 3.5f * m, origin.y + 8.5f * m)};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(area->qr.finders[i].moduleSize, static_cast<float>(m / 2)) << i;
    EXPECT_NEAR(area->qr.finders[i].centre.x, centres[i].x, 1) << i;
    EXPECT_NEAR(area->qr.finders[i].centre.y, centres[i].y, m / 2 + 1) << i;
  }
}

TEST(ModuleSplitter, AMirroredDataMatrixDecodesWhenTheHintsSayNothingOfMirroring) {
  Picture mirrored = Turned(Mirrored(DrawSymbol(kModuleSplitterSymbol, kModuleSplitterModule, 6)), 90);
  std::ranges::rotate(mirrored.corners, mirrored.corners.begin() + 2);
  DataMatrixSplit run(mirrored, 1);
  ASSERT_TRUE(run.split);
  ASSERT_TRUE(run.splitter.GetResult());
  EXPECT_EQ(run.splitter.GetResult()->text, kModuleSplitterText);
  EXPECT_TRUE(run.splitter.GetResult()->mirrored);
}

TEST(ModuleSplitter, ADataMatrixSplitResultIsRatedBySizeAndCorrectionsAndPlacedByItsCorners) {
  struct Case {
    int side, score, codewords, corrected, confidence;
  };
  // 10 x 10, 80, 2 of 8 corrected: A = 60, T = 100, w = 0.857: 9 + 86. 144 x 144, 90: a penalty of 30 leaves T = 70
  // and w = 0.6: 36 + 42.
  const Case kCases[] = {{10, 80, 8, 2, 95}, {144, 90, 8, 0, 78}};
  for (const Case& c : kCases) {
    const qcr::DMModuleSplitter splitter(QVMatrix(8, 8, 0), MakeRef<qcr::QCR_CodeArea>(), nullptr, nullptr, 6);
    codec::DecoderResult decoded;
    decoded.text = "rated";
    decoded.codewordCount = c.codewords;
    decoded.errorsCorrected = c.corrected;
    const QuadPoints corners{QVPoint{-2, 3}, {40, 3}, {40, 45}, {-2, 45}};
    const QVRef<codec::Result> result = splitter.MakeDataMatrixSplitResult(decoded, codec::BitMatrix(c.side, c.side),
                                                                           corners, 3, c.side, c.side, c.score);
    EXPECT_EQ(result->confidence, c.confidence) << c.side;
    EXPECT_EQ(result->errorCorrectionLevel, 5);
    EXPECT_EQ(result->moduleSize, 3);
    EXPECT_EQ(result->width, 42);
    EXPECT_EQ(result->height, 42);
    EXPECT_EQ(result->angle, 0);
    ASSERT_EQ(result->points.size(), 4u);
    EXPECT_EQ(result->points[0].x, 0);  // a negative coordinate is held at 0
    EXPECT_EQ(result->points[2].x, 40);
    EXPECT_EQ(result->points[2].y, 45);
  }
}

TEST(ModuleSplitter, ADataMatrixSplitThatDoesNotDecodePaintsItsSideCellsOnEveryRow) {
  // Standing, 26 rows of 12 columns, waved so that it does not decode: the cells left and right of all 26 rows,
  // not only of the first 13, show the light quiet zone beside the symbol where the output was black.
  const Picture flat = Turned(
      DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = "Twelve by 26", .option2 = 27}, kModuleSplitterModule, 6),
      90);
  // The area is located clockwise on screen, from the symbol's bottom left that now lies top left.
  const QuadPoints& c = flat.corners;
  const Picture picture{Waved(flat.gray, 0.5 * kModuleSplitterModule, 6 * kModuleSplitterModule),
                        {c[3], c[0], c[1], c[2]}};
  DataMatrixSplit run(picture, 2);
  ASSERT_TRUE(run.split);
  EXPECT_FALSE(run.splitter.GetResult());
  const int m = kModuleSplitterModule / 2;
  ASSERT_EQ(run.output.GetCols(), 14 * m);
  ASSERT_EQ(run.output.GetRows(), 28 * m);
  const auto light = [&](int column, int row) { return run.output.at(column * m + m / 2, row * m + m / 2) > 128; };
  for (int row = 1; row <= 26; ++row) {
    EXPECT_TRUE(light(0, row)) << "left of row " << row - 1;
    EXPECT_TRUE(light(13, row)) << "right of row " << row - 1;
  }
}

}  // namespace
}  // namespace quorvex::test
