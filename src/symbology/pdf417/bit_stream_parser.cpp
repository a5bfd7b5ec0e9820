#include "symbology/pdf417/bit_stream_parser.h"

#include <algorithm>
#include <charconv>

#include "codec/gs1_fields.h"
#include "codec/symbol_constants.h"
#include "symbology/pdf417/compaction.h"

namespace quorvex::codec::pdf417 {
namespace {

// ISO/IEC 15434 envelopes.
constexpr std::string_view kMacroHeader = "[)>\x1e";
constexpr std::string_view kMacroTrailer = "\x1e\x04";

// CC-A packs 69 bits into seven codewords of base 928 (ISO/IEC 24723, 8.4).
std::optional<std::string> decodeCompositeBase928(std::span<const int> codewords) {
  constexpr size_t kGroupCodewords = 7;
  constexpr int kBase = 928;
  constexpr size_t kMinBits = 16;
  constexpr size_t kMaxBits = 1616;
  std::string bits;
  for (CodewordStream stream(codewords); !stream.empty();) {
    const auto group = stream.read(std::min(kGroupCodewords, stream.size()));
    unsigned __int128 value = 0;
    for (const int codeword : group) value = value * kBase + codeword;
    for (size_t bit = 10 * group.size() - 1; bit-- > 0;) bits += (value >> bit) & 1 ? '1' : '0';
  }
  if (bits.size() > kMaxBits) return std::nullopt;
  bits.resize(std::max(bits.size(), kMinBits), '0');
  return DecodeCompositeBits(bits);
}

// A segment index or count: a number in two codewords.
std::optional<int> ReadMacroNumber(CodewordStream& stream) {
  if (stream.size() < 2) return std::nullopt;
  const auto digits = decodeBase900toBase10(stream.read(2));
  if (!digits) return std::nullopt;
  int number = 0;
  std::from_chars(digits->data(), digits->data() + digits->size(), number);
  return number;
}

// ISO/IEC 15438, annex H.
bool decodeMacroBlock(CodewordStream& stream, PDF417ResultMetadata& metadata) {
  constexpr int kSegmentCountField = 1;
  const auto segmentIndex = ReadMacroNumber(stream);
  if (!segmentIndex) return false;
  metadata.segmentIndex = *segmentIndex;

  metadata.fileId.clear();
  // The file id ends with the data at the latest: the check codewords after them are no part of it.
  for (const int codeword : stream.readWhile(IsData)) metadata.fileId += std::to_string(1000 + codeword).substr(1);
  if (stream.accept(kMacroTerminator)) {
    metadata.lastSegment = true;
    return true;
  }

  // Every field of the optional data begins with 923 and its designator, so a file name, a sender or an addressee
  // may follow one another and hold a data codeword 1 without that being a segment count: ending the optional data at
  // the second 923, or taking any codeword 1 for the count, would read the rest of a file name as message text and a
  // made-up count into the bytes.
  bool hasOptionalData = false;
  while (stream.accept(kMacroOptionalField)) {
    hasOptionalData = true;
    CodewordStream field(stream.readWhile(IsData));
    if (field.accept(kSegmentCountField)) {
      metadata.optionalData.push_back(kSegmentCountField);
      // A count that does not convert leaves the count as it was.
      if (const auto count = ReadMacroNumber(field)) metadata.segmentCount = *count;
    }
    std::ranges::copy(field.read(field.size()), std::back_inserter(metadata.optionalData));
  }
  // Any other function codeword ends the optional data, takes the codeword after it along and marks the last segment.
  if (hasOptionalData && !stream.empty()) {
    metadata.lastSegment = true;
    stream.read(std::min<size_t>(2, stream.size()));
  }
  return true;
}

class Parser {
 public:
  Parser(std::span<const int> codewords, SymbolKind kind, DecoderResult& result)
      : m_stream(codewords),
        m_isMicro(kind == SymbolKind::MicroPdf417),
        m_compaction(m_isMicro ? Compaction::Bytes : Compaction::Text),
        m_result(result) {}

  // A composite component has a single segment; the rest is padding.
  bool parse(bool firstSegmentOnly) {
    bool isFirst = !m_stream.accept(kCompositeLinkage);
    while (!m_stream.empty()) {
      // A function codeword in the last place has nothing to act on but the check words after the data.
      const bool isIdleLatch = m_stream.size() == 1 && !IsData(m_stream.peek());
      if (isIdleLatch) break;
      if (!parseSegment(isFirst)) return false;
      if (firstSegmentOnly) break;
      isFirst = false;
    }
    if (m_needsTrailer) m_result.text += kMacroTrailer;
    return true;
  }

 private:
  enum class Compaction { Text, Bytes, ByteGroups, Numeric };

  bool parseSegment(bool isFirst) {
    const int next = m_stream.peek();
    if (IsData(next)) return resume();
    if (next >= kFirstFlag && next <= kLastFlag) return latch(m_isMicro ? Compaction::Bytes : Compaction::Text);
    switch (m_stream.read()) {
      case kLatchToText:
        return latch(Compaction::Text);
      case kLatchToBytes:
        return latch(Compaction::Bytes);
      case kLatchToByteGroups:
        return latch(Compaction::ByteGroups);
      case kLatchToNumeric:
        return latch(Compaction::Numeric);
      case kShiftToByte:
        // Unlike an ECI, the shift ends the segment: data after it begins a new one as the symbol's first data would.
        m_result.text += static_cast<char>(m_stream.read());
        restartCompaction();
        return true;
      case kEciCharacterSet:
      case kEciGeneralPurpose:
      case kEciUserDefined:
        return parseEci(next);
      case kMacroControlBlock:
        // So does the control block: data after it begin a new segment.
        restartCompaction();
        return decodeMacroBlock(m_stream, *m_result.pdf417Metadata);
      case kMacroOptionalField:
      case kMacroTerminator:
        return false;
      default:
        return m_isMicro && parseMicroFunction(next, isFirst);
    }
  }

  // ISO/IEC 24728, 5.4.1: the macros and the emulation of Code 128, most of which imply a latch.
  bool parseMicroFunction(int codeword, bool isFirst) {
    constexpr int kImplyText[] = {906, 908, 910};
    if (codeword <= kFnc1ThenNumeric) {
      m_result.text += kGroupSeparator;
      if (isFirst) return true;
    } else if (codeword == kMacro05 || codeword == kMacro06) {
      m_result.text.append(kMacroHeader).append(codeword == kMacro05 ? "05" : "06") += kGroupSeparator;
      m_needsTrailer = true;
    }
    if (codeword == kFnc1ThenMixedText || codeword == kMacro06) return latch(Compaction::Text, TextSubMode::Mixed);
    const bool impliesText = codeword == kFnc1ThenText || std::ranges::count(kImplyText, codeword) > 0;
    return latch(impliesText ? Compaction::Text : Compaction::Numeric);
  }

  // An ECI interrupts a segment and leaves its compaction and sub-mode as they were, as encoders write it: lowercase
  // text or byte data that goes on after an ECI would read as capitals or as text if it began a new segment.
  bool parseEci(int designator) {
    constexpr int kBase = 900;
    constexpr int kFirstUserDefined = 810900;
    int eci = m_stream.read();
    if (designator == kEciUserDefined) eci += kFirstUserDefined;
    if (designator == kEciGeneralPurpose) {
      // A designator cut off by the end of the data ends the message: what was read stands, and no character set is
      // made up of the check words that follow.
      if (m_stream.empty()) return true;
      eci = (eci + 1) * kBase + m_stream.read();
    }
    m_result.eciSegments.push_back({eci, static_cast<int>(m_result.text.size())});
    return true;
  }

  void restartCompaction() {
    m_compaction = m_isMicro ? Compaction::Bytes : Compaction::Text;
    m_subMode = TextSubMode::Alpha;
  }

  bool latch(Compaction compaction, TextSubMode subMode = TextSubMode::Alpha) {
    m_compaction = compaction;
    m_subMode = subMode;
    return resume(true);
  }

  // Data where a function codeword could stand go on in the compaction of the segment.
  bool resume(bool isSegmentStart = false) {
    std::string& text = m_result.text;
    if (m_compaction == Compaction::Numeric) return numericCompaction(m_stream, text);
    if (m_compaction == Compaction::Text) {
      m_subMode = textCompaction(m_stream, m_subMode, text);
      return true;
    }
    byteCompaction(m_stream, m_compaction == Compaction::ByteGroups, isSegmentStart, text);
    return !m_result.linkageFlag || expandCompositeBytes();
  }

  // Element strings are longer than their bytes, so expanding them again would double the text with every segment.
  bool expandCompositeBytes() {
    std::string& text = m_result.text;
    const auto elements = DecodeCompositeBytes(std::string_view(text).substr(m_expandedSize));
    if (!elements) return false;
    m_expandedSize = text.replace(m_expandedSize, std::string::npos, *elements).size();
    return true;
  }

  CodewordStream m_stream;
  bool m_isMicro;
  Compaction m_compaction;
  TextSubMode m_subMode = TextSubMode::Alpha;
  bool m_needsTrailer = false;
  size_t m_expandedSize = 0;
  DecoderResult& m_result;
};

}  // namespace

std::optional<DecoderResult> DecodedBitStreamParser::decode(std::span<const int> dataCodewords, SymbolKind kind,
                                                            CompositeRole role, int ecLevel) {
  const size_t descriptorSize = kind == SymbolKind::Pdf417 ? 1 : 0;
  if (dataCodewords.size() <= descriptorSize) return std::nullopt;
  const auto message = dataCodewords.subspan(descriptorSize);
  const bool announcesLinkage = message.front() == kCompositeLinkage;
  const bool isComponent = role != CompositeRole::None;
  // Only a CC-A is a base-928 number: an ordinary symbol in the place of a CC-B or CC-C would read as made-up data.
  if (role == CompositeRole::TypeBOrC && !announcesLinkage) return std::nullopt;

  DecoderResult result;
  result.pdf417Metadata.emplace();
  result.ecLevel = std::to_string(ecLevel);
  // Kept: a symbol read in the role of a composite's two-dimensional part carries the flag even without the linkage
  // codeword 920 at the front, since a CC-A starts straight with its base-928 data and is a component all the same.
  result.linkageFlag = isComponent || announcesLinkage;
  if (isComponent && !announcesLinkage) {
    result.text = decodeCompositeBase928(dataCodewords).value_or("");
  } else if (!Parser(message, kind, result).parse(isComponent)) {
    return std::nullopt;
  }
  if (result.text.empty()) return std::nullopt;
  result.rawBytes = ToByteArray(result.text);
  FillEciSegmentLengths(result.eciSegments, result.text);
  return result;
}

}  // namespace quorvex::codec::pdf417
