#include "bounds/pdf417/pdf417_classifier.h"

#include <gtest/gtest.h>

#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

// Without a start or a stop pattern the area keeps PDF417 only while the linear verdict leaves room for it: a cut
// through the area crossed up to ten runs (a fragment that may still grow into the symbol) and the lines were measured.
TEST(PDF417Classifier, AnAreaWithoutPatternsLosesPdf417OnlyWhenItCannotBeAFragment) {
  const struct {
    LineSimilarity similarity;
    int runCount;
    bool keepsPdf417;
  } kCases[] = {
      {LineSimilarity::Weak, 10, true},         {LineSimilarity::Strong, 3, true},
      {LineSimilarity::Weak, 11, false},        {LineSimilarity::Strong, 40, false},
      {LineSimilarity::NotMeasured, -1, false}, {LineSimilarity::NotMeasured, 5, false},
  };
  const QVMatrix blank(60, 200);
  constexpr FormatFamily kFamilies = family::kOneD | family::kPdf417 | family::kQr;
  for (const auto& [similarity, runCount, keepsPdf417] : kCases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(similarity) << " with " << runCount << " runs");
    QCR_CodeArea area(blank.GetCols(), blank.GetRows());
    area.SetVertices({{{10, 10}, {189, 10}, {189, 49}, {10, 49}}});
    area.format.Add(kFamilies);
    area.oneD.similarity = similarity;
    area.oneD.runCount = runCount;
    PDF417Classifier classifier(blank, area);
    classifier.Analyse();
    EXPECT_FALSE(classifier.ApplyToCodeArea(area));
    EXPECT_EQ(area.format.families, keepsPdf417 ? kFamilies : kFamilies & ~family::kPdf417);
  }
}

// The results of the two ends stand together when they face the same way, their ranges are apart (touching is not)
// and their module sizes differ by at most half the smaller; otherwise the lower score goes, the first on a tie.
TEST(PDF417Classifier, KeepsTheResultsOfBothEndsOnlyWhenTheyAgree) {
  struct Change {
    int secondStart = 20;
    float secondModule = 4.0f;
    bool secondReversed = false;
    int secondScore = 60;
  };
  const struct {
    const char* what;
    Change change;
    std::optional<std::size_t> drop;
  } kCases[] = {
      {"agreeing", {}, std::nullopt},
      {"facing the other way", {.secondReversed = true}, 1},
      {"touching ranges", {.secondStart = 10}, 1},
      {"one pixel apart", {.secondStart = 11}, std::nullopt},
      {"modules 3 and 4.5", {.secondModule = 4.5f}, std::nullopt},
      {"modules 3 and 4.6", {.secondModule = 4.6f}, 1},
      {"modules 3 and 1.5", {.secondModule = 1.5f}, 1},  // half of 1.5 is the limit now
      {"equal scores", {.secondReversed = true, .secondScore = 70}, 0},
      {"second scores higher", {.secondReversed = true, .secondScore = 71}, 0},
  };
  for (const auto& [what, change, drop] : kCases) {
    const PDF417PatternResult first{.start = 0, .end = 10, .meanModuleSize = 3.0f, .score = 70};
    const PDF417PatternResult second{.guard = PDF417Guard::Stop,
                                     .start = change.secondStart,
                                     .end = change.secondStart + 10,
                                     .meanModuleSize = change.secondModule,
                                     .reversed = change.secondReversed,
                                     .score = change.secondScore};
    EXPECT_EQ(InconsistentPdf417Result(first, second), drop) << what;
  }
}

constexpr FormatFamily kEveryFamily = family::kOneD | family::kPdf417 | family::kDataMatrix | family::kQr |
                                      family::kAztec | family::kDataBar | family::kMicroPdf417;

struct ClassifiedArea {
  bool found;
  QCR_CodeArea area;
};

// A PDF417 symbol of modules of 3 pixels, its area cut to the first `shareOfWidth` of its width, classified with
// every family possible and the linear verdict given.
ClassifiedArea ClassifyPdf417(float shareOfWidth, LineSimilarity similarity = LineSimilarity::Weak, int runCount = 40) {
  const test::Picture picture =
      test::DrawSymbol({.symbology = BARCODE_PDF417, .data = "Rows of codewords between the two ends"}, 3);
  const QVMatrix binary = test::Binary(picture);
  QuadPoints corners = picture.corners;
  const int left = corners[0].x, width = corners[1].x - left;
  corners[1].x = corners[2].x = left + static_cast<int>(shareOfWidth * width);
  QCR_CodeArea area(binary.GetCols(), binary.GetRows());
  area.SetVertices(corners);
  area.format.Add(kEveryFamily);
  area.oneD.similarity = similarity;
  area.oneD.runCount = runCount;
  PDF417Classifier classifier(binary, area);
  classifier.Analyse();
  const bool found = classifier.ApplyToCodeArea(area);
  return {found, area};
}

// Both ends found confirm the family, take the linear families away whatever their verdict, and give the symbol's
// module size and rows; each end adds half its score.
TEST(PDF417Classifier, BothEndsConfirmTheSymbol) {
  const auto [found, area] = ClassifyPdf417(1.0f, LineSimilarity::Strong, 5);
  ASSERT_TRUE(found);
  EXPECT_TRUE(area.pdf417.startPatternFound);
  EXPECT_TRUE(area.pdf417.stopPatternFound);
  EXPECT_FALSE(area.pdf417.reversed);
  EXPECT_TRUE(area.format.IsConfirmed(family::kPdf417));
  EXPECT_EQ(area.format.families, family::kPdf417);
  EXPECT_GT(area.format.Confidence(family::kPdf417), 60);
  EXPECT_EQ(area.barDirection, BarDirection::AlongEdges1And3);
  EXPECT_NEAR(area.moduleSize, 3.0f, 0.3f);
  EXPECT_LE(area.pdf417.minCodewordWidth, 17 * area.moduleSize);
  EXPECT_GE(area.pdf417.maxCodewordWidth, 17 * area.moduleSize);
}

// With the start pattern alone, the confidence is half its score, MicroPDF417 and the matrix families go, and the
// linear ones go only for a weak linear verdict on fewer than 30 runs.
TEST(PDF417Classifier, OneEndKeepsTheLinearFamiliesUnlessTheLinearVerdictIsWeak) {
  const struct {
    LineSimilarity similarity;
    int runCount;
    bool keepsLinear;
  } kCases[] = {
      {LineSimilarity::Weak, 29, false},
      {LineSimilarity::Weak, 30, true},
      {LineSimilarity::Strong, 5, true},
  };
  for (const auto& [similarity, runCount, keepsLinear] : kCases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(similarity) << " with " << runCount << " runs");
    const auto [found, area] = ClassifyPdf417(0.6f, similarity, runCount);
    ASSERT_TRUE(found);
    EXPECT_TRUE(area.pdf417.startPatternFound);
    EXPECT_FALSE(area.pdf417.stopPatternFound);
    EXPECT_FALSE(area.format.IsConfirmed(family::kPdf417));
    EXPECT_LE(area.format.Confidence(family::kPdf417), 50);
    EXPECT_GT(area.format.Confidence(family::kPdf417), 30);
    const FormatFamily linear = family::kOneD | family::kDataBar;
    EXPECT_EQ(area.format.families, family::kPdf417 | (keepsLinear ? linear : family::kNone));
  }
}

// A start pattern of modules of 3 pixels and a stop pattern of 4, 60 rows high: the area's codewords are 17 times the
// smallest module of either end wide at least and 17 times the largest at most, and its module is the mean of both.
TEST(PDF417Classifier, TakesTheCodewordWidthsFromBothEnds) {
  const std::vector<std::pair<std::vector<int>, int>> kParts = {
      {{8, 1, 1, 1, 1, 1, 1, 3}, 3},                          // start
      {{2, 2, 1, 3, 1, 1, 3, 4, 1, 2, 2, 1, 1, 3, 1, 2}, 3},  // a codeword
      {{7, 1, 1, 3, 1, 1, 1, 2, 1}, 4},                       // stop
  };
  constexpr int kMargin = 10, kHeight = 60;
  QVMatrix image(kHeight + 2 * kMargin, 300);
  int x = kMargin;
  bool ink = true;
  for (const auto& [modules, pixels] : kParts) {
    for (const int width : modules) {
      if (ink) image.Fill({x, kMargin, width * pixels, kHeight}, kInk);
      x += width * pixels;
      ink = !ink;
    }
  }
  QCR_CodeArea area(image.GetCols(), image.GetRows());
  area.SetVertices(
      {{{kMargin, kMargin}, {x - 1, kMargin}, {x - 1, kMargin + kHeight - 1}, {kMargin, kMargin + kHeight - 1}}});
  area.format.Add(family::kPdf417);
  PDF417Classifier classifier(image, area);
  classifier.Analyse();
  ASSERT_TRUE(classifier.ApplyToCodeArea(area));
  ASSERT_TRUE(area.pdf417.startPatternFound && area.pdf417.stopPatternFound);
  EXPECT_NEAR(area.pdf417.minCodewordWidth, 17 * 3, 3);
  EXPECT_NEAR(area.pdf417.maxCodewordWidth, 17 * 4, 3);
  EXPECT_NEAR(area.moduleSize, 3.5f, 0.2f);
  // Each end adds half its score, cut to whole points.
  EXPECT_EQ(area.format.Confidence(family::kPdf417), 88);
}

// A first end with a score of 61 or more leaves the second unsearched on an area narrower than four codewords of its
// module size. The product is exact: 68 modules of the float nearest 69 / 68 come to a hair above 69.
TEST(PDF417Classifier, AConvincingFirstEndOfANarrowAreaLeavesTheSecondUnsearched) {
  const struct {
    int score;
    float module;
    int width;
    bool unsearched;
  } kCases[] = {
      {61, 1.0f, 67, true},
      {61, 1.0f, 68, false},
      {60, 1.0f, 67, false},
      {61, 2.5f, 169, true},
      {61, 1.0147058963775635f, 69, true},
  };
  for (const auto& c : kCases) {
    const PDF417PatternResult first{.meanModuleSize = c.module, .score = c.score};
    EXPECT_EQ(LeavesSecondEndUnsearched(first, c.width), c.unsearched) << c.score << " " << c.module << " " << c.width;
  }
}

}  // namespace
}  // namespace quorvex::qcr
