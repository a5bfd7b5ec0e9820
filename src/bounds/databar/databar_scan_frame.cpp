#include "bounds/databar/databar_scan_frame.h"

#include <algorithm>
#include "bounds/quad_measures.h"

namespace quorvex::qcr {
namespace {

bool AreAlike(const QV_BinaryImageProbeLine& a, const QV_BinaryImageProbeLine& b) {
  constexpr int kMinSimilarity = 75;
  return QV_BinaryImageProbeLine::GetSimilarityScoreForSegmet(a.GetSegmentInfoVector(), b.GetSegmentInfoVector()) >
         kMinSimilarity;
}

}  // namespace

float MeanWidth(const QV_Quad& quad) { return MeanEdgePairLength(quad, 0); }
float MeanHeight(const QV_Quad& quad) { return MeanEdgePairLength(quad, 1); }

// Every search of the frame's own lines starts from freshly laid ones, so laying them is part of the search rather than
// a step left to each caller. SearchLines searches lines already laid, of any kind.
bool DataBarScanFrame::SearchFinders(DataBarFinderHits& hits) {
  m_lineSets = BuildProbeLines(m_quad);
  return SearchLines(m_lineSets, ProbeLineKind::Base, hits);
}

bool DataBarScanFrame::SearchFindersOnExtendedLines(ProbeLineKind kind, DataBarFinderHits& hits) {
  return SearchLines(m_lineSets, kind, hits);
}

bool DataBarScanFrame::SearchFindersBetweenEdges(const QV_LineSegmentEnhanced& edge0,
                                                 const QV_LineSegmentEnhanced& edge2,
                                                 std::span<const ProbeLineKind> order, DataBarFinderHits& hits) const {
  QV_Quad band = m_quad;
  band.SetEdge(0, edge0);
  band.SetEdge(2, edge2);
  band.InitQuad();
  // The band's lines and their prolongations are made afresh for each call and live only for it: nothing reads them
  // afterwards, so the frame keeps no set of them. The order is always given: the stacked search starts from base
  // lines, then forward and then backward prolongations, the order that holds where no other is asked for.
  LineSets sets = BuildProbeLines(band);
  return std::ranges::any_of(order, [&](ProbeLineKind kind) { return SearchLines(sets, kind, hits); });
}

QV_BinaryImageProbeLine DataBarScanFrame::ProbeAcross(const QV_Quad& quad, float height) const {
  return m_prober.Probe(quad.CalcPointFromRelativeCoord(0, height), quad.CalcPointFromRelativeCoord(1, height));
}

DataBarScanFrame::LineSets DataBarScanFrame::BuildProbeLines(const QV_Quad& quad) const {
  constexpr int kMinLines = 5, kMaxLines = 32;
  constexpr double kModulesPerLine = 8.0;
  const float height = MeanHeight(quad);
  // Worked in double: in single precision a frame 96 pixels high with a module of 1.2 would get ten lines, not nine.
  const int wanted = m_moduleSize > 1 ? MathUtils::trunc(height / (m_moduleSize * kModulesPerLine)) : 0;
  const int count = std::clamp(wanted, kMinLines, kMaxLines);
  LineSets sets;
  sets.reserve(count);
  for (int i = 0; i < count; ++i) sets.emplace_back(ProbeAcross(quad, (i + 0.5f) / count));

  for (const ScanRowInfo& row : m_knownRows) {
    for (const ScanRowSegment& finder : row.segments) {
      const QVPoint middle = MidPoint(finder.start, finder.end);
      // A quadrilateral of no height has no inside; the test also keeps the division below defined.
      if (height <= 0 || quad.CalcPointPositionRelation(middle) != QuadRelation::Inside) continue;
      QV_BinaryImageProbeLine line = ProbeAcross(quad, quad.GetEdge(0).CalcAbsDistanceToPoint(middle) / height);
      const auto isSame = [&](const DataBarProbeLineSet& set) {
        return set.Base().GetVertices() == line.GetVertices();
      };
      if (std::ranges::none_of(sets, isSame)) sets.emplace_back(std::move(line));
    }
  }
  return sets;
}

bool DataBarScanFrame::SearchLines(LineSets& sets, ProbeLineKind kind, DataBarFinderHits& hits) const {
  // Prolongations are made here, before they are searched, as no caller searches them without making them first.
  if (kind != ProbeLineKind::Base && !BuildExtendedProbeLines(m_prober, sets, kind, m_moduleSize)) return false;
  const size_t known = hits.size();
  // `AcceptFinderChains` is this loop over AcceptFinderChain, one chain at a time.
  for (const DataBarFinderChain& chain : ChainFinderCandidates(sets, kind, m_moduleSize)) {
    if (const auto hit = AcceptFinderChain(chain, kind)) hits.push_back(*hit);
  }
  return hits.size() > known;
}

bool DataBarScanFrame::IsConvincing(const ChainSimilarity& similarity) const {
  constexpr int kMinMembers = 3, kMinHeightModules = 3;
  return similarity.counted >= kMinMembers && MeanHeight(m_quad) > kMinHeightModules * similarity.meanModule;
}

// How far down the frame a line lies; negative above edge 0. Worked out again at each call rather than cached in the
// line set as `m_rowOffset`: it depends only on the line and the frame.
int DataBarScanFrame::RowOffset(const DataBarProbeLineSet& set) const {
  const QVPoint start = set.Base().Start();
  if (m_parentQuad) return MathUtils::trunc(start.DistanceTo(m_parentQuad->GetVertex(0)));
  const QVPoint origin = m_quad.GetVertex(0);
  const QVPointF down = ToFloat(m_quad.GetVertex(3) - origin), offset = ToFloat(start - origin);
  const int distance = MathUtils::trunc(start.DistanceTo(origin));
  return down.x * offset.x < 0 || down.y * offset.y < 0 ? -distance : distance;
}

std::optional<DataBarFinderHit> DataBarScanFrame::AcceptFinderChain(const DataBarFinderChain& chain,
                                                                    ProbeLineKind kind) const {
  constexpr int kMinScore = 60, kTallChainModules = 4;
  const ChainSimilarity similarity = CheckChainSimilarity(chain);
  std::vector<int> offsets;
  for (const DataBarFinderCandidate& member : chain) offsets.push_back(RowOffset(*member.lineSet));
  // A chain always has members, so the extremes need no starting values.
  const auto [top, bottom] = std::ranges::minmax(offsets);
  if (!IsConvincing(similarity)) {
    if (similarity.meanScore <= kMinScore) return std::nullopt;
    if (bottom - top <= kTallChainModules * similarity.meanModule && !RecheckChainLocally(chain, kind))
      return std::nullopt;
  }

  const DataBarFinderCandidate& first = chain.front();
  const int shift = first.lineSet->Get(kind)->shift;
  return DataBarFinderHit{.kind = first.kind,
                          .value = first.match.value,
                          .score = similarity.meanScore,
                          .startsWithSpace = first.StartsWithSpace(),
                          .reversed = first.match.reversed,
                          .moduleSize = similarity.meanModule,
                          .runModuleSize = similarity.meanRunModule,
                          .startPosition = first.runs.front().startOffset + shift,
                          .endPosition = first.runs.back().endOffset + shift,
                          .minRowOffset = top,
                          .maxRowOffset = bottom,
                          .startPoint = first.StartPoint(),
                          .endPoint = first.EndPoint()};
}

// Looks at a short chain again, with lines laid densely across its own surroundings.
bool DataBarScanFrame::RecheckChainLocally(const DataBarFinderChain& chain, ProbeLineKind kind) const {
  constexpr int kHalfHeightModules = 5, kMarginModules = 2;
  // The sizes are positive, so truncating each is truncating the running sum after each addition.
  int moduleSum = 0;
  for (const DataBarFinderCandidate& member : chain) moduleSum += MathUtils::trunc(member.ModuleSize());
  const int module = moduleSum / static_cast<int>(chain.size());

  const QVPoint origin = m_quad.GetVertex(0);
  const auto depth = [&](const DataBarFinderCandidate& member) {
    return MathUtils::trunc(member.lineSet->Get(kind)->probe.Start().DistanceTo(origin));
  };
  const auto nearest = std::ranges::min_element(chain, {}, depth),
             farthest = std::ranges::max_element(chain, {}, depth);
  QV_LineSegmentEnhanced top(nearest->StartPoint(), nearest->EndPoint());
  QV_LineSegmentEnhanced bottom(farthest->StartPoint(), farthest->EndPoint());
  if (nearest == farthest) {
    // A finder seen on one line only: a band of ten modules about that line, the lower side stepped down from the
    // upper one so that both carry the same rounding.
    const Direction up = top.CalcPointPositionStatus(origin) == LineSide::Left ? Direction::Left : Direction::Right;
    top.TranslateBasedOnDirection(up, kHalfHeightModules * module);
    bottom = top.Translated(Opposite(up), 2 * kHalfHeightModules * module);
  }
  if (top.Start() == bottom.Start()) return false;

  // Each side is moved out along its own normal and the corners are where the moved sides meet.
  QV_Quad surroundings(top.Start(), top.End(), bottom.End(), bottom.Start());
  for (int edge = 0; edge < 4; ++edge) surroundings.TranslateEdge(edge, EdgeMove::Outward, kMarginModules * module);
  surroundings.InitQuad();
  const LineSets sets = BuildProbeLines(surroundings);
  return std::ranges::any_of(
      ChainFinderCandidates(sets, ProbeLineKind::Base, m_moduleSize),
      [this](const DataBarFinderChain& local) { return IsConvincing(CheckChainSimilarity(local)); });
}

bool DataBarScanFrame::SearchStackedStrips(DataBarFinderHits& hits, bool& stacked, float& confidence) const {
  constexpr float kStripGap = 0.05f, kFirstStep = 0.2f, kMinStripHeight = 0.1f, kBottom = 0.999f;
  float step = kFirstStep, nextTop = 0, tallest = 0;
  int strips = 0, stripsWithFinders = 0;
  for (float top = kStripGap; top + step <= 1;) {
    const QV_BinaryImageProbeLine reference = ProbeAcross(m_quad, top);
    const StripEnd strip = WalkStrip(reference, top, step, nextTop);
    if (strip.end - top >= kMinStripHeight) {
      step = strip.end - top;  // the rows of a symbol are equally tall
      tallest = std::max(tallest, step);
      ++strips;
      if (SearchStrip(reference, strip.lastProbed, hits) && ++stripsWithFinders > 1) stacked = true;
    }
    top = nextTop = strip.end >= nextTop ? strip.end + kStripGap : nextTop;
    if (top + step >= 1 && kBottom - top > 0.8f * step) step = kBottom - top;
  }

  if (stripsWithFinders == 0) {
    stacked = false;
    confidence = 0;
    return false;
  }
  GroupFinderHits(hits, confidence);
  const int expectedRows = std::max(1, MathUtils::round(1 / (tallest + kStripGap)));
  if (std::abs(strips - expectedRows) > 1) {
    stacked = false;
    confidence *= 0.7f;
  }
  return true;
}

// Steps down while the lines are like the reference, then closes in on the boundary from below. `nextTop` receives the
// highest line found that is like the first different one.
DataBarScanFrame::StripEnd DataBarScanFrame::WalkStrip(const QV_BinaryImageProbeLine& reference, float top, float step,
                                                       float& nextTop) const {
  constexpr int kMaxRefinements = 4, kPixelsPerRefinement = 3;
  for (float end = top;; end += step) {
    const float below = end + step;
    if (below > 1) return {end, end};
    const QV_BinaryImageProbeLine other = ProbeAcross(m_quad, below);
    if (AreAlike(reference, other)) continue;

    nextTop = below;
    // The gap is measured between the two heights rather than taken as the step: in single precision they part by a
    // last bit once the walk has gone on for a while, and that can change the count of refinements.
    const float gap = below - end;
    const int refinements =
        std::min(kMaxRefinements, MathUtils::round(gap * MeanHeight(m_quad) / kPixelsPerRefinement));
    if (refinements == 0) return {end, below};
    const float subStep = gap / refinements + 0.01f;
    float previous = below;
    // Each height is a whole number of sub-steps below the first different line, not a running difference.
    for (int k = 1; below - k * subStep > end; ++k) {
      const float height = below - k * subStep;
      const QV_BinaryImageProbeLine line = ProbeAcross(m_quad, height);
      if (AreAlike(reference, line)) return {previous, height};
      if (AreAlike(line, other)) nextTop = height;
      previous = height;
    }
    return {end, previous};
  }
}

bool DataBarScanFrame::SearchStrip(const QV_BinaryImageProbeLine& reference, float bottom,
                                   DataBarFinderHits& hits) const {
  constexpr int kMinHeightInNarrowRuns = 5;
  if (reference.RunCount() == 0) return false;
  const QV_Quad strip(reference.Start(), reference.End(), m_quad.CalcPointFromRelativeCoord(1, bottom),
                      m_quad.CalcPointFromRelativeCoord(0, bottom));
  // The narrow run is the one at seven tenths of the count, worked out as that share of it: 90 runs give the run at
  // 62, not 63, where the share falls just short of a whole number.
  constexpr double kNarrowRunRank = 0.7;
  const int narrowRun =
      reference.GetSortedSegmentInfoVector()[MathUtils::trunc(kNarrowRunRank * reference.RunCount())].length;
  if (MeanHeight(strip) <= kMinHeightInNarrowRuns * narrowRun) return false;

  DataBarScanFrame frame(m_prober, strip);
  frame.m_parentQuad = &m_quad;
  return frame.SearchFinders(hits);
}

}  // namespace quorvex::qcr
