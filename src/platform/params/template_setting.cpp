/*
 * Ties the JSON keys of target definitions and templates to their fields, after the keys of the
 * base class, and supplies default objects for reference.
 */
#include "platform/params/template_setting.h"

#include "platform/params/key_table.h"

namespace quorvex {

void QV_TargetROIDef::BindSetter(KeyTable& keys) {
  QV_NamedParameter::BindSetter(keys);
  keys.BindArray("TaskNames", taskNames, KeyTable::EmptyList::Accepted);
}

QVRef<QV_ParameterFieldBase> QV_TargetROIDef::GetReferenceSetting() const { return MakeRef<QV_TargetROIDef>(); }

void QV_PixweaveSetting::BindSetter(KeyTable& keys) {
  QV_NamedParameter::BindSetter(keys);
  keys.BindArray(TargetROIDefNamesKey, targetROIDefNames, KeyTable::EmptyList::Accepted);
  keys.BindInt("Timeout", timeout, 0);
}

// A fresh object carries the member initialisers, here a timeout of 10000.
QVRef<QV_ParameterFieldBase> QV_PixweaveSetting::GetReferenceSetting() const { return MakeRef<QV_PixweaveSetting>(); }

}  // namespace quorvex
