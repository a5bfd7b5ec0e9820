// Input: a template file. One that loads is used on a small picture of bars.

#include <vector>

#include "fuzz_input.h"

using namespace quorvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Code 39, "*A*", in a quiet zone.
  constexpr std::string_view kRow = "          #  # ## ## # ## # #  # ## #  # ## ## #          ";
  constexpr int kScale = 2;
  constexpr int kWidth = kRow.size() * kScale;
  constexpr int kHeight = 40;
  std::vector<unsigned char> pixels(kWidth * kHeight, 255);
  for (int i = 8 * kWidth; i < (kHeight - 8) * kWidth; ++i) pixels[i] = kRow[i % kWidth / kScale] == '#' ? 0 : 255;

  qcr::CBarcodeReader reader;
  fuzz::LoadTemplate(reader, fuzz::FuzzInput(data, size).RestAsText());
  reader.DecodeBuffer(pixels.data(), kWidth, kHeight, kWidth, IPF_GRAYSCALE);
  fuzz::FetchResults(reader);
  return 0;
}
