// Input: flags (1 when the start pattern was seen, 2 when the stop pattern was), the module size in tenths of a pixel,
// width and height, then the grey pixels row by row. The whole picture is the code area, read from its grey levels.

#include "codemodel/code_area.h"
#include "codemodel/decode_hints.h"
#include "codemodel/decoded_barcode.h"
#include "grey_area_input.h"
#include "symbology/pdf417/deep_analysis_reading.h"

using namespace quorvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr float kCodewordModules = 17.0f;
  fuzz::FuzzInput input(data, size);
  const std::optional<fuzz::GreyAreaInput> picture = fuzz::ReadGreyAreaInput(input);
  if (!picture) return 0;
  const auto& [flags, moduleSize, gray] = *picture;
  const int width = gray.GetCols(), height = gray.GetRows();

  qcr::QCR_CodeArea area(width, height);
  area.SetVertices({QVPoint{0, 0}, QVPoint{width - 1, 0}, QVPoint{width - 1, height - 1}, QVPoint{0, height - 1}});
  area.moduleSize = moduleSize;
  area.pdf417.startPatternFound = flags & 1;
  area.pdf417.stopPatternFound = (flags & 2) != 0;
  area.pdf417.minCodewordWidth = area.pdf417.maxCodewordWidth = kCodewordModules * moduleSize;
  qcr::DecodeHints hints{.area = &area};
  QVMatrix moduleImage;
  const auto result = qcr::DeblurPDF417Area(fuzz::WholePictureRequest(*picture, area, hints, moduleImage));
  if (result) qcr::DecodeTextFromEciSegments(result->text, result->eciSegments);
  return 0;
}
