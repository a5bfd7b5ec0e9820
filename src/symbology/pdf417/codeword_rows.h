// Reading a blurred PDF417 symbol cell by cell once its column and row boundaries are known: every cell measured,
// its codeword candidates voted, and the vote matrix decoded with error correction.
#pragma once

#include <optional>
#include <vector>

#include "platform/imaging/matrix.h"
#include "platform/imaging/transform.h"
#include "symbology/pdf417/codeword_candidates.h"
#include "symbology/pdf417/codeword_matrix.h"
#include "symbology/pdf417/row_table.h"

namespace quorvex::qcr {

// What the deblurrer knows of the symbol while it reads the grid; the reading updates it.
struct GridState {
  int rowCount = -1;
  int bottomRowIndex = -1;
  int firstRowIndex = 0;
  int columnCount = -1;  // between the outermost column boundaries
  int dataColumnCount = -1;
  int ecLevel = -1;
  int maxGroupWidth = 0;  // the widest column, in pixels
  float moduleWidth = 0;
  float codewordWidth = 0;
  int attemptSides = 0;  // the sides any earlier attempt saw, one bit a side
  bool reversedRows = false;
  bool strongColumnEdges = false;
  int bottomEdgeY = 0;                                           // the mean bottom boundary of the last row read
  Matrix3 backTransform;                                         // from the upright image to the source image
  const codec::pdf417::BarcodeMatrix* previousMatrix = nullptr;  // the votes of an earlier decoding, or null
  codec::pdf417::CompositeRole composite = codec::pdf417::CompositeRole::None;
  codec::pdf417::StopCondition stop;
};

struct SymbolSides {
  bool left = false;  // the row indicator column on that side was seen
  bool right = false;
};

// Doubles the width of `image`, `boundaries` and the state's widths when the modules are too narrow to measure, then
// lets a codeword group take a module more on each side. The scale applied (1 or 2); nothing when the widened image is
// empty or the search is to stop.
std::optional<int> WidenNarrowModules(GridState& state, QVMatrix& image, std::vector<int>& boundaries);

// Widens `image` and `boundaries` in place when the modules are narrow. Nothing when the symbol is not read.
std::optional<codec::pdf417::DecodedSymbol> RebuildCodewordRows(GridState& state, QVMatrix& image,
                                                                std::vector<int>& boundaries, const RowTable& table,
                                                                SymbolSides sides);

// Blur that makes bars look wider than spaces, or narrower, moves every rising edge by the difference: the shift for
// a second reading, from the narrower halves of the one-module widths of the first; nothing when the widths show no
// such bias.
std::optional<float> WidthBiasShift(const OneModuleWidths& widths, float moduleWidth);

struct IndicatorGeometry {
  int dataColumns = -1;
  int rows = -1;
};

// The symbol's size and level from its row indicator cells; false when time is out. An undecided geometry leaves the
// level at -1.
bool ReadRowIndicatorColumns(GridState& state, const QVMatrix& image, const std::vector<int>& boundaries,
                             const RowTable& table, SymbolSides sides, float shift, IndicatorGeometry& geometry);

}  // namespace quorvex::qcr
