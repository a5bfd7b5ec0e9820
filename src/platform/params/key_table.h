#pragma once

#include <json/value.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/status.h"
#include "platform/params/name_table.h"
#include "platform/params/parameter_field.h"

namespace quorvex {

// Parses a whole JSON document; extra text after it is an error.
ParameterStatus ParseJson(std::string_view text, Json::Value& document);

// The key texts are literals at the place each key is bound, or a `…Key` constant where several classes share one:
// there is no `SettingsKeyTable` of pointers, since a key's text is read only where it is bound.
// The keys of one setting, each tied to a member of that setting. A setting lists them in its `BindSetter`; reading,
// checking and writing back all follow from that list. A key that is missing or null leaves its member alone, and
// so does a value that is refused.
class KeyTable {
 public:
  using Reader = std::function<ParameterStatus(const Json::Value&)>;
  using Writer = std::function<Json::Value(bool writeAll)>;

  // When a key is written back.
  enum class Output { WhenChanged, Always, WhenNotEmpty };
  enum class EmptyList { Accepted, Refused };

  struct Key {
    const char* name;
    Reader read;
    Writer write;
    Output output = Output::WhenChanged;
    const char* olderName = nullptr;  // read when `name` is absent, never written
    // When it says so, the key is written even where its value is that of the twin setting.
    std::function<bool()> isGiven{};
  };

  // Keys are read in the order in which they are bound. The returned entry is valid until the next one is bound.
  // `Bind` also stands for `UpdateFunctionMap`: a key with a callable of its own (such as the margins object) is one
  // more entry here rather than a second map. `BindInt`, `BindString` and `BindArray` of texts are the typed binders
  // (`BindIntSetter`, `BindStringSetter`, `BindStringArraySetter`): each key is bound one at a time, with its member
  // and bounds, instead of being gathered into a map per value kind, as the order of binding is the order of reading.
  Key& Bind(const char* name, Reader read, Writer write);
  Key& BindInt(const char* name, int& member, int min, int max = INT_MAX);
  Key& BindFlag(const char* name, bool& member);  // 0 or 1
  Key& BindString(const char* name, std::string& member);
  Key& BindFormats(const char* name, uint64_t& member);
  template <class Enum>
  Key& BindEnum(const char* name, Enum& member);
  // The "Mode" key of a mode setting, and so the `SetMode` of each: the name is looked up in the enumeration's table
  // regardless of letter case and of blanks around it; an empty or unknown name is refused as out of range and leaves
  // the mode as it was. It is always written back, under the table's first name for a value the table lacks.
  template <class Enum>
  void BindMode(Enum& member);
  // A nested setting, whose write-back is compared with a default-constructed one.
  template <class Setting>
  Key& BindObject(const char* name, Setting& member);
  // A list of texts, enumerators or settings; a setting starts from `prototype` and is read over it.
  template <class Element>
  Key& BindArray(const char* name, std::vector<Element>& member, EmptyList empty, Element prototype = Element());
  // A list that is written as null until it is given.
  template <class Element>
  Key& BindOptionalArray(const char* name, std::optional<std::vector<Element>>& member);
  // A list that is handed to a setter, which returns a status.
  template <class Element, class Setter>
  Key& BindModeArraySetter(const char* name, const std::vector<Element>& member, Setter set,
                           Element prototype = Element());
  // A test across members, run after all keys are read. This is `CheckMembers`: a setting adds its checks while it
  // binds its keys, and the first failing one is the setting's status.
  void AddCheck(std::function<ParameterStatus()> check) { m_checks.push_back(std::move(check)); }

  // Stops at the first error. An unknown key is logged and ignored. This is `ReadAllMembers`: every bound key is
  // visited in binding order, and there is no list of excluded members, since a setting binds only what it reads.
  ParameterStatus Read(const Json::Value& object) const;
  // Without `writeAll`, leaves out the keys whose value is the same in `reference`, the table of a twin setting.
  // `UpdateJsonValue` and `UpdateJsonValueInner` are folded here: each key is written as it is met, so no JSON
  // value is kept on the setting between a change and the next write-back.
  Json::Value Write(const KeyTable& reference, bool writeAll) const;

 private:
  bool Knows(const std::string& name) const;

  std::vector<Key> m_keys;
  std::vector<std::function<ParameterStatus()>> m_checks;
};

// Marks the place in a template that the reads within its lifetime are at, so that the log can say where an unknown
// key stands. A step is a key, or an element index in brackets.
class TemplatePathStep {
 public:
  explicit TemplatePathStep(std::string step);
  TemplatePathStep(const TemplatePathStep&) = delete;
  TemplatePathStep& operator=(const TemplatePathStep&) = delete;
  ~TemplatePathStep();
};

// While one lives, gathers the JSON paths of the unknown keys that this thread's reads meet, each once, in the order
// met. A record made while another lives takes its place until it ends.
class UnknownKeyRecord {
 public:
  UnknownKeyRecord();
  UnknownKeyRecord(const UnknownKeyRecord&) = delete;
  UnknownKeyRecord& operator=(const UnknownKeyRecord&) = delete;
  ~UnknownKeyRecord();

  std::vector<std::string> TakePaths() { return std::move(m_paths); }

 private:
  friend class KeyTable;
  void Add(std::string path);

  std::vector<std::string> m_paths;
  UnknownKeyRecord* m_before;
};

// Stores a value that lies in min..max and refuses any other.
int CommonIntSetter(int& member, int value, int min, int max = INT_MAX);

// Calls `read` for each element of a JSON array, and stops at the first error. The error names the element's own
// path and value, so that the template's author finds the refused element among the others.
ParameterStatus ForEachElement(const Json::Value& array, const KeyTable::Reader& read);

// Conversions between JSON and the three kinds of element: texts, enumerators and value settings.

ParameterStatus ReadValue(const Json::Value& json, std::string& text);

template <class Value>
ParameterStatus ReadValue(const Json::Value& json, Value& value) {
  if constexpr (std::is_enum_v<Value>) {
    if (!json.isString()) return {kJsonTypeInvalid};
    const std::optional<Value> found = GetModeValueByName(NamesOf(value), json.asString());
    if (!found) return {kValueOutOfRange};
    value = *found;
    return {};
  } else {
    KeyTable keys;
    BindSetter(keys, value);
    return keys.Read(json);
  }
}

template <class Value>
Json::Value WriteValue(Value value, [[maybe_unused]] Value reference, [[maybe_unused]] bool writeAll) {
  if constexpr (std::is_same_v<Value, std::string>) {
    return value;
  } else if constexpr (std::is_enum_v<Value>) {
    return NameOf(value);
  } else {
    KeyTable keys;
    KeyTable referenceKeys;
    BindSetter(keys, value);
    BindSetter(referenceKeys, reference);
    return keys.Write(referenceKeys, writeAll);
  }
}

// Each element starts as a copy of the prototype. It is given no index of its own: nothing reads an element's position,
// and its errors are placed by the path. Any non-zero status of an element drops the whole list: no element reports
// the ignored-element warning (-10077), since what an element holds in excess is logged and skipped, so there is no
// warning that would let an element through.
template <class Element>
ParameterStatus ReadModeArray(const Json::Value& array, const Element& prototype, std::vector<Element>& list) {
  return ForEachElement(array, [&](const Json::Value& json) { return ReadValue(json, list.emplace_back(prototype)); });
}

// `UpdateModeArrayJsonValue`, under this name. An empty list is written as null. No element is left out for writing
// nothing: a mode setting always writes its mode and a range both bounds.
template <class Element>
Json::Value WriteModeArray(const std::vector<Element>& list, const Element& prototype, bool writeAll) {
  Json::Value array;
  for (const Element& element : list) array.append(WriteValue(element, prototype, writeAll));
  return array;
}

// Reads the name under `key`, by which an element of a stage or section array says what it is.
template <class Enum>
ParameterStatus ReadKind(const Json::Value& object, const char* key, Enum& kind) {
  if (!object.isObject()) return {kJsonTypeInvalid};
  if (!object.isMember(key)) return {kJsonValueInvalid, key, "The key is missing."};
  return ReadValue(object[key], kind).Under(key);
}

template <class Enum>
KeyTable::Key& KeyTable::BindEnum(const char* name, Enum& member) {
  return Bind(
      name, [&member](const Json::Value& json) { return ReadValue(json, member); },
      [&member](bool) { return Json::Value(NameOf(member)); });
}

template <class Enum>
void KeyTable::BindMode(Enum& member) {
  BindEnum(QV_ParameterFieldBase::ModeKey, member).output = Output::Always;
}

template <class Setting>
KeyTable::Key& KeyTable::BindObject(const char* name, Setting& member) {
  return Bind(
      name, [&member](const Json::Value& json) { return ReadValue(json, member); },
      [&member](bool writeAll) { return WriteValue(member, Setting(), writeAll); });
}

template <class Element, class Setter>
KeyTable::Key& KeyTable::BindModeArraySetter(const char* name, const std::vector<Element>& member, Setter set,
                                             Element prototype) {
  const auto read = [set, prototype](const Json::Value& array) {
    std::vector<Element> list;
    const ParameterStatus status = ReadModeArray(array, prototype, list);
    return status.Failed() ? status : ParameterStatus{set(std::move(list))};
  };
  return Bind(name, read, [&member, prototype](bool writeAll) { return WriteModeArray(member, prototype, writeAll); });
}

template <class Element>
KeyTable::Key& KeyTable::BindArray(const char* name, std::vector<Element>& member, EmptyList empty, Element prototype) {
  const auto set = [&member, empty](std::vector<Element> list) -> int {
    if (list.empty() && empty == EmptyList::Refused) return kValueOutOfRange;
    member = std::move(list);
    return kOk;
  };
  return BindModeArraySetter(name, member, set, std::move(prototype));
}

template <class Element>
KeyTable::Key& KeyTable::BindOptionalArray(const char* name, std::optional<std::vector<Element>>& member) {
  const auto read = [&member](const Json::Value& array) {
    std::vector<Element> list;
    ParameterStatus status = ReadModeArray(array, Element(), list);
    if (!status.Failed()) member = std::move(list);
    return status;
  };
  return Bind(name, read, [&member](bool writeAll) {
    return member ? WriteModeArray(*member, Element(), writeAll) : Json::Value();
  });
}

}  // namespace quorvex
