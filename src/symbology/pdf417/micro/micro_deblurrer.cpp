/*
 * Reads one upright, blurred MicroPDF417 symbol by joining what earlier attempts voted for with
 * what the image itself shows. A pass opens an upright view, settles the column boundaries, then
 * the row boundaries, and hands both to the grid rebuild, which reads the codewords. When the row
 * count was already known but the measured grid differs from the one on entry, the merged votes
 * are decoded first, and a success there ends the pass early. The member counts, widths and
 * previous matrix are both input and output of these steps, so their order matters.
 */
#include "symbology/pdf417/micro/micro_deblurrer.h"

#include <algorithm>
#include <cmath>

#include "platform/imaging/transform.h"
#include "symbology/pdf417/deblur_measures.h"
#include "symbology/pdf417/micro/column_structure.h"
#include "symbology/pdf417/row_peaks.h"
#include "symbology/pdf417/row_table.h"

namespace quorvex::codec::pdf417 {
namespace {

// Four boundaries enclose three columns, the narrowest layout: row address, data, row address.
constexpr size_t kMicroDeblurrerMinBoundaries = 4;
// In pixels of the upright view: 30 rows over a height of 40 give 1.33 a row, and the pass gives
// up.
constexpr float kMicroDeblurrerMinRowHeight = 1.5f;

// The outer corners of the symbol that the attempts saw, left ones and right ones.
qcr::SidePoints OuterCornersOf(std::span<const QVRef<PDF417DecodeInfo>> infos) {
  qcr::SidePoints points;
  const auto add = [](std::vector<QVPointF>& list, QVPoint p) {
    // An x of -1 marks a corner that was not seen. Top is added before bottom because the pass
    // takes the first two points of a list as a side's top and bottom.
    if (p.x != -1) list.push_back(ToFloat(p));
  };
  for (const QVRef<PDF417DecodeInfo>& info : infos) {
    if (info->start) {
      add(points.left, info->start->outerTop);
      add(points.left, info->start->outerBottom);
    }
    if (info->stop) {
      add(points.right, info->stop->outerTop);
      add(points.right, info->stop->outerBottom);
    }
  }
  return points;
}

// The data columns measure the codeword; row address columns are narrower.
float CodewordWidthOf(const std::vector<int>& b, int columns) {
  // Differences skip the outer and centre address columns. With 6 columns the centre one lies
  // between b[2] and b[3], so b[1] to b[2] is one data column and b[3] to b[5] two more, hence the
  // division by three.
  switch (columns) {
    case 3:
      return static_cast<float>(b[2] - b[1]);
    case 4:
      return static_cast<float>((b[3] - b[1]) / 2);
    case 6:
      return static_cast<float>((b[2] - b[1]) + (b[5] - b[3])) / 3.0f;
    case 7:
      return static_cast<float>((b[3] - b[1]) + (b[6] - b[4])) / 4.0f;
    default:
      return -1.0f;
  }
}

// The modules between the outermost boundaries of each layout.
int ModuleSpanOf(int columns) {
  // An address column counts 10 modules and a data column 17: 10 + 17 + 10 = 37 for three columns,
  // and 3 * 10 + 4 * 17 = 98 for seven.
  switch (columns) {
    case 3:
      return 37;
    case 4:
      return 54;
    case 6:
      return 81;
    case 7:
      return 98;
    default:
      return -1;
  }
}

}  // namespace

void MicroPDF417Deblur::CollectMicroPDF417DecodeInfoVotes() {
  CollectDecodeInfoVotes();
  m_extentSum = -1;
  m_reversedRows = false;
  if (m_rowCount <= 0) return;
  int votes = 0;
  // A majority decides: two attempts against two sum to 0, which leaves the symbol an ordinary
  // MicroPDF417. With no row count this is not reached and the earlier answer stands.
  for (const QVRef<PDF417DecodeInfo>& info : DecodeInfos()) votes += info->compositeA ? 1 : -1;
  m_compositeA = votes > 0;
}

// Here the level member holds the number of check words. While it is negative nothing can be
// decoded, and the call only merges the votes.
std::optional<DecodedSymbol> MicroPDF417Deblur::DecodeMergedVotes(int centreColumn) {
  BarcodeMatrix merged = MergeDecodeInfoVotes(m_rowCount, m_columnCount);
  DetectionResult layout;
  layout.kind = SymbolKind::MicroPdf417;
  layout.rowCount = m_rowCount;
  layout.columns.resize(static_cast<size_t>(std::max(m_columnCount, 0)));
  layout.centreColumn = centreColumn;
  layout.checkWordCount = m_ecLevel;
  // A CC-A component is decoded as one (see the grid reading).
  layout.composite = m_compositeA ? CompositeRole::TypeA : CompositeRole::None;
  std::optional<DecodedSymbol> symbol;
  if (m_ecLevel >= 0) symbol = DecodeVoteMatrix(merged, layout, m_stop);
  // Kept on failure alone, as the grid rebuild later in the same pass is given this matrix.
  if (!symbol) m_previousMatrix = std::move(merged);
  return symbol;
}

// Members are updated as the pass goes and are not restored when it returns nothing, so a later
// call starts from the changed counts and widths.
std::optional<MicroDeblurredSymbol> MicroPDF417Deblur::DeblurMicroPDF417Pass(const QVMatrix& source,
                                                                             const qcr::QCR_CodeArea& area, int scale) {
  const bool leftFound = area.pdf417.startPatternFound;
  const bool rightFound = area.pdf417.stopPatternFound;
  // Without a voted width the middle of the area's estimates serves; if those are unset too, it
  // stays negative and the next test refuses an area with no side found.
  if (m_codewordWidth < 0) m_codewordWidth = (area.pdf417.minCodewordWidth + area.pdf417.maxCodewordWidth) / 2;
  const int halfSide = std::max(source.GetCols(), source.GetRows()) / 2;
  if (!leftFound && !rightFound && (m_codewordWidth < 0 || m_codewordWidth > static_cast<float>(halfSide))) {
    return std::nullopt;
  }
  qcr::SidePoints sides = OuterCornersOf(DecodeInfos());
  std::optional<qcr::UprightView> view = OpenUprightView(source, area, scale, sides);
  if (!view) return std::nullopt;
  auto& [image, corners, narrowest, widest, factor, effectiveScale] = *view;
  if (!leftFound && !rightFound) {
    // With no side of its own, the area's corners are only as good as the attempts that saw the symbol.
    if (sides.left.empty() && sides.right.empty()) return std::nullopt;
    // If one side is missing, the other stands in for it. The quad then collapses to a line, which
    // still carries the top and bottom of the symbol.
    const std::vector<QVPointF>& l = sides.left.empty() ? sides.right : sides.left;
    const std::vector<QVPointF>& r = sides.right.empty() ? l : sides.right;
    if (l.size() >= 2 && r.size() >= 2) corners = {l[0], r[0], r[1], l[1]};
  }

  // Taken before the vote below can change the count, for the comparison that decides whether to
  // merge the votes again.
  const int entryColumns = m_columnCount;
  qcr::MicroColumnFacts facts{.leftSideFound = leftFound,
                              .rightSideFound = rightFound,
                              .narrowestCodeword = narrowest,
                              .widestCodeword = widest,
                              .codewordWidth = m_codewordWidth,
                              .leftX = m_leftX,
                              .rightX = m_rightX,
                              .attemptSides = m_sideFlags,
                              .compositeA = m_compositeA};
  const ColumnCounts counts =
      qcr::VoteMicroPDF417ColumnCount(facts, m_dataColumnVotes, {m_columnCount, m_dataColumnCount});
  m_columnCount = counts.columns;
  m_dataColumnCount = counts.dataColumns;
  qcr::ClampCorners(corners, image);

  int widestGap = -1;  // no column seen yet
  std::optional<qcr::MicroColumns> columns =
      qcr::FindMicroPDF417ColumnBoundaries(image, corners, facts, m_columnCount, widestGap, m_stop);
  if (!columns || columns->xs.size() < kMicroDeblurrerMinBoundaries) return std::nullopt;
  std::vector<int>& boundaries = columns->xs;
  // The boundaries found overrule the voted count: five of them mean four columns.
  const int c = static_cast<int>(boundaries.size()) - 1;
  m_columnCount = c;
  const bool bothSides = (leftFound && rightFound) || m_sideFlags == PDF417DecodeInfo::kBothSides;
  m_dataColumnCount = c - (bothSides ? 2 : 1);
  // A count with no known layout leaves here, before the codeword width is overwritten with -1.
  const int span = ModuleSpanOf(c);
  if (span < 0) return std::nullopt;
  m_codewordWidth = CodewordWidthOf(boundaries, c);
  // Measured over the whole symbol, so a misplaced inner boundary does not disturb it: 370 pixels
  // over 37 modules give 10.
  const float moduleWidth = static_cast<float>(boundaries.back() - boundaries.front()) / static_cast<float>(span);
  const int centreColumn = columns->centreColumn;

  qcr::RowTable table;
  if (m_rowCount < 1) {
    // The rows run out by the sides this area measured itself, whatever the earlier attempts saw.
    std::optional<qcr::PeakGrid> grid = qcr::FindRowsByPeaks(image, corners, effectiveScale, factor > 1, boundaries,
                                                             leftFound && rightFound, m_stop, true);
    if (!grid) return std::nullopt;
    table = std::move(grid->table);
    // The table holds row boundaries, one more than there are rows.
    m_rowCount = table.Rows() - 1;
  } else {
    const int entryRows = m_rowCount;
    const std::optional<qcr::RowCountChoice> rows = qcr::SelectRowCount(image, corners, boundaries, m_rowCountVotes);
    if (!rows || rows->rowCount < 1) return std::nullopt;
    m_rowCount = rows->rowCount;
    // Votes merged for another grid size do not fit this one, so they are merged anew and tried
    // before the image is read.
    if (m_rowCount != entryRows || m_columnCount != entryColumns) {
      std::optional<DecodedSymbol> merged = DecodeMergedVotes(centreColumn);
      if (merged) return MicroDeblurredSymbol{{std::move(*merged), m_rowCount, m_columnCount, m_ecLevel}, centreColumn};
      // The decode may have failed because time ran out, and then the slower image reading must
      // not start.
      if (m_stop.isStoppedOrLate()) return std::nullopt;
    }
    const float top = (corners[0].y + corners[1].y) / 2;
    const float bottom = (corners[3].y + corners[2].y) / 2;
    const float h = (bottom - top) / static_cast<float>(m_rowCount);
    if (h < kMicroDeblurrerMinRowHeight) return std::nullopt;
    table = qcr::RowTable(m_rowCount + 1, m_columnCount);
    const qcr::ColumnEndGuess guess{top, bottom, h, 1};
    if (!qcr::CompleteRowTable(image, boundaries, table, guess, rows->strength, m_stop, true)) return std::nullopt;
  }

  qcr::GridState state;
  state.rowCount = state.bottomRowIndex = m_rowCount;
  state.columnCount = m_columnCount;
  state.dataColumnCount = m_dataColumnCount;
  state.ecLevel = m_ecLevel;
  state.maxGroupWidth = widestGap;
  state.moduleWidth = moduleWidth;
  state.codewordWidth = m_codewordWidth;
  state.attemptSides = m_sideFlags;
  // The state borrows the member, which must stay unchanged until the rebuild returns.
  state.previousMatrix = m_previousMatrix.empty() ? nullptr : &m_previousMatrix;
  state.stop = m_stop;
  const micro_grid::MicroGridInput micro{centreColumn, m_compositeA, leftFound};
  std::optional<DeblurredSymbol> read =
      micro_grid::RebuildMicroPDF417CodewordRows(state, micro, image, boundaries, table);
  // Copied back before the result is checked, so a level settled by an unsuccessful rebuild is
  // kept as well.
  m_ecLevel = state.ecLevel;
  if (!read) return std::nullopt;
  return MicroDeblurredSymbol{std::move(*read), centreColumn};
}

}  // namespace quorvex::codec::pdf417
