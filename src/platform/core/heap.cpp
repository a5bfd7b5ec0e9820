#include "platform/core/heap.h"

#include <cstdlib>
#include <mutex>

namespace quorvex {

void KeepImageMemoryForReuse() {
  // The allocator adapts its limits to the largest block that it has seen freed, up to 32 MiB. This one is never
  // touched, so it takes no memory.
  constexpr std::size_t kLargeImageBytes = std::size_t{30} << 20;
  static std::once_flag once;
  std::call_once(once, [] {
    void* volatile block = std::malloc(kLargeImageBytes);
    std::free(block);
  });
}

}  // namespace quorvex
