#include "symbology/oned/pharmacode_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <span>

#include "codemodel/reading_angle.h"
#include "symbology/oned/zone_result.h"

namespace quorvex::qcr {
namespace {

constexpr int kMaxRows = 10;
constexpr int kMinAgreeingRows = 5;
constexpr int kMaxRuns = 40;
constexpr int kNarrow = 1;
constexpr int kPharmacodeDecoderWide = 3;
// A symbol holds 2 to 16 bars, so its values run from two narrow bars to sixteen wide ones.
constexpr int kLeastValue = 3;
constexpr int kGreatestValue = 131070;

std::vector<int> SpaceLengths(std::span<const OnedRun> runs) {
  std::vector<int> lengths;
  for (const OnedRun& run : runs) {
    if (!IsBarRun(run)) lengths.push_back(run.length);
  }
  return lengths;
}

float Mean(const std::vector<int>& values) {
  return static_cast<float>(std::accumulate(values.begin(), values.end(), int64_t{0})) /
         static_cast<float>(values.size());
}

// A width twice its reference or more scores 0: squared, the share would rise again beyond it, and a run three times
// the reference would score as well as an exact one. Under a pixel there is no reference to fit.
int PharmaWidthScore(int width, float reference) {
  const int expected = MathUtils::trunc(reference);
  if (expected <= 0) return 0;
  const float fit = static_cast<float>(std::max(expected - std::abs(width - expected), 0)) / expected;
  return MathUtils::trunc(fit * kFullScore * fit);
}

// The first bar of the list counts 1 or 2, the next 2 or 4, and so on. Shifts give the powers of two exactly for the
// sixteen bars a symbol can hold.
int ValueOfBars(std::span<const int> bars) {
  int value = 0;
  for (size_t i = 0; i < bars.size(); ++i) value += (bars[i] == kNarrow ? 1 : 2) << i;
  return value;
}

std::vector<int> BarsOfValue(int value) {
  std::vector<int> bars;
  for (; value > 0; value = (value - 1) / 2) bars.push_back(value % 2 == 1 ? kNarrow : kPharmacodeDecoderWide);
  return bars;
}

struct PharmacodeDecoderRowReading {
  int value = 0;
  int score = 0;
  double barSpan = 0;          // from the outer edge of the first bar to that of the last
  float narrowAndSpace = 0;    // what a narrow bar and the space beside it take
  bool widthsInDoubt = false;  // some bar may have been read as the other width
};

// Blur spreads a bar at an end of the symbol into the quiet zone beside it, so a narrow bar there can pass the
// threshold. Read wide, it should still be about as wide as the wide bars within: one well short of the narrowest of
// them lies between the two widths, and the row's value may be a wrong one.
bool EndBarBetweenWidths(const std::vector<int>& bars, const std::vector<int>& lengths) {
  constexpr float kMinWideEndShare = 0.8f;
  if (bars.size() < 3) return false;
  int narrowestInnerWide = std::numeric_limits<int>::max();
  for (size_t i = 1; i + 1 < bars.size(); ++i)
    if (bars[i] == kPharmacodeDecoderWide) narrowestInnerWide = std::min(narrowestInnerWide, lengths[i]);
  if (narrowestInnerWide == std::numeric_limits<int>::max()) return false;
  return std::ranges::any_of(std::array{size_t{0}, bars.size() - 1}, [&](size_t end) {
    return bars[end] == kPharmacodeDecoderWide &&
           static_cast<float>(lengths[end]) < kMinWideEndShare * static_cast<float>(narrowestInnerWide);
  });
}

// A narrow bar is half as wide as a space and a wide one half as wide again. Where ink or blur moves every edge by the
// same amount, a narrow bar and a wide one reach the width of the spaces at the same shift, so a bar narrower than the
// spaces is more likely narrow. Bars that all read wide though on average they are narrower than the spaces have no
// narrow bar beside them to tell: a symbol of narrow bars alone whose bars have spread reads so, and so do strokes of
// printed text.
bool WideBarsNarrowerThanSpaces(const std::vector<int>& bars, const std::vector<int>& lengths, float space) {
  return !bars.empty() && std::ranges::all_of(bars, [](int bar) { return bar == kPharmacodeDecoderWide; }) &&
         Mean(lengths) < space;
}

// The runs between the light ends of a row. A symbol printed up to the picture's edge has a bar there, which counts
// like any other: passing over it would shift the weight of every bar after it.
std::span<const OnedRun> InnerRuns(std::span<const OnedRun> runs) {
  if (!runs.empty() && !IsBarRun(runs.front())) runs = runs.subspan(1);
  if (!runs.empty() && !IsBarRun(runs.back())) runs = runs.first(runs.size() - 1);
  return runs;
}

// Whether the area reaches the ends of its image's rows, so that the symbol may be cut by the picture's edge. Elsewhere
// a bar at a row's end is what blur has left of a quiet zone's edge, and does not count.
bool ReachesRowEnds(const QCR_CodeArea& area, const QVMatrix& image) {
  constexpr int kEdgeMargin = 1;
  return std::ranges::any_of(area.GetVertices(), [&](QVPoint vertex) {
    return vertex.x <= kEdgeMargin || vertex.x >= image.GetCols() - 1 - kEdgeMargin;
  });
}

// The estimates are used where they fit the spaces, which lie between narrow and wide bars in width.
PharmacodeDecoderRowReading ReadRow(const QCROnedRowDecoder& row, float narrow, float wide, bool keepEndBars) {
  // Without runs between the two ends, as without a space among them, the row reads the value 0 at score 0.
  if (row.RunCount() < 3) return {};
  const auto runs = keepEndBars ? InnerRuns(row.m_vecRuns) : std::span(row.m_vecRuns).subspan(1, row.RunCount() - 2);
  const std::vector<int> spaces = SpaceLengths(runs);
  if (spaces.empty()) return {};
  const float space = Mean(spaces);
  const double estimatedSum = narrow > 0 && wide > 0 ? static_cast<double>(narrow) + wide : 0;
  // A missing estimate comes as 0, not -1; both tests treat it alike.
  if (narrow <= 0 || narrow > space) narrow = 0.5f * space;
  if (wide < space) wide = 1.1f * space;
  const auto threshold =
      static_cast<float>(0.45 * (estimatedSum > 0 ? estimatedSum : static_cast<double>(narrow) + wide));

  // A hairline within a space is a speck; between two whole spaces it is what binarisation has left of a narrow bar.
  const auto isBar = [space, runs, keepEndBars](const OnedRun* run) {
    const bool atEnd = keepEndBars && (run == &runs.front() || run == &runs.back());
    const bool partsTwoSpaces = !atEnd && std::min(run[-1].length, run[1].length) > 0.75f * space;
    return (run->length > 0.25f * space || partsTwoSpaces) && run->length < 3 * space;
  };
  std::vector<int> bars;
  std::vector<int> barLengths;
  std::vector<int> scores;
  const OnedRun* lastBar = nullptr;
  const OnedRun* firstBar = nullptr;
  bool scoredWideNearNarrow = false;
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    if (!IsBarRun(*run)) {
      scores.push_back(PharmaWidthScore(run->length, space));
    } else if (isBar(&*run)) {
      if (!lastBar) lastBar = &*run;
      firstBar = &*run;
      const int narrowScore = PharmaWidthScore(run->length, narrow);
      const int wideScore = PharmaWidthScore(run->length, wide);
      const bool isWide = run->length > threshold || (narrowScore <= 10 && wideScore > narrowScore);
      // The scores count in whole pixels, which makes a narrow bar of little more than one fit none of 2. A bar short
      // of the threshold that only its scores make wide, though nearer the narrow width in proportion, may be either.
      const auto length = static_cast<float>(run->length);
      scoredWideNearNarrow |= isWide && length <= threshold && length * length < narrow * wide;
      bars.push_back(isWide ? kPharmacodeDecoderWide : kNarrow);
      barLengths.push_back(run->length);
      scores.push_back(isWide ? wideScore : narrowScore);
    }
  }
  // Bars that all read as one width should be alike. Where the narrowest is well short of the widest, the row holds
  // both widths and blur has moved one kind across the threshold, so the value is a wrong one. Blur also spreads a bar
  // at an end into the quiet zone beside it, which only widens it: of three bars or more, the widest is sought within.
  constexpr float kAlikeBarShare = 0.75f;
  const bool readAlike = std::ranges::adjacent_find(bars, std::ranges::not_equal_to{}) == bars.end();
  bool unlikeBarsReadAlike = false;
  if (bars.size() > 1 && readAlike) {
    const auto inner = bars.size() > 2 ? std::span(barLengths).subspan(1, bars.size() - 2) : std::span(barLengths);
    unlikeBarsReadAlike =
        static_cast<float>(std::ranges::min(barLengths)) < kAlikeBarShare * static_cast<float>(std::ranges::max(inner));
  }
  // The row score (`CalcPharmaRowScore`) is worked out in place: it has this one caller, and the scores are never
  // empty here, since the row holds a space.
  return {ValueOfBars(bars), MathUtils::trunc(MathUtils::trunc(Mean(scores)) * 0.3 + std::ranges::min(scores) * 0.7),
          firstBar ? firstBar->startPoint.DistanceTo(lastBar->endPoint) : 0, narrow + space,
          scoredWideNearNarrow || unlikeBarsReadAlike || EndBarBetweenWidths(bars, barLengths) ||
              WideBarsNarrowerThanSpaces(bars, barLengths, space)};
}

// The columns from the middle of one quiet zone to that of the other. The image of a turned area reaches far beyond
// them, and nothing but its place tells a bar from other print.
std::array<int, 2> FindSymbolSpan(const QVMatrix& image, const QCR_CodeArea& area) {
  constexpr float kMinQuietZoneSpaces = 2.5f;
  const QVRect box = area.GetBoundingRect();
  const int y = box.y + box.height / 2;
  std::array span = {0, image.GetCols() - 1};
  const std::vector<int> spaces =
      SpaceLengths(QV_BinaryImageProbeLine(image, {box.x, y}, {box.Right() - 1, y}).GetSegmentInfoVector());
  if (spaces.empty()) return span;

  const float minQuietZone = kMinQuietZoneSpaces * Mean(spaces);
  const QV_BinaryImageProbeLine line(image, {span[0], y}, {span[1], y});
  for (const OnedRun& run : line.GetSegmentInfoVector()) {
    if (IsBarRun(run) || run.length < minQuietZone) continue;
    const int middle = run.startPoint.x + run.length / 2;
    if (middle < box.x) span[0] = middle;
    if (middle >= box.Right()) return {span[0], middle};
  }
  return span;
}

// The module size of an area counts the steps of probe lines, which are longer than a pixel where it was turned.
// Dividing the height by the module size as it stands, fewer tall symbols turned by 20 to 60 degrees are read (three
// of 54 drawn ones fewer).
double ModuleInPixels(const QCR_CodeArea& area) {
  const int skew = MathUtils::AngleDistance(area.angle, 0, 90);
  return area.moduleSize / std::cos(MathUtils::ToRadians(skew));
}

// The corners of the area, none below 0, and its mean width and height: the lengths of each pair of opposite edges are
// summed and rounded first. The edges are measured as they stand, which may have been moved apart from the corners.
ZoneGeometry MeasurePharmaZone(const QCR_CodeArea& area, int angle) {
  ZoneCorners corners = area.GetVertices();
  for (QVPoint& corner : corners) corner = {std::max(corner.x, 0), std::max(corner.y, 0)};
  const auto pairOfEdges = [&area](int from) {
    return MathUtils::round(area.GetEdge(from).GetRealLength() + area.GetEdge(from + 2).GetRealLength()) / 2;
  };
  return {corners, MathUtils::round(area.moduleSize), pairOfEdges(0), pairOfEdges(1), angle};
}

OnedResult MakePharmaResult(const std::vector<int>& bars, const ZoneGeometry& geometry, int confidence) {
  // The module row holds one 32-bit word per bar, with the bar's width as its value.
  constexpr int kWordBits = 32;
  const OnedResult result = MakeOnedResult(std::to_string(ValueOfBars(bars)), BF_PHARMACODE_ONE_TRACK, geometry);
  result->confidence = confidence;
  result->elementWidths = bars;
  result->moduleMatrix = codec::BitMatrix(kWordBits * static_cast<int>(bars.size()), 1);
  for (int i = 0; i < std::ssize(bars); ++i)
    result->moduleMatrix.setRegion(kWordBits * i, 0, bars[i] == kPharmacodeDecoderWide ? 2 : 1, 1);
  return result;
}

bool IsPharmacodeLikeLine(std::span<const OnedRun> runs) {
  runs = InnerRuns(runs);
  const std::vector<int> spaces = SpaceLengths(runs);
  const float space = Mean(spaces);
  const auto [narrowest, widest] = std::ranges::minmax(spaces);
  // A spread beyond the mean is also beyond half of it, so that test alone decides. Five runs or more leave a space.
  return widest - narrowest <= space && std::ranges::none_of(runs, [space](const OnedRun& run) {
           return IsBarRun(run) && (run.length > 3 * space || run.length + 1 < 0.25f * space);
         });
}

}  // namespace

OnedResult QCRPharmaCodeDecoder::DecodeArea(bool reversed) {
  constexpr float kMaxHeightModules = 80;
  const int height = m_inputs.binaryImage.GetRows();
  // Without an area or hints there is nothing to measure or to be asked for.
  if (!m_inputs.area || !m_inputs.hints || !HasAnyFormat(m_inputs.hints->formats, BF_PHARMACODE_ONE_TRACK)) return {};
  if (height >= 4 * m_inputs.binaryImage.GetCols()) return {};
  if (AreaModuleSize() >= 0 && height > kMaxHeightModules * ModuleInPixels(*m_inputs.area)) return {};

  mBarcodeFormat = BF_PHARMACODE_ONE_TRACK;
  PlanScanRows();
  std::ranges::sort(m_rows.planned);
  // Only the positions before the middle ten are dropped; the row building stops after ten rows, which leaves the
  // same ten.
  const auto surplus = std::max<std::ptrdiff_t>(std::ssize(m_rows.planned) - kMaxRows, 0);
  m_rows.planned.erase(m_rows.planned.begin(), m_rows.planned.begin() + surplus / 2);
  m_rows.span = FindSymbolSpan(m_inputs.binaryImage, *m_inputs.area);
  BuildScanRows(reversed, kMaxRows);
  EstimateModuleWidths(false);

  // The area was located around the bars of the whole symbol. Where a row's bars leave much of it empty, the other
  // bars have been lost on the way, and the value of the rest is a wrong one: such a row has no say. A narrow bar lost
  // at an end, thin enough for a small or blurred symbol to lose, leaves most of a narrow bar and its space empty; the
  // rest reads as another value, half the right one, which the choice of the smallest agreed value then prefers. Such
  // rows, like one with a bar that may have been read as the other width, have no say, but their values still count
  // among those that the rows disagree on.
  constexpr double kMinAreaShare = 0.85;
  constexpr float kLostNarrowBarShare = 0.75f;
  const ZoneGeometry geometry = MeasurePharmaZone(*m_inputs.area, ReadingAngle(m_inputs.area->angle, reversed));
  std::map<int, std::vector<int>> scoresByValue;
  const float narrow = m_moduleRecords.Mean({&ModuleRecord::narrowSpace});
  const float wide = m_moduleRecords.Mean({&ModuleRecord::wideSpace});
  const bool keepEndBars = ReachesRowEnds(*m_inputs.area, m_inputs.binaryImage);
  for (const RowRef& row : m_rows.all) {
    if (row->RunCount() > kMaxRuns) continue;
    const PharmacodeDecoderRowReading reading = ReadRow(*row, narrow, wide, keepEndBars);
    const bool lostBars = reading.barSpan < kMinAreaShare * geometry.width;
    const bool lostNarrowBar = reading.barSpan + kLostNarrowBarShare * reading.narrowAndSpace < geometry.width;
    std::vector<int>& scores = scoresByValue[reading.value];
    if (reading.value == 0 || !(lostBars || lostNarrowBar || reading.widthsInDoubt)) scores.push_back(reading.score);
  }
  const auto agreed =
      std::ranges::find_if(scoresByValue, [](const auto& entry) { return entry.second.size() >= kMinAgreeingRows; });
  // A value that no symbol can hold is a part of one, or bars of something else.
  if (agreed == scoresByValue.end() || agreed->first < kLeastValue || agreed->first > kGreatestValue) return {};

  const int confidence = MathUtils::trunc(Mean(agreed->second)) - 2 * static_cast<int>(scoresByValue.size());
  std::vector<int> bars = BarsOfValue(agreed->first);
  const OnedResult result = MakePharmaResult(bars, geometry, confidence);
  // The reading in the other direction (`BuildReversedPharmaResult`) is the same result over the reversed bars.
  std::ranges::reverse(bars);
  result->extraResults = {MakePharmaResult(bars, geometry, confidence)};
  return result;
}

bool IsPharmacodeLikeZone(const QCR_CodeArea& area, const QVMatrix& binaryImage) {
  constexpr int kLines = 8;
  constexpr int kMinRuns = 5;
  int probed = 0;
  int alike = 0;
  for (int i = 1; i <= kLines; ++i) {
    const float y = 0.11f * static_cast<float>(i);
    const QV_BinaryImageProbeLine line(binaryImage, area.CalcPointFromRelativeCoord(0, y),
                                       area.CalcPointFromRelativeCoord(1, y));
    if (line.RunCount() < kMinRuns) continue;
    ++probed;
    if (IsPharmacodeLikeLine(line.GetSegmentInfoVector())) ++alike;
  }
  return probed > 0 && alike >= 0.625 * probed;
}

}  // namespace quorvex::qcr
