#include "locators/contour/matrix_contour_locators.h"

#include <algorithm>

#include "platform/core/log.h"

namespace quorvex::qcr {

// A free function: the search keeps nothing beyond one call, so no locator object holds its results. The candidates
// come only from contours of the least point count and size, so those tests are made where the list is built. The
// contours and their records are not built here: the list exists only once the image has classified its contours, which
// built them, and the closer look reads them from the image.
std::vector<CodeConnBlock> LocateDataMatrixByContours(const QVContourImg& source) {
  std::vector<CodeConnBlock> blocks;
  for (int contour : source.GetDataMatrixCandidates()) {
    // Each closer look measures the contour's L and its modules; once the image's time is spent the candidates left
    // are not looked at, and those found so far are all there is.
    if (IsNeedExiting(source.GetTimeoutChecker())) break;
    // The closer look gives a block only for a contour it confirms as a DataMatrix, in place of a flag left on the
    // contour for this loop to test; the block comes back with the contour's index and its polarity already set.
    if (const auto block = source.RejudgeDataMatrix(contour)) blocks.push_back(*block);
  }
  std::ranges::stable_sort(blocks, std::greater(), &CodeConnBlock::score);
  return blocks;
}

void QCRQRContourLocator::GetAssembledQRCodeArea(CodeAreaList& areas, QVSpatialIndexOfPolygons& index) const {
  constexpr float kFinderModules = 7;
  const FunctionLog log(5, "GetAssembledQRCodeArea");
  index.ClearSpatialIndex();
  QRFinderCandidates candidates;
  for (const CodeConnBlock& block : m_source.GetQRConnBlockSet()) {
    QRFinderPatternCandidate& candidate = candidates.emplace_back();
    const auto length = static_cast<float>(block.length);
    const auto width = static_cast<float>(block.width);
    candidate.corners = block.vertices;
    candidate.centre = block.center;
    candidate.aspect = AspectOfSides(width, length);
    candidate.moduleSize = (length + width) / (2 * kFinderModules);
    // Our blocks keep the word after their two flags as their score. The area is left to the pattern check, which
    // sets it first of all, before anything reads it.
    candidate.producerScore = block.score;
    CollectPatternCandidates(candidate);
    // A Micro QR symbol has a single finder pattern: its candidates are never a neighbour in a triple, so they stay
    // out of the index and are assembled on their own. Kind 2 is that mark: the pattern check rejects no square
    // outright (a doubtful one keeps the kind Undecided and its side scores tell), so every other candidate, whatever
    // its scores, is indexed and left to the assembly to weigh.
    if (candidate.kind != FinderKind::MicroQr) {
      index.InsertCentralPointOfPolygonsToSpatialIndex(candidate.centre, static_cast<int>(candidates.size()) - 1);
    }
  }
  AssembleQRPatterns(candidates, areas, index, true);
}

}  // namespace quorvex::qcr
