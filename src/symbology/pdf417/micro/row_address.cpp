/*
 * Classifies six widths as a side or centre address by the first bar's module count, then looks
 * their bit pattern up in that kind's table.
 */
#include "symbology/pdf417/micro/row_address.h"

#include "symbology/pdf417/codeword_decoder.h"

namespace quorvex::codec::pdf417 {

std::optional<RowAddress> RecognizeRowAddress(std::span<const int> widths, int minFitScore) {
  const ElementWidths counts = PDF417CodewordDecoder::sampleModuleCounts(widths, kRapModules);
  // At the default of 0 the fit is not tested, and only the table lookup can reject.
  if (minFitScore > 0 && PDF417CodewordDecoder::computeFitScore(widths, counts) < minFitScore) return std::nullopt;
  const RapKind kind = counts[0] > 1 ? RapKind::Side : RapKind::Centre;
  const int pattern = PDF417CodewordDecoder::getPatternBits(counts);
  const int number = RowAddressOf(kind, pattern);
  if (number < 0) return std::nullopt;
  return RowAddress{number, pattern, kind};
}

}  // namespace quorvex::codec::pdf417
