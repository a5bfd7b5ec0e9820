#pragma once

// Nested square rings, as in a QR finder pattern or an Aztec bullseye, seen by parallel probe lines across a
// quadrilateral. Positions are on the normalised scale of the probe lines.

#include <optional>
#include <span>
#include <vector>

#include "platform/analysis/probe_line.h"
#include "platform/core/quad.h"

namespace quorvex::qcr {

constexpr float kFullScale = QV_BinaryImageProbeLine::kNormalizedLength;

// The widths that pass for one module, or for `modules` of them.
struct ModuleWindow {
  ModuleWindow(float moduleSize, float minTolerance, int modules = 1);
  bool Holds(float width) const { return width >= low && width <= high; }
  // `fullScore` when the widths are exact, falling to 0 when four of them each use up the tolerance.
  int Score(std::initializer_list<int> widths, float fullScore) const;

  float nominal;
  float tolerance;
  int low;
  int high;
};

// From the most to the least trustworthy.
enum class RingKind {
  WithOuterRings,    // 1:1:1:1:3:1:1:1:1
  Plain,             // 1:1:3:1:1
  MergedOuterPairs,  // 2:3:2
  BrokenCentre,      // 1:1, anything, 1:1
};

// Where one line crosses the rings. Whether the line is a row or a column is not kept: the cluster holds the two
// apart. Nor are the last run or copies of the runs: the probe line is kept and read by `line` and `firstRun`. Only the
// centre of the runs is kept, not where they start: nothing reads that. A cluster's first row gives its first line's
// position. This is the `RingRunRecord` of the Aztec search, named for what it records, and the `QRFinderRunCandidate`
// of the QR corner search.
struct RingCrossing {
  static constexpr int kPlainModules = 7;

  // Takes the extent of the runs from `first` up to, not including, `end`.
  void Cover(const QV_BinaryImageProbeLine& probe, int first, int end);
  float ModuleSize() const { return static_cast<float>(width) / modules; }

  RingKind kind = RingKind::Plain;
  int score = 0;
  int line = 0;    // tells the probe lines apart
  int across = 0;  // where the line lies; set on columns too, but read only on rows
  int firstRun = 0;
  int centre = 0;  // along the line
  int width = 0;   // pixels
  int modules = kPlainModules;
};

// Five runs from `first` on as a plain pattern, or one with merged outer pairs. Leaves `line` and `across` unset.
std::optional<RingCrossing> MatchRingRuns(const QV_BinaryImageProbeLine& probe, int first, float minTolerance);

// The size of the quadrilateral in pixels: along the rows of probe lines, and across them.
struct RingFrame {
  int lengthU;
  int lengthV;
};

// The crossings of one and the same pattern: on rows, ordered by position, and on columns at right angles to them.
// Its score is worked out by the search that ranks it, and a cluster that fails there is not marked: none is visited
// again. This is the `BullseyeCandidate`: a cluster of crossings is what the search ranks as a guess at a bullseye.
// The QR corner search ranks it as its `QRFinderCandidateCluster`.
class RingCluster {
 public:
  explicit RingCluster(const RingCrossing& first)
      : m_rows{first}, m_centre(first.centre), m_moduleSize(first.ModuleSize()), m_kind(first.kind) {}

  // `CanJoinCandidate`: whether a crossing may join the rows; the grouping asks it of each cluster in turn.
  bool AcceptsRow(const RingCrossing& crossing, RingFrame frame) const;
  // No cluster accepts the crossing if one of its rows lies further from it than this.
  static int RowReach(const RingCrossing& crossing, RingFrame frame);
  bool AcceptsColumn(const RingCrossing& crossing, RingFrame frame) const;
  // `JoinCandidate` is this pair, one for each kind of crossing, since the two kinds are kept apart.
  void AddRow(const RingCrossing& crossing);
  void AddColumn(const RingCrossing& crossing) { m_columns.push_back(crossing); }

  const std::vector<RingCrossing>& Rows() const { return m_rows; }
  const std::vector<RingCrossing>& Columns() const { return m_columns; }
  int Centre() const { return m_centre; }
  float ModuleSize() const { return m_moduleSize; }
  RingKind Kind() const { return m_kind; }  // the best among the rows
  int ScoreSum() const;

  // The first row moved sideways by some pixels, and likewise the column through the centre, within the quadrilateral.
  QV_LineSegmentEnhanced ShiftedRow(const QV_Quad& quad, int shift) const;
  QV_LineSegmentEnhanced ShiftedColumn(const QV_Quad& quad, int shift) const;
  // Columns are tried this many pixels apart.
  int ColumnStep() const { return ColumnStepFor(m_moduleSize); }
  static int ColumnStepFor(float moduleSize);

 private:
  bool RowsLieNear(int position, float tolerance) const;

  std::vector<RingCrossing> m_rows;
  std::vector<RingCrossing> m_columns;
  int m_centre;
  float m_moduleSize;
  RingKind m_kind;
};

// A cluster of a single row looks for support this many pixels beside it.
constexpr int kSupportRowShifts[] = {-2, -1, 1, 2};

// Each crossing joins the first cluster that accepts it, or starts one. This is the grouping of the rows' ring runs,
// `GroupRingRuns` under the name of the records it groups, and the QR corner search's `ClusterFinderCandidates`.
std::vector<RingCluster> ClusterRingCrossings(std::span<const RingCrossing> crossings, RingFrame frame);

// The line moved to its right, and cut to the two edges when it meets both.
QV_LineSegmentEnhanced ShiftSegmentBetweenEdges(const QV_LineSegmentEnhanced& line, const QV_LineSegmentEnhanced& first,
                                                const QV_LineSegmentEnhanced& second, int shift);

// Where a row that starts on edge 3 lies.
int RowPosition(const QV_Quad& quad, const QV_LineSegmentEnhanced& row);

// The mean side of the square between four outermost pixels.
float MeanSideInPixels(const QuadPoints& corners);

}  // namespace quorvex::qcr
