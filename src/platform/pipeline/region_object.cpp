#include "platform/pipeline/region_object.h"

#include "platform/core/status.h"

namespace quorvex {

std::optional<QV_Quad> ToConvexQuad(const CQuadrilateral& location, const Matrix3& transform) {
  QuadPoints corners = transform.Map(QV_Quad(location).GetVertices());
  // Only the direction is turned round: corners that cross over are an error, not another order.
  if (Cross(corners[1] - corners[0], corners[2] - corners[1]) < 0) std::swap(corners[1], corners[3]);
  const QV_Quad quad(corners);
  if (!quad.IsConvex()) return std::nullopt;
  return quad;
}

QVRegionObject::QVRegionObject(QVRef<QVSourceImageObject> source, QVRef<QVRegionImageInfo> imageInfo)
    : m_source(std::move(source)), m_imageInfo(std::move(imageInfo)) {
  // A page without pixels spans its size in page units.
  const QVImageData* page = m_imageInfo->GetVectorPage();
  const bool isBlankPage = page && m_imageInfo->GetImage().empty();
  const int right = (isBlankPage ? page->GetWidth() : m_imageInfo->GetImage().GetCols()) - 1;
  const int bottom = (isBlankPage ? page->GetHeight() : m_imageInfo->GetImage().GetRows()) - 1;
  SetVertices({{{0, 0}, {right, 0}, {right, bottom}, {0, bottom}}});
}

void QVRegionObject::InitQVRegionObject(QVRef<QVRegionImageInfo> imageInfo, const QV_Quad& quad) {
  m_imageInfo = std::move(imageInfo);
  SetVertices(QuadPoints(quad.GetVertices()));
}

int QVRegionObject::SetLocationWithQuadrilateral(const CQuadrilateral& location) {
  const auto quad = ToConvexQuad(location);
  if (!quad) return kInvalidQuadrilateral;
  SetVertices(quad->GetVertices());
  return kOk;
}

Matrix3 QVRegionObject::GetTransMatFromOriginalToLocal() const {
  return m_imageInfo ? m_imageInfo->GetTransMatFromOriginalToLocal() : Matrix3();
}

// The identity is a 64-bit number combined straight from the image's hash and the vertices (folded in here in place
// of the quadrilateral's own `QV_Quad::CalcHashID`); it is not a text key run
// through a separate hashing service (`QVHashAlgorithm::GenerateHash`), which would only turn it into another number.
uint64_t QVRegionObject::GetRegionHashId() const {
  uint64_t hash = CombineHash(0, m_imageInfo ? m_imageInfo->GetHashID() : 0);
  for (const QVPoint vertex : GetVertices()) hash = CombineHash(CombineHash(hash, vertex.x), vertex.y);
  return hash;
}

QVRef<WorkModesStateObject> QVRegionObject::InitWorkModesState(int startValue, std::vector<std::string> names) {
  m_workModes = MakeRef<WorkModesStateObject>(startValue, std::move(names));
  return m_workModes;
}

void QVRegionObject::SetWorkModeState(std::string_view name, WorkModesState state) {
  if (m_workModes) m_workModes->SetState(name, state);
}

bool QVRegionObject::IsCompletedBeforeCertainWorkMode(std::string_view name) const {
  return !m_workModes || m_workModes->IsCompletedBefore(name);
}

bool QVRegionObject::IsNoWorkModeInProgress() const { return !m_workModes || m_workModes->IsNoneInProgress(); }

}  // namespace quorvex
