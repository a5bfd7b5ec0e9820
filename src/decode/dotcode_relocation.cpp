#include "decode/dotcode_relocation.h"

#include <cmath>
#include <utility>

#include "bounds/refiner/quad_refiner.h"
#include "codemodel/area_image.h"
#include "codemodel/geometry.h"
#include "locators/marks/marks_locator.h"
#include "platform/imaging/image_process.h"

namespace quorvex::qcr {
namespace {

// A candidate must run within this many degrees of the area, and differ from it in size by at most this share.
constexpr int kMaxAngleDifference = 15;
constexpr double kMaxSizeShare = 0.5;
constexpr double kNoCandidate = 999999;
// A candidate turned by more than this many degrees is cut out upright.
constexpr double kDotcodeRelocationUprightTolerance = 1;

// The block of the local binarisation: the localisation's, enlarged with the image, but no more than two marks.
int DotcodeRelocationBlockSize(int unscaledBlock, double scale, int markSize) {
  const int scaled = MathUtils::trunc(unscaledBlock * scale);
  return scaled > 2 * markSize ? 2 * markSize : scaled;
}

// Kept: the enhancement and binarisation start from their default parameters, not from the template's settings that
// the localisation used: a located barcode keeps no record of those, so only the block sizes below are chosen.
// The binarisation stops with the task's clock, and its image is then empty.
QVMatrix BinariseEnlarged(const QVMatrix& image, const QCR_CodeArea& area, double scale,
                          const QVTimeoutChecker* timeout) {
  const QVMatrix grey = QV_ImageProcess::PreprocessGrayImgByMode(EnhancementParameters{}, image);
  // The block size that the localisation chose for the image before it was enlarged.
  const int unscaled = QV_ImageProcess::ChooseBlockSize(MathUtils::trunc(image.GetCols() / scale),
                                                        MathUtils::trunc(image.GetRows() / scale));
  // Two marks as they were measured before the enlargement: capped by the enlarged marks, the blocks grow and tiny
  // symbols are lost.
  CodeAreaRefineInfo marks = area.refine;
  TransformMarkRecord(marks, Matrix3::Scaling(1 / scale, 1 / scale), static_cast<float>(1 / scale));
  BinarizationParameters binarization;
  binarization.blockSizeX =
      DotcodeRelocationBlockSize(unscaled, scale, marks.markWidth > 0 ? marks.markWidth : marks.pitchA);
  binarization.blockSizeY =
      DotcodeRelocationBlockSize(unscaled, scale, marks.markHeight > 0 ? marks.markHeight : marks.pitchB);
  return QV_ImageProcess::BinarizeImgByMode(binarization, grey, timeout);
}

// The mean length of edges 0 and 2.
double AreaWidth(const QCR_CodeArea& area) {
  const QuadPoints& v = area.GetVertices();
  return 0.5 * (v[3].DistanceTo(v[2]) + v[0].DistanceTo(v[1]));
}

// The orientation in [0, 180] of a reference area, in (-180, 180] of a candidate.
int FoldedAngle(const QCR_CodeArea& area, bool reference) {
  const int angle = area.GetOrientationAngle();
  if (angle <= 180) return angle;
  return reference ? 360 - angle : angle - 360;
}

// From the corner nearest the image origin, with the angle of the longer side that leaves it.
void OrderFromTopLeft(QCR_CodeArea& area) {
  const QuadPoints corners = area.GetVertices();
  int first = 0;
  for (int i = 1; i < 4; ++i) {
    if (corners[i].x + corners[i].y < corners[first].x + corners[first].y) first = i;
  }
  QuadPoints ordered;
  for (int k = 0; k < 4; ++k) ordered[k] = corners[(first + k) % 4];
  area.SetVertices(ordered);
  area.angle = FirstCornerAngle(ordered[0], ordered[1], ordered[3]);
}

// Readies a located candidate as the DotCode area; false when its bounds do not hold.
bool PrepareCandidate(QCR_CodeArea& candidate, const QVMatrix& binary, const QVTimeoutChecker* timeout,
                      const QVRef<QCR_CodeArea>& holder) {
  // The refiner is handed no value of the DotCode specification: it reads none, working from the images and the area.
  if (candidate.refine.needsRefine && !CodeAreaQuadRefiner(binary, binary, timeout, holder).Run()) return false;
  if (!candidate.IsConvex() || !candidate.IsValid()) return false;
  candidate.moduleSize = static_cast<float>(0.5 * (candidate.refine.pitchA + candidate.refine.pitchB));
  OrderFromTopLeft(candidate);
  candidate.format.families = family::kDotCode;
  candidate.format.SetConfidence(family::kDotCode, candidate.refine.markConfidence & 0xFF);
  return true;
}

// Turns the refine record a quarter: what was measured across is now along.
void SwapRefineAxes(CodeAreaRefineInfo& marks) {
  std::swap(marks.markWidth, marks.markHeight);
  std::swap(marks.minWidth, marks.minHeight);
  std::swap(marks.maxWidth, marks.maxHeight);
  std::swap(marks.pitchA, marks.pitchB);
}

}  // namespace

std::optional<RelocatedDotCodeArea> RelocateDotCodeArea(const QVMatrix& image, const QCR_CodeArea& area, double scale,
                                                        const QCR_BarcodeReaderTaskSetting* task,
                                                        const QVTimeoutChecker* timeout) {
  // Kept: an empty image holds nothing to locate, and the callers relocate on enlarged images only; either way the area
  // stays as it was, as it does without a candidate.
  if (image.empty() || scale <= 0) return std::nullopt;
  const QVMatrix binary = BinariseEnlarged(image, area, scale, timeout);
  if (binary.empty()) return std::nullopt;
  CodeAreaList candidates;
  // The locators sit above decoding in the layout, so the marks search is called here directly, not through the module
  // entry table, which serves calls that go the other way.
  LocateByMarksStatistics(binary, timeout, candidates, MarksFamily::DotCode, task);

  const int angle = FoldedAngle(area, true);
  const double width = AreaWidth(area);
  const QuadPoints& vertices = area.GetVertices();
  QVRef<QCR_CodeArea> kept;
  double nearest = kNoCandidate;
  for (const QVRef<QCR_CodeArea>& candidate : candidates) {
    // Kept: once the time is spent no candidate is taken, not even a nearer one found before; the area stays as it was
    // and the mode's units, which read the same clock, stop at once anyway.
    if (IsNeedExiting(timeout)) return std::nullopt;
    if (!PrepareCandidate(*candidate, binary, timeout, candidate)) continue;
    if (std::abs(FoldedAngle(*candidate, false) - angle) > kMaxAngleDifference) continue;
    const double candidateWidth = AreaWidth(*candidate);
    if (std::abs(width - candidateWidth) > kMaxSizeShare * std::max(width, candidateWidth)) continue;
    double distance = 0;
    for (int k = 0; k < 4; ++k) distance += candidate->GetVertex(k).DistanceTo(vertices[k]);
    if (distance < nearest) {
      nearest = distance;
      kept = candidate;
    }
  }
  if (!kept) return std::nullopt;

  RelocatedDotCodeArea relocated{kept, std::nullopt, Matrix3()};
  QCR_CodeArea& chosen = *kept;
  const QuadPoints& corners = chosen.GetVertices();
  if (corners[1].DistanceTo(corners[2]) > corners[0].DistanceTo(corners[1])) {
    chosen.angle += 90;
    SwapRefineAxes(chosen.refine);
  }
  if (std::abs(chosen.angle) > kDotcodeRelocationUprightTolerance) {
    QVMatrix upright;
    Matrix3 step;
    if (CropBarcodeRegion(image, chosen, upright, &step)) {
      chosen.SetVertices(step.Map(chosen.GetVertices()));
      chosen.imageWidth = upright.GetCols();
      chosen.imageHeight = upright.GetRows();
      relocated.image = std::move(upright);
      relocated.step = step;
    }
  }
  return relocated;
}

}  // namespace quorvex::qcr
