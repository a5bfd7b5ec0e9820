#include "symbology/oned/formats/code128_text.h"

#include "symbology/oned/guard_tables.h"

namespace quorvex::qcr {
namespace {

enum class CodeSet { A, B, C };

constexpr int kFirstFunction = 96;
constexpr int kShift = 98;
constexpr int kCodeC = 99;
constexpr int kCodeB = 100;  // FNC4 in code set B
constexpr int kCodeA = 101;  // FNC4 in code set A
constexpr int kFnc1 = 102;
constexpr int kCode128TextModulus = 103;

class CodeSetState {
 public:
  explicit CodeSetState(CodeSet set) : m_set(set) {}

  // Empty for a function character.
  std::string Characters(int value) const {
    if (m_set == CodeSet::C) {
      if (value >= kCodeB) return {};
      return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
    }
    if (value >= kFirstFunction) return {};
    const int ascii = m_set == CodeSet::A && value >= 64 ? value - 64 : value + ' ';
    return std::string(1, static_cast<char>(ascii + (m_fnc4Pending != m_fnc4Latched ? 128 : 0)));
  }

  // Moves past a value; true when it chose another code set.
  bool Advance(int value) {
    const CodeSet readIn = m_set;
    if (value < kFirstFunction) m_fnc4Pending = false;
    if (m_shifted) Shift();
    if (readIn == CodeSet::C && value < kCodeB) return false;
    if (value == kShift) Shift();
    if (value < kCodeC || value > kCodeA) return false;
    const CodeSet named = value == kCodeA ? CodeSet::A : value == kCodeB ? CodeSet::B : CodeSet::C;
    if (named != readIn) {
      m_set = named;
      return true;
    }
    if (m_fnc4Pending) m_fnc4Latched = !m_fnc4Latched;
    m_fnc4Pending = !m_fnc4Pending;
    return false;
  }

 private:
  void Shift() {
    m_set = m_set == CodeSet::A ? CodeSet::B : CodeSet::A;
    m_shifted = !m_shifted;
  }

  CodeSet m_set;
  bool m_shifted = false;
  bool m_fnc4Pending = false;  // one FNC4 extends the next character,
  bool m_fnc4Latched = false;  // two extend all until the next two
};

}  // namespace

std::optional<Code128Text> DecodeCode128Values(int startValue, std::span<const int> values) {
  const int startIndex = startValue - kCode128StartA;
  // A start that is none of the three, or no check value, gives no text.
  if (startIndex < 0 || startIndex >= std::ssize(kCode128Starts) || values.empty()) return std::nullopt;
  const std::span<const int> data = values.first(values.size() - 1);
  int64_t sum = startValue;
  for (size_t i = 0; i < data.size(); ++i) sum += static_cast<int64_t>(i + 1) * data[i];
  // The check is made here, before the text is spelt, as nothing else asks for it.
  if (sum % kCode128TextModulus != values.back()) return std::nullopt;

  const bool isGs1 = values[0] == kFnc1;
  CodeSetState state(static_cast<CodeSet>(startIndex));
  Code128Text result;
  bool spellsCharacter = false;
  for (const int value : data) {
    if (value == kFnc1) {
      if (isGs1) result.text += "{GS}";
      result.bytes += '\x1d';
    }
    const std::string characters = state.Characters(value);
    spellsCharacter = spellsCharacter || !characters.empty();
    result.text += characters;
    result.bytes += characters;
    result.endsWithCodeSetChange = state.Advance(value);
  }
  // Start, FNC1 and a first pair of digits read as the check value make a valid check whenever those digits are
  // "01", as in every GS1 symbol that begins with a GTIN; such a reading holds no message.
  if (!spellsCharacter) return std::nullopt;
  // The check value is written whole: both digits in code set C, and nothing, not a GS byte, when it is the value of
  // FNC1, since the symbol carries no such data there.
  result.check = state.Characters(values.back());
  return result;
}

}  // namespace quorvex::qcr
