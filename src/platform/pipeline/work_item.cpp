/*
 * Queues work outputs by work mode and runs them, and lets threads wait for a count or a wake. A
 * work item takes the table's foremost output when it runs and passes it to its work object; the
 * table's lock is released by then, so the task may append more.
 */
#include "platform/pipeline/work_item.h"

#include <algorithm>

#include "platform/pipeline/task_output.h"

namespace quorvex {

void QVSemaphore::Produce() {
  std::lock_guard lock(m_mutex);
  ++m_count;
  m_produced.notify_one();
}

void QVSemaphore::Consume() {
  std::unique_lock lock(m_mutex);
  m_produced.wait(lock, [this] { return m_count > 0; });
  --m_count;
}

int QVSemaphore::GetCount() const {
  std::lock_guard lock(m_mutex);
  return m_count;
}

void ThreadSuspendToken::Wait() {
  std::unique_lock lock(m_mutex);
  // The flag is never reset, so every wait after the first wake returns at once.
  m_woken.wait(lock, [this] { return m_isWoken; });
}

void ThreadSuspendToken::Wake() {
  std::lock_guard lock(m_mutex);
  m_isWoken = true;
  m_woken.notify_all();
}

void QV_WorkObjectBase::SetNextWorkObject(QVRef<QV_WorkObjectBase> next) {
  m_next = std::move(next);
  // Uses this object's number as it is now, so a chain is linked from its head on: 0, then 1, then
  // 2.
  if (m_next) m_next->m_number = m_number + 1;
}

QVWorkOutputTable::QVWorkOutputTable() = default;
QVWorkOutputTable::~QVWorkOutputTable() = default;

void QVWorkOutputTable::AppendNextWorkOutput(size_t workModeIndex, QVRef<QVWorkOutput> output) {
  std::lock_guard lock(m_mutex);
  if (workModeIndex >= m_byWorkMode.size()) m_byWorkMode.resize(workModeIndex + 1);
  m_byWorkMode[workModeIndex].push_back(std::move(output));
}

QVRef<QVWorkOutput> QVWorkOutputTable::GetNextTopPriorityWorkOutput(std::string_view skippedMode) {
  std::lock_guard lock(m_mutex);
  for (auto& outputs : m_byWorkMode) {
    const auto found = std::ranges::find_if(outputs, [skippedMode](const QVRef<QVWorkOutput>& output) {
      return skippedMode.empty() || output->GetWorkMode() != skippedMode;
    });
    if (found == outputs.end()) continue;
    // Moved out first, since erasing destroys the entry; the others keep their order.
    QVRef<QVWorkOutput> output = std::move(*found);
    outputs.erase(found);
    return output;
  }
  return nullptr;
}

bool ResolvableWorkItem::Process(std::string_view skippedMode) const {
  const QVRef<QVWorkOutput> output = m_table->GetNextTopPriorityWorkOutput(skippedMode);
  if (!output) return false;
  output->GetWorkObject().ExecuteTask(output.get(), m_semaphore);
  return true;
}

}  // namespace quorvex
