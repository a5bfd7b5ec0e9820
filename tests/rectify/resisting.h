#pragma once

// What the tests of the rectifying roads share: bent pictures, the template stage and a receiver of the rectified
// images.

#include <cmath>
#include <string>
#include <vector>

#include "quorvex/intermediate_results.h"
#include "support/router.h"

namespace quorvex::test {

// The grey value at a point between pixels, or nothing (white) outside the picture.
inline bool SampleBilinear(const QVMatrix& flat, double sx, double sy, uint8_t& value) {
  if (sx < 0 || sy < 0 || sx >= flat.GetCols() - 1 || sy >= flat.GetRows() - 1) return false;
  const int ix = static_cast<int>(sx);
  const int iy = static_cast<int>(sy);
  const double fx = sx - ix;
  const double fy = sy - iy;
  const double mixed = (1 - fy) * ((1 - fx) * flat.at(ix, iy) + fx * flat.at(ix + 1, iy)) +
                       fy * ((1 - fx) * flat.at(ix, iy + 1) + fx * flat.at(ix + 1, iy + 1));
  value = static_cast<uint8_t>(mixed + 0.5);
  return true;
}

// Each column of the picture shifted down along a wave, as a wrinkle in the paper would.
inline QVMatrix Waved(const QVMatrix& flat, double amplitude, double period) {
  QVMatrix waved(flat.GetRows(), flat.GetCols(), 255);
  for (int y = 0; y < waved.GetRows(); ++y) {
    for (int x = 0; x < waved.GetCols(); ++x) {
      const int sy = MathUtils::round(y - amplitude * std::sin(2 * MathUtils::kPi * x / period));
      if (sy >= 0 && sy < flat.GetRows()) waved.at(x, y) = flat.at(x, sy);
    }
  }
  return waved;
}

// The picture on crumpled paper: every point moved along both axes by waves across the other.
inline QVMatrix Wrinkled(const QVMatrix& flat, double amplitude, double wavelength) {
  QVMatrix bent(flat.GetRows(), flat.GetCols(), 255);
  for (int y = 0; y < bent.GetRows(); ++y) {
    for (int x = 0; x < bent.GetCols(); ++x) {
      const double sx = x + amplitude * std::sin(2 * M_PI * y / wavelength);
      const double sy = y + amplitude * std::sin(2 * M_PI * x / wavelength + 1.0);
      uint8_t value = 255;
      if (SampleBilinear(flat, sx, sy, value)) bent.at(x, y) = value;
    }
  }
  return bent;
}

inline TemplateParts Resisting(const char* mode) {
  return {.decodingStages = std::string(R"({"Stage": "ResistDeformation", "DeformationResistingModes": [{"Mode": ")") +
                            mode + R"("}]})"};
}

// Keeps the size and place of every deformation-resisted image.
class ResistedImages final : public CAbstractIntermediateResultReceiver {
 public:
  uint64_t GetObservedUnitTypes() const override { return IRUT_DEFORMATION_RESISTED_BARCODE_IMAGE; }
  void OnUnitResultReceived(CIntermediateResultUnit* unit, const IntermediateResultExtraInfo* info) override {
    if (info->isSectionLevelResult) return;
    const auto& resisted = dynamic_cast<const qcr::intermediate_results::CDeformationResistedBarcodeImageUnit&>(*unit);
    const qcr::intermediate_results::CDeformationResistedBarcode barcode = resisted.GetDeformationResistedBarcode();
    if (!barcode.GetImageData()) return;
    sizes.emplace_back(barcode.GetImageData()->GetWidth(), barcode.GetImageData()->GetHeight());
    places.push_back(barcode.GetLocation());
  }

  std::vector<QVPoint> sizes;
  std::vector<CQuadrilateral> places;
};

}  // namespace quorvex::test
