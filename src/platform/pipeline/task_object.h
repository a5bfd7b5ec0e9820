#pragma once

#include <string>

#include "platform/pipeline/parameter_tree.h"
#include "platform/pipeline/task_output.h"

namespace quorvex {

class QV_TaskSettingBase;

// The base of what runs one task of a template. Once initialised it does not change, and may run on several threads.
class QV_CommonTaskObject : public QV_WorkObjectBase {
 public:
  // Before InitTaskSetting. The receivers must outlive the object.
  void SetIntermediateResultReceivers(const IntermediateResultReceiverVector* receivers) { m_receivers = receivers; }
  // Builds the section trees and the chain of further task objects. The setting must outlive them.
  virtual int InitTaskSetting(const QV_TaskSettingBase* setting, std::string targetName, std::string taskName) = 0;
  // Publishes the results, once all work of the task on a region has run.
  virtual void DealTaskResults(QVTaskOutput* taskOutput, QVSemaphore* semaphore) const = 0;

 protected:
  const IntermediateResultReceiverVector* GetIntermediateResultReceivers() const { return m_receivers; }

 private:
  const IntermediateResultReceiverVector* m_receivers = nullptr;
};

}  // namespace quorvex
