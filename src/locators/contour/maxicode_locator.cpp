#include "locators/contour/maxicode_locator.h"

#include <algorithm>

#include "locators/zone_locator.h"
#include "platform/analysis/probe_line.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

constexpr int kDarkRings = 3;

// Run lengths: positive for light runs and negative for dark ones.
using MaxicodeLocatorRuns = std::vector<int>;

// The way from the centre of a bullseye along a row or a column to the end of its third dark ring.
struct Ray {
  MaxicodeLocatorRuns runs;
  int length = 1;
};

// With a ring width of five pixels or more, much thinner dark runs are not counted as rings.
Ray WalkRay(const QVMatrix& image, QVPoint point, int axis, int sign, float ringWidth = 0) {
  const int last = (axis == 0 ? image.GetCols() : image.GetRows()) - 1;
  const QVPoint step = axis == 0 ? QVPoint{sign, 0} : QVPoint{0, sign};
  const QVPoint aside{step.y, step.x};
  const auto isSpeck = [&](QVPoint pixel) {
    return std::ranges::none_of(std::array{pixel + step, pixel + aside, pixel - aside},
                                [&](QVPoint other) { return image.GetPixelOr(other, -1) == image.at(pixel); });
  };

  Ray ray;
  int run = 1;
  int rings = 0;
  while (image.isValidPoint(point) && point[axis] > 0 && point[axis] < last) {
    const bool isDark = image.IsInk(point);
    if (image.IsInk(point + step) == isDark) {
      ++run;
    } else if (point[axis] != 1 && point[axis] != last - 1 && isSpeck(point + step)) {
      run += 2;
      ray.length += 2;
      point += step * 2;
      continue;
    } else {
      ray.runs.push_back(isDark ? -run : run);
      if (isDark && (ringWidth < 5 || run > 0.3f * ringWidth) && ++rings == kDarkRings) break;
      run = 1;
    }
    point += step;
    if (point[axis] == 0 || point[axis] == last) {
      ray.runs.push_back(image.IsInk(point) ? -run : run);
      break;
    }
    ++ray.length;
  }
  return ray;
}

// The rings between the centre and the outermost one are about equally wide.
bool CheckBullseyeRunList(const MaxicodeLocatorRuns& runs) {
  constexpr size_t kMinRuns = 4;
  constexpr int kMaxWidthRatio = 4;
  if (runs.size() < kMinRuns) return false;
  const auto inner = std::span(runs).subspan(1, runs.size() - 2);
  const auto [narrowest, widest] = std::ranges::minmax(inner, {}, [](int run) { return std::abs(run); });
  return std::abs(widest) / std::abs(narrowest) < kMaxWidthRatio;
}

// How well the rings on both sides of the centre mirror each other.
BullseyeScore ScoreAxis(const QVMatrix& image, QVPoint centre, int axis) {
  constexpr int kTinyRadius = 10;
  const Ray a = WalkRay(image, centre, axis, 1);
  const Ray b = WalkRay(image, centre, axis, -1);
  const auto diameter = static_cast<float>(a.length + b.length);
  if (!CheckBullseyeRunList(a.runs) || !CheckBullseyeRunList(b.runs)) return {0, diameter / 2};
  int difference = 0;
  for (size_t i = 1; i < std::min(a.runs.size(), b.runs.size()); ++i) difference += std::abs(a.runs[i] - b.runs[i]);
  const int score = MathUtils::round(100 - difference / diameter * 200);
  // In a tiny bullseye every pixel of rounding weighs heavily.
  return {std::max(a.length, b.length) <= kTinyRadius ? std::min(2 * score, 100) : score, diameter / 2};
}

// The same along a line through the centre, leaving out the outermost ring.
int ScoreDiagonal(const QVMatrix& image, const QV_LineSegmentEnhanced& line, float radius) {
  constexpr size_t kMinRuns = 7;
  const QV_BinaryImageProbeLine probe(image, line);
  std::span<const SegmentInfo> runs = probe.GetSegmentInfoVector();
  if (!runs.empty() && runs.front().color == kPaper) runs = runs.subspan(1);
  if (!runs.empty() && runs.back().color == kPaper) runs = runs.first(runs.size() - 1);
  if (runs.size() < kMinRuns) return 0;
  int asymmetry = 0;
  for (size_t i = 1; i < runs.size() / 2; ++i) asymmetry += std::abs(runs[i].length - runs[runs.size() - 1 - i].length);
  return MathUtils::trunc(100 - asymmetry / radius * 100);
}

}  // namespace

// The diagonals are consulted as long as the verdict is in doubt.
BullseyeScore ScoreMaxiCodeBullseye(const QVMatrix& image, QVPoint centre) {
  constexpr int kHopeless = 45;
  constexpr int kConvincing = 91;
  constexpr int kGoodMeanOfThree = 71;
  const BullseyeScore horizontal = ScoreAxis(image, centre, 0);
  const BullseyeScore vertical = ScoreAxis(image, centre, 1);
  const bool prefersHorizontal = horizontal.score > vertical.score;
  const float radius = prefersHorizontal ? horizontal.radius : vertical.radius;
  int total = horizontal.score + vertical.score;
  if (std::max(horizontal.score, vertical.score) <= kHopeless ||
      std::min(horizontal.score, vertical.score) >= kConvincing) {
    return {total / 2, radius};
  }

  const QVPoint reach = (prefersHorizontal ? QVPoint{1, 0} : QVPoint{0, 1}) * MathUtils::trunc(radius);
  QV_LineSegmentEnhanced diagonal(centre + reach, centre - reach);
  diagonal.Rotate(Alignment::Middle, 45);
  total += ScoreDiagonal(image, diagonal, radius);
  if (total >= 3 * kGoodMeanOfThree) return {total / 3, radius};
  diagonal.Rotate(Alignment::Middle, 90);
  return {(total + ScoreDiagonal(image, diagonal, radius)) / 4, radius};
}

int MeasureBullseyeDiameter(const QVMatrix& binary, QVPoint centre, int axis, float ringWidth) {
  return WalkRay(binary, centre, axis, 1, ringWidth).length + WalkRay(binary, centre, axis, -1, ringWidth).length;
}

namespace {

class QCRMaxiCodeLocator : public QCRBarcodeZoneLocatorBase {
 public:
  using QCRBarcodeZoneLocatorBase::QCRBarcodeZoneLocatorBase;

  QVRef<QCR_CodeArea> Locate(const CodeConnBlock& block) const {
    constexpr int kEdgesOfSureBullseye = 5;
    return block.ringEdgeCount >= kEdgesOfSureBullseye ? MeasureSureBlock(block) : JudgeDoubtfulBlock(block);
  }

 private:
  QVRef<QCR_CodeArea> MeasureSureBlock(const CodeConnBlock& block) const {
    auto area = NewArea(block.vertices, block.center, block.bullseyeRadius, 100);
    const float ringWidth = block.bullseyeRadius / (2 * kDarkRings);
    area->maxiCode.horizontalExtent = MeasureBullseyeDiameter(Image(), block.center, 0, ringWidth);
    area->maxiCode.verticalExtent = MeasureBullseyeDiameter(Image(), block.center, 1, ringWidth);
    return area;
  }

  QVRef<QCR_CodeArea> JudgeDoubtfulBlock(const CodeConnBlock& block) const {
    constexpr int kMinScore = 61;
    const auto [score, radius] = ScoreMaxiCodeBullseye(Image(), block.center);
    if (score < kMinScore) return nullptr;
    const QVPoint low = TruncPoint(ToFloat(block.center) - QVPointF{radius, radius});
    const QVPoint high = TruncPoint(ToFloat(block.center) + QVPointF{radius, radius});
    auto area = NewArea({low, {high.x, low.y}, high, {low.x, high.y}}, block.center, radius, score);
    constexpr int kUnmeasured = -1;
    area->maxiCode.horizontalExtent = area->maxiCode.verticalExtent = kUnmeasured;
    return area;
  }

  QVRef<QCR_CodeArea> NewArea(const QuadPoints& vertices, QVPoint centre, float radius, int confidence) const {
    constexpr double kModulesPerRadius = 5.5;
    auto area = NewCodeArea();
    area->SetVertices(vertices);
    area->moduleSize = static_cast<float>(radius / kModulesPerRadius);
    area->maxiCode.centre = centre;
    area->maxiCode.bullseyeRadius = radius;
    area->format = BarcodeFormatContainer(family::kMaxiCode);
    area->format.SetConfidence(family::kMaxiCode, confidence);
    return area;
  }
};

}  // namespace

std::vector<QVRef<QCR_CodeArea>> LocateMaxiCodeZones(const QVContourImg& source) {
  return LocateMaxiCodeZones(source, source.GetMaxiCodeConnBlockSet());
}

// No list of earlier results is taken, so no block is skipped for lying inside the quad of one: the localisation
// by connected blocks is the only caller, and it has no earlier results to give.
std::vector<QVRef<QCR_CodeArea>> LocateMaxiCodeZones(const QVContourImg& source,
                                                     std::span<const CodeConnBlock> blocks) {
  const FunctionLog log(5, "QCRMaxiCodeLocator");
  QVLog::WriteTextLog(6, "mxcontour.size = %zu", blocks.size());
  const QCRMaxiCodeLocator locator(source);
  std::vector<QVRef<QCR_CodeArea>> areas;
  for (const CodeConnBlock& block : blocks) {
    if (auto area = locator.Locate(block)) areas.push_back(std::move(area));
  }
  QVLog::WriteTextLog(6, "mxresult.size = %zu", areas.size());
  return areas;
}

}  // namespace quorvex::qcr
