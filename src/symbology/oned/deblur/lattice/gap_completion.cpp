/*
 * Colours the modules left uncoloured between assigned ones. CompleteLatticeGaps collects the gaps
 * twice and resolves them in order of falling strength, so the second run sees the colours set by
 * the first. ResolveGap takes the edges between the two anchor records, prunes them, decides
 * whether the characters involved have room for more elements, and then places a pair of modules
 * or one slot per side. Where that evidence is lacking it falls back on module levels or on the
 * layout.
 */
#include <algorithm>
#include <cmath>

#include "symbology/oned/deblur/lattice/lattice_search.h"

namespace quorvex::qcr {

namespace {

// Lies below the strengths expected from real edges, so gaps without a measured edge, including
// those between equal colours, are resolved last.
constexpr float kNoStrength = -255.0f;
constexpr float kStrongEdgeShare = 0.15f;
constexpr int kFarEdges = 5;
constexpr float kBalancedEdges = 0.2f;
constexpr float kSecondCandidateShare = 0.2f;
constexpr float kSecondRecordShare = 0.3f;
constexpr float kSlotOverlapShare = 0.9f;
constexpr int kGapCompletionCharacterElements = 4;

// The record is a position in work_ and g the signed G value at an end of that record. Candidate
// lists for the right side store the record after the edge instead of the one before it.
struct GapCompletionEdge {
  int record;
  float g;
};

// A colour given to a module: the first and last module of a placement.
struct Placed {
  // A slot with module -1 is ignored when the gap is coloured, and a colour other than 0 or 1
  // leaves its modules untouched.
  int module = -1;
  int colour = -1;
};

}  // namespace

struct LatticeSearchRun::Gap {
  int first = 0;  // the recolourable extent
  int last = 0;
  int leftColour = -1;
  int rightColour = -1;
  int a = -1;  // anchor modules
  int b = -1;
  // This range covers uncoloured modules only, while first and last also take in coloured modules
  // that may be overwritten.
  int unknownFirst = 0;
  int unknownLast = 0;
  float strength = kNoStrength;
  // Position in the unsorted list, which ResolveGap needs to find neighbouring gaps after the sort
  // by strength.
  int order = 0;
};

// From each uncoloured module the walk goes outwards on both sides until it meets an assigned
// module, which becomes the anchor. A gap is kept only with two anchors, and with different
// colours both anchors also need a work record. The scan then resumes after the right anchor, so
// one gap's unknown modules are not collected again.
void LatticeSearchRun::CollectGaps(std::vector<Gap>& gaps) const {
  gaps.clear();
  for (int k = 0; k < moduleCount_;) {
    if (modules_[k].colour != -1) {
      ++k;
      continue;
    }
    Gap gap;
    gap.first = gap.last = gap.unknownFirst = gap.unknownLast = k;
    for (int side = 0; side < 2; ++side) {
      const int step = side == 0 ? -1 : 1;
      int& colour = side == 0 ? gap.leftColour : gap.rightColour;
      int& anchor = side == 0 ? gap.a : gap.b;
      for (int j = k + step; Exists(j); j += step) {
        const LatticeModule& module = modules_[j];
        if (module.colour == -1) {
          gap.first = std::min(gap.first, j);
          gap.last = std::max(gap.last, j);
          gap.unknownFirst = std::min(gap.unknownFirst, j);
          gap.unknownLast = std::max(gap.unknownLast, j);
          continue;
        }
        // The first suitable module met sets the side's colour, and it may lie nearer to the gap
        // than the anchor.
        if (colour == -1 && module.Has(module_flag::kAssigned | module_flag::kLayoutFilled)) colour = module.colour;
        if (!module.Has(module_flag::kAssigned | module_flag::kCompleted)) {
          gap.first = std::min(gap.first, j);
          gap.last = std::max(gap.last, j);
        }
        if (module.IsAssigned()) {
          anchor = j;
          break;
        }
      }
    }
    bool kept = false;
    if (gap.a >= 0 && gap.b >= 0) {
      if (gap.leftColour == gap.rightColour) {
        kept = true;
      } else {
        const int ea = map_[gap.a];
        const int eb = map_[gap.b];
        if (ea >= 0 && eb >= 0) {
          kept = true;
          for (int j = ea + 1; j < eb; ++j) {
            float g = G(work_[j].endPixel);
            // The sign is turned for light-to-dark gaps so that gaps of both directions can be
            // ranked on one scale.
            if (gap.leftColour == 0 && gap.rightColour == 1) g = -g;
            gap.strength = gap.strength == kNoStrength ? g : std::max(gap.strength, g);
          }
        }
      }
    }
    if (kept) {
      gap.order = static_cast<int>(gaps.size());
      gaps.push_back(gap);
      k = gap.b + 1;
    } else {
      ++k;
    }
  }
}

void LatticeSearchRun::CompleteLatticeGaps() {
  for (int run = 0; run < 2; ++run) {
    std::vector<Gap> gaps;
    CollectGaps(gaps);
    // A sorted copy is worked through while gaps keeps its lattice order, because ResolveGap steps
    // through neighbours by their order value.
    std::vector<Gap> ordered = gaps;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Gap& x, const Gap& y) { return x.strength > y.strength; });
    for (Gap& gap : ordered) ResolveGap(gap, gaps, run == 1);
  }
}

namespace {

// Thins the edges to the ones that matter. Removing them in twos keeps the alternation, so
// positions of equal parity still stand for the same direction of change. Only even positions are
// tested; odd ones go as partners. The list can end up empty.
void PruneEdges(std::vector<GapCompletionEdge>& edges, const std::vector<OnedDeblurBar>& work) {
  if (edges.size() <= 3) return;
  bool removed = true;
  while (removed && edges.size() >= 4) {
    removed = false;
    for (size_t i = 0; i < edges.size();) {
      bool strong = false;
      bool passes = true;
      for (int j : {static_cast<int>(i) - 2, static_cast<int>(i) + 2}) {
        if (j < 0 || j >= static_cast<int>(edges.size())) continue;
        const float gi = std::fabs(edges[i].g);
        const float gj = std::fabs(edges[j].g);
        // The edge must exceed 15% of at least one edge two places away, and must be larger than
        // each of them or more than five pixels off. Beside an edge of 10, an edge of 2 is strong
        // (2 > 1.5) but stays only if it is far enough away. An edge with no such neighbour is not
        // strong and is dropped.
        if (gi > kStrongEdgeShare * gj) strong = true;
        const int span = std::abs(work[edges[i].record].endPixel - work[edges[j].record].endPixel + 1);
        if (!(gi > gj || span > kFarEdges)) passes = false;
      }
      if (strong && passes) {
        i += 2;
        continue;
      }
      const size_t last = edges.size() - 1;
      if (i == 0 && i != last) {
        edges.erase(edges.begin(), edges.begin() + 2);
      } else if (i == last) {
        edges.erase(edges.begin() + (i > 0 ? i - 1 : i), edges.begin() + i + 1);
      } else {
        const float left = std::fabs(edges[i - 1].g);
        const float right = std::fabs(edges[i + 1].g);
        if (left == right) {
          i += 2;
          continue;
        }
        // The weaker direct neighbour goes with the failed edge. The higher position is erased
        // first so that the lower one stays valid.
        const size_t other = left > right ? i - 1 : i + 1;
        edges.erase(edges.begin() + std::max(i, other));
        edges.erase(edges.begin() + std::min(i, other));
      }
      removed = true;
      if (i >= edges.size()) break;
    }
  }
}

}  // namespace

// Expects a gap from CollectGaps, so both anchors exist. The steps run from strict to loose:
// anchors are corrected, edges pruned, room in the characters judged, and then each side looks for
// a pair. A pair found on either side settles the whole gap; otherwise the two single slots are
// combined at the end.
void LatticeSearchRun::ResolveGap(Gap& gap, const std::vector<Gap>& gaps, bool secondRun) {
  int a = gap.a;
  int b = gap.b;
  int cL = gap.leftColour;
  int cR = gap.rightColour;
  int pa = modules_[a].elementIndex;
  int pb = modules_[b].elementIndex;
  int ea = map_[a];
  int eb = map_[b];
  const int latticeCount = static_cast<int>(lattice_.size());
  const int workCount = static_cast<int>(work_.size());
  const auto validWork = [&](int j) { return j >= 0 && j < workCount; };
  const auto validElement = [&](int p) { return p >= 0 && p < latticeCount; };

  const auto levelFallback = [&] {
    // A gap with one unknown module waits for the second run, when more of its surroundings may be
    // coloured.
    if (gap.unknownLast - gap.unknownFirst + 1 <= 1 && !secondRun) return;
    for (int m = gap.first; m <= gap.last; ++m) {
      const int c = modules_[m].colour != -1 ? modules_[m].colour : LevelColour(ModuleLevel(m));
      if (c == -1) continue;
      // The left anchor wins when both have the colour. Everything still uncoloured between the
      // anchor and the module is filled, so the colour reaches the module without a break.
      const int anchor = modules_[a].colour == c ? a : modules_[b].colour == c ? b : -1;
      if (anchor < 0) continue;
      for (int k = std::min(anchor, m); k <= std::max(anchor, m); ++k) {
        if (modules_[k].colour != -1) continue;
        modules_[k].colour = c;
        modules_[k].flags = module_flag::kGapFilled;
      }
    }
  };
  const auto layoutFallback = [&] {
    for (int m = gap.first; m <= gap.last; ++m) {
      const int c = Expected(m);
      if (modules_[m].colour != -1 || c == -1) continue;
      modules_[m].colour = c;
      modules_[m].flags = module_flag::kLayoutFilled;
      // Uncoloured neighbours of a module fixed by the layout take the opposite colour: a light
      // module 20 makes 19 and 21 dark. The loop then skips them, as they now have a colour.
      for (int nb : {m - 1, m + 1}) {
        if (!Exists(nb) || modules_[nb].colour != -1) continue;
        modules_[nb].colour = 1 - c;
        modules_[nb].flags = module_flag::kLayoutFilled;
      }
    }
  };

  // Two elements of one colour face each other: move the anchors to the elements nearest the unknown modules.
  if (validElement(pa) && validElement(pb) && pa % 2 == pb % 2) {
    for (int side = 0; side < 2; ++side) {
      int& p = side == 0 ? pa : pb;
      int& e = side == 0 ? ea : eb;
      int& anchor = side == 0 ? a : b;
      int& colour = side == 0 ? cL : cR;
      // Each side may advance only as far as the centre of the outermost unknown module on its
      // side, so an element lying beyond it is not taken as an anchor.
      const int limit = modules_[side == 0 ? gap.unknownFirst : gap.unknownLast].Centre();
      const int step = side == 0 ? 1 : -1;
      for (int q = p + step; q >= 0 && q < latticeCount; q += step) {
        const int x = lattice_[q].peakPosition;
        if (side == 0 ? x > limit : x < limit) break;
        p = q;
      }
      const int holding = WorkRecordHolding(lattice_[p].peakPosition);
      if (holding >= 0) e = holding;
      const int implied = p % 2 == 0 ? 1 : 0;
      if (implied != colour) {
        std::vector<ModuleOverlap> around;
        Candidates(lattice_[p].peakPosition, around);
        if (!around.empty()) {
          const int m = around.front().first;
          // The anchor moves only onto a module that is uncoloured or already has the implied
          // colour; otherwise the element changes but the anchor module stays.
          if (modules_[m].colour == -1 || modules_[m].colour == implied) {
            anchor = m;
            colour = implied;
          }
        }
      }
    }
  }
  // What follows needs anchor elements of opposite parity and a valid record for each. If the
  // correction above did not achieve that, only the layout is used.
  if (!(pa >= 0 && pb >= 0 && pa % 2 != pb % 2 && validWork(ea) && validWork(eb))) {
    layoutFallback();
    return;
  }
  for (int m = gap.first; m <= gap.last; ++m) modules_[m].hold = false;
  std::vector<GapCompletionEdge> edges;
  // With anchor records 10 and 13 the edges are the ends of 10, 11 and 12. The middle one, at an
  // odd position, is the edge that would separate an extra pair of elements, records 11 and 12.
  for (int j = ea; j < eb; ++j) edges.push_back({j, G(work_[j].endPixel)});
  PruneEdges(edges, work_);
  const int extent = gap.last - gap.first + 1;
  if (extent == 1) return;
  if (edges.empty()) {
    levelFallback();
    return;
  }

  // Character verdicts: can the gap's characters still take another element?
  int mode = -1;
  if (cL == cR) {
    mode = 1;
  } else {
    std::vector<int> characters;
    for (int m = gap.first; m <= gap.last; ++m) {
      const int c = CharacterOf(m);
      if (modules_[m].colour == -1 && std::find(characters.begin(), characters.end(), c) == characters.end())
        characters.push_back(c);
    }
    // This equals the number of records between the outer edges, so it compares directly with the
    // count for other gaps: edges from record 10 to 12 give 2, as do anchors 10 and 13.
    const int edgeSpan = edges.back().record + 1 - edges.front().record - 1;
    std::array<bool, 3> has{false, false, false};  // verdicts 1, -1, 0
    for (int character : characters) {
      int first = 0;
      int last = 0;
      if (!CharacterRange(character, first, last)) continue;
      int runs = 0;
      int previousColour = -2;
      int previousExtreme = 0;
      int currentColour = -2;
      int currentExtreme = 0;
      bool open = false;
      const auto close = [&] {
        if (!open) return;
        // Two runs of one colour split by an unknown module count as two elements only if both
        // have peaks and the peaks differ. Peaks 40 and 52 make two, a repeated 40 makes one.
        const bool counted = currentColour != previousColour ||
                             (currentExtreme > 0 && previousExtreme > 0 && currentExtreme != previousExtreme);
        if (counted) {
          ++runs;
          previousColour = currentColour;
          previousExtreme = currentExtreme;
        }
        open = false;
      };
      for (int m = first; m <= last; ++m) {
        // Where no colour is set, the layout's expected colour stands in, so the count includes
        // elements that are not yet coloured.
        const int c = modules_[m].colour != -1 ? modules_[m].colour : Expected(m);
        if (c == -1) {
          close();
          continue;
        }
        if (open && c != currentColour) close();
        if (!open) {
          open = true;
          currentColour = c;
          currentExtreme = 0;
        }
        if (modules_[m].peakPosition > 0) currentExtreme = modules_[m].peakPosition;
      }
      close();
      int verdict = 0;
      if (runs > kGapCompletionCharacterElements) {
        verdict = -1;
      } else if (runs < kGapCompletionCharacterElements) {
        int equalColoured = 0;
        bool allEqual = true;
        bool anyLarger = false;
        for (int step : {-1, 1}) {
          // Only gaps overlapping this character matter, and as gaps is in lattice order the walk
          // can stop at the first one outside.
          for (int o = gap.order + step; o >= 0 && o < static_cast<int>(gaps.size()); o += step) {
            const Gap& other = gaps[o];
            if (other.last < first || other.first > last) break;
            const bool equal = other.leftColour == other.rightColour && other.leftColour != -1;
            if (equal) {
              ++equalColoured;
            } else {
              allEqual = false;
            }
            const int records = map_[other.b] - map_[other.a] - 1;
            if (records > edgeSpan) anyLarger = true;
          }
        }
        // Each gap between equal colours is counted as hiding one element. Three runs and one such
        // gap make four, so nothing is left for this gap.
        if (runs + equalColoured >= kGapCompletionCharacterElements) {
          verdict = 0;
        } else {
          // With room left, this gap gets the element unless another gap in the character spans
          // more records and not all those gaps lie between equal colours.
          verdict = allEqual || !anyLarger ? 1 : -1;
        }
      }
      has[verdict == 1 ? 0 : verdict == -1 ? 1 : 2] = true;
    }
    // One character with room is enough to allow a placement. If no character gave a verdict, the
    // mode is -1.
    mode = has[0] ? 1 : has[1] ? -1 : has[2] ? 0 : -1;
  }

  std::array<Placed, 2> slots;
  for (int side = 0; side < 2; ++side) {
    const int d = side == 0 ? 1 : -1;
    int sideMode = mode;
    std::vector<GapCompletionEdge> cands;
    // Odd positions hold the edges between possible extra elements. The left side names the record
    // before such an edge, the right side the record after it, so each search can move away from
    // its own anchor.
    for (size_t i = 1; i < edges.size(); i += 2) cands.push_back({edges[i].record + (side == 0 ? 0 : 1), edges[i].g});
    std::stable_sort(cands.begin(), cands.end(), [](const GapCompletionEdge& x, const GapCompletionEdge& y) {
      return std::fabs(x.g) < std::fabs(y.g);
    });
    int e1 = -1;
    int e1b = -1;
    if (cands.size() == 1) {
      e1 = cands[0].record;
      if (sideMode == -1 && edges.size() >= 3) {
        const float g0 = std::fabs(edges[0].g);
        const float g2 = std::fabs(edges[2].g);
        // An inner edge that runs against the anchors' change of colour, between outer edges of
        // similar size, is enough evidence to override -1. Outer values of 5 and 4 give 0.8, well
        // above 0.2.
        const bool balanced = std::max(g0, g2) > 0 && std::min(g0, g2) / std::max(g0, g2) > kBalancedEdges;
        const bool turns = (cL == 0 && cR == 1 && cands[0].g < 0) || (cL == 1 && cR == 0 && cands[0].g > 0);
        if (balanced && turns) sideMode = 1;
      }
    } else if (cands.size() >= 2) {
      const int lo = std::min(cands[0].record, cands[1].record);
      const int hi = std::max(cands[0].record, cands[1].record);
      float between = 0;
      for (int j = lo + 1; j < hi; j += 2) {
        if (!validWork(j)) continue;
        const float g = G(side == 0 ? work_[j].endPixel : work_[j].startPixel);
        if (std::fabs(g) > std::fabs(between)) between = g;
      }
      // The two weakest candidates count as separate when the second stands out from the strongest
      // edge between them by more than a fifth of what the first does. The one nearer this side's
      // anchor then becomes e1.
      if (std::fabs(cands[1].g - between) > kSecondCandidateShare * std::fabs(cands[0].g - between)) {
        if (sideMode == -1) sideMode = 1;
        e1 = side == 0 ? lo : hi;
        e1b = side == 0 ? hi : lo;
      } else {
        e1 = cands[0].record;
      }
    }
    if (sideMode != 1) {
      // Returning here also discards a slot already found for the left side.
      levelFallback();
      return;
    }
    int e2 = -1;
    if (e1 >= 0 && e1b < 0 && ea < e1 && e1 < eb && validWork(e1)) {
      const float r = std::fabs(G(work_[e1].startPixel) - G(work_[e1].endPixel));
      // Steps of two records keep to one colour. The first record with more than 30% of the
      // contrast of e1 is taken, so faint ripples are passed over.
      for (int j = e1 + d; j > ea && j < eb; j += 2 * d) {
        if (std::fabs(G(work_[j].startPixel) - G(work_[j].endPixel)) > kSecondRecordShare * r) {
          e2 = j;
          break;
        }
      }
    } else if (e1 >= 0 && e1b >= 0) {
      float best = -1.0f;
      for (int j = e1 + d; j > ea && j < eb && (side == 0 ? j < e1b : j > e1b); j += 2 * d) {
        const float g = std::fabs(G(side == 0 ? work_[j].endPixel : work_[j].startPixel));
        if (g > best) {
          best = g;
          e2 = j;
        }
      }
    }
    // Without a first record this still names one on the left side (the first of the list), which gives the left
    // slot a colour: a gap that nothing places then takes the left anchor's colour.
    if (!(e2 > ea && e2 < eb)) e2 = e1 + d;

    // Placement strategies; the first pair found colours the gap.
    Placed first;
    Placed last;
    bool found = false;
    // Ends three apart leave exactly two modules between them. With a dark end at 10 and a light
    // end at 13, module 11 becomes light and 12 dark. Equal anchor colours are refused because the
    // two modules would not alternate.
    const auto pairAtDistanceThree = [&](int left, int right) {
      if (right - left != 3 || cL == cR) return false;
      first = {left + 1, 1 - modules_[a].colour};
      last = {right - 1, 1 - modules_[b].colour};
      return true;
    };
    const bool single = cands.size() <= 1;
    // Strategy 0 relies on set colours and the layout, strategy 1 on measured levels, which is
    // tried only with at most one candidate edge.
    for (int strategy = 0; strategy <= 1 && !found; ++strategy) {
      if (strategy == 1 && !single) break;
      int ends[2] = {a, b};
      for (int walk = 0; walk < 2 && !found; ++walk) {
        const int anchor = walk == 0 ? a : b;
        const int other = walk == 0 ? b : a;
        const int step = walk == 0 ? 1 : -1;
        const int cA = modules_[anchor].colour;
        for (int k = anchor + step; k > a && k < b; k += step) {
          int c = modules_[k].colour;
          if (c == -1) {
            if (strategy == 0) {
              c = Expected(k);
              const int e = modules_[anchor].elementIndex;
              // True when the anchor's element implies the opposite of its module colour: element
              // 6 is dark, so on a light module 6 % 2 equals 0. The element's true colour is then
              // expected in the next module.
              if (c == -1 && k == anchor + step && e >= 0 && e % 2 == cA) c = 1 - cA;
            } else {
              c = LevelColour(ModuleLevel(k));
            }
            if (c == -1) break;
          }
          if (c == cA) {
            // Modules that continue the anchor's colour push its end inwards, which can bring the
            // two ends to the distance of three tested below.
            ends[walk] = k;
            continue;
          }
          // The pair needs this module and the next one, so there is no room when the next one is
          // already the other anchor.
          if (k + step == other) continue;
          if (strategy == 1 && Exists(k + step) && LevelColour(ModuleLevel(k + step)) == c) break;
          if (walk == 0) {
            first = {k, c};
            last = {k + 1, 1 - c};
          } else {
            last = {k, c};
            first = {k - 1, 1 - c};
          }
          found = true;
          break;
        }
      }
      if (!found) found = pairAtDistanceThree(ends[0], ends[1]);
    }
    if (!found && single) {
      // The flat points of the two records place the pair; the ends three apart place it without them.
      if (validWork(e1) && validWork(e2)) {
        const OnedDeblurBar& r1 = work_[e1];
        if (r1.startPixel >= 0 && r1.endPixel < static_cast<int>(g_.size()) && G(r1.startPixel) * G(r1.endPixel) < 0) {
          const auto flatPoint = [&](const OnedDeblurBar& r) {
            int best = -1;
            float smallest = 255.0f;
            for (int x = r.startPixel; x <= r.endPixel; ++x) {
              if (std::fabs(G(x)) < smallest) {
                smallest = std::fabs(G(x));
                best = x;
              }
            }
            return best;
          };
          const auto moduleHolding = [&](int x) {
            for (int m = a + 1; m < b; ++m)
              if (modules_[m].firstPixel <= x && x <= modules_[m].lastPixel) return m;
            return -1;
          };
          const int f1 = flatPoint(r1);
          const int f2 = flatPoint(work_[e2]);
          int m1 = f1 >= 0 ? moduleHolding(f1) : -1;
          int m2 = f2 >= 0 ? moduleHolding(f2) : -1;
          if (m1 >= 0 && m2 >= 0) {
            if (m1 == m2) {
              // Both points fall in one module, so the one nearer its centre keeps it and the
              // other moves one module out. With centre 42 and points 42 and 44, m2 moves to the
              // next module.
              const int middle = modules_[m1].Centre();
              if (std::abs(f1 - middle) < std::abs(f2 - middle)) {
                ++m2;
              } else {
                --m1;
              }
            }
            const int c1 = 1 - modules_[a].colour;
            const int c2 = 1 - modules_[b].colour;
            const bool layoutAllows =
                (Expected(m1) == -1 || Expected(m1) == c1) && (Expected(m2) == -1 || Expected(m2) == c2);
            if (m2 == m1 + 1 && layoutAllows) {
              first = {m1, c1};
              last = {m2, c2};
              found = true;
            }
          }
        }
      }
      if (!found) found = pairAtDistanceThree(a, b);
    }
    if (!found && single) {
      int ends[2] = {a, b};
      // The ends close in one module at a time, the side with the larger margin first. Anchors 20
      // and 26 can reach 22 and 25, which leaves 23 and 24 for the pair. A module that does not
      // read as its anchor's colour does not move the end.
      for (int n = 1; n <= extent && !found; ++n) {
        std::array<float, 2> margins{-1.0f, -1.0f};
        const std::array<int, 2> probes{a + n, b - n};
        for (int s = 0; s < 2; ++s) {
          const int m = probes[s];
          // An anchor moved onto an unknown module has no colour whose fill level could measure a margin.
          const int colour = modules_[s == 0 ? a : b].colour;
          if (!Exists(m) || colour == -1) continue;
          const float level = ModuleLevel(m);
          if (LevelColour(level) == colour) margins[s] = std::fabs(level - FillOf(colour));
        }
        const int firstSide = margins[1] > margins[0] ? 1 : 0;
        for (int s : {firstSide, 1 - firstSide}) {
          if (margins[s] <= 0) continue;
          ends[s] = probes[s];
          if (pairAtDistanceThree(ends[0], ends[1])) {
            found = true;
            break;
          }
        }
      }
    }
    if (found) {
      slots = {first, last};
      break;
    }

    // No pair: this side's slot.
    const int c = validWork(e2) ? 1 - modules_[side == 0 ? a : b].colour : -1;
    int module = -1;
    if (ea < e1 && e1 < eb && validWork(e1) && validWork(e2)) {
      // Both cases describe the stretch belonging to e2, measured from the edge it shares with e1.
      const int from = side == 0 ? work_[e1].endPixel : work_[e2].startPixel;
      const int to = side == 0 ? work_[e2].endPixel : work_[e1].startPixel;
      std::vector<std::pair<int, int>> overlaps;
      for (int m = a; m <= b; ++m) {
        // The difference is taken without adding one, so a module sharing a single pixel with the
        // stretch has overlap 0 and is left out.
        const int overlap = std::min(modules_[m].lastPixel, to) - std::max(modules_[m].firstPixel, from);
        if (overlap > 0) overlaps.emplace_back(m, overlap);
      }
      std::stable_sort(overlaps.begin(), overlaps.end(),
                       [](const auto& x, const auto& y) { return x.second > y.second; });
      if (overlaps.size() == 1) {
        module = overlaps[0].first;
      } else if (overlaps.size() >= 2) {
        const auto [k0, o0] = overlaps[0];
        const auto [k1, o1] = overlaps[1];
        const auto fixesOther = [&](int m) { return Expected(m) != -1 && Expected(m) != c; };
        // A module that the layout reserves for the other colour gives way to the runner-up.
        // Otherwise the runner-up wins only if it lies farther from this side's anchor and
        // overlaps nearly as much: 19 against 20 passes, since 19 > 18.
        if (fixesOther(k0)) {
          module = k1;
        } else {
          module = k0;
          const bool beyond = side == 0 ? k1 > k0 : k1 < k0;
          if (o1 > kSlotOverlapShare * o0 && beyond && !fixesOther(k1)) module = k1;
        }
      }
    } else {
      module = side == 0 ? b : a;
    }
    if (module >= 0) {
      // A module already holding the other colour pushes the slot one further from this side's
      // anchor; a slot that leaves the lattice is dropped.
      if (modules_[module].colour != -1 && modules_[module].colour != c) module += d;
      slots[side] = {Exists(module) ? module : -1, c};
    }
  }

  Placed first = slots[0];
  Placed last = slots[1];
  // The two sides were placed independently and may meet or cross, so slots of different colours
  // are put back in left-to-right order.
  if (first.module >= 0 && last.module >= 0 && last.module <= first.module && first.colour != last.colour)
    last.module = first.module + 1;
  for (int m = gap.first; m <= gap.last; ++m) {
    // Later tests override earlier ones, so the right side wins where the two overlap. With a dark
    // anchor 10, light anchor 15, first light at 12 and last dark at 13, module 11 becomes dark
    // and 14 light. Modules between the two slots match no test and keep their state.
    int colour = -2;
    if (first.module >= 0 && m < first.module) colour = modules_[a].colour;
    if (first.module >= 0 && m == first.module) colour = first.colour;
    if (last.module >= 0 && m > last.module) colour = modules_[b].colour;
    if (last.module >= 0 && m == last.module) colour = last.colour;
    if (colour != 0 && colour != 1) continue;
    modules_[m].colour = colour;
    modules_[m].flags |= module_flag::kGapFilled;
  }
}

}  // namespace quorvex::qcr
