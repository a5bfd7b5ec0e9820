#include "platform/imaging/pixel_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace quorvex {
namespace {

// The address sanitizer watches over the C library's heap only, so it gets every buffer from there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolsLargeBuffers = false;
#elif defined(__has_feature)
constexpr bool kPoolsLargeBuffers = !__has_feature(address_sanitizer);
#else
constexpr bool kPoolsLargeBuffers = true;
#endif

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// Smaller buffers are the C library's: it reuses them without faults.
constexpr std::size_t kLargeBufferBytes = std::size_t{4} << 20;
// A kept block serves a request of at least this share of its size, so that a small image does not hold a large one.
constexpr std::size_t kMinUsedQuarters = 3;

struct Block {
  std::uint8_t* start;
  std::size_t bytes;
};

class BlockPool {
 public:
  std::uint8_t* Take(std::size_t bytes) {
    {
      const std::lock_guard lock(m_mutex);
      const auto fits = [&](const Block& block) {
        return block.bytes >= bytes && 4 * bytes >= kMinUsedQuarters * block.bytes;
      };
      if (const auto kept = std::ranges::find_if(m_kept, fits); kept != m_kept.end()) {
        std::uint8_t* const start = kept->start;
        m_keptBytes -= kept->bytes;
        m_kept.erase(kept);
        return start;
      }
    }
    return Map(bytes);
  }

  void Give(Block block) {
    {
      const std::lock_guard lock(m_mutex);
      if (m_keptBytes + block.bytes <= kMaxKeptPixelBytes) {
        m_keptBytes += block.bytes;
        m_kept.push_back(block);
        return;
      }
    }
    munmap(block.start, block.bytes);
  }

 private:
  // Aligned on a huge page, which the system then gives where it can.
  static std::uint8_t* Map(std::size_t bytes) {
    void* const mapped =
        mmap(nullptr, bytes + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto* const first = static_cast<std::uint8_t*>(mapped);
    const std::size_t lead =
        (kHugePageBytes - reinterpret_cast<std::uintptr_t>(first) % kHugePageBytes) % kHugePageBytes;
    if (lead > 0) munmap(first, lead);
    if (kHugePageBytes - lead > 0) munmap(first + lead + bytes, kHugePageBytes - lead);
    madvise(first + lead, bytes, MADV_HUGEPAGE);
    return first + lead;
  }

  std::mutex m_mutex;
  std::vector<Block> m_kept;
  std::size_t m_keptBytes = 0;
};

// Never destroyed: images may outlive every static object.
BlockPool& Pool() {
  static auto* const pool = new BlockPool;
  return *pool;
}

}  // namespace

std::shared_ptr<std::uint8_t[]> AllocatePixels(std::size_t bytes) {
  if (kPoolsLargeBuffers && bytes >= kLargeBufferBytes) {
    const std::size_t whole = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    if (std::uint8_t* const start = Pool().Take(whole)) {
      return {start, [whole](std::uint8_t* pixels) { Pool().Give({pixels, whole}); }};
    }
  }
  return std::make_shared_for_overwrite<std::uint8_t[]>(bytes);
}

}  // namespace quorvex
