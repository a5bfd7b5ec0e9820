#pragma once

#include <array>
#include <optional>
#include <span>

#include "codemodel/area_records.h"

// The finder patterns of GS1 DataBar and how measured element widths are scored against them. Widths are in any
// length unit; `unit` is the length of one module in the same unit.

namespace quorvex::qcr {

inline constexpr int kDataBarFinderElements = 5;
inline constexpr int kDataBarFinderModules = 15;

using FinderWidths = std::array<int, kDataBarFinderElements>;

// ISO/IEC 24724, finder values 0 to 8.
inline constexpr std::array<FinderWidths, 9> DataBarOmniFinderTable = {{
    {3, 8, 2, 1, 1},
    {3, 5, 5, 1, 1},
    {3, 3, 7, 1, 1},
    {3, 1, 9, 1, 1},
    {2, 7, 4, 1, 1},
    {2, 5, 6, 1, 1},
    {2, 3, 8, 1, 1},
    {1, 5, 7, 1, 1},
    {1, 3, 9, 1, 1},
}};

// ISO/IEC 24724, finders A to F. An Expanded finder's value is twice its letter, plus one for the mirrored form.
inline constexpr std::array<FinderWidths, 6> DataBarExpandedFinderTable = {{
    {1, 8, 4, 1, 1},
    {3, 6, 4, 1, 1},
    {3, 4, 6, 1, 1},
    {3, 2, 8, 1, 1},
    {2, 6, 5, 1, 1},
    {2, 2, 9, 1, 1},
}};

// The widths of the Expanded finder with a value of 0 to 11, from left to right.
FinderWidths ExpandedFinderWidths(int value);

inline constexpr int kMinExpandedFinders = 2;
inline constexpr int kMaxExpandedFinders = 11;

// The finder values of an Expanded symbol with that many finders, in symbol order; empty for an impossible count.
std::span<const int> ExpandedFinderSequence(int finderCount);

// How far an element of `count` modules (from 10 on: tenths of a module) may stray, and how hard a deviation counts.
// Counts without a weight of their own leave `weight` as it is, so that it carries over from the previous element.
void DataBarElementTolerance(int count, int unit, int& tolerance, int& weight);

// 0 to 100; 0 as soon as one element lies outside its tolerance.
int CalcDataBarFinderScore(int unit, const FinderWidths& measured, const FinderWidths& expected);

// 100 when the two wide middle elements are five to six times as wide as the two narrow last ones, as in every finder.
int CalcDataBarFinderRatioScore(const FinderWidths& widths);
inline constexpr int kMinFinderRatioScore = 50;

// The first table row with the highest score, when that score is good enough.
struct DataBarFinderRowScore {
  int row;
  int score;
};
std::optional<DataBarFinderRowScore> FindBestDataBarFinder(DataBarKind kind, int unit, const FinderWidths& measured);

struct DataBarFinderMatch {
  FinderWidths modules;
  int value;
  int score;       // the width score blended with the ratio score
  int widthScore;  // the width score alone
  bool reversed;   // the widths matched from last to first
};

// Matches five widths read in either direction. The colour of the first element fixes which of its two forms an
// Expanded finder is. With `skipRescore` the widths are trusted to be module counts already.
// The finder table is chosen by kind (9 omnidirectional rows, 6 Expanded rows) and the match comes back as a record
// with its score, finder value and direction, in place of the pattern and reversed-flag out arguments. The module
// length is not repeated in the record: it is the caller's own `unit`.
std::optional<DataBarFinderMatch> MatchDataBarFinderPattern(DataBarKind kind, int unit, const FinderWidths& measured,
                                                            bool startsWithSpace, bool skipRescore = false);

// DataBar numbers its elements from one, so the odd elements are those at the indices 0, 2, 4, ...
enum class ElementParity { Odd, Even };

// Element widths from the distances between similar edges, `pairSums[i]` being element i plus element i + 1. The sums
// leave one degree of freedom, which is settled by making the narrowest element of the given parity one module wide.
// `widths` holds two entries more than `pairSums`; impossible sums give widths below one.
void DeriveDataBarElementWidths(std::span<const int> pairSums, int totalModules, ElementParity narrowest,
                                std::span<int> widths);

}  // namespace quorvex::qcr
