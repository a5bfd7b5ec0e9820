#pragma once

#include <array>
#include <optional>
#include <vector>

#include "locators/lines/line_classifier.h"
#include "locators/qr/qr_locator_base.h"

namespace quorvex::qcr {

// The mean of two nearly parallel directions, in 0-180; taken across 180 when one lies near 0 and the other near 180.
int MeanOfParallelDirections(int a, int b);

// Checks whether a line and its two partners are three sides of one of the squares of a QR finder pattern.
class QCRQRLineLocator : public QCRLineSegsLocatorBase {
 public:
  using QCRLineSegsLocatorBase::QCRLineSegsLocatorBase;

  // Appends the pattern to the candidates and, unless it is a Micro QR one, files it in their index. When the time is
  // spent on the way, nothing is added and `seed` becomes -1.
  bool LocateZones(int& seed, const std::array<LineNeighbour, 2>& partners, QRFinderCandidates& candidates,
                   QVSpatialIndexOfPolygons& index);

 private:
  // The values are the sizes in modules.
  enum class Shape { Core = 3, LightRing = 5, Outer = 7 };

  // Where there are two of a thing, the first is parallel to the seed and the second to the partners.
  struct Square {
    int seed;
    std::array<LineNeighbour, 2> partners;
    QuadPoints corners;  // the seed runs from corner 0 to corner 1
    QVPoint centre;
    std::array<int, 2> directions;
    std::array<float, 2> modules;
    std::array<float, 2> sideLengths;
    Shape shape = Shape::Outer;
  };

  struct InsideLine {
    int line;
    std::optional<int> direction;  // which of the square's it has
  };

  struct Inside {
    std::vector<InsideLine> lines;
    int longCount = 0;  // parallel to a side and well over a module long
  };

  struct Verdict {
    int score;
    int confidence;
  };

  // The factor that makes the sevenths of the square found modules, and its sides those of the 7-module outer square.
  static float OuterScale(Shape shape);
  std::optional<Square> SpanSquare(int seed, const std::array<LineNeighbour, 2>& partners) const;
  // Nothing when the time is spent.
  std::optional<Inside> CountLinesInsideQuad(const Square& square) const;
  bool DecideShape(Square& square, int longLines) const;
  bool HasDarkCore(const Square& square) const;
  // False when the time is spent.
  bool CloseSquareWithFourthLine(Square& square);
  bool GrowToOuterSquare(Square& square);
  // One side at a time; GrowToOuterSquare keeps the four answers. Together they are `FindInnerSquareLines`, split so
  // that each side's search is one call that the grower can stop after.
  std::optional<int> FindOuterLine(const Square& square, int side) const;
  std::optional<Verdict> JudgeLines(const Square& square, const Inside& inside, bool& isTimeSpent) const;
  bool CheckFinderRunsAcross(const QuadPoints& corners, int side) const;
  // Without pixels: whether drawn lines lie just outside each side.
  void CheckPatternSidesByLines(QRFinderPatternCandidate& candidate) const;
  // A drawn page has no pixels, and then the lines' own page gives the size.
  // Each axis falls back on the line set's size on its own; a binary image has either both or neither.
  int Width() const { return Image().GetCols() > 0 ? Image().GetCols() : m_lineSet.Width(); }
  int Height() const { return Image().GetRows() > 0 ? Image().GetRows() : m_lineSet.Height(); }
  bool IsInside(QVPoint p) const { return p.x >= 0 && p.y >= 0 && p.x < Width() && p.y < Height(); }
};

}  // namespace quorvex::qcr
