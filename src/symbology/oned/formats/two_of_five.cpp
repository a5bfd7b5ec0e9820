// The symbologies whose digits are five elements, two of them wide: ITF keeps one digit in five bars and the next in
// the spaces between them, Industrial 2 of 5 uses bars alone, Matrix 2 of 5 three bars and two spaces.
#include <algorithm>
#include <numeric>

#include "symbology/oned/formats/symbologies.h"
#include "symbology/oned/guard_tables.h"
#include "symbology/oned/pattern_matching.h"

namespace quorvex::qcr {
namespace {

constexpr int kElements = 5;

// ISO/IEC 16390, table 1.
constexpr WidthTable<10, kElements> kTwoOfFiveWidths("11331 31113 13113 33111 11313 31311 13311 11133 31131 13131");

// The bars or the spaces of a window of ten elements.
struct ColourWidths {
  ColourWidths(ElementWidths window, int offset) {
    for (int i = 0; i < kElements; ++i) {
      widths[i] = window.widths[2 * i + offset];
      edgeWidths[i] = window.edgeWidths[2 * i + offset];
    }
  }

  int Sum() const { return std::accumulate(widths.begin(), widths.end(), 0); }
  ElementWidths View() { return {widths, edgeWidths}; }

  std::array<int, kElements> widths{};
  std::array<int, kElements> edgeWidths{};
};

// Industrial 2 of 5 has its guards in the bars alone. These are the bars of the elements from `first` to before `end`.
void MatchGuardOnBars(FragmentContext& context, std::span<const int> widths, int first, int end, bool forward,
                      std::vector<OnedPattern>& candidates) {
  std::vector<int> bars;
  for (int i = first; i < end; i += 2) bars.push_back(widths[i]);
  if (bars.size() < 3) return;
  const auto modules = ExplicitGuard(context, forward).value_or(GuardModules(BF_INDUSTRIAL_25, forward));
  std::vector<OnedPattern> found;
  MatchRowWeighted(context, {bars}, modules, 0, forward, found, 1);
  // `first` is the first bar behind the last wide gap, so a guard's range begins on a bar, as every range does; it ends
  // on the guard's own last bar, whatever the number of bars of a guard that the settings describe.
  for (OnedPattern& candidate : found) {
    candidate.m_nFirstElement = first + 2 * candidate.m_nFirstElement;
    // The start guard takes the space behind its last bar.
    candidate.m_nLastElement = first + 2 * candidate.m_nLastElement + (forward ? 1 : 0);
    candidates.push_back(candidate);
  }
}

// The start guard follows the last wide gap. The stop guard may also lie before one, when there is other print beyond
// its quiet zone.
bool MatchBarGuard(FragmentContext& context, std::span<const int> widths, bool forward,
                   std::vector<OnedPattern>& candidates) {
  const int count = static_cast<int>(widths.size());
  int first = 0;
  for (int space = 1; space < count; space += 2) {
    // The space before the range's last bar never restarts the bars; a wide space that ends the range does, as any
    // other, and leaves no bar behind it.
    if (space == count - 2 || widths[space] <= 2 * context.state.nWideWidth) continue;
    if (!forward) MatchGuardOnBars(context, widths, first, space, false, candidates);
    first = space + 1;
  }
  MatchGuardOnBars(context, widths, first, count, forward, candidates);
  SortByScore(candidates);
  return !candidates.empty();
}

// The guard rows come from the shared guard tables by format, and the descriptor needs no format word of its own: the
// format travels in the fragment state, which every operation here reads.
class QCRItfIndustrialFragmentDecoder final : public QCRIFragmentDecoder {
 public:
  PatternTable GetPatternTable(bool /*second*/) const override { return kTwoOfFiveWidths.Descriptor(); }

  bool MatchGuardPattern(FragmentContext& context, ElementWidths widths, bool forward,
                         std::vector<OnedPattern>& candidates) const override {
    return context.state.nFormat == BF_INDUSTRIAL_25
               ? MatchBarGuard(context, widths.widths, forward, candidates)
               : QCRIFragmentDecoder::MatchGuardPattern(context, widths, forward, candidates);
  }

  // A Matrix 2 of 5 window holds one digit's five elements, an ITF or Industrial 2 of 5 window ten: the size tells them
  // apart as the format does, and a window is never read beyond its end.
  bool DecodeCharacter(FragmentContext& context, ElementWidths widths, CharacterReading& reading) const override {
    if (widths.widths.size() == kElements) return DecodeDigit(context, widths, reading.unit);
    ColourWidths bars(widths, 0);
    ColourWidths spaces(widths, 1);
    if (context.state.nFormat == BF_INDUSTRIAL_25) {
      return std::ranges::max(spaces.widths) <= 2.5 * context.state.nNarrowWidth &&
             DecodeDigit(context, bars.View(), reading.unit);
    }
    return spaces.Sum() <= 1.5 * bars.Sum() && bars.Sum() <= 1.5 * spaces.Sum() &&
           DecodeDigit(context, bars.View(), reading.unit) && DecodeDigit(context, spaces.View(), reading.secondUnit);
  }

  bool MatchCandidateRows(FragmentContext& context, ElementWidths widths, std::span<const int> rank, int /*key*/,
                          CandidateRows& rows) const override {
    const auto tryWide = [&](int a, int b) {
      MatchTableRow(context, widths, kTwoOfFiveWidths.FindByWideElements({rank[a], rank[b]}), rows.accepted);
    };
    // The row of a pair is found by searching the table for the widths it gives, not through an index keyed by the sum
    // of 2^(4 - e) over its wide places: the answer is the same. Two distinct places of five always name one of the ten
    // digits, so no pair can fail its look-up.
    tryWide(0, 1);
    const FragmentState& state = context.state;
    const int secondLead = widths.widths[rank[1]] - widths.widths[rank[2]];
    if (secondLead <= (state.nWideWidth - state.nNarrowWidth) * 0.5 || state.nWideWidth < 3) {
      tryWide(0, 2);
      tryWide(1, 2);
    }
    return true;
  }

 private:
  bool DecodeDigit(FragmentContext& context, ElementWidths widths, OnedUnit& unit) const {
    return MatchCharacter(*this, context, widths, RankWidths(widths.widths), 0, unit);
  }
};

}  // namespace

const QCRIFragmentDecoder& TwoOfFiveFragmentDecoder() {
  static const QCRItfIndustrialFragmentDecoder instance;
  return instance;
}

}  // namespace quorvex::qcr
