#pragma once

#include "platform/imaging/matrix.h"

// The kinds of picture that users bring, the same on every run.

namespace quorvex::bench {

// One upright symbol, tightly framed.
QVMatrix CleanPicture(int symbology);
QVMatrix RotatedPicture(int symbology);
// 1280 x 960, soft and noisy: a tilted label on a printed page.
QVMatrix CameraPicture();
// A printed page without a barcode, on which every localisation mode runs.
QVMatrix BlankPage(int width, int height);
// A4 at 300 dpi with twelve symbols.
QVMatrix SheetPicture();
inline constexpr int kSymbolsOnSheet = 12;

}  // namespace quorvex::bench
