/*
 * Gives intermediate-result units their identity, coordinates and region list, and hands them to a
 * run's receivers. A unit turns its source image's id into text when it is built, but reads its
 * transform on demand, so both directions a caller can ask for come from one matrix. Elements and
 * units go out as bare pointers while the lists keep the references. Delivery picks receivers by
 * unit type and task name, except in Broadcast, which asks neither.
 */
#include "platform/pipeline/result_unit.h"

#include <algorithm>
#include <iterator>

namespace quorvex {

// The hash id is given at construction rather than set after it (`SetHashId`), and so is the source's.
// The source image's hash id is copied in here, which is all that `CopySourceInfoFromImage` did.
QVUnitBase::QVUnitBase(std::string hashId, QVRef<QVSourceImageObject> source)
    : m_hashId(std::move(hashId)),
      m_sourceHashId(source ? std::to_string(source->GetHashID()) : ""),
      m_source(std::move(source)) {}

// The right-hand matrix acts first, taking the location to the original image before the unit's
// transform takes it to local coordinates. Direction and convexity are judged after both, so a
// matrix that mirrors the corners still gives clockwise order.
std::optional<QV_Quad> QVUnitBase::ConvertInputQuadrilateralToQVQuad(const CQuadrilateral& location,
                                                                     const double matrixToOriginalImage[9]) const {
  return ToConvexQuad(location, GetTransMatFromOriginalToLocal() * Matrix3::FromValues(matrixToOriginalImage));
}

// A type other than TMT_ORIGINAL_TO_LOCAL_IMAGE gets the inverse; a null matrix is left alone.
void QVUnitBase::ExportTransform(TransformMatrixType type, double matrix[9]) const {
  if (!matrix) return;
  const Matrix3 fromOriginal = GetTransMatFromOriginalToLocal();
  (type == TMT_ORIGINAL_TO_LOCAL_IMAGE ? fromOriginal : fromOriginal.Inverted()).CopyValuesTo(matrix);
}

SectionResultUnitBase::SectionResultUnitBase(std::string hashId, QVRef<QVSourceImageObject> source,
                                             QVRef<QVRegionImageInfo> imageInfo)
    : QVUnitBase(std::move(hashId), std::move(source)), m_imageInfo(std::move(imageInfo)) {}

// No transform is stored on the unit (`SetTransformMatrix`): it is read from the region image information.
Matrix3 SectionResultUnitBase::GetTransMatFromOriginalToLocal() const {
  return m_imageInfo ? m_imageInfo->GetTransMatFromOriginalToLocal() : Matrix3();
}

QVRegionObject* SectionResultUnitBase::GetElement(int index) const {
  return IsIndexOf(m_elements, index) ? m_elements[index].get() : nullptr;
}

// Replaces but does not append: with 3 elements, index 3 is already out of range.
int SectionResultUnitBase::SetElement(int index, QVRef<QVRegionObject> element) {
  if (!IsIndexOf(m_elements, index)) return kIndexOutOfRange;
  m_elements[index] = std::move(element);
  return kOk;
}

int SectionResultUnitBase::RemoveElement(int index) { return RemoveAt(m_elements, index); }

CQuadrilateral RoiPredetectionResultUnit::GetLocation(int index) const {
  const QVRegionObject* region = GetElement(index);
  return region ? region->ConvertToQuadrilateral() : CQuadrilateral{};
}

CIntermediateResultUnit* QVIntermediateResult::GetUnit(int index) const {
  return IsIndexOf(m_units, index) ? m_units[index]->AsUnit() : nullptr;
}

// Types are tested as bits: an observed mask of 6 lets through types 2 and 4 but not 1. IRUT_NULL
// skips the mask, yet the receiver must observe the task either way.
bool NeedExecuteIntermediateResultCallback(const CAbstractIntermediateResultReceiver& receiver,
                                           IntermediateResultUnitType type, const IntermediateResultExtraInfo& info) {
  return (type == IRUT_NULL || (receiver.GetObservedUnitTypes() & type) != 0) && receiver.IsTaskObserved(info.taskName);
}

// Keeps just the address, so the receiver must outlive its use here. Adding one twice gets it
// called twice.
void IntermediateResultReceiverVector::Add(CAbstractIntermediateResultReceiver& receiver) {
  std::lock_guard lock(m_mutex);
  m_receivers.push_back(&receiver);
}

bool IntermediateResultReceiverVector::IsObserved(IntermediateResultUnitType type,
                                                  const IntermediateResultExtraInfo& info) const {
  std::lock_guard lock(m_mutex);
  return std::ranges::any_of(
      m_receivers, [&](const auto* receiver) { return NeedExecuteIntermediateResultCallback(*receiver, type, info); });
}

// The lock is held through the callbacks. It is recursive, so a callback can ask IsObserved on the
// same thread without a deadlock.
void IntermediateResultReceiverVector::Deliver(QVUnitBase& unit, const IntermediateResultExtraInfo& info) const {
  std::lock_guard lock(m_mutex);
  for (auto* receiver : m_receivers) {
    if (NeedExecuteIntermediateResultCallback(*receiver, unit.AsUnit()->GetType(), info)) {
      receiver->OnUnitResultReceived(unit.AsUnit(), &info);
    }
  }
}

void IntermediateResultReceiverVector::Deliver(QVIntermediateResult& result,
                                               const IntermediateResultExtraInfo& info) const {
  std::lock_guard lock(m_mutex);
  for (auto* receiver : m_receivers) {
    if (NeedExecuteIntermediateResultCallback(*receiver, IRUT_NULL, info))
      receiver->OnTaskResultsReceived(&result, &info);
  }
}

void IntermediateResultReceiverVector::Broadcast(QVUnitBase& unit, const IntermediateResultExtraInfo& info) const {
  std::lock_guard lock(m_mutex);
  for (auto* receiver : m_receivers) receiver->OnUnitResultReceived(unit.AsUnit(), &info);
}

}  // namespace quorvex
