// From the widths of bars and spaces to PDF417 codewords.
#pragma once

#include <array>
#include <span>
#include <vector>
#include "codec/symbol_constants.h"

namespace quorvex::codec::pdf417 {

inline constexpr int kCodewordModules = kPdf417CodewordModules;
inline constexpr int kCodewordElements = 8;

// Four bars and four spaces, bar first, in pixels or in modules.
using ElementWidths = std::array<int, kCodewordElements>;

// A codeword with its 17 modules, first module in the highest bit. The pattern is 0 when the value was not read from
// the image, and -1 when what was read is no symbol character.
struct CodewordEntry {
  int value = 0;
  int pattern = 0;

  bool operator==(const CodewordEntry&) const = default;
};
using CodewordList = std::vector<CodewordEntry>;

// The cluster (0, 3 or 6) in which a symbol row is printed.
constexpr int ClusterOfRow(int row) { return row % 3 * 3; }

class PDF417CodewordDecoder {
 public:
  struct Decoded {
    CodewordEntry entry;
    int cluster = -1;
  };

  // Gives each of `modules` modules to the element in which its centre falls. Counts beyond the given widths, of which
  // there are at most eight, are 0.
  static ElementWidths sampleModuleCounts(std::span<const int> widths, int modules);

  // 100 for widths that are exact multiples of the counts, less the worse they fit.
  static int computeFitScore(std::span<const int> widths, const ElementWidths& counts);

  static int getPatternBits(const ElementWidths& counts);
  static ElementWidths getModuleCounts(int pattern);
  static int getCluster(const ElementWidths& counts);

  // {-1, -1} when the pattern is no symbol character.
  static CodewordEntry lookupCodeword(int pattern);

  // The pattern of a value in a cluster, 0 when there is none.
  static int lookupPattern(int value, int cluster);

  // The symbol character nearest to the widths; the first of the table when none is within a module in every element.
  static int getClosestPattern(const ElementWidths& widths);

  // Widths that are no symbol character give the closest one or, without `allowClosest`, {sampled pattern, -1}.
  static Decoded getDecodedValue(const ElementWidths& widths, bool allowClosest);
};

}  // namespace quorvex::codec::pdf417
