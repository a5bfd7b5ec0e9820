#pragma once

#include <span>
#include <vector>

#include "bounds/databar/databar_finder_chains.h"
#include "bounds/databar/databar_finder_rows.h"
#include "codemodel/scan_rows.h"
#include "platform/core/quad.h"

namespace quorvex::qcr {

// The mean lengths of edges 0 and 2, and of edges 1 and 3.
float MeanWidth(const QV_Quad& quad);
float MeanHeight(const QV_Quad& quad);

// One orientation of a code area, searched for DataBar finders on lines from its edge 3 to its edge 1. The searches
// append to `hits` and tell whether they found any.
class DataBarScanFrame {
 public:
  // `moduleSize` is negative when unknown. The finders in `knownRows` get a probe line each.
  DataBarScanFrame(const DataBarProber& prober, const QV_Quad& quad, float moduleSize = -1,
                   std::span<const ScanRowInfo> knownRows = {})
      : m_prober(prober), m_quad(quad), m_moduleSize(moduleSize), m_knownRows(knownRows) {}

  const QV_Quad& Quad() const { return m_quad; }

  using LineSets = std::vector<DataBarProbeLineSet>;
  // One line every eight modules across the quadrilateral (five while the module is unknown, at most 32), and one
  // through each known finder that lies inside it.
  LineSets BuildProbeLines(const QV_Quad& quad) const;

  // Lays the lines across the frame and searches them.
  bool SearchFinders(DataBarFinderHits& hits);
  // Searches a prolongation of those lines.
  bool SearchFindersOnExtendedLines(ProbeLineKind kind, DataBarFinderHits& hits);
  // Searches the band between two lines that replace edges 0 and 2, on one kind of line after the other.
  bool SearchFindersBetweenEdges(const QV_LineSegmentEnhanced& edge0, const QV_LineSegmentEnhanced& edge2,
                                 std::span<const ProbeLineKind> order, DataBarFinderHits& hits) const;
  // Cuts the frame into strips of similar lines and searches each. `stacked` is set when the finders of several strips
  // suggest a stacked symbol and cleared when the strips speak against one.
  bool SearchStackedStrips(DataBarFinderHits& hits, bool& stacked, float& confidence) const;

 private:
  // Where a strip of similar lines ends; all are relative heights.
  struct StripEnd {
    float end;
    float lastProbed;
  };

  QV_BinaryImageProbeLine ProbeAcross(const QV_Quad& quad, float height) const;
  bool SearchLines(LineSets& sets, ProbeLineKind kind, DataBarFinderHits& hits) const;
  bool IsConvincing(const ChainSimilarity& similarity) const;
  int RowOffset(const DataBarProbeLineSet& set) const;
  std::optional<DataBarFinderHit> AcceptFinderChain(const DataBarFinderChain& chain, ProbeLineKind kind) const;
  bool RecheckChainLocally(const DataBarFinderChain& chain, ProbeLineKind kind) const;

  StripEnd WalkStrip(const QV_BinaryImageProbeLine& reference, float top, float step, float& nextTop) const;
  bool SearchStrip(const QV_BinaryImageProbeLine& reference, float bottom, DataBarFinderHits& hits) const;

  DataBarProber m_prober;
  QV_Quad m_quad;
  float m_moduleSize;
  std::span<const ScanRowInfo> m_knownRows;
  const QV_Quad* m_parentQuad = nullptr;  // of the frame that this one is a strip of
  LineSets m_lineSets;
  // The mean height (`m_meanHeight`) is not kept: the quadrilateral never changes, so it is measured where it is
  // needed. Nor is an expected row count (`m_expectedRows`): only the stacked-strip search uses one, and it works it
  // out for itself. The lines between two given edges (`m_stripLineSets`) live only for their search.
};

}  // namespace quorvex::qcr
