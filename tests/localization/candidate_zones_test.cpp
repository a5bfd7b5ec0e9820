#include <gmock/gmock.h>

#include <filesystem>

#include "codemodel/decoded_barcode.h"
#include "codemodel/geometry.h"
#include "localization/candidate_zones.h"
#include "localization/code_range.h"
#include "localization/drivers.h"
#include "localization/localization_section.h"
#include "locators/lines/zone_line_locator.h"
#include "platform/analysis/predetect_regions.h"
#include "settings/registration.h"
#include "settings/stages.h"
#include "support/function_log.h"
#include "support/localization_run.h"
#include "support/located_barcodes.h"
#include "support/reading.h"
#include "support/scenes.h"
#include "support/symbols.h"
#include "support/temporary_directory.h"

namespace quorvex::qcr {
namespace {

using Size = std::pair<int, int>;  // rows, columns

// The sizes that a task of two format specifications allows, the first of them for `formats`.
QVRef<BarcodeSizeSettings> SizesOf(const std::string& formats, const std::string& options,
                                   const std::string& laterOptions = R"(["DMS_SQUARE_10_10"])") {
  const std::string text = R"({"PixweaveTemplates": [{"Name": "T", "TargetROIDefNames": ["image"]}],
      "TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],
      "BarcodeReaderTaskSettingOptions": [{"Name": "read", "BarcodeFormatSpecificationNameArray": ["first", "later"]}],
      "BarcodeFormatSpecificationOptions": [
        {"Name": "first", "BarcodeFormatIds": )" +
                           formats + R"(, "DataMatrixSizeOptions": )" + options + R"(},
        {"Name": "later", "BarcodeFormatIds": ["BF_DATAMATRIX"], "DataMatrixSizeOptions": )" +
                           laterOptions + "}]}";
  QV_QPWParameter parameters;
  EXPECT_EQ(parameters.InitParameterFromString(text), kOk) << parameters.GetErrorString();
  EXPECT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk) << parameters.GetErrorString();
  return MakeSizeSettings(*parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read"));
}

std::vector<Size> SizeList(const BarcodeSizeSettings& settings) {
  std::vector<Size> sizes;
  for (const auto& size : settings.dataMatrixSizes) sizes.emplace_back(size.rows, size.columns);
  return sizes;
}

TEST(CandidateZoneSizes, FollowTheFirstDataMatrixSpecificationInItsOrder) {
  const struct {
    const char* formats;
    const char* options;
    std::vector<Size> sizes;
    float ratio;
  } kCases[] = {
      // A category decides the ratio outright, whatever came before it; a size only ever lowers it.
      {R"(["BF_DATAMATRIX"])", R"(["DMS_RECTANGLE_8_18", "DMS_SQUARE"])", {{8, 18}, {2, -1}}, 1.0f},
      {R"(["BF_DATAMATRIX"])", R"(["DMS_SQUARE", "DMS_RECTANGLE_8_18"])", {{2, -1}, {8, 18}}, 8.0f / 18},
      {R"(["BF_DATAMATRIX"])", R"(["DMS_DEFAULT"])", {{0, -1}}, 0.25f},
      {R"(["BF_DATAMATRIX"])", R"(["DMS_ALL"])", {{1, -1}}, 1.0f / 18},
      {R"(["BF_DATAMATRIX"])", R"(["DMS_RECTANGLE"])", {{3, -1}}, 0.25f},
      {R"(["BF_DATAMATRIX"])", R"(["DMS_DMRE"])", {{4, -1}}, 1.0f / 18},
      {R"(["BF_DATAMATRIX"])",
       R"(["DMS_SQUARE_144_144", "DMS_RECTANGLE_16_48", "DMS_DMRE_26_64", "DMS_DMRE_8_48"])",
       {{144, 144}, {16, 48}, {26, 64}, {8, 48}},
       8.0f / 48},
      {R"(["BF_DATAMATRIX"])", R"(["DMS_SQUARE_144_144", "DMS_DMRE_26_64"])", {{144, 144}, {26, 64}}, 26.0f / 64},
      {R"(["BF_DATAMATRIX"])", R"(["DMS_RECTANGLE_8_18", "DMS_SQUARE_10_10"])", {{8, 18}, {10, 10}}, 8.0f / 18},
      // A specification without DataMatrix is passed over for the next one that has it.
      {R"(["BF_QR_CODE"])", R"(["DMS_RECTANGLE"])", {{10, 10}}, 1.0f},
  };
  for (const auto& c : kCases) {
    const auto settings = SizesOf(c.formats, c.options);
    EXPECT_THAT(SizeList(*settings), testing::ElementsAreArray(c.sizes)) << c.options;
    EXPECT_FLOAT_EQ(settings->minRowsToColumnsRatio, c.ratio) << c.options;
  }
}

TEST(CandidateZoneSizes, AreOpenWithoutADataMatrixSpecification) {
  // A task made in code has no specifications: nothing limits the sizes.
  const auto settings = MakeSizeSettings(QCR_BarcodeReaderTaskSetting());
  EXPECT_TRUE(settings->dataMatrixSizes.empty());
  EXPECT_EQ(settings->minRowsToColumnsRatio, 0.0f);
}

// A mode without a driver proposes nothing, and still logs the start and the end of its run.
TEST(CandidateZones, LogTheirRunAlsoForAModeWithoutDriver) {
  for (const char* mode : {"LM_CENTRE", "LM_CONNECTED_BLOCKS"}) {
    const auto lines = test::FunctionLogLines("DP_CandidateBarcodeZones::CalcEntityData()", [&] {
      test::Read(test::QrCode("logged").gray, {.localizationModes = std::string(R"({"Mode": ")") + mode + R"("})"});
    });
    EXPECT_THAT(lines, testing::ElementsAre("DP_CandidateBarcodeZones::CalcEntityData() start",
                                            "DP_CandidateBarcodeZones::CalcEntityData() end"))
        << mode;
  }
}

// The candidate-zone processor of one mode for a task of these formats, on one region of `image`; by default the
// lines mode's for a QR task.
LocalizationModeSetting ModeSetting(LocalizationMode mode, int scanDirection) {
  LocalizationModeSetting setting(mode);
  setting.scanDirection = scanDirection;
  return setting;
}

struct LinesZones {
  explicit LinesZones(const QVMatrix& image, SectionStopQuery stopQuery = nullptr, LocalizationMode mode = LM_LINES,
                      uint64_t formats = BF_QR_CODE, int scanDirection = LocalizationModeSetting::kBothWays)
      : run(image, 0, stopQuery) {
    EXPECT_EQ(parameters.InitParameterFromString(R"({"PixweaveTemplates": [{"Name": "Default"}]})"), kOk);
    EXPECT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
    auto& setting = *parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("qcr_task_default");
    setting.SetBarcodeFormatIds(formats);
    EXPECT_EQ(setting.GetStage<QCR_LocalizeCandidateBarcodesStage>(SectionType::BarcodeLocalization)
                  ->SetLocalizationModes({ModeSetting(mode, scanDirection)}),
              kOk);
    run.setting.SetBarcodeFormatIds(formats);
    run.decoder.sizeSettings = MakeSizeSettings(run.setting);
    tree = CreateLocalizedBarcodeSectionTree(setting, "image", "read",
                                             *setting.GetSection(SectionType::BarcodeLocalization));
    const auto nodes = tree->GetNodes<PN_CandidateBarcodeZones>();
    EXPECT_EQ(nodes.size(), 1u);
    zones = nodes.front()->GetData(run.region);
    run.decoder.transformedGray = zones->FindUpstream<DP_GrayTransformImage>();
    zones->SetDecoder(run.decoder);
  }

  QV_QPWParameter parameters;
  test::LocalizationRun run;
  std::unique_ptr<QVParameterTree> tree;
  QVRef<DP_CandidateBarcodeZones> zones;
};

// The lines driver binds its binary image to the areas that it assembles; an area already in the list keeps its own.
TEST(CandidateZones, TheLinesDriverGivesItsImageOnlyToTheAreasItAssembles) {
  const test::Picture picture = test::QrCode("lines");
  LinesZones lines(picture.gray);
  const QVRef<DP_CandidateBarcodeZones>& zones = lines.zones;

  const QVMatrix& binary = zones->TakeBinaryImage();
  const auto earlier = MakeRef<QCR_CodeArea>(binary.GetCols(), binary.GetRows());
  earlier->codeImage = QVMatrix(binary.GetRows(), binary.GetCols(), kPaper);
  zones->GetEntity().push_back(earlier);
  LocateByLines(*zones);
  const CodeAreaList& areas = zones->GetEntity();
  ASSERT_GT(areas.size(), 1u);
  EXPECT_NE(areas[0]->codeImage.SharedPixels(), binary.SharedPixels());
  for (size_t i = 1; i < areas.size(); ++i) EXPECT_EQ(areas[i]->codeImage.SharedPixels(), binary.SharedPixels()) << i;
}

// The lines driver's search lets linear bars run into other print as soon as one specification of a linear format has
// no vertical quiet zone, and looks for inverted DataMatrix marks as soon as one DataMatrix specification detects
// inversion; a specification of another format raises neither, whatever it says.
TEST(CandidateZones, TheLinesDriverRaisesEachFormatFlagOnlyForASpecificationOfItsFormat) {
  const struct {
    const char* specifications;
    bool withoutVerticalQuietZone;
    bool invertedDataMatrix;
  } kCases[] = {
      {R"({"BarcodeFormatIds": ["BF_CODE_128"], "HasVerticalQuietZone": 1},
          {"BarcodeFormatIds": ["BF_EAN_13"], "HasVerticalQuietZone": 0})",
       true, false},
      {R"({"BarcodeFormatIds": ["BF_CODE_128"], "HasVerticalQuietZone": 1})", false, false},
      {R"({"BarcodeFormatIds": ["BF_QR_CODE"], "HasVerticalQuietZone": 0, "AutoDetectColorInversion": 1})", false,
       false},
      {R"({"BarcodeFormatIds": ["BF_DATAMATRIX"], "AutoDetectColorInversion": 0},
          {"BarcodeFormatIds": ["BF_DATAMATRIX", "BF_QR_CODE"], "AutoDetectColorInversion": 1})",
       false, true},
      {R"({"BarcodeFormatIds": ["BF_DATAMATRIX"], "AutoDetectColorInversion": 0})", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.specifications);
    std::string names;
    std::string specifications = c.specifications;
    for (size_t at = 0, number = 0; (at = specifications.find('{', at)) != std::string::npos; ++number) {
      const std::string name = "s" + std::to_string(number);
      specifications.insert(at + 1, R"("Name": ")" + name + R"(", )");
      names += (names.empty() ? "\"" : ", \"") + name + "\"";
      ++at;
    }
    QV_QPWParameter parameters;
    ASSERT_EQ(parameters.InitParameterFromString(
                  R"({"PixweaveTemplates": [{"Name": "T", "TargetROIDefNames": ["image"]}],
                      "TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],
                      "BarcodeReaderTaskSettingOptions": [{"Name": "read", "BarcodeFormatSpecificationNameArray": [)" +
                  names + R"(]}], "BarcodeFormatSpecificationOptions": [)" + specifications + "]}"),
              kOk)
        << parameters.GetErrorString();
    ASSERT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk) << parameters.GetErrorString();
    const auto& setting = *parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read");
    const LineSearchOptions options = MakeLineSearchOptions(setting, *MakeSizeSettings(setting));
    EXPECT_EQ(options.withoutVerticalQuietZone, c.withoutVerticalQuietZone);
    EXPECT_EQ(options.invertedDataMatrix, c.invertedDataMatrix);
  }
}

// The debug image of the lines driver is written under its own name, when images are logged at level 1.
TEST(CandidateZones, TheLinesDriverWritesItsDebugImageUnderItsName) {
  const test::Picture picture = test::QrCode("drawn");
  LinesZones lines(picture.gray);
  lines.zones->TakeBinaryImage();
  const test::TemporaryDirectory directory;
  const std::string logs = directory.Path("logs");
  QVLog::InitLog(directory.Write("log.ini", "Level = 1\nMode=3\nDirectory=" + logs + "\n"));
  LocateByLines(*lines.zones);
  QVLog::OutputCacheLog();
  QVLog::SetLevel(0);
  ASSERT_FALSE(lines.zones->GetEntity().empty());
  EXPECT_TRUE(std::filesystem::exists(logs + "/[D270]Lines_Assembled_Zones.png"));
}

// Every region that the predetection proposes is judged; an accepted one becomes an area of any of the ten families,
// named by the statistics mode, whose corners are the first and the last pixel of the judged range. The bars beside
// the symbol are refused.
TEST(CandidateZones, TheStatisticsDriverAppendsAcceptedRegionsOverTheirJudgedRange) {
  const QVMatrix picture = test::DataMatrixBesideBars("Bay 12");
  LinesZones statistics(picture, nullptr, LM_STATISTICS, BF_DATAMATRIX);
  const QVMatrix& binary = statistics.zones->TakeBinaryImage();
  const std::vector<QuadPoints> regions = GetPredetectRegionsOfInterest(binary);
  ASSERT_EQ(regions.size(), 2u);
  std::vector<QVRect> accepted;
  for (const QuadPoints& region : regions) {
    const CodeRangeJudgement judgement =
        JudgeCodeRange(binary, BoundingRectOfPoints(region), CodeRowSearch::Contiguous);
    if (judgement.holdsCode) accepted.push_back(judgement.range);
  }
  ASSERT_EQ(accepted.size(), 1u);
  const QVRect range = accepted[0];
  ASSERT_LT(range.x, picture.GetCols() / 2);
  LocateByStatistics(*statistics.zones);
  const CodeAreaList& areas = statistics.zones->GetEntity();
  ASSERT_EQ(areas.size(), 1u);
  const int right = range.x + range.width - 1;
  const int bottom = range.y + range.height - 1;
  EXPECT_EQ(areas[0]->GetVertices(),
            (QuadPoints{{{range.x, range.y}, {right, range.y}, {right, bottom}, {range.x, bottom}}}));
  EXPECT_EQ(areas[0]->format.families, 0x3FFu);
  EXPECT_EQ(areas[0]->localizationMode, LM_STATISTICS);
  EXPECT_EQ(areas[0]->codeImage.SharedPixels(), binary.SharedPixels());
}

// The fast scan reads the enhanced grey image alone, so finding its zones leaves the binary image unmade; a mode that
// reads the binary image makes it, and the modes that look past text (statistics, lines, postal statistics) also make
// the binary image without its text, which the others leave unmade.
TEST(CandidateZones, EachModeMakesOnlyTheBinaryImagesItReads) {
  const test::Picture picture = test::QrCode("grey");
  const struct {
    LocalizationMode mode;
    bool makesBinary;
    bool makesTextRemoved;
  } kCases[] = {
      {LM_ONED_FAST_SCAN, false, false}, {LM_SCAN_DIRECTLY, true, false}, {LM_CONNECTED_BLOCKS, true, false},
      {LM_STATISTICS, true, true},       {LM_LINES, true, true},          {LM_STATISTICS_POSTAL_CODE, true, true}};
  for (const auto& c : kCases) {
    LinesZones zones(picture.gray, nullptr, c.mode, BF_CODE_128);
    zones.zones->GetEntityData();
    EXPECT_TRUE(zones.zones->FindUpstream<DP_EnhanceGrayImage>()->IsComputed()) << static_cast<int>(c.mode);
    EXPECT_EQ(zones.zones->FindUpstream<DP_BinarizeTextureImage>()->IsComputed(), c.makesBinary)
        << static_cast<int>(c.mode);
    EXPECT_EQ(zones.zones->FindUpstream<DP_TextFilteringImage>()->IsComputed(), c.makesTextRemoved)
        << static_cast<int>(c.mode);
  }
}

// The fast scan's column pass finds a code whose bars run along the rows as upright in its turned frame; the grouped
// candidate, a linear or DataBar area, is turned back with its angle: a quarter turn from the row pass's.
TEST(CandidateZones, TheFastScanTurnsTheAnglesOfItsColumnPassBack) {
  const struct {
    int degrees;
    int scanDirection;
    int angle;
  } kCases[] = {{0, LocalizationModeSetting::kRowsOnly, 0},
                {90, LocalizationModeSetting::kColumnsOnly, 90},
                {270, LocalizationModeSetting::kColumnsOnly, 90}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.degrees);
    const test::Picture picture = test::Turned(test::DrawSymbol({BARCODE_CODE128, "Columns"}, 3), c.degrees);
    LinesZones zones(picture.gray, nullptr, LM_ONED_FAST_SCAN, BF_CODE_128, c.scanDirection);
    const CodeAreaList& areas = zones.zones->GetEntityData();
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0]->format.families, family::kOneD | family::kDataBar);
    EXPECT_EQ(areas[0]->angle, c.angle);
  }
}

// A task that already has enough barcodes gets no proposals, though its mode has a driver. Otherwise every area
// takes a copy of the task's sizes of its own, so that a change to one area's sizes leaves the others as they were.
TEST(CandidateZones, ProposeNothingOnceTheTaskHasEnoughAndGiveEachAreaItsOwnSizes) {
  constexpr SectionStopQuery kEnough = [](SectionOutputStruct&, const QV_TaskSettingBase&, int) { return true; };
  const test::Picture picture = test::QrCode("sizes");
  for (const SectionStopQuery stopQuery : {kEnough, SectionStopQuery()}) {
    SCOPED_TRACE(stopQuery ? "enough" : "still wanted");
    LinesZones lines(picture.gray, stopQuery);
    const CodeAreaList& areas = lines.zones->GetEntityData();
    if (stopQuery) {
      EXPECT_TRUE(areas.empty());
      continue;
    }
    ASSERT_FALSE(areas.empty());
    for (size_t i = 0; i < areas.size(); ++i) {
      ASSERT_TRUE(areas[i]->sizeSettings) << i;
      EXPECT_NE(areas[i]->sizeSettings, lines.run.decoder.sizeSettings) << i;
      EXPECT_EQ(areas[i]->sizeSettings->minRowsToColumnsRatio, lines.run.decoder.sizeSettings->minRowsToColumnsRatio);
      for (size_t j = 0; j < i; ++j) EXPECT_NE(areas[i]->sizeSettings, areas[j]->sizeSettings) << i << j;
    }
  }
}

int g_postalStopQueries = 0;
int g_postalStopFrom = 0;  // the first query answered with a stop; 0 for none
bool StopFromTheGivenQuery(SectionOutputStruct&, const QV_TaskSettingBase&, int) {
  return g_postalStopFrom > 0 && ++g_postalStopQueries >= g_postalStopFrom;
}

// Two postal codes already located, one above the other, are not found again among their blocks, only among their
// lines, one line group each; once decoded, not among their lines either. A task of no postal format looks for none. A
// stop asked for between the two searches (the first query) ends the call there, with no end logged. A stop asked
// for during the search among the lines (the third query: one comes between the two searches, one before
// each group) hands on neither line area, though the first was located before it, and logs no end. A stop asked for
// once the first line area is handed on (the fourth query) keeps the second from being handed on or kept, and the end
// is logged. Each area handed on is marked as bounded by the postal statistics.
TEST(CandidateZones, PostalStatisticsSkipWhatWasFoundAndHandOnNoLineAreaAfterAStop) {
  const test::Picture symbol = test::DrawSymbol({BARCODE_POSTNET, "555551234"}, 5);
  const int rows = symbol.gray.GetRows();
  QVMatrix picture(2 * rows, symbol.gray.GetCols(), 255);
  picture.Paste(symbol.gray, {0, 0});
  picture.Paste(symbol.gray, {0, rows});
  const QuadPoints whole = test::CornersOf({0, 0, picture.GetCols(), picture.GetRows()});
  const std::vector<std::string> endLogged{"ReadPostalCodeByStatistic start", "ReadPostalCodeByStatistic end"};
  const struct {
    const char* what;
    int stopFrom;
    bool decoded;
    size_t areas;
    std::vector<std::string> logged;
    uint64_t formats = BF_POSTNET;
  } kCases[] = {
      {"located", 0, false, 2, endLogged},
      {"stopped before the lines", 1, false, 0, {"ReadPostalCodeByStatistic start"}},
      {"stopped among the lines", 3, false, 0, {"ReadPostalCodeByStatistic start"}},
      {"stopped while handing on the line areas", 4, false, 1, endLogged},
      {"decoded", 0, true, 0, endLogged},
      {"no postal format in the task", 0, false, 0, {"ReadPostalCodeByStatistic start"}, BF_CODE_128},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    g_postalStopQueries = 0;
    g_postalStopFrom = c.stopFrom;
    LinesZones postal(picture, StopFromTheGivenQuery, LM_STATISTICS_POSTAL_CODE, c.formats);
    SourceImagePhaseCache& cache = postal.run.decoder.GetPhaseCache();
    cache.AddRegionObject(test::LocatedOn(postal.run.source, whole, BF_POSTNET));
    if (c.decoded) {
      auto reading = MakeRef<DecodeBarcodeObject>();
      reading->InitWithFormat(nullptr, nullptr, "555551234", {}, QV_Quad(whole), BF_POSTNET, 2);
      cache.AddRegionObject(reading);
    }
    const auto lines = test::FunctionLogLines(
        "ReadPostalCodeByStatistic", [&] { ReadPostalCodeByStatistic(*postal.zones); }, 5);
    const CodeAreaList& areas = postal.zones->GetEntity();
    EXPECT_EQ(areas.size(), c.areas);
    for (const auto& area : areas) {
      EXPECT_EQ(area->localizationMode, LM_STATISTICS_POSTAL_CODE);
      EXPECT_TRUE(area->boundsSettled);
    }
    EXPECT_EQ(lines, c.logged);
  }
}

// A patch code is read from the whole binary image and published as decoded at once, the candidate list staying
// empty; not when the task does not read patch codes, nor once a patch code is cached for the image.
TEST(CandidateZones, PatchCodesArePublishedOnceAndOnlyWhereAsked) {
  const QVMatrix page = test::PatchCodePage();
  const struct {
    const char* what;
    uint64_t formats;
    bool cachedBefore;
    size_t cachedAfter;
  } kCases[] = {{"read", BF_PATCHCODE, false, 1},
                {"not asked for", BF_QR_CODE, false, 0},
                {"one already cached", BF_PATCHCODE, true, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The tree is made for a task without patch codes, which has this mode alone; the driver reads the formats of
    // the task it runs for.
    LinesZones patch(page, nullptr, LM_PATCH_CODE, BF_QR_CODE);
    patch.run.setting.SetBarcodeFormatIds(c.formats);
    if (c.cachedBefore) {
      auto reading = MakeRef<DecodeBarcodeObject>();
      reading->InitWithFormat(nullptr, nullptr, "Patch 2", {}, QV_Quad(test::CornersOf({30, 50, 100, 800})),
                              BF_PATCHCODE, 2);
      patch.run.decoder.GetPhaseCache().AddRegionObject(reading);
    }
    patch.zones->TakeBinaryImage();
    LocatePatchCode(*patch.zones);
    EXPECT_TRUE(patch.zones->GetEntity().empty());
    const DecodedBarcodeList cached = patch.run.decoder.GetCachedDecodedBarcodes();
    ASSERT_EQ(cached.size(), c.cachedAfter);
    if (!cached.empty()) EXPECT_EQ(cached.front()->GetFormat(), BF_PATCHCODE);
  }
}

// Answers with a stop once the row scan has left an area in the list.
const CodeAreaList* g_scannedAreas = nullptr;
bool StopOnceAnAreaIsListed(SectionOutputStruct&, const QV_TaskSettingBase&, int) {
  return g_scannedAreas && !g_scannedAreas->empty();
}

// The row scan marks the areas it leaves in the list as bounded once both passes are through; a stop within a row,
// right after an area is listed, leaves the areas found before it unmarked.
TEST(CandidateZones, TheRowScanMarksItsAreasBoundedOnlyWhenItRanThrough) {
  const QVMatrix picture = test::Code128("Marked").gray;
  for (const bool stopped : {false, true}) {
    LinesZones scan(picture, stopped ? StopOnceAnAreaIsListed : nullptr, LM_SCAN_DIRECTLY, BF_CODE_128);
    g_scannedAreas = &scan.zones->GetEntity();
    const CodeAreaList& areas = scan.zones->GetEntityData();
    g_scannedAreas = nullptr;
    ASSERT_EQ(areas.size(), 1u) << stopped;
    EXPECT_EQ(areas.front()->boundsSettled, !stopped) << stopped;
  }
}

}  // namespace
}  // namespace quorvex::qcr
