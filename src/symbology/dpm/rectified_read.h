#pragma once

#include <array>
#include <optional>
#include <span>

#include "codec/bit_matrix.h"
#include "codec/decoder_result.h"
#include "platform/core/quad.h"
#include "platform/core/timeout_checker.h"
#include "symbology/dpm/dot_grid_context.h"
#include "symbology/dpm/feature_classification.h"
#include "symbology/dpm/feature_model.h"
#include "symbology/dpm/grid_bands.h"

namespace quorvex::qcr::dpm {

// A marked symbol brought upright in its own working image, with what localisation and the quad refinement knew.
struct RectifiedSymbol {
  const QVMatrix& binary;  // marks at 255
  const QVMatrix& grey;
  SearchRange range;
  std::span<const QVPoint> dots;
  std::array<int, 4> edgeSteps{};  // module size per quad edge: entries 0 and 1 for x, 2 and 3 for y
  float moduleSizeX = 0;           // of the code area before rectification
  float moduleSizeY = 0;
  Family family = Family::DataMatrix;
  bool withoutDots = false;
  SideRoles roles;                 // the solid and timing sides that the quad refinement chose
  QuadPoints vertices{};           // of the symbol in the rectified image
  SearchRange validRange;          // the part of the rectified image that holds picture
  bool firstEdgeVertical = false;  // how the refined quad's first edge ran before rectification
  int smallerMarkSize = 0;         // the smaller of the marks' two sizes
  const QVTimeoutChecker* timeout = nullptr;
};

struct RectifiedRead {
  codec::DecoderResult decoded;
  codec::BitMatrix bits;
  int columns = 0;
  int rows = 0;
  std::optional<QVMatrix> modules;      // the module matrix of the grid sampling, when it kept one
  std::optional<SideRoles> solidSides;  // the quad sides that carry the finder, when the read found them
  std::array<int, 4> edgeSteps{};
};

// Finds the module bands, reads the modules straight from them against the timing pattern, and when that decodes
// nothing samples the grid by cell features on an opened binary image. The bands come from the dots, or from the
// module edges when the dots give too few; the sampling always takes them from the module edges.
std::optional<RectifiedRead> ReadRectifiedSymbol(const RectifiedSymbol& symbol);

// Whether both axes found modules and neither holds more than four times as many as the other.
bool SideCountsAgree(size_t columns, size_t rows);

// Whether every band is at least 3 pixels wide across its axis.
bool BandsWideEnough(const GridBandLists& bands);

}  // namespace quorvex::qcr::dpm
