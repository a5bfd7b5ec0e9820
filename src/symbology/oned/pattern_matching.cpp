#include "symbology/oned/pattern_matching.h"

#include <algorithm>
#include <numeric>

#include "platform/core/sequences.h"
#include "symbology/oned/guard_tables.h"
#include "symbology/oned/oned_decoder_base.h"
#include "symbology/oned/width_scores.h"

namespace quorvex::qcr {
namespace {

void SortWidestFirst(std::span<int> indices, std::span<const int> widths) {
  std::ranges::sort(indices, [widths](int a, int b) { return widths[a] != widths[b] ? widths[a] > widths[b] : a < b; });
}

// `measured` and `expected` rank the three bars, or the three spaces, widest first.
bool ViolatesColourRanks(std::span<const int> measured, std::span<const int> expected, std::span<const int> modules,
                         bool relaxed) {
  const int widest = modules[expected[0]];
  const int middle = modules[expected[1]];
  const int narrowest = modules[expected[2]];
  if (!relaxed) return modules[measured[0]] != widest || modules[measured[2]] != narrowest;
  if (widest == narrowest) return false;
  return ((widest == 4 || widest - middle >= 2) && measured[0] == expected[2]) ||
         ((widest == 4 || middle - narrowest >= 2) && measured[2] == expected[0]);
}

// Whole module counts only say that a row is possible; the sub-pixel widths then say how likely it is.
int ScoreByModuleCounts(FragmentContext& context, ElementWidths widths, std::span<const int> modules) {
  FragmentState& state = context.state;
  const int score = CalcWidthMatchScore(context, widths.widths, modules);
  if (state.nFormat == BF_CODE_128) return (score + CalcCode128WidthScore(context, widths.edgeWidths, modules)) / 2;
  // A row without sub-pixel edges has only its run widths to be scored by.
  if (score <= 0 || state.bInGuardSearch || state.bTwoWidth || widths.edgeWidths.empty()) return score;
  state.bMeasureModuleOnce = true;
  return CalcWidthMatchScore(context, widths.edgeWidths, modules);
}

ElementWidths Slice(ElementWidths all, size_t first, size_t count) {
  return {all.widths.subspan(first, count),
          all.edgeWidths.size() >= first + count ? all.edgeWidths.subspan(first, count) : std::span<int>(),
          all.runs.size() >= first + count ? all.runs.subspan(first, count) : std::span<const int>()};
}

// The edges belong to the runs of the row, which the elements of a window need not start with. They are indexed like
// the runs, so whether to read them from the far end is the state's reversed flag alone, whatever the direction.
void MeasureGuardEdgeModule(FragmentContext& context, ElementWidths window, int first, bool forward) {
  const int count = static_cast<int>(window.widths.size());
  const int firstRun = window.runs.empty() ? first : window.runs.front();
  const int lastRun = window.runs.empty() ? first + count - 1 : window.runs.back();
  const float span = EdgeSpan(context.edges, context.state.bEdgesReversed, firstRun, lastRun);
  context.state.nEdgeModuleWidth =
      MathUtils::trunc(10 * span / (forward ? kCode128CharacterModules : kCode128StopModules));
}

}  // namespace

RankOrder RankWidths(std::span<const int> widths) {
  RankOrder order;
  std::iota(order.begin(), order.end(), 0);
  SortWidestFirst(std::span(order).first(widths.size()), widths);
  return order;
}

RankOrder RankElements(std::span<const int> widths) {
  const size_t bars = (widths.size() + 1) / 2;
  RankOrder order{};
  for (size_t i = 0; i < widths.size(); ++i) order[i % 2 * bars + i / 2] = static_cast<int>(i);
  SortWidestFirst(std::span(order).first(bars), widths);
  SortWidestFirst(std::span(order).subspan(bars, widths.size() - bars), widths);
  return order;
}

bool ViolatesRankConstraints(std::span<const int> rankOrder, std::span<const int> modules, bool relaxed) {
  const RankOrder expected = RankElements(modules);
  return ViolatesColourRanks(rankOrder.first(3), std::span(expected).first(3), modules, relaxed) ||
         ViolatesColourRanks(rankOrder.subspan(3, 3), std::span(expected).subspan(3, 3), modules, relaxed);
}

int ScorePattern(FragmentContext& context, ElementWidths widths, std::span<const int> modules) {
  if (context.state.bModuleCountScoring) return ScoreByModuleCounts(context, widths, modules);
  return context.state.nFormat == BF_CODE_128 ? CalcCode128WidthScore(context, widths.widths, modules)
                                              : CalcWidthMatchScore(context, widths.widths, modules);
}

// A character's widths are scored at their one place, the whole window, so no element step comes into it.
bool MatchTableRow(FragmentContext& context, ElementWidths widths, int row, std::vector<OnedPattern>& candidates) {
  const std::span<const int> modules = context.pTable->Row(row);
  const int score = ScorePattern(context, widths, modules);
  if (score > 0) candidates.push_back(OnedPattern::ForRow(modules, row, score));
  return score > 0;
}

int WeighByPosition(int score, int offset, int widthCount, double positionShare) {
  return MathUtils::trunc((score - offset * score / widthCount) * positionShare + (1 - positionShare) * score);
}

// One function serves as `MatchRowByModuleCounts` and `MatchRowByWidths`: the two differ only in how a window is
// scored, which ScorePattern chooses by the state's module-count flag.
bool MatchRowWeighted(FragmentContext& context, ElementWidths widths, std::span<const int> modules, int row,
                      bool forward, std::vector<OnedPattern>& candidates, int stride) {
  const FragmentState& state = context.state;
  const int total = static_cast<int>(widths.widths.size());
  const int count = static_cast<int>(modules.size());
  if (count == 0) return false;
  // Rows that were cut to the symbol beforehand (the decoder's m_rows.fromWidths) have their guards at the very ends.
  const double positionShare = state.bModuleCountScoring || context.pDecoder->m_rows.fromWidths ? 0.9 : 0.6;
  const size_t known = candidates.size();
  for (int offset = 0; offset + count <= total; offset += stride) {
    const int first = forward ? offset : total - count - offset;
    const ElementWidths window = Slice(widths, first, count);
    if (state.nFormat == BF_CODE_128 && state.bModuleCountScoring)
      MeasureGuardEdgeModule(context, window, first, forward);
    const int score = ScorePattern(context, window, modules);
    if (score <= 0) continue;

    // Room at once for a candidate at every offset still to come.
    if (candidates.size() == candidates.capacity()) {
      candidates.reserve(candidates.size() + static_cast<size_t>((total - count - offset) / stride) + 1);
    }
    OnedPattern& candidate = candidates.emplace_back(OnedPattern::ForRow(modules, row, score));
    candidate.m_nFirstElement = first;
    candidate.m_nLastElement = first + count - 1;
    candidate.m_nScore = WeighByPosition(candidate.m_nMatchScore, offset, total, positionShare);
    if (state.nFormat == BF_CODE_128) {
      candidate.m_nModuleWidth = std::accumulate(window.widths.begin(), window.widths.end(), 0) /
                                 (count == 6 ? kCode128CharacterModules : kCode128StopModules);
    }
    // A UPC-E guard that lies inside the row may be part of a longer symbol: a text that then fails to build keeps
    // this factor in place of the higher pending one. The decoder's score factor lives with the rest of what the text
    // building leaves for the result, in m_textVerdict.
    constexpr int kInnerGuardOffset = 4;
    constexpr float kInnerUpcEGuardFactor = 1.3f;
    if (state.nFormat == BF_UPC_E && offset >= kInnerGuardOffset) {
      context.pDecoder->m_textVerdict.scoreFactor = kInnerUpcEGuardFactor;
    }
  }
  // Only the candidates of this row are ordered; a caller that tries several rows orders them all itself.
  SortByScore(std::span(candidates).subspan(known));
  return candidates.size() > known;
}

std::optional<std::span<const int>> ExplicitGuard(const FragmentContext& context, bool start) {
  const QCROnedDecoderBase& decoder = *context.pDecoder;
  if (!decoder.m_nonStandard.enabled ||
      (decoder.m_nonStandard.headModuleRatio.empty() && decoder.m_nonStandard.tailModuleRatio.empty())) {
    return std::nullopt;
  }
  return start ? decoder.m_nonStandard.headModuleRatio : decoder.m_nonStandard.tailModuleRatio;
}

int ScoreEndRuns(std::span<const OnedRun> runs, std::span<const int> modules, bool start) {
  // Kept: a list with fewer runs than the guard has elements scores 0, as a format without a guard does, rather than
  // being read past its end.
  if (modules.empty() || runs.size() < modules.size()) return 0;
  std::vector<int> widths(modules.size());
  std::ranges::transform(start ? runs.first(widths.size()) : runs.last(widths.size()), widths.begin(),
                         &OnedRun::normalizedLength);
  return CalcModuleCountMatchScore(kTenthsPerModule, widths, modules, 1);
}

RunRange WidenGuardRange(RunRange range, RunRange window, bool forward, int reach) {
  if (!range.IsSet()) return range;
  return forward ? RunRange{range.first, std::max(range.last, window.first + reach)}
                 : RunRange{std::min(range.first, window.last - reach), range.last};
}

bool MatchCharacter(const QCRIFragmentDecoder& family, FragmentContext& context, ElementWidths widths,
                    std::span<const int> rankOrder, int key, OnedUnit& unit) {
  CandidateRows rows;
  // A table without rows has no character to offer.
  if (context.pTable->rows < 1 || !family.MatchCandidateRows(context, widths, rankOrder, key, rows)) return false;
  std::vector<OnedPattern>& candidates = rows.accepted;
  if (rows.tryAllRows) {
    for (int row = 0; row < context.pTable->rows; ++row) MatchTableRow(context, widths, row, candidates);
  }
  if (candidates.empty()) return false;
  SortByScore(candidates);
  if (rows.tryAllRows && context.state.nFormat == BF_CODE_128) {
    constexpr int kCloseScore = 5;
    const int best = candidates[0].m_nScore;
    std::erase_if(candidates, [best](const OnedPattern& candidate) { return best - candidate.m_nScore > kCloseScore; });
  }
  unit.SetCandidates(candidates);
  return true;
}

bool KeepLeadingCandidates(std::vector<OnedPattern>& candidates, OnedUnit& unit) {
  if (candidates.empty()) return false;
  SortByScore(candidates);
  const int best = candidates[0].m_nScore;
  std::erase_if(candidates, [best](const OnedPattern& candidate) { return candidate.m_nScore <= best / 2; });
  unit.SetCandidates(candidates);
  return true;
}

void MeasureModuleWidth(FragmentState& state, std::span<const int> widths, int modulesPerCharacter) {
  state.nModuleWidth = Sum(widths) / modulesPerCharacter;
}

OnedPattern MakeAlternative(std::span<const OnedPattern> candidates, std::span<const int> modules, int row,
                            int defaultScore) {
  OnedPattern alternative = candidates.empty() ? OnedPattern::ForRow(modules, row, defaultScore) : candidates[0];
  alternative.SetModules(modules);
  alternative.m_nRow = row;
  return alternative;
}

void PenalizeModuleSwap(OnedPattern& candidate, std::span<const int> widths, int moduleWidth) {
  constexpr int kPenalty = 2;
  const std::span<const int> modules = candidate.Modules();
  const auto exact = [&](size_t i) { return widths[i] == modules[i] * kTenthsPerModule; };
  const auto swapped = [&](size_t i) { return modules[i] <= 2 && widths[i] == (3 - modules[i]) * moduleWidth; };
  for (size_t i = 0; i + 1 < std::min(modules.size(), widths.size()); ++i) {
    if ((exact(i) && swapped(i + 1)) || (swapped(i) && exact(i + 1))) {
      candidate.m_nScore -= kPenalty;
      candidate.m_nMatchScore -= kPenalty;
      return;
    }
  }
}

std::optional<OnedUnit> MatchMiddleGuard(FragmentContext& context, int firstRun) {
  constexpr int kMiddleGuardRow = 1000;  // in no table
  std::array<int, kEanMiddleGuard.Modules().size()> widths{};
  if (firstRun < 0 || firstRun + widths.size() > context.runs.size()) return std::nullopt;
  for (size_t i = 0; i < widths.size(); ++i) {
    const OnedRun& run = context.runs[firstRun + i];
    widths[i] = run.normalizedLength + (IsBarRun(run) ? context.state.nBarCorrection : -context.state.nSpaceCorrection);
  }
  const int score = ScorePattern(context, {widths}, kEanMiddleGuard.Modules());
  if (score <= 0) return std::nullopt;

  OnedUnit unit;
  unit.Best() = OnedPattern::ForRow(kEanMiddleGuard.Modules(), kMiddleGuardRow, score);
  unit.m_nKind = UnitKind::MiddleGuard;
  unit.m_nScore = unit.Best().m_nScore;
  unit.m_nFirstRun = unit.Best().m_nFirstElement = firstRun;
  unit.m_nLastRun = unit.Best().m_nLastElement = firstRun + static_cast<int>(widths.size()) - 1;
  return unit;
}

}  // namespace quorvex::qcr
