#include "codemodel/geometry.h"
#include "localization/candidate_zones.h"
#include "localization/code_range.h"
#include "localization/drivers.h"
#include "platform/analysis/predetect_regions.h"
#include "platform/core/log.h"

namespace quorvex::qcr {

void LocateByStatistics(DP_CandidateBarcodeZones& zones) {
  // Classification decides among them later.
  constexpr FormatFamily kAnyFamily = family::kAll & ~(family::kUniformStripes | family::kDotCode);
  const QVMatrix& image = zones.GetBinaryImage();
  // The predetection gives one flat list of regions, so there are no further lists to pass over. The image's transform
  // was prepared when the candidate zones chose their binary image.
  const std::vector<QuadPoints> regions = GetPredetectRegionsOfInterest(image);
  QVLog::WriteTextLog(9, "Statistic Suspected CodeRegion Count %zu", regions.size());
  // The time-out is asked with the task's count before every area, not only every twentieth: the question is cheap
  // beside a judgement, and the scan never ends later than the time allows.
  for (size_t i = 0; i < regions.size() && !zones.IsStopRequested(); ++i) {
    const CodeRangeJudgement judgement =
        JudgeCodeRange(image, BoundingRectOfPoints(regions[i]), CodeRowSearch::Contiguous);
    const QVRect& range = judgement.range;
    QVLog::WriteTextLog(9, "blackblock_idx %zu judge code range x:%d, y:%d, w:%d, h:%d, moreScaleLevel:%d", i, range.x,
                        range.y, range.width, range.height, judgement.scaleLevel);
    // An area is made only for an accepted region: the reshaped quad of a refused one would be read by nothing.
    if (!judgement.holdsCode) continue;
    const int right = range.Right() - 1;
    const int bottom = range.Bottom() - 1;
    const auto area = MakeRef<QCR_CodeArea>(image.GetCols(), image.GetRows());
    area->SetVertices({{{range.x, range.y}, {right, range.y}, {right, bottom}, {range.x, bottom}}});
    area->format.Add(kAnyFamily);
    area->localizationMode = LM_STATISTICS;
    zones.AttachBinaryImage(*area);
    zones.GetEntity().push_back(area);
  }
}

}  // namespace quorvex::qcr
