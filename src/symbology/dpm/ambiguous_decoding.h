#pragma once

#include <optional>

#include "codec/bit_matrix.h"
#include "codec/decoder_result.h"
#include "platform/imaging/matrix.h"
#include "symbology/dpm/feature_classification.h"

namespace quorvex::qcr::dpm {

struct ModuleDecode {
  codec::DecoderResult decoded;
  codec::BitMatrix bits;
};

// Decodes a module matrix as the family's symbol; while that fails, tries other values for its undecided modules,
// up to 100 decodes. The first try takes every undecided module as dark.
std::optional<ModuleDecode> DecodeWithAmbiguousModules(const QVMatrix& modules, Family family);

int CountUndecidedModules(const QVMatrix& modules);

// Drops a light border row or column picked up outside the symbol.
void TrimLightBorder(QVMatrix& modules);

// Turns a DataMatrix module matrix so that its quietest sides, the solid ones, are the left column and the bottom
// row, and paints the standard border.
void NormalizeDataMatrixOrientation(QVMatrix& modules);

}  // namespace quorvex::qcr::dpm
