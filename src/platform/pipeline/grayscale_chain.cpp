/*
 * Builds the first image stages of a section and makes their images on demand. AddGrayscaleNodes
 * lays out the nodes in a tree; when a node is asked for a region's data, its CalcData takes the
 * parent node's processor and finds or makes its own through GetShared. No stage is computed at
 * that point: each later stage pulls its parent's image in CalcEntityData, so pulling the last one
 * runs the chain from the colour image down.
 */
#include "platform/pipeline/grayscale_chain.h"

#include <algorithm>

#include "platform/params/image_parameter.h"
#include "platform/pipeline/phase_cache.h"

namespace quorvex {
namespace {

// Steps are matched by the address of the input and the equality of the setting, so a stage can be
// shared only if the stage before it was shared too. Without a cache each call makes a new
// processor.
template <typename Processor, typename Input, typename Setting>
QVRef<Processor> GetShared(const QVSourceImageObject& source, const QVRef<Input>& input, const Setting& setting) {
  const auto cache = SourceImagePhaseCache::GetFromCachePool(source);
  return cache ? cache->GetSavedImages().FindOrAdd<Processor>(input, setting) : MakeRef<Processor>(input, setting);
}

// Halves an enlargement until the image stays within the limit, given in millions of pixels.
double LimitEnlargement(double factor, const QVMatrix& image, int imageDimension) {
  constexpr double kPixelsPerDimensionUnit = 1e6;
  // A larger imageDimension cannot lift this cap, and with zero or less it is the only limit.
  double limit = kMaxImagePixels;
  // With imageDimension 50 and a cap no lower than 50 million, factor 4 on 4000 by 3000 pixels
  // would give 192 million, so it drops to 2, which gives 48 million.
  if (imageDimension > 0) limit = std::min(limit, imageDimension * kPixelsPerDimensionUnit);
  while (factor > 1 && factor * factor * image.GetRows() * image.GetCols() > limit) factor /= 2;
  // The result can fall below 1, as 1.5 halves to 0.75. A factor of 1 or less is returned
  // unchanged, however large the image.
  return factor;
}

// Whether a transformation mode asks for the image of this polarity. Skip asks for none and Both for both; every
// other value, a named one or one that the simplified settings pass on unchecked, asks for the plain image, as the
// transformation itself inverts only for Inverted.
bool AsksFor(GrayscaleTransformationMode mode, GrayscaleTransformationMode polarity) {
  using enum GrayscaleTransformationMode;
  // Tested first, as the last line would otherwise take Skip for a request for the plain image.
  if (mode == Skip) return false;
  if (mode == Both || mode == polarity) return true;
  return polarity == Original && mode != Inverted;
}

// Each polarity at most once, in the order in which the modes first ask for it.
std::vector<GrayscaleTransformationMode> ListPolarities(
    const QV_TransformGrayscaleStage& stage, std::span<const QV_GrayscaleTransformationModeSetting> alsoModes) {
  using enum GrayscaleTransformationMode;
  std::vector<GrayscaleTransformationMode> polarities;
  // Inverted followed by Both gives Inverted, Original, while Both alone gives Original, Inverted.
  // If every mode is Skip, the list stays empty.
  const auto add = [&polarities](GrayscaleTransformationMode mode) {
    for (const GrayscaleTransformationMode polarity : {Original, Inverted}) {
      const bool isListed = std::ranges::find(polarities, polarity) != polarities.end();
      if (!isListed && AsksFor(mode, polarity)) polarities.push_back(polarity);
    }
  };
  for (const auto& setting : stage.modes) add(setting.mode);
  for (const auto& setting : alsoModes) add(setting.mode);
  return polarities;
}

}  // namespace

// The base is initialised before m_imageInfo, so the matrix is read before imageInfo is moved
// from.
DP_ColourImage::DP_ColourImage(QVRef<QVSourceImageObject> source, QVRef<QVRegionImageInfo> imageInfo)
    : DP_Template(std::move(source), imageInfo->GetTransMatFromOriginalToLocal()), m_imageInfo(std::move(imageInfo)) {}

void DP_ColourImageAfterScaling::CalcEntityData() {
  const QVMatrix& image = PullParentEntity();
  const double factor = GetSetting();
  if (factor == 1) {
    GetEntity() = image;
    return;
  }
  GetEntity() = QVTransform::Scale(image, factor, factor, factor < 1 ? Interpolation::Area : Interpolation::Linear);
  // Later stages work in scaled coordinates, so the matrix has to take in the same factor as the
  // pixels.
  UpdateTransMatFromSection(Matrix3::Scaling(factor, factor));
}

void DP_ColourConvertImage::CalcEntityData() {
  GetEntity() = ConversionToGrayImageByMode(GetSetting(), PullParentEntity());
}

void DP_GrayTransformImage::CalcEntityData() {
  GetEntity() = QV_ImageProcess::GrayscaleTransformedImageByMode(GetSetting(), PullParentEntity());
}

QVRef<DP_GrayTransformImage> DP_GrayTransformImage::GetUnscaled(bool create) {
  const QVSourceImageObject& source = *GetSourceImageObject();
  const QVRef<DP_ColourImage> colour = FindUpstream<DP_ColourImage>();
  // The lookup repeats the chain with factor 1 and this stage's own conversion and polarity, which
  // leads to the processors that an unscaled section filed. It files any that are missing but
  // computes none.
  const auto scaled = GetShared<DP_ColourImageAfterScaling>(source, colour, 1.0);
  const auto gray = GetShared<DP_ColourConvertImage>(source, scaled, GetParent().GetSetting());
  auto transformed = GetShared<DP_GrayTransformImage>(source, gray, GetSetting());
  // The condition is the whole of the `||`. Without a cache the processor is new and not computed,
  // so only `create` gives a result.
  return create || transformed->IsComputed() ? transformed : nullptr;
}

QVRef<DP_ColourImage> PN_ColourImage::CalcData(const QVRef<QVRegionObject>& region) const {
  const QVRef<QVSourceImageObject>& source = region->GetSourceImageObject();
  return GetShared<DP_ColourImage>(*source, source, region->GetRegionImageInfo());
}

QVRef<DP_ColourImageAfterScaling> PN_ColourImageAfterScaling::CalcData(const QVRef<QVRegionObject>& region) const {
  const QVRect bounds = region->GetBoundingRect();
  // The region's box picks the factor, but the whole image is scaled by it, so the limit is
  // checked against the whole image. Regions of different sizes share one scaled image when their
  // factors come out equal.
  const double factor = LimitEnlargement(m_setting.GetScaleFactor(bounds.width, bounds.height),
                                         region->GetRegionImageInfo()->GetImage(), m_imageDimension);
  return GetShared<DP_ColourImageAfterScaling>(*region->GetSourceImageObject(), GetParentNode().GetData(region),
                                               factor);
}

QVRef<DP_ColourConvertImage> PN_GrayscaleImage::CalcData(const QVRef<QVRegionObject>& region) const {
  return GetShared<DP_ColourConvertImage>(*region->GetSourceImageObject(), GetParentNode().GetData(region), m_setting);
}

QVRef<DP_GrayTransformImage> PN_TransformedGrayscaleImage::CalcData(const QVRef<QVRegionObject>& region) const {
  return GetShared<DP_GrayTransformImage>(*region->GetSourceImageObject(), GetParentNode().GetData(region), m_mode);
}

std::vector<const PN_TransformedGrayscaleImage*> AddGrayscaleNodes(
    QVParameterTree& tree, const QV_SectionBase& section, int imageDimension,
    std::span<const QV_GrayscaleTransformationModeSetting> alsoModes) {
  const auto* scaling = section.GetStage<QV_ScaleImageStage>();
  const auto* conversion = section.GetStage<QV_ConvertToGrayscaleStage>();
  const auto* transformation = section.GetStage<QV_TransformGrayscaleStage>();
  // Returns before any node is added, so a section that lacks one of the stages leaves the tree as
  // it was.
  if (!scaling || !conversion || !transformation) return {};

  const auto& colour = tree.PushBackNode<PN_ColourImage>();
  const auto& scaled =
      tree.PushBackNode<PN_ColourImageAfterScaling>(colour, scaling->imageScaleSetting, imageDimension);
  // These pointers outlast later additions because the tree owns each node separately, but they
  // must not outlive the tree.
  std::vector<const PN_TransformedGrayscaleImage*> ends;
  for (const QV_ColourConversionModeSetting& setting : conversion->modes) {
    const auto& gray = tree.PushBackNode<PN_GrayscaleImage>(scaled, setting);
    // Polarities vary fastest: two conversion modes with Both give first grey plain, first grey
    // inverted, second grey plain, second grey inverted.
    for (const GrayscaleTransformationMode polarity : ListPolarities(*transformation, alsoModes)) {
      ends.push_back(&tree.PushBackNode<PN_TransformedGrayscaleImage>(gray, polarity));
    }
  }
  return ends;
}

}  // namespace quorvex
