#include "bounds/oned/tall_area_split.h"

#include <gtest/gtest.h>

#include "bounds/edge_search/small_step_rounds.h"
#include "quorvex/barcode_format.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::Binary;
using quorvex::test::DrawSymbol;
using quorvex::test::Picture;

constexpr int kModule = 3;
constexpr int kPaperAbove = 200;

// A Code 128 with a stretch of blank paper above it.
Picture BarsBelowPaper() {
  const Picture bars = DrawSymbol({.symbology = BARCODE_CODE128, .data = "Tall split", .height = 30}, kModule);
  Picture tall{QVMatrix(bars.gray.GetRows() + kPaperAbove, bars.gray.GetCols(), 255), bars.corners};
  for (int y = 0; y < bars.gray.GetRows(); ++y)
    for (int x = 0; x < bars.gray.GetCols(); ++x) tall.gray.at(x, y + kPaperAbove) = bars.gray.at(x, y);
  for (QVPoint& corner : tall.corners) corner.y += kPaperAbove;
  return tall;
}

// An area over the bars and the paper above them, whose sides lean out by `lean` pixels at the top. When one half is
// clearly the better linear code and its sides fit the bars at another angle, the area keeps that half; otherwise
// nothing changes.
TEST(TallAreaSplit, KeepsTheBarredHalfOnlyWhereItsSidesTurn) {
  constexpr struct {
    int lean;
    float moduleSize;
    bool sidesConfirmed;
    bool split;
  } kCases[] = {
      {25, kModule, false, true},
      {25, 16.0f, false, false},  // some 306 pixels tall: less than 20 modules of 16
      {25, kModule, true, false},
      {0, kModule, false, false},  // the sides of the half fit where they were: the split is undone
      // Sides that lean by 6 pixels over the area's 306 lie a little more than a degree off the bars: they have turned.
      {6, kModule, false, true},
      {3, kModule, false, false},  // by 3 pixels, about half a degree: not turned, the split is undone
  };
  const Picture picture = BarsBelowPaper();
  const QVMatrix image = Binary(picture);
  const QuadPoints& bars = picture.corners;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.lean << ' ' << c.moduleSize << ' ' << c.sidesConfirmed);
    QCR_CodeArea area(image.GetCols(), image.GetRows());
    area.SetVertices({QVPoint(bars[0].x - c.lean, 20), QVPoint(bars[1].x + c.lean, 20), bars[2], bars[3]});
    area.format.Add(family::kOneD);
    area.moduleSize = c.moduleSize;
    area.edgeBounds[1].good = area.edgeBounds[3].good = c.sidesConfirmed;
    const QuadEdges before = area.GetEdges();
    const CodeAreaBdInfo input(area);
    const BarcodeFormatClassifier classifier(image, area, BF_DEFAULT);
    SmallStepRounds rounds(input, image, classifier);
    SplitTallAreaByHalves(area, image, BF_DEFAULT, rounds);
    if (!c.split) {
      for (int edge = 0; edge < 4; ++edge) {
        EXPECT_EQ(area.GetEdge(edge).GetVertices(), before[edge].GetVertices()) << edge;
      }
      continue;
    }
    // The top moves down by half the height, and the sides stand along the bars.
    EXPECT_NEAR(area.GetEdge(0).GetMidPoint().y, 20 + (bars[3].y - 20) / 2, 3);
    for (const int edge : {1, 3}) {
      EXPECT_LT(area.GetEdge(edge).CalcAngleBetweenLines(QV_LineSegmentEnhanced({0, 0}, {0, 10}), AngleDomain::Acute),
                1.5)
          << edge;
    }
  }
}

// An area exactly twenty modules tall, in whole pixels as the mean of its two sides, is split; one a hair less is not.
TEST(TallAreaSplit, SplitsAnAreaOfTwentyModulesOrMore) {
  const Picture picture = BarsBelowPaper();
  const QVMatrix image = Binary(picture);
  const QuadPoints& bars = picture.corners;
  for (const auto& [moduleShare, split] : {std::pair{1.0f, true}, {1.001f, false}}) {
    QCR_CodeArea area(image.GetCols(), image.GetRows());
    area.SetVertices({QVPoint(bars[0].x - 25, 20), QVPoint(bars[1].x + 25, 20), bars[2], bars[3]});
    area.format.Add(family::kOneD);
    const int height =
        (MathUtils::trunc(area.GetEdge(1).GetRealLength()) + MathUtils::trunc(area.GetEdge(3).GetRealLength())) / 2;
    area.moduleSize = moduleShare * height / 20.0f;
    const QuadEdges before = area.GetEdges();
    const CodeAreaBdInfo input(area);
    const BarcodeFormatClassifier classifier(image, area, BF_DEFAULT);
    SmallStepRounds rounds(input, image, classifier);
    SplitTallAreaByHalves(area, image, BF_DEFAULT, rounds);
    EXPECT_EQ(area.GetEdge(0).GetVertices() != before[0].GetVertices(), split) << moduleShare;
  }
}

}  // namespace
}  // namespace quorvex::qcr
