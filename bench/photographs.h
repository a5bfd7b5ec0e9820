#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/matrix.h"

// Phone photographs of one QR symbol, in colour and as JPEG files, the same on every run.

namespace quorvex::bench {

// A phone's portrait picture of this many pixels, 3 wide for 4 high; the symbol takes the same share of it at every
// size.
QVMatrix PhonePhotograph(double megapixels);
std::vector<std::uint8_t> EncodeJpeg(const QVMatrix& colour, int quality = 90);
inline const std::string kPhotographText = "https://example.com/parcel/40213775000";

}  // namespace quorvex::bench
