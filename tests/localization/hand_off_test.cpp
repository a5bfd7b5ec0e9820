#include <gmock/gmock.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codemodel/work_modes.h"
#include "localization/drivers.h"
#include "localization/duplicate_areas.h"
#include "localization/family_copies.h"
#include "localization/locater_base.h"
#include "localization/overlap_groups.h"
#include "platform/params/parameter_object.h"
#include "settings/registration.h"
#include "support/function_log.h"
#include "support/localization_run.h"
#include "support/located_barcodes.h"
#include "support/reading.h"
#include "support/router.h"
#include "support/scenes.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using test::CornersOf;
using test::Located;

QVRef<LocalizedBarcodeObject> HandOffDecoded(uint64_t format, const char* text, int confidence, QVRect place) {
  auto located = Located(family::kOneD, place);
  const auto result = MakeRef<DecodeBarcodeObject>();
  result->InitWithFormat(nullptr, nullptr, text, {}, *located, format, 2);
  result->SetConfidence(confidence);
  located->SetDecodeResult(result);
  return located;
}

constexpr QVRect kPlace{20, 20, 200, 80};
constexpr QVRect kNearly{22, 21, 200, 80};
constexpr QVRect kInside{60, 40, 80, 30};

// Counts the barcodes that the decoding attempts read, before the results are gathered.
class DecodedCount final : public CAbstractIntermediateResultReceiver {
 public:
  uint64_t GetObservedUnitTypes() const override { return IRUT_DECODED_BARCODES; }
  void OnUnitResultReceived(CIntermediateResultUnit* unit, const IntermediateResultExtraInfo* info) override {
    if (!info->isSectionLevelResult)
      count += dynamic_cast<const intermediate_results::CDecodedBarcodesUnit&>(*unit).GetCount();
  }
  int count = 0;
};

// A format leaves the formats still wanted once its specification's count is reached: areas located after that are
// not decoded for it, while the other formats are still read.
TEST(HandOff, StopsLookingForAFormatOnceItsSpecificationHasItsCount) {
  const QVMatrix sheet = test::Sheet({test::QrCode("first"), test::QrCode("second"), test::Code128("line")});
  const struct {
    int expected;
    int decoded;
  } kCases[] = {{1, 2}, {2, 3}, {3, 3}};
  for (const auto& [expected, decoded] : kCases) {
    const std::string specification =
        R"("BarcodeFormatIds": ["BF_QR_CODE"], "ExpectedBarcodesCount": )" + std::to_string(expected);
    DecodedCount receiver;
    const auto texts =
        test::Router(test::MakeTemplate({.specification = specification}), &receiver).Read(sheet).Texts();
    EXPECT_EQ(std::ranges::count(texts, "line"), 1) << expected;
    EXPECT_EQ(receiver.count, decoded) << expected;
  }
}

// The decoding work object of a task: it gives each located barcode the work modes named, and notes each run.
class DecodingWork final : public QV_WorkObjectBase {
 public:
  explicit DecodingWork(std::vector<std::string> modes) : m_modes(std::move(modes)) {}
  int ExecuteTask(QVWorkOutput* work, QVSemaphore*) override {
    ran.push_back(work->GetWorkMode());
    return 0;
  }
  QVRef<WorkModesStateObject> InitWorkModes(QVRegionObject& region) const override {
    return region.InitWorkModesState(0, m_modes);
  }
  std::vector<std::string> ran;

 private:
  std::vector<std::string> m_modes;
};

// A scheduler that counts how often localisation waits for it.
class WaitCount final : public ThreadSuspensionController {
 public:
  void Suspend(ThreadSuspendToken&) override { ++waits; }
  void Resume(ThreadSuspendToken&) override {}
  bool WaitsForEachArea() const override { return true; }
  int waits = 0;
};

// The section's image chain as far as the grayscale mode that the located barcodes take.
void SetImageChain(test::LocalizationRun& run) {
  const auto colour = MakeRef<DP_ColourImage>(run.source, run.source->GetImageInfo());
  const auto unscaled = MakeRef<DP_ColourImageAfterScaling>(colour, 1.0);
  const auto converted = MakeRef<DP_ColourConvertImage>(unscaled, QV_ColourConversionModeSetting{});
  run.decoder.transformedGray = MakeRef<DP_GrayTransformImage>(converted, GrayscaleTransformationMode::Original);
}

// A QR area in the middle of the run's image, with the images that the marks locator attaches.
QCR_CodeArea MarkedQrArea() {
  QCR_CodeArea area(400, 400);
  area.SetVertices(CornersOf({150, 150, 80, 80}));
  area.format.families = family::kQr;
  area.moduleSize = 2;
  area.codeImage = area.markBinaryImage = area.markGreyImage = QVMatrix(400, 400, kPaper);
  return area;
}

// Handed to decoding, the copies go to the section's results and the area is registered and marked; a section that
// follows takes the barcode whole, without its images; out of time, nothing is handed over, registered or marked.
TEST(HandOff, PublishesRegistersAndMarksAnAreaByWhatFollowsLocalization) {
  constexpr SectionStopQuery kOutOfTime = [](SectionOutputStruct&, const QV_TaskSettingBase&, int) { return true; };
  const struct {
    const char* road;
    bool sectionFollows;
    SectionStopQuery stopQuery;
    size_t handedOver;
    bool registered, imagesKept;
  } kCases[] = {{"decoding follows", false, nullptr, 1, true, true},
                {"a section follows", true, nullptr, 0, true, false},
                {"out of time", false, kOutOfTime, 0, false, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.road);
    test::LocalizationRun run(QVMatrix(400, 400, kPaper), 0, c.stopQuery);
    test::NoSection next(run.setting, run.tree);
    if (c.sectionFollows) run.section.SetNextProcessor(&next);
    const auto decoding = MakeRef<DecodingWork>(std::vector<std::string>{"A"});
    run.noWork.SetNextWorkObject(decoding);
    SetImageChain(run);
    QCR_CodeArea area = MarkedQrArea();
    const auto located = run.decoder.PublishLocatedArea(area, Matrix3());
    ASSERT_TRUE(located);
    EXPECT_EQ(run.output.GetSectionCache().GetResults(SectionType::BarcodeLocalization).size(), c.handedOver);
    EXPECT_EQ(decoding->ran.size(), c.handedOver);
    EXPECT_EQ(run.unit->GetElementsVec().size(), c.registered ? 1u : 0u);
    EXPECT_EQ(run.decoder.GetCachedLocatedBarcodes().size(), c.registered ? 1u : 0u);
    EXPECT_EQ(run.decoder.IsHandedOver(area), c.registered);
    for (const QVMatrix* image : {&located->codeImage, &located->markBinaryImage, &located->markGreyImage}) {
      EXPECT_EQ(image->empty(), !c.imagesKept);
    }
    EXPECT_EQ(located->GetTargetROIDefName(), "image");
    // The image's cache holds the copies handed to decoding, and the barcode itself where a section follows.
    if (c.registered) EXPECT_EQ(run.decoder.GetCachedLocatedBarcodes().front() == located, c.sectionFollows);
    // Decoding a copy marks the located barcode decoded too.
    for (const auto& copy :
         RegionsAs<LocalizedBarcodeObject>(run.output.GetSectionCache().GetResults(SectionType::BarcodeLocalization))) {
      EXPECT_FALSE(located->IsDecoded());
      copy->SetDecoded();
      EXPECT_TRUE(located->IsDecoded());
    }
  }
}

// Without a scheduler, up to 999 work modes run as they are offered, but neural deblurring waits for the section to
// run what is pending; a scheduler is offered every mode but that one, and localisation waits while decoding has one.
TEST(HandOff, RunsOrOffersEachWorkModeOfTheDecodingTask) {
  std::vector<std::string> thousand;
  for (int i = 0; i < 1000; ++i) thousand.push_back("M" + std::to_string(i));
  const struct {
    std::vector<std::string> modes;
    bool scheduled;
    std::vector<int> offered;  // the work-mode indexes offered to the scheduler
    size_t ranAtOnce, ranInAll;
    int waits;
  } kCases[] = {{{work_mode::kDnnDeblur, "A"}, false, {}, 1, 2, 0},
                {thousand, false, {}, 999, 1000, 0},
                {{"A", work_mode::kDnnDeblur, "B"}, true, {0, 2}, 0, 0, 1},
                // Neural deblurring alone leaves the scheduler nothing of this area that could end the wait.
                {{work_mode::kDnnDeblur}, true, {}, 0, 0, 0},
                {{}, true, {}, 0, 0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.modes.size() == 1000 ? "1000 modes" : testing::PrintToString(c.modes));
    WaitCount scheduler;
    test::LocalizationRun run(QVMatrix(400, 400, kPaper), 0, nullptr, c.scheduled ? &scheduler : nullptr);
    const auto decoding = MakeRef<DecodingWork>(c.modes);
    run.noWork.SetNextWorkObject(decoding);
    SetImageChain(run);
    QCR_CodeArea area = MarkedQrArea();
    run.decoder.PublishLocatedArea(area, Matrix3());
    EXPECT_EQ(decoding->ran.size(), c.ranAtOnce);
    if (!c.scheduled) {
      EXPECT_TRUE(std::ranges::find(decoding->ran, work_mode::kDnnDeblur) == decoding->ran.end());
    }
    EXPECT_TRUE(run.decoder.RunPendingWork());
    EXPECT_EQ(decoding->ran.size(), c.ranInAll);
    std::vector<int> offered;
    for (const QVWorkOutputAtom& atom : run.task.TakeWork()) {
      offered.push_back(atom.workModeIndex);
      EXPECT_EQ(atom.output->GetWorkMode(), c.modes[atom.workModeIndex]);
      EXPECT_EQ(atom.workObjectNumber, 1);
    }
    EXPECT_EQ(offered, c.offered);
    EXPECT_EQ(scheduler.waits, c.waits);
  }
}

TEST(DuplicateAreas, AreRefusedWhereASymbolWasReadOrTriedEnough) {
  const struct {
    const char* earlier;
    LocatedBarcodeList barcodes;
    QVRect place;
    bool isDuplicate;
  } kCases[] = {{"read", {HandOffDecoded(BF_CODE_128, "a", 80, kPlace)}, kInside, true},
                {"read elsewhere", {HandOffDecoded(BF_CODE_128, "a", 80, kPlace)}, {20, 200, 200, 80}, false},
                {"read weakly", {HandOffDecoded(BF_CODE_128, "a", 29, kPlace)}, kPlace, false},
                // A result of no counted confidence leaves the earlier barcode a mere try; one just above passes it.
                {"read at no counted confidence", {HandOffDecoded(BF_CODE_128, "a", 15, kPlace)}, kPlace, true},
                {"read just above it", {HandOffDecoded(BF_CODE_128, "a", 16, kPlace)}, kPlace, false},
                {"short ITF", {HandOffDecoded(BF_ITF, "1234", 80, kPlace)}, kPlace, false},
                {"ITF of five digits", {HandOffDecoded(BF_ITF, "12345", 80, kPlace)}, kPlace, true},
                // Either centre inside the other area will do, and a reading needs a quad of 20 square pixels.
                {"read in a small area within", {HandOffDecoded(BF_CODE_128, "a", 80, {100, 50, 6, 6})}, kPlace, true},
                {"read in a speck within", {HandOffDecoded(BF_CODE_128, "a", 80, {100, 50, 3, 3})}, kPlace, false},
                {"patch code around", {HandOffDecoded(BF_PATCHCODE, "p", 80, kPlace)}, kInside, false},
                {"tried exactly there", {Located(family::kOneD, kPlace)}, kPlace, true},
                {"tried as another family", {Located(family::kQr, kPlace)}, kPlace, false},
                {"tried nearby once", {Located(family::kOneD, kNearly)}, kPlace, false},
                {"tried nearby twice",
                 {Located(family::kOneD, kNearly), Located(family::kOneD, {20, 28, 200, 66})},
                 kPlace,
                 true},
                {"tried nearby once, then turned away there untried",
                 {Located(family::kOneD, kNearly), Located(family::kOneD, kNearly)},
                 kPlace,
                 false}};
  for (const auto& c : kCases) {
    const auto barcode = Located(family::kOneD, c.place);
    EXPECT_EQ(!CheckDuplicatedCodeArea(c.barcodes, QCR_BarcodeReaderTaskSetting(), *barcode), c.isDuplicate)
        << c.earlier;
  }

  // A fast-scan area is never turned away as a repeat of earlier areas: the comparison of areas stops at the first.
  const auto fastScan = Located(family::kOneD, kPlace);
  fastScan->localizationMode = LM_ONED_FAST_SCAN;
  const auto earlier =
      CheckDuplicatedCodeArea({Located(family::kOneD, kPlace)}, QCR_BarcodeReaderTaskSetting(), *fastScan);
  ASSERT_TRUE(earlier);
  EXPECT_EQ(earlier->families, family::kNone);
}

// Where EAN add-ons are read, an EAN or UPC reading says nothing of the area: its add-on may still be found there.
TEST(DuplicateAreas, PassOverAnEanReadingWhereAddOnsAreRead) {
  QV_QPWParameter parameters;
  ASSERT_EQ(parameters.InitParameterFromString(R"({"PixweaveTemplates": [{"Name": "T", "TargetROIDefNames": ["image"]}],
      "TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],
      "BarcodeReaderTaskSettingOptions": [{"Name": "read", "BarcodeFormatSpecificationNameArray": ["ean"]}],
      "BarcodeFormatSpecificationOptions": [{"Name": "ean", "BarcodeFormatIds": ["BF_EAN_13"], "EnableAddOnCode": 1}]})"),
            kOk);
  ASSERT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
  const auto task = parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read");
  ASSERT_TRUE(task);
  for (const auto& [format, isDuplicate] : {std::pair{BF_EAN_13, false}, std::pair{BF_CODE_128, true}}) {
    const auto barcode = Located(family::kOneD, kPlace);
    EXPECT_EQ(!CheckDuplicatedCodeArea({HandOffDecoded(format, "a", 80, kPlace)}, *task, *barcode), isDuplicate)
        << format;
  }
}

TEST(DuplicateAreas, LetARepeatShareTheFateOfTheFirst) {
  const auto first = Located(family::kQr, kNearly);
  const auto repeat = Located(family::kQr, kPlace);
  repeat->codeImageId = "another image";
  const auto earlier = CheckDuplicatedCodeArea({first}, QCR_BarcodeReaderTaskSetting(), *repeat);
  ASSERT_TRUE(earlier);
  EXPECT_EQ(earlier->families, family::kQr);
  EXPECT_EQ(earlier->familiesOnSameImage, family::kNone);
  EXPECT_EQ(repeat->repeatCount, 1);
  repeat->SetDecoded();
  EXPECT_TRUE(first->IsDecoded());
}

// The new area's line starts the check; each earlier area compared gets a plain line of its own.
TEST(DuplicateAreas, LogTheNewAreaAsTheStartOfTheCheckAndEachEarlierOneAfterIt) {
  const LocatedBarcodeList earlier = {Located(family::kQr, kNearly), Located(family::kOneD, kNearly)};
  const auto barcode = Located(family::kQr, kPlace);
  const std::vector<std::string> lines = test::FunctionLogLines(
      "isDuplicated", [&] { CheckDuplicatedCodeArea(earlier, QCR_BarcodeReaderTaskSetting(), *barcode); });
  const auto line = [](const char* role, const char* end) {
    return testing::MatchesRegex(std::string("isDuplicated, Decode CodeArea .+, ") + role + " .+, maxThreads 1" + end);
  };
  EXPECT_THAT(lines, ElementsAre(line("areaUnit", " start"), line("locResult", ""), line("locResult", "")));
}

// An earlier reading that counts is logged as such, and so is the repeat that it turns away; a patch code is only a
// place that was tried, and logs neither.
TEST(DuplicateAreas, LogAReadingThatCountsAndTheRepeatThatItTurnsAway) {
  const auto resultLines = [](const QVRef<LocalizedBarcodeObject>& earlier) {
    const auto barcode = Located(family::kOneD, kInside);
    std::vector<std::string> lines = test::FunctionLogLines(
        "", [&] { CheckDuplicatedCodeArea({earlier}, QCR_BarcodeReaderTaskSetting(), *barcode); }, 9);
    std::erase_if(lines, [](const std::string& line) { return line != "hasResult" && line != "duplicated"; });
    return lines;
  };
  EXPECT_THAT(resultLines(HandOffDecoded(BF_CODE_128, "a", 80, kPlace)), ElementsAre("hasResult", "duplicated"));
  EXPECT_THAT(resultLines(HandOffDecoded(BF_PATCHCODE, "p", 80, kPlace)), IsEmpty());
}

// A symbol read in an area that the network found about a quarter turn across the new one says nothing of it.
TEST(DuplicateAreas, PassOverANeuralAreaLyingCrosswise) {
  constexpr double kPi = 3.14159265358979;
  const auto turned = [](double degrees) {
    const auto barcode = HandOffDecoded(BF_CODE_128, "a", 80, kPlace);
    const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
    const auto corner = [&](double along, double across) {
      return QVPoint{static_cast<int>(std::lround(120 + along * c - across * s)),
                     static_cast<int>(std::lround(60 + along * s + across * c))};
    };
    barcode->SetVertices({{corner(-100, -40), corner(100, -40), corner(100, 40), corner(-100, 40)}});
    barcode->localizationMode = LM_NEURAL_NETWORK;
    return barcode;
  };
  const struct {
    int degrees;
    bool isDuplicate;
  } kCases[] = {{0, true},   {70, true},  {71, false},  {90, false},  {109, false}, {110, true},
                {180, true}, {250, true}, {251, false}, {289, false}, {290, true}};
  for (const auto& [degrees, isDuplicate] : kCases) {
    const auto barcode = Located(family::kOneD, kPlace);
    EXPECT_EQ(!CheckDuplicatedCodeArea({turned(degrees)}, QCR_BarcodeReaderTaskSetting(), *barcode), isDuplicate)
        << degrees;
  }
  const auto found = turned(90);
  found->localizationMode = LM_CONNECTED_BLOCKS;
  EXPECT_FALSE(CheckDuplicatedCodeArea({found}, QCR_BarcodeReaderTaskSetting(), *Located(family::kOneD, kPlace)));
}

// Two edges match within an angle limit, the middle of the shorter near the longer's line, and ranges that overlap
// on the longer's main axis.
TEST(DuplicateAreas, MatchEdgesThatLieAlongEachOtherWithinTheLimits) {
  const QV_LineSegmentEnhanced base({0, 0}, {1000, 0});
  const struct {
    const char* rule;
    QV_LineSegmentEnhanced other;
    bool overlaps;
  } kCases[] = {
      {"10 degrees apart", {{8, -87}, {992, 87}}, true},    {"11 degrees apart", {{10, -98}, {990, 98}}, false},
      {"4 pixels off", {{100, 4}, {900, 4}}, true},         {"5 pixels off", {{100, 5}, {900, 5}}, false},
      {"ranges that touch", {{1000, 0}, {1400, 0}}, false}, {"ranges that share a pixel", {{999, 0}, {1400, 0}}, true}};
  for (const auto& [rule, other, overlaps] : kCases) {
    EXPECT_EQ(IsEdgePairOverlapping(base, other, 5, 10), overlaps) << rule;
    EXPECT_EQ(IsEdgePairOverlapping(other, base, 5, 10), overlaps) << rule;
  }
}

TEST(DuplicateAreas, MatchTheEndsOfLinearCodesAlsoAfterHalfATurn) {
  const auto area = Located(family::kOneD, kPlace);
  const auto turned = Located(family::kOneD, {24, 60, 200, 80});
  turned->ReorderVertices(2);
  EXPECT_THAT(CountMatchingEdgesOfCodeAreas(*area, *turned).matched, ElementsAre(false, true, false, true));
  EXPECT_EQ(CountMatchingEdgesOfCodeAreas(*area, *Located(family::kOneD, {20, 100, 200, 80})).count, 0);

  // Without module sizes the tolerance is 8 hundredths of the first area's top edge: 16 pixels here.
  area->moduleSize = -1;
  for (const auto& [shift, count] : {std::pair{15, 2}, std::pair{17, 0}}) {
    const auto shifted = Located(family::kOneD, {20 + shift, 20, 200, 80});
    shifted->moduleSize = -1;
    EXPECT_EQ(CountMatchingEdgesOfCodeAreas(*area, *shifted).count, count) << shift;
  }
  // The tolerance is cut to whole pixels: modules of 1.4 pixels give 11 of 11.2, so ends 11 pixels apart are too far.
  area->moduleSize = 1.4f;
  for (const auto& [shift, count] : {std::pair{10, 2}, std::pair{11, 0}}) {
    const auto shifted = Located(family::kOneD, {20 + shift, 20, 200, 80});
    shifted->moduleSize = 1.4f;
    EXPECT_EQ(CountMatchingEdgesOfCodeAreas(*area, *shifted).count, count) << shift;
  }
}

TEST(FamilyCopies, PutDoubtfulBarsLastAndKeepThemWithDataBar) {
  using namespace family;
  const auto area = Located(kOneD | kQr | kDataMatrix | kPdf417, kPlace);
  EXPECT_THAT(ListFamiliesInDecodingOrder(*area), ElementsAre(kPdf417, kOneD, kDataMatrix, kQr));
  area->oneD.similarity = LineSimilarity::Weak;
  EXPECT_THAT(ListFamiliesInDecodingOrder(*area), ElementsAre(kPdf417, kDataMatrix, kQr, kOneD));
  area->format.families = kOneD | kDataBar | kAztec;
  EXPECT_THAT(ListFamiliesInDecodingOrder(*area), ElementsAre(kOneD | kDataBar, kAztec));
  area->format.families = kDotCode | kMicroQr | kMaxiCode | kAztec | kMicroPdf417 | kPdf417 | kPostal;
  EXPECT_THAT(ListFamiliesInDecodingOrder(*area),
              ElementsAre(kPostal, kPdf417, kMicroPdf417, kAztec, kMaxiCode, kMicroQr, kDotCode));
}

// The finder pattern is 70 pixels a side: 185 and 187 lie either side of 2.65 patterns.
// A located barcode of these families with these corners, on the image of a localisation run.
QVRef<LocalizedBarcodeObject> LocatedOn(const test::LocalizationRun& run, FormatFamily families,
                                        const QuadPoints& corners) {
  auto barcode = Located(families, {});
  barcode->SetSourceImageObject(run.source);
  barcode->InitQVRegionObject(run.source->GetImageInfo(), QV_Quad(corners));
  return barcode;
}

// A bent area gives no copy at all; a repeat's copies carry the earlier area's score, and so does the area itself,
// whether or not a copy is handed on.
TEST(FamilyCopies, ABentAreaGivesNoneAndARepeatTakesTheEarlierScore) {
  test::LocalizationRun run;
  const auto earlier = Located(family::kQr, kNearly);
  earlier->score = 40;
  SourceImagePhaseCache::GetFromCachePool(*run.source)->AddRegionObject(earlier);

  const auto bent = LocatedOn(run, family::kQr, {{{20, 20}, {220, 100}, {220, 20}, {20, 100}}});
  bent->score = 10;
  EXPECT_TRUE(SplitLocatedAreaByFamily(run.decoder, *bent).empty());
  EXPECT_EQ(bent->score, 10);

  const auto repeat = LocatedOn(run, family::kQr, CornersOf(kPlace));
  repeat->score = 10;
  for (const auto& copy : SplitLocatedAreaByFamily(run.decoder, *repeat)) {
    EXPECT_EQ(copy->score, 40);
    EXPECT_EQ(copy->repeatStatus, RepeatStatus::OnSameImage);
  }
  EXPECT_EQ(repeat->score, 40);

  // A repeat that sticks out of the 400-pixel image by more than a tenth is refused, and still takes the score.
  const auto outer = Located(family::kQr, {362, 21, 100, 80});
  outer->score = 60;
  SourceImagePhaseCache::GetFromCachePool(*run.source)->AddRegionObject(outer);
  const auto outside = LocatedOn(run, family::kQr, CornersOf({360, 20, 100, 80}));
  outside->score = 10;
  EXPECT_TRUE(SplitLocatedAreaByFamily(run.decoder, *outside).empty());
  EXPECT_EQ(outside->score, 60);
}

// A DotCode area starts at its corner nearest the origin and runs along its longer side first, in the region's
// coordinates; two corners in one place leave no area.
TEST(MarksAreas, StartAtTheCornerNearestTheOriginAlongTheLongerSide) {
  const struct {
    QuadPoints found;
    double factor;
    QuadPoints ordered;
  } kCases[] = {{{{{20, 10}, {80, 10}, {80, 40}, {20, 40}}}, 0.5, {{{10, 5}, {40, 5}, {40, 20}, {10, 20}}}},
                {{{{80, 40}, {20, 40}, {20, 10}, {80, 10}}}, 1, {{{20, 10}, {80, 10}, {80, 40}, {20, 40}}}},
                {{{{20, 10}, {30, 10}, {30, 90}, {20, 90}}}, 1, {{{30, 10}, {30, 90}, {20, 90}, {20, 10}}}},
                {{{{21, 11}, {25, 11}, {25, 15}, {21, 15}}}, 0.5, {{{11, 6}, {13, 6}, {13, 8}, {11, 8}}}}};
  for (const auto& c : kCases) {
    QCR_CodeArea area(200, 200);
    area.SetVertices(c.found);
    ASSERT_TRUE(OrderCorners(area, c.factor));
    EXPECT_EQ(area.GetVertices(), c.ordered);
  }
  QCR_CodeArea folded(200, 200);
  folded.SetVertices({{{20, 10}, {20, 10}, {80, 40}, {20, 40}}});
  EXPECT_FALSE(OrderCorners(folded, 1));
}

// Bars that may be a linear code or DataBar give one copy of both families, which no longer takes them for stacked
// rows.
TEST(FamilyCopies, LinearBarsAndDataBarGiveOneCopyNotTakenForStackedRows) {
  test::LocalizationRun run;
  const auto area = LocatedOn(run, family::kOneD | family::kDataBar, CornersOf(kPlace));
  area->scanRows.stacked = true;
  const auto copies = SplitLocatedAreaByFamily(run.decoder, *area);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0]->format.families, family::kOneD | family::kDataBar);
  EXPECT_FALSE(copies[0]->scanRows.stacked);
  EXPECT_FALSE(area->scanRows.stacked);
}

// A DataMatrix copy starts again at the corner that makes its solid sides the last two; the QR copy of the same area,
// its family unconfirmed, keeps the area's corners. Both copies may hold the formats of both families.
TEST(FamilyCopies, ASquareCodesCopyStartsAtTheCornerOfItsOwnFamily) {
  test::LocalizationRun run;
  const auto area = LocatedOn(run, family::kDataMatrix | family::kQr, CornersOf({20, 20, 100, 100}));
  area->dataMatrix.sides[0].type = SideType::Solid;
  area->dataMatrix.sides[1].type = SideType::Solid;
  const auto copies = SplitLocatedAreaByFamily(run.decoder, *area);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0]->format.families, family::kDataMatrix);
  EXPECT_EQ(copies[0]->GetVertex(0), area->GetVertex(2));
  EXPECT_EQ(copies[1]->format.families, family::kQr);
  EXPECT_EQ(copies[1]->GetVertex(0), area->GetVertex(0));
  for (const auto& copy : copies) EXPECT_EQ(copy->GetPossibleFormats(), BF_DATAMATRIX | BF_QR_CODE);

  // A confirmed QR Code whose first corner has no finder pattern starts again at the corner opposite it.
  const auto qr = LocatedOn(run, family::kQr, CornersOf({200, 200, 100, 100}));
  qr->format.SetConfirmed(family::kQr, true);
  for (int corner = 1; corner < 4; ++corner) qr->qr.finders[corner].score = 50;
  const auto qrCopies = SplitLocatedAreaByFamily(run.decoder, *qr);
  ASSERT_EQ(qrCopies.size(), 1u);
  EXPECT_EQ(qrCopies[0]->GetVertex(0), qr->GetVertex(2));
}

TEST(FinderPatternSizes, TellQrFromMicroQr) {
  const struct {
    QVRect symbol;
    int score;
    FormatFamily kept;
    QVPoint firstVertex;
  } kCases[] = {{{0, 0, 210, 210}, 90, family::kQr, {0, 0}},
                {{0, 0, 170, 170}, 90, family::kMicroQr, {170, 0}},
                {{0, 0, 185, 185}, 90, family::kMicroQr, {185, 0}},
                {{0, 0, 187, 187}, 90, family::kQr, {0, 0}},
                {{0, 0, 210, 210}, 50, family::kNone, {0, 0}},
                {{0, 0, 340, 210}, 90, family::kNone, {0, 0}},
                // Neighbouring edges exactly 1.5 times apart are still square enough.
                {{0, 0, 315, 210}, 90, family::kQr, {0, 0}}};
  for (const auto& c : kCases) {
    const auto area = Located(family::kAnyQr, c.symbol);
    area->qr.finders[1] = {.centre = {135, 35}, .corners = CornersOf({100, 0, 70, 70}), .score = c.score};
    CheckQRFinderPatternSizes(*area, 50);
    EXPECT_EQ(area->format.families, c.kept);
    EXPECT_EQ(area->GetVertex(0), c.firstVertex);
  }
}

// Of the barcodes that a deblur model serves: one for each symbol, the tallest of those that show it.
TEST(OverlapGroups, ChooseTheTallestBarcodeOfEachSymbol) {
  const struct {
    uint64_t modelFormats;
    std::vector<bool> chosen;
  } kCases[] = {{BF_ONED | BF_QR_CODE, {false, true, false, true, false, false}},
                {BF_ONED, {false, true, false, false, false, false}}};
  for (const auto& c : kCases) {
    const LocatedBarcodeList barcodes{
        Located(family::kOneD, {20, 40, 200, 20}), Located(family::kOneD, kPlace),
        Located(family::kOneD, {60, 44, 80, 10}),  Located(family::kQr, {300, 0, 90, 90}),
        Located(family::kQr, {302, 1, 90, 90}),    HandOffDecoded(BF_CODE_128, "a", 80, {0, 300, 90, 40})};
    for (const auto& barcode : barcodes) barcode->InitWorkModesState(0, {work_mode::kDnnDeblur});
    const QVRef<QV_ModelObject> model[] = {MakeRef<QV_DeblurModel>(QV_ModelConfig{.barcodeFormats = c.modelFormats})};
    const QCR_DnnModel models({}, WrapModels<QCR_DeblurModelWrapper>(model), nullptr);
    ChooseBarcodesForNeuralDeblurring(barcodes, QCR_BarcodeReaderTaskSetting(), &models);
    std::vector<bool> chosen;
    for (const auto& barcode : barcodes) chosen.push_back(barcode->chosenForDeblurring);
    EXPECT_EQ(chosen, c.chosen) << c.modelFormats;
  }
}

// Small scenes of located barcodes, in order; each marks what is chosen for deblurring and what has been checked.
TEST(OverlapGroups, JoinOrAbsorbBarcodesByTheirEdgesAndPassTheChoiceToTheTaller) {
  struct Spec {
    FormatFamily family;
    QVRect place;
    bool waits = true;                       // has the neural deblurring work mode
    uint64_t read = 0;                       // the format of a reading it has, if any
    int confidence = 80;                     // of that reading
    std::optional<QuadPoints> corners = {};  // in place of the rectangle
  };
  constexpr QVRect kHead{20, 20, 200, 40};
  const struct {
    const char* what;
    std::vector<Spec> specs;
    std::vector<bool> chosen, checked;
  } kCases[] = {
      // Ends 10 pixels apart: too far to join the head's group, near enough for both to be absorbed by it.
      {"taller absorbed", {{family::kOneD, kHead}, {family::kOneD, {10, 10, 220, 60}}}, {false, true}, {true, true}},
      {"one end shared", {{family::kOneD, kHead}, {family::kOneD, {30, 30, 400, 40}}}, {true, true}, {true, true}},
      {"apart, not waiting",
       {{family::kOneD, kHead}, {family::kOneD, {10, 20, 220, 40}, false}},
       {true, false},
       {true, false}},
      // Ends 2 pixels apart join the group; the choice goes only to a taller one that waits for deblurring.
      {"taller joins", {{family::kOneD, kHead}, {family::kOneD, {22, 10, 200, 60}}}, {false, true}, {true, true}},
      {"two taller join, the first takes the choice",
       {{family::kOneD, kHead}, {family::kOneD, {22, 10, 200, 60}}, {family::kOneD, {21, 0, 200, 80}}},
       {false, true, false},
       {true, true, true}},
      {"taller joins, not waiting",
       {{family::kOneD, kHead}, {family::kOneD, {22, 10, 200, 60}, false}},
       {true, false},
       {true, true}},
      // A linear head takes in ends less than three modules (6 pixels) from its own; a barcode that does not wait is
      // not absorbed by the head afterwards, so it stays unchecked when it did not join.
      {"ends 5 apart join",
       {{family::kOneD, kHead}, {family::kOneD, {25, 10, 200, 60}, false}},
       {true, false},
       {true, true}},
      {"ends 6 apart stay apart",
       {{family::kOneD, kHead}, {family::kOneD, {26, 10, 200, 60}, false}},
       {true, false},
       {true, false}},
      // Ends 2 pixels apart but 4 degrees off the head's stay apart: a linear head takes in ends within 3 degrees.
      {"ends 4 degrees off stay apart",
       {{family::kOneD, kHead},
        {family::kOneD, {}, false, 0, 80, QuadPoints{{{20, 10}, {220, 10}, {224, 70}, {24, 70}}}}},
       {true, false},
       {true, false}},
      // A square code inside a square head whose edges all differ joins only where later barcodes side with the
      // head's edges; with none, the votes are even and it stays apart.
      {"inside a square head, no votes",
       {{family::kQr, {300, 0, 90, 90}}, {family::kQr, {330, 30, 30, 30}, false}},
       {true, false},
       {true, false}},
      {"inside a square head, a later one sides with the head",
       {{family::kQr, {300, 0, 90, 90}},
        {family::kQr, {330, 30, 30, 30}, false},
        {family::kQr, {302, 1, 90, 90}, false}},
       {true, false, false},
       {true, true, true}},
      // Corners each less than 5 pixels from the head's join it, though one edge is tilted too far to match.
      {"corners 4 from a square head's",
       {{family::kQr, {300, 0, 40, 40}},
        {family::kQr, {}, false, 0, 80, QuadPoints{{{300, 4}, {340, -4}, {340, 40}, {300, 40}}}}},
       {true, false},
       {true, true}},
      {"a corner 5 from a square head's",
       {{family::kQr, {300, 0, 40, 40}},
        {family::kQr, {}, false, 0, 80, QuadPoints{{{300, 5}, {340, -4}, {340, 40}, {300, 40}}}}},
       {true, false},
       {true, false}},
      // Any reading, even one below the least confidence, keeps a barcode out of a linear head's group.
      {"read at 29 beside a linear head",
       {{family::kOneD, kHead}, {family::kOneD, {22, 10, 200, 60}, false, BF_CODE_128, 29}},
       {true, false},
       {true, false}},
      {"read inside a PDF417",
       {{family::kPdf417, {0, 0, 300, 120}}, {family::kPdf417, {40, 30, 100, 40}, true, BF_PDF417}},
       {true, false},
       {true, false}},
      // A reading below the format's least confidence (30 by default) leaves a barcode unread.
      {"read at 30 inside a PDF417",
       {{family::kPdf417, {0, 0, 300, 120}}, {family::kPdf417, {40, 30, 100, 40}, true, BF_PDF417, 30}},
       {true, false},
       {true, false}},
      {"read at 29 inside a PDF417",
       {{family::kPdf417, {0, 0, 300, 120}}, {family::kPdf417, {40, 30, 100, 40}, false, BF_PDF417, 29}},
       {true, false},
       {true, true}},
      {"unread beside a PDF417",
       {{family::kPdf417, {0, 0, 300, 120}}, {family::kPdf417, {280, 30, 100, 40}, false}},
       {true, false},
       {true, false}},
      {"unread inside a PDF417",
       {{family::kPdf417, {0, 0, 300, 120}}, {family::kPdf417, {40, 30, 100, 40}, false}},
       {true, false},
       {true, true}},
      // A PDF417 head takes in only barcodes that share a family with it.
      {"unread QR code inside a PDF417",
       {{family::kPdf417, {0, 0, 300, 120}}, {family::kQr, {40, 30, 60, 60}, false}},
       {true, false},
       {true, false}},
  };
  const QVRef<QV_ModelObject> model[] = {MakeRef<QV_DeblurModel>(QV_ModelConfig{.barcodeFormats = BF_ALL})};
  const QCR_DnnModel models({}, WrapModels<QCR_DeblurModelWrapper>(model), nullptr);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    LocatedBarcodeList barcodes;
    for (const Spec& spec : c.specs) {
      auto barcode =
          spec.read ? HandOffDecoded(spec.read, "x", spec.confidence, spec.place) : Located(spec.family, spec.place);
      barcode->format.families = spec.family;
      if (spec.corners) barcode->SetVertices(*spec.corners);
      barcode->InitWorkModesState(
          0, spec.waits ? std::vector<std::string>{work_mode::kDnnDeblur} : std::vector<std::string>{"OTHER"});
      barcodes.push_back(barcode);
    }
    ChooseBarcodesForNeuralDeblurring(barcodes, QCR_BarcodeReaderTaskSetting(), &models);
    std::vector<bool> chosen, checked;
    for (const auto& barcode : barcodes) {
      chosen.push_back(barcode->chosenForDeblurring);
      checked.push_back(barcode->overlapChecked);
    }
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(checked, c.checked);
  }
}

// A linear barcode inside a larger checked one is deblurred on its own only when the linear localization model finds
// an area about it whose ends are its own; the test models give fixed regions of their input.
TEST(OverlapGroups, KeepALinearBarcodeInsideAnotherApartWhenTheLocalizationModelFindsItAlone) {
  QV_QPWParameter parameters;
  const std::string folder = std::string(QUORVEX_SOURCE_DIR) + "/tests/models";
  ASSERT_EQ(parameters.InitParameterFromString(R"({"GlobalParameter": {"ModelFolder": ")" + folder +
                                               R"("}, "PixweaveTemplates": [{"Name": "Default"}]})"),
            0);
  const QVRef<QV_ModelObject> deblur[] = {MakeRef<QV_DeblurModel>(QV_ModelConfig{.barcodeFormats = BF_ONED})};
  // The inner barcode's crop is 256 x 128 pixels at (29, 29), the judges' input: the accepting one finds x 49 to 265
  // there, which meets both its ends.
  const SavedGrayscale gray{QVMatrix(300, 400, 255), Matrix3()};
  const struct {
    const char* judge;
    bool innerChosen;
  } kCases[] = {{nullptr, false}, {"OneDJudgeAccepts", true}, {"OneDJudgeRejects", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.judge ? c.judge : "no judge");
    std::vector<QVRef<QCR_LocalizationModelWrapper>> judges;
    if (c.judge) {
      const QVRef<QV_ModelObject> model[] = {parameters.GetModel(c.judge)};
      judges = WrapModels<QCR_LocalizationModelWrapper>(model);
      ASSERT_EQ(judges.size(), 1u);
    }
    const QCR_DnnModel models(judges, WrapModels<QCR_DeblurModelWrapper>(deblur), nullptr);
    const LocatedBarcodeList barcodes{Located(family::kOneD, {20, 20, 360, 260}),
                                      Located(family::kOneD, {50, 50, 214, 86})};
    for (const auto& barcode : barcodes) barcode->InitWorkModesState(0, {work_mode::kDnnDeblur});
    ChooseBarcodesForNeuralDeblurring(barcodes, QCR_BarcodeReaderTaskSetting(), &models, gray);
    EXPECT_TRUE(barcodes[0]->chosenForDeblurring);
    EXPECT_EQ(barcodes[1]->chosenForDeblurring, c.innerChosen);
    EXPECT_TRUE(barcodes[1]->overlapChecked);
  }
  // Near the image's left side the crop is cut short, so the area that the judge finds starts the farther from the
  // barcode's left end the nearer that end lies to the side: from x 20 it still confirms the barcode, from x 10, more
  // than four modules off, it does not.
  const QVRef<QV_ModelObject> accepts[] = {parameters.GetModel("OneDJudgeAccepts")};
  const QCR_DnnModel models(WrapModels<QCR_LocalizationModelWrapper>(accepts),
                            WrapModels<QCR_DeblurModelWrapper>(deblur), nullptr);
  for (const auto& [left, innerChosen] : {std::pair{20, true}, std::pair{10, false}}) {
    SCOPED_TRACE(testing::Message() << "inner barcode from x " << left);
    const LocatedBarcodeList barcodes{Located(family::kOneD, {-12, 20, 400, 260}),
                                      Located(family::kOneD, {left, 50, 214, 86})};
    for (const auto& barcode : barcodes) barcode->InitWorkModesState(0, {work_mode::kDnnDeblur});
    ChooseBarcodesForNeuralDeblurring(barcodes, QCR_BarcodeReaderTaskSetting(), &models, gray);
    EXPECT_EQ(barcodes[1]->chosenForDeblurring, innerChosen);
  }
}

}  // namespace
}  // namespace quorvex::qcr
