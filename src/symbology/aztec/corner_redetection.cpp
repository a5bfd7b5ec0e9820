// The central row and column of a full-range symbol alternate from edge to edge, so their modules can be counted off.
#include <algorithm>

#include "codemodel/geometry.h"
#include "platform/core/quad.h"
#include "symbology/aztec/pitch_search.h"
#include "symbology/aztec/sampler.h"

namespace quorvex::qcr {

using codec::aztec::FindBestFanLine;
using codec::aztec::GridLine;
using codec::aztec::ModeReading;
using codec::aztec::RunSelection;

namespace {

// One end of a central line.
struct LineEnd {
  QVPoint edge;         // Where the last module lies, extrapolated when damage hides it.
  QVPointF lastModule;  // The centre of the outermost module that was counted,
  int modulesOut;       // and how many modules that is from the symbol's centre.
};

class CentralLine {
 public:
  CentralLine(const GridLine& line, int axis, QVPoint centre)
      : m_runs(line.probe.GetSegmentInfoVector()), m_pitch(line.pitch), m_axis(axis), m_centre(centre) {
    if (m_runs.back().color == kPaper) m_runs = m_runs.first(m_runs.size() - 1);
    const auto isPastCentre = [&](const SegmentInfo& run) { return run.endPoint[axis] > centre[axis]; };
    m_centreRun = static_cast<int>(std::ranges::find_if(m_runs, isPastCentre) - m_runs.begin());
  }

  // Counts up to `radius` modules from the centre, and stops at the last dark one before a run that is too long.
  std::optional<LineEnd> findEnd(int step, int radius) const {
    if (m_centreRun == 0 || !hasRun(m_centreRun)) return std::nullopt;
    int last = m_centreRun - step;
    while (hasRun(last + step) && m_runs[last + step].length <= 2 * m_pitch) last += step;
    const bool isCutShort = hasRun(last + step);
    if (isCutShort && hasRun(last) && m_runs[last].color == kPaper) last -= step;
    if ((last - m_centreRun) * step >= radius) last = m_centreRun + step * radius;
    if (!hasRun(last)) return std::nullopt;

    const SegmentInfo& module = m_runs[last];
    LineEnd end{m_centre, MidPoint(ToFloat(module.startPoint), ToFloat(module.endPoint)), (last - m_centreRun) * step};
    end.edge[m_axis] =
        MathUtils::trunc(end.lastModule[m_axis] + step * MathUtils::round((radius - end.modulesOut) * m_pitch));
    return end;
  }

 private:
  bool hasRun(int index) const { return index >= 0 && index < std::ssize(m_runs); }

  std::span<const SegmentInfo> m_runs;
  float m_pitch;
  int m_axis;
  QVPoint m_centre;
  int m_centreRun = 0;
};

// Clockwise in the image from the right, like the sides of the mode ring.
using LineEnds = std::array<LineEnd, 4>;

std::optional<LineEnds> MeasureCentralLines(const QVMatrix& binary, const ModeReading& mode) {
  const QuadPoints& ring = mode.ring.corners;
  const QVPoint centre = (ring[0] + ring[1] + ring[2] + ring[3]) / 4;
  const QVPoint lastPixel{binary.GetCols() - 1, binary.GetRows() - 1};
  LineEnds ends;
  for (const int axis : {0, 1}) {
    QVPoint from = centre;
    QVPoint to = centre;
    from[axis] = 0;
    to[axis] = lastPixel[axis];
    const auto line = FindBestFanLine(binary, {from, to}, mode.moduleSize, 1 - axis, RunSelection::Middle);
    if (!line) return std::nullopt;
    for (const int step : {1, -1}) {
      auto end = CentralLine(*line, axis, centre).findEnd(step, mode.format.dimension() / 2);
      if (!end) return std::nullopt;
      end->edge[axis] = std::clamp(end->edge[axis], 0, lastPixel[axis]);
      ends[axis + (step > 0 ? 0 : 2)] = *end;
    }
  }
  return ends;
}

}  // namespace

std::optional<AztecSamplerResult> AztecSampler::RedetectCorners(const AztecSamplerResult& symbol) const {
  constexpr QuadPointsF kTowardsSide = {{{0, -1}, {1, 0}, {0, 1}, {-1, 0}}};
  const auto ends = MeasureCentralLines(m_binaryImage, symbol.mode);
  if (!ends) return std::nullopt;

  const float middle = symbol.dimensionX / 2.0f;
  QuadEdges sides = QV_Quad(symbol.corners()).GetEdges();
  QuadPointsF inGrid;
  QuadPointsF inImage;
  for (int side = 0; side < 4; ++side) {
    // The corners stand in the symbol's order, so which side of the image each edge of the quadrilateral lies on
    // follows from the orientation and the mirror image. Moving the edge from the second corner to the third through
    // the right end of the row whatever the pose puts the quadrilateral right for one pose only: in the others the
    // retry's corners land two modules and more away from the symbol's.
    const int ringSide = (symbol.mode.orientation + side) % 4;
    const LineEnd& end = (*ends)[symbol.mirrored ? 3 - ringSide : ringSide];
    sides[side].TranslateToPoint(end.edge, Alignment::Middle);
    inGrid[side] = QVPointF{middle, middle} + kTowardsSide[side] * end.modulesOut;
    inImage[side] = end.lastModule;
  }

  // Each new corner is the crossing of the two moved edges through the old one, so the corners keep the order of
  // those found at first, as the retry along the grid lines keeps it too; handed on one place further, a symbol read
  // on this retry would report its corners turned by a quarter against the same symbol read at once.
  QuadPoints corners;
  for (int i = 0; i < 4; ++i) {
    corners[i] = IntersectLineSegments(sides[i], sides[(i + 3) % 4]).value_or(sides[i].GetMidPoint());
  }
  // Only the corner next to the second one found is tested against the image's left border.
  if (corners[1].x < 0) return std::nullopt;
  AztecSamplerResult result(corners, symbol.mode, symbol.mirrored);
  result.transform = QVTransform::GetPerspectiveTransform(inGrid, inImage);
  return result;
}

}  // namespace quorvex::qcr
