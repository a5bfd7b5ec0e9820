#include <optional>

#include "localization/candidate_zones.h"
#include "localization/drivers.h"
#include "localization/postal_statistics.h"
#include "locators/contour/postal_contour_locator.h"
#include "locators/lines/postal_line_locator.h"
#include "locators/postal_area.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

CodeAreaList LocateAmongBlocks(DP_CandidateBarcodeZones& zones, const QVContourImg& source) {
  PostalBlockStatistics statistics(source);
  for (const auto& located : zones.GetDecoder().GetCachedLocatedBarcodes()) statistics.ConsumeInQuad(*located);
  // The locator looks for neighbours in the statistics' own index rather than in a second one of the same blocks: it
  // has the same cells of four pixels, and consuming a block lowers only the counts, never the lists read here.
  QCRPostalCodeContourLocator locator(source, statistics.Index());
  BlockFlags flags(source.BarBlockCount());

  CodeAreaList areas;
  while (std::optional<ContourZoneInfo> zone = statistics.NextBlockGroup()) {
    const std::vector<int> group = zone->blockIndices;
    if (CheckPostalCodeBlocks(source, group)) {
      for (const int block : group) flags[block] |= kBlockInZone;
      if (!locator.LocatePostalCodes(areas, *zone, QCRPostalCodeContourLocator::GroupKind::Statistical, flags)) {
        statistics.Consume(group);
      }
    }
    statistics.Consume(zone->blockIndices);
  }
  return areas;
}

// Nothing when a stop came during the search: the areas it located are then neither handed on nor kept.
std::optional<CodeAreaList> LocateAmongLines(DP_CandidateBarcodeZones& zones, const QVContourImg& source) {
  const QVImgLineSet& lineSet = *zones.GetLineSet();
  PostalLineStatistics statistics(source, lineSet);
  // The lines give way only to the barcodes decoded so far, where the blocks gave way to every located one: an area
  // that the blocks located but decoding could not read gets a second try from its edges, rather than being skipped.
  for (const auto& decoded : zones.GetDecoder().GetCachedDecodedBarcodes()) statistics.ConsumeInsideQuad(*decoded);
  bool isStopped = false;
  CodeAreaList areas =
      LocatePostalCodesAmongLines(statistics, source, lineSet, [&] { return isStopped = zones.IsStopRequested(); });
  if (isStopped) return std::nullopt;
  return areas;
}

// Once the task has enough, the areas still waiting are neither handed on nor kept. The question is asked after every
// area and takes in the time-out, as publication does: an area handed on after either would not be decoded.
void HandOver(DP_CandidateBarcodeZones& zones, const CodeAreaList& areas) {
  for (const QVRef<QCR_CodeArea>& area : areas) {
    // Publication asks for no decoder holder first: the processor's calculation has used its holder before any
    // driver runs, so there always is one.
    zones.Publish(*area);
    area->localizationMode = LM_STATISTICS_POSTAL_CODE;
    area->boundsSettled = true;
    zones.GetEntity().push_back(area);
    if (zones.IsStopRequested()) return;
  }
}

}  // namespace

// A stop ends the search; the areas located before it are returned, for the caller to judge.
CodeAreaList LocatePostalCodesAmongLines(PostalLineStatistics& statistics, const QVContourImg& source,
                                         const QVImgLineSet& lineSet, const std::function<bool()>& isStopRequested) {
  LineStates states(lineSet.GetLinesVec().size());
  // The locator is given no format ids, for it reads none.
  QCRPostalCodeLineLocator locator(source, lineSet, states);
  CodeAreaList areas;
  for (auto edges = statistics.NextLineGroup(); !edges.empty(); edges = statistics.NextLineGroup()) {
    if (isStopRequested()) break;
    CollectBarsFromContourLinePairs(source, lineSet, edges);
    // The check also asks for at least six edges paired as bars.
    if (!CheckPostalCodeLines(source, lineSet, edges)) continue;
    if (locator.LocatePostalCodes(areas, edges, edges.front().index, 0, QCRPostalCodeLineLocator::Origin::Statistics)) {
      statistics.ConsumeInsideQuad(*areas.back());
    } else {
      for (const ZoneMemberRecord& edge : edges) statistics.Consume({&edge.index, 1});
    }
  }
  return areas;
}

// The end is logged only when the search came through: a stop before the line areas are handed over ends the call
// without it, and one during their hand-over ends it as usual.
void ReadPostalCodeByStatistic(DP_CandidateBarcodeZones& zones) {
  FunctionLog log(5, "ReadPostalCodeByStatistic");
  if (!(zones.GetBarcodeFormatIds() & BF_POSTALCODE)) return log.Dismiss();
  QVContourImg& source = *zones.GetContourImage();
  source.SetOptionBarcodeFormat(zones.GetBarcodeFormatIds());
  source.ClassifyContours();
  if (source.BarBlockCount() == 0) return log.Dismiss();

  HandOver(zones, LocateAmongBlocks(zones, source));
  // The stop request takes in the processor's time-out as well.
  if (zones.IsStopRequested()) return log.Dismiss();
  const std::optional<CodeAreaList> lineAreas = LocateAmongLines(zones, source);
  if (!lineAreas) return log.Dismiss();
  HandOver(zones, *lineAreas);
}

}  // namespace quorvex::qcr
