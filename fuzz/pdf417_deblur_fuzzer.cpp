// Input: flags (1 when the start pattern was seen, 2 when the stop pattern was), the module size in tenths of a pixel,
// width and height, then the grey pixels row by row. The whole picture is the code area, read from its grey levels.

#include "grey_area_input.h"
#include "symbology/pdf417/deep_analysis_reading.h"

using namespace quorvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr float kCodewordModules = 17.0f;
  fuzz::FuzzInput input(data, size);
  return fuzz::DeblurWholePicture(
      input,
      [](const fuzz::GreyAreaInput& picture, qcr::QCR_CodeArea& area, qcr::DecodeHints&) {
        const int width = picture.gray.GetCols(), height = picture.gray.GetRows();
        area.SetVertices(
            {QVPoint{0, 0}, QVPoint{width - 1, 0}, QVPoint{width - 1, height - 1}, QVPoint{0, height - 1}});
        area.moduleSize = picture.moduleSize;
        area.pdf417.startPatternFound = picture.flags & 1;
        area.pdf417.stopPatternFound = (picture.flags & 2) != 0;
        area.pdf417.minCodewordWidth = area.pdf417.maxCodewordWidth = kCodewordModules * picture.moduleSize;
      },
      qcr::DeblurPDF417Area);
}
