#pragma once

#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bounds/image_side.h"
#include "platform/core/line_segment.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

// The bar pixels on one line, by halves and by thirds from its start. The line's end points are not kept, nor a
// `timingFlag`: nothing reads them. The runs themselves and the first colour come from `NeighbourRuns`, on demand.
struct NeighbourLineStats {
  float HalfRatioSum() const { return halfRatios[0] + halfRatios[1]; }

  // Each pair or triple is indexed from the line's start: `barsFirstHalf` and `barsSecondHalf`, `barsFirstThird`,
  // `barsMiddleThird` and `barsLastThird`, `ratioFirstHalf` and `ratioSecondHalf`, `ratioFirstThird`,
  // `ratioMiddleThird` and `ratioLastThird`, and
  // `changesFirstHalf` and `changesSecondHalf`.
  std::array<int, 2> halfBars{};
  std::array<int, 3> thirdBars{};
  std::array<float, 2> halfRatios{};
  std::array<float, 3> thirdRatios{};
  std::array<int, 2> changes{};  // of colour, per half
  int runCount = 0;
  int barPixelCount = 0;
  float meanRunLength = 0.0f;
};

enum class LineStatus {
  NotJudged = 0,
  Bound = 1,         // the code lies inside the line and the outside is clean
  OnCode = 2,        // bars continue beyond the line
  Empty = 3,         // nothing of the code lies inside the line
  TimingBorder = 4,  // on the timing side of a DataMatrix symbol
};

// How good a bound of the code a line is. The judgement's `m_halfBias`, `m_score`, `m_scoreB`, `m_sideHint` and
// `m_timingScore` are halfBias, score, outsideScore, settledEnd and timingScore, and `m_timingModuleSize` is
// timingModuleSize; `m_scoreA` is only summed into score.
struct LineJudgement {
  LineStatus status = LineStatus::NotJudged;
  int halfBias = 0;  // +1 when the first half still leans into the code, -1 for the second
  // Up to 200: code inside plus background outside. The first part, for the code inside (score A), is summed in
  // here and not kept.
  int score = 0;
  int outsideScore = 0;  // the second of the two, for the background outside: the judgement's score B
  // Of a line on the code: the end (0 or 1) that already lies on the bound, its third outside clean while the code
  // is dense inside; -1 for none. This is the judgement's side hint.
  int settledEnd = -1;
  int timingScore = -1;  // DataMatrix only; negative until measured
  float timingModuleSize = -1.0f;
};

// A candidate bound line that measures the binary image along itself and along parallel neighbours. Offsets are pixels
// across the side, positive away from the code. Every neighbour is measured once, when first asked for; a line moved
// across the side takes those of the old line that it has too, and the image must not change meanwhile.
// Measurements are kept by offset (`m_measured` holds the records of `m_neighbourStats`, each with its offset) rather
// than in a fixed table of near offsets with request bits (`m_requested`): `Near(k)` is the entry k near steps out,
// `Neighbour` any other. The pixel counts of the halves and thirds (`m_firstHalfPixelCount`, `m_secondHalfPixelCount`,
// `m_thirdPixelCount`) follow from `PixelCount` where they are needed. A neighbour is its pixels shifted across the
// side, so no slope is kept; there is no tag (`m_tag`), shared union array (`m_lineGroup`) or copy beyond the default
// one, as nothing needs them. Setting the neighbours up is part of `SetProbeLine` (that is `InitNeighbours`), and
// asking for a neighbour measures it at once, so there is no separate request or update: `RequestNeighbour` and
// `UpdateRequestedNeighbours` are `Neighbour` and `Near`. No pixel list is kept per neighbour (`m_neighbourPixels`):
// each is read through the line's own pixels moved across. The image's size is asked of the image (no `m_imageWidth`,
// `m_imageHeight`), the axis and outward sign of the side of `ImageSide`, and runs are given on demand, so no flag
// (`m_keepRunLengths`) keeps them. The judgement and timing score are `judgement`.
class BdProbeLineWithNeighbour {
 public:
  // One constructor for both of the design: the image and the side are given once here, not again with each
  // SetProbeLine, as every owner keeps one line to one image and one side.
  BdProbeLineWithNeighbour(const QVMatrix& binaryImage, int barValue, ImageSide side)
      : m_image(&binaryImage), m_barValue(barValue), m_side(side) {}

  // Moves the line and forgets its measurements and its judgement. `step` is how far out bars still belong to the
  // code; `offsetScale` spreads the near neighbours for very large modules.
  void SetProbeLine(QVPoint start, QVPoint end, int step, int offsetScale = 1);

  QVPoint Vertex(int index) const { return m_vertices[index]; }
  const std::array<QVPoint, 2>& Vertices() const { return m_vertices; }
  QV_LineSegmentEnhanced Line() const { return {m_vertices[0], m_vertices[1]}; }
  const QVMatrix& Image() const { return *m_image; }
  ImageSide Side() const { return m_side; }
  int Step() const { return m_step; }
  int PixelStep() const { return m_pixelStep; }
  int PixelCount() const { return static_cast<int>(m_pixels.size()); }

  NeighbourLineStats Neighbour(int offset) const;
  // The neighbour `count` near steps away: -1 is the first inside, +1 the first outside. The entry at the line's own
  // step (`m_ownOffsetIndex`) is Near(Step()).
  NeighbourLineStats Near(int count) const { return Neighbour(NearOffset(count)); }
  int NearOffset(int count) const { return count * m_offsetScale; }
  NeighbourLineStats Inner() const { return Near(-1); }
  NeighbourLineStats Outer() const { return Near(1); }
  // The neighbour at the line's own step is a part of every judgement, and so always counts as measured.
  bool IsNearMeasured(int count) const;
  // Counts a position as a bar when any of the neighbours has one there. The runs of the result mean nothing. Its
  // pixel test, `GetBarPixelOfAnyLine`, is folded into the walk over the offsets. The neighbours are read, not
  // measured one by one, so none of them counts as measured afterwards.
  NeighbourLineStats MeasureNeighbourUnion(std::span<const int> offsets) const;

  struct Runs {
    std::vector<int> lengths;  // in sampled pixels
    bool startsWithBar = false;
  };
  Runs NeighbourRuns(int offset) const;

  LineJudgement judgement;

 private:
  // The pixels of the line moved outward by `offset` that lie in the image, and how far they lie from the line's own.
  struct ReadableStretch {
    int first = 0;
    int last = -1;
    std::ptrdiff_t shift = 0;
  };

  // The pixels of the line and their places in the image, as pixelated; a line moved as a whole keeps them and notes
  // how far it has moved.
  void PixelateLine();
  // Of the pixels as kept, to those of the line moved outward by `offset`, and the same in the image's memory.
  QVPoint ShiftOf(int offset) const;
  std::ptrdiff_t IndexShift(QVPoint shift) const;
  struct Measured {
    int offset = 0;
    bool isAskedFor = false;  // on this line, rather than kept from the line before it
    NeighbourLineStats stats;
  };

  Measured* FindMeasured(int offset) const;
  // As every coordinate of the pixels runs one way along the line, those in the image are one stretch of it.
  ReadableStretch ReadableStretchAt(int offset) const;
  // Where the pixels of the line moved outward by `offset` lie from the line's own, if all lie in the image.
  std::optional<std::ptrdiff_t> InsideShift(int offset) const;
  // Of the pixel at `index`, moved by `offset`; negative outside the image. This is `GetLinePixel`, with the shift in
  // place of a copied list.
  int PixelValue(int index, int offset) const;

  const QVMatrix* m_image;
  int m_barValue;
  ImageSide m_side;
  std::array<QVPoint, 2> m_vertices{};
  int m_step = 1;
  int m_offsetScale = 1;
  int m_pixelStep = 1;
  std::vector<QVPoint> m_pixels;
  std::vector<std::ptrdiff_t> m_offsets;  // of the pixels in the image
  QVPoint m_moved;                        // of the line since its pixels were found
  mutable std::vector<Measured> m_measured;
};

// Whether the code goes on beyond a line, as a whole and for each half of it.
struct BarsBeyond {
  bool found = false;
  std::array<bool, 2> inHalf{};
};

// The halves are looked into only when they are wanted. A DataMatrix symbol needs more evidence.
BarsBeyond HasBarsBeyondLine(const BdProbeLineWithNeighbour& line, bool halvesWanted, bool isDataMatrix);

// Whether the colour changes much more often beyond the line than inside it, as in text next to a code.
bool IsBusierBeyondLine(const BdProbeLineWithNeighbour& line);

// Sets the line's timing score, unless it has one: how regular edge 0 or 1 of a DataMatrix symbol is, or how solid
// edge 2 or 3.
void ScoreDataMatrixTiming(BdProbeLineWithNeighbour& line, int edge, float moduleSize);

}  // namespace quorvex::qcr
