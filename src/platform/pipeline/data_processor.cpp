/*
 * Computes a stage's entity on first demand and keeps the transforms that relate it to the
 * original image. Compute moves the state from New through Computing to Computed, or back to New
 * when the stage throws.
 */
#include "platform/pipeline/data_processor.h"

#include <typeinfo>

#include "platform/pipeline/parameter_tree.h"
#include "platform/pipeline/stage_clock.h"

namespace quorvex {

DP_CommonBase::DP_CommonBase(QVRef<QVSourceImageObject> source, const Matrix3& sectionFromOriginal)
    : m_source(std::move(source)), m_sectionFromOriginal(sectionFromOriginal) {}

DP_CommonBase::DP_CommonBase(QVRef<DP_CommonBase> upstream)
    : m_upstream(std::move(upstream)),
      m_source(m_upstream->m_source),
      m_sectionFromOriginal(m_upstream->m_sectionFromOriginal) {}

// The observed node is not copied, so a copy reports to no receivers.
DP_CommonBase::DP_CommonBase(const DP_CommonBase& other)
    : QVObjectBase(other),
      m_upstream(other.m_upstream),
      m_source(other.m_source),
      m_sectionFromOriginal(other.m_sectionFromOriginal),
      m_fromSection(other.m_fromSection),
      m_state(State::Computed) {}

void DP_CommonBase::Compute() {
  if (IsComputed()) return;
  std::lock_guard lock(m_mutex);
  // The computation itself, and the receivers it ends with, may read the entity.
  if (m_state != State::New) return;
  m_state = State::Computing;
  try {
    if (StageClock::IsEnabled()) {
      const StageClock::Scope clock(typeid(*this).name());
      CalcEntityData();
    } else {
      CalcEntityData();
    }
  } catch (...) {
    m_state = State::New;  // whoever asks next must not take half an entity for the whole
    throw;
  }
  // Runs before the state becomes Computed, so other threads wait until the receivers are done.
  if (m_observedNode) m_observedNode->DealIntermediateReceivers(*this);
  m_state = State::Computed;
}

Matrix3 DP_CommonBase::GetTransformMatToSection() const { return m_fromSection.Inverted(); }

Matrix3 DP_CommonBase::GetValueOfTransMatFromOriginalImage() const { return m_fromSection * m_sectionFromOriginal; }

void DP_CommonBase::UpdateByTransMatToOriginalImage(const Matrix3& toOriginal) {
  // The product maps local to section, hence the inversion. If the section starts at x = 10 and
  // the local image at x = 15 of the original, the product shifts by +5 and m_fromSection by -5.
  m_fromSection = (m_sectionFromOriginal * toOriginal).Inverted();
}

}  // namespace quorvex
