/*
 * Holds the address patterns and symbol sizes as constant tables and answers lookups in them.
 * Patterns are found by address and addresses by pattern, separately for each kind, with the
 * position in a table standing for the address. The variants are handed out whole, for recognition
 * to compare, or searched by columns and rows. Nothing here changes at run time, so calls may come
 * in any order.
 */
#include "symbology/pdf417/micro/variants.h"

#include <algorithm>
#include <array>

namespace quorvex::codec::pdf417 {
namespace {

using RapTable = std::array<int, kRowAddresses>;

// ISO/IEC 24728, table 2. Side patterns begin with a wide bar, centre patterns with a narrow one.
constexpr RapTable kSidePatterns = {0x322, 0x3a2, 0x3b2, 0x332, 0x372, 0x37a, 0x33a, 0x3ba, 0x39a, 0x3da, 0x3ca,
                                    0x38a, 0x30a, 0x31a, 0x312, 0x392, 0x3d2, 0x3d6, 0x3d4, 0x394, 0x3b4, 0x3a4,
                                    0x3a6, 0x3ae, 0x3ac, 0x3a8, 0x328, 0x32c, 0x32e, 0x326, 0x336, 0x3b6, 0x396,
                                    0x316, 0x314, 0x334, 0x374, 0x364, 0x366, 0x36e, 0x36c, 0x368, 0x348, 0x358,
                                    0x35c, 0x35e, 0x34e, 0x34c, 0x344, 0x346, 0x342, 0x362};
// The order is data: the entry at index 0 belongs to address 1, so moving an entry renumbers rows.
// No pattern occurs in both tables, since the second module differs between the kinds.
constexpr RapTable kCentrePatterns = {0x2ce, 0x24e, 0x26e, 0x22e, 0x226, 0x236, 0x216, 0x212, 0x21a, 0x23a, 0x232,
                                      0x222, 0x262, 0x272, 0x27a, 0x2fa, 0x2f2, 0x2f6, 0x276, 0x274, 0x264, 0x266,
                                      0x246, 0x242, 0x2c2, 0x2e2, 0x2e6, 0x2e4, 0x2ec, 0x26c, 0x22c, 0x228, 0x268,
                                      0x2e8, 0x2c8, 0x2cc, 0x2c4, 0x2c6, 0x286, 0x28e, 0x28c, 0x29c, 0x298, 0x2b8,
                                      0x2b0, 0x290, 0x2d0, 0x250, 0x258, 0x25c, 0x2dc, 0x2de};

// ISO/IEC 24728, tables 1 and 10 to 12.
constexpr MicroVariant kMicroVariants[] = {
    {1, 11, 7, 1, 0, 9},     {1, 14, 7, 8, 0, 8},     {1, 17, 7, 36, 0, 36},   {1, 20, 8, 19, 0, 19},
    {1, 24, 8, 9, 0, 17},    {1, 28, 8, 25, 0, 33},   {2, 8, 8, 1, 0, 1},      {2, 11, 9, 1, 0, 9},
    {2, 14, 9, 8, 0, 8},     {2, 17, 10, 36, 0, 36},  {2, 20, 11, 19, 0, 19},  {2, 23, 13, 9, 0, 17},
    {2, 26, 15, 27, 0, 35},  {3, 6, 12, 1, 1, 1},     {3, 8, 14, 7, 7, 7},     {3, 10, 16, 15, 15, 15},
    {3, 12, 18, 25, 25, 25}, {3, 15, 21, 37, 37, 37}, {3, 20, 26, 1, 17, 33},  {3, 26, 32, 1, 9, 17},
    {3, 32, 38, 21, 29, 37}, {3, 38, 44, 15, 31, 47}, {3, 44, 50, 1, 25, 49},  {4, 4, 8, 47, 19, 43},
    {4, 6, 12, 1, 1, 1},     {4, 8, 14, 7, 7, 7},     {4, 10, 16, 15, 15, 15}, {4, 12, 18, 25, 25, 25},
    {4, 15, 21, 37, 37, 37}, {4, 20, 26, 1, 17, 33},  {4, 26, 32, 1, 9, 17},   {4, 32, 38, 21, 29, 37},
    {4, 38, 44, 15, 31, 47}, {4, 44, 50, 1, 25, 49}};

// ISO/IEC 24723, tables 9 to 11.
constexpr MicroVariant kCompositeAVariants[] = {
    {2, 5, 4, 39, 0, 19},  {2, 6, 4, 1, 0, 33},   {2, 7, 5, 32, 0, 12},  {2, 8, 5, 8, 0, 40},  {2, 9, 6, 14, 0, 46},
    {2, 10, 6, 43, 0, 23}, {2, 12, 7, 20, 0, 52}, {3, 4, 4, 11, 43, 23}, {3, 5, 5, 1, 33, 13}, {3, 6, 6, 5, 37, 17},
    {3, 7, 7, 15, 47, 27}, {3, 8, 7, 21, 1, 33},  {4, 3, 4, 40, 20, 52}, {4, 4, 5, 43, 23, 3}, {4, 5, 6, 46, 26, 6},
    {4, 6, 7, 34, 14, 46}, {4, 7, 8, 29, 9, 41}};

const RapTable& TableOf(RapKind kind) { return kind == RapKind::Side ? kSidePatterns : kCentrePatterns; }

}  // namespace

// Callers can add a row to a variant's first address without wrapping it themselves: 33 + 27 = 60
// gives index 59 % 52 = 7, the pattern of address 8. The address must be at least 1, because 0
// would give index -1; the centre address of a variant with fewer than three columns is therefore
// no valid argument.
int RowAddressPattern(RapKind kind, int address) { return TableOf(kind)[(address - 1) % kRowAddresses]; }

// The inverse of the lookup above for addresses 1 to 52. The match is exact, so a pattern with one
// wrong module is either rejected or taken for another address.
int RowAddressOf(RapKind kind, int pattern) {
  const RapTable& table = TableOf(kind);
  const auto found = std::ranges::find(table, pattern);
  return found == table.end() ? -1 : static_cast<int>(found - table.begin()) + 1;
}

// The span views a constant array that lives as long as the program, so it may be kept.
std::span<const MicroVariant> MicroPDF417Variants() { return kMicroVariants; }

std::span<const MicroVariant> CompositeAVariants() { return kCompositeAVariants; }

std::optional<MicroVariant> LookupMicroPDF417Variant(int dataColumns, int rows, bool compositeA) {
  std::optional<MicroVariant> found;
  for (const MicroVariant& variant : compositeA ? CompositeAVariants() : MicroPDF417Variants()) {
    if (variant.dataColumns != dataColumns) continue;
    // Each variant of the right width replaces the one before, so without an exact match the last
    // remains: one column and 18 rows yield the variant of 28 rows, not the nearer one of 17. This
    // relies on the tables listing the rows of each column count in ascending order.
    found = variant;
    // Stopping here keeps a taller variant from replacing the exact match.
    if (variant.rows == rows) break;
  }
  return found;
}

}  // namespace quorvex::codec::pdf417
