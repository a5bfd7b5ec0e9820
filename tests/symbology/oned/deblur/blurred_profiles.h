#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "codemodel/code_area.h"
#include "platform/imaging/matrix.h"
#include "support/symbols.h"

namespace quorvex::test {

// Every row smoothed along x by a Gaussian of the given deviation in pixels, as an out-of-focus camera would.
inline QVMatrix BlurredRows(const QVMatrix& gray, double sigma) {
  const int radius = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> kernel(2 * radius + 1);
  double total = 0;
  for (int i = -radius; i <= radius; ++i) total += kernel[i + radius] = std::exp(-i * i / (2 * sigma * sigma));
  QVMatrix out(gray.GetRows(), gray.GetCols());
  for (int y = 0; y < gray.GetRows(); ++y) {
    for (int x = 0; x < gray.GetCols(); ++x) {
      double sum = 0;
      for (int i = -radius; i <= radius; ++i)
        sum += kernel[i + radius] * gray.at(std::clamp(x + i, 0, gray.GetCols() - 1), y);
      out.at(x, y) = static_cast<std::uint8_t>(std::lround(sum / total));
    }
  }
  return out;
}

// A band of eight module rows, each as `row`, drawn in its quiet zone and blurred across the elements.
inline QVMatrix BlurredRow(const QVMatrix& row, int pixelsPerModule, double sigma, int quietModules) {
  QVMatrix band(8, row.GetCols());
  for (int y = 0; y < band.GetRows(); ++y)
    for (int x = 0; x < band.GetCols(); ++x) band.at(x, y) = row.at(x, 0);
  const QVMatrix drawn = DrawModules(band, pixelsPerModule, quietModules).gray;
  const int top = quietModules * pixelsPerModule;
  return BlurredRows(drawn.View({0, top, drawn.GetCols(), band.GetRows() * pixelsPerModule}), sigma);
}

// A symbol of libzint, a few rows high and cut to its bars and quiet zone, blurred along its rows.
inline QVMatrix BlurredSymbol(const SymbolRequest& request, int pixelsPerModule, double sigma, int quietModules = 12) {
  const QVMatrix modules = EncodeModules(request);
  QVMatrix row(1, modules.GetCols());
  for (int x = 0; x < modules.GetCols(); ++x) row.at(x, 0) = modules.at(x, modules.GetRows() / 2);
  return BlurredRow(row, pixelsPerModule, sigma, quietModules);
}

// Elements of these widths in modules, a bar first, as BlurredSymbol draws a symbol.
inline QVMatrix BlurredWidths(const std::vector<int>& widths, int pixelsPerModule, double sigma,
                              int quietModules = 12) {
  int modules = 0;
  for (const int width : widths) modules += width;
  QVMatrix row(1, modules);
  int x = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    for (int k = 0; k < widths[i]; ++k) row.at(x++, 0) = i % 2 == 0 ? kInk : 0;
  }
  return BlurredRow(row, pixelsPerModule, sigma, quietModules);
}

struct BlurredArea {
  QVMatrix gray;
  qcr::QCR_CodeArea area;
};
// An area over the whole picture, of this module, that may be a plain linear symbol or DataBar.
inline BlurredArea WholePictureArea(QVMatrix gray, float moduleSize) {
  const int rows = gray.GetRows();
  const int columns = gray.GetCols();
  BlurredArea blurred{std::move(gray), qcr::QCR_CodeArea(columns, rows)};
  blurred.area.format = qcr::BarcodeFormatContainer(qcr::family::kOneD | qcr::family::kDataBar);
  blurred.area.moduleSize = moduleSize;
  blurred.area.SetVertices(
      {QVPoint{0, 0}, QVPoint{columns - 1, 0}, QVPoint{columns - 1, rows - 1}, QVPoint{0, rows - 1}});
  return blurred;
}
// "Blur-128" in Code 128, 4 pixels a module and blurred a little, with an area over the whole picture.
inline BlurredArea BlurredCode128Area() {
  return WholePictureArea(BlurredSymbol({.symbology = BARCODE_CODE128, .data = "Blur-128"}, 4, 1.0), 4);
}

}  // namespace quorvex::test
