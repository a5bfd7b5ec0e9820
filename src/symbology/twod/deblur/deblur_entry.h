#pragma once

// How the decoding section hands a code area to the deblurrer of its family.

#include <optional>

#include "codec/result.h"
#include "codemodel/code_area.h"
#include "codemodel/decode_hints.h"
#include "symbology/twod/deblur/deblur_geometry.h"

namespace quorvex::qcr {

class OnedDeblurCache;

// What the deblurring of a linear area shares with the other attempts on its barcode.
struct OnedDeblurShare {
  bool probing = false;   // only the module lattice is tried, for EAN and UPC
  int eanUpcLikely = -1;  // the first group's probe: 1 when it found an EAN or UPC symbol
  // Left by a probing decode: 1 when a lattice hypothesis read as digits, -1 when none was there to try or none could
  // be read, 0 otherwise; unset when no pass ran.
  std::optional<int> probeOutcome;
  // The deblurrers kept for the units of the barcode's mode; without one a decode keeps its own for its bands.
  OnedDeblurCache* deblurrers = nullptr;
  // What the decode changed on its copy of the area, for the units after it: the side edges turned along the bars,
  // and the families it was last read as.
  std::optional<QuadPoints> vertices;
  std::optional<FormatFamily> families;
};

// The arguments of every deblurring entry in one record: the family's own flag (QR Model 1, DataMatrix ECC 000-140)
// and the Aztec corners are read from the area, the DataMatrix size hint is dataMatrixSize.
struct DeblurAreaRequest {
  const QVMatrix& image;  // grey
  DeblurRect rect;        // the bounding box of the area's corners, inside the image
  float moduleSize;
  // The family's own data are read from here: the QR Model 1 flag, the DataMatrix ECC 000-140 flag, the Aztec
  // bullseye corners.
  const QCR_CodeArea& area;
  // The most frequent size among the DataMatrix symbols that earlier attempts located but could not decode; unknown
  // when there were none.
  DataMatrixSize dataMatrixSize;
  const DecodeHints& hints;
  QVMatrix& moduleImage;            // the calling thread's own, for reuse
  int level = 4;                    // the deblur mode's level: how many ways of preparing a linear area are tried
  OnedDeblurShare* oned = nullptr;  // of a linear area; none for the others
  // The unit's binarisation of `image` before the hints' picture scale, when it has one.
  const QVMatrix* binaryImage = nullptr;
};

// Builds the family's deblurrer, runs it once and hands back its result; null when nothing was read.
using DeblurAreaEntry = QVRef<codec::Result> (*)(const DeblurAreaRequest& request);

}  // namespace quorvex::qcr
