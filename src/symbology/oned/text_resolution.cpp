// Tries the candidates of a fragment's doubtful positions until its text passes the symbology's checks.
#include <algorithm>

#include "platform/analysis/prior_iterators.h"
#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {
namespace {

// EAN/UPC digits whose edge-to-edge distances are the same, so that ink spread turns one into the other.
bool HasConfusablePair(const OnedUnit& unit) {
  const auto has = [&unit](char digit) {
    for (int i = 0; i < unit.CandidateCount(); ++i) {
      if (unit.Candidate(i).m_chChar == digit) return true;
    }
    return false;
  };
  return (has('1') && has('7')) || (has('2') && has('8'));
}

// A failed attempt gives the decoder and its rows back the format they had before it, on every road: an attempt may
// narrow the format, and what a failure leaves must not steer the next attempt nor the caller.
std::optional<FragmentText> BuildResolvedText(QCROnedDecoderBase& decoder, std::span<const int> choices) {
  const uint64_t format = decoder.mBarcodeFormat;
  FragmentText text;
  if (decoder.m_inputs.fragmentDecoder->BuildText(decoder, choices, text)) return text;
  decoder.SetFormat(format);
  return std::nullopt;
}

// Whether few enough of the chosen characters differ from the runs, which are in tenths of a module.
bool StaysCloseToRuns(QCROnedDecoderBase& decoder, std::span<const int> choices, std::span<const OnedRun> runs) {
  int deviatingUnits = 0;
  int swaps = 0;
  CandidateChooser chooser(choices);
  for (int position = 1; position + 1 < decoder.FragmentSize(); ++position) {
    OnedUnit& unit = decoder.FragmentUnit(position);
    const OnedPattern* pattern = chooser.Choose(unit);
    // A unit whose runs would run past the list has nothing to be compared with, and is passed over.
    if (!pattern || unit.m_nFirstRun + pattern->m_nElementCount > std::ssize(runs)) continue;
    const auto width = [&](int i) { return runs[unit.m_nFirstRun + i].normalizedLength; };
    const auto expected = [&](int i) { return pattern->m_nModules[i] * kTenthsPerModule; };
    bool deviates = false;
    for (int i = 0; i < pattern->m_nElementCount; ++i) {
      deviates |= width(i) != expected(i);
      // One module read as two, or two as one.
      const int modules = pattern->m_nModules[i];
      const bool oneForTwo = (modules == 1 || modules == 2) && width(i) + expected(i) == 3 * kTenthsPerModule;
      if (oneForTwo && i + 1 < pattern->m_nElementCount && width(i + 1) == expected(i + 1)) {
        ++swaps;
        break;
      }
    }
    deviatingUnits += deviates ? 1 : 0;
  }
  const int maxSwaps = decoder.mBarcodeFormat == BF_CODE_128 && decoder.FragmentSize() <= 4 ? 1 : 2;
  return swaps <= maxSwaps && deviatingUnits <= (decoder.HasFormat(BF_EAN_13 | BF_UPC_A) ? 3 : maxSwaps);
}

void BlendWithAverage(FragmentText& text) { text.score = (text.score + text.averageScore) / 2; }

bool CoversEdges(const QCROnedDecoderBase& decoder, const FragmentText& text, size_t edgeCount) {
  return text.moduleCounts.size() == edgeCount ||
         (decoder.HasFormat(BF_EAN_13 | BF_UPC_A) && std::ssize(text.moduleCounts) == EanRunCount(BF_EAN_13));
}

}  // namespace

// The largest candidate count of a position is not gathered here: the combination iterator reads it from the positions.
std::vector<AmbiguousIndexValuesInfo> CollectAmbiguousPositions(QCROnedDecoderBase& decoder) {
  const int clearScore = decoder.HasFormat(BF_CODE_128 | BF_CODE_93 | BF_GS1_DATABAR) ? 72 : 60;
  std::vector<AmbiguousIndexValuesInfo> positions;
  for (const int index : decoder.m_zoneUnits.fragment) {
    OnedUnit& unit = decoder.Unit(index);
    const OnedPattern best = unit.Best();
    const bool isFinder = decoder.HasFormat(kDataBarExpandedPair) && best.m_nElementCount == kDataBarFinderRuns;
    if (unit.IsEndGuard() || isFinder || unit.CandidateCount() <= 1) continue;
    const bool confusable = decoder.HasFormat(kEanUpcFormats) && HasConfusablePair(unit);
    if (!confusable && best.m_nScore >= clearScore) {
      // The reverse candidates go too, not only the forward ones: the position keeps its best candidate alone, so that
      // however its candidates are counted it can take no value of a choice meant for the doubtful positions.
      unit.ClearCandidates();
      unit.Best() = best;
      continue;
    }
    const bool bestConfusable =
        confusable && std::string_view("1278").find(best.m_chChar.value_or(0)) != std::string::npos;
    AmbiguousIndexValuesInfo position;
    for (int i = 0; i < unit.CandidateCount(); ++i) position.values.push_back(i);
    position.priority = std::max(1, kFullScore - best.m_nScore) + (bestConfusable ? kFullScore : 0);
    position.index = static_cast<int>(positions.size());
    positions.push_back(std::move(position));
  }
  return positions;
}

void QCROnedDecoderBase::AssignCandidateChars() {
  // Code 39, Code 128 and Code 93 are given their characters here too: their character matching leaves them out, and
  // their texts are built from these.
  if (mBarcodeFormat == kAddOnFormats) FragmentUnit(FragmentSize() - 1).m_nKind = UnitKind::ParityDigit;
  for (const int index : m_zoneUnits.fragment) {
    OnedUnit& unit = Unit(index);
    if (unit.IsGuard() && mBarcodeFormat != BF_CODABAR) {
      if (unit.m_nKind == UnitKind::StopGuard) break;
      continue;
    }
    for (int i = 0; i < unit.CandidateCount(); ++i) m_inputs.fragmentDecoder->PatternIndexToChar(unit.Candidate(i));
  }
}

std::optional<FragmentText> QCROnedDecoderBase::DecodeFragmentText(std::span<const ElementEdges> edges, bool exhaustive,
                                                                   std::span<const OnedRun> runs) {
  if (!m_inputs.fragmentDecoder->IsFragmentComplete(*this)) return std::nullopt;
  std::vector<AmbiguousIndexValuesInfo> positions = CollectAmbiguousPositions(*this);
  if (mBarcodeFormat == BF_GS1_DATABAR_EXPANDED_STACKED && positions.size() >= 6) return std::nullopt;
  exhaustive = exhaustive || (HasFormat(kEanUpcFormats) && !edges.empty());
  if (positions.empty()) {
    std::optional<FragmentText> text = BuildResolvedText(*this, {});
    if (text && exhaustive && !edges.empty()) BlendWithAverage(*text);
    return text;
  }

  // The walk over the doubtful positions' combinations (`ResolveFragmentText`) is done here: it has this one caller
  // and reads all of its arguments.
  std::optional<FragmentText> best;
  QVDataPriorIterater combinations(std::move(positions));
  int triesLeft = HasFormat(BF_GS1_DATABAR) ? 8 : 16;
  do {
    const std::vector<int>& choices = combinations.GetCurAmbiguousWordsArray();
    std::optional<FragmentText> text = BuildResolvedText(*this, choices);
    if (text && !exhaustive) return text;
    if (!text || !StaysCloseToRuns(*this, choices, runs)) continue;
    if (!CoversEdges(*this, *text, edges.size())) break;
    BlendWithAverage(*text);
    // Text scores are never below 0 (BuildText takes them from shares of non-negative scores), so no floor is set on
    // the best one: the first accepted text of the highest score wins.
    if (!best || text->score > best->score) best = std::move(text);
  } while (--triesLeft > 0 && combinations.UpdateCurAmbiguousWordsArray());
  return best;
}

}  // namespace quorvex::qcr
