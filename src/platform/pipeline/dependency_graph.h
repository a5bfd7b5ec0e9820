#pragma once

#include <string>
#include <vector>

#include "platform/params/parameter_object.h"
#include "platform/pipeline/phase_cache.h"
#include "platform/pipeline/task_object.h"

namespace quorvex {

// One task of one target definition.
struct QVTargetTaskSetting {
  std::string targetName;
  std::string taskName;
  // `SetTaskObject` is merged into this field: the graph's record of the task holds its object, not the task setting,
  // which many tasks may share.
  QVRef<QV_CommonTaskObject> taskObject;  // Attached by whoever sets the template up; without one the task is skipped.
};

// The template of that name, or the first for an empty name; null when there is none.
QUORVEX_API QVRef<QV_PixweaveSetting> FindTemplateSetting(const QV_QPWParameter& parameters, std::string_view name);

// The tasks of a template. Every target definition is the whole image, so they all depend on the root alone, and run in
// the order of their target names and task names.
class QVDependencyGraph {
 public:
  struct Outcome {
    RegionList results;  // Task by task.
    int status = kOk;    // Of the first task that failed.
  };

  QUORVEX_API QVDependencyGraph(QVRef<QV_QPWParameter> parameters, const QV_PixweaveSetting& setting);

  const std::string& GetTemplateName() const { return m_templateName; }
  std::vector<QVTargetTaskSetting>& GetTasks() { return m_tasks; }

  // The whole image as the root region, with the template's time budget running from now.
  QUORVEX_API QVRef<QVRegionObject> CreateRootRegion(QVMatrix image, QVDataManagerPool& pool, int pageNumber = 0) const;
  // A region over a document page; without pixels only the shapes on the page are read.
  QUORVEX_API QVRef<QVRegionObject> CreateRootRegion(const QVImageData& page, QVDataManagerPool& pool,
                                                     int pageNumber = 0) const;
  // The template's time budget, running from now.
  QVTimeoutChecker StartTimeout() const { return QVTimeoutChecker::StartingNow(m_timeout); }
  // Runs every task on the calling thread, within the deadline.
  Outcome Run(QVMatrix image, int pageNumber, const QVTimeoutChecker& deadline) const;

 private:
  QVRef<QV_QPWParameter> m_parameters;  // Owns the settings that the task objects read.
  std::string m_templateName;
  int m_timeout;
  std::vector<QVTargetTaskSetting> m_tasks;
};

}  // namespace quorvex
