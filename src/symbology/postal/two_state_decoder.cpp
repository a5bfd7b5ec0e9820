#include "symbology/postal/two_state_decoder.h"

#include <algorithm>
#include <bit>

#include "codemodel/reading_angle.h"
#include "quorvex/barcode_format.h"

namespace quorvex::qcr {
namespace {

constexpr size_t kTwoStateDecoderBarsPerDigit = 5;
constexpr size_t kTwoStateDecoderFrameBars = 2;

// Two of the five bars of a digit are marked: the full ones in Postnet, the half ones in Planet.
constexpr unsigned kDigitMarks[] = {0b11000, 0b00011, 0b00101, 0b00110, 0b01001,
                                    0b01010, 0b01100, 0b10001, 0b10010, 0b10100};

bool IsFull(const BarStateRecord& bar) { return bar.state == BarState::Full; }

// The bars of the row that crosses all of them, in that row's order.
BarStateList TwoStateDecoderMeasureBars(const RunList& base, const RunList& top, int barLength) {
  BarStateList bars;
  BarFinder finder(top);
  for (const SegmentInfo& run : base) {
    if (!IsBarRun(run)) continue;
    const std::optional<int> fit = finder.MeasureBarUnder(run);
    const int widthScore = BarWidthScore(run.normalizedLength + 1, barLength);
    bars.push_back({fit ? BarState::Full : BarState::Descender, fit > 0 ? (widthScore + *fit) >> 1 : widthScore});
  }
  return bars;
}

// Drops what precedes the first full bar that is followed by a digit, and tells how many bars that was.
size_t TrimToStartBar(BarStateList& bars, size_t searched, int fullBarsPerDigit) {
  for (size_t i = 0; i < searched; ++i) {
    const auto digit = std::span(bars).subspan(i + 1, kTwoStateDecoderBarsPerDigit);
    if (!IsFull(bars[i]) || std::ranges::count_if(digit, IsFull) != fullBarsPerDigit) continue;
    bars.erase(bars.begin(), bars.begin() + i);
    return i;
  }
  return 0;
}

// A group with too few marks gives no digit, and one with too many ends the reading.
std::string ReadDigits(std::span<const BarStateRecord> bars, bool fullBarsAreMarks, std::vector<int>& scores) {
  std::string digits;
  for (size_t first = 1; first + kTwoStateDecoderBarsPerDigit < bars.size(); first += kTwoStateDecoderBarsPerDigit) {
    const auto group = bars.subspan(first, kTwoStateDecoderBarsPerDigit);
    unsigned marks = 0;
    for (const BarStateRecord& bar : group) marks = marks << 1 | (IsFull(bar) == fullBarsAreMarks);
    if (std::popcount(marks) > 2) break;
    scores.push_back(CharacterScore(group));
    const unsigned* digit = std::ranges::find(kDigitMarks, marks);
    if (digit != std::end(kDigitMarks)) digits += static_cast<char>('0' + (digit - kDigitMarks));
  }
  return digits;
}

bool IsValidText(uint64_t format, const std::string& digits) {
  int sum = 0;
  for (const char digit : digits) sum += digit - '0';
  const size_t length = digits.size();
  return sum % 10 == 0 && (format == BF_PLANET ? length == 12 || length == 14
                                               : length == 6 || length == 7 || length == 10 || length == 12);
}

bool HasInnerRunLongerThan(const RunList& runs, int length) {
  return runs.size() > 2 && std::any_of(runs.begin() + 1, runs.end() - 1,
                                        [=](const SegmentInfo& run) { return run.normalizedLength > length; });
}

}  // namespace

PostalResult QCRTwoStateBarcodeDecoder::DecodeBars(RunList upper, RunList lower) const {
  RefitRows(upper, lower);
  if (upper.empty()) return nullptr;
  const int barLength = MeanBarLength(std::span(upper).first(upper.size() - 1));
  if (barLength == 0) return nullptr;

  // The row with more runs crosses every bar.
  const bool flipped = lower.size() <= upper.size();
  BarStateList bars = flipped ? TwoStateDecoderMeasureBars(upper, lower, barLength)
                              : TwoStateDecoderMeasureBars(lower, upper, barLength);
  // Turned over whatever the mirror mode: read from the wrong end a Postnet 123626 passes its check as 393690.
  if (flipped) std::ranges::reverse(bars);
  return DecodeStateRecords(std::move(bars), flipped);
}

void QCRTwoStateBarcodeDecoder::RefitRows(RunList& upper, RunList& lower) const {
  constexpr size_t kFewRuns = 10, kRunsOfAllBars = 50;
  constexpr int kMaxGapInBars = 20;
  // A level image has not been cut as closely to the symbol as a straightened one.
  const int height = m_image.GetRows();
  const bool level = std::abs(LevelTilt(m_area.angle)) <= 3;
  const int offset = height / (level ? 8 : 4), nudge = height / (level ? 32 : 16);
  int upperY = height / 2 - offset, lowerY = height / 2 + offset;

  if (upper.size() <= kFewRuns) upper = ProbeRow(upperY += offset / 2);
  if (lower.size() <= kFewRuns) lower = ProbeRow(lowerY -= offset / 2);
  if (upper.size() == lower.size()) {
    if (lower.size() < kRunsOfAllBars) {
      lower = ProbeRow(lowerY += nudge);
    } else {
      upper = ProbeRow(upperY - nudge);
    }
  }

  // A row with a long gap has left the bars.
  const int maxGap = kMaxGapInBars * CentralBarLength(upper);
  if (HasInnerRunLongerThan(upper, maxGap)) upper = ProbeRow(upperY + offset / 4);
  if (HasInnerRunLongerThan(lower, maxGap)) lower = ProbeRow(lowerY - offset / 4);
}

PostalResult QCRTwoStateBarcodeDecoder::DecodeFromProbeSegments(const QV_LineSegmentEnhanced& baseSegment,
                                                                const QV_LineSegmentEnhanced& topSegment) const {
  const RunList base = ProbeSegment(baseSegment), top = ProbeSegment(topSegment);
  const int barLength = CentralBarLength(top);
  if (barLength == 0 || base.empty()) return nullptr;
  BarStateList bars = TwoStateDecoderMeasureBars(base, top, barLength);
  TrimIsolatedEndBars(base, bars, barLength);

  const bool flipped = QV_LineSegmentEnhanced(base.front().startPoint, top.front().startPoint).GetAngle() < 180;
  if (flipped) std::ranges::reverse(bars);
  const PostalResult result = DecodeStateRecords(std::move(bars), flipped);
  if (result) SetCorners(*result, CalcCodeCornersFromProbeLines(flipped ? base : top, base, flipped ? top : base));
  return result;
}

PostalResult QCRTwoStateBarcodeDecoder::DecodeStateRecords(BarStateList bars, bool flipped) const {
  constexpr size_t kMinBars = 20;
  const size_t found = bars.size();
  if (found < kMinBars) return nullptr;
  const bool planet = 2 * static_cast<size_t>(std::ranges::count_if(bars, IsFull)) > found;
  const uint64_t format = planet ? BF_PLANET : BF_POSTNET;

  const int fullBarsPerDigit = planet ? 3 : 2;
  const size_t beforeStart = TrimToStartBar(bars, found / 2, fullBarsPerDigit);
  std::ranges::reverse(bars);
  const size_t afterStop = TrimToStartBar(
      bars, std::min(found - 1 - found / 2, bars.size() - kTwoStateDecoderBarsPerDigit), fullBarsPerDigit);
  std::ranges::reverse(bars);
  if (!IsEnabled(format) || bars.size() % kTwoStateDecoderBarsPerDigit != kTwoStateDecoderFrameBars) return nullptr;
  // A digit's worth of bars beyond a frame bar belongs to the symbol: the frame was found inside a misread one.
  if (std::max(beforeStart, afterStop) >= kTwoStateDecoderBarsPerDigit) return nullptr;

  const MirrorMode mirrorMode = MirrorModeOf(format);
  std::vector<int> scores;
  for (const MirrorMode attempt : {MM_NORMAL, MM_MIRROR}) {
    if (mirrorMode != attempt && mirrorMode != MM_BOTH) continue;
    if (attempt == MM_MIRROR) std::ranges::reverse(bars);
    const std::string digits = ReadDigits(bars, !planet, scores);
    // What is left of a long symbol after a misread digit may pass for a short one.
    if (digits.size() != bars.size() / kTwoStateDecoderBarsPerDigit || !IsValidText(format, digits)) continue;

    std::vector<int> values(bars.size());
    std::ranges::transform(bars, values.begin(), IsFull);
    const PostalResult result = MakeResult(format, digits, scores, values);
    result->textBytes.assign(digits.begin(), digits.end());
    OrientResult(*result, bars.size(), flipped);
    return result;
  }
  return nullptr;
}

// The two probe lines, cut to the outermost bars and moved apart for as long as they cross the same bars.
}  // namespace quorvex::qcr
