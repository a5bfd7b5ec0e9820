#pragma once

#include <array>
#include <vector>

#include "bounds/edge_search/small_step_adjuster.h"
#include "platform/analysis/probe_line.h"

namespace quorvex::qcr {

struct Extension;
class ExtensionProbeContext;

// How far an edge may move: a distance well beyond the mean length of the other edges (three times it on an edge
// longer than they are, twice on one no longer) is cut to twice that length, as long as the area is not already
// three times longer than wide; a limit of 1 or more is then a cap.
int LimitedExtensionDistance(int distance, int otherEdgesLength, int edgeLength, int limit);

// A locator often finds a part of a code only. This moves an edge outward in one go to where the bars end, and then
// refines it with small steps.
class LargeDisExtendBdAdjuster : public SmallStepBoundAdjuster {
 public:
  LargeDisExtendBdAdjuster(const CodeAreaBdInfo& input, const QVMatrix& binaryImage);

  // Starts a round: drops the limits and the choice of edges, and remembers the edges for a retraction.
  void ResetExtension();
  // Sets, from the area's family and module size, the widest gap that still counts as a part of the code.
  // A later round accepts wider gaps.
  void InitExtensionDistances(bool laterRound);
  void SetExtensionDistances(float pixels) { m_extensionDistances.fill(pixels); }
  const std::array<float, 4>& ExtensionDistances() const { return m_extensionDistances; }

  // Chooses the edges that the area's family may grow at.
  const std::vector<int>& SelectExtendEdges();
  // Limits every extension to twice the length of the other edges.
  void SetExtensionLimits();
  void LimitExtension(int edge, int pixels) { m_extensionLimits[edge] = pixels; }
  int ExtensionLimit(int edge) const { return m_extensionLimits[edge]; }

  // Extends one edge of the area, probing from `previousEdges`. The vertices are left to InitQuad.
  // Returns how far the middle of the edge has moved, in whole pixels.
  int ExtendBounds(int edge, const QuadEdges& previousEdges);
  // Takes the chosen edges back to the first solid bar beyond where they were, or all the way.
  void RetractExtendedEdges();

 private:
  struct PlacedEdge;

  void InitPdf417Distances();
  void InitBarDistances();
  std::array<bool, 4> SelectDataBarEdges();
  int MeanOtherEdgeLength() const;
  void ApplyLimits(int edge, Extension& extension) const;
  void Settle(int edge, const QV_LineSegmentEnhanced& line);
  PlacedEdge Refine(int edge, const QV_LineSegmentEnhanced& line, const ExtensionProbeContext& context);
  bool HasLostSureBound(int edge, const PlacedEdge& before, const PlacedEdge& after) const;
  bool HasBoundsAfterEachBar(int edge, const QV_LineSegmentEnhanced& from, const QV_BinaryImageProbeLine& probe);

  std::array<float, 4> m_extensionDistances;
  // One for every edge (`m_runExtensionDistances`): the four would always be equal.
  float m_runExtensionDistance;
  std::vector<int> m_extendEdges;
  std::vector<int> m_otherEdges;
  std::array<int, 4> m_extensionLimits{};  // -1 for none
  QuadEdges m_previousEdges;
  // As given to InitExtensionDistances: whether the gaps are doubled, which they are in every round after the first.
  // This is `m_doubleFirstRound`.
  bool m_laterRound = false;
};

}  // namespace quorvex::qcr
