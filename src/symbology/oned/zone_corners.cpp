// Finds the corners of a decoded symbol from the outermost rows that belong to it.
#include <algorithm>
#include <cstdlib>

#include "bounds/quad_measures.h"
#include "codemodel/geometry.h"
#include "symbology/oned/bar_extent.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;

bool HasAnyGuard(const QCROnedRowDecoder& row) {
  return row.m_nStartGuardUnit != -1 || row.m_nStopGuardUnit != -1 || row.m_bStopConfirmed;
}

bool HasConfirmedGuards(const QCROnedRowDecoder& row) {
  return row.HasBothGuards() && row.m_bStartConfirmed && row.m_bStopConfirmed;
}

// The outer pixel of the guard, or the end of the line.
QVPoint OuterPoint(const QCROnedRowDecoder& row, RowSide side) {
  if (row.GuardUnit(side) == -1) return row.m_ptLine[side];
  const OnedUnit& guard = row.m_pDecoder->Unit(row.GuardUnit(side));
  return side == kStartSide ? row.m_vecRuns[guard.m_nFirstRun].startPoint : row.m_vecRuns[guard.m_nLastRun].endPoint;
}

// The top or the bottom of the symbol, as far as the rows show it.
struct OuterRow {
  const QCROnedRowDecoder* origin = nullptr;  // the decoded row that the search started from
  int y = 0;               // the row's position: rows are laid level, so it is the middle of their line
  std::array<int, 2> x{};  // per side; from left to right once the direction is taken out
  std::vector<OnedRun> reference;

  QVPoint Corner(int side) const { return {x[side], y}; }
};

class CornerFinder {
 public:
  CornerFinder(QCROnedDecoderBase& decoder, int expectedRuns, bool reversed, bool refine)
      : m_decoder(decoder),
        m_area(*decoder.m_inputs.area),
        m_image(decoder.m_inputs.binaryImage),
        m_reversed(reversed),
        m_refine(refine),
        m_runs(std::max(expectedRuns, MeanRunCount())) {}

  ZoneCorners Find() {
    StartAtDecodedRows();
    if (m_refine) {
      ExtendBySimilarity();
    } else {
      ExtendByRunCount();
    }
    if (m_reversed) {
      std::swap(m_top.x[0], m_top.x[1]);
      std::swap(m_bottom.x[0], m_bottom.x[1]);
    }
    StraightenSides();
    QuadEdges edges = QV_Quad(m_top.Corner(0), m_top.Corner(1), m_bottom.Corner(1), m_bottom.Corner(0)).GetEdges();
    if (!m_refine) AdoptAreaEdges(edges);
    if (edges[0].GetMidPoint().y == edges[2].GetMidPoint().y) edges = m_area.GetEdges();
    TrimToGuards(edges);
    return TurnCorners(QV_Quad(edges).GetVertices(), m_reversed);
  }

 private:
  int RunShare(double share) const { return MathUtils::round(share * m_runs); }

  bool CountsForStatistics(const QCROnedRowDecoder& row) const {
    constexpr int kMinEan13Runs = 50;
    return HasAnyGuard(row) && (!m_decoder.HasFormat(BF_EAN_13 | BF_UPC_A) || row.RunCount() >= kMinEan13Runs);
  }

  // Rows measured from widths take the zone fitting's own road, so neither their outermost end points nor their
  // lower run-count bound are needed here.
  int MeanRunCount() const {
    for (const bool confirmedOnly : {true, false}) {
      int sum = 0;
      int count = 0;
      for (const RowRef& row : m_decoder.m_rows.visited) {
        if (!CountsForStatistics(*row) || (confirmedOnly && !HasConfirmedGuards(*row))) continue;
        sum += row->RunCount();
        ++count;
      }
      // A whole number of runs, truncated as the counts are whole; only the shares taken of it below are rounded.
      if (count > 0) return sum / count;
    }
    return 0;
  }

  // An add-on has no stop guard to end its rows, so its width is taken from those that were read completely.
  int AddOnWidth() const {
    int sum = 0;
    int count = 0;
    for (const RowRef& row : m_decoder.m_rows.visited) {
      const std::vector<int>& units = row->m_vecUnitIndices;
      if (!CountsForStatistics(*row) || std::ssize(units) != m_decoder.FragmentSize()) continue;
      const OnedUnit& last = m_decoder.Unit(units.back());
      if (last.m_nScore <= 0) continue;
      const int lastRun = last.m_nLastRun - (last.Range().Count() > 5 ? 2 : 0);
      sum += row->m_vecRuns[lastRun].endPoint.x - row->m_vecRuns[m_decoder.Unit(units[0]).m_nFirstRun].startPoint.x;
      ++count;
    }
    return count > 0 ? sum / count : 0;
  }

  bool WasDecoded(const QCROnedRowDecoder& row) const {
    const auto matched =
        std::ranges::count_if(row.m_vecUnitIndices, [this](int unit) { return m_decoder.Unit(unit).m_nScore > 0; });
    return HasAnyGuard(row) && row.m_bRowConfirmed && row.RunCount() >= RunShare(0.9) &&
           matched > 0.4 * m_decoder.FragmentSize();
  }

  void StartAtDecodedRows() {
    RowList rows = m_decoder.m_rows.visited;
    std::erase_if(rows, [this](const RowRef& row) { return !WasDecoded(*row); });
    // A row that was not decoded shows no guard to trust: the outermost rows then start at their line ends.
    const bool decoded = !rows.empty();
    if (!decoded) rows = m_decoder.m_rows.visited;
    const auto [top, bottom] = std::ranges::minmax(rows, {}, [](const RowRef& row) { return row->m_nRowPos; });
    const auto startAt = [decoded](const QCROnedRowDecoder& row) {
      const auto end = [&](RowSide side) { return decoded ? OuterPoint(row, side).x : row.m_ptLine[side].x; };
      return OuterRow{&row, row.m_nRowPos, {end(kStartSide), end(kStopSide)}, row.m_vecRuns};
    };
    m_top = startAt(*top);
    m_bottom = startAt(*bottom);
  }

  void ExtendByRunCount() {
    const int addOnWidth = m_decoder.HasFormat(kAddOnFormats) ? AddOnWidth() : 0;
    const auto moveTo = [&](OuterRow& outer, const QCROnedRowDecoder& row) {
      outer.y = row.m_nRowPos;
      for (const RowSide side : {kStartSide, kStopSide}) {
        const int x = row.m_ptLine[side].x;
        if (x > 0 && x < m_image.GetCols() - 1) outer.x[side] = x;
      }
      if (addOnWidth > 0) outer.x[kStopSide] = outer.x[kStartSide] + addOnWidth;
    };
    for (const RowRef& row : m_decoder.m_rows.all) {
      if (!HasAnyGuard(*row) || row->RunCount() <= RunShare(0.7) || row->RunCount() >= RunShare(1.3)) continue;
      if (row->m_nRowPos >= m_bottom.y) moveTo(m_bottom, *row);
      if (row->m_nRowPos <= m_top.y) moveTo(m_top, *row);
    }
  }

  static std::span<const OnedRun> RunsBetweenGuards(const QCROnedRowDecoder& row) {
    RunRange range = row.Window();
    if (row.m_nStartGuardUnit != -1) range.first = row.m_pDecoder->Unit(row.m_nStartGuardUnit).m_nFirstRun;
    if (row.m_nStopGuardUnit != -1) range.last = row.m_pDecoder->Unit(row.m_nStopGuardUnit).m_nLastRun;
    return row.HasRuns(range) ? std::span(row.m_vecRuns).subspan(range.first, range.Count())
                              : std::span<const OnedRun>();
  }

  // The window of a confirmed row, when the symbol takes only a part of the zone.
  std::optional<RunRange> NarrowSymbolWindow() const {
    const RowList& rows = m_decoder.m_rows.visited;
    const auto row = std::ranges::find_if(rows, [](const RowRef& candidate) { return HasConfirmedGuards(*candidate); });
    if (row == rows.end()) return std::nullopt;
    const int width = std::abs(OuterPoint(**row, kStopSide).x - OuterPoint(**row, kStartSide).x);
    return width < 0.6 * m_image.GetCols() ? std::optional((*row)->Window()) : std::nullopt;
  }

  void SearchGuardsAgain(OuterRow& outer, RunRange window) const {
    constexpr int kGoodGuardScore = 50;
    const RowRef row = m_decoder.CreateRowDecoderAtScanPosition(outer.y, m_reversed);
    row->m_nFirstRun = std::max(window.first - 5, 0);
    row->m_nLastRun = std::min(window.last + 3, row->RunCount() - 1);
    row->SearchUnits();
    for (const RowSide side : {kStartSide, kStopSide}) {
      const bool confirmed = side == kStartSide ? outer.origin->m_bStartConfirmed : outer.origin->m_bStopConfirmed;
      const int guard = row->GuardUnit(side);
      if (confirmed || guard == -1 || m_decoder.Unit(guard).m_nScore <= kGoodGuardScore) continue;
      outer.x[side] = OuterPoint(*row, side).x;
    }
    const std::span<const OnedRun> runs = RunsBetweenGuards(*row);
    outer.reference.assign(runs.begin(), runs.end());
  }

  // A composite component has about as many runs as the symbol below it, so the runs themselves are compared.
  void ExtendBySimilarity() {
    constexpr int kSameCountSimilarity = 40;
    const std::optional<RunRange> window = NarrowSymbolWindow();
    if (window) {
      SearchGuardsAgain(m_top, *window);
      SearchGuardsAgain(m_bottom, *window);
    }
    const std::array sides = {Line(m_top.Corner(0), m_bottom.Corner(0)), Line(m_top.Corner(1), m_bottom.Corner(1))};
    for (const RowRef& row : m_decoder.m_rows.all) {
      if (!HasAnyGuard(*row) || (row->m_nRowPos > m_top.y && row->m_nRowPos < m_bottom.y)) continue;
      OuterRow& outer = row->m_nRowPos >= m_bottom.y ? m_bottom : m_top;
      // A symbol that fills the zone lays no fresh rows: its outermost decoded rows' whole runs are the references.
      const std::span<const OnedRun> runs = window ? RunsBetweenGuards(*row) : std::span<const OnedRun>(row->m_vecRuns);
      // The options' defaults are the shift tolerance of 0.25, the width tolerance of 0.2 and no end tied; the further
      // count of 2 has no counterpart, as our similarity aligns the runs in one way for every caller.
      const int similarity = QV_BinaryImageProbeLine::GetSimilarityScoreForSegmet(runs, outer.reference);
      // Only the row's position is taken: its corners are where its line meets the sides, just below.
      if (similarity > (runs.size() == outer.reference.size() ? kSameCountSimilarity : kSameBarsSimilarity)) {
        outer.y = row->m_nRowPos;
      }
    }
    for (OuterRow* outer : {&m_top, &m_bottom}) {
      for (const RowSide side : {kStartSide, kStopSide}) {
        QVPoint corner = outer->Corner(side);
        GetLineSegmentsIntersection(Line({0, outer->y}, {m_image.GetCols(), outer->y}), sides[side], corner);
        outer->x[side] = corner.x;
      }
    }
  }

  // A side that leans although the bars are upright has one corner outside the symbol.
  void StraightenSides() {
    constexpr int kMaxLean = 20;
    constexpr int kRunsAcrossBars = 5;
    for (const int side : {0, 1}) {
      const auto [left, right] = std::minmax({m_top.x[side], m_bottom.x[side]});
      const int inner = side == 0 ? right : left;
      if (right - left <= kMaxLean) continue;
      if (QV_BinaryImageProbeLine(m_image, {inner, m_top.y}, {inner, m_bottom.y}).RunCount() >= kRunsAcrossBars)
        continue;
      m_top.x[side] = m_bottom.x[side] = inner;
    }
    const auto [left, right] = std::minmax({m_area.GetEdge(1).GetMidPoint().x, m_area.GetEdge(3).GetMidPoint().x});
    for (OuterRow* outer : {&m_top, &m_bottom}) {
      if (outer->x[0] >= outer->x[1]) outer->x = {left, right};
    }
  }

  int DistanceToEdge(const OuterRow& outer, int edge) const {
    return std::abs(outer.y - m_area.GetEdge(edge).GetMidPoint().y);
  }

  bool IsNearEdge(const OuterRow& outer, int edge) const {
    const int height = std::abs(m_area.GetEdge(0).GetMidPoint().y - m_area.GetEdge(2).GetMidPoint().y);
    return DistanceToEdge(outer, edge) < MathUtils::round((m_decoder.HasFormat(kEanUpcFormats) ? 0.12 : 0.15) * height);
  }

  // Retail formats need 0.9 of the runs. Any of their bits counts: a decoder reads one format at a time here, so that
  // is the format itself.
  bool BarsReachEdge(const OuterRow& outer, int edge) const {
    if (IsNearEdge(outer, edge)) return true;
    const Line inside = m_area.GetEdge(edge).Translated(Direction::Right, MathUtils::trunc(3 * m_area.moduleSize));
    const int runs = QV_BinaryImageProbeLine(m_image, inside).RunCount();
    return runs > RunShare(m_decoder.HasFormat(kEanUpcFormats) ? 0.9 : 0.7) && runs < RunShare(1.3);
  }

  // The rows stop short of the ends of the bars; the located area knows those better. The sides stay at the guards,
  // for only they tell a reading of a part of the area from one of the whole: also when the area lies the other way
  // up and the rows reach both its edges, where taking its sides would put print beyond the guards into the box.
  void AdoptAreaEdges(QuadEdges& edges) const {
    const int farthest = std::max(
        {DistanceToEdge(m_top, 0), DistanceToEdge(m_top, 2), DistanceToEdge(m_bottom, 0), DistanceToEdge(m_bottom, 2)});
    if (farthest >= MathUtils::trunc(MeanEdgePairLength(m_area, 1))) return;
    const int topEdge = DistanceToEdge(m_top, 0) < DistanceToEdge(m_bottom, 0) ? 0 : 2;
    if (BarsReachEdge(m_top, topEdge)) edges[0] = m_area.GetEdge(topEdge);
    if (BarsReachEdge(m_bottom, topEdge + 2)) edges[2] = m_area.GetEdge(topEdge + 2);
  }

  // Rows that were not cut to their guards reach beyond the symbol.
  void TrimToGuards(QuadEdges& edges) const {
    constexpr int kMinSurplus = kRowScale / 10;
    const auto trim = [&edges](bool left, int surplus) {
      const double share = -static_cast<double>(surplus) / kRowScale;
      edges[0].StretchLength(left ? Alignment::Start : Alignment::End, share, StretchMode::ShareOfLength);
      edges[2].StretchLength(left ? Alignment::End : Alignment::Start, share, StretchMode::ShareOfLength);
      edges[left ? 3 : 1] = left ? Line(edges[2].End(), edges[0].Start()) : Line(edges[0].End(), edges[2].Start());
    };
    const OnedUnit& first = m_decoder.FragmentUnit(0);
    const OnedUnit& last = m_decoder.FragmentUnit(m_decoder.FragmentSize() - 1);
    if (first.m_nKind == UnitKind::StartGuard && first.m_nFirstRun > kMinSurplus) trim(!m_reversed, first.m_nFirstRun);
    const int behind = kRowScale - last.m_nLastRun;
    // A stop guard that was only implied, as guards are for a symbol read without them, has no place on the row:
    // trimming by it would cut the box down to nothing.
    if (last.m_nKind == UnitKind::StopGuard && last.Span() > 0 && behind > kMinSurplus) trim(m_reversed, behind);
  }

  QCROnedDecoderBase& m_decoder;
  const QCR_CodeArea& m_area;
  const QVMatrix& m_image;
  const bool m_reversed;
  const bool m_refine;
  const int m_runs;  // of a row through the whole symbol
  OuterRow m_top;
  OuterRow m_bottom;
};

}  // namespace

ZoneCorners QCROnedDecoderBase::ProbeRowsBetweenEdges(int expectedRuns, bool reversed, bool refine) {
  // Kept: without a located area there are neither vertices nor edges to take the corners from, so no corners are
  // given; a decoder always has one when it reaches here, and the guard only keeps a bare decoder from failing.
  if (!ResultArea()) return {};
  // Without a visited row there are no outermost rows to take the corners from.
  if (m_nonStandard.enabled || m_rows.visited.empty()) return ResultArea()->GetVertices();
  if (m_rows.fromWidths) return FitCornersToMeasuredRows(*this, reversed);
  return CornerFinder(*this, expectedRuns, reversed, refine).Find();
}

}  // namespace quorvex::qcr
