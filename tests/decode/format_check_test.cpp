#include "decode/format_check.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "settings/task_setting.h"

namespace quorvex::qcr {
namespace {

QVRef<DecodeBarcodeObject> Reading(uint64_t format, const std::string& text, int confidence,
                                   std::vector<uint8_t> bytes = {}) {
  auto barcode = MakeRef<DecodeBarcodeObject>();
  barcode->InitWithFormat(nullptr, nullptr, text, std::move(bytes), QV_Quad({10, 10}, {90, 10}, {90, 40}, {10, 40}),
                          format, 2);
  barcode->SetConfidence(confidence);
  return barcode;
}

TEST(ResultCheck, JudgesByTheTasksFormatsTheLengthOfALinearTextAndTheMinimumConfidence) {
  const std::string ean13 = "4006381333931";
  const struct {
    const char* rule;
    uint64_t task;
    uint64_t format;
    std::string text;
    int confidence;
    ResultVerdict verdict;
  } kCases[] = {
      {"wanted", BF_CODE_39, BF_CODE_39, "ABCD", 80, ResultVerdict::Keep},
      {"short linear text", BF_CODE_39, BF_CODE_39, "AB", 80, ResultVerdict::Undecided},
      {"short and unwanted", BF_CODE_128, BF_CODE_39, "AB", 80, ResultVerdict::Drop},
      {"unwanted", BF_QR_CODE, BF_CODE_39, "ABCD", 80, ResultVerdict::Drop},
      {"add-on outside the task", BF_CODE_39, BF_TWO_DIGIT_ADD_ON, "12", 80, ResultVerdict::Keep},
      {"EAN-13 for a task of UPC-A only", BF_UPC_A, BF_EAN_13, ean13, 80, ResultVerdict::Drop},
      {"EAN-13 for a task of both", BF_UPC_A | BF_EAN_13, BF_EAN_13, ean13, 80, ResultVerdict::Keep},
      {"confidence at the minimum", BF_QR_CODE, BF_QR_CODE, "x", 30, ResultVerdict::Keep},
      {"confidence below the minimum", BF_QR_CODE, BF_QR_CODE, "x", 29, ResultVerdict::Drop},
  };
  for (const auto& c : kCases) {
    QCR_BarcodeReaderTaskSetting task;
    task.SetBarcodeFormatIds(c.task);
    const auto barcode = Reading(c.format, c.text, c.confidence);
    EXPECT_EQ(CheckResultByFormatSpecification(*barcode, task), c.verdict) << c.rule;
    EXPECT_EQ(CheckResultByFormatSpecification(*barcode, task), ResultVerdict::Undecided) << c.rule << ", again";
  }
}

// The whole text must match; failing that, the bytes up to their first zero.
TEST(ResultCheck, MatchesThePatternByTheTextOrElseByTheBytesUpToAZero) {
  const struct {
    const char* pattern;
    std::string text;
    std::vector<uint8_t> bytes;
    bool matches;
  } kCases[] = {
      {"AB", "AB", {}, true},
      {"AB", "XY", {'A', 'B', 0, 'C', 'D'}, true},
      {"AB", "XY", {'A', 'B', 'C', 'D'}, false},
      {"AB", "ABC", {}, false},
      {"\\d+", "12a", {'1', '2', 'a'}, false},
      {"", "anything", {}, true},
      {"[", "anything", {}, true},  // no valid expression: no check
  };
  for (const auto& c : kCases) {
    QCR_BarcodeFormatSpecification specification;
    Json::Value keys(Json::objectValue);
    keys["BarcodeTextRegExPattern"] = c.pattern;
    ASSERT_FALSE(specification.ReadJson(keys).Failed()) << c.pattern;
    const auto barcode = Reading(BF_QR_CODE, c.text, 80, c.bytes);
    EXPECT_EQ(MatchFormatSpecification(*barcode, specification), c.matches) << c.pattern << " on " << c.text;
  }
}

}  // namespace
}  // namespace quorvex::qcr
