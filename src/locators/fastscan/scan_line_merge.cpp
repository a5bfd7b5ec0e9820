// Two sliding-mean binarisations of one scan line, one with the default window and one fitted to the modules of a
// candidate, merged with the grey levels: where they agree the common value stands, and each stretch where they
// disagree is judged by its grey level against the decided pixels around it.

#include <algorithm>
#include <cmath>

#include "locators/fastscan/fast_scan_locator.h"

namespace quorvex::qcr {
namespace {

bool IsDecided(uint8_t value) { return value == kScanDark || value == kScanLight; }

// The four values of one line at an index along a span or a path.
class MergedLine {
 public:
  MergedLine(const QVMatrix& gray, const QVMatrix& first, const QVMatrix& second, QVMatrix& merged, int line, int start,
             int end, ScanPath path)
      : m_gray(gray), m_first(first), m_second(second), m_merged(merged), m_line(line), m_start(start), m_path(path) {
    m_count = path.empty() ? end - start : static_cast<int>(path.size());
  }

  int Count() const { return m_count; }
  uint8_t Gray(int i) const { return Pixel(m_gray, i); }
  uint8_t First(int i) const { return Pixel(m_first, i); }
  uint8_t Second(int i) const { return Pixel(m_second, i); }
  uint8_t Merged(int i) const { return Pixel(m_merged, i); }
  void SetMerged(int i, uint8_t value) {
    const QVPoint p = At(i);
    m_merged.at(p.x, p.y) = value;
  }
  void CopySecond(int from, int to) {
    for (int i = from; i < to; ++i) SetMerged(i, Second(i));
  }

 private:
  QVPoint At(int i) const { return m_path.empty() ? QVPoint(m_start + i, m_line) : m_path[i]; }
  uint8_t Pixel(const QVMatrix& image, int i) const { return image.at(At(i)); }

  const QVMatrix& m_gray;
  const QVMatrix& m_first;
  const QVMatrix& m_second;
  QVMatrix& m_merged;
  int m_line;
  int m_start;
  ScanPath m_path;
  int m_count;
};

// How the row and the path form of the merge differ.
struct MergeRules {
  bool alongPath;
  float neighbourReach;  // how far the neighbours reach, in modules
  float minNeighbourReach;
  int defaultBlack;
  int defaultWhite;
};

constexpr MergeRules kRowRules{false, 0.5f, 1.0f, 0, 255};
constexpr MergeRules kPathRules{true, 1.0f, 0.0f, 55, 200};

struct Tally {
  int count = 0;
  long long graySum = 0;

  int Threshold(int fallback) const {
    constexpr int kMinCount = 10;
    return count > kMinCount ? static_cast<int>(graySum / count) : fallback;
  }
};

// The mean grey level of the positions of one merged colour in the windows before and after a stretch.
struct MeanOfColour {
  double sum = 0;
  int count = 0;

  void Add(int gray) {
    sum += gray;
    ++count;
  }
  bool Empty() const { return count == 0; }
  double Mean() const { return sum / count; }
};

// Positions count from the span's start, which is whole and not negative, so the window bounds come out as they would
// from the line's own positions. The sums are kept in double.
MeanOfColour MeanAround(const MergedLine& line, int s, int x, float reach, int color) {
  const int last = line.Count() - 1;
  MeanOfColour mean;
  const int from = s - reach > 0.0f ? static_cast<int>(s - reach) : 0;
  for (int i = from; i < s; ++i) {
    if (line.Merged(i) == color) mean.Add(line.Gray(i));
  }
  const int to = std::min(last, static_cast<int>(std::floor((x - 1) + reach)));
  for (int i = x; i <= to; ++i) {
    if (line.Merged(i) == color) mean.Add(line.Gray(i));
  }
  return mean;
}

// The colour an undecided stretch takes, or an undecided value when its grey level says nothing clear.
int DecideStretch(const MergedLine& line, const MergeRules& rules, int s, int x, int neighbour, double stretchMean,
                  float moduleWidth) {
  constexpr int kUndecided = -1;
  const float reach = std::max(rules.neighbourReach * moduleWidth, rules.minNeighbourReach);
  const MeanOfColour neighbours = MeanAround(line, s, x, reach, neighbour);
  if (neighbours.Empty()) return kUndecided;
  const bool darkNeighbour = neighbour == kScanDark;
  // Darkness values for a dark neighbour, brightness for a light one.
  const double a = darkNeighbour ? 255 - stretchMean : stretchMean;
  const double b = darkNeighbour ? 255 - neighbours.Mean() : neighbours.Mean();
  if (rules.alongPath) return a > b || b > 15.0 * (b - a) ? neighbour : kUndecided;
  if (!darkNeighbour) return stretchMean > neighbours.Mean() ? kScanLight : kUndecided;

  constexpr double kPaperFallback = 200.0;
  const MeanOfColour paper = MeanAround(line, s, x, 2 * moduleWidth, kScanLight);
  const double white = paper.Empty() || paper.Mean() == 0 ? kPaperFallback : paper.Mean();
  const double q = 255 - white;
  const bool darkEnough = a > b || b > 20 * (b - a) || (b - q > 2 * (b - a) && (b - q > 1.5 * q || b > 200.0));
  return darkEnough ? kScanDark : kUndecided;
}

void Merge(MergedLine& line, const MergeRules& rules, float moduleWidth) {
  const int count = line.Count();
  if (count <= 0) return;
  const int p = count - 1;
  for (int i = 0; i < count; ++i) line.SetMerged(i, line.First(i) == line.Second(i) ? line.First(i) : line.Gray(i));

  Tally black;
  Tally white;
  int s = -1;
  for (int x = 0; x <= p; ++x) {
    const bool undecided = !IsDecided(line.Merged(x));
    if (undecided && x < p) {
      if (s < 0) s = x;
      continue;
    }
    if (s < 0) {
      if (x == p && undecided && count == 1) line.SetMerged(p, line.Second(p));
      continue;
    }
    if (s == 0 && x == p && undecided) {
      line.CopySecond(0, count);
      break;
    }
    // Between a dark and a light pixel, or before an undecided last position, the second binarisation stands.
    if (s > 0 && line.Merged(s - 1) != line.Merged(x)) {
      line.CopySecond(s, x);
      s = -1;
      continue;
    }
    const int neighbour = s == 0 ? line.Merged(x) : line.Merged(s - 1);
    long long graySum = 0;
    for (int i = s; i < x; ++i) graySum += line.Gray(i);
    const int n = x - s;
    const int color = DecideStretch(line, rules, s, x, neighbour, static_cast<double>(graySum) / n, moduleWidth);
    if (color >= 0) {
      for (int i = s; i < x; ++i) line.SetMerged(i, static_cast<uint8_t>(color));
      Tally& tally = color == kScanDark ? black : white;
      tally.count += n;
      tally.graySum += graySum;
    }
    s = -1;
  }

  const int blackThreshold = black.Threshold(rules.defaultBlack);
  const int whiteThreshold = white.Threshold(rules.defaultWhite);
  for (int i = 0; i < count; ++i) {
    const uint8_t value = line.Merged(i);
    if (IsDecided(value)) continue;
    if (value >= whiteThreshold) {
      line.SetMerged(i, kScanLight);
    } else if (value <= blackThreshold) {
      line.SetMerged(i, kScanDark);
    } else {
      line.SetMerged(i, line.Second(i));
    }
  }
}

}  // namespace

void MergeRowBinarizations(const QVMatrix& gray, const QVMatrix& first, const QVMatrix& second, QVMatrix& merged,
                           int line, int start, int end, float moduleWidth) {
  if (start >= end) return;
  MergedLine values(gray, first, second, merged, line, start, end, {});
  Merge(values, kRowRules, moduleWidth);
}

void MergePointBinarizations(const QVMatrix& gray, const QVMatrix& first, const QVMatrix& second, QVMatrix& merged,
                             ScanPath path, float moduleWidth) {
  if (path.empty()) return;
  MergedLine values(gray, first, second, merged, 0, 0, 0, path);
  Merge(values, kPathRules, moduleWidth);
}

// The locator's own matrices are used, and no candidate is passed: nothing here reads one.
ScanRuns FastScanLocator::FindMergedBarStretch(int line, int start, int end, int position, int halfWindow,
                                               float moduleWidth, ScanPath path) {
  BinarizeScanLine(m_binary, line, start, end, 0, path);
  BinarizeScanLine(m_second, line, start, end, halfWindow, path);
  if (path.empty()) {
    // Callers may hand a span that reaches past the line's ends; it is merged within the line, as it was binarised,
    // rather than read beyond the row.
    MergeRowBinarizations(m_gray, m_binary, m_second, m_merged, line, std::max(start, 0), std::min(end, m_length),
                          moduleWidth);
  } else {
    MergePointBinarizations(m_gray, m_binary, m_second, m_merged, path, moduleWidth);
  }
  return FindBarStretchAt(m_merged, start, end, line, position, path);
}

}  // namespace quorvex::qcr
