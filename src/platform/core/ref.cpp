/*
 * Counts a reference down; whichever thread takes the last deletes the object.
 */
#include "platform/core/ref.h"

namespace quorvex {

void QVObjectBase::release() const {
  if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

}  // namespace quorvex
