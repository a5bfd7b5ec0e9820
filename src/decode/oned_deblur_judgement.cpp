#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "decode/oned_deblur.h"
#include "decode/scan_row_decoding.h"
#include "platform/analysis/prior_iterators.h"
#include "platform/core/log.h"
#include "platform/core/math_utils.h"
#include "symbology/oned/width_scores.h"

namespace quorvex::qcr {

namespace {

constexpr int kMaxCombinations = 10;
constexpr int kEnoughConfidence = 60;
constexpr uint64_t kModuleWidthFormats = 0x298A6;
constexpr uint64_t kShortModuleWidthFormats = 0x299E6;
constexpr size_t kShortRowWidths = 50;
constexpr uint64_t kTwoWidthFormats = 0x218;
constexpr uint64_t kEanUpc = 0x1E0;

uint64_t FormatMask(bool twoWidth, size_t widths, int formatHint, const DecodeHints& hints) {
  uint64_t mask;
  if (!twoWidth) {
    mask = widths < kShortRowWidths ? kShortModuleWidthFormats : kModuleWidthFormats;
  } else {
    mask = kTwoWidthFormats | (hints.formats & (BF_CODE_39 | BF_CODE_39_EXTENDED));
  }
  mask &= hints.formats;
  if (formatHint > 0) {
    mask &= formatHint == 1   ? (BF_CODE_39 | BF_CODE_39_EXTENDED)
            : formatHint == 2 ? (BF_CODE_128 | BF_CODE_93)
                              : static_cast<uint64_t>(formatHint);
  }
  return mask;
}

// The run decoder's reading of the direction int: above 0 forwards only, below 0 reversed only, 0 both.
RunOrder OrderOf(int direction) {
  return direction > 0 ? RunOrder::Forward : direction < 0 ? RunOrder::Reversed : RunOrder::Both;
}

struct Layout {
  int start = 0;
  int symbol = 0;
  int end = 0;
};

Layout LayoutOf(uint64_t format) {
  switch (format) {
    case BF_CODE_39:
    case BF_CODE_39_EXTENDED:
    case BF_CODE_39 | BF_CODE_39_EXTENDED:
      return {9, 10, 9};
    case BF_CODE_128:
    case BF_CODE_93:
      return {6, 6, 7};
    case BF_CODABAR:
      return {8, 7, 8};
    case BF_ITF:
      return {4, 5, 3};
    case BF_EAN_13:
    case BF_EAN_8:
    case BF_UPC_A:
      return {3, 4, 3};
    case BF_UPC_E:
      return {3, 4, 6};
    case BF_INDUSTRIAL_25:
      return {3, 10, 3};
    case BF_MSI_CODE:
      return {2, 8, 3};
    default:
      return {};
  }
}

// Measured and expected values of the element pairs, rated together at a unit.
struct PairLists {
  std::vector<int> measured;
  std::vector<int> expected;

  int Size() const { return static_cast<int>(measured.size()); }
};

int OnedDeblurJudgementRate(const std::vector<int>& measured, const std::vector<int>& expected, int unit) {
  return CalcModuleCountMatchScore(unit, measured, expected, 1);
}

int RateRange(const PairLists& pairs, int from, int count) {
  std::vector<int> m(pairs.measured.begin() + from, pairs.measured.begin() + from + count);
  std::vector<int> x(pairs.expected.begin() + from, pairs.expected.begin() + from + count);
  long long sm = 0;
  long long sx = 0;
  for (int t = 0; t < count; ++t) {
    sm += m[t];
    sx += x[t];
  }
  // Pairs that expect no width at all cannot be rated; they count as not matching.
  if (sx == 0) return 0;
  return OnedDeblurJudgementRate(m, x, static_cast<int>(sm / sx));
}

std::string JoinWidths(const std::vector<int>& widths) {
  std::string text;
  for (const int width : widths) text += std::to_string(width) + ", ";
  return text;
}

// The widths that went into the decode beside those the decoder read, and how many positions differ; a position that
// only the longer list has counts as differing.
void LogJudgedResult(const codec::Result& result, const std::vector<int>& widths) {
  if (!QVLog::AllowLogging(9, kLogText)) return;
  std::vector<int> read = result.elementWidths;
  if (result.reversed) std::reverse(read.begin(), read.end());
  int differing = 0;
  for (size_t i = 0; i < std::max(widths.size(), read.size()); ++i) {
    if (i >= widths.size() || i >= read.size() || widths[i] != read[i]) ++differing;
  }
  QVLog::WriteTextLog(9, "oned deblur result, score:\t%2d \ttext:\t%s", result.confidence, result.text.c_str());
  QVLog::WriteTextLog(9, "row text: %s", JoinWidths(widths).c_str());
  QVLog::WriteTextLog(9, "std text: %s", JoinWidths(read).c_str());
  QVLog::WriteTextLog(9, "diff seg count %d", differing);
}

}  // namespace

QVRef<codec::Result> JudgeOnedDeblurResult(const std::vector<CountEntry>& counts,
                                           const std::vector<AmbiguityGroup>& groups, bool twoWidth,
                                           std::vector<OnedPossibleFormatEntry>& entries, int direction, int formatHint,
                                           const DecodeHints& hints) {
  std::vector<AmbiguousIndexValuesInfo> choices;
  std::vector<int> groupOfChoice;
  int largest = 0;
  for (const CountEntry& entry : counts) {
    if (entry.group < 0 || groups[entry.group].candidateCount < 1) continue;
    const AmbiguityGroup& group = groups[entry.group];
    largest = std::max(largest, group.candidateCount);
    choices.push_back(group.AsChoice(static_cast<int>(choices.size())));
    groupOfChoice.push_back(entry.group);
  }
  const auto widthsFor = [&](const std::vector<int>& chosen) {
    std::vector<int> widths;
    size_t next = 0;
    for (const CountEntry& entry : counts) {
      if (entry.group < 0) {
        widths.push_back(entry.count);
        continue;
      }
      // A group without candidates has no width to give, however its place is counted: it gives none, as it does
      // among the ways of counting; a width of 0 in its place would merge the runs on either side.
      const AmbiguityGroup& group = groups[entry.group];
      if (group.candidateCount < 1) continue;
      const std::vector<int>& alternative = group.candidates[chosen.empty() ? 0 : chosen[next]].counts;
      widths.insert(widths.end(), alternative.begin(), alternative.end());
      ++next;
    }
    return widths;
  };
  // The formats are chosen once, by the widths of the first way of counting: every alternative of a group holds a
  // width for each of its elements, so the later ways give as many.
  const bool ambiguous = !choices.empty() && largest > 0;
  // The walk takes each entry's own count of alternatives, so no largest count is handed to it.
  QVDataPriorIterater iterator(choices);
  const uint64_t mask =
      FormatMask(twoWidth, widthsFor(ambiguous ? iterator.GetCurAmbiguousWordsArray() : std::vector<int>{}).size(),
                 formatHint, hints);
  if (mask == 0) return nullptr;
  const auto decode = [&](const std::vector<int>& widths) -> QVRef<codec::Result> {
    DecodeHints copy = hints;
    copy.formats = mask;
    // The run decoder turns the module widths into runs itself, so no runs are built from them here.
    return DecodeOnedFromRunSegments(widths, entries, OrderOf(direction), copy, true);
  };
  if (!ambiguous) return decode(widthsFor({}));
  QVRef<codec::Result> best;
  for (int tried = 0; tried < kMaxCombinations; ++tried) {
    const std::vector<int> widths = widthsFor(iterator.GetCurAmbiguousWordsArray());
    if (QVRef<codec::Result> result = decode(widths)) {
      // Only a way of counting doubtful widths is logged: it shows which counts the decoder took.
      LogJudgedResult(*result, widths);
      if (!best || result->confidence > best->confidence) best = result;
      if (result->confidence > kEnoughConfidence) break;
    }
    if (!iterator.UpdateCurAmbiguousWordsArray()) break;
  }
  return best;
}

std::optional<int> CombineDeblurScores(std::span<const int> scores, const DeblurScoreContext& context) {
  const int scoreCount = static_cast<int>(scores.size());
  const bool code128 = context.format == BF_CODE_128;
  const bool eanUpc = (context.format & kEanUpc) != 0;
  // Code 128 counts its guards too; the others only their symbols.
  const int from = code128 ? 0 : 1;
  const int to = code128 ? scoreCount - 1 : scoreCount - 2;
  const int threshold = code128 ? 40 : 60;
  int lowest = INT_MAX;
  int second = INT_MAX;
  int lowestIndex = 0;
  int secondIndex = 0;
  int below = 0;
  int looked = 0;
  for (int t = from; t <= to; ++t) {
    const int s = scores[t] == 0 ? 5 : scores[t];
    ++looked;
    if (s < threshold) ++below;
    if (s < lowest) {
      second = lowest;
      secondIndex = lowestIndex;
      lowest = s;
      lowestIndex = t;
    } else if (s < second) {
      second = s;
      secondIndex = t;
    }
  }
  if (looked == 0) return std::nullopt;
  // With a single score looked at there is no second lowest; the lowest stands for it, as a score near the largest
  // int would leave the confidence range.
  if (second == INT_MAX) second = lowest;
  const bool guarded = code128 || eanUpc || context.format == BF_CODE_93;
  const double belowShare = static_cast<double>(below) / looked;
  int score;
  if (guarded) {
    score = second - (lowest <= 5 ? 20 : lowest <= 15 ? 15 : lowest < 30 ? 13 : 10);
    if (context.format == BF_UPC_E) score = MathUtils::trunc(score - belowShare * score * 0.4);
    if (lowestIndex == scoreCount - 2 && lowest < 15) score -= 15;
  } else {
    score = MathUtils::trunc(lowest - belowShare * lowest * 0.4);
  }
  if ((context.format == BF_EAN_13 || context.format == BF_UPC_A) && !context.reversed) {
    if (context.longHead) score -= 10;
    if (secondIndex == scoreCount - 2) score -= 10;
  }
  if (secondIndex >= 1 && secondIndex <= scoreCount - 2 && scores[secondIndex - 1] <= 50 &&
      scores[secondIndex + 1] <= 50 && second <= 50) {
    score -= 10;
  }
  return score;
}

int ScoreOnedDeblurResult(const KeptDeblurResult& kept, std::vector<OnedDeblurBar> records) {
  const codec::Result& result = *kept.result;
  const int fallback = std::min(result.confidence, 100);
  const int first = kept.span.firstBar;
  const int last = kept.span.lastBar;
  const int n = static_cast<int>(records.size());
  const std::vector<int>& w = result.elementWidths;
  if (first < 0 || last <= first || last >= n || static_cast<int>(w.size()) < last - first + 1 || result.format < 1 ||
      result.format > BF_MSI_CODE) {
    return fallback;
  }
  const Layout layout = LayoutOf(result.format);
  if (layout.symbol == 0) return fallback;
  const int widths = static_cast<int>(w.size());
  if (layout.start + layout.end > widths) return fallback;
  const int symbols = (widths - layout.end - layout.start) / layout.symbol;
  const int scoreCount = symbols + 2;
  if (scoreCount < 3) return fallback;
  if (result.reversed && n > 1) std::reverse(records.begin(), records.end() - 1);
  PairLists pairs;
  for (int k = 1; k <= last - first; ++k) {
    pairs.measured.push_back(
        MathUtils::trunc(std::fabs(records[first + k].centre - records[first + k - 1].centre) * 1000.0));
    pairs.expected.push_back(MathUtils::trunc((w[k - 1] + w[k]) * 0.5 * 10.0));
  }
  const bool eanUpc = (result.format & kEanUpc) != 0;
  const int pairCount = pairs.Size();
  // The layout must fit the measured pairs, or its ratings would read past them: the symbols' pairs, and for EAN/UPC
  // the pair after the last symbol, which its rating may take in. A reading that needs more gives the fallback.
  const int needed = layout.start - 1 + symbols * layout.symbol + (eanUpc ? (symbols >= 8 ? 1 : 0) + 1 : 0);
  if (needed > pairCount || layout.end > pairCount || layout.start - 1 < 1) return fallback;
  std::vector<int> scores;
  scores.push_back(RateRange(pairs, 0, layout.start - 1));
  int used = 0;
  for (int d = 1; d <= symbols; ++d) {
    const int offset = eanUpc && d >= 8 ? 1 : 0;
    const int from = offset + used + layout.start - 1;
    used += layout.symbol;
    std::vector<int> m(pairs.measured.begin() + from, pairs.measured.begin() + from + layout.symbol);
    std::vector<int> x(pairs.expected.begin() + from, pairs.expected.begin() + from + layout.symbol);
    long long sm = 0;
    long long sx = 0;
    for (int t = 0; t < layout.symbol; ++t) {
      if (m[t] >= 1) {
        sm += m[t];
        sx += x[t];
      }
    }
    // A symbol whose every pair measured nothing has no unit; it counts as not matching.
    if (sx == 0) {
      scores.push_back(0);
      continue;
    }
    const int unit = static_cast<int>(sm / sx);
    int score = 0;
    if (!eanUpc) {
      if (m[0] < 10 * unit && layout.symbol > 1) m[1] += m[0] - 10 * unit;
      if (m.back() < 10 * unit && layout.symbol > 1) m[layout.symbol - 2] += m.back() - 10 * unit;
      score = OnedDeblurJudgementRate(m, x, unit);
      if (score < 50) {
        int widest = 0;
        int widestDecoded = 0;
        for (int j = 0; j < layout.symbol; ++j) {
          const int i = layout.start + (used - layout.symbol) + j;
          // Only bars count, and only those that both the records and the decoded widths hold.
          if (i % 2 != 0 || i >= n || i >= widths) continue;
          if (records[i].Width() >= records[layout.start + (used - layout.symbol) + widest].Width()) widest = j;
          const int iw = layout.start + (used - layout.symbol) + widestDecoded;
          if (w[i] > w[iw] || (w[i] == w[iw] &&
                               records[i].Width() >= records[layout.start + (used - layout.symbol) + widest].Width())) {
            widestDecoded = j;
          }
        }
        if (widest != widestDecoded) score >>= 1;
      }
    } else {
      const int x1 = x[1];
      const int x2 = x[2];
      const int x3 = x[3];
      const int after = used - layout.symbol + layout.start + (d < 8 ? 3 : 4);
      if ((x1 == 15 && x2 == 15 && x3 == 20) || (x1 == 20 && x2 == 20 && x3 == 15)) {
        m.push_back(pairs.measured[after]);
        x.push_back(pairs.expected[after]);
        const int a = OnedDeblurJudgementRate(m, x, unit);
        const int b = OnedDeblurJudgementRate({m.front(), m.back()}, {x.front(), x.back()}, unit);
        score = b >= 45 ? a : a - 5;
      } else {
        m.push_back(m[1] + m[2]);
        x.push_back(x[1] + x[2]);
        m.push_back(m[2] + m[3]);
        x.push_back(x[2] + x[3]);
        score = OnedDeblurJudgementRate(m, x, unit);
        const bool suspicious = (x1 == 10 && x2 == 20 && x3 == 25) || (x1 == 15 && x2 == 20 && x3 == 20) ||
                                (x1 == 15 && x2 == 25 && x3 == 20);
        // Without a unit there is no measured width in modules to compare.
        if (suspicious && unit > 0) {
          const bool over = static_cast<double>(pairs.measured[after]) / unit - pairs.expected[after] > 4.0;
          if (over || x2 - static_cast<double>(m[2]) / unit > 4.0) score = MathUtils::trunc(score * 0.8);
        }
      }
    }
    scores.push_back(score);
  }
  scores.push_back(RateRange(pairs, pairCount - layout.end, layout.end));
  bool longHead = false;
  if ((result.format == BF_EAN_13 || result.format == BF_UPC_A) && !result.reversed && last - 2 >= 0) {
    const double head = std::fabs(records[first + 2].centre - records[first].centre);
    const double tail = std::fabs(records[last].centre - records[last - 2].centre);
    longHead = head > 1.5 * tail;
  }
  const std::optional<int> score = CombineDeblurScores(scores, {result.format, result.reversed, longHead});
  if (!score) return fallback;
  // The penalties can take a weak reading below 0; a confidence lies between 0 and 100.
  return std::clamp(*score, 0, 100);
}

}  // namespace quorvex::qcr
