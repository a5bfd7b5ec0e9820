#include "codec/bit_array.h"

#include <algorithm>

namespace quorvex::codec {
namespace {

uint32_t ReverseBits(uint32_t word) {
  word = ((word >> 1) & 0x55555555) | ((word & 0x55555555) << 1);
  word = ((word >> 2) & 0x33333333) | ((word & 0x33333333) << 2);
  word = ((word >> 4) & 0x0F0F0F0F) | ((word & 0x0F0F0F0F) << 4);
  word = ((word >> 8) & 0x00FF00FF) | ((word & 0x00FF00FF) << 8);
  return (word >> 16) | (word << 16);
}

}  // namespace

// A negative size is taken as 0, an empty row, so that the size never disagrees with the words held.
BitArray::BitArray(int size) : m_size(std::max(size, 0)), m_words((m_size + 31) / 32) {}

void BitArray::clear() { std::ranges::fill(m_words, 0); }

void BitArray::reverse() {
  std::ranges::reverse(m_words);
  std::ranges::transform(m_words, m_words.begin(), ReverseBits);

  // The padding has come to the front: shift it out.
  const int padding = static_cast<int>(m_words.size()) * 32 - m_size;
  if (padding == 0) return;
  for (size_t i = 0; i < m_words.size(); ++i) {
    const uint32_t next = i + 1 < m_words.size() ? m_words[i + 1] : 0;
    m_words[i] = (m_words[i] >> padding) | (next << (32 - padding));
  }
}

}  // namespace quorvex::codec
