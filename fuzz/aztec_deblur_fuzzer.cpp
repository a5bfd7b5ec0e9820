// Input: the bullseye's four corners clockwise from its top left, x and y as words, then flags (1 for a full-range
// symbol, 2 for a straightened image), the module size in tenths of a pixel, width and height, then the grey pixels
// row by row. The whole picture is the code area.

#include <array>

#include "codemodel/code_area.h"
#include "codemodel/decode_hints.h"
#include "codemodel/decoded_barcode.h"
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
  const std::optional<fuzz::GreyAreaInput> picture = fuzz::ReadGreyAreaInput(input);
  if (!picture) return 0;
  const auto& [flags, moduleSize, gray] = *picture;
  const int width = gray.GetCols(), height = gray.GetRows();

  qcr::QCR_CodeArea area(width, height);
  area.aztec.corners = bullseye;
  area.aztec.kind = flags & 1 ? qcr::AztecCoreKind::FullRange : qcr::AztecCoreKind::Compact;
  area.aztec.score = 1;
  qcr::DecodeHints hints{.area = &area, .deformationResisted = (flags & 2) != 0};
  QVMatrix moduleImage;
  const auto result = qcr::DeblurAztecArea(fuzz::WholePictureRequest(*picture, area, hints, moduleImage));
  if (result) qcr::DecodeTextFromEciSegments(result->text, result->eciSegments);
  return 0;
}
