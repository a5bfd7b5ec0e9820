#include "codemodel/area_records.h"

#include <utility>

namespace quorvex::qcr {

void QRInfo::Transform(const Matrix3& transform, float scale) {
  for (size_t corner = 0; corner < finders.size(); ++corner) {
    CodeAreaFinderPattern& finder = finders[corner];
    if (finder.IsMeasured()) {
      finder.centre = transform.Map(finder.centre);
      finder.corners = transform.Map(finder.corners);
      finder.moduleSize *= scale;
    }
    // A corner whose pattern was dropped can keep the timing lines that were found from it.
    for (CodeAreaFinderLine& line : timingLines[corner]) {
      if (!line.IsPresent()) continue;
      line.start = transform.Map(line.start);
      line.end = transform.Map(line.end);
      line.moduleSize *= scale;
    }
  }
}

void AztecCoreInfo::Transform(const Matrix3& transform, float scale) {
  centre = ToFloat(transform.Map(RoundPoint(centre)));
  corners = transform.Map(corners);
  moduleSize *= scale;
}

void CodeAreaPDF417Info::Transform(const Matrix3& transform, float scale) {
  if (startPatternFound) QVTransform::CalOperatePts(transform, startPatternPoints);
  if (stopPatternFound) QVTransform::CalOperatePts(transform, stopPatternPoints);
  if (minCodewordWidth > 0) minCodewordWidth *= scale;
  if (maxCodewordWidth > 0) maxCodewordWidth *= scale;
  if (minCodewordWidth > maxCodewordWidth) std::swap(minCodewordWidth, maxCodewordWidth);
}

// A width is taken from its pattern's line only where that line was found and has a length: a line never found
// holds no points of the symbol, and taking its length would put 0 or a stray figure in place of a measured width.
void CodeAreaPDF417Info::MeasureCodewordWidths() {
  const auto measure = [](float& width, bool found, const PointPair& ends) {
    if (width > 0 && found && ends[0] != ends[1]) width = static_cast<float>(ends[0].DistanceTo(ends[1]));
  };
  measure(minCodewordWidth, startPatternFound, startPatternPoints);
  measure(maxCodewordWidth, stopPatternFound, stopPatternPoints);
  if (minCodewordWidth > maxCodewordWidth) std::swap(minCodewordWidth, maxCodewordWidth);
}

}  // namespace quorvex::qcr
