#include "platform/imaging/pixel_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace quorvex {
namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// Smaller buffers are the C library's: it reuses them without faults.
constexpr std::size_t kLargeBufferBytes = std::size_t{4} << 20;
// A kept block serves a request of at least this share of its size, so that a small image does not hold a large one.
constexpr std::size_t kMinUsedQuarters = 3;

struct Block {
  std::uint8_t* start;
  std::size_t bytes;
  std::uint64_t keptAtRead = 0;
};

// Kept blocks and the blocks in use together never take more than the blocks in use once took at one time, so that a
// process holds no more than it would without the pool at its peak: a miss that would pass that gives back the oldest
// kept blocks first, which the images of the current picture are least likely to fit. A block that a whole read has
// left unused goes back too, so that what is kept follows the pictures of the moment.
class BlockPool {
 public:
  // The block may be larger than asked for, and goes back to the pool whole.
  Block Take(std::size_t bytes) {
    std::vector<Block> dropped;
    {
      const std::lock_guard lock(m_mutex);
      const auto fits = [&](const Block& block) {
        return block.bytes >= bytes && 4 * bytes >= kMinUsedQuarters * block.bytes;
      };
      if (const auto kept = std::ranges::find_if(m_kept, fits); kept != m_kept.end()) {
        const Block block = *kept;
        m_keptBytes -= block.bytes;
        m_inUseBytes += block.bytes;
        m_kept.erase(kept);
        return block;
      }
      m_inUseBytes += bytes;
      m_peakInUseBytes = std::max(m_peakInUseBytes, m_inUseBytes);
      auto oldest = m_kept.begin();
      for (; oldest != m_kept.end() && m_keptBytes + m_inUseBytes > m_peakInUseBytes; ++oldest) {
        m_keptBytes -= oldest->bytes;
      }
      dropped.assign(m_kept.begin(), oldest);
      m_kept.erase(m_kept.begin(), oldest);
    }
    for (const Block& block : dropped) munmap(block.start, block.bytes);
    std::uint8_t* const start = Map(bytes);
    if (start == nullptr) {
      const std::lock_guard lock(m_mutex);
      m_inUseBytes -= bytes;
    }
    return {start, bytes};
  }

  void Give(Block block) {
    {
      const std::lock_guard lock(m_mutex);
      m_inUseBytes -= block.bytes;
      if (m_users > 0 && m_keptBytes + block.bytes <= kMaxKeptPixelBytes) {
        block.keptAtRead = m_reads;
        m_keptBytes += block.bytes;
        m_kept.push_back(block);
        return;
      }
    }
    munmap(block.start, block.bytes);
  }

  void StartRead() {
    std::vector<Block> dropped;
    {
      const std::lock_guard lock(m_mutex);
      ++m_reads;
      const auto unused = [&](const Block& block) { return block.keptAtRead + 1 < m_reads; };
      for (const Block& block : m_kept) {
        if (unused(block)) {
          dropped.push_back(block);
          m_keptBytes -= block.bytes;
        }
      }
      std::erase_if(m_kept, unused);
    }
    for (const Block& block : dropped) munmap(block.start, block.bytes);
  }

  void AddUser() {
    const std::lock_guard lock(m_mutex);
    ++m_users;
  }

  void RemoveUser() {
    std::vector<Block> dropped;
    {
      const std::lock_guard lock(m_mutex);
      if (--m_users > 0) return;
      dropped.swap(m_kept);
      m_keptBytes = 0;
      m_peakInUseBytes = m_inUseBytes;
    }
    for (const Block& block : dropped) munmap(block.start, block.bytes);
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
  std::vector<Block> m_kept;  // The oldest first.
  std::size_t m_keptBytes = 0;
  std::size_t m_inUseBytes = 0;
  std::size_t m_peakInUseBytes = 0;
  int m_users = 0;
  std::uint64_t m_reads = 0;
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
    if (const Block block = Pool().Take(whole); block.start != nullptr) {
      return {block.start, [block](std::uint8_t*) { Pool().Give(block); }};
    }
  }
  return std::make_shared_for_overwrite<std::uint8_t[]>(bytes);
}

PixelReuse::PixelReuse() {
  // The C library raises the size from which it maps blocks of their own, and so the free memory that it keeps, to the
  // largest such block that it has seen freed. A read frees blocks larger than those that the pool leaves to it in any
  // case; freeing one of that size before the first read, never touched, lets the first read reuse its smaller
  // buffers as the later ones do, and raises the limits no higher than the reads would. A limit that the host has set
  // with mallopt stays in force.
  static std::once_flag once;
  std::call_once(once, [] {
    void* volatile block = std::malloc(kLargeBufferBytes);
    std::free(block);
  });
  Pool().AddUser();
}
PixelReuse::PixelReuse(const PixelReuse&) : PixelReuse() {}
PixelReuse::~PixelReuse() { Pool().RemoveUser(); }
void PixelReuse::StartRead() { Pool().StartRead(); }

}  // namespace quorvex
