#pragma once

#include <optional>

#include "symbology/qr/version.h"

namespace quorvex::codec::qrcode {

struct FormatInformation {
  // From the two copies of the 15 format bits of a Model 1 or Model 2 symbol.
  static std::optional<FormatInformation> decodeFormatInformation(int bits1, int bits2, SymbolKind kind);
  // From the single copy of a Micro QR symbol.
  static std::optional<FormatInformation> decodeMicroFormatInformation(int bits);

  // "L", "M", "Q" or "H"; "N" for M1, which only detects errors.
  const char* levelName() const;

  ErrorCorrectionLevel level = ErrorCorrectionLevel::L;
  int dataMask = 0;            // The QR mask reference, also for Micro QR.
  int microSymbolNumber = -1;  // Names a Micro QR version and level, 0 (M1) to 7 (M4-Q).
};

// Whether a data mask inverts the module in column x of row y.
bool IsMasked(int dataMask, int x, int y);

}  // namespace quorvex::codec::qrcode
