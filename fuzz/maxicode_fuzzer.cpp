// Input: two bytes of which the first chooses the mode, then bytes that serve both as modules and as corrected data
// codewords.

#include "decoded_text.h"
#include "fuzz_input.h"
#include "symbology/maxicode/bit_stream_parser.h"
#include "symbology/maxicode/decoder.h"

using namespace quorvex;
using namespace quorvex::codec::maxicode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kStandardDataCodewords = 94;
  fuzz::FuzzInput input(data, size);
  const auto mode = static_cast<Mode>(2 + (input.Word() >> 8 & 0xFF) % 5);
  fuzz::ConvertText(DecodeMaxiCode(input.RestAsModules(30, 33)));

  std::vector<std::uint8_t> codewords(mode == Mode::FullErrorCorrection ? kEnhancedDataCodewords
                                                                        : kStandardDataCodewords);
  for (std::uint8_t& codeword : codewords) codeword = input.Byte() & 63;
  fuzz::ConvertText(ParseMaxiCodeBitStream(codewords, mode));
  return 0;
}
