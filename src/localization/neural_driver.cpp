// Localisation by the task's localization models, with the bounds of each area they find measured again on a
// binarised crop about it.

#include <algorithm>
#include <cstdint>
#include <string>

#include "codemodel/geometry.h"
#include "localization/candidate_zones.h"
#include "localization/drivers.h"
#include "platform/imaging/image_process.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {
namespace {

using Wrappers = std::vector<QVRef<QCR_LocalizationModelWrapper>>;

// Module sizes guessed from the model's area: a linear code is about 100 modules long.
constexpr float kLinearModules = 100.0f;
// The strip across the bars that a linear area's ends are measured on: this many modules high, but no less than
// kMinStripPixels and no more than the area.
constexpr float kStripModules = 50.0f;
constexpr float kMinStripPixels = 32.0f;
// The strip is lengthened by this many modules at each end, and ends that then move further are not believed.
constexpr float kEndMarginModules = 8.0f;
constexpr float kMaxEndMoveModules = 16.0f;
// Any other area is grown by this many modules on every side.
constexpr float kGrowModules = 10.0f;
// Binarisation blocks cover this many modules; for modules so small that a block would be under 3 pixels, the
// binariser chooses the block from the crop.
constexpr float kBlockModules = 4.0f;
constexpr int kNeuralDriverThresholdCompensation = 5;

struct Crop {
  QVMatrix gray;
  QVRect rect;
};

// The part of the image within the bounding rectangle of the vertices; empty when none of it lies there. A rectangle
// that reaches beyond the image is cut to it, and the area is shifted by the corner of what was cut out, so that no
// pixel outside the image is read.
Crop CropAround(const QVMatrix& image, const QuadPoints& vertices) {
  const QVRect rect = BoundingRectOfPoints(vertices).Intersect({0, 0, image.GetCols(), image.GetRows()});
  if (rect.width <= 0 || rect.height <= 0) return {};
  return {image.Crop(rect), rect};
}

// The block is passed as measured, with no floor: below three pixels the binarisation chooses its own.
QVMatrix BinarizeCrop(const QVMatrix& gray, float moduleSize) {
  const int block = static_cast<int>(kBlockModules * moduleSize);
  return QV_ImageProcess::BinarizeImage(gray, block, block, kNeuralDriverThresholdCompensation);
}

QuadPoints Shifted(QuadPoints vertices, int dx, int dy) {
  for (QVPoint& p : vertices) p = {p.x + dx, p.y + dy};
  return vertices;
}

class NeuralLocalization {
 public:
  explicit NeuralLocalization(DP_CandidateBarcodeZones& zones)
      : m_zones(zones),
        // Reading with permission to compute changes nothing here: the binary images that the processor chose before
        // any driver runs are made from this grey image, so it is computed already.
        m_image(zones.FindUpstream<DP_EnhanceGrayImage>()->GetEntityData()),
        m_models(*zones.GetDecoder().dnnModel) {
    zones.InheritTransformMat(*zones.FindUpstream<DP_EnhanceGrayImage>());
  }

  void Run() {
    Wrappers linear;
    Wrappers others;
    for (const auto& wrapper : m_zones.GetModeSetting().GetLocalizationModelWrappers()) {
      (wrapper->GetBarcodeFormats() & BF_ONED ? linear : others).push_back(wrapper);
    }
    CodeAreaList& entity = m_zones.GetEntity();
    if (!linear.empty()) {
      CodeAreaList areas;
      QCR_DnnModel_LocatedBarcode(m_image, *linear[0], areas);
      if (linear.size() >= 2) ConfirmByModel(areas, *linear[1]);
      entity.insert(entity.end(), areas.begin(), areas.end());
    }
    for (const auto& wrapper : others) {
      if (IsStopped()) break;
      CodeAreaList areas;
      QCR_DnnModel_LocatedBarcode(m_image, *wrapper, areas);
      entity.insert(entity.end(), areas.begin(), areas.end());
    }
    for (QVRef<QCR_CodeArea>& area : entity) {
      if (IsStopped()) break;
      if (area->format.Has(family::kOneD)) {
        RemeasureBarEnds(*area);
      } else {
        DetectBounds(area);
      }
    }
    // Every area carries the mode's binary image of the whole region, in whose coordinates it lies: the crop that
    // bounded an area lies in the crop's coordinates, which the area leaves when it is moved back.
    for (const QVRef<QCR_CodeArea>& area : entity) {
      area->boundsSettled = true;
      area->neuralVerdict = NeuralVerdict::Confirmed;
      m_zones.AttachBinaryImage(*area);
    }
  }

 private:
  // A stop holds for the rest of the run.
  bool IsStopped() {
    if (!m_stopped) m_stopped = m_zones.IsStopRequested();
    return m_stopped;
  }

  // The second linear model keeps the areas that it finds again, in its own version; a stop leaves the rest as found.
  void ConfirmByModel(CodeAreaList& areas, const QCR_LocalizationModelWrapper& judge) {
    for (auto it = areas.begin(); it != areas.end();) {
      if (IsStopped()) return;
      CodeAreaList found;
      if (!m_models.FilterCodeArea(m_image, **it, &found, &judge)) {
        it = areas.erase(it);
      } else {
        *it++ = found.front();
      }
    }
  }

  // The ends of the bars, measured on a strip across the middle of the area; the model's top and bottom stay.
  void RemeasureBarEnds(QCR_CodeArea& area) {
    const QVRef<QCR_CodeArea> copy = area.Clone();
    QCR_CodeArea& c = *copy;
    const float moduleSize = (c.GetEdge(0).GetRealLength() + c.GetEdge(2).GetRealLength()) / 2 / kLinearModules;
    const float height = (c.GetEdge(1).GetRealLength() + c.GetEdge(3).GetRealLength()) / 2;
    const int inward = BarEndStripInset(moduleSize, height);
    c.TranslateEdge(0, EdgeMove::Inward, inward);
    c.TranslateEdge(2, EdgeMove::Inward, inward);
    c.InitQuad();
    const QuadPoints middle = c.GetVertices();
    const int outward = static_cast<int>(kEndMarginModules * moduleSize);
    c.TranslateEdge(1, EdgeMove::Outward, outward);
    c.TranslateEdge(3, EdgeMove::Outward, outward);
    c.InitQuad();
    const Crop crop = CropAround(m_image, c.GetVertices());
    if (crop.gray.empty()) return;

    // The copy lies in the crop, so it takes the crop's size: what refines it tests its corners against that size.
    c.imageWidth = crop.gray.GetCols();
    c.imageHeight = crop.gray.GetRows();
    c.SetVertices(Shifted(middle, -crop.rect.x, -crop.rect.y));
    const QV_LineSegmentEnhanced keptEnds[] = {c.GetEdge(1), c.GetEdge(3)};
    m_models.AdjustDnnLocatedAreaBounds(c, BinarizeCrop(crop.gray, moduleSize));

    const float maxMove = kMaxEndMoveModules * moduleSize;
    if (keptEnds[0].CalcAbsDistanceToPoint(c.GetEdge(1).GetMidPoint()) > maxMove ||
        keptEnds[1].CalcAbsDistanceToPoint(c.GetEdge(3).GetMidPoint()) > maxMove)
      return;
    c.SetVertices(Shifted(c.GetVertices(), crop.rect.x, crop.rect.y));
    area.SetEdge(1, c.GetEdge(1));
    area.SetEdge(3, c.GetEdge(3));
    area.InitQuad();
  }

  // The bounds detected on a binarised crop of the grown area replace the model's when they are found.
  void DetectBounds(QVRef<QCR_CodeArea>& area) {
    const QVRef<QCR_CodeArea> copy = area->Clone();
    QCR_CodeArea& c = *copy;
    const QuadPoints model = c.GetVertices();
    float moduleSize = c.moduleSize;
    if (moduleSize < 0) moduleSize = c.GetEdge(0).GetRealLength() / kLinearModules;
    const int grow = static_cast<int>(kGrowModules * moduleSize);
    for (int k = 0; k < 4; ++k) c.TranslateEdge(k, EdgeMove::Outward, grow);
    c.InitQuad();
    const Crop crop = CropAround(m_image, c.GetVertices());
    if (crop.gray.empty()) return;

    const QVMatrix binary = BinarizeCrop(crop.gray, moduleSize);
    // As for a linear area: bound detection gives up on an area outside its image, so the copy in the crop takes the
    // crop's size, and the area moved back below takes the whole image's again.
    c.imageWidth = binary.GetCols();
    c.imageHeight = binary.GetRows();
    c.SetVertices(Shifted(model, -crop.rect.x, -crop.rect.y));
    c.codeImage = binary;
    // Our matrices have no object number; the address of the shared pixels names the image instead, as for the
    // processor's own binary image, and stays unique while the area holds it.
    c.codeImageId = std::to_string(reinterpret_cast<uintptr_t>(binary.SharedPixels().get()));
    BoundOutcome outcome = BoundOutcome::NotStarted;
    if (!m_zones.DetectCodeBound(c, outcome)) return;

    Matrix3 back;
    QVTransform::AddShiftToOperateMat(back, -crop.rect.x, -crop.rect.y);
    QVRef<QCR_CodeArea> bounded = c.CreateTransformed(back);
    bounded->imageWidth = m_image.GetCols();
    bounded->imageHeight = m_image.GetRows();
    area = std::move(bounded);
  }

  DP_CandidateBarcodeZones& m_zones;
  const QVMatrix& m_image;
  const QCR_DnnModel& m_models;
  bool m_stopped = false;
};

}  // namespace

int BarEndStripInset(float moduleSize, float height) {
  const float strip = std::min(std::max(kStripModules * moduleSize, kMinStripPixels), height);
  return static_cast<int>((height - strip) * 0.5f);
}

// The candidate-zone processor logs the run; this driver adds no log of its own.
void LocateByNeuralNetwork(DP_CandidateBarcodeZones& zones) {
  // Kept: a decoder holder without a model holder locates nothing rather than dereference none. It changes nothing a
  // caller sees, for every decoder holder makes one, empty when the task names no model.
  if (!zones.GetDecoder().dnnModel) return;
  NeuralLocalization(zones).Run();
}

}  // namespace quorvex::qcr
