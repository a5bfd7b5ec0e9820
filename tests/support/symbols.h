#pragma once

#include <zint.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/point.h"
#include "platform/imaging/matrix.h"

// Symbols for tests, made by zint. A request that zint refuses throws.
namespace quorvex::test {

struct SymbolRequest {
  int symbology = BARCODE_CODE128;
  std::string data;
  int option1 = -1;
  int option2 = 0;
  int option3 = 0;
  int inputMode = DATA_MODE;
  int eci = 0;
  std::string primary;
  zint_structapp structuredAppend{};
  int outputOptions = 0;
  float height = 0;  // in modules; 0 for the height that the standard asks for
};

using Symbol = std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)>;
// Without quiet zones and caption; throws when the encoder refuses the request.
Symbol Encode(const SymbolRequest& request);

// One pixel a module and one row for each row of the symbol; kInk where it is dark.
QVMatrix EncodeModules(const SymbolRequest& request);

// The widths of the bars and spaces of one row, in modules, from its first bar to its last.
std::vector<int> RunWidths(const QVMatrix& modules, int row = 0);

inline std::vector<int> WidthsOf(int symbology, const std::string& data, int option2 = 0) {
  return RunWidths(EncodeModules({.symbology = symbology, .data = data, .option2 = option2}));
}

struct Picture {
  QVMatrix gray;       // black on white
  QuadPoints corners;  // the outermost pixels of the symbol, clockwise from its own top left
};

// The symbol without its caption, in a quiet zone. MaxiCode modules are five times the size asked for.
Picture DrawSymbol(const SymbolRequest& request, int pixelsPerModule, int quietZoneModules = 12);
Picture DrawModules(const QVMatrix& modules, int pixelsPerModule, int quietZoneModules = 12);

// Clockwise on screen, on a grown white canvas.
Picture Turned(const Picture& picture, double degrees);
Picture Mirrored(const Picture& picture);
// Through a Gaussian of this deviation, as a lens out of focus blurs; the edge pixels repeat beyond the picture.
Picture Blurred(const Picture& picture, double sigmaPixels);
// The picture as a close camera sees it when the paper turns `tilt` degrees away about an axis at `axis` degrees to the
// rows, from a distance of 1.6 times the picture's size: the far side shrinks. On a white canvas twice its size.
QVMatrix Foreshortened(const Picture& picture, double tilt, double axis);

// kInk where the picture is dark.
QVMatrix Binary(const Picture& picture);
// The highest row of the run of rows, ending at `row`, that repeat it pixel for pixel.
int TopOfRowsLike(const QVMatrix& gray, int row);

}  // namespace quorvex::test
