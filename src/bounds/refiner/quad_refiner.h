#pragma once

#include <array>
#include <optional>
#include <vector>

#include "bounds/refiner/dpm_line_segment.h"
#include "codemodel/code_area.h"
#include "platform/core/ref.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {

// Blobs larger than this many mark sizes are no marks; the blob search paints what it has seen with this value.
inline constexpr int kBlobSizeLimit = 5;
inline constexpr std::uint8_t kVisitedMark = 3;

using EdgeFlags = std::array<bool, 4>;
using RefinerEdges = std::vector<DpmLineSegment>;

// An edge and the angle it was turned by, in degrees.
struct TurnedEdge {
  QV_LineSegmentEnhanced edge;
  int angle = 0;
};

// What the edge-line search learns of the code's module edges.
struct EdgeLineSearch {
  bool differs = false;  // the rectangle found differs noticeably from the quadrilateral's box
  // Grey contrast of the module edges. It is handed on to the later steps as an argument, so the refiner keeps no
  // `m_passContrast` of its own.
  float contrast = 0.0f;
  std::array<int, 2> turningPoints{};  // per axis
};

// The grey levels on the two sides of a line: per pixel, and the means of the darkest shares of each side.
struct LineSideLevels {
  std::array<float, 2> outer{-1.0f, -1.0f};  // first side: lowest first share, lowest second share
  std::array<float, 2> inner{-1.0f, -1.0f};
  std::vector<float> outerValues;
  std::vector<float> innerValues;
};

// The map that rectifies a quadrilateral so that the edge through corners a and b becomes an axis; nothing when three
// of the corners lie on a line.
std::optional<Matrix3> BuildEdgeRectifyTransform(const std::array<QVPoint, 4>& corners, int a, int b);

// The edges of a quadrilateral, each from a corner to the next, and the mean of its corners in whole pixels.
struct QuadSides {
  RefinerEdges edges;
  QVPoint centre;
};
QuadSides SidesOfQuad(const std::array<QVPoint, 4>& vertices);

// Whether the mid point of edge j lies on the same side of edge k in both sets of edges.
bool SameOrientation(const RefinerEdges& before, const RefinerEdges& after, int k, int j);

// Moves the four edges of a matrix code's quadrilateral onto its outer rows of modules, on a grey or binary image, and
// writes the corrected corners into the code area. A refiner serves one call chain: `Run` once, or the
// direct-part-marking reader, which strings the inner operations itself and so may use its members.
class CodeAreaQuadRefiner {
 public:
  // `mode` is taken for the callers' sake and not read: no step of the refiner depends on it, so no default by family
  // (3 or 4) is worked out for a mode below 1 either.
  CodeAreaQuadRefiner(const QVMatrix& binaryImage, const QVMatrix& profileImage, const QVTimeoutChecker* timeout,
                      QVRef<QCR_CodeArea> codeArea, int mode = -1);

  // True when the code area holds the refined quadrilateral; its quadrilateral is untouched otherwise.
  bool Run();
  bool SearchQuad();
  // Crops the area with half its size about it and scales it by two, with the record, steps and scale. The
  // refiner's own search first asks whether the area is empty or lies past the image.
  bool CanUpScaleSmallCode() const;
  void UpScaleSmallCode();

  void InitEdgeSteps();
  void ScaleQuad(QVPoint origin, float factor);
  // The boxes are returned rather than written into a list the caller resizes; the points must not be empty.
  static std::array<int, 4> GetPointsBoundingBox(const std::vector<QVPoint>& points);  // min x, max x, min y, max y
  static std::array<int, 4> GetCornersBoundingBox(const std::array<QVPoint, 4>& corners);
  // The refiner's ascending sorts use std::sort's own less-than, so `CompareDoubleAscending` has no function here.

  // Moving each edge onto a module row and onto the outer one.
  bool SearchCandidateEdges(RefinerEdges& edges, QVPoint centre, float contrast, const std::array<int, 2>& counts,
                            const EdgeFlags& active);
  bool IsOnModuleRow(const QV_LineSegmentEnhanced& line, int minRuns, int step, std::vector<int>& runPositions,
                     bool eraseMarks, float contrast);
  bool ScoreCandidateEdge(DpmLineSegment& candidate, const std::vector<QVPoint>& nearMarks, int minRuns, int step,
                          float contrast);
  // Tells nothing back: no caller asks whether a blob was erased.
  void EraseOffSizeMarks(QVMatrix& image, const std::vector<QVPoint>& points);
  LineSideLevels SideGreyLevels(const std::vector<QVPoint>& points, QVPoint step, int depth,
                                std::array<float, 2> shares);
  float CrossEdgeStep(const QV_LineSegmentEnhanced& line, const std::vector<QVPoint>& pixels, int depth, float share,
                      bool onProfileImage) const;

  // Pushing the edges out to the last row of the code.
  bool FitEdges(RefinerEdges& edges, float contrast, const EdgeFlags& active);
  bool IsBeyondCode(DpmLineSegment& line, const DpmLineSegment& reference, float referenceLowMean, int step,
                    float markSize, float contrast);
  bool IsFinderSide(DpmLineSegment& candidate, float contrast, float referenceLowMean, int step, float markSize);
  bool IsTimingSide(DpmLineSegment& candidate, const DpmLineSegment& reference, float contrast, int step,
                    float markSize);
  // Gives the side where the walk out ended; nothing else of the walk is read.
  DpmLineSegment ExtendSideOutward(const DpmLineSegment& side, float contrast, float referenceLowMean, int step,
                                   float markSize, bool isFinder);
  void FinalizeQuad(float contrast);

  EdgeLineSearch SearchEdgeLines();

  bool AdjustWrongEdgeByGrayProjection(RefinerEdges& edges, const std::array<int, 2>& counts, const EdgeFlags& wrong,
                                       float contrast);
  // Edge k turned by the angle whose band beside it, rectified and projected, shows the most regular rows of modules
  // within `roi`, turned by up to GrayProjectionTurnRange() degrees either way; its entry line unless that turn scores
  // clearly better than none. Nothing when the time ran out.
  std::optional<TurnedEdge> TurnEdgeByGrayProjection(const RefinerEdges& edges, int k,
                                                     const QV_LineSegmentEnhanced& entry, float contrast,
                                                     const QVRect& roi);
  int GrayProjectionTurnRange() const;

  // Doubtful edges, and the side-step search of codes without marks.
  void FindWrongEdgesByMarks(const RefinerEdges& edges, EdgeFlags& flags) const;
  void FindWrongEdgesByProfile(const RefinerEdges& edges, EdgeFlags& flags, float contrast) const;
  void RefineEdgesBySideStep(RefinerEdges& edges, QVPoint centre, float contrast);
  std::array<float, 2> SideLevelsAlongLine(const QV_LineSegmentEnhanced& line, const std::vector<QVPoint>& pixels,
                                           int depth, float share) const;

  // The pitch across edge k.
  int EdgeStep(int edge) const { return m_edgeSteps[edge % 2 == 0 ? 0 : 2]; }
  bool Stopped() const { return IsNeedExiting(m_timeout); }

  QVMatrix m_binaryImage;
  QVMatrix m_profileImage;  // grey profiles and mark blobs are read here; it bounds every coordinate
  // The grey picture of a marked symbol when the profiles are read on its binary image: cropped and scaled with the
  // other two, so that the reading after the refinement finds the symbol at the same place. Empty otherwise.
  QVMatrix m_greyImage;
  QVMatrix m_fillImage;  // scratch copy for the blob searches
  const QVTimeoutChecker* m_timeout = nullptr;
  bool m_isMarkCode = false;
  float m_markSize = 0.0f;
  std::array<int, 4> m_edgeSteps{};  // pitch across edge k: entry 0 for edges 0 and 2, entry 2 for 1 and 3
  int m_scale = 1;                   // from the caller's coordinates to the working ones
  int m_offsetX = 0;
  int m_offsetY = 0;
  float m_edgeContrast = 0.0f;
  std::vector<int> m_finderSides;  // edges recognised as finder sides
  RefinerEdges m_edges;
  QVRef<QCR_CodeArea> m_codeArea;
  bool m_withoutMarks = false;

 private:
  CodeAreaRefineInfo& Record() { return m_codeArea->refine; }
  const CodeAreaRefineInfo& Record() const { return m_codeArea->refine; }
  std::vector<double> GreyProfile(const std::vector<QVPoint>& pixels) const;
  bool MeasureMarks();  // false when the time ran out
  bool SnapToModuleRow(DpmLineSegment& edge, Direction inward, int minRuns, int step, float contrast);
  bool SearchShiftedCandidates(int k, RefinerEdges& edges, Direction inward, int minRuns, int step, float contrast,
                               std::vector<QVPoint> nearMarks, std::array<int, 2> distances);
  bool FitEdge(RefinerEdges& edges, int k, float contrast);
  // Each copy inside the image must lie beyond the code and, when `greyRise` is given, be lighter than the candidate
  // by more than it.
  bool BeyondCopiesOutward(const DpmLineSegment& candidate, float contrast, int step, float markSize,
                           std::array<float, 3> shares, std::optional<float> greyRise);
  bool AdjustEdgeByGrayProjection(RefinerEdges& edges, int k, const QV_LineSegmentEnhanced& entry,
                                  const std::array<int, 2>& counts, float contrast, const QVRect& roi);
};

// Gives the code area back the refine record it holds, if any, when it goes: a search on an up-scaled crop works on a
// scaled copy of the record, and what follows reads it in the caller's scale whatever the outcome.
struct RefineRecordRestore {
  CodeAreaQuadRefiner& refiner;
  std::optional<CodeAreaRefineInfo> record;
  explicit RefineRecordRestore(CodeAreaQuadRefiner& owner) : refiner(owner) {}
  RefineRecordRestore(const RefineRecordRestore&) = delete;
  RefineRecordRestore& operator=(const RefineRecordRestore&) = delete;
  ~RefineRecordRestore() {
    if (record) refiner.m_codeArea->refine = *record;
  }
};

}  // namespace quorvex::qcr
