#include "decode/decode_section.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codec/symbol_constants.h"
#include "codemodel/decoded_barcode.h"
#include "codemodel/work_modes.h"
#include "decode/composite_search.h"
#include "decode/decode_result_unit.h"
#include "decode/decode_tree.h"
#include "decode/located_barcode_decoder.h"
#include "decode/two_track_retry.h"
#include "platform/params/parameter_object.h"
#include "platform/pipeline/phase_cache.h"
#include "quorvex/status.h"
#include "settings/modes.h"
#include "settings/registration.h"
#include "support/deblur_models.h"
#include "support/function_log.h"
#include "support/localization_run.h"
#include "support/located_barcodes.h"
#include "support/reading.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

using test::CornersOf;

constexpr char kLogName[] = "BarcodeDecodeSectionProcesser::ExecuteSection";

// A decode result unit adds a copy of a barcode, in its own image, after those it holds: a unit of the task's results
// holds every barcode of its image. A missing argument or a location that its image cannot hold leaves it as it was.
TEST(DecodeResultUnit, AddsACopyOfABarcodeInItsOwnImageAfterThoseItHolds) {
  constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  constexpr double kCollapsing[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
  const auto source = MakeRef<QVSourceImageObject>(QVMatrix(200, 200, 255), nullptr, 0);
  const auto half = MakeRef<QVRegionImageInfo>(QVMatrix(100, 100, 255), Matrix3::Scaling(0.5, 0.5));
  const auto unit = MakeRef<BarcodeDecodeResultUnit>("unit", source, half);
  EXPECT_EQ(unit->GetType(), IRUT_DECODED_BARCODES);
  std::vector<QVRef<DecodeBarcodeObject>> held;
  for (const char* text : {"one", "two", "three"}) {
    held.push_back(MakeRef<DecodeBarcodeObject>());
    held.back()->SetText(text);
    unit->AddElement(held.back());
  }
  const auto given = MakeRef<DecodeBarcodeObject>();
  ASSERT_EQ(given->SetLocation({{{40, 40}, {80, 40}, {80, 80}, {40, 80}}}), kOk);
  given->SetText("given");

  EXPECT_EQ(unit->SetDecodedBarcode(nullptr, kIdentity), kNullArgument);
  EXPECT_EQ(unit->SetDecodedBarcode(given.get(), nullptr), kNullArgument);
  EXPECT_EQ(unit->SetDecodedBarcode(given.get(), kCollapsing), kInvalidQuadrilateral);
  ASSERT_EQ(unit->GetCount(), 3);

  ASSERT_EQ(unit->SetDecodedBarcode(given.get(), kIdentity), kOk);
  ASSERT_EQ(unit->GetCount(), 4);
  for (int index = 0; index < 3; ++index) EXPECT_EQ(unit->GetDecodedBarcode(index), held[index].get());
  const auto* stored = unit->GetDecodedBarcode(3);
  EXPECT_NE(stored, given.get());
  EXPECT_STREQ(stored->GetText(), "given");
  EXPECT_EQ(stored->GetLocation().points[0].x, 20);
  EXPECT_EQ(given->GetLocation().points[0].x, 40);
  // The copy lies in the unit's image and names the unit's source, which the given barcode had none of.
  const auto& copy = dynamic_cast<const DecodeBarcodeObject&>(*stored);
  EXPECT_EQ(copy.GetSourceImageObject(), source);
  EXPECT_EQ(copy.GetRegionImageInfo(), half);
  EXPECT_EQ(unit->GetDecodedBarcode(-1), nullptr);
  EXPECT_EQ(unit->GetDecodedBarcode(4), nullptr);
  EXPECT_EQ(unit->Replace(unit.get()), kUnsupportedOperation);

  // Removing takes out the barcode at its index, and only an index the unit holds.
  EXPECT_EQ(unit->RemoveDecodedBarcode(4), kIndexOutOfRange);
  EXPECT_EQ(unit->RemoveDecodedBarcode(1), kOk);
  ASSERT_EQ(unit->GetCount(), 3);
  EXPECT_EQ(unit->GetDecodedBarcode(1), held[2].get());
  unit->RemoveAllDecodedBarcodes();
  EXPECT_EQ(unit->GetCount(), 0);
}

// A task whose Code 128 specification asks for no least confidence; the parameters hold it.
QVRef<QCR_BarcodeReaderTaskSetting> LenientCode128Task(QV_QPWParameter& parameters) {
  const std::string json =
      test::MakeTemplate({.specification = R"("BarcodeFormatIds": ["BF_CODE_128"], "MinResultConfidence": 0)"});
  if (parameters.InitParameterFromString(json.c_str()) != kOk || InitBarcodeReaderParameters(&parameters, "*") != kOk)
    return nullptr;
  return parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read");
}

int ExecuteSection(const QCR_BarcodeReaderTaskSetting& setting, const QVParameterTreeView& view,
                   const QVRef<LocalizedBarcodeObject>& located, SectionOutputStruct& output,
                   SectionStopQuery stopQuery = nullptr) {
  BarcodeDecodeSectionProcesser processor(setting, view, stopQuery);
  QVRef<SectionResultUnitBase> result;
  return processor.ExecuteSection(located, result, output, false);
}

// A blank image, and a decoding tree without nodes: nothing is ever read, so what a run does shows in the located
// barcode's marks, the status and the log.
struct SectionRun : test::ImageTask {
  explicit SectionRun(int timeoutMilliseconds = 0)
      : ImageTask(QVMatrix(200, 200, 255), timeoutMilliseconds), tree("image", "read", SectionType::BarcodeDecoding) {}

  QVRef<LocalizedBarcodeObject> Located(FormatFamily families, QVRect place) const {
    auto located = test::Located(families, place);
    located->SetSourceImageObject(source);
    return located;
  }

  // An earlier pass's reading, as the source image's shared store keeps it.
  QVRef<DecodeBarcodeObject> AddEarlier(uint64_t format, const std::string& text, int confidence, QVRect place) const {
    const auto barcode = MakeRef<DecodeBarcodeObject>();
    barcode->InitWithFormat(source, source->GetImageInfo(), text, {}, QV_Quad(CornersOf(place)), format, 2);
    barcode->SetConfidence(confidence);
    SourceImagePhaseCache::GetFromCachePool(*source)->AddRegionObject(barcode);
    return barcode;
  }

  int Execute(const std::string& mode, const QVRef<LocalizedBarcodeObject>& located,
              SectionStopQuery stopQuery = nullptr) {
    return ExecuteSection(*taskSetting, QVParameterTreeView(tree, mode), located, output, stopQuery);
  }

  QCR_BarcodeReaderTaskSetting setting;
  const QCR_BarcodeReaderTaskSetting* taskSetting = &setting;
  QVParameterTree tree;
};

// An earlier reading keeps a located barcode from being decoded when the two hold each other's centre and the reading
// is sure, of a real symbol, and not the one that the area was made from.
TEST(DecodeSection, AnEarlierSureReadingAtItsPlaceMarksALocatedBarcodeDecoded) {
  struct Case {
    uint64_t format;
    const char* text;
    int confidence;
    QVRect place;
    bool isOrigin;
    bool marksDecoded;
    bool lenient = false;  // the format's least confidence is 0
  };
  const QVRect over{40, 40, 120, 60};  // the located area is {50, 50, 100, 40}, centred on (100, 70)
  const Case kCases[] = {
      {BF_CODE_128, "abc", 40, over, false, true},
      {BF_CODE_128, "abc", 30, over, false, true},
      {BF_CODE_128, "abc", 29, over, false, false},              // below the default least confidence
      {BF_CODE_128, "abc", 40, {90, 60, 20, 20}, false, true},   // it lies inside the located area
      {BF_CODE_128, "abc", 40, {98, 68, 3, 3}, false, false},    // too small to stand for a symbol
      {BF_CODE_128, "abc", 40, {98, 68, 5, 4}, false, true},     // 20 square pixels are enough
      {BF_CODE_128, "abc", 40, {0, 150, 60, 40}, false, false},  // elsewhere
      {BF_CODE_128, "abc", 40, over, true, false},
      {BF_PATCHCODE, "abc", 40, over, false, false},
      {BF_ITF, "1234", 40, over, false, false},
      {BF_ITF, "12345", 40, over, false, true},
      {BF_FIVE_DIGIT_ADD_ON, "12345", 40, over, false, false},
      {BF_CODE_128, "abc", 29, over, false, false, true},  // a reading must be sure also where its format is not
      {BF_CODE_128, "abc", 30, over, false, true, true},
  };
  QV_QPWParameter parameters;
  const QVRef<QCR_BarcodeReaderTaskSetting> lenient = LenientCode128Task(parameters);
  ASSERT_TRUE(lenient);
  for (const Case& c : kCases) {
    SectionRun run;
    if (c.lenient) run.taskSetting = lenient.get();
    const auto located = run.Located(family::kOneD, {50, 50, 100, 40});
    const auto earlier = run.AddEarlier(c.format, c.text, c.confidence, c.place);
    if (c.isOrigin) located->originHashId = earlier->GetRegionHashId();
    EXPECT_EQ(run.Execute(work_mode::kDirectBinarization, located), kOk);
    EXPECT_EQ(located->IsDecoded(), c.marksDecoded)
        << std::hex << c.format << std::dec << " " << c.text << " confidence " << c.confidence;
  }
}

// A decoded barcode is published only while the output holds fewer results than the task expects: those of
// confidence 15 or more count, and an output that is full is told to stop.
TEST(DecodeSection, PublishesADecodedBarcodeOnlyUntilTheExpectedNumberIsReached) {
  QV_QPWParameter parameters;
  const std::string json = test::MakeTemplate({.task = R"("ExpectedBarcodesCount": 2)"});
  ASSERT_EQ(parameters.InitParameterFromString(json.c_str()), kOk);
  ASSERT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
  const QVRef<QCR_BarcodeReaderTaskSetting> twoExpected = parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read");
  ASSERT_TRUE(twoExpected);
  // The confidences of the results already in the output, and whether the barcode is added to them.
  const std::pair<std::vector<int>, bool> kCases[] = {
      {{15, 14}, true}, {{15, 15}, false}, {{14, 14, 14}, true}, {{40}, true}};
  for (const auto& [cached, added] : kCases) {
    SectionRun run;
    const auto reading = [&run](int confidence) {
      const auto barcode = MakeRef<DecodeBarcodeObject>();
      barcode->InitWithFormat(run.source, run.source->GetImageInfo(), "abc", {}, QV_Quad(CornersOf({50, 50, 100, 40})),
                              BF_CODE_128, 2);
      barcode->SetConfidence(confidence);
      return barcode;
    };
    QVSectionResultsCache& results = run.output.GetSectionCache();
    for (const int confidence : cached) results.PushBackResult(SectionType::BarcodeDecoding, reading(confidence));
    const auto located = run.Located(family::kOneD, {50, 50, 100, 40});
    located->SetDecodeResult(reading(40));
    located->SetDecoded();

    const BarcodeDecodeSectionProcesser processor(*twoExpected, QVParameterTreeView(run.tree, ""), nullptr);
    QVRef<SectionResultUnitBase> unit;
    processor.OutputSectionResults(located, unit, run.output);
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->GetElementsVec().size(), added ? 1u : 0u) << cached.size();
    EXPECT_EQ(results.GetResults(SectionType::BarcodeDecoding).size(), cached.size() + (added ? 1 : 0));
    EXPECT_EQ(run.output.stop, !added) << cached.size();
  }
}

// Deep analysis of stacked symbols and the neural deblurring wait until every earlier work mode has run, also one
// that has not begun; a run that is out of time stops waiting and ends with the time-out.
TEST(DecodeSection, LaterWorkModesWaitUntilEveryEarlierOneHasRun) {
  struct Case {
    const char* mode;
    FormatFamily families;
    WorkModesState earlier;
    int status;
  };
  const Case kCases[] = {
      {work_mode::kDeepAnalysis, family::kPdf417, WorkModesState::New, kTimeout},
      {work_mode::kDeepAnalysis, family::kDataBar, WorkModesState::Running, kTimeout},
      {work_mode::kDeepAnalysis, family::kPdf417, WorkModesState::Run, kOk},
      {work_mode::kDeepAnalysis, family::kQr, WorkModesState::New, kOk},
      {work_mode::kDnnDeblur, family::kQr, WorkModesState::New, kTimeout},
      {work_mode::kDnnDeblur, family::kQr, WorkModesState::Finished, kOk},
      {work_mode::kSmoothing, family::kPdf417, WorkModesState::New, kOk},
  };
  for (const Case& c : kCases) {
    SectionRun run(150);
    const auto located = run.Located(c.families, {50, 50, 100, 40});
    located->InitWorkModesState(0, {work_mode::kDirectBinarization, c.mode});
    located->SetWorkModeState(work_mode::kDirectBinarization, c.earlier);
    EXPECT_EQ(run.Execute(c.mode, located), c.status) << c.mode << " " << static_cast<int>(c.earlier);
  }
}

// An earlier task's sure reading at the centre of a place is handed to this output once, as a copy under its name; a
// place that it covers needs no decoding.
TEST(DecodeSection, ReusesAnEarlierTasksSureReadingAtThePlace) {
  struct Case {
    uint64_t format;
    int confidence;
    QVRect place;
    const char* targetName;
    bool needsDecoding;
    bool pushesCopy;
    QVRect at = {50, 50, 100, 40};  // centred on (100, 70)
    bool lenient = false;           // the format's least confidence is 0
  };
  const QVRect over{40, 40, 120, 60};
  const Case kCases[] = {
      {BF_CODE_128, 31, over, "other", false, true},
      {BF_CODE_128, 30, over, "other", true, false},   // not above the least confidence
      {BF_CODE_128, 40, over, "image", false, false},  // this output has it already
      {BF_CODE_128, 40, {0, 150, 60, 40}, "other", true, false},
      {BF_TWO_DIGIT_ADD_ON, 40, over, "other", true, false},
      {BF_CODE_128, 40, {100, 40, 60, 60}, "other", true, false},  // the centre on its edge is not inside it
      // The centre of a place 101 pixels wide is (100.5, 70), cut to (100, 70): inside a reading that ends at 101.
      {BF_CODE_128, 40, {0, 40, 101, 60}, "other", false, true, {50, 50, 101, 40}},
      {BF_CODE_128, 40, {0, 40, 100, 60}, "other", true, false, {50, 50, 101, 40}},
      // Where its format asks for less, a reading must still be above 15.
      {BF_CODE_128, 15, over, "other", true, false, {50, 50, 100, 40}, true},
      {BF_CODE_128, 16, over, "other", false, true, {50, 50, 100, 40}, true},
  };
  QV_QPWParameter parameters;
  const QVRef<QCR_BarcodeReaderTaskSetting> lenient = LenientCode128Task(parameters);
  ASSERT_TRUE(lenient);
  for (const Case& c : kCases) {
    SectionRun run;
    const auto earlier = run.AddEarlier(c.format, "12", c.confidence, c.place);
    earlier->SetTargetROIDefName(c.targetName);
    const auto cache = SourceImagePhaseCache::GetFromCachePool(*run.source);
    const QCR_BarcodeReaderTaskSetting& setting = c.lenient ? *lenient : run.setting;
    EXPECT_EQ(PushReusableDecodeResults(QV_Quad(CornersOf(c.at)), run.output, *cache, setting), c.needsDecoding)
        << c.confidence << " " << c.targetName;
    const auto pushed =
        RegionsAs<DecodeBarcodeObject>(run.output.GetSectionCache().GetResults(SectionType::BarcodeDecoding));
    ASSERT_EQ(pushed.size(), c.pushesCopy ? 1u : 0u) << c.confidence << " " << c.targetName;
    if (c.pushesCopy) {
      EXPECT_NE(pushed[0], earlier);
      EXPECT_EQ(pushed[0]->GetTargetROIDefName(), run.output.GetName());
      EXPECT_EQ(pushed[0]->data.text, "12");
    }
  }
}

// Where EAN-13 add-ons are read, an EAN-13 reading may still lack its add-on: it keeps no located barcode at its place
// from being decoded while it has only its own reading (an add-on joined makes three), and it is not handed on to
// another output.
TEST(DecodeSection, AnEanReadingThatMayLackItsAddOnIsNeitherTrustedNorReused) {
  QV_QPWParameter parameters;
  const std::string json =
      test::MakeTemplate({.specification = R"("BarcodeFormatIds": ["BF_EAN_13"], "EnableAddOnCode": 1)"});
  ASSERT_EQ(parameters.InitParameterFromString(json.c_str()), kOk);
  ASSERT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
  const QVRef<QCR_BarcodeReaderTaskSetting> addOns = parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read");
  ASSERT_TRUE(addOns);
  const QVRect over{40, 40, 120, 60};
  for (const auto& [readings, marksDecoded] : {std::pair{1, false}, {3, true}}) {
    SectionRun run;
    run.taskSetting = addOns.get();
    const auto located = run.Located(family::kOneD, {50, 50, 100, 40});
    const auto earlier = run.AddEarlier(BF_EAN_13, "4006381333931", 90, over);
    for (int i = 0; i < readings; ++i)
      earlier->extendedResults.push_back(
          MakeRef<ExtendedDecodeBarcodeObject>(*earlier, intermediate_results::EBRT_STANDARD_RESULT));
    EXPECT_EQ(run.Execute(work_mode::kDirectBinarization, located), kOk);
    EXPECT_EQ(located->IsDecoded(), marksDecoded) << readings;
  }
  for (const auto& [format, needsDecoding] : {std::pair{BF_EAN_13, true}, {BF_CODE_128, false}}) {
    SectionRun run;
    run.AddEarlier(format, "4006381333931", 90, over)->SetTargetROIDefName("other");
    const auto cache = SourceImagePhaseCache::GetFromCachePool(*run.source);
    EXPECT_EQ(PushReusableDecodeResults(QV_Quad(CornersOf({50, 50, 100, 40})), run.output, *cache, *addOns),
              needsDecoding)
        << format;
  }
}

int g_askedCount = 0;
bool RecordCount(SectionOutputStruct&, const QV_TaskSettingBase&, int fallbackCount) {
  g_askedCount = fallbackCount;
  return false;
}

// The neural deblurring asks whether one result is enough; every other mode asks with no count of its own.
TEST(DecodeSection, TheNeuralDeblurringAsksWhetherOneResultIsEnough) {
  for (const auto& [mode, count] : {std::pair{work_mode::kDnnDeblur, 1}, {work_mode::kDeepAnalysis, INT_MAX}}) {
    SectionRun run;
    g_askedCount = 0;
    EXPECT_EQ(run.Execute(mode, run.Located(family::kQr, {50, 50, 100, 40}), RecordCount), kOk);
    EXPECT_EQ(g_askedCount, count) << mode;
  }
}

// A run writes its closing log line when it goes through, also for a barcode read already; a run out of time and a
// neural run without a restored area end without it.
TEST(DecodeSection, ARunCutShortWritesNoClosingLogLine) {
  const std::vector<std::string> both{std::string(kLogName) + " start", std::string(kLogName) + " end"};
  const std::vector<std::string> startOnly{std::string(kLogName) + " start"};
  {
    SectionRun run;
    const auto located = run.Located(family::kQr, {50, 50, 100, 40});
    located->SetDecoded();
    EXPECT_EQ(test::FunctionLogLines(
                  kLogName, [&] { run.Execute(work_mode::kDirectBinarization, located); }, 5),
              both);
  }
  {
    SectionRun run;
    const auto located = run.Located(family::kQr, {50, 50, 100, 40});
    EXPECT_EQ(test::FunctionLogLines(
                  kLogName, [&] { run.Execute(work_mode::kDnnDeblur, located); }, 5),
              startOnly);
    EXPECT_FALSE(located->IsDecoded()) << "no restored area, nothing read";
  }
  {
    SectionRun run(1);
    const auto located = run.Located(family::kQr, {50, 50, 100, 40});
    while (!run.source->IsCheckPointNeedExit()) {
    }
    int status = kOk;
    EXPECT_EQ(test::FunctionLogLines(
                  kLogName, [&] { status = run.Execute(work_mode::kDirectBinarization, located); }, 5),
              startOnly);
    EXPECT_EQ(status, kTimeout);
  }
}

// Nothing read at a narrow linear or postal area, in a task that reads two-track pharmacodes: the second track is
// looked for beside it. An area whose rows cross 30 runs or more is no track of one.
TEST(DecodeSection, LooksForASecondPharmacodeTrackBesideANarrowAreaLeftUnread) {
  struct Case {
    FormatFamily families;
    int runCount;
    bool twoTracksWanted;
    bool looksBeside;
  };
  const Case kCases[] = {
      {family::kOneD, -1, true, true},  // not counted
      {family::kOneD, 29, true, true}, {family::kOneD, 30, true, false},  {family::kPostal, 12, true, true},
      {family::kQr, 12, true, false},  {family::kOneD, 12, false, false},
  };
  for (const Case& c : kCases) {
    SectionRun run;
    run.setting.SetBarcodeFormatIds(c.twoTracksWanted ? BF_ONED | BF_PHARMACODE_TWO_TRACK : BF_ONED);
    const auto located = run.Located(c.families, {50, 50, 100, 40});
    located->oneD.runCount = c.runCount;
    EXPECT_EQ(run.Execute(work_mode::kDirectBinarization, located), kOk);
    EXPECT_EQ(located->pharmacodeTried.load(), c.looksBeside)
        << "families " << c.families << ", " << c.runCount << " runs, two tracks wanted " << c.twoTracksWanted;
  }
  // Scanning rows directly looks for no second track, and leaves it to be looked for in a later work mode.
  SectionRun run;
  run.setting.SetBarcodeFormatIds(BF_ONED | BF_PHARMACODE_TWO_TRACK);
  const auto located = run.Located(family::kOneD, {50, 50, 100, 40});
  EXPECT_EQ(run.Execute(work_mode::kDirectlyScan, located), kOk);
  EXPECT_FALSE(located->pharmacodeTried.load());
}

// A picture and the decoding tree of a template's task, which reads what it is given.
struct TreeRun : test::ImageTask {
  TreeRun(const test::Picture& shown, const std::string& json) : ImageTask(shown.gray), picture(shown) {
    EXPECT_EQ(parameters.InitParameterFromString(json.c_str()), kOk) << parameters.GetErrorString();
    EXPECT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
    setting = parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read");
    tree =
        CreateDecodeBarcodeSectionTree(*setting, "image", "read", *setting->GetSection(SectionType::BarcodeDecoding));
  }

  // A linear barcode located at the symbol's corners.
  QVRef<LocalizedBarcodeObject> Located(uint64_t wantedFormats) const {
    return test::LocatedOn(source, picture.corners, wantedFormats);
  }

  int Execute(const std::string& mode, const QVRef<LocalizedBarcodeObject>& located) {
    return ExecuteSection(*setting, QVParameterTreeView(*tree, mode), located, output);
  }

  test::Picture picture;
  QV_QPWParameter parameters;
  QVRef<QCR_BarcodeReaderTaskSetting> setting;
  std::unique_ptr<QVParameterTree> tree;
};

// Stacked tracks of a two-track pharmacode drawn by hand, each `kTrack` rows high, with a bar every `kPitch` columns:
// a track holds the bars whose digit has its bit. A pair of neighbouring tracks reads as one symbol.
constexpr int kPharmaPitch = 13, kPharmaBar = 7, kPharmaTrack = 27;

test::Picture DrawPharmacodeTracks(const std::vector<std::string>& tracks, QVPoint margin) {
  const int bars = static_cast<int>(tracks.front().size());
  QVMatrix gray(2 * margin.y + kPharmaTrack * static_cast<int>(tracks.size()), 2 * margin.x + kPharmaPitch * bars, 255);
  for (size_t track = 0; track < tracks.size(); ++track) {
    for (int bar = 0; bar < bars; ++bar) {
      if (tracks[track][bar] != '1') continue;
      gray.Fill(
          {margin.x + bar * kPharmaPitch, margin.y + static_cast<int>(track) * kPharmaTrack, kPharmaBar, kPharmaTrack},
          0);
    }
  }
  return {gray, CornersOf({margin.x, margin.y, kPharmaPitch * (bars - 1) + kPharmaBar, kPharmaTrack})};
}

// The value of two tracks read together: 1 for a bar on the lower one only, 2 on the upper one only, 3 on both.
std::string PharmacodeValue(const std::string& upper, const std::string& lower) {
  int value = 0;
  for (size_t bar = 0; bar < upper.size(); ++bar) value = 3 * value + (upper[bar] == '1' ? 2 : 0) + (lower[bar] == '1');
  return std::to_string(value);
}

// A located area over one track of a two-track pharmacode is read together with the track beside it: first the one
// beyond edge 0, then the one beyond edge 2. The area grows by 1.1 times its height on that side and by a tenth of
// its length at either end, which fits the image even where the symbol nearly touches its borders. A second call for
// the same located barcode reads nothing.
TEST(DecodeSection, ReadsTheTrackBesideALocatedPharmacodeTrackOnceFirstBeyondEdgeZero) {
  const std::string top = "1101001011", middle = "1111111111", bottom = "0110110010";
  const struct {
    const char* name;
    std::vector<std::string> tracks;
    int locatedTrack;
    std::string value;
    QVPoint margin{40, 40};
  } kCases[] = {
      {"blank above, the lower track below", {middle, bottom}, 0, PharmacodeValue(middle, bottom)},
      {"the upper track above, blank below", {top, middle}, 1, PharmacodeValue(top, middle)},
      {"tracks on both sides", {top, middle, bottom}, 1, PharmacodeValue(top, middle)},
      // 29 rows above the located track and 12 columns beyond its ends are all the image holds there.
      {"close to the borders", {top, middle}, 1, PharmacodeValue(top, middle), {14, 2}},
      // One row fewer above: the grown area leaves the image there, and below it as well, so nothing is read.
      {"one row short of the grown area", {top, middle}, 1, "", {14, 1}},
      // A column fewer than the tenth of the length, 12 pixels, at either end: the grown area leaves the image there.
      {"one column short of the grown area", {top, middle}, 1, "", {11, 2}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    test::Picture picture = DrawPharmacodeTracks(c.tracks, c.margin);
    for (QVPoint& corner : picture.corners) corner.y += c.locatedTrack * kPharmaTrack;
    TreeRun run(picture, test::MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_PHARMACODE_TWO_TRACK"])"}));
    const auto located = run.Located(BF_ONED | BF_PHARMACODE_TWO_TRACK);
    located->codeImage = test::Binary(picture);
    located->moduleSize = kPharmaBar;
    const QVParameterTreeView view(*run.tree, work_mode::kDirectBinarization);
    const LocatedBarcodeDecoder decoder(*run.setting, view);
    const QVRef<DecodeBarcodeObject> reading = DecodeTwoTrackPharmacodeBesideArea(decoder, *located);
    if (c.value.empty()) {
      EXPECT_FALSE(reading);
      continue;
    }
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->data.format, BF_PHARMACODE_TWO_TRACK);
    EXPECT_EQ(reading->data.text, c.value);
    EXPECT_FALSE(DecodeTwoTrackPharmacodeBesideArea(decoder, *located));
  }
}

// A sure reading has its composite partner looked for, and is the last one of its barcode to be.
TEST(DecodeSection, ASureReadingIsTheLastOfItsBarcodeToSeekACompositePartner) {
  TreeRun run(test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "QV-128"}, 3),
              test::MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_CODE_128", "BF_GS1_COMPOSITE"])"}));
  const auto located = run.Located(BF_CODE_128 | BF_GS1_COMPOSITE);
  EXPECT_EQ(run.Execute(work_mode::kDirectBinarization, located), kOk);
  const QVRef<DecodeBarcodeObject> reading = located->GetDecodeResult();
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->data.text, "QV-128");
  EXPECT_GT(reading->data.confidence, 30);
  EXPECT_TRUE(located->compositeTried);
}

// A located barcode is read only in the formats that both it and its task ask for: one whose formats share none with
// the task's still goes through the deblur modes, and reads nothing.
TEST(DecodeSection, ALocatedBarcodeIsReadOnlyInFormatsItAndItsTaskShare) {
  struct Case {
    const char* taskFormats;
    uint64_t wanted;
    bool read;
  };
  const Case kCases[] = {{R"(["BF_CODE_128"])", BF_CODE_128, true},
                         {R"(["BF_CODE_128"])", BF_CODE_39, false},
                         {R"(["BF_CODE_39"])", BF_CODE_128, false},
                         {R"(["BF_CODE_39", "BF_CODE_128"])", BF_CODE_128 | BF_EAN_13, true}};
  const test::Picture picture = test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "QV-128"}, 3);
  for (const Case& c : kCases) {
    TreeRun run(picture, test::MakeTemplate({.task = std::string(R"("BarcodeFormatIds": )") + c.taskFormats}));
    const auto located = run.Located(c.wanted);
    EXPECT_EQ(run.Execute(work_mode::kDirectBinarization, located), kOk);
    const QVRef<DecodeBarcodeObject> reading = located->GetDecodeResult();
    EXPECT_EQ(reading != nullptr, c.read) << c.taskFormats << " " << c.wanted;
    if (reading) EXPECT_EQ(reading->data.text, "QV-128");
  }
}

// The neural deblurring reads the restored area in place of the located one; a reading there settles the located
// barcode, which later work modes then pass over, and is placed on it.
TEST(DecodeSection, AReadingOfTheRestoredAreaSettlesTheLocatedBarcode) {
  const std::string folder = std::string(QUORVEX_SOURCE_DIR) + "/tests/models";
  std::string json = test::MakeTemplate(
      {.task = R"("BarcodeFormatIds": ["BF_CODE_128"])",
       .decodingStages = R"({"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": "DM_NEURAL_NETWORK", )"
                         R"("DeblurModelNameArray": ["WideDeblur"]}]})"});
  json.insert(1, R"("GlobalParameter": {"ModelFolder": ")" + folder + R"("}, )");
  TreeRun run(
      test::Blurred(test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "QV-128", .height = 15}, 4, 10), 1.5),
      json);
  const std::unique_ptr<test::DeblurRun> model = test::LoadDeblurModel();
  const auto located = run.Located(BF_CODE_128);
  located->deblurModels = model->holder;
  located->chosenForDeblurring = true;
  EXPECT_EQ(run.Execute(work_mode::kDnnDeblur, located), kOk);
  EXPECT_TRUE(located->IsDecoded());
  const QVRef<DecodeBarcodeObject> reading = located->GetDecodeResult();
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->data.text, "QV-128");
  EXPECT_EQ(reading->GetRegionImageInfo(), located->GetRegionImageInfo());
}

// A deblur-mode node reads a located barcode only on the image that the barcode is dark on; an area of marks is read
// in its own images by the node of the direct scan, whatever image it was found dark on. The template has the
// original image alone.
TEST(LocatedBarcodeDecoding, NodesServeAnAreaOnTheImageItIsDarkOnAndMarksOnAnyImage) {
  TreeRun run(test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "QV-128"}, 3),
              test::MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_CODE_128"])"}));
  using enum GrayscaleTransformationMode;
  const struct Case {
    const char* rule;
    GrayscaleTransformationMode foundOn;
    bool inverted;
    bool marks;
    bool read;         // a node gave a reading
    bool readAsMarks;  // the marks' attempt ran
  } kCases[] = {
      {"found dark on the original image", Original, false, false, true, false},
      {"found on the inverted image of an inverted area: dark on the original", Inverted, true, false, true, false},
      {"found on the inverted image: no original-image node serves it", Inverted, false, false, false, false},
      {"found on the original image of an inverted area: likewise", Original, true, false, false, false},
      {"marks found on the inverted image are still read", Inverted, false, true, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rule);
    const auto located = run.Located(BF_CODE_128);
    located->grayscaleMode = c.foundOn;
    located->inverted = c.inverted;
    if (c.marks) located->markBinaryImage = test::Binary(run.picture);
    // Marks have the one attempt of the direct scan's work mode.
    const QVParameterTreeView view(*run.tree, c.marks ? work_mode::kDirectlyScan : work_mode::kDirectBinarization);
    const LocatedBarcodeDecoder decoder(*run.setting, view);
    std::optional<QCRDecodeResultAndTransformMat> reading;
    const std::vector<std::string> marksAttempt = test::FunctionLogLines(
        "TryDecodeDPM", [&] { reading = decoder.DecodeLocalizedBarcode(located); }, 5);
    EXPECT_EQ(reading.has_value(), c.read);
    if (reading) EXPECT_EQ(reading->result->data.text, "QV-128");
    EXPECT_EQ(!marksAttempt.empty(), c.readAsMarks);
  }
}

// A composite drawn at three pixels a module, its located barcode over the whole symbol and the decoder of its task.
struct CompositeRun {
  static constexpr int kPixelsPerModule = 3;

  CompositeRun(int symbology, const std::string& primary)
      : run(test::DrawSymbol({.symbology = symbology,
                              .data = "[17]291231[10]AB12",
                              .option1 = 1,
                              .inputMode = GS1_MODE,
                              .primary = primary},
                             kPixelsPerModule),
            test::MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_ALL"])"})),
        view(*run.tree, work_mode::kDirectBinarization),
        decoder(*run.setting, view) {}

  // The located area reaches `modulesAbove` beyond the top of the symbol.
  QVRef<LocalizedBarcodeObject> Located(int modulesAbove) const {
    QuadPoints area = run.picture.corners;
    area[0].y = area[1].y = area[0].y - modulesAbove * kPixelsPerModule;
    const auto located = run.Located(BF_ALL);
    located->SetVertices(area);
    located->codeImage = test::Binary(run.picture);
    return located;
  }

  // A reading of the linear symbol, whose bars run from `top` to `bottom` across the symbol's width.
  QCRDecodeResultAndTransformMat Linear(uint64_t format, std::vector<uint8_t> bytes, int top, int bottom) const {
    const int left = run.picture.corners[3].x, right = run.picture.corners[2].x;
    const auto linear = MakeRef<DecodeBarcodeObject>();
    linear->InitWithFormat(run.source, run.source->GetImageInfo(), "", std::move(bytes),
                           QV_Quad(QuadPoints{{{left, top}, {right, top}, {right, bottom}, {left, bottom}}}), format,
                           kPixelsPerModule);
    return {linear, Matrix3()};
  }

  TreeRun run;
  QVParameterTreeView view;
  LocatedBarcodeDecoder decoder;
};

// An EAN or UPC reading that carries an add-on is no plain symbol of the kind a component is drawn over: only the
// plain one has its component looked for.
TEST(CompositeSearch, AnEanReadingWithAnAddOnSeeksNoComponent) {
  const CompositeRun composite(BARCODE_EANX_CC, "400638133393");
  const int bottom = composite.run.picture.corners[2].y - 8 * CompositeRun::kPixelsPerModule;  // above the guards
  const int top = test::TopOfRowsLike(composite.run.picture.gray, bottom);
  for (const uint64_t format : {BF_EAN_13, BF_EAN_13 | BF_TWO_DIGIT_ADD_ON, BF_EAN_13 | BF_FIVE_DIGIT_ADD_ON}) {
    const QVRef<DecodeBarcodeObject> joined = DecodeCompositeFromEanUpc(
        composite.decoder, composite.Linear(format, {'4'}, top, bottom), *composite.Located(0));
    EXPECT_EQ(joined != nullptr, format == BF_EAN_13) << std::hex << format;
    if (joined) EXPECT_EQ(joined->data.text, "|1729123110AB12");
  }
}

// A component is sought beside a linear reading that announces none only where the reading leaves more than a tenth
// of the located area's height free. The linear symbol takes 191 of the symbol's 212 rows: just over nine tenths.
TEST(CompositeSearch, ALinearSymbolFillingNineTenthsOfItsAreaHasNoComponentSought) {
  const CompositeRun composite(BARCODE_GS1_128_CC, "[01]20012345678909");
  const int bottom = composite.run.picture.corners[2].y, top = test::TopOfRowsLike(composite.run.picture.gray, bottom);
  const std::vector<uint8_t> gs1Bytes{kGroupSeparator, '0', '1'};
  for (const int modulesAbove : {0, 2}) {
    const QVRef<DecodeBarcodeObject> joined = DecodeCompositeFromLinear(
        composite.decoder, composite.Linear(BF_CODE_128, gs1Bytes, top, bottom), *composite.Located(modulesAbove));
    EXPECT_EQ(joined != nullptr, modulesAbove > 0) << modulesAbove << " modules above";
  }
}

// The component beside a linear reading is sought on every reading until one of confidence above 30 has had its turn,
// and never for a barcode that the fast scan located.
TEST(CompositeSearch, IsSoughtUntilAReadingAboveThirtyHasHadItsTurn) {
  const CompositeRun composite(BARCODE_GS1_128_CC, "[01]20012345678909");
  const int bottom = composite.run.picture.corners[2].y, top = test::TopOfRowsLike(composite.run.picture.gray, bottom);
  const QCRDecodeResultAndTransformMat reading =
      composite.Linear(BF_CODE_128, {kGroupSeparator, '0', '1'}, top, bottom);
  struct Case {
    int confidence;
    LocalizationMode localizationMode;
    bool firstJoined, tried, secondJoined;
  };
  const Case kCases[] = {
      {30, LM_CONNECTED_BLOCKS, true, false, true},
      {31, LM_CONNECTED_BLOCKS, true, true, false},
      {31, LM_ONED_FAST_SCAN, false, true, false},
  };
  for (const Case& c : kCases) {
    reading.result->SetConfidence(c.confidence);
    const auto located = composite.Located(2);
    located->localizationMode = c.localizationMode;
    EXPECT_EQ(TryCompositeDecode(composite.decoder, reading, *located) != nullptr, c.firstJoined) << c.confidence;
    EXPECT_EQ(located->compositeTried.load(), c.tried) << c.confidence;
    EXPECT_EQ(TryCompositeDecode(composite.decoder, reading, *located) != nullptr, c.secondJoined) << c.confidence;
  }
}

}  // namespace
}  // namespace quorvex::qcr
