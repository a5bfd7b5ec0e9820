#pragma once

#include <cstdint>

// The reader meets three conventions for what is marked and what is bare surface; they are settled here once.
namespace quorvex::qcr::dpm {

// Binary images of the reader hold 255 where the surface carries a mark (a dot) and 0 on bare surface.
constexpr std::uint8_t kMarkPixel = 255;
constexpr std::uint8_t kBarePixel = 0;
constexpr bool IsMarkPixel(std::uint8_t value) { return value == kMarkPixel; }

// The module matrix of the quick path: a byte per module.
enum class QuickModule : std::uint8_t { Set = 0, Ambiguous = 128, Clear = 255 };

}  // namespace quorvex::qcr::dpm
