#include "symbology/dpm/dot_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quorvex::qcr::dpm {
namespace {

// A 17 x 17 crop, the size a 10 px cell and its margins give, judged about its middle (8.5, 8.5).
constexpr int kCrop = 17;

struct Shape {
  float discRadius = 0;         // of a mark disc about the middle; 0 for none
  std::vector<QVPoint> specks;  // top left corners of square specks
  int speckSide = 0;
  bool cup = false;  // a thin cup, open at the bottom, in the top 17 rows
  int height = kCrop;
  QVPointF centre{8.5f, 8.5f};
};

QVMatrix Draw(const Shape& shape) {
  QVMatrix crop(shape.height, kCrop, 0);
  for (int y = 0; y < shape.height; ++y) {
    for (int x = 0; x < kCrop; ++x) {
      if (std::hypot(x + 0.5f - 8.5f, y + 0.5f - 8.5f) < shape.discRadius + 0.01f) crop.at(QVPoint(x, y)) = 255;
    }
  }
  for (QVPoint corner : shape.specks) {
    for (int y = 0; y < shape.speckSide; ++y) {
      for (int x = 0; x < shape.speckSide; ++x) crop.at(corner + QVPoint(x, y)) = 255;
    }
  }
  if (shape.cup) {
    for (int k = 1; k <= 15; ++k) {
      for (int t : {1, 2, 14, 15}) crop.at(QVPoint(t, k)) = 255;  // the arms
      for (int t : {1, 2}) crop.at(QVPoint(k, t)) = 255;          // the top
    }
  }
  return crop;
}

TEST(DotShape, ScoresWhatTheContoursOfACropShowAboutItsCentre) {
  const std::vector<QVPoint> ringing = {{7, 1}, {13, 7}, {7, 13}, {1, 7}};    // north, east, south, west of the centre
  const std::vector<QVPoint> oneSide = {{7, 1}, {12, 4}, {12, 10}, {7, 13}};  // from north to south by the east
  const struct Case {
    const char* name;
    Shape shape;
    float set;
    float clear;
  } kCases[] = {
      {"bare", {}, 0, 0},
      // A closed contour of more points than the crop is wide, holding the centre pixel, encloses it.
      {"round dot", {.discRadius = 4.5f}, 50, 0},
      // Its arcs now curve round the centre near enough to count as well.
      {"dot as large as the crop", {.discRadius = 8.5f}, 100, 0},
      // Contours of four points are too short to tell anything.
      {"four small specks", {.specks = ringing, .speckSide = 2}, 0, 0},
      // The nearest points of four contours lie round the centre, each beyond the line through its neighbours.
      {"four specks ringing the centre", {.specks = ringing, .speckSide = 3}, 30, 0},
      // Those speaking for a dot leave more than 110 degrees uncovered on one side.
      {"four specks on one side", {.specks = oneSide, .speckSide = 3}, 30, 50},
      // One arc of 37 points runs inside the cup from tip to tip, longer than 0.9 of the crop's width and height;
      // its three parts bend round the centre, as a dot's rim would.
      {"cup round the centre", {.cup = true}, 0, 0},
      // Seen from below its opening, the arc inside it spans 127 degrees and its two parts bend away from the centre.
      {"cup above the centre", {.cup = true, .height = 20, .centre = {8.5f, 18.5f}}, 0, 50},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const DotShapeScores scores = ScoreDotShape(Draw(c.shape), c.shape.centre);
    EXPECT_EQ(scores.set, c.set);
    EXPECT_EQ(scores.clear, c.clear);
  }
}

}  // namespace
}  // namespace quorvex::qcr::dpm
