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
    // The two chords each span the pattern's seven modules, so their mean over 7 is the module size.
    m_patterns.push_back({.corners = square->corners,
                          .centre = RoundPoint(square->Centre()),
                          .producerScore = 100,
                          .moduleSize = (chordA.GetRealLength() + chordB.GetRealLength()) / 14});
    m_locator.CollectPatternCandidates(m_patterns.back());
    m_searched.resize(m_patterns.size());
    return true;
  }

  // Null when the patterns make no area.
  QVRef<QCR_CodeArea> BuildArea() {
    if (m_patterns[0].kind != FinderKind::MicroQr) SearchMissingPatterns();
    if (m_triple) return m_locator.BuildCodeAreaFromTriple(*m_triple, m_patterns);
    QCRQRLocatorBase::Areas areas;
    if (LinkCount() == 0 || m_locator.SupplementPatternForType1(m_patterns, areas) == 0)
      m_locator.SupplementPatternForType3(m_patterns, areas);
    return areas.empty() ? nullptr : areas.front();
  }

 private:
  bool HasBothTimings(int id) const { return m_patterns[id].HasTiming(0) && m_patterns[id].HasTiming(1); }
  int LinkCount() const { return static_cast<int>(m_patterns.size()) - 1; }

  // Searched sides are remembered apart from their scores, a pair that makes no area falls back on the single
  // pattern's, a triple is tried from the second link on, and a hit is crossed with a template 2.2 pattern widths long.
  // Marking sides closed by their scores, keeping a pair to its own area, trying a triple at the second link alone and
  // a template of 1.6 widths read one QR Code fewer of ten on a perspective-drawn set, whichever encoder drew it.
  // What the search found is read from the patterns kept and the triple, not from a returned code: a triple, one
  // link or more (a pair), or none (a single pattern).
  void SearchMissingPatterns() {
    // With one link, either pattern of the pair may be the corner; one with two timing patterns is asked first. The
    // first pattern is asked again for the sides a switch to the second left unsearched, even when the second pattern
    // ran no probe: those sides may still hold the third pattern, and no side is searched twice.
    SearchSides(0);
    if (LinkCount() != 1) return;
    m_searched[1][m_patterns[1].linkSide] = true;
    SearchSides(1);
    if (LinkCount() == 1) SearchSides(0);
  }

  void SearchSides(int id) {
    const std::array<int, 4> order = m_patterns[id].sideOrder;
    for (const int side : order) {
      if (m_patterns[id].SideScore(side) < 1 || std::exchange(m_searched[id][side], true) || !LinkBeyondSide(id, side))
        continue;
      if (LinkCount() == 1 && HasBothTimings(1) && !HasBothTimings(id)) return;
      if (LinkCount() >= 2 && (m_triple = QCRQRLocatorBase::FindPatternTriple(m_patterns, id))) return;
    }
  }

  // The sides of each box are made as a line is searched, rather than kept: there are only a few boxes a scan.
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
    // The ray ends where it leaves the image, which is the border its quadrant points at. A line that starts outside
    // the image has nothing to search and stays a point, rather than running back to the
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
        m_probe.FindFinderRuns(StretchedAtBothEnds(across, 0.6), across.GetPixelLength());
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
  QRFinderCandidates m_patterns;  // the first, and those linked to it or to its neighbour
  std::vector<std::array<bool, 4>> m_searched;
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

  // Both chords are squared to the pattern before they are crossed: the row's window against its own runs and the
  // column's likewise, which the pattern builder then intersects. Kept so rather than turning the row's window against
  // the column: the probe squares a chord from the runs along it alone, so the pair is squared one chord at a time,
  // and only the builder needs the two together.
  PatternSearch search(m_source, m_excluded);
  if (!search.AddPattern(probe.RefineFinderSegment(horizontal), probe.RefineFinderSegment(*vertical))) return false;
  const QVRef<QCR_CodeArea> area = search.BuildArea();
  if (!area) return false;
  m_currentArea = area;
  area->localizationMode = LM_SCAN_DIRECTLY;
  return AddCodeAreaIfNew();
}

}  // namespace quorvex::qcr
