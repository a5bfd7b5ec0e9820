/*
 * Fits the modules of an EAN-13 or EAN-8 symbol onto a scan profile and decides which modules are
 * bars and which are spaces. The stages depend on their order: pixel grid and fixed layout colours
 * first, then level limits, placement of element extremes, narrow and wide levels with their
 * ratios, and finally completion of open colours and building of records. They communicate through
 * shared state, chiefly modules_ (colour, flags and extreme of a module), map_ (module to work
 * record) and displaced_ (elements that lost their module). A contradiction ends the run early,
 * and inconsistent records are removed from bars_. Colour 1 is a bar and has the higher profile
 * level.
 */
#include <algorithm>
#include <cmath>

#include "symbology/oned/deblur/lattice/lattice_search.h"

namespace quorvex::qcr {

namespace {

constexpr size_t kMinLatticeElements = 10;
// Module indices of the centre guard's middle module and of the first module after it.
constexpr int kEan13Pivot = 47;
constexpr int kEan8Pivot = 33;
// An element's edges must both be this steep, falling on one side and rising on the other, to set the first limits.
constexpr float kWellEdged = 0.2f;
// Both quantiles index an ascending list by truncation: of 10 bars, index 3 is the base of the bar
// floor, and of 10 spaces, index 6 is the base of the space ceiling.
constexpr float kBarFloorQuantile = 0.3f;
constexpr float kSpaceCeilingQuantile = 0.6f;
constexpr float kSpreadShare = 0.25f;
constexpr float kLevelGapStep = 20.0f;
constexpr float kKeepCandidateShare = 0.6f;
constexpr float kDistinctAverage = 10.0f;
constexpr float kDisplacedFar = 40.0f;
constexpr float kDisplacedNear = 20.0f;
constexpr float kNarrowMargin = 30.0f;
constexpr float kGuardContrast = 100.0f;
constexpr int kMinModulesForGuardTest = 6;
constexpr float kStrongDarkShare = 0.6f;
constexpr float kGridAssignmentSharpRatio = 0.5f;
constexpr float kKindLevelMargin = 40.0f;
constexpr float kPlateauMargin = 20.0f;

// Parity of the element index carries the kind: even elements are bars (1), odd ones spaces (0).
// Lists handed to this search must therefore alternate and start with a bar.
int GridAssignmentColourOfElement(int elementIndex) { return elementIndex % 2 == 0 ? 1 : 0; }

// 1 - clamp(num / den, 0, 1); a span of 0 beside the median leaves no contrast to speak of. A median outside the
// assigned levels (an empty list has median 0) turns the span negative and the ratio to 1.
float ContrastRatio(float num, float den) {
  if (den == 0) return 0.0f;
  return 1.0f - std::clamp(num / den, 0.0f, 1.0f);
}

}  // namespace

// bars_ is bound to the owner's m_bars, so clearing or filling it during the run changes the
// owner's result directly.
LatticeSearchRun::LatticeSearchRun(OneD_Debluring& owner, ModuleGrid& modules, std::vector<OnedDeblurBar>& work,
                                   std::vector<OnedDeblurBar>& lattice, LatticeSegment& segment)
    : owner_(owner),
      modules_(modules),
      work_(work),
      lattice_(lattice),
      bars_(owner.m_bars),
      segment_(segment),
      p_(owner.Projection()),
      g_(owner.Gradient()),
      format_(segment.format),
      moduleCount_(EanModuleCount(segment.format)) {}

// Gives a colour only outside the span of the two fill levels. With fill levels 60 and 180, a
// level of 200 is a bar, 40 is a space, and 120 or exactly 180 stays undecided (-1).
int LatticeSearchRun::LevelColour(float level) const {
  if (level > fill_[0] && level > fill_[1]) return 1;
  if (level < fill_[0] && level < fill_[1]) return 0;
  return -1;
}

// Resets the content but keeps firstPixel and lastPixel, which belong to the grid position, and
// leaves hold as it was. The map_ entry goes too, so that no work record stays tied to an empty
// module.
void LatticeSearchRun::ClearModule(int m) {
  LatticeModule& module = modules_[m];
  module.colour = -1;
  module.flags = 0;
  module.peakPosition = 0;
  module.elementIndex = -1;
  module.edgeStart = -1;
  module.edgeEnd = -1;
  map_[m] = -1;
}

// Copies content and map entry without the pixel range, because the target keeps its own place in
// the grid. The source is left filled, so a caller that means a move has to clear it afterwards.
void LatticeSearchRun::CopyAssignment(int from, int to) {
  const LatticeModule& source = modules_[from];
  LatticeModule& target = modules_[to];
  target.colour = source.colour;
  target.flags = source.flags;
  target.peakPosition = source.peakPosition;
  target.elementIndex = source.elementIndex;
  target.edgeStart = source.edgeStart;
  target.edgeEnd = source.edgeEnd;
  map_[to] = map_[from];
}

// Both ends of a record are inclusive, so a position shared by two records goes to the earlier
// one. Returns -1 when no record covers the position.
int LatticeSearchRun::WorkRecordHolding(int position) const {
  for (size_t j = 0; j < work_.size(); ++j)
    if (work_[j].startPixel <= position && position <= work_[j].endPixel) return static_cast<int>(j);
  return -1;
}

void OneD_Debluring::LatticeSearch(ModuleGrid& modules, std::vector<OnedDeblurBar>& work,
                                   std::vector<OnedDeblurBar>& bars, LatticeSegment& segment) {
  LatticeSearchRun(*this, modules, work, bars, segment).Run();
}

void LatticeSearchRun::Run() {
  modules_.assign(moduleCount_, LatticeModule{});
  // Sizing both tables comes before the early returns, so even a run that lays no grid leaves
  // modules_ with one blank entry per module.
  map_.assign(moduleCount_, -1);
  // The second pass hands over EAN-13 and EAN-8 only; a UPC-E grid is not laid.
  if (format_ != BF_EAN_13 && format_ != BF_EAN_8) return;
  if (lattice_.size() < kMinLatticeElements) return;
  // A segment whose element range leaves the element list, or whose ends give no positive pitch, lays no grid: the
  // range would be read past the list and the grid would place every module at one sample or at none.
  if (segment_.firstElement < 0 || segment_.lastElement >= static_cast<int>(lattice_.size()) ||
      segment_.firstElement > segment_.lastElement)
    return;
  if (!LayGrid()) return;
  for (int i = 0; i < moduleCount_; ++i) {
    // Colours dictated by the layout are entered before any element is placed, so the later level
    // lists can use these modules even if no extreme lands on them.
    const int colour = Expected(i);
    if (colour == 0 || colour == 1) {
      modules_[i].colour = colour;
      modules_[i].flags = module_flag::kFixed;
    }
  }
  for (size_t j = 0; j < work_.size(); ++j) {
    // The record points into the gradient's storage and is usable only as long as that storage
    // stays in place.
    work_[j].profile = g_.data();
    work_[j].elementIndex = static_cast<int>(j);
  }
  MeasureInitialLimits();
  MarkWeakElements();
  AssignExtremes();
  if (DisplacedElementsContradict()) return;
  MakeColoursConsistent();
  MeasureNarrowLists();
  MeasureWideListsAndRatios();
  if (LevelsContradictLayout()) return;
  MeasurePlateauWidths();
  Confirm();
  MarkLayoutConflicts();
  MeasureFillLevels();
  FillCharactersFromWork();
  CompleteLatticeColours();
  cycleMarks_.assign(moduleCount_, 0);
  RunCompletionCycles();
  if (StrongBarOnLightModule()) {
    bars_.clear();
    return;
  }
  // Records are built even when the modules disagree with the layout. The two level checks further
  // down run only if building found nothing wrong, and the verdict is taken while bars_ still
  // holds the records.
  bool inconsistent = BuildElementsFromModules();
  for (OnedDeblurBar& record : bars_) record.localModuleSize = pitch_;
  if (!inconsistent) inconsistent = RecordsContradictLevels() || ColourContradictsLevel();
  segment_.verdict = Verdict();
  if (inconsistent) bars_.clear();
}

// Gives each module its pixel range and sets pitch_. Without a centre pixel one pitch spans the
// whole segment; with one, each half gets its own pitch, which absorbs a scale that differs
// between left and right. Returns false when a pitch is not positive and finite.
bool LatticeSearchRun::LayGrid() {
  const float s = static_cast<float>(segment_.startPixel);
  const float e = static_cast<float>(segment_.endPixel);
  const float a = segment_.startModule;
  const float b = segment_.endModule;
  const float c = static_cast<float>(segment_.centrePixel);
  const float f = segment_.centreFraction;
  if (segment_.centrePixel < 1) {
    // For pixels 100 to 289 and modules 0 to 95 the pitch is 190 / 95 = 2, so module 0 covers
    // pixels 100 to 102 and module 1 starts at 102. Neighbours share their boundary pixel.
    const float pitch = (e - s + 1) / (b - a);
    // The negated comparison also catches NaN, and the finite test catches equal start and end
    // modules, which divide by zero.
    if (!(pitch > 0) || !std::isfinite(pitch)) return false;
    for (int i = 0; i < moduleCount_; ++i) {
      modules_[i].firstPixel = static_cast<int>(i * pitch + s - a * pitch);
      modules_[i].lastPixel = static_cast<int>((i + 1) * pitch + s - a * pitch);
    }
    pitch_ = pitch;
    return true;
  }
  const int pivot = format_ == BF_EAN_8 ? kEan8Pivot : kEan13Pivot;
  const int split = pivot + 1;
  // The centre pixel lies the fraction f into the pivot module, so that module is divided between
  // the halves. For EAN-13 with a = 0, b = 95 and f = 0.5, both sides count 47.5 modules.
  const float leftModules = (static_cast<float>(split) - a) - (1 - f);
  const float rightModules = (b - static_cast<float>(pivot)) - f;
  const float pl = (c - s + 1) / leftModules;
  const float pr = (e - c + 1) / rightModules;
  if (!(pl > 0) || !(pr > 0) || !std::isfinite(pl) || !std::isfinite(pr)) return false;
  for (int i = 0; i < moduleCount_; ++i) {
    if (i < split) {
      modules_[i].firstPixel = static_cast<int>(i * pl + s - a * pl);
      modules_[i].lastPixel = static_cast<int>((i + 1) * pl + s - a * pl);
    } else {
      modules_[i].firstPixel = static_cast<int>((i - pivot) * pr + c - f * pr);
      modules_[i].lastPixel = static_cast<int>((i - pivot + 1) * pr + c - f * pr);
    }
  }
  // Later code that needs a single pitch, such as the module size written to the records, gets the
  // mean of both halves.
  pitch_ = (pl + pr) / 2;
  return true;
}

// Ranks the segment's elements by contrast and derives barFloor_ and spaceCeiling_, the levels
// beyond which an element is too weak to be placed at first. Only well-edged elements contribute
// to the limits, but all elements of the segment stay in copies_.
void LatticeSearchRun::MeasureInitialLimits() {
  copies_.assign(lattice_.begin() + segment_.firstElement, lattice_.begin() + segment_.lastElement + 1);
  const int count = static_cast<int>(copies_.size());
  for (int k = 0; k < count; ++k) {
    const float level = P(copies_[k].peakPosition);
    float contrast = 255.0f;
    if (k > 0) contrast = std::min(contrast, std::fabs(level - P(copies_[k - 1].peakPosition)));
    if (k + 1 < count) contrast = std::min(contrast, std::fabs(level - P(copies_[k + 1].peakPosition)));
    // levelSum is borrowed as the sort key and holds the smaller step to a neighbour. For levels
    // 200, 50 and 180 the keys are 150, 130 and 130. A lone element keeps 255.
    copies_[k].levelSum = contrast;
  }
  // This order is also the placement order in AssignExtremes, so the clearest elements claim
  // modules first. Ties keep their lattice order. From here on, elementIndex is the only way back
  // to lattice_.
  std::stable_sort(copies_.begin(), copies_.end(),
                   [](const OnedDeblurBar& x, const OnedDeblurBar& y) { return x.levelSum > y.levelSum; });
  std::vector<float> bars;
  std::vector<float> spaces;
  float hi = 0.0f;
  float lo = 255.0f;
  for (const OnedDeblurBar& copy : copies_) {
    const float g1 = G(copy.startPixel);
    const float g2 = G(copy.endPixel);
    if (g1 * g2 > 0 || std::fabs(g1) < kWellEdged || std::fabs(g2) < kWellEdged) continue;
    (copy.elementIndex % 2 == 0 ? bars : spaces).push_back(copy.peakLevel);
    hi = std::max(hi, copy.peakLevel);
    lo = std::min(lo, copy.peakLevel);
  }
  const float spread = hi - lo;
  std::sort(bars.begin(), bars.end());
  std::sort(spaces.begin(), spaces.end());
  // An empty list gives a limit that rejects nothing. For bars 100, 190, 200, 210 and a lowest
  // space of 20, the spread is 190 and the floor is 190 - 47.5 = 142.5.
  barFloor_ = bars.empty() ? 0.0f : bars[static_cast<int>(kBarFloorQuantile * bars.size())] - kSpreadShare * spread;
  spaceCeiling_ =
      spaces.empty() ? 255.0f : spaces[static_cast<int>(kSpaceCeilingQuantile * spaces.size())] + kSpreadShare * spread;
  if (!bars.empty()) {
    const auto above = std::find_if(bars.begin(), bars.end(), [&](float v) { return v > barFloor_; });
    const int i = static_cast<int>(above - bars.begin());
    // If some bars fall below the floor, it moves into the nearest level gap wider than 20 at or
    // below it, so a cluster of similar bars is not cut in two. In the example above the gap from
    // 100 to 190 puts the floor at 145. With no such gap it drops below the weakest bar and
    // rejects none.
    if (above != bars.end() && i > 0) {
      float floor = bars[0] - 1.0f;
      for (int p = i; p >= 1; --p) {
        if (std::fabs(bars[p] - bars[p - 1]) > kLevelGapStep) {
          floor = (bars[p - 1] + bars[p]) / 2;
          break;
        }
      }
      barFloor_ = floor;
    }
  }
  if (!spaces.empty()) {
    const int size = static_cast<int>(spaces.size());
    int i = size;
    for (int p = size - 1; p >= 0; --p) {
      if (spaces[p] < spaceCeiling_) {
        i = p;
        break;
      }
    }
    // Mirror image of the bar case. Spaces 30, 40, 50, 120 with a ceiling of 97.5 have their gap
    // between 50 and 120, which moves the ceiling to 85. Without a gap the ceiling ends one above
    // the highest space.
    if (i < size - 1) {
      float ceiling = spaces.back() + 1.0f;
      for (int p = i; p + 1 < size; ++p) {
        if (std::fabs(spaces[p + 1] - spaces[p]) > kLevelGapStep) {
          ceiling = (spaces[p] + spaces[p + 1]) / 2;
          break;
        }
      }
      spaceCeiling_ = ceiling;
    }
  }
}

// Marks elements that must not take part in the first placement: 1 for an element beyond its
// limit, 2 for the neighbour closest to it in kind of weakness. Readers test for non-zero, so it
// does not matter if one mark overwrites the other.
void LatticeSearchRun::MarkWeakElements() {
  weak_.assign(lattice_.size(), 0);
  const int count = static_cast<int>(lattice_.size());
  for (int j = segment_.firstElement; j <= segment_.lastElement; ++j) {
    const bool bar = j % 2 == 0;
    const float level = lattice_[j].peakLevel;
    if (bar ? !(level < barFloor_) : !(level > spaceCeiling_)) continue;
    weak_[j] = 1;
    if (j - 1 < 0 || j + 1 >= count || lattice_[j - 1].peakLevel <= 0 || lattice_[j + 1].peakLevel <= 0) continue;
    const float left = lattice_[j - 1].peakLevel;
    const float right = lattice_[j + 1].peakLevel;
    if (bar) {
      // Next to a faint bar the higher of the two spaces is the less distinct one, and next to a
      // raised space it is the lower bar. With spaces of 70 and 90 around a faint bar, the one at
      // 90 is marked.
      weak_[right > left ? j + 1 : j - 1] = 2;
    } else {
      weak_[left < right ? j - 1 : j + 1] = 2;
    }
  }
}

// Walks copies_ from strongest to weakest contrast; an element that comes later has to negotiate
// with the ones already placed.
void LatticeSearchRun::AssignExtremes() {
  for (const OnedDeblurBar& copy : copies_) {
    const bool bar = copy.elementIndex % 2 == 0;
    if (bar ? copy.peakLevel < barFloor_ : copy.peakLevel > spaceCeiling_) continue;
    if (copy.elementIndex < 0 || copy.elementIndex >= static_cast<int>(weak_.size()) || weak_[copy.elementIndex] != 0)
      continue;
    if (!copy.latticeEligible) continue;
    AssignCopy(copy);
  }
}

// Places one element on the module its extreme overlaps best and settles conflicts with an element
// already there or with an equally coloured neighbour. The outcome is a placement, a shift of one
// of the two to its second module, or an entry in displaced_. It relies on Candidates listing the
// largest overlap first.
void LatticeSearchRun::AssignCopy(const OnedDeblurBar& copy) {
  const int c = GridAssignmentColourOfElement(copy.elementIndex);
  std::vector<ModuleOverlap> cands;
  Candidates(copy.peakPosition, cands);
  if (cands.empty()) return;
  const int best = cands.front().second;
  // With a best overlap of 10, a candidate of 7 stays and one of 5 is dropped. The search starts
  // at the second entry, so the best one survives.
  cands.erase(std::remove_if(cands.begin() + 1, cands.end(),
                             [&](const ModuleOverlap& o) { return o.second < kKeepCandidateShare * best; }),
              cands.end());
  ModuleOverlap choice = cands.front();
  if (cands.size() >= 2) {
    const int e0 = Expected(cands[0].first);
    const int e1 = Expected(cands[1].first);
    // The layout decides first: a best module that fits while the runner-up contradicts wins
    // outright, and at equal overlap the fitting one wins. Otherwise the mean profile level of the
    // two modules decides, provided they differ by at least 10.
    if (e0 == c && e1 != -1 && e1 != c) {
      choice = cands[0];
    } else if (cands[0].second == cands[1].second && (e0 == c || e1 == c)) {
      choice = e0 == c ? cands[0] : cands[1];
    } else {
      const auto average = [&](int m) {
        const LatticeModule& module = modules_[m];
        const int length = static_cast<int>(p_.size());
        if (!(module.firstPixel < module.lastPixel) || module.firstPixel < 0 || module.lastPixel >= length) return 0.0;
        double sum = 0;
        for (int x = module.firstPixel; x <= module.lastPixel; ++x) sum += p_[x];
        return sum / (module.lastPixel - module.firstPixel + 1);
      };
      if (std::fabs(average(cands[0].first) - average(cands[1].first)) >= kDistinctAverage) {
        // Sorts the whole list, darkest first for a bar and lightest first for a space, so the
        // fallback module looked up later follows the new order as well.
        std::stable_sort(cands.begin(), cands.end(), [&](const ModuleOverlap& x, const ModuleOverlap& y) {
          return c == 0 ? average(x.first) < average(y.first) : average(x.first) > average(y.first);
        });
      }
      choice = cands.front();
    }
  }
  const int chosen = choice.first;
  const auto secondOf = [&](const std::vector<ModuleOverlap>& list, int not_) {
    for (const ModuleOverlap& o : list)
      if (o.first != not_) return o.first;
    return -1;
  };
  int holder = -1;
  if (modules_[chosen].IsAssigned()) {
    holder = chosen;
  } else {
    // Adjacent modules of one colour form a single run, so an assigned neighbour that already has
    // the colour this module would take counts as a rival for the same place.
    const int wanted = Expected(chosen) != -1 ? Expected(chosen) : c;
    for (int nb : {chosen - 1, chosen + 1}) {
      if (Exists(nb) && modules_[nb].IsAssigned() && modules_[nb].colour == wanted) {
        holder = nb;
        break;
      }
    }
  }
  if (holder < 0) {
    PlaceElement(chosen, copy);
    return;
  }
  const bool holderIsNeighbour = holder != chosen;
  // With a neighbour as holder, the colour at stake is the opposite of the holder's. An element is
  // recorded as displaced only if this differs from the newcomer's colour.
  const int atStake = holderIsNeighbour ? 1 - modules_[holder].colour : modules_[holder].colour;
  const int oIndex = modules_[holder].elementIndex;
  const auto displace = [&](int element) {
    if (atStake != c) displaced_.push_back(element);
  };
  // If the chosen module is free, the newcomer goes there despite the neighbour; if it is
  // occupied, the newcomer gives way.
  const auto nobodyMoves = [&] {
    if (holderIsNeighbour) {
      PlaceElement(chosen, copy);
    } else {
      displace(copy.elementIndex);
    }
  };
  if (oIndex < 0 || oIndex >= static_cast<int>(lattice_.size())) {
    nobodyMoves();
    return;
  }
  const OnedDeblurBar& o = lattice_[oIndex];
  const int oColour = GridAssignmentColourOfElement(oIndex);
  std::vector<ModuleOverlap> oCands;
  Candidates(o.peakPosition, oCands);
  const auto holderAt =
      std::find_if(oCands.begin(), oCands.end(), [&](const ModuleOverlap& x) { return x.first == holder; });
  if (holderAt == oCands.end() || holderAt->second <= 0) {
    nobodyMoves();
    return;
  }
  const int second = secondOf(cands, chosen);
  const bool newCanMove = second >= 0 && !modules_[second].IsAssigned() && Agrees(second, c) == 1;
  const bool holderInFirstTwo = oCands.size() >= 2 && (oCands[0].first == holder || oCands[1].first == holder);
  const int oOther = holderInFirstTwo ? (oCands[0].first == holder ? oCands[1].first : oCands[0].first) : -1;
  const bool oCanMove = holderInFirstTwo && !modules_[oOther].IsAssigned() && Agrees(oOther, oColour) == 1;
  enum class Mover { Nobody, NewElement, Holder };
  Mover mover = Mover::Nobody;
  // Tie-breaks in order: the one element that has a free, fitting second module moves; then a
  // holder whose own kind is not the colour at stake; then the one with less overlap. At overlaps
  // 4 for the newcomer and 7 for the holder the newcomer moves, and at equal overlaps nobody does.
  if (newCanMove != oCanMove) {
    mover = newCanMove ? Mover::NewElement : Mover::Holder;
  } else if (oColour != atStake) {
    mover = Mover::Holder;
  } else if (choice.second != holderAt->second) {
    mover = choice.second < holderAt->second ? Mover::NewElement : Mover::Holder;
  }
  if (mover == Mover::NewElement) {
    if (second < 0) {
      displace(copy.elementIndex);
    } else {
      PlaceElement(second, copy);
    }
    return;
  }
  if (mover == Mover::Nobody || !holderInFirstTwo) {
    nobodyMoves();
    return;
  }
  // The holder's only alternative is the module the newcomer wants, so it has nowhere to go and
  // loses its place.
  if (oOther == chosen) {
    ClearModule(holder);
    displace(oIndex);
  } else if (!modules_[oOther].IsAssigned()) {
    // Copying has to precede clearing, or the content is lost. The holder must also be cleared
    // before the final placement, because PlaceElement refuses an assigned module inside a data
    // character.
    CopyAssignment(holder, oOther);
    const int expected = Expected(oOther);
    modules_[oOther].colour = expected != -1 ? expected : oColour;
    ClearModule(holder);
  } else {
    nobodyMoves();
    return;
  }
  PlaceElement(chosen, copy);
}

// Writes an element into a module. Inside a data character the first placement stands, while
// elsewhere a later one replaces it. The layout's colour outranks the element's parity, so a bar
// element can sit on a light module; LevelsContradictLayout judges such cases later.
void LatticeSearchRun::PlaceElement(int m, const OnedDeblurBar& element) {
  LatticeModule& module = modules_[m];
  if (IsEanDataCharacter(CharacterOf(m), format_) && module.IsAssigned()) return;
  const int expected = Expected(m);
  module.colour = expected != -1 ? expected : GridAssignmentColourOfElement(element.elementIndex);
  module.peakPosition = element.peakPosition;
  module.flags = module_flag::kAssigned;
  module.elementIndex = element.elementIndex;
  const int j = WorkRecordHolding(element.peakPosition);
  if (j >= 0) {
    module.edgeStart = work_[j].startPixel;
    module.edgeEnd = work_[j].endPixel;
  }
  map_[m] = j;
}

// A displaced element is harmless if it barely differs from a neighbour. At level 150 between 100
// and 175 the steps are 50 and 25, which is a contradiction; between 100 and 165 the step of 15
// lets it pass.
bool LatticeSearchRun::DisplacedElementsContradict() const {
  const int count = static_cast<int>(lattice_.size());
  for (int x : displaced_) {
    const float level = P(lattice_[x].peakPosition);
    bool far = false;
    bool near = false;
    for (int nb : {x - 1, x + 1}) {
      if (nb < 0 || nb >= count) continue;
      const float d = std::fabs(level - P(lattice_[nb].peakPosition));
      if (d > kDisplacedFar) far = true;
      if (d < kDisplacedNear) near = true;
    }
    if (far && !near) return true;
  }
  return false;
}

// Where two adjacent assigned modules share a colour, flips the one the layout does not back,
// provided it backs the other. Scanning left to right, later modules see colours already
// corrected.
void LatticeSearchRun::MakeColoursConsistent() {
  for (int m = 0; m < moduleCount_; ++m) {
    if (!modules_[m].IsAssigned()) continue;
    for (int nb : {m - 1, m + 1}) {
      if (!Exists(nb) || !modules_[nb].IsAssigned() || modules_[nb].colour != modules_[m].colour) continue;
      if (Agrees(m, modules_[m].colour) != 1 && Agrees(nb, modules_[nb].colour) == 1)
        modules_[m].colour = 1 - modules_[nb].colour;
      break;
    }
  }
}

// Collects the levels of elements one module wide: guard modules, and modules with a known
// opposite colour on both sides. The medians and limits set here are read by the wide lists and
// ratios that follow.
void LatticeSearchRun::MeasureNarrowLists() {
  narrow_[0].clear();
  narrow_[1].clear();
  wide_[0].clear();
  wide_[1].clear();
  for (int m = 0; m < moduleCount_; ++m) {
    const LatticeModule& module = modules_[m];
    if (module.colour != 0 && module.colour != 1) continue;
    const bool alone = Exists(m - 1) && Exists(m + 1) && modules_[m - 1].colour != -1 && modules_[m + 1].colour != -1 &&
                       modules_[m - 1].colour != module.colour && modules_[m + 1].colour != module.colour;
    if (!IsGuard(m) && !alone) continue;
    float level = 0;
    if (module.peakPosition > 0 && InsideProjection(module.peakPosition)) {
      level = P(module.peakPosition);
    } else if (module.Centre() > 0 && InsideProjection(module.Centre())) {
      level = P(module.Centre());
    }
    if (level > 0) narrow_[module.colour].emplace_back(m, level);
  }
  narrowDarkMedian_ = MedianLevel(narrow_[1]);
  narrowLightMedian_ = MedianLevel(narrow_[0]);
  const auto range = [](const std::vector<IndexedValue>& sorted) {
    return std::fabs(sorted.front().second - sorted.back().second);
  };
  // The margin comes from the spread of the opposite colour and is at least 30. With a light
  // median of 60, dark levels spanning 25 give a ceiling of 90, and a span of 45 gives 105. Front
  // and back are the extremes only if the list is ordered by level.
  narrowLightCeiling_ =
      narrow_[1].size() < 2 ? narrowLightMedian_ : narrowLightMedian_ + std::max(kNarrowMargin, range(narrow_[1]));
  narrowDarkFloor_ =
      narrow_[0].size() < 2 ? narrowDarkMedian_ : narrowDarkMedian_ - std::max(kNarrowMargin, range(narrow_[0]));
}

void LatticeSearchRun::MeasureWideListsAndRatios() {
  lowestLevel_ = 255.0f;
  highestLevel_ = 0.0f;
  for (int m = 0; m < moduleCount_; ++m) {
    const LatticeModule& module = modules_[m];
    if (!module.IsAssigned()) continue;
    const float level = PeakLevel(m);
    lowestLevel_ = std::min(lowestLevel_, level);
    highestLevel_ = std::max(highestLevel_, level);
    if (module.colour != 0 && module.colour != 1) continue;
    for (int nb : {m - 1, m + 1}) {
      if (!Exists(nb)) continue;
      const LatticeModule& other = modules_[nb];
      // An uncoloured neighbour counts as part of the same element if its level is beyond the
      // narrow limit of the other colour. The break keeps a module from being listed twice.
      const bool wide = other.colour == module.colour ||
                        (other.colour == -1 && (module.colour == 1 ? ModuleLevel(nb) > narrowLightCeiling_
                                                                   : ModuleLevel(nb) < narrowDarkFloor_));
      if (wide) {
        wide_[module.colour].emplace_back(m, level);
        break;
      }
    }
  }
  bool& strong = owner_.m_strongGuards;
  strong = true;
  if (moduleCount_ > kMinModulesForGuardTest) {
    const auto levelOf = [&](int m) {
      const LatticeModule& module = modules_[m];
      if (module.peakPosition >= 1 && module.peakPosition < static_cast<int>(p_.size())) return P(module.peakPosition);
      if (InsideProjection(module.Centre())) return P(module.Centre());
      return 0.0f;
    };
    for (const auto& ends :
         {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{moduleCount_ - 1, moduleCount_ - 2, moduleCount_ - 3}}) {
      // Compares the mean of the first and third guard module with the middle one. Levels 210, 60
      // and 190 give 200 - 60 = 140, which passes; one end under 100 makes the guards weak.
      const float contrast = std::fabs((levelOf(ends[0]) + levelOf(ends[2])) / 2 - levelOf(ends[1]));
      if (contrast < kGuardContrast) {
        strong = false;
        break;
      }
    }
  }
  // The ratio nears 1 when narrow elements reach the level of the wide ones. With a highest level
  // of 220, a narrow dark median of 170 and a lowest level of 20, it is 1 - 50 / 150, about 0.67,
  // and strongDark_ becomes 200.
  darkRatio_ = ContrastRatio(highestLevel_ - narrowDarkMedian_, narrowDarkMedian_ - lowestLevel_);
  lightRatio_ = ContrastRatio(narrowLightMedian_ - lowestLevel_, highestLevel_ - narrowLightMedian_);
  strongDark_ = narrowDarkMedian_ + kStrongDarkShare * (highestLevel_ - narrowDarkMedian_);
}

// Tests the placement against the measured levels. With a dark ratio above 0.5 the segment's end
// margins must fit their shifts; otherwise the centre guard must not show a strong bar on a light
// module. Elements whose kind differs from their module's colour are checked in both cases.
bool LatticeSearchRun::LevelsContradictLayout() const {
  if (darkRatio_ > kGridAssignmentSharpRatio) {
    if (segment_.kind == 1) return true;
    const auto marginFits = [](float margin, int shift) {
      if (shift == 0) return margin > 0.1f && margin < 0.9f;
      if (shift == 1) return margin > 1.1f && margin < 1.9f;
      return false;
    };
    if (!marginFits(segment_.startModule, segment_.startShift)) return true;
    if (!marginFits(static_cast<float>(moduleCount_) - segment_.endModule, segment_.endShift)) return true;
  } else {
    for (int m = 0; m < moduleCount_; ++m) {
      const LatticeModule& module = modules_[m];
      if (!IsEanCentreGuard(CharacterOf(m), format_) || !module.IsAssigned()) continue;
      if (module.elementIndex % 2 == 0 && Expected(m) == 0 && PeakLevel(m) > strongDark_) return true;
    }
  }
  for (int m = 0; m < moduleCount_; ++m) {
    const LatticeModule& module = modules_[m];
    if (!module.IsAssigned() || module.elementIndex < 0) continue;
    const int kind = GridAssignmentColourOfElement(module.elementIndex);
    if (kind == module.colour || RatioOf(module.colour) >= kGridAssignmentSharpRatio) continue;
    const float level = P(lattice_[module.elementIndex].peakPosition);
    // With a narrow dark median of 150, a bar element of level 195 on a light module is too dark
    // to be explained away, while one of 185 is accepted.
    if (kind == 1 && level > narrowDarkMedian_ + kKindLevelMargin) return true;
    if (kind == 0 && level < narrowLightMedian_ - kKindLevelMargin) return true;
  }
  return false;
}

// Measures how many samples around an extreme stay beyond a threshold between its level and its
// surroundings. The extreme itself counts, so an assigned, coloured module gets at least 1 and the
// others keep 0.
void LatticeSearchRun::MeasurePlateauWidths() {
  plateau_.assign(moduleCount_, 0);
  const int count = static_cast<int>(lattice_.size());
  const int length = static_cast<int>(p_.size());
  for (int m = 0; m < moduleCount_; ++m) {
    const LatticeModule& module = modules_[m];
    if (!module.IsAssigned() || (module.colour != 0 && module.colour != 1)) continue;
    const int k = module.colour;
    const float v = PeakLevel(m);
    float x = k == 1 ? v : 255 - v;
    for (int step : {-1, 1}) {
      float opposite = -1.0f;
      // Skips unassigned modules to find the next extreme. If that has the same colour or does not
      // exist, the adjacent lattice element supplies the opposite level instead.
      int nearest = m + step;
      while (Exists(nearest) && !modules_[nearest].IsAssigned()) nearest += step;
      if (Exists(nearest) && modules_[nearest].colour == 1 - k) {
        opposite = PeakLevel(nearest);
      } else {
        const int e = module.elementIndex + step;
        if (e >= 0 && e < count) opposite = P(lattice_[e].peakPosition);
      }
      if (opposite >= 0) x = std::min(x, std::fabs(opposite - v));
    }
    // Starts at half the contrast and moves towards the extreme as the ratio grows. For a bar at
    // 200 with its nearer opposite level at 60 and a ratio of 0.5, back is (70 - 20) * 0.5 = 25
    // and the threshold is 155.
    const float back = std::max(0.0f, (x / 2 - kPlateauMargin) * RatioOf(k));
    const float t = k == 1 ? v - x / 2 + back : v + x / 2 - back;
    const auto beyond = [&](int s) { return k == 1 ? p_[s] > t : p_[s] < t; };
    int width = 1;
    for (int s = module.peakPosition - 1; s >= 0 && beyond(s); --s) ++width;
    for (int s = module.peakPosition + 1; s < length && beyond(s); ++s) ++width;
    plateau_[m] = width;
  }
}

}  // namespace quorvex::qcr
