/*
 * Tracks how far each work mode of a region has come, in two lists that share their indexes. The
 * names never change, so they are searched without the lock, which guards the states alone.
 */
#include "platform/pipeline/work_modes_state.h"

#include <algorithm>

namespace quorvex {

WorkModesStateObject::WorkModesStateObject(int startValue, std::vector<std::string> names)
    : m_startValue(startValue), m_names(std::move(names)), m_states(m_names.size(), WorkModesState::New) {}

size_t WorkModesStateObject::IndexOf(std::string_view name) const {
  // An unknown name gives the size of the list, which the callers read as no state or as the end.
  return std::find(m_names.begin(), m_names.end(), name) - m_names.begin();
}

std::optional<WorkModesState> WorkModesStateObject::GetState(std::string_view name) const {
  const size_t index = IndexOf(name);
  if (index == m_names.size()) return std::nullopt;
  std::lock_guard lock(m_mutex);
  return m_states[index];
}

void WorkModesStateObject::SetState(std::string_view name, WorkModesState state) {
  std::lock_guard lock(m_mutex);
  // A template may list a mode twice. One run serves both entries, and neither goes back.
  for (size_t i = 0; i < m_names.size(); ++i) {
    // Relies on the order of the enum: setting Running on a Finished mode leaves it Finished.
    if (m_names[i] == name) m_states[i] = std::max(m_states[i], state);
  }
}

bool WorkModesStateObject::IsCompletedBefore(std::string_view name) const {
  std::lock_guard lock(m_mutex);
  // For the first mode the range is empty, so the answer is true.
  return std::all_of(m_states.begin(), m_states.begin() + IndexOf(name),
                     [](WorkModesState state) { return state >= WorkModesState::Run; });
}

bool WorkModesStateObject::IsNoneInProgress() const {
  std::lock_guard lock(m_mutex);
  return std::find(m_states.begin(), m_states.end(), WorkModesState::Running) == m_states.end();
}

}  // namespace quorvex
