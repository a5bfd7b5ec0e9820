/*
 * Holds a task's sections and thread limit and moves them between JSON and objects. BindSetter
 * ties the keys to the fields; for the section array, ReadSection turns an element into a section
 * and stores it in m_sections, where GetSection finds it by type. The pointer that GetSection
 * gives is borrowed from that list, so replacing the section can leave it dangling.
 */
#include "platform/params/task_setting_base.h"

#include <algorithm>

#include "platform/params/key_table.h"
#include "platform/params/parameter_object.h"

namespace quorvex {
namespace {

constexpr int kMaxThreads = 256;

}  // namespace

void BindSetter(KeyTable& keys, QV_GlobalParameter& setting) {
  keys.BindInt("ImageDimension", setting.imageDimension, 0);
  keys.BindString("ModelFolder", setting.modelFolder);
}

int QV_TaskSettingBase::SetMaxThreadsInOneTask(int count) {
  return CommonIntSetter(m_maxThreads, count, 1, kMaxThreads);
}

QV_SectionBase* QV_TaskSettingBase::GetSection(SectionType type) const {
  const auto section = std::ranges::find(m_sections, type, &QV_SectionBase::GetSection);
  return section == m_sections.end() ? nullptr : section->get();
}

QV_GlobalParameter QV_TaskSettingBase::GetGlobalParameter() const {
  // Without a parameter object the caller still gets usable settings: a dimension of 64 and an
  // empty folder.
  return m_parameters ? m_parameters->GetGlobalParameter() : QV_GlobalParameter{};
}

QV_ImageParameter* QV_TaskSettingBase::GetImageParaForSimplifiedSetting() const {
  if (m_sections.empty()) return nullptr;
  QV_ImageParameter* first = m_sections.front()->GetImageParameter();
  // Compares addresses, so equal values in two separate objects count as different.
  const auto sharesFirst = [first](const auto& section) { return section->GetImageParameter() == first; };
  return std::ranges::all_of(m_sections, sharesFirst) ? first : nullptr;
}

// A section that the template gives starts from the defaults and replaces the task's section of that type.
ParameterStatus QV_TaskSettingBase::ReadSection(const Json::Value& object) {
  SectionType type{};
  ParameterStatus status = ReadKind(object, QV_SectionBase::SectionKey, type);
  if (status.Failed()) return status;
  // Filled completely before the list is touched, so a failed read leaves the old section in
  // place.
  QVRef<QV_SectionBase> section = CreateSection(type);
  status = section->ReadJson(object);
  if (status.Failed()) return status;
  // A known type keeps its position and a new one goes to the end; of two elements with one type,
  // the later wins.
  const auto old = std::ranges::find(m_sections, type, &QV_SectionBase::GetSection);
  (old == m_sections.end() ? m_sections.emplace_back() : *old) = std::move(section);
  return {};
}

void QV_TaskSettingBase::BindSetter(KeyTable& keys) {
  QV_NamedParameter::BindSetter(keys);
  keys.BindInt("MaxThreadsInOneTask", m_maxThreads, 1, kMaxThreads);
  const auto read = [this](const Json::Value& array) {
    return ForEachElement(array, [this](const Json::Value& object) { return ReadSection(object); });
  };
  keys.Bind(SectionArrayKey, read, [this](bool writeAll) {
    Json::Value array;
    for (const auto& section : m_sections) array.append(section->GetJsonValue(writeAll));
    return array;
  });
}

}  // namespace quorvex
