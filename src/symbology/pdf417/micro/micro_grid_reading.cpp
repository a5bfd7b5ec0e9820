/*
 * Turns the grey levels of a measured grid into a decoded symbol. A reading pass measures each
 * data cell between its row and column boundaries, collects codeword votes in a fresh matrix and
 * hands that matrix to the shared vote decoding. When the first pass decodes nothing, a second may
 * follow with a shift derived from the element widths the first collected. The grid state is
 * shared by both passes and is updated on the way, so the check word count and the clamped row
 * count carry over into the result. The small lookups tie a column layout to the symbol's size.
 */
#include <algorithm>
#include <cmath>

#include "codec/result.h"
#include "symbology/pdf417/codeword_candidates.h"
#include "symbology/pdf417/codeword_histogram.h"
#include "symbology/pdf417/micro/micro_deblurrer.h"

namespace quorvex::codec::pdf417 {
namespace {

using qcr::GridState;
using qcr::RowTable;

constexpr float kModuleShare = 0.05882353f;  // one module of a codeword's 17
// Check words make up 28 to 64 percent of the variants; the symbol score falls by 20 over that range.
constexpr float kLeastCheckShare = 0.28f;
// Over the range above, a check share of 0.64 costs 0.36 * 55.56 = 20 points and leaves 80.
constexpr float kCheckShareSlope = 55.555553f;
constexpr float kSymbolWeight = 0.4f;
constexpr float kSymbolReference = 70.0f;

// `end` is exclusive. `shift` stays 0 for the first attempt and is set only for the second.
struct MicroGridReadingPass {
  int first = 0;  // the first image column read
  int end = 0;
  int clusterOffset = 0;  // the rows' clusters start at the first row's left address
  float shift = 0;
};

// No symbol without `failed` still allows the second attempt; `failed` rules it out.
struct ReadingOutcome {
  std::optional<DecodedSymbol> symbol;
  bool failed = false;  // the run ends with no result
  float mismatchSum = 0;
  int mismatchCount = 0;
};

DetectionResult LayoutOf(const GridState& state, const micro_grid::MicroGridInput& micro, int rows) {
  DetectionResult layout;
  layout.kind = SymbolKind::MicroPdf417;
  layout.rowCount = rows;
  layout.columns.resize(static_cast<size_t>(state.columnCount));
  layout.centreColumn = micro.centreColumn;
  // Here `ecLevel` holds the number of check words, so it must be settled before a pass starts.
  layout.checkWordCount = state.ecLevel;
  // A CC-A component is decoded as one: its data follow the composite encodation, which read as a plain MicroPDF417
  // would give a wrong text or none.
  layout.composite = micro.compositeA ? CompositeRole::TypeA : CompositeRole::None;
  return layout;
}

ReadingOutcome MicroGridReadingReadGrid(GridState& state, const micro_grid::MicroGridInput& micro,
                                        const QVMatrix& image, const std::vector<int>& boundaries,
                                        const RowTable& table, const MicroGridReadingPass& pass,
                                        qcr::OneModuleWidths& widths) {
  ReadingOutcome outcome;
  const int rows = state.rowCount;
  const int columns = state.columnCount;
  BarcodeMatrix cells(static_cast<size_t>(rows), std::vector<BarcodeValue>(static_cast<size_t>(columns)));
  const int n = std::min(state.bottomRowIndex, rows);
  state.bottomRowIndex = n;
  // Truncated to whole pixels: a module width of 2.8 widens the cell by 2 pixels on each side.
  const int margin = static_cast<int>(state.moduleWidth);
  const qcr::ModuleTable modules = qcr::MakeModuleTable(state.moduleWidth);
  qcr::CellMeasure cell(state.maxGroupWidth);
  // Columns past the grid or the boundaries hold nothing to read.
  const int end = std::min({pass.end, columns, table.Columns(), static_cast<int>(boundaries.size()) - 1});
  for (int i = 0; i < n && i + 1 < table.Rows(); ++i) {
    if (state.stop.isStoppedOrLate()) {
      outcome.failed = true;
      return outcome;
    }
    const int row = state.firstRowIndex + i;
    for (int c = pass.first; c < end; ++c) {
      if (c == micro.centreColumn) continue;
      const int y0 = table.at(i, c).y;
      const int y1 = table.at(i + 1, c).y;
      // A negative row start skips this cell only, whereas the conditions below end the whole run.
      if (y0 < 0) continue;
      if (boundaries[c] - margin < 0 || boundaries[c + 1] + margin < 0 || y0 == 0 || y0 == y1) {
        outcome.failed = true;
        return outcome;
      }
      // Comes after the boundary checks, so an unusable boundary ends the run even in a row
      // outside the symbol.
      if (row < 0 || row >= rows) continue;
      const int size = qcr::AnalyseCodewordHistogram(image, y0, y1, boundaries[c] - margin, boundaries[c + 1] + margin,
                                                     state.moduleWidth, cell);
      BarcodeValue& target = cells[static_cast<size_t>(row)][static_cast<size_t>(c)];
      float mismatch = -1.0f;
      if (size != -1) {
        const qcr::CandidateRequest request{
            &cell,     &modules, state.moduleWidth, state.codewordWidth, state.maxGroupWidth, row + pass.clusterOffset,
            pass.shift};
        qcr::BuildCodewordCandidates(request, widths, {.votes = &target, .mismatch = &mismatch});
        // The mismatch stays at -1 unless the candidates set it, and only positive values enter
        // the mean.
        if (mismatch > 0.0f) {
          outcome.mismatchSum += mismatch;
          ++outcome.mismatchCount;
        }
      }
      // The earlier decoding's votes settle a cell that the grey levels leave empty or undecided.
      const BarcodeMatrix* previous = state.previousMatrix;
      // The earlier matrix is indexed one column further on when this grid is read from column 0:
      // cell 0 takes the votes of its column 1. Read from column 1, both use the same index.
      const int k = pass.first == 0 ? c + 1 : c;
      if (previous && target.getValue().size() != 1 && row < static_cast<int>(previous->size()) &&
          k < static_cast<int>((*previous)[static_cast<size_t>(row)].size())) {
        target.boostVotes((*previous)[static_cast<size_t>(row)][static_cast<size_t>(k)]);
      }
    }
  }
  const DetectionResult layout = LayoutOf(state, micro, rows);
  outcome.symbol = DecodeVoteMatrix(cells, layout, state.stop);
  return outcome;
}

}  // namespace

// Up to two data columns there are two address columns, from three on there are three: 2 gives 4,
// 3 gives 6.
int MicroMeasuredColumns(int dataColumns) {
  constexpr int kByDataColumns[] = {-1, 3, 4, 6, 7};
  return dataColumns >= 1 && dataColumns <= 4 ? kByDataColumns[dataColumns] : -1;
}

// Inverse of the lookup above. Five measured columns, for example, match no layout and give -1.
int MicroDataColumns(int measuredColumns) {
  for (int d = 1; d <= 4; ++d) {
    if (MicroMeasuredColumns(d) == measuredColumns) return d;
  }
  return -1;
}

std::optional<MicroVariant> FindMicroVariant(int dataColumns, int rows, bool compositeA) {
  for (const MicroVariant& variant : compositeA ? CompositeAVariants() : MicroPDF417Variants()) {
    if (variant.dataColumns == dataColumns && variant.rows == rows) return variant;
  }
  return std::nullopt;
}

// The fit falls linearly from 100 at no mismatch to 0 at one module. With a codeword width of 34
// the module is 2, so a mean mismatch of 0.5 gives 75; 2 corrections among 20 codewords then lower
// the reading score to 18 * 75 / 20 = 67.5.
int RateDeblurredMicroSymbol(const DecoderResult& message, float meanMismatch, float codewordWidth) {
  const float module = codewordWidth * kModuleShare;
  // With no cell measured, nothing speaks for the widths.
  float fit = 0;
  if (meanMismatch >= 0 && module > 0 && meanMismatch <= module) fit = std::abs(meanMismatch - module) / module * 100;
  const auto n = static_cast<float>(message.codewordCount);
  if (n <= 0) return 0;
  const auto k = static_cast<float>(message.dataCodewordCount);
  const auto e = static_cast<float>(message.errorsCorrected);
  const float symbolScore = 100 - ((n - k) / n - kLeastCheckShare) * kCheckShareSlope;
  const float readingScore = (n - e) * fit / n;
  return CombineConfidence(symbolScore, readingScore, kSymbolWeight, kSymbolReference);
}

namespace micro_grid {

std::optional<DeblurredSymbol> RebuildMicroPDF417CodewordRows(GridState& state, const MicroGridInput& micro,
                                                              QVMatrix& image, std::vector<int>& boundaries,
                                                              const RowTable& table) {
  // Must precede the passes, which take their cell limits from the boundaries and their margin
  // from the module width.
  if (!qcr::WidenNarrowModules(state, image, boundaries)) return std::nullopt;
  MicroGridReadingPass pass;
  const bool leftSide = micro.leftSideFound || (state.attemptSides & PDF417DecodeInfo::kStartSide);
  // Column 0 is skipped when it holds the left addresses. With two data columns `end` is then 3,
  // and columns 1 and 2 are read.
  pass.first = !micro.compositeA && leftSide ? 1 : 0;
  pass.end = state.dataColumnCount + pass.first;
  if (state.rowCount < 1 || state.columnCount < 1) return std::nullopt;

  // The rows' clusters follow the first row's left row address, which the symbol's size gives; so does the number
  // of check words when no attempt voted one.
  const std::optional<MicroVariant> variant =
      FindMicroVariant(MicroDataColumns(state.columnCount), state.rowCount, micro.compositeA);
  // A negative level means that none was voted. A voted one lets the reading go on even without a
  // matching variant, with a cluster offset of 0.
  if (state.ecLevel < 0) {
    if (!variant) return std::nullopt;
    state.ecLevel = variant->checkWords;
  }
  // Addresses count from 1, the offset from 0: a first left address of 8 makes row 0 use 7.
  if (variant) pass.clusterOffset = variant->leftAddress - 1;

  qcr::OneModuleWidths widths;
  for (int attempt = 0; attempt < 2; ++attempt) {
    qcr::OneModuleWidths measured;
    // The first attempt fills `widths`, from which the shift is computed; the second gets a
    // scratch object.
    ReadingOutcome outcome =
        MicroGridReadingReadGrid(state, micro, image, boundaries, table, pass, attempt == 0 ? widths : measured);
    if (outcome.failed) return std::nullopt;
    if (outcome.symbol) {
      const float meanMismatch =
          outcome.mismatchCount > 0 ? outcome.mismatchSum / static_cast<float>(outcome.mismatchCount) : -1.0f;
      DeblurredSymbol read{std::move(*outcome.symbol), state.bottomRowIndex, state.columnCount, state.ecLevel};
      // The message is taken from `read`, since the outcome's symbol has been moved from by now.
      read.confidence = RateDeblurredMicroSymbol(read.symbol.message, meanMismatch, state.codewordWidth);
      return read;
    }
    if (attempt == 1 || state.stop.isStoppedOrLate() || (widths.bars.empty() && widths.spaces.empty())) break;
    const std::optional<float> shift = qcr::WidthBiasShift(widths, state.moduleWidth);
    // Without a shift, a second pass would only repeat the first.
    if (!shift) break;
    pass.shift = *shift;
  }
  return std::nullopt;
}

}  // namespace micro_grid

}  // namespace quorvex::codec::pdf417
