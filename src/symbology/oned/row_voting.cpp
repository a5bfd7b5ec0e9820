// Lets all visited rows vote on each character of the fragment.
#include <algorithm>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include "platform/core/log.h"
#include "symbology/oned/oned_decoder.h"
#include "symbology/oned/width_scores.h"

namespace quorvex::qcr {
namespace {

// One row's unit at the place of a merged unit.
struct RowVotingRowReading {
  const QCROnedRowDecoder* row;
  const OnedUnit* unit;
};

std::vector<RowVotingRowReading> CollectReadings(const QCROnedDecoderBase& decoder, const OnedUnit& merged) {
  const int tolerance = std::abs(merged.Span()) / 5;
  std::vector<RowVotingRowReading> readings;
  for (const RowRef& row : decoder.m_rows.visited) {
    const auto found = std::ranges::find_if(row->m_vecUnitIndices, [&](int index) {
      const OnedUnit& unit = decoder.Unit(index);
      return unit.m_nKind == merged.m_nKind && std::abs(row->StartOf(unit) - merged.m_nFirstRun) < tolerance &&
             std::abs(row->EndOf(unit) - merged.m_nLastRun) < tolerance;
    });
    if (found != row->m_vecUnitIndices.end()) readings.push_back({row.get(), &decoder.Unit(*found)});
  }
  return readings;
}

const OnedPattern* FindCandidate(const OnedUnit& unit, int tableRow) {
  const std::span<const OnedPattern> candidates = unit.ForwardCandidates();
  const auto found = std::ranges::find(candidates, tableRow, &OnedPattern::m_nRow);
  return found == candidates.end() ? nullptr : &*found;
}

class CharacterVote {
 public:
  CharacterVote(QCROnedDecoderBase& decoder, const OnedUnit& merged, const PatternTable& table)
      : m_decoder(decoder), m_table(table), m_readings(CollectReadings(decoder, merged)) {}

  // Each table row that any row has read, best first.
  std::vector<OnedPattern> Count() const {
    std::vector<OnedPattern> tallies;
    for (const RowVotingRowReading& reading : m_readings) {
      for (const OnedPattern& candidate : reading.unit->ForwardCandidates()) {
        if (std::ranges::count(tallies, candidate.m_nRow, &OnedPattern::m_nRow) == 0)
          tallies.push_back(Tally(candidate));
      }
    }
    SortByScore(tallies);
    // Matrix 2 of 5 has no check character to catch a digit that one row alone has read: its candidates keep the
    // order of the vote and only then take the score of their fit.
    if (m_decoder.HasFormat(BF_MATRIX_25)) {
      for (OnedPattern& tally : tallies) tally.m_nScore = tally.m_nMatchScore;
    }
    return tallies;
  }

 private:
  OnedPattern Tally(OnedPattern pattern) const {
    int score = 0;
    int matchScore = 0;
    int readers = 0;
    int supporters = 0;
    // A row votes once for a table row, with the first of its candidates that holds it: two of its candidates with
    // the same row, at other offsets, are one reading and not two votes.
    for (const RowVotingRowReading& reading : m_readings) {
      if (const OnedPattern* own = FindCandidate(*reading.unit, pattern.m_nRow)) {
        score += own->m_nScore;
        matchScore += own->m_nMatchScore;
        ++readers;
      } else if (const int asked = ScoreOnRow(reading, pattern.m_nRow); asked > 0) {
        score += asked;
        matchScore += asked;
        ++supporters;
      }
    }
    // What a single row has read counts a third. The share of rows is a float: in double, two rows of three give a
    // share a hair below 2/3, and a weighted score that should come out whole truncates one lower (15 becomes 14).
    const int rows = static_cast<int>(m_readings.size());
    const float share = static_cast<float>(readers) / static_cast<float>(rows);
    pattern.m_nMatchScore = matchScore / (readers + supporters);
    pattern.m_nScore = MathUtils::trunc((share * 0.5 + 0.5) * (score / (rows == 1 ? 3 : rows)));
    if (m_decoder.HasFormat(BF_CODE_11)) pattern.m_nScore = pattern.m_nMatchScore;
    return pattern;
  }

  // How well the widths of a row that has read something else fit the table row.
  int ScoreOnRow(const RowVotingRowReading& reading, int tableRow) const {
    constexpr uint64_t kNotAsked = BF_GS1_DATABAR | kAddOnFormats | BF_CODE_11 | BF_MATRIX_25 | kTelepenPair;
    if (m_decoder.HasFormat(kNotAsked) || reading.unit->CandidateCount() == 0) return 0;
    // ITF and Industrial 2 of 5 keep a digit in every other run.
    const int stride = m_decoder.HasFormat(BF_ITF | BF_INDUSTRIAL_25) ? 2 : 1;
    const int first = reading.unit->m_nFirstRun + (reading.unit->m_nKind == UnitKind::ItfSpaceDigit ? 1 : 0);
    // No character of these formats spans more than 16 runs, so the widths need no limit of their own.
    std::vector<int> widths;
    for (int i = first; i <= reading.unit->m_nLastRun; i += stride)
      widths.push_back(reading.row->m_vecRuns[i].normalizedLength);
    FragmentContext context = m_decoder.MakeRowContext(*reading.row, m_table);
    // Code 128 widths are judged here by their ratios alone, whatever the module measured.
    if (m_decoder.HasFormat(BF_CODE_128)) context.state.nModuleWidth = 0;
    return ScoreWidthsAgainstRow(context, widths, tableRow);
  }

  QCROnedDecoderBase& m_decoder;
  const PatternTable& m_table;
  const std::vector<RowVotingRowReading> m_readings;
};

// The closer its rivals are, the less a candidate is worth. Gives the number of candidates rescored: those before the
// first that the vote left without a score.
int DiscountByRivals(OnedUnit& unit, int position) {
  const int count = static_cast<int>(unit.ForwardCandidates().size());
  const double best = unit.Best().m_nScore;
  double sum = 0;
  for (const OnedPattern& candidate : unit.ForwardCandidates()) sum += candidate.m_nScore;
  for (int i = 0; i < count; ++i) {
    int& score = unit.m_patForward[i].m_nScore;
    // Kept: the share is squared before it meets the best score, where score * score * best / (sum * sum) is the
    // exact form. The two round apart only at a half that needs a best score above 120, which no vote gives.
    score = (MathUtils::round(MathUtils::Square(score / sum) * best) + score) / 2;
    QVLog::WriteTextLog(9, "decodeResult id :%d , surelyCandidatePatterns :%d,Score:%d", position, i, score);
  }
  return count;
}

// An alternative of a voted digit that the discount left weak, and the best score of its digit.
struct WeakAlternative {
  int unitIndex;
  int slot;
  int bestScore;
};

// Each alternative is another chance for a wrong text to pass the single check digit of EAN-13 and UPC-A, so of the
// weak ones only the likeliest may stay. An alternative that the discount brought down to no score at all is still
// one of them: it is never the likeliest, but it counts towards there being more than one.
void NoteWeakAlternatives(const OnedUnit& unit, int unitIndex, int rescored, std::vector<WeakAlternative>& weak) {
  constexpr int kWeakScore = 20;
  for (int i = 1; i < rescored; ++i) {
    if (unit.m_patForward[i].m_nScore < kWeakScore) weak.push_back({unitIndex, i, unit.Best().m_nScore});
  }
}

void PruneWeakAlternatives(QCROnedDecoderBase& decoder, std::vector<WeakAlternative> weak) {
  constexpr int kCloseToBest = 30;
  if (weak.size() < 2) return;
  const auto pattern = [&decoder](const WeakAlternative& a) -> OnedPattern& {
    return decoder.Unit(a.unitIndex).m_patForward[a.slot];
  };
  // Higher score first (`ComparePatternScoreDesc`).
  std::ranges::stable_sort(weak, std::greater(), [&](const WeakAlternative& a) { return pattern(a).m_nScore; });
  if (pattern(weak[0]).m_nScore == pattern(weak[1]).m_nScore && weak[0].bestScore < weak[1].bestScore) {
    std::swap(weak[0], weak[1]);
  }
  const bool keepFirst = weak[0].bestScore < pattern(weak[0]).m_nScore + kCloseToBest;
  for (size_t i = keepFirst ? 1 : 0; i < weak.size(); ++i) pattern(weak[i]) = {};
}

// The last digit of an add-on was merged over the rows by its place alone, so the first row to reach it has read
// it for all. The rows vote on it as on the other digits, but only the winner stays, to give the add-on's weak check
// no further combination to pass, and with no more than the score that the first row gave it.
void TakeVotedLastDigit(OnedUnit& unit, std::span<const OnedPattern> ranking) {
  if (ranking.empty()) return;
  OnedPattern winner = ranking.front();
  winner.m_nMatchScore = std::min(winner.m_nMatchScore, unit.Best().m_nScore);
  winner.m_nScore = winner.m_nMatchScore;
  unit.ClearCandidates();
  unit.m_patForward[0] = winner;
}

}  // namespace

void QCROnedDecoder::VoteRowResults() {
  // Only the voted digits offer weak alternatives; a guard's alternatives are no reading of the text.
  const bool pruneWeak = HasFormat(BF_EAN_13 | BF_UPC_A);
  std::vector<WeakAlternative> weak;
  bool rightHalf = false;
  for (int position = 0; position < FragmentSize(); ++position) {
    OnedUnit& unit = FragmentUnit(position);
    rightHalf |= unit.m_nKind == UnitKind::MiddleGuard;
    // The add-on's last digit stood in for a stop guard, which the rows merged by its place alone.
    const bool endsAddOn = mBarcodeFormat == kAddOnFormats && position > 0 && position == FragmentSize() - 1;
    if ((!unit.IsCharacter() && !endsAddOn) ||
        (HasFormat(BF_GS1_DATABAR) && unit.Best().m_nElementCount == kDataBarFinderRuns))
      continue;

    const std::vector<OnedPattern> ranking = CharacterVote(*this, unit, GetGuardWindowRecord(rightHalf)).Count();
    if (endsAddOn) {
      TakeVotedLastDigit(unit, ranking);
      continue;
    }
    // Emptied only once every row has been read, so that no row's reading is taken from a unit already emptied; the
    // candidates past the three slots go as well, as the vote replaces them all.
    unit.ClearCandidates();
    std::copy_n(ranking.begin(), std::min<size_t>(ranking.size(), OnedUnit::kSlots), unit.m_patForward.begin());
    if (mBarcodeFormat != kAddOnFormats) {
      const int rescored = DiscountByRivals(unit, position);
      if (pruneWeak) NoteWeakAlternatives(unit, m_zoneUnits.fragment[position], rescored, weak);
      continue;
    }
    // An add-on's candidates are scored by how well they fit, but keep the order of the vote: its two-digit check lets
    // one wrong digit in four through, so a digit that one row fits a little better must not outrank one that most
    // rows have read.
    for (OnedPattern& candidate : unit.m_patForward) {
      if (candidate.m_nScore != 0) candidate.m_nScore = candidate.m_nMatchScore;
    }
    std::ranges::stable_partition(unit.m_patForward, [](const OnedPattern& c) { return c.m_nScore != 0; });
  }
  // The rows' coverage and mean unit score are not handed on in the hints: nothing reads them there.
  PruneWeakAlternatives(*this, std::move(weak));
}

}  // namespace quorvex::qcr
