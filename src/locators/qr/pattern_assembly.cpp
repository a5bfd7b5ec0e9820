// Groups linked finder patterns into triples, and makes a code area of each.

#include <algorithm>

#include "codemodel/geometry.h"
#include "locators/qr/qr_locator_base.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;
using Candidate = QRFinderPatternCandidate;

// A slanted view distorts the symbol as it does the pattern, so oblong patterns are allowed more.
struct Tolerances {
  int rightAngle;
  float legRatio;

  float EvenLegRatio() const { return legRatio - 0.3f; }
};

// A pattern whose aspect was never classed (a negative class) is taken as square, the strictest class, rather than
// read before the table.
Tolerances TolerancesOf(const Candidate& pattern) {
  constexpr Tolerances kByAspect[] = {{30, 1.5f}, {40, 1.7f}, {50, 1.9f}};
  return kByAspect[std::max(0, static_cast<int>(pattern.aspect))];
}

std::optional<ShorterLeg> JudgeRightAngle(const Candidate& a, const Candidate& b, const Candidate& c) {
  constexpr int kMaxAimError = 45;
  const Tolerances tolerances = TolerancesOf(a);
  const Line fromB(b.centre, a.centre);
  const Line fromC(c.centre, a.centre);
  const int between = std::abs(fromB.GetAngle(AngleDomain::Undirected) - fromC.GetAngle(AngleDomain::Undirected));
  if (std::abs(between - 90) > tolerances.rightAngle) return std::nullopt;
  const auto aims = [](const Candidate& pattern, const Line& leg) {
    return MathUtils::AngleDistance(pattern.OutwardLine(pattern.linkSide).GetAngle(), leg.GetAngle(), 360) <=
           kMaxAimError;
  };
  if (!aims(b, fromB) || !aims(c, fromC)) return std::nullopt;

  const auto [shorter, longer] = std::minmax({fromB.GetRealLength(), fromC.GetRealLength()});
  if (longer > tolerances.legRatio * shorter) return std::nullopt;
  if (longer <= tolerances.EvenLegRatio() * shorter) return ShorterLeg::Neither;
  return fromB.GetRealLength() <= fromC.GetRealLength() ? ShorterLeg::ToB : ShorterLeg::ToC;
}

// Of the two corners of the side that faces the corner pattern, the one nearer to the symbol's free corner.
int InnerCorner(const Candidate& pattern, QVPoint freeCorner) {
  const int side = pattern.linkSide;
  return pattern.Corner(side).DistanceTo(freeCorner) <= pattern.Corner(side + 1).DistanceTo(freeCorner) ? side
                                                                                                        : side + 1;
}

}  // namespace

std::optional<AssembledQRPatternIndex> QCRQRLocatorBase::FindPatternTriple(QRFinderCandidates& candidates, int id) {
  Candidate& a = candidates[id];
  for (int side = 0; side < 4; ++side) {
    const int nextSide = (side + 1) & 3;
    const int b = a.partners[nextSide];
    const int c = a.partners[side];
    // A partner beyond both sides is no right angle: that test of JudgeRightAngle is made here, before it is asked.
    if (b == Candidate::kNone || c == Candidate::kNone || b == c) continue;
    const auto shorterLeg = JudgeRightAngle(a, candidates[b], candidates[c]);
    if (!shorterLeg) continue;
    a.linkSide = side;
    a.secondLinkSide = nextSide;
    a.used = candidates[b].used = candidates[c].used = true;
    return AssembledQRPatternIndex{b, id, c, *shorterLeg};
  }
  return std::nullopt;
}

QVRef<QCR_CodeArea> QCRQRLocatorBase::BuildCodeAreaFromTriple(const AssembledQRPatternIndex& triple,
                                                              const QRFinderCandidates& candidates) const {
  const Candidate& a = candidates[triple.a];
  const Candidate& b = candidates[triple.b];
  const Candidate& c = candidates[triple.c];
  QVPoint freeCorner;
  if (!IntersectLineSegments(b.Side(b.linkSide + 2), c.Side(c.linkSide + 2), freeCorner, m_source.GetWidth(),
                             m_source.GetHeight(), 0.1f)) {
    return nullptr;
  }
  const int innerOfB = InnerCorner(b, freeCorner);
  const int innerOfC = InnerCorner(c, freeCorner);

  const QVRef<QCR_CodeArea> area = NewCodeArea();
  RecordFinderPattern(area->qr, 0, a, a.secondLinkSide);
  RecordFinderPattern(area->qr, 1, c, innerOfC);
  RecordFinderPattern(area->qr, 3, b, innerOfB);
  area->format.Add(family::kQr);
  area->format.SetConfidence(family::kQr, 100);
  area->moduleSize = (a.moduleSize + b.moduleSize + c.moduleSize) / 3;
  area->SetVertices({a.Corner(a.secondLinkSide + 2), c.Corner(innerOfC + 2), freeCorner, b.Corner(innerOfB + 2)});
  return area;
}

bool QCRQRLocatorBase::CheckNoPatternInsideArea(const QRFinderCandidates& candidates,
                                                const AssembledQRPatternIndex& triple, const QCR_CodeArea* area) {
  const float meanArea = (candidates[triple.a].area + candidates[triple.b].area + candidates[triple.c].area) / 3;
  // Without an area there is nothing to hold a pattern, so the triple passes.
  for (int id = 0; area && id < std::ssize(candidates); ++id) {
    const Candidate& other = candidates[id];
    if (id == triple.a || id == triple.b || id == triple.c || other.area <= 0.8f * meanArea ||
        other.area >= 1.2f * meanArea)
      continue;
    if (area->CalcPointPositionRelation(other.centre) == QuadRelation::Inside) return false;
  }
  return true;
}

// Looks ever farther beyond the open sides of a pattern, until a radius reaches any other pattern.
std::optional<AssembledQRPatternIndex> QCRQRLocatorBase::SearchTriple(QRFinderCandidates& candidates, int id,
                                                                      const QVSpatialIndexOfPolygons& index) const {
  constexpr int kModulesPerStep = 140;
  Candidate& pattern = candidates[id];
  // Kept: without a binary image, as on a drawn page, or with one of a single pixel, there is no radius to search and
  // no neighbour is looked for here; a radius of -1 or 0 would reach only the cell under the start of a side's outward
  // line.
  const int maxRadius = std::max(Image().GetRows(), Image().GetCols()) - 1;
  // At least a pixel, so that a pattern of an unknown module size still widens its search.
  const int step = std::max(1, MathUtils::trunc(pattern.moduleSize * kModulesPerStep));
  std::optional<AssembledQRPatternIndex> triple;
  int links = 0;
  int bestScore = 0;
  bool reachedAny = false;
  for (int radius = 0; !reachedAny && radius < maxRadius;) {
    radius = std::min(radius + step, maxRadius);
    for (const int side : pattern.sideOrder) {
      if (triple || pattern.SideScore(side) <= 0) continue;
      std::vector<int> ids = CollectPatternIdsInSector(index, pattern.OutwardLine(side), radius, id);
      if (ids.empty()) continue;
      reachedAny = true;
      const int score = MatchNeighbourPattern(std::move(ids), candidates, id, side, candidates.size() > 3);
      if (score < kLinkScore) continue;
      bestScore = std::max(bestScore, score);
      if (++links >= 2) triple = FindPatternTriple(candidates, id);
    }
  }
  pattern.linkScore = bestScore;
  return triple;
}

// Uneven legs suggest that the longer one reaches into a neighbouring symbol. Then the pattern on the shorter leg may
// be the true corner, with a fourth pattern of its own.
bool QCRQRLocatorBase::ReplaceByEvenTriple(QRFinderCandidates& candidates, AssembledQRPatternIndex& triple,
                                           const QVSpatialIndexOfPolygons& index) const {
  const bool towardB = triple.shorterLeg == ShorterLeg::ToB;
  const int nearId = towardB ? triple.b : triple.c;
  Candidate& corner = candidates[triple.a];
  Candidate& near = candidates[nearId];
  Candidate& far = candidates[towardB ? triple.c : triple.b];
  const Candidate savedCorner = corner;
  const Candidate savedNear = near;
  const int radius = MathUtils::trunc(TolerancesOf(corner).EvenLegRatio() * near.centre.DistanceTo(corner.centre));
  if (towardB) corner.linkSide = corner.secondLinkSide;
  corner.secondLinkSide = Candidate::kNone;

  for (int side = 0; side < 4; ++side) {
    std::vector<int> ids = CollectPatternIdsInSector(index, near.OutwardLine(side), radius, nearId);
    if (MatchNeighbourPattern(std::move(ids), candidates, nearId, side, false) < kLinkScore) continue;
    const auto replacement = FindPatternTriple(candidates, nearId);
    if (!replacement || replacement->shorterLeg != ShorterLeg::Neither) continue;
    triple = *replacement;
    far.Release();
    return true;
  }
  corner = savedCorner;
  near = savedNear;
  return false;
}

void QCRQRLocatorBase::AssembleQRPatterns(QRFinderCandidates& candidates, Areas& areas,
                                          const QVSpatialIndexOfPolygons& index, bool verify) const {
  const FunctionLog log(5, "AssembleQRPatterns");
  const int count = static_cast<int>(candidates.size());
  if (count == 0) return;
  // A lone pattern's 100 is written over by its visit below, which finds no link and leaves its best, 0.
  if (count == 1) candidates[0].linkScore = 100;
  QVLog::WriteTextLog(9, "patternSize %d", count);

  std::vector<AssembledQRPatternIndex> triples;
  const bool crowded = count > 3;
  bool patternsReleased = true;
  for (int round = 0; round < 2 && patternsReleased; ++round) {
    patternsReleased = false;
    // Like every long loop, this one ends when the time is spent; the triples found so far are kept.
    for (int id = 0; id < count && !IsNeedExiting(m_source.GetTimeoutChecker()); ++id) {
      if (candidates[id].used || candidates[id].kind == FinderKind::MicroQr) continue;
      auto triple = SearchTriple(candidates, id, index);
      if (!triple) continue;
      if (crowded && triple->shorterLeg != ShorterLeg::Neither)
        patternsReleased |= ReplaceByEvenTriple(candidates, *triple, index);
      if (verify && crowded &&
          !CheckNoPatternInsideArea(candidates, *triple, BuildCodeAreaFromTriple(*triple, candidates).get())) {
        for (const int member : {triple->a, triple->b, triple->c}) candidates[member].Release();
        patternsReleased = true;
      } else {
        triples.push_back(*triple);
      }
    }
  }

  const int tripleCount = static_cast<int>(triples.size());
  QVLog::WriteTextLog(9, "threePatternsNum %d", tripleCount);
  // A triple whose outer sides do not meet gives no area: one without corners would locate nothing, and be handed on
  // as a zone at the image's origin. Its patterns stay used, and count as placed below.
  for (const AssembledQRPatternIndex& triple : triples) {
    if (auto area = BuildCodeAreaFromTriple(triple, candidates)) areas.push_back(std::move(area));
  }
  QVLog::WriteTextLog(9, "patternSize %d, AssembledQRPatternIndexs size %d", count, tripleCount);

  int remaining = count - 3 * tripleCount;
  if (remaining != 0) remaining -= 2 * SupplementPatternForType1(candidates, areas);
  if (remaining != 0) SupplementPatternForType3(candidates, areas);
}

}  // namespace quorvex::qcr
