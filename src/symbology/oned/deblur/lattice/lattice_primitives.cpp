/*
 * Queries and edits the coloured module grid and turns finished colour runs into element records.
 * The queries find a run's bounds, the extremes next to it and the area it covers beyond a level.
 * The edits move an extreme with its flags and map_ entry to another module, singly or as a chain,
 * so that modules_ and map_ stay in step. BuildElementsFromModules comes last: it cuts the grid
 * into runs and has BuildElementFromRun record and judge each closed one.
 */
#include <algorithm>
#include <cmath>

#include "symbology/oned/deblur/lattice/lattice_search.h"

namespace quorvex::qcr {

namespace {

// A chain module moves outward only when its extreme overlaps the next module this much of its own overlap.
constexpr float kChainOverlapShare = 0.3f;
constexpr float kNearNeighbourLevel = 5.0f;
constexpr float kPeakLevelSpread = 20.0f;
constexpr float kEndMarginShare = 0.1f;
constexpr float kPlateauLevel = 3.5f;

}  // namespace

// Returns the run's length in modules, or -1 if its colour is unknown or an unknown module borders
// it, since the run could still grow. Colours 1 0 0 0 1 asked at index 2 give length 3 and bounds
// 1 and 3. The optional outputs are written only on success.
int LatticeSearchRun::ModuleRun(int i, std::array<int, 2>* outerPeaks, std::array<int, 2>* bounds) const {
  const int c = modules_[i].colour;
  if (c == -1) return -1;
  const auto [lo, hi] = ColourRunBounds(i);
  if (Exists(lo - 1) && modules_[lo - 1].colour == -1) return -1;
  if (Exists(hi + 1) && modules_[hi + 1].colour == -1) return -1;
  if (outerPeaks) {
    for (int side = 0; side < 2; ++side) {
      const int step = side == 0 ? -1 : 1;
      int farthest = -1;
      for (int k = (side == 0 ? lo : hi) + step; Exists(k) && modules_[k].colour != c; k += step)
        if (modules_[k].IsAssigned()) farthest = k;
      (*outerPeaks)[side] = farthest;
    }
  }
  if (bounds) *bounds = {lo, hi};
  return hi - lo + 1;
}

std::array<int, 2> LatticeSearchRun::ColourRunBounds(int i) const {
  const int c = modules_[i].colour;
  int lo = i;
  while (Exists(lo - 1) && modules_[lo - 1].colour == c) --lo;
  int hi = i;
  while (Exists(hi + 1) && modules_[hi + 1].colour == c) ++hi;
  return {lo, hi};
}

// Finds a pixel position for the opposite element on either side, or -1 if there is none. An
// assigned extreme ends the search; until then the centre of the latest module stands in, and a
// module whose colour the layout confirms also ends it.
std::array<int, 2> LatticeSearchRun::NeighbourPeakPositions(int i) const {
  const int c = modules_[i].colour;
  const auto [lo, hi] = ColourRunBounds(i);
  std::array<int, 2> out{-1, -1};
  for (int side = 0; side < 2; ++side) {
    const int step = side == 0 ? -1 : 1;
    for (int k = (side == 0 ? lo : hi) + step; Exists(k) && modules_[k].colour != c; k += step) {
      const LatticeModule& module = modules_[k];
      if (module.IsAssigned()) {
        out[side] = module.peakPosition;
        break;
      }
      out[side] = module.Centre();
      const int expected = Expected(k);
      if (expected != -1 && expected == module.colour) break;
    }
  }
  return out;
}

float LatticeSearchRun::MeasureAreaBeyondLevel(int i, float t) const {
  const LatticeModule& module = modules_[i];
  const bool bar = module.colour == 1;
  const int length = static_cast<int>(p_.size());
  for (int q : NeighbourPeakPositions(i)) {
    // If a neighbouring extreme is missing or itself beyond the level, the area would not be
    // bounded by that neighbour, so -1 is reported instead of a misleading sum.
    if (q < 0 || q >= length) return -1.0f;
    if (bar ? p_[q] > t : p_[q] < t) return -1.0f;
  }
  const int peak = module.IsAssigned() ? module.peakPosition : module.Centre();
  if (peak < 0 || peak >= length) return -1.0f;
  const auto beyond = [&](int x) { return bar ? p_[x] >= t : p_[x] <= t; };
  double area = 0;
  for (int x = peak; x >= 0 && beyond(x); --x) area += bar ? p_[x] - t : t - p_[x];
  // Starts one past the peak because the first loop has already counted it. For a bar, level 100
  // and samples 90, 120, 140, 110, 95 with the peak at 140, the area is 40 + 20 + 10 = 70.
  for (int x = peak + 1; x < length && beyond(x); ++x) area += bar ? p_[x] - t : t - p_[x];
  return static_cast<float>(area);
}

int LatticeSearchRun::FindAlternativeModule(int m) const {
  std::vector<ModuleOverlap> cands;
  Candidates(modules_[m].peakPosition, cands);
  for (size_t k = 0; k < cands.size() && k < 2; ++k)
    if (cands[k].first != m) return cands[k].first;
  return -1;
}

void LatticeSearchRun::MoveModuleContent(int from, int to) {
  if (from == to || !Exists(from) || !Exists(to)) return;
  // The edges of the work record that holds the extreme travel with it, as its map entry does: a module never reports
  // the edges of a record it no longer holds, which the gap completion's last resort would colour by.
  CopyAssignment(from, to);
  LatticeModule& target = modules_[to];
  target.hold = true;
  ClearModule(from);
  // A confirmed extreme implies opposite colours beside it. The old neighbours lose their filled
  // mark first, because with a move of one module the emptied source is itself a neighbour of the
  // target and has to be filled again.
  if (target.Has(module_flag::kConfirmed)) {
    for (int nb : {from - 1, from + 1})
      if (Exists(nb)) modules_[nb].flags &= ~module_flag::kFilled;
    for (int nb : {to - 1, to + 1}) {
      if (!Exists(nb) || modules_[nb].Has(module_flag::kAssigned)) continue;
      modules_[nb].colour = 1 - target.colour;
      modules_[nb].flags = module_flag::kFilled;
    }
  }
  for (int step : {-1, 1}) {
    int k = to + step;
    while (Exists(k) && !modules_[k].Has(module_flag::kAssigned)) k += step;
    // Work records mapped to neighbouring extremes should be consecutive. If the entries are 12
    // and 14, record 13 has no module, so the modules between are released from hold to make room
    // for it.
    if (!Exists(k) || std::abs(map_[to] - map_[k]) <= 1) continue;
    for (int j = std::min(k, to) + 1; j < std::max(k, to); ++j) modules_[j].hold = false;
  }
}

// A target of -1 asks for a search among the two best candidates. Returns the module chosen, or -1
// with nothing moved.
int LatticeSearchRun::MoveToAlternativeModule(int m, int target) {
  const int to = target != -1 ? target : FindAlternativeModule(m);
  if (to < 0) return -1;
  MoveModuleContent(m, to);
  return to;
}

// Widens the run a..b by one module by pushing the assigned modules beside it outward. Returns the
// side that moved (0 left, 1 right), or -1 if the run stays as it is.
int LatticeSearchRun::ShiftChainForRun(int a, int b) {
  std::array<int, 2> ends{-1, -1};
  std::vector<ModuleOverlap> cands;
  for (int side = 0; side < 2; ++side) {
    const int step = side == 0 ? -1 : 1;
    for (int k = side == 0 ? a - 1 : b + 1; Exists(k); k += step) {
      const LatticeModule& module = modules_[k];
      const int expected = Expected(k);
      // The chain stops at a module that the layout confirms, or whose extreme does not lean
      // towards the next module outward. An own overlap of 10 needs more than 3 there.
      if (!module.Has(module_flag::kAssigned) || (expected != -1 && expected == module.colour)) break;
      Candidates(module.peakPosition, cands);
      if (cands.size() < 2) break;
      const int self = cands[0].first == k ? 0 : cands[1].first == k ? 1 : -1;
      if (self < 0) break;
      const ModuleOverlap& other = cands[1 - self];
      if (other.first != k + step) break;
      if (!(other.second / pitch_ > kChainOverlapShare * (cands[self].second / pitch_))) break;
      ends[side] = k;
    }
  }
  // Exactly one side must be able to move: with none there is no room, and with both the choice
  // would be arbitrary.
  if ((ends[0] >= 0) == (ends[1] >= 0)) return -1;
  const int side = ends[0] >= 0 ? 0 : 1;
  const int colour = modules_[a].colour;
  if (side == 0) {
    if (!Exists(ends[0] - 1)) return -1;
    // Goes from the outermost module inward, so that each move lands on a place already vacated;
    // the reverse order would overwrite extremes still waiting to move.
    for (int j = ends[0]; j <= a - 1; ++j) MoveModuleContent(j, j - 1);
    // Set after the moves, because these clear or refill the vacated module. It joins the run
    // without an extreme of its own.
    modules_[a - 1].colour = colour;
    modules_[a - 1].flags = module_flag::kShifted;
  } else {
    if (!Exists(ends[1] + 1)) return -1;
    for (int j = ends[1]; j >= b + 1; --j) MoveModuleContent(j, j + 1);
    modules_[b + 1].colour = colour;
    modules_[b + 1].flags = module_flag::kShifted;
  }
  return side;
}

// The records are in module units: startPixel and endPixel hold module indices, and elementIndex
// is the outermost assigned module of the run. A side that is off the grid or uncoloured yields a
// blank record with elementIndex -1.
void LatticeSearchRun::NeighbourRunsAsElements(int a, int b, OnedDeblurBar& left, OnedDeblurBar& right) const {
  const int c = modules_[a].colour;
  for (int side = 0; side < 2; ++side) {
    OnedDeblurBar& out = side == 0 ? left : right;
    out = OnedDeblurBar{};
    out.elementIndex = -1;
    const int step = side == 0 ? -1 : 1;
    const int start = side == 0 ? a - 1 : b + 1;
    if (!Exists(start) || modules_[start].colour == c || modules_[start].colour == -1) continue;
    const int other = modules_[start].colour;
    int end = start;
    while (Exists(end + step) && modules_[end + step].colour == other) end += step;
    out.startPixel = std::min(start, end);
    out.endPixel = std::max(start, end);
    out.assignedCount = out.endPixel - out.startPixel + 1;
    out.colour = other;
    for (int k = start; k != end + step; k += step)
      if (modules_[k].IsAssigned()) out.elementIndex = k;
  }
}

// Appends the record whatever the result and returns 100 if it is plausible, otherwise 0. Here
// startPixel and endPixel are module indices, while startPos and endPos are pixels.
int LatticeSearchRun::BuildElementFromRun(std::vector<OnedDeblurBar>& out, int first, int last) const {
  OnedDeblurBar record;
  const int length = last - first + 1;
  const int colour = modules_[first].colour;
  record.count = record.assignedCount = length;
  record.fixed = true;
  record.startPixel = first;
  record.endPixel = last;
  record.colour = colour;
  record.startPos = modules_[first].firstPixel;
  record.endPos = modules_[last].lastPixel;
  record.elementIndex = -1;
  int peaks = 0;
  int near = 0;
  float lowest = 256.0f;
  float highest = -1.0f;
  const int count = static_cast<int>(lattice_.size());
  for (int m = first; m <= last; ++m) {
    const LatticeModule& module = modules_[m];
    if (!module.IsAssigned()) continue;
    ++peaks;
    record.peakPosition = module.peakPosition;
    record.elementIndex = m;
    const float level = PeakLevel(m);
    lowest = std::min(lowest, level);
    highest = std::max(highest, level);
    for (int e : {module.elementIndex - 1, module.elementIndex + 1}) {
      if (module.elementIndex < 0 || e < 0 || e >= count) continue;
      if (std::fabs(level - P(lattice_[e].peakPosition)) <= kNearNeighbourLevel) {
        ++near;
        break;
      }
    }
  }
  out.push_back(record);
  // Several extremes in one run are accepted if all but one are shallow, within 5 levels of an
  // adjacent element, or if their levels spread over no more than 20.
  if (peaks > 1 && near < peaks - 1 && highest - lowest > kPeakLevelSpread) return 0;
  if (length > 1 && peaks == 0) return 0;
  if (peaks > 0) {
    const int element = modules_[record.elementIndex].elementIndex;
    if (element >= 0 && (element % 2 == 0) != (colour == 1)) return 0;
  }
  if (length > 2 && peaks > 0 && record.endPos > record.startPos) {
    const double span = record.endPos - record.startPos;
    const auto relative = [&](int x) { return (x - record.startPos) / span; };
    // The extreme of a run of three or more modules should not sit at its very end. A ratio of 0.5
    // gives a margin of 0.15, so in a span of 40 pixels an extreme 4 pixels in (0.1) is suspect.
    const double margin = (RatioOf(colour) + 1.0) * kEndMarginShare;
    const double f = relative(record.peakPosition);
    if (f < margin || f > 1 - margin) {
      const int step = f < margin ? 1 : -1;
      const float level = P(record.peakPosition);
      bool plausible = false;
      // A flat top can put its extreme near one end. The walk goes inward while the level stays
      // within 3.5 of the extreme and accepts the run once it gets past the margin.
      for (int x = record.peakPosition; InsideProjection(x) && std::fabs(P(x) - level) <= kPlateauLevel; x += step) {
        const double r = relative(x);
        if (r >= margin && r <= 1 - margin) {
          plausible = true;
          break;
        }
        if ((step > 0 && r > 1) || (step < 0 && r < 0)) break;
      }
      if (!plausible) return 0;
    }
  }
  return 100;
}

// Returns true if something is inconsistent: an unknown module, a colour against the layout or an
// implausible run. Scanning goes on regardless, so bars_ holds the remaining runs and the caller
// decides whether to drop them.
bool LatticeSearchRun::BuildElementsFromModules() {
  bars_.clear();
  bool inconsistent = false;
  int start = -1;
  for (int m = 0; m < moduleCount_; ++m) {
    const LatticeModule& module = modules_[m];
    if (module.colour == -1) {
      inconsistent = true;
      start = -1;
      continue;
    }
    const int expected = Expected(m);
    if (expected != -1 && expected != module.colour) inconsistent = true;
    if (start < 0) start = m;
    // A run that an unknown module ends is dropped with it.
    const bool closes =
        m + 1 == moduleCount_ || (modules_[m + 1].colour != module.colour && modules_[m + 1].colour != -1);
    if (!closes) continue;
    if (BuildElementFromRun(bars_, start, m) < 1) inconsistent = true;
    start = -1;
  }
  return inconsistent;
}

}  // namespace quorvex::qcr
