#pragma once

// What a running task reads and writes: its results so far, and the pieces of work it is made of.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pipeline/region_object.h"
#include "platform/pipeline/work_item.h"
#include "quorvex/section_type.h"

namespace quorvex {

// A binary image and the transform that leads to it from the image of the section.
struct SectionBinaryImage {
  QVMatrix image;
  Matrix3 fromSection;
};

// The results of each section of one task on one region, shared by all its work items. Every operation locks; Lock()
// makes several of them one step.
class QVSectionResultsCache : public QVObjectBase {
 public:
  [[nodiscard]] std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(m_mutex); }

  RegionList GetResults(SectionType section) const;
  void SetResults(SectionType section, RegionList results);
  void PushBackResult(SectionType section, QVRef<QVRegionObject> result);

  SectionBinaryImage GetBinaryImage() const;
  void SetBinaryImage(SectionBinaryImage image);

 private:
  mutable std::recursive_mutex m_mutex;
  std::map<SectionType, RegionList> m_results;
  SectionBinaryImage m_binaryImage;
};

// A work output waiting for a thread, with what a scheduler needs to rank it.
struct QVWorkOutputAtom {
  QVRef<QVWorkOutput> output;
  int workObjectNumber = 0;
  int startValue = 0;
  int workModeIndex = 0;
};

// One task on one region. Thread-safe.
class QVTaskOutput : public QVObjectBase {
 public:
  // With `needsFilter` the results are kept back for a reference filter instead of being published.
  QUORVEX_API QVTaskOutput(QVRef<QVRegionObject> region, std::string targetName, std::string taskName,
                           bool needsFilter = false);
  QUORVEX_API ~QVTaskOutput() override;

  const QVRef<QVRegionObject>& GetRegion() const { return m_region; }
  const std::string& GetTargetROIName() const { return m_targetName; }
  const std::string& GetTaskName() const { return m_taskName; }
  const QVRef<QVSectionResultsCache>& GetSectionCache() const { return m_sectionCache; }
  QVWorkOutputTable& GetWorkOutputTable() { return m_workTable; }

  void AddResult(QVRef<QVRegionObject> result);
  QUORVEX_API RegionList GetResults() const;
  bool IsNeedFilter() const { return m_needsFilter; }
  void SetResultsToFilter(RegionList results);
  QUORVEX_API RegionList GetResultsToFilter() const;

  // Work that the task offers to a scheduler: at once, or (remaining work) when nothing else is left.
  void AddWork(QVWorkOutputAtom atom);
  void SetRemainWork(std::vector<QVWorkOutputAtom> atoms);
  QUORVEX_API std::vector<QVWorkOutputAtom> TakeWork();
  QUORVEX_API std::vector<QVWorkOutputAtom> TakeRemainWork();

  // Set while the localisation thread waits for decoding.
  void SetThreadSuspendToken(QVRef<ThreadSuspendToken> token);
  QVRef<ThreadSuspendToken> GetThreadSuspendToken() const;

 private:
  const QVRef<QVRegionObject> m_region;
  const std::string m_targetName;
  const std::string m_taskName;
  const bool m_needsFilter;
  const QVRef<QVSectionResultsCache> m_sectionCache;
  QVWorkOutputTable m_workTable;

  mutable std::mutex m_mutex;
  RegionList m_results;
  RegionList m_resultsToFilter;
  std::vector<QVWorkOutputAtom> m_work;
  std::vector<QVWorkOutputAtom> m_remainWork;
  QVRef<ThreadSuspendToken> m_suspendToken;
};

// One piece of a task's work: a work object is to run one region in one work mode. The task output, the work object
// and the controller are borrowed and must outlive it.
class QVWorkOutput : public QVObjectBase {
 public:
  // The first piece of a task, on the task's own region. Without a controller all its further work runs inline.
  QUORVEX_API QVWorkOutput(QVTaskOutput& taskOutput, QV_WorkObjectBase& workObject,
                           ThreadSuspensionController* controller = nullptr);
  // A further piece of the same task.
  QVWorkOutput(const QVWorkOutput& origin, QVRef<QVRegionObject> region, QV_WorkObjectBase& workObject,
               std::string workMode);

  QVTaskOutput& GetTaskOutput() const { return *m_taskOutput; }
  QVSectionResultsCache& GetSectionCache() const { return *m_taskOutput->GetSectionCache(); }
  const std::string& GetTargetROIName() const { return m_taskOutput->GetTargetROIName(); }
  const std::string& GetTaskName() const { return m_taskOutput->GetTaskName(); }
  const QVRef<QVRegionObject>& GetCurrentRegion() const { return m_region; }
  QV_WorkObjectBase& GetWorkObject() const { return *m_workObject; }
  const std::string& GetWorkMode() const { return m_workMode; }
  ThreadSuspensionController* GetSuspensionController() const { return m_controller; }

  // Holds the calling thread until decoding releases it; nothing without a controller. `isStillNeeded` is asked once
  // the token is in place, since work that ended before that will not release anybody.
  void SuspendThread(ThreadSuspendToken::Reason reason, const std::function<bool()>& isStillNeeded) const;

 private:
  QVTaskOutput* m_taskOutput;
  QVRef<QVRegionObject> m_region;
  QV_WorkObjectBase* m_workObject;
  std::string m_workMode;
  ThreadSuspensionController* m_controller;
};

}  // namespace quorvex
