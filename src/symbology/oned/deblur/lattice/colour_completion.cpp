/*
 * Gives colour 0 or 1 to grid modules whose colour is still -1, in stages. CompleteLatticeColours
 * drives the work: gaps first, then the split unless strong guards are set, then modules between
 * neighbouring records, then the run length limit, and last the overlap with or level of peaked
 * modules. SplitLatticeModules widens elements through ExtendSingleModule, and both ask
 * IsModuleColourPossible whether a colour still lets the character have four runs. The stages
 * share modules_, and the flag written with each colour tells later rules how that colour came
 * about.
 */
#include <algorithm>
#include <cmath>

#include "symbology/oned/deblur/lattice/lattice_search.h"

namespace quorvex::qcr {

namespace {

constexpr int kColourCompletionCharacterElements = 4;
constexpr int kLongestElement = 4;
// Subtracted from a side's level distance when the layout expects the colour there. Such a side at
// distance 90 scores -160 and beats an unsupported side at distance 40.
constexpr float kLayoutBonus = 250.0f;
constexpr float kNeverTaken = 255.0f;
constexpr float kStrongGuardDifference = 25.0f;
constexpr int kSplitRounds = 3;
constexpr int kRunLimitRounds = 3;

}  // namespace

// Returns 1 or 0 when the layout fixes the module, otherwise 0 when colour c would rule out four
// runs in the character and -1 when it stays open. The run count is bracketed: runs + merged is
// the fewest the character can end with, runs + extra a bound on the most.
int LatticeSearchRun::IsModuleColourPossible(int k, int c) const {
  const int expected = Expected(k);
  if (expected != -1) return expected == c ? 1 : 0;
  const int character = CharacterOf(k);
  int first = 0;
  int last = 0;
  if (!CharacterRange(character, first, last)) return -1;
  // Reads module k as if it already had colour c, so the trial never touches modules_.
  const auto colourAt = [&](int m) { return m == k ? c : modules_[m].colour; };
  int runs = 0;
  int merged = 0;
  int extra = 0;
  int previous = -1;
  bool afterUnknown = true;
  for (int m = first; m <= last;) {
    const int colour = colourAt(m);
    if (colour != -1) {
      if (afterUnknown || colour != previous) ++runs;
      previous = colour;
      afterUnknown = false;
      ++m;
      continue;
    }
    int end = m;
    while (end + 1 <= last && colourAt(end + 1) == -1) ++end;
    int left = -1;
    // The search for the nearest known colour goes past the character's own ends, so a
    // neighbouring character can settle what an unknown stretch at the edge may become.
    for (int j = m - 1; j >= 0; --j) {
      if (colourAt(j) != -1) {
        left = colourAt(j);
        break;
      }
    }
    int right = -1;
    int rightModule = -1;
    for (int j = end + 1; j < moduleCount_; ++j) {
      if (colourAt(j) != -1) {
        right = colourAt(j);
        rightModule = j;
        break;
      }
    }
    const int length = end - m + 1;
    if (left != -1 && right != -1) {
      if (left == right) {
        --merged;
        extra += length;
      } else {
        // Between different known colours inside the character one boundary is already counted, so
        // a stretch adds at most length - 1 runs: 0 ? 1 is two runs whichever way it is filled.
        const bool inside = m > first && rightModule >= 0 && rightModule <= last;
        extra += inside ? length - 1 : length;
      }
    }
    afterUnknown = true;
    m = end + 1;
  }
  // `merged` counts down: runs that an unknown stretch between equal colours would join.
  if (runs + merged >= kColourCompletionCharacterElements + 1) return 0;
  // Take seven modules 0 0 ? 0 1 1 1 with the unknown one as k. Colour 0 leaves two runs and
  // nothing to add, so the answer is 0; colour 1 gives 0 0 1 0 1 1 1, four runs, so the answer is
  // -1.
  return runs + extra < kColourCompletionCharacterElements ? 0 : -1;
}

// Widens the element at m by one unknown neighbour and returns whether it did. A side qualifies if
// the colour is possible there and the module on the opposite side exists and does not already
// share the colour.
bool LatticeSearchRun::ExtendSingleModule(int m, bool likeB) {
  const int colour = modules_[m].colour;
  for (int pass = 0; pass < (likeB ? 2 : 1); ++pass) {
    std::array<bool, 2> candidate{false, false};
    for (int side = 0; side < 2; ++side) {
      const int s = side == 0 ? m - 1 : m + 1;
      const int other = side == 0 ? m + 1 : m - 1;
      if (!Exists(s) || modules_[s].colour != -1 || IsModuleColourPossible(s, colour) == 0) continue;
      if (!Exists(other)) continue;
      const int otherColour = modules_[other].colour;
      if (otherColour == colour) continue;
      // The first pass passes over a side when the opposite neighbour's level backs its contrary
      // colour. The second pass, run only for likeB, drops this test.
      if (otherColour != -1 && pass == 0 && LevelColour(ModuleLevel(other)) == 1 - colour) continue;
      candidate[side] = true;
    }
    int chosen = -1;
    if (candidate[0] != candidate[1]) {
      chosen = candidate[0] ? 0 : 1;
    } else if (candidate[0]) {
      std::array<float, 2> scores{kNeverTaken, kNeverTaken};
      for (int side = 0; side < 2; ++side) {
        const int s = side == 0 ? m - 1 : m + 1;
        const int expected = Expected(s);
        if (expected != -1 && expected != colour) continue;
        // With both sides open, the one whose level is closer to the peak wins, and a tie goes to
        // the left. A side where the layout expects the other colour keeps the ceiling score and
        // cannot be chosen.
        scores[side] = std::fabs(ModuleLevel(s) - PeakLevel(m)) - (expected != -1 ? kLayoutBonus : 0.0f);
      }
      chosen = scores[1] < scores[0] ? 1 : 0;
      if (scores[chosen] >= kNeverTaken) chosen = -1;
    }
    if (chosen < 0) continue;
    const int s = chosen == 0 ? m - 1 : m + 1;
    modules_[s].colour = colour;
    modules_[s].flags = module_flag::kSplit;
    return true;
  }
  return false;
}

// Alternates two steps for up to three rounds: widening assigned but unconfirmed elements, then
// colouring single unknown modules between two equal colours. Each step can open cases for the
// other, hence the rounds, which end early once nothing changes.
void LatticeSearchRun::SplitLatticeModules() {
  std::vector<std::pair<int, float>> listed;
  for (int m = 0; m < moduleCount_; ++m) {
    const LatticeModule& module = modules_[m];
    if (!module.Has(module_flag::kAssigned) || module.Has(module_flag::kConfirmed) || module.colour == -1) continue;
    listed.emplace_back(m, std::fabs(PeakLevel(m) - LimitOf(module.colour)));
  }
  // Peaks nearest their colour's limit go first, because an earlier extension can take an unknown
  // module that a later element would also want. The order is set once and reused in each round.
  std::stable_sort(listed.begin(), listed.end(), [](const auto& x, const auto& y) { return x.second < y.second; });
  bool changed = true;
  for (int round = 0; round < kSplitRounds && changed; ++round) {
    changed = false;
    for (const auto& [m, distance] : listed) {
      if (modules_[m].colour == -1) continue;
      const RunClass c = ClassifyRunByLevel(m, 1, 2);
      if (!c.likeA && ExtendSingleModule(m, c.likeB)) changed = true;
    }
    for (int k = 1; k + 1 < moduleCount_; ++k) {
      if (modules_[k].colour != -1) continue;
      const int c = modules_[k - 1].colour;
      if (c == -1 || modules_[k + 1].colour != c) continue;
      const int p0 = IsModuleColourPossible(k, 0);
      const int p1 = IsModuleColourPossible(k, 1);
      int colour = -1;
      // When exactly one colour is ruled out the other is taken, even if it differs from both
      // neighbours.
      if (p0 == 0 && p1 != 0) {
        colour = 1;
      } else if (p1 == 0 && p0 != 0) {
        colour = 0;
      } else {
        int left = k - 1;
        while (Exists(left) && !modules_[left].Has(module_flag::kAssigned)) --left;
        int right = k + 1;
        while (Exists(right) && !modules_[right].Has(module_flag::kAssigned)) ++right;
        const float level = ModuleLevel(k);
        // An extreme without a work record (-1) anchors nothing: it and the first record are not neighbours.
        if (Exists(left) && Exists(right) && map_[left] >= 0 && map_[right] - map_[left] == 1) {
          // The assigned modules on either side hold consecutive records, so no recorded extreme
          // lies between them and the module continues its neighbours' colour.
          colour = c;
        } else if (c == 0 && level > darkLimit_) {
          colour = 0;
        } else if (c == 1 && level < lightLimit_) {
          colour = 1;
        }
      }
      if (colour == -1) continue;
      modules_[k].colour = colour;
      modules_[k].flags = module_flag::kSplit;
      changed = true;
    }
  }
}

// Runs the stages in order; each one touches just the modules still at -1, so an earlier stage's
// colour stands until RefineLatticeRuns at the end.
void LatticeSearchRun::CompleteLatticeColours() {
  CompleteLatticeGaps();
  // A reference into the owner, so once set the flag outlasts this call: later calls skip the
  // split, and RecordsContradictLevels skips its run width test.
  bool& strong = owner_.m_strongGuards;
  if (!strong) {
    std::vector<IndexedValue> confirmed;
    std::vector<IndexedValue> unconfirmed;
    for (int m = 0; m < moduleCount_; ++m) {
      if (modules_[m].colour != 1 || !modules_[m].IsAssigned()) continue;
      (modules_[m].Has(module_flag::kConfirmed) ? confirmed : unconfirmed).emplace_back(m, PeakLevel(m));
    }
    // Medians of 180 for unconfirmed and 165 for confirmed modules of colour 1 differ by 15, under
    // 25, so levels do not separate the two kinds. With either list empty the flag stays as it
    // was.
    if (!confirmed.empty() && !unconfirmed.empty() &&
        MedianLevel(unconfirmed) - MedianLevel(confirmed) < kStrongGuardDifference)
      strong = true;
  }
  if (!strong) SplitLatticeModules();
  const auto nearestPeaked = [&](int k, int step) {
    int j = k + step;
    while (Exists(j) && !modules_[j].IsAssigned()) j += step;
    return Exists(j) ? j : -1;
  };
  for (int k = 1; k + 1 < moduleCount_; ++k) {
    if (modules_[k].colour != -1) continue;
    const int left = nearestPeaked(k, -1);
    const int right = nearestPeaked(k, 1);
    // As in the split: an extreme without a work record anchors nothing.
    if (left < 0 || right < 0 || map_[left] < 0 || map_[right] - map_[left] != 1) continue;
    // The layout takes precedence over the level; if neither decides, the module is left for the
    // next stage.
    int colour = Expected(k);
    if (colour == -1) colour = LevelColour(ModuleLevel(k));
    if (colour == -1) continue;
    modules_[k].colour = colour;
    modules_[k].flags = module_flag::kFixed;
  }
  bool changed = true;
  for (int round = 0; round < kRunLimitRounds && changed; ++round) {
    changed = false;
    for (int k = 0; k < moduleCount_; ++k) {
      if (modules_[k].colour != -1) continue;
      std::array<bool, 2> possible{true, true};
      for (int c = 0; c < 2; ++c) {
        int around = 0;
        for (int j = k - 1; Exists(j) && modules_[j].colour == c; --j) ++around;
        for (int j = k + 1; Exists(j) && modules_[j].colour == c; ++j) ++around;
        // In 1 1 ? 1 1 the four neighbours would make a run of five, longer than an element can
        // be, so colour 1 is excluded and the module becomes 0.
        if (around > kLongestElement - 1) possible[c] = false;
      }
      int colour = -1;
      if (possible[0] != possible[1]) {
        colour = possible[1] ? 1 : 0;
      } else if (Exists(k - 1) && Exists(k + 1)) {
        colour = LevelColour(ModuleLevel(k));
      }
      if (colour == -1) continue;
      modules_[k].colour = colour;
      modules_[k].flags = module_flag::kFixed;
      changed = true;
    }
  }
  for (int k = 0; k < moduleCount_; ++k) {
    if (modules_[k].colour != -1) continue;
    const LatticeModule& module = modules_[k];
    // A neighbouring element that covers more than half of the module passes on its colour. For
    // pixels 10 to 17 half is 4, and a left edge ending at 14 covers 5. If both sides qualify, the
    // right one wins.
    const int half = (module.lastPixel - module.firstPixel + 1) / 2;
    int colour = -1;
    const int left = nearestPeaked(k, -1);
    const int right = nearestPeaked(k, 1);
    if (left >= 0 && modules_[left].edgeEnd - module.firstPixel + 1 > half) colour = modules_[left].colour;
    if (right >= 0 && module.lastPixel - modules_[right].edgeStart + 1 > half) colour = modules_[right].colour;
    // Last resort: the colour of the assigned module with the closest peak level, the first one on
    // a tie. If no such module exists the colour stays -1.
    if (colour == -1) {
      float nearest = 1e9f;
      const float level = ModuleLevel(k);
      for (int j = 0; j < moduleCount_; ++j) {
        if (!modules_[j].Has(module_flag::kAssigned) || modules_[j].colour == -1) continue;
        const float d = std::fabs(PeakLevel(j) - level);
        if (d < nearest) {
          nearest = d;
          colour = modules_[j].colour;
        }
      }
    }
    if (colour == -1) continue;
    modules_[k].colour = colour;
    // This flag marks the weakest colours; RunCompletionCycles wipes them in data characters after
    // a change so that they are worked out again.
    modules_[k].flags = module_flag::kCompleted;
  }
  RefineLatticeRuns();
}

}  // namespace quorvex::qcr
