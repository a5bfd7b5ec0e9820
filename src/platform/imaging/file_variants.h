#pragma once

// Variants of the file formats that Leptonica refuses or misreads, rewritten into ones that it reads.

#include <cstdint>
#include <span>
#include <vector>

namespace quorvex {

// Makes the transparent entry of the first frame's palette white.
void WhitenGifTransparency(std::span<std::uint8_t> bytes);

// Brings a binary PGM or PPM file with another maximum than 255, such as that of a 12-bit camera, to 255.
void StretchPnmSamples(std::vector<std::uint8_t>& bytes);

}  // namespace quorvex
