#include <gmock/gmock.h>

#include <algorithm>
#include <tuple>

#include "rectify/datamatrix_complementer.h"
#include "support/matrix_codes.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::AreaOf;
using quorvex::test::DrawSymbol;
using quorvex::test::Picture;

constexpr int kDatamatrixComplementerModule = 4;

struct DataMatrixScene {
  Picture picture;
  QVRef<QCR_CodeArea> area;
  QuadPoints truth;  // the outermost pixels of the symbol
};

// A square symbol of 16 or 32 modules; its timing sides are edges 0 and 1, as classification leaves them.
DataMatrixScene DatamatrixComplementerScene(int size) {
  DataMatrixScene scene{
      DrawSymbol(
          {.symbology = BARCODE_DATAMATRIX, .data = "SIDES " + std::to_string(size), .option2 = size == 32 ? 10 : 4},
          kDatamatrixComplementerModule, 4),
      nullptr,
      {}};
  scene.area = AreaOf(scene.picture, kDatamatrixComplementerModule);
  scene.area->format = BarcodeFormatContainer(family::kDataMatrix);
  scene.truth = scene.area->GetVertices();
  auto& sides = scene.area->dataMatrix.sides;
  sides[0].type = sides[1].type = SideType::Timing;
  sides[2].type = sides[3].type = SideType::Solid;
  return scene;
}

// The bottom side as a bad bound would leave it, some modules inside the symbol.
void DamageBottomSide(DataMatrixScene& scene, int modules) {
  QuadPoints vertices = scene.area->GetVertices();
  vertices[2].y -= modules * kDatamatrixComplementerModule;
  vertices[3].y -= modules * kDatamatrixComplementerModule;
  scene.area->SetVertices(vertices);
  scene.area->dataMatrix.sides[2].type = SideType::Unknown;
}

bool DatamatrixComplementerComplement(DataMatrixScene& scene) {
  return DataMatrixComplementer(scene.picture.gray, *scene.area, nullptr, kDatamatrixComplementerModule)
      .ComplementDataMatrix();
}

void ExpectVerticesNearTruth(const DataMatrixScene& scene) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_LT(scene.area->GetVertex(i).DistanceTo(scene.truth[i]), kDatamatrixComplementerModule) << "vertex " << i;
  }
}

TEST(DataMatrixComplementer, RebuildsAnUndeterminedSideFromItsOpposite) {
  for (const int size : {16, 32}) {
    SCOPED_TRACE(testing::Message() << size << " modules");
    DataMatrixScene scene = DatamatrixComplementerScene(size);
    DamageBottomSide(scene, 3);
    ASSERT_TRUE(DatamatrixComplementerComplement(scene));
    ExpectVerticesNearTruth(scene);
    EXPECT_EQ(scene.area->dataMatrix.rows, size);
    EXPECT_EQ(scene.area->dataMatrix.columns, size);
    EXPECT_THAT(scene.area->dataMatrix.refineEdge, testing::ElementsAre(true, true, false, true));
  }
}

// Classification leaves an area with one leg of the L undetermined in the order it was located in. The side is rebuilt
// and the area starts at the corner that puts the L along its bottom and left edges, as the sampler expects.
TEST(DataMatrixComplementer, TurnsAnAreaWithOneLegOfTheLToTheSamplersOrder) {
  constexpr int kBottom = 2, kLeft = 3;
  for (const auto& [size, damaged, start] : {std::tuple{16, kBottom, 1},
                                             {16, kBottom, 2},
                                             {16, kBottom, 3},
                                             {16, kLeft, 1},
                                             {16, kLeft, 2},
                                             {16, kLeft, 3},
                                             {32, kBottom, 3},
                                             {32, kLeft, 1}}) {
    SCOPED_TRACE(testing::Message() << size << " modules, side " << damaged << " damaged, located from corner "
                                    << start);
    DataMatrixScene scene = DatamatrixComplementerScene(size);
    QuadPoints vertices = scene.truth;
    const int inward = 3 * kDatamatrixComplementerModule;
    for (const int corner : {damaged, (damaged + 1) % 4}) {
      (damaged == kBottom ? vertices[corner].y : vertices[corner].x) += damaged == kBottom ? -inward : inward;
    }
    scene.area->SetVertices(vertices);
    scene.area->dataMatrix.sides[damaged].type = SideType::Unknown;
    scene.area->ReorderVertices(start);
    std::ranges::rotate(scene.area->dataMatrix.sides, scene.area->dataMatrix.sides.begin() + start);

    ASSERT_TRUE(DatamatrixComplementerComplement(scene));
    ExpectVerticesNearTruth(scene);
    const auto& sides = scene.area->dataMatrix.sides;
    EXPECT_EQ(sides[0].type, SideType::Timing);
    EXPECT_EQ(sides[1].type, SideType::Timing);
    EXPECT_EQ(sides[5 - damaged].type, SideType::Solid);
    EXPECT_FALSE(scene.area->dataMatrix.refineEdge[damaged]);
    EXPECT_TRUE(scene.area->dataMatrix.refineEdge[5 - damaged]);
    EXPECT_EQ(scene.area->dataMatrix.rows, size);
    EXPECT_EQ(scene.area->dataMatrix.columns, size);
  }
}

TEST(DataMatrixComplementer, LeavesAnAreaOfAKnownSizeAlone) {
  DataMatrixScene scene = DatamatrixComplementerScene(16);
  ASSERT_TRUE(DatamatrixComplementerComplement(scene));
  EXPECT_EQ(scene.area->GetVertices(), scene.truth);
  EXPECT_EQ(scene.area->dataMatrix.rows, 0);
  EXPECT_THAT(scene.area->dataMatrix.refineEdge, testing::Each(true));
}

TEST(DataMatrixComplementer, ATimingSideWithAnOddCountIsRebuilt) {
  // The top side lies a module too high, so the rows count odd.
  DataMatrixScene scene = DatamatrixComplementerScene(16);
  QuadPoints vertices = scene.area->GetVertices();
  vertices[0].y -= kDatamatrixComplementerModule;
  vertices[1].y -= kDatamatrixComplementerModule;
  scene.area->SetVertices(vertices);
  ASSERT_TRUE(DatamatrixComplementerComplement(scene));
  EXPECT_EQ(scene.area->dataMatrix.sides[0].type, SideType::Unknown);
  EXPECT_FALSE(scene.area->dataMatrix.refineEdge[0]);
  ExpectVerticesNearTruth(scene);
}

TEST(DataMatrixComplementer, ATimingSideWithoutRunsIsDemoted) {
  DataMatrixScene scene = DatamatrixComplementerScene(16);
  // Paint over the top timing pattern.
  const QVPoint top = scene.truth[0];
  for (int y = top.y; y < top.y + 2 * kDatamatrixComplementerModule; ++y) {
    for (int x = top.x; x <= scene.truth[1].x; ++x) scene.picture.gray.at(x, y) = 255;
  }
  DatamatrixComplementerComplement(scene);
  EXPECT_EQ(scene.area->dataMatrix.sides[0].type, SideType::Unknown);
  EXPECT_EQ(scene.area->dataMatrix.sides[1].type, SideType::Timing);
}

TEST(DataMatrixComplementer, ATimingSideKeepsItsRunsAcrossSpecks) {
  // A dark speck of one pixel in each light module of the top timing pattern, on the row that the side is probed on.
  DataMatrixScene scene = DatamatrixComplementerScene(16);
  const int y = scene.truth[0].y + (kDatamatrixComplementerModule + 1) / 2;
  for (int x = scene.truth[0].x + kDatamatrixComplementerModule + 1; x < scene.truth[1].x;
       x += 2 * kDatamatrixComplementerModule) {
    scene.picture.gray.at(x, y) = 0;
  }
  ASSERT_TRUE(DatamatrixComplementerComplement(scene));
  EXPECT_EQ(scene.area->dataMatrix.sides[0].type, SideType::Timing);
  EXPECT_EQ(scene.area->GetVertices(), scene.truth);
}

TEST(DataMatrixComplementer, RefusesAreasItCannotWorkOn) {
  DataMatrixScene outside = DatamatrixComplementerScene(16);
  DamageBottomSide(outside, 3);
  QuadPoints vertices = outside.area->GetVertices();
  vertices[0].x = -5;
  outside.area->SetVertices(vertices);
  EXPECT_FALSE(DatamatrixComplementerComplement(outside));
  EXPECT_EQ(outside.area->GetVertex(0).x, -5);

  DataMatrixScene unmeasured = DatamatrixComplementerScene(16);
  EXPECT_FALSE(DataMatrixComplementer(unmeasured.picture.gray, *unmeasured.area, nullptr, 0).ComplementDataMatrix());
}

TEST(DataMatrixComplementer, BalancesTheColoursOfTimingRuns) {
  // Runs of 4 with one long dark run in the middle, which the estimate leaves out.
  QVMatrix line(1, 60, 0);
  for (int x = 0; x < 60; ++x) line.at(x, 0) = (x / 4) % 2 == 0 || (x >= 24 && x < 36) ? 255 : 0;
  const QV_BinaryImageProbeLine probe(line, {0, 0}, {59, 0});
  EXPECT_NEAR(DataMatrixComplementer::EstimateModuleSizeFromRuns(probe, 4.0f), 4.0f, 0.01f);
}

}  // namespace
}  // namespace quorvex::qcr
