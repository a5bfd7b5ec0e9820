#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "codec/result_point.h"

// What each symbology reports beside text and location. -1 is "not known".
namespace quorvex::codec {

enum class QRErrorCorrectionLevel { H = 0, L = 1, M = 2, Q = 3 };

struct QRCodeDetails {
  int rows = -1;
  int columns = -1;
  QRErrorCorrectionLevel errorCorrectionLevel = QRErrorCorrectionLevel::H;
  int version = -1;
  int model = -1;
  int mode = -1;  // The first mode indicator of the bit stream; 3 is structured append.
  int page = -1;
  int totalPages = -1;
  uint8_t parity = 0xFF;
  int dataMask = 0;
  std::vector<uint8_t> codewords;
};

struct PDF417Details {
  int rows = -1;
  int columns = -1;  // Data columns.
  int errorCorrectionLevel = -1;
  int hasLeftRowIndicator = -1;
  int hasRightRowIndicator = -1;
  std::vector<int> codewords;
};

struct DataMatrixDetails {
  int rows = -1;
  int columns = -1;
  int dataRegionRows = -1;
  int dataRegionColumns = -1;
  int dataRegionCount = -1;
};

struct AztecDetails {
  int rows = -1;
  int columns = -1;
  int layerCount = -1;  // Negated for a compact symbol.
};

// The one-dimensional details (`ResultExtraRecord`), held by value in the result and copied whole with it.
struct OneDDetails {
  static constexpr uint8_t kNoCheckDigit = 10;

  struct GuardRange {
    float from = -1.0f;
    float to = -1.0f;
  };

  // 0 is none. Kept at 0 by default rather than 10: the exported details give a start or stop character for every
  // non-zero byte, so a default of 10 would report a line feed for every symbol without such characters.
  uint8_t startCharacter = 0;
  uint8_t stopCharacter = 0;
  std::array<uint8_t, 2> checkDigits = {kNoCheckDigit, kNoCheckDigit};
  GuardRange startGuard;  // The guards of EAN and UPC, along the scan row.
  GuardRange middleGuard;
  GuardRange endGuard;
  std::vector<std::vector<ResultPoint>> furtherLocations;  // The other places where a patch code was traced.
  // No decoder writes the two further values and the last word that such a record could hold, so they are not kept,
  // and the decoded barcode's flag that would follow from the second stays clear. Nor is the guard run range (the
  // first run of the start guard, the last of the stop guard) kept: the exported details carry only the three guard
  // ranges above, and nothing else reads it.
};

}  // namespace quorvex::codec
