// Input: width and a choice byte, then bytes that serve both as modules and as corrected data codewords.

#include "decoded_text.h"
#include "fuzz_input.h"
#include "symbology/qr/bit_stream.h"
#include "symbology/qr/decoder.h"

using namespace quorvex;
using namespace quorvex::codec::qrcode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const int dimension = input.Byte();
  const int choice = input.Byte();
  codec::BitMatrix modules = input.RestAsModules(dimension, dimension);
  QRDecoder decoder{.model1 = choice % 2 == 0};
  fuzz::ConvertText(dimension < 21 ? DecodeMicroQRBitMatrix(MM_BOTH, modules) : DecodeQRBitMatrix(decoder, modules));

  const auto kind = static_cast<SymbolKind>(choice % 3);
  if (const QRVersion* version = QRVersion::getProvisionalVersionForDimension(dimension, kind)) {
    fuzz::ConvertText((kind == SymbolKind::Micro ? DecodeMicroQRBitStream : DecodeQRBitStream)(input.Rest(), *version));
  }
  return 0;
}
