#pragma once

#include <span>
#include <vector>

namespace quorvex {

// Asks identifyCriticalGreyScale for the level of the ink and the threshold that parts it from the ground.
enum class InkSeparationRequest { kInkSeparation };
using enum InkSeparationRequest;

// Peaks and characteristic levels of a histogram.
class QVStatisticalIndicator {
 public:
  struct Peak {
    int position = 0;
    int value = 0;  // The sum of the bins within the window around the position.
  };

  // What a histogram of grey values says about ink and paper.
  struct CriticalGreyScale {
    int darkLevel = 0;    // Pixels up to here are surely ink.
    int brightLevel = 0;  // Pixels above are surely paper. Equal to the dark level in a flat image.
    int brightPeak = 0;
    int darkPeak = 0;
    bool hasMiddlePeak = false;   // A third population lies between ink and paper, as blurred thin bars make it.
    std::vector<int> thresholds;  // The best threshold, then those on either side of a middle peak.
  };

  struct InkSeparation {
    int inkLevel = 0;   // what the ink typically reads
    int threshold = 0;  // ink at or below, ground above
  };

  // The two highest peaks that are far enough apart; the position of a missing one is -1.
  struct TwoPeaks {
    Peak lesser{-1, 0};
    Peak highest{-1, 0};
  };

  // The histogram is smoothed over `window` bins to either side. There are no option flags: every caller asks for
  // the same smoothing, and maxima only.
  QVStatisticalIndicator(std::span<const int> histogram, int window);

  // The local maxima, by ascending position (`CalcPeaksOrValleys` for maxima). Of two maxima closer than `minDistance`
  // bins only the higher is kept; by default that is one bin more than the smoothing reaches.
  std::vector<Peak> CalcPeaks() const { return CalcPeaks(m_window + 1); }
  std::vector<Peak> CalcPeaks(int minDistance) const;
  // The local maxima, highest first (`CalcPeaksOrValleys` and `SortPeaksOrValleysInfoByValue` in one call). Only
  // maxima are searched and sorted: no caller asks for the minima.
  std::vector<Peak> CalcPeaksSortedByValue() const;

  CriticalGreyScale identifyCriticalGreyScale() const;
  // Midway between the typical ink and ground levels, each taken from its own side of the threshold, which is
  // refined until it settles. Blur and a small share of ink move it less than they move a plain best split.
  InkSeparation identifyCriticalGreyScale(InkSeparationRequest) const;
  TwoPeaks FindTwoPeaksInPixelValueDistribution(int minDistance) const;

  // The median of values on a circle of the given period, in [0, period). It is taken among the largest group of
  // values that lie within `tolerance` of one of them. 0 for no values.
  static int CalcMedianOfLoopVec(std::span<const int> values, int period, int tolerance);

 private:
  std::vector<int> m_histogram;
  std::vector<int> m_windowSums;
  int m_window;
};

}  // namespace quorvex
