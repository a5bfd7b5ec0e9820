#include "platform/imaging/pixel_memory.h"

#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace quorvex {
namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// Smaller buffers are the C library's. It raises the size from which it maps blocks of its own, and the free memory
// that it keeps at the top of each thread's heap to twice that, to the largest such block that it has seen freed;
// blocks from here never raise them, so a thread that has read pictures keeps no more than a few megabytes of free
// heap once its readers are gone.
constexpr std::size_t kLargeBufferBytes = std::size_t{1} << 20;
// Between reads at most this much of kept work arrays stays: those of a picture of noise go back to the system.
constexpr std::size_t kMaxKeptWorkBytes = std::size_t{32} << 20;

// Larger requests fail as they would from the heap: no system maps them, and their sizes, rounded up to whole pages
// or multiplied in the rules below, would overflow.
constexpr std::size_t kMaxBlockBytes = std::size_t{1} << 60;

// Gives the free memory inside the C library's heaps back to the system. A heap gives back by itself only what lies
// free at its top; a small block that outlives a read pins the top above the room that the read's arrays took and
// freed, which then stays resident, in the heap of every thread that has read, and grows as the heap fragments. Only
// the C library can give it back, and the next reads fault in again what they use of it, so it is done whenever a
// reader goes and otherwise once in kReadsBetweenHeapTrims reads, or kReadsBetweenLargeHeapTrims when much is free.
// The free room counts also what a trim gave back below blocks that live on, so such a heap is trimmed at the shorter
// interval for good; the reads fault much of that room in again, which those trims give back.
void GiveBackFreeHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// Gives the free top of the calling thread's heap back to the system, which the trim above leaves alone in the heaps
// of threads. Such a heap shrinks by itself only when a block freed into its top leaves more free there than twice the
// largest block that the C library has mapped of its own and seen freed: at least kLargeBufferBytes (see PixelReuse),
// a few megabytes once OpenCV's own buffers have come and gone. Up to that much of what the reads freed stays resident
// in every thread that has read. Blocks below kLargeBufferBytes, which the C library takes from the heap, merge with
// the top when freed in the order taken; in rounds of twice as many blocks, one passes that size, and the C library
// gives back the top but for a small pad, with the page of the last block's head, the only page that is written to.
// Where the host has set a threshold higher than the rounds reach, the top merely stays.
void GiveBackHeapTop() {
#if defined(__GLIBC__)
  if constexpr (!kHeapIsTheCLibrarys) return;
  constexpr std::size_t kBlockBytes = kLargeBufferBytes - 4096;
  // The largest threshold that the C library sets by itself is 64 MiB.
  constexpr int kMaxBlocks = 64;
  static const auto kPageBytes = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  void* volatile blocks[kMaxBlocks];
  for (int count = 1; count <= kMaxBlocks; count *= 2) {
    for (int i = 0; i < count; ++i) blocks[i] = std::malloc(kBlockBytes);
    const auto lastHead = reinterpret_cast<std::uintptr_t>(blocks[count - 1]) / kPageBytes * kPageBytes;
    for (int i = 0; i < count; ++i) std::free(blocks[i]);
    unsigned char inMemory = 0;
    if (lastHead == 0 || mincore(reinterpret_cast<void*>(lastHead), 1, &inMemory) != 0 || (inMemory & 1) == 0) return;
  }
#endif
}

// The free room in the C library's heaps, or 0 where the C library does not tell it in a size_t (before version 2.33
// it tells it only in an int, which a large heap overflows), or under the sanitizers, whose heaps the C library's
// statistics do not describe and which it can fault walking: such heaps are trimmed at the longer interval only.
std::size_t FreeHeapBytes() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  if constexpr (!kHeapIsTheCLibrarys) return 0;
  return mallinfo2().fordblks;
#else
  return 0;
#endif
}

// Every block is whole huge pages, on which it lies where the system has them, so that a fresh one faults in one page
// per 2 MiB rather than per 4 KiB, and blocks of a few sizes serve requests of many.
std::size_t WholeBlock(std::size_t bytes) { return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes; }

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
// kept blocks first, which the images of the current picture are least likely to fit; but where a kept block is larger
// than asked for, up to twice, it serves instead, as its pages are in memory already. A block that a whole read has
// left unused goes back too, so that what is kept follows the pictures of the moment.
class BlockPool {
 public:
  // The block may be larger than asked for, and goes back to the pool whole.
  Block Take(std::size_t bytes) {
    std::vector<Block> dropped;
    std::size_t peakBefore = 0, raisedPeak = 0;
    {
      const std::lock_guard lock(m_mutex);
      const auto fits = [&](const Block& block) {
        return block.bytes >= bytes && 4 * bytes >= kMinUsedQuarters * block.bytes;
      };
      const auto takeKept = [&](std::vector<Block>::iterator kept) {
        const Block block = *kept;
        m_keptBytes -= block.bytes;
        m_inUseBytes += block.bytes;
        m_kept.erase(kept);
        return block;
      };
      if (const auto kept = std::ranges::find_if(m_kept, fits); kept != m_kept.end()) return takeKept(kept);
      if (m_keptBytes + m_inUseBytes + bytes > m_peakInUseBytes) {
        auto larger = m_kept.end();
        for (auto block = m_kept.begin(); block != m_kept.end(); ++block) {
          if (block->bytes >= bytes && block->bytes <= 2 * bytes &&
              (larger == m_kept.end() || block->bytes < larger->bytes)) {
            larger = block;
          }
        }
        if (larger != m_kept.end()) return takeKept(larger);
      }
      peakBefore = m_peakInUseBytes;
      m_inUseBytes += bytes;
      m_peakInUseBytes = std::max(m_peakInUseBytes, m_inUseBytes);
      raisedPeak = m_peakInUseBytes;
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
      // A block that could not be had was never in use: the peak that it raised would let kept blocks pile up.
      const std::lock_guard lock(m_mutex);
      m_inUseBytes -= bytes;
      if (m_peakInUseBytes == raisedPeak) m_peakInUseBytes = std::max(peakBefore, m_inUseBytes);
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
      DropUnused(dropped);
    }
    for (const Block& block : dropped) munmap(block.start, block.bytes);
  }

  // Gives back at once what the next read's start would: a service that waits between pictures holds only what the
  // last read freed. Keeps of the work blocks the smallest, up to kMaxKeptWorkBytes together.
  void EndRead() {
    std::vector<Block> dropped;
    std::uint64_t sinceTrim = 0;
    {
      const std::lock_guard lock(m_mutex);
      sinceTrim = ++m_endedReads - m_lastTrimRead;
      DropUnused(dropped, 1);
      std::vector<Block> stay, work;
      for (const Block& block : m_kept) (block.isWork ? work : stay).push_back(block);
      std::ranges::stable_sort(work, {}, &Block::bytes);
      std::size_t total = 0;
      for (const Block& block : work) {
        if (total + block.bytes <= kMaxKeptWorkBytes) {
          total += block.bytes;
          stay.push_back(block);
        } else {
          dropped.push_back(block);
          m_keptBytes -= block.bytes;
        }
      }
      m_kept.swap(stay);
    }
    for (const Block& block : dropped) munmap(block.start, block.bytes);
    if (sinceTrim >= kReadsBetweenHeapTrims ||
        (sinceTrim >= kReadsBetweenLargeHeapTrims && FreeHeapBytes() > kLargeFreeHeapBytes)) {
      TrimHeap();
    }
  }

  void AddUser() {
    const std::lock_guard lock(m_mutex);
    ++m_users;
  }

  // Trims the heaps whenever a reader goes, not only the last: what its thread's heap holds of it can lie below a
  // block that lives until the thread ends, and once that is freed too it has all become the top of that heap, which
  // no trim reaches.
  void RemoveUser() {
    std::vector<Block> dropped;
    {
      const std::lock_guard lock(m_mutex);
      if (--m_users == 0) {
        dropped.swap(m_kept);
        m_keptBytes = 0;
        m_peakInUseBytes = m_inUseBytes;
      }
    }
    for (const Block& block : dropped) munmap(block.start, block.bytes);
    GiveBackHeapTop();
    TrimHeap();
  }

 private:
  // Moves to `dropped` the kept blocks given back before the start of the read before the last to start, or with
  // `ahead` = 1 before the start of the last, that no read has taken since: with `ahead` = 1, what the next read's
  // start will drop.
  void DropUnused(std::vector<Block>& dropped, std::uint64_t ahead = 0) {
    const auto unused = [&](const Block& block) { return block.keptAtRead + 1 < m_reads + ahead; };
    for (const Block& block : m_kept) {
      if (unused(block)) {
        dropped.push_back(block);
        m_keptBytes -= block.bytes;
      }
    }
    std::erase_if(m_kept, unused);
  }

  void TrimHeap() {
    {
      const std::lock_guard lock(m_mutex);
      m_lastTrimRead = m_endedReads;
    }
    GiveBackFreeHeap();
  }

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
  std::uint64_t m_endedReads = 0;
  std::uint64_t m_lastTrimRead = 0;
};

// Never destroyed: images may outlive every static object.
BlockPool& Pool() {
  static auto* const pool = new BlockPool;
  return *pool;
}

}  // namespace

std::shared_ptr<std::uint8_t[]> AllocatePixels(std::size_t bytes) {
  // The heap's own way of sizing its block would overflow too, and give less than asked for.
  if (bytes > kMaxBlockBytes) throw std::bad_alloc();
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
    if (bytes > kMaxBlockBytes) throw std::bad_alloc();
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

PixelReuse::PixelReuse() {
  // Freeing one untouched block of the size from which the pool takes over, before the first read, lets the C library
  // keep freed blocks below that size from the first read on, as it does after the first read in any case; a limit
  // that the host has set with mallopt stays in force.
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
void PixelReuse::EndRead() { Pool().EndRead(); }

}  // namespace quorvex
