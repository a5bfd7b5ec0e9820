// MSI (modified Plessey). The check digits stay in the text.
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

constexpr int kMsiDigits = 10;
constexpr int kMsiModulesPerDigit = 12;
constexpr int kMsiMinScore = 15;
// Any even grating reads as zeros, and they pass every check.
constexpr int kMinAllZeroScore = 35;

// The four bits of each digit: a zero is a narrow bar and a wide space, a one the reverse.
constexpr WidthTable<kMsiDigits, 8> kMsiWidths(
    "12121212 12121221 12122112 12122121 12211212 12211221 12212112 12212121 21121212 21121221");

bool HasModulo11CheckDigit(std::string_view digits) {
  std::vector<int> values;
  for (const char digit : digits) values.push_back(digit - '0');
  return (WeightedSumFromRight(std::span(values).first(values.size() - 1), 2, 7) + values.back()) % 11 == 0;
}

// The guard rows (start 2 1, stop 1 2 1) come from the shared guard tables by format, so no guard row is chosen here.
class QCRMSICodeFragmentDecoder final : public QCRIFragmentDecoder {
 public:
  PatternTable GetPatternTable(bool /*second*/) const override { return kMsiWidths.Descriptor(); }

  bool DecodeCharacter(FragmentContext& context, ElementWidths widths, CharacterReading& reading) const override {
    if (!context.state.bModuleCountScoring) MeasureModuleWidth(context.state, widths.widths, kMsiModulesPerDigit);
    std::vector<OnedPattern> candidates;
    for (int row = 0; row < kMsiDigits; ++row) {
      const int score = CalcWidthMatchScore(context, widths.widths, kMsiWidths.Row(row));
      if (score > 0) candidates.push_back(OnedPattern::ForRow(kMsiWidths.Row(row), row, score));
    }
    return KeepLeadingCandidates(candidates, reading.unit);
  }

  bool VerifyCheckDigit(QCROnedDecoderBase& decoder, const std::string& text) const override {
    const auto* specification = decoder.FindFormatSpecification();
    const auto mode = specification ? specification->msiCodeCheckDigitCalculation : MSICCDC_MOD_10;
    if (mode == MSICCDC_NO_CHECK_DIGIT) return true;
    if (text.size() < 2) return false;
    if (mode == MSICCDC_MOD_10 || mode == MSICCDC_MOD_11) {
      decoder.m_textVerdict.checkChars = {text.back(), std::nullopt};
      return mode == MSICCDC_MOD_10 ? HasLuhnCheckDigit(text) : HasModulo11CheckDigit(text);
    }
    // A mode of no known value checks nothing and passes nothing, and names no check characters.
    if (mode != MSICCDC_MOD_1010 && mode != MSICCDC_MOD_1110) return false;
    const std::string_view upToFirst = std::string_view(text).substr(0, text.size() - 1);
    decoder.m_textVerdict.checkChars = {upToFirst.back(), text.back()};
    const bool firstHolds = mode == MSICCDC_MOD_1010 ? HasLuhnCheckDigit(upToFirst) : HasModulo11CheckDigit(upToFirst);
    return text.size() >= 3 && firstHolds && HasLuhnCheckDigit(text);
  }

  bool BuildText(QCROnedDecoderBase& decoder, std::span<const int> choices, FragmentText& result) const override {
    // A digit that matched no pattern fails the reading rather than being left out: a lost leading 0 leaves every check
    // as it was, other lost digits pass one in ten, and a symbol without check digits has nothing to see it.
    const auto chosen = ChosenCharacters::Choose(decoder, choices);
    if (!chosen) return false;
    result.rawText = result.text = chosen->Text();
    const bool allZero = result.text.find_first_not_of('0') == std::string::npos;
    if (!VerifyCheckDigit(decoder, result.text) || chosen->MinScore() < (allZero ? kMinAllZeroScore : kMsiMinScore)) {
      return false;
    }
    // The factor is set only here: it is read only after a text is built, so a failed one needs no factor of its own.
    decoder.m_textVerdict.scoreFactor = chosen->CheckCharacterFactor();
    result.moduleCounts = chosen->ModuleCounts(false);
    result.score = chosen->MarkDown(chosen->MinScore(), 0.5) / (allZero ? 2 : 1);
    return !result.text.empty();
  }
};

}  // namespace

const QCRIFragmentDecoder& MsiFragmentDecoder() {
  static const QCRMSICodeFragmentDecoder instance;
  return instance;
}

}  // namespace quorvex::qcr
