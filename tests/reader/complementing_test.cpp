/*
 * Checks that a damaged QR Code or DataMatrix is rebuilt only when the template names the general
 * complementing mode. Each test draws a symbol, paints a part of it white and reads it with
 * different templates. A receiver passed to the router listens during the reading: it may first
 * change the formats of the cut-out, and it keeps copies of the areas that come out, which the
 * tests then examine for traces of rebuilding.
 */
#include <gmock/gmock.h>

#include "decode/barcode_image_stages.h"
#include "support/matrix_codes.h"
#include "support/router.h"

namespace quorvex::test {
namespace {

constexpr int kComplementingModule = 4;
const TemplateParts kComplementing{
    .decodingStages = R"({"Stage": "ComplementBarcode", "BarcodeComplementModes": [{"Mode": "BCM_GENERAL"}]})"};
// Completing is done only when asked for by name.
const TemplateParts kComplementingAuto{
    .decodingStages = R"({"Stage": "ComplementBarcode", "BarcodeComplementModes": [{"Mode": "BCM_AUTO"}]})"};

// Keeps the code areas that the complementing stage hands on. With `formats`, the cut-out is first handed back as
// those formats.
class ComplementedAreas final : public CAbstractIntermediateResultReceiver {
 public:
  explicit ComplementedAreas(uint64_t formats = BF_NULL) : m_formats(formats) {}

  uint64_t GetObservedUnitTypes() const override {
    // The earlier result is observed as well, because that is where the formats are changed.
    return IRUT_COMPLEMENTED_BARCODE_IMAGE | IRUT_DEFORMATION_RESISTED_BARCODE_IMAGE;
  }
  void OnUnitResultReceived(CIntermediateResultUnit* unit, const IntermediateResultExtraInfo* info) override {
    if (info->isSectionLevelResult) return;
    if (auto* resisted = dynamic_cast<qcr::intermediate_results::CDeformationResistedBarcodeImageUnit*>(unit)) {
      if (m_formats == BF_NULL) return;
      qcr::intermediate_results::CDeformationResistedBarcode barcode = resisted->GetDeformationResistedBarcode();
      if (!barcode.GetImageData()) return;
      double toOriginal[9];
      resisted->GetTransformMatrix(TMT_LOCAL_TO_ORIGINAL_IMAGE, toOriginal);
      // Image, location and matrix are the same as before, so only the formats differ for the
      // stages that follow.
      EXPECT_EQ(resisted->SetDeformationResistedBarcode(
                    {barcode.GetImageData(), nullptr, barcode.GetLocation(), m_formats}, toOriginal),
                kOk);
      return;
    }
    // A unit of neither kind would make this reference cast throw, while an absent area is passed
    // over. Copies are kept so that the tests can look at them after the reading.
    if (const auto* area = dynamic_cast<qcr::DW_ComplementedBarcodeImage&>(*unit).GetCodeArea())
      areas.push_back(area->Clone());
  }

  std::vector<QVRef<qcr::QCR_CodeArea>> areas;

 private:
  uint64_t m_formats;
};

void PaintWhite(Picture& picture, QVRect box) {
  // The right and bottom ends are exclusive, and nothing is clipped: the box must lie within the
  // picture.
  for (int y = box.y; y < box.Bottom(); ++y) {
    for (int x = box.x; x < box.Right(); ++x) picture.gray.at(x, y) = 255;
  }
}

TEST(Complementing, CompletesAPaintedOverFinderPatternOnlyWhenAsked) {
  Picture picture = DrawSymbol({.symbology = BARCODE_QRCODE, .data = "PAINTED OVER", .option1 = 1, .option2 = 3},
                               kComplementingModule, 6);
  const QVPoint bottomLeft = picture.corners[3];
  // From one module outside the corner, 9 modules of 4 pixels reach 32 pixels into the symbol: the
  // 7 modules of the finder pattern and the light separator beside it.
  PaintWhite(picture, {bottomLeft.x - kComplementingModule, bottomLeft.y - 8 * kComplementingModule,
                       9 * kComplementingModule, 9 * kComplementingModule});
  EXPECT_THAT(Router().Read(picture.gray).Texts(), testing::IsEmpty());
  EXPECT_THAT(Router(MakeTemplate(kComplementingAuto)).Read(picture.gray).Texts(), testing::IsEmpty());

  ComplementedAreas receiver;
  EXPECT_THAT(Router(MakeTemplate(kComplementing), &receiver).Read(picture.gray).Texts(),
              testing::ElementsAre("PAINTED OVER"));
  // A completed record: placed, not measured.
  const auto completed = [](const QVRef<qcr::QCR_CodeArea>& area) {
    return std::ranges::any_of(area->qr.finders, [](const auto& finder) {
      return finder.score == 100 && finder.confidence == 0 && finder.moduleSize > 0;
    });
  };
  EXPECT_TRUE(std::ranges::any_of(receiver.areas, completed));

  // Only an area that is nothing but a QR Code is completed as one.
  for (const auto& [formats, isCompleted] :
       {std::pair{uint64_t{BF_QR_CODE}, true}, {BF_QR_CODE | BF_CODE_128, false}}) {
    // The receiver alters the formats before complementing runs, so the same picture gives a
    // completed finder for QR Code alone and none once Code 128 is added.
    ComplementedAreas handedBack(formats);
    Router(MakeTemplate(kComplementing), &handedBack).Read(picture.gray);
    EXPECT_EQ(std::ranges::any_of(handedBack.areas, completed), isCompleted) << std::hex << formats;
  }
}

TEST(Complementing, RebuildsADamagedDataMatrixSideOnlyWhenAsked) {
  Picture picture =
      DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = "DAMAGED SIDE", .option2 = 10}, kComplementingModule, 6);
  // Most of the solid bottom row worn away.
  const QVPoint bottomLeft = picture.corners[3], bottomRight = picture.corners[2];
  // Leaves the first 4 modules of the row. The height of 4 pixels ends on the corner's own row, y
  // - 3 to y, and the width runs 3 pixels past the right corner.
  PaintWhite(picture, {bottomLeft.x + 4 * kComplementingModule, bottomLeft.y - kComplementingModule + 1,
                       bottomRight.x - bottomLeft.x - 3 * kComplementingModule, kComplementingModule});
  EXPECT_THAT(Router().Read(picture.gray).Texts(), testing::IsEmpty());

  const auto sideRebuilt = [](const QVRef<qcr::QCR_CodeArea>& area) {
    const qcr::DataMatrixInfo& info = area->dataMatrix;
    // Exactly one edge must be marked false; none or two would not count as a rebuilt side.
    return info.rows == 32 && info.columns == 32 && std::ranges::count(info.refineEdge, false) == 1;
  };
  const auto rebuilt = [&](const QVRef<qcr::QCR_CodeArea>& area) {
    return area->format.Is(qcr::family::kDataMatrix) && sideRebuilt(area);
  };
  ComplementedAreas receiver;
  EXPECT_THAT(Router(MakeTemplate(kComplementing), &receiver).Read(picture.gray).Texts(),
              testing::ElementsAre("DAMAGED SIDE"));
  EXPECT_TRUE(std::ranges::any_of(receiver.areas, rebuilt));

  // Uncompleted, the side is read by deep analysis, which is told which side of the area was not found.
  ComplementedAreas untouched;
  // Unlike the QR Code, this symbol reads without complementing, so the text proves nothing and
  // the areas have to show that no side was rebuilt.
  EXPECT_THAT(Router(MakeTemplate(kComplementingAuto), &untouched).Read(picture.gray).Texts(),
              testing::ElementsAre("DAMAGED SIDE"));
  EXPECT_FALSE(std::ranges::any_of(untouched.areas, rebuilt));

  // Only an area that is nothing but a DataMatrix is completed as one.
  for (const auto& [formats, isRebuilt] :
       {std::pair{uint64_t{BF_DATAMATRIX}, true}, {BF_DATAMATRIX | BF_CODE_128, false}}) {
    ComplementedAreas handedBack(formats);
    Router(MakeTemplate(kComplementing), &handedBack).Read(picture.gray);
    // Looks at the size and the edges only, as the formats differ between the two cases.
    EXPECT_EQ(std::ranges::any_of(handedBack.areas, sideRebuilt), isRebuilt) << std::hex << formats;
  }
}

}  // namespace
}  // namespace quorvex::test
