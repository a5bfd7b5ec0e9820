// Rows and columns of a DotCode symbol from lines swept across its dots, and the dots themselves as a matrix.
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <numeric>
#include <vector>

#include "symbology/dotcode/sampler.h"

namespace quorvex::qcr {
namespace {

// Larger grids are no DotCode symbol that we read.
constexpr int kMaxLines = 200;
// Failed lines a sweep may meet before it ends: this many at the start, but after a good line
// beyond the first only kRowBudget or kColumnBudget in succession.
constexpr int kStartBudget = 10;
constexpr int kRowBudget = 3;
constexpr int kColumnBudget = 6;
// Dots of a line are kept as positions on this scale along the line.
constexpr int kPositionScale = 10000;
// More cells than this are no dot matrix.
constexpr int kMaxCells = 3424;
constexpr int kInfinite = INT_MAX;

using Track = DotTrack;
using Tracks = DotTracks;

// Stands for a track of which no dot was found. The position -1 marks it, and DotMatrixOf sets
// nothing for it.
const Track kFiller = {{0, -1}};

bool IsEven(int value) { return value % 2 == 0; }

struct Entry {
  int line = 0;
  int position = 0;
};

// The map is ordered by line, so its last entry is the newest. The track must hold at least one.
Entry Newest(const Track& track) { return {track.rbegin()->first, track.rbegin()->second}; }

struct Nearest {
  int which = -1;  // 0 for lower, 1 for upper, -1 for none
  int lower = -1;
  int upper = -1;
};

// The last track from `start` on whose newest position is at most p, and the first beyond it.
Nearest FindNearestTrack(const Tracks& tracks, int p, int start) {
  const int first = std::max(start, 0);
  const int count = static_cast<int>(tracks.size());
  if (first >= count) return {};
  Nearest nearest;
  // Stopping at the first position beyond p is right only while the tracks stand in order of
  // position.
  for (int i = first; i < count; ++i) {
    if (Newest(tracks[i]).position > p) {
      nearest.upper = i;
      break;
    }
    nearest.lower = i;
  }
  if (nearest.lower < 0 && nearest.upper < 0) return nearest;
  if (nearest.lower < 0)
    nearest.which = 1;
  else if (nearest.upper < 0)
    nearest.which = 0;
  else {
    const int below = std::abs(Newest(tracks[nearest.lower]).position - p);
    const int above = std::abs(Newest(tracks[nearest.upper]).position - p);
    // A tie goes to the upper track: newest positions of 100 and 300 with p = 200 choose the one
    // at 300.
    nearest.which = below >= above ? 1 : 0;
  }
  return nearest;
}

// Chains the dots of consecutive lines into tracks. The lattice is a checkerboard, so a track continues only on lines
// an even number after its newest dot.
class TrackBuilder {
 public:
  explicit TrackBuilder(int tolerance) : m_tolerance(tolerance) {}

  // Nothing when a line without dots came between lines with dots.
  std::optional<Tracks> Build(const std::vector<std::vector<int>>& lists);

 private:
  bool Match(int p, int k);
  // Additions to a track step by an even number of lines, so all its lines share one parity.
  // FillTrackGaps relies on this when it compares only the newest lines.
  bool Takes(int track, int p, int k) const {
    const Entry newest = Newest(m_tracks[track]);
    return IsEven(k - newest.line) && std::abs(p - newest.position) < m_tolerance;
  }
  // A negative track appends, so the -1 that FindNearestTrack gives when nothing lies beyond p
  // puts the dot at the end.
  void InsertBefore(int track, int p, int k) {
    const auto at = track < 0 ? m_tracks.end() : m_tracks.begin() + track;
    m_tracks.insert(at, Track{{k, p}});
  }

  int m_tolerance;
  Tracks m_tracks;
  // This and the next two belong to the line being matched, and Build resets them for each line:
  // the track given to the previous dot, where the next scan begins, and the previous dot's
  // position.
  int m_prevIdx = -1;
  int m_scanStart = 0;
  int m_prevPos = -1;
};

std::optional<Tracks> TrackBuilder::Build(const std::vector<std::vector<int>>& lists) {
  for (const int p : lists[0]) m_tracks.push_back(Track{{0, p}});
  for (int k = 1; k < static_cast<int>(lists.size()); ++k) {
    m_prevIdx = -1;
    m_scanStart = 0;
    m_prevPos = -1;
    for (const int p : lists[k]) {
      if (!Match(p, k)) return std::nullopt;
      m_prevPos = p;
    }
  }
  // A member is not moved by a plain return. The builder gives its tracks away here and so serves
  // for one call.
  return std::move(m_tracks);
}

bool TrackBuilder::Match(int p, int k) {
  const int count = static_cast<int>(m_tracks.size());
  int lo = -1, hi = -1;
  for (int i = std::max(m_scanStart, 0); i < count; ++i) {
    const auto found = m_tracks[i].find(k - 1);
    if (found == m_tracks[i].end()) continue;
    if (found->second > p) {
      hi = i;
      break;
    }
    lo = i;
  }
  // Resuming at lo for the next dot relies on the positions of a line ascending.
  m_scanStart = lo;
  if (lo < 0 && hi < 0) return false;

  const auto previousLine = [&](int track) { return m_tracks[track].at(k - 1); };
  int best = lo < 0 ? hi : lo;
  if (lo >= 0 && hi >= 0) best = std::abs(previousLine(hi) - p) <= std::abs(p - previousLine(lo)) ? hi : lo;
  const int q = previousLine(best);
  const int last = count - 1;

  if (std::abs(p - q) < 2 * m_tolerance) {
    // Next to the dot of track `best` on the line before.
    if (p < q) {
      // Track `best` has a dot on line k - 1, so by parity it cannot take one on line k. The dot
      // goes to the track before it or, if that does not take it, starts a new one between the
      // two.
      if (best == 0) {
        InsertBefore(0, p, k);
        m_prevIdx = 0;
      } else if (Takes(best - 1, p, k)) {
        m_tracks[best - 1][k] = p;
        m_prevIdx = best - 1;
      } else {
        InsertBefore(best, p, k);
        m_prevIdx = best;
      }
    } else {
      if (best == last)
        InsertBefore(-1, p, k);
      else if (Takes(best + 1, p, k))
        m_tracks[best + 1][k] = p;
      else
        InsertBefore(best + 1, p, k);
      m_prevIdx = best + 1;
    }
  } else if (m_prevPos >= 0 && std::abs(p - m_prevPos) < 3 * m_tolerance) {
    // Next to the previous dot of its own line.
    if (m_prevIdx >= last) {
      InsertBefore(-1, p, k);
      m_prevIdx = last + 1;
    } else {
      // Dots of one line are about two spacings apart, hence the limit of three. The search begins
      // after the previous dot's track, so that track is not given a second dot of the same line.
      const Nearest nearest = FindNearestTrack(m_tracks, p, m_prevIdx + 1);
      const int track = nearest.which == 0 ? nearest.lower : nearest.upper;
      if (track >= 0 && Takes(track, p, k)) {
        m_tracks[track][k] = p;
        m_prevIdx = track;
      } else {
        InsertBefore(nearest.upper, p, k);
        m_prevIdx = nearest.upper;
      }
    }
  } else if (k == 1) {
    // A dot away from all others: the track list stays in order of position.
    if (hi >= 0) {
      InsertBefore(hi, p, k);
      m_prevIdx = hi;
    } else {
      InsertBefore(-1, p, k);
      m_prevIdx = lo + 1;
    }
  } else {
    const Nearest nearest = FindNearestTrack(m_tracks, p, lo);
    const Entry low = nearest.lower < 0 ? Entry{0, 0} : Newest(m_tracks[nearest.lower]);
    const Entry up = nearest.upper < 0 ? Entry{0, 0} : Newest(m_tracks[nearest.upper]);
    int dLow = nearest.lower < 0 ? kInfinite : p - low.position;
    int dUp = nearest.upper < 0 ? kInfinite : up.position - p;
    if (!IsEven(up.line - low.line)) {
      if (!IsEven(k - low.line))
        dLow = kInfinite;
      else
        dUp = kInfinite;
    }
    if (dLow < dUp && IsEven(k - low.line) && dLow < m_tolerance) {
      m_tracks[nearest.lower][k] = p;
      m_prevIdx = nearest.lower;
    } else if (dLow >= dUp && nearest.upper >= 0 && IsEven(k - up.line) && dUp < m_tolerance) {
      m_tracks[nearest.upper][k] = p;
      m_prevIdx = nearest.upper;
    } else {
      InsertBefore(nearest.upper, p, k);
      m_prevIdx = nearest.upper;
    }
  }
  return true;
}

int LargestPosition(const Track& track) {
  int largest = 0;
  for (const auto& [line, position] : track) largest = std::max(largest, position);
  return largest;
}

int SmallestPosition(const Track& track) {
  int smallest = INT_MAX;
  for (const auto& [line, position] : track) smallest = std::min(smallest, position);
  return smallest;
}

}  // namespace

std::optional<DotTracks> ChainDotTracks(const std::vector<std::vector<int>>& lists, int tolerance) {
  if (lists.empty()) return DotTracks{};
  return TrackBuilder(tolerance).Build(lists);
}

namespace {

// The number of tracks missing in a gap of `ratio` spacings beyond one: even between neighbours of different line
// parity, odd between neighbours of the same.
int MissingTracks(float ratio, bool differentParity) {
  constexpr float kFitLimit = 0.6f;
  int missing = differentParity ? 2 : 1;
  while (static_cast<float>(missing) < ratio) missing += 2;
  const auto m = static_cast<float>(missing);
  // Between tracks of different parity a ratio of 1.5 gives 2, being 0.5 short, while 1.3 is 0.7
  // short and gives 0. Between tracks of the same parity 2.5 gives 3 and 2.3 gives 1; there the
  // least is 1, as neighbouring tracks of a checkerboard alternate in parity.
  const bool fits = m - ratio < ratio - (m - 2) && m - ratio < kFitLimit;
  if (fits) return missing;
  return differentParity ? missing - 2 : std::max(missing - 2, 1);
}

}  // namespace

// Walks the tracks in order with a running mean of their spacing, which starts at the tolerance,
// and puts fillers into gaps too wide for it. On false the list may be partly filled, so the
// caller drops it.
bool FillTrackGaps(DotTracks& tracks, int tolerance, int lineCount) {
  constexpr float kNeighbourGap = 1.5f;
  constexpr float kLeastCountedGap = 0.6f;
  constexpr int kMostMissing = 2;
  auto averageGap = static_cast<float>(tolerance);
  int counted = 1;
  for (int idx = 1; idx < static_cast<int>(tracks.size());) {
    if (tracks[idx].begin()->second < 0) {
      ++idx;
      continue;
    }
    const auto gap = static_cast<float>(std::abs(SmallestPosition(tracks[idx]) - LargestPosition(tracks[idx - 1])));
    const bool differentParity = !IsEven(Newest(tracks[idx - 1]).line + Newest(tracks[idx]).line);
    if (gap < kNeighbourGap * averageGap && differentParity) {
      // A narrower gap still counts as one between neighbours, but it would pull the mean down
      // until ordinary gaps looked like missing tracks.
      if (gap > kLeastCountedGap * averageGap) {
        averageGap = (averageGap * static_cast<float>(counted) + gap) / static_cast<float>(counted + 1);
        ++counted;
      }
      ++idx;
      continue;
    }
    const float ratio = std::max(gap / averageGap, 1.0f) - 1;
    const int missing = MissingTracks(ratio, differentParity);
    if (missing > kMostMissing) return false;
    tracks.insert(tracks.begin() + idx, missing, kFiller);
    if (static_cast<long>(tracks.size()) * lineCount > kMaxCells) return false;
    if (missing > 0) {
      // A gap with missing tracks spans missing + 1 spacings. From a mean of 500 counted once, a
      // gap of 1000 between tracks of the same parity gets one filler, and the mean becomes (500 +
      // 1000) / 3 = 500.
      averageGap = (averageGap * static_cast<float>(counted) + gap) / static_cast<float>(counted + missing + 1);
      counted += missing + 1;
    }
    // Steps past the fillers and the track that stood at idx, so the next gap is measured from
    // that track.
    idx += missing + 1;
  }
  return true;
}

namespace {

std::optional<codec::BitMatrix> DotMatrixOf(const Tracks& tracks, int lineCount, bool wide) {
  const int trackCount = static_cast<int>(tracks.size());
  // The decoder reads only matrices with one odd and one even side, so any other grid is given up
  // here.
  if (IsEven(trackCount + lineCount)) return std::nullopt;
  codec::BitMatrix dots(wide ? trackCount : lineCount, wide ? lineCount : trackCount);
  for (int t = 0; t < trackCount; ++t) {
    for (const auto& [line, position] : tracks[t]) {
      if (position < 0) continue;
      if (wide)
        dots.set(t, line);
      else
        dots.set(line, t);
    }
  }
  return dots;
}

float MeanOr(const std::vector<float>& values, float fallback) {
  if (values.empty()) return fallback;
  return std::accumulate(values.begin(), values.end(), 0.0f) / static_cast<float>(values.size());
}

// One sweep of lines across the symbol: rows downward (axis 1) or columns to the right (axis 0).
struct Sweep {
  int axis;
  Direction forward;
  QVPoint from, to;  // the first line
  int limit;         // the sweep goes on while the line's middle lies before it
  int successBudget;
  bool collect;
};

struct SweepResult {
  std::vector<QV_LineSegmentEnhanced> lines;  // the first, and the last traced
  int count = 0;
  float pitch = 0;
  bool stalled = false;  // a line did not advance
};

}  // namespace

void DotCodeSmapler::UpdateDotSizeAverages() {
  m_avgDotWidth = MeanOr(m_dotWidths, 0);
  m_avgDotHeight = MeanOr(m_dotHeights, 0);
}

// Sweeps the rows, then the columns, counts both into size, chains the dots of the lines along the
// longer side into the matrix, and crosses the outer lines for the corners. Both counts must be 0
// on entry, because the sweeps count up in them and take 0 for the first line. With too many lines
// or too few boundary lines size.columns becomes -1 and corners keep what they held.
void DotCodeSmapler::BuildDotGrid(const QuadPoints& vertices, QuadPoints& corners, DotGridSize& size,
                                  float moduleSize) {
  const auto& [v0, v1, v2, v3] = vertices;
  const double width = (v0.DistanceTo(v1) + v3.DistanceTo(v2)) / 2;
  const double height = (v1.DistanceTo(v2) + v0.DistanceTo(v3)) / 2;
  const int wi = MathUtils::trunc(width), hi = MathUtils::trunc(height);
  const bool wide = wi >= hi;
  std::vector<std::vector<int>> lists;

  const auto sweep = [&](const Sweep& plan, float averageDot, int& count) {
    SweepResult result;
    float pitch = std::max(averageDot, moduleSize);
    float pitchSum = pitch;
    QV_LineSegmentEnhanced line(plan.from, plan.to);
    line.TranslateBasedOnDirection(plan.forward, MathUtils::trunc(moduleSize / 2));
    // Not a point in the image: x holds the sweep coordinate of the line's start, y that of its
    // end.
    QVPoint previous = {plan.from[plan.axis], plan.to[plan.axis]};
    int budget = kStartBudget;
    bool failed = false;
    while (line.GetMidPoint()[plan.axis] < plan.limit && budget > 0) {
      std::vector<int> positions;
      failed = TraceDotRow(line, plan.collect ? &positions : nullptr, pitch);
      // Failed lines are stored too, so the index in lists stays the line's number, on which the
      // parity tests of the tracks rest.
      if (plan.collect) lists.push_back(std::move(positions));
      const int first = line.Start()[plan.axis], second = line.End()[plan.axis];
      if (count > 0) {
        pitchSum += static_cast<float>(std::abs(((first - previous.x) + (second - previous.y)) / 2));
        pitch = pitchSum / static_cast<float>(count + 1);
      }
      // Without an advance the loop could trace the same dots again and again.
      if (first <= previous.x) {
        result.stalled = true;
        return result;
      }
      previous = {first, second};
      if (count == 0) {
        // Kept even when it failed: place 0 is for the first line, place 1 for the last good one
        // after it.
        result.lines.push_back(line);
        if (failed) --budget;
      } else if (failed) {
        --budget;
      } else {
        if (result.lines.size() == 1)
          result.lines.push_back(line);
        else
          result.lines.back() = line;
        budget = plan.successBudget;
      }
      line.TranslateBasedOnDirection(plan.forward, MathUtils::round(pitch));
      ++count;
    }
    if (failed) --count;
    result.pitch = pitch;
    return result;
  };

  const SweepResult rows = sweep({1, Direction::ImageDown, v0, v1, v3.y, kRowBudget, wide}, m_avgDotHeight, size.rows);
  if (rows.stalled) return;
  if (size.rows > kMaxLines) {
    size.columns = -1;
    return;
  }
  std::vector<QV_LineSegmentEnhanced> boundary = rows.lines;
  if (boundary.size() < 2) {
    if (wi > hi) {
      size.columns = -1;
      return;
    }
    // Default lines fill the places of the missing row boundaries, so that the column lines still
    // come at 2 and 3.
    boundary.resize(2);
  }
  // Has to come before the column sweep, whose starting pitch uses m_avgDotWidth. Without measured
  // widths that is 0, and the module size decides.
  UpdateDotSizeAverages();

  const SweepResult columns =
      sweep({0, Direction::ImageRight, v0, v3, v2.x, kColumnBudget, !wide}, m_avgDotWidth, size.columns);
  if (columns.stalled) return;
  if (size.columns > kMaxLines) {
    size.columns = -1;
    return;
  }
  boundary.insert(boundary.end(), columns.lines.begin(), columns.lines.end());
  const float half = moduleSize / 2;
  UpdateDotSizeAverages();

  // A zero extent or pitch gives no tolerance to match dots by.
  const float pitch = wi > hi ? rows.pitch : columns.pitch;
  // One spacing on the position scale: a pitch of 12 over an extent of 240 gives 12 * 10000 / 240
  // = 500.
  const int tolerance = std::max(wi, hi) > 0 ? MathUtils::trunc(pitch * kPositionScale / std::max(wi, hi)) : 0;
  if (!lists.empty() && tolerance > 0) {
    // A failure from here on costs only the matrix: m_dotMatrix keeps what it held, and the
    // corners are still worked out.
    auto tracks = ChainDotTracks(lists, tolerance);
    const int lineCount = static_cast<int>(lists.size());
    if (tracks && tracks->size() >= 2 && !FillTrackGaps(*tracks, tolerance, lineCount)) tracks.reset();
    if (tracks) {
      if (auto dots = DotMatrixOf(*tracks, lineCount, wide)) m_dotMatrix = std::move(dots);
    }
  }

  if (boundary.size() < 4) {
    size.columns = -1;
    return;
  }
  // The lines run through the dots, so the symbol's edge lies half a module further out.
  const int margin = MathUtils::trunc(half);
  const QV_LineSegmentEnhanced top = boundary[0].Translated(Direction::ImageUp, margin);
  const QV_LineSegmentEnhanced bottom = boundary[1].Translated(Direction::ImageDown, margin);
  const QV_LineSegmentEnhanced left = boundary[2].Translated(Direction::ImageLeft, margin);
  const QV_LineSegmentEnhanced right = boundary[3].Translated(Direction::ImageRight, margin);
  const auto crossing = [](const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b) {
    const auto point = a.CalcLineIntersection(b);
    return point ? QVPoint{MathUtils::round(point->x), MathUtils::round(point->y)} : QVPoint{-1, -1};
  };
  corners = {crossing(top, left), crossing(top, right), crossing(bottom, right), crossing(bottom, left)};
  // One corner outside the image spoils all four, but only corners[0].x shows it, so a caller has
  // to test that before using any of them.
  if (!std::ranges::all_of(corners, [&](QVPoint p) { return m_binaryImage.isValidPoint(p); })) corners[0].x = -1;
}

}  // namespace quorvex::qcr
