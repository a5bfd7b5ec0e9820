#include "localization/typed_zones.h"

#include <algorithm>

#include "codemodel/localization_result_unit.h"
#include "localization/bound_finding.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

constexpr int kTypedZonesThresholdCompensation = 10;

// Weakly alike stripes without a sure top or bottom, whose bars would run along the long way, are no linear code.
bool IsImplausibleLinearArea(const QCR_CodeArea& area) {
  return area.oneD.similarity == LineSimilarity::Weak && !area.edgeConfirmed[0] && !area.edgeConfirmed[2] &&
         area.barDirection == BarDirection::AlongEdges0And2;
}

}  // namespace

bool FillsItsImage(const QCR_CodeArea& area) {
  constexpr float kMinShare = 0.8f;
  const auto [shorter, longer] = std::minmax({area.GetEdge(0).GetRealLength(), area.GetEdge(1).GetRealLength()});
  const auto [imageShorter, imageLonger] = std::minmax({area.codeImage.GetCols(), area.codeImage.GetRows()});
  return longer > kMinShare * imageLonger && shorter > kMinShare * imageShorter;
}

StatisticsAreaJudgement JudgeBoundedStatisticsArea(QCR_CodeArea& area, bool bounded, BoundOutcome outcome, double scale,
                                                   bool isTextured) {
  constexpr int kFinderScoreThreshold = 50;
  constexpr int kSureLinearConfidence = 50;
  CheckQRFinderPatternSizes(area, kFinderScoreThreshold);
  if (IsImplausibleLinearArea(area)) area.format.Remove(family::kOneD);
  // Good edges around unconvincing content: the binary image may have lost detail to scaling or smoothing.
  const bool mayLackDetail = outcome == BoundOutcome::AllEdgesGood && (scale > 1 || isTextured);
  const bool isWeakLinear =
      area.format.Is(family::kOneD) && area.format.Confidence(family::kOneD) < kSureLinearConfidence;
  const bool good = bounded && !area.format.Is(family::kNone) && !(mayLackDetail && isWeakLinear);
  return {.good = good, .mayLackDetail = mayLackDetail};
}

LocatedBarcodeList DP_TypedBarcodeZones::CloneEntity(const LocatedBarcodeList& barcodes) {
  LocatedBarcodeList copies;
  for (const auto& barcode : barcodes) copies.push_back(MakeRef<LocalizedBarcodeObject>(*barcode));
  return copies;
}

void DP_TypedBarcodeZones::CalcEntityData() {
  FunctionLog log(1, "DP_TypedBarcodeZones::CalcEntityData()");
  DP_CandidateBarcodeZones& parent = GetParent();
  InheritTransformMat(parent);
  // The fast scan binarises no image, and its speed is in that: it takes the contours only where another mode made
  // them. The text filter sits below the contour stage, so these contours are those of before text erasure.
  DP_ProcessContour& contours = *FindUpstream<DP_ProcessContour>();
  if (parent.GetModeSetting().mode != LM_ONED_FAST_SCAN) {
    contourImage = contours.GetEntityData();
  } else if (contours.IsComputed()) {
    contourImage = contours.GetEntity();
  }
  const bool isStopped = IsNeedExiting() || IsStopRequested();
  CodeAreaList& candidates = isStopped ? parent.GetEntity() : PullParentEntity();
  // Without a binary image (the fast scan makes none) the areas lie on the grey one, of the same size.
  // The image info is made on every road, a stopped one too, not only once the areas are bounded: the unit's add and
  // set convert a caller's barcode into it, and a stopped run still shows its (empty) unit.
  const QVMatrix& binary = parent.GetBinaryImage();
  m_imageInfo = MakeRef<QVRegionImageInfo>(binary.empty() ? parent.GetGrayscaleImage() : binary,
                                           GetValueOfTransMatFromOriginalImage());
  if (isStopped || candidates.empty()) {
    log.Dismiss();
    return;
  }

  CodeAreaList doubtful;
  const BoundFindingLists lists{.doubtful = doubtful,
                                .localizationModels = &parent.GetModeSetting().GetLocalizationModelWrappers()};
  // This processor's transform is the candidates' own, inherited above; bound finding fetches the grey image itself,
  // computing it if need be where it would be taken as it stands: the section computes that image before it asks for
  // these zones, so both give the same image.
  // No transform from the transformed grey image to the areas' image is built for bound detection: the binary image
  // that the areas lie on is made from that grey image at its own size, so the transform would be the identity.
  CodeAreaList areas = FindBoundaryBySuspectedArea(*this, candidates, GetTransformMatFromSection(), lists);
  areas.insert(areas.end(), doubtful.begin(), doubtful.end());
  candidates.clear();

  // The formats still wanted are asked for each barcode: under a scheduler, readings of other work items may land
  // while the list is made.
  for (const auto& area : areas) {
    GetEntity().push_back(MakeRef<LocalizedBarcodeObject>(*area, GetDecoder().GetRemainingBarcodeFormats(), m_imageInfo,
                                                          GetDecoder().GetGrayscaleMode()));
  }
}

bool DP_TypedBarcodeZones::DetectCodeBound(QCR_CodeArea& area, BoundOutcome& outcome) {
  bool isGood = DP_BarcodeLocaterBase::DetectCodeBound(area, outcome);
  if (area.localizationMode != LM_STATISTICS) return isGood;

  // The area is judged where it lies: the texture detection works on the binary image of this branch, in these
  // coordinates, so carrying the quad into its image and back would map it by the identity.
  // A processor always has a transform from the section (the identity until one is inherited), so there is no road
  // without one.
  const Matrix3& fromSection = GetTransformMatFromSection();
  const double scale = 1 / std::min(fromSection(0, 0), fromSection(1, 1));
  const bool isTextured = FindUpstream<DP_TextureDetectImage>()->GetEntityData().has_value();
  const auto [good, mayLackDetail] = JudgeBoundedStatisticsArea(area, isGood, outcome, scale, isTextured);
  isGood = good;

  if (!isGood) {
    const bool isRetried = mayLackDetail || (area.IsConvex() && outcome != BoundOutcome::Broken && FillsItsImage(area));
    if (!isRetried || IsNeedExiting()) {
      area.format.families = family::kNone;
    } else {
      isGood = mayLackDetail || scale != 1 ? RedetectInCrop(area, scale) : RedetectInWholeImage(area);
    }
  }
  // Kept: the vertices are not set back to those before re-detection, so the turn that re-detection gave them (its
  // first corner made vertex 0) stays. Setting them back would undo that turn on every road, as the way into the
  // texture image and back is the identity here; the angle is recomputed from the vertices as they are.
  area.UpdateAngle();
  return isGood && !area.format.Is(family::kNone);
}

bool DP_TypedBarcodeZones::RedetectInCrop(QCR_CodeArea& area, double scale) {
  QuadPoints corners = area.GetVertices();
  for (QVPoint& corner : corners) corner = {MathUtils::trunc(corner.x * scale), MathUtils::trunc(corner.y * scale)};
  const int width = MathUtils::trunc((corners[0].DistanceTo(corners[1]) + corners[2].DistanceTo(corners[3])) / 2);
  const int height = MathUtils::trunc((corners[0].DistanceTo(corners[3]) + corners[1].DistanceTo(corners[2])) / 2);

  // The unscaled transformed grey image of the current modes: taken when computed, else made here through the same
  // chain of nodes (colour at full scale, its grey conversion and grey transform by the branch's modes), which is the
  // conversion the transformed grey image would have had.
  const auto gray = FindUpstream<DP_GrayTransformImage>()->GetUnscaled(/*create=*/true);
  // The code area is no region object, and nothing reads a region during bound detection, so it is not rebound to
  // the crop.
  const auto crop = QV_ImageProcess::BarcodeImgNormalized(gray->GetEntityData(), corners, width, height);
  // No crop also stands for no source image: an empty grey image gives none, and the detection fails.
  if (!crop) return false;
  // `GetEnableFillBinaryVacancy` is merged into the setting's fillVacancy field, read here directly. The stage's other
  // integer parameter, and the three trailing -1 arguments, are not handed on: our local binarisation takes no such
  // parameters (its block, compensation and fill are all it reads), so there is nothing to pass them to.
  const bool fillVacancy = FindUpstream<DP_BinarizeImage>()->GetSetting().fillVacancy;
  const QVMatrix binary =
      QV_ImageProcess::BinImgWithFillInnerSpace(crop->image, 0, 0, kTypedZonesThresholdCompensation, fillVacancy);
  return Reclassify(area, binary, crop->corners, crop->transform, scale);
}

// A symbol that fills the image has modules too large for the usual block.
bool DP_TypedBarcodeZones::RedetectInWholeImage(QCR_CodeArea& area) {
  constexpr int kModulesPerBlock = 10;
  const int blockSize = std::max(MathUtils::trunc(area.moduleSize * kModulesPerBlock),
                                 2 * FindUpstream<DP_BinarizeImage>()->GetBinBlockSize());
  const QVMatrix binary =
      QV_ImageProcess::BinImgWithFillInnerSpace(FindUpstream<DP_GrayTransformImage>()->GetEntityData(), blockSize,
                                                blockSize, kTypedZonesThresholdCompensation, false);
  return Reclassify(area, binary, QuadPoints(area.GetVertices()), Matrix3(), 1);
}

// Classifies the area anew at `corners` of another binary image, `scale` times as fine, and takes over the findings.
bool DP_TypedBarcodeZones::Reclassify(QCR_CodeArea& area, const QVMatrix& binary, const QuadPoints& corners,
                                      const Matrix3& toBinary, double scale) const {
  constexpr int kFinderScoreThreshold = 60;
  QCR_CodeArea probe(binary.GetCols(), binary.GetRows());
  probe.SetVertices(corners);
  probe.format.families = FamiliesForBoundDetection(GetBarcodeFormatIds(), /*foundByStatistics=*/true);
  CodeAreaBdInfo input(probe);
  CodeAreaBoundDetector detector(input, binary,
                                 {.formatIds = GetBarcodeFormatIds(),
                                  .taskSetting = &GetTaskSetting(),
                                  .timeout = GetBoundDetectorOptions().timeout});
  detector.ClassifyBarcodeFormat();

  const auto firstCorner = std::ranges::find(corners, probe.GetVertex(0));
  if (firstCorner != corners.end()) area.ReorderVertices(static_cast<int>(firstCorner - corners.begin()));
  CheckQRFinderPatternSizes(probe, kFinderScoreThreshold);
  if (!detector.JudgeGood()) return false;

  const auto shrink = static_cast<float>(scale);
  area.moduleSize = probe.moduleSize / shrink;
  area.format = probe.format;
  area.pdf417 = probe.pdf417;
  area.pdf417.minCodewordWidth /= shrink;
  area.pdf417.maxCodewordWidth /= shrink;
  area.aztec = probe.aztec;
  // The centre and module size go back with the corners, so that the record stays in one image.
  if (area.format.Is(family::kAztec)) {
    const Matrix3 toArea = Matrix3::Scaling(1 / scale, 1 / scale) * toBinary.Inverted();
    for (QVPoint& corner : area.aztec.corners) corner = TruncPoint(toArea.Map(ToFloat(corner)));
    area.aztec.centre = toArea.Map(area.aztec.centre);
    area.aztec.moduleSize /= shrink;
  }
  return true;
}

DW_TypedBarcodeZones::Element* DW_TypedBarcodeZones::GetLocalizedBarcode(int index) const {
  return IsIndexOf(GetEntity(), index) ? GetEntity()[index].get() : nullptr;
}

int DW_TypedBarcodeZones::AddLocalizedBarcode(const Element* element, const double matrixToOriginalImage[9]) {
  QVRef<LocalizedBarcodeObject> barcode;
  const int status = MakeLocalizedBarcode(element, matrixToOriginalImage, barcode);
  if (status == kOk) GetEntity().push_back(barcode);
  return status;
}

int DW_TypedBarcodeZones::SetLocalizedBarcode(int index, const Element* element,
                                              const double matrixToOriginalImage[9]) {
  if (!IsIndexOf(GetEntity(), index)) return kIndexOutOfRange;
  return MakeLocalizedBarcode(element, matrixToOriginalImage, GetEntity()[index]);
}

int DW_TypedBarcodeZones::MakeLocalizedBarcode(const Element* element, const double matrixToOriginalImage[9],
                                               QVRef<LocalizedBarcodeObject>& barcode) const {
  // The barcode is bound to the processor's own image info rather than to a fresh one of the same image and
  // transform: the info is never changed once made, and so the image keeps one id for every barcode located in it.
  const int status =
      ImportLocalizedBarcode(*this, GetProcessor().GetImageInfo(), element, matrixToOriginalImage, barcode);
  // Decoding reads a located barcode's code image; those that the section hands over have the binary image.
  if (status == kOk) GetProcessor().GetParent().AttachBinaryImage(*barcode);
  return status;
}

}  // namespace quorvex::qcr
