#pragma once

#include <vector>

namespace quorvex::qcr::dpm {

struct HistogramExtremaOptions {
  int minGap = 1;  // extrema closer than this need a step of 30
  int start = 0;
  float floor = -1;  // bins below it in magnitude are passed over
  float minStep = 2;
};

// Appends alternating peaks and valleys that stand out by the step. Of consecutive extrema of one kind only the
// latest is kept once the other list holds any.
void FindHistogramPeaksAndValleys(const std::vector<double>& histogram, std::vector<int>& peaks,
                                  std::vector<int>& valleys, const HistogramExtremaOptions& options);

struct ValueHistogram {
  std::vector<double> counts;
  float binWidth = 0;
  std::vector<int> peaks;
};

// Bins the values (which it sorts) into two to twenty bins and finds the histogram's peaks; `share` of the value count
// is the step a peak needs. Empty for fewer than three values or when all are equal.
ValueHistogram BuildValueHistogramPeaks(std::vector<float>& values, float share);

}  // namespace quorvex::qcr::dpm
