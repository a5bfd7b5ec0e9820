#pragma once

#include <cstdint>

#include "platform/params/section_setting.h"

namespace quorvex {

// `formats`, the task's format mask at this moment, decides which neural models the stages bind.
class BarcodeLocalizationSection : public QV_SectionBase {
 public:
  BarcodeLocalizationSection(const QV_QPWParameter* parameters, uint64_t formats);

 protected:
  // The one operation of their own that both sections have: the framework writes only the keys that differ from a
  // section made anew, and a section made anew holds these default stages, which the section base cannot make.
  QVRef<QV_ParameterFieldBase> GetReferenceSetting() const override;
};

class BarcodeDecodingSection : public QV_SectionBase {
 public:
  BarcodeDecodingSection(const QV_QPWParameter* parameters, uint64_t formats);

 protected:
  QVRef<QV_ParameterFieldBase> GetReferenceSetting() const override;
};

}  // namespace quorvex
