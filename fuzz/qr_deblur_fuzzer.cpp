// Input: flags (1 for Micro QR, 2 for a straightened image, 4 for a possible Model 1 symbol), the module size in
// tenths of a pixel, width and height, then the grey pixels row by row. The whole picture is the code area.

#include "codemodel/code_area.h"
#include "codemodel/decode_hints.h"
#include "codemodel/decoded_barcode.h"
#include "fuzz_input.h"
#include "symbology/qr/micro_qr_deblurrer.h"
#include "symbology/qr/qr_deblurrer.h"

using namespace quorvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kMaxSide = 400;
  fuzz::FuzzInput input(data, size);
  const int flags = input.Byte();
  const float moduleSize = input.Byte() / 10.0f;
  const int width = input.Word() % kMaxSide, height = input.Word() % kMaxSide;
  if (width < 1 || height < 1) return 0;
  QVMatrix gray(height, width, 255);
  const auto pixels = input.Rest();
  for (int i = 0; i < width * height && i < std::ssize(pixels); ++i) gray.at(i % width, i / width) = pixels[i];

  qcr::QCR_CodeArea area(width, height);
  area.qr.model1Enabled = (flags & 4) != 0;
  qcr::DecodeHints hints{.area = &area, .deformationResisted = (flags & 2) != 0};
  QVMatrix moduleImage;
  const qcr::DeblurAreaRequest request{.image = gray,
                                       .rect = {0, height - 1, 0, width - 1},
                                       .moduleSize = moduleSize,
                                       .area = area,
                                       .dataMatrixSize = {},
                                       .hints = hints,
                                       .moduleImage = moduleImage};
  const auto result = flags & 1 ? qcr::DeblurMicroQRArea(request) : qcr::DeblurQRArea(request);
  if (result) qcr::DecodeTextFromEciSegments(result->text, result->eciSegments);
  return 0;
}
