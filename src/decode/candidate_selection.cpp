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

int CountVotes(const Candidates& candidates, const CandidateSelectionCandidate& candidate) {
  const auto agrees = [&](const CandidateSelectionCandidate& other) {
    return DataOf(other).text == DataOf(candidate).text;
  };
  return static_cast<int>(std::ranges::count_if(candidates, agrees)) - 1;
}

// A flawless reading wins; among readings that all differ, the decoder's own ranking decides.
std::optional<CandidateSelectionCandidate> ChoosePdf417(const Candidates& candidates) {
  constexpr int kFullConfidence = 100;
  for (const CandidateSelectionCandidate& candidate : candidates) {
    if (DataOf(candidate).format == BF_PDF417 && DataOf(candidate).confidence == kFullConfidence) return candidate;
  }
  if (std::ranges::any_of(candidates, [&](const CandidateSelectionCandidate& candidate) {
        return CountVotes(candidates, candidate) > 0;
      }))
    return std::nullopt;
  return std::ranges::min(candidates, {},
                          [](const CandidateSelectionCandidate& candidate) { return candidate.result->decoderRank; });
}

void RankByVotes(Candidates& candidates) {
  constexpr int kMinConfidenceToVote = 30;
  constexpr int kSecondaryMargin = 10;
  int bestPrimary = 0;
  for (const CandidateSelectionCandidate& candidate : candidates) {
    if (DataOf(candidate).confidence >= kMinConfidenceToVote)
      candidate.result->readCount += CountVotes(candidates, candidate);
    if (!candidate.result->secondaryFlag) bestPrimary = std::max(bestPrimary, DataOf(candidate).confidence);
  }
  RemoveCandidates(candidates, [&](const DecodeBarcodeObject& barcode) {
    return barcode.secondaryFlag && barcode.data.confidence < bestPrimary + kSecondaryMargin;
  });
  std::ranges::stable_sort(candidates, std::greater(), [](const CandidateSelectionCandidate& candidate) {
    return DataOf(candidate).confidence + candidate.result->readCount;
  });
}

// An add-on is never reported alone: the first add-on among the candidates joins the first EAN or UPC symbol, which
// then stands in for the best candidate.
CandidateSelectionCandidate MergeAddOn(const Candidates& candidates) {
  const CandidateSelectionCandidate& best = candidates.front();
  const auto addOn = std::ranges::find_if(candidates, [](const CandidateSelectionCandidate& candidate) {
    return IsLoneAddOn(DataOf(candidate).format, DataOf(candidate).text);
  });
  if (addOn == candidates.end()) return best;
  const auto main = std::ranges::find_if(candidates, [](const CandidateSelectionCandidate& candidate) {
    return (DataOf(candidate).format & kEanUpcFormats) != 0;
  });
  if (main == candidates.end()) return best;
  if (DataOf(*main).text.find('-') == std::string::npos) {
    const CandidateSelectionCandidate besideMain{addOn->result, main->toSection.Inverted() * addOn->toSection};
    main->result->AttachAddOn(*besideMain.PlaceOn(*main->result));
  }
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
  if (candidates.size() == 1) return candidates.front();
  if (families.Is(family::kPdf417)) {
    if (std::optional<CandidateSelectionCandidate> chosen = ChoosePdf417(candidates)) return chosen;
  }
  RankByVotes(candidates);
  return MergeAddOn(candidates);
}

}  // namespace quorvex::qcr
