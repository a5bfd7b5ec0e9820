// The search loop of the fast scan: a coarse-to-fine schedule of scan lines, bar-like stretches on them, and the
// tracing of a stretch's runs onto the lines beside it.

#include <algorithm>

#include "codemodel/geometry.h"
#include "locators/fastscan/fast_scan_locator.h"

namespace quorvex::qcr {
namespace {

constexpr float kMinTraceSimilarity = 0.64f;
constexpr int kTraceWindow = 16;

std::vector<int> LengthsOf(const ScanRuns& runs, int first, int count) {
  std::vector<int> lengths;
  for (int i = first; i < first + count; ++i) lengths.push_back(runs[i].length);
  return lengths;
}

// Joins each thin dark run with the light run after it into the element before. Says whether any run was thin.
bool MergeThinDarkRuns(std::span<const int> values, bool firstDark, std::vector<int>& merged, bool& startsDark) {
  int widestDark = 0;
  for (size_t i = firstDark ? 0 : 1; i < values.size(); i += 2) widestDark = std::max(widestDark, values[i]);
  const auto isThin = [&](size_t i) {
    const bool dark = (i % 2 == 0) == firstDark;
    return dark && (8 * values[i] <= widestDark || (values[i] == 1 && widestDark >= 6));
  };
  bool anyThin = false;
  startsDark = firstDark;
  for (size_t i = 0; i < values.size();) {
    if (!isThin(i)) {
      merged.push_back(values[i++]);
      continue;
    }
    anyThin = true;
    if (merged.empty()) {
      merged.push_back(values[i] + (i + 1 < values.size() ? values[i + 1] : 0));
      startsDark = false;
      i += 2;
    } else if (i + 1 == values.size()) {
      merged.back() += values[i++];
    } else {
      merged.back() += values[i] + values[i + 1];
      i += 2;
    }
  }
  return anyThin;
}

}  // namespace

void BuildScanSchedule(int lines, int scanStride, std::vector<int>& schedule, int& interval) {
  constexpr int kMaxLevels = 4;
  const auto addLevel = [&](int spacing) {
    const size_t before = schedule.size();
    schedule.push_back(spacing);
    for (size_t i = 0; i < before; ++i) schedule.push_back(schedule[i] + spacing);
  };
  int stride = scanStride > 0 && scanStride <= lines >> 1 ? scanStride : 0;
  if (stride > 0 && lines < 6 * stride - 2) stride = (lines + 2) / 6 >= 1 ? (lines + 2) / 6 : 0;
  if (stride > 0) {
    int k = 1;
    int d = lines >> k;
    interval = d;
    while (d > 3 * stride - 1) {
      addLevel(d);
      d = lines >> ++k;
      interval = d;
    }
    if (!schedule.empty()) interval = stride;
  } else {
    int d = 0;
    for (int k = 1;; ++k) {
      d = lines >> k;
      interval = d;
      if (d < 3) break;
      addLevel(d);
      if (d < 6 || k == kMaxLevels) break;
    }
    if (!schedule.empty()) interval = std::max(d / 3, 1);
  }
  if (schedule.empty()) {
    schedule.push_back(lines < 2 ? 0 : lines >> 1);
    interval = lines < 4 ? 0 : lines >> 2;
  }
}

bool FindBarPatternStretches(const ScanRuns& runs, std::vector<BarPatternStretch>& stretches, int lineIndex) {
  const size_t before = stretches.size();
  const int n = static_cast<int>(runs.size());
  int blocks = 0;
  for (int i = 0; i < n; ++i) {
    if (i % 8 == 7 && i != n - 1) {
      // The last eight lengths are read from the runs themselves rather than kept in a ring: the same values.
      std::array<int, 8> lengths;
      for (int j = 0; j < 8; ++j) lengths[j] = runs[i - 7 + j].length;
      int widest = 0;
      if (FastScanLocator::IsBarLikeWindow(lengths) || FastScanLocator::HasWideRunPattern(runs, i - 7, widest)) {
        ++blocks;
      } else {
        if (blocks >= 2) stretches.push_back({i - 15, lineIndex, blocks});
        blocks = 0;
      }
    }
    if (i == n - 1 && blocks >= 2) stretches.push_back({i - i % 8 - 8, lineIndex, blocks});
  }
  return stretches.size() > before;
}

std::array<int, 4> FoundZoneSampleBlocks(const BarPatternStretch& stretch) {
  const int last = stretch.lastBlockStart;
  const int quarter = (stretch.blockCount - 2) >> 2;
  return {last - 8, last - 8 * quarter, MiddleBlockStart(stretch), last - 24 * quarter};
}

void FastScanLocator::SetScanRegion(const QuadPoints& corners) {
  // The box's corners lie on its far sides: its right edge is x + width, one column past the rightmost corner.
  const QVRect box = BoundingRectOfPoints(corners);
  const int step = LineStep();
  const int firstRow = std::max(AlignToStep(box.y, step, true), 0);
  // Zones come with their corners inside the picture, so the row below the bottom is never negative; for one that
  // is, the upward rounding would land a step high, on row 0 at most.
  const int lastRow = std::min(AlignToStep(box.y + box.height, step, false), LastRow());
  const int left = std::clamp(box.x, 0, m_length - 1);
  const int right = std::clamp(box.x + box.width, 0, m_length - 1);
  for (int row = firstRow; row <= lastRow; row += step) {
    for (int x = left; x <= right; ++x) m_labels.At(row, x) = 0;
  }
}

bool FastScanLocator::IsRunInFoundZone(const ScanRuns& runs, int blockStart) const {
  const int index = blockStart + 4;
  // A stretch's samples always lie inside its line; the test keeps a shorter run vector from being read past.
  if (index < 0 || index >= static_cast<int>(runs.size())) return false;
  return m_labels.AtRunStart(runs[index]) < ScanLabelMap::kLastClaimed;
}

void FastScanLocator::StartScheduleEntry(CandidateSearchState& state) {
  state.patterns.clear();
  state.lineRuns.clear();
  const int step = LineStep();
  const int entry = m_schedule[m_scheduleCursor];
  const int lineCount = m_scheduleInterval == 0 ? 1 : 3;
  for (int j = 0; j < lineCount; ++j) {
    const int centre = lineCount == 1 ? entry : (j - 1) * m_scheduleInterval + entry;
    // The schedule keeps every row of an entry inside the picture; the upper clamp only guards that.
    const int row = std::clamp(AlignToStep(centre, step, true), 0, LastRow());
    BinarizeScanLine(m_binary, row, 0, m_length, 0);
    if (lineCount == 3) m_lineBinarized[row] = true;
    state.lineRuns.push_back(CollectLineRuns(m_binary, row, 0, m_length));
    FindBarPatternStretches(state.lineRuns.back(), state.patterns, j);
  }
  // Stretches with equal block counts keep no particular order among them.
  std::ranges::sort(state.patterns,
                    [](const BarPatternStretch& a, const BarPatternStretch& b) { return a.blockCount > b.blockCount; });
}

bool FastScanLocator::LocateCandidateAreas(CandidateSearchState& state, const std::vector<FastScanCandidate>& existing,
                                           FastScanCandidate& candidate) {
  candidate.labelOwner = false;
  if (m_schedule.empty()) BuildScanSchedule(m_lines, m_scanStride, m_schedule, m_scheduleInterval);
  if (state.patternIndex == 0) StartScheduleEntry(state);

  bool found = false;
  if (state.patterns.empty()) {
    state.patternIndex = 0;
  } else {
    const BarPatternStretch pattern = state.patterns[state.patternIndex];
    const ScanRuns& runs = state.lineRuns[pattern.lineIndex];
    const bool inFoundZone =
        std::ranges::any_of(FoundZoneSampleBlocks(pattern), [&](int start) { return IsRunInFoundZone(runs, start); });
    if (!inFoundZone) {
      auto area = MakeRef<QCR_CodeArea>(m_length, m_lines);
      if (TraceRunWindowAcrossLines(runs, MiddleBlockStart(pattern), *area) ||
          TraceRunWindowAcrossLines(runs, pattern.lastBlockStart, *area)) {
        candidate.decoded = false;
        found = GroupCandidateLines(area, candidate, existing);
      }
    }
    if (state.patternIndex + 1 < static_cast<int>(state.patterns.size())) {
      ++state.patternIndex;
      return found;
    }
    state.patternIndex = 0;
  }
  if (++m_scheduleCursor >= m_schedule.size()) state.more = false;
  return found;
}

// The locator's own grey and binary lines are used, so no images are passed.
bool FastScanLocator::TraceRunWindowAcrossLines(const ScanRuns& runs, int k, QCR_CodeArea& area) {
  // Ours: callers pass a window with eight runs on each side of k; this only keeps a short stretch from indexing past
  // its runs, and gives up the same way as a trace that found too few lines.
  if (k - 8 < 0 || k + 8 >= static_cast<int>(runs.size())) return false;
  const int row = runs[k].startPoint.y;
  const int step = LineStep();
  const std::vector<int> reference = LengthsOf(runs, k - 8, kTraceWindow);
  const int longest = static_cast<int>(std::ranges::max_element(reference) - reference.begin());
  const int longestLength = reference[longest];
  const int color = runs[k].color;
  const int x0 = runs[k - 8].startPoint.x;
  const int x1 = runs[k + 8].startPoint.x;
  const int margin = std::max((x1 - x0 + 1) >> 4, 1);

  std::array<QVPoint, 4> quad{QVPoint(runs[k - 8].endPoint.x, row), QVPoint(runs[k + 7].startPoint.x, row),
                              QVPoint(runs[k + 7].startPoint.x, row), QVPoint(runs[k - 8].endPoint.x, row)};
  int matches = 0;
  for (const bool down : {true, false}) {
    int spanStart = std::max(x0 - margin, 0);
    int spanEnd = std::min(x1 + margin, m_length);
    for (int i = 1; i <= 3; ++i) {
      // Upwards the line is rounded down to the step; a line above the picture stays above it (rounding towards
      // zero would turn line -1 into line 0), so the test is made before rounding.
      const int unaligned = down ? row + i * margin : row - i * margin;
      if (unaligned < 0) break;
      const int r = AlignToStep(unaligned, step, !down);
      if (r >= m_lines) break;
      BinarizeScanLine(m_binary, r, spanStart, spanEnd, 0);
      const ScanRuns line = CollectLineRuns(m_binary, r, spanStart, spanEnd);
      const int n = static_cast<int>(line.size());
      bool matched = false;
      if (n >= kTraceWindow) {
        float best = 0.0f;
        int bestEnd = -1;
        bool firstPass = true;
        for (int j = kTraceWindow - 1; j < n; ++j) {
          if (line[j - 15].color != color) continue;
          const float ratio = static_cast<float>(line[j - 15 + longest].length) / longestLength;
          if (ratio <= 0.6f || ratio >= 1.4f) continue;
          // Each window's lengths are copied from the runs, where a ring of the last sixteen would be kept: the
          // values are the same, only the time differs.
          const float score =
              CalcRunPatternSimilarity(reference, LengthsOf(line, j - 15, kTraceWindow), 0, /*skipScaleTest=*/false);
          if (score > best) {
            best = score;
            bestEnd = j;
          }
        }
        if (best <= kMinTraceSimilarity) {
          for (int j = kTraceWindow - 1; j < n; ++j) {
            if (line[j - 15].color != color) continue;
            const float score = CalcMergedRunPatternSimilarity(reference, LengthsOf(line, j - 15, kTraceWindow), 0,
                                                               color, line[j - 15].color);
            if (score > best) {
              best = score;
              bestEnd = j;
              firstPass = false;
            }
          }
        }
        if (best > kMinTraceSimilarity) {
          matched = true;
          const int J = bestEnd;
          spanStart = std::max(line[J - 15].startPoint.x - margin, 0);
          spanEnd = std::min(line[J].endPoint.x + margin, m_length);
          if (firstPass && down) {
            quad[2] = QVPoint(line[J].startPoint.x, r);
            quad[3] = QVPoint(line[J - 15].endPoint.x, r);
          } else if (firstPass) {
            quad[0] = QVPoint(line[J - 15].endPoint.x, r);
            quad[1] = QVPoint(line[J].startPoint.x, r);
          }
        }
      } else if (n > 0) {  // a line with no runs has nothing to compare and ends this direction below
        // The span starts at the first compared run, so a leading run of the other colour, left out of the
        // comparison, is left out of the next line's span too.
        const int first = line.front().color != color ? 1 : 0;
        if (n - first > 0) {
          const std::vector<int> lengths = LengthsOf(line, first, n - first);
          if (CalcMergedRunPatternSimilarity(reference, lengths, 0, color, line[first].color) > kMinTraceSimilarity) {
            matched = true;
            spanStart = std::max(line[first].startPoint.x, 0);
            spanEnd = std::min(line.back().endPoint.x, m_length);
          }
        }
      }
      if (!matched) break;
      ++matches;
    }
  }
  if (matches < 3 || quad[0].y == quad[3].y) return false;
  area.SetVertices(quad);
  return true;
}

float FastScanLocator::CalcMergedRunPatternSimilarity(std::span<const int> reference, std::span<const int> ring,
                                                      int ringStart, int referenceColor, int ringColor) {
  const int n = static_cast<int>(ring.size());
  // Ours: with nothing to compare there is no similarity, and no ring position to take modulo.
  if (n == 0 || reference.empty()) return 0.0f;
  std::vector<int> candidate(n);
  for (int i = 0; i < n; ++i) candidate[i] = ring[(ringStart + i) % n];

  std::vector<int> a;
  std::vector<int> b;
  bool aDark = false;
  bool bDark = false;
  const bool aThin = MergeThinDarkRuns(reference, referenceColor == kScanDark, a, aDark);
  const bool bThin = MergeThinDarkRuns(candidate, ringColor == kScanDark, b, bDark);
  if (!aThin && !bThin) return 0.0f;
  if (a.size() == b.size()) return aDark == bDark ? CalcRunPatternSimilarity(a, b, 0, /*skipScaleTest=*/true) : 0.0f;

  const bool aLonger = a.size() > b.size();
  const std::vector<int>& longer = aLonger ? a : b;
  const std::vector<int>& shorter = aLonger ? b : a;
  const bool sameStart = aDark == bDark;
  float score = 0.0f;
  for (size_t u = 0; u + shorter.size() <= longer.size(); ++u) {
    if ((u % 2 == 0) != sameStart) continue;
    const std::span<const int> window(longer.data() + u, shorter.size());
    score = aLonger ? CalcRunPatternSimilarity(window, shorter, 0, true)
                    : CalcRunPatternSimilarity(shorter, window, 0, true);
    if (score > kMinTraceSimilarity) break;
  }
  return score;
}

}  // namespace quorvex::qcr
