#include "symbology/pdf417/codeword_decoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "platform/core/sequences.h"
#include "symbology/pdf417/symbol_table.h"

namespace quorvex::codec::pdf417 {
namespace {

// Every element of a symbol character is one to six modules wide.
constexpr int kWidestElement = 6;
// The symbol characters are filed by the widths of their first few elements, so that a search for those within a
// module of given counts visits only the few files whose widths are so near.
constexpr int kFiledElements = 4;
constexpr int kFileCount = [] {
  int count = 1;
  for (int i = 0; i < kFiledElements; ++i) count *= kWidestElement;
  return count;
}();

struct DerivedTables {
  DerivedTables() {
    std::array<int, kFileCount + 1> counts{};
    for (int row = 0; row < kSymbolCount; ++row) {
      std::ranges::copy(PDF417CodewordDecoder::getModuleCounts(PDF417SymbolPatterns[row]), widths[row].begin());
      patternOfEntry[PDF417SymbolCodewords[row] - 1] = PDF417SymbolPatterns[row];
      ++counts[FileOf(widths[row]) + 1];
    }
    std::partial_sum(counts.begin(), counts.end(), fileStarts.begin());
    // Rows keep their order within a file.
    std::array<int, kFileCount> filled{};
    for (int row = 0; row < kSymbolCount; ++row) {
      const int file = FileOf(widths[row]);
      rowsByFile[fileStarts[file] + filled[file]++] = static_cast<int16_t>(row);
    }
  }

  // The file of the widths of a row's first elements, or of the same many widths of a search.
  template <class Widths>
  static int FileOf(const Widths& row) {
    int file = 0;
    for (int i = kFiledElements - 1; i >= 0; --i) file = file * kWidestElement + row[i] - 1;
    return file;
  }

  // No table of 17-module bit patterns (`PDF417CodewordPatterns`) is kept: the widths below are what it was read for.
  // `PDF417CodewordWidths`: the four bars and four spaces of each symbol character in modules, the leading bar in
  // column 0. Built with the other tables on first use; a width never exceeds six, so a byte holds it.
  std::array<std::array<int8_t, kCodewordElements>, kSymbolCount> widths;
  std::array<int, kSymbolCount> patternOfEntry;
  std::array<int, kFileCount + 1> fileStarts{};
  std::array<int16_t, kSymbolCount> rowsByFile{};
};

const DerivedTables& Tables() {
  static const DerivedTables tables;
  return tables;
}

// The summed difference in modules, or `limit` as soon as it is reached or one element is off by two modules.
int CountDistance(const std::array<int8_t, kCodewordElements>& row, const ElementWidths& counts, int limit) {
  int distance = 0;
  for (int i = 0; i < kCodewordElements; ++i) {
    const int difference = std::abs(row[i] - counts[i]);
    distance += difference;
    if (difference >= 2 || distance >= limit) return limit;
  }
  return distance;
}

}  // namespace

ElementWidths PDF417CodewordDecoder::sampleModuleCounts(std::span<const int> widths, int modules) {
  ElementWidths counts{};
  const int total = Sum(widths);
  if (total <= 0) return counts;
  const float moduleWidth = static_cast<float>(total) / modules;
  size_t element = 0;
  int elementStart = 0;
  for (int module = 0; module < modules; ++module) {
    const float centre = module * moduleWidth + 0.5f * moduleWidth;
    if (centre >= elementStart + widths[element] && element + 1 < widths.size()) elementStart += widths[element++];
    ++counts[element];
  }
  return counts;
}

int PDF417CodewordDecoder::computeFitScore(std::span<const int> widths, const ElementWidths& counts) {
  const int modules = Sum(counts);
  if (modules == 0 || Sum(widths) <= 0) return 0;
  const float moduleWidth = static_cast<float>(Sum(widths)) / modules;

  float totalDeviation = 0;
  int lowest = INT_MAX;
  int sum = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    // The same deviation is forgiven more readily in narrow elements.
    const float weight = counts[i] == 1 ? 0.75f : counts[i] == 2 ? 0.875f : 1.0f;
    const float deviation = std::abs(widths[i] - counts[i] * moduleWidth) * weight;
    totalDeviation += deviation;
    const float expected = std::floor(counts[i] * moduleWidth + 0.5f);
    // An element expected less than half a pixel wide (one that got no module, or any of a codeword a few pixels wide)
    // fits nothing: its ratio to the deviation would divide by zero and make the score undefined.
    const float ratio = expected > 0 ? (expected - deviation) / expected : 0;
    const int score = static_cast<int>(100 * ratio * ratio);
    lowest = std::min(lowest, score);
    sum += score;
  }
  const int score = (sum / static_cast<int>(widths.size()) + lowest) / 2;
  const float penalty = std::min(totalDeviation / (3 * moduleWidth), 1.0f) * score * 0.5f;
  return static_cast<int>(score - penalty);
}

int PDF417CodewordDecoder::getPatternBits(const ElementWidths& counts) {
  int pattern = 0;
  for (int i = 0; i < kCodewordElements; ++i) {
    pattern <<= counts[i];
    if (i % 2 == 0) pattern |= (1 << counts[i]) - 1;
  }
  return pattern;
}

ElementWidths PDF417CodewordDecoder::getModuleCounts(int pattern) {
  ElementWidths counts{};
  int element = 0;
  for (int bit = kCodewordModules - 1; bit >= 0; --bit) {
    const bool isBar = (pattern >> bit) & 1;
    if (isBar != (element % 2 == 0) && ++element == kCodewordElements) break;
    ++counts[element];
  }
  return counts;
}

int PDF417CodewordDecoder::getCluster(const ElementWidths& counts) {
  return (counts[0] - counts[2] + counts[4] - counts[6] + 9) % 9;
}

CodewordEntry PDF417CodewordDecoder::lookupCodeword(int pattern) {
  const auto found = std::ranges::lower_bound(PDF417SymbolPatterns, pattern);
  if (found == PDF417SymbolPatterns.end() || *found != pattern) return {-1, -1};
  return {(PDF417SymbolCodewords[found - PDF417SymbolPatterns.begin()] - 1) % kCodewordValues, pattern};
}

int PDF417CodewordDecoder::lookupPattern(int value, int cluster) {
  if (value < 0 || value >= kCodewordValues) return 0;
  return Tables().patternOfEntry[cluster / 3 * kCodewordValues + value];
}

int PDF417CodewordDecoder::getClosestPattern(const ElementWidths& widths) {
  const float moduleWidth = static_cast<float>(std::max(Sum(widths), 1)) / kCodewordModules;
  ElementWidths counts;
  std::ranges::transform(widths, counts.begin(),
                         [&](int width) { return static_cast<int>(width / moduleWidth + 0.5f); });

  // Of the rows within a module in every element, the one of least distance, the first of those on a tie. Only rows
  // whose filed elements each lie within a module of the counts can qualify.
  const DerivedTables& tables = Tables();
  std::array<int, kFiledElements> lowest, highest;
  for (int i = 0; i < kFiledElements; ++i) {
    lowest[i] = std::max(counts[i] - 1, 1);
    highest[i] = std::min(counts[i] + 1, kWidestElement);
    if (lowest[i] > highest[i]) return PDF417SymbolPatterns[0];
  }
  int bestDistance = INT_MAX;
  int bestRow = 0;
  std::array<int, kFiledElements> width = lowest;
  for (;;) {
    const int file = DerivedTables::FileOf(width);
    for (int k = tables.fileStarts[file]; k < tables.fileStarts[file + 1]; ++k) {
      const int row = tables.rowsByFile[k];
      const int distance = CountDistance(tables.widths[row], counts, INT_MAX);
      if (distance < bestDistance || (distance == bestDistance && distance != INT_MAX && row < bestRow)) {
        bestDistance = distance;
        bestRow = row;
      }
    }
    int i = 0;
    while (i < kFiledElements && width[i] == highest[i]) {
      width[i] = lowest[i];
      ++i;
    }
    if (i == kFiledElements) break;
    ++width[i];
  }
  return PDF417SymbolPatterns[bestRow];
}

PDF417CodewordDecoder::Decoded PDF417CodewordDecoder::getDecodedValue(const ElementWidths& widths, bool allowClosest) {
  ElementWidths counts = sampleModuleCounts(widths, kCodewordModules);
  const int sampled = getPatternBits(counts);
  CodewordEntry entry = lookupCodeword(sampled);
  if (entry.pattern < 0 && allowClosest) {
    entry = lookupCodeword(getClosestPattern(widths));
    counts = getModuleCounts(entry.pattern);
  } else if (entry.pattern < 0) {
    entry.value = sampled;
  }
  return {entry, getCluster(counts)};
}

}  // namespace quorvex::codec::pdf417
