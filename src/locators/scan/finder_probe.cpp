#include "locators/scan/finder_probe.h"

#include <algorithm>

#include "locators/scan/row_runs.h"
#include "locators/scan/scan_locator_base.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;
using FinderProbeRuns = std::span<const SegmentInfo>;

constexpr float kMinFinderScore = 0.74f;
constexpr float kMinBullseyeScore = 0.82f;

Line ChordOf(FinderProbeRuns runs) { return {runs.front().startPoint, runs.back().endPoint}; }

using MathUtils::IsWithin;

float ScoreCoreCut(FinderProbeRuns runs, int expectedWidth, bool checkTotalWidth) {
  const std::array<int, 5> widths{runs[0].length, runs[1].length, runs[2].length, runs[3].length, runs[4].length};
  if (expectedWidth != FinderProbe::kAnyWidth) {
    const float core = static_cast<float>(widths[2]) / expectedWidth;
    const float total = static_cast<float>(runs[4].endOffset - runs[0].startOffset + 1) / expectedWidth;
    const bool fits = checkTotalWidth ? IsWithin(core, 0.29142857f, 0.5657143f) && IsWithin(total, 0.7f, 1.3f)
                                      : IsWithin(core, 0.21428572f, 0.64285713f);
    if (!fits) return 0;
  }
  return ScoreFinderRuns(widths, 0.69f);
}

float ScoreInnerRingCut(FinderProbeRuns runs, int expectedWidth) {
  if (!IsWithin(static_cast<float>(runs[1].length) / expectedWidth, 0.60714287f, 0.8214286f)) return 0;
  return ScoreRunRatios(std::array{runs[0].length, runs[1].length, runs[2].length}, {1, 5, 1});
}

float ScoreEqualRings(FinderProbeRuns runs, bool skipCentre) {
  std::vector<int> widths = WidthsOf(runs);
  if (skipCentre) widths.erase(widths.begin() + widths.size() / 2);
  return CalcRunWidthSimilarity(widths, std::vector<int>(widths.size(), 1));
}

bool AreOppositeEdgesParallel(const QuadEdges& edges) {
  constexpr int kMaxSkew = 15;  // below 16 degrees: the angles between lines are whole
  return edges[0].CalcAngleBetweenLines(edges[2], AngleDomain::Acute) <= kMaxSkew &&
         edges[1].CalcAngleBetweenLines(edges[3], AngleDomain::Acute) <= kMaxSkew;
}

// A walked chord stops somewhere in the outer ring, or short of it, but its ends lie on the pattern's outline. Chord i
// is nearest to the starts of its two neighbours for i = 0 and 1, and to their ends for i = 2 and 3.
QuadEdges OutlineThroughChordEnds(const QuadEdges& chords) {
  QuadEdges outline = chords;
  for (int i = 0; i < 4; ++i) {
    const Line ends(chords[(i + 1) & 3].GetVertex(i / 2), chords[(i + 3) & 3].GetVertex(i / 2));
    if (2 * ends.GetRealLength() >= chords[i].GetRealLength()) {
      outline[i] = ends;
    } else {
      outline[i].TranslateToPoint(ends.GetMidPoint(), Alignment::Middle);  // too close together to give a direction
    }
  }
  return outline;
}

}  // namespace

std::vector<FinderProbe::Match> FinderProbe::ScoreFinderRunsAlongProbeLine(const Line& line,
                                                                           const Search& search) const {
  constexpr float kGoodEnough = 0.8f;
  const QV_BinaryImageProbeLine probe(m_image, line);
  const FinderProbeRuns runs = probe.GetSegmentInfoVector();
  const int count = probe.RunCount();
  std::vector<Match> matches;
  Match best;
  const auto offer = [&](int first, Cut cut, float score) {
    const Match match{ChordOf(runs.subspan(first, static_cast<int>(cut))), score, cut};
    if (search.all && score >= kMinFinderScore) matches.push_back(match);
    if (!search.all && score > best.score) best = match;
  };

  // The width tests of a ring run go on to the last-but-one run, past where a ring window still fits: a line moved
  // out over the outer ring crosses it as its last dark run, or as the only one of three runs. Ending the scan with
  // the last window that fits loses the walk to the outer ring, and with it a blurred QR symbol that deep analysis
  // reads.
  for (int first = (probe.StartColor() == kInk) == m_aztec ? 1 : 2; first <= count - 2 && best.score < kGoodEnough;
       first += 2) {
    if (first <= count - 6)
      offer(first, Cut::Core, ScoreCoreCut(runs.subspan(first), search.expectedWidth, search.checkTotalWidth));
    if (!search.allowRings) continue;
    const float share = static_cast<float>(runs[first].length) / search.expectedWidth;
    if (share >= 1.2f) return {};
    if (share > 0.95f) return {{ChordOf(runs.subspan(first, 1)), 1, Cut::OuterRing}};
    if (first <= count - 4) offer(first, Cut::InnerRing, ScoreInnerRingCut(runs.subspan(first), search.expectedWidth));
  }
  if (best.score >= kMinFinderScore) matches.push_back(best);
  std::ranges::stable_sort(matches, std::greater(), &Match::score);
  return matches;
}

std::optional<Line> FinderProbe::FindFinderRuns(const Line& line, int expectedWidth) const {
  const std::vector<Match> matches = ScoreFinderRunsAlongProbeLine(line, {.expectedWidth = expectedWidth});
  return matches.empty() ? std::nullopt : std::optional(matches[0].chord);
}

std::vector<Line> FinderProbe::FindAllFinderRuns(const Line& line, int expectedWidth) const {
  std::vector<Line> chords;
  for (const Match& match : ScoreFinderRunsAlongProbeLine(line, {.expectedWidth = expectedWidth, .all = true}))
    chords.push_back(match.chord);
  return chords;
}

std::optional<Line> FinderProbe::CheckBullseyeAlongLine(const Line& line, bool skipCentre) const {
  const QV_BinaryImageProbeLine probe(m_image, line);
  const FinderProbeRuns runs = probe.GetSegmentInfoVector();
  const int rings = RingCount();
  if (probe.RunCount() < 2 * rings + 3 || probe.RunCount() > 2 * rings + 5) return std::nullopt;
  const int centre = static_cast<int>(
      std::ranges::lower_bound(runs, probe.PixelCount() / 2, {}, &SegmentInfo::endOffset) - runs.begin());
  if (centre - rings < 1 || centre + rings > probe.RunCount() - 2) return std::nullopt;
  const FinderProbeRuns window = runs.subspan(centre - rings, 2 * rings + 1);
  return ScoreEqualRings(window, skipCentre) >= kMinBullseyeScore ? std::optional(ChordOf(window)) : std::nullopt;
}

std::vector<Line> FinderProbe::FindBullseyeSegments(const Line& line, bool skipCentre) const {
  const QV_BinaryImageProbeLine probe(m_image, line);
  const int size = 2 * RingCount() + 1;
  if (m_aztec && probe.RunCount() > size + 4) return {};
  std::vector<Match> matches;
  for (int first = probe.StartColor() == kInk ? 1 : 2; first + size < probe.RunCount(); first += 2) {
    const FinderProbeRuns window = FinderProbeRuns(probe.GetSegmentInfoVector()).subspan(first, size);
    const float score = ScoreEqualRings(window, skipCentre);
    if (score >= kMinBullseyeScore) matches.push_back({ChordOf(window), score});
  }
  std::ranges::stable_sort(matches, std::greater(), &Match::score);
  std::vector<Line> chords(matches.size());
  std::ranges::transform(matches, chords.begin(), &Match::chord);
  return chords;
}

Line FinderProbe::RefineFinderSegment(const Line& chord) const {
  constexpr int kTurn = 8;
  Line shortest = chord;
  for (const int sense : {1, -1}) {
    Line probe = chord;
    // The half turn bounds the walk: past it the probe would only lie the other way round.
    for (int turns = 1; turns * kTurn < 180; ++turns) {
      const bool improved = shortest != chord;
      // Stretched before each turn, the first one included, until a shorter chord turns up. Turned at its own length,
      // the chord's ends fall short of the pattern's outline on a turned symbol: that misses a QR finder turned 51
      // degrees at 2 pixels a module, and blurred Micro QR and Aztec symbols that are read this way.
      if (!improved) probe = StretchedAtBothEnds(probe, 0.1);
      // The stretched probe is turned on, not the shorter chord that replaced the best: a chord runs from the
      // pattern's first to its last pixel, so turned it would mostly end inside the pattern, with no runs beyond it
      // for the test to find.
      Line turned = probe;
      turned.Rotate(Alignment::Middle, sense * turns * kTurn);
      // Without a width the finder runs are not held to the loose limits, which are shares of one.
      const std::optional<Line> found =
          m_aztec ? CheckBullseyeAlongLine(turned, false) : FindFinderRuns(turned, kAnyWidth);
      if (found && found->GetRealLength() < shortest.GetRealLength()) {
        shortest = *found;
      } else if (improved || turns > 1) {
        break;
      }
    }
    if (shortest != chord) break;
  }
  return shortest;
}

// Moves a chord sideways for as long as it still cuts the pattern, and gives the last cut.
std::optional<FinderProbe::Match> FinderProbe::WalkChordAcrossFinder(const Line& chord, int angle, int step,
                                                                     bool secondRound) const {
  const Search search{.expectedWidth = chord.GetPixelLength(), .checkTotalWidth = true, .allowRings = true};
  const Line line = StretchedAtBothEnds(chord, secondRound && !m_aztec ? 0.5 : 0.25);
  const int retryStep = m_aztec ? step : step < 0 ? std::min(step / 2, -2) : std::max(step / 2, 2);
  std::optional<Match> last;
  bool mayRetry = secondRound;
  for (int distance = step;;) {
    Line moved = line;
    moved.TranslateBasedOnAngle(angle, distance);
    const std::vector<Match> matches = ScoreFinderRunsAlongProbeLine(moved, search);
    if (!matches.empty()) {
      if (!last && !secondRound && matches[0].cut == Cut::OuterRing) return std::nullopt;
      last = matches[0];
      distance += step;
    } else if (mayRetry && !(last && last->cut == Cut::OuterRing)) {
      mayRetry = false;
      // On from the failed line, not the last passing one: an Aztec retry keeps its step and would test it again.
      distance += retryStep;
    } else {
      return last;
    }
  }
}

std::optional<QuadEdges> FinderProbe::FitFinderSquare(std::array<Line, 2> sections) const {
  constexpr int kMinCorrection = 5;
  // Edges 0 and 2 are the first section moved either way, edges 1 and 3 the second. The steps, stops and chords of
  // the walk are kept in locals here, not in a record of their own.
  QuadEdges edges{sections[0], sections[1], sections[0], sections[1]};
  std::array<bool, 4> inOuterRing{};
  // A section whose walk needed no turn of the other one, or that did not move, has its edges.
  std::array<bool, 2> settled{};
  for (const bool secondRound : {false, true}) {
    for (int i = 0; i < 2; ++i) {
      if (settled[i]) continue;
      Line& across = sections[1 - i];
      const int step = std::max(2, MathUtils::trunc(0.15 * across.GetRealLength()));
      bool moved = false;
      for (const int edge : {i, i + 2}) {
        const auto reached = inOuterRing[edge] ? std::nullopt
                                               : WalkChordAcrossFinder(sections[i], across.GetAngle(),
                                                                       edge == i ? -step : step, secondRound);
        if (!reached) continue;
        edges[edge] = reached->chord;
        inOuterRing[edge] = reached->cut == Cut::OuterRing;
        moved = true;
      }
      if (!moved && !secondRound && i == 0) return std::nullopt;
      // The middles of the two edges show the true direction of the other section, which is then walked anew.
      const Line middles(edges[i].GetMidPoint(), edges[i + 2].GetMidPoint());
      settled[i] = !moved || MathUtils::AngleDistance(middles.GetAngle(), across.GetAngle(), 360) < kMinCorrection;
      if (settled[i]) continue;
      // Kept at its own length: the shorter line through the middles finds 3-pixel Aztec at 10 of 30 turns, not 28.
      across.Rotate(Alignment::Middle, across.CalcAngleBetweenLines(middles, AngleDomain::Full));
      // A side that reached the outer ring was walked by the cross-section as it was; turned, it is walked anew.
      inOuterRing[1 - i] = inOuterRing[3 - i] = false;
    }
  }
  return edges;
}

// Looks for the core beside each mid-line of a square that is too narrow to trust.
bool FinderProbe::CheckFinderSurroundings(const QV_Quad& square) const {
  const std::array<Line, 2> midLines{Line(square.GetEdge(0).GetMidPoint(), square.GetEdge(2).GetMidPoint()),
                                     Line(square.GetEdge(1).GetMidPoint(), square.GetEdge(3).GetMidPoint())};
  const auto halfModule = [&](int i) { return MathUtils::round(midLines[i].GetRealLength() / 14); };
  if (std::min(halfModule(0), halfModule(1)) <= 2) return true;
  int failed = 0;
  for (int side = 0; side < 4 && !(side == 3 && failed == 0); ++side) {
    const Line core = StretchedAtBothEnds(
        midLines[side % 2].Translated(side < 2 ? Direction::Forward : Direction::Back, halfModule(side % 2)), -0.286);
    if (core.IsOutOfBounds(m_image.GetCols(), m_image.GetRows())) return false;
    const float ink = LineWRatio(m_image, core).value_or(0);
    if ((m_aztec ? ink : 1 - ink) >= 0.2f && ++failed == 2) return false;
  }
  return true;
}

std::optional<FinderSquare> FinderProbe::LocateFinderFromCrossingLines(const Line& a, const Line& b) const {
  constexpr float kSmallEdge = 7;
  constexpr float kMaxSideRatio = 4;
  std::optional<QuadEdges> edges = FitFinderSquare({a, b});
  if (!edges || !AreOppositeEdgesParallel(*edges)) return std::nullopt;
  const float shortestEdge = std::ranges::min(*edges, {}, &Line::GetRealLength).GetRealLength();
  const std::optional<QuadPoints> walked = CornersNearImage(m_image, *edges);
  // The square is judged by where the walked chords cross, but outlined through their ends: a walk ends anywhere in
  // the outer ring, so its crossings lie up to a module inside the pattern. Outlined by the crossings, the direct scan
  // alone misses a family it reads otherwise, and a blurred QR symbol that deep analysis reads is lost.
  std::optional<QuadPoints> corners = CornersNearImage(m_image, OutlineThroughChordEnds(*edges));
  if (shortestEdge < 1 || !walked || !corners || !QV_Quad(*corners).IsConvex()) return std::nullopt;
  // The sign of the outline's area decides its order, not the cross product of its first three corners against 1:
  // on a convex outline the two have one sign, and the cross product lies below 1 without being negative only when
  // three corners lie within a pixel of one line.
  const bool reversed = !QV_Quad(*corners).IsClockWise();
  if (reversed) std::ranges::reverse(*corners);  // edges 0 and 2 stay a pair

  const QV_Quad square(*walked);
  std::array<float, 4> sides{};
  for (int i = 0; i < 4; ++i) sides[i] = square.GetEdge(i).GetRealLength();
  const auto [shortestSide, longestSide] = std::ranges::minmax(sides);
  const float sideLikeness = MathUtils::SizeLikeness(shortestSide, longestSide);
  if (!square.IsConvex() || sideLikeness * kMaxSideRatio < 1) return std::nullopt;
  if (shortestEdge < kSmallEdge && !CheckFinderSurroundings(square)) return std::nullopt;
  const auto moduleAlong = [&](int edge) {
    return ((*edges)[edge].GetPixelLength() + (*edges)[edge + 2].GetPixelLength()) / 14.0f;
  };
  FinderSquare found{*corners, *walked, {moduleAlong(0), moduleAlong(1)}};
  if (reversed) std::ranges::reverse(found.walkedCorners);
  return found;
}

}  // namespace quorvex::qcr
