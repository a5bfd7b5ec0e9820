/*
 * Pushes an edge of a code area outward in one jump to where the probe lines see the bars end,
 * then lets the small-step search of the base class settle it. A round runs in a fixed order:
 * ResetExtension, the gap distances, the choice of edges, the limits, then ExtendBounds for one
 * edge after another. Each try is written straight into the shared area, so the better ones are
 * kept as snapshots and put back afterwards. RetractExtendedEdges relies on the edges remembered
 * at the reset and on the last choice of edges.
 */
#include "bounds/edge_search/large_distance_adjuster.h"

#include <algorithm>

#include "bounds/area_measures.h"
#include "bounds/edge_search/extension_search.h"
#include "bounds/probes/pixel_profile.h"
#include "codec/symbol_constants.h"
#include "codemodel/geometry.h"
#include "platform/analysis/line_fit.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

// In pixels. It holds until a round measures something better, and again when the measured widths
// come to nothing.
constexpr float kDefaultDistance = 5.0f;
// A bound counts as sure above this value; exactly 0.9 is still doubtful.
constexpr float kSureConfidence = 0.9f;

struct BarWidths {
  int typical = 0;
  int widest = 0;
};

// On cuts that start at `edge`. Only an area found by statistics can have a typical width of 0.
BarWidths MeasureSideModuleWidth(const QCR_CodeArea& area, const QVMatrix& image, int edge) {
  constexpr int kMinWidth = 3;
  const SimilarModuleSize size = CalcSimilar1DModuleSize(area, image, edge);
  const int width = MathUtils::trunc(size.moduleSize);
  // The size is cut to whole pixels before the minimum applies, so 2.9 becomes 2 and then 3. The 0
  // for statistics must survive, as it makes InitExtensionDistances fall back to the default
  // distance.
  return {width == 0 && area.localizationMode == LM_STATISTICS ? 0 : std::max(kMinWidth, width), size.longestRun};
}

// Across the bars, from an edge that holds no start or stop pattern. This is `EstimateOneDModuleWidth` asked for all
// edges, the second width being the widest run; the one caller picks the edge, so no edge -1 is taken.
BarWidths MeasureBarWidths(const QCR_CodeArea& area, const QVMatrix& image) {
  // The widest run of 0 keeps InitBarDistances from stretching its distance to a width that was
  // not measured.
  constexpr BarWidths kUnmeasured{5, 0};
  if (!area.format.IsBarred() || area.barDirection == BarDirection::Unknown) return kUnmeasured;
  if (area.barDirection == BarDirection::AlongEdges0And2) return MeasureSideModuleWidth(area, image, 0);
  if (!area.pdf417.stopPatternFound) return MeasureSideModuleWidth(area, image, 1);
  return area.pdf417.startPatternFound ? kUnmeasured : MeasureSideModuleWidth(area, image, 3);
}

// The edge that faces away from the start pattern, or else from the stop pattern.
int Pdf417OpenEdge(const QCR_CodeArea& area) {
  const int stopEdge = area.barDirection == BarDirection::AlongEdges0And2 ? 2 : 1;
  // With both patterns found, the start pattern decides. For a stop edge of 1: start found and not
  // reversed gives edge 1, start found and reversed gives edge 3, and a stop pattern alone swaps
  // the two. Callers must make sure that there is a pattern, since having none reads like having
  // the stop pattern.
  return area.pdf417.startPatternFound == area.pdf417.reversed ? OppositeEdge(stopEdge) : stopEdge;
}

// By the smaller angle, about the middle. Kept: a direction of a single point has no course (its angle would come
// out as 0 and turn the line level); the line is left as it is.
QV_LineSegmentEnhanced TurnedParallel(QV_LineSegmentEnhanced line, const QV_LineSegmentEnhanced& direction) {
  if (direction.Start() == direction.End()) return line;
  const int angle = line.CalcAngleBetweenLines(direction, AngleDomain::Acute);
  // The acute angle has lost the sense of the turn, so the full one supplies it. A full angle of
  // 190 leaves 10 and turns the line by 10; one of 170 also has an acute angle of 10 but turns it
  // by -10.
  const bool clockwise = line.CalcAngleBetweenLines(direction, AngleDomain::Full) % 180 <= 90;
  line.Rotate(Alignment::Middle, clockwise ? angle : -angle);
  return line;
}

// The line through the code's ends on the probe lines, when three or more of them lie on one.
std::optional<QV_LineSegmentEnhanced> FitCodeEnds(const ExtensionProbeContext& context, const QVMatrix& image) {
  constexpr size_t kMinPoints = 3;
  constexpr float kMaxDeviation = 5.0f;
  std::vector<QVPoint> ends;
  for (int i = 0; i < ExtensionProbeContext::kLineCount; ++i) {
    const ExtensionLine& line = context.Line(i);
    // The distance serves as an index into the line's pixels, so lines without a result or with
    // one past their last pixel are left out.
    if (line.distance >= 0 && line.distance < line.outward.PixelCount()) {
      ends.push_back(line.outward.PixelAt(line.distance));
    }
  }
  if (ends.size() < kMinPoints) return std::nullopt;
  const auto fitted = QVLineSegmentAlgorithm::FitLine(ends, image.GetCols(), image.GetRows());
  const auto strays = [&](QVPoint end) { return fitted->CalcAbsDistanceToPoint(end) > kMaxDeviation; };
  // The test for a fit must come first, because the lambda dereferences it. A single end more than
  // 5 pixels off rejects the whole fit; no outlier is dropped.
  return fitted && std::ranges::none_of(ends, strays) ? fitted : std::nullopt;
}

// The ways on which the two ends of an edge have moved, made parallel and fitted between the neighbouring edges.
std::array<std::vector<QVPoint>, 2> PathsOfEdgeEnds(const QV_LineSegmentEnhanced& from, const QV_Quad& quad, int edge,
                                                    const QVMatrix& image) {
  const QV_LineSegmentEnhanced& to = quad.GetEdge(edge);
  // The end that moved less sets how far the parallel copy goes.
  const int shorter = from.Start().DistanceTo(to.Start()) <= from.End().DistanceTo(to.End()) ? 0 : 1;
  QV_LineSegmentEnhanced moved = from;
  moved.Translate(to.GetVertex(shorter) - from.GetVertex(shorter));
  std::array<std::vector<QVPoint>, 2> paths;
  for (const int end : {0, 1}) {
    QVPoint target = moved.GetVertex(end);
    GetLineSegmentsIntersection(moved, quad.GetEdge(end == 0 ? PreviousEdge(edge) : NextEdge(edge)), target);
    std::vector<QVPoint>& path = paths[end];
    // Both ends are clamped so that the path can be sampled in the image.
    path = QV_LineSegmentEnhanced(image.ClampPoint(from.GetVertex(end)), image.ClampPoint(target)).Pixelate();
    if (path.size() < 3) {
      // A path of one pixel becomes empty, which tells RetractExtendedEdges to leave the edge as
      // it is.
      path.erase(path.begin());
    } else {
      // Carries the step between the next two pixels on backwards: (10,5) and (11,5) give (9,5).
      // That point can fall outside the image, hence the clamp.
      path[0] = image.ClampPoint(path[1] * 2 - path[2]);
    }
  }
  return paths;
}

}  // namespace

// A snapshot of an edge with its bound. Further tries overwrite both in the area, and WriteTo
// brings the chosen state back.
struct LargeDisExtendBdAdjuster::PlacedEdge {
  PlacedEdge() = default;
  PlacedEdge(const QCR_CodeArea& area, int edge)
      : line(area.GetEdge(edge)), bound(area.edgeBounds[edge]), score(bound.score) {}

  void WriteTo(QCR_CodeArea& area, int edge) const {
    area.SetEdge(edge, line);
    area.edgeBounds[edge] = bound;
  }

  QV_LineSegmentEnhanced line;
  EdgeBound bound;
  // Starts as the bound's score, but Refine replaces it with the verdict on the full-length edge
  // after a search by halves. WriteTo does not copy it to the area.
  int score = 0;
};

LargeDisExtendBdAdjuster::LargeDisExtendBdAdjuster(const CodeAreaBdInfo& input, const QVMatrix& binaryImage)
    : SmallStepBoundAdjuster(input, binaryImage), m_runExtensionDistance(kDefaultDistance) {
  SetExtensionDistances(kDefaultDistance);
  ResetExtension();
}

void LargeDisExtendBdAdjuster::ResetExtension() {
  m_extensionLimits.fill(-1);
  m_previousEdges = m_input.Area().GetEdges();
  m_extendEdges.clear();
  m_otherEdges.clear();
  m_laterRound = false;
}

void LargeDisExtendBdAdjuster::InitExtensionDistances(bool laterRound) {
  const QCR_CodeArea& area = m_input.Area();
  m_laterRound = laterRound;
  // Set back here because InitBarDistances is the one branch that changes it.
  m_runExtensionDistance = kDefaultDistance;
  if (area.format.HasOnly(family::kAnyQr)) {
    // A module size of 4 gives 9 pixels.
    SetExtensionDistances(2 * area.moduleSize + 1);
  } else if (area.format.Is(family::kDataBar) && area.moduleSize > 0) {
    constexpr int kWidestDataBarElement = 9;
    SetExtensionDistances(kWidestDataBarElement * area.moduleSize + 1);
  } else if (area.format.Is(family::kPdf417)) {
    InitPdf417Distances();
  } else if (area.format.IsBarred() || area.localizationMode != LM_STATISTICS) {
    InitBarDistances();
  } else {
    for (const int edge : {0, 3}) {
      // Opposite edges share one measurement. A typical width of 4 gives 12 pixels, and one of 0
      // gives the default of 5.
      const int distance = 3 * MeasureSideModuleWidth(area, m_image, edge).typical;
      m_extensionDistances[edge] = m_extensionDistances[OppositeEdge(edge)] =
          distance > 1 ? distance : kDefaultDistance;
    }
  }
}

void LargeDisExtendBdAdjuster::InitPdf417Distances() {
  constexpr float kCodewordModules = kPdf417CodewordModules;
  constexpr float kWidestElement = 6;
  const QCR_CodeArea& area = m_input.Area();
  float distance = 3.0f * MeasureBarWidths(area, m_image).typical;
  if (area.pdf417.HasPattern()) {
    const float codeword = (area.pdf417.minCodewordWidth + area.pdf417.maxCodewordWidth) / 2;
    // The widest element of a PDF417 codeword is 6 of its 17 modules. A mean codeword of 51 pixels
    // thus gives 18, which beats the 15 from a typical width of 5.
    distance = std::max(distance, codeword / kCodewordModules * kWidestElement);
  }
  SetExtensionDistances(distance);
}

void LargeDisExtendBdAdjuster::InitBarDistances() {
  constexpr float kGapPerBarWidth = 1.5f;
  constexpr float kMaxStretchToWidest = 1.2f;
  const BarcodeFormatContainer& format = m_input.Area().format;
  const BarWidths widths = MeasureBarWidths(m_input.Area(), m_image);
  const float gap = kGapPerBarWidth * widths.typical;
  float distance = m_laterRound ? 2 * gap : gap;
  // With a typical width of 4 the first round has a distance of 6. A widest run of 7 lies below
  // 7.2 and raises it to 7, while one of 8 is taken for something else and changes nothing.
  if (format.Has(family::kOneD) && distance < widths.widest && widths.widest < kMaxStretchToWidest * distance) {
    distance = widths.widest;
  }
  SetExtensionDistances(format.Is(family::kDataBar) ? 2 * distance : distance);
  // The plain gap, not doubled even in a later round.
  if (format.IsBarred()) m_runExtensionDistance = gap;
}

const std::vector<int>& LargeDisExtendBdAdjuster::SelectExtendEdges() {
  const QCR_CodeArea& area = m_input.Area();
  std::array<bool, 4> extend{};
  // The special families are tested before the general barred case, which would open both edges 1
  // and 3.
  if (area.format.Is(family::kDataBar)) {
    extend = SelectDataBarEdges();
  } else if (area.format.Is(family::kPdf417) && area.pdf417.HasPattern()) {
    extend[Pdf417OpenEdge(area)] = true;
  } else if (area.format.IsBarred()) {
    extend[1] = extend[3] = true;
  } else if (area.format.Is(family::kDataMatrix)) {
    std::ranges::transform(area.dataMatrix.sides, extend.begin(), [](const CodeAreaSideFeature& side) {
      return side.type != SideType::Solid && side.type != SideType::Timing;
    });
  } else {
    extend.fill(area.localizationMode == LM_STATISTICS);
  }
  m_extendEdges.clear();
  m_otherEdges.clear();
  // Splits the four edges into two lists. The second supplies the mean length for the limits, so
  // when all edges may grow there is no such limit.
  for (int edge = 0; edge < 4; ++edge) (extend[edge] ? m_extendEdges : m_otherEdges).push_back(edge);
  return m_extendEdges;
}

// An edge with a further row beyond it is also moved across the separator between the rows.
std::array<bool, 4> LargeDisExtendBdAdjuster::SelectDataBarEdges() {
  QCR_CodeArea& area = m_input.Area();
  const auto sides = MeasureDataBarSideDistances(area);
  const auto isOpen = [](const DataBarSide& side) {
    return side.status != DataBarSideStatus::TooFar && side.status != DataBarSideStatus::InPlace;
  };
  const ScanRowsInfo& rows = area.scanRows;
  std::array<bool, 4> extend = {!rows.stacked, isOpen(sides[0]), !rows.stacked, isOpen(sides[1])};
  if (!rows.stacked || area.barDirection == BarDirection::Unknown) return extend;

  // Twice the rounded module size, so 2.4 gives 4 pixels; 3 when the size is unknown.
  const int separator = area.moduleSize > 0 ? 2 * MathUtils::round(area.moduleSize) : 3;
  const int first = area.barDirection == BarDirection::AlongEdges1And3 ? 0 : 1;
  for (const int edge : {first, OppositeEdge(first)}) {
    // The two row flags stand for the first and the opposite edge of the pair, even when that pair
    // is 1 and 3.
    if (!(edge == first ? rows.beyondEdge0 : rows.beyondEdge2).found) continue;
    extend[edge] = true;
    // Changes the area itself, so choosing the edges again moves this edge once more.
    area.MutableEdge(edge).TranslateBasedOnDirection(Direction::Left, separator);
  }
  return extend;
}

int LargeDisExtendBdAdjuster::MeanOtherEdgeLength() const {
  int sum = 0;
  for (const int edge : m_otherEdges) sum += MathUtils::round(EdgeLength(m_input.Area(), edge));
  // A mean of 0 stands for unknown, and LimitedExtensionDistance then skips its comparison with
  // the width.
  return m_otherEdges.empty() ? 0 : sum / static_cast<int>(m_otherEdges.size());
}

void LargeDisExtendBdAdjuster::SetExtensionLimits() {
  if (!m_otherEdges.empty()) m_extensionLimits.fill(2 * MeanOtherEdgeLength());
}

int LargeDisExtendBdAdjuster::ExtendBounds(int edge, const QuadEdges& previousEdges) {
  QCR_CodeArea& area = m_input.Area();
  if (m_input.IsLoneLine() || !area.IsConvex()) return 0;
  const PlacedEdge before(area, edge);
  QVLog::WriteTextLog(5, "extend Line (%d,%d)(%d,%d)", before.line.Start().x, before.line.Start().y,
                      before.line.End().x, before.line.End().y);
  const ExtensionGaps gaps{MathUtils::trunc(m_extensionDistances[edge]), MathUtils::trunc(m_runExtensionDistance)};
  ExtensionProbeContext context(area, edge, previousEdges, m_image, m_input.Side(edge), gaps);
  std::optional<Extension> extension = FindExtension(context, m_laterRound);
  if (!extension) return 0;
  ApplyLimits(edge, *extension);

  const QV_BinaryImageProbeLine& probe = context.Line(extension->lineIndex).outward;
  // An accepted extension always has a valid line and a distance of 3 or more; a line without pixels gives no point
  // to move to.
  if (probe.PixelCount() == 0) return 0;
  // A distance past the end of the probe line stops at its last pixel.
  const QVPoint shift = probe.PixelAt(std::min(probe.PixelCount() - 1, extension->distance)) - probe.Start();
  if (shift == QVPoint{}) return 0;
  QV_LineSegmentEnhanced line = before.line;
  line.Translate(shift);
  if (extension->direction) line = TurnedParallel(line, *extension->direction);

  const PlacedEdge best = Refine(edge, line, context);
  if (best.score > 0) {
    // The second test runs new searches that move the edge, so it comes last, and one of the two
    // snapshots must be written afterwards.
    const bool goBack = HasLostSureBound(edge, before, best) && HasBoundsAfterEachBar(edge, before.line, probe);
    (goBack ? before : best).WriteTo(area, edge);
  }
  // Taken from the area after the choice, so an edge that went back counts as not moved.
  return MidPointDistance(area.GetEdge(edge), before.line);
}

int LimitedExtensionDistance(int distance, int otherEdgesLength, int edgeLength, int limit) {
  const int width = otherEdgesLength;
  // For a width of 40 and an edge of 60, a distance of 130 exceeds 120 and is cut to 80, while 120
  // stays. On an edge of 30 the threshold is 80.
  if (width > 0 && width < 3 * edgeLength && distance > (width < edgeLength ? 3 : 2) * width) distance = 2 * width;
  return limit > 0 ? std::min(distance, limit) : distance;
}

void LargeDisExtendBdAdjuster::ApplyLimits(int edge, Extension& extension) const {
  const int length = MathUtils::round(EdgeLength(m_input.Area(), edge));
  const int distance =
      LimitedExtensionDistance(extension.distance, MeanOtherEdgeLength(), length, m_extensionLimits[edge]);
  // A cut distance no longer ends where the lines showed the code's course.
  if (distance != extension.distance) extension = {distance, extension.lineIndex};
  QVLog::WriteTextLog(5, "maxDistance result %d", distance);
}

void LargeDisExtendBdAdjuster::Settle(int edge, const QV_LineSegmentEnhanced& line) {
  // The result lands in the area's edge and its bound, where the callers read it.
  AdjustBoundLine(edge, line, {.moveStep = 2, .maxDistance = 2 * m_extensionLimits[edge]});
}

// Tries the line as it is, by halves, and turned along the code's ends, until one of them finds a good bound.
LargeDisExtendBdAdjuster::PlacedEdge LargeDisExtendBdAdjuster::Refine(int edge, const QV_LineSegmentEnhanced& line,
                                                                      const ExtensionProbeContext& context) {
  constexpr float kMinGapsForHalves = 5;
  QCR_CodeArea& area = m_input.Area();
  // A reference, so it shows the outcome of the latest Settle, not that of the best try.
  EdgeBound& bound = area.edgeBounds[edge];
  Settle(edge, line);
  PlacedEdge best(area, edge);

  const float length = line.GetRealLength();
  const bool byHalves =
      area.format.IsBarred() && edge % 2 == 1 && length >= kMinGapsForHalves * m_extensionDistances[edge];
  for (const Alignment end : {Alignment::Start, Alignment::End}) {
    if (!byHalves || bound.good) break;
    QV_LineSegmentEnhanced half = line;
    // Half of the line is cut off at one end, and the settled rest is stretched back by the same
    // length at that end. One clean half can so place an edge whose other half is disturbed.
    half.StretchLength(end, -0.5, StretchMode::ShareOfLength);
    Settle(edge, half);
    area.MutableEdge(edge).StretchLength(end, length / 2, StretchMode::Pixels);
    const EdgeVerdict verdict = JudgeEdge(edge);
    bound.good = verdict.good;
    // A good verdict wins whatever its score; any other must beat the best so far.
    if (!verdict.good && verdict.score <= best.score) continue;
    best = {area, edge};
    best.score = verdict.score;
  }

  if (bound.good) return best;
  if (const auto ends = FitCodeEnds(context, m_image)) {
    Settle(edge, TurnedParallel(line, *ends));
    if (bound.score > best.score) best = {area, edge};
  }
  return best;
}

// Whether an end of a linear code has moved from a sure bound to a doubtful one.
bool LargeDisExtendBdAdjuster::HasLostSureBound(int edge, const PlacedEdge& before, const PlacedEdge& after) const {
  const QCR_CodeArea& area = m_input.Area();
  return area.format.IsBarred() && !area.format.Has(family::kPdf417 | family::kMicroPdf417) && edge % 2 == 1 &&
         before.bound.confidence > kSureConfidence && after.bound.confidence <= kSureConfidence &&
         before.line.GetMidPoint().DistanceTo(after.line.GetMidPoint()) > area.moduleSize;
}

// Whether the edge finds a good bound in each of the next three gaps on the probe line. Leaves the edge moved.
bool LargeDisExtendBdAdjuster::HasBoundsAfterEachBar(int edge, const QV_LineSegmentEnhanced& from,
                                                     const QV_BinaryImageProbeLine& probe) {
  constexpr int kGaps = 3;
  const QCR_CodeArea& area = m_input.Area();
  const auto& runs = probe.GetSegmentInfoVector();
  // Runs alternate in colour: a probe that starts on a bar has its gaps at 1, 3 and 5, otherwise
  // they are taken at 2, 4 and 6. The third must exist, which needs six or seven runs.
  const size_t firstGap = probe.StartColor() == BinaryColorInvertor(area.inverted).bar ? 1 : 2;
  if (firstGap + 2 * (kGaps - 1) >= runs.size()) return false;
  for (int gap = 0; gap < kGaps; ++gap) {
    QV_LineSegmentEnhanced line = from;
    // Each try starts from the original line, so the shifts do not add up.
    line.Translate(runs[firstGap + 2 * gap].startPoint - probe.Start());
    Settle(edge, line);
    if (!area.edgeBounds[edge].good) return false;
  }
  return true;
}

void LargeDisExtendBdAdjuster::RetractExtendedEdges() {
  constexpr float kSolidRatio = 0.8f;
  QCR_CodeArea& area = m_input.Area();
  for (const int edge : m_extendEdges) {
    const auto [starts, ends] = PathsOfEdgeEnds(m_previousEdges[edge], area, edge, m_image);
    const size_t count = std::min(starts.size(), ends.size());
    if (count == 0) continue;
    // The fallback when no bar is found on the way.
    area.SetEdge(edge, m_previousEdges[edge]);
    float previousRatio = CalcSegmentWhiteRatio(m_image, starts[0], ends[0]);
    for (size_t i = 1; i < count; ++i) {
      const float ratio = CalcSegmentWhiteRatio(m_image, starts[i], ends[i]);
      // Needs a rise through the threshold: 0.7 followed by 0.9 stops here, but a path that starts
      // at 0.9 must first drop below 0.8, so the bar the edge already lay on is passed over.
      if (ratio > kSolidRatio && previousRatio < kSolidRatio) {
        area.SetEdge(edge, {starts[i], ends[i]});
        break;
      }
      previousRatio = ratio;
    }
  }
}

}  // namespace quorvex::qcr
