#include "symbology/postal/two_track_decoder.h"

#include <algorithm>

#include "platform/core/sequences.h"
#include "quorvex/barcode_format.h"

namespace quorvex::qcr {
namespace {

// A run less half a bar at either end.
struct TwoTrackDecoderWindow {
  TwoTrackDecoderWindow(const SegmentInfo& run, int barWidth)
      : low(static_cast<int>(run.normalizedStart + 0.5 * barWidth)),
        high(static_cast<int>(NormalizedEnd(run) - 1 - 0.5 * barWidth)) {}

  int low;
  int high;
};

// The distance from bar to bar: the median over the neighbours within either row, else the nominal two bar widths.
int MeasurePitch(const RunList& row, const RunList& other, int barWidth) {
  std::vector<int> pitches;
  for (const RunList* runs : {&row, &other}) {
    for (size_t i = 1; i + 1 < runs->size(); ++i) {
      const SegmentInfo& gap = (*runs)[i];
      if (IsBarRun(gap) || gap.normalizedLength > 2 * barWidth) continue;
      pitches.push_back((*runs)[i - 1].normalizedLength + gap.normalizedLength);
    }
  }

  return pitches.empty() ? 2 * barWidth : std::max(1, UpperMedian(std::move(pitches)));
}

// Whether the other row has as many bars under a wide gap as the gap has places for.
bool IsGapFilled(const SegmentInfo& gap, const RunList& other, int barWidth, int pitch) {
  const int places = (MathUtils::round(static_cast<float>(gap.normalizedLength) / barWidth) - 1) / 2;
  const TwoTrackDecoderWindow window(gap, barWidth);
  int found = 0;
  for (const SegmentInfo& run : other) {
    found += IsBarRun(run) && NormalizedEnd(run) - 1 > window.low && run.normalizedStart < window.high;
  }
  // Counting in bar widths goes astray over a long gap when bars and spaces are not quite equally wide.
  const int placesByPitch = MathUtils::round(static_cast<float>(gap.normalizedLength + barWidth) / pitch) - 1;
  return found == places || found == placesByPitch || (found >= 3 && found == places + 1);
}

// Whether the row differs from the other; nothing when it is no track of a pharmacode.
std::optional<bool> CompareTrack(const RunList& row, const RunList& other, int barWidth) {
  constexpr int kMaxNarrowBars = 2;
  const int pitch = MeasurePitch(row, other, barWidth);
  BarFinder finder(other);
  bool differs = false;
  int narrowBars = 0;
  for (size_t i = 1; i + 1 < row.size(); ++i) {
    const SegmentInfo& run = row[i];
    if (IsBarRun(run)) {
      if (run.normalizedLength > 2 * barWidth) return std::nullopt;
      narrowBars += run.normalizedLength < barWidth / 2;
      const TwoTrackDecoderWindow window(run, barWidth);
      differs |= !finder.MeasureBarInWindow(window.low, window.high);
    } else if (run.normalizedLength > barWidth * 5 / 2) {
      if (!IsGapFilled(run, other, barWidth, pitch)) return std::nullopt;
      differs = true;
    }
  }
  if (narrowBars > kMaxNarrowBars) return std::nullopt;
  return differs;
}

int CentreOf(const SegmentInfo& run) { return run.normalizedStart + run.normalizedLength / 2; }

struct Span {
  int low, high;
};

Span MiddleHalfOf(const SegmentInfo& run) {
  const int quarter = run.normalizedLength / 4;
  return {run.normalizedStart + quarter, NormalizedEnd(run) - quarter};
}

// Whether the row has ink under the middle half of the bar. The window of a bar narrower than the median is empty, so
// it tells only about one place near the bar's middle, which a leaning bar of the other row has left behind.
bool HasInkUnderMiddle(const RunList& row, const SegmentInfo& bar) {
  const auto [low, high] = MiddleHalfOf(bar);
  return std::ranges::any_of(row, [&](const SegmentInfo& run) {
    return IsBarRun(run) && run.normalizedStart < high && NormalizedEnd(run) > low;
  });
}

// The symbology has no check character, so a bar that was lost or made up shows only in the spacing: the bars must
// follow in step, and the outer rows must not cross a further one at either end.
bool IsWholeSymbol(const std::vector<int>& centres, const ProbeRunLists& rows, int barWidth) {
  if (centres.size() < 2) return false;
  const int pitch = (centres.back() - centres.front()) / static_cast<int>(centres.size() - 1);
  const auto isOneStep = [pitch](int distance) { return std::abs(distance - pitch) <= 0.4 * pitch; };
  for (size_t i = 1; i < centres.size(); ++i) {
    if (!isOneStep(centres[i] - centres[i - 1])) return false;
  }
  const auto isFurtherBar = [&](const SegmentInfo& run) {
    return IsBarRun(run) && run.normalizedLength > 0.6 * barWidth &&
           (isOneStep(centres.front() - CentreOf(run)) || isOneStep(CentreOf(run) - centres.back()));
  };
  return std::ranges::none_of(rows.upper, isFurtherBar) && std::ranges::none_of(rows.lower, isFurtherBar);
}

// Whether a bar of the lower track stands in the middle half of a gap of the upper one. A gap no wider than two bars
// holds a bar of its own only where the ink has spread, and then the bar fills it; a bar of both tracks that leans
// reaches into the space beside it from one end only.
bool StandsInMiddleOf(const SegmentInfo& gap, const SegmentInfo& bar) {
  const int centre = CentreOf(bar);
  const auto [low, high] = MiddleHalfOf(gap);
  return centre >= low && centre <= high;
}

// Appends the bars of the lower track under the gap, and tells whether a bar reaches into it from one end: that is
// one of the bars beside it leaning across the rows.
bool AppendBarsUnderGap(const SegmentInfo& gap, const RunList& lowerTrack, int barWidth, BarStateList& bars,
                        std::vector<int>& centres) {
  // Where the ink has spread, a bar and the gaps beside it take less than two bar widths.
  if (gap.normalizedLength <= barWidth) return false;
  const bool isNarrow = gap.normalizedLength <= 2 * barWidth;
  const TwoTrackDecoderWindow window(gap, barWidth);
  bool leansIn = false;
  for (const SegmentInfo& run : lowerTrack) {
    if (!IsBarRun(run) || run.normalizedLength <= 0.6 * barWidth || run.normalizedStart >= window.high ||
        NormalizedEnd(run) <= window.low) {
      continue;
    }
    if (isNarrow && !StandsInMiddleOf(gap, run)) {
      leansIn = true;
      continue;
    }
    bars.push_back({BarState::Descender, BarWidthScore(run.normalizedLength, barWidth)});
    centres.push_back(CentreOf(run));
  }
  return leansIn;
}

}  // namespace

std::optional<TrackDifferences> IsTwoTrackPharmaLayout(int barWidth, const RunList& upper, const RunList& lower) {
  if (barWidth <= 0) return std::nullopt;
  const auto upperDiffers = CompareTrack(upper, lower, barWidth), lowerDiffers = CompareTrack(lower, upper, barWidth);
  if (!upperDiffers || !lowerDiffers) return std::nullopt;
  return TrackDifferences{*upperDiffers, *lowerDiffers};
}

PostalResult QCRTwoTrackPharmaCodeDecoder::DecodeBars(const ProbeRunLists& rows, int barWidth,
                                                      bool tracksMayAgree) const {
  constexpr int kMinImageHeight = 15;
  if (!IsEnabled(BF_PHARMACODE_TWO_TRACK) || m_image.GetRows() < kMinImageHeight) return nullptr;
  const auto differences = IsTwoTrackPharmaLayout(barWidth, rows.upperMiddle, rows.lowerMiddle);
  if (!differences || !(differences->upper || differences->lower || tracksMayAgree)) return nullptr;

  BarStateList bars;
  std::vector<int> centres;
  bool barsLean = false, upperTrackOnly = false;
  BarFinder lowerFinder(rows.lower), lowerMiddleFinder(rows.lowerMiddle), upperFinder(rows.upper);
  for (const SegmentInfo& run : rows.upperMiddle) {
    if (!IsBarRun(run)) {
      barsLean |= AppendBarsUnderGap(run, rows.lowerMiddle, barWidth, bars, centres);
      continue;
    }
    const TwoTrackDecoderWindow window(run, barWidth);
    const std::optional<int> fit = lowerFinder.MeasureBarInWindow(window.low, window.high);
    const int widthScore = BarWidthScore(run.normalizedLength, barWidth);
    if (fit.value_or(0) <= 0 && widthScore <= 0) return nullptr;
    // A bar of the upper track alone stops above the lower middle row; one that crosses it but not the lower row
    // leans away from the rows, and its state cannot be told.
    const bool crossesLowerMiddle = lowerMiddleFinder.MeasureBarInWindow(window.low, window.high).has_value() ||
                                    HasInkUnderMiddle(rows.lowerMiddle, run);
    if (!fit && crossesLowerMiddle) return nullptr;
    // Every bar of the upper track crosses the upper row as well. One that misses it is a bar of the lower track
    // whose top blur has carried past the upper middle row, and whether it reaches the upper track cannot be told.
    // The upper row too is asked about the whole middle of the bar, or a full bar leaning by half its width is lost.
    const bool crossesUpper =
        upperFinder.MeasureBarInWindow(window.low, window.high).has_value() || HasInkUnderMiddle(rows.upper, run);
    if (!crossesUpper) return nullptr;
    upperTrackOnly |= !fit;
    bars.push_back({MakeBarState(true, fit.has_value()), widthScore});
    centres.push_back(CentreOf(run));
  }
  // Where the bars lean so far across the rows that one reaches into the space beside it, a bar that misses the lower
  // row may be a bar of both tracks leaning away from it, and its state cannot be told.
  if (barsLean && upperTrackOnly) return nullptr;
  return IsWholeSymbol(centres, rows, barWidth) ? DecodeStateRecords(std::move(bars)) : nullptr;
}

PostalResult QCRTwoTrackPharmaCodeDecoder::DecodeStateRecords(BarStateList bars) const {
  // The symbology ends at 16 bars; from 20 on the value no longer fits an int.
  constexpr size_t kMinBars = 3, kMaxBars = 19;
  // The least module is one of the picture: an image enlarged for decoding has made every module larger, but bars
  // of a pixel in the picture are still too thin to tell from print.
  constexpr float kMinModuleSize = 1.6f;
  const double pictureModule = m_area.moduleSize / std::max(m_hints.pictureScale, 1.0);
  if (bars.size() < kMinBars || bars.size() > kMaxBars || pictureModule < kMinModuleSize) return nullptr;
  const PostalResult result = BuildResult(bars);
  TurnOver(bars);
  result->extraResults = {BuildResult(bars)};
  return result;
}

PostalResult QCRTwoTrackPharmaCodeDecoder::BuildResult(const BarStateList& bars) const {
  std::vector<int> digits, scores;
  int value = 0;
  for (const BarStateRecord& bar : bars) {
    digits.push_back(2 * HasAscender(bar.state) + HasDescender(bar.state));
    scores.push_back(bar.score);
    value = 3 * value + digits.back();
  }
  const PostalResult result = MakeResult(BF_PHARMACODE_TWO_TRACK, std::to_string(value), scores, digits);
  result->textBytes.assign(result->text.begin(), result->text.end());
  // The bars hold the number alone: its digits are what the symbol carries, as for the one-track code.
  result->rawBytes = result->textBytes;
  return result;
}

}  // namespace quorvex::qcr
