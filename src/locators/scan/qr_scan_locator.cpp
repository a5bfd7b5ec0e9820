#include "locators/scan/qr_scan_locator.h"

#include <algorithm>
#include <utility>

#include "codemodel/geometry.h"
#include "locators/qr/qr_locator_base.h"
#include "locators/scan/finder_probe.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;

// The patterns of one symbol, found by looking along the open sides of those already known.
class PatternSearch {
 public:
  PatternSearch(const QVContourImg& source, const std::vector<ScanBox>& excluded)
      : m_image(source.GetBinImg()),
        m_excluded(excluded),
        m_probe(m_image, FinderShape::QrOrMaxiCode),
        m_locator(source) {}

  bool AddPattern(const Line& chordA, const Line& chordB) {
    const std::optional<FinderSquare> square = m_probe.LocateFinderFromCrossingLines(chordA, chordB);
    if (!square) return false;
    m_patterns.push_back({.corners = square->corners, .centre = RoundPoint(square->Centre()), .producerScore = 100});
    m_locator.CollectPatternCandidates(m_patterns.back());
    return true;
  }

  // Null when the patterns make no area.
  QVRef<QCR_CodeArea> BuildArea() {
    QCRQRLocatorBase::Areas areas;
    if (m_patterns[0].kind == FinderKind::MicroQr) {
      m_locator.SupplementPatternForType3(m_patterns, areas);
    } else {
      switch (SearchMissingPatterns()) {
        case Found::Triple:
          return m_locator.BuildCodeAreaFromTriple(*m_triple, m_patterns);
        case Found::Pair:
          m_locator.SupplementPatternForType1(m_patterns, areas);
          break;
        case Found::Single:
          m_locator.SupplementPatternForType3(m_patterns, areas);
          break;
      }
    }
    return areas.empty() ? nullptr : areas.front();
  }

 private:
  enum class Found { Triple, Pair, Single };

  bool HasBothTimings(int id) const { return m_patterns[id].HasTiming(0) && m_patterns[id].HasTiming(1); }
  int LinkCount() const { return static_cast<int>(m_patterns.size()) - 1; }

  // A side searched once is marked by a score of -1 until the search ends, and so counts as closed when a link
  // beyond it is scored; the patterns then get their own scores back.
  Found SearchMissingPatterns() {
    m_savedSideScores.assign(1, m_patterns[0].sideScores);
    const Found found = SearchFromPattern();
    for (size_t id = 0; id < m_savedSideScores.size(); ++id) m_patterns[id].sideScores = m_savedSideScores[id];
    return found;
  }

  // With one link, either pattern of the pair may be the corner; one with two timing patterns is asked first.
  Found SearchFromPattern() {
    int current = 0;
    bool switchedAfterPass = false;
    while (true) {
      const Pass pass = SearchSides(current);
      if (m_triple) return Found::Triple;
      if (LinkCount() != 1) break;
      if (!pass.switchForTiming && switchedAfterPass && !pass.ranTry) break;
      switchedAfterPass = !pass.switchForTiming;
      current = 1 - current;
      m_patterns[current].sideScores[m_patterns[current].linkSide & 3] = -1;
    }
    return LinkCount() == 0 ? Found::Single : Found::Pair;
  }

  struct Pass {
    bool ranTry = false;
    bool switchForTiming = false;
  };

  Pass SearchSides(int id) {
    Pass pass;
    for (const int side : m_patterns[id].sideOrder) {
      if (m_patterns[id].SideScore(side) < 1) continue;
      m_patterns[id].sideScores[side & 3] = -1;
      pass.ranTry = true;
      if (!LinkBeyondSide(id, side)) continue;
      m_savedSideScores.push_back(m_patterns.back().sideScores);
      if (LinkCount() == 1 && HasBothTimings(1) && !HasBothTimings(id)) {
        pass.switchForTiming = true;
        return pass;
      }
      if (LinkCount() == 2 && (m_triple = QCRQRLocatorBase::FindPatternTriple(m_patterns, id))) return pass;
    }
    return pass;
  }

  Line StopAtExcludedBoxes(Line line) const {
    for (const ScanBox& box : m_excluded) {
      const QV_Quad outline({box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}, {box.left, box.bottom});
      for (const Line& edge : outline.GetEdges()) {
        QVPoint crossing;
        if (GetLineSegmentsIntersection(line, edge, crossing) == SegmentCrossing::OnBoth) line.SetVertex(1, crossing);
      }
    }
    return line;
  }

  // Searches the line that leaves a side in its middle, then one on either side of that.
  bool LinkBeyondSide(int id, int side) {
    const QRFinderPatternCandidate& pattern = m_patterns[id];
    const Line through(pattern.Side(side + 2).GetMidPoint(), pattern.Side(side).GetMidPoint());
    const Line across(pattern.Side(side + 1).GetMidPoint(), pattern.Side(side - 1).GetMidPoint());
    // A line that starts outside the image has nothing to search and stays a point, rather than running back to the
    // border over the pattern itself.
    const Line line = StopAtExcludedBoxes(
        RayToBorder(m_image, through.Translated(Direction::Forward, MathUtils::trunc(1.8 * through.GetRealLength()))));
    const int step = std::max(3, MathUtils::round(0.3 * across.GetPixelLength()));
    for (const int offset : {0, -step, step}) {
      Line moved = line;
      moved.TranslateBasedOnAngle(across.GetAngle(), offset);
      for (const Line& hit : m_probe.FindAllFinderRuns(moved, through.GetPixelLength())) {
        if (LinkHit(id, side, hit, across)) return true;
      }
    }
    return false;
  }

  bool LinkHit(int id, int side, const Line& hit, Line across) {
    across.TranslateToPoint(hit.GetMidPoint(), Alignment::Middle);
    const std::optional<Line> crossing =
        m_probe.FindFinderRuns(StretchedAtBothEnds(across, 0.3), across.GetPixelLength());
    if (!crossing || !AddPattern(hit, *crossing)) return false;
    if (m_locator.MatchNeighbourPattern({LinkCount()}, m_patterns, id, side, false) >= QCRQRLocatorBase::kLinkScore)
      return true;
    m_patterns.pop_back();
    return false;
  }

  const QVMatrix& m_image;
  const std::vector<ScanBox>& m_excluded;
  FinderProbe m_probe;
  QCRQRLocatorBase m_locator;
  QRFinderCandidates m_patterns;                      // the first, and those linked to it or to its neighbour
  std::vector<std::array<int, 4>> m_savedSideScores;  // of the first pattern and each linked one
  std::optional<AssembledQRPatternIndex> m_triple;
};

}  // namespace

bool QCRQRDirectScanLocator::ScanRuns(const RowCrossing& crossing) {
  const FinderProbe probe(Image(), FinderShape::QrOrMaxiCode);
  const Line horizontal(crossing.First(), crossing.Last());
  const int width = crossing.columns.Width();
  const QVPoint middle = horizontal.GetMidPoint();
  const std::optional<Line> vertical =
      probe.FindFinderRuns({middle - QVPoint(0, width), middle + QVPoint(0, width)}, width);
  if (!vertical) return false;
  const int quarter = std::max(2, vertical->Delta().y / 4);
  if (crossing.row + quarter > vertical->End().y || crossing.row - quarter < vertical->Start().y) return false;

  PatternSearch search(m_source, m_excluded);
  if (!search.AddPattern(probe.RefineFinderSegment(horizontal), probe.RefineFinderSegment(*vertical))) return false;
  const QVRef<QCR_CodeArea> area = search.BuildArea();
  if (!area) return false;
  m_currentArea = area;
  area->localizationMode = LM_SCAN_DIRECTLY;
  return AddCodeAreaIfNew();
}

}  // namespace quorvex::qcr
