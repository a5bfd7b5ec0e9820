#pragma once

#include "codemodel/code_area.h"
#include "platform/imaging/matrix.h"
#include "platform/imaging/transform.h"

namespace quorvex::codec {
struct Result;
}

namespace quorvex::qcr {

class LocalizedBarcodeObject;

// One located barcode on its way through the image stages of decoding. Each stage starts from a copy of the record
// before it; a copy has a code area of its own and shares everything else.
struct QCRCodeAreaInfo : QVObjectBase {
  QCRCodeAreaInfo() = default;
  QCRCodeAreaInfo(const QCRCodeAreaInfo& upstream)
      : QVObjectBase(upstream),
        m_areaImage(upstream.m_areaImage),
        m_codeArea(upstream.m_codeArea ? upstream.m_codeArea->Clone() : nullptr),
        m_scale(upstream.m_scale),
        m_sourceImage(upstream.m_sourceImage),
        m_locatedBarcode(upstream.m_locatedBarcode),
        m_transform(upstream.m_transform),
        m_imageDimension(upstream.m_imageDimension) {}
  QCRCodeAreaInfo& operator=(const QCRCodeAreaInfo&) = delete;

  QVMatrix m_areaImage;
  QVRef<QCR_CodeArea> m_codeArea;  // In m_areaImage.
  double m_scale = 1.0;            // By which m_areaImage has been scaled so far.
  QVMatrix m_sourceImage;          // The grayscale image that m_areaImage was cut from.
  QVRef<LocalizedBarcodeObject> m_locatedBarcode;
  Matrix3 m_transform;       // From the section image to m_sourceImage.
  int m_imageDimension = 0;  // The task's limit on enlarged images.
};

// A decoder's result with the image that it was read from.
struct DecodeImageRefs {
  QVRef<codec::Result> m_result;
  QVMatrix m_image;
  Matrix3 m_transform;  // From the section image to m_image.
};

}  // namespace quorvex::qcr
