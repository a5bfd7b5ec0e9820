#pragma once

#include <memory>
#include <string>

#include "platform/pipeline/section_processor.h"
#include "settings/task_setting.h"

namespace quorvex::qcr {

class DP_TypedBarcodeZones;
class QCR_CodeAreaDecoder;

// The image chain of the section, with a candidate-zone and a typed-zone node per localisation mode on each branch.
std::unique_ptr<QVParameterTree> CreateLocalizedBarcodeSectionTree(const QCR_BarcodeReaderTaskSetting& setting,
                                                                   const std::string& targetName,
                                                                   const std::string& taskName,
                                                                   const QV_SectionBase& section);

// Runs the localisation modes one after the other, handing what they find to decoding, until the task has enough.
class BarcodeLocalizationSectionProcesser final : public QVSectionProcessorBase {
 public:
  BarcodeLocalizationSectionProcesser(const QCR_BarcodeReaderTaskSetting& setting, QVParameterTreeView view,
                                      SectionStopQuery stopQuery)
      : QVSectionProcessorBase(setting, std::move(view), stopQuery), m_taskSetting(setting) {}

  int ExecuteSection(const QVRef<QVRegionObject>& region, QVRef<SectionResultUnitBase>& result,
                     SectionOutputStruct& output, bool removeNodeData) override;

 private:
  void ReadDrawnBarcodes(QCR_CodeAreaDecoder& decoder) const;
  // False when the image's work was called off or ran out of time between two modes.
  bool RunModes(QCR_CodeAreaDecoder& decoder) const;

  const QCR_BarcodeReaderTaskSetting& m_taskSetting;
};

}  // namespace quorvex::qcr
