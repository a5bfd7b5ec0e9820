/*
 * Searches a list alternating bar and space for the extent of an EAN-13 and then an EAN-8 symbol.
 * FindEanSegments first gathers statistics, marks weak bars and measures white levels, which the
 * search of each format reads. SearchFormat places the two ends, moves them inward past quiet zone
 * and noise, and lists alternatives; TryEndPair then picks guards for each pair of ends, checks
 * their size and hands them to BuildEanSegment. The helpers at the end measure runs, levels and
 * flatness on the projection.
 */
#include <algorithm>
#include <cmath>

#include "symbology/oned/deblur/ean_segments.h"

namespace quorvex::qcr {

namespace {

constexpr int kMinSearchElements = 10;
constexpr int kMostSymbolBars = 70;
// EAN-8 symbols span at most this many elements between their ends.
constexpr int kMostEan8Span = 50;
// A bar standing less than this above a neighbouring space is too weak to place.
constexpr float kWeakBarContrast = 3.0f;
constexpr float kWhiteMargin = 10.0f;
constexpr float kBarFloorMargin = 20.0f;
constexpr float kWidthQuantile = 0.4f;
constexpr float kBarLevelQuantile = 0.3f;
// Share of the element list at each end searched for a quiet zone and for wide flat elements.
constexpr float kEndShare = 0.25f;
// Wider than this many modules, an element at an end is quiet zone or noise rather than symbol.
constexpr float kWideEndModules = 5.0f;
constexpr float kWideNeighbourModules = 3.0f;
constexpr float kFarEndModules = 8.0f;
constexpr float kNarrowEndModules = 2.7f;
constexpr float kCutShare = 0.1f;
constexpr float kSimilarStepShare = 0.5f;
constexpr float kFlatRange = 6.0f;
// Guard choices by the distance of the guard bar's peak from its neighbour's, in modules of the pair.
constexpr float kFarGuardModules = 1.7f;
constexpr float kNearGuardModules = 1.3f;
constexpr float kSimilarGuardLimit = 0.9f;
constexpr float kAlsoOuterRatio = 0.5f;
constexpr float kAlsoInnerRatio = 0.08f;
constexpr float kAltEndModules = 2.0f;
constexpr float kAltEndDepthShare = 0.2f;
constexpr float kMinEan13Modules = 67.0f;
constexpr float kMostEan8Modules = 85.0f;

struct FormatToSearch {
  BarcodeFormat format;
  float modules;
};

// EAN-13 goes first, so its segments lead the list, and FitSecondPass derives the module size from
// the first segment.
constexpr FormatToSearch kSearchFormats[] = {{BF_EAN_13, 95.0f}, {BF_EAN_8, 67.0f}};

class SegmentSearch {
 public:
  SegmentSearch(std::vector<OnedDeblurBar>& list, std::span<const double> p)
      : list_(list), p_(p), n_(static_cast<int>(list.size())), widths_(list.size(), 0) {}

  bool Exists(int i) const { return i >= 0 && i < n_; }
  int Peak(int i) const { return list_[i].peakPosition; }
  float Level(int i) const {
    const int x = Peak(i);
    return x >= 0 && x < static_cast<int>(p_.size()) ? static_cast<float>(p_[x]) : 0.0f;
  }
  int Width(int i) {
    // Zero marks a width not measured yet. CountMonotoneRun returns at least 1, so a stored width
    // is not measured again.
    if (widths_[i] <= 0)
      widths_[i] = CountMonotoneRun(Peak(i), i % 2 == 0 ? 1 : 0, p_, NeighbourMidLevel(list_, i, p_));
    return widths_[i];
  }

  void MeasureStatistics() {
    std::vector<int> widths;
    std::vector<float> barLevels;
    for (int i = 0; i < n_; ++i) {
      widths.push_back(Width(i));
      // Bars in the outer fifths are left out because they may belong to noise or to the quiet
      // zones.
      if (i % 2 == 0 && i > 0.2 * n_ && i < 0.8 * n_) barLevels.push_back(Level(i));
    }
    std::sort(widths.begin(), widths.end());
    // With 59 elements this is the width at sorted index 23. The list must not be empty, which
    // FindEanSegments checks beforehand.
    typicalWidth_ = static_cast<float>(widths[static_cast<int>(widths.size() * kWidthQuantile)]);
    barFloor_ = -1.0f;
    if (!barLevels.empty()) {
      std::sort(barLevels.begin(), barLevels.end());
      barFloor_ = barLevels[static_cast<int>(barLevels.size() * kBarLevelQuantile)] - kBarFloorMargin;
    }
  }

  // Walks the bars with `left` as the last space kept. A weak bar is ruled out together with the
  // higher of its two spaces, so the lower one serves the next bar. With spaces 20 and 40 around a
  // bar of 42 the rise over the second is only 2: bar and second space drop out, and the next bar
  // is compared with 20.
  void ClearWeakBars() {
    int left = -1;
    for (int k = 0; k < n_; k += 2) {
      const int next = k + 1 < n_ ? k + 1 : -1;
      const float leftLevel = left >= 0 ? list_[left].peakLevel : 0.0f;
      const float nextLevel = next >= 0 ? list_[next].peakLevel : 0.0f;
      const float level = list_[k].peakLevel;
      if (level - leftLevel < kWeakBarContrast || level - nextLevel < kWeakBarContrast) {
        list_[k].latticeEligible = false;
        if (nextLevel > leftLevel) {
          if (next >= 0) list_[next].latticeEligible = false;
        } else {
          if (left >= 0) list_[left].latticeEligible = false;
          left = next;
        }
      } else {
        left = next;
      }
    }
  }

  // The white level of each side is the lowest sample from the profile's edge to the outermost
  // peak, or among the five nearest spaces, plus a margin: a low of 12 gives 22. The sides are
  // kept apart because lighting may differ.
  void MeasureWhiteLevels() {
    const int length = static_cast<int>(p_.size());
    float low = 256.0f;
    for (int x = 0; x <= std::min(Peak(0), length - 1); ++x) low = std::min(low, static_cast<float>(p_[x]));
    for (int i = 1; i <= 9; i += 2)
      if (Exists(i)) low = std::min(low, Level(i));
    whiteLeft_ = low + kWhiteMargin;
    low = 256.0f;
    for (int x = std::max(Peak(n_ - 1), 0); x < length; ++x) low = std::min(low, static_cast<float>(p_[x]));
    for (int i = n_ - 2; i >= n_ - 10; i -= 2)
      if (Exists(i)) low = std::min(low, Level(i));
    whiteRight_ = low + kWhiteMargin;
  }

  // 0 when searched, 1 or 2 to stop the search.
  int SearchFormat(const FormatToSearch& f, std::vector<LatticeSegment>& segments) {
    FindQuietZoneEnds();
    float m = MoveEndsPastWideFlatElements(f.modules);
    // The ends found so far are kept as the fallback of AdjustEnd and as alternatives in
    // EndCandidates.
    const int preStart = start_;
    const int preEnd = end_;
    // The ends may have moved closer together, so the module estimate is taken again; it can only
    // shrink.
    m = std::min(static_cast<float>(Peak(end_) - Peak(start_)) / f.modules, m);
    AdjustEnd(true, m, preStart);
    AdjustEnd(false, m, preEnd);
    if (end_ - start_ < 10) return 2;
    int bars = 0;
    for (int i = start_; i <= end_; i += 2)
      if (list_[i].latticeEligible) ++bars;
    if (bars > kMostSymbolBars) return 1;
    if (f.format == BF_EAN_8 && end_ - start_ > kMostEan8Span) return 0;
    const std::vector<int> starts = EndCandidates(true, start_, preStart, m);
    const std::vector<int> ends = EndCandidates(false, end_, preEnd, m);
    // Each pair of ends gets its own number, which InterleaveByGroup later uses to mix the pairs.
    // Numbers start from 0 for each format, so pairs of both formats can share one.
    int group = 0;
    for (int a : starts) {
      for (int e : ends) {
        const size_t before = segments.size();
        TryEndPair(f, a, e, segments);
        for (size_t i = before; i < segments.size(); ++i) segments[i].group = group;
        ++group;
      }
    }
    return 0;
  }

  // Must be set before SearchFormat runs, since the guard methods read its gradient and call its
  // BuildEanSegment.
  const OneD_Debluring* owner = nullptr;

 private:
  void FindQuietZoneEnds() {
    start_ = 0;
    end_ = n_ - 1;
    for (int t = 0; t < kEndShare * n_; t += 2) {
      if (list_[t].peakLevel >= whiteLeft_) {
        start_ = t;
        break;
      }
    }
    // Stepping by two from the last element finds bars only if the list ends with one, as the
    // lists of BuildLatticeBars are meant to.
    const int last = n_ - 1;
    for (int t = 0; t < kEndShare * n_; t += 2) {
      if (list_[last - t].peakLevel >= whiteRight_) {
        end_ = last - t;
        break;
      }
    }
  }

  // Moving an end shortens the span and may lower the module size, which lowers the width limits
  // too; hence a second round, unless the first moved nothing.
  float MoveEndsPastWideFlatElements(float modules) {
    float m = typicalWidth_;
    for (int iteration = 0; iteration < 2; ++iteration) {
      const int rememberedStart = start_;
      const int rememberedEnd = end_;
      m = std::min(static_cast<float>(Peak(end_) - Peak(start_)) / modules, m);
      start_ = EndPastWideFlat(true, rememberedStart, m);
      end_ = EndPastWideFlat(false, rememberedEnd, m);
      if (start_ == rememberedStart && end_ == rememberedEnd) break;
    }
    return m;
  }

  // Goes through the outer quarter without stopping at a hit, so the innermost match wins. At 4
  // samples per module an element must be wider than 20, and a bar also needs an inner neighbour
  // of at least 12. The next bar inward must have a flat stretch on its outer side; that bar
  // becomes the new end.
  int EndPastWideFlat(bool left, int remembered, float m) {
    const int inward = left ? 1 : -1;
    int best = -1;
    for (int j = 0; j < kEndShare * n_; ++j) {
      const int idx = remembered + (left ? j : -j);
      if (!Exists(idx) || Width(idx) <= kWideEndModules * m) continue;
      const bool bar = idx % 2 == 0;
      if (bar && (!Exists(idx + inward) || Width(idx + inward) < kWideNeighbourModules * m)) continue;
      const int o = bar ? 2 : 1;
      const int probe = idx + o * inward;
      if (!Exists(probe) || !IsFlatBeside(list_[probe], !left, m, p_)) continue;
      best = idx;
    }
    if (best < 0) return remembered;
    const int moved = best + (best % 2 == 0 ? 2 : 1) * inward;
    return Exists(moved) ? moved : remembered;
  }

  // Moves the end inward past end bars that stand apart from the symbol.
  void AdjustEnd(bool left, float m, int pre) {
    const int step = left ? 2 : -2;
    int& end = left ? start_ : end_;
    int b = end;
    while (Exists(b) && ShouldAdvance(b, step, m)) {
      b += step;
      end = b;
    }
    // Without flat ground outside the bar reached, or when the walk ran off the list, the move is
    // given up and the earlier end restored.
    if (!Exists(b) || (b != pre && !IsFlatBeside(list_[b], !left, m, p_))) {
      end = pre;
    } else {
      end = b;
    }
  }

  // Tells whether bar b stands apart from the symbol, for the walk in AdjustEnd. A low bar with
  // flat ground inward does, and so does one whose next real bar is at least eight modules away or
  // absent. What remains is a wide bar beside a wide space, passed only if the next two bars have
  // similar heights.
  bool ShouldAdvance(int b, int step, float m) {
    const int length = static_cast<int>(p_.size());
    const float v = Level(b);
    float low = v;
    for (int i = 1; i < m + 3; ++i) {
      for (int x : {Peak(b) - i, Peak(b) + i})
        if (x >= 0 && x < length) low = std::min(low, static_cast<float>(p_[x]));
    }
    // Elements at or below a tenth of b's rise are skipped as no real bars: with b at 120 and a
    // low of 20 the next bar must exceed 30.
    const float cut = low + kCutShare * (v - low);
    const bool towardsHigher = step > 0;
    if (barFloor_ > v && IsFlatBeside(list_[b], towardsHigher, m, p_)) return true;
    int c = b + step;
    while (Exists(c) && Level(c) <= cut) c += step;
    if (!Exists(c)) return true;
    if (std::abs(Peak(c) - Peak(b)) >= kFarEndModules * m) return true;
    const int inner = b + step / 2;
    if (!Exists(inner)) return false;
    const int w0 = CountMonotoneRun(Peak(b), 1, p_, NeighbourMidLevel(list_, b, p_));
    const int w1 = CountMonotoneRun(Peak(inner), 0, p_, NeighbourMidLevel(list_, inner, p_));
    if (w0 <= kNarrowEndModules * m || w1 <= kNarrowEndModules * m) return false;
    const float l1 = Level(c);
    const float l2 = Exists(c + step) ? Level(c + step) : -1.0f;
    // l2 is -1 when there is no second bar, so this return also keeps the read of c + step / 2
    // inside the list.
    if (l1 <= 0 || l2 <= 0) return false;
    const float base = Level(c + step / 2);
    const float d1 = l1 - base;
    const float d2 = l2 - base;
    return std::min(d1, d2) / std::max(d1, d2) > kSimilarStepShare;
  }

  // The adjusted end comes first, then the one before adjusting. The next bar inward joins them
  // when it is close and the earlier end looks like a mere shoulder of it: with the space between
  // at 40, that bar at 140 and the earlier end at 55, the rise of 15 is below 0.2 * 100.
  std::vector<int> EndCandidates(bool left, int end, int pre, float m) {
    std::vector<int> out{end};
    if (pre != end) out.push_back(pre);
    const int alt = pre + (left ? 2 : -2);
    if (alt != end && Exists(alt) && Exists(pre) && std::abs(Peak(pre) - Peak(alt)) < kAltEndModules * m) {
      const int mid = (pre + alt) / 2;
      if (Level(pre) - Level(mid) < kAltEndDepthShare * (Level(alt) - Level(mid))) out.push_back(alt);
    }
    return out;
  }

  // Chooses between the end bar q and the space k beside it. At 4 samples per module a distance
  // over 6.8 means the guard has merged into one bar, and under 5.2 that its space is resolved. In
  // between, the rises of both bars over the space decide; where that is unclear both are
  // returned, the likelier first.
  std::vector<int> GuardChoices(int q, int k, float mm) {
    const int dist = std::abs(Peak(q) - Peak(k));
    if (dist > kFarGuardModules * mm) return {q};
    if (dist < kNearGuardModules * mm) return {k};
    NeighbourLevels levels;
    if (SimilarNeighbourLevels(list_, k, p_, owner->Gradient(), levels, Level(k), 1, kSimilarGuardLimit)) {
      if (levels.ratio < kAlsoOuterRatio) return {k, q};
      return {k};
    }
    if (levels.ratio > kAlsoInnerRatio) return {q, k};
    return {q};
  }

  // A merged guard bar covers three modules, so its width is divided by 3. In a resolved guard the
  // bar peaks lie two modules apart: peaks at 100 and 109 give 10 * 0.5 = 5. If the two bars are
  // too unlike, the outer bar and the space are measured together as three modules.
  float GuardModuleSize(int u, bool startGuard) {
    if (u % 2 == 0) return static_cast<float>(Width(u)) / 3.0f;
    NeighbourLevels levels;
    if (SimilarNeighbourLevels(list_, u, p_, owner->Gradient(), levels, Level(u), 1, kSimilarGuardLimit))
      return (std::abs(levels.positions[0] - levels.positions[1]) + 1) * 0.5f;
    const int v = startGuard ? u - 1 : u + 1;
    if (!Exists(v)) return 0.0f;
    return static_cast<float>(std::abs(Peak(u) - Peak(v)) + Width(u) + Width(v)) / 3.0f;
  }

  void TryEndPair(const FormatToSearch& f, int a, int e, std::vector<LatticeSegment>& segments) {
    const float mm = static_cast<float>(Peak(e) - Peak(a)) / f.modules;
    const std::vector<int> startGuards = Exists(a + 1) ? GuardChoices(a, a + 1, mm) : std::vector<int>{a};
    const std::vector<int> endGuards = Exists(e - 1) ? GuardChoices(e, e - 1, mm) : std::vector<int>{e};
    for (int x : startGuards) {
      for (int y : endGuards) {
        bool ok = true;
        for (const auto& [u, startGuard] : {std::pair{x, true}, std::pair{y, false}}) {
          const float s = GuardModuleSize(u, startGuard);
          // Each guard's own module size must fit the distance of the ends. For ends 380 apart a
          // size of 5 gives 76 modules, which both formats accept, while 6 gives about 63 and
          // rules out EAN-13.
          const float modules = static_cast<float>(Peak(e) - Peak(a)) / s;
          if (f.format == BF_EAN_13 && modules < kMinEan13Modules) ok = false;
          if (f.format == BF_EAN_8 && modules > kMostEan8Modules) ok = false;
        }
        if (ok) owner->BuildEanSegment(list_, {x, y}, f.format, {a, e}, segments, mm);
      }
    }
  }

  std::vector<OnedDeblurBar>& list_;
  std::span<const double> p_;
  int n_;
  std::vector<int> widths_;
  float typicalWidth_ = 0;
  float barFloor_ = -1.0f;
  float whiteLeft_ = 0;
  float whiteRight_ = 0;
  int start_ = 0;
  int end_ = 0;
};

}  // namespace

// The sample at position counts without a test, so the result is at least 1. Only the side of
// `level` matters, not a steady rise or fall: in 10, 60, 80, 70, 20 the run around 80 above 50 is
// 3.
int CountMonotoneRun(int position, int kind, std::span<const double> profile, float level) {
  int count = 1;
  if (kind != 0 && kind != 1) return count;
  const int n = static_cast<int>(profile.size());
  for (int dir : {-1, 1}) {
    for (int x = position + dir; x >= 0 && x < n; x += dir) {
      if (kind == 1 ? !(profile[x] > level) : !(profile[x] < level)) break;
      ++count;
    }
  }
  return count;
}

// Of the midpoints to the two neighbours a bar takes the higher and a space the lower, so that a
// run measured with it ends before either neighbour. A bar of 200 between spaces of 40 and 100 has
// midpoints 120 and 150 and gets 150.
float NeighbourMidLevel(const std::vector<OnedDeblurBar>& list, int k, std::span<const double> profile) {
  const auto level = [&](int i) {
    const int x = list[i].peakPosition;
    return x >= 0 && x < static_cast<int>(profile.size()) ? static_cast<float>(profile[x]) : 0.0f;
  };
  const float v = level(k);
  const bool bar = k % 2 == 0;
  float out = bar ? 0.0f : 255.0f;
  for (int i : {k - 1, k + 1}) {
    if (i < 0 || i >= static_cast<int>(list.size())) continue;
    const float mid = 0.5f * level(i) + 0.5f * v;
    out = bar ? std::max(out, mid) : std::min(out, mid);
  }
  return out;
}

// Slides a window of 1.5 modules over the next three modules on one side and accepts the first
// whose levels differ by less than 6. At 4 samples per module that is 6 samples at 11 places. A
// window partly outside the profile is judged by the samples inside, and one wholly outside does
// not count.
bool IsFlatBeside(const OnedDeblurBar& record, bool towardsHigher, float m, std::span<const double> profile) {
  if (3 * m <= 1) return false;
  const int n = static_cast<int>(profile.size());
  const int step = towardsHigher ? 1 : -1;
  for (int j = 1; j < 3 * m; ++j) {
    const int s = record.peakPosition + j * step;
    double largest = 0;
    double smallest = 255;
    bool any = false;
    for (int i = 0; i < 1.5 * m; ++i) {
      const int x = s + i * step;
      if (x < 0 || x >= n) continue;
      any = true;
      largest = std::max(largest, profile[x]);
      smallest = std::min(smallest, profile[x]);
    }
    if (any && std::fabs(largest - smallest) < kFlatRange) return true;
  }
  return false;
}

int OneD_Debluring::FindEanSegments(std::vector<OnedDeblurBar>& list, std::vector<LatticeSegment>& segments) {
  if (static_cast<int>(list.size()) < kMinSearchElements) return 2;
  SegmentSearch search(list, Projection());
  search.owner = this;
  search.MeasureStatistics();
  search.ClearWeakBars();
  search.MeasureWhiteLevels();
  for (const FormatToSearch& f : kSearchFormats) {
    const int r = search.SearchFormat(f, segments);
    // A nonzero result also skips the formats still to come, but segments already appended stay.
    if (r != 0) return r;
  }
  return 0;
}

}  // namespace quorvex::qcr
