/*
 * Reads a full-length EAN or UPC symbol with a CTC model that gives one sequence for the bars and
 * one for the spaces. The two sequences are first brought towards the expected element counts by
 * their start steps, then interleaved into one list of widths and decoded; digit groups are
 * repaired only when that first decoding fails. A reading must then pass a confidence score and,
 * unless the crop is clearly wider than the trained width, a comparison with the model's widths.
 * The length check comes before every step that indexes the list by element, since the group table
 * reaches index 58.
 */
#include <algorithm>
#include <cmath>
#include <numeric>

#include "codemodel/code_area.h"
#include "decode/ctc_decoding.h"
#include "platform/core/log.h"
#include "platform/params/model_folder.h"
#include "symbology/oned/formats/symbologies.h"

namespace quorvex::qcr {
namespace {

// Guards of 3, 5 and 3 elements and twelve digits of 4 make 59; the symbol begins and ends with a
// bar, hence one bar more than spaces.
constexpr int kBars = 30;
constexpr int kSpaces = 29;
constexpr int kElements = kBars + kSpaces;
constexpr int kCtcEanUpcDigitModules = 7;
constexpr int kDigitElements = 4;
// The model reads the two full-length symbologies only.
constexpr uint64_t kFullLengthEanUpc = BF_EAN_13 | BF_UPC_A;
// The width that the model was trained on: narrower crops are enlarged to it and checked more closely.
constexpr float kTrainedWidth = 256.0f;
// Compared with 256 / columns: a crop 284 wide gives 0.901 and gets the strict checks, one 285
// wide gives 0.898 and does not.
constexpr float kCheckedScale = 0.9f;
constexpr float kCtcEanUpcConfidenceScale = 10.0f;

// Label "1" belongs to class 1 of a head, as class 0 is the blank; InsertMissingElement relies on
// this order.
const std::vector<std::string> kLabels = {"1", "2", "3", "4"};

enum class GroupKind { Guard, Digit };
struct ElementGroup {
  int first;
  int count;
  GroupKind kind;
};

// Start guard, six left digits, middle guard, six right digits, end guard.
constexpr std::array<ElementGroup, 15> kGroups = [] {
  std::array<ElementGroup, 15> groups{};
  groups[0] = {0, 3, GroupKind::Guard};
  // Left digits start at 3, 7, ... 23; the middle guard takes 27 to 31, so the right digits start
  // at 32, 36, ... 52.
  for (int g = 1; g <= 6; ++g) groups[g] = {4 * g - 1, kDigitElements, GroupKind::Digit};
  groups[7] = {27, 5, GroupKind::Guard};
  for (int g = 8; g <= 13; ++g) groups[g] = {4 * g, kDigitElements, GroupKind::Digit};
  groups[14] = {56, 3, GroupKind::Guard};
  return groups;
}();

// Adds a narrow element at the step between `start` and `end` where the model hesitates most between it and
// the blank.
bool InsertMissingElement(int start, int end, CtcElements& elements, const CtcHead& head, int position) {
  // A head without a class for the narrow element has no probability to weigh, and steps past its rows are not read.
  if (end - start < 2 || head.cols < 2) return false;
  int bestStep = start + 1;
  float smallestGap = INFINITY, mostNarrow = 0, mostBlank = 0;
  for (int t = start + 1; t < end && t < head.rows; ++t) {
    const std::span<const float> row = head.Row(t);
    const float gap = std::abs(row[1] - row[0]);
    if (gap < smallestGap) {
      smallestGap = gap;
      bestStep = t;
    }
    mostNarrow = std::max(mostNarrow, row[1]);
    mostBlank = std::max(mostBlank, row[0]);
  }
  // The confidences are the peaks over the whole interval, not the values at `bestStep`. If the
  // interval lies past the head's rows, both stay 0 and the element is still inserted.
  const CtcSymbol symbol{'1', mostNarrow * kCtcEanUpcConfidenceScale, '0', mostBlank * kCtcEanUpcConfidenceScale};
  elements.symbols.insert(elements.symbols.begin() + position, symbol);
  elements.startSteps.insert(elements.startSteps.begin() + position, bestStep);
  return true;
}

// Of two neighbouring elements, drops the weaker. Which window they lie in plays no part, so none is taken.
bool RemoveExtraElement(CtcElements& elements, int index) {
  // Needs `index + 1` to exist; on a tie the element at `index` goes. Symbols and start steps are
  // parallel lists, so both lose the same entry.
  const int weaker = elements.symbols[index + 1].conf1 < elements.symbols[index].conf1 ? index + 1 : index;
  elements.symbols.erase(elements.symbols.begin() + weaker);
  elements.startSteps.erase(elements.startSteps.begin() + weaker);
  return true;
}

}  // namespace

// Needs all 59 widths. Setting the guards to 1 does not count as a repair, so the result tells
// only whether a digit group was repaired.
bool RepairEanDigitGroups(CtcElementSequence& sequence, const CtcElements& bars, const CtcElements& spaces) {
  bool repaired = false;
  for (const ElementGroup& group : kGroups) {
    if (group.kind == GroupKind::Guard) {
      std::ranges::fill(std::span(sequence.widths).subspan(group.first, group.count), 1);
    } else if (RepairElementGroup(sequence, {group.first, group.count, kCtcEanUpcDigitModules, FindEanDigitPattern},
                                  bars, spaces)) {
      repaired = true;
    }
  }
  return repaired;
}

// In a sound sequence the starts alternate: bar i, space i, bar i + 1. Each break in that order is
// mended by inserting the missing element or dropping a neighbour, depending on the counts. When
// both lists are short, nothing is tried.
void RepairEanElementCounts(CtcElements& bars, CtcElements& spaces, const CtcHead& barHead, const CtcHead& spaceHead) {
  const auto counts = [&] { return std::array{static_cast<int>(bars.size()), static_cast<int>(spaces.size())}; };
  if (static_cast<int>(bars.size()) < kBars && static_cast<int>(spaces.size()) < kSpaces) return;
  for (int i = 1;; ++i) {
    // Counts are read anew on each pass because the previous one may have changed a list; the loop
    // stops as soon as they are 30 and 29, whatever the order further on.
    const auto [nb, ns] = counts();
    if (i >= std::min(nb, ns) || (nb == kBars && ns == kSpaces)) return;
    const std::vector<int>& tb = bars.startSteps;
    const std::vector<int>& ts = spaces.startSteps;
    // Space i starts before bar i, so two spaces follow each other: either a bar is missing
    // between bar i - 1 and space i, or one space is too many.
    if (tb[i] > ts[i]) {
      if (ns <= kSpaces) {
        if (nb < kBars && InsertMissingElement(tb[i - 1], ts[i], bars, barHead, i)) continue;
        if (ns == kSpaces) continue;
      }
      RemoveExtraElement(spaces, i - 1);
      continue;
    }
    // From here on, bars i and i + 1 have no space starting between them.
    if (i + 1 >= nb || ts[i] < tb[i + 1]) continue;
    if (nb <= kBars) {
      if (InsertMissingElement(tb[i], tb[i + 1], spaces, spaceHead, i)) continue;
      if (nb == kBars) continue;
    }
    RemoveExtraElement(bars, i);
  }
}

bool EanReadingAgreesWithModel(const codec::Result& result, const CtcElementSequence& sequence) {
  constexpr float kSure = 9.0f;
  constexpr float kFairlySure = 7.0f;
  constexpr int kMaxMismatches = 1;
  constexpr int kMaxWeakDigits = 1;
  constexpr int kWeakElements = 3;
  const std::vector<int>& decoded = result.elementWidths;
  // Fewer widths than the symbol has elements cannot agree, and reading them would run past the list.
  if (static_cast<int>(decoded.size()) < kElements) return false;
  const auto mirrored = [&](int k) { return result.reversed ? kElements - 1 - k : k; };
  int mismatches = 0;
  for (int k = 2; k <= 55; ++k) {
    const int read = decoded[mirrored(k)];
    const int seen = sequence.widths[k];
    // A 3 read where the model saw a 2 is tolerated; the opposite case is a mismatch.
    if (read == seen || (read == 3 && seen == 2)) continue;
    const float confidence = sequence.confidences[k];
    // A mismatch above 9 rejects at once, one above 7 is counted and a second such rejects, and
    // anything lower is ignored.
    if (confidence > kSure) return false;
    if (confidence > kFairlySure) ++mismatches;
  }
  if (mismatches > kMaxMismatches) return false;
  int weakDigits = 0;
  for (const ElementGroup& group : kGroups) {
    if (group.kind != GroupKind::Digit) continue;
    int unsure = 0;
    for (int k = group.first; k < group.first + group.count; ++k) {
      // Mirroring maps digit groups onto digit groups, for example 3 to 6 onto 55 to 52, so the
      // groups stay whole.
      if (sequence.confidences[mirrored(k)] < kSure) ++unsure;
    }
    if (unsure >= kWeakElements) ++weakDigits;
  }
  return weakDigits <= kMaxWeakDigits;
}

// Takes its own copy, as sorting must not disturb the sequence's element order; needs at least 21
// values. At most 20 may lie below 6. A lowest value of 4 with a mean of 9 scores 10 * (2 + 4.5) =
// 65.
std::optional<float> ScoreEanConfidences(std::vector<float> confidences, float scale) {
  constexpr size_t kLowRank = 20;
  constexpr float kMinLowConfidence = 6.0f;
  constexpr float kMinSecondConfidence = 1.0f;
  std::ranges::sort(confidences);
  if (confidences[kLowRank] < kMinLowConfidence) return std::nullopt;
  if (!(confidences[1] > kMinSecondConfidence || scale < kCheckedScale)) return std::nullopt;
  const double mean = std::accumulate(confidences.begin(), confidences.end(), 0.0) / confidences.size();
  return kCtcEanUpcConfidenceScale * static_cast<float>(0.5 * confidences[0] + 0.5 * mean);
}

OnedResult DecodeEanUpcByCTC(FormatSpecSpan formatSpecifications, const QVMatrix& image, const QCR_CodeArea& area,
                             const QCR_CTCModelWrapper* wrapper) {
  if (QVLog::AllowLogging(9, kLogText)) QVLog::WriteTextLog(9, "DecodeBarcodeByCTC");
  // An image without columns has no scale to the trained width.
  if (!wrapper || image.GetCols() < 1) return nullptr;
  const float scale = kTrainedWidth / static_cast<float>(image.GetCols());
  CtcOutput output(kEanCtcHeadFloats);
  output.Run(*wrapper, image);
  CtcElements bars, spaces;
  GreedyDecodeCTC(kLabels, bars, output.Bars(), 0);
  GreedyDecodeCTC(kLabels, spaces, output.Spaces(), 0);
  RepairEanElementCounts(bars, spaces, output.Bars(), output.Spaces());

  CtcElementSequence sequence = InterleaveBarsAndSpaces(bars.symbols, spaces.symbols);
  if (static_cast<int>(sequence.widths.size()) < kElements) return nullptr;
  DecodeHints hints{.formatSpecifications = formatSpecifications};
  // Captures the sequence by reference, so the second call reads the repaired widths.
  const auto decode = [&] {
    hints.Reset();
    hints.formats = kFullLengthEanUpc;
    return DecodeCtcWidths(sequence.widths, hints);
  };
  OnedResult result = decode();
  if (!result && RepairEanDigitGroups(sequence, bars, spaces)) result = decode();
  if (!result) return nullptr;
  if (scale > kCheckedScale && !EanReadingAgreesWithModel(*result, sequence)) return nullptr;
  const std::optional<float> score = ScoreEanConfidences(sequence.confidences, scale);
  if (!score) return nullptr;
  FinishCtcResult(*result, *score, area);
  return result;
}

}  // namespace quorvex::qcr
