#pragma once

#include <cstdint>

// The reader meets three conventions for what is marked and what is bare surface; they are settled here once.
namespace quorvex::qcr::dpm {

// Binary images of the reader hold 255 where the surface carries a mark (a dot) and 0 on bare surface.
constexpr std::uint8_t kMarkPixel = 255;
constexpr std::uint8_t kBarePixel = 0;
constexpr bool IsMarkPixel(std::uint8_t value) { return value == kMarkPixel; }

// Module matrices of the grid sampling pass: a byte per module.
enum class ModuleValue : std::uint8_t { Dark = 0, Ambiguous = 127, Unknown = 200, Light = 255 };
constexpr std::uint8_t ToByte(ModuleValue value) { return static_cast<std::uint8_t>(value); }
constexpr bool IsUndecided(std::uint8_t value) {
  return value == ToByte(ModuleValue::Ambiguous) || value == ToByte(ModuleValue::Unknown);
}

// The module matrix of the quick path: a byte per module.
enum class QuickModule : std::uint8_t { Set = 0, Ambiguous = 128, Clear = 255 };

}  // namespace quorvex::qcr::dpm
