#pragma once

#include "locators/scan/finder_probe.h"
#include "locators/scan/row_runs.h"
#include "locators/scan/scan_locator_base.h"

namespace quorvex::qcr {

// Seven or more runs of about one module each on a row, beginning with a light one. The whole row's runs are handed
// over, so the window and the runs beyond it are indices into them rather than copies.
struct ModuleStretch {
  static constexpr int kMinRuns = 7;

  const RowRuns& runs;
  int row;
  int firstRun;
  int furtherRuns;  // beyond the first seven
  float moduleSize;

  ColumnRange Columns() const { return runs.Columns(firstRun, kMinRuns + furtherRuns); }
};

// Of the runs along a line across a bullseye, the first stretch of module-wide runs that makes up half the line, or
// else the one that reaches the line's last run but one; from a light run to a light run, and empty for a line of
// eight runs or fewer.
std::span<const SegmentInfo> FindModuleStretch(std::span<const SegmentInfo> runs, float moduleSize);

// Every operation is true when it gave a new area.
class QCRAztecDirectScanLocator : public QCRDirectScanLocatorBase {
 public:
  using QCRDirectScanLocatorBase::QCRDirectScanLocatorBase;

  // Tries each dark run of the stretch as the centre of a bullseye.
  bool ScanRuns(const ModuleStretch& stretch);
  // For a row that has crossed a bullseye off its centre: `vertical` runs through the middle of the crossing. This is
  // the locator's `LocateFromProbe`, named for what it checks; the row scan is its only caller.
  bool CheckBullseyeAcross(const QV_LineSegmentEnhanced& vertical, float moduleSize);

 private:
  FinderProbe Probe() const { return {Image(), FinderShape::Aztec}; }
  bool BuildZoneFromCrossings(const QV_LineSegmentEnhanced& horizontal, const QV_LineSegmentEnhanced& vertical);
  std::optional<QuadPoints> FitDarkRingAround(const FinderSquare& square) const;
};

class QCRMaxicodeDirectScanLocator : public QCRDirectScanLocatorBase {
 public:
  using QCRDirectScanLocatorBase::QCRDirectScanLocatorBase;

  // Tries each light run of the stretch as the centre of a bullseye.
  bool ScanRuns(const ModuleStretch& stretch);
  // Looks for a bullseye on the vertical line that reaches so far above and below a point. This holds
  // `CheckMaxiCodeBullseye`: the crossings found are checked turned by 45 and by 135 degrees, and the area is made
  // here.
  bool LocateMaxicodeAlongLine(QVPoint middle, int reach);
};

}  // namespace quorvex::qcr
