#pragma once

#include <string>

#include "platform/pipeline/parameter_tree.h"
#include "platform/pipeline/task_output.h"

namespace quorvex {

class QV_TaskSettingBase;

// Where the sections of one work item put their results.
struct SectionOutputStruct {
  const std::string& GetName() const { return workOutput.GetTargetROIName(); }
  QVSectionResultsCache& GetSectionCache() const { return workOutput.GetSectionCache(); }
  void PushBackSectionResult(SectionType section, QVRef<QVRegionObject> result) const {
    GetSectionCache().PushBackResult(section, std::move(result));
  }

  QVWorkOutput& workOutput;
  QVSemaphore* semaphore = nullptr;
  bool stop = false;  // The task has enough results.
};

// Whether the task has enough results or no time left. `fallbackCount` is what counts as enough for a task that expects
// no particular number.
using SectionStopQuery = bool (*)(SectionOutputStruct& output, const QV_TaskSettingBase& setting, int fallbackCount);

// Runs one section tree on regions. The processors of one work item form a chain.
class QVSectionProcessorBase {
 public:
  QVSectionProcessorBase(const QV_TaskSettingBase& setting, QVParameterTreeView view, SectionStopQuery stopQuery)
      : m_setting(setting), m_view(std::move(view)), m_stopQuery(stopQuery) {}
  virtual ~QVSectionProcessorBase() = default;

  // Gives a status. `removeNodeData` drops the region's intermediate data afterwards.
  virtual int ExecuteSection(const QVRef<QVRegionObject>& region, QVRef<SectionResultUnitBase>& result,
                             SectionOutputStruct& output, bool removeNodeData) = 0;

  QVSectionProcessorBase* GetNextProcessor() const { return m_next; }
  void SetNextProcessor(QVSectionProcessorBase* next) { m_next = next; }

  bool IsStopRequested(SectionOutputStruct& output, int fallbackCount) const {
    return m_stopQuery && m_stopQuery(output, m_setting, fallbackCount);
  }

 protected:
  const QV_TaskSettingBase& GetTaskSetting() const { return m_setting; }
  const QVParameterTreeView& GetTreeView() const { return m_view; }
  const QVParameterTree& GetTree() const { return m_view.GetTree(); }
  const std::string& GetWorkMode() const { return m_view.GetWorkMode(); }

  std::string CalcSectionUnitHashId(const QVRegionObject& region) const;
  // Hands the section's result to the receivers that observe its type.
  void DeliverSectionResult(QVUnitBase& unit) const;

 private:
  const QV_TaskSettingBase& m_setting;
  QVParameterTreeView m_view;
  SectionStopQuery m_stopQuery;
  QVSectionProcessorBase* m_next = nullptr;
};

// Proposes the whole region as the one place to look.
class RoiPredetectionSectionProcessor final : public QVSectionProcessorBase {
 public:
  using QVSectionProcessorBase::QVSectionProcessorBase;

  int ExecuteSection(const QVRef<QVRegionObject>& region, QVRef<SectionResultUnitBase>& result,
                     SectionOutputStruct& output, bool removeNodeData) override;
};

// Identifies what one section of one task makes of a region.
std::string CalcTaskUnitHashId(const QVRegionObject& region, const std::string& targetName, const std::string& taskName,
                               SectionType section);

}  // namespace quorvex
