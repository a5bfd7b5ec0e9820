/*
 * Checks the pure helper functions under the lattice search, without an image or a search object.
 * One test ties the module-to-character numbering, the fixed colours and the character ranges
 * together, so that the mappings must agree in both directions. The other feeds small hand-made
 * lists to the overlap, median and level-limit helpers.
 */
#include <gtest/gtest.h>

#include "symbology/oned/deblur/lattice/lattice_records.h"

namespace quorvex::qcr {
namespace {

TEST(LatticeLayout, NumbersCharactersAndFixesGuardAndEdgeColours) {
  struct Module {
    int module;
    int character;
    int colour;
  };
  // Colour -1 marks a module the layout leaves open. Left-half characters start light and end dark
  // (3 and 9), right-half ones the reverse (50 and 56).
  const Module kEan13[] = {{0, 0, 1},  {1, 0, 0},   {2, 0, 1},   {3, 1, 0},  {5, 1, -1}, {9, 1, 1},
                           {10, 2, 0}, {44, 6, 1},  {45, 7, 0},  {46, 7, 1}, {49, 7, 0}, {50, 8, 1},
                           {56, 8, 0}, {91, 13, 0}, {92, 14, 1}, {94, 14, 1}};
  for (const Module& m : kEan13) {
    EXPECT_EQ(EanCharacterOfModule(m.module, -1, BF_EAN_13), m.character) << m.module;
    EXPECT_EQ(EanExpectedModuleColour(m.module, -1, BF_EAN_13), m.colour) << m.module;
  }
  EXPECT_EQ(EanExpectedModuleColour(10, 0, BF_UPC_E), -1);
  EXPECT_FALSE(IsEanGuardModule(0, 0, BF_UPC_E));

  // Every module lies in the range of its own character, in all layouts.
  struct Layout {
    BarcodeFormat format;
    int direction;
  };
  for (const Layout l : {Layout{BF_EAN_13, -1}, Layout{BF_EAN_8, -1}, Layout{BF_UPC_E, 0}, Layout{BF_UPC_E, 1}}) {
    for (int m = 0; m < EanModuleCount(l.format); ++m) {
      // Reset for each module, so a range left from the previous one cannot pass.
      int first = -1;
      int last = -1;
      ASSERT_TRUE(
          EanCharacterModuleRange(EanCharacterOfModule(m, l.direction, l.format), first, last, l.format, l.direction));
      EXPECT_TRUE(first <= m && m <= last) << l.format << " " << m;
    }
  }
  int first = 0;
  int last = 0;
  // In direction 1 the six-module guard leads: digits fill modules 6 to 47, and the three-module
  // guard ends the symbol.
  EanCharacterModuleRange(1, first, last, BF_UPC_E, 1);
  EXPECT_EQ(first, 6);
  EXPECT_EQ(last, 12);
  EanCharacterModuleRange(7, first, last, BF_UPC_E, 1);
  EXPECT_EQ(first, 48);
  EXPECT_EQ(last, 50);
}

TEST(LatticeLayout, OrdersOverlapsAndSplitsLevels) {
  ModuleGrid modules(3);
  for (int i = 0; i < 3; ++i) {
    modules[i].firstPixel = 4 * i;
    modules[i].lastPixel = 4 * i + 3;
  }
  std::vector<ModuleOverlap> overlaps;
  // Samples 3 to 8 cover one, four and one samples of the modules; the largest overlap comes
  // first, and the tie keeps module order.
  CollectOverlappingModules(modules, 3, 8, overlaps);
  EXPECT_EQ(overlaps, (std::vector<ModuleOverlap>{{1, 4}, {0, 1}, {2, 1}}));

  std::vector<IndexedValue> levels{{0, 10}, {1, 40}, {2, 20}, {3, 30}};
  std::vector<IndexedValue> none;
  // An even count averages the middle two, 20 and 30.
  EXPECT_FLOAT_EQ(MedianLevel(levels), 25.0f);
  EXPECT_FLOAT_EQ(MedianLevel(none), 0.0f);

  std::vector<IndexedValue> narrow{{0, 150}};
  std::vector<IndexedValue> wide{{1, 200}};
  // 165 lies 0.3 of the way from 150 to 200.
  EXPECT_FLOAT_EQ(LatticeLevelLimit(narrow, wide, 1, 0.9f, 0.9f), 165.0f);
  std::vector<IndexedValue> light{{0, 80}};
  std::vector<IndexedValue> lighter{{1, 0}};
  // A light limit lies below the narrow light median, by a quarter of the way to the wide median at least.
  EXPECT_FLOAT_EQ(LatticeLevelLimit(light, lighter, 0, 0.6f, 0.6f), 60.0f);
}

}  // namespace
}  // namespace quorvex::qcr
