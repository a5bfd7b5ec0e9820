#include "symbology/pdf417/micro/micro_scanning_decoder.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "symbology/pdf417/column_scan.h"
#include "symbology/pdf417/micro/micro_codeword_reader.h"
#include "symbology/pdf417/micro/variant_recognition.h"

namespace quorvex::codec::pdf417 {
namespace {

WidthRange Widened(const std::optional<WidthRange>& widths, int width) {
  return widths ? WidthRange{std::min(widths->min, width), std::max(widths->max, width)} : WidthRange{width, width};
}

WidthRange ToCodewordWidths(const WidthRange& addressWidths) {
  return {addressWidths.min * kCodewordModules / kRapModules, addressWidths.max * kCodewordModules / kRapModules};
}

// Averages the width deviation over at most about a hundred rows of a column.
class DeviationSampler {
 public:
  explicit DeviationSampler(const BoundingBox& box) : m_rowsToSkip((box.maxY - box.minY + 1) / 100) {}

  void add(const Codeword& codeword) {
    if (m_skipped++ < m_rowsToSkip) return;
    m_skipped = 0;
    if (!codeword.isDecoded()) return;
    m_total += codeword.widthDeviation;
    ++m_count;
  }

  bool empty() const { return m_count == 0; }
  float mean() const { return empty() ? 0 : static_cast<float>(m_total) / m_count; }

 private:
  int m_rowsToSkip;
  int m_skipped = 0;
  int m_total = 0;
  int m_count = 0;
};

class MicroPDF417ScanningDecoder {
 public:
  MicroPDF417ScanningDecoder(const QVMatrix& image, const BoundingBox& box, std::optional<int> compositeColumns,
                             const StopCondition& stop)
      : m_image(image), m_box(box), m_compositeColumns(compositeColumns), m_stop(stop) {}

  std::optional<MicroPDF417Scan> ScanMicroPDF417Codewords() {
    MicroPDF417Scan scan;
    if (!readSides(scan)) return std::nullopt;
    const bool isComplete = ForEachUnreadColumn(scan.detection, [&](int index) { return readColumn(scan, index); });
    if (!isComplete) return std::nullopt;
    scan.quality = quality(scan.detection.codewordWidths);
    return scan;
  }

 private:
  struct SideColumn {
    DetectionResultColumn addresses;
    std::optional<WidthRange> widths;
    float deviation = 0;
  };

  // Reads the two side columns and lays out the symbol from them.
  bool readSides(MicroPDF417Scan& scan) {
    SideColumn left = ReadMicroPDF417RapColumn(ScanDirection::LeftToRight, std::nullopt);
    // A composite component may have data where the left addresses are sought, so that side sets no widths.
    SideColumn right =
        ReadMicroPDF417RapColumn(ScanDirection::RightToLeft, m_compositeColumns ? std::nullopt : left.widths);
    // Without one address read beyond the untrusted rows there is no width to measure the symbol by, and an unset
    // range converted to codeword widths would overflow: no symbol.
    if (!right.widths) return false;
    const AddressRun leftRun = FindLongestRapRun(left.addresses);
    const AddressRun rightRun = FindLongestRapRun(right.addresses);
    const auto recognized = RecognizeMicroPDF417Variant(m_box.maxX - m_box.minX, ToCodewordWidths(*right.widths),
                                                        leftRun, rightRun, m_compositeColumns);
    if (!recognized) return false;
    const bool hasLeft = !recognized->lacksLeftAddress();
    // A composite component with its left addresses reads its codewords at their widths; one whose left column
    // gave no width has nothing to read them at.
    const auto& addressWidths = m_compositeColumns && hasLeft ? left.widths : right.widths;
    if (!addressWidths) return false;

    const MicroVariant& variant = scan.variant = recognized->variant;
    DetectionResult& result = scan.detection;
    result.kind = SymbolKind::MicroPdf417;
    result.rowCount = variant.rows;
    result.checkWordCount = variant.checkWords;
    // The side columns are read on the box's rows only, so the rows that hold their addresses never reach above or
    // below it: the box stays as found and is never widened for a second reading of the sides.
    result.boundingBox = m_box;
    result.centreColumn = variant.centreColumn();
    result.direction = hasLeft ? ScanDirection::LeftToRight : ScanDirection::RightToLeft;
    result.codewordWidths = ToCodewordWidths(*addressWidths);
    if (m_compositeColumns)
      result.composite = recognized->isCompositeA ? CompositeRole::TypeA : CompositeRole::TypeBOrC;
    result.columns.resize(variant.innerColumns() + 2);
    const auto place = [&](SideColumn& side, AddressColumn which, const AddressRun& run, DetectionResultColumn& slot) {
      AssignRapRowNumbers(side.addresses, which, variant, run,
                          which == AddressColumn::Left ? AddressWrap::None : AddressWrap::Past52);
      slot = std::move(side.addresses);
      m_columnDeviations.push_back(side.deviation);
    };
    if (hasLeft) place(left, AddressColumn::Left, leftRun, result.columns.front());
    place(right, AddressColumn::Right, rightRun, result.columns.back());
    return true;
  }

  SideColumn ReadMicroPDF417RapColumn(ScanDirection inwards, std::optional<WidthRange> widths) const {
    // The top rows are often frayed: a composite starts below them, and otherwise their widths are not trusted.
    const int startRow = m_box.minY + (m_compositeColumns ? (m_box.maxY - m_box.minY) / 3 : 0);
    int untrustedRows = m_compositeColumns ? 0 : 3;

    DetectionResultColumn column(m_box.minY, m_box.maxY);
    DeviationSampler deviations(m_box);
    for (const int step : {1, -1}) {
      int x = inwards == ScanDirection::LeftToRight ? m_box.minX : m_box.maxX;
      for (int y = step > 0 ? startRow : startRow - 1; column.covers(y); y += step) {
        const Codeword& address = column.at(y) = ReadMicroPDF417Codeword(
            {{m_image, y}, {0, m_image.GetCols()}, inwards, x}, MicroColumnKind::SideAddress, widths);
        deviations.add(address);
        if (!address.isDecoded()) continue;
        if (--untrustedRows < 0) widths = Widened(widths, address.width());
        x = address.entryX(inwards);
      }
    }
    return {std::move(column), widths, deviations.mean()};
  }

  bool readColumn(MicroPDF417Scan& scan, int index) {
    DetectionResult& result = scan.detection;
    const bool holdsAddresses = index == 0 || index == result.centreColumn;
    const MicroColumnKind kind = holdsAddresses ? MicroColumnKind::CentreAddress : MicroColumnKind::Data;
    // A box that reaches below image row 9999 gets no warning: a library prints nothing, and nothing else would
    // follow from it.
    DeviationSampler deviations(m_box);
    const auto read = [&](const CodewordScan& where) {
      const Codeword codeword = ReadMicroPDF417Codeword(where, kind, result.codewordWidths);
      deviations.add(codeword);
      if (codeword.isDecoded() && result.codewordWidths.admits(codeword.width(), kCodewordSkew)) {
        result.codewordWidths = Widened(result.codewordWidths, codeword.width());
      }
      return codeword;
    };
    if (!ScanColumn(m_image, result, index, m_stop, read)) return false;

    DetectionResultColumn& column = result.columns[index];
    if (const AddressRun run = holdsAddresses ? FindLongestRapRun(column) : AddressRun{}; run.length > 0) {
      // Read here, even a left column wraps its addresses past 52.
      AssignRapRowNumbers(column, index == 0 ? AddressColumn::Left : AddressColumn::Centre, scan.variant, run,
                          AddressWrap::Past52);
    }
    if (!deviations.empty()) m_columnDeviations.push_back(std::trunc(deviations.mean()));
    return true;
  }

  // Falls to 0 as the mean deviation reaches one module plus a third of the range of widths.
  float quality(const WidthRange& widths) const {
    const float allowance = (widths.max - widths.min) / 3.0f + widths.moduleSize();
    const float deviation =
        std::accumulate(m_columnDeviations.begin(), m_columnDeviations.end(), 0.0f) / m_columnDeviations.size();
    return deviation >= allowance ? 0 : 100 * (allowance - deviation) / allowance;
  }

  const QVMatrix& m_image;
  BoundingBox m_box;
  std::optional<int> m_compositeColumns;
  const StopCondition& m_stop;
  std::vector<float> m_columnDeviations;
};

}  // namespace

std::optional<MicroPDF417Scan> DecodeMicroPDF417Zone(const QVMatrix& image, const MicroZone& zone,
                                                     const StopCondition& stop) {
  auto box = MicroPDF417Detector::detect(image, zone);
  if (!box || stop.isStopped()) return std::nullopt;
  if (!zone.compositeColumns) {
    const BoundingBox& bounds = zone.bounds;
    box = {std::max(box->minX, bounds.minX), std::min(box->maxX, bounds.maxX), std::max(box->minY, bounds.minY),
           std::min(box->maxY, bounds.maxY)};
    if (box->minX > box->maxX || box->minY > box->maxY) return std::nullopt;
  }
  return MicroPDF417ScanningDecoder(image, *box, zone.compositeColumns, stop).ScanMicroPDF417Codewords();
}

}  // namespace quorvex::codec::pdf417
