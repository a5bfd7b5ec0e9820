#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/params/task_setting_base.h"
#include "settings/format_specification.h"
#include "settings/mode_settings.h"

namespace quorvex {

struct SimplifiedBarcodeReaderSettings;

// Registration makes these two: mirrored reading for the matrix formats, and the defaults for all others.
inline constexpr const char* DefaultFormatSpecificationNames[] = {"bfs1_default", "bfs2_default"};

// One barcode-reading task of a template. Only read while tasks run.
class QCR_BarcodeReaderTaskSetting : public QV_TaskSettingBase {
 public:
  static constexpr char kOptionsKey[] = "BarcodeReaderTaskSettingOptions";
  static constexpr char BaseNameKey[] = "BaseBarcodeReaderTaskSettingName";

  // A task with every default and its three default sections.
  // `SetQPWParameter` has no function of its own: the parameter object is given here, once, as nothing changes it.
  explicit QCR_BarcodeReaderTaskSetting(const QV_QPWParameter* parameters = nullptr);

  uint64_t GetBarcodeFormatIds() const { return m_barcodeFormatIds; }
  // Returns no status: a mask has no name that could be refused, so every one is taken as it is, and the one caller,
  // the simplified settings, would ignore a status anyway.
  void SetBarcodeFormatIds(uint64_t formats) { m_barcodeFormatIds = formats; }
  // 0 sets no limit.
  int GetExpectedBarcodesCount() const { return m_expectedBarcodesCount; }
  int SetExpectedBarcodesCount(int count);
  const std::vector<DPMCodeReadingModeSetting>& GetDPMCodeReadingModes() const { return m_dpmModes; }
  const std::vector<TextResultOrderModeSetting>& GetTextResultOrderModes() const { return m_orderModes; }

  // The names that the template gave.
  const std::vector<std::string>& GetBarcodeFormatSpecificationNameArray() const { return m_specificationNames; }
  // Looks the names up in the parameter object, once for each list of names; registration calls it once the
  // specifications are read.
  void ResolveFormatSpecifications();
  // The named specifications, then each default one whose formats they do not cover.
  const std::vector<const QCR_BarcodeFormatSpecification*>& GetFormatSpecifications() const { return m_specifications; }
  // Made from the resolved list each time rather than kept: it is asked for only when a template is written.
  std::vector<std::string> GetFormatSpecificationNames() const;
  // The first specification that shares a format with the mask, else the last one. Never null.
  const QCR_BarcodeFormatSpecification* FindFormatSpecification(uint64_t formats) const;

  // The names of the neural models that the task would use.
  std::vector<std::string> GetResourceNames() const;

  // Positions of the mode arrays beyond the length of their list keep what the caller put there.
  int GetSimplifiedSettings(SimplifiedBarcodeReaderSettings* settings) const;
  // Applies the fields one by one; a refused field ends that, without undoing the earlier ones.
  int UpdateSimplifiedSettings(const SimplifiedBarcodeReaderSettings* settings, char* errorMessage,
                               int errorMessageSize);

  QVRef<QV_SectionBase> CreateSection(SectionType type) const override;
  void BindSetter(KeyTable& keys) override;

 protected:
  QVRef<QV_ParameterFieldBase> GetReferenceSetting() const override;

 private:
  uint64_t m_barcodeFormatIds = BF_DEFAULT;
  int m_expectedBarcodesCount = 0;
  std::vector<DPMCodeReadingModeSetting> m_dpmModes{{.mode = DPMCRM_SKIP}};
  std::vector<TextResultOrderModeSetting> m_orderModes{{TROM_CONFIDENCE}, {TROM_POSITION}, {TROM_FORMAT}};
  std::vector<std::string> m_specificationNames;
  std::vector<const QCR_BarcodeFormatSpecification*> m_specifications;
};

}  // namespace quorvex
