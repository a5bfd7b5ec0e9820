#include "platform/params/model_setting.h"

#include "platform/params/parameter_object.h"

namespace quorvex {

std::vector<QVRef<QV_ModelObject>> QV_ModelSetting::SetModels(const QV_QPWParameter* parameters,
                                                              std::span<const std::string> names) {
  std::vector<QVRef<QV_ModelObject>> models;
  if (!parameters) return models;
  for (const std::string& name : names) {
    if (QVRef<QV_ModelObject> model = parameters->GetModel(name)) models.push_back(std::move(model));
  }
  return models;
}

}  // namespace quorvex
