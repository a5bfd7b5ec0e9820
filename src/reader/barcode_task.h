#pragma once

#include <span>
#include <string>

#include "codemodel/decoded_barcode.h"
#include "platform/pipeline/section_processor.h"
#include "platform/pipeline/task_object.h"
#include "settings/task_setting.h"

namespace quorvex::qcr {

// The task object of one barcode-reading task. Each decoding section gets an object of its own, so the usual task is a
// chain of two: the first locates barcodes, and hands each to the second once for every work mode. The library is
// linked whole and loads no modules, so a task has no module entry points to fill or handles to free. The object keeps
// no work-object number (the first object of the chain is the one that reads a page's text) and no flag byte for its
// section processors, which nothing reads.
// So there is no `QCRModuleLoader` table, nor the loader base `QVModuleLoaderBase` it derives from: no `SyncObject`
// lock to fill it under and no handle to give back with `FreeLibrary` at unload. Each entry's work is done by the
// function that the reader calls directly.
class QCRImage final : public QV_CommonTaskObject {
 public:
  // Refuses a setting that is null or not a barcode task's.
  int InitTaskSetting(const QV_TaskSettingBase* setting, std::string targetName, std::string taskName) override;
  int ExecuteTask(QVWorkOutput* work, QVSemaphore* semaphore) override;
  QVRef<WorkModesStateObject> InitWorkModes(QVRegionObject& region) const override;
  void DealTaskResults(QVTaskOutput* taskOutput, QVSemaphore* semaphore) const override;

 private:
  void CreateTreeGroup(std::span<const QVRef<QV_SectionBase>> sections);
  std::unique_ptr<QVParameterTree> CreateSectionTree(const QV_SectionBase& section) const;
  bool IsDecoder() const;

  int Localize(SectionOutputStruct& output) const;
  int Decode(SectionOutputStruct& output) const;
  void DeliverTaskResults(const QVTaskOutput& taskOutput, const RegionList& decoded) const;

  // The setting and names are kept here rather than in the base: only this class reads them.
  const QCR_BarcodeReaderTaskSetting* m_setting = nullptr;
  std::string m_targetName;
  std::string m_taskName;
  // The tree group: `GetTreeGroup` and `SetTreeGroup` have no functions, since only this class reads the member and
  // CreateTreeGroup alone fills it.
  QVParameterTreeGroup m_trees;
};

}  // namespace quorvex::qcr
