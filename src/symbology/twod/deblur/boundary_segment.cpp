#include "symbology/twod/deblur/boundary_segment.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "platform/analysis/statistical_indicator.h"

namespace quorvex::qcr {
namespace {

// Long segments are sampled every so many pixels: one per 512 of length, rounded.
constexpr double kAlongStepPerPixel = 0.001953125;
// Half the tangent of 10 degrees: the tilt that moves each end of a segment by this share of its length.
constexpr double kBoundarySegmentHalfTiltTangent = 0.0881634903516607;
constexpr int kDeepScoreDivisor = 5;
// Degrees to radians as the tilt limit has always taken them: pi to ten decimals over 180.
constexpr double kBoundarySegmentRadiansPerDegree = 0.017453292519444445;

// A segment seen along the axis it mainly runs on.
struct BoundarySegmentAxisView {
  explicit BoundarySegmentAxisView(const QV_LineSegmentEnhanced& segment)
      : horizontal(segment.GetLineDirectionStatus() == 0) {}

  int Along(QVPoint p) const { return horizontal ? p.x : p.y; }
  int Across(QVPoint p) const { return horizontal ? p.y : p.x; }
  QVPoint At(int along, int across) const { return horizontal ? QVPoint{along, across} : QVPoint{across, along}; }
  QVPoint MovedAcross(QVPoint p, int distance) const { return At(Along(p), Across(p) + distance); }
  int AlongSize(const BoundarySearchContext& context) const {
    return horizontal ? context.imageWidth : context.imageHeight;
  }
  int AcrossSize(const BoundarySearchContext& context) const {
    return horizontal ? context.imageHeight : context.imageWidth;
  }

  bool horizontal;
};

// The segment's ends ordered by their along coordinate.
QV_LineSegmentEnhanced OrderedAlong(const QV_LineSegmentEnhanced& segment, bool largerFirst) {
  const BoundarySegmentAxisView view(segment);
  const bool swap = largerFirst ? view.Along(segment.Start()) < view.Along(segment.End())
                                : view.Along(segment.Start()) > view.Along(segment.End());
  return swap ? QV_LineSegmentEnhanced(segment.End(), segment.Start()) : segment;
}

struct Candidates {
  std::vector<QV_LineSegmentEnhanced> segments;
  std::vector<int> scores;
};

// The first best candidate for the polarity: the lowest score when the near side is light, else the highest above
// the smallest int.
std::optional<int> ChooseBest(const Candidates& candidates, EdgePolarity polarity) {
  std::optional<int> best;
  int bestScore = polarity == EdgePolarity::LightBefore ? INT_MAX : INT_MIN;
  for (int i = 0; i < static_cast<int>(candidates.scores.size()); ++i) {
    const int score = candidates.scores[i];
    const bool better = polarity == EdgePolarity::LightBefore ? score < bestScore : score > bestScore;
    if (better) {
      best = i;
      bestScore = score;
    }
  }
  return best;
}

bool TakeBest(const Candidates& candidates, EdgePolarity polarity, const QV_LineSegmentEnhanced& input,
              QV_LineSegmentEnhanced& output) {
  const std::optional<int> best = ChooseBest(candidates, polarity);
  output = best ? candidates.segments[*best] : input;
  return best.has_value();
}

void ScoreAll(const BoundarySearchContext& context, EdgePolarity polarity, int threshold, bool deep, int depth,
              Candidates& candidates) {
  for (const QV_LineSegmentEnhanced& segment : candidates.segments) {
    candidates.scores.push_back(ScoreBoundaryLine(context, polarity, context.kind, threshold, segment, deep, depth));
  }
}

// Where a candidate of a refinement lies: moved across by the shift, and its ends by the tilt in opposite ways.
struct ShiftAndTilt {
  int shift;
  int tilt;
};

// Scores the candidates as ScoreAll does. The candidates of one tilt differ only by their shift across the given
// axis (horizontal or not); where that is their own axis too, they are scored together.
void ScoreByTilts(const BoundarySearchContext& context, EdgePolarity polarity, int threshold, bool deep, int depth,
                  bool horizontal, std::span<const ShiftAndTilt> placements, Candidates& candidates) {
  struct TiltScores {
    int lowestShift = INT_MAX;
    int highestShift = INT_MIN;
    int candidate = -1;                      // one of the tilt's candidates
    std::optional<std::vector<int>> scores;  // for the tilts whose candidates run along the given axis
  };
  std::map<int, TiltScores> tilts;
  for (int i = 0; i < std::ssize(placements); ++i) {
    TiltScores& tilt = tilts[placements[i].tilt];
    tilt.lowestShift = std::min(tilt.lowestShift, placements[i].shift);
    tilt.highestShift = std::max(tilt.highestShift, placements[i].shift);
    if (tilt.candidate < 0) tilt.candidate = i;
  }
  for (auto& [tilt, scores] : tilts) {
    const QV_LineSegmentEnhanced& some = candidates.segments[scores.candidate];
    const BoundarySegmentAxisView own(some);
    if (own.horizontal != horizontal) continue;
    // The tilt's candidate at its lowest shift, from any candidate of the tilt.
    const int back = scores.lowestShift - placements[scores.candidate].shift;
    const QV_LineSegmentEnhanced lowest(own.MovedAcross(some.Start(), back), own.MovedAcross(some.End(), back));
    scores.scores = ScoreShiftedBoundaryLines(context, polarity, context.kind, threshold, lowest,
                                              scores.highestShift - scores.lowestShift + 1, deep, depth);
  }
  candidates.scores.reserve(placements.size());
  for (int i = 0; i < std::ssize(placements); ++i) {
    const TiltScores& tilt = tilts[placements[i].tilt];
    candidates.scores.push_back(tilt.scores ? (*tilt.scores)[placements[i].shift - tilt.lowestShift]
                                            : ScoreBoundaryLine(context, polarity, context.kind, threshold,
                                                                candidates.segments[i], deep, depth));
  }
}

// The ink and paper levels of the band around a segment: the mean of the darkest quarter and of the lighter half of
// the pixels two across on either side.
SideLevels MeasureBand(const BoundarySearchContext& context, const QV_LineSegmentEnhanced& segment) {
  constexpr int kBandOffset = 2;
  const BoundarySegmentAxisView view(segment);
  std::vector<uint8_t> values;
  for (QVPoint pixel : segment.Pixelate()) {
    for (int offset : {-kBandOffset, kBandOffset}) {
      values.push_back(context.image->at(context.image->ClampPoint(view.MovedAcross(pixel, offset))));
    }
  }
  std::ranges::sort(values);
  const int count = static_cast<int>(values.size());
  return {.dark = MeanOfSortedRange(values, 0, count / 4), .light = MeanOfSortedRange(values, count / 2, count)};
}

// The sides on which a dark-coded edge is checked for contrast, and the move that counts as inward there.
struct InwardMove {
  bool applies = false;
  bool inward = false;
};

InwardMove JudgeMove(CodeSide side, EdgePolarity polarity, QVPoint chosenMiddle, QVPoint inputMiddle) {
  const bool lightBefore = polarity == EdgePolarity::LightBefore;
  switch (side) {
    case CodeSide::Top:
      return {lightBefore, chosenMiddle.y > inputMiddle.y};
    case CodeSide::Left:
      return {lightBefore, chosenMiddle.x > inputMiddle.x};
    case CodeSide::Right:
      return {!lightBefore, chosenMiddle.x < inputMiddle.x};
    case CodeSide::Bottom:
      return {!lightBefore, chosenMiddle.y < inputMiddle.y};
  }
  return {};
}

// False when the chosen line has lost the edge: its light side is dim and flat, or it moved inward onto a band that
// is clearly darker and flatter than where it started.
bool KeepsContrast(const BoundarySearchContext& context, CodeSide side, EdgePolarity polarity,
                   const QV_LineSegmentEnhanced& chosen, const QV_LineSegmentEnhanced& input, SideLevels levels) {
  constexpr double kMinLightShareOfReference = 0.7;
  constexpr int kMinLightOverDark = 3;
  constexpr int kMinLevelGain = 5;
  const InwardMove move = JudgeMove(side, polarity, chosen.GetMidPoint(), input.GetMidPoint());
  if (!move.applies) return true;
  if (kMinLightShareOfReference * context.referenceLevel > levels.light &&
      kMinLightOverDark * levels.dark >= levels.light) {
    return false;
  }
  if (!move.inward) return true;
  const SideLevels before = MeasureBand(context, input);
  return !((before.dark + before.light) / 2 < levels.dark + kMinLevelGain &&
           before.light - before.dark < (levels.light - levels.dark) / 2);
}

// The samples of a segment along its main axis, as every score takes them: from the end with the smaller coordinate
// along, every `step` pixels, each at the position across of the line drawn between the ends.
struct SampleWalk {
  explicit SampleWalk(const QV_LineSegmentEnhanced& segment) : view(segment) {
    const QV_LineSegmentEnhanced ordered = OrderedAlong(segment, false);
    a = ordered.Start();
    b = ordered.End();
    length = view.Along(b) - view.Along(a);
    const int roundedStep = MathUtils::round(length * kAlongStepPerPixel);
    step = roundedStep > 1 ? roundedStep : 1;
    rise = view.Across(b) - view.Across(a);
  }

  // `visit(u, v, half)`: the sample's coordinates along and across, and the half of the segment that holds it.
  template <typename Visit>
  void Walk(Visit visit) const {
    int64_t error = 0;
    for (int u = view.Along(a), v = view.Across(a); u <= view.Along(b); u += step) {
      visit(u, v, 2 * (u - view.Along(a)) < length ? 0 : 1);
      error += 2 * int64_t{step} * rise;
      if (error >= length) {
        ++v;
        error -= 2 * int64_t{length};
      } else if (error <= -length) {
        --v;
        error += 2 * int64_t{length};
      }
    }
  }

  BoundarySegmentAxisView view;
  QVPoint a, b;
  int length = 0;
  int step = 1;
  int rise = 0;
};

// What the samples of a line add up to: the contrast, and per half the samples whose light and whose dark side lie
// above the threshold (or outside the image).
struct SampleTotals {
  int64_t contrast = 0;
  std::array<int, 2> lightAbove{};
  std::array<int, 2> darkAbove{};

  // One sample of half `half`: the sums of its pixels before and after the line, and whether the first pixel of each
  // side lies in the image. A side outside has no contrast and counts as above the threshold.
  void Add(int half, int nearValue, int farValue, bool nearValid, bool farValid, bool lightBefore, int threshold,
           bool deep) {
    if (nearValid && farValid) contrast += farValue - nearValue;
    if (deep) return;
    const bool lightValid = lightBefore ? nearValid : farValid;
    const bool darkValid = lightBefore ? farValid : nearValid;
    lightAbove[half] += !lightValid || (lightBefore ? nearValue : farValue) > threshold;
    darkAbove[half] += !darkValid || (lightBefore ? farValue : nearValue) > threshold;
  }
};

int ScoreOfTotals(const SampleTotals& totals, BoundaryScoreKind kind, int length, bool deep) {
  const int plain = static_cast<int>(totals.contrast / kDeepScoreDivisor);
  if (deep) return plain;
  // Tenths of the length: how much of the dark side may exceed the threshold, in all and between the halves.
  const int maxDark = kind == BoundaryScoreKind::Strict ? 2 : 7;
  const int maxDarkImbalance = kind == BoundaryScoreKind::Strict ? 1 : 3;
  constexpr int kMinLight = 7;
  const std::array<int, 2>& lightAbove = totals.lightAbove;
  const std::array<int, 2>& darkAbove = totals.darkAbove;
  const int light = lightAbove[0] + lightAbove[1];
  const int dark = darkAbove[0] + darkAbove[1];
  const bool isClean = 10 * std::abs(lightAbove[0] - lightAbove[1]) < length && 10 * light > kMinLight * length &&
                       10 * dark < maxDark * length &&
                       10 * std::abs(darkAbove[0] - darkAbove[1]) < maxDarkImbalance * length;
  return isClean ? static_cast<int>(light * totals.contrast / length) : plain;
}

// How many pixels across a sample reads on either side.
int SampleReach(bool deep, int depth) { return deep && depth > 1 ? depth : 1; }

// The even bytes of a word, each in a 16-bit lane.
constexpr uint64_t kLowBytes = 0x00ff00ff00ff00ff;

// The sums per offset of samples whose pixels lie side by side in memory. Eight pixels are added at once, into 16-bit
// lanes of two words (the even and the odd offsets), which hold 256 samples of 255 before they are carried over into
// the sums; offsets past the last whole eight are added one by one.
class PackedOffsetSums {
 public:
  explicit PackedOffsetSums(std::span<int64_t> sums)
      : m_sums(sums), m_words(static_cast<int>(sums.size()) / 8), m_even(m_words), m_odd(m_words) {}

  void Add(const uint8_t* pixels) {
    for (int w = 0; w < m_words; ++w) {
      uint64_t word = 0;
      std::memcpy(&word, pixels + 8 * w, sizeof word);
      m_even[w] += word & kLowBytes;
      m_odd[w] += (word >> 8) & kLowBytes;
    }
    for (int k = 8 * m_words; k < std::ssize(m_sums); ++k) m_sums[k] += pixels[k];
    if (++m_pending == kSamplesPerCarry) Carry();
  }

  void Carry() {
    for (int w = 0; w < m_words; ++w) {
      for (int lane = 0; lane < 4; ++lane) {
        m_sums[8 * w + 2 * lane] += (m_even[w] >> (16 * lane)) & 0xffff;
        m_sums[8 * w + 2 * lane + 1] += (m_odd[w] >> (16 * lane)) & 0xffff;
      }
      m_even[w] = m_odd[w] = 0;
    }
    m_pending = 0;
  }

 private:
  static constexpr int kSamplesPerCarry = 256;

  std::span<int64_t> m_sums;
  int m_words;
  std::vector<uint64_t> m_even, m_odd;
  int m_pending = 0;
};

// The sums per offset of samples along a row, whose pixels run down a column. Eight samples side by side at one
// position across are added offset by offset, eight pixels of a row at once; the others pixel by pixel.
class SampleBlockSums {
 public:
  SampleBlockSums(std::span<int64_t> sums, std::ptrdiff_t rowStep) : m_sums(sums), m_rowStep(rowStep) {}

  void Add(const uint8_t* pixels, int along, int across) {
    if (m_pending > 0 && (across != m_across || along != m_along + 1)) Flush();
    if (m_pending == 0) {
      m_first = pixels;
      m_across = across;
    }
    m_along = along;
    if (++m_pending == kBlock) AddBlock();
  }

  void Flush() {
    for (int i = 0; i < m_pending; ++i) {
      const uint8_t* pixel = m_first + i;
      for (int64_t& sum : m_sums) {
        sum += *pixel;
        pixel += m_rowStep;
      }
    }
    m_pending = 0;
  }

 private:
  static constexpr int kBlock = 8;

  // Pairs of bytes in 16-bit lanes, and the lanes added up in the top one.
  void AddBlock() {
    constexpr uint64_t kLaneSum = 0x0001000100010001;
    const uint8_t* row = m_first;
    for (int64_t& sum : m_sums) {
      uint64_t word = 0;
      std::memcpy(&word, row, sizeof word);
      sum += static_cast<int64_t>((((word & kLowBytes) + ((word >> 8) & kLowBytes)) * kLaneSum) >> 48);
      row += m_rowStep;
    }
    m_pending = 0;
  }

  std::span<int64_t> m_sums;
  std::ptrdiff_t m_rowStep;
  const uint8_t* m_first = nullptr;
  int m_along = 0;
  int m_across = 0;
  int m_pending = 0;
};

}  // namespace

int ScoreBoundaryLine(const BoundarySearchContext& context, EdgePolarity polarity, BoundaryScoreKind kind,
                      int threshold, const QV_LineSegmentEnhanced& segment, bool deep, int depth) {
  const SampleWalk walk(segment);
  const BoundarySegmentAxisView& view = walk.view;
  if (walk.length <= 0) return INT_MIN;
  const QVMatrix& image = *context.image;
  const int alongSize = view.AlongSize(context);
  const bool lightBefore = polarity == EdgePolarity::LightBefore;

  SampleTotals totals;
  // A sample whose pixels all lie in the image is read through its offset; one near an edge checks each pixel.
  const int alongPixels = view.horizontal ? image.GetCols() : image.GetRows();
  const int acrossPixels = view.horizontal ? image.GetRows() : image.GetCols();
  const int reach = SampleReach(deep, depth);
  const std::ptrdiff_t alongStride = view.horizontal ? 1 : image.GetWidthStep();
  const std::ptrdiff_t acrossStride = view.horizontal ? image.GetWidthStep() : 1;
  const uint8_t* const origin = image.ptr(0);
  walk.Walk([&](int u, int v, int half) {
    const bool alongInside = u >= 0 && u < alongSize;
    int nearValue = 0, farValue = 0;
    bool nearValid = true, farValid = true;
    if (alongInside && u < alongPixels && v - reach >= 0 && v + reach < acrossPixels) {
      const uint8_t* const centre = origin + u * alongStride + v * acrossStride;
      nearValue = centre[-acrossStride];
      farValue = centre[acrossStride];
      for (int d = 2; d <= reach; ++d) {
        nearValue += centre[-d * acrossStride];
        farValue += centre[d * acrossStride];
      }
    } else {
      // Each side: the first pixel across decides whether the sample counts; deeper ones only add.
      const auto sideValue = [&](int sign, int& value) {
        const QVPoint first = view.At(u, v + sign);
        if (!alongInside || !image.isValidPoint(first)) return false;
        value = image.at(first);
        for (int d = 2; deep && d <= depth; ++d) value += image.GetPixelOr(view.At(u, v + sign * d), 0);
        return true;
      };
      nearValid = sideValue(-1, nearValue);
      farValid = sideValue(1, farValue);
    }
    totals.Add(half, nearValue, farValue, nearValid, farValid, lightBefore, threshold, deep);
  });
  return ScoreOfTotals(totals, kind, walk.length, deep);
}

std::vector<int> ScoreShiftedBoundaryLines(const BoundarySearchContext& context, EdgePolarity polarity,
                                           BoundaryScoreKind kind, int threshold, const QV_LineSegmentEnhanced& segment,
                                           int shifts, bool deep, int depth) {
  const SampleWalk walk(segment);
  const BoundarySegmentAxisView& view = walk.view;
  if (walk.length <= 0) return std::vector<int>(shifts, INT_MIN);
  const QVMatrix& image = *context.image;
  const int alongSize = std::min(view.AlongSize(context), view.horizontal ? image.GetCols() : image.GetRows());
  const int acrossPixels = view.horizontal ? image.GetRows() : image.GetCols();
  const int reach = SampleReach(deep, depth);
  const bool lightBefore = polarity == EdgePolarity::LightBefore;
  const std::ptrdiff_t alongStride = view.horizontal ? 1 : image.GetWidthStep();
  const std::ptrdiff_t acrossStride = view.horizontal ? image.GetWidthStep() : 1;
  const uint8_t* const origin = image.ptr(0);
  // Over the samples whose pixels all lie in the image, per offset across from -reach to shifts - 1 + reach: the sum
  // of the pixels there, and per half how many lie above the threshold.
  const int offsets = shifts + 2 * reach;
  std::vector<int64_t> sums(offsets);
  std::array<std::vector<int>, 2> above{std::vector<int>(offsets), std::vector<int>(offsets)};
  // The other samples add to each shift's totals as they add to the line's own score. A pixel across the border reads
  // as nothing; a line whose first pixel on a side lies there has no contrast, and that side counts as above the
  // threshold. A sample beyond the ends has neither side.
  std::vector<SampleTotals> nearBorder;
  std::array<int, 2> beyondEnds{};
  std::vector<int> values;
  std::vector<std::uint8_t> inside;
  const auto addNearBorder = [&](int u, int v, int half) {
    if (u < 0 || u >= alongSize) return void(++beyondEnds[half]);
    if (nearBorder.empty()) {
      nearBorder.resize(shifts);
      values.resize(offsets);
      inside.resize(offsets);
    }
    const uint8_t* const column = origin + u * alongStride;
    for (int k = 0, across = v - reach; k < offsets; ++k, ++across) {
      inside[k] = across >= 0 && across < acrossPixels;
      values[k] = inside[k] ? column[across * acrossStride] : 0;
    }
    for (int shift = 0, line = reach; shift < shifts; ++shift, ++line) {
      int nearValue = 0, farValue = 0;
      for (int d = 1; d <= reach; ++d) {
        nearValue += values[line - d];
        farValue += values[line + d];
      }
      nearBorder[shift].Add(half, nearValue, farValue, inside[line - 1], inside[line + 1], lightBefore, threshold,
                            deep);
    }
  };
  // A deep score needs only the sums: of pixels along a row for a line down the image, down a column for one along it.
  std::optional<PackedOffsetSums> packed;
  std::optional<SampleBlockSums> blocks;
  if (deep && std::endian::native == std::endian::little) {
    if (acrossStride == 1) {
      packed.emplace(sums);
    } else {
      blocks.emplace(sums, acrossStride);
    }
  }
  walk.Walk([&](int u, int v, int half) {
    if (u < 0 || u >= alongSize || v - reach < 0 || v + shifts - 1 + reach >= acrossPixels) {
      return addNearBorder(u, v, half);
    }
    // Each pixel is read once, for its sum and its count alike.
    const uint8_t* pixel = origin + u * alongStride + (v - reach) * acrossStride;
    if (packed) return packed->Add(pixel);
    if (blocks) return blocks->Add(pixel, u, v);
    if (deep) {
      for (int k = 0; k < offsets; ++k, pixel += acrossStride) sums[k] += *pixel;
      return;
    }
    int* const counts = above[half].data();
    for (int k = 0; k < offsets; ++k, pixel += acrossStride) {
      const int value = *pixel;
      sums[k] += value;
      counts[k] += value > threshold;
    }
  });
  if (packed) packed->Carry();
  if (blocks) blocks->Flush();
  std::vector<int> scores(shifts);
  for (int shift = 0; shift < shifts; ++shift) {
    // The line's own offset lies at shift + reach.
    const int line = shift + reach;
    SampleTotals totals = nearBorder.empty() ? SampleTotals{} : nearBorder[shift];
    for (int d = 1; d <= reach; ++d) totals.contrast += sums[line + d] - sums[line - d];
    for (int half = 0; half < 2 && !deep; ++half) {
      totals.lightAbove[half] += above[half][lightBefore ? line - 1 : line + 1] + beyondEnds[half];
      totals.darkAbove[half] += above[half][lightBefore ? line + 1 : line - 1] + beyondEnds[half];
    }
    scores[shift] = ScoreOfTotals(totals, kind, walk.length, deep);
  }
  return scores;
}

bool ShiftBoundaryLine(const BoundarySearchContext& context, EdgePolarity polarity, const QV_LineSegmentEnhanced& input,
                       int range, int threshold, QV_LineSegmentEnhanced& output) {
  const BoundarySegmentAxisView view(input);
  const QV_LineSegmentEnhanced ordered = OrderedAlong(input, false);
  const int acrossSize = view.AcrossSize(context);
  Candidates candidates;
  for (int shift = -range; shift <= range; ++shift) {
    const QVPoint start = view.MovedAcross(ordered.Start(), shift), end = view.MovedAcross(ordered.End(), shift);
    const auto inside = [&](QVPoint p) { return view.Across(p) >= 0 && view.Across(p) < acrossSize; };
    if (inside(start) && inside(end)) candidates.segments.emplace_back(start, end);
  }
  ScoreAll(context, polarity, threshold, true, 1, candidates);
  return TakeBest(candidates, polarity, input, output);
}

bool TiltBoundaryLine(const BoundarySearchContext& context, EdgePolarity polarity, const QV_LineSegmentEnhanced& input,
                      int threshold, QV_LineSegmentEnhanced& output) {
  const BoundarySegmentAxisView view(input);
  const QV_LineSegmentEnhanced ordered = OrderedAlong(input, true);
  const int reach = MathUtils::trunc(std::abs(view.Along(ordered.Start()) - view.Along(ordered.End())) *
                                     kBoundarySegmentHalfTiltTangent);
  const int acrossSize = view.AcrossSize(context);
  Candidates candidates;
  for (int tilt = -reach; tilt <= reach; ++tilt) {
    const QVPoint start = view.MovedAcross(ordered.Start(), tilt), end = view.MovedAcross(ordered.End(), -tilt);
    const auto inside = [&](QVPoint p) { return view.Across(p) >= 0 && view.Across(p) < acrossSize; };
    if (inside(start) && inside(end)) candidates.segments.emplace_back(start, end);
  }
  ScoreAll(context, polarity, threshold, false, 1, candidates);
  return TakeBest(candidates, polarity, input, output);
}

int MeanOfSortedRange(std::span<const uint8_t> sorted, int start, int end) {
  if (sorted.empty()) return 0;
  if (end == start) return sorted.front();
  if (end < start) return 0;  // nothing summed
  int sum = 0;
  for (int i = start; i < end; ++i) sum += sorted[i];
  return sum / (end - start);
}

RefineOutcome RefineBoundarySegment(BoundarySearchContext& context, EdgePolarity& polarity,
                                    const SegmentRefinement& refinement, QV_LineSegmentEnhanced segment,
                                    QV_LineSegmentEnhanced& output) {
  const BoundarySegmentAxisView view(segment);
  const QV_LineSegmentEnhanced given = segment;
  segment = OrderedAlong(segment, true);
  const int alongSize = view.AlongSize(context), acrossSize = view.AcrossSize(context);
  QVPoint first = segment.Start(), second = segment.End();
  first = view.At(std::min(view.Along(first), alongSize - 1), view.Across(first));
  second = view.At(std::max(view.Along(second), 0), view.Across(second));
  segment.SetVertices(first, second);

  const int maxShift = refinement.maxShift;
  int tiltReach = maxShift;
  int windowStart = 0, windowEnd = acrossSize;
  if (refinement.tiltDegrees) {
    const double reach = std::tan(*refinement.tiltDegrees * kBoundarySegmentRadiansPerDegree) *
                         std::abs(view.Along(first) - view.Along(second)) * 0.5;
    tiltReach = MathUtils::trunc(std::min(reach, static_cast<double>(maxShift)));
  } else {
    windowStart = std::max(std::min(view.Across(first), view.Across(second)) - maxShift, 0);
    windowEnd = std::min(std::max(view.Across(first), view.Across(second)) + maxShift, acrossSize);
  }
  const bool increasing =
      refinement.shifts == ShiftDirections::IncreasingOnly || refinement.shifts == ShiftDirections::None;
  const bool decreasing =
      refinement.shifts == ShiftDirections::DecreasingOnly || refinement.shifts == ShiftDirections::None;
  const int lowestShift = increasing ? 0 : -maxShift;
  const int highestShift = decreasing ? 0 : maxShift;

  Candidates candidates;
  std::vector<ShiftAndTilt> placements;
  candidates.segments.reserve(static_cast<size_t>(2 * tiltReach + 1) * (2 * maxShift + 1));
  placements.reserve(candidates.segments.capacity());
  const auto inWindow = [&](QVPoint p) { return view.Across(p) >= windowStart && view.Across(p) < windowEnd; };
  for (int shift = lowestShift; shift <= highestShift; ++shift) {
    if (context.IsNeedExiting()) {
      output.SetVertices({-1, -1}, {-1, -1});
      return RefineOutcome::TimedOut;
    }
    for (int tilt = -tiltReach; tilt <= tiltReach; ++tilt) {
      const QVPoint start = view.MovedAcross(first, tilt + shift), end = view.MovedAcross(second, shift - tilt);
      if (inWindow(start) && inWindow(end)) {
        candidates.segments.emplace_back(start, end);
        placements.push_back({shift, tilt});
      }
    }
  }
  const int depth = refinement.deep ? std::min(3, maxShift / 2) : 1;
  ScoreByTilts(context, polarity, refinement.threshold, refinement.deep, depth, view.horizontal, placements,
               candidates);
  const std::optional<int> best = ChooseBest(candidates, polarity);
  const QV_LineSegmentEnhanced chosen = best ? candidates.segments[*best] : segment;
  if (refinement.side) {
    const SideLevels levels = MeasureBand(context, chosen);
    context.sides.levels[*refinement.side] = levels;
    if (!KeepsContrast(context, *refinement.side, polarity, chosen, segment, levels)) {
      polarity = Reversed(polarity);
      output = given;
      return RefineOutcome::Kept;
    }
  }
  output = best ? chosen : given;
  return best ? RefineOutcome::Refined : RefineOutcome::Kept;
}

std::optional<CriticalGreyLevels> CalcCriticalGreyLevelsInRect(const QVMatrix& image, DeblurRect& rect) {
  constexpr int kHistogramWindow = 5;
  rect.top = std::max(rect.top, 0);
  rect.bottom = std::min(rect.bottom, image.GetRows() - 1);
  rect.left = std::max(rect.left, 0);
  rect.right = std::min(rect.right, image.GetCols() - 1);
  if (rect.IsEmpty()) return std::nullopt;
  std::array<int, 256> histogram{};
  for (int y = rect.top; y < rect.bottom; ++y) {
    const uint8_t* row = image.ptr(y);
    for (int x = rect.left; x < rect.right; ++x) ++histogram[row[x]];
  }
  const auto separation = QVStatisticalIndicator(histogram, kHistogramWindow).identifyCriticalGreyScale(kInkSeparation);
  return CriticalGreyLevels{.dark = separation.inkLevel, .threshold = separation.threshold};
}

}  // namespace quorvex::qcr
