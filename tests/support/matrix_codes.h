#pragma once

#include <string>
#include <vector>

#include "codec/bit_matrix.h"
#include "codec/galois_field.h"
#include "codec/result.h"
#include "codemodel/code_area.h"
#include "codemodel/decode_hints.h"
#include "support/symbols.h"

// What the tests of the matrix symbologies share.
namespace quorvex::test {

codec::BitMatrix EncodeBits(const SymbolRequest& request);

// Packs a text of '0' and '1' into bytes, highest bit first. Other characters are skipped.
codec::ByteArray PackBits(const std::string& bits);

// The data followed by its Reed-Solomon check words.
std::vector<int> WithCheckWords(const codec::GenericGF& field, std::vector<int> data, int checkCount);

// The area that localisation would find for the picture's symbol.
QVRef<qcr::QCR_CodeArea> AreaOf(const Picture& picture, float moduleSize);

// Runs the two-dimensional readers of the hints' formats.
QVRef<codec::Result> ReadArea(const Picture& picture, qcr::QCR_CodeArea& area, const qcr::DecodeHints& hints);

// Pushes the middle of the picture down and to the right, as a bend in the paper would.
Picture Bulged(const Picture& picture, double pixels);

}  // namespace quorvex::test
