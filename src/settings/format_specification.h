#pragma once

#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/params/parameter_field.h"
#include "platform/params/range_setting.h"
#include "platform/params/text_pattern.h"
#include "quorvex/barcode_format.h"
#include "settings/mode_settings.h"
#include "settings/modes.h"

namespace quorvex {

// The strips along the four sides of a page in which patch codes are searched. A plain value with a free
// `BindSetter`, like the mode settings: it is held by value in its specification, never shared by reference, so it
// needs no settings base class; its member check is the table's check, run after all its keys are read.
// Once all keys are read, the margins are checked against 50 while they are percentages, in the order top, left,
// right, bottom, so the first wrong one of that order is the one reported.
struct PatchCodeSearchingMarginSetting {
  int left = 20;
  int right = 20;
  int top = 20;
  int bottom = 20;
  // Kept as a flag rather than an int: its key takes only 0 and 1 and writes back those numbers.
  bool measuredByPercentage = true;  // else in pixels
};
void BindSetter(KeyTable& keys, PatchCodeSearchingMarginSetting& margins);

// How the formats of `barcodeFormatIds` are read, and which of their results are acceptable. Each member is the
// template key of the same name (docs/templates.md). Only read while tasks run. The members are grouped by use and
// read directly, without accessors; keys are written back in the order they are bound, as a JSON object has none.
// The flags are bool: their keys take only 0 and 1 and are written back as those numbers, so no other value can reach
// them, and `IsQRCodeModel1Enabled` is its flag.
class QCR_BarcodeFormatSpecification : public QV_ParaWithBaseName {
 public:
  static constexpr char kOptionsKey[] = "BarcodeFormatSpecificationOptions";
  static constexpr char BaseNameKey[] = "BaseBarcodeFormatSpecification";
  static constexpr int kDefaultMinResultConfidence = 30;
  static constexpr int kDefaultMinQuietZoneWidth = 4;

  struct RatioBounds {
    float min;
    float max;
  };

  uint64_t GetBarcodeFormatIds() const { return barcodeFormatIds; }
  bool IsQRCodeModel1Enabled() const { return enableQRCodeModel1; }
  // The ranges are in hundredths; the ends of each range are inside it.
  const std::vector<QV_RangeSetting>& GetWidthToHeightRatioRanges() const { return widthToHeightRatioRanges; }
  const std::vector<RatioBounds>& GetRatioBounds() const { return ratioBounds; }
  int SetWidthToHeightRatioRanges(std::vector<QV_RangeSetting> ranges);
  bool AcceptsRatio(float ratio) const;
  int SetMinResultConfidence(int confidence);
  // Sets the lower end of every text-length range, adding a range when there is none. Nothing else is marked: the
  // write-back finds the changed key by comparing with the reference setting.
  int SetMinBarcodeTextLength(int length);

  void BindSetter(KeyTable& keys) override;

  // Set in place where code gives a mask (`SetBarcodeFormatIds`): that setter only stores it, and the write-back finds
  // the change by comparing, as it does for every key. Held as the bare mask rather than a format setting object: the
  // key's binding turns names into the mask and back, and every reader wants the mask alone.
  uint64_t barcodeFormatIds = BF_ALL;

  // The members are public and read in place: `GetAustralianPostEncodingTable`, `GetCode128Subset`,
  // `GetHeadModuleRatio`, `GetTailModuleRatio`, `GetStandardFormat` and the range-list getters
  // (`GetBarcodeBytesLengthRangeArray`, `GetBarcodeHeightRangeArray`, `GetBarcodeTextLengthRangeArray`,
  // `GetBarcodeWidthRangeArray`) would each return a member as it is, so there are none.

  // Reading.
  MirrorMode mirrorMode = MM_NORMAL;
  bool autoDetectColorInversion = false;
  int minQuietZoneWidth = kDefaultMinQuietZoneWidth;
  bool hasVerticalQuietZone = true;
  int barcodeZoneMinDistanceToImageBorders = 0;
  bool findUnevenModuleBarcode = true;
  bool returnPartialBarcodeValue = true;
  std::vector<BarcodeComplementModeSetting> complementModes;
  std::vector<DeformationResistingModeSetting> deformationResistingModes;

  // Linear and postal formats.
  bool requireStartStopChars = true;
  bool verifyCheckDigit = false;
  bool includeTrailingCheckDigit = false;
  bool enableAddOnCode = false;
  bool includeImpliedAI01 = false;
  MSICodeCheckDigitCalculation msiCodeCheckDigitCalculation = MSICCDC_MOD_10;
  std::string australianPostEncodingTable = "C";
  PatchCodeSearchingMarginSetting patchCodeSearchingMargins;

  // Non-standard linear barcodes.
  std::string standardFormat;
  int allModuleDeviation = 0;
  std::string headModuleRatio;
  std::string tailModuleRatio;
  std::string code128Subset;

  // Matrix formats.
  bool enableQRCodeModel1 = false;
  bool enableDataMatrixECC000140 = false;
  std::vector<PartitionMode> partitionModes{PM_WHOLE_BARCODE, PM_ALIGNMENT_PARTITION};
  std::vector<DataMatrixSizeOption> dataMatrixSizeOptions{DMS_DEFAULT};

  // Filters. An empty list of ranges accepts everything. Every range array holds the one range type: a class of its
  // own per array would add nothing, as each array's bounds are given where it is bound.
  int minResultConfidence = kDefaultMinResultConfidence;
  // The key takes 1 and up; a specification that leaves it out holds INT_MAX, which the result filters read as no cap.
  // No 0 stands for "not set": the default is that cap itself, so a filter needs no case of its own for it.
  int expectedBarcodesCount = INT_MAX;
  // Compiled when it is set rather than on first use, so tasks on several threads share it without a lock.
  // `GetBarcodeTextRegExPattern` is its `GetExpression`, and `GetBarcodeTextRegEx` is the pattern itself: an empty
  // pattern accepts every text, where a null compiled expression would have meant no text check.
  TextPattern barcodeTextRegExPattern;
  std::vector<QV_RangeSetting> angleRanges;
  std::vector<QV_RangeSetting> bytesLengthRanges;
  std::vector<QV_RangeSetting> textLengthRanges;
  std::vector<QV_RangeSetting> widthRanges;
  std::vector<QV_RangeSetting> heightRanges;
  std::vector<QV_RangeSetting> barCountRanges;
  std::vector<QV_RangeSetting> moduleSizeRanges;

 protected:
  QVRef<QV_ParameterFieldBase> GetReferenceSetting() const override;

 private:
  std::vector<QV_RangeSetting> widthToHeightRatioRanges;  // in hundredths
  std::vector<RatioBounds> ratioBounds;                   // the same as plain ratios
  void BindReadingKeys(KeyTable& keys);
  void BindFilterKeys(KeyTable& keys);
};

// The first specification that shares a format with the mask, or null.
const QCR_BarcodeFormatSpecification* FindSpecificationForFormats(
    std::span<const QCR_BarcodeFormatSpecification* const> specifications, uint64_t formats);

}  // namespace quorvex
