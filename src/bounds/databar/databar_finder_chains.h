// DataBar finder patterns on single probe lines, and chains of the same finder across neighbouring lines.
#pragma once

#include <span>
#include <vector>

#include "bounds/databar/databar_finder.h"
#include "bounds/databar/databar_probe_lines.h"

namespace quorvex::qcr {

// Five runs of one probe line that match a finder. It refers into its line set. Its first run is the span's front,
// and the widest run's colour is not kept: runs alternate, so the first colour and `widestIndex` already fix it. So
// `m_firstRun` is runs.front(), `m_widestIndex` is widestIndex and `m_widestColour` follows from StartsWithSpace and
// widestIndex.
struct DataBarFinderCandidate {
  const DataBarProbeLineSet* lineSet;
  std::span<const SegmentInfo> runs;
  DataBarKind kind;
  DataBarFinderMatch match;
  int unit;  // one module on the line's normalised scale
  int widestIndex;
  bool used = false;  // set on the members taken after the first; the first's line is never searched again

  QVPoint StartPoint() const { return runs.front().startPoint; }
  QVPoint EndPoint() const { return runs.back().endPoint; }
  bool StartsWithSpace() const { return runs.front().color == kPaper; }
  float ModuleSize() const { return (StartPoint().DistanceTo(EndPoint()) + 1) / kDataBarFinderModules; }
  float RunModuleSize() const {
    int steps = 0;
    for (const SegmentInfo& run : runs) steps += run.length;
    return static_cast<float>(steps) / kDataBarFinderModules;
  }
};

using DataBarFinderChain = std::vector<DataBarFinderCandidate>;

// The chains, of two or more members each, on the lines of one kind. `moduleSize` is not positive when unknown.
std::vector<DataBarFinderChain> ChainFinderCandidates(std::span<const DataBarProbeLineSet> sets, ProbeLineKind kind,
                                                      float moduleSize);

// Means over the members of a chain that look like a neighbour.
struct ChainSimilarity {
  int counted = 0;
  int meanScore = 0;
  float meanModule = -1;
  float meanRunModule = -1;
};
ChainSimilarity CheckChainSimilarity(const DataBarFinderChain& chain);

}  // namespace quorvex::qcr
