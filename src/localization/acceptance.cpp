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

// Fine modules located on an image reduced at least twice are binarised anew from the full-size grey image.
constexpr float kCoarseModule = 10;
constexpr int kMinReduction = 2;

// The bars of a very low area fall apart easily: closes the crop when the area's short side is under 2 % of the
// located image's side across which its bars run, by the direction of `quad`.
void CloseThinArea(QVMatrix& crop, const QV_Quad& quad, float shortSide, const QVMatrix& located, float moduleSize) {
  constexpr float kThinAreaShare = 0.02f;
  const QVPoint along = quad.GetEdge(0).Delta();
  const int imageSide = std::abs(along.x) <= std::abs(along.y) ? located.GetCols() : located.GetRows();
  if (shortSide < kThinAreaShare * imageSide && moduleSize > 2) {
    const int size = std::max(3, MathUtils::trunc(moduleSize / 2));
    crop = QVBlur::Morphology(crop, MorphOperation::Close, MorphShape::Rectangle, size, size);
  }
}

// Cuts `area` upright out of the full-size grey image and binarises it with blocks of seven modules, or cuts it out
// of the located binary image when `gray` is empty. The image is empty when there is nothing to cut. A turned cut of
// the located image is kept with the barcode, since the decode mode that starts from that image cuts the same area
// again. `toCrop` receives the way into the crop.
QVMatrix CutArea(LocalizedBarcodeObject& barcode, const QVMatrix& located, const QVMatrix& gray, QCR_CodeArea& area,
                 float moduleSize, Matrix3& toCrop) {
  QVMatrix crop;
  std::shared_ptr<const KeptWarp> kept;
  if (!CropBarcodeRegion(gray.empty() ? located : gray, area, crop, &toCrop,
                         {.keepWarp = gray.empty() ? &kept : nullptr}))
    return {};
  if (kept) {
    const std::lock_guard lock(barcode.GetMutex());
    barcode.rejudgedCrop = std::move(kept);
  }
  if (gray.empty()) return crop;
  // The binarisation takes no thread count: it runs on the caller's thread.
  const int block = MathUtils::trunc(7 * moduleSize + 0.5f);
  return QV_ImageProcess::BinImgWithFillInnerSpace(crop, block, block, 10, false);
}

// Only crops of a usable size are judged; an empty or huge one leaves the area as it is.
bool IsJudgeableCrop(const QVMatrix& crop) {
  constexpr int kMaxSide = 99999;
  return !crop.empty() && crop.GetCols() <= kMaxSide && crop.GetRows() <= kMaxSide;
}

// An upright binary crop of a linear or DataBar area, with the area in the crop's coordinates.
AreaView CropForRejudging(const QCR_CodeAreaDecoder& decoder, LocalizedBarcodeObject& barcode) {
  const QVMatrix& located = LocatedImage(decoder, barcode);
  const QVRef<QCR_CodeArea> locatedArea = barcode.GetTransformedCodeArea();
  // The grey stages make no transform but the scale, so the full-size image never shrinks the located one.
  QVMatrix gray = decoder.GetUnscaledTransformedGrayscaleImage();
  const int reduction = gray.empty() ? 1 : gray.GetCols() / located.GetCols();
  if (reduction < kMinReduction || barcode.moduleSize >= kCoarseModule) gray = QVMatrix();
  // The area in the located image's own coordinates is cut from that image. Where the region's image is not reduced
  // the region's quad would name the same pixels, and it would not where a region offset separates the two.
  const QVRef<QCR_CodeArea> area = gray.empty() ? locatedArea->Clone() : barcode.Area().Clone();
  Matrix3 toCrop;
  AreaView view{CutArea(barcode, located, gray, *area, barcode.moduleSize, toCrop), {}};
  if (!IsJudgeableCrop(view.image)) return {};
  // The short side is taken in whole pixels of the located image.
  CloseThinArea(view.image, *locatedArea, static_cast<float>(MathUtils::trunc(ShorterSide(*locatedArea))), located,
                area->moduleSize);
  view.quad = QV_Quad(toCrop.Map(area->GetVertices()));
  return view;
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
    // A side of no length gives an infinite or undefined ratio, which no range holds.
    if (!first->AcceptsRatio(barcode.GetEdge(0).GetRealLength() / barcode.GetEdge(1).GetRealLength())) return false;
  }

  const bool countsBars = barCount.GetMinValue() > 0 && barCount.GetMaxValue() > 0;
  const QVMatrix& located = LocatedImage(decoder, barcode);
  // A trusted area with no bar count to test has nothing more to pass; walking on would accept it all the same.
  if (located.empty() || (barcode.locatorConfidence >= kTrustedConfidence && !countsBars)) return true;
  AreaView view{located, *barcode.GetTransformedCodeArea()};
  if (barcode.locatorConfidence < kTrustedConfidence) {
    if (!barcode.contourConsistent) return false;
    const AreaView crop = CropForRejudging(decoder, barcode);
    if (!crop.image.empty()) {
      // Only the contours inside the area are judged: the crop's margin holds neighbouring print whose strokes would
      // outvote a short barcode's bars. The classifier takes an area's corners and has no value for the whole image.
      // Contour tracing here has no contour limit and takes the deadline rather than a thread count.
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
  const QVMatrix& located = LocatedImage(decoder, barcode);
  if (located.empty()) return false;
  const QVRef<QCR_CodeArea> locatedArea = barcode.GetTransformedCodeArea();
  const int reduction = MathUtils::round(Perimeter(barcode) / Perimeter(*locatedArea));
  const float moduleSize = static_cast<float>(MathUtils::trunc(barcode.moduleSize));
  // The grey stages make no transform but the scale, so the full-size image never shrinks the located one.
  QVMatrix gray = decoder.GetUnscaledTransformedGrayscaleImage();
  if (reduction < kMinReduction || moduleSize <= 0 || moduleSize >= kCoarseModule) gray = QVMatrix();
  // As for linear areas, the located image is cut along the area in its own coordinates; the region's quad would not
  // lie on it where the located image is enlarged.
  const QVRef<QCR_CodeArea> area = gray.empty() ? locatedArea->Clone() : barcode.Area().Clone();
  Matrix3 toCrop;
  QVMatrix crop = CutArea(barcode, located, gray, *area, moduleSize, toCrop);
  if (!IsJudgeableCrop(crop)) return true;
  area->SetVertices(toCrop.Map(area->GetVertices()));
  area->moduleSize = moduleSize;
  CloseThinArea(crop, *area, ShorterSide(*area), located, area->moduleSize);
  // The classifier takes the direction of the rows in the crop's coordinates. The crop turns every angled MicroPDF417
  // upright, so the area's own angle, measured before the turn, would name the columns of a symbol turned a quarter.
  // As for linear areas, the contours are traced without a limit and stop at the deadline; the tracing takes no
  // thread count.
  return ReJudgeMicroPdf417Area(QVContourImg(crop, decoder.GetSourceImageObject()->GetTimeoutChecker()),
                                area->GetOrientationAngle(), area->GetVertices());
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
