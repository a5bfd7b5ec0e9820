/*
 * Judges whether a run of equal-coloured modules resembles a shorter group A or a longer group B
 * of runs in the same grid, by the level at its extreme or by the area of the profile beyond a
 * level. Both measures take their reference runs from GatherRunLevels and place the run between
 * the two group medians. They report a group, split halfway, and the flags likeA and likeB, which
 * ask for clearer evidence. ClassifyModuleRun chains them to tell one-module runs from wider ones.
 * All of it only reads the grid, profile and weak marks, so these must be ready first.
 */
#include <algorithm>
#include <cmath>

#include "symbology/oned/deblur/lattice/lattice_search.h"

namespace quorvex::qcr {

namespace {

constexpr float kSeparatedGroups = 10.0f;
constexpr float kBarGroupContrast = 25.0f;
constexpr float kSpaceGroupContrast = 17.0f;
constexpr float kLikeBShare = 0.7f;
constexpr float kLooseLikeBShare = 0.6f;
constexpr float kLikeALevel = 15.0f;
constexpr float kMinNeighbourDifference = 25.0f;
constexpr float kAreaOffsetShare = 0.6f;
constexpr float kMinAreaOffset = 20.0f;
constexpr float kOverlappingAreas = 0.8f;
constexpr float kLikeAAreaShare = 0.4f;

float MedianOf(std::vector<IndexedValue> values) { return MedianLevel(values); }

}  // namespace

// Each same-coloured extreme met on the walk counts towards perSide, even when its run length fits
// neither group, so a list may stay empty. Module i enters neither list, but its own differences
// are added when it holds an extreme.
void LatticeSearchRun::GatherRunLevels(int i, std::vector<IndexedValue>& a, std::vector<IndexedValue>& b, int lengthA,
                                       int lengthB, bool atLeastB, int perSide, std::vector<float>* differences) const {
  a.clear();
  b.clear();
  const int colour = modules_[i].colour;
  if (colour == -1) return;
  const int length = static_cast<int>(p_.size());
  const auto addDifferences = [&](int j) {
    if (!differences) return;
    const float level = PeakLevel(j);
    for (int q : NeighbourPeakPositions(j))
      if (q > 0 && q < length - 1) differences->push_back(std::fabs(level - static_cast<float>(p_[q])));
  };
  // The colour comes from the parity of the element, not from the module, so a bar extreme sitting
  // on a light module still counts as a bar.
  const auto sameColour = [&](int k) {
    const int e = modules_[k].elementIndex;
    return modules_[k].IsAssigned() && e >= 0 && (e % 2 == 0) == (colour == 1);
  };
  if (differences && modules_[i].IsAssigned()) addDifferences(i);
  for (int step : {-1, 1}) {
    int seen = 0;
    for (int k = i + step; Exists(k) && seen < perSide; k += step) {
      if (!sameColour(k)) continue;
      ++seen;
      const int r = ModuleRun(k);
      const float level = PeakLevel(k);
      bool listed = false;
      if (r == lengthA) {
        a.emplace_back(k, level);
        listed = true;
      } else if (r == lengthB || (atLeastB && r >= lengthB)) {
        b.emplace_back(k, level);
        listed = true;
      }
      if (listed) addDifferences(k);
    }
  }
}

RunClass LatticeSearchRun::ClassifyRunByLevel(int i, int lengthA, int lengthB) const {
  RunClass out;
  const LatticeModule& module = modules_[i];
  if (module.lastPixel >= static_cast<int>(p_.size())) {
    out.beyondProjection = true;
    return out;
  }
  const bool bar = module.colour == 1;
  const float level = module.IsAssigned() ? PeakLevel(i) : ModuleLevel(i);
  std::array<int, 2> classes{0, 0};
  std::vector<IndexedValue> a;
  std::vector<IndexedValue> b;
  // The second attempt runs only when the first left a group empty; it looks further out and lets
  // runs longer than lengthB stand in for group B.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int perSide = attempt == 0 ? (lengthA == 1 ? 5 : 10) : (lengthA == 1 ? 10 : 15);
    GatherRunLevels(i, a, b, lengthA, lengthB, attempt == 1, perSide, nullptr);
    if (a.empty() || b.empty()) {
      if (attempt == 0) continue;
      break;
    }
    const float ma = MedianLevel(a);
    const float mb = MedianLevel(b);
    const float d = std::fabs(ma - mb);
    if (d > 0) {
      // r is 0 at the median of A and 1 at that of B, with wide bars expected higher and wide
      // spaces lower. For a bar with medians 100 and 140, level 130 gives 0.75: group 2 and likeB.
      const float r = bar ? (level - ma) / d : (ma - level) / d;
      if (d > kSeparatedGroups) classes[attempt] = 1 + (r > 0.5f ? 1 : 0);
      if (d > (bar ? kBarGroupContrast : kSpaceGroupContrast)) {
        if (attempt == 0) {
          if (r > kLikeBShare) out.likeB = true;
          // The bound for likeA loosens as the medians move apart: about 0.366 at a distance of
          // 40, and held between 0.35 and 0.4.
          if (r < std::min(std::max(0.0011f * d + 0.322f, 0.35f), 0.4f)) out.likeA = true;
        } else {
          if (r < 0.5f && std::fabs(level - ma) < kLikeALevel) out.likeA = true;
          if (r > (lengthA == 1 ? kLooseLikeBShare : kLikeBShare)) out.likeB = true;
        }
      }
    }
    if (attempt == 0) break;
  }
  if ((classes[0] == 1 && classes[1] == 2) || (classes[0] == 2 && classes[1] == 1)) {
    out.group = 0;
  } else {
    out.group = std::max(classes[0], classes[1]);
  }
  return out;
}

RunClass LatticeSearchRun::ClassifyRunByArea(int i, int lengthA, int lengthB, bool atLeastB) const {
  RunClass out;
  const bool bar = modules_[i].colour == 1;
  std::vector<IndexedValue> a;
  std::vector<IndexedValue> b;
  std::vector<float> differences;
  int perSide = lengthA == 1 ? 5 : 10;
  for (int attempt = 0; attempt < 2; ++attempt) {
    differences.clear();
    GatherRunLevels(i, a, b, lengthA, lengthB, atLeastB, perSide, &differences);
    if (!b.empty()) break;
    perSide *= 2;
  }
  std::sort(differences.begin(), differences.end());
  float d = -1.0f;
  // Takes the smallest difference of at least 25 among the three smallest; when all three are
  // lower, the contrast is too poor and the run stays undecided.
  for (size_t k = 0; k < differences.size() && k < 3; ++k) {
    if (differences[k] >= kMinNeighbourDifference) {
      d = differences[k];
      break;
    }
  }
  if (d < 0 || a.empty() || b.empty()) return out;
  // The area is measured from a level this far inside the extreme: a difference of 50 gives 30,
  // while one of 25 would give 15 and is raised to 20.
  const float offset = std::max(kAreaOffsetShare * d, kMinAreaOffset);
  const auto areasOf = [&](const std::vector<IndexedValue>& group, std::vector<IndexedValue>& areas) {
    int unmeasured = 0;
    for (const auto& [m, level] : group) {
      const float area = MeasureAreaBeyondLevel(m, bar ? level - offset : level + offset);
      if (area < 0) {
        ++unmeasured;
      } else {
        areas.emplace_back(m, area);
      }
    }
    // A group counts only if at least half of its areas could be measured: 2 failures of 4 pass, 2
    // of 3 do not.
    return 2 * unmeasured <= static_cast<int>(group.size());
  };
  std::vector<IndexedValue> areasA;
  std::vector<IndexedValue> areasB;
  if (!areasOf(a, areasA) || !areasOf(b, areasB) || areasA.empty() || areasB.empty()) return out;
  const float ma = MedianOf(areasA);
  const float mb = MedianOf(areasB);
  // Groups whose median areas are equal or whose wider group measured nothing are not separated either: the share
  // below would divide by zero.
  if (!(mb > 0) || ma / mb > kOverlappingAreas || ma == mb) return out;
  const float level = modules_[i].IsAssigned() ? PeakLevel(i) : ModuleLevel(i);
  const float area = MeasureAreaBeyondLevel(i, bar ? level - offset : level + offset);
  if (area < 0) return out;
  const float r = (area - ma) / std::fabs(ma - mb);
  // Past the midpoint the gain must also be large against the wide median. With medians 10 and 50,
  // area 36 gives r 0.65 and 26/50 = 0.52, so likeB; with 30 and 50, area 43 gives the same r but
  // only 0.26.
  if (r > kLikeBShare || (r > 0.5f && (area - ma) / mb > 0.5f)) {
    out.likeB = true;
  } else if (r < kLikeAAreaShare) {
    out.likeA = true;
  }
  out.group = 1 + (r > 0.5f ? 1 : 0);
  return out;
}

RunClass LatticeSearchRun::ClassifyModuleRun(int i) const {
  RunClass out;
  const int colour = modules_[i].colour;
  const bool spansMore =
      (Exists(i - 1) && modules_[i - 1].colour == colour) || (Exists(i + 1) && modules_[i + 1].colour == colour);
  const int e = modules_[i].elementIndex;
  const int count = static_cast<int>(weak_.size());
  const bool weakNeighbour =
      e >= 0 && ((e - 1 >= 0 && e - 1 < count && weak_[e - 1] == 1) || (e + 1 < count && weak_[e + 1] == 1));
  // A weak element next to a run of several modules makes its width doubtful, so no flag is set.
  if (spansMore && weakNeighbour) return out;
  const auto byLevel = [&] {
    const RunClass c = ClassifyRunByLevel(i, 1, 2);
    out.likeA = c.likeA;
    out.likeB = c.likeB;
    out.beyondProjection = c.beyondProjection;
  };
  // Without a usable two-module group, runs of three or more serve as B. They lie too far from one
  // module to prove a run narrow, so only likeB is kept from them.
  const auto byArea = [&] {
    RunClass c = ClassifyRunByArea(i, 1, 2, false);
    if (c.group == 0) {
      c = ClassifyRunByArea(i, 1, 3, true);
      if (!c.likeB) c.likeA = c.likeB = false;
    }
    out.likeA = c.likeA;
    out.likeB = c.likeB;
  };
  if (owner_.m_strongGuards) {
    byArea();
    if (!out.likeA && !out.likeB) byLevel();
  } else {
    byLevel();
    // A module that reaches past the profile's end is not measured by area either.
    if (!out.likeA && !out.likeB && !out.beyondProjection) byArea();
  }
  return out;
}

}  // namespace quorvex::qcr
