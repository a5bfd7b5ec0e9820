/*
 * Checks two judgements on a decoded barcode: the verdict it gets from a reader task, and whether
 * it matches one format specification. The barcodes are built by hand through Reading, so no image
 * is decoded and each table row fixes exactly the format, text, bytes, corners or confidence it is
 * about. The first test sets only format ids on a task and calls CheckResultByFormatSpecification;
 * the other two fill a specification from JSON and call MatchFormatSpecification directly. Each
 * row gets a new barcode and new settings, so no state passes from one row to the next.
 */
#include "decode/format_check.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>
#include <string>
#include <vector>

#include "settings/task_setting.h"

namespace quorvex::qcr {
namespace {

// 80 pixels wide, 30 high, at angle 0, with modules of 2 pixels.
const QV_Quad kQuad({10, 10}, {90, 10}, {90, 40}, {10, 40});

QVRef<DecodeBarcodeObject> Reading(uint64_t format, const std::string& text, int confidence,
                                   std::vector<uint8_t> bytes = {}, const QV_Quad& quad = kQuad) {
  auto barcode = MakeRef<DecodeBarcodeObject>();
  // The last argument is the module size: the ModuleSizeRangeArray rows further down find 2 inside
  // 2 to 2 and outside a range starting at 3.
  barcode->InitWithFormat(nullptr, nullptr, text, std::move(bytes), quad, format, 2);
  barcode->SetConfidence(confidence);
  return barcode;
}

TEST(ResultCheck, JudgesByTheTasksFormatsTheLengthOfALinearTextAndTheMinimumConfidence) {
  const std::string ean13 = "4006381333931";
  const struct {
    const char* rule;
    // Format ids are bits, so a task may join several with |. A linear text of up to three
    // characters is left Undecided, but only once its format is wanted: "AB" as Code 39 is Dropped
    // when the task asks for Code 128. The two-digit add-on is exempt from both rules, and the
    // single "x" of a QR Code is not too short.
    uint64_t task;
    uint64_t format;
    std::string text;
    // No row sets a minimum on the task, so the limit of 30 seen in the last two rows is the one
    // that holds for a newly built task.
    int confidence;
    ResultVerdict verdict;
  } kCases[] = {
      {"wanted", BF_CODE_39, BF_CODE_39, "ABCD", 80, ResultVerdict::Keep},
      {"short linear text", BF_CODE_39, BF_CODE_39, "AB", 80, ResultVerdict::Undecided},
      {"three characters are short", BF_CODE_39, BF_CODE_39, "ABC", 80, ResultVerdict::Undecided},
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
    // Asking is not repeatable: a second call with the same barcode and task gives Undecided even
    // after Keep or Drop, so the verdict has to be taken from the first call.
    EXPECT_EQ(CheckResultByFormatSpecification(*barcode, task), ResultVerdict::Undecided) << c.rule << ", again";
  }
}

// Each range list takes a value that lies in any one of its ranges, both ends included. Both length lists measure the
// text; width and height are the means of opposite edges, cut to whole pixels.
TEST(ResultCheck, MatchesTheRangesOfTheSpecificationEndsIncluded) {
  // Top edge 150 and bottom edge 251 have the mean 200.5, cut to 200 and so still inside 100 to
  // 200. One more column in the next quad makes the mean 201, which is outside.
  const QV_Quad wide({0, 0}, {150, 0}, {251, 100}, {0, 100});
  const QV_Quad wider({0, 0}, {150, 0}, {252, 100}, {0, 100});
  const QV_Quad flat({10, 10}, {90, 10}, {90, 10}, {10, 10});
  // Three bytes beside a text of five characters show which of the two a length list counts.
  const std::vector<uint8_t> threeBytes{'1', '2', '3'};
  const struct {
    const char* keys;
    std::string text;
    std::vector<uint8_t> bytes;
    QV_Quad quad;
    bool matches;
  } kCases[] = {
      {R"("BarcodeTextLengthRangeArray": [{"Min": 5, "Max": 10}])", "12345", {}, kQuad, true},
      {R"("BarcodeTextLengthRangeArray": [{"Min": 5, "Max": 10}])", "1234567890", {}, kQuad, true},
      {R"("BarcodeTextLengthRangeArray": [{"Min": 5, "Max": 10}])", "1234", {}, kQuad, false},
      {R"("BarcodeTextLengthRangeArray": [{"Min": 5, "Max": 10}])", "12345678901", {}, kQuad, false},
      {R"("BarcodeTextLengthRangeArray": [{"Min": 1, "Max": 2}, {"Min": 5, "Max": 10}])", "12345", {}, kQuad, true},
      {R"("BarcodeBytesLengthRangeArray": [{"Min": 5, "Max": 10}])", "12345", threeBytes, kQuad, true},
      {R"("BarcodeBytesLengthRangeArray": [{"Min": 1, "Max": 3}])", "12345", threeBytes, kQuad, false},
      {R"("BarcodeWidthRangeArray": [{"Min": 100, "Max": 200}])", "x", {}, wide, true},
      {R"("BarcodeWidthRangeArray": [{"Min": 100, "Max": 200}])", "x", {}, wider, false},
      {R"("BarcodeHeightRangeArray": [{"Min": 30, "Max": 30}])", "x", {}, kQuad, true},
      {R"("BarcodeHeightRangeArray": [{"Min": 31}])", "x", {}, kQuad, false},
      {R"("BarcodeWidthRangeArray": [{"Min": 80, "Max": 80}])", "x", {}, kQuad, true},
      {R"("ModuleSizeRangeArray": [{"Min": 2, "Max": 2}])", "x", {}, kQuad, true},
      {R"("ModuleSizeRangeArray": [{"Min": 3}])", "x", {}, kQuad, false},
      {R"("BarcodeAngleRangeArray": [{"Min": 0, "Max": 0}])", "x", {}, kQuad, true},
      {R"("BarcodeAngleRangeArray": [{"Min": 1, "Max": 359}])", "x", {}, kQuad, false},
      // 80 / 30 is 2.67 to two places; an area without height has the ratio 0.
      {R"("BarcodeZoneWidthToHeightRatioRangeArray": [{"Min": 266, "Max": 267}])", "x", {}, kQuad, true},
      {R"("BarcodeZoneWidthToHeightRatioRangeArray": [{"Min": 267, "Max": 300}])", "x", {}, kQuad, false},
      {R"("BarcodeZoneWidthToHeightRatioRangeArray": [{"Min": 0, "Max": 100}])", "x", {}, flat, true},
      {R"("BarcodeZoneWidthToHeightRatioRangeArray": [{"Min": 50, "Max": 100}])", "x", {}, flat, false},
  };
  for (const auto& c : kCases) {
    QCR_BarcodeFormatSpecification specification;
    Json::Value keys;
    // The braces complete the row's fragment to an object. JsonCpp's stream operator throws on
    // malformed input, so a mistyped row cannot pass as a specification without ranges.
    std::istringstream(std::string("{") + c.keys + "}") >> keys;
    // A refused specification ends the whole test here, as a match against it would prove nothing.
    ASSERT_FALSE(specification.ReadJson(keys).Failed()) << c.keys;
    const auto barcode = Reading(BF_QR_CODE, c.text, 80, c.bytes, c.quad);
    EXPECT_EQ(MatchFormatSpecification(*barcode, specification), c.matches) << c.keys << " on " << c.text;
  }
}

// The whole text must match; failing that, the bytes up to their first zero.
TEST(ResultCheck, MatchesThePatternByTheTextOrElseByTheBytesUpToAZero) {
  const struct {
    const char* pattern;
    std::string text;
    // Bytes A, B, 0, C, D are compared as "AB" and match; without the zero they are "ABCD" and
    // fail, since the pattern must cover them entirely.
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
    // Set directly instead of parsed from JSON text, where the single backslash of \d+ would need
    // escaping again.
    keys["BarcodeTextRegExPattern"] = c.pattern;
    // This holds for "[" as well: an invalid expression is accepted on reading and only later has
    // no effect on the match.
    ASSERT_FALSE(specification.ReadJson(keys).Failed()) << c.pattern;
    const auto barcode = Reading(BF_QR_CODE, c.text, 80, c.bytes);
    EXPECT_EQ(MatchFormatSpecification(*barcode, specification), c.matches) << c.pattern << " on " << c.text;
  }
}

}  // namespace
}  // namespace quorvex::qcr
