// Input: an image file.

#include "fuzz_input.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/image_process.h"

using namespace quorvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QCRImgIOModuleLoader::DecodeFileBytes({data, data + size}, [](const ImagePage& page) {
    QVHistogram::CalcHistogram(QVColor::ToGray(page.image));  // reads every pixel
    return kOk;
  });
  // Bytes that are no image are an ordinary input, so the outcome is 0 for them as for any other
  // file.
  return 0;
}
