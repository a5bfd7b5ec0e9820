#pragma once

#include <string>
#include <vector>

#include "platform/params/parameter_field.h"

namespace quorvex {

enum class TaskType { BarcodeReading = 1 };

// The name of the task that a template runs when it names none.
// A constant of the program, so it needs no one-time initialisation.
inline constexpr char kDefaultBarcodeTaskName[] = "qcr_task_default";

// A target definition: the whole image, and the tasks to run on it.
class QV_TargetROIDef : public QV_NamedParameter {
 public:
  static constexpr char kOptionsKey[] = "TargetROIDefOptions";
  static constexpr char kDefaultName[] = "roi_default";

  // True for the definition that stands in when a template names none.
  bool IsDefault() const { return GetIndex() < 0; }
  void BindSetter(KeyTable& keys) override;

  std::vector<std::string> taskNames{kDefaultBarcodeTaskName};

 protected:
  QVRef<QV_ParameterFieldBase> GetReferenceSetting() const override;
};

// A template: what one call of the reader does with an image.
class QV_PixweaveSetting : public QV_NamedParameter {
 public:
  static constexpr char kOptionsKey[] = "PixweaveTemplates";
  static constexpr char TargetROIDefNamesKey[] = "TargetROIDefNames";

  void BindSetter(KeyTable& keys) override;

  std::vector<std::string> targetROIDefNames;  // empty: the default target definition
  int timeout = 10000;                         // milliseconds for one image; 0 for no limit

 protected:
  QVRef<QV_ParameterFieldBase> GetReferenceSetting() const override;
};

}  // namespace quorvex
