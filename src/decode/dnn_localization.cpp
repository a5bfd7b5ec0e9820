// Barcodes that a localization model finds in an image, and the model's second opinion on an area found otherwise.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "codemodel/geometry.h"
#include "decode/dnn_model.h"
#include "platform/core/log.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {
namespace {

// The network is asked for regions down to this share of the model's threshold; the weaker ones only add their
// family to areas found already.
constexpr float kWeakRegionShare = 0.3f;
// Corners this share of the input's longer side outside the image are pulled onto its border.
constexpr double kBorderMarginShare = 0.09;
constexpr float kPercent = 100.0f;
// A crop larger than this many pixels is scaled down before the model sees it.
constexpr int kMaxFilterPixels = 0x14000;
// A DataMatrix module wider than this many pixels is scaled to kFilterModulePixels.
constexpr double kMaxFilterModulePixels = 7.0;
constexpr double kFilterModulePixels = 5.0;
// The crop around a candidate: this share of its longer side on every side.
constexpr double kFilterPadShare = 0.1;
// Module sizes guessed from the region: a linear code is about 100 modules long, a DataMatrix 20 across.
constexpr float kLinearModules = 100.0f;
constexpr float kDataMatrixModules = 20.0f;

int ElapsedMilliseconds(std::chrono::steady_clock::time_point since) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

void LogPoints(const char* format, const QuadPoints& p) {
  if (!QVLog::AllowLogging(9, kLogText)) return;
  QVLog::WriteTextLog(9, format, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y);
}

// A coordinate a little outside [0, size) comes onto the border; one further out stays where it is.
int PullOntoBorder(int value, int size, int margin) {
  if (value >= -margin && value < 0) return 0;
  if (value >= size && value < size + margin) return size - 1;
  return value;
}

FormatFamily FamiliesOfFormats(uint64_t formats) {
  BarcodeFormatContainer container;
  container.SetFamiliesByFormats(formats);
  return container.families;
}

QVRef<QCR_CodeArea> MakeLocatedArea(const QVMatrix& image, const QuadPoints& vertices, FormatFamily families,
                                    int confidence) {
  auto area = MakeRef<QCR_CodeArea>(image.GetCols(), image.GetRows());
  area->SetVertices(vertices);
  area->format.Add(families);
  area->format.SetConfidence(families, confidence);
  // Bars run across the first edge, which is the longer one.
  if ((families & (family::kOneD | family::kPdf417)) &&
      area->GetEdge(1).GetRealLength() > area->GetEdge(0).GetRealLength())
    area->ReorderVertices(1);
  // The model's quadrilateral is taken as the area's bounds.
  area->boundsSettled = true;
  area->angle = area->GetEdge(0).GetAngle(AngleDomain::Full);
  area->localizationMode = LM_NEURAL_NETWORK;
  if (families & family::kOneD) {
    area->moduleSize = area->GetEdge(0).GetRealLength() / kLinearModules;
  } else if (families & family::kDataMatrix) {
    area->moduleSize = Perimeter(*area) / 4 / kDataMatrixModules;
  }
  return area;
}

// A weak region adds its family to the areas of other families that hold its centre.
void AddFamilyToAreasAround(CodeAreaList& areas, const QuadPoints& vertices, FormatFamily families, int confidence) {
  const QVPoint centre = QV_Quad(vertices).CalcCentralPoint();
  for (const QVRef<QCR_CodeArea>& area : areas) {
    if (area->format.families & families & family::kAll) continue;
    if (area->CalcPointPositionRelation(centre) != QuadRelation::Inside) continue;
    area->format.Add(families);
    area->format.SetConfidence(families, confidence);
  }
}

}  // namespace

void QCR_DnnModel_LocatedBarcode(const QVMatrix& image, const QCR_LocalizationModelWrapper& model,
                                 CodeAreaList& areas) {
  // The end log pairs the start log on every return, that of an image the model cannot take included.
  const FunctionLog log(1, "QCR_DnnModel_LocatedBarcode");
  const int width = image.GetCols();
  const int height = image.GetRows();
  const QV_LocalizationModel::ScaledImage scaled = model.Scale(image);
  if (scaled.image.empty()) return;
  const int h = scaled.image.GetRows();
  const int w = scaled.image.GetCols();

  const float threshold = model.GetResultConfidenceThreshold();
  const auto started = std::chrono::steady_clock::now();
  // The regions come back by value, so there is nothing to release once they are read (`ReleaseRegion`), and each is
  // read from the list rather than fetched by index (`GetRegionByIndex`). The model's input is made inside the
  // inference call from the scaled image (`GetInputData`).
  const std::vector<QV_LocalizationModel::Region> regions =
      model.RunLocalizationInference(scaled.image, threshold * kWeakRegionShare);
  if (QVLog::AllowLogging(9, kLogText)) {
    QVLog::WriteTextLog(9, "dnn locate input h %d, w%d, areaN %d, run cost %d", h, w, static_cast<int>(regions.size()),
                        ElapsedMilliseconds(started));
  }

  const int margin = std::max(1, static_cast<int>(kBorderMarginShare * std::max(h, w)));
  for (const QV_LocalizationModel::Region& region : regions) {
    LogPoints("dnn locate area (%d,%d)(%d,%d)(%d,%d)(%d,%d)", region.points);
    QuadPoints mapped{};
    bool isInImage = true;
    for (int k = 0; k < 4 && isInImage; ++k) {
      const QVPoint p = region.points[k];
      const float x = static_cast<float>(p.x - scaled.offsetX) / scaled.scaleX;
      const float y = static_cast<float>(p.y - scaled.offsetY) / scaled.scaleY;
      // Far outside, a corner drops the region before it could overflow; the pull onto the border would not bring it
      // into the image, so no region is lost that would be kept. Such a corner is not converted, so the log line below
      // shows it, like the corners after it, as (0,0).
      isInImage = std::abs(x) < width + margin && std::abs(y) < height + margin;
      if (!isInImage) break;
      mapped[k] = {PullOntoBorder(static_cast<int>(x), width, margin),
                   PullOntoBorder(static_cast<int>(y), height, margin)};
      isInImage = image.isValidPoint(mapped[k]);
    }
    LogPoints("dnn locate area in ori img (%d,%d)(%d,%d)(%d,%d)(%d,%d)", mapped);
    if (!isInImage) continue;

    const FormatFamily families = FamiliesOfFormats(model.GetLabelFormat(region.label));
    const int confidence = static_cast<int>(region.confidence * kPercent);
    if (threshold <= region.confidence) {
      areas.push_back(MakeLocatedArea(image, mapped, families, confidence));
    } else {
      AddFamilyToAreasAround(areas, mapped, families, confidence);
    }
  }
}

bool QCR_DnnModel::FilterCodeArea(const QVMatrix& image, const QCR_CodeArea& area, CodeAreaList* foundAreas,
                                  const QCR_LocalizationModelWrapper* model) const {
  QVRef<QCR_LocalizationModelWrapper> chosen;
  if (!model) {
    // Linear codes and DataBar look alike to a model: the linear one judges both.
    chosen = area.format.Has(family::kOneD | family::kDataBar)
                 ? GetLocalizationModel(BarcodeFormatContainer(family::kOneD))
                 : GetLocalizationModel(area.format);
    model = chosen.get();
  }
  // An empty image has nothing to crop; like a missing model, it keeps the candidate.
  if (!model || image.empty()) return true;

  const QVRect bounds = BoundingRectOfPoints(area.GetVertices());
  const int pad = static_cast<int>(kFilterPadShare * std::max(bounds.width, bounds.height));
  const std::pair<int, int> across =
      std::minmax(std::max(bounds.x - pad, 0), std::min(bounds.x + bounds.width - 1 + pad, image.GetCols() - 1));
  const std::pair<int, int> down =
      std::minmax(std::max(bounds.y - pad, 0), std::min(bounds.y + bounds.height - 1 + pad, image.GetRows() - 1));
  const auto [left, right] = across;
  const auto [top, bottom] = down;
  QVMatrix crop = image.Crop({left, top, right - left + 1, bottom - top + 1});
  // Kept: a candidate wholly outside the image leaves no pixel to crop, and like a missing model it keeps the
  // candidate rather than being judged on an empty picture.
  if (crop.empty()) return true;

  double factor = 1.0;
  if (crop.GetRows() * crop.GetCols() > kMaxFilterPixels)
    factor = CalcLocateScaleRatio(crop.GetCols(), crop.GetRows(), kMaxFilterPixels);
  if (area.format.Has(family::kDataMatrix) && factor * area.moduleSize > kMaxFilterModulePixels)
    factor = kFilterModulePixels / (factor * area.moduleSize) * factor;
  if (factor < 1.0) crop = QVTransform::Scale(crop, factor, factor, Interpolation::Linear);

  CodeAreaList found;
  QCR_DnnModel_LocatedBarcode(crop, *model, found);
  if (QVLog::AllowLogging(9, kLogText)) {
    QVLog::WriteTextLog(9, "dnn filter code area %s, result %d", area.ToString().c_str(),
                        static_cast<int>(found.size()));
  }
  for (const QVRef<QCR_CodeArea>& located : found) {
    QuadPoints vertices = located->GetVertices();
    for (QVPoint& p : vertices) {
      p = {static_cast<int>(p.x / factor) + left, static_cast<int>(p.y / factor) + top};
    }
    // Now areas of the image, not of the crop: their bounds are checked against the image's size.
    located->imageWidth = image.GetCols();
    located->imageHeight = image.GetRows();
    located->SetVertices(vertices);
  }
  if (foundAreas) foundAreas->insert(foundAreas->end(), found.begin(), found.end());

  const QVPoint centre = area.CalcCentralPoint();
  return std::ranges::any_of(found, [&](const QVRef<QCR_CodeArea>& located) {
    return located->CalcPointPositionRelation(centre) == QuadRelation::Inside;
  });
}

}  // namespace quorvex::qcr
