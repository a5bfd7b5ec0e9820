#include "locators/lines/zone_line_locator.h"

#include "platform/core/log.h"

namespace quorvex::qcr {

QCRBarcodeZoneLineLocator::QCRBarcodeZoneLineLocator(const QVContourImg& source, const QVImgLineSet& lineSet,
                                                     const LineSearchOptions& options)
    : m_source(source),
      m_lineSet(lineSet),
      m_options(options),
      // Kept: the line states, the finder candidates and the count of QR areas are made once, here, rather than anew
      // by each walk: every caller builds the locator for a single walk, so a second walk is never made.
      m_states(lineSet.GetLinesVec().size()),
      m_classifier(source, lineSet, m_states),
      m_oneDLocator(source, lineSet, m_states, options.withoutVerticalQuietZone),
      m_dataMatrixLocator(source, lineSet, m_states),
      m_finderLocator(source, lineSet, m_states),
      m_aztecLocator(source, lineSet, m_states),
      m_qrAssembler(source),
      // The finder candidates' index is made here for this one walk, so it starts empty and needs no clearing; its
      // cells are those that a caller would give it, large on a drawn page and of the default size in an image.
      m_candidateIndex(lineSet.Height(), lineSet.Width(),
                       source.GetBinImg().GetRows() < 1 ? kDrawnPageBlockSize : QVSpatialIndex::kDefaultBlockSize) {}

void QCRBarcodeZoneLineLocator::IterateLinesToAssembleCode(CodeAreaList& areas) {
  // The end line is written only for a walk that ran to its end.
  FunctionLog log(5, "IterateLinesToAssembleCode");
  if (m_lineSet.GetLinesVec().empty()) return log.Dismiss();
  for (int level = m_lineSet.GetSpatialIndexOfLines().LevelCount() - 1; level >= 0; --level) {
    if (!WalkLevel(areas, level)) return log.Dismiss();
  }
  if (!IsVectorMode()) AssembleRemainingQRCandidates(areas);
  SortCodeAreasByArea(areas);
}

bool QCRBarcodeZoneLineLocator::WalkLevel(CodeAreaList& areas, int level) {
  // A line set keeps the one index it was made with: large cells for a drawn page, the default size for an image.
  const QVSpatialIndexOfLines& index = m_lineSet.GetSpatialIndexOfLines();
  for (int y = 0; y < index.CellRows(level); ++y) {
    for (int x = 0; x < index.CellColumns(level); ++x) {
      for (const auto& entry : index.EntriesInCell({x, y}, level)) {
        if (entry.IsMarked() && !VisitLine(areas, entry.line, level)) return false;
      }
    }
    // The time is asked once a row of cells; the searches from one line ask it themselves as they go.
    if (IsTimeSpent()) return false;
  }
  return true;
}

bool QCRBarcodeZoneLineLocator::VisitLine(CodeAreaList& areas, int line, int level) {
  const uint8_t state = m_states[line];
  if (line_state::IsPassedOver(state)) return true;
  const LineClass lineClass =
      line_state::IsClassifiedAnew(state) ? Classify(line, m_options.dataMatrixRatio) : LineClass{state, {}};
  if (!line_state::IsOfferedAs(state, lineClass.kind)) return true;
  if (lineClass.kind == line_state::kLSide) {
    return LocateDataMatrix(areas, line, lineClass, m_options.invertedDataMatrix);
  } else if (lineClass.kind == line_state::kBar) {
    return LocateOneDAndPostalZones(areas, line, level);
  } else if (lineClass.kind == line_state::kFinderSide) {
    int seed = line;
    if (LocateQRFinder(seed, lineClass)) return FollowQRFinderCandidates(areas, line, lineClass.partners);
    // A QR search cut short by the time ends the walk here, before the Aztec search rather than after it.
    if (seed < 0) return false;
    return LocateAztec(areas, line, lineClass);
  }
  return true;
}

LineClass QCRBarcodeZoneLineLocator::Classify(int line, float dataMatrixRatio) {
  const LineClass lineClass = m_classifier.ClassifyLineByEndNeighbours(line, dataMatrixRatio);
  m_states[line] |= lineClass.kind;
  return lineClass;
}

bool QCRBarcodeZoneLineLocator::LocateQRFinder(int& line, const LineClass& lineClass) {
  if (!Wants(BF_QR_CODE | BF_MICRO_QR) ||
      !m_finderLocator.LocateZones(line, lineClass.partners, m_candidates, m_candidateIndex)) {
    return false;
  }
  MarkWithPartners(line, lineClass, line_state::kInQrZone);
  return true;
}

// The square rings of a bullseye have the same corners as those of a finder pattern.
bool QCRBarcodeZoneLineLocator::LocateAztec(CodeAreaList& areas, int line, const LineClass& lineClass) {
  int seed = line;
  if (FindAztecAt(areas, seed, lineClass.partners)) return true;
  if (seed < 0) return false;
  m_states[line] |= line_state::kExamined;
  return true;
}

bool QCRBarcodeZoneLineLocator::FindAztecAt(CodeAreaList& areas, int& line,
                                            const std::array<LineNeighbour, 2>& neighbours) {
  const int seed = line;
  // Bullseyes are looked for in the lines of images too, not only of drawn pages: the lines of an image find them
  // where no other search of this mode would (of five encoder symbols read by this mode alone, three read so).
  if (seed < 0 || !Wants(BF_AZTEC) || !m_aztecLocator.LocateZones(areas, neighbours, line)) return false;
  MarkWithPartners(seed, neighbours, line_state::kInQrZone);
  return true;
}

bool QCRBarcodeZoneLineLocator::LocateDataMatrix(CodeAreaList& areas, int line, const LineClass& lineClass,
                                                 bool allowInverted) {
  if (Wants(BF_DATAMATRIX) && m_dataMatrixLocator.LocateZones(areas, line, lineClass, allowInverted)) {
    MarkWithPartners(line, lineClass, line_state::kInDataMatrixZone);
    return true;
  }
  // A search that failed because the time ran out ends the walk. The DataMatrix search tells no cut-short line, so
  // the clock is asked here; once it has run out, the walk ends at this line rather than at the end of its row of
  // cells, where it would end all the same with nothing more sorted or assembled.
  if (IsTimeSpent()) return false;
  m_states[line] |= line_state::kExamined;
  return true;
}

void QCRBarcodeZoneLineLocator::MarkWithPartners(int line, const LineClass& lineClass, uint8_t state) {
  MarkWithPartners(line, lineClass.partners, state);
}

void QCRBarcodeZoneLineLocator::MarkWithPartners(int line, const std::array<LineNeighbour, 2>& partners,
                                                 uint8_t state) {
  m_states[line] |= state;
  for (const LineNeighbour& partner : partners) {
    if (partner.line >= 0) m_states[partner.line] |= state;
  }
}

}  // namespace quorvex::qcr
