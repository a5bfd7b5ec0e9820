/*
 * Turns the possible columns of a cell's edges into module counts for its elements, and these into
 * votes for codewords. Seed() fixes the edges to start from, and Expand() walks outward from them
 * in both directions, storing a hypothesis for each plausible width. Build() cuts the cell at the
 * fixed edges, reads chains of hypotheses for each segment and combines them into weighted
 * candidates. BuildCodewordCandidates() then either lists what the candidates decode to or casts
 * votes with them, after trying to complete candidates that have too few elements.
 */
#include "symbology/pdf417/codeword_candidates.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numeric>

#include "symbology/pdf417/codeword_decoder.h"

namespace quorvex::qcr {
namespace {

using codec::pdf417::PDF417CodewordDecoder;

// Seed() puts this into a list without candidates, so that front() and back() can be read. Tests
// go against kEmptyBelow, not for equality.
constexpr float kEmptyList = -99999.0f;
constexpr float kEmptyBelow = -99990.0f;
constexpr float kSureScore = 100.0f;
// The largest count NearestModuleCount() returns. It leaves room for a width that spans edges
// without candidates.
constexpr int kMaxModules = 12;
constexpr int kCandidateCodewordModules = 17;
constexpr size_t kShortenedListSize = 4;
constexpr int kMinVote = 3;

struct Hypothesis {
  int modules = 0;
  int start = 0;
  int end = 0;
  // Index of the neighbouring hypothesis nearer to the seed; -1 in a one-module seed, where a
  // chain ends.
  int predecessor = -1;
  // A second predecessor in the same list, left over when Merge() joined two positions;
  // CollectChains() follows both.
  int alternative = -1;
  int predecessorList = -1;  // the element list that holds the predecessors
  float weight = 0;
};

// A crossing still to be made: from position `index` of `edge`, reached from `seed`, to the next
// edge on one side. Merge() refers to queued steps by equal values, so all four fields must match.
struct Step {
  int seed = 0;
  int edge = 0;
  int index = 0;
  bool leftward = false;
  bool operator==(const Step&) const = default;
};

struct MergeNote {
  Step step;
  int lighter = 0;
};

struct Position {
  float x = 0;
  float weight = 0;
};

// One element of a chain: its width in modules, where it lies, and how much it is trusted.
struct ChainElement {
  int modules = 0;
  float weight = 0;
  int start = 0;
  int end = 0;
};

struct Chain {
  std::vector<ChainElement> elements;
};

// Eight counts go with nine edges. `edges` is empty when CompleteShortCandidates() made the
// counts.
struct CodewordCandidatesCandidate {
  std::vector<int> counts;
  std::vector<int> edges;
  float weight = 0;
  int start = -1;
  int end = -1;
};

// Both forms of empty occur, since Seed() may return before it has marked every list.
bool CodewordCandidatesIsEmpty(const std::vector<float>& list) { return list.empty() || list.front() < kEmptyBelow; }

// Lists 0-7 grow towards edge 0, lists 8-15 towards edge 8, one list an element.
int ElementList(int element, bool leftward) { return leftward ? element : kCellElements + element; }

class CandidateBuilder {
 public:
  CandidateBuilder(const CandidateRequest& request, OneModuleWidths& widths)
      : m_request(request), m_widths(widths), m_gradient(request.cell->gradient) {
    // Copies, because the lists are shifted, marked and shortened later while the request stays as
    // it is.
    for (int e = 0; e < kCellEdges; ++e) m_lists[e] = request.cell->edgeCandidates[e];
  }

  std::vector<CodewordCandidatesCandidate> Build();

 private:
  // A column outside the cell, as the one before a candidate at column 0, has no slope.
  float Gradient(int column) const {
    if (column < 0 || column >= static_cast<int>(m_gradient.size())) return 0;
    return m_gradient[column];
  }
  bool Seed();
  void Expand();
  void Merge(const Step& step, int next, int list);
  int ModuleTotal(int list, int index) const;
  void CollectChains(std::vector<Chain>& chains, Chain& chain, int list, int index, int endList) const;
  std::vector<Chain> EndSegmentChains(int a, int b, bool leftward) const;
  std::vector<Chain> JoinSegmentChains(int a, int b) const;
  std::vector<Chain> SingleElementChains(int element) const;

  const CandidateRequest& m_request;
  OneModuleWidths& m_widths;
  const std::vector<float>& m_gradient;
  std::array<std::vector<float>, kCellEdges> m_lists;
  // By seed and reached edge. Except at the seed's own edge, an entry has the same index as the
  // hypothesis that led to it. Step::index serves for both, so the two must be pushed together.
  std::array<std::array<std::vector<Position>, kCellEdges>, kCellEdges> m_positions;
  std::array<std::vector<Hypothesis>, 2 * kCellElements> m_elements;
  std::deque<Step> m_steps;
  std::vector<Step> m_suppressed;
  std::vector<MergeNote> m_notes;
  // The fixed edges. Growth from a seed stops at them, and Build() cuts the cell there.
  std::array<bool, kCellEdges> m_resolved{};
  int m_longestRising = 0;
  int m_lastEdge = kCellEdges;
};

// Returns whether a one-module element was found, and false as well when a column reaches the
// capacity. Seeds set and widths reported up to then remain, and Build() goes on with them.
bool CandidateBuilder::Seed() {
  const int capacity = m_request.capacity;
  const float shift = m_request.shift;
  const float w = m_request.moduleWidth;
  std::array<float, kCellEdges> scores{};
  for (int u = 0; u < kCellEdges; ++u) {
    std::vector<float>& list = m_lists[u];
    const int n = static_cast<int>(list.size());
    if (n == 1) {
      scores[u] = kSureScore;
      continue;
    }
    if (n == 0) {
      list.push_back(kEmptyList);
      scores[u] = -1;
      continue;
    }
    // Build() has moved the rising edges by the shift, while the gradient still counts in
    // unshifted columns.
    const float back = u % 2 == 0 ? shift : 0.0f;
    const int f = static_cast<int>(list.front() + back);
    const int l = static_cast<int>(list.back() + back);
    if (f >= capacity || l + 1 >= capacity) return false;
    // A flat last candidate is measured against a slope of 1, as a flat edge is when its weight is taken: a slope of
    // 0 would give no score at all.
    const float steepness = std::abs(Gradient(l)) > 0 ? std::abs(Gradient(l)) : 1.0f;
    const float sharpness =
        std::min(std::abs(Gradient(l) - Gradient(l + 1)), std::abs(Gradient(f) - Gradient(f - 1))) / steepness;
    // With every rising edge empty there is no longest list; a list of its own is then measured against one entry.
    const float longest = static_cast<float>(std::max(m_longestRising, 1));
    // With a longest list of 4, an edge with 2 candidates gets 3/4 * 70 = 52.5 points for its
    // short list, and a sharpness of 0.5 adds 15.
    scores[u] = sharpness * 30 + static_cast<float>(m_longestRising - n + 1) / longest * 70;
  }
  const std::array<int, 2 * kCellElements>& cores = m_request.cell->cores;
  const std::array<int, kCellEdges>& edges = m_request.cell->edges;
  bool foundOneModule = false;
  for (int i = 0; i < kCellElements; ++i) {
    if (edges[i] >= capacity || edges[i + 1] >= capacity) return false;
    const std::vector<float>& left = m_lists[i];
    const std::vector<float>& right = m_lists[i + 1];
    if (right.front() < 0 || cores[2 * i] < 0 || CodewordCandidatesIsEmpty(left)) continue;
    const float widest = right.back() - left.front();
    const float narrowest = right.front() - left.back() - 1;
    // Passes when even the widest reading is near one module, or when the narrowest is close to
    // nothing and the widest stays within 2.6 modules. At w = 4, left candidates 10 and 12 with
    // right ones 14 and 18 give widest 8 and narrowest 1: the first test fails at 6.4, the second
    // passes.
    const bool oneModule = widest <= 1.6f * w || (narrowest <= std::max(0.25f * w, 1.0f) && widest <= 2.6f * w);
    if (!oneModule) continue;
    const float a = (right.front() + right.back()) / 2;
    const float b = (left.front() + left.back()) / 2;
    (i % 2 == 0 ? m_widths.bars : m_widths.spaces).push_back(a - b);
    // The caller gets the measured width, but the two positions are set exactly one module apart
    // around the centre: middles of 11 and 16 report 5 and become 11.5 and 15.5 at w = 4.
    const float centre = (a + b) / 2;
    const int leftColumn = static_cast<int>(b + (i % 2 == 0 ? shift : 0.0f) + 0.5f);
    const int rightColumn = static_cast<int>(a + (i % 2 == 1 ? shift : 0.0f) + 0.5f);
    if (leftColumn >= capacity || rightColumn >= capacity) return false;
    // The slope at the column relative to that at the cell's own edge. The added 0.1 keeps a flat
    // column from weighing nothing, which would wipe out the products built on it.
    const auto edgeWeight = [&](int column, int edge) {
      const float own = std::abs(Gradient(edges[edge]));
      return std::abs(Gradient(column)) / (own == 0 ? 1.0f : own) + 0.1f;
    };
    m_positions[i][i].push_back({centre - w / 2, edgeWeight(leftColumn, i)});
    m_positions[i][i + 1].push_back({centre + w / 2, edgeWeight(rightColumn, i + 1)});
    // Growth goes outward only, left from the left edge and right from the right one, as the
    // element between them is settled.
    m_steps.push_back({i, i, static_cast<int>(m_positions[i][i].size()) - 1, true});
    m_steps.push_back({i, i + 1, static_cast<int>(m_positions[i][i + 1].size()) - 1, false});
    m_resolved[i] = m_resolved[i + 1] = true;
    const Hypothesis single{1, static_cast<int>(centre - w / 2), static_cast<int>(centre + w / 2), -1, -1, -1, 1.0f};
    // Entered for both directions, which makes Expand() skip the element whichever side it comes
    // from.
    m_elements[ElementList(i, true)].push_back(single);
    m_elements[ElementList(i, false)].push_back(single);
    foundOneModule = true;
  }
  std::array<int, kCellEdges> order{};
  std::iota(order.begin(), order.end(), 0);
  // Stable, so that of equally good edges the leftmost comes first.
  std::ranges::stable_sort(order, [&](int a, int b) { return scores[a] > scores[b]; });
  // The seeds end at the best edge that a one-module element already resolved, and at the first edge that is not sure,
  // unless nothing was resolved and it is the best.
  for (size_t k = 0; k < order.size(); ++k) {
    const int edge = order[k];
    if (m_resolved[edge]) break;
    if (scores[edge] < kSureScore && !(k == 0 && !foundOneModule)) break;
    const std::vector<float>& list = m_lists[edge];
    const int n = static_cast<int>(list.size());
    // The middle candidate stands for the edge, and each further candidate costs 0.15: three weigh
    // 0.7, eight weigh -0.05.
    m_positions[edge][edge].push_back({list[n / 2], 1.0f - static_cast<float>(n - 1) * 0.15f});
    const int index = static_cast<int>(m_positions[edge][edge].size()) - 1;
    m_steps.push_back({edge, edge, index, true});
    m_steps.push_back({edge, edge, index, false});
    m_resolved[edge] = true;
  }
  return foundOneModule;
}

// Works first in, first out: the positions of an edge are expanded before those they lead to. That
// lets Merge() cancel or amend steps while they still wait in the queue.
void CandidateBuilder::Expand() {
  const float w = m_request.moduleWidth;
  while (!m_steps.empty()) {
    Step step = m_steps.front();
    m_steps.pop_front();
    const int direction = step.leftward ? -1 : 1;
    int next = step.edge + direction;
    if (next < 0 || next >= kCellEdges) continue;
    const int firstElement = std::min(step.edge, next);
    // The element beyond a fixed edge may be filled already, by a one-module seed or an earlier
    // step. Crossing it again would mix a second run into its list and break the shared indexes.
    if (m_resolved[step.edge] && !m_elements[ElementList(firstElement, step.leftward)].empty()) continue;
    while (next >= 0 && next < kCellEdges && CodewordCandidatesIsEmpty(m_lists[next])) next += direction;
    // Edges without candidates were passed over, so the width ahead may cover several elements.
    // The chain then has fewer than eight counts.
    if (next < 0 || next >= kCellEdges) continue;
    // Merge() cancelled this step, as its position was joined to a heavier one. The entry serves
    // once and is removed.
    const auto suppressed = std::ranges::find(m_suppressed, step);
    if (suppressed != m_suppressed.end()) {
      m_suppressed.erase(suppressed);
      continue;
    }
    int alternative = -1;
    const auto note = std::ranges::find(m_notes, step, &MergeNote::step);
    if (note != m_notes.end()) {
      alternative = note->lighter;
      m_notes.erase(note);
    }
    const std::vector<Position>& from = m_positions[step.seed][step.edge];
    if (step.index < 0 || step.index >= static_cast<int>(from.size())) continue;
    const Position origin = from[step.index];
    struct Slot {
      int count = -1;
      float residual = 999.0f;
      float candidate = 0;
    };
    // At most two module counts are kept a crossing, each with its best-fitting candidate. At w =
    // 4 and from x = 20, candidate 28 gives 2 modules with residual 0; candidate 33 gives 3 with
    // residual 1, which is within 0.3 * w = 1.2 of the first and opens the second slot.
    std::array<Slot, 2> slots;
    bool secondOpen = false;
    for (float c : m_lists[next]) {
      const ModuleCount k = NearestModuleCount(*m_request.modules, std::abs(origin.x - c));
      int slot = 0;
      if (!secondOpen && slots[0].count >= 1 && slots[0].count != k.count &&
          k.residual <= slots[0].residual + 0.3f * w) {
        secondOpen = true;
        slot = 1;
      } else if (secondOpen && slots[1].residual < 900) {
        if (slots[0].count == k.count) {
          slot = 0;
        } else if (slots[1].count == k.count) {
          slot = 1;
        } else {
          // A third count competes with the worse of the two.
          slot = slots[0].residual > slots[1].residual ? 0 : 1;
        }
      }
      if (k.residual < slots[slot].residual) slots[slot] = {k.count, k.residual, c};
    }
    // The first count goes when the second fits better by at least a quarter module. The reset
    // slot has count -1 and is skipped below.
    if (slots[0].residual >= slots[1].residual + 0.25f * w) slots[0] = Slot{};
    // Filed under the element next to the edge reached, also when edges were passed over, so that
    // the next step finds it as its parent.
    const int list = ElementList(step.leftward ? next : next - 1, step.leftward);
    // The element that the step starts from; a seed at the outer edges has none.
    const int parentElement = step.leftward ? step.edge : step.edge - 1;
    const bool hasParent = parentElement >= 0 && parentElement < kCellElements;
    const int parentList = hasParent ? ElementList(parentElement, step.leftward) : -1;
    for (const Slot& slot : slots) {
      if (slot.count < 1) continue;
      // Misfits add up along the run: a residual of a quarter module leaves 0.75 of the origin's
      // weight, and the next crossing starts from that.
      const float weight = (1 - slot.residual / w) * origin.weight;
      std::vector<Position>& to = m_positions[step.seed][next];
      to.push_back({slot.candidate, weight});
      const int index = static_cast<int>(to.size()) - 1;
      // A fixed edge ends the run; growth beyond it belongs to that edge's own seed.
      if (!m_resolved[next]) m_steps.push_back({step.seed, next, index, step.leftward});
      m_elements[list].push_back({slot.count, static_cast<int>(std::min(origin.x, slot.candidate)),
                                  static_cast<int>(std::max(origin.x, slot.candidate)), step.index, alternative,
                                  parentList, (weight + origin.weight) / 2});
    }
    // Only when the last position of this edge is expanded are all the positions of the next edge
    // there to be compared.
    if (!m_resolved[next] && m_elements[list].size() >= 2 && step.index == static_cast<int>(from.size()) - 1) {
      Merge(step, next, list);
    }
  }
}

// Adds up the modules from a hypothesis back towards its seed, along the main predecessors and not
// the alternatives. The walk ends at a fixed edge or where no predecessor is stored, and `guard`
// bounds it.
int CandidateBuilder::ModuleTotal(int list, int index) const {
  int total = 0;
  for (int guard = 0; list >= 0 && index >= 0 && guard < 2 * kCellEdges; ++guard) {
    if (index >= static_cast<int>(m_elements[list].size())) break;
    const Hypothesis& h = m_elements[list][index];
    total += h.modules;
    // The edge crossed towards the predecessor.
    const bool leftward = list < kCellElements;
    const int element = leftward ? list : list - kCellElements;
    const int crossed = leftward ? element + 1 : element;
    if (h.predecessorList < 0 || m_resolved[crossed]) break;
    list = h.predecessorList;
    index = h.predecessor;
  }
  return total;
}

// Positions at the same module distance from the seed are taken as readings of one edge. The
// heavier one receives the joined position and the lighter one's step is cancelled, which keeps
// the number of positions from doubling at each edge.
void CandidateBuilder::Merge(const Step& step, int next, int list) {
  std::vector<Position>& positions = m_positions[step.seed][next];
  const int count = static_cast<int>(std::min(m_elements[list].size(), positions.size()));
  std::vector<int> totals(count);
  for (int i = 0; i < count; ++i) totals[i] = ModuleTotal(list, i);
  for (int a = 0; a < count; ++a) {
    for (int b = a + 1; b < count; ++b) {
      if (totals[a] != totals[b]) continue;
      const float wa = positions[a].weight;
      const float wb = positions[b].weight;
      const int heavier = wb <= wa ? a : b;
      const int lighter = heavier == a ? b : a;
      // The first of the pair pulls the joined position towards itself by its whole weight ratio: a heavier second
      // one (ratio 0) keeps its own. Weights may fall below 0 (a seed of many candidates, a residual over a module),
      // and so may the ratio. A weightless second one leaves the first's position, where a growing ratio tends; a
      // ratio of -1 defines no mean, and the position stays.
      m_suppressed.push_back({step.seed, next, lighter, step.leftward});
      if (wb == 0) {
        positions[heavier].x = positions[a].x;
      } else if (const int ratio = static_cast<int>(wa / wb); ratio != -1) {
        // Weights 0.9 and 0.4 give the ratio 2, so positions 30 and 33 join at (2 * 30 + 33) / 3 =
        // 31.
        positions[heavier].x =
            (static_cast<float>(ratio) * positions[a].x + positions[b].x) / static_cast<float>(ratio + 1);
      }
      // The next crossing from the joined position records the lighter one as its alternative, so
      // that chains through it are still collected.
      m_notes.push_back({{step.seed, next, heavier, step.leftward}, lighter});
    }
  }
}

// Follows a hypothesis back towards its seed and stores a copy of the chain on reaching `endList`;
// a path that ends earlier is dropped. `chain` is a shared working buffer that must have its old
// length again on return, since the caller goes on with it.
void CandidateBuilder::CollectChains(std::vector<Chain>& chains, Chain& chain, int list, int index, int endList) const {
  if (list < 0 || index < 0 || index >= static_cast<int>(m_elements[list].size())) return;
  if (chain.elements.size() > static_cast<size_t>(kCellElements)) return;
  const Hypothesis& h = m_elements[list][index];
  const size_t position = chain.elements.size();
  chain.elements.push_back({h.modules, h.weight, h.start, h.end});
  if (list == endList) {
    chains.push_back(chain);
  } else if (h.predecessor >= 0) {
    CollectChains(chains, chain, h.predecessorList, h.predecessor, endList);
    if (h.alternative >= 0) {
      chain.elements.resize(position + 1);
      CollectChains(chains, chain, h.predecessorList, h.alternative, endList);
    }
  }
  chain.elements.resize(position);
}

// Gives the elements between edges a and b from left to right. Leftward hypotheses have their
// predecessors on the right, so starting at element a yields that order; rightward ones start at
// element b - 1 and come out backwards, hence the reversal.
std::vector<Chain> CandidateBuilder::EndSegmentChains(int a, int b, bool leftward) const {
  std::vector<Chain> chains;
  Chain chain;
  if (leftward) {
    const int list = ElementList(a, true);
    for (size_t i = 0; i < m_elements[list].size(); ++i) {
      CollectChains(chains, chain, list, static_cast<int>(i), ElementList(b - 1, true));
    }
    return chains;
  }
  const int list = ElementList(b - 1, false);
  for (size_t i = 0; i < m_elements[list].size(); ++i) {
    CollectChains(chains, chain, list, static_cast<int>(i), ElementList(a, false));
  }
  for (Chain& c : chains) std::ranges::reverse(c.elements);
  return chains;
}

std::vector<Chain> CandidateBuilder::JoinSegmentChains(int a, int b) const {
  std::vector<Chain> joined = EndSegmentChains(a, b, true);
  // Marks the end of the leftward chains. Rightward ones are compared with these alone and
  // appended behind them.
  const size_t fromLeft = joined.size();
  for (const Chain& chain : EndSegmentChains(a, b, false)) {
    // Equal module counts from both sides are one chain, of both weights.
    const auto same =
        std::find_if(joined.begin(), joined.begin() + static_cast<std::ptrdiff_t>(fromLeft), [&](const Chain& other) {
          return std::ranges::equal(other.elements, chain.elements, {}, &ChainElement::modules, &ChainElement::modules);
        });
    if (same == joined.begin() + static_cast<std::ptrdiff_t>(fromLeft)) {
      joined.push_back(chain);
      continue;
    }
    // Weights of 0.8 and 0.7 make 1.5, so a reading on which both directions agree outweighs
    // one-sided ones. The columns stay those of the leftward chain.
    for (size_t k = 0; k < chain.elements.size(); ++k) same->elements[k].weight += chain.elements[k].weight;
  }
  return joined;
}

// Uses the first hypothesis of each direction. When both have the same count, the leftward one
// stands alone and the weights are not added.
std::vector<Chain> CandidateBuilder::SingleElementChains(int element) const {
  std::vector<Chain> chains;
  const std::vector<Hypothesis>& leftward = m_elements[ElementList(element, true)];
  const std::vector<Hypothesis>& rightward = m_elements[ElementList(element, false)];
  const auto chainOf = [](const Hypothesis& h) { return Chain{{{h.modules, h.weight, h.start, h.end}}}; };
  if (!leftward.empty()) chains.push_back(chainOf(leftward.front()));
  if (!rightward.empty() && (leftward.empty() || rightward.front().modules != leftward.front().modules)) {
    chains.push_back(chainOf(rightward.front()));
  }
  return chains;
}

// Multiplies the weights, so one doubtful element lowers the whole candidate. The edges are the
// first element's start and then each element's end, which makes n + 1 edges for n elements.
CodewordCandidatesCandidate CandidateOf(std::span<const Chain* const> chosen) {
  CodewordCandidatesCandidate candidate;
  candidate.weight = 1;
  for (const Chain* chain : chosen) {
    for (const ChainElement& element : chain->elements) {
      if (candidate.edges.empty()) {
        candidate.edges.push_back(element.start);
        candidate.start = element.start;
      }
      candidate.counts.push_back(element.modules);
      candidate.edges.push_back(element.end);
      candidate.weight *= element.weight;
      candidate.end = element.end;
    }
  }
  return candidate;
}

// Every combination of one chain a segment, the first segment counting fastest.
std::vector<CodewordCandidatesCandidate> CombineSegmentChains(const std::vector<std::vector<Chain>>& segments) {
  std::vector<CodewordCandidatesCandidate> candidates;
  size_t total = 1;
  // A segment without chains makes the product 0, so one gap leaves no candidate at all.
  for (const std::vector<Chain>& chains : segments) total *= chains.size();
  std::vector<size_t> digits(segments.size(), 0);
  std::vector<const Chain*> chosen(segments.size());
  for (size_t n = 0; n < total; ++n) {
    for (size_t s = 0; s < segments.size(); ++s) chosen[s] = &segments[s][digits[s]];
    candidates.push_back(CandidateOf(chosen));
    // Counts up like an odometer: segments of 2 and 3 chains give 6 candidates, beginning with (0,
    // 0), (1, 0), (0, 1).
    for (size_t s = 0; s < segments.size(); ++s) {
      if (++digits[s] < segments[s].size()) break;
      digits[s] = 0;
    }
  }
  return candidates;
}

std::vector<CodewordCandidatesCandidate> CandidateBuilder::Build() {
  // This and the search for an empty edge have to come before Seed(), which puts a marker into
  // empty lists so that their size no longer tells.
  for (int e = 0; e < kCellEdges; e += 2) m_longestRising = std::max<int>(m_longestRising, m_lists[e].size());
  for (int e = kCellEdges - 1; e >= 0; e -= 2) {
    if (m_lists[e].empty()) {
      // With edge 8 empty the limit is 7, and the six elements between edges 0 and 6 are used.
      // Without an empty rising edge it stays at 9 and the whole cell is used.
      m_lastEdge = e - 1;
      break;
    }
  }
  if (m_request.shift != 0) {
    for (int e = 0; e < kCellEdges; e += 2) {
      // Stops at 0, because Seed() takes a negative first entry for a missing edge.
      for (float& c : m_lists[e]) c = std::max(c - m_request.shift, 0.0f);
    }
  }
  const bool foundOneModule = Seed();
  // Shortening comes after Seed(), so the seeds were chosen from the full lists and only Expand()
  // sees the short ones.
  if (!foundOneModule && m_request.cell->ambiguousEdges > 3) {
    for (std::vector<float>& list : m_lists) {
      // Both ends go together: 5 entries become 3, 6 become 4.
      while (list.size() > kShortenedListSize) {
        list.pop_back();
        list.erase(list.begin());
      }
    }
  }
  Expand();
  std::vector<std::vector<Chain>> segments;
  const int last = m_lastEdge;
  bool first = true;
  for (int e = 0; e < last; ++e) {
    if (!m_resolved[e]) continue;
    // Left of the first fixed edge there is leftward growth only, so nothing can be joined from
    // the other side.
    if (first && e > 0) segments.push_back(EndSegmentChains(0, e, true));
    first = false;
    int next = -1;
    for (int k = e + 1; k < last; ++k) {
      if (m_resolved[k]) {
        next = k;
        break;
      }
    }
    if (next < 0) {
      // Likewise, only rightward growth exists beyond the last fixed edge.
      if (e < last - 1) segments.push_back(EndSegmentChains(e, last - 1, false));
      break;
    }
    segments.push_back(next == e + 1 ? SingleElementChains(e) : JoinSegmentChains(e, next));
  }
  if (segments.empty()) return {};
  std::vector<CodewordCandidatesCandidate> candidates;
  if (segments.size() == 1) {
    for (const Chain& chain : segments.front()) {
      const Chain* only = &chain;
      candidates.push_back(CandidateOf({&only, 1}));
    }
  } else {
    candidates = CombineSegmentChains(segments);
  }
  if (candidates.empty()) return candidates;
  // Weights 0.9 and 0.6 become 4.5 and 1.5. The lightest candidate, or a lone one, ends at 1.5, so
  // every weight is above 0 when the best is chosen.
  const float lightest = std::ranges::min(candidates, {}, &CodewordCandidatesCandidate::weight).weight;
  for (CodewordCandidatesCandidate& candidate : candidates)
    candidate.weight = (candidate.weight - lightest) * 10 + 1.5f;
  return candidates;
}

// Bars count with alternating signs, modulo 9: counts 5 1 1 1 1 1 2 5 give 5 - 1 + 1 - 2 + 9 = 12
// and so cluster 3. Reads as far as counts[6], so the length has to be checked first.
int ClusterOf(std::span<const int> counts) { return (counts[0] - counts[2] + counts[4] - counts[6] + 9) % 9; }

int CodewordCandidatesSum(std::span<const int> counts) { return std::accumulate(counts.begin(), counts.end(), 0); }

// The symbol character of the counts, or the nearest one.
codec::pdf417::CodewordEntry LookUp(std::span<const int> counts) {
  codec::pdf417::ElementWidths widths{};
  std::copy_n(counts.begin(), kCellElements, widths.begin());
  codec::pdf417::CodewordEntry entry =
      PDF417CodewordDecoder::lookupCodeword(PDF417CodewordDecoder::getPatternBits(widths));
  if (entry.value < 0) entry = PDF417CodewordDecoder::lookupCodeword(PDF417CodewordDecoder::getClosestPattern(widths));
  return entry;
}

// Rewrites `counts` as if a narrow element were hidden in element `e` at column `p`. A return of
// true says only that a split was made; the caller still has to test the pattern.
bool SplitElementForPattern(std::vector<int>& counts, const ModuleTable& table, std::span<const int> edges, int e,
                            int p, int row, bool bar) {
  const int n = static_cast<int>(counts.size());
  const auto at = [&](int i) { return i < n ? counts[i] : 0; };
  std::array<int, 4> bars{};
  bool split = bar;
  if (e == 0 && n == 7) {
    bars = {0, at(1), at(3), at(5)};
    split = true;
  } else if (e == 1) {
    bars = {at(0), 0, at(2), at(4)};
    split = true;
  } else if (e == 2) {
    bars = {at(0), 0, 0, at(4)};
  } else if (e == 3) {
    bars = {at(0), at(2), 0, at(4)};
    split = true;
  } else if (e == 4) {
    bars = {at(0), at(2), 0, 0};
  } else if (e >= 5) {
    bars = {at(0), at(2), at(4), 0};
    split = true;
  }
  int slot = 0;
  while (slot < 3 && bars[slot] > 0) ++slot;
  const auto place = counts.begin() + e;
  if (n == 7) {
    const int filler = at(slot);
    *place = 0;
    counts.insert(place + 1, filler);
  } else {
    const int k = NearestModuleCount(table, static_cast<float>(p - edges[e])).count;
    const int whole = counts[e];
    if (split) {
      *place = k;
      // An element of 5 modules with k = 2 becomes 2, 1, 2: the total stays and there are two
      // elements more. Six counts thus become eight, while five become seven, which the caller's
      // pattern test turns down.
      counts.insert(counts.begin() + e + 1, {1, whole - k - 1});
    } else {
      bars[slot] = k;
      if (slot < 3) bars[slot + 1] = 0;
      if ((bars[0] - bars[1] + bars[2] - bars[3] + 9) % 9 != codec::pdf417::ClusterOfRow(row)) return false;
      *place = k;
      counts.insert(counts.begin() + e + 1, {0, whole - k});
    }
  }
  if (counts.size() > static_cast<size_t>(kCellElements)) counts.resize(kCellElements);
  return true;
}

// Looks for elements that were swallowed when edges were passed over. It works on candidates that
// have the right total of 17 modules but too few counts, and drops the others.
std::vector<CodewordCandidatesCandidate> CompleteShortCandidates(
    const std::vector<CodewordCandidatesCandidate>& candidates, const ModuleTable& table, int row) {
  constexpr int kMinSplit = 2;
  constexpr int kLastSplit = 6;
  std::vector<CodewordCandidatesCandidate> completed;
  const float w = table[1];
  for (const CodewordCandidatesCandidate& candidate : candidates) {
    if (candidate.counts.size() >= static_cast<size_t>(kCellElements) ||
        CodewordCandidatesSum(candidate.counts) != kCandidateCodewordModules) {
      continue;
    }
    std::vector<int> order(candidate.counts.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::stable_sort(order, [&](int a, int b) { return candidate.counts[a] > candidate.counts[b]; });
    for (int index : order) {
      const int count = candidate.counts[index];
      // The order is widest first, so all that follow are as narrow. Two modules have no room for
      // a hidden one with a module on each side.
      if (count <= kMinSplit) break;
      if (index + 1 >= static_cast<int>(candidate.edges.size())) continue;
      // The split column stays about a module away from both edges, so that something is left on
      // either side.
      const int end = static_cast<int>(static_cast<float>(candidate.edges[index + 1]) - w);
      // Each split moves on by a module, at least a column: a module narrower than a pixel would never move on.
      for (int p = static_cast<int>(static_cast<float>(candidate.edges[index]) + w); p < end;
           p = std::max(p + 1, static_cast<int>(static_cast<float>(p) + w))) {
        std::vector<int> counts = candidate.counts;
        if (!SplitElementForPattern(counts, table, candidate.edges, index, p, row, index % 2 == 0)) continue;
        if (!IsRowCodewordPattern(counts, row)) continue;
        // Without edges and with weight 0, a completed candidate adds nothing to out.edges, casts
        // the minimum vote and cannot displace the first one as the best.
        completed.push_back({counts, {}, 0.0f, candidate.start, candidate.end});
      }
      // No element of a PDF417 character is wider than six modules, so one that is must itself
      // hide the missing elements, and narrower ones are not tried.
      if (count > kLastSplit) break;
    }
  }
  return completed;
}

}  // namespace

ModuleTable MakeModuleTable(float moduleWidth) {
  ModuleTable table{};
  for (int k = 0; k < kModuleTableSize; ++k) table[k] = static_cast<float>(k) * moduleWidth;
  return table;
}

// Returns a count from 1 to 12 and the distance to it. At w = 4, a width of 13 lands on 4 modules
// (16) and steps back to 3 with residual 1; 14 lies halfway and stays at 4. A width near 0 still
// counts as 1, and beyond 12 modules only the residual grows.
ModuleCount NearestModuleCount(const ModuleTable& table, float width) {
  // The smallest entry of at least the width, by halving.
  int lo = 1;
  int hi = kMaxModules;
  while (lo < hi) {
    const int middle = (lo + hi) / 2;
    if (table[middle] >= width) {
      hi = middle;
    } else {
      lo = middle + 1;
    }
  }
  int k = lo;
  if (k != 1 && width - table[k - 1] < table[k] - width) --k;
  return {k, std::abs(width - table[k])};
}

bool IsRowCodewordPattern(std::span<const int> counts, int row) {
  // Has to come first: the cluster and the sum below read eight counts.
  if (counts.size() < static_cast<size_t>(kCellElements)) return false;
  return ClusterOf(counts) == codec::pdf417::ClusterOfRow(row) &&
         CodewordCandidatesSum(counts.first(kCellElements)) == kCandidateCodewordModules;
}

void BuildCodewordCandidates(const CandidateRequest& request, OneModuleWidths& widths, const CandidateOutput& out) {
  CandidateBuilder builder(request, widths);
  std::vector<CodewordCandidatesCandidate> candidates = builder.Build();
  // In this mode the row is not tested: each candidate of eight elements and 17 modules is listed
  // with its cluster, even when its value is negative. Votes, edges and mismatch stay untouched.
  if (out.decoded) {
    for (const CodewordCandidatesCandidate& candidate : candidates) {
      if (candidate.counts.size() != static_cast<size_t>(kCellElements) ||
          CodewordCandidatesSum(candidate.counts) != kCandidateCodewordModules) {
        continue;
      }
      out.decoded->push_back({LookUp(candidate.counts).value, ClusterOf(candidate.counts)});
    }
    return;
  }
  // When nothing can be completed the list becomes empty, and neither votes nor a mismatch are
  // given out.
  if (!candidates.empty() && candidates.front().counts.size() < static_cast<size_t>(kCellElements)) {
    candidates = CompleteShortCandidates(candidates, *request.modules, request.row);
  }
  const CodewordCandidatesCandidate* best = candidates.empty() ? nullptr : &candidates.front();
  float bestWeight = 0;
  for (const CodewordCandidatesCandidate& candidate : candidates) {
    if (out.votes && IsRowCodewordPattern(candidate.counts, request.row)) {
      const codec::pdf417::CodewordEntry entry = LookUp(candidate.counts);
      // A pattern that neither it nor its nearest symbol finds in the tables is no codeword to vote for.
      if (entry.value >= 0) {
        // The weight is cut to a whole number: 4.5 casts 4 votes, and 1.5 is raised to 3.
        const int count = std::max(kMinVote, static_cast<int>(candidate.weight));
        out.votes->addVotes(entry.value, count, entry.pattern, out.corners);
      }
    }
    // Chosen by weight alone, whether or not the pattern fits the row; of equal weights the first
    // stays. Its extent gives the mismatch below.
    if (candidate.weight > bestWeight) {
      bestWeight = candidate.weight;
      best = &candidate;
    }
    if (out.edges && candidate.edges.size() == static_cast<size_t>(kCellEdges)) {
      // Ten numbers a candidate: its nine edges, then the row.
      out.edges->insert(out.edges->end(), candidate.edges.begin(), candidate.edges.end());
      out.edges->push_back(request.row);
    }
  }
  if (best && out.mismatch) {
    *out.mismatch = std::abs(request.codewordWidth - static_cast<float>(best->end - best->start));
  }
}

}  // namespace quorvex::qcr
