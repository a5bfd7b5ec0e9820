#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/imaging/matrix.h"
#include "quorvex/barcode_format.h"
#include "support/function_log.h"
#include "support/reading.h"
#include "support/router.h"
#include "support/scenes.h"
#include "support/symbols.h"

namespace quorvex::test {
namespace {

TEST(ScanDirectlyAlone, ReadsEveryFamilyThatARowGivesAway) {
  const std::vector<int> anyAngle{0, 25, 90, 160, 230, 285};
  const std::vector<int> offDiagonal{0, 25, 90, 160, 285};  // the scan often misses a square bullseye on its corner
  const std::vector<int> nearlyUpright{0, 8, 90, 185, 270};
  const std::vector<int> upright{0, 90, 180, 270};
  const struct {
    SymbolRequest request;
    uint64_t format;
    std::string text;
    std::vector<int> angles;
    int pixelsPerModule = 4;
  } kCases[] = {
      {{BARCODE_CODE128, "Direct scan"}, BF_CODE_128, "Direct scan", anyAngle},
      {{BARCODE_EANX, "400638133393"}, BF_EAN_13, "4006381333931", anyAngle},
      {{BARCODE_DBAR_LTD, "1501234567890"}, BF_GS1_DATABAR_LIMITED, "15012345678907", nearlyUpright},
      {{BARCODE_PDF417, "Start and stop patterns"}, BF_PDF417, "Start and stop patterns", nearlyUpright},
      {{BARCODE_QRCODE, "Three finder patterns"}, BF_QR_CODE, "Three finder patterns", anyAngle},
      {{BARCODE_MICROQR, "One pattern"}, BF_MICRO_QR, "One pattern", anyAngle},
      {{BARCODE_DATAMATRIX, "Timing side"}, BF_DATAMATRIX, "Timing side", upright},
      {{BARCODE_AZTEC, "Two dark rings"}, BF_AZTEC, "Two dark rings", offDiagonal},
      {{.symbology = BARCODE_AZTEC, .data = "Full range", .option2 = 9}, BF_AZTEC, "Full range", offDiagonal},
      {{BARCODE_MAXICODE, "BULLSEYE"}, BF_MAXICODE, "BULLSEYE", anyAngle, 2},
      {{BARCODE_POSTNET, "555551234"}, BF_POSTNET, "5555512345", nearlyUpright},
  };
  const TemplateParts parts{.task = R"("BarcodeFormatIds": ["BF_DEFAULT", "BF_POSTALCODE"])",
                            .localizationModes = R"({"Mode": "LM_SCAN_DIRECTLY", "ScanStride": 3})"};
  for (const auto& c : kCases) {
    for (const int angle : c.angles) {
      SCOPED_TRACE(testing::Message() << c.text << " at " << angle);
      const Readings readings = Read(Turned(DrawSymbol(c.request, c.pixelsPerModule), angle).gray, parts);
      EXPECT_THAT(TextsOf(readings), testing::ElementsAre(c.text));
      for (const Reading& reading : readings) EXPECT_EQ(reading.format, c.format);
    }
  }
}

// Each row that finds an area says so at level 9; bars across the whole image are met first in the middle row.
TEST(ScanDirectlyAlone, LogsTheRowThatFindsAnArea) {
  const Picture picture = DrawSymbol({.symbology = BARCODE_CODE128, .data = "Logged", .height = 60}, 2);
  const std::string mode = R"({"Mode": "LM_SCAN_DIRECTLY", "ScanDirection": 2, "ScanStride": 3})";
  const auto lines = FunctionLogLines(
      "DirectScan Dectected Success Row",
      [&] {
        Router router(MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_CODE_128"])", .localizationModes = mode}));
        EXPECT_THAT(router.Read(picture.gray).Texts(), testing::ElementsAre("Logged"));
      },
      9);
  const int middle = picture.gray.GetRows() / 3 / 2 * 3 - 1;
  EXPECT_THAT(lines, testing::ElementsAre("DirectScan Dectected Success Row : " + std::to_string(middle)));
}

// A barcode that an earlier mode has read is kept out of the scan: a second scan of the same code meets nothing.
TEST(ScanDirectlyAlone, ScansNoRowThroughABarcodeReadBefore) {
  const Picture picture = DrawSymbol({.symbology = BARCODE_CODE128, .data = "Once", .height = 60}, 2);
  const std::string modes = R"({"Mode": "LM_SCAN_DIRECTLY", "ScanDirection": 2, "ScanStride": 3},
                               {"Mode": "LM_SCAN_DIRECTLY", "ScanDirection": 2, "ScanStride": 4})";
  const auto lines = FunctionLogLines(
      "DirectScan Dectected Success Row",
      [&] {
        Router router(MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_CODE_128"], "ExpectedBarcodesCount": 2)",
                                    .localizationModes = modes}));
        EXPECT_THAT(router.Read(picture.gray).Texts(), testing::ElementsAre("Once"));
      },
      9);
  EXPECT_EQ(lines.size(), 1u);
}

// After an area the same row is scanned on to the right of it, so two codes side by side are both met in one row.
TEST(ScanDirectlyAlone, ScansARowOnPastTheAreaItFound) {
  const Picture code = DrawSymbol({.symbology = BARCODE_CODE128, .data = "Twin", .height = 60}, 2);
  const QVMatrix sheet = Sheet({code, code});
  const std::string mode = R"({"Mode": "LM_SCAN_DIRECTLY", "ScanDirection": 2, "ScanStride": 3})";
  const auto lines = FunctionLogLines(
      "DirectScan Dectected Success Row",
      [&] {
        Router router(MakeTemplate(
            {.task = R"("BarcodeFormatIds": ["BF_CODE_128"], "ExpectedBarcodesCount": 2)", .localizationModes = mode}));
        EXPECT_THAT(router.Read(sheet).Texts(), testing::ElementsAre("Twin", "Twin"));
      },
      9);
  const std::string middle = "DirectScan Dectected Success Row : " + std::to_string(sheet.GetRows() / 3 / 2 * 3 - 1);
  EXPECT_THAT(lines, testing::ElementsAre(middle, middle));
}

// A trusted reading from the runs of the scan says so even at the lowest level; an area whose bounds are searched
// instead says at level 1 whether they were found.
TEST(ScanDirectlyAlone, LogsHowTheBoundsOfAnAreaWereSettled) {
  const struct {
    const char* name;
    std::string specification;
    int level;
    std::string prefix;
    std::vector<std::string> lines;
  } kCases[] = {
      {"trusted", "", 0, "ScanDirectly", {"ScanDirectly decode directly successfully without finding boundary."}},
      {"too many bars", RangeFilter("BarcodeZoneBarCount", 5, 10), 1, "IsFoundBoundary", {"IsFoundBoundary  1"}},
  };
  for (const auto& c : kCases) {
    const auto lines = FunctionLogLines(
        c.prefix,
        [&] {
          Router router(MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_EAN_13"])",
                                      .specification = c.specification,
                                      .localizationModes = R"({"Mode": "LM_SCAN_DIRECTLY", "ScanDirection": 2})"}));
          EXPECT_THAT(router.Read(DrawSymbol({BARCODE_EANX, "400638133393"}, 2).gray).Texts(),
                      testing::ElementsAre("4006381333931"));
        },
        c.level);
    EXPECT_THAT(lines, testing::ElementsAreArray(c.lines)) << c.name;
  }
}

// A QR symbol of which only two finder patterns are left: the scan takes them for an area, yet no bounds are found.
QVMatrix TwoFinderPatternsAlone() {
  QVMatrix modules = EncodeModules({BARCODE_QRCODE, "Three finder patterns"});
  const int n = modules.GetRows();
  for (int row = 0; row < n; ++row) {
    for (int column = 0; column < n; ++column) {
      if (row >= 8 || (column >= 8 && column < n - 8)) modules.at(column, row) = kPaper;
    }
  }
  return DrawModules(modules, 4).gray;
}

// Every area that a row finds is logged with its family word before its bounds are settled. A reading of its scanned
// runs is logged next; bounds that are searched are logged before and after, with whether they were found. A postal
// code that decoding has read as it was found, or a reading of the runs that is trusted, needs no bounds.
TEST(ScanDirectlyAlone, LogsEachStepOfSettlingAnAreasBounds) {
  const std::vector<std::string> kSteps{"DirectScan CodeArea Before FindBound",
                                        "1Decode CodeArea",
                                        "2Decode CodeArea",
                                        "3Decode CodeArea",
                                        "IsFoundBoundary",
                                        "DetectedCodeBound"};
  const QVMatrix ean = DrawSymbol({BARCODE_EANX, "400638133393"}, 2).gray;
  const struct {
    const char* name;
    QVMatrix image;
    std::string formats, specification, family;
    std::vector<std::string> steps;
  } kCases[] = {
      {"trusted reading", ean, "BF_EAN_13", "", "1", {kSteps[0], kSteps[1]}},
      {"reading refused by the bar count",
       ean,
       "BF_EAN_13",
       RangeFilter("BarcodeZoneBarCount", 5, 10),
       "1",
       {kSteps[0], kSteps[1], kSteps[2], kSteps[3], "IsFoundBoundary  1", kSteps[5]}},
      {"postal code read", DrawSymbol({BARCODE_POSTNET, "555551234"}, 4).gray, "BF_POSTALCODE", "", "512", {kSteps[0]}},
      {"no bounds",
       TwoFinderPatternsAlone(),
       "BF_QR_CODE",
       "",
       "8",
       // one area for each pattern
       {kSteps[0], kSteps[2], kSteps[3], "IsFoundBoundary  0", kSteps[5], kSteps[0], kSteps[2], kSteps[3],
        "IsFoundBoundary  0", kSteps[5]}},
  };
  // The steps logged up to `level`. The two lines that carry a value are checked whole, the others by their label.
  const auto stepsLogged = [&](const auto& c, int level) {
    const std::vector<std::string> lines = FunctionLogLines(
        "",
        [&] {
          Router router(MakeTemplate({.task = R"("BarcodeFormatIds": [")" + c.formats + R"("])",
                                      .specification = c.specification,
                                      .localizationModes = R"({"Mode": "LM_SCAN_DIRECTLY", "ScanDirection": 2})"}));
          router.Read(c.image);
        },
        level);
    std::vector<std::string> steps;
    for (const std::string& line : lines) {
      const auto step = std::ranges::find_if(kSteps, [&](const std::string& s) { return line.starts_with(s); });
      if (step == kSteps.end()) continue;
      if (step == kSteps.begin()) EXPECT_THAT(line, testing::EndsWith(", locatedType " + c.family)) << c.name;
      steps.push_back(line.starts_with(kSteps[4]) ? line : *step);
    }
    return steps;
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(stepsLogged(c, 9), c.steps) << c.name;
    // The first and the last step are logged at level 9 alone, the others from level 1 on.
    std::vector<std::string> belowNine = c.steps;
    std::erase_if(belowNine, [&](const std::string& step) { return step == kSteps[0] || step == kSteps[5]; });
    EXPECT_EQ(stepsLogged(c, 8), belowNine) << c.name;
  }
}

// Counts the located barcodes that decoding has finished with in vain.
class DecodingCounter final : public CAbstractIntermediateResultReceiver {
 public:
  uint64_t GetObservedUnitTypes() const override { return IRUT_DECODED_BARCODES; }
  void OnUnitResultReceived(CIntermediateResultUnit* unit, const IntermediateResultExtraInfo* info) override {
    const auto* decoded = dynamic_cast<const qcr::intermediate_results::CDecodedBarcodesUnit*>(unit);
    if (info->isSectionLevelResult && decoded && decoded->GetCount() == 0) ++unread;
  }

  int unread = 0;
};

// A barcode that the scan has read well from its own runs needs no bounds, and is not handed to decoding again.
TEST(ScanDirectlyAlone, TrustsWhatItReadFromTheRowsOfTheScan) {
  const struct {
    SymbolRequest request;
    const char* text;
  } kCases[] = {{{BARCODE_EANX, "400638133393"}, "4006381333931"},
                {{BARCODE_DBAR_LTD, "1501234567890"}, "15012345678907"}};
  for (const auto& c : kCases) {
    DecodingCounter counter;
    Router router(MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_DEFAULT"])",
                                .localizationModes = R"({"Mode": "LM_SCAN_DIRECTLY"})"}),
                  &counter);
    EXPECT_THAT(router.Read(DrawSymbol(c.request, 2).gray).Texts(), testing::ElementsAre(c.text));
    EXPECT_EQ(counter.unread, 0) << c.text;
  }
}

// Collects the possible formats of the areas that the localisation stage hands on.
class ZoneFormats final : public CAbstractIntermediateResultReceiver {
 public:
  uint64_t GetObservedUnitTypes() const override { return IRUT_CANDIDATE_BARCODE_ZONES; }
  void OnUnitResultReceived(CIntermediateResultUnit* unit, const IntermediateResultExtraInfo*) override {
    const auto* zones = dynamic_cast<const qcr::intermediate_results::CCandidateBarcodeZonesUnit*>(unit);
    for (int i = 0; zones && i < zones->GetCount(); ++i) {
      qcr::intermediate_results::CCandidateBarcodeZone zone;
      zones->GetCandidateZone(i, &zone);
      formats.push_back(zone.GetPossibleFormats());
    }
  }

  std::vector<uint64_t> formats;
};

// A trusted reading from the runs of the scan leaves the area a linear one only, DataBar included.
TEST(ScanDirectlyAlone, DropsDataBarFromAnAreaItReadWithTrust) {
  for (const SymbolRequest& request :
       {SymbolRequest{BARCODE_EANX, "400638133393"}, SymbolRequest{BARCODE_DBAR_LTD, "1501234567890"}}) {
    ZoneFormats zones;
    Router router(MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_DEFAULT"])",
                                .localizationModes = R"({"Mode": "LM_SCAN_DIRECTLY"})"}),
                  &zones);
    EXPECT_THAT(router.Read(DrawSymbol(request, 2).gray).Texts(), testing::SizeIs(1)) << request.data;
    EXPECT_THAT(zones.formats, testing::ElementsAre(BF_ONED)) << request.data;
  }
}

// Counts the areas that the localisation stage hands on.
class ZoneCounter final : public CAbstractIntermediateResultReceiver {
 public:
  uint64_t GetObservedUnitTypes() const override { return IRUT_CANDIDATE_BARCODE_ZONES; }
  void OnUnitResultReceived(CIntermediateResultUnit* unit, const IntermediateResultExtraInfo*) override {
    if (const auto* zones = dynamic_cast<const qcr::intermediate_results::CCandidateBarcodeZonesUnit*>(unit))
      zones_ += zones->GetCount();
  }
  int Zones() const { return zones_; }

 private:
  int zones_ = 0;
};

// A linear area found in one row keeps later rows off it, unless the codes are stacked: then every row that crosses
// it finds it on its own. The same holds in the pass over the turned image, for bars that run along the rows.
TEST(ScanDirectlyAlone, LetsRowsOfStackedCodesThroughWhatWasFound) {
  constexpr int kStride = 3;
  constexpr int kBarPixels = 120;
  const SymbolRequest request{.symbology = BARCODE_CODE128, .data = "Rows", .height = kBarPixels / 2};
  const Picture upright = DrawSymbol(request, 2);
  // "ScanDirection" 2 scans the rows of the image alone, 1 those of the turned image alone.
  for (const auto& [direction, picture] : {std::pair{2, upright}, std::pair{1, Turned(upright, 90)}}) {
    for (const bool stacked : {false, true}) {
      SCOPED_TRACE(testing::Message() << "direction " << direction << (stacked ? ", stacked" : ""));
      ZoneCounter counter;
      const std::string mode = R"({"Mode": "LM_SCAN_DIRECTLY", "ScanDirection": )" + std::to_string(direction) +
                               R"(, "ScanStride": )" + std::to_string(kStride) + R"(, "IsOneDStacked": )" +
                               (stacked ? "1}" : "0}");
      Router router(MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_CODE_128"])", .localizationModes = mode}),
                    &counter);
      EXPECT_THAT(router.Read(picture.gray).Texts(), testing::ElementsAre("Rows"));
      if (stacked) {
        EXPECT_GE(counter.Zones(), kBarPixels / kStride);  // one for each row scanned across the bars
      } else {
        EXPECT_EQ(counter.Zones(), 1);
      }
    }
  }
}

// Counts the located barcodes that the localisation section hands to decoding.
class LocatedCounter final : public CAbstractIntermediateResultReceiver {
 public:
  uint64_t GetObservedUnitTypes() const override { return IRUT_LOCALIZED_BARCODES; }
  void OnUnitResultReceived(CIntermediateResultUnit* unit, const IntermediateResultExtraInfo* info) override {
    const auto* located = dynamic_cast<const qcr::intermediate_results::CLocalizedBarcodesUnit*>(unit);
    if (located && info->isSectionLevelResult) count += located->GetCount();
  }

  int count = 0;
};

// Collects the angles of the located barcodes that the localisation section hands to decoding.
class LocatedAngles final : public CAbstractIntermediateResultReceiver {
 public:
  uint64_t GetObservedUnitTypes() const override { return IRUT_LOCALIZED_BARCODES; }
  void OnUnitResultReceived(CIntermediateResultUnit* unit, const IntermediateResultExtraInfo*) override {
    const auto* located = dynamic_cast<const qcr::intermediate_results::CLocalizedBarcodesUnit*>(unit);
    for (int i = 0; located && i < located->GetCount(); ++i)
      angles.push_back(located->GetLocalizedBarcode(i)->GetAngle());
  }

  std::vector<int> angles;
};

// An area found in the turned image comes back with its angle turned back a quarter as well, so every barcode handed
// on points the way the bars were drawn, whether it was placed on the scanned runs or by its bounds.
TEST(ScanDirectlyAlone, TurnsTheAngleBackWithAnAreaOfTheTurnedImage) {
  for (const int angle : {80, 100}) {
    for (const SymbolRequest& request :
         {SymbolRequest{BARCODE_CODE128, "Turned"}, SymbolRequest{BARCODE_EANX, "400638133393"}}) {
      SCOPED_TRACE(testing::Message() << request.data << " at " << angle);
      LocatedAngles located;
      Router router(MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_DEFAULT"])",
                                  .localizationModes = R"({"Mode": "LM_SCAN_DIRECTLY", "ScanDirection": 1})"}),
                    &located);
      EXPECT_THAT(router.Read(Turned(DrawSymbol(request, 3), angle).gray).Texts(), testing::SizeIs(1));
      EXPECT_THAT(located.angles, testing::Contains(testing::_).Times(testing::Ge(2)));
      EXPECT_THAT(located.angles, testing::Each(testing::AllOf(testing::Ge(angle - 5), testing::Le(angle + 5))));
    }
  }
}

// An area read from the runs of the scan is handed over once to be read at once. When the reading is trusted and the
// area fits its specification, that is all; otherwise its bounds are searched and it is handed over again, still to
// be read at once, so that the bar count that refused the early reading does not refuse it a second time.
TEST(ScanDirectlyAlone, HandsOnAgainOnlyWhatItReadWithoutTrust) {
  const struct {
    const char* name;
    std::string specification;
    int located;
  } kCases[] = {{"trusted", "", 2},
                {"too few bars for the range", RangeFilter("BarcodeZoneBarCount", 5, 10), 4},
                // The two lists of runs that the scan gives count as (2 + 1) / 2 = 1 bar.
                {"as many bars as the runs give", RangeFilter("BarcodeZoneBarCount", 1, 1), 2},
                {"fewer bars than the range asks", RangeFilter("BarcodeZoneBarCount", 2, 2), 4}};
  for (const auto& c : kCases) {
    LocatedCounter counter;
    Router router(MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_DEFAULT"])",
                                .specification = c.specification,
                                .localizationModes = R"({"Mode": "LM_SCAN_DIRECTLY"})"}),
                  &counter);
    EXPECT_THAT(router.Read(DrawSymbol({BARCODE_EANX, "400638133393"}, 2).gray).Texts(),
                testing::ElementsAre("4006381333931"))
        << c.name;
    EXPECT_EQ(counter.count, c.located) << c.name;
  }
}

// QR finder patterns whose bounds are not found still get a box that keeps later rows off them: the rows of the turned
// image do not find the two patterns again that the upright rows found.
TEST(ScanDirectlyAlone, KeepsRowsOffFinderPatternsThatGotNoBounds) {
  ZoneCounter zones;
  Router router(MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_QR_CODE"])",
                              .localizationModes = R"({"Mode": "LM_SCAN_DIRECTLY", "ScanStride": 3})"}),
                &zones);
  EXPECT_THAT(router.Read(TwoFinderPatternsAlone()).Texts(), testing::IsEmpty());
  EXPECT_EQ(zones.Zones(), 2);
}

}  // namespace
}  // namespace quorvex::test
