/*
 * Checks how a four-cornered area of a grey picture becomes an upright working image, first end to
 * end and then in its separate steps. A dotted Data Matrix drawn on a skewed quad goes through
 * BuildCandidateQuad, is binarized and must read back as its own text. The rectifying transform is
 * tested alone with a turned rectangle and with shifts that can be worked out by hand. For QR code
 * areas the tests pin exact figures for the cut-out, its margins, the snapped sides and the
 * ranges. The last test covers input that must yield no candidate.
 */
#include "symbology/dpm/candidate_quad.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/imaging/image_process.h"
#include "support/dotted_marks.h"
#include "symbology/dpm/rectified_read.h"

namespace quorvex::qcr::dpm {
namespace {

TEST(DpmCandidateQuad, RectifiesASkewedDottedDataMatrixSoThatItReads) {
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "skewed 42"});
  const int pitch = 10;
  // The sides are about 171, 180, 178 and 171 pixels long, none along an axis and no two opposite
  // ones parallel, so turning the picture alone could not square the symbol.
  const test::PlacedDots placed =
      test::PlaceDots(modules, pitch, {QVPointF(60, 50), QVPointF(230, 70), QVPointF(220, 250), QVPointF(45, 220)});
  const QVMatrix& grey = placed.grey;
  const QuadPoints& corners = placed.corners;
  const std::vector<QVPoint>& dots = placed.dots;
  const std::array<QV_LineSegmentEnhanced, 4>& edges = placed.edges;
  const auto candidate = BuildCandidateQuad({.grey = grey, .corners = corners, .dots = dots, .edges = edges});
  ASSERT_TRUE(candidate);
  // Every side is now exactly horizontal or vertical.
  for (const QV_LineSegmentEnhanced& edge : candidate->quad.GetEdges()) {
    EXPECT_TRUE(edge.Delta().x == 0 || edge.Delta().y == 0);
  }
  // Binarizing the candidate's image rather than the source picture keeps the binary, the grey
  // image, the range and the dots in one coordinate system.
  const QVMatrix binary = QV_ImageProcess::BinarizeImage(candidate->image);
  // The width alone gives the module size for both axes, which works only because the symbol comes
  // out about as high as it is wide.
  const float module = static_cast<float>(candidate->range.right - candidate->range.left) / modules.GetCols();
  // The edge steps are whole pixels while the module sizes keep their fraction: a module of 10.4
  // gives steps of 10 beside a size of 10.4.
  const int step = MathUtils::round(module);
  const auto read = ReadRectifiedSymbol({.binary = binary,
                                         .grey = candidate->image,
                                         .range = candidate->range,
                                         .dots = candidate->dots,
                                         .edgeSteps = {step, step, step, step},
                                         .moduleSizeX = module,
                                         .moduleSizeY = module});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->decoded.text, "skewed 42");
}

// Where the rectifying map puts each corner of a quad, rounded.
QuadPoints Mapped(const Matrix3& map, const QuadPoints& corners) {
  QuadPoints out;
  for (int k = 0; k < 4; ++k) out[k] = RoundPoint(map.Map(ToFloat(corners[k])));
  return out;
}

TEST(DpmRectifyingTransform, SquaresTheLWithItsCornerAtTheTopLeft) {
  // A 60 x 40 rectangle turned by 30 degrees about (100, 100), corners clockwise on screen.
  QuadPoints turned;
  // Offsets from the centre, in the order top left, top right, bottom right, bottom left. With y
  // pointing down, the positive angle turns them clockwise on screen.
  const std::array<QVPointF, 4> offsets{QVPointF(-30, -20), QVPointF(30, -20), QVPointF(30, 20), QVPointF(-30, 20)};
  const double c = std::cos(MathUtils::ToRadians(30.0));
  const double s = std::sin(MathUtils::ToRadians(30.0));
  for (int k = 0; k < 4; ++k) {
    // Corner 0 lands at (84.02, 67.68) and is rounded to (84, 68), so even the input is a
    // rectangle only to within a pixel.
    turned[k] = RoundPoint(100 + c * offsets[k].x - s * offsets[k].y, 100 + s * offsets[k].x + c * offsets[k].y);
  }
  struct Case {
    // Side k runs from corner k to corner k + 1, and side 3 runs back to corner 0.
    std::vector<int> sides;
    int corner;  // the corner of the L
  };
  // Two neighbouring sides meet in the corner of the L, whichever is named first: sides 1 and 2
  // share corner 2. Opposite sides share none and an empty list names none; both fall back to
  // corner 0.
  const std::vector<Case> cases{{{3, 0}, 0}, {{0, 3}, 0}, {{0, 1}, 1}, {{1, 2}, 2},
                                {{2, 1}, 2}, {{2, 3}, 3}, {{0, 2}, 0}, {{}, 0}};
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << "corner " << test.corner);
    const std::optional<Matrix3> map = ComputeRectifyingTransform(turned, test.sides);
    ASSERT_TRUE(map);
    const QuadPoints out = Mapped(*map, turned);
    const int k = test.corner;
    // No corner may lie more than a pixel left of or above the corner of the L, which makes it the
    // top left one.
    for (const QVPoint& p : out) EXPECT_TRUE(p.x >= out[k].x - 1 && p.y >= out[k].y - 1);
    // The legs from the corner lie along the axes and keep their lengths; the far corner closes the rectangle.
    const QVPoint next = out[(k + 1) % 4] - out[k];
    const QVPoint previous = out[(k + 3) % 4] - out[k];
    // One component of each leg must be close to zero. Which leg becomes the horizontal one is
    // left open.
    EXPECT_LE(std::min(std::abs(next.x), std::abs(next.y)), 1);
    EXPECT_LE(std::min(std::abs(previous.x), std::abs(previous.y)), 1);
    // Rounding shifts each component of a leg by up to a pixel, and so its length by up to about
    // 1.41, just within the tolerance of 1.5.
    EXPECT_NEAR(std::hypot(next.x, next.y), turned[k].DistanceTo(turned[(k + 1) % 4]), 1.5);
    EXPECT_NEAR(std::hypot(previous.x, previous.y), turned[k].DistanceTo(turned[(k + 3) % 4]), 1.5);
    const QVPoint far = out[(k + 2) % 4] - out[k];
    EXPECT_NEAR(far.x, next.x + previous.x, 1.5);
    EXPECT_NEAR(far.y, next.y + previous.y, 1.5);
  }
}

TEST(DpmRectifyingTransform, MovesTheSymbolFivePixelsInFromTheImageCorner) {
  // An upright square stays where it is when it lies inside the image, only moved 5 pixels further in; when it
  // reaches past the left edge its smallest x becomes 5.
  const std::vector<int> sides{3, 0};
  const std::optional<Matrix3> inside =
      ComputeRectifyingTransform({QVPoint(3, 4), QVPoint(50, 4), QVPoint(50, 51), QVPoint(3, 51)}, sides);
  ASSERT_TRUE(inside);
  EXPECT_EQ(RoundPoint(inside->Map(QVPointF(3, 4))), QVPoint(8, 9));
  EXPECT_EQ(RoundPoint(inside->Map(QVPointF(50, 51))), QVPoint(55, 56));
  // The axes are shifted independently: x moves by 25, from -20 to 5, while y moves only by the
  // usual 5.
  const std::optional<Matrix3> past =
      ComputeRectifyingTransform({QVPoint(-20, 4), QVPoint(27, 4), QVPoint(27, 51), QVPoint(-20, 51)}, sides);
  ASSERT_TRUE(past);
  EXPECT_EQ(RoundPoint(past->Map(QVPointF(-20, 4))), QVPoint(5, 9));
  // The first three corners lie on one line, and no map of this kind can take them to three
  // corners of a rectangle, although both legs from corner 0 have a length.
  EXPECT_FALSE(ComputeRectifyingTransform({QVPoint(0, 0), QVPoint(10, 0), QVPoint(20, 0), QVPoint(0, 10)}, sides));
}

// The picture is 300 columns by 250 rows, as QVMatrix takes the rows first; the last two cases
// reach those limits.
TEST(DpmCandidateQuad, CutsTheAreaOutWithAMarginAndSnapsItsSidesToTheAxes) {
  // A QR code area is not warped: the working image is the cut-out itself, so every figure can be given exactly.
  const QVMatrix grey(250, 300, 128);
  struct Case {
    const char* name;
    QuadPoints corners;
    QVPoint origin;                // where the cut-out begins in the picture
    // A start left of the picture moves to 0 and the width stays 60 + 2 * 5 = 70. Past the bottom
    // the picture's end cuts the area short: 250 - 147 leaves 103 rows of 110.
    QVPoint size;                  // its columns and rows
    // Sides are snapped in order, each starting from what the one before left. In the first case
    // corner 1 is (107, 5) in the cut-out; side 0 lifts its y to 9, then side 1 its x to 109.
    // Vertices may lie outside the image.
    QuadPoints vertices;           // the quad in the cut-out, each side made horizontal or vertical at its larger value
    // Held to the last pixel: with 103 rows the bottom is 102, though the vertices reach 105.
    SearchRange range;             // the vertices' box, inside the image
    // Right and bottom are the size less 2, so 114 columns give 112.
    SearchRange validRange;        // the image, 2 pixels in
    // Snapped by itself, without its neighbours: in the first case it ends at x = 107, while the
    // vertex there moves on to 109.
    std::array<QVPoint, 2> edge0;  // the first edge, moved and snapped likewise
  };
  const std::vector<Case> cases{
      {"a skewed area of 104 pixels: a margin of 5, the sides snapped in turn",
       {QVPoint(50, 52), QVPoint(150, 48), QVPoint(152, 150), QVPoint(48, 147)},
       QVPoint(43, 43),
       QVPoint(114, 112),
       {QVPoint(7, 9), QVPoint(109, 9), QVPoint(109, 107), QVPoint(7, 107)},
       {7, 109, 9, 107},
       {2, 112, 2, 110},
       {QVPoint(7, 9), QVPoint(107, 9)}},
      {"140 pixels give a margin of 7",
       {QVPoint(50, 50), QVPoint(190, 50), QVPoint(190, 150), QVPoint(50, 150)},
       QVPoint(43, 43),
       QVPoint(154, 114),
       {QVPoint(7, 7), QVPoint(147, 7), QVPoint(147, 107), QVPoint(7, 107)},
       {7, 147, 7, 107},
       {2, 152, 2, 112},
       {QVPoint(7, 7), QVPoint(147, 7)}},
      {"60 pixels at the left edge: a margin of 5, and the cut-out keeps its width",
       {QVPoint(2, 50), QVPoint(62, 50), QVPoint(62, 110), QVPoint(2, 110)},
       QVPoint(0, 45),
       QVPoint(70, 70),
       {QVPoint(2, 5), QVPoint(62, 5), QVPoint(62, 65), QVPoint(2, 65)},
       {2, 62, 5, 65},
       {2, 68, 2, 68},
       {QVPoint(2, 5), QVPoint(62, 5)}},
      {"past the bottom of the picture the box is held inside the image",
       {QVPoint(50, 152), QVPoint(150, 152), QVPoint(150, 252), QVPoint(50, 252)},
       QVPoint(45, 147),
       QVPoint(110, 103),
       {QVPoint(5, 5), QVPoint(105, 5), QVPoint(105, 105), QVPoint(5, 105)},
       {5, 105, 5, 102},
       {2, 108, 2, 101},
       {QVPoint(5, 5), QVPoint(105, 5)}},
      {"past the right of the picture likewise",
       {QVPoint(200, 50), QVPoint(300, 50), QVPoint(300, 150), QVPoint(200, 150)},
       QVPoint(195, 45),
       QVPoint(105, 110),
       {QVPoint(5, 5), QVPoint(105, 5), QVPoint(105, 105), QVPoint(5, 105)},
       {5, 104, 5, 105},
       {2, 103, 2, 108},
       {QVPoint(5, 5), QVPoint(105, 5)}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::array<QV_LineSegmentEnhanced, 4> edges{QV_LineSegmentEnhanced(test.corners[0], test.corners[1]),
                                                      QV_LineSegmentEnhanced(test.corners[1], test.corners[2]),
                                                      QV_LineSegmentEnhanced(test.corners[2], test.corners[3]),
                                                      QV_LineSegmentEnhanced(test.corners[3], test.corners[0])};
    // The dot is only moved by the origin and never dropped: in the case past the bottom it
    // becomes (55, -47), outside the image, and must still be there.
    const std::vector<QVPoint> dots{QVPoint(100, 100)};
    const auto candidate = BuildCandidateQuad(
        {.grey = grey, .corners = test.corners, .dots = dots, .edges = edges, .family = Family::QrCode});
    ASSERT_TRUE(candidate);
    EXPECT_EQ(QVPoint(candidate->image.GetCols(), candidate->image.GetRows()), test.size);
    // The transform leads from picture coordinates to those of the cut-out, not back.
    EXPECT_EQ(candidate->transform.Map(test.origin), QVPoint(0, 0));
    EXPECT_EQ(candidate->quad.GetVertices(), test.vertices);
    const SearchRange& range = candidate->range;
    EXPECT_EQ(std::vector<int>({range.left, range.right, range.top, range.bottom}),
              std::vector<int>({test.range.left, test.range.right, test.range.top, test.range.bottom}));
    const SearchRange& valid = candidate->validRange;
    EXPECT_EQ(
        std::vector<int>({valid.left, valid.right, valid.top, valid.bottom}),
        std::vector<int>({test.validRange.left, test.validRange.right, test.validRange.top, test.validRange.bottom}));
    EXPECT_EQ(candidate->edges[0].Start(), test.edge0[0]);
    EXPECT_EQ(candidate->edges[0].End(), test.edge0[1]);
    ASSERT_EQ(candidate->dots.size(), 1u);
    EXPECT_EQ(candidate->dots[0], QVPoint(100, 100) - test.origin);
  }
}

TEST(DpmCandidateQuad, RefusesOtherFamiliesAndDegenerateQuads) {
  const QVMatrix grey(100, 100, 128);
  const QuadPoints square{QVPoint(20, 20), QVPoint(80, 20), QVPoint(80, 80), QVPoint(20, 80)};
  // The same square is accepted as a QR code below, so the family alone causes this refusal.
  EXPECT_FALSE(BuildCandidateQuad({.grey = grey, .corners = square, .family = static_cast<Family>(2)}));
  const QuadPoints flat{QVPoint(20, 20), QVPoint(50, 20), QVPoint(80, 20), QVPoint(20, 21)};
  EXPECT_FALSE(BuildCandidateQuad({.grey = grey, .corners = flat}));
  // Neither dots nor edges are given, so a candidate does not depend on having them.
  EXPECT_TRUE(BuildCandidateQuad({.grey = grey, .corners = square, .family = Family::QrCode}));
}

}  // namespace
}  // namespace quorvex::qcr::dpm
