#include <gtest/gtest.h>

#include <climits>

#include "blurred_pictures.h"
#include "symbology/twod/deblur/deblur_base.h"
#include "symbology/twod/deblur/quad_rectification.h"

namespace quorvex::qcr {
namespace {

class PlainDeblurrer final : public Deblur2DBase {
 public:
  using Deblur2DBase::Deblur2DBase;
  bool Run() override { return false; }
  int rescaleCalls = 0;
  int warps = 0;

 protected:
  void RescaleCoordinates() override { ++rescaleCalls; }
  void MapCenterPoint(const Matrix3&) override { ++warps; }
};

TEST(DeblurBase, BringsTheModuleSizeIntoTheWorkingRange) {
  struct Case {
    float moduleSize;
    int columns;
    WorkScale mode;
    int factor;
    float workModule;
  };
  const Case kCases[] = {{4.0f, 100, WorkScale::Enlarged, 2, 8.0f}, {1.5f, 100, WorkScale::Enlarged, 4, 6.0f},
                         {20.0f, 100, WorkScale::Copy, 1, 20.0f},   {20.5f, 100, WorkScale::Reduced, 2, 10.25f},
                         {2.0f, 3000, WorkScale::Copy, 1, 2.0f},    {0.0f, 100, WorkScale::Copy, 1, 0.0f},
                         {-3.0f, 100, WorkScale::Copy, 1, -3.0f}};
  for (const Case& c : kCases) {
    const QVMatrix source(80, c.columns, 128);
    PlainDeblurrer deblurrer(source, nullptr, {10, 79, 20, c.columns - 1}, 2, true);
    deblurrer.moduleSize = c.moduleSize;
    deblurrer.PrepareWorkImage();
    EXPECT_EQ(deblurrer.scaleMode, c.mode) << c.moduleSize;
    EXPECT_EQ(deblurrer.scaleFactor, c.factor) << c.moduleSize;
    EXPECT_FLOAT_EQ(deblurrer.moduleSize, c.workModule);
    EXPECT_EQ(deblurrer.rescaleCalls, 1);
    const QVMatrix& work = deblurrer.workImage;
    EXPECT_EQ(work.GetRows(), c.mode == WorkScale::Enlarged ? 80 * c.factor : 80 / c.factor);
    // The far bounds are kept inside the work image; the near ones are only scaled.
    const int scaledBottom = c.mode == WorkScale::Enlarged ? 79 * c.factor : MathUtils::round(79.0 / c.factor);
    EXPECT_EQ(deblurrer.rect.bottom, std::min(scaledBottom, work.GetRows() - 1));
    EXPECT_EQ(deblurrer.rect.top, c.mode == WorkScale::Enlarged ? 10 * c.factor : 10 / c.factor);
  }
  // Enlarged, a far bound beyond the picture is set to the last row or column; the near ones are not clamped.
  const QVMatrix source(80, 100, 128);
  PlainDeblurrer outside(source, nullptr, {-1, 80, -3, 100}, 2, true);
  outside.moduleSize = 2.0f;
  outside.PrepareWorkImage();
  EXPECT_EQ(outside.rect, (DeblurRect{-2, 159, -6, 199}));
}

// A turned, blurred code comes out upright and square, with its module size following the warp.
TEST(DeblurBase, RectifiesATurnedBlurredCode) {
  constexpr int kModule = 6;
  const test::Picture sharp = test::DrawSymbol({.symbology = BARCODE_QRCODE, .data = "rectify me"}, kModule, 4);
  const test::Picture picture = test::Blurred(test::Turned(sharp, 5), {.sigma = 2.5f});
  const QVRect box = QVRect::FromCorners(picture.corners[0], picture.corners[2])
                         .Intersect(QVRect::FromCorners(picture.corners[1], picture.corners[3]));
  const QVRect outer{box.x - 8, box.y - 8, box.width + 16, box.height + 16};
  PlainDeblurrer deblurrer(picture.gray, nullptr, {outer.y, outer.Bottom() - 1, outer.x, outer.Right() - 1}, 2, true);
  deblurrer.moduleSize = kModule;
  deblurrer.PrepareWorkImage();
  std::array<std::optional<Matrix3>, 2> inverses;
  ASSERT_TRUE(deblurrer.RectifyWorkImage(family::kQr, &inverses));
  EXPECT_GE(deblurrer.warps, 1);
  EXPECT_TRUE(inverses[0]);
  const DeblurRect& rect = deblurrer.rect;
  // The module size follows the size of the warped image, which holds the whole turned picture: only roughly.
  const int modules = 21;
  EXPECT_NEAR(rect.Width(), rect.Height(), 0.5 * deblurrer.moduleSize);
  EXPECT_NEAR(rect.Width() / deblurrer.moduleSize, modules, 2.5);
}

// A dark block in the middle of a light picture of `side` pixels, blurred a little; turned on a grown canvas when
// asked.
test::Picture BlockPicture(int side, int blockWidth, int blockHeight, double turn) {
  test::Picture picture{QVMatrix(side, side, 255), {}};
  const int left = (side - blockWidth) / 2, top = (side - blockHeight) / 2;
  for (int y = top; y < top + blockHeight; ++y) {
    for (int x = left; x < left + blockWidth; ++x) picture.gray.at(x, y) = 0;
  }
  const int right = left + blockWidth - 1, bottom = top + blockHeight - 1;
  picture.corners = {QVPoint{left, top}, QVPoint{right, top}, QVPoint{right, bottom}, QVPoint{left, bottom}};
  if (turn != 0) picture = test::Turned(picture, turn);
  return test::Blurred(picture, 0.5);
}

// The rectification ends on a code found upright, and for a square symbol only on a large and nearly square one;
// otherwise it warps, once a pass, unless a side of the code is too short for the picture.
TEST(DeblurBase, RectificationEndsWarpsOrRefusesByTheCodeFound) {
  struct Case {
    const char* name;
    int side, blockWidth, blockHeight;
    double turn;
    bool square;
    int passes;
    float moduleSize;
    bool rectified;
    int warps;
  };
  const Case kCases[] = {
      {"upright square", 80, 50, 50, 0, true, 2, 5.0f, true, 0},
      // The edges of a block of 15 are found 14 pixels apart, of 16 15 apart.
      {"upright square, 14 wide", 34, 15, 15, 0, true, 2, 4.1f, true, 1},
      {"upright square, 15 wide", 34, 16, 16, 0, true, 2, 4.1f, true, 0},
      {"14 wide, sides short for the picture", 40, 15, 15, 0, true, 2, 4.1f, false, 0},
      {"tall, square symbol", 110, 50, 90, 0, true, 2, 5.0f, true, 1},
      {"tall, rectangular symbol", 110, 50, 90, 0, false, 2, 5.0f, true, 0},
      {"turned, one pass", 80, 50, 50, 8, true, 1, 5.0f, true, 1},
      {"turned, no pass", 80, 50, 50, 8, true, 0, 5.0f, true, 0},
      {"turned, two passes", 80, 50, 50, 8, true, 2, 5.0f, true, 2},
      {"turned, sides short for the picture", 130, 50, 50, 8, true, 2, 5.0f, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const test::Picture picture = BlockPicture(c.side, c.blockWidth, c.blockHeight, c.turn);
    DeblurRect start{INT_MAX, INT_MIN, INT_MAX, INT_MIN};
    for (const QVPoint& corner : picture.corners) {
      start = {std::min(start.top, corner.y - 2), std::max(start.bottom, corner.y + 2),
               std::min(start.left, corner.x - 2), std::max(start.right, corner.x + 2)};
    }
    PlainDeblurrer deblurrer(picture.gray, nullptr, start, c.passes, c.square);
    deblurrer.moduleSize = c.moduleSize;
    deblurrer.PrepareWorkImage();
    std::array<std::optional<Matrix3>, 2> inverses;
    EXPECT_EQ(deblurrer.RectifyWorkImage(family::kMicroQr, &inverses), c.rectified);
    EXPECT_EQ(deblurrer.warps, c.warps);
    EXPECT_EQ(inverses[0].has_value(), c.warps >= 1);
    EXPECT_EQ(inverses[1].has_value(), c.warps >= 2);
    if (c.passes == 0) {
      EXPECT_EQ(deblurrer.rect, start);
    }
  }
}

// A tall block of a square symbol is warped square: the module height follows the image's rows, the module width its
// columns.
TEST(DeblurBase, RescalesTheModuleHeightAndWidthWithTheWarp) {
  const test::Picture picture = BlockPicture(110, 50, 90, 0);
  PlainDeblurrer deblurrer(picture.gray, nullptr, {8, 101, 28, 81}, 1, true);
  deblurrer.moduleSize = 5.0f;
  deblurrer.PrepareWorkImage();
  const QVMatrix before = deblurrer.workImage;
  std::array<float, 2> moduleSizes{5.0f, 5.0f};
  ASSERT_TRUE(deblurrer.RectifyWorkImage(family::kDataMatrix, nullptr, &moduleSizes));
  ASSERT_EQ(deblurrer.warps, 1);
  const QVMatrix& after = deblurrer.workImage;
  ASSERT_NE(after.GetRows() * before.GetCols(), after.GetCols() * before.GetRows()) << "the warp keeps the aspect";
  EXPECT_FLOAT_EQ(moduleSizes[0], 5.0f * after.GetRows() / before.GetRows());
  EXPECT_FLOAT_EQ(moduleSizes[1], 5.0f * after.GetCols() / before.GetCols());
}

TEST(QuadRectification, ForcesTheAspectAndRefusesHugeWarps) {
  const QVMatrix image(400, 400, 200);
  const auto warp = WarpQuadToRectangle(image, {{100, 150}, {300, 150}, {300, 250}, {100, 250}}, 1.0f);
  ASSERT_TRUE(warp);
  EXPECT_FLOAT_EQ(warp->corners.topRight.x - warp->corners.topLeft.x,
                  warp->corners.bottomLeft.y - warp->corners.topLeft.y);
  EXPECT_GE(warp->corners.topLeft.x, 0.0f);
  EXPECT_GE(warp->corners.topLeft.y, 0.0f);
  // A side 2 pixels long that becomes 399 pixels long throws the image's far corners beyond any size.
  EXPECT_FALSE(WarpQuadToRectangle(image, {{199, 0}, {201, 0}, {399, 399}, {0, 399}}, -1.0f));
  // Three corners on a line.
  EXPECT_FALSE(WarpQuadToRectangle(image, {{100, 100}, {200, 100}, {300, 100}, {100, 300}}, -1.0f));
}

// Upright rectangles, so that the transform is a scaling and every size and corner can be worked out by hand: the
// target keeps a 16-pixel margin (clipped to the image), and the warped image holds the whole picture.
TEST(QuadRectification, SizesTheTargetAndTheWarpedImage) {
  struct Case {
    int columns, rows;
    QVPoint topLeft, bottomRight;
    float aspect;
    bool warped;
    int width, height;      // of the warped image
    QVPointF outTL, outBR;  // the corners in it
  };
  const Case kCases[] = {
      // 232 x 132 target, kept as it is.
      {400, 400, {100, 150}, {300, 250}, -1.0f, true, 464, 528, {116, 198}, {348, 330}},
      // Forced square: the wider target gets its height raised, the taller one its width.
      {400, 400, {100, 150}, {300, 250}, 1.0f, true, 464, 928, {116, 348}, {348, 580}},
      {400, 400, {150, 100}, {250, 300}, 1.0f, true, 928, 464, {348, 116}, {580, 348}},
      // Near the border the margin is clipped: a 399 x 399 target for a 385-pixel code.
      {400, 400, {5, 5}, {390, 390}, -1.0f, true, 415, 415, {5.18f, 5.18f}, {404.18f, 404.18f}},
      // An 8-pixel wide code becomes 40 pixels wide: the warped image is just five times the source's width.
      {400, 400, {100, 100}, {108, 300}, -1.0f, true, 2000, 464, {500, 116}, {540, 348}},
      {400, 400, {100, 100}, {107, 300}, -1.0f, false, 0, 0, {}, {}},
      // Within five times the width, but over 10,000 pixels.
      {2100, 100, {1000, 20}, {1008, 80}, -1.0f, false, 0, 0, {}, {}},
      // Forced square, a 7099 x 1499 target becomes 7099 x 7099: over 50,000,000 pixels, though the warped image
      // would stay within its limits.
      {7100, 1500, {8, 8}, {7091, 1491}, 1.0f, false, 0, 0, {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.topLeft.x << "," << c.topLeft.y << " aspect " << c.aspect);
    const QVMatrix image(c.rows, c.columns, 200);
    const CodeCornersI corners{
        c.topLeft, {c.bottomRight.x, c.topLeft.y}, c.bottomRight, {c.topLeft.x, c.bottomRight.y}};
    const auto warp = WarpQuadToRectangle(image, corners, c.aspect);
    ASSERT_EQ(warp.has_value(), c.warped);
    if (!warp) {
      continue;
    }
    EXPECT_EQ(warp->image.GetCols(), c.width);
    EXPECT_EQ(warp->image.GetRows(), c.height);
    EXPECT_NEAR(warp->corners.topLeft.x, c.outTL.x, 0.01f);
    EXPECT_NEAR(warp->corners.topLeft.y, c.outTL.y, 0.01f);
    EXPECT_NEAR(warp->corners.bottomRight.x, c.outBR.x, 0.01f);
    EXPECT_NEAR(warp->corners.bottomRight.y, c.outBR.y, 0.01f);
  }
}

}  // namespace
}  // namespace quorvex::qcr
