#pragma once

// Reading a zone of a document page from the rectangles drawn in it, without an image.

#include <optional>
#include <span>
#include <vector>

#include "codec/bit_matrix.h"
#include "codec/result.h"
#include "codemodel/code_area.h"
#include "quorvex/image_data.h"
#include "settings/task_setting.h"

namespace quorvex::qcr {

// A drawn rectangle on the enlarged page. A rectangle that does not count stays as an empty entry, so that the
// numbering is that of the page's rectangles.
struct ScaledRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  QVPoint centre;
};

// The page's shapes, enlarged by `scale` so that their coordinates are whole numbers.
struct DrawnPage {
  int scale = 1;
  std::vector<ScaledRect> rects;
  std::span<const QVRectF> pageRects;  // as drawn, in page units
};

// The rectangles that reach into the quadrilateral, in increasing order.
// `SelectRectsTouchingArea` is this function: an area is passed by its vertices, so one function serves areas and
// quadrilaterals.
std::vector<int> SelectRectsTouchingQuad(const QuadPoints& quad, std::span<const ScaledRect> rects);

// One module for every module size (and `moduleHeight`, when positive, down), in the zone's own direction, less the
// blank rows and columns around the content. Nothing when a size comes out negative.
std::optional<codec::BitMatrix> RasterizeRectsToBitMatrix(const QCR_CodeArea& zone, std::span<const ScaledRect> rects,
                                                          std::span<const int> indices, float moduleHeight = -1);
// Cuts off the blank rows and columns round the set modules; returns how many were cut.
int TrimBitMatrixToContent(codec::BitMatrix& matrix);

// The mode message read on the ring `radius` modules round the centre, corrected, with the side at which the
// orientation marks were found (0 top, 1 right, 2 bottom, 3 left), or nothing.
struct AztecModeMessage {
  int layers = 0;
  int dataWords = 0;
  int orientation = 0;
};
std::optional<AztecModeMessage> ReadAztecModeMessage(const codec::BitMatrix& matrix, bool compact, int radius);

// The widths of a linear symbol begin and end with a bar, so an even count holds one width too many at an end: the
// first goes when it is wider than the last, else the last.
void DropUnpairedEndWidth(std::vector<int>& widths);

// What becomes of a zone: a result, nothing yet (it may be tried again with others), or nothing at all.
enum class ZoneOutcome { Decoded, Retry, Dropped };
struct ZoneReading {
  ZoneOutcome outcome = ZoneOutcome::Retry;
  QVRef<codec::Result> result;
};

// The page coordinates of the results are still enlarged.
ZoneReading DecodeAztecZone(QCR_CodeArea& zone, const DrawnPage& page);
// PDF417 symbols, row by row from the start of their first data column; the module size may be corrected.
ZoneReading DecodePdf417Zone(QCR_CodeArea& zone, const DrawnPage& page);
// MicroPDF417 symbols, every data column of every row; the zone takes the narrowest drawn module for its module size.
ZoneReading DecodeMicroPdf417Zone(QCR_CodeArea& zone, const DrawnPage& page);
// A drawn postal zone from the states of its bars; its size is in page units, its corners still enlarged. Every further
// reading is the symbol turned half round.
// `DecodePostalArea` is this function under its own name.
QVRef<codec::Result> DecodePostalZoneStates(const QCR_BarcodeReaderTaskSetting& task, const QCR_CodeArea& zone,
                                            int scale);
// Zones of square modules; of these, QR Code and DataMatrix symbols are read.
ZoneReading DecodeSquareModuleZone(QCR_CodeArea& zone, const DrawnPage& page);

}  // namespace quorvex::qcr
