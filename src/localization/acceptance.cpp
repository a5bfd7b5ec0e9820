#include "localization/acceptance.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "codemodel/area_image.h"
#include "decode/format_check.h"
#include "localization/code_area_decoder.h"
#include "platform/analysis/area_rejudge.h"
#include "platform/analysis/probe_line.h"
#include "platform/imaging/image_process.h"

namespace quorvex::qcr {
namespace {

// A binary image with the area in its coordinates.
struct AreaView {
  QVMatrix image;
  QV_Quad quad;
};

float ShorterSide(const QV_Quad& quad) {
  return std::min(quad.GetEdge(0).GetRealLength(), quad.GetEdge(1).GetRealLength());
}

const QVMatrix& LocatedImage(const QCR_CodeAreaDecoder& decoder, const QCR_CodeArea& area) {
  return area.codeImage.empty() ? decoder.binaryImage : area.codeImage;
}

// An upright binary crop of the area. Fine modules that were located on a reduced image are binarised anew at full
// size. The image is empty when there is nothing to cut. A turned cut of the located image is kept with the barcode,
// since the decode mode that starts from that image cuts the same area again.
AreaView CropForRejudging(const QCR_CodeAreaDecoder& decoder, LocalizedBarcodeObject& barcode,
                          bool locatedOnReducedImage) {
  constexpr float kCoarseModule = 10;
  constexpr float kThinAreaShare = 0.02f;
  const QVMatrix& located = LocatedImage(decoder, barcode);
  const QVMatrix gray = locatedOnReducedImage && barcode.moduleSize > 0 && barcode.moduleSize < kCoarseModule
                            ? decoder.GetUnscaledTransformedGrayscaleImage()
                            : QVMatrix();
  const QVRef<QCR_CodeArea> area = gray.empty() ? barcode.GetTransformedCodeArea() : barcode.Area().Clone();
  QVMatrix crop;
  Matrix3 toCrop;
  std::shared_ptr<const KeptWarp> kept;
  if (!CropBarcodeRegion(gray.empty() ? located : gray, *area, crop, &toCrop,
                         {.keepWarp = gray.empty() ? &kept : nullptr}))
    return {};
  if (kept) {
    const std::lock_guard lock(barcode.GetMutex());
    barcode.rejudgedCrop = std::move(kept);
  }
  if (!gray.empty()) {
    const int block = MathUtils::round(7 * barcode.moduleSize);
    crop = QV_ImageProcess::BinImgWithFillInnerSpace(crop, block, block, 10, false);
  }

  // The bars of a very low area fall apart easily.
  const QVPoint along = area->GetEdge(0).Delta();
  const int imageSide = std::abs(along.x) <= std::abs(along.y) ? located.GetCols() : located.GetRows();
  if (ShorterSide(*area) < kThinAreaShare * imageSide && area->moduleSize > 2) {
    const int size = std::max(3, MathUtils::trunc(area->moduleSize / 2));
    crop = QVBlur::Morphology(crop, MorphOperation::Close, MorphShape::Rectangle, size, size);
  }
  return {crop, QV_Quad(toCrop.Map(area->GetVertices()))};
}

// Takes the linear family, or else that of a low DataBar, from an area whose contours are not bars.
void DropBarFamily(LocalizedBarcodeObject& barcode, const QV_Quad& located) {
  const int height = (located.GetEdge(1).GetPixelLength() + located.GetEdge(3).GetPixelLength()) / 2;
  if (barcode.format.Has(family::kOneD)) {
    barcode.format.Remove(family::kOneD);
  } else if (height / 2 < barcode.scanRows.rowHeight) {
    barcode.format.Remove(family::kDataBar);
  }
}

int CountBars(const AreaView& view) {
  int bars = 0;
  for (const float y : {0.25f, 0.5f, 0.75f}) {
    bars += (QV_BinaryImageProbeLine(view.image, view.quad.CalcPointFromRelativeCoord(0, y),
                                     view.quad.CalcPointFromRelativeCoord(1, y))
                 .RunCount() +
             1) /
            2;
  }
  return bars / 3;
}

bool CheckBarredArea(const QCR_CodeAreaDecoder& decoder, LocalizedBarcodeObject& barcode) {
  constexpr int kTrustedConfidence = 75;
  const ZoneRatioCheck shape = CheckZoneRatioBySpecification(barcode, decoder.GetTaskSetting());
  if (!shape.passed) return false;
  QV_RangeSetting barCount(shape.minBarCount, shape.maxBarCount);
  if (const QCR_BarcodeFormatSpecification* first =
          FindSpecificationForFormats(decoder.GetTaskSetting().GetFormatSpecifications(), ~BF_NULL)) {
    if (!first->barCountRanges.empty()) barCount = first->barCountRanges.front();
    if (!first->AcceptsRatio(barcode.GetEdge(0).GetRealLength() / std::max(barcode.GetEdge(1).GetRealLength(), 1.0f)))
      return false;
  }

  const bool countsBars = barCount.GetMinValue() > 0 && barCount.GetMaxValue() > 0;
  const QVMatrix& located = LocatedImage(decoder, barcode);
  if (located.empty() || (barcode.locatorConfidence >= kTrustedConfidence && !countsBars)) return true;
  AreaView view{located, *barcode.GetTransformedCodeArea()};
  if (barcode.locatorConfidence < kTrustedConfidence) {
    if (!barcode.contourConsistent) return false;
    const AreaView crop =
        CropForRejudging(decoder, barcode, barcode.GetRegionImageInfo()->GetImage().GetCols() >= 2 * located.GetCols());
    if (!crop.image.empty()) {
      if (!RejudgeOneDCodeBlock(QVContourImg(crop.image, decoder.GetSourceImageObject()->GetTimeoutChecker()),
                                crop.quad.GetVertices()))
        DropBarFamily(barcode, view.quad);
      if (barcode.format.Is(family::kNone)) return false;
      view = crop;
    }
  }
  return !countsBars || barCount.Contains(CountBars(view));
}

bool CheckMicroPDF417LocatedArea(const QCR_CodeAreaDecoder& decoder, LocalizedBarcodeObject& barcode) {
  if (LocatedImage(decoder, barcode).empty()) return false;
  const AreaView crop =
      CropForRejudging(decoder, barcode, Perimeter(barcode) >= 1.5f * Perimeter(*barcode.GetTransformedCodeArea()));
  return crop.image.empty() ||
         ReJudgeMicroPdf417Area(QVContourImg(crop.image, decoder.GetSourceImageObject()->GetTimeoutChecker()),
                                crop.quad.GetOrientationAngle(), crop.quad.GetVertices());
}

}  // namespace

bool CheckLocatedAreaAcceptable(const QCR_CodeAreaDecoder& decoder, LocalizedBarcodeObject& barcode) {
  const QVMatrix& regionImage = barcode.GetRegionImageInfo()->GetImage();
  if (!CheckZoneInsideImageBorders(barcode, decoder.GetTaskSetting(), regionImage.GetCols(), regionImage.GetRows()))
    return false;
  if (!barcode.decodeAtOnce && barcode.format.Has(family::kOneD | family::kDataBar) &&
      !CheckBarredArea(decoder, barcode))
    return false;
  return !barcode.format.Has(family::kMicroPdf417) || barcode.pdf417.microPdf417Evidence != 0 ||
         CheckMicroPDF417LocatedArea(decoder, barcode);
}

}  // namespace quorvex::qcr
