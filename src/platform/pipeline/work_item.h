#pragma once

// The primitives by which the work of a task is queued, run and waited for.

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/ref.h"

namespace quorvex {

class QVRegionObject;
class QVWorkOutput;
class WorkModesStateObject;

// Counts the work and results that a task has offered to its scheduler.
class QVSemaphore {
 public:
  QUORVEX_API void Produce();
  // Waits until the count is positive and lowers it.
  QUORVEX_API void Consume();
  int GetCount() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_produced;
  int m_count = 0;
};

// What the localisation thread waits on while decoding catches up. A release that comes first is not lost.
class ThreadSuspendToken : public QVObjectBase {
 public:
  enum class Reason {
    AreaPublished,         // Until the area just published has been worked on.
    ExpectedCountPending,  // Until it is clear whether the areas in work make up the expected count.
  };

  explicit ThreadSuspendToken(Reason reason) : m_reason(reason) {}

  Reason GetReason() const { return m_reason; }
  QUORVEX_API void Wait();
  QUORVEX_API void Wake();

 private:
  const Reason m_reason;
  mutable std::mutex m_mutex;
  std::condition_variable m_woken;
  bool m_isWoken = false;
};

// Supplied by a scheduler that runs decoding apart from localisation.
class ThreadSuspensionController {
 public:
  virtual ~ThreadSuspensionController() = default;
  virtual void Suspend(ThreadSuspendToken& token) = 0;
  virtual void Resume(ThreadSuspendToken& token) = 0;
  // Whether localisation is to wait after each area that it publishes.
  virtual bool WaitsForEachArea() const = 0;
};

// Something that runs work outputs. The work objects of one task form a chain, numbered from 0.
class QV_WorkObjectBase : public QVObjectBase {
 public:
  // `ExecuteWork` is no separate step: the graph and the work items call ExecuteTask themselves, as there is nothing
  // for a wrapper to add.
  virtual int ExecuteTask(QVWorkOutput* work, QVSemaphore* semaphore) = 0;
  // Chooses the work modes in which this object will run the region.
  virtual QVRef<WorkModesStateObject> InitWorkModes(QVRegionObject& region) const = 0;

  int GetWorkObjectNumber() const { return m_number; }
  QV_WorkObjectBase* GetNextWorkObject() const { return m_next.get(); }
  void SetNextWorkObject(QVRef<QV_WorkObjectBase> next);

 private:
  int m_number = 0;
  QVRef<QV_WorkObjectBase> m_next;
};

// The work outputs of a task that run inline and have not run yet: earlier work modes first. Thread-safe.
class QVWorkOutputTable {
 public:
  QVWorkOutputTable();
  ~QVWorkOutputTable();

  void AppendNextWorkOutput(size_t workModeIndex, QVRef<QVWorkOutput> output);
  // Takes the foremost output whose work mode is not `skippedMode`; null when there is none.
  QVRef<QVWorkOutput> GetNextTopPriorityWorkOutput(std::string_view skippedMode = {});

 private:
  std::mutex m_mutex;
  std::vector<std::vector<QVRef<QVWorkOutput>>> m_byWorkMode;
};

// A claim to run one output of a table; which one is decided when it runs.
class ResolvableWorkItem {
 public:
  ResolvableWorkItem(QVWorkOutputTable& table, QVSemaphore* semaphore) : m_table(&table), m_semaphore(semaphore) {}

  // Runs the table's foremost output on this thread. False when the table had none to give.
  // `ExecutableWorkItem` is folded in here: the output that the table yields is run at once on this thread, so it is
  // not wrapped in an item of its own first.
  bool Process(std::string_view skippedMode = {}) const;

 private:
  QVWorkOutputTable* m_table;
  QVSemaphore* m_semaphore;
};

}  // namespace quorvex
