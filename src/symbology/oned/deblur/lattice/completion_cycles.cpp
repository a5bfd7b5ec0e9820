/*
 * Corrects the module colours in up to three cycles and then offers checks on the result. Each
 * cycle of RunCompletionCycles tests single modules, then confirmed pairs two apart, then whole
 * runs, cleans characters with a wrong run count and has CompleteLatticeColours refill what was
 * cleared. The rules work on modules_ in place, so each sees what the previous one changed, while
 * cycleMarks_ and provisionalCleared_ carry notes within one cycle. Three predicates look for
 * colours or records at odds with the levels, and Verdict counts the characters that read as
 * digits.
 */
#include <algorithm>
#include <cmath>

#include "symbology/oned/deblur/lattice/lattice_search.h"
#include "symbology/oned/formats/symbologies.h"

namespace quorvex::qcr {

namespace {

constexpr int kCycles = 3;
constexpr int kRunRuleCycles = 2;
constexpr float kWeakDarkMargin = 10.0f;
constexpr float kLooseRatio = 0.8f;
constexpr float kRephaseMargin = 25.0f;
constexpr float kFourModuleMargin = 40.0f;
constexpr int kDigitSets = 10;  // values of set A; set B counts from 10
constexpr int kCompletionCyclesCharacterElements = 4;
constexpr float kVerdictShare = 0.7f;
constexpr int kLoneBarNeighbours = 2;
// Flags of colours that were filled in rather than taken from an extreme; ApplyWantedColour
// overwrites such modules without further conditions.
constexpr int kSoftFlags =
    module_flag::kGapFilled | module_flag::kCompleted | module_flag::kFixed | module_flag::kSplit;

// Elements alternate from a bar at index 0, so even indices are bars; a negative index means the
// module holds no element.
bool HoldsBar(const LatticeModule& m) { return m.elementIndex >= 0 && m.elementIndex % 2 == 0; }

// Gives a neighbour a colour: the bit joins its flags, or replaces them when the colour changes.
void ForceColour(LatticeModule& m, int colour, int bit) {
  if (m.colour == colour) {
    m.flags |= bit;
  } else {
    m.colour = colour;
    m.flags = bit;
  }
}

}  // namespace

// Returns the first and last module of a chain of confirmed bars spaced two apart. With confirmed
// bars at 4, 6 and 8 and m = 6 the result is {4, 8}. Module m itself is not tested, and a bar with
// no such neighbour gives lo == hi.
std::array<int, 2> LatticeSearchRun::AlternatingBarRun(int m) const {
  const auto inRun = [&](int k) {
    return Exists(k) && HoldsBar(modules_[k]) && modules_[k].Has(module_flag::kConfirmed);
  };
  int lo = m;
  while (inRun(lo - 2)) lo -= 2;
  int hi = m;
  while (inRun(hi + 2)) hi += 2;
  return {lo, hi};
}

// Tells whether the bars around m stand isolated enough for their phase to be flipped by
// RephaseAlternatingRun, which callers invoke only after this returns true.
bool LatticeSearchRun::IsLoneBarModuleRun(int m) const {
  for (int nb : {m - 1, m + 1})
    if (Exists(nb) && modules_[nb].Has(module_flag::kAssigned) && HoldsBar(modules_[nb])) return false;
  int first = 0;
  int last = 0;
  if (CharacterRange(CharacterOf(m), first, last)) {
    int count = 0;
    for (int k = first; k <= last; ++k) {
      if (k == m) continue;
      // Direct neighbours count whatever they hold. Inside a character they already make two, so
      // one further module with a bar extreme gives three and rejects the run.
      if (std::abs(k - m) == 1 || (modules_[k].peakPosition >= 1 && HoldsBar(modules_[k]))) ++count;
    }
    if (count > kLoneBarNeighbours) return false;
  }
  const auto [lo, hi] = AlternatingBarRun(m);
  // The chain ended at these modules because they are not confirmed bars; a bar merely assigned
  // there would clash with the flipped pattern.
  for (int beyond : {lo - 2, hi + 2})
    if (Exists(beyond) && HoldsBar(modules_[beyond]) && modules_[beyond].Has(module_flag::kAssigned)) return false;
  if (lo == hi) return true;
  // A run that reaches an end of the grid has no module outside it there; the end module stands in for it.
  return CharacterOf(std::max(lo - 1, 0)) != CharacterOf(std::min(hi + 1, moduleCount_ - 1));
}

// Inverts an alternating chain: its bar modules become 0 and the modules between them 1. At either
// outer end the extreme may also be given up and the inversion carried on outwards. For a chain of
// one module both sides are outer ends.
void LatticeSearchRun::RephaseAlternatingRun(int m) {
  const auto [lo, hi] = AlternatingBarRun(m);
  for (int k = lo; k <= hi; k += 2) {
    modules_[k].colour = 0;
    modules_[k].flags |= module_flag::kRephased;
    for (int step : {-1, 1}) {
      const int j = k + step;
      if (!Exists(j)) continue;
      const bool outer = (step < 0 && k == lo) || (step > 0 && k == hi);
      if (!outer) {
        modules_[j].colour = 1;
        modules_[j].flags |= module_flag::kRephased;
        continue;
      }
      // Past the end, the flip goes on only if the outside module's level can pass for colour 1;
      // otherwise that side stays as it is.
      if (!(ModuleLevel(j) > lightLimit_ - kRephaseMargin)) continue;
      const bool wasConfirmed = modules_[j].Has(module_flag::kConfirmed);
      // The end module gives up its extreme, since the outside module j now takes colour 1 in its
      // place.
      modules_[k].peakPosition = 0;
      modules_[k].flags &= ~module_flag::kAssigned;
      modules_[j].colour = 1;
      modules_[j].flags |= module_flag::kRephased;
      int j2 = j + step;
      if (!Exists(j2)) continue;
      modules_[j2].colour = 0;
      modules_[j2].flags |= module_flag::kRephased;
      // A confirmed j was a one-module element, so its confirmation passes on to j2, the module
      // after j is set to 1, and the walk ends there.
      if (wasConfirmed) {
        modules_[j2].flags |= module_flag::kConfirmed;
        if (Exists(j2 + step)) {
          modules_[j2 + step].colour = 1;
          modules_[j2 + step].flags |= module_flag::kRephased;
        }
        continue;
      }
      // Pushes the alternation outwards while it leaves a run of two or more without an assigned
      // module. After j2 = 0 with 0 behind it, that module becomes 1; if a 1 follows, the one
      // after becomes 0, and so on.
      while (Exists(j2 + step)) {
        const int colour = modules_[j2].colour;
        int length = 0;
        bool assigned = false;
        for (int x = j2; Exists(x) && modules_[x].colour == colour; x += step) {
          ++length;
          if (modules_[x].IsAssigned()) assigned = true;
        }
        // A run of one already alternates, and a run with an assigned module is backed by an
        // extreme, so neither is broken up.
        if (length < 2 || assigned) break;
        modules_[j2 + step].colour = 1 - colour;
        j2 += step;
      }
    }
  }
}

// Tries to give module m colour w, from the cases that explain the clash by a shifted chain to
// those that move a single element. The first case that applies ends the search; the return value
// says whether anything was changed.
bool LatticeSearchRun::ApplyWantedColour(int m, int w) {
  LatticeModule& module = modules_[m];
  for (int nb : {m + 1, m - 1}) {
    if (!Exists(nb) || !module.Has(module_flag::kConfirmed) || !modules_[nb].Has(module_flag::kConfirmed)) continue;
    const int e = modules_[nb].elementIndex;
    // Two confirmed modules side by side, where the neighbour's element has the colour wanted at
    // m, suggest the chain sits one module off. Of the two, the one coloured 1 is taken as the bar
    // to rephase.
    if (e < 0 || (e % 2 == 0 ? 1 : 0) != w) continue;
    const int x = module.colour == 1 ? m : nb;
    if (!IsLoneBarModuleRun(x)) continue;
    RephaseAlternatingRun(x);
    return true;
  }
  if (module.Has(kSoftFlags) || module.colour == -1) {
    module.colour = w;
    module.flags |= module_flag::kRephased;
    return true;
  }
  // A bar whose peak barely reaches the dark limit, or misses it, is weak evidence, so its whole
  // chain is flipped instead of this module alone.
  if (module.colour == 1 && module.IsAssigned() && PeakLevel(m) < darkLimit_ + kWeakDarkMargin &&
      IsLoneBarModuleRun(m)) {
    RephaseAlternatingRun(m);
    return true;
  }
  // A filled module got its colour from the element beside it, so that neighbouring bar is the one
  // to rephase.
  if (module.Has(module_flag::kFilled)) {
    for (int nb : {m - 1, m + 1}) {
      if (!Exists(nb) || modules_[nb].colour != 1 || !modules_[nb].Has(module_flag::kConfirmed)) continue;
      if (!IsLoneBarModuleRun(nb)) continue;
      RephaseAlternatingRun(nb);
      return true;
    }
  }
  const bool darkAssignedNeighbour =
      (Exists(m - 1) && modules_[m - 1].colour == 1 && modules_[m - 1].Has(module_flag::kAssigned)) ||
      (Exists(m + 1) && modules_[m + 1].colour == 1 && modules_[m + 1].Has(module_flag::kAssigned));
  if (module.colour == 0 && module.IsAssigned() && !darkAssignedNeighbour) {
    // Must be read before the flags are written, because the next lines set kConfirmed themselves.
    const bool wasConfirmed = module.Has(module_flag::kConfirmed);
    module.colour = w;
    module.flags |= module_flag::kRephased | module_flag::kConfirmed;
    for (int nb : {m - 1, m + 1}) {
      if (!Exists(nb)) continue;
      ForceColour(modules_[nb], 1 - w, module_flag::kFilled);
      if (wasConfirmed) modules_[nb].flags |= module_flag::kConfirmed;
    }
    if (wasConfirmed) {
      // With m = 10 and w = 1, modules 9 and 11 have become 0; if m had been confirmed, 8 and 12
      // are now set to 1 so that the alternation holds over five modules.
      for (int two : {m - 2, m + 2}) {
        if (!Exists(two)) continue;
        modules_[two].colour = w;
        modules_[two].flags = module_flag::kFilled;
      }
    }
    return true;
  }
  if (!module.IsAssigned() && module.Has(module_flag::kFilled)) {
    for (int step : {-1, 1}) {
      const int q = m + step;
      // A confirmed neighbour may move onto m if m is its own second choice. If the module behind
      // it is confirmed too, the move would open a gap in a settled pattern, so it is refused.
      if (!Exists(q) || !modules_[q].Has(module_flag::kConfirmed) || FindAlternativeModule(q) != m) continue;
      if (Exists(q + step) && modules_[q + step].Has(module_flag::kConfirmed)) continue;
      MoveToAlternativeModule(q, m);
      // Tells CleanCharacters that the module took an extreme in this cycle, which makes it clear
      // the character's provisional colours even if the run count is right.
      cycleMarks_[m] = 1;
      return true;
    }
    return false;
  }
  if (module.IsAssigned()) {
    std::vector<ModuleOverlap> cands;
    Candidates(module.peakPosition, cands);
    // Looks at the best overlapping module other than m and at no further one. The extreme moves
    // there if that module has the same colour and no extreme of its own, and m is then free to
    // take w.
    for (size_t k = 0; k < cands.size() && k < 2; ++k) {
      const int v = cands[k].first;
      if (v == m) continue;
      if (modules_[v].colour == module.colour && !modules_[v].Has(module_flag::kAssigned)) {
        MoveModuleContent(m, v);
        modules_[m].colour = w;
        modules_[m].flags = module_flag::kFixed;
        return true;
      }
      break;
    }
  }
  return false;
}

// Derives a wanted colour for each module outside the guards. The layout comes first; without a
// clash there, a confirmed module is checked against its claim to be one module wide, which an
// equally coloured neighbour contradicts.
bool LatticeSearchRun::ApplyModuleRules() {
  bool changed = false;
  for (int m = 0; m < moduleCount_; ++m) {
    if (IsGuard(m)) continue;
    LatticeModule& module = modules_[m];
    const int e = Expected(m);
    int wanted = -1;
    if (e != -1 && module.colour != e) {
      wanted = e;
    } else if (module.Has(module_flag::kConfirmed)) {
      int same = -1;
      for (int nb : {m - 1, m + 1})
        if (Exists(nb) && modules_[nb].colour == module.colour && same < 0) same = nb;
      if (same < 0) continue;
      const RunClass c = ClassifyModuleRun(m);
      if (!c.likeA) {
        // The levels do not support a width of one, so the confirmation is dropped and the equal
        // neighbour may stand. This is not reported as a change.
        module.flags &= ~module_flag::kConfirmed;
        continue;
      }
      // The width of one holds, so one of the two colours is wrong; module m yields only if the
      // layout backs the neighbour.
      if (Agrees(same, modules_[same].colour) != 1) continue;
      wanted = 1 - module.colour;
    }
    if (wanted != -1 && ApplyWantedColour(m, wanted)) changed = true;
  }
  return changed;
}

// Resolves two confirmed modules of different colour with one module without an extreme between
// them. Whichever colour the middle takes, it widens one of the two to two modules, which
// contradicts its confirmation, so one of them has to move into the middle.
bool LatticeSearchRun::ApplyPairRule() {
  bool changed = false;
  for (int m = 0; m + 2 < moduleCount_; ++m) {
    if (IsGuard(m)) continue;
    const LatticeModule& left = modules_[m];
    const LatticeModule& right = modules_[m + 2];
    if (!left.Has(module_flag::kConfirmed) || !right.Has(module_flag::kConfirmed) || left.colour == right.colour ||
        left.colour == -1 || right.colour == -1 || modules_[m + 1].IsAssigned())
      continue;
    const bool leftConfirmed = Agrees(m, left.colour) == 1;
    const bool rightConfirmed = Agrees(m + 2, right.colour) == 1;
    int mover = -1;
    if (leftConfirmed != rightConfirmed) {
      // The module the layout does not back moves. If the layout backs both, neither does; if it
      // backs neither, the one whose level lies further from the opposite colour's fill level
      // moves, the right one on a tie.
      mover = leftConfirmed ? m + 2 : m;
    } else if (!leftConfirmed) {
      const float dl = std::fabs(ModuleLevel(m) - FillOf(1 - left.colour));
      const float dr = std::fabs(ModuleLevel(m + 2) - FillOf(1 - right.colour));
      mover = dl > dr ? m : m + 2;
    }
    if (mover < 0) continue;
    const int toward = mover == m ? 1 : -1;
    // The move can leave the same conflict behind it, so the walk goes away from the gap and
    // shifts each confirmed module by one, until one matches the layout, is not confirmed or has
    // another alternative.
    for (int pos = mover; Exists(pos) && Exists(pos + toward); pos -= toward) {
      const LatticeModule& module = modules_[pos];
      if (Expected(pos) == module.colour || !module.Has(module_flag::kConfirmed)) break;
      if (FindAlternativeModule(pos) != pos + toward) break;
      MoveToAlternativeModule(pos, pos + toward);
    }
    changed = true;
  }
  return changed;
}

// Compares the width of the run first..last with what the levels at p say about it. A run too
// narrow is given room or widened, a run too wide is cut down to p or has its extreme moved.
// Returns whether the lattice was changed.
bool LatticeSearchRun::ApplyRunRule(int p, int first, int last) {
  LatticeModule& module = modules_[p];
  const int colour = module.colour;
  const bool alone = first == last;
  const bool sameNeighbour = !alone;
  // A confirmed lone module whose peak lies at least 10 beyond its limit is left alone, provided
  // the colour's ratio is not above 0.8.
  if (module.Has(module_flag::kConfirmed) && !sameNeighbour && RatioOf(colour) <= kLooseRatio) {
    const float level = PeakLevel(p);
    if (colour == 1 ? level <= darkLimit_ - kWeakDarkMargin : level >= lightLimit_ + kWeakDarkMargin) return false;
  }
  const RunClass c = ClassifyModuleRun(p);
  // The extreme is dropped altogether: the module takes the opposite colour and loses both its
  // position and its record.
  if (c.beyondProjection) {
    module.colour = 1 - colour;
    module.flags = module_flag::kFixed;
    module.peakPosition = 0;
    map_[p] = -1;
    // Read after p has been recoloured, so for a lone module this is the new colour, the one that
    // now joins the runs on both sides.
    const int now = modules_[first].colour;
    std::array<int, 2> nearest{-1, -1};
    for (int side = 0; side < 2; ++side) {
      const int step = side == 0 ? -1 : 1;
      for (int k = p + step; Exists(k) && modules_[k].colour == now; k += step) {
        if (modules_[k].IsAssigned()) {
          nearest[side] = k;
          break;
        }
      }
    }
    // A merged run is one element and can keep one extreme, so the weaker of the two is dropped.
    // For colour 1 that is the lower level: of 140 and 170 the 140 goes. A tie drops the left one.
    if (nearest[0] >= 0 && nearest[1] >= 0) {
      const float l0 = PeakLevel(nearest[0]);
      const float l1 = PeakLevel(nearest[1]);
      const bool leftWeaker = now == 1 ? l0 <= l1 : l0 >= l1;
      const int weaker = leftWeaker ? nearest[0] : nearest[1];
      modules_[weaker].peakPosition = 0;
      modules_[weaker].flags = module_flag::kFixed;
      map_[weaker] = -1;
    }
    return true;
  }
  if (c.likeB && alone) {
    bool cleared = false;
    for (int step : {-1, 1}) {
      const int j = p + step;
      if (!Exists(j) || Agrees(j, modules_[j].colour) == 1) continue;
      const int flags = modules_[j].flags;
      // These are comparisons of the whole flag word, not bit tests: a module that also carries
      // another bit, such as kRephased, is kept.
      if (flags == module_flag::kSplit || flags == module_flag::kFixed || flags == module_flag::kCompleted ||
          flags == module_flag::kShifted) {
        modules_[j].colour = -1;
        modules_[j].flags = 0;
        cleared = true;
      } else if (flags == module_flag::kGapFilled) {
        ClearProvisionalBeyond(j, step);
        // A filled neighbour may be freed unless the module behind it is confirmed, since a
        // confirmed element there relies on its neighbours having the opposite colour.
        cleared = true;
      } else if (flags == module_flag::kFilled &&
                 !(Exists(j + step) && modules_[j + step].Has(module_flag::kConfirmed))) {
        modules_[j].colour = -1;
        modules_[j].flags = 0;
        cleared = true;
      }
    }
    // The freed modules stay unknown here; reporting a change makes the cycle call
    // CompleteLatticeColours, which colours them again.
    if (cleared) return true;
    // Nothing could be freed, so a confirmed neighbour is pushed one module outwards to make room,
    // if the layout does not back its present place.
    for (int step : {-1, 1}) {
      const int j = p + step;
      if (!Exists(j) || !modules_[j].Has(module_flag::kConfirmed) || Agrees(j, modules_[j].colour) == 1) continue;
      std::vector<ModuleOverlap> overlaps;
      CollectOverlappingModules(modules_, modules_[j].edgeStart, modules_[j].edgeEnd, overlaps);
      if (overlaps.size() < 2) continue;
      const int self = overlaps[0].first == j ? 0 : overlaps[1].first == j ? 1 : -1;
      if (self < 0) continue;
      const ModuleOverlap other = overlaps[1 - self];
      const bool confirmedOther =
          Agrees(other.first, modules_[other.first].colour) == 1 && modules_[other.first].colour != modules_[j].colour;
      if (other.first != j + step || confirmedOther) continue;
      // The outer module must hold more than half of the overlap of the present one: with 5 pixels
      // here and 3 there, 3 > 2.5 allows the move. Dividing both by the pitch does not change the
      // result.
      if (!(other.second / pitch_ > 0.5f * (overlaps[self].second / pitch_))) continue;
      MoveToAlternativeModule(j, other.first);
      return true;
    }
    return ShiftChainForRun(first, last) >= 0;
  }
  if (c.likeB) {
    module.flags &= ~module_flag::kConfirmed;
    return ExtendSingleModule(p, true);
  }
  if (!c.likeA || alone) return false;
  // Tells whether the run may be cut on one side of p. A neighbour of another colour needs no cut;
  // one with an extreme or the layout's support forbids it. Otherwise p needs the layout's
  // support, or the first element beyond must be assigned but not confirmed, so that it can still
  // absorb the module.
  const auto allows = [&](int step) {
    const int j = p + step;
    if (!Exists(j) || modules_[j].colour != colour) return true;
    if (modules_[j].Has(module_flag::kAssigned) || Agrees(j, colour) == 1) return false;
    if (Agrees(p, colour) == 1) return true;
    for (int k = j + step; Exists(k) && modules_[k].colour == 1 - colour; k += step)
      if (modules_[k].Has(module_flag::kAssigned)) return !modules_[k].Has(module_flag::kConfirmed);
    return false;
  };
  // Both cuts are needed before anything is written: p is confirmed as a one-module element and
  // its neighbours take the opposite colour.
  if (allows(-1) && allows(1)) {
    module.flags |= module_flag::kConfirmed;
    for (int nb : {p - 1, p + 1})
      if (Exists(nb)) ForceColour(modules_[nb], 1 - colour, module_flag::kFilled);
    return true;
  }
  std::vector<ModuleOverlap> cands;
  Candidates(module.peakPosition, cands);
  int v = -1;
  for (size_t k = 0; k < cands.size() && k < 2; ++k) {
    if (cands[k].first != p) {
      v = cands[k].first;
      break;
    }
  }
  if (v <= 0) return false;
  bool allowed = false;
  if (modules_[v].colour == colour) {
    // Points away from v, to the side that gains a module when the extreme moves off p.
    const int step = v > p ? -1 : 1;
    allowed = true;
    for (int k = p + step; Exists(k) && modules_[k].colour == 1 - colour; k += step) {
      if (modules_[k].IsAssigned() && !modules_[k].Has(module_flag::kConfirmed)) {
        allowed = true;
        break;
      }
      // A confirmed element ends the walk; the provisional modules before it decide.
      if (modules_[k].IsAssigned()) break;
      if (!modules_[k].Has(module_flag::kGapFilled)) allowed = false;
    }
  } else {
    if (Agrees(v, modules_[v].colour) == 1 || modules_[v].IsAssigned()) return false;
    allowed = true;
    const int lo = std::min(p, v);
    const int hi = std::max(p, v);
    for (int step : {-1, 1}) {
      int k = (step < 0 ? lo : hi) + step;
      while (Exists(k) && !modules_[k].IsAssigned()) k += step;
      // An element of the same colour right beside v would merge with the moved one. With p = 5
      // and v = 6, an assigned module 7 of that colour refuses the move.
      if (Exists(k) && std::abs(k - v) == 1 && modules_[k].colour == colour) allowed = false;
    }
  }
  if (!allowed) return false;
  module.flags |= module_flag::kConfirmed;
  const int b = MoveToAlternativeModule(p, -1);
  // No move took place, but p has been confirmed above, so this still counts as a change.
  if (b < 0) return true;
  for (int step : {-1, 1}) {
    bool assignedFirst = false;
    for (int k = b + step; Exists(k) && modules_[k].colour != modules_[b].colour; k += step)
      if (modules_[k].IsAssigned()) assignedFirst = true;
    if (assignedFirst) continue;
    // Colours filled into a gap from the old position no longer fit after the move. They are
    // cleared from two modules away, unless an extreme lies between, and the flag has the cycle
    // fill the gaps again.
    const int from = b + 2 * step;
    if (Exists(from) && modules_[from].flags == module_flag::kGapFilled) {
      ClearProvisionalBeyond(from, step);
      provisionalCleared_ = true;
    }
  }
  return true;
}

// Walks the runs of equal colour and applies ApplyRunRule to each that has a module to judge it
// by; unknown stretches are skipped.
bool LatticeSearchRun::ApplyRunRules() {
  bool changed = false;
  for (int first = 0; first < moduleCount_;) {
    const int colour = modules_[first].colour;
    int last = first;
    while (last + 1 < moduleCount_ && modules_[last + 1].colour == colour) ++last;
    // Taken before the rule runs, because the rule may recolour modules of this run and the scan
    // must still move forward.
    const int next = last + 1;
    if (colour == -1) {
      first = next;
      continue;
    }
    int p = -1;
    // With several extremes in one run the last one represents it.
    for (int k = first; k <= last; ++k)
      if (modules_[k].IsAssigned()) p = k;
    if (p < 0 && last - first + 1 == 2) {
      const float l0 = ModuleLevel(first);
      const float l1 = ModuleLevel(last);
      // In a run of two without an extreme, the module deeper in its colour stands for it: the
      // higher level for colour 1, the lower for colour 0.
      p = (colour == 1 ? l1 > l0 : l1 < l0) ? last : first;
    }
    if (p >= 0 && ApplyRunRule(p, first, last)) changed = true;
    first = next;
  }
  return changed;
}

// Resets provisional modules in data characters that are fully coloured but do not have four runs,
// or that took an extreme in this cycle. Returns whether a module was cleared.
bool LatticeSearchRun::CleanCharacters() {
  bool changed = false;
  for (int character = 0; character < EanCharacterCount(format_); ++character) {
    int first = 0;
    int last = 0;
    if (!IsEanDataCharacter(character, format_) || !CharacterRange(character, first, last)) continue;
    bool forced = false;
    bool unknown = false;
    int runs = 0;
    // The walk stops at the first module that decides: a module that took an extreme this cycle forces the clean-up
    // even when an unknown one follows it, and an unknown one before any such mark leaves the character as it is.
    for (int m = first; m <= last; ++m) {
      if (cycleMarks_[m] == 1) {
        forced = true;
        break;
      }
      if (modules_[m].colour == -1) {
        unknown = true;
        break;
      }
      if (m == first || modules_[m].colour != modules_[m - 1].colour) ++runs;
    }
    if (unknown || (runs == kCompletionCyclesCharacterElements && !forced)) continue;
    for (int m = first; m <= last; ++m) {
      LatticeModule& module = modules_[m];
      // Held modules, those with an extreme and those filled beside an element keep their colour
      // and serve as the anchors for the new completion.
      if (module.hold || module.peakPosition != 0 || module.Has(module_flag::kFilled)) continue;
      module.colour = -1;
      module.flags = 0;
      changed = true;
    }
  }
  return changed;
}

// The order matters: the module rules set the marks that CleanCharacters reads, and gaps are
// refilled before the run counts are taken. Marks and flag are reset at the start, so they never
// carry over into another cycle.
void LatticeSearchRun::RunCompletionCycles() {
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    std::fill(cycleMarks_.begin(), cycleMarks_.end(), 0);
    provisionalCleared_ = false;
    bool changed = ApplyModuleRules();
    if (ApplyPairRule()) changed = true;
    // The run rules are left out of the third cycle.
    if (cycle < kRunRuleCycles && ApplyRunRules()) changed = true;
    if (provisionalCleared_) CompleteLatticeGaps();
    if (CleanCharacters()) changed = true;
    if (!changed) {
      // With no rule firing, the refinement has the last word: if it changes nothing the lattice
      // is stable and the loop ends, otherwise the rules get another cycle.
      if (!RefineLatticeRuns()) break;
      continue;
    }
    for (int m = 0; m < moduleCount_; ++m) {
      // Last-resort colours are withdrawn so that they follow the corrected neighbours. The
      // equality test spares modules that a rule has since marked with a further flag.
      if (IsEanDataCharacter(CharacterOf(m), format_) && modules_[m].flags == module_flag::kCompleted) {
        modules_[m].colour = -1;
        modules_[m].flags = 0;
      }
    }
    CompleteLatticeColours();
  }
}

// Reports a conflict between record and colour: a bar with a peak above strongDark_ sitting on a
// module coloured 0.
bool LatticeSearchRun::StrongBarOnLightModule() const {
  for (int m = 0; m < moduleCount_; ++m) {
    const LatticeModule& module = modules_[m];
    if (module.colour == 0 && module.IsAssigned() && HoldsBar(module) && PeakLevel(m) > strongDark_) return true;
  }
  return false;
}

bool LatticeSearchRun::ColourContradictsLevel() const {
  for (int m = 0; m < moduleCount_; ++m) {
    const LatticeModule& module = modules_[m];
    // A module the colour completion split off between two of the same colour may keep that colour against its level
    // by design; only modules coloured otherwise are judged.
    if (module.IsAssigned() || module.Has(module_flag::kSplit)) continue;
    const float level = ModuleLevel(m);
    if ((module.colour == 0 && level > darkLimit_) || (module.colour == 1 && level < lightLimit_)) return true;
  }
  return false;
}

// Checks the finished records against the levels: first whether the assigned width suits the run
// class, then whether a four-module element is as deep as such a wide one should be.
bool LatticeSearchRun::RecordsContradictLevels() {
  const std::vector<OnedDeblurBar> records = bars_;
  for (const OnedDeblurBar& r : records) {
    const int e = r.elementIndex;
    if (!Exists(e)) continue;
    const float level = PeakLevel(e);
    // One-module guard elements skip the width test, and with strong guards set it is skipped for
    // all records.
    const bool oneGuardModule = r.assignedCount == 1 && IsGuard(e);
    if (!owner_.m_strongGuards && !oneGuardModule) {
      const RunClass c = ClassifyModuleRun(e);
      if ((c.likeA && r.assignedCount >= 2) || (c.likeB && r.assignedCount == 1)) return true;
    }
    if (r.assignedCount == 4) {
      std::vector<IndexedValue> a;
      std::vector<IndexedValue> b;
      GatherRunLevels(e, a, b, 1, 2, true, 5, nullptr);
      if (b.empty()) continue;
      std::sort(b.begin(), b.end(), [](const IndexedValue& x, const IndexedValue& y) { return x.second < y.second; });
      // A four-module bar should not fall far below the gathered levels. At level 150 with a
      // highest gathered level of 195, 195 - 40 = 155 exceeds 150 and the record is rejected; for
      // colour 0 the test is mirrored against the lowest level.
      if (r.colour == 1 && b.back().second - kFourModuleMargin > level) return true;
      if (r.colour == 0 && level > b.front().second + kFourModuleMargin) return true;
    }
  }
  return false;
}

// Returns 1 if enough data characters read as digits in one reading direction, else 0. The two
// directions are counted apart and the better one is used, so matches from both never add up.
int LatticeSearchRun::Verdict() const {
  std::array<int, 2> matches{0, 0};
  int dataCharacters = 0;
  for (int character = 0; character < EanCharacterCount(format_); ++character) {
    int first = 0;
    int last = 0;
    if (!IsEanDataCharacter(character, format_) || !CharacterRange(character, first, last)) continue;
    ++dataCharacters;
    const bool leftHalf = IsLeftHalf(character);
    std::vector<int> widths;
    // A left-half character has to begin with colour 0 and a right-half one with colour 1;
    // otherwise it is not read at all but still counts in the total.
    bool known = modules_[first].colour == (leftHalf ? 0 : 1);
    for (int m = first; m <= last && known; ++m) {
      if (modules_[m].colour == -1) known = false;
      if (m == first || modules_[m].colour != modules_[m - 1].colour) {
        widths.push_back(1);
      } else {
        ++widths.back();
      }
    }
    if (!known || static_cast<int>(widths.size()) != kCompletionCyclesCharacterElements) continue;
    std::vector<int> reversed(widths.rbegin(), widths.rend());
    for (int sense = 0; sense < 2; ++sense) {
      const std::vector<int>& w = sense == 0 ? widths : reversed;
      const int value = FindEanDigitPattern(w);
      // Left-half positions take both parities as they run and the right-half set reversed, and the other way round.
      const bool bothSets = leftHalf == (sense == 0);
      // In the forward sense a left-half character may match either set and a right-half one set A
      // alone; in the reversed sense the roles swap.
      if (value >= 0 && (bothSets || value < kDigitSets)) ++matches[sense];
    }
  }
  const int best = std::max(matches[0], matches[1]);
  // Six UPC-E characters are few enough that a single one read as a digit counts.
  const float enough = format_ == BF_UPC_E ? 0.0f : kVerdictShare * static_cast<float>(dataCharacters);
  // With twelve data characters the threshold is 0.7 * 12 = 8.4, so nine must match. The
  // comparison is strict, so without a single match the result is 0 in either case.
  return best > enough ? 1 : 0;
}

}  // namespace quorvex::qcr
