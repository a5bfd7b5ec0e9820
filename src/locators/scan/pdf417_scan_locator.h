#pragma once

#include <optional>

#include "locators/scan/row_runs.h"
#include "locators/scan/scan_locator_base.h"

namespace quorvex::qcr {

struct PDF417PatternKind {
  bool isStop = false;
  bool mirrored = false;  // the wide bar is on the right

  bool operator==(const PDF417PatternKind&) const = default;
};

// A start or stop pattern on one row.
struct PDF417RowPattern {
  PDF417PatternKind kind;
  RowCrossing crossing;  // without the wide bar
  int wideBar = 0;
};

// Whether the eight runs from `firstRun` on are such a pattern. This is `ScanPDF417Window`, the manager's PDF417 step:
// it reads the row's run list, so the ring it took and `UpdateRunRing`, which kept that ring's sum and widest run, have
// no counterpart here; the pattern's crossing is the output range.
std::optional<PDF417RowPattern> ClassifyPDF417Window(const RowRuns& runs, int firstRun, int row);

// How far the searches for a pattern of a given width (without its wide bar) reach: the first one on either side, each
// later one beyond the range it expects, and the rows between the first two that confirm the pattern.
struct PDF417SearchSteps {
  int firstSpread = 0;
  int margin = 0;
  int rowDistance = 0;
};
PDF417SearchSteps PDF417SearchStepsFor(int width);

// The range taken further over the side of the pattern's wide bar, by the bar's share of the range's width, which
// carries a search past the bar that the range leaves out.
ColumnRange WidenRangeOnBarSide(ColumnRange range, PDF417PatternKind kind);

// Makes an area of the column of a start or stop pattern; bound detection extends it over the symbol.
class QCRPDF417DirectScanLocator : public QCRDirectScanLocatorBase {
 public:
  using QCRDirectScanLocatorBase::QCRDirectScanLocatorBase;

  // True when it gave a new area.
  bool ScanRuns(const PDF417RowPattern& pattern);
};

}  // namespace quorvex::qcr
