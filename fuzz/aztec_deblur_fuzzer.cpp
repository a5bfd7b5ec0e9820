// Input: the bullseye's four corners clockwise from its top left, x and y as words, then flags (1 for a full-range
// symbol, 2 for a straightened image), the module size in tenths of a pixel, width and height, then the grey pixels
// row by row. The whole picture is the code area.

#include <array>

#include "grey_area_input.h"
#include "symbology/aztec/deblurrer.h"

using namespace quorvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  std::array<QVPoint, 4> bullseye;
  for (QVPoint& corner : bullseye) {
    corner.x = input.Word();
    corner.y = input.Word();
  }
  return fuzz::DeblurWholePicture(
      input,
      [&](const fuzz::GreyAreaInput& picture, qcr::QCR_CodeArea& area, qcr::DecodeHints& hints) {
        area.aztec.corners = bullseye;
        area.aztec.kind = picture.flags & 1 ? qcr::AztecCoreKind::FullRange : qcr::AztecCoreKind::Compact;
        area.aztec.score = 1;
        hints.deformationResisted = (picture.flags & 2) != 0;
      },
      qcr::DeblurAztecArea);
}
