#include "rectify/qr_complementer.h"

#include <algorithm>
#include <cmath>

#include "codemodel/geometry.h"
#include "platform/imaging/image_process.h"

namespace quorvex::qcr {
namespace {

// A record above this score is a finder pattern, confirmed from this confidence on.
constexpr int kMinFinderScore = 40;
// Below this a record that passes the score limit is only a candidate. Complete writes a
// confidence of 0, so a placed pattern counts as a candidate too.
constexpr int kMinConfirmedConfidence = 40;
// Lies above kMinFinderScore, so that completed records pass the score test in PlaceThirdFinder.
constexpr int kCompletedScore = 100;
// A finder pattern is seven modules on each side.
constexpr float kPatternModules = 7.0f;
// One fourteenth, because two opposite sides of seven modules each are added first: 42 + 42 pixels
// give a module of 6.
constexpr float kInversePatternModules = 0.071428575f;
// From a pattern's centre to its outer edge, and from there to the timing pattern, in modules.
constexpr float kCentreToEdgeModules = 3.0f;
constexpr int kQrComplementerBlockModules = 10;
constexpr int kQrComplementerThresholdCompensation = 10;
// A timing pattern shows as many runs; fewer than this tell nothing.
constexpr int kQrComplementerMinTimingRuns = 5;
// Runs that the module refinement groups before it counts them.
constexpr int kMinRunGroupModules = 4;
constexpr int kFanLines = 10;
constexpr int kFanCentreLine = 4;
// Line i of the fan ends i - 5 steps from the estimate, so the ten lines cover -5 to +4 steps.
constexpr int kFanLowestOffset = 5;
constexpr int kConfirmationLines = 5;
constexpr int kThirdFinderShifts = 18;

int QrComplementerNext(int corner) { return (corner + 1) & 3; }
int Prev(int corner) { return (corner + 3) & 3; }
int Opposite(int corner) { return (corner + 2) & 3; }
// The signs that point from a corner into the code.
int InnerSignX(int corner) { return QrComplementerNext(corner) < 2 ? 1 : -1; }
int InnerSignY(int corner) { return (corner & 3) < 2 ? 1 : -1; }
// The distance is applied to x and to y alike, so the point moves diagonally into the code by that
// much on each axis.
QVPoint InnerPoint(int corner, QVPoint from, float distance) {
  return {MathUtils::trunc(from.x + InnerSignX(corner) * distance),
          MathUtils::trunc(from.y + InnerSignY(corner) * distance)};
}

// The difference is cut to whole pixels and may be negative: from 80 to 100.5 adds 20, from 80 to
// 60 takes 20 off.
void StretchTo(QV_LineSegmentEnhanced& line, double length) {
  line.StretchLength(Alignment::End, MathUtils::trunc(length - line.GetRealLength()), StretchMode::Pixels);
}
// Takes off whole pixels, where HalveRelative passes a share: a length of 25 loses 12 and keeps
// 13.
void HalveAbsolute(QV_LineSegmentEnhanced& line) {
  line.StretchLength(Alignment::End, MathUtils::trunc(-line.GetRealLength() / 2), StretchMode::Pixels);
}
void HalveRelative(QV_LineSegmentEnhanced& line) {
  line.StretchLength(Alignment::End, -0.5, StretchMode::ShareOfLength);
}

// The smallest x + y first, the cyclic order kept.
void RotateCornersToTopLeft(CodeAreaFinderPattern& finder) {
  int first = 0;
  for (int i = 1; i < 4; ++i) {
    const QVPoint p = finder.corners[i], best = finder.corners[first];
    if (p.x + p.y < best.x + best.y) first = i;
  }
  std::rotate(finder.corners.begin(), finder.corners.begin() + first, finder.corners.end());
  // The index has to follow the rotation: with first = 1 an inner corner of 2 becomes 1, and one
  // of 0 wraps round to 3.
  finder.innerCorner = (finder.innerCorner - first + 4) & 3;
}

}  // namespace

QVPoint QRCodeComplementer::CentreOf(int corner) const {
  const QVPointF centre = Finder(corner).centre;
  return {MathUtils::trunc(centre.x), MathUtils::trunc(centre.y)};
}

// The centre of the pattern's corner module that faces into the code, where the timing patterns
// set out. For corner 0 with a pattern from 100 to 142 and modules of 6, the inner corner (142,
// 142) moves back by 3 to (139, 139). This relies on the corner order that RotateCornersToTopLeft
// sets up. Callers dereference the result directly, so they must pass a corner from 0 to 3.
std::optional<QVPoint> QRCodeComplementer::GetInnerCornerModuleCentre(int corner) const {
  if (corner < 0 || corner > 3) return std::nullopt;
  const CodeAreaFinderPattern& finder = Finder(corner);
  const QVPoint inner = finder.corners[Opposite(corner)];
  const float half = finder.moduleSize / 2;
  return QVPoint{MathUtils::trunc(inner.x - InnerSignX(corner) * half),
                 MathUtils::trunc(inner.y - InnerSignY(corner) * half)};
}

// Works in two rounds: the mean of the plausible runs gives a first size, which then tells how
// many modules each group of runs spans. The size stays as it was with fewer than five runs, with
// no plausible run, or when no group reaches four modules.
void QRCodeComplementer::RefineModuleSize(const QV_BinaryImageProbeLine& line, float& moduleSize) {
  const auto& runs = line.GetSegmentInfoVector();
  const int count = static_cast<int>(runs.size());
  if (count < kQrComplementerMinTimingRuns) return;
  // Runs between 0.6 and 1.6 times the present size pass as single modules, with both limits held
  // at 2 pixels or more. The first and last runs are left out because the line's ends may cut them
  // short.
  const double lo = std::max(moduleSize * 0.6, 2.0), hi = std::max(moduleSize * 1.6, 2.0);
  double sum = 0;
  int used = 0;
  for (int i = 1; i <= count - 2; ++i) {
    if (runs[i].length < lo || runs[i].length > hi) continue;
    sum += runs[i].length;
    ++used;
  }
  if (used == 0) return;
  const double perPixel = 1.0 / (sum / used);
  int carry = 0, pixels = 0, modules = 0;
  // Grouping evens out dark runs that came out wider than light ones. With a mean of 6, the runs
  // 7, 5, 7 make 19 pixels, which round to 3 modules and are carried on; the next 5 makes 24
  // pixels and 4 modules. A last group that stays below four modules is dropped.
  for (int i = 1; i <= count - 3; ++i) {
    carry += runs[i].length;
    const int rounded = MathUtils::round(carry * perPixel);
    if (rounded < kMinRunGroupModules) continue;
    pixels += carry;
    modules += rounded;
    carry = 0;
  }
  if (modules > 0) moduleSize = static_cast<float>(pixels) / modules;
}

bool QRCodeComplementer::Binarise() {
  // Binarising a large area takes long and cannot stop half-way: it does not start once the time is spent.
  if (TimeIsUp()) return false;
  // The threshold window spans ten modules, so m_patternModuleSize has to be known before this
  // call.
  const int block = MathUtils::trunc(m_patternModuleSize * kQrComplementerBlockModules);
  m_binary = QVThreshold::AdaptiveThshold(m_image, block, block, kQrComplementerThresholdCompensation);
  return !m_binary.empty();
}

// Reads m_binary, so Binarise must have succeeded first; ComplementQRCode sees to that before it
// enters a path that probes.
QV_BinaryImageProbeLine QRCodeComplementer::Probe(QVPoint from, QVPoint to) const {
  ScanParameters parameters(m_binary, from, to);
  // A speck of one pixel would split a module's run in two and count as two more runs of a timing pattern.
  parameters.gapMode = QV_BinaryImageProbeLine::GapMode::Bridge;
  parameters.firstRunColor = 255;
  return QV_BinaryImageProbeLine(parameters);
}

// Three modules inward on both axes from the centre lies the middle of the pattern's inner corner
// module. From there the line runs parallel to the area's side for half its length, which puts it
// on the timing pattern if there is one toward that corner.
QV_LineSegmentEnhanced QRCodeComplementer::HalfSideFromPattern(int corner, int toward) const {
  QV_LineSegmentEnhanced side(Vertex(corner), Vertex(toward));
  side.TranslateToPoint(InnerPoint(corner, CentreOf(corner), kCentreToEdgeModules * Finder(corner).moduleSize),
                        Alignment::Start);
  HalveRelative(side);
  return side;
}

// Writes the centre, size, score and confidence only; the record's corners stay as they were.
void QRCodeComplementer::Complete(int corner, QVPoint centre) {
  CodeAreaFinderPattern& finder = Finder(corner);
  finder.centre = {static_cast<float>(centre.x), static_cast<float>(centre.y)};
  finder.moduleSize = m_patternModuleSize;
  finder.score = kCompletedScore;
  finder.confidence = 0;
}

// On a tie the earliest line wins. The index is 0 for an empty list too, so callers must have
// collected at least one line.
int QRCodeComplementer::MostRuns(const std::vector<QV_BinaryImageProbeLine>& lines) {
  int best = 0;
  for (int i = 1; i < static_cast<int>(lines.size()); ++i) {
    if (lines[i].RunCount() > lines[best].RunCount()) best = i;
  }
  return best;
}

// Walks the corners in ascending order, and the callers tell adjacent from diagonal pairs by the
// difference of two entries. A confirmed corner goes into both lists, so the candidate list is
// longer exactly when something is still to be confirmed. Records at or below the score limit are
// marked with -1.
void QRCodeComplementer::ClassifyRecords(ConfirmedList& confirmed, CandidateList& candidates) {
  for (int corner = 0; corner < 4; ++corner) {
    CodeAreaFinderPattern& finder = Finder(corner);
    if (!finder.IsMeasured()) continue;
    if (finder.score <= kMinFinderScore) {
      finder.score = -1;
      continue;
    }
    if (finder.confidence < kMinConfirmedConfidence) {
      candidates.push_back({corner, false});
      continue;
    }
    confirmed.push_back(corner);
    candidates.push_back({corner, true});
    RotateCornersToTopLeft(finder);
    const auto& p = finder.corners;
    // Needs the corners rotated first, so that 0 and 3 bound the left side and 1 and 2 the right.
    // The sizes are only summed here; ComplementQRCode divides them by the number of confirmed
    // patterns.
    m_moduleHeight += (std::abs(p[3].y - p[0].y) + std::abs(p[2].y - p[1].y)) * kInversePatternModules;
    m_moduleWidth += (std::abs(p[2].x - p[3].x) + std::abs(p[1].x - p[0].x)) * kInversePatternModules;
  }
}

bool QRCodeComplementer::ComplementQRCode() {
  ConfirmedList confirmed;
  CandidateList candidates;
  confirmed.reserve(4);
  ClassifyRecords(confirmed, candidates);
  // The module sizes come from confirmed patterns alone, and the division below needs at least
  // one.
  if (confirmed.empty()) return false;

  const auto count = static_cast<float>(confirmed.size());
  m_moduleWidth /= count;
  m_moduleHeight /= count;
  // If either side falls below one pixel both are replaced, since the measured pair is then of no
  // use as a ratio either.
  if (m_moduleWidth < 1.0f || m_moduleHeight < 1.0f) m_moduleWidth = m_moduleHeight = std::max(m_area.moduleSize, 1.0f);
  m_patternModuleSize = MeanModuleSize();

  if (candidates.size() > confirmed.size()) {
    if (!Binarise() || TimeIsUp()) return false;
    ConfirmCandidates(confirmed, candidates);
  }
  // Three patterns leave nothing to place, so the image need not be binarised when all were
  // confirmed from the start.
  if (confirmed.size() == 3) return true;
  if (confirmed.empty()) return false;
  if (m_binary.empty() && !Binarise()) return false;
  if (TimeIsUp()) return false;

  if (confirmed.size() == 2) {
    const int a = confirmed[0], b = confirmed[1];
    // The list is ascending here, so a difference of 2 means 0 and 2 or 1 and 3. Neighbours differ
    // by 1, or by 3 in the case of 0 and 3.
    return b - a == 2 ? ComplementFromDiagonalPair(a, b) : ComplementFromAdjacentPair(a, b);
  }
  if (confirmed.size() == 1) return ComplementFromOne(confirmed[0]);
  return true;
}

// Follows the stronger of two edge lines from a known pattern to the missing one. The distance
// between the known centres, corrected for modules that are not square, gives how far to go.
bool QRCodeComplementer::ComplementFromAdjacentPair(int a, int b) {
  const QVPoint centreA = CentreOf(a), centreB = CentreOf(b);
  const double distance = centreA.DistanceTo(centreB);
  const QV_BinaryImageProbeLine timing = Probe(*GetInnerCornerModuleCentre(a), *GetInnerCornerModuleCentre(b));
  RefineModuleSize(timing, SizeAlong(timing));

  // The lines along each pattern's outer edge that point away from the other pattern.
  const bool bFollowsA = b - a == 1;
  // For a = 0 and b = 1 the lines lead to 3 and 2; for a = 0 and b = 3, where a follows b around
  // the area, they lead to 1 and 2.
  const int awayA = bFollowsA ? Prev(a) : QrComplementerNext(a), awayB = bFollowsA ? QrComplementerNext(b) : Prev(b);
  CodeAreaFinderLine& edgeA = EdgeLine(a, bFollowsA ? 1 : 0);
  CodeAreaFinderLine& edgeB = EdgeLine(b, bFollowsA ? 0 : 1);
  auto strengthA = static_cast<float>(edgeA.score), strengthB = static_cast<float>(edgeB.score);
  // New lines are probed only if both scores are negative. They overwrite the stored ends, and
  // their run counts stand in for the scores. If just one score is negative, that line loses the
  // comparison below.
  if (strengthA < 0 && strengthB < 0) {
    const QV_BinaryImageProbeLine probeA = Probe(HalfSideFromPattern(a, awayA));
    const QV_BinaryImageProbeLine probeB = Probe(HalfSideFromPattern(b, awayB));
    edgeA.start = probeA.Start();
    edgeA.end = probeA.End();
    edgeB.start = probeB.Start();
    edgeB.end = probeB.End();
    strengthA = static_cast<float>(probeA.RunCount());
    strengthB = static_cast<float>(probeB.RunCount());
  }
  if (TimeIsUp()) return false;

  const bool fromA = strengthA > strengthB;
  const CodeAreaFinderLine& edge = fromA ? edgeA : edgeB;
  const int target = fromA ? awayA : awayB;
  QV_LineSegmentEnhanced towardTarget(edge.start, edge.end);
  // Only the direction of the edge line is kept; moved to the pattern's centre, it points at the
  // missing centre.
  towardTarget.TranslateToPoint(fromA ? centreA : centreB, Alignment::Start);

  const QV_BinaryImageProbeLine along = Probe(edge.start, edge.end);
  float& refined = SizeAlong(along);
  RefineModuleSize(along, refined);
  const float other = &refined == &m_moduleWidth ? m_moduleHeight : m_moduleWidth;
  // Both sides of a QR Code hold the same number of modules, so the lengths relate as the module
  // sizes do: centres 140 pixels apart at 5 pixels a module mean 168 pixels along a side with 6.
  StretchTo(towardTarget, distance * refined / other);
  Complete(target, towardTarget.End());
  Finder(a).score = kCompletedScore;
  Finder(b).score = kCompletedScore;
  return true;
}

// The missing pattern stands where a line from each known centre meets the other. Both lines must
// therefore lead to the same corner, and most of the work is to agree on which of the two free
// ones it is.
bool QRCodeComplementer::ComplementFromDiagonalPair(int a, int b) {
  const QVPoint centreA = CentreOf(a), centreB = CentreOf(b);
  const int a0 = EdgeLine(a, 0).score, a1 = EdgeLine(a, 1).score;
  const int b0 = EdgeLine(b, 0).score, b1 = EdgeLine(b, 1).score;
  const bool aHasLines = a0 > 0 || a1 > 0, bHasLines = b0 > 0 || b1 > 0;
  // The missing pattern stands at prev(a) = next(b) or at next(a) = prev(b).
  int choiceA = a0 < a1 ? Prev(a) : QrComplementerNext(a);
  int choiceB = b0 > b1 ? Prev(a) : QrComplementerNext(a);
  QV_LineSegmentEnhanced lineA, lineB;

  if (!aHasLines && !bHasLines) {
    const QV_LineSegmentEnhanced aNext = HalfSideFromPattern(a, QrComplementerNext(a)),
                                 aPrev = HalfSideFromPattern(a, Prev(a));
    const QV_LineSegmentEnhanced bNext = HalfSideFromPattern(b, QrComplementerNext(b)),
                                 bPrev = HalfSideFromPattern(b, Prev(b));
    const int runsANext = Probe(aNext).RunCount(), runsAPrev = Probe(aPrev).RunCount();
    const int runsBNext = Probe(bNext).RunCount(), runsBPrev = Probe(bPrev).RunCount();
    if (TimeIsUp()) return false;
    choiceA = runsAPrev > runsANext ? Prev(a) : QrComplementerNext(a);
    choiceB = runsBNext > runsBPrev ? Prev(a) : QrComplementerNext(a);
    if (choiceA != choiceB) {
      // When the two patterns disagree, the one with the single highest run count decides for
      // both; a tie goes to b.
      const bool aWins = std::max(runsAPrev, runsANext) > std::max(runsBNext, runsBPrev);
      choiceA = choiceB = aWins ? choiceA : choiceB;
    }
    lineA = choiceA == Prev(a) ? aPrev : aNext;
    lineB = choiceA == Prev(a) ? bNext : bPrev;
  } else {
    // A pattern without lines borrows the area's side toward the corner that the other pattern's
    // scores point to, so both lines still aim at one place.
    if (!bHasLines) lineB = QV_LineSegmentEnhanced(Vertex(b), Vertex(a0 < a1 ? QrComplementerNext(b) : Prev(b)));
    if (!aHasLines) lineA = QV_LineSegmentEnhanced(Vertex(a), Vertex(b0 > b1 ? Prev(a) : QrComplementerNext(a)));
    // A pattern without lines has no score above 0 and so loses to the one that has some. With
    // equal scores a decides.
    if (choiceA != choiceB) choiceA = choiceB = std::max(a0, a1) < std::max(b0, b1) ? choiceB : choiceA;
    const bool towardPrevA = choiceA == Prev(a);
    if (aHasLines) {
      const CodeAreaFinderLine& edge = EdgeLine(a, towardPrevA ? 1 : 0);
      lineA = QV_LineSegmentEnhanced(edge.start, edge.end);
    }
    if (bHasLines) {
      const CodeAreaFinderLine& edge = EdgeLine(b, towardPrevA ? 0 : 1);
      lineB = QV_LineSegmentEnhanced(edge.start, edge.end);
    }
  }

  lineA.TranslateToPoint(centreA, Alignment::Start);
  lineB.TranslateToPoint(centreB, Alignment::Start);
  QVPoint missing{0, 0};
  const SegmentCrossing crossing = GetLineSegmentsIntersection(lineA, lineB, missing);
  // Parallel lines meet nowhere; a centre made up at the origin would mislead the sampler.
  if (crossing == SegmentCrossing::Parallel || crossing == SegmentCrossing::Coincident) return false;
  Complete(choiceA, missing);
  Finder(a).score = kCompletedScore;
  Finder(b).score = kCompletedScore;
  return true;
}

// Places one neighbour for each edge line with a positive score. Two placed neighbours end the
// work; with one, or with none and one chosen by probing, PlaceThirdFinder finds the remaining
// pattern.
bool QRCodeComplementer::ComplementFromOne(int corner) {
  const QVPoint centre = CentreOf(corner);
  const float moduleSize = m_patternModuleSize;
  const float sideSpan = std::max(Vertex(corner).DistanceTo(Vertex(Prev(corner))),
                                  Vertex(corner).DistanceTo(Vertex(QrComplementerNext(corner))));
  // Each centre lies 3.5 modules inside its end of the side: 29 modules of 6 pixels make 174, less
  // 42 leaves 132 pixels, or 22 modules between centres.
  const float centreSpan = sideSpan - kPatternModules * moduleSize;

  QVPoint placedCentre{-1, -1};
  QV_LineSegmentEnhanced lines[2];
  int placed = -1, placedCount = 0;
  for (const int line : {0, 1}) {
    const CodeAreaFinderLine& edge = EdgeLine(corner, line);
    if (edge.score <= 0) continue;
    const int target = line == 0 ? QrComplementerNext(corner) : Prev(corner);
    // The first placed line goes to lines[0], whichever edge line it came from, because that entry
    // is handed to PlaceThirdFinder.
    QV_LineSegmentEnhanced& towardTarget = lines[placedCentre.x > 0 ? 1 : 0];
    towardTarget = QV_LineSegmentEnhanced(edge.start, edge.end);
    towardTarget.TranslateToPoint(centre, Alignment::Start);
    StretchTo(towardTarget, centreSpan);
    placedCentre = towardTarget.End();
    AlignCentreByProbeFan(corner, line, target, placedCentre);
    // The fan may have shifted the centre, and the length of this line is used later to place the
    // third pattern.
    towardTarget.SetVertex(1, placedCentre);
    Complete(target, placedCentre);
    placed = target;
    ++placedCount;
  }
  if (TimeIsUp()) return false;
  if (placedCount == 2) return true;

  if (placedCount == 0) {
    const QVPoint inner = *GetInnerCornerModuleCentre(corner);
    QV_LineSegmentEnhanced toNext(Vertex(corner), Vertex(QrComplementerNext(corner)));
    QV_LineSegmentEnhanced toPrev(Vertex(corner), Vertex(Prev(corner)));
    HalveAbsolute(toNext);
    HalveAbsolute(toPrev);
    toNext.TranslateToPoint(inner, Alignment::Start);
    toPrev.TranslateToPoint(inner, Alignment::Start);
    // The neighbour whose side shows more runs is placed first; equal counts favour the next
    // corner.
    placed = Probe(toPrev).GetSegmentInfoVector().size() > Probe(toNext).GetSegmentInfoVector().size()
                 ? Prev(corner)
                 : QrComplementerNext(corner);
    lines[0] = QV_LineSegmentEnhanced(Vertex(corner), Vertex(placed));
    StretchTo(lines[0], centreSpan);
    lines[0].TranslateToPoint(centre, Alignment::Start);
    placedCentre = lines[0].End();
    Complete(placed, placedCentre);
  }
  return PlaceThirdFinder(corner, placed, placedCentre, lines[0]);
}

bool QRCodeComplementer::PlaceThirdFinder(int corner, int placed, QVPoint placedCentre,
                                          QV_LineSegmentEnhanced towardPlaced) {
  const float moduleSize = m_patternModuleSize;
  // The two neighbours of the known corner are opposite each other, so this is the neighbour that
  // has not been placed.
  const int unplaced = Opposite(placed);
  // The sum is 3 for the corners 0 and 3 on the left and for 1 and 2 on the right; the other two
  // sides give 1 and 5.
  const bool placedOnUpright = corner + placed == 3;  // the side from the pattern to the placed one is upright

  // Lines across the gap between the placed pattern and the third, the first along the pattern's own timing pattern.
  std::vector<QV_BinaryImageProbeLine> lines;
  lines.reserve(kThirdFinderShifts + 2);
  QV_LineSegmentEnhanced sweep(Vertex(corner), Vertex(unplaced));
  HalveAbsolute(sweep);
  sweep.TranslateToPoint(*GetInnerCornerModuleCentre(corner), Alignment::Start);
  lines.push_back(Probe(sweep));
  sweep.TranslateToPoint(InnerPoint(placed, placedCentre, kCentreToEdgeModules * moduleSize), Alignment::Start);
  lines.push_back(Probe(sweep));
  const float halfModule = (placedOnUpright ? m_moduleHeight : m_moduleWidth) / 2;
  for (int u = 1; u <= kThirdFinderShifts; ++u) {
    sweep.TranslateBasedOnDirection(u % 2 == 1 ? Direction::Left : Direction::Right, MathUtils::trunc(u * halfModule));
    lines.push_back(Probe(sweep));
  }
  if (TimeIsUp()) return false;

  const int picked = MostRuns(lines);
  const int toEdge = MathUtils::trunc(kCentreToEdgeModules * (placedOnUpright ? m_moduleHeight : m_moduleWidth));
  QV_LineSegmentEnhanced third(lines[picked].Start(), lines[picked].End());
  QVPoint anchor = CentreOf(corner);
  if (picked == 0) {
    third.TranslateBasedOnDirection(Direction::Left, toEdge);
  } else {
    anchor = placedCentre;
    const int offset = picked % 2 == 1 ? picked / 2 : -(picked / 2);
    if (offset != 0) {
      third.TranslateBasedOnDirection(Direction::Right, toEdge);
      // A shifted line won, so the placed centre was off as well. It moves to where the two lines
      // cross, or stays if they do not, and the length used below follows it.
      if (const auto crossing = IntersectLineSegments(towardPlaced, third)) anchor = *crossing;
      Finder(placed).centre = {static_cast<float>(anchor.x), static_cast<float>(anchor.y)};
      towardPlaced.SetVertex(1, anchor);
    }
  }
  RefineModuleSize(lines[picked], SizeAlong(lines[picked]));
  StretchTo(third, towardPlaced.GetRealLength() * m_moduleWidth / m_moduleHeight);
  third.TranslateToPoint(anchor, Alignment::Start);
  // Along the pattern's own timing pattern the third centre lies beside it, else diagonally across. The centre found
  // beside it goes to that corner's record: the diagonal corner's record would hold a pattern that stands elsewhere,
  // and of 672 drawn symbols 29 fewer read so.
  Complete(picked == 0 ? unplaced : Opposite(corner), third.End());

  // The lists are rebuilt because the patterns just completed now count as candidates.
  // ConfirmCandidates then probes from the known pattern and may correct their centres; the local
  // lists themselves are not kept.
  ConfirmedList confirmed;
  CandidateList candidates;
  for (int i = 0; i < 4; ++i) {
    const CodeAreaFinderPattern& finder = Finder(i);
    if (!finder.IsMeasured() || finder.score <= kMinFinderScore) continue;
    const bool isConfirmed = finder.confidence >= kMinConfirmedConfidence;
    candidates.push_back({i, isConfirmed});
    if (isConfirmed) confirmed.push_back(i);
  }
  ConfirmCandidates(confirmed, candidates);
  // Must come after the lists are built, as the known pattern would otherwise not enter them as
  // confirmed.
  Finder(corner).confidence = 0;
  return true;
}

// Corrects an estimated centre by probing from the start of the edge line to several points about
// the target's inner corner module. If the time runs out the centre is left as it was.
void QRCodeComplementer::AlignCentreByProbeFan(int corner, int line, int target, QVPoint& centre) {
  const float moduleSize = m_patternModuleSize;
  const float offset = kCentreToEdgeModules * moduleSize + 0.5f;
  const QVPoint toEdge{MathUtils::trunc(QrComplementerNext(target) < 2 ? offset : -offset),
                       MathUtils::trunc((target & 3) < 2 ? offset : -offset)};
  // Fanned out from the start of the timing line being followed, whichever it is. The start of the line toward the
  // previous corner is no point at all where the locator found no such line, and where it did, fanning from it read
  // one drawn symbol fewer of 672 and none more.
  const QVPoint start = EdgeLine(corner, line).start;
  QVPoint end = centre + toEdge;
  const bool alongX = corner % 2 == 0;
  // A reference into end, so that changing it moves the end point of the next probe.
  int& moved = alongX ? end.x : end.y;
  const int step = MathUtils::trunc((moduleSize + 1.0f) * 0.5f);

  std::vector<QV_BinaryImageProbeLine> lines;
  lines.reserve(kFanLines);
  moved -= kFanLowestOffset * step;
  for (int i = 0; i < kFanLines; ++i) {
    if (i > 0) moved += step;
    lines.push_back(Probe(start, end));
    if (TimeIsUp()) return;
  }
  // A timing pattern from one pattern to the next ends on a dark run, so odd counts stand for two more.
  const auto value = [](const QV_BinaryImageProbeLine& probe) { return probe.RunCount() + 2 * (probe.RunCount() % 2); };
  int picked = 0;
  for (int i = 1; i < kFanLines; ++i) {
    if (value(lines[i]) > value(lines[picked])) picked = i;
  }
  if (value(lines[picked]) == lines[kFanCentreLine].RunCount()) picked = kFanCentreLine;
  RefineModuleSize(lines[picked], corner % 2 == 1 ? m_moduleWidth : m_moduleHeight);
  // The probe ended at the inner corner module, so the same offset is taken off again to return to
  // the centre.
  centre = lines[picked].End() - toEdge;
}

// Appends five parallel lines from two steps left to two steps right, so index 2 is the sweep in
// its given place. Callers compare against that index. False when the time ran out, with fewer
// lines appended.
bool QRCodeComplementer::SweepAcross(QV_LineSegmentEnhanced sweep, int step,
                                     std::vector<QV_BinaryImageProbeLine>& lines) const {
  sweep.TranslateBasedOnDirection(Direction::Left, 2 * step);
  for (int i = 0; i < kConfirmationLines; ++i) {
    if (i > 0) sweep.TranslateBasedOnDirection(Direction::Right, step);
    lines.push_back(Probe(sweep));
    if (TimeIsUp()) return false;
  }
  return true;
}

// The confirmed flags are those from the start; a corner confirmed through one pair is still a
// plain candidate in the next. Nothing is probed if the first two candidates are both confirmed.
void QRCodeComplementer::ConfirmCandidates(ConfirmedList& confirmed, const CandidateList& candidates) {
  if (candidates.size() >= 2 && !(candidates[0].confirmed && candidates[1].confirmed)) {
    const Candidate first = candidates[0], second = candidates[1];
    const bool three = candidates.size() == 3;
    if (second.corner - first.corner == 2) {
      if (three) {
        ConfirmAdjacentPair(confirmed, candidates[2], first);
      } else {
        ConfirmDiagonalPair(confirmed, first, second);
      }
    } else {
      ConfirmAdjacentPair(confirmed, first, second);
    }
    if (three) {
      const Candidate third = candidates[2];
      if (std::abs(third.corner - second.corner) == 2) {
        ConfirmAdjacentPair(confirmed, third, first);
      } else {
        ConfirmAdjacentPair(confirmed, second, third);
      }
    }
  }
  // A corner shared by two pairs may have been added twice. ComplementQRCode goes by the number of
  // entries and their difference, so they must be distinct and ascending.
  std::sort(confirmed.begin(), confirmed.end());
  confirmed.erase(std::unique(confirmed.begin(), confirmed.end()), confirmed.end());
}

// Looks for the timing pattern between two patterns with five lines, half a module apart. The best
// line only corrects centres: the candidates are confirmed whether or not a centre moves, unless
// the time runs out first.
void QRCodeComplementer::ConfirmAdjacentPair(ConfirmedList& confirmed, Candidate a, Candidate b) {
  // Three mean modules, and below it half a mean module rounded: with width and height 6, far is
  // 18 and step is 3.
  const int far = MathUtils::trunc((m_moduleWidth + m_moduleHeight) * 1.5f);
  const int step = MathUtils::trunc((m_moduleWidth + m_moduleHeight) * 0.25f + 0.5f);
  const QVPoint shift{InnerSignX(a.corner) * far, InnerSignY(a.corner) * far};
  // An odd b lies beside a, the side between them runs across and the lines fan out up and down; an even b lies above
  // or below a and they fan out sideways.
  const bool across = b.corner % 2 == 1;
  // The timing pattern between the two runs this far inward of the centre of a pattern that is only a candidate.
  const QVPoint flipped = across ? QVPoint{-shift.x, shift.y} : QVPoint{shift.x, -shift.y};
  const auto toLine = [](QVPointF centre, QVPoint offset) {
    return QVPoint{MathUtils::trunc(centre.x + offset.x), MathUtils::trunc(centre.y + offset.y)};
  };
  const auto fromLineB = [&](QVPoint point) { return point - flipped; };

  CodeAreaFinderLine& record = EdgeLine(a.corner, 0);
  record.start = a.confirmed ? *GetInnerCornerModuleCentre(a.corner) : toLine(Finder(a.corner).centre, shift);
  record.end = b.confirmed ? *GetInnerCornerModuleCentre(b.corner) : toLine(Finder(b.corner).centre, flipped);
  const float moduleSize = MeanModuleSize();

  std::vector<QV_BinaryImageProbeLine> lines;
  lines.reserve(kConfirmationLines);
  if (a.confirmed || b.confirmed) {
    // The confirmed end stays fixed and the other one moves, so the lines fan out from a known
    // point. If both are confirmed, b is the one that moves.
    const bool movesB = a.confirmed;
    const QVPoint fixed = movesB ? record.start : record.end;
    for (int i = -2; i <= 2; ++i) {
      QVPoint moving = movesB ? record.end : record.start;
      (across ? moving.y : moving.x) += i * step;
      lines.push_back(movesB ? Probe(fixed, moving) : Probe(moving, fixed));
      if (TimeIsUp()) return;
    }
    const int picked = MostRuns(lines);
    const Candidate moved = movesB ? b : a;
    // Fewer runs than the best are needed on the unmoved line before a centre changes; on a tie
    // the located position is kept.
    if (picked != 2 && lines[picked].RunCount() != lines[2].RunCount()) {
      const QVPoint point = movesB ? lines[picked].End() : lines[picked].Start();
      const QVPoint centre = movesB ? fromLineB(point) : point - shift;
      (movesB ? record.end : record.start) = centre;
      Finder(moved.corner).centre = {static_cast<float>(centre.x), static_cast<float>(centre.y)};
    }
    confirmed.push_back(moved.corner);
    Finder(moved.corner).moduleSize = moduleSize;
    return;
  }

  // With neither end known the line is shifted as a whole, and both centres follow it.
  if (!SweepAcross(QV_LineSegmentEnhanced(record.start, record.end), step, lines)) return;
  const int picked = MostRuns(lines);
  if (picked != 2 && lines[picked].RunCount() != lines[2].RunCount()) {
    record.start = lines[picked].Start() - shift;
    record.end = fromLineB(lines[picked].End());
    Finder(a.corner).centre = {static_cast<float>(record.start.x), static_cast<float>(record.start.y)};
    Finder(b.corner).centre = {static_cast<float>(record.end.x), static_cast<float>(record.end.y)};
  }
  confirmed.push_back(a.corner);
  confirmed.push_back(b.corner);
  Finder(a.corner).moduleSize = moduleSize;
  Finder(b.corner).moduleSize = moduleSize;
}

// There is no timing pattern straight between diagonal patterns, so each candidate is probed along
// its own edge line. Running out of time keeps a candidate that was already confirmed.
void QRCodeComplementer::ConfirmDiagonalPair(ConfirmedList& confirmed, Candidate a, Candidate b) {
  const int far = MathUtils::trunc((m_moduleWidth + m_moduleHeight) * 1.5f);
  const int step = MathUtils::trunc((m_moduleWidth + m_moduleHeight) * 0.25f + 0.5f);
  for (const Candidate candidate : {a, b}) {
    if (candidate.confirmed) continue;
    if (TimeIsUp()) return;
    const int i = candidate.corner;
    const QVPoint shift{InnerSignX(i) * far, InnerSignY(i) * far};
    const int line = EdgeLine(i, 0).score >= 0 ? 0 : EdgeLine(i, 1).score >= 0 ? 1 : -1;
    // With neither edge line scored there is nothing to probe along, and the candidate stays
    // unconfirmed.
    if (line < 0) continue;
    CodeAreaFinderLine& record = EdgeLine(i, line);
    std::vector<QV_BinaryImageProbeLine> lines;
    lines.reserve(kConfirmationLines);
    if (!SweepAcross(QV_LineSegmentEnhanced(record.start, record.end), step, lines)) return;
    const int picked = MostRuns(lines);
    if (picked != 2 && lines[picked].RunCount() != lines[2].RunCount()) {
      record.start = lines[picked].Start() - shift;
      Finder(i).centre = {static_cast<float>(record.start.x), static_cast<float>(record.start.y)};
    }
    // Unlike a pair beside each other, a diagonal candidate is confirmed with the module size it was located with.
    confirmed.push_back(i);
  }
}

}  // namespace quorvex::qcr
