/*
 * Collects what a task on one region produces and describes the pieces of work that it consists
 * of. Lists are copied or swapped under the lock, so a caller works on its own list while other
 * threads go on adding, though the regions in it are shared. Results stay after they are read,
 * while taking work empties its list. A further work output keeps the task output and controller
 * of the one it came from, so the whole chain writes to one place.
 */
#include "platform/pipeline/task_output.h"

#include <utility>

namespace quorvex {

RegionList QVSectionResultsCache::GetResults(SectionType section) const {
  // The mutex is recursive, so a caller that holds Lock() to join several calls into one step can
  // still enter here.
  const auto lock = Lock();
  const auto found = m_results.find(section);
  // A section that was never set and one set to an empty list look the same to the caller.
  return found == m_results.end() ? RegionList() : found->second;
}

void QVSectionResultsCache::SetResults(SectionType section, RegionList results) {
  const auto lock = Lock();
  m_results[section] = std::move(results);
}

void QVSectionResultsCache::PushBackResult(SectionType section, QVRef<QVRegionObject> result) {
  const auto lock = Lock();
  m_results[section].push_back(std::move(result));
}

SectionBinaryImage QVSectionResultsCache::GetBinaryImage() const {
  const auto lock = Lock();
  return m_binaryImage;
}

void QVSectionResultsCache::SetBinaryImage(SectionBinaryImage image) {
  const auto lock = Lock();
  m_binaryImage = std::move(image);
}

QVTaskOutput::QVTaskOutput(QVRef<QVRegionObject> region, std::string targetName, std::string taskName, bool needsFilter)
    : m_region(std::move(region)),
      m_targetName(std::move(targetName)),
      m_taskName(std::move(taskName)),
      m_needsFilter(needsFilter),
      m_sectionCache(MakeRef<QVSectionResultsCache>()) {}

QVTaskOutput::~QVTaskOutput() = default;

void QVTaskOutput::AddResult(QVRef<QVRegionObject> result) {
  std::lock_guard lock(m_mutex);
  m_results.push_back(std::move(result));
}

RegionList QVTaskOutput::GetResults() const {
  std::lock_guard lock(m_mutex);
  return m_results;
}

void QVTaskOutput::SetResultsToFilter(RegionList results) {
  std::lock_guard lock(m_mutex);
  m_resultsToFilter = std::move(results);
}

RegionList QVTaskOutput::GetResultsToFilter() const {
  std::lock_guard lock(m_mutex);
  return m_resultsToFilter;
}

void QVTaskOutput::AddWork(QVWorkOutputAtom atom) {
  std::lock_guard lock(m_mutex);
  m_work.push_back(std::move(atom));
}

void QVTaskOutput::SetRemainWork(std::vector<QVWorkOutputAtom> atoms) {
  std::lock_guard lock(m_mutex);
  // Replaces the list, so atoms set earlier and not yet taken are dropped, whereas AddWork
  // appends.
  m_remainWork = std::move(atoms);
}

std::vector<QVWorkOutputAtom> QVTaskOutput::TakeWork() {
  std::lock_guard lock(m_mutex);
  // The swap under the lock gives each atom to one taker; an atom added later waits for the next
  // call.
  return std::exchange(m_work, {});
}

std::vector<QVWorkOutputAtom> QVTaskOutput::TakeRemainWork() {
  std::lock_guard lock(m_mutex);
  return std::exchange(m_remainWork, {});
}

void QVTaskOutput::SetThreadSuspendToken(QVRef<ThreadSuspendToken> token) {
  std::lock_guard lock(m_mutex);
  m_suspendToken = std::move(token);
}

QVRef<ThreadSuspendToken> QVTaskOutput::GetThreadSuspendToken() const {
  std::lock_guard lock(m_mutex);
  return m_suspendToken;
}

QVWorkOutput::QVWorkOutput(QVTaskOutput& taskOutput, QV_WorkObjectBase& workObject,
                           ThreadSuspensionController* controller)
    : m_taskOutput(&taskOutput),
      m_region(taskOutput.GetRegion()),
      m_workObject(&workObject),
      m_controller(controller) {}

QVWorkOutput::QVWorkOutput(const QVWorkOutput& origin, QVRef<QVRegionObject> region, QV_WorkObjectBase& workObject,
                           std::string workMode)
    : m_taskOutput(origin.m_taskOutput),
      m_region(std::move(region)),
      m_workObject(&workObject),
      m_workMode(std::move(workMode)),
      m_controller(origin.m_controller) {}

void QVWorkOutput::SuspendThread(ThreadSuspendToken::Reason reason, const std::function<bool()>& isStillNeeded) const {
  if (!m_controller) return;
  const auto token = MakeRef<ThreadSuspendToken>(reason);
  m_taskOutput->SetThreadSuspendToken(token);
  // The token must be in place before this question: work that ends afterwards can find it and
  // wake it, and a wake that comes before the wait is remembered by the token.
  if (isStillNeeded()) m_controller->Suspend(*token);
  m_taskOutput->SetThreadSuspendToken(nullptr);
}

}  // namespace quorvex
