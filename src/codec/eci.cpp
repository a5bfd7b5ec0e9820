#include "codec/eci.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace quorvex::codec {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kPrivateUseArea = 0xE000;

enum class Encoding { Identity, SingleByte, ShiftJis, Big5, DoubleByte, Gb18030, Utf8, Utf16, Utf32 };

struct CharacterSet {
  int eci;
  const char* name;
  Encoding encoding;
  const char* iconvName = name;
};

// The character sets of the AIM ECI register. Each names how it is read, which serves as the table of converters
// (`EciCharConverters`) and, by its names, as `EciCharsetNames`: one constant table, so the two cannot disagree.
constexpr CharacterSet kCharacterSets[] = {
    {0, "IBM437", Encoding::SingleByte},
    {1, "ISO-8859-1", Encoding::Identity},
    {2, "IBM437", Encoding::SingleByte},
    {3, "ISO-8859-1", Encoding::Identity},
    {4, "ISO-8859-2", Encoding::SingleByte},
    {5, "ISO-8859-3", Encoding::SingleByte},
    {6, "ISO-8859-4", Encoding::SingleByte},
    {7, "ISO-8859-5", Encoding::SingleByte},
    {8, "ISO-8859-6", Encoding::SingleByte},
    {9, "ISO-8859-7", Encoding::SingleByte},
    {10, "ISO-8859-8", Encoding::SingleByte},
    {11, "ISO-8859-9", Encoding::SingleByte},
    {12, "ISO-8859-10", Encoding::SingleByte},
    {13, "TIS-620", Encoding::SingleByte, "ISO-8859-11"},
    {15, "ISO-8859-13", Encoding::SingleByte},
    {16, "ISO-8859-14", Encoding::SingleByte},
    {17, "ISO-8859-15", Encoding::SingleByte},
    {18, "ISO-8859-16", Encoding::SingleByte},
    {20, "Shift_JIS", Encoding::ShiftJis},
    {21, "Windows-1250", Encoding::SingleByte},
    {22, "Windows-1251", Encoding::SingleByte},
    {23, "Windows-1252", Encoding::SingleByte},
    {24, "Windows-1256", Encoding::SingleByte},
    {25, "UTF-16BE", Encoding::Utf16},
    {26, "UTF-8", Encoding::Utf8},
    {27, "US-ASCII", Encoding::Identity},
    {28, "Big5", Encoding::Big5},
    {29, "GB2312", Encoding::DoubleByte},
    {30, "EUC-KR", Encoding::DoubleByte},
    {31, "GBK", Encoding::DoubleByte},
    {32, "GB18030", Encoding::Gb18030},
    {33, "UTF-16LE", Encoding::Utf16},
    {34, "UTF-32BE", Encoding::Utf32},
    {35, "UTF-32LE", Encoding::Utf32},
    {170, "INVARIANT", Encoding::Identity},
    {899, "8-bit binary data", Encoding::Identity},
};

const CharacterSet* FindCharacterSet(int eci) {
  const auto* found = std::ranges::find(kCharacterSets, eci, &CharacterSet::eci);
  return found == std::end(kCharacterSets) ? nullptr : found;
}

// One step through the source: a code point, or none for `length` bytes that cannot be mapped. Each reader says how
// many bytes a refusal skips, in place of one rule by ECI kept apart from the readers (`EciBadCharLength`).
struct Character {
  std::optional<char32_t> codePoint;
  size_t length;
};

// Looks single characters up in the C library's tables. They take the place of mapping tables of our own: the
// published mapping of each set, and for GBK and GB 18030 also the irregular codes that lie outside the arithmetic of
// their main tables (the GBK table refuses A8BC and FE50, which GB 18030 reads as U+1E3F and U+2E81), so no identity
// bits, code point lists or sorted side tables are kept here. A position that a single-byte set leaves undefined comes
// back refused, and the caller passes it as its own value.
class CharacterTable {
 public:
  explicit CharacterTable(const char* name) : m_converter(iconv_open("WCHAR_T", name)) {}
  CharacterTable(const CharacterTable&) = delete;
  CharacterTable& operator=(const CharacterTable&) = delete;
  ~CharacterTable() {
    if (IsOpen()) iconv_close(m_converter);
  }

  bool IsOpen() const { return reinterpret_cast<intptr_t>(m_converter) != -1; }

  // The character that takes exactly the first `length` bytes.
  Character Read(std::string_view bytes, size_t length) const {
    if (bytes.size() < length) return {std::nullopt, bytes.size()};
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = length;
    wchar_t codePoint = 0;
    char* out = reinterpret_cast<char*>(&codePoint);
    size_t outLeft = sizeof codePoint;
    iconv(m_converter, &in, &inLeft, &out, &outLeft);
    if (inLeft != 0 || outLeft != 0) return {std::nullopt, length};
    return {static_cast<char32_t>(codePoint), length};
  }

 private:
  iconv_t m_converter;
};

uint8_t ByteAt(std::string_view bytes, size_t i) { return i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0; }
int FirstPair(std::string_view bytes) { return ByteAt(bytes, 0) << 8 | ByteAt(bytes, 1); }
bool IsUtf8Continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// RFC 3629, section 4. A bad byte is dropped with the continuation bytes after it, unless it is ASCII. Range checks
// on the lead and second byte accept and refuse exactly what a byte-class automaton would, without its tables.
Character ReadUtf8(std::string_view bytes) {
  const auto refuseAt = [&](size_t end) {
    if (ByteAt(bytes, end) >= 0x80) {
      do ++end;
      while (IsUtf8Continuation(ByteAt(bytes, end)));
    }
    return Character{std::nullopt, end};
  };

  const uint8_t lead = ByteAt(bytes, 0);
  if (lead < 0x80) return {lead, 1};
  if (lead < 0xC2 || lead > 0xF4) return refuseAt(0);

  // Narrower ranges of the second byte rule out overlong forms, surrogates and values past U+10FFFF.
  const uint8_t lowestSecond = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const uint8_t highestSecond = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (ByteAt(bytes, 1) < lowestSecond || ByteAt(bytes, 1) > highestSecond) return refuseAt(1);

  const size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t codePoint = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (!IsUtf8Continuation(ByteAt(bytes, i))) return refuseAt(i);
    codePoint = codePoint << 6 | (ByteAt(bytes, i) & 0x3F);
  }
  return {codePoint, length};
}

// Plain JIS X 0208, with a backslash at 815F and the user-defined rows in the private use area.
Character ReadShiftJis(const CharacterTable& table, std::string_view bytes) {
  constexpr int kCharactersPerLead = 188;
  const int lead = ByteAt(bytes, 0), trail = ByteAt(bytes, 1);
  if (lead >= 0xA1 && lead <= 0xDF) return table.Read(bytes, 1);
  if (FirstPair(bytes) == 0x815F) return {U'\\', 2};
  if (lead >= 0xF0 && lead <= 0xF9 && trail >= 0x40 && trail != 0x7F && trail <= 0xFC) {
    return {kPrivateUseArea + (lead - 0xF0) * kCharactersPerLead + trail - 0x40 - (trail > 0x7F), 2};
  }
  return table.Read(bytes, 2);
}

// The C library's Big5 is a vendor's variant; these are the places where we need the plain one. Plain Big5 fills
// three stretches, the symbols, the frequent and the less frequent characters; the vendor puts the euro sign and
// private-use characters into the reserved stretches between them and beyond.
Character ReadBig5(const CharacterTable& table, std::string_view bytes) {
  constexpr int kLastSymbol = 0xA3BF, kFirstFrequent = 0xA440, kLastFrequent = 0xC67E, kFirstLessFrequent = 0xC940;
  constexpr int kLastCode = 0xF9D5;
  const int code = FirstPair(bytes);
  if (code == 0xA145) return {0x2022, 2};
  if (code == 0xA1E3) return {0x223C, 2};
  const bool reserved = (code > kLastSymbol && code < kFirstFrequent) ||
                        (code > kLastFrequent && code < kFirstLessFrequent) || code > kLastCode;
  if (bytes.size() > 1 && (code == 0xA1C3 || reserved)) return {std::nullopt, 2};
  return table.Read(bytes, 2);
}

Character ReadGb18030(const CharacterTable& table, std::string_view bytes) {
  const int lead = ByteAt(bytes, 0), second = ByteAt(bytes, 1);
  const bool fourBytes = bytes.size() >= 4 && lead >= 0x81 && lead <= 0xE3 && second >= '0' && second <= '9';
  return table.Read(bytes, fourBytes ? 4 : 2);
}

Character ReadUtf16(const CharacterTable& table, std::string_view bytes) {
  const Character unit = table.Read(bytes, 2);
  if (unit.codePoint) return unit;
  const Character surrogatePair = table.Read(bytes, 4);
  return surrogatePair.codePoint ? surrogatePair : unit;
}

Character ReadFromTable(Encoding encoding, const CharacterTable& table, std::string_view bytes) {
  if (encoding == Encoding::Utf16) return ReadUtf16(table, bytes);
  if (encoding == Encoding::Utf32) return table.Read(bytes, 4);

  const uint8_t lead = ByteAt(bytes, 0);
  if (lead < 0x80) return {lead, 1};
  switch (encoding) {
    case Encoding::SingleByte:  // An undefined position passes as the code point of its own value.
      return {table.Read(bytes, 1).codePoint.value_or(lead), 1};
    case Encoding::ShiftJis:
      return ReadShiftJis(table, bytes);
    case Encoding::Big5:
      return ReadBig5(table, bytes);
    case Encoding::Gb18030:
      return ReadGb18030(table, bytes);
    default:
      return table.Read(bytes, 2);
  }
}

template <typename ReadCharacter>
EciStatus Convert(std::string_view source, std::string& destination, ReadCharacter read) {
  EciStatus status = EciStatus::Converted;
  while (!source.empty()) {
    const Character character = read(source);
    if (!character.codePoint) status = EciStatus::Replaced;
    EncodeUtf8(character.codePoint.value_or(kReplacementCharacter), destination);
    source.remove_prefix(character.length);
  }
  return status;
}

}  // namespace

void FillEciSegmentLengths(std::span<EciSegment> segments, std::string_view text) {
  int end = static_cast<int>(text.size());
  for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment) {
    segment->length = end - segment->start;
    end = segment->start;
  }
}

const char* EciCharsetName(int eci) {
  const CharacterSet* set = FindCharacterSet(eci);
  return set ? set->name : "";
}

EciStatus EciToUtf8(int eci, std::string_view source, std::string& destination) {
  const CharacterSet* set = FindCharacterSet(eci);
  if (!set) return EciStatus::Unsupported;
  if (set->encoding == Encoding::Utf8) return Convert(source, destination, ReadUtf8);
  if (set->encoding == Encoding::Identity) {
    return Convert(source, destination, [](std::string_view bytes) { return Character{ByteAt(bytes, 0), 1}; });
  }
  const CharacterTable table(set->iconvName);
  // A guard of our own: a C library built without this set's table cannot convert it, so the set is as unsupported
  // as an unknown ECI, and nothing is written.
  if (!table.IsOpen()) return EciStatus::Unsupported;
  return Convert(source, destination,
                 [&](std::string_view bytes) { return ReadFromTable(set->encoding, table, bytes); });
}

void EncodeUtf8(char32_t codePoint, std::string& destination) {
  constexpr std::array<uint8_t, 4> kLeadMarks = {0x00, 0xC0, 0xE0, 0xF0};
  const int continuations = (codePoint >= 0x80) + (codePoint >= 0x800) + (codePoint >= 0x10000);
  destination += static_cast<char>(kLeadMarks[continuations] | codePoint >> (6 * continuations));
  for (int i = continuations - 1; i >= 0; --i) destination += static_cast<char>(0x80 | (codePoint >> (6 * i) & 0x3F));
}

}  // namespace quorvex::codec
