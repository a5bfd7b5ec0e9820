#include "symbology/databar/character_value.h"

#include <algorithm>
#include <array>
#include "platform/core/sequences.h"

namespace quorvex::qcr {
namespace {

constexpr int kMaxSubsetModules = 19;
constexpr size_t kMaxSubsetElements = 7;

struct CharacterGroup {
  int oddSum;
  int widestOdd;
  int widestEven;
  int minorCombinations;  // how many values the less significant of the two subsets has
  int firstValue;
};

// ISO/IEC 24724, the character tables of the three symbologies.
constexpr CharacterGroup kOmniOutsideGroups[] = {
    {12, 8, 1, 1, 0}, {10, 6, 3, 10, 161}, {8, 4, 5, 34, 961}, {6, 3, 6, 70, 2015}, {4, 1, 8, 126, 2715}};
constexpr CharacterGroup kOmniInsideGroups[] = {
    {5, 2, 7, 4, 0}, {7, 4, 5, 20, 336}, {9, 6, 3, 48, 1036}, {11, 8, 1, 81, 1516}};
constexpr CharacterGroup kLimitedGroups[] = {
    {17, 6, 3, 28, 0},         {13, 5, 4, 728, 183064}, {9, 3, 6, 6454, 820064},  {15, 5, 4, 203, 1000776},
    {11, 4, 5, 2408, 1491021}, {19, 8, 1, 1, 1979845},  {7, 1, 8, 16632, 1996939}};
constexpr CharacterGroup kExpandedGroups[] = {
    {12, 7, 2, 4, 0}, {10, 5, 4, 20, 348}, {8, 4, 5, 52, 1388}, {6, 3, 6, 104, 2948}, {4, 1, 8, 204, 3988}};
// An Expanded character carries 12 bits of the data string; a larger value would shift every bit after it.
constexpr int kMaxExpandedValue = 4095;

// ISO/IEC 24724: for each check value, 21 x the rank of the check character's spaces + the rank of its bars.
constexpr int kLimitedCheckRanks = 21;
constexpr int DataBarLimitedCheckTable[] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,
    23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  45,  52,
    57,  63,  64,  65,  66,  73,  74,  75,  76,  77,  78,  79,  82,  126, 127, 128, 129, 130, 132, 141, 142, 143, 144,
    145, 146, 210, 211, 212, 213, 214, 215, 216, 217, 220, 316, 317, 318, 319, 320, 322, 323, 326, 337};

const CharacterGroup* FindGroup(DataBarCharacterSet set, int oddSum) {
  static constexpr std::span<const CharacterGroup> kGroupsBySet[] = {kOmniOutsideGroups, kOmniInsideGroups,
                                                                     kLimitedGroups, kExpandedGroups};
  const auto groups = kGroupsBySet[static_cast<int>(set)];
  const auto group = std::ranges::find(groups, oddSum, &CharacterGroup::oddSum);
  return group == groups.end() ? nullptr : &*group;
}

constexpr int Binomial(int n, int r) {
  int result = 1;
  for (int i = 1; i <= r; ++i) result = result * (n - r + i) / i;
  return result;
}

// ISO/IEC 24724's ranking reads C(n, r) as 1 where r exceeds n.
constexpr int kCombinationRows = kMaxSubsetModules - 1;
constexpr int kCombinationColumns = kMaxSubsetElements - 1;
constexpr auto DataBarCombinationTable = [] {
  std::array<std::array<int, kCombinationColumns>, kCombinationRows> table{};
  for (int n = 0; n < kCombinationRows; ++n) {
    for (int r = 0; r < kCombinationColumns; ++r) table[n][r] = r > n ? 1 : Binomial(n, r);
  }
  return table;
}();

// Widths of no module, or more elements than a character subset has, fall outside the table; they count nothing.
int Combinations(int n, int r) {
  if (n < 0 || r < 0 || n >= kCombinationRows || r >= kCombinationColumns) return 0;
  return DataBarCombinationTable[n][r];
}

// Whether `widths` is one of the lists that a character subset ranks.
bool IsSubsetWidthList(std::span<const int> widths, int maxWidth, NarrowElement narrow) {
  if (std::ranges::any_of(widths, [maxWidth](int width) { return width < 1 || width > maxWidth; })) return false;
  if (Sum(widths) > kMaxSubsetModules) return false;
  return narrow == NarrowElement::Optional || std::ranges::find(widths, 1) != widths.end();
}

// The rank of every second count, starting at index `first`. A subset that breaks its group's limits is refused here
// rather than ranked: it is no character of the set, its rank would be the value of another character, and then only
// the symbol checksum (one misread in 79 passes it) would stand between a misread and a wrong number.
std::optional<int> SubsetValue(std::span<const int> counts, size_t first, int maxWidth, NarrowElement narrow) {
  std::array<int, kMaxSubsetElements> subset;
  size_t size = 0;
  for (size_t i = first; i < counts.size() && size < subset.size(); i += 2) subset[size++] = counts[i];
  const std::span<const int> widths{subset.data(), size};
  if (!IsSubsetWidthList(widths, maxWidth, narrow)) return std::nullopt;
  return CalcDataBarWidthsValue(widths, maxWidth, narrow);
}

}  // namespace

int CalcDataBarWidthsValue(std::span<const int> widths, int maxWidth, NarrowElement narrow) {
  const int elements = static_cast<int>(widths.size());
  int modules = Sum(widths);
  if (elements < 2 || modules > kMaxSubsetModules) return 0;

  // Every list that agrees up to an element and has that element narrower comes first: count those lists, less the
  // ones that have no one-module element when one is required, less the ones with an element wider than allowed.
  int value = 0;
  bool narrowSeen = false;
  for (int element = 0; element + 1 < elements; ++element) {
    const int following = elements - element - 1;
    for (int width = 1; width < widths[element]; ++width) {
      const int rest = modules - width;
      int lists = Combinations(rest - 1, following - 1);
      if (narrow == NarrowElement::Required && !narrowSeen && width > 1 && rest - following >= following) {
        lists -= Combinations(rest - following - 1, following - 1);
      }
      if (following > 1) {
        int tooWide = 0;
        for (int widest = rest - (following - 1); widest > maxWidth; --widest) {
          tooWide += Combinations(rest - widest - 1, following - 2);
        }
        lists -= tooWide * following;
      } else if (rest > maxWidth) {
        --lists;
      }
      value += lists;
    }
    modules -= widths[element];
    if (widths[element] == 1) narrowSeen = true;
  }
  return value;
}

int OddElementSum(std::span<const int> counts) {
  int sum = 0;
  for (size_t i = 0; i < counts.size(); i += 2) sum += counts[i];
  return sum;
}

bool IsValidOddSum(DataBarCharacterSet set, int oddSum) { return FindGroup(set, oddSum) != nullptr; }

std::optional<int> CalcCharacterValue(DataBarCharacterSet set, std::span<const int> counts) {
  const CharacterGroup* group = FindGroup(set, OddElementSum(counts));
  if (!group) return std::nullopt;

  const bool narrowIsOdd = set == DataBarCharacterSet::OmniInside || set == DataBarCharacterSet::Expanded;
  const auto odd =
      SubsetValue(counts, 0, group->widestOdd, narrowIsOdd ? NarrowElement::Required : NarrowElement::Optional);
  const auto even =
      SubsetValue(counts, 1, group->widestEven, narrowIsOdd ? NarrowElement::Optional : NarrowElement::Required);
  if (!odd || !even) return std::nullopt;

  const int value =
      group->firstValue + (set == DataBarCharacterSet::OmniInside ? *even * group->minorCombinations + *odd
                                                                  : *odd * group->minorCombinations + *even);
  if (set == DataBarCharacterSet::Expanded && value > kMaxExpandedValue) return std::nullopt;
  return value;
}

std::optional<int> CalcLimitedCheckValue(std::span<const int, 12> counts) {
  constexpr int kWidest = 3;
  const auto odd = SubsetValue(counts, 0, kWidest, NarrowElement::Optional);
  const auto even = SubsetValue(counts, 1, kWidest, NarrowElement::Optional);
  if (!odd || !even || *even >= kLimitedCheckRanks) return std::nullopt;
  const int* entry = std::ranges::find(DataBarLimitedCheckTable, *odd * kLimitedCheckRanks + *even);
  if (entry == std::end(DataBarLimitedCheckTable)) return std::nullopt;
  return static_cast<int>(entry - DataBarLimitedCheckTable);
}

int CalcChecksumContribution(std::span<const int> counts, int firstExponent, int modulus) {
  int weight = 1;
  for (int i = 0; i < firstExponent; ++i) weight = weight * 3 % modulus;
  int sum = 0;
  for (const int count : counts) {
    sum += count * weight;
    weight = weight * 3 % modulus;
  }
  return sum;
}

}  // namespace quorvex::qcr
