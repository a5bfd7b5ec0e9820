// One reading of a fragment: a candidate for each position between its end units.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "symbology/oned/fragment_decoder.h"

namespace quorvex::qcr {

struct ChosenCharacters {
  // A character that scores less is doubtful.
  static constexpr int kLowScore = 50;
  static constexpr int kVeryLowScore = 36;

  // Nothing when there is no such position or, unless `skipEmpty` is set, one of them has no candidate; with it
  // such a position adds no character but still counts in the averages. Without `hasStop` the last unit is a
  // character as well.
  static std::optional<ChosenCharacters> Choose(QCROnedDecoderBase& decoder, std::span<const int> choices,
                                                bool hasStop = true, bool skipEmpty = false);

  int Count() const { return static_cast<int>(patterns.size()); }
  // The lowest score, the end units included.
  int MinScore() const;
  int AverageScore() const;
  // A blend of the lowest score, the average and the guards' scores.
  int ScoreWithGuards() const;
  int CountBelow(int score) const;
  // The score less `weight` times the share of doubtful characters.
  int MarkDown(int score, double weight, int lowScore = kLowScore) const;
  // The factor of a symbology whose only safeguard is its last character.
  float CheckCharacterFactor() const;

  // The table rows of the patterns.
  std::vector<int> Values() const;
  // The characters that PatternIndexToChar has given the patterns.
  std::string Text() const;
  // The elements of the whole symbol, with a narrow gap after each character when `gaps` is set.
  std::vector<int> ModuleCounts(bool gaps) const;

  const OnedPattern* start = nullptr;
  const OnedPattern* stop = nullptr;
  std::vector<const OnedPattern*> patterns;
  // Those between the end units, empty ones included.
  int positions = 0;
};

}  // namespace quorvex::qcr
