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

// Sets a task to read linear codes and to expect this number of them.
void ReadLinearCodes(QCR_BarcodeReaderTaskSetting& setting, int expected) {
  setting.SetBarcodeFormatIds(BF_ONED);
  ASSERT_EQ(setting.SetExpectedBarcodesCount(expected), 0);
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
      {"a fallback of none is never reached", 0, 0, {kCode128, kCode128There}, false, 2},
      {"a lone add-on", 0, 1, {kAddOn}, false, 1},
      {"an unwanted format is dropped", 2, 1, {kCode128, kUnwanted}, false, 1},
      {"below its format's least confidence", 2, 1, {kCode128, kUnsureNew}, false, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rule);
    QCR_BarcodeReaderTaskSetting setting;
    ReadLinearCodes(setting, c.expected);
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

// A scheduler that notes whether decoding let localisation go on.
class ReleaseNote final : public ThreadSuspensionController {
 public:
  void Suspend(ThreadSuspendToken&) override {}
  void Resume(ThreadSuspendToken&) override { released = true; }
  bool WaitsForEachArea() const override { return true; }
  bool released = false;
};

// Localisation that waits for one published area goes on once that area needs no more work. Localisation that waits
// for the expected count goes on once the task has enough, or once the sure readings and the areas still in work
// together fall short of the count: nothing in work can then make it up.
TEST(StopChecks, DecodingReleasesLocalizationOnceItsWaitIsSettled) {
  using Reason = ThreadSuspendToken::Reason;
  const struct Case {
    const char* rule;
    Reason reason;
    int expected;
    int sureReadings;
    int pendingAreas;
    bool decodedArea;
    bool ranUpToNeuralDeblurring;
    bool released;
  } kCases[] = {
      {"the area is still pending", Reason::AreaPublished, 1, 0, 1, false, false, false},
      {"the area is decoded", Reason::AreaPublished, 1, 0, 1, true, false, true},
      {"the area has run up to neural deblurring", Reason::AreaPublished, 1, 0, 1, false, true, true},
      {"enough sure readings", Reason::ExpectedCountPending, 2, 2, 0, false, false, true},
      {"too few even with the areas in work", Reason::ExpectedCountPending, 3, 1, 1, false, false, true},
      {"the areas in work can make up the count", Reason::ExpectedCountPending, 2, 1, 1, false, false, false},
      {"no count asks for one", Reason::ExpectedCountPending, 0, 0, 1, false, false, false},
      {"no count and nothing in work", Reason::ExpectedCountPending, 0, 0, 0, false, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rule);
    QCR_BarcodeReaderTaskSetting setting;
    ReadLinearCodes(setting, c.expected);
    WorkItem run;
    ReleaseNote scheduler;
    QVWorkOutput localization(run.task, run.noWork, &scheduler);
    QVRef<QVRegionObject> area = run.task.GetRegion();
    for (int i = 0; i < c.pendingAreas; ++i) {
      const auto located = Located(family::kOneD, {100 * i, 0, 50, 50});
      located->SetSourceImageObject(run.source);
      located->InitWorkModesState(0, {work_mode::kDirectBinarization, work_mode::kDnnDeblur});
      if (c.decodedArea) located->SetDecoded();
      if (c.ranUpToNeuralDeblurring) located->SetWorkModeState(work_mode::kDirectBinarization, WorkModesState::Run);
      run.output.PushBackSectionResult(SectionType::BarcodeLocalization, located);
      area = located;
    }
    for (int i = 0; i < c.sureReadings; ++i) {
      run.output.PushBackSectionResult(SectionType::BarcodeDecoding, MakeReading(BF_CODE_128, i ? "EFGH" : "ABCD",
                                                                                 {300, 100 * i, 100, 40}, 15, true));
    }
    run.task.SetThreadSuspendToken(MakeRef<ThreadSuspendToken>(c.reason));
    QVWorkOutput item(localization, area, run.noWork, work_mode::kDirectBinarization);
    SectionOutputStruct output{item};

    ReleaseLocalizationThread(output, setting);
    EXPECT_EQ(scheduler.released, c.released);
  }
}

}  // namespace
}  // namespace quorvex::qcr
