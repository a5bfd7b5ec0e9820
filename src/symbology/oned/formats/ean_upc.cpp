// EAN-13, EAN-8, UPC-A, UPC-E and their two- and five-digit add-ons.
#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/core/sequences.h"
#include "symbology/oned/chosen_characters.h"
#include "symbology/oned/formats/ean_upc_text.h"
#include "symbology/oned/formats/symbologies.h"
#include "symbology/oned/guard_tables.h"
#include "symbology/oned/oned_decoder_base.h"
#include "symbology/oned/pattern_matching.h"

namespace quorvex::qcr {
namespace {

constexpr int kEanUpcDigits = 10;
constexpr int kRowsOfBothSets = 20;
constexpr int kEanUpcModulesPerDigit = 7;

// ISO/IEC 15420, table 1: number set A, whose widths set C shares, then set B.
constexpr WidthTable<kRowsOfBothSets, 4> kEanUpcWidths(
    "3211 2221 2122 1411 1132 1231 1114 1312 1213 3112 "
    "1123 1222 2212 1141 2311 1321 4111 2131 3121 2113");

// Bit i of a key says that element i is one module wide.
constexpr auto kEanUpcRowKeys = kEanUpcWidths.Keys([](std::span<const int> modules) {
  int key = 0;
  for (size_t i = 0; i < modules.size(); ++i) key |= modules[i] == 1 ? 1 << i : 0;
  return key;
});

// In each table one digit is also tried when its two-module element is measured as one.
bool EanUpcBelongsToKey(int row, int key, int tableRows) {
  return kEanUpcRowKeys[row] == key || (tableRows == kRowsOfBothSets ? key == 14 && row == 9 : key == 11 && row == 5);
}

struct DigitKey {
  int key = 0;
  int borderlineBit = 0;  // an element that only just missed being one module wide
};

DigitKey ClassifyElements(std::span<const int> widths, int moduleWidth) {
  const int total = Sum(widths);
  DigitKey result;
  int borderline = MathUtils::trunc(3.8 * moduleWidth);
  for (int i = 3; i >= 0; --i) {
    // Five modules for a one-module element, three for a two-module one.
    const int othersLead = total - 2 * widths[i];
    if (othersLead > 3.9 * moduleWidth) {
      result.key |= 1 << i;
    } else if (othersLead > borderline) {
      borderline = othersLead;
      result.borderlineBit = 1 << i;
    }
  }
  return result;
}

bool AreMostWidthsHalfway(std::span<const int> widths, int moduleWidth) {
  return std::ranges::count_if(widths, [moduleWidth](int width) {
           const float fraction = static_cast<float>(width % moduleWidth) / moduleWidth;
           return fraction >= 0.4f && fraction <= 0.6f;
         }) >= 3;
}

// Two one-module elements of the same colour cannot differ much.
bool AreNarrowElementsAlike(std::span<const int> widths, std::span<const int> modules) {
  const auto alike = [&](int a, int b) {
    return modules[a] != 1 || modules[b] != 1 || (widths[a] <= 2 * widths[b] && widths[b] <= 2 * widths[a]);
  };
  return alike(0, 2) && alike(1, 3);
}

// Whether the widths miss the row by one module at most; an edge that has moved counts once.
bool EanUpcIsNearRow(std::span<const int> widths, std::span<const int> modules) {
  int sum = 0;
  int running = 0;
  for (size_t i = 0; i < modules.size(); ++i) {
    const int deviation = widths[i] - modules[i] * kTenthsPerModule;
    running = deviation + running == 0 ? 0 : deviation;
    sum += std::abs(running);
  }
  return sum <= kTenthsPerModule;
}

std::vector<int> AddOnModuleCounts(const ChosenCharacters& chosen) {
  std::vector<int> counts(chosen.start->Modules().begin(), chosen.start->Modules().end());
  for (const OnedPattern* digit : chosen.patterns) {
    if (digit != chosen.patterns.front()) counts.insert(counts.end(), {1, 1});
    counts.insert(counts.end(), digit->Modules().begin(), digit->Modules().end());
  }
  return counts;
}

int EanUpcScoreSymbol(const ChosenCharacters& chosen) {
  // Kept: the average is blended as the whole score that the fragment hands out as its average, its remainder
  // dropped, so the confidence follows from the figures a caller sees; a fractional average would add at most 1.
  int score = MathUtils::trunc(0.1 * chosen.AverageScore() + 0.9 * chosen.MinScore());
  // No area here is built from a caller's target region, so every sound symbol earns the 5.
  if (chosen.CountBelow(ChosenCharacters::kVeryLowScore) < 2) score += 5;
  score = chosen.MarkDown(score, 0.2);
  for (const OnedPattern* end : {chosen.start, chosen.stop}) QVLog::WriteTextLog(9, "patternScore : %d", end->m_nScore);
  for (const OnedPattern* pattern : chosen.patterns) QVLog::WriteTextLog(9, "patternScore : %d", pattern->m_nScore);
  QVLog::WriteTextLog(9, "score:%d", score);
  return score;
}

// A text that is not built keeps a raised score factor; one of UPC-E keeps the factor that an earlier text gave it.
void RaiseScoreFactor(QCROnedDecoderBase& decoder) {
  constexpr float kPendingFactor = 1.7f;
  constexpr float kKeptUpcEFactor = 1.2f;
  if (decoder.mBarcodeFormat != BF_UPC_E || decoder.m_textVerdict.scoreFactor < kKeptUpcEFactor) {
    decoder.m_textVerdict.scoreFactor = kPendingFactor;
  }
}

// A fragment taken for EAN-13 that holds the units of an EAN-8 symbol is read as EAN-8; a shorter one is no symbol.
bool FitEan13FragmentLength(QCROnedDecoderBase& decoder) {
  constexpr int kEan8Units = 2 * 4 + 3;
  if (!HasAnyFormat(decoder.mBarcodeFormat, BF_EAN_13)) return true;
  if (decoder.FragmentSize() < kEan8Units) return false;
  if (decoder.FragmentSize() == kEan8Units) decoder.SetFormat(BF_EAN_8);
  return true;
}

// The guard rows come from the shared guard tables by format, so no guard row is chosen here.
class QCREanUpcFragmentDecoder : public QCRIFragmentDecoder {
 public:
  PatternTable GetPatternTable(bool second) const override {
    return kEanUpcWidths.Descriptor(second ? kEanUpcDigits : kRowsOfBothSets);
  }

  bool DecodeCharacter(FragmentContext& context, ElementWidths widths, CharacterReading& reading) const override {
    FragmentState& state = context.state;
    // Only the reading says that the digit was read with both number sets: nothing reads such a flag from the
    // matching state, which therefore keeps none.
    reading.tableSwitched = context.pTable->rows == kRowsOfBothSets;
    if (!state.bModuleCountScoring || state.nModuleWidth <= 0) {
      const int previous = state.nModuleWidth;
      MeasureModuleWidth(state, widths.widths, kEanUpcModulesPerDigit);
      reading.moduleMeasured = true;
      // Four elements narrower than seven units in all measure no module, and every later test would divide by it.
      if (state.nModuleWidth <= 0 || (previous > 0 && state.nModuleWidth > 2.5 * previous)) return false;
    }
    if (!state.bModuleCountScoring && AreMostWidthsHalfway(widths.widths, state.nModuleWidth)) return false;

    const std::optional<OnedPattern> best = FindBestDigit(context, widths);
    if (!best) return false;
    // A digit that fails here still takes its place, so that those after it can be read.
    reading.unit.m_nKind = UnitKind::Data;
    if (AreNarrowElementsAlike(widths.widths, best->Modules())) reading.unit.SetCandidates({&*best, 1});
    reading.counted = true;
    return true;
  }

  bool MatchCandidateRows(FragmentContext& context, ElementWidths widths, std::span<const int> /*rankOrder*/, int key,
                          CandidateRows& rows) const override {
    bool keyIsKnown = false;
    // The rows that belong to the key are found by walking the table rather than through an index of groups.
    for (int row = 0; row < context.pTable->rows; ++row) {
      if (!EanUpcBelongsToKey(row, key, context.pTable->rows)) continue;
      keyIsKnown = true;
      MatchTableRow(context, widths, row, rows.accepted);
    }
    rows.tryAllRows = rows.accepted.empty();
    return keyIsKnown;
  }

  void RefineCandidatePatterns(std::vector<OnedPattern>& candidates, const FragmentContext& context,
                               std::span<const int> widths, int defaultScore, std::span<const int> rowsToAvoid,
                               std::span<const float> /*pairRatios*/) const override {
    for (int row = 0; row < context.pTable->rows; ++row) {
      if (std::ranges::count(rowsToAvoid, row) == 0 && EanUpcIsNearRow(widths, kEanUpcWidths.Row(row))) {
        candidates.push_back(MakeAlternative(candidates, kEanUpcWidths.Row(row), row, defaultScore));
      }
    }
    for (OnedPattern& candidate : candidates) PenalizeModuleSwap(candidate, widths, kTenthsPerModule);
  }

  bool IsFragmentComplete(const QCROnedDecoderBase& decoder) const override {
    if (!QCRIFragmentDecoder::IsFragmentComplete(decoder)) return false;
    // Each decode unit reads one EAN/UPC format, so a group of them, which has no digit count, never comes here. If
    // one did, no fragment of it would be complete: right for a group with EAN-8 and a longer format, whose lengths
    // cannot both hold, but EAN-13 with UPC-A alone, whose units agree, would then have to be tested bit by bit.
    const int half = EanDigitsPerHalf(decoder.mBarcodeFormat);
    if (decoder.mBarcodeFormat == BF_UPC_E) return decoder.FragmentSize() == half + 2;
    return decoder.FragmentSize() == 2 * half + 3 && decoder.FragmentUnit(half + 1).m_nKind == UnitKind::MiddleGuard;
  }

  bool BuildText(QCROnedDecoderBase& decoder, std::span<const int> choices, FragmentText& result) const override {
    const bool isAddOn = decoder.mBarcodeFormat == kAddOnFormats;
    RaiseScoreFactor(decoder);
    // The length is settled before any digit is looked at: a fragment too short for EAN-13 fails whichever of its
    // units lacks a reading, and one of 11 units holds an EAN-8 symbol even when its first digit was not read.
    if (!FitEan13FragmentLength(decoder)) return false;
    const auto chosen = ChosenCharacters::Choose(decoder, choices, !isAddOn);
    if (!chosen) return false;
    std::vector<int> rows = chosen->Values();
    std::erase_if(rows, [](int row) { return row < 0 || row >= kRowsOfBothSets; });  // the middle guard
    // The check digit is verified where the digits become a text, with the length each format calls for and the
    // UPC-E text expanded, so no separate verification follows; the add-on's number sets are checked there too.
    const std::optional<std::string> text = DecodeEanUpcDigits(decoder.mBarcodeFormat, rows);
    if (!text) return false;

    result.rawText = result.text = *text;
    if (!isAddOn) decoder.m_textVerdict.checkChars = {text->back(), std::nullopt};
    decoder.m_textVerdict.scoreFactor = static_cast<float>(chosen->patterns.back()->m_nScore) / kFullScore * 0.5f + 1;
    result.moduleCounts = isAddOn ? AddOnModuleCounts(*chosen) : chosen->ModuleCounts(false);
    result.averageScore = chosen->AverageScore();
    result.score = EanUpcScoreSymbol(*chosen);
    return true;
  }

 private:
  std::optional<OnedPattern> FindBestDigit(FragmentContext& context, ElementWidths widths) const {
    const DigitKey key = ClassifyElements(widths.widths, context.state.nModuleWidth);
    std::optional<OnedPattern> best;
    OnedUnit unit;
    if (MatchCharacter(*this, context, widths, {}, key.key, unit)) best = unit.Best();
    const bool tryBorderline = key.borderlineBit != 0 && !context.state.bModuleCountScoring &&
                               context.pDecoder->MeanModuleWidth() <= kSmallModulePixels;
    // Both readings sorted together would keep the first on a tie, so the second replaces it only when better.
    if (tryBorderline && MatchCharacter(*this, context, widths, {}, key.key | key.borderlineBit, unit) &&
        (!best || unit.Best().m_nScore > best->m_nScore)) {
      best = unit.Best();
    }
    return best;
  }
};

// Whether the digit that begins at that run is the last of an add-on. Where the image ends behind it, the space need
// only exceed a separator, unless the digit is the second: light that runs to the end of the row may be no more than
// the edge of the crop or the picture, with the rest of a five-digit add-on beyond it, so behind a second digit it
// counts only as far as it is seen.
bool HasQuietZoneBehind(std::span<const OnedRun> runs, int firstRun, bool secondDigit) {
  constexpr double kMinModules = 4;
  constexpr double kMinModulesAtBorder = 1.5;
  const int next = firstRun + RunsPerCharacter(kAddOnFormats);
  if (next >= std::ssize(runs)) return false;
  int width = 0;
  for (int run = firstRun; run < next; ++run) width += runs[run].length;
  const double minModules = next + 1 == std::ssize(runs) && !secondDigit ? kMinModulesAtBorder : kMinModules;
  return runs[next].length * kEanUpcModulesPerDigit > minModules * width;
}

int PixelWidth(std::span<const OnedRun> runs, int first, int count) {
  int width = 0;
  for (const OnedRun& run : runs.subspan(first, count)) width += run.length;
  return width;
}

// An add-on's guard of four modules is narrower than either digit of seven. Where blur fuses the narrow bars of a
// five-digit add-on, a few of its bars may pass for the guard, and the wider runs behind them for two digits that end
// at the quiet zone.
bool IsGuardNarrowerThanDigits(std::span<const OnedRun> runs, RunRange guard, int firstDigit, int secondDigit) {
  const int digitRuns = RunsPerCharacter(kAddOnFormats);
  if (secondDigit + digitRuns > std::ssize(runs)) return false;
  const int guardWidth = PixelWidth(runs, guard.first, guard.Count());
  return guardWidth < PixelWidth(runs, firstDigit, digitRuns) && guardWidth < PixelWidth(runs, secondDigit, digitRuns);
}

// The image may end within a five-digit add-on, and one in four of those begins like a valid two-digit one. A row
// counts for two digits where a quiet zone follows them and its guard is narrower than they are.
bool EndsAfterTwoDigits(const QCROnedDecoderBase& decoder) {
  constexpr int kSeparatorRuns = 2;
  int balance = 0;
  for (const RowRef& row : decoder.m_rows.visited) {
    if (row->m_nStartGuardUnit == -1) continue;
    const OnedUnit& guard = decoder.Unit(row->m_nStartGuardUnit);
    const int firstDigit = guard.m_nLastRun + 1;
    const int secondDigit = firstDigit + RunsPerCharacter(kAddOnFormats) + kSeparatorRuns;
    const bool endsHere =
        HasQuietZoneBehind(row->m_vecRuns, secondDigit, true) &&
        IsGuardNarrowerThanDigits(row->m_vecRuns, {guard.m_nFirstRun, guard.m_nLastRun}, firstDigit, secondDigit);
    balance += endsHere ? 1 : -1;
  }
  return balance >= 0;
}

// The add-on guard comes from the shared guard tables by format, so no guard row is chosen here.
class QCREanUpcAddOnFragmentDecoder final : public QCREanUpcFragmentDecoder {
 public:
  PatternTable GetPatternTable(bool /*second*/) const override { return kEanUpcWidths.Descriptor(); }

  // Any four runs resemble some digit, so only the quiet zone tells the last one from a separator and half a digit.
  bool DecodeFragment(FragmentContext& context, RunRange range, std::vector<int>& units, std::vector<int>& stopUnits,
                      bool forward, bool edgesReversed) const override {
    if (!QCRIFragmentDecoder::DecodeFragment(context, range, units, stopUnits, forward, edgesReversed)) return false;
    std::erase_if(units, [&](int unit) {
      return !forward && !HasQuietZoneBehind(context.runs, context.pDecoder->Unit(unit).m_nFirstRun, false);
    });
    return !units.empty();
  }

  // An add-on has no stop guard; its last digit ends it. The start guard is always sought forward and the end
  // backward, so the one flag gives both the side and the direction of the match.
  bool MatchGuardPattern(FragmentContext& context, ElementWidths widths, bool forward,
                         std::vector<OnedPattern>& candidates) const override {
    constexpr int kFirstPlaceBonus = 20;
    if (forward) {
      MatchRowWeighted(context, widths, GuardModules(kAddOnFormats, true), 0, true, candidates);
      for (OnedPattern& candidate : candidates) {
        if (candidate.m_nFirstElement == 0) candidate.m_nScore += kFirstPlaceBonus;
      }
      SortByScore(candidates);
    } else {
      // Kept: the ends are weighed by how far they lie from the end of the widths, as every guard search weighs its
      // places. Scored without that weight, a last digit found further in ranks as high as one at the end; on the
      // add-on pictures that read no more symbols and lost one small one.
      for (int row = 0; row < kRowsOfBothSets; ++row) {
        MatchRowWeighted(context, widths, kEanUpcWidths.Row(row), row, false, candidates);
      }
      // The ends that every digit row offers are ranked together: left in the order of the rows, a blurred add-on
      // whose last digit fits a later row better ends on the wrong one and loses its digits.
      SortByScore(candidates);
    }
    return !candidates.empty();
  }

  // Five digits after the guard always make an add-on; two only where the row ends behind them, because a five-digit
  // add-on cut short by the image would otherwise be read as a two-digit one.
  bool IsFragmentComplete(const QCROnedDecoderBase& decoder) const override {
    const int digits = decoder.FragmentSize() - 1;
    return digits == 5 || (digits == 2 && EndsAfterTwoDigits(decoder));
  }
};

}  // namespace

const QCRIFragmentDecoder& EanUpcFragmentDecoder() {
  static const QCREanUpcFragmentDecoder instance;
  return instance;
}

const QCRIFragmentDecoder& EanUpcAddOnFragmentDecoder() {
  static const QCREanUpcAddOnFragmentDecoder instance;
  return instance;
}

int FindEanDigitPattern(std::span<const int> modules) { return kEanUpcWidths.Find(modules); }

}  // namespace quorvex::qcr
