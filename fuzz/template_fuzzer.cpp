// Input: a template file. One that loads is used on a small picture of three symbols.

#include "fuzz_input.h"
#include "support/scenes.h"

using namespace quorvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const QVMatrix sheet =
      test::Sheet({test::DrawSymbol({.data = "a", .height = 15}, 2, 5), test::DrawSymbol({BARCODE_QRCODE, "b"}, 2, 4),
                   test::DrawSymbol({BARCODE_DATAMATRIX, "c"}, 3, 3)});
  qcr::CBarcodeReader reader;
  fuzz::LoadTemplate(reader, fuzz::FuzzInput(data, size).RestAsText());
  reader.DecodeBuffer(sheet.ptr(0), sheet.GetCols(), sheet.GetRows(), sheet.GetWidthStep(), IPF_GRAYSCALE);
  fuzz::FetchResults(reader);
  return 0;
}
