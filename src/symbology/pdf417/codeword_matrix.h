// From the readings on all image rows to the message: voting, error correction and parsing.
#pragma once

#include <optional>

#include "codec/decoder_result.h"
#include "symbology/pdf417/barcode_value.h"
#include "symbology/pdf417/detection_result.h"
#include "symbology/pdf417/stop_condition.h"

namespace quorvex::codec::pdf417 {

// By symbol row, then by column as in the detection result.
using BarcodeMatrix = std::vector<std::vector<BarcodeValue>>;

// Numbers the rows of the detection result and lets each reading vote in its cell.
BarcodeMatrix createBarcodeMatrix(DetectionResult& detection, const StopCondition& stop);

// Whether a symbol that did not decode lies upside down: the row numbers its left row indicators carry, or the right
// ones when the left were not read, grow towards the top. False when neither side was read.
bool AreRowsReversed(const DetectionResult& detection);

// A symbol carries 2 << level check words, at a level from 0 to this.
inline constexpr int kMaxErrorCorrectionLevel = 8;

struct SymbolParameters {
  SymbolKind kind = SymbolKind::Pdf417;
  int checkWordCount = 0;
  CompositeRole composite = CompositeRole::None;
};

// Corrects the codewords in place and parses them. `erasures` are the positions of those that could not be read.
// One function serves PDF417 and MicroPDF417 alike, told apart by `symbol.kind`, and takes the count of check words
// rather than a PDF417 level, so a PDF417 caller passes 2 << level. Only PDF417 has a length descriptor to check.
std::optional<DecoderResult> decodeCodewords(CodewordList& codewords, std::span<const int> erasures,
                                             const SymbolParameters& symbol);

struct DecodedSymbol {
  DecoderResult message;
  CodewordList codewords;  // Corrected, row after row.
  BarcodeMatrix votes;
};

// For PDF417 and MicroPDF417 alike.
std::optional<DecodedSymbol> DecodeCodewordMatrix(DetectionResult& detection, const StopCondition& stop);

// Whether the PDF417 length descriptor's cell is checked against the size of the symbol first. Votes scanned from the
// image are; votes that a caller gathered otherwise are taken as they stand.
enum class LengthDescriptor { CheckedAgainstLayout, AsVoted };

// Elects and decodes the codewords of votes that are already in their cells (`DecodePDF417CodewordMatrix`). Of the
// detection only its layout is read: kind, rows, columns, centre column, check words and composite role. Nothing when
// the votes do not fill that layout. The votes move into a decoded symbol and stay where they are otherwise.
std::optional<DecodedSymbol> DecodeVoteMatrix(BarcodeMatrix& votes, const DetectionResult& detection,
                                              const StopCondition& stop,
                                              LengthDescriptor descriptor = LengthDescriptor::CheckedAgainstLayout);

}  // namespace quorvex::codec::pdf417
