// Makes the rows agree on where the symbol begins and ends before they are read together.
//
// The rows are grouped by the column of their outer guard bar. When one group stands out, the end points of all other
// rows are moved onto its line and their guards are searched again there.
#include <algorithm>
#include <cstdlib>

#include "platform/analysis/statistical_indicator.h"
#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {
namespace {

// A cluster lists its rows only: where the tracked unit sits in each row is not kept, as nothing reads it.
using Cluster = std::vector<QCROnedRowDecoder*>;

void SortByPosition(Cluster& rows) { std::ranges::sort(rows, {}, &QCROnedRowDecoder::m_nRowPos); }

// Whether the runs between the row's guards make whole characters. The runs are counted from the start guard's first
// run to the stop guard's last, both included, so the addends of that count are one less than of their difference.
bool SpansWholeCharacters(const QCROnedRowDecoder& row) {
  if (!row.HasBothGuards()) return false;
  const QCROnedDecoderBase& decoder = *row.m_pDecoder;
  const int runs = decoder.Unit(row.m_nStopGuardUnit).m_nLastRun - decoder.Unit(row.m_nStartGuardUnit).m_nFirstRun + 1;
  const uint64_t format = decoder.mBarcodeFormat;
  if (format == BF_CODE_39 || format == BF_CODE_39_EXTENDED) return (runs + 1) % RunsPerCharacter(format) == 0;
  if (format == BF_CODE_128 || format == BF_CODE_93) return (runs - 1) % RunsPerCharacter(format) == 0;
  return EanRunCount(format) != 0 && runs % EanRunCount(format) == 0;
}

// The nearest row above (step -1) or below (1) whose end point on that side is known. A plain pointer does: the
// decoder holds its rows for as long as the alignment runs.
const QCROnedRowDecoder* FindNeighbourRowWithGuard(const QCROnedRowDecoder* row, int step, RowSide side) {
  if (!row) return nullptr;
  const RowList& rows = row->m_pDecoder->m_rows.byPosition;
  auto index = std::ranges::find(rows, row, &RowRef::get) - rows.begin();
  if (index == std::ssize(rows)) return nullptr;
  for (index += step; index >= 0 && index < std::ssize(rows); index += step) {
    if (rows[index]->m_bSideProbed[side]) return rows[index].get();
  }
  return nullptr;
}

// The x at height y of the line through two rows' end points. Two ends at one height give no line: rows of one list
// never share a position, but the check keeps a division by zero out.
// The slope is divided out first, in float, as the filling of missing guards has it; the prediction of a row's end
// uses the same line, so the two never disagree. Multiplying first could differ by a pixel where the product is whole.
std::optional<int> EndPointBetween(const QCROnedRowDecoder* a, const QCROnedRowDecoder* b, RowSide side, int y) {
  if (!a || !b || a->m_ptLine[side].y == b->m_ptLine[side].y) return std::nullopt;
  const QVPoint from = a->m_ptLine[side];
  const QVPoint delta = b->m_ptLine[side] - from;
  return MathUtils::trunc(static_cast<float>(from.x) +
                          static_cast<float>(delta.x) / static_cast<float>(delta.y) * static_cast<float>(y - from.y));
}

// False when the ends have crossed.
bool MoveRowEnds(QCROnedRowDecoder& row, const RowLine& ends, bool reversed) {
  if (ends[reversed ? 1 : 0].x >= ends[reversed ? 0 : 1].x) return false;
  row.SetRunWindow(ends, row.m_pDecoder->RowBandStart(), row.m_pDecoder->RowBandEnd(), reversed, false);
  return true;
}

void InterpolateMissingGuards(QCROnedDecoderBase& decoder, bool reversed) {
  for (const RowRef& row : decoder.m_rows.all) {
    for (const RowSide side : {kStartSide, kStopSide}) row->m_bSideProbed[side] |= row->GuardUnit(side) != -1;
  }
  for (const RowRef& row : decoder.m_rows.all) {
    RowLine ends = row->m_ptLine;
    bool interpolated = false;
    for (const RowSide side : {kStartSide, kStopSide}) {
      if (row->GuardUnit(side) != -1) continue;
      const std::optional<int> x = EndPointBetween(FindNeighbourRowWithGuard(row.get(), -1, side),
                                                   FindNeighbourRowWithGuard(row.get(), 1, side), side, row->m_nRowPos);
      if (!x) continue;
      ends[side].x = *x;
      row->m_bSideProbed[side] = interpolated = true;
    }
    if (interpolated) MoveRowEnds(*row, ends, reversed);
  }
}

class SideAligner {
 public:
  SideAligner(QCROnedDecoderBase& decoder, RowSide side, bool reversed)
      : m_decoder(decoder),
        m_image(decoder.m_inputs.binaryImage),
        m_side(side),
        m_reversed(reversed),
        m_outward((side == kStartSide) != reversed ? -1 : 1),
        m_module(decoder.MeanModuleWidth()) {}

  // `QCROnedDecoderBase::AlignGuardSide`: one side's alignment, with the side and direction given to the aligner.
  void Align() {
    std::vector<Cluster> clusters = ClusterGuardsByHistogram();
    if (clusters.empty()) clusters = ClusterGuardsByTracking();
    if (clusters.size() > 1) KeepOuterCluster(clusters);
    if (clusters.size() > 1) KeepClusterOfWholeCharacters(clusters);
    if (clusters.size() == 1) ApplyGuardCluster(clusters[0]);
  }

 private:
  int EndX(const QCROnedRowDecoder& row) const { return row.m_ptLine[m_side].x; }

  // At the row's position for every check that compares rows, whether the guard point of a row, the tracked unit or
  // the point of a guard in a cluster: a row laid across the bars at one height has its runs and its end points at
  // that height, and on a slanted row all the checks still meet at the same point of a run.
  QVPoint MiddleOfRun(const QCROnedRowDecoder& row, int index) const {
    const OnedRun& run = row.m_vecRuns[index];
    return {run.startPoint.x + (m_reversed ? -run.length : run.length) / 2, row.m_nRowPos};
  }

  // The outermost bar of the guard, or of the window; -1 when there is none.
  int OuterBar(const QCROnedRowDecoder& row) const {
    const int guard = row.GuardUnit(m_side);
    return guard != -1 ? GuardBar(row, m_decoder.Unit(guard))
                       : FirstBarFrom(row, m_side == kStartSide ? row.m_nFirstRun : row.m_nLastRun);
  }

  // A guard may begin with a space, as the finders of DataBar do on one side; its bar is the run after that. Taken at
  // the guard's outer run itself, the point of such a row lies in the space, every pair of rows is cut there, and a
  // stack of single finders read over many rows each loses its text.
  int GuardBar(const QCROnedRowDecoder& row, const OnedUnit& guard) const {
    const int outer = m_side == kStartSide ? guard.m_nFirstRun : guard.m_nLastRun;
    const int bar = FirstBarFrom(row, outer);
    return bar >= guard.m_nFirstRun && bar <= guard.m_nLastRun ? bar : outer;
  }

  int FirstBarFrom(const QCROnedRowDecoder& row, int first) const {
    const int step = m_side == kStartSide ? 1 : -1;
    for (int i = first; i >= 0 && i < row.RunCount(); i += step) {
      if (IsBarRun(row.m_vecRuns[i])) return i;
    }
    return -1;
  }

  // Where the row's outer bar on this side crosses it, with that bar's length; -1 and the row's start without a bar.
  // This is `QCROnedDecoderBase::GetRowGuardPoint`, giving point and length together.
  struct GuardPoint {
    QVPoint point;
    int length;
  };
  GuardPoint RowGuardPoint(const QCROnedRowDecoder& row) const {
    const int bar = OuterBar(row);
    if (bar == -1) return {{0, row.m_nRowPos}, -1};
    return {MiddleOfRun(row, bar), row.m_vecRuns[bar].length};
  }

  // Two rows whose outer bars lie on one bar; a bar of one or two pixels may step sideways from pixel to pixel.
  bool ShareOuterBar(const QCROnedRowDecoder& a, const QCROnedRowDecoder& b) const {
    const GuardPoint pointA = RowGuardPoint(a);
    const GuardPoint pointB = RowGuardPoint(b);
    const auto isThin = [](int length) { return length == 1 || length == 2; };
    const bool thin = isThin(pointA.length) || isThin(pointB.length);
    return IsSegmentMostlyDark(m_image, pointA.point, pointB.point, thin);
  }

  std::vector<Cluster> ClusterGuardsByHistogram() const {
    const int minRows = static_cast<int>(m_decoder.m_rows.all.size()) / 5;
    const int halfWindow = MathUtils::round(0.5 * m_module);
    std::vector<int> histogram(m_image.GetCols());
    for (const RowRef& row : m_decoder.m_rows.all) {
      const int x = EndX(*row);
      if (row->m_bSideProbed[m_side] && x >= 0 && x < std::ssize(histogram)) ++histogram[x];
    }
    std::vector<Cluster> clusters;
    for (const auto& peak : QVStatisticalIndicator(histogram, halfWindow).CalcPeaksSortedByValue()) {
      // The peaks come highest first, so the first one below the share ends the list.
      if (peak.value < minRows) break;
      const int column = CentreOfMass(histogram, peak.position, halfWindow);
      std::vector<Cluster> parts = SplitClusterByContinuity(CollectRowsNearGuardColumn(column, halfWindow));
      if (parts.size() > 1) std::erase_if(parts, [minRows](const Cluster& part) { return std::ssize(part) < minRows; });
      clusters.insert(clusters.end(), parts.begin(), parts.end());
    }
    return clusters;
  }

  static int CentreOfMass(const std::vector<int>& histogram, int position, int halfWindow) {
    double moment = 0;
    int mass = 0;
    for (int x = std::max(position - halfWindow, 0); x <= position + halfWindow && x < std::ssize(histogram); ++x) {
      moment += static_cast<double>(x) * histogram[x];
      mass += histogram[x];
    }
    return mass > 0 ? MathUtils::round(moment / mass) : position;
  }

  Cluster CollectRowsNearGuardColumn(int column, int halfWindow) const {
    Cluster cluster;
    for (const RowRef& row : m_decoder.m_rows.all) {
      // Within max(half window, 1) inclusive: the same as strictly inside one more.
      if (std::abs(EndX(*row) - column) <= std::max(halfWindow, 1)) cluster.push_back(row.get());
    }
    return cluster;
  }

  // A continuous cluster comes back as its only part, and an empty one as none, so the caller drops it.
  std::vector<Cluster> SplitClusterByContinuity(Cluster cluster) const {
    SortByPosition(cluster);
    std::vector<Cluster> parts;
    for (size_t i = 0; i < cluster.size(); ++i) {
      if (i == 0 || !ShareOuterBar(*cluster[i - 1], *cluster[i])) parts.emplace_back();
      parts.back().push_back(cluster[i]);
    }
    return parts;
  }

  // For guards that do not stand in one column: follows the bars from row to row, beginning in the middle.
  std::vector<Cluster> ClusterGuardsByTracking() const {
    Cluster rows;
    bool anyMatched = false;
    for (const RowRef& row : m_decoder.m_rows.all) {
      rows.push_back(row.get());
      // A row with a guard lists that guard among its units; the check of the list is ours and only keeps its end
      // from being read on a list that is empty.
      if (row->GuardUnit(m_side) == -1 || row->m_vecUnitIndices.empty()) continue;
      row->RematchUnitsBySide(row->GuardUnit(m_side), m_side, true);
      const std::vector<int>& units = row->m_vecUnitIndices;
      // Only the outermost unit is ever tracked, so the depth of matched units from this end matters only as whether
      // that one is matched.
      anyMatched = anyMatched || m_decoder.Unit(m_side == kStartSide ? units.front() : units.back()).IsMatched();
    }
    if (!anyMatched) return {};
    SortByPosition(rows);

    std::vector<Cluster> clusters;
    std::vector<bool> visited(rows.size());
    const int half = static_cast<int>(rows.size()) / 2;
    for (int turn = 0; turn < std::max(2 * half - 1, 1); ++turn) {
      const int seed = turn % 2 == 0 ? half + turn / 2 : half - (turn + 1) / 2;
      if (visited[seed]) continue;
      visited[seed] = true;
      Cluster cluster;
      for (const int step : {1, -1}) {
        for (int i = seed; (i = TrackUnitToNextRow(rows, i, step, visited)) != -1;) {
          visited[i] = true;
          cluster.push_back(rows[i]);
        }
      }
      if (cluster.empty()) continue;
      cluster.push_back(rows[seed]);
      clusters.push_back(std::move(cluster));
    }
    return clusters;
  }

  // The next unvisited row in which the outermost unit of row `from` on this side continues, or -1. The levels that
  // make tracking worth it are counted from this side's end, so that is where the tracked unit lies. Followed by the
  // unit at the other end, rows whose end on this side was never found would join the cluster and pass for known: a
  // Code 39 symbol whose end bar fades on every other band of rows then reads with characters doubled or changed, and
  // an EAN/UPC symbol turned on its side gets a corner beyond its bars and loses a third of its confidence.
  int TrackUnitToNextRow(const Cluster& rows, int from, int step, const std::vector<bool>& visited) const {
    const std::vector<int>& units = rows[from]->m_vecUnitIndices;
    if (units.empty()) return -1;
    const OnedUnit& tracked = m_decoder.Unit(m_side == kStartSide ? units.front() : units.back());
    if (!tracked.IsMatched() || tracked.Best().m_nScore == 0) return -1;
    const QVPoint origin = MiddleOfRun(*rows[from], tracked.m_nFirstRun);
    for (int i = from + step; i >= 0 && i < std::ssize(rows); i += step) {
      const auto continuesIn = [&](int index) {
        const OnedUnit& unit = m_decoder.Unit(index);
        return unit.IsMatched() && unit.Best().m_nScore != 0 && unit.Best().m_nRow == tracked.Best().m_nRow &&
               IsSegmentMostlyDark(m_image, origin, MiddleOfRun(*rows[i], unit.m_nFirstRun), false);
      };
      if (!visited[i] && std::ranges::any_of(rows[i]->m_vecUnitIndices, continuesIn)) return i;
    }
    return -1;
  }

  // The outermost cluster takes in those that lie on its bar, and stays alone when they are the majority.
  void KeepOuterCluster(std::vector<Cluster>& clusters) const {
    const auto outwardness = [this](const Cluster& cluster) {
      int sum = 0;
      for (const QCROnedRowDecoder* row : cluster) sum += EndX(*row);
      return m_outward * (sum / static_cast<int>(cluster.size()));
    };
    // The sign turns "smallest x" and "largest x" into one maximum; max_element keeps the earlier of equals.
    Cluster& outer = *std::ranges::max_element(clusters, {}, outwardness);
    int joined = 0;
    for (const Cluster& other : clusters) {
      if (&other == &outer || !AreGuardClustersConnected(outer, other)) continue;
      outer.insert(outer.end(), other.begin(), other.end());
      ++joined;
    }
    if (joined > 0.6 * static_cast<double>(clusters.size() - 1)) clusters = {Cluster(outer)};
  }

  static void KeepClusterOfWholeCharacters(std::vector<Cluster>& clusters) {
    const auto fitting = std::ranges::find_if(clusters, [](const Cluster& cluster) {
      const auto whole = std::ranges::count_if(cluster, [](auto* row) { return SpansWholeCharacters(*row); });
      return whole > 0.35 * static_cast<double>(cluster.size());
    });
    if (fitting != clusters.end()) clusters = {Cluster(*fitting)};
  }

  bool AreGuardClustersConnected(const Cluster& a, const Cluster& b) const {
    if (a.empty() || b.empty()) return false;
    const auto pointOf = [this](const QCROnedRowDecoder* row) {
      const int guard = row->GuardUnit(m_side);
      return guard == -1 ? row->m_ptLine[m_side] : MiddleOfRun(*row, m_decoder.Unit(guard).m_nFirstRun);
    };
    const auto joined = std::ranges::count_if(b, [&](auto* from) {
      return std::ranges::any_of(
          a, [&](auto* to) { return IsSegmentMostlyDark(m_image, pointOf(from), pointOf(to), false); });
    });
    return joined >= MathUtils::round(0.6 * static_cast<double>(b.size())) || HasAlignedCompleteRowPair(a, b);
  }

  // Whether two complete rows, one of each cluster, end above each other.
  bool HasAlignedCompleteRowPair(const Cluster& a, const Cluster& b) const {
    // The angle comes in whole degrees, folded onto 0..180, so "strictly between 86 and 94" is within 3 of 90.
    constexpr int kMaxTilt = 3;
    for (const QCROnedRowDecoder* first : a) {
      for (const QCROnedRowDecoder* second : b) {
        if (!SpansWholeCharacters(*first) || !SpansWholeCharacters(*second)) continue;
        const QV_LineSegmentEnhanced joint(first->m_ptLine[m_side], second->m_ptLine[m_side]);
        if (std::abs(joint.GetAngle(AngleDomain::Undirected) - 90) <= kMaxTilt) return true;
      }
    }
    return false;
  }

  // Each corrected row helps to predict those further away.
  void ApplyGuardCluster(const Cluster& cluster) const {
    if (cluster.empty()) return;
    for (const RowRef& row : m_decoder.m_rows.all) row->m_bSideProbed[m_side] = false;
    int sumY = 0;
    for (QCROnedRowDecoder* row : cluster) {
      row->m_bSideProbed[m_side] = true;
      sumY += row->m_ptLine[m_side].y;
    }
    const int meanY = sumY / static_cast<int>(cluster.size());
    Cluster others;
    for (const RowRef& row : m_decoder.m_rows.all) {
      if (!row->m_bSideProbed[m_side]) others.push_back(row.get());
    }
    std::ranges::stable_sort(others, {}, [&](auto* row) { return std::abs(row->m_ptLine[m_side].y - meanY); });

    for (QCROnedRowDecoder* row : others) {
      const std::optional<int> x = PredictRowEndPoint(*row);
      if (!x) continue;
      RowLine ends = row->m_ptLine;
      ends[m_side] = {*x, row->m_nRowPos};
      if (!MoveRowEnds(*row, ends, m_reversed)) continue;
      row->m_bStartOpen = row->m_bStopOpen = false;
      row->SearchUnits();
    }
  }

  // Where the row should end; nothing when it cannot be told or the row ends there already.
  std::optional<int> PredictRowEndPoint(QCROnedRowDecoder& row) const {
    const QCROnedRowDecoder* above = FindNeighbourRowWithGuard(&row, -1, m_side);
    const QCROnedRowDecoder* below = FindNeighbourRowWithGuard(&row, 1, m_side);
    if (!above) {
      above = FindNeighbourRowWithGuard(below, 1, m_side);
    } else if (!below) {
      below = FindNeighbourRowWithGuard(above, -1, m_side);
    }
    const int y = row.m_nRowPos;
    const std::optional<int> x = EndPointBetween(above, below, m_side, y);
    if (!x) return std::nullopt;
    row.m_bSideProbed[m_side] = true;

    const bool small = m_module <= kSmallModulePixels;
    const int near = std::max(MathUtils::round((small ? 1.5 : 0.5) * m_module), 1);
    const int far = std::max(MathUtils::round(small ? m_module + 3 : m_module), 2);
    const int distance = std::abs(*x - EndX(row));
    if (distance <= near || (distance <= far && IsInkBetween(*x, EndX(row), y))) return std::nullopt;
    int edge = *x;
    while (m_image.IsInk({edge, y}) && m_image.IsInk({edge + m_outward, y})) edge += m_outward;
    return std::abs(edge - *x) <= far ? edge : *x;
  }

  bool IsInkBetween(int a, int b, int y) const {
    for (int x = std::min(a, b); x <= std::max(a, b); ++x) {
      if (!m_image.IsInk({x, y})) return false;
    }
    return true;
  }

  QCROnedDecoderBase& m_decoder;
  const QVMatrix& m_image;
  const RowSide m_side;
  const bool m_reversed;
  const int m_outward;  // the direction in x that leads away from the symbol
  const float m_module;
};

}  // namespace

bool IsSegmentMostlyDark(const QVMatrix& image, QVPoint from, QVPoint to, bool thin) {
  const std::vector<QVPoint> pixels = QV_LineSegmentEnhanced(from, to).Pixelate();
  size_t light = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const auto continuesAt = [&](int dx) {
      return image.IsInk(pixels[i] + QVPoint{dx, 0}) && std::abs(pixels[i].x + dx - pixels[i - 1].x) <= 1;
    };
    if (!image.IsInk(pixels[i]) && !(thin && i > 0 && (continuesAt(-1) || continuesAt(1)))) ++light;
  }
  return 10 * light <= pixels.size();
}

void QCROnedDecoderBase::AlignRowGuards(bool reversed) {
  if (mBarcodeFormat == BF_GS1_DATABAR_EXPANDED) return;
  InterpolateMissingGuards(*this, reversed);
  for (const RowSide side : {kStartSide, kStopSide}) {
    if (!IsStopRequested()) SideAligner(*this, side, reversed).Align();
  }

  double sum = 0;
  int count = 0;
  for (const RowRef& row : m_rows.all) {
    const bool endsKnown =
        row->m_bSideProbed[kStartSide] && (row->m_bSideProbed[kStopSide] || HasFormat(kAddOnFormats));
    if (!endsKnown || row->m_vecUnitIndices.empty()) continue;
    // Kept: the line's length in pixels, the larger of its two extents, rather than its extent across the bars alone.
    // The two agree on every row that crosses the bars at less than 45 degrees, and on a steeper one this is the count
    // of pixels that its runs are measured in, which the scale of the guard re-search must match.
    sum += row->LineLength();
    ++count;
  }
  if (count > 0) m_stats.symbolWidth = MathUtils::round(sum / count);
}

}  // namespace quorvex::qcr
