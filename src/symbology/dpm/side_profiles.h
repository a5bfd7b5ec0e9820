#pragma once

#include <array>
#include <vector>

#include "platform/core/quad.h"
#include "platform/imaging/matrix.h"
#include "symbology/dpm/dot_grid_context.h"

namespace quorvex::qcr::dpm {

// Grey profiles of a rectified symbol's search range: entry 0 across a more horizontal side (one value per column),
// entry 1 across a more vertical side (one value per row).
using SideProfilePair = std::array<std::vector<double>, 2>;

struct SideProfiles {
  SideProfilePair raw;       // mean grey, of the grey image
  SideProfilePair inverted;  // 255 less the mean, of the binary image
};

// Fills the profile of one quad side (vertex `side` to the next): the mean of each column of the range for a side
// that runs more horizontally (also at 45 degrees), of each row for one that runs more vertically. A range of one
// column or row is widened to two. `raw` reads mean grey into the raw pair, otherwise 255 less the mean into the
// inverted pair. False, with the profile emptied, when the range holds no pixel of the image.
bool ComputeSideProfile(const QVMatrix& image, const QuadPoints& vertices, SearchRange range, int side, bool raw,
                        SideProfiles& profiles);

}  // namespace quorvex::qcr::dpm
