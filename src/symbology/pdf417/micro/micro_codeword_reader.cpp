#include "symbology/pdf417/micro/micro_codeword_reader.h"

#include <algorithm>
#include <cmath>

#include "platform/core/sequences.h"
#include "symbology/pdf417/micro/row_address.h"

namespace quorvex::codec::pdf417 {
namespace {

// Fills `widths` from left to right and returns how far the first element in scan order lay left of the start column.
std::optional<int> ReadMicroPDF417ElementWidths(const CodewordScan& scan, std::span<int> widths) {
  const bool isLeftToRight = scan.direction == ScanDirection::LeftToRight;
  // Back to the nearest column of the first element's colour, or to the first column.
  const int x =
      scan.row.runEnd(scan.startColumn, ScanDirection::RightToLeft, {1, scan.startColumn + 1}, !isLeftToRight);
  const ColumnRange columns = isLeftToRight ? ColumnRange{0, scan.columns.end} : ColumnRange{scan.columns.begin, x + 1};
  // The last element may run up to the limit.
  if (scan.row.countElements(x, scan.direction, columns, isLeftToRight, widths) < std::ssize(widths) - 1) {
    return std::nullopt;
  }
  if (!isLeftToRight) std::ranges::reverse(widths);
  return scan.startColumn - x;
}

Codeword Recognize(const ElementWidths& widths, MicroColumnKind kind) {
  if (kind == MicroColumnKind::Data) {
    const auto [entry, cluster] = PDF417CodewordDecoder::getDecodedValue(widths, true);
    return {.value = entry.value, .pattern = entry.pattern, .bucket = cluster};
  }
  const auto address = RecognizeRowAddress(std::span(widths).first(kRapElements));
  if (!address) return {};
  return {.value = address->number, .pattern = address->pattern, .bucket = ClusterOfRow(address->number - 1)};
}

}  // namespace

Codeword ReadMicroPDF417Codeword(CodewordScan scan, MicroColumnKind kind, std::optional<WidthRange> widths) {
  constexpr double kNarrowestElement = 0.6;  // modules
  const bool isData = kind == MicroColumnKind::Data;
  if (widths && kind == MicroColumnKind::CentreAddress) {
    widths = {widths->min * kRapModules / kCodewordModules, widths->max * kRapModules / kCodewordModules};
  }

  scan.startColumn = adjustCodewordStartColumn(scan, true);
  ElementWidths storage{};
  const std::span elements = std::span(storage).first(isData ? kCodewordElements : kRapElements);
  const auto skipped = ReadMicroPDF417ElementWidths(scan, elements);
  if (!skipped) return {};
  const int width = Sum(elements);
  const double unit = static_cast<double>(width) / (isData ? kCodewordModules : kRapModules);
  if (std::ranges::min(elements) < static_cast<int>(unit * kNarrowestElement)) return {};
  if (widths && !widths->admits(width, WidthTolerance(*widths))) return {};

  Codeword codeword = Recognize(storage, kind);
  if (!codeword.isDecoded()) return {};
  codeword.startX = scan.startColumn;
  if (scan.direction == ScanDirection::RightToLeft) {
    const int closingBar = kind == MicroColumnKind::SideAddress ? std::max(*skipped - 1, 0) : 0;
    codeword.startX -= width + closingBar;
  }
  codeword.endX = codeword.startX + width;
  codeword.imageRow = scan.row.y();
  codeword.widthInRange = !widths || widths->admits(width, kCodewordSkew);
  // Without known widths nothing is deviated from. A data codeword could take the fit of its sampled modules
  // instead, but data columns are read only once the side columns gave their widths, so no such fit is measured.
  codeword.widthDeviation = widths ? std::abs(2 * width - widths->min - widths->max) / 2 : 0;
  return codeword;
}

}  // namespace quorvex::codec::pdf417
