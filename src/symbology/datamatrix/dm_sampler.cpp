/*
 * Turns the corner module centres that the detector finds into a sampler result holding a
 * perspective transform, through which the modules are then read. SampleByDetector comes first,
 * since SampleBits works on the result it returns. The last detection is kept in a mutable member
 * that the const methods refill when the area changes. Widening the corners alters the result's
 * points alone, so its transform still runs through the module centres.
 */
#include "symbology/datamatrix/dm_sampler.h"

#include <algorithm>

namespace quorvex::qcr {

using codec::ResultPoint;

std::optional<Matrix3> DMSampler::CreateTransform(QVPointF topLeft, QVPointF topRight, QVPointF bottomLeft,
                                                  QVPointF bottomRight, int dimensionX, int dimensionY) const {
  // Module centres lie at half coordinates: with 10 columns the corner centres are at x 0.5 and
  // 9.5. The target points go clockwise from the top left, unlike the parameters.
  return QVTransform::GetPerspectiveTransform(RectangleCorners(0.5f, 0.5f, dimensionX - 0.5f, dimensionY - 0.5f),
                                              {topLeft, topRight, bottomRight, bottomLeft});
}

bool DMSampler::CornerDetection::SameInputs(const QCR_CodeArea& other) const {
  // Settings are compared by address, so an equal copy in another object leads to a new detection.
  return vertices == other.GetVertices() && moduleSize == other.moduleSize && sizeSettings == other.sizeSettings.get();
}

const std::optional<codec::datamatrix::DetectedSymbol>& DMSampler::DetectCorners(const QCR_CodeArea& area) const {
  // A failed detection is kept too, as an empty symbol, and is not repeated for the same inputs.
  if (!m_cornerDetection || !m_cornerDetection->SameInputs(area)) {
    m_cornerDetection = {area.GetVertices(), area.moduleSize, area.sizeSettings.get(),
                         codec::datamatrix::DetectDataMatrixCorners(m_binaryImage, area, m_oddSize)};
  }
  return m_cornerDetection->symbol;
}

std::optional<DMSamplerResult> DMSampler::SampleByDetector(const QCR_CodeArea& area) const {
  const auto& symbol = DetectCorners(area);
  return symbol ? MakeResult(*symbol) : std::nullopt;
}

void WidenDecodedCorners(DMSamplerResult& sampled, const QVMatrix& image) {
  // Whole pixels: a module size of 5 gives 2, a size of 1 gives the minimum of 1.
  const float d = MathUtils::trunc(std::max(sampled.moduleSize * 0.5f, 1.0f));
  const float lastColumn = image.GetCols() - 1.0f, lastRow = image.GetRows() - 1.0f;
  const auto outLeft = [&](float x) { return std::max(x - d, 0.0f); };
  const auto outRight = [&](float x) { return std::min(x + d, lastColumn); };
  const auto outUp = [&](float y) { return std::max(y - d, 0.0f); };
  const auto outDown = [&](float y) { return std::min(y + d, lastRow); };
  std::vector<codec::ResultPoint>& p = sampled.points;
  p[0] = {outLeft(p[0].x), outUp(p[0].y)};
  p[1] = {outRight(p[1].x), outUp(p[1].y)};
  p[2] = {outRight(p[2].x), outDown(p[2].y)};
  p[3] = {outLeft(p[3].x), outDown(p[3].y)};
}

bool DMSampler::SampleBits(DMSamplerResult& result, QVMatrix& moduleImage) const {
  return SampleThroughTransform(result, moduleImage);
}

std::optional<DMSamplerResult> DMSampler::MakeResult(const codec::datamatrix::DetectedSymbol& symbol) const {
  const auto& [topLeft, topRight, bottomRight, bottomLeft] = symbol.corners;
  const auto [columns, rows] = symbol.size;
  DMSamplerResult result;
  result.transform = CreateTransform(topLeft, topRight, bottomLeft, bottomRight, columns, rows);
  // Three corners on one line give no transform, and a result without one could never be sampled.
  if (!result.transform) return std::nullopt;
  // WidenDecodedCorners relies on this order by index.
  result.points = {topLeft, topRight, bottomRight, bottomLeft};
  result.moduleSize = MathUtils::round(std::min(ResultPoint::distance(topLeft, topRight) / columns,
                                                ResultPoint::distance(bottomRight, topRight) / rows));
  result.width = MathUtils::round(ResultPoint::distance(bottomLeft, bottomRight));
  result.height = MathUtils::round(ResultPoint::distance(bottomLeft, topLeft));
  result.SetDimensions(columns, rows);
  return result;
}

}  // namespace quorvex::qcr
