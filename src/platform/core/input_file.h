#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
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

  // The whole file, in memory that is not cleared first since the file fills it; fewer bytes where the file has
  // shrunk since it was opened.
  struct Contents {
    std::unique_ptr<std::uint8_t[]> memory;
    std::size_t size = 0;

    std::span<const std::uint8_t> Bytes() const { return {memory.get(), size}; }
  };
  Contents ReadAll() const;

 private:
  // Fills `bytes` from the start of the file as far as it reaches; returns how many bytes were read.
  std::size_t ReadInto(std::span<std::uint8_t> bytes) const;

  int m_descriptor = -1;
  std::uint64_t m_size = 0;
};

}  // namespace quorvex
