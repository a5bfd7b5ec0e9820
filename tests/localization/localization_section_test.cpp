// The localisation section as a whole: how a run ends when it is called off or has enough.

#include "localization/localization_section.h"

#include <gmock/gmock.h>

#include <fstream>
#include <functional>
#include <string>

#include "localization/typed_zones.h"
#include "platform/core/log.h"
#include "quorvex/intermediate_results.h"
#include "quorvex/status.h"
#include "settings/registration.h"
#include "support/localization_run.h"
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
};

// Runs the section of the default task on a blank page, with the image's work called off before it starts or not.
// `prepare` sets up the task's section cache beforehand.
SectionEnd RunSection(SectionStopQuery stopQuery, bool isCalledOff,
                      const std::function<void(test::LocalizationRun&)>& prepare = nullptr) {
  static QV_QPWParameter parameters;
  static const QVRef<QCR_BarcodeReaderTaskSetting> setting = [] {
    EXPECT_EQ(parameters.InitParameterFromString(R"({"PixweaveTemplates": [{"Name": "Default"}]})"), kOk);
    EXPECT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
    return parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("qcr_task_default");
  }();
  const auto tree = CreateLocalizedBarcodeSectionTree(*setting, "image", "read",
                                                      *setting->GetSection(SectionType::BarcodeLocalization));
  SectionResultCounter counter;
  IntermediateResultReceiverVector receivers;
  receivers.Add(counter);
  tree->SetIntermediateResultReceivers(&receivers);

  const QVParameterTreeView view(*tree, "");
  test::LocalizationRun run;
  if (isCalledOff) run.source->AddErrorCodeInfo(kTimeout);
  if (prepare) prepare(run);
  BarcodeLocalizationSectionProcesser section(*setting, view, stopQuery);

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

// Post-processing looks at the binary image that the first decoded barcode came from: every mode puts its own in the
// section cache until a decoded barcode has reached the cache, and from then on the image stays.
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
}

}  // namespace
}  // namespace quorvex::qcr
