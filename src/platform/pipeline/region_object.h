#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/quad.h"
#include "platform/core/ref.h"
#include "platform/core/status.h"
#include "platform/pipeline/source_image.h"
#include "platform/pipeline/work_modes_state.h"
#include "quorvex/elements.h"

namespace quorvex {

// A caller's quadrilateral mapped by the transform and put in clockwise order; nothing when it is not convex.
std::optional<QV_Quad> ToConvexQuad(const CQuadrilateral& location, const Matrix3& transform = {});

// A quadrilateral that knows which image it lies in: what sections take as input and give as results. The region is
// its own quadrilateral, so it needs no getter of one (`GetRegionQuad`).
// Copies are cheap, and share the images and the work-mode states.
class QVRegionObject : public QV_Quad, public QVObjectBase {
 public:
  QVRegionObject() = default;
  // The whole of an image.
  QUORVEX_API QVRegionObject(QVRef<QVSourceImageObject> source, QVRef<QVRegionImageInfo> imageInfo);

  virtual RegionObjectElementType GetRegionType() const { return ROET_PREDETECTED_REGION; }
  // The face that callers of the library see; null for a region that has none.
  virtual CRegionObjectElement* GetCRegionObjectElementPtr() { return nullptr; }

  // Places the region in an image.
  void InitQVRegionObject(QVRef<QVRegionImageInfo> imageInfo, const QV_Quad& quad);
  // Takes a caller's quadrilateral in clockwise order; one that is not convex is refused with a status.
  int SetLocationWithQuadrilateral(const CQuadrilateral& location);

  const QVRef<QVRegionImageInfo>& GetRegionImageInfo() const { return m_imageInfo; }
  // The identity for a region that lies in no image. Also serves as the region's crop transform
  // (`GetCropROITransMat`): the map from the original image to the one the region lies in.
  Matrix3 GetTransMatFromOriginalToLocal() const;
  const QVRef<QVSourceImageObject>& GetSourceImageObject() const { return m_source; }
  void SetSourceImageObject(QVRef<QVSourceImageObject> source) { m_source = std::move(source); }
  const std::string& GetTargetROIDefName() const { return m_targetName; }
  void SetTargetROIDefName(std::string name) { m_targetName = std::move(name); }

  // Equal for regions with the same vertices in the same image, unless a subclass tells them apart. This is
  // `CalcRegionHashId`, computed on each call rather than cached.
  virtual uint64_t GetRegionHashId() const;

  // A region without work modes counts as completed.
  QVRef<WorkModesStateObject> InitWorkModesState(int startValue, std::vector<std::string> names);
  const QVRef<WorkModesStateObject>& GetWorkModesState() const { return m_workModes; }
  void SetWorkModeState(std::string_view name, WorkModesState state);
  bool IsCompletedBeforeCertainWorkMode(std::string_view name) const;
  bool IsNoWorkModeInProgress() const;

 private:
  QVRef<QVSourceImageObject> m_source;
  QVRef<QVRegionImageInfo> m_imageInfo;
  QVRef<WorkModesStateObject> m_workModes;
  std::string m_targetName;
};

using RegionList = std::vector<QVRef<QVRegionObject>>;

// Folds one more value into a hash.
constexpr uint64_t CombineHash(uint64_t hash, uint64_t value) {
  constexpr uint64_t kOddMultiplier = 0x9E3779B97F4A7C15;
  hash = (hash ^ value) * kOddMultiplier;
  return hash ^ (hash >> 32);
}

// For the indices that callers of the library pass in.
template <typename List>
bool IsIndexOf(const List& list, int index) {
  return index >= 0 && static_cast<size_t>(index) < list.size();
}

template <typename List>
int RemoveAt(List& list, int index) {
  if (!IsIndexOf(list, index)) return kIndexOutOfRange;
  list.erase(list.begin() + index);
  return kOk;
}

// The regions of a list that are of class T.
template <typename T>
std::vector<QVRef<T>> RegionsAs(const RegionList& regions) {
  std::vector<QVRef<T>> found;
  for (const auto& region : regions) {
    if (auto* typed = dynamic_cast<T*>(region.get())) found.emplace_back(typed);
  }
  return found;
}

// Joins a region class to its exported interface, with the operations that all elements share. Left to the subclass
// are Clone and the interface's own operations.
template <typename Interface, typename Region, RegionObjectElementType kElementType>
class RegionElement : public Interface, public Region {
 public:
  using Region::Region;
  RegionElement() = default;
  explicit RegionElement(const Region& region) : Region(region) {}

  RegionObjectElementType GetRegionType() const final { return kElementType; }
  CRegionObjectElement* GetCRegionObjectElementPtr() final { return this; }

  RegionObjectElementType GetElementType() const final { return kElementType; }
  CQuadrilateral GetLocation() const final { return this->ConvertToQuadrilateral(); }
  // Barcodes are found in whole images, which have no element, so there is no region to convert into one
  // (`QVRegionObject::ConvertReferenceRegionToElement`).
  const CRegionObjectElement* GetReferencedElement() const final { return nullptr; }
  const CImageData* GetImageData() const final {
    return this->GetRegionImageInfo() ? this->GetRegionImageInfo()->GetImageData() : nullptr;
  }
  // `RetainCache` and `ReleaseCache` of the region part: the shared count of the object, under the interface's names.
  CRegionObjectElement* Retain() final {
    this->retain();
    return this;
  }
  void Release() final { this->release(); }
};

}  // namespace quorvex
