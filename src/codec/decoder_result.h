#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/eci.h"

namespace quorvex::codec {

// A result owns its bytes, so a plain vector serves; an empty one is allowed.
using ByteArray = std::vector<uint8_t>;

// `StringToByteArray`: the bytes are a plain vector here, so the conversion is this one-line helper.
inline ByteArray ToByteArray(std::string_view text) { return {text.begin(), text.end()}; }

namespace datamatrix {
struct DMVersion;
}

namespace pdf417 {
// The control block of a Macro PDF417 symbol.
struct PDF417ResultMetadata {
  int segmentIndex = -1;
  int segmentCount = 0;
  std::string fileId;
  std::vector<int> optionalData;
  bool lastSegment = false;
};
}  // namespace pdf417

// What the bit-stream decoder of a two-dimensional symbology returns, as std::optional<DecoderResult>.
struct DecoderResult {
  // No constructor takes the byte segments, level and structured-append numbers: the decoders that have them set
  // the fields, and the rest keep the defaults below.
  DecoderResult() = default;
  DecoderResult(ByteArray bytes, std::string decodedText) : rawBytes(std::move(bytes)), text(std::move(decodedText)) {}

  // The text as bytes, behind "{fileId_segmentIndex_segmentCount}" for a Macro PDF417 symbol.
  ByteArray getTextBytes() const;

  // The fields are public and read and written as they are: a getter or setter for each (`getRawBytes`, `getText`,
  // `getCodewordCount`, `getVersion`, `isMirrored`, `getEciSegments`, `setEciSegments`) would only pass them through.

  // No row and column counts and no confidence pair are kept here: the readers that know them write them straight
  // into their own result (`Result::pdf417Details`, `Result::confidence`).
  ByteArray rawBytes;
  std::string text;  // Bytes as the bit stream gave them, in the character sets of eciSegments.
  std::vector<EciSegment> eciSegments;
  std::vector<ByteArray> byteSegments;  // by value: no `ArrayRef` of shared arrays, as no other holder keeps them
  std::string ecLevel;

  int codewordCount = 0;  // Data and error-correction codewords.
  int dataCodewordCount = 0;
  int errorsCorrected = 0;
  int erasures = 0;

  int structuredAppendSequence = -1;
  int structuredAppendParity = -1;
  bool linkageFlag = false;  // The symbol is the two-dimensional component of a GS1 composite.
  bool mirrored = false;

  ByteArray qrCodewords;
  int qrDataMask = 0;
  std::optional<pdf417::PDF417ResultMetadata> pdf417Metadata;
  // A plain pointer rather than a counted reference: it points into the static version table, which outlives every
  // result, so there is nothing to retain or release.
  const datamatrix::DMVersion* dataMatrixVersion = nullptr;
};

}  // namespace quorvex::codec
