// From the dots of a DotCode symbol to its text (AIM DotCode).
#pragma once

#include <optional>
#include <span>

#include "codec/bit_matrix.h"
#include "codec/decoder_result.h"
#include "symbology/pdf417/codeword_decoder.h"

namespace quorvex::codec::dotcode {

// A value of 0 to 112 (the mask for the first entry), -1 for dots that are no codeword, and the dots as read.
using DotCodeCodeword = pdf417::CodewordEntry;
using DotCodeCodewords = pdf417::CodewordList;

// Which ways a symbol is read: as printed, mirrored, or mirrored when it fails as printed.
enum class DotCodeMirrorMode { Normal = 0, Mirror = 1, Both = 2 };

// The frame in which the dots are read: columns C odd and rows R even. Frame column a and row b are the module
// (a, b), (W-1-a, H-1-b), (b, H-1-a) or (W-1-b, a) of a matrix of W x H modules.
enum class DotCodeOrientation { Upright = 0, Turned180 = 1, TurnedLeft = 2, TurnedRight = 3 };

// How the entries of a codeword list divide: the mask at 0, data from 1 to lastData, check codewords to lastIndex.
struct DotCodeLayout {
  int lastIndex = -1;
  int lastData = -1;
  int checkCount = 0;
};

class DotCodeDecoder {
 public:
  explicit DotCodeDecoder(DotCodeMirrorMode mirrorMode = DotCodeMirrorMode::Both) : m_mirrorMode(mirrorMode) {}

  // One decoder may read any number of matrices in turn; a set bit is a dot.
  std::optional<DecoderResult> Decode(const BitMatrix& modules);

  int mask() const { return m_mask; }
  DotCodeOrientation orientation() const { return m_orientation; }
  const DotCodeLayout& layout() const { return m_layout; }

  static DotCodeOrientation ChooseReadingOrientation(const BitMatrix& modules);
  // Empty when the sides have the same parity, or one is shorter than 5.
  static DotCodeCodewords ExtractCodewords(const BitMatrix& modules, DotCodeOrientation orientation, bool mirrored);
  static DotCodeLayout LayoutOf(int entryCount);
  // Corrects in place; the number of corrected codewords, or nothing.
  static std::optional<int> CorrectErrors(DotCodeCodewords& codewords, int dataEntries);
  // Removes the mask from corrected codewords, in place, and decodes their data.
  std::optional<DecoderResult> DecodeCorrected(DotCodeCodewords& codewords);

 private:
  DotCodeMirrorMode m_mirrorMode;
  int m_mask = 0;
  DotCodeOrientation m_orientation = DotCodeOrientation::Upright;
  DotCodeLayout m_layout;
};

// The text of corrected and unmasked codewords whose data end before `dataEnd`; nothing for an invalid sequence or
// an empty text.
std::optional<DecoderResult> DecodeDotCodeHighLevel(std::span<const DotCodeCodeword> codewords, int dataEnd);

}  // namespace quorvex::codec::dotcode
