#pragma once

// The QR Code resister. On the grid road it finds the three finder patterns among the contour lines as nested
// squares, turns each into eight row and eight column boundaries, walks the timing patterns between them to count
// the modules, places the alignment patterns of that version, and grows one line group per module boundary; their
// crossings, with a ring one module outside, are the grid that the area is rectified from. On the outer-quad road it
// carries the finder centres through the curve warp.

#include <array>
#include <utility>
#include <vector>

#include "codemodel/code_area.h"
#include "platform/core/quad.h"
#include "rectify/deformation_resister.h"

namespace quorvex::qcr {

// At each corner of the symbol, clockwise from the top left, the signs of the way into it.
inline constexpr std::array<QVPoint, 4> kQrInwardCornerSigns{QVPoint(1, 1), QVPoint(-1, 1), QVPoint(-1, -1),
                                                             QVPoint(1, -1)};

class ResistDeformationQRCode final : public ResistDeformationByLines {
 public:
  ResistDeformationQRCode(const QVMatrix& grayImage, const QCR_CodeArea& area, int scale,
                          const DeformationResistingModeSetting& setting, const QVTimeoutChecker* timeout,
                          float moduleSize);

  // Also moves the area's finder records into the rectified image.
  bool RectifyByGrid(QCR_CodeArea& area, QVMatrix& output, int scale) const;

  // One place of the version's alignment-pattern grid. Boundaries 0..3 are the rows at -1.5, -0.5, +0.5 and +1.5
  // modules from the centre, 4..7 the columns.
  enum class AlignState { FromFinder = 0, Searched = 1, NotSearched = 2 };
  struct AlignPatternWithGroupIndex {
    QVPoint estimatedCentre{-1, -1};
    std::array<int, 8> lineIndex{-1, -1, -1, -1, -1, -1, -1, -1};
    AlignState state = AlignState::NotSearched;
    QVPoint foundCentre{-1, -1};
    std::array<int, 8> groupIndex{-1, -1, -1, -1, -1, -1, -1, -1};
  };

  // A closed square traced from line to line. Sides: top, bottom, left, right, or a continuation of the previous.
  enum class SquareSide { Top = 0, Bottom = 1, Left = 2, Right = 3, Continued = 4 };
  struct LineSquare {
    std::vector<std::pair<int, SquareSide>> sides;  // (line, side) in tracing order
    QuadPoints corners{};                           // top-left, top-right, bottom-right, bottom-left
    float perimeter = 0;
  };
  struct SquareCandidate {
    int line = -1;
    bool available = true;
  };

  // The squares that close through four turns, each start line tried once.
  void TraceLineSquares(std::vector<SquareCandidate>& candidates, std::vector<LineSquare>& squares, int half) const;
  // The line that goes on from `current` at its end in tracing direction, or -1.
  int TraceNextSquareSide(std::vector<SquareCandidate>& candidates, LineSquare& square, int current, bool& reversed,
                          int half, int& turns) const;
  // How far the last side of a square traced through three turns ends from the line through its first side: the
  // distance of its nearer end.
  static float OpenSquareGap(const QV_LineSegmentEnhanced& first, const QV_LineSegmentEnhanced& last);
  // More than half of the pixels of the square of radius r about p that lie in the image are dark.
  static bool IsWindowMostlyDark(const QVMatrix& binary, QVPoint p, int r);
  // The shares of a finder's outer and middle rings that its module boundaries take, per family, from the widths of
  // its five rings (outer dark, light, centre, light, outer dark) measured across that family's boundaries.
  struct RingFractions {
    std::array<std::vector<float>, 2> outer;   // seven shares
    std::array<std::vector<float>, 2> middle;  // five shares
  };
  static RingFractions MeasureRingFractions(const std::array<std::array<float, 5>, 2>& widths);
  // Whether the longest light run of the segment covers it from 15 % to 85 % of its length; `count` is that run.
  static bool IsEdgeOnLight(const QVMatrix& binary, const QV_LineSegmentEnhanced& segment, int& count);

  int Dimension() const { return m_dimension; }
  bool FinderFound(int corner) const { return m_finderFound[corner]; }
  bool HasBlankCentre() const { return m_hasBlankCentre; }
  const QV_Quad& BlankCentreQuad() const { return m_blankCentreQuad; }
  const std::array<std::vector<QVPoint>, 2>& TimingCentres() const { return m_timingCentres; }
  const std::vector<AlignPatternWithGroupIndex>& AlignPatterns() const { return m_alignPatterns; }
  const std::array<std::vector<int>, 2>& FamilyGroups() const { return m_familyGroups; }

 private:
  void BuildGrid();
  void DetectBlankCentre();
  void SeedGroups();
  bool DetectFinderPatterns();
  bool DetectFinderAt(int corner, bool& stop);
  void GroupLinesAndTraceTiming();
  void CollectFinderGroups();
  void TraceTimingPattern(int from, int to, int axis);
  void JoinFinderLines();
  void LocateAlignPatterns();
  void MergeAlongAlignPatterns();
  void BuildFamilyGroupLists();
  void ExtendFamilyGroups();
  void BuildGridPoints();
  void BuildFamilyListsFromGroups(int& top, int& left, int& right, int& bottom);
  void EqualiseListLengths(int top, int left, int right, int bottom);

  int FinderRowGroup(int corner, int slot) const { return m_finderGroups[corner][0][slot]; }
  int FinderColumnGroup(int corner, int slot) const { return m_finderGroups[corner][1][slot]; }
  // A line appended by the finder search, which the contour lines did not give.
  int AppendSyntheticLine(QVPoint a, QVPoint b);
  int RootOf(int g) const;
  void LocateAlignPatternByLines(AlignPatternWithGroupIndex& record) const;
  AlignPatternWithGroupIndex& AlignAt(int row, int column) {
    return m_alignPatterns[static_cast<size_t>(row) * m_alignCount + column];
  }

  std::array<CodeAreaFinderPattern, 4> m_finderRecords;
  // By corner, by family (rows, columns), by boundary across the finder.
  std::array<std::array<std::array<int, 8>, 2>, 4> m_finderGroups{};
  std::array<std::array<std::array<int, 8>, 2>, 4> m_finderLines{};
  std::array<bool, 4> m_finderFound{};
  std::array<std::vector<QVPoint>, 2> m_timingCentres;
  // By corner and axis: where a timing walk starts beside the finder, its step and its direction.
  std::array<std::array<QVPoint, 2>, 4> m_timingStartPoints{};
  std::array<std::array<int, 2>, 4> m_timingStepLengths{};
  std::array<std::array<int, 2>, 4> m_timingAngles{};
  std::array<std::vector<int>, 2> m_timingGroups;
  bool m_timingAtBottom = false;
  bool m_timingAtLeft = false;
  bool m_timingAtRight = false;
  bool m_timingAtTop = false;
  int m_dimension = -1;
  bool m_familyListsReady = false;
  bool m_hasBlankCentre = false;
  QV_Quad m_blankCentreQuad;
  int m_alignCount = 0;  // k of the k x k alignment grid; 0 before it is built
  std::vector<AlignPatternWithGroupIndex> m_alignPatterns;
};

}  // namespace quorvex::qcr
