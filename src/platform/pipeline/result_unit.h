#pragma once

// The implementation side of intermediate-result units, and their delivery.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/status.h"
#include "platform/pipeline/region_object.h"
#include "quorvex/intermediate_results.h"

namespace quorvex {

// What every unit knows: its identity, and where its coordinates lie in the source image.
class QVUnitBase : public QVObjectBase {
 public:
  QVUnitBase(std::string hashId, QVRef<QVSourceImageObject> source);

  virtual CIntermediateResultUnit* AsUnit() = 0;
  virtual Matrix3 GetTransMatFromOriginalToLocal() const = 0;
  const QVRef<QVSourceImageObject>& GetSourceImageObject() const { return m_source; }

  // A caller's location in the unit's own coordinates; nothing when it is not convex there. This is the conversion
  // between two coordinate systems (`ConvertQuadrilateralWithDiffCoordinates`) with the caller's matrix as the source
  // and the unit's own transform, the region image's for a section unit, as the target.
  std::optional<QV_Quad> ConvertInputQuadrilateralToQVQuad(const CQuadrilateral& location,
                                                           const double matrixToOriginalImage[9]) const;

 protected:
  void ExportTransform(TransformMatrixType type, double matrix[9]) const;

  std::string m_hashId;
  std::string m_sourceHashId;

 private:
  QVRef<QVSourceImageObject> m_source;
};

// Joins an implementation to its exported interface, with the operations that all units share. `Self` is the final
// class; its copy constructor makes the clone.
template <typename Self, typename Interface, typename Base>
class ExportedUnit : public Interface, public Base {
 public:
  using Base::Base;

  CIntermediateResultUnit* AsUnit() final { return this; }
  IntermediateResultUnitType GetType() const final { return Interface::kType; }
  CIntermediateResultUnit* Clone() const final { return MakeRef<Self>(static_cast<const Self&>(*this))->Retain(); }
  CIntermediateResultUnit* Retain() final {
    this->retain();
    return this;
  }
  void Release() final { this->release(); }
  const char* GetHashId() const final { return this->m_hashId.c_str(); }
  const char* GetOriginalImageHashId() const final { return this->m_sourceHashId.c_str(); }
  void GetTransformMatrix(TransformMatrixType type, double matrix[9]) const final {
    this->ExportTransform(type, matrix);
  }
};

// The regions that one run of a section gave, all in one image.
class SectionResultUnitBase : public QVUnitBase {
 public:
  SectionResultUnitBase(std::string hashId, QVRef<QVSourceImageObject> source, QVRef<QVRegionImageInfo> imageInfo);

  Matrix3 GetTransMatFromOriginalToLocal() const final;
  const QVRef<QVRegionImageInfo>& GetRegionImageInfo() const { return m_imageInfo; }

  const RegionList& GetElementsVec() const { return m_elements; }
  // Null for an index outside the list.
  QVRegionObject* GetElement(int index) const;
  void AddElement(QVRef<QVRegionObject> element) { m_elements.push_back(std::move(element)); }
  void SetElements(RegionList elements) { m_elements = std::move(elements); }
  void ClearElements() { m_elements.clear(); }
  // Both give a status for an index outside the list.
  int SetElement(int index, QVRef<QVRegionObject> element);
  int RemoveElement(int index);

 private:
  QVRef<QVRegionImageInfo> m_imageInfo;
  RegionList m_elements;
};

// The base of a section's result unit: `class X final : public SectionResultUnit<X, CSomeUnit>`.
template <typename Self, typename Interface>
class SectionResultUnit : public ExportedUnit<Self, Interface, SectionResultUnitBase> {
 public:
  using ExportedUnit<Self, Interface, SectionResultUnitBase>::ExportedUnit;

  int GetCount() const final { return static_cast<int>(this->GetElementsVec().size()); }
  int Replace(CIntermediateResultUnit*) final { return kUnsupportedOperation; }
};

class RoiPredetectionResultUnit final : public SectionResultUnit<RoiPredetectionResultUnit, CPredetectedRegionsUnit> {
 public:
  using SectionResultUnit::SectionResultUnit;

  CQuadrilateral GetLocation(int index) const override;
};

class QVIntermediateResult final : public CIntermediateResult, public QVObjectBase {
 public:
  void AddUnit(QVRef<QVUnitBase> unit) { m_units.push_back(std::move(unit)); }
  int GetCount() const override { return static_cast<int>(m_units.size()); }
  CIntermediateResultUnit* GetUnit(int index) const override;

 private:
  std::vector<QVRef<QVUnitBase>> m_units;
};

// Whether the receiver wants units of this type from this task; IRUT_NULL asks about the results of the whole task.
bool NeedExecuteIntermediateResultCallback(const CAbstractIntermediateResultReceiver& receiver,
                                           IntermediateResultUnitType type, const IntermediateResultExtraInfo& info);

// The receivers of a run, which stay the caller's. Its lock keeps their callbacks apart.
class IntermediateResultReceiverVector {
 public:
  QUORVEX_API void Add(CAbstractIntermediateResultReceiver& receiver);

  bool IsObserved(IntermediateResultUnitType type, const IntermediateResultExtraInfo& info) const;
  // To the receivers that observe it.
  void Deliver(QVUnitBase& unit, const IntermediateResultExtraInfo& info) const;
  void Deliver(QVIntermediateResult& result, const IntermediateResultExtraInfo& info) const;
  // To every receiver, whatever it observes.
  void Broadcast(QVUnitBase& unit, const IntermediateResultExtraInfo& info) const;

 private:
  mutable std::recursive_mutex m_mutex;
  std::vector<CAbstractIntermediateResultReceiver*> m_receivers;
};

}  // namespace quorvex
