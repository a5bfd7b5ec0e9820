/*
 * Decodes a symbol from its bands, trying other values for the doubtful cells when the first
 * decode fails. Classification fills the grid's bit matrix and lists the ambiguous cells, scoring
 * gives the doubtful ones, and the iterator proposes values that are written into that same matrix
 * before the next attempt.
 */
#include "symbology/dpm/quick_path.h"

#include <algorithm>
#include <vector>

#include "platform/analysis/prior_iterators.h"
#include "symbology/datamatrix/decoder.h"
#include "symbology/dpm/dot_shape.h"
#include "symbology/dpm/quick_classification.h"

namespace quorvex::qcr::dpm {
namespace {

// The decoder is asked at most this many times while the doubtful cells are varied.
constexpr int kMaxDecodeAttempts = 200;
// Carries an ambiguity into an integer priority: 0.75 becomes 7500.
constexpr float kPriorityScale = 10000.0f;

std::vector<AmbiguousIndexValuesInfo> DoubtfulCellInfos(const std::vector<DpmCell*>& cells) {
  std::vector<AmbiguousIndexValuesInfo> infos;
  for (size_t k = 0; k < cells.size(); ++k) {
    const int preferred = cells[k]->PrefersSetBit() ? 1 : 0;
    // The index is the cell's place in the list, by which ApplyChoice pairs words with cells.
    infos.push_back({.values = {preferred, 1 - preferred},
                     .priority = static_cast<int>(cells[k]->ambiguity * kPriorityScale),
                     .index = static_cast<int>(k)});
  }
  return infos;
}

void ApplyChoice(codec::BitMatrix& bits, const std::vector<DpmCell*>& cells, const std::vector<int>& words) {
  for (size_t k = 0; k < cells.size(); ++k) {
    const int x = cells[k]->outputColumn;
    const int y = cells[k]->outputRow;
    // Flipping only on a difference lets choices follow one another without resetting the bits.
    if (bits.get(x, y) != (words[k] == 1)) bits.flip(x, y);
  }
}

}  // namespace

std::optional<QuickPathRead> ReadQuickPath(const QVMatrix& binary, const QVMatrix& grey, const GridBandLists& bands) {
  if (bands[0].empty() || bands[1].empty()) return std::nullopt;
  QuickGrid grid(binary, grey, bands);
  const std::vector<GridPosition> ambiguous = ClassifyQuickCells(grid);
  std::vector<DpmCell*> doubtful = ScoreAmbiguousCells(grid, ambiguous);
  std::ranges::stable_sort(doubtful, {}, &DpmCell::ambiguity);
  QVDataPriorIterater choices(DoubtfulCellInfos(doubtful));
  std::optional<codec::DecoderResult> decoded;
  for (int attempt = 0; attempt < kMaxDecodeAttempts; ++attempt) {
    decoded = codec::datamatrix::DecodeDataMatrixEcc200(grid.Bits(), MM_BOTH);
    // Without doubtful cells the bits cannot change, so one attempt settles it.
    if (decoded || doubtful.empty() || !choices.UpdateCurAmbiguousWordsArray()) break;
    ApplyChoice(grid.Bits(), doubtful, choices.GetCurAmbiguousWordsArray());
  }
  if (!decoded) return std::nullopt;
  return QuickPathRead{.decoded = std::move(*decoded), .bits = grid.Bits(), .turn = grid.Turn()};
}

}  // namespace quorvex::qcr::dpm
