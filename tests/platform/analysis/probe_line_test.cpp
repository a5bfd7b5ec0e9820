#include "platform/analysis/probe_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/analysis/probe_line_feature.h"
#include "support/symbols.h"

namespace quorvex {
namespace {

using Probe = QV_BinaryImageProbeLine;

// Three equal rows; '#' is ink.
QVMatrix Stripes(std::string_view pattern, int scale = 1) {
  QVMatrix image(3, static_cast<int>(pattern.size()) * scale);
  for (int i = 0; i < std::ssize(pattern); ++i) image.Fill({i * scale, 0, scale, 3}, pattern[i] == '#' ? kInk : kPaper);
  return image;
}

ScanParameters MiddleRow(const QVMatrix& image) { return {image, {0, 1}, {image.GetCols() - 1, 1}}; }

std::vector<int> Lengths(const Probe& probe) {
  std::vector<int> lengths;
  for (const SegmentInfo& run : probe.GetSegmentInfoVector()) lengths.push_back(run.length);
  return lengths;
}

// By default a line keeps its leading run whatever its colour; asking for a first colour drops a leading run of the
// other one.
TEST(ProbeLine, KeepsALeadingRunOfEitherColourUnlessAFirstColourIsAsked) {
  const struct {
    std::string_view pattern;
    int firstRunColor;
    std::vector<int> lengths;
  } kCases[] = {{"##..#", Probe::kAnyColor, {2, 2, 1}},
                {"..##.", Probe::kAnyColor, {2, 2, 1}},
                {"##..#", kPaper, {2, 1}},
                {"..##.", kInk, {2, 1}}};
  for (const auto& c : kCases) {
    const QVMatrix image = Stripes(c.pattern);
    ScanParameters parameters = MiddleRow(image);
    if (c.firstRunColor != Probe::kAnyColor) parameters.firstRunColor = c.firstRunColor;
    EXPECT_EQ(Lengths(Probe(parameters)), c.lengths) << c.pattern << ' ' << c.firstRunColor;
  }
}

TEST(ProbeLine, CountsOffsetsFromItsStartWhateverIsExamined) {
  const QVMatrix image = Stripes("..###.##..");
  ScanParameters parameters(image, {-3, 1}, {20, 1});
  parameters.firstRunColor = kInk;
  const Probe fromOutside(parameters);
  EXPECT_EQ(Lengths(fromOutside), (std::vector{3, 1, 2, 2}));
  EXPECT_EQ(fromOutside.GetSegmentInfoVector()[0].startOffset, 5);
  EXPECT_EQ(fromOutside.GetSegmentInfoVector()[0].endPoint, QVPoint(4, 1));
  EXPECT_FLOAT_EQ(fromOutside.CalcWhitePixelRatio(), 0.5f);

  parameters = {image, {4, 1}, {8, 1}};
  parameters.rangeStart = -7500;
  parameters.maxRunCount = 3;
  const Probe beforeStart(parameters);
  EXPECT_EQ(Lengths(beforeStart), (std::vector{1, 3, 1}));
  EXPECT_EQ(beforeStart.GetSegmentInfoVector()[0].startOffset, -3);
}

TEST(ProbeLine, VisitsExactlyItsPixelsInTheImage) {
  const QVMatrix image(7, 9, kInk);
  for (int from = 0; from < 15 * 15; from += 2) {
    for (int to = 0; to < 15 * 15; ++to) {
      const Probe probe(image, {from % 15 - 3, from / 15 - 3}, {to % 15 - 3, to / 15 - 3});
      int inside = 0;
      for (int i = 0; i < probe.PixelCount(); ++i) inside += image.isValidPoint(probe.PixelAt(i));
      ASSERT_EQ(probe.CountWhitePixelNumber(), inside);
      ASSERT_EQ(probe.PixelAt(probe.PixelCount() - 1), probe.End());
    }
  }
  constexpr int kFar = std::numeric_limits<int>::max();
  EXPECT_EQ(Probe(image, {-kFar, 3}, {kFar, 3}).CountWhitePixelNumber(), 9);
  EXPECT_EQ(Probe(QVMatrix(), {0, 0}, {5, 5}).RunCount(), 0);
  EXPECT_FALSE(LineWRatio(image, {{5, 3}, {30, 3}}));
  // A share is measured while at least half of the segment's pixels lie in the image: 9 of 18, not 9 of 19.
  EXPECT_EQ(LineWRatio(image, {{0, 3}, {17, 3}}), 1.0f);
  EXPECT_FALSE(LineWRatio(image, {{0, 3}, {18, 3}}));
}

TEST(ProbeLine, BridgesSpecksButNotThinBars) {
  QVMatrix image = Stripes("#####.###");
  image.at(2, 1) = kPaper;
  ScanParameters parameters = MiddleRow(image);
  parameters.gapMode = Probe::GapMode::BridgeAndRecord;
  const Probe probe(parameters);
  EXPECT_EQ(Lengths(probe), (std::vector{5, 1, 3}));
  EXPECT_EQ(probe.BridgedGaps(), std::vector{QVPoint(2, 1)});

  QVMatrix slanted(9, 9);
  for (int x = 0; x < 9; ++x) slanted.at(x, 8 - x) = kInk;
  ScanParameters diagonal(slanted, {0, 0}, {8, 8});
  diagonal.gapMode = Probe::GapMode::Bridge;
  EXPECT_EQ(Lengths(Probe(diagonal)), (std::vector{4, 1, 4}));
}

TEST(ProbeLine, ExtendsAndMergesRuns) {
  const QVMatrix image = Stripes("##..###.#");
  Probe probe(image, {0, 1}, {4, 1});
  probe.ExtendProbeLine(4);
  EXPECT_EQ(Lengths(probe), (std::vector{2, 2, 3, 1, 1}));
  EXPECT_EQ(probe.End(), QVPoint(8, 1));
  Probe::MergeSegmentPreAndNext(probe.GetSegmentInfoVector(), 3);
  EXPECT_EQ(Lengths(probe), (std::vector{2, 2, 5}));
  EXPECT_EQ(probe.GetSegmentInfoVector().back().endPoint, QVPoint(8, 1));
  EXPECT_EQ(probe.GetSegmentInfoVector().back().endOffset, 8);
  // The first run has one neighbour, and takes its colour.
  Probe::MergeSegmentPreAndNext(probe.GetSegmentInfoVector(), 0);
  EXPECT_EQ(Lengths(probe), (std::vector{4, 5}));
  EXPECT_EQ(probe.GetSegmentInfoVector().front().color, kPaper);
}

// The sorted copy puts the longest runs first, and runs of one length in the order of the line, which itself stays.
TEST(ProbeLine, SortsACopyOfItsRunsLongestFirstAndEqualOnesInLineOrder) {
  const QVMatrix image = Stripes("##..###.##...#");
  const Probe probe(MiddleRow(image));
  std::vector<int> order;
  for (const SegmentInfo& run : probe.GetSortedSegmentInfoVector()) order.push_back(run.index);
  EXPECT_EQ(order, (std::vector{2, 5, 0, 1, 4, 3, 6}));
  EXPECT_EQ(Lengths(probe), (std::vector{2, 2, 3, 1, 2, 3, 1}));
}

// Along a row, long runs are passed over several pixels at a time; the runs must be those of any other direction.
TEST(ProbeLine, FindsTheSameRunsAlongARowAsAgainstIt) {
  const std::vector<std::vector<int>> cases{{1, 7, 8, 9, 16, 17, 3, 25}, {40}, {8, 8, 8, 1, 1, 30}, {2, 63, 5}};
  for (const std::vector<int>& runs : cases) {
    std::string pattern;
    for (int i = 0; i < std::ssize(runs); ++i) pattern.append(runs[i], i % 2 ? '#' : '.');
    const QVMatrix image = Stripes(pattern);
    const int last = image.GetCols() - 1;
    EXPECT_EQ(Lengths(Probe(image, {0, 1}, {last, 1})), runs) << pattern;
    std::vector<int> backward = Lengths(Probe(image, {last, 1}, {0, 1}));
    std::ranges::reverse(backward);
    EXPECT_EQ(backward, runs) << pattern;
    std::vector<int> fromThird = runs;
    if (fromThird[0] > 3) {
      fromThird[0] -= 3;
      EXPECT_EQ(Lengths(Probe(image, {3, 1}, {last + 5, 1})), fromThird) << pattern;
    }
  }
}

// Runs are passed over by whole-pixel and by fractional steps; each run must be what reading the line's pixels one by
// one gives, with the points at both of its ends.
TEST(ProbeLine, StepsOverRunsAsReadingPixelByPixelDoes) {
  QVMatrix image(23, 29);
  for (int y = 0; y < image.GetRows(); ++y) {
    for (int x = 0; x < image.GetCols(); ++x)
      image.at(x, y) = (x * 7 + y * 3) % 11 < 5 || (x + y) % 13 == 0 ? kInk : kPaper;
  }
  std::vector<std::pair<QVPoint, QVPoint>> lines{{{2, 3}, {2, 21}},  {{5, 22}, {5, 0}},   {{28, 4}, {0, 4}},
                                                 {{0, 0}, {22, 22}}, {{26, 1}, {4, 23}},  {{1, 2}, {27, 19}},
                                                 {{20, 22}, {3, 1}}, {{-4, 9}, {33, 14}}, {{6, -5}, {11, 30}}};
  // And lines at random, many of them partly or wholly outside the image, some of them single pixels.
  std::mt19937 random(27);
  std::uniform_int_distribution<int> coordinate(-15, 45);
  for (int i = 0; i < 400; ++i) {
    const QVPoint from(coordinate(random), coordinate(random));
    lines.emplace_back(from, i % 23 == 0 ? from : QVPoint(coordinate(random), coordinate(random)));
  }
  for (const auto& [from, to] : lines) {
    for (int interval : {1, 2, 3}) {
      ScanParameters parameters(image, from, to);
      parameters.samplingInterval = interval;
      const Probe probe(parameters);
      std::vector<SegmentInfo> expected;
      // The samples begin at the first pixel in the image.
      int first = 0;
      while (first < probe.PixelCount() && !image.isValidPoint(probe.PixelAt(first))) ++first;
      int examined = 0, white = 0;
      for (int offset = first; offset < probe.PixelCount() && image.isValidPoint(probe.PixelAt(offset));
           offset += interval) {
        const int color = image.at(probe.PixelAt(offset));
        ++examined;
        white += color == kInk;
        if (!expected.empty() && expected.back().color == color && expected.back().endOffset + interval == offset) {
          expected.back().endOffset = offset;
          continue;
        }
        if (!expected.empty()) expected.back().endOffset = offset - 1;
        expected.push_back({.startOffset = offset, .color = color, .endOffset = offset});
      }
      const std::vector<SegmentInfo>& runs = probe.GetSegmentInfoVector();
      SCOPED_TRACE(testing::Message() << "from " << from.x << "," << from.y << " to " << to.x << "," << to.y
                                      << " interval " << interval);
      ASSERT_EQ(runs.size(), expected.size());
      for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "run " << i);
        EXPECT_EQ(runs[i].color, expected[i].color);
        EXPECT_EQ(runs[i].startOffset, expected[i].startOffset);
        EXPECT_EQ(runs[i].endOffset, i + 1 < runs.size() ? expected[i].endOffset : runs[i].endOffset);
        EXPECT_EQ(runs[i].length, runs[i].endOffset - runs[i].startOffset + 1);
        EXPECT_EQ(runs[i].startPoint, probe.PixelAt(runs[i].startOffset));
        EXPECT_EQ(runs[i].endPoint, probe.PixelAt(runs[i].endOffset));
      }
      // Without runs, only the pixels are counted.
      parameters.collectRuns = false;
      const Probe counted(parameters);
      EXPECT_EQ(counted.ExaminedPixelCount(), examined);
      EXPECT_EQ(counted.CalcWhitePixelRatio(), examined > 0 ? static_cast<float>(white) / examined : 0.0f);
    }
  }
}

// Of two cuts through a symbol, at shares of its height; the second is displaced along the symbol.
int Similarity(const test::Picture& picture, float first, float second, float shift) {
  const QVMatrix image = test::Binary(picture);
  const auto cut = [&](float y, float x) {
    const QV_LineSegmentEnhanced left(picture.corners[0], picture.corners[3]);
    const QV_LineSegmentEnhanced right(picture.corners[1], picture.corners[2]);
    QV_LineSegmentEnhanced line(left.CalcPointFromRelativeCoord(y), right.CalcPointFromRelativeCoord(y));
    line.TranslateBasedOnDirection(Direction::Forward, x * line.GetRealLength());
    return Probe(image, line).GetSegmentInfoVector();
  };
  return Probe::GetSimilarityScoreForSegmet(cut(first, 0), cut(second, shift));
}

TEST(RunSimilarity, TellsLinearCodesFromStackedAndMatrixCodes) {
  const std::string text = "The quick brown fox jumps over the lazy dog";
  for (const int pixelsPerModule : {2, 3, 5}) {
    for (const double degrees : {0, 17, 45}) {
      SCOPED_TRACE(testing::Message() << pixelsPerModule << " pixels, " << degrees << " degrees");
      const auto draw = [&](int symbology, const std::string& data) {
        return test::Turned(test::DrawSymbol({.symbology = symbology, .data = data}, pixelsPerModule), degrees);
      };
      EXPECT_GE(Similarity(draw(BARCODE_CODE128, "Parallel-42"), 0.2f, 0.7f, 0.06f), 85);
      EXPECT_LT(Similarity(draw(BARCODE_QRCODE, text + text), 0.42f, 0.61f, 0), pixelsPerModule > 2 ? 55 : 75);
      EXPECT_LT(Similarity(draw(BARCODE_PDF417, text + text), 0.3f, 0.7f, 0), pixelsPerModule > 2 ? 55 : 75);
    }
  }
  const Probe blank(QVMatrix(3, 50), {0, 1}, {49, 1});
  EXPECT_EQ(Probe::GetSimilarityScoreForSegmet(blank.GetSegmentInfoVector(), blank.GetSegmentInfoVector()), 0);
}

TEST(ProbeLineFeature, NamesThePattern) {
  using Type = ProbeLineFeatureType;
  const struct {
    const char* modules;
    bool leavesFinder;
    Type type;
  } kCases[] = {
      {"##########", false, Type::Solid},
      {".#.#.#.#.#.", false, Type::Timing},
      {"#.#.#.#.##..###...##", false, Type::TimingAtStart},
      {"##...###..##.#.#.#.#", false, Type::TimingAtEnd},
      {"#...##.###..#.##", false, Type::Irregular},
      {".#.#.#.#######", true, Type::Timing},
      {".#.#.##..#.###", true, Type::Irregular},
      {".#.#.#.#......", true, Type::Irregular},  // The data of a Micro QR symbol, then its quiet zone.
      {".#.#.", true, Type::ShortTiming},
      {".##..", true, Type::Irregular},
  };
  for (const auto& [modules, leavesFinder, type] : kCases) {
    const QVMatrix image = Stripes(modules, 4);
    const ProbeLineFeatureInfo info = GetProbeLineFeatureType(Probe(MiddleRow(image)), leavesFinder);
    EXPECT_EQ(info.type, type) << modules;
    if (type == Type::Timing) {
      EXPECT_GT(info.score, 80);
      EXPECT_FLOAT_EQ(info.moduleSize, 4);
    }
  }
}

// Runs of the given lengths in pixels, light first.
QVMatrix Runs(std::initializer_list<int> lengths) {
  QVMatrix image(3, std::accumulate(lengths.begin(), lengths.end(), 0));
  int x = 0;
  bool ink = false;
  for (const int length : lengths) {
    image.Fill({x, 0, length, 3}, ink ? kInk : kPaper);
    x += length;
    ink = !ink;
  }
  return image;
}

TEST(ProbeLineFeature, TimingLeavingAFinderEndsWhereARunOutgrowsTheRunsOfItsColour) {
  const struct {
    QVMatrix image;
    ProbeLineFeatureType type;
  } kCases[] = {
      // Along the edge of a Micro QR symbol photographed close: its ten alternating modules, a quiet zone of a
      // module and a third, the dark edge of the paper and the desk.
      {Runs({43, 42, 43, 41, 40, 41, 40, 39, 39, 38, 53, 49, 64, 40}), ProbeLineFeatureType::Irregular},
      // Ink spread makes every dark run longer and every light one shorter alike.
      {Runs({8, 12, 8, 12, 8, 12, 8, 12, 8, 12, 8, 12, 8}), ProbeLineFeatureType::Timing},
  };
  for (const auto& [image, type] : kCases) {
    EXPECT_EQ(GetProbeLineFeatureType(Probe(MiddleRow(image)), true).type, type) << image.GetCols();
  }
}

}  // namespace
}  // namespace quorvex
