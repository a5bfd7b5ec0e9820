#pragma once

// Rectifies a warped, curved or wrinkled QR Code or DataMatrix area of a working image. The outer-quad road fits the
// four outer edges of the code as curves and warps the area from them; the grid road warps it cell by cell from a
// fitted grid of module boundaries. An object lives for one rectification.

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "codemodel/code_area.h"
#include "platform/analysis/line_set.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"
#include "rectify/curve_fit.h"
#include "rectify/line_records.h"
#include "settings/mode_settings.h"

namespace quorvex::qcr {

// The sides of the outer-quad road, in the order in which its curves are fitted.
enum class CurveSide { Top = 0, Bottom = 1, Left = 2, Right = 3 };

// Rows x columns of fitted grid points, the corners of the module cells; point (r, c) is entry r x columns + c.
struct GridPointPositionInfo {
  int rows = 0;
  int columns = 0;
  std::vector<QVPoint> points;

  QVPoint At(int row, int column) const { return points[static_cast<size_t>(row) * columns + column]; }
};

// Whether a histogram has one clear peak, no second one beside it at `distance`, and at most four in all.
// `maximum` receives the first highest bin and its value.
bool CheckSinglePeak(const std::vector<int>& histogram, std::pair<int, int>& maximum, int distance);

// Point (i, j) of an n x m subdivision of the quadrilateral.
QVPoint InterpolateQuadPoint(const QuadPoints& corners, int n, int m, int i, int j);

// 0 for an empty list.
float CalcIntVariance(const std::vector<int>& values);

class ResistDeformationByLines {
 public:
  // `scale` multiplies the area's vertices into the working image; `moduleSize` is in working-image pixels.
  ResistDeformationByLines(const QVMatrix& grayImage, const QCR_CodeArea& area, int scale,
                           const DeformationResistingModeSetting& setting, const QVTimeoutChecker* timeout,
                           float moduleSize);
  virtual ~ResistDeformationByLines() = default;
  ResistDeformationByLines(const ResistDeformationByLines&) = delete;
  ResistDeformationByLines& operator=(const ResistDeformationByLines&) = delete;

  // Writes the rectified image and the area's vertices and module size in it. False, with both untouched, when
  // there is nothing to rectify from. The rectified image's largest scale, ten pixels a module of the original, is a
  // constant of the grid warp rather than an argument: every caller asks for that one.
  bool RectifyByGrid(QCR_CodeArea& area, QVMatrix& output, int scale) const;

  // The resolved mode: DRM_AUTO has become DRM_BROAD_WARP or DRM_DEWRINKLE, unless time ran out first.
  DeformationResistingMode GetResolvedMode() const { return m_mode; }
  bool UsesOuterQuad() const { return m_useOuterQuad; }
  // Whether the outer-quad road fitted the four edge curves, their corners and its strip grid.
  bool OuterQuadReady() const { return m_outerQuadReady; }
  // The corners of the code in the working image, when a road has fitted them.
  bool HasFittedCorners() const { return m_fittedCorners[0].x != INT_MIN; }
  const QuadPoints& GetFittedCorners() const { return m_fittedCorners; }
  const QVMatrix& GetBinaryImage() const { return m_binaryImage; }
  float GetModuleSize() const { return m_moduleSize; }
  // The straight contour lines, longest first, each pointing along its main axis; empty on the outer-quad road.
  const std::vector<QV_ContourLine>& GetLines() const { return m_lines; }
  // The groups of joined contour lines.
  const std::vector<GroupLineSegment>& GetLineGroups() const { return m_groups; }
  // Points beyond the corners, by corner, that the outer-quad road carries into its result.
  const std::array<QVPoint, 4>& CarriedPoints() const { return m_outerExtras; }

 protected:
  // Sets the untrusted-side mask from the area's per-edge flags and runs the outer-quad road.
  void PrepareOuterQuad(const QCR_CodeArea& area, int formatFamily);
  bool IsTimeUp() const { return IsNeedExiting(m_timeout); }

  std::array<QVPoint, 4>& CarriedPoints() { return m_outerExtras; }
  void SetSquareOutput(bool square) { m_squareOutput = square; }
  // The grid of module corners that the grid road rectifies from, with the code's corners when they were fitted.
  void SetGridPoints(GridPointPositionInfo grid) { m_gridPoints = std::move(grid); }
  void SetFittedCorners(const QuadPoints& corners) { m_fittedCorners = corners; }
  void ClearFittedCorners() { m_fittedCorners[0] = {INT_MIN, INT_MIN}; }
  // The area's corners in the working image: top-left, top-right, bottom-right, bottom-left.
  const QuadPoints& AreaCorners() const { return m_areaCorners; }
  const QVTimeoutChecker* Timeout() const { return m_timeout; }
  // The QR grid search adds the module boundaries of its finder patterns as lines of its own, and indexes them.
  std::vector<QV_ContourLine>& MutableLines() { return m_lines; }
  void ReindexLines();
  // One growing round: every root group grows over the bridges within reach, then the field is refined from the
  // groups' contributions.
  void GrowRootGroups(int distance, int halfAngle);
  // The last passes before the grid points: root groups run on along the field and are joined where they meet.
  // False when time ran out on the way.
  bool ExtendAndConnectRootGroups();

 private:
  friend struct EdgeCurveProbe;  // the tests' view of the edge curve fit
  struct EdgeLine {
    float slope = 0;
    float intercept = 0;
  };
  struct SideGeometry;

  // Contour lines and the road choice.
  void ExtractLines();
  void SortAndOrientLines();
  void ChooseWarpRoad();

  // Edge curve fitting.
  void CalcAreaEdgeLines();
  bool ExtractEdgeCurves();
  bool TightenAreaCorners();
  bool SampleEdgePoints(CurveSide side, int step, int depth);
  bool FitEdgeCurves();
  bool FitSide(CurveSide side, const std::vector<const std::uint8_t*>& rows, std::mt19937& generator);
  bool PruneEdgePoints(std::vector<QVPoint>& points, CurveSide side, bool strict, int& mid) const;
  bool CalcEdgeCorners();
  double CurveAt(CurveSide side, double u, bool* reached = nullptr) const;
  SideGeometry GeometryOf(CurveSide side) const;

  // Rectification by edge curves.
  bool BuildStripGrid();
  bool RectifyByEdgeCurves();

  bool RectifyFromGridPoints(QCR_CodeArea& area, QVMatrix& output, int scale) const;

  const QVMatrix& m_grayImage;
  const QVTimeoutChecker* m_timeout;
  float m_moduleSize = -1.0f;
  int m_moduleSizeRounded = -1;
  DeformationResistingMode m_mode;
  QVMatrix m_binaryImage;  // 255 for a dark pixel

  int m_lineIndexLevel = 5;
  std::vector<QV_ContourLine> m_lines;

 protected:
  // What the grid search shares: the lines, their records and groups, and the indexes over them.
  ResistContext m_context;
  std::optional<QVSpatialIndexOfLines> m_lineIndex;  // built once the lines are final
  std::vector<LineInfo> m_lineInfos;
  int m_rootGroupCount = 0;
  std::array<std::vector<int>, 2> m_familyGroups;  // the grid lines of each family, in order across them
  std::vector<GroupLineSegment> m_groups;
  OrientationVectorField m_orientationField;
  SimpleSpatialIndexForPoint m_pointIndex;

 private:
  QuadPoints m_fittedCorners{};
  QuadPoints m_areaCorners{};
  QuadPoints m_outerCorners4{};
  std::array<QVPoint, 4> m_outerExtras{};  // finder centres, carried through the warps when the family has them
  int m_formatFamily = 0;
  int m_peakDistance = 1;
  float m_edgeModuleSize = 10.0f;
  std::optional<GridPointPositionInfo> m_gridPoints;

  int m_areaTop = 0, m_areaBottom = 0, m_areaLeft = 0, m_areaRight = 0;
  std::array<int, 4> m_extents{};  // by CurveSide
  std::array<EdgeLine, 4> m_edgeLines{};
  std::array<CurveCoefficients, 4> m_edgeCurves{};
  std::array<CurveModel, 4> m_edgeModels{};
  std::array<std::vector<QVPoint>, 4> m_edgePoints;
  std::array<QVPoint_<double>, 4> m_edgeCorners{};

  int m_stripColumnCount = 0;
  int m_stripRowCount = 0;
  int m_stripLeft = 0;
  QVMatrix m_stripImage;
  std::vector<float> m_stripSegmentFractions;
  std::vector<QVPoint> m_stripTargetPoints;
  std::vector<QVPoint> m_stripSourcePoints;
  QVMatrix m_outerRectifiedImage;

  bool m_squareOutput = true;
  bool m_useOuterQuad = true;
  bool m_outerQuadReady = false;
  int m_untrustedSides = 0;
};

}  // namespace quorvex::qcr
