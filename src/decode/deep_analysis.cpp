#include "decode/deep_analysis.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

#include "decode/oned_deblur_entry.h"
#include "platform/core/format_groups.h"
#include "symbology/aztec/deblurrer.h"
#include "symbology/datamatrix/deblurrer.h"
#include "symbology/dotcode/dotcode_deblurrer.h"
#include "symbology/pdf417/deep_analysis_reading.h"
#include "symbology/qr/micro_qr_deblurrer.h"
#include "symbology/qr/qr_deblurrer.h"

namespace quorvex::qcr {
namespace {

// Larger areas are not worth the time that deblurring them takes.
constexpr int kMaxDeblurredEdge = 5000;

// The formats of a deep-analysis unit by the area's families; the first row that fits decides.
uint64_t FamilyFormats(const QCR_CodeArea& area) {
  constexpr uint64_t kOneDFormats = 0x14'813207FF;
  constexpr uint64_t kDataBarFormats = 0x10'8133FFFF;
  constexpr uint64_t kPureDataBarFormats = BF_GS1_COMPOSITE | BF_GS1_DATABAR;
  constexpr uint64_t kPdf417Formats = 0x82000000;
  constexpr uint64_t kMicroPdf417Formats = 0x80080000;
  const BarcodeFormatContainer& format = area.format;
  if (format.Is(family::kOneD)) return kOneDFormats;
  // Rows stacked one above the other are DataBar's own, unless bars of other linear symbols were seen as well. The
  // fragment score of a unit's reading takes the same mark.
  if (format.Has(family::kDataBar) && !format.Has(family::kOneD) && area.scanRows.stacked) return kPureDataBarFormats;
  if (format.Has(family::kDataBar)) return kDataBarFormats;
  constexpr std::pair<FormatFamily, uint64_t> kByFamily[] = {
      {family::kPdf417, kPdf417Formats}, {family::kQr, BF_QR_CODE},       {family::kDataMatrix, BF_DATAMATRIX},
      {family::kAztec, BF_AZTEC},        {family::kMicroQr, BF_MICRO_QR}, {family::kMicroPdf417, kMicroPdf417Formats},
      {family::kMaxiCode, BF_MAXICODE},  {family::kDotCode, BF_DOTCODE}};
  for (const auto& [families, formats] : kByFamily) {
    if (format.Has(families)) return formats;
  }
  return BF_NULL;
}

// The longer of the area's first two edges, truncated.
int LongerFirstEdge(const QCR_CodeArea& area) {
  return MathUtils::trunc(std::max(area.GetEdge(0).GetRealLength(), area.GetEdge(1).GetRealLength()));
}

// The bounding box of the area's corners, inside the image.
DeblurRect BoundingRect(const QCR_CodeArea& area, const QVMatrix& image) {
  const QVRect box = area.GetBoundingRect();
  return DeblurRect{box.y, box.Bottom() - 1, box.x, box.Right() - 1}.ClampedTo(image.GetCols(), image.GetRows());
}

}  // namespace

// The four two-dimensional deblurring entries are picked here by family and called directly: no entry table stands
// between, as the library is linked whole.
DeblurAreaEntry FindDeblurEntry(FormatFamily families) {
  switch (families) {
    // Each family whose deblurrer is built has its case here.
    case family::kQr:
      return DeblurQRArea;
    case family::kMicroQr:
      return DeblurMicroQRArea;
    case family::kDataMatrix:
      return DeblurDataMatrixArea;
    case family::kAztec:
      return DeblurAztecArea;
    case family::kDotCode:
      return DeblurDotCodeArea;
    // The PDF417 and MicroPDF417 areas' handler (`DecodePDF417Unit`) is no function of the decode units: it is these
    // two deblurrers, which merge the votes of the earlier attempts that reach them through the area. Neither a scale
    // multiplier (always 1) nor a found-by-lines flag is handed on: the area carries its localisation mode, and these
    // deblurrers read every area alike, whatever located it.
    case family::kPdf417:
      return DeblurPDF417Area;
    case family::kMicroPdf417:
      return DeblurMicroPDF417Area;
    default:
      // Any area with linear or DataBar bars, whatever else its family word holds.
      return families & (family::kOneD | family::kDataBar) ? DeblurOnedArea : nullptr;
  }
}

bool HasDeepAnalysis(const BarcodeFormatContainer& format) { return FindDeblurEntry(format.families) != nullptr; }

std::optional<MultiThreadUnit> BuildDeepAnalysisUnit(
    const QCR_CodeArea& area, uint64_t formats, std::span<const QCR_BarcodeFormatSpecification* const> specifications) {
  // A linear area needs a format entry with some score.
  const auto& entries = area.possibleFormatEntries;
  const bool isUnscored = !entries.empty() && std::ranges::none_of(entries, [](const OnedPossibleFormatEntry& entry) {
    return entry.scores[0] != 0 || entry.scores[1] != 0;
  });
  if (area.format.Has(family::kOneD | family::kDataBar) && isUnscored) return std::nullopt;
  const uint64_t wanted = formats & FamilyFormats(area);
  if (wanted == BF_NULL || LongerFirstEdge(area) > kMaxDeblurredEdge) return std::nullopt;
  MultiThreadUnit unit;
  unit.decodeKind = DecodeKind::Deblur;
  unit.formats = unit.hints.formats = wanted;
  unit.hints.formatSpecification = FindSpecificationForFormats(specifications, wanted);
  unit.hints.formatSpecifications = specifications;
  return unit;
}

DataMatrixSize MostFrequentDataMatrixSize(std::span<const DataMatrixSize> sizes) {
  std::map<std::tuple<int, int>, int> counts;
  for (const DataMatrixSize& size : sizes) ++counts[{size.rows, size.columns}];
  DataMatrixSize best;
  int bestCount = 0;
  // Ascending sizes: a later one of equal count has more rows, or as many and more columns.
  for (const auto& [size, count] : counts) {
    if (count < bestCount) continue;
    bestCount = count;
    best = {std::get<0>(size), std::get<1>(size)};
  }
  return best;
}

QVRef<codec::Result> HandleDeepAnalysisUnit(const MultiThreadUnit& unit, const QCR_CodeArea& area,
                                            const QVMatrix& image, QVMatrix& moduleImage, DeblurAreaEntry entry,
                                            OnedDeblurShare* oned) {
  if (!entry) entry = FindDeblurEntry(area.format.families);
  // Kept: no grey image, no deblurring. Each deblurrer would find nothing in an empty image; the test spares the call.
  if (!entry || image.empty()) return nullptr;
  // Earlier units kept their PDF417 attempts in the decoding section's image: they are read here in the unit's own.
  QCR_CodeArea mapped;
  if (!area.undecodedPdf417Infos.empty() && !unit.transform.IsIdentity()) {
    mapped = area;
    for (QVRef<codec::PDF417DecodeInfo>& info : mapped.undecodedPdf417Infos)
      info = codec::MapDecodeInfo(*info, unit.transform);
  }
  const QCR_CodeArea& read = mapped.undecodedPdf417Infos.empty() ? area : mapped;
  const DataMatrixSize size = area.format.Is(family::kDataMatrix)
                                  ? MostFrequentDataMatrixSize(area.undecodedDataMatrixSizes)
                                  : DataMatrixSize{};
  return entry({.image = image,
                .rect = BoundingRect(read, image),
                .moduleSize = read.moduleSize,
                .area = read,
                .dataMatrixSize = size,
                .hints = unit.hints,
                .moduleImage = moduleImage,
                .level = unit.deblurLevel,
                .oned = oned,
                .binaryImage = &unit.binaryImage});
}

void PlaceDeblurredResult(codec::Result& result, const QCR_CodeArea& area) {
  constexpr FormatFamily kKeptPlaces = family::kOneD | family::kPdf417 | family::kDataBar;
  if (result.isDecodeInfoOnly() || area.format.Has(kKeptPlaces) || area.format.Is(family::kAztec)) return;
  QuadPoints vertices = area.GetVertices();
  // Clockwise on screen.
  if (Cross(vertices[1] - vertices[0], vertices[2] - vertices[0]) < 0) std::swap(vertices[1], vertices[2]);
  result.points.clear();
  for (QVPoint vertex : vertices) result.points.emplace_back(vertex);
  if (!(result.format & (BF_QR_CODE | BF_MICRO_QR | BF_DATAMATRIX))) return;
  const QVPointF along = result.points[1] - result.points[0];
  const double degrees = std::atan2(along.y, along.x) / std::numbers::pi_v<float> * 180 + 360;
  result.angle = MathUtils::trunc(degrees) % 360;
  result.moduleSize = MathUtils::round(area.moduleSize);
}

}  // namespace quorvex::qcr
