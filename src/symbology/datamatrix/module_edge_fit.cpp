#include "symbology/datamatrix/module_edge_fit.h"

#include <array>
#include <vector>

#include "platform/analysis/line_fit.h"
#include "symbology/twod/module_sampler.h"

namespace quorvex::codec::datamatrix {
namespace {

enum Edge { kTop, kRight, kBottom, kLeft };

// How far each edge of the outline lies inside the symbol, in modules.
using Insets = std::array<float, 4>;
constexpr float kOnCentreLine = 0.5f;

std::optional<Matrix3> TransformOnto(const QV_Quad& outline, SymbolSize size, const Insets& insets) {
  return QVTransform::GetPerspectiveTransform(
      RectangleCorners(insets[kLeft], insets[kTop], size.columns - insets[kRight], size.rows - insets[kBottom]),
      ToFloat(outline.GetVertices()));
}

// The first and the last pixel of a run, along one axis.
struct Span {
  int Length() const { return high - low + 1; }

  int low;
  int high;
};

// Where one module of a timing side begins and ends across the side, as far as that is known.
struct TimingRecord {
  QVPoint point;
  std::optional<int> outer;
  std::optional<int> inner;
};

// Finds points on the centre line of the modules along one edge.
class EdgeProbe {
 public:
  EdgeProbe(const QVMatrix& image, Edge edge, float moduleSize)
      : m_image(image),
        m_edge(edge),
        m_along(edge == kTop || edge == kBottom ? 0 : 1),
        m_across(1 - m_along),
        m_outsideIsHigh(edge == kRight || edge == kBottom),
        m_searchLength(MathUtils::round(2 * moduleSize)),
        m_runLimit(MathUtils::round(1.5f * moduleSize)) {}

  std::vector<QVPoint> FindCentres(const Matrix3& transform, SymbolSize size) const {
    // Timing sides are entered from their outer border, and from their end at the finder pattern, which is dark.
    const std::array<float, 4> positionAcross = {0, 1.0f * size.columns, size.rows - kOnCentreLine, kOnCentreLine};
    const int count = m_along == 0 ? size.columns : size.rows;
    std::vector<QVPoint> starts;
    for (int i = 0; i < count; ++i) {
      QVPointF module;
      module[m_along] = (m_along == 0 ? i : count - 1 - i) + kOnCentreLine;
      module[m_across] = positionAcross[m_edge];
      starts.push_back(RoundPoint(transform.Map(module)));
    }
    return m_edge == kBottom || m_edge == kLeft ? FindSolidCentres(starts) : FindTimingCentres(starts);
  }

 private:
  static int ColourOfTimingModule(size_t index) { return index % 2 == 0 ? kInk : kPaper; }

  bool HasColour(QVPoint pixel, int colour) const { return m_image.GetPixelOr(pixel, -1) == colour; }
  bool IsOneModule(const std::optional<Span>& run) const { return run && run->Length() < m_runLimit; }

  std::optional<Span> WalkColourRun(QVPoint start, int colour, int axis) const {
    if (!HasColour(start, colour)) return std::nullopt;
    const auto walk = [&](int step) {
      QVPoint pixel = start;
      for (int i = 0; i < m_searchLength && HasColour(pixel, colour); ++i) pixel[axis] += step;
      return pixel[axis] - step;
    };
    return Span{walk(-1), walk(1)};
  }

  // Of two middle pixels, the outer one.
  QVPoint CentreAcross(QVPoint point, Span run) const {
    point[m_across] = (run.low + run.high + m_outsideIsHigh) / 2;
    return point;
  }

  // Where the data next to it is light, the solid line is one module thick.
  std::vector<QVPoint> FindSolidCentres(const std::vector<QVPoint>& starts) const {
    std::vector<QVPoint> centres;
    for (const QVPoint start : starts) {
      const auto run = WalkColourRun(start, kInk, m_across);
      if (IsOneModule(run)) centres.push_back(CentreAcross(start, *run));
    }
    return centres;
  }

  std::vector<QVPoint> FindTimingCentres(const std::vector<QVPoint>& starts) const {
    std::vector<TimingRecord> records;
    for (size_t i = 0; i < starts.size(); ++i)
      records.push_back(MeasureTimingModule(starts[i], ColourOfTimingModule(i)));
    constexpr int kMaxRounds = 32;
    for (int round = 0; round < kMaxRounds && BorrowEndsFromNeighbours(records);) ++round;

    std::vector<QVPoint> centres;
    for (const TimingRecord& record : records) {
      if (IsOneModule(SpanOf(record))) centres.push_back(CentreAcross(record.point, *SpanOf(record)));
    }
    return centres;
  }

  // The point itself when it suits, else the first of its eight neighbours that does.
  template <typename Suits>
  static std::optional<QVPoint> AtOrBeside(QVPoint point, Suits suits) {
    if (suits(point)) return point;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (suits(point + QVPoint(dx, dy))) return point + QVPoint(dx, dy);
      }
    }
    return std::nullopt;
  }

  TimingRecord MeasureTimingModule(QVPoint start, int colour) const {
    if (!m_image.isValidPoint(start)) return {};
    const auto isInModule = [&](QVPoint pixel) { return IsOneModule(WalkColourRun(pixel, colour, m_along)); };
    auto point = AtOrBeside(start, [&](QVPoint pixel) { return HasColour(pixel, colour); });
    // A light point may still lie in the quiet zone.
    if (point && colour == kPaper) point = AtOrBeside(*point, isInModule);
    if (!point || !isInModule(*point)) return {};

    const Span along = *WalkColourRun(*point, colour, m_along);
    (*point)[m_along] = (along.low + along.high) / 2;
    const auto across = WalkColourRun(*point, colour, m_across);
    if (!across) return {};
    return {*point, m_outsideIsHigh ? across->high : across->low, m_outsideIsHigh ? across->low : across->high};
  }

  std::optional<Span> SpanOf(const TimingRecord& record) const {
    if (!record.outer || !record.inner) return std::nullopt;
    return m_outsideIsHigh ? Span{*record.inner, *record.outer} : Span{*record.outer, *record.inner};
  }

  // A dark module may run on into the data, and a light one always runs on into the quiet zone. Its neighbours, being
  // of the other colour, show where it ends. True when anything has changed.
  bool BorrowEndsFromNeighbours(std::vector<TimingRecord>& records) const {
    bool changed = false;
    for (size_t i = 0; i < records.size(); ++i) {
      const bool dark = ColourOfTimingModule(i) == kInk;
      if (IsOneModule(SpanOf(records[i])) || (!dark && !records[i].inner)) continue;
      const auto end = dark ? &TimingRecord::inner : &TimingRecord::outer;
      std::optional<int> borrowed = i > 0 ? records[i - 1].*end : std::nullopt;
      if (!borrowed && i + 1 < records.size()) borrowed = records[i + 1].*end;
      if (!borrowed || borrowed == records[i].*end) continue;
      records[i].*end = borrowed;
      changed = true;
    }
    return changed;
  }

  const QVMatrix& m_image;
  const Edge m_edge;
  const int m_along;
  const int m_across;
  const bool m_outsideIsHigh;
  const int m_searchLength;
  const int m_runLimit;
};

std::optional<QV_LineSegmentEnhanced> FitLineWithoutOutliers(std::vector<QVPoint> points, float tolerance) {
  constexpr int kMaxFits = 3;
  constexpr size_t kMinPoints = 3;
  std::optional<QV_LineSegmentEnhanced> line;
  for (int fit = 0; fit < kMaxFits; ++fit) {
    line = QVLineSegmentAlgorithm::FitLine(points);
    if (!line || std::erase_if(points, [&](QVPoint p) { return line->CalcAbsDistanceToPoint(p) > tolerance; }) == 0)
      break;
  }
  return points.size() >= kMinPoints ? line : std::nullopt;
}

}  // namespace

std::optional<Matrix3> FitEdgesToModules(const QVMatrix& binaryImage, QV_Quad& outline, SymbolSize size) {
  const float moduleSize =
      (outline.GetEdge(kTop).GetRealLength() / size.columns + outline.GetEdge(kRight).GetRealLength() / size.rows) / 2;
  Insets insets{};
  const auto fitEdges = [&](const Insets& assumed, std::initializer_list<Edge> edges) {
    const auto transform = TransformOnto(outline, size, assumed);
    if (!transform) return;
    for (const Edge edge : edges) {
      const std::vector<QVPoint> centres = EdgeProbe(binaryImage, edge, moduleSize).FindCentres(*transform, size);
      const auto line = FitLineWithoutOutliers(centres, moduleSize / 2);
      if (!line) continue;
      outline.SetEdge(edge, *line);
      insets[edge] = kOnCentreLine;
    }
    outline.InitQuad();
  };
  fitEdges({}, {kBottom, kLeft});
  fitEdges({0, 0, kOnCentreLine, kOnCentreLine}, {kTop, kRight});
  return TransformOnto(outline, size, insets);
}

}  // namespace quorvex::codec::datamatrix
