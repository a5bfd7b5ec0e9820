/*
 * Checks how barcode-reader templates in JSON are loaded, resolved against their bases and
 * defaults, written back, and exchanged with the flat record of simplified settings. Most tests
 * build a file text with one of the FileWith helpers and hand it to Loaded, which parses it and,
 * if that succeeds, registers the tasks and specifications. They then look the settings up by name
 * and compare identity strings, written JSON or error texts. Other tests skip the file and read a
 * single setting, stage or specification directly. Parsing has to come before registration, and a
 * Loaded has to outlive the tasks, stages and lists that a test refers to through it.
 */
#include <gmock/gmock.h>

#include <gtest/gtest.h>
#include <json/json.h>
#include <tuple>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <ios>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/core/log.h"
#include "platform/params/barcode_format_setting.h"
#include "platform/params/image_modes.h"
#include "platform/params/image_parameter.h"
#include "platform/params/key_table.h"
#include "quorvex/simplified_settings.h"
#include "quorvex/status.h"
#include "settings/format_specification.h"
#include "settings/mode_settings.h"
#include "settings/model_wrappers.h"
#include "settings/registration.h"
#include "settings/stages.h"
#include "support/temporary_directory.h"

namespace quorvex {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;
using Task = QCR_BarcodeReaderTaskSetting;

// A file whose task "read" has the given keys, with further keys at the top level.
std::string FileWithTask(const std::string& taskKeys, const std::string& fileKeys = "",
                         const std::string& moreTasks = "") {
  // The pieces are joined as plain text, so the caller minds the commas: moreTasks has to begin
  // with one, while taskKeys and fileKeys follow one that is already there. With empty arguments
  // the text becomes {"Name": "read", } and ends in ", }", which the parser has to accept, since
  // many tests load exactly that. "read" is element 0 of its array, which the expected error paths
  // rely on.
  return R"({"PixweaveTemplates": [{"Name": "T", "TargetROIDefNames": ["image"]}],
             "TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],
             "BarcodeReaderTaskSettingOptions": [{"Name": "read", )" +
         taskKeys + "}" + moreTasks + "], " + fileKeys + "}";
}

// The task names "own" and thereby causes it to be read; whatever moreSpecifications adds, again
// beginning with a comma, stays unread unless "own" builds on it. "own" is element 0 of its array,
// so its errors begin with BarcodeFormatSpecificationOptions[0].
std::string FileWithSpecification(const std::string& keys, const std::string& moreSpecifications = "") {
  return FileWithTask(
      R"("BarcodeFormatSpecificationNameArray": ["own"])",
      R"("BarcodeFormatSpecificationOptions": [{"Name": "own", )" + keys + "}" + moreSpecifications + "]");
}

// Puts one stage into one section, so errors in the given keys appear under
// SectionArray[0].StageArray[0] of the task. Like the task keys, the stage keys come after a
// comma, and an empty text leaves that comma trailing.
std::string FileWithStage(const std::string& section, const std::string& stage, const std::string& keys) {
  return FileWithTask(R"("SectionArray": [{"Section": ")" + section + R"(", "StageArray": [{"Stage": ")" + stage +
                      "\", " + keys + "}]}]");
}

// Takes a file text through both loading steps and keeps the outcome, so that a test can look at
// the status, the error text and the settings together. The first step that fails decides the
// status. The constructor does not assert, because many tests load texts that are meant to be
// refused.
struct Loaded {
  explicit Loaded(const std::string& text) {
    status = parameters.InitParameterFromString(text);
    // Registration runs only after a successful parse, so a parse error is what the status keeps.
    // The "*" covers more than one template: with "plain" and "T" in a file, the tasks of both are
    // made.
    if (status == kOk) status = InitBarcodeReaderParameters(&parameters, "*");
  }
  // The name has to exist: a lookup that finds nothing gives null, and it is dereferenced here
  // unchecked. Tests therefore assert the status first when loading could fail. Although the
  // method is const, it hands out a task that can be changed, which lets the simplified settings
  // tests update the task of a const Loaded.
  Task& GetTask(const char* name = "read") const { return *parameters.GetParameter<Task>(name); }

  QV_QPWParameter parameters;
  int status;
};

// One file that touches many rules at once: a task and a specification with a base, a named image
// parameter, names in other case and with spaces, the older model key, list elements that leave
// keys out, and an unknown key that must not stop the load. Its count of 5 equals that of its base
// on purpose, so that the writer has something to leave out. Several tests expect exact values
// from it, so a change here has to be followed through all of them.
const std::string kRichFile = FileWithTask(
    R"("BaseBarcodeReaderTaskSettingName": "base", "BarcodeFormatIds": ["BF_ONED", " bf_qr_code "], "ExpectedBarcodesCount": 5,
       "TextResultOrderModes": [{"Mode": "TROM_POSITION"}], "DPMCodeReadingModes": [{"BarcodeFormat": "BF_QR_CODE"}],
       "BarcodeFormatSpecificationNameArray": ["own"], "SomeFutureKey": 1,
       "SectionArray": [
         {"Section": "BarcodeLocalization", "ImageParameterName": "inverted", "StageArray": [
           {"Stage": "LocalizeCandidateBarcodes", "LocalizationModes": [{"Mode": "LM_SCAN_DIRECTLY", "ScanStride": 7}]}]},
         {"Section": "BarcodeDecoding", "StageArray": [
           {"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": "DM_DEEP_ANALYSIS", "Methods": ["TwoDGeneral"]},
                                                       {"Mode": "DM_NEURAL_NETWORK", "DeblurModelNameArray": ["b", "a"]}]},
           {"Stage": "ResistDeformation", "DeformationResistingModes": [{"BinarizationMode": {"BlockSizeX": 9}}]}]}])",
    R"("GlobalParameter": {"ImageDimension": 9},
       "BarcodeFormatSpecificationOptions": [
         {"Name": "own", "BaseBarcodeFormatSpecification": "strict", "MinResultConfidence": 30, "MirrorMode": "MM_BOTH",
          "ModuleSizeRangeArray": [{"Max": 9}], "PatchCodeSearchingMargins": {"Left": 500, "MeasuredByPercentage": 0}},
         {"Name": "strict", "BarcodeFormatIds": ["BF_EAN_13"], "MinResultConfidence": 50, "BarcodeTextRegExPattern": "4\\d+"}],
       "ImageParameterOptions": [{"Name": "inverted", "StageArray": [
         {"Stage": "TransformGrayscale", "GrayscaleTransformationModes": [{"Mode": "Inverted"}]}]}])",
    R"(, {"Name": "base", "ExpectedBarcodesCount": 5, "MaxThreadsInOneTask": 3})");

// JsonCpp's stream operator throws on text that is not JSON, so a slip in an expected literal ends
// the test with an error and cannot pass as a null value.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  std::istringstream(text) >> value;
  return value;
}

// A template that names no regions is given a task made in code. Its index is -1 because no
// element of the file's task array stands behind it, whereas the tasks of a file count from 0. The
// specification in this first file is defined but not named, so its confidence of 40 must not
// show.
TEST(Template, MakesTheDefaultTaskOnceAndReadsOnlyTheNamedSpecifications) {
  Loaded loaded(R"({"PixweaveTemplates": [{"Name": "Default"}],
                    "BarcodeFormatSpecificationOptions": [{"Name": "bfs2_default", "MinResultConfidence": 40}]})");
  ASSERT_EQ(loaded.status, kOk);
  const auto task = loaded.parameters.GetParameter<Task>("qcr_task_default");
  EXPECT_EQ(task->GetIndex(), -1);
  // Defined but named by no task: the one made in code stays.
  EXPECT_EQ(loaded.parameters.GetParameter<QCR_BarcodeFormatSpecification>("bfs2_default")->minResultConfidence,
            QCR_BarcodeFormatSpecification().minResultConfidence);
  // Registering a second time, now by the template's name, has to find the task that is there.
  // Comparing the pointers shows that it is the same object, which equal contents would not.
  EXPECT_EQ(InitBarcodeReaderParameters(&loaded.parameters, "Default"), kOk);
  EXPECT_EQ(loaded.parameters.GetParameter<Task>("qcr_task_default"), task);

  // The counterpart to the first file: here the task names "bfs2_default", so the definition in
  // the file is read and gives 40. "unused" is named by nobody and is not created, and no default
  // task appears because the sole template names a region.
  const Loaded named(
      FileWithTask(R"("BarcodeFormatSpecificationNameArray": ["bfs2_default"])",
                   R"("BarcodeFormatSpecificationOptions": [{"Name": "bfs2_default", "MinResultConfidence": 40},
                                                                          {"Name": "unused"}])"));
  ASSERT_EQ(named.status, kOk) << named.parameters.GetErrorString();
  EXPECT_EQ(named.parameters.GetParameter<QCR_BarcodeFormatSpecification>("bfs2_default")->minResultConfidence, 40);
  EXPECT_EQ(named.parameters.GetParameter<QCR_BarcodeFormatSpecification>("unused"), nullptr);
  EXPECT_EQ(named.parameters.GetParameter<Task>("qcr_task_default"), nullptr);

  // A file that defines the default task, as its write-back does once the task is changed, is read over it.
  const Loaded defined(R"({"PixweaveTemplates": [{"Name": "Default"}],
      "BarcodeReaderTaskSettingOptions": [{"Name": "qcr_task_default", "ExpectedBarcodesCount": 3}]})");
  // The index is not checked here, only that the count of 3 from the file reached the task that
  // would otherwise be made in code.
  ASSERT_EQ(defined.status, kOk) << defined.parameters.GetErrorString();
  EXPECT_EQ(defined.GetTask("qcr_task_default").GetExpectedBarcodesCount(), 3);

  // A file that failed to load is left as it is: registration hands its error back and makes nothing.
  QV_QPWParameter broken;
  const int error = broken.InitParameterFromString("{");
  ASSERT_NE(error, kOk);
  EXPECT_EQ(InitBarcodeReaderParameters(&broken, "*"), error);
  EXPECT_EQ(broken.GetParameter<Task>("qcr_task_default"), nullptr);
  EXPECT_EQ(broken.GetParameter<QCR_BarcodeFormatSpecification>("bfs1_default"), nullptr);
}

// The two defaults are not alike when named alone. "bfs2_default" is enough by itself, but
// "bfs1_default" covers just the matrix formats, so "bfs2_default" is added behind it for the rest
// of the task's formats.
TEST(Template, ANewListOfSpecificationNamesIsLookedUpAnew) {
  const Loaded loaded(FileWithTask(R"("BarcodeFormatSpecificationNameArray": ["bfs2_default"])"));
  ASSERT_EQ(loaded.status, kOk) << loaded.parameters.GetErrorString();
  Task& task = loaded.GetTask();
  EXPECT_THAT(task.GetFormatSpecificationNames(), ElementsAre("bfs2_default"));
  ASSERT_FALSE(task.ReadJson(Parse(R"({"BarcodeFormatSpecificationNameArray": ["bfs1_default"]})")).Failed());
  // Reading the names and looking them up are separate steps. Registration does not run again in
  // this test, so it has to ask for the lookup itself after the list has changed.
  task.ResolveFormatSpecifications();
  EXPECT_THAT(task.GetFormatSpecificationNames(), ElementsAre("bfs1_default", "bfs2_default"));
}

// Pins what a user gets without writing any setting: the formats, both default specifications, the
// default mode lists, the image stages and the models to load. A change to a default made in code
// shows up here first.
TEST(Template, SmallestFileGivesTheDefaultTask) {
  const Loaded loaded(R"({"PixweaveTemplates": [{"Name": "Default"}]})");
  ASSERT_EQ(loaded.status, kOk);
  const Task& task = loaded.GetTask("qcr_task_default");
  EXPECT_EQ(task.GetBarcodeFormatIds(), BF_DEFAULT);
  // The default for matrix formats differs from a freshly constructed specification, whose mirror
  // mode is MM_NORMAL and whose formats are BF_ALL. The two must not be taken for the same thing
  // when a default is changed.
  EXPECT_EQ(task.FindFormatSpecification(BF_QR_CODE)->mirrorMode, MM_BOTH);
  EXPECT_EQ(task.FindFormatSpecification(BF_QR_CODE)->barcodeFormatIds,
            BF_QR_CODE | BF_DATAMATRIX | BF_PDF417 | BF_AZTEC | BF_MICRO_QR | BF_MICRO_PDF417 | BF_DOTCODE);
  EXPECT_EQ(task.FindFormatSpecification(BF_NONSTANDARD_BARCODE)->GetName(), "bfs2_default");
  EXPECT_TRUE(task.GetStage<QCR_DecodeBarcodesStage>(SectionType::BarcodeDecoding)->HasDefaultModes());
  // The member check binds the default lists' models and leaves them counted as the defaults.
  EXPECT_TRUE(task.GetStage<QCR_LocalizeCandidateBarcodesStage>(SectionType::BarcodeLocalization)->HasDefaultModes());
  // The decoding section has no image parameter of its own in this file, yet an image stage is
  // found through it, so the default image parameter has to be in place by the time the task is
  // used.
  EXPECT_NE(task.GetStage<QV_TransformGrayscaleStage>(SectionType::BarcodeDecoding), nullptr);
  // These three names come from the neural mode in the default deblur list. No localization model
  // appears, because the default localization list holds no neural mode.
  EXPECT_THAT(task.GetResourceNames(), ElementsAre("EAN13Decoder", "Code128Decoder", "Code39ITFDecoder"));
}

// The decode stage writes its list whenever a template gave one, the other stages only when it differs from theirs.
TEST(Stages, WriteTheirListsAsTheirDefaultsAndTheTemplateDecide) {
  // The lambdas return what the task's lookup gives them, so the Loaded passed in has to be a
  // named object that lives on; a temporary would be gone before the stage is used.
  const auto decodeStage = [](const Loaded& loaded) {
    return loaded.GetTask().GetStage<QCR_DecodeBarcodesStage>(SectionType::BarcodeDecoding);
  };
  const auto localizeStage = [](const Loaded& loaded) {
    return loaded.GetTask().GetStage<QCR_LocalizeCandidateBarcodesStage>(SectionType::BarcodeLocalization);
  };
  const Loaded fresh(FileWithTask(""));
  // JsonCpp's operator[] gives null for a missing member as well as for one that is null, so this
  // line settles just that no list is shown. The isMember checks below are the ones that tell an
  // absent key from a null one.
  EXPECT_EQ(decodeStage(fresh)->GetJsonValue(true)["DeblurModes"], Json::Value());
  EXPECT_EQ(decodeStage(fresh)->GetJsonValue(true)["ReturnBarcodeZoneClarity"], 0);
  EXPECT_FALSE(decodeStage(fresh)->GetJsonValue(false).isMember("DeblurModes"));
  EXPECT_FALSE(decodeStage(fresh)->GetJsonValue(false).isMember("ReturnBarcodeZoneClarity"));

  // An empty array is this stage's way of asking for the defaults: the load succeeds and the list
  // counts as not given. The other stages refuse an empty list, as ErrorsNameTheirPath shows.
  const Loaded empty(FileWithStage("BarcodeDecoding", "DecodeBarcodes", R"("DeblurModes": [])"));
  ASSERT_EQ(empty.status, kOk);
  EXPECT_TRUE(decodeStage(empty)->HasDefaultModes());
  // The default list, in its order: the simplified settings and the written template show it as it is.
  std::vector<DeblurMode> defaults;
  for (const DeblurModeSetting& mode : decodeStage(empty)->GetDeblurModes()) defaults.push_back(mode.GetMode());
  EXPECT_THAT(defaults,
              ElementsAre(DM_BASED_ON_LOC_BIN, DM_THRESHOLD_BINARIZATION, DM_DIRECT_BINARIZATION, DM_NEURAL_NETWORK,
                          DM_DEEP_ANALYSIS, DM_SMOOTHING, DM_GRAY_EQUALIZATION, DM_MORPHING));

  // The same eight modes in the same order as the default list, with the neural mode naming the
  // same three models. The stage nevertheless writes all eight, because for this list it counts
  // that a template gave it and not whether it differs.
  const Loaded given(FileWithStage("BarcodeDecoding", "DecodeBarcodes", R"("DeblurModes": [
      {"Mode": "DM_BASED_ON_LOC_BIN"}, {"Mode": "DM_THRESHOLD_BINARIZATION"}, {"Mode": "DM_DIRECT_BINARIZATION"},
      {"Mode": "DM_NEURAL_NETWORK", "ModelNameArray": ["EAN13Decoder", "Code128Decoder", "Code39ITFDecoder"]},
      {"Mode": "DM_DEEP_ANALYSIS"}, {"Mode": "DM_SMOOTHING"}, {"Mode": "DM_GRAY_EQUALIZATION"}, {"Mode": "DM_MORPHING"}])"));
  ASSERT_EQ(given.status, kOk) << given.parameters.GetErrorString();
  EXPECT_EQ(decodeStage(given)->GetJsonValue(false)["DeblurModes"].size(), 8u);

  const Loaded fourDefaults(FileWithStage("BarcodeLocalization", "LocalizeCandidateBarcodes", R"("LocalizationModes": [
      {"Mode": "LM_CONNECTED_BLOCKS"}, {"Mode": "LM_SCAN_DIRECTLY"}, {"Mode": "LM_STATISTICS"}, {"Mode": "LM_LINES"}])"));
  ASSERT_EQ(fourDefaults.status, kOk) << fourDefaults.parameters.GetErrorString();
  // HasDefaultModes tells whether the list was left alone, not whether its contents equal the
  // defaults. It is false here since the file gave the list, while the line below shows that the
  // writer compares contents and leaves the equal list out.
  EXPECT_FALSE(localizeStage(fourDefaults)->HasDefaultModes());
  EXPECT_FALSE(localizeStage(fourDefaults)->GetJsonValue(false).isMember("LocalizationModes"));

  // The scale stage starts from one automatic mode whose angle threshold is off (-1); a list that gives just that
  // mode is the default one, and one whose angle differs is written.
  const auto scaleStage = [](const Loaded& loaded) {
    return loaded.GetTask().GetStage<QCR_ScaleBarcodeImageStage>(SectionType::BarcodeDecoding);
  };
  // The scale list is never empty by default, so code that treats "no modes" as "do not scale"
  // would not see the default case.
  ASSERT_EQ(scaleStage(fresh)->GetBarcodeScaleModes().size(), 1u);
  EXPECT_EQ(scaleStage(fresh)->GetBarcodeScaleModes()[0].CalcHash(), "[BarcodeScaleModeSetting][BSM_AUTO][0][0][-1]");
  // The angle of -1 equals the default element, so nothing is written. An angle of 0 is a real
  // threshold and not another way to say "off", so it has to be written or a reload would turn it
  // back into -1.
  for (const auto& [angle, written] : {std::pair(-1, false), {0, true}}) {
    const Loaded scaled(FileWithStage(
        "BarcodeDecoding", "ScaleBarcodeImage",
        R"("BarcodeScaleModes": [{"Mode": "BSM_AUTO", "AcuteAngleWithXThreshold": )" + std::to_string(angle) + "}]"));
    ASSERT_EQ(scaled.status, kOk) << scaled.parameters.GetErrorString();
    EXPECT_EQ(scaleStage(scaled)->GetJsonValue(false).isMember("BarcodeScaleModes"), written) << angle;
  }
}

// Template "plain" names no region and so needs the task made in code, even though the file also
// defines a task of its own. The two are told apart by index: -1 for the one made in code, 0 for
// the first element of the file's array.
TEST(Template, AWholeImageTemplateBesideOthersGetsTheDefaultTask) {
  const Loaded loaded(R"({"PixweaveTemplates": [{"Name": "plain"}, {"Name": "T", "TargetROIDefNames": ["image"]}],
                          "TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],
                          "BarcodeReaderTaskSettingOptions": [{"Name": "read", "ExpectedBarcodesCount": 3}]})");
  ASSERT_EQ(loaded.status, kOk) << loaded.parameters.GetErrorString();
  EXPECT_EQ(loaded.GetTask("qcr_task_default").GetIndex(), -1);
  EXPECT_EQ(loaded.GetTask().GetIndex(), 0);
}

// Looks up one format at a time, since a task asks for the specification of the format it has in
// hand. MaxiCode is the case to remember: it is a two-dimensional code, but the mask of
// "bfs1_default" does not hold it, so it falls to "bfs2_default".
TEST(Template, DefaultSpecificationsSplitTheMatrixFormatsFromTheRest) {
  const Loaded loaded(R"({"PixweaveTemplates": [{"Name": "Default"}]})");
  const Task& task = loaded.GetTask("qcr_task_default");
  const struct {
    uint64_t format;
    const char* specification;
  } kCases[] = {
      {BF_QR_CODE, "bfs1_default"},     {BF_MICRO_QR, "bfs1_default"},           {BF_DATAMATRIX, "bfs1_default"},
      {BF_PDF417, "bfs1_default"},      {BF_MICRO_PDF417, "bfs1_default"},       {BF_AZTEC, "bfs1_default"},
      {BF_DOTCODE, "bfs1_default"},     {BF_CODE_128, "bfs2_default"},           {BF_MAXICODE, "bfs2_default"},
      {BF_GS1_DATABAR, "bfs2_default"}, {BF_NONSTANDARD_BARCODE, "bfs2_default"}};
  for (const auto& c : kCases)
    EXPECT_EQ(task.FindFormatSpecification(c.format)->GetName(), c.specification) << c.format;
}

// The names are gathered from the modes of the task's stages and then cut down to the models that
// serve the task's formats. For ITF and Code 128 the default deblur list offers three decoders, of
// which EAN13Decoder drops out. For QR Code alone all three drop out and the list is empty, until
// a neural localization mode brings in DataMatrixQRCodeLocalization.
TEST(Template, ResourceNamesAreTheModelsOfTheTasksFormats) {
  const struct {
    std::string keys;
    std::vector<std::string> names;
  } kCases[] = {
      {R"("BarcodeFormatIds": ["BF_QR_CODE"])", {}},
      {R"("BarcodeFormatIds": ["BF_ITF", "BF_CODE_128"])", {"Code128Decoder", "Code39ITFDecoder"}},
      {R"("BarcodeFormatIds": ["BF_QR_CODE"], "SectionArray": [{"Section": "BarcodeLocalization", "StageArray": [
          {"Stage": "LocalizeCandidateBarcodes", "LocalizationModes": [{"Mode": "LM_NEURAL_NETWORK"}]}]}])",
       {"DataMatrixQRCodeLocalization"}},
      // The built-in localization models in their order, before the decoder models of the default deblur list.
      {R"("BarcodeFormatIds": ["BF_PDF417", "BF_QR_CODE", "BF_EAN_13"], "SectionArray": [{"Section":
          "BarcodeLocalization", "StageArray": [{"Stage": "LocalizeCandidateBarcodes", "LocalizationModes": [
          {"Mode": "LM_NEURAL_NETWORK"}]}]}])",
       {"OneDLocalization", "DataMatrixQRCodeLocalization", "PDF417Localization", "EAN13Decoder"}},
  };
  for (const auto& c : kCases) {
    const Loaded loaded(FileWithTask(c.keys));
    // Asserted before GetTask, which would otherwise dereference a task that a refused file never
    // made.
    ASSERT_EQ(loaded.status, kOk) << c.keys;
    EXPECT_EQ(loaded.GetTask().GetResourceNames(), c.names) << c.keys;
  }
}

// A mode setting read from `json` and written back over a default one.
template <class Setting>
Json::Value WrittenBack(const char* json, bool writeAll) {
  Setting setting;
  // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and so
  // cannot stand in a function that returns one. After a failed read the function goes on and
  // writes whatever the setting holds.
  EXPECT_FALSE(ReadValue(Parse(json), setting).Failed()) << json;
  // The second argument is what the value is compared with: without writeAll, an argument equal to
  // that of a default setting is left out. The mode is written even if it is the default.
  return WriteValue(setting, Setting(), writeAll);
}

// A deblur mode writes what it was given: methods given empty come back as null, also without writeAll.
TEST(DeblurModeSetting, WritesBackWhatItWasGiven) {
  // Holds the function for this setting type under a short name. In the cases below the level of 4
  // appears only under writeAll, because 4 is the default, while a key that was given, such as
  // "Methods" or "ModelNameArray", is written even when its list is empty.
  const auto written = WrittenBack<DeblurModeSetting>;
  EXPECT_EQ(written(R"({"Mode": "DM_SMOOTHING"})", false), Parse(R"({"Mode": "DM_SMOOTHING"})"));
  EXPECT_EQ(written(R"({"Mode": "DM_SMOOTHING"})", true),
            Parse(R"({"Mode": "DM_SMOOTHING", "ModelNameArray": null, "Level": 4, "Methods": null})"));
  EXPECT_EQ(written(R"({"Mode": "DM_SMOOTHING", "Methods": []})", false),
            Parse(R"({"Mode": "DM_SMOOTHING", "Methods": null})"));
  // Given empty model names stay an empty list, where a localization mode writes null.
  EXPECT_EQ(written(R"({"Mode": "DM_SMOOTHING", "ModelNameArray": []})", false),
            Parse(R"({"Mode": "DM_SMOOTHING", "ModelNameArray": []})"));
  // Mode names are matched whatever their case and written in the spelling of the table. A method
  // named twice stays twice, so the list that comes back is as long as the one that went in.
  EXPECT_EQ(written(R"({"Mode": "dm_deep_analysis", "Methods": ["TwoDGeneral", "TwoDGeneral"]})", false),
            Parse(R"({"Mode": "DM_DEEP_ANALYSIS", "Methods": ["TwoDGeneral", "TwoDGeneral"]})"));
}

// The framework's model key wins over the older one; a method list refused at its second name leaves the methods as
// they were; the methods stay out of the identity string, and a mode outside the table reads as the first name.
TEST(DeblurModeSetting, ReadsOneModelKeyKeepsRefusedMethodsAndHashesOnlyWhatDeblursDifferently) {
  // Two spellings of the same key are understood, and a file may hold both. The result must not
  // depend on which stands first in the text, so the older one is put first here.
  DeblurModeSetting neural;
  ASSERT_FALSE(ReadValue(Parse(R"({"Mode": "DM_NEURAL_NETWORK", "DeblurModelNameArray": ["older"],
                                   "ModelNameArray": ["newer"]})"),
                         neural)
                   .Failed());
  EXPECT_THAT(neural.GetModelNames(), ElementsAre("newer"));
  // A deblur setting made in code names six models, more than the three decoders that the default
  // list of the decode stage carries. The names are there for a smoothing mode too; the mode does
  // not decide whether a setting has them.
  EXPECT_THAT(DeblurModeSetting(DM_SMOOTHING).GetModelNames(),
              ElementsAre("OneDDeblur", "EAN13Decoder", "Code128Decoder", "DataMatrixQRCodeDeblur", "PDF417Deblur",
                          "Code39ITFDecoder"));

  DeblurModeSetting deep;
  ASSERT_FALSE(ReadValue(Parse(R"({"Mode": "DM_DEEP_ANALYSIS", "Methods": ["EAN13Enhanced"]})"), deep).Failed());
  // The JSON holds no mode, so this reads over the setting as it is and the mode stays
  // DM_DEEP_ANALYSIS. "TwoDGeneral" is valid and comes first, so a reader that filled the list in
  // place would leave it changed when "Sharpest" is refused.
  const ParameterStatus refused = ReadValue(Parse(R"({"Methods": ["TwoDGeneral", "Sharpest"]})"), deep);
  EXPECT_EQ(refused.code, kValueOutOfRange);
  EXPECT_THAT(refused.path, StartsWith("Methods"));
  EXPECT_EQ(deep.methods, std::vector{DeblurMethod::EAN13Enhanced});
  DeblurModeSetting other = deep;
  ASSERT_FALSE(ReadValue(Parse(R"({"Methods": ["twodgeneral"]})"), other).Failed());
  EXPECT_EQ(other.methods, std::vector{DeblurMethod::TwoDGeneral});
  // Two settings that differ just in their methods count as equal wherever settings are compared
  // by this string, so a test that cares about methods has to look at the list itself, as the
  // lines above do.
  EXPECT_EQ(other.CalcHash(), deep.CalcHash());

  // The value 3 lies between DM_THRESHOLD_BINARIZATION at 2 and DM_GRAY_EQUALIZATION at 4, so no
  // entry of the table has it. The table begins with DM_DIRECT_BINARIZATION, which is therefore
  // the name used, and the [4] after it is the default level.
  const DeblurModeSetting unknown(static_cast<DeblurMode>(3));
  EXPECT_EQ(unknown.CalcHash(), "[DM_DIRECT_BINARIZATION][4]");
  EXPECT_EQ(WriteValue(unknown, DeblurModeSetting(), false), Parse(R"({"Mode": "DM_DIRECT_BINARIZATION"})"));
}

// Covers the writer and the identity string side by side because they follow different rules: the
// confidence threshold is written when it differs from 60, as the 59 below shows, but it has no
// part in the identity.
TEST(LocalizationModeSetting, WritesItsArgumentsWhenAskedOrChangedAndHashesWhatLocatesDifferently) {
  const auto written = WrittenBack<LocalizationModeSetting>;
  EXPECT_EQ(written(R"({"Mode": "LM_SCAN_DIRECTLY"})", false), Parse(R"({"Mode": "LM_SCAN_DIRECTLY"})"));
  EXPECT_EQ(written(R"({"Mode": "LM_SCAN_DIRECTLY"})", true), Parse(R"({"Mode": "LM_SCAN_DIRECTLY", "ScanStride": 0,
      "ScanDirection": 0, "ConfidenceThreshold": 60, "IsOneDStacked": 0, "ModuleSize": 0, "ModelNameArray": null})"));
  EXPECT_EQ(written(R"({"Mode": "LM_LINES", "ConfidenceThreshold": 59, "ModelNameArray": []})", false),
            Parse(R"({"Mode": "LM_LINES", "ConfidenceThreshold": 59, "ModelNameArray": null})"));

  // LM_PATCH_CODE exists as a value but not in the table of names. The identity still spells it
  // out, while the writer can only use names from the table and falls back to the first,
  // LM_CONNECTED_BLOCKS. Such a mode does not survive being written and read again.
  LocalizationModeSetting patch(LM_PATCH_CODE);
  EXPECT_EQ(patch.CalcHash(), "[LM_PATCH_CODE]");
  EXPECT_EQ(WriteValue(patch, LocalizationModeSetting(), false), Parse(R"({"Mode": "LM_CONNECTED_BLOCKS"})"));
  // A lines mode made in code has no models to show, while a neural one carries three by default.
  // The models appear in alphabetical order, and the last case below gives "b" before "a" and
  // still gets [a][b], so two lists with the same models in another order have one identity.
  EXPECT_EQ(LocalizationModeSetting(LM_LINES).CalcHash(), "[LM_LINES]");
  EXPECT_EQ(LocalizationModeSetting(LM_NEURAL_NETWORK).CalcHash(),
            "[LM_NEURAL_NETWORK][DataMatrixQRCodeLocalization][OneDLocalization][PDF417Localization]");

  // Only a direct scan adds its direction, stride and stacked flag, in that order; the module size and the
  // confidence threshold never count, nor do the arguments of the fast scan, which reads them too.
  const struct {
    const char* json;
    const char* hash;
  } kHashes[] = {
      {R"({"Mode": "LM_SCAN_DIRECTLY", "ScanDirection": 1})", "[LM_SCAN_DIRECTLY][1][0][0]"},
      {R"({"Mode": "LM_SCAN_DIRECTLY", "ScanDirection": 2, "ScanStride": 3, "IsOneDStacked": 1, "ModuleSize": 4,
           "ConfidenceThreshold": 10})",
       "[LM_SCAN_DIRECTLY][2][3][1]"},
      {R"({"Mode": "LM_ONED_FAST_SCAN", "ScanDirection": 1, "ScanStride": 3, "ConfidenceThreshold": 10})",
       "[LM_ONED_FAST_SCAN]"},
      {R"({"Mode": "LM_LINES", "ModelNameArray": ["b", "a"]})", "[LM_LINES][a][b]"},
  };
  for (const auto& c : kHashes) {
    // A new setting for each case, because reading changes just the keys that are given, and an
    // argument from an earlier case would otherwise show in the next string.
    LocalizationModeSetting setting;
    ASSERT_FALSE(ReadValue(Parse(c.json), setting).Failed()) << c.json;
    EXPECT_EQ(setting.CalcHash(), c.hash) << c.json;
  }
}

// Each argument is refused just beyond its range, under its own key, and the setting keeps its value; a neural mode
// refuses an empty list of model names at the member check, where another mode takes it.
TEST(LocalizationModeSetting, RefusesArgumentsBeyondTheirRangesAndANeuralModeWithoutModels) {
  const struct {
    const char* json;
    int code;
    const char* path;
  } kCases[] = {
      {R"({"Mode": "LM_SCAN_DIRECTLY", "ScanDirection": 2, "IsOneDStacked": 1, "ConfidenceThreshold": 100,
           "ScanStride": 0, "ModuleSize": 0})",
       kOk, ""},
      {R"({"Mode": "LM_SCAN_DIRECTLY", "ScanDirection": 3})", kValueOutOfRange, "ScanDirection"},
      {R"({"Mode": "LM_SCAN_DIRECTLY", "IsOneDStacked": 2})", kValueOutOfRange, "IsOneDStacked"},
      {R"({"Mode": "LM_ONED_FAST_SCAN", "ConfidenceThreshold": 101})", kValueOutOfRange, "ConfidenceThreshold"},
      {R"({"Mode": "LM_SCAN_DIRECTLY", "ScanStride": -1})", kValueOutOfRange, "ScanStride"},
      {R"({"Mode": "LM_LINES", "ModuleSize": -1})", kValueOutOfRange, "ModuleSize"},
      {R"({"Mode": "LM_NOWHERE"})", kValueOutOfRange, "Mode"},
      {R"({"Mode": "LM_NEURAL_NETWORK", "ModelNameArray": []})", kJsonValueInvalid, "ModelNameArray"},
      {R"({"Mode": "LM_LINES", "ModelNameArray": []})", kOk, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    // Starts from LM_SKIP, a mode that none of the cases names, so that a mode that was read can
    // be told from the one the setting began with.
    LocalizationModeSetting setting(LM_SKIP);
    KeyTable keys;
    // Binds the setting's keys to a table and reads through it, so that the checks on single
    // values, the check across members and the error path all take part. The setting has to
    // outlive the table's use, as the table writes into it.
    BindSetter(keys, setting);
    const ParameterStatus status = keys.Read(Parse(c.json));
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.path, c.path);
    // A refused argument may come after the mode has been taken, so the setting is compared with a
    // fresh one of the mode it holds now and not with LM_SKIP. Writing with writeAll brings out
    // every argument, so a value that slipped in would show. Refusals by the member check have
    // another code and are left out of this comparison.
    if (c.code == kValueOutOfRange) {
      const LocalizationModeSetting fresh(setting.GetMode());
      EXPECT_EQ(WriteValue(setting, fresh, true), WriteValue(fresh, fresh, true));
    }
  }
}

// For a marked-part mode the default format is DataMatrix, so just another format, here QR Code,
// is written. For a deformation mode the two nested settings are compared as wholes with their
// defaults.
TEST(DPMAndDeformationModeSettings, WriteTheirFormatAndNestedModesWhenAskedOrChanged) {
  EXPECT_EQ(WrittenBack<DPMCodeReadingModeSetting>(R"({"Mode": "DPMCRM_GENERAL"})", false),
            Parse(R"({"Mode": "DPMCRM_GENERAL"})"));
  EXPECT_EQ(
      WrittenBack<DPMCodeReadingModeSetting>(R"({"Mode": "DPMCRM_GENERAL", "BarcodeFormat": "BF_QR_CODE"})", false),
      Parse(R"({"Mode": "DPMCRM_GENERAL", "BarcodeFormat": "BF_QR_CODE"})"));
  EXPECT_EQ(WrittenBack<DeformationResistingModeSetting>(R"({"Mode": "DRM_GENERAL"})", false),
            Parse(R"({"Mode": "DRM_GENERAL"})"));
  const Json::Value all = WrittenBack<DeformationResistingModeSetting>(R"({"Mode": "DRM_GENERAL"})", true);
  // JsonCpp returns member names in sorted order, so the expected list is alphabetical and does
  // not show the order in which the setting writes its keys.
  EXPECT_EQ(all.getMemberNames(),
            (std::vector<std::string>{"BinarizationMode", "GrayscaleEnhancementMode", "Level", "Mode"}));
  EXPECT_EQ(all["Level"], 5);
  // One changed value inside the nested binarization is enough to have that whole key written, and
  // the enhancement beside it, which is unchanged, stays out. Were the nested setting overlooked,
  // the block size of 9 would be lost on the way back.
  const Json::Value changed = WrittenBack<DeformationResistingModeSetting>(
      R"({"Mode": "DRM_GENERAL", "BinarizationMode": {"BlockSizeX": 9}})", false);
  EXPECT_TRUE(changed.isMember("BinarizationMode"));
  EXPECT_FALSE(changed.isMember("GrayscaleEnhancementMode"));

  // The identity holds the mode, the level and both nested settings, so a change in either nested one tells two
  // elements apart.
  const DeformationResistingModeSetting general;
  EXPECT_EQ(general.CalcHash(),
            "[DRM_GENERAL][5][" + CalcHash(general.grayscaleEnhancement) + "][" + CalcHash(general.binarization) + "]");
  DeformationResistingModeSetting blocks;
  blocks.binarization.blockSizeX = 9;
  EXPECT_NE(blocks.CalcHash(), general.CalcHash());

  // No table entry has the value 77, so both the identity and the writer use the first name,
  // DRM_AUTO. That is not the mode of a default setting, which is DRM_GENERAL.
  DeformationResistingModeSetting outside{static_cast<DeformationResistingMode>(77)};
  EXPECT_TRUE(outside.CalcHash().starts_with("[DRM_AUTO][5]"));
  EXPECT_EQ(WriteValue(outside, DeformationResistingModeSetting(), false)["Mode"], "DRM_AUTO");
}

TEST(SmallModeSettings, WriteTheirModeAlwaysAndTheirArgumentsWhenChanged) {
  // This setting has nothing but its mode, so asking for every key must give the same text as
  // asking for the changed ones.
  for (bool writeAll : {false, true}) {
    EXPECT_EQ(WrittenBack<BarcodeComplementModeSetting>(R"({"Mode": "BCM_GENERAL"})", writeAll),
              Parse(R"({"Mode": "BCM_GENERAL"})"));
  }
  EXPECT_EQ(WrittenBack<TextResultOrderModeSetting>(R"({"Mode": " trom_position "})", false),
            Parse(R"({"Mode": "TROM_POSITION"})"));
  EXPECT_EQ(WrittenBack<BarcodeScaleModeSetting>(R"({"Mode": "BSM_AUTO"})", false), Parse(R"({"Mode": "BSM_AUTO"})"));
  EXPECT_EQ(WrittenBack<BarcodeScaleModeSetting>(R"({"Mode": "BSM_AUTO", "AcuteAngleWithXThreshold": 0})", false),
            Parse(R"({"Mode": "BSM_AUTO", "AcuteAngleWithXThreshold": 0})"));
  // The accepted angles run from -1, which means off, to 90, both included. The values just
  // outside, -2 and 91, are tried beside them, so a bound that moves by one in either direction is
  // noticed.
  for (const auto& [angle, refused] : {std::pair(-2, true), {-1, false}, {90, false}, {91, true}}) {
    BarcodeScaleModeSetting setting;
    // A table and a setting are made anew for each angle, so a refusal cannot carry over into the
    // next pass.
    KeyTable keys;
    BindSetter(keys, setting);
    Json::Value json = Parse(R"({"Mode": "BSM_AUTO"})");
    json["AcuteAngleWithXThreshold"] = angle;
    EXPECT_EQ(keys.Read(json).Failed(), refused) << angle;
  }
  EXPECT_EQ(BarcodeScaleModeSetting().CalcHash(), "[BarcodeScaleModeSetting][BSM_AUTO][0][0][-1]");
  EXPECT_NE(BarcodeScaleModeSetting{.targetModuleSize = 4}.CalcHash(), BarcodeScaleModeSetting().CalcHash());
  // Three different numbers show the order in the string: 3, 5 and 7 appear as they were given,
  // with the angle last. With the defaults, two of the places both hold 0 and a swap between them
  // would go unseen.
  EXPECT_EQ((BarcodeScaleModeSetting{BSM_LINEAR_INTERPOLATION, 3, 5, 7}).CalcHash(),
            "[BarcodeScaleModeSetting][BSM_LINEAR_INTERPOLATION][3][5][7]");

  // A mode the table lacks is written, and named in the identity, as the table's first name.
  const BarcodeComplementModeSetting complement{static_cast<BarcodeComplementMode>(9)};
  EXPECT_EQ(WriteValue(complement, BarcodeComplementModeSetting(), false)["Mode"], "BCM_AUTO");
  EXPECT_EQ(complement.CalcHash(), "[BCM_AUTO]");
  const TextResultOrderModeSetting order{static_cast<TextResultOrderMode>(9)};
  EXPECT_EQ(WriteValue(order, TextResultOrderModeSetting(), false)["Mode"], "TROM_CONFIDENCE");
  const BarcodeScaleModeSetting scale{static_cast<BarcodeScaleMode>(9)};
  EXPECT_EQ(WriteValue(scale, BarcodeScaleModeSetting(), false)["Mode"], "BSM_SKIP");
}

// Percentages stop at 50, pixels do not; the first wrong margin in the order top, left, right, bottom is the one
// reported, and the flag itself takes only 0 and 1.
TEST(PatchCodeSearchingMargins, AreCheckedAgainstHalfASideOnlyWhilePercentages) {
  const struct {
    const char* json;
    const char* refusedKey;  // empty when the margins pass
  } cases[] = {
      {R"({"Top": 50, "Left": 50, "Right": 50, "Bottom": 50})", ""},
      {R"({"Left": 51})", "Left"},
      {R"({"Bottom": 60, "Right": 60, "Left": 60, "Top": 60})", "Top"},
      {R"({"Bottom": 60, "Right": 70, "Left": 80})", "Left"},
      {R"({"Bottom": 60, "Right": 70})", "Right"},
      {R"({"Left": 500, "MeasuredByPercentage": 0})", ""},
      {R"({"MeasuredByPercentage": 2})", "MeasuredByPercentage"},
  };
  // The table gives the keys in an order other than the one in which they are checked: with
  // Bottom, Right, Left and Top all at 60, Top is still the one reported. The case with 500 passes
  // because the flag in the same object turns percentages off, so the margins can be checked only
  // once all keys have been read.
  for (const auto& c : cases) {
    PatchCodeSearchingMarginSetting margins;
    const ParameterStatus status = ReadValue(Parse(c.json), margins);
    // An empty string begins with the closing NUL, so dereferencing it gives false and the row is
    // expected to pass.
    EXPECT_EQ(status.code, *c.refusedKey ? kValueOutOfRange : kOk) << c.json;
    EXPECT_EQ(status.path, c.refusedKey) << c.json;
  }
  // The bad margin is set in code and the JSON is empty, yet the read is refused. The check
  // therefore covers the whole setting after reading and not just the keys that were given.
  PatchCodeSearchingMarginSetting negative;
  negative.bottom = -1;
  EXPECT_EQ(ReadValue(Parse("{}"), negative).path, "Bottom");

  PatchCodeSearchingMarginSetting right;
  ASSERT_FALSE(ReadValue(Parse(R"({"Right": 30})"), right).Failed());
  // Reading one key leaves the other margins at their default of 20, so writing against a default
  // setting gives back that one key.
  EXPECT_EQ(WriteValue(right, PatchCodeSearchingMarginSetting(), false), Parse(R"({"Right": 30})"));
  // With nothing to write the result is an empty object and not null, which a reader could refuse
  // as the wrong type.
  EXPECT_EQ(WriteValue(PatchCodeSearchingMarginSetting(), PatchCodeSearchingMarginSetting(), false),
            Json::Value(Json::objectValue));
}

// The specification here has neither a name nor a base, and neither key appears even when every
// key is asked for. The expected text doubles as the list of all defaults, so a new key or a
// changed default has to be entered here. JsonCpp compares objects by their members, so the order
// in the text is free.
TEST(FormatSpecification, AFreshOneWritesItsDefaultsOnlyWhenEveryKeyIsAsked) {
  const QCR_BarcodeFormatSpecification fresh;
  EXPECT_EQ(fresh.GetJsonValue(false), Json::Value(Json::objectValue));
  EXPECT_EQ(fresh.GetJsonValue(true), Parse(R"({
    "AllModuleDeviation": 0, "AustralianPostEncodingTable": "C", "AutoDetectColorInversion": 0,
    "BarcodeFormatIds": ["BF_ALL"], "BarcodeTextRegExPattern": "", "BarcodeZoneMinDistanceToImageBorders": 0,
    "Code128Subset": "", "DataMatrixSizeOptions": ["DMS_DEFAULT"], "EnableAddOnCode": 0,
    "EnableDataMatrixECC000-140": 0, "EnableQRCodeModel1": 0, "ExpectedBarcodesCount": 2147483647,
    "FindUnevenModuleBarcode": 1, "HasVerticalQuietZone": 1, "HeadModuleRatio": "", "IncludeImpliedAI01": 0,
    "IncludeTrailingCheckDigit": 0, "MSICodeCheckDigitCalculation": "MSICCDC_MOD_10", "MinQuietZoneWidth": 4,
    "MinResultConfidence": 30, "MirrorMode": "MM_NORMAL", "PartitionModes": ["PM_WHOLE_BARCODE", "PM_ALIGNMENT_PARTITION"],
    "PatchCodeSearchingMargins": {"Bottom": 20, "Left": 20, "MeasuredByPercentage": 1, "Right": 20, "Top": 20},
    "RequireStartStopChars": 1, "ReturnPartialBarcodeValue": 1, "StandardFormat": "", "TailModuleRatio": "",
    "VerifyCheckDigit": 0,
    "BarcodeAngleRangeArray": null, "BarcodeBytesLengthRangeArray": null, "BarcodeComplementModes": null,
    "BarcodeHeightRangeArray": null, "BarcodeTextLengthRangeArray": null, "BarcodeWidthRangeArray": null,
    "BarcodeZoneBarCountRangeArray": null, "BarcodeZoneWidthToHeightRatioRangeArray": null,
    "DeformationResistingModes": null, "ModuleSizeRangeArray": null})"));
}

// The length becomes the lower end of each range whose upper end admits it. With 12, the range 2
// to 9 cannot be met and stays as it is, while 4 to 20 becomes 12 to 20. With 0, both lower ends
// go down to 0. An empty list gets the range 5 to INT_MAX for a length of 5 but stays empty for 0,
// which restricts nothing. A length of -1 is refused and leaves the ranges alone.
TEST(FormatSpecification, AMinimumTextLengthRaisesEveryRangeAndAddsOneOnlyAboveZero) {
  const struct {
    std::vector<QV_RangeSetting> ranges;
    int length;
    int status;
    std::vector<QV_RangeSetting> expected;
  } kCases[] = {
      {{}, 5, kOk, {QV_RangeSetting(5, INT_MAX)}},
      {{}, 0, kOk, {}},
      {{QV_RangeSetting(2, 9)}, -1, kValueOutOfRange, {QV_RangeSetting(2, 9)}},
      {{QV_RangeSetting(2, 9), QV_RangeSetting(4, 20)}, 0, kOk, {QV_RangeSetting(0, 9), QV_RangeSetting(0, 20)}},
      {{QV_RangeSetting(2, 9), QV_RangeSetting(4, 20)}, 12, kOk, {QV_RangeSetting(2, 9), QV_RangeSetting(12, 20)}},
  };
  for (const auto& c : kCases) {
    QCR_BarcodeFormatSpecification specification;
    specification.textLengthRanges = c.ranges;
    EXPECT_EQ(specification.SetMinBarcodeTextLength(c.length), c.status) << c.length;
    // Checked after refused calls as well, so that a length of -1 is shown to change nothing.
    EXPECT_EQ(specification.textLengthRanges, c.expected) << c.length;
  }
}

// A pattern that does not compile is kept as written and filters nothing; one that compiles is matched whole and with
// case. The QR Code Model 1 question follows its key.
TEST(FormatSpecification, KeepsItsPatternAsWrittenAndTellsWhetherModel1IsOn) {
  const struct {
    const char* pattern;
    const char* text;
    bool accepted;
  } kCases[] = {{"[a", "anything", true}, {"ab+", "abb", true}, {"ab+", "ABB", false}, {"ab+", "abbc", false}};
  for (const auto& c : kCases) {
    QCR_BarcodeFormatSpecification specification;
    Json::Value keys(Json::objectValue);
    // The pattern goes in as a JSON value and not as text to be parsed, so it needs no escaping
    // and reaches the specification character by character.
    keys["BarcodeTextRegExPattern"] = c.pattern;
    ASSERT_FALSE(specification.ReadJson(keys).Failed()) << c.pattern;
    EXPECT_EQ(specification.GetJsonValue(false)["BarcodeTextRegExPattern"], c.pattern);
    // In the table, "[a" has no closing bracket and so lets "anything" pass, while "ab+" refuses
    // "abbc", whose first three letters would match, because the whole text has to fit.
    EXPECT_EQ(specification.barcodeTextRegExPattern.Accepts(c.text), c.accepted) << c.pattern << " on " << c.text;
  }
  QCR_BarcodeFormatSpecification specification;
  EXPECT_FALSE(specification.IsQRCodeModel1Enabled());
  ASSERT_FALSE(specification.ReadJson(Parse(R"({"EnableQRCodeModel1": 1})")).Failed());
  EXPECT_TRUE(specification.IsQRCodeModel1Enabled());
}

// Unlike a stage, a specification takes an empty array for each of its lists, which empties it, and keeps a name
// given twice. The empty list differs from the default and so is written back.
TEST(FormatSpecification, ListKeysTakeEmptyArraysAndRepeatedNames) {
  QCR_BarcodeFormatSpecification specification;
  // The lists are filled first so that the empty arrays read next have something to remove. On a
  // fresh specification an ignored key would look the same as one that emptied the list.
  ASSERT_FALSE(specification
                   .ReadJson(Parse(R"({"BarcodeComplementModes": [{"Mode": "BCM_GENERAL"}],
                     "DeformationResistingModes": [{"Mode": "DRM_GENERAL"}]})"))
                   .Failed());
  ASSERT_EQ(specification.complementModes.size(), 1u);
  ASSERT_EQ(specification.deformationResistingModes.size(), 1u);
  ASSERT_FALSE(specification
                   .ReadJson(Parse(R"({"BarcodeComplementModes": [], "DeformationResistingModes": [],
                     "PartitionModes": [], "DataMatrixSizeOptions": ["DMS_SQUARE", " dms_square "]})"))
                   .Failed());
  EXPECT_TRUE(specification.complementModes.empty());
  EXPECT_TRUE(specification.deformationResistingModes.empty());
  EXPECT_TRUE(specification.partitionModes.empty());
  // Both spellings name the same size, the second in lower case with spaces around it, and both
  // entries are kept, so the list does not act as a set.
  EXPECT_THAT(specification.dataMatrixSizeOptions, ElementsAre(DMS_SQUARE, DMS_SQUARE));
  // PartitionModes has two entries by default. If the empty list were left out of the written
  // text, reading it back would bring those two in again.
  EXPECT_EQ(specification.GetJsonValue(false)["PartitionModes"], Json::Value(Json::arrayValue));
}

// The ratio ranges are read in hundredths and kept as plain ratios when they are set; both ends are inside.
TEST(FormatSpecification, KeepsItsRatioRangesAsRatiosWithBothEndsInside) {
  QCR_BarcodeFormatSpecification specification;
  // The second range has equal ends and so admits a single ratio. It also shows that the bounds
  // keep the order of the array.
  ASSERT_FALSE(specification
                   .ReadJson(Parse(R"({"BarcodeZoneWidthToHeightRatioRangeArray": [
                     {"Min": 50, "Max": 200}, {"Min": 100, "Max": 100}]})"))
                   .Failed());
  const auto& bounds = specification.GetRatioBounds();
  ASSERT_EQ(bounds.size(), 2u);
  // The values divided by 100 here, 0.5, 2.0 and 1.0, can be held exactly by a float, so comparing
  // them for equality is sound. A range such as 30 would not give that.
  EXPECT_EQ(std::tuple(bounds[0].min, bounds[0].max, bounds[1].min, bounds[1].max), std::tuple(0.5f, 2.0f, 1.0f, 1.0f));
  const struct {
    float ratio;
    bool accepted;
  } kCases[] = {{0.5f, true}, {0.49f, false}, {2.0f, true}, {2.01f, false}, {1.0f, true}};
  // A ratio passes if any of the ranges takes it. The range from 0.5 to 2.0 decides these cases,
  // with 0.49 and 2.01 just outside it.
  for (const auto& c : kCases) EXPECT_EQ(specification.AcceptsRatio(c.ratio), c.accepted) << c.ratio;

  // Emptying the key has to empty the converted bounds as well, or the old ones would go on
  // filtering. With no range left, a ratio as far out as 7.5 passes.
  ASSERT_FALSE(specification.ReadJson(Parse(R"({"BarcodeZoneWidthToHeightRatioRangeArray": []})")).Failed());
  EXPECT_TRUE(specification.GetRatioBounds().empty());
  EXPECT_TRUE(specification.AcceptsRatio(7.5f));
}

// A list is taken whole or not at all: a refused element leaves the list the setting had, good elements before it
// included, and the error names the element.
TEST(Template, AListWithARefusedElementKeepsTheListItHad) {
  // Reduces a list to the identity strings of its elements, so that lists of different setting
  // types can be compared and printed in the same way.
  const auto hashes = [](const auto& list) {
    std::vector<std::string> texts;
    for (const auto& element : list) texts.push_back(element.CalcHash());
    return texts;
  };
  Task task;
  const auto dpmBefore = hashes(task.GetDPMCodeReadingModes());
  const auto orderBefore = hashes(task.GetTextResultOrderModes());
  EXPECT_THAT(orderBefore, ElementsAre("[TROM_CONFIDENCE]", "[TROM_POSITION]", "[TROM_FORMAT]"));
  const struct {
    const char* json;
    const char* path;
  } kCases[] = {
      {R"({"DPMCodeReadingModes": [{"Mode": "DPMCRM_GENERAL"}, {"Mode": "DPMCRM_NOPE"}]})",
       "DPMCodeReadingModes[1].Mode"},
      {R"({"TextResultOrderModes": [{"Mode": "TROM_FORMAT"}, 7]})", "TextResultOrderModes[1]"},
  };
  // All cases run on one task, so anything a refused read left behind would add up until the final
  // comparison. In the first case the good element comes before the bad one, and the path goes
  // down to the key. In the second the element is a number and not an object, so the path ends at
  // its index.
  for (const auto& c : kCases) {
    const ParameterStatus status = task.ReadJson(Parse(c.json));
    EXPECT_TRUE(status.Failed()) << c.json;
    EXPECT_EQ(status.path, c.path);
  }
  EXPECT_EQ(hashes(task.GetDPMCodeReadingModes()), dpmBefore);
  EXPECT_EQ(hashes(task.GetTextResultOrderModes()), orderBefore);
}

// An element of a list is read over the prototype of its key: what it leaves out keeps the prototype's value, and
// each range key has its own bounds on what an element may give.
TEST(Template, ListElementsReadOverThePrototypeOfTheirKey) {
  // The caller fetches the list before this runs, and it is looked at after the read, so the
  // getters have to return the stage's own list by reference. A copy would still show what was
  // there before. The empty string stands for an empty list and matches none of the expected
  // identities.
  const auto firstHash = [](auto& stage, const char* json, const auto& modes) {
    EXPECT_FALSE(stage.ReadJson(Parse(json)).Failed()) << json;
    return modes.empty() ? std::string() : modes.front().CalcHash();
  };
  QCR_LocalizeCandidateBarcodesStage localize;
  QCR_DecodeBarcodesStage decode;
  QCR_ResistDeformationStage resist;
  QCR_ComplementBarcodeStage complement;
  QCR_ScaleBarcodeImageStage scale;
  // An empty object as an element shows the prototype itself. The prototype need not be what the
  // default list begins with: deblurring starts its list with DM_BASED_ON_LOC_BIN but fills an
  // element without a mode with DM_SKIP.
  EXPECT_THAT(firstHash(localize, R"({"LocalizationModes": [{}]})", localize.GetLocalizationModes()),
              StartsWith("[LM_CONNECTED_BLOCKS]"));
  EXPECT_THAT(firstHash(decode, R"({"DeblurModes": [{}]})", decode.GetDeblurModes()), StartsWith("[DM_SKIP]"));
  EXPECT_EQ(firstHash(resist, R"({"DeformationResistingModes": [{}]})", resist.GetDeformationResistingModes()),
            DeformationResistingModeSetting().CalcHash());
  EXPECT_EQ(resist.GetDeformationResistingModes().front().mode, DRM_GENERAL);
  EXPECT_EQ(firstHash(complement, R"({"BarcodeComplementModes": [{}]})", complement.GetBarcodeComplementModes()),
            "[BCM_SKIP]");
  EXPECT_EQ(firstHash(scale, R"({"BarcodeScaleModes": [{}]})", scale.GetBarcodeScaleModes()),
            "[BarcodeScaleModeSetting][BSM_AUTO][0][0][-1]");
  Task task;
  EXPECT_EQ(firstHash(task, R"({"TextResultOrderModes": [{}]})", task.GetTextResultOrderModes()), "[TROM_SKIP]");
  // The prototype reads marked parts, while the default list of a task skips them. An element
  // given with no keys therefore turns the reading on for DataMatrix.
  EXPECT_EQ(firstHash(task, R"({"DPMCodeReadingModes": [{}]})", task.GetDPMCodeReadingModes()),
            "[DPMCRM_GENERAL][BF_DATAMATRIX]");

  // The range read is given as its two ends; none when the element is refused.
  const struct {
    const char* key;
    const char* element;
    std::optional<std::pair<int, int>> read;
  } kCases[] = {
      {"ModuleSizeRangeArray", R"({"Min": 5})", std::pair(5, 20)},
      {"ModuleSizeRangeArray", R"({"Min": 21})", std::nullopt},
      {"BarcodeAngleRangeArray", R"({"Min": 10})", std::pair(10, 360)},
      {"BarcodeAngleRangeArray", R"({"Max": 361})", std::nullopt},
      {"BarcodeZoneBarCountRangeArray", R"({"Max": 50})", std::pair(1, 50)},
      {"BarcodeZoneBarCountRangeArray", R"({"Min": 0, "Max": 2147483647})", std::pair(0, INT_MAX)},
      {"BarcodeZoneWidthToHeightRatioRangeArray", R"({"Min": 50})", std::pair(50, 100)},
      {"BarcodeZoneWidthToHeightRatioRangeArray", R"({"Max": 10001})", std::nullopt},
      {"BarcodeTextLengthRangeArray", R"({"Min": 5})", std::pair(5, INT_MAX)},
  };
  // The prototype supplies the end that is left out: for module sizes, {"Min": 5} becomes 5 to 20,
  // and {"Min": 21} is refused because it lies above that 20. For bar counts, {"Max": 50} becomes
  // 1 to 50, although 0 may be given outright, so a prototype's end need not be the limit of the
  // key.
  for (const auto& c : kCases) {
    QCR_BarcodeFormatSpecification specification;
    const std::string json = std::string(R"({")") + c.key + R"(": [)" + c.element + "]}";
    EXPECT_EQ(specification.ReadJson(Parse(json)).Failed(), !c.read) << json;
    // A refused element leaves no range to compare, so the rest of the loop is for accepted ones.
    if (!c.read) continue;
    // Read back through the writer, which lets one loop serve all the range keys without knowing
    // which member holds which range.
    const Json::Value written = specification.GetJsonValue(true)[c.key];
    ASSERT_EQ(written.size(), 1u) << json;
    EXPECT_EQ(std::pair(written[0]["Min"].asInt(), written[0]["Max"].asInt()), *c.read) << json;
  }
}

TEST(Vocabulary, NamesAreFoundTrimmedOfSpacesWhateverTheirCase) {
  const struct {
    std::string name;
    std::optional<LocalizationMode> value;
  } kModes[] = {{" lm_lines ", LM_LINES},    {"Lm_LiNeS", LM_LINES}, {"LM_LINES\t", std::nullopt},
                {"LM_ LINES", std::nullopt}, {"", std::nullopt},     {"   ", std::nullopt}};
  // Just spaces at the two ends are dropped. A tab at the end or a space inside makes the name
  // unknown, and a text of nothing but spaces is treated like an empty one.
  for (const auto& c : kModes) {
    EXPECT_EQ(GetModeValueByName(NamesOf(LocalizationMode{}), c.name), c.value) << '"' << c.name << '"';
  }
  // The end marker is an ordinary entry of the table, so a template can name it, and its value is
  // the same -1 that marks an unused position in the simplified settings record.
  EXPECT_EQ(GetModeValueByName(NamesOf(DeblurMode{}), "dm_end"), DM_END);
  EXPECT_EQ(GetModeValueByName(NamesOf(DataMatrixSizeOption{}), "DMS_SQUARE_10_10"), DMS_SQUARE_10_10);
  // The numbers are held at both ends of the list of sizes because the enumerators are exchanged
  // as ints. An entry inserted in between would move the later ones and show here.
  EXPECT_EQ(static_cast<int>(DMS_SQUARE_10_10), 5);
  EXPECT_EQ(static_cast<int>(DMS_DMRE_26_64), 52);

  const struct {
    uint64_t id;
    const char* name;
  } kFormats[] = {{BF_CODE_39 | BF_CODE_128, "Unknown"},  {BF_ONED, "ONED"},
                  {BF_NULL, "No Barcode Format"},         {BF_PHARMACODE, "PHARMACODE"},
                  {BF_DEFAULT, "Default Barcode Format"}, {BF_ALL, "All Supported Code"}};
  // A mask has a name if it is a single format or a group with a name of its own, such as BF_ONED.
  // Two formats joined by hand are neither and give "Unknown".
  for (const auto& c : kFormats) EXPECT_STREQ(GetBarcodeFormatName(c.id), c.name) << c.id;
}

TEST(Vocabulary, ModelNamesAreKeptForTheFormatsTheyServe) {
  const std::vector<std::string> names{"OneDDeblur", "PDF417Deblur", "own", "oneDDeblur"};
  // "own" and "oneDDeblur" are not names of built-in models, so nothing is known of their formats
  // and they are kept for any mask, even an empty one. The match takes case into account, unlike
  // that of mode names, which is why the second spelling counts as foreign. PDF417Deblur is built
  // in and drops out for Code 128.
  EXPECT_THAT(GetModelNamesForFormats(names, BF_CODE_128), ElementsAre("OneDDeblur", "own", "oneDDeblur"));
  EXPECT_THAT(GetModelNamesForFormats(names, 0), ElementsAre("own", "oneDDeblur"));
  EXPECT_THAT(GetModelNamesForFormats(names, BF_TELEPEN), ElementsAre("OneDDeblur", "own", "oneDDeblur"));
  // Each decoder model serves every format of its family, the less common members too.
  const std::vector<std::string> decoders{"Code39ITFDecoder", "EAN13Decoder", "Code128Decoder"};
  EXPECT_THAT(GetModelNamesForFormats(decoders, BF_CODE_39_EXTENDED), ElementsAre("Code39ITFDecoder"));
  EXPECT_THAT(GetModelNamesForFormats(decoders, BF_UPC_A), ElementsAre("EAN13Decoder"));

  // Each model serves exactly its formats, as masks: kept for them, dropped for every other format.
  const struct {
    std::vector<std::string> models;
    uint64_t formats;
  } kModels[] = {{{"OneDLocalization", "OneDDeblur"}, 0x74013007FF},
                 {{"PDF417Localization", "PDF417Deblur"}, 0x2000000},
                 {{"DataMatrixQRCodeLocalization", "DataMatrixQRCodeDeblur"}, 0xC000000},
                 {{"EAN13Decoder"}, 0xA0},
                 {{"Code128Decoder"}, 0x2},
                 {{"Code39ITFDecoder"}, 0x411}};
  // Holds each mask from three sides: the full mask keeps the models, its complement drops them,
  // and each single bit keeps them. A format left out of the product's mask fails the last check,
  // and one too many fails the second.
  for (const auto& [models, formats] : kModels) {
    EXPECT_EQ(GetModelNamesForFormats(models, formats), models);
    EXPECT_THAT(GetModelNamesForFormats(models, ~formats), testing::IsEmpty()) << models.front();
    // Each format of the mask alone keeps the models, so no member of a group is lost to a narrower mask.
    for (uint64_t rest = formats; rest != 0; rest &= rest - 1) {
      // Picks the lowest set bit, and the loop step then clears it. For 0xA0 the first pass gives
      // 0x20, the rest becomes 0x80, and after the second pass the rest is 0 and the loop ends.
      const uint64_t format = rest & ~(rest - 1);
      EXPECT_EQ(GetModelNamesForFormats(models, format), models) << models.front() << " 0x" << std::hex << format;
    }
  }
}

// The values that templates and the simplified settings record give for the names, a few of each enumeration.
TEST(Vocabulary, EachNameHasItsOwnValue) {
  // The first argument serves to choose the table for its type; its value is not used. An unknown
  // name gives an empty optional, which is unequal to any int, so it fails as an ordinary mismatch
  // without being dereferenced.
  const auto valueOf = [](auto kind, const char* name) {
    const auto value = GetModeValueByName(NamesOf(kind), name);
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
  };
  const struct {
    std::optional<int> found;
    int value;
  } kCases[] = {
      {valueOf(LocalizationMode{}, "LM_STATISTICS_MARKS"), 32},
      {valueOf(LocalizationMode{}, "LM_STATISTICS_POSTAL_CODE"), 64},
      {valueOf(LocalizationMode{}, "LM_ONED_FAST_SCAN"), 256},
      {valueOf(DeblurMode{}, "DM_SHARPENING"), 64},
      {valueOf(DeblurMode{}, "DM_SHARPENING_SMOOTHING"), 256},
      {valueOf(DeblurMethod{}, "TwoDGeneral"), 1},
      {valueOf(DeblurMethod{}, "EAN13Enhanced"), 2},
      {valueOf(DPMCodeReadingMode{}, "DPMCRM_SKIP"), 0},
      {valueOf(DeformationResistingMode{}, "DRM_DEWRINKLE"), 5},
      {valueOf(BarcodeComplementMode{}, "BCM_GENERAL"), 2},
      {valueOf(TextResultOrderMode{}, "TROM_FORMAT"), 3},
      {valueOf(BarcodeScaleMode{}, "BSM_NEAREST_NEIGHBOUR_INTERPOLATION"), 3},
      {valueOf(MirrorMode{}, "MM_BOTH"), 2},
      {valueOf(MSICodeCheckDigitCalculation{}, "MSICCDC_MOD_1110"), 8},
      {valueOf(PartitionMode{}, "PM_ALIGNMENT_PARTITION"), 2},
      {valueOf(DataMatrixSizeOption{}, "DMS_RECTANGLE_8_18"), 29},
      {valueOf(DataMatrixSizeOption{}, "DMS_DMRE_8_48"), 35},
  };
  // The cases carry no text of their own, so the index is printed to find the row that failed.
  for (size_t i = 0; i < std::size(kCases); ++i) EXPECT_EQ(kCases[i].found, kCases[i].value) << "case " << i;
}

// The localisation and deblur values are also the ints of the simplified settings record, so each is held here,
// with the order of the names, which decides the name written for a value the table lacks.
TEST(Vocabulary, LocalizationAndDeblurModesHaveTheirValuesInOrder) {
  // Flattens a table into pairs in the order of its entries. The order matters as much as the
  // values here: LM_CONNECTED_BLOCKS and DM_DIRECT_BINARIZATION come first and so are the names
  // written for a value without an entry.
  const auto pairs = [](auto table) {
    std::vector<std::pair<std::string, int>> list;
    for (const auto& entry : table) list.emplace_back(entry.name, static_cast<int>(entry.value));
    return list;
  };
  EXPECT_THAT(pairs(NamesOf(LocalizationMode{})),
              ElementsAre(std::pair("LM_CONNECTED_BLOCKS", 2), std::pair("LM_STATISTICS", 4), std::pair("LM_LINES", 8),
                          std::pair("LM_SCAN_DIRECTLY", 16), std::pair("LM_STATISTICS_MARKS", 32),
                          std::pair("LM_STATISTICS_POSTAL_CODE", 64), std::pair("LM_CENTRE", 128),
                          std::pair("LM_ONED_FAST_SCAN", 256), std::pair("LM_NEURAL_NETWORK", 512),
                          std::pair("LM_END", -1), std::pair("LM_SKIP", 0)));
  EXPECT_THAT(
      pairs(NamesOf(DeblurMode{})),
      ElementsAre(std::pair("DM_DIRECT_BINARIZATION", 1), std::pair("DM_THRESHOLD_BINARIZATION", 2),
                  std::pair("DM_GRAY_EQUALIZATION", 4), std::pair("DM_SMOOTHING", 8), std::pair("DM_MORPHING", 16),
                  std::pair("DM_DEEP_ANALYSIS", 32), std::pair("DM_SHARPENING", 64),
                  std::pair("DM_BASED_ON_LOC_BIN", 128), std::pair("DM_SHARPENING_SMOOTHING", 256),
                  std::pair("DM_NEURAL_NETWORK", 512), std::pair("DM_END", -1), std::pair("DM_SKIP", 0)));
}

// Far more than a real file holds, and loaded in linear time, as a benchmark shows.
TEST(Template, LoadsManySettingsWhereTheLaterOfOneNameCounts) {
  constexpr int kCount = 50000;
  std::string templates;
  // Every generated element ends in a comma, and the extra "T7" that follows the loop's text
  // closes the list, so the array has 50001 elements with one name given twice.
  for (int i = 0; i < kCount; ++i) {
    templates += R"({"Name": "T)" + std::to_string(i) + R"(", "TargetROIDefNames": ["image"], "Timeout": 1},)";
  }
  // The text holds the key "PixweaveTemplates" twice, once from the helper and once from here.
  // JsonCpp keeps the later one, so the helper's template "T" is gone, which is why the first name
  // below is "T0". The task "read" is likewise defined twice, but as two elements of one array.
  const Loaded loaded(FileWithTask(
      R"("ExpectedBarcodesCount": 1)",
      R"("PixweaveTemplates": [)" + templates + R"({"Name": "T7", "TargetROIDefNames": ["image"], "Timeout": 2}])",
      R"(, {"Name": "read", "ExpectedBarcodesCount": 3})"));
  ASSERT_EQ(loaded.status, kOk) << loaded.parameters.GetErrorString();
  EXPECT_EQ(loaded.parameters.GetFirstQPWName(), "T0");
  // The repeated name takes the later element, with a timeout of 2, while its neighbour "T8" still
  // has 1. The same rule gives the task its count of 3 and not 1.
  EXPECT_EQ(loaded.parameters.GetParameter<QV_PixweaveSetting>("T7")->timeout, 2);
  EXPECT_EQ(loaded.parameters.GetParameter<QV_PixweaveSetting>("T8")->timeout, 1);
  EXPECT_EQ(loaded.GetTask().GetExpectedBarcodesCount(), 3);
}

// A default specification that the file defines replaces the one made in code only where a task names it.
TEST(Template, ReadsADefaultSpecificationOfTheFileOnlyWhereATaskNamesIt) {
  const std::string defined = R"(, {"Name": "bfs2_default", "MinQuietZoneWidth": 2})";
  // Both files define "bfs2_default" with a quiet zone of 2 and differ just in whether the task
  // names it. "own" covers QR Code alone, so a lookup for Code 39 passes it by and reaches the
  // default in both cases.
  for (const bool named : {false, true}) {
    const Loaded loaded(FileWithTask(named ? R"("BarcodeFormatSpecificationNameArray": ["own", "bfs2_default"])"
                                           : R"("BarcodeFormatSpecificationNameArray": ["own"])",
                                     R"("BarcodeFormatSpecificationOptions": [{"Name": "own", "BarcodeFormatIds": )"
                                     R"(["BF_QR_CODE"]})" +
                                         defined + "]"));
    ASSERT_EQ(loaded.status, kOk) << loaded.parameters.GetErrorString();
    const QCR_BarcodeFormatSpecification& found = *loaded.GetTask().FindFormatSpecification(BF_CODE_39);
    EXPECT_EQ(found.GetName(), "bfs2_default") << named;
    // A fresh specification has a quiet zone of 4, so 2 can come only from the file. Taking the
    // expected value from a new object keeps the test right if that default changes.
    EXPECT_EQ(found.minQuietZoneWidth, named ? 2 : QCR_BarcodeFormatSpecification().minQuietZoneWidth) << named;
  }
}

TEST(Template, ReadsKeysOverBasesAndPrototypes) {
  const Loaded loaded(kRichFile);
  ASSERT_EQ(loaded.status, kOk) << loaded.parameters.GetErrorString();
  const Task& task = loaded.GetTask();
  EXPECT_EQ(task.GetBarcodeFormatIds(), BF_ONED | BF_QR_CODE);
  // The task itself gives no thread count, so the 3 comes from its base. The count of marked-part
  // modes and the order of specifications below follow other rules: a list element is filled from
  // its prototype, and the defaults are added behind the names that were given.
  EXPECT_EQ(task.GetMaxThreadsInOneTask(), 3);
  EXPECT_EQ(task.GetDPMCodeReadingModes()[0].CalcHash(), "[DPMCRM_GENERAL][BF_QR_CODE]");
  EXPECT_THAT(task.GetFormatSpecificationNames(), ElementsAre("own", "bfs1_default", "bfs2_default"));

  // "own" names no formats and is found for EAN-13 because its base "strict" does. Its confidence
  // of 30 has to win over the 50 of the base although 30 is also the default, so a value that was
  // given cannot be judged by whether it looks like a default.
  const QCR_BarcodeFormatSpecification& own = *task.FindFormatSpecification(BF_EAN_13);
  EXPECT_EQ(own.minResultConfidence, 30);
  // The file gives an upper end of 9 alone, and the prototype for module sizes supplies the 3.
  EXPECT_THAT(own.moduleSizeRanges, ElementsAre(QV_RangeSetting(3, 9)));
  // The pattern is inherited from "strict". In the raw string it is written 4\\d+, which JSON
  // turns into 4\d+, and it has to fit the whole text, so the trailing x in the next line is
  // refused.
  EXPECT_TRUE(own.barcodeTextRegExPattern.Accepts("42"));
  EXPECT_FALSE(own.barcodeTextRegExPattern.Accepts("42x"));

  using enum SectionType;
  // The section refers to the image parameter "inverted" by name, and its stages are reached
  // through the section as if they were its own.
  EXPECT_EQ(task.GetStage<QV_TransformGrayscaleStage>(BarcodeLocalization)->modes[0].mode,
            GrayscaleTransformationMode::Inverted);
  EXPECT_EQ(
      task.GetStage<QCR_LocalizeCandidateBarcodesStage>(BarcodeLocalization)->GetLocalizationModes()[0].CalcHash(),
      "[LM_SCAN_DIRECTLY][0][7][0]");
  // The models were given as "b" and "a" under the older key and appear sorted, followed by the
  // default level of 4.
  EXPECT_EQ(task.GetStage<QCR_DecodeBarcodesStage>(BarcodeDecoding)->GetDeblurModes()[1].CalcHash(),
            "[DM_NEURAL_NETWORK][a][b][4]");
}

TEST(Template, SurvivesWriteBack) {
  const Loaded original(kRichFile);
  // The full output of the first load is the yardstick for both passes. The short form leaves out
  // what equals a base or a default, so its copy can match only if the bases were written too and
  // the missing values come back through them.
  const Json::Value everything = Parse(original.parameters.OutputParameterToString(true));
  for (bool writeAll : {false, true}) {
    const Loaded copy(original.parameters.OutputParameterToString(writeAll));
    ASSERT_EQ(copy.status, kOk) << copy.parameters.GetErrorString();
    EXPECT_EQ(Parse(copy.parameters.OutputParameterToString(true)), everything) << writeAll;
  }
}

TEST(Template, KeepsThroughWriteBackWhatUndoesItsBase) {
  // The values of "own" equal the defaults, an empty list and a top margin of 20, but differ from
  // its base, which has a range and a margin of 5. A writer that compared with the defaults would
  // leave both out, and the copy would then take the values of the base.
  const Loaded original(FileWithSpecification(
      R"("BaseBarcodeFormatSpecification": "base", "ModuleSizeRangeArray": [], "PatchCodeSearchingMargins": {"Top": 20})",
      R"(, {"Name": "base", "ModuleSizeRangeArray": [{"Max": 9}], "PatchCodeSearchingMargins": {"Top": 5}})"));
  for (bool writeAll : {false, true}) {
    const Loaded copy(original.parameters.OutputParameterToString(writeAll));
    const QCR_BarcodeFormatSpecification& own = *copy.GetTask().FindFormatSpecification(BF_EAN_13);
    EXPECT_TRUE(own.moduleSizeRanges.empty()) << writeAll;
    EXPECT_EQ(own.patchCodeSearchingMargins.top, 20) << writeAll;
  }
}

TEST(Template, WritesOnlyWhatDiffersFromTheBaseOrTheDefault) {
  const Loaded loaded(kRichFile);
  // The task and its base both give 5, so the key is left out although it stood in the file and
  // although 5 is not the default of 0.
  EXPECT_FALSE(loaded.GetTask().GetJsonValue(false).isMember("ExpectedBarcodesCount"));
  // The confidence of 30 is written in spite of being the default, because the base has 50. The
  // formats and the pattern, which come from the base, are not repeated, and the range is written
  // with the lower end that the prototype supplied.
  EXPECT_EQ(loaded.GetTask().FindFormatSpecification(BF_EAN_13)->GetJsonValue(false), Parse(R"({
    "Name": "own", "BaseBarcodeFormatSpecification": "strict", "MinResultConfidence": 30, "MirrorMode": "MM_BOTH",
    "ModuleSizeRangeArray": [{"Min": 3, "Max": 9}], "PatchCodeSearchingMargins": {"Left": 500, "MeasuredByPercentage": 0}})"));
  // A mask is written with the names of groups where they fit, followed by the formats left over,
  // so this gives two names and not one for each format inside BF_DEFAULT.
  EXPECT_THAT(QV_BarcodeFormatSetting(BF_DEFAULT | BF_KIX).GetFormatStrArray(), ElementsAre("BF_DEFAULT", "BF_KIX"));
}

// A task writes the specifications in effect, the defaults it added included, and its lists of modes only when they
// are not the defaults: confidence, position and format for the order, skipping DataMatrix for marked parts.
TEST(Template, WritesTheSpecificationsInEffectAndTheModeListsThatDiffer) {
  const struct {
    const char* name;
    std::string taskKeys;
    std::vector<std::string> specifications;
    // One flag serves both lists of modes, as each row either changes the two of them or neither.
    bool modesWritten;
    // Has a default so that just the row with a base task needs to give it. As with the file
    // helper, the text has to begin with a comma.
    std::string moreTasks = "";
  } kCases[] = {
      {"nothing named", R"("ExpectedBarcodesCount": 1)", {"bfs1_default", "bfs2_default"}, false},
      {"one matrix format named",
       R"("BarcodeFormatSpecificationNameArray": ["own"])",
       {"own", "bfs1_default", "bfs2_default"},
       false},
      {"modes in another order",
       R"("TextResultOrderModes": [{"Mode": "TROM_CONFIDENCE"}, {"Mode": "TROM_FORMAT"}, {"Mode": "TROM_POSITION"}],
          "DPMCodeReadingModes": [{"Mode": "DPMCRM_SKIP", "BarcodeFormat": "BF_QR_CODE"}])",
       {"bfs1_default", "bfs2_default"},
       true},
      {"default modes given",
       R"("TextResultOrderModes": [{"Mode": "TROM_CONFIDENCE"}, {"Mode": "TROM_POSITION"},
                                                          {"Mode": "TROM_FORMAT"}],
                                 "DPMCodeReadingModes": [{"Mode": "DPMCRM_SKIP", "BarcodeFormat": "BF_DATAMATRIX"}])",
       {"bfs1_default", "bfs2_default"},
       false},
      // The names are written whenever there are any, even where the base task has the very same.
      {"built on a base of the same names",
       R"("BaseBarcodeReaderTaskSettingName": "base")",
       {"bfs1_default", "bfs2_default"},
       false,
       R"(, {"Name": "base"})"},
  };
  // The file defines "own" in all rows, but one row names it. In the others it stays unread and
  // must not appear among the written names. In the row with the reordered modes, format and
  // position have changed places, which is enough for the order list to differ.
  for (const auto& c : kCases) {
    const Loaded loaded(FileWithTask(
        c.taskKeys, R"("BarcodeFormatSpecificationOptions": [{"Name": "own", "BarcodeFormatIds": ["BF_QR_CODE"]}])",
        c.moreTasks));
    ASSERT_EQ(loaded.status, kOk) << c.name << ": " << loaded.parameters.GetErrorString();
    const Json::Value written = loaded.GetTask().GetJsonValue(false);
    std::vector<std::string> names;
    for (const Json::Value& name : written["BarcodeFormatSpecificationNameArray"]) names.push_back(name.asString());
    EXPECT_EQ(names, c.specifications) << c.name;
    EXPECT_EQ(written.isMember("TextResultOrderModes"), c.modesWritten) << c.name;
    EXPECT_EQ(written.isMember("DPMCodeReadingModes"), c.modesWritten) << c.name;
  }
}

// Walks a written template from the top: an object's keys are looked up in the document, then the
// function calls itself for each child. A number or a text has no children to iterate over, which
// ends the descent. A key is looked for as plain text, wherever in the document it stands.
void ExpectKeysIn(const std::string& document, const Json::Value& value) {
  if (value.isObject()) {
    for (const std::string& key : value.getMemberNames()) EXPECT_NE(document.find(key), std::string::npos) << key;
  }
  for (const Json::Value& child : value) ExpectKeysIn(document, child);
}

TEST(Template, EveryKeyIsDocumented) {
  std::stringstream document;
  // The path is built from the source directory that the build passes in, so the test does not
  // depend on where it is started. If the document cannot be opened, the text stays empty and
  // every key is reported.
  document << std::ifstream(QUORVEX_SOURCE_DIR "/docs/templates.md").rdbuf();
  // The keys are those that the rich file brings out when everything is written. A new key in a
  // stage or setting that this file does not use is not covered until the file uses it.
  ExpectKeysIn(document.str(), Parse(Loaded(kRichFile).parameters.OutputParameterToString(true)));
}

TEST(Template, ErrorsNameTheirPath) {
  const std::string task = "BarcodeReaderTaskSettingOptions[0].";
  // All cases with a stage use the helper that places it in the first section and the first stage,
  // so one prefix serves them.
  const std::string stage = task + "SectionArray[0].StageArray[0].";
  const std::string specification = "BarcodeFormatSpecificationOptions[0].";
  const auto deblurModes = [](const std::string& modes) {
    return FileWithStage("BarcodeDecoding", "DecodeBarcodes", R"("DeblurModes": )" + modes);
  };
  // Task "read" builds on "t1", which builds on "t2", and so on to "t<length>".
  const auto baseChain = [](int length) {
    std::string tasks;
    // Element 0 of the array is "read" itself, so "t1" is element 1 and "t64" is element 64. The
    // last task has no base, which ends the chain. With 5000 links the error names element 64,
    // whose base would lead one step too deep, while a chain of exactly 64 loads.
    for (int i = 1; i <= length; ++i) {
      tasks += R"(, {"Name": "t)" + std::to_string(i) + '"';
      if (i < length) tasks += R"(, "BaseBarcodeReaderTaskSettingName": "t)" + std::to_string(i + 1) + '"';
      tasks += '}';
    }
    return FileWithTask(R"("BaseBarcodeReaderTaskSettingName": "t1")", "", tasks);
  };
  const struct {
    // Some files are refused for a reason that is not the obvious one. 4294967297 is 2 to the
    // power of 32 plus 1 and would become 1 if cut to 32 bits, so it is refused as out of range.
    // {"Max": 2} for a module size is reported under "Min", because the prototype's lower end of 3
    // then lies above the upper one.
    std::string file;
    int status;
    // Just the beginning is compared, which is the path and sometimes the name. An empty text
    // matches any message, so in those rows the status alone is checked.
    std::string textStart;
  } cases[] = {
      {"{", kJsonParseFailed, ""},
      {std::string(5000, '['), kJsonParseFailed, ""},
      {"[]", kJsonTypeInvalid, ""},
      {R"({"PixweaveTemplates": [{}]})", kJsonValueInvalid, "PixweaveTemplates[0].Name: "},
      {R"({"PixweaveTemplates": [{"Name": "T", "TargetROIDefNames": ["x"]}]})", kNameInvalid,
       "PixweaveTemplates[0].TargetROIDefNames[0]: x is"},
      // A name is looked for only in an array that the file has, and only elements with a name as text count.
      {R"({"TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}]})", kOk, ""},
      {R"({"TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],
          "BarcodeReaderTaskSettingOptions": [{"Name": "other"}, {"Name": 7}]})",
       kNameInvalid, "read is an invalid name."},
      {R"({"TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],
          "BarcodeReaderTaskSettingOptions": {"Name": "read"}})",
       kJsonTypeInvalid, "BarcodeReaderTaskSettingOptions: "},
      {FileWithTask("", "", R"(, {"Name": 7})"), kOk, ""},
      {FileWithTask(R"("ExpectedBarcodesCount": "2")"), kJsonTypeInvalid, task + "ExpectedBarcodesCount: "},
      {FileWithTask(R"("ExpectedBarcodesCount": 4294967297)"), kValueOutOfRange, task + "ExpectedBarcodesCount: "},
      {FileWithTask(R"("BarcodeFormatIds": ["QR_CODE"])"), kValueOutOfRange, task + "BarcodeFormatIds[0]: "},
      {FileWithTask(R"("TextResultOrderModes": [])"), kValueOutOfRange, task + "TextResultOrderModes: "},
      {FileWithTask(R"("DPMCodeReadingModes": [])"), kValueOutOfRange, task + "DPMCodeReadingModes: "},
      {FileWithTask(R"("BarcodeFormatSpecificationNameArray": [])"), kValueOutOfRange,
       task + "BarcodeFormatSpecificationNameArray: "},
      // Of several refused keys of a task, the first that it reads is reported.
      {FileWithTask(R"("TextResultOrderModes": [], "BarcodeFormatSpecificationNameArray": [])"), kValueOutOfRange,
       task + "BarcodeFormatSpecificationNameArray: "},
      {FileWithTask(R"("BaseBarcodeReaderTaskSettingName": 7, "ExpectedBarcodesCount": "2")"), kJsonTypeInvalid,
       task + "ExpectedBarcodesCount: "},
      // The formats are read before every other key, the task base's sections included, and a refused list of
      // them leaves the rest unread.
      {FileWithTask(R"("SectionArray": {}, "ExpectedBarcodesCount": "2", "BarcodeFormatIds": ["QR_CODE"])"),
       kValueOutOfRange, task + "BarcodeFormatIds[0]: "},
      {FileWithTask(R"("DPMCodeReadingModes": [{"BarcodeFormat": "BF_PDF417"}])"), kValueOutOfRange,
       task + "DPMCodeReadingModes[0].BarcodeFormat: "},
      {FileWithTask(R"("BarcodeFormatSpecificationNameArray": ["x"])"), kOk, ""},
      {FileWithTask(R"("BarcodeFormatSpecificationNameArray": ["x"])", R"("BarcodeFormatSpecificationOptions": [{}])"),
       kNameInvalid, "x is an invalid name."},
      // The defaults made in code do not stand in for what the file's array should define.
      {FileWithTask(R"("BarcodeFormatSpecificationNameArray": ["bfs1_default"])",
                    R"("BarcodeFormatSpecificationOptions": [{"Name": "own"}])"),
       kNameInvalid, "bfs1_default is an invalid name."},
      {FileWithTask(R"("BaseBarcodeReaderTaskSettingName": "b")", "",
                    R"(, {"Name": "b", "BaseBarcodeReaderTaskSettingName": "read"})"),
       kNameInvalid, "BarcodeReaderTaskSettingOptions[1].BaseBarcodeReaderTaskSettingName: "},
      // Bases are read one call deeper each, so a chain is cut where it grows too deep to read, as a cycle would be.
      {baseChain(64), kOk, ""},
      {baseChain(5000), kNameInvalid, "BarcodeReaderTaskSettingOptions[64].BaseBarcodeReaderTaskSettingName: "},
      {FileWithTask(R"("SectionArray": [{"Section": "BarcodeDecoding", "ImageParameterName": "x"}])"), kNameInvalid,
       task + "SectionArray[0].ImageParameterName: "},
      {FileWithStage("BarcodeDecoding", "BinarizeImage", ""), kValueOutOfRange, stage + "Stage: "},
      {FileWithStage("BarcodeLocalization", "LocalizeCandidateBarcodes", R"("LocalizationModes": {})"),
       kJsonTypeInvalid, stage + "LocalizationModes: "},
      {deblurModes(R"([{}, {"Level": 10}])"), kValueOutOfRange, stage + "DeblurModes[1].Level: "},
      {deblurModes(R"([{"Mode": "DM_DEEP_ANALYSIS", "Methods": []}])"), kJsonValueInvalid,
       stage + "DeblurModes[0].Methods: "},
      {deblurModes("[]"), kOk, ""},
      // Every other stage refuses an empty list.
      {FileWithStage("BarcodeLocalization", "LocalizeCandidateBarcodes", R"("LocalizationModes": [])"),
       kValueOutOfRange, stage + "LocalizationModes: "},
      {FileWithStage("BarcodeDecoding", "ResistDeformation", R"("DeformationResistingModes": [])"), kValueOutOfRange,
       stage + "DeformationResistingModes: "},
      {FileWithStage("BarcodeDecoding", "ComplementBarcode", R"("BarcodeComplementModes": [])"), kValueOutOfRange,
       stage + "BarcodeComplementModes: "},
      {FileWithStage("BarcodeDecoding", "ScaleBarcodeImage", R"("BarcodeScaleModes": [])"), kValueOutOfRange,
       stage + "BarcodeScaleModes: "},
      {FileWithStage(
           "BarcodeDecoding", "ResistDeformation",
           R"("DeformationResistingModes": [{"Mode": "DRM_GENERAL", "Level": 1}, {"Mode": "drm_dewrinkle", "Level": 9}])"),
       kOk, ""},
      {FileWithStage("BarcodeDecoding", "ResistDeformation",
                     R"("DeformationResistingModes": [{"Mode": "DRM_GENERAL", "Level": 10}])"),
       kValueOutOfRange, stage + "DeformationResistingModes[0].Level: "},
      {FileWithStage("BarcodeDecoding", "ResistDeformation", R"("DeformationResistingModes": [{"Level": 0}])"),
       kValueOutOfRange, stage + "DeformationResistingModes[0].Level: "},
      {FileWithTask(R"("DPMCodeReadingModes": [{"Mode": "dpmcrm_general", "BarcodeFormat": " bf_qr_code "}])"), kOk,
       ""},
      {FileWithSpecification(R"("BarcodeTextRegExPattern": "[")"), kOk, ""},
      {FileWithSpecification(R"("BarcodeTextRegExPattern": ")" + std::string(300, '(') + '"'), kValueOutOfRange,
       specification + "BarcodeTextRegExPattern: "},
      {FileWithSpecification(R"("BarcodeTextRegExPattern": ")" + std::string(90000, 'a') + '"'), kValueOutOfRange,
       specification + "BarcodeTextRegExPattern: "},
      {FileWithSpecification(R"("EnableAddOnCode": 2)"), kValueOutOfRange, specification + "EnableAddOnCode: "},
      {FileWithSpecification(R"("MinResultConfidence": 101)"), kValueOutOfRange,
       specification + "MinResultConfidence: "},
      {FileWithSpecification(R"("MinResultConfidence": 100, "ExpectedBarcodesCount": 1)"), kOk, ""},
      {FileWithSpecification(R"("ExpectedBarcodesCount": 0)"), kValueOutOfRange,
       specification + "ExpectedBarcodesCount: "},
      // Counts and widths start at 0, where a task's expected count does too.
      {FileWithTask(R"("ExpectedBarcodesCount": 0)"), kOk, ""},
      {FileWithSpecification(R"("MinQuietZoneWidth": 0, "AllModuleDeviation": 0,
                                "BarcodeZoneMinDistanceToImageBorders": 0)"),
       kOk, ""},
      {FileWithSpecification(R"("MinQuietZoneWidth": -1)"), kValueOutOfRange, specification + "MinQuietZoneWidth: "},
      {FileWithSpecification(R"("MirrorMode": " mm_both ", "EnableQRCodeModel1": 1)"), kOk, ""},
      {FileWithSpecification(R"("MirrorMode": "MM_UPSIDE_DOWN")"), kValueOutOfRange, specification + "MirrorMode: "},
      {FileWithSpecification(R"("PartitionModes": ["PM_WHOLE_BARCODE", "x"])"), kValueOutOfRange,
       specification + "PartitionModes[1]: "},
      {FileWithSpecification(R"("ModuleSizeRangeArray": [{"Max": 2}])"), kValueOutOfRange,
       specification + "ModuleSizeRangeArray[0].Min: "},
      {FileWithSpecification(R"("PatchCodeSearchingMargins": {"Right": 51})"), kValueOutOfRange,
       specification + "PatchCodeSearchingMargins.Right: "},
      {FileWithSpecification("", R"(, {"Name": "unused", "EnableAddOnCode": 2})"), kOk, ""},
      // The named elements are read in the order of their names, not of the list that names them.
      {FileWithTask(R"("BarcodeFormatSpecificationNameArray": ["b", "a"])",
                    R"("BarcodeFormatSpecificationOptions": [{"Name": "b", "MinResultConfidence": 101},
                                                             {"Name": "a", "MinResultConfidence": 101}])"),
       kValueOutOfRange, "BarcodeFormatSpecificationOptions[1].MinResultConfidence: "},
  };
  for (const auto& [file, status, textStart] : cases) {
    const Loaded loaded(file);
    EXPECT_EQ(loaded.status, status) << file;
    // The message is read from the same object that failed, which stays usable for questions after
    // an unsuccessful load.
    EXPECT_THAT(loaded.parameters.GetErrorString(), StartsWith(textStart));
  }
}

// A name that its option array lacks is found before any element is read, so none of that array is added.
TEST(Template, AMissingNameAddsNothingOfItsArray) {
  // "read" is defined and comes first, so it would have been added if the names were looked up one
  // by one while reading.
  const Loaded tasks(R"({"PixweaveTemplates": [{"Name": "T", "TargetROIDefNames": ["image"]}],
                         "TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read", "zz"]}],
                         "BarcodeReaderTaskSettingOptions": [{"Name": "read"}]})");
  EXPECT_EQ(tasks.status, kNameInvalid);
  // The message has no path, since the fault lies in no element of the array that was searched.
  // Where a template names an unknown region, the path of that name does precede it.
  EXPECT_EQ(tasks.parameters.GetErrorString(), "zz is an invalid name.");
  EXPECT_EQ(tasks.parameters.GetParameter<Task>("read"), nullptr);

  const Loaded specifications(FileWithTask(R"("BarcodeFormatSpecificationNameArray": ["a", "zz"])",
                                           R"("BarcodeFormatSpecificationOptions": [{"Name": "a"}])"));
  // The same rule one level down: "a" exists, but "zz" is looked for first, and neither
  // specification is made.
  EXPECT_EQ(specifications.status, kNameInvalid);
  EXPECT_EQ(specifications.parameters.GetParameter<QCR_BarcodeFormatSpecification>("a"), nullptr);
}

// Tasks that fail to read leave the format specifications unread, also those of a task read before the failing one.
TEST(Template, AFailedTaskLeavesTheSpecificationsUnread) {
  const Loaded loaded(R"({"PixweaveTemplates": [{"Name": "T", "TargetROIDefNames": ["image"]}],
      "TargetROIDefOptions": [{"Name": "image", "TaskNames": ["a", "b"]}],
      "BarcodeReaderTaskSettingOptions": [{"Name": "a", "BarcodeFormatSpecificationNameArray": ["own"]},
                                          {"Name": "b", "ExpectedBarcodesCount": "2"}],
      "BarcodeFormatSpecificationOptions": [{"Name": "own"}]})");
  EXPECT_EQ(loaded.status, kJsonTypeInvalid);
  // The first task was read before the second failed, and it stays. A failed load therefore does
  // not mean an empty parameter object, and a caller has to go by the status.
  ASSERT_NE(loaded.parameters.GetParameter<Task>("a"), nullptr);
  EXPECT_EQ(loaded.parameters.GetParameter<QCR_BarcodeFormatSpecification>("own"), nullptr);
}

TEST(Template, ErrorsShowTheRefusedValueAndWhatIsMissing) {
  const std::string task = "BarcodeReaderTaskSettingOptions[0].";
  const struct {
    // Compares whole texts, unlike ErrorsNameTheirPath. A value that was refused as out of range
    // is shown as JSON, so a text appears in quotes and an empty list as []. A wrong type or an
    // empty list that a mode needs gives the plain text of its code without the value.
    std::string file;
    std::string text;
  } cases[] = {
      {FileWithTask(R"("MaxThreadsInOneTask": 0)"),
       task + "MaxThreadsInOneTask: The value is invalid or out of range. The value: 0"},
      {FileWithTask(R"("BarcodeFormatIds": ["BF_QR_CODE", "BF_NOPE"])"),
       task + "BarcodeFormatIds[1]: The value is invalid or out of range. The value: \"BF_NOPE\""},
      {FileWithTask(R"("TextResultOrderModes": [])"),
       task + "TextResultOrderModes: The value is invalid or out of range. The value: []"},
      {FileWithTask(R"("SectionArray": [{"StageArray": []}])"), task + "SectionArray[0].Section: The key is missing."},
      // An empty list that a mode needs is refused with the plain text of its code.
      {FileWithTask(R"("SectionArray": [{"Section": "BarcodeDecoding", "StageArray": [{"Stage": "DecodeBarcodes",
          "DeblurModes": [{"Mode": "DM_NEURAL_NETWORK", "ModelNameArray": []}]}]}])"),
       task + "SectionArray[0].StageArray[0].DeblurModes[0].ModelNameArray: " + QC_GetErrorString(kJsonValueInvalid)},
      {FileWithTask(R"("SectionArray": [{"Section": "BarcodeLocalization", "StageArray": [{"Stage":
          "LocalizeCandidateBarcodes", "LocalizationModes": [{"Mode": "LM_NEURAL_NETWORK", "ModelNameArray": []}]}]}])"),
       task + "SectionArray[0].StageArray[0].LocalizationModes[0].ModelNameArray: " +
           QC_GetErrorString(kJsonValueInvalid)},
      {FileWithTask(R"("SectionArray": {"Section": "BarcodeDecoding"})"),
       task + "SectionArray: " + QC_GetErrorString(kJsonTypeInvalid)},
  };
  // The temporary object lives until the end of the comparison, so its error text can be used
  // there without keeping the object.
  for (const auto& [file, text] : cases) EXPECT_EQ(Loaded(file).parameters.GetErrorString(), text) << file;
}

TEST(Template, LogsUnknownKeysWithTheirPath) {
  const test::TemporaryDirectory directory;
  QVLog::InitLog(directory.Write("log.ini", "Level = 1\nMode = 2\nDirectory = " + directory.Path("logs") + "\n"));
  // Three keys with a slip in the name, at the top level, in the task and in a stage, so the path
  // has to be carried down through nested arrays. They are logged but do not fail the load. The
  // misspelt "DeblurMode" has an empty array, which would have been accepted under the right name
  // as well.
  const Loaded loaded(FileWithTask(R"("ExpectedBarcodeCount": 2, "SectionArray": [{"Section": "BarcodeDecoding",
                                      "StageArray": [{"Stage": "DecodeBarcodes", "DeblurMode": []}]}])",
                                   R"("GlobalParameter": {"MaxTotalImageDimensionz": 9})"));
  // Called before the log file is opened, so that entries still held back can be found in it. The
  // logger is reached through static calls and outlasts this test, so its level is set back while
  // the directory still exists.
  QVLog::OutputCacheLog();
  QVLog::SetLevel(0);
  EXPECT_EQ(loaded.status, kOk);

  std::ifstream file(directory.Path("logs") + "/log.txt");
  // Reads the whole file; the braces give a default iterator, which marks the end of the stream.
  const std::string log(std::istreambuf_iterator<char>(file), {});
  for (const char* path :
       {"GlobalParameter.MaxTotalImageDimensionz", "BarcodeReaderTaskSettingOptions[0].ExpectedBarcodeCount",
        "BarcodeReaderTaskSettingOptions[0].SectionArray[0].StageArray[0].DeblurMode"}) {
    EXPECT_THAT(log, HasSubstr("\"" + std::string(path) + "\" is unknown")) << log;
  }
}

TEST(Template, NoTextStallsAPattern) {
  // A matcher that tries one split after another would need an exponential number of steps here:
  // 80 letters can be divided among the repeated groups in 2 to the power of 79 ways, and without
  // a final b none of them fits. The call has to return an answer all the same.
  EXPECT_FALSE(TextPattern("(a+)+b").Accepts(std::string(80, 'a')));
  // Twenty thousand rounds through nested groups would exhaust the stack of a matcher that goes
  // one call deeper for each round.
  EXPECT_TRUE(TextPattern("(((\\d)|x))*").Accepts(std::string(20000, '7')));
  // The second letter has to repeat the first, so "ab" fails and "aa" would pass. Back references
  // and the lookahead below are part of what patterns may use, and a faster matcher must not lose
  // them.
  EXPECT_FALSE(TextPattern("(.)\\1").Accepts("ab"));
  // The lazy quantifier would be content with the 1 alone, but the whole text has to fit, so it
  // goes on to the 0. The lookahead refuses a leading zero, which is the difference between "10"
  // and "01".
  EXPECT_TRUE(TextPattern("(?!0)\\d+?").Accepts("10"));
  EXPECT_FALSE(TextPattern("(?!0)\\d+?").Accepts("01"));
}

// The section type alone decides which stages a new section holds and in which order, and region
// predetection holds none. The image parameter is given by its default name, so it has to exist
// under that name before the section's image stages can be reached.
TEST(Template, NewSectionsHoldTheirStagesInOrderOnTheDefaultImageParameter) {
  using enum StageType;
  const struct {
    SectionType section;
    std::vector<StageType> stages;
  } kCases[] = {
      {SectionType::RegionPredetection, {}},
      {SectionType::BarcodeLocalization, {LocalizeCandidateBarcodes, LocalizeBarcodes}},
      {SectionType::BarcodeDecoding, {ComplementBarcode, DecodeBarcodes, ResistDeformation, ScaleBarcodeImage}}};
  // A task without a parameter object is enough here, since making a section does not need one.
  const Task task;
  for (const auto& c : kCases) {
    const QVRef<QV_SectionBase> section = task.CreateSection(c.section);
    EXPECT_EQ(section->GetSection(), c.section);
    std::vector<StageType> types;
    for (const auto& stage : section->GetStages()) types.push_back(stage->GetStageType());
    EXPECT_EQ(types, c.stages) << static_cast<int>(c.section);
    EXPECT_STREQ(section->GetImageParameterName().c_str(), QV_ImageParameter::GetDefaultName(TaskType::BarcodeReading));
  }
}

TEST(Template, BindsTheModelsThatServeTheTasksFormats) {
  QV_QPWParameter parameters;
  // The models carry no labels and serve only to be found by name. The setting asks for six names
  // by default and two are added here, so the names without a model have to be passed over.
  parameters.AddModel("OneDDeblur", MakeRef<QV_DeblurModel>(QV_ModelConfig{.barcodeFormats = BF_ONED, .labels = {}}));
  parameters.AddModel("PDF417Deblur",
                      MakeRef<QV_DeblurModel>(QV_ModelConfig{.barcodeFormats = BF_PDF417, .labels = {}}));
  DeblurModeSetting setting(DM_NEURAL_NETWORK);
  // Of the two models present, OneDDeblur serves Code 128 and PDF417Deblur does not, which leaves
  // one. Code128Decoder would serve the format too but was not added, so the list of the other
  // model type stays empty.
  setting.BindModels(&parameters, BF_CODE_128);
  ASSERT_EQ(setting.GetDeblurModelWrappers().size(), 1u);
  EXPECT_EQ(setting.GetDeblurModelWrappers()[0]->GetBarcodeFormats(), BF_ONED);
  EXPECT_TRUE(setting.GetCTCModelWrappers().empty());
}

// The formats are read before the sections, whose stages bind the models for the formats of that moment: the
// decoding section's deblur mode and the localization section's neural mode alike.
TEST(Template, ATasksSectionsBindTheModelsOfItsOwnFormats) {
  QV_QPWParameter parameters;
  // Loaded cannot be used here, because it parses and registers in one go and the models have to
  // be added in between. The formats stand last in the task's text, and the sections before them
  // must still be bound for PDF417.
  ASSERT_EQ(parameters.InitParameterFromString(FileWithTask(
                R"("SectionArray": [{"Section": "BarcodeDecoding", "StageArray": [{"Stage": "DecodeBarcodes",
                     "DeblurModes": [{"Mode": "DM_NEURAL_NETWORK"}]}]},
                   {"Section": "BarcodeLocalization", "StageArray": [{"Stage": "LocalizeCandidateBarcodes",
                     "LocalizationModes": [{"Mode": "LM_NEURAL_NETWORK"}]}]}], "BarcodeFormatIds": ["BF_PDF417"])")),
            kOk);
  parameters.AddModel("OneDDeblur", MakeRef<QV_DeblurModel>(QV_ModelConfig{.barcodeFormats = BF_ONED, .labels = {}}));
  parameters.AddModel("PDF417Deblur",
                      MakeRef<QV_DeblurModel>(QV_ModelConfig{.barcodeFormats = BF_PDF417, .labels = {}}));
  parameters.AddModel("OneDLocalization",
                      MakeRef<QV_LocalizationModel>(QV_ModelConfig{.barcodeFormats = BF_ONED, .labels = {}}));
  parameters.AddModel("PDF417Localization",
                      MakeRef<QV_LocalizationModel>(QV_ModelConfig{.barcodeFormats = BF_PDF417, .labels = {}}));
  // This is the step that binds the models. A model added after it would not be found by the modes
  // of this task.
  ASSERT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
  const auto& task = *parameters.GetParameter<Task>("read");
  const auto& wrappers = task.GetStage<QCR_DecodeBarcodesStage>(SectionType::BarcodeDecoding)
                             ->GetDeblurModes()[0]
                             .GetDeblurModelWrappers();
  // Of the two deblur models just the one for PDF417 is bound. Had the sections been read while
  // the task still had its default formats, the one-dimensional model would be there as well.
  ASSERT_EQ(wrappers.size(), 1u);
  EXPECT_EQ(wrappers[0]->GetBarcodeFormats(), BF_PDF417);
  const auto& localizers = task.GetStage<QCR_LocalizeCandidateBarcodesStage>(SectionType::BarcodeLocalization)
                               ->GetLocalizationModes()[0]
                               .GetLocalizationModelWrappers();
  ASSERT_EQ(localizers.size(), 1u);
  EXPECT_EQ(localizers[0]->GetBarcodeFormats(), BF_PDF417);
}

SimplifiedBarcodeReaderSettings Simplified(const Task& task) {
  SimplifiedBarcodeReaderSettings settings;
  // Fills every byte with 0xFF, so an int that the call does not write reads as -1 and the pattern
  // has no closing NUL by chance. The tests can thus tell a field that was written from one that
  // was passed over.
  std::memset(&settings, -1, sizeof settings);
  EXPECT_EQ(task.GetSimplifiedSettings(&settings), kOk);
  return settings;
}

TEST(SimplifiedSettings, UpdateKeepsTheArgumentsOfUnchangedModes) {
  const Loaded loaded(
      FileWithStage("BarcodeDecoding", "DecodeBarcodes",
                    R"("DeblurModes": [{"Mode": "DM_MORPHING", "Level": 2}, {"Mode": "DM_SHARPENING"}])"));
  Task& task = loaded.GetTask();
  SimplifiedBarcodeReaderSettings settings = Simplified(task);
  // The record now holds a kept mode, a gap and a new mode. The sharpening mode at position 1 is
  // removed, and smoothing moves up from position 2 of the record to place 1 of the list.
  settings.deblurModes[1] = -1;
  settings.deblurModes[2] = static_cast<int>(DM_SMOOTHING);
  settings.minBarcodeTextLength = 5;
  settings.minResultConfidence = 55;
  std::ranges::fill(settings.barcodeTextRegExPattern, 'a');  // no closing NUL
  // The message buffer may be null with a length of 0 if the caller does not want the text.
  ASSERT_EQ(task.UpdateSimplifiedSettings(&settings, nullptr, 0), kOk);
  // Every specification of the task takes the record's values, not only the first.
  ASSERT_EQ(task.GetFormatSpecifications().size(), 2u);
  for (const QCR_BarcodeFormatSpecification* specification : task.GetFormatSpecifications())
    EXPECT_EQ(specification->minResultConfidence, 55) << specification->GetName();

  const auto& modes = task.GetStage<QCR_DecodeBarcodesStage>(SectionType::BarcodeDecoding)->GetDeblurModes();
  ASSERT_EQ(modes.size(), 2u);
  // Morphing stayed at position 0 and keeps its level of 2, while smoothing is new there and
  // begins with the default level of 4.
  EXPECT_EQ(modes[0].CalcHash() + modes[1].CalcHash(), "[DM_MORPHING][2][DM_SMOOTHING][4]");
  // The array has 256 places, all filled, so reading the pattern has to stop at the end of the
  // array and not wait for a NUL. On the way back one place goes to the NUL, which leaves the 255
  // letters expected below.
  EXPECT_TRUE(task.FindFormatSpecification(BF_ITF)->barcodeTextRegExPattern.Accepts(std::string(256, 'a')));
  settings = Simplified(task);
  EXPECT_EQ(settings.minBarcodeTextLength, 5);
  EXPECT_EQ(settings.barcodeTextRegExPattern, std::string(255, 'a'));
}

// A localisation mode that stays at its position keeps its arguments, a changed one starts from the defaults, and a
// record without any mode leaves the list as it was. The grayscale modes go to the first section's image stages.
TEST(SimplifiedSettings, UpdateMergesLocalizationAndGrayscaleModes) {
  // The scan carries a stride of 7, so it can be seen whether it was kept or made anew. The modes
  // after it have no arguments that would show.
  const Loaded loaded(FileWithStage("BarcodeLocalization", "LocalizeCandidateBarcodes", R"("LocalizationModes": [
      {"Mode": "LM_SCAN_DIRECTLY", "ScanStride": 7}, {"Mode": "LM_LINES"}, {"Mode": "LM_STATISTICS"}])"));
  ASSERT_EQ(loaded.status, kOk) << loaded.parameters.GetErrorString();
  Task& task = loaded.GetTask();
  const auto hashes = [&task] {
    std::string text;
    for (const auto& mode :
         task.GetStage<QCR_LocalizeCandidateBarcodesStage>(SectionType::BarcodeLocalization)->GetLocalizationModes())
      text += mode.CalcHash();
    return text;
  };
  SimplifiedBarcodeReaderSettings settings = Simplified(task);
  // The modes fill the array from the front and the places left over are -1.
  EXPECT_THAT(settings.localizationModes, ElementsAre(static_cast<int>(LM_SCAN_DIRECTLY), static_cast<int>(LM_LINES),
                                                      static_cast<int>(LM_STATISTICS), -1, -1, -1, -1, -1));
  // Changes the middle position alone, so the modes on both sides have to stay: the first with its
  // stride and the last at its place.
  settings.localizationModes[1] = static_cast<int>(LM_CONNECTED_BLOCKS);
  settings.grayscaleTransformationModes[0] = static_cast<int>(GrayscaleTransformationMode::Inverted);
  settings.grayscaleTransformationModes[1] = static_cast<int>(GrayscaleTransformationMode::Original);
  settings.grayscaleEnhancementModes[0] = static_cast<int>(GrayscaleEnhancementMode::GrayEqualize);
  settings.grayscaleEnhancementModes[1] = static_cast<int>(GrayscaleEnhancementMode::General);
  ASSERT_EQ(task.UpdateSimplifiedSettings(&settings, nullptr, 0), kOk);
  EXPECT_EQ(hashes(), "[LM_SCAN_DIRECTLY][0][7][0][LM_CONNECTED_BLOCKS][LM_STATISTICS]");
  settings = Simplified(task);
  // Read back through a new record, so the numbers show that the modes reached the image stages in
  // the order given. For the enhancement modes the larger value comes first, which rules out that
  // they were sorted.
  EXPECT_THAT(settings.grayscaleTransformationModes, ElementsAre(1, 2, -1, -1, -1, -1, -1, -1));
  EXPECT_THAT(settings.grayscaleEnhancementModes, ElementsAre(4, 2, -1, -1, -1, -1, -1, -1));

  std::ranges::fill(settings.localizationModes, -1);
  ASSERT_EQ(task.UpdateSimplifiedSettings(&settings, nullptr, 0), kOk);
  EXPECT_EQ(hashes(), "[LM_SCAN_DIRECTLY][0][7][0][LM_CONNECTED_BLOCKS][LM_STATISTICS]");
}

// A mode that stays at its position keeps its arguments wherever that position is, up to the last of the ten deblur
// positions; a mode beyond them is dropped, and a record read back unchanged changes nothing.
TEST(SimplifiedSettings, EveryPositionThatKeepsItsModeKeepsItsArguments) {
  const auto hashes = [](const auto& modes) {
    std::string text;
    for (const auto& mode : modes) text += mode.CalcHash();
    return text;
  };
  // Eleven modes: nine of smoothing at positions 0 to 8, morphing with a level of its own at 9,
  // and sharpening at 10, one more than the record can hold.
  std::string deblurModes;
  for (int i = 0; i < 9; ++i) deblurModes += R"({"Mode": "DM_SMOOTHING"}, )";
  deblurModes += R"({"Mode": "DM_MORPHING", "Level": 2}, {"Mode": "DM_SHARPENING"})";
  const Loaded loaded(FileWithTask(R"("SectionArray": [
      {"Section": "BarcodeLocalization", "StageArray": [{"Stage": "LocalizeCandidateBarcodes", "LocalizationModes": [
          {"Mode": "LM_LINES"}, {"Mode": "LM_SCAN_DIRECTLY", "ScanStride": 7}]}]},
      {"Section": "BarcodeDecoding", "StageArray": [{"Stage": "DecodeBarcodes", "DeblurModes": [)" +
                                   deblurModes + "]}]}]"));
  ASSERT_EQ(loaded.status, kOk) << loaded.parameters.GetErrorString();
  Task& task = loaded.GetTask();
  // Both references are kept across the updates below, so an update has to change the stage's own
  // list and not put another in its place.
  const auto& located =
      task.GetStage<QCR_LocalizeCandidateBarcodesStage>(SectionType::BarcodeLocalization)->GetLocalizationModes();
  const auto& deblurred = task.GetStage<QCR_DecodeBarcodesStage>(SectionType::BarcodeDecoding)->GetDeblurModes();
  const std::string keptLocated = hashes(located);
  std::string keptDeblurred = hashes(deblurred);
  // Cuts the sharpening mode off the end of the expected text, as it is the one mode that the
  // record cannot carry. The localization list is short enough to come back whole.
  keptDeblurred.resize(keptDeblurred.rfind("[DM_SHARPENING]"));

  SimplifiedBarcodeReaderSettings settings = Simplified(task);
  EXPECT_EQ(settings.deblurModes[9], static_cast<int>(DM_MORPHING));
  ASSERT_EQ(task.UpdateSimplifiedSettings(&settings, nullptr, 0), kOk);
  EXPECT_EQ(hashes(located), keptLocated);
  EXPECT_EQ(hashes(deblurred), keptDeblurred);
  EXPECT_EQ(deblurred.size(), 10u);

  // A new mode in front: the scan keeps its stride at its own position.
  settings.localizationModes[0] = static_cast<int>(LM_STATISTICS);
  ASSERT_EQ(task.UpdateSimplifiedSettings(&settings, nullptr, 0), kOk);
  EXPECT_EQ(hashes(located), LocalizationModeSetting(LM_STATISTICS).CalcHash() + located[1].CalcHash());
  // The scan was second and still is, so its part of the old text, from its name to the end, is
  // what its identity has to be now. The stride of 7 is in there.
  EXPECT_EQ(located[1].CalcHash(), keptLocated.substr(keptLocated.find("[LM_SCAN_DIRECTLY]")));
}

TEST(SimplifiedSettings, RefusalsSayWhy) {
  const Loaded plain(FileWithTask(""));
  SimplifiedBarcodeReaderSettings settings = Simplified(plain.GetTask());
  char message[200];
  // The record itself is acceptable, as it was read from another task; it is the task of the rich
  // file that cannot take it. The temporary Loaded lives until the call is done.
  EXPECT_EQ(Loaded(kRichFile).GetTask().UpdateSimplifiedSettings(&settings, message, sizeof message),
            kNoImageParameter);
  EXPECT_EQ(plain.GetTask().UpdateSimplifiedSettings(nullptr, message, sizeof message), kNullArgument);
  settings.minResultConfidence = 101;
  EXPECT_EQ(plain.GetTask().UpdateSimplifiedSettings(&settings, message, sizeof message), kValueOutOfRange);
  EXPECT_THAT(message, HasSubstr("SimplifiedBarcodeReaderSettings: minResultConfidence: "));
  // A refused count comes after the formats, which stay changed.
  settings.barcodeFormatIds = BF_CODE_128;
  settings.expectedBarcodesCount = -1;
  // The confidence in the record is still 101 from the step above, but the count is the field that
  // is reported. The count is therefore checked before the specifications are touched, just as it
  // comes after the formats.
  EXPECT_EQ(plain.GetTask().UpdateSimplifiedSettings(&settings, message, sizeof message), kValueOutOfRange);
  EXPECT_EQ(std::string(message), "SimplifiedBarcodeReaderSettings: expectedBarcodesCount: " +
                                      std::string(QC_GetErrorString(kValueOutOfRange)));
  EXPECT_EQ(plain.GetTask().GetBarcodeFormatIds(), BF_CODE_128);
}

// A refused field is named in the message, ahead of the text of its status; a missing record or image parameter
// gives the text of its status, the record's name before the first.
TEST(SimplifiedSettings, EachRefusalNamesItsField) {
  const auto field = [](const char* name) { return std::string("SimplifiedBarcodeReaderSettings: ") + name + ": "; };
  const std::string refused = QC_GetErrorString(kValueOutOfRange);
  const struct {
    const char* rule;
    // A plain function pointer is enough because the lambdas capture nothing. Each changes one
    // field of an otherwise valid record, so the message can name no other.
    void (*change)(SimplifiedBarcodeReaderSettings&);
    std::string message;
  } kCases[] = {
      {"threads", [](SimplifiedBarcodeReaderSettings& s) { s.maxThreadsInOneTask = 0; },
       field("maxThreadsInOneTask") + refused},
      {"scale", [](SimplifiedBarcodeReaderSettings& s) { s.scaleDownThreshold = -1; },
       field("scaleDownThreshold") + refused},
      {"text length", [](SimplifiedBarcodeReaderSettings& s) { s.minBarcodeTextLength = -1; },
       field("minBarcodeTextLength") + refused},
  };
  const Loaded plain(FileWithTask(""));
  char message[200];
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rule);
    // The record is read anew for each case, so the bad value of one case cannot be the reason for
    // the refusal in the next.
    SimplifiedBarcodeReaderSettings settings = Simplified(plain.GetTask());
    c.change(settings);
    EXPECT_EQ(plain.GetTask().UpdateSimplifiedSettings(&settings, message, sizeof message), kValueOutOfRange);
    EXPECT_EQ(std::string(message), c.message);
  }
  EXPECT_EQ(plain.GetTask().UpdateSimplifiedSettings(nullptr, message, sizeof message), kNullArgument);
  EXPECT_EQ(std::string(message), "SimplifiedBarcodeReaderSettings " + std::string(QC_GetErrorString(kNullArgument)));
  SimplifiedBarcodeReaderSettings settings = Simplified(plain.GetTask());
  EXPECT_EQ(Loaded(kRichFile).GetTask().UpdateSimplifiedSettings(&settings, message, sizeof message),
            kNoImageParameter);
  EXPECT_EQ(std::string(message), QC_GetErrorString(kNoImageParameter));
}

// Without sections only the task's own three fields are read and written; the rest of the record is not looked at.
TEST(SimplifiedSettings, ATaskWithoutSectionsHasOnlyItsOwnFields) {
  const Loaded plain(FileWithTask(R"("MaxThreadsInOneTask": 2)"));
  Task& task = plain.GetTask();
  // The sections are taken away after loading, since a loaded task has them.
  task.SetSections({});
  SimplifiedBarcodeReaderSettings settings;
  std::memset(&settings, -1, sizeof settings);
  ASSERT_EQ(task.GetSimplifiedSettings(&settings), kOk);
  EXPECT_EQ(settings.barcodeFormatIds, BF_DEFAULT);
  EXPECT_EQ(settings.expectedBarcodesCount, 0);
  EXPECT_EQ(settings.maxThreadsInOneTask, 2);
  // Both fields still hold the -1 from the fill above, which shows that they were not written.
  // They belong to the specifications and to an image stage, which are not consulted for a task
  // without sections.
  EXPECT_EQ(settings.minResultConfidence, -1);
  EXPECT_EQ(settings.scaleDownThreshold, -1);

  settings.barcodeFormatIds = BF_CODE_128;
  settings.expectedBarcodesCount = 3;
  settings.maxThreadsInOneTask = 1;
  settings.minResultConfidence = 101;  // refused, were it applied
  EXPECT_EQ(task.UpdateSimplifiedSettings(&settings, nullptr, 0), kOk);
  EXPECT_EQ(task.GetBarcodeFormatIds(), BF_CODE_128);
  EXPECT_EQ(task.GetExpectedBarcodesCount(), 3);
  EXPECT_EQ(task.GetMaxThreadsInOneTask(), 1);
}

// A task that holds no format specification shows the defaults: confidence 30, no text length and no pattern.
TEST(SimplifiedSettings, ATaskWithoutSpecificationsShowsTheDefaults) {
  QV_QPWParameter parameters;
  // Registration is left out on purpose: it would give the task its specifications. The default
  // image parameter, which registration would otherwise have provided, is therefore made by hand
  // before the task.
  ASSERT_EQ(parameters.InitParameterFromString(R"({"PixweaveTemplates": [{"Name": "Default"}]})"), kOk);
  parameters.CreateDefaultImageParameter(TaskType::BarcodeReading);
  const Task task(&parameters);
  ASSERT_TRUE(task.GetFormatSpecifications().empty());
  SimplifiedBarcodeReaderSettings settings;
  std::memset(&settings, -1, sizeof settings);
  ASSERT_EQ(task.GetSimplifiedSettings(&settings), kOk);
  EXPECT_EQ(settings.minResultConfidence, 30);
  EXPECT_EQ(settings.minBarcodeTextLength, 0);
  // Looks at the whole array and not just its first character. It was filled with 0xFF, so this
  // shows that the pattern field is cleared to its end.
  EXPECT_TRUE(std::ranges::all_of(settings.barcodeTextRegExPattern, [](char c) { return c == '\0'; }));
}

// The record shows the first specification of the task, and the first range of its text lengths.
TEST(SimplifiedSettings, ReadTheFirstSpecificationAndOnlyAShorterEdgeScaleDown) {
  const Loaded loaded(FileWithTask(R"("BarcodeFormatSpecificationNameArray": ["a", "b"])",
                                   R"("BarcodeFormatSpecificationOptions": [
           {"Name": "a", "MinResultConfidence": 40, "BarcodeTextRegExPattern": "a+",
            "BarcodeTextLengthRangeArray": [{"Min": 3, "Max": 9}, {"Min": 1, "Max": 2}]},
           {"Name": "b", "MinResultConfidence": 70, "BarcodeTextRegExPattern": "b+",
            "BarcodeTextLengthRangeArray": [{"Min": 4, "Max": 9}]}])"));
  ASSERT_EQ(loaded.status, kOk);
  Task& task = loaded.GetTask();
  // Neither specification names its formats, so both cover all of them and no default is added.
  // The order is that of the task's list, which makes "a" the one that is shown.
  ASSERT_EQ(task.GetFormatSpecifications().size(), 2u);
  SimplifiedBarcodeReaderSettings settings = Simplified(task);
  EXPECT_EQ(settings.minResultConfidence, 40);
  // The first range gives 3, although the second range of the same specification begins lower, at
  // 1. The field shows the start of the first range and not the least length accepted.
  EXPECT_EQ(settings.minBarcodeTextLength, 3);
  EXPECT_STREQ(settings.barcodeTextRegExPattern, "a+");

  // A scale that the record cannot express is shown as -1 and refused.
  task.GetSections().front()->GetStage<QV_ScaleImageStage>()->imageScaleSetting.scaleType = ScaleType::ScaleUp;
  // Set to 0 beforehand, so that the -1 expected below must have been written by the call, even
  // though the call reports an error.
  settings.scaleDownThreshold = 0;
  EXPECT_EQ(task.GetSimplifiedSettings(&settings), kNoImageParameter);
  EXPECT_EQ(settings.scaleDownThreshold, -1);
}

// A refused confidence leaves the first specification whole, its text length and pattern too, and the later ones
// untouched.
TEST(SimplifiedSettings, ARefusedConfidenceChangesNoSpecification) {
  const Loaded plain(FileWithTask(""));
  Task& task = plain.GetTask();
  // Takes what an update may change in a specification: the confidence, the number of length
  // ranges and the pattern. It is taken before and after, over all specifications of the task.
  const auto state = [&task] {
    std::vector<std::tuple<int, size_t, std::string>> specifications;
    for (const QCR_BarcodeFormatSpecification* specification : task.GetFormatSpecifications()) {
      specifications.emplace_back(specification->minResultConfidence, specification->textLengthRanges.size(),
                                  specification->barcodeTextRegExPattern.GetExpression());
    }
    return specifications;
  };
  const auto before = state();
  ASSERT_EQ(before.size(), 2u);
  SimplifiedBarcodeReaderSettings settings = Simplified(task);
  settings.minResultConfidence = 101;
  // The length and the pattern are valid and would change the snapshot if they were applied: a
  // length above 0 adds a range where there is none. They come back unchanged, so the confidence
  // has to be checked before either of them is stored.
  settings.minBarcodeTextLength = 7;
  std::strcpy(settings.barcodeTextRegExPattern, "x");
  EXPECT_EQ(task.UpdateSimplifiedSettings(&settings, nullptr, 0), kValueOutOfRange);
  EXPECT_EQ(state(), before);
}

// A neural mode that stays keeps its own models; a -1 is a gap, not the end, up to the tenth deblur position.
TEST(SimplifiedSettings, DeblurModesMergeOverAllTenPositions) {
  const Loaded loaded(FileWithStage(
      "BarcodeDecoding", "DecodeBarcodes",
      R"("DeblurModes": [{"Mode": "DM_NEURAL_NETWORK", "DeblurModelNameArray": ["own"]}, {"Mode": "DM_SHARPENING"}])"));
  ASSERT_EQ(loaded.status, kOk);
  Task& task = loaded.GetTask();
  SimplifiedBarcodeReaderSettings settings = Simplified(task);
  EXPECT_EQ(settings.deblurModes[0], static_cast<int>(DM_NEURAL_NETWORK));
  // Clears all ten positions and then sets three, at 0, 2 and 9, with gaps of different lengths
  // between them. The sharpening mode that stood at position 1 is not set again and has to
  // disappear.
  std::ranges::fill(settings.deblurModes, -1);
  settings.deblurModes[0] = static_cast<int>(DM_NEURAL_NETWORK);
  settings.deblurModes[2] = static_cast<int>(DM_SMOOTHING);
  settings.deblurModes[9] = static_cast<int>(DM_MORPHING);
  ASSERT_EQ(task.UpdateSimplifiedSettings(&settings, nullptr, 0), kOk);

  const auto& modes = task.GetStage<QCR_DecodeBarcodesStage>(SectionType::BarcodeDecoding)->GetDeblurModes();
  ASSERT_EQ(modes.size(), 3u);
  // The mode is the same at position 0 before and after, so its list still names "own". A mode
  // made anew would have the six default models instead.
  EXPECT_EQ(modes[0].modelNames, std::vector<std::string>{"own"});
  // Smoothing and morphing are new at their positions and so have the default level of 4. The gaps
  // are closed, which puts the mode from position 9 of the record at place 2 of the list.
  EXPECT_EQ(modes[1].CalcHash() + modes[2].CalcHash(), "[DM_SMOOTHING][4][DM_MORPHING][4]");
}

}  // namespace
}  // namespace quorvex
