#pragma once

#include <span>
#include <vector>

namespace quorvex::qcr {

// How far a bar reaches beyond the middle track. The values are those of the Australia Post symbology.
enum class BarState { Full, Ascender, Descender, Tracker };

constexpr bool HasAscender(BarState state) { return state == BarState::Full || state == BarState::Ascender; }
constexpr bool HasDescender(BarState state) { return state == BarState::Full || state == BarState::Descender; }

constexpr BarState MakeBarState(bool ascender, bool descender) {
  if (ascender) return descender ? BarState::Full : BarState::Ascender;
  return descender ? BarState::Descender : BarState::Tracker;
}

struct BarStateRecord {
  BarState state = BarState::Full;
  int score = 0;  // 0 to 100, how clearly the bar was measured
};

using BarStateList = std::vector<BarStateRecord>;

// The bars as they read after half a turn: in the opposite order, ascenders and descenders exchanged.
void TurnOver(BarStateList& bars);

int MeanScore(std::span<const BarStateRecord> bars);

// The score of a character made of these bars: halfway between their mean and their worst.
int CharacterScore(std::span<const BarStateRecord> bars);

// The confidence of a symbol from its character scores. The fewer they are, the more the worst one counts.
int CombineStateScores(std::span<const int> scores);

}  // namespace quorvex::qcr
