#pragma once

#include <optional>

#include "codec/bit_matrix.h"
#include "codec/decoder_result.h"
#include "platform/imaging/matrix.h"
#include "symbology/dpm/grid_bands.h"
#include "symbology/dpm/quick_grid.h"

namespace quorvex::qcr::dpm {

struct QuickPathRead {
  codec::DecoderResult decoded;
  codec::BitMatrix bits;
  GridTurn turn = GridTurn::Upright;
};

// Reads a rectified DataMatrix straight from its column and row bands: classifies the cells against the timing
// pattern, judges doubtful ones by the shape of their dot, and decodes while it varies the doubtful cells, the most
// doubtful first. `binary` holds marks at 255.
std::optional<QuickPathRead> ReadQuickPath(const QVMatrix& binary, const QVMatrix& grey, const GridBandLists& bands);

}  // namespace quorvex::qcr::dpm
