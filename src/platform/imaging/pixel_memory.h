#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvex {

// The pixels of an image, uninitialised. Large buffers lie on huge pages where the system has them, so that a fresh
// one faults in one page per 2 MiB rather than per 4 KiB, and while a PixelReuse lives a freed one is kept for the
// next image of its size: a read makes many images of the same few sizes, and faulting their pages in again used to
// cost a sixth of it.
std::shared_ptr<std::uint8_t[]> AllocatePixels(std::size_t bytes);

// Freed large buffers are kept while at least one of these lives; when the last one goes, the kept buffers go back to
// the system, and so does every buffer freed after that. Each reader holds one.
class PixelReuse {
 public:
  PixelReuse();
  PixelReuse(const PixelReuse&);
  PixelReuse& operator=(const PixelReuse&) { return *this; }
  ~PixelReuse();
  // Gives back what the read before this one left unused.
  static void StartRead();
};

// The address sanitizer watches over the C library's heap only, so it gets every buffer from there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPoolsLargeBuffers = false;
#elif defined(__has_feature)
inline constexpr bool kPoolsLargeBuffers = !__has_feature(address_sanitizer);
#else
inline constexpr bool kPoolsLargeBuffers = true;
#endif

// What is kept for reuse, at most: a 12-megapixel photograph's images fit.
inline constexpr std::size_t kMaxKeptPixelBytes = std::size_t{192} << 20;

}  // namespace quorvex
