// Codabar. Its guards are the characters A to D, which never appear in the data.
#include <algorithm>

#include "symbology/oned/formats/symbologies.h"
#include "symbology/oned/oned_formats.h"
#include "symbology/oned/pattern_matching.h"
#include "symbology/oned/width_table.h"

namespace quorvex::qcr {
namespace {

constexpr std::string_view kCodabarAlphabet = "ABCD0123456789-$:/.+";
constexpr int kCodabarGuardRows = 4;
// The guards and the characters with one wide bar.
constexpr int kLayoutRows = 16;

// AIM USS Codabar, in the order of kAlphabet.
constexpr WidthTable<20, 7> kCodabarWidths(
    "1133131 1313113 1113133 1113331 1111133 1111331 1113113 3311111 1131131 3111131 "
    "1311113 1311311 1331111 3113111 1113311 1133111 3111313 3131113 3131311 1131313");

// A data character has three wide bars, or one wide bar and one wide space. Gives its row, or -1. The row is looked up
// by its wide elements in the whole table: the guards A to D have one wide bar and two wide spaces, so neither class
// can name one, and no offset past them is needed.
int CodabarClassifyWideElements(std::span<const int> widths, std::span<const int> rank, int narrowWidth) {
  const int bar1 = widths[rank[0]], bar2 = widths[rank[1]], bar3 = widths[rank[2]], bar4 = widths[rank[3]];
  const int space1 = widths[rank[4]], space2 = widths[rank[5]];
  const int tolerance = narrowWidth / 2;
  if (2 * space1 <= bar2 + bar3) {
    return bar3 - bar4 > tolerance ? kCodabarWidths.FindByWideElements({rank[0], rank[1], rank[2]}) : -1;
  }
  return space1 - space2 > tolerance && bar1 - bar2 > tolerance ? kCodabarWidths.FindByWideElements({rank[0], rank[4]})
                                                                : -1;
}

int BestEndScore(std::span<const OnedRun> runs, bool start) {
  int best = 0;
  for (int row = 0; row < kLayoutRows; ++row) best = std::max(best, ScoreEndRuns(runs, kCodabarWidths.Row(row), start));
  return best;
}

class QCRCodaBarFragmentDecoder final : public QCRIFragmentDecoder {
 public:
  PatternTable GetPatternTable(bool /*second*/) const override { return kCodabarWidths.Descriptor(); }

  bool MatchGuardPattern(FragmentContext& context, ElementWidths widths, bool forward,
                         std::vector<OnedPattern>& candidates) const override {
    // An explicit guard of no elements matches nothing, so the search fails.
    if (const auto guard = ExplicitGuard(context, forward)) {
      return MatchRowWeighted(context, widths, *guard, -1, forward, candidates);
    }
    for (int row = 0; row < kCodabarGuardRows; ++row) {
      MatchRowWeighted(context, widths, kCodabarWidths.Row(row), row, forward, candidates);
    }
    SortByScore(candidates);
    return !candidates.empty();
  }

  RunRange GetGuardSearchRange(std::span<const OnedRun> runs, RunRange window, bool forward, uint64_t /*format*/,
                               int /*divisor*/) const override {
    const RunRange range = QCRIFragmentDecoder::GetGuardSearchRange(runs, window, forward, BF_CODABAR, 4);
    return WidenGuardRange(range, window, forward, 10);
  }

  int MatchFixedLayout(std::span<const OnedRun> runs, uint64_t /*format*/) const override {
    return (BestEndScore(runs, true) + BestEndScore(runs, false)) / 2;
  }

  bool DecodeCharacter(FragmentContext& context, ElementWidths widths, CharacterReading& reading) const override {
    return MatchCharacter(*this, context, widths, RankElements(widths.widths), 0, reading.unit);
  }

  bool MatchCandidateRows(FragmentContext& context, ElementWidths widths, std::span<const int> rankOrder, int /*key*/,
                          CandidateRows& rows) const override {
    const int row = CodabarClassifyWideElements(widths.widths, rankOrder, context.state.nNarrowWidth);
    return row >= 0 && MatchTableRow(context, widths, row, rows.accepted);
  }

  // A guard that is implied, or given by a non-standard format, is no character.
  void PatternIndexToChar(OnedPattern& pattern) const override {
    if (pattern.m_nRow >= 0) pattern.m_chChar = kCodabarAlphabet[pattern.m_nRow];
  }
};

}  // namespace

const QCRIFragmentDecoder& CodabarFragmentDecoder() {
  static const QCRCodaBarFragmentDecoder instance;
  return instance;
}

}  // namespace quorvex::qcr
