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

}  // namespace
}  // namespace quorvex::qcr
