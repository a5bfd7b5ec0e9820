#include "bounds/edge_search/bound_line_judge.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>

namespace quorvex::qcr {
namespace {

// An 80-pixel top edge of an area 30 rows high, with room above it for the outward neighbours of a busy outside.
constexpr int kEdgeLeft = 10;
constexpr int kEdgeRight = 90;
constexpr int kEdgeMiddle = (kEdgeLeft + kEdgeRight) / 2;
constexpr int kEdgeRow = 100;
constexpr int kAreaBottom = 130;

// Bars of `ink` pixels every `period` across the columns [from, to) of the rows [top, bottom).
void DrawStripes(QVMatrix& image, int top, int bottom, int from, int to, int ink, int period) {
  for (int y = top; y < bottom; ++y)
    for (int x = from; x < to; ++x) image.at(x, y) = (x - from) % period < ink ? kInk : kPaper;
}
void BarsInside(QVMatrix& image, int from, int to, int ink, int period) {
  DrawStripes(image, kEdgeRow + 1, kAreaBottom, from, to, ink, period);
}
void BarsOutside(QVMatrix& image, int from, int to, int ink, int period) {
  DrawStripes(image, 0, kEdgeRow, from, to, ink, period);
}
// A short streak of ink along the row just outside the edge, from its left end: too little, and too close, for bars.
void StreakOutside(QVMatrix& image, int length) {
  DrawStripes(image, kEdgeRow - 1, kEdgeRow, kEdgeLeft, kEdgeLeft + length, 1, 1);
}
// Bars inside, and a streak of 8 pixels outside; the bars 3 in 5, or leaning right with 1 in 8 on the left half.
void BarsAndStreak(QVMatrix& image) {
  BarsInside(image, kEdgeLeft, kEdgeRight, 3, 5);
  StreakOutside(image, 8);
}
void BarsLeaningRightAndStreak(QVMatrix& image) {
  BarsInside(image, kEdgeLeft, kEdgeMiddle, 1, 8);
  BarsInside(image, kEdgeMiddle, kEdgeRight, 3, 5);
  StreakOutside(image, 8);
}
// Ink along the edge itself, from its left end.
void InkOnEdge(QVMatrix& image, int length) {
  DrawStripes(image, kEdgeRow, kEdgeRow + 1, kEdgeLeft, kEdgeLeft + length, 1, 1);
}

struct JudgedLine {
  LineJudgement judgement;
  bool accepted = false;
};

// The image turned a quarter clockwise.
QVMatrix TurnedClockwise(const QVMatrix& image) {
  QVMatrix turned(image.GetCols(), image.GetRows());
  for (int y = 0; y < image.GetRows(); ++y)
    for (int x = 0; x < image.GetCols(); ++x) turned.at(image.GetRows() - 1 - y, x) = image.at(x, y);
  return turned;
}

// Judges the top edge of the drawing as edge `edge` of the area: the drawing is turned `edge` quarters clockwise, and
// the area's vertices with it, so that the edge keeps its direction along the drawing.
JudgedLine JudgeTopEdge(const QVMatrix& drawing, FormatFamily families, float moduleSize, int edge = 0,
                        bool lineMoved = false) {
  QVMatrix image = drawing;
  std::array<QVPoint, 4> corners = {QVPoint{kEdgeLeft, kEdgeRow},
                                    {kEdgeRight - 1, kEdgeRow},
                                    {kEdgeRight - 1, kAreaBottom},
                                    {kEdgeLeft, kAreaBottom}};
  for (int turn = 0; turn < edge; ++turn) {
    for (QVPoint& corner : corners) corner = {image.GetRows() - 1 - corner.y, corner.x};
    image = TurnedClockwise(image);
  }
  QCR_CodeArea area(image.GetCols(), image.GetRows());
  area.SetVertices(
      {corners[(4 - edge) % 4], corners[(5 - edge) % 4], corners[(6 - edge) % 4], corners[(7 - edge) % 4]});
  area.moduleSize = moduleSize;
  area.format.families = families;
  const CodeAreaBdInfo input(area);
  BoundLineJudge judge(input, image);
  judge.SetLineMoved(lineMoved);
  BdProbeLineWithNeighbour probe = judge.MakeEdgeProbe(edge);
  JudgedLine out;
  out.accepted = judge.CheckBoundLine(probe, edge);
  out.judgement = probe.judgement;
  return out;
}

// The score is the share of bars just inside, squared against the share that a full code shows (three in five for
// a linear code, two in five else), plus how clean the outside is. A line that reaches past the bars on one half is a
// bound only along a bar; colour changes beyond the line count as a busy outside from 41 on.
TEST(BoundLineJudge, JudgesALineByTheBarsOnEitherSideOfIt) {
  constexpr struct {
    const char* name;
    void (*draw)(QVMatrix&);
    FormatFamily families;
    float moduleSize;
    LineStatus status;
    int halfBias;
    int score;
    bool accepted;
    int timingScore;
    int settledEnd = -1;
  } kCases[] = {
      {"bars 3 in 5", [](QVMatrix& m) { BarsInside(m, kEdgeLeft, kEdgeRight, 3, 5); }, family::kOneD, 2,
       LineStatus::Bound, 0, 100 + 100, true, 0},
      {"bars 3 in 10", [](QVMatrix& m) { BarsInside(m, kEdgeLeft, kEdgeRight, 3, 10); }, family::kOneD, 2,
       LineStatus::Bound, 0, 25 + 100, false, 0},
      {"PDF417 bars 3 in 10", [](QVMatrix& m) { BarsInside(m, kEdgeLeft, kEdgeRight, 3, 10); }, family::kPdf417, 2,
       LineStatus::Bound, 0, 56 + 100, false, 0},
      {"DataMatrix bars 3 in 10", [](QVMatrix& m) { BarsInside(m, kEdgeLeft, kEdgeRight, 3, 10); }, family::kDataMatrix,
       2, LineStatus::Bound, 0, 56 + 100, true, 60},
      // 14 + 13 bars of 80 pixels: ((27 / 80) / 0.4)^2 is 0.71; one bar less gives 0.66.
      {"PDF417 just above 170",
       [](QVMatrix& m) {
         BarsInside(m, kEdgeLeft, kEdgeMiddle, 1, 3);
         BarsInside(m, kEdgeMiddle, kEdgeRight - 1, 1, 3);
       },
       family::kPdf417, 2, LineStatus::Bound, 0, 71 + 100, true, 0},
      {"PDF417 below 170",
       [](QVMatrix& m) {
         BarsInside(m, kEdgeLeft, kEdgeMiddle, 1, 3);
         BarsInside(m, kEdgeMiddle, kEdgeRight - 4, 1, 3);
       },
       family::kPdf417, 2, LineStatus::Bound, 0, 66 + 100, false, 0},
      {"nothing", [](QVMatrix&) {}, family::kOneD, 2, LineStatus::Empty, 0, 0 + 100, false, -1},
      {"bars beyond",
       [](QVMatrix& m) {
         BarsInside(m, kEdgeLeft, kEdgeRight, 3, 5);
         BarsOutside(m, kEdgeLeft, kEdgeRight, 3, 5);
       },
       family::kOneD, 2, LineStatus::OnCode, 0, 100 + 39, false, -1},
      {"bars beyond but for the first third",
       [](QVMatrix& m) {
         BarsInside(m, kEdgeLeft, kEdgeRight, 3, 5);
         BarsOutside(m, kEdgeLeft + 27, kEdgeRight, 3, 5);
       },
       family::kOneD, 2, LineStatus::OnCode, 0, 100 + 54, false, -1, 0},
      // Bars inside the right half only: the line is a bound where it runs along a bar, leaning to the right.
      {"along a bar over 56 of 80 pixels",
       [](QVMatrix& m) {
         BarsInside(m, kEdgeMiddle, kEdgeRight, 3, 5);
         InkOnEdge(m, 56);
       },
       family::kOneD, 2, LineStatus::Bound, -1, 70 + 100, false, 0},
      {"the same for thick modules",
       [](QVMatrix& m) {
         BarsInside(m, kEdgeMiddle, kEdgeRight, 3, 5);
         InkOnEdge(m, 56);
       },
       family::kOneD, 3, LineStatus::Empty, 0, 25 + 100, false, -1},
      // Thick modules ask for more than four fifths of the line in ink: 64 of 80 pixels are not enough, 65 are.
      {"thick modules along a bar over 64 of 80 pixels",
       [](QVMatrix& m) {
         BarsInside(m, kEdgeMiddle, kEdgeRight, 3, 5);
         InkOnEdge(m, 64);
       },
       family::kOneD, 3, LineStatus::Empty, 0, 25 + 100, false, -1},
      {"thick modules along a bar over 65 of 80 pixels",
       [](QVMatrix& m) {
         BarsInside(m, kEdgeMiddle, kEdgeRight, 3, 5);
         InkOnEdge(m, 65);
       },
       family::kOneD, 3, LineStatus::Bound, -1, 81 + 100, false, 0},
      {"40 colour changes beyond",
       [](QVMatrix& m) {
         BarsInside(m, kEdgeLeft, kEdgeRight, 3, 20);
         BarsOutside(m, kEdgeLeft, kEdgeLeft + 40, 1, 2);
       },
       family::kOneD, 2, LineStatus::OnCode, 0, 73, false, -1},
      // MaxiCode counts a fifth of a half just outside as bars beyond; other families take it for a lean outward. Its
      // lopsided outside scores 81 of 100: a tenth of the line in ink, and no balance.
      {"MaxiCode streak outside", BarsAndStreak, family::kMaxiCode, 2, LineStatus::OnCode, 0, 100 + 81, false, -1, 1},
      {"streak outside", BarsAndStreak, family::kOneD, 2, LineStatus::Bound, 1, 100 + 81, false, 0},
      // Modules of 4 or more also weigh the outside two pixels out, which the streak misses: 0.4 x 81 + 0.6 x 100.
      {"streak outside, modules of 4", BarsAndStreak, family::kOneD, 4, LineStatus::Bound, 1, 100 + 92, false, 0},
      // Inside, the bars lean the other way. Beyond the ends of bars, a streak that changes colour less than half as
      // often as they do is something else, and the lean inside stands; modules of a QR code keep the outer lean.
      {"streak outside, bars lean right", BarsLeaningRightAndStreak, family::kOneD, 2, LineStatus::Bound, -1, 36 + 81,
       false, 0},
      {"QR streak outside, modules lean right", BarsLeaningRightAndStreak, family::kQr, 2, LineStatus::Bound, 1,
       82 + 81, false, 0},
      {"41 colour changes beyond",
       [](QVMatrix& m) {
         BarsInside(m, kEdgeLeft, kEdgeRight, 3, 20);
         BarsOutside(m, kEdgeLeft, kEdgeLeft + 41, 1, 2);
       },
       family::kOneD, 2, LineStatus::Bound, 0, 72, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QVMatrix image(kAreaBottom + 10, kEdgeRight + 10, kPaper);
    c.draw(image);
    const JudgedLine line = JudgeTopEdge(image, c.families, c.moduleSize);
    EXPECT_EQ(line.judgement.status, c.status);
    EXPECT_EQ(line.judgement.halfBias, c.halfBias);
    EXPECT_EQ(line.judgement.score, c.score);
    EXPECT_EQ(line.accepted, c.accepted);
    EXPECT_EQ(line.judgement.timingScore, c.timingScore);
    EXPECT_EQ(line.judgement.settledEnd, c.settledEnd);
  }
}

// Only where a line crosses the ends of the bars, along edges 0 and 2, may a lean of the bars inside override the lean
// of the streak outside.
TEST(BoundLineJudge, LetsTheBarsInsideOverrideTheLeanOutsideOnlyAcrossTheEndsOfTheBars) {
  QVMatrix image(kAreaBottom + 10, kEdgeRight + 10, kPaper);
  BarsLeaningRightAndStreak(image);
  for (const auto& [edge, halfBias] : {std::pair(0, -1), {1, 1}, {2, -1}, {3, 1}}) {
    EXPECT_EQ(JudgeTopEdge(image, family::kOneD, 2, edge).judgement.halfBias, halfBias) << edge;
  }
}

// A DataMatrix line that has moved onto bars beyond it, on a finder side, is taken for the solid side of a neighbouring
// symbol when two of the three lines just inside it are solid.
TEST(BoundLineJudge, TakesAMovedDataMatrixLineWithSolidLinesInsideForEmpty) {
  // Solid lines inside, whether the line moved, the edge it stands for, and the status.
  const std::tuple<int, bool, int, LineStatus> kCases[] = {
      {2, true, 0, LineStatus::Empty},
      {2, true, 1, LineStatus::Empty},
      {2, false, 0, LineStatus::OnCode},
      {1, true, 0, LineStatus::OnCode},
  };
  for (const auto& [solidLines, moved, edge, status] : kCases) {
    QVMatrix image(kAreaBottom + 10, kEdgeRight + 10, kPaper);
    // Bars on both sides, irregular so that they show no timing pattern.
    for (const auto bars : {BarsInside, BarsOutside}) {
      bars(image, kEdgeLeft, kEdgeLeft + 21, 1, 7);
      bars(image, kEdgeLeft + 21, kEdgeLeft + 45, 5, 8);
      bars(image, kEdgeLeft + 45, kEdgeRight, 2, 3);
    }
    DrawStripes(image, kEdgeRow + 1, kEdgeRow + 1 + solidLines, kEdgeLeft, kEdgeRight, 1, 1);
    EXPECT_EQ(JudgeTopEdge(image, family::kDataMatrix, 2, edge, moved).judgement.status, status)
        << solidLines << " solid lines, moved " << moved << ", edge " << edge;
  }
}

// How solid the lines inside must be falls with the number of modules along the line, but not below 0.65 of each
// half: 40 modules of 2 pixels would ask for 0.63, and lines of 13 in 20 pixels of ink (0.65) are still not solid.
TEST(BoundLineJudge, KeepsTheSolidShareAskedOfLinesInsideAMovedDataMatrixLineAtLeast65Percent) {
  for (const auto& [ink, status] : {std::pair(13, LineStatus::OnCode), {14, LineStatus::Empty}}) {
    QVMatrix image(kAreaBottom + 10, kEdgeRight + 10, kPaper);
    for (const auto bars : {BarsInside, BarsOutside}) {
      bars(image, kEdgeLeft, kEdgeLeft + 21, 1, 7);
      bars(image, kEdgeLeft + 21, kEdgeLeft + 45, 5, 8);
      bars(image, kEdgeLeft + 45, kEdgeRight, 2, 3);
    }
    DrawStripes(image, kEdgeRow + 1, kEdgeRow + 4, kEdgeLeft, kEdgeRight, ink, 20);
    EXPECT_EQ(JudgeTopEdge(image, family::kDataMatrix, 2, 0, true).judgement.status, status) << ink << " in 20";
  }
}

// Inside a MaxiCode line the hexagons are looked for just inside and max(3, 1.5 modules) pixels in as well.
TEST(BoundLineJudge, LooksForMaxiCodeHexagonsThreePixelsInOrAModuleAndAHalf) {
  for (const auto& [depth, moduleSize, status] :
       {std::tuple(3, 1.0f, LineStatus::Bound), {4, 1.0f, LineStatus::Empty}, {4, 3.0f, LineStatus::Bound}}) {
    QVMatrix image(kAreaBottom + 10, kEdgeRight + 10, kPaper);
    DrawStripes(image, kEdgeRow + depth, kEdgeRow + depth + 1, kEdgeLeft, kEdgeRight, 1, 2);
    EXPECT_EQ(JudgeTopEdge(image, family::kMaxiCode, moduleSize).judgement.status, status)
        << depth << " pixels in, modules of " << moduleSize;
  }
}

// With modules of 4 the outside score blends the line just outside (2 in 5 of ink on one half, all ink on the other:
// 16) with the one two pixels out (3 pixels of ink: 96) as 0.4 x 16 + 0.6 x 96, which in doubles falls just short of
// 64 and is truncated to 63.
TEST(BoundLineJudge, TruncatesTheBlendOfTheNearAndFarOutsideScores) {
  QVMatrix image(kAreaBottom + 10, kEdgeRight + 10, kPaper);
  BarsInside(image, kEdgeLeft, kEdgeRight, 3, 5);
  DrawStripes(image, kEdgeRow - 1, kEdgeRow, kEdgeLeft, kEdgeLeft + 26, 1, 1);
  DrawStripes(image, kEdgeRow - 1, kEdgeRow, kEdgeMiddle, kEdgeRight, 1, 1);
  DrawStripes(image, kEdgeRow - 2, kEdgeRow - 1, kEdgeLeft, kEdgeLeft + 3, 1, 1);
  EXPECT_EQ(JudgeTopEdge(image, family::kOneD, 4).judgement.outsideScore, 63);
}

// With modules of 2 the outside score is that of the line just outside alone. Ink on one half costs the balance of the
// halves only from a difference of 0.08 on: 3 pixels in 40 (0.075) leave it whole, base 96 gives 96; 4 pixels (0.1)
// take it all, base 95 gives a tenth less, 85.
TEST(BoundLineJudge, HalvesOutsideCountAsBalancedBelowADifferenceOfEightHundredths) {
  for (const auto& [ink, score] : {std::pair(0, 100), {3, 96}, {4, 85}}) {
    QVMatrix image(kAreaBottom + 10, kEdgeRight + 10, kPaper);
    BarsInside(image, kEdgeLeft, kEdgeRight, 3, 5);
    if (ink > 0) DrawStripes(image, kEdgeRow - 1, kEdgeRow, kEdgeLeft, kEdgeLeft + ink, 1, 1);
    EXPECT_EQ(JudgeTopEdge(image, family::kOneD, 2).judgement.outsideScore, score) << ink << " pixels of ink";
  }
}

// A clean bound: a timing border, or a bound leaning nowhere that scores above 170.
TEST(BoundLineJudge, CallsABoundCleanAbove170) {
  const struct {
    LineStatus status;
    int halfBias;
    int score;
    bool clean;
  } kCases[] = {
      {LineStatus::Bound, 0, 171, true},   {LineStatus::Bound, 0, 170, false},     {LineStatus::Bound, 1, 200, false},
      {LineStatus::OnCode, 0, 200, false}, {LineStatus::TimingBorder, 1, 0, true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsCleanBound({.status = c.status, .halfBias = c.halfBias, .score = c.score}), c.clean) << c.score;
  }
}

// A DataMatrix bound: a line that scores above 50 beside a timing score above 65, a timing border, or a bound leaning
// nowhere whatever its scores.
TEST(BoundLineJudge, TakesADataMatrixLineBesideATimingPatternForABound) {
  const struct {
    LineStatus status;
    int halfBias;
    int score;
    int timingScore;
    bool bound;
  } kCases[] = {
      {LineStatus::OnCode, 0, 51, 66, true},  {LineStatus::OnCode, 0, 50, 66, false},
      {LineStatus::OnCode, 0, 51, 65, false}, {LineStatus::TimingBorder, 1, 0, 0, true},
      {LineStatus::Bound, 0, 0, -1, true},    {LineStatus::Bound, 1, 50, 65, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(
        IsDataMatrixBound({.status = c.status, .halfBias = c.halfBias, .score = c.score, .timingScore = c.timingScore}),
        c.bound)
        << c.score << " " << c.timingScore;
  }
}

// A DataMatrix timing pattern that runs on beyond the right edge makes that edge a timing border, as long as the area
// is wider than four fifths of its height: no symbol is taller than wide, so nearer to the left side the pattern is
// taken for one between two data regions. Either edge will do as a bound of a DataMatrix symbol.
TEST(BoundLineJudge, TakesATimingPatternOnTheRightEdgeForABorderOnlyWhereTheAreaIsWideEnough) {
  constexpr int kLeft = 10;
  constexpr int kTop = 10;
  constexpr int kHeight = 80;
  for (const auto& [width, status] : {std::pair(64, LineStatus::OnCode), {65, LineStatus::TimingBorder}}) {
    const int right = kLeft + width;
    QVMatrix image(kTop + kHeight + 20, right + 20, kPaper);
    for (int y = kTop; y <= kTop + kHeight; ++y) {
      for (int x = right - 3; x <= right + 3; ++x) image.at(x, y) = (y - kTop) % 8 < 4 ? kInk : kPaper;
    }
    QCR_CodeArea area(image.GetCols(), image.GetRows());
    area.SetVertices({QVPoint{kLeft, kTop}, {right, kTop}, {right, kTop + kHeight}, {kLeft, kTop + kHeight}});
    area.moduleSize = 4;
    area.format.families = family::kDataMatrix;
    const CodeAreaBdInfo input(area);
    BoundLineJudge judge(input, image);
    BdProbeLineWithNeighbour probe = judge.MakeEdgeProbe(1);
    judge.JudgeBoundLine(probe, 1);
    EXPECT_EQ(probe.judgement.status, status) << width;
    EXPECT_GT(probe.judgement.timingScore, 70) << width;
    // Lying on the code, the narrow area's edge still passes on its regular timing pattern.
    EXPECT_TRUE(judge.CheckBoundLine(probe, 1)) << width;
  }
}

}  // namespace
}  // namespace quorvex::qcr
