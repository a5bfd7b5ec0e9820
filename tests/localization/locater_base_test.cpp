#include "localization/locater_base.h"

#include <gmock/gmock.h>

#include "support/function_log.h"
#include "support/localization_run.h"
#include "support/located_barcodes.h"

namespace quorvex::qcr {
namespace {

// Bounds areas as the zone processors do by default.
class DetectingLocater final : public DP_BarcodeLocaterBase {};

// The direct scan puts a DataMatrix on its bounds itself; other areas, and its areas of other or further families, are
// bounded by bound detection, which finds nothing on blank paper. Each area is logged with its text at the ninth level,
// on either road.
TEST(LocaterBase, TakesADirectlyScannedDataMatrixAsBounded) {
  const QVMatrix blank(400, 400, kPaper);
  test::LocalizationRun run(blank);
  run.decoder.textureRemovedBinaryImage = blank;
  DetectingLocater locater;
  locater.SetDecoder(run.decoder);
  const struct {
    FormatFamily family;
    LocalizationMode mode;
    bool bounded;
  } kCases[] = {{family::kDataMatrix, LM_SCAN_DIRECTLY, true},
                {family::kDataMatrix, LM_LINES, false},
                {family::kQr, LM_SCAN_DIRECTLY, false},
                {family::kDataMatrix | family::kQr, LM_SCAN_DIRECTLY, false}};
  for (const auto& c : kCases) {
    QCR_CodeArea area(400, 400);
    area.SetVertices(test::CornersOf({100, 100, 120, 120}));
    area.format.families = c.family;
    area.localizationMode = c.mode;
    area.codeImage = blank;
    area.moduleSize = 6;
    BoundOutcome outcome = BoundOutcome::Broken;
    bool bounded = false;
    const auto detect = [&] { bounded = locater.DetectCodeBound(area, outcome); };
    const std::vector<std::string> logged = test::FunctionLogLines("DetectedCodeBound", detect, 9);
    // The area as bound detection left it.
    EXPECT_THAT(logged, testing::ElementsAre("DetectedCodeBound " + area.ToString()));
    EXPECT_EQ(bounded, c.bounded) << c.family << " " << static_cast<int>(c.mode);
    EXPECT_THAT(test::FunctionLogLines("DetectedCodeBound", detect, 8), testing::IsEmpty());
  }
}

}  // namespace
}  // namespace quorvex::qcr
