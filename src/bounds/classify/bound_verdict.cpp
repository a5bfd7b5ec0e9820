#include "bounds/classify/bound_verdict.h"

#include <algorithm>
#include <bit>

#include "bounds/area_measures.h"
#include "quorvex/barcode_format.h"

namespace quorvex::qcr {
namespace {

bool HasRoomForDataMatrixModules(const QCR_CodeArea& area) {
  constexpr float kSquareModuleShare = 0.14f;
  constexpr float kOblongModuleShare = 0.25f;
  constexpr float kUnmeasuredModule = 9999.0f;
  if (area.moduleSize >= kUnmeasuredModule) return true;
  const float shortest = std::min({EdgeLength(area, 0), EdgeLength(area, 1), EdgeLength(area, 2), EdgeLength(area, 3)});
  const bool square =
      EdgeLength(area, 0) > 0.8f * EdgeLength(area, 1) && EdgeLength(area, 0) < 1.2f * EdgeLength(area, 1);
  return area.moduleSize <= (square ? kSquareModuleShare : kOblongModuleShare) * shortest;
}

// Whether a timing side has modules about as large as a solid side is deep, if any depth is known.
bool TimingMatchesSolidSides(const DataMatrixInfo& info) {
  constexpr float kPixelTolerance = 3.0f;
  for (const CodeAreaSideFeature& timing : {info.sides[0], info.sides[1]}) {
    if (timing.type != SideType::Timing && timing.type != SideType::IrregularTiming) continue;
    bool depthKnown = false;
    for (const CodeAreaSideFeature& solid : {info.sides[2], info.sides[3]}) {
      if (solid.type != SideType::Solid || solid.thickness <= 0) continue;
      depthKnown = true;
      const float ratio = timing.thickness / solid.thickness;
      if ((ratio > 0.3f && ratio < 3) || std::abs(timing.thickness - solid.thickness) <= kPixelTolerance) return true;
    }
    if (!depthKnown) return true;
  }
  return false;
}

bool HasDrifted(const QV_LineSegmentEnhanced& before, const QV_LineSegmentEnhanced& now) {
  constexpr int kMaxTurn = 25;
  constexpr float kMaxShiftShare = 0.2f;
  return MathUtils::AngleDistance(before.GetAngle(), now.GetAngle(), 360) > kMaxTurn ||
         before.CalcAbsDistanceToPoint(now.GetMidPoint()) > kMaxShiftShare * before.GetRealLength();
}

bool JudgeDataMatrix(const CodeAreaBdInfo& input) {
  constexpr float kMaxHeightOverWidth = 6.0f;
  QCR_CodeArea& area = input.Area();
  if (area.format.Confidence(family::kDataMatrix) == 0) return false;
  if (EdgePairLength(area, 1) > kMaxHeightOverWidth * EdgePairLength(area, 0)) return false;

  const bool fromSolidSides = IsFoundByShape(area);
  if (!HasRoomForDataMatrixModules(area) || (fromSolidSides && !TimingMatchesSolidSides(area.dataMatrix))) {
    area.format.families = family::kNone;
    return false;
  }
  for (const int edge : {2, 3}) {
    if (fromSolidSides && HasDrifted(input.InputEdge(edge), area.GetEdge(edge))) return false;
  }
  return std::ranges::count(area.dataMatrix.sides, SideType::Timing, &CodeAreaSideFeature::type) > 0;
}

// Tells QR from Micro QR by how many finder patterns would fit into the area.
void TrimQRFamilies(CodeAreaBdInfo& input) {
  constexpr double kMinSquareness = 0.6;
  constexpr float kMinQRWidthInPatterns = 2.65f;
  constexpr float kMinMicroQRWidthInPatterns = 1.14f;
  QCR_CodeArea& area = input.Area();
  const auto [shortSide, longSide] = std::minmax({MeanEdgePairLength(area, 0), MeanEdgePairLength(area, 1)});
  // The ratio itself is compared, in double: a product with the float nearest 0.6, a hair above it, refused an area
  // exactly six tenths as high as wide.
  if (static_cast<double>(shortSide) / longSide < kMinSquareness) return area.format.Remove(family::kAnyQr);

  const auto& finders = area.qr.finders;
  std::array<float, 2> pattern{-1.0f, -1.0f};
  int patternCount = 0;
  for (const CodeAreaFinderPattern& finder : finders) {
    if (finder.score <= 0) continue;
    ++patternCount;
    // Its corners are its outermost pixels, so it is one pixel wider than they are apart. Measured between the corners
    // alone, the finder of a 17-module Micro QR symbol of 2-pixel modules is 13 pixels for its 14, and an area that
    // lies a pixel outside the symbol (35 pixels) would count as QR.
    for (const int edge : {0, 1})
      pattern[edge] = std::max(pattern[edge], MeanEdgePairLength(QV_Quad(finder.corners), edge) + 1);
  }
  const float widthInPatterns = std::max(longSide / std::ranges::max(pattern), shortSide / std::ranges::min(pattern));
  if (patternCount == 0 || !(widthInPatterns < kMinQRWidthInPatterns)) return area.format.Remove(family::kMicroQr);
  area.format.Remove(widthInPatterns < kMinMicroQRWidthInPatterns ? family::kAnyQr : family::kQr);

  if (!area.format.Is(family::kMicroQr)) return;
  if (patternCount == 1) area.format.SetConfirmed(family::kMicroQr, true);
  const auto best = std::ranges::max_element(finders, {}, &CodeAreaFinderPattern::score);
  input.RestartAtCorner(static_cast<int>(best - finders.begin()));
}

int MinLinearRunCount(uint64_t formatIds, const QCR_BarcodeReaderTaskSetting* taskSetting) {
  constexpr int kOfPharmacode = 2;
  constexpr int kOfAddOn = 10;
  constexpr int kOfOtherCodes = 15;
  if (formatIds & BF_PHARMACODE_ONE_TRACK) return kOfPharmacode;
  const bool hasHost = formatIds & (BF_EAN_13 | BF_EAN_8 | BF_UPC_A | BF_UPC_E);
  return hasHost && IsAnyAddOnEnabled(taskSetting) ? kOfAddOn : kOfOtherCodes;
}

bool MayBePDF417(const QCR_CodeArea& area) {
  constexpr int kMinWidthInCodewords = 3;
  constexpr int kMinHeightInModules = 8;
  if (!area.format.Is(family::kPdf417)) return area.pdf417.HasPattern();
  const float codewordWidth = (area.pdf417.minCodewordWidth + area.pdf417.maxCodewordWidth) / 2;
  // The width is taken between the vertices, where the edges may have been moved on their own.
  return MeanVertexPairDistance(area, 0) >= kMinWidthInCodewords * codewordWidth &&
         MathUtils::trunc(MeanEdgePairLength(area, 1)) >= kMinHeightInModules * area.moduleSize;
}

bool CutsOffStackedDataBar(const QCR_CodeArea& area) {
  const std::vector<ScanRowInfo>& rows = area.scanRows.rows;
  if (rows.size() <= 1 || (rows.size() % 2 == 0 && rows.front().segments.size() % 2 == 0)) return false;
  return std::ranges::count(MeasureDataBarSideDistances(area), DataBarSideStatus::TooClose, &DataBarSide::status) > 0;
}

}  // namespace

bool IsSettledFamily(FormatFamily families) {
  using namespace family;
  constexpr FormatFamily kPairs[] = {kOneD | kPdf417, kOneD | kDataBar, kOneD | kMicroPdf417, kDataMatrix | kQr,
                                     kAnyQr};
  return (std::has_single_bit(families) && families != kUniformStripes) || std::ranges::count(kPairs, families) > 0;
}

bool JudgeBoundedArea(CodeAreaBdInfo& input, uint64_t formatIds, const QCR_BarcodeReaderTaskSetting* taskSetting) {
  QCR_CodeArea& area = input.Area();
  BarcodeFormatContainer& format = area.format;
  if (format.Is(family::kDataMatrix) && !JudgeDataMatrix(input)) return false;
  if (format.Has(family::kAnyQr)) TrimQRFamilies(input);
  if (format.Has(family::kOneD) && area.oneD.runCount < MinLinearRunCount(formatIds, taskSetting)) {
    format.Remove(family::kOneD);
  }
  if (format.Has(family::kPdf417) && !MayBePDF417(area)) format.Remove(family::kPdf417);
  if (format.Has(family::kDataBar) && CutsOffStackedDataBar(area)) format.Remove(family::kDataBar);
  return IsSettledFamily(format.families);
}

}  // namespace quorvex::qcr
