// Decodes one line of runs that the caller has measured or rebuilt. With a single row there is nothing to merge.
#include <algorithm>

#include "symbology/oned/oned_decoder_base.h"
#include "symbology/oned/pattern_matching.h"
#include "symbology/oned/zone_result.h"

namespace quorvex::qcr {
namespace {

// No element of EAN/UPC is wider than four modules; a much wider one separates the symbol from its add-on.
std::span<const OnedRun> CutAtAddOnGap(std::span<const OnedRun> runs) {
  if (runs.empty()) return runs;
  const int shortest = std::ranges::min(runs, {}, &OnedRun::length).length;
  const auto gap = std::ranges::find_if(runs, [shortest](const OnedRun& run) { return run.length > 6 * shortest; });
  if (gap == runs.end()) return runs;
  return gap - runs.begin() < runs.end() - gap - 1 ? std::span(gap + 1, runs.end()) : std::span(runs.begin(), gap);
}

std::vector<GuardPair> FindGuardPairs(QCROnedRowDecoder& row, const PreparedRunList& input) {
  std::vector<GuardPair> pairs;
  if (HasAnyFormat(input.format, BF_EAN_13 | BF_UPC_E)) {
    // The pairs are tried as they are: the row's own guards and unit list are not set from each pair, as nothing on
    // this road reads them once the fragment is built from the decoder's units.
    for (const ScoredGuardPair& pair : row.PairStartStopGuards()) pairs.push_back(pair.guards);
    return pairs;
  }
  row.SearchUnits({.alternateMatch = input.allowOutlier,
                   .hints = input.edges,
                   .hintsReversed = input.reversed,
                   .defaultModule = input.unit});
  if (row.HasBothGuards()) pairs.push_back({row.m_nStartGuardUnit, row.m_nStopGuardUnit});
  return pairs;
}

FragmentContext MakeContext(QCROnedDecoderBase& decoder, const QCROnedRowDecoder& row, const PreparedRunList& input) {
  FragmentContext context{&decoder, row.m_vecRuns, input.edges, &decoder.m_zoneUnits.patternTables[0]};
  FragmentState& state = context.state;
  state.nFormat = decoder.mBarcodeFormat;
  state.nNarrowWidth = input.unit;
  state.nWideWidth = 3 * input.unit;
  state.bAllowOneOutlier = input.allowOutlier;
  state.bEdgesReversed = input.reversed;
  if (!input.edges.empty()) {
    state.bModuleCountScoring = true;
    state.nModuleWidth = input.unit;
  } else if (decoder.m_rows.fromWidths) {
    state.nSpaceCorrection = state.nBarCorrection = MathUtils::trunc(decoder.EstimateRowInkSpread());
  } else {
    state.nWideWidth = MeanOfWideRuns(input.runs, MathUtils::trunc(2.5 * input.unit));
  }
  return context;
}

// Reads on through the middle guard and the right half of an EAN/UPC symbol.
bool ReadRightHalf(FragmentContext& context, UnitBuildRequest request, int unit, ContinousOnedUnit& fragment) {
  QCROnedDecoderBase& decoder = *context.pDecoder;
  if (std::ssize(fragment.m_vecUnits) != request.characterLimit) return false;
  const int first = decoder.Unit(fragment.m_vecUnits.back()).m_nLastRun + 1;
  if (first + kMiddleGuardRuns > request.range.last) return false;
  // The guard is five modules of one unit each. Rebuilt rows measure it by that unit alone, and the right half then
  // measures its own module again; otherwise the unit stands in for a module that the left half did not measure.
  FragmentState& state = context.state;
  if (decoder.m_rows.fromWidths || state.nModuleWidth == 0) state.nModuleWidth = unit;
  std::optional<OnedUnit> middle = MatchMiddleGuard(context, first);
  if (!middle) return false;
  state.bModuleCountScoring = false;
  fragment.m_vecUnits.push_back(decoder.AppendUnit(std::move(*middle)).m_nIndex);
  if (decoder.m_rows.fromWidths) state.nModuleWidth = 0;

  context.pTable = &decoder.m_zoneUnits.patternTables[1];
  request.range.first = first + kMiddleGuardRuns;
  return decoder.m_inputs.fragmentDecoder->BuildUnitsFromSegments(context, request, fragment);
}

// Makes the decoder's fragment of the guards and of the characters that fill the runs between them.
bool AssembleFragment(QCROnedRowDecoder& row, GuardPair guards, const PreparedRunList& input) {
  QCROnedDecoderBase& decoder = *row.m_pDecoder;
  const OnedUnit& start = decoder.Unit(guards.start);
  const OnedUnit& stop = decoder.Unit(guards.stop);
  if (start.m_nFirstRun > row.RunCount() / 4 || stop.m_nLastRun < 3 * row.RunCount() / 4) return false;

  FragmentContext context = MakeContext(decoder, row, input);
  // The guards lie in the first and the last quarter of the runs, so the characters between them are read forwards;
  // a range that would run backwards holds runs of the guards themselves, and no character.
  const UnitBuildRequest request{.range = {start.m_nLastRun + 1, stop.m_nFirstRun - 1},
                                 .characterLimit = EanDigitsPerHalf(decoder.mBarcodeFormat),
                                 .edgesReversed = input.reversed};
  ContinousOnedUnit fragment;
  // The builder answers false when it adds no unit, so an empty fragment ends this pair here.
  if (!decoder.m_inputs.fragmentDecoder->BuildUnitsFromSegments(context, request, fragment)) return false;
  if (decoder.HasFormat(kEanWithMiddleGuard) && !ReadRightHalf(context, request, input.unit, fragment)) return false;
  if (decoder.Unit(fragment.m_vecUnits.back()).m_nLastRun != request.range.last) return false;

  fragment.m_vecUnits.insert(fragment.m_vecUnits.begin(), guards.start);
  fragment.m_vecUnits.push_back(guards.stop);
  // Set whole for each pair of guards, so the fragment needs no emptying between them.
  decoder.m_zoneUnits.fragment = std::move(fragment.m_vecUnits);
  return decoder.IsFragmentShapeValid();
}

OnedResult BuildRunListResult(QCROnedDecoderBase& decoder, const PreparedRunList& input,
                              std::span<const OnedRun> runs) {
  decoder.AssignCandidateChars();
  const bool exhaustive = decoder.mBarcodeFormat == BF_CODE_128 && !input.edges.empty();
  const std::optional<FragmentText> text = decoder.DecodeFragmentText(input.edges, exhaustive, runs);
  if (!text) return {};

  const int moduleSize = decoder.m_inputs.area ? MathUtils::round(decoder.AreaModuleSize()) : 1;
  const OnedResult result = MakeFragmentResult(
      decoder, *text, {.moduleSize = moduleSize, .width = input.lineWidth, .height = input.lineWidth});
  // Code 128 and the retail formats keep their text score. Any of their bits counts: the callers give a decoder one
  // format at a time, so that is the format itself.
  const float factor = decoder.HasFormat(BF_CODE_128 | kEanUpcFormats) ? 1 : decoder.m_textVerdict.scoreFactor;
  // A factor above 1 would carry a confidence past the top of its scale.
  result->confidence = std::min(MathUtils::trunc(text->score * factor), kFullScore);
  // A reversed list comes in the order it is read in, its positions counted from its own first run, so the ranges
  // are measured from where the reading starts. After a cut at an add-on gap the units count the runs that remain.
  // A list of runs without length gives no scale; its total is then held at 1 so that no range divides by zero.
  const float total =
      static_cast<float>(std::max({NormalizedEnd(input.runs.front()), NormalizedEnd(input.runs.back()), 1}));
  StoreGuardRanges(decoder, result->oneDDetails, [&](const OnedUnit& unit) {
    const OnedRun& first = runs[unit.m_nFirstRun];
    const OnedRun& last = runs[unit.m_nLastRun];
    return codec::OneDDetails::GuardRange{std::min(first.normalizedStart, last.normalizedStart) / total,
                                          std::max(NormalizedEnd(first), NormalizedEnd(last)) / total};
  });
  return result;
}

}  // namespace

// Nothing asks for the units of a list without its text, so there is no version of this that stops before the text.
OnedResult QCROnedDecoderBase::DecodeZone(const PreparedRunList& input, GuardLayout& layout) {
  // A creator that set no fragment decoder gets the format's own; a format without one reads nothing.
  if (!m_inputs.fragmentDecoder) m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(input.format);
  if (!m_inputs.fragmentDecoder) return {};
  // Of the variants of Code 39, the hints tell which are wanted. The pair is read as Code 39 and named Code 39
  // Extended only when its text needed the extension, as every other road of the linear reader names it: a symbol
  // does not change its name with the road that read it. So the decoder goes on as Code 39 after the read; only the
  // result carries the other name. The quiet zone that the format's specification asks for is not kept here: the
  // guard search looks it up in the same specification where it checks a guard.
  const uint64_t hinted = m_inputs.hints ? m_inputs.hints->formats : 0;
  BeginFormat(Code39VariantsAsOne(input.format), HasAnyFormat(hinted, input.format) ? hinted : input.format);
  const bool mayHaveAddOn = HasFormat(BF_EAN_13 | BF_EAN_8 | BF_UPC_E) && input.unit == kTenthsPerModule;
  const RowRef row = CreateRowDecoderAt(input.lineWidth - 1, mayHaveAddOn ? CutAtAddOnGap(input.runs) : input.runs);
  m_rows.all.push_back(row);
  m_stats.symbolWidth = m_rows.all[0]->LineLength();
  layout.score = m_inputs.fragmentDecoder->MatchFixedLayout(input.runs, mBarcodeFormat);

  // The guard runs of the pair reach the caller through `layout`; the result keeps none, as nothing reads them there.
  for (const GuardPair guards : FindGuardPairs(*row, input)) {
    layout.firstRun = Unit(guards.start).m_nFirstRun;
    layout.lastRun = Unit(guards.stop).m_nLastRun;
    if (AssembleFragment(*row, guards, input)) return BuildRunListResult(*this, input, row->m_vecRuns);
  }
  return {};
}

}  // namespace quorvex::qcr
