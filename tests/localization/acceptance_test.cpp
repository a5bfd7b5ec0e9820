#include "localization/acceptance.h"

#include <gmock/gmock.h>

#include "settings/registration.h"
#include "support/localization_run.h"
#include "support/located_barcodes.h"

namespace quorvex::qcr {
namespace {

using test::CornersOf;

constexpr QVRect kArea{100, 150, 200, 60};

// A binary image with bars four pixels wide and apart across `area`, each cut by a paper row every `cut` rows (none
// when 0).
QVMatrix Bars(QVRect area, int cut = 0) {
  QVMatrix image(400, 400, kPaper);
  image.SetBinary(true);
  for (int x = area.x + 4; x + 4 <= area.Right(); x += 8) image.Fill({x, area.y, 4, area.height}, kInk);
  if (cut > 0) {
    for (int y = area.y + cut; y < area.Bottom(); y += cut + 1) image.Fill({area.x, y, area.width, 1}, kPaper);
  }
  return image;
}

struct AreaCase {
  const char* name;
  FormatFamily families;
  QVMatrix image;  // the image the area was located on; none when empty
  QVRect place = kArea;
  int confidence = 0;
  bool contourConsistent = true;
  int microPdf417Evidence = 0;
  float moduleSize = 4;
  bool accepted;
  FormatFamily familiesAfter;
  int dataBarRowHeight = -1;  // the height under which a DataBar area is too low to keep its family
  bool skipShapeCheck = false;
};

TEST(LocatedAreaAcceptance, RejudgesDoubtfulBarsAndMicroPdf417Areas) {
  const QVMatrix blank = [] {
    QVMatrix image(400, 400, kPaper);
    image.SetBinary(true);
    return image;
  }();
  const QVRect thin{100, 200, 200, 7};
  const AreaCase kCases[] = {
      {"doubtful bars", family::kOneD, Bars(kArea), kArea, 0, true, 0, 4, true, family::kOneD},
      {"doubtful blank", family::kOneD, blank, kArea, 74, true, 0, 4, false, family::kNone},
      {"doubtful blank, shape check skipped", family::kOneD, blank, kArea, 74, true, 0, 4, true, family::kOneD, -1,
       true},
      {"trusted blank", family::kOneD, blank, kArea, 75, true, 0, 4, true, family::kOneD},
      {"mixed contours", family::kOneD, Bars(kArea), kArea, 0, false, 0, 4, false, family::kOneD},
      {"blank linear or PDF417", family::kOneD | family::kPdf417, blank, kArea, 0, true, 0, 4, true, family::kPdf417},
      {"thin bars cut apart", family::kOneD, Bars(thin, 2), thin, 0, true, 0, 4, true, family::kOneD},
      {"thin bars, fine module", family::kOneD, Bars(thin, 2), thin, 0, true, 0, 2, false, family::kNone},
      {"thin MicroPDF417 cut apart", family::kMicroPdf417, Bars(thin, 2), thin, 0, true, 0, 4, true,
       family::kMicroPdf417},
      // Whole module sizes only: 2.6 is taken as 2, too fine to close the crop.
      {"thin MicroPDF417, module 2.6", family::kMicroPdf417, Bars(thin, 2), thin, 0, true, 0, 2.6f, false,
       family::kMicroPdf417},
      {"MicroPDF417 without image", family::kMicroPdf417, {}, kArea, 0, true, 0, 4, false, family::kMicroPdf417},
      {"MicroPDF417 already judged", family::kMicroPdf417, {}, kArea, 0, true, 100, 4, true, family::kMicroPdf417},
      // The area's two sides across the bars add up to 122 pixels, a quarter of which is 30.
      {"blank DataBar, low", family::kDataBar, blank, kArea, 0, true, 0, 4, false, family::kNone, 31},
      {"blank DataBar, tall enough", family::kDataBar, blank, kArea, 0, true, 0, 4, true, family::kDataBar, 30},
  };
  for (const AreaCase& c : kCases) {
    test::LocalizationRun run;
    QCR_CodeArea area(400, 400);
    area.SetVertices(CornersOf(c.place));
    area.format.families = c.families;
    area.moduleSize = c.moduleSize;
    area.angle = 0;
    area.codeImage = c.image;
    area.locatorConfidence = c.confidence;
    area.contourConsistent = c.contourConsistent;
    area.pdf417.microPdf417Evidence = c.microPdf417Evidence;
    area.scanRows.rowHeight = c.dataBarRowHeight;
    area.decodeAtOnce = c.skipShapeCheck;
    LocalizedBarcodeObject barcode(area, BF_ALL, run.region->GetRegionImageInfo(),
                                   GrayscaleTransformationMode::Original);
    EXPECT_EQ(CheckLocatedAreaAcceptable(run.decoder, barcode), c.accepted) << c.name;
    EXPECT_EQ(barcode.format.families, c.familiesAfter) << c.name;
  }
}

// A trusted area (no second look at its contours) has its bars counted along three lines across it: each line's runs
// of both colours, halved upwards, averaged downwards. Only the first range of the format specification counts, and one
// that starts at 0 counts nothing.
TEST(LocatedAreaAcceptance, CountsBarsAgainstTheFirstRangeOfTheSpecification) {
  const struct {
    const char* ranges;
    bool accepted;
  } kCases[] = {
      {R"([{"Min": 26, "Max": 26}])", true},  {R"([{"Min": 27, "Max": 40}])", false},
      {R"([{"Min": 10, "Max": 25}])", false}, {R"([{"Min": 10, "Max": 25}, {"Min": 26, "Max": 26}])", false},
      {R"([{"Min": 0, "Max": 5}])", true},
  };
  for (const auto& c : kCases) {
    QV_QPWParameter parameters;
    // Covering every format, the format specification leaves no default one after it.
    const std::string json = R"({"PixweaveTemplates": [{"Name": "T", "TargetROIDefNames": ["image"]}],
        "TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],
        "BarcodeReaderTaskSettingOptions": [{"Name": "read", "BarcodeFormatSpecificationNameArray": ["bars"]}],
        "BarcodeFormatSpecificationOptions": [{"Name": "bars", "BarcodeFormatIds": ["BF_ALL"],
                                               "BarcodeZoneBarCountRangeArray": )" +
                             std::string(c.ranges) + "}]}";
    ASSERT_EQ(parameters.InitParameterFromString(json.c_str()), kOk);
    ASSERT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
    const QCR_BarcodeReaderTaskSetting& setting = *parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read");
    test::LocalizationRun run;
    test::NoSection section(setting, run.tree);
    QCR_CodeAreaDecoder decoder(section, setting, run.region, run.output,
                                *SourceImagePhaseCache::GetFromCachePool(*run.source), *run.unit);
    QCR_CodeArea area(400, 400);
    area.SetVertices(CornersOf(kArea));
    area.format.families = family::kOneD;
    area.moduleSize = 4;
    // 25 bars with paper on either side: 51 runs on each line, which count as 26.
    area.codeImage = Bars(kArea);
    area.locatorConfidence = 75;
    LocalizedBarcodeObject barcode(area, BF_ALL, run.region->GetRegionImageInfo(),
                                   GrayscaleTransformationMode::Original);
    EXPECT_EQ(CheckLocatedAreaAcceptable(decoder, barcode), c.accepted) << c.ranges;
  }
}

}  // namespace
}  // namespace quorvex::qcr
