/*
 * Turns a folder of model descriptions into model objects, and gives up the whole folder when one
 * description or network doesn't hold up. In path order, each description is read through a
 * KeyTable, the network of the same stem is loaded, and a trial run shows whether its outputs fit
 * the described kind. After that the object is made, and it shares ownership of the loaded
 * network. The output checks return text, where an empty text means agreement, and LoadModel turns
 * any other text into a status.
 */
#include "platform/params/model_folder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/format_groups.h"
#include "platform/imaging/inference.h"
#include "platform/imaging/matrix.h"
#include "platform/params/key_table.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

constexpr char kDescriptionExtension[] = ".json";
constexpr char kNetworkExtension[] = ".onnx";
constexpr char kCtcKind[] = "CTC";
constexpr char kDeblurKind[] = "Deblur";
constexpr char kLocalizationKind[] = "Localization";
constexpr int kMaxInputSide = 4096;
constexpr int kMaxUpsampling = 8;
constexpr int kDeblurChannels = 3;
constexpr int kMinCtcClasses = 2;  // the blank and one width

struct ModelDescription {
  std::string kind;
  QV_ModelConfig config;
  QV_ModelArgs args;
};

// The table is bound to the members of `description` itself, so the description must outlive the
// table's read.
void ModelFolderBindSetter(KeyTable& keys, ModelDescription& description) {
  QV_ModelConfig& config = description.config;
  keys.BindString("Kind", description.kind);
  keys.BindFormats("BarcodeFormatIds", config.barcodeFormats);
  keys.BindInt("InputWidth", config.inputWidth, 1, kMaxInputSide);
  keys.BindInt("InputHeight", config.inputHeight, 1, kMaxInputSide);
  keys.BindInt("Channels", config.channels, 1, kDeblurChannels);
  keys.BindInt("UpsamplingFactor", config.upsamplingFactor, 1, kMaxUpsampling);
  keys.BindInt("FormatConfidenceThreshold", description.args.formatConfidenceThreshold, 0, 100);
  keys.BindInt("ResultConfidenceThreshold", config.resultConfidenceThreshold, 0, 100);
  keys.BindArray("Labels", config.labels, KeyTable::EmptyList::Accepted);
  // Captured by reference because the check is registered while the description still holds its
  // defaults; a copy would keep testing those. An absent Kind leaves the text empty, which is none
  // of the three and fails.
  keys.AddCheck([&description]() -> ParameterStatus {
    if (description.kind != kCtcKind && description.kind != kDeblurKind && description.kind != kLocalizationKind)
      return {kJsonValueInvalid, "Kind", "The kind is \"CTC\", \"Deblur\" or \"Localization\"."};
    // Both sides start at 0, below the bound minimum of 1, so a 0 here means that the key was
    // absent.
    if (description.config.inputWidth < 1 || description.config.inputHeight < 1)
      return {kJsonValueInvalid, "InputWidth", "The input width and height are needed."};
    // Channels defaults to 1, so a deblur description has to state 3 explicitly.
    if (description.kind == kDeblurKind && description.config.channels != kDeblurChannels)
      return {kJsonValueInvalid, "Channels", "A deblur model takes 3 channels."};
    return {};
  });
}

ParameterStatus ModelError(int code, const std::string& name, const std::string& message) {
  return {code, name, message};
}

ParameterStatus ReadDescription(const fs::path& path, ModelDescription& description) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  // A failed open leaves its mark on `file`. An empty file marks `text` instead, so it passes this
  // test and reaches the parser as empty text.
  if (!file) return {kFileNotFound, "", "The description can't be read."};
  Json::Value document;
  ParameterStatus status = ParseJson(text.str(), document);
  if (status.Failed()) return status;
  if (!document.isObject()) return {kJsonTypeInvalid, "", "The description is a JSON object."};
  KeyTable keys;
  ModelFolderBindSetter(keys, description);
  return keys.Read(document);
}

// {1, 3, 32, 256} becomes "1 x 3 x 32 x 256"; an empty shape gives an empty text.
std::string ShapeText(const std::vector<int>& shape) {
  std::string text;
  for (int dimension : shape) text += (text.empty() ? "" : " x ") + std::to_string(dimension);
  return text;
}

// The outputs of a blank input of the described size.
std::vector<InferenceTensor> RunBlank(const QVInferenceNet& net, const QV_ModelConfig& config) {
  // The order is batch, channels, height, width, the same as in PlanarInput, so the trial meets
  // the layout of later runs. The value 1 is white after scaling, which is also what PlanarInput
  // pads with.
  InferenceTensor input{{1, config.channels, config.inputHeight, config.inputWidth}, {}};
  input.values.assign(input.GetElementCount(), 1.0f);
  return net.Run(input);
}

std::string CheckCtcOutputs(const std::vector<InferenceTensor>& outputs, uint64_t formats) {
  if (outputs.size() != 2) return "A CTC model gives two outputs, not " + std::to_string(outputs.size()) + ".";
  // RunCTCInference gives an all-zero result for a head larger than the reader's buffer. Checking
  // the size at load time reports such a model at once instead of letting it read nothing.
  const size_t capacity = GetCtcHeadCapacity(formats);
  for (const InferenceTensor& head : outputs) {
    // The last dimension counts the classes, as in ToHead. The empty test comes first because
    // back() needs an element.
    if (head.shape.empty() || head.shape.back() < kMinCtcClasses)
      return "A CTC head of shape " + ShapeText(head.shape) + " has no classes beside the blank.";
    // The limit counts floats, not time steps: at a capacity of 1280, a head of 1 x 80 x 16 just
    // fits, while 1 x 81 x 16 holds 1296 and is refused.
    if (head.values.size() > capacity)
      return "A CTC head of shape " + ShapeText(head.shape) + " holds more than " + std::to_string(capacity) +
             " values.";
  }
  return {};
}

std::string CheckDeblurOutputs(const std::vector<InferenceTensor>& outputs, const QV_ModelConfig& config) {
  // An input 128 wide and 64 high with a factor of 2 must give 1 x 3 x 128 x 256.
  // RunDeblurInference demands the same shape again before it indexes the values.
  const std::vector<int> expected{1, kDeblurChannels, config.inputHeight * config.upsamplingFactor,
                                  config.inputWidth * config.upsamplingFactor};
  if (outputs.size() != 1) return "A deblur model gives one output, not " + std::to_string(outputs.size()) + ".";
  if (outputs[0].shape != expected)
    return "The output is " + ShapeText(outputs[0].shape) + ", not " + ShapeText(expected) + ".";
  return {};
}

std::string CheckLocalizationOutputs(const std::vector<InferenceTensor>& outputs) {
  if (outputs.size() != 1) return "A localization model gives one output, not " + std::to_string(outputs.size()) + ".";
  const std::vector<int>& shape = outputs[0].shape;
  // The number of regions is left free, so 1 x 50 x 10 and 50 x 10 both pass.
  if (shape.empty() || shape.back() != QV_LocalizationModel::kRegionValues)
    return "The output is " + ShapeText(shape) + ", not regions of " +
           std::to_string(QV_LocalizationModel::kRegionValues) + " values.";
  return {};
}

// Deblur is the case left over, since the check in ModelFolderBindSetter lets three kinds through.
// A new kind needs its own branch here and in MakeModel, or it is handled as a deblur model.
std::string CheckOutputs(const std::vector<InferenceTensor>& outputs, const ModelDescription& description) {
  if (description.kind == kCtcKind) return CheckCtcOutputs(outputs, description.config.barcodeFormats);
  if (description.kind == kLocalizationKind) return CheckLocalizationOutputs(outputs);
  return CheckDeblurOutputs(outputs, description.config);
}

QVRef<QV_ModelObject> MakeModel(const ModelDescription& description, std::shared_ptr<const QVInferenceNet> net) {
  if (description.kind == kCtcKind) return MakeRef<QV_CTCModel>(description.config, description.args, std::move(net));
  if (description.kind == kLocalizationKind)
    return MakeRef<QV_LocalizationModel>(description.config, description.args, std::move(net));
  return MakeRef<QV_DeblurModel>(description.config, description.args, std::move(net));
}

// `model` is assigned in the last step, so a failure leaves it as the caller passed it.
ParameterStatus LoadModel(const fs::path& descriptionPath, QVRef<QV_ModelObject>& model) {
  const std::string name = descriptionPath.stem().string();
  ModelDescription description;
  const ParameterStatus status = ReadDescription(descriptionPath, description);
  // A bad Channels in reader.json is reported under "reader.json.Channels". The failures further
  // down carry the bare stem instead.
  if (status.Failed()) return status.Under(descriptionPath.filename().string());

  fs::path networkPath = descriptionPath;
  networkPath.replace_extension(kNetworkExtension);
  std::error_code error;
  // The overload with an error code reports trouble as false instead of throwing, so an
  // unreachable path ends in the same status as a missing one.
  if (!fs::is_regular_file(networkPath, error))
    return ModelError(kFileNotFound, name, networkPath.filename().string() + " is missing.");
  const QVInferenceNet::LoadResult loaded = QVInferenceNet::Load(networkPath.string());
  if (!loaded.net)
    return ModelError(kUnsupportedFileType, name, networkPath.filename().string() + " is not a whole ONNX network.");

  const std::vector<InferenceTensor> outputs = RunBlank(*loaded.net, description.config);
  // Tested ahead of CheckOutputs, which would otherwise complain of a wrong number of outputs and
  // hide that the input was refused.
  if (outputs.empty())
    return ModelError(
        kJsonValueInvalid, name,
        "The network refuses an input of " +
            ShapeText({1, description.config.channels, description.config.inputHeight, description.config.inputWidth}) +
            ".");
  const std::string mismatch = CheckOutputs(outputs, description);
  if (!mismatch.empty()) return ModelError(kJsonValueInvalid, name, mismatch);
  model = MakeModel(description, loaded.net);
  return {};
}

std::vector<fs::path> ListDescriptions(const fs::path& folder) {
  std::vector<fs::path> paths;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    // The comparison is exact, so a name ending in ".JSON" is passed over.
    if (entry.path().extension() == kDescriptionExtension) paths.push_back(entry.path());
  }
  // Directory order is unspecified. Sorting makes the same model fail first on each load of an
  // unchanged folder.
  std::ranges::sort(paths);
  return paths;
}

}  // namespace

size_t GetCtcHeadCapacity(uint64_t modelFormats) {
  // One of these two formats in the mask is enough for the larger size: EAN-13 together with Code
  // 39 gives 3200.
  return modelFormats & (BF_CODE_128 | BF_CODE_39) ? kLinearCtcHeadFloats : kEanCtcHeadFloats;
}

std::string ResolveModelFolder(const std::string& templateFolder) {
  if (!templateFolder.empty()) return templateFolder;
  const char* variable = std::getenv(kModelFolderVariable);
  // getenv gives null for an unset variable, and a std::string must not be built from null.
  return variable ? variable : "";
}

ModelFolderContents LoadModelFolder(const std::string& folder) {
  ModelFolderContents contents;
  std::error_code error;
  // An empty folder name fails here as well, so a caller without a folder has to skip the call. An
  // existing folder without descriptions succeeds with no models.
  if (!fs::is_directory(folder, error)) {
    contents.status = {kFileNotFound, "", "The model folder " + folder + " is missing."};
    return contents;
  }
  for (const fs::path& path : ListDescriptions(folder)) {
    QVRef<QV_ModelObject> model;
    contents.status = LoadModel(path, model);
    if (contents.status.Failed()) {
      // Models loaded before the failure are dropped too, so a failed status never comes with a
      // partial set.
      contents.models.clear();
      return contents;
    }
    contents.models[path.stem().string()] = std::move(model);
  }
  return contents;
}

}  // namespace quorvex
