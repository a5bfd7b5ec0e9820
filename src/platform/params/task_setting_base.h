#pragma once

#include <string>
#include <vector>

#include "platform/params/parameter_field.h"
#include "platform/params/section_setting.h"

namespace quorvex {

class QV_ImageParameter;
class QV_QPWParameter;

// Settings that hold for every template of a file.
struct QV_GlobalParameter {
  // No image is enlarged beyond this many million pixels; 0 lifts the limit.
  int imageDimension = 64;
  // Where the neural models are; empty for the folder that the environment names, if any.
  std::string modelFolder;

  int GetImageDimension() const { return imageDimension; }
};
void BindSetter(KeyTable& keys, QV_GlobalParameter& setting);

// What every kind of task has: sections and a thread limit. It must not outlive its parameter object.
class QV_TaskSettingBase : public QV_ParaWithBaseName {
 public:
  static constexpr char SectionArrayKey[] = "SectionArray";

  // `GetMaxThreadNumInOneTask` is this getter: the limit is the setting's, and the decoders read it from there instead
  // of from the task object.
  int GetMaxThreadsInOneTask() const { return m_maxThreads; }
  int SetMaxThreadsInOneTask(int count);

  const std::vector<QVRef<QV_SectionBase>>& GetSections() const { return m_sections; }
  void SetSections(std::vector<QVRef<QV_SectionBase>> sections) { m_sections = std::move(sections); }
  QV_SectionBase* GetSection(SectionType type) const;
  // The one operation of the task kinds that is virtual here. The simplified-settings pair and the name and model
  // lists are plain members of the barcode reader task, the only kind there is: nothing calls them through this base.
  virtual QVRef<QV_SectionBase> CreateSection(SectionType type) const = 0;

  // The stage as the given section sees it; null when either is missing.
  template <class Stage>
  Stage* GetStage(SectionType sectionType) const {
    const QV_SectionBase* section = GetSection(sectionType);
    return section ? section->GetStage<Stage>() : nullptr;
  }

  const QV_QPWParameter* GetQPWParameter() const { return m_parameters; }
  QV_GlobalParameter GetGlobalParameter() const;
  // The image parameter that all sections share; null when they name different ones.
  QV_ImageParameter* GetImageParaForSimplifiedSetting() const;

  void BindSetter(KeyTable& keys) override;

 protected:
  explicit QV_TaskSettingBase(const QV_QPWParameter* parameters) : m_parameters(parameters) {}

 private:
  ParameterStatus ReadSection(const Json::Value& object);

  const QV_QPWParameter* m_parameters;
  int m_maxThreads = 1;
  std::vector<QVRef<QV_SectionBase>> m_sections;
};

}  // namespace quorvex
