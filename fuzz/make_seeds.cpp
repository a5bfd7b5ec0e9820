// make_seeds DIRECTORY TEMPLATE...: writes real symbols, in the input form of each fuzzer, to a directory of its name.

#include <leptonica/allheaders.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "fuzz_input.h"
#include "platform/imaging/image_process.h"
#include "quorvex/image_data.h"
#include "support/ecc000_symbols.h"
#include "support/symbols.h"
#include "symbology/aztec/decoder.h"
#include "symbology/pdf417/codeword_decoder.h"
#include "symbology/pdf417/codeword_matrix.h"
#include "symbology/pdf417/micro/variants.h"

using namespace quorvex;
using codec::pdf417::CompositeRole;
using codec::pdf417::SymbolKind;
namespace fs = std::filesystem;

namespace {

// Set by main before the first seed is written.
fs::path seedDirectory;

// One counter serves all fuzzers, so numbers do not start again in each directory: the first four
// files are qr/1 to qr/4 and the next is datamatrix/5. The order of calls therefore decides the
// names, and a change to it leaves files of an earlier run beside the new ones.
fs::path NextSeed(const char* fuzzer) {
  static int count = 0;
  fs::create_directories(seedDirectory / fuzzer);
  return seedDirectory / fuzzer / std::to_string(++count);
}

void WriteSeed(const char* fuzzer, const std::string& bytes) {
  std::ofstream(NextSeed(fuzzer), std::ios::binary) << bytes;
}

// The braces make a string of exactly one character, a zero byte included. Bits above the low
// eight are dropped, which Word relies on.
std::string Byte(int value) { return {static_cast<char>(value)}; }
// High byte first, as FuzzInput::Word reads it; 258 becomes the bytes 1 and 2.
std::string Word(int value) { return Byte(value >> 8) + Byte(value); }

// A set bit for each pixel above the middle level, `rowBits` to a row.
std::string PackBits(const QVMatrix& image, int rowBits) {
  // Rounded up to whole bytes: 3 rows of 11 bits are 33 bits and take 5 bytes.
  std::string bytes((rowBits * image.GetRows() + 7) / 8, 0);
  for (int y = 0; y < image.GetRows(); ++y) {
    // Each row starts at its own multiple of `rowBits`, which must not be below the width or rows
    // would overlap. With the width itself the rows follow without padding, as RestAsModules
    // expects; with a multiple of eight each row starts on a byte.
    for (int x = 0, bit = y * rowBits; x < image.GetCols(); ++x, ++bit)
      bytes[bit / 8] |= image.at(x, y) > 127 ? 0x80 >> (bit % 8) : 0;
  }
  return bytes;
}

// Each side has one byte, so neither may exceed 255. The qr fuzzer takes the second byte, the
// height, as its choice; the sides of QR symbols are odd, which leaves Model 1 off there.
std::string ModuleSeed(const QVMatrix& modules) {
  return Byte(modules.GetCols()) + Byte(modules.GetRows()) + PackBits(modules, modules.GetCols());
}

// The number of data codewords is found by trying.
void WriteAztecSeed(const QVMatrix& modules, bool compact, int layers) {
  const std::string packed = PackBits(modules, modules.GetCols());
  // Unpacks the seed's own bytes again, so the trial below decodes what the seed really holds and
  // not the picture it came from.
  const codec::BitMatrix bits = fuzz::FuzzInput(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size())
                                    .RestAsModules(modules.GetCols(), modules.GetRows());
  for (int count = 1; count <= 64; ++count) {
    if (!codec::aztec::Decoder::decode(bits, {compact, layers, count})) continue;
    // The top bit marks a compact symbol, and layers and count are stored less one: compact with 3
    // layers and 17 data codewords begins with 0x82, 0x00, 0x10.
    return WriteSeed("aztec", Byte((compact ? 0x80 : 0) + layers - 1) + Word(count - 1) + packed);
  }
  // Nothing catches this, so the whole run ends when no count fits, instead of leaving a seed out
  // unnoticed.
  throw std::runtime_error("an Aztec seed does not decode");
}

// Takes the codewords of the rows from the top down to the separator, if there is one. A MicroPDF417 or a composite
// component of its kind must have two columns.
void WritePdf417Seed(const QVMatrix& modules, SymbolKind kind, CompositeRole role) {
  constexpr int kWidth = codec::pdf417::kCodewordModules;
  const bool micro = kind == SymbolKind::MicroPdf417;
  // The outermost ink of the top row gives the symbol's two edges. That row must contain ink, as
  // nothing else ends the two loops.
  int first = 0, last = modules.GetCols() - 1;
  while (!modules.IsInk({first, 0})) ++first;
  while (!modules.IsInk({last, 0})) --last;
  // The modules to skip on either side of the data: one row address pattern in MicroPDF417, a
  // guard pattern and a row indicator in PDF417. Wider MicroPDF417 symbols have a further address
  // pattern between their columns, which the even steps below would read as data.
  const int margin = micro ? codec::pdf417::kRapModules : 2 * kWidth;
  codec::pdf417::CodewordList codewords;
  std::string words;
  // Each symbol row begins with a bar, so the first row that is blank at `first` ends the reading.
  for (int y = 0; y < modules.GetRows() && modules.IsInk({first, y}); ++y) {
    // A PDF417 of two data columns has `last` at 102 when `first` is 0: `left` takes 34 and 51,
    // then stops at 68, because 68 + 34 is not below 102.
    for (int left = first + margin; left + margin < last; left += kWidth) {
      int pattern = 0;
      // The leftmost module becomes the highest bit of the pattern, and ink is 1.
      for (int x = left; x < left + kWidth; ++x) pattern = pattern << 1 | modules.IsInk({x, y});
      codewords.push_back({codec::pdf417::PDF417CodewordDecoder::lookupCodeword(pattern).value});
      words += Word(codewords.back().value);
    }
  }
  // Counts downwards because codewords that satisfy some number of check words satisfy every
  // smaller number as well. Going up would stop too early, with check words taken for data.
  for (int checkWords = std::ssize(codewords) - 1; checkWords > 0; --checkWords) {
    // Each try starts from the codewords as read, whatever an earlier one did to its copy.
    auto corrected = codewords;
    // No erasures are passed, and a result that needed corrections is refused: the symbol is
    // undamaged, so a correction means that the number of check words is wrong.
    const auto result = codec::pdf417::decodeCodewords(corrected, {}, {kind, checkWords, role});
    if (result && result->errorsCorrected == 0)
      return WriteSeed("pdf417", Byte(2 * static_cast<int>(role) + micro) + Word(checkWords) + words);
  }
  throw std::runtime_error("a PDF417 seed does not decode");
}

void WriteDecoderSeeds(const std::string& text, int eci) {
  const auto encode = [&](int symbology, int option1 = -1, int option2 = 0) {
    // Micro QR has no ECI mode, so `eci` is left out for it.
    return test::EncodeModules({.symbology = symbology,
                                .data = text,
                                .option1 = option1,
                                .option2 = option2,
                                .eci = symbology == BARCODE_MICROQR ? 0 : eci});
  };
  WriteSeed("qr", ModuleSeed(encode(BARCODE_MICROQR)));
  // 0 leaves the version to the encoder. Version information appears from 7 on, and from 27 on the
  // character counts have their longest form.
  for (const int version : {0, 7, 27}) WriteSeed("qr", ModuleSeed(encode(BARCODE_QRCODE, -1, version)));
  // The smallest that fits, 52 x 52, 144 x 144 and 16 x 48.
  for (const int size : {0, 15, 24, 30}) WriteSeed("datamatrix", ModuleSeed(encode(BARCODE_DATAMATRIX, -1, size)));
  // Mode 5 gives up data codewords for stronger error correction, so the two modes split their
  // codewords differently.
  for (const int mode : {4, 5}) WriteSeed("maxicode", ModuleSeed(encode(BARCODE_MAXICODE, mode)));
  // DotCode of the size that fits, a wider one, and one of several error-correction blocks.
  for (const int columns : {0, 21}) WriteSeed("dotcode", ModuleSeed(encode(BARCODE_DOTCODE, -1, columns)));
  // The 300 digits pack in pairs to about 150 codewords, more than one block can hold.
  WriteSeed("dotcode", ModuleSeed(test::EncodeModules({.symbology = BARCODE_DOTCODE,
                                                       .data = std::string(20, ' ') + text + std::string(300, '7')})));
  // The encoder numbers compact sizes from 1 to 4 and full-range ones from 5, so 3 is compact with
  // three layers, and 4 + 2 = 6 is full-range with two.
  WriteAztecSeed(encode(BARCODE_AZTEC, -1, 3), true, 3);
  // Aztec codewords grow with the layers: 2, 5 and 9 layers use 6, 8 and 10 bits.
  for (const int layers : {2, 5, 9}) WriteAztecSeed(encode(BARCODE_AZTEC, -1, 4 + layers), false, layers);
  WritePdf417Seed(encode(BARCODE_PDF417, 2), SymbolKind::Pdf417, CompositeRole::None);
  // The last argument asks for two columns, as WritePdf417Seed requires.
  WritePdf417Seed(encode(BARCODE_MICROPDF417, -1, 2), SymbolKind::MicroPdf417, CompositeRole::None);
}

void WriteCompositeSeeds(const std::string& elements) {
  const auto encode = [&](int symbology, int type, const char* primary) {
    return test::EncodeModules({.symbology = symbology, .data = elements, .option1 = type, .primary = primary});
  };
  // Stacked DataBar is so narrow that its composite component has two columns, which
  // WritePdf417Seed needs.
  WritePdf417Seed(encode(BARCODE_DBAR_STK_CC, 1, "1"), SymbolKind::MicroPdf417, CompositeRole::TypeA);
  WritePdf417Seed(encode(BARCODE_DBAR_STK_CC, 2, "1"), SymbolKind::MicroPdf417, CompositeRole::TypeBOrC);
  // Type C is a full PDF417 and goes only with GS1-128, hence the other linear symbol and kind.
  WritePdf417Seed(encode(BARCODE_GS1_128_CC, 3, "[01]12345678901231"), SymbolKind::Pdf417, CompositeRole::TypeBOrC);
}

void WriteEcc000To140Seeds() {
  for (const std::string& stream : codec::datamatrix::kExampleStreams) {
    // ModuleSeed takes each pixel for a module, so the symbol is drawn at scale 1.
    WriteSeed("datamatrix", ModuleSeed(codec::CreateImageFromBitMatrix(codec::datamatrix::MakeSymbol(23, stream), 1)));
  }
}

// The file as it is, and with each number in turn at the top of its type.
void WriteTemplateSeeds(const fs::path& file) {
  std::ifstream stream(file);
  const std::string text(std::istreambuf_iterator<char>(stream), {});
  WriteSeed("template", text);
  // Numbers are found by the ": " before them, without parsing the JSON. Each seed changes a
  // single number: "Timeout": 2000 gives one in which only that value is 2147483647.
  for (std::size_t at = 0; (at = text.find(": ", at)) != std::string::npos;) {
    at += 2;
    // This is 0 for strings, lists and negative numbers, which are passed over. If the digits run
    // to the end of the text, the search gives npos and the count is too large, but replace cuts
    // it to what is left.
    const std::size_t digits = text.find_first_not_of("0123456789", at) - at;
    if (digits > 0) WriteSeed("template", std::string(text).replace(at, digits, "2147483647"));
  }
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
    // Symbologies numbered below BARCODE_POSTNET, and MSI, get bars 20 high. The others keep the
    // height of their request, as the form of postal and matrix codes is largely fixed. The loop
    // variable is a copy, so the table stays as it is.
    if (request.symbology < BARCODE_POSTNET || request.symbology == BARCODE_MSI_PLESSEY) request.height = 20;
    const test::Picture upright = test::DrawSymbol(request, request.symbology == BARCODE_MAXICODE ? 1 : 2, 8);
    for (const int degrees : {0, 90, 10}) {
      const QVMatrix gray = test::Turned(upright, degrees).gray;
      // Bytes to a row, rounded up: 41 pixels take 6.
      const int stride = (gray.GetCols() + 7) / 8;
      const std::string size = Word(gray.GetCols()) + Word(gray.GetRows());
      // The fuzzer takes the first byte modulo 3 as the template's name: upright pictures use
      // template 1, while turned ones go through 1, 2 and 0 by turns. It subtracts 1 from the
      // format byte, hence the 1 added here.
      WriteSeed("pixel_buffer", Byte(degrees == 0 ? 1 : ++choice) + Byte(IPF_BINARY + 1) + size + Word(stride) +
                                    PackBits(gray, 8 * stride));
      // A grey seed spends a byte on each pixel, eight times the packed form, so only narrow
      // pictures get one.
      if (degrees == 10 && gray.GetCols() < 140) {
        const QVMatrix soft = QVBlur::blur(gray, 2, 2);
        // The stride equals the width, and the pointer pair copies the image in one piece, so its
        // rows must lie in memory without gaps.
        WriteSeed("pixel_buffer", Byte(0) + Byte(IPF_GRAYSCALE + 1) + size + Word(gray.GetCols()) +
                                      std::string(soft.ptr(0), soft.ptr(soft.GetRows())));
      }
    }
  }
}

// Blurred DataMatrix symbols of one and of four data regions, the whole picture the code area.
void WriteDataMatrixDeblurSeeds() {
  for (const int version : {0, 10}) {  // the smallest that fits, and 32 x 32
    for (const int pixelsPerModule : {3, 5}) {
      const test::Picture picture =
          test::DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = "seed", .option2 = version}, pixelsPerModule, 2);
      const QVMatrix soft =
          QVBlur::blur(QVBlur::blur(picture.gray, pixelsPerModule, pixelsPerModule), pixelsPerModule, pixelsPerModule);
      // The module size goes in tenths of a pixel: 3 pixels are stored as 30, which
      // ReadGreyAreaInput turns back into 3.0. It also takes width and height modulo 400, so a
      // picture with a side of 400 or more would come back with the wrong shape.
      WriteSeed("datamatrix_deblur", Byte(0) + Byte(10 * pixelsPerModule) + Word(soft.GetCols()) +
                                         Word(soft.GetRows()) + std::string(soft.ptr(0), soft.ptr(soft.GetRows())));
    }
  }
}

// Blurred QR Code symbols of one and of four cells between alignment patterns, and a Micro QR symbol.
void WriteQRDeblurSeeds() {
  struct Seed {
    int symbology;
    int version;
    int flags;
  };
  // The flags are those of the qr_deblur fuzzer: 1 picks the Micro QR deblurrer and 2 sets
  // `deformationResisted`.
  for (const Seed& seed : {Seed{BARCODE_QRCODE, 2, 0}, Seed{BARCODE_QRCODE, 7, 2}, Seed{BARCODE_MICROQR, 3, 1}}) {
    for (const int pixelsPerModule : {2, 4}) {
      // The blur grows with the module: 1.0 at 2 pixels per module, 2.0 at 4.
      const test::Picture picture = test::Blurred(
          test::DrawSymbol({.symbology = seed.symbology, .data = "seed", .option2 = seed.version}, pixelsPerModule, 2),
          0.5 * pixelsPerModule);
      const QVMatrix& soft = picture.gray;
      WriteSeed("qr_deblur", Byte(seed.flags) + Byte(10 * pixelsPerModule) + Word(soft.GetCols()) +
                                 Word(soft.GetRows()) + std::string(soft.ptr(0), soft.ptr(soft.GetRows())));
    }
  }
}

// Blurred PDF417 and compact PDF417 symbols with both, one or neither guard seen, the whole picture the code area.
void WritePDF417DeblurSeeds() {
  for (const int symbology : {BARCODE_PDF417, BARCODE_PDF417COMP}) {
    for (const int pixelsPerModule : {2, 4}) {
      const test::Picture picture = test::Blurred(
          test::DrawSymbol({.symbology = symbology, .data = "seed of rows", .option2 = 3}, pixelsPerModule, 2),
          0.7 * pixelsPerModule);
      const QVMatrix& soft = picture.gray;
      // 0 claims that neither guard was seen, 1 the start pattern only and 3 both. The picture is
      // the same for all three, so only the claim differs.
      for (const int flags : {0, 1, 3}) {
        WriteSeed("pdf417_deblur", Byte(flags) + Byte(10 * pixelsPerModule) + Word(soft.GetCols()) +
                                       Word(soft.GetRows()) + std::string(soft.ptr(0), soft.ptr(soft.GetRows())));
      }
    }
  }
}

// Blurred compact and full-range Aztec symbols with the bullseye's corners where classification would put them.
void WriteAztecDeblurSeeds() {
  // By the encoder's numbering, 3 is compact with three layers and 7 is full-range with 7 - 4 = 3.
  for (const auto& [size, fullRange] : {std::pair{3, false}, {7, true}}) {
    for (const int pixelsPerModule : {4, 6}) {
      const test::Picture upright =
          test::DrawSymbol({.symbology = BARCODE_AZTEC, .data = "seed", .option2 = size}, pixelsPerModule, 2);
      // Encoded once more at one pixel per module, so that the width is the symbol's side in
      // modules, free of scale and margin.
      const int n = test::EncodeModules({.symbology = BARCODE_AZTEC, .data = "seed", .option2 = size}).GetCols();
      // A full-range bullseye is 13 modules across and a compact one 9.
      const int reach = fullRange ? 6 : 4;  // from the centre module to the bullseye's edge
      // First and last pixel of the bullseye, counted from the symbol's corner. A compact side of
      // 23 at 4 pixels per module gives (11 - 4) * 4 = 28 and (11 + 4 + 1) * 4 - 1 = 63, which
      // spans 36 pixels or 9 modules.
      const int first = ((n - 1) / 2 - reach) * pixelsPerModule, last = ((n - 1) / 2 + reach + 1) * pixelsPerModule - 1;
      const QVPoint origin = upright.corners[0];
      std::string corners;
      // Clockwise from the top left; adding `origin` turns symbol positions into picture
      // positions.
      for (const auto& [x, y] : {std::pair{first, first}, {last, first}, {last, last}, {first, last}})
        corners += Word(origin.x + x) + Word(origin.y + y);
      const QVMatrix soft = test::Blurred(upright, 0.4 * pixelsPerModule).gray;
      for (const int flags : {0, 2}) {
        // Unlike the other deblur seeds, this one has 16 bytes of corners ahead of the flags.
        WriteSeed("aztec_deblur", corners + Byte(flags | (fullRange ? 1 : 0)) + Byte(10 * pixelsPerModule) +
                                      Word(soft.GetCols()) + Word(soft.GetRows()) +
                                      std::string(soft.ptr(0), soft.ptr(soft.GetRows())));
      }
    }
  }
}

std::string PngChunk(const std::string& name, const std::string& data) {
  const std::string named = name + data;
  // PNG's checksum covers a chunk's name and data but not its length.
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(named.data()), static_cast<uInt>(named.size()));
  // Word keeps the low 16 bits, so two of them form a 32-bit number, high half first: 70000
  // becomes 0x0001 and 0x1170.
  return Word(static_cast<int>(data.size() >> 16)) + Word(static_cast<int>(data.size())) + named +
         Word(static_cast<int>(crc >> 16)) + Word(static_cast<int>(crc));
}

// A grey PNG whose rows are filtered by turns with the filters given, the image data split over `chunks`.
std::string GreyPng(const QVMatrix& gray, const std::vector<int>& filters, int chunks) {
  const int width = gray.GetCols();
  std::string rows;
  for (int y = 0; y < gray.GetRows(); ++y) {
    const int filter = filters[y % filters.size()];
    rows += Byte(filter);
    for (int x = 0; x < width; ++x) {
      // Neighbours outside the picture count as 0, as PNG prescribes. With one byte to a pixel,
      // the left neighbour is simply the byte before.
      const int left = x > 0 ? gray.at(x - 1, y) : 0, up = y > 0 ? gray.at(x, y - 1) : 0;
      const int upLeft = x > 0 && y > 0 ? gray.at(x - 1, y - 1) : 0;
      const int guess = left + up - upLeft;
      // The neighbour nearest to the guess wins, and ties go to left, then up. With left 10, up 20
      // and upLeft 12 the guess is 18, the distances are 8, 2 and 6, and up is taken.
      const int paeth =
          std::abs(guess - left) <= std::abs(guess - up) && std::abs(guess - left) <= std::abs(guess - upLeft) ? left
          : std::abs(guess - up) <= std::abs(guess - upLeft)                                                   ? up
                                                                                                               : upLeft;
      // The index is PNG's own filter number, the same that is written before the row.
      const int predictions[] = {0, left, up, (left + up) / 2, paeth};
      // Differences wrap modulo 256: 5 - 10 is stored as 251, and adding 10 gives 5 again.
      rows += Byte(gray.at(x, y) - predictions[filter]);
    }
  }
  // Holds the room available on the way into compress and the length used on the way out, hence
  // the resize afterwards.
  uLongf size = compressBound(rows.size());
  std::string packed(size, 0);
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()), rows.size());
  packed.resize(size);
  // Sides are 32-bit numbers whose upper half is 0 here. Depth 8 and colour type 0 for grey
  // follow, then zeros for the standard compression and filtering and for no interlacing.
  std::string file = "\x89PNG\r\n\x1a\n" + PngChunk("IHDR", Word(0) + Word(width) + Word(0) + Word(gray.GetRows()) +
                                                                Byte(8) + Byte(0) + Byte(0) + Byte(0) + Byte(0));
  // Rounded up so that no more than `chunks` pieces arise: 100 bytes in 3 chunks are cut into 34,
  // 34 and 32.
  const std::size_t piece = (packed.size() + chunks - 1) / chunks;
  for (std::size_t at = 0; at < packed.size(); at += piece) file += PngChunk("IDAT", packed.substr(at, piece));
  return file + PngChunk("IEND", "");
}

void WriteFileSeeds() {
  const QVMatrix modules = test::EncodeModules({BARCODE_MICROQR, "SEED"});
  for (const int type : {IFF_PNG, IFF_JFIF_JPEG, IFF_TIFF, IFF_TIFF_LZW, IFF_BMP, IFF_GIF, IFF_WEBP, IFF_PNM}) {
    for (const int depth : {1, 8, 32}) {
      PIX* pix = pixCreate(modules.GetCols(), modules.GetRows(), depth);
      for (int i = 0; i < modules.GetCols() * modules.GetRows(); ++i) {
        // The all-ones value is cut to the depth of the picture, so it serves 1, 8 and 32 bits
        // alike.
        pixSetPixel(pix, i % modules.GetCols(), i / modules.GetCols(), modules.ptr(0)[i] == kInk ? 0 : ~0u);
      }
      l_uint8* bytes = nullptr;
      std::size_t size = 0;
      pixWriteMem(&bytes, &size, pix, type);
      WriteSeed("image_file", std::string(bytes, bytes + size));
      // The buffer comes from leptonica's allocator and must go back through its own release
      // function.
      lept_free(bytes);
      pixDestroy(&pix);
    }
  }
  // Grey PNGs that the reader unfilters itself: each filter alone, all of them by turns, in one or three chunks.
  const QVMatrix gray = test::Blurred(test::DrawSymbol({.symbology = BARCODE_MICROQR, .data = "SEED"}, 2, 2), 1.0).gray;
  for (int filter = 0; filter <= 4; ++filter) WriteSeed("image_file", GreyPng(gray, {filter}, 1));
  WriteSeed("image_file", GreyPng(gray, {0, 1, 2, 3, 4}, 1));
  // Starts with the Paeth filter, so the first row is predicted without a row above it.
  WriteSeed("image_file", GreyPng(gray, {4, 3, 2, 1}, 3));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  seedDirectory = argv[1];
  // Digits, then capitals with digits, then bytes outside ASCII: in QR Code these suit the
  // numeric, alphanumeric and byte modes.
  for (const char* text : {"12345678901234", "UPPER CASE 42", "Mixed, \x80\xFF!"}) {
    for (const int eci : {0, 20}) WriteDecoderSeeds(text, eci);
  }
  // A date with a lot number and a leading AI 90 each have a compact form of their own in
  // composite components; the third string takes the general one.
  for (const char* elements : {"[17]260101[10]AB1", "[90]1AXY[21]7", "[91]a-b"}) WriteCompositeSeeds(elements);
  WriteEcc000To140Seeds();
  WritePixelSeeds();
  WriteDataMatrixDeblurSeeds();
  WriteQRDeblurSeeds();
  WritePDF417DeblurSeeds();
  WriteAztecDeblurSeeds();
  WriteFileSeeds();
  // Arguments after the directory are template files; without them no template seeds are written.
  std::for_each(argv + 2, argv + argc, WriteTemplateSeeds);
}
