#include "bounds/databar/databar_stacked_search.h"

#include <algorithm>

namespace quorvex::qcr {
namespace {

// Moves edge 1 or 3 of the quadrilateral past the finders that stick out there; true when there are any.
bool WidenOverHits(QV_Quad& quad, int edge, const DataBarFinderHits& hits) {
  const LineSide outside = quad.IsClockWise() ? LineSide::Left : LineSide::Right;
  int distance = 0;
  for (const DataBarFinderHit& hit : hits) {
    const QVPoint point = edge == 1 ? hit.endPoint : hit.startPoint;
    if (quad.GetEdge(edge).CalcPointPositionStatus(point) != outside) continue;
    distance = std::max(distance, MathUtils::trunc(quad.GetEdge(edge).CalcAbsDistanceToPoint(point) + hit.moduleSize));
  }
  quad.TranslateEdge(edge, EdgeMove::Outward, distance);
  return distance > 0;
}

bool IsSameHit(const DataBarFinderHit& found, const DataBarFinderHit& known) {
  const float tolerance = 3 * found.runModuleSize;
  return found.kind == known.kind && found.value == known.value && found.startsWithSpace == known.startsWithSpace &&
         HaveSimilarModules(found.runModuleSize, known.runModuleSize) &&
         std::abs(found.startPosition - known.startPosition) <= tolerance &&
         std::abs(found.endPosition - known.endPosition) <= tolerance;
}

class StackedRowSearch {
 public:
  StackedRowSearch(const QVMatrix& image, const DataBarScanFrame& frame,
                   const std::function<bool(const QV_Quad&)>& looksLinear, DataBarFinderHits& hits)
      : m_image(image),
        m_frame(frame),
        m_looksLinear(looksLinear),
        m_hits(hits),
        m_row(frame.Quad()),
        m_module(MeanHitModuleSize(hits)),
        m_step(std::max(2, MathUtils::trunc(2 * m_module))) {
    // Where the row was cut short, the next one is likely to be so too, so its prolongations are searched first.
    const auto tryFirst = [this](ProbeLineKind kind) {
      std::ranges::stable_partition(m_order, [kind](ProbeLineKind other) { return other == kind; });
    };
    // Edge 3 is widened before edge 1 so that the two partitions leave the forward lines first when both move; moving
    // one edge leaves the other's line as it is until the quadrilateral is rebuilt, so the widths come out the same.
    if (WidenOverHits(m_row, 3, hits)) tryFirst(ProbeLineKind::Backward);
    if (WidenOverHits(m_row, 1, hits)) tryFirst(ProbeLineKind::Forward);
    m_row.InitQuad();
  }

  StackedRows Run(int knownHeight) {
    constexpr float kMaxAspectRatio = 16.7f;
    // The classifier searches further rows only once it holds hits, so there is no case without any to answer.
    if (MeanWidth(m_row) > kMaxAspectRatio * MeanHeight(m_row)) return {};
    StackedRows rows{.rowHeight = knownHeight > 0 ? knownHeight : MathUtils::round(MeanHeight(m_row))};

    const std::optional<QV_Quad> below = FindStrip(2, rows.rowHeight);
    std::optional<QV_Quad> above = FindStrip(0, rows.rowHeight);
    if (below && above) above->ReorderVertices(2);
    if (below) rows.beyondEdge2 = SearchStrip(*below);
    if (above) rows.beyondEdge0 = SearchStrip(*above);
    return rows;
  }

 private:
  int CountRuns(int edge, EdgeMove move, int distance) const {
    return QV_BinaryImageProbeLine(m_image, m_row.GetTranslatedEdge(edge, move, distance)).RunCount();
  }

  // A separator between two rows is never as wide as four steps.
  bool IsBlankBeyond(int edge) const {
    constexpr int kLines = 6, kBlankLines = 4;
    const int runsInside = CountRuns(edge, EdgeMove::Inward, m_step);
    int blank = 0;
    for (int line = 1; line <= kLines && blank < kBlankLines; ++line) {
      blank = CountRuns(edge, EdgeMove::Outward, line * m_step) < 0.1 * runsInside ? blank + 1 : 0;
    }
    return blank == kBlankLines;
  }

  // The tallest place for another row beyond the edge that lies in the image.
  std::optional<QV_Quad> FindStrip(int edge, int rowHeight) const {
    constexpr int kSeparatorModules = 4, kMinReachModules = 12, kRowModules = 32;
    if (IsBlankBeyond(edge)) return std::nullopt;
    const bool measured = m_module > 0;
    const float separator = measured ? kSeparatorModules * m_module : 0.1f * rowHeight;
    const int minReach = MathUtils::trunc(measured ? kMinReachModules * m_module : 0.9f * rowHeight);
    const int maxReach = measured ? std::max(rowHeight, MathUtils::trunc(kRowModules * m_module)) : minReach;
    for (int reach = maxReach; reach >= minReach; reach -= m_step) {
      QV_Quad strip = m_row;
      strip.TranslateEdge(edge + 2, EdgeMove::Inward, MathUtils::trunc(separator + MeanHeight(m_row)));
      strip.TranslateEdge(edge, EdgeMove::Outward, reach);
      strip.InitQuad();
      if (strip.IsConvex() && !strip.IsOutOfBounds(m_image.GetCols(), m_image.GetRows())) return strip;
    }
    return std::nullopt;
  }

  int SliceHeight() const {
    int height = m_module > 0.1f ? MathUtils::trunc(10 * m_module) : 20;
    const int rowHeight = MathUtils::trunc(m_row.GetEdge(2).CalcAbsDistanceToPoint(m_row.GetEdge(0).GetMidPoint()));
    if (rowHeight > 0) height = std::min(height, rowHeight);
    return std::max(1, height);
  }

  std::optional<DataBarFinderHit> SearchStrip(const QV_Quad& strip) {
    const int stripHeight = MathUtils::trunc(MeanHeight(strip)), sliceHeight = SliceHeight();
    const int slices = MathUtils::trunc((stripHeight + 0.2 * sliceHeight) / sliceHeight);
    for (int i = 0; i < slices; ++i) {
      QV_Quad slice = strip;
      slice.TranslateEdge(0, EdgeMove::Inward, i * sliceHeight);
      if (i < stripHeight / sliceHeight) {
        slice.SetEdge(2, strip.GetTranslatedEdge(0, EdgeMove::Inward, (i + 1) * sliceHeight));
      }
      slice.InitQuad();
      if (const auto hit = SearchSlice(slice)) return hit;
    }
    return std::nullopt;
  }

  // The first new finder of the slice, when the new and the known ones make a symbol.
  std::optional<DataBarFinderHit> SearchSlice(const QV_Quad& slice) {
    DataBarFinderHits found;
    if (m_looksLinear(slice)) m_frame.SearchFindersBetweenEdges(slice.GetEdge(0), slice.GetEdge(2), m_order, found);
    std::erase_if(found, [this](const DataBarFinderHit& hit) {
      return std::ranges::any_of(m_hits, [&](const DataBarFinderHit& known) { return IsSameHit(hit, known); });
    });
    if (found.empty()) return std::nullopt;

    DataBarFinderHits all = found;
    all.insert(all.end(), m_hits.begin(), m_hits.end());
    float confidence = 0;
    if (!GroupFinderHits(all, confidence).Found()) return std::nullopt;
    m_hits.insert(m_hits.end(), found.begin(), found.end());
    return found.front();
  }

  const QVMatrix& m_image;
  const DataBarScanFrame& m_frame;
  const std::function<bool(const QV_Quad&)>& m_looksLinear;
  DataBarFinderHits& m_hits;
  QV_Quad m_row;  // the frame, widened over its finders
  // The plain mean of the hits' module sizes: MeanHitModuleSize passes over hits without one, but a finder is
  // accepted only when some members of its chain were counted, and their sizes are positive, so every hit has one.
  float m_module;
  int m_step;
  std::array<ProbeLineKind, 3> m_order = {ProbeLineKind::Base, ProbeLineKind::Forward, ProbeLineKind::Backward};
};

}  // namespace

StackedRows SearchStackedRow(const QVMatrix& binaryImage, const DataBarScanFrame& frame, int knownHeight,
                             const std::function<bool(const QV_Quad&)>& looksLinear, DataBarFinderHits& hits) {
  return StackedRowSearch(binaryImage, frame, looksLinear, hits).Run(knownHeight);
}

}  // namespace quorvex::qcr
