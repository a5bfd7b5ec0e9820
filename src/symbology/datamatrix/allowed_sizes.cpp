/*
 * Turns a measured size into the nearest entry of the version table and decides whether the
 * settings permit it. The nearest search returns a reference into the table, because the category
 * test that follows recognises an entry by its address. Settings can also pass a measured size
 * unsnapped by naming it exactly.
 */
#include "symbology/datamatrix/allowed_sizes.h"

#include <algorithm>
#include <cstdlib>

#include "settings/modes.h"

namespace quorvex::codec::datamatrix {
namespace {

// Compares addresses, not values, so a copied DMVersion would not be found. The span must not be
// empty.
bool AllowedSizesContains(std::span<const DMVersion> versions, const DMVersion& version) {
  return &version >= &versions.front() && &version <= &versions.back();
}

bool IsInCategory(DataMatrixSizeOption category, const DMVersion& version) {
  // Thinner extension symbols look too much like linear codes to be read unasked.
  constexpr int kMinDefaultExtensionRows = 16;
  switch (category) {
    case DMS_DEFAULT:
      return !AllowedSizesContains(GetExtensionDataMatrixVersions(), version) ||
             version.symbolRows >= kMinDefaultExtensionRows;
    case DMS_ALL:
      return true;
    case DMS_SQUARE:
      return AllowedSizesContains(GetSquareDataMatrixVersions(), version);
    case DMS_RECTANGLE:
      return AllowedSizesContains(GetRectangularDataMatrixVersions(), version);
    case DMS_DMRE:
      return AllowedSizesContains(GetExtensionDataMatrixVersions(), version);
    default:
      return false;
  }
}

}  // namespace

SymbolSize SymbolSize::OddSquare() const {
  // Setting the lowest bit turns 12 x 14 into 15 x 15 and leaves 13 x 13 alone.
  const int side = std::max(columns, rows) | 1;
  return {side, side};
}

int SizeDistance(SymbolSize a, SymbolSize b) { return std::abs(a.columns - b.columns) + std::abs(a.rows - b.rows); }

const DMVersion& NearestVersion(SymbolSize size, OnTie onTie) {
  const auto versions = GetAllDataMatrixVersions();
  const auto distance = [size](const DMVersion& version) { return SizeDistance(SizeOf(version), size); };
  // min_element keeps the first of equals, so walking backwards prefers the later entry.
  if (onTie == OnTie::Later) return *std::ranges::min_element(versions.rbegin(), versions.rend(), {}, distance);
  return *std::ranges::min_element(versions, {}, distance);
}

std::optional<SymbolSize> SnapToAllowedDataMatrixSize(const BarcodeSizeSettings* settings, SymbolSize size) {
  if (!settings) return size;
  const DMVersion& nearest = NearestVersion(size);
  bool named = false;
  // The rows field is read both as a category and as a row count. A matching category returns at
  // once, while a named size is only remembered, since a later entry may still snap it.
  for (const BarcodeSizeSettings::Size& entry : settings->dataMatrixSizes) {
    if (IsInCategory(static_cast<DataMatrixSizeOption>(entry.rows), nearest)) return SizeOf(nearest);
    named |= SymbolSize{entry.columns, entry.rows} == size;
  }
  return named ? std::optional(size) : std::nullopt;
}

}  // namespace quorvex::codec::datamatrix
