#include "decode/bar_repair.h"

#include <algorithm>

#include "decode/bar_painting.h"
#include "platform/imaging/image_process.h"

namespace quorvex::qcr {
namespace {

constexpr int kMinRegionHeight = 11;
// More painted runs than this and the image is dropped: it needed too much repair to be trusted.
constexpr int kMaxPaintedRuns = 31;
constexpr int kNoRun = 99999;

// One measure for each row of a band.
class RowValues {
 public:
  void Add(int value) { m_values.insert(std::ranges::upper_bound(m_values, value), value); }
  int Size() const { return static_cast<int>(m_values.size()); }
  int Percentile(double share) const { return m_values[MathUtils::trunc(share * Size())]; }
  int FromTop(double share) const { return m_values[Size() - 1 - MathUtils::trunc(share * Size())]; }
  int Median() const { return Percentile(0.5); }
  int CountOtherThan(int value) const { return Size() - static_cast<int>(std::ranges::count(m_values, value)); }

 private:
  std::vector<int> m_values;  // ascending
};

// What a band shows on a level image.
struct BarRepairLevelStatistics {
  explicit BarRepairLevelStatistics(std::span<const BandRow> band) {
    for (const BandRow& row : band) {
      const std::vector<PixelRun> bars = row.InkRuns();
      barCounts.Add(static_cast<int>(bars.size()));
      firstBars.Add(bars.empty() ? 0 : bars.front().Length());
      totalBars += static_cast<int>(bars.size());
      for (const PixelRun& bar : bars) totalInk += bar.Length();
    }
  }

  RowValues barCounts;
  RowValues firstBars;
  int totalBars = 0;
  int totalInk = 0;
};

// A sliver beside a wide bar is that bar's ragged edge.
bool IsSliver(const QVMatrix& binary, int y, PixelRun run, int moduleWidth) {
  if (moduleWidth <= 6 || run.Length() > moduleWidth / 4) return false;
  const int length = moduleWidth / 2;
  const auto isMostlyInk = [&](int first) {
    int ink = 0;
    for (int x = first; x < first + length; ++x) ink += binary.IsInk({x, y});
    return ink > 0.8 * length;
  };
  return isMostlyInk(run.end + moduleWidth / 4) || isMostlyInk(run.start - moduleWidth / 4 - length);
}

// What a band shows on the image under repair.
struct UnitStatistics {
  UnitStatistics(const QVMatrix& binary, std::span<const BandRow> band, int moduleWidth) {
    for (const BandRow& row : band) {
      std::vector<PixelRun> bars = row.InkRuns();
      std::erase_if(bars, [&](PixelRun bar) { return IsSliver(binary, row.y, bar, moduleWidth); });
      barCounts.Add(static_cast<int>(bars.size()));
      shortestBars.Add(bars.empty() ? kNoRun : std::ranges::min(bars, {}, &PixelRun::Length).Length());
      // A row that the bar has left entirely light is one space from end to end.
      firstSpaces.Add(row.runs.empty() ? 0 : row.runs.front().Length());
      lastRuns.Add(row.runs.empty() ? 0 : row.runs.back().Length());
    }
  }

  RowValues barCounts;
  RowValues shortestBars;
  RowValues firstSpaces;
  RowValues lastRuns;
};

// The dark runs of a row that end before its last column. With `bridgeSpecks`, a pixel that the rows above and below
// do not bear out does not end a run.
std::vector<PixelRun> InkRunsOfRow(const QVMatrix& binary, int y, bool bridgeSpecks) {
  // Kept: past the last column there is no next pixel to bear a change out, so a change in the last column that only
  // one neighbour row shares is taken into the run, which then reaches the border and is not examined. Ended there
  // instead, the run before it would end a column short of the border, where an edge search that starts two or more
  // columns to its right finds nothing; only a module under a pixel and a half could tell the two apart.
  const auto support = [&](int x) {
    return x < binary.GetCols() ? (binary.at(x, y - 1) == binary.at(x, y)) + (binary.at(x, y + 1) == binary.at(x, y))
                                : 0;
  };
  std::vector<PixelRun> runs;
  PixelRun run{0, 0, binary.at(0, y) == kInk};
  for (int x = 1; x < binary.GetCols(); ++x) {
    if ((binary.at(x, y) == kInk) == run.ink) continue;
    if (bridgeSpecks && support(x) < 2 && (support(x) == 0 || support(x + 1) == 0)) continue;
    if (run.ink) runs.push_back({run.start, x, true});
    run = {x, x, !run.ink};
  }
  return runs;
}

class BarRepair {
 public:
  BarRepair(const QVMatrix& gray, QVMatrix& binary, float moduleSize, const ThresholdRegion& region,
            const QVTimeoutChecker* timeout)
      : m_gray(gray),
        m_binary(binary),
        // The two level images are made here from the grey image rather than handed in: nothing else uses them.
        m_dark(QV_ImageProcess::BinarizeImageByThresholdValue(gray, region.levels.darkLevel)),
        m_bright(QV_ImageProcess::BinarizeImageByThresholdValue(gray, region.levels.brightLevel)),
        m_region(region),
        m_moduleSize(moduleSize),
        m_roundedModule(MathUtils::round(moduleSize)),
        m_module(MathUtils::trunc(moduleSize + (region.levels.hasMiddlePeak ? 0.5 : 0.3))),
        m_timeout(timeout) {}

  // Goes through the bars of the bright-level image, which shows even the faintest. Returns the runs painted.
  int RepaintBars() {
    // Runs narrower than a pixel cannot be painted, nor a span counted in them.
    if (m_module < 1) return 0;
    const int longRun = MathUtils::round(2.4 * m_moduleSize);
    const int minNormalRun = MathUtils::trunc(std::max(2.0, 0.6 * m_moduleSize));
    int painted = 0;
    for (const PixelRun& run : InkRunsOfRow(m_bright, m_region.MiddleRow(), true)) {
      // Each bar is followed over the whole height; on a large area that takes long.
      if (IsNeedExiting(m_timeout)) break;
      const bool isLong = run.Length() >= longRun;
      // The upper bound is not capped at the long length: a run that long is taken as long in any case.
      const bool isNormal = run.Length() >= minNormalRun && run.Length() <= m_module + 2;
      if (run.start < m_module || (!isLong && !isNormal)) continue;
      const std::optional<BarSite> site = FindUprightSite(m_bright, m_region, run, m_roundedModule);
      if (site) painted += isLong ? SplitFusedBars(*site) : RestoreLostBar(*site);
    }
    return painted;
  }

  // Makes every bar that stands alone in the dark-level image half a module wider on each side. The trace of its
  // edges (`TraceFineBarEdges`) is the band walk and edge fit of bar_edges.h, done in place.
  void WidenFineBars() {
    constexpr double kStrayRowShare = 0.15;
    const int half = m_roundedModule / 2;
    // A bar that runs on to the right border is left out, as in the repaint: its edge has no column beyond it to
    // follow up and down, so its angle could not be found in any case.
    for (const PixelRun& run : InkRunsOfRow(m_dark, m_region.MiddleRow(), false)) {
      // As for the repaint: each bar is followed over the whole height.
      if (IsNeedExiting(m_timeout)) break;
      const std::optional<BarSite> site = FindUprightSite(m_dark, m_region, run, m_roundedModule);
      if (!site) continue;
      const std::vector<BandRow> band = WalkBand(m_binary, m_region, *site, m_roundedModule);
      const RowValues barCounts = BarRepairLevelStatistics(band).barCounts;
      if (barCounts.Percentile(kStrayRowShare) != 1 || barCounts.FromTop(kStrayRowShare) != 1) continue;
      std::vector<BarEdge> edges = FitRunEdgeSegments(m_binary, band, site->angle).value_or(std::vector<BarEdge>());
      FinishEdges(edges, m_region, m_binary.GetCols());
      if (edges.size() != 2) continue;
      PaintInk(edges[0], -half, m_roundedModule);
      PaintInk(edges[1], -1, half + 1);
    }
  }

 private:
  enum class LongRunKind { Sound, Fused, PartlySplit };

  void PaintInk(BarEdge edge, int offset, int width) {
    // An edge that could not be fitted gives no place to paint at.
    if (IsUnfitted(edge)) return;
    edge.Translate({offset, 0});
    PaintAlongSegment(m_binary, LayBetweenRows(edge, m_region.outerFirstRow, m_region.outerLastRow), width, kInk);
  }

  UnitStatistics MeasureUnitImage(const BarSite& site) const {
    return {m_binary, WalkBand(m_binary, m_region, site, m_module), m_module};
  }

  PaintWidths WidthsFor(const UnitStatistics& unit) const {
    const int thinBar = unit.shortestBars.Percentile(0.3);
    return {.module = m_module, .thinBar = thinBar < 0.32 * m_module ? thinBar : 0};
  }

  // With SplitFusedBars this is `TraceBarEdges`, split by the kind of run: the band walk, the edge fit and the widths
  // to paint are the shared steps of bar_edges.h, so only the choice between a lost and a fused bar is left here.
  int RestoreLostBar(const BarSite& site) {
    const UnitStatistics unit = MeasureUnitImage(site);
    const bool mostRowsShowIt = unit.barCounts.Percentile(0.1) > 0;
    if (mostRowsShowIt) return 0;
    PaintWidths widths = WidthsFor(unit);
    widths.lostBar = std::max(MathUtils::trunc(0.7 * m_module), unit.shortestBars.Median());
    const auto fitted = FitRunEdgeSegments(m_bright, WalkBand(m_bright, m_region, site, m_module), site.angle);
    std::vector<BarEdge> edges = fitted ? *fitted : EdgesWithinRun(site);
    FinishEdges(edges, m_region, m_binary.GetCols());
    return RepaintEdgePairs(edges, widths);
  }

  int SplitFusedBars(const BarSite& site) {
    const std::vector<BandRow> band = WalkBand(m_dark, m_region, site, m_module);
    const UnitStatistics unit = MeasureUnitImage(site);
    const LongRunKind kind = JudgeLongRun(site.run, BarRepairLevelStatistics(band), unit);
    if (kind == LongRunKind::Sound) return 0;
    const auto fitted = FitRunEdgeSegments(m_dark, band, site.angle);
    std::vector<BarEdge> edges = fitted ? EdgesOfGaps(*fitted, site.run) : EdgesWithinRun(site);
    FinishEdges(edges, m_region, m_binary.GetCols());
    return RepaintEdgePairs(kind == LongRunKind::PartlySplit ? KeepBlurredGaps(edges) : edges, WidthsFor(unit));
  }

  LongRunKind JudgeLongRun(PixelRun run, const BarRepairLevelStatistics& level, const UnitStatistics& unit) const {
    const bool isOneWideBar =
        level.barCounts.Percentile(0.8) <= 1 && level.totalInk > 0.45 * run.Length() * level.totalBars;
    if (isOneWideBar) return LongRunKind::Sound;

    const int bars = unit.barCounts.Median();
    const int before = unit.firstSpaces.Median();
    const int after = unit.lastRuns.Median();
    const bool rowsAgree = bars >= 1 && unit.barCounts.CountOtherThan(bars) < 0.101 * unit.barCounts.Size();
    if (!rowsAgree || std::max(before, after) >= 2.7 * m_module) return LongRunKind::Fused;
    if (bars > 1) return LongRunKind::PartlySplit;
    const bool isTooNarrowToSplit = unit.shortestBars.Median() < 2.6 * m_module;
    const bool isDarkThroughout = level.firstBars.Median() > 0.5 * (run.Length() + 2 * m_module - before - after);
    return isTooNarrowToSplit || isDarkThroughout ? LongRunKind::Sound : LongRunKind::Fused;
  }

  // Without edges to go by, the run itself gives them, less the blur on either side.
  std::vector<BarEdge> EdgesWithinRun(const BarSite& site) const {
    const int inset = MathUtils::trunc(0.43 * m_module);
    const auto through = [&](int x) { return BarEdge({x, m_region.MiddleRow()}, site.angle, m_region.Height()); };
    return {through(site.run.start + inset), through(site.run.end - inset)};
  }

  // Turns the edges of the darkest bars within a run into those of the stretches beside them.
  std::vector<BarEdge> EdgesOfGaps(std::vector<BarEdge> edges, PixelRun run) const {
    if (edges.size() < 2) return edges;
    const auto extendOrDrop = [&](int shift) {
      if (std::abs(shift) < 1.65 * m_module) return edges.pop_back();
      edges.push_back(edges.back());
      edges.back().Translate({shift, 0});
    };
    const int toStart = std::min(0, run.start - ColumnOnRow(edges.front(), m_region.MiddleRow()));
    const int toEnd = std::max(0, run.end - ColumnOnRow(edges.back(), m_region.MiddleRow()));
    // Both shifts are measured first, so handling the end before the start gives the same edges.
    extendOrDrop(toEnd);
    std::ranges::reverse(edges);
    extendOrDrop(toStart);
    std::ranges::reverse(edges);
    return edges;
  }

  std::vector<BarEdge> KeepBlurredGaps(const std::vector<BarEdge>& edges) const {
    std::vector<BarEdge> kept;
    for (size_t i = 0; i + 1 < edges.size(); i += 2) {
      const BarEdge &left = edges[i], &right = edges[i + 1];
      if (std::min(left.GetPixelLength(), right.GetPixelLength()) < kMinBarEdgeLength) return {};
      const int width = ColumnOnRow(right, m_region.MiddleRow()) - ColumnOnRow(left, m_region.MiddleRow());
      if (width >= 2.5 * m_module && IsMidGreyBetweenEdges(left, right)) kept.insert(kept.end(), {left, right});
    }
    return kept;
  }

  // Bars too fine to be resolved show as one grey, well apart from both ink and paper.
  bool IsMidGreyBetweenEdges(const BarEdge& left, const BarEdge& right) const {
    constexpr int kHistogramWindow = 5;
    constexpr int kMinPeakDistance = 50;
    constexpr int kMinDistanceToLevels = 61;
    const int step = std::max(m_region.Height() / 16, 8);
    const int inset = MathUtils::trunc(0.7 * m_module);
    QVHistogram::Histogram histogram{};
    for (int y = m_region.firstRow + step; y < m_region.lastRow - step; ++y) {
      const int first = ColumnOnRow(left, y) + inset;
      const int end = ColumnOnRow(right, y) - inset;
      if (end - first <= m_module) return false;
      // An edge laid beyond the border reads only the columns inside.
      for (int x = std::max(0, first); x < std::min(m_gray.GetCols(), end); ++x) ++histogram[m_gray.at(x, y)];
    }
    const auto [lesser, highest] =
        QVStatisticalIndicator(histogram, kHistogramWindow).FindTwoPeaksInPixelValueDistribution(kMinPeakDistance);
    const bool hasOnePeak = lesser.position == -1 || lesser.value < 0.2 * highest.value;
    return hasOnePeak && m_region.levels.brightPeak - highest.position >= kMinDistanceToLevels &&
           highest.position - m_region.levels.darkPeak >= kMinDistanceToLevels;
  }

  int RepaintEdgePairs(const std::vector<BarEdge>& edges, const PaintWidths& widths) {
    int painted = 0;
    for (size_t i = 0; i + 1 < edges.size(); i += 2)
      painted += RepaintEdgePair(m_binary, edges[i], edges[i + 1], m_region, widths);
    return painted;
  }

  const QVMatrix& m_gray;
  QVMatrix& m_binary;
  const QVMatrix m_dark;
  const QVMatrix m_bright;
  const ThresholdRegion& m_region;
  const float m_moduleSize;
  const int m_roundedModule;
  const int m_module;  // the width of painted runs
  const QVTimeoutChecker* m_timeout;
};

}  // namespace

bool CheckThresholdImageBars(const QVMatrix& gray, QVMatrix& binary, float moduleSize, const ThresholdRegion& region,
                             const QVTimeoutChecker* timeout) {
  constexpr float kFineModule = 4;
  // Without a module size there is no width to paint with, so the image is left as it is.
  if (region.Height() < kMinRegionHeight || moduleSize <= 0) return true;
  BarRepair repair(gray, binary, moduleSize, region, timeout);
  // The caller clears a dropped image, so widening it first would be lost work.
  if (repair.RepaintBars() > kMaxPaintedRuns) return false;
  if (region.levels.hasMiddlePeak && moduleSize < kFineModule) repair.WidenFineBars();
  return true;
}

}  // namespace quorvex::qcr
