#include "platform/pipeline/dependency_graph.h"

#include <set>

#include "platform/imaging/pixel_buffer.h"

namespace quorvex {

QVRef<QV_PixweaveSetting> FindTemplateSetting(const QV_QPWParameter& parameters, std::string_view name) {
  return parameters.GetParameter<QV_PixweaveSetting>(name.empty() ? parameters.GetFirstQPWName() : name);
}

QVDependencyGraph::QVDependencyGraph(QVRef<QV_QPWParameter> parameters, const QV_PixweaveSetting& setting)
    : m_parameters(std::move(parameters)), m_templateName(setting.GetName()), m_timeout(setting.timeout) {
  std::set<std::pair<std::string, std::string>> names;
  for (const auto& target : m_parameters->GetRelatedTargetROIDefs(m_templateName)) {
    for (const std::string& taskName : target->taskNames) names.emplace(target->GetName(), taskName);
  }
  for (const auto& [targetName, taskName] : names) m_tasks.push_back({targetName, taskName});
}

QVRef<QVRegionObject> QVDependencyGraph::CreateRootRegion(QVMatrix image, QVDataManagerPool& pool,
                                                          int pageNumber) const {
  const auto source = MakeRef<QVSourceImageObject>(std::move(image), &pool, m_timeout, pageNumber);
  return MakeRef<QVRegionObject>(source, source->GetImageInfo());
}

QVRef<QVRegionObject> QVDependencyGraph::CreateRootRegion(const QVImageData& page, QVDataManagerPool& pool,
                                                          int pageNumber) const {
  QVMatrix pixels;
  if (page.GetBytes() && GetMatrixByCImageData(page, pixels) != kOk) pixels = {};
  const auto source = MakeRef<QVSourceImageObject>(std::move(pixels), &pool, m_timeout, pageNumber,
                                                   std::make_shared<const QVImageData>(page));
  return MakeRef<QVRegionObject>(source, source->GetImageInfo());
}

QVDependencyGraph::Outcome QVDependencyGraph::Run(QVMatrix image, int pageNumber,
                                                  const QVTimeoutChecker& deadline) const {
  QVDataManagerPool pool;
  QVSemaphore semaphore;
  const auto source = MakeRef<QVSourceImageObject>(std::move(image), &pool, deadline, pageNumber);
  const auto root = MakeRef<QVRegionObject>(source, source->GetImageInfo());
  Outcome outcome;
  // `AddTaskOutput`, `GetOutputCount`, `TaskUnitQueue` and `FinishWork` have no counterpart: every target definition is
  // the whole image and depends on the root alone, so each task's output is made and run in this loop, with no list of
  // definition outputs, no event pass and no queue of work items to finish.
  for (const QVTargetTaskSetting& task : m_tasks) {
    if (!task.taskObject) continue;
    QVTaskOutput output(root, task.targetName, task.taskName);
    QVWorkOutput work(output, *task.taskObject);
    const int status = task.taskObject->ExecuteTask(&work, &semaphore);
    if (outcome.status == kOk) outcome.status = status;
    task.taskObject->DealTaskResults(&output, &semaphore);
    // An output carries no result status of its own: whatever the task's status, the results it added are taken, so
    // nothing read before a failure is lost, and the failure goes back in the outcome's status.
    for (auto& result : output.GetResults()) outcome.results.push_back(std::move(result));
  }
  if (outcome.status == kOk) outcome.status = root->GetSourceImageObject()->GetErrorCode();
  return outcome;
}

}  // namespace quorvex
