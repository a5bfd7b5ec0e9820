#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "codec/result.h"
#include "codemodel/area_drawing.h"
#include "codemodel/area_image.h"
#include "codemodel/code_area_info.h"
#include "codemodel/decode_hints.h"
#include "codemodel/decoded_barcode.h"
#include "codemodel/geometry.h"
#include "codemodel/located_barcode.h"
#include "codemodel/mode_names.h"
#include "codemodel/result_location.h"
#include "platform/imaging/debug_image.h"
#include "settings/format_specification.h"
#include "settings/modes.h"
#include "support/function_log.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAre;

QCR_CodeArea AreaOf(FormatFamily families, const QuadPoints& vertices) {
  QCR_CodeArea area;
  area.format.families = families;
  area.SetVertices(vertices);
  return area;
}

constexpr QuadPoints kLevel{{{100, 100}, {299, 100}, {299, 159}, {100, 159}}};

TEST(CodeArea, IsDistortedByWhatItsFamilyTolerates) {
  constexpr QuadPoints kSheared{{{108, 100}, {307, 100}, {299, 159}, {100, 159}}};
  constexpr QuadPoints kTapered{{{100, 100}, {299, 110}, {299, 149}, {100, 159}}};
  const struct {
    FormatFamily families;
    QuadPoints vertices;
    bool isDistorted;
  } kCases[] = {{family::kQr, kLevel, false},
                {family::kPdf417, kSheared, true},
                {family::kOneD, kSheared, false},
                {family::kOneD, kTapered, true},
                {family::kDataBar, kTapered, false},
                // Only DataBar alone is spared; MaxiCode and postal codes are spared beside any other family.
                {family::kDataBar | family::kOneD, kTapered, true},
                {family::kMaxiCode | family::kOneD, kTapered, false},
                {family::kPostal | family::kOneD, kTapered, false}};
  for (const auto& c : kCases) EXPECT_EQ(AreaOf(c.families, c.vertices).IsDistorted(), c.isDistorted) << c.families;
}

TEST(CodeArea, TakesItsFamilysRecordsIntoAnotherImage) {
  QCR_CodeArea area = AreaOf(family::kQr, kLevel);
  area.moduleSize = area.qr.finders[0].moduleSize = 3;
  area.qr.finders[0].centre = {110, 120};
  // A timing line stays with its corner when that corner's pattern has been dropped.
  area.qr.timingLines[2][1] = {.start = {290, 150}, .end = {120, 150}, .score = 90};
  const auto doubled = area.CreateTransformed(Matrix3::Scaling(2, 2));
  EXPECT_FLOAT_EQ(doubled->moduleSize, 6);
  EXPECT_FLOAT_EQ(doubled->qr.finders[0].moduleSize, 6);
  EXPECT_EQ(RoundPoint(doubled->qr.finders[0].centre), QVPoint(220, 240));
  EXPECT_EQ(doubled->qr.timingLines[2][1].start, QVPoint(580, 300));
  EXPECT_EQ(doubled->qr.timingLines[2][1].end, QVPoint(240, 300));
  EXPECT_EQ(doubled->angle, 0);
}

// The sizes scale by the ratio of the perimeters; an area with no perimeter keeps its sizes. The angle is measured
// anew from the mapped corners, whatever the area held.
TEST(CodeArea, ScalesByItsPerimeterAndMeasuresItsAngleAnewWhenMapped) {
  QCR_CodeArea area = AreaOf(family::kOneD, kLevel);
  area.moduleSize = 3;
  area.angle = 123;
  const auto same = area.CreateTransformed(Matrix3());
  EXPECT_NE(same.get(), &area);
  EXPECT_EQ(same->GetVertices(), kLevel);
  EXPECT_FLOAT_EQ(same->moduleSize, 3);
  EXPECT_EQ(same->angle, 0);

  QCR_CodeArea point = AreaOf(family::kOneD, {{{50, 50}, {50, 50}, {50, 50}, {50, 50}}});
  point.moduleSize = 3;
  EXPECT_FLOAT_EQ(point.CreateTransformed(Matrix3::Scaling(2, 2))->moduleSize, 3);
}

// Scaled by exactly 1.5: the MaxiCode record's whole-pixel sizes and scale are truncated, its points mapped. A
// DataBar area's rows beyond its edges move with it, also beside another family.
TEST(CodeArea, TruncatesTheMaxiCodeSizesAndMovesTheDataBarRowsWhenMapped) {
  constexpr QuadPoints kBox{{{100, 100}, {300, 100}, {300, 160}, {100, 160}}};
  QCR_CodeArea maxi = AreaOf(family::kMaxiCode, kBox);
  maxi.maxiCode.centre = maxi.maxiCode.sourceCentre = {200, 130};
  maxi.maxiCode.bullseyeRadius = 10;
  maxi.maxiCode.verticalExtent = 15;
  maxi.maxiCode.horizontalExtent = 17;
  const auto mapped = maxi.CreateTransformed(Matrix3::Scaling(1.5, 1.5));
  EXPECT_EQ(mapped->maxiCode.scale, 1);
  EXPECT_FLOAT_EQ(mapped->maxiCode.bullseyeRadius, 15);
  EXPECT_EQ(mapped->maxiCode.verticalExtent, 22);
  EXPECT_EQ(mapped->maxiCode.horizontalExtent, 25);
  EXPECT_EQ(mapped->maxiCode.centre, QVPoint(300, 195));
  EXPECT_EQ(mapped->maxiCode.sourceCentre, QVPoint(300, 195));

  QCR_CodeArea dataBar = AreaOf(family::kDataBar | family::kOneD, kBox);
  dataBar.scanRows.beyondEdge2 = {.found = true, .start = {120, 170}, .end = {140, 170}};
  const auto moved = dataBar.CreateTransformed(Matrix3::Scaling(1.5, 1.5));
  EXPECT_EQ(moved->scanRows.beyondEdge2.start, QVPoint(180, 255));
  EXPECT_EQ(moved->scanRows.beyondEdge2.end, QVPoint(210, 255));
}

TEST(CodeArea, IsDistortedAtItsFamilysLimits) {
  // Sheared by 18 or 20 pixels over 100: corners 10 or 11 degrees off square.
  constexpr QuadPoints kTenOff{{{100, 100}, {300, 100}, {318, 200}, {118, 200}}};
  constexpr QuadPoints kElevenOff{{{100, 100}, {300, 100}, {320, 200}, {120, 200}}};
  // Square corners within 2 degrees, but the ends 10 and 13 or 8 and 10 pixels long.
  constexpr QuadPoints kEndsApart{{{100, 100}, {200, 100}, {200, 113}, {100, 110}}};
  constexpr QuadPoints kEndsAQuarterApart{{{100, 100}, {200, 100}, {200, 110}, {100, 108}}};
  // Corners of 88, 93, 93 and 86 degrees: no two neighbours within 2 degrees of square.
  constexpr QuadPoints kNoSquareSide{{{100, 100}, {200, 100}, {205, 200}, {103, 210}}};
  // Square first corners, the far ones 10 degrees off, and the two legs from the first corner 30 and 25 pixels long.
  constexpr QuadPoints kLegsFiveApart{{{100, 100}, {130, 100}, {130, 120}, {100, 125}}};
  const struct {
    FormatFamily families;
    QuadPoints vertices;
    bool edgesConfirmed;
    bool isDistorted;
    float moduleSize = 20;
  } kCases[] = {{family::kOneD, kTenOff, true, false},
                {family::kOneD, kElevenOff, true, true},
                {family::kPdf417, kEndsApart, true, true},
                {family::kPdf417, kEndsAQuarterApart, true, false},
                // Square corners and legs within five modules: only confirmed edges make a QR area suspect.
                {family::kQr, kEndsApart, true, true},
                {family::kQr, kEndsApart, false, false},
                {family::kDataMatrix, kNoSquareSide, true, true},
                // An 88 degree first corner is not square enough to clear a Micro QR area.
                {family::kMicroQr, kNoSquareSide, true, true},
                // Legs of a QR area that differ by five modules are still in order; by more, the area is suspect.
                {family::kQr, kLegsFiveApart, false, false, 1},
                {family::kQr, kLegsFiveApart, false, true, 0.9f}};
  for (const auto& c : kCases) {
    QCR_CodeArea area = AreaOf(c.families, c.vertices);
    area.moduleSize = c.moduleSize;
    area.edgeConfirmed[2] = c.edgesConfirmed;
    EXPECT_EQ(area.IsDistorted(), c.isDistorted) << c.families << " " << c.vertices[2].x << "," << c.vertices[2].y;
  }
}

TEST(CodeArea, ScalesOnlyItsOwnFamilysSizesWhenMapped) {
  const struct {
    FormatFamily families;
    float codewordWidth;
    float aztecModule;
    float sideThickness;
    float finderModule;
  } kCases[] = {{family::kPdf417, 40, 4, 5, 3},      {family::kAztec, 20, 8, 5, 3},
                {family::kDataMatrix, 20, 4, 10, 3}, {family::kQr, 20, 4, 5, 6},
                {family::kMicroQr, 20, 4, 5, 6},     {family::kQr | family::kOneD, 20, 4, 5, 3}};
  for (const auto& c : kCases) {
    QCR_CodeArea area = AreaOf(c.families, kLevel);
    area.moduleSize = 3;
    area.pdf417.minCodewordWidth = 20;
    area.pdf417.maxCodewordWidth = 25;
    area.aztec.moduleSize = 4;
    area.dataMatrix.sides[0].thickness = 5;
    area.qr.finders[0].moduleSize = 3;
    const auto doubled = area.CreateTransformed(Matrix3::Scaling(2, 2));
    EXPECT_FLOAT_EQ(doubled->moduleSize, 6) << c.families;
    EXPECT_FLOAT_EQ(doubled->pdf417.minCodewordWidth, c.codewordWidth) << c.families;
    EXPECT_FLOAT_EQ(doubled->aztec.moduleSize, c.aztecModule) << c.families;
    EXPECT_FLOAT_EQ(doubled->dataMatrix.sides[0].thickness, c.sideThickness) << c.families;
    EXPECT_FLOAT_EQ(doubled->qr.finders[0].moduleSize, c.finderModule) << c.families;
  }
}

TEST(CodeArea, KeepsItsCodewordWidthsInOrderWhenMapped) {
  QCR_CodeArea area = AreaOf(family::kPdf417, kLevel);
  area.pdf417.minCodewordWidth = 30;
  area.pdf417.maxCodewordWidth = -1;
  const auto doubled = area.CreateTransformed(Matrix3::Scaling(2, 2));
  EXPECT_FLOAT_EQ(doubled->pdf417.minCodewordWidth, -1);
  EXPECT_FLOAT_EQ(doubled->pdf417.maxCodewordWidth, 60);
}

// The longest edge is measured once; only new vertices measure it again.
TEST(CodeArea, SortsAreasLargestFirst) {
  const auto square = [](int side) {
    auto area = MakeRef<QCR_CodeArea>();
    area->SetVertices({{{0, 0}, {side, 0}, {side, side}, {0, side}}});
    return area;
  };
  CodeAreaList areas{square(10), square(30), square(20)};
  SortCodeAreasByArea(areas);
  std::vector<int> sizes;
  for (const auto& area : areas) sizes.push_back(area->GetArea());
  EXPECT_THAT(sizes, ElementsAre(900, 400, 100));
}

// The outline takes the colour of the area's family, and the vertex numbers are green. Colours are compared as the
// drawing itself lays them on the canvas.
TEST(CodeArea, IsDrawnForDebugInTheColourOfItsFamily) {
  constexpr int kSide = 240;
  const auto blankCanvas = [] {
    QVMatrix canvas = QVMatrix::Uninitialized(kSide, kSide, 3);
    for (int y = 0; y < kSide; ++y) std::fill_n(canvas.ptr(y), kSide * 3, 0);
    return canvas;
  };
  const auto pixel = [](const QVMatrix& canvas, int x, int y) {
    const std::uint8_t* p = canvas.ptr(y) + 3 * x;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const auto drawn = [&](QVDraw::Colour colour) {
    QVMatrix reference = blankCanvas();
    QVDraw::DrawLine(reference, {0, 0}, {1, 0}, colour);
    return pixel(reference, 0, 0);
  };
  const struct {
    FormatFamily families;
    QVDraw::Colour outline;
  } kCases[] = {{family::kOneD, {0, 255, 0}},
                {family::kPdf417, {255, 0, 0}},
                {family::kDataMatrix, {255, 255, 0}},
                {family::kQr, {0, 0, 255}},
                {family::kAztec, {0, 255, 255}},
                {family::kPostal, {177, 66, 33}},
                {family::kOneD | family::kQr, {177, 66, 33}}};
  for (const auto& c : kCases) {
    QVMatrix canvas = blankCanvas();
    QCR_CodeArea area(kSide, kSide);
    area.SetVertices({{{20, 20}, {220, 20}, {220, 220}, {20, 220}}});
    area.format.families = c.families;
    DrawCodeAreaForDebug(canvas, area);
    EXPECT_EQ(pixel(canvas, 120, 20), drawn(c.outline)) << c.families;
    // The "2" stands on vertex 2, up and to the right of it.
    bool greenNumber = false;
    for (int y = 200; y < 219; ++y)
      for (int x = 222; x < kSide; ++x) greenNumber = greenNumber || pixel(canvas, x, y) == drawn({0, 255, 0});
    EXPECT_TRUE(greenNumber) << c.families;
  }
}

TEST(CodeArea, KeepsItsLongestEdgeUntilItsVerticesChange) {
  // The top edge is 200.998 pixels long: 201 to the nearest pixel.
  QCR_CodeArea area = AreaOf(family::kOneD, {{{100, 100}, {300, 120}, {300, 160}, {100, 160}}});
  EXPECT_EQ(area.GetMaxEdgeLength(), 201);
  area.SetEdge(0, QV_LineSegmentEnhanced({100, 100}, {400, 100}));
  EXPECT_EQ(area.GetMaxEdgeLength(), 201);
  // A copy and an assignment keep what was measured.
  EXPECT_EQ(QCR_CodeArea(area).GetMaxEdgeLength(), 201);
  QCR_CodeArea assigned;
  assigned = area;
  EXPECT_EQ(assigned.GetMaxEdgeLength(), 201);
  area.SetVertices({{{100, 100}, {400, 100}, {400, 160}, {100, 160}}});
  EXPECT_EQ(area.GetMaxEdgeLength(), 300);
}

// The marks record follows the area into another image: its points map, its sizes scale and truncate; mapped back,
// the sizes are those measured, not the truncated ones scaled again. A record not in use is left alone.
TEST(CodeArea, TakesItsMarksIntoAnotherImageAndBackWithoutLosingTheirSizes) {
  QCR_CodeArea area = AreaOf(family::kDotCode, kLevel);
  CodeAreaRefineInfo& marks = area.refine;
  marks.zoneId = 0;
  marks.markWidth = 5;
  marks.markHeight = 7;
  marks.minWidth = 3;
  marks.maxWidth = 9;
  marks.minHeight = 4;
  marks.maxHeight = 11;
  marks.pitchA = 13;
  marks.pitchB = 15;
  marks.pitchAngle = 30;
  marks.markPoints = {{110, 120}, {290, 150}};
  marks.vertices = kLevel;
  const auto sizes = [](const CodeAreaRefineInfo& record) {
    return std::vector<int>{record.markWidth, record.markHeight, record.minWidth, record.maxWidth,
                            record.minHeight, record.maxHeight,  record.pitchA,   record.pitchB};
  };

  const auto halved = area.CreateTransformed(Matrix3::Scaling(0.5, 0.5));
  EXPECT_EQ(sizes(halved->refine), (std::vector<int>{2, 3, 1, 4, 2, 5, 6, 7}));
  EXPECT_EQ(halved->refine.pitchAngle, 30);
  EXPECT_THAT(halved->refine.markPoints, ElementsAre(QVPoint(55, 60), QVPoint(145, 75)));
  EXPECT_EQ(halved->refine.vertices[2], QVPoint(150, 80));
  const auto back = halved->CreateTransformed(Matrix3::Scaling(2, 2));
  EXPECT_EQ(sizes(back->refine), sizes(marks));
  EXPECT_EQ(back->refine.markPoints[1], QVPoint(290, 150));
  // Whole-pixel corners leave this way back a little short of the measuring image: the sizes are still restored.
  const auto roundTrip =
      area.CreateTransformed(Matrix3::Scaling(0.6, 0.6))->CreateTransformed(Matrix3::Scaling(1 / 0.6, 1 / 0.6));
  EXPECT_EQ(sizes(roundTrip->refine), sizes(marks));
  const auto doubled = back->CreateTransformed(Matrix3::Scaling(2, 2));
  EXPECT_EQ(sizes(doubled->refine), (std::vector<int>{10, 14, 6, 18, 8, 22, 26, 30}));

  marks.zoneId = -1;
  const auto unused = area.CreateTransformed(Matrix3::Scaling(0.5, 0.5));
  EXPECT_EQ(sizes(unused->refine), sizes(marks));
  EXPECT_EQ(unused->refine.markPoints[0], QVPoint(110, 120));
}

TEST(CodeArea, KeepsItsCornersOffTheImageBorderAndPrintsThemForTheLog) {
  QCR_CodeArea area(640, 480);
  area.SetVertices({{{-20, -10}, {700, -10}, {700, 500}, {-20, 500}}});
  area.InitQuad();
  EXPECT_EQ(area.GetVertices(), (QuadPoints{{{1, 1}, {638, 1}, {638, 478}, {1, 478}}}));

  QCR_CodeArea logged = AreaOf(family::kOneD, {{{10, 20}, {110, 20}, {110, 60}, {10, 60}}});
  logged.moduleSize = 2.5f;
  EXPECT_EQ(logged.ToString(), "(10,20) (110,20) (110,60) (10,60), 2.50, format 1");
}

// The log names only the four first localisation modes; the later ones, and anything else, read "unkown".
TEST(ModeNames, TheLogNamesTheFourFirstLocalizationModes) {
  const std::pair<LocalizationMode, std::string_view> kCases[] = {{LM_CONNECTED_BLOCKS, "LM_CONNECTED_BLOCKS"},
                                                                  {LM_STATISTICS, "LM_STATISTICS"},
                                                                  {LM_LINES, "LM_LINES"},
                                                                  {LM_SCAN_DIRECTLY, "LM_SCAN_DIRECTLY"},
                                                                  {LM_STATISTICS_MARKS, "unkown"},
                                                                  {LM_ONED_FAST_SCAN, "unkown"},
                                                                  {LocalizationMode{32}, "unkown"},
                                                                  {LocalizationMode{0}, "unkown"}};
  for (const auto& [mode, name] : kCases) EXPECT_EQ(LocalizationModeToName(mode), name) << static_cast<int>(mode);
}

// A turned cut of a binary image, kept and taken again, is the cut that warping gives, until a pixel it reads changes.
TEST(CodeAreaInfo, ACopyForTheNextStageHasItsOwnAreaAndSharesTheImage) {
  QCRCodeAreaInfo upstream;
  upstream.m_areaImage = QVMatrix(4, 4, 0);
  upstream.m_codeArea = MakeRef<QCR_CodeArea>(AreaOf(family::kQr, kLevel));
  upstream.m_scale = 2.0;
  upstream.m_imageDimension = 40;  // the scale stage limits enlargements by it
  upstream.m_scaleCount = 3;
  upstream.m_complementCount = 2;  // deep analysis reads only a first copy
  upstream.m_deformationResult = MakeRef<codec::Result>();
  upstream.m_sourceImage = QVMatrix(8, 8, 0);
  upstream.m_transform = Matrix3::Translation(5, -3);
  QCRCodeAreaInfo next(upstream);
  next.m_codeArea->SetVertices({{{0, 0}, {9, 0}, {9, 9}, {0, 9}}});
  next.m_areaImage.ptr(0)[0] = 255;
  EXPECT_EQ(upstream.m_codeArea->GetVertex(2), QVPoint(299, 159));
  EXPECT_EQ(upstream.m_areaImage.ptr(0)[0], 255);
  EXPECT_EQ(next.m_scale, 2.0);
  EXPECT_EQ(next.m_imageDimension, 40);
  EXPECT_EQ(next.m_scaleCount, 3);
  EXPECT_EQ(next.m_complementCount, 2);
  EXPECT_EQ(next.m_deformationResult, upstream.m_deformationResult);  // every later stage reads the splitter's reading
  // The CTC reading takes the whole image and the way into it from the last stage's record.
  EXPECT_EQ(next.m_sourceImage.ptr(0), upstream.m_sourceImage.ptr(0));
  EXPECT_EQ(next.m_transform, upstream.m_transform);

  // A record with nothing in it copies to another such record.
  const QCRCodeAreaInfo empty;
  const QCRCodeAreaInfo emptyCopy(empty);
  EXPECT_FALSE(emptyCopy.m_codeArea);
  EXPECT_TRUE(emptyCopy.m_areaImage.empty() && emptyCopy.m_sourceImage.empty());
}

TEST(AreaImage, KeptTurnedCutIsReusedOnlyForTheSamePixels) {
  QVMatrix image(300, 300);
  for (int y = 0; y < image.GetRows(); ++y) {
    for (int x = 0; x < image.GetCols(); ++x) image.at(x, y) = (x * 7 + y * 13) % 11 < 5 ? kInk : kPaper;
  }
  image.SetBinary(true);
  const QCR_CodeArea tilted = [] {
    QCR_CodeArea area = AreaOf(family::kOneD, {{{100, 100}, {260, 150}, {245, 198}, {85, 148}}});
    area.UpdateAngle();
    return area;
  }();
  const auto cut = [&tilted](const QVMatrix& source, const CropOptions& options) {
    QCR_CodeArea area = tilted;
    QVMatrix crop;
    EXPECT_TRUE(CropBarcodeRegion(source, area, crop, nullptr, options));
    return crop;
  };
  const auto samePixels = [](const QVMatrix& a, const QVMatrix& b) {
    if (a.GetRows() != b.GetRows() || a.GetCols() != b.GetCols()) return false;
    for (int y = 0; y < a.GetRows(); ++y) {
      for (int x = 0; x < a.GetCols(); ++x) {
        if (a.at(x, y) != b.at(x, y)) return false;
      }
    }
    return true;
  };

  std::shared_ptr<const KeptWarp> kept;
  QVMatrix first = cut(image, {.keepWarp = &kept});
  ASSERT_TRUE(kept);
  const QVMatrix fresh = first.Clone();
  first.at(0, 0) = ~first.at(0, 0);  // the kept cut is not the one handed out
  EXPECT_TRUE(samePixels(cut(image, {.reuseWarp = kept.get()}), fresh));
  EXPECT_TRUE(samePixels(kept->warped, fresh));

  QVMatrix changed = image.Clone();
  changed.at(170, 150) = ~changed.at(170, 150);
  const QVMatrix warped = cut(changed, {});
  EXPECT_FALSE(samePixels(warped, fresh));
  EXPECT_TRUE(samePixels(cut(changed, {.reuseWarp = kept.get()}), warped));
}

TEST(AreaImage, IsCutWithItsFamilysMarginAndTurnedUpright) {
  const QVMatrix image(400, 400, 255);
  QVMatrix crop;
  Matrix3 transform;
  QCR_CodeArea withoutAngle = AreaOf(family::kOneD, kLevel);
  ASSERT_TRUE(CropBarcodeRegion(image, withoutAngle, crop, &transform));
  EXPECT_EQ(transform.Map(kLevel[0]), QVPoint(7, 7));

  QCR_CodeArea downwards = AreaOf(family::kOneD, {{{159, 100}, {159, 299}, {100, 299}, {100, 100}}});
  downwards.UpdateAngle();
  transform = {};
  ASSERT_TRUE(CropBarcodeRegion(image, downwards, crop, &transform));
  EXPECT_EQ(QV_Quad(transform.Map(downwards.GetVertices())).GetEdge(0).GetAngle(), 0);
  EXPECT_EQ(crop.GetRows(), 60);

  QCR_CodeArea outside = AreaOf(family::kQr, Matrix3::Translation(900, 0).Map(kLevel));
  EXPECT_FALSE(CropBarcodeRegion(image, outside, crop));

  // Turned, the cut is widened by a 32nd of its shorter side and held to the last column and row: 285..400 and
  // 325..400 with the margin of 15, then 283..399 and 323..399.
  QCR_CodeArea inCorner = AreaOf(family::kPdf417, {{{300, 340}, {399, 340}, {399, 399}, {300, 399}}});
  inCorner.angle = 180;
  ASSERT_TRUE(CropBarcodeRegion(image, inCorner, crop));
  EXPECT_EQ(crop.GetCols(), 116);
  EXPECT_EQ(crop.GetRows(), 76);
}

// The cut logs its start and end, and at level 9 the area and its angle, also when there is no image to cut.
TEST(AreaImage, LogsTheCutAndAtLevelNineTheArea) {
  QCR_CodeArea area = AreaOf(family::kQr, kLevel);
  area.angle = 7;
  QVMatrix crop;
  const auto cutNothing = [&] { EXPECT_FALSE(CropBarcodeRegion(QVMatrix(), area, crop)); };
  EXPECT_THAT(test::FunctionLogLines("CropBarcodeRegion", cutNothing, 5),
              ElementsAre("CropBarcodeRegion start", "CropBarcodeRegion end"));
  EXPECT_THAT(test::FunctionLogLines("codeArea", cutNothing, 9),
              ElementsAre("codeArea: " + area.ToString(), "codeArea angle 7"));
  EXPECT_THAT(test::FunctionLogLines("codeArea", cutNothing, 8), testing::IsEmpty());
}

TEST(AreaImage, TakesItsMarginFromTheFamilyAndTurnsOnlyWhereTheFamilyOrTheTiltAsks) {
  const QVMatrix image(1000, 1000, 255);
  const struct {
    FormatFamily families;
    int width, height;
    float moduleSize;
    int angle, tolerance;
    bool stacked;
    int margin;  // -1: turned
  } kCases[] = {{family::kOneD, 200, 60, -1, 0, 3, false, 7},
                {family::kOneD, 400, 300, -1, 0, 3, false, 32},
                {family::kOneD, 30, 20, -1, 0, 3, false, 5},
                {family::kPostal, 200, 60, -1, 0, 3, false, 7},
                {family::kQr, 60, 60, 12.7f, 0, 3, false, 12},
                {family::kQr, 60, 60, 8, 0, 3, false, 10},
                {family::kMaxiCode, 60, 60, 11.5f, 0, 3, false, 11},
                {family::kPdf417, 200, 60, 3, 0, 3, false, 15},
                {family::kDotCode, 60, 60, 3.5f, 0, 3, false, 13},
                {family::kAztec, 60, 60, 5, 0, 3, false, 10},
                {family::kOneD | family::kDataBar, 200, 60, -1, 0, 3, true, 10},
                {family::kPdf417, 200, 60, 3, 180, 3, false, -1},
                {family::kPdf417, 200, 60, 3, 1, 3, false, -1},
                {family::kOneD, 200, 60, -1, 180, 3, false, 7},
                {family::kOneD, 200, 60, -1, 183, 3, false, 7},
                {family::kOneD, 200, 60, -1, 184, 3, false, -1},
                {family::kOneD, 200, 60, -1, 357, 3, false, 7},
                {family::kOneD, 200, 60, -1, 356, 3, false, -1},
                {family::kQr, 60, 60, 8, 1, 3, false, -1},
                {family::kQr, 60, 60, 8, 2, 3, false, -1},
                {family::kDataBar, 200, 60, 3, 1, 3, true, 10},
                {family::kDataBar, 200, 60, 3, 1, 0, true, -1},
                {family::kDataBar, 200, 60, 3, 2, 3, true, -1},
                {family::kDataBar, 200, 60, 3, 2, 3, false, 10},
                {family::kDataBar, 500, 60, 3, 2, 3, false, 10},
                {family::kDataBar, 591, 60, 3, 2, 3, false, 10},  // a row exactly ten times its height
                {family::kDataBar, 700, 60, 3, 2, 3, false, -1}};
  for (const auto& c : kCases) {
    const int x = 300, y = 300;
    QCR_CodeArea area = AreaOf(
        c.families, {{{x, y}, {x + c.width - 1, y}, {x + c.width - 1, y + c.height - 1}, {x, y + c.height - 1}}});
    area.moduleSize = c.moduleSize;
    area.angle = c.angle;
    area.scanRows.stacked = c.stacked;
    QVMatrix crop;
    Matrix3 transform;
    ASSERT_TRUE(CropBarcodeRegion(image, area, crop, &transform, {.angleTolerance = c.tolerance}));
    const bool turned = transform(0, 0) != 1 || transform(0, 1) != 0;
    EXPECT_EQ(turned, c.margin < 0) << c.families << " at " << c.angle;
    if (c.margin >= 0) {
      EXPECT_EQ(transform.Map(QVPoint(x, y)), QVPoint(c.margin, c.margin)) << c.families;
      EXPECT_EQ(crop.GetCols(), c.width - 1 + 2 * c.margin) << c.families;
    }
  }
}

// An area found in a smaller image than the one it is cut from has its margin grown by the ratio of the two widths,
// rounded.
TEST(AreaImage, GrowsItsMarginByTheRoundedRatioOfTheImageToTheOneItWasFoundIn) {
  const QVMatrix image(1000, 1000, 255);
  const struct {
    FormatFamily families;
    int width;
    float moduleSize;
    int foundInColumns;
    int margin;
  } kCases[] = {{family::kQr, 60, 8, 400, 30},       // 2.5 rounds to 3
                {family::kQr, 60, 8, 440, 20},       // 2.27 to 2
                {family::kOneD, 200, -1, 400, 15}};  // 60 / 3 = 20, >> 3 = 2, held at 5, and 5 x 3
  for (const auto& c : kCases) {
    const int x = 300, y = 300, height = 60;
    QCR_CodeArea area =
        AreaOf(c.families, {{{x, y}, {x + c.width - 1, y}, {x + c.width - 1, y + height - 1}, {x, y + height - 1}}});
    area.moduleSize = c.moduleSize;
    area.angle = 0;
    area.codeImage = QVMatrix(10, c.foundInColumns);
    QVMatrix crop;
    Matrix3 transform;
    ASSERT_TRUE(CropBarcodeRegion(image, area, crop, &transform));
    EXPECT_EQ(transform.Map(QVPoint(x, y)), QVPoint(c.margin, c.margin)) << c.families << " " << c.foundInColumns;
  }
}

// A turned single row keeps only the rows of the area; the component of a composite keeps five more on either side.
TEST(AreaImage, ATurnedRowKeepsItsOwnRowsAndACompositeComponentFiveMore) {
  const QVMatrix image(1000, 1000, 255);
  const QuadPoints corners{{{300, 300}, {499, 300}, {499, 359}, {300, 359}}};
  const auto rowsOfCut = [&](FormatFamily families, bool component, const QuadPoints& at) {
    QCR_CodeArea area = AreaOf(families, at);
    area.angle = 1;
    area.pdf417.compositeComponent = component;
    QVMatrix crop;
    EXPECT_TRUE(CropBarcodeRegion(image, area, crop, nullptr, {.angleTolerance = 0}));
    return crop.GetRows();
  };
  const int linear = rowsOfCut(family::kOneD, false, corners);
  EXPECT_LE(linear, 66);
  EXPECT_EQ(rowsOfCut(family::kMicroPdf417, true, corners), linear + 10);
  EXPECT_GT(rowsOfCut(family::kMicroPdf417, false, corners), linear + 10);  // a symbol of its own keeps its margin
  // At the top of the image its rows cannot start higher, and still reach ten further than the row's own.
  const QuadPoints atTop{{{300, 0}, {499, 0}, {499, 59}, {300, 59}}};
  EXPECT_EQ(rowsOfCut(family::kMicroPdf417, true, atTop), rowsOfCut(family::kOneD, false, atTop) + 10);
}

TEST(AreaImage, MapsTheRecordsOfItsFamilyIntoTheCut) {
  const Matrix3 half = Matrix3::Scaling(0.5, 0.5);
  QCR_CodeArea dotCode = AreaOf(family::kDotCode, kLevel);
  dotCode.refine.markPoints = {{10, 20}, {40, 60}};
  TransformCodeAreaPoints(dotCode, half);
  EXPECT_THAT(dotCode.refine.markPoints, testing::ElementsAre(QVPoint(5, 10), QVPoint(20, 30)));
  // Turned upright, the grid of marks turns with the area.
  dotCode.angle = 30;
  dotCode.refine.pitchAngle = 40;
  dotCode.refine.directionB = 100;
  QVMatrix crop;
  ASSERT_TRUE(CropBarcodeRegion(QVMatrix(400, 400, 255), dotCode, crop));
  EXPECT_EQ(dotCode.refine.pitchAngle, 10);
  EXPECT_EQ(dotCode.refine.directionB, 70);

  // The finder patterns of either QR family move with the cut, their corners to whole pixels, but keep their module
  // size; a corner without a pattern keeps its centre. An area that is QR and more is no QR area here.
  for (const FormatFamily families : {family::kQr, family::kMicroQr, family::kQr | family::kOneD}) {
    QCR_CodeArea qr = AreaOf(families, kLevel);
    qr.qr.finders[0].moduleSize = 3;
    qr.qr.finders[0].centre = {110, 120};
    qr.qr.finders[0].corners = {{{101, 101}, {121, 101}, {121, 121}, {101, 121}}};
    qr.qr.finders[1].centre = {280, 120};
    qr.qr.timingLines[0][0] = {.start = {120, 110}, .end = {270, 110}, .score = 90};
    TransformCodeAreaPoints(qr, half);
    const bool moved = families != (family::kQr | family::kOneD);
    EXPECT_EQ(qr.qr.finders[0].centre, moved ? QVPointF(55, 60) : QVPointF(110, 120)) << families;
    EXPECT_EQ(qr.qr.finders[0].corners[1], moved ? QVPoint(61, 51) : QVPoint(121, 101)) << families;
    EXPECT_EQ(qr.qr.timingLines[0][0].end, moved ? QVPoint(135, 55) : QVPoint(270, 110)) << families;
    EXPECT_FLOAT_EQ(qr.qr.finders[0].moduleSize, 3);
    EXPECT_EQ(qr.qr.finders[1].centre, QVPointF(280, 120));
  }

  QCR_CodeArea maxiCode = AreaOf(family::kMaxiCode, kLevel);
  maxiCode.maxiCode.centre = {200, 130};
  maxiCode.maxiCode.scale = 3;
  TransformCodeAreaPoints(maxiCode, half);
  EXPECT_EQ(maxiCode.maxiCode.sourceCentre, QVPoint(200, 130));
  EXPECT_EQ(maxiCode.maxiCode.centre, QVPoint(100, 65));
  EXPECT_EQ(maxiCode.maxiCode.scale, 1);
  EXPECT_EQ(maxiCode.maxiCode.corners[2], half.Map(kLevel[2]));
  EXPECT_EQ(maxiCode.GetVertex(2), kLevel[2]);  // the vertices are the caller's

  // The bullseye centre is mapped as a whole pixel, and lands on one: (201, 130) moved by half a pixel.
  QCR_CodeArea aztec = AreaOf(family::kAztec, kLevel);
  aztec.aztec.centre = {200.6f, 130.4f};
  TransformCodeAreaPoints(aztec, Matrix3::Translation(0.5, 0.5));
  EXPECT_EQ(aztec.aztec.centre, QVPointF(202, 131));

  // The width estimates are measured again on the mapped patterns, the smaller first.
  QCR_CodeArea pdf417 = AreaOf(family::kPdf417, kLevel);
  pdf417.pdf417.startPatternFound = pdf417.pdf417.stopPatternFound = true;
  pdf417.pdf417.startPatternPoints = {{{100, 100}, {160, 100}}};
  pdf417.pdf417.stopPatternPoints = {{{100, 100}, {140, 100}}};
  pdf417.pdf417.minCodewordWidth = 50;
  pdf417.pdf417.maxCodewordWidth = 55;
  TransformCodeAreaPoints(pdf417, half);
  EXPECT_FLOAT_EQ(pdf417.pdf417.minCodewordWidth, 20);
  EXPECT_FLOAT_EQ(pdf417.pdf417.maxCodewordWidth, 30);
}

TEST(AreaImage, KeepsTheFirstCornerOfPdf417AtTheTopLeft) {
  const QVMatrix image(400, 400, 255);
  const QuadPointsF mild{{{100, 100}, {300, 104}, {298, 160}, {100, 160}}};
  const QuadPointsF steep{{{100, 100}, {300, 170}, {300, 230}, {100, 160}}};
  for (const QuadPointsF& corners : {mild, steep}) {
    const auto upright = NormalizeCodeAreaImage(image, corners, 5, family::kPdf417);
    ASSERT_TRUE(upright);
    EXPECT_LE(upright->corners[0].DistanceTo({5, 5}), 1.5);
    EXPECT_LE(upright->corners[1].DistanceTo({205, 5}), 2);
  }
  EXPECT_FALSE(NormalizeCodeAreaImage(image, mild, 5, family::kAztec));

  // The window around fractional corners is truncated by its start and its size: from 95.5 to 305.2 is 210 columns
  // starting at 95, from 95.5 to 165.7 is 71 rows.
  const QuadPointsF level{{{100.5f, 100.5f}, {300.2f, 100.5f}, {300.2f, 160.7f}, {100.5f, 160.7f}}};
  const auto upright = NormalizeCodeAreaImage(image, level, 5, family::kPdf417);
  ASSERT_TRUE(upright);
  EXPECT_EQ(upright->image.GetCols(), 210);
  EXPECT_EQ(upright->image.GetRows(), 71);
  EXPECT_NEAR(upright->corners[0].x, 5.5, 0.01);

  // A window whose margin reaches past the last column ends at it: from 95 to 399.
  const QuadPointsF atRightEdge{{{100, 100}, {399, 100}, {399, 160}, {100, 160}}};
  const auto cut = NormalizeCodeAreaImage(image, atRightEdge, 5, family::kPdf417);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->image.GetCols(), 305);
}

// A QR area's second corner goes to the top left and its first to the top right; a DataMatrix area's second corner
// goes to the top left and its third to the top right. A perspective that spreads the image too far is refused.
TEST(AreaImage, TurnsTheSquareCodesUprightFromTheirSecondCorner) {
  const QVMatrix image(400, 400, 255);
  const QuadPointsF tilted{{{220, 100}, {100, 110}, {110, 230}, {230, 220}}};
  const struct {
    FormatFamily family;
    int topLeft;
    int topRight;
  } kCases[] = {{family::kQr, 1, 0}, {family::kDataMatrix, 1, 2}};
  for (const auto& c : kCases) {
    const auto upright = NormalizeCodeAreaImage(image, tilted, 5, c.family);
    ASSERT_TRUE(upright) << c.family;
    EXPECT_LE(upright->corners[c.topLeft].DistanceTo({5, 5}), 1.5) << c.family;
    EXPECT_LE(upright->corners[c.topRight].DistanceTo({5 + 130, 5}), 2) << c.family;
  }
  const QuadPointsF sliver{{{200, 100}, {100, 100}, {100, 102}, {200, 102}}};
  EXPECT_FALSE(NormalizeCodeAreaImage(image, sliver, 5, family::kQr));
  // Made square, an area five times as wide as high spreads a 100-pixel image over 500 rows, more than four times its
  // side; one four times as wide spreads it over 400, which is taken.
  const QVMatrix small(100, 100, 255);
  EXPECT_FALSE(NormalizeCodeAreaImage(small, {{{70, 40}, {20, 40}, {20, 50}, {70, 50}}}, 5, family::kQr));
  EXPECT_TRUE(NormalizeCodeAreaImage(small, {{{70, 40}, {20, 40}, {20, 52.5f}, {70, 52.5f}}}, 5, family::kQr));
}

TEST(Geometry, TellsWhereLinesMeet) {
  using enum SegmentCrossing;
  const struct {
    QV_LineSegmentEnhanced other;
    SegmentCrossing crossing;
  } kCases[] = {{{{10, 0}, {10, 5}}, OnBoth},    {{{20, -5}, {20, 5}}, OnSecondOnly}, {{{5, 1}, {5, 9}}, OnFirstOnly},
                {{{20, 1}, {20, 9}}, OnNeither}, {{{0, 5}, {10, 5}}, Parallel},       {{{20, 0}, {30, 0}}, Coincident}};
  QVPoint point;
  for (const auto& c : kCases) EXPECT_EQ(GetLineSegmentsIntersection({{0, 0}, {10, 0}}, c.other, point), c.crossing);
}

QVRef<DecodeBarcodeObject> Reading(uint64_t format, const std::string& text, int confidence, float left = 0) {
  codec::Result result(text, {text.begin(), text.end()}, {},
                       {{left, 0.f}, {left + 90, 0.f}, {left + 90, 40.f}, {left, 40.f}}, format, 1);
  result.confidence = confidence;
  return MakeRef<DecodeBarcodeObject>(nullptr, result, false);
}

// A reading that the decoder joined with its add-on.
QVRef<DecodeBarcodeObject> ReadingWithAddOn(uint64_t format, const std::string& main, const std::string& addOn,
                                            int confidence) {
  const std::string text = main + "-" + addOn;
  codec::Result result(text, {text.begin(), text.end()}, {}, {{0.f, 0.f}, {120.f, 0.f}, {120.f, 40.f}, {0.f, 40.f}},
                       format, 1);
  result.confidence = confidence;
  result.extraResults = {MakeRef<codec::Result>(main, codec::ByteArray(main.begin(), main.end()), codec::ByteArray(),
                                                std::vector<codec::ResultPoint>(), format, 1),
                         MakeRef<codec::Result>(addOn, codec::ByteArray(addOn.begin(), addOn.end()), codec::ByteArray(),
                                                std::vector<codec::ResultPoint>(), BF_TWO_DIGIT_ADD_ON, 1)};
  return MakeRef<DecodeBarcodeObject>(nullptr, result, false);
}

// A composite as the decoder joins it: sure as a whole, with its linear part read as it was.
QVRef<DecodeBarcodeObject> Composite(uint64_t linearFormat, const std::string& linear, int linearConfidence) {
  using intermediate_results::EBRT_PARTIAL_RESULT;
  const std::string component = "1729123110AB12";
  auto composite = Reading(BF_GS1_COMPOSITE, linear + "|" + component, 100);
  composite->extendedResults.push_back(
      MakeRef<ExtendedDecodeBarcodeObject>(*Reading(BF_MICRO_PDF417, component, 92), EBRT_PARTIAL_RESULT));
  composite->extendedResults.push_back(
      MakeRef<ExtendedDecodeBarcodeObject>(*Reading(linearFormat, linear, linearConfidence), EBRT_PARTIAL_RESULT));
  return composite;
}

TEST(DecodedBarcode, NamesItsFormatTypesItsFirstReadingAndMeasuresTheContrastOfItsModules) {
  using namespace intermediate_results;
  const std::vector<codec::ResultPoint> corners{{0.f, 0.f}, {20.f, 0.f}, {20.f, 20.f}, {0.f, 20.f}};
  const DecodeBarcodeObject textless(nullptr, codec::Result("", {}, {}, corners, BF_CODE_128, 2), false);
  EXPECT_EQ(textless.extendedResults.front()->GetExtendedBarcodeResultType(), EBRT_PARTIAL_RESULT);
  DecodeBarcodeObject read(nullptr, codec::Result("ab", {}, {}, corners, BF_CODE_128, 2), false);
  EXPECT_EQ(read.extendedResults.front()->GetExtendedBarcodeResultType(), EBRT_STANDARD_RESULT);
  read.SetFormat(0);
  EXPECT_STREQ(read.GetFormatString(), "CODE_128");
  EXPECT_STREQ(DecodeBarcodeObject(nullptr, codec::Result("ab", {}, {}, corners, 0, 2), false).GetFormatString(), "");

  // A checkerboard of two by two modules on 20 x 20 pixels: 2 changes across, 5 down (the end rows, 2 changes and
  // the first row's end cells once), so 70 edge pixels of 255 levels.
  codec::Result grid("ab", {}, {}, corners, BF_DATAMATRIX, 10, 20, 20);
  grid.moduleMatrix = codec::BitMatrix(2, 2);
  grid.moduleMatrix.set(0, 0);
  grid.moduleMatrix.set(1, 1);
  grid.contrastSum = 70 * 255 / 2;
  EXPECT_EQ(DecodeBarcodeObject(nullptr, grid, true).extendedResults.front()->GetEdgeContrast(), 50);
  EXPECT_EQ(DecodeBarcodeObject(nullptr, grid, false).extendedResults.front()->GetEdgeContrast(), -1);
  grid.moduleMatrix = codec::BitMatrix(2, 2);
  for (int i = 0; i < 4; ++i) grid.moduleMatrix.set(i % 2, i / 2);
  EXPECT_EQ(DecodeBarcodeObject(nullptr, grid, true).extendedResults.front()->GetEdgeContrast(), 0);  // all dark
}

// Bytes of length 0 clear the bytes; null bytes, a negative length or a null text change nothing. An index out of the
// list gives no reading.
TEST(DecodedBarcode, IgnoresWhatItsSettersAndIndexesCannotTake) {
  const std::vector<codec::ResultPoint> corners{{0.f, 0.f}, {20.f, 0.f}, {20.f, 20.f}, {0.f, 20.f}};
  const unsigned char bytes[] = {'a', 'b', 'c'};
  const struct {
    const unsigned char* bytes;
    int length;
    int kept;
  } kCases[] = {{bytes, 3, 3}, {bytes, 0, 0}, {nullptr, 2, 3}, {bytes, -1, 3}};
  for (const auto& c : kCases) {
    DecodeBarcodeObject read(nullptr, codec::Result("abc", {}, {}, corners, BF_CODE_128, 2), false);
    read.SetBytes(bytes, 3);
    read.SetBytes(c.bytes, c.length);
    EXPECT_EQ(read.GetBytesLength(), c.kept) << c.length;
    EXPECT_EQ(read.GetBytes() == nullptr, c.kept == 0) << c.length;
  }
  DecodeBarcodeObject read(nullptr, codec::Result("abc", {}, {}, corners, BF_CODE_128, 2), false);
  read.SetText(nullptr);
  EXPECT_STREQ(read.GetText(), "abc");
  ASSERT_EQ(read.GetExtendedBarcodeResultsCount(), 1);
  EXPECT_NE(read.GetExtendedBarcodeResult(0), nullptr);
  EXPECT_EQ(read.GetExtendedBarcodeResult(1), nullptr);
  EXPECT_EQ(read.GetExtendedBarcodeResult(-1), nullptr);
}

TEST(LocatedBarcode, KeepsTheBestOfItsReadings) {
  const struct {
    DecodedBarcodeList readings;
    std::string text;
    int confidence;
    int right;
  } kCases[] = {
      {{Reading(BF_ITF, "a", 50), Reading(BF_ITF, "b", 50)}, "a", 50, 90},
      {{Reading(BF_PHARMACODE_ONE_TRACK, "7", 90), Reading(BF_ITF, "b", 40)}, "b", 40, 90},
      // a pharmacode gives way to any other reading, but not to another pharmacode that is no surer
      {{Reading(BF_PHARMACODE_ONE_TRACK, "7", 90), Reading(BF_PHARMACODE_TWO_TRACK, "8", 40)}, "7", 90, 90},
      {{Reading(BF_EAN_8, "1", 90), Reading(BF_GS1_COMPOSITE, "1|2", 40)}, "1|2", 40, 90},
      {{Reading(BF_EAN_8, "1", 60), Reading(BF_TWO_DIGIT_ADD_ON, "12", 40, 100), Reading(BF_ITF, "b", 100)},
       "1-12",
       100,
       190},
      {{Reading(BF_TWO_DIGIT_ADD_ON, "12", 40, 100), Reading(BF_EAN_8, "1", 60)}, "1-12", 100, 190},
      // joined with its add-on, the symbol gives way only to another joined reading
      {{Reading(BF_EAN_8, "1", 60), Reading(BF_TWO_DIGIT_ADD_ON, "12", 40, 100), Reading(BF_GS1_COMPOSITE, "1|2", 40)},
       "1-12",
       100,
       190},
      {{Reading(BF_EAN_8, "1", 60), Reading(BF_TWO_DIGIT_ADD_ON, "12", 40, 10)}, "1", 60, 90},
      // 45 modules out: no add-on of this symbol lies there, however sure its reading
      {{Reading(BF_EAN_8, "1", 60), Reading(BF_TWO_DIGIT_ADD_ON, "12", 70, 150)}, "1", 60, 90},
      {{Reading(BF_TWO_DIGIT_ADD_ON, "12", 70, 150), Reading(BF_EAN_8, "1", 60)}, "1", 60, 90},
      // a surer bare reading of other digits replaces a joined one, which has misread the symbol; of the same digits,
      // also in the UPC-A form, it does not
      {{ReadingWithAddOn(BF_UPC_A, "791421148104", "96", 44), Reading(BF_EAN_13, "9788491148104", 100)},
       "9788491148104",
       100,
       90},
      {{ReadingWithAddOn(BF_UPC_A, "791421148104", "96", 44), Reading(BF_EAN_13, "0791421148104", 100)},
       "791421148104-96",
       44,
       120},
      {{ReadingWithAddOn(BF_EAN_13, "9788491148104", "86", 44), Reading(BF_EAN_13, "9788491148104", 100)},
       "9788491148104-86",
       44,
       120},
      // two add-on digits beside the symbol where five were read are rows that left the add-on early, however sure;
      // beside other digits they are another reading and the surer one wins
      {{ReadingWithAddOn(BF_EAN_13, "9782140097959", "65883", 79),
        ReadingWithAddOn(BF_EAN_13, "9782140097959", "57", 91)},
       "9782140097959-65883",
       79,
       120},
      {{ReadingWithAddOn(BF_EAN_13, "9782140097959", "65883", 79),
        ReadingWithAddOn(BF_EAN_13, "9782140097953", "57", 91)},
       "9782140097953-57",
       91,
       120},
      // a bare reading in the UPC-A form is the main symbol of a joined one in the EAN-13 form
      {{ReadingWithAddOn(BF_EAN_13, "0791421148104", "96", 44), Reading(BF_UPC_A, "791421148104", 100)},
       "0791421148104-96",
       44,
       120},
      // nor does a surer reading of another kind of symbol replace it
      {{ReadingWithAddOn(BF_EAN_13, "9788491148104", "86", 44), Reading(BF_CODE_128, "9788491148104", 100)},
       "9788491148104-86",
       44,
       120},
      // nor does the order of the two readings matter: a joined reading of other digits that comes later, less sure,
      // does not replace the bare one
      {{Reading(BF_EAN_13, "9788491148104", 100), ReadingWithAddOn(BF_UPC_A, "791421148104", "96", 44)},
       "9788491148104",
       100,
       90},
      // a composite's linear part, whatever the composite's own confidence, gives way to a surer reading of other
      // digits, in either order; not to one of the same digits, to a less sure one or to one of another format
      {{Composite(BF_EAN_13, "9261421801589", 20), Reading(BF_EAN_13, "4267428801589", 54)}, "4267428801589", 54, 90},
      {{Reading(BF_EAN_13, "4267428801589", 54), Composite(BF_EAN_13, "9261421801589", 20)}, "4267428801589", 54, 90},
      {{Composite(BF_EAN_13, "4267428801589", 20), Reading(BF_EAN_13, "4267428801589", 54)},
       "4267428801589|1729123110AB12",
       100,
       90},
      {{Reading(BF_EAN_13, "4267428801589", 54), Composite(BF_EAN_13, "4267428801589", 20)},
       "4267428801589|1729123110AB12",
       100,
       90},
      {{Composite(BF_EAN_13, "9261421801589", 60), Reading(BF_EAN_13, "4267428801589", 54)},
       "9261421801589|1729123110AB12",
       100,
       90},
      {{Composite(BF_CODE_128, "{GS}0186583540869752", 20), Reading(BF_CODE_39, "4267428801589", 54)},
       "{GS}0186583540869752|1729123110AB12",
       100,
       90},
      // as sure as the linear part, the other reading does not show which of the two is wrong
      {{Composite(BF_EAN_13, "9261421801589", 54), Reading(BF_EAN_13, "4267428801589", 54)},
       "9261421801589|1729123110AB12",
       100,
       90},
      {{Reading(BF_EAN_13, "4267428801589", 54), Composite(BF_EAN_13, "9261421801589", 54)},
       "9261421801589|1729123110AB12",
       100,
       90},
      // a linear part with its add-on agrees with a reading of the same symbol that has missed the add-on, or that
      // has read it where the part had not, however sure: the add-on digits are no other characters of the symbol
      {{Composite(BF_EAN_13, "4267428801589-12", 20), Reading(BF_EAN_13, "4267428801589", 54)},
       "4267428801589-12|1729123110AB12",
       100,
       90},
      {{Reading(BF_EAN_13, "4267428801589", 54), Composite(BF_EAN_13, "4267428801589-12345", 20)},
       "4267428801589-12345|1729123110AB12",
       100,
       90},
      {{Composite(BF_EAN_13, "4267428801589", 20), ReadingWithAddOn(BF_EAN_13, "4267428801589", "12", 54)},
       "4267428801589|1729123110AB12",
       100,
       90},
      // but a reading of other digits, with an add-on or not, still shows the part to be misread
      {{Composite(BF_EAN_13, "9261421801589-12", 20), Reading(BF_EAN_13, "4267428801589", 54)},
       "4267428801589",
       54,
       90},
      {{Composite(BF_EAN_13, "9261421801589", 20), ReadingWithAddOn(BF_EAN_13, "4267428801589", "12", 54)},
       "4267428801589-12",
       54,
       120},
      // characters after a dash are the symbol's own in other formats
      {{Composite(BF_CODE_128, "AB-12", 20), Reading(BF_CODE_128, "AB-19", 54)}, "AB-19", 54, 90}};
  for (const auto& c : kCases) {
    LocalizedBarcodeObject located;
    for (const auto& reading : c.readings) located.SetDecodeResult(reading);
    EXPECT_EQ(located.GetDecodeResult()->GetText(), c.text);
    EXPECT_EQ(located.GetDecodeResult()->GetConfidence(), c.confidence) << c.text;
    // a joined reading spans both symbols, its right side being the add-on's and its left side the symbol's
    EXPECT_EQ(located.GetDecodeResult()->GetVertex(1).x, c.right) << c.text;
    EXPECT_EQ(located.GetDecodeResult()->GetVertex(2).x, c.right) << c.text;
    EXPECT_EQ(located.GetDecodeResult()->GetVertex(3).x, located.GetDecodeResult()->GetVertex(0).x) << c.text;
  }
}

// Joined, in either order, the symbol and its add-on give one reading whose bytes leave out the dash, followed by the
// readings of the two parts.
TEST(LocatedBarcode, JoinsASymbolAndItsAddOnIntoOneReadingWithThePartsAfterIt) {
  using namespace intermediate_results;
  const QVRef<DecodeBarcodeObject> kOrders[][2] = {
      {Reading(BF_EAN_13, "5901234123457", 60), Reading(BF_TWO_DIGIT_ADD_ON, "12", 40, 100)},
      {Reading(BF_TWO_DIGIT_ADD_ON, "12", 40, 100), Reading(BF_EAN_13, "5901234123457", 60)}};
  for (const auto& readings : kOrders) {
    LocalizedBarcodeObject located;
    for (const auto& reading : readings) located.SetDecodeResult(reading);
    const auto joined = located.GetDecodeResult();
    EXPECT_EQ(joined->GetFormat(), BF_EAN_13);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(joined->GetBytes()), joined->GetBytesLength()),
              "590123412345712");
    ASSERT_EQ(joined->GetExtendedBarcodeResultsCount(), 3);
    const std::pair<ExtendedBarcodeResultType, std::string> kParts[] = {{EBRT_STANDARD_RESULT, "5901234123457-12"},
                                                                        {EBRT_PARTIAL_RESULT, "5901234123457"},
                                                                        {EBRT_PARTIAL_RESULT, "12"}};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(joined->GetExtendedBarcodeResult(i)->GetExtendedBarcodeResultType(), kParts[i].first) << i;
      EXPECT_STREQ(joined->GetExtendedBarcodeResult(i)->GetText(), kParts[i].second.c_str()) << i;
    }
  }
}

TEST(LocatedBarcode, ProbesEachGroupOfDeblurModesOnceUnlessTheFirstFoundNothing) {
  LocalizedBarcodeObject located;
  located.InitDeblurModeGroups();
  EXPECT_FALSE(located.ClaimEanUpcProbe(DM_BASED_ON_LOC_BIN));  // in no group
  EXPECT_TRUE(located.ClaimEanUpcProbe(DM_THRESHOLD_BINARIZATION));
  EXPECT_FALSE(located.ClaimEanUpcProbe(DM_DIRECT_BINARIZATION));  // the same group
  EXPECT_FALSE(located.IsEanUpcLikely());
  located.SetEanUpcProbeResult(DM_DIRECT_BINARIZATION, 1);
  EXPECT_EQ(located.FirstGroupProbeResult(), 1);
  EXPECT_TRUE(located.IsEanUpcLikely());
  located.SetEanUpcProbeResult(DM_THRESHOLD_BINARIZATION, 0);
  EXPECT_FALSE(located.ClaimEanUpcProbe(DM_SMOOTHING));
  // Made once: a second call keeps what the groups have learnt.
  located.InitDeblurModeGroups();
  EXPECT_FALSE(located.ClaimEanUpcProbe(DM_THRESHOLD_BINARIZATION));
  EXPECT_EQ(located.FirstGroupProbeResult(), 0);
}

// An attempt's scan rows replace the area's only when they are rated higher; what it narrowed the area to is taken.
TEST(LocatedBarcode, TakesFromAnAttemptOnlyTheScanRowsRatedHigher) {
  const struct {
    int attemptScore;
    int keptScore;
  } kCases[] = {{3, 5}, {5, 5}, {7, 7}};
  for (const auto& c : kCases) {
    LocalizedBarcodeObject located;
    located.scanRows.score = 5;
    located.scanRows.rowHeight = 1;
    QCR_CodeArea attempt;
    attempt.scanRows.score = c.attemptScore;
    attempt.scanRows.rowHeight = 2;
    attempt.bestScore = 60;
    attempt.lockedFormats = BF_EAN_13;
    located.MergeAttemptResult(attempt, false);
    EXPECT_EQ(located.scanRows.score, c.keptScore) << c.attemptScore;
    EXPECT_EQ(located.scanRows.rowHeight, c.keptScore == 5 ? 1 : 2) << c.attemptScore;
    EXPECT_EQ(located.bestScore, 60);
    EXPECT_EQ(located.lockedFormats, BF_EAN_13);
  }
}

// A repeat of an area whose earlier probe found no EAN or UPC symbol is not probed again; a first location, or a
// repeat whose earlier probe found one or never ran, is.
TEST(LocatedBarcode, ProbesARepeatedAreaOnlyUnlessItsEarlierProbeFoundNothing) {
  const struct {
    RepeatStatus repeat;
    int earlierProbe;
    bool probes;
  } kCases[] = {{RepeatStatus::First, 0, true},        {RepeatStatus::First, -1, true},
                {RepeatStatus::OnSameImage, 0, false}, {RepeatStatus::OnOtherImage, 0, false},
                {RepeatStatus::OnSameImage, 1, true},  {RepeatStatus::OnOtherImage, -1, true}};
  for (const auto& [repeat, earlierProbe, probes] : kCases) {
    SCOPED_TRACE(static_cast<int>(repeat) * 10 + earlierProbe);
    LocalizedBarcodeObject located;
    located.InitDeblurModeGroups();
    located.repeatStatus = repeat;
    located.score = earlierProbe;
    EXPECT_EQ(located.ClaimEanUpcProbe(DM_DIRECT_BINARIZATION), probes);
    EXPECT_EQ(located.ClaimEanUpcProbe(DM_SMOOTHING), probes);
  }
}

// The binarising modes and deep analysis share one group, which the direct binarisation's probe also claims; the
// smoothing and sharpening modes have a group each, and the other modes none.
TEST(LocatedBarcode, GroupsTheDeblurModesThatShareAProbe) {
  const struct {
    DeblurMode mode;
    bool hasGroup;
    bool sharesWithDirect;
    bool sharesWithSmoothing;
  } kCases[] = {{DM_DIRECT_BINARIZATION, true, true, false},
                {DM_THRESHOLD_BINARIZATION, true, true, false},
                {DM_MORPHING, true, true, false},
                {DM_DEEP_ANALYSIS, true, true, false},
                {DM_SMOOTHING, true, false, true},
                {DM_SHARPENING, true, false, false},
                {DM_SHARPENING_SMOOTHING, true, false, false},
                {DM_GRAY_EQUALIZATION, false, false, false},
                {DM_BASED_ON_LOC_BIN, false, false, false},
                {DM_NEURAL_NETWORK, false, false, false}};
  for (const auto& [mode, hasGroup, sharesWithDirect, sharesWithSmoothing] : kCases) {
    SCOPED_TRACE(static_cast<int>(mode));
    LocalizedBarcodeObject located;
    located.InitDeblurModeGroups();
    EXPECT_EQ(located.ClaimEanUpcProbe(mode), hasGroup);
    EXPECT_EQ(located.ClaimEanUpcProbe(DM_DIRECT_BINARIZATION), !sharesWithDirect);
    EXPECT_EQ(located.ClaimEanUpcProbe(DM_SMOOTHING), !sharesWithSmoothing);
  }
}

TEST(LocatedBarcode, AveragesItsFamiliesConfidencesOnceAndNamesItsFormats) {
  const LocalizedBarcodeObject empty;
  EXPECT_EQ(empty.GetConfidence(), 0);
  EXPECT_STREQ(empty.GetPossibleFormatsString(), "No Barcode Format");
  EXPECT_EQ(empty.GetModuleSize(), -1);
  EXPECT_FALSE(empty.IsDecoded());

  const struct {
    uint64_t formats;
    int oneD, qr, confidence;
    const char* name;
  } kCases[] = {{BF_ONED, 80, 0, 80, "OneD"},
                {BF_QR_CODE | BF_CODE_39, 80, 60, 70, "Unknown"},
                {BF_QR_CODE | BF_CODE_39, 80, 61, 70, "Unknown"},
                {BF_GS1_DATABAR, 80, 60, 0, "GS1 Databar"},
                {BF_ONED | BF_GS1_DATABAR, 80, 60, 40, "OneD,GS1 Databar"},
                {0x123, 80, 60, 80, "Unknown"},
                {BF_ALL, 0, 0, 0, "All Supported Code"}};
  for (const auto& c : kCases) {
    LocalizedBarcodeObject located;
    located.Area().format.SetConfidence(family::kOneD, c.oneD);
    located.Area().format.SetConfidence(family::kQr, c.qr);
    located.SetPossibleFormats(c.formats);
    EXPECT_EQ(located.GetConfidence(), c.confidence) << c.name;
    EXPECT_STREQ(located.GetPossibleFormatsString(), c.name);
    located.Area().format.SetConfidence(family::kOneD, 10);
    located.SetPossibleFormats(BF_QR_CODE);
    EXPECT_EQ(located.Area().format.families, family::kQr);
    EXPECT_EQ(located.GetConfidence(), c.confidence) << "cached: " << c.name;
  }
  // The display names are spelt apart from the format names of the settings.
  const std::pair<uint64_t, const char*> kNames[] = {{0x40000000, "Micro QR"},
                                                     {0x80000, "Micro PDF417"},
                                                     {0x10000, "GS1 Databar ExpandedStacked"},
                                                     {0xFE3BFFFF, "Default Barcode Format"},
                                                     {0x3F0000000000000, "Postal Code"},
                                                     {0xC00000000, "PHARMACODE"}};
  for (const auto& [formats, name] : kNames) {
    LocalizedBarcodeObject located;
    located.SetPossibleFormats(formats);
    EXPECT_STREQ(located.GetPossibleFormatsString(), name);
  }
}

TEST(LocatedBarcode, ACopyStartsInTheSameDecodedStateButIsMarkedOnItsOwn) {
  LocalizedBarcodeObject original;
  original.Area().moduleSize = 2.5f;
  original.SetDecoded();
  LocalizedBarcodeObject copy(original);
  EXPECT_TRUE(copy.IsDecoded());
  EXPECT_EQ(copy.GetModuleSize(), 3);

  LocalizedBarcodeObject fresh;
  LocalizedBarcodeObject freshCopy(fresh);
  freshCopy.SetDecoded();
  EXPECT_FALSE(fresh.IsDecoded());
  LocalizedBarcodeObject sharing;
  sharing.ShareDecodedFlagWith(fresh);
  fresh.SetDecoded();
  EXPECT_TRUE(sharing.IsDecoded());
}

// A caller that moves a located barcode makes it a new candidate for every task; a place that is no quadrilateral is
// refused and leaves the barcode as it was.
TEST(LocatedBarcode, MovedByTheCallerIsHandedOverAgainUnlessThePlaceIsRefused) {
  LocalizedBarcodeObject located(AreaOf(family::kQr, kLevel), 0, {}, GrayscaleTransformationMode::Original);
  located.Area().skipMarks["task/image"] = true;
  EXPECT_EQ(located.SetLocation({{{0, 0}, {90, 0}, {10, 10}, {0, 90}}}), kInvalidQuadrilateral);
  EXPECT_EQ(located.GetVertices(), kLevel);
  EXPECT_EQ(located.Area().skipMarks.size(), 1u);
  EXPECT_EQ(located.SetLocation({{{0, 0}, {90, 0}, {90, 90}, {0, 90}}}), kOk);
  EXPECT_EQ(located.GetVertex(2), QVPoint(90, 90));
  EXPECT_TRUE(located.Area().skipMarks.empty());
}

// What a located barcode may be comes from the families of its area; the formats that the task still wants are kept
// beside them and narrow nothing.
TEST(LocatedBarcode, MayBeTheFormatsOfItsAreasFamiliesWhateverTheTaskStillWants) {
  const struct {
    FormatFamily families;
    uint64_t wanted;
    uint64_t possible;
  } kCases[] = {{family::kQr, BF_ALL, BF_QR_CODE},
                {family::kOneD | family::kDataBar, BF_CODE_128, BF_ONED | BF_GS1_DATABAR},
                {family::kNone, BF_QR_CODE, BF_NULL}};
  for (const auto& c : kCases) {
    const LocalizedBarcodeObject located(AreaOf(c.families, kLevel), c.wanted, {},
                                         GrayscaleTransformationMode::Original);
    EXPECT_EQ(located.GetPossibleFormats(), c.possible) << std::hex << c.families;
    EXPECT_EQ(located.wantedFormats, c.wanted);
    const LocalizedBarcodeObject found({}, c.wanted, AreaOf(c.families, kLevel), Matrix3::Translation(5, 0),
                                       GrayscaleTransformationMode::Original, {});
    EXPECT_EQ(found.GetPossibleFormats(), c.possible) << std::hex << c.families;
  }
}

// The identity is the place and the family together: one place read as two families is two barcodes.
TEST(LocatedBarcode, IsIdentifiedByItsPlaceAndItsFamily) {
  const auto located = [](FormatFamily families, const QuadPoints& vertices) {
    return LocalizedBarcodeObject(AreaOf(families, vertices), 0, {}, GrayscaleTransformationMode::Original)
        .GetRegionHashId();
  };
  const QuadPoints moved = Matrix3::Translation(1, 0).Map(kLevel);
  EXPECT_EQ(located(family::kQr, kLevel), located(family::kQr, kLevel));
  EXPECT_NE(located(family::kQr, kLevel), located(family::kDataMatrix, kLevel));
  EXPECT_NE(located(family::kQr, kLevel), located(family::kQr, moved));
}

TEST(ResultLocation, IsScaledDownAndWidenedWithinTheImageUnlessLinear) {
  codec::Result result("a", {}, {}, {{2, 40}, {202, 40}, {202, 240}, {2, 240}}, BF_CODE_128, 2);
  EXPECT_EQ(GetResultLocationVertices(result, 500, 500, 2), PixelRectangleCorners(1, 20, 101, 120));
  result.format = BF_QR_CODE;
  EXPECT_EQ(GetResultLocationVertices(result, 500, 123, 2), PixelRectangleCorners(0, 15, 106, 122));
  result.points = {{100, 100}, {140, 100}, {140, 140}, {100, 140}};
  EXPECT_EQ(GetResultLocationVertices(result, 500, 500, 1), PixelRectangleCorners(97, 97, 143, 143));
  result.points = {{100, 100}, {160, 100}, {160, 160}, {100, 160}};  // 60 >> 4 = 3
  EXPECT_EQ(GetResultLocationVertices(result, 500, 500, 1), PixelRectangleCorners(97, 97, 163, 163));
  result.points.pop_back();
  EXPECT_FALSE(GetResultLocationVertices(result, 500, 500, 2));
}

TEST(CodeArea, MatchesAnotherWhoseCornersEachLieNearOneOfItsOwn) {
  const QCR_CodeArea qr = AreaOf(family::kQr, kLevel);
  const QCR_CodeArea shifted = AreaOf(family::kQr, Matrix3::Translation(1, 0).Map(kLevel));
  const QCR_CodeArea turned = AreaOf(family::kQr, {{kLevel[2], kLevel[3], kLevel[0], kLevel[1]}});
  const QCR_CodeArea aztec = AreaOf(family::kAztec, kLevel);
  const QCR_CodeArea pinched = AreaOf(family::kQr, {{kLevel[0], kLevel[0], kLevel[2], kLevel[3]}});
  const struct {
    const QCR_CodeArea& other;
    int tolerance;
    bool ignoreFamily;
    VertexMatch match;
  } kCases[] = {{qr, 1, false, VertexMatch::Exact},     {turned, 1, false, VertexMatch::Exact},
                {shifted, 2, false, VertexMatch::Near}, {shifted, 1, false, VertexMatch::None},
                {aztec, 1, false, VertexMatch::None},   {aztec, 1, true, VertexMatch::Exact},
                {pinched, 2, false, VertexMatch::None}};
  for (const auto& c : kCases) {
    EXPECT_EQ(MatchCodeAreaVertices(qr, c.other, c.tolerance, c.ignoreFamily), c.match) << c.tolerance;
  }
  EXPECT_EQ(MatchCodeAreaVertices(pinched, qr, 2), VertexMatch::None);  // each corner is matched only once
}

TEST(TransformPoint, TruncatesTowardZero) {
  EXPECT_EQ(TransformPoint({0, 0}, Matrix3::Translation(-2.7, 2.7)), QVPoint(-2, 2));
}

TEST(FormatContainer, ConvertsBetweenFormatIdsAndFamilies) {
  EXPECT_EQ(BarcodeFormatContainer(0x1FFF).families, family::kAll);

  const std::pair<uint64_t, FormatFamily> kFamiliesOfFormats[] = {
      {BF_QR_CODE | BF_CODE_39, family::kQr | family::kOneD},
      {BF_CODE_32, family::kNone},
      {BF_DOTCODE, family::kDotCode},
      {BF_RM4SCC, family::kPostal},
      {BF_GS1_DATABAR_LIMITED | BF_MICRO_PDF417, family::kDataBar | family::kMicroPdf417},
  };
  for (const auto& [formats, families] : kFamiliesOfFormats) {
    BarcodeFormatContainer container(family::kAztec);
    container.SetConfidence(family::kAztec, 60);
    container.SetFamiliesByFormats(formats);
    EXPECT_EQ(container.families, families) << std::hex << formats;
    EXPECT_EQ(container.Confidence(family::kAztec), 60);
  }

  EXPECT_EQ(GetFormatsOfFamilies(BarcodeFormatContainer(family::kOneD | family::kDataBar)), 0x33FFFFu);
  // Every family comes back from its formats; the uniform-stripes mark has none.
  for (FormatFamily bit = 1; bit <= family::kDotCode; bit <<= 1) {
    BarcodeFormatContainer container;
    container.SetFamiliesByFormats(GetFormatsOfFamilies(BarcodeFormatContainer(bit)));
    EXPECT_EQ(container.families, bit == family::kUniformStripes ? family::kNone : bit) << bit;
  }
}

// One family's formats only, the first set in the order linear, DataMatrix, PDF417, QR, then by bit.
TEST(FormatContainer, GivesTheFormatMaskOfItsFirstFamilyInOrder) {
  const std::pair<FormatFamily, uint64_t> kMasks[] = {
      {0x28, BF_QR_CODE},     {0x5, BF_ONED},         {0x400, BF_NULL},
      {0x6, BF_DATAMATRIX},   {0xA, BF_PDF417},       {0x30, BF_AZTEC},
      {0x60, BF_GS1_DATABAR}, {0xC0, BF_MAXICODE},    {0x180, BF_MICRO_PDF417},
      {0x300, BF_MICRO_QR},   {0xA00, BF_POSTALCODE}, {0xC00, BF_DOTCODE},
      {0, BF_NULL},
  };
  for (const auto& [families, mask] : kMasks) {
    EXPECT_EQ(BarcodeFormatContainer(families).GetFormatMask(), mask) << std::hex << families;
  }
}

TEST(FormatContainer, IndexesTheLowestFamilyLeavingOutTheStripesMark) {
  const std::pair<FormatFamily, int> kIndexes[] = {{0x400, -1}, {0xC00, 10},  {0x80, 7}, {0, -1},
                                                   {0x24, 2},   {0x1000, -1}, {0x200, 9}};
  for (const auto& [families, index] : kIndexes) EXPECT_EQ(FlagToIndex(families), index) << std::hex << families;
}

// Before each attempt the hints go back to their defaults, but a decoder that resets them between tries still reads
// the task's specifications, such as its add-on setting.
TEST(DecodeHints, ResetKeepsOnlyTheTasksSpecifications) {
  const QCR_BarcodeFormatSpecification specification;
  const QCR_BarcodeFormatSpecification* const list[] = {&specification};
  const QCR_CodeArea area;
  DecodeHints hints{.formats = BF_EAN_13,
                    .formatSpecification = &specification,
                    .formatSpecifications = list,
                    .area = &area,
                    .deformationResisted = true,
                    .pictureScale = 2.0};
  hints.stop.Raise();
  hints.Reset();
  EXPECT_EQ(hints.formats, 0u);
  EXPECT_FALSE(hints.stop.IsRaised());
  EXPECT_EQ(hints.formatSpecification, nullptr);
  EXPECT_EQ(hints.area, nullptr);
  EXPECT_FALSE(hints.deformationResisted);
  EXPECT_EQ(hints.pictureScale, 1.0);
  ASSERT_EQ(hints.formatSpecifications.size(), 1u);
  EXPECT_EQ(hints.formatSpecifications.front(), &specification);
}

}  // namespace
}  // namespace quorvex::qcr
