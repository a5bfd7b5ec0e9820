// The three ways in which PDF417 packs characters into codewords (ISO/IEC 15438, 5.4).
#pragma once

#include <optional>
#include <span>
#include <string>

namespace quorvex::codec::pdf417 {

// The codewords that carry no data. 903 to 917 exist in MicroPDF417 only, but for 913.
enum FunctionCodeword : int {
  kLatchToText = 900,
  kLatchToBytes = 901,
  kLatchToNumeric = 902,
  kFnc1ThenText = 903,
  kFnc1ThenMixedText = 904,
  kFnc1ThenNumeric = 905,
  kShiftToByte = 913,
  kMacro05 = 916,
  kMacro06 = 917,
  kFirstFlag = 918,
  kCompositeLinkage = 920,
  kLastFlag = 921,
  kMacroTerminator = 922,
  kMacroOptionalField = 923,
  kLatchToByteGroups = 924,
  kEciUserDefined = 925,
  kEciGeneralPurpose = 926,
  kEciCharacterSet = 927,
  kMacroControlBlock = 928,
};

constexpr bool IsData(int codeword) { return codeword < kLatchToText; }

// The data codewords that are still to be read.
class CodewordStream {
 public:
  explicit CodewordStream(std::span<const int> codewords) : m_rest(codewords) {}

  bool empty() const { return m_rest.empty(); }
  size_t size() const { return m_rest.size(); }
  int peek() const { return m_rest.front(); }
  int read() { return read(1).front(); }

  std::span<const int> read(size_t count) {
    const auto taken = m_rest.first(count);
    m_rest = m_rest.subspan(count);
    return taken;
  }

  template <typename Predicate>
  std::span<const int> readWhile(Predicate predicate) {
    size_t count = 0;
    while (count < size() && predicate(m_rest[count])) ++count;
    return read(count);
  }

  // Consumes `codeword` if it comes next.
  bool accept(int codeword) { return !empty() && peek() == codeword && read() == codeword; }

 private:
  std::span<const int> m_rest;
};

enum class TextSubMode { Alpha, Lower, Mixed, Punctuation };

// Each of these appends one segment to `text` and stops before the codeword that ends it.

// Returns the sub-mode that is latched at the end.
TextSubMode textCompaction(CodewordStream& stream, TextSubMode subMode, std::string& text);

// With `wholeGroups` (latch 924) the byte count is a multiple of six; otherwise the last codewords are single bytes,
// and at `isSegmentStart` the first codeword belongs to the segment whatever it is.
void byteCompaction(CodewordStream& stream, bool wholeGroups, bool isSegmentStart, std::string& text);

// False when a group is no valid number.
bool numericCompaction(CodewordStream& stream, std::string& text);

// The digits of a base-900 number behind its leading 1. Nothing when it begins with another digit.
std::optional<std::string> decodeBase900toBase10(std::span<const int> codewords);

}  // namespace quorvex::codec::pdf417
