// Code 128 and GS1-128.
#include <algorithm>
#include <cmath>

#include "settings/format_specification.h"
#include "symbology/oned/chosen_characters.h"
#include "symbology/oned/formats/code128_text.h"
#include "symbology/oned/formats/symbologies.h"
#include "symbology/oned/guard_tables.h"
#include "symbology/oned/oned_decoder_base.h"
#include "symbology/oned/pattern_matching.h"
#include "symbology/oned/width_scores.h"

namespace quorvex::qcr {
namespace {

constexpr int kCode128Values = 103;

// ISO/IEC 15417, table 1.
constexpr WidthTable<kCode128Values, 6> kCode128Widths(
    "212222 222122 222221 121223 121322 131222 122213 122312 132212 221213 "
    "221312 231212 112232 122132 122231 113222 123122 123221 223211 221132 "
    "221231 213212 223112 312131 311222 321122 321221 312212 322112 322211 "
    "212123 212321 232121 111323 131123 131321 112313 132113 132311 211313 "
    "231113 231311 112133 112331 132131 113123 113321 133121 313121 211331 "
    "231131 213113 213311 213131 311123 311321 331121 312113 312311 332111 "
    "314111 221411 431111 111224 111422 121124 121421 141122 141221 112214 "
    "112412 122114 122411 142112 142211 241211 221114 413111 241112 134111 "
    "111242 121142 121241 114212 124112 124211 411212 421112 421211 212141 "
    "214121 412121 111143 111341 131141 114113 114311 411113 411311 113141 "
    "114131 311141 411131");

// Four sums and differences of like elements, each rounded to a step of two modules and marked by one bit.
constexpr int Code128ClassificationKey(std::span<const int> w, int moduleWidth) {
  const auto bit = [moduleWidth](int measure, float low, float high) {
    return 1 << static_cast<int>((std::clamp(static_cast<float>(measure) / moduleWidth, low, high) - low + 1) * 0.5f);
  };
  return bit(w[0] + w[2] - w[4], -2, 6) << 13 | bit(w[0] - w[2] + w[4], -2, 6) << 8 |
         bit(w[1] + w[3] - w[5], -1, 5) << 4 | bit(w[1] - w[3] + w[5], -1, 5);
}

constexpr auto kCode128RowKeys =
    kCode128Widths.Keys([](std::span<const int> modules) { return Code128ClassificationKey(modules, 1); });

// Each two bits of a key as one; widths whose coarse key is larger than that of every row are no character.
constexpr int CompressKey(int key) {
  int compressed = 0;
  for (int bit = 0; bit < 9; ++bit) compressed |= (key >> 2 * bit & 3) != 0 ? 1 << bit : 0;
  return compressed;
}
constexpr int kMaxCompressedKey = 298;

bool PairsFitWithinHalfModule(std::span<const int> widths, std::span<const int> modules, int moduleWidth) {
  for (size_t i = 0; i + 1 < widths.size(); ++i) {
    const double expected = static_cast<double>(modules[i] + modules[i + 1]) * moduleWidth;
    if (std::abs(widths[i] + widths[i + 1] - expected) > moduleWidth * 0.5) return false;
  }
  return true;
}

// Adds the rows that score nearly as well as the best candidate.
void AddRivals(FragmentContext& context, std::span<const int> widths, std::vector<OnedPattern>& candidates) {
  const int bestScore = candidates[0].m_nScore;
  for (int row = 0; row < kCode128Values; ++row) {
    if (std::ranges::find(candidates, row, &OnedPattern::m_nRow) != candidates.end()) continue;
    const int score = CalcCode128WidthScore(context, widths, kCode128Widths.Row(row));
    if (score > 0.8 * bestScore && CalcWidthMatchScore(context, widths, kCode128Widths.Row(row)) > 0) {
      candidates.push_back(OnedPattern::ForRow(kCode128Widths.Row(row), row, score));
    }
  }
}

// Whether the widths miss the row by one module at most. An element that gives back what its neighbour took counts
// nothing, so an edge that has moved counts once and ink that spreads every bar by the same amount counts once too.
bool Code128IsNearRow(std::span<const int> widths, std::span<const int> modules, int moduleWidth) {
  int sum = 0;
  int previous = 0;
  for (size_t i = 0; i < modules.size(); ++i) {
    const int deviation = widths[i] - modules[i] * moduleWidth;
    if (std::abs(deviation) >= 2 * moduleWidth) return false;
    const bool compensates = deviation + previous == 0;
    // A shifted edge between a one- and a three-module element is more likely another character.
    if (compensates && previous != 0 && std::abs(modules[i] - modules[i - 1]) == 2) return false;
    if (!compensates) sum += std::abs(deviation);
    previous = deviation;
  }
  return sum <= moduleWidth;
}

void RescoreByPairRatios(OnedPattern& candidate, std::span<const int> widths, std::span<const float> pairRatios,
                         int moduleWidth) {
  constexpr double kHopelessDeviation = 6;
  double deviation = 0;
  for (size_t i = 0; i < pairRatios.size(); ++i) {
    deviation += std::abs(candidate.m_nModules[i] + candidate.m_nModules[i + 1] - pairRatios[i]);
  }
  const int pairScore = MathUtils::trunc(std::max(1 - deviation / kHopelessDeviation, 0.0) * candidate.m_nScore);
  PenalizeModuleSwap(candidate, widths, moduleWidth);
  candidate.m_nScore = candidate.m_nMatchScore = (candidate.m_nScore + pairScore) / 2;
}

// A short symbol with a valid check character is more certain than its worst character says.
int Code128ScoreSymbol(const ChosenCharacters& chosen, const QCROnedDecoderBase& decoder) {
  constexpr int kLowScore = 71;
  int score = chosen.MinScore();
  // The bonus is for areas that localisation found; no area here is built from a caller's target region, so every
  // area earns it.
  if (decoder.FragmentSize() < 15) {
    const bool sound = chosen.CountBelow(ChosenCharacters::kVeryLowScore) < 2 &&
                       chosen.CountBelow(kLowScore) < chosen.Count() && score > 10;
    score = MathUtils::trunc(0.3 * chosen.AverageScore() + 0.7 * score + (sound ? 20 : 0));
  }
  return chosen.MarkDown(score, 0.4, kLowScore);
}

// The stop row is looked up in the shared guard tables by format, so no guard row is chosen here.
class QCRCode128FragmentDecoder final : public QCRIFragmentDecoder {
 public:
  PatternTable GetPatternTable(bool /*second*/) const override { return kCode128Widths.Descriptor(); }

  bool MatchGuardPattern(FragmentContext& context, ElementWidths widths, bool forward,
                         std::vector<OnedPattern>& candidates) const override {
    if (!forward) return QCRIFragmentDecoder::MatchGuardPattern(context, widths, forward, candidates);
    if (const auto head = ExplicitGuard(context, true); head && !head->empty()) {
      return MatchRowWeighted(context, widths, *head, context.pDecoder->m_nonStandard.code128Subset, true, candidates);
    }
    int value = kCode128StartA;
    for (const ModulePattern& start : kCode128Starts) {
      MatchRowWeighted(context, widths, start.Modules(), value++, true, candidates);
    }
    SortByScore(candidates);
    return !candidates.empty();
  }

  bool DecodeCharacter(FragmentContext& context, ElementWidths widths, CharacterReading& reading) const override {
    FragmentState& state = context.state;
    reading.moduleMeasured = state.nModuleWidth < 1;
    if (reading.moduleMeasured) MeasureModuleWidth(state, widths.widths, kCode128CharacterModules);
    // Six elements narrower than eleven units in all measure no module, and a key of them would divide by zero.
    if (state.nModuleWidth < 1) return false;
    const int key = Code128ClassificationKey(widths.widths, state.nModuleWidth);
    if (!MatchCharacter(*this, context, widths, RankElements(widths.widths), key, reading.unit)) return false;
    for (OnedPattern& candidate : reading.unit.m_patForward) candidate.m_nModuleWidth = state.nModuleWidth;
    return true;
  }

  bool MatchCandidateRows(FragmentContext& context, ElementWidths widths, std::span<const int> rankOrder, int key,
                          CandidateRows& rows) const override {
    if (CompressKey(key) > kMaxCompressedKey) return false;
    const int moduleWidth = context.state.nModuleWidth;
    std::vector<OnedPattern>& candidates = rows.accepted;
    // Every row whose own key equals the key is tried, which gives the rows that a table grouped by the coarse key
    // would list. No caller comes with the try-all flag already set.
    for (int row = 0; row < kCode128Values; ++row) {
      if (kCode128RowKeys[row] == key &&
          !ViolatesRankConstraints(rankOrder, kCode128Widths.Row(row), moduleWidth < 3)) {
        MatchTableRow(context, widths, row, candidates);
      }
    }
    rows.tryAllRows = candidates.empty();
    if (rows.tryAllRows || context.state.bInGuardSearch) return true;
    SortByScore(candidates);
    // A character always has six elements, so only the count of candidates is asked.
    if (candidates.size() < OnedUnit::kSlots &&
        !PairsFitWithinHalfModule(widths.widths, candidates[0].Modules(), moduleWidth)) {
      AddRivals(context, widths.widths, candidates);
    }
    return true;
  }

  void RefineCandidatePatterns(std::vector<OnedPattern>& candidates, const FragmentContext& context,
                               std::span<const int> widths, int defaultScore, std::span<const int> rowsToAvoid,
                               std::span<const float> pairRatios) const override {
    const int moduleWidth = context.state.nModuleWidth;
    for (int row = 0; row < kCode128Values; ++row) {
      if (std::ranges::count(rowsToAvoid, row) > 0 || !Code128IsNearRow(widths, kCode128Widths.Row(row), moduleWidth))
        continue;
      candidates.push_back(
          MakeAlternative(candidates, kCode128Widths.Row(row), row, defaultScore != 0 ? defaultScore : 50));
    }
    for (OnedPattern& candidate : candidates) RescoreByPairRatios(candidate, widths, pairRatios, moduleWidth);
  }

  // What a value means depends on the characters before it, so the text is decoded from the chosen values in one pass
  // and no candidate carries a character or special code of its own.
  void PatternIndexToChar(OnedPattern& /*pattern*/) const override {}

  // The modulo-103 check is made on the values by DecodeCode128Values, so this family has no VerifyCheckDigit of its
  // own: the interface's answers true for every text that reaches it.
  bool BuildText(QCROnedDecoderBase& decoder, std::span<const int> choices, FragmentText& result) const override {
    const auto chosen = ChosenCharacters::Choose(decoder, choices);
    if (!chosen || decoder.FragmentUnit(0).m_nKind != UnitKind::StartGuard) return false;
    const std::optional<Code128Text> decoded = DecodeCode128Values(chosen->start->m_nRow, chosen->Values());
    if (!decoded) return false;

    result.text = decoded->text;
    result.rawText = decoded->bytes;
    const auto* specification = decoder.FindFormatSpecification();
    if (!specification || specification->includeTrailingCheckDigit) result.rawText += decoded->check;
    decoder.m_textVerdict.checkChars = {};
    std::ranges::copy(decoded->check, decoder.m_textVerdict.checkChars.begin());
    result.textFlag = decoded->endsWithCodeSetChange;

    const float checkScore = static_cast<float>(chosen->patterns.back()->m_nScore) / kFullScore;
    decoder.m_textVerdict.scoreFactor = decoder.FragmentSize() <= 10 ? checkScore * 0.5f + 1 : 1;
    result.moduleCounts = chosen->ModuleCounts(false);
    result.averageScore = chosen->AverageScore();
    result.score = Code128ScoreSymbol(*chosen, decoder);
    return !result.text.empty();
  }
};

}  // namespace

const QCRIFragmentDecoder& Code128FragmentDecoder() {
  static const QCRCode128FragmentDecoder instance;
  return instance;
}

int FindCode128Pattern(std::span<const int> modules) { return kCode128Widths.Find(modules); }

}  // namespace quorvex::qcr
