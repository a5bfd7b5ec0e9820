/*
 * Builds error statuses that carry the key path of a failing value, and reads and writes settings
 * through a KeyTable. Reading and writing both go through BindSetter, so one binding of a key
 * serves both directions.
 */
#include "platform/params/parameter_field.h"

#include <json/writer.h>

#include "platform/params/key_table.h"

namespace quorvex {

ParameterStatus ParameterStatus::Under(std::string_view key) const {
  // Under "Modes", the path "Name" becomes "Modes.Name", "[2].Name" becomes "Modes[2].Name", and
  // an empty path becomes "Modes".
  const bool needsDot = !path.empty() && !path.starts_with('[');
  return {code, std::string(key) + (needsDot ? "." : "") + path, message, value};
}

ParameterStatus ParameterStatus::WithValue(const Json::Value& json) const {
  // The first value noted stays, so an outer level can't replace the inner one that failed.
  if (value) return *this;
  ParameterStatus noted = *this;
  // Objects and filled arrays are noted as an empty text, which keeps long JSON out of the status.
  const bool isShort = !json.isObject() && (!json.isArray() || json.empty());
  noted.value = isShort ? Json::writeString(Json::StreamWriterBuilder(), json) : "";
  return noted;
}

ParameterStatus ParameterStatus::UnderElement(size_t index) const { return Under(Bracketed(index)); }

ParameterStatus InvalidName(const std::string& name) { return {kNameInvalid, "", name + " is an invalid name."}; }

ParameterStatus QV_ParameterFieldBase::ReadJson(const Json::Value& object) {
  KeyTable keys;
  BindSetter(keys);
  return keys.Read(object);
}

Json::Value QV_ParameterFieldBase::GetJsonValue(bool writeAll) const {
  // Held in a local because `referenceKeys` points into this object until Write returns.
  const QVRef<QV_ParameterFieldBase> reference = GetReferenceSetting();
  KeyTable keys;
  KeyTable referenceKeys;
  // Binding only takes the addresses of members, and writing only reads them.
  const_cast<QV_ParameterFieldBase*>(this)->BindSetter(keys);
  reference->BindSetter(referenceKeys);
  return keys.Write(referenceKeys, writeAll);
}

void QV_NamedParameter::BindSetter(KeyTable& keys) {
  keys.BindString(NameKey, m_name).output = KeyTable::Output::WhenNotEmpty;
}

void QV_ParaWithBaseName::BindBaseName(KeyTable& keys, const char* key) {
  keys.BindString(key, m_baseName).output = KeyTable::Output::WhenNotEmpty;
}

}  // namespace quorvex
