// The localisation section as a whole: how a run ends when it is called off or has enough.

#include "localization/localization_section.h"

#include <gmock/gmock.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "codemodel/work_modes.h"
#include "localization/typed_zones.h"
#include "platform/core/log.h"
#include "quorvex/intermediate_results.h"
#include "quorvex/status.h"
#include "settings/registration.h"
#include "support/function_log.h"
#include "support/localization_run.h"
#include "support/located_barcodes.h"
#include "support/reading.h"
#include "support/temporary_directory.h"

namespace quorvex::qcr {
namespace {

constexpr std::string_view kSectionLog = "BarcodeLocalizationSectionProcesser::ExecuteSection";
constexpr std::string_view kCanvasLog = "[D330]Connblock_LocatedAreas.png";

class SectionResultCounter final : public CAbstractIntermediateResultReceiver {
 public:
  void OnUnitResultReceived(CIntermediateResultUnit*, const IntermediateResultExtraInfo* info) override {
    sectionResults += info->isSectionLevelResult;
  }
  int sectionResults = 0;
};

bool NeverEnough(SectionOutputStruct&, const QV_TaskSettingBase&, int) { return false; }
bool AlwaysEnough(SectionOutputStruct&, const QV_TaskSettingBase&, int) { return true; }

struct SectionEnd {
  int status = 0;
  int startLines = 0;
  int endLines = 0;
  int deliveries = 0;
  int modes = 0;
  int canvasLines = 0;
  int binEndLines = 0;
  int candidateEndLines = 0;
  int decodeCostLines = 0;
  QVMatrix cachedBinary;  // the binary image that the section cache holds afterwards
  // The remaining work that the task output was given: for each item, its region and work-mode index.
  std::vector<std::pair<const QVRegionObject*, int>> remainingWork;
};

const QCR_BarcodeReaderTaskSetting& DefaultTask() {
  static QV_QPWParameter parameters;
  static const QVRef<QCR_BarcodeReaderTaskSetting> setting = [] {
    EXPECT_EQ(parameters.InitParameterFromString(R"({"PixweaveTemplates": [{"Name": "Default"}]})"), kOk);
    EXPECT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
    return parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("qcr_task_default");
  }();
  return *setting;
}

// Runs the section of the default task on a blank page, with the image's work called off before it starts or not.
// `prepare` sets up the task's section cache beforehand.
// A task "read" whose localisation runs the given modes alone.
QVRef<QCR_BarcodeReaderTaskSetting> TaskWithModes(QV_QPWParameter& parameters, const std::string& modes) {
  EXPECT_EQ(parameters.InitParameterFromString(test::MakeTemplate({.localizationModes = modes})), kOk);
  EXPECT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
  return parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read");
}

SectionEnd RunSection(SectionStopQuery stopQuery, bool isCalledOff,
                      const std::function<void(test::LocalizationRun&)>& prepare = nullptr,
                      ThreadSuspensionController* controller = nullptr,
                      const QCR_BarcodeReaderTaskSetting* task = nullptr) {
  const QCR_BarcodeReaderTaskSetting& setting = task ? *task : DefaultTask();
  const auto tree = CreateLocalizedBarcodeSectionTree(setting, "image", "read",
                                                      *setting.GetSection(SectionType::BarcodeLocalization));
  SectionResultCounter counter;
  IntermediateResultReceiverVector receivers;
  receivers.Add(counter);
  tree->SetIntermediateResultReceivers(&receivers);

  const QVParameterTreeView view(*tree, "");
  test::LocalizationRun run(QVMatrix(400, 400, kPaper), 0, nullptr, controller);
  if (isCalledOff) run.source->AddErrorCodeInfo(kTimeout);
  if (prepare) prepare(run);
  BarcodeLocalizationSectionProcesser section(setting, view, stopQuery);

  const test::TemporaryDirectory directory;
  const std::string logs = directory.Path("logs");
  QVLog::InitLog(directory.Write("log.ini", "Level = 1\nMode=2\nDirectory=" + logs + "\n"));
  QVRef<SectionResultUnitBase> result;
  SectionEnd end{.status = section.ExecuteSection(run.region, result, run.output, true),
                 .modes = static_cast<int>(view.GetNodes<PN_TypedBarcodeZones>().size())};
  QVLog::OutputCacheLog();
  QVLog::SetLevel(0);
  EXPECT_TRUE(result);

  std::ifstream file(logs + "/log.txt");
  for (std::string line; std::getline(file, line);) {
    if (line.find(kSectionLog) != std::string::npos) ++(line.ends_with(" start") ? end.startLines : end.endLines);
    end.canvasLines += line.find(kCanvasLog) != std::string::npos;
    end.binEndLines += line.ends_with("bin end");
    end.candidateEndLines += line.ends_with("candidate end");
    end.decodeCostLines += line.find("decode cost ") != std::string::npos;
  }
  end.deliveries = counter.sectionResults;
  end.cachedBinary = run.output.GetSectionCache().GetBinaryImage().image;
  for (const QVWorkOutputAtom& atom : run.task.TakeRemainWork())
    end.remainingWork.emplace_back(atom.output->GetCurrentRegion().get(), atom.workModeIndex);
  return end;
}

// Called off at a checkpoint between modes, the section returns the image's code, delivers nothing and is not logged
// as finished. Stopped by the stop test instead, it finishes normally even on an image that is out of time. Each mode
// that runs logs the end of its images and of its candidates, names its debug canvas in the text log, also when no
// images are logged, and logs what its hand-off cost.
TEST(LocalizationSection, EndsAtACheckpointWithoutFinishingAndAtTheStopTestNormally) {
  struct Case {
    const char* name;
    SectionStopQuery stopQuery;
    bool isCalledOff;
    SectionEnd expected;
    int canvasLinesPerMode;
  };
  const Case kCases[] = {
      {"checkpoint", NeverEnough, true, {kTimeout, 1, 0, 0}, 0},
      {"stop test on an image out of time", AlwaysEnough, true, {kTimeout, 1, 1, 1}, 0},
      {"all modes", NeverEnough, false, {kOk, 1, 1, 1}, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const SectionEnd end = RunSection(c.stopQuery, c.isCalledOff);
    EXPECT_EQ(end.status, c.expected.status);
    EXPECT_EQ(end.startLines, c.expected.startLines);
    EXPECT_EQ(end.endLines, c.expected.endLines);
    EXPECT_EQ(end.deliveries, c.expected.deliveries);
    EXPECT_GT(end.modes, 0);
    EXPECT_EQ(end.canvasLines, c.canvasLinesPerMode * end.modes);
    EXPECT_EQ(end.binEndLines, c.canvasLinesPerMode * end.modes);
    EXPECT_EQ(end.candidateEndLines, c.canvasLinesPerMode * end.modes);
    EXPECT_EQ(end.decodeCostLines, c.canvasLinesPerMode * end.modes);
  }
}

// An image that no cache pool holds cannot be read: the section refuses it at once, with its empty unit in place, and
// logs no end of a run that never began.
TEST(LocalizationSection, RefusesAnImageThatNoCachePoolHolds) {
  const QCR_BarcodeReaderTaskSetting& setting = DefaultTask();
  const auto tree = CreateLocalizedBarcodeSectionTree(setting, "image", "read",
                                                      *setting.GetSection(SectionType::BarcodeLocalization));
  const QVParameterTreeView view(*tree, "");
  const auto source = MakeRef<QVSourceImageObject>(QVMatrix(40, 40, kPaper), nullptr, 0);
  const auto region = MakeRef<QVRegionObject>(source, source->GetImageInfo());
  QVTaskOutput task(region, "image", "read");
  test::NoWork noWork;
  QVWorkOutput work(task, noWork);
  SectionOutputStruct output{work};
  BarcodeLocalizationSectionProcesser section(setting, view, NeverEnough);

  QVRef<SectionResultUnitBase> result;
  int status = kOk;
  const std::vector<std::string> lines = test::FunctionLogLines(
      std::string(kSectionLog), [&] { status = section.ExecuteSection(region, result, output, true); });
  EXPECT_EQ(status, kInvalidImage);
  EXPECT_TRUE(result);
  EXPECT_THAT(lines, testing::ElementsAre(std::string(kSectionLog) + " start"));
}

// Post-processing looks at the binary image that the first decoded barcode came from: every mode that binarises the
// image puts its own in the section cache until a decoded barcode has reached the cache, and from then on it stays.
TEST(LocalizationSection, RefreshesTheCachedBinaryImageUntilABarcodeIsDecoded) {
  const QVMatrix earlier(3, 3, kInk);
  for (const bool isDecoded : {false, true}) {
    SCOPED_TRACE(isDecoded ? "decoded" : "none decoded");
    const SectionEnd end = RunSection(NeverEnough, false, [&](test::LocalizationRun& run) {
      QVSectionResultsCache& cache = run.output.GetSectionCache();
      cache.SetBinaryImage({earlier, Matrix3{}});
      if (isDecoded) cache.PushBackResult(SectionType::BarcodeDecoding, run.region);
    });
    EXPECT_EQ(end.cachedBinary.GetCols() == earlier.GetCols(), isDecoded);
  }
  // The fast scan and the neural mode take no binary image: a task of those modes alone leaves the cache's as it was.
  QV_QPWParameter parameters;
  const QVRef<QCR_BarcodeReaderTaskSetting> task = TaskWithModes(
      parameters,
      R"({"Mode": "LM_ONED_FAST_SCAN"}, {"Mode": "LM_NEURAL_NETWORK", "ModelNameArray": ["OneDLocalization"]})");
  ASSERT_TRUE(task);
  const SectionEnd end = RunSection(
      NeverEnough, false,
      [&](test::LocalizationRun& run) {
        run.output.GetSectionCache().SetBinaryImage({earlier, Matrix3{}});
      },
      nullptr, task.get());
  EXPECT_EQ(end.modes, 2);
  EXPECT_EQ(end.cachedBinary.GetCols(), earlier.GetCols());
}

class NoSuspension final : public ThreadSuspensionController {
 public:
  void Suspend(ThreadSuspendToken&) override {}
  void Resume(ThreadSuspendToken&) override {}
  bool WaitsForEachArea() const override { return false; }
};

// With a scheduler, the neural deblurring that is still to start is left to the task: for each located barcode of the
// task, in order, the item of its first deblurring state that has not started. A barcode whose deblurring has run, or
// that has none, gives nothing; nor does a task without a next work object to hand the work to.
TEST(LocalizationSection, LeavesTheDeblurringNotYetStartedAsRemainingWork) {
  const auto barcode = [](std::vector<std::string> modes, bool hasRun) {
    auto located = test::Located(family::kOneD, {20, 20, 100, 40});
    located->InitWorkModesState(0, std::move(modes));
    if (hasRun) located->SetWorkModeState(work_mode::kDnnDeblur, WorkModesState::Finished);
    return located;
  };
  const LocatedBarcodeList barcodes{barcode({work_mode::kDnnDeblur}, false),
                                    barcode({"OTHER", work_mode::kDnnDeblur}, true),
                                    barcode({"OTHER", work_mode::kDnnDeblur}, false), barcode({"OTHER"}, false)};
  const std::vector<std::pair<const QVRegionObject*, int>> expected{{barcodes[0].get(), 0}, {barcodes[2].get(), 1}};
  for (const bool hasNext : {true, false}) {
    SCOPED_TRACE(hasNext ? "next work object" : "none");
    NoSuspension controller;
    const SectionEnd end = RunSection(
        NeverEnough, false,
        [&](test::LocalizationRun& run) {
          if (hasNext) run.noWork.SetNextWorkObject(MakeRef<test::NoWork>());
          for (const auto& located : barcodes)
            run.output.GetSectionCache().PushBackResult(SectionType::BarcodeLocalization, located);
        },
        &controller);
    EXPECT_EQ(end.remainingWork, hasNext ? expected : decltype(expected){});
  }
}

// The remaining work is set anew also when nothing waits, so work left from before is dropped; without a next work
// object nothing is set, and what was there stays.
TEST(LocalizationSection, SetsTheRemainingWorkAlsoWhenNothingWaits) {
  const auto idle = test::Located(family::kOneD, {20, 20, 100, 40});
  idle->InitWorkModesState(0, {"OTHER"});
  for (const bool hasNext : {true, false}) {
    SCOPED_TRACE(hasNext ? "next work object" : "none");
    NoSuspension controller;
    const auto next = MakeRef<test::NoWork>();
    const SectionEnd end = RunSection(
        NeverEnough, false,
        [&](test::LocalizationRun& run) {
          if (hasNext) run.noWork.SetNextWorkObject(next);
          run.output.GetSectionCache().PushBackResult(SectionType::BarcodeLocalization, idle);
          run.task.SetRemainWork({{MakeRef<QVWorkOutput>(run.work, idle, *next, "OTHER"), 0, 0, 0}});
        },
        &controller);
    const std::vector<std::pair<const QVRegionObject*, int>> stale{{idle.get(), 0}};
    EXPECT_EQ(end.remainingWork, hasNext ? decltype(stale){} : stale);
  }
}

}  // namespace
}  // namespace quorvex::qcr
