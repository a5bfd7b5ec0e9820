#include "results/result_items.h"

#include "codemodel/geometry.h"

namespace quorvex::qcr {

BarcodeResultItemImp::BarcodeResultItemImp(const BarcodeResultCommonInfo& barcode) : m_data(barcode.data) {
  if (!barcode.data.GetDetails()) m_data.details = std::monostate{};  // the item has details only as the barcode has
  const Matrix3 toOriginal = barcode.GetTransMatFromOriginalToLocal().Inverted();
  const QV_Quad quad(toOriginal.Map(barcode.GetVertices()));
  m_location = quad.ConvertToQuadrilateral();
  m_angle = quad.GetEdge(0).GetAngle();
  m_data.moduleSize = MathUtils::round(m_data.moduleSize * GetTransformUnitLength(toOriginal));
  // The item's first text names the target region that the barcode was read for; the second stays empty.
  targetROIDefName = barcode.GetTargetROIDefName();
}

QVRef<BarcodeResultItemImp> BarcodeResultItemImp::CloneItem() const { return MakeRef<BarcodeResultItemImp>(*this); }

const CCapturedResultItem* BarcodeResultItemImp::GetReferencedItem() const {
  return dynamic_cast<const CCapturedResultItem*>(referencedItem.get());
}

CCapturedResultItem* BarcodeResultItemImp::Retain() {
  retain();
  return this;
}

int BarcodeResultItemImp::SetLocation(const CQuadrilateral& location) {
  const auto quad = ToConvexQuad(location);
  if (!quad) return kInvalidQuadrilateral;
  m_location = quad->ConvertToQuadrilateral();
  return kOk;
}

void DecodedBarcodesResultImp::GetSourceImageRotationMatrix(double matrix[9]) const {
  // This check is ours: a caller's null array is left alone rather than written through.
  if (matrix) rotation.CopyValuesTo(matrix);
}

const CBarcodeResultItem* DecodedBarcodesResultImp::GetItem(int index) const {
  return IsIndexOf(items, index) ? dynamic_cast<const CBarcodeResultItem*>(items[index].get()) : nullptr;
}

int DecodedBarcodesResultImp::IndexOf(const CBarcodeResultItem* item) const {
  for (int i = 0; item && i < GetItemsCount(); ++i) {
    if (GetItem(i) == item) return i;
  }
  return -1;
}

// `RemoveResultItem` is this function: the list is the result's own, so the removal and its status are done here.
int DecodedBarcodesResultImp::RemoveItem(const CBarcodeResultItem* item) {
  return item ? RemoveAt(items, IndexOf(item)) : kNullArgument;
}

CDecodedBarcodesResult* DecodedBarcodesResultImp::Retain() {
  retain();
  return this;
}

// `AddResultItemExternal` is folded in here: the clone's part is appended to the result's own list, and the status is
// this function's.
int DecodedBarcodesResultImp::AddItem(const CBarcodeResultItem* item) {
  if (!item) return kNullArgument;
  // The item clones itself, whoever made it; the list holds what the clone has of a router's item.
  CCapturedResultItem* clone = item->Clone();
  // A clone that is null, or has no part that the list can hold, is refused as a null item would be.
  if (!clone) return kNullArgument;
  auto* part = dynamic_cast<QPWItemBase*>(clone);
  if (part) items.emplace_back(part);
  clone->Release();
  return part ? kOk : kNullArgument;
}

}  // namespace quorvex::qcr
