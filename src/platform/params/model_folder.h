#pragma once

#include <map>
#include <string>

#include "platform/params/model_setting.h"
#include "platform/params/parameter_field.h"

namespace quorvex {

// The environment variable that names a model folder for templates that name none.
inline constexpr char kModelFolderVariable[] = "QUORVEX_MODEL_FOLDER";

// The CTC readers hold each output head in a buffer of this many floats.
inline constexpr size_t kEanCtcHeadFloats = 1280;     // EAN-13 and UPC-A
inline constexpr size_t kLinearCtcHeadFloats = 3200;  // Code 128, Code 39 and ITF
size_t GetCtcHeadCapacity(uint64_t modelFormats);

struct ModelFolderContents {
  ParameterStatus status;
  std::map<std::string, QVRef<QV_ModelObject>> models;  // by model name
};

// The folder that a template names, or else the environment's; empty for none.
std::string ResolveModelFolder(const std::string& templateFolder);

// Every model of a folder: a description NAME.json with the network NAME.onnx beside it. Each network is run once
// on a blank input, and its outputs must have the shapes that its description promises. The first model that
// fails gives the status; then no model is kept.
ModelFolderContents LoadModelFolder(const std::string& folder);

}  // namespace quorvex
