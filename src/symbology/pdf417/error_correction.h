// Reed-Solomon correction of errors and erasures over a prime field: 929 elements for PDF417 and MicroPDF417
// (ISO/IEC 15438, annex L), 113 for DotCode.
#pragma once

#include <optional>
#include <span>

#include "symbology/pdf417/codeword_decoder.h"

namespace quorvex::codec::pdf417 {

enum class SymbolKind { Pdf417, MicroPdf417, DotCode };

// What a symbol is sought as. CC-B and CC-C begin with the linkage codeword; CC-A has sizes and a coding of its own.
enum class CompositeRole { None, TypeA, TypeBOrC };

class ErrorCorrection {
 public:
  // MicroPDF417 and DotCode, whose symbols are short, keep two or three check words back to detect a wrong correction.
  explicit ErrorCorrection(SymbolKind kind) : m_kind(kind) {}

  // Corrects `received`, data first and check words last, and returns the number of corrected positions, erasures
  // included. A corrected entry loses its pattern. On failure the values are as they were.
  std::optional<int> decode(CodewordList& received, int checkWordCount, std::span<const int> erasures) const;

 private:
  SymbolKind m_kind;
};

}  // namespace quorvex::codec::pdf417
