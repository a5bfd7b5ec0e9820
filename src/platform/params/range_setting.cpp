/*
 * Binds both ends of a range to JSON and bounds the minimum set from code by the current maximum.
 */
#include "platform/params/range_setting.h"

#include "platform/params/key_table.h"

namespace quorvex {

int QV_RangeSetting::SetMinValue(int min) { return CommonIntSetter(m_min, min, 0, m_max); }

void BindSetter(KeyTable& keys, QV_RangeSetting& range) {
  keys.BindInt("Min", range.m_min, 0, range.m_allowedMax).output = KeyTable::Output::Always;
  keys.BindInt("Max", range.m_max, 0, range.m_allowedMax).output = KeyTable::Output::Always;
  // Min 5 with Max 3 passes both bindings, so the pair is refused here.
  keys.AddCheck([&range]() -> ParameterStatus {
    if (range.m_min <= range.m_max) return {};
    return {kValueOutOfRange, "Min", "The minimum is above the maximum."};
  });
}

}  // namespace quorvex
