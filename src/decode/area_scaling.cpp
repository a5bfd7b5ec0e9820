#include "decode/area_scaling.h"

#include <algorithm>
#include <optional>

#include "codemodel/area_image.h"

namespace quorvex::qcr {
namespace {

constexpr double kMaxScale = 1024;

// Modules beyond the threshold are brought to the target size.
struct ScaleRule {
  bool AppliesTo(float moduleSize) const {
    if (threshold <= 0 || target <= 0) return false;
    return (moduleSize < threshold && threshold <= target) || (target <= threshold && threshold < moduleSize);
  }

  float threshold = 0;
  float target = 0;
};

ScaleRule FamilyRule(const BarcodeFormatContainer& format, float moduleSize) {
  // The large pair serves modules above its threshold, the small pair those below its own; a pair whose target
  // equals its threshold would otherwise serve both sides.
  const auto choose = [moduleSize](ScaleRule large, ScaleRule small) {
    if (large.threshold > 0 && moduleSize > large.threshold) return large;
    return moduleSize > 0 && moduleSize < small.threshold ? small : ScaleRule{};
  };
  if (IsLinearOrPostal(format)) return choose({10, 6}, {2, 4});
  switch (format.families) {
    case family::kPdf417:
    case family::kMicroPdf417:
      return choose({12, 6}, {1.98f, 4});
    case family::kDataMatrix:
    case family::kQr:
    case family::kAztec:
    case family::kMicroQr:
      return choose({12, 6}, {3.5f, 4});
    case family::kDotCode:
      return choose({}, {8, 8});
    default:
      return {};
  }
}

std::optional<double> ChooseScale(const QCR_CodeArea& area, const BarcodeScaleModeSetting& setting) {
  const float moduleSize = area.moduleSize;
  // Without a module size there is nothing to bring to the target; this also keeps every scale above 0.
  if (setting.mode == BSM_SKIP || moduleSize <= 0) return std::nullopt;
  ScaleRule rule = FamilyRule(area.format, moduleSize);
  const bool isExplicit = setting.mode != BSM_AUTO;
  // The family's sizes stand in only for those the setting leaves at 0, in every mode but skip: the automatic mode
  // too takes a threshold or target that the setting gives. It differs from the explicit modes in its interpolation
  // and in never falling back to the even factors.
  // Kept although the scale setting is described as leaving its sizes to the explicit modes alone: the scaling rules
  // of decoding give them to every mode but skip, the two descriptions cannot both hold, and these rules are the ones
  // the scaled image is made by, so a template's sizes keep working when it leaves the mode automatic.
  if (setting.moduleSizeThreshold > 0) rule.threshold = static_cast<float>(setting.moduleSizeThreshold);
  if (setting.targetModuleSize > 0) rule.target = static_cast<float>(setting.targetModuleSize);
  if (!rule.AppliesTo(moduleSize)) return std::nullopt;
  if (isExplicit && (setting.moduleSizeThreshold == 0 || setting.targetModuleSize == 0)) {
    return ChooseEvenScaleFactor(MathUtils::trunc(rule.target), moduleSize);
  }
  // An explicit mode has no angle test of its own here: an area at or below its angle threshold takes the setting's
  // sizes in place of the family's all the same, and so the same scale as one above it.
  return static_cast<double>(rule.target) / moduleSize;
}

// The points follow the image, which keeps its size along a side no longer than a module; sizes take the factor.
// There is no offset to take off first: every scaling here is about the image's origin.
void ScaleCodeAreaPoints(QCR_CodeArea& area, double factor, double fx, double fy) {
  QuadPoints vertices = area.GetVertices();
  for (QVPoint& vertex : vertices) vertex = {MathUtils::trunc(vertex.x * fx), MathUtils::trunc(vertex.y * fy)};
  area.SetVertices(vertices);

  const auto size = static_cast<float>(factor);
  const Matrix3 scaling = Matrix3::Scaling(fx, fy);
  // The module size takes the factor in double precision: a factor rounded to a float first brings 3.4 to 3.9999998
  // rather than to the 4 it is scaled for, and the modes that size a kernel by the whole module would take 3.
  area.moduleSize = static_cast<float>(area.moduleSize * factor);
  if (area.format.HasOnly(family::kAnyQr)) area.qr.Transform(scaling, size);
  if (area.format.Is(family::kAztec)) area.aztec.Transform(scaling, size);
  if (area.format.HasOnly(family::kPdf417 | family::kMicroPdf417)) area.pdf417.Transform(scaling, size);
  // The dot grid is searched from the centres of the dots, which must lie where the scaled image shows them.
  if (area.format.Has(family::kDotCode)) TransformMarkRecord(area.refine, scaling, size);
}

}  // namespace

bool IsLinearOrPostal(const BarcodeFormatContainer& format) {
  return format.HasOnly(family::kOneD | family::kDataBar) || format.Is(family::kPostal);
}

double ChooseEvenScaleFactor(int desired, float current) {
  constexpr int kMaxFactor = 32;
  const auto goal = static_cast<float>(desired);
  if (current == goal) return 1.0;
  if (current < 0) return 2.0;
  const auto [smaller, larger] = std::minmax(current, goal);
  int factor = 2;
  while (factor < kMaxFactor && smaller * static_cast<float>(factor) < larger) factor += 2;
  return current > goal ? 1.0 / factor : factor;
}

void ResizeWorkImage(WorkImage& work, double factor, Interpolation interpolation) {
  // An image no wider or taller than one module stays so.
  const double fx = work.image.GetCols() > work.area->moduleSize ? factor : 1.0;
  const double fy = work.image.GetRows() > work.area->moduleSize ? factor : 1.0;
  QVMatrix resized = QVTransform::Scale(work.image, fx, fy, interpolation);
  // An empty image scales to none: then nothing changes, rather than the area and the scale being changed for an
  // image that is not there.
  if (resized.empty()) return;
  Matrix3 step;
  QVTransform::AddScaleTimeToOperateMat(step, fx, fy);
  work.Advance(std::move(resized), step);
  ScaleCodeAreaPoints(*work.area, factor, fx, fy);
  work.scale *= factor;
}

void ScaleCodeAreaImage(WorkImage& work, const BarcodeScaleModeSetting& setting, ScalePurpose purpose,
                        int megapixelLimit) {
  if (setting.mode == BSM_AUTO && work.area->format.Has(family::kMaxiCode)) return;
  const std::optional<double> scale = ChooseScale(*work.area, setting);
  if (!scale || *scale >= (purpose == ScalePurpose::ShrinkOnly ? 1.0 : kMaxScale)) return;
  const double pixels = work.image.GetCols() * *scale * work.image.GetRows() * *scale;
  if (megapixelLimit >= 1 && pixels > megapixelLimit * 1e6) return;

  const bool prefersLinear =
      setting.mode == BSM_AUTO ? !work.image.IsBinary() : setting.mode == BSM_LINEAR_INTERPOLATION;
  const bool linear = prefersLinear && purpose == ScalePurpose::Any;
  const Interpolation smooth =
      setting.mode == BSM_AUTO ? SmoothInterpolationFor(work.image, *work.area) : Interpolation::Linear;
  ResizeWorkImage(work, *scale, linear ? smooth : Interpolation::Nearest);
}

}  // namespace quorvex::qcr
