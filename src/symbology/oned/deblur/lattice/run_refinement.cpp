/*
 * Corrects runs of two and three modules whose width disagrees with their level or area, by
 * passing one module between neighbouring runs. RefineLatticeRuns first judges each run alone,
 * bars before spaces, and then looks at bar and space neighbours whose classes are opposite.
 * GrowLatticeRun and ShrinkLatticeRun make the moves and share a status entry per module, which
 * stops a run or module from being moved again in the same call. Moves that clear provisional gap
 * colours end in one new gap completion.
 */
#include <algorithm>
#include <cmath>

#include "symbology/oned/deblur/lattice/lattice_search.h"

namespace quorvex::qcr {

namespace {

constexpr float kNearLimit = 10.0f;
constexpr float kRunRefinementOverlapShare = 0.3f;

// Here A stands for two modules and B for three, so 1 means narrow and 2 wide.
int FlagValue(const RunClass& c) { return c.likeA ? 1 : c.likeB ? 2 : 0; }

}  // namespace

bool LatticeSearchRun::RefineLatticeRuns() {
  std::vector<RunStatus> status(moduleCount_);
  BuildElementsFromModules();
  // The copy keeps the widths as they stood before any move; the loop below relies on it for its
  // counts while the grid changes.
  const std::vector<OnedDeblurBar> elements = bars_;
  bool changed = false;
  bool cleared = false;
  for (int colour : {1, 0}) {
    for (const OnedDeblurBar& element : elements) {
      // In these records elementIndex is used as the index of the module that holds the extreme,
      // which is also the key into status.
      const int p = element.elementIndex;
      if (element.colour != colour || !Exists(p) || status[p].handled || !modules_[p].IsAssigned()) continue;
      if (element.assignedCount <= 1) continue;
      const RunClass byLevel = ClassifyRunByLevel(p, 2, 3);
      const RunClass byArea = ClassifyRunByArea(p, 2, 3, false);
      const int fl = FlagValue(byLevel);
      const int fa = FlagValue(byArea);
      // One measure is enough when the other is silent, but a contradiction between them makes the
      // run neither narrow nor wide.
      const bool narrow = (fl == 1 && fa != 2) || (fl == 0 && fa == 1);
      const bool wide = (fl == 2 && fa != 1) || (fl == 0 && fa == 2);
      int decided = 0;
      if (narrow) {
        decided = 1;
      } else if (wide) {
        decided = 2;
      } else if ((byLevel.group == 1 && byArea.group == 2) || (byLevel.group == 2 && byArea.group == 1)) {
        // When the flags themselves contradict, the area wins; when only the weaker groups do, the
        // run stays undecided. Such a class moves nothing here and serves only the pair step
        // below.
        decided = (fl == 1 && fa == 2) || (fl == 2 && fa == 1) ? fa : 0;
      } else {
        decided = std::max(byLevel.group, byArea.group);
      }
      // A move earlier in this call may have given the run a module or taken one, so the run is walked as it now
      // stands; a run beside a module of unknown colour is refined as well.
      if (modules_[p].colour != -1) {
        const auto [first, last] = ColourRunBounds(p);
        if (wide && element.assignedCount < 3) {
          if (GrowLatticeRun(p, first, last, 0, -1, status, cleared) != 0) changed = true;
        } else if (narrow && element.assignedCount > 2) {
          if (ShrinkLatticeRun(p, first, last, 0, -1, status, cleared)) changed = true;
        }
      }
      if (!status[p].handled) status[p].group = decided;
    }
  }
  // The pair step starts from bars only, as each pair of neighbours holds exactly one. A bar of 2
  // classed as 3 beside a space of 3 classed as 2 becomes 3 and 2.
  for (int m = 0; m < moduleCount_; ++m) {
    const LatticeModule& module = modules_[m];
    if (!module.Has(module_flag::kAssigned) || module.colour == 0 || module.colour == -1) continue;
    if (status[m].handled || status[m].group == 0) continue;
    std::array<int, 2> outer{-1, -1};
    std::array<int, 2> bounds{m, m};
    const int r = ModuleRun(m, &outer, &bounds);
    if (r != 2 && r != 3) continue;
    for (int side = 0; side < 2; ++side) {
      // The peaked module beyond this side of the run.
      const int q = outer[side];
      // Classes are 1 or 2, so a sum of 3 means one run is narrow and the other wide.
      if (q < 0 || status[q].handled || status[q].group == 0 || status[q].group + status[m].group != 3) continue;
      const int rq = ModuleRun(q);
      bool moved = false;
      if (r == 2 && rq == 3 && status[m].group == 2) {
        moved = GrowLatticeRun(m, bounds[0], bounds[1], 1, side, status, cleared) != 0;
      } else if (r == 3 && rq == 2 && status[m].group == 1) {
        moved = ShrinkLatticeRun(m, bounds[0], bounds[1], 1, side, status, cleared);
      }
      if (moved) {
        changed = true;
        break;
      }
    }
  }
  // The cleared modules have no colour until this completion, which runs once, after the last
  // move, so that it sees the final runs.
  if (cleared) CompleteLatticeGaps();
  return changed;
}

void LatticeSearchRun::ClearProvisionalBeyond(int from, int step) {
  // Compares the whole flag word, so the walk stops at the first module that carries any other
  // bit.
  for (int k = from; Exists(k) && modules_[k].flags == module_flag::kGapFilled; k += step) {
    modules_[k].colour = -1;
    modules_[k].flags = 0;
  }
}

// Returns -1 or 1 for growth to the left or right and 0 when nothing moved. Mode 0 is a lone run,
// mode 1 a pair move, where forcedSide names the neighbour that must give the module.
int LatticeSearchRun::GrowLatticeRun(int e, int a, int b, int mode, int forcedSide, std::vector<RunStatus>& status,
                                     bool& cleared) {
  OnedDeblurBar leftRun;
  OnedDeblurBar rightRun;
  NeighbourRunsAsElements(a, b, leftRun, rightRun);
  const int colour = modules_[e].colour;
  const auto candidate = [&](int side) {
    const int m = side == 0 ? a - 1 : b + 1;
    const OnedDeblurBar& run = side == 0 ? leftRun : rightRun;
    if (!Exists(m)) return false;
    const LatticeModule& module = modules_[m];
    const int expected = Expected(m);
    if (expected != -1 && expected == module.colour) return false;
    // Taking the only module of a run that holds an extreme would make that element vanish.
    if (module.Has(module_flag::kAssigned) && run.assignedCount == 1) return false;
    constexpr int kProvisional =
        module_flag::kCompleted | module_flag::kGapFilled | module_flag::kFixed | module_flag::kShifted;
    if (module.Has(kProvisional)) return true;
    if (!module.Has(module_flag::kSplit)) return false;
    const int beyond = side == 0 ? a - 2 : b + 2;
    // In a pair move the two runs' classes already say where the module belongs, so a split-off module is taken
    // whatever lies beyond it; a lone wide run takes it only when the module beyond looks like the start of its own
    // element.
    if (mode == 1) return true;
    if (!Exists(beyond)) return false;
    const LatticeModule& next = modules_[beyond];
    if (!next.Has(module_flag::kAssigned) || next.Has(module_flag::kConfirmed)) return false;
    const int after = side == 0 ? beyond - 1 : beyond + 1;
    const bool differs = Exists(after) && modules_[after].colour != next.colour;
    const bool nearLimit =
        (next.colour == 0 || next.colour == 1) && std::fabs(ModuleLevel(beyond) - LimitOf(next.colour)) <= kNearLimit;
    return differs || nearLimit;
  };
  const bool left = candidate(0);
  const bool right = candidate(1);
  int side = -1;
  if (left && !right) {
    side = 0;
  } else if (right && !left) {
    side = 1;
  } else if (left && right) {
    // With both ends free, the module whose centre level is closer to the run's extreme is taken:
    // for extreme 180, left 150 and right 120 the left one. Equal distances leave the choice to
    // the chain shift.
    if (forcedSide >= 0) {
      side = forcedSide;
    } else {
      const float peak = PeakLevel(e);
      const float dl = std::fabs(ModuleLevel(a - 1) - peak);
      const float dr = std::fabs(ModuleLevel(b + 1) - peak);
      if (dl != dr) side = dl < dr ? 0 : 1;
    }
  }
  if (forcedSide >= 0 && side != forcedSide) return 0;
  const auto chainShift = [&] {
    // A chain shift moves more than this pair, so it is not tried when the side is forced. A
    // negative result means no shift; 0 and above are turned into the -1 and 1 of this method.
    if (forcedSide >= 0) return 0;
    const int shifted = ShiftChainForRun(a, b);
    return shifted < 0 ? 0 : shifted == 0 ? -1 : 1;
  };
  if (side < 0) return chainShift();
  const int m = side == 0 ? a - 1 : b + 1;
  const OnedDeblurBar& run = side == 0 ? leftRun : rightRun;
  // A neighbour run that is itself one element found wide gives no module away.
  const bool wideNeighbour = run.assignedCount > 0 && Exists(run.elementIndex) && status[run.elementIndex].group == 2;
  if (wideNeighbour || status[m].changed) return chainShift();
  if (modules_[m].Has(module_flag::kGapFilled)) {
    // The gap colours behind the taken module were chosen for the old border, so they are dropped
    // and filled anew; the walk starts past m, which gets its colour below.
    ClearProvisionalBeyond(side == 0 ? m - 1 : m + 1, side == 0 ? -1 : 1);
    cleared = true;
  }
  modules_[m].colour = colour;
  // Replaces the whole word. kShifted still passes as provisional in the candidate test, so it is
  // status.changed that keeps the module from being taken twice in this call.
  modules_[m].flags = module_flag::kShifted;
  status[m].changed = true;
  status[e].handled = true;
  if (Exists(run.elementIndex)) status[run.elementIndex].handled = true;
  return side == 0 ? -1 : 1;
}

// Three passes try ever weaker grounds for giving up an end module, and the pass that succeeds
// decides how the move is made: passes 0 and 2 recolour the end module, pass 1 moves the
// neighbour's extreme.
bool LatticeSearchRun::ShrinkLatticeRun(int e, int a, int b, int mode, int forcedSide, std::vector<RunStatus>& status,
                                        bool& cleared) {
  OnedDeblurBar leftRun;
  OnedDeblurBar rightRun;
  NeighbourRunsAsElements(a, b, leftRun, rightRun);
  const int colour = modules_[e].colour;
  const float peak = PeakLevel(e);
  std::array<bool, 2> flagged{false, false};
  std::array<int, 2> moveSource{-1, -1};
  int pass = 0;
  const auto endOf = [&](int side) { return side == 0 ? a : b; };
  const auto testSide = [&](int side, int pass) {
    const int m = endOf(side);
    const LatticeModule& module = modules_[m];
    const int expected = Expected(m);
    // An end whose colour the layout fixes, or which holds the extreme itself, cannot be given
    // away.
    if ((expected != -1 && expected == module.colour) || module.Has(module_flag::kAssigned)) return false;
    const OnedDeblurBar& run = side == 0 ? leftRun : rightRun;
    if (run.assignedCount == 0) return pass == 2 && module.Has(module_flag::kGapFilled);
    if (pass == 0) {
      int lastAssigned = -1;
      for (int k = run.startPixel; k <= run.endPixel; ++k) {
        if (!modules_[k].Has(module_flag::kAssigned)) continue;
        // An unconfirmed extreme next door is reason enough, since its run may well be wider than
        // it was laid.
        if (!modules_[k].Has(module_flag::kConfirmed)) return true;
        lastAssigned = k;
      }
      if (mode == 1 && lastAssigned >= 0) {
        // In a pair move the end module also goes over when its level lies closer to the
        // neighbour's extreme than to that of its own run.
        const float level = ModuleLevel(m);
        return std::fabs(level - PeakLevel(lastAssigned)) < std::fabs(level - peak);
      }
      return false;
    }
    if (pass == 1) {
      if (run.assignedCount != 1) return false;
      const int s = run.startPixel;
      const LatticeModule& single = modules_[s];
      const int fixedColour = Expected(s);
      if (!single.Has(module_flag::kConfirmed) || (fixedColour != -1 && fixedColour == single.colour)) return false;
      std::vector<ModuleOverlap> cands;
      Candidates(single.peakPosition, cands);
      float own = 1.0f;
      float mine = -1.0f;
      for (const ModuleOverlap& o : cands) {
        if (o.first == s) own = o.second / pitch_;
        if (o.first == m) mine = o.second / pitch_;
      }
      // The neighbour's extreme must reach into this run by more than 0.3 of its overlap with its
      // own module: with a pitch of 4 and overlaps of 3 and 1 samples, 0.25 exceeds 0.225.
      if (!(mine > kRunRefinementOverlapShare * own)) return false;
      moveSource[side] = s;
      return true;
    }
    return module.Has(module_flag::kGapFilled);
  };
  for (pass = 0; pass < 3; ++pass) {
    flagged = {testSide(0, pass), testSide(1, pass)};
    if (forcedSide >= 0) {
      flagged[1 - forcedSide] = false;
      if (flagged[forcedSide]) break;
    } else if (flagged[0] || flagged[1]) {
      break;
    }
  }
  if (pass == 3) {
    pass = 2;
    if (forcedSide >= 0) flagged[1 - forcedSide] = false;
  }
  int side = -1;
  if (flagged[0] && !flagged[1]) {
    side = 0;
  } else if (flagged[1] && !flagged[0]) {
    side = 1;
  } else if (flagged[0] && flagged[1]) {
    // A neighbour of a single module is preferred over a wider one. Otherwise the end whose level
    // lies farther from the run's extreme is given up, and equal distances leave the run as it is.
    if (leftRun.assignedCount < 2 && rightRun.assignedCount > 1) {
      side = 0;
    } else if (leftRun.assignedCount >= 2 && rightRun.assignedCount <= 1) {
      side = 1;
    } else {
      const float dl = std::fabs(ModuleLevel(a) - peak);
      const float dr = std::fabs(ModuleLevel(b) - peak);
      if (dl != dr) side = dl > dr ? 0 : 1;
    }
  }
  if (side < 0) return false;
  const OnedDeblurBar& run = side == 0 ? leftRun : rightRun;
  if (pass == 1) {
    const int s = moveSource[side];
    if (s < 0 || !modules_[s].IsAssigned()) return false;
    const int to = FindAlternativeModule(s);
    if (to < 0) return false;
    MoveModuleContent(s, to);
    status[e].handled = true;
    status[to].handled = true;
    const int step = side == 0 ? -1 : 1;
    // The next extreme beyond the moved one is settled as well, as its run borders the module just
    // vacated.
    for (int k = s + step; Exists(k); k += step) {
      if (modules_[k].IsAssigned() && k != to) {
        status[k].handled = true;
        break;
      }
    }
    return true;
  }
  // A neighbour already found narrow must not be widened.
  if (Exists(run.elementIndex) && status[run.elementIndex].group == 1) return false;
  const int t = endOf(side);
  // Only the colour changes and the flags stay, unlike in growth.
  modules_[t].colour = 1 - colour;
  status[t].changed = true;
  if (pass == 2) {
    ClearProvisionalBeyond(side == 0 ? t - 1 : t + 1, side == 0 ? -1 : 1);
    cleared = true;
  }
  status[e].handled = true;
  const int next = side == 0 ? e - 1 : e + 1;
  if (Exists(next)) status[next].handled = true;
  return true;
}

}  // namespace quorvex::qcr
