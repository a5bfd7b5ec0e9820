/*
 * Turns a decoded fragment into a single reading and derives its scores, values, text and module
 * counts. Choose must come first: it sets both end patterns and leaves at least one pattern in
 * between, which the other methods rely on without checking. The record holds pointers, not
 * copies, so the patterns must outlive it.
 */
#include "symbology/oned/chosen_characters.h"

#include <algorithm>

#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {

std::optional<ChosenCharacters> ChosenCharacters::Choose(QCROnedDecoderBase& decoder, std::span<const int> choices,
                                                         bool hasStop, bool skipEmpty) {
  // With six units and a stop, `end` is 5 and units 1 to 4 are characters; without a stop, unit 5
  // is read as well, though `stop` still points at its best pattern.
  const int end = decoder.FragmentSize() - (hasStop ? 1 : 0);
  if (end < 2) return std::nullopt;
  ChosenCharacters chosen;
  chosen.start = &decoder.FragmentUnit(0).Best();
  chosen.stop = &decoder.FragmentUnit(decoder.FragmentSize() - 1).Best();
  CandidateChooser chooser(choices);
  chosen.positions = end - 1;
  for (int i = 1; i < end; ++i) {
    const OnedPattern* pattern = chooser.Choose(decoder.FragmentUnit(i));
    if (pattern) {
      chosen.patterns.push_back(pattern);
    } else if (!skipEmpty) {
      return std::nullopt;
    }
  }
  if (chosen.patterns.empty()) return std::nullopt;
  return chosen;
}

int ChosenCharacters::MinScore() const {
  int score = std::min(start->m_nScore, stop->m_nScore);
  for (const OnedPattern* pattern : patterns) score = std::min(score, pattern->m_nScore);
  return score;
}

int ChosenCharacters::AverageScore() const {
  int sum = 0;
  for (const OnedPattern* pattern : patterns) sum += pattern->m_nScore;
  // Skipped positions pull the mean down: three patterns scoring 80 over four positions average
  // 60.
  return sum / positions;
}

int ChosenCharacters::ScoreWithGuards() const {
  // The guards' mean is a whole score, as in every symbology that blends it so.
  const int guardScore = (start->m_nScore + stop->m_nScore) / 2;
  return MathUtils::trunc(0.4 * MinScore() + 0.3 * AverageScore() + 0.3 * guardScore);
}

int ChosenCharacters::CountBelow(int score) const {
  return static_cast<int>(
      std::ranges::count_if(patterns, [score](auto* pattern) { return pattern->m_nScore < score; }));
}

int ChosenCharacters::MarkDown(int score, double weight, int lowScore) const {
  // Two doubtful characters in nine positions take 2/10 of the score times the weight: 80 at
  // weight 0.5 becomes 72.
  return MathUtils::trunc(score - static_cast<double>(CountBelow(lowScore)) / (positions + 1) * score * weight);
}

float ChosenCharacters::CheckCharacterFactor() const {
  // Runs from about 1.005 for a last score of 0 to 1.5 for a full one.
  return (static_cast<float>(patterns.back()->m_nScore) / kFullScore * 0.33f + 0.67f) * 1.5f;
}

std::vector<int> ChosenCharacters::Values() const {
  std::vector<int> values;
  for (const OnedPattern* pattern : patterns) values.push_back(pattern->m_nRow);
  return values;
}

// A pattern adds no character while its character is unset. No byte value stands for "none" here, as 10 would: a line
// feed is a character that a symbol can hold.
std::string ChosenCharacters::Text() const {
  std::string text;
  for (const OnedPattern* pattern : patterns) {
    if (pattern->m_chChar) text += *pattern->m_chChar;
  }
  return text;
}

std::vector<int> ChosenCharacters::ModuleCounts(bool gaps) const {
  std::vector<int> counts;
  const auto append = [&counts](const OnedPattern* pattern, bool gap) {
    counts.insert(counts.end(), pattern->Modules().begin(), pattern->Modules().end());
    // A pattern without elements gets no gap, which would otherwise stand alone.
    if (gap && pattern->m_nElementCount > 0) counts.push_back(1);
  };
  append(start, gaps);
  for (const OnedPattern* pattern : patterns) append(pattern, gaps);
  append(stop, false);
  return counts;
}

}  // namespace quorvex::qcr
