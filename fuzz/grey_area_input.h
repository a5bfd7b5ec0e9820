#pragma once

#include <optional>

#include "codemodel/code_area.h"
#include "codemodel/decode_hints.h"
#include "codemodel/decoded_barcode.h"
#include "fuzz_input.h"
#include "platform/imaging/matrix.h"
#include "symbology/twod/deblur/deblur_entry.h"

namespace quorvex::fuzz {

// What the deblurrers' inputs begin with: a byte of flags, the module size in tenths of a pixel, width and height,
// then the grey pixels row by row, white where the input ends early.
struct GreyAreaInput {
  int flags;
  float moduleSize;
  QVMatrix gray;
};

inline std::optional<GreyAreaInput> ReadGreyAreaInput(FuzzInput& input) {
  constexpr int kMaxSide = 400;
  const int flags = input.Byte();
  const float moduleSize = input.Byte() / 10.0f;
  const int width = input.Word() % kMaxSide, height = input.Word() % kMaxSide;
  if (width < 1 || height < 1) return std::nullopt;
  QVMatrix gray(height, width, 255);
  const auto pixels = input.Rest();
  for (int i = 0; i < width * height && i < std::ssize(pixels); ++i) gray.at(i % width, i / width) = pixels[i];
  return GreyAreaInput{flags, moduleSize, std::move(gray)};
}

// A deblurrer's request in which the whole picture is the code area.
inline qcr::DeblurAreaRequest WholePictureRequest(const GreyAreaInput& picture, const qcr::QCR_CodeArea& area,
                                                  const qcr::DecodeHints& hints, QVMatrix& moduleImage) {
  return {.image = picture.gray,
          .rect = {0, picture.gray.GetRows() - 1, 0, picture.gray.GetCols() - 1},
          .moduleSize = picture.moduleSize,
          .area = area,
          .dataMatrixSize = {},
          .hints = hints,
          .moduleImage = moduleImage};
}

// Reads a picture and runs a deblurrer over it as one code area, then decodes the text of its reading. `prepare` sets
// up the area and the hints from the picture's flags.
template <class Prepare, class Deblur>
int DeblurWholePicture(FuzzInput& input, Prepare&& prepare, Deblur&& deblur) {
  const std::optional<GreyAreaInput> picture = ReadGreyAreaInput(input);
  if (!picture) return 0;
  qcr::QCR_CodeArea area(picture->gray.GetCols(), picture->gray.GetRows());
  qcr::DecodeHints hints{.area = &area};
  prepare(*picture, area, hints);
  QVMatrix moduleImage;
  const auto result = deblur(WholePictureRequest(*picture, area, hints, moduleImage));
  if (result) qcr::DecodeTextFromEciSegments(result->text, result->eciSegments);
  return 0;
}

}  // namespace quorvex::fuzz
