/*
 * Deduces a symbol's variant from its width and its side addresses, then turns the addresses of a
 * column into row numbers. The longest run of consecutive addresses on each side is compared with
 * the tabulated variants of the right column count, and the one that agrees best wins. Numbering
 * needs that variant and the column's run, so it comes last.
 */
#include "symbology/pdf417/micro/variant_recognition.h"

#include <bitset>

namespace quorvex::codec::pdf417 {
namespace {

std::optional<int> MeasureDataColumns(int symbolWidth, const WidthRange& widths) {
  const int codeword = (widths.min + widths.max + 1) / 2;
  const int address = codeword * kRapModules / kCodewordModules;
  // What lies between the side addresses, in codeword widths. With codewords of 34 pixels an
  // address takes 20, so a symbol 110 wide leaves 69: twice that exceeds 102, which gives two
  // columns. The centre address adds to the inner width from three columns on.
  const int inner = symbolWidth - 1 - 2 * address;
  if (inner < address) return std::nullopt;
  if (inner > 4 * codeword) return 4;
  if (inner > 3 * codeword) return 3;
  return 2 * inner > 3 * codeword ? 2 : 1;
}

// How many of the runs' lengths, starts and ends are those of the variant.
int CountAgreements(const MicroVariant& variant, const AddressRun& left, const AddressRun& right) {
  const auto matchingEnds = [&](const AddressRun& run, int first) {
    return (run.first == first) + (run.first + run.length == first + variant.rows);
  };
  // At most 5: one for the length, which either side can supply, and two for each side's start and
  // end. Ends are compared unwrapped, as a run across 52 keeps counting upwards. A default run,
  // starting at -1 with no length, adds nothing.
  return (left.length == variant.rows || right.length == variant.rows) + matchingEnds(left, variant.leftAddress) +
         matchingEnds(right, variant.rightAddress);
}

}  // namespace

AddressRun FindLongestRapRun(const DetectionResultColumn& column) {
  constexpr int kMinLength = 3;
  constexpr int kLastStart = 49;
  // Repeated readings of one address collapse into one bit. Index 53 stays clear, which stops a
  // run that reaches 52.
  std::bitset<kRowAddresses + 2> isPresent;
  for (const Codeword& codeword : column.codewords) {
    if (codeword.isDecoded()) isPresent[codeword.value] = true;
  }

  AddressRun longest;
  int lengthFromOne = 0;
  // A gap that begins at the last start or before it may end in a run as late as 52, which wraps to the run from 1.
  for (int address = 1; address <= kLastStart;) {
    while (address <= kRowAddresses && !isPresent[address]) ++address;
    if (address > kRowAddresses) break;
    const int first = address;
    while (isPresent[address]) ++address;
    // A run that reaches 52 takes in the one from 1, which was measured earlier: 50, 51, 52, 1 and
    // 2 give a start of 50 and a length of 3 + 2. With all 52 present the added length is still 0,
    // so nothing counts twice.
    const int length = address - first + (address > kRowAddresses ? lengthFromOne : 0);
    if (first == 1) lengthFromOne = length;
    if (length > longest.length) longest = {first, length};
  }
  return longest.length < kMinLength ? AddressRun{} : longest;
}

std::optional<RecognizedVariant> RecognizeMicroPDF417Variant(int symbolWidth, const WidthRange& codewordWidths,
                                                             AddressRun left, AddressRun right,
                                                             std::optional<int> compositeColumns) {
  const auto measuredColumns = MeasureDataColumns(symbolWidth, codewordWidths);
  if (!measuredColumns) return std::nullopt;
  const bool isTooNarrowForLeftAddress = compositeColumns == 3 && *measuredColumns < 3;
  // No variant starts at -1, so the left start cannot agree, and the length test rests on the
  // right side alone.
  if (isTooNarrowForLeftAddress) left = {-1, right.length};

  std::optional<RecognizedVariant> best;
  int bestAgreements = 0;
  const auto match = [&](std::span<const MicroVariant> variants, bool isCompositeA) {
    for (const MicroVariant& variant : variants) {
      if (variant.dataColumns != compositeColumns.value_or(*measuredColumns)) continue;
      const int agreements = CountAgreements(variant, left, right);
      // Ties keep the earlier variant, and one without agreement is never chosen. As the CC-A
      // table is matched last, a CC-A must agree strictly better than any MicroPDF417 variant.
      if (agreements <= bestAgreements) continue;
      bestAgreements = agreements;
      best = {variant, isCompositeA};
    }
  };
  if (!isTooNarrowForLeftAddress) match(MicroPDF417Variants(), false);
  if (compositeColumns) match(CompositeAVariants(), true);
  return best;
}

void AssignRapRowNumbers(DetectionResultColumn& column, AddressColumn place, const MicroVariant& variant,
                         const AddressRun& run, AddressWrap wrap) {
  constexpr double kMaxRowsBehind = 3;
  const int firstAddress = place == AddressColumn::Left     ? variant.leftAddress
                           : place == AddressColumn::Centre ? variant.centreAddress
                                                            : variant.rightAddress;
  const int firstVisibleRow = run.first - firstAddress;
  for (int i = 0; i < column.size(); ++i) {
    Codeword& codeword = column.codewords[i];
    if (!codeword.isDecoded()) continue;
    int row = codeword.value - firstAddress;
    // With a first address of 33, address 2 gives -31 and so row 21. Unwrapped, it stays negative
    // and is skipped below.
    if (row < 0 && wrap == AddressWrap::Past52) row += kRowAddresses;
    const double expectedRow =
        firstVisibleRow + static_cast<double>(i) * (variant.rows - firstVisibleRow) / column.size();
    // Only rows lagging behind the height are refused, not those ahead: where row 5.5 is expected,
    // row 2 is skipped and row 3 kept. A skipped codeword keeps the row number and bucket it had.
    if (row < 0 || row > variant.rows || expectedRow - row >= kMaxRowsBehind) continue;
    codeword.rowNumber = row;
    codeword.bucket = variant.clusterOfRow(row);
  }
}

}  // namespace quorvex::codec::pdf417
