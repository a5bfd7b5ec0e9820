#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvex {

// A file that the caller names, opened once and read with a bound. Only regular files are opened: a FIFO, a device or
// a directory could block the reader or never end.
class InputFile {
 public:
  explicit InputFile(const char* path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  bool IsOpen() const { return m_descriptor >= 0; }
  std::uint64_t Size() const { return m_size; }

  // The first `count` bytes, or fewer where the file ends sooner.
  std::vector<std::uint8_t> ReadStart(std::size_t count) const;

 private:
  int m_descriptor = -1;
  std::uint64_t m_size = 0;
};

}  // namespace quorvex
