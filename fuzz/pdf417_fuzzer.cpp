// Input: twice the composite role (plus 1 for MicroPDF417) and the number of check words, then codewords of two bytes;
// a negative one is an erasure. They serve both as read and as corrected.

#include "decoded_text.h"
#include "fuzz_input.h"
#include "symbology/pdf417/bit_stream_parser.h"
#include "symbology/pdf417/codeword_matrix.h"

using namespace quorvex;
using namespace quorvex::codec::pdf417;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kValues = 929;
  fuzz::FuzzInput input(data, size);
  const int choice = input.Byte();
  const SymbolParameters symbol{choice & 1 ? SymbolKind::MicroPdf417 : SymbolKind::Pdf417, input.Word() & 1023,
                                static_cast<CompositeRole>(choice / 2 % 3)};
  CodewordList codewords;
  std::vector<int> values;
  std::vector<int> erasures;
  while (!input.Rest().empty()) {
    const int word = input.Word();
    if (word < 0) erasures.push_back(static_cast<int>(values.size()));
    values.push_back(std::max(word, 0) % kValues);
    codewords.push_back({values.back()});
  }
  fuzz::ConvertText(DecodedBitStreamParser::decode(values, symbol.kind, symbol.composite, symbol.checkWordCount));
  fuzz::ConvertText(decodeCodewords(codewords, erasures, symbol));
  return 0;
}
