#include "platform/imaging/pixel_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace quorvex {
namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// Smaller buffers are the C library's, which maps no block of its own below 128 KiB until it has seen a larger one
// freed. Blocks from here never raise that size, nor so the free memory that each thread's heap keeps at its top.
constexpr std::size_t kLargeBufferBytes = std::size_t{256} << 10;
// Blocks smaller than a huge page are whole multiples of this.
constexpr std::size_t kSmallBlockGrain = std::size_t{64} << 10;

std::size_t WholeBlock(std::size_t bytes) {
  const std::size_t grain = bytes >= kHugePageBytes ? kHugePageBytes : kSmallBlockGrain;
  return (bytes + grain - 1) / grain * grain;
}

// A kept block serves a request of at least this share of its size, so that a small image does not hold a large one.
constexpr std::size_t kMinUsedQuarters = 3;

struct Block {
  std::uint8_t* start;
  std::size_t bytes;
  std::uint64_t keptAtRead = 0;
  bool isWork = false;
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

  void DropWork() {
    std::vector<Block> dropped;
    {
      const std::lock_guard lock(m_mutex);
      for (const Block& block : m_kept) {
        if (block.isWork) {
          dropped.push_back(block);
          m_keptBytes -= block.bytes;
        }
      }
      std::erase_if(m_kept, [](const Block& block) { return block.isWork; });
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
  // A block of a huge page or more is aligned on one, which the system then gives where it can.
  static std::uint8_t* Map(std::size_t bytes) {
    if (bytes < kHugePageBytes) {
      void* const mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      return mapped == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapped);
    }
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
    if (const Block block = Pool().Take(WholeBlock(bytes)); block.start != nullptr) {
      return {block.start, [start = block.start, bytes = block.bytes](std::uint8_t*) {
                Pool().Give({.start = start, .bytes = bytes});
              }};
    }
  }
  return std::make_shared_for_overwrite<std::uint8_t[]>(bytes);
}

namespace {

// Before the room of a work array from the pool: the size of its block, whole.
constexpr std::size_t kWorkHeaderBytes = 64;

}  // namespace

void* AllocateWorkMemory(std::size_t bytes) {
  if (kPoolsLargeBuffers && bytes >= kLargeBufferBytes) {
    const Block block = Pool().Take(WholeBlock(bytes + kWorkHeaderBytes));
    if (block.start == nullptr) throw std::bad_alloc();
    std::memcpy(block.start, &block.bytes, sizeof block.bytes);
    return block.start + kWorkHeaderBytes;
  }
  return ::operator new(bytes);
}

void FreeWorkMemory(void* memory, std::size_t bytes) noexcept {
  if (memory == nullptr) return;
  if (kPoolsLargeBuffers && bytes >= kLargeBufferBytes) {
    Block block{.start = static_cast<std::uint8_t*>(memory) - kWorkHeaderBytes, .bytes = 0, .isWork = true};
    std::memcpy(&block.bytes, block.start, sizeof block.bytes);
    Pool().Give(block);
    return;
  }
  ::operator delete(memory);
}

PixelReuse::PixelReuse() { Pool().AddUser(); }
PixelReuse::PixelReuse(const PixelReuse&) : PixelReuse() {}
PixelReuse::~PixelReuse() { Pool().RemoveUser(); }
void PixelReuse::StartRead() { Pool().StartRead(); }
void PixelReuse::EndRead() { Pool().DropWork(); }

}  // namespace quorvex
