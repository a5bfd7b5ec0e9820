#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/params/model_setting.h"
#include "platform/params/parameter_field.h"
#include "platform/params/task_setting_base.h"
#include "platform/params/template_setting.h"

namespace quorvex {

// A parsed template file, and the owner of every setting made from it. Parsing reads the templates, the target
// definitions and the image parameters; the module that runs a kind of task adds that kind's settings afterwards.
// Each class of setting names its option array in a constant `kOptionsKey`.
class QV_QPWParameter : public QVObjectBase {
 public:
  static constexpr char GlobalParameterKey[] = "GlobalParameter";
  static constexpr const char* PixweaveTemplatesKey = QV_PixweaveSetting::kOptionsKey;
  static constexpr char BarcodeReaderTaskSettingOptionsKey[] = "BarcodeReaderTaskSettingOptions";
  static constexpr char BarcodeFormatSpecificationOptionsKey[] = "BarcodeFormatSpecificationOptions";
  // As a template name, stands for all templates.
  static constexpr char kEveryTemplate[] = "*";

  // Stands for `ParameterFactoryBase` and its `CreateParameter`: a factory is any callable that makes a setting
  // with its defaults, so a class per kind of setting would only wrap one call.
  using ParameterFactory = std::function<QVRef<QV_ParaWithBaseName>()>;

  QUORVEX_API QV_QPWParameter();
  ~QV_QPWParameter() override;

  QUORVEX_API int InitParameterFromString(std::string_view text);
  // The template file for the settings read so far, with every key or only those that differ from their defaults.
  std::string OutputParameterToString(bool writeAll) const;

  // The first error met, and its text with the JSON path.
  int GetErrorCode() const { return m_error.code; }
  QUORVEX_API std::string GetErrorString() const;
  // Records and logs a failed status, and returns its code.
  int HandleError(const ParameterStatus& status);

  QVRef<QV_NamedParameter> GetParameter(std::string_view optionsKey, std::string_view name) const;
  // Null when there is no setting of that name and class.
  template <class Setting>
  QVRef<Setting> GetParameter(std::string_view name) const {
    return DynamicRefCast<Setting>(GetParameter(Setting::kOptionsKey, name));
  }
  // Adds a setting, or replaces the one of the same name.
  void AddParameter(QVRef<QV_NamedParameter> setting, std::string_view optionsKey);
  // Reads the named elements of an option array, and the bases they build on, unless they are read already.
  // `ReadTaskSettingOptions` and `ReadFormatSpecificationOptions` are this one function: they differ only in the
  // option array, which the key names, and in the factory.
  int ReadOptions(std::span<const std::string> names, const ParameterFactory& factory, const char* optionsKey,
                  const char* baseNameKey);
  void CreateDefaultImageParameter(TaskType type);
  // True when the file's option array holds an element of that name.
  bool DefinesOption(const char* optionsKey, std::string_view name) const;

  const QV_GlobalParameter& GetGlobalParameter() const { return m_globalParameter; }
  // Empty when there is no template.
  std::string GetFirstQPWName() const;
  // Every target definition, the default one first.
  std::vector<QVRef<QV_TargetROIDef>> GetTargetROIDefArray() const;
  std::vector<QVRef<QV_TargetROIDef>> GetRelatedTargetROIDefs(std::string_view templateName) const;
  std::vector<std::string> GetTaskNames(TaskType type, std::string_view templateName) const;
  std::vector<QVRef<QV_TaskSettingBase>> GetTaskSettings(std::string_view templateName, TaskType type) const;

  // The neural models that mode settings may name, read with the template. The library ships none.
  void AddModel(std::string name, QVRef<QV_ModelObject> model) { m_models[std::move(name)] = std::move(model); }
  QVRef<QV_ModelObject> GetModel(const std::string& name) const;

 private:
  class OptionReader;
  using SettingList = std::vector<QVRef<QV_NamedParameter>>;
  // The settings of one option array in the order they were added, and where each name stands among them.
  struct SettingGroup {
    SettingList settings;
    std::unordered_map<std::string, std::size_t> positionByName;
  };

  ParameterStatus ReadDocument(std::string_view text);
  template <class Setting>
  void BindOptionArray(KeyTable& keys);
  ParameterStatus CheckTemplates() const;
  // The models of the folder that the template or the environment names.
  ParameterStatus LoadModels();
  const SettingList& GetSettings(std::string_view optionsKey) const;

  std::unique_ptr<Json::Value> m_document;
  ParameterStatus m_error;
  QV_GlobalParameter m_globalParameter;
  std::map<std::string, SettingGroup, std::less<>> m_settings;
  SettingList m_replaced;  // kept alive for the tasks that still point at them
  std::map<std::string, QVRef<QV_ModelObject>> m_models;
};

}  // namespace quorvex
