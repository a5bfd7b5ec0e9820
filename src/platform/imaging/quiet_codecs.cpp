#include "platform/imaging/quiet_codecs.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace quorvex {
namespace {

std::mutex usersMutex;
int users = 0;
std::atomic<FILE*> hostStream{nullptr};
thread_local int quietDepth = 0;

ssize_t WriteUnlessQuiet(void*, const char* text, std::size_t size) {
  return static_cast<ssize_t>(quietDepth > 0 ? size : std::fwrite(text, 1, size, hostStream));
}

// Never closed: another thread may still be writing to it when the host's stream comes back.
FILE* FilterStream() {
  static FILE* const filter = [] {
    FILE* stream = fopencookie(nullptr, "w", {.write = WriteUnlessQuiet});
    if (stream) {
      std::setvbuf(stream, nullptr, _IONBF, 0);
      stream->_fileno = STDERR_FILENO;  // for hosts that ask fileno(stderr)
    }
    return stream;
  }();
  return filter;
}

}  // namespace

QuietCodecs::QuietCodecs() {
  ++quietDepth;
  const std::lock_guard lock(usersMutex);
  if (users++ > 0 || !FilterStream() || stderr == FilterStream()) return;
  hostStream = stderr;
  stderr = FilterStream();
}

QuietCodecs::~QuietCodecs() {
  --quietDepth;
  const std::lock_guard lock(usersMutex);
  if (--users == 0 && stderr == FilterStream()) stderr = hostStream;
}

}  // namespace quorvex
