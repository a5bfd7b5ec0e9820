#pragma once

// The passes over all line groups that the grid builders run in turn: extending the roots along the field, linking
// groups that run beside one another, and connecting roots across the gaps between them.

#include <array>
#include <vector>

#include "platform/core/timeout_checker.h"
#include "rectify/line_records.h"

namespace quorvex::qcr {

// Whether group a lies before group b across their family's lines, compared at the middle of their common span.
bool CompareGroupLineSegments(const std::vector<GroupLineSegment>& groups, int a, int b);

// Extends every root group along the field at both ends until it leaves the image or is blocked; lone lines under
// 0.7 modules are left. Returns the number of roots there were.
int ExtendRootGroups(ResistContext& context, const QVTimeoutChecker* timeout);

// Moves the probe a module toward `side` and lists the roots of the groups of g's family whose lines lie in the
// strip it swept, on that side, and 1 pixel to 1.3 modules from g.
void FindGroupsBeside(const ResistContext& context, int g, QV_LineSegmentEnhanced& probe, LineSide side,
                      std::vector<int>& out);

// Links the groups beside every long line, walking each beside the group of that line.
void LinkNeighbourGroups(ResistContext& context, const QVTimeoutChecker* timeout);

// Files the points beyond the ends of the roots, finds the groups that may continue each, and merges the best
// chains of continuations.
void ConnectRootGroups(ResistContext& context, const QVTimeoutChecker* timeout);

// Every index of the two family lists becomes that of its root.
void ResolveFamilyGroups(const std::vector<GroupLineSegment>& groups, std::array<std::vector<int>, 2>& familyGroups);

}  // namespace quorvex::qcr
