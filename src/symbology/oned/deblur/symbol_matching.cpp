/*
 * Takes the module counts of a blurred bar and space profile, locks the symbols whose counts are
 * in a pattern table and alters the counts of those that are not. CorrectMatchedSymbolEdges
 * alternates matching with re-laying the elements at a matched symbol's border until nothing new
 * comes of it. MatchSymbolUnderBlur compares a symbol's module sum with the sum its format
 * requires, then adds, removes, spreads or swaps modules, picking the elements through
 * RankCountChanges. The steps talk through the records: locked ends work on a symbol, adjusted
 * bars a second change, and an altCount above 0 marks an element as ambiguous. Even indexes are
 * bars, odd ones spaces.
 */
#include "symbology/oned/deblur/symbol_matching.h"

#include <algorithm>
#include <cmath>

#include "platform/core/math_utils.h"
#include "symbology/oned/deblur/deblurring.h"
#include "symbology/oned/deblur/element_evidence.h"
#include "symbology/oned/deblur/module_counts.h"
#include "symbology/oned/formats/symbologies.h"

namespace quorvex::qcr {

namespace {

// Three guard elements, 24 of the left half, five in the centre, 24 of the right half and three
// guard elements make 59; the last record is no element of the code.
constexpr int kSymbolMatchingEanRecords = 60;
// 3 + 24 + 6 elements and the closing record.
constexpr int kUpcERecords = 34;
constexpr int kSymbolMatchingEanDigits = 12;
constexpr int kDigitElements = 4;
constexpr int kSymbolMatchingSymbolElements = 6;
// Stands for a change that must not be made; rankings keep such entries, so code that picks from
// one has to test for it.
constexpr int kExcludedCost = 99999;
constexpr int kSymbolMatchingLargestCount = 4;
// A matched symbol's outer element further than this share of a module from its count is re-laid.
constexpr double kEdgeMisfit = 0.2;
// AddOrRemoveModule makes no change when even the cheapest one costs this much.
constexpr int kHopelessCost = 100;
// An element that fits its present count exactly costs 40 to change by one module, since a misfit
// of 100 is weighed by 0.4, before overlap is added.
constexpr int kPlainCost = 40;
constexpr int kSwapMargin = 20;
// Larger than kExcludedCost, so the last entry of a ranking outdoes even the lead over an excluded
// one.
constexpr int kNoMargin = 1 << 20;

constexpr BarcodeFormat kSymbolMatchingEan = BF_EAN_13 | BF_UPC_A;

// A primary count that is still cleared gives way to the assigned one.
int MatchCountOf(const OnedDeblurBar& e) { return e.count < 1 ? e.assignedCount : e.count; }

// Digit 0 starts at 3 and digit 5 at 23; the centre guard then pushes digit 6 to 32, and digit 11
// covers 52 to 55.
int EanDigitStart(int digit) { return 3 + kDigitElements * digit + (digit >= 6 ? 5 : 0); }

// The right half's patterns have the same element widths as the L set, so they are found under
// these indexes too. Read backwards they have the widths of the G set, which is what lets the
// matching tell the direction.
bool IsLSet(int index) { return index >= 0 && index <= 9; }
bool IsGSet(int index) { return index >= 10; }

// A failed lookup stays -1 under each parity, so callers need no test of their own before
// filtering.
int ParityFiltered(int index, int parity) {
  if (parity == 1 && index > 9) return -1;
  if (parity == -1 && index <= 9) return -1;
  return index;
}

// The assigned count is not part of the swap; a caller that needs it to follow must set it.
void SwapPairs(OnedDeblurBar& e) {
  std::swap(e.count, e.altCount);
  std::swap(e.countWidth, e.altWidth);
}

// The new count becomes primary; the old one stays as the alternative.
void ReplaceCount(OnedDeblurBar& e, int count) {
  // An earlier alternative is overwritten. Going from 2 to 3 leaves count 3 and altCount 2, so the
  // element now counts as ambiguous and a ranking with skipAmbiguous passes over it.
  e.altCount = count;
  e.altWidth = static_cast<float>(e.Width());
  e.assignedCount = count;
  SwapPairs(e);
}

// The centre stays where it is and both edges are laid half the counted width away from it.
void SymbolMatchingRecentre(OnedDeblurBar& e, int count, double moduleSize) {
  e.startPos = e.centre - count * moduleSize / 2;
  e.endPos = e.centre + count * moduleSize / 2;
}

// Whatever is neither Code 128 nor Code 93 is looked up as an EAN digit, so the format has to be
// checked before calling.
int LookUp(BarcodeFormat format, const std::vector<int>& counts) {
  if (format == BF_CODE_128) return FindCode128Pattern(counts);
  if (format == BF_CODE_93) return FindCode93Pattern(counts);
  return FindEanDigitPattern(counts);
}

// How many elements of a symbol have an alternative count. With a count of 1, last names that
// element; with more, it is just the final one.
struct Ambiguity {
  int count = 0;
  int last = -1;  // position within the symbol
};

// The range is not checked here; first + elements must not exceed the number of records.
Ambiguity SurveyAmbiguity(const std::vector<OnedDeblurBar>& records, int first, int elements) {
  Ambiguity a;
  for (int j = 0; j < elements; ++j) {
    if (records[first + j].altCount > 0) {
      ++a.count;
      a.last = j;
    }
  }
  return a;
}

}  // namespace

// Compares the costs alone; together with a stable sort, equal costs keep their element order.
bool CompareBySecondAscending(const RankedChange& a, const RankedChange& b) { return a.second < b.second; }

int MatchEanDigitAt(const std::vector<OnedDeblurBar>& records, int digit, int parity) {
  const int first = EanDigitStart(digit);
  // Digit 11 needs 56 records; a shorter profile gives no match instead of a read past the end.
  if (first + kDigitElements > static_cast<int>(records.size())) return -1;
  const Ambiguity ambiguity = SurveyAmbiguity(records, first, kDigitElements);
  // With two or more ambiguous elements there are several combinations to try, and none of them is
  // tried.
  if (ambiguity.count > 1) return -1;
  std::vector<int> counts;
  for (int j = 0; j < kDigitElements; ++j) counts.push_back(CountOf(records[first + j]));
  int index = ParityFiltered(FindEanDigitPattern(counts), parity);
  // A pattern of the unwanted set has been filtered to -1 as well, so the alternative is also
  // tried when the primary counts match the wrong parity.
  if (index < 0 && ambiguity.count == 1) {
    counts[ambiguity.last] = records[first + ambiguity.last].altCount;
    index = ParityFiltered(FindEanDigitPattern(counts), parity);
  }
  return index;
}

// Works in two passes: digits are accepted and locked first, with their choice noted, and the
// records' ambiguous counts are settled only once the direction is known. A profile of another
// size is left alone, and matched with it.
void MatchEanDigits(std::vector<OnedDeblurBar>& records, int& direction, std::vector<int>& matched) {
  if (static_cast<int>(records.size()) != kSymbolMatchingEanRecords) return;
  matched.clear();
  // Read forwards, the outermost digits both have L widths; read backwards, both have G widths.
  // Any other pair leaves the direction open for the tally below.
  if (direction == 0) {
    const int a = MatchEanDigitAt(records, 0, 0);
    const int b = MatchEanDigitAt(records, kSymbolMatchingEanDigits - 1, 0);
    if (IsLSet(a) && IsLSet(b)) direction = 1;
    if (IsGSet(a) && IsGSet(b)) direction = -1;
  }
  // Noted before the digits are matched, because the tally may decide the direction only if the
  // caller and the outer digits have not.
  const bool settleDirection = direction == 0;
  struct Accepted {
    int digit;
    int index;
    int ambiguous;  // element index, or -1
    bool usedAlternative;
  };
  std::vector<Accepted> accepted;
  int leftL = 0;
  int leftG = 0;
  int rightL = 0;
  int rightG = 0;
  // One half of the code uses a single set: the right half L when read forwards, the left half G
  // when read backwards. The other half may mix both sets, and with direction 0 nothing is ruled
  // out.
  const auto allowed = [&](int digit, int index) {
    if (index < 0) return false;
    if (direction == 1 && digit >= 6) return IsLSet(index);
    if (direction == -1 && digit < 6) return IsGSet(index);
    return true;
  };
  for (int d = 0; d < kSymbolMatchingEanDigits; ++d) {
    const int first = EanDigitStart(d);
    // A digit's four elements are locked together, so the first one speaks for all.
    if (records[first].locked) continue;
    const Ambiguity ambiguity = SurveyAmbiguity(records, first, kDigitElements);
    if (ambiguity.count > 1) continue;
    std::vector<int> counts;
    for (int j = 0; j < kDigitElements; ++j) counts.push_back(CountOf(records[first + j]));
    int index = FindEanDigitPattern(counts);
    bool usedAlternative = false;
    // The alternative gets its turn also when the primary counts gave a pattern that this half
    // cannot hold.
    if (!allowed(d, index) && ambiguity.count == 1) {
      counts[ambiguity.last] = records[first + ambiguity.last].altCount;
      index = FindEanDigitPattern(counts);
      usedAlternative = true;
    }
    if (!allowed(d, index)) continue;
    for (int j = 0; j < kDigitElements; ++j) records[first + j].locked = 1;
    matched.push_back(d);
    accepted.push_back({d, index, ambiguity.count == 1 ? first + ambiguity.last : -1, usedAlternative});
    // Tallies the digit by half and by set for the direction test.
    ++(d < 6 ? (IsLSet(index) ? leftL : leftG) : (IsLSet(index) ? rightL : rightG));
  }
  if (settleDirection) {
    // Forwards needs L digits and no G digit on the right, and some digit on the left. A left half
    // of G digits alone with a right half of L digits alone fits both directions; this test comes
    // first and wins.
    if ((leftG > 0 && rightL > 0 && rightG == 0) || (leftL > 0 && leftG == 0 && rightL > 0 && rightG == 0)) {
      direction = 1;
    } else if (leftL == 0 && leftG > 0 && (rightL > 0 || rightG > 0)) {
      direction = -1;
    } else {
      // Contradictory digits, or digits in one half alone, settle nothing. The locks are taken
      // back on all records so that a later call can look at them again.
      direction = 0;
      matched.clear();
      for (OnedDeblurBar& e : records) e.locked = 0;
      return;
    }
  }
  for (const Accepted& a : accepted) {
    const bool wrongHalf =
        (IsGSet(a.index) && direction == 1 && a.digit >= 6) || (IsLSet(a.index) && direction == -1 && a.digit < 6);
    if (wrongHalf) {
      for (int j = 0; j < kDigitElements; ++j) records[EanDigitStart(a.digit) + j].locked = 0;
      continue;
    }
    // A digit without an ambiguous element needs no settling.
    if (a.ambiguous < 0) continue;
    OnedDeblurBar& e = records[a.ambiguous];
    // The reading that made the pattern becomes the primary one. Clearing the alternative
    // afterwards keeps later surveys from seeing the element as undecided.
    if (a.usedAlternative) {
      SwapPairs(e);
      e.assignedCount = e.count;
    }
    e.altCount = 0;
  }
}

// Matched receives symbol numbers, not element indexes; the caller turns them back into positions.
// The result counts the symbols that could be tried, so 0 means there was nothing left to look up.
int MatchSymbolPatterns(std::vector<OnedDeblurBar>& records, int direction, std::vector<int>& matched,
                        BarcodeFormat format) {
  matched.clear();
  const int size = static_cast<int>(records.size());
  std::vector<int> starts;
  int elements = kSymbolMatchingSymbolElements;
  if (format == BF_CODE_128 || format == BF_CODE_93) {
    // Forwards the start symbol takes six elements; backwards the stop pattern with its extra bar
    // comes first and takes seven.
    const int first = direction == 1 ? kSymbolMatchingSymbolElements : kSymbolMatchingSymbolElements + 1;
    // Start and stop are left out. Ten symbols before the stop give 60 + 7 + 1 = 68 records, and
    // 68 / 6 - 2 = 9 symbols to look up. A very short profile makes the limit zero or negative and
    // the loop does not run.
    for (int i = 0; i < size / kSymbolMatchingSymbolElements - 2; ++i)
      starts.push_back(first + kSymbolMatchingSymbolElements * i);
  } else if (format == kSymbolMatchingEan && size >= kSymbolMatchingEanRecords) {
    // Digit positions only mean something in a whole EAN-13 area; a shorter one has none to look up.
    elements = kDigitElements;
    for (int d = 0; d < kSymbolMatchingEanDigits; ++d) starts.push_back(EanDigitStart(d));
  } else {
    return 0;
  }
  // EAN counts stay in profile order, because the table's G set already covers digits read
  // backwards.
  const bool reversed = direction == -1 && format != kSymbolMatchingEan;
  int examined = 0;
  for (int i = 0; i < static_cast<int>(starts.size()); ++i) {
    const int first = starts[i];
    if (first + elements > size || records[first].locked) continue;
    const Ambiguity ambiguity = SurveyAmbiguity(records, first, elements);
    if (ambiguity.count > 1) continue;
    ++examined;
    std::vector<int> counts;
    for (int j = 0; j < elements; ++j) counts.push_back(MatchCountOf(records[first + j]));
    if (reversed) std::reverse(counts.begin(), counts.end());
    int index = LookUp(format, counts);
    // The counts may have been turned round, so the ambiguous element has to be mirrored too:
    // element 1 of six is then found at position 4. The value is used only when there is exactly
    // one such element.
    const int position = reversed ? elements - 1 - ambiguity.last : ambiguity.last;
    if (index < 0 && ambiguity.count == 1) {
      counts[position] = records[first + ambiguity.last].altCount;
      index = LookUp(format, counts);
    }
    if (index < 0) continue;
    for (int j = 0; j < elements; ++j) records[first + j].locked = 1;
    if (ambiguity.count == 1) {
      OnedDeblurBar& e = records[first + ambiguity.last];
      // The counts now hold whichever reading matched. It is written back if it differs from the
      // primary one, and the ambiguity ends here.
      if (counts[position] != e.count) {
        e.count = counts[position];
        e.countWidth = e.altWidth;
      }
      e.assignedCount = e.count;
      e.altCount = 0;
    }
    matched.push_back(i);
  }
  return examined;
}

// Element k is the outer element of a matched symbol, so its count stands and only its position
// may be corrected. The neighbour outside the symbol is recounted from the edge they share. True
// means that the neighbour's assigned count changed and another round of matching may pay off.
bool OneD_Debluring::EvenSymbolEdge(std::vector<OnedDeblurBar>& records, int k, int neighbour) const {
  OnedDeblurBar& e = records[k];
  const double m = e.localModuleSize;
  const int c = e.assignedCount;
  // With a module of 4 pixels and a count of 2, a width of 9.2 is 1.2 off, more than the 0.8
  // allowed, and the element is laid out again 8 wide.
  if (std::fabs((e.endPos - e.startPos) - c * m) > kEdgeMisfit * m) SymbolMatchingRecentre(e, c, m);
  const int n = static_cast<int>(records.size()) - 1;
  // The last record is no element, so it cannot serve as a neighbour.
  if (neighbour < 0 || neighbour >= n) return false;
  OnedDeblurBar& other = records[neighbour];
  // A neighbour that already fits its own count is left as it is.
  if (!(std::fabs((other.endPos - other.startPos) - other.assignedCount * m) > kEdgeMisfit * m)) return false;
  if (neighbour < k) {
    other.endPos = e.startPos;
  } else {
    other.startPos = e.endPos;
  }
  // Bars and spaces have separate upper limits, and the index tells which one applies.
  const int largest = neighbour % 2 == 0 ? m_maxBarCount : m_maxSpaceCount;
  const int count =
      ElementModuleCount(false, largest, static_cast<float>(other.endPos - other.startPos), static_cast<float>(m));
  // The borrowed edge stays in place, but without a new count there is nothing to match again.
  if (count == other.assignedCount) return false;
  other.assignedCount = count;
  // The neighbour is laid around its own centre again; the shared edge served just to find the
  // count.
  SymbolMatchingRecentre(other, count, m);
  return true;
}

// Each round needs newly matched symbols to go on. Those matched before are locked and not
// reported again, so the loop runs out of symbols even if counts keep changing.
void OneD_Debluring::CorrectMatchedSymbolEdges(std::vector<OnedDeblurBar>& records, BarcodeFormat format) {
  const bool ean = format == kSymbolMatchingEan;
  for (;;) {
    std::vector<int> matched;
    if (ean) {
      // May settle m_direction as a side effect.
      MatchEanDigits(records, m_direction, matched);
    } else {
      MatchSymbolPatterns(records, m_direction, matched, format);
    }
    if (matched.empty()) return;
    bool changed = false;
    for (int symbol : matched) {
      int first;
      int last;
      if (ean) {
        first = EanDigitStart(symbol);
        last = first + kDigitElements - 1;
      } else {
        // Must agree with the start positions in MatchSymbolPatterns, where a direction other than
        // 1 also shifts the symbols by one element.
        first = kSymbolMatchingSymbolElements + kSymbolMatchingSymbolElements * symbol + (m_direction < 1 ? 1 : 0);
        last = first + kSymbolMatchingSymbolElements - 1;
      }
      if (last >= static_cast<int>(records.size()) - 1) continue;
      // The call stands before the || so that it runs even when an earlier edge has already
      // changed.
      changed = EvenSymbolEdge(records, first, first - 1) || changed;
      changed = EvenSymbolEdge(records, last, last + 1) || changed;
    }
    if (!changed) return;
  }
}

// Prices a change of one element's count by step, lower being better: 0.4 of the misfit between
// width and new count plus 0.6 of the conflict with the neighbours, both in hundredths of a
// module. With a module of 4, a count of 2 and a width of 10, growing to 3 misses by 2 pixels,
// which is 50 and gives 20; a neighbour reaching 1 pixel into the new extent adds 15, so the cost
// is 35.
int OneD_Debluring::CountChangeCost(const std::vector<OnedDeblurBar>& records, int e, int first, int last, int step,
                                    bool usePixelWidth, bool skipAmbiguous) const {
  const OnedDeblurBar& r = records[e];
  const int w = CountOf(r);
  const int target = w + step;
  // Counts stay within 1 to 4, and an element already settled or changed in this call is not
  // touched again.
  if (r.fixed || r.adjusted || (skipAmbiguous && r.altCount > 0) || target <= 0 ||
      target > kSymbolMatchingLargestCount || (target == 1 && r.keepWide)) {
    return kExcludedCost;
  }
  const bool bar = e % 2 == 0;
  const double m = r.localModuleSize;
  const float biased = BiasedWidth(r, bar, m_widthBias);
  // Growing from one module to two is refused for a preset count, and for a crowded element that
  // is both narrower than two modules and weak in level.
  if (w == 1 && step == 1) {
    if (r.countPreset) return kExcludedCost;
    if (!IsElementIsolated(records, e, 0) && biased < 2 * m && IsElementLevelWeak(records, e, 0.7f)) {
      return kExcludedCost;
    }
  }
  // The opposite guard: an isolated element wider than 1.7 modules whose level still speaks for
  // two is not reduced to one.
  if (w == 2 && step == -1 && IsElementIsolated(records, e, 0) && biased > 1.7 * m &&
      ClassifyElementByLevel(records, e, 0.35f) == 2) {
    return kExcludedCost;
  }
  // Either the measured pixel width or the extent as it is currently laid out.
  const double width = usePixelWidth ? r.Width() : r.endPos - r.startPos;
  const int misfit = MathUtils::trunc(std::fabs(width - target * m) / m * 100);
  const double newStart = r.centre - target * m / 2;
  const double newEnd = r.centre + target * m / 2;
  int overlap = 0;
  if (e - 1 >= first) {
    // The neighbour's edge is derived from its count and centre, not from its stored position, so
    // changes made to counts earlier are taken into account.
    const double edge = records[e - 1].centre + CountOf(records[e - 1]) * m / 2;
    // Growing is charged for running into the neighbour, shrinking for the gap it opens.
    const double amount = step > 0 ? edge - newStart : newStart - edge;
    if (amount > 0) overlap = MathUtils::trunc(amount * 100);
  }
  if (e + 1 <= last) {
    const double edge = records[e + 1].centre - CountOf(records[e + 1]) * m / 2;
    const double amount = step > 0 ? newEnd - edge : edge - newEnd;
    if (amount > 0) overlap = MathUtils::trunc(amount * 100 + overlap);
  }
  // An outer element has just one neighbour inside the symbol, so its share is doubled to compare
  // with inner elements, which add up two.
  if (e == first || e == last) overlap *= 2;
  return MathUtils::trunc(overlap / m * 0.6 + misfit * 0.4);
}

// Returns the element that is cheapest to change, or -1 with an empty ranking if no element in the
// range may change. Otherwise excluded elements stay at the end of the list.
int OneD_Debluring::RankCountChanges(const std::vector<OnedDeblurBar>& records, int first, int last, int step,
                                     bool usePixelWidth, std::vector<RankedChange>& ranking, bool skipAmbiguous) const {
  ranking.clear();
  bool any = false;
  for (int e = first; e <= last; ++e) {
    const int cost = CountChangeCost(records, e, first, last, step, usePixelWidth, skipAmbiguous);
    any = any || cost < kExcludedCost;
    ranking.emplace_back(e, cost);
  }
  if (!any) {
    ranking.clear();
    return -1;
  }
  // Among equal costs the element that comes first in the profile wins.
  std::stable_sort(ranking.begin(), ranking.end(), CompareBySecondAscending);
  return ranking.front().first;
}

namespace {

// The ranking without its excluded elements.
std::vector<RankedChange> SymbolMatchingCandidates(std::vector<RankedChange> ranking) {
  std::erase_if(ranking, [](const RankedChange& r) { return r.second >= kExcludedCost; });
  return ranking;
}

// How much dearer the next entry of a ranking is; excluded entries stay in it at their cost, so the last element
// that may change stands far ahead of them. The very last entry has none after it and stands ahead of anything.
int Margin(const std::vector<RankedChange>& list, int x) {
  // Costs of 12, 30 and 99999 give margins of 18, 99969 and kNoMargin.
  return x + 1 < static_cast<int>(list.size()) ? list[x + 1].second - list[x].second : kNoMargin;
}

bool IsExcluded(const RankedChange& change) { return change.second >= kExcludedCost; }

}  // namespace

// The layout of the symbols of one format: where symbol i starts, its elements and its module sum.
struct OneD_Debluring::SymbolLayout {
  // The defaults mean that there is no such symbol; zero elements is what callers test for.
  int first = -1;
  int elements = 0;
  int modules = 0;
};

// Positions are fixed by the format's structure, so EAN-13 and UPC-E need a profile of their exact
// length. Forwards, symbol 0 of a Code 128 covers elements 6 to 11, past the start symbol;
// backwards it covers 7 to 12.
OneD_Debluring::SymbolLayout OneD_Debluring::LayoutOf(BarcodeFormat format, int direction, int symbol,
                                                      int records) const {
  SymbolLayout layout;
  if (format == BF_CODE_128 || format == BF_CODE_93) {
    layout = {kSymbolMatchingSymbolElements * (symbol + 1) + (direction == 1 ? 0 : 1), kSymbolMatchingSymbolElements,
              format == BF_CODE_128 ? 11 : 9};
  } else if (format == kSymbolMatchingEan) {
    if (records != kSymbolMatchingEanRecords) return {};
    layout = {EanDigitStart(symbol), kDigitElements, 7};
  } else if (format == BF_UPC_E) {
    if (records != kUpcERecords) return {};
    // The guard at the start has three elements and the one at the end six; read backwards, the
    // latter comes first.
    layout = {(direction == 1 ? 3 : 6) + kDigitElements * symbol, kDigitElements, 7};
  } else if (format == BF_CODE_39) {
    // Nine elements and a gap make ten per character, and the start character is skipped. Six
    // narrow elements of one module and three wide ones of three make 15.
    layout = {10 + 10 * symbol, 9, 15};
  } else {
    return {};
  }
  // The symbol must end before the last record.
  if (layout.first < 0 || layout.first + layout.elements > records - 1) return {};
  return layout;
}

// The counts in reading order, with a trial change at record index changed; -1 changes nothing.
// The records themselves are not altered, so a change can be tested before it is made.
std::vector<int> OneD_Debluring::SymbolCounts(const std::vector<OnedDeblurBar>& records, const SymbolLayout& layout,
                                              int direction, int changed, int change) const {
  std::vector<int> counts;
  for (int j = 0; j < layout.elements; ++j) {
    const int e = layout.first + j;
    counts.push_back(CountOf(records[e]) + (e == changed ? change : 0));
  }
  // Turned round last, so that changed can be given as a position in the profile whatever the
  // direction.
  if (direction == -1) std::reverse(counts.begin(), counts.end());
  return counts;
}

bool OneD_Debluring::SymbolMatches(const std::vector<OnedDeblurBar>& records, BarcodeFormat format,
                                   const SymbolLayout& layout, int direction, int changed, int change) const {
  // For other formats the answer is no without a lookup, so pattern evidence never sways a choice
  // there.
  if (format != BF_CODE_128 && format != BF_CODE_93) return false;
  return LookUp(format, SymbolCounts(records, layout, direction, changed, change)) >= 0;
}

// Returns 1 when the symbol's module sum was right or a repair step was carried through, and 0
// when the symbol is absent, locked or left undecided. A 1 does not promise that the counts form a
// pattern.
int OneD_Debluring::MatchSymbolUnderBlur(std::vector<OnedDeblurBar>& records, BarcodeFormat format, int direction,
                                         int symbol, bool usePixelWidth, bool repairAmbiguous, bool strictSwap) {
  const SymbolLayout layout = LayoutOf(format, direction, symbol, static_cast<int>(records.size()));
  if (layout.elements == 0 || records[layout.first].locked) return 0;
  const int first = layout.first;
  const int last = first + layout.elements - 1;
  BlurSurvey survey;
  for (int e = first; e <= last; ++e) {
    OnedDeblurBar& r = records[e];
    // Marks left by an earlier call would bar elements from this one; from here on the mark
    // protects changes made in this call.
    r.adjusted = false;
    survey.highest = std::max(survey.highest, r.peakLevel);
    survey.lowest = std::min(survey.lowest, r.peakLevel);
  }
  const auto moduleSum = [&] {
    int s = 0;
    for (int e = first; e <= last; ++e) s += CountOf(records[e]);
    return s;
  };
  const auto ambiguous = [&] {
    int count = 0;
    for (int e = first; e <= last; ++e) count += records[e].altCount > 0 ? 1 : 0;
    return count;
  };
  int sum = moduleSum();
  int a = -1;
  for (int e = first; e <= last; ++e) {
    if (records[e].altCount > 0) a = e;
  }
  const int M = layout.modules;
  const bool ean = format == kSymbolMatchingEan;
  int d = 0;
  bool dSet = false;
  if (a >= 0) {
    // With a sum of 12 and an element read as 3 or 2, the alternative brings the symbol to 11.
    const int sumWithAlternative = sum - records[a].count + records[a].altCount;
    if (!repairAmbiguous) {
      if (sum == M) {
        // Direction 0 keeps the profile order, as the digit table covers both ways of reading. A
        // pattern with the right sum settles the digit, and its alternatives are dropped.
        if (ean && FindEanDigitPattern(SymbolCounts(records, layout, 0, -1, 0)) >= 0) {
          for (int e = first; e <= last; ++e) records[e].altCount = 0;
        }
      } else if (sumWithAlternative == M && ean) {
        // The alternative alone brings the digit to its seven modules, so it replaces the primary
        // reading.
        records[a].count = records[a].altCount;
        records[a].countWidth = records[a].altWidth;
        records[a].altCount = 0;
      }
      // Read again: a digit that its alternative has just brought to its module sum has no module left to add or
      // remove, where the sum from before would have it changed once more.
      sum = moduleSum();
    } else {
      if (ambiguous() > 1) return 0;
      // Neither reading reaches the required sum, so choosing between them cannot help; one module
      // is added, or below taken away, elsewhere.
      if (sum < M && sumWithAlternative < M) {
        d = 1;
        dSet = true;
      } else if (sum > M && sumWithAlternative > M) {
        d = -1;
        dSet = true;
      } else {
        const bool alternative = sum != M;
        // The two sums lie on either side of the required one, such as 10 and 12 for 11, and
        // nothing tells which way to go.
        if (alternative && sumWithAlternative != M) return 0;
        if (format != BF_CODE_128 && format != BF_CODE_93) return 0;
        const int change = alternative ? records[a].altCount - CountOf(records[a]) : 0;
        // The reading with the right sum already forms a pattern, so there is nothing to repair.
        if (SymbolMatches(records, format, layout, direction, a, change)) return 0;
        if (alternative) SwapPairs(records[a]);
        // Settling the element may change the sum again; the modules this leaves open are returned
        // and made up in the other elements.
        d = ResolveAmbiguousElement(records, first, last, a, usePixelWidth);
        dSet = true;
      }
    }
  }
  // Positive when modules are lacking, negative when there are too many.
  if (!dSet) d = M - sum;
  if (d == 0) {
    if (ambiguous() > 0) return 0;
    // A right sum without a pattern means that a module sits in the wrong element. SwapModule
    // indexes both level lists, so neither may be empty.
    if (format == BF_CODE_128 && !SymbolMatches(records, format, layout, direction, -1, 0) && !m_barLevels.empty() &&
        !m_spaceLevels.empty()) {
      SwapModule(records, first, last, strictSwap);
    }
    return 1;
  }
  if (std::abs(d) == 1) return AddOrRemoveModule(records, format, layout, direction, d, usePixelWidth, survey);
  return SpreadModules(records, format, layout, direction, std::abs(d), sum <= M ? 1 : -1);
}

// Asks whether the ambiguous element is itself the cheapest to shrink or grow. If so and its
// alternative points the same way, that reading is taken and the difference returned: going from 3
// to 2 returns 1, a module to be added elsewhere. A result of 0 with the alternative still set
// makes the caller give up on the symbol.
int OneD_Debluring::ResolveAmbiguousElement(std::vector<OnedDeblurBar>& records, int first, int last, int a,
                                            bool usePixelWidth) {
  std::vector<RankedChange> ranking;
  // Ambiguous elements take part in these rankings, as the one in question would otherwise never
  // come first.
  const int shrink = RankCountChanges(records, first, last, -1, usePixelWidth, ranking, false);
  const int grow = RankCountChanges(records, first, last, 1, usePixelWidth, ranking, false);
  OnedDeblurBar& e = records[a];
  const auto swapAway = [&] {
    const int old = e.count;
    SwapPairs(e);
    e.altCount = 0;
    // Keeps the module that is now moved elsewhere from being put back on this element.
    e.adjusted = true;
    return old - e.count;
  };
  if (shrink == a && e.altCount < e.count) return swapAway();
  // The width asks for less but the alternative offers more, so the present count stays and the
  // alternative goes.
  if (shrink == a && e.altCount > e.count) {
    e.altCount = 0;
    e.adjusted = true;
  }
  if (grow == a && e.altCount > e.count) return swapAway();
  return 0;
}

// Weighs the two cheapest changes when their costs alone do not separate them. Needs at least one
// candidate; -1 means that the choice is too uncertain to make.
int OneD_Debluring::ChooseBetweenCheapest(const std::vector<OnedDeblurBar>& records,
                                          const std::vector<RankedChange>& candidates, BarcodeFormat format,
                                          const SymbolLayout& layout, int direction, int d,
                                          const BlurSurvey& survey) const {
  const int b1 = candidates[0].first;
  if (candidates.size() < 2) return b1;
  const int c1 = candidates[0].second;
  const int b2 = candidates[1].first;
  const int c2 = candidates[1].second;
  // Costs of 85 and 95 are 10 apart with the second above 80, so the first wins outright; 90 and
  // 97 are close.
  const bool close = c2 - c1 < std::max(8.0, 0.03 * c1) || c2 < 80;
  if (!close) return b1;
  if (b1 % 2 == 0 && b2 % 2 == 0) {
    const float range = survey.highest - survey.lowest;
    // Bars all of one level have no deficit to compare.
    if (range <= 0) return b1;
    // How far a bar's peak falls short of the symbol's highest level, in percent of the level
    // range.
    const auto deficit = [&](int e) { return (survey.highest - records[e].peakLevel) / range * 100; };
    // An extra module goes to the brighter bar: with levels from 100 to 200, peaks of 150 and 160
    // give deficits of 50 and 40, and the second bar is taken. When removing, the cheaper one
    // stands.
    return d == 1 && deficit(b1) - 5 > deficit(b2) ? b2 : b1;
  }
  // Two costly changes within two points of each other are a tie.
  if (c2 - c1 <= 2 && c2 > 70) return -1;
  // The dearer change is taken only if it completes a pattern and the cheaper one does not.
  if (!SymbolMatches(records, format, layout, direction, b1, d) &&
      SymbolMatches(records, format, layout, direction, b2, d))
    return b2;
  return b1;
}

int OneD_Debluring::AddOrRemoveModule(std::vector<OnedDeblurBar>& records, BarcodeFormat format,
                                      const SymbolLayout& layout, int direction, int d, bool usePixelWidth,
                                      const BlurSurvey& survey) {
  const int first = layout.first;
  const int last = first + layout.elements - 1;
  std::vector<RankedChange> ranking;
  RankCountChanges(records, first, last, d, usePixelWidth, ranking, true);
  const std::vector<RankedChange> candidates = SymbolMatchingCandidates(ranking);
  if (candidates.empty() || candidates[0].second >= kHopelessCost) return 0;
  const int c = ChooseBetweenCheapest(records, candidates, format, layout, direction, d, survey);
  if (c < 0) return 0;
  OnedDeblurBar& e = records[c];
  // The change below starts from the primary count, which may still be cleared.
  if (e.count == 0) e.count = e.assignedCount;
  if (format == kSymbolMatchingEan) {
    // An EAN digit's count is altered in this mode alone, and no alternative is kept.
    if (m_readingMode == 3) e.count += d;
    return 1;
  }
  ReplaceCount(e, e.count + d);
  // The sum is right now, but no pattern has come of it, so one further module may be moved
  // between two elements. The element just changed keeps its old count as an alternative and is
  // therefore left out of both rankings.
  if (format == BF_CODE_128 && c == candidates[0].first && !SymbolMatches(records, format, layout, direction, -1, 0)) {
    const int s = RankCountChanges(records, first, last, -1, usePixelWidth, ranking, true);
    const int g = RankCountChanges(records, first, last, 1, usePixelWidth, ranking, true);
    if (s >= 0 && g >= 0 && s != g) {
      // Between neighbours the move merely shifts their common edge and is made without a lookup;
      // a move between distant elements has to produce a pattern.
      bool move = std::abs(s - g) == 1;
      if (!move) {
        std::vector<int> counts;
        // SymbolCounts takes a single change, so the counts with both are built here.
        for (int k = first; k <= last; ++k) counts.push_back(CountOf(records[k]) - (k == s ? 1 : 0) + (k == g ? 1 : 0));
        if (direction == -1) std::reverse(counts.begin(), counts.end());
        move = FindCode128Pattern(counts) >= 0;
      }
      if (move) {
        ReplaceCount(records[s], CountOf(records[s]) - 1);
        ReplaceCount(records[g], CountOf(records[g]) + 1);
      }
    }
  }
  return 1;
}

// Distributes n modules, two or more on entry. As long as one element is clearly the cheapest it
// is changed alone and the rest ranked anew; once the costs are close, the remaining modules are
// spread in one go and the work ends.
int OneD_Debluring::SpreadModules(std::vector<OnedDeblurBar>& records, BarcodeFormat format, const SymbolLayout& layout,
                                  int direction, int n, int step) {
  const int first = layout.first;
  const int last = first + layout.elements - 1;
  const bool code39 = format == BF_CODE_39;
  bool changed = false;
  std::vector<RankedChange> ranking;
  while (n > 0) {
    RankCountChanges(records, first, last, step, true, ranking, true);
    const std::vector<RankedChange> candidates = SymbolMatchingCandidates(ranking);
    if (candidates.empty()) return changed ? 1 : 0;
    if (candidates.size() < 2 || candidates[1].second - candidates[0].second > 20) {
      OnedDeblurBar& e = records[candidates[0].first];
      // A Code 39 element is either one or three modules wide, so it changes by two at once.
      ReplaceCount(e, CountOf(e) + (code39 ? 2 : 1) * step);
      // Takes the element out of the next ranking.
      e.adjusted = true;
      n -= code39 ? 2 : 1;
      changed = true;
      continue;
    }
    // Spread over several elements, each change is counted from the assigned count.
    const auto changeCheapest = [&](int count, int change) {
      for (int t = 0; t < count && t < static_cast<int>(candidates.size()); ++t) {
        OnedDeblurBar& e = records[candidates[t].first];
        ReplaceCount(e, e.assignedCount + change);
      }
    };
    if (code39) {
      // Two modules per element, so half as many elements are changed.
      n /= 2;
      if (n > 0) changeCheapest(n, 2 * step);
    } else if (format == BF_CODE_128 && n == 1) {
      const int b1 = candidates[0].first;
      const int b2 = candidates[1].first;
      // The last module left over from earlier rounds goes to the second cheapest element if that
      // alone gives a pattern.
      const bool second = !SymbolMatches(records, format, layout, direction, b1, step) &&
                          SymbolMatches(records, format, layout, direction, b2, step);
      OnedDeblurBar& e = records[second ? b2 : b1];
      ReplaceCount(e, CountOf(e) + step);
    } else {
      changeCheapest(n, step);
    }
    return 1;
  }
  return 1;
}

// Takes a module from one element and gives it to another. Each change leaves the old count as the
// alternative. If just one of the two is convincing, it is made alone and the module sum moves by
// one.
void OneD_Debluring::SwapModule(std::vector<OnedDeblurBar>& records, int first, int last, bool strictSwap) {
  std::vector<RankedChange> shrinkRanking;
  std::vector<RankedChange> growRanking;
  int s = RankCountChanges(records, first, last, -1, false, shrinkRanking, true);
  int g = RankCountChanges(records, first, last, 1, false, growRanking, true);
  const std::vector<RankedChange>& L = shrinkRanking;
  const std::vector<RankedChange>& R = growRanking;
  if (s >= 0 && g >= 0) {
    // The level lists are read as sorted by rising level, which makes these the median bar and a
    // space at the 40 percent mark.
    const float barMedian = m_barLevels[m_barLevels.size() / 2].second;
    const float spaceQuantile =
        m_spaceLevels[std::min(static_cast<size_t>(0.4 * m_spaceLevels.size()), m_spaceLevels.size() - 1)].second;
    bool accepted = false;
    // The cheapest pair is tried first, then the second choice on the shrinking side, then on the
    // growing side, then both; the first pair to pass all tests is taken.
    constexpr int kPairings[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& pairing : kPairings) {
      const int lx = pairing[0];
      const int rx = pairing[1];
      if (lx >= static_cast<int>(L.size()) || rx >= static_cast<int>(R.size())) continue;
      // An excluded change is never made, though its cost still sets the margins.
      if (IsExcluded(L[lx]) || IsExcluded(R[rx])) continue;
      // The second choice for shrinking has to be almost as cheap as the first.
      if (L[lx].second > L[0].second + 3) continue;
      const int e = R[rx].first;
      const OnedDeblurBar& grown = records[e];
      // An element of two or more modules may grow only if its level speaks for it: a bar at least
      // as bright as the median, a space at least as dark as the 40 percent mark. A narrow one is
      // judged by cost.
      const bool plausible = CountOf(grown) <= 1 ? R[rx].second <= R[0].second + 3
                             : e % 2 == 0        ? grown.peakLevel >= barMedian
                                                 : grown.peakLevel <= spaceQuantile;
      if (!plausible) continue;
      // Distant elements share no edge, so a change above kPlainCost must stand out more clearly
      // in its ranking than the other one does. A shrink at 45 with a margin of 10 fails against a
      // growth with a margin of 12.
      if (std::abs(L[lx].first - e) != 1) {
        if ((L[lx].second > kPlainCost && Margin(L, lx) <= Margin(R, rx)) ||
            (R[rx].second > kPlainCost && Margin(L, lx) >= Margin(R, rx))) {
          continue;
        }
      }
      s = L[lx].first;
      g = e;
      if (R[rx].second <= kPlainCost && Margin(R, rx) < 10 && CountOf(grown) > 1 &&
          rx + 1 < static_cast<int>(R.size()) && !IsExcluded(R[rx + 1])) {
        const bool stays = e % 2 == 0 ? grown.peakLevel >= barMedian : grown.peakLevel <= barMedian;
        const OnedDeblurBar& next = records[R[rx + 1].first];
        if (!stays &&
            ((e % 2 == 0 && next.peakLevel < spaceQuantile) || (e % 2 == 1 && next.peakLevel > spaceQuantile))) {
          g = R[rx + 1].first;
        }
      }
      accepted = true;
      break;
    }
    if (!accepted) {
      const int limit = strictSwap ? 0 : kSwapMargin;
      // If neither margin exceeds the limit, s and g still hold the cheapest of both rankings and
      // both changes are made. With strictSwap any positive lead is enough to prefer one side.
      if (std::max(Margin(L, 0), Margin(R, 0)) > limit) {
        if (Margin(L, 0) > Margin(R, 0)) {
          s = L[0].first;
          // The growth accompanies the clearer shrink if it is cheap, or if it widens an element
          // already above the median bar level.
          const bool keep = R[0].second <= kPlainCost || (CountOf(records[g]) > 1 && records[g].peakLevel > barMedian);
          if (!keep) g = -1;
        } else {
          g = R[0].first;
          // The growth is the clearer change here, and a costly shrink is dropped.
          if (L[0].second > kPlainCost) s = -1;
        }
      }
    }
  }
  if (s >= 0) ReplaceCount(records[s], CountOf(records[s]) - 1);
  if (g >= 0) ReplaceCount(records[g], CountOf(records[g]) + 1);
}

}  // namespace quorvex::qcr
