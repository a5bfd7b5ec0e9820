/*
 * Draws a synthetic portrait photo of a QR symbol and compresses it to JPEG in memory. The paper
 * is painted first, then the symbol is encoded, scaled, turned and blurred on its own and blended
 * into the centre. The blend reads the paper's pixels, so that order matters. Sizes follow from
 * the picture width, and the random generator has its default seed, so equal arguments give equal
 * pixels.
 */
#include "photographs.h"

// The JPEG library's header needs these first.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "platform/imaging/transform.h"
#include "support/symbols.h"

namespace quorvex::bench {
namespace {

constexpr double kPhotographsTilt = 8;
constexpr double kSymbolShareOfWidth = 0.3;

// Warm paper under a lamp at the top left: brighter there, and a little greener than red towards the bottom.
void LightPaper(QVMatrix& picture, std::minstd_rand& random) {
  // Light falls linearly with the distance from the top left corner, from 1.0 there to about 0.65
  // at the far corner.
  const double diagonal = std::hypot(picture.GetCols(), picture.GetRows());
  for (int y = 0; y < picture.GetRows(); ++y) {
    std::uint8_t* pixel = picture.ptr(y);
    for (int x = 0; x < picture.GetCols(); ++x, pixel += 3) {
      const double light = 1.0 - 0.35 * std::hypot(x, y) / diagonal;
      // One draw from -3 to 3 shared by the three channels, so the grain changes brightness and
      // not hue.
      const int grain = static_cast<int>(random() % 7) - 3;
      pixel[0] = static_cast<std::uint8_t>(std::clamp(235 * light + grain, 0.0, 255.0));
      pixel[1] = static_cast<std::uint8_t>(std::clamp(228 * light + grain, 0.0, 255.0));
      pixel[2] = static_cast<std::uint8_t>(std::clamp(210 * light + grain, 0.0, 255.0));
    }
  }
}

// Ink takes the paper's light, so the symbol is darker where the paper is darker.
void PrintSymbol(QVMatrix& picture, const QVMatrix& symbol, QVPoint topLeft) {
  // Nothing is clipped here: the caller must place the symbol wholly inside the picture.
  for (int y = 0; y < symbol.GetRows(); ++y) {
    std::uint8_t* pixel = picture.ptr(topLeft.y + y) + 3 * topLeft.x;
    for (int x = 0; x < symbol.GetCols(); ++x, pixel += 3) {
      const int coverage = 255 - symbol.at(x, y);
      for (int channel = 0; channel < 3; ++channel) {
        // Moves the channel towards the ink value 30 by the coverage. Paper at 200 becomes 30
        // under full coverage, 115 at coverage 128, and stays 200 where the symbol is white.
        pixel[channel] = static_cast<std::uint8_t>(pixel[channel] - (pixel[channel] - 30) * coverage / 255);
      }
    }
  }
}

}  // namespace

QVMatrix PhonePhotograph(double megapixels) {
  // For 12 megapixels this is the root of 9,000,000, so 3000 wide and 4000 high.
  const int width = static_cast<int>(std::lround(std::sqrt(megapixels * 1e6 * 3 / 4)));
  const int height = width * 4 / 3;
  std::minstd_rand random;
  // May start uninitialized only because LightPaper writes every pixel before PrintSymbol reads
  // any.
  QVMatrix picture = QVMatrix::Uninitialized(height, width, 3);
  LightPaper(picture, random);

  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_QRCODE, .data = kPhotographText});
  // Whole pixels, rounded down, so the symbol's share is approximate: at a width of 3000, a code
  // 25 modules wide gets 900 / 25 = 36 pixels per module.
  const int pixelsPerModule = std::max(2, static_cast<int>(width * kSymbolShareOfWidth / modules.GetCols()));
  const test::Picture drawn = test::Blurred(
      test::Turned(test::DrawModules(modules, pixelsPerModule, 4), kPhotographsTilt), pixelsPerModule / 6.0);
  PrintSymbol(picture, drawn.gray, {(width - drawn.gray.GetCols()) / 2, (height - drawn.gray.GetRows()) / 2});
  return picture;
}

// Expects three interleaved channels, red first. The standard libjpeg error handler ends the
// process on a fatal error, so there is no failure result.
std::vector<std::uint8_t> EncodeJpeg(const QVMatrix& colour, int quality) {
  jpeg_compress_struct codec{};
  jpeg_error_mgr errors{};
  codec.err = jpeg_std_error(&errors);
  jpeg_create_compress(&codec);
  // A null buffer makes libjpeg allocate one and grow it as needed; it belongs to the caller,
  // hence the free at the end.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&codec, &buffer, &size);
  codec.image_width = static_cast<JDIMENSION>(colour.GetCols());
  codec.image_height = static_cast<JDIMENSION>(colour.GetRows());
  codec.input_components = 3;
  codec.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that has to be set first.
  jpeg_set_defaults(&codec);
  jpeg_set_quality(&codec, quality, TRUE);
  jpeg_start_compress(&codec, TRUE);
  while (codec.next_scanline < codec.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(colour.ptr(static_cast<int>(codec.next_scanline)));
    jpeg_write_scanlines(&codec, &row, 1);
  }
  jpeg_finish_compress(&codec);
  // Buffer and size are final only after jpeg_finish_compress has flushed the last bytes.
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&codec);
  std::free(buffer);
  return bytes;
}

}  // namespace quorvex::bench
