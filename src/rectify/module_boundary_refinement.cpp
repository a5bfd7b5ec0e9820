// The module splitter's repair of its boundary lists: gaps filled from the neighbouring lines, stretches of a whole
// number of modules split evenly, the others given the count of a settled neighbour, and the counts forced last.
// A local module size is taken by its length along the line: a local grid that runs against the image axes gives a
// negative component, on which every distance test would turn round.

#include <algorithm>
#include <climits>
#include <cmath>

#include "rectify/module_splitter.h"

namespace quorvex::qcr {
namespace {

// Larger than any pixel position, so a sort carries marked entries to the end of their list.
// Marking instead of erasing keeps the indices of the other entries valid while a list is being
// walked.
constexpr int kRemoved = INT_MAX;
// A gap of this many module sizes may hide a boundary.
constexpr float kMinGapModules = 1.3f;
// A stretch this close to a whole number of modules is split into them; one module may deviate more on a row.
constexpr float kWholeModulesTolerance = 0.2f;
constexpr float kSingleRowModuleTolerance = 0.3f;
// Beyond this many modules a stretch is first bridged through the untrusted boundaries.
constexpr int kMaxDirectModules = 5;
constexpr float kBridgeReachModules = 5.0f;
// No list grows beyond this while counts are corrected.
constexpr int kMaxListEntries = 300;

// Restores ascending order and cuts off the entries marked kRemoved, which the sort has gathered
// at the back. Indices taken before the call no longer hold afterwards.
void SortAndDropRemoved(EdgeList& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const EdgeCandidate& a, const EdgeCandidate& b) { return a.pos < b.pos; });
  while (!list.empty() && list.back().pos == kRemoved) list.pop_back();
}

// Makes an entry whose position was computed or proposed, not measured: shift and contrast stay
// zero, and the mark tells later steps how far to rely on it.
EdgeCandidate Inserted(int pos, float crossPos, int mark) {
  return {.pos = pos, .crossPos = crossPos, .shift = 0, .contrast = 0, .mark = mark, .link = -1};
}

int IndexOfPos(const EdgeList& list, int pos) {
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    if (list[i].pos == pos) return i;
  }
  return -1;
}

// The index of the entry nearest to `value` among indices [from, last]: the first not below it (the last when there
// is none), or its predecessor within the range when that is strictly nearer. `tie` tells of equal distances.
int NearestIndex(const EdgeList& list, int value, int from, int last, bool* tie = nullptr) {
  // The range must not be empty. Among 10, 20, 30 the value 24 stops at 30 and steps back to 20,
  // being 4 away against 6. The value 25 is equally far from both, so the later index is returned
  // and tie is set; tie is not cleared otherwise, so the caller initialises it.
  int j = from;
  while (j < last && list[j].pos < value) ++j;
  if (j > from) {
    const int before = std::abs(list[j - 1].pos - value), at = std::abs(list[j].pos - value);
    if (before < at) return j - 1;
    if (before == at && tie) *tie = true;
  }
  return j;
}

// One stream of candidate positions from a neighbouring line.
class CandidateStream {
 public:
  // At most one of the two sources is set; with neither, the stream starts out ended. With a =
  // 100, b = 140, h = 5 and neighbour positions 98, 103, 119, 138, the stream yields 119 alone: 98
  // is not past a, 103 counts as a itself and 138 as b.
  CandidateStream(const EdgeList* edges, const std::vector<int>* positions, int a, int b, int h)
      : m_edges(edges), m_positions(positions), m_b(b), m_h(h) {
    const int size = Size();
    if (size == 0 || At(size - 1) < a || At(0) >= b) return;
    m_index = 0;
    while (m_index < size && At(m_index) <= a) ++m_index;
    Skip(true);
    if (Valid() && At(m_index) - a <= h) {
      ++m_index;
      Skip(true);
    }
    EndNearB();
  }

  // -1 when the stream has ended.
  int Current() const { return Valid() ? At(m_index) : -1; }
  void Advance(bool skipProposals) {
    if (!Valid()) return;
    ++m_index;
    Skip(skipProposals);
    EndNearB();
  }

 private:
  int Size() const { return static_cast<int>(m_edges ? m_edges->size() : m_positions ? m_positions->size() : 0); }
  int At(int i) const { return m_edges ? (*m_edges)[i].pos : (*m_positions)[i]; }
  bool Valid() const { return m_index >= 0 && m_index < Size(); }
  // Unverified proposals of the pass in progress are no evidence.
  void Skip(bool skipProposals) {
    if (!m_edges || !skipProposals) return;
    while (Valid() && (*m_edges)[m_index].mark >= 1) ++m_index;
  }
  // Positions ascend, so once one comes within h of b or passes it, the later ones do too and the
  // whole stream can end.
  void EndNearB() {
    if (Valid() && At(m_index) > 0 && m_b - At(m_index) <= m_h) m_index = -1;
  }

  const EdgeList* m_edges;
  const std::vector<int>* m_positions;
  int m_b;
  int m_h;
  int m_index = -1;
};

}  // namespace

// Proposes boundaries for gaps from the two adjacent lines, checks each in the image and repeats
// until a pass adds nothing. The first pass reads the neighbours' lists, later ones only what the
// pass before added, so a proposal spreads outwards one line per pass.
void ModuleSplitter::FillGaps(ScanAxis axis) {
  const bool rows = axis == ScanAxis::Rows;
  EdgeTable& table = m_edgeLists[static_cast<int>(axis)];
  const int lines = LineCount(axis), maxPos = MaxPos(axis);
  // For a module size of 10 the limit is 13 pixels, so a gap of 12 is left alone.
  const int gapLimit = MathUtils::trunc(m_fModuleSize * kMinGapModules);
  const bool localGrid = m_pLocalGridPoints && m_pLocalGridSize;
  PositionTable added(lines), previous(lines);
  bool anyAdded = true;
  for (int pass = 1; anyAdded; ++pass) {
    anyAdded = false;
    for (int r = 0; r < lines; ++r) {
      // The check stands before a line is touched, so a list is left sorted when time runs out.
      if (r % 2 == 0 && TimeIsUp()) return;
      EdgeList& list = table[r];
      std::vector<int>& mine = added[r];
      mine.clear();
      // Taken before anything is appended: new entries go behind index n and cannot shift the
      // intervals still to be visited.
      const int n = std::max(static_cast<int>(list.size()) - 1, 0);
      for (int i = -1; i <= n; ++i) {
        // Index -1 stands for the stretch before the first boundary and n for the one after the
        // last. A list with fewer than two entries is treated as one gap over the whole line.
        const int a = i < 0 || n == 0 ? 0 : list[i].pos;
        const int b = i == n || n == 0 ? maxPos : list[i + 1].pos;
        // The second test also keeps b - a from being zero where it is used as a divisor below.
        if (b - a < gapLimit || b <= a) continue;
        const int first = std::max(i, 0);
        float s = m_fModuleSize;
        if (localGrid && !list.empty()) {
          const QVPointF local = rows ? GetLocalModuleSize(a, MathUtils::trunc(list[first].crossPos))
                                      : GetLocalModuleSize(MathUtils::trunc(list[first].crossPos), a);
          s = std::abs(rows ? local.x : local.y);
        }
        // Half a module is the distance within which two candidates count as one, the margin kept
        // from both ends of the gap, and the reach of the search window.
        const int h = MathUtils::round(s * 0.5f);
        int y0 = 0, y1 = 0;
        if (list.empty()) {
          const auto ends = ScanLineEnds(axis, r);
          y0 = MathUtils::trunc(rows ? ends[0].y : ends[0].x);
          y1 = MathUtils::trunc(rows ? ends[1].y : ends[1].x);
        } else {
          y0 = MathUtils::trunc(list[first].crossPos);
          y1 = MathUtils::trunc(list[i == n ? i : i + 1].crossPos);
        }

        // In the first pass the line above has already received its own proposals in the same
        // table; the stream passes over them by their mark. A neighbour outside the table gives an
        // ended stream.
        const auto stream = [&](int neighbour) {
          if (neighbour < 0 || neighbour >= lines) return CandidateStream(nullptr, nullptr, a, b, h);
          return pass == 1 ? CandidateStream(&table[neighbour], nullptr, a, b, h)
                           : CandidateStream(nullptr, &previous[neighbour], a, b, h);
        };
        CandidateStream upper = stream(r - 1), lower = stream(r + 1);
        // Merges two ascending streams. Each round settles on one candidate c and advances the
        // stream or streams it came from, so the loop is bound to end.
        while (upper.Current() >= 0 || lower.Current() >= 0) {
          const int L = upper.Current(), R = lower.Current();
          int c = -1;
          bool advanceUpper = false, advanceLower = false;
          // Used when the upper line offers nothing usable; it fails when the lower candidate is
          // missing or too near a, which ends the search in this gap.
          const auto fromLowerAlone = [&] {
            if (R <= 0 || R - a <= h) return false;
            c = R;
            advanceLower = true;
            return true;
          };
          if (L <= 0) {
            if (!fromLowerAlone()) break;
          } else if (R <= 0 || L - a <= h) {
            if (L - a <= h) {
              if (!fromLowerAlone()) break;
            } else {
              c = L;
              advanceUpper = true;
            }
          } else if (R - a <= h) {
            c = L;
            advanceUpper = true;
          } else if (std::abs(L - R) > h) {
            // Too far apart to be the same boundary: the smaller goes first and the other waits
            // for the next round.
            c = std::min(L, R);
            (L < R ? advanceUpper : advanceLower) = true;
          } else {
            if (i == -1 || i == n) {
              c = (L + R) / 2;
            } else {
              // Both lines see one boundary, and the candidate closer to a whole number of modules
              // from a wins. With a = 100 and s = 10, 118 lies at 1.8 modules and 121 at 2.1, so
              // 121 is taken. A gap at either end of the line has a boundary on one side only,
              // hence the plain average there.
              const float tl = static_cast<float>(L - a) / s, tr = static_cast<float>(R - a) / s;
              c = std::abs(MathUtils::round(tl) - tl) < std::abs(MathUtils::round(tr) - tr) ? L : R;
            }
            advanceUpper = advanceLower = true;
          }

          const int cross = y0 + ((y1 - y0) / (b - a)) * (c - a);
          // The window is clamped here because the edge searches use its corners as pixel indices
          // and do not check them all.
          const PixelWindow window = rows ? PixelWindow{std::clamp(MathUtils::round(c - h), 0, m_nMaxX),
                                                        std::clamp(MathUtils::round(cross - h), 0, m_nMaxY),
                                                        std::clamp(MathUtils::round(c + h), 0, m_nMaxX),
                                                        std::clamp(MathUtils::round(cross + h), 0, m_nMaxY)}
                                          : PixelWindow{std::clamp(MathUtils::round(cross - h), 0, m_nMaxX),
                                                        std::clamp(MathUtils::round(c - h), 0, m_nMaxY),
                                                        std::clamp(MathUtils::round(cross + h), 0, m_nMaxX),
                                                        std::clamp(MathUtils::round(c + h), 0, m_nMaxY)};
          const std::optional<int> edge = rows ? FindEdgeXInWindow(window) : FindEdgeYInWindow(window);
          bool verified = false;
          // An edge counts only when it lies less than half a module from the candidate and more
          // than one pixel beyond the last addition, which keeps the additions of this pass
          // ascending, as the next pass needs them.
          if (edge && std::abs(*edge - c) < h && (mine.empty() || *edge > mine.back() + 1)) {
            EdgeCandidate entry = Inserted(*edge, static_cast<float>(cross), EdgeCandidate::kObserved);
            entry.contrast = 1.0f;
            list.push_back(entry);
            mine.push_back(*edge);
            verified = true;
          } else if (mine.empty() || c > mine.back() + 1) {
            // Without an edge in the image the candidate is kept as a mere proposal, marked with
            // the number of the pass.
            list.push_back(Inserted(c, static_cast<float>(cross), pass));
            mine.push_back(c);
          }
          // A verified edge lets the stream go on to proposals as well; after an unverified one
          // they are skipped. This matters in the first pass only, since position streams carry no
          // marks.
          if (advanceUpper) upper.Advance(!verified);
          if (advanceLower) lower.Advance(!verified);
        }
      }
      SortAndDropRemoved(list);
      anyAdded = anyAdded || !mine.empty();
    }
    // The additions of this pass become the source of the next; the other table is cleared line by
    // line as it is refilled.
    std::swap(added, previous);
  }
}

// Walks each line from one trusted boundary to the next. A stretch close to a whole number of
// modules is split evenly; any other is noted in open, from start to end position, for
// SettleIntervals to work through.
void ModuleSplitter::RegulariseSpacing(ScanAxis axis, OpenIntervals& open) {
  const bool rows = axis == ScanAxis::Rows;
  EdgeTable& table = m_edgeLists[static_cast<int>(axis)];
  struct Walked {
    int pos;
    float crossPos;
    int index;
  };
  for (int r = 0; r < LineCount(axis); ++r) {
    if (r % 2 == 0 && TimeIsUp()) return;
    EdgeList& list = table[r];
    std::vector<Walked> deferred;
    std::optional<Walked> prev;
    // On rows a proposal of the first filling pass is trusted although no edge was found for it;
    // on columns it is deferred like the later ones.
    const auto isTrusted = [rows](int mark) {
      return mark == EdgeCandidate::kObserved || mark == EdgeCandidate::kRegularised || (rows && mark == 1);
    };
    // Splits prev..end into whole modules when it holds them, else records it as open.
    const auto testStretch = [&](const Walked& from, const Walked& to, float s, float crossPos) {
      const int d = to.pos - from.pos;
      // From 100 to 131 with s = 10, q is 3.1 and k is 3, so boundaries go in at 110 and 121. From
      // 100 to 124, q is 2.4, which is 0.4 off, and the stretch is recorded as open.
      const float q = static_cast<float>(d) / s;
      int k = MathUtils::round(q);
      float tolerance = kWholeModulesTolerance;
      // A stretch that rounds to zero modules is measured against one, so a very short one ends up
      // open instead of dividing by zero.
      if (k <= 1) {
        k = 1;
        if (rows) tolerance = kSingleRowModuleTolerance;
      }
      if (std::abs(static_cast<float>(k) - q) > tolerance) {
        open[r][from.pos] = to.pos;
        return;
      }
      if (k < 2) return;
      for (int j = 1; j < k; ++j) {
        const int pos = MathUtils::round(from.pos + static_cast<double>(j) * d / k);
        list.push_back(Inserted(pos, crossPos, EdgeCandidate::kRegularised));
      }
      // The untrusted entries inside the stretch give way to the even split. This relies on the
      // list being sorted on entry, so that indices between the two ends are also positions
      // between them.
      for (int between = from.index + 1; between < to.index; ++between) list[between].pos = kRemoved;
    };

    // Fixed before the walk, as testStretch appends to the same list and its additions must not be
    // walked.
    const int walked = static_cast<int>(list.size());
    for (int index = 0; index < walked; ++index) {
      // A copy, since an append may reallocate the list and leave a reference dangling.
      const EdgeCandidate e = list[index];
      if (e.pos <= 0 || e.pos == kRemoved) continue;
      if (!isTrusted(e.mark)) {
        deferred.push_back({e.pos, e.crossPos, index});
        continue;
      }
      const Walked current{e.pos, e.crossPos, index};
      if (!prev) {
        prev = current;
        continue;
      }
      const QVPointF local = rows ? GetLocalModuleSize(e.pos, MathUtils::trunc(e.crossPos))
                                  : GetLocalModuleSize(MathUtils::trunc(e.crossPos), e.pos);
      const float s = std::abs(rows ? local.x : local.y);
      const int k = MathUtils::round(static_cast<float>(e.pos - prev->pos) / s);
      if (k <= kMaxDirectModules) {
        testStretch(*prev, current, s, e.crossPos);
      } else {
        std::sort(deferred.begin(), deferred.end(), [](const Walked& x, const Walked& y) { return x.pos < y.pos; });
        // Each round steps from prev to the first deferred boundary within reach and starts again
        // from there, so a long stretch is tested in short pieces. A used boundary has its
        // position negated, which rules it out for later rounds.
        for (bool bridged = true; bridged;) {
          bridged = false;
          for (Walked& f : deferred) {
            // A deferred boundary on prev's own position bridges nothing. Taken, it would be an open stretch of no
            // length, which settling splits into nothing and count correction fills with boundaries on one spot.
            if (f.pos < 0 || f.index <= prev->index || f.pos <= prev->pos) continue;
            if (static_cast<float>(f.pos - prev->pos) >= kBridgeReachModules * s) continue;
            testStretch(*prev, f, s, f.crossPos);
            prev = f;
            f.pos = -f.pos;
            bridged = true;
            break;
          }
        }
        // The last bridge may have landed on the position of e itself, leaving no stretch to test.
        if (prev->pos < e.pos) testStretch(*prev, current, s, e.crossPos);
      }
      prev = current;
    }
    SortAndDropRemoved(list);
  }
}

// Tells whether line k can serve as a model between lo and hi. An overlapping interval must have
// been settled, shown by its negated end, and in an earlier pass; one settled in the current pass
// does not count, so the outcome does not lean on the order of the lines.
bool ModuleSplitter::IsNeighbourIntervalSettled(const OpenIntervals& open,
                                                const std::vector<std::map<int, int>>& settledPass, int k, int lo,
                                                int hi, int pass) const {
  for (const auto& [start, end] : open[k]) {
    if (start >= hi) return true;
    if (std::abs(start) < hi && std::abs(end) > lo) {
      const auto found = settledPass[k].find(start);
      const int settledIn = found == settledPass[k].end() ? 0 : found->second;
      if (settledIn >= pass || end > 0) return false;
    }
  }
  return true;
}

// Gives each open interval the module count of the adjacent line that fits it better, pass after
// pass, so that settled lines become models for those next to them. An interval with no usable
// neighbour in any pass stays open.
void ModuleSplitter::SettleIntervals(ScanAxis axis, OpenIntervals& open, SettledIntervals& settled) {
  const bool rows = axis == ScanAxis::Rows;
  EdgeTable& table = m_edgeLists[static_cast<int>(axis)];
  const int lines = LineCount(axis);
  std::vector<std::map<int, int>> settledPass(lines);
  for (int pass = 1;; ++pass) {
    bool settledAny = false;
    for (int r = 0; r < lines; ++r) {
      if (r % 2 == 0 && TimeIsUp()) return;
      EdgeList& list = table[r];
      // Entries settled for an earlier interval of this line are appended behind the sorted ones until the line is
      // sorted again; only the sorted ones can lie inside a later interval.
      const int sorted = static_cast<int>(list.size());
      for (auto& [a, end] : open[r]) {
        const int b = end;
        if (b <= 0) continue;
        const int i = IndexOfPos(list, a);
        // The start may have been removed while another interval of the line was handled; without
        // it there is no cross position to work from.
        if (i < 0) continue;
        const float crossPos = list[i].crossPos;
        const QVPointF local = rows ? GetLocalModuleSize(a, MathUtils::trunc(crossPos))
                                    : GetLocalModuleSize(MathUtils::trunc(crossPos), a);
        const float q = static_cast<float>(b - a) / std::abs(rows ? local.x : local.y);

        bool tie = false;
        std::array<std::optional<std::pair<int, long long>>, 2> found;  // count and cost: upper, lower
        for (const int side : {0, 1}) {
          const int neighbour = side == 0 ? r - 1 : r + 1;
          if (neighbour < 0 || neighbour >= lines) continue;
          const EdgeList& other = table[neighbour];
          if (other.empty()) continue;
          const int m = std::max(static_cast<int>(other.size()) - 1, 0);
          bool tieHere = false;
          // Matches both ends of the interval to the neighbour's nearest boundaries, j and l. The
          // steps between them are the module count, and the summed distances of the two matches
          // are the cost. An end midway between two boundaries gives no clear count and is noted
          // as a tie.
          const int j = NearestIndex(other, a, 0, m, &tieHere);
          if (tieHere) {
            tie = true;
            continue;
          }
          if (j + 1 >= m) continue;
          const int l = NearestIndex(other, b, j + 1, m, &tieHere);
          if (tieHere) {
            tie = true;
            continue;
          }
          if (!IsNeighbourIntervalSettled(open, settledPass, neighbour, a, b, pass)) continue;
          found[side] =
              std::pair{l - j, static_cast<long long>(std::abs(other[l].pos - b)) + std::abs(other[j].pos - a)};
        }
        // Nothing to go by yet; a later pass may find the neighbour settled.
        if (!found[0] && !found[1] && !tie) continue;
        const long long upperCost = found[0] ? found[0]->second : INT_MAX;
        const long long lowerCost = found[1] ? found[1]->second : INT_MAX;
        int k = 0;
        // Equal costs favour the lower line. Suppose a = 100, b = 124: a lower line with 101, 112,
        // 123 offers 2 modules at cost 2, an upper one with 98, 107, 116, 126 offers 3 at cost 4,
        // so one boundary goes in at 112. After a tie the interval's own rounded length replaces
        // the lower count.
        if (lowerCost <= upperCost) {
          k = tie || !found[1] ? std::max(1, MathUtils::round(q)) : found[1]->first;
        } else {
          k = found[0]->first;
        }
        for (int after = i + 1; after < sorted; ++after) {
          if (list[after].pos < b) list[after].pos = kRemoved;
        }
        for (int j = 1; j < k; ++j) {
          const int pos = MathUtils::round(a + static_cast<double>(j) * (b - a) / k);
          list.push_back(Inserted(pos, crossPos, EdgeCandidate::kSettled));
        }
        // The error is how far the imposed count lies from the measured length; CorrectCounts
        // tries the largest first.
        settled[r].push_back({a, k, std::abs(static_cast<float>(k) - q)});
        // The negated end marks the interval as settled and still preserves its value for
        // CorrectCounts.
        end = -b;
        settledPass[r][a] = pass;
        settledAny = true;
      }
      SortAndDropRemoved(list);
    }
    if (!settledAny) return;
  }
}

// Brings lines with a wrong number of boundaries towards the target by adding a module to, or
// taking one from, settled intervals. False means that time ran out or a list grew too long; true
// says only that the lines were gone through, as a line may run out of records first.
bool ModuleSplitter::CorrectCounts(ScanAxis axis, OpenIntervals& open, SettledIntervals& settled) {
  EdgeTable& table = m_edgeLists[static_cast<int>(axis)];
  const int lines = LineCount(axis), target = BoundaryCount(axis);
  const auto stepsBetween = [](const EdgeList& list, int a, int b) {
    if (list.empty()) return 0;
    const int last = static_cast<int>(list.size()) - 1;
    return NearestIndex(list, b, 0, last) - NearestIndex(list, a, 0, last);
  };
  for (int r = 0; r < lines; ++r) {
    if (r % 2 == 0 && TimeIsUp()) return false;
    EdgeList& list = table[r];
    if (static_cast<int>(list.size()) == target) continue;
    std::vector<SettledInterval>& records = settled[r];
    std::stable_sort(records.begin(), records.end(),
                     [](const SettledInterval& x, const SettledInterval& y) { return x.error > y.error; });
    size_t walk = 0;
    while (walk < records.size() && static_cast<int>(list.size()) != target) {
      const SettledInterval& record = records[walk];
      const int a = record.start, k = record.modules;
      // The end is stored negated once settled. If it is not found, b equals a and the record is
      // passed over below.
      const auto end = open[r].find(a);
      const int b = end == open[r].end() ? a : std::abs(end->second);
      // A record whose count both neighbours confirm is left alone. The first and last line have
      // one neighbour, whose word then decides.
      const bool agreesAbove = r == 0 || stepsBetween(table[r - 1], a, b) == k;
      const bool agreesBelow = r == lines - 1 || stepsBetween(table[r + 1], a, b) == k;
      const bool tooShort = static_cast<int>(list.size()) < target;
      const int corrected = tooShort ? k + 1 : k - 1;
      const int i = IndexOfPos(list, a);
      // A single-module stretch of a list that is too long would stay as it is.
      const bool changes = corrected > 1 || k > 1;
      if ((agreesAbove && agreesBelow) || i < 0 || !changes || b <= a) {
        ++walk;
        continue;
      }
      const float crossPos = list[i].crossPos;
      const int size = static_cast<int>(list.size());
      for (int j = 1; j < k && i + j < size; ++j) list[i + j].pos = kRemoved;
      // Replaces the inner boundaries by an even split into one module more or fewer: 100 to 140
      // with three modules becomes four, with boundaries at 110, 120 and 130.
      for (int j = 1; j < corrected; ++j) {
        const int pos = MathUtils::trunc(a + static_cast<double>(j) * (b - a) / corrected);
        list.push_back(Inserted(pos, crossPos, EdgeCandidate::kCountCorrected));
      }
      if (static_cast<int>(list.size()) > kMaxListEntries) return false;
      SortAndDropRemoved(list);
      // Near the end of the list fewer entries may follow than the record would remove; a correction that leaves the
      // count as it was would repeat for ever, so the walk goes on to the next record.
      if (static_cast<int>(list.size()) == size) ++walk;
    }
  }
  return true;
}

// Removes the entries with a positive mark, among them the proposals of FillGaps, which carry
// their pass number. The open intervals are cleared too, since their ends may name boundaries that
// are now gone.
void ModuleSplitter::DropUnverifiedProposals(ScanAxis axis, OpenIntervals& open) {
  EdgeTable& table = m_edgeLists[static_cast<int>(axis)];
  for (size_t i = 0; i < table.size(); ++i) {
    for (EdgeCandidate& e : table[i]) {
      if (e.mark > 0) e.pos = kRemoved;
    }
    SortAndDropRemoved(table[i]);
    open[i].clear();
  }
}

}  // namespace quorvex::qcr
