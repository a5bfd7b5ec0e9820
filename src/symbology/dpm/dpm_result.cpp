/*
 * Turns a decoded marked symbol into the result handed to the caller. The corners are picked and
 * ordered in the rectified image, then mapped back through the inverse transform, and the angle is
 * taken from the first two of them, so their order decides it. The module size is likewise brought
 * back to the caller's scale. The family then selects whether the DataMatrix or the QR details are
 * filled.
 */
#include "symbology/dpm/dpm_result.h"

#include <algorithm>

#include "quorvex/barcode_format.h"
#include "symbology/datamatrix/result_rating.h"
#include "symbology/datamatrix/version.h"
#include "symbology/qr/bit_stream.h"

namespace quorvex::qcr::dpm {
namespace {

// Marked symbols are read with full trust once they decode.
constexpr int kDpmConfidence = 100;
constexpr int kQrModel = 2;

// The vertex that two adjacent solid sides share (0 for the left and top sides, and when they are not adjacent).
int SharedVertex(const std::optional<SideRoles>& roles) {
  if (!roles) return 0;
  const int a = static_cast<int>(roles->solid[0]);
  const int b = static_cast<int>(roles->solid[1]);
  const int low = std::min(a, b);
  const int high = std::max(a, b);
  // Sides 1 and 2 give 2; sides 0 and 3 differ by 3 and fall to 0.
  return high - low == 1 ? high : 0;
}

int TopLeftVertex(const QuadPoints& quad) {
  int best = 0;
  for (int k = 1; k < 4; ++k) {
    // The smallest x + y wins, and the strict comparison keeps the lower index on a tie.
    if (quad[k].x + quad[k].y < quad[best].x + quad[best].y) best = k;
  }
  return best;
}

codec::QRErrorCorrectionLevel QrLevelOf(const std::string& name) {
  using enum codec::QRErrorCorrectionLevel;
  if (name == "L") return L;
  if (name == "M") return M;
  if (name == "Q") return Q;
  // Any name other than L, M or Q ends up as H.
  return H;
}

// The symbol is taken as square, and its version follows from the width: 25 columns give (25 - 17)
// / 4 = 2.
codec::QRCodeDetails QrDetailsOf(const codec::DecoderResult& decoded, int columns) {
  codec::QRCodeDetails details{.rows = columns,
                               .columns = columns,
                               .errorCorrectionLevel = QrLevelOf(decoded.ecLevel),
                               .version = (columns - 17) / 4,
                               .model = kQrModel,
                               .mode = decoded.structuredAppendSequence >> 8 & 0xF};
  // The sequence word packs mode, page and last page index in four bits each: with 0x312 the mode
  // is 3, the page 1 and the total 2 + 1 = 3.
  if (details.mode == codec::qrcode::kStructuredAppendMode) {
    details.parity = static_cast<uint8_t>(decoded.structuredAppendParity);
    details.page = decoded.structuredAppendSequence >> 4 & 0xF;
    details.totalPages = (decoded.structuredAppendSequence & 0xF) + 1;
  }
  return details;
}

}  // namespace

QVRef<codec::Result> MakeDpmResult(const DpmResultInput& input) {
  // With the top-left at vertex 0 and solid sides 1 and 2, this is 0 + 1 + 2 = 3, so the corners
  // come out as 3, 0, 1, 2. The sum can pass 3, hence the modulo below.
  const int first = TopLeftVertex(input.rectifiedQuad) + 1 + SharedVertex(input.solidSides);
  const Matrix3 back = input.toRectified.Inverted();
  std::vector<codec::ResultPoint> points;
  for (int k = 0; k < 4; ++k) {
    // The corner lands on the caller's pixel nearest to it; negative coordinates become 0.
    const QVPoint p = back.Map(input.rectifiedQuad[(first + k) % 4]);
    points.emplace_back(p.x, p.y);
  }
  // Undoes both scalings, then truncates: a step of 24 at upscale 2 and halving 0.5 gives 12 / 0.5
  // = 24.
  const int moduleSize = static_cast<int>(static_cast<float>(input.edgeStep / input.upscale) / input.halving);
  const uint64_t format = input.family == Family::DataMatrix ? BF_DATAMATRIX : BF_QR_CODE;
  auto result = MakeRef<codec::Result>(input.decoded.text, input.decoded.rawBytes, codec::ByteArray{}, points, format,
                                       moduleSize);
  result->angle = QV_LineSegmentEnhanced(RoundPoint(points[0].x, points[0].y), RoundPoint(points[1].x, points[1].y))
                      .GetAngle(AngleDomain::Full);
  if (input.family == Family::DataMatrix) {
    const codec::datamatrix::DMVersion* version = input.decoded.dataMatrixVersion;
    // Without a version entry only the row and column counts are filled in.
    result->dataMatrixDetails = version ? codec::datamatrix::MakeDataMatrixDetails(version, {input.columns, input.rows})
                                        : codec::DataMatrixDetails{.rows = input.rows, .columns = input.columns};
  } else {
    result->qrDetails = QrDetailsOf(input.decoded, input.moduleImageColumns);
  }
  result->eciSegments = input.decoded.eciSegments;
  result->confidence = kDpmConfidence;
  result->moduleMatrix = input.bits;
  result->isDpm = true;
  result->mirrored = input.decoded.mirrored;
  return result;
}

}  // namespace quorvex::qcr::dpm
