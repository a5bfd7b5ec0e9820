/*
 * Paints named grey images by calling a shade function for each pixel. The random ones share a
 * single generator with its default seed, so a given side yields the same set on every run. That
 * holds only while the order of the draws stays: module grid, stripe widths, then noise.
 */
#pragma once

// Pictures without a barcode that make the locators work hardest, or leave them no room at all.

#include <array>
#include <random>
#include <vector>

#include "platform/imaging/matrix.h"

namespace quorvex::test {

struct NamedPicture {
  const char* name;
  QVMatrix gray;
};

template <class Shade>
QVMatrix Painted(int width, int height, Shade shade) {
  QVMatrix picture = QVMatrix::Uninitialized(height, width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.at(x, y) = static_cast<std::uint8_t>(shade(x, y));
  }
  return picture;
}

inline constexpr int kHostilePictureCount = 13;

inline std::array<NamedPicture, kHostilePictureCount> HostilePictures(int side) {
  constexpr int kLongSide = 30000;
  std::mt19937 random;
  const auto noise = [&](int, int) { return random(); };
  // The extra module covers a side that 3 does not divide: with side 10, x = 9 falls in module 3,
  // the fourth.
  const QVMatrix modules = Painted(side / 3 + 1, side / 3 + 1, [&](int, int) { return random() % 2 * 255; });
  const auto square = [side](auto isDark) {
    return Painted(side, side, [&](int x, int y) { return isDark(x, y) ? 0 : 255; });
  };
  // Distance from the centre of a finder pattern, in tiles of 8 by 8 modules of 3 pixels.
  // Distances 0, 1 and 3 are painted dark, a core and a ring; x % 24 = 21 is module 7, distance 4,
  // and stays light as the gap to the next tile.
  const auto ring = [](int x, int y) { return std::max(std::abs(x % 24 / 3 - 3), std::abs(y % 24 / 3 - 3)); };
  // Bars and spaces of one to twelve pixels, at random.
  std::vector<bool> varying;
  for (bool isDark = true; std::ssize(varying) < side; isDark = !isDark)
    varying.insert(varying.end(), random() % 12 + 1, isDark);
  return {{{"one pixel", QVMatrix(1, 1)},
           {"one column", Painted(1, kLongSide, noise)},
           {"one row", Painted(kLongSide, 1, noise)},
           {"black", QVMatrix(side, side)},
           {"noise", Painted(side, side, noise)},
           {"random modules", square([&](int x, int y) { return modules.at(x / 3, y / 3) == 0; })},
           {"fine chessboard", square([](int x, int y) { return (x + y) % 2; })},
           {"coarse chessboard", square([](int x, int y) { return (x / 5 + y / 5) % 2; })},
           {"dense stripes", square([](int x, int) { return x % 2; })},
           {"slanted stripes", square([](int x, int y) { return (2 * x + y) / 6 % 2; })},
           {"stripes of varying width", square([&](int x, int) { return varying[x]; })},
           {"rows of dashes", square([](int x, int y) { return x % 4 < 2 && y % 16 < 13; })},
           {"finder patterns", square([&](int x, int y) { return ring(x, y) < 2 || ring(x, y) == 3; })}}};
}

}  // namespace quorvex::test
