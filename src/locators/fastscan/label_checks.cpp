// The label map of the fast scan tells which scan-line pixels belong to zones found earlier and which to the
// candidates of the pass, so that one code does not become two candidates.

#include <cmath>

#include "locators/fastscan/fast_scan_locator.h"
#include "locators/fastscan/label_checks.h"

namespace quorvex::qcr {
namespace {

int LabelChecksWholeDegrees(float slope) { return static_cast<int>(std::atan(slope) * 180.0 / 3.141592653); }

// Null for a label that names no candidate of the list; the checks then answer false. The fast scan writes no such
// label, so this only keeps a stray one from reading past the list.
const FastScanCandidate* CandidateNamedBy(uint16_t label, const std::vector<FastScanCandidate>& candidates) {
  const int index = CandidateOfLabel(label);
  return index >= 0 && index < static_cast<int>(candidates.size()) ? &candidates[index] : nullptr;
}

bool AnySegmentMatches(const std::vector<ScanLineRunSpan>& segments, const ScanRuns& runs, int k, float slope) {
  for (const ScanLineRunSpan& segment : segments) {
    if (FastScanLocator::FindMatchingRunWindow(segment.runs, runs, k, slope) >= 0) return true;
  }
  return false;
}

}  // namespace

bool IsLineClaimed(const ScanLabelMap& labels, const std::vector<FastScanCandidate>& candidates, const ScanRuns& runs,
                   int k) {
  // This check is ours: a window too near the line's end has no run k + 4 to read.
  if (k + 4 < 0 || k + 4 >= static_cast<int>(runs.size())) return false;
  const uint16_t label = labels.AtRunStart(runs[k + 4]);
  if (label == ScanLabelMap::kFree) return false;
  if (label <= ScanLabelMap::kLastClaimed) return true;
  const FastScanCandidate* owner = CandidateNamedBy(label, candidates);
  if (!owner || owner->middleRunLengths.size() != runs.size()) return false;
  return AnySegmentMatches(owner->leftSegments, runs, k, owner->slope) ||
         AnySegmentMatches(owner->rightSegments, runs, k, owner->slope);
}

bool IsDuplicateOfGroup(const ScanLabelMap& labels, const std::vector<FastScanCandidate>& candidates,
                        const FastScanCandidate& candidate, float moduleWidth) {
  // These tests of empty segment lists are ours: a finished candidate always has both, and without them there would
  // be no run to read the label or the positions at.
  if (candidate.leftSegments.empty() || candidate.rightSegments.empty()) return false;
  const ScanLineRunSpan& firstLeft = candidate.leftSegments.front();
  const uint16_t label = labels.AtRunStart(firstLeft.runs[(firstLeft.first + firstLeft.last) >> 1]);
  if (label == ScanLabelMap::kFree) return false;
  if (label <= ScanLabelMap::kLastClaimed) return true;
  const FastScanCandidate* group = CandidateNamedBy(label, candidates);
  if (!group || group->leftSegments.empty() || group->rightSegments.empty()) return false;

  constexpr int kMaxAngleDifference = 21;
  if (std::abs(LabelChecksWholeDegrees(group->slope) - LabelChecksWholeDegrees(candidate.slope)) >= kMaxAngleDifference)
    return false;

  const float tolerance = 2 * moduleWidth;
  const ScanLineRunSpan& ownLeft = candidate.leftSegments.back();
  const ScanLineRunSpan& ownRight = candidate.rightSegments.back();
  const ScanLineRunSpan& groupLeft = group->leftSegments.back();
  const ScanLineRunSpan& groupRight = group->rightSegments.back();
  const auto shifted = [&](const ScanLineRunSpan& own, const ScanLineRunSpan& other, int x) {
    return x + (own.Row() - other.Row()) * group->slope;
  };
  if (groupLeft.runs[groupLeft.first].startPoint.x - tolerance >
      shifted(ownLeft, groupLeft, ownLeft.runs[ownLeft.first].startPoint.x))
    return false;
  if (shifted(ownRight, groupRight, ownRight.runs[ownRight.last].endPoint.x) >
      groupRight.runs[groupRight.last].endPoint.x + tolerance)
    return false;

  const ScanLineRunSpan& firstRight = candidate.rightSegments.front();
  const int rightMiddle = std::min((firstRight.first + firstRight.last) / 2, firstRight.last - 7);
  const int leftMiddle = std::max(std::min((firstLeft.first + firstLeft.last) / 2, firstLeft.last - 7), 0);
  return AnySegmentMatches(group->leftSegments, ownLeft.runs, ownLeft.first, group->slope) ||
         AnySegmentMatches(group->rightSegments, ownRight.runs, ownRight.last - 7, group->slope) ||
         AnySegmentMatches(group->rightSegments, firstRight.runs, rightMiddle, group->slope) ||
         AnySegmentMatches(group->leftSegments, firstLeft.runs, leftMiddle, group->slope);
}

bool FastScanLocator::CheckSegmentAgainstLabelMap(const ScanLabelMap& labels, const FastScanCandidate& candidate,
                                                  int count) {
  // Only the number of candidates is needed, not the list; nor is the further integer of the check's usual signature
  // taken, as nothing would read it. A candidate without a first line is ours to refuse: there is no run to read the
  // label at.
  if (candidate.leftSegments.empty() || candidate.leftSegments.front().runs.empty()) return false;
  const ScanRuns& runs = candidate.leftSegments.front().runs;
  const uint16_t label = labels.AtRunStart(runs[runs.size() / 2]);
  if (label < count || label > 65534 - count) return false;
  // A candidate label beyond the list names no candidate of this pass.
  return label <= ScanLabelMap::kLastClaimed;
}

}  // namespace quorvex::qcr
