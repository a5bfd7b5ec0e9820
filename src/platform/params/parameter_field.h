#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/ref.h"

namespace Json {
class Value;
}

namespace quorvex {

class KeyTable;

// The outcome of reading a piece of a template. An error gathers its JSON path on the way up. It is handed back
// rather than recorded on the setting: reading stops at the first error, so there is only ever one to keep, and each
// holder on the way up puts its key or element index in front of the path instead of merging a child's record.
// `MergeError` is thus `Under` and `UnderElement`: the child's status is returned with the holder's step in front.
struct [[nodiscard]] ParameterStatus {
  int code = 0;
  std::string path{};
  std::string message{};
  // The refused value as JSON text, taken where the error arose; empty for an object or a list that holds more.
  std::optional<std::string> value{};

  bool Failed() const { return code != 0; }
  // The same outcome as seen from the object or array that holds the piece.
  ParameterStatus Under(std::string_view key) const;
  ParameterStatus UnderElement(size_t index) const;
  // Notes `json` as the refused value, unless a value is noted already.
  ParameterStatus WithValue(const Json::Value& json) const;
};

// A name that a template refers to but does not define.
ParameterStatus InvalidName(const std::string& name);

// Base of the settings that are shared by reference: templates, tasks, sections, stages and the like.
// Small settings (modes, ranges) are plain values with a free `BindSetter` instead.
class QV_ParameterFieldBase : public QVObjectBase {
 public:
  static constexpr char NameKey[] = "Name";
  static constexpr char ModeKey[] = "Mode";

  // Lists the keys of the setting, once, for both reading and writing.
  virtual void BindSetter(KeyTable& keys) = 0;

  // Reads the keys that `object` holds; the others keep their values.
  ParameterStatus ReadJson(const Json::Value& object);
  // Writes every key, or only those that differ from what the setting would have without them.
  Json::Value GetJsonValue(bool writeAll) const;

 protected:
  // The setting as it is before any of its own keys is read. Write-back compares each key with it, which is what
  // `SetOutputFlag` and `GetOutputFlag` would otherwise record key by key, so no flag is kept.
  virtual QVRef<QV_ParameterFieldBase> GetReferenceSetting() const = 0;
};

// An element of one of the option arrays of a template file.
class QV_NamedParameter : public QV_ParameterFieldBase {
 public:
  void BindSetter(KeyTable& keys) override;

  const std::string& GetName() const { return m_name; }
  void SetName(std::string name) { m_name = std::move(name); }
  // The position in the option array; -1 for a setting made in code.
  int GetIndex() const { return m_index; }
  void SetIndex(int index) { m_index = index; }

 private:
  std::string m_name;
  int m_index = -1;
};

// A setting that may start from the values of another element of its option array.
class QV_ParaWithBaseName : public QV_NamedParameter {
 public:
  const QVRef<QV_ParaWithBaseName>& GetBaseSetting() const { return m_baseSetting; }
  void SetBaseSetting(QVRef<QV_ParaWithBaseName> base) { m_baseSetting = std::move(base); }

 protected:
  // `SetBaseName` and `GetBaseName` have no functions of their own: the name is a key bound here, read and written
  // through the key table like any other.
  void BindBaseName(KeyTable& keys, const char* key);

 private:
  std::string m_baseName;
  QVRef<QV_ParaWithBaseName> m_baseSetting;
};

}  // namespace quorvex
