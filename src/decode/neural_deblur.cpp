#include <algorithm>
#include <chrono>
#include <cmath>

#include "bounds/bound_detector.h"
#include "bounds/bound_input.h"
#include "bounds/edge_search/large_distance_adjuster.h"
#include "codec/binarizer.h"
#include "codemodel/geometry.h"
#include "decode/dnn_model.h"
#include "platform/core/log.h"
#include "platform/imaging/image_process.h"
#include "quorvex/barcode_format.h"
#include "settings/stages.h"
#include "settings/task_setting.h"

namespace quorvex::qcr {

// The model's input cut from the image, with the area mapped into the restored image and the map to it.
struct QCR_DnnModel::Crop {
  QVMatrix image;
  QVRef<QCR_CodeArea> area;
  Matrix3 operate;
};

namespace {

// An area turned by no more than this many degrees from the axes is cut out upright.
constexpr int kNeuralDeblurUprightTolerance = 2;
// First and third edges that differ by this many degrees are not taken as parallel.
constexpr int kSkewedEdges = 3;
// Margins of a crop, in hundredths of the area's width: across and down, and the tighter ones of PDF417.
constexpr double kAcrossMargin = 12;
constexpr double kDownMargin = 7;
constexpr double kPdf417AcrossMargin = 4;
constexpr double kPdf417DownMargin = 3;
constexpr float kMinPdf417ModuleSize = 0.01f;
// Below this scale a two-dimensional area loses too much to be restored, unless the network is all there is.
constexpr double kMinTwoDScale = 0.5;
constexpr int kBinarizeBlockModules = 10;
constexpr int kBinarizeCompensation = 15;
// The run measured as the module: this far up the sorted runs of the middle row.
constexpr double kModuleRunQuantile = 0.3;

bool IsUpright(int angle) {
  const int a = std::abs(angle);
  return a <= kNeuralDeblurUprightTolerance || a >= 360 - kNeuralDeblurUprightTolerance ||
         std::abs(180 - a) <= kNeuralDeblurUprightTolerance;
}

// The area's direction; when its long edges are not parallel, that of the one nearer to horizontal.
int CropAngle(const QCR_CodeArea& area) {
  const QV_LineSegmentEnhanced& first = area.GetEdge(0);
  const QV_LineSegmentEnhanced& third = area.GetEdge(2);
  if (std::abs(first.CalcAngleBetweenLines(third, AngleDomain::Acute)) < kSkewedEdges)
    return area.GetOrientationAngle(AngleDomain::Full);
  const auto offHorizontal = [](int angle) { return std::min(angle, 180 - angle); };
  const int a = first.GetAngle(AngleDomain::Undirected);
  const int c = third.GetAngle(AngleDomain::Undirected);
  return offHorizontal(a) < offHorizontal(c) ? a : c;
}

// The lengths of the runs of equal pixels along one row; none for a row outside the image, which a refitted area's
// middle can only give when it left the image.
std::vector<int> RowRuns(const QVMatrix& binary, int row) {
  std::vector<int> runs;
  if (row < 0 || row >= binary.GetRows()) return runs;
  const std::uint8_t* pixels = binary.ptr(row);
  int length = 0;
  for (int x = 0; x < binary.GetCols(); ++x) {
    if (x > 0 && pixels[x] != pixels[x - 1]) {
      runs.push_back(length);
      length = 0;
    }
    ++length;
  }
  if (length > 0) runs.push_back(length);
  return runs;
}

QVMatrix LinearBinary(const QVMatrix& gray, int shift) {
  return codec::HybridBinarizer(gray, shift, true).getBinaryImage();
}

// Whether some run of the enlarged original differs from the restored one by more than half its length.
bool RunsDiffer(const std::vector<int>& restored, const std::vector<int>& original) {
  for (size_t i = 0; i < original.size(); ++i) {
    const int a = i < restored.size() ? restored[i] : 0;
    if (std::abs(a - original[i]) > original[i] / 2) return true;
  }
  return false;
}

// The edge's vertex that lies first outside the rows, and on which side: -1 above, +1 below, 0 for none.
struct BorderMark {
  int side = 0;
  int vertex = -1;
};

// A vertex on the last row is inside and marks nothing: were it taken as below, the edge would be moved through
// itself and its other vertex, further down, would stay outside, so the area would be lost.
BorderMark MarkEdge(const QuadPoints& vertices, int first, int rows) {
  for (int k : {first, first + 1}) {
    const int y = vertices[k].y;
    if (y < 0) return {-1, k};
    if (y >= rows) return {1, k};
  }
  return {};
}

// The side edge that meets a vertex: edge 3 at vertices 0 and 3, edge 1 at vertices 1 and 2.
int SideEdgeAt(int vertex) { return vertex == 0 || vertex == 3 ? 3 : 1; }

// Moves edge `edge` parallel to `direction` so that it meets the border row on its side edge at the outer vertex;
// its vertices become its crossings with the two side edges.
bool MoveToBorder(QuadPoints& vertices, int edge, const QV_LineSegmentEnhanced& direction, const BorderMark& mark,
                  int rows) {
  const QV_Quad quad(vertices);
  const int border = mark.side < 0 ? 0 : rows - 1;
  const float x = quad.GetEdge(SideEdgeAt(mark.vertex)).CalcX(static_cast<float>(border));
  // A side edge along the border row meets it nowhere, and lines that do not cross give no vertex: the edge then stays
  // where it was, and the check of the vertices decides.
  if (!std::isfinite(x) || std::abs(x) > 1e6f) return false;
  QV_LineSegmentEnhanced moved = direction;
  moved.TranslateToPoint({MathUtils::trunc(x), border}, Alignment::Start);
  const std::optional<QVPoint> onSecond = IntersectLineSegments(moved, quad.GetEdge(1));
  const std::optional<QVPoint> onFourth = IntersectLineSegments(moved, quad.GetEdge(3));
  if (!onSecond || !onFourth) return false;
  // Edge 0 runs from the fourth side edge to the second, edge 2 the other way.
  vertices[edge] = edge == 0 ? *onFourth : *onSecond;
  vertices[edge + 1] = edge == 0 ? *onSecond : *onFourth;
  return true;
}

}  // namespace

int DeblurBinarizerShift(float moduleSize) {
  int shift = 1;
  if (moduleSize > 2.0f) {
    while (std::ldexp(1.0, shift) < moduleSize) ++shift;
  }
  return shift;
}

bool FitDeblurredAreaToImage(QCR_CodeArea& area, const QVMatrix& image) {
  const int rows = image.GetRows();
  const QuadPoints original = area.GetVertices();
  const BorderMark first = MarkEdge(original, 0, rows);
  const BorderMark third = MarkEdge(original, 2, rows);
  QuadPoints vertices = original;
  if (first.side != 0) MoveToBorder(vertices, 0, area.GetEdge(0), first, rows);
  if (third.side != 0) MoveToBorder(vertices, 2, area.GetEdge(2), third, rows);
  if ((first.side != 0 || third.side != 0) && !QV_Quad(vertices).IsConvex()) {
    // Both ends moved on their own cross: move one and lay the other parallel to it.
    const bool keepThird = first.side != 0 && (third.side == 0 || area.GetEdge(0).GetAngle(AngleDomain::Acute) >=
                                                                      area.GetEdge(2).GetAngle(AngleDomain::Acute));
    QuadPoints kept = original;
    const int keptEdge = keepThird ? 2 : 0;
    const BorderMark& keptMark = keepThird ? third : first;
    if (keptMark.side != 0) MoveToBorder(kept, keptEdge, area.GetEdge(keptEdge), keptMark, rows);
    const int otherEdge = 2 - keptEdge;
    const BorderMark& otherMark = keepThird ? first : third;
    if (otherMark.side != 0) {
      const QV_LineSegmentEnhanced keptLine(kept[keptEdge], kept[keptEdge + 1]);
      MoveToBorder(kept, otherEdge, keptLine, otherMark, rows);
    }
    vertices = kept;
  }
  area.SetVertices(vertices);
  return std::ranges::all_of(vertices, [&](QVPoint p) { return image.isValidPoint(p); });
}

bool QCR_DnnModel::IsNeuralDeblurOnly() const {
  if (!m_taskSetting) return false;
  for (const QVRef<QV_SectionBase>& section : m_taskSetting->GetSections()) {
    const auto* stage = section->GetStage<QCR_DecodeBarcodesStage>();
    if (!stage) continue;
    const std::vector<DeblurModeSetting>& modes = stage->GetDeblurModes();
    return modes.size() == 1 && modes[0].GetMode() == DM_NEURAL_NETWORK;
  }
  return false;
}

// The model is the caller's: it has looked it up for the area already and gives up itself when there is none.
QCR_DnnModel::Crop QCR_DnnModel::CropAreaForDeblurModel(const QVMatrix& image, const QCR_CodeArea& area,
                                                        const QCR_DeblurModelWrapper& model) const {
  const int angle = CropAngle(area);
  const QuadPoints& vertices = area.GetVertices();
  const QVRect bounds = BoundingRectOfPoints(vertices);
  Matrix3 operate;
  QVMatrix crop;
  if (!IsUpright(angle)) {
    const QVTransform::Rotation rotation = QVTransform::CalRotateTransformMat(bounds.width, bounds.height, angle);
    Matrix3 warp = rotation.matrix;
    const QuadPoints turned = warp.Map(vertices);
    const QVRect box = BoundingRectOfPoints(turned);
    const bool pdf417 = area.format.Has(family::kPdf417);
    const double unit = pdf417 && area.moduleSize > kMinPdf417ModuleSize ? area.moduleSize : box.width / 100.0;
    const double across = unit * (pdf417 ? kPdf417AcrossMargin : kAcrossMargin);
    const double down = unit * (pdf417 ? kPdf417DownMargin : kDownMargin);
    const int left = static_cast<int>(box.x - across);
    const int right = static_cast<int>(box.x + box.width - 1 + across);
    const int top = static_cast<int>(box.y - down);
    const int bottom = static_cast<int>(box.y + box.height - 1 + down);
    QVTransform::AddShiftToOperateMat(warp, left, top);
    // Kept: a crop of no width or height gives up here as one of negative size does, rather than warping into an empty
    // image: either way nothing is restored, and the caller's map is extended only for a crop that exists, since no
    // caller reads the map without an image.
    if (right < left || bottom < top) return {};
    crop = QVTransform::QVWarpPerspective(image, warp, right - left + 1, bottom - top + 1, Interpolation::Linear, 0);
    QVTransform::AddPrespectiveMatToOperateMat(operate, warp);
  } else {
    const double unit = bounds.width / 100.0;
    const int left = std::max(static_cast<int>(bounds.x - kAcrossMargin * unit), 0);
    const int right =
        std::min(static_cast<int>(bounds.x + bounds.width - 1 + kAcrossMargin * unit), image.GetCols() - 1);
    const int top = std::max(static_cast<int>(bounds.y - kDownMargin * unit), 0);
    const int bottom =
        std::min(static_cast<int>(bounds.y + bounds.height - 1 + kDownMargin * unit), image.GetRows() - 1);
    // An area wholly beside the image leaves nothing to copy; the crop would come out empty all the same.
    if (right < left || bottom < top) return {};
    crop = image.Crop({left, top, right - left + 1, bottom - top + 1});
    QVTransform::AddShiftToOperateMat(operate, left, top);
  }
  if (crop.empty()) return {};

  // The network takes a fixed size: the crop is fitted into it whole, so the area's module size has no say in the
  // factor, and it stays in 8 bits here, because the network's input is filled from it at 1/255 a level.
  const QCR_DeblurModelWrapper::Model::ScaledImage scaled = model.Scale(crop);
  const int factor = model.GetUpsamplingFactor();
  Crop result;
  if (!area.format.Has(family::kOneD) && (scaled.scaleX < kMinTwoDScale || scaled.scaleY < kMinTwoDScale)) {
    if (!IsNeuralDeblurOnly()) return {};
    result.image = crop;
  } else {
    result.image = QVColor::ToColour(scaled.image);
    // Into the scaled crop, whose offsets count in its own pixels, then up by the network's factor. The crop keeps
    // its shape, so the horizontal factor serves both ways.
    QVTransform::AddScaleTimeToOperateMat(operate, scaled.scaleX, scaled.scaleX);
    QVTransform::AddShiftToOperateMat(operate, -scaled.offsetX, -scaled.offsetY);
    QVTransform::AddScaleTimeToOperateMat(operate, factor, factor);
  }
  result.area = area.CreateTransformed(operate);
  result.area->codeImage = QVMatrix();
  result.area->codeImageId.clear();
  result.area->imageWidth = result.image.GetCols() * factor;
  result.area->imageHeight = result.image.GetRows() * factor;
  result.operate = operate;
  return result;
}

DeblurredArea QCR_DnnModel::BarcodeAreaDeblur(const QVMatrix& image, const QCR_CodeArea& area,
                                              Matrix3& transform) const {
  // Only a restoring that runs to its end writes the end line: every road that gives up on the way dismisses it.
  FunctionLog log(1, "QV_DeblurModel::BarcodeAreaDeblur");
  // The returned record tells a large difference of the bars alone; the roads that restore nothing leave it clear,
  // since no caller asks why nothing came back, and an empty image says that already.
  const auto giveUp = [&log](DeblurredArea passed = {}) {
    log.Dismiss();
    return passed;
  };
  const QVRef<QCR_DeblurModelWrapper> model = GetDeblurModel(area.format);
  if (!model || ((model->GetBarcodeFormats() & BF_PDF417) && area.moduleSize <= 0)) return giveUp();
  Crop crop = CropAreaForDeblurModel(image, area, *model);
  if (crop.image.empty()) return giveUp();
  // The crop's map joins the caller's as soon as there is a crop, whether it goes to the network or is passed through:
  // the crop itself leaves that to its caller, which holds the caller's transform.
  QVTransform::AddPrespectiveMatToOperateMat(transform, crop.operate);
  if (crop.image.GetChannels() != 3) return giveUp({.image = crop.image, .area = crop.area});

  DeblurredArea out{.area = crop.area};
  const auto started = std::chrono::steady_clock::now();
  // The network reads the crop at 1/255 a level and its output comes back in 8 bits, at 255 a unit.
  QVMatrix restored = model->RunDeblurInference(crop.image);
  if (QVLog::AllowLogging(9, kLogText)) {
    const auto elapsed = std::chrono::steady_clock::now() - started;
    QVLog::WriteTextLog(9, "RunDeblur cost \t%d",
                        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  }
  // A network that gives no output restores nothing, as a failed fit does below.
  if (restored.empty()) return giveUp();
  // The network's output covers its whole input; the restored image is the part that the crop filled.
  restored = restored.Crop({0, 0, std::min(restored.GetCols(), crop.image.GetCols() * model->GetUpsamplingFactor()),
                            std::min(restored.GetRows(), crop.image.GetRows() * model->GetUpsamplingFactor())});
  if (!FitDeblurredAreaToImage(*out.area, restored)) return giveUp();

  QCR_CodeArea& restoredArea = *out.area;
  const QVMatrix gray = QVColor::ToGray(restored);
  float moduleSize = restoredArea.moduleSize;
  if (moduleSize < 0) moduleSize = restoredArea.GetEdge(0).GetRealLength() / 100.0f;
  const int shift = DeblurBinarizerShift(moduleSize);
  const bool linear = restoredArea.format.Has(family::kOneD);
  const int block = static_cast<int>(kBinarizeBlockModules * moduleSize);
  const QVMatrix binary =
      linear ? LinearBinary(gray, shift) : QV_ImageProcess::BinarizeImage(gray, block, block, kBinarizeCompensation);
  AdjustDnnLocatedAreaBounds(restoredArea, binary);

  if (linear) {
    const int row = (restoredArea.GetEdge(1).GetMidPoint().y + restoredArea.GetEdge(3).GetMidPoint().y) / 2;
    std::vector<int> runs = RowRuns(binary, row);
    const int factor = model->GetUpsamplingFactor();
    // The crop is made grey before it is enlarged, which is cheaper and gives the same pixels for a crop whose three
    // channels were made from one grey image.
    const QVMatrix enlarged = QVTransform::Scale(QVColor::ToGray(crop.image), factor, factor);
    out.largeDifference = RunsDiffer(runs, RowRuns(LinearBinary(enlarged, shift), row));
    std::ranges::sort(runs);
    // A row without runs has no run to take as the module.
    if (!runs.empty()) {
      const int module = runs[static_cast<size_t>(kModuleRunQuantile * runs.size())];
      if (module > 0) restoredArea.moduleSize = static_cast<float>(module);
    }
  }
  out.image = std::move(restored);
  return out;
}

void QCR_DnnModel::AdjustDnnLocatedAreaBounds(QCR_CodeArea& area, const QVMatrix& binary) const {
  CodeAreaBdInfo input(area);
  if (area.format.Has(family::kOneD)) {
    LargeDisExtendBdAdjuster adjuster(input, binary);
    adjuster.InitExtensionDistances(false);
    const QuadEdges kept = area.GetEdges();
    const int step = static_cast<int>(3 * area.GetEdge(0).GetRealLength() / 100);
    const AdjustSteps steps{.moveStep = 1, .maxMoveStep = step};
    adjuster.AdjustBoundLine(1, steps);
    adjuster.AdjustBoundLine(3, steps);
    area.InitQuad();
    adjuster.ExtendBounds(1, kept);
    adjuster.ExtendBounds(3, kept);
    area.InitQuad();
    return;
  }
  const uint64_t formats = m_taskSetting ? m_taskSetting->GetBarcodeFormatIds() : 0;
  CodeAreaBoundDetector detector(input, binary,
                                 BoundDetectorOptions{.formatIds = formats, .taskSetting = m_taskSetting});
  detector.DetectBound();
}

}  // namespace quorvex::qcr
