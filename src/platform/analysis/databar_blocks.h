#pragma once

#include <vector>

#include "platform/analysis/contour_image.h"

namespace quorvex {

// The blocks that may be DataBar: bars that stand among several others of their length and direction, and the stacks
// of bars that a separator pattern has joined, each stack as one block. The image's bars must have been classified.
WorkVector<CodeConnBlock> FindDataBarBlocks(const QVContourImg& source);

}  // namespace quorvex
