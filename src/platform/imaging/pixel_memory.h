#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace quorvex {

// The pixels of an image, uninitialised. Buffers of 1 MiB and more are blocks mapped by the library, on huge pages
// where the system has them, so that a fresh one faults in one page per 2 MiB rather than per 4 KiB; while a
// PixelReuse lives a freed one is kept for the next image of its size: a read makes many images of the same few sizes,
// and faulting their pages in again used to cost a sixth of it.
std::shared_ptr<std::uint8_t[]> AllocatePixels(std::size_t bytes);

// Room for a large work array, such as the runs, contours and lines of a whole image, from the same blocks as large
// pixel buffers, of which what the next read may reuse is kept; smaller room comes from the heap. Freed with the same
// `bytes`. The C library would map such room afresh, and on freeing it raise the size below which it serves requests
// from its heap, and the free memory that it keeps at the top of each thread's heap to twice that: tens of megabytes
// for every thread that has read a picture, long after its readers are gone.
void* AllocateWorkMemory(std::size_t bytes);
void FreeWorkMemory(void* memory, std::size_t bytes) noexcept;

template <class T>
struct WorkAllocator {
  using value_type = T;
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  WorkAllocator() = default;
  template <class U>
  explicit(false) WorkAllocator(const WorkAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateWorkMemory(count * sizeof(T)));
  }
  void deallocate(T* memory, std::size_t count) noexcept { FreeWorkMemory(memory, count * sizeof(T)); }

  friend bool operator==(WorkAllocator, WorkAllocator) noexcept { return true; }
};

template <class T>
using WorkVector = std::vector<T, WorkAllocator<T>>;

// An array of `count` uninitialised elements of a trivial type in work memory.
template <class T>
class WorkArray {
 public:
  WorkArray() = default;
  explicit WorkArray(std::size_t count) : m_elements(WorkAllocator<T>().allocate(count), Deleter{count}) {}

  T* get() const { return m_elements.get(); }
  T& operator[](std::size_t index) const { return m_elements[index]; }

 private:
  struct Deleter {
    std::size_t count = 0;
    void operator()(T* elements) const noexcept { WorkAllocator<T>().deallocate(elements, count); }
  };
  std::unique_ptr<T[], Deleter> m_elements;
};

// Freed large buffers are kept while at least one of these lives; when the last one goes, the kept buffers go back to
// the system, and so does every buffer freed after that. Whenever one goes, the free memory that the reads left in the
// C library's heaps goes back too, also the free top of the heap of the thread that it goes on. Each reader holds one.
class PixelReuse {
 public:
  PixelReuse();
  PixelReuse(const PixelReuse&);
  PixelReuse& operator=(const PixelReuse&) { return *this; }
  ~PixelReuse();
  // Gives back what the read before this one left unused.
  static void StartRead();
  // Gives back the kept work arrays beyond a few tens of megabytes, the largest first, and once in
  // kReadsBetweenHeapTrims reads, or kReadsBetweenLargeHeapTrims when much of it is free, the free memory in the C
  // library's heaps.
  static void EndRead();
};

// The address sanitizer watches over the C library's heap only, so it gets every buffer from there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPoolsLargeBuffers = false;
#elif defined(__has_feature)
inline constexpr bool kPoolsLargeBuffers = !__has_feature(address_sanitizer);
#else
inline constexpr bool kPoolsLargeBuffers = true;
#endif

// Under the sanitizers, and without the GNU C library, the heap is not the GNU C library's own: the sanitizers keep
// freed blocks resident a while, whatever that library would do.
#if !defined(__GLIBC__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kHeapIsTheCLibrarys = false;
#elif defined(__has_feature)
inline constexpr bool kHeapIsTheCLibrarys = !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer);
#else
inline constexpr bool kHeapIsTheCLibrarys = true;
#endif

// How often the reads in a process hand the free memory in the C library's heaps back to the system: the reads after
// it fault in again what they use of it, at most a few tens of megabytes. Heaps with more free memory than
// kLargeFreeHeapBytes, which a process of small pictures never has, are trimmed more often.
inline constexpr int kReadsBetweenHeapTrims = 64;
inline constexpr int kReadsBetweenLargeHeapTrims = 8;
inline constexpr std::size_t kLargeFreeHeapBytes = std::size_t{16} << 20;

// What is kept for reuse, at most: a 12-megapixel photograph's images fit.
inline constexpr std::size_t kMaxKeptPixelBytes = std::size_t{192} << 20;

}  // namespace quorvex
