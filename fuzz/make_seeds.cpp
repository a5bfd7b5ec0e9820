// make_seeds DIRECTORY TEMPLATES: writes real symbols, in the input form of each fuzzer, to a directory of its name.

#include <leptonica/allheaders.h>

#include <filesystem>
#include <fstream>

#include "platform/imaging/image_process.h"
#include "quorvex/image_data.h"
#include "support/symbols.h"
#include "symbology/pdf417/codeword_decoder.h"

using namespace quorvex;
namespace fs = std::filesystem;

namespace {

fs::path seedDirectory;

fs::path NextSeed(const char* fuzzer) {
  static int count = 0;
  fs::create_directories(seedDirectory / fuzzer);
  return seedDirectory / fuzzer / std::to_string(++count);
}

void WriteSeed(const char* fuzzer, const std::string& bytes) {
  std::ofstream(NextSeed(fuzzer), std::ios::binary) << bytes;
}

std::string Byte(int value) { return {static_cast<char>(value)}; }
std::string Word(int value) { return Byte(value >> 8) + Byte(value); }

// A set bit for each pixel above the middle level, `rowBits` to a row.
std::string PackBits(const QVMatrix& image, int rowBits) {
  std::string bytes((rowBits * image.GetRows() + 7) / 8, 0);
  for (int y = 0; y < image.GetRows(); ++y) {
    for (int x = 0, bit = y * rowBits; x < image.GetCols(); ++x, ++bit)
      bytes[bit / 8] |= image.at(x, y) > 127 ? 0x80 >> (bit % 8) : 0;
  }
  return bytes;
}

std::string Pdf417Codewords(const QVMatrix& modules) {
  constexpr int kWidth = codec::pdf417::kCodewordModules;
  std::string words;
  for (int y = 0; y < modules.GetRows(); ++y) {
    for (int left = 2 * kWidth; left + 3 * kWidth < modules.GetCols(); left += kWidth) {
      int pattern = 0;
      for (int x = left; x < left + kWidth; ++x) pattern = pattern << 1 | modules.IsInk({x, y});
      words += Word(codec::pdf417::PDF417CodewordDecoder::lookupCodeword(pattern).value);
    }
  }
  return words;
}

void WriteDecoderSeeds(const std::string& text, int eci) {
  const auto encode = [&](int symbology, int option1 = -1, int option2 = 0) {
    return test::EncodeModules({.symbology = symbology,
                                .data = text,
                                .option1 = option1,
                                .option2 = option2,
                                .eci = symbology == BARCODE_MICROQR ? 0 : eci});
  };
  for (const auto& [fuzzer, symbology] : {std::pair("qr", BARCODE_QRCODE),
                                          {"qr", BARCODE_MICROQR},
                                          {"datamatrix", BARCODE_DATAMATRIX},
                                          {"maxicode", BARCODE_MAXICODE}}) {
    const QVMatrix modules = encode(symbology);
    WriteSeed(fuzzer, Byte(modules.GetCols()) + Byte(modules.GetRows()) + PackBits(modules, modules.GetCols()));
  }
  const QVMatrix aztec = encode(BARCODE_AZTEC, -1, 2);
  for (int dataCodewords = 8; dataCodewords < 24; ++dataCodewords)
    WriteSeed("aztec", Byte(0x81) + Word(dataCodewords) + PackBits(aztec, aztec.GetCols()));
  WriteSeed("pdf417", Byte(0) + Byte(8) + Pdf417Codewords(encode(BARCODE_PDF417, 2)));
}

void WritePixelSeeds() {
  const test::SymbolRequest kSymbols[] = {
      {BARCODE_CODE39, "AB1"},
      {BARCODE_CODE128, "Ab12"},
      {BARCODE_CODE93, "AB1"},
      {BARCODE_CODABAR, "A1234B"},
      {BARCODE_C25INTER, "123456"},
      {BARCODE_C25IND, "1234"},
      {BARCODE_C25STANDARD, "1234"},
      {BARCODE_EANX, "400638133393+12"},
      {BARCODE_UPCE, "123456"},
      {BARCODE_MSI_PLESSEY, "1234", -1, 1},
      {BARCODE_CODE11, "1234"},
      {BARCODE_TELEPEN, "AB"},
      {BARCODE_PHARMA, "1234"},
      {BARCODE_PHARMA_TWO, "123456"},
      {BARCODE_DBAR_OMN, "1"},
      {BARCODE_DBAR_STK, "1"},
      {BARCODE_DBAR_OMNSTK, "1"},
      {BARCODE_DBAR_LTD, "1"},
      {BARCODE_DBAR_EXP, "[10]AB"},
      {BARCODE_DBAR_EXPSTK, "[10]ABCDEF"},
      {.symbology = BARCODE_DBAR_OMN_CC, .data = "[10]AB", .primary = "1"},
      {.symbology = BARCODE_EANX_CC, .data = "[10]AB", .option1 = 2, .primary = "400638133393"},
      {BARCODE_POSTNET, "12345"},
      {BARCODE_USPS_IMAIL, "01234567094987654321"},
      {BARCODE_AUSPOST, "12345678"},
      {BARCODE_RM4SCC, "AB12CD"},
      {BARCODE_QRCODE, "seed"},
      {BARCODE_QRCODE, "seed", -1, 7},
      {BARCODE_MICROQR, "SEED"},
      {BARCODE_DATAMATRIX, "seed"},
      {BARCODE_DATAMATRIX, "seed", -1, 10},
      {BARCODE_PDF417, "a seed"},
      {BARCODE_MICROPDF417, "a seed", -1, 3},
      {BARCODE_AZTEC, "seed"},
      {BARCODE_AZTEC, "seed", -1, 10},
      {BARCODE_MAXICODE, "SEED"}};
  int choice = 0;
  for (test::SymbolRequest request : kSymbols) {
    if (request.symbology < BARCODE_POSTNET || request.symbology == BARCODE_MSI_PLESSEY) request.height = 20;
    const test::Picture upright = test::DrawSymbol(request, request.symbology == BARCODE_MAXICODE ? 1 : 2, 8);
    for (const int degrees : {0, 90, 10}) {
      const QVMatrix gray = test::Turned(upright, degrees).gray;
      const int stride = (gray.GetCols() + 7) / 8;
      const std::string size = Word(gray.GetCols()) + Word(gray.GetRows());
      WriteSeed("pixel_buffer", Byte(degrees == 0 ? 1 : ++choice) + Byte(IPF_BINARY + 1) + size + Word(stride) +
                                    PackBits(gray, 8 * stride));
      if (degrees == 10 && gray.GetCols() < 140) {
        const QVMatrix soft = QVBlur::blur(gray, 2, 2);
        WriteSeed("pixel_buffer", Byte(0) + Byte(IPF_GRAYSCALE + 1) + size + Word(gray.GetCols()) +
                                      std::string(soft.ptr(0), soft.ptr(soft.GetRows())));
      }
    }
  }
}

void WriteFileSeeds() {
  const QVMatrix modules = test::EncodeModules({BARCODE_MICROQR, "SEED"});
  for (const int type : {IFF_PNG, IFF_JFIF_JPEG, IFF_TIFF, IFF_TIFF_LZW, IFF_BMP, IFF_GIF, IFF_WEBP, IFF_PNM}) {
    for (const int depth : {1, 8, 32}) {
      PIX* pix = pixCreate(modules.GetCols(), modules.GetRows(), depth);
      for (int i = 0; i < modules.GetCols() * modules.GetRows(); ++i) {
        pixSetPixel(pix, i % modules.GetCols(), i / modules.GetCols(), modules.ptr(0)[i] == kInk ? 0 : ~0u);
      }
      l_uint8* bytes = nullptr;
      std::size_t size = 0;
      pixWriteMem(&bytes, &size, pix, type);
      WriteSeed("image_file", std::string(bytes, bytes + size));
      lept_free(bytes);
      pixDestroy(&pix);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  seedDirectory = argv[1];
  for (const char* text : {"12345678901234", "UPPER CASE 42", "Mixed, \x80\xFF!"}) {
    for (const int eci : {0, 20}) WriteDecoderSeeds(text, eci);
  }
  WritePixelSeeds();
  WriteFileSeeds();
  for (const fs::directory_entry& file : fs::directory_iterator(argv[2]))
    fs::copy(file, NextSeed("template"), fs::copy_options::overwrite_existing);
}
