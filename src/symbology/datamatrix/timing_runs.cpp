/*
 * Turns the pixels along a line into run lengths or a count of colour changes, and cleans and
 * judges such run lists as timing patterns. A RunList stores only its first run's colour; the
 * others follow by alternation, so each edit must keep neighbouring runs opposite in colour.
 */
#include "symbology/datamatrix/timing_runs.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace quorvex::codec::datamatrix {

std::vector<int> RunsBetween(const QVMatrix& image, QVPoint from, QVPoint to, LineEnd end) {
  std::vector<int> runs;
  // No pixel has the value -1, so the first one opens a run before runs.back() is touched.
  int colour = -1;
  WalkLine(image, from, to, end, [&](QVPoint pixel) {
    if (std::exchange(colour, image.at(pixel)) != image.at(pixel)) runs.push_back(0);
    ++runs.back();
  });
  return runs;
}

int TransitionsBetween(const QVMatrix& image, QVPointF from, QVPointF to) {
  int transitions = 0;
  // Starting from the first pixel's own colour keeps that pixel from counting as a change.
  uint8_t colour = image.at(image.ClampPoint(TruncPoint(from)));
  WalkLine(image, TruncPoint(from), TruncPoint(to), LineEnd::Excluded,
           [&](QVPoint pixel) { transitions += std::exchange(colour, image.at(pixel)) != image.at(pixel); });
  return transitions;
}

void MergeThinRuns(RunList& runs, int maxLength, float moduleSize) {
  constexpr float kSizeTolerance = 0.6f;
  std::vector<int>& lengths = runs.lengths;
  if (lengths.size() < 3) return;
  // A list merged down to one run has no neighbour left to join.
  for (size_t i = 0; i < lengths.size() && lengths.size() > 1;) {
    const auto first = lengths.begin() + (i > 0 ? i - 1 : 0), end = lengths.begin() + std::min(i + 2, lengths.size());
    const int combined = std::accumulate(first, end, 0);
    // With moduleSize 10 and maxLength 2, runs 5, 1, 4 add up to 10 and become one run of the
    // outer colour.
    if (lengths[i] > maxLength || std::abs(combined - moduleSize) >= kSizeTolerance * moduleSize) {
      ++i;
      continue;
    }
    *first = combined;
    lengths.erase(first + 1, end);
    // The first run has only a right neighbour and takes its colour, so the list now starts with
    // the other one.
    if (i == 0) runs.startsDark = !runs.startsDark;
  }
}

std::optional<float> MeasureTimingPattern(const RunList& runs) {
  constexpr int kMinDarkRuns = 4;
  constexpr float kDarkTolerance = 0.3f;
  constexpr float kLightTolerance = 0.4f;
  constexpr float kMaxEndRunInMeans = 3;

  const std::vector<int>& lengths = runs.lengths;
  const int count = static_cast<int>(lengths.size());
  // Seven runs hold four dark ones if they start dark, otherwise three. Passing the minimum
  // therefore also guarantees light runs, so meanLight never divides by zero.
  const int darkCount = (count + runs.startsDark) / 2;
  if (darkCount < kMinDarkRuns) return std::nullopt;

  const auto isDark = [&](int i) { return (i % 2 == 0) == runs.startsDark; };
  float darkSum = 0, lightSum = 0;
  for (int i = 0; i < count; ++i) (isDark(i) ? darkSum : lightSum) += lengths[i];
  if (std::max(lengths.front(), lengths.back()) > kMaxEndRunInMeans * (darkSum + lightSum) / count) return std::nullopt;

  const auto fits = [](int length, float mean, float tolerance) {
    // Bounds are whole pixels: a dark mean of 4 admits lengths 2 to 5.
    return length >= static_cast<int>((1 - tolerance) * mean) && length <= MathUtils::round((1 + tolerance) * mean);
  };
  const float meanDark = darkSum / darkCount, meanLight = lightSum / (count - darkCount);
  for (int i = 0; i < count; ++i) {
    // A light run at either end may belong to the quiet zone.
    const bool even = isDark(i) ? fits(lengths[i], meanDark, kDarkTolerance)
                                : i == 0 || i == count - 1 || fits(lengths[i], meanLight, kLightTolerance);
    if (!even) return std::nullopt;
  }
  return meanDark;
}

}  // namespace quorvex::codec::datamatrix
