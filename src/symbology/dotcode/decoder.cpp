/*
 * Turns a matrix of modules into text: it chooses how the symbol lies, reads the dots column by
 * column, looks up their codewords, corrects them and takes the mask off the data. Decode runs
 * these steps in order and leaves orientation, layout and mask in members for the accessors; the
 * static steps keep no state. A dot pattern that is no codeword travels as value -1 and becomes an
 * erasure. Correction has to come before unmasking, because the check codewords cover the mask
 * entry and the data as masked.
 */
#include "symbology/dotcode/decoder.h"

#include <algorithm>
#include <vector>

#include "symbology/dotcode/codeword_patterns.h"
#include "symbology/pdf417/error_correction.h"

namespace quorvex::codec::dotcode {
namespace {

constexpr int kMinSide = 5;
constexpr int kMaskBits = 2;
constexpr int kCodewordBits = 9;
constexpr int kLargestMask = 3;
// A block of the Reed-Solomon code holds at most this many entries, one less than the field has elements.
constexpr int kBlockEntries = kCodewordValues - 1;
// Two check codewords of each block are kept back to see a wrong correction.
constexpr int kErasureMargin = 2;

struct Frame {
  int columns = 0;  // odd
  int rows = 0;     // even
};

// A readable symbol has one even side, and that side gives the rows: matrices of 20 x 15 and of 15
// x 20 modules both give 15 columns and 20 rows.
Frame FrameOf(const BitMatrix& modules) {
  const int width = modules.getWidth();
  const int height = modules.getHeight();
  return height % 2 == 0 ? Frame{width, height} : Frame{height, width};
}

bool GetOrientedBit(const BitMatrix& modules, DotCodeOrientation orientation, int column, int row) {
  const int right = modules.getWidth() - 1;
  const int bottom = modules.getHeight() - 1;
  switch (orientation) {
    case DotCodeOrientation::Upright:
      return modules.get(column, row);
    case DotCodeOrientation::Turned180:
      return modules.get(right - column, bottom - row);
    case DotCodeOrientation::TurnedLeft:
      return modules.get(row, bottom - column);
    case DotCodeOrientation::TurnedRight:
      return modules.get(right - row, column);
  }
  return false;
}

// Dots at even places less dots at odd places along one row (or column) of the matrix.
int EvenSurplus(const BitMatrix& modules, int line, bool alongRow) {
  const int length = alongRow ? modules.getWidth() : modules.getHeight();
  int surplus = 0;
  for (int i = 0; i < length; ++i) {
    if (alongRow ? modules.get(i, line) : modules.get(line, i)) surplus += i % 2 == 0 ? 1 : -1;
  }
  return surplus;
}

// The rows [first, end) that column `column` of the frame holds dots in, every second one; the corners are read last.
std::pair<int, int> RowsOfColumn(int column, const Frame& frame) {
  // Rows 0 and frame.rows - 2 of this column are corner dots, left for the end of ReadDots. In a
  // frame of 5 x 6 the columns give 1, 2, 3, 2 and 2 dots, and the five corners make 15, half of
  // the 30 places.
  if (column == 0) return {2, frame.rows - 2};
  if (column == 1 || column == frame.columns - 2) return {1, frame.rows - 1};
  if (column == frame.columns - 1) return {2, frame.rows};
  return {column % 2, frame.rows};
}

std::vector<bool> ReadDots(const BitMatrix& modules, DotCodeOrientation orientation, bool mirrored) {
  const Frame frame = FrameOf(modules);
  const auto read = [&](int column, int row) {
    // The number of frame columns is odd, so a mirrored column keeps its parity and still falls on
    // places that can hold dots.
    return GetOrientedBit(modules, orientation, mirrored ? frame.columns - 1 - column : column, row);
  };
  std::vector<bool> dots;
  dots.reserve(static_cast<size_t>(frame.columns) * frame.rows / 2);
  for (int column = 0; column < frame.columns; ++column) {
    const auto [first, end] = RowsOfColumn(column, frame);
    for (int row = first; row < end; row += 2) dots.push_back(read(column, row));
  }
  const int lastColumn = frame.columns - 1;
  const int lastRow = frame.rows - 1;
  // The order of these five matters: they are the last bits of the list, and a swap would change
  // the last codeword wherever it reaches into them.
  for (const auto& [column, row] :
       {std::pair{0, lastRow - 1}, {lastColumn - 1, lastRow}, {1, lastRow}, {lastColumn, 0}, {0, 0}}) {
    dots.push_back(read(column, row));
  }
  return dots;
}

int ReadBits(const std::vector<bool>& dots, size_t first, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) value = value << 1 | static_cast<int>(dots[first + i]);
  return value;
}

int ValueOfPattern(int pattern) {
  // The place in the table is the value. A pattern found nowhere gives -1, which CorrectBlock
  // takes as an erasure.
  const auto* found = std::ranges::find(DotCodeCodewordPatterns, pattern);
  return found == DotCodeCodewordPatterns.end() ? -1 : static_cast<int>(found - DotCodeCodewordPatterns.begin());
}

// Corrects one block, whose first dataEntries entries are data and whose others are check
// codewords. Unknown values become 0 and their places go to the corrector, so the list is changed
// even when nothing is returned.
std::optional<int> CorrectBlock(DotCodeCodewords& codewords, int dataEntries) {
  std::vector<int> erasures;
  for (int i = 0; i < static_cast<int>(codewords.size()); ++i) {
    if (codewords[i].value >= 0) continue;
    codewords[i].value = 0;
    erasures.push_back(i);
  }
  const int checkCount = static_cast<int>(codewords.size()) - dataEntries;
  // With 7 check codewords, 5 erasures are tried and 6 are refused.
  if (static_cast<int>(erasures.size()) > checkCount - kErasureMargin) return std::nullopt;
  return pdf417::ErrorCorrection(pdf417::SymbolKind::DotCode).decode(codewords, checkCount, erasures);
}

struct Block {
  int dataEntries = 0;
  DotCodeCodewords codewords;
};

// Entry i of block k stands at k + i * blocks in the list; the mask entry leads the data of block 0.
std::vector<Block> SplitIntoBlocks(const DotCodeCodewords& codewords, int dataEntries) {
  const int entries = static_cast<int>(codewords.size());
  const int blocks = (entries + kBlockEntries - 1) / kBlockEntries;
  std::vector<Block> split(blocks);
  for (int k = 0; k < blocks; ++k) {
    // This is (dataEntries - k) / blocks, rounded up. Of 113 entries 74 are data: block 0 takes 57
    // entries and block 1 takes 56, each with 37 data entries.
    split[k].dataEntries = (dataEntries - 1 + blocks - k) / blocks;
    const int total = (entries - 1 + blocks - k) / blocks;
    for (int i = 0; i < total; ++i) split[k].codewords.push_back(codewords[k + i * blocks]);
  }
  return split;
}

// Each codeword after the first data codeword was raised by a multiple of the mask's step.
void RemoveMask(DotCodeCodewords& codewords, int mask, int lastData) {
  constexpr int kSteps[] = {0, 3, 7, 17};
  const int step = kSteps[mask];
  if (step == 0) return;
  // The first data codeword has the multiple 0, so the loop starts at 2. A remainder can be
  // negative in C++: with mask 1, a value of 1 at index 3 gives 1 - 6 = -5, and so 108.
  for (int i = 2; i <= lastData; ++i) {
    const int value = (codewords[i].value - (i - 1) * step) % kCodewordValues;
    codewords[i].value = value < 0 ? value + kCodewordValues : value;
  }
}

}  // namespace

// Row 0 of the frame has its dots at even columns and the last row at odd ones, so the true first
// row has the larger surplus. With an even width the outer columns are compared instead. A tie
// gives Upright or TurnedLeft. Mirroring keeps the parity of columns, so Decode can use the same
// orientation for both attempts.
DotCodeOrientation DotCodeDecoder::ChooseReadingOrientation(const BitMatrix& modules) {
  const bool evenHeight = modules.getHeight() % 2 == 0;
  const int last = (evenHeight ? modules.getHeight() : modules.getWidth()) - 1;
  const int first = EvenSurplus(modules, 0, evenHeight);
  const int opposite = EvenSurplus(modules, last, evenHeight);
  if (evenHeight) return first < opposite ? DotCodeOrientation::Turned180 : DotCodeOrientation::Upright;
  return first < opposite ? DotCodeOrientation::TurnedRight : DotCodeOrientation::TurnedLeft;
}

// 17 entries give 7 check codewords: data stand at 1 to 9, check codewords at 10 to 16. Very short
// lists make lastData negative (2 entries give -1), which has to be tested before the layout is
// used.
DotCodeLayout DotCodeDecoder::LayoutOf(int entryCount) {
  const int checkCount = entryCount / 3 + 2;
  return {entryCount - 1, entryCount - 1 - checkCount, checkCount};
}

DotCodeCodewords DotCodeDecoder::ExtractCodewords(const BitMatrix& modules, DotCodeOrientation orientation,
                                                  bool mirrored) {
  if ((modules.getWidth() + modules.getHeight()) % 2 == 0) return {};
  if (modules.getWidth() < kMinSide || modules.getHeight() < kMinSide) return {};
  const std::vector<bool> dots = ReadDots(modules, orientation, mirrored);
  // The corner dots complete a last codeword or are left over; no symbol has a multiple of 3 entries.
  int entries = 1 + static_cast<int>(dots.size() - kMaskBits) / kCodewordBits;
  // For 11 x 14 modules, 77 dots give 1 + 75 / 9 = 9 entries, a multiple of 3, so 8 are kept.
  if (entries % 3 == 0) --entries;

  DotCodeCodewords codewords;
  codewords.reserve(entries);
  const int mask = ReadBits(dots, 0, kMaskBits);
  // Two bits are at most 3, so the mask entry is never an erasure; a misread one is left to the
  // correction.
  codewords.push_back({mask, mask});
  for (int i = 1; i < entries; ++i) {
    const int pattern = ReadBits(dots, kMaskBits + static_cast<size_t>(i - 1) * kCodewordBits, kCodewordBits);
    codewords.push_back({ValueOfPattern(pattern), pattern});
  }
  return codewords;
}

std::optional<int> DotCodeDecoder::CorrectErrors(DotCodeCodewords& codewords, int dataEntries) {
  if (codewords.size() <= kBlockEntries) return CorrectBlock(codewords, dataEntries);
  const int blocks = (static_cast<int>(codewords.size()) + kBlockEntries - 1) / kBlockEntries;
  int corrected = 0;
  std::vector<Block> split = SplitIntoBlocks(codewords, dataEntries);
  for (int k = 0; k < blocks; ++k) {
    const auto errors = CorrectBlock(split[k].codewords, split[k].dataEntries);
    if (!errors) return std::nullopt;
    corrected += *errors;
  }
  for (int k = 0; k < blocks; ++k) {
    // Several blocks are corrected as copies and only their data come back, so the check codewords
    // in the list stay as read.
    for (int i = 0; i < split[k].dataEntries; ++i) codewords[k + i * blocks] = split[k].codewords[i];
  }
  return corrected;
}

std::optional<DecoderResult> DotCodeDecoder::DecodeCorrected(DotCodeCodewords& codewords) {
  // Worked out again from the list given, since this method can be called without Decode.
  m_layout = LayoutOf(static_cast<int>(codewords.size()));
  if (codewords.empty() || m_layout.lastData < 0) return std::nullopt;
  // A mask entry corrected to a value beyond the four masks is a wrong correction: unmasked with the largest step,
  // its data would give a wrong text, so the symbol gives none.
  m_mask = codewords[0].value;
  if (m_mask < 0 || m_mask > kLargestMask) return std::nullopt;
  RemoveMask(codewords, m_mask, m_layout.lastData);
  return DecodeDotCodeHighLevel(codewords, m_layout.lastData + 1);
}

std::optional<DecoderResult> DotCodeDecoder::Decode(const BitMatrix& modules) {
  if (modules.getWidth() < kMinSide || modules.getHeight() < kMinSide) return std::nullopt;
  m_orientation = ChooseReadingOrientation(modules);
  bool mirrored = m_mirrorMode == DotCodeMirrorMode::Mirror;
  DotCodeCodewords codewords = ExtractCodewords(modules, m_orientation, mirrored);
  m_layout = LayoutOf(static_cast<int>(codewords.size()));
  if (codewords.empty() || m_layout.lastData < 0) return std::nullopt;
  const int codewordCount = static_cast<int>(codewords.size());

  auto corrected = CorrectErrors(codewords, m_layout.lastData + 1);
  if (!corrected) {
    if (m_mirrorMode == DotCodeMirrorMode::Normal || m_mirrorMode == DotCodeMirrorMode::Mirror) return std::nullopt;
    mirrored = true;
    // The first attempt may have written into the list, so the dots are read anew. The matrix has
    // the same size, so codewordCount and m_layout still hold.
    codewords = ExtractCodewords(modules, m_orientation, mirrored);
    corrected = CorrectErrors(codewords, m_layout.lastData + 1);
    if (!corrected) return std::nullopt;
  }

  auto result = DecodeCorrected(codewords);
  if (!result) return std::nullopt;
  // This count includes the mask entry and the check codewords; the next one leaves both out.
  result->codewordCount = codewordCount;
  result->dataCodewordCount = m_layout.lastData;
  result->errorsCorrected = *corrected;
  result->mirrored = mirrored;
  return result;
}

}  // namespace quorvex::codec::dotcode
