#include <algorithm>

#include "codemodel/code_area.h"
#include "quorvex/barcode_format.h"
#include "symbology/pdf417/codeword_matrix.h"
#include "symbology/pdf417/micro/micro_scanning_decoder.h"
#include "symbology/pdf417/reader_support.h"
#include "symbology/pdf417/renderer.h"
#include "symbology/twod/reader.h"

namespace quorvex::qcr {
namespace {

using codec::pdf417::BoundingBox;
using codec::pdf417::CornersOf;
using codec::pdf417::DecodeCodewordMatrix;
using codec::pdf417::DecodeMicroPDF417Zone;
using codec::pdf417::MakeStackedResult;
using codec::pdf417::MicroZone;
using codec::pdf417::RateMicroPDF417Symbol;
using codec::pdf417::RenderMicroPDF417BitMatrix;
using codec::pdf417::StopCondition;
using codec::pdf417::StopConditionOf;

// A symbol of its own is sought in the box around the area, a composite component in the box within it, which keeps
// clear of the linear symbol.
MicroZone ZoneOf(const QCR_CodeArea& area, const QVMatrix& image) {
  const bool isComposite = area.pdf417.compositeComponent;
  const auto low = [&](int a, int b) { return isComposite ? std::max(a, b) : std::min(a, b); };
  const auto high = [&](int a, int b) { return isComposite ? std::min(a, b) : std::max(a, b); };
  const auto column = [&](int x) { return std::clamp(x, 0, image.GetCols() - 1); };
  const auto row = [&](int y) { return std::clamp(y, 0, image.GetRows() - 1); };
  const auto& [topLeft, topRight, bottomRight, bottomLeft] = area.GetVertices();
  return {.bounds = {column(low(topLeft.x, bottomLeft.x)), column(high(topRight.x, bottomRight.x)),
                     row(low(topLeft.y, topRight.y)), row(high(bottomLeft.y, bottomRight.y))},
          .moduleSize = area.moduleSize,
          .compositeColumns = isComposite ? std::optional(area.pdf417.compositeColumns) : std::nullopt};
}

class MicroPDF417Reader : public Reader {
 public:
  using Reader::Reader;

  QVRef<codec::Result> decode(const QVMatrix& binaryImage, const QVMatrix&, QVMatrix&) override {
    if (binaryImage.empty()) return nullptr;
    const StopCondition stop = StopConditionOf(m_pHints, m_pTimeoutChecker);
    auto scan = DecodeMicroPDF417Zone(binaryImage, ZoneOf(*m_pCodeArea, binaryImage), stop);
    if (!scan) return nullptr;
    // `DecodeMicroPDF417CodewordsEntry` has no function: the codeword matrix of a scan decodes as a PDF417 one does, so
    // the shared decoding is called here.
    const auto symbol = DecodeCodewordMatrix(scan->detection, stop);
    if (!symbol) return nullptr;

    // The detector finds one symbol in the area, upright, and its corners are those of the scanned box.
    const BoundingBox& box = scan->detection.boundingBox;
    auto result = MakeStackedResult(BF_MICRO_PDF417, symbol->message, CornersOf(box), scan->detection);
    // The longer of the top and bottom edges and of the left and right ones: the box's own sides. (Measured between
    // the corners taken in the order of a PDF417's guard points, the top and bottom would be the box's diagonals.)
    result->width = box.maxX - box.minX;
    result->height = box.maxY - box.minY;
    // As for the other stacked symbols, the level is one digit: the first of the number of check words.
    const std::string& level = symbol->message.ecLevel;
    result->errorCorrectionLevel = level.empty() ? -1 : level.front() - '0';
    result->confidence = RateMicroPDF417Symbol(symbol->message, scan->quality);
    // The cells' votes travel with the decoded symbol, so that a codeword restored by the correction is drawn as its
    // cell read it.
    result->moduleMatrix =
        RenderMicroPDF417BitMatrix(symbol->codewords, scan->variant, scan->variant.rows, &symbol->votes);
    return result;
  }
};

}  // namespace

std::unique_ptr<Reader> CreateMicroPDF417Reader(const ReaderContext& context) {
  return std::make_unique<MicroPDF417Reader>(context);
}

}  // namespace quorvex::qcr
