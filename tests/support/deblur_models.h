#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "decode/dnn_model.h"
#include "platform/params/parameter_object.h"

namespace quorvex::test {

// A holder with the test model that doubles its input pixel for pixel, after the crop is scaled to 160 x 64.
struct DeblurRun {
  QV_QPWParameter parameters;
  QVRef<qcr::QCR_DnnModel> holder;
};

inline std::unique_ptr<DeblurRun> LoadDeblurModel() {
  auto run = std::make_unique<DeblurRun>();
  const std::string folder = std::string(QUORVEX_SOURCE_DIR) + "/tests/models";
  const int status = run->parameters.InitParameterFromString(R"({"GlobalParameter": {"ModelFolder": ")" + folder +
                                                             R"("}, "PixweaveTemplates": [{"Name": "Default"}]})");
  EXPECT_EQ(status, 0) << run->parameters.GetErrorString();
  const QVRef<QV_ModelObject> models[] = {run->parameters.GetModel("WideDeblur")};
  run->holder = MakeRef<qcr::QCR_DnnModel>(std::vector<QVRef<QCR_LocalizationModelWrapper>>{},
                                           WrapModels<QCR_DeblurModelWrapper>(models), nullptr);
  return run;
}

}  // namespace quorvex::test
