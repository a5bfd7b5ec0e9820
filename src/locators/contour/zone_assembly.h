#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "locators/zone_locator.h"
#include "platform/analysis/spatial_index.h"

namespace quorvex::qcr {

// One byte for each block, numbered as QVContourImg::BarBlock does.
using BlockFlags = std::vector<uint8_t>;
inline constexpr uint8_t kBlockUsed = 1;    // a zone has taken it, or it has failed as a seed
inline constexpr uint8_t kBlockInZone = 2;  // it belongs to the zone under assembly

// The blocks collected around one seed.
struct ContourZoneInfo {
  std::vector<int> blockIndices;  // in order along the zone

  // Linear mode only.
  QV_LineSegmentEnhanced firstSide;       // of the seed
  std::vector<ZoneMemberRecord> members;  // with the signed distances of their centres from that side
  bool hasSideBlocks = false;             // some are codeword columns
  // The columns that have the start pattern towards the smallest, or the largest, distance.
  int firstEndVotes = 0;
  int lastEndVotes = 0;

  // What a postal caller already knows; negative when it does not.
  float minBarLength = -1.0f;
  float maxBarLength = -1.0f;
  float barWidth = -1.0f;
  int directionAngle = -1;
};

// An index of blocks, and the point of a bar's side from which it is searched: the middle for an index of centres,
// otherwise the end.
struct NeighbourList {
  Alignment anchor;
  const QVSpatialIndexOfPolygons* index;
};

enum class AssemblyMode { Linear, Postal };

// Walks from the seed across the neighbouring blocks, in both directions, and marks those it takes with kBlockInZone.
// This is `QCRBarcodeZoneContourLocator::AssembleBlocksToZones` as a free function: it reads nothing of a locator but
// the contour image, which it takes; its mode is AssemblyMode::Linear (0) or AssemblyMode::Postal (1).
void AssembleBlocksToZones(const QVContourImg& source, int seed, ContourZoneInfo& zone,
                           std::span<const NeighbourList> neighbours, AssemblyMode mode, BlockFlags& flags);

// The long side of a block that faces a direction; without one, its side from vertex 1 to vertex 2. The side faces the
// direction of its own angle less 90 degrees, or the opposite.
QV_LineSegmentEnhanced GetBlockSideTowardsAngle(const CodeConnBlock& block, std::optional<int> direction);

// A box that starts at a point of the segment, `width` wide along it and `length` long in the direction `boxAngle`.
// Nothing when the segment is not parallel to `referenceAngle` within 12 degrees, or 15 with the wide tolerance.
std::optional<QuadPoints> MakeBoxAlongLineSegment(const QV_LineSegmentEnhanced& segment, int width, int length,
                                                  int referenceAngle, int boxAngle, Alignment anchor,
                                                  bool wideTolerance);

}  // namespace quorvex::qcr
