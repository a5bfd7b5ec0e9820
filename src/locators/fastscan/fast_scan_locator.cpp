#include "locators/fastscan/fast_scan_locator.h"

#include <algorithm>
#include <cmath>

namespace quorvex::qcr {
namespace {

int DefaultHalfWindow(int lineLength) { return std::max(lineLength / 32, 10); }

// A run that starts at `first`, the positions being offsets into the span or the path.
ScanRun MakeRun(int index, int first, int last, int color, QVPoint start, QVPoint end) {
  ScanRun run;
  run.index = index;
  run.length = last - first + 1;
  run.normalizedLength = -1;
  run.startOffset = first;
  run.normalizedStart = -1;
  run.startPoint = start;
  run.color = color;
  run.endOffset = last;
  run.endPoint = end;
  return run;
}

}  // namespace

uint16_t ScanLabelMap::AtRunStart(const ScanRun& run) const {
  const QVPoint p = run.startPoint;
  if (p.y < 0 || p.y >= m_lines || p.x < 0 || p.x >= m_length) return kFree;
  return At(p.y, p.x);
}

FastScanLocator::FastScanLocator(const QVMatrix& gray, BinarizationParameters binarization, int scanStride,
                                 bool rotated)
    : m_source(gray),
      m_binarization(binarization),
      m_rotated(rotated),
      m_lines(rotated ? gray.GetCols() : gray.GetRows()),
      m_length(rotated ? gray.GetRows() : gray.GetCols()),
      m_scanStride(scanStride),
      m_labels(m_lines, m_length) {
  constexpr int kBlockHeight = 15;
  constexpr int kCompensation = 10;
  if (m_binarization.mode == BinarizationMode::LocalBlock) {
    m_binarization.blockSizeX = std::min(m_binarization.blockSizeX, m_length - 1);
    // Kept for the setting's sake: each scan line is binarised on its own, so nothing here reads the height.
    m_binarization.blockSizeY = kBlockHeight;
  } else {
    m_binarization.blockSizeX = 0;
    m_binarization.blockSizeY = 0;
    m_binarization.thresholdCompensation = kCompensation;
  }
  m_gray = rotated ? QVMatrix::Uninitialized(m_lines, m_length) : gray;
  m_binary = QVMatrix::Uninitialized(m_lines, m_length);
  m_second = QVMatrix::Uninitialized(m_lines, m_length);
  m_merged = QVMatrix::Uninitialized(m_lines, m_length);
  if (rotated) m_rotatedLineCopied.assign(m_lines, false);
  m_lineBinarized.assign(m_lines, false);
  m_lineBuffer.assign(m_length + 2 * DefaultHalfWindow(m_length), 0);
}

void FastScanLocator::CopyRotatedLine(int line) {
  uint8_t* out = m_gray.ptr(line);
  const int column = m_lines - 1 - line;
  for (int i = 0; i < m_length; ++i) out[i] = m_source.at(column, i);
  m_rotatedLineCopied[line] = true;
}

const uint8_t* FastScanLocator::GrayLine(int line) {
  if (m_rotated && !m_rotatedLineCopied[line]) CopyRotatedLine(line);
  return m_gray.ptr(line);
}

void FastScanLocator::BinarizeScanLine(QVMatrix& output, int line, int start, int end, int halfWindow, ScanPath path) {
  const bool alongPath = !path.empty();
  if (!alongPath && output.SharesPixelsWith(m_binary) && m_lineBinarized[line]) return;
  // Callers pass a span inside the line; the clamp and the early return only keep a wrong span from reading or
  // writing outside it.
  start = std::max(start, 0);
  end = std::min(end, m_length);
  const int count = alongPath ? static_cast<int>(path.size()) : end - start;
  if (count <= 0) return;

  // The grey values, in line or path order.
  const auto grayAt = [&](int i) -> uint8_t {
    if (!alongPath) return m_gray.ptr(line)[start + i];
    const QVPoint p = path[i];
    return m_gray.at(p.x, p.y);
  };
  if (m_rotated) {
    if (!alongPath) {
      if (!m_rotatedLineCopied[line]) CopyRotatedLine(line);
    } else {
      // Each point is copied unless its own line was copied whole already: a path may cross lines other than `line`,
      // and gating on that one line alone would leave pixels of the others unread.
      for (const QVPoint p : path) {
        if (!m_rotatedLineCopied[p.y]) m_gray.at(p.x, p.y) = m_source.at(m_lines - 1 - p.y, p.x);
      }
    }
  }

  int w = halfWindow > 0 ? halfWindow : m_binarization.blockSizeX / 2;
  if (w <= 0) w = DefaultHalfWindow(m_length);
  if (alongPath) w = std::min(w, count);

  const size_t needed = static_cast<size_t>(count) + 2 * w;
  if (m_lineBuffer.size() < needed) m_lineBuffer.assign(needed, 0);
  uint8_t* buffer = m_lineBuffer.data();
  if (alongPath) {
    // Mirrored at both ends. The half-window is at most the path's length here, so the clamps never move an index;
    // they only keep the reads inside the path.
    for (int i = 0; i < w; ++i) buffer[i] = grayAt(std::clamp(w - 1 - i, 0, count - 1));
    for (int i = 0; i < count; ++i) buffer[w + i] = grayAt(i);
    for (int i = 0; i < w; ++i) buffer[w + count + i] = grayAt(std::clamp(count - 1 - i, 0, count - 1));
  } else {
    const uint8_t* pixels = m_gray.ptr(line);
    // The clamp matters only on a line shorter than the half-window, where the mirror would reach past its ends; it
    // then repeats the end pixel instead of reading outside the line.
    const auto pixel = [&](int x) { return pixels[std::clamp(x, 0, m_length - 1)]; };
    for (int i = 0; i < w; ++i) buffer[i] = start >= w ? pixel(start - w + i) : pixel(start + w - 1 - i);
    for (int i = 0; i < count; ++i) buffer[w + i] = pixels[start + i];
    for (int i = 0; i < w; ++i) buffer[w + count + i] = end + w < m_length ? pixel(end + i) : pixel(end - 1 - i);
  }

  const int window = 2 * w + 1;
  const float share = 1.0f / window;
  const int compensation = m_binarization.thresholdCompensation;
  // The window's sum slides along; each value goes where store(i, value) puts it.
  const auto binarize = [&](auto store) {
    int sum = 0;
    for (int i = 0; i < window; ++i) sum += buffer[i];
    for (int i = 0; i < count; ++i) {
      if (i > 0) sum += buffer[i - 1 + window] - buffer[i - 1];
      const int threshold = static_cast<int>(sum * share) - compensation;
      store(i, buffer[w + i] < threshold ? kScanDark : kScanLight);
    }
  };
  if (alongPath) {
    binarize([&](int i, uint8_t value) { output.at(path[i].x, path[i].y) = value; });
  } else {
    uint8_t* out = output.ptr(line) + start;
    binarize([out](int i, uint8_t value) { out[i] = value; });
  }
}

ScanRuns FastScanLocator::CollectLineRuns(const QVMatrix& binary, int line, int start, int end, ScanPath path) const {
  ScanRuns runs;
  const bool alongPath = !path.empty();
  const int count = alongPath ? static_cast<int>(path.size()) : end - start;
  if (count <= 0) return runs;  // an empty span or path has no runs
  const auto valueAt = [&](int i) { return alongPath ? binary.at(path[i].x, path[i].y) : binary.ptr(line)[start + i]; };
  const auto pointAt = [&](int i) { return alongPath ? path[i] : QVPoint(start + i, line); };
  if (!alongPath) {
    const uint8_t* pixels = binary.ptr(line) + start;
    for (int runStart = 0, i = 1; runStart < count; runStart = i++) {
      while (i < count && pixels[i] == pixels[runStart]) ++i;
      runs.push_back(
          MakeRun(static_cast<int>(runs.size()), runStart, i - 1, pixels[runStart], pointAt(runStart), pointAt(i - 1)));
    }
    return runs;
  }
  int runStart = 0;
  for (int i = 1; i <= count; ++i) {
    if (i < count && valueAt(i) == valueAt(runStart)) continue;
    runs.push_back(
        MakeRun(static_cast<int>(runs.size()), runStart, i - 1, valueAt(runStart), pointAt(runStart), pointAt(i - 1)));
    runStart = i;
  }
  return runs;
}

bool FastScanLocator::IsBarLikeWindow(std::span<const int, 8> lengths) {
  const auto [least, most] = std::ranges::minmax(lengths);
  int sum = 0;
  for (const int length : lengths) sum += length;
  return (most < 10 || most < 0.42 * sum) && (least <= 2 || most <= 13 * least) && most <= 20 * least;
}

bool FastScanLocator::HasWideRunPattern(const ScanRuns& runs, int first, int& widest) {
  const int n = static_cast<int>(runs.size());
  int narrowest = first;
  widest = first;
  // Callers pass a window that fits; `i < n` only keeps a short one from reading past the runs.
  for (int i = first; i < first + 8 && i < n; ++i) {
    if (runs[i].length > runs[widest].length) widest = i;
    if (runs[i].length < runs[narrowest].length) narrowest = i;
  }
  const int w = runs[widest].length;
  const int least = runs[narrowest].length;
  const int limit = least == 1 ? 20 : (IsDarkRun(runs[widest]) ? 15 : 13);
  if (w >= limit * least) return false;

  const auto len = [&](int j) { return runs[j].length; };
  const auto holds = [](float r1, float r2) { return r1 >= 5.0f && r1 < 7.0f && r2 >= 1.5f && r2 < 3.0f; };
  // Runs are a pixel long at least, so b is never 0; the test only guards the division.
  const auto ratio = [](int a, int b) { return b > 0 ? static_cast<float>(a) / b : 0.0f; };
  const int W = widest;
  if (W >= 3 && W < n - 1 && holds(ratio(w + len(W - 1), len(W - 3) + len(W - 2)), ratio(w, len(W + 1) + len(W - 1))))
    return true;
  if (W > 0 && W < n - 3 && holds(ratio(w + len(W + 1), len(W + 3) + len(W + 2)), ratio(w, len(W - 1) + len(W + 1))))
    return true;
  if (W >= 2 && W < n - 2) {
    if (holds(ratio(w + len(W + 1), len(W - 2) + len(W - 1)), ratio(w, len(W + 2) + len(W + 1)))) return true;
    if (holds(ratio(w + len(W - 1), len(W + 2) + len(W + 1)), ratio(w, len(W - 2) + len(W - 1)))) return true;
  }
  return false;
}

ScanRuns FastScanLocator::FindBarStretchAt(const QVMatrix& binary, int start, int end, int line, int position,
                                           ScanPath path) const {
  const ScanRuns runs = CollectLineRuns(binary, line, std::max(start, 0), std::min(end, m_length), path);
  const int n = static_cast<int>(runs.size());
  if (n < 8) return {};

  std::vector<int> wideRuns;
  const auto windowPasses = [&](int firstRun) {
    if (firstRun < 0 || firstRun + 8 > n) return false;  // ours: a window must lie within the runs
    // The eight lengths are read from the runs for each window rather than kept in a ring as the runs go by; the
    // windows and their results are the same.
    std::array<int, 8> lengths;
    for (int j = 0; j < 8; ++j) lengths[j] = runs[firstRun + j].length;
    if (IsBarLikeWindow(lengths)) return true;
    int widest = 0;
    if (!HasWideRunPattern(runs, firstRun, widest)) return false;
    wideRuns.push_back(widest);
    return true;
  };
  const auto lightAt = [&](int i) { return !IsDarkRun(runs[i]); };

  bool open = false;
  bool found = false;
  int first = 0;
  int last = 0;
  int lastTested = 7;
  // Grows the open stretch backwards and forwards over passing windows, then keeps it if it covers the position.
  const auto close = [&](int end) {
    last = end;
    int s = first - 1;
    while (s >= 0 && windowPasses(s)) --s;
    first = s < 0 ? (lightAt(0) ? 1 : 0) : (lightAt(s + 1) ? s + 2 : s + 1);
    s = last + 1;
    while (s <= n - 1 && windowPasses(s - 7)) ++s;
    last = s > n - 1 ? (lightAt(n - 1) ? n - 2 : n - 1) : (lightAt(s - 1) ? s - 2 : s - 1);
    open = false;
    // The bounds on first and last always hold here; they only guard the reads.
    found = first >= 0 && last < n && runs[first].startPoint.x <= position && runs[last].endPoint.x >= position;
  };
  for (int i = 7; i < n && !found; ++i) {
    const bool isLast = i == n - 1;
    const bool tested = i == 7 || i % 8 == 3 || i % 8 == 7;
    if (!tested && !isLast) continue;
    const bool passes = windowPasses(i - 7);
    if (passes && !open) {
      open = true;
      first = lightAt(i - 7) ? i - 6 : i - 7;
    }
    if (isLast) {
      if (open) {
        const int end = passes ? (lightAt(i) ? i - 1 : i) : (lightAt(lastTested) ? lastTested - 1 : lastTested);
        close(end);
      }
    } else if (!passes && open) {
      close(lightAt(i - 4) ? i - 5 : i - 4);
    }
    lastTested = i;
  }
  if (!found) return {};

  std::ranges::sort(wideRuns);
  for (const int w : wideRuns) {
    if (w - first >= 0 && w - first <= 3) first = IsDarkRun(runs[w]) ? w + 2 : w + 1;
  }
  for (auto it = wideRuns.rbegin(); it != wideRuns.rend(); ++it) {
    if (last - *it >= 0 && last - *it <= 3) last = IsDarkRun(runs[*it]) ? *it - 2 : *it - 1;
  }
  // The trims only move first up and last down, so first > last is the one test that can fail; the others guard.
  if (first < 0 || last >= n || first > last) return {};
  return ScanRuns(runs.begin() + first, runs.begin() + last + 1);
}

float FastScanLocator::CalcRunPatternSimilarity(std::span<const int> reference, std::span<const int> ring,
                                                int ringStart, bool skipScaleTest) {
  constexpr size_t kMaxValues = 16;
  const int m = static_cast<int>(std::min({reference.size(), ring.size(), kMaxValues}));
  // The mean runs over the m - 2 inner values, so fewer than three, or inner sums of zero below, give no similarity
  // rather than a division by zero. Callers pass eight values or more.
  if (m < 3) return 0.0f;
  const auto ringAt = [&](int j) { return ring[(ringStart + j) % m]; };
  int referenceSum = 0;
  int ringSum = 0;
  for (int j = 1; j <= m - 2; ++j) {
    referenceSum += reference[j];
    ringSum += ringAt(j);
  }
  if (referenceSum <= 0 || ringSum <= 0) return 0.0f;
  const float scale = static_cast<float>(ringSum) / referenceSum;
  if (!skipScaleTest && (scale > 1.07f || scale < 0.93f)) return 0.0f;
  float total = 0.0f;
  for (int j = 1; j <= m - 2; ++j) {
    const float expected = reference[j] * scale;
    // A zero length on either side adds nothing, as the ratio or its inverse would be 0; skipping it only avoids the
    // division.
    if (expected <= 0.0f || ringAt(j) <= 0) continue;
    float r = ringAt(j) / expected;
    if (r > 1.0f) r = 1.0f / r;
    total += r;
  }
  return total / (m - 2);
}

int FastScanLocator::FindMatchingRunWindow(const ScanRuns& target, const ScanRuns& reference, int k,
                                           float shiftPerLine) {
  constexpr float kMinSimilarity = 0.64f;
  // This check is ours: a window that does not fit the reference, or an empty target, finds nothing instead of
  // reading outside the runs.
  if (k < 0 || k + 8 > static_cast<int>(reference.size()) || target.empty()) return -1;
  std::array<int, 8> lengths;
  int longest = 0;
  for (int j = 0; j < 8; ++j) {
    lengths[j] = reference[k + j].length;
    if (lengths[j] > lengths[longest]) longest = j;
  }
  const int color = reference[k].color;
  const int dy = target.front().startPoint.y - reference.front().startPoint.y;
  const int x0 = static_cast<int>(reference[k].startPoint.x - dy * shiftPerLine);
  const int x1 = static_cast<int>(reference[k + 7].endPoint.x - dy * shiftPerLine);
  if (x0 < target.front().startPoint.x || x1 > target.back().endPoint.x) return -1;
  const auto firstAfter = std::ranges::find_if(target, [&](const ScanRun& run) { return run.startPoint.x >= x0; });
  if (firstAfter == target.end()) return -1;
  const int j = static_cast<int>(firstAfter - target.begin());

  int best = -1;
  float bestScore = 0.0f;
  for (int t = j - 4; t <= j + 2; ++t) {
    if (t < 0 || t + 8 > static_cast<int>(target.size()) || target[t].color != color) continue;
    const float widthRatio = static_cast<float>(target[t + longest].length) / lengths[longest];
    if (widthRatio <= 0.6f || widthRatio >= 1.4f) continue;
    std::array<int, 8> window;
    for (int i = 0; i < 8; ++i) window[i] = target[t + i].length;
    const float similarity = CalcRunPatternSimilarity(lengths, window, 0, false);
    if (similarity < kMinSimilarity) continue;
    // A window at the expected start weighs 2. Any other window of the same first colour starts two runs away or
    // more, so weighs a half at most, and the exact one wins whenever it passes.
    const int offset = std::abs(target[t].startPoint.x - x0);
    const float score = similarity * (offset == 0 ? 2.0f : 1.0f / offset);
    if (score > bestScore) {
      bestScore = score;
      best = t;
    }
  }
  return best;
}

void FastScanLocator::CollectRunLengths(const FastScanCandidate& candidate, std::vector<std::vector<int>>& lengths,
                                        std::vector<int>& sums) {
  for (const ScanRuns* runs : {&candidate.middleRuns, &candidate.upperRuns, &candidate.lowerRuns}) {
    std::vector<int>& list = lengths.emplace_back();
    int& sum = sums.emplace_back(0);
    for (const ScanRun& run : *runs) {
      list.push_back(run.length);
      sum += run.length;
    }
  }
}

int FastScanLocator::AlignToStep(int value, int step, bool down) {
  // A step of zero or less leaves the value as it is rather than dividing by zero.
  if (step <= 0 || value % step == 0) return value;
  const int below = value - value % step;
  return down ? below : below + step;
}

}  // namespace quorvex::qcr
