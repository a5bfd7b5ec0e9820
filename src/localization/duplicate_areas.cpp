#include "localization/duplicate_areas.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bounds/quad_measures.h"
#include "codemodel/mode_names.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

// An area without a module size is taken to be this many modules wide.
constexpr float kAssumedModuleCount = 100;
constexpr int kDuplicateAreasVertexTolerance = 5;

// What an earlier barcode's result says about a new area in its place.
enum class ResultWeight {
  Ignored,      // Another symbol may well be there, so the earlier barcode is passed over.
  LocatedOnly,  // The earlier barcode counts as if it had no result.
  Settles,
};

ResultWeight WeighResult(const DecodeBarcodeObject& result, const LocalizedBarcodeObject& barcode,
                         const QCR_BarcodeReaderTaskSetting& taskSetting) {
  constexpr size_t kMinTrustedItfLength = 5;
  constexpr int kMinTrustedArea = 20;
  const uint64_t format = result.GetFormat();
  // A task always holds format specifications (the defaults when its template names none), so one is always found.
  if ((format & kEanUpcFormats) && taskSetting.FindFormatSpecification(kEanUpcFormats)->enableAddOnCode) {
    return ResultWeight::Ignored;
  }
  if (format == BF_PATCHCODE || format == BF_TWO_DIGIT_ADD_ON || format == BF_FIVE_DIGIT_ADD_ON ||
      (format & BF_PHARMACODE) || result.GetConfidence() <= kMinCountedConfidence ||
      result.GetRegionHashId() == barcode.originHashId) {
    return ResultWeight::LocatedOnly;
  }
  QVLog::WriteTextLog(9, "hasResult");
  const bool isWeak = (format == BF_ITF && result.data.text.size() < kMinTrustedItfLength) ||
                      result.GetArea() < kMinTrustedArea ||
                      result.GetConfidence() < GetConfidenceThreshold(result, taskSetting);
  return isWeak ? ResultWeight::Ignored : ResultWeight::Settles;
}

// The network cannot tell along from across, so its crosswise areas say nothing about a new one.
bool IsCrosswiseNeuralArea(const QCR_CodeArea& earlier, const QCR_CodeArea& area) {
  if (earlier.localizationMode != LM_NEURAL_NETWORK) return false;
  const int difference = std::abs(earlier.GetOrientationAngle() - area.GetOrientationAngle());
  return (difference > 70 && difference < 110) || (difference > 250 && difference < 290);
}

// Linear areas also coincide when their ends do, and their tops and bottoms differ by a few modules.
bool DoLinearEdgesMatch(const QCR_CodeArea& area, const QCR_CodeArea& earlier) {
  constexpr float kToleranceInModules = 5;
  constexpr int kMaxAngle = 3;
  const float width = MeanEdgePairLength(area, 0);
  const float moduleSize = area.moduleSize < 0 ? width / kAssumedModuleCount : area.moduleSize;
  for (int k = 0; k < 4; ++k) {
    const QV_LineSegmentEnhanced& edge = area.GetEdge(k);
    const float limit = k % 2 == 1 ? kDuplicateAreasVertexTolerance : moduleSize * kToleranceInModules;
    const auto matches = [&](const QV_LineSegmentEnhanced& other) {
      return other.CalcAngleBetweenLines(edge, AngleDomain::Acute) <= kMaxAngle &&
             other.CalcAbsDistanceToPoint(edge.GetMidPoint()) < limit;
    };
    if (!matches(earlier.GetEdge(k)) && !matches(earlier.GetEdge(k + 2))) return false;
  }
  return true;
}

// The new area's line opens the check, as a function's start line does; the check has many exits and writes no end
// line. Each earlier area's line is a plain one.
void LogComparison(const char* role, const QCR_CodeArea& area, bool isStart) {
  if (!QVLog::AllowLogging(1, kLogText)) return;
  QVLog::WriteTextLog(1, "isDuplicated, Decode CodeArea %s, %s %s, maxThreads %d%s", area.ToString().c_str(), role,
                      LocalizationModeToName(area.localizationMode), 1, isStart ? " start" : "");
}

}  // namespace

int GetConfidenceThreshold(const DecodeBarcodeObject& result, const QCR_BarcodeReaderTaskSetting& taskSetting) {
  return std::max(kMinCountedConfidence, taskSetting.FindFormatSpecification(result.GetFormat())->minResultConfidence);
}

std::optional<EarlierAreas> CheckDuplicatedCodeArea(const LocatedBarcodeList& earlierBarcodes,
                                                    const QCR_BarcodeReaderTaskSetting& taskSetting,
                                                    LocalizedBarcodeObject& barcode) {
  LogComparison("areaUnit", barcode, true);
  EarlierAreas coinciding;
  int nearRepeats = 0;
  std::vector<const LocalizedBarcodeObject*> counted;
  for (const auto& earlier : earlierBarcodes) {
    LogComparison("locResult", *earlier, false);
    if (IsCrosswiseNeuralArea(*earlier, barcode)) continue;

    if (const auto result = earlier->GetDecodeResult()) {
      const ResultWeight weight = WeighResult(*result, barcode, taskSetting);
      if (weight == ResultWeight::Settles && (HoldsCentreOf(*earlier, barcode) || HoldsCentreOf(barcode, *earlier))) {
        QVLog::WriteTextLog(9, "duplicated");
        return std::nullopt;
      }
      if (weight != ResultWeight::LocatedOnly) continue;
    } else if (earlier->grayscaleMode != barcode.grayscaleMode) {
      continue;
    }

    if (barcode.localizationMode == LM_ONED_FAST_SCAN) break;
    if (!HoldsCentreOf(*earlier, barcode)) continue;
    const VertexMatch match =
        MatchCodeAreaVertices(*earlier, barcode, kDuplicateAreasVertexTolerance, /*ignoreFamily=*/true);
    if (match == VertexMatch::None && !(barcode.format.Has(family::kOneD) && DoLinearEdgesMatch(barcode, *earlier)))
      continue;

    // The same families in nearly the same place get one more try, in exactly the same place none. An earlier area
    // in exactly the place of one already counted was turned away itself, untried, and is no further try.
    const FormatFamily families = earlier->format.families;
    if (barcode.format.Is(families)) {
      if (match == VertexMatch::Exact) return std::nullopt;
      const bool isPlaceCounted = std::ranges::any_of(counted, [&](const LocalizedBarcodeObject* other) {
        return MatchCodeAreaVertices(*other, *earlier, 1, /*ignoreFamily=*/true) == VertexMatch::Exact;
      });
      if (!isPlaceCounted && ++nearRepeats > 1) return std::nullopt;
      counted.push_back(earlier.get());
      barcode.ShareDecodedFlagWith(*earlier);
      // The new barcode is handed to no decoding yet, so its count needs no lock.
      barcode.repeatCount = earlier->repeatCount + 1;
    }
    coinciding.score = std::max(coinciding.score, earlier->score);
    coinciding.families |= families;
    if (earlier->codeImageId == barcode.codeImageId) coinciding.familiesOnSameImage |= families;
  }
  return coinciding;
}

}  // namespace quorvex::qcr
