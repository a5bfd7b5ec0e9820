#include "symbology/dpm/quick_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/dotted_marks.h"
#include "symbology/datamatrix/decoder.h"
#include "symbology/dpm/dot_shape.h"
#include "symbology/dpm/quick_classification.h"
#include "symbology/dpm/quick_grid.h"

namespace quorvex::qcr::dpm {
namespace {

using test::DotStyle;
using test::DrawDots;
using test::EncodeModules;
using test::TurnedModules;

struct DottedSymbol {
  test::Picture picture;
  QVMatrix binary;
  GridBandLists bands;
};

DottedSymbol Dotted(const QVMatrix& modules, const DotStyle& style = {}) {
  DottedSymbol symbol{.picture = DrawDots(modules, style)};
  symbol.binary = test::Binary(symbol.picture);
  symbol.bands = test::ModuleBands(symbol.picture, modules.GetCols(), modules.GetRows(), style.pixelsPerModule);
  return symbol;
}

QVMatrix DataMatrixModules(const std::string& text, int size = 0) {
  return EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = text, .option2 = size});
}

TEST(DpmQuickPath, ReadsDottedDataMatrixInEveryTurn) {
  const struct Case {
    std::string text;
    int size;  // zint's size number, 0 for the smallest
  } kCases[] = {{"A1", 0}, {"DPM 0815-4711", 0}, {"two regions 1234567890 abcdefghij", 0}, {"oblong", 25}};
  for (const Case& c : kCases) {
    for (int turns = 0; turns < 4; ++turns) {
      SCOPED_TRACE(c.text + " turned " + std::to_string(turns));
      const DottedSymbol symbol = Dotted(TurnedModules(DataMatrixModules(c.text, c.size), turns));
      const QuickGrid grid(symbol.binary, symbol.picture.gray, symbol.bands);
      // The code names how far the symbol is turned clockwise from its timing sides at the top and the right.
      EXPECT_EQ(static_cast<int>(grid.Turn()), turns);
      const auto read = ReadQuickPath(symbol.binary, symbol.picture.gray, symbol.bands);
      ASSERT_TRUE(read);
      EXPECT_EQ(read->decoded.text, c.text);
    }
  }
}

// Redraws the dot of a module smaller, as a worn tool leaves it.
void ShrinkDot(DottedSymbol& symbol, int column, int row, int pitch, double share) {
  const QVPoint cell = symbol.picture.corners[0] + QVPoint(column * pitch, row * pitch);
  const double centre = pitch / 2.0;
  for (int y = 0; y < pitch; ++y) {
    for (int x = 0; x < pitch; ++x) {
      const bool inDot = std::hypot(x + 0.5 - centre, y + 0.5 - centre) <= share * pitch / 2;
      symbol.picture.gray.at(cell + QVPoint(x, y)) = inDot ? 60 : 170;
    }
  }
  symbol.binary = test::Binary(symbol.picture);
}

TEST(DpmQuickPath, ReadsWithWornDotsVariedAsDoubtful) {
  const QVMatrix modules = DataMatrixModules("worn dots 42");
  DottedSymbol symbol = Dotted(modules);
  int worn = 0;
  for (int y = 1; y + 1 < modules.GetRows(); ++y) {
    for (int x = 1; x + 1 < modules.GetCols(); ++x) {
      if (modules.at(x, y) == kInk && (x + y) % 5 == 0 && worn++ < 6) ShrinkDot(symbol, x, y, 10, 0.45);
    }
  }
  QuickGrid grid(symbol.binary, symbol.picture.gray, symbol.bands);
  EXPECT_GT(ClassifyQuickCells(grid).size(), 0u);
  const auto read = ReadQuickPath(symbol.binary, symbol.picture.gray, symbol.bands);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->decoded.text, "worn dots 42");
}

TEST(DpmQuickPath, ClassifiesCellsAgainstTheTimingLevels) {
  const QVMatrix modules = DataMatrixModules("A1");
  const DottedSymbol symbol = Dotted(modules);
  QuickGrid grid(symbol.binary, symbol.picture.gray, symbol.bands);
  EXPECT_GT(grid.DarkTimingLevel(), 0.4f);
  EXPECT_LT(grid.LightTimingLevel(), 0.05f);
  EXPECT_EQ(ClassifyQuickCells(grid).size(), 0u);
  for (int y = 0; y < modules.GetRows(); ++y) {
    for (int x = 0; x < modules.GetCols(); ++x) {
      EXPECT_EQ(grid.Bits().get(x, y), modules.at(x, y) == kInk) << x << "," << y;
    }
  }
}

// Redraws one module of a 10 px grid as a round dot of the given radius (in half pitches) or, for a negative value,
// as a mark over that many pixel columns from the module's left side.
void RedrawModule(DottedSymbol& symbol, int column, int row, double shape) {
  const QVPoint cell = symbol.picture.corners[0] + QVPoint(column * 10, row * 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool mark = shape > 0 ? std::hypot(x + 0.5 - 5, y + 0.5 - 5) <= shape * 5 : x < -shape;
      symbol.picture.gray.at(cell + QVPoint(x, y)) = mark ? 60 : 170;
    }
  }
  symbol.binary = test::Binary(symbol.picture);
}

TEST(DpmQuickPath, CallsADataCellSetClearOrDoubtfulByItsDistanceToTheTimingLevels) {
  const struct Case {
    const char* name;
    double shape;
    QuickModule module;
  } kCases[] = {
      {"full dot", 0.8, QuickModule::Set},
      {"mark over half the cell", -5, QuickModule::Set},  // more than two thirds of the dark level
      {"mark over four pixels", -4, QuickModule::Ambiguous},
      {"mark over three pixels", -3, QuickModule::Ambiguous},  // just over 1 / 3.3 of the dark level
      {"small round dot", 0.35, QuickModule::Ambiguous},       // light-looking, but its rim rings the centre
      {"bare", 0, QuickModule::Clear},
  };
  const QVMatrix modules = DataMatrixModules("A1");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DottedSymbol symbol = Dotted(modules);
    RedrawModule(symbol, 4, 4, c.shape);
    QuickGrid grid(symbol.binary, symbol.picture.gray, symbol.bands);
    const std::vector<GridPosition> doubtful = ClassifyQuickCells(grid);
    EXPECT_EQ(grid.ModuleAt(4, 4), static_cast<uint8_t>(c.module));
    EXPECT_EQ(grid.Bits().get(4, 4), c.module == QuickModule::Set);
    const bool listed = std::ranges::any_of(doubtful, [](GridPosition p) { return p.row == 4 && p.column == 4; });
    EXPECT_EQ(listed, c.module == QuickModule::Ambiguous);
  }
}

TEST(DpmQuickPath, JudgesADoubtfulCellByTheShapeOfWhatItHolds) {
  const struct Case {
    const char* name;
    double radius;  // of a round dot in half pitches; 0 for none
    int speck;      // side of a square speck at the cell's top left corner; 0 for none
    bool set;
  } kCases[] = {
      {"worn dot", 0.5, 0, true},
      {"half worn dot", 0.6, 0, true},
      {"bare", 0, 0, false},
      {"speck in the corner", 0, 3, false},
  };
  const QVMatrix modules = DataMatrixModules("A1");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DottedSymbol symbol = Dotted(modules);
    RedrawModule(symbol, 4, 4, c.radius);
    for (int y = 0; y < c.speck; ++y) {
      for (int x = 0; x < c.speck; ++x)
        symbol.picture.gray.at(symbol.picture.corners[0] + QVPoint(41 + x, 41 + y)) = 60;
    }
    symbol.binary = test::Binary(symbol.picture);
    QuickGrid grid(symbol.binary, symbol.picture.gray, symbol.bands);
    ClassifyQuickCells(grid);
    // The outer cell is passed over: it stays doubtful and is not varied.
    const std::vector<DpmCell*> processed = ScoreAmbiguousCells(grid, {{4, 4}, {0, 3}});
    ASSERT_EQ(processed.size(), 1u);
    EXPECT_EQ(processed[0], &grid.Cell(4, 4));
    EXPECT_EQ(processed[0]->PrefersSetBit(), c.set);
    EXPECT_EQ(grid.Bits().get(4, 4), c.set);
    EXPECT_EQ(grid.ModuleAt(4, 4), static_cast<uint8_t>(c.set ? QuickModule::Set : QuickModule::Clear));
  }
}

TEST(DpmQuickPath, JudgesADoubtfulCellAboutTheMiddleOfItsWidenedCrop) {
  // The surface of cell (4, 4) looks bare, but the binary image holds a dot there with a pinhole at the cell's own
  // middle pixel. The crop's middle lies half a pixel further on, on the dot, so the dot encloses it.
  DottedSymbol symbol = Dotted(DataMatrixModules("A1"));
  RedrawModule(symbol, 4, 4, 0);
  const QVPoint cell = symbol.picture.corners[0] + QVPoint(40, 40);
  for (int y = -10; y < 20; ++y) {
    for (int x = -10; x < 20; ++x) {
      const bool dot = std::hypot(x + 0.5 - 5, y + 0.5 - 5) <= 4.5 && !(x == 5 && y == 5);
      symbol.binary.at(cell + QVPoint(x, y)) = dot ? 255 : 0;
    }
  }
  QuickGrid grid(symbol.binary, symbol.picture.gray, symbol.bands);
  ClassifyQuickCells(grid);
  const std::vector<DpmCell*> processed = ScoreAmbiguousCells(grid, {{4, 4}});
  ASSERT_EQ(processed.size(), 1u);
  EXPECT_TRUE(processed[0]->PrefersSetBit());
}

TEST(DpmQuickPath, JudgesADoubtfulCellAtTheImageEdgeAboutTheMiddleOfItsWholeWidenedCrop) {
  // The image is cut at the left side of column 1, so the widened crop of cell (4, 1) loses a pixel column. Its
  // surface looks bare; the binary image holds a dot with a pinhole one pixel right of the crop's middle, where the
  // middle of the cut crop would lie: the dot still encloses the middle of the whole widened cell.
  const QVMatrix modules = DataMatrixModules("A1");
  DottedSymbol symbol = Dotted(modules);
  RedrawModule(symbol, 1, 4, 0);
  const int cut = symbol.picture.corners[0].x + 10;
  const QVRect kept{cut, 0, symbol.binary.GetCols() - cut, symbol.binary.GetRows()};
  test::Picture picture{.gray = symbol.picture.gray.Crop(kept), .corners = symbol.picture.corners};
  for (QVPoint& corner : picture.corners) corner.x -= cut;
  QVMatrix binary = symbol.binary.Crop(kept);
  const QVPoint cell = picture.corners[0] + QVPoint(10, 40);
  for (int y = -10; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool dot = std::hypot(x + 0.5 - 5, y + 0.5 - 5) <= 4 && !(x == 7 && y == 6);
      binary.at(cell + QVPoint(x, y)) = dot ? 255 : 0;
    }
  }
  const GridBandLists bands = test::ModuleBands(picture, modules.GetCols(), modules.GetRows(), 10);
  QuickGrid grid(binary, picture.gray, bands);
  ClassifyQuickCells(grid);
  const std::vector<DpmCell*> processed = ScoreAmbiguousCells(grid, {{4, 1}});
  ASSERT_EQ(processed.size(), 1u);
  EXPECT_TRUE(processed[0]->PrefersSetBit());
}

TEST(DpmQuickPath, ListsADoubtfulCellOutsideTheImageAsClearWithoutJudgingIt) {
  // The grid's columns are laid far left of the image: the widened crop of cell (4, 4) holds no pixel of it.
  const QVMatrix modules = DataMatrixModules("A1");
  DottedSymbol symbol = Dotted(modules);
  test::Picture shifted = symbol.picture;
  shifted.corners[0].x -= 1000;
  symbol.bands = test::ModuleBands(shifted, modules.GetCols(), modules.GetRows(), DotStyle{}.pixelsPerModule);
  QuickGrid grid(symbol.binary, symbol.picture.gray, symbol.bands);
  grid.Cell(4, 4).SetPreferredBit(1);
  const uint8_t before = grid.ModuleAt(4, 4);
  const std::vector<DpmCell*> processed = ScoreAmbiguousCells(grid, {{4, 4}});
  ASSERT_EQ(processed.size(), 1u);
  EXPECT_EQ(processed[0], &grid.Cell(4, 4));
  EXPECT_FALSE(processed[0]->PrefersSetBit());
  EXPECT_EQ(grid.ModuleAt(4, 4), before);
  EXPECT_FALSE(grid.Bits().get(4, 4));
}

TEST(DpmQuickPath, CallsADoubtfulCellClearWhenItsScoresEndEven) {
  // On a 20 px grid the crop of cell (4, 4) runs from 4 pixels before the cell, 29 pixels wide. Its binary image
  // holds a toothed cup above the crop's middle, open towards it: the long arc inside the cup speaks against a dot
  // (clear 50) and nothing for one. The cell's grey is dark, which adds 50 for a dot: even scores give a clear cell.
  const QVMatrix modules = DataMatrixModules("A1");
  DottedSymbol symbol = Dotted(modules, {.pixelsPerModule = 20});
  const QVPoint crop = symbol.picture.corners[0] + QVPoint(76, 76);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) symbol.picture.gray.at(crop + QVPoint(4 + x, 4 + y)) = 60;
  }
  for (int y = 0; y < 29; ++y) {
    for (int x = 0; x < 29; ++x) {
      const bool arm = (x >= 2 && x <= 3) || (x >= 25 && x <= 26);
      const bool bar = y <= 2 || (y <= 4 && x % 2 == 1);  // with teeth hanging from it
      const bool cup = x >= 2 && x <= 26 && y >= 1 && (bar || (y <= 8 && arm));
      symbol.binary.at(crop + QVPoint(x, y)) = cup ? 255 : 0;
    }
  }
  QuickGrid grid(symbol.binary, symbol.picture.gray, symbol.bands);
  ClassifyQuickCells(grid);
  const QVMatrix cropped = symbol.binary.Crop({crop.x, crop.y, 29, 29});
  const DotShapeScores scores = ScoreDotShape(cropped, {14.5f, 14.5f});
  EXPECT_EQ(scores.set, 0);
  EXPECT_EQ(scores.clear, 50);
  const std::vector<DpmCell*> processed = ScoreAmbiguousCells(grid, {{4, 4}});
  ASSERT_EQ(processed.size(), 1u);
  EXPECT_FALSE(processed[0]->PrefersSetBit());
}

TEST(DpmQuickPath, VariesTheDoubtfulCellsUntilTheSymbolDecodes) {
  // Dots worn down to a sliver at their left side look doubtful, and their shape speaks for bare surface.
  const QVMatrix modules = DataMatrixModules("worn slivers");
  DottedSymbol symbol = Dotted(modules);
  int worn = 0;
  for (int y = 1; y + 1 < modules.GetRows(); ++y) {
    for (int x = 1; x + 1 < modules.GetCols(); ++x) {
      if (modules.at(x, y) == kInk && (x + 2 * y) % 3 == 0 && worn < 10) {
        RedrawModule(symbol, x, y, -3);
        ++worn;
      }
    }
  }
  QuickGrid grid(symbol.binary, symbol.picture.gray, symbol.bands);
  const std::vector<DpmCell*> doubtful = ScoreAmbiguousCells(grid, ClassifyQuickCells(grid));
  const auto wrong = std::ranges::count_if(doubtful, [&](const DpmCell* cell) {
    return cell->PrefersSetBit() != (modules.at(cell->outputColumn, cell->outputRow) == kInk);
  });
  EXPECT_GT(wrong, 5);
  // With every doubtful cell at its preferred value the symbol holds more errors than it can correct.
  EXPECT_FALSE(codec::datamatrix::DecodeDataMatrixEcc200(grid.Bits(), MM_BOTH));
  const auto read = ReadQuickPath(symbol.binary, symbol.picture.gray, symbol.bands);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->decoded.text, "worn slivers");
}

TEST(DpmQuickPath, PaintsTheInnerBordersOfTheDataRegionsAsTheSymbolHasThem) {
  const QVMatrix modules = DataMatrixModules("four regions", 10);  // 32 x 32
  const DottedSymbol symbol = Dotted(modules);
  QuickGrid grid(symbol.binary, symbol.picture.gray, symbol.bands);
  ASSERT_TRUE(grid.RegionSize());
  const auto [regionRows, regionColumns] = *grid.RegionSize();
  ASSERT_LT(regionColumns, modules.GetCols());
  ClassifyQuickCells(grid);
  int checked = 0;
  for (int y = 0; y < modules.GetRows(); ++y) {
    for (int x = 0; x < modules.GetCols(); ++x) {
      const int rr = y % regionRows;
      const int cc = x % regionColumns;
      if (rr != 0 && cc != 0 && rr != regionRows - 1 && cc != regionColumns - 1) continue;
      EXPECT_EQ(grid.ModuleAt(x, y), modules.at(x, y) == kInk ? 0 : 255) << x << "," << y;
      ++checked;
    }
  }
  EXPECT_GT(checked, 4 * modules.GetCols());
}

TEST(DpmQuickPath, FindsNoDataMatrixSizeForAnOddGrid) {
  const QVMatrix modules = EncodeModules({.symbology = BARCODE_QRCODE, .data = "QR on metal"});
  const DottedSymbol symbol = Dotted(modules);
  QuickGrid grid(symbol.binary, symbol.picture.gray, symbol.bands);
  EXPECT_FALSE(grid.RegionSize());
  EXPECT_TRUE(ClassifyQuickCells(grid).empty());
  EXPECT_FALSE(ReadQuickPath(symbol.binary, symbol.picture.gray, symbol.bands));
}

// An 8 x 8 grid of bare cells with dots at the listed (column, row) places.
QVMatrix HandGrid(std::initializer_list<std::pair<int, int>> dots, int columns = 8) {
  QVMatrix modules(8, columns, static_cast<uint8_t>(255 - kInk));
  for (auto [x, y] : dots) modules.at(x, y) = kInk;
  return modules;
}

QVMatrix Transposed(const QVMatrix& modules) {
  QVMatrix out(modules.GetCols(), modules.GetRows());
  for (int y = 0; y < modules.GetRows(); ++y) {
    for (int x = 0; x < modules.GetCols(); ++x) out.at(y, x) = modules.at(x, y);
  }
  return out;
}

TEST(DpmQuickPath, TakesTheRowAndColumnThatVaryMoreWithinWholePairsAsTheTimingSides) {
  const struct Case {
    const char* name;
    QVMatrix modules;
    GridTurn turn;
  } kCases[] = {
      // Nothing varies: the ties keep the top row and the left column.
      {"bare", HandGrid({}), GridTurn::ThreeQuarters},
      // The top row changes three times but never within a pair (0, 1), (2, 3), ...; the bottom row once within one.
      {"steps between pairs", HandGrid({{2, 0}, {3, 0}, {6, 0}, {7, 0}, {0, 7}}), GridTurn::Half},
      // Nine columns: the last one pairs with none, so its dot leaves the bottom row even with the top.
      {"odd last column", HandGrid({{8, 7}}, 9), GridTurn::Upright},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const DottedSymbol symbol = Dotted(c.modules);
    const QuickGrid grid(symbol.binary, symbol.picture.gray, symbol.bands);
    EXPECT_EQ(grid.Turn(), c.turn);
  }
}

TEST(DpmQuickPath, ReadsAMirroredOblongSymbolWithItsDataRegionsAcross) {
  // Mirrored at its diagonal, a 16 x 48 symbol lies 48 modules high with its timing sides at the bottom and the left.
  const QVMatrix modules = Transposed(DataMatrixModules("mirrored oblong", 30));
  ASSERT_EQ(modules.GetRows(), 48);
  const DottedSymbol symbol = Dotted(modules, {.pixelsPerModule = 8});
  const QuickGrid grid(symbol.binary, symbol.picture.gray, symbol.bands);
  EXPECT_EQ(grid.Turn(), GridTurn::Half);
  ASSERT_TRUE(grid.RegionSize());
  EXPECT_EQ(*grid.RegionSize(), std::pair(24, 16));
  const auto read = ReadQuickPath(symbol.binary, symbol.picture.gray, symbol.bands);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->decoded.text, "mirrored oblong");
  EXPECT_TRUE(read->decoded.mirrored);
}

TEST(DpmQuickPath, InsetsCellQuadsByPixelsOrShares) {
  const DottedSymbol symbol = Dotted(DataMatrixModules("A1"), {.pixelsPerModule = 12});
  const QuickGrid grid(symbol.binary, symbol.picture.gray, symbol.bands);
  const QVPoint corner = symbol.picture.corners[0];
  EXPECT_EQ(grid.BuildCellQuad(0, 0, 1.0f).GetVertex(0), corner + QVPoint(1, 1));
  EXPECT_EQ(grid.BuildCellQuad(0, 0, 0.25f).GetVertex(0), corner + QVPoint(3, 3));
  EXPECT_EQ(grid.BuildCellQuad(0, 0, 0.75f).GetVertex(2), corner + QVPoint(9, 9));
}

}  // namespace
}  // namespace quorvex::qcr::dpm
