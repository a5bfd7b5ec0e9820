#pragma once

// The last steps of both grid builders: the long groups of each family in order across it, trimmed to the code's
// borders, obstructed groups rebuilt between clean ones, and their crossings with a ring one module outside.

#include <array>
#include <optional>
#include <vector>

#include "rectify/deformation_resister.h"
#include "rectify/line_records.h"

namespace quorvex::qcr {

// Appends each root group that spans more than a third of the image along its main axis to its family's list.
void CollectLongRootGroups(const std::vector<GroupLineSegment>& groups, int width, int height,
                           std::array<std::vector<int>, 2>& lists);

// Groups in order across their family; the order is not total, so neighbours are exchanged until it holds.
void SortGroupsAcross(const std::vector<GroupLineSegment>& groups, std::vector<int>& list);

// Drops the entries before `first` and after `last`, each when it is in the list (-1 for none).
void TrimGroupList(std::vector<int>& list, int first, int last);

// Of two neighbours in the list nearer than 0.15 of a module, the one whose lines extend less goes, the earlier one on
// a tie; neighbours that do not overlap are compared by their distances to the boundary before them. A boundary whose
// distance cannot be measured stays, and the one before it is compared with the next.
void DropNearDuplicateGroups(const std::vector<GroupLineSegment>& groups, std::vector<int>& list, float moduleSize);

// Groups that ran into others are rebuilt between the nearest clean groups around them.
void RebuildObstructedGroups(std::vector<GroupLineSegment>& groups, const std::vector<int>& list);

// Gives every group of the two lists a tracer and returns the crossing of each row group (first list) with each
// column group (second list), row-major.
std::vector<QVPoint> TraceFamilyCrossings(std::vector<GroupLineSegment>& groups,
                                          const std::array<std::vector<int>, 2>& lists);

// Rows x columns crossings, row-major, with a ring `module` pixels outside them; when an image size is given, each
// ring side stops at the image border it faces.
GridPointPositionInfo RingedGrid(const std::vector<QVPoint>& crossings, int rows, int columns, int module,
                                 const std::optional<QVPoint>& imageSize = std::nullopt);

}  // namespace quorvex::qcr
