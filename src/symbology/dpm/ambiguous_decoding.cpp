/*
 * Decodes a symbol from a matrix of dark, light and undecided modules, and prepares such matrices
 * in place. Decoding turns the modules into bits, hands them to the family's decoder and, after a
 * failure, asks an iterator for other values of the undecided modules until one try succeeds or
 * the tries run out. The two preparation steps each rewrite the caller's matrix: one crops light
 * border lines, the other turns a DataMatrix and repaints its border. The functions share no
 * state, so the caller sets their order.
 */
#include "symbology/dpm/ambiguous_decoding.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "platform/analysis/prior_iterators.h"
#include "symbology/datamatrix/decoder.h"
#include "symbology/dpm/mark_polarity.h"
#include "symbology/qr/decoder.h"

namespace quorvex::qcr::dpm {
namespace {

constexpr int kMaxDecodes = 100;
constexpr int kAlternativePriority = 10;
// After a turn the modules are read again with these bounds.
constexpr int kTurnedDarkBelow = 80;
constexpr int kTurnedLightAbove = 180;

std::optional<codec::DecoderResult> DecodeBits(codec::BitMatrix& bits, Family family) {
  if (family == Family::QrCode) {
    // Both orientations (mode 2). The no-mirror and flag bytes, 0 here, are not kept by our decoder; its Model 1 flag
    // starts clear.
    codec::qrcode::QRDecoder decoder{.mirrorMode = MM_BOTH};
    return codec::qrcode::DecodeQRBitMatrix(decoder, bits);
  }
  if (family == Family::DataMatrix) return codec::datamatrix::DecodeDataMatrixEcc200(bits, MM_BOTH);
  return std::nullopt;
}

// A single dark or undecided module is enough to make the line count as not light.
bool IsLightLine(const QVMatrix& m, int index, bool row) {
  const int count = row ? m.GetCols() : m.GetRows();
  for (int k = 0; k < count; ++k) {
    if ((row ? m.at(k, index) : m.at(index, k)) != ToByte(ModuleValue::Light)) return false;
  }
  return true;
}

// Which of the first and last lines to drop: both on an even count, one on an odd count.
std::pair<bool, bool> LightEnds(const QVMatrix& m, bool rows, bool lastFirstOnOdd) {
  const int count = rows ? m.GetRows() : m.GetCols();
  const bool first = IsLightLine(m, 0, rows);
  const bool last = IsLightLine(m, count - 1, rows);
  // Dropping both ends or neither keeps an even count even: 12 lines become 10 or stay 12. An odd
  // count loses one line at most, so 13 become 12 even when both ends are light, and the flag
  // settles which end goes.
  if (count % 2 == 0) return first && last ? std::pair(true, true) : std::pair(false, false);
  if (lastFirstOnOdd) return last ? std::pair(false, true) : std::pair(first, false);
  return first ? std::pair(true, false) : std::pair(false, last);
}

// Each turn fills a fresh matrix with rows and columns swapped, so no module is overwritten before
// it is read and the caller's matrix stays as it was. Four turns count as none.
QVMatrix QuarterTurnsCounterClockwise(const QVMatrix& m, int turns) {
  QVMatrix turned = m.Clone();
  for (int t = 0; t < turns % 4; ++t) {
    QVMatrix next(turned.GetCols(), turned.GetRows());
    // The top row becomes the left column, read upwards.
    for (int y = 0; y < turned.GetRows(); ++y) {
      for (int x = 0; x < turned.GetCols(); ++x) next.at(y, turned.GetCols() - 1 - x) = turned.at(x, y);
    }
    turned = next;
  }
  return turned;
}

}  // namespace

int CountUndecidedModules(const QVMatrix& modules) {
  int count = 0;
  for (int y = 0; y < modules.GetRows(); ++y) {
    for (int x = 0; x < modules.GetCols(); ++x) count += IsUndecided(modules.at(x, y)) ? 1 : 0;
  }
  return count;
}

std::optional<ModuleDecode> DecodeWithAmbiguousModules(const QVMatrix& modules, Family family) {
  const int rows = modules.GetRows();
  const int columns = modules.GetCols();
  // QR symbols are square with an odd number of modules per side, so another shape is refused
  // before a decode is spent on it.
  if (family == Family::QrCode && (rows != columns || rows % 2 == 0)) return std::nullopt;
  std::vector<int> undecided;
  std::vector<std::vector<int>> light(rows, std::vector<int>(columns));
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      // Integer division gives 1 for 255 alone; lower values, the undecided ones among them,
      // become 0 and start as dark.
      light[y][x] = modules.at(x, y) / 255;
      // Row and column are packed into one number: with 10 columns, x = 3 and y = 2 give 23, which
      // the retry below splits into row 23 / 10 = 2 and column 23 % 10 = 3.
      if (IsUndecided(modules.at(x, y))) undecided.push_back(y * columns + x);
    }
  }
  std::vector<AmbiguousIndexValuesInfo> alternatives;
  for (size_t k = 0; k < undecided.size(); ++k) {
    // The index ties alternative k to undecided[k], so words[k] below is the value for that same
    // module.
    alternatives.push_back({.values = {0, 1}, .priority = kAlternativePriority, .index = static_cast<int>(k)});
  }
  QVDataPriorIterater choices(std::move(alternatives));
  for (int attempt = 0; attempt < kMaxDecodes; ++attempt) {
    codec::BitMatrix bits(columns, rows);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < columns; ++x) {
        if (light[y][x] == 0) bits.set(x, y);
      }
    }
    // The decoder takes its matrix by non-const reference, so it works on a copy and the caller
    // gets the bits exactly as they were tried.
    codec::BitMatrix decodedBits = bits;
    if (std::optional<codec::DecoderResult> decoded = DecodeBits(decodedBits, family)) {
      return ModuleDecode{std::move(*decoded), std::move(bits)};
    }
    // Without undecided modules another try would decode the same bits, so the first failure is
    // final.
    if (undecided.empty() || !choices.UpdateCurAmbiguousWordsArray()) return std::nullopt;
    const std::vector<int>& words = choices.GetCurAmbiguousWordsArray();
    for (size_t k = 0; k < undecided.size(); ++k) light[undecided[k] / columns][undecided[k] % columns] = words[k];
  }
  return std::nullopt;
}

void TrimLightBorder(QVMatrix& modules) {
  if (modules.GetRows() == 0 || modules.GetCols() == 0) return;
  // Columns and rows are both judged on the uncropped matrix. With an odd count and two light
  // ends, the last column goes but the first row.
  const auto [firstColumn, lastColumn] = LightEnds(modules, false, true);
  const auto [firstRow, lastRow] = LightEnds(modules, true, false);
  const QVRect kept{firstColumn ? 1 : 0, firstRow ? 1 : 0,
                    modules.GetCols() - (firstColumn ? 1 : 0) - (lastColumn ? 1 : 0),
                    modules.GetRows() - (firstRow ? 1 : 0) - (lastRow ? 1 : 0)};
  // A light matrix can lose its whole extent: two light columns leave 2 - 1 - 1 = 0. It then stays
  // uncropped.
  if (kept.empty()) return;
  modules = modules.Crop(kept);
}

void NormalizeDataMatrixOrientation(QVMatrix& modules) {
  const int rows = modules.GetRows();
  const int columns = modules.GetCols();
  if (rows == 0 || columns == 0) return;
  // Sides are numbered clockwise: 0 top, 1 right, 2 bottom, 3 left. A solid side sums to about 0,
  // while an alternating one adds a full dark-to-light step at each module.
  std::array<int, 4> variation{};
  for (int x = 1; x < columns; ++x) {
    variation[0] += std::abs(modules.at(x, 0) - modules.at(x - 1, 0));
    variation[2] += std::abs(modules.at(x, rows - 1) - modules.at(x - 1, rows - 1));
  }
  for (int y = 1; y < rows; ++y) {
    variation[1] += std::abs(modules.at(columns - 1, y) - modules.at(columns - 1, y - 1));
    variation[3] += std::abs(modules.at(0, y) - modules.at(0, y - 1));
  }
  std::array<int, 4> order{0, 1, 2, 3};
  std::ranges::stable_sort(order, std::greater(), [&](int side) { return variation[side]; });
  const int a = std::min(order[2], order[3]);
  const int b = std::max(order[2], order[3]);
  // The two quietest sides face each other and form no corner, so no turn can place them left and
  // below; the matrix stays untouched.
  if (b - a == 2) return;
  // The turns bring the quiet corner to the bottom left. Top and right (0, 1) give k = 1 and two
  // turns, right and bottom give three, bottom and left give four, which is none, and top and left
  // (0, 3) give k = 0 and one turn.
  const int k = b - a == 1 ? b : 0;
  // Whole quarter turns of the module bytes stand for enlarging the matrix sixteen times, turning the picture and
  // shrinking it again: every module keeps its value, where the pictures' interpolation would only blur module edges
  // that the bounds below then read back.
  QVMatrix turned = QuarterTurnsCounterClockwise(modules, k + 1);
  for (int y = 0; y < turned.GetRows(); ++y) {
    for (int x = 0; x < turned.GetCols(); ++x) {
      std::uint8_t& v = turned.at(x, y);
      v = v < kTurnedDarkBelow    ? ToByte(ModuleValue::Dark)
          : v > kTurnedLightAbove ? ToByte(ModuleValue::Light)
                                  : ToByte(ModuleValue::Ambiguous);
    }
  }
  const int h = turned.GetRows();
  const int w = turned.GetCols();
  const std::uint8_t dark = ToByte(ModuleValue::Dark);
  const std::uint8_t light = ToByte(ModuleValue::Light);
  for (int x = 0; x < w; ++x) {
    turned.at(x, 0) = x % 2 == 0 ? dark : light;
    turned.at(x, h - 1) = dark;
  }
  // This loop runs after the rows and so decides the corners. With an even width and height both
  // loops agree there: top right light, bottom right dark.
  for (int y = 0; y < h; ++y) {
    turned.at(w - 1, y) = y % 2 == 0 ? light : dark;
    turned.at(0, y) = dark;
  }
  modules = turned;
}

}  // namespace quorvex::qcr::dpm
