#include "platform/params/key_table.h"

#include <json/reader.h>

#include <algorithm>
#include <utility>

#include "platform/core/log.h"
#include "platform/params/barcode_format_setting.h"

namespace quorvex {
namespace {

// Each thread reads its own template.
thread_local std::vector<std::string> t_templatePath;
thread_local UnknownKeyRecord* t_unknownKeys = nullptr;

std::string TemplatePathTo(const std::string& name) {
  std::string path;
  for (const std::string& step : t_templatePath) path += (path.empty() || step.starts_with('[') ? "" : ".") + step;
  return path.empty() ? name : path + "." + name;
}

bool IsEmptyValue(const Json::Value& value) { return value.empty() || (value.isString() && value.asString().empty()); }

ParameterStatus ReadInt(const Json::Value& json, int& value, int min, int max) {
  if (!json.isIntegral()) return {kJsonTypeInvalid};
  if (!json.isInt()) return {kValueOutOfRange};
  return {CommonIntSetter(value, json.asInt(), min, max)};
}

// The key's value in a form that, read over the reference's, gives it back: null and left-out members change nothing.
Json::Value WriteOver(const KeyTable::Key& key, const KeyTable::Key& reference, bool writeAll) {
  const Json::Value inherited = reference.write(false);
  const Json::Value value = key.write(writeAll || (inherited.isObject() && !inherited.empty()));
  return value.isNull() && !inherited.empty() && key.output == KeyTable::Output::WhenChanged
             ? Json::Value(Json::arrayValue)
             : value;
}

// Points a refused list of formats at its first name that is refused alone. Kept beyond the key itself: the format
// setting refuses the whole list with one code, and in a list of a dozen names the path and value of the bad one are
// what lets the template's author find it, as every other refused list element is reported.
ParameterStatus WithRefusedFormat(const ParameterStatus& status, const Json::Value& names) {
  if (!status.path.empty() || !names.isArray()) return status;
  for (Json::ArrayIndex index = 0; index < names.size(); ++index) {
    const std::string name = names[index].asString();
    QV_BarcodeFormatSetting alone;
    if (alone.SetBarcodeFormats(std::span(&name, 1)) != kOk) {
      return status.WithValue(names[index]).UnderElement(index);
    }
  }
  return status;
}

}  // namespace

TemplatePathStep::TemplatePathStep(std::string step) { t_templatePath.push_back(std::move(step)); }

TemplatePathStep::~TemplatePathStep() { t_templatePath.pop_back(); }

UnknownKeyRecord::UnknownKeyRecord() : m_before(std::exchange(t_unknownKeys, this)) {}

UnknownKeyRecord::~UnknownKeyRecord() { t_unknownKeys = m_before; }

// A setting that builds on a base is read more than once; its keys are recorded once.
void UnknownKeyRecord::Add(std::string path) {
  if (std::ranges::find(m_paths, path) == m_paths.end()) m_paths.push_back(std::move(path));
}

ParameterStatus ParseJson(std::string_view text, Json::Value& document) {
  Json::CharReaderBuilder builder;
  builder["failIfExtra"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    if (reader->parse(text.data(), text.data() + text.size(), &document, &errors)) return {};
  } catch (const Json::Exception& error) {  // nesting too deep
    errors = error.what();
  }
  return {kJsonParseFailed, "", errors};
}

int CommonIntSetter(int& member, int value, int min, int max) {
  if (value < min || value > max) return kValueOutOfRange;
  member = value;
  return kOk;
}

ParameterStatus ForEachElement(const Json::Value& array, const KeyTable::Reader& read) {
  if (!array.isArray()) return {kJsonTypeInvalid};
  for (Json::ArrayIndex index = 0; index < array.size(); ++index) {
    const TemplatePathStep step(Bracketed(index));
    const ParameterStatus status = read(array[index]);
    if (status.Failed()) return status.WithValue(array[index]).UnderElement(index);
  }
  return {};
}

ParameterStatus ReadValue(const Json::Value& json, std::string& text) {
  if (!json.isString()) return {kJsonTypeInvalid};
  text = json.asString();
  return {};
}

KeyTable::Key& KeyTable::Bind(const char* name, Reader read, Writer write) {
  return m_keys.emplace_back(Key{name, std::move(read), std::move(write)});
}

KeyTable::Key& KeyTable::BindInt(const char* name, int& member, int min, int max) {
  return Bind(
      name, [&member, min, max](const Json::Value& json) { return ReadInt(json, member, min, max); },
      [&member](bool) { return Json::Value(member); });
}

KeyTable::Key& KeyTable::BindFlag(const char* name, bool& member) {
  const auto read = [&member](const Json::Value& json) {
    int value = member;
    ParameterStatus status = ReadInt(json, value, 0, 1);
    member = value != 0;
    return status;
  };
  return Bind(name, read, [&member](bool) { return Json::Value(member ? 1 : 0); });
}

KeyTable::Key& KeyTable::BindString(const char* name, std::string& member) {
  return Bind(
      name, [&member](const Json::Value& json) { return ReadValue(json, member); },
      [&member](bool) { return Json::Value(member); });
}

KeyTable::Key& KeyTable::BindFormats(const char* name, uint64_t& member) {
  const auto read = [&member](const Json::Value& json) {
    std::vector<std::string> names;
    QV_BarcodeFormatSetting formats(member);
    ParameterStatus status = ReadModeArray(json, {}, names);
    if (!status.Failed()) status.code = formats.SetBarcodeFormats(names);
    member = formats.GetBarcodeFormatIds();
    return status.Failed() ? WithRefusedFormat(status, json) : status;
  };
  return Bind(name, read, [&member](bool writeAll) {
    return WriteModeArray(QV_BarcodeFormatSetting(member).GetFormatStrArray(), {}, writeAll);
  });
}

bool KeyTable::Knows(const std::string& name) const {
  return std::ranges::any_of(
      m_keys, [&](const Key& key) { return name == key.name || (key.olderName && name == key.olderName); });
}

ParameterStatus KeyTable::Read(const Json::Value& object) const {
  if (!object.isObject()) return {kJsonTypeInvalid};
  for (const std::string& name : object.getMemberNames()) {
    if (Knows(name)) continue;
    const std::string path = TemplatePathTo(name);
    QVLog::WriteTextLog(1, "Template key \"%s\" is unknown and ignored.", path.c_str());
    if (t_unknownKeys) t_unknownKeys->Add(path);
  }
  for (const Key& key : m_keys) {
    const char* name = key.olderName && !object.isMember(key.name) ? key.olderName : key.name;
    if (object[name].isNull()) continue;
    const TemplatePathStep step(name);
    const ParameterStatus status = key.read(object[name]);
    if (status.Failed()) return status.WithValue(object[name]).Under(name);
  }
  for (const auto& check : m_checks) {
    ParameterStatus status = check();
    if (status.Failed()) return status;
  }
  return {};
}

Json::Value KeyTable::Write(const KeyTable& reference, bool writeAll) const {
  Json::Value object(Json::objectValue);
  for (size_t index = 0; index < m_keys.size(); ++index) {
    const Key& key = m_keys[index];
    const bool given = key.isGiven && key.isGiven();
    // A key is changed when its whole write-back differs from the reference's. For a list that compares the counts
    // and then each element by the keys it binds, which serves as the element comparison: a complement mode binds
    // only its mode, so only the modes count. That comparison is `ModeListsDiffer`, folded in here.
    if (key.output == Output::WhenChanged && !writeAll && !given &&
        key.write(true) == reference.m_keys[index].write(true))
      continue;
    Json::Value value = WriteOver(key, reference.m_keys[index], writeAll);
    if (key.output != Output::WhenNotEmpty || !IsEmptyValue(value)) object[key.name] = std::move(value);
  }
  return object;
}

}  // namespace quorvex
