#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/pipeline/region_object.h"
#include "quorvex/barcode_format.h"

namespace quorvex {

struct QV_BarcodeFilteringConditionSetting {
  uint64_t barcodeFormatIds = BF_ALL;
  std::string barcodeTextRegExPattern;  // Must match the whole text; empty lets every text through.
};

// Which results of earlier tasks a target definition wants to work on.
// Its condition is read as the field itself (`QV_ReferenceObjectFilter::GetBarcodeFilteringCondition`).
struct QV_ReferenceObjectFilter {
  std::optional<QV_BarcodeFilteringConditionSetting> barcodeFilteringCondition;
};

class QVFilterConditionBase {
 public:
  virtual ~QVFilterConditionBase() = default;
  virtual bool Test(const QVRegionObject& region) const = 0;
};

// Applies a filter setting. Each module supplies the condition for its own kind of region.
class QVReferenceFilter {
 public:
  using Conditions = std::map<RegionObjectElementType, std::unique_ptr<QVFilterConditionBase>>;
  using ConditionFactory = void (*)(const QV_ReferenceObjectFilter& setting, Conditions& conditions);

  explicit QVReferenceFilter(QV_ReferenceObjectFilter setting) : m_setting(std::move(setting)) {}

  void CreateFilterConditionObject(ConditionFactory factory) { factory(m_setting, m_conditions); }
  bool Test(const QVRegionObject& region) const {
    const auto condition = m_conditions.find(region.GetRegionType());
    return condition == m_conditions.end() || condition->second->Test(region);
  }

 private:
  QV_ReferenceObjectFilter m_setting;
  Conditions m_conditions;
};

}  // namespace quorvex
