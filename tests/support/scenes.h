#pragma once

// Plain pictures for tests that are not about a symbology.

#include <algorithm>
#include <string>
#include <vector>

#include "support/symbols.h"

namespace quorvex::test {

inline constexpr int kScenePixelsPerModule = 4;

inline Picture QrCode(const std::string& text) {
  return DrawSymbol({.symbology = BARCODE_QRCODE, .data = text}, kScenePixelsPerModule);
}

inline Picture Code128(const std::string& text) {
  return DrawSymbol({.symbology = BARCODE_CODE128, .data = text, .height = 21}, kScenePixelsPerModule);
}

// A small DataMatrix symbol of 6-pixel modules, and to its right two bars, which are no matrix code.
inline QVMatrix DataMatrixBesideBars(const std::string& text) {
  const QVMatrix symbol = DrawSymbol({BARCODE_DATAMATRIX, text}, 6).gray;
  QVMatrix picture(symbol.GetRows(), 2 * symbol.GetCols(), 255);
  picture.Paste(symbol, {0, 0});
  for (int bar = 0; bar < 2; ++bar) picture.Fill({symbol.GetCols() + 20 + 36 * bar, 30, 24, 100}, 0);
  return picture;
}

// A page with the patch code "Patch 2" (bars of 5, 2, 2 and 5 modules of 5 pixels, 800 pixels tall) down its left
// margin, and room for more.
inline QVMatrix PatchCodePage() {
  constexpr int kModule = 5;
  QVMatrix page(900, 700, 255);
  int x = 30;
  for (const int bar : {5, 2, 2, 5}) {
    page.Fill({x, 50, bar * kModule, 800}, 0);
    x += (bar + 2) * kModule;
  }
  return page;
}

// The pictures on white, two to a row.
inline QVMatrix Sheet(const std::vector<Picture>& pictures) {
  QVPoint cell;
  for (const Picture& picture : pictures) {
    cell = {std::max(cell.x, picture.gray.GetCols()), std::max(cell.y, picture.gray.GetRows())};
  }
  const int count = static_cast<int>(pictures.size());
  QVMatrix sheet(cell.y * ((count + 1) / 2), cell.x * 2, 255);
  for (int i = 0; i < count; ++i) sheet.Paste(pictures[i].gray, {cell.x * (i % 2), cell.y * (i / 2)});
  return sheet;
}

}  // namespace quorvex::test
