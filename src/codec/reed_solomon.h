#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "codec/galois_field.h"

namespace quorvex::codec {

class ReedSolomonDecoder {
 public:
  explicit ReedSolomonDecoder(const GenericGF& field) : m_field(field) {}

  // Corrects a block in place: data codewords first, the twoS check codewords last. After a correction errorCount
  // receives the number of corrected codewords; a block without errors leaves it as the caller set it. False, with
  // the block unchanged, when it is beyond repair or its correction would give no codeword.
  bool decode(std::span<int> received, int twoS, int* errorCount = nullptr) const;

 private:
  const GenericGF& m_field;
};

// Corrects the data codewords of a block of bytes and returns the number of errors in the whole block.
// The check codewords keep their received values.
std::optional<int> CorrectCodewordErrors(const GenericGF& field, std::span<uint8_t> block, int dataCodewordCount);

}  // namespace quorvex::codec
