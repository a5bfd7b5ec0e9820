#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/bit_matrix.h"
#include "codec/decoder_result.h"
#include "codec/pdf417_decode_info.h"
#include "codec/result_details.h"
#include "codec/result_point.h"
#include "platform/core/ref.h"

namespace quorvex::codec {

// Module counts of a DataMatrix symbol that was located but not decoded.
struct DataMatrixDecodeInfo {
  int columns = -1;
  int rows = -1;
};

// What a reader returns for one symbol, held as QVRef<Result>.
struct Result : QVObjectBase {
  Result() = default;
  Result(std::string text, ByteArray rawBytes, ByteArray textBytes, std::vector<ResultPoint> points, uint64_t format,
         int moduleSize, int width = 0, int height = 0, int angle = 0);

  // A symbol that was located but not decoded: no text, no points, confidence 0.
  explicit Result(QVRef<PDF417DecodeInfo> info);
  explicit Result(const DataMatrixDecodeInfo& info);
  // Stands for a marker and a flag of their own: both were set exactly when one of the two infos is.
  bool isDecodeInfoOnly() const { return pdf417DecodeInfo || dataMatrixDecodeInfo; }

  // The fields are public, so callers read and replace them directly: `getText`, `setText`, `setRawBytes`,
  // `getResultPoints`, `getFormat`/`setFormat`, `getModuleSize`/`setModuleSize`, `get/setWidth`,
  // `get/setConfidence`, `isFlagSet` (addOnEnabled), `getExtraRefs`/`setExtraRefs` (extraResults), `setAuxiliaryRef`
  // (moduleMatrix), `setIndicator` (errorCorrectionLevel), `setMirrored` and `setEciSegments` would be plain
  // pass-throughs. Vectors copy on assignment, as those setters did. So is the setter of the first four points from
  // integer corners: callers assign `points`, which makes them.
  std::string text;  // In the character sets of eciSegments.
  ByteArray rawBytes;
  // The text as bytes, with the Macro PDF417 prefix where there is one. Nothing downstream reads it, since a decoded
  // barcode takes rawBytes, so the QR, DataMatrix and DotCode deblur paths and the direct-part-marking reader leave it
  // empty.
  ByteArray textBytes;
  std::vector<EciSegment> eciSegments;
  uint64_t format = 0;

  std::vector<ResultPoint> points;  // The first four are the symbol's corners.
  int moduleSize = 0;               // Pixels, like width and height.
  int width = 0;
  int height = 0;
  int angle = 0;  // Degrees, 0 to 359.

  int confidence = 100;
  int errorCorrectionLevel = -1;
  int readCount = 1;
  int contrastSum = 0;    // Grey-level difference summed along the module edges, where a decoder measures it.
  bool reversed = false;  // A linear symbol that was read from its stop pattern.
  // The symbol announces the other component of a GS1 composite. This is the byte before the mirrored flag that the
  // decoded barcode keeps as its `decoderByte`.
  bool linkageFlag = false;
  // The linear decoder was allowed to read add-ons. Only the readers that may read an add-on set it; the DataBar
  // readers, which read none, leave it clear and hand on only their linkage flag.
  bool addOnEnabled = false;
  bool isDpm = false;
  bool mirrored = false;

  std::vector<QVRef<Result>> extraResults;  // Further readings, such as the main part and the add-on of an EAN.
  // The sampled modules; one row for a linear symbol. Held by value, not as a shared reference: an empty matrix
  // stands for none, and a decoded barcode makes its sampling image from it only when it has modules.
  BitMatrix moduleMatrix;
  std::vector<int> elementWidths;  // Modules of each bar and space of a linear symbol.
  // No word ranks the readings for the decode section: no decoder ranks its own, so the decoded barcode's
  // `decoderRank` starts at 0 for every reading and the first of equal readings is taken.
  // The first and last bar records of a one-dimensional deblur that a reading spans are not kept on the result: the
  // deblur keeps them beside the result, in the span entry of its kept reading (`KeptDeblurResult::span`).

  // Only the record of `format` counts. Each reader fills the record of its own format in place, so there is no
  // call that copies a record in by format (`Result::setDetails`). These are the internal twins of the exported records
  // (CQRCodeDetails and the others): their lists are vectors, so a copy of a result duplicates them without a
  // hand-written assignment, and the exported record with its owned buffer is made once, when a decoded barcode is
  // built from the result.
  QRCodeDetails qrDetails;
  PDF417Details pdf417Details;
  DataMatrixDetails dataMatrixDetails;
  AztecDetails aztecDetails;
  OneDDetails oneDDetails;

  QVRef<PDF417DecodeInfo> pdf417DecodeInfo;
  // Kept by value rather than as a shared counted record: it is two counts, and nothing shares or changes it after.
  std::optional<DataMatrixDecodeInfo> dataMatrixDecodeInfo;
};

// Mixes a score of the symbol itself with a score of its error correction into a confidence of at most 100.
// A symbol score above the reference shifts weight towards itself.
int CombineConfidence(float symbolScore, float correctionScore, float symbolWeight, float reference);

}  // namespace quorvex::codec
