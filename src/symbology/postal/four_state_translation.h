#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "symbology/postal/bar_state.h"

// From the bars of a four-state symbol, in reading order, to its text.

namespace quorvex::qcr {

struct PostalTranslation {
  std::string text;
  std::vector<int> scores;  // one per character; one per bar for Intelligent Mail
};

inline constexpr size_t kIntelligentMailBarCount = 65;

// The 20 tracking digits followed by the 0, 5, 9 or 11 routing digits.
std::optional<PostalTranslation> TranslateIntelligentMail(std::span<const BarStateRecord> bars);

constexpr bool IsAustraliaPostBarCount(size_t count) { return count == 37 || count == 52 || count == 67; }

// "<format control code>,<delivery point><customer information>,<four parity values>". The first letter of
// `encodingTable`, C or N, says how customer information is read. Bars that were misread are corrected in place.
std::optional<PostalTranslation> TranslateAustraliaPost(std::span<BarStateRecord> bars, std::string_view encodingTable);

// With start and stop bar; the check character is verified and left out of the text.
std::optional<PostalTranslation> TranslateRoyalMail(std::span<const BarStateRecord> bars);

// The Royal Mail characters with neither frame nor check character.
std::optional<PostalTranslation> TranslateKix(std::span<const BarStateRecord> bars);

}  // namespace quorvex::qcr
