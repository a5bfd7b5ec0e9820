#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/ref.h"

namespace quorvex {

enum class WorkModesState { New, Running, Run, Finished };

// The named steps in which one region is worked on, in order, and how far each has come. Thread-safe.
class WorkModesStateObject : public QVObjectBase {
 public:
  // `startValue` ranks the region's work behind that of regions with a lower one.
  WorkModesStateObject(int startValue, std::vector<std::string> names);

  int GetStartValue() const { return m_startValue; }
  const std::vector<std::string>& GetNames() const { return m_names; }
  // `GetStates` and `GetWorkModesStateMutex` are merged into this getter: it takes the object's own lock and answers
  // for one mode, so a caller neither sees the list of states nor holds the lock.
  std::optional<WorkModesState> GetState(std::string_view name) const;
  void SetState(std::string_view name, WorkModesState state);

  // Whether every mode before `name` has run; a name that is not in the list stands for "after the last".
  bool IsCompletedBefore(std::string_view name) const;
  bool IsNoneInProgress() const;

 private:
  size_t IndexOf(std::string_view name) const;

  const int m_startValue;
  const std::vector<std::string> m_names;
  mutable std::mutex m_mutex;
  std::vector<WorkModesState> m_states;
};

}  // namespace quorvex
