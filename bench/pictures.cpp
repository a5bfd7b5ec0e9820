/*
 * Builds the benchmark pictures from drawn symbols and a page of random letters. The camera and
 * sheet pictures start from the blank page and paste symbols over its text. Each function that
 * draws random numbers uses its own default-seeded generator, so no picture depends on which
 * others were made before.
 */
#include "pictures.h"

#include <algorithm>
#include <random>
#include <string>

#include "platform/imaging/debug_image.h"
#include "platform/imaging/image_process.h"
#include "support/symbols.h"

namespace quorvex::bench {
namespace {

constexpr int kPixelsPerModule = 3;
constexpr double kPicturesTilt = 27;

test::Picture Symbol(int symbology, int number = 0) {
  // The number is added to the base value, so different numbers give symbols with different texts.
  return test::DrawSymbol({.symbology = symbology, .data = std::to_string(40213775000 + number)}, kPixelsPerModule);
}

}  // namespace

QVMatrix CleanPicture(int symbology) { return Symbol(symbology).gray; }

QVMatrix RotatedPicture(int symbology) { return test::Turned(Symbol(symbology), kPicturesTilt).gray; }

QVMatrix BlankPage(int width, int height) {
  constexpr int kMargin = 30;
  constexpr int kLinePitch = 36;
  constexpr int kLetterPitch = 14;
  std::minstd_rand random;
  QVMatrix page(height, width, 255);
  for (int y = kMargin; y < height; y += kLinePitch) {
    // A width of 1280 gives 1220 / 14 = 87 letters. The width must cover both margins, since a
    // negative count would turn into a huge string length.
    std::string line((width - 2 * kMargin) / kLetterPitch, ' ');
    for (char& letter : line) letter = random() % 6 == 0 ? ' ' : static_cast<char>('a' + random() % 26);
    QVDraw::DrawText(page, line, {kMargin, y}, 0.8, {0, 0, 0});
  }
  return page;
}

QVMatrix CameraPicture() {
  QVMatrix page = BlankPage(1280, 960);
  page.Paste(RotatedPicture(BARCODE_CODE128), {400, 300});
  // Blurring after the paste softens label and print alike; the noise comes later and stays sharp.
  QVMatrix picture = QVBlur::blur(page, 2, 2);
  std::minstd_rand random;
  for (int y = 0; y < picture.GetRows(); ++y) {
    // Compresses the contrast: black ends at 40 to 51 and white at 210 to 221, so nothing
    // overflows a byte.
    for (int x = 0; x < picture.GetCols(); ++x) picture.at(x, y) = 40 + picture.at(x, y) * 2 / 3 + random() % 12;
  }
  return picture;
}

QVMatrix SheetPicture() {
  constexpr int kSymbologies[] = {BARCODE_CODE39, BARCODE_CODE128,    BARCODE_QRCODE,
                                  BARCODE_PDF417, BARCODE_DATAMATRIX, BARCODE_AZTEC};
  QVMatrix sheet = BlankPage(2480, 3508);
  for (int i = 0; i < kSymbolsOnSheet; ++i) {
    // Three columns, filled row by row: symbol 7 goes to column 1, row 2, at 880, 1840. The index
    // also serves as the number, so the second round of symbologies carries new texts.
    sheet.Paste(Symbol(kSymbologies[i % std::size(kSymbologies)], i).gray, {100 + i % 3 * 780, 200 + i / 3 * 820});
  }
  return sheet;
}

}  // namespace quorvex::bench
