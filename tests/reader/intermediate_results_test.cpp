#include <gmock/gmock.h>

#include <type_traits>
#include <vector>

#include "platform/imaging/pixel_buffer.h"
#include "support/router.h"
#include "support/scenes.h"

namespace quorvex::test {
namespace {

using qcr::intermediate_results::CCandidateBarcodeZone;
using qcr::intermediate_results::CCandidateBarcodeZonesUnit;
using qcr::intermediate_results::CComplementedBarcodeImageUnit;
using qcr::intermediate_results::CDecodedBarcodeElement;
using qcr::intermediate_results::CDecodedBarcodesUnit;
using qcr::intermediate_results::CDeformationResistedBarcode;
using qcr::intermediate_results::CDeformationResistedBarcodeImageUnit;
using qcr::intermediate_results::CExtendedBarcodeResult;
using qcr::intermediate_results::CLocalizedBarcodeElement;
using qcr::intermediate_results::CLocalizedBarcodesUnit;
using qcr::intermediate_results::CScaledBarcodeImageUnit;
using qcr::intermediate_results::EBRT_PARTIAL_RESULT;
using qcr::intermediate_results::EBRT_STANDARD_RESULT;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr CQuadrilateral kConcave{{{0, 0}, {90, 0}, {10, 10}, {0, 90}}};

// Shows the units of one stage to a function, which may edit them.
template <typename Unit>
class StageReceiver final : public CAbstractIntermediateResultReceiver {
 public:
  explicit StageReceiver(std::function<void(Unit&)> edit) : m_edit(std::move(edit)) {}

  uint64_t GetObservedUnitTypes() const override { return Unit::kType; }
  void OnUnitResultReceived(CIntermediateResultUnit* unit, const IntermediateResultExtraInfo* info) override {
    if (info->isSectionLevelResult || info->sectionType != SectionOfUnit()) return;
    ++calls;
    m_edit(dynamic_cast<Unit&>(*unit));
  }

  int calls = 0;

 private:
  static SectionType SectionOfUnit() {
    return Unit::kType <= IRUT_LOCALIZED_BARCODES ? SectionType::BarcodeLocalization : SectionType::BarcodeDecoding;
  }

  std::function<void(Unit&)> m_edit;
};

template <typename Unit>
std::vector<std::string> ReadEditing(const QVMatrix& image, const TemplateParts& parts,
                                     std::function<void(Unit&)> edit) {
  StageReceiver<Unit> receiver(std::move(edit));
  auto texts = Router(MakeTemplate(parts), &receiver).Read(image).Texts();
  EXPECT_GT(receiver.calls, 0);
  return texts;
}

// A mode that proposes nothing, on an image reduced to half.
const TemplateParts kNoLocator{
    .localizationModes = R"({"Mode": "LM_CENTRE"})",
    .imageStages = R"({"Stage": "ScaleImage", "ImageScaleSetting": {"EdgeLengthThreshold": 512}})"};

Picture LargeCode() { return DrawSymbol({.symbology = BARCODE_CODE128, .data = "hint", .height = 30}, 6, 30); }

// Keeps every unit beyond the run.
class Collector final : public CAbstractIntermediateResultReceiver {
 public:
  ~Collector() override {
    for (auto* unit : units) unit->Release();
  }
  void OnUnitResultReceived(CIntermediateResultUnit* unit, const IntermediateResultExtraInfo* info) override {
    (info->isSectionLevelResult ? sectionTypes : stageTypes) |= unit->GetType();
    if (info->isSectionLevelResult) sectionHashIds.emplace_back(unit->GetType(), unit->GetHashId());
    if (info->isSectionLevelResult) {
      EXPECT_EQ(unit->Replace(unit), kUnsupportedOperation);
    }
    units.push_back(unit->Retain());
    units.push_back(unit->Clone());
  }
  void OnTaskResultsReceived(CIntermediateResult* result, const IntermediateResultExtraInfo* info) override {
    EXPECT_STREQ(info->taskName, "read");
    for (int i = 0; i < result->GetCount(); ++i) {
      taskTypes.push_back(result->GetUnit(i)->GetType());
      units.push_back(result->GetUnit(i)->Retain());
    }
  }

  std::vector<CIntermediateResultUnit*> units;
  uint64_t stageTypes = 0;
  uint64_t sectionTypes = 0;
  std::vector<std::pair<uint64_t, std::string>> sectionHashIds;
  std::vector<uint64_t> taskTypes;
};

TEST(IntermediateResults, ComeFromEveryStageAndSectionAndOutliveTheTask) {
  Collector collector;
  EXPECT_THAT(
      Router(MakeTemplate({.decodingStages =
                               R"({"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": "DM_DIRECT_BINARIZATION"}]})"}),
             &collector)
          .Read(QrCode("units").gray)
          .Texts(),
      ElementsAre("units"));
  EXPECT_EQ(collector.stageTypes, IRUT_CANDIDATE_BARCODE_ZONES | IRUT_LOCALIZED_BARCODES | IRUT_SCALED_BARCODE_IMAGE |
                                      IRUT_DEFORMATION_RESISTED_BARCODE_IMAGE | IRUT_COMPLEMENTED_BARCODE_IMAGE |
                                      IRUT_DECODED_BARCODES);
  EXPECT_EQ(collector.sectionTypes, IRUT_PREDETECTED_REGIONS | IRUT_LOCALIZED_BARCODES | IRUT_DECODED_BARCODES);
  EXPECT_THAT(collector.taskTypes,
              ElementsAre(IRUT_PREDETECTED_REGIONS, IRUT_LOCALIZED_BARCODES, IRUT_DECODED_BARCODES));

  // Before decoding a located barcode, the decoding section shows it under the hash id of the unit that will carry
  // its reading, marked as coming first.
  std::vector<std::string> decodedIds, announcedIds;
  for (const auto& [type, id] : collector.sectionHashIds) {
    if (type == IRUT_DECODED_BARCODES) decodedIds.push_back(id + "[pre]");
    if (type == IRUT_LOCALIZED_BARCODES && id.ends_with("[pre]")) announcedIds.push_back(id);
  }
  ASSERT_FALSE(announcedIds.empty());
  for (const std::string& id : announcedIds) EXPECT_NE(std::ranges::find(decodedIds, id), decodedIds.end()) << id;

  for (const CIntermediateResultUnit* unit : collector.units) {
    EXPECT_STREQ(unit->GetOriginalImageHashId(), collector.units[0]->GetOriginalImageHashId());
    if (const auto* decoded = dynamic_cast<const CDecodedBarcodesUnit*>(unit)) {
      if (decoded->GetCount() == 0) continue;
      EXPECT_STREQ((*decoded)[0]->GetText(), "units");
      EXPECT_EQ((*decoded)[0]->GetExtendedBarcodeResult(0)->GetSamplingImage()->GetWidth(), 21);
    } else if (const auto* located = dynamic_cast<const CLocalizedBarcodesUnit*>(unit)) {
      ASSERT_GT(located->GetCount(), 0);
      EXPECT_NE((*located)[0]->GetImageData(), nullptr);
    } else if (const auto* scaled = dynamic_cast<const CScaledBarcodeImageUnit*>(unit)) {
      EXPECT_GE(scaled->GetImageData()->GetWidth(), 21 * kScenePixelsPerModule);
    }
  }
}

TEST(IntermediateResults, ACandidateZoneOfTheCallerIsDecoded) {
  const Picture picture = LargeCode();
  const CCandidateBarcodeZone hint(QV_Quad(picture.corners).ConvertToQuadrilateral(), BF_CODE_128);
  const auto texts = ReadEditing<CCandidateBarcodeZonesUnit>(picture.gray, kNoLocator, [&](auto& unit) {
    CCandidateBarcodeZone zone;
    EXPECT_EQ(unit.GetCandidateZone(0, &zone), kIndexOutOfRange);
    EXPECT_EQ(unit.AddCandidateZone(hint, nullptr), kNullArgument);
    EXPECT_EQ(unit.AddCandidateZone({kConcave, BF_CODE_128}, kIdentity), kInvalidQuadrilateral);
    EXPECT_EQ(unit.AddCandidateZone(hint, kIdentity), kOk);
    EXPECT_EQ(unit.GetCandidateZone(0, &zone), kOk);
    EXPECT_EQ(zone.GetLocation().points[0].x, picture.corners[0].x / 2);

    // A clone is a backup that Replace brings back.
    CIntermediateResultUnit* backup = unit.Clone();
    EXPECT_EQ(unit.SetCandidateZone(0, {hint.GetLocation(), BF_AZTEC}, kIdentity), kOk);
    EXPECT_EQ(unit.RemoveCandidateZone(0), kOk);
    EXPECT_EQ(unit.Replace(backup), kOk);
    backup->Release();
  });
  EXPECT_THAT(texts, ElementsAre("hint"));
}

TEST(IntermediateResults, AReceiverEditsTheCandidateZonesOfAModeInPlace) {
  const Picture picture = LargeCode();
  const CQuadrilateral place = QV_Quad(picture.corners).ConvertToQuadrilateral();
  const auto texts = ReadEditing<CCandidateBarcodeZonesUnit>(picture.gray, kNoLocator, [&](auto& unit) {
    EXPECT_EQ(unit.GetCandidateZone(0, nullptr), kNullArgument);
    EXPECT_EQ(unit.AddCandidateZone({place, BF_AZTEC}, kIdentity), kOk);
    EXPECT_EQ(unit.AddCandidateZone({place, BF_CODE_128}, kIdentity), kOk);
    EXPECT_EQ(unit.AddCandidateZone({place, BF_PDF417}, kIdentity), kOk);
    // A refused edit leaves the zone as it was.
    EXPECT_EQ(unit.SetCandidateZone(1, {kConcave, BF_QR_CODE}, kIdentity), kInvalidQuadrilateral);
    EXPECT_EQ(unit.SetCandidateZone(1, {place, BF_QR_CODE}, nullptr), kNullArgument);
    EXPECT_EQ(unit.SetCandidateZone(3, {place, BF_QR_CODE}, kIdentity), kIndexOutOfRange);
    // A missing matrix is told before an index outside the list.
    EXPECT_EQ(unit.SetCandidateZone(3, {place, BF_QR_CODE}, nullptr), kNullArgument);
    CCandidateBarcodeZone zone;
    for (const int outside : {-1, 3}) EXPECT_EQ(unit.GetCandidateZone(outside, &zone), kIndexOutOfRange) << outside;
    ASSERT_EQ(unit.GetCandidateZone(1, &zone), kOk);
    // A zone tells every format of the families it may be.
    EXPECT_EQ(zone.GetPossibleFormats() & (BF_CODE_128 | BF_CODE_39 | BF_QR_CODE), BF_CODE_128 | BF_CODE_39);
    // The zones after a removed one keep their order.
    EXPECT_EQ(unit.RemoveCandidateZone(0), kOk);
    EXPECT_EQ(unit.RemoveCandidateZone(2), kIndexOutOfRange);
    ASSERT_EQ(unit.GetCount(), 2);
    ASSERT_EQ(unit.GetCandidateZone(0, &zone), kOk);
    EXPECT_NE(zone.GetPossibleFormats() & BF_CODE_128, 0u);
    ASSERT_EQ(unit.GetCandidateZone(1, &zone), kOk);
    EXPECT_NE(zone.GetPossibleFormats() & BF_PDF417, 0u);
  });
  EXPECT_THAT(texts, ElementsAre("hint"));
}

// Sets every candidate zone to where it lies already, and counts what the localisation section hands to decoding.
class ZoneResetter final : public CAbstractIntermediateResultReceiver {
 public:
  uint64_t GetObservedUnitTypes() const override { return IRUT_CANDIDATE_BARCODE_ZONES | IRUT_LOCALIZED_BARCODES; }
  void OnUnitResultReceived(CIntermediateResultUnit* unit, const IntermediateResultExtraInfo* info) override {
    if (auto* located = dynamic_cast<CLocalizedBarcodesUnit*>(unit)) {
      if (info->isSectionLevelResult) handedOver += located->GetCount();
    } else if (auto* zones = dynamic_cast<CCandidateBarcodeZonesUnit*>(unit); zones && resets) {
      CCandidateBarcodeZone zone;
      for (int i = 0; i < zones->GetCount(); ++i) {
        ASSERT_EQ(zones->GetCandidateZone(i, &zone), kOk);
        EXPECT_EQ(zones->SetCandidateZone(i, zone, kIdentity), kOk);
      }
    }
  }

  bool resets = false;
  int handedOver = 0;
};

TEST(IntermediateResults, AZoneThatAReceiverPlacesIsHandedToDecodingAgain) {
  // The contour mode hands its QR code to decoding while it locates; a zone placed anew has not been handed over.
  const TemplateParts blocks{.localizationModes = R"({"Mode": "LM_CONNECTED_BLOCKS"})"};
  int handedOver[2] = {};
  for (const bool resets : {false, true}) {
    ZoneResetter receiver;
    receiver.resets = resets;
    EXPECT_THAT(Router(MakeTemplate(blocks), &receiver).Read(QrCode("again").gray).Texts(), ElementsAre("again"));
    handedOver[resets] = receiver.handedOver;
  }
  EXPECT_EQ(handedOver[true], handedOver[false] + 1);
}

TEST(IntermediateResults, ACandidateZoneOfTheCallerIsDecodedBesideTheFastScan) {
  // The fast scan reads the grey image alone; a zone added to its unit still gets the binary image to be read in.
  const Picture picture = Turned(LargeCode(), 90);
  const CCandidateBarcodeZone hint(QV_Quad(picture.corners).ConvertToQuadrilateral(), BF_CODE_128);
  const TemplateParts rowsOnly{.localizationModes = R"({"Mode": "LM_ONED_FAST_SCAN", "ScanDirection": 2})"};
  EXPECT_THAT(Router(MakeTemplate(rowsOnly)).Read(picture.gray).Texts(), IsEmpty());
  const auto texts = ReadEditing<CCandidateBarcodeZonesUnit>(
      picture.gray, rowsOnly, [&](auto& unit) { EXPECT_EQ(unit.AddCandidateZone(hint, kIdentity), kOk); });
  EXPECT_THAT(texts, ElementsAre("hint"));
}

TEST(IntermediateResults, TheFastScanProposesNoZoneWhereABarcodeWasReadBefore) {
  // The first mode reads the code; the fast scan after it, in its row pass or its column pass, leaves that place alone.
  for (const int direction : {2, 1}) {
    SCOPED_TRACE(testing::Message() << "scan direction " << direction);
    const Picture picture = direction == 2 ? LargeCode() : Turned(LargeCode(), 90);
    const TemplateParts parts{.task = R"("ExpectedBarcodesCount": 2)",
                              .localizationModes = R"({"Mode": "LM_CONNECTED_BLOCKS"}, {"Mode": "LM_ONED_FAST_SCAN", )"
                                                   R"("ScanDirection": )" +
                                                   std::to_string(direction) + "}"};
    std::vector<int> zones;
    const auto texts = ReadEditing<CCandidateBarcodeZonesUnit>(picture.gray, parts,
                                                               [&](auto& unit) { zones.push_back(unit.GetCount()); });
    EXPECT_THAT(texts, ElementsAre("hint"));
    EXPECT_THAT(zones, ElementsAre(testing::Gt(0), 0));
  }
}

TEST(IntermediateResults, ALocatedBarcodeOfTheCallerIsDecoded) {
  const Picture picture = LargeCode();
  const auto texts = ReadEditing<CLocalizedBarcodesUnit>(picture.gray, kNoLocator, [&](auto& unit) {
    CLocalizedBarcodeElement* element = qcr::CBarcodeReaderModule::CreateLocalizedBarcodeElement();
    element->SetPossibleFormats(BF_CODE_128);
    EXPECT_EQ(element->SetLocation(kConcave), kInvalidQuadrilateral);
    EXPECT_EQ(element->SetLocation(QV_Quad(picture.corners).ConvertToQuadrilateral()), kOk);
    EXPECT_EQ(unit.SetLocalizedBarcode(0, element, kIdentity), kIndexOutOfRange);
    EXPECT_EQ(unit.AddLocalizedBarcode(nullptr, kIdentity), kNullArgument);
    EXPECT_EQ(unit.AddLocalizedBarcode(element, kIdentity), kOk);
    element->Release();
  });
  EXPECT_THAT(texts, ElementsAre("hint"));
}

// Places a Code 128 and a DotCode barcode at one place in a mode's located barcodes, and counts what the localisation
// section hands to decoding.
class DotCodeAdder final : public CAbstractIntermediateResultReceiver {
 public:
  explicit DotCodeAdder(const CQuadrilateral& place) : m_place(place) {}

  uint64_t GetObservedUnitTypes() const override { return IRUT_LOCALIZED_BARCODES; }
  void OnUnitResultReceived(CIntermediateResultUnit* unit, const IntermediateResultExtraInfo* info) override {
    if (info->sectionType != SectionType::BarcodeLocalization) return;
    auto& located = dynamic_cast<CLocalizedBarcodesUnit&>(*unit);
    if (info->isSectionLevelResult) {
      handedOver += located.GetCount();
      return;
    }
    for (const uint64_t format : {BF_DOTCODE, BF_CODE_128}) {
      CLocalizedBarcodeElement* element = qcr::CBarcodeReaderModule::CreateLocalizedBarcodeElement();
      element->SetPossibleFormats(format);
      EXPECT_EQ(element->SetLocation(m_place), kOk);
      EXPECT_EQ(located.AddLocalizedBarcode(element, kIdentity), kOk);
      element->Release();
    }
  }

  int handedOver = 0;

 private:
  CQuadrilateral m_place;
};

// DotCode areas are read where they are found, so the section hands on none of a mode's list; the others go on.
TEST(IntermediateResults, TheSectionHandsOnNoDotCodeOfAModesList) {
  const Picture picture = LargeCode();
  DotCodeAdder receiver(QV_Quad(picture.corners).ConvertToQuadrilateral());
  EXPECT_THAT(Router(MakeTemplate(kNoLocator), &receiver).Read(picture.gray).Texts(), ElementsAre("hint"));
  EXPECT_EQ(receiver.handedOver, 1);
}

TEST(IntermediateResults, AReceiverEditsTheLocatedBarcodesOfAModeAndCanUndoIt) {
  const Picture picture = LargeCode();
  const auto texts = ReadEditing<CLocalizedBarcodesUnit>(picture.gray, kNoLocator, [&](auto& unit) {
    CLocalizedBarcodeElement* element = qcr::CBarcodeReaderModule::CreateLocalizedBarcodeElement();
    element->SetPossibleFormats(BF_CODE_128);
    EXPECT_EQ(element->SetLocation(QV_Quad(picture.corners).ConvertToQuadrilateral()), kOk);
    EXPECT_EQ(unit.AddLocalizedBarcode(element, kIdentity), kOk);
    EXPECT_EQ(unit.AddLocalizedBarcode(element, kIdentity), kOk);
    element->Release();
    ASSERT_EQ(unit.GetCount(), 2);
    EXPECT_EQ(unit.GetLocalizedBarcode(-1), nullptr);
    EXPECT_EQ(unit.GetLocalizedBarcode(2), nullptr);
    EXPECT_EQ(unit.RemoveLocalizedBarcode(2), kIndexOutOfRange);
    EXPECT_EQ(unit.SetLocalizedBarcode(1, unit.GetLocalizedBarcode(0), nullptr), kNullArgument);
    EXPECT_EQ(unit.RemoveLocalizedBarcode(0), kOk);
    ASSERT_EQ(unit.GetCount(), 1);

    // A clone is a backup with barcodes of its own, which Replace brings back.
    CIntermediateResultUnit* backup = unit.Clone();
    unit.GetLocalizedBarcode(0)->SetPossibleFormats(BF_AZTEC);
    EXPECT_EQ(unit.Replace(backup), kOk);
    backup->Release();
  });
  EXPECT_THAT(texts, ElementsAre("hint"));
}

TEST(IntermediateResults, WhatAReceiverRemovesIsNotDecoded) {
  const TemplateParts lines{.localizationModes = R"({"Mode": "LM_LINES"})"};
  const QVMatrix image = Code128("gone").gray;
  ASSERT_THAT(TextsOf(Read(image, lines)), ElementsAre("gone"));
  EXPECT_THAT(ReadEditing<CCandidateBarcodeZonesUnit>(image, lines, [](auto& unit) { unit.RemoveAllCandidateZones(); }),
              IsEmpty());
  EXPECT_THAT(ReadEditing<CLocalizedBarcodesUnit>(image, lines, [](auto& unit) { unit.RemoveAllLocalizedBarcodes(); }),
              IsEmpty());
  EXPECT_THAT(ReadEditing<CDecodedBarcodesUnit>(image, lines, [](auto& unit) { unit.RemoveAllDecodedBarcodes(); }),
              IsEmpty());
}

TEST(IntermediateResults, DecodingGoesOnWithTheCallersImagesAndBarcodes) {
  const TemplateParts parts{
      .localizationModes = R"({"Mode": "LM_LINES"})",
      .decodingStages = R"({"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": "DM_DIRECT_BINARIZATION"}]})"};
  const QVMatrix image = Code128("old").gray;
  const Picture other = Code128("new");

  const auto swapped = ReadEditing<CDeformationResistedBarcodeImageUnit>(image, parts, [&](auto& unit) {
    const CQuadrilateral place = QV_Quad(other.corners).ConvertToQuadrilateral();
    const CImageData colour = ToImageData(QVMatrix::Uninitialized(9, 9, 3));
    const CImageData gray = ToImageData(other.gray);
    EXPECT_EQ(unit.SetDeformationResistedBarcode({&colour, nullptr, place, BF_CODE_128}, kIdentity),
              kUnsupportedPixelFormat);
    EXPECT_EQ(unit.SetDeformationResistedBarcode({&gray, nullptr, kConcave, BF_CODE_128}, kIdentity),
              kInvalidQuadrilateral);
    EXPECT_EQ(unit.SetDeformationResistedBarcode({&gray, nullptr, place, BF_CODE_128}, kIdentity), kOk);
  });
  EXPECT_THAT(swapped, ElementsAre("new"));

  const auto unchanged = ReadEditing<CComplementedBarcodeImageUnit>(image, parts, [](auto& unit) {
    double toOriginal[9];
    unit.GetTransformMatrix(TMT_LOCAL_TO_ORIGINAL_IMAGE, toOriginal);
    const CQuadrilateral place = unit.GetLocation();
    EXPECT_EQ(unit.SetLocation(kConcave, toOriginal), kInvalidQuadrilateral);
    EXPECT_EQ(unit.SetLocation(place, toOriginal), kOk);
    EXPECT_EQ(unit.GetLocation(), place);
  });
  EXPECT_THAT(unchanged, ElementsAre("old"));

  const auto blanked = ReadEditing<CScaledBarcodeImageUnit>(image, parts, [](auto& unit) {
    const CImageData paper =
        ToImageData(QVMatrix(unit.GetImageData()->GetHeight(), unit.GetImageData()->GetWidth(), 255));
    EXPECT_EQ(unit.SetImageData(&paper), kOk);
  });
  EXPECT_THAT(blanked, IsEmpty());

  const auto renamed = ReadEditing<CDecodedBarcodesUnit>(image, parts, [](auto& unit) {
    if (unit.GetCount() == 0) return;
    double toOriginal[9];
    unit.GetTransformMatrix(TMT_LOCAL_TO_ORIGINAL_IMAGE, toOriginal);
    auto* element = static_cast<CDecodedBarcodeElement*>(unit[0]->Clone());
    element->SetText("renamed");
    EXPECT_EQ(unit.SetDecodedBarcode(element, toOriginal), kOk);
    element->Release();
  });
  EXPECT_THAT(renamed, ElementsAre("renamed"));
}

// A deblur mode's unit holds one decoded barcode at most: only index 0 finds it, and removing any index removes it.
TEST(IntermediateResults, ADeblurModesUnitHoldsOneBarcode) {
  const TemplateParts lines{.localizationModes = R"({"Mode": "LM_LINES"})"};
  const auto removed = ReadEditing<CDecodedBarcodesUnit>(Code128("one").gray, lines, [](auto& unit) {
    if (unit.GetCount() == 0) return;
    EXPECT_EQ(unit.GetCount(), 1);
    ASSERT_NE(unit.GetDecodedBarcode(0), nullptr);
    EXPECT_EQ(unit.GetDecodedBarcode(1), nullptr);
    EXPECT_EQ(unit.SetDecodedBarcode(nullptr, kIdentity), kNullArgument);
    EXPECT_EQ(unit.SetDecodedBarcode(unit.GetDecodedBarcode(0), nullptr), kNullArgument);
    // A transform that folds the barcode onto a point gives no place to set it at, and the unit keeps what it had.
    constexpr double kFolding[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(unit.SetDecodedBarcode(unit.GetDecodedBarcode(0), kFolding), kInvalidQuadrilateral);
    EXPECT_EQ(unit.GetCount(), 1);
    EXPECT_EQ(unit.RemoveDecodedBarcode(5), kOk);
    EXPECT_EQ(unit.GetCount(), 0);
  });
  EXPECT_THAT(removed, IsEmpty());
}

// A deblur mode's reading carries the clarity of its zone when the decoding stage asks for it, and -1 otherwise.
TEST(IntermediateResults, ADeblurModesReadingMeasuresItsZoneClarityOnlyWhenAsked) {
  for (const char* asked : {"0", "1"}) {
    SCOPED_TRACE(asked);
    const TemplateParts parts{
        .decodingStages = std::string(R"({"Stage": "DecodeBarcodes", "ReturnBarcodeZoneClarity": )") + asked + "}"};
    std::vector<int> contrasts;
    ReadEditing<CDecodedBarcodesUnit>(QrCode("clarity").gray, parts, [&](auto& unit) {
      if (unit.GetCount() > 0) contrasts.push_back(unit[0]->GetExtendedBarcodeResult(0)->GetEdgeContrast());
    });
    ASSERT_FALSE(contrasts.empty());
    for (const int contrast : contrasts) EXPECT_EQ(contrast >= 0, *asked == '1') << contrast;
  }
}

// A locator takes a DataBar symbol and the stacked rows above it for one area. Only a task that reads composites looks
// inside it for the linear part, and locates that as well.
TEST(IntermediateResults, TheLinearPartOfACompositeIsLocatedAloneOnlyWhenCompositesAreRead) {
  const SymbolRequest request{.symbology = BARCODE_DBAR_OMN_CC,
                              .data = "[17]291231[10]AB12",
                              .option1 = 1,
                              .inputMode = GS1_MODE,
                              .primary = "2001234567890"};
  const std::string formats = R"("BarcodeFormatIds": ["BF_ONED", "BF_GS1_DATABAR", "BF_PDF417", "BF_MICRO_PDF417")";
  for (const bool composites : {false, true}) {
    int located = 0;
    const TemplateParts parts{.task = formats + (composites ? R"(, "BF_GS1_COMPOSITE"])" : "]"),
                              .localizationModes = R"({"Mode": "LM_LINES"})"};
    const auto texts = ReadEditing<CLocalizedBarcodesUnit>(DrawSymbol(request, 3).gray, parts,
                                                           [&](auto& unit) { located += unit.GetCount(); });
    EXPECT_THAT(texts, ElementsAre(composites ? "20012345678909|1729123110AB12" : "20012345678909"));
    EXPECT_EQ(located, composites ? 2 : 1) << composites;
  }
}

// A composite lists the readings it was joined from: the two-dimensional part as its standard reading, then both
// parts, the two-dimensional one first. Its corners are the top ones of the two-dimensional part and the bottom ones
// of the linear part, and it is sure of itself whatever its parts were.
TEST(IntermediateResults, ACompositeListsItsTwoParts) {
  const SymbolRequest request{.symbology = BARCODE_EANX_CC,
                              .data = "[17]291231[10]AB12",
                              .option1 = 2,
                              .inputMode = GS1_MODE,
                              .primary = "400638133393"};
  Collector collector;
  EXPECT_THAT(Router(MakeTemplate({}), &collector).Read(DrawSymbol(request, 3).gray).Texts(),
              ElementsAre("4006381333931|1729123110AB12"));
  std::vector<std::pair<int, std::string>> parts;
  for (const CIntermediateResultUnit* unit : collector.units) {
    const auto* decoded = dynamic_cast<const CDecodedBarcodesUnit*>(unit);
    if (!decoded || decoded->GetCount() == 0 || (*decoded)[0]->GetFormat() != BF_GS1_COMPOSITE) continue;
    const CDecodedBarcodeElement& composite = *(*decoded)[0];
    for (int k = 0; k < composite.GetExtendedBarcodeResultsCount(); ++k) {
      const CExtendedBarcodeResult& part = *composite.GetExtendedBarcodeResult(k);
      parts.emplace_back(part.GetExtendedBarcodeResultType(), part.GetText());
    }
    ASSERT_EQ(parts.size(), 3u);
    // Upright, the corners run clockwise from the top left: the parts' corners keep their own order.
    const CQuadrilateral whole = composite.GetLocation();
    EXPECT_LT(whole.points[0].x, whole.points[1].x);
    EXPECT_GT(whole.points[2].x, whole.points[3].x);
    EXPECT_LT(whole.points[1].y, whole.points[2].y);
    EXPECT_EQ(composite.GetConfidence(), 100);
    break;
  }
  EXPECT_THAT(parts, ElementsAre(std::pair(EBRT_STANDARD_RESULT, "1729123110AB12"),
                                 std::pair(EBRT_PARTIAL_RESULT, "1729123110AB12"),
                                 std::pair(EBRT_PARTIAL_RESULT, "4006381333931")));
}

TEST(IntermediateResults, AScannedZoneThatAReceiverMovesIsReadAtItsNewPlace) {
  // The fast scan reads the code from its runs at once, and keeps them with the zone. Moved onto blank paper, by
  // each road a receiver has, the zone must give nothing more: the runs were measured at the old place.
  const Picture picture = LargeCode();
  QVMatrix wide(picture.gray.GetRows(), picture.gray.GetCols() * 2, 255);
  wide.Paste(picture.gray, {0, 0});
  QuadPoints blank = picture.corners;
  for (QVPoint& corner : blank) corner.x += picture.gray.GetCols();
  const CQuadrilateral elsewhere = QV_Quad(blank).ConvertToQuadrilateral();
  const TemplateParts fastScan{.localizationModes = R"({"Mode": "LM_ONED_FAST_SCAN"})"};

  using Edit = std::function<void(CLocalizedBarcodesUnit&)>;
  const Edit moveInPlace = [&](CLocalizedBarcodesUnit& unit) {
    ASSERT_EQ(unit.GetCount(), 1);
    EXPECT_EQ(unit.GetLocalizedBarcode(0)->SetLocation(elsewhere), kOk);
  };
  // The same element set again, its place given in coordinates that lie one code width further on.
  const double shifted[9] = {1, 0, static_cast<double>(picture.gray.GetCols()), 0, 1, 0, 0, 0, 1};
  const Edit replace = [&](CLocalizedBarcodesUnit& unit) {
    ASSERT_EQ(unit.GetCount(), 1);
    EXPECT_EQ(unit.SetLocalizedBarcode(0, unit.GetLocalizedBarcode(0), shifted), kOk);
  };
  for (const Edit& edit : {moveInPlace, replace}) {
    EXPECT_THAT(ReadEditing<CLocalizedBarcodesUnit>(wide, fastScan, edit), ElementsAre("hint"));
  }
  EXPECT_THAT(ReadEditing<CCandidateBarcodeZonesUnit>(wide, fastScan,
                                                      [&](auto& unit) {
                                                        ASSERT_EQ(unit.GetCount(), 1);
                                                        CCandidateBarcodeZone zone;
                                                        EXPECT_EQ(unit.GetCandidateZone(0, &zone), kOk);
                                                        const CCandidateBarcodeZone moved(elsewhere,
                                                                                          zone.GetPossibleFormats());
                                                        EXPECT_EQ(unit.SetCandidateZone(0, moved, kIdentity), kOk);
                                                      }),
              ElementsAre("hint"));
}

// The images handed to the deleter below, in order. Only their addresses count: the images are never read.
std::vector<const CImageData*> g_deletedImages;
void RecordDeletion(const CImageData* image) { g_deletedImages.push_back(image); }

TEST(DeformationResistedBarcode, HandsTheImageItOwnsToItsDeleterOnce) {
  const int pixels[3] = {};
  const auto* first = reinterpret_cast<const CImageData*>(&pixels[0]);
  const auto* second = reinterpret_cast<const CImageData*>(&pixels[1]);
  const auto* third = reinterpret_cast<const CImageData*>(&pixels[2]);
  g_deletedImages.clear();
  {
    CDeformationResistedBarcode owner(first, RecordDeletion, {}, BF_QR_CODE);
    CDeformationResistedBarcode moved(std::move(owner));
    EXPECT_EQ(owner.GetImageData(), nullptr);
    EXPECT_EQ(moved.GetFormat(), BF_QR_CODE);
  }
  EXPECT_THAT(g_deletedImages, ElementsAre(first));

  g_deletedImages.clear();
  {
    CDeformationResistedBarcode lender(first, RecordDeletion, {}, BF_QR_CODE);
    lender.SetImageData(first, nullptr);  // no longer owned
  }
  EXPECT_THAT(g_deletedImages, IsEmpty());

  // An owned image that is replaced goes to its deleter then, not never: nothing else could free it.
  {
    CDeformationResistedBarcode owner(first, RecordDeletion, {}, BF_QR_CODE);
    owner.SetImageData(second, RecordDeletion);
    EXPECT_THAT(g_deletedImages, ElementsAre(first));
    owner = CDeformationResistedBarcode(third, RecordDeletion, {}, BF_DATAMATRIX);
    EXPECT_THAT(g_deletedImages, ElementsAre(first, second));
    EXPECT_EQ(owner.GetFormat(), BF_DATAMATRIX);
  }
  EXPECT_THAT(g_deletedImages, ElementsAre(first, second, third));
}

// The unit types are the values that the task router and the receivers of other modules compare with.
TEST(IntermediateResults, UnitTypesKeepTheirValues) {
  EXPECT_EQ(CCandidateBarcodeZonesUnit::kType, 0x4000u);
  EXPECT_EQ(CLocalizedBarcodesUnit::kType, 0x8000u);
  EXPECT_EQ(CScaledBarcodeImageUnit::kType, 0x10000u);
  EXPECT_EQ(CDeformationResistedBarcodeImageUnit::kType, 0x20000u);
  EXPECT_EQ(CComplementedBarcodeImageUnit::kType, 0x40000u);
  EXPECT_EQ(CDecodedBarcodesUnit::kType, 0x80000u);
  const CCandidateBarcodeZone zone;
  EXPECT_EQ(zone.GetPossibleFormats(), 0u);
  EXPECT_EQ(zone.GetLocation(), CQuadrilateral{});
}

// Units, elements and results are given back with Release; none of their interfaces may be deleted.
TEST(IntermediateResults, NoInterfaceCanBeDeleted) {
  EXPECT_FALSE(std::is_destructible_v<CCandidateBarcodeZonesUnit>);
  EXPECT_FALSE(std::is_destructible_v<CLocalizedBarcodesUnit>);
  EXPECT_FALSE(std::is_destructible_v<CScaledBarcodeImageUnit>);
  EXPECT_FALSE(std::is_destructible_v<CDeformationResistedBarcodeImageUnit>);
  EXPECT_FALSE(std::is_destructible_v<CComplementedBarcodeImageUnit>);
  EXPECT_FALSE(std::is_destructible_v<CDecodedBarcodesUnit>);
  EXPECT_FALSE(std::is_destructible_v<CLocalizedBarcodeElement>);
  EXPECT_FALSE(std::is_destructible_v<CDecodedBarcodeElement>);
  EXPECT_FALSE(std::is_destructible_v<CExtendedBarcodeResult>);
  EXPECT_FALSE(std::is_destructible_v<qcr::CBarcodeResultItem>);
  EXPECT_FALSE(std::is_destructible_v<qcr::CDecodedBarcodesResult>);
}

}  // namespace
}  // namespace quorvex::test
