// Code 11: digits and the dash. The check characters stay in the text.
#include "settings/format_specification.h"
#include "symbology/oned/chosen_characters.h"
#include "symbology/oned/formats/symbologies.h"
#include "symbology/oned/formats/text_rules.h"
#include "symbology/oned/oned_decoder_base.h"
#include "symbology/oned/pattern_matching.h"
#include "symbology/oned/width_scores.h"
#include "symbology/oned/width_table.h"

namespace quorvex::qcr {
namespace {

constexpr std::string_view kCode11Alphabet = "0123456789-";
constexpr int kCode11Values = 11;
constexpr int kDash = 10;
// Symbols from this length on carry a second check character.
constexpr size_t kTwoChecksFrom = 12;
constexpr int kMinSymbolScore = 10;

constexpr WidthTable<kCode11Values, 5> kCode11Widths(
    "11113 31113 13113 33111 11313 31311 13311 11133 31131 31111 11311");

bool Code11AddRow(FragmentContext& context, std::span<const int> widths, int row, int minScore,
                  std::vector<OnedPattern>& candidates) {
  const int score = CalcWidthMatchScore(context, widths, kCode11Widths.Row(row));
  if (score >= minScore) candidates.push_back(OnedPattern::ForRow(kCode11Widths.Row(row), row, score));
  return score >= minScore;
}

bool EndsWithCheckCharacter(std::string_view text, int maxWeight) {
  std::vector<int> values;
  for (const char character : text) values.push_back(static_cast<int>(kCode11Alphabet.find(character)));
  return WeightedSumFromRight(std::span(values).first(values.size() - 1), 1, maxWeight) % kCode11Values ==
         values.back();
}

class QCRCode11FragmentDecoder final : public QCRIFragmentDecoder {
 public:
  PatternTable GetPatternTable(bool /*second*/) const override { return kCode11Widths.Descriptor(); }

  bool DecodeCharacter(FragmentContext& context, ElementWidths widths, CharacterReading& reading) const override {
    std::vector<OnedPattern> candidates;
    // Above 55 is at least 56 for whole scores.
    for (int row = 0; row < kCode11Values; ++row) Code11AddRow(context, widths.widths, row, 56, candidates);
    if (candidates.empty()) {
      // Characters with a single wide element may be printed with a wider one, so that all are equally long. The wide
      // width is changed on the fragment's own state, for these two scores only: whatever else a match settles there
      // stays settled.
      const int wideWidth = context.state.nWideWidth;
      context.state.nWideWidth = 3 * context.state.nNarrowWidth;
      if (!Code11AddRow(context, widths.widths, 0, 1, candidates))
        Code11AddRow(context, widths.widths, kDash, 46, candidates);
      context.state.nWideWidth = wideWidth;
    }
    return KeepLeadingCandidates(candidates, reading.unit);
  }

  void PatternIndexToChar(OnedPattern& pattern) const override { pattern.m_chChar = kCode11Alphabet[pattern.m_nRow]; }

  bool VerifyCheckDigit(QCROnedDecoderBase& decoder, const std::string& text) const override {
    const auto* specification = decoder.FindFormatSpecification();
    if (!specification || !specification->verifyCheckDigit) return true;
    if (text.size() < kTwoChecksFrom) {
      decoder.m_textVerdict.checkChars = {text.back(), std::nullopt};
      return EndsWithCheckCharacter(text, 10);
    }
    const std::string_view upToC = std::string_view(text).substr(0, text.size() - 1);
    decoder.m_textVerdict.checkChars = {upToC.back(), text.back()};
    return EndsWithCheckCharacter(upToC, 10) && EndsWithCheckCharacter(text, 9);
  }

  bool BuildText(QCROnedDecoderBase& decoder, std::span<const int> choices, FragmentText& result) const override {
    decoder.m_textVerdict.scoreFactor = 1.5f;
    // A position that no character fits gives no text, rather than a text without that character: with no check
    // character to verify, the shorter text would be reported as read.
    const auto chosen = ChosenCharacters::Choose(decoder, choices);
    if (!chosen) return false;
    result.rawText = result.text = chosen->Text();
    // An empty text is refused before the check, which reads its last character.
    if (result.text.empty() || !VerifyCheckDigit(decoder, result.text) || chosen->MinScore() < kMinSymbolScore) {
      return false;
    }
    const auto* specification = decoder.FindFormatSpecification();
    decoder.m_textVerdict.scoreFactor =
        specification && !specification->verifyCheckDigit ? 1 : chosen->CheckCharacterFactor();
    result.moduleCounts = chosen->ModuleCounts(true);
    result.averageScore = chosen->AverageScore();
    result.score = MathUtils::trunc(0.3 * result.averageScore + 0.7 * chosen->MinScore());
    return true;
  }
};

}  // namespace

const QCRIFragmentDecoder& Code11FragmentDecoder() {
  static const QCRCode11FragmentDecoder instance;
  return instance;
}

}  // namespace quorvex::qcr
