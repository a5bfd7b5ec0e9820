#pragma once

#include <cstdint>

#include "platform/params/section_setting.h"

namespace quorvex {

// `formats`, the task's format mask at this moment, decides which neural models the stages bind.
class BarcodeLocalizationSection : public QV_SectionBase {
 public:
  BarcodeLocalizationSection(const QV_QPWParameter* parameters, uint64_t formats);

 protected:
  QVRef<QV_ParameterFieldBase> GetReferenceSetting() const override;
};

class BarcodeDecodingSection : public QV_SectionBase {
 public:
  BarcodeDecodingSection(const QV_QPWParameter* parameters, uint64_t formats);

 protected:
  QVRef<QV_ParameterFieldBase> GetReferenceSetting() const override;
};

}  // namespace quorvex
