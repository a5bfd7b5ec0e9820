// The symbol sizes and row address patterns (RAPs) of MicroPDF417 (ISO/IEC 24728) and CC-A (ISO/IEC 24723).
#pragma once

#include <optional>
#include <span>

namespace quorvex::codec::pdf417 {

inline constexpr int kRapModules = 10;
inline constexpr int kRapElements = 6;
inline constexpr int kRowAddresses = 52;

enum class RapKind { Side, Centre };

// The ten modules, first in the highest bit, of a row address from 1; addresses beyond 52 wrap.
int RowAddressPattern(RapKind kind, int address);

// The address 1 to 52 of a pattern, -1 when it is none of that kind.
int RowAddressOf(RapKind kind, int pattern);

struct MicroVariant {
  int dataColumns = 0;
  int rows = 0;
  int checkWords = 0;
  // The row addresses of the first row; the centre one is 0 with fewer than three columns.
  int leftAddress = 0;
  int centreAddress = 0;
  int rightAddress = 0;

  bool hasCentreColumn() const { return dataColumns > 2; }

  // The columns between the side RAPs, the centre RAP included, and the place of that one among them (from 1).
  int innerColumns() const { return dataColumns + hasCentreColumn(); }
  int centreColumn() const { return hasCentreColumn() ? dataColumns - 1 : -1; }

  int clusterOfRow(int row) const { return (leftAddress - 1 + row) % 3 * 3; }
};

// In the order of the standards' tables: by columns, then by rows.
std::span<const MicroVariant> MicroPDF417Variants();
std::span<const MicroVariant> CompositeAVariants();

// The variant of `dataColumns` columns and `rows` rows. A row count that none of them has takes the last, tallest
// one, so that a symbol of a size read off a blurred picture is still drawn; nothing for a column count without
// variants.
std::optional<MicroVariant> LookupMicroPDF417Variant(int dataColumns, int rows, bool compositeA);

}  // namespace quorvex::codec::pdf417
