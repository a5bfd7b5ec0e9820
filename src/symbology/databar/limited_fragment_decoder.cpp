/*
 * Reads GS1 DataBar Limited characters from the normalized run lengths of a row and joins them
 * into a GTIN. DecodeFragment slides a window of three characters over the runs and, where the
 * proportions fit, stores the outer two as start and stop units. DecodeCharacter reads the check
 * character from widths handed to it, and BuildText accepts the text only when exactly three units
 * are present and the checksum of the outer two equals the middle one's value. Widths become
 * module counts by way of sums of neighbouring elements.
 */
#include <algorithm>

#include "symbology/databar/character_value.h"
#include "symbology/databar/fragment_decoders.h"
#include "symbology/databar/module_counts.h"
#include "symbology/oned/oned_decoder_base.h"
#include "symbology/oned/width_scores.h"

namespace quorvex::qcr {
namespace {

constexpr int kUnitCount = 3;  // left character, check character, right character
constexpr int kElements = 14;
constexpr int kCharacterModules = 26;
constexpr int kCheckModules = 18;
constexpr int kCheckValueElements = 12;  // the last two elements of the check character are always one module wide
constexpr int kLimitedFragmentDecoderMinScore = 30;
constexpr int kLimitedFragmentDecoderChecksumModulus = 89;
constexpr uint64_t kCharacterValueCount = 2013571;
constexpr int kFirstLinkedLeftValue = 1000776;
constexpr float kLimitedFragmentDecoderScoreFactor = 2.0f;

using Elements = std::array<int, kElements>;

// Fills `counts` from the distances between similar edges; false when one lies outside 2 to `maxPairModules`.
bool DeriveWidthsFromEdgeSums(std::span<const int> widths, int span, int modules, int maxPairModules,
                              std::span<int> counts) {
  Elements storage;
  const std::span<int> pairSums(storage.data(), widths.size() - 2);
  for (size_t i = 0; i < pairSums.size(); ++i) {
    // A bar and its neighbouring space are measured together because even ink spread widens one by
    // what it takes from the other. Widths 10 and 20 in a span of 260 with 26 modules give 30 * 26
    // / 260 = 3.
    pairSums[i] = MathUtils::round(static_cast<float>(widths[i] + widths[i + 1]) * modules / span);
    if (pairSums[i] < 2 || pairSums[i] > maxPairModules) return false;
  }
  DeriveDataBarElementWidths(pairSums, modules, ElementParity::Even, counts);
  return true;
}

// The 14 runs from firstRun on must exist; the loop in DecodeFragment sees to that.
int CharacterSpan(std::span<const OnedRun> runs, int firstRun) {
  return NormalizedEnd(runs[firstRun + kElements - 1]) - runs[firstRun].normalizedStart;
}

// Leaves the pattern as it is when the runs are no data character.
void ReadDataCharacter(FragmentContext& context, int firstRun, OnedPattern& pattern) {
  Elements widths, counts;
  for (int i = 0; i < kElements; ++i) widths[i] = context.runs[firstRun + i].normalizedLength;
  if (!DeriveWidthsFromEdgeSums(widths, CharacterSpan(context.runs, firstRun), kCharacterModules, 9, counts)) return;
  const auto value = CalcCharacterValue(DataBarCharacterSet::Limited, counts);
  if (!value) return;
  const int score = CalcWidthMatchScore(context, widths, counts);
  if (score >= kLimitedFragmentDecoderMinScore) pattern = OnedPattern::ForRow(counts, *value, score);
}

// Whether three characters from that run on have the proportions of a symbol. Leaves the module width in the state.
bool HasSymbolProportions(FragmentContext& context, int firstRun) {
  const int left = CharacterSpan(context.runs, firstRun);
  const int check = CharacterSpan(context.runs, firstRun + kElements);
  const int right = CharacterSpan(context.runs, firstRun + 2 * kElements);
  // Spans of 78, 54 and 78 make 210 over 70 modules, a module width of 3.
  const float moduleWidth = static_cast<float>(left + check + right) / (2 * kCharacterModules + kCheckModules);
  // Runs without length measure nothing, and a module of 0 would divide by zero below.
  if (moduleWidth <= 0) return false;
  context.state.nModuleWidth = MathUtils::trunc(moduleWidth);
  const auto surplus = [=](int span, int modules) { return std::abs(MathUtils::round(span / moduleWidth) - modules); };
  // A data character may be off by one module, the check character by none: at a width of 3, a
  // data span of 81 rounds to 27 and passes. The check character must also begin with a space.
  return surplus(left, kCharacterModules) <= 1 && surplus(right, kCharacterModules) <= 1 &&
         surplus(check, kCheckModules) == 0 && !IsBarRun(context.runs[firstRun + kElements]);
}

OnedPattern PlacedAt(OnedPattern pattern, int firstRun) {
  pattern.m_nFirstElement = firstRun;
  pattern.m_nLastElement = firstRun + kElements - 1;
  return pattern;
}

}  // namespace

bool QCRDatabarLimitedFragmentDecoder::DecodeFragment(FragmentContext& context, RunRange range, std::vector<int>& units,
                                                      std::vector<int>& stopUnits, bool forward, bool) const {
  const auto bars = forward ? BeginSearch(context, range) : std::nullopt;
  if (!bars) return false;

  // A row that is long enough to show both guards has the two runs of the right one after the last character.
  constexpr int kSymbolRuns = kUnitCount * kElements, kGuardRuns = 2;
  const int runCount = static_cast<int>(context.runs.size());
  // From 46 runs on, the last two are held back: 46 leave 44, so first can be 1 or 2, while 45
  // runs are all usable.
  const int usableRuns = runCount < kSymbolRuns + 2 * kGuardRuns ? runCount : runCount - kGuardRuns;

  OnedPattern left, right;
  for (int first = 1; first < bars->last && first + kSymbolRuns <= usableRuns; ++first) {
    if (!HasSymbolProportions(context, first)) continue;
    const int rightFirst = first + 2 * kElements;
    ReadDataCharacter(context, first, left);
    ReadDataCharacter(context, rightFirst, right);
    // One data character above 30 is enough; the other is stored at its place too, even if it
    // could not be read.
    if (std::max(left.m_nScore, right.m_nScore) <= kLimitedFragmentDecoderMinScore) continue;
    units.push_back(AppendUnit(context, PlacedAt(left, first), UnitKind::StartGuard, -1));
    stopUnits.push_back(AppendUnit(context, PlacedAt(right, rightFirst), UnitKind::StopGuard, -1));
    return true;
  }
  return false;
}

PatternTable QCRDatabarLimitedFragmentDecoder::GetPatternTable(bool) const { return {.elements = kElements}; }

bool QCRDatabarLimitedFragmentDecoder::DecodeCharacter(FragmentContext& context, ElementWidths measured,
                                                       CharacterReading& reading) const {
  constexpr int kValueModules = kCheckModules - (kElements - kCheckValueElements);
  if (measured.widths.size() != kElements) return false;
  const auto widths = measured.widths.first(kCheckValueElements);
  const int span = Sum(widths);
  // Of the 18 modules the last two elements take 2, which leaves 16: a span of 50 gives a module
  // width of 3, and each of those two elements may then measure up to 6.
  const int moduleWidth = context.state.nModuleWidth = span / kValueModules;
  if (std::ranges::max(measured.widths.subspan(kCheckValueElements)) > 2 * moduleWidth) return false;

  Elements counts;
  // The last two counts stay 1; the first twelve are overwritten through the view below, so the
  // pattern covers all 14 elements.
  counts.fill(1);
  const auto valueCounts = std::span(counts).first<kCheckValueElements>();
  if (!DeriveWidthsFromEdgeSums(widths, span, kValueModules, 6, valueCounts)) return false;
  const auto value = CalcLimitedCheckValue(valueCounts);
  if (!value) return false;
  const int score = CalcWidthMatchScore(context, widths, valueCounts);
  if (score < kLimitedFragmentDecoderMinScore) return false;
  reading.unit.SetCandidates({{OnedPattern::ForRow(counts, *value, score)}});
  return true;
}

bool QCRDatabarLimitedFragmentDecoder::IsFragmentComplete(const QCROnedDecoderBase& decoder) const {
  return decoder.FragmentSize() == kUnitCount;
}

bool QCRDatabarLimitedFragmentDecoder::BuildText(QCROnedDecoderBase& decoder, std::span<const int> choices,
                                                 FragmentText& result) const {
  if (!IsFragmentComplete(decoder)) return false;
  decoder.m_textVerdict.scoreFactor = kLimitedFragmentDecoderScoreFactor;

  CandidateChooser chooser(choices);
  std::array<const OnedPattern*, kUnitCount> chosen;
  for (int i = 0; i < kUnitCount; ++i) {
    chosen[i] = ChooseCandidate(chooser, decoder.FragmentUnit(i), result);
    if (!chosen[i]) return false;
  }
  const OnedPattern &left = *chosen.front(), &right = *chosen.back();
  // The right character's elements count on from 14, after those of the left. A sum of 200 leaves
  // 22 modulo 89, which the check character must hold.
  const int checksum = CalcChecksumContribution(left.Modules(), 0, kLimitedFragmentDecoderChecksumModulus) +
                       CalcChecksumContribution(right.Modules(), kElements, kLimitedFragmentDecoderChecksumModulus);
  if (checksum % kLimitedFragmentDecoderChecksumModulus != decoder.FragmentUnit(1).Best().m_nRow) return false;

  result.textFlag = left.m_nRow >= kFirstLinkedLeftValue;
  const int leftValue = left.m_nRow - (result.textFlag ? kFirstLinkedLeftValue : 0);
  // The 64-bit constant keeps the product from overflowing an int. A left value of 1000779 sets
  // the flag and becomes 3; with a right value of 5 the number is 3 * 2013571 + 5 = 6040718.
  SetGtinText(decoder, leftValue * kCharacterValueCount + right.m_nRow, result);
  for (int i = 0; i < kUnitCount; ++i) AppendModuleCounts(decoder.FragmentUnit(i).Best(), false, result);
  return true;
}

}  // namespace quorvex::qcr
