// Telepen and its numeric form. A character is 16 modules in 6 to 16 elements, so the caller tells how many runs.
#include <bit>

#include "symbology/oned/chosen_characters.h"
#include "symbology/oned/formats/symbologies.h"
#include "symbology/oned/oned_decoder_base.h"
#include "symbology/oned/pattern_matching.h"
#include "symbology/oned/width_scores.h"
#include "symbology/oned/width_table.h"

namespace quorvex::qcr {
namespace {

constexpr int kTelepenValues = 128;
constexpr int kTelepenModulus = 127;
constexpr int kTelepenModulesPerCharacter = 16;
constexpr int kDelete = 127;  // sixteen narrow elements

// The seven bits and an even parity bit, lowest first. Each bar and its space stand for 1 (both narrow), 00 (wide
// bar), 010 (both wide), or the 01 and the 10 that enclose a longer row of ones (wide space).
constexpr ModulePattern EncodeCharacter(unsigned value) {
  const unsigned bits = value | (std::popcount(value) % 2) << 7;
  const auto isSet = [bits](int bit) { return (bits >> bit & 1) != 0; };
  ModulePattern pattern;
  const auto append = [&pattern](int bar, int space) {
    pattern.Append(bar);
    pattern.Append(space);
  };
  for (int bit = 0; bit < 8;) {
    if (isSet(bit)) {
      append(1, 1);
      bit += 1;
    } else if (!isSet(bit + 1)) {
      append(3, 1);
      bit += 2;
    } else if (!isSet(bit + 2)) {
      append(3, 3);
      bit += 3;
    } else {
      append(1, 3);
      for (bit += 2; isSet(bit + 1); ++bit) append(1, 1);
      append(1, 3);
      bit += 2;
    }
  }
  return pattern;
}

constexpr auto kCharacters = [] {
  std::array<ModulePattern, kTelepenValues> characters;
  for (unsigned value = 0; value < kTelepenValues; ++value) characters[value] = EncodeCharacter(value);
  return characters;
}();

// Nothing when a character has no meaning in the numeric form.
std::optional<std::string> DecodeNumeric(std::string_view characters) {
  constexpr int kToAscii = 16;
  constexpr int kFirstDigitWithX = 17;
  constexpr int kFirstPair = 27;
  std::string text;
  bool ascii = false;
  for (const char value : characters) {
    if (value < kToAscii || value == kDelete) return std::nullopt;
    if (value == kToAscii) {
      ascii = true;
    } else if (value < kFirstPair) {
      text += {static_cast<char>('0' + value - kFirstDigitWithX), 'X'};
    } else if (ascii) {
      text += value;
    } else {
      text += {static_cast<char>('0' + (value - kFirstPair) / 10), static_cast<char>('0' + (value - kFirstPair) % 10)};
    }
  }
  return text;
}

// The characters differ in their element counts, so they are kept as a list of their own rather than as a table of
// equal rows; the shared descriptor stays empty but for the element count that the caller sets per window.
class QCRTelepenFragmentDecoder final : public QCRIFragmentDecoder {
 public:
  bool DecodeCharacter(FragmentContext& context, ElementWidths widths, CharacterReading& reading) const override {
    if (!context.state.bModuleCountScoring)
      MeasureModuleWidth(context.state, widths.widths, kTelepenModulesPerCharacter);
    std::vector<OnedPattern> candidates;
    for (int value = 0; value < kTelepenValues; ++value) {
      const std::span<const int> modules = kCharacters[value].Modules();
      if (modules.size() != widths.widths.size()) continue;
      // DEL too is matched on its widths, narrow as they all are: it adds nothing to the check sum, so the check
      // character would not tell it from any sixteen runs that span a character's length.
      const int score = CalcWidthMatchScore(context, widths.widths, modules);
      if (score > 0) candidates.push_back(OnedPattern::ForRow(modules, value, score));
    }
    return KeepLeadingCandidates(candidates, reading.unit);
  }

  void PatternIndexToChar(OnedPattern& pattern) const override { pattern.m_chChar = static_cast<char>(pattern.m_nRow); }

  // The check value is 127 less the sum of the others modulo 127, so with it the whole sum is a multiple of 127; a
  // check value of 0 for a sum that leaves none passes too. It gives the real answer rather than a constant false: the
  // text building below is its only caller, since this decoder does not use the shared one that asks it.
  bool VerifyCheckDigit(QCROnedDecoderBase& /*decoder*/, const std::string& text) const override {
    int sum = 0;
    for (const char value : text) sum += value;
    return !text.empty() && sum % kTelepenModulus == 0;
  }

  bool BuildText(QCROnedDecoderBase& decoder, std::span<const int> choices, FragmentText& result) const override {
    // A character that matched no pattern fails the reading rather than being left out: a lost character passes the
    // check only when it is NUL or DEL, whose values add nothing modulo 127, and then the text would lack it unseen.
    const auto chosen = ChosenCharacters::Choose(decoder, choices);
    if (!chosen) return false;
    result.rawText = chosen->Text();
    if (!VerifyCheckDigit(decoder, result.rawText)) return false;
    result.text = result.rawText.substr(0, result.rawText.size() - 1);

    // Kept: the formats that the caller asked for decide whether the numeric form is tried and whether plain text may
    // stand, not the decoder's format word. That word names what an earlier reading of the zone found (the numeric
    // form, once one converted), and a later row that holds plain text would then be refused though Telepen was asked.
    const uint64_t requested = decoder.RequestedFormats();
    const auto numeric = HasAnyFormat(requested, BF_TELEPEN_NUMERIC) ? DecodeNumeric(result.text) : std::nullopt;
    if (!numeric && (requested & kTelepenPair) == BF_TELEPEN_NUMERIC) return false;
    if (numeric) result.text = *numeric;
    // The format names the text given: a plain one is Telepen, even where an earlier reading set the numeric form.
    decoder.SetFormat(numeric ? BF_TELEPEN_NUMERIC : BF_TELEPEN);

    // The factor is set only here: it is read only after a text is built.
    decoder.m_textVerdict.scoreFactor = chosen->CheckCharacterFactor();
    // The stop adds 11 widths, not its character's 12: its last narrow space is the quiet zone's first module, so
    // the widths and the module row end on the last bar.
    result.moduleCounts = chosen->ModuleCounts(false);
    result.score = chosen->MarkDown(chosen->MinScore(), 0.5);
    return !result.text.empty();
  }
};

}  // namespace

const QCRIFragmentDecoder& TelepenFragmentDecoder() {
  static const QCRTelepenFragmentDecoder instance;
  return instance;
}

}  // namespace quorvex::qcr
