/*
 * Hands out the fragment decoder for a DataBar format and holds steps that the decoders can share.
 * A search narrows its run range to bars, then stores the patterns it found as units of the row
 * decoder; building the text later takes a reading per unit, collects module counts and writes the
 * GTIN. The helpers keep nothing themselves: their state lives in the context, the decoder or the
 * result passed in.
 */
#include "symbology/databar/fragment_decoders.h"

#include <algorithm>

#include "settings/format_specification.h"
#include "symbology/databar/element_string.h"
#include "symbology/oned/oned_decoder.h"

namespace quorvex::qcr {

const QCRIFragmentDecoder* GetDataBarFragmentDecoder(uint64_t format) {
  // Built on the first call and shared by all later ones, so these objects must not keep anything
  // about a single symbol.
  static const QCRDataBarOmnidirectionalFragmentDecoder omnidirectional;
  static const QCRDatabarExpandedFragmentDecoder expanded;
  static const QCRDatabarLimitedFragmentDecoder limited;
  switch (format) {
    case BF_GS1_DATABAR_OMNIDIRECTIONAL:
    case BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL:
      return &omnidirectional;
    case BF_GS1_DATABAR_EXPANDED:
    case BF_GS1_DATABAR_EXPANDED_STACKED:
      return &expanded;
    case BF_GS1_DATABAR_LIMITED:
      return &limited;
    default:
      return nullptr;
  }
}

std::optional<RunRange> QCRDatabarFragmentDecoder::BeginSearch(FragmentContext& context, RunRange range) {
  if (range.first < 0 || range.last >= std::ssize(context.runs)) return std::nullopt;
  while (range.first <= range.last && !IsBarRun(context.runs[range.first])) ++range.first;
  while (range.first <= range.last && !IsBarRun(context.runs[range.last])) --range.last;
  // The second test also refuses a range whose only bar is run 0, which leaves last at 0.
  if (range.first > range.last || range.last < 1) return std::nullopt;
  context.state.bInGuardSearch = true;
  return range;
}

OnedPattern QCRDatabarFragmentDecoder::MakeFinderPattern(const FinderWidths& modules, int value, int score,
                                                         int firstRun, int moduleWidth) {
  OnedPattern pattern = OnedPattern::ForRow(modules, value, score);
  pattern.m_nFinderValue = value;
  pattern.m_nFirstElement = firstRun;
  pattern.m_nLastElement = firstRun + kDataBarFinderElements - 1;
  pattern.m_nModuleWidth = moduleWidth;
  return pattern;
}

int QCRDatabarFragmentDecoder::AppendUnit(FragmentContext& context, const OnedPattern& pattern, UnitKind kind,
                                          int position) {
  OnedUnit& unit = context.pDecoder->AppendUnit();
  // The pattern's element fields must already hold run indices of the row, since they become the
  // unit's run range.
  unit.m_nFirstRun = pattern.m_nFirstElement;
  unit.m_nLastRun = pattern.m_nLastElement;
  unit.m_nScore = pattern.m_nMatchScore;
  unit.m_nKind = kind;
  unit.m_nDataBarValue = position;
  unit.Best() = pattern;
  return unit.m_nIndex;
}

const OnedPattern* QCRDatabarFragmentDecoder::ChooseCandidate(CandidateChooser& chooser, OnedUnit& unit,
                                                              FragmentText& result) {
  const OnedPattern* pattern = chooser.Choose(unit);
  if (!pattern || pattern->m_nRow < 0) return nullptr;
  // The weakest unit decides: scores of 80, 45 and 60 leave 45 at most.
  result.score = std::min(result.score, pattern->m_nMatchScore);
  return pattern;
}

void QCRDatabarFragmentDecoder::AppendModuleCounts(const OnedPattern& pattern, bool reversed, FragmentText& result) {
  const auto modules = pattern.Modules();
  // The insertion returns the first new element, so the reversal below leaves earlier characters
  // alone.
  const auto first = result.moduleCounts.insert(result.moduleCounts.end(), modules.begin(), modules.end());
  if (reversed) std::reverse(first, result.moduleCounts.end());
}

void QCRDatabarFragmentDecoder::SetGtinText(const QCROnedDecoderBase& decoder, uint64_t value, FragmentText& result) {
  const QCR_BarcodeFormatSpecification* specification = decoder.FindFormatSpecification();
  result.text = (specification && specification->includeImpliedAI01 ? "01" : "") + FormatGtin(value);
}

}  // namespace quorvex::qcr
