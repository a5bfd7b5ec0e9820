#include "symbology/oned/deblur/profile_extrema.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace quorvex::qcr {

namespace {

// A drop this large is a turn however close it follows the last one.
constexpr double kCloseTurnDrop = 30.0;
// Until the first maximum, a rise needs this share less of the amplitude: a profile may start inside a bar.
constexpr float kFirstRiseShare = 0.33333334f;
// A rise steeper than this share of the amplitude before the first minimum marks a lost leading maximum.
constexpr double kLeadingRiseShare = 0.3;
// Level bounds that every profile value lies within.
constexpr double kAboveEveryLevel = 256.0;

enum class Kind { Maximum, Minimum };

struct TurnScan {
  double amplitude;
  int minDistance;
  double lowLimit;
  double highLimit;
  double firstRiseBias;
};

// Of the samples [from, to), the index of the largest positive one or of the smallest one below every level.
int ExtremeIndex(std::span<const double> p, int from, int to, Kind kind) {
  int best = from;
  double value = kind == Kind::Maximum ? 0.0 : kAboveEveryLevel;
  for (int j = from; j < to; ++j) {
    if (kind == Kind::Maximum ? p[j] > value : p[j] < value) {
      value = p[j];
      best = j;
    }
  }
  return best;
}

// Appends a turning point; of two of one kind without the other between them, the earlier goes.
void AppendTurn(std::vector<int>& same, const std::vector<int>& other, int index) {
  if (!same.empty() && !other.empty() && same.back() > other.back()) same.pop_back();
  same.push_back(index);
}

void ScanTurns(std::span<const double> p, std::vector<int>& maxima, std::vector<int>& minima, const TurnScan& scan) {
  const int length = static_cast<int>(p.size());
  int prev = 0;
  int cur = 0;
  bool prevFollows = true;
  bool curFollows = true;
  for (int i = 1; i < length - 1;) {
    if (prevFollows) prev = i - 1;
    if (curFollows) cur = i;
    const int next = i + 1;
    double d1 = p[cur] - p[prev];
    if (maxima.empty()) d1 += scan.firstRiseBias;
    const double d2 = p[cur] - p[next];
    const auto advance = [&] {
      ++i;
      curFollows = true;
      prevFollows = false;
    };
    if (std::fabs(d1) < scan.amplitude || (cur - prev < scan.minDistance && std::fabs(d1) < kCloseTurnDrop) ||
        d1 * d2 <= 0) {
      advance();
      continue;
    }
    if (std::fabs(d2) < scan.amplitude || (next - cur < scan.minDistance && std::fabs(d2) < kCloseTurnDrop)) {
      ++i;
      curFollows = prevFollows = false;
      continue;
    }
    const Kind kind = d1 > 0 ? Kind::Maximum : Kind::Minimum;
    if (kind == Kind::Maximum ? p[cur] <= scan.lowLimit : p[cur] >= scan.highLimit) {
      advance();
      continue;
    }
    const int index = ExtremeIndex(p, cur, next, kind);
    if (kind == Kind::Maximum) {
      AppendTurn(maxima, minima, index);
    } else {
      AppendTurn(minima, maxima, index);
    }
    prev = index;
    cur = i = next;
    curFollows = prevFollows = false;
  }
}

// After a last maximum, the lowest sample up to the last but one closes the list with a minimum.
void AppendClosingMinimum(std::span<const double> p, std::vector<int>& maxima, std::vector<int>& minima) {
  if (maxima.empty() || minima.empty() || maxima.back() < minima.back()) return;
  int lowest = static_cast<int>(kAboveEveryLevel);
  int index = 0;
  for (int j = maxima.back(); j <= static_cast<int>(p.size()) - 2; ++j) {
    if (p[j] < lowest) {
      lowest = static_cast<int>(p[j]);
      index = j;
    }
  }
  minima.push_back(index);
}

// Finds the largest sample in [lo, hi], scanning down, as a lost maximum; nothing when no rise is steep. A steep rise
// among samples none of which is positive (a gradient that only falls less) gives nothing either: no sample was ever
// taken as the largest, and a maximum at a made-up index would pair with nothing. `reachedStart` says whether the
// scan came down to lo.
int LostMaximum(std::span<const double> p, int lo, int hi, double amplitude, bool& reachedStart) {
  double largest = 0.0;
  int index = -1;
  bool positive = false;
  bool steep = false;
  reachedStart = false;
  for (int j = hi; j >= lo; --j) {
    if (p[j] < 0 && positive) return steep ? index : -1;
    if (p[j] > largest) {
      largest = p[j];
      index = j;
    }
    positive = positive || p[j] > 0;
    // Sample 0 has no left neighbour to rise from.
    if (j > 0 && p[j] - p[j - 1] > kLeadingRiseShare * amplitude) steep = true;
    reachedStart = j == lo;
  }
  return steep ? index : -1;
}

// Puts back maxima that the scan lost before the first minima, where the profile rose steeply.
void RepairLeadingMaxima(std::span<const double> p, std::vector<int>& maxima, const std::vector<int>& minima,
                         double amplitude) {
  while (!maxima.empty() && !minima.empty() && minima.front() < maxima.front()) {
    const auto after = std::upper_bound(minima.begin(), minima.end(), maxima.front());
    const int k = static_cast<int>(after - minima.begin());
    int hi = 0;
    int lo = 0;
    if (after != minima.end()) {
      hi = minima[k - 1] - 1;
      lo = k >= 2 ? minima[k - 2] : 0;
    }
    if (hi < lo) return;
    bool reachedStart = false;
    const int index = LostMaximum(p, lo, hi, amplitude, reachedStart);
    if (index < 0) return;
    maxima.insert(maxima.begin(), index);
    if (reachedStart && lo == 0) return;
  }
}

struct EdgeRecord {
  int position = 0;
  Kind kind = Kind::Maximum;
  int leftAmplitude = 0;
  int rightAmplitude = 0;
};

std::vector<EdgeRecord> Interleave(const std::vector<int>& maxima, const std::vector<int>& minima) {
  std::vector<EdgeRecord> records;
  for (size_t i = 0; i < std::max(maxima.size(), minima.size()); ++i) {
    if (i < maxima.size()) records.push_back({maxima[i], Kind::Maximum});
    if (i < minima.size()) records.push_back({minima[i], Kind::Minimum});
  }
  return records;
}

void SetAmplitudes(std::span<const double> p, std::vector<EdgeRecord>& records) {
  const auto difference = [&](const EdgeRecord& a, const EdgeRecord& b) {
    return a.kind == b.kind ? 0 : static_cast<int>(std::fabs(p[a.position] - p[b.position]));
  };
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) records[i].leftAmplitude = difference(records[i], records[i - 1]);
    if (i + 1 < records.size()) records[i].rightAmplitude = difference(records[i], records[i + 1]);
  }
  EdgeRecord& first = records.front();
  if (first.kind == Kind::Maximum && first.leftAmplitude <= 0) {
    float lowest = static_cast<float>(kAboveEveryLevel);
    for (int j = 0; j < first.position; ++j) lowest = std::min(lowest, static_cast<float>(p[j]));
    first.leftAmplitude = static_cast<int>(p[first.position] - lowest);
  }
}

// A third of the mean of the strong half of the bar-space contrasts; -1 when there is no pair.
int WeakTurnThreshold(std::span<const double> p, const std::vector<int>& maxima, const std::vector<int>& minima) {
  std::vector<int> pairs;
  for (size_t i = 0; i < std::min(maxima.size(), minima.size()); ++i)
    pairs.push_back(static_cast<int>(p[maxima[i]] - p[minima[i]]));
  if (pairs.empty()) return -1;
  std::sort(pairs.begin(), pairs.end());
  const size_t half = pairs.size() / 2;
  const int sum = std::accumulate(pairs.begin() + static_cast<std::ptrdiff_t>(half), pairs.end(), 0);
  return static_cast<int>(sum / static_cast<int>(pairs.size() - half) * 0.3);
}

// Of two neighbours of one kind, the weaker goes: the lower maximum (the first when equal), the higher minimum (the
// second when equal).
void MergeSameKind(std::span<const double> p, std::vector<EdgeRecord>& records) {
  for (size_t i = 0; i + 1 < records.size();) {
    const EdgeRecord& a = records[i];
    const EdgeRecord& b = records[i + 1];
    if (a.kind != b.kind) {
      ++i;
      continue;
    }
    const bool dropFirst = a.kind == Kind::Maximum ? p[a.position] <= p[b.position] : p[a.position] > p[b.position];
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(dropFirst ? i : i + 1));
  }
}

}  // namespace

void FindProfileExtrema(std::span<const double> profile, std::vector<int>& maxima, std::vector<int>& minima,
                        const ExtremaScan& scan) {
  ScanTurns(profile, maxima, minima,
            {scan.amplitude, scan.minDistance, scan.lowLimit, scan.highLimit, scan.amplitude * kFirstRiseShare});
  AppendClosingMinimum(profile, maxima, minima);
  if (scan.repairLeadingMaximum) RepairLeadingMaxima(profile, maxima, minima, scan.amplitude);
}

void FindProfilePeaksAndValleys(std::span<const double> profile, std::vector<int>& maxima, std::vector<int>& minima) {
  constexpr TurnScan kFine{1.5, 3, -kAboveEveryLevel, kAboveEveryLevel, 0.5};
  ScanTurns(profile, maxima, minima, kFine);
}

void ExtractProjectionExtrema(std::span<const double> profile, std::vector<int>& maxima, std::vector<int>& minima,
                              std::vector<int>& scratchA, std::vector<int>& scratchB, bool clean, int minDistance) {
  maxima.clear();
  minima.clear();
  scratchA.clear();
  scratchB.clear();
  FindProfileExtrema(profile, maxima, minima, {.minDistance = minDistance});
  if (!maxima.empty()) {
    const auto firstAfter = std::upper_bound(minima.begin(), minima.end(), maxima.front());
    minima.erase(minima.begin(), firstAfter);
  }
  if (!clean) return;
  const int threshold = WeakTurnThreshold(profile, maxima, minima);
  if (threshold < 0) return;
  std::vector<EdgeRecord> records = Interleave(maxima, minima);
  SetAmplitudes(profile, records);
  std::erase_if(records,
                [&](const EdgeRecord& r) { return r.leftAmplitude < threshold && r.rightAmplitude < threshold; });
  MergeSameKind(profile, records);
  maxima.clear();
  minima.clear();
  for (const EdgeRecord& record : records) (record.kind == Kind::Maximum ? maxima : minima).push_back(record.position);
}

void TrimmedMeanAndDeviation(const std::vector<float>& values, float& mean, float& deviation, float low, float high) {
  constexpr float kWholeList = -0.0001f;
  const int n = static_cast<int>(values.size());
  int from = 0;
  int to = n - 1;
  if (low > kWholeList && high > kWholeList) {
    from = static_cast<int>(n * low);
    // A high fraction of 1 names the index one past the end; the range stops at the last value.
    to = std::min(static_cast<int>(n * high), n - 1);
  }
  mean = 0;
  deviation = 0;
  // An empty range (or list) has no mean to divide out; both stay 0.
  if (to < from) return;
  float sum = 0;
  for (int i = from; i <= to; ++i) sum += values[i];
  mean = sum / static_cast<float>(to - from + 1);
  float spread = 0;
  for (int i = from; i <= to; ++i) spread += std::fabs(values[i] - mean);
  deviation = spread / static_cast<float>(to - from + 1);
}

float SampleVariance(const std::vector<float>& values) {
  if (values.empty()) return 0;
  if (values.size() == 1) return std::numeric_limits<float>::quiet_NaN();
  const float mean = std::accumulate(values.begin(), values.end(), 0.0f) / static_cast<float>(values.size());
  float sum = 0;
  for (float v : values) sum += (v - mean) * (v - mean);
  return sum / static_cast<float>(values.size() - 1);
}

}  // namespace quorvex::qcr
