/*
 * Turns a list of bars round in place and condenses bar scores into whole-number scores for
 * characters and symbols.
 */
#include "symbology/postal/bar_state.h"

#include <algorithm>
#include "platform/core/sequences.h"

namespace quorvex::qcr {

void TurnOver(BarStateList& bars) {
  std::ranges::reverse(bars);
  // Full and Tracker map to themselves, so turning twice restores the list.
  for (BarStateRecord& bar : bars) bar.state = MakeBarState(HasDescender(bar.state), HasAscender(bar.state));
}

int MeanScore(std::span<const BarStateRecord> bars) {
  int sum = 0;
  for (const BarStateRecord& bar : bars) sum += bar.score;
  return bars.empty() ? 0 : sum / static_cast<int>(bars.size());
}

int CharacterScore(std::span<const BarStateRecord> bars) {
  int worst = 100;
  for (const BarStateRecord& bar : bars) worst = std::min(worst, bar.score);
  // Scores 90, 80, 70 and 40 have mean 70 and worst 40, giving 55; no bars give 50.
  return (MeanScore(bars) + worst) >> 1;
}

int CombineStateScores(std::span<const int> scores) {
  if (scores.empty()) return 100;
  const int count = static_cast<int>(scores.size());
  const int mean = Sum(scores) / count;
  const int worst = std::min(100, std::ranges::min(scores));
  // With mean 80 and worst 50, ten scores give about 62, twenty about 68.
  const float worstWeight = count <= 10 ? 0.6f : count <= 20 ? 0.4f : 0.2f;
  return static_cast<int>((1 - worstWeight) * mean + worstWeight * worst);
}

}  // namespace quorvex::qcr
