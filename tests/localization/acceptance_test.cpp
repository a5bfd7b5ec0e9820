#include "localization/acceptance.h"

#include <gmock/gmock.h>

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
    LocalizedBarcodeObject barcode(area, BF_ALL, run.region->GetRegionImageInfo(),
                                   GrayscaleTransformationMode::Original);
    EXPECT_EQ(CheckLocatedAreaAcceptable(run.decoder, barcode), c.accepted) << c.name;
    EXPECT_EQ(barcode.format.families, c.familiesAfter) << c.name;
  }
}

}  // namespace
}  // namespace quorvex::qcr
