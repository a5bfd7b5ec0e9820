#include "bounds/edge_search/edge_probing.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "bounds/datamatrix/timing_pattern.h"
#include "bounds/probes/pixel_profile.h"
#include "bounds/quad_measures.h"
#include "codemodel/geometry.h"

namespace quorvex::qcr {
namespace {

// How far past its end a side is followed, in pixels.
constexpr int kSideOverrun = 5;

// A side is probed with single-pixel gaps bridged; that is all the probe line's settings for it come to.
QV_BinaryImageProbeLine ProbeSide(const QVMatrix& image, const QV_LineSegmentEnhanced& line) {
  ScanParameters parameters(image, line);
  parameters.gapMode = QV_BinaryImageProbeLine::GapMode::Bridge;
  return QV_BinaryImageProbeLine(parameters);
}

// Whether a piece of a side is backed by solid lines for at least half a module towards the inside.
bool IsSolidInDepth(const QVMatrix& image, const BinaryColorInvertor& colors, const QV_LineSegmentEnhanced& piece,
                    Direction inward, float moduleSize) {
  constexpr int kMinSolidPercent = 71;
  int solidLines = 0;
  for (int depth = 1; depth < moduleSize; ++depth) {
    const QV_BinaryImageProbeLine probe = ProbeSide(image, piece.Translated(inward, depth));
    const int percent =
        CalcColourRunSharePercent(WidthsOf(probe.GetSegmentInfoVector()), probe.StartColor() == colors.bar);
    solidLines += percent >= kMinSolidPercent;
  }
  return solidLines >= (moduleSize - 2) * 0.5f;
}

struct RunningMean {
  void Add(float value) {
    sum += value;
    ++count;
  }
  float Value() const { return count > 0 ? sum / count : 0.0f; }

  float sum = 0.0f;
  int count = 0;
};

float BoundContrast(const BdProbeLineWithNeighbour& line, int secondHalfWeight) {
  const auto inner = line.Inner().halfRatios;
  const auto outer = line.Outer().halfRatios;
  return secondHalfWeight * (inner[1] - outer[1]) + (inner[0] - outer[0]);
}

// The free end of a tilted line, drawn back along the line when the tilt has taken it out of the image. Nothing when
// that shortens the line noticeably.
std::optional<QVPoint> TiltedEnd(const BdProbeLineWithNeighbour& line, int pivot, int offset) {
  constexpr float kMinLengthShare = 0.95f;
  const ImageSide side = line.Side();
  QVPoint end = line.Vertex(1 - pivot);
  Across(end, side) += offset;
  QVPoint clipped = line.Image().ClampPoint(end);
  if (Across(clipped, side) == Across(end, side)) return end;

  const QV_LineSegmentEnhanced tilted(line.Vertex(pivot), end);
  const float along = IsHorizontal(side) ? tilted.CalcX(clipped.y) : tilted.CalcY(clipped.x);
  if (std::abs(along) >= MathUtils::kIntLimit) return std::nullopt;
  Along(clipped, side) = MathUtils::trunc(along);
  if (clipped.DistanceTo(line.Vertex(pivot)) < kMinLengthShare * line.Line().GetRealLength()) return std::nullopt;
  return clipped;
}

// Covers about a fifth of the line's length to either side, in steps of no more than a third of a module.
RotationSearch QrSideSearch(float length, float moduleSize) {
  constexpr int kCoarseCount = 15;
  // The second halves count three times against the first; the scale stays 1.0, and the band is the tilt step.
  constexpr int kSecondHalfWeight = 3;
  // Without a module size no tilt is tried, which is what a negative step count would come to.
  if (!(moduleSize > 0)) return {};
  const int fineStep = std::max(1, MathUtils::round(moduleSize / 3));
  const int coarseStep = MathUtils::round(0.7 * std::max(1, MathUtils::trunc((0.1 * length + 1) / 5)));
  const int step = std::min(coarseStep, fineStep);
  return {MathUtils::round(static_cast<double>(kCoarseCount) * coarseStep / step), kSecondHalfWeight, step};
}

// The outer side of the finder at one end of an open edge, as a step along the edge from its outer corner. It lies on
// the symbol's edge in any view, where the line between the centres of the other two finders is parallel to the
// edge only in a square one. Nothing when the finder's corners are unknown or do not fit the edge.
std::optional<QVPoint> FinderSideAlong(const CodeAreaFinderPattern& finder, const QV_LineSegmentEnhanced& sideLine,
                                       int finderEnd) {
  constexpr double kMaxCornerOffsetModules = 2;
  constexpr double kMinSideModules = 4;
  constexpr double kMinCosineToEdge = 0.87;  // within 30 degrees
  if (!finder.IsMeasured()) return std::nullopt;
  const QVPoint pivot = sideLine.GetVertex(finderEnd);
  const QVPoint towardsOpenEnd = sideLine.GetVertex(1 - finderEnd) - pivot;
  const auto& corners = finder.corners;
  const auto nearest = std::ranges::min_element(corners, {}, [&](QVPoint corner) { return corner.DistanceTo(pivot); });
  if (nearest->DistanceTo(pivot) > kMaxCornerOffsetModules * finder.moduleSize) return std::nullopt;
  const auto outer = static_cast<int>(nearest - corners.begin());
  std::optional<QVPoint> best;
  double bestCosine = kMinCosineToEdge;
  for (const int neighbour : {(outer + 1) % 4, (outer + 3) % 4}) {
    const QVPoint side = corners[neighbour] - corners[outer];
    const double length = std::hypot(side.x, side.y);
    if (length < kMinSideModules * finder.moduleSize) continue;
    const double cosine = Dot(side, towardsOpenEnd) / (length * std::hypot(towardsOpenEnd.x, towardsOpenEnd.y));
    if (cosine > bestCosine) {
      bestCosine = cosine;
      best = side;
    }
  }
  return best;
}

}  // namespace

QVPoint FindDataMatrixSideEnd(const QVMatrix& image, const BinaryColorInvertor& colors,
                              const QV_LineSegmentEnhanced& line, int edge, float moduleSize) {
  QV_BinaryImageProbeLine probe = ProbeSide(image, line);
  const std::vector<SegmentInfo>& runs = probe.GetSegmentInfoVector();
  if (runs.empty()) return line.End();

  const int runsWithinLine = probe.RunCount();
  const QVPoint lineEnd = runs.back().endPoint;
  const auto endsInBackground = [&] { return runs.back().color == colors.background; };
  for (int i = 0; i < kSideOverrun && probe.GetPixelLength() >= 2; ++i) {
    if (endsInBackground() && runs.back().length >= moduleSize) break;
    probe.ExtendProbeLine(1);
  }

  // The last bar run: the one before a closing background run, else the closing run itself. Counted back from the
  // number of runs rather than from the last index, which would step one run further in and, behind a closing bar,
  // land on a background run.
  const QVPoint barEnd = runs[std::max(0, probe.RunCount() - (endsInBackground() ? 2 : 1))].endPoint;
  if (probe.RunCount() == runsWithinLine || moduleSize <= 2) return barEnd;
  const Direction inward = edge == 3 ? Direction::Right : Direction::Left;
  return IsSolidInDepth(image, colors, {lineEnd, barEnd}, inward, moduleSize) ? barEnd : lineEnd;
}

QVPoint FindRegularRunsEnd(const QVMatrix& image, const BinaryColorInvertor& colors, const QV_LineSegmentEnhanced& line,
                           float moduleSize) {
  constexpr float kMaxRunModules = 1.5f;
  QV_BinaryImageProbeLine probe = ProbeSide(image, line);
  const std::vector<SegmentInfo>& runs = probe.GetSegmentInfoVector();
  if (runs.empty()) return line.End();

  int bar = probe.RunCount() - 1;
  probe.ExtendProbeLine(kSideOverrun);
  bar = std::min(bar, probe.RunCount() - 1);  // a last run of one pixel may have turned out to be a speck
  if (runs[bar].color == colors.background) --bar;
  while (bar + 2 < probe.RunCount() &&
         std::max(runs[bar + 1].length, runs[bar + 2].length) <= kMaxRunModules * moduleSize) {
    bar += 2;
  }
  return bar >= 0 ? runs[bar].endPoint : line.End();
}

TimingOffset FindDataMatrixTimingOffset(const QCR_CodeArea& area, const QVMatrix& image, int edge, int maxOffset) {
  constexpr float kElongation = 1.4f;
  constexpr int kStepsInside = 4;
  constexpr int kConvincingScore = 74;
  constexpr int kFinalScore = 85;
  const QV_Quad quad(area.GetVertices());
  const bool elongated = EdgeLength(area, 1) > kElongation * EdgeLength(area, 0);
  if (edge != 0) {
    const float longest =
        std::max({EdgeLength(quad, 0), EdgeLength(quad, 1), EdgeLength(quad, 2), EdgeLength(quad, 3)});
    maxOffset = std::min(maxOffset, MathUtils::trunc(MathUtils::trunc(kElongation * longest) - EdgeLength(quad, 2)));
  }
  const int depth = MathUtils::round(EdgePairLength(area, edge == 0 ? 1 : 0)) / 2;
  const int step = std::max(1, depth / 10 / kStepsInside);

  TimingOffset result;
  RunningMean insideModule;
  RunningMean timingModule;
  QV_BinaryImageProbeLine probe;
  for (int offset = -kStepsInside * step; offset <= maxOffset; offset += step) {
    probe.Reset({image, quad.GetTranslatedEdge(edge, EdgeMove::Outward, offset)});
    if (probe.RunCount() < 2) break;
    const SideLineVerdict verdict = JudgeTimingPatternRuns(probe.GetSegmentInfoVector(), probe.GetPixelLength(),
                                                           BinaryColorInvertor(area.inverted).bar);
    if (offset < 0 && verdict.moduleSize > 0) insideModule.Add(verdict.moduleSize);
    // A much finer pattern beyond the edge is text or texture; without a module inside, any pattern counts.
    const bool tooFine =
        offset >= 0 && !elongated && insideModule.count > 0 && verdict.moduleSize <= 0.5f * insideModule.Value();
    if (verdict.type != SideType::Timing || tooFine) continue;
    timingModule.Add(verdict.moduleSize);
    if (verdict.score > kConvincingScore) result.offset = offset;
    if (verdict.score > kFinalScore) break;
  }
  result.moduleSize = timingModule.Value();
  return result;
}

int RotationStep(const RotationSearch& search, float lineLength) {
  const double step = search.step >= 1 ? search.step : (lineLength * 0.1 + 1.0) / 5.0;
  return MathUtils::round(std::max(1, MathUtils::trunc(step)) * search.scale);
}

BdProbeLineWithNeighbour BestRotatedProbeLine(const BdProbeLineWithNeighbour& line, int pivot,
                                              const RotationSearch& search) {
  BdProbeLineWithNeighbour best = line;
  BdProbeLineWithNeighbour candidate = line;
  float bestContrast = BoundContrast(line, search.secondHalfWeight);
  const int step = RotationStep(search, line.Line().GetRealLength());
  // A step that rounds to 0 tries no tilt: every copy would be the line itself.
  for (int tilt = -search.count; tilt <= search.count; ++tilt) {
    const std::optional<QVPoint> end = tilt == 0 || step == 0 ? std::nullopt : TiltedEnd(line, pivot, tilt * step);
    if (!end) continue;
    std::array<QVPoint, 2> vertices = line.Vertices();
    vertices[1 - pivot] = *end;
    candidate.SetProbeLine(vertices[0], vertices[1], 0);
    const float contrast = BoundContrast(candidate, search.secondHalfWeight);
    if (contrast > bestContrast) {
      bestContrast = contrast;
      best = candidate;
    }
  }
  return best;
}

void ReseatSideAlongFinders(const QCR_CodeArea& area, int edge, BdProbeLineWithNeighbour& probe,
                            const QV_LineSegmentEnhanced& sideLine) {
  constexpr float kMinLengthShare = 0.1f;
  constexpr float kClearContrast = 0.25f;
  constexpr float kImageMargin = 0.1f;
  const QVMatrix& image = probe.Image();
  // The side must be longer than a tenth of the probe's line. Taken as that share of the probe's length, the test
  // differs from one on ten times the side's length only within float rounding.
  const bool trusted =
      image.isValidPoint(sideLine.Start()) && sideLine.GetRealLength() > kMinLengthShare * probe.Line().GetRealLength();
  if (!trusted && BoundContrast(probe, 1) >= kClearContrast) return;

  // The new line leaves the finder at its end along that finder's outer side, and turns about that end. The line
  // through the centres of the other two finders, moved through the open corner, misses the side in a slanted view:
  // of 80 perspective QR pictures 27 read that way against 66, of 80 close views 62 against 80.
  const auto& finders = area.qr.finders;
  const int finderEnd = edge - 1;
  const std::optional<QVPoint> along = FinderSideAlong(finders[edge + finderEnd], sideLine, finderEnd);
  QV_LineSegmentEnhanced parallel =
      along ? QV_LineSegmentEnhanced(sideLine.GetVertex(finderEnd), sideLine.GetVertex(finderEnd) + *along)
            : QV_LineSegmentEnhanced(TruncPoint(finders[PreviousEdge(edge)].centre),
                                     TruncPoint(finders[OppositeEdge(edge)].centre));
  // Where the finder's outer side is unknown, the line between the centres serves for the direction only: it too is
  // laid through the finder's end of the side, not through the open corner, so that the tilts below turn about a
  // point on the symbol's edge.
  parallel.TranslateToPoint(sideLine.GetVertex(finderEnd), Alignment::Start);
  // Both cuts may lie a tenth of the image outside it, as the corners of the area may. Kept: the margin is allowed at
  // both ends, not at one only: the corner rebuilt without a finder is itself found with that margin, and which end
  // lies at it depends on the side, so a margin at one fixed end would drop the reseat of the other side.
  const auto cutAt = [&](int neighbour, QVPoint& point) {
    return IntersectLineSegments(parallel, area.GetEdge(neighbour), point, image.GetCols(), image.GetRows(),
                                 kImageMargin);
  };
  QVPoint start, end;
  if (!cutAt(PreviousEdge(edge), start) || !cutAt(NextEdge(edge), end)) return;

  probe.SetProbeLine(start, end, 1);
  const float moduleSize = finders[edge + finderEnd].moduleSize;
  probe = BestRotatedProbeLine(probe, finderEnd, QrSideSearch(probe.Line().GetRealLength(), moduleSize));
}

}  // namespace quorvex::qcr
