// Input: width and height, then bytes that serve both as modules and as corrected data codewords.

#include "decoded_text.h"
#include "fuzz_input.h"
#include "symbology/datamatrix/bit_stream.h"
#include "symbology/datamatrix/decoder.h"
#include "symbology/datamatrix/ecc000_decoder.h"

using namespace quorvex;
using namespace quorvex::codec::datamatrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const int width = input.Byte();
  const int height = input.Byte();
  const codec::BitMatrix modules = input.RestAsModules(width, height);
  fuzz::ConvertText((width % 2 == 0 ? DecodeDataMatrixEcc200 : DecodeDataMatrixEcc000To140)(modules, MM_BOTH));
  fuzz::ConvertText(ParseDataMatrixBitStream(input.Rest()));
  return 0;
}
