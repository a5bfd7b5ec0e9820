#include "symbology/pdf417/renderer.h"

#include <algorithm>

namespace quorvex::codec::pdf417 {
namespace {

class RowWriter {
 public:
  RowWriter(BitMatrix& matrix, int row, int cluster) : m_matrix(matrix), m_row(row), m_cluster(cluster) {}

  void write(int pattern, int modules) {
    for (int bit = modules - 1; bit >= 0; --bit, ++m_x) {
      if ((pattern >> bit) & 1) m_matrix.set(m_x, m_row);
    }
  }

  // A pattern of 0 was not read; a negative one marks votes that only count against others. Neither holds modules,
  // so such a codeword is drawn as `cell` read the same value, else from the tables in the row's cluster.
  void write(const CodewordEntry& entry, const BarcodeValue* cell = nullptr) {
    int pattern = entry.pattern;
    if (pattern <= 0 && cell) {
      const std::vector<const BarcodeValue::Votes*> offered = cell->getValue();
      const auto same = std::ranges::find(offered, entry.value, &BarcodeValue::Votes::value);
      if (same != offered.end()) pattern = (*same)->pattern;
    }
    if (pattern <= 0) pattern = PDF417CodewordDecoder::lookupPattern(entry.value, m_cluster);
    write(pattern, kCodewordModules);
  }

  void write(RapKind kind, int firstAddress) { write(RowAddressPattern(kind, firstAddress + m_row), kRapModules); }

 private:
  BitMatrix& m_matrix;
  int m_row;
  int m_cluster;
  int m_x = 0;
};

}  // namespace

BitMatrix RenderPDF417BitMatrix(const CodewordList& codewords, const BarcodeMetadata& metadata) {
  // Indicators, and data codewords that carry no modules of their own, are drawn from the tables in the row's
  // cluster. A decoded codeword's pattern is always the table's character for its value and cluster (near misses
  // become the nearest character), so an indicator column's reading of that value and cluster holds that same pattern;
  // a cell's vote for the value may have been read in another cluster, and its modules would draw a character the
  // row cannot hold.
  constexpr int kStartPattern = 0x1fea8;
  constexpr int kStopPattern = 0x3fa29;
  BitMatrix matrix((metadata.columnCount + 4) * kCodewordModules + 1, metadata.rowCount);
  auto next = codewords.begin();
  for (int row = 0; row < metadata.rowCount; ++row) {
    RowWriter writer(matrix, row, ClusterOfRow(row));
    writer.write(kStartPattern, kCodewordModules);
    writer.write({.value = RowIndicatorValue(metadata, row, IndicatorSide::Left)});
    for (int column = 0; column < metadata.columnCount; ++column) writer.write(*next++);
    writer.write({.value = RowIndicatorValue(metadata, row, IndicatorSide::Right)});
    writer.write(kStopPattern, kCodewordModules + 1);
  }
  return matrix;
}

BitMatrix RenderMicroPDF417BitMatrix(const CodewordList& codewords, const MicroVariant& variant, int rows,
                                     const BarcodeMatrix* candidates) {
  const int addressColumns = 2 + variant.hasCentreColumn();
  BitMatrix matrix(variant.dataColumns * kCodewordModules + addressColumns * kRapModules + 1, rows);
  auto next = codewords.begin();
  for (int row = 0; row < rows; ++row) {
    RowWriter writer(matrix, row, variant.clusterOfRow(row));
    writer.write(RapKind::Side, variant.leftAddress);
    for (int column = 1; column <= variant.innerColumns(); ++column) {
      if (column == variant.centreColumn()) {
        writer.write(RapKind::Centre, variant.centreAddress);
      } else {
        const bool hasCell = candidates && row < std::ssize(*candidates) && column < std::ssize((*candidates)[row]);
        writer.write(*next++, hasCell ? &(*candidates)[row][column] : nullptr);
      }
    }
    writer.write(RapKind::Side, variant.rightAddress);
    writer.write(1, 1);
  }
  return matrix;
}

}  // namespace quorvex::codec::pdf417
