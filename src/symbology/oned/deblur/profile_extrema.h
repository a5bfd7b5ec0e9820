#pragma once

#include <span>
#include <vector>

namespace quorvex::qcr {

// The limits and thresholds of one scan for turning points.
struct ExtremaScan {
  int minDistance = 3;
  bool repairLeadingMaximum = false;
  float lowLimit = -256.0f;  // a maximum must lie above it
  float highLimit = 256.0f;  // a minimum must lie below it
  float amplitude = 3.8f;
};

// Appends the alternating maxima and minima of the profile to the two lists (in increasing order); of two turning
// points of one kind without the other between them the later stays.
void FindProfileExtrema(std::span<const double> profile, std::vector<int>& maxima, std::vector<int>& minima,
                        const ExtremaScan& scan);
// A finer scan with fixed thresholds, without the closing minimum and the leading repair.
void FindProfilePeaksAndValleys(std::span<const double> profile, std::vector<int>& maxima, std::vector<int>& minima);
// Bar centres (maxima) and space centres (minima) of a projection (`ExtractProjectionEdges`: the side-edge search
// reads the two lists as its rising and falling positions); the bars start with a bar. With `clean`, turning
// points whose amplitude is small against the strong half of the profile are dropped.
void ExtractProjectionExtrema(std::span<const double> profile, std::vector<int>& maxima, std::vector<int>& minima,
                              std::vector<int>& scratchA, std::vector<int>& scratchB, bool clean, int minDistance);

// Mean and mean absolute deviation over the fraction range of an already sorted list (all of it when a fraction is
// negative).
void TrimmedMeanAndDeviation(const std::vector<float>& values, float& mean, float& deviation, float low, float high);
// The unbiased sample variance; 0 for no value, not a number for one.
float SampleVariance(const std::vector<float>& values);

}  // namespace quorvex::qcr
