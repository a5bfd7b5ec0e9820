/*
 * Prepares input for the matrix code readers: it packs bits, appends check words, bends pictures
 * and turns a picture's corners into an area. ReadArea then gives the readers both a binarised
 * copy and the grey original.
 */
#include "support/matrix_codes.h"

#include <cmath>

#include "symbology/twod/multi_format_reader.h"

namespace quorvex::test {

codec::BitMatrix EncodeBits(const SymbolRequest& request) {
  return codec::CreateBitMatrixFromImage(EncodeModules(request));
}

codec::ByteArray PackBits(const std::string& bits) {
  codec::ByteArray bytes;
  int count = 0;
  for (const char bit : bits) {
    // Skipped characters do not count towards the eight bits of a byte; "1 01" gives the single
    // byte 0xA0, its unused low bits zero.
    if (bit != '0' && bit != '1') continue;
    if (count % 8 == 0) bytes.push_back(0);
    bytes.back() |= (bit - '0') << (7 - count++ % 8);
  }
  return bytes;
}

std::vector<int> WithCheckWords(const codec::GenericGF& field, std::vector<int> data, int checkCount) {
  codec::GenericGFPoly generator(field, {1});
  for (int i = 0; i < checkCount; ++i)
    generator = generator.multiply({field, {1, field.exp(i + field.generatorBase())}});

  std::vector<int> remainder = data;
  remainder.resize(data.size() + checkCount);
  for (size_t i = 0; i < data.size(); ++i) {
    for (int j = 1; j <= checkCount; ++j) {
      // Long division by the generator. Its leading coefficient is 1 and would only clear
      // remainder[i], so j starts at 1; the last checkCount entries end up as the check words.
      remainder[i + j] ^= field.multiply(remainder[i], generator.coefficient(checkCount - j));
    }
  }
  data.insert(data.end(), remainder.end() - checkCount, remainder.end());
  return data;
}

QVRef<qcr::QCR_CodeArea> AreaOf(const Picture& picture, float moduleSize) {
  auto area = MakeRef<qcr::QCR_CodeArea>(picture.gray.GetCols(), picture.gray.GetRows());
  area->SetVertices(picture.corners);
  area->moduleSize = moduleSize;
  area->UpdateAngle();
  return area;
}

QVRef<codec::Result> ReadArea(const Picture& picture, qcr::QCR_CodeArea& area, const qcr::DecodeHints& hints) {
  QVMatrix moduleImage;
  return qcr::MultiFormatReader(&area, nullptr, &hints).decode(Binary(picture), picture.gray, moduleImage);
}

Picture Bulged(const Picture& picture, double pixels) {
  const QVRect box = QV_Quad(picture.corners).GetBoundingRect();
  // The shift is zero at the edges of the box and full in its middle, so the picture's corners
  // stay valid.
  const auto bulge = [](int offset, int length) {
    return offset < 0 || offset > length ? 0 : std::sin(MathUtils::kPi * offset / length);
  };
  Picture bent = {picture.gray.Clone(), picture.corners};
  for (int y = 0; y < bent.gray.GetRows(); ++y) {
    for (int x = 0; x < bent.gray.GetCols(); ++x) {
      bent.gray.at(x, y) = picture.gray.at(
          RoundPoint(x - pixels * bulge(x - box.x, box.width), y - pixels * bulge(y - box.y, box.height)));
    }
  }
  return bent;
}

}  // namespace quorvex::test
