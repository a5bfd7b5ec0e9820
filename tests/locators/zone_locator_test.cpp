#include "locators/zone_locator.h"

#include <gtest/gtest.h>

#include "locators/postal_area.h"

namespace quorvex::qcr {
namespace {

using Groups = std::vector<std::pair<int, int>>;

// Runs of members of the given sizes, each followed by the given gap; inside a run the gap is 3.
std::vector<ZoneMemberRecord> MembersInRuns(std::initializer_list<std::pair<int, float>> runs) {
  std::vector<ZoneMemberRecord> records;
  for (const auto& [size, gap] : runs) {
    for (int i = 1; i <= size; ++i) records.push_back({static_cast<int>(records.size()), i == size ? gap : 3});
  }
  return records;
}

Groups GroupsOf(const MemberGroups& result) {
  Groups groups;
  for (const MemberRange group : result.groups) groups.emplace_back(group.first, group.last);
  return groups;
}

TEST(ZoneGroups, JoinsNearGroupsAndSkipsSmallOnes) {
  // The threshold is 10.
  const std::vector<ZoneMemberRecord> records = MembersInRuns({{6, 50}, {2, 12}, {9, 20}, {6, 21}, {7, 99}});
  const MemberGroups result = GroupZoneRecordsByGap(records, 25, 10, false);
  EXPECT_EQ(GroupsOf(result), (Groups{{8, 22}, {0, 5}, {23, 29}}));
  EXPECT_EQ(result.groupOfMember, 2);
  EXPECT_EQ(GroupZoneRecordsByGap(records, 6, 10, false).groupOfMember, -1);
}

TEST(ZoneGroups, JoinNeighboursOfTheMinimumSizeAtTwiceTheThreshold) {
  const struct {
    const char* what;
    std::vector<ZoneMemberRecord> records;
    bool smallGroups;
    int member;
    Groups groups;
    int groupOfMember;
  } kCases[] = {
      {"one run", MembersInRuns({{7, 99}}), false, 3, {{0, 6}}, 0},
      {"of equal runs the first leads", MembersInRuns({{6, 50}, {6, 99}}), false, 8, {{0, 5}, {6, 11}}, 1},
      {"five are too few, six are enough", MembersInRuns({{5, 20}, {8, 20}, {6, 99}}), false, 2, {{5, 18}}, -1},
      {"farther than twice", MembersInRuns({{8, 20.5f}, {6, 99}}), false, 9, {{0, 7}, {8, 13}}, 1},
      {"small groups: two are too few, three enough",
       MembersInRuns({{2, 15}, {4, 15}, {3, 99}}),
       true,
       0,
       {{2, 8}},
       -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const MemberGroups result = GroupZoneRecordsByGap(c.records, c.member, 10, c.smallGroups);
    EXPECT_EQ(GroupsOf(result), c.groups);
    EXPECT_EQ(result.groupOfMember, c.groupOfMember);
  }
}

// Bars stand upright; the shorter end bar is 100 pixels long at x = 50. The cross lines run along the zone, opposite
// ways.
TEST(ZoneSides, CrossLinesMoveOntoTheShorterEndBarWhenTheMainLineIsLonger) {
  using Line = QV_LineSegmentEnhanced;
  const Line endLine1({0, 0}, {0, 120});
  const Line endLine2({50, 0}, {50, 100});
  const Line square({0, 50}, {50, 50});
  const Line a({0, 0}, {50, 0});
  const Line b({50, 100}, {0, 100});
  const struct {
    int mainLength;
    Line a, b;
    Line movedA, movedB;
  } kCases[] = {
      {105, a, b, a, b},                                        // 5 % longer: nothing moves
      {106, a, b, {{25, 0}, {75, 0}}, {{75, 100}, {25, 100}}},  // onto the ends of the shorter bar
      // At right angles on the scale of 0 to 359: 0 and 270 degrees run different ways, 90 and 0 the same.
      {105, a, {{0, 100}, {0, 50}}, a, {{0, 100}, {0, 50}}},
      {105, {{0, 0}, {0, 50}}, {{0, 100}, {50, 100}}, {{0, 50}, {0, 0}}, {{0, 100}, {50, 100}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mainLength);
    Line movedA = c.a;
    Line movedB = c.b;
    AlignZoneSideLines(Line({0, 0}, {0, c.mainLength}), movedA, movedB, endLine1, endLine2, square);
    EXPECT_EQ(movedA, c.movedA);
    EXPECT_EQ(movedB, c.movedB);
  }

  // End bars of one length: the lines move onto the second.
  Line onEqualA = a;
  Line onEqualB = b;
  AlignZoneSideLines(Line({0, 0}, {0, 106}), onEqualA, onEqualB, Line({0, 0}, {0, 100}), endLine2, square);
  EXPECT_EQ(onEqualA, Line({25, 0}, {75, 0}));
  EXPECT_EQ(onEqualB, Line({75, 100}, {25, 100}));

  // Turned along a slanted axis both lines run its way, and then the first is turned round.
  Line turnedA = a;
  Line turnedB = b;
  AlignZoneSideLines(Line({0, 0}, {0, 106}), turnedA, turnedB, endLine1, endLine2, Line({0, 50}, {50, 60}));
  EXPECT_EQ(turnedA, Line({75, 5}, {25, -5}));
  EXPECT_EQ(turnedB, Line({25, 95}, {75, 105}));

  // They turn by the exact difference of angles: along an axis at 19.8 degrees, whole degrees (20) would move the
  // far ends by a pixel.
  turnedA = a;
  turnedB = b;
  AlignZoneSideLines(Line({0, 0}, {0, 106}), turnedA, turnedB, endLine1, endLine2, Line({0, 50}, {50, 68}));
  EXPECT_EQ(turnedA, Line({74, 8}, {26, -8}));
  EXPECT_EQ(turnedB, Line({26, 92}, {74, 108}));
}

// Upright bars 10 pixels apart, each of the given length, standing on y = 0.
TEST(ZoneAxis, RunsThroughBarsOfTypicalLengthOrABarAsLongAsTheOtherEnd) {
  using Line = QV_LineSegmentEnhanced;
  const struct {
    const char* what;
    std::vector<int> lengths;
    std::pair<int, int> from;  // the bars whose middles the axis joins; -1 for the end line
    int secondEndLength;
  } kCases[] = {
      {"end lines alike within a tenth", {100, 80, 80, 80, 80, 80, 80, 80, 80, 60}, {-1, -1}, 109},
      {"end lines a tenth apart differ", {100, 80, 80, 80, 80, 80, 80, 80, 80, 60}, {1, 8}, 110},
      {"seven of ten typical", {100, 100, 80, 80, 80, 80, 80, 80, 80, 60}, {2, 8}, 60},
      {"six of ten are not enough; the second bar from the end is as long as the first end",
       {100, 100, 100, 80, 80, 80, 80, 97, 80, 60},
       {-1, 7},
       60},
      {"no bar in reach as long as the other end", {100, 100, 100, 80, 80, 80, 80, 80, 80, 60}, {-1, -1}, 60},
      {"the middle line stands in for no end", {100, 100, 100, 100, 60, 80, 80, 80, 80, 60}, {-1, -1}, 60},
      // A stand-in is looked for only in zones of five bars or more; the second from the end would match in both.
      {"four bars keep their end lines", {100, 80, 100, 60}, {-1, -1}, 60},
      {"of five bars the second from the end stands in", {100, 80, 80, 100, 60}, {-1, 3}, 60},
      // Of lines, the six next to an end may stand in for it, up to the middle one.
      {"the sixth line from an end stands in for it",
       {100, 100, 100, 100, 100, 100, 60, 80, 80, 80, 80, 80, 80, 80, 80, 60},
       {6, -1},
       60},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<QV_ContourLine> lines;
    std::vector<ZoneMemberRecord> records;
    for (const int length : c.lengths) {
      const int x = 10 * static_cast<int>(lines.size());
      records.push_back({static_cast<int>(lines.size())});
      lines.emplace_back(QVPoint(x, 0), QVPoint(x, length));
    }
    const int last = static_cast<int>(lines.size()) - 1;
    const Line endLine1 = lines.front();
    const Line endLine2({10 * last, 0}, {10 * last, c.secondEndLength});
    const auto middle = [&](int bar, const Line& end) {
      return bar < 0 ? end.GetMidPoint() : lines[bar].GetMidPoint();
    };
    const Line axis = FitZoneAxisThroughTypicalBars(endLine1, endLine2, records, {0, last}, lines);
    EXPECT_EQ(axis.Start(), middle(c.from.first, endLine1));
    EXPECT_EQ(axis.End(), middle(c.from.second, endLine2));
  }
}

// Dark upright bars 4 pixels wide, 10 pixels apart, standing on y = 0; the point on the left picks their right sides.
// Of blocks only the three members next to an end may stand in for it.
TEST(ZoneAxis, ABlockStandsInForAnEndOnlyWithinThreeBars) {
  using Line = QV_LineSegmentEnhanced;
  const struct {
    int standInAt;  // the bar 62 pixels long, as long as the far end within a tenth
    bool standsIn;
  } kCases[] = {{3, true}, {4, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.standInAt);
    std::vector<int> lengths = {100, 100, 100, 100, 80, 80, 80, 80, 80, 80, 80, 60};
    lengths[c.standInAt] = 62;
    std::vector<CodeConnBlock> blocks;
    std::vector<ZoneMemberRecord> records;
    for (const int length : lengths) {
      const int x = 10 * static_cast<int>(blocks.size());
      records.push_back({static_cast<int>(blocks.size())});
      blocks.push_back({.vertices = {{{x + 4, length}, {x, length}, {x, 0}, {x + 4, 0}}}, .length = length});
    }
    const QVPoint reference(-100, 0);
    const Line endLine1 = SelectZoneSideSegment(blocks.front(), reference);
    const Line endLine2 = SelectZoneSideSegment(blocks.back(), reference);
    const int last = static_cast<int>(blocks.size()) - 1;
    const Line axis = FitZoneAxisThroughTypicalBars(endLine1, endLine2, records, {0, last}, blocks, reference);
    EXPECT_EQ(axis.Start(), c.standsIn ? QVPoint(10 * c.standInAt + 4, 31) : endLine1.GetMidPoint());
    EXPECT_EQ(axis.End(), endLine2.GetMidPoint());
  }
}

TEST(ZoneSides, RectangleAroundASegmentAndTheSideOfABlock) {
  // A negative half-width is ten times the length.
  EXPECT_EQ(BuildRectAroundLineSegment({{100, 100}, {110, 100}}, -1),
            (QuadPoints{{{100, 0}, {100, 200}, {110, 200}, {110, 0}}}));

  // An upright bar with its long sides at x = 0 and x = 4.
  CodeConnBlock bar{.vertices = {{{4, 20}, {0, 20}, {0, 0}, {4, 0}}}};
  const QV_LineSegmentEnhanced left({0, 20}, {0, 0});
  const QV_LineSegmentEnhanced right({4, 20}, {4, 0});
  const struct {
    QVPoint point;
    bool isDark;
    QV_LineSegmentEnhanced side;
  } kCases[] = {{{2, 10}, false, left},  {{2, 10}, true, right},  {{-5, 10}, false, left},
                {{-5, 10}, true, right}, {{9, 10}, false, right}, {{9, 10}, true, left}};
  for (const auto& c : kCases) {
    bar.isDark = c.isDark;
    EXPECT_EQ(SelectZoneSideSegment(bar, c.point), c.side) << c.point.x << (c.isDark ? " dark" : " light");
  }
}

// The first two corners of a turned rectangle are truncated and the other two mirror them through the centre, so that
// the box stays symmetric: truncated themselves, corners 2 and 3 would lie at (11, 7) and (12, 10).
TEST(ZoneSides, TurnedRectangleCornersMirrorTheFirstTwoThroughTheCentre) {
  const QVRotatedRect rect{.center = {10, 10}, .width = 5, .height = 3, .angle = -30};
  EXPECT_EQ(GetRotatedRectCorners(rect), (QuadPoints{{{8, 12}, {7, 9}, {12, 8}, {13, 11}}}));
}

// The area holds bars 2 to 5 of eight, and each end edge lies a pixel short of the next bar beyond it.
TEST(PostalArea, TakesInTheBarsThatFollowInStepBeyondItsEnds) {
  constexpr int kBar = 8, kPitch = 16, kFirst = 20, kBars = 8;
  QVMatrix image(60, 2 * kFirst + kBars * kPitch, kPaper);
  for (int bar = 0; bar < kBars; ++bar) image.Fill({kFirst + bar * kPitch, 10, kBar, 40}, kInk);
  QCR_CodeArea area(image.GetCols(), image.GetRows());
  const int left = kFirst + kPitch + kBar, right = kFirst + 6 * kPitch - 1;
  area.SetVertices({{{left, 10}, {right, 10}, {right, 49}, {left, 49}}});
  area.moduleSize = kBar;
  ExtendOverHalfBars(image, area);
  const QVRect box = area.GetBoundingRect();
  EXPECT_LE(box.x, kFirst);
  EXPECT_GE(box.Right(), kFirst + (kBars - 1) * kPitch + kBar);
}

TEST(StackedZone, TellsStartAndStopPatternsFromRowAddresses) {
  const struct {
    StackedZoneEnd start, stop;
    FormatFamily families;
    int confidence;
  } kCases[] = {{{4, 0}, {5, 0}, family::kPdf417, 100},
                {{4, 0}, {6, 0}, family::kPdf417, 90},
                {{1, 0}, {5, 1}, family::kPdf417, 80},
                {{3, 3}, {4, 4}, family::kMicroPdf417, 100},
                {{4, 3}, {2, 1}, family::kMicroPdf417, 70},
                {{3, 1}, {4, 1}, family::kPdf417 | family::kMicroPdf417, 65},
                {{4, 1}, {5, 1}, family::kPdf417 | family::kMicroPdf417, 65}};
  for (const auto& c : kCases) {
    QCR_CodeArea area;
    JudgePdf417StartStopPatterns(area, c.start, c.stop);
    EXPECT_EQ(area.format.families, c.families);
    EXPECT_EQ(area.format.Confidence(c.families == family::kPdf417 ? family::kPdf417 : family::kMicroPdf417),
              c.confidence);
  }
}

// The start side lies at x = 0 and the inner start bar reaches 28 pixels in; the stop side lies at x = 200 and the
// inner stop bar reaches 54 pixels in. The estimates divide those by the modules of the patterns, the smaller first;
// one estimate alone fills both widths, also when both ends are found but one inner bar is missing.
TEST(StackedZone, EstimatesCodewordWidthsFromTheInnerBarsOfTheEndsFound) {
  const CodeConnBlock startBar{.vertices = {{{20, 0}, {28, 0}, {28, 100}, {20, 100}}}};
  const CodeConnBlock stopBar{.vertices = {{{146, 0}, {150, 0}, {150, 100}, {146, 100}}}};
  const QV_LineSegmentEnhanced startSide({0, 0}, {0, 100});
  const QV_LineSegmentEnhanced stopSide({200, 0}, {200, 100});
  const struct {
    int startBars, startRagged, stopBars, stopRagged;
    bool hasStartBar, hasStopBar;
    bool startFound, stopFound;
    float narrowest, widest;
  } kCases[] = {
      {4, 0, 5, 0, true, true, true, true, 2, 3},                 // PDF417: 28 / 14 and 54 / 18
      {4, 0, 5, 0, false, true, true, true, 3, 3},                // the start bar is missing
      {1, 0, 5, 0, true, true, false, true, 3, 3},                // the stop pattern alone
      {5, 0, 3, 0, true, true, true, false, 2, 2},                // the start pattern alone
      {3, 3, 4, 4, true, true, true, true, 28.f / 9, 54.f / 11},  // MicroPDF417
      {3, 3, 2, 1, true, true, true, false, 28.f / 9, 28.f / 9},
      {4, 0, 5, 0, false, false, true, true, -1, -1},  // no bar to measure: the widths stay unknown
  };
  for (const auto& c : kCases) {
    QCR_CodeArea area;
    JudgePdf417StartStopPatterns(area, {c.startBars, c.startRagged, c.hasStartBar ? &startBar : nullptr, startSide},
                                 {c.stopBars, c.stopRagged, c.hasStopBar ? &stopBar : nullptr, stopSide});
    SCOPED_TRACE(testing::Message() << c.startBars << "/" << c.startRagged << " " << c.stopBars << "/" << c.stopRagged);
    EXPECT_EQ(area.pdf417.startPatternFound, c.startFound);
    EXPECT_EQ(area.pdf417.stopPatternFound, c.stopFound);
    EXPECT_FLOAT_EQ(area.pdf417.minCodewordWidth, c.narrowest);
    EXPECT_FLOAT_EQ(area.pdf417.maxCodewordWidth, c.widest);
  }
}

}  // namespace
}  // namespace quorvex::qcr
