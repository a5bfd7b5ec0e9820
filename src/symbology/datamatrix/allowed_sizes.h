#pragma once

#include <optional>

#include "codemodel/size_settings.h"
#include "symbology/datamatrix/version.h"

// Matches measured module counts with the sizes that ECC 200 symbols have and that a task allows.
namespace quorvex::codec::datamatrix {

struct SymbolSize {
  // A rectangle that stands on its short side, as a mirrored one does. The table knows it lying down.
  bool IsStanding() const { return 2 * columns < rows; }
  SymbolSize TransposedIf(bool transpose) const { return transpose ? SymbolSize{rows, columns} : *this; }
  // The size of the ECC 000-140 symbol that is no smaller.
  SymbolSize OddSquare() const;
  bool operator==(const SymbolSize&) const = default;

  int columns = 0;
  int rows = 0;
};

inline SymbolSize SizeOf(const DMVersion& version) { return {version.symbolColumns, version.symbolRows}; }

int SizeDistance(SymbolSize a, SymbolSize b);

enum class OnTie { Earlier, Later };
const DMVersion& NearestVersion(SymbolSize size, OnTie onTie = OnTie::Earlier);

// The nearest size when the settings allow its category, or the size itself when they name it. Without settings every
// size passes unchanged.
std::optional<SymbolSize> SnapToAllowedDataMatrixSize(const BarcodeSizeSettings* settings, SymbolSize size);

}  // namespace quorvex::codec::datamatrix
