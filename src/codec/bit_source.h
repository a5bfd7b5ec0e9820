#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace quorvex::codec {

// Reads bit fields, most significant bit first, from bytes that outlive it.
class BitSource {
 public:
  explicit BitSource(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

  int available() const { return static_cast<int>(m_bytes.size()) * 8 - m_position; }
  int byteOffset() const { return m_position / 8; }
  int bitOffset() const { return m_position % 8; }

  // Nothing is read when numBits is outside 1 to 32 or more than are available.
  std::optional<int> readBits(int numBits);

 private:
  std::span<const uint8_t> m_bytes;
  int m_position = 0;
};

}  // namespace quorvex::codec
