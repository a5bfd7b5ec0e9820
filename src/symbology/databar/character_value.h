#pragma once

#include <optional>
#include <span>

// From the module counts of a DataBar character's elements to its value (ISO/IEC 24724).

namespace quorvex::qcr {

enum class NarrowElement { Optional, Required };

// The rank of `widths` among all lists of that length and sum whose elements are 1 to `maxWidth` modules wide (and have
// a one-module element, when one is required), by the ranking of ISO/IEC 24724. 0 for fewer than two elements or more
// than 19 modules. Widths must be at least one module; a list that breaks the other limits gets the number that the
// ranking gives it, which may be the rank of another list.
int CalcDataBarWidthsValue(std::span<const int> widths, int maxWidth, NarrowElement narrow);

enum class DataBarCharacterSet { OmniOutside, OmniInside, Limited, Expanded };

// The modules in the elements 1, 3, 5, ... (indices 0, 2, 4, ...), which select a character's group.
int OddElementSum(std::span<const int> counts);
bool IsValidOddSum(DataBarCharacterSet set, int oddSum);

// Nothing when the counts are no character of the set.
std::optional<int> CalcCharacterValue(DataBarCharacterSet set, std::span<const int> counts);

// The check value 0 to 88 of a Limited check character, from the first twelve of its elements.
std::optional<int> CalcLimitedCheckValue(std::span<const int, 12> counts);

// A character's share of the symbol checksum: element k weighs 3^(firstExponent + k) modulo `modulus`.
int CalcChecksumContribution(std::span<const int> counts, int firstExponent, int modulus);

}  // namespace quorvex::qcr
