#include <algorithm>
#include <bitset>

#include "symbology/databar/character_value.h"
#include "symbology/databar/element_string.h"
#include "symbology/databar/expanded_character.h"
#include "symbology/databar/fragment_decoders.h"
#include "symbology/databar/module_counts.h"
#include "symbology/oned/oned_decoder_base.h"
#include "symbology/oned/width_scores.h"

namespace quorvex::qcr {
namespace {

constexpr int kExpandedFragmentDecoderMinCharacters = 4;  // the check character included
constexpr int kBitsPerCharacter = 12;
constexpr int kExpandedFragmentDecoderChecksumModulus = 211;
constexpr float kExpandedFragmentDecoderScoreFactor = 1.5f;

// The finder in the five runs from `firstRun` on. Leaves their module width in the state.
std::optional<DataBarFinderMatch> MatchFinderAt(FragmentContext& context, int firstRun, bool forward) {
  const int spread = context.pDecoder->m_stats.inkSpreadNorm[1];
  FinderWidths widths;
  for (int i = 0; i < kDataBarFinderElements; ++i) {
    const OnedRun& run = context.runs[firstRun + i];
    widths[i] = run.normalizedLength + (IsBarRun(run) ? spread : -spread);
  }
  context.state.nModuleWidth = Sum(widths) / kDataBarFinderModules;
  auto match = MatchDataBarFinderPattern(DataBarKind::Expanded, context.state.nModuleWidth, widths,
                                         !IsBarRun(context.runs[firstRun]), context.state.bModuleCountScoring);
  // Every symbol begins with finder 0.
  constexpr int kFirstFinderBonus = 15;
  if (match && forward && match->value == 0) match->score = std::min(match->score + kFirstFinderBonus, 100);
  return match;
}

// An outer finder stands at the very end of a row, or eight elements and a guard away from it.
bool IsBetweenFinderPlaces(int offset, RunRange bars) { return offset >= 5 && offset <= 7 && bars.Count() > 13; }

// A finder at a place where the row engine expects one, in either of its two forms.
bool ReadInnerFinder(FragmentContext& context, std::span<const int> widths, OnedUnit& unit) {
  constexpr int kMinScore = 35;
  if (widths.size() != kDataBarFinderElements) return false;
  context.state.nModuleWidth = (Sum(widths) - 1) / kDataBarFinderModules;
  OnedPattern best;
  for (int value = 0; value < 2 * std::ssize(DataBarExpandedFinderTable); ++value) {
    const FinderWidths modules = ExpandedFinderWidths(value);
    const int score = CalcWidthMatchScore(context, widths, modules);
    if (score > best.m_nScore) best = OnedPattern::ForRow(modules, value, score);
  }
  if (best.m_nScore < kMinScore) return false;
  best.m_nFinderValue = best.m_nRow;
  unit.SetCandidates({&best, 1});
  return true;
}

// The finders have been given the values that the symbol's length calls for. One may have been misread, but where two
// were clearly read as others, this is a row of a stacked symbol and only the checksum would stand in the way.
bool ContradictSequence(std::span<OnedUnit* const> finders) {
  constexpr int kClearScore = 85;
  return std::ranges::count_if(finders, [](OnedUnit* finder) {
           return finder->Best().m_nScore >= kClearScore && finder->Best().m_nRow != finder->Best().m_nFinderValue;
         }) >= 2;
}

// Both ends must be certain, since they tell where the symbol starts and how long it is.
bool HasDoubtfulEnds(const QCROnedDecoderBase& decoder) {
  const auto isDoubtfulFinder = [&](int position) {
    const OnedUnit& unit = decoder.FragmentUnit(position);
    return IsFinderUnit(unit) && unit.m_patForward[1].m_nScore > 0;
  };
  if (!decoder.FragmentUnit(0).IsMatched() && !IsCharacterUnit(decoder.FragmentUnit(1))) return true;
  const int last = decoder.FragmentSize() - 1;
  return isDoubtfulFinder(1) && (isDoubtfulFinder(last) || isDoubtfulFinder(last - 1));
}

// The weights run on from character to character as if the finders stood in the order of their values.
int ChecksumContribution(const OnedPattern& character, bool leftOfFinder, int finderValue) {
  const int place = 2 * finderValue - (leftOfFinder ? 1 : 0);
  if (place < 0) return 0;
  return CalcChecksumContribution(character.Modules(), place * kDataBarCharacterElements,
                                  kExpandedFragmentDecoderChecksumModulus);
}

}  // namespace

bool QCRDatabarExpandedFragmentDecoder::DecodeFragment(FragmentContext& context, RunRange range,
                                                       std::vector<int>& units, std::vector<int>&, bool forward,
                                                       bool) const {
  constexpr int kLastOffset = 14;
  constexpr int kMinScore = 50, kSureScore = 90, kSureWidthScore = 80;
  context.pDecoder->EnsureInkSpread();
  const auto bars = BeginSearch(context, range);
  if (!bars) return false;

  // The first finder of a single row begins with a space; a row of a stacked symbol may begin with any finder.
  const bool spacesOnly = forward && context.state.nFormat == BF_GS1_DATABAR_EXPANDED;
  OnedPattern best;
  for (int offset = 0; offset <= bars->Count() - kDataBarFinderElements; ++offset) {
    const int firstRun = forward ? bars->first + offset : bars->last - offset - (kDataBarFinderElements - 1);
    if (IsBetweenFinderPlaces(offset, *bars) || (spacesOnly && IsBarRun(context.runs[firstRun]))) continue;

    if (const auto match = MatchFinderAt(context, firstRun, forward)) {
      const bool sure = match->score > kSureScore && match->widthScore > kSureWidthScore;
      if (sure || match->score > std::max(kMinScore, best.m_nScore)) {
        best = MakeFinderPattern(match->modules, match->value, match->score, firstRun, context.state.nModuleWidth);
      }
      if (sure) break;
    }
    if (offset >= kLastOffset) break;
  }
  if (best.m_nScore == 0) return false;
  units.push_back(AppendUnit(context, best, UnitKind::Data, kExpandedFinder));
  return true;
}

RunRange QCRDatabarExpandedFragmentDecoder::GetGuardSearchRange(std::span<const OnedRun>, RunRange window, bool,
                                                                uint64_t, int) const {
  return window;
}

bool QCRDatabarExpandedFragmentDecoder::DecodeCharacter(FragmentContext& context, ElementWidths measured,
                                                        CharacterReading& reading) const {
  OnedUnit& unit = reading.unit;
  if (unit.m_nDataBarValue == kExpandedFinder) return ReadInnerFinder(context, measured.widths, unit);

  const auto widths = InReadingOrder(measured.widths, unit.m_nDataBarValue == kRightOfFinder);
  if (!widths) return false;
  std::vector<OnedPattern> candidates = ReadExpandedCharacter(context, *widths);
  if (candidates.empty()) return false;
  const int lastScore = candidates.back().m_nMatchScore;
  SortByScore(candidates);
  unit.SetCandidates(candidates);
  unit.m_nScore = lastScore;
  return true;
}

bool QCRDatabarExpandedFragmentDecoder::IsFragmentComplete(const QCROnedDecoderBase& decoder) const {
  return decoder.FragmentSize() >= kExpandedFragmentDecoderMinCharacters + kMinExpandedFinders;
}

bool QCRDatabarExpandedFragmentDecoder::BuildText(QCROnedDecoderBase& decoder, std::span<const int> choices,
                                                  FragmentText& result) const {
  if (!IsFragmentComplete(decoder) || HasDoubtfulEnds(decoder)) return false;
  decoder.m_textVerdict.scoreFactor = kExpandedFragmentDecoderScoreFactor;

  std::vector<OnedUnit*> characters, finders;
  for (const int index : decoder.m_zoneUnits.fragment) {
    OnedUnit& unit = decoder.Unit(index);
    (IsCharacterUnit(unit) ? characters : finders).push_back(&unit);
  }

  if (decoder.mBarcodeFormat == BF_GS1_DATABAR_EXPANDED && ContradictSequence(finders)) return false;

  // The first character is the check character; it also tells how many characters there are.
  CandidateChooser chooser(choices);
  int checkValue = -1, checksum = 0;
  std::string bits;
  std::vector<const OnedPattern*> chosen;
  for (size_t i = 0; i < characters.size(); ++i) {
    const OnedPattern* pattern = ChooseCandidate(chooser, *characters[i], result);
    if (!pattern) return false;
    chosen.push_back(pattern);
    result.score = std::min(result.score, pattern->m_nScore);
    if (i == 0) {
      checkValue = pattern->m_nRow;
      continue;
    }
    const int finderValue = i / 2 < finders.size() ? finders[i / 2]->Best().m_nFinderValue : -1;
    if (finderValue < 0) return false;
    checksum += ChecksumContribution(*pattern, characters[i]->m_nDataBarValue == kLeftOfFinder, finderValue);
    bits += std::bitset<kBitsPerCharacter>(pattern->m_nRow).to_string();
  }
  const int extraCharacters = static_cast<int>(characters.size()) - kExpandedFragmentDecoderMinCharacters;
  if (kExpandedFragmentDecoderChecksumModulus * extraCharacters + checksum % kExpandedFragmentDecoderChecksumModulus !=
      checkValue)
    return false;

  auto text = DecodeExpandedDataString(bits);
  if (!text) return false;
  result.text = std::move(*text);
  result.textFlag = bits.front() == '1';
  // The module counts are those of the characters that spell the text, not of each unit's best-scored reading.
  auto nextCharacter = chosen.begin();
  for (const int index : decoder.m_zoneUnits.fragment) {
    const OnedUnit& unit = decoder.Unit(index);
    const OnedPattern& pattern = IsCharacterUnit(unit) ? **nextCharacter++ : unit.Best();
    AppendModuleCounts(pattern, unit.m_nDataBarValue == kRightOfFinder, result);
  }
  return true;
}

}  // namespace quorvex::qcr
