#include <algorithm>

#include "symbology/databar/character_value.h"
#include "symbology/databar/fragment_decoders.h"
#include "symbology/databar/module_counts.h"
#include "symbology/oned/oned_decoder_base.h"
#include "symbology/oned/width_scores.h"

namespace quorvex::qcr {
namespace {

constexpr int kOutsideModules = 16;
constexpr int kInsideModules = 15;
constexpr int kOmniFragmentDecoderChecksumModulus = 79;
constexpr uint64_t kInsideValueCount = 1597;
constexpr uint64_t kPairValueCount = 4537077;
constexpr uint64_t kLinkageOffset = 10'000'000'000'000;
constexpr float kOmniFragmentDecoderScoreFactor = 2.0f;

bool IsOutside(int position) { return position == kLeftOutside || position == kRightOutside; }
bool IsInside(int position) { return position == kLeftInside || position == kRightInside; }
bool ReadsRightToLeft(int position) {
  return position == kLeftInside || position == kRightFinder || position == kRightOutside;
}

// The widths are in reading order.
std::optional<DataBarFinderRowScore> MatchFinder(const FinderWidths& widths, int moduleWidth) {
  constexpr int kMinCombinedScore = 65;
  // Finder 1 differs from the Expanded finder B by a single module.
  constexpr int kConfusableFinder = 1, kMaxExpandedLikeness = 90;

  const int ratioScore = CalcDataBarFinderRatioScore(widths);
  if (ratioScore <= kMinFinderRatioScore) return std::nullopt;
  const auto finder = FindBestDataBarFinder(DataBarKind::Omnidirectional, moduleWidth, widths);
  if (!finder || 0.4 * ratioScore + 0.6 * finder->score <= kMinCombinedScore) return std::nullopt;
  if (finder->row == kConfusableFinder &&
      CalcDataBarFinderScore(moduleWidth, widths, DataBarExpandedFinderTable[1]) > kMaxExpandedLikeness) {
    return std::nullopt;
  }
  return finder;
}

// Refuses a trial that gives one count to elements which differ by a whole module. Only small modules are judged.
bool KeepsEqualCountsAlike(const FragmentContext& context, const CharacterElements& widths,
                           const CharacterElements& counts, int trial) {
  constexpr int kLargeModule = 200;
  const int moduleWidth = context.state.nModuleWidth;
  if (moduleWidth >= kLargeModule) return true;
  for (int i = 0; i < kDataBarCharacterElements; ++i) {
    if (counts[i] == counts[trial] && std::abs(widths[i] - widths[trial]) >= moduleWidth) return false;
  }
  return true;
}

// The two finders spell the checksum in base nine, with the pairs 0, 8 and 8, 0 left out.
int ChecksumOfFinders(int left, int right) {
  int checksum = 9 * left + right;
  if (checksum > 72) --checksum;
  if (checksum > 8) --checksum;
  return checksum;
}

}  // namespace

bool QCRDataBarOmnidirectionalFragmentDecoder::DecodeFragment(FragmentContext& context, RunRange range,
                                                              std::vector<int>& units, std::vector<int>&, bool forward,
                                                              bool) const {
  context.pDecoder->EnsureInkSpread();
  const auto bars = BeginSearch(context, range);
  if (!bars) return false;

  // The range of a stacked row is its middle, which begins near the finder; a full row begins with a character.
  const bool stacked = context.state.nFormat == BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL;
  const int firstOffset = stacked ? 0 : kDataBarCharacterElements;
  const int lastOffset = std::min(stacked ? 11 : 24, bars->Count() - kDataBarFinderElements);
  const int step = forward ? 1 : -1;
  for (int offset = firstOffset; offset <= lastOffset; ++offset) {
    const int lead = forward ? bars->first + offset : bars->last - offset;
    FinderWidths widths;
    for (int i = 0; i < kDataBarFinderElements; ++i) widths[i] = context.runs[lead + i * step].normalizedLength;
    const int moduleWidth = context.state.nModuleWidth = Sum(widths) / kDataBarFinderModules;
    const auto finder = MatchFinder(widths, moduleWidth);
    if (!finder) continue;

    // Read from the outside in, the left finder begins with a space and the right one with a bar.
    if (IsBarRun(context.runs[lead]) == forward) return false;
    const int firstRun = forward ? lead : lead - (kDataBarFinderElements - 1);
    const OnedPattern pattern =
        MakeFinderPattern(DataBarOmniFinderTable[finder->row], finder->row, finder->score, firstRun, moduleWidth);
    units.push_back(AppendUnit(context, pattern, UnitKind::Data, forward ? kLeftFinder : kRightFinder));
    return true;
  }
  return false;
}

RunRange QCRDataBarOmnidirectionalFragmentDecoder::GetGuardSearchRange(std::span<const OnedRun> runs, RunRange window,
                                                                       bool forward, uint64_t format, int) const {
  if ((format & ~BF_GS1_DATABAR_TRUNCATED) == BF_GS1_DATABAR_OMNIDIRECTIONAL) {
    return QCRIFragmentDecoder::GetGuardSearchRange(runs, window, forward, format, 2);
  }
  if (window.Count() < 3) return {};

  // The one finder of a stacked row lies in the middle half, by runs and by length.
  const int quarter = MathUtils::round(window.Count() / 4.0);
  RunRange range{window.first + quarter, window.last - quarter};
  const auto pastFirstQuarter =
      std::ranges::find_if(runs, [](auto& run) { return NormalizedEnd(run) > kRowScale / 4; });
  if (pastFirstQuarter != runs.end()) range.first = std::max<int>(range.first, pastFirstQuarter - runs.begin());
  const auto beforeLastQuarter =
      std::find_if(runs.rbegin(), runs.rend(), [](auto& run) { return run.normalizedStart < kRowScale * 3 / 4; });
  if (beforeLastQuarter != runs.rend()) range.last = std::min<int>(range.last, runs.rend() - beforeLastQuarter - 1);
  return range;
}

bool QCRDataBarOmnidirectionalFragmentDecoder::DecodeCharacter(FragmentContext& context, ElementWidths measured,
                                                               CharacterReading& reading) const {
  const int position = reading.unit.m_nDataBarValue;
  const auto widths = InReadingOrder(measured.widths, ReadsRightToLeft(position));
  if (!widths || !(IsOutside(position) || IsInside(position))) return false;
  const auto set = IsOutside(position) ? DataBarCharacterSet::OmniOutside : DataBarCharacterSet::OmniInside;
  const int modules = IsOutside(position) ? kOutsideModules : kInsideModules;

  const float moduleWidth = static_cast<float>(Sum(*widths)) / modules;
  context.state.nModuleWidth = MathUtils::round(moduleWidth);
  CharacterElements counts = RoundToModules(*widths, moduleWidth);
  if (const int missing = modules - Sum(counts); missing != 0) {
    if (std::abs(missing) > 1) return false;
    const bool oddSumIsValid = IsValidOddSum(set, OddElementSum(counts));
    AdjustBestElement(context, *widths, counts, FirstAdjustableElement(oddSumIsValid), missing,
                      oddSumIsValid ? nullptr : KeepsEqualCountsAlike);
  }

  const auto value = CalcCharacterValue(set, counts);
  if (!value) return false;
  const int score = CalcWidthMatchScore(context, *widths, counts);
  if (score < 1) return false;
  reading.unit.SetCandidates({{OnedPattern::ForRow(counts, *value, score)}});
  return true;
}

bool QCRDataBarOmnidirectionalFragmentDecoder::IsFragmentComplete(const QCROnedDecoderBase& decoder) const {
  return decoder.FragmentSize() == kOmniUnitCount;
}

bool QCRDataBarOmnidirectionalFragmentDecoder::BuildText(QCROnedDecoderBase& decoder, std::span<const int> choices,
                                                         FragmentText& result) const {
  if (!IsFragmentComplete(decoder)) return false;
  decoder.m_textVerdict.scoreFactor = kOmniFragmentDecoderScoreFactor;

  CandidateChooser chooser(choices);
  std::array<const OnedPattern*, kOmniUnitCount> patterns;
  for (int position = 0; position < kOmniUnitCount; ++position) {
    OnedUnit& unit = decoder.FragmentUnit(position);
    const bool isCharacter = IsOutside(position) || IsInside(position);
    patterns[position] = isCharacter ? ChooseCandidate(chooser, unit, result) : &unit.Best();
    // A character without a candidate fails the text instead of counting as value 0 with no checksum share: the
    // checksum could then pass only where the true character's share is 0 mod 79, and value 0's own counts give 11,
    // 31, 22 and 18 at the four places, so every text read that way would be wrong. A unit of the other kind in a
    // place was not read as what the place holds, and fails for the same reason.
    if (!patterns[position] || !(isCharacter ? IsCharacterUnit(unit) : IsFinderUnit(unit))) return false;
  }

  int checksum = 0, exponent = 0;
  for (const int position : {kLeftOutside, kLeftInside, kRightOutside, kRightInside}) {
    checksum += CalcChecksumContribution(patterns[position]->Modules(), exponent, kOmniFragmentDecoderChecksumModulus);
    exponent += kDataBarCharacterElements;
  }
  if (checksum % kOmniFragmentDecoderChecksumModulus !=
      ChecksumOfFinders(patterns[kLeftFinder]->m_nRow, patterns[kRightFinder]->m_nRow)) {
    return false;
  }

  const uint64_t left = patterns[kLeftOutside]->m_nRow * kInsideValueCount + patterns[kLeftInside]->m_nRow;
  const uint64_t right = patterns[kRightOutside]->m_nRow * kInsideValueCount + patterns[kRightInside]->m_nRow;
  const uint64_t value = left * kPairValueCount + right;
  result.textFlag = value >= kLinkageOffset;
  SetGtinText(decoder, value, result);
  for (int position = 0; position < kOmniUnitCount; ++position) {
    AppendModuleCounts(*patterns[position], ReadsRightToLeft(position), result);
  }
  return true;
}

}  // namespace quorvex::qcr
