/*
 * Builds each field from pieces that end at a byte boundary or at the field's end.
 */
#include "codec/bit_source.h"

#include <algorithm>

namespace quorvex::codec {

std::optional<int> BitSource::readBits(int numBits) {
  if (numBits < 1 || numBits > 32 || numBits > available()) return std::nullopt;
  uint32_t value = 0;
  while (numBits > 0) {
    // With 3 bits of a byte already read, a 7-bit field takes its last 5 here, then the next
    // byte's top 2.
    const int unread = 8 - bitOffset();
    const int taken = std::min(numBits, unread);
    value = (value << taken) | ((m_bytes[byteOffset()] >> (unread - taken)) & ((1u << taken) - 1));
    m_position += taken;
    numBits -= taken;
  }
  return static_cast<int>(value);
}

}  // namespace quorvex::codec
