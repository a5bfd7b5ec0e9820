#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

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

// Reads fields from a list of bits in turn, in either bit order. Bits past the end read as 0.
class BitReader {
 public:
  explicit BitReader(std::vector<bool> bits, size_t position = 0) : m_bits(std::move(bits)), m_position(position) {}

  size_t position() const { return m_position; }
  void seek(size_t position) { m_position = position; }
  bool hasBits(size_t count) const { return m_position + count <= m_bits.size(); }
  // True once a field has reached into a byte that the bits, padded to whole bytes, do not have.
  bool hasReadPastLastByte() const { return (m_position + 7) / 8 > (m_bits.size() + 7) / 8; }

  // The first bit read is the highest.
  int readHighFirst(int count) {
    int value = 0;
    while (count-- > 0) value = value << 1 | nextBit();
    return value;
  }
  // The first bit read is the lowest.
  int readLowFirst(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) value |= nextBit() << i;
    return value;
  }

 private:
  int nextBit() { return m_position++ < m_bits.size() && m_bits[m_position - 1]; }

  std::vector<bool> m_bits;
  size_t m_position;
};

}  // namespace quorvex::codec
