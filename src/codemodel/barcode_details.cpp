/*
 * Fills the per-symbology detail records from values the caller has already worked out; the
 * constructors neither check nor derive anything, so consistent counts are the caller's duty.
 */
#include "quorvex/barcode_details.h"

namespace quorvex::qcr {

// Defaulted here rather than in the class, so this source file holds its one definition.
CBarcodeDetails::~CBarcodeDetails() = default;

// The cast keeps only the low eight bits of `parity`: 0 to 255 pass unchanged, while -1 is stored
// as 255 and 256 as 0.
CQRCodeDetails::CQRCodeDetails(int rows, int columns, QRCodeErrorCorrectionLevel errorCorrectionLevel, int version,
                               int model, int mode, int page, int totalPages, int parity)
    : rows(rows),
      columns(columns),
      errorCorrectionLevel(errorCorrectionLevel),
      version(version),
      model(model),
      mode(mode),
      page(page),
      totalPages(totalPages),
      parity(static_cast<unsigned char>(parity)) {}

CPDF417Details::CPDF417Details(int rows, int columns, int errorCorrectionLevel, int hasLeftRowIndicator,
                               int hasRightRowIndicator)
    : rows(rows),
      columns(columns),
      errorCorrectionLevel(errorCorrectionLevel),
      hasLeftRowIndicator(hasLeftRowIndicator),
      hasRightRowIndicator(hasRightRowIndicator) {}

// `dataRegionCount` is taken as given, not computed from the symbol and region sizes.
CDataMatrixDetails::CDataMatrixDetails(int rows, int columns, int dataRegionRows, int dataRegionColumns,
                                       int dataRegionCount)
    : rows(rows),
      columns(columns),
      dataRegionRows(dataRegionRows),
      dataRegionColumns(dataRegionColumns),
      dataRegionCount(dataRegionCount) {}

CAztecDetails::CAztecDetails(int rows, int columns, int layerCount)
    : rows(rows), columns(columns), layerCount(layerCount) {}

}  // namespace quorvex::qcr
