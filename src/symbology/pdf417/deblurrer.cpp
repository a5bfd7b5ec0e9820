#include "symbology/pdf417/deblurrer.h"

#include <algorithm>
#include <cmath>

#include "symbology/pdf417/deblur_measures.h"

namespace quorvex::codec::pdf417 {
namespace {

// Indicator columns beside the data: both when both guards were seen, else one.
// Estimates of the codeword width this far apart may come from different symbols.
constexpr float kMaxWidthSpread = 0.4f;

int IndicatorColumns(int sideFlags) { return sideFlags == PDF417DecodeInfo::kBothSides ? 2 : 1; }

}  // namespace

std::span<const QVRef<PDF417DecodeInfo>> PDF417Deblur::DecodeInfos() const {
  if (!m_decodeInfos) return {};
  return *m_decodeInfos;
}

void PDF417Deblur::CollectDecodeInfoVotes() {
  std::map<float, int> widthVotes;
  int sides = 0;
  int extentSum = 0;
  int reversedVotes = 0;
  for (const QVRef<PDF417DecodeInfo>& info : DecodeInfos()) {
    if (info->rowCount > 0) ++m_rowCountVotes[info->rowCount];
    if (info->columnCount > 0) ++m_dataColumnVotes[info->columnCount];
    if (info->errorCorrectionLevel >= 0) ++m_ecLevelVotes[info->errorCorrectionLevel];
    if (info->averageCodewordWidth > 0) ++widthVotes[info->averageCodewordWidth];
    sides |= info->SideFlags();
    if (info->pixelExtent > 0) extentSum += info->pixelExtent;
    reversedVotes += info->reversedRows ? 1 : -1;
  }
  m_extentSum = extentSum < 1 ? -1 : extentSum;
  m_rowCount = MostVoted(m_rowCountVotes, -1);
  m_ecLevel = MostVoted(m_ecLevelVotes, -1);
  m_sideFlags = sides;
  m_dataColumnCount = MostVoted(m_dataColumnVotes, -1);
  m_columnCount = m_dataColumnCount + IndicatorColumns(sides);
  if (!widthVotes.empty()) m_codewordWidth = MostVoted(widthVotes, -1.0f);
  if (m_rowCount > 0) m_reversedRows = reversedVotes > 0;
}

void PDF417Deblur::EstimateSideXFromDecodeInfos(float medianLeftX, float medianRightX) {
  m_leftX = medianLeftX;
  m_rightX = medianRightX;
  if (m_rightX > 0 && m_rightX < m_leftX) std::swap(m_leftX, m_rightX);
}

float ReferenceCodewordWidth(float narrowest, float widest, float votedWidth) {
  const float mean = (narrowest + widest) / 2;
  if (mean < 0) return votedWidth;
  if (widest - narrowest <= kMaxWidthSpread * narrowest) return mean;
  return std::abs(widest - votedWidth) < std::abs(narrowest - votedWidth) ? widest : narrowest;
}

ColumnCounts ElectColumnCount(std::map<int, int>& dataColumnVotes, int measured, ColumnCounts current) {
  // A data column count this far from the measured one is not a vote for it.
  constexpr int kMaxColumnOffset = 2;
  int bestRun = 0;
  for (auto& [dataColumns, run] : dataColumnVotes) {
    run = std::abs(measured - dataColumns - 2) > kMaxColumnOffset ? 0 : run + 1;
    if (run <= bestRun) continue;
    bestRun = run;
    current = {dataColumns + 2, dataColumns};
  }
  if (bestRun < 1) current = {measured, measured - 2};
  return current;
}

std::optional<qcr::UprightView> PDF417Deblur::OpenUprightView(const QVMatrix& source, const qcr::QCR_CodeArea& area,
                                                              int scale, qcr::SidePoints& sides) {
  std::optional<qcr::UprightView> view = qcr::MakeUprightView(source, area, scale, sides);
  if (!view) return std::nullopt;
  if (view->factor > 1) m_codewordWidth *= static_cast<float>(view->factor);
  if (!sides.left.empty() || !sides.right.empty()) {
    EstimateSideXFromDecodeInfos(qcr::MedianPairX(sides.left), qcr::MedianPairX(sides.right));
  }
  if (m_stop.isStoppedOrLate()) return std::nullopt;
  return view;
}

void PDF417Deblur::VoteColumnCount(float narrowest, float widest) {
  if (m_sideFlags != PDF417DecodeInfo::kBothSides) return;
  if (m_columnCount < 2) {
    m_columnCount = -1;
    return;
  }
  const float reference = ReferenceCodewordWidth(narrowest, widest, m_codewordWidth);
  int measured = m_columnCount;
  // A width of nothing measures no count: the span over it would be an infinity, which no count holds.
  if (reference != 0 && m_codewordWidth != 0) {
    const float span = m_rightX - m_leftX;
    const int byVotedWidth = static_cast<int>(span / m_codewordWidth + 0.5f);
    const int byAreaWidth = static_cast<int>(span / reference + 0.5f);
    if (std::abs(byVotedWidth - byAreaWidth) < std::abs(byVotedWidth - m_columnCount)) measured = byAreaWidth;
  }
  const ColumnCounts counts = ElectColumnCount(m_dataColumnVotes, measured, {m_columnCount, m_dataColumnCount});
  m_columnCount = counts.columns;
  m_dataColumnCount = counts.dataColumns;
}

DeblurEstimate PDF417Deblur::GetResults() const {
  const int columns = m_columnCount + (m_sideFlags == PDF417DecodeInfo::kBothSides ? 0 : 1);
  return {
      .rowCount = m_rowCount, .columnCount = columns, .errorCorrectionLevel = m_ecLevel, .pixelExtent = m_extentSum};
}

BarcodeMatrix PDF417Deblur::MergeDecodeInfoVotes(int rows, int columns) const {
  BarcodeMatrix merged(std::max(rows, 0), std::vector<BarcodeValue>(std::max(columns, 0)));
  for (const QVRef<PDF417DecodeInfo>& info : DecodeInfos()) {
    const bool fits = (info->columnCount == columns - 2 || info->columnCount == columns - 1) && info->rowCount == rows;
    if (!fits || info->candidates.empty()) continue;
    // An attempt with one indicator column holds fewer cells than the matrix, and may hold more.
    const size_t rowsHeld = std::min(merged.size(), info->candidates.size());
    for (size_t row = 0; row < rowsHeld; ++row) {
      const size_t cellsHeld = std::min(merged[row].size(), info->candidates[row].size());
      for (size_t column = 0; column < cellsHeld; ++column) {
        // The votes are summed in the merged cell; the attempt's own counts are left as they are, since the attempts
        // are shared by the area's later units, whose merges would count them once more. An entry read at no place
        // adds the unknown place (-1, -1).
        for (const PDF417DecodeInfo::CandidateVote& vote : info->candidates[row][column]) {
          merged[row][column].addVotes(vote.value, vote.count, vote.pattern, vote.positions);
        }
      }
    }
  }
  return merged;
}

std::optional<DecodedSymbol> PDF417Deblur::DecodeDeblurredCodewords(int rows, int columns, int errorCorrectionLevel) {
  constexpr int kIndicatorColumns = 2;
  if (rows < 1 || columns <= kIndicatorColumns || errorCorrectionLevel < 0 ||
      errorCorrectionLevel > kMaxErrorCorrectionLevel) {
    return std::nullopt;
  }
  DetectionResult layout;
  layout.rowCount = rows;
  layout.columns.resize(columns);
  layout.checkWordCount = 2 << errorCorrectionLevel;
  layout.composite = m_composite;
  BarcodeMatrix merged = MergeDecodeInfoVotes(rows, columns);
  std::optional<DecodedSymbol> symbol = DecodeVoteMatrix(merged, layout, m_stop, LengthDescriptor::AsVoted);
  if (!symbol) m_previousMatrix = std::move(merged);
  return symbol;
}

}  // namespace quorvex::codec::pdf417
