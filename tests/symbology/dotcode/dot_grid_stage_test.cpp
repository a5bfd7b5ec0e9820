#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "codemodel/code_area.h"
#include "support/dot_codes.h"
#include "support/symbols.h"
#include "symbology/dotcode/dotcode_deblurrer.h"
#include "symbology/dotcode/sampler.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::DotPicture;
using quorvex::test::DrawDots;
using quorvex::test::EncodeModules;

constexpr char kData[] = "Lattice 2026";
constexpr int kPitch = 8;

// A grey picture of black dots of 0.8 modules on white, in a quiet zone of four modules, with its module matrix.
struct DotGridStageDotScene {
  QVMatrix modules;
  QVMatrix grey;
  std::vector<QVPoint> centres;
  QuadPoints corners;
};

QVMatrix MirroredModules(const QVMatrix& modules) {
  QVMatrix mirrored = modules.Clone();
  for (int y = 0; y < modules.GetRows(); ++y) {
    for (int x = 0; x < modules.GetCols(); ++x) mirrored.at(modules.GetCols() - 1 - x, y) = modules.at(x, y);
  }
  return mirrored;
}

DotGridStageDotScene DrawScene(const std::string& data, int eci = 0, bool mirrored = false) {
  DotGridStageDotScene scene;
  scene.modules = EncodeModules({.symbology = BARCODE_DOTCODE, .data = data, .eci = eci});
  if (mirrored) scene.modules = MirroredModules(scene.modules);
  const DotPicture dots = DrawDots(scene.modules, kPitch, kPitch * 2 / 5, 4 * kPitch);
  scene.grey = QVMatrix(dots.binary.GetRows(), dots.binary.GetCols(), 255);
  for (int y = 0; y < scene.grey.GetRows(); ++y) {
    for (int x = 0; x < scene.grey.GetCols(); ++x) {
      if (dots.binary.at(x, y) == kInk) scene.grey.at(x, y) = 0;
    }
  }
  scene.centres = dots.centres;
  scene.corners = dots.corners;
  return scene;
}

codec::BitMatrix BitsOf(const QVMatrix& modules, int offsetX = 0, int offsetY = 0) {
  codec::BitMatrix bits(modules.GetCols() + offsetX, modules.GetRows() + offsetY);
  for (int y = 0; y < modules.GetRows(); ++y) {
    for (int x = 0; x < modules.GetCols(); ++x) {
      if (modules.at(x, y) == kInk) bits.set(x + offsetX, y + offsetY);
    }
  }
  return bits;
}

// The modules moved up and left by one, in a matrix of the same size: the first row or column is lost.
codec::BitMatrix LosingTheFirstLine(const QVMatrix& modules, bool row) {
  codec::BitMatrix bits(modules.GetCols(), modules.GetRows());
  for (int y = row ? 1 : 0; y < modules.GetRows(); ++y) {
    for (int x = row ? 0 : 1; x < modules.GetCols(); ++x) {
      if (modules.at(x, y) == kInk) bits.set(x - (row ? 0 : 1), y - (row ? 1 : 0));
    }
  }
  return bits;
}

QCR_CodeArea DotGridStageAreaOf(const DotGridStageDotScene& scene) {
  QCR_CodeArea area(scene.grey.GetCols(), scene.grey.GetRows());
  area.SetVertices(scene.corners);
  area.moduleSize = kPitch;
  area.refine.markPoints = scene.centres;
  return area;
}

DotCodeUnitRecord RecordOf(const DotGridStageDotScene& scene, const QCR_CodeArea& area) {
  DotCodeUnitRecord record;
  record.moduleSize = record.workingModuleSize = kPitch;
  record.image = &scene.grey;
  record.corners = scene.corners;
  record.area = &area;
  return record;
}

TEST(DotGridSampling, TheSamplerKeepsTheGridThatItsResultCarries) {
  const DotGridStageDotScene scene = DrawScene(kData);
  const QCR_CodeArea area = DotGridStageAreaOf(scene);
  DotCodeSmapler sampler(scene.grey, QVMatrix{}, nullptr);
  const auto result = sampler.SearchDotGrid(area);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->dimensionY, scene.modules.GetRows());
  EXPECT_EQ(result->dimensionX, scene.modules.GetCols());
  EXPECT_EQ(sampler.RowLineCount(), result->dimensionY);
  EXPECT_EQ(sampler.ColumnLineCount(), result->dimensionX);
  EXPECT_EQ(sampler.GridPoints(), result->dots.gridPoints);
  EXPECT_EQ(result->dots.gridPoints.size(), static_cast<size_t>(result->dimensionX * result->dimensionY));
  EXPECT_EQ(result->dots.records.size(), scene.centres.size());
  EXPECT_EQ(result->dots.dotOffset, std::make_pair(0, 0));
  EXPECT_FALSE(result->dots.sizeCandidates.empty());
  EXPECT_EQ(result->confidence, 100);

  // Without dots nothing is found, and the sampler keeps no grid.
  QCR_CodeArea bare = area;
  bare.refine.markPoints.clear();
  DotCodeSmapler empty(scene.grey, QVMatrix{}, nullptr);
  EXPECT_FALSE(empty.SearchDotGrid(bare));
  EXPECT_EQ(empty.RowLineCount(), 0);
  EXPECT_TRUE(empty.GridPoints().empty());
}

// The grey means at the grid points give back the symbol's modules, and the unit reads it from them alone: the
// rectified stage, which would leave a sampler result and a binary image, never runs.
// The result carries the area as located, the extents the unit was given, the working module size truncated, no
// angle, the matrix that was decoded, and the decoder's mirrored flag and ECIs.
TEST(DotGridSampling, TheUnitReadsTheSymbolFromItsDotGrid) {
  const struct {
    const char* name;
    int eci;
    bool mirrored;
  } kCases[] = {{"plain", 0, false}, {"with an ECI", 26, false}, {"mirrored", 0, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const DotGridStageDotScene scene = DrawScene(kData, c.eci, c.mirrored);
    const QCR_CodeArea area = DotGridStageAreaOf(scene);
    DotCodeUnitRecord record = RecordOf(scene, area);
    record.workingModuleSize = kPitch + 0.6f;
    record.horizontalExtent = 201;
    record.verticalExtent = 103;
    ASSERT_TRUE(DecodeDotCodeUnit(record));
    ASSERT_TRUE(record.result);
    const codec::Result& result = *record.result;
    EXPECT_EQ(result.text, kData);
    EXPECT_EQ(result.confidence, 82);
    EXPECT_EQ(result.format, BF_DOTCODE);
    ASSERT_EQ(result.points.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(TruncPoint(result.points[i]), scene.corners[i]) << i;
    EXPECT_EQ(result.moduleSize, kPitch);
    EXPECT_EQ(result.width, 201);
    EXPECT_EQ(result.height, 103);
    EXPECT_EQ(result.angle, 0);
    EXPECT_EQ(result.mirrored, c.mirrored);
    std::vector<codec::EciSegment> ecis;
    if (c.eci) ecis.push_back({c.eci, 0, static_cast<int>(std::string(kData).size())});
    EXPECT_EQ(result.eciSegments, ecis);
    EXPECT_EQ(result.moduleMatrix, record.moduleMatrix);
    EXPECT_EQ(record.moduleRows, scene.modules.GetRows());
    EXPECT_EQ(record.moduleColumns, scene.modules.GetCols());
    EXPECT_EQ(record.moduleMatrix, BitsOf(scene.modules));
    EXPECT_FALSE(record.samplerResult);
    EXPECT_TRUE(record.binaryImage.empty());
  }
}

// A grid point beyond the image by more than the window's half-size leaves its module no pixel.
TEST(DotGridSampling, AGridPointOutsideTheImageFailsTheModuleMatrix) {
  const DotGridStageDotScene scene = DrawScene(kData);
  const QCR_CodeArea area = DotGridStageAreaOf(scene);
  DotCodeUnitRecord record = RecordOf(scene, area);
  record.moduleRows = 5;
  record.moduleColumns = 6;
  std::vector<QVPointF> points;
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 6; ++c) points.emplace_back(10.0f + 8 * c, 10.0f + 8 * r);
  }
  const std::vector<DotRecord> records(1);
  EXPECT_TRUE(BuildDotModuleMatrix(record, points, records, {{0}}, {0, 0}));
  EXPECT_EQ(record.moduleMatrix.getWidth(), 6);
  EXPECT_EQ(record.moduleMatrix.getHeight(), 5);
  // The half-size is round(0.3 x 8) = 2: x = -2 still reaches column 0 with its window, x = -3 does not.
  points[7].x = -2;
  EXPECT_TRUE(BuildDotModuleMatrix(record, points, records, {{0}}, {0, 0}));
  points[7].x = -3;
  EXPECT_FALSE(BuildDotModuleMatrix(record, points, records, {{0}}, {0, 0}));
  // Modules of 9 pixels: round(2.7) = 3 reaches one pixel further.
  record.workingModuleSize = 9;
  EXPECT_TRUE(BuildDotModuleMatrix(record, points, records, {{0}}, {0, 0}));
  points[7].x = -4;
  EXPECT_FALSE(BuildDotModuleMatrix(record, points, records, {{0}}, {0, 0}));
}

// The last column of dots is centred at x = 220 and a module window reaches two pixels each way. With the image
// cut to 219 columns that window still holds column 218 and the symbol reads from its grid; cut to 218 it holds
// none, and the unit gives up at once: the rectified stage, which would keep a binary image, is not tried.
TEST(DotGridSampling, AnImageCutThroughTheLastDotColumnEndsTheUnitAfterTheGrid) {
  const DotGridStageDotScene scene = DrawScene(kData);
  const QCR_CodeArea area = DotGridStageAreaOf(scene);
  ASSERT_EQ(scene.grey.GetCols(), 256);
  for (const int columns : {219, 218}) {
    SCOPED_TRACE(columns);
    QVMatrix grey(scene.grey.GetRows(), columns, 255);
    for (int y = 0; y < grey.GetRows(); ++y) {
      for (int x = 0; x < columns; ++x) grey.at(x, y) = scene.grey.at(x, y);
    }
    DotCodeUnitRecord record = RecordOf(scene, area);
    record.image = &grey;
    EXPECT_EQ(DecodeDotCodeUnit(record), columns == 219);
    EXPECT_EQ(record.moduleRows, scene.modules.GetRows());
    EXPECT_TRUE(record.binaryImage.empty());
    EXPECT_FALSE(record.samplerResult);
  }
}

// A candidate of even module sum grows by one along its longer side; the matrix may be shifted by a module beyond
// the size difference.
TEST(DotGridSampling, SizeCandidatesAreMadeOddAndTriedWithShifts) {
  const DotGridStageDotScene scene = DrawScene(kData);
  const int rows = scene.modules.GetRows();
  const int columns = scene.modules.GetCols();
  ASSERT_GT(columns, rows);
  const QCR_CodeArea area = DotGridStageAreaOf(scene);
  struct Case {
    int offset;                     // empty modules before the symbol, across and down
    std::pair<int, int> candidate;  // rows, columns
    bool reads;
  };
  const Case cases[] = {
      {0, {rows, columns}, true}, {0, {rows, columns - 1}, true},   // tried as rows x columns
      {1, {rows, columns}, true},                                   // shifted by one module each way
      {2, {rows, columns}, true}, {0, {rows - 1, columns}, false},  // tried as rows - 1 x columns + 1
  };
  for (const Case& c : cases) {
    DotCodeUnitRecord record = RecordOf(scene, area);
    record.moduleMatrix = BitsOf(scene.modules, c.offset, c.offset);
    const std::pair<int, int> candidates[] = {c.candidate};
    EXPECT_EQ(DecodeGridModules(record, candidates, 100), c.reads) << c.offset << " " << c.candidate.first;
    if (!c.reads) continue;
    EXPECT_EQ(record.result->text, kData);
    EXPECT_EQ(record.moduleMatrix, BitsOf(scene.modules));
  }
  // A grid that lost the symbol's first row or column is moved back by the shift of -1; the lost dots are corrected.
  for (const bool row : {true, false}) {
    SCOPED_TRACE(row ? "first row lost" : "first column lost");
    DotCodeUnitRecord record = RecordOf(scene, area);
    record.moduleMatrix = LosingTheFirstLine(scene.modules, row);
    const std::pair<int, int> candidates[] = {{rows, columns}};
    ASSERT_TRUE(DecodeGridModules(record, candidates, 100));
    EXPECT_EQ(record.result->text, kData);
    EXPECT_NE(record.moduleMatrix, BitsOf(scene.modules));
  }
  // A square candidate grows along its columns: 20 x 20 is tried as 20 rows of 21 columns, so it reads the symbol of
  // that size and not the one of 21 rows of 20 columns.
  for (const int columns : {21, 20}) {
    SCOPED_TRACE(columns);
    const QVMatrix modules = EncodeModules({.symbology = BARCODE_DOTCODE, .data = kData, .option2 = columns});
    ASSERT_EQ(modules.GetRows() + modules.GetCols(), 41);
    DotCodeUnitRecord record = RecordOf(scene, area);
    record.moduleMatrix = BitsOf(modules);
    const std::pair<int, int> square[] = {{20, 20}};
    EXPECT_EQ(DecodeGridModules(record, square, 100), columns == 21);
  }
}

}  // namespace
}  // namespace quorvex::qcr
