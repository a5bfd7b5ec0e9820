/*
 * Sets up and resets the deblurrer and keeps a list of the area image and its rescaled copies,
 * each with a projection and gradient computed on first use. Entry 0 is the area image at scale 1,
 * which a reset selects again. ResampleImage changes the current image but not the current
 * projection, so ComputeProjection has to follow before Projection or Gradient is read.
 */
#include "symbology/oned/deblur/deblurring.h"

#include <cmath>

#include "platform/imaging/image_process.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {

namespace {

// Scales closer than this share one image of the list.
constexpr float kSameScale = 0.1f;

}  // namespace

double SquareDouble(double x) { return x * x; }

OneD_Debluring::OneD_Debluring(const QVMatrix& areaImage) : m_sourceImage(areaImage) {
  // Must come before the reset, which selects image 0 only when the list has one.
  m_images.push_back({areaImage, 1.0f, nullptr, nullptr});
  ResetParameters();
}

void OneD_Debluring::ResetParameters() {
  m_spreadFactor = 10.0f;
  m_readingMode = 1;
  m_preparationMode = 0;
  m_refitFlag = false;
  m_hintRecords = nullptr;
  m_direction = 0;
  m_targetFormat = BF_NULL;
  m_areaFlag = false;
  m_meanEdgeAmplitude = 0;
  m_classifySpaces = true;
  m_widthBias = 0;
  m_minModuleSize = 4.0f;
  m_lowQuantile = 0.1f;
  m_highQuantile = 0.3f;
  m_levelFraction = 0.25f;
  m_contrastFlag = false;
  // The work lists of the level classes and of the lattice search start empty on every pass; the records and the
  // extrema stay, as the next preparation rebuilds them from the image list's cached projections.
  m_moduleRecords.clear();
  m_barLevels.clear();
  m_spaceLevels.clear();
  m_edgeScratchA.clear();
  m_edgeScratchB.clear();
  m_latticeBars.clear();
  m_latticeWork.clear();
  m_projection.reset();
  m_gradient.reset();
  m_resampleFactor = 1;
  m_edgeSteepness = -1;
  m_lowLevel = 0;
  m_highLevel = 255.0f;
  m_maxBarCount = 4;
  m_maxSpaceCount = 4;
  m_dataBarArgument = -1;
  m_codeArea = nullptr;
  m_binaryWidth = false;
  if (!m_images.empty()) SelectImage(0);
}

void OneD_Debluring::SelectImage(int index) {
  m_currentImage = index;
  m_scale = m_images[index].scale;
  m_image = m_images[index].image;
}

// `factor` is relative to the current image: at scale 2 a factor of 0.5 aims at 1.0 and finds the
// area image again instead of resampling a copy.
void OneD_Debluring::ResampleImage(double factor) {
  const float target = static_cast<float>(m_scale * factor);
  for (int i = 0; i < static_cast<int>(m_images.size()); ++i) {
    if (std::fabs(m_images[i].scale - target) < kSameScale) {
      SelectImage(i);
      return;
    }
  }
  const bool binary = m_image.IsBinary();
  // Nearest neighbour keeps a binary image at its two levels, where linear interpolation would mix
  // in greys.
  QVMatrix scaled =
      QVTransform::Scale(m_image, factor, factor, binary ? Interpolation::Nearest : Interpolation::Linear);
  scaled.SetBinary(binary);
  m_images.push_back({scaled, target, nullptr, nullptr});
  SelectImage(static_cast<int>(m_images.size()) - 1);
}

void OneD_Debluring::ComputeProjection() {
  ScaledImageEntry& entry = m_images[m_currentImage];
  if (!entry.projection) {
    auto projection = std::make_shared<std::vector<double>>(
        QV_ImageProcess::GetImgGrayProjection(entry.image, entry.image.Bounds(), true));
    auto gradient = std::make_shared<std::vector<double>>(projection->size(), 0.0);
    // The gradient is as long as the projection and its last entry stays 0: levels 200, 180, 90
    // give -20, -90, 0.
    for (size_t i = 0; i + 1 < projection->size(); ++i) (*gradient)[i] = (*projection)[i + 1] - (*projection)[i];
    entry.projection = std::move(projection);
    entry.gradient = std::move(gradient);
  }
  m_projection = entry.projection;
  m_gradient = entry.gradient;
}

// The view is empty until ComputeProjection has run, and again after a reset.
std::span<const double> OneD_Debluring::Projection() const {
  return m_projection ? std::span<const double>(*m_projection) : std::span<const double>();
}

std::span<const double> OneD_Debluring::Gradient() const {
  return m_gradient ? std::span<const double>(*m_gradient) : std::span<const double>();
}

void OneD_Debluring::ReinitialiseRecords() {
  for (OnedDeblurBar& record : m_bars) {
    // Starts one past the saved edge, so saved edges 10 and 14 give pixels 11 to 14 and a width of
    // 4. Sub-sample edges, measured levels and countPreset are not restored here.
    record.startPixel = record.savedStartPixel + 1;
    record.endPixel = record.savedEndPixel;
    record.count = 0;
    record.countWidth = 0;
    record.altCount = 0;
    record.altWidth = 0;
    record.assignedCount = 0;
    record.active = true;
    record.locked = 0;
    record.fixed = false;
    record.keepWide = false;
  }
}

}  // namespace quorvex::qcr
