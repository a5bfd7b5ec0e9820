#include "bounds/databar/databar_classifier.h"

#include <algorithm>

#include "bounds/databar/databar_stacked_search.h"

namespace quorvex::qcr {
namespace {

// Mean finder scores above which one row, and a stack of rows, are beyond doubt.
constexpr int kSureScore = 75;
constexpr int kSureStackedScore = 50;

constexpr FormatFamily kMatrixFamilies = family::kDataMatrix | family::kQr | family::kAztec | family::kMaxiCode;

std::vector<ScanRowInfo> ToScanRows(const DataBarFinderRows& rows) {
  std::vector<ScanRowInfo> scanRows(std::min(rows.size(), ScanRowsInfo::kMaxRows));
  for (size_t i = 0; i < scanRows.size(); ++i) {
    for (const DataBarFinderHit& hit : rows[i].hits) {
      if (scanRows[i].segments.size() == ScanRowInfo::kMaxSegments) break;
      scanRows[i].segments.push_back({.start = hit.startPoint,
                                      .end = hit.endPoint,
                                      .startPosition = hit.startPosition,
                                      .endPosition = hit.endPosition});
    }
  }
  return scanRows;
}

bool HasHitBeyond(const QV_LineSegmentEnhanced& edge, const DataBarFinderHits& hits) {
  return std::ranges::any_of(hits, [&](const DataBarFinderHit& hit) {
    return edge.CalcPointPositionStatus(MidPoint(hit.startPoint, hit.endPoint)) == LineSide::Left;
  });
}

}  // namespace

DataBarClassifier::DataBarClassifier(const QVMatrix& binaryImage, const QCR_CodeArea& area, uint64_t formatIds)
    : OneDBarcodeClassifier(binaryImage, area, formatIds), m_scanRows(area.scanRows), m_flipped(m_scanRows.flipped) {
  if (!m_scanRows.confirmed) return;
  m_level = Level::Confident;
  m_rowHeight = m_scanRows.rowHeight;
  m_confidence = area.dataBar.confidence;
}

void DataBarClassifier::Analyse() {
  if (!m_codeArea.format.Has(family::kOneD | family::kDataBar | family::kUniformStripes)) return;
  DataBarScanFrame frame = MakeFrame();
  m_level = std::max(m_level, SearchWholeFrame(frame));
  if (m_level != Level::Confident && IsWorthCuttingIntoStrips(frame.Quad())) {
    m_level = std::max(m_level, SearchStrips(frame));
  }
  m_detected = m_level != Level::NotDataBar;
}

DataBarScanFrame DataBarClassifier::MakeFrame() const {
  constexpr float kLargeModule = 3.5f;
  QV_Quad quad(m_codeArea.GetVertices());
  quad.ReorderVertices((m_quadAsIs ? 0 : 1) + (m_scanRows.confirmed && m_flipped ? 2 : 0));
  return {DataBarProber(m_image, m_codeArea.moduleSize > kLargeModule), quad, m_quadAsIs ? m_codeArea.moduleSize : -1,
          m_scanRows.confirmed ? std::span(m_scanRows.rows) : std::span<const ScanRowInfo>()};
}

DataBarClassifier::Level DataBarClassifier::SearchWholeFrame(DataBarScanFrame& frame) {
  const bool foundInside = frame.SearchFinders(m_hits);
  frame.SearchFindersOnExtendedLines(ProbeLineKind::Backward, m_hits);
  frame.SearchFindersOnExtendedLines(ProbeLineKind::Forward, m_hits);
  if (m_hits.empty()) return Level::NotDataBar;

  std::optional<Level> level = JudgeRows(frame);
  if (!level && foundInside) level = JudgeWithExtensions(frame);
  return level.value_or(JudgeLoneHits());
}

bool DataBarClassifier::IsWorthCuttingIntoStrips(const QV_Quad& quad) const {
  constexpr int kMaxAspectRatio = 10;
  // An area whose stacked rows still wait for a verdict is one not yet classified, so that arm covers them; and this
  // classifier's own verdict is not set before the end of its analysis, so "classified but not detected" is too.
  const bool rowsTrusted = m_codeArea.format.Is(family::kDataBar) || m_scanRows.confirmed;
  return (rowsTrusted || !m_scanRows.classified) && MeanWidth(quad) <= kMaxAspectRatio * MeanHeight(quad);
}

// The strips always set the stacked flag and the confidence, but their finders count only when the whole frame had
// none.
DataBarClassifier::Level DataBarClassifier::SearchStrips(const DataBarScanFrame& frame) {
  DataBarFinderHits hits;
  if (!frame.SearchStackedStrips(hits, m_stacked, m_confidence)) return Level::NotDataBar;
  // The strips are judged with the first pass's hits when it kept any; their own are then dropped.
  if (m_hits.empty()) m_hits = std::move(hits);
  const std::optional<Level> level = JudgeRows(frame);
  return level.value_or(JudgeLoneHits());
}

std::optional<DataBarClassifier::Level> DataBarClassifier::JudgeRows(const DataBarScanFrame& frame) {
  std::ranges::stable_sort(m_hits, std::greater(), &DataBarFinderHit::score);
  const bool furtherRows = FindFurtherRows(frame);
  const DataBarSymbolCandidate symbol = AcceptBestSymbol();
  if (!furtherRows && !symbol.Found()) return std::nullopt;

  m_flipped &= m_scanRows.confirmed;
  m_stacked |= symbol.anyStacked;
  const int sureScore = furtherRows || symbol.anyStacked ? kSureStackedScore : kSureScore;
  // The mean score of the accepted rows is not kept beside them: it is taken here, once the best symbol's rows have
  // been added, which is when a kept mean would have been brought up to date.
  return MeanHitScore(AllHits(m_acceptedRows)) > sureScore ? Level::Confident : Level::Weak;
}

// The partner of a lone finder lies on the side towards which it reads, so that side is searched first; the other
// side is searched as well, and either may bring the finders that complete a symbol.
std::optional<DataBarClassifier::Level> DataBarClassifier::JudgeWithExtensions(DataBarScanFrame& frame) {
  constexpr float kMinHeightShare = 0.05f;
  if (MathUtils::round(MeanHeight(frame.Quad())) <= kMinHeightShare * MathUtils::round(MeanWidth(frame.Quad()))) {
    return std::nullopt;
  }
  ProbeLineKind first = ProbeLineKind::Forward, second = ProbeLineKind::Backward;
  if (m_hits.front().reversed) std::swap(first, second);
  const bool foundFirst = frame.SearchFindersOnExtendedLines(first, m_hits);
  const bool foundSecond = frame.SearchFindersOnExtendedLines(second, m_hits);
  if (!foundFirst && !foundSecond) return std::nullopt;
  const DataBarSymbolCandidate symbol = AcceptBestSymbol();
  if (!symbol.Found()) return std::nullopt;

  // The area keeps no mark that the verdict came from beyond its ends (`m_foundOnExtensions`, copied to the area's
  // `m_dataBarOnExtensions`): nothing downstream asks for one.
  m_flipped &= m_scanRows.confirmed;
  return symbol.anyStacked || MeanHitScore(AllHits(m_acceptedRows)) > kSureScore ? Level::Confident : Level::Weak;
}

// A zone whose parallel cuts agree as only a linear code's do (the area's kind value `m_zoneKind` 0, which is its
// one-dimensional similarity word) keeps the family on a lone finder of any score.
DataBarClassifier::Level DataBarClassifier::JudgeLoneHits() const {
  const bool surelyLinear = m_codeArea.oneD.similarity == LineSimilarity::Strong;
  return surelyLinear || m_hits.front().score > kSureScore ? Level::Weak : Level::NotDataBar;
}

bool DataBarClassifier::FindFurtherRows(const DataBarScanFrame& frame) {
  const bool rejectUniformWidths = !m_localisedAsOneD && m_codeArea.format.Has(family::kUniformStripes);
  const auto looksLinear = [&](const QV_Quad& slice) {
    OneDAnalysisRecord record(m_image, slice, m_formatIds, m_localisedAsOneD);
    if (!record.IsWorthScoring()) return false;
    record.ScoreFeatures(m_codeArea.localizationMode, rejectUniformWidths);
    return record.IsOneD();
  };
  StackedRows rows = SearchStackedRow(m_image, frame, m_scanRows.confirmed ? m_rowHeight : -1, looksLinear, m_hits);
  if (!rows.Found()) return false;

  if (m_scanRows.confirmed && m_flipped) std::swap(rows.beyondEdge0, rows.beyondEdge2);
  if (const auto& hit = rows.beyondEdge0) m_rowBeyondEdge0 = {true, hit->startPoint, hit->endPoint};
  if (const auto& hit = rows.beyondEdge2) m_rowBeyondEdge2 = {true, hit->startPoint, hit->endPoint};
  m_rowHeight = rows.rowHeight;
  m_stacked = true;
  return true;
}

DataBarSymbolCandidate DataBarClassifier::AcceptBestSymbol() {
  DataBarSymbolCandidate symbol = GroupFinderHits(m_hits, m_confidence);
  m_acceptedRows.insert(m_acceptedRows.end(), symbol.rows.begin(), symbol.rows.end());
  return symbol;
}

// Not cached, so no flag records that it has run (`m_moduleSizeComputed`): it is asked once per verdict.
float DataBarClassifier::GetFinderModuleSize() const {
  const float measured = MeanHitModuleSize(m_acceptedRows.empty() ? m_hits : AllHits(m_acceptedRows));
  return measured > 0 ? measured : m_codeArea.moduleSize;
}

bool DataBarClassifier::ApplyToCodeArea(QCR_CodeArea& area) {
  if (!m_detected) {
    area.format.Remove(family::kDataBar);
    area.scanRows = {.classified = true};
    area.dataBar.confidence = 0;
    return false;
  }

  ScanRowsInfo& scanRows = area.scanRows;
  scanRows.classified = true;
  scanRows.confirmed = m_level == Level::Confident;
  scanRows.rows.clear();
  if (!scanRows.stacked) {
    scanRows.stacked = m_stacked;
    scanRows.rowHeight = m_rowHeight;
  }
  area.dataBar.confidence = m_confidence;
  // Written before a weak verdict sets the DataBar bit: the byte's place does not depend on the bit.
  area.format.SetConfidence(family::kDataBar, static_cast<int>(m_confidence));
  area.format.Remove(kMatrixFamilies);
  if (scanRows.confirmed) {
    ApplyConfidentVerdict(area);
  } else {
    area.format.Add(family::kDataBar);
  }
  if (!area.format.Has(family::kOneD)) area.moduleSize = GetFinderModuleSize();
  return true;
}

void DataBarClassifier::ApplyConfidentVerdict(QCR_CodeArea& area) const {
  ScanRowsInfo& scanRows = area.scanRows;
  area.format.Remove(family::kOneD | family::kUniformStripes | family::kMicroPdf417);
  if (scanRows.stacked && m_confidence > kSureScore) area.format.Remove(family::kPdf417);
  scanRows.flipped = m_flipped;
  scanRows.beyondEdge0 = m_rowBeyondEdge0;
  scanRows.beyondEdge2 = m_rowBeyondEdge2;
  if (m_acceptedRows.empty()) {
    scanRows.rows = m_scanRows.rows;
    return;
  }
  scanRows.rows = ToScanRows(m_acceptedRows);
  area.dataBar.kind = m_acceptedRows.front().hits.front().kind;
  if (m_stacked) RecordRowCompleteness(area);
}

// Tells bound detection which edges of a stacked symbol have no further finder beyond them.
void DataBarClassifier::RecordRowCompleteness(QCR_CodeArea& area) const {
  auto& complete = area.dataBar.completeTowardEdge;
  if (area.dataBar.kind == DataBarKind::Expanded) {
    const ExpandedRowCompleteness rows = JudgeExpandedRows(m_acceptedRows);
    complete[1] |= rows.fullRow;
    complete[3] |= rows.anyRow;
    return;
  }

  // Only the first hit's kind is asked: two rows of one hit each come from one symbol, whose finders share a kind.
  const DataBarFinderHits hits = AllHits(m_acceptedRows);
  if (m_acceptedRows.size() != 2 || hits.size() != 2) return;
  complete.fill(true);
  area.scanRows.beyondEdge0.found = HasHitBeyond(area.GetEdge(0), hits);
  area.scanRows.beyondEdge2.found = HasHitBeyond(area.GetEdge(2), hits);
}

}  // namespace quorvex::qcr
