#pragma once

// Reads the runs of a linear code outward from six known ones, on two probes, until the quiet zones.

#include <array>
#include <vector>

#include "locators/scan/bar_probe.h"

namespace quorvex::qcr {

// The runs of one probe on one side of the window, in the order read.
struct SideRuns {
  std::vector<int> widths;
  std::vector<QVPoint> ends;  // the outer pixel of each run; may list more runs than are kept
  bool startsWithInk = false;

  int size() const { return static_cast<int>(widths.size()); }
  bool IsInk(int run) const { return (run % 2 == 0) == startsWithInk; }
  int Total(int count) const;
  int Total() const { return Total(size()); }
  void Keep(int count) { widths.resize(std::max(count, 0)); }
  void DropTrailingSpace();
};

// The runs along a line before the first one that is longer than the limit, ending with a bar.
SideRuns ReadRunsToQuietZone(const QVMatrix& image, const QV_LineSegmentEnhanced& line, int limit, bool bridgeGaps);

enum class EndAgreement { AtOnce, AfterTrimming, AfterUnevenTrimming, Never };

// How two sides read along image rows are compared: sides that end within the tolerance agree even when one of them
// is empty, and a side may be shortened to nothing. Probe lines need a run on both sides and keep at least one.
enum class EndMatching { ProbeLines, Rows };

// Shortens two probes of one side, by bar and space at a time, until they end equally far out.
EndAgreement AlignRunEnds(SideRuns& a, SideRuns& b, int tolerance, EndMatching matching = EndMatching::ProbeLines);

struct ExtendedRuns {
  enum class Outcome {
    Rejected,   // this is no barcode
    Unsure,     // the probes disagree; the ends have moved as far as they agree
    Confirmed,  // both probes saw the same bars
  };

  Outcome outcome = Outcome::Unsure;
  std::array<QV_LineSegmentEnhanced, 2> probes;
  bool misaligned = false;  // the probes of a side end many runs apart
  // When confirmed:
  std::vector<std::vector<int>> sequences;
  float score = 0;
};

class RunExtender {
 public:
  // `uniformZones` counts, over a scan, the zones of evenly spaced stripes; only the first may be a barcode.
  RunExtender(const QVMatrix& image, const ScanWindowContext& window, const std::array<SixRuns, 2>& windowRuns,
              int quietZoneLimit, int& uniformZones)
      : m_image(image),
        m_window(window),
        m_windowRuns(windowRuns),
        m_limit(quietZoneLimit),
        m_uniformZones(uniformZones) {}

  ExtendedRuns ExtendRunsOnRows(const std::array<RowCrossing, 2>& windows);
  // Each line runs from the pixel before its window to the pixel after it.
  ExtendedRuns ExtendRunsOnLines(const std::array<QV_LineSegmentEnhanced, 2>& windows);

 private:
  using SidePair = std::array<SideRuns, 2>;

  void ReadSides(const std::array<QV_LineSegmentEnhanced, 2>& windows, bool alongRows);
  void AddToColourLists(SideRuns& runs);
  bool HasImplausibleRatios() const;
  bool IsRepeatedUniformZone();
  void CutAtWideRuns(float narrowQuantile, int minNarrowWidth);
  bool AlignRunSequences();
  ExtendedRuns Finish(const std::array<QV_LineSegmentEnhanced, 2>& windows, int shortSideRuns, EndMatching matching);

  const QVMatrix& m_image;
  const ScanWindowContext& m_window;
  std::array<SixRuns, 2> m_windowRuns;
  int m_limit;
  int& m_uniformZones;
  // Each side keeps only its runs' widths and ends: its total and the index of its last kept run come from them. The
  // loose flag is not cleared here, since each call has a window context of its own that nothing reads after it.
  std::array<SidePair, 2> m_sides;                 // left and right, of both probes
  std::array<std::vector<int>, 2> m_sortedWidths;  // of all spaces, and of all bars
};

}  // namespace quorvex::qcr
