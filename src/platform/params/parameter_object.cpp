#include "platform/params/parameter_object.h"

#include <json/writer.h>

#include <algorithm>
#include <set>

#include "platform/core/log.h"
#include "platform/params/image_parameter.h"
#include "platform/params/key_table.h"
#include "platform/params/model_folder.h"

namespace quorvex {
namespace {

constexpr const char* NameKey = QV_ParameterFieldBase::NameKey;

}  // namespace

// Reads elements of one option array by name, each after the bases that it builds on.
class QV_QPWParameter::OptionReader {
 public:
  OptionReader(QV_QPWParameter& owner, const ParameterFactory& factory, const char* optionsKey, const char* baseNameKey)
      : m_owner(owner),
        m_array(std::as_const(*owner.m_document)[optionsKey]),
        m_factory(factory),
        m_optionsKey(optionsKey),
        m_baseNameKey(baseNameKey) {}

  ParameterStatus Read(std::span<const std::string> names) {
    // A file without this array names nothing here; what it wants is found missing where it is used.
    if (m_array.isNull()) return {};
    if (!m_array.isArray()) return ParameterStatus{kJsonTypeInvalid}.Under(m_optionsKey);
    if (names.empty()) return {};
    IndexArray();
    // Only what the array defines counts: a setting made in code does not stand in for a name the file wants.
    for (const std::string& name : names) {
      if (!m_indexByName.contains(name)) return InvalidName(name);
    }
    ParameterStatus status;
    for (const std::string& name : std::set(names.begin(), names.end())) {
      status = ReadElement(name);
      // Any non-zero status stops here, the ignored-element warning too: no setting's read gives that warning (what a
      // template holds in excess is logged and skipped), so there is none that could be let through.
      if (status.Failed()) return status.Under(m_optionsKey);
    }
    return {};
  }

 private:
  // This limit is ours: each base is read before the setting that builds on it, one call deeper, and each setting
  // reads again every base of its chain, so a chain longer than this is refused as a loop would be rather than run
  // the stack out or take time that grows with the square of its length.
  static constexpr size_t kMaxBaseDepth = 64;

  // Of two elements with one name, the later one counts.
  // An element whose name is not a text is left out, rather than indexed under the text of its value: a number or
  // a list under the name key names nothing that a template can ask for, and a list has no text at all. Every named
  // element is indexed, not only the wanted ones, since a base that nothing names directly must be found as well.
  void IndexArray() {
    for (Json::ArrayIndex index = 0; index < m_array.size(); ++index) {
      const Json::Value& element = m_array[index];
      if (element.isObject() && element[NameKey].isString()) {
        m_indexByName[element[NameKey].asString()] = static_cast<int>(index);
      }
    }
  }

  // A base may also be a setting made in code.
  bool BaseExists(const std::string& name) const { return m_indexByName.contains(name) || Find(name); }

  QVRef<QV_ParaWithBaseName> Find(const std::string& name) const {
    return DynamicRefCast<QV_ParaWithBaseName>(m_owner.GetParameter(m_optionsKey, name));
  }

  ParameterStatus ReadElement(const std::string& name) {
    const auto entry = m_indexByName.find(name);
    const QVRef<QV_ParaWithBaseName> existing = Find(name);
    if (entry == m_indexByName.end() || (existing && existing->GetIndex() >= 0)) return {};

    const int index = entry->second;
    const QVRef<QV_ParaWithBaseName> setting = m_factory();
    ParameterStatus status = ReadBase(name, index, *setting);
    if (status.Failed()) return status;
    const TemplatePathStep options(m_optionsKey);
    const TemplatePathStep element(Bracketed(index));
    status = setting->ReadJson(m_array[index]);
    if (status.Failed()) return status.UnderElement(index);
    setting->SetIndex(index);
    m_owner.AddParameter(setting, m_optionsKey);
    return {};
  }

  ParameterStatus ReadBase(const std::string& name, int index, QV_ParaWithBaseName& setting) {
    const Json::Value& json = m_array[index][m_baseNameKey];
    const std::string baseName = json.isString() ? json.asString() : "";
    if (baseName.empty()) return {};
    const bool loops =
        baseName == name || m_waitingForBase.contains(baseName) || m_waitingForBase.size() >= kMaxBaseDepth;
    if (loops || !BaseExists(baseName)) return InvalidName(baseName).Under(m_baseNameKey).UnderElement(index);

    m_waitingForBase.insert(name);
    const ParameterStatus status = ReadElement(baseName);
    m_waitingForBase.erase(name);
    if (status.Failed()) return status;
    setting.SetBaseSetting(Find(baseName));
    return Inherit(setting);
  }

  // Gives the setting its base's values, by reading into it what each setting of the chain was read from.
  ParameterStatus Inherit(QV_ParaWithBaseName& setting) const {
    std::vector<const QV_ParaWithBaseName*> chain;
    for (auto* base = setting.GetBaseSetting().get(); base; base = base->GetBaseSetting().get()) chain.push_back(base);
    for (auto base = chain.rbegin(); base != chain.rend(); ++base) {
      const int index = (*base)->GetIndex();
      const TemplatePathStep options(m_optionsKey);
      const TemplatePathStep element(Bracketed(index));
      ParameterStatus status = setting.ReadJson(index >= 0 ? m_array[index] : (*base)->GetJsonValue(false));
      if (status.Failed()) return status;
    }
    return {};
  }

  QV_QPWParameter& m_owner;
  const Json::Value& m_array;
  const ParameterFactory& m_factory;
  const char* m_optionsKey;
  const char* m_baseNameKey;
  std::map<std::string, int> m_indexByName;
  std::set<std::string> m_waitingForBase;
};

QV_QPWParameter::QV_QPWParameter() : m_document(std::make_unique<Json::Value>()) {}

QV_QPWParameter::~QV_QPWParameter() = default;

int QV_QPWParameter::InitParameterFromString(std::string_view text) {
  m_error = {};
  m_globalParameter = {};
  m_settings.clear();
  m_models.clear();
  const auto defaultTarget = MakeRef<QV_TargetROIDef>();
  defaultTarget->SetName(QV_TargetROIDef::kDefaultName);
  AddParameter(defaultTarget, QV_TargetROIDef::kOptionsKey);

  ParameterStatus status = ReadDocument(text);
  if (!m_document->isObject()) *m_document = Json::Value();
  if (!status.Failed()) status = LoadModels();
  return HandleError(status);
}

template <class Setting>
void QV_QPWParameter::BindOptionArray(KeyTable& keys) {
  const auto read = [this](const Json::Value& array) {
    int index = 0;
    return ForEachElement(array, [&](const Json::Value& object) -> ParameterStatus {
      const auto setting = MakeRef<Setting>();
      setting->SetIndex(index++);
      ParameterStatus status = setting->ReadJson(object);
      if (status.Failed()) return status;
      if (setting->GetName().empty()) return {kJsonValueInvalid, NameKey, "A name is needed."};
      AddParameter(setting, Setting::kOptionsKey);
      return {};
    });
  };
  keys.Bind(Setting::kOptionsKey, read, nullptr);
}

ParameterStatus QV_QPWParameter::ReadDocument(std::string_view text) {
  ParameterStatus status = ParseJson(text, *m_document);
  if (status.Failed()) return status;

  KeyTable keys;
  keys.BindObject(GlobalParameterKey, m_globalParameter);
  BindOptionArray<QV_ImageParameter>(keys);
  BindOptionArray<QV_TargetROIDef>(keys);
  BindOptionArray<QV_PixweaveSetting>(keys);
  for (const char* readOnDemand : {BarcodeReaderTaskSettingOptionsKey, BarcodeFormatSpecificationOptionsKey}) {
    keys.Bind(
        readOnDemand, [](const Json::Value&) { return ParameterStatus{}; }, nullptr);
  }
  keys.AddCheck([this] { return CheckTemplates(); });
  return keys.Read(*m_document);
}

ParameterStatus QV_QPWParameter::LoadModels() {
  const std::string folder = ResolveModelFolder(m_globalParameter.modelFolder);
  if (folder.empty()) return {};
  ModelFolderContents contents = LoadModelFolder(folder);
  m_models = std::move(contents.models);
  return contents.status;
}

ParameterStatus QV_QPWParameter::CheckTemplates() const {
  for (const auto& setting : GetSettings(PixweaveTemplatesKey)) {
    const std::vector<std::string>& names = DynamicRefCast<QV_PixweaveSetting>(setting)->targetROIDefNames;
    for (size_t index = 0; index < names.size(); ++index) {
      if (GetParameter<QV_TargetROIDef>(names[index])) continue;
      const ParameterStatus status = InvalidName(names[index]).UnderElement(index);
      return status.Under(QV_PixweaveSetting::TargetROIDefNamesKey)
          .UnderElement(setting->GetIndex())
          .Under(PixweaveTemplatesKey);
    }
  }
  return {};
}

QUORVEX_API std::string QV_QPWParameter::OutputParameterToString(bool writeAll) const {
  Json::Value document(Json::objectValue);
  const Json::Value global = WriteValue(m_globalParameter, {}, writeAll);
  if (!global.empty()) document[GlobalParameterKey] = global;
  for (const auto& [optionsKey, group] : m_settings) {
    for (const auto& setting : group.settings) {
      const auto target = DynamicRefCast<QV_TargetROIDef>(setting);
      if (!target || !target->IsDefault()) document[optionsKey].append(setting->GetJsonValue(writeAll));
    }
  }
  return Json::writeString(Json::StreamWriterBuilder(), document);
}

std::string QV_QPWParameter::GetErrorString() const {
  std::string text = m_error.message.empty() ? QC_GetErrorString(m_error.code) : m_error.message;
  if (m_error.value && !m_error.value->empty()) text += " The value: " + *m_error.value;
  return m_error.path.empty() ? text : m_error.path + ": " + text;
}

int QV_QPWParameter::HandleError(const ParameterStatus& status) {
  if (status.Failed() && !m_error.Failed()) {
    m_error = status;
    QVLog::WriteTextLog(1, "Template error %d, %s", status.code, GetErrorString().c_str());
  }
  return status.code;
}

const QV_QPWParameter::SettingList& QV_QPWParameter::GetSettings(std::string_view optionsKey) const {
  static const SettingList kNone;
  const auto settings = m_settings.find(optionsKey);
  return settings == m_settings.end() ? kNone : settings->second.settings;
}

QVRef<QV_NamedParameter> QV_QPWParameter::GetParameter(std::string_view optionsKey, std::string_view name) const {
  const auto group = m_settings.find(optionsKey);
  if (group == m_settings.end()) return nullptr;
  const auto position = group->second.positionByName.find(std::string(name));
  return position == group->second.positionByName.end() ? nullptr : group->second.settings[position->second];
}

void QV_QPWParameter::AddParameter(QVRef<QV_NamedParameter> setting, std::string_view optionsKey) {
  SettingGroup& group = m_settings[std::string(optionsKey)];
  const auto [position, isNew] = group.positionByName.try_emplace(setting->GetName(), group.settings.size());
  if (isNew) {
    group.settings.push_back(std::move(setting));
  } else {
    m_replaced.push_back(std::exchange(group.settings[position->second], std::move(setting)));
  }
}

int QV_QPWParameter::ReadOptions(std::span<const std::string> names, const ParameterFactory& factory,
                                 const char* optionsKey, const char* baseNameKey) {
  return HandleError(OptionReader(*this, factory, optionsKey, baseNameKey).Read(names));
}

bool QV_QPWParameter::DefinesOption(const char* optionsKey, std::string_view name) const {
  const Json::Value& array = std::as_const(*m_document)[optionsKey];
  if (!array.isArray()) return false;
  return std::ranges::any_of(array, [name](const Json::Value& element) {
    return element.isObject() && element[NameKey].isString() && element[NameKey].asString() == name;
  });
}

void QV_QPWParameter::CreateDefaultImageParameter(TaskType type) {
  const char* name = QV_ImageParameter::GetDefaultName(type);
  if (GetParameter<QV_ImageParameter>(name)) return;
  const auto imageParameter = MakeRef<QV_ImageParameter>();
  imageParameter->SetName(name);
  AddParameter(imageParameter, QV_ImageParameter::kOptionsKey);
}

std::string QV_QPWParameter::GetFirstQPWName() const {
  const SettingList& templates = GetSettings(PixweaveTemplatesKey);
  return templates.empty() ? "" : templates.front()->GetName();
}

std::vector<QVRef<QV_TargetROIDef>> QV_QPWParameter::GetTargetROIDefArray() const {
  std::vector<QVRef<QV_TargetROIDef>> targets;
  for (const auto& setting : GetSettings(QV_TargetROIDef::kOptionsKey)) {
    targets.push_back(DynamicRefCast<QV_TargetROIDef>(setting));
  }
  return targets;
}

std::vector<QVRef<QV_TargetROIDef>> QV_QPWParameter::GetRelatedTargetROIDefs(std::string_view templateName) const {
  const bool wantsAll = templateName == kEveryTemplate;
  std::set<std::string> names;
  for (const auto& setting : GetSettings(PixweaveTemplatesKey)) {
    if (!wantsAll && setting->GetName() != templateName) continue;
    const std::vector<std::string>& own = DynamicRefCast<QV_PixweaveSetting>(setting)->targetROIDefNames;
    names.insert(own.begin(), own.end());
    if (own.empty()) names.insert(QV_TargetROIDef::kDefaultName);
  }
  std::vector<QVRef<QV_TargetROIDef>> targets;
  for (const auto& setting : GetSettings(QV_TargetROIDef::kOptionsKey)) {
    const auto target = DynamicRefCast<QV_TargetROIDef>(setting);
    if (names.contains(target->GetName()) || (wantsAll && !target->IsDefault())) targets.push_back(target);
  }
  return targets;
}

std::vector<std::string> QV_QPWParameter::GetTaskNames(TaskType, std::string_view templateName) const {
  std::vector<std::string> names;
  for (const auto& target : GetRelatedTargetROIDefs(templateName)) {
    for (const std::string& name : target->taskNames) {
      if (std::ranges::find(names, name) == names.end()) names.push_back(name);
    }
  }
  return names;
}

std::vector<QVRef<QV_TaskSettingBase>> QV_QPWParameter::GetTaskSettings(std::string_view templateName,
                                                                        TaskType type) const {
  std::vector<QVRef<QV_TaskSettingBase>> tasks;
  for (const std::string& name : GetTaskNames(type, templateName)) {
    auto task = DynamicRefCast<QV_TaskSettingBase>(GetParameter(BarcodeReaderTaskSettingOptionsKey, name));
    if (task) tasks.push_back(std::move(task));
  }
  return tasks;
}

QVRef<QV_ModelObject> QV_QPWParameter::GetModel(const std::string& name) const {
  const auto model = m_models.find(name);
  return model == m_models.end() ? nullptr : model->second;
}

}  // namespace quorvex
