#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvex {

// The pixels of an image, uninitialised. Large buffers lie on huge pages where the system has them, so that a fresh
// one faults in one page per 2 MiB rather than per 4 KiB, and a freed one is kept for the next image of its size: a
// read makes many images of the same few sizes, and faulting their pages in again used to cost a sixth of it.
std::shared_ptr<std::uint8_t[]> AllocatePixels(std::size_t bytes);

// What is kept for reuse, at most: a 12-megapixel photograph's images fit.
inline constexpr std::size_t kMaxKeptPixelBytes = std::size_t{192} << 20;

}  // namespace quorvex
