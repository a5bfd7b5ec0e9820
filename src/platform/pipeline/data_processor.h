#pragma once

// A data processor holds what one stage makes of one region: its entity. Making a processor costs nothing; the entity
// is computed when it is first read, and pulls from the upstream processors only what it needs.
//
// A stage is three small classes:
//   DP_X : DP_Template<Entity, DP_Parent>              computes the entity in CalcEntityData
//   PN_X : QVDelayObj<DP_X, PN_Parent>                 keeps the stage's settings in the tree (parameter_tree.h)
//   DW_X : DW_BaseTemplate<DW_X, CXUnit, DP_X>         shows the entity to receivers; only for stages that have a unit

#include <atomic>
#include <mutex>
#include <string>

#include "platform/pipeline/region_object.h"
#include "platform/pipeline/result_unit.h"

namespace quorvex {

class ParameterNodeBase;

class DP_CommonBase : public QVObjectBase {
 public:
  // Runs the stage unless it has run, then shows the outcome to the receivers. Other threads wait meanwhile. A stage
  // always runs in full: receivers are never served its input alone, so there is no `CheckReceiversOnlyForInputFlag`.
  void Compute();
  bool IsComputed() const { return m_state == State::Computed; }

  // This processor or the nearest upstream one of class T; null when there is none.
  template <typename T>
  T* FindUpstream() {
    for (DP_CommonBase* processor = this; processor; processor = processor->m_upstream.get()) {
      if (auto* found = dynamic_cast<T*>(processor)) return found;
    }
    return nullptr;
  }

  const QVRef<QVSourceImageObject>& GetSourceImageObject() const { return m_source; }
  const QVTimeoutChecker* GetTimeoutChecker() const { return m_source->GetTimeoutChecker(); }
  bool IsNeedExiting() const { return m_source->IsCheckPointNeedExit(); }

  // The section image is the image of the region; the local image is the one that the entity refers to. The transform
  // between them is the identity until the computation sets it.
  const Matrix3& GetTransformMatFromSection() const { return m_fromSection; }
  Matrix3 GetTransformMatToSection() const;
  Matrix3 GetValueOfTransMatFromOriginalImage() const;
  void UpdateTransMatFromSection(const Matrix3& fromSection) { m_fromSection = fromSection; }
  void InheritTransformMat(const DP_CommonBase& other) { m_fromSection = other.m_fromSection; }
  void UpdateByTransMatToOriginalImage(const Matrix3& toOriginal);

 protected:
  // The first processor of a chain.
  DP_CommonBase(QVRef<QVSourceImageObject> source, const Matrix3& sectionFromOriginal);
  explicit DP_CommonBase(QVRef<DP_CommonBase> upstream);
  // A copy is never computed again.
  DP_CommonBase(const DP_CommonBase& other);

  virtual void CalcEntityData() = 0;
  DP_CommonBase* GetUpstream() const { return m_upstream.get(); }

 private:
  friend class ParameterNodeBase;
  enum class State { New, Computing, Computed };

  QVRef<DP_CommonBase> m_upstream;
  QVRef<QVSourceImageObject> m_source;
  Matrix3 m_sectionFromOriginal;
  Matrix3 m_fromSection;
  const ParameterNodeBase* m_observedNode = nullptr;  // Set when receivers wait for this stage.
  uint64_t m_hashId = 0;
  std::recursive_mutex m_mutex;
  std::atomic<State> m_state = State::New;
};

// `Entity` is a value whose default state means "nothing": an image, a list, a reference.
template <typename Entity, typename Parent = DP_CommonBase>
class DP_Template : public DP_CommonBase {
 public:
  // Reading with permission to compute is GetEntityData; reading without it is GetEntity, whose "null" is the entity's
  // default state. Two calls say at each caller which it means, where a flag would hide it.
  Entity& GetEntityData() {
    Compute();
    return m_entity;
  }
  // As far as it has been computed. This is what CalcEntityData fills.
  Entity& GetEntity() { return m_entity; }
  const Entity& GetEntity() const { return m_entity; }

  Parent& GetParent() const { return static_cast<Parent&>(*GetUpstream()); }

  // For clones of units. A processor whose entity holds objects that receivers can edit hides this with a deep copy.
  static Entity CloneEntity(const Entity& entity) { return entity; }

 protected:
  DP_Template(QVRef<QVSourceImageObject> source, const Matrix3& sectionFromOriginal)
      : DP_CommonBase(std::move(source), sectionFromOriginal) {}
  explicit DP_Template(const QVRegionObject& region)
      : DP_Template(region.GetSourceImageObject(), region.GetTransMatFromOriginalToLocal()) {}
  explicit DP_Template(QVRef<Parent> parent) : DP_CommonBase(QVRef<DP_CommonBase>(std::move(parent))) {}

  // Computes the parent's entity and takes over its transform.
  auto& PullParentEntity() {
    auto& entity = GetParent().GetEntityData();
    InheritTransformMat(GetParent());
    return entity;
  }

 private:
  Entity m_entity{};
};

// The unit through which receivers read and edit the entity of a computed processor. It holds that one processor;
// the processors of the regions are held by the node, which makes each on first use (parameter_tree.h), so a unit is
// made only for a processor that a receiver is shown.
// So there is no wrapper base (`DW_Base`) with a parent wrapper, a data lock and a required-data flag, and no
// `CreateData` that makes the processor on demand: StageNode::CalcData makes it, on the parent node's processor (for
// the candidate zones the line-set processor, where a `DW_LineSegments` wrapper would stand), before any unit exists.
template <typename Self, typename Interface, typename Processor>
class DW_BaseTemplate : public ExportedUnit<Self, Interface, QVUnitBase> {
  using Unit = ExportedUnit<Self, Interface, QVUnitBase>;

 public:
  DW_BaseTemplate(std::string hashId, QVRef<Processor> processor)
      : Unit(std::move(hashId), processor->GetSourceImageObject()), m_processor(std::move(processor)) {}
  // The unit part is copied as it is (`QVUnitBase::CopyIntermediateResultUnit`); the processor is copied by its own
  // copy constructor. A clone keeps the source image object: what a receiver adds to a backup is converted into the
  // same image, and still knows that image when Replace brings it back.
  DW_BaseTemplate(const DW_BaseTemplate& other) : Unit(other), m_processor(MakeRef<Processor>(*other.m_processor)) {
    CopyDataFrom(*other.m_processor);
  }

  // A null unit, or one of another stage whose data would not fit this processor, is refused with a status and leaves
  // the data as it was. This is `DW_Base::ReplaceDataInjectToNode`, shared by every wrapper through the template.
  int Replace(CIntermediateResultUnit* unit) final {
    if (!unit) return kNullArgument;
    const auto* other = dynamic_cast<const DW_BaseTemplate*>(unit);
    if (!other) return kUnsupportedOperation;
    CopyDataFrom(*other->m_processor);
    return kOk;
  }
  Matrix3 GetTransMatFromOriginalToLocal() const final { return m_processor->GetValueOfTransMatFromOriginalImage(); }

 protected:
  Processor& GetProcessor() const { return *m_processor; }
  auto& GetEntity() const { return m_processor->GetEntity(); }

 private:
  void CopyDataFrom(const Processor& source) {
    m_processor->GetEntity() = Processor::CloneEntity(source.GetEntity());
    m_processor->InheritTransformMat(source);
  }

  QVRef<Processor> m_processor;
};

}  // namespace quorvex
