// Code 93.
#include <algorithm>
#include <optional>
#include <string>

#include "symbology/oned/chosen_characters.h"
#include "symbology/oned/formats/symbologies.h"
#include "symbology/oned/formats/text_rules.h"
#include "symbology/oned/oned_decoder_base.h"
#include "symbology/oned/pattern_matching.h"
#include "symbology/oned/width_table.h"

namespace quorvex::qcr {
namespace {

constexpr int kCode93Values = 47;
constexpr int kFirstShift = 43;
constexpr int kCode93ModulesPerCharacter = 9;

// AIM USS Code 93: the characters of kCode39Alphabet, then the four shifts. Together they are positions 0 to 46
// of `Code93Alphabet`, which is not kept as a string of its own.
constexpr WidthTable<kCode93Values, 6> kCode93Widths(
    "131112 111213 111312 111411 121113 121212 121311 111114 131211 141111 "
    "211113 211212 211311 221112 221211 231111 112113 112212 112311 122112 "
    "132111 111123 111222 111321 121122 131121 212112 212211 211122 211221 "
    "221121 222111 112122 112221 122121 123111 121131 311112 311211 321111 "
    "112131 113121 211131 121221 312111 311121 122211");

// The left half less the right half, and the bars less the spaces, each marked by one of three bits.
constexpr int Code93ClassificationKey(std::span<const int> w, int moduleWidth) {
  const auto bit = [moduleWidth](int measure) {
    return 1 << static_cast<int>((2 - std::clamp(static_cast<float>(measure) / moduleWidth, -3.0f, 1.0f)) * 0.5f);
  };
  return 8 * bit(w[0] + w[1] + w[2] - w[3] - w[4] - w[5]) + bit(w[0] + w[2] + w[4] - w[1] - w[3] - w[5]);
}

constexpr auto kCode93RowKeys =
    kCode93Widths.Keys([](std::span<const int> modules) { return Code93ClassificationKey(modules, 1); });

// Two characters are often measured into a neighbouring class.
bool Code93BelongsToKey(int row, int key) {
  return kCode93RowKeys[row] == key || (key == 10 && row == 9) || (key == 36 && row == 6);
}

// The shifts are written "a" to "d".
char Code93CharacterOf(int value) {
  return value < kFirstShift ? kCode39Alphabet[value] : static_cast<char>('a' + value - kFirstShift);
}

bool EndsWithCheckValue(std::span<const int> values, int maxWeight) {
  return WeightedSumFromRight(values.first(values.size() - 1), 1, maxWeight) % kCode93Values == values.back();
}

// The shifts exist only to make full-ASCII pairs: a shift that is last, or whose partner it cannot shift, is no symbol
// an encoder writes but a misread one, so it gives no text.
std::optional<std::string> Code93DecodeFullAscii(std::span<const int> data) {
  std::string text;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] < kFirstShift) {
      text += Code93CharacterOf(data[i]);
      continue;
    }
    if (i + 1 == data.size()) return std::nullopt;
    const char shift = kFullAsciiShifts[data[i] - kFirstShift];
    const std::optional<char> decoded = DecodeFullAsciiPair(shift, Code93CharacterOf(data[++i]));
    if (!decoded) return std::nullopt;
    text += *decoded;
  }
  return text;
}

// The start and stop rows come from the shared guard tables by format, so no guard row is chosen here.
class QCRCode93FragmentDecoder final : public QCRIFragmentDecoder {
 public:
  PatternTable GetPatternTable(bool /*second*/) const override { return kCode93Widths.Descriptor(); }

  bool DecodeCharacter(FragmentContext& context, ElementWidths widths, CharacterReading& reading) const override {
    FragmentState& state = context.state;
    reading.moduleMeasured = state.nModuleWidth < 1;
    if (reading.moduleMeasured) MeasureModuleWidth(state, widths.widths, kCode93ModulesPerCharacter);
    // Six elements narrower than nine units in all measure no module, and a key of them would divide by zero.
    return state.nModuleWidth >= 1 &&
           MatchCharacter(*this, context, widths, RankElements(widths.widths),
                          Code93ClassificationKey(widths.widths, state.nModuleWidth), reading.unit);
  }

  bool MatchCandidateRows(FragmentContext& context, ElementWidths widths, std::span<const int> rankOrder, int key,
                          CandidateRows& rows) const override {
    const bool relaxed = context.state.nModuleWidth < 3;
    // The rows of the key are found by walking the table; no key is above 36, and no caller comes with the try-all
    // flag already set.
    for (int row = 0; row < kCode93Values; ++row) {
      if (!Code93BelongsToKey(row, key) || ViolatesRankConstraints(rankOrder, kCode93Widths.Row(row), relaxed))
        continue;
      MatchTableRow(context, widths, row, rows.accepted);
    }
    rows.tryAllRows = rows.accepted.empty();
    return true;
  }

  // Only the base character: full-ASCII pairs are decoded over the data values when the text is built.
  void PatternIndexToChar(OnedPattern& pattern) const override { pattern.m_chChar = Code93CharacterOf(pattern.m_nRow); }

  bool BuildText(QCROnedDecoderBase& decoder, std::span<const int> choices, FragmentText& result) const override {
    decoder.m_textVerdict.scoreFactor = 2;
    // A character between the guards that matched no pattern adds nothing; K, which the checks need, must be read,
    // and with C and K there must be data for them to check.
    const auto chosen = ChosenCharacters::Choose(decoder, choices, true, true);
    const int kPosition = decoder.FragmentSize() - 2;
    if (!chosen || chosen->Count() < 3 || decoder.FragmentUnit(kPosition).CandidateCount() == 0) return false;
    decoder.FragmentUnit(0).Best().m_chChar = decoder.FragmentUnit(decoder.FragmentSize() - 1).Best().m_chChar = '*';

    const std::vector<int> values = chosen->Values();
    const std::span<const int> upToC = std::span(values).first(values.size() - 1);
    // Both check characters are verified here on the values, with no `VerifyCheckDigit` of this family: the text that
    // such a check would be given is not spelt until the checks hold, and no other caller asks for them.
    if (!EndsWithCheckValue(upToC, 20) || !EndsWithCheckValue(values, 15)) return false;
    const std::optional<std::string> text = Code93DecodeFullAscii(upToC.first(upToC.size() - 1));
    if (!text) return false;
    // The details name the two check characters, C and K, not the last data character beside C.
    decoder.m_textVerdict.checkChars = {Code93CharacterOf(upToC.back()), Code93CharacterOf(values.back())};
    result.rawText = result.text = *text;

    result.moduleCounts = chosen->ModuleCounts(false);
    result.averageScore = chosen->AverageScore();
    result.score = chosen->MarkDown(chosen->ScoreWithGuards(), 0.5);
    return true;
  }
};

}  // namespace

const QCRIFragmentDecoder& Code93FragmentDecoder() {
  static const QCRCode93FragmentDecoder instance;
  return instance;
}

int FindCode93Pattern(std::span<const int> modules) { return kCode93Widths.Find(modules); }

}  // namespace quorvex::qcr
