#include "decode/format_judgement.h"

#include <algorithm>
#include <array>

#include "symbology/oned/multi_format_decoder.h"

namespace quorvex::qcr {
namespace {

using FormatJudgementEntry = OnedPossibleFormatEntry;

bool HasMiddleGuard(const FormatJudgementEntry& entry) { return (entry.format & kEanWithMiddleGuard) != 0; }

// The scan scores these three as one, since they share their guards. EAN-8 leads when the scan has singled it out.
void SplitEanEntry(std::vector<FormatJudgementEntry>& entries) {
  const auto group = std::ranges::find_if(entries, HasMiddleGuard);
  if (group == entries.end()) return;
  const FormatJudgementEntry scored = *group;
  entries.erase(group);
  std::array formats = {BF_EAN_13, BF_EAN_8, BF_UPC_A};
  if (scored.format == BF_EAN_8) std::swap(formats[0], formats[1]);
  for (const uint64_t format : formats) entries.emplace_back(scored).format = format;
}

// With the reading direction known, an entry keeps one score: blended with an earlier level where there is one.
void ReconcileEntry(FormatJudgementEntry& entry, const FormatJudgementEntry& earlier, int direction) {
  int& own = entry.scores[direction];
  int& other = entry.scores[1 - direction];
  if (entry.format & earlier.format) {
    // Both weights are written out: 1 - 0.8 falls just short of 0.2, and the truncation would then lose a point
    // whenever a fifth of the score is a whole number.
    const bool isEanUpc = entry.format & kEanUpcFormats;
    const double earlierWeight = isEanUpc ? 0.8 : 0.2;
    const double ownWeight = isEanUpc ? 0.2 : 0.8;
    own = MathUtils::trunc(earlier.scoreLevel * earlierWeight + own * ownWeight);
  } else {
    own = own == other ? own + 1 : std::max(own, other);
  }
  other = -1;
}

FormatFamily FamiliesToScan(const BarcodeFormatContainer& format) {
  if (!format.Has(family::kDataBar)) return family::kOneD;
  return format.Is(family::kDataBar) ? family::kDataBar : family::kOneD | family::kDataBar;
}

}  // namespace

bool CompareFormatCandidates(const OnedPossibleFormatEntry& a, const OnedPossibleFormatEntry& b) {
  if (BestScore(a) != BestScore(b)) return BestScore(a) > BestScore(b);
  return a.format != kEanUpcFormats && b.format == kEanUpcFormats;
}

bool JudgeOnedPossibleFormats(QCR_CodeArea& area, const QVMatrix& binaryImage, const DecodeHints& hints) {
  // The bars of a pharmacode are too uniform for any other linear symbol, so they must not end the scan.
  auto [entries, stopped] = ScanOnedPossibleFormats(area, binaryImage,
                                                    {.formatSpecs = hints.formatSpecifications,
                                                     .enabledFormats = hints.formats,
                                                     .families = FamiliesToScan(area.format),
                                                     .surviveAbort = (hints.formats & BF_PHARMACODE_ONE_TRACK) != 0,
                                                     .timeoutChecker = hints.timeoutChecker});
  if (stopped) return false;
  SplitEanEntry(entries);
  if (area.readingDirection == 0 || area.readingDirection == 1) {
    for (FormatJudgementEntry& entry : entries) {
      if (BestScore(entry) < 0) continue;
      for (const FormatJudgementEntry& earlier : area.possibleFormatEntries)
        ReconcileEntry(entry, earlier, area.readingDirection);
    }
  }
  std::ranges::stable_sort(entries, CompareFormatCandidates);
  area.possibleFormatEntries = std::move(entries);
  return true;
}

void TrimFastScanEntries(QCR_CodeArea& area) {
  constexpr size_t kKept = 3;
  constexpr size_t kKeptWithEan = 5;  // the EAN entry counts three times
  std::vector<FormatJudgementEntry>& entries = area.possibleFormatEntries;
  if (area.localizationMode != LM_ONED_FAST_SCAN || entries.size() <= kKept) return;
  const bool hasEan = std::any_of(entries.begin(), entries.begin() + kKept, HasMiddleGuard);
  for (size_t i = hasEan ? kKeptWithEan : kKept; i < entries.size(); ++i) entries[i].scores = {-1, -1};
}

}  // namespace quorvex::qcr
