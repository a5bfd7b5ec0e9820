#include "bounds/pdf417/pdf417_classifier.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorvex::qcr
