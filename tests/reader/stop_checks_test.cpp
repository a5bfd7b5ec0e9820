#include "reader/stop_checks.h"

#include <gtest/gtest.h>

#include "codemodel/decoded_barcode.h"
#include "codemodel/work_modes.h"
#include "platform/pipeline/phase_cache.h"
#include "quorvex/status.h"
#include "support/localization_run.h"
#include "support/located_barcodes.h"

namespace quorvex::qcr {
namespace {

using test::CornersOf;
using test::Located;

// One work item of a task on a blank image whose time runs out after `timeoutMilliseconds`, so that a wait that
// should have ended on its own ends all the same, and says so in the image's status.
struct WorkItem : test::ImageTask {
  explicit WorkItem(int timeoutMilliseconds = 0) : ImageTask(QVMatrix(100, 100, 255), timeoutMilliseconds) {}
};

QVRef<DecodeBarcodeObject> MakeReading(uint64_t format, const char* text, QVRect place, int confidence, bool judged) {
  auto barcode = MakeRef<DecodeBarcodeObject>();
  barcode->InitWithFormat(nullptr, nullptr, text, {}, QV_Quad(CornersOf(place)), format, 2);
  barcode->SetConfidence(confidence);
  barcode->specJudged = judged;
  barcode->extendedResults = {
      MakeRef<ExtendedDecodeBarcodeObject>(*barcode, intermediate_results::EBRT_STANDARD_RESULT)};
  return barcode;
}

// A task has enough once as many readings of confidence 15 or more as it expects are left after duplicates are joined
// and the readings its formats do not want are dropped; a task that expects no number stops at its fallback count,
// duplicates and all. Readings judged before are not judged again. An add-on read before its symbol counts for
// nothing: stopping on it would lose the symbol and, with it, the add-on.
TEST(StopChecks, ATaskHasEnoughOnceItHoldsTheSureReadingsItExpects) {
  constexpr QVRect kHere{10, 10, 100, 40};
  constexpr QVRect kThere{300, 10, 100, 40};
  const struct Reading {
    uint64_t format;
    const char* text;
    QVRect place;
    int confidence;
    bool judged = true;
  } kCode128{BF_CODE_128, "ABCD", kHere, 15}, kCode128There{BF_CODE_128, "EFGH", kThere, 15},
      kUnsure{BF_CODE_128, "ABCD", kHere, 14}, kUnsureThere{BF_CODE_128, "EFGH", kThere, 14},
      kAddOn{BF_TWO_DIGIT_ADD_ON, "12", kHere, 90}, kUnwanted{BF_AZTEC, "ABCD", kThere, 90, false},
      kUnsureNew{BF_CODE_128, "EFGH", kThere, 20, false};
  const struct Case {
    const char* rule;
    int expected;
    int fallback;
    std::vector<Reading> readings;
    bool hasEnough;
    size_t kept;
  } kCases[] = {
      {"two sure readings", 2, 1, {kCode128, kCode128There}, true, 2},
      {"two unsure readings", 2, 1, {kUnsure, kUnsureThere}, false, 2},
      {"a reading twice is one", 2, 1, {kCode128, kCode128}, false, 1},
      {"no duplicate removal without a number", 0, 2, {kCode128, kCode128}, true, 2},
      {"the fallback count", 0, 2, {kCode128}, false, 1},
      {"a lone add-on", 0, 1, {kAddOn}, false, 1},
      {"an unwanted format is dropped", 2, 1, {kCode128, kUnwanted}, false, 1},
      {"below its format's least confidence", 2, 1, {kCode128, kUnsureNew}, false, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rule);
    QCR_BarcodeReaderTaskSetting setting;
    setting.SetBarcodeFormatIds(BF_ONED);
    ASSERT_EQ(setting.SetExpectedBarcodesCount(c.expected), 0);
    WorkItem item;
    for (const Reading& r : c.readings) {
      item.output.PushBackSectionResult(SectionType::BarcodeDecoding,
                                        MakeReading(r.format, r.text, r.place, r.confidence, r.judged));
    }
    EXPECT_EQ(CheckSectionResults(item.output, setting, c.fallback), c.hasEnough);
    EXPECT_EQ(item.output.GetSectionCache().GetResults(SectionType::BarcodeDecoding).size(), c.kept);
    EXPECT_EQ(item.output.stop, c.hasEnough);
  }
}

// Once the image's time is spent every check says the task has enough, whatever it holds.
TEST(StopChecks, ATaskOutOfTimeHasEnough) {
  WorkItem item;
  item.source->AddErrorCodeInfo(kTimeout);
  EXPECT_TRUE(CheckSectionResults(item.output, QCR_BarcodeReaderTaskSetting(), 1));
}

// Barcodes take their turn at neural deblurring in the order they were located, and only while the task misses more
// readings than are being deblurred. The image's time-out bounds every wait: a turn that comes at once leaves the image
// in time, a barcode that must wait runs into the time-out.
TEST(StopChecks, NeuralDeblurringWaitsForTheBarcodesLocatedBefore) {
  constexpr int kTimeoutMilliseconds = 300;
  const struct Case {
    const char* rule;
    int expected;
    bool firstIsDeblurring;
    bool secondIsDeblurring;
    int asking;  // which of three located barcodes asks for its turn
    bool waits;
  } kCases[] = {
      {"nobody is deblurring", 2, false, false, 2, false},
      {"the first asks while a later one is deblurring", 3, false, true, 0, false},
      {"the third waits while the first is deblurring", 3, true, false, 2, true},
      {"the third waits while the second is deblurring", 3, false, true, 2, true},
      {"as many deblurring as are missing", 1, false, true, 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rule);
    QCR_BarcodeReaderTaskSetting setting;
    ASSERT_EQ(setting.SetExpectedBarcodesCount(c.expected), 0);
    WorkItem item(kTimeoutMilliseconds);
    std::vector<QVRef<LocalizedBarcodeObject>> located;
    for (int i = 0; i < 3; ++i) {
      located.push_back(Located(family::kQr, {100 * i, 0, 50, 50}));
      located.back()->InitWorkModesState(0, {work_mode::kDnnDeblur});
      item.output.PushBackSectionResult(SectionType::BarcodeLocalization, located.back());
    }
    if (c.firstIsDeblurring) located[0]->SetWorkModeState(work_mode::kDnnDeblur, WorkModesState::Running);
    if (c.secondIsDeblurring) located[1]->SetWorkModeState(work_mode::kDnnDeblur, WorkModesState::Running);

    WaitForDnnDeblurTurn(item.output, setting, *located[c.asking]);
    EXPECT_EQ(item.source->GetErrorCode(), c.waits ? kTimeout : kOk);
  }
}

}  // namespace
}  // namespace quorvex::qcr
