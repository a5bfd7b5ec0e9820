#pragma once

#include <optional>
#include <span>

#include "locators/zone_locator.h"

namespace quorvex::qcr {

// The codeword columns of a stacked symbol. Only the edge at which a column begins is straight from top to bottom,
// so the columns show as evenly spaced clean lines that all run the same way.
struct ColumnField {
  float narrowest = 0;  // column widths
  float widest = 0;
  // The clean edges that bound the field, as positions in the group.
  int firstEdge = 0;
  int lastEdge = 0;
  bool startsAtFirstEdge = true;  // the start pattern lies before the first edge, not after the last
  bool hasManySpans = false;
  // The longest line of a drawn group whose field was found between two of its lines; it gives the zone's sides.
  int longestLine = -1;
};

// `edges` are sorted, with the gaps to the next one as their offsets. `isDrawn` tells that the lines are the edges of
// drawn shapes rather than found in an image.
std::optional<ColumnField> AnalyseSpans(std::span<const ZoneMemberRecord> edges, std::span<const QV_ContourLine> lines,
                                        const QV_ContourLine& seed, bool isDrawn = false);

// The same for drawn edges, whose gaps are the widths of the patterns' bars and spaces: the field lies between a
// PDF417 start pattern at one end of the group and, when it is there, a stop pattern at the other.
std::optional<ColumnField> FindDrawnStartStopPatterns(std::span<const ZoneMemberRecord> edges);

}  // namespace quorvex::qcr
