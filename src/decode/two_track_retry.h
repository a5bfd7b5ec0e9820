#pragma once

#include "decode/located_barcode_decoder.h"

namespace quorvex::qcr {

// The located area may be only one track of a two-track pharmacode: tries it, once, together with the track beside it.
// The result is in the coordinates of the located barcode's image; null when nothing is read.
QVRef<DecodeBarcodeObject> DecodeTwoTrackPharmacodeBesideArea(const LocatedBarcodeDecoder& decoder,
                                                              LocalizedBarcodeObject& located);

}  // namespace quorvex::qcr
