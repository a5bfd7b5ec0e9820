/*
 * Opens a regular file and reads it from its start into memory. The constructor settles descriptor
 * and size; both public reads go through ReadInto and yield nothing when the file is not open.
 */
#include "platform/core/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorvex {

// Without O_NONBLOCK opening a FIFO would wait for a writer.
InputFile::InputFile(const char* path) {
  if (!path) return;
  m_descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat status {};
  // Checking the descriptor, not the path, judges the very file that was opened.
  if (m_descriptor >= 0 && fstat(m_descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
    m_size = static_cast<std::uint64_t>(status.st_size);
    return;
  }
  if (m_descriptor >= 0) close(m_descriptor);
  m_descriptor = -1;
}

InputFile::~InputFile() {
  if (m_descriptor >= 0) close(m_descriptor);
}

std::size_t InputFile::ReadInto(std::span<std::uint8_t> bytes) const {
  std::size_t done = 0;
  while (IsOpen() && done < bytes.size()) {
    // pread may return less than asked, hence the loop; its explicit offset leaves the file
    // position alone, so each read starts at byte 0.
    const ssize_t got = pread(m_descriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::vector<std::uint8_t> InputFile::ReadStart(std::size_t count) const {
  std::vector<std::uint8_t> bytes(IsOpen() ? count : 0);
  // Cuts off the zeroed tail that the file did not fill.
  bytes.resize(ReadInto(bytes));
  return bytes;
}

InputFile::Contents InputFile::ReadAll() const {
  const std::size_t size = IsOpen() ? static_cast<std::size_t>(m_size) : 0;
  Contents contents{.memory = std::make_unique_for_overwrite<std::uint8_t[]>(size)};
  contents.size = ReadInto({contents.memory.get(), size});
  return contents;
}

}  // namespace quorvex
