#include "settings/format_specification.h"

#include <algorithm>
#include <climits>

#include "platform/params/key_table.h"

namespace quorvex {
namespace {

using enum KeyTable::EmptyList;

constexpr int kMaxConfidence = 100;
constexpr int kMaxMarginPercentage = 50;
// Compiling a regular expression takes stack for each of its terms, and more for each open group.
constexpr std::size_t kMaxPatternLength = 4096;
constexpr int kMaxPatternGroups = 256;

// What an element of each range array holds before its own keys are read. The four arrays share the range type
// itself: a type of their own for each would add no member and no operation, so these constants are all that tells
// them apart.
constexpr QV_RangeSetting BarcodeAngleRange(0, 360, 360);
constexpr QV_RangeSetting BarcodeZoneBarCountRange(1, 128);
constexpr QV_RangeSetting ModuleSizeRange(3, 20);
constexpr QV_RangeSetting BarcodeZoneWidthToHeightRatioRange(0, 100, 10000);

}  // namespace

void BindSetter(KeyTable& keys, PatchCodeSearchingMarginSetting& margins) {
  const std::pair<const char*, int*> sides[] = {
      {"Top", &margins.top}, {"Left", &margins.left}, {"Right", &margins.right}, {"Bottom", &margins.bottom}};
  for (const auto& side : sides) {
    keys.BindInt(side.first, *side.second, 0);
    // Percentages stop at half a side, pixels only at int's bound. Below 0 is refused by the key already, and is
    // tested here as well so that margins set without a template are held to the same bounds.
    keys.AddCheck([&margins, side]() -> ParameterStatus {
      const int limit = margins.measuredByPercentage ? kMaxMarginPercentage : INT_MAX;
      if (*side.second < 0 || *side.second > limit) return {kValueOutOfRange, side.first};
      return {};
    });
  }
  keys.BindFlag("MeasuredByPercentage", margins.measuredByPercentage);
}

int QCR_BarcodeFormatSpecification::SetWidthToHeightRatioRanges(std::vector<QV_RangeSetting> ranges) {
  widthToHeightRatioRanges = std::move(ranges);
  // Results are checked far more often than templates are read, so the hundredths become ratios here, once.
  ratioBounds.clear();
  for (const QV_RangeSetting& range : widthToHeightRatioRanges) {
    ratioBounds.push_back({static_cast<float>(static_cast<float>(range.GetMinValue()) / 100.0),
                           static_cast<float>(static_cast<float>(range.GetMaxValue()) / 100.0)});
  }
  return kOk;
}

bool QCR_BarcodeFormatSpecification::AcceptsRatio(float ratio) const {
  const auto contains = [ratio](RatioBounds bounds) { return bounds.min <= ratio && ratio <= bounds.max; };
  return ratioBounds.empty() || std::ranges::any_of(ratioBounds, contains);
}

int QCR_BarcodeFormatSpecification::SetMinResultConfidence(int confidence) {
  return CommonIntSetter(minResultConfidence, confidence, 0, kMaxConfidence);
}

int QCR_BarcodeFormatSpecification::SetMinBarcodeTextLength(int length) {
  if (length < 0) return kValueOutOfRange;
  if (textLengthRanges.empty() && length > 0) textLengthRanges.emplace_back();
  for (QV_RangeSetting& range : textLengthRanges) range.SetMinValue(length);
  return kOk;
}

// The keys are bound by subject rather than by kind of value, and each to its member through the key table, so
// there are no per-key setter functions beyond the few that callers use. Keys are read in the order bound here.
void QCR_BarcodeFormatSpecification::BindSetter(KeyTable& keys) {
  QV_NamedParameter::BindSetter(keys);
  BindBaseName(keys, BaseNameKey);
  keys.BindFormats("BarcodeFormatIds", barcodeFormatIds);
  BindReadingKeys(keys);
  BindFilterKeys(keys);
}

void QCR_BarcodeFormatSpecification::BindReadingKeys(KeyTable& keys) {
  // The setters of these keys (`SetMirrorMode`, `SetMSICodeCheckDigitCalculation`, `SetPartitionModes`,
  // `SetDataMatrixSizeOptions`, ...) are the bindings themselves: the enumerated and name-list keys are read by the
  // key table's name lookup, which refuses an unknown name as those setters would.
  keys.BindEnum("MirrorMode", mirrorMode);
  keys.BindFlag("AutoDetectColorInversion", autoDetectColorInversion);
  keys.BindInt("MinQuietZoneWidth", minQuietZoneWidth, 0);
  keys.BindFlag("HasVerticalQuietZone", hasVerticalQuietZone);
  keys.BindInt("BarcodeZoneMinDistanceToImageBorders", barcodeZoneMinDistanceToImageBorders, 0);
  keys.BindFlag("FindUnevenModuleBarcode", findUnevenModuleBarcode);
  keys.BindFlag("ReturnPartialBarcodeValue", returnPartialBarcodeValue);
  keys.BindArray("BarcodeComplementModes", complementModes, Accepted);
  keys.BindArray("DeformationResistingModes", deformationResistingModes, Accepted);

  keys.BindFlag("RequireStartStopChars", requireStartStopChars);
  keys.BindFlag("VerifyCheckDigit", verifyCheckDigit);
  keys.BindFlag("IncludeTrailingCheckDigit", includeTrailingCheckDigit);
  keys.BindFlag("EnableAddOnCode", enableAddOnCode);
  keys.BindFlag("IncludeImpliedAI01", includeImpliedAI01);
  keys.BindEnum("MSICodeCheckDigitCalculation", msiCodeCheckDigitCalculation);
  keys.BindString("AustralianPostEncodingTable", australianPostEncodingTable);
  // A refused margin fails the whole key; reading the margins never yields a warning that would be let through.
  keys.BindObject("PatchCodeSearchingMargins", patchCodeSearchingMargins);

  keys.BindString("StandardFormat", standardFormat);
  keys.BindInt("AllModuleDeviation", allModuleDeviation, 0);
  keys.BindString("HeadModuleRatio", headModuleRatio);
  keys.BindString("TailModuleRatio", tailModuleRatio);
  keys.BindString("Code128Subset", code128Subset);

  keys.BindFlag("EnableQRCodeModel1", enableQRCodeModel1);
  keys.BindFlag("EnableDataMatrixECC000-140", enableDataMatrixECC000140);
  keys.BindArray("PartitionModes", partitionModes, Accepted);
  keys.BindArray("DataMatrixSizeOptions", dataMatrixSizeOptions, Accepted);
}

void QCR_BarcodeFormatSpecification::BindFilterKeys(KeyTable& keys) {
  keys.BindInt("MinResultConfidence", minResultConfidence, 0, kMaxConfidence);
  keys.BindInt("ExpectedBarcodesCount", expectedBarcodesCount, 1);
  const auto readPattern = [this](const Json::Value& json) -> ParameterStatus {
    if (!json.isString()) return {kJsonTypeInvalid};
    const std::string expression = json.asString();
    if (expression.size() > kMaxPatternLength || std::ranges::count(expression, '(') > kMaxPatternGroups) {
      return {kValueOutOfRange};
    }
    barcodeTextRegExPattern = TextPattern(expression);
    return {};
  };
  // `SetBarcodeTextRegExPattern` is `readPattern`, which compiles the pattern as it is stored. Every other text key
  // takes any text; this one refuses a pattern beyond the limits above, since compiling it could exhaust the stack.
  keys.Bind("BarcodeTextRegExPattern", readPattern,
            [this](bool) { return Json::Value(barcodeTextRegExPattern.GetExpression()); });
  keys.BindArray("BarcodeAngleRangeArray", angleRanges, Accepted, BarcodeAngleRange);
  keys.BindArray("BarcodeBytesLengthRangeArray", bytesLengthRanges, Accepted);
  keys.BindArray("BarcodeTextLengthRangeArray", textLengthRanges, Accepted);
  keys.BindArray("BarcodeWidthRangeArray", widthRanges, Accepted);
  keys.BindArray("BarcodeHeightRangeArray", heightRanges, Accepted);
  keys.BindArray("BarcodeZoneBarCountRangeArray", barCountRanges, Accepted, BarcodeZoneBarCountRange);
  keys.BindArray("ModuleSizeRangeArray", moduleSizeRanges, Accepted, ModuleSizeRange);
  // `SetBarcodeZoneWidthToHeightRatioRangeArray` is `SetWidthToHeightRatioRanges`, which rebuilds the bounds.
  keys.BindModeArraySetter(
      "BarcodeZoneWidthToHeightRatioRangeArray", widthToHeightRatioRanges,
      [this](std::vector<QV_RangeSetting> ranges) { return SetWidthToHeightRatioRanges(std::move(ranges)); },
      BarcodeZoneWidthToHeightRatioRange);
}

// `UpdateOutputFlag` has no function of its own. No output flag is kept per key: when writing back, each key is
// compared with this setting, the base specification or else a fresh one. A base is looked up in this same option
// array, so it is always a specification.
QVRef<QV_ParameterFieldBase> QCR_BarcodeFormatSpecification::GetReferenceSetting() const {
  if (GetBaseSetting()) return GetBaseSetting();
  return MakeRef<QCR_BarcodeFormatSpecification>();
}

const QCR_BarcodeFormatSpecification* FindSpecificationForFormats(
    std::span<const QCR_BarcodeFormatSpecification* const> specifications, uint64_t formats) {
  for (const QCR_BarcodeFormatSpecification* specification : specifications) {
    if (specification->barcodeFormatIds & formats) return specification;
  }
  return nullptr;
}

}  // namespace quorvex
