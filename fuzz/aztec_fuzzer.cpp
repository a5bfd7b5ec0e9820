// Input: layers (with 0x80 for a compact symbol) and data codewords, then bytes that serve both as modules and as
// corrected data bits.

#include "decoded_text.h"
#include "fuzz_input.h"
#include "symbology/aztec/decoder.h"
#include "symbology/aztec/high_level_decoder.h"

using namespace quorvex;
using namespace quorvex::codec::aztec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const int kind = input.Byte();
  const bool compact = kind & 0x80;
  const SymbolFormat format{compact, (kind & (compact ? 3 : 31)) + 1, (input.Word() & (compact ? 63 : 2047)) + 1};
  fuzz::ConvertText(Decoder::decode(input.RestAsModules(format.dimension(), format.dimension()), format));

  std::vector<bool> bits;
  for (std::size_t i = 0; i < 8 * input.Rest().size(); ++i) bits.push_back(input.Rest()[i / 8] & (0x80 >> (i % 8)));
  fuzz::ConvertText(decodeText(bits));
  return 0;
}
