#include "symbology/databar/stacked_widths.h"

#include <algorithm>
#include <numeric>

#include "platform/analysis/prior_iterators.h"
#include "symbology/databar/expanded_row_groups.h"
#include "symbology/databar/expanded_stacked_decoder.h"
#include "symbology/databar/fragment_decoders.h"
#include "symbology/databar/omni_stacked_decoder.h"

namespace quorvex::qcr {
namespace {

// Combinations of a row's doubtful counts tried before the row is given up.
constexpr int kMaxCombinations = 128;
constexpr char kStackedWidthsGroupSeparator = '\x1d';

std::vector<int> WidthsFor(const StackedRowCounts& row, const std::vector<int>& chosen) {
  std::vector<int> widths;
  size_t next = 0;
  for (const CountEntry& entry : row.counts) {
    // Kept: a group number that the row holds no group for is read as a certain width, as a negative one is, rather
    // than looked up beyond the list; the deblurring never writes one, so no read changes.
    if (entry.group < 0 || entry.group >= static_cast<int>(row.groups.size())) {
      widths.push_back(entry.count);
      continue;
    }
    const AmbiguityGroup& group = row.groups[entry.group];
    // A group without alternatives leaves its width as it was measured.
    if (group.candidateCount < 1) {
      widths.push_back(entry.count);
      continue;
    }
    // The iterator gives one choice per doubtful group, within its alternatives; the clamp only keeps a short or
    // out-of-range list from reading past them.
    const int choice = next < chosen.size() ? chosen[next] : 0;
    const std::vector<int>& alternative = group.candidates[std::clamp(choice, 0, group.candidateCount - 1)].counts;
    widths.insert(widths.end(), alternative.begin(), alternative.end());
    ++next;
  }
  return widths;
}

// The fragment that one line of widths leaves in the decoder.
std::vector<int> DecodeLine(QCROnedDecoderBase& decoder, std::vector<int> widths, bool reverse) {
  if (reverse) std::ranges::reverse(widths);
  const std::vector<OnedRun> runs = BuildRunsFromWidths(widths, kTenthsPerModule);
  const int lineWidth = std::accumulate(widths.begin(), widths.end(), 0);
  // Emptied first: a line on which no finders are found leaves the fragment as it was, and the units of the line read
  // before would then be taken for this one's.
  decoder.m_zoneUnits.fragment.clear();
  GuardLayout layout;
  decoder.DecodeZone({.runs = runs, .reversed = reverse, .lineWidth = lineWidth, .format = decoder.mBarcodeFormat},
                     layout);
  // A line that broke off after its first units leaves them behind; a row read whole holds a finder with a character
  // on each side at least.
  constexpr size_t kLeastRowUnits = 3;
  if (decoder.m_zoneUnits.fragment.size() < kLeastRowUnits || !decoder.IsFragmentShapeValid()) return {};
  return decoder.m_zoneUnits.fragment;
}

// The units of a row, trying its doubtful counts from the likeliest combination on; empty when none gives any.
std::vector<int> BuildRowUnitsFromWidthAlternatives(QCROnedDecoderBase& decoder, const StackedRowCounts& row,
                                                    bool reverse) {
  std::vector<AmbiguousIndexValuesInfo> choices;
  for (const CountEntry& entry : row.counts) {
    if (entry.group < 0 || entry.group >= static_cast<int>(row.groups.size())) continue;
    const AmbiguityGroup& group = row.groups[entry.group];
    if (group.candidateCount < 1) continue;
    choices.push_back(group.AsChoice(static_cast<int>(choices.size())));
  }
  if (choices.empty()) return DecodeLine(decoder, WidthsFor(row, {}), reverse);
  // The iterator takes the largest number of alternatives from the choices themselves.
  QVDataPriorIterater iterator(choices);
  for (int step = 0; step < kMaxCombinations; ++step) {
    std::vector<int> units = DecodeLine(decoder, WidthsFor(row, iterator.GetCurAmbiguousWordsArray()), reverse);
    if (!units.empty()) return units;
    if (!iterator.UpdateCurAmbiguousWordsArray()) break;
  }
  return {};
}

OnedResult MakeStackedResult(FragmentText text, uint64_t format) {
  auto result = MakeRef<codec::Result>();
  result->rawBytes.assign(text.text.begin(), text.text.end());
  std::erase(text.text, kStackedWidthsGroupSeparator);
  result->text = std::move(text.text);
  result->format = format;
  result->moduleSize = 1;
  result->width = result->height = 0;
  result->angle = 0;
  result->confidence = 100;
  // Kept beside the fields above: the text tells whether a composite component belongs to the symbol.
  result->linkageFlag = text.textFlag;
  return result;
}

OnedResult DecodeStackedOmni(const std::vector<StackedRowCounts>& rows, const DecodeHints& hints) {
  QCRDataBarStackedDecoder decoder(nullptr);
  decoder.m_inputs.hints = &hints;
  decoder.SetFormat(BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL);
  for (const bool reverse : {false, true}) {
    std::vector<int> units;
    decoder.m_rows.all.clear();
    for (const StackedRowCounts& row : rows) {
      const std::vector<int> rowUnits = BuildRowUnitsFromWidthAlternatives(decoder, row, reverse);
      units.insert(units.end(), rowUnits.begin(), rowUnits.end());
    }
    decoder.m_zoneUnits.fragment = units;
    if (std::optional<FragmentText> text = decoder.DecodeFragmentText()) {
      return MakeStackedResult(std::move(*text), BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL);
    }
  }
  return nullptr;
}

struct RowFinders {
  int start = -1;  // the finder values at the row's two ends
  int stop = -1;
};

OnedResult DecodeExpandedStacked(std::vector<StackedRowCounts>& rows, const DecodeHints& hints) {
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) std::ranges::reverse(rows);
    QCRDataBarExpandedStackedDecoder decoder(nullptr);
    decoder.m_inputs.hints = &hints;
    decoder.SetFormat(BF_GS1_DATABAR_EXPANDED_STACKED);
    const int n = static_cast<int>(rows.size());
    if (n == 0) return nullptr;
    std::vector<std::vector<int>> forward(n);
    std::vector<RowFinders> finders(n);
    for (int i = 0; i < n; ++i) {
      decoder.m_rows.all.clear();
      forward[i] = BuildRowUnitsFromWidthAlternatives(decoder, rows[i], false);
      // Every row of the symbol shows a finder at each end: the guards that its line was read between. A single line
      // keeps no row in the decoder, so they are taken from the fragment it left, whose first finder is the start
      // guard and whose last the stop guard; a line that left no fragment has neither.
      const auto isFinder = [&decoder](int unit) { return IsFinderUnit(decoder.Unit(unit)); };
      const auto first = std::ranges::find_if(forward[i], isFinder);
      const auto last = std::ranges::find_if(forward[i].rbegin(), forward[i].rend(), isFinder);
      if (first == forward[i].end() || last == forward[i].rend()) return nullptr;
      finders[i] = {decoder.Unit(*first).Best().m_nFinderValue, decoder.Unit(*last).Best().m_nFinderValue};
    }
    std::vector<std::vector<int>> backward(n);
    std::vector<bool> builtBackward(n, false);
    const auto backwardOf = [&](int i) -> const std::vector<int>& {
      if (!builtBackward[i]) {
        backward[i] = BuildRowUnitsFromWidthAlternatives(decoder, rows[i], true);
        builtBackward[i] = true;
      }
      return backward[i];
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::vector<int> chain = attempt == 0 ? forward[0] : backwardOf(0);
      if (attempt == 1 && chain.empty()) break;
      bool flipped = attempt == 1;
      bool complete = true;
      for (int r = 1; r < n && complete; ++r) {
        const int previous = flipped ? finders[r - 1].start : finders[r - 1].stop;
        if (IsAdjacentPatternPair(previous, finders[r].start)) {
          chain.insert(chain.end(), forward[r].begin(), forward[r].end());
          flipped = false;
        } else if (IsAdjacentPatternPair(previous, finders[r].stop)) {
          const std::vector<int>& units = backwardOf(r);
          complete = !units.empty();
          chain.insert(chain.end(), units.begin(), units.end());
          flipped = true;
        } else {
          complete = false;
        }
      }
      if (!complete) continue;
      decoder.m_zoneUnits.fragment = chain;
      decoder.CheckFragmentLayout();
      if (std::optional<FragmentText> text = decoder.DecodeFragmentText()) {
        return MakeStackedResult(std::move(*text), BF_GS1_DATABAR_EXPANDED_STACKED);
      }
    }
  }
  return nullptr;
}

}  // namespace

// The units of the last fragment tried are not handed back, nor is a mode taken for the decoders: the deblurring that
// calls this reads only the result, and the decoders are built without an area.
OnedResult DecodeDataBarStackedFromWidths(std::vector<StackedRowCounts>& rows, uint64_t format,
                                          const DecodeHints& hints) {
  if (format == BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL) return DecodeStackedOmni(rows, hints);
  if (format == BF_GS1_DATABAR_EXPANDED_STACKED) return DecodeExpandedStacked(rows, hints);
  return nullptr;
}

}  // namespace quorvex::qcr
