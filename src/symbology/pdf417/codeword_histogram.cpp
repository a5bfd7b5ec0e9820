/*
 * Turns one cell of the image into a profile of column darkness and finds the bars, spaces and
 * edges in it. AnalyseCodewordHistogram drives the steps in a fixed order: profile, extrema,
 * pruning, edges, cores, edge candidates. All of them share one CellMeasure, and the extrema list
 * passes from step to step with its signs carrying meaning: positive is a live centre, -1 a
 * removed one, any other negative a merged one. FindEdges has to read those marks before
 * MeasureElementCores erases them. Too many extrema are pruned in pairs, while too few may be made
 * up by splitting an element that hides another.
 */
#include "symbology/pdf417/codeword_histogram.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "symbology/pdf417/row_transitions.h"

namespace quorvex::qcr {
namespace {

// A merged entry is stored as its negated column, so code that needs the column takes std::abs,
// and code that wants only live centres tests the sign.
constexpr int kRemoved = -1;
constexpr float kMinExtremumStep = 30.0f;
constexpr float kExtremumShare = 0.3f;
constexpr float kFallbackStep = 15.0f;
// Two centres fewer than the eight elements are tolerated because SplitMergedElement can supply a
// hidden element together with the part it cuts off.
constexpr int kMinExtrema = 6;
// Contrasts in percent this far apart tell the weaker neighbour apart.
constexpr float kContrastGap = 10.0f;
// The flat core of an element ends where the gradient reaches this share of its edge.
constexpr float kCoreShare = 0.2f;
constexpr float kMinHiddenGradient = 2.0f;
constexpr float kCandidateTolerance = 0.4f;
constexpr size_t kMaxSureCandidates = 3;

bool CodewordHistogramIsValid(const std::vector<int>& list, int index) {
  return index >= 0 && index < static_cast<int>(list.size()) && list[index] != kRemoved;
}

// Holds indexes into the extrema list, not columns. An end left at -1 is open, and
// MeasureElementWidth reads it as column 0.
struct Interval {
  int a = -1;
  int b = -1;
};

// The bounds of the interval `steps` valid entries away from `index`; merged entries count as valid.
Interval FindExtremumInterval(const std::vector<int>& list, int index, int steps) {
  const int n = static_cast<int>(list.size());
  Interval interval;
  int current = index;
  if (steps > 0) {
    interval.b = index;
    // Each step moves to the next valid entry, and crossing a whole run of removed entries costs
    // one step too. With {40, -1, -1, 90, 120}, one step from index 0 gives the interval {3, 4},
    // the first pair beyond the gap.
    for (int s = 0; s < steps && current >= 0; ++s) {
      if (CodewordHistogramIsValid(list, current + 1)) {
        interval = {current, current + 1};
        ++current;
        continue;
      }
      int k = current + 1;
      while (k < n && list[k] == kRemoved) ++k;
      if (k >= n || k == current + 1) {
        // Past the last entry the interval shrinks to {current, current}, an empty range in which
        // StrongestEdge finds nothing and answers -1.
        interval.a = current;
        break;
      }
      interval = {k, k + 1 < n ? k + 1 : -1};
      current = interval.b;
    }
    return interval;
  }
  interval.a = index;
  for (int s = 0; s < -steps && current >= 0; ++s) {
    if (CodewordHistogramIsValid(list, current - 1)) {
      interval = {current - 1, current};
      --current;
      continue;
    }
    int k = current - 1;
    while (k >= 0 && list[k] == kRemoved) --k;
    if (k < 0 || k == current - 1) {
      interval.b = current;
      break;
    }
    // Mirrors the forward case: with {40, 60, -1, -1, 120}, one step back from index 4 gives {0,
    // 1}. When k is 0 the interval starts at -1, which also ends the loop.
    interval = {k - 1, k};
    current = k - 1;
  }
  return interval;
}

// The first column of the largest absolute gradient in [from, to), -1 when none is above 0.
int StrongestEdge(const std::vector<float>& gradient, int from, int to) {
  int edge = -1;
  float best = 0;
  for (int i = std::max(from, 0); i < std::min<int>(to, static_cast<int>(gradient.size())); ++i) {
    if (std::abs(gradient[i]) > best) {
      best = std::abs(gradient[i]);
      edge = i;
    }
  }
  return edge;
}

// Width of the element left of e (d = -1), of e itself (0) or of the one to its right (1), as the
// distance between the steepest columns on its two sides. For centres 40, 60 and 75 with the
// steepest gradients at 50 and 68, the middle element is 18 wide.
int MeasureElementWidth(const std::vector<int>& list, int e, int d, const std::vector<float>& gradient) {
  const int steps[3][2] = {{-2, -1}, {-1, 1}, {1, 2}};
  int bounds[2];
  for (int k = 0; k < 2; ++k) {
    const Interval in = FindExtremumInterval(list, e, steps[d + 1][k]);
    const int from = in.a < 0 ? 0 : std::abs(list[in.a]);
    const int to = in.b < 0 ? 0 : std::abs(list[in.b]);
    bounds[k] = StrongestEdge(gradient, from, to);
  }
  return bounds[1] - bounds[0];
}

// Each extremum's larger darkness difference to a direct neighbour, scaled so that the strongest
// is 100. Heights 200, 80 and 140 give 120, 120 and 60, hence 100, 100 and 50. It needs at least
// two entries, none of them marked yet, since they index the histogram directly.
std::vector<float> Contrasts(const std::vector<int>& list, const std::vector<float>& histogram) {
  const int n = static_cast<int>(list.size());
  std::vector<float> contrast(n, 0.0f);
  const auto h = [&](int i) { return histogram[static_cast<size_t>(list[i])]; };
  for (int i = 0; i < n; ++i) {
    if (i == 0) {
      contrast[i] = std::abs(h(0) - h(1));
    } else if (i == n - 1) {
      contrast[i] = std::abs(h(n - 1) - h(n - 2));
    } else {
      contrast[i] = std::max(std::abs(h(i) - h(i - 1)), std::abs(h(i) - h(i + 1)));
    }
  }
  const float top = *std::ranges::max_element(contrast);
  // A flat profile has a top of 0, and the test avoids dividing by it.
  for (float& c : contrast) c = top > 0 ? c / top * 100 : 0;
  return contrast;
}

// The nearest index from `from` in direction `step` whose entry passes `accept`, not beyond `limit`; -1 when none.
template <typename Accept>
int NearestEntry(const std::vector<int>& list, int from, int step, int limit, Accept accept) {
  for (int i = from + step; step < 0 ? i >= limit : i <= limit; i += step) {
    if (accept(list[i])) return i;
  }
  return -1;
}

// Which extremum goes for candidate e, from its contrast to its neighbours and the widths around it.
int ChooseRemoval(const std::vector<int>& list, const std::vector<float>& gradient, const std::vector<float>& contrast,
                  int e, int l, int r, int lo, int hi, int limit) {
  const float dl = std::abs(contrast[e] - contrast[l]);
  const float dr = std::abs(contrast[e] - contrast[r]);
  const auto width = [&](int d) { return MeasureElementWidth(list, e, d, gradient); };
  // Differing clearly from both neighbours, e stands alone as the weak one and goes without any
  // width being measured.
  if (dl >= kContrastGap && dr >= kContrastGap) return e;
  // Here e differs from the left neighbour only, so it competes with the right one and the
  // narrower of the two goes. An outer bound is never chosen in this way.
  if (dl > kContrastGap) return r != hi && width(0) > width(1) ? r : e;
  if (dr > kContrastGap) return l != lo && width(0) > width(-1) ? l : e;
  const int a = l == lo ? 0 : width(-1);
  const int b = width(0);
  const int c = r == hi ? 0 : width(1);
  // With no clear difference in contrast the narrowest of the three goes; a width of 0 does not
  // compete. Comparisons are strict, so ties favour the left: widths 12, 9, 9 remove e, and 9, 9,
  // 9 remove l. l is also the answer when no width is below the limit.
  int least = limit;
  bool middleWon = false;
  if (a != 0 && a < least) least = a;
  if (b != 0 && b < least) {
    least = b;
    middleWon = true;
  }
  if (c != 0 && c < least) return r;
  return middleWon ? e : l;
}

// The partner on one side of a removed extremum goes too: removed outright when it is a moved outer bound or when
// the entry beyond it (inside the bounds) is already gone, merged otherwise, so that it still bounds the next edge.
// `outward` is +1 for the right partner, -1 for the left one.
void RemoveOneSide(std::vector<int>& list, std::vector<float>& contrast, int gone, int kept, int& bound,
                   int initialBound, int outward) {
  if (gone == bound && bound != initialBound) {
    list[gone] = kRemoved;
  } else {
    const int beyond = gone + outward;
    // Testing the bound first also keeps list[beyond] from being read outside the list when the
    // partner is its first or last entry.
    const bool inside = outward > 0 ? beyond < bound : beyond > bound;
    if (inside && list[beyond] == kRemoved) {
      list[gone] = kRemoved;
    } else {
      list[gone] = -list[gone];
    }
  }
  if (gone == bound) bound = kept;
  contrast[gone] = contrast[kept];
}

// The first column of the largest gradient above `best` in [from, to), `fallback` when none; ties go to the later
// column when `laterWins`.
int CodewordHistogramStrongestRise(const std::vector<float>& gradient, int from, int to, bool laterWins, int fallback,
                                   float& strength) {
  int edge = fallback;
  float best = 0;
  strength = -1.0f;
  for (int i = std::max(from, 0); i < std::min<int>(to, static_cast<int>(gradient.size())); ++i) {
    // Only positive gradients, where the profile darkens, can win. With `laterWins` a gradient of
    // 0 is accepted as well, so a flat stretch yields its last column with strength 0 instead of
    // the fallback with -1.
    if (laterWins ? gradient[i] >= best : gradient[i] > best) {
      best = gradient[i];
      edge = i;
      strength = std::abs(gradient[i]);
    }
  }
  return edge;
}

// Places one edge before each surviving element and a closing edge after the last one. An edge is
// looked for between two adjacent list entries, with merged entries still serving as limits.
bool FindEdges(const std::vector<int>& list, CellMeasure& cell, int capacity, int moduleWidth,
               std::array<float, kCellEdges>& strengths) {
  const std::vector<float>& g = cell.gradient;
  strengths.fill(-1.0f);
  int j = 0;
  const int n = static_cast<int>(list.size());
  for (int k = 0; k < n && j < kCellEdges; ++k) {
    if (list[k] == kRemoved) {
      // A removed entry takes the following one with it, so the two edges around the removed
      // extremum disappear together. In {40, -1, -60, 75} the loop goes from 40 straight to 75 and
      // searches columns 60 to 74, with the merged 60 as the lower limit.
      ++k;
      continue;
    }
    const int from = k == 0 ? 0 : std::abs(list[k - 1]);
    const int to = std::abs(list[k]);
    if (k == 0) {
      cell.edges[j] = CodewordHistogramStrongestRise(g, from, to, true, 0, strengths[j]);
    } else {
      float best = 0;
      for (int i = from; i < to; ++i) {
        // Equal gradients replace the earlier find, so the later column wins a tie.
        if (std::abs(g[i]) < best) continue;
        best = std::abs(g[i]);
        cell.edges[j] = i;
        strengths[j] = best;
      }
    }
    ++j;
  }
  if (j >= kCellEdges) return j == kCellEdges;
  // The search runs to the end of the buffer, not of the cell. Columns past the cell have gradient
  // 0, and with strict comparison they cannot win.
  cell.edges[j] = CodewordHistogramStrongestRise(g, std::abs(list.back()), capacity - 1, false,
                                                 capacity - moduleWidth - 1, strengths[j]);
  return true;
}

// Walks from each centre outwards until the profile starts to slope. Erasing the marked entries
// first lines the list up with the edges, so that element m lies between edges m and m + 1, and
// the list size becomes the element count.
bool MeasureElementCores(std::vector<int>& list, CellMeasure& cell, const std::array<float, kCellEdges>& strengths) {
  std::erase_if(list, [](int v) { return v < 0; });
  if (list.size() > static_cast<size_t>(kCellElements)) return false;
  const std::vector<float>& g = cell.gradient;
  for (size_t m = 0; m < list.size(); ++m) {
    const int p = list[m];
    const int rightEdge = cell.edges[m + 1];
    const int leftEdge = cell.edges[m];
    // An element without both edges keeps its core at -1, which later steps read as unset.
    if (rightEdge < 0 || leftEdge < 0) continue;
    int right = rightEdge;
    for (int i = p; i < rightEdge; ++i) {
      // For an edge of strength 40 the core ends at the first gradient above 8. A strength of -1,
      // meaning no edge was found, makes the threshold negative, so the walk stops at once beside
      // the centre.
      if (std::abs(g[i]) > kCoreShare * strengths[m + 1]) {
        right = i;
        break;
      }
    }
    int left = leftEdge;
    for (int i = p - 1; i >= leftEdge; --i) {
      if (std::abs(g[i]) > kCoreShare * strengths[m]) {
        // gradient[i] is the change from column i to i + 1, so on the left the first flat column
        // is i + 1, while on the right it is i that still belongs to the core.
        left = i + 1;
        break;
      }
    }
    cell.cores[2 * m] = (left + right) / 2;
    cell.cores[2 * m + 1] = right - left;
  }
  return true;
}

// A suspected element inside `element`: `peak` is the steepest column of the slope leading into
// it, `start` where the search for its centre begins, `strength` its rank among the others. `bar`
// describes the enclosing element, so the hidden one is of the opposite kind.
struct HiddenPair {
  int peak;
  int start;
  float strength;
  bool bar;
  int element;
};

// For a bar its own sign is positive, the darkening at its left side; for a space it is negative.
bool HasSign(float g, bool positive) { return positive ? g > 0 : g < 0; }

// Inside elements that blur has joined, the dip of a hidden space (or the bump of a hidden bar).
std::vector<HiddenPair> FindHiddenPairs(const CellMeasure& cell) {
  const std::vector<float>& g = cell.gradient;
  std::vector<HiddenPair> records;
  for (int m = 0; m < kCellElements; ++m) {
    const int hi = cell.edges[m + 1];
    if (hi < 0) continue;
    const int lo = m == 0 ? 0 : cell.edges[m];
    const bool bar = m % 2 == 0;
    int start = 0;
    for (int i = std::max(lo, 0); i < hi; ++i) {
      if (HasSign(g[i], bar)) {
        start = i;
        break;
      }
    }
    int end = -1;
    bool passedOwn = false;
    // Going back from the right edge, a hidden element shows as an own slope with an opposite
    // slope before it. A plain bar only rises and then falls, so nothing opposite precedes the
    // rise, `end` stays -1 and the element is passed over.
    for (int i = hi; i > lo; --i) {
      if (HasSign(g[i], bar)) passedOwn = true;
      if (passedOwn && HasSign(g[i], !bar)) {
        end = i;
        break;
      }
    }
    if (end < 0) continue;
    int peak = -1;
    float best = 0;
    for (int i = start; i <= end; ++i) {
      if (HasSign(g[i], !bar) && std::abs(g[i]) > best) {
        best = std::abs(g[i]);
        peak = i;
      }
    }
    if (peak < 0) continue;
    HiddenPair record{peak, 0, best, bar, m};
    int k = peak;
    while (k > 0 && !HasSign(g[k], bar)) --k;
    float strongest = 0;
    int strongestAt = k;
    // Goes back over the slope that opens the element, noting its steepest column, and stops at
    // the first opposite gradient before that. The window for the centre therefore covers the part
    // in front of the hidden element too.
    for (; k > 0; --k) {
      if (HasSign(g[k], bar) && std::abs(g[k]) > strongest) {
        strongest = std::abs(g[k]);
        strongestAt = k;
      }
      if (k < strongestAt && HasSign(g[k], !bar)) break;
    }
    if (bar) {
      record.start = k == 0 ? 1 : k + 1;
      record.strength = std::max(record.strength, strongest);
    } else {
      record.start = k;
    }
    records.push_back(record);
  }
  return records;
}

void SplitMergedElement(CellMeasure& cell, int histSize, float moduleWidth, int count) {
  const std::vector<float>& g = cell.gradient;
  std::vector<HiddenPair> records = FindHiddenPairs(cell);
  // The strongest suspicion goes first because free places for new elements run out quickly; the
  // stable sort keeps equal ones in element order.
  std::ranges::stable_sort(records, [](const HiddenPair& a, const HiddenPair& b) { return a.strength > b.strength; });
  const int halfModule = static_cast<int>(0.5f * moduleWidth);
  const auto centre = [&](int m) { return cell.cores[2 * m]; };
  for (size_t r = 0; r < std::min(records.size(), static_cast<size_t>(count)); ++r) {
    const HiddenPair& record = records[r];
    int c = -1;
    bool passedOwn = false;
    for (int i = record.peak; i < histSize; ++i) {
      if (HasSign(g[i], record.bar)) passedOwn = true;
      if (passedOwn && HasSign(g[i], !record.bar)) {
        c = i;
        break;
      }
    }
    if (c < 0 || record.start > c) continue;
    int q = record.start;
    // Darkness stays within 0 to 255, so the first column replaces 999 when the lowest point of a
    // dip is wanted. For a bump the search starts from 0 and looks for the highest point.
    float extreme = record.bar ? 999.0f : 0.0f;
    float steepest = 0;
    for (int i = record.start; i <= c; ++i) {
      const float h = cell.histogram[i];
      if (record.bar ? h < extreme : h > extreme) {
        extreme = h;
        q = i;
      }
      if (i < c) steepest = std::max(steepest, std::abs(g[i]));
    }
    // A window this flat is taken for noise and not for an element.
    if (steepest < kMinHiddenGradient) continue;
    int slot = -1;
    for (int j = 0; j < 4; ++j) {
      // Looks for the first bar without a centre. After six measured elements this is slot 3,
      // which takes edges 7 and 8 and the centres of elements 6 and 7. After seven there is no
      // free slot and nothing is split.
      if (cell.cores[4 * j] < 0) {
        slot = j;
        break;
      }
    }
    if (slot < 0) continue;
    const int m = record.element;
    cell.edges[2 * slot + 1] = q - halfModule;
    cell.edges[2 * slot + 2] = q + halfModule;
    int partner;
    if (q > centre(m)) {
      // The split leaves a second part of the old element on the far side of q, and its centre is
      // put halfway to the next known one: q = 52 and a next centre of 70 give 61. An element at
      // the end of the cell has no such neighbour and uses the window's limit.
      partner = m < 6 ? static_cast<int>((centre(m + 1) + q) * 0.5f) : std::max(cell.edges[2 * slot + 2], c);
    } else {
      partner = m > 0 ? static_cast<int>((centre(m - 1) + q) * 0.5f) : std::min(cell.edges[2 * slot + 1], record.start);
    }
    // Only centres are written. The widths stay -1, which CollectEdgeCandidates takes as a sign
    // that the element was not measured.
    cell.cores[4 * slot] = q;
    cell.cores[4 * slot + 2] = partner;
  }
  int last = -1;
  for (int e = 0; e < kCellEdges; ++e) {
    if (cell.edges[e] >= 0) last = e;
  }
  if (last < 0) return;
  // New edges and centres were put into the free places at the end, so both arrays are sorted back
  // into column order. Centre and width move as a pair to stay together.
  std::sort(cell.edges.begin(), cell.edges.begin() + last + 1);
  std::vector<std::pair<int, int>> pairs;
  for (int m = 0; m < last && m < kCellElements; ++m) pairs.emplace_back(cell.cores[2 * m], cell.cores[2 * m + 1]);
  std::ranges::sort(pairs);
  for (size_t m = 0; m < pairs.size(); ++m) {
    cell.cores[2 * m] = pairs[m].first;
    cell.cores[2 * m + 1] = pairs[m].second;
  }
}

void CollectEdgeCandidates(CellMeasure& cell, int histSize, float moduleWidth, int count) {
  int handled = kCellEdges;
  if (count < kCellElements) {
    SplitMergedElement(cell, histSize, moduleWidth, kMinExtrema);
    // Without a centre for element 6 only the first seven edges can exist.
    handled = cell.cores[2 * 6] >= 0 ? kCellEdges : kCellEdges - 2;
  }
  const std::vector<float>& g = cell.gradient;
  cell.ambiguousEdges = 0;
  for (int k = 0; k < handled; ++k) {
    const int p = cell.edges[k];
    if (p < 0) continue;
    std::vector<float>& list = cell.edgeCandidates[k];
    list.push_back(static_cast<float>(p));
    const bool isLast = k == handled - 1;
    // The element to the right of this edge has no measured core, so the edge keeps its own column
    // as the single candidate.
    if (k < kCellElements && cell.cores[2 * k + 1] < 0 && !isLast) continue;
    const float d0 = g[p];
    // The difference is signed, so a slope in the other direction does not qualify. An edge
    // gradient of 20 admits columns whose gradient lies between 12 and 28.
    const float tolerance = kCandidateTolerance * std::abs(d0);
    // Candidates are sought no further than the centres of the two elements that meet at the edge;
    // the outermost edges use the ends of the cell.
    const int right = k == kCellEdges - 1 ? histSize - 1 : cell.cores[2 * k];
    const int left = k == 0 ? 0 : cell.cores[2 * (k - 1)];
    for (int i = p + 1; i <= right; ++i) {
      if (std::abs(g[i] - d0) < tolerance) list.push_back(static_cast<float>(i));
    }
    for (int i = p - 1; i >= std::max(left, 0); --i) {
      if (std::abs(g[i] - d0) < tolerance) list.push_back(static_cast<float>(i));
    }
    std::ranges::sort(list);
    if (list.size() > kMaxSureCandidates) ++cell.ambiguousEdges;
  }
}

}  // namespace

void PruneWeakExtrema(std::vector<int>& list, const std::vector<float>& histogram, const std::vector<float>& gradient,
                      int limit) {
  const int n = static_cast<int>(list.size());
  if (n < 2) return;
  std::vector<float> contrast = Contrasts(list, histogram);
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  // The order is fixed once from the initial contrasts. Entries that are marked later stay in it
  // and are skipped when their turn comes.
  std::ranges::stable_sort(order, [&](int a, int b) { return contrast[a] < contrast[b]; });
  int lo = 0;
  int hi = n - 1;
  const int initialLast = n - 1;
  int remaining = n;
  size_t next = 0;
  // Each round takes out one extremum and one partner, which keeps bars and spaces alternating.
  // Ten entries become eight, but eleven become nine and then seven. If the candidates run out
  // first, more than eight remain and the caller has to check.
  while (remaining > kCellElements && next < order.size()) {
    const int e = order[next];
    if (e == lo || e == hi || list[e] < 0) {
      ++next;
      continue;
    }
    const int l = NearestEntry(list, e, -1, lo, [](int v) { return v > 0; });
    const int r = NearestEntry(list, e, 1, hi, [](int v) { return v > 0; });
    if (l < 0 || r < 0) {
      ++next;
      continue;
    }
    const int x = ChooseRemoval(list, gradient, contrast, e, l, r, lo, hi, limit);
    const int left = NearestEntry(list, x, -1, lo, [](int v) { return v >= 0; });
    const int right = NearestEntry(list, x, 1, hi, [](int v) { return v > 0; });
    // An extremum with no live entry on one side inside the bounds cannot be taken out as part of
    // a pair.
    if (left < 0 || right < 0) {
      ++next;
      continue;
    }
    // When a neighbour was chosen instead, e stays the candidate and is judged again with its new
    // surroundings.
    if (x == e) ++next;
    for (int i = left + 1; i < right; ++i) list[i] = kRemoved;
    // Of the two entries left around the gap the one with less contrast becomes the partner; on a
    // tie it is the left one.
    if (contrast[left] > contrast[right]) {
      RemoveOneSide(list, contrast, right, left, hi, initialLast, 1);
    } else {
      RemoveOneSide(list, contrast, left, right, lo, 0, -1);
    }
    remaining -= 2;
  }
}

int AnalyseCodewordHistogram(const QVMatrix& image, int y0, int y1, int x0, int x1, float moduleWidth,
                             CellMeasure& cell) {
  const int capacity = static_cast<int>(cell.histogram.size());
  // The measure is reused, and FindEdges scans the gradient up to its full capacity, so values
  // left from a wider cell would be found as edges.
  std::ranges::fill(cell.histogram, 0.0f);
  std::ranges::fill(cell.gradient, 0.0f);
  cell.cores.fill(-1);
  cell.edges.fill(-1);
  for (std::vector<float>& list : cell.edgeCandidates) list.clear();
  cell.ambiguousEdges = 0;
  cell.extremumCount = 0;
  if (x0 < 0 || y0 < 0 || x1 < 0 || y1 < 0) return -1;
  // A cell widened past the image keeps what lies inside it.
  x1 = std::min(x1, image.GetCols() - 1);
  // y1 is exclusive and x1 inclusive, hence the different limits.
  y1 = std::min(y1, image.GetRows());
  const int histSize = x1 - x0 + 1;
  if (y1 <= y0 || histSize < 2 || histSize > capacity) return -1;
  const float share = 1.0f / static_cast<float>(y1 - y0);
  std::vector<int> sums(histSize, 0);
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* row = image.ptr(y);
    for (int i = 0; i < histSize; ++i) sums[i] += row[x0 + i];
  }
  for (int i = 0; i < histSize; ++i) {
    // A column with a mean grey of 200 gets darkness 55, so bars are the maxima of the profile and
    // a positive gradient leads into a bar.
    cell.histogram[i] = 255 - static_cast<float>(sums[i]) * share;
    if (i > 0) cell.gradient[i - 1] = cell.histogram[i] - cell.histogram[i - 1];
  }
  const auto [lowest, highest] = std::minmax_element(cell.histogram.begin(), cell.histogram.begin() + histSize - 1);
  // The step follows the contrast of the cell but not below the minimum: a range of 200 gives 60,
  // while a range of 80 would give 24 and is raised to 30.
  const float step = std::max(kMinExtremumStep, std::trunc(kExtremumShare * (*highest - *lowest)));
  const int margin = static_cast<int>(moduleWidth);
  // The search leaves out the first module and the last column. With 120 columns and a margin of 7
  // it covers 112 columns, 7 to 118.
  const int searched = histSize - margin - 1;
  if (searched < 2 || margin >= histSize) return -1;
  const std::span<const float> inner(cell.histogram.data() + margin, static_cast<size_t>(searched));
  std::vector<int> extrema = FindProfileExtrema(inner, step);
  // A blurred cell may show fewer than eight extrema at the first step, so the search is repeated
  // with a smaller one.
  if (extrema.size() < static_cast<size_t>(kCellElements)) extrema = FindProfileExtrema(inner, kFallbackStep);
  // The search counted from the start of the inner span; from here on the extrema are columns of
  // the cell.
  for (int& e : extrema) e += margin;
  if (extrema.size() < static_cast<size_t>(kMinExtrema)) return -1;
  if (extrema.size() > static_cast<size_t>(kCellElements)) {
    PruneWeakExtrema(extrema, cell.histogram, cell.gradient, capacity);
    // Removed and merged entries are both negative, so this counts the live centres only.
    if (std::ranges::count_if(extrema, [](int v) { return v >= 0; }) > kCellElements) return -1;
  }
  std::array<float, kCellEdges> strengths{};
  if (!FindEdges(extrema, cell, capacity, margin, strengths)) return -1;
  if (!MeasureElementCores(extrema, cell, strengths)) return -1;
  // Set only after every check has passed, so a failed cell keeps a count of 0.
  // MeasureElementCores has erased the marked entries by now, which makes the size the number of
  // elements.
  cell.extremumCount = static_cast<int>(extrema.size());
  CollectEdgeCandidates(cell, histSize, moduleWidth, cell.extremumCount);
  return histSize;
}

}  // namespace quorvex::qcr
