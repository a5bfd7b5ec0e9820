#pragma once

#include <span>
#include <vector>

#include "codemodel/located_barcode.h"
#include "decode/bin_images.h"
#include "decode/decode_unit.h"
#include "decode/oned_deblur_entry.h"

namespace quorvex::qcr {

// The score by which a unit's reading settles the barcode: its confidence, or little for a linear reading too short
// for its area.
int ScoreUnitResult(const codec::Result& result, const QCR_CodeArea& area);
// A reading that is handed over but neither settles the barcode nor raises the scores.
bool IsDoubtfulUnitResult(const MultiThreadUnit& unit);
// The unit that is to confirm a weak linear reading of `format` by the unit at `place` of `batch`, even once the mode
// is stopped: the next unit of the batch that may read the format, or else the first of `later`; null for a reading
// that needs no confirmation, or when no unit may read the format.
MultiThreadUnit* FindConfirmingUnit(int score, uint64_t format, const QCR_CodeArea& area,
                                    std::span<MultiThreadUnit> batch, size_t place, std::span<MultiThreadUnit> later);

// Runs the decode units of one deblur mode, a batch at a time, until one of them has read the barcode well enough.
// What they learn goes into `area`. All arguments must outlive it.
class QCRBarcodeDecoder {
 public:
  QCRBarcodeDecoder(LocalizedBarcodeObject& located, QCR_CodeArea& area, const QVMatrix& grayImage, BinImages& bins,
                    int maxThreads);

  // Leaves the results in the units. False when the barcode was decoded elsewhere meanwhile.
  bool Run(std::span<MultiThreadUnit> units);
  // Tells the other units of `batch` what the reading of `unit` settles: whether they still need to run, the best score
  // and the format that the barcode is locked to.
  void ScoreResult(MultiThreadUnit& unit, const DecodeAttemptState& state, std::span<MultiThreadUnit> batch);

 private:
  // False when the barcode was decoded elsewhere before the batch could run.
  bool TryDecode(std::span<MultiThreadUnit> batch);
  void HandleDecodeUnits(int threadIndex, std::span<MultiThreadUnit> slice, std::span<MultiThreadUnit> batch);
  bool IsLockedOut(const MultiThreadUnit& unit) const;
  // Gives what a linear unit found out about an add-on.
  DecodeAttemptState HandleDecodeUnit(MultiThreadUnit& unit, QVMatrix& scratchImage);
  QVRef<codec::Result> HandleDeblurUnit(const MultiThreadUnit& unit, const QCR_CodeArea& area, QVMatrix& scratchImage);

  // Held by reference, with no count of its own for a call or a slice: the located barcode outlives the decoder, and
  // every slice has ended before TryDecode returns.
  LocalizedBarcodeObject& m_located;
  QCR_CodeArea& m_area;  // guarded by the located barcode's spin lock while a batch runs
  const QVMatrix& m_grayImage;
  BinImages& m_bins;
  std::vector<QVMatrix> m_scratchImages;    // one for each thread
  std::span<MultiThreadUnit> m_laterUnits;  // those of the mode that follow the running batch
  StopFlag m_stopFlag;                      // once raised, only the units marked to run after a stop run
  OnedDeblurCache m_onedDeblurrers;         // the deblurrers that the mode's units built on bands of the area
};

}  // namespace quorvex::qcr
