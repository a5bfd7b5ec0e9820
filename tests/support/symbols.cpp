/*
 * Draws barcodes with the Zint library and distorts the pictures for tests. Encode sets up a
 * symbol; EncodeModules reads its modules out as a matrix, and DrawSymbol has the library render
 * it in pixels. A Picture pairs the grey image with the symbol's four corners, and the steps that
 * return a Picture keep the two in line, so they can be chained.
 */
#include "support/symbols.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/imaging/image_process.h"
#include "platform/imaging/transform.h"

namespace quorvex::test {
namespace {

constexpr std::uint8_t kWhite = 255;

}  // namespace

Symbol Encode(const SymbolRequest& request) {
  Symbol symbol(ZBarcode_Create(), ZBarcode_Delete);
  symbol->symbology = request.symbology;
  symbol->option_1 = request.option1;
  symbol->option_2 = request.option2;
  symbol->option_3 = request.option3;
  symbol->input_mode = request.inputMode;
  symbol->eci = request.eci;
  symbol->structapp = request.structuredAppend;
  // Zint adds no quiet zone of its own, since InQuietZone adds one of known width and places the
  // corners inside it.
  symbol->output_options = request.outputOptions | COMPLIANT_HEIGHT | BARCODE_NO_QUIET_ZONES;
  symbol->height = request.height;
  symbol->show_hrt = 0;
  request.primary.copy(symbol->primary, sizeof symbol->primary - 1);
  const auto* data = reinterpret_cast<const unsigned char*>(request.data.data());
  // Zint's warnings rank below ZINT_ERROR and are let through.
  if (ZBarcode_Encode(symbol.get(), data, static_cast<int>(request.data.size())) >= ZINT_ERROR)
    throw std::runtime_error(symbol->errtxt);
  return symbol;
}

namespace {

Picture InQuietZone(const QVMatrix& gray, int margin) {
  Picture picture{QVMatrix(gray.GetRows() + 2 * margin, gray.GetCols() + 2 * margin, kWhite)};
  picture.gray.Paste(gray, {margin, margin});
  // The corners are the outermost pixels themselves: a width of 10 with a margin of 4 spans x = 4
  // to 13. They run clockwise from the top left.
  const int right = margin + gray.GetCols() - 1;
  const int bottom = margin + gray.GetRows() - 1;
  picture.corners = {{{margin, margin}, {right, margin}, {right, bottom}, {margin, bottom}}};
  return picture;
}

QVMatrix Enlarged(const QVMatrix& image, int factor) {
  QVMatrix result(image.GetRows() * factor, image.GetCols() * factor);
  for (int y = 0; y < result.GetRows(); ++y) {
    for (int x = 0; x < result.GetCols(); ++x) result.at(x, y) = image.at(x / factor, y / factor);
  }
  return result;
}

}  // namespace

QVMatrix EncodeModules(const SymbolRequest& request) {
  const Symbol symbol = Encode(request);
  QVMatrix modules(symbol->rows, symbol->width);
  for (int y = 0; y < symbol->rows; ++y) {
    // Zint packs eight modules to a byte, lowest bit first: x = 10 is bit 2 of byte 1.
    for (int x = 0; x < symbol->width; ++x)
      modules.at(x, y) = (symbol->encoded_data[y][x / 8] >> (x % 8)) & 1 ? kInk : kPaper;
  }
  modules.SetBinary(true);
  return modules;
}

// The widths start and end with a dark run, as light modules at either end are left out: two
// light, three dark, one light, one dark and one light give 3, 1, 1. A row without dark modules
// gives an empty list.
std::vector<int> RunWidths(const QVMatrix& modules, int row) {
  std::vector<int> widths;
  std::uint8_t colour = kPaper;
  for (int x = 0; x < modules.GetCols(); ++x) {
    if (modules.at(x, row) != colour) widths.push_back(0);
    colour = modules.at(x, row);
    if (!widths.empty()) ++widths.back();
  }
  if (colour == kPaper && !widths.empty()) widths.pop_back();
  return widths;
}

Picture DrawSymbol(const SymbolRequest& request, int pixelsPerModule, int quietZoneModules) {
  const Symbol symbol = Encode(request);
  // Zint draws a module two pixels wide at scale 1, so 5 pixels need a scale of 2.5.
  symbol->scale = static_cast<float>(pixelsPerModule) / 2;
  if (ZBarcode_Buffer(symbol.get(), 0) >= ZINT_ERROR) throw std::runtime_error(symbol->errtxt);
  QVMatrix gray(symbol->bitmap_height, symbol->bitmap_width);
  for (int i = 0; i < gray.GetRows() * gray.GetCols(); ++i) gray.ptr(0)[i] = symbol->bitmap[3 * i];
  return InQuietZone(gray, quietZoneModules * pixelsPerModule);
}

Picture DrawModules(const QVMatrix& modules, int pixelsPerModule, int quietZoneModules) {
  // Module matrices and drawn pictures have opposite polarity, hence the inversion before the
  // white margin is added.
  return InQuietZone(Enlarged(QVColor::InvertColor(modules), pixelsPerModule), quietZoneModules * pixelsPerModule);
}

Picture Turned(const Picture& picture, double degrees) {
  Matrix3 turn;
  const QVMatrix gray = QVTransform::Rotate(picture.gray, -degrees, Interpolation::Linear, &turn, kWhite);
  return {gray, turn.Map(picture.corners)};
}

Picture Mirrored(const Picture& picture) {
  Picture mirrored{picture.gray.Clone(), picture.corners};
  const int width = mirrored.gray.GetCols();
  for (int y = 0; y < mirrored.gray.GetRows(); ++y) std::reverse(mirrored.gray.ptr(y), mirrored.gray.ptr(y) + width);
  for (QVPoint& corner : mirrored.corners) corner.x = width - 1 - corner.x;
  // Mirroring reverses the direction in which the corners run. Swapping the second and fourth
  // makes them clockwise again, with the symbol's own first corner still in front.
  std::swap(mirrored.corners[1], mirrored.corners[3]);
  return mirrored;
}

QVMatrix Foreshortened(const Picture& picture, double tilt, double axis) {
  const double w = picture.gray.GetCols(), h = picture.gray.GetRows(), distance = 1.6 * std::max(w, h);
  const double t = tilt * std::numbers::pi / 180, a = axis * std::numbers::pi / 180;
  const double ux = std::cos(a), uy = std::sin(a), c = std::cos(t), s = std::sin(t);
  const QuadPointsF corners = RectangleCorners(0, 0, static_cast<float>(w), static_cast<float>(h));
  QuadPointsF seen;
  for (int i = 0; i < 4; ++i) {
    // Turned about the axis through the picture's centre, then projected.
    const double x = corners[i].x - w / 2, y = corners[i].y - h / 2, along = x * ux + y * uy;
    // The part along the axis stays as it is, and the part across it shrinks by the cosine, to
    // half at 60 degrees.
    const double tx = c * x + (1 - c) * along * ux, ty = c * y + (1 - c) * along * uy;
    const double tz = s * (ux * y - uy * x);
    // Points tilted away from the viewer shrink. The size of tz is at most about 0.71 of the
    // longer side and the distance is 1.6 of it, so the divisor stays positive.
    const double scale = distance / (tz + distance);
    seen[i] = {static_cast<float>(tx * scale + std::max(w, h)), static_cast<float>(ty * scale + std::max(w, h))};
  }
  const std::optional<Matrix3> map = QVTransform::GetPerspectiveTransform(corners, seen);
  if (!map) return {};
  const int side = 2 * static_cast<int>(std::max(w, h));
  return QVTransform::QVWarpPerspective(picture.gray, *map, side, side, Interpolation::Linear, 255);
}

QVMatrix Binary(const Picture& picture) {
  return QV_ImageProcess::BinarizeImageByThresholdValue(picture.gray, kWhite / 2);
}

// Climbs while the row above equals the given one in every pixel: if just rows 10 to 14 are alike,
// row 13 gives 10.
int TopOfRowsLike(const QVMatrix& gray, int row) {
  const auto repeats = [&](int y) {
    for (int x = 0; x < gray.GetCols(); ++x) {
      if (gray.at(x, y) != gray.at(x, row)) return false;
    }
    return true;
  };
  int top = row;
  while (top > 0 && repeats(top - 1)) --top;
  return top;
}

Picture Blurred(const Picture& picture, double sigmaPixels) {
  // Cuts the bell curve off at three sigma: 1.5 pixels give a radius of 5 and 11 weights. Sigma
  // must be above zero, as the weights divide by its square.
  const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigmaPixels)));
  std::vector<double> weights(2 * radius + 1);
  for (int i = -radius; i <= radius; ++i) weights[i + radius] = std::exp(-0.5 * i * i / (sigmaPixels * sigmaPixels));
  const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
  for (double& weight : weights) weight /= total;

  const QVMatrix& source = picture.gray;
  const int rows = source.GetRows();
  const int columns = source.GetCols();
  // Holds the blur along the rows, which the second pass then blurs down the columns. Keeping
  // doubles in between means that rounding happens only once.
  std::vector<double> across(static_cast<size_t>(rows) * columns);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      double sum = 0;
      for (int i = -radius; i <= radius; ++i)
        sum += weights[i + radius] * source.at(std::clamp(x + i, 0, columns - 1), y);
      across[static_cast<size_t>(y) * columns + x] = sum;
    }
  }
  Picture blurred{QVMatrix(rows, columns), picture.corners};
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      double sum = 0;
      for (int i = -radius; i <= radius; ++i) {
        sum += weights[i + radius] * across[static_cast<size_t>(std::clamp(y + i, 0, rows - 1)) * columns + x];
      }
      blurred.gray.at(x, y) = static_cast<std::uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
    }
  }
  return blurred;
}

}  // namespace quorvex::test
