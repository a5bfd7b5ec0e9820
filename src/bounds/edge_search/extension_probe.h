#pragma once

// Measures how far a code goes on beyond one edge of its area.

#include <array>
#include <span>
#include <vector>

#include "bounds/binary_colors.h"
#include "bounds/image_side.h"
#include "codemodel/code_area.h"
#include "platform/analysis/probe_line.h"

namespace quorvex::qcr {

// A probe line from a point of the edge outward, and where the code ends on it: the `ExtensionDisInfo` of one
// candidate, held by value in its context. It is also the `ExtensionLineRecord` of that line, with its `LineResult`
// (distance, point, runs) as plain fields, since each line has one result. Of its runs only the merged list is
// kept beside the probe's own, and lines are known by their index in the context, not by a number stored here. The
// line across to the opposite edge is measured once for its ink share and not kept.
struct ExtensionLine {
  bool HasEnd() const { return point != QVPoint{-1, -1}; }
  void EndAt(const SegmentInfo& run);
  void DropEnd(int newDistance);

  bool laid = false;
  float position = 0.0f;  // along the edge, 0 to 1
  QV_BinaryImageProbeLine outward;
  // The white share (`CalcWhitePixelRatio`: pixels of 255, the ink of a dark-on-light area) of the way from the same
  // point to the opposite edge, which the ink-share check compares the stretch beyond the edge with.
  float inkShareInside = 0.0f;
  std::vector<SegmentInfo> mergedRuns;

  int distance = -1;  // pixels along the line; -1 when not found
  QVPoint point{-1, -1};
  int endRun = -1;           // the gap that ends the code
  int largeIntervalRun = 0;  // the first large gap before it; 0 for none, also before any measure: only above 0 is read
};

// In pixels.
struct ExtensionGaps {
  int maxBlackInterval = 0;  // the longest gap that still lies inside the code
  int largeInterval = 0;     // from this length on a gap is trusted only when the lines agree on what follows it
};

// Folds every run up to `limit` pixels, with the run after it, into the run before it, and renumbers the runs.
std::vector<SegmentInfo> MergeNarrowRuns(std::span<const SegmentInfo> runs, int limit);

// Where the line through two points of the image leaves it, towards a side. (-1, -1) for equal points.
QVPoint BorderPointTowardSide(QVPoint from, QVPoint through, ImageSide side, const QVMatrix& image);

// The `ExtensionContext` of an edge: its five probe lines and what they are measured against.
class ExtensionProbeContext {
 public:
  // Lines 0 to 2 start at the quarters of the edge, 3 and 4 near its ends.
  static constexpr int kLineCount = 5;
  static constexpr int kFirstEndLine = 3;

  ExtensionProbeContext(const QCR_CodeArea& area, int edge, const QuadEdges& edges, const QVMatrix& binaryImage,
                        ImageSide side, ExtensionGaps gaps);

  const QCR_CodeArea& Area() const { return m_area; }
  const BinaryColorInvertor& Colors() const { return m_colors; }
  const ExtensionGaps& Gaps() const { return m_gaps; }
  const ExtensionLine& Line(int index) const { return m_lines[index]; }

  // Lays the wanted lines out to the image border and cuts all to the shortest. True when a line was newly laid. This
  // is `FindExtensionCandidates`, the selector bytes being the indices of the lines wanted.
  bool PrepareLines(std::span<const int> wanted);
  // Finds where the code ends on these laid lines.
  void CalculateExtensionDistance(std::span<const int> lineIndices);
  // Whether enough further lines between two of the five reach about as far as `distance`: `CheckExtensionPair`.
  bool ConfirmExtension(int from, int to, int distance) const;
  // Whether what follows `distance` on the line is too little, or too unlike bars, to be a part of the code; false for
  // a negative distance. This is `CheckExtensionCandidate` on one line, the caller picking the line.
  bool CheckRunsBeyond(const ExtensionLine& line, int distance) const;

 private:
  using Lines = std::span<ExtensionLine* const>;

  QVPoint PointOn(const QV_LineSegmentEnhanced& edge, float position) const;
  QV_LineSegmentEnhanced LayLine(int index);
  void PreferBusierParallel(ExtensionLine& line) const;

  void Measure(Lines lines, bool checkInkShare) const;
  bool FindCodeEnd(ExtensionLine& line, Lines lines) const;
  bool EndAtCommonBlock(ExtensionLine& line, int gapRun, Lines lines) const;
  bool CheckInkShareOfExtension(const ExtensionLine& line) const;

  const QCR_CodeArea& m_area;
  const QVMatrix& m_image;
  const BinaryColorInvertor m_colors;
  const ImageSide m_side;
  const ExtensionGaps m_gaps;
  const QV_LineSegmentEnhanced m_edge;
  const QV_LineSegmentEnhanced m_oppositeEdge;  // running the same way
  const QVPoint m_margin;
  // The adjuster ranks the lines by their index: the context holds no arrays of pointers to their results.
  std::array<ExtensionLine, kLineCount> m_lines;
};

}  // namespace quorvex::qcr
