#pragma once

#include <optional>
#include <vector>

#include "platform/core/quad.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

// The polarity of the shared probe tests (light or dark rings counted from the centre), held by the probe rather than
// by each locator, since nothing but these tests reads it.
enum class FinderShape {
  // A QR finder pattern, or the nine inner runs of a MaxiCode bullseye.
  QrOrMaxiCode,
  // The seven inner rings of an Aztec bullseye, which off its centre look like a QR finder pattern in negative.
  Aztec,
};

// The outline of a finder square.
struct FinderSquare {
  QuadPoints corners;  // clockwise, on the pattern's outline
  // Where the walked chords meet, in the same order: each edge lies somewhere in the outer ring.
  QuadPoints walkedCorners;
  // The width in pixels along edges 0 and 2, and along edges 1 and 3, over its seven modules.
  std::array<float, 2> moduleSizes;

  float ModuleSize() const { return (moduleSizes[0] + moduleSizes[1]) / 2; }
  QVPointF Centre() const { return ToFloat(corners[0] + corners[1] + corners[2] + corners[3]) / 4; }
};

// Tests along probe lines for concentric patterns. A chord runs from the first to the last pixel of a pattern.
class FinderProbe {
 public:
  using Chord = QV_LineSegmentEnhanced;
  static constexpr int kAnyWidth = -1;

  FinderProbe(const QVMatrix& image, FinderShape shape) : m_image(image), m_aztec(shape == FinderShape::Aztec) {}

  // The best 1:1:3:1:1 along the line, and all of them with the best first.
  std::optional<Chord> FindFinderRuns(const QV_LineSegmentEnhanced& line, int expectedWidth) const;
  std::vector<Chord> FindAllFinderRuns(const QV_LineSegmentEnhanced& line, int expectedWidth) const;

  // Rings of equal width around the middle of the line, and anywhere along it with the best first. The first is
  // `CheckBullseyeRunsAlongSegment` under the probe's name, the chord standing for the crossing pair.
  std::optional<Chord> CheckBullseyeAlongLine(const QV_LineSegmentEnhanced& line, bool skipCentre) const;
  // `FindBullseyeCrossings` under the probe's name: it returns the crossings, best first, rather than filling a list.
  std::vector<Chord> FindBullseyeSegments(const QV_LineSegmentEnhanced& line, bool skipCentre) const;

  // Turns a chord about its middle until it is shortest, and so square to the pattern's sides. `RefineCrossingPairs` is
  // this, once for each of the two crossings: neither turn reads the other chord, so the pair needs no step of its own.
  // Kept: the shortest crossing is kept, not the longest: the square is fitted by walking chords square to its sides,
  // where the longest runs towards a corner; keeping the longest read 1 QR, Micro QR, Aztec or MaxiCode picture fewer
  // of 1,076.
  Chord RefineFinderSegment(const Chord& chord) const;
  // The square only: the QR locator makes its finder candidate of it (corners, rounded centre, score 100), and the
  // Aztec locator its area, refitted to the dark ring; each knows what else it needs of the square.
  std::optional<FinderSquare> LocateFinderFromCrossingLines(const Chord& a, const Chord& b) const;

 private:
  // What a line crosses of the pattern: the core, the inner ring (1:5:1), or only the outer ring.
  enum class Cut { Core = 5, InnerRing = 3, OuterRing = 1 };

  struct Match {
    Chord chord;
    float score = 0;
    Cut cut = Cut::Core;
  };

  struct Search {
    int expectedWidth = kAnyWidth;
    bool checkTotalWidth = false;
    bool allowRings = false;
    bool all = false;
  };

  std::vector<Match> ScoreFinderRunsAlongProbeLine(const QV_LineSegmentEnhanced& line, const Search& search) const;
  // The match carries its cut (core, inner or outer ring) in place of a kind handed back through an argument. One flag,
  // `secondRound`, both allows the retry and stretches a QR chord by half its length in place of a quarter: the fitting
  // is the only caller and asks for the two together, in its second round.
  std::optional<Match> WalkChordAcrossFinder(const Chord& chord, int angle, int step, bool secondRound) const;
  std::optional<QuadEdges> FitFinderSquare(std::array<Chord, 2> sections) const;
  bool CheckFinderSurroundings(const QV_Quad& square) const;
  int RingCount() const { return m_aztec ? 3 : 4; }

  const QVMatrix& m_image;
  bool m_aztec;
};

}  // namespace quorvex::qcr
