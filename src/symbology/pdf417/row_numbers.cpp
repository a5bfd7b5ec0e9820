/*
 * Spreads symbol row numbers from the two outer columns to the decoded codewords between them.
 * AdjustRowNumbers derives the outer numbers itself for PDF417, while a MicroPDF417 result must
 * arrive with them. Each round starts with image rows whose two ends agree, then relies on one end
 * alone, then on neighbours of the same cluster and last on the change of cluster along a column.
 * What one step numbers serves the next, so rounds repeat while the count of unnumbered codewords
 * falls. The steps alter the result's columns in place.
 */
#include "symbology/pdf417/row_numbers.h"

#include <optional>

#include "symbology/pdf417/row_indicators.h"
#include "symbology/pdf417/symbol_table.h"

namespace quorvex::codec::pdf417 {
namespace {

bool NeedsRow(const Codeword& codeword) { return codeword.isDecoded() && !codeword.hasValidRowNumber(); }

class RowNumberAdjuster {
 public:
  RowNumberAdjuster(DetectionResult& result, const StopCondition& stop)
      : m_result(result),
        m_columns(result.columns),
        m_box(result.boundingBox),
        m_isMicro(result.kind == SymbolKind::MicroPdf417),
        m_stop(stop) {}

  // One round. Returns how many codewords the indicators and neighbours could not number.
  int adjustRowNumbers() {
    adjustRowNumbersFromBothIndicators();
    int unnumbered = adjustRowNumbersFromIndicator(ScanDirection::LeftToRight);
    // A codeword that neither pass can number may count in both, so the sum measures progress
    // rather than distinct codewords.
    unnumbered += adjustRowNumbersFromIndicator(ScanDirection::RightToLeft);
    if (unnumbered == 0) return 0;

    for (int column = 1; column <= m_result.columnCount() && !m_stop.isStopped(); ++column) {
      for (int y = m_box.minY; y <= m_box.maxY; ++y) {
        if (NeedsRow(m_columns[column].at(y)) && adjustRowNumberFromNeighbours(column, y)) --unnumbered;
      }
    }
    for (int column = 1; column <= m_result.columnCount() && !m_stop.isStopped(); ++column) {
      // Numbers given here are not taken off the count; the next round's passes meet them as
      // already settled.
      propagateAlong(m_columns[column]);
    }
    return unnumbered;
  }

 private:
  static const Codeword* NumberedAt(const DetectionResultColumn& column, int y) {
    return column.covers(y) && column.at(y).hasRowNumber() ? &column.at(y) : nullptr;
  }

  // An image row whose two ends agree lies in one symbol row throughout; a codeword of another cluster is misread.
  void adjustRowNumbersFromBothIndicators() {
    for (int y = m_box.minY; y <= m_box.maxY; ++y) {
      const Codeword* left = NumberedAt(m_columns.front(), y);
      const Codeword* right = NumberedAt(m_columns.back(), y);
      if (!left || !right || left->rowNumber != right->rowNumber) continue;
      // In PDF417 the cluster follows from the row number; in MicroPDF417 the left entry's own
      // cluster is the reference.
      const int cluster = m_isMicro ? left->bucket : ClusterOfRow(left->rowNumber);
      for (int column = 1; column <= m_result.columnCount(); ++column) {
        Codeword& codeword = m_columns[column].at(y);
        codeword.rowNumber = left->rowNumber;
        // In MicroPDF417 this makes the centre column match the reference, so the test below
        // cannot undecode it.
        if (column == m_result.centreColumn) codeword.bucket = left->bucket;
        if (codeword.bucket != cluster && (m_isMicro || codeword.isDecoded())) codeword.undecode();
      }
    }
  }

  // Carries one side's row number inwards until two codewords in succession are of another cluster.
  int adjustRowNumbersFromIndicator(ScanDirection direction) {
    constexpr int kMaxMismatches = 2;
    const bool fromLeft = direction == ScanDirection::LeftToRight;
    const DetectionResultColumn& indicators = fromLeft ? m_columns.front() : m_columns.back();
    // The end is exclusive: with 4 data columns the pass from the left visits 1 to 4, the one from
    // the right 5 down to 1.
    const ColumnRange visited{1, m_result.columnCount() + (fromLeft ? 1 : 2)};
    int unnumbered = 0;
    for (int y = m_box.minY; y <= m_box.maxY; ++y) {
      const Codeword* indicator = NumberedAt(indicators, y);
      if (!indicator) continue;
      int mismatches = 0;
      for (int column = fromLeft ? visited.begin : visited.end - 1;
           visited.contains(column) && mismatches < kMaxMismatches; column += StepOf(direction)) {
        Codeword& codeword = m_columns[column].at(y);
        const int updated = adjustRowNumberIfValid(*indicator, mismatches, codeword);
        // An undecoded entry neither breaks nor lengthens the run of mismatches.
        if (codeword.isDecoded()) mismatches = updated;
        // Columns beyond the second mismatch are not visited and so not counted.
        if (NeedsRow(codeword)) ++unnumbered;
      }
    }
    return unnumbered;
  }

  // Returns the new number of mismatches in succession.
  int adjustRowNumberIfValid(const Codeword& indicator, int mismatches, Codeword& codeword) const {
    // Entries settled before are passed over, so the pass from the right cannot overrule the one
    // from the left.
    if ((!codeword.isDecoded() && codeword.hasRowNumber()) || codeword.hasValidRowNumber()) return mismatches;
    // An undecoded PDF417 entry accepts any row; in MicroPDF417 it too has to match in cluster.
    const bool fits = m_isMicro ? codeword.bucket == indicator.bucket
                                : !codeword.isDecoded() || codeword.fitsRow(indicator.rowNumber);
    if (!fits) return mismatches + 1;
    codeword.rowNumber = indicator.rowNumber;
    return 0;
  }

  bool adjustRowNumberFromNeighbours(int column, int y) {
    struct Offset {
      int columns;
      int rows;
    };
    // The first decoded neighbour of the same cluster with a usable row wins, so this order
    // decides between conflicting ones. The column offsets rely on an outer column standing on
    // either side of the data. As y rises, a number given here can already serve the entry below.
    static constexpr Offset kNearestFirst[] = {{0, -1}, {0, 1},  {-1, 0}, {1, 0},   {-1, -1}, {1, -1}, {-1, 1},
                                               {1, 1},  {0, -2}, {0, 2},  {-1, -2}, {1, -2},  {-1, 2}, {1, 2}};
    Codeword& codeword = m_columns[column].at(y);
    for (const Offset& offset : kNearestFirst) {
      const Codeword* other = m_columns[column + offset.columns].decodedAt(y + offset.rows);
      if (!other || other->bucket != codeword.bucket) continue;
      if (m_isMicro ? other->rowNumber != -1 : other->hasValidRowNumber()) {
        codeword.rowNumber = other->rowNumber;
        return true;
      }
    }
    return false;
  }

  // Numbers a column upwards and downwards from its first codeword with a valid row.
  void propagateAlong(DetectionResultColumn& column) const {
    for (int y = column.firstRow; y <= column.lastRow(); ++y) {
      if (!column.at(y).isDecoded() || !column.at(y).hasValidRowNumber()) continue;
      propagateFrom(column, y, -1);
      propagateFrom(column, y, 1);
      return;
    }
  }

  void propagateFrom(DetectionResultColumn& column, int anchorY, int step) const {
    // In a reversed symbol the row numbers fall as y rises.
    const int rowStep = m_result.rowsReversed ? -step : step;
    for (int y = anchorY + step; column.covers(y); y += step) {
      Codeword& codeword = column.at(y);
      if (!codeword.isDecoded()) continue;
      if (codeword.hasValidRowNumber()) {
        anchorY = y;
      } else if (const auto rows = rowsBetween(column.at(anchorY), codeword, std::abs(y - anchorY), rowStep)) {
        codeword.rowNumber = column.at(anchorY).rowNumber + *rows * rowStep;
        // While the cluster stays the same so does the anchor, and rowsBetween stops numbering
        // once the run from it is a row height long.
        if (*rows > 0) anchorY = y;
      }
    }
  }

  // How many rows the change of cluster implies, when the distance in the image bears that out.
  std::optional<int> rowsBetween(const Codeword& anchor, const Codeword& codeword, int distance, int rowStep) const {
    // Clusters 0, 3 and 6 repeat every three rows, so the step is known modulo 3. With a rowStep
    // of 1, going from 6 to 0 is (-6 + 9) % 9 / 3 = 1 row and from 0 to 6 is 15 % 9 / 3 = 2.
    // Adding 9 keeps the remainder from turning negative.
    const int rows = ((codeword.bucket - anchor.bucket) * rowStep + 9) % 9 / 3;
    const int height = m_result.rowHeight;
    // With a height of 10, a step of 0 or 1 row must lie at most 9 image rows away and one of 2
    // rows 11 to 19. A height of 0 admits nothing.
    const bool isPlausible = rows < 2 ? distance < height : distance > height && distance < 2 * height;
    return isPlausible ? std::optional(rows) : std::nullopt;
  }

  const DetectionResult& m_result;
  // The result's own columns: changes reach the caller although m_result is const.
  std::vector<DetectionResultColumn>& m_columns;
  const BoundingBox& m_box;
  bool m_isMicro;
  const StopCondition& m_stop;
};

}  // namespace

void AdjustRowNumbers(DetectionResult& result, const StopCondition& stop) {
  if (result.kind == SymbolKind::Pdf417) {
    SetIndicatorRowNumbers(result.columns.front());
    SetIndicatorRowNumbers(result.columns.back());
  }
  RowNumberAdjuster adjuster(result, stop);
  // previous falls strictly from round to round, which bounds the loop. A first round that leaves
  // this many or more is also the last.
  for (int previous = kCodewordValues - 1; !stop.isStopped();) {
    const int unnumbered = adjuster.adjustRowNumbers();
    if (unnumbered == 0 || unnumbered >= previous) break;
    previous = unnumbered;
  }
}

}  // namespace quorvex::codec::pdf417
