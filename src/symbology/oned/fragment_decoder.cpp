// The guard search that the symbologies share, and the choice of a symbology by format.
#include "symbology/oned/fragment_decoder.h"

#include <algorithm>

#include "platform/core/sequences.h"
#include "symbology/oned/formats/symbologies.h"
#include "symbology/oned/guard_tables.h"
#include "symbology/oned/oned_decoder.h"
#include "symbology/oned/pattern_matching.h"
#include "symbology/oned/width_scores.h"

namespace quorvex::qcr {
namespace {

UnitKind GuardKind(bool forward) { return forward ? UnitKind::StartGuard : UnitKind::StopGuard; }

// The candidate's elements are run indices.
int AppendGuardUnit(QCROnedDecoderBase& decoder, const OnedPattern& candidate, bool forward) {
  OnedUnit& unit = decoder.AppendGapUnit(candidate.m_nFirstElement, candidate.m_nLastElement);
  unit.m_nKind = GuardKind(forward);
  unit.m_nScore = candidate.m_nMatchScore;
  unit.Best() = candidate;
  return unit.m_nIndex;
}

// A symbol begins and ends with a bar. A range left with a single bar fails as well: no guard in the tables is one
// element wide.
bool TrimToBars(std::span<const OnedRun> runs, RunRange& range) {
  if (range.first < 0 || range.last >= std::ssize(runs)) return false;
  while (range.first < range.last && !IsBarRun(runs[range.first])) ++range.first;
  while (range.first < range.last && !IsBarRun(runs[range.last])) --range.last;
  return range.first < range.last;
}

bool BeginGuardSearch(FragmentContext& context, RunRange range) {
  FragmentState& state = context.state;
  if (context.pDecoder->mBarcodeFormat != 0) state.nFormat = context.pDecoder->mBarcodeFormat;
  state.bInGuardSearch = true;
  // The scale comes from the first run that covers a pixel.
  const auto runs = context.runs.subspan(range.first, range.Count() - 1);
  const auto measured = std::ranges::find_if(runs, [](const OnedRun& run) { return run.length > 0; });
  if (measured == runs.end()) return false;
  state.nUnitsPerPixel = measured->normalizedLength / measured->length;
  // Cleared as well as set: every context comes in with it clear, and the two sides of a row share one format, so
  // writing it either way never changes what a search sees.
  state.bTwoWidth = HasAnyFormat(state.nFormat, kTwoWidthFormats);
  return !state.bTwoWidth || (state.nNarrowWidth != -1 && state.nWideWidth != -1);
}

// The widths of a range with the ink spread taken out, the same from sub-pixel edges when there are edges, and the
// runs they belong to; runs that vanish by it are left out. The three lists share one buffer, with room for every run
// of the range in each.
// Kept: a run that vanishes drops its sub-pixel width too, so that the two lists stay element for element. Taken for
// every run of the range, the sub-pixel widths of a backward search that lost a space would be read one element off
// from the widths beside them.
struct GuardWidths {
  std::vector<int> values;
  std::size_t room = 0;
  std::size_t count = 0;
  bool hasPairWidths = false;

  std::span<int> Widths() { return std::span(values).first(count); }
  std::span<int> PairWidths() { return hasPairWidths ? std::span(values).subspan(room, count) : std::span<int>(); }
  std::span<const int> RunIndices() const { return std::span(values).subspan(2 * room, count); }
  int RunIndex(int element) const { return values[2 * room + element]; }
};

GuardWidths CollectGuardWidths(const FragmentContext& context, RunRange range, bool forward, bool edgesReversed) {
  const FragmentState& state = context.state;
  const int spread = MathUtils::trunc(state.nUnitsPerPixel * (forward ? state.fSpreadForward : state.fSpreadBackward));
  GuardWidths result;
  result.room = static_cast<std::size_t>(std::max(range.Count(), 0));
  result.values.resize(3 * result.room);
  result.hasPairWidths = !context.edges.empty();
  for (int i = range.first; i <= range.last; ++i) {
    const int width = context.runs[i].normalizedLength + (IsBarRun(context.runs[i]) ? spread : -spread);
    if (width <= 0) continue;
    const std::size_t at = result.count++;
    result.values[at] = width;
    result.values[2 * result.room + at] = i;
    if (!result.hasPairWidths) continue;
    result.values[result.room + at] = MathUtils::trunc(10 * EdgeSpan(context.edges, edgesReversed, i, i + 1));
  }
  return result;
}

// Without guards, the outermost character stands in for one.
// Kept: the character is read on a copy of the whole context, not only with its table swapped for the call. What the
// read measures for itself (a module width from this character) would otherwise carry into the search on the row's
// other side, which starts from the row's own estimates instead.
int ReadCharacterAsGuard(const QCRIFragmentDecoder& family, const FragmentContext& guardContext, RunRange range,
                         bool forward) {
  const PatternTable table = family.GetPatternTable(false);
  FragmentContext context = guardContext;
  context.pTable = &table;
  ContinousOnedUnit fragment;
  if (!family.BuildUnitsFromSegments(context, {.range = range, .forward = forward, .readOn = false}, fragment)) {
    return -1;
  }
  OnedUnit& unit = context.pDecoder->Unit(fragment.m_vecUnits[0]);
  unit.m_nKind = GuardKind(forward);
  // Marked as well, beyond its guard kind: once the fragment is whole, such a unit turns back into data and a guard
  // without elements takes its place, so that the character it read stays in the text.
  unit.m_bStandsInForGuard = true;
  return unit.m_nIndex;
}

// How many runs from its end of the window a guard is sought at least.
int PlannedGuardReach(int runCount, bool forward, uint64_t format, int divisor) {
  const bool shortDataBar = format == BF_GS1_DATABAR_OMNIDIRECTIONAL && runCount < 35;
  const int reach = MathUtils::round(runCount / (shortDataBar ? 1.5 : divisor));
  if (format == BF_INDUSTRIAL_25) return std::max(reach, 7);
  if (format == BF_MATRIX_25) return std::max(reach, 8);
  if (HasAnyFormat(format, kTelepenPair)) return forward ? std::max(reach, 14) : std::min(reach, 14);
  return reach;
}

}  // namespace

OnedPattern* CandidateChooser::Choose(OnedUnit& unit) {
  const int count = unit.CandidateCount();
  if (count == 0) return nullptr;
  const int choice = count > 1 && m_next < m_choices.size() ? m_choices[m_next++] : 0;
  return &unit.Candidate(choice >= 0 && choice < count ? choice : 0);
}

bool QCRIFragmentDecoder::DecodeFragment(FragmentContext& context, RunRange range, std::vector<int>& units,
                                         std::vector<int>& /*stopUnits*/, bool forward, bool edgesReversed) const {
  const RunRange untrimmed = range;
  // The state is part of the context and cannot be absent; a context without a character table fails, as one without
  // runs does.
  if (!context.pTable || !TrimToBars(context.runs, range) || !BeginGuardSearch(context, range)) return false;
  if (context.pDecoder->m_inputs.secondPass) {
    // The outermost character is read over the range as given: cut to its bars, the range loses the light that the
    // character's windows begin or end with, and a symbol without guards reads nothing.
    if (const int unit = ReadCharacterAsGuard(*this, context, untrimmed, forward); unit != -1) {
      units.push_back(unit);
      return true;
    }
  }

  GuardWidths corrected = CollectGuardWidths(context, range, forward, edgesReversed);
  const int widthCount = static_cast<int>(corrected.count);
  if (forward && widthCount < range.Count()) return false;
  std::vector<OnedPattern> candidates;
  MatchGuardPattern(context, {corrected.Widths(), corrected.PairWidths(), corrected.RunIndices()}, forward, candidates);

  const size_t known = units.size();
  const bool takesGap = forward && HasAnyFormat(context.state.nFormat, kDiscreteFormats);
  for (OnedPattern& candidate : candidates) {
    const int lastElement = candidate.m_nLastElement + (takesGap ? 1 : 0);
    if (lastElement >= widthCount) continue;
    candidate.m_nFirstElement = corrected.RunIndex(candidate.m_nFirstElement);
    candidate.m_nLastElement = corrected.RunIndex(lastElement);
    units.push_back(AppendGuardUnit(*context.pDecoder, candidate, forward));
  }
  return units.size() > known;
}

bool QCRIFragmentDecoder::SearchGuardsByModules(std::span<const OnedRun> runs, QCROnedDecoderBase& decoder,
                                                RunRange range, std::vector<int>& units, bool forward) const {
  // This bounds check is ours: a range outside the runs would read past them.
  if (range.first < 0 || range.last >= std::ssize(runs)) return false;
  const std::span<const int> modules = GuardModules(decoder.mBarcodeFormat == BF_UPC_E ? BF_UPC_E : BF_EAN_13, forward);
  const int count = static_cast<int>(modules.size());
  const size_t known = units.size();
  std::vector<int> widths(count);
  for (int offset = 0; offset + count <= range.Count(); offset += 2) {
    const int first = forward ? range.first + offset : range.last + 1 - count - offset;
    std::ranges::transform(runs.subspan(first, count), widths.begin(), &OnedRun::normalizedLength);
    const int unit = decoder.m_rows.fromWidths ? Sum(widths) / count : kTenthsPerModule;
    const int score = CalcModuleCountMatchScore(unit, widths, modules, 1);
    if (score <= 0) continue;
    OnedPattern candidate = OnedPattern::ForRow(modules, 0, score);
    candidate.m_nFirstElement = first;
    candidate.m_nLastElement = first + count - 1;
    candidate.m_nScore = WeighByPosition(candidate.m_nMatchScore, offset, range.Count(), 0.9);
    units.push_back(AppendGuardUnit(decoder, candidate, forward));
  }
  return units.size() > known;
}

bool QCRIFragmentDecoder::MatchGuardPattern(FragmentContext& context, ElementWidths widths, bool forward,
                                            std::vector<OnedPattern>& candidates) const {
  const auto modules = ExplicitGuard(context, forward).value_or(GuardModules(context.state.nFormat, forward));
  return MatchRowWeighted(context, widths, modules, 0, forward, candidates);
}

RunRange QCRIFragmentDecoder::GetGuardSearchRange(std::span<const OnedRun> runs, RunRange window, bool forward,
                                                  uint64_t format, int divisor) const {
  const int count = window.Count();
  // Besides too few runs, a window outside the runs also gives no range: it would be read past the list.
  if (count < 3 || window.first < 0 || window.last >= std::ssize(runs)) return {};
  if (format == kAddOnFormats && count < 20) divisor = 2;
  const int length = MathUtils::round(static_cast<double>(kRowScale) / divisor);
  const int reach = PlannedGuardReach(count, forward, format, divisor);
  if (forward) {
    int last = window.first;
    while (last <= window.last && NormalizedEnd(runs[last]) <= length) ++last;
    return {window.first, last > window.last ? window.first + reach : std::max(last, window.first + reach)};
  }
  // As forward, the planned start alone serves when no run lies before the window's outer share.
  int first = window.last;
  while (first >= window.first && runs[first].normalizedStart >= kRowScale - length) --first;
  return {first < window.first ? window.last - reach : std::min(first, window.last - reach), window.last};
}

int QCRIFragmentDecoder::MatchFixedLayout(std::span<const OnedRun> runs, uint64_t format) const {
  // The add-on and Telepen have guard rows but no fixed layout to score; DataBar Limited and the formats without
  // guard rows get an empty row from GuardModules, which scores 0. The Code 39 row serves Code 32 as well, which has
  // no layout of its own to score, but no variant of Code 39 comes here under its own name: the run lists are read
  // with every variant as Code 39, so that row scores nothing else.
  if (HasAnyFormat(format, kAddOnFormats | kTelepenPair)) return 0;
  int startScore = ScoreEndRuns(runs, GuardModules(format, true), true);
  if (format == BF_CODE_128) {
    for (const ModulePattern& start : kCode128Starts) {
      startScore = std::max(startScore, ScoreEndRuns(runs, start.Modules(), true));
    }
  }
  return (startScore + ScoreEndRuns(runs, GuardModules(format, false), false)) / 2;
}

PatternTable QCRIFragmentDecoder::GetPatternTable(bool /*second*/) const { return {}; }

bool QCRIFragmentDecoder::MatchCandidateRows(FragmentContext& /*context*/, ElementWidths /*widths*/,
                                             std::span<const int> /*rankOrder*/, int /*key*/,
                                             CandidateRows& /*rows*/) const {
  return false;
}

// Only Code 128 and EAN/UPC are asked for alternative rows, and each has its own; the shared version, never reached,
// adds none.
void QCRIFragmentDecoder::RefineCandidatePatterns(std::vector<OnedPattern>& /*candidates*/,
                                                  const FragmentContext& /*context*/, std::span<const int> /*widths*/,
                                                  int /*defaultScore*/, std::span<const int> /*rowsToAvoid*/,
                                                  std::span<const float> /*pairRatios*/) const {}

// The format scan looks its entries up here too (no `GetFragmentDecoderForFormatEntry` apart): every entry of its
// tables gets the same instance from either rule, and the values on which the two rules differ are no entries. Each
// instance is built on first use, which no reader can tell from being built at load: these function-local instances
// are the `FragmentDecoderSingletons`. There is no choice between keeping a decoder and replacing it (this look-up is
// the whole of `SelectFragmentDecoder`): the readers that keep one ask only when they have none, and the others ask for
// a decoder they have just built or for a format that has an entry. A format without an entry gives null, which is
// what a decoder just built holds.
const QCRIFragmentDecoder* GetFragmentDecoderForFormat(uint64_t format) {
  switch (format) {
    case BF_CODE_128:
      return &Code128FragmentDecoder();
    case BF_CODE_93:
      return &Code93FragmentDecoder();
    case BF_CODABAR:
      return &CodabarFragmentDecoder();
    case BF_ITF:
    case BF_INDUSTRIAL_25:
    case BF_MATRIX_25:
      return &TwoOfFiveFragmentDecoder();
    case BF_EAN_13:
    case BF_EAN_8:
    case BF_UPC_A:
    case BF_UPC_E:
    case kEanWithMiddleGuard:
      return &EanUpcFragmentDecoder();
    case kAddOnFormats:
      return &EanUpcAddOnFragmentDecoder();
    case BF_MSI_CODE:
      return &MsiFragmentDecoder();
    case BF_CODE_11:
      return &Code11FragmentDecoder();
    case BF_TELEPEN:
    case BF_TELEPEN_NUMERIC:
    case kTelepenPair:  // both asked together: the one decoder reads either
      return &TelepenFragmentDecoder();
    default:
      // A unit of Code 39 Extended also reads Code 32 when that is asked for, without plain Code 39.
      if (format != 0 && !HasAnyFormat(format, ~kCode39Family)) return &Code39FragmentDecoder();
      return HasAnyFormat(format, BF_GS1_DATABAR) ? GetDataBarFragmentDecoder(format) : nullptr;
  }
}

}  // namespace quorvex::qcr
