#include <algorithm>

#include "codemodel/code_area.h"
#include "platform/imaging/transform.h"
#include "quorvex/barcode_format.h"
#include "symbology/pdf417/codeword_matrix.h"
#include "symbology/pdf417/confidence.h"
#include "symbology/pdf417/reader_support.h"
#include "symbology/pdf417/renderer.h"
#include "symbology/twod/reader.h"

namespace quorvex::qcr {
namespace {

using codec::pdf417::BarcodeMatrix;
using codec::pdf417::BarcodeMetadata;
using codec::pdf417::BarcodeValue;
using codec::pdf417::BoundingBox;
using codec::pdf417::CodewordEntry;
using codec::pdf417::CompositeRole;
using codec::pdf417::CornersOf;
using codec::pdf417::DecodedSymbol;
using codec::pdf417::DecodeVoteMatrix;
using codec::pdf417::GuardPattern;
using codec::pdf417::GuardRow;
using codec::pdf417::kCodewordModules;
using codec::pdf417::MakeStackedResult;
using codec::pdf417::PDF417Detector;
using codec::pdf417::PDF417DetectorResult;
using codec::pdf417::PDF417Scan;
using codec::pdf417::RatePDF417Symbol;
using codec::pdf417::RenderPDF417BitMatrix;
using codec::pdf417::ScanPDF417Codewords;
using codec::pdf417::StopCondition;
using codec::pdf417::StopConditionOf;

// The image in which the symbol stands upright: the one given, or a copy turned by half a turn. The caller's image
// stays as it was, since later attempts on the same area read it again, and the area turns with the copy: searched
// where it lay before the turn, an area off the image's centre would miss its own symbol.
struct Pdf417ReaderUprightView {
  Pdf417ReaderUprightView(const QVMatrix& source, const QCR_CodeArea& codeArea, bool turn)
      : image(source), isTurned(turn) {
    // A half turn is its own inverse.
    if (turn) image = QVTransform::Rotate(source, 180, Interpolation::Nearest, &toSource);
    const QVRect rect = QV_Quad(toSource.Map(codeArea.GetVertices())).GetBoundingRect();
    area = {rect.x, rect.Right() - 1, rect.y, rect.Bottom() - 1};
  }

  QVMatrix image;
  bool isTurned;
  Matrix3 toSource;
  BoundingBox area;
};

QVPoint LeftEnd(const GuardRow& row) { return {row.left, row.y}; }
QVPoint RightEnd(const GuardRow& row) { return {row.right, row.y}; }

// The extent of the guard patterns that were found.
void MeasureSymbol(const PDF417DetectorResult& guards, codec::Result& result) {
  const GuardPattern& first = guards.start ? *guards.start : *guards.stop;
  const GuardPattern& last = guards.stop ? *guards.stop : *guards.start;
  const QV_Quad outline(LeftEnd(first.top), RightEnd(last.top), RightEnd(last.bottom), LeftEnd(first.bottom));
  const auto length = [&](int edge) { return MathUtils::trunc(outline.GetEdge(edge).GetRealLength()); };
  result.width = std::max(length(0), length(2));
  result.height = std::max(length(1), length(3));
}

// The scanned box widened by the guard patterns; a missing side follows from the number of columns. It is kept
// inside the area's bounding rectangle in the upright view, the frame the box was measured in: the area's own
// vertices lie in the source image, and after a half turn its left vertices stand on the right.
BoundingBox OutlineOf(const PDF417Scan& scan, const BoundingBox& area) {
  const BoundingBox& inner = scan.detection.boundingBox;
  const int twoCodewords = scan.detection.codewordWidths.min + scan.detection.codewordWidths.max;
  const int codeword = twoCodewords / 2;
  // From one guard pattern's inner edge to the far edge of the other side: start pattern, row indicators and data.
  const float module = twoCodewords / (2.0f * kCodewordModules);
  const int toFarSide = MathUtils::trunc((scan.metadata.columnCount + 3) * (module * kCodewordModules));
  BoundingBox outline = inner;
  outline.minX = std::max(scan.guards.start ? inner.minX - codeword : inner.maxX - toFarSide, area.minX);
  outline.maxX = std::min(scan.guards.stop ? inner.maxX + codeword : inner.minX + toFarSide, area.maxX);
  return outline;
}

// What is known of a symbol that was located but not decoded.
// The values that the image rows read in each cell, for a later attempt to vote with, and where in the source image
// they were read.
codec::PDF417DecodeInfo::CandidateCells CandidatesOf(const BarcodeMatrix& votes, const Matrix3& toSource) {
  codec::PDF417DecodeInfo::CandidateCells cells(votes.size());
  for (size_t row = 0; row < votes.size(); ++row) {
    cells[row].resize(votes[row].size());
    for (size_t column = 0; column < votes[row].size(); ++column) {
      for (const BarcodeValue::Votes* offered : votes[row][column].getValue()) {
        std::vector<QVPoint> positions = offered->positions;
        // A reading of unknown place keeps its mark.
        for (QVPoint& position : positions) {
          if (position.x > 0) position = toSource.Map(position);
        }
        cells[row][column].push_back({offered->value, offered->count, offered->pattern, std::move(positions)});
      }
    }
  }
  return cells;
}

// The box's rows, reaching over the rows its indicators were sought on when it carries them.
int SymbolHeightOf(const BoundingBox& box) {
  const int top = box.firstRow >= 0 ? std::min(box.minY, box.firstRow) : box.minY;
  const int bottom = box.lastRow >= 0 ? std::max(box.maxY, box.lastRow) : box.maxY;
  return bottom - top + 1;
}

QVRef<codec::Result> MakeDecodeInfoResult(const PDF417Scan& scan, const BarcodeMatrix& votes,
                                          const Pdf417ReaderUprightView& view) {
  auto info = MakeRef<codec::PDF417DecodeInfo>();
  const auto cornersOf = [&](const GuardPattern& guard, auto outerEnd, auto innerEnd) {
    const Matrix3& map = view.toSource;
    return codec::PDF417DecodeInfo::GuardCorners{map.Map(outerEnd(guard.top)), map.Map(outerEnd(guard.bottom)),
                                                 map.Map(innerEnd(guard.top)), map.Map(innerEnd(guard.bottom))};
  };
  // The corners are carried into the source image by the turned copy's own pixel map, as a decoded symbol's are, so
  // that both name the pixels the guard ends were measured at.
  if (scan.guards.start) info->start = cornersOf(*scan.guards.start, LeftEnd, RightEnd);
  if (scan.guards.stop) info->stop = cornersOf(*scan.guards.stop, RightEnd, LeftEnd);
  info->reversedRows = codec::pdf417::AreRowsReversed(scan.detection);
  info->rowCount = scan.metadata.rowCount;
  info->columnCount = scan.metadata.columnCount;
  info->errorCorrectionLevel = scan.metadata.errorCorrectionLevel;
  info->averageCodewordWidth = scan.detection.codewordWidths.moduleSize() * kCodewordModules;
  info->pixelExtent = SymbolHeightOf(scan.detection.boundingBox);
  info->candidates = CandidatesOf(votes, view.toSource);
  return MakeRef<codec::Result>(info);
}

class PDF417Reader : public Reader {
 public:
  explicit PDF417Reader(const ReaderContext& context) : Reader(context) {}

  QVRef<codec::Result> decode(const QVMatrix& binaryImage, const QVMatrix&, QVMatrix&) override {
    for (const bool turn : {false, true}) {
      if (binaryImage.empty() || IsStopped()) break;
      const Pdf417ReaderUprightView view(binaryImage, *m_pCodeArea, turn);
      const PDF417DetectorResult guards = PDF417Detector::detect(view.image, view.area);
      if (!guards.empty()) return DecodeSymbol(view, guards);
    }
    return nullptr;
  }

 private:
  QVRef<codec::Result> DecodeSymbol(const Pdf417ReaderUprightView& view, const PDF417DetectorResult& guards) const {
    const StopCondition stop = StopConditionOf(m_pHints, m_pTimeoutChecker);
    auto scan = ScanPDF417Codewords(view.image, guards, view.area, stop);
    if (!scan) return nullptr;
    if (m_pCodeArea->pdf417.compositeComponent) scan->detection.composite = CompositeRole::TypeBOrC;
    BarcodeMatrix votes = createBarcodeMatrix(scan->detection, stop);
    const auto symbol = DecodeVoteMatrix(votes, scan->detection, stop);
    return symbol ? MakeDecodedResult(*scan, *symbol, view) : MakeDecodeInfoResult(*scan, votes, view);
  }

  QVRef<codec::Result> MakeDecodedResult(const PDF417Scan& scan, const DecodedSymbol& symbol,
                                         const Pdf417ReaderUprightView& view) const {
    const BarcodeMetadata& metadata = scan.metadata;
    const QuadPoints corners = view.toSource.Map(CornersOf(OutlineOf(scan, view.area)));
    auto result = MakeStackedResult(BF_PDF417, symbol.message, corners, scan.detection);
    MeasureSymbol(scan.guards, *result);
    // A symbol read in the turned copy lies upside down in the area: its angle is the area's plus a half turn.
    result->angle = view.isTurned ? MathUtils::Wrap(m_pCodeArea->angle + 180, 360) : m_pCodeArea->angle;
    // The level is taken as the number the row indicators gave, rather than parsed back from the digit of the decoder
    // result's level text: both are the same single digit 0 to 8.
    result->errorCorrectionLevel = metadata.errorCorrectionLevel;
    result->confidence = RatePDF417Symbol(view.image, scan, symbol);
    result->moduleMatrix = RenderPDF417BitMatrix(symbol.codewords, metadata);

    codec::PDF417Details& details = result->pdf417Details;
    details.rows = metadata.rowCount;
    details.columns = metadata.columnCount;
    details.errorCorrectionLevel = metadata.errorCorrectionLevel;
    details.hasLeftRowIndicator = scan.guards.start.has_value();
    details.hasRightRowIndicator = scan.guards.stop.has_value();
    std::ranges::transform(symbol.codewords, std::back_inserter(details.codewords), &CodewordEntry::value);
    return result;
  }
};

}  // namespace

std::unique_ptr<Reader> CreatePDF417Reader(const ReaderContext& context) {
  return std::make_unique<PDF417Reader>(context);
}

}  // namespace quorvex::qcr
