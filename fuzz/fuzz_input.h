/*
 * Takes small integers off the front of a fuzzer's input, offers what remains as bytes, text or
 * modules, and runs a barcode reader on templates given as text. Byte and Word consume what they
 * return while the Rest views leave the position alone, so header fields are taken first.
 */
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "codec/bit_matrix.h"
#include "quorvex/barcode_reader.h"

namespace quorvex::fuzz {

// The bytes of one input, taken from the front. Past their end every value is 0.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : m_rest(data, size) {}

  int Byte() {
    if (m_rest.empty()) return 0;
    const int value = m_rest.front();
    m_rest = m_rest.subspan(1);
    return value;
  }
  // Signed, high byte first.
  int Word() {
    // Read in a statement of its own, because the operands of | have no fixed order of evaluation.
    const int high = Byte();
    return static_cast<std::int16_t>(high << 8 | Byte());
  }
  std::span<const std::uint8_t> Rest() const { return m_rest; }
  std::string_view RestAsText() const { return {reinterpret_cast<const char*>(m_rest.data()), m_rest.size()}; }

  // The rest as modules, row by row and eight to a byte.
  codec::BitMatrix RestAsModules(int width, int height) const {
    codec::BitMatrix modules(width, height);
    // Bits run on across row ends: at width 10, bit 10 is mask 0x20 of byte 1 and lands at (0, 1).
    for (int i = 0; i < width * height && i / 8 < std::ssize(m_rest); ++i) {
      if (m_rest[i / 8] & (0x80 >> (i % 8))) modules.set(i % width, i / width);
    }
    return modules;
  }

 private:
  std::span<const std::uint8_t> m_rest;
};

// A file that lives in memory.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view content) {
    if (write(m_descriptor, content.data(), content.size()) != std::ssize(content)) std::abort();
  }
  // A copy would close the same descriptor a second time.
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() { close(m_descriptor); }

  // Valid only while this object lives.
  std::string Path() const { return "/proc/self/fd/" + std::to_string(m_descriptor); }

 private:
  int m_descriptor = memfd_create("input", 0);
};

inline int LoadTemplate(qcr::CBarcodeReader& reader, std::string_view text) {
  char message[64];
  // The temporary file lives until the full expression ends, so its path holds throughout the
  // call.
  return reader.InitRuntimeSettingsWithFile(MemoryFile(text).Path().c_str(), qcr::CM_OVERWRITE, message,
                                            sizeof message);
}

inline void FetchResults(qcr::CBarcodeReader& reader) {
  qcr::tagTextResultArray* results = nullptr;
  reader.GetAllTextResults(&results);
  qcr::CBarcodeReader::FreeTextResults(&results);
}

}  // namespace quorvex::fuzz
