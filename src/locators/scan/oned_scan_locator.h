#pragma once

#include <optional>
#include <vector>

#include "locators/scan/bar_probe.h"
#include "locators/scan/run_extension.h"
#include "locators/scan/scan_locator_base.h"

namespace quorvex::qcr {

// Of `count` probe lines shifted one after another away from the line that matched, the two that a tilted zone is
// measured along, as indexes in that order: the one 3/8 of the way out and the one as far from the last, or the next
// one out where those are the same. The upper line comes first; `upwards` tells that the lines were shifted upwards.
std::array<std::size_t, 2> PickShiftedProbes(std::size_t count, bool upwards);

// Follows six runs of a row up and down their bars, then reads outward from them to the quiet zones.
class QCR1DDirectScanLocator : public QCRDirectScanLocatorBase {
 public:
  // `stacked`: other symbols may lie directly above and below.
  QCR1DDirectScanLocator(const QVContourImg& source, bool stacked)
      : QCRDirectScanLocatorBase(source), m_stacked(stacked) {}

  // True when it gave a new area, false for every other outcome (the window not found again, too low a zone, a failed
  // extension or an area found before): the manager only tells these two apart, so no status number is returned.
  // The area has scanned runs when two probes agreed on the whole symbol.
  bool ScanRuns(const ScanWindowContext& window);

  // Linear areas that the PDF417 locator may still examine; only this locator keeps out of them.
  std::vector<ScanBox> excludedBoxes;

 private:
  class Tracer;
  struct Zone;

  bool ExtendUprightZone(Tracer& tracer, const Zone& zone, const ScanWindowContext& window);
  bool ExtendStackedZone(const Zone& zone, int quietZoneLimit);
  bool ExtendTiltedZone(const ScanWindowContext& window, int step);
  void RecordRuns(ExtendedRuns runs, int quietZoneLimit);

  bool m_stacked;
  int m_uniformZones = 0;
};

}  // namespace quorvex::qcr
