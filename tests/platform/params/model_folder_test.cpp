/*
 * Checks that a template loads the models of a folder, that a setting binds them to wrappers by
 * barcode format, and that running them fills the right buffers. The folder's path travels inside
 * the template's JSON or in an environment variable; InitParameterFromString reads it, BindModels
 * then picks models from the loaded parameters, and the wrappers run them on plain images. The
 * broken cases copy the deblur model to a temporary folder, spoil one file and look at the status
 * and the error text.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/status.h"
#include "platform/params/model_folder.h"
#include "platform/params/parameter_object.h"
#include "settings/mode_settings.h"
#include "support/temporary_directory.h"

namespace quorvex {
namespace {

const std::string kModels = std::string(QUORVEX_SOURCE_DIR) + "/tests/models";

// The path goes into the JSON as it is, so it must hold no quote or backslash.
std::string TemplateWithModels(const std::string& folder) {
  return R"({"GlobalParameter": {"ModelFolder": ")" + folder + R"("}, "PixweaveTemplates": [{"Name": "Default"}]})";
}

// Binary mode keeps the bytes of a network as they are on disk. A file that cannot be opened gives
// an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// The label of the best class of each time step; 0 for the blank.
std::vector<int> BestClasses(std::span<const float> head, const QV_CTCModel::Result& shape) {
  std::vector<int> classes;
  for (int row = 0; row < shape.firstHeadRows; ++row) {
    const auto scores = head.subspan(static_cast<size_t>(row) * shape.firstHeadColumns, shape.firstHeadColumns);
    // Of equal scores the first wins, so a tie goes to the lower class.
    classes.push_back(static_cast<int>(std::ranges::max_element(scores) - scores.begin()));
  }
  return classes;
}

TEST(ModelFolder, ATemplateWithoutFolderHasNoModels) {
  // A variable set in the shell that runs the tests would supply a folder, and so models.
  unsetenv(kModelFolderVariable);
  QV_QPWParameter parameters;
  ASSERT_EQ(parameters.InitParameterFromString(R"({"PixweaveTemplates": [{"Name": "Default"}]})"), kOk);
  DeblurModeSetting setting(DM_NEURAL_NETWORK);
  // Binding for all formats makes sure that the list is empty for want of models, not because the
  // formats ruled them out.
  setting.BindModels(&parameters, BF_ALL);
  EXPECT_TRUE(setting.GetCTCModelWrappers().empty());
  EXPECT_TRUE(QV_ModelSetting::SetModels(&parameters, setting.GetModelNames()).empty());
}

TEST(ModelFolder, ACtcModelFillsBothHeads) {
  QV_QPWParameter parameters;
  ASSERT_EQ(parameters.InitParameterFromString(TemplateWithModels(kModels)), kOk) << parameters.GetErrorString();
  DeblurModeSetting setting(DM_NEURAL_NETWORK);
  setting.BindModels(&parameters, BF_EAN_13);
  ASSERT_EQ(setting.GetCTCModelWrappers().size(), 1u);
  const QCR_CTCModelWrapper& wrapper = *setting.GetCTCModelWrappers()[0];
  // The wrapper tells the formats that its model serves, not those of the binding, which asked for
  // EAN-13 alone.
  EXPECT_EQ(wrapper.GetBarcodeFormats(), BF_EAN_13 | BF_UPC_A);

  std::vector<float> bars(kEanCtcHeadFloats), spaces(kEanCtcHeadFloats);
  const CTCRunResult run = wrapper.RunInference(QVMatrix(64, 128, 255), bars, spaces);
  EXPECT_EQ(run.scaledWidth, 64);  // 32 rows high, as the model's input
  EXPECT_EQ((std::array{run.result.firstHeadRows, run.result.firstHeadColumns, run.result.secondHeadRows,
                        run.result.secondHeadColumns}),
            (std::array{64, 5, 64, 5}));
  // The start guard's bars, then the widths of the first digit's bars, 9 of the odd set: 1 and 2 modules.
  const std::vector<int> best = BestClasses(bars, run.result);
  // With the blanks dropped the steps give 1, 1, 1, 2: two guard bars and two bars of the digit.
  // The blanks matter, as CTC decoding merges equal labels that follow each other directly.
  EXPECT_EQ(std::vector<int>(best.begin(), best.begin() + 7), (std::vector<int>{1, 0, 1, 0, 1, 0, 2}));
}

// The share of the model's input width that the scaled image fills, at most 1; an image that gives no width leaves it.
TEST(ModelWrappers, ACtcRunTellsTheShareOfTheInputWidthTheImageFills) {
  const QCR_CTCModelWrapper wrapper(
      MakeRef<QV_CTCModel>(QV_ModelConfig{.barcodeFormats = BF_CODE_128, .inputWidth = 256, .inputHeight = 32}));
  // The width is that of the image scaled to 32 rows: 256 x 32 / 64 = 128, half of the input's
  // 256, and 400 x 32 / 16 = 800, more than 256 and so cut to a share of 1.
  const struct {
    QVMatrix image;
    int width;
    float share;
  } kCases[] = {{QVMatrix(64, 256, 255), 128, 0.5f}, {QVMatrix(16, 400, 255), 800, 1.0f}, {QVMatrix(), 0, 7.0f}};
  for (const auto& c : kCases) {
    // No share exceeds 1, so a 7 still in place shows that nothing was written.
    std::vector<float> first(8, 7.0f), second(8);
    EXPECT_EQ(wrapper.RunInference(c.image, first, second).scaledWidth, c.width);
    EXPECT_FLOAT_EQ(first[0], c.share) << c.width;
  }
}

TEST(ModelWrappers, ALabelThatNamesNoFormatStandsForNone) {
  const QCR_LocalizationModelWrapper wrapper(MakeRef<QV_LocalizationModel>(
      QV_ModelConfig{.barcodeFormats = BF_QR_CODE, .labels = {"BF_QR_CODE", "BF_NOPE", "", "BF_PDF417"}}));
  // A name that matches no format keeps its place as 0, so BF_PDF417 stays at index 3.
  EXPECT_EQ(wrapper.GetLabelFormatIds(), (std::vector<uint64_t>{BF_QR_CODE, 0, 0, BF_PDF417}));
  EXPECT_EQ(wrapper.GetLabelFormat(3), BF_PDF417);
  EXPECT_EQ(wrapper.GetLabelFormat(4), 0u);
}

// Each binding makes the wrapper lists anew from the models that serve the formats of that binding; nothing of an
// earlier binding stays, so a deblur list and a CTC list each hold only models of their own kind.
TEST(ModelWrappers, BindingAgainReplacesTheWrappersOfTheLastBinding) {
  QV_QPWParameter parameters;
  ASSERT_EQ(parameters.InitParameterFromString(TemplateWithModels(kModels)), kOk) << parameters.GetErrorString();
  const auto formatsOf = [](const auto& wrappers) {
    std::vector<uint64_t> formats;
    for (const auto& wrapper : wrappers) formats.push_back(wrapper->GetBarcodeFormats());
    return formats;
  };
  const struct {
    uint64_t formats;
    std::vector<uint64_t> deblur, ctc;
  } kCases[] = {
      {BF_CODE_128, {BF_ONED}, {BF_CODE_128}},
      {BF_EAN_13, {BF_ONED}, {BF_EAN_13 | BF_UPC_A}},
      {BF_QR_CODE, {}, {}},  // its deblur model is not in the folder
  };
  // Made once, outside the loop, since only a setting that is bound again can show leftovers:
  // lists that grew would hold two entries in the second case, and would not be empty in the last.
  DeblurModeSetting setting(DM_NEURAL_NETWORK);
  for (const auto& c : kCases) {
    setting.BindModels(&parameters, c.formats);
    EXPECT_EQ(formatsOf(setting.GetDeblurModelWrappers()), c.deblur) << c.formats;
    EXPECT_EQ(formatsOf(setting.GetCTCModelWrappers()), c.ctc) << c.formats;
  }
}

TEST(ModelFolder, ACtcHeadLargerThanItsBufferIsRefused) {
  QV_QPWParameter parameters;
  ASSERT_EQ(parameters.InitParameterFromString(TemplateWithModels(kModels)), kOk);
  const auto model = DynamicRefCast<QV_CTCModel>(parameters.GetModel("EAN13Decoder"));
  ASSERT_TRUE(model);
  // Only the buffer of the first head is too small: 100 floats, where that head took 64 x 5 = 320
  // in ACtcModelFillsBothHeads. The -1 then shows that neither buffer was written to, not even the
  // larger one.
  std::vector<float> bars(100, -1.0f), spaces(kEanCtcHeadFloats, -1.0f);
  const QV_CTCModel::Result result = model->RunCTCInference(QVMatrix(32, 256, 255), bars, spaces);
  EXPECT_EQ(result.firstHeadRows, 0);
  EXPECT_EQ(bars[0], -1.0f);
  EXPECT_EQ(spaces[0], -1.0f);
}

TEST(ModelFolder, ADeblurModelEnlargesByItsFactor) {
  QV_QPWParameter parameters;
  ASSERT_EQ(parameters.InitParameterFromString(TemplateWithModels(kModels)), kOk);
  DeblurModeSetting setting(DM_NEURAL_NETWORK);
  setting.BindModels(&parameters, BF_CODE_128);
  ASSERT_EQ(setting.GetDeblurModelWrappers().size(), 1u);
  const QCR_DeblurModelWrapper& wrapper = *setting.GetDeblurModelWrappers()[0];
  ASSERT_EQ(wrapper.GetUpsamplingFactor(), 2);

  QVMatrix image = QVMatrix::Uninitialized(16, 24, 3);
  for (int y = 0; y < 16; ++y) {
    // The largest value is 71 x 3 + 15 = 228, so nothing wraps round in a byte, and neighbours
    // differ in both directions.
    for (int x = 0; x < 24 * 3; ++x) image.ptr(y)[x] = static_cast<std::uint8_t>(x * 3 + y);
  }
  const QVMatrix enlarged = wrapper.RunDeblurInference(image);
  ASSERT_EQ((std::array{enlarged.GetRows(), enlarged.GetCols(), enlarged.GetChannels()}), (std::array{32, 48, 3}));
  for (const auto [x, y, channel] : {std::array{0, 0, 0}, {5, 7, 2}, {23, 15, 1}}) {
    // Each source pixel becomes a block of 2 x 2, and this looks at its lower right pixel. For (5,
    // 7, 2) that is byte 35 of row 15, which must equal byte 17 of row 7: 17 x 3 + 7 = 58.
    EXPECT_EQ(enlarged.ptr(2 * y + 1)[(2 * x + 1) * 3 + channel], image.ptr(y)[x * 3 + channel]) << x << "," << y;
  }
}

TEST(ModelFolder, TheEnvironmentNamesAFolderForTemplatesThatNameNone) {
  setenv(kModelFolderVariable, kModels.c_str(), 1);
  QV_QPWParameter parameters;
  const int status = parameters.InitParameterFromString(R"({"PixweaveTemplates": [{"Name": "Default"}]})");
  // Removed before the first assertion can leave the test, or the variable would stay set for the
  // tests after it.
  unsetenv(kModelFolderVariable);
  ASSERT_EQ(status, kOk);
  EXPECT_TRUE(DynamicRefCast<QV_DeblurModel>(parameters.GetModel("OneDDeblur")));
}

// A folder with the deblur model, one of whose files is replaced.
struct BrokenModel {
  const char* name;
  const char* file;  // of the model folder; null to remove the network
  std::string content;
  int status;
  const char* error;
};

TEST(ModelFolder, ABrokenModelFailsTheTemplateWithItsReason) {
  const std::string network = ReadFile(kModels + "/OneDDeblur.onnx");
  const std::string description = ReadFile(kModels + "/OneDDeblur.json");
  std::string wrongFactor = description;
  // The length, 21, is that of the text searched for; if the description spelled it otherwise,
  // replace would throw. With factor 3 the input of 16 x 24 should grow to 48 x 72, while the
  // network gives 32 x 48.
  wrongFactor.replace(wrongFactor.find("\"UpsamplingFactor\": 2"), 21, "\"UpsamplingFactor\": 3");
  std::string oneChannel = description;
  oneChannel.replace(oneChannel.find("\"Channels\": 3"), 13, "\"Channels\": 1");
  const BrokenModel kCases[] = {
      {"missing network", nullptr, "", kFileNotFound, "OneDDeblur.onnx is missing"},
      {"truncated network", "OneDDeblur.onnx", network.substr(0, network.size() / 2), kUnsupportedFileType,
       "not a whole ONNX network"},
      {"not a network", "OneDDeblur.onnx", "{\"weights\": []}", kUnsupportedFileType, "not a whole ONNX network"},
      {"shapes that differ from the description", "OneDDeblur.json", wrongFactor, kJsonValueInvalid,
       "1 x 3 x 32 x 48, not 1 x 3 x 48 x 72"},
      {"a deblur model of one channel", "OneDDeblur.json", oneChannel, kJsonValueInvalid, "takes 3 channels"},
      {"a deblur network described as a CTC model", "OneDDeblur.json",
       R"({"Kind": "CTC", "Channels": 3, "InputWidth": 24, "InputHeight": 16})", kJsonValueInvalid,
       "two outputs, not 1"},
      {"a description that is no JSON", "OneDDeblur.json", "{\"Kind\": ", kJsonParseFailed, ""},
      {"an unknown kind", "OneDDeblur.json", "{\"Kind\": \"Sharpen\", \"InputWidth\": 4, \"InputHeight\": 4}",
       kJsonValueInvalid, "\"Deblur\" or \"Localization\""},
      {"a deblur network described as a localization model", "OneDDeblur.json",
       R"({"Kind": "Localization", "Channels": 3, "InputWidth": 24, "InputHeight": 16})", kJsonValueInvalid,
       "not regions of 10 values"},
  };
  for (const BrokenModel& broken : kCases) {
    // A new folder for each case, so a file spoiled or removed in one does not reach the next.
    const test::TemporaryDirectory folder;
    folder.Write("OneDDeblur.onnx", network);
    folder.Write("OneDDeblur.json", description);
    if (broken.file) {
      folder.Write(broken.file, broken.content);
    } else {
      std::filesystem::remove(folder.Path("OneDDeblur.onnx"));
    }
    QV_QPWParameter parameters;
    EXPECT_EQ(parameters.InitParameterFromString(TemplateWithModels(folder.Path(""))), broken.status) << broken.name;
    EXPECT_NE(parameters.GetErrorString().find(broken.error), std::string::npos)
        << broken.name << ": " << parameters.GetErrorString();
    EXPECT_FALSE(parameters.GetModel("OneDDeblur")) << broken.name;
  }
}

TEST(ModelFolder, AMissingFolderFailsTheTemplate) {
  QV_QPWParameter parameters;
  EXPECT_EQ(parameters.InitParameterFromString(TemplateWithModels("/nonexistent/models")), kFileNotFound);
  EXPECT_NE(parameters.GetErrorString().find("/nonexistent/models"), std::string::npos);
}

}  // namespace
}  // namespace quorvex
