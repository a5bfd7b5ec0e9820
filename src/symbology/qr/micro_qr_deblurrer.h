#pragma once

#include <memory>

#include "codec/bit_matrix.h"
#include "symbology/twod/deblur/deblur_base.h"
#include "symbology/twod/deblur/deblur_entry.h"
#include "symbology/twod/deblur/image_module_grid.h"

namespace quorvex::qcr {

// Reads a blurred Micro QR symbol from the grey levels: the grid lines come from profiles across the symbol, the
// module colours from the grey levels of its finder and timing patterns.
class DeblurMicroQRCode : public Deblur2DBase {
 public:
  explicit DeblurMicroQRCode(const DeblurAreaRequest& request);
  ~DeblurMicroQRCode() override;

  // False when a check fails or time runs out; the result, if any, is in `result`.
  bool Run() override;

 protected:
  void RescaleCoordinates() override {}
  void MapCenterPoint(const Matrix3&) override {}

 private:
  bool FitGrid();
  // Fixes the finder and timing modules, decides the others and makes the module matrix.
  bool ClassifyModules();
  void SampleAndDecode();
  int SamplingConfidence() const;

  float m_inputModuleSize;
  DeblurRect m_bounds;
  float m_finderModuleSize = -1;
  std::unique_ptr<ImageModuleInfo> m_moduleInfo;
  codec::BitMatrix m_moduleMatrix;
};

// The entry that the decoding section calls for a Micro QR area.
QVRef<codec::Result> DeblurMicroQRArea(const DeblurAreaRequest& request);

}  // namespace quorvex::qcr
