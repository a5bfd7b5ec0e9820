#include <utility>

#include "quorvex/intermediate_results.h"

namespace quorvex::qcr::intermediate_results {

CDeformationResistedBarcode::CDeformationResistedBarcode(const CImageData* image, ImageDeleter deleter,
                                                         const CQuadrilateral& location, uint64_t format)
    : m_image(image), m_location(location), m_format(format), m_deleter(deleter) {}

CDeformationResistedBarcode::CDeformationResistedBarcode(CDeformationResistedBarcode&& other) noexcept {
  *this = std::move(other);
}

CDeformationResistedBarcode& CDeformationResistedBarcode::operator=(CDeformationResistedBarcode&& other) noexcept {
  const CImageData* image = std::exchange(other.m_image, nullptr);
  const ImageDeleter deleter = std::exchange(other.m_deleter, nullptr);
  SetImageData(image, deleter);
  m_location = other.m_location;
  m_format = other.m_format;
  return *this;
}

CDeformationResistedBarcode::~CDeformationResistedBarcode() {
  if (m_deleter) m_deleter(m_image);
}

// An owned image that is replaced, by a new image or by a move, goes to its deleter: the deleter is not given out,
// so nothing else could free it.
void CDeformationResistedBarcode::SetImageData(const CImageData* image, ImageDeleter deleter) {
  if (m_deleter && image != m_image) m_deleter(m_image);
  m_image = image;
  m_deleter = deleter;
}

}  // namespace quorvex::qcr::intermediate_results
