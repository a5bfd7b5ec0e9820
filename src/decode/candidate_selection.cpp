#include "decode/candidate_selection.h"

#include <algorithm>
#include "codec/symbol_constants.h"

namespace quorvex::qcr {
namespace {

using CandidateSelectionCandidate = QCRDecodeResultAndTransformMat;
using Candidates = std::vector<CandidateSelectionCandidate>;

const BarcodeResultData& DataOf(const CandidateSelectionCandidate& candidate) { return candidate.result->data; }

// Never removes the last one.
template <class Predicate>
void RemoveCandidates(Candidates& candidates, Predicate isUnwanted) {
  for (auto candidate = candidates.begin(); candidate != candidates.end() && candidates.size() > 1;) {
    candidate = isUnwanted(*candidate->result) ? candidates.erase(candidate) : candidate + 1;
  }
}

// The bars of Code 39 alone can pass for Industrial 2 of 5.
void DistrustIndustrial25(Candidates& candidates) {
  constexpr size_t kMinLength = 4;
  const bool hasCode39 = std::ranges::any_of(candidates, [](const CandidateSelectionCandidate& candidate) {
    return DataOf(candidate).format == BF_CODE_39 || DataOf(candidate).format == BF_CODE_39_EXTENDED;
  });
  for (CandidateSelectionCandidate& candidate : candidates) {
    if (hasCode39 && DataOf(candidate).format == BF_INDUSTRIAL_25) candidate.result->data.confidence /= 2;
  }
  RemoveCandidates(candidates, [](const DecodeBarcodeObject& barcode) {
    return barcode.data.format == BF_INDUSTRIAL_25 && barcode.data.text.size() < kMinLength;
  });
}

// For each candidate, how many others read its text. A flawless PDF417 reading ends the count: it and the candidates
// after it get no votes.
struct VoteCount {
  std::vector<int> votes;
  std::optional<size_t> flawlessPdf417;

  bool AnyVotes() const {
    return std::ranges::any_of(votes, [](int count) { return count > 0; });
  }
};

VoteCount CountVotes(const Candidates& candidates) {
  constexpr int kFullConfidence = 100;
  VoteCount count{std::vector<int>(candidates.size(), 0), std::nullopt};
  for (size_t i = 0; i < candidates.size(); ++i) {
    const BarcodeResultData& data = DataOf(candidates[i]);
    if (data.format == BF_PDF417 && data.confidence == kFullConfidence) {
      count.flawlessPdf417 = i;
      break;
    }
    const auto agrees = [&](const CandidateSelectionCandidate& other) { return DataOf(other).text == data.text; };
    count.votes[i] = static_cast<int>(std::ranges::count_if(candidates, agrees)) - 1;
  }
  return count;
}

// On a PDF417 area a flawless reading wins; among readings that all differ, the decoder's own ranking decides.
std::optional<CandidateSelectionCandidate> ChoosePdf417(const Candidates& candidates, const VoteCount& count) {
  if (count.flawlessPdf417) return candidates[*count.flawlessPdf417];
  if (count.AnyVotes()) return std::nullopt;
  return std::ranges::min(candidates, {},
                          [](const CandidateSelectionCandidate& candidate) { return candidate.result->decoderRank; });
}

void RankByVotes(Candidates& candidates, const VoteCount& count) {
  constexpr int kMinConfidenceToVote = 30;
  constexpr int kSecondaryMargin = 10;
  int bestPrimary = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    DecodeBarcodeObject& barcode = *candidates[i].result;
    if (barcode.data.confidence >= kMinConfidenceToVote) barcode.readCount += count.votes[i];
    if (!barcode.secondaryFlag) bestPrimary = std::max(bestPrimary, barcode.data.confidence);
  }
  RemoveCandidates(candidates, [&](const DecodeBarcodeObject& barcode) {
    return barcode.secondaryFlag && barcode.data.confidence < bestPrimary + kSecondaryMargin;
  });
  // This projection is the candidates' order (`CompareDecodeCandidates`): the greater sum of confidence and votes
  // first, equal sums in the order the nodes gave them.
  std::ranges::stable_sort(candidates, std::greater(), [](const CandidateSelectionCandidate& candidate) {
    return DataOf(candidate).confidence + candidate.result->readCount;
  });
}

// An add-on is never reported alone: the first add-on among the candidates joins the first EAN or UPC symbol, which
// then stands in for the best candidate.
CandidateSelectionCandidate MergeAddOn(const Candidates& candidates) {
  const CandidateSelectionCandidate& best = candidates.front();
  // A best reading of the whole EAN/UPC group that brings its parts is taken as it is.
  if (DataOf(best).format == kEanUpcFormats && best.result->extendedResults.size() > 1) return best;
  // The decoders report an add-on read alone as the two-digit or the five-digit add-on, never as both formats at
  // once, so an add-on is told by either format.
  const auto addOn = std::ranges::find_if(candidates, [](const CandidateSelectionCandidate& candidate) {
    return IsLoneAddOn(DataOf(candidate).format, DataOf(candidate).text);
  });
  if (addOn == candidates.end()) return best;
  const auto main = std::ranges::find_if(candidates, [](const CandidateSelectionCandidate& candidate) {
    return (DataOf(candidate).format & kEanUpcFormats) != 0;
  });
  if (main == candidates.end()) return best;
  if (DataOf(*main).text.find('-') == std::string::npos) {
    // Each deblur mode may have read on an image of its own scale: the add-on is measured where the main symbol lies.
    const CandidateSelectionCandidate besideMain{addOn->result, main->toSection.Inverted() * addOn->toSection};
    main->result->AttachAddOn(*besideMain.PlaceOn(*main->result), JoinedReading::Whole);
  }
  // The main symbol stands in for the best candidate with the transform of its own image, not of the best one's.
  return *main;
}

}  // namespace

QVRef<DecodeBarcodeObject> QCRDecodeResultAndTransformMat::PlaceOn(const QVRegionObject& region) const {
  return MakeRef<DecodeBarcodeObject>(region.GetSourceImageObject(), *result, toSection, region.GetRegionImageInfo());
}

std::optional<CandidateSelectionCandidate> SelectFinalDecodeResult(Candidates candidates,
                                                                   const BarcodeFormatContainer& families) {
  if (candidates.empty()) return std::nullopt;
  DistrustIndustrial25(candidates);
  // One candidate left has nothing to vote with or give way to, and no EAN/UPC symbol beside it for an add-on to
  // join: it is the answer as it stands.
  if (candidates.size() == 1) return candidates.front();
  const VoteCount count = CountVotes(candidates);
  if (families.Is(family::kPdf417)) {
    if (std::optional<CandidateSelectionCandidate> chosen = ChoosePdf417(candidates, count)) return chosen;
  }
  RankByVotes(candidates, count);
  return MergeAddOn(candidates);
}

}  // namespace quorvex::qcr
