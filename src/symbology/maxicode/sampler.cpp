#include "symbology/maxicode/sampler.h"

#include <algorithm>

#include "codec/white_rectangle_detector.h"
#include "codemodel/geometry.h"
#include "platform/imaging/image_process.h"
#include "symbology/maxicode/grid_fit.h"
#include "symbology/maxicode/orientation_search.h"
#include "symbology/twod/module_sampler.h"

namespace quorvex::qcr {

using codec::maxicode::AnalyseMaxiCodeBullseye;
using codec::maxicode::Bullseye;
using codec::maxicode::FindMaxiCodeGrid;
using codec::maxicode::FitMaxiCodeHexGrid;
using codec::maxicode::kColumns;
using codec::maxicode::kRows;
using codec::maxicode::ModuleReading;
using codec::maxicode::ReadMaxiCodeModulesInBounds;
using codec::maxicode::ReadMaxiCodeModulesOnGrid;

// A quarter turn moves whole pixels, and so is done without a warp; there a point lands on a whole pixel, which
// rounding keeps against the matrix's last bit. After any other turn the points are rounded too: dropping their
// fractions moves the centre and the patterns up to a pixel up and left, which lost a photographed symbol that
// rounding reads (one of ten camera MaxiCode pictures of one measured set).
void MXSampler::WorkingImages::Rotate(int degrees) {
  if (degrees % 90 != 0) {
    const auto rotation = QVTransform::CalRotateTransformMat(binary.GetCols(), binary.GetRows(), degrees);
    WarpImages(rotation.matrix, rotation.width, rotation.height);
    return MapPoints(rotation.matrix);
  }
  Matrix3 rotation;
  binary = QVTransform::Rotate(binary, degrees, Interpolation::Nearest, &rotation);
  m_grey = QVTransform::Rotate(Grey(), degrees, InterpolationFor(Grey()));
  MapPoints(rotation);
}

void MXSampler::WorkingImages::Warp(const Matrix3& transform, int width, int height) {
  WarpImages(transform, width, height);
  MapPoints(transform);
}

void MXSampler::WorkingImages::WarpImages(const Matrix3& transform, int width, int height) {
  binary = QVTransform::QVWarpPerspective(binary, transform, width, height, Interpolation::Nearest);
  m_pendingWarp = PendingWarp{Grey(), transform, width, height};
  m_grey = {};
}

void MXSampler::WorkingImages::Crop(const QVRect& rect) {
  binary = binary.View(rect);
  const bool warpsPart = m_pendingWarp && rect.width > 0 && rect.height > 0 && rect.x >= 0 && rect.y >= 0 &&
                         rect.Right() <= m_pendingWarp->width && rect.Bottom() <= m_pendingWarp->height;
  if (warpsPart) {
    const PendingWarp& warp = *m_pendingWarp;
    m_grey = QVTransform::QVWarpPerspectivePart(warp.source, warp.transform, warp.width, warp.height, rect,
                                                InterpolationFor(warp.source));
    m_pendingWarp.reset();
  } else {
    m_grey = Grey().View(rect);
  }
  MapPoints(Matrix3::Translation(-rect.x, -rect.y));
}

const QVMatrix& MXSampler::WorkingImages::Grey() {
  if (m_pendingWarp) {
    const PendingWarp& warp = *m_pendingWarp;
    m_grey = QVTransform::QVWarpPerspective(warp.source, warp.transform, warp.width, warp.height,
                                            InterpolationFor(warp.source));
    m_pendingWarp.reset();
  }
  return m_grey;
}

void MXSampler::WorkingImages::SetGrey(QVMatrix grey) {
  m_grey = std::move(grey);
  m_pendingWarp.reset();
}

void MXSampler::WorkingImages::MapPoints(const Matrix3& transform, QVPoint (*toPixel)(QVPointF)) {
  centre = toPixel(transform.Map(ToFloat(centre)));
  for (QVPoint& point : references.points) point = toPixel(transform.Map(ToFloat(point)));
  QVTransform::AddPrespectiveMatToOperateMat(operateMatrix, transform);
}

std::optional<QCRSamplerResult> MXSampler::SampleMaxiCodeGrid(const CodeAreaImageRecord& area, QVMatrix& moduleImage) {
  auto reading = ReadModules(area, moduleImage);
  if (!reading) return std::nullopt;
  const QCRSamplerResult first = ToSamplerResult(*reading);
  if (!reading->leavesImage) return first;

  // The symbol reaches beyond the images: try once more on a larger piece of the picture that they were cut from.
  const auto quad = ComputeMaxiCodeRetryArea();
  const auto retryArea = quad ? PrepareMaxiCodeRetryImages(area, *quad) : std::nullopt;
  if (retryArea) reading = ReadModules(*retryArea, moduleImage);
  return retryArea && reading ? ToSamplerResult(*reading) : first;
}

std::optional<QCRSamplerResult> MXSampler::SampleSecondPass() const {
  if (!m_wasGridMeasured) return std::nullopt;
  return ToSamplerResult(ReadEvenlySpacedModules());
}

std::optional<ModuleReading> MXSampler::ReadModules(const CodeAreaImageRecord& area, QVMatrix& moduleImage) {
  if (!BringUpright(area)) return std::nullopt;
  CutOutSymbol(area.bullseyeRadius);
  const auto grid = FindMaxiCodeGrid(m_working.Grey(), m_working.binary, m_pitch);
  m_wasGridMeasured = grid.has_value();
  if (!grid) return ReadEvenlySpacedModules();
  ModuleReading reading =
      ReadMaxiCodeModulesOnGrid(m_working.binary, m_working.Grey(), *grid, IsMirrored(), moduleImage);
  reading.moduleSize = m_pitch.x;
  return reading;
}

bool MXSampler::BringUpright(const CodeAreaImageRecord& area) {
  const auto extentOr = [&](int measured) {
    return measured > 0 ? measured : MathUtils::trunc(2 * area.bullseyeRadius);
  };
  const Bullseye bullseye{area.centre, {extentOr(area.horizontalExtent), extentOr(area.verticalExtent)}};
  const auto orientation = AnalyseMaxiCodeBullseye(m_working.binary, bullseye, m_mirrorMode);
  if (!orientation) return false;
  m_working.centre = area.centre;
  m_working.references = orientation->references;

  if (!IsMaxiCodeHexagonRegular(m_working.references)) {
    const int size = std::min(m_working.binary.GetCols(), m_working.binary.GetRows());
    const auto transform = BuildMaxiCodeWarpTransform(m_working.references, size);
    if (!transform) return false;  // patterns on one line: no warp, and nothing to read between them
    m_working.Warp(*transform, size, size);
  } else if (orientation->angle != 0) {
    m_working.Rotate(orientation->angle);
  }
  m_pitch = EstimateMaxiCodeModulePitch(m_working.references);
  // Only an empty input or patterns that coincide get here; the row and column searches divide by the pitch.
  return !m_working.binary.empty() && m_pitch.x > 0 && m_pitch.y > 0;
}

void MXSampler::CutOutSymbol(float bullseyeRadius) {
  constexpr double kRowsPerRadius = 5;
  CropToWhiteRectangle(bullseyeRadius, static_cast<double>(bullseyeRadius) * kRows / kRowsPerRadius);
  if (const auto fit = FitMaxiCodeHexGrid(m_working.Grey(), m_working.binary, m_working.centre, m_pitch)) {
    if (const auto* transform = std::get_if<Matrix3>(&*fit)) {
      m_working.Warp(*transform, m_working.Grey().GetCols(), m_working.Grey().GetRows());
    } else {
      m_working.Crop(std::get<QVRect>(*fit));
    }
  }
  m_pitch = EstimateMaxiCodeModulePitch(m_working.references);
  CropToWhiteRectangle(bullseyeRadius, static_cast<double>(m_pitch.y) * kRows);
}

// Grows a square from inside the symbol, to at least its expected size, until its sides are blank.
void MXSampler::CropToWhiteRectangle(float bullseyeRadius, double symbolSize) {
  constexpr double kStartSizeInRadii = 6;
  const QVMatrix& binary = m_working.binary;
  const auto detector = codec::WhiteRectangleDetector::create(
      binary, MathUtils::trunc(bullseyeRadius * kStartSizeInRadii), m_working.centre.x, m_working.centre.y);
  const int minSize = std::min({MathUtils::trunc(symbolSize), binary.GetCols() - 1, binary.GetRows() - 1});
  codec::WhiteRectangleDetector::Rectangle found;
  if (!detector || !detector->expandRectangle(found, m_pHints ? &m_pHints->stop.Atomic() : nullptr, minSize, false))
    return;
  const QVRect rect{found.left, found.up, found.right - found.left, found.down - found.up};
  if (!rect.empty()) m_working.Crop(rect);
}

bool MXSampler::CheckMaxiCodeCropFit() const {
  return codec::maxicode::CheckMaxiCodeCropFit({m_working.binary.GetCols(), m_working.binary.GetRows()},
                                               m_working.references, m_pitch);
}

ModuleReading MXSampler::ReadEvenlySpacedModules() const {
  return CheckMaxiCodeCropFit() ? ReadMaxiCodeModulesInBounds(m_working.binary, IsMirrored())
                                : ReadMaxiCodeModulesAtReference(m_working.binary, m_working.references, m_pitch);
}

std::optional<QuadPoints> MXSampler::ComputeMaxiCodeRetryArea() const {
  return codec::maxicode::ComputeMaxiCodeRetryArea(
      m_working.references, m_pitch, {m_working.binary.GetCols(), m_working.binary.GetRows()}, m_working.operateMatrix);
}

// Starts over on a crop of the area's source image, and returns the bullseye as it lies there.
std::optional<CodeAreaImageRecord> MXSampler::PrepareMaxiCodeRetryImages(const CodeAreaImageRecord& area,
                                                                         const QuadPoints& quad) {
  // The quad lies in the sampler's input, which was cut from the source image: the area's transform leads back.
  Matrix3 toCrop = area.transform.value_or(Matrix3()).Inverted();
  QVRect crop = area.sourceImage.Bounds().Intersect(BoundingRectOfPoints(toCrop.Map(quad)));
  // The crop stops a pixel short of the last column and row that the quad covers.
  --crop.width;
  --crop.height;
  if (crop.width <= 1 || crop.height <= 1) return std::nullopt;
  QVTransform::AddShiftToOperateMat(toCrop, crop.x, crop.y);
  m_working.SetGrey(area.sourceImage.View(crop));
  m_working.binary = QV_ImageProcess::BinarizeImage(m_working.Grey());
  m_working.operateMatrix = toCrop;

  CodeAreaImageRecord retryArea = area;
  retryArea.centre = area.sourceCentre - QVPoint{crop.x, crop.y};
  return retryArea;
}

QCRSamplerResult MXSampler::ToSamplerResult(ModuleReading reading) const {
  const Matrix3 toInput = m_working.operateMatrix.Inverted();
  QuadPoints corners = reading.corners;
  for (QVPoint& corner : corners) corner = TransformPoint(corner, toInput);
  QCRSamplerResult result(std::move(reading.bits), std::vector<codec::ResultPoint>(corners.begin(), corners.end()));
  result.moduleSize = reading.moduleSize;
  result.confidence = reading.confidence;
  return result;
}

}  // namespace quorvex::qcr
