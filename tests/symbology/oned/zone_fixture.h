// A located linear zone, and the ways to read it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/format_specification.h"
#include "support/symbols.h"
#include "symbology/oned/oned_decoder.h"
#include "symbology/oned/oned_entries.h"

namespace quorvex::test {

// Bars of the given module widths in a quiet zone, with a code area around them.
class LinearZone {
 public:
  static constexpr int kHeight = 64;
  static constexpr int kMargin = 2;  // above and below the bars

  LinearZone(std::vector<int> widths, int modulePixels, bool upsideDown = false)
      : m_widths(std::move(widths)), m_module(modulePixels) {
    if (upsideDown) std::ranges::reverse(m_widths);
    int modules = 0;
    for (const int width : m_widths) modules += width;
    left = 12 * m_module;
    right = left + modules * m_module - 1;
    image = QVMatrix(kHeight, right + left);
    int x = left;
    for (size_t i = 0; i < m_widths.size(); ++i) {
      if (i % 2 == 0) image.Fill({x, kMargin, m_widths[i] * m_module, kHeight - 2 * kMargin}, kInk);
      x += m_widths[i] * m_module;
    }
    area = qcr::QCR_CodeArea(image.GetCols(), image.GetRows());
    const int bottom = kHeight - kMargin - 1;
    area.SetVertices({{{left, kMargin}, {right, kMargin}, {right, bottom}, {left, bottom}}});
    area.angle = 0;
    area.moduleSize = static_cast<float>(m_module);
  }

  qcr::OnedResult Read(uint64_t formats, bool guardsOptional = false) {
    qcr::DecodeHints hints = HintsFor(formats);
    return qcr::DecodeUnitWithOnedDecoder(area, image, {.secondPass = guardsOptional}, hints).result;
  }

  // With what an earlier attempt on the zone left.
  qcr::OnedUnitOutcome ReadAfter(uint64_t formats, const qcr::DecodeAttemptState& earlier) {
    qcr::DecodeHints hints = HintsFor(formats);
    return qcr::DecodeUnitWithOnedDecoder(area, image, {.attemptState = earlier}, hints);
  }

  // From three rows of run lengths, as the direct scan leaves them.
  qcr::OnedResult ReadMeasuredRows(uint64_t formats) { return ReadMeasuredRows(formats, std::nullopt); }

  // Read as one format, as the retries of the direct scan read them.
  qcr::OnedResult ReadMeasuredRowsAs(uint64_t format) { return ReadMeasuredRows(format, format); }

  qcr::OnedResult ReadMeasuredRows(uint64_t formats, std::optional<uint64_t> oneFormat) {
    std::vector<qcr::MeasuredRow> rows;
    for (const int y : {20, 44, 32}) rows.push_back({PixelWidths(), {{{left, y}, {right, y}}}});
    qcr::DecodeHints hints = HintsFor(formats);
    qcr::QCROnedDecoder decoder(&area);
    decoder.m_inputs.hints = &hints;
    decoder.m_inputs.widthImage = image;
    decoder.m_inputs.widthArea = &area;
    return oneFormat ? decoder.DecodeRowsForFormat(rows, *oneFormat, false)
                     : decoder.DecodeRowsForFormats(rows, formats);
  }

  std::vector<int> PixelWidths() const {
    std::vector<int> widths = m_widths;
    for (int& width : widths) width *= m_module;
    return widths;
  }

  qcr::FormatSpecSpan Specifications() const { return m_specifications; }

  QVMatrix image;
  qcr::QCR_CodeArea area;
  QCR_BarcodeFormatSpecification specification;
  int left = 0;
  int right = 0;

 private:
  qcr::DecodeHints HintsFor(uint64_t formats) const {
    return {.formats = formats, .formatSpecification = &specification, .formatSpecifications = m_specifications};
  }

  std::vector<int> m_widths;
  int m_module;
  std::array<const QCR_BarcodeFormatSpecification*, 1> m_specifications{&specification};
};

inline std::string TextOf(const qcr::OnedResult& result) { return result ? result->text : "<nothing>"; }
inline std::string BytesOf(const qcr::OnedResult& result) {
  return result ? std::string(result->rawBytes.begin(), result->rawBytes.end()) : "<nothing>";
}

}  // namespace quorvex::test
