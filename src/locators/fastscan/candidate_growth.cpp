// Growing one end of a fast-scan candidate two runs at a time, over a set of scan lines that must agree on each step.

#include <algorithm>
#include <cmath>

#include "locators/fastscan/candidate_growth.h"

namespace quorvex::qcr {
namespace {

// Counts the lines besides the one being extended, so at least four scan lines have to agree on a
// step.
constexpr int kMinConfirmingLines = 3;
// The column score is scaled by the share of lines that agree, so a large set needs more
// confirmations: four equal runs score 66.7 among six lines, 50 among eight, which just passes,
// and 44.4 among nine, which does not.
constexpr float kMinColumnScore = 50.0f;
constexpr int kMaxMisses = 2;
constexpr int kMinLinesBeforePicking = 6;
constexpr int kMaxLinesWithoutPick = 7;
constexpr int kMinSegmentRuns = 8;

// The line that has got furthest along the growing end, of those that may still grow.
int PickLineToExtend(bool leftEnd, const LineSet& lines, float slope) {
  int best = -1;
  int bestValue = 0;
  for (const auto& [key, line] : lines) {
    // A done line has failed as leader since the last successful step. A line with misses may
    // still confirm a step but does not lead one.
    if (line.done || line.misses > 0) continue;
    // Growing by two runs keeps the end run on the same colour.
    const int next = leftEnd ? line.first - 2 : line.last + 2;
    if (next < 0 || next >= static_cast<int>(line.runs.size())) continue;
    const QVPoint p = leftEnd ? line.runs[next].startPoint : line.runs[next].endPoint;
    // A bar keeps the same x + y * slope on each row it crosses, so this value makes the ends of
    // lines on different rows comparable.
    const int value = static_cast<int>(p.x + p.y * slope);
    // The largest value wins at the left end and the smallest at the right, so the line whose next
    // pair reaches outwards least goes first.
    if (best < 0 || (leftEnd ? value > bestValue : value < bestValue)) {
      best = key;
      bestValue = value;
    }
  }
  return best;
}

// Rates how equal the paired runs are and scales that by the share of lines that have a run in the
// column. The pairs include the line being extended.
float ScoreColumn(const LineSet& lines, const std::vector<LineRun>& pairs) {
  // Ours: a column without pairs, or a set without lines, scores nothing rather than dividing by zero.
  if (pairs.empty() || lines.empty()) return 0.0f;
  std::vector<int> lengths;
  for (const LineRun& pair : pairs) lengths.push_back(lines.at(pair.key).runs[pair.run].length);
  return ScoreLengths(lengths) * pairs.size() / lines.size();
}

// The score of the column just beyond the stretch of the line being extended.
void ScoreInnerColumn(const LineSet& lines, int key, float slope, float moduleWidth, std::vector<float>& scores,
                      bool leftEnd) {
  // Must run before the extended line's own end is moved, because the column is taken as the run
  // next to that end.
  const ScanLineRunSpan& extended = lines.at(key);
  const int run = leftEnd ? extended.first - 1 : extended.last + 1;
  std::vector<LineRun> pairs;
  for (const auto& [otherKey, other] : lines) {
    if (otherKey == key) continue;
    const int m = FindMatchingRun(other.runs, extended.runs, run, slope, moduleWidth, false);
    // A match at or inside the line's present end belongs to a column it already covers, so it
    // does not count.
    if (m != -1 && (leftEnd ? m < other.first : m > other.last)) pairs.push_back({otherKey, m});
  }
  pairs.push_back({key, run});
  scores.push_back(ScoreColumn(lines, pairs));
}

// Measures from the growing end to the opposite end of the line's runs, not to the line's other
// index: a line added during growth starts with first equal to last.
bool IsLongEnoughSegment(const ScanLineRunSpan& line, bool leftEnd) {
  return leftEnd ? static_cast<int>(line.runs.size()) - line.first + 1 >= kMinSegmentRuns
                 : line.last + 1 >= kMinSegmentRuns;
}

// Erases the line whether or not it is kept as a segment, so the iterator passed in is dead
// afterwards and a loop has to take its successor first.
void Retire(FastScanCandidate& candidate, LineSet& lines, LineSet::iterator line, bool leftEnd) {
  if (IsLongEnoughSegment(line->second, leftEnd))
    (leftEnd ? candidate.leftSegments : candidate.rightSegments).push_back(line->second);
  lines.erase(line);
}

// Lines with misses are stored before those without, so the segment list ends with the lines that
// agreed last.
void RetireRemainingLines(FastScanCandidate& candidate, LineSet& lines, bool leftEnd) {
  for (const bool withMisses : {true, false}) {
    for (const auto& [key, line] : lines) {
      if ((line.misses > 0) != withMisses) continue;
      const bool keep = leftEnd ? static_cast<int>(line.runs.size()) - line.first > 7 : line.last > 6;
      if (keep) (leftEnd ? candidate.leftSegments : candidate.rightSegments).push_back(line);
    }
  }
  lines.clear();
}

}  // namespace

// Takes a copy because nth_element reorders it. For an even count the upper middle value is
// returned: 2, 3, 4, 10 gives 4.
float MedianLength(std::vector<int> lengths) {
  if (lengths.empty()) return 0.0f;
  std::ranges::nth_element(lengths, lengths.begin() + lengths.size() / 2);
  return static_cast<float>(lengths[lengths.size() / 2]);
}

// Gives 100 for equal lengths and falls with the mean deviation relative to the median, but not
// below 10. Lengths 4, 4, 6 have median 4 and mean deviation 0.67, which gives about 83.
float ScoreLengths(const std::vector<int>& lengths) {
  const float median = MedianLength(lengths);
  // Runs are a pixel long at least, so a median of 0 (no lengths) only guards the division.
  if (median <= 0.0f) return 0.0f;
  int deviations = 0;
  for (const int length : lengths) {
    const int deviation = static_cast<int>(std::abs(length - median));
    // On narrow runs one pixel is forgiven: 2, 3, 3 scores 100, while 4, 5, 5 scores about 93.
    if (!(deviation == 1 && median <= 3.0f)) deviations += deviation;
  }
  return 100.0f * std::max(1.0f - (static_cast<float>(deviations) / lengths.size()) / median, 0.1f);
}

// Returns the index of the target run that continues reference run k along the bars, or -1. Each
// list is taken to lie on one row, read from its first run.
int FindMatchingRun(const ScanRuns& target, const ScanRuns& reference, int k, float shiftPerLine, float tolerance,
                    bool loose) {
  // This check is ours: a run outside the reference, or an empty target, matches nothing.
  if (k < 0 || k >= static_cast<int>(reference.size()) || target.empty()) return -1;
  const ScanRun& ref = reference[k];
  const int dy = target.front().startPoint.y - reference.front().startPoint.y;
  // With a shift of 0.5 and a target 10 rows further down, a run starting at 200 is expected at
  // 195.
  const int expectedStart = static_cast<int>(ref.startPoint.x - dy * shiftPerLine);
  const int expectedEnd = static_cast<int>(ref.endPoint.x - dy * shiftPerLine);
  if (expectedStart < target.front().startPoint.x - tolerance || expectedEnd > target.back().endPoint.x + tolerance)
    return -1;
  const auto after =
      std::ranges::find_if(target, [&](const ScanRun& run) { return run.startPoint.x >= expectedStart; });
  // No run starts at or after the expected place: within the tolerance test above only a run past the last start
  // could have matched, and none is there.
  if (after == target.end()) return -1;
  const int j = static_cast<int>(after - target.begin());

  int best = -1;
  float bestScore = 0.0f;
  // Looks a few runs to either side of the expected place, since a split or merged run shifts the
  // indices.
  for (int i = std::max(j - 3, 0); i <= j + 1 && i < static_cast<int>(target.size()); ++i) {
    const ScanRun& run = target[i];
    if (run.color != ref.color) continue;
    float ratio = static_cast<float>(run.length) / ref.length;
    if (ratio > 1.0f) ratio = 1.0f / ratio;
    const int startOffset = std::abs(run.startPoint.x - expectedStart);
    // Position outweighs length: an exact start with a length ratio of 0.7 scores 1.4 and beats an
    // equal length that starts one pixel off, which scores 1.
    const float weight = startOffset == 0 ? 2.0f : 1.0f / startOffset;
    // The one-pixel allowance is for narrow runs: lengths 1 and 2 have a ratio of only 0.5 but may
    // still match.
    bool qualifies = (ratio >= 0.64f || std::abs(run.length - ref.length) == 1) && startOffset <= tolerance;
    // A loose search drops the length test and accepts a run with either its start or its end in
    // place.
    if (!qualifies && loose) {
      qualifies = startOffset <= tolerance ||
                  static_cast<int>(std::abs(run.endPoint.x - expectedStart - ref.length)) <= tolerance;
    }
    if (qualifies && weight * ratio > bestScore) {
      bestScore = weight * ratio;
      best = i;
    }
  }
  return best;
}

// Adds at most one line above and one below, and returns whether either was added. The rows
// reached stay in the state even after failed attempts, so the next call goes on further out.
bool FastScanLocator::AddNeighbourLine(bool leftEnd, bool slopeFlag, GrowthState& state) {
  const ScanLineRunSpan* reference = nullptr;
  int withoutMisses = 0;
  for (const auto& [key, line] : state.lines) {
    if (line.misses > 0) continue;
    // The reference is the second line without misses in iteration order, or the only one.
    if (++withoutMisses <= 2) reference = &line;
  }
  if (!reference) return false;
  const ScanLineRunSpan R = *reference;
  const float s = state.slope;
  const float u = state.moduleWidth;
  const int step = LineStep();

  // Reads line r beyond the growing end of R and adds it when one of its runs continues R's end run.
  const auto tryLine = [&](int r) -> std::optional<bool> {
    const int delta = r - R.Row();
    ScanRuns runs;
    if (leftEnd) {
      // Only the growing side needs reading, so the row is cut off four modules past a run eight
      // places inside the end.
      const int refRun = R.first + 8 < static_cast<int>(R.runs.size()) ? R.first + 8 : R.first;
      const int x = static_cast<int>(R.runs[refRun].startPoint.x - delta * s);
      if (x < 0 || x > m_length - 1) return std::nullopt;
      const int end = std::min(static_cast<int>(x + 4 * u), m_length - 1);
      runs = FindMergedBarStretch(r, 0, end + 1, static_cast<int>(R.runs[R.first].startPoint.x - delta * s),
                                  state.halfWindow, u);
    } else {
      const int refRun = R.last > 7 ? R.last - 8 : R.last;
      const int x = static_cast<int>(R.runs[refRun].endPoint.x - delta * s);
      if (x < 0 || x > m_length - 1) return std::nullopt;
      const int start = std::max(static_cast<int>(x - 4 * u), 0);
      runs = FindMergedBarStretch(r, start, m_length, static_cast<int>(R.runs[R.last].endPoint.x - delta * s),
                                  state.halfWindow, u);
    }
    // A line that gives no runs, or none that continues R's run, is only a failed attempt: the next one reads a line
    // further out, as the three attempts of each direction allow. Only an end run that has left the line ends the
    // direction at once.
    if (runs.empty()) return false;
    // The new line is tied to the end run already reached, so it can confirm the very next step.
    const int m = FindMatchingRun(runs, R.runs, leftEnd ? R.first : R.last, s, u, true);
    if (m == -1) return false;
    // A line's column is that of its first run; at the right end the offset to its last run is
    // added.
    const int column = leftEnd ? R.column : R.column + R.last - R.first;
    state.lines[state.lineCounter++] = ScanLineRunSpan{std::move(runs), m, m, column, 0, false};
    return true;
  };

  constexpr float kSteepSlope = 0.1f;
  constexpr int kAttempts = 3;
  bool added = false;
  // With the flag set, the bars lean away from the image border on the growing side as they go up.
  // A steep slope therefore searches one direction only, a slight one both.
  if (slopeFlag || std::abs(s) <= kSteepSlope) {
    for (int attempt = 0; attempt < kAttempts && state.topLine != 0; ++attempt) {
      state.topLine = AlignToStep(state.topLine - state.lineDistance, step, true);
      if (state.topLine < 1) state.topLine = 0;
      const std::optional<bool> result = tryLine(state.topLine);
      if (!result) break;
      if (*result) {
        added = true;
        break;
      }
    }
  }
  if (slopeFlag && std::abs(s) > kSteepSlope) return added;
  for (int attempt = 0; attempt < kAttempts && state.bottomLine != LastRow(); ++attempt) {
    state.bottomLine = std::min(AlignToStep(state.bottomLine + state.lineDistance, step, false), LastRow());
    const std::optional<bool> result = tryLine(state.bottomLine);
    if (!result) break;
    if (*result) {
      added = true;
      break;
    }
  }
  return added;
}

// Each round fills up the line set, picks a leader, and moves the end two runs outwards if enough
// other lines agree. A refused leader is set aside until a step succeeds or lines are added.
void FastScanLocator::GrowCandidateLines(bool leftEnd, bool slopeFlag, GrowthState& state) {
  LineSet& lines = state.lines;
  FastScanCandidate& candidate = state.candidate;
  const float s = state.slope;
  const float u = state.moduleWidth;
  for (;;) {
    bool stop = false;
    while (lines.size() < kMinLinesBeforePicking && !stop) stop = !AddNeighbourLine(leftEnd, slopeFlag, state);
    if (stop) break;
    const int k = PickLineToExtend(leftEnd, lines, s);
    if (k == -1) {
      // With six or seven lines and no leader left, new lines may bring fresh confirmations; a
      // larger set ends the growth.
      if (lines.size() > kMaxLinesWithoutPick || !AddNeighbourLine(leftEnd, slopeFlag, state)) break;
      AddNeighbourLine(leftEnd, slopeFlag, state);
      // The new lines can confirm steps that failed before, so each line may lead again.
      for (auto& [key, line] : lines) line.done = false;
      continue;
    }

    ScanLineRunSpan& P = lines.at(k);
    const int e = leftEnd ? P.first - 2 : P.last + 2;
    std::vector<LineRun> pairs;
    std::vector<int> missed;
    for (const auto& [key, line] : lines) {
      if (key == k) continue;
      const int m = FindMatchingRun(line.runs, P.runs, e, s, u, false);
      const bool beyond = m != -1 && (leftEnd ? m < line.first : m > line.last);
      if (beyond) {
        pairs.push_back({key, m});
      } else {
        // Only noted here: a miss is charged once the step is accepted, so a refused step costs
        // the other lines nothing.
        missed.push_back(key);
      }
    }
    if (static_cast<int>(pairs.size()) < kMinConfirmingLines) {
      P.done = true;
      continue;
    }
    pairs.push_back({k, e});
    const float columnScore = ScoreColumn(lines, pairs);
    if (columnScore < kMinColumnScore) {
      P.done = true;
      continue;
    }

    ScoreInnerColumn(lines, k, s, u, state.columnScores, leftEnd);
    // Scores are appended at both ends, so they are not in column order; MixColumnScores uses only
    // their minimum and mean.
    state.columnScores.push_back(columnScore);
    ScanRuns& stretch = candidate.middleStretch;
    if (leftEnd) {
      // The runs come from whichever line leads, so the stretch can mix runs of several rows.
      stretch.insert(stretch.begin(), {P.runs[P.first - 2], P.runs[P.first - 1]});
      P.first -= 2;
      P.column -= 2;
    } else {
      stretch.insert(stretch.end(), {P.runs[P.last + 1], P.runs[P.last + 2]});
      P.last += 2;
    }
    candidate.middleRuns = stretch;
    P.misses = 0;
    int confirming = 0;
    for (const LineRun& pair : pairs) {
      if (pair.key == k) continue;
      ScanLineRunSpan& X = lines.at(pair.key);
      // The first two confirming lines feed the upper and lower runs, wherever they lie, so the
      // three lists each grow by two runs per step.
      ScanRuns* target = confirming == 0 ? &candidate.upperRuns : confirming == 1 ? &candidate.lowerRuns : nullptr;
      if (leftEnd) {
        X.first = pair.run;
        X.column = P.column;
        if (target) target->insert(target->begin(), {X.runs[pair.run], X.runs[pair.run + 1]});
      } else {
        X.last = pair.run;
        if (target) target->insert(target->end(), {X.runs[pair.run - 1], X.runs[pair.run]});
      }
      // Misses therefore count successive accepted steps that the line did not confirm.
      X.misses = 0;
      X.done = false;
      ++confirming;
    }

    for (const int key : missed) {
      auto line = lines.find(key);
      ++line->second.misses;
      line->second.done = false;
      // A line with at most two runs left beyond its end is retired at its first miss.
      const bool atEnd =
          leftEnd ? line->second.first <= 2 : line->second.last >= static_cast<int>(line->second.runs.size()) - 3;
      if (line->second.misses >= kMaxMisses || atEnd) Retire(candidate, lines, line, leftEnd);
    }

    // The corners of the growing end follow the outermost confirming lines.
    const ScanLineRunSpan* lowest = nullptr;
    const ScanLineRunSpan* highest = nullptr;
    for (const LineRun& pair : pairs) {
      const ScanLineRunSpan& line = lines.at(pair.key);
      if (!lowest || line.Row() > lowest->Row()) lowest = &line;
      if (!highest || line.Row() < highest->Row()) highest = &line;
    }
    // Uses only lines that took part in this step, and runs before the loop below can erase them.
    if (leftEnd) {
      state.quad[3] = lowest->runs[lowest->first].startPoint;
      state.quad[0] = highest->runs[highest->first].startPoint;
    } else {
      state.quad[2] = lowest->runs[lowest->last].endPoint;
      state.quad[1] = highest->runs[highest->last].endPoint;
    }
    for (auto line = lines.begin(); line != lines.end();) {
      const bool atLineEnd =
          leftEnd ? line->second.first == 0 : line->second.last == static_cast<int>(line->second.runs.size()) - 1;
      if (atLineEnd) {
        const auto next = std::next(line);
        Retire(candidate, lines, line, leftEnd);
        line = next;
      } else {
        ++line;
      }
    }
  }
  // Each exit from the loop comes through here, so lines still growing also reach the segment
  // list, without which GroupCandidateLines refuses the candidate.
  RetireRemainingLines(candidate, lines, leftEnd);
}

}  // namespace quorvex::qcr
