#include <gtest/gtest.h>

#include <algorithm>

#include "quorvex/barcode_format.h"
#include "support/hostile_pictures.h"
#include "support/matrix_codes.h"
#include "symbology/dotcode/sampler.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::AreaOf;
using quorvex::test::Binary;
using quorvex::test::EncodeBits;
using quorvex::test::HostilePictures;
using quorvex::test::Mirrored;
using quorvex::test::Picture;
using quorvex::test::ReadArea;
using quorvex::test::SymbolRequest;

constexpr int kReaderModule = 8;
constexpr int kQuietZone = 4;

// Round dots of a share of the module, as printers make them, black on white.
Picture ReaderDotPicture(const SymbolRequest& request, int pixelsPerModule, float dotShare = 0.8f) {
  const QVMatrix modules = EncodeModules(request);
  const int margin = kQuietZone * pixelsPerModule;
  QVMatrix gray(modules.GetRows() * pixelsPerModule + 2 * margin, modules.GetCols() * pixelsPerModule + 2 * margin,
                255);
  const float radius = dotShare * pixelsPerModule / 2;
  for (int row = 0; row < modules.GetRows(); ++row) {
    for (int column = 0; column < modules.GetCols(); ++column) {
      if (modules.at(column, row) != kInk) continue;
      const float cx = margin + (column + 0.5f) * pixelsPerModule, cy = margin + (row + 0.5f) * pixelsPerModule;
      for (int y = MathUtils::trunc(cy - radius); y <= MathUtils::trunc(cy + radius); ++y) {
        for (int x = MathUtils::trunc(cx - radius); x <= MathUtils::trunc(cx + radius); ++x) {
          if ((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy) <= radius * radius) {
            gray.at(x, y) = 0;
          }
        }
      }
    }
  }
  const int right = margin + modules.GetCols() * pixelsPerModule - 1;
  const int bottom = margin + modules.GetRows() * pixelsPerModule - 1;
  return {gray, {QVPoint{margin, margin}, {right, margin}, {right, bottom}, {margin, bottom}}};
}

QVRef<codec::Result> ReaderRead(const Picture& picture, float moduleSize = kReaderModule) {
  return ReadArea(picture, *AreaOf(picture, moduleSize), {.formats = BF_DOTCODE});
}

TEST(DotCodeReader, ReadsSymbolsOfEveryShapeInEveryTurn) {
  const SymbolRequest kRequests[] = {
      {.symbology = BARCODE_DOTCODE, .data = "Hello"},
      {.symbology = BARCODE_DOTCODE, .data = "0123456789 DotCode 0123456789"},
      {.symbology = BARCODE_DOTCODE, .data = "Wide symbol", .option2 = 40},
      {.symbology = BARCODE_DOTCODE, .data = "Tall", .option2 = 9},
  };
  for (const SymbolRequest& request : kRequests) {
    for (const double degrees : {0.0, 90.0, 180.0, 270.0, 7.0, 30.0, 45.0, 123.0, 330.0}) {
      SCOPED_TRACE(request.data + " at " + std::to_string(degrees));
      const auto result = ReaderRead(Turned(ReaderDotPicture(request, kReaderModule), degrees));
      ASSERT_TRUE(result);
      EXPECT_EQ(result->text, request.data);
      EXPECT_EQ(result->format, BF_DOTCODE);
      EXPECT_LE(result->confidence, 82);
    }
  }
}

TEST(DotCodeReader, ReportsTheCornersAndAngleOfTheSymbolAsRead) {
  const Picture upright = ReaderDotPicture({.symbology = BARCODE_DOTCODE, .data = "Corners"}, kReaderModule);
  // Slanted symbols are straightened before they are sampled; their corners are reported in the picture.
  for (const int degrees : {0, 90, 180, 270, 30, 200}) {
    const Picture turned = Turned(upright, degrees);
    const auto result = ReaderRead(turned);
    ASSERT_TRUE(result) << degrees;
    EXPECT_NEAR(result->angle, degrees, 1) << degrees;  // the angle is truncated
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(result->points[i].x, turned.corners[i].x, kReaderModule) << degrees << " " << i;
      EXPECT_NEAR(result->points[i].y, turned.corners[i].y, kReaderModule) << degrees << " " << i;
    }
  }
}

TEST(DotCodeReader, TurnsTheCornersToTheOrientationInWhichTheSymbolWasRead) {
  // A symbol of an odd number of rows is read along its columns, from its own bottom-left corner however it is turned;
  // its mirror image is read the other way round. With no corrections a sampling confidence of 100 gives 82 and one
  // of 80 (that of the eleven columns here) gives 74.
  struct Case {
    int columns;
    bool mirrored;
    int degrees;
    int firstCorner;  // of the picture's corners, clockwise from the symbol's own top left
    int angle;
    int confidence;
  };
  const Case kCases[] = {{10, false, 0, 3, 269, 82},
                         {10, false, 180, 3, 90, 82},
                         {10, true, 0, 0, 90, 82},
                         {9, false, 0, 0, 0, 82},
                         {11, false, 0, 0, 0, 74}};
  for (const auto& [columns, mirrored, degrees, firstCorner, angle, confidence] : kCases) {
    SCOPED_TRACE(testing::Message() << columns << " columns at " << degrees << (mirrored ? " mirrored" : ""));
    const SymbolRequest request{.symbology = BARCODE_DOTCODE, .data = "Corners", .option2 = columns};
    const Picture drawn = ReaderDotPicture(request, kReaderModule);
    const Picture turned = Turned(mirrored ? Mirrored(drawn) : drawn, degrees);
    const auto result = ReaderRead(turned);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->angle, angle);
    EXPECT_EQ(result->confidence, confidence);
    for (int i = 0; i < 4; ++i) {
      const QVPoint& corner = turned.corners[(firstCorner + i) % 4];
      EXPECT_NEAR(result->points[i].x, corner.x, 2) << i;
      EXPECT_NEAR(result->points[i].y, corner.y, 2) << i;
    }
  }
}

TEST(DotCodeReader, ReadsMirroredAndSmallDots) {
  const SymbolRequest request{.symbology = BARCODE_DOTCODE, .data = "Mirror 12"};
  const auto mirrored = ReaderRead(Mirrored(ReaderDotPicture(request, kReaderModule)));
  ASSERT_TRUE(mirrored);
  EXPECT_EQ(mirrored->text, request.data);
  EXPECT_TRUE(mirrored->mirrored);

  const auto small = ReaderRead(ReaderDotPicture(request, kReaderModule, 0.5f));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->text, request.data);
}

// When the matrix sampled through the corners does not decode, the dots that the sampler collected on its way are
// decoded, worth a sampling confidence of 80 (74 in all) and placed at the corners of the dots; when neither decodes
// and the dots are smaller than the module, they are grown by the difference and sampled again. The result carries the
// matrix that decoded. Each symbol here is read from its own bottom-left corner.
TEST(DotCodeReader, FallsBackOnTheCollectedDotsAndThenOnGrownDots) {
  const SymbolRequest request{.symbology = BARCODE_DOTCODE, .data = "Probe 123"};
  const struct {
    const char* name;
    Picture picture;
    float moduleSize;
    int areaMargin;  // Modules by which the area given reaches beyond the symbol.
    int confidence;
  } kCases[] = {
      {"a bulge that only the collected dots read", Bulged(ReaderDotPicture(request, kReaderModule), 4), kReaderModule,
       2, 74},
      {"a bulge read from the dots collected after growing them", Bulged(ReaderDotPicture(request, kReaderModule), 8),
       kReaderModule, 0, 74},
      // Dots of 4 pixels in modules said to be of 6 are grown by a kernel of 2 and then sample cleanly.
      {"dots too small for the module size", ReaderDotPicture(request, kReaderModule, 0.5f), 6, 0, 80},
  };
  constexpr int kFirstCorner = 3;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Picture given = c.picture;
    const int margin = c.areaMargin * kReaderModule;
    const QVPoint outward[] = {{-margin, -margin}, {margin, -margin}, {margin, margin}, {-margin, margin}};
    for (int i = 0; i < 4; ++i) given.corners[i] += outward[i];
    const auto result = ReaderRead(given, c.moduleSize);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, request.data);
    EXPECT_EQ(result->confidence, c.confidence);
    EXPECT_EQ(result->moduleMatrix, EncodeBits(request));
    for (int i = 0; i < 4; ++i) {
      const QVPoint& corner = c.picture.corners[(kFirstCorner + i) % 4];
      EXPECT_NEAR(result->points[i].x, corner.x, 2) << i;
      EXPECT_NEAR(result->points[i].y, corner.y, 2) << i;
    }
  }
}

TEST(DotCodeSampler, CountsRowsAndColumnsAndCollectsTheDots) {
  for (const SymbolRequest& request : {SymbolRequest{.symbology = BARCODE_DOTCODE, .data = "Grid 0123456789"},
                                       SymbolRequest{.symbology = BARCODE_DOTCODE, .data = "Tall", .option2 = 9}}) {
    const codec::BitMatrix modules = EncodeBits(request);
    for (const double degrees : {0.0, 5.0}) {
      SCOPED_TRACE(request.data + " at " + std::to_string(degrees));
      const Picture picture = Turned(ReaderDotPicture(request, kReaderModule), degrees);
      DotCodeSmapler sampler(Binary(picture), picture.gray, nullptr);
      auto sampled = sampler.SampleModules(*AreaOf(picture, kReaderModule));
      ASSERT_TRUE(sampled);
      EXPECT_EQ(sampled->dimensionX, modules.getWidth());
      EXPECT_EQ(sampled->dimensionY, modules.getHeight());
      ASSERT_TRUE(sampler.DotMatrix());
      EXPECT_EQ(*sampler.DotMatrix(), modules);
      QVMatrix moduleImage;
      ASSERT_TRUE(sampler.SampleBitMatrix(*sampled, moduleImage));
      EXPECT_EQ(sampled->bits, modules);
      for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(sampled->points[i].x, picture.corners[i].x, kReaderModule / 2) << i;
        EXPECT_NEAR(sampled->points[i].y, picture.corners[i].y, kReaderModule / 2) << i;
      }
    }
  }
}

TEST(DotCodeReader, ReadsNothingFromPicturesWithoutASymbol) {
  for (const auto& [name, gray] : HostilePictures(200)) {
    if (gray.GetCols() > 2000 || gray.GetRows() > 2000) continue;
    const int right = gray.GetCols() - 1, bottom = gray.GetRows() - 1;
    const Picture picture = {gray, {QVPoint{0, 0}, {right, 0}, {right, bottom}, {0, bottom}}};
    for (const float moduleSize : {1.0f, 3.0f, 9.0f})
      EXPECT_FALSE(ReaderRead(picture, moduleSize)) << name << " " << moduleSize;
  }
}

TEST(DotCodeSampler, GivesNothingWithoutAModuleSizeOrTime) {
  const Picture picture = ReaderDotPicture({.symbology = BARCODE_DOTCODE, .data = "A"}, kReaderModule);
  DotCodeSmapler sampler(Binary(picture), picture.gray, nullptr);
  EXPECT_FALSE(sampler.SampleModules(*AreaOf(picture, 0)));
  EXPECT_FALSE(ReaderRead(picture, 0));

  const QVTimeoutChecker spent(-1);
  DotCodeSmapler late(Binary(picture), picture.gray, nullptr, &spent);
  EXPECT_FALSE(late.SampleModules(*AreaOf(picture, kReaderModule)));
}

// Without dots the area's own corners serve, and their measured size must have an odd sum: (-10, -5) to (90, 75),
// kept inside the picture, is 90 x 75 pixels, 9 x 8 modules of 10, which are sampled; 8 pixels wider, 10 x 8 modules,
// it gives only the dot matrix that the sampler collected (none here), rated 80, which the module sampling leaves as
// it is. Reaching to 150, 15 x 8 modules, the grid leaves the picture: the module sampling fails and gives the dot
// matrix, rated 90.
TEST(DotCodeSampler, KeepsTheAreasCornersInsideThePictureWhenNoDotsAreFound) {
  const struct {
    int right;
    int columns;  // -1 for the dot matrix alone
    bool sampled;
    int confidence;  // after the module sampling
  } kCases[] = {{90, 9, true, -1}, {98, -1, false, 80}, {150, 15, false, 90}};
  const QVMatrix blank(100, 100, 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.right);
    const Picture picture{blank, {QVPoint{-10, -5}, {c.right, -5}, {c.right, 75}, {-10, 75}}};
    DotCodeSmapler sampler(blank, {}, nullptr);
    auto sampled = sampler.SampleModules(*AreaOf(picture, 10));
    ASSERT_TRUE(sampled);
    const std::vector<codec::ResultPoint> inside = {
        codec::ResultPoint(QVPoint{0, 0}), codec::ResultPoint(QVPoint{c.right, 0}),
        codec::ResultPoint(QVPoint{c.right, 75}), codec::ResultPoint(QVPoint{0, 75})};
    EXPECT_EQ(sampled->points, inside);
    EXPECT_EQ(sampler.CornerPoints(), inside);
    const bool transformed = c.columns > 0;
    EXPECT_EQ(sampled->dimensionX, c.columns);
    EXPECT_EQ(sampled->dimensionY, transformed ? 8 : -1);
    EXPECT_EQ(sampled->confidence, transformed ? 100 : 80);
    EXPECT_EQ(sampled->transform.has_value(), transformed);
    EXPECT_EQ(sampled->moduleSize, 10);
    if (transformed) {
      EXPECT_EQ(sampled->width, c.right);
      EXPECT_EQ(sampled->height, 75);
    }
    QVMatrix moduleImage;
    EXPECT_EQ(sampler.SampleBitMatrix(*sampled, moduleImage), c.sampled);
    if (c.sampled) {
      EXPECT_EQ(sampled->bits.getWidth(), c.columns);
    } else {
      EXPECT_TRUE(sampled->bits.empty());
      EXPECT_EQ(sampled->confidence, c.confidence);
    }
  }
}

// The picture cut to the symbol's outermost pixels and `margin` more on each side.
Picture CroppedToSymbol(const Picture& picture, int margin) {
  int minX = picture.corners[0].x, minY = picture.corners[0].y, maxX = minX, maxY = minY;
  for (const QVPoint& p : picture.corners) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  }
  const QVRect rect{minX - margin, minY - margin, maxX - minX + 1 + 2 * margin, maxY - minY + 1 + 2 * margin};
  Picture cropped{picture.gray.Crop(rect), picture.corners};
  for (QVPoint& p : cropped.corners) p -= QVPoint{rect.x, rect.y};
  return cropped;
}

// A turned symbol cut close is straightened, but its grid's corners fall outside the straightened image: the symbol is
// then sampled where the straightening put its found corners, and its corners are reported where they were found.
TEST(DotCodeSampler, SamplesAStraightenedSymbolWhoseGridLeavesTheImage) {
  const SymbolRequest request{.symbology = BARCODE_DOTCODE, .data = "Corners"};
  const codec::BitMatrix modules = EncodeBits(request);
  const Picture upright = ReaderDotPicture(request, kReaderModule);
  for (const auto& [degrees, margin] : {std::pair{21, 1}, std::pair{35, 0}, std::pair{49, 0}}) {
    SCOPED_TRACE(testing::Message() << degrees << " degrees, margin " << margin);
    const Picture picture = CroppedToSymbol(Turned(upright, degrees), margin);
    DotCodeSmapler sampler(Binary(picture), picture.gray, nullptr);
    auto sampled = sampler.SampleModules(*AreaOf(picture, kReaderModule));
    ASSERT_TRUE(sampled);
    ASSERT_TRUE(sampler.WarpInverse());
    EXPECT_EQ(sampled->points, sampler.CornerPoints());
    QVMatrix moduleImage;
    ASSERT_TRUE(sampler.SampleBitMatrix(*sampled, moduleImage));
    EXPECT_EQ(sampled->bits, modules);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(sampled->points[i].x, picture.corners[i].x, kReaderModule) << i;
      EXPECT_NEAR(sampled->points[i].y, picture.corners[i].y, kReaderModule) << i;
    }
  }
}

TEST(DotCodeSampler, MeasuresDotsOfTheExpectedSize) {
  QVMatrix image(40, 40);
  image.Fill({10, 10, 5, 5}, kInk);
  image.Fill({25, 25, 12, 3}, kInk);
  DotSize size = {5, 5};
  QVPoint point{11, 12};
  EXPECT_TRUE(MeasureDotAt(point, 0, image, size, image));
  EXPECT_EQ(point, (QVPoint{12, 12}));
  EXPECT_EQ(size, (DotSize{5, 5}));
  point = {30, 26};
  size = {5, 5};
  EXPECT_FALSE(MeasureDotAt(point, 0, image, size, image));  // a bar, not a dot
  // A box of the right size that is mostly empty is no dot.
  QVMatrix ring(40, 40);
  for (int i = 0; i < 8; ++i) ring.at(10 + i, 10) = ring.at(10, 10 + i) = kInk;
  point = {10, 10};
  size = {8, 8};
  EXPECT_FALSE(MeasureDotAt(point, 0, ring, size, ring));
}

// A dot spans max(round(0.6 s), 3) to max(round(1.4 s), 7) pixels for an expected size s, fills at least half of its
// box, and its runs never count the image's first pixel.
TEST(DotCodeSampler, DotSizeLimitsFillAndImageEdge) {
  struct Case {
    float expected;
    QVRect dot;
    bool isDot;
  };
  const Case kCases[] = {
      {4, {10, 10, 3, 3}, true},     {4, {10, 10, 7, 7}, true},   {4, {10, 10, 8, 8}, false},
      {10, {10, 10, 6, 6}, true},    {10, {10, 10, 5, 5}, false}, {10, {10, 10, 14, 14}, true},
      {10, {10, 10, 15, 15}, false}, {8, {0, 10, 5, 5}, false},   {8, {1, 10, 5, 5}, true},
  };
  for (const Case& c : kCases) {
    QVMatrix image(40, 40);
    image.Fill(c.dot, kInk);
    DotSize size = {c.expected, c.expected};
    QVPoint point{c.dot.x + c.dot.width / 2, c.dot.y + c.dot.height / 2};
    EXPECT_EQ(MeasureDotAt(point, 0, image, size, image), c.isDot)
        << c.expected << ": " << c.dot.x << " " << c.dot.width << " x " << c.dot.height;
  }
  // The box comes from the blob image; the ink that must fill half of it from the image: a cross of 28 pixels and
  // three or four of the box's corners.
  QVMatrix blob(40, 40);
  blob.Fill({10, 10, 8, 8}, kInk);
  for (const int corners : {3, 4}) {
    QVMatrix image(40, 40);
    image.Fill({10, 13, 8, 2}, kInk);
    image.Fill({13, 10, 2, 8}, kInk);
    const QVPoint corner[] = {{10, 10}, {17, 10}, {10, 17}, {17, 17}};
    for (int i = 0; i < corners; ++i) image.at(corner[i]) = kInk;
    DotSize size = {8, 8};
    QVPoint point{14, 14};
    EXPECT_EQ(MeasureDotAt(point, 0, image, size, blob), corners == 4) << corners;
  }
}

// An outer probe whose dots span less than 0.4 of it tries slants about its first dot: one falling three pixels
// picks up a third dot that the level line missed.
TEST(DotCodeSampler, AnOuterProbeWithShortSpanTurnsOntoFurtherDots) {
  QVMatrix image(40, 120);
  for (const QVPoint centre : {QVPoint{10, 20}, QVPoint{40, 20}, QVPoint{90, 16}}) {
    image.Fill({centre.x - 2, centre.y - 2, 5, 5}, kInk);
  }
  DotCodeSmapler sampler(image, QVMatrix{}, nullptr);
  QV_LineSegmentEnhanced line(QVPoint{0, 20}, QVPoint{99, 20});
  ASSERT_TRUE(sampler.ProbeDotLine(line, true, false, 5));
  EXPECT_EQ(line.Start(), (QVPoint{10, 20}));
  EXPECT_EQ(line.End(), (QVPoint{90, 16}));
}

// The corners lie round(ms / 2) outside the lines through the outer dots: 3 pixels for a module of 5.
TEST(DotCodeSampler, CornersLieHalfAModuleOutsideTheOuterDots) {
  QVMatrix image(140, 140);
  for (int y = 20; y <= 110; y += 10) {
    for (int x = 20; x <= 110; x += 10) image.Fill({x - 2, y - 2, 5, 5}, kInk);
  }
  DotCodeSmapler sampler(image, QVMatrix{}, nullptr);
  QuadPoints corners{};
  corners[0].x = -1;
  sampler.LocateDotCorners({QVPoint{15, 15}, {115, 15}, {115, 115}, {15, 115}}, corners, 5);
  EXPECT_EQ(corners, (QuadPoints{QVPoint{17, 17}, {113, 17}, {113, 113}, {17, 113}}));
}

// A traced row lists the ink runs strictly between 0.4 and 1.6 modules: of runs 5, 5, 5, 8 and 2 at a module of 5,
// the three dots.
TEST(DotCodeSampler, TracedRowListsRunsOfAboutAModule) {
  QVMatrix image(60, 120);
  for (const int x : {20, 40, 60}) image.Fill({x - 2, 28, 5, 5}, kInk);
  image.Fill({75, 28, 8, 5}, kInk);
  image.Fill({90, 28, 2, 5}, kInk);
  DotCodeSmapler sampler(image, QVMatrix{}, nullptr);
  QV_LineSegmentEnhanced line(QVPoint{10, 30}, QVPoint{100, 30});
  std::vector<int> positions;
  ASSERT_FALSE(sampler.TraceDotRow(line, &positions, 5));
  EXPECT_EQ(positions.size(), 3u);
}

// Dots far apart tilt the line through them; dots closer than 0.4 of the line shift both ends alike.
TEST(DotCodeSampler, LineEndsTiltOntoDistantDotsAndShiftOntoNearOnes) {
  struct Case {
    QVPoint m1, m2;
    int y1, y2;
  };
  const Case kCases[] = {
      {{20, 22}, {70, 18}, 24, 16},  // 50 apart: slope -0.08 from the first
      {{40, 22}, {55, 21}, 22, 22},  // 15 apart: both ends move by 1.5
  };
  for (const Case& c : kCases) {
    QVMatrix image(40, 100);
    for (const QVPoint m : {c.m1, c.m2}) image.Fill({m.x - 2, m.y - 2, 5, 5}, kInk);
    QVPoint first{0, 20};
    QVPoint second{99, 20};
    RefineLineEnds(first, second, image, 0, 5, image);
    EXPECT_EQ(first, (QVPoint{0, c.y1})) << c.m1.x;
    EXPECT_EQ(second, (QVPoint{99, c.y2})) << c.m1.x;
  }
}

// Dots of 5 x 5 pixels, module size 5, on a row that falls one pixel every 8 from (20, 30), ten pixels apart.
QVMatrix SlantedDotRow(std::vector<QVPoint>& centres) {
  QVMatrix image(60, 200);
  for (int x = 20; x <= 180; x += 10) {
    const QVPoint centre{x, 30 + (x - 20) / 8};
    centres.push_back(centre);
    image.Fill({centre.x - 2, centre.y - 2, 5, 5}, kInk);
  }
  return image;
}

// Inner probes, which the slanted search of an outer probe makes from its first dot, count the dot they start on;
// only an outer probe tries slants, and it answers yes once it has, found or not.
TEST(DotCodeSampler, ProbesLinesOfDots) {
  std::vector<QVPoint> centres;
  const QVMatrix image = SlantedDotRow(centres);
  DotCodeSmapler sampler(image, QVMatrix{}, nullptr);
  const auto isDot = [&](QVPoint p) { return std::ranges::find(centres, p) != centres.end(); };

  QV_LineSegmentEnhanced fromDot(centres.front(), centres.back());
  ASSERT_TRUE(sampler.ProbeDotLine(fromDot, false, false, 5));
  EXPECT_EQ(fromDot.Start(), centres.front());
  EXPECT_EQ(fromDot.End(), centres.back());

  // A column through a single dot.
  QV_LineSegmentEnhanced single(QVPoint{20, 0}, QVPoint{20, 59});
  EXPECT_FALSE(sampler.ProbeDotLine(single, false, false, 5));
  EXPECT_TRUE(sampler.ProbeDotLine(single, true, false, 5));
  EXPECT_EQ(single.Start(), (QVPoint{20, 0}));
  EXPECT_EQ(single.End(), (QVPoint{20, 59}));

  // A level line meets only the first dots of the row: the outer probe turns about the first onto the row.
  QV_LineSegmentEnhanced level(QVPoint{0, 30}, QVPoint{199, 30});
  QV_LineSegmentEnhanced inner = level;
  EXPECT_FALSE(sampler.ProbeDotLine(inner, false, false, 5));
  ASSERT_TRUE(sampler.ProbeDotLine(level, true, false, 5));
  EXPECT_EQ(level.Start(), centres.front());
  EXPECT_TRUE(isDot(level.End())) << level.End().x << " " << level.End().y;
  EXPECT_GT(level.End().y, 30);
  // Drawn the other way, the line meets the row's dots nearest its end first and keeps running from right to left.
  QV_LineSegmentEnhanced leftward(QVPoint{199, 30}, QVPoint{0, 30});
  ASSERT_TRUE(sampler.ProbeDotLine(leftward, true, false, 5));
  EXPECT_TRUE(isDot(leftward.Start())) << leftward.Start().x << " " << leftward.Start().y;
  EXPECT_TRUE(isDot(leftward.End())) << leftward.End().x << " " << leftward.End().y;
  EXPECT_GT(leftward.Start().x, leftward.End().x);

  // Checking the distance drops the dots that lie 0.4 modules or more off the line: the first dot is 2 pixels away.
  QV_LineSegmentEnhanced all(QVPoint{0, 32}, QVPoint{80, 32});
  ASSERT_TRUE(sampler.ProbeDotLine(all, false, false, 5));
  EXPECT_EQ(all.Start(), centres[0]);
  QV_LineSegmentEnhanced near(QVPoint{0, 32}, QVPoint{80, 32});
  ASSERT_TRUE(sampler.ProbeDotLine(near, false, true, 5));
  EXPECT_EQ(near.Start(), centres[1]);
}

}  // namespace
}  // namespace quorvex::qcr
