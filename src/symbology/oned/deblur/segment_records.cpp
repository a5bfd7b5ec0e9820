/*
 * Turns one pair of guards and ends picked by the segment search into segments that tie two pixel
 * positions, and often a centre, to module positions. BuildEanSegment measures both guards,
 * predicts the centre pixel from them, gathers elements near it that look like a centre, and
 * appends one segment for each combination of guard offsets and centre. In the element list even
 * indices are bars and odd ones spaces. SimilarNeighbourLevels serves the centre test here as well
 * as the guard choices of the search.
 */
#include <algorithm>
#include <cmath>

#include "codemodel/code_area.h"
#include "symbology/oned/deblur/ean_segments.h"

namespace quorvex::qcr {

namespace {

// Neighbour contrasts of a space guard within this ratio place its minimum between the bar peaks.
constexpr float kBalancedGuardRatio = 0.2f;
constexpr float kGuardSpanModules = 3.0f;
// The centre lies halfway between the guards' middle spaces: 45.5 modules after the start guard's.
constexpr float kHalfSymbolModules = 45.5f;
constexpr float kGuardSpacesModules = 93.0f;
constexpr float kCentreWindowModules = 5.0f;
constexpr float kCentreNearModules = 2.0f;
constexpr size_t kMostCentreCandidates = 6;
constexpr float kCentreLimitGiven = 0.5f;
constexpr float kCentreLimit = 0.9f;
constexpr float kFarSpaceMargin = 15.0f;
constexpr float kFarSpaceShare = 0.5f;
constexpr float kCentreBarRatio = 0.9f;
constexpr float kGuardFlankModules = 2.0f;
constexpr double kFlankDrop = 0.6;
constexpr float kSkewedFlanks = 1.6f;
constexpr float kSlightlySkewedFlanks = 1.3f;
constexpr float kSimilarLevelDifference = 30.0f;

// The fraction tells where inside its module the guard's position falls, with 0.5 as the middle.
struct Guard {
  int element;
  bool space;
  int position;
  float fraction = 0.5f;
};

// The flattest sample of [from, to], the first on ties; -1 when the range is empty or leaves the gradient.
int FlattestSample(std::span<const double> gradient, int from, int to) {
  int best = -1;
  // The comparison is strict, so samples with a gradient of 255 or more in size are not picked.
  double smallest = 255.0;
  for (int x = std::max(from, 0); x <= to && x < static_cast<int>(gradient.size()); ++x) {
    if (std::fabs(gradient[x]) < smallest) {
      smallest = std::fabs(gradient[x]);
      best = x;
    }
  }
  return best;
}

// Holds the list by reference and the profiles as spans, so a builder must not outlive what it was
// given.
class SegmentBuilder {
 public:
  SegmentBuilder(const std::vector<OnedDeblurBar>& list, std::span<const double> p, std::span<const double> g,
                 bool moduleSizeGiven)
      : list_(list), p_(p), g_(g), n_(static_cast<int>(list.size())), moduleSizeGiven_(moduleSizeGiven) {}

  bool Exists(int i) const { return i >= 0 && i < n_; }
  int Peak(int i) const { return list_[i].peakPosition; }
  float Level(int i) const { return LevelAt(Peak(i)); }
  float LevelAt(int x) const { return x >= 0 && x < static_cast<int>(p_.size()) ? static_cast<float>(p_[x]) : 0.0f; }

  // A space guard gets a measured fraction only when both bars beside it exist, their contrasts
  // are balanced and their peaks lie within three modules; otherwise it stays 0.5. With bar peaks
  // at 100 and 109 and the minimum at 103 the span is 10 and the fraction (3 + 0.5) / 10 = 0.35,
  // meaning the minimum leans to the left bar.
  Guard MeasureGuard(int u, float mm) const {
    Guard guard{u, u % 2 == 1, Peak(u)};
    if (!guard.space || !Exists(u - 1) || !Exists(u + 1) || Peak(u - 1) <= 0 || Peak(u + 1) <= 0) return guard;
    const float cl = std::fabs(Level(u - 1) - Level(u));
    const float cr = std::fabs(Level(u + 1) - Level(u));
    if (std::max(cl, cr) <= 0 || std::min(cl, cr) / std::max(cl, cr) < kBalancedGuardRatio) return guard;
    const int span = Peak(u + 1) - Peak(u - 1) + 1;
    if (span > kGuardSpanModules * mm) return guard;
    guard.fraction = (guard.position - Peak(u - 1) + 0.5f) / static_cast<float>(span);
    return guard;
  }

  std::vector<int> CentreCandidates(int centre, int halfWidth) const {
    std::vector<std::pair<int, int>> window;
    for (int i = 0; i < n_; ++i) {
      if (Peak(i) >= centre - halfWidth && Peak(i) <= centre + halfWidth)
        window.emplace_back(i, std::abs(Peak(i) - centre) + 1);
    }
    // A single element in the window is taken without any test, as there is nothing to choose
    // between.
    if (window.size() == 1) return {window[0].first};
    // Nearest first, with the lower index first on ties. BuildEanSegment relies on this order when
    // it takes the front candidate as the nearest.
    std::stable_sort(window.begin(), window.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<int> out;
    for (const auto& [r, distance] : window) {
      if (out.size() >= kMostCentreCandidates) break;
      if (r % 2 == 1 ? IsCentreSpace(r) : IsCentreBar(r)) out.push_back(r);
    }
    return out;
  }

  // The offsets, in modules, of a single-bar guard's peak from the guard's first bar: a blurred guard bar may stand
  // for the outer bar (0), the whole guard (1) or the inner bar (2), which its flanks tell apart.
  void GuardOffsets(const Guard& guard, bool startGuard, int endElement, float mm, std::vector<float>& offsets) const {
    // The neighbour v lies inward of the end element. Unless its peak stands more than two modules
    // from the guard's, the offsets stay at the caller's default of 1.
    const int u = endElement;
    const int v = startGuard ? u + 1 : u - 1;
    if (!Exists(v) || std::abs(guard.position - Peak(v)) <= kGuardFlankModules * mm) return;
    const int length = static_cast<int>(p_.size());
    const int pos = guard.position;
    if (pos < 0 || pos >= length || Peak(v) < 0 || Peak(v) >= length) return;
    const double top = p_[pos];
    // Each flank is followed down to 60 percent of the drop towards the inner neighbour. With a
    // top of 200 and a neighbour of 50 the walk stops at the last sample above 110.
    const double threshold = top - kFlankDrop * std::fabs(top - p_[Peak(v)]);
    int left = pos;
    while (left - 1 >= 0 && p_[left - 1] > threshold) --left;
    int right = pos;
    while (right + 1 < length && p_[right + 1] > threshold) ++right;
    // A flank without one sample above the threshold has no length to divide by, and one that
    // reaches the profile's start may be cut off.
    if (left == pos || right == pos || left <= 0 || right <= 0) return;
    const double slopeLeft = (top - p_[left]) / (pos - left);
    const double slopeRight = (top - p_[right]) / (right - pos);
    const double ratio = std::max(slopeLeft, slopeRight) / std::min(slopeLeft, slopeRight);
    const bool leftNotSteeper = slopeLeft <= slopeRight;
    // The gentler flank is taken to face the guard bar that was smeared into the peak. At the
    // start guard a gentle left flank therefore means the peak is the inner bar (2); at the end
    // guard the same flank faces inward and means the outer bar (0).
    if (ratio > kSkewedFlanks) {
      if (startGuard) {
        offsets = {leftNotSteeper ? 2.0f : 0.0f};
      } else {
        offsets = {leftNotSteeper ? 0.0f : 2.0f};
      }
    } else if (ratio > kSlightlySkewedFlanks) {
      // A weaker skew is no proof, so the outer bar is added beside the default of 1 and both are
      // tried. It also takes a gap between the pixel ranges of the end element and its neighbour.
      if (startGuard && list_[v].startPixel > list_[u].endPixel && !leftNotSteeper) offsets.push_back(0.0f);
      if (!startGuard && list_[v].endPixel < list_[u].startPixel && leftNotSteeper) offsets.push_back(0.0f);
    }
  }

 private:
  bool IsCentreSpace(int r) const {
    NeighbourLevels levels;
    // With a known module size the centre can be predicted well, so less alike neighbours are
    // accepted.
    const float limit = moduleSizeGiven_ ? kCentreLimitGiven : kCentreLimit;
    if (!SimilarNeighbourLevels(list_, r, p_, g_, levels, 0.0f, 2, limit)) return false;
    for (int side = 0; side < 2; ++side) {
      const int far = side == 0 ? r - 2 : r + 2;
      if (!Exists(far)) return false;
      // On this side the level came from a flat sample in a gap and not from the neighbouring bar,
      // so the bar-based test does not apply.
      if (!levels.taken[side]) continue;
      const int bar = side == 0 ? r - 1 : r + 1;
      if (!FarSpacePasses(r, bar, far, side == 0)) return false;
    }
    return true;
  }

  // The far space may lie below the centre space by up to 15, or by half the contrast of the
  // centre space and its bar. With a centre of 80 and a bar of 180 a far space of 40 passes (40
  // against 50) and one of 20 fails. If it fails and the pixel ranges leave a gap, the flattest
  // sample of the gap gets the same test.
  bool FarSpacePasses(int r, int bar, int far, bool left) const {
    const float c = Level(r);
    const float b = Level(bar);
    const auto passes = [&](float z) { return c - z <= kFarSpaceMargin || c - z <= kFarSpaceShare * std::fabs(c - b); };
    if (passes(Level(far))) return true;
    const bool touch =
        left ? list_[far].endPixel == list_[bar].startPixel : list_[far].startPixel == list_[bar].endPixel;
    if (touch) return false;
    const int x = left ? FlattestSample(g_, list_[far].endPixel, list_[bar].startPixel)
                       : FlattestSample(g_, list_[bar].endPixel, list_[far].startPixel);
    if (x <= 0) return false;
    return passes(LevelAt(x));
  }

  // A bar can stand for the centre only while the module size is unknown, and only between nearly
  // equal spaces: 46 and 50 pass at 0.92, 40 and 50 do not.
  bool IsCentreBar(int r) const {
    if (moduleSizeGiven_ || !Exists(r - 1) || !Exists(r + 1)) return false;
    const float a = Level(r - 1);
    const float b = Level(r + 1);
    return a > 0 && b > 0 && std::min(a, b) / std::max(a, b) > kCentreBarRatio;
  }

  const std::vector<OnedDeblurBar>& list_;
  std::span<const double> p_;
  std::span<const double> g_;
  int n_;
  bool moduleSizeGiven_;
};

}  // namespace

// Compares how far the two neighbours rise above `level`. They are similar when the ratio of the
// smaller to the larger exceeds the limit, or when they differ by less than 30, so a true result
// can come with a low ratio. Both rises must be positive, and out.ratio keeps its default if they
// are not.
bool SimilarNeighbourLevels(const std::vector<OnedDeblurBar>& list, int k, std::span<const double> profile,
                            std::span<const double> gradient, NeighbourLevels& out, float level, int stages,
                            float limit) {
  out = NeighbourLevels{};
  const int n = static_cast<int>(list.size());
  const int length = static_cast<int>(profile.size());
  std::array<float, 2> d{-1.0f, -1.0f};
  const auto at = [&](int x) { return x >= 0 && x < length ? static_cast<float>(profile[x]) : 0.0f; };
  const auto similar = [&] {
    if (d[0] <= 0 || d[1] <= 0) return false;
    out.ratio = std::min(d[0], d[1]) / std::max(d[0], d[1]);
    return out.ratio > limit || std::fabs(d[0] - d[1]) < kSimilarLevelDifference;
  };
  for (int side = 0; side < 2; ++side) {
    const int neighbour = side == 0 ? k - 1 : k + 1;
    if (neighbour < 0 || neighbour >= n) continue;
    out.positions[side] = list[neighbour].peakPosition;
    d[side] = at(out.positions[side]) - level;
  }
  if (similar()) return true;
  if (stages < 2) return false;
  for (int side = 0; side < 2; ++side) {
    const int neighbour = side == 0 ? k - 1 : k + 1;
    if (neighbour < 0 || neighbour >= n) continue;
    const bool touches =
        side == 0 ? list[neighbour].endPixel == list[k].startPixel : list[neighbour].startPixel == list[k].endPixel;
    if (touches) continue;
    // Where the pixel ranges leave a gap, the second stage swaps the neighbour's peak for the
    // flattest sample in that gap.
    const int x = side == 0 ? FlattestSample(gradient, list[neighbour].endPixel, list[k].startPixel)
                            : FlattestSample(gradient, list[k].endPixel, list[neighbour].startPixel);
    if (x < 1) continue;
    out.positions[side] = x;
    out.taken[side] = false;
    // The sample's level is used as it is, without subtracting `level`; IsCentreSpace, which asks
    // for two stages, passes 0.
    d[side] = at(x);
  }
  return similar();
}

void OneD_Debluring::BuildEanSegment(const std::vector<OnedDeblurBar>& list, std::pair<int, int> guards,
                                     BarcodeFormat format, std::pair<int, int> ends,
                                     std::vector<LatticeSegment>& segments, float mm) const {
  // The second pass lends the area; its module size counts as given once something has measured it.
  constexpr float kKnownModuleSize = 0.1f;
  const bool moduleSizeGiven = m_codeArea && m_codeArea->moduleSize > kKnownModuleSize;
  SegmentBuilder builder(list, Projection(), Gradient(), moduleSizeGiven);
  Guard start = builder.MeasureGuard(guards.first, mm);
  Guard end = builder.MeasureGuard(guards.second, mm);
  // With both fractions at 0.5 the quotient is 46 / 92, which puts the centre halfway: guards at
  // 100 and 559 give 100 + 460 * 0.5 = 330. Other fractions shift it by the part of a module they
  // differ.
  const int centre = static_cast<int>(
      start.position + (end.position - start.position + 1) * ((1 - start.fraction) + kHalfSymbolModules) /
                           ((kGuardSpacesModules - start.fraction) - (1 - end.fraction)));
  const std::vector<int> candidates = builder.CentreCandidates(centre, static_cast<int>(kCentreWindowModules * mm));
  std::vector<float> startOffsets{1.0f};
  std::vector<float> endOffsets{1.0f};
  if (!start.space || !end.space) {
    if (!start.space) {
      start.fraction = 0.5f;
      builder.GuardOffsets(start, true, ends.first, mm, startOffsets);
    }
    if (!end.space) {
      end.fraction = 0.5f;
      builder.GuardOffsets(end, false, ends.second, mm, endOffsets);
    }
  }
  const float modules = static_cast<float>(EanModuleCount(format));
  for (float s0 : startOffsets) {
    for (float s1 : endOffsets) {
      LatticeSegment base(ends.first, ends.second);
      base.startPixel = start.position;
      base.endPixel = end.position;
      base.startShift = start.space ? 1 : 0;
      base.endShift = end.space ? 1 : 0;
      base.startModule = s0 + start.fraction;
      // Counted back from the symbol's far end: with 95 modules, an offset of 1 and a fraction of
      // 0.5 this is 93.5, the mirror of 1.5 at the start.
      base.endModule = (modules - s1) - (1 - end.fraction);
      base.format = format;
      // A version without a centre is added when no candidate lies within two modules of the
      // prediction, so that a wrong centre is not the only choice.
      if (candidates.empty() || std::abs(builder.Peak(candidates.front()) - centre) > kCentreNearModules * mm)
        segments.push_back(base);
      for (int r : candidates) {
        LatticeSegment withCentre = base;
        withCentre.centrePixel = builder.Peak(r);
        withCentre.centreFraction = 0.5f;
        withCentre.kind = r % 2 == 0 ? 1 : 0;
        segments.push_back(withCentre);
      }
    }
  }
}

}  // namespace quorvex::qcr
