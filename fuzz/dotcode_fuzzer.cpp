// Input: the width and height of a symbol, then bytes that serve both as its dots and as its codewords, the mask
// first; a byte of 113 or more is a codeword that was not read.

#include "decoded_text.h"
#include "fuzz_input.h"
#include "symbology/dotcode/decoder.h"

using namespace quorvex;
using namespace quorvex::codec::dotcode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kCodewordValues = 113;
  constexpr int kMasks = 4;
  fuzz::FuzzInput input(data, size);
  const int width = input.Byte();
  const int height = input.Byte();
  DotCodeDecoder decoder;
  fuzz::ConvertText(decoder.Decode(input.RestAsModules(width, height)));

  DotCodeCodewords codewords;
  for (const std::uint8_t byte : input.Rest()) codewords.push_back({byte < kCodewordValues ? byte : -1, byte});
  if (codewords.empty()) return 0;
  codewords[0].value = codewords[0].pattern % kMasks;
  const DotCodeLayout layout = DotCodeDecoder::LayoutOf(static_cast<int>(codewords.size()));
  if (layout.lastData >= 0) {
    DotCodeCodewords corrected = codewords;
    if (DotCodeDecoder::CorrectErrors(corrected, layout.lastData + 1)) {
      fuzz::ConvertText(DecodeDotCodeHighLevel(corrected, layout.lastData + 1));
    }
  }
  for (DotCodeCodeword& codeword : codewords) codeword.value = codeword.pattern % kCodewordValues;
  fuzz::ConvertText(DecodeDotCodeHighLevel(codewords, static_cast<int>(codewords.size())));
  return 0;
}
