#pragma once

// Variants of the file formats that Leptonica refuses or misreads, rewritten into ones that it reads.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/imaging/matrix.h"

namespace quorvex {

// Red, green and blue; all three alike for a grey.
using ColourKey = std::array<std::uint8_t, 3>;

// A PNG file without a palette may name one colour as transparent. Takes that out of the file and returns it.
std::optional<ColourKey> TakePngColourKey(std::vector<std::uint8_t>& bytes);
void WhitenColour(QVMatrix& image, const ColourKey& colour);

// Makes the transparent entry of the first frame's palette white.
void WhitenGifTransparency(std::span<std::uint8_t> bytes);

// Brings a binary PGM or PPM file with another maximum than 255, such as that of a 12-bit camera, to 255.
void StretchPnmSamples(std::vector<std::uint8_t>& bytes);

}  // namespace quorvex
