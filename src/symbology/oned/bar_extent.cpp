#include "symbology/oned/bar_extent.h"

#include <algorithm>
#include <cstdlib>

#include "codemodel/geometry.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;
using BarExtentProfile = std::vector<OnedRun>;

Line LineOf(const QCROnedRowDecoder& row) { return {row.m_ptLine[kStartSide], row.m_ptLine[kStopSide]}; }

// Moves a line sideways in ever smaller steps for as long as it shows the same bars.
class LineWalker {
 public:
  LineWalker(const QVMatrix& image, float shiftTolerance, int firstRunColor)
      : m_image(image), m_options{.shiftTolerance = shiftTolerance}, m_firstRunColor(firstRunColor) {}

  BarExtentProfile ProfileOf(const Line& line) const {
    ScanParameters parameters(m_image, line);
    parameters.firstRunColor = m_firstRunColor;
    return std::move(QV_BinaryImageProbeLine(parameters).GetSegmentInfoVector());
  }

  // Our similarity reads the runs' colours and pixel lengths only, so profiles need no normalising first. Only the
  // shift tolerance is set: the width tolerance of 0.2 and the free anchor (neither end tied) are the options'
  // defaults. The further count of 2 that goes with them has no counterpart: our similarity aligns the runs in one way
  // for every caller, so there is nothing to pass it.
  int Similarity(const BarExtentProfile& reference, const Line& line) const {
    return QV_BinaryImageProbeLine::GetSimilarityScoreForSegmet(reference, ProfileOf(line), m_options);
  }

  // True when any step was taken.
  bool Walk(Line& line, const BarExtentProfile& reference, Direction direction, int& step, int minStep) const {
    bool moved = false;
    do {
      const Line next = line.Translated(direction, step);
      // A line of no length cannot move: it ends the walk rather than taking the same place for ever.
      if (Similarity(reference, next) < kSameBarsSimilarity || (next == line && step >= minStep)) {
        step /= 2;
      } else {
        line = next;
        moved = true;
      }
    } while (step >= minStep);
    return moved;
  }

 private:
  const QVMatrix& m_image;
  QV_BinaryImageProbeLine::SimilarityOptions m_options;
  int m_firstRunColor;
};

// Fits the top and the bottom of a DataBar symbol, starting from the outermost rows that show its finders.
class DataBarFitter {
 public:
  DataBarFitter(const QCROnedDecoderBase& decoder, bool reversed, bool strict)
      : m_decoder(decoder),
        m_area(*decoder.m_inputs.area),
        m_walker(decoder.m_inputs.binaryImage, 0.4f, kPaper),
        m_up(reversed ? Direction::Right : Direction::Left),
        m_strict(strict),
        m_stacked(decoder.HasFormat(BF_GS1_DATABAR_STACKED | BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL |
                                    BF_GS1_DATABAR_EXPANDED_STACKED)) {
    FindOuterFinderValues();
    int angle = (m_area.GetEdge(2).GetAngle() + 180) % 360;
    // A level bottom edge may have been laid on its own: the corners tell how the area leans.
    if (angle == 0) angle = Line(m_area.GetVertex(3), m_area.GetVertex(2)).GetAngle();
    m_upsideDown = std::abs(angle - 180) <= kMaxTilt;
    const int tilt = m_upsideDown ? angle - 180 : angle > 180 ? angle - 360 : angle;
    m_tilt = std::abs(tilt) >= 2 && std::abs(tilt) <= kMaxTilt ? tilt : 0;
  }

  struct Fitted {
    ZoneCorners corners;
    Line firstRow;  // the row that the top was found from
  };

  // From the top left of the image on; nothing when no row shows the symbol.
  std::optional<Fitted> Fit() const {
    for (const RowRef& row : m_decoder.m_rows.byPosition) {
      const std::optional<Line> top = CanStartTop(*row) ? FindTop(*row) : std::nullopt;
      if (!top) continue;
      // The area's own corners stand wherever no line is found or a line runs parallel to a side: the bottom of a
      // stacked symbol whose lower rows show neither outer finder keeps the area's bottom, not a stale point.
      ZoneCorners corners = TurnCorners(m_area.GetVertices(), m_upsideDown);
      CutAtSides(*top, corners[0], corners[1]);
      if (const std::optional<Line> bottom = FindBottom()) CutAtSides(*bottom, corners[3], corners[2]);
      return Fitted{corners, LineOf(*row)};
    }
    return std::nullopt;
  }

 private:
  static constexpr int kMaxTilt = 5;

  void FindOuterFinderValues() {
    bool found = false;
    for (const int index : m_decoder.m_zoneUnits.fragment) {
      const OnedPattern& best = m_decoder.Unit(index).Best();
      // DataBar Limited has no finders; its outer characters serve.
      if (best.m_nElementCount != kDataBarFinderRuns && m_decoder.FragmentSize() != 3) continue;
      if (!found) m_firstValue = best.m_nFinderValue;
      m_lastValue = best.m_nFinderValue;
      found = true;
    }
  }

  int ValueOf(const QCROnedRowDecoder& row, RowSide side) const {
    return m_decoder.Unit(row.GuardUnit(side)).Best().m_nFinderValue;
  }

  bool CanStartTop(const QCROnedRowDecoder& row) const {
    constexpr int kMaxRunsBeforeFinder = 16;
    if (!row.HasBothGuards()) return false;
    const bool startFits = ValueOf(row, kStartSide) == m_firstValue;
    const bool whole = startFits && ValueOf(row, kStopSide) == m_lastValue &&
                       m_decoder.Unit(row.m_nStartGuardUnit).m_nFirstRun < kMaxRunsBeforeFinder;
    if (!whole && !m_stacked) return false;
    const bool isShort = LineOf(row).GetRealLength() < 0.6 * m_decoder.m_inputs.binaryImage.GetCols();
    return !m_strict || (startFits && (!isShort || ValueOf(row, kStartSide) == ValueOf(row, kStopSide)));
  }

  std::optional<Line> FindTop(const QCROnedRowDecoder& row) const {
    constexpr int kRelatedSimilarity = 50;
    Line line = LineOf(row);
    if (m_strict) {
      // A row of the composite component above the symbol does not go on below.
      const Line below = line.Translated(Opposite(m_up), MathUtils::trunc(2 * m_area.moduleSize));
      if (m_walker.Similarity(m_walker.ProfileOf(Tilted(line)), below) < kRelatedSimilarity) return std::nullopt;
    }
    return WalkToEnd(line, m_up) || m_strict ? std::optional(line) : std::nullopt;
  }

  std::optional<Line> FindBottom() const {
    for (auto row = m_decoder.m_rows.byPosition.rbegin(); row != m_decoder.m_rows.byPosition.rend(); ++row) {
      if (!(*row)->HasBothGuards()) continue;
      const bool startFits = ValueOf(**row, kStartSide) == m_firstValue;
      const bool stopFits = ValueOf(**row, kStopSide) == m_lastValue;
      if (m_stacked ? !startFits && !stopFits : !startFits || !stopFits) continue;
      Line line = LineOf(**row);
      WalkToEnd(line, Opposite(m_up));
      return line;
    }
    return std::nullopt;
  }

  Line Tilted(Line line) const {
    if (m_tilt != 0) line.Rotate(Alignment::Middle, m_tilt);
    return line;
  }

  // A tilted symbol is followed to its end first with the level line, then with a tilted one.
  bool WalkToEnd(Line& line, Direction direction) const {
    const Line origin = line;
    const int halfHeight = MathUtils::round(m_area.GetEdge(0).CalcAbsDistanceToPoint(m_area.GetEdge(3).GetMidPoint()));
    int step = MathUtils::round(0.4 * halfHeight);
    const bool moved = m_walker.Walk(line, m_walker.ProfileOf(origin), direction, step, 2);
    if (m_tilt == 0) return moved;
    line = Tilted(line);
    step *= 4;
    return m_walker.Walk(line, m_walker.ProfileOf(Tilted(origin)), direction, step, 2) || moved;
  }

  void CutAtSides(const Line& line, QVPoint& left, QVPoint& right) const {
    GetLineSegmentsIntersection(line, m_area.GetEdge(m_upsideDown ? 1 : 3), left);
    GetLineSegmentsIntersection(line, m_area.GetEdge(m_upsideDown ? 3 : 1), right);
  }

  const QCROnedDecoderBase& m_decoder;
  const QCR_CodeArea& m_area;
  const LineWalker m_walker;
  const Direction m_up;
  const bool m_strict;
  const bool m_stacked;
  bool m_upsideDown = false;
  int m_tilt = 0;
  int m_firstValue = -1;
  int m_lastValue = -1;
};

// An area that is much longer than the row ends one character beyond the row's ends. The corners are those of the
// result, in reading order, so its first edge is the one that is measured.
ZoneCorners TrimToRow(const ZoneCorners& corners, const Line& row, float moduleSize, int imageWidth) {
  constexpr int kCharacterModules = 15;
  QV_Quad quad(corners);
  if (quad.GetEdge(0).GetRealLength() <= 1.5 * row.GetRealLength()) return corners;
  const float margin = kCharacterModules * moduleSize;
  const int left = std::max(0, MathUtils::trunc(static_cast<float>(std::min(row.Start().x, row.End().x)) - margin));
  const int right = std::min(imageWidth, std::max(row.Start().x, row.End().x) + MathUtils::round(margin));
  const auto moveEdge = [&quad](int edge, int x) {
    quad.MutableEdge(edge).Translate({x - quad.GetEdge(edge).GetMidPoint().x, 0});
  };
  const bool firstOnRight = quad.GetEdge(1).GetMidPoint().x > quad.GetEdge(3).GetMidPoint().x;
  moveEdge(firstOnRight ? 1 : 3, right);
  moveEdge(firstOnRight ? 3 : 1, left);
  // Sides that no longer meet the top and bottom leave the corners as fitted.
  return quad.InitQuad() ? quad.GetVertices() : corners;
}

}  // namespace

ZoneCorners TurnCorners(const ZoneCorners& corners, bool turned) {
  return turned ? ZoneCorners{corners[2], corners[3], corners[0], corners[1]} : corners;
}

ZoneCorners FitCornersToMeasuredRows(const QCROnedDecoderBase& decoder, bool reversed) {
  const ZoneCorners located = TurnCorners(decoder.ResultArea()->GetVertices(), reversed);
  // Fewer than two measured rows give nothing to walk from.
  if (decoder.m_rows.all.size() < 2) return located;
  Line top = LineOf(*decoder.m_rows.all[0]);
  Line bottom = LineOf(*decoder.m_rows.all[1]);
  const int offset = MathUtils::round(top.CalcDistanceToPoint(bottom.GetMidPoint()));
  // Read backwards, the rows run right to left and the second lies on the first one's left: taken the other way
  // round, both walks still go outwards and the corners begin at the bottom row's first point. Kept so rather than
  // turning the forward corners for the reversed flag: the rows already run backwards, and turning them again would
  // mirror the quadrilateral, where the fit between the area's sides gives it the same turn as the located area.
  if (offset < 0) std::swap(top, bottom);
  const int minStep = std::min(MathUtils::round(0.05 * std::abs(offset)), 2);
  if (minStep == 0) return located;

  const LineWalker walker(decoder.RowImage(), 0.25f, QV_BinaryImageProbeLine::kAnyColor);
  for (const auto& [line, outward] : {std::pair(&top, Direction::Left), std::pair(&bottom, Direction::Right)}) {
    int step = MathUtils::round(0.4 * std::abs(offset));
    walker.Walk(*line, walker.ProfileOf(*line), outward, step, minStep);
  }
  return {top.Start(), top.End(), bottom.End(), bottom.Start()};
}

// The corners are returned rather than written over a caller's quadrilateral, so no corner keeps a value from before
// the call: where no line is found it is the located area's own, turned for a reversed read.
ZoneCorners QCROnedDecoderBase::FitZoneToBars(bool reversed, bool strict) {
  // Without a located area there are no sides to fit against.
  if (!ResultArea()) return {};
  if (m_rows.fromWidths) return FitCornersToMeasuredRows(*this, reversed);
  const auto fitted = DataBarFitter(*this, reversed, strict).Fit();
  if (!fitted) return TurnCorners(m_inputs.area->GetVertices(), reversed);
  return TrimToRow(TurnCorners(fitted->corners, reversed), fitted->firstRow, m_inputs.area->moduleSize,
                   m_inputs.binaryImage.GetCols());
}

}  // namespace quorvex::qcr
