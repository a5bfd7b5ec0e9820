// Re-reading a MicroPDF417 or CC-A symbol from its grey levels once the binary reading failed: the column layout of
// row address and data columns, the rows from what earlier attempts counted or from row changes, and every cell
// measured and voted as in a blurred PDF417 symbol.
#pragma once

#include <optional>
#include <vector>

#include "symbology/pdf417/codeword_rows.h"
#include "symbology/pdf417/deblurrer.h"
#include "symbology/pdf417/micro/variants.h"

namespace quorvex::codec::pdf417 {

// The measured columns of a layout (row address columns included) for a symbol of `dataColumns`; -1 for none.
int MicroMeasuredColumns(int dataColumns);
// The data columns of `measuredColumns`; -1 for a layout the reading does not take.
int MicroDataColumns(int measuredColumns);
// The variant of that size, of CC-A when `compositeA`; nothing when there is none.
std::optional<MicroVariant> FindMicroVariant(int dataColumns, int rows, bool compositeA);

// Rates a deblurred reading: from its share of check words, its corrections, and how well the cells' widths fitted a
// codeword (`meanMismatch` in pixels, negative when no cell measured one).
int RateDeblurredMicroSymbol(const DecoderResult& message, float meanMismatch, float codewordWidth);

struct MicroDeblurredSymbol {
  DeblurredSymbol read;
  int centreColumn = -1;
};

// Lives for one deep look at one area.
class MicroPDF417Deblur : public PDF417Deblur {
 public:
  explicit MicroPDF417Deblur(const StopCondition& stop) : PDF417Deblur(stop, CompositeRole::None) {}

  // The votes of the PDF417 deblurrer, without the attempts' extents or their row order; the attempts also vote on
  // whether the symbol is a CC-A.
  void CollectMicroPDF417DecodeInfoVotes();
  bool CompositeA() const { return m_compositeA; }

  // Reads the area from `image`, whose pixels are `scale` times the area's. Nothing when the area gives no side
  // and no earlier attempt gives corners, or when the layout is none the reading takes.
  // `DeblurMicroPDF417` is this pass; the CC-A flag that the variant lookup needs is CompositeA() rather than a
  // returned word.
  std::optional<MicroDeblurredSymbol> DeblurMicroPDF417Pass(const QVMatrix& image, const qcr::QCR_CodeArea& area,
                                                            int scale);

 private:
  std::optional<DecodedSymbol> DecodeMergedVotes(int centreColumn);

  bool m_compositeA = false;
};

namespace micro_grid {

// What the grid reading knows beyond the PDF417 grid state.
struct MicroGridInput {
  int centreColumn = -1;  // the measured column of the centre row addresses, or -1
  bool compositeA = false;
  bool leftSideFound = false;  // the area's own left side flag
};

// Reads every data cell of the grid and decodes the votes, with one more reading for blur that makes bars look wider
// or narrower. The check word count is taken from the symbol's size when no attempt voted one. Widens `image` and
// `boundaries` in place when the modules are narrow. Nothing when the symbol is not read.
std::optional<DeblurredSymbol> RebuildMicroPDF417CodewordRows(qcr::GridState& state, const MicroGridInput& micro,
                                                              QVMatrix& image, std::vector<int>& boundaries,
                                                              const qcr::RowTable& table);

}  // namespace micro_grid

}  // namespace quorvex::codec::pdf417
