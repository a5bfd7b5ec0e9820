// As soon as the line search has found one finder pattern, it looks for the other two of the same symbol.

#include <algorithm>

#include "locators/lines/zone_line_locator.h"

namespace quorvex::qcr {

// A bullseye's rings can pass for a finder pattern: wherever a candidate completes no symbol, the walk's line may still
// be the side of a bullseye, and it is tried with the neighbours last classified.
bool QCRBarcodeZoneLineLocator::FollowQRFinderCandidates(CodeAreaList& areas, int line,
                                                         std::array<LineNeighbour, 2> neighbours) {
  std::queue<int> pending({static_cast<int>(m_candidates.size()) - 1});
  for (; !pending.empty(); pending.pop()) {
    // The walk asks the time once a row of cells, but one follow-up may search many wedges, each across the whole
    // image, before it returns to the walk: the time is asked before each queued candidate as well, so that it
    // cannot overrun the budget by whole image widths.
    if (IsTimeSpent()) return false;
    const int id = pending.front();
    // A Micro QR pattern (the kind the assembly sets aside from triples) stays in the list, out of the index of
    // centres, and is not followed from here.
    if (m_candidates[id].used || m_candidates[id].kind == FinderKind::MicroQr) continue;
    const auto triple = LinkQRCandidate(areas, id, pending, neighbours);
    if (!triple) {
      FindAztecAt(areas, line, neighbours);
      if (line < 0) return false;  // the bullseye search ran out of time
      continue;
    }
    const QVRef<QCR_CodeArea> area = m_qrAssembler.BuildCodeAreaFromTriple(*triple, m_candidates);
    if (!area) return false;
    if (triple->shorterLeg == ShorterLeg::Neither ||
        QCRQRLocatorBase::CheckNoPatternInsideArea(m_candidates, *triple, area.get())) {
      if (!AcceptQRArea(areas, area)) return false;
    } else {
      for (int member : {triple->a, triple->b, triple->c}) m_candidates[member].Release();
    }
  }
  return true;
}

// The triple with this candidate at its corner. The search may append candidates, so none is held by reference.
std::optional<AssembledQRPatternIndex> QCRBarcodeZoneLineLocator::LinkQRCandidate(
    CodeAreaList& areas, int id, std::queue<int>& pending, std::array<LineNeighbour, 2>& neighbours) {
  std::optional<AssembledQRPatternIndex> triple;
  int linkedSides = 0;
  int bestScore = 0;
  for (const int side : std::array(m_candidates[id].sideOrder)) {
    if (m_candidates[id].SideScore(side) <= 0) continue;
    const int score = SearchQRCandidateSide(areas, id, side, pending, neighbours);
    if (score >= QCRQRLocatorBase::kLinkScore) {
      ++linkedSides;
      bestScore = std::max(bestScore, score);
    }
    if (linkedSides >= 2 && (triple = QCRQRLocatorBase::FindPatternTriple(m_candidates, id))) break;
  }
  // Stored as the candidate's best side score, though no later search of the walk reads it back.
  m_candidates[id].linkScore = bestScore;
  return triple;
}

// Classifies the untouched lines in a sector beyond one side, then links the candidate to a pattern in it. Returns the
// link's score, or -1 when the sector holds no pattern. A side of a finder pattern may be one of a bullseye as well.
int QCRBarcodeZoneLineLocator::SearchQRCandidateSide(CodeAreaList& areas, int id, int side, std::queue<int>& pending,
                                                     std::array<LineNeighbour, 2>& neighbours) {
  const QV_LineSegmentEnhanced outward = m_candidates[id].OutwardLine(side);
  // The line set has the binary image's size, or the page's when drawn lines come without an image.
  const int radius = std::max(m_lineSet.Width(), m_lineSet.Height()) - 1;
  const QVSpatialIndexOfLines& index = m_lineSet.GetSpatialIndexOfLines();
  for (QVPoint cell : index.CellsOfQuad(QCRQRLocatorBase::SectorAlong(outward, radius))) {
    // A wedge runs the width of the image and may classify every line in it: its cells ask the time for the same
    // reason as the queued candidates do. A spent search scores the side as empty, and the follow-up then stops.
    if (IsTimeSpent()) return -1;
    for (const auto& entry : index.EntriesInCell(cell)) {
      if (m_states[entry.line] != 0) continue;
      // A ratio of 0 asks for no DataMatrix shape, as -1 would: only a positive ratio is read.
      const LineClass lineClass = Classify(entry.line, 0);
      neighbours = lineClass.partners;
      if (lineClass.kind == line_state::kFinderSide) {
        int seed = entry.line;
        if (LocateQRFinder(seed, lineClass)) pending.push(static_cast<int>(m_candidates.size()) - 1);
        if (seed < 0) return -1;  // the finder search ran out of time
        if (!FindAztecAt(areas, seed, neighbours)) m_states[entry.line] |= line_state::kExamined;
      } else if (lineClass.kind == line_state::kLSide && Wants(BF_DATAMATRIX)) {
        // A failure for want of time leaves the line unexamined; the next cell ends the wedge.
        LocateDataMatrix(areas, entry.line, lineClass, false);
      }
    }
  }
  std::vector<int> ids = QCRQRLocatorBase::CollectPatternIdsInSector(m_candidateIndex, outward, radius, id);
  return ids.empty() ? -1 : m_qrAssembler.MatchNeighbourPattern(std::move(ids), m_candidates, id, side, true);
}

bool QCRBarcodeZoneLineLocator::AcceptQRArea(CodeAreaList& areas, const QVRef<QCR_CodeArea>& area) {
  area->localizationMode = LM_LINES;
  if (!m_finderLocator.MarkLinesInsideQuad(area->GetVertices(), line_state::kInQrZone, false)) return false;
  for (QRFinderPatternCandidate& candidate : m_candidates) {
    candidate.used |= IsPointInsideQuad(candidate.centre, area->GetVertices());
  }
  areas.push_back(area);
  ++m_qrAreaCount;
  return true;
}

void QCRBarcodeZoneLineLocator::AssembleRemainingQRCandidates(CodeAreaList& areas) {
  if (m_candidates.size() <= 3 * m_qrAreaCount) return;
  const size_t firstNew = areas.size();
  m_qrAssembler.AssembleQRPatterns(m_candidates, areas, m_candidateIndex, false);
  for (size_t i = firstNew; i < areas.size(); ++i) areas[i]->localizationMode = LM_LINES;
}

}  // namespace quorvex::qcr
