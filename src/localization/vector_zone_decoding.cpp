#include "localization/vector_zone_decoding.h"

#include <algorithm>
#include <array>
#include <limits>

#include "quorvex/barcode_format.h"
#include "symbology/aztec/decoder.h"
#include "symbology/aztec/mode_message.h"
#include "symbology/datamatrix/decoder.h"
#include "symbology/datamatrix/version.h"
#include "symbology/pdf417/codeword_decoder.h"
#include "symbology/pdf417/codeword_matrix.h"
#include "symbology/pdf417/micro/variants.h"
#include "symbology/postal/four_state_decoder.h"
#include "symbology/postal/two_state_decoder.h"
#include "symbology/qr/decoder.h"
#include "symbology/qr/qr_result_rating.h"

namespace quorvex::qcr {
namespace {

// A rectangle counts when a corner of it is this near the quadrilateral.
constexpr int kTouchTolerance = 64;

bool IsVertical(int angle) { return (angle >= 45 && angle < 135) || (angle >= 225 && angle < 315); }

int RoundedCount(double length, double unit) { return MathUtils::round(length / unit); }

// The sizes of a result in page units.
QVRef<codec::Result> MakeZoneResult(const codec::DecoderResult& decoded, const QCR_CodeArea& zone, uint64_t format,
                                    int angle, int scale, std::vector<codec::ResultPoint> corners);

std::vector<codec::ResultPoint> CornersOf(const QCR_CodeArea& zone) {
  std::vector<codec::ResultPoint> points;
  for (QVPoint vertex : zone.GetVertices()) points.emplace_back(vertex);  // negative coordinates become 0
  return points;
}

// The smallest height, and the smallest width of a rectangle with a height, in page units.
std::pair<float, float> SmallestDrawnModule(const DrawnPage& page, std::span<const int> indices) {
  float height = static_cast<float>(std::numeric_limits<int>::max());
  float width = height;
  for (const int index : indices) {
    const QVRectF& rect = page.pageRects[index];
    if (rect.height == 0) continue;
    height = std::min(height, rect.height);
    width = std::min(width, rect.width);
  }
  return {height, width};
}

// Square modules tell their size exactly.
void TakeDrawnModuleSize(QCR_CodeArea& zone, const DrawnPage& page, std::span<const int> indices) {
  const auto [height, width] = SmallestDrawnModule(page, indices);
  const auto scale = static_cast<float>(page.scale);
  if (MathUtils::trunc(height * scale) == MathUtils::trunc(width * scale)) zone.moduleSize = height * scale;
}

QVRef<codec::Result> MakeZoneResult(const codec::DecoderResult& decoded, const QCR_CodeArea& zone, uint64_t format,
                                    int angle, int scale, std::vector<codec::ResultPoint> corners) {
  const auto divisor = static_cast<float>(scale);
  auto result = MakeRef<codec::Result>(decoded.text, decoded.rawBytes, codec::ByteArray(), std::move(corners), format,
                                       MathUtils::trunc(zone.moduleSize / divisor),
                                       MathUtils::trunc(zone.GetEdge(0).GetRealLength() / divisor),
                                       MathUtils::trunc(zone.GetEdge(1).GetRealLength() / divisor), angle);
  result->eciSegments = decoded.eciSegments;
  return result;
}

std::vector<codec::ResultPoint> UnclampedCornersOf(const QCR_CodeArea& zone) {
  std::vector<codec::ResultPoint> corners;
  for (QVPoint vertex : zone.GetVertices()) corners.emplace_back(vertex, true);
  return corners;
}

// The matrix is read as it lies and turned half round, never mirrored: a page draws its symbols the right way round.
// The first reading ends the zone.
ZoneReading DecodeQrMatrix(const QCR_CodeArea& zone, const DrawnPage& page, codec::BitMatrix& matrix) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) matrix.rotate180();
    // The decoder's option flag is not handed on: nothing reads it beyond the details made here.
    codec::qrcode::QRDecoder decoder{.mirrorMode = MM_NORMAL};
    const auto decoded = codec::qrcode::DecodeQRBitMatrix(decoder, matrix);
    if (!decoded) continue;
    auto result = MakeZoneResult(*decoded, zone, BF_QR_CODE, (zone.GetAngle() + 180 * attempt) % 360, page.scale,
                                 UnclampedCornersOf(zone));
    const QRSymbolRating rating = RateQRSymbol(*decoded);
    result->qrDetails = MakeQRDetails(*decoded, matrix.getWidth(), rating.level, decoder.model1);
    result->moduleMatrix = matrix;
    // Kept beside the QR fields: the ECI segments say which character sets the text is in, and the mirrored flag
    // stays false here, as the decoder is not asked to mirror.
    result->mirrored = decoded->mirrored;
    return {ZoneOutcome::Decoded, result};
  }
  return {ZoneOutcome::Retry};
}

// The smallest height, and the smallest width of a rectangle with a height, on the enlarged page.
std::pair<int, int> SmallestScaledModule(std::span<const ScaledRect> rects, std::span<const int> indices) {
  int height = std::numeric_limits<int>::max();
  int width = height;
  for (const int index : indices) {
    if (rects[index].height == 0) continue;
    height = std::min(height, rects[index].height);
    width = std::min(width, rects[index].width);
  }
  return {height, width};
}

// The column where the fifth bar of the top row begins, past the start pattern and the left row indicator's first
// bar; where the last begins when there are fewer; -1 without bars.
int FirstCodewordColumn(const codec::BitMatrix& matrix) {
  constexpr int kBarsBeforeCodewords = 5;
  int bars = 0;
  int column = -1;
  for (int x = 0; x < matrix.getWidth() && bars < kBarsBeforeCodewords; ++x) {
    if (matrix.get(x, 0) && (x == 0 || !matrix.get(x - 1, 0))) {
      ++bars;
      column = x;
    }
  }
  return column;
}

struct Pdf417Codewords {
  codec::pdf417::CodewordList codewords;
  int ecLevel = 0;
};

// The codeword of the 17 modules from `first` on row `r`; nothing when they reach past the matrix, hold more runs than
// a codeword has or are no symbol character.
std::optional<codec::pdf417::CodewordEntry> ReadCodewordAt(const codec::BitMatrix& matrix, int r, int first) {
  constexpr int kModules = codec::pdf417::kCodewordModules;
  if (first < 0 || first + kModules > matrix.getWidth()) return std::nullopt;
  codec::pdf417::ElementWidths runs{};
  int run = 0;
  runs[0] = 1;
  for (int x = first + 1; x < first + kModules; ++x) {
    if (matrix.get(x, r) != matrix.get(x - 1, r)) {
      if (++run >= codec::pdf417::kCodewordElements) return std::nullopt;
    }
    ++runs[run];
  }
  const auto decoded = codec::pdf417::PDF417CodewordDecoder::getDecodedValue(runs, false);
  if (decoded.entry.pattern < 0) return std::nullopt;
  return decoded.entry;
}

// The codewords of the data columns, row by row; nothing when a codeword has no valid shape or reaches past the
// matrix.
std::optional<Pdf417Codewords> ReadPdf417Codewords(const codec::BitMatrix& matrix, int start, int columns,
                                                   bool hasRightSide) {
  constexpr int kModules = codec::pdf417::kCodewordModules;
  Pdf417Codewords read;
  for (int r = 0; r < matrix.getHeight(); ++r) {
    for (int j = 0; j < columns; ++j) {
      const auto codeword = ReadCodewordAt(matrix, r, kModules * j + start);
      if (!codeword) return std::nullopt;
      if (r == 1 && j == 0) read.ecLevel = codeword->value / 3;
      if (j > 0 && (!hasRightSide || j < columns - 1)) read.codewords.push_back(*codeword);
    }
  }
  return read;
}

int CountRunsOfRow(const codec::BitMatrix& matrix, int r) {
  int runs = matrix.getWidth() > 0 ? 1 : 0;
  for (int x = 1; x < matrix.getWidth(); ++x) runs += matrix.get(x, r) != matrix.get(x - 1, r);
  return runs;
}

// The data columns of a MicroPDF417 by the runs across its top row: a row address pattern of three bars on either
// side, four bars a codeword, a third pattern between the columns of the wider symbols and the stop's closing bar.
int MicroPdf417DataColumns(int runs) {
  constexpr std::array kRunsByColumns{21, 29, 43, 51};
  const auto found = std::ranges::find(kRunsByColumns, runs);
  return found == kRunsByColumns.end() ? 0 : static_cast<int>(found - kRunsByColumns.begin()) + 1;
}

// The codewords of every row and data column, past the left row address pattern and, in symbols of three and four
// columns, the one in the middle.
std::optional<codec::pdf417::CodewordList> ReadMicroPdf417Codewords(const codec::BitMatrix& matrix, int columns) {
  constexpr int kModules = codec::pdf417::kCodewordModules;
  constexpr int kRap = codec::pdf417::kRapModules;
  codec::pdf417::CodewordList codewords;
  for (int r = 0; r < matrix.getHeight(); ++r) {
    for (int j = 0; j < columns; ++j) {
      const bool pastCentre = (columns == 3 && j >= 1) || (columns == 4 && j >= 2);
      const auto codeword = ReadCodewordAt(matrix, r, kRap + kModules * j + (pastCentre ? kRap : 0));
      if (!codeword) return std::nullopt;
      codewords.push_back(*codeword);
    }
  }
  return codewords;
}

// The check word count of the symbol size, nothing for a size that MicroPDF417 does not have.
std::optional<int> MicroPdf417CheckWords(int columns, int rows) {
  for (const codec::pdf417::MicroVariant& variant : codec::pdf417::MicroPDF417Variants()) {
    if (variant.dataColumns == columns && variant.rows == rows) return variant.checkWords;
  }
  return std::nullopt;
}

}  // namespace

ZoneReading DecodePdf417Zone(QCR_CodeArea& zone, const DrawnPage& page) {
  constexpr int kModules = codec::pdf417::kCodewordModules;
  constexpr int kMinMatrixWidth = 52;
  const bool hasRightSide = zone.pdf417.stopPatternFound;
  const int outsideColumns = hasRightSide ? 35 : 18;
  const std::vector<int> indices = SelectRectsTouchingQuad(zone.GetVertices(), page.rects);
  auto [height, width] = SmallestScaledModule(page.rects, indices);
  if (IsVertical(zone.GetAngle())) std::swap(height, width);
  const auto moduleWidth = static_cast<float>(width);
  if (0.9f * zone.moduleSize < moduleWidth && moduleWidth < 1.1f * zone.moduleSize) {
    const double along = zone.GetEdge(0).GetRealLength();
    const std::array<float, 4> candidates{moduleWidth + 1, moduleWidth, moduleWidth - 1, zone.moduleSize};
    const auto fits = std::ranges::find_if(
        candidates, [&](float candidate) { return (RoundedCount(along, candidate) - outsideColumns) % kModules == 0; });
    if (fits == candidates.end()) return {ZoneOutcome::Dropped};
    zone.moduleSize = *fits;
  }
  auto matrix = RasterizeRectsToBitMatrix(zone, page.rects, indices, static_cast<float>(height));
  if (!matrix || matrix->getWidth() < kMinMatrixWidth) return {ZoneOutcome::Dropped};
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) matrix->rotate180();
    const int start = FirstCodewordColumn(*matrix);
    constexpr int kMinStartColumn = 10;
    if (start < kMinStartColumn) continue;
    const int columns = (matrix->getWidth() - outsideColumns) / kModules;
    auto read = ReadPdf417Codewords(*matrix, start, columns, hasRightSide);
    // This check is ours: an indicator beyond the nine levels would shift the check word count out of range, and
    // at 31 leave none, so that the codewords would be taken unchecked.
    if (!read || read->ecLevel > codec::pdf417::kMaxErrorCorrectionLevel) continue;
    // The decoder takes the level as its count of check words, 2 << level.
    const codec::pdf417::SymbolParameters symbol{.checkWordCount = 2 << read->ecLevel};
    const auto decoded = codec::pdf417::decodeCodewords(read->codewords, {}, symbol);
    if (!decoded) continue;
    auto result =
        MakeZoneResult(*decoded, zone, BF_PDF417, (zone.GetAngle() + 180 * attempt) % 360, page.scale, CornersOf(zone));
    result->textBytes = decoded->getTextBytes();
    // The level read at row 1 is the one the decoder's level text names, so it is taken as it is, not from the text.
    const int level = read->ecLevel;
    codec::PDF417Details& details = result->pdf417Details;
    details.rows = matrix->getHeight();
    details.columns = hasRightSide ? columns - 2 : columns - 1;
    details.errorCorrectionLevel = level;
    details.hasLeftRowIndicator = details.hasRightRowIndicator = 1;
    for (const codec::pdf417::CodewordEntry& codeword : read->codewords) details.codewords.push_back(codeword.value);
    result->errorCorrectionLevel = level;
    result->moduleMatrix = *matrix;
    // The decoder's composite flag is the byte by which the decode section sets PDF417 readings of a composite apart.
    result->linkageFlag = decoded->linkageFlag;
    return {ZoneOutcome::Decoded, result};
  }
  return {ZoneOutcome::Retry};
}

ZoneReading DecodeMicroPdf417Zone(QCR_CodeArea& zone, const DrawnPage& page) {
  constexpr int kMinMatrixWidth = 21;
  const std::vector<int> indices = SelectRectsTouchingQuad(zone.GetVertices(), page.rects);
  auto [height, width] = SmallestScaledModule(page.rects, indices);
  if (IsVertical(zone.GetAngle())) std::swap(height, width);
  zone.moduleSize = static_cast<float>(width);
  auto matrix = RasterizeRectsToBitMatrix(zone, page.rects, indices, static_cast<float>(height));
  if (!matrix || matrix->getWidth() < kMinMatrixWidth) return {ZoneOutcome::Dropped};
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) matrix->rotate180();
    const int columns = MicroPdf417DataColumns(CountRunsOfRow(*matrix, 0));
    if (columns == 0) continue;
    auto codewords = ReadMicroPdf417Codewords(*matrix, columns);
    if (!codewords) continue;
    const std::optional<int> checkWords = MicroPdf417CheckWords(columns, matrix->getHeight());
    if (!checkWords) continue;
    const codec::pdf417::SymbolParameters symbol{.kind = codec::pdf417::SymbolKind::MicroPdf417,
                                                 .checkWordCount = *checkWords};
    const auto decoded = codec::pdf417::decodeCodewords(*codewords, {}, symbol);
    if (!decoded) continue;
    auto result = MakeZoneResult(*decoded, zone, BF_MICRO_PDF417, (zone.GetAngle() + 180 * attempt) % 360, page.scale,
                                 CornersOf(zone));
    result->textBytes = decoded->getTextBytes();
    // Kept: the indicator is the whole count of check words, as the image reader gives it. The first digit of the
    // decoder's level text would cut every count from 10 on to 1.
    result->errorCorrectionLevel = *checkWords;
    result->moduleMatrix = *matrix;
    result->linkageFlag = decoded->linkageFlag;
    return {ZoneOutcome::Decoded, result};
  }
  return {ZoneOutcome::Retry};
}

void DropUnpairedEndWidth(std::vector<int>& widths) {
  if (widths.empty() || widths.size() % 2 != 0) return;
  widths.erase(widths.front() > widths.back() ? widths.begin() : widths.end() - 1);
}

std::vector<int> SelectRectsTouchingQuad(const QuadPoints& quad, std::span<const ScaledRect> rects) {
  const QV_Quad area(quad);
  std::vector<int> touching;
  for (int k = 0; k < std::ssize(rects); ++k) {
    const ScaledRect& rect = rects[k];
    const QVPoint topLeft{rect.x, rect.y};
    const QVPoint bottomRight{rect.x + rect.width - 1, rect.y + rect.height - 1};
    if (area.CalcPointPositionRelation(topLeft, kTouchTolerance) != QuadRelation::Outside ||
        area.CalcPointPositionRelation(bottomRight, kTouchTolerance) != QuadRelation::Outside) {
      touching.push_back(k);
    }
  }
  return touching;
}

std::optional<codec::BitMatrix> RasterizeRectsToBitMatrix(const QCR_CodeArea& zone, std::span<const ScaledRect> rects,
                                                          std::span<const int> indices, float moduleHeight) {
  double across = zone.moduleSize;
  double down = moduleHeight != -1 ? moduleHeight : zone.moduleSize;
  const bool vertical = IsVertical(zone.GetOrientationAngle());
  const double along = zone.GetEdge(0).GetRealLength();
  const double side = zone.GetEdge(1).GetRealLength();
  int columns = RoundedCount(vertical ? side : along, vertical ? down : across);
  int rows = RoundedCount(vertical ? along : side, vertical ? across : down);
  if (vertical) std::swap(across, down);
  if (columns < 0 || rows < 0) return std::nullopt;

  QVPoint origin = zone.GetVertex(0);
  for (QVPoint vertex : zone.GetVertices()) origin = {std::min(origin.x, vertex.x), std::min(origin.y, vertex.y)};
  codec::BitMatrix matrix(columns, rows);
  for (const int index : indices) {
    const ScaledRect& rect = rects[index];
    const int c0 = RoundedCount(rect.x - origin.x, across);
    const int r0 = RoundedCount(rect.y - origin.y, down);
    const int c1 = c0 + RoundedCount(rect.width, across);
    const int r1 = r0 + RoundedCount(rect.height, down);
    for (int r = std::max(r0, 0); r < std::min(r1, rows); ++r) {
      for (int c = std::max(c0, 0); c < std::min(c1, columns); ++c) matrix.set(c, r);
    }
  }
  if (vertical) matrix.rotate90();
  TrimBitMatrixToContent(matrix);
  return matrix;
}

int TrimBitMatrixToContent(codec::BitMatrix& matrix) {
  int top = matrix.getHeight();
  int bottom = -1;
  int left = matrix.getWidth();
  int right = -1;
  for (int y = 0; y < matrix.getHeight(); ++y) {
    for (int x = 0; x < matrix.getWidth(); ++x) {
      if (!matrix.get(x, y)) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  if (bottom < 0) return 0;
  const int removed = matrix.getHeight() - (bottom - top + 1) + matrix.getWidth() - (right - left + 1);
  if (removed == 0) return 0;
  codec::BitMatrix trimmed(right - left + 1, bottom - top + 1);
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      if (matrix.get(x, y)) trimmed.set(x - left, y - top);
    }
  }
  matrix = std::move(trimmed);
  return removed;
}

std::optional<AztecModeMessage> ReadAztecModeMessage(const codec::BitMatrix& matrix, bool compact, int radius) {
  const int centre = (matrix.getWidth() - 1) / 2;
  const int lo = centre - radius;
  const int hi = centre + radius;
  // The ring is centred by the width; a matrix shorter than it is wide must not be read below its last row.
  if (lo < 0 || hi >= matrix.getWidth() || hi >= matrix.getHeight()) return std::nullopt;
  // The sides of the ring, clockwise from the top left corner.
  const auto module = [&](int side, int k) {
    switch (side) {
      case 0:
        return matrix.get(lo + k, lo);
      case 1:
        return matrix.get(hi, lo + k);
      case 2:
        return matrix.get(hi - k, hi);
      default:
        return matrix.get(lo, hi - k);
    }
  };
  const int last = 2 * radius;
  int orientation = 0;
  while (orientation < 4 && !(module(orientation, 0) && module(orientation, last))) ++orientation;
  // Every zone is read with its orientation unknown, so no side is handed in to fall back on: a ring without
  // orientation marks gives no message.
  if (orientation == 4) return std::nullopt;

  // Past the orientation marks; a full-range ring is cut in the middle by the reference grid.
  std::vector<bool> message;
  for (int side = 0; side < 4; ++side) {
    for (int k = 2; k <= last - 2; ++k) {
      if (!compact && k == radius) continue;
      message.push_back(module(side, k));
    }
  }
  std::rotate(message.begin(), message.begin() + orientation * std::ssize(message) / 4, message.end());
  int wordsCorrected = 0;
  const auto value = codec::aztec::CorrectAztecModeMessage(message, compact, wordsCorrected);
  if (!value) return std::nullopt;
  const int countBits = compact ? 6 : 11;
  // `ParseAztecModeMessage` is folded into this line: the layer and data-word counts are the two fields of the
  // corrected value, each plus one.
  return AztecModeMessage{(*value >> countBits) + 1, (*value & ((1 << countBits) - 1)) + 1, orientation};
}

ZoneReading DecodeAztecZone(QCR_CodeArea& zone, const DrawnPage& page) {
  const bool compact = zone.aztec.kind == AztecCoreKind::Compact;
  const int radius = codec::aztec::RingCount(compact);
  const std::vector<int> indices = SelectRectsTouchingQuad(zone.GetVertices(), page.rects);
  TakeDrawnModuleSize(zone, page, indices);
  auto matrix = RasterizeRectsToBitMatrix(zone, page.rects, indices);
  if (!matrix || matrix->getWidth() % 2 == 0 || matrix->getHeight() % 2 == 0) return {ZoneOutcome::Dropped};
  const auto message = ReadAztecModeMessage(*matrix, compact, radius);
  if (!message) return {ZoneOutcome::Dropped};
  int angle = zone.GetAngle();
  if (message->orientation % 2 == 1) {
    angle = (angle + 90) % 360;
    matrix->rotate90();
  }
  // The decoder reads only the bits and the symbol's format, so no sampler result with corners and module size is
  // made for it, and it takes no score: a drawn symbol's reading keeps the full confidence the result starts with.
  const codec::aztec::SymbolFormat format{compact, message->layers, message->dataWords};
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) {
      angle = (angle + 180) % 360;
      matrix->rotate180();
    }
    const auto decoded = codec::aztec::Decoder::decode(*matrix, format);
    if (!decoded) continue;
    // The module size goes back to page units by the page's own enlargement, as for every other drawn symbol: taking
    // a 64th whatever the enlargement would give a tenth of the size on wider pages (0 for 4 units at 10 times). The
    // symbol is drawn the right way round, so it is not marked mirrored.
    auto result = MakeZoneResult(*decoded, zone, BF_AZTEC, angle, page.scale, CornersOf(zone));
    result->textBytes = decoded->rawBytes;
    result->aztecDetails = {matrix->getHeight(), matrix->getWidth(), compact ? -format.layers : format.layers};
    result->moduleMatrix = *matrix;
    return {ZoneOutcome::Decoded, result};
  }
  return {ZoneOutcome::Retry};
}

ZoneReading DecodeSquareModuleZone(QCR_CodeArea& zone, const DrawnPage& page) {
  constexpr float kMinModuleSize = 10;
  if (zone.moduleSize < kMinModuleSize) return {ZoneOutcome::Dropped};
  const std::vector<int> indices = SelectRectsTouchingQuad(zone.GetVertices(), page.rects);
  TakeDrawnModuleSize(zone, page, indices);
  auto matrix = RasterizeRectsToBitMatrix(zone, page.rects, indices);
  if (!matrix) return {ZoneOutcome::Dropped};
  if (zone.format.Is(family::kQr)) return DecodeQrMatrix(zone, page, *matrix);
  if (!zone.format.Is(family::kDataMatrix)) return {ZoneOutcome::Retry};
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) matrix->rotate180();
    // No `DataMatrixDecoder` object is built: the Reed-Solomon field is process-wide and the mirror mode is the one
    // argument the decoder takes.
    const auto decoded = codec::datamatrix::DecodeDataMatrixEcc200(*matrix, MM_NORMAL);
    if (!decoded) continue;
    auto result = MakeZoneResult(*decoded, zone, BF_DATAMATRIX, (zone.GetAngle() + 180 * attempt) % 360, page.scale,
                                 UnclampedCornersOf(zone));
    // Every reading of the decoder names its version; the test only keeps a null one from being read.
    if (const codec::datamatrix::DMVersion* version = decoded->dataMatrixVersion) {
      result->dataMatrixDetails = {matrix->getHeight(), matrix->getWidth(), version->dataRegionRows,
                                   version->dataRegionColumns, version->getDataRegionCount()};
    }
    result->errorCorrectionLevel = 5;
    result->moduleMatrix = *matrix;
    result->mirrored = decoded->mirrored;
    return {ZoneOutcome::Decoded, result};
  }
  return {ZoneOutcome::Retry};
}

QVRef<codec::Result> DecodePostalZoneStates(const QCR_BarcodeReaderTaskSetting& task, const QCR_CodeArea& zone,
                                            int scale) {
  constexpr int kDrawnBarScore = 90;
  DecodeHints hints{.formatSpecifications = task.GetFormatSpecifications()};
  hints.Reset();
  hints.formats = task.GetBarcodeFormatIds();
  const QVMatrix noImage;
  QVRef<codec::Result> result;
  BarStateList bars;
  if (zone.postal.kind == PostalKind::FourState) {
    // A bar keeps its shape alone, not the state number it was drawn with: a number outside the four has neither
    // ascender nor descender, which is a tracker.
    for (const int state : zone.postal.barStates) {
      const BarState known = state >= 0 && state <= 3 ? static_cast<BarState>(state) : BarState::Tracker;
      bars.push_back({known, kDrawnBarScore});
    }
    result = QCRFourStateBarcodeDecoder(zone, noImage, hints).DecodeStateRecords(std::move(bars));
  } else {
    // Full bars are 1, half bars 0; the area already stands the right way up.
    for (const int state : zone.postal.barStates) {
      bars.push_back({state == 1 ? BarState::Full : BarState::Tracker, kDrawnBarScore});
    }
    result = QCRTwoStateBarcodeDecoder(zone, noImage, hints).DecodeStateRecords(std::move(bars), false);
  }
  if (!result) return nullptr;

  const int moduleSize = static_cast<int>(zone.moduleSize / static_cast<float>(scale));
  const int width = static_cast<int>(zone.GetEdge(0).GetRealLength() / static_cast<float>(scale));
  const int height = static_cast<int>(zone.GetEdge(1).GetRealLength() / static_cast<float>(scale));
  QuadPoints corners = zone.GetVertices();
  int angle = zone.GetOrientationAngle(AngleDomain::Full);
  if (result->reversed) {
    std::swap(corners[0], corners[2]);
    std::swap(corners[1], corners[3]);
    angle = (angle + 180) % 360;
  }
  const auto place = [&](codec::Result& reading, const QuadPoints& points, int direction) {
    reading.moduleSize = moduleSize;
    reading.width = width;
    reading.height = height;
    reading.angle = direction;
    reading.points.clear();
    for (const QVPoint point : points) {
      reading.points.emplace_back(static_cast<float>(point.x), static_cast<float>(point.y));
    }
  };
  place(*result, corners, angle);
  // A further reading (of extraResults, `Result::getExtraRefs`) is the symbol turned half round: every one gets the
  // turned corners under the turned angle.
  QuadPoints turned = corners;
  std::swap(turned[0], turned[2]);
  std::swap(turned[1], turned[3]);
  for (const QVRef<codec::Result>& extra : result->extraResults) place(*extra, turned, (angle + 180) % 360);
  return result;
}

}  // namespace quorvex::qcr
