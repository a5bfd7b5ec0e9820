/*
 * Decides which module colours can be relied on. An assigned module whose level clears the limits
 * is confirmed, while a weak one is tested against plateaus, neighbours and layout and may move to
 * an adjacent module. Confirm drives up to two passes; each recomputes the limits from narrow_ and
 * wide_, and the gap filling at its end moves samples between those lists, which is how the first
 * pass influences the second. The later methods use the flags or limits left behind to mark layout
 * conflicts, measure fill levels and add work records to characters with too few assigned modules.
 */
#include <algorithm>
#include <cmath>

#include "symbology/oned/deblur/lattice/lattice_search.h"

namespace quorvex::qcr {

namespace {

constexpr float kConfirmationSharpRatio = 0.7f;
constexpr float kConfirmationPlateauShare = 1.5f;
constexpr float kMoveOverlapShare = 0.5f;
constexpr float kFillSpreadShare = 0.3f;
constexpr float kFillEdgeFloor = 0.2f;
constexpr float kFillEdgeStrong = 1.0f;
constexpr int kConfirmationCharacterElements = 4;
constexpr int kConfirmPasses = 2;

// Elements alternate in colour starting with dark, so element 0 gives 1 (dark) and element 5 gives
// 0 (light).
int ConfirmationColourOfElement(int elementIndex) { return elementIndex % 2 == 0 ? 1 : 0; }

}  // namespace

// Fills of the first pass are provisional. If there were any, their colours and the kConfirmed
// flags are taken back, while moved assignments and the changes to narrow_ and wide_ stay, so the
// second pass judges with new limits. The last pass breaks out before this reset, so its fills and
// flags are the result.
void LatticeSearchRun::Confirm() {
  for (int pass = 0; pass < kConfirmPasses; ++pass) {
    const bool changed = ConfirmPass();
    if (!changed || pass + 1 == kConfirmPasses) break;
    for (LatticeModule& module : modules_) {
      if (module.Has(module_flag::kFilled)) {
        module.colour = -1;
        module.flags = 0;
      } else {
        module.flags &= ~module_flag::kConfirmed;
      }
    }
  }
}

// All limits are set before any module is judged, because ConfirmOrMoveWeakModule reads them.
// Returns true only when a gap was filled; moving an assignment does not by itself ask for another
// pass.
bool LatticeSearchRun::ConfirmPass() {
  darkLimit_ = LatticeLevelLimit(narrow_[1], wide_[1], 1, darkRatio_, lightRatio_);
  lightLimit_ = LatticeLevelLimit(narrow_[0], wide_[0], 0, darkRatio_, lightRatio_);
  std::array<std::vector<IndexedValue>, 2> plateaus;
  for (int m = 0; m < moduleCount_; ++m) {
    LatticeModule& module = modules_[m];
    if (IsGuard(m)) {
      // Guard colours follow from the index alone: even modules are dark, odd ones light, whatever
      // was measured there.
      module.colour = m % 2 == 0 ? 1 : 0;
      plateaus[module.colour].emplace_back(m, static_cast<float>(plateau_[m]));
      continue;
    }
    if (!module.IsAssigned() || (module.colour != 0 && module.colour != 1)) continue;
    const int k = module.colour;
    const float level = PeakLevel(m);
    const bool weak = k == 1 ? level < darkLimit_ : level > lightLimit_;
    // A neighbour of the same colour suggests an element wider than one module, whose long plateau
    // would distort the median of the narrow ones.
    const bool sameNeighbour =
        (Exists(m - 1) && modules_[m - 1].colour == k) || (Exists(m + 1) && modules_[m + 1].colour == k);
    if (weak && !sameNeighbour) plateaus[k].emplace_back(m, static_cast<float>(plateau_[m]));
  }
  for (int c = 0; c < 2; ++c) plateauLimit_[c] = kConfirmationPlateauShare * MedianLevel(plateaus[c]);
  for (int m = 0; m < moduleCount_; ++m) {
    if (IsGuard(m)) {
      modules_[m].flags |= module_flag::kConfirmed;
      continue;
    }
    if (modules_[m].IsAssigned()) ConfirmOrMoveWeakModule(m);
  }
  // Both calls are made before their results are combined; joining the calls themselves with ||
  // would skip the second after a success in the first.
  const bool first = FillGapsBetweenConfirmed(true);
  const bool second = FillGapsBetweenConfirmed(false);
  return first || second;
}

// Ends in one of two ways: the module is confirmed where it is, or its assignment moves to the
// neighbour that the peak overlaps almost as well. A move needs a layout contradiction, so a weak
// module without one is still confirmed.
void LatticeSearchRun::ConfirmOrMoveWeakModule(int m) {
  LatticeModule& module = modules_[m];
  const int k = module.colour;
  if (k != 0 && k != 1) return;
  // The parity of the element outranks the module's own colour in the level test; the colour
  // serves only when no element is linked.
  const int elementColour = module.elementIndex >= 0 ? ConfirmationColourOfElement(module.elementIndex) : k;
  const float level = PeakLevel(m);
  const bool weak = elementColour == 1 ? level < darkLimit_ : level > lightLimit_;
  if (!weak) {
    module.flags |= module_flag::kConfirmed;
    return;
  }
  // Above this ratio a weak level can be excused by a long plateau, or by an uncoloured neighbour
  // whose level fits the same colour.
  if (RatioOf(k) > kConfirmationSharpRatio) {
    if (plateau_[m] > plateauLimit_[k]) {
      module.flags |= module_flag::kConfirmed;
      return;
    }
    for (int nb : {m - 1, m + 1}) {
      if (!Exists(nb) || modules_[nb].colour != -1) continue;
      const float l = ModuleLevel(nb);
      if (k == 1 ? l > narrowDarkFloor_ : l < narrowLightCeiling_) {
        module.flags |= module_flag::kConfirmed;
        return;
      }
    }
  }
  std::vector<ModuleOverlap> cands;
  Candidates(module.peakPosition, cands);
  int moveTo = -1;
  if (cands.size() >= 2 && (cands[0].first == m || cands[1].first == m)) {
    const int v = cands[0].first == m ? cands[1].first : cands[0].first;
    const int larger = std::max(cands[0].second, cands[1].second);
    const int smaller = std::min(cands[0].second, cands[1].second);
    const int character = CharacterOf(m);
    int first = 0;
    int last = 0;
    // The peak must be ambiguous: overlaps of 10 and 6 qualify because 6 > 5, overlaps of 10 and 5
    // do not. The target must be unassigned, so a move cannot overwrite another assignment.
    if (smaller > kMoveOverlapShare * larger && !modules_[v].Has(module_flag::kAssigned) &&
        IsEanDataCharacter(character, format_) && CharacterRange(character, first, last)) {
      const int lo = std::min(m, v);
      const int hi = std::max(m, v);
      // For a character on modules 3 to 9, the inside pairs are (3,4) and (8,9), and the
      // straddling pairs are (2,3) and (9,10).
      const bool inside = (lo == first && hi == first + 1) || (lo == last - 1 && hi == last);
      const bool straddles = (lo == first - 1 && hi == first) || (lo == last && hi == last + 1);
      if (hi == lo + 1 && (inside || straddles)) {
        // Light-then-dark inside a left-half character's edge, and the reverse across it.
        const bool lightFirst = IsLeftHalf(character) == inside;
        const int expectLo = lightFirst ? 0 : 1;
        const int expectHi = 1 - expectLo;
        const bool contradicts = (modules_[lo].colour != -1 && modules_[lo].colour != expectLo) ||
                                 (modules_[hi].colour != -1 && modules_[hi].colour != expectHi);
        if (contradicts) moveTo = v;
      }
    }
  }
  if (moveTo < 0) {
    module.flags |= module_flag::kConfirmed;
    return;
  }
  CopyAssignment(m, moveTo);
  modules_[moveTo].flags |= module_flag::kConfirmed;
  // The reference points at the module being cleared, so the element index is saved first and
  // restored afterwards; the vacated module keeps its link to the element.
  const int element = module.elementIndex;
  ClearModule(m);
  module.elementIndex = element;
}

// Colours a single uncoloured module between two confirmed modules of opposite colour by widening
// one of them. A filled module gets kFilled but not kConfirmed, so it cannot support the next
// fill.
bool LatticeSearchRun::FillGapsBetweenConfirmed(bool aloneOnly) {
  bool changed = false;
  for (int u = 1; u + 1 < moduleCount_; ++u) {
    if (modules_[u].colour != -1) continue;
    const LatticeModule& left = modules_[u - 1];
    const LatticeModule& right = modules_[u + 1];
    if (aloneOnly && (left.colour == -1 || right.colour == -1)) continue;
    if (!left.Has(module_flag::kConfirmed) || !right.Has(module_flag::kConfirmed)) continue;
    if (left.colour == right.colour || left.colour == -1 || right.colour == -1) continue;
    // The neighbour whose peak level lies closer to its colour's limit is widened, the left one on
    // a tie. A colour known from the layout overrides this choice.
    const auto difference = [&](int q) { return std::fabs(LimitOf(modules_[q].colour) - PeakLevel(q)); };
    int q = difference(u - 1) <= difference(u + 1) ? u - 1 : u + 1;
    const int expected = Expected(u);
    if (expected != -1) q = modules_[u - 1].colour == expected ? u - 1 : u + 1;
    const int colour = modules_[q].colour;
    modules_[u].colour = colour;
    modules_[u].flags = module_flag::kFilled;
    auto& narrow = narrow_[colour];
    const auto at = std::find_if(narrow.begin(), narrow.end(), [&](const IndexedValue& e) { return e.first == q; });
    // The widened element is no longer one module wide, so its sample moves from the narrow to the
    // wide list and shifts the limits of a following pass.
    if (at != narrow.end()) {
      wide_[colour].push_back(*at);
      narrow.erase(at);
    }
    changed = true;
  }
  return changed;
}

// A confirmed module that contradicts the layout is flagged together with one confirmed neighbour
// whose element has the expected colour. The right neighbour is tried first, and without such a
// neighbour nothing is flagged.
void LatticeSearchRun::MarkLayoutConflicts() {
  for (int m = 0; m < moduleCount_; ++m) {
    LatticeModule& module = modules_[m];
    const int expected = Expected(m);
    if (!module.Has(module_flag::kConfirmed) || expected == -1 || expected == module.colour) continue;
    for (int j : {m + 1, m - 1}) {
      if (!Exists(j) || !modules_[j].Has(module_flag::kConfirmed) || modules_[j].elementIndex < 0) continue;
      if (ConfirmationColourOfElement(modules_[j].elementIndex) != expected) continue;
      module.flags |= module_flag::kConflict;
      modules_[j].flags |= module_flag::kConflict;
      break;
    }
  }
}

void LatticeSearchRun::MeasureFillLevels() {
  std::array<std::vector<float>, 2> levels;
  for (int m = 0; m < moduleCount_; ++m) {
    const LatticeModule& module = modules_[m];
    if (!module.IsAssigned() || (module.colour != 0 && module.colour != 1)) continue;
    // Without strong guards only confirmed modules count, so doubtful assignments cannot shift the
    // mean.
    if (!owner_.m_strongGuards && !module.Has(module_flag::kConfirmed)) continue;
    levels[module.colour].push_back(PeakLevel(m));
  }
  for (int c = 0; c < 2; ++c) {
    if (levels[c].empty()) {
      // The index is reversed against the colour: dark is stored at 0 and light at 1. A colour
      // without samples gets -1.
      fill_[c == 1 ? 0 : 1] = -1.0f;
      continue;
    }
    float sum = 0;
    for (float v : levels[c]) sum += v;
    const float mean = sum / static_cast<float>(levels[c].size());
    const auto [lo, hi] = std::minmax_element(levels[c].begin(), levels[c].end());
    // The mean is shifted towards the other colour by a share of the range. Dark levels 200, 220
    // and 240 have mean 220 and range 40, so the stored level is 220 - 12 = 208.
    const float spread = kFillSpreadShare * (*hi - *lo);
    fill_[c == 1 ? 0 : 1] = c == 1 ? mean - spread : mean + spread;
  }
}

// Tops up data characters that have at most three assigned modules, taking the strongest work
// records first and stopping at four.
void LatticeSearchRun::FillCharactersFromWork() {
  for (int character = 0; character < EanCharacterCount(format_); ++character) {
    int first = 0;
    int last = 0;
    if (!IsEanDataCharacter(character, format_) || !CharacterRange(character, first, last)) continue;
    const auto assignedCount = [&] {
      int count = 0;
      for (int m = first; m <= last; ++m)
        if (modules_[m].IsAssigned()) ++count;
      return count;
    };
    if (assignedCount() > 3) continue;
    const int from = modules_[first].firstPixel;
    const int to = modules_[last].lastPixel;
    std::vector<int> cands;
    for (size_t j = 0; j < work_.size(); ++j) {
      const OnedDeblurBar& w = work_[j];
      // Stopping here relies on work_ being ordered by peak position.
      if (w.peakPosition > to) break;
      if (w.peakPosition <= from || w.peakPosition >= to) continue;
      const float g1 = G(w.startPixel);
      const float g2 = G(w.endPixel);
      // The two ends must have G values of opposite sign, the weaker above 0.2 in size and the
      // stronger above 1.0.
      if (!(g1 * g2 < 0)) continue;
      if (std::min(std::fabs(g1), std::fabs(g2)) <= kFillEdgeFloor) continue;
      if (std::max(std::fabs(g1), std::fabs(g2)) <= kFillEdgeStrong) continue;
      cands.push_back(static_cast<int>(j));
    }
    const auto strength = [&](int j) {
      // Strength is cut to a whole number, so 3.9 and 3.1 tie and the stable sort keeps them in
      // work_ order.
      return static_cast<int>(std::min(std::fabs(G(work_[j].startPixel)), std::fabs(G(work_[j].endPixel))));
    };
    std::stable_sort(cands.begin(), cands.end(), [&](int x, int y) { return strength(x) > strength(y); });
    for (int j : cands) {
      if (assignedCount() >= kConfirmationCharacterElements) break;
      const OnedDeblurBar& w = work_[j];
      const int c = ConfirmationColourOfElement(w.elementIndex);
      const float level = P(w.peakPosition);
      if (c == 1 ? level < darkLimit_ : level > lightLimit_) continue;
      std::vector<ModuleOverlap> around;
      Candidates(w.peakPosition, around);
      if (around.empty()) continue;
      const int best = around.front().first;
      LatticeModule& module = modules_[best];
      if (module.IsAssigned()) continue;
      bool blocked = false;
      for (int nb : {best - 1, best + 1})
        if (Exists(nb) && modules_[nb].IsAssigned() && modules_[nb].colour == c) blocked = true;
      // A neighbouring candidate peaking inside the same module means two records compete for it,
      // so neither is forced in. The lookup uses elementIndex as a position in work_.
      for (int s : {w.elementIndex - 1, w.elementIndex + 1}) {
        if (std::find(cands.begin(), cands.end(), s) == cands.end()) continue;
        const int x = work_[s].peakPosition;
        if (x > module.firstPixel && x < module.lastPixel) blocked = true;
      }
      if (blocked) continue;
      module.colour = c;
      module.peakPosition = w.peakPosition;
      module.flags = module_flag::kAssigned;
      module.edgeStart = w.startPixel;
      module.edgeEnd = w.endPixel;
      map_[best] = w.elementIndex;
    }
  }
}

}  // namespace quorvex::qcr
