#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quorvex::codec {

// One row of modules, packed 32 to a word with bit 0 first. Indexes are not checked. A value, like the matrix whose
// rows it holds: each user owns its rows, so nothing is shared that a reference would have to keep alive.
class BitArray {
 public:
  BitArray() = default;
  explicit BitArray(int size);

  int getSize() const { return m_size; }
  bool get(int i) const { return (m_words[i >> 5] >> (i & 31)) & 1; }
  void set(int i) { m_words[i >> 5] |= uint32_t{1} << (i & 31); }
  void clear();
  void reverse();

  std::span<uint32_t> words() { return m_words; }
  std::span<const uint32_t> words() const { return m_words; }

  bool operator==(const BitArray&) const = default;

 private:
  int m_size = 0;
  std::vector<uint32_t> m_words;  // a plain vector of zeroed words in place of `NewUIntArray`
};

}  // namespace quorvex::codec
