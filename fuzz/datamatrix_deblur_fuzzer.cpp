// Input: flags (1 for ECC 000-140, 2 for a straightened image), the module size in tenths of a pixel, width and
// height, then the grey pixels row by row. The whole picture is the code area.

#include "grey_area_input.h"
#include "symbology/datamatrix/deblurrer.h"

using namespace quorvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  return fuzz::DeblurWholePicture(
      input,
      [](const fuzz::GreyAreaInput& picture, qcr::QCR_CodeArea& area, qcr::DecodeHints& hints) {
        area.dataMatrix.oddSquare = picture.flags & 1;
        hints.deformationResisted = (picture.flags & 2) != 0;
      },
      qcr::DeblurDataMatrixArea);
}
