#include "localization/bound_finding.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "decode/dnn_model.h"
#include "platform/core/log.h"
#include "platform/params/parameter_object.h"
#include "support/localization_run.h"
#include "support/located_barcodes.h"
#include "support/temporary_directory.h"

namespace quorvex::qcr {
namespace {

using test::CornersOf;

// Takes every area's bounds as they are, on a blank page.
class Locater final : public DP_BarcodeLocaterBase {
 public:
  bool DetectCodeBound(QCR_CodeArea&, BoundOutcome&) override { return true; }
  const QVMatrix& GetGrayscaleImage() override { return m_page; }

 private:
  QVMatrix m_page{400, 400, kPaper};
};

struct BoundFindingRun : test::LocalizationRun {
  BoundFindingRun() { locater.SetDecoder(decoder); }

  // The areas kept, in order, by their index in `suspects`.
  std::vector<int> Kept(const CodeAreaList& suspects, BoundFindingLists lists) {
    std::vector<int> kept;
    for (const auto& area : FindBoundaryBySuspectedArea(locater, suspects, Matrix3(), lists)) {
      kept.push_back(static_cast<int>(std::ranges::find(suspects, area) - suspects.begin()));
    }
    return kept;
  }

  Locater locater;
};

struct AreaSpec {
  FormatFamily families;
  QVRect place;
  int confidence = 0;
  LocalizationMode mode = LM_LINES;
  bool settled = false;  // bounded by the locator itself
  bool inverted = false;
};

CodeAreaList Areas(const std::vector<AreaSpec>& specs) {
  CodeAreaList areas;
  for (const AreaSpec& spec : specs) {
    auto area = MakeRef<QCR_CodeArea>(400, 400);
    area->SetVertices(CornersOf(spec.place));
    area->format.families = spec.families;
    if (spec.confidence > 0) area->format.SetConfidence(spec.families, spec.confidence);
    area->moduleSize = 2;
    area->localizationMode = spec.mode;
    area->boundsSettled = spec.settled;
    area->inverted = spec.inverted;
    areas.push_back(area);
  }
  return areas;
}

// What one run keeps of the suspects, by their positions in the list.
std::vector<int> Kept(const std::vector<AreaSpec>& specs) {
  BoundFindingRun run;
  CodeAreaList doubtful;
  return run.Kept(Areas(specs), {doubtful});
}

constexpr QVRect kSquare{50, 50, 100, 100};

// Areas that the locators bounded themselves reach the duplicate test without the test for lying inside another.
TEST(BoundFinding, KeepsOneOfMatchingAreasAndTheSurerOfNestedDataMatrixAreas) {
  const QVRect near{52, 51, 100, 100};
  const QVRect off{54, 50, 100, 100};
  const QVRect inner{70, 70, 60, 60};
  const struct {
    const char* name;
    std::vector<AreaSpec> areas;
    std::vector<int> kept;
  } kCases[] = {
      {"within 3 pixels", {{family::kQr, kSquare, 0, LM_LINES, true}, {family::kQr, near, 0, LM_LINES, true}}, {0}},
      {"4 pixels off", {{family::kQr, kSquare, 0, LM_LINES, true}, {family::kQr, off, 0, LM_LINES, true}}, {0, 1}},
      {"other family", {{family::kQr, kSquare, 0, LM_LINES, true}, {family::kAztec, near, 0, LM_LINES, true}}, {0, 1}},
      {"surer outer",
       {{family::kDataMatrix, kSquare, 90, LM_LINES, true}, {family::kDataMatrix, inner, 70, LM_LINES, true}},
       {0}},
      {"surer inner",
       {{family::kDataMatrix, kSquare, 70, LM_LINES, true}, {family::kDataMatrix, inner, 90, LM_LINES, true}},
       {1}},
      {"equal confidence",
       {{family::kDataMatrix, kSquare, 80, LM_LINES, true}, {family::kDataMatrix, inner, 80, LM_LINES, true}},
       {0}},
      {"light on dark inside",
       {{family::kDataMatrix, kSquare, 90, LM_LINES, true}, {family::kDataMatrix, inner, 70, LM_LINES, true, true}},
       {0, 1}},
  };
  for (const auto& c : kCases) EXPECT_EQ(Kept(c.areas), c.kept) << c.name;
}

// A kept area is enlarged by a quarter of its mean side, 10 pixels at most, for the test of later suspects.
TEST(BoundFinding, DropsASuspectInsideAKeptAreaOfItsFamily) {
  const struct {
    const char* name;
    std::vector<AreaSpec> areas;
    std::vector<int> kept;
  } kCases[] = {
      {"inside the margin of 5", {{family::kQr, {50, 50, 20, 20}}, {family::kQr, {46, 50, 20, 20}}}, {0}},
      {"beyond the margin of 5", {{family::kQr, {50, 50, 20, 20}}, {family::kQr, {44, 50, 20, 20}}}, {0, 1}},
      {"inside the margin of 10", {{family::kQr, kSquare}, {family::kQr, {41, 50, 100, 100}}}, {0}},
      {"beyond the margin of 10", {{family::kQr, kSquare}, {family::kQr, {39, 50, 100, 100}}}, {0, 1}},
      // Of a direct scan, the centre decides.
      {"centre inside", {{family::kQr, kSquare}, {family::kQr, {120, 60, 60, 60}, 0, LM_SCAN_DIRECTLY}}, {0}},
      {"vertex outside", {{family::kQr, kSquare}, {family::kQr, {120, 60, 60, 60}}}, {0, 1}},
  };
  for (const auto& c : kCases) EXPECT_EQ(Kept(c.areas), c.kept) << c.name;
}

// A DataMatrix inside a kept DataMatrix is bounded anew unless that one is sure; inside a code of another family it
// is handed back for later.
TEST(BoundFinding, DefersASuspectInsideASureCodeOrOneOfAnotherFamily) {
  const QVRect inner{70, 70, 60, 60};
  const struct {
    FormatFamily outer;
    int confidence;
    bool deferred;
  } kCases[] = {{family::kDataMatrix, 79, false}, {family::kDataMatrix, 80, true}, {family::kQr, 0, true}};
  for (const auto& [outer, confidence, deferred] : kCases) {
    BoundFindingRun run;
    CodeAreaList doubtful;
    CodeAreaList later;
    // Light on dark, so that the two are not taken for one symbol found twice.
    const CodeAreaList areas =
        Areas({{outer, kSquare, confidence}, {family::kDataMatrix, inner, 0, LM_LINES, false, true}});
    const std::vector<int> expected = deferred ? std::vector<int>{0} : std::vector<int>{0, 1};
    EXPECT_EQ(run.Kept(areas, {doubtful, &later}), expected) << outer << " " << confidence;
    EXPECT_EQ(later.size(), deferred ? 1u : 0u) << outer << " " << confidence;
    // Without a list to take them, deferred areas are bounded at the end of the run.
    CodeAreaList doubtfulAgain;
    EXPECT_EQ(BoundFindingRun().Kept(areas, {doubtfulAgain}), (std::vector<int>{0, 1})) << outer << " " << confidence;
  }
}

// No MicroPDF417 symbol is eight codewords wide; the first area that is goes.
TEST(BoundFinding, DropsTheFirstMicroPdf417AreaWiderThanEightCodewords) {
  const struct {
    float codewordWidth;
    std::vector<int> kept;
  } kCases[] = {{12.5f, {1}}, {13.0f, {0, 1}}};
  for (const auto& [codewordWidth, kept] : kCases) {
    BoundFindingRun run;
    CodeAreaList doubtful;
    CodeAreaList areas = Areas({{family::kMicroPdf417, kSquare}, {family::kMicroPdf417, {200, 200, 100, 100}}});
    for (const auto& area : areas) area->pdf417.maxCodewordWidth = codewordWidth;
    EXPECT_EQ(run.Kept(areas, {doubtful}), kept) << codewordWidth;
  }
}

// Spends the run's time on the first area it bounds: the image's time runs out while that area is bounded, however
// long the run took to set up.
class SlowLocater final : public DP_BarcodeLocaterBase {
 public:
  bool DetectCodeBound(QCR_CodeArea&, BoundOutcome&) override {
    GetDecoder().GetSourceImageObject()->AddErrorCodeInfo(kTimeout);
    return true;
  }
};

// Once the time is spent, the areas bounded so far are kept as they are: neither the areas after them are bounded nor
// is a MicroPDF417 area too wide for its codewords removed.
TEST(BoundFinding, KeepsWhatItBoundedWhenTheTimeIsSpent) {
  test::LocalizationRun run;
  SlowLocater locater;
  locater.SetDecoder(run.decoder);
  CodeAreaList doubtful;
  const CodeAreaList areas = Areas({{family::kMicroPdf417, kSquare}, {family::kMicroPdf417, {200, 200, 100, 100}}});
  for (const auto& area : areas) area->pdf417.maxCodewordWidth = 12.5f;
  const CodeAreaList kept = FindBoundaryBySuspectedArea(locater, areas, Matrix3(), {doubtful});
  EXPECT_THAT(kept, testing::ElementsAre(areas[0]));
}

// Nor is an area put off for the end bounded then.
TEST(BoundFinding, BoundsNoDeferredAreaWhenTheTimeIsSpent) {
  test::LocalizationRun run;
  SlowLocater locater;
  locater.SetDecoder(run.decoder);
  CodeAreaList doubtful;
  const CodeAreaList areas = Areas({{family::kQr, kSquare, 0, LM_LINES, true},
                                    {family::kDataMatrix, {70, 70, 60, 60}},
                                    {family::kQr, {200, 200, 100, 100}}});
  EXPECT_THAT(FindBoundaryBySuspectedArea(locater, areas, Matrix3(), {doubtful}),
              testing::ElementsAre(areas[0], areas[2]));
}

bool AlwaysStop(SectionOutputStruct&, const QV_TaskSettingBase&, int) { return true; }

// The run's lines in the log, start and end, for two suspects bounded by `locater` within `timeoutMilliseconds` (none
// when 0), with the section asking `stopQuery` whether to stop.
template <class Locater>
std::vector<std::string> LoggedRun(SectionStopQuery stopQuery, int timeoutMilliseconds = 0) {
  const test::TemporaryDirectory directory;
  const std::string logs = directory.Path("logs");
  QVLog::InitLog(directory.Write("log.ini", "Level = 1\nMode=2\nDirectory=" + logs + "\n"));
  test::LocalizationRun run(QVMatrix(400, 400, kPaper), timeoutMilliseconds, stopQuery);
  Locater locater;
  locater.SetDecoder(run.decoder);
  CodeAreaList doubtful;
  FindBoundaryBySuspectedArea(locater, Areas({{family::kOneD, kSquare}, {family::kOneD, {200, 200, 100, 100}}}),
                              Matrix3(), {doubtful});
  QVLog::OutputCacheLog();
  QVLog::SetLevel(0);
  std::ifstream file(logs + "/log.txt");
  std::vector<std::string> logged;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("FindBoundaryBySuspectedArea")) logged.push_back(line.substr(0, line.find(' ', 28)));
  }
  return logged;
}

// A stop request ends the run at once, and its end is not logged; a run whose time is spent ends as usual.
TEST(BoundFinding, LogsNoEndOfARunThatIsStopped) {
  const std::vector<std::string> whole = LoggedRun<Locater>(nullptr);
  EXPECT_EQ(whole.size(), 2u);
  EXPECT_THAT(LoggedRun<Locater>(AlwaysStop), testing::ElementsAre(whole.front()));
  EXPECT_EQ(LoggedRun<SlowLocater>(nullptr, 1), whole);
}

int g_stopQueries = 0;
bool StopAtTheThirdQuery(SectionOutputStruct&, const QV_TaskSettingBase&, int) { return ++g_stopQueries >= 3; }

// A stop ends the run where it is: what was kept stays, duplicates and all.
TEST(BoundFinding, LeavesDuplicatesWhenStopped) {
  g_stopQueries = 0;
  test::LocalizationRun run(QVMatrix(400, 400, kPaper), 0, StopAtTheThirdQuery);
  Locater locater;
  locater.SetDecoder(run.decoder);
  CodeAreaList doubtful;
  const CodeAreaList areas = Areas({{family::kQr, kSquare, 0, LM_LINES, true},
                                    {family::kQr, {51, 50, 100, 100}, 0, LM_LINES, true},
                                    {family::kQr, {200, 200, 100, 100}, 0, LM_LINES, true}});
  EXPECT_THAT(FindBoundaryBySuspectedArea(locater, areas, Matrix3(), {doubtful}),
              testing::ElementsAre(areas[0], areas[1]));
}

// Bars whose cuts are only weakly alike, or DataBar rows not confirmed, are decoded last, unless a direct scan found
// them; a statistics area that is a thin sliver is no DataMatrix.
TEST(BoundFinding, SortsOutDoubtfulAreas) {
  const auto dataBar = [](bool confirmed, bool stacked) {
    auto areas = Areas({{family::kDataBar, kSquare}});
    areas[0]->scanRows.confirmed = confirmed;
    areas[0]->scanRows.stacked = stacked;
    return areas;
  };
  const auto bars = [](FormatFamily families, LineSimilarity similarity, LocalizationMode mode = LM_LINES) {
    auto areas = Areas({{families, kSquare, 0, mode}});
    areas[0]->oneD.similarity = similarity;
    return areas;
  };
  using enum LineSimilarity;
  const struct {
    const char* name;
    CodeAreaList areas;
    bool kept, doubtful;
  } kCases[] = {
      {"DataBar unconfirmed", dataBar(false, false), false, true},
      {"DataBar confirmed", dataBar(true, false), true, false},
      {"DataBar stacked", dataBar(false, true), true, false},
      {"sliver", Areas({{family::kDataMatrix, {50, 50, 4, 100}, 0, LM_STATISTICS}}), false, false},
      {"narrow", Areas({{family::kDataMatrix, {50, 50, 4, 50}, 0, LM_STATISTICS}}), true, false},
      {"weak bars", bars(family::kOneD, Weak), false, true},
      {"strong bars", bars(family::kOneD, Strong), true, false},
      {"weak bars of a direct scan", bars(family::kOneD, Weak, LM_SCAN_DIRECTLY), true, false},
      {"weak bars of statistics", bars(family::kOneD, Weak, LM_STATISTICS), false, true},
      {"weak bars or MicroPDF417", bars(family::kOneD | family::kMicroPdf417, Weak), false, true},
      {"weak bars or DataBar", bars(family::kOneD | family::kDataBar, Weak), false, true},
      {"weak bars or QR", bars(family::kOneD | family::kQr, Weak), true, false},
  };
  for (const auto& c : kCases) {
    BoundFindingRun run;
    CodeAreaList doubtful;
    EXPECT_EQ(run.Kept(c.areas, {doubtful}).size(), c.kept ? 1u : 0u) << c.name;
    EXPECT_EQ(doubtful.size(), c.doubtful ? 1u : 0u) << c.name;
  }
}

// A suspect inside a doubtful area of the very same families is that area again and is passed over; inside a doubtful
// area of other families, even of some of the same, it is bounded for itself.
TEST(BoundFinding, PassesOverASuspectInsideADoubtfulAreaOfTheSameFamilies) {
  const QVRect inner{70, 70, 60, 60};
  const struct {
    FormatFamily inside;
    bool kept;
  } kCases[] = {{family::kOneD, false}, {family::kOneD | family::kQr, true}, {family::kQr, true}};
  for (const auto& [inside, kept] : kCases) {
    BoundFindingRun run;
    CodeAreaList doubtful;
    const CodeAreaList areas = Areas({{family::kOneD, kSquare}, {inside, inner}});
    areas[0]->oneD.similarity = LineSimilarity::Weak;
    EXPECT_EQ(run.Kept(areas, {doubtful}), kept ? std::vector<int>{1} : std::vector<int>{}) << inside;
  }
}

// The test models that judge linear codes, as they are and each served as one that judges DataMatrix: "Rejects"
// finds no code on a blank page, "Accepts" one about the middle of a crop twice as wide as high.
struct DataMatrixJudges {
  DataMatrixJudges() {
    const std::string models = std::string(QUORVEX_SOURCE_DIR) + "/tests/models";
    for (const char* verdict : {"Rejects", "Accepts"}) {
      const std::string linear = std::string("OneDJudge") + verdict;
      for (const char* extension : {".onnx", ".json"}) {
        std::filesystem::copy_file(models + "/" + linear + extension, folder.Path(linear + extension));
      }
      const std::string name = std::string("DataMatrixJudge") + verdict;
      std::filesystem::copy_file(models + "/OneDJudge" + verdict + ".onnx", folder.Path(name + ".onnx"));
      folder.Write(name + ".json", R"({"Kind": "Localization", "BarcodeFormatIds": ["BF_DATAMATRIX"],
          "InputWidth": 256, "InputHeight": 128, "Channels": 1, "Labels": ["BF_DATAMATRIX"],
          "ResultConfidenceThreshold": 50})");
    }
    EXPECT_EQ(parameters.InitParameterFromString(R"({"GlobalParameter": {"ModelFolder": ")" + folder.Path("") +
                                                 R"("}, "PixweaveTemplates": [{"Name": "Default"}]})"),
              kOk);
  }

  std::vector<QVRef<QCR_LocalizationModelWrapper>> Judge(const char* verdict, const char* kind = "DataMatrix") const {
    const QVRef<QV_ModelObject> model[] = {parameters.GetModel(std::string(kind) + "Judge" + verdict)};
    auto judges = WrapModels<QCR_LocalizationModelWrapper>(model);
    EXPECT_EQ(judges.size(), 1u);
    return judges;
  }

  const test::TemporaryDirectory folder;
  QV_QPWParameter parameters;
};

// Whether bound finding keeps one DataMatrix area of this place and confidence, with a loose edge, when `judges` are
// the task's localization models.
bool KeepsLooseDataMatrixArea(BoundFindingRun& run, const std::vector<QVRef<QCR_LocalizationModelWrapper>>& judges,
                              QVRect place, int confidence = 89) {
  run.decoder.dnnModel = MakeRef<QCR_DnnModel>(judges, std::vector<QVRef<QCR_DeblurModelWrapper>>{}, nullptr);
  CodeAreaList areas = Areas({{family::kDataMatrix, place, confidence}});
  areas[0]->edgeBounds = {EdgeBound{.good = true, .confidence = 3.0f}, EdgeBound{.good = true, .confidence = 1.9f},
                          EdgeBound{.good = true, .confidence = 3.0f}, EdgeBound{.good = true, .confidence = 3.0f}};
  CodeAreaList doubtful;
  return run.Kept(areas, {.doubtful = doubtful, .localizationModels = &judges}).size() == 1;
}

// A DataMatrix area that is not sure of itself is asked of a localization model that serves DataMatrix, here one that
// finds no code on a blank page: a loose edge (bounded, yet with less than twice the background share), fewer than two
// bounded edges or a side shorter than ten modules send it there, and the model's no drops it. An area of 90 or more,
// or of other families besides, is not asked.
TEST(BoundFinding, AsksTheModelOfDataMatrixAreasThatAreNotSureOfThemselves) {
  const DataMatrixJudges models;
  const std::vector<QVRef<QCR_LocalizationModelWrapper>> judges = models.Judge("Rejects");

  constexpr EdgeBound kFirm{.good = true, .confidence = 3.0f};
  constexpr EdgeBound kLoose{.good = true, .confidence = 1.9f};
  constexpr EdgeBound kJustFirm{.good = true, .confidence = 2.0f};
  constexpr EdgeBound kOpen{};
  const struct {
    const char* what;
    FormatFamily families;
    int confidence;
    std::array<EdgeBound, 4> edges;
    int side;  // pixels, with modules of two
    bool kept;
  } kCases[] = {
      {"sure of its bounds", family::kDataMatrix, 89, {kFirm, kFirm, kFirm, kFirm}, 100, true},
      {"a loose edge", family::kDataMatrix, 89, {kFirm, kLoose, kFirm, kFirm}, 100, false},
      {"an edge of twice the share", family::kDataMatrix, 89, {kFirm, kJustFirm, kFirm, kFirm}, 100, true},
      {"one bounded edge", family::kDataMatrix, 89, {kFirm, kOpen, kOpen, kOpen}, 100, false},
      {"two bounded edges", family::kDataMatrix, 89, {kFirm, kOpen, kFirm, kOpen}, 100, true},
      {"nine modules a side", family::kDataMatrix, 89, {kFirm, kFirm, kFirm, kFirm}, 18, false},
      {"ten modules a side", family::kDataMatrix, 89, {kFirm, kFirm, kFirm, kFirm}, 20, true},
      {"sure of itself", family::kDataMatrix, 90, {kFirm, kLoose, kFirm, kFirm}, 100, true},
      {"of no confidence", family::kDataMatrix, 0, {kFirm, kLoose, kFirm, kFirm}, 100, false},
      {"maybe a QR Code", family::kDataMatrix | family::kQr, 0, {kFirm, kLoose, kFirm, kFirm}, 100, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    BoundFindingRun run;
    run.decoder.dnnModel = MakeRef<QCR_DnnModel>(judges, std::vector<QVRef<QCR_DeblurModelWrapper>>{}, nullptr);
    CodeAreaList areas = Areas({{c.families, {50, 50, c.side, c.side}, c.confidence}});
    areas[0]->edgeBounds = c.edges;
    CodeAreaList doubtful;
    EXPECT_EQ(run.Kept(areas, {.doubtful = doubtful, .localizationModels = &judges}).size(), c.kept ? 1u : 0u);
  }
}

// An area judged before on the image lends its verdict: to an area whose corners lie within three modules of its own
// (ten pixels at the least), whatever the model would say now; to one that only overlaps it, a confirmation but not
// a rejection, which leaves the model to judge.
TEST(BoundFinding, TakesTheVerdictOfAnAreaJudgedBeforeAtItsPlace) {
  const DataMatrixJudges models;
  const auto accepts = models.Judge("Accepts");
  // Its crop, padded by a tenth of the longer side, is twice as wide as high: the accepting model's region then lies
  // inside the model's input, about the crop's centre.
  const QVRect judged{50, 100, 250, 100};
  BoundFindingRun fresh;
  ASSERT_TRUE(KeepsLooseDataMatrixArea(fresh, accepts, judged)) << "the accepting model's own verdict";
  const struct {
    const char* what;
    QVRect place;
    bool kept;
  } kCases[] = {
      {"the same place", judged, false},
      {"nine pixels off", {59, 109, 250, 100}, false},
      {"ten pixels off", {60, 110, 250, 100}, true},
      {"overlapping", {90, 140, 250, 100}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    BoundFindingRun run;
    ASSERT_FALSE(KeepsLooseDataMatrixArea(run, models.Judge("Rejects"), judged));
    EXPECT_EQ(KeepsLooseDataMatrixArea(run, accepts, c.place), c.kept);
  }
}

// A doubtful area of bars that a linear model serving the mode rejects is dropped, unless its parallel cuts are
// strongly alike: then it stays doubtful, accepted without the model's word.
TEST(BoundFinding, KeepsADoubtfulAreaOfStrongBarsThatTheLinearModelRejects) {
  const DataMatrixJudges models;
  const std::vector<QVRef<QCR_LocalizationModelWrapper>> judges = models.Judge("Rejects", "OneD");
  const struct {
    LineSimilarity similarity;
    NeuralVerdict verdict;
  } kCases[] = {{LineSimilarity::Strong, NeuralVerdict::AcceptedUnconfirmed},
                {LineSimilarity::Weak, NeuralVerdict::Rejected},
                {LineSimilarity::NotMeasured, NeuralVerdict::Rejected}};
  for (const auto& [similarity, verdict] : kCases) {
    SCOPED_TRACE(static_cast<int>(similarity));
    BoundFindingRun run;
    run.decoder.dnnModel = MakeRef<QCR_DnnModel>(judges, std::vector<QVRef<QCR_DeblurModelWrapper>>{}, nullptr);
    // DataBar rows that are not confirmed make the area doubtful whatever its cuts.
    CodeAreaList areas = Areas({{family::kDataBar, kSquare}});
    areas[0]->oneD.similarity = similarity;
    CodeAreaList doubtful;
    EXPECT_TRUE(run.Kept(areas, {.doubtful = doubtful, .localizationModels = &judges}).empty());
    EXPECT_EQ(doubtful.size(), verdict == NeuralVerdict::Rejected ? 0u : 1u);
    EXPECT_EQ(areas[0]->neuralVerdict, verdict);
  }
}

}  // namespace
}  // namespace quorvex::qcr
