#include "bounds/refiner/quad_refiner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "bounds/refiner/dpm_statistics.h"
#include "bounds/refiner/refiner_profiles.h"
#include "support/dot_codes.h"
#include "support/matrix_codes.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::DotPicture;
using quorvex::test::DrawDots;
using quorvex::test::DrawSymbol;
using quorvex::test::EncodeModules;
using quorvex::test::Picture;

QVRef<QCR_CodeArea> MarkArea(const DotPicture& picture, int pitch, int markSize, const QuadPoints& quad) {
  auto area = MakeRef<QCR_CodeArea>(picture.binary.GetCols(), picture.binary.GetRows());
  area->SetVertices(quad);
  CodeAreaRefineInfo& record = area->refine;
  record.markWidth = record.markHeight = markSize;
  record.pitchA = record.pitchB = pitch;
  record.pitchAngle = QV_LineSegmentEnhanced(quad[0], quad[1]).GetAngle();
  record.markConfidence = 90;
  record.markPoints = picture.centres;
  record.vertices = quad;
  record.needsRefine = true;
  return area;
}

QuadPoints Grown(const QuadPoints& corners, int pixels) {
  return {corners[0] + QVPoint(-pixels, -pixels), corners[1] + QVPoint(pixels, -pixels),
          corners[2] + QVPoint(pixels, pixels), corners[3] + QVPoint(-pixels, pixels)};
}

// A refiner on a marked code, prepared as its run prepares it before the search.
CodeAreaQuadRefiner PreparedMarkRefiner(const QVMatrix& image, QVRef<QCR_CodeArea> area, float markSize) {
  CodeAreaQuadRefiner refiner(image, image, nullptr, std::move(area));
  refiner.m_isMarkCode = true;
  refiner.m_markSize = markSize;
  refiner.InitEdgeSteps();
  return refiner;
}

TEST(QuadRefiner, PutsTheQuadOnTheOuterDotsOfACode) {
  const QVMatrix modules = EncodeModules({.symbology = BARCODE_DOTCODE, .data = "Refine the corners of 1234"});
  // Pitch 10 is searched at its own size, pitch 6 on a crop scaled by two, which a narrow margin cuts short.
  constexpr struct {
    int pitch;
    int quietModules;
    double degrees;
    bool fromInside;
  } kCodes[] = {{10, 6, 0, true}, {6, 6, 0, true}, {6, 2, 0, true}, {10, 6, 12, false}};
  for (const auto& [pitch, quietModules, degrees, fromInside] : kCodes) {
    const int radius = pitch * 3 / 10;
    const DotPicture picture = DrawDots(modules, pitch, radius, quietModules * pitch, degrees);
    for (const int error : {-2 * pitch, 2 * pitch}) {
      if (error < 0 && !fromInside) continue;
      SCOPED_TRACE(testing::Message() << "pitch " << pitch << ", margin " << quietModules << ", turned " << degrees
                                      << ", quad off by " << error);
      QVRef<QCR_CodeArea> area = MarkArea(picture, pitch, 2 * radius + 1, Grown(picture.corners, error));
      const CodeAreaRefineInfo before = area->refine;
      // The refiner erases blobs of the wrong size in the image it is given.
      const QVMatrix image = picture.binary.Clone();
      CodeAreaQuadRefiner refiner(image, image, nullptr, area);
      ASSERT_TRUE(refiner.Run());
      for (int i = 0; i < 4; ++i) {
        EXPECT_LE(std::abs(area->GetVertex(i).x - picture.corners[i].x), pitch) << "vertex " << i;
        EXPECT_LE(std::abs(area->GetVertex(i).y - picture.corners[i].y), pitch) << "vertex " << i;
      }
      // The record and the area keep the caller's scale.
      EXPECT_EQ(area->refine.pitchA, before.pitchA);
      EXPECT_EQ(area->refine.vertices, area->GetVertices());
      EXPECT_EQ(area->imageWidth, picture.binary.GetCols());
    }
  }
}

TEST(QuadRefiner, FitsEdgesWhoseOutwardSearchLeavesTheImage) {
  // A quiet zone of 4 pixels at pitch 10: the shifted edges run off the picture before they have left the code.
  const QVMatrix modules = EncodeModules({.symbology = BARCODE_DOTCODE, .data = "Refine the corners of 1234"});
  const DotPicture picture = DrawDots(modules, 10, 3, 4);
  QVRef<QCR_CodeArea> area = MarkArea(picture, 10, 7, Grown(picture.corners, 2));
  const QVMatrix image = picture.binary.Clone();
  CodeAreaQuadRefiner refiner(image, image, nullptr, area);
  ASSERT_TRUE(refiner.Run());
  for (int i = 0; i < 4; ++i) {
    EXPECT_LE(std::abs(area->GetVertex(i).x - picture.corners[i].x), 10) << "vertex " << i;
    EXPECT_LE(std::abs(area->GetVertex(i).y - picture.corners[i].y), 10) << "vertex " << i;
  }
}

TEST(QuadRefiner, PairsTheEdgeStepsWithThePitchAxes) {
  constexpr struct {
    int pitchA, pitchB, pitchAngle;
    std::array<int, 4> steps;
  } kCases[] = {
      {6, 14, 0, {6, 6, 6, 6}},     // pitches too far apart: the smaller everywhere
      {6, 10, 0, {10, 10, 6, 6}},   // edge 0 runs along the first axis
      {6, 10, 90, {6, 6, 10, 10}},  // it does not
      {6, 10, 2, {10, 10, 6, 6}},   // two degrees off still runs along it
      {6, 10, 3, {6, 6, 10, 10}},   // three do not
      {6, 12, 0, {12, 12, 6, 6}},   // twice the smaller pitch is not too far
      {0, 10, 90, {0, 0, 0, 0}},    // a pitch of 0 is further from 10 than twice
      {0, 0, 0, {0, 0, 0, 0}},
      {-2, 10, 90, {-2, -2, 10, 10}},  // a negative ratio is not above two: the steps pair by the angle
  };
  const DotPicture picture = DrawDots(QVMatrix(3, 3, kInk), 10, 3, 10);
  for (const auto& [pitchA, pitchB, pitchAngle, steps] : kCases) {
    QVRef<QCR_CodeArea> area = MarkArea(picture, 10, 7, picture.corners);
    area->refine.pitchA = pitchA;
    area->refine.pitchB = pitchB;
    area->refine.pitchAngle = pitchAngle;
    CodeAreaQuadRefiner refiner(picture.binary, picture.binary, nullptr, area);
    refiner.InitEdgeSteps();
    EXPECT_EQ(refiner.m_edgeSteps, steps) << pitchA << " " << pitchB << " " << pitchAngle;
  }
  // The first edge's direction counts the whole turn: drawn leftward it runs at 180 degrees, along a first axis of
  // 180 and across one of 0.
  for (const auto& [pitchAngle, steps] : {std::pair{180, std::array{10, 10, 6, 6}}, {0, {6, 6, 10, 10}}}) {
    QVRef<QCR_CodeArea> area = MarkArea(picture, 10, 7, picture.corners);
    area->refine.pitchA = 6;
    area->refine.pitchB = 10;
    area->refine.pitchAngle = pitchAngle;
    area->refine.vertices[0] = {40, 10};
    area->refine.vertices[1] = {10, 10};
    CodeAreaQuadRefiner refiner(picture.binary, picture.binary, nullptr, area);
    refiner.InitEdgeSteps();
    EXPECT_EQ(refiner.m_edgeSteps, steps) << pitchAngle;
  }
}

// Sizes and points are scaled and truncated toward zero; a mark size that falls to 0 takes the new pitch of its axis.
// Pitches 5 and 7 and a mark width of 1 are scaled in every case.
TEST(QuadRefiner, ScalesTheRecordByTruncating) {
  struct Sizes {
    int pitchA, pitchB, markWidth, markHeight;
    bool operator==(const Sizes&) const = default;
  };
  constexpr struct {
    QVPoint origin;
    float factor;
    int markHeight;
    QVPoint vertex, mark;
    Sizes sizes;
    QVPoint scaledVertex, scaledMark;
  } kCases[] = {
      // 2.5 and 3.5; marks of 1 fall to 0 and take the pitches; 5.5, 6.5; -0.5, -1.5
      {{0, 0}, 0.5f, 1, {11, 13}, {-1, -3}, {2, 3, 2, 3}, {5, 6}, {0, -1}},
      {{3, 4}, 2.0f, 9, {11, 9}, {2, 1}, {10, 14, 2, 18}, {16, 10}, {-2, -6}},
  };
  const QVMatrix image(20, 30, kPaper);
  for (const auto& [origin, factor, markHeight, vertex, mark, sizes, scaledVertex, scaledMark] : kCases) {
    SCOPED_TRACE(testing::Message() << "factor " << factor);
    auto area = MakeRef<QCR_CodeArea>(image.GetCols(), image.GetRows());
    CodeAreaRefineInfo& record = area->refine;
    record.pitchA = 5;
    record.pitchB = 7;
    record.markWidth = 1;
    record.markHeight = markHeight;
    record.vertices[0] = vertex;
    record.markPoints = {mark};
    CodeAreaQuadRefiner refiner(image, image, nullptr, area);
    refiner.ScaleQuad(origin, factor);
    EXPECT_EQ((Sizes{record.pitchA, record.pitchB, record.markWidth, record.markHeight}), sizes);
    EXPECT_EQ(record.vertices[0], scaledVertex);
    EXPECT_EQ(record.markPoints.front(), scaledMark);
    EXPECT_EQ(refiner.m_profileImage.GetCols(), static_cast<int>(30 * factor));
    // One image given as both is scaled once and stays one, so that what the search erases in one is gone from both.
    EXPECT_TRUE(refiner.m_binaryImage.SharesPixelsWith(refiner.m_profileImage));
  }
}

// The images are scaled by area: doubled, a grey pixel covers two pixels of its own value, with no blend between.
TEST(QuadRefiner, ScalesTheImagesByArea) {
  QVMatrix image(1, 2, 0);
  image.at(1, 0) = 100;
  auto area = MakeRef<QCR_CodeArea>(image.GetCols(), image.GetRows());
  CodeAreaQuadRefiner refiner(image, image.Clone(), nullptr, area);
  refiner.ScaleQuad({0, 0}, 2.0f);
  ASSERT_EQ(refiner.m_profileImage.GetCols(), 4);
  for (const QVMatrix* scaled : {&refiner.m_binaryImage, &refiner.m_profileImage}) {
    EXPECT_EQ(scaled->at(1, 0), 0);
    EXPECT_EQ(scaled->at(2, 0), 100);
  }
}

TEST(QuadRefiner, MeasuresMarksAndDropsThoseItCannotMeasure) {
  const DotPicture picture = DrawDots(QVMatrix(5, 5, kInk), 10, 3, 20);
  QuadPoints quad = Grown(picture.corners, 10);
  QVRef<QCR_CodeArea> area = MarkArea(picture, 10, 4, quad);
  // A point outside the image and one on paper have no blob.
  area->refine.markPoints.push_back({-5, 3});
  area->refine.markPoints.push_back({2, 2});
  // In the margin: a blob of the dots' size that reaches the second column has no size either, and one less than half
  // their size is an outlier.
  QVMatrix image = picture.binary.Clone();
  image.Fill({1, 40, 7, 7}, kInk);
  area->refine.markPoints.push_back({4, 43});
  image.Fill({40, 4, 3, 3}, kInk);
  area->refine.markPoints.push_back({41, 5});
  CodeAreaQuadRefiner refiner(image, image, nullptr, area);
  refiner.Run();
  EXPECT_EQ(area->refine.markPoints.size(), picture.centres.size());
  EXPECT_EQ(area->refine.markWidth, 6);
  EXPECT_EQ(area->refine.markHeight, 6);
}

TEST(QuadRefiner, ErasesOffSizeBlobsAlongALineWhereverItStarts) {
  // Dots of 7 pixels at pitch 10; a scratch one pixel wide crosses the first row of dots in the quiet zone.
  const DotPicture picture = DrawDots(QVMatrix(3, 3, kInk), 10, 3, 20);
  const QVPoint dot = picture.centres.front();
  const int scratchX = dot.x - 12;
  for (const QVPoint from : {QVPoint(2, dot.y), QVPoint(scratchX, dot.y)}) {
    SCOPED_TRACE(testing::Message() << "line from " << from.x);
    QVMatrix image = picture.binary.Clone();
    for (int y = dot.y - 8; y <= dot.y + 8; ++y) image.at(scratchX, y) = kInk;
    QVRef<QCR_CodeArea> area = MarkArea(picture, 10, 7, Grown(picture.corners, 10));
    CodeAreaQuadRefiner refiner(image, image, nullptr, area);
    refiner.m_fillImage = image.Clone();
    const QV_LineSegmentEnhanced line(from, {image.GetCols() - 3, dot.y});
    refiner.EraseOffSizeMarks(image, line.Pixelate());
    EXPECT_EQ(image.at(scratchX, dot.y - 8), kPaper);
    for (const QVPoint centre : picture.centres) EXPECT_EQ(image.at(centre), kInk);
  }
}

TEST(QuadRefiner, GivesUpWhenTheTimeIsSpent) {
  const DotPicture picture = DrawDots(QVMatrix(9, 9, kInk), 10, 3, 30);
  QVRef<QCR_CodeArea> area = MarkArea(picture, 10, 7, Grown(picture.corners, 10));
  const QuadPoints before = area->GetVertices();
  const QVTimeoutChecker spent(-1);
  CodeAreaQuadRefiner refiner(picture.binary, picture.binary, &spent, area);
  EXPECT_FALSE(refiner.Run());
  EXPECT_EQ(area->GetVertices(), before);
  // The marks were not measured either.
  EXPECT_EQ(area->refine.markWidth, 7);
  EXPECT_EQ(area->refine.markPoints.size(), picture.centres.size());
}

// Of the sorted sizes the middle eighty per cent count, unmeasured ones left out but still in the divisor; the mean is
// rounded. 25 dots of 6 pixels beside 5 or 8 points on paper.
TEST(QuadRefiner, AveragesTheMiddleMarkSizesOverAllMarks) {
  constexpr struct {
    int paperPoints;
    int mean;
  } kCases[] = {{5, 6}, {8, 5}};  // 132 / 24 = 5.5 rounds to 6; 132 / 26.4 = 5
  const DotPicture picture = DrawDots(QVMatrix(5, 5, kInk), 10, 3, 20);
  for (const auto& [paperPoints, mean] : kCases) {
    QVRef<QCR_CodeArea> area = MarkArea(picture, 10, 4, Grown(picture.corners, 10));
    for (int k = 0; k < paperPoints; ++k) area->refine.markPoints.push_back({2 + k, 2});
    const QVMatrix image = picture.binary.Clone();
    CodeAreaQuadRefiner refiner(image, image, nullptr, area);
    refiner.Run();
    EXPECT_EQ(area->refine.markWidth, mean) << paperPoints;
    EXPECT_EQ(area->refine.markHeight, mean) << paperPoints;
    EXPECT_EQ(area->refine.markPoints.size(), picture.centres.size()) << paperPoints;
  }
}

// A step of at most 8 pixels, after it is raised to the mark size and a pixel, is searched on a crop scaled by two;
// the vertices found there are halved and moved back by the crop's origin (0 for a code near the image's corner).
TEST(QuadRefiner, UpScalesCodesWhoseStepIsAtMostEight) {
  constexpr struct {
    int pitch;
    bool marks;
    int markSize;
    int scale;
    int quietZone = 30;
  } kCases[] = {{8, true, 5, 2},
                {9, true, 5, 1},
                {8, false, 9, 1},  // a mark size of 9 raises the steps to 10
                {8, false, 8, 1},  // and one of 8 to 9, a pixel more than the mark
                {8, true, 5, 2, 90}};
  for (const auto& [pitch, marks, markSize, scale, quietZone] : kCases) {
    SCOPED_TRACE(testing::Message() << "pitch " << pitch << ", mark size " << markSize << ", quiet zone " << quietZone);
    const DotPicture picture = DrawDots(QVMatrix(8, 8, kInk), pitch, 2, quietZone);
    QVRef<QCR_CodeArea> area = MarkArea(picture, pitch, markSize, Grown(picture.corners, 4));
    if (!marks) area->refine.markPoints.clear();
    const QVMatrix image = picture.binary.Clone();
    CodeAreaQuadRefiner refiner(image, image, nullptr, area);
    EXPECT_TRUE(refiner.Run());
    EXPECT_EQ(refiner.m_scale, scale);
    // On the scaled crop the two images are copies of their own, though the caller gave one image for both.
    EXPECT_EQ(refiner.m_binaryImage.SharesPixelsWith(refiner.m_profileImage), scale == 1);
    for (int i = 0; i < 4; ++i) {
      EXPECT_LE(std::abs(area->GetVertex(i).x - picture.corners[i].x), pitch) << "vertex " << i;
      EXPECT_LE(std::abs(area->GetVertex(i).y - picture.corners[i].y), pitch) << "vertex " << i;
    }
  }
}

// Vertices found on the scaled crop come back halved, truncated, and moved by the crop's origin. The working quad is
// read from a second refiner that stops where the search ends.
TEST(QuadRefiner, MapsTheVerticesOfAScaledSearchBackByTruncatingHalves) {
  const DotPicture picture = DrawDots(QVMatrix(8, 8, kInk), 8, 2, 30);
  const QuadPoints quad = Grown(picture.corners, 3);
  QVRef<QCR_CodeArea> area = MarkArea(picture, 8, 5, quad);
  const QVMatrix image = picture.binary.Clone();
  CodeAreaQuadRefiner refiner(image, image, nullptr, area);
  ASSERT_TRUE(refiner.Run());
  ASSERT_EQ(refiner.m_scale, 2);

  QVRef<QCR_CodeArea> working = MarkArea(picture, 8, 5, quad);
  const QVMatrix workingImage = picture.binary.Clone();
  CodeAreaQuadRefiner search = PreparedMarkRefiner(workingImage, working, 5);
  ASSERT_TRUE(search.SearchQuad());
  bool anyOdd = false;
  for (int i = 0; i < 4; ++i) {
    const QVPoint v = working->GetVertex(i);
    anyOdd = anyOdd || v.x % 2 != 0 || v.y % 2 != 0;
    EXPECT_EQ(area->GetVertex(i), QVPoint(v.x / 2 + search.m_offsetX, v.y / 2 + search.m_offsetY)) << "vertex " << i;
  }
  EXPECT_TRUE(anyOdd) << "the fixture no longer tells truncation from rounding";
}

// A search on a scaled crop that finds nothing leaves the record's pitches and mark size, and the image size, in the
// caller's scale.
TEST(QuadRefiner, KeepsTheCallersRecordWhenAScaledSearchFails) {
  const DotPicture picture = DrawDots(QVMatrix(8, 8, kInk), 4, 1, 30);
  QVRef<QCR_CodeArea> area = MarkArea(picture, 4, 3, Grown(picture.corners, 2));
  area->refine.markPoints.clear();
  const CodeAreaRefineInfo before = area->refine;
  const QVMatrix blank(picture.binary.GetRows(), picture.binary.GetCols(), kPaper);
  CodeAreaQuadRefiner refiner(blank, blank, nullptr, area);
  ASSERT_FALSE(refiner.Run());
  ASSERT_EQ(refiner.m_scale, 2);
  EXPECT_EQ(area->refine.pitchA, before.pitchA);
  EXPECT_EQ(area->refine.markWidth, before.markWidth);
  EXPECT_EQ(area->imageWidth, picture.binary.GetCols());
}

// The walk over outliers: from the smallest widths until the first width in range, then over the heights from the
// next position only, so a flat blob sorted first among the heights stays. Halving the mean 6 gives 3, which is in
// range. 25 dots of 6 pixels, and two blobs in the margin.
TEST(QuadRefiner, DropsOutlyingMarksInTheOrderOfTheWalk) {
  constexpr struct {
    int narrowWidth;  // measured width of an upright blob of height 6
    bool flat;        // with a flat blob of width 6 and height 2
    std::size_t kept;
  } kCases[] = {
      {2, true, 26},   // the narrow blob goes; the walk over heights starts past the flat one
      {3, true, 27},   // at half the mean the narrow blob stays, and the heights' walk starts at position 1
      {2, false, 25},  // the narrow one alone goes
  };
  const DotPicture picture = DrawDots(QVMatrix(5, 5, kInk), 10, 3, 20);
  for (const auto& [narrowWidth, flat, kept] : kCases) {
    SCOPED_TRACE(testing::Message() << "narrow " << narrowWidth << ", flat " << flat);
    QVRef<QCR_CodeArea> area = MarkArea(picture, 10, 7, Grown(picture.corners, 10));
    QVMatrix image = picture.binary.Clone();
    image.Fill({40, 4, narrowWidth + 1, 7}, kInk);
    area->refine.markPoints.push_back({41, 7});
    if (flat) {
      image.Fill({60, 4, 7, 3}, kInk);
      area->refine.markPoints.push_back({63, 5});
    }
    CodeAreaQuadRefiner refiner(image, image, nullptr, area);
    refiner.Run();
    EXPECT_EQ(area->refine.markPoints.size(), kept);
    EXPECT_EQ(area->refine.markWidth, 6);
  }
}

// From the largest end a blob goes when its size is more than twice the mean of 6: 12 pixels stay, 13 do not.
TEST(QuadRefiner, DropsMarksOfMoreThanTwiceTheMeanSize) {
  const DotPicture picture = DrawDots(QVMatrix(5, 5, kInk), 10, 3, 20);
  for (const auto& [wideWidth, kept] : {std::pair(12, std::size_t{26}), {13, std::size_t{25}}}) {
    QVRef<QCR_CodeArea> area = MarkArea(picture, 10, 7, Grown(picture.corners, 10));
    QVMatrix image = picture.binary.Clone();
    image.Fill({40, 4, wideWidth + 1, 7}, kInk);
    area->refine.markPoints.push_back({41, 7});
    CodeAreaQuadRefiner refiner(image, image, nullptr, area);
    refiner.Run();
    EXPECT_EQ(area->refine.markPoints.size(), kept) << wideWidth;
    EXPECT_EQ(area->refine.markWidth, 6) << wideWidth;
  }
}

// A small code is cropped from half its box before it: the crop's origin may lie at most two pixels inside the right
// or bottom border, and an area without width or height is not cropped.
TEST(QuadRefiner, UpScalesOnlyACropThatStartsInsideTheImage) {
  constexpr struct {
    QuadPoints quad;
    bool crop;
  } kCases[] = {
      {{QVPoint(108, 10), QVPoint(118, 10), QVPoint(118, 20), QVPoint(108, 20)}, true},   // origin x 103 = 105 - 2
      {{QVPoint(109, 10), QVPoint(119, 10), QVPoint(119, 20), QVPoint(109, 20)}, false},  // origin x 104
      {{QVPoint(10, 88), QVPoint(20, 88), QVPoint(20, 98), QVPoint(10, 98)}, true},       // origin y 83 = 85 - 2
      {{QVPoint(10, 89), QVPoint(20, 89), QVPoint(20, 99), QVPoint(10, 99)}, false},
      {{QVPoint(-20, -20), QVPoint(10, -20), QVPoint(10, 10), QVPoint(-20, 10)}, true},  // origin clamped to 0
      {{QVPoint(10, 10), QVPoint(10, 10), QVPoint(10, 30), QVPoint(10, 30)}, false},     // no width
      {{QVPoint(10, 10), QVPoint(30, 10), QVPoint(30, 10), QVPoint(10, 10)}, false},     // no height
  };
  const QVMatrix image(85, 105, kPaper);  // 105 columns, 85 rows
  for (const auto& [quad, crop] : kCases) {
    auto area = MakeRef<QCR_CodeArea>(image.GetCols(), image.GetRows());
    area->refine.vertices = quad;
    const CodeAreaQuadRefiner refiner(image, image, nullptr, area);
    EXPECT_EQ(refiner.CanUpScaleSmallCode(), crop) << quad[0].x << "," << quad[0].y;
  }
}

// The rectangle of module edges: a stray bar more than three mean gaps from the code is dropped on either side; on a
// marked code the range closes at the first module edges that marks lie beyond, so that a bar nearer than that stays
// outside too. One mark beyond an edge is enough when another lies just inside it.
TEST(QuadRefinerEdgeLines, BoundsTheModuleEdgesOfTheCode) {
  constexpr struct {
    const char* name;
    int barOffset;  // from the code's left edge when negative, from its right one otherwise; 0 for none
    bool marks;
    bool loneOuterMark = false;  // one mark left in the left column, and one more in the gap beside it
    int solidSide = 0;           // the width of a bar over the left column
  } kCases[] = {{"no bar", 0, false},
                {"bar far left", -30, false},
                {"bar far right", 28, false},
                {"marks and a bar near the left", -12, true},
                {"one mark in the outer column, another just inside", 0, true, true},
                // Its edge rises far more steeply than those of the dots: the search for edges starts before it.
                {"a solid side on the left", 0, false, false, 9}};
  const DotPicture picture = DrawDots(QVMatrix(8, 8, kInk), 10, 3, 40);
  const auto [topLeft, topRight, bottomRight, bottomLeft] = picture.corners;
  for (const auto& [name, barOffset, marks, loneOuterMark, solidSide] : kCases) {
    SCOPED_TRACE(name);
    QVMatrix image = picture.binary.Clone();
    if (solidSide > 0) image.Fill({topLeft.x, topLeft.y, solidSide, bottomLeft.y - topLeft.y}, kInk);
    if (barOffset != 0)
      image.Fill({(barOffset < 0 ? topLeft.x : topRight.x) + barOffset, topLeft.y, 2, bottomLeft.y - topLeft.y}, kInk);
    QVRef<QCR_CodeArea> area = MarkArea(picture, 10, 7, Grown(picture.corners, 36));
    if (loneOuterMark) {
      std::vector<QVPoint>& points = area->refine.markPoints;
      const QVPoint corner = std::ranges::min(points, {}, [](QVPoint p) { return p.x + p.y; });
      std::erase_if(points, [&](QVPoint p) { return p.x == corner.x && p != corner; });
      points.push_back(corner + QVPoint(4, 0));
    }
    CodeAreaQuadRefiner refiner(image, image, nullptr, area);
    refiner.m_isMarkCode = marks;
    refiner.m_markSize = 7;
    refiner.SearchEdgeLines();
    const QuadPoints& found = area->refine.vertices;
    // Upright: the first corner stays top left. Without marks the range reaches one mean gap past the outer edges.
    const int slack = marks ? 1 : 8;
    for (const int i : {0, 3}) {
      EXPECT_GE(found[i].x, topLeft.x - slack) << i;
      EXPECT_LE(found[i].x, topLeft.x + 1) << i;
    }
    for (const int i : {1, 2}) {
      EXPECT_LE(found[i].x, topRight.x + slack) << i;
      EXPECT_GE(found[i].x, topRight.x - 1) << i;
    }
    for (const int i : {0, 1}) EXPECT_NEAR(found[i].y, topLeft.y, slack) << i;
    for (const int i : {2, 3}) EXPECT_NEAR(found[i].y, bottomLeft.y, slack) << i;
  }
}

// A marked code whose left column keeps one mark: the mark of the next column lies 10 pixels on, past one and a half
// mean gaps though within twice the mark size (14), so the outer column stays outside the range unless a second mark
// lies just inside it, within one and a half mean gaps of the column's edge: up to 9 pixels on, not 10.
TEST(QuadRefinerEdgeLines, ALoneOuterMarkNeedsAnotherWithinOneAndAHalfMeanGaps) {
  const DotPicture picture = DrawDots(QVMatrix(8, 8, kInk), 10, 3, 40);
  const int left = picture.corners[0].x;
  for (const auto& [other, found] : {std::pair{0, left + 10}, {4, left}, {9, left}, {10, left + 10}}) {
    SCOPED_TRACE(other);
    QVMatrix image = picture.binary.Clone();
    QVRef<QCR_CodeArea> area = MarkArea(picture, 10, 7, Grown(picture.corners, 36));
    std::vector<QVPoint>& points = area->refine.markPoints;
    const QVPoint corner = std::ranges::min(points, {}, [](QVPoint p) { return p.x + p.y; });
    std::erase_if(points, [&](QVPoint p) { return p.x == corner.x && p != corner; });
    if (other > 0) points.push_back(corner + QVPoint(other, 0));
    CodeAreaQuadRefiner refiner(image, image, nullptr, area);
    refiner.m_isMarkCode = true;
    refiner.m_markSize = 7;
    refiner.SearchEdgeLines();
    EXPECT_EQ(area->refine.vertices[0].x, found);
  }
}

// Dots of 3 pixels at a pitch of 10, whose edges lie about 5 pixels apart on average: a bar whose edge lies 14 pixels
// (within three mean gaps) before the code's first edge is kept in the range, one 17 pixels before it is dropped.
TEST(QuadRefinerEdgeLines, KeepsABarWithinThreeMeanGapsOfTheCode) {
  const DotPicture picture = DrawDots(QVMatrix(8, 8, kInk), 10, 3, 40);
  const QVPoint topLeft = picture.corners[0];
  const QVPoint bottomLeft = picture.corners[3];
  for (const auto& [gap, kept] : {std::pair{14, true}, {17, false}}) {
    SCOPED_TRACE(gap);
    QVMatrix image = picture.binary.Clone();
    image.Fill({topLeft.x - gap - 2, topLeft.y, 2, bottomLeft.y - topLeft.y}, kInk);
    QVRef<QCR_CodeArea> area = MarkArea(picture, 10, 7, Grown(picture.corners, 36));
    CodeAreaQuadRefiner refiner(image, image, nullptr, area);
    refiner.m_markSize = 7;
    refiner.SearchEdgeLines();
    EXPECT_EQ(area->refine.vertices[0].x < topLeft.x - gap, kept) << area->refine.vertices[0].x;
  }
}

// The pitch of each axis, from the gaps between its module edges, goes to the steps across the edges along the other
// axis; a sure grid of near-equal pitches, pitches well above the mark size, and axes of five or fewer edges keep
// them.
TEST(QuadRefinerEdgeLines, MeasuresThePitchesOnlyWhenInDoubt) {
  constexpr std::array<int, 4> kUntouched{1, 2, 3, 4};
  constexpr struct {
    const char* name;
    int modules;
    double stretchX;
    int confidence, pitchA, pitchB, markSize;
    std::array<int, 4> steps;
  } kCases[] = {
      {"measured", 8, 1.0, 90, 10, 10, 7, {10, 10, 10, 10}},
      {"columns stretched", 8, 1.5, 90, 10, 10, 7, {10, 10, 15, 15}},
      {"sure grid of pitches 12 and 13", 8, 1.0, 100, 12, 13, 7, kUntouched},
      {"sure grid of pitches 10 and 11", 8, 1.0, 100, 10, 11, 7, {10, 10, 10, 10}},  // 10 is not above 10
      {"not sure of 12 and 13", 8, 1.0, 99, 12, 13, 7, {10, 10, 10, 10}},
      {"pitch 9 above marks of 1", 8, 1.0, 90, 10, 10, 1, kUntouched},
      {"pitch 8 above marks of 2", 8, 1.0, 90, 10, 10, 2, {10, 10, 10, 10}},
      {"marks of no size", 8, 1.0, 90, 10, 10, 0, kUntouched},
      {"five edges", 5, 1.0, 90, 10, 10, 7, kUntouched},
  };
  for (const auto& [name, modules, stretchX, confidence, pitchA, pitchB, markSize, steps] : kCases) {
    const DotPicture picture = DrawDots(QVMatrix(modules, modules, kInk), 10, 3, 40);
    const QVMatrix image = QVTransform::Scale(picture.binary, stretchX, 1.0, Interpolation::Nearest);
    QuadPoints quad = Grown(picture.corners, 8);
    for (QVPoint& p : quad) p.x = static_cast<int>(p.x * stretchX);
    QVRef<QCR_CodeArea> area = MarkArea(picture, 10, markSize, quad);
    area->refine.markConfidence = confidence;
    area->refine.pitchA = pitchA;
    area->refine.pitchB = pitchB;
    CodeAreaQuadRefiner refiner(image, image, nullptr, area);
    refiner.m_edgeSteps = kUntouched;
    refiner.SearchEdgeLines();
    EXPECT_EQ(refiner.m_edgeSteps, steps) << name;
  }
}

// Vertical stripes: the column profile swings by 255 and the row profile is flat, so its contrast is 0.6 times a
// spread of 0. Contrast 0.9 x (0 + 0.9 x 255) / 2; edge level (0 + 255) / 2.
TEST(QuadRefinerEdgeLines, AveragesTheContrastsOfTheTwoAxes) {
  QVMatrix image(80, 100, kPaper);
  for (int x = 20; x < 80; x += 10) image.Fill({x, 20, 5, 40}, kInk);
  auto area = MakeRef<QCR_CodeArea>(100, 80);
  area->refine.vertices = {QVPoint(20, 20), QVPoint(79, 20), QVPoint(79, 59), QVPoint(20, 59)};
  CodeAreaQuadRefiner refiner(image, image, nullptr, area);
  const EdgeLineSearch found = refiner.SearchEdgeLines();
  EXPECT_NEAR(found.contrast, 0.9 * (0.9 * 255) / 2, 1e-3);
  EXPECT_FLOAT_EQ(refiner.m_edgeContrast, 127.5f);
  EXPECT_EQ(found.turningPoints, (std::array<int, 2>{5, 0}));
  EXPECT_FALSE(found.differs);
}

// The same stripes in a box widened at both sides: the module edges span 60 columns, so a box 65 wide (less than a
// tenth wider) is the same rectangle and one 67 wide differs.
TEST(QuadRefinerEdgeLines, DiffersWhenTheBoxIsMoreThanATenthLarger) {
  QVMatrix image(80, 100, kPaper);
  for (int x = 20; x < 80; x += 10) image.Fill({x, 20, 5, 40}, kInk);
  for (const auto& [widening, differs] : {std::pair{3, false}, {4, true}}) {
    SCOPED_TRACE(widening);
    auto area = MakeRef<QCR_CodeArea>(100, 80);
    area->refine.vertices = {QVPoint(20 - widening, 20), QVPoint(79 + widening, 20), QVPoint(79 + widening, 59),
                             QVPoint(20 - widening, 59)};
    CodeAreaQuadRefiner refiner(image, image, nullptr, area);
    EXPECT_EQ(refiner.SearchEdgeLines().differs, differs);
    EXPECT_EQ(area->refine.vertices[2].x - area->refine.vertices[0].x, 60);
  }
}

// Doubtful edges by the marks beside them: one turned against its mark row, one with too few marks at either end, and
// on a marked code a flag that a strong grey step across the edge takes back.
TEST(QuadRefiner, DoubtsEdgesThatTheMarkRowsDoNotBearOut) {
  const DotPicture picture = DrawDots(QVMatrix(10, 10, kInk), 10, 3, 20);
  const auto [topLeft, topRight, bottomRight, bottomLeft] = picture.corners;
  const std::vector<QVPoint> twoAtStart{{25, 25}, {35, 25}};
  const std::vector<QVPoint> twoAndThree{{25, 25}, {35, 25}, {95, 25}, {105, 25}, {115, 25}};
  const struct {
    const char* what;
    QuadPoints quad;
    std::vector<QVPoint> marks;
    bool onMarks;
    EdgeFlags flags;
  } kCases[] = {
      {"square on every mark", picture.corners, picture.centres, false, {false, false, false, false}},
      {"edge 0 turned 8 degrees",
       {topLeft, topRight + QVPoint(0, 14), bottomRight, bottomLeft},
       picture.centres,
       false,
       {true, false, false, false}},
      // Edge 3 has one mark at its end, edge 1 one or none.
      {"two marks at one end of edge 0", picture.corners, twoAtStart, false, {true, true, true, false}},
      {"two and three marks at its ends", picture.corners, twoAndThree, false, {false, false, true, false}},
      // A tilt of 5 degrees leads the others by exactly the margin, which is not enough; one of 6 is.
      {"edge 0 turned 5 degrees",
       {topLeft, topRight + QVPoint(0, 8), bottomRight, bottomLeft},
       picture.centres,
       false,
       {false, false, false, false}},
      {"edge 0 turned 6 degrees",
       {topLeft, topRight + QVPoint(0, 10), bottomRight, bottomLeft},
       picture.centres,
       false,
       {true, false, false, false}},
      // A mark as far from both ends of edge 0 counts at its second end.
      {"one mark at each end of edge 0, one halfway",
       picture.corners,
       {{25, 25}, {70, 25}},
       false,
       {false, true, true, false}},
      // A row of marks near the start of edge 0 that leans 8 degrees against it: two close pairs of them are too few
      // to tell a tilt, three are enough. Edges 1 and 2 have no marks at all.
      {"edge 0 turned 8 degrees, two close pairs",
       {topLeft, topRight + QVPoint(0, 14), bottomRight, bottomLeft},
       {{25, 30}, {35, 30}, {55, 30}, {65, 30}},
       false,
       {false, true, true, false}},
      {"edge 0 turned 8 degrees, three close pairs",
       {topLeft, topRight + QVPoint(0, 14), bottomRight, bottomLeft},
       {{25, 30}, {35, 30}, {45, 30}, {65, 30}, {73, 30}},
       false,
       {true, true, true, false}},
      {"two at one end, on the dots' edge", picture.corners, twoAtStart, true, {false, false, false, false}},
      {"two at one end, in the quiet zone",
       {topLeft - QVPoint(0, 8), topRight - QVPoint(0, 8), bottomRight, bottomLeft},
       twoAtStart,
       true,
       {true, false, false, false}},
  };
  for (const auto& [what, quad, marks, onMarks, flags] : kCases) {
    QVRef<QCR_CodeArea> area = MarkArea(picture, 10, 7, quad);
    area->refine.markPoints = marks;
    CodeAreaQuadRefiner refiner(picture.binary, picture.binary, nullptr, area);
    refiner.InitEdgeSteps();
    refiner.m_isMarkCode = onMarks;
    EdgeFlags found{};
    refiner.FindWrongEdgesByMarks(SidesOfQuad(quad).edges, found);
    EXPECT_EQ(found, flags) << what;
  }
}

// The edges of the grey fixtures' square code, pixels 30 to 69 each way, with the top edge at the given row.
RefinerEdges SquareEdges(int topY) {
  return SidesOfQuad({QVPoint(30, topY), QVPoint(69, topY), QVPoint(69, 69), QVPoint(30, 69)}).edges;
}

// Doubtful edges by their marks on a grey code: three marks at one end of an edge are still too few, and on a marked
// code a grey step of 150 or more across an edge clears its flag where one of 120 does not.
TEST(QuadRefiner, KeepsADoubtByMarksOnlyWhereTheGreyStepIsWeak) {
  const std::vector<QVPoint> two{{35, 35}, {45, 35}};
  const std::vector<QVPoint> three{{33, 35}, {38, 35}, {43, 35}};
  const struct {
    const char* what;
    std::vector<QVPoint> marks;
    uint8_t codeLevel;
    bool onMarks;
    EdgeFlags flags;
  } kCases[] = {
      {"two at the start of edge 0, not on marks", two, 40, false, {true, true, true, false}},
      {"two at the start of edge 0, step 160", two, 40, true, {false, false, false, false}},
      {"two at the start of edge 0, step 150", two, 50, true, {false, false, false, false}},
      {"two at the start of edge 0, step 145", two, 55, true, {true, true, true, false}},
      {"two at the start of edge 0, step 120", two, 80, true, {true, true, true, false}},
      {"three at the start of edge 0", three, 80, true, {true, true, true, true}},
  };
  for (const auto& [what, marks, codeLevel, onMarks, flags] : kCases) {
    QVMatrix grey(100, 100, 200);
    grey.Fill({30, 30, 40, 40}, codeLevel);
    QVRef<QCR_CodeArea> area = MakeRef<QCR_CodeArea>(100, 100);
    area->refine.markPoints = marks;
    CodeAreaQuadRefiner refiner(grey, grey, nullptr, area);
    refiner.m_edgeSteps.fill(10);
    refiner.m_isMarkCode = onMarks;
    EdgeFlags found{};
    refiner.FindWrongEdgesByMarks(SquareEdges(30), found);
    EXPECT_EQ(found, flags) << what;
  }
}

// A code without marks: an edge whose grey step is below 40, or below 1.2 times the contrast when that is more, is
// doubted; one inside the code is doubted, and the flags held before do not count.
TEST(QuadRefiner, DoubtsEdgesWithAWeakGreyStepAcrossThem) {
  constexpr struct {
    const char* what;
    int rightLevel, topY;
    float contrast;
    EdgeFlags before, flags;
  } kCases[] = {
      {"right step 35, contrast 0", 75, 30, 0, {}, {false, true, false, false}},
      {"right step 40, contrast 0", 80, 30, 0, {}, {false, false, false, false}},
      {"right step 50, contrast 0", 90, 30, 0, {}, {false, false, false, false}},
      {"right step 50, contrast 40", 90, 30, 40, {}, {false, false, false, false}},
      {"right step 50, contrast 50", 90, 30, 50, {}, {false, true, false, false}},
      {"top edge inside, all held", 90, 45, 0, {true, true, true, true}, {true, false, false, false}},
  };
  for (const auto& [what, rightLevel, topY, contrast, before, flags] : kCases) {
    QVMatrix grey(100, 100, 200);
    grey.Fill({70, 0, 30, 100}, static_cast<uint8_t>(rightLevel));
    grey.Fill({30, 30, 40, 40}, 40);
    QVRef<QCR_CodeArea> area = MakeRef<QCR_CodeArea>(100, 100);
    CodeAreaQuadRefiner refiner(grey, grey, nullptr, area);
    refiner.m_edgeSteps.fill(10);
    EdgeFlags found = before;
    refiner.FindWrongEdgesByProfile(SquareEdges(topY), found, contrast);
    EXPECT_EQ(found, flags) << what;
  }
  // The step across an edge is that of its strongest fifth: a step of 50 along a quarter of the right edge, and none
  // along the rest, is enough.
  QVMatrix grey(100, 100, 200);
  grey.Fill({70, 0, 30, 100}, 40);
  grey.Fill({70, 30, 30, 10}, 90);
  grey.Fill({30, 30, 40, 40}, 40);
  CodeAreaQuadRefiner refiner(grey, grey, nullptr, MakeRef<QCR_CodeArea>(100, 100));
  refiner.m_edgeSteps.fill(10);
  EdgeFlags found{};
  refiner.FindWrongEdgesByProfile(SquareEdges(30), found, 0);
  EXPECT_FALSE(found[1]);
}

// A dark code without marks: an edge with few maxima along it moves onto the strongest grey step nearby, from outside
// on the way in and from inside on the way back, which reaches 1.1 steps (9 pixels in); one with many maxima is a side
// full of modules and stays, and so does one whose step is already above 120, or above 1.2 times the contrast when that
// is more.
TEST(QuadRefiner, PutsAnEdgeWithFewModulesOnTheStrongestGreyStep) {
  QVMatrix grey(100, 100, 200);
  grey.Fill({30, 30, 40, 40}, 40);
  constexpr struct {
    int startY, maxima;
    float sideStep, contrast;
    int endY;
  } kCases[] = {{26, 0, 0, 0, 30}, {33, 0, 0, 0, 30},   {39, 0, 0, 0, 30},    {26, 6, 0, 0, 30},
                {26, 7, 0, 0, 26}, {26, 0, 130, 0, 26}, {26, 0, 130, 110, 30}};
  for (const auto& [startY, maxima, sideStep, contrast, endY] : kCases) {
    QVRef<QCR_CodeArea> area = MakeRef<QCR_CodeArea>(100, 100);
    CodeAreaQuadRefiner refiner(grey, grey, nullptr, area);
    refiner.m_edgeSteps.fill(10);
    RefinerEdges edges = SquareEdges(startY);
    for (DpmLineSegment& edge : edges) edge.extremaCount = 7;
    edges[0].extremaCount = maxima;
    edges[0].sideStep = sideStep;
    refiner.RefineEdgesBySideStep(edges, {50, 50}, contrast);
    EXPECT_NEAR(edges[0].Start().y, endY, 1) << startY << " " << maxima;
    EXPECT_NEAR(edges[0].End().y, endY, 1) << startY << " " << maxima;
  }
  // An edge that runs out of the picture ends the search: the edge after it, a step outside the code, stays there.
  QVRef<QCR_CodeArea> area = MakeRef<QCR_CodeArea>(100, 100);
  CodeAreaQuadRefiner refiner(grey, grey, nullptr, area);
  refiner.m_edgeSteps.fill(10);
  RefinerEdges edges = SidesOfQuad({QVPoint(-5, 30), QVPoint(73, 30), QVPoint(73, 69), QVPoint(30, 69)}).edges;
  for (DpmLineSegment& edge : edges) edge.extremaCount = 0;
  refiner.RefineEdgesBySideStep(edges, {50, 50}, 0);
  EXPECT_EQ(edges[1].Start(), QVPoint(73, 30));
  EXPECT_EQ(edges[1].End(), QVPoint(73, 69));
}

// An edge flagged as wrong and turned against the rows of a dot code is turned back onto its outer row, by up to 18
// degrees on marks; unflagged, it stays as it is.
// A flagged edge is turned back onto the top row of dots, unless the marks recorded nearest to it lean more than 6
// degrees against it on average: a row that drops 1.76 pixels every 10 (steps of 1 or 2) or 1.3 does, one that drops
// 1 pixel every 10 does not.
TEST(QuadRefiner, TurnsAWrongEdgeBackOntoItsRowOfMarks) {
  const DotPicture picture = DrawDots(QVMatrix(10, 10, kInk), 10, 3, 30);
  const auto [topLeft, topRight, bottomRight, bottomLeft] = picture.corners;
  const struct {
    bool flagged;
    double markSlope;  // of the recorded marks, in pixels down per pixel along; 0 for the marks of the picture
    bool entryKept;
  } kCases[] = {{false, 0, true}, {true, 0, false}, {true, 0.176, true}, {true, 0.13, true}, {true, 0.1, false}};
  for (const int drop : {17, 27}) {  // about 10 and 15 degrees
    const QuadPoints turned{topLeft, topRight + QVPoint(0, drop), bottomRight, bottomLeft};
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << "drop " << drop << (c.flagged ? ", flagged" : "") << ", marks "
                                      << c.markSlope);
      QVRef<QCR_CodeArea> area = MarkArea(picture, 10, 7, turned);
      const QVMatrix image = picture.binary.Clone();
      CodeAreaQuadRefiner refiner = PreparedMarkRefiner(image, area, 7);
      const EdgeLineSearch lines = refiner.SearchEdgeLines();
      if (c.markSlope > 0) {
        std::vector<QVPoint> leaning;
        for (int i = 0; i <= 10; ++i)
          leaning.push_back(topLeft + QVPoint(5 + 10 * i, 5 + MathUtils::round(10 * c.markSlope * i)));
        area->refine.markPoints = leaning;
      }
      RefinerEdges edges = SidesOfQuad(turned).edges;
      ASSERT_TRUE(refiner.AdjustWrongEdgeByGrayProjection(edges, lines.turningPoints, {c.flagged, false, false, false},
                                                          lines.contrast));
      const QV_LineSegmentEnhanced& top = edges[0];
      const int endY = c.entryKept ? topRight.y + drop : topRight.y;
      EXPECT_NEAR(top.CalcY(topLeft.x), topLeft.y, 3);
      EXPECT_NEAR(top.CalcY(topRight.x), endY, 3);
    }
  }
}

// Edges put a module inside a DataMatrix symbol: the two solid sides of the L are recognised as finder sides and
// pushed out onto the outer row of modules.
// A printed DataMatrix whose area starts `inset` modules inside it, its modules taken as its marks, with the edges
// that the refiner fits from there.
struct DataMatrixFit {
  DataMatrixFit(int module, int inset)
      : picture(DrawSymbol({BARCODE_DATAMATRIX, "Fit the edges out"}, module, 4)),
        inside(Grown(picture.corners, -inset * module)),
        area(ModuleArea(picture, module, inside)),
        refiner(picture.gray, picture.gray, nullptr, area) {
    refiner.m_markSize = static_cast<float>(module);
    refiner.InitEdgeSteps();
    lines = refiner.SearchEdgeLines();
    const QuadSides sides = SidesOfQuad(inside);
    edges = sides.edges;
    fitted = refiner.SearchCandidateEdges(edges, sides.centre, lines.contrast, lines.turningPoints, kAll) &&
             refiner.FitEdges(edges, lines.contrast, kAll);
  }

  static QVRef<QCR_CodeArea> ModuleArea(const Picture& picture, int module, const QuadPoints& quad) {
    QVRef<QCR_CodeArea> area = MakeRef<QCR_CodeArea>(picture.gray.GetCols(), picture.gray.GetRows());
    area->SetVertices(quad);
    CodeAreaRefineInfo& record = area->refine;
    record.markWidth = record.markHeight = module;
    record.pitchA = record.pitchB = module;
    record.vertices = quad;
    return area;
  }

  static constexpr EdgeFlags kAll{true, true, true, true};
  Picture picture;
  QuadPoints inside;
  QVRef<QCR_CodeArea> area;
  CodeAreaQuadRefiner refiner;
  EdgeLineSearch lines;
  RefinerEdges edges;
  bool fitted = false;
};

TEST(QuadRefiner, FitsEdgesOntoTheSolidSidesOfADataMatrix) {
  constexpr int kModule = 8;
  const DataMatrixFit fit(kModule, 1);
  ASSERT_TRUE(fit.fitted);
  const Picture& picture = fit.picture;
  const RefinerEdges& edges = fit.edges;
  std::vector<int> finders = fit.refiner.m_finderSides;
  std::sort(finders.begin(), finders.end());
  EXPECT_EQ(finders, (std::vector{2, 3}));
  const RefinerEdges outline = SidesOfQuad(picture.corners).edges;
  for (const int k : {2, 3}) {
    EXPECT_LT(outline[k].CalcAbsDistanceToPoint(edges[k].Start()), kModule) << k;
    EXPECT_LT(outline[k].CalcAbsDistanceToPoint(edges[k].End()), kModule) << k;
  }
}

// From a quad one or two modules inside the symbol, the solid sides are taken in the order that the longer pair of
// edges comes first, and pushed out to the outer modules; the final quad moves each edge on to the first position
// beyond the code, in strides of a fifteenth of half a module.
TEST(QuadRefiner, FitsAndFinalisesTheSolidSidesOfADataMatrixByModuleSize) {
  const struct {
    int module;
    int inset;  // in modules
    std::vector<int> finderSides;
    float bottomDistance;  // of the fitted bottom edge's ends from the outline
    float leftDistance;
    int finalLeft;  // column of the final quad's left edge, or -1 when not checked
    int finalBottom;
  } kCases[] = {
      {4, 1, {2, 3}, 3, 1, 16, 61},    {4, 2, {2}, 3, 12, -1, -1},      {8, 1, {2, 3}, 7, 1, 32, 121},
      {12, 2, {2, 3}, 10, 10, -1, -1}, {20, 1, {2, 3}, 18, 1, 80, 302},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "module " << c.module << " inset " << c.inset);
    DataMatrixFit fit(c.module, c.inset);
    ASSERT_TRUE(fit.fitted);
    const RefinerEdges& edges = fit.edges;
    EXPECT_EQ(fit.refiner.m_finderSides, c.finderSides);
    const RefinerEdges outline = SidesOfQuad(fit.picture.corners).edges;
    const auto distance = [&](int k) {
      return std::max(outline[k].CalcAbsDistanceToPoint(edges[k].Start()),
                      outline[k].CalcAbsDistanceToPoint(edges[k].End()));
    };
    EXPECT_NEAR(distance(2), c.bottomDistance, 0.5f);
    EXPECT_NEAR(distance(3), c.leftDistance, 0.5f);
    if (c.finalLeft < 0) continue;
    fit.refiner.m_edges = edges;
    fit.refiner.FinalizeQuad(fit.lines.contrast);
    const QuadPoints final = fit.area->GetVertices();
    EXPECT_EQ(final[0].x, c.finalLeft);
    EXPECT_EQ(final[3].x, c.finalLeft);
    EXPECT_EQ(final[2].y, c.finalBottom);
    EXPECT_EQ(final[3].y, c.finalBottom);
  }
}

// A checkerboard of 6-pixel modules in the rows [40, 80) on white, 20 pixels in from either side of the image, its
// top edge fitted upward from its top row against what each case draws above it.
TEST(QuadRefiner, FitsATopEdgeByWhatLiesAboveIt) {
  constexpr int kModule = 6;
  const auto checkerboard = [](QVMatrix& image, int top, int bottom) {
    for (int y = top; y < bottom; ++y)
      for (int x = 20; x < image.GetCols() - 20; ++x)
        image.at(x, y) = ((x - 20) / kModule + (y - 40) / kModule) % 2 == 0 ? 0 : 255;
  };
  const struct {
    const char* name;
    void (*draw)(QVMatrix&);
    int width;  // of the image
    bool withoutMarks;
    float contrast;
    int top;  // row of the fitted top edge
    std::vector<int> finderSides;
  } kCases[] = {
      {"white above", [](QVMatrix&) {}, 100, false, 200, 40, {}},
      // Seven white rows are more than a module's worth of weak positions: the band beyond them is not reached.
      {"a band beyond a white gap",
       [](QVMatrix& image) {
         for (int y = 29; y < 33; ++y)
           for (int x = 20; x < 80; ++x) image.at(x, y) = (x - 20) / kModule % 2 == 0 ? 0 : 255;
       },
       100,
       false,
       200,
       40,
       {}},
      // A solid side of grey 60 on the rows [37, 40): 60 above the code's own dark level, its outer rows do not count
      // as the code's, and the side stays on its first row.
      {"a grey solid side",
       [](QVMatrix& image) {
         image.Fill({20, 37, 60, 3}, 60);
       },
       100,
       true,
       220,
       39,
       {0}},
      // Three dots show turning points, but too few of them lie on the module grid for a row of modules.
      {"dots",
       [](QVMatrix& image) {
         for (const int x : {60, 100, 140}) image.Fill({x, 35, 3, 3}, 0);
       },
       200,
       false,
       200,
       40,
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QVMatrix image(100, c.width, 255);
    checkerboard(image, 40, 80);
    c.draw(image);
    QVRef<QCR_CodeArea> area = MakeRef<QCR_CodeArea>(c.width, 100);
    CodeAreaQuadRefiner refiner(image, image, nullptr, area);
    refiner.m_markSize = kModule;
    refiner.m_edgeSteps = {kModule, kModule, kModule, kModule};
    refiner.m_edgeContrast = 255;
    refiner.m_withoutMarks = c.withoutMarks;
    const int right = c.width - 21;
    RefinerEdges edges{DpmLineSegment({{20, 40}, {right, 40}}), DpmLineSegment({{right, 40}, {right, 79}}),
                       DpmLineSegment({{right, 79}, {20, 79}}), DpmLineSegment({{20, 79}, {20, 40}})};
    edges[0].lowMean = 0;
    edges[0].highMean = 255;
    ASSERT_TRUE(refiner.FitEdges(edges, c.contrast, {true, false, false, false}));
    EXPECT_EQ(refiner.m_finderSides, c.finderSides);
    EXPECT_EQ(edges[0].Start().y, c.top);
    EXPECT_EQ(edges[0].End().y, c.top);
  }
}

// An edge whose end lies a pixel from the image's border is shortened there by five move steps (here 1 pixel each)
// before it is examined; one no longer than that cannot be, and the fit fails.
TEST(QuadRefiner, ShortensAnEdgeAtTheImageBorderOrFailsWhenItIsTooShort) {
  constexpr int kModule = 6;
  QVMatrix image(100, 100, 255);
  for (int y = 40; y < 80; ++y)
    for (int x = 0; x < 80; ++x) image.at(x, y) = (x / kModule + (y - 40) / kModule) % 2 == 0 ? 0 : 255;
  for (const auto& [length, fitted] : {std::pair{5, false}, {6, true}, {40, true}}) {
    SCOPED_TRACE(length);
    QVRef<QCR_CodeArea> area = MakeRef<QCR_CodeArea>(100, 100);
    CodeAreaQuadRefiner refiner(image, image, nullptr, area);
    refiner.m_markSize = kModule;
    refiner.m_edgeSteps = {kModule, kModule, kModule, kModule};
    refiner.m_edgeContrast = 255;
    const int right = 1 + length;
    RefinerEdges edges{DpmLineSegment({{1, 40}, {right, 40}}), DpmLineSegment({{right, 40}, {right, 79}}),
                       DpmLineSegment({{right, 79}, {1, 79}}), DpmLineSegment({{1, 79}, {1, 40}})};
    edges[0].lowMean = 0;
    edges[0].highMean = 255;
    EXPECT_EQ(refiner.FitEdges(edges, 200, {true, false, false, false}), fitted);
  }
}

// A checkerboard of 10-pixel modules in the rows [20, 90) from the image's left border to column 120, its refined edges
// on its top, right and bottom rows and three pixels in from its left side. The final quad walks each edge out in
// pixel strides below half a module: the top edge stops on the first of two white rows, before the band of modules
// at rows 16 and 17; the left edge meets no white before the border, so it is shifted out by half a module and, off
// the image (column -2), pulled back in steps of 3 pixels until it lies at least two pixels inside (column 4).
TEST(QuadRefiner, FinalisesEachEdgeOnTheFirstOfTwoWhitePositionsOrPullsItBackIntoTheImage) {
  constexpr int kModule = 10;
  QVMatrix image(100, 140, 255);
  for (int y = 20; y < 90; ++y)
    for (int x = 0; x < 120; ++x) image.at(x, y) = (x / kModule + (y - 20) / kModule) % 2 == 0 ? 0 : 255;
  for (int x = 0; x < 120; x += 2 * kModule) image.Fill({x, 16, kModule, 2}, 0);
  QVRef<QCR_CodeArea> area = MakeRef<QCR_CodeArea>(140, 100);
  CodeAreaQuadRefiner refiner(image, image, nullptr, area);
  refiner.m_markSize = kModule;
  refiner.m_edgeSteps = {kModule, kModule, kModule, kModule};
  refiner.m_edgeContrast = 255;
  refiner.m_edges = {DpmLineSegment({{3, 20}, {119, 20}}), DpmLineSegment({{119, 20}, {119, 89}}),
                     DpmLineSegment({{119, 89}, {3, 89}}), DpmLineSegment({{3, 89}, {3, 20}})};
  for (DpmLineSegment& edge : refiner.m_edges) {
    edge.lowMean = 0;
    edge.highMean = 255;
  }
  refiner.FinalizeQuad(200);
  EXPECT_EQ(area->GetVertices(), (QuadPoints{{{4, 19}, {120, 19}, {120, 90}, {4, 90}}}));
}

TEST(RefinerProfiles, GrowsGridsAndFindsTurningPoints) {
  EXPECT_TRUE(GrowGridPositions({}, 0, 10).empty());
  EXPECT_EQ(GrowGridPositions({30, 10, 21, 50, 44}, 0, 10), (std::vector{10, 21, 30, 50}));
  std::vector<double> wave;
  for (int i = 0; i < 60; ++i) wave.push_back((i / 5) % 2 == 0 ? 200 : 20);
  std::vector<int> maxima;
  std::vector<int> minima;
  FindProfileExtrema(wave, maxima, minima, {1, 0, -1.0, 50});
  EXPECT_EQ(maxima.size(), 5u);
  EXPECT_EQ(minima.size(), 5u);  // the last valley runs into the end
  for (std::size_t i = 1; i < minima.size(); ++i) EXPECT_EQ(minima[i] - minima[i - 1], 10);
  // Too few extrema to group, and an empty profile.
  std::vector<int> group{7};
  EXPECT_EQ(GroupConsistentExtrema(wave, {3}, 5, group, 0.3f), 1);
  EXPECT_EQ(group, std::vector{7});
  maxima.clear();
  FindProfileExtrema({}, maxima, minima, {});
  EXPECT_TRUE(maxima.empty());
}

// Of the marks inside an edge and nearer than 10 to it, at most three are all kept in their order; of more, the largest
// group whose distances lie within 2 of one another, the farthest group first on a tie, farthest first.
TEST(RefinerProfiles, CollectsTheLargestBandOfMarksInsideAnEdge) {
  const QV_LineSegmentEnhanced edge({0, 50}, {100, 50});
  const auto marksAt = [](std::initializer_list<int> ys) {
    std::vector<QVPoint> marks;
    for (const int y : ys) marks.emplace_back(10 + static_cast<int>(marks.size()) * 10, y);
    return marks;
  };
  const auto ysOf = [](const std::vector<QVPoint>& marks) {
    std::vector<int> ys;
    for (const QVPoint mark : marks) ys.push_back(mark.y);
    return ys;
  };
  // Beyond the edge (45) and 10 away (60) no mark counts.
  EXPECT_EQ(ysOf(CollectMarksNearEdge(marksAt({53, 45, 60, 58, 51}), edge, 10)), (std::vector{53, 58, 51}));
  EXPECT_EQ(ysOf(CollectMarksNearEdge(marksAt({52, 59, 54, 45, 57, 60, 53, 58}), edge, 10)), (std::vector{59, 58, 57}));
}

// The second search starts at the highest maximum by its full value: of two maxima at 100.2 and 100.7 the later one.
// Searched forward from there the profile has no more turns, and searched back it gives the valley and the earlier
// maximum only, so a single row is counted; starting at the earlier maximum would count the later one as well.
TEST(RefinerProfiles, ScoresRowsFromTheHighestMaximum) {
  const RowRegularity rows = ScoreRowRegularity({60, 100.2, 40, 100.7, 60, 60, 60}, 3, 40);
  EXPECT_EQ(rows.count, 1);
  EXPECT_FLOAT_EQ(rows.score, 70.0f);  // a valley 60 deep and ten for the one valley
  EXPECT_FALSE(rows.early);
  // The depth is taken in whole levels: the highest level beside the valley is truncated (100.7 to 100), and so is
  // its height above the valley (59.6 to 59).
  EXPECT_FLOAT_EQ(ScoreRowRegularity({60, 100.2, 40.4, 100.7, 60, 60, 60}, 3, 40).score, 69.0f);
}

// A grey picture of 100 x 100 whose pixel (x, y) is level(x, y), and a refiner working on it.
template <class Level>
CodeAreaQuadRefiner RefinerOnGrey(QVMatrix& grey, Level level, bool marks, float markSize) {
  grey = QVMatrix(100, 100);
  for (int y = 0; y < grey.GetRows(); ++y)
    for (int x = 0; x < grey.GetCols(); ++x) grey.at({x, y}) = static_cast<std::uint8_t>(level(x, y));
  CodeAreaQuadRefiner refiner(grey, grey, nullptr, MakeRef<QCR_CodeArea>(100, 100));
  refiner.m_isMarkCode = marks;
  refiner.m_markSize = markSize;
  return refiner;
}

// A line lies on a row of modules when the grey levels of its two sides differ by more than 40 (and by more than 1.2
// times the contrast), or when its own levels turn regularly at the module pitch.
TEST(RefinerModuleRows, FindsARowBySideStepOrByRegularTurns) {
  constexpr int kStep = 10;
  constexpr float kContrast = 20;
  struct Case {
    int above, below;  // levels of the two sides of the line at y = 50
    int swing;         // a texture along the line, in grey levels, below the contrast
    bool stripes;      // dark modules of the pitch across the line
    bool onRow;
    float contrast = kContrast;
  };
  // At a contrast of 50 the side step must pass 1.2 x 50 = 60, not 40.
  const Case kCases[] = {
      {100, 160, 15, false, true},  {160, 100, 15, false, true},      {100, 145, 15, false, true},
      {100, 130, 15, false, false}, {100, 100, 15, false, false},     {100, 160, 5, false, false},
      {200, 200, 0, true, true},    {100, 158, 30, false, false, 50}, {100, 162, 30, false, true, 50},
  };
  for (const Case& c : kCases) {
    QVMatrix grey;
    CodeAreaQuadRefiner refiner = RefinerOnGrey(
        grey,
        [&](int x, int y) {
          if (c.stripes) return (x / (kStep / 2)) % 2 == 0 ? 200 : 20;
          if (y == 50) return c.above + ((x / 5) % 2 == 0 ? c.swing : 0);
          return y < 50 ? c.above : c.below;
        },
        false, 4);
    std::vector<int> runs;
    EXPECT_EQ(refiner.IsOnModuleRow(QV_LineSegmentEnhanced({10, 50}, {89, 50}), 0, kStep, runs, false, c.contrast),
              c.onRow)
        << c.above << "/" << c.below << " swing " << c.swing << (c.stripes ? " stripes" : "") << " contrast "
        << c.contrast;
  }
}

// On a symbol of marks a flat row scores 10 x its darkness (at most 10) and 8, halved without turning points; on
// other symbols a row without turning points is no candidate.
TEST(RefinerModuleRows, ScoresAFlatRowOfMarksByItsDarkness) {
  struct Case {
    int level;  // of the picture; a symbol of marks reads 255 - level
    bool marks;
    bool scored;
    float score;
  };
  const Case kCases[] = {{205, true, true, 14}, {250, true, true, 54}, {55, true, true, 6.5f}, {205, false, false, 0}};
  for (const Case& c : kCases) {
    QVMatrix grey;
    CodeAreaQuadRefiner refiner = RefinerOnGrey(
        grey, [&](int, int) { return c.level; }, c.marks, 4);
    DpmLineSegment candidate(QV_LineSegmentEnhanced({10, 50}, {89, 50}));
    ASSERT_EQ(refiner.ScoreCandidateEdge(candidate, {}, 0, 10, 20), c.scored) << c.level;
    if (!c.scored) continue;
    EXPECT_FLOAT_EQ(candidate.score, c.score) << c.level;
    EXPECT_FLOAT_EQ(candidate.meanGrey, 255 - c.level);
    EXPECT_FLOAT_EQ(candidate.greySpread, 0);
    EXPECT_EQ(candidate.extremaCount, 0);
  }
}

// On a symbol of marks a candidate whose turning points span less than half of its samples scores half: on a row of 81
// samples, five dark stripes of five pixels put the outer turning points 40 samples apart, below 40.5; six reach past.
TEST(RefinerModuleRows, HalvesAMarkRowWhoseTurningPointsSpanLessThanHalfOfIt) {
  const struct {
    int stripes;
    float score;
  } kCases[] = {{5, 13.133f}, {6, 25.810f}};
  for (const auto& c : kCases) {
    const int end = 11 + (2 * c.stripes - 1) * 5;
    QVMatrix grey;
    CodeAreaQuadRefiner refiner = RefinerOnGrey(
        grey, [&](int x, int) { return x >= 11 && x < end && (x - 11) / 5 % 2 == 0 ? 60 : 200; }, true, 4);
    DpmLineSegment candidate(QV_LineSegmentEnhanced({10, 50}, {90, 50}));
    ASSERT_TRUE(refiner.ScoreCandidateEdge(candidate, {}, 0, 10, 20)) << c.stripes;
    EXPECT_NEAR(candidate.score, c.score, 0.001f) << c.stripes << " stripes";
  }
}

// Stripes of the pitch across a row, darker along a band that rises 4 pixels over the top edge. The edge lies on a row
// at once; untrusted, it turns onto the band, and trusted by a locator's edge score of 15 or more, a grid score of 95
// or more and an angle within a degree of its own (folded at 90), it is only shifted and stays level.
TEST(RefinerModuleRows, TurnsAnEdgeOnlyWhenTheLocatorsDirectionIsNotTrusted) {
  const struct {
    int edgeScore, markConfidence, edgeAngle;
    bool trusted;
  } kCases[] = {{15, 95, 0, true}, {14, 95, 0, false}, {15, 94, 0, false},
                {15, 95, 1, true}, {15, 95, 2, false}, {15, 95, 179, true}};
  for (const auto& c : kCases) {
    QVMatrix grey;
    CodeAreaQuadRefiner refiner = RefinerOnGrey(
        grey,
        [](int x, int y) {
          const int stripe = (x / 5) % 2 == 0 ? 200 : 20;
          const double band = 48 + 4.0 * (x - 10) / 79;
          return std::abs(y - band) < 1 ? stripe / 2 : stripe;
        },
        false, 4);
    refiner.m_edgeSteps = {10, 10, 10, 10};
    CodeAreaRefineInfo& record = refiner.m_codeArea->refine;
    record.edgeScore[0] = c.edgeScore;
    record.markConfidence = c.markConfidence;
    record.edgeAngle[0] = c.edgeAngle;
    const QuadPoints corners = {{{10, 50}, {89, 50}, {89, 95}, {10, 95}}};
    RefinerEdges edges;
    for (int k = 0; k < 4; ++k) edges.emplace_back(QV_LineSegmentEnhanced(corners[k], corners[(k + 1) % 4]));
    ASSERT_TRUE(refiner.SearchCandidateEdges(edges, {50, 70}, 20, {10, 10}, {true, false, false, false}));
    const int rise = edges[0].End().y - edges[0].Start().y;
    EXPECT_EQ(rise == 0, c.trusted) << c.edgeScore << " " << c.markConfidence << " " << c.edgeAngle << " rise " << rise;
  }
}

// The refiner and the marked-symbol reader work on copies of the four edges and write their measures back: a copy
// has to carry every measure and keep its own lists.
// A line across dark and light stripes of 6 pixels, the same on both of its sides, has valleys as deep as the stripes'
// contrast, 255. It counts as beyond the code when that is below 0.45 of the valley depth of its reference, unless the
// code has no marks of its own to compare with.
TEST(RefinerEdgeFitting, TakesALineWithFarShallowerValleysThanItsReferenceAsBeyondTheCode) {
  QVMatrix grey;
  CodeAreaQuadRefiner refiner = RefinerOnGrey(
      grey, [](int x, int) { return x / 6 % 2 == 0 ? 0 : 255; }, false, 6);
  refiner.m_edgeContrast = 255;
  const struct {
    float referenceDepth;
    bool withoutMarks;
    bool beyond;
  } kCases[] = {{560, false, false}, {570, false, true}, {570, true, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.referenceDepth);
    refiner.m_withoutMarks = c.withoutMarks;
    DpmLineSegment reference({{20, 50}, {80, 50}});
    reference.gridMeanLevel2 = c.referenceDepth;
    reference.meanGrey = 255;
    DpmLineSegment line(reference);
    EXPECT_EQ(refiner.IsBeyondCode(line, reference, 0, 6, 6, 100), c.beyond);
    EXPECT_EQ(line.gridMeanLevel2, 255);
  }
}

// A side whose grid of valleys steps by two modules over most of its length, with white beyond it, is a timing side;
// one whose valleys are less than half as deep as its reference's, or lie a module apart, is not.
TEST(RefinerEdgeFitting, TakesASideOfValleysTwoModulesApartAsATimingSide) {
  QVMatrix grey;
  CodeAreaQuadRefiner refiner = RefinerOnGrey(
      grey, [](int, int) { return 255; }, false, 6);
  refiner.m_edgeContrast = 255;
  DpmLineSegment reference({{20, 50}, {80, 50}});
  reference.gridMeanLevel2 = 100;
  const struct {
    const char* name;
    float depth;
    std::vector<int> grid;
    bool timing;
  } kCases[] = {
      {"two modules apart", 60, {0, 12, 24, 36, 48}, true},
      {"shallow", 40, {0, 12, 24, 36, 48}, false},
      {"one module apart", 60, {0, 6, 12, 18, 24, 30, 36, 42, 48}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DpmLineSegment side({{20, 50}, {80, 50}});
    side.gridMeanLevel2 = c.depth;
    side.gridPositions1 = c.grid;
    side.gridSpan1 = 0.9f;
    EXPECT_EQ(refiner.IsTimingSide(side, reference, 100, 6, 6), c.timing);
  }
}

// Valleys a module of 20 pixels apart whose gaps alternate: folded onto one module, gaps of 17 and 22 jump by 5 on
// average, more than a fifth of the module, so a grid of ten is no row of modules; gaps of 18 and 22 jump by 4 and
// stay.
TEST(RefinerEdgeFitting, EmptiesAGridOfValleysWhoseFoldedGapsJumpAbout) {
  constexpr int kStep = 20;
  const struct {
    int shortGap, longGap;
    bool kept;
  } kCases[] = {{17, 22, false}, {18, 22, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.shortGap);
    std::vector<int> valleys{20};
    for (int i = 1; i < 10; ++i) valleys.push_back(valleys.back() + (i % 2 == 1 ? c.shortGap : c.longGap));
    QVMatrix grey(60, 240);
    for (int y = 0; y < grey.GetRows(); ++y)
      for (int x = 0; x < grey.GetCols(); ++x)
        grey.at({x, y}) = std::find(valleys.begin(), valleys.end(), x) != valleys.end() ? 50 : 200;
    CodeAreaQuadRefiner refiner(grey, grey, nullptr, MakeRef<QCR_CodeArea>(240, 60));
    refiner.m_markSize = 4;
    refiner.m_edgeContrast = 255;
    DpmLineSegment line({{5, 30}, {234, 30}});
    refiner.IsBeyondCode(line, line, 0, kStep, 4, 100);
    std::vector<int> expected;
    for (const int x : valleys) expected.push_back(x - 5);
    EXPECT_EQ(line.gridPositions1, c.kept ? expected : std::vector<int>{});
    EXPECT_EQ(line.gridLevels1.size(), line.gridPositions1.size());
  }
}

// A line of two pixels has no darkest and lightest shares to average: it keeps the means it came with.
TEST(RefinerEdgeFitting, KeepsTheMeansOfALineTooShortToHaveShares) {
  QVMatrix grey;
  CodeAreaQuadRefiner refiner = RefinerOnGrey(
      grey, [](int x, int) { return x < 50 ? 0 : 255; }, false, 6);
  DpmLineSegment line({{49, 50}, {50, 50}});
  line.lowMean = 77;
  line.highMean = 99;
  refiner.IsBeyondCode(line, line, 77, 6, 6, 200);
  EXPECT_EQ(line.lowMean, 77);
  EXPECT_EQ(line.highMean, 99);
}

// A side that looks like a regular finder row, with white beyond it on a blank picture: its copies beyond must also be
// lighter than it by more than half the contrast, even when that half is 0. Equal grey is not lighter.
TEST(RefinerEdgeFitting, AsksARegularFinderSideToGrowLighterBeyondEvenAtNoContrast) {
  QVMatrix grey;
  CodeAreaQuadRefiner refiner = RefinerOnGrey(
      grey, [](int, int) { return 255; }, false, 6);
  DpmLineSegment side({{20, 50}, {80, 50}});  // ten modules of 6 pixels
  side.gridPositions1 = {0, 6, 12, 18, 24, 30, 36, 42, 48};
  side.gridSpan1 = 0.9f;
  side.extremaCount = side.minimaCount = 6;  // regular, but too few turns to be taken at once
  side.gridMeanLevel2 = 10;
  for (const auto& [sideGrey, isFinder] : {std::pair{255.0f, false}, {254.0f, true}}) {
    SCOPED_TRACE(sideGrey);
    side.meanGrey = sideGrey;
    EXPECT_EQ(refiner.IsFinderSide(side, 0, 0, 6, 6), isFinder);
  }
}

TEST(DpmLineSegment, CopiesAreIndependentOfTheirSource) {
  DpmLineSegment edge(QV_LineSegmentEnhanced({2, 3}, {40, 5}));
  edge.extremaCount = 7;
  edge.meanGrey = 91.5f;
  edge.gridPositions1 = {4, 9};
  edge.sideALevels = {10.0f, 20.0f};

  DpmLineSegment copy(edge);
  copy.gridPositions1.push_back(14);
  copy.sideALevels[0] = 0;
  DpmLineSegment assigned;
  assigned = edge;
  assigned.gridPositions1.clear();
  for (const DpmLineSegment& other : {copy, assigned}) {
    EXPECT_EQ(other.extremaCount, 7);
    EXPECT_FLOAT_EQ(other.meanGrey, 91.5f);
    EXPECT_EQ(other.GetVertices()[1], QVPoint(40, 5));
  }
  EXPECT_EQ(edge.gridPositions1, (std::vector<int>{4, 9}));
  EXPECT_EQ(edge.sideALevels, (std::vector<float>{10.0f, 20.0f}));

  const DpmLineSegment& self = edge;
  edge = self;
  EXPECT_EQ(edge.gridPositions1, (std::vector<int>{4, 9}));
  EXPECT_TRUE(DpmLineSegment(DpmLineSegment()).gridPositions2.empty());
}

TEST(DpmStatistics, SummarisesVectors) {
  float mean = -7;
  float deviation = -7;
  CalcIntMeanAndDeviation({1, 3}, &mean, &deviation);
  EXPECT_FLOAT_EQ(mean, 2);
  EXPECT_FLOAT_EQ(deviation, 1);  // the population deviation
  CalcDoubleMeanAndDeviation({}, &mean, &deviation);
  EXPECT_FLOAT_EQ(mean, 2);
  EXPECT_FLOAT_EQ(CalcIntVectorMean({}, 1.0f), -1.0f);
  EXPECT_FLOAT_EQ(CalcIntVectorMean({2, 4, 9, 9}, 0.5f), 3.0f);
  EXPECT_EQ(CalcIntVectorMax({-5, -3}), 0);
  std::pair<float, float> lowHigh{-1, -1};
  std::vector<float> two{1, 2};
  CalcLowHighMeans(two, lowHigh, 0.2f);
  EXPECT_EQ(lowHigh, (std::pair{-1.0f, -1.0f}));
  std::vector<float> five{5, 1, 4, 2, 3};
  CalcLowHighMeans(five, lowHigh, 5.0f);  // one fifth, but at least two of each
  EXPECT_EQ(lowHigh, (std::pair{1.5f, 4.5f}));
  EXPECT_EQ(five, (std::vector<float>{1, 2, 3, 4, 5}));  // sorted in place
  std::vector<float> nine{9, 8, 7, 6, 5, 4, 3, 2, 1};
  CalcLowHighMeans(nine, lowHigh, 0.3f);  // 2.7 of each, truncated
  EXPECT_EQ(lowHigh, (std::pair{1.5f, 8.5f}));
  EXPECT_FLOAT_EQ(CalcIntVectorMean({2, 4, 9}, 0.5f), 2.0f);  // 1.5 values, truncated
}

// The means of the lowest and highest values take a share of the list, inverted when above 1, but at least two values
// of each end; a list of two or fewer leaves the means as they were.
TEST(RefinerProfiles, LowHighMeansTakeAtLeastTwoOfEachEnd) {
  std::pair<float, float> lowHigh{-1, -1};
  LowHighMeans(std::vector<double>{1, 2}, lowHigh, 0.5f);
  EXPECT_EQ(lowHigh, (std::pair{-1.0f, -1.0f}));
  LowHighMeans(std::vector<int>{5, 1, 4, 2, 3}, lowHigh, 0.2f);  // one of each, raised to two
  EXPECT_EQ(lowHigh, (std::pair{1.5f, 4.5f}));
  LowHighMeans(std::vector<double>{9, 8, 7, 6, 5, 4, 3, 2, 1}, lowHigh, 2.0f);  // a half: 4.5 of each, truncated
  EXPECT_EQ(lowHigh, (std::pair{2.5f, 7.5f}));
}

// Valleys of a flat profile with a step of 10 and a contrast of 20 (threshold 4): the strongest are taken first, a
// twin closer than 4 samples is left out, a dip of 3 is too shallow and one of 4 is deep enough; the list stops at
// the module count, and the strong list holds half of it.
TEST(RefinerProfiles, ValleysAreTakenStrongestFirstUpToTheModuleCount) {
  std::vector<double> profile(40, 100.0);
  for (const auto [at, depth] : {std::pair{6, 50}, {12, 40}, {13, 40}, {18, 5}, {22, 3}, {26, 10}, {34, 4}})
    profile[at] = 100.0 - depth;
  const struct {
    int modules;
    std::vector<int> positions;
    std::vector<float> strengths;
    std::vector<int> strongPositions;
  } kCases[] = {
      {4, {6, 12, 18, 26}, {50, 40, 5, 10}, {6, 12}},
      {6, {6, 12, 18, 26, 34}, {50, 40, 5, 10, 4}, {6, 12, 26}},
  };
  for (const auto& c : kCases) {
    const ProfileValleys valleys = FindProfileValleys(profile, c.modules, 20.0f, 10);
    EXPECT_EQ(valleys.positions, c.positions) << c.modules;
    EXPECT_EQ(valleys.strengths, c.strengths) << c.modules;
    EXPECT_EQ(valleys.strongPositions, c.strongPositions) << c.modules;
  }
}

// Sums are kept in single precision in index order (the high share from the largest value down): past 2^24 the
// ones added after the large value are lost, those before it are not.
TEST(DpmStatistics, SumsInSinglePrecision) {
  float mean = 0;
  float deviation = 0;
  CalcIntMeanAndDeviation({16777216, 1, 1}, &mean, &deviation);
  EXPECT_EQ(mean, 16777216.0f / 3);
  CalcDoubleMeanAndDeviation({16777216, 1, 1}, &mean, &deviation);
  EXPECT_EQ(mean, 16777216.0f / 3);
  CalcIntMeanAndDeviation({1, 1, 16777216}, &mean, &deviation);
  EXPECT_EQ(mean, 16777218.0f / 3);
  std::vector<float> values{0, 1, 16777216, 0, 1};
  std::pair<float, float> lowHigh;
  CalcLowHighMeans(values, lowHigh, 0.6f);
  EXPECT_EQ(lowHigh, (std::pair{1.0f / 3, 16777216.0f / 3}));
  CalcFloatMeanAndDeviation({7}, &mean, &deviation);
  EXPECT_EQ(std::pair(mean, deviation), std::pair(7.0f, 0.0f));
  CalcByteMeanAndDeviation({7}, &mean, &deviation);
  EXPECT_EQ(std::pair(mean, deviation), std::pair(7.0f, 0.0f));
}

// The top edge of a dot code, turned about its middle by the even angle, up to 18 degrees on marks and 10 otherwise,
// whose band of rows below it projects most regularly; a turn that scores less than 10 above none leaves the edge as
// it came. The region profiled starts off the image's corner: the turned edge comes back in the image's coordinates.
// A drop of -3 on marks scores less than 10 above none, one of 4 at least 10; at 9 a turn is taken early, before any
// scored 10 above none, so its angle is reported but the edge stays. A drop of 34 on marks takes the full 18 degrees.
TEST(QuadRefiner, TurnsAnEdgeByTheProjectionOfTheRowsBesideIt) {
  const DotPicture picture = DrawDots(QVMatrix(10, 10, kInk), 10, 3, 30);
  const auto [topLeft, topRight, bottomRight, bottomLeft] = picture.corners;
  const struct {
    int drop;  // of the top right corner
    bool marks;
    int angle;
    bool entryKept;
  } kCases[] = {
      {0, true, 0, true},     {5, true, -6, true},     {5, false, -2, false},  {17, false, -10, false},
      {27, true, -14, false}, {27, false, -10, false}, {-27, true, 14, false}, {-3, true, 4, true},
      {4, false, -2, false},  {9, false, -2, true},    {34, true, -18, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "drop " << c.drop << (c.marks ? " on marks" : ""));
    const QuadPoints turned{topLeft, topRight + QVPoint(0, c.drop), bottomRight, bottomLeft};
    QVRef<QCR_CodeArea> area = MarkArea(picture, 10, 7, turned);
    const QVMatrix image = picture.binary.Clone();
    CodeAreaQuadRefiner refiner(image, image, nullptr, area);
    refiner.m_isMarkCode = c.marks;
    refiner.m_markSize = 7;
    refiner.InitEdgeSteps();
    const EdgeLineSearch lines = refiner.SearchEdgeLines();
    const RefinerEdges edges = SidesOfQuad(turned).edges;
    const std::optional<TurnedEdge> result = refiner.TurnEdgeByGrayProjection(
        edges, 0, edges[0], lines.contrast, {4, 4, image.GetCols() - 4, image.GetRows() - 4});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->angle, c.angle);
    QV_LineSegmentEnhanced expected = edges[0];
    if (!c.entryKept) expected.Rotate(Alignment::Middle, c.angle);
    EXPECT_EQ(result->edge.Start(), expected.Start());
    EXPECT_EQ(result->edge.End(), expected.End());
  }
}

// A code whose quiet zone is only a pixel or two wide: the turned top edge ends within 3 pixels of the right border of
// the image, so it is pulled inside before it is fitted onto the top row of dots again.
TEST(QuadRefiner, PullsATurnedEdgeThreePixelsInsideTheBorder) {
  const struct {
    int quietZone;
    int drop;  // of the top right corner
  } kCases[] = {{1, 17}, {2, 27}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "quiet zone " << c.quietZone << ", drop " << c.drop);
    const DotPicture picture = DrawDots(QVMatrix(10, 10, kInk), 10, 3, c.quietZone);
    const auto [topLeft, topRight, bottomRight, bottomLeft] = picture.corners;
    const QuadPoints turned{topLeft, topRight + QVPoint(0, c.drop), bottomRight, bottomLeft};
    QVRef<QCR_CodeArea> area = MarkArea(picture, 10, 7, turned);
    const QVMatrix image = picture.binary.Clone();
    CodeAreaQuadRefiner refiner = PreparedMarkRefiner(image, area, 7);
    const EdgeLineSearch lines = refiner.SearchEdgeLines();
    RefinerEdges edges = SidesOfQuad(turned).edges;
    ASSERT_TRUE(refiner.AdjustWrongEdgeByGrayProjection(edges, lines.turningPoints, {true, false, false, false},
                                                        lines.contrast));
    EXPECT_NEAR(edges[0].Start().y, topLeft.y, 1);
    EXPECT_NEAR(edges[0].End().y, topRight.y, 1);
    EXPECT_NEAR(edges[0].End().x, topRight.x, 1);
  }
}

// The band is rectified with edge 0 along the x axis. A target that winds the wrong way has its second and fourth
// corners swapped; one that then lies above its anchor is turned about its middle; one that reaches below 0 is
// shifted back onto the image; and every target then moves 5 pixels further in.
TEST(QuadRefiner, RectifiesAnEdgeBandOntoTheWarpedImage) {
  const struct {
    std::array<QVPoint, 4> corners;
    std::array<int, 4> box;  // of the rectified corners: first and last x, first and last y
  } kCases[] = {
      {{QVPoint(10, 10), QVPoint(50, 10), QVPoint(50, 30), QVPoint(10, 30)}, {15, 55, 15, 35}},
      // Swapped, then turned by 270 degrees about (30, 0), then shifted by 20 in y.
      {{QVPoint(10, 10), QVPoint(50, 10), QVPoint(50, -10), QVPoint(10, -10)}, {25, 45, 5, 45}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "third corner " << c.corners[2].y);
    const std::optional<Matrix3> transform = BuildEdgeRectifyTransform(c.corners, 0, 2);
    ASSERT_TRUE(transform);
    EXPECT_EQ(CodeAreaQuadRefiner::GetCornersBoundingBox(transform->Map(c.corners)), c.box);
  }
}

// A trial that ends the turns early is still followed by a look at the clock: with the time spent, no edge comes back,
// even when the unturned edge is accepted at once.
TEST(QuadRefiner, GivesUpTurningAnEdgeWhenTheTimeIsSpent) {
  const DotPicture picture = DrawDots(QVMatrix(10, 10, kInk), 10, 3, 30);
  QVRef<QCR_CodeArea> area = MarkArea(picture, 10, 7, picture.corners);
  const QVMatrix image = picture.binary.Clone();
  const QVTimeoutChecker spent(-1);
  CodeAreaQuadRefiner refiner(image, image, &spent, area);
  refiner.m_isMarkCode = true;
  refiner.m_markSize = 7;
  refiner.InitEdgeSteps();
  const EdgeLineSearch lines = refiner.SearchEdgeLines();
  const RefinerEdges edges = SidesOfQuad(picture.corners).edges;
  EXPECT_FALSE(refiner.TurnEdgeByGrayProjection(edges, 0, edges[0], lines.contrast,
                                                {4, 4, image.GetCols() - 4, image.GetRows() - 4}));
}
}  // namespace
}  // namespace quorvex::qcr
