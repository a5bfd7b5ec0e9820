/*
 * Finds the column and row bands of a symbol from the centres of its dots. It measures the dots,
 * decides from their shape which axes to probe, and looks beside each dot for bare lines between
 * modules; an axis that is not probed uses the dot centres themselves. Histogram peaks of these
 * positions become fitted lines or module centres, which are completed across the range and paired
 * into bands. The steps share one search object and depend on their order, since the pitch may
 * shrink on the way. A spent timeout makes the search give up without a result.
 */
#include "symbology/dpm/dot_grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <numeric>

#include "platform/analysis/line_fit.h"
#include "platform/analysis/probe_line.h"
#include "platform/analysis/statistical_indicator.h"
#include "platform/imaging/image_process.h"
#include "symbology/dpm/mark_polarity.h"

namespace quorvex::qcr::dpm {
namespace {

// Dots this much longer one way than the other lie in rows (or columns) only.
constexpr float kRoundDotRatio = 1.4f;
// The pitch estimates are checked when they are this much larger than a dot, or the symbol is fewer pitches wide.
constexpr float kPitchToDotRatio = 1.4f;
constexpr float kMinPitchesAcross = 7;
constexpr float kStepDisagreement = 1.3f;
constexpr int kMaxNeighbourAngle = 15;  // degrees off the axis for two dots of one row
constexpr float kBareLineShare = 0.2f;  // a probe line with less of its length in marks runs between dots
constexpr float kProbeHalfLength = 0.4f;
constexpr int kMinBands = 8;
constexpr float kFitWindowShare = 1.0f / 3;
constexpr float kMaxOutlierDistance = 1.0f;
constexpr float kTransitionOffsetShare = 0.25f;
// An end gap wider than this many pitches gets an extra module centre near the edge of the range.
constexpr float kEndGapPitches = 4;

enum class Side { Before = 0, After = 1 };

// The bounding box of the 4-connected mark blob that holds a seed. Kept apart from FindAndGetOneContourRect: it
// leaves the eroded image as it is, so every dot is measured on the same pixels, and a seed on a light pixel gives
// no box, since the blob around it would be the ground between the dots, whose box tells nothing of a dot's size.
std::optional<QVRect> MarkBlobBox(const QVMatrix& image, QVPoint seed, std::vector<std::uint8_t>& seen) {
  if (!image.isValidPoint(seed) || !IsMarkPixel(image.at(seed))) return std::nullopt;
  const int width = image.GetCols();
  // The buffer is shared between calls to save allocations, so it has to be cleared here and must
  // hold one entry for each pixel of the image.
  std::ranges::fill(seen, 0);
  QVPoint low = seed;
  QVPoint high = seed;
  std::deque<QVPoint> pending{seed};
  seen[seed.y * width + seed.x] = 1;
  while (!pending.empty()) {
    const QVPoint p = pending.front();
    pending.pop_front();
    low = {std::min(low.x, p.x), std::min(low.y, p.y)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y)};
    for (QVPoint step : {QVPoint(1, 0), QVPoint(-1, 0), QVPoint(0, 1), QVPoint(0, -1)}) {
      const QVPoint n = p + step;
      if (!image.isValidPoint(n) || seen[n.y * width + n.x] || !IsMarkPixel(image.at(n))) continue;
      // Marked when queued rather than when taken out, so that no pixel enters the queue twice.
      seen[n.y * width + n.x] = 1;
      pending.push_back(n);
    }
  }
  return QVRect::FromCorners(low, high);
}

float MarkShare(const QVMatrix& binary, QVRect band) {
  // The share is taken over the part inside the image, so a strip that juts out is not diluted by
  // pixels that do not exist.
  band = band.Intersect(binary.Bounds());
  if (band.empty()) return 0;
  int marks = 0;
  for (int y = band.y; y < band.Bottom(); ++y) {
    for (int x = band.x; x < band.Right(); ++x) marks += IsMarkPixel(binary.at(x, y)) ? 1 : 0;
  }
  return static_cast<float>(marks) / static_cast<float>(band.width * band.height);
}

void SortByPosition(GridLines& lines, LineOrientation o) {
  std::ranges::stable_sort(lines, {}, [&](const QV_LineSegmentEnhanced& line) { return Across(line.Start(), o); });
}

// Neighbouring sources share an edge: n lines give n - 1 bands, and none or one gives no band.
template <typename Band>
std::vector<DpmGridBand> BandsBetween(int count, Band band) {
  std::vector<DpmGridBand> bands;
  for (int k = 0; k + 1 < count; ++k) bands.push_back(band(k));
  return bands;
}

// Holds the working state of a single search. Run fills the members in sequence, and most helpers
// read what an earlier one has left, so they cannot be called on their own or in another order.
class DotGridSearch {
 public:
  explicit DotGridSearch(const DotGridInput& input)
      : m_input(input),
        m_context{.binary = input.binary,
                  .grey = input.grey,
                  .range = input.range,
                  .columnStep = input.columnStep,
                  .rowStep = input.rowStep} {}

  std::optional<GridBandLists> Run();

 private:
  void MeasureDots();
  void ReestimatePitch();
  std::vector<float> NeighbourDistances(std::vector<QVPoint> dots, bool alongRows, float limit) const;
  void ProbeAroundDots();
  void ProbeBesideDot(QVPoint dot, LineOrientation o);
  std::vector<int> PeaksOf(const std::vector<int>& histogram, bool wide) const;
  GridLines FitLinesNearPositions(const std::vector<int>& peaks, const std::vector<QVPoint>& points, int spacing,
                                  LineOrientation o) const;
  bool CompleteWithExtension(GridLines& lines, float fallback, LineOrientation o, float& spacing) const;
  void CentresToBoundaries(std::vector<int>& centres, float pitch, LineOrientation o);
  // The bands between neighbouring lines, or between lines at the positions; nothing for fewer than 8 sources.
  std::optional<std::vector<DpmGridBand>> AxisBands(const GridLines* lines, const GridPositions& positions,
                                                    LineOrientation o) const;
  std::optional<GridBandLists> BuildBands();

  // Kept by reference, so the input has to outlive the search.
  const DotGridInput& m_input;
  DotGridContext m_context;
  // An alias into this object's own context. A copy of the object would still refer to the range
  // of the one it was copied from.
  SearchRange& m_range = m_context.range;
  float m_dotWidth = 0;
  float m_dotHeight = 0;
  bool m_rowsByProbes = false;     // probe above and below the dots for the gaps between rows
  bool m_columnsByProbes = false;  // probe left and right
  float m_dotSize = 0;
  // Row histograms of the gaps above and below the dots (or of the dots themselves), and column ones likewise.
  std::array<std::vector<int>, 2> m_rowHistograms;
  // Bins are image coordinates, not offsets into the range. For an unprobed axis just entry 0 is
  // used, and it counts dot centres instead of gaps.
  std::array<std::vector<int>, 2> m_columnHistograms;
  std::array<std::vector<QVPoint>, 2> m_rowPoints;     // above, below
  std::array<std::vector<QVPoint>, 2> m_columnPoints;  // left, right
  std::array<std::vector<int>, 2> m_rowPeaks;
  std::array<std::vector<int>, 2> m_columnPeaks;
  std::array<GridLines, 2> m_rowLines;     // from the points above (U), below (D)
  std::array<GridLines, 2> m_columnLines;  // left (L), right (R)
  GridPositions m_rowBoundaries;
  // Filled just for an axis that was not probed; a probed axis has its lines instead.
  GridPositions m_columnBoundaries;
};

void DotGridSearch::MeasureDots() {
  const QVMatrix eroded = QVBlur::Morphology(m_input.binary, MorphOperation::Erode, MorphShape::Ellipse, 2, 2);
  std::vector<std::uint8_t> seen(static_cast<size_t>(eroded.GetRows()) * eroded.GetCols());
  float widths = 0;
  float heights = 0;
  int count = 0;
  // Sums the box sizes and averages them below. When no dot yields a box, width and height stay 0,
  // and later neither axis is probed.
  for (QVPoint dot : m_input.dots) {
    // Each dot's blob is filled afresh, which on long marks such as stripes takes long: the clock is read a dot.
    if (IsNeedExiting(m_input.timeout)) return;
    if (dot.x <= 0 || dot.x >= m_context.LastColumn() || dot.y <= 0 || dot.y >= m_context.LastRow()) continue;
    const std::optional<QVRect> box = MarkBlobBox(eroded, dot, seen);
    if (!box) continue;
    widths += static_cast<float>(box->width);
    heights += static_cast<float>(box->height);
    ++count;
  }
  if (count > 0) {
    m_dotWidth = widths / static_cast<float>(count);
    m_dotHeight = heights / static_cast<float>(count);
  }
}

std::vector<float> DotGridSearch::NeighbourDistances(std::vector<QVPoint> dots, bool alongRows, float limit) const {
  // The dots come by value because they are reordered here. In sorted order the first later dot
  // that lies along the axis is taken as the neighbour, so each dot adds at most one distance.
  std::ranges::sort(dots, {}, [&](QVPoint p) { return alongRows ? p.x : p.y; });
  std::vector<float> distances;
  for (size_t i = 0; i < dots.size() && !IsNeedExiting(m_input.timeout); ++i) {
    for (size_t j = i + 1; j < dots.size(); ++j) {
      const int angle = QV_LineSegmentEnhanced(dots[i], dots[j]).GetAngle(AngleDomain::Undirected);
      const bool onAxis = alongRows ? (angle <= kMaxNeighbourAngle || angle >= 180 - kMaxNeighbourAngle)
                                    : (std::abs(angle - 90) <= kMaxNeighbourAngle);
      if (!onAxis) continue;
      const auto distance = static_cast<float>(dots[i].DistanceTo(dots[j]));
      if (distance == limit) continue;
      if (distance < limit) distances.push_back(distance);
      // Once a neighbour on the axis is found the search for this dot ends, even when it lay
      // beyond the limit and gave no distance. Otherwise a dot further on would be measured across
      // a missing one.
      break;
    }
  }
  return distances;
}

void DotGridSearch::ReestimatePitch() {
  const float low = std::min(m_context.columnStep, m_context.rowStep);
  const float high = std::max(m_context.columnStep, m_context.rowStep);
  const float width = static_cast<float>(m_range.right - m_range.left);
  const float height = static_cast<float>(m_range.bottom - m_range.top);
  // Tests whether the estimated pitch deserves a second look. With dots of 6 and a pitch of 9 the
  // ratio is 1.5 and it does; so do a range of 60 at that pitch (6.7 pitches) and steps of 8 and
  // 11, since 8 * 1.3 is no more than 11. A dot size of 0 does no harm, as neither axis is probed
  // then and the function returns.
  const bool doubtful = low / m_dotSize >= kPitchToDotRatio || width / low < kMinPitchesAcross ||
                        height / low < kMinPitchesAcross || low * kStepDisagreement <= high;
  if (!doubtful || (!m_rowsByProbes && !m_columnsByProbes)) return;
  // The dots along the timing side, which stand one pitch apart.
  std::vector<QVPoint> side;
  for (QVPoint dot : m_input.dots) {
    if (m_rowsByProbes) {
      // The strip is one smaller pitch deep and lies at the end that borderSide names: 0 for the
      // top or left, 1 for the bottom or right.
      const bool near = m_context.borderSide == 0 ? dot.y < m_range.top + low : dot.y > m_range.bottom - low;
      if (near) side.push_back(dot);
    } else {
      const bool near = m_context.borderSide == 0 ? dot.x < m_range.left + low : dot.x > m_range.right - low;
      if (near) side.push_back(dot);
    }
  }
  std::vector<float> distances = NeighbourDistances(side, m_rowsByProbes, 2 * high);
  if (distances.empty()) return;
  std::ranges::sort(distances);
  // The median distance counts as two pitches, so a median of 20 gives a pitch of 10. Taking the
  // median keeps a few wide gaps from deciding.
  const float half = distances[distances.size() / 2] * 0.5f;
  // The halved value is accepted just when it is near the dot size: for dots of 8 it must be below
  // 11.2. The minimum means that steps can shrink here but never grow.
  if (half < kPitchToDotRatio * m_dotSize) {
    m_context.columnStep = std::min(m_context.columnStep, half);
    m_context.rowStep = std::min(m_context.rowStep, half);
  }
}

void DotGridSearch::ProbeBesideDot(QVPoint dot, LineOrientation o) {
  // Rows are probed above and below the dot with horizontal lines, columns left and right with vertical ones.
  const bool rows = o == LineOrientation::Rows;
  const int maxDistance = (rows ? m_context.HalfColumnStep() : m_context.HalfRowStep()) + 1;
  // The half length runs along the probe line, so a horizontal probe takes it from the column step
  // and a vertical one from the row step.
  const int reach = rows ? m_context.HalfColumnStep() : MathUtils::round(m_context.rowStep * kProbeHalfLength);
  const int last = rows ? m_context.LastRow() : m_context.LastColumn();
  auto& histograms = rows ? m_rowHistograms : m_columnHistograms;
  auto& points = rows ? m_rowPoints : m_columnPoints;
  const int centreAlong = rows ? dot.x : dot.y;
  for (int side = 0; side < 2; ++side) {
    const int sign = side == 0 ? -1 : 1;
    // Walks outwards from the dot and stops at the first line that is mostly bare. Each side of a
    // dot thus adds at most one hit, recorded both in the histogram that finds the peaks and in
    // the points that the lines are fitted to.
    for (int d = 1; d <= maxDistance; ++d) {
      // Only hits inside the image are counted.
      const int across = Across(dot, o) + sign * d;
      // Further steps on this side lead only further out, so the walk can end here.
      if (across < 0 || across > last) break;
      const QV_BinaryImageProbeLine probe(m_input.binary, LinePoint(across, centreAlong - reach, o),
                                          LinePoint(across, centreAlong + reach, o));
      if (probe.CalcWhitePixelRatio() >= kBareLineShare) continue;
      ++histograms[side][across];
      points[side].push_back(LinePoint(across, centreAlong, o));
      break;
    }
  }
}

void DotGridSearch::ProbeAroundDots() {
  for (QVPoint dot : m_input.dots) {
    // The histograms have one bin for each image row or column, so a dot outside the image would
    // index past them.
    if (!m_input.binary.isValidPoint(dot)) continue;
    if (m_rowsByProbes) {
      ProbeBesideDot(dot, LineOrientation::Rows);
    } else {
      // Without probing, the dot's own position is counted, and the peaks then mark module centres
      // rather than the gaps between modules.
      ++m_rowHistograms[0][dot.y];
    }
    if (m_columnsByProbes) {
      ProbeBesideDot(dot, LineOrientation::Columns);
    } else {
      ++m_columnHistograms[0][dot.x];
    }
  }
}

std::vector<int> DotGridSearch::PeaksOf(const std::vector<int>& histogram, bool wide) const {
  // A window of five bins where the histogram runs along the symbol's longer side, three otherwise, and peaks at
  // least three or two bins apart.
  const QVStatisticalIndicator indicator(histogram, wide ? 2 : 1);
  std::vector<int> peaks;
  for (const auto& peak : indicator.CalcPeaks(wide ? 3 : 2)) peaks.push_back(peak.position);
  return peaks;
}

GridLines DotGridSearch::FitLinesNearPositions(const std::vector<int>& peaks, const std::vector<QVPoint>& points,
                                               int spacing, LineOrientation o) const {
  const bool rows = o == LineOrientation::Rows;
  const int width = rows ? m_input.binary.GetCols() : m_input.binary.GetRows();
  const int height = rows ? m_input.binary.GetRows() : m_input.binary.GetCols();
  const int from = rows ? m_range.left : m_range.top;
  const int to = rows ? m_range.right : m_range.bottom;
  GridLines lines;
  for (int peak : peaks) {
    if (IsNeedExiting(m_input.timeout)) break;
    // Points within a third of the spacing of the peak belong to its line. Both limits are cut to
    // whole numbers and excluded: a peak at 50 with spacing 10 gives 46 and 53, so positions 47 to
    // 52 are kept.
    const int low = static_cast<int>(peak - spacing * kFitWindowShare);
    const int high = static_cast<int>(peak + spacing * kFitWindowShare);
    // Columns are fitted as rows of the transposed points.
    std::vector<QVPoint> near;
    for (QVPoint p : points) {
      const QVPoint q = rows ? p : QVPoint(p.y, p.x);
      if (q.y > low && q.y < high) near.push_back(q);
    }
    // A single point does not fix a line, so the peak is passed over.
    if (near.size() < 2) continue;
    std::optional<QV_LineSegmentEnhanced> fitted = QVLineSegmentAlgorithm::FitLine(near, width, height);
    // Outliers go one at a time, so the clock is read on every refit.
    while (fitted && near.size() > 2 && !IsNeedExiting(m_input.timeout)) {
      std::vector<float> distances;
      for (QVPoint p : near) distances.push_back(fitted->CalcAbsDistanceToPoint(p));
      const auto farthest = std::ranges::max_element(distances);
      const float mean = std::accumulate(distances.begin(), distances.end(), 0.0f) / static_cast<float>(near.size());
      // The farthest point goes only if it is more than a pixel off and also more than twice the
      // mean distance. For distances 0.2, 0.3, 0.4 and 3 the mean is 0.975, so the last is
      // dropped; evenly scattered points are all kept.
      if (!(*farthest > kMaxOutlierDistance && *farthest > 2 * mean)) break;
      near.erase(near.begin() + (farthest - distances.begin()));
      fitted = QVLineSegmentAlgorithm::FitLine(near, width, height);
      // A degenerate refit ends the loop and leaves this peak without a line.
      if (fitted && fitted->GetRealLength() < 2) fitted.reset();
    }
    if (!fitted) continue;
    // Each line is evaluated at the same two ends of the range. That makes the lines comparable by
    // their start points, which sorting and the spacing measure rely on.
    const int first = MathUtils::round(fitted->CalcY(static_cast<float>(from)));
    const int second = MathUtils::round(fitted->CalcY(static_cast<float>(to)));
    lines.push_back(rows ? QV_LineSegmentEnhanced({from, first}, {to, second})
                         : QV_LineSegmentEnhanced({first, from}, {second, to}));
  }
  return lines;
}

bool DotGridSearch::CompleteWithExtension(GridLines& lines, float fallback, LineOrientation o, float& spacing) const {
  spacing = fallback;
  // An empty side is no failure, because the opposite side may still supply the lines. False is
  // returned just when lines were there and the completion left none.
  if (lines.empty()) return true;
  // One line has no spacing to measure, so the fallback is used for it.
  if (lines.size() >= 2) spacing = MedianGridLineSpacing(lines);
  CompleteGridLines(m_context, lines, spacing, o, true);
  return !lines.empty();
}

// Fills up and adjusts the list of module centres in place; the boundaries themselves are derived
// afterwards by BoundariesFromCentres. The list must not be empty, as its first and last entries
// are read, and both callers check this.
void DotGridSearch::CentresToBoundaries(std::vector<int>& centres, float pitch, LineOrientation o) {
  const int start = m_context.StartAcross(o);
  const int end = m_context.EndAcross(o);
  const int fourPitches = static_cast<int>(pitch * kEndGapPitches);
  const int snap = static_cast<int>(pitch * kTransitionOffsetShare);
  // With a pitch of 10 and the range starting at 0, a first centre at 45 leaves more than 40
  // uncovered. If the start stays at 0 after snapping, a centre at 5, half a pitch inside, is put
  // in front.
  if (fourPitches < centres.front() - start) {
    centres.insert(
        centres.begin(),
        MathUtils::round(pitch * 0.5f + static_cast<float>(SnapLineToMostTransitions(m_context, start, snap, o))));
  }
  if (fourPitches < end - centres.back()) {
    centres.push_back(
        MathUtils::round(static_cast<float>(SnapLineToMostTransitions(m_context, end, snap, o)) - pitch * 0.5f));
  }
  // The adjustment runs on both sides of the extension, since the extension can change the list.
  AdjustGridPositions(m_context, centres, o);
  ExtendGridPositions(m_context, centres, pitch, o);
  AdjustGridPositions(m_context, centres, o);
}

std::optional<std::vector<DpmGridBand>> DotGridSearch::AxisBands(const GridLines* lines, const GridPositions& positions,
                                                                 LineOrientation o) const {
  GridLines source;
  // Given lines take precedence; otherwise straight lines across the range are made from the
  // positions.
  if (lines) {
    source = *lines;
  } else {
    for (int position : positions) source.push_back(RangeLine(m_context, position, o));
  }
  // The limit applies to the lines, so the smallest accepted axis has 8 lines and 7 bands.
  if (source.size() < kMinBands) return std::nullopt;
  return BandsBetween(static_cast<int>(source.size()),
                      [&](int k) { return DpmGridBand{.first = source[k], .second = source[k + 1]}; });
}

std::optional<GridBandLists> DotGridSearch::BuildBands() {
  // The comparison is called back only when two sides of the chosen axis hold equally many lines.
  const std::optional<GridLineChoice> choice = ChooseGridLines(
      m_rowLines, m_columnLines, m_rowsByProbes && m_columnsByProbes, [&](const GridLines& a, const GridLines& b) {
        return CompareEndLineTransitions(m_input.binary, a, b, m_context.borderSide);
      });
  if (!choice) return std::nullopt;
  const GridLines* rowChoice = choice->rows;
  const GridLines* columnChoice = choice->columns;
  GridBandLists bands;
  // An axis without chosen lines falls back to its boundaries. A probed axis that found no lines
  // has neither, so the whole search then gives nothing.
  const std::optional<std::vector<DpmGridBand>> columns =
      AxisBands(columnChoice, m_columnBoundaries, LineOrientation::Columns);
  const std::optional<std::vector<DpmGridBand>> rows = AxisBands(rowChoice, m_rowBoundaries, LineOrientation::Rows);
  if (!columns || !rows) return std::nullopt;
  bands[0] = *columns;
  bands[1] = *rows;
  return bands;
}

std::optional<GridBandLists> DotGridSearch::Run() {
  const int width = m_range.right - m_range.left;
  const int height = m_range.bottom - m_range.top;
  const float step = std::min(m_context.columnStep, m_context.rowStep);
  // Demands a positive step and a range of at least two steps each way; the later divisions by the
  // step rely on this.
  if (width <= 0 || height <= 0 || step <= 0 || width < 2 * step || height < 2 * step) return std::nullopt;
  for (auto& histogram : m_rowHistograms) histogram.assign(m_input.binary.GetRows(), 0);
  for (auto& histogram : m_columnHistograms) histogram.assign(m_input.binary.GetCols(), 0);
  MeasureDots();
  // A timeout leaves the dot size unset, so the search must not go on to choose directions from
  // it.
  if (IsNeedExiting(m_input.timeout)) return std::nullopt;
  const ProbeDirections probe = ChooseProbeDirections(m_dotWidth, m_dotHeight, width, height);
  m_rowsByProbes = probe.rows;
  m_columnsByProbes = probe.columns;
  m_dotSize = std::min(m_dotWidth, m_dotHeight);
  const int depth = static_cast<int>(step);
  const SearchRange& r = m_range;
  const float firstShare = m_rowsByProbes ? MarkShare(m_input.binary, {r.left, r.top, width, depth})
                                          : MarkShare(m_input.binary, {r.left, r.top, depth, height});
  const float secondShare = m_rowsByProbes ? MarkShare(m_input.binary, {r.left, r.bottom - depth, width, depth})
                                           : MarkShare(m_input.binary, {r.right - depth, r.top, depth, height});
  // The end strip with the larger share of marks is taken as the solid side, and borderSide names
  // the opposite one, where the pitch is read. Equal shares give 0.
  m_context.borderSide = firstShare > secondShare ? 1 : 0;
  // Needs the probe flags, the dot size and borderSide from above. It has to come before the
  // probing, whose reach follows from the steps it may shrink.
  ReestimatePitch();
  if (IsNeedExiting(m_input.timeout)) return std::nullopt;
  ProbeAroundDots();
  if (IsNeedExiting(m_input.timeout)) return std::nullopt;

  const bool rowsLong = height <= width;
  const bool columnsLong = width < height;
  m_rowPeaks[0] = PeaksOf(m_rowHistograms[0], rowsLong);
  if (m_rowsByProbes) m_rowPeaks[1] = PeaksOf(m_rowHistograms[1], rowsLong);
  m_columnPeaks[0] = PeaksOf(m_columnHistograms[0], columnsLong);
  if (m_columnsByProbes) m_columnPeaks[1] = PeaksOf(m_columnHistograms[1], columnsLong);
  // Half the smaller step: a pitch of 12 drops peaks that stand less than 6 apart.
  const int minPeakGap = static_cast<int>(std::min(m_context.columnStep, m_context.rowStep) * 0.5f);
  for (auto* peaks : {&m_rowPeaks[0], &m_rowPeaks[1], &m_columnPeaks[0], &m_columnPeaks[1]}) {
    DropClosePeaks(*peaks, minPeakGap);
  }

  // Read after the pitch was estimated anew, so the fit windows follow the corrected steps.
  const int rowSpacing = MathUtils::round(m_context.rowStep);
  const int columnSpacing = MathUtils::round(m_context.columnStep);
  for (int side = 0; side < 2; ++side) {
    if (m_rowsByProbes) {
      m_rowLines[side] = FitLinesNearPositions(m_rowPeaks[side], m_rowPoints[side], rowSpacing, LineOrientation::Rows);
    }
    if (m_columnsByProbes) {
      m_columnLines[side] =
          FitLinesNearPositions(m_columnPeaks[side], m_columnPoints[side], columnSpacing, LineOrientation::Columns);
    }
  }
  if (IsNeedExiting(m_input.timeout)) return std::nullopt;
  // The first completion uses the estimated spacing and does not ask for extension. The one
  // further down then measures the median spacing on the filled set, where missing lines distort
  // it less.
  for (int side = 0; side < 2; ++side) {
    if (!m_rowLines[side].empty()) {
      CompleteGridLines(m_context, m_rowLines[side], static_cast<float>(rowSpacing), LineOrientation::Rows, false);
    }
    if (!m_columnLines[side].empty()) {
      CompleteGridLines(m_context, m_columnLines[side], static_cast<float>(columnSpacing), LineOrientation::Columns,
                        false);
    }
    // The median spacing is taken between neighbours in the list, so the lines have to be in order
    // before it is measured.
    SortByPosition(m_rowLines[side], LineOrientation::Rows);
    SortByPosition(m_columnLines[side], LineOrientation::Columns);
  }
  // Entries 0 and 1 are overwritten from the row lines, 2 and 3 from the column lines. Those of an
  // unprobed axis keep the estimated steps, and the smallest of the four becomes the pitch for
  // completing centres.
  std::array<float, 4> spacings{m_context.columnStep, m_context.columnStep, m_context.rowStep, m_context.rowStep};
  if (m_rowsByProbes) {
    for (int side = 0; side < 2; ++side) {
      if (!CompleteWithExtension(m_rowLines[side], m_context.columnStep, LineOrientation::Rows, spacings[side])) {
        return std::nullopt;
      }
    }
    m_rowPeaks = {};
  }
  if (m_columnsByProbes) {
    for (int side = 0; side < 2; ++side) {
      if (!CompleteWithExtension(m_columnLines[side], m_context.rowStep, LineOrientation::Columns,
                                 spacings[2 + side])) {
        return std::nullopt;
      }
    }
    m_columnPeaks = {};
  }
  // Sorted once more because the completion may have added lines, and bands are formed between
  // neighbours in the list.
  for (int side = 0; side < 2; ++side) {
    SortByPosition(m_rowLines[side], LineOrientation::Rows);
    SortByPosition(m_columnLines[side], LineOrientation::Columns);
  }
  const float pitch = *std::ranges::min_element(spacings);
  if (!m_rowsByProbes && !m_rowPeaks[0].empty()) {
    CentresToBoundaries(m_rowPeaks[0], pitch, LineOrientation::Rows);
  }
  if (!m_columnsByProbes && !m_columnPeaks[0].empty()) {
    CentresToBoundaries(m_columnPeaks[0], pitch, LineOrientation::Columns);
  }
  // n centres give n + 1 boundaries, so an unprobed axis needs at least 7 centres to reach the 8
  // lines that a band list requires.
  if (!m_rowsByProbes) m_rowBoundaries = BoundariesFromCentres(m_rowPeaks[0]);
  if (!m_columnsByProbes) m_columnBoundaries = BoundariesFromCentres(m_columnPeaks[0]);
  return BuildBands();
}

}  // namespace

float MedianGridLineSpacing(const GridLines& lines) {
  if (lines.size() < 2) return 0;
  std::vector<float> spacings;
  for (size_t k = 0; k + 1 < lines.size(); ++k) {
    // Averages the distance at both ends, so that slightly converging lines still give a fair
    // spacing. The lines must be in order of position.
    spacings.push_back(static_cast<float>(
        (lines[k].Start().DistanceTo(lines[k + 1].Start()) + lines[k].End().DistanceTo(lines[k + 1].End())) / 2));
  }
  std::ranges::sort(spacings);
  // For an even count this is the upper of the two middle values.
  return spacings[spacings.size() / 2];
}

GridPositions BoundariesFromCentres(const GridPositions& centres) {
  if (centres.size() < 3) return {};
  std::vector<int> gaps;
  for (size_t k = 0; k + 1 < centres.size(); ++k) gaps.push_back(centres[k + 1] - centres[k]);
  // Without the smallest and the largest gap nothing may be left to measure the pitch by.
  if (gaps.size() < 3) return {};
  std::ranges::sort(gaps);
  // The mean without the smallest and the largest gap. Centres 10, 20, 31, 40, 50 have sorted gaps
  // 9, 10, 10, 11 and a pitch of 10, which gives the boundaries 5, 15, 25, 35, 45, 55. Inner
  // boundaries are midpoints in whole numbers; the pitch serves just for the two outer ones.
  const double pitch = std::accumulate(gaps.begin() + 1, gaps.end() - 1, 0.0) / static_cast<double>(gaps.size() - 2);
  GridPositions boundaries{MathUtils::round(centres.front() - pitch / 2)};
  for (size_t k = 0; k + 1 < centres.size(); ++k) boundaries.push_back((centres[k] + centres[k + 1]) / 2);
  boundaries.push_back(MathUtils::round(centres.back() + pitch / 2));
  return boundaries;
}

namespace {

// Pixels of the line whose neighbours two rows above and two below differ.
int CountTransitions(const QVMatrix& binary, const QV_LineSegmentEnhanced& line) {
  int count = 0;
  for (QVPoint p : line.Pixelate()) {
    // Skips pixels whose neighbours two rows away would fall outside the image.
    if (p.x < 0 || p.x > binary.GetCols() - 1 || p.y < 2 || p.y > binary.GetRows() - 3) continue;
    count += binary.at(p.x, p.y - 2) != binary.at(p.x, p.y + 2) ? 1 : 0;
  }
  return count;
}

}  // namespace

bool CompareEndLineTransitions(const QVMatrix& binary, const GridLines& first, const GridLines& second,
                               int borderSide) {
  // Neither list may be empty, as the first or last line is read without a check. Equal counts let
  // the second list win.
  const auto end = [&](const GridLines& lines) { return borderSide == 0 ? lines.front() : lines.back(); };
  return CountTransitions(binary, end(first)) > CountTransitions(binary, end(second));
}

ProbeDirections ChooseProbeDirections(float dotWidth, float dotHeight, int rangeWidth, int rangeHeight) {
  // An axis is probed unless the dots are stretched along it. Dots 10 wide and 20 high fail 20 <
  // 14 but pass 10 < 28, so only the columns are probed. Sizes of 0 turn both off.
  ProbeDirections probe{.rows = dotHeight < kRoundDotRatio * dotWidth,
                        .columns = dotWidth < kRoundDotRatio * dotHeight};
  if (probe.rows && probe.columns) {
    // For round dots in a long symbol just the gaps along the short side are probed: a range of
    // 100 by 40 drops the columns, since 80 < 100.
    if (2 * rangeHeight < rangeWidth) {
      probe.columns = false;
    } else if (2 * rangeWidth < rangeHeight) {
      probe.rows = false;
    }
  }
  return probe;
}

void DropClosePeaks(std::vector<int>& peaks, int minGap) {
  for (size_t k = 1; k < peaks.size(); ++k) {
    if (peaks[k] - peaks[k - 1] < minGap) {
      // Both peaks of a close pair go, as neither is preferred: 10, 12, 30, 50 with a minimum gap
      // of 6 leaves 30 and 50.
      peaks.erase(peaks.begin() + static_cast<std::ptrdiff_t>(k) - 1,
                  peaks.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    }
  }
}

std::optional<GridLineChoice> ChooseGridLines(
    const std::array<GridLines, 2>& rowLines, const std::array<GridLines, 2>& columnLines, bool bothProbed,
    const std::function<bool(const GridLines&, const GridLines&)>& firstWins) {
  const GridLines& up = rowLines[0];
  const GridLines& down = rowLines[1];
  const GridLines& left = columnLines[0];
  const GridLines& right = columnLines[1];
  GridLineChoice chosen;
  // With both axes probed, each takes its longer list on its own, and a tie goes to the lists from
  // below and from the right. The pointers in the result refer to the caller's arrays, which must
  // outlive it.
  if (bothProbed) {
    chosen.rows = up.size() <= down.size() ? &down : &up;
    chosen.columns = left.size() <= right.size() ? &right : &left;
    if (chosen.rows->size() < kMinBands || chosen.columns->size() < kMinBands) return std::nullopt;
    return chosen;
  }
  // Otherwise a single list wins over all four, and the other axis stays null so that the caller
  // uses its boundaries. Columns need strictly more lines than the best row list.
  const GridLines* choice = up.size() <= down.size() ? &down : &up;
  bool columnsChosen = false;
  if (left.size() > choice->size()) choice = &left, columnsChosen = true;
  if (right.size() > choice->size()) choice = &right, columnsChosen = true;
  // An equal count within the winning axis is settled by the callback, and the checks for empty
  // lists keep it from being handed one.
  if (columnsChosen && left.size() == right.size() && !left.empty()) {
    choice = firstWins(left, right) ? &left : &right;
  } else if (!columnsChosen && up.size() == down.size() && !up.empty()) {
    choice = firstWins(up, down) ? &up : &down;
  }
  // When no list holds a line, both pointers stay null, yet a choice is still returned.
  if (!choice->empty()) (columnsChosen ? chosen.columns : chosen.rows) = choice;
  return chosen;
}

std::optional<GridBandLists> FindGridLinesFromDots(const DotGridInput& input) { return DotGridSearch(input).Run(); }

}  // namespace quorvex::qcr::dpm
