#include "bounds/qr/qr_bounds.h"

#include <gtest/gtest.h>

#include "platform/imaging/transform.h"
#include "quorvex/barcode_format.h"
#include "support/matrix_codes.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::AreaOf;
using quorvex::test::Binary;
using quorvex::test::DrawSymbol;
using quorvex::test::Picture;

constexpr int kSlantedModule = 8;

// A QR Code seen at a slant, with its three finders as the classifier records them: each outline clockwise, its
// inner corner facing the symbol.
struct SlantedQr {
  SlantedQr() {
    const Picture upright = DrawSymbol({.symbology = BARCODE_QRCODE, .data = "Slanted", .option2 = 1}, kSlantedModule);
    const QuadPointsF c = ToFloat(upright.corners);
    map = *QVTransform::GetPerspectiveTransform(c, {{{70, 50}, {300, 60}, {330, 290}, {50, 300}}});
    picture = {QVTransform::QVWarpPerspective(upright.gray, map, 400, 360, Interpolation::Linear, 255),
               map.Map(upright.corners)};
    image = Binary(picture);
    constexpr float kSide = 7 * kSlantedModule - 1;
    const QVPointF right{kSide, 0}, down{0, kSide};
    const struct {
      int corner, inner;
      QVPointF topLeft;
    } kFinders[] = {{0, 2, c[0]}, {1, 3, c[1] - right}, {3, 1, c[3] - down}};
    for (const auto& [corner, inner, at] : kFinders) {
      const QuadPointsF square = {at, at + right, at + right + down, at + down};
      CodeAreaFinderPattern& finder = finders[corner];
      finder = {
          .moduleSize = kSlantedModule, .centre = map.Map(at + (right + down) / 2), .innerCorner = inner, .score = 100};
      std::ranges::transform(square, finder.corners.begin(), [&](QVPointF p) { return RoundPoint(map.Map(p)); });
    }
  }

  Matrix3 map;
  Picture picture;
  QVMatrix image;
  std::array<CodeAreaFinderPattern, 4> finders;
};

// The corner without a finder is rebuilt where the outer sides of its neighbours' finders meet, and the two edges
// that lead there are seated on the symbol; without three convincing finders and one corner free of any, or where
// those outer sides never meet, the area stays as it was.
TEST(QrBounds, RebuildsTheCornerWithoutAFinderOnlyFromThreeConvincingOnes) {
  const SlantedQr qr;
  const struct {
    const char* name;
    int corner, score;  // given to one finder record
    bool parallelSides;
    bool rebuilt;
  } kCases[] = {
      {"three convincing finders", 2, -1, false, true},
      {"a finder of 50 is not convincing", 3, 50, false, false},
      {"a weak fourth finder leaves no corner free", 2, 30, false, false},
      {"outer sides that never meet", 2, -1, true, false},
  };
  for (const auto& [name, corner, score, parallelSides, rebuilt] : kCases) {
    SCOPED_TRACE(name);
    const auto area = AreaOf(qr.picture, kSlantedModule);
    area->qr.finders = qr.finders;
    area->qr.finders[corner].score = score;
    if (parallelSides) {
      // The bottom side of the lower finder turned to run up the symbol, as the right side of the upper one does.
      CodeAreaFinderPattern& lower = area->qr.finders[3];
      lower.corners[2] = lower.corners[3] + (area->qr.finders[1].corners[2] - area->qr.finders[1].corners[1]);
    }
    QuadPoints guessed = qr.picture.corners;
    guessed[2] -= QVPoint{4 * kSlantedModule, 3 * kSlantedModule};  // well inside the symbol
    area->SetVertices(guessed);
    CompleteQRQuadFromFinders(CodeAreaBdInfo(*area), qr.image);
    if (!rebuilt) {
      EXPECT_EQ(area->GetVertices(), guessed);
      continue;
    }
    for (int vertex = 0; vertex < 4; ++vertex) {
      EXPECT_LE(area->GetVertex(vertex).DistanceTo(qr.picture.corners[vertex]), 3) << "vertex " << vertex;
    }
  }
}

}  // namespace
}  // namespace quorvex::qcr
