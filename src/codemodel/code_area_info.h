#pragma once

#include <atomic>

#include "codec/result.h"
#include "codemodel/code_area.h"
#include "platform/imaging/matrix.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {

// One located barcode on its way through the image stages of decoding. Each stage starts from a copy of the record
// before it; a copy has a code area of its own and shares everything else. It carries nothing more of the located
// barcode: the stages and the deblur modes keep the located barcode itself and merge their attempts into it under
// its locks, and the completing stage hands its own time-out checker to the complementers, which is all that a
// contour image of the record would give them.
struct QCRCodeAreaInfo : QVObjectBase {
  // Built empty, with the initial values below, and filled field by field by the stage that makes it: no stage has
  // all of its references at hand at once, so there is no constructor that takes them.
  QCRCodeAreaInfo() = default;
  QCRCodeAreaInfo(const QCRCodeAreaInfo& upstream)
      : QVObjectBase(upstream),
        m_areaImage(upstream.m_areaImage),
        m_codeArea(upstream.m_codeArea ? upstream.m_codeArea->Clone() : nullptr),
        m_scale(upstream.m_scale),
        m_sourceImage(upstream.m_sourceImage),
        m_locatedArea(upstream.m_locatedArea),
        m_transform(upstream.m_transform),
        m_imageDimension(upstream.m_imageDimension),
        m_relocationStep(upstream.m_relocationStep),
        m_deformationResult(upstream.m_deformationResult),
        m_complementCount(upstream.m_complementCount.load()),
        m_scaleCount(upstream.m_scaleCount.load()) {}
  QCRCodeAreaInfo& operator=(const QCRCodeAreaInfo&) = delete;

  QVMatrix m_areaImage;
  QVRef<QCR_CodeArea> m_codeArea;  // In m_areaImage.
  double m_scale = 1.0;            // By which m_areaImage has been scaled so far.
  // The whole image that the area was cut out of, the located barcode's own area (in the section image; the located
  // barcode, which every stage's processor keeps, owns it, and it is read under its locks) and the way from the
  // section image into the input image, as the stage took it from its section. Of these three only the CTC reading
  // uses the first and the last, to read the area in the whole image; every other decode reads the cut-out above.
  QVMatrix m_sourceImage;
  const QCR_CodeArea* m_locatedArea = nullptr;
  Matrix3 m_transform;
  int m_imageDimension = 0;  // The task's limit on enlarged images.
  // From the enlarged image to m_areaImage, when a DotCode area located again there was cut out upright.
  Matrix3 m_relocationStep;
  // What the module splitter decoded while resisting deformation, in the coordinates of the area's vertices.
  QVRef<codec::Result> m_deformationResult;
  // How many complemented and how many scaled records had been made from the record before this one when it was
  // copied (each stage counts on the record it copies, before copying).
  std::atomic<int> m_complementCount = 0;
  std::atomic<int> m_scaleCount = 0;
};

}  // namespace quorvex::qcr
