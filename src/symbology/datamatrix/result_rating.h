#pragma once

// How the DataMatrix readings rate and describe a decoded symbol.

#include "codec/result_details.h"
#include "symbology/datamatrix/allowed_sizes.h"

namespace quorvex::codec::datamatrix {

// Results number the levels ECC 000 to 140 from 0 to 4; ECC 200 comes after them.
inline constexpr int kEcc200Level = 5;

// Larger symbols, and those with less error correction, are trusted less.
int ScoreOfSymbol(int level, SymbolSize size);

// Without a version the symbol is an ECC 000-140 one, of a single region, and has the sampled size. With one, the
// size is the version's, however the symbol lay.
DataMatrixDetails MakeDataMatrixDetails(const DMVersion* version, SymbolSize size);

}  // namespace quorvex::codec::datamatrix
