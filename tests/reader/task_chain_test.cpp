#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codemodel/decoded_barcode.h"
#include "codemodel/located_barcode.h"
#include "codemodel/work_modes.h"
#include "platform/imaging/matrix.h"
#include "platform/imaging/transform.h"
#include "platform/params/parameter_object.h"
#include "platform/pipeline/phase_cache.h"
#include "platform/pipeline/result_unit.h"
#include "platform/pipeline/source_image.h"
#include "platform/pipeline/task_output.h"
#include "quorvex/intermediate_results.h"
#include "quorvex/status.h"
#include "reader/barcode_task.h"
#include "settings/registration.h"
#include "settings/task_setting.h"
#include "support/function_log.h"
#include "support/localization_run.h"
#include "support/located_barcodes.h"
#include "support/reading.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

using enum SectionType;

// Tells, per object of the chain, whether it decodes: only a decoding object gives a region its work modes.
std::vector<bool> DecodingLinksOf(const QCR_BarcodeReaderTaskSetting& setting) {
  const auto task = MakeRef<QCRImage>();
  EXPECT_EQ(task->InitTaskSetting(&setting, "target", "task"), kOk);
  std::vector<bool> decodes;
  for (const QV_WorkObjectBase* link = task.get(); link; link = link->GetNextWorkObject()) {
    QVRegionObject region;
    decodes.push_back(!link->InitWorkModes(region)->GetNames().empty());
  }
  return decodes;
}

// The same for a task set up on the given sections.
std::vector<bool> DecodingLinks(const std::vector<SectionType>& types) {
  QCR_BarcodeReaderTaskSetting setting;
  std::vector<QVRef<QV_SectionBase>> sections;
  for (const SectionType type : types) sections.push_back(setting.CreateSection(type));
  setting.SetSections(sections);
  return DecodingLinksOf(setting);
}

TEST(TaskChain, GivesEveryDecodingSectionAnObjectOfItsOwn) {
  const struct {
    std::vector<SectionType> sections;
    std::vector<bool> decodingLinks;
  } cases[] = {
      {{BarcodeDecoding}, {true}},
      {{BarcodeLocalization}, {false}},
      {{RegionPredetection, BarcodeLocalization, BarcodeDecoding}, {false, true}},
      {{BarcodeLocalization, BarcodeDecoding, BarcodeLocalization, BarcodeDecoding}, {false, true, false, true}},
      {{BarcodeDecoding, BarcodeDecoding}, {true, true}},
      {{BarcodeDecoding, RegionPredetection, BarcodeLocalization}, {true, false}},
  };
  for (const auto& [sections, decodingLinks] : cases) {
    EXPECT_EQ(DecodingLinks(sections), decodingLinks) << sections.size() << " sections";
  }
}

// A decoding section without its decoding stage: it makes no tree, and its object is left with nothing to run.
class BareDecodingSection final : public QV_SectionBase {
 public:
  BareDecodingSection() : QV_SectionBase(BarcodeDecoding, nullptr) {}
  QVRef<QV_ParameterFieldBase> GetReferenceSetting() const override { return MakeRef<BareDecodingSection>(); }
};

TEST(TaskChain, LeavesOutASectionThatMakesNoTree) {
  QCR_BarcodeReaderTaskSetting setting;
  setting.SetSections({setting.CreateSection(BarcodeLocalization), MakeRef<BareDecodingSection>()});
  const auto task = MakeRef<QCRImage>();
  ASSERT_EQ(task->InitTaskSetting(&setting, "target", "task"), kOk);
  const QV_WorkObjectBase* decoder = task->GetNextWorkObject();
  ASSERT_TRUE(decoder);
  QVRegionObject region;
  EXPECT_TRUE(decoder->InitWorkModes(region)->GetNames().empty());
  EXPECT_FALSE(decoder->GetNextWorkObject());

  // The sections after it still get their objects.
  setting.SetSections({setting.CreateSection(BarcodeLocalization), MakeRef<BareDecodingSection>(),
                       setting.CreateSection(BarcodeLocalization), setting.CreateSection(BarcodeDecoding)});
  EXPECT_THAT(DecodingLinksOf(setting), testing::ElementsAre(false, false, false, true));
}

// A repeat's work waits behind that of the areas located before it, unless the area has a single attempt.
TEST(TaskChain, RanksARepeatBehindUnlessItHasASingleAttempt) {
  QCR_BarcodeReaderTaskSetting setting;
  const auto task = MakeRef<QCRImage>();
  ASSERT_EQ(task->InitTaskSetting(&setting, "target", "task"), kOk);
  const QV_WorkObjectBase& decoder = *task->GetNextWorkObject();
  const auto startValue = [&decoder](const auto& change) {
    LocalizedBarcodeObject barcode;
    barcode.repeatStatus = RepeatStatus::OnSameImage;
    barcode.repeatCount = 2;
    change(barcode);
    return decoder.InitWorkModes(barcode)->GetStartValue();
  };
  EXPECT_EQ(startValue([](LocalizedBarcodeObject&) {}), 2);
  EXPECT_EQ(startValue([](LocalizedBarcodeObject& barcode) { barcode.decodeAtOnce = true; }), 0);
  EXPECT_EQ(startValue([](LocalizedBarcodeObject& barcode) { barcode.markBinaryImage = QVMatrix(4, 4, 0); }), 0);
  EXPECT_EQ(
      startValue([](LocalizedBarcodeObject& barcode) { barcode.neuralVerdict = NeuralVerdict::AcceptedUnconfirmed; }),
      0);
}

// Whether the template names its deblur modes decides what an unconfirmed or repeated area is offered.
TEST(TaskChain, OffersTheWorkModesThatTheTemplatesDeblurModesAllow) {
  const struct {
    std::vector<std::string> deblurModes;  // none: the defaults
    NeuralVerdict verdict;
    RepeatStatus repeat;
    std::vector<std::string> offered;
  } kCases[] = {
      {{}, NeuralVerdict::AcceptedUnconfirmed, RepeatStatus::First, {"DIRECT_BINARIZATION"}},
      {{"DM_THRESHOLD_BINARIZATION", "DM_DIRECT_BINARIZATION"},
       NeuralVerdict::AcceptedUnconfirmed,
       RepeatStatus::First,
       {"THRESHOLD_BINARIZATION"}},
      {{"DM_GRAY_EQUALIZATION", "DM_SMOOTHING"}, NeuralVerdict::AcceptedUnconfirmed, RepeatStatus::First, {}},
      {{}, NeuralVerdict::None, RepeatStatus::OnSameImage, {"DEEP_ANALYSIS"}},
      {{}, NeuralVerdict::None, RepeatStatus::OnOtherImage, {"DEEP_ANALYSIS"}},
      {{"DM_BASED_ON_LOC_BIN", "DM_DEEP_ANALYSIS"},
       NeuralVerdict::None,
       RepeatStatus::OnOtherImage,
       {"BASED_ON_LOC_BIN", "DEEP_ANALYSIS"}},
      {{"DM_BASED_ON_LOC_BIN", "DM_SMOOTHING"}, NeuralVerdict::None, RepeatStatus::OnSameImage, {}},
  };
  for (const auto& c : kCases) {
    std::string stage;
    for (const std::string& mode : c.deblurModes)
      stage += std::string(stage.empty() ? "" : ", ") + R"({"Mode": ")" + mode + R"("})";
    if (!stage.empty()) stage = R"({"Stage": "DecodeBarcodes", "DeblurModes": [)" + stage + "]}";
    SCOPED_TRACE(stage);
    QV_QPWParameter parameters;
    ASSERT_EQ(parameters.InitParameterFromString(test::MakeTemplate({.decodingStages = stage}).c_str()), kOk);
    ASSERT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
    const auto task = MakeRef<QCRImage>();
    ASSERT_EQ(
        task->InitTaskSetting(parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read").get(), "image", "read"),
        kOk);
    LocalizedBarcodeObject barcode;
    barcode.neuralVerdict = c.verdict;
    barcode.repeatStatus = c.repeat;
    EXPECT_EQ(task->GetNextWorkObject()->InitWorkModes(barcode)->GetNames(), c.offered);
  }
}

// A decode item decodes its located barcode only while that barcode still waits for it and the image has time left.
// Either way the barcode's work mode ends finished, so that nobody waits for it.
TEST(TaskChain, ADecodeItemDecodesAPendingBarcodeInTimeAndFinishesItsWorkMode) {
  const struct {
    const char* road;
    bool decodedBefore;
    bool outOfTime;
    size_t readings;
  } kCases[] = {{"pending", false, false, 1}, {"decoded before", true, false, 0}, {"out of time", false, true, 0}};
  const test::Picture picture = test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "QV-128"}, 3);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.road);
    QV_QPWParameter parameters;
    ASSERT_EQ(parameters.InitParameterFromString(
                  test::MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_CODE_128"])"}).c_str()),
              kOk);
    ASSERT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
    const auto task = MakeRef<QCRImage>();
    ASSERT_EQ(
        task->InitTaskSetting(parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read").get(), "image", "read"),
        kOk);
    QV_WorkObjectBase& decoder = *task->GetNextWorkObject();
    test::ImageTask run(picture.gray);
    const auto located = test::LocatedOn(run.source, picture.corners, BF_CODE_128);
    decoder.InitWorkModes(*located);
    const std::string mode = work_mode::kDirectBinarization;
    if (c.decodedBefore) located->SetDecoded();
    if (c.outOfTime) run.source->AddErrorCodeInfo(kTimeout);
    QVWorkOutput item(run.work, located, decoder, mode);

    EXPECT_EQ(decoder.ExecuteTask(&item, nullptr), kOk);
    EXPECT_EQ(run.work.GetSectionCache().GetResults(SectionType::BarcodeDecoding).size(), c.readings);
    EXPECT_EQ(located->GetWorkModesState()->GetState(mode), WorkModesState::Finished);
  }
}

// Text that a page sets in a barcode font is a decoded barcode only for a task that ends in decoding: a task that
// ends in localisation publishes located areas, and a reading filed for it would end it before anything is located.
TEST(TaskChain, ReadsTextInABarcodeFontOnlyForATaskThatEndsInDecoding) {
  const struct {
    std::vector<SectionType> sections;
    size_t readings;
  } kCases[] = {{{BarcodeLocalization, BarcodeDecoding}, 1}, {{BarcodeLocalization}, 0}};
  QVImageData page(200, 100, {}, {});
  page.SetPDFTextBlocks({TextBlock{{10, 90, 90, 10}, {10, 10, 30, 30}, TextBlock::kCode128Font, 128, "shelf"}});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sections.size());
    QCR_BarcodeReaderTaskSetting setting;
    std::vector<QVRef<QV_SectionBase>> sections;
    for (const SectionType type : c.sections) sections.push_back(setting.CreateSection(type));
    setting.SetSections(sections);
    const auto task = MakeRef<QCRImage>();
    ASSERT_EQ(task->InitTaskSetting(&setting, "image", "read"), kOk);
    QVDataManagerPool pool;
    const auto source =
        MakeRef<QVSourceImageObject>(QVMatrix(), &pool, 0, 0, std::make_shared<const QVImageData>(page));
    QVTaskOutput output(MakeRef<QVRegionObject>(source, source->GetImageInfo()), "image", "read");
    QVWorkOutput work(output, *task);

    task->ExecuteTask(&work, nullptr);
    EXPECT_EQ(output.GetSectionCache()->GetResults(BarcodeDecoding).size(), c.readings);
  }
}

// A work item without a work output or without a region has nothing to work on; it says which, and runs nothing.
TEST(TaskChain, AWorkItemWithoutInputSaysWhatItLacks) {
  QCR_BarcodeReaderTaskSetting setting;
  const auto task = MakeRef<QCRImage>();
  ASSERT_EQ(task->InitTaskSetting(&setting, "image", "read"), kOk);
  test::ImageTask run(QVMatrix(20, 20, 255));
  QVWorkOutput regionless(run.work, nullptr, *task, "");
  const auto logged = [&task](QVWorkOutput* work, int level = 9) {
    return test::FunctionLogLines(
        "QCRImage::ExecuteTask", [&] { EXPECT_NE(task->ExecuteTask(work, nullptr), kOk); }, level);
  };
  EXPECT_THAT(logged(nullptr),
              testing::ElementsAre("QCRImage::ExecuteTask start", "QCRImage::ExecuteTask:null workOutput",
                                   "QCRImage::ExecuteTask end"));
  EXPECT_THAT(logged(&regionless),
              testing::ElementsAre("QCRImage::ExecuteTask start", "QCRImage::ExecuteTask:null input",
                                   "QCRImage::ExecuteTask end"));
  // The lack is told at the most detailed level only.
  EXPECT_THAT(logged(&regionless, 8), testing::ElementsAre("QCRImage::ExecuteTask start", "QCRImage::ExecuteTask end"));
  EXPECT_TRUE(run.work.GetSectionCache().GetResults(SectionType::BarcodeDecoding).empty());
}

// The decoded barcodes of a task whose last section decodes are its results, less the add-ons of either length that no
// EAN or UPC took over: published one by one with a signal each, or, where a filter is to judge them, all handed to it
// with no result published and no signal.
TEST(TaskChain, PublishesItsDecodedBarcodesOrHandsThemToTheFilter) {
  QCR_BarcodeReaderTaskSetting setting;
  setting.SetSections({setting.CreateSection(BarcodeLocalization), setting.CreateSection(BarcodeDecoding)});
  const auto task = MakeRef<QCRImage>();
  ASSERT_EQ(task->InitTaskSetting(&setting, "image", "read"), kOk);
  const auto barcode = [](uint64_t format, const char* text, int x) {
    auto decoded = MakeRef<DecodeBarcodeObject>();
    decoded->InitWithFormat(nullptr, nullptr, text, {}, QV_Quad({x, 10}, {x + 60, 10}, {x + 60, 40}, {x, 40}), format,
                            2);
    return decoded;
  };
  for (const bool filtered : {false, true}) {
    SCOPED_TRACE(filtered ? "filtered" : "published");
    QVDataManagerPool pool;
    const auto source = MakeRef<QVSourceImageObject>(QVMatrix(100, 300, 255), &pool, 0);
    QVTaskOutput output(MakeRef<QVRegionObject>(source, source->GetImageInfo()), "image", "read", filtered);
    output.GetSectionCache()->SetResults(BarcodeDecoding,
                                         {barcode(BF_CODE_128, "A1", 10), barcode(BF_TWO_DIGIT_ADD_ON, "12", 200),
                                          barcode(BF_FIVE_DIGIT_ADD_ON, "12345", 120)});
    QVSemaphore semaphore;
    task->DealTaskResults(&output, &semaphore);
    const RegionList published = output.GetResults(), toFilter = output.GetResultsToFilter();
    EXPECT_EQ(published.size(), filtered ? 0u : 1u);
    EXPECT_EQ(toFilter.size(), filtered ? 1u : 0u);
    EXPECT_EQ(semaphore.GetCount(), filtered ? 0 : 1);
    const RegionList& kept = filtered ? toFilter : published;
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(dynamic_cast<const DecodeBarcodeObject&>(*kept.front()).data.text, "A1");
  }
}

// Two readings of one linear code that lie just apart are published as one where the section kept its binary image to
// judge the gap by; without that image both are published.
TEST(TaskChain, PublishesSplitReadingsAsOneWhereTheSectionImageIsKept) {
  QCR_BarcodeReaderTaskSetting setting;
  setting.SetSections({setting.CreateSection(BarcodeLocalization), setting.CreateSection(BarcodeDecoding)});
  const auto task = MakeRef<QCRImage>();
  ASSERT_EQ(task->InitTaskSetting(&setting, "image", "read"), kOk);
  const auto reading = [](const QVRect& place) {
    auto decoded = MakeRef<DecodeBarcodeObject>();
    decoded->InitWithFormat(nullptr, nullptr, "A1", {}, QV_Quad(test::CornersOf(place)), BF_CODE_128, 2);
    return decoded;
  };
  for (const bool imageKept : {true, false}) {
    SCOPED_TRACE(imageKept ? "image kept" : "no image");
    QVDataManagerPool pool;
    const auto source = MakeRef<QVSourceImageObject>(QVMatrix(300, 300, 255), &pool, 0);
    QVTaskOutput output(MakeRef<QVRegionObject>(source, source->GetImageInfo()), "image", "read");
    output.GetSectionCache()->SetResults(BarcodeDecoding, {reading({10, 10, 190, 60}), reading({10, 74, 190, 30})});
    if (imageKept) output.GetSectionCache()->SetBinaryImage({QVMatrix(300, 300), Matrix3()});
    QVSemaphore semaphore;
    task->DealTaskResults(&output, &semaphore);
    EXPECT_EQ(output.GetResults().size(), imageKept ? 1u : 2u);
  }
}

// Keeps what a task's results showed: the object, the hash id of each unit, and the texts of a decoded-barcodes unit.
class TaskResultsReceiver final : public CAbstractIntermediateResultReceiver {
 public:
  explicit TaskResultsReceiver(bool observesTheTask) : m_observesTheTask(observesTheTask) {}
  bool IsTaskObserved(const char*) const override { return m_observesTheTask; }
  void OnTaskResultsReceived(CIntermediateResult* result, const IntermediateResultExtraInfo*) override {
    results.push_back(result);
    for (int i = 0; i < result->GetCount(); ++i) {
      hashIds.emplace_back(result->GetUnit(i)->GetHashId());
      const auto* decoded = dynamic_cast<const intermediate_results::CDecodedBarcodesUnit*>(result->GetUnit(i));
      for (int j = 0; decoded && j < decoded->GetCount(); ++j) decodedTexts.emplace_back((*decoded)[j]->GetText());
    }
  }

  std::vector<const CIntermediateResult*> results;  // only compared, never read once the call is over
  std::vector<std::string> hashIds;
  std::vector<std::string> decodedTexts;

 private:
  bool m_observesTheTask;
};

// Every receiver that observes the task gets the same result object, with one unit for each section that has
// results, under that section's own hash id; the decoding section's unit holds the barcodes as published, without an
// add-on that no EAN or UPC took over. A receiver that does not observe the task gets nothing.
TEST(TaskChain, GivesEveryObservingReceiverOneObjectWithAUnitForEachSection) {
  QCR_BarcodeReaderTaskSetting setting;
  setting.SetSections({setting.CreateSection(BarcodeLocalization), setting.CreateSection(BarcodeDecoding)});
  const auto task = MakeRef<QCRImage>();
  ASSERT_EQ(task->InitTaskSetting(&setting, "image", "read"), kOk);
  TaskResultsReceiver first(true), elsewhere(false), second(true);
  IntermediateResultReceiverVector receivers;
  for (auto* receiver : {&first, &elsewhere, &second}) receivers.Add(*receiver);
  task->SetIntermediateResultReceivers(&receivers);

  QVDataManagerPool pool;
  const auto source = MakeRef<QVSourceImageObject>(QVMatrix(100, 300, 255), &pool, 0);
  QVTaskOutput output(MakeRef<QVRegionObject>(source, source->GetImageInfo()), "image", "read");
  output.GetSectionCache()->SetResults(BarcodeLocalization, {MakeRef<QVRegionObject>(source, source->GetImageInfo())});
  const auto reading = [&](uint64_t format, const char* text, int x) {
    auto decoded = MakeRef<DecodeBarcodeObject>();
    decoded->InitWithFormat(source, source->GetImageInfo(), text, {}, QV_Quad(test::CornersOf({x, 10, 60, 30})), format,
                            2);
    return decoded;
  };
  output.GetSectionCache()->SetResults(BarcodeDecoding,
                                       {reading(BF_CODE_128, "A1", 10), reading(BF_TWO_DIGIT_ADD_ON, "12", 200)});
  QVSemaphore semaphore;
  task->DealTaskResults(&output, &semaphore);

  ASSERT_EQ(first.results.size(), 1u);
  EXPECT_EQ(second.results, first.results);
  EXPECT_TRUE(elsewhere.results.empty());
  ASSERT_EQ(first.hashIds.size(), 2u);
  EXPECT_NE(first.hashIds[0], first.hashIds[1]);
  EXPECT_THAT(first.decodedTexts, testing::ElementsAre("A1"));
}

// A task that ends in localisation publishes its located barcodes as the section left them, whatever a decoding
// section before it read.
TEST(TaskChain, PublishesTheLocatedBarcodesOfATaskThatEndsInLocalisation) {
  QCR_BarcodeReaderTaskSetting setting;
  setting.SetSections({setting.CreateSection(BarcodeDecoding), setting.CreateSection(BarcodeLocalization)});
  const auto task = MakeRef<QCRImage>();
  ASSERT_EQ(task->InitTaskSetting(&setting, "image", "read"), kOk);
  QVDataManagerPool pool;
  const auto source = MakeRef<QVSourceImageObject>(QVMatrix(100, 300, 255), &pool, 0);
  const auto region = MakeRef<QVRegionObject>(source, source->GetImageInfo());
  QVTaskOutput output(region, "image", "read");
  const RegionList located{MakeRef<QVRegionObject>(source, source->GetImageInfo()),
                           MakeRef<QVRegionObject>(source, source->GetImageInfo())};
  output.GetSectionCache()->SetResults(BarcodeLocalization, located);
  auto decoded = MakeRef<DecodeBarcodeObject>();
  decoded->InitWithFormat(nullptr, nullptr, "A1", {}, QV_Quad({10, 10}, {70, 10}, {70, 40}, {10, 40}), BF_CODE_128, 2);
  output.GetSectionCache()->SetResults(BarcodeDecoding, {decoded});
  QVSemaphore semaphore;
  task->DealTaskResults(&output, &semaphore);
  EXPECT_EQ(output.GetResults(), located);
  EXPECT_EQ(semaphore.GetCount(), 2);
}

// Results of a missing task output or region are not dealt with: the lack is told at the most detailed level, and
// no end line follows the start line.
TEST(TaskChain, ResultsWithoutATaskOutputOrRegionAreNotDealtWith) {
  QCR_BarcodeReaderTaskSetting setting;
  const auto task = MakeRef<QCRImage>();
  ASSERT_EQ(task->InitTaskSetting(&setting, "image", "read"), kOk);
  QVTaskOutput regionless(nullptr, "image", "read");
  const auto logged = [&task](QVTaskOutput* output) {
    return test::FunctionLogLines(
        "QCRImage::DealTaskResults", [&] { task->DealTaskResults(output, nullptr); }, 9);
  };
  EXPECT_THAT(logged(nullptr),
              testing::ElementsAre("QCRImage::DealTaskResults start", "QCRImage::DealTaskResults:null taskOutput"));
  EXPECT_THAT(logged(&regionless),
              testing::ElementsAre("QCRImage::DealTaskResults start", "QCRImage::DealTaskResults:null input"));
  EXPECT_TRUE(regionless.GetResults().empty());
}

}  // namespace
}  // namespace quorvex::qcr
