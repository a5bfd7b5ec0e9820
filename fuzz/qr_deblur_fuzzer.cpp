// Input: flags (1 for Micro QR, 2 for a straightened image, 4 for a possible Model 1 symbol), the module size in
// tenths of a pixel, width and height, then the grey pixels row by row. The whole picture is the code area.

#include "grey_area_input.h"
#include "symbology/qr/micro_qr_deblurrer.h"
#include "symbology/qr/qr_deblurrer.h"

using namespace quorvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  bool micro = false;
  return fuzz::DeblurWholePicture(
      input,
      [&](const fuzz::GreyAreaInput& picture, qcr::QCR_CodeArea& area, qcr::DecodeHints& hints) {
        micro = picture.flags & 1;
        area.qr.model1Enabled = (picture.flags & 4) != 0;
        hints.deformationResisted = (picture.flags & 2) != 0;
      },
      [&](const qcr::DeblurAreaRequest& request) {
        return micro ? qcr::DeblurMicroQRArea(request) : qcr::DeblurQRArea(request);
      });
}
