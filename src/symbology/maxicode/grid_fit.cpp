/*
 * Finds the four borders of a MaxiCode symbol around its bullseye and derives how to bring the
 * symbol upright. For each side a line with the estimated tilt starts some pitches from the centre
 * and moves outwards in search of the end of the ink; neighbouring lines are then intersected to
 * give the corners. Without any tilt the result is a plain crop, otherwise a perspective transform
 * onto the image frame.
 */
#include "symbology/maxicode/grid_fit.h"

#include <algorithm>

#include "codemodel/geometry.h"
#include "platform/analysis/probe_line.h"
#include "symbology/maxicode/grid_tilts.h"
#include "symbology/twod/module_sampler.h"

namespace quorvex::codec::maxicode {
namespace {

// A line across the whole image that travels from near the bullseye towards one border of the symbol.
class BorderLine {
 public:
  // It moves along `axis`, and starts `pitches` from the centre; their sign is its direction.
  BorderLine(const QVMatrix& binary, QVPoint centre, ModulePitch pitch, int axis, int pitches, int tilt)
      : m_binary(binary),
        m_axis(axis),
        m_sign(pitches < 0 ? -1 : 1),
        m_pitch(pitch),
        m_step(std::max(1, MathUtils::trunc(pitch[axis]))) {
    const int along = 1 - axis;
    // The sign flips for lines that move along x, because there x changes with y; the same tilt
    // then means the same rotation for both kinds of line.
    const float slope = static_cast<float>(std::tan(MathUtils::ToRadians(tilt))) * (axis == 0 ? -1 : 1);
    const auto pointAt = [&](int position) {
      QVPoint point;
      point[along] = position;
      point[axis] = MathUtils::round(centre[axis] + (position - centre[along]) * slope + pitches * pitch[axis]);
      return point;
    };
    m_start = {pointAt(0), pointAt(imageSize(along) - 1)};
  }

  QV_LineSegmentEnhanced findBorder() const { return lineAt(distanceToBorder()); }

 private:
  int imageSize(int axis) const { return axis == 0 ? m_binary.GetCols() : m_binary.GetRows(); }

  QV_LineSegmentEnhanced lineAt(int distance) const {
    QVPoint shift;
    shift[m_axis] = m_sign * distance;
    return {m_start.Start() + shift, m_start.End() + shift};
  }

  // Below 0 for a blank line: one with less ink than a quarter of a module.
  int inkSurplus(int distance) const {
    // With a step of 8, two ink pixels give exactly 0 and still count as crossing ink, while a
    // single one leaves the line blank.
    return kInk * QV_BinaryImageProbeLine(m_binary, lineAt(distance)).CountWhitePixelNumber() - m_step * kInk / 4;
  }
  bool crossesInk(int distance) const { return inkSurplus(distance) >= 0; }

  int distanceToBorder() const {
    const int lastGapDistance = MathUtils::trunc(10 * m_pitch[m_axis]);
    const int maxDistance = lastGapDistance * 11 / 10;
    const auto [low, high] = std::minmax({m_start.Start()[m_axis], m_start.End()[m_axis]});
    // Measured from the end that leaves the image last, so a tilted line is followed for as long
    // as part of it is inside.
    const int room = m_sign < 0 ? high + 1 : imageSize(m_axis) - low;

    int distance = 0;
    for (int travelled = m_step; travelled < room; travelled += m_step) {
      distance += m_step;
      // A pitch of 8 bridges gaps up to 80 pixels and stops the search at 88. The bool adds one
      // pixel when the line still crosses modules there.
      if (travelled >= maxDistance) return distance + stillCrossesModules(distance);
      if (crossesInk(distance) || (travelled <= lastGapDistance && hasInkAhead(distance))) continue;
      // Goes back pixel by pixel to the first blank line next to the ink, which is the border.
      // When none is found, `travelled` still grows, so the outer loop ends.
      for (int back = 0; back < m_step; ++back, --distance) {
        if (inkSurplus(distance - 1) > 0) return distance;
      }
    }
    // The last steps to the edge of the image are single pixels.
    for (int left = (room - 1) % m_step; left > 0 && crossesInk(++distance); --left) {
    }
    return distance;
  }

  // Then a blank line is only a gap between modules.
  bool hasInkAhead(int distance) const {
    return crossesInk(distance + m_step / 2) || crossesInk(distance + m_step) || crossesInk(distance + 3 * m_step / 2);
  }

  bool stillCrossesModules(int distance) const {
    constexpr int kMinModules = 3;
    const float moduleSize = m_pitch[1 - m_axis];
    const QV_BinaryImageProbeLine probe(m_binary, lineAt(distance));
    int pixels = 0;
    int longestGap = 0;
    int modules = 0;
    for (const SegmentInfo& run : probe.GetSegmentInfoVector()) {
      pixels += run.length;
      if (run.color == kPaper) longestGap = std::max(longestGap, run.length);
      // For modules of 8 pixels, ink runs of 5 to 12 pixels count. The last run is left out, since
      // it ends with the probe line and not at paper.
      const bool isModuleSized =
          run.length > MathUtils::trunc(0.5 * moduleSize) && run.length < MathUtils::trunc(1.5 * moduleSize + 1);
      modules += run.color == kInk && isModuleSized && run.index + 1 < probe.RunCount();
    }
    return 2 * longestGap < pixels && modules >= kMinModules;
  }

  const QVMatrix& m_binary;
  int m_axis;
  int m_sign;
  ModulePitch m_pitch;
  int m_step;
  QV_LineSegmentEnhanced m_start;
};

}  // namespace

std::optional<GridFit> FitMaxiCodeHexGrid(const QVMatrix& grey, const QVMatrix& binary, QVPoint centre,
                                          ModulePitch pitch) {
  constexpr int kFrameInset = 3;
  const BorderTilts tilts = EstimateMaxiCodeGridTilts(grey, centre, pitch);
  const auto findBorder = [&](int axis, int pitches, int tilt) {
    return BorderLine(binary, centre, pitch, axis, pitches, tilt).findBorder();
  };
  const std::array borders = {findBorder(1, -7, tilts.top), findBorder(0, 6, tilts.right),
                              findBorder(1, 7, tilts.bottom), findBorder(0, -5, tilts.left)};
  QuadPointsF corners;
  for (int i = 0; i < 4; ++i) {
    // Corner i joins border i with the one before it, so corner 0 is top left and the order is
    // clockwise. Two borders that yield no intersection end the fit.
    if (!qcr::CalcLineSegmentIntersection(borders[i], borders[(i + 3) % 4], corners[i])) return std::nullopt;
  }

  if (tilts == BorderTilts{}) {
    // Both corner pixels belong to the crop, so columns 10 to 109 make a width of 100. A border
    // can lie outside the image, hence the clipping to its bounds.
    const QVPoint size = TruncPoint(corners[2]) - TruncPoint(corners[0]) + QVPoint{1, 1};
    const QVRect rect =
        binary.Bounds().Intersect({MathUtils::trunc(corners[0].x), MathUtils::trunc(corners[0].y), size.x, size.y});
    return rect.empty() ? std::nullopt : std::optional<GridFit>(rect);
  }
  // Corners of which three lie on a line have no perspective map: then nothing is fitted and the images stay.
  const QuadPointsF frame =
      RectangleCorners(kFrameInset, kFrameInset, grey.GetCols() - 1 - kFrameInset, grey.GetRows() - 1 - kFrameInset);
  return QVTransform::GetPerspectiveTransform(corners, frame);
}

}  // namespace quorvex::codec::maxicode
