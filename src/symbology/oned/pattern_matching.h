// Turns width scores into candidate patterns; the symbologies build their guard and character readers from these.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "symbology/oned/fragment_decoder.h"

namespace quorvex::qcr {

// Element indices; only as many as the character has are in use.
using RankOrder = std::array<int, OnedPattern::kMaxElements>;

// The indices of the widths, widest first and equal ones in order.
RankOrder RankWidths(std::span<const int> widths);
// The same for the bars (the even positions), followed by the same for the spaces.
RankOrder RankElements(std::span<const int> widths);

// Whether the widest and narrowest bar and space of a six-element character contradict the row. The relaxed test
// only looks at ranks that the row separates clearly. The allowed elements follow from the row's own module counts,
// so no table of constraints is kept beside the width table.
bool ViolatesRankConstraints(std::span<const int> rankOrder, std::span<const int> modules, bool relaxed);

// The score of all the widths against the modules, by the scorer that the state calls for.
int ScorePattern(FragmentContext& context, ElementWidths widths, std::span<const int> modules);

// Appends a candidate when the widths fit that row of the context's table.
bool MatchTableRow(FragmentContext& context, ElementWidths widths, int row, std::vector<OnedPattern>& candidates);

// Slides a guard over the widths from their start (forward) or end, `stride` elements at a time. Each fit becomes a
// candidate, which ranks lower the further in it lies. The candidates are sorted afterwards. The caller cuts the widths
// so that they begin (forward) or end where the search starts, and gives the row as its modules and index. It is the
// one slider for measured widths and for whole module counts alike: ScorePattern picks the scorer that the state calls
// for, and a Code 128 window counted in modules first measures its module on its sub-pixel edges. The unweighted match
// of a character at its one place is MatchTableRow.
bool MatchRowWeighted(FragmentContext& context, ElementWidths widths, std::span<const int> modules, int row,
                      bool forward, std::vector<OnedPattern>& candidates, int stride = 2);

// `score` lowered by the share of the widths that lie between the guard and the end of the row.
int WeighByPosition(int score, int offset, int widthCount, double positionShare);

// The guard that a non-standard format puts in place of the symbology's own; it may be empty.
std::optional<std::span<const int>> ExplicitGuard(const FragmentContext& context, bool start);

// The score of the first (start) or last runs, in tenths of a module, against a guard.
int ScoreEndRuns(std::span<const OnedRun> runs, std::span<const int> modules, bool start);

// The guard search range, made to reach at least that many runs into the window.
RunRange WidenGuardRange(RunRange range, RunRange window, bool forward, int reach);

// Gives the unit the best of the rows that the family proposes, or of all rows when it cannot tell.
bool MatchCharacter(const QCRIFragmentDecoder& family, FragmentContext& context, ElementWidths widths,
                    std::span<const int> rankOrder, int key, OnedUnit& unit);

// Gives the unit up to three candidates that reach more than half the best score.
bool KeepLeadingCandidates(std::vector<OnedPattern>& candidates, OnedUnit& unit);

// Sets the state's module width from a character of that many modules.
void MeasureModuleWidth(FragmentState& state, std::span<const int> widths, int modulesPerCharacter);

// A copy of the first candidate, or a blank one with the default score, for another row.
OnedPattern MakeAlternative(std::span<const OnedPattern> candidates, std::span<const int> modules, int row,
                            int defaultScore);
// Lowers the scores of a candidate that takes one module for two, or two for one, beside an exact element.
void PenalizeModuleSwap(OnedPattern& candidate, std::span<const int> widths, int moduleWidth);

// The middle guard of EAN/UPC over five runs from `firstRun` on, when their corrected widths fit.
std::optional<OnedUnit> MatchMiddleGuard(FragmentContext& context, int firstRun);

}  // namespace quorvex::qcr
