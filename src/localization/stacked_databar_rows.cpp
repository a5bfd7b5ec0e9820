#include "localization/stacked_databar_rows.h"

#include <algorithm>

#include "localization/oned_zone_from_lines.h"
#include "quorvex/barcode_format.h"
#include "symbology/databar/expanded_row_groups.h"
#include "symbology/databar/expanded_stacked_decoder.h"
#include "symbology/databar/omni_stacked_decoder.h"

namespace quorvex::qcr {
namespace {

// The runs of one row, read as it lies or the other way round. The widths of a drawn row begin with its first bar, so
// the first run is dark.
std::vector<OnedRun> RunsOf(const std::vector<int>& row, bool reversed, int& total) {
  std::vector<int> widths = row;
  if (reversed) std::ranges::reverse(widths);
  std::vector<OnedRun> runs;
  total = 0;
  MakeRunSegmentsFromWidths(widths, runs, total, false);
  return runs;
}

// `DecodeStackedRowUnits` is ReadRowUnits, one overload for each stacked decoder; the extra list it took is the
// decoder's own record.
std::vector<int> ReadRowUnits(QCRDataBarStackedDecoder& decoder, const std::vector<int>& row, bool reversed) {
  int total = 0;
  const std::vector<OnedRun> runs = RunsOf(row, reversed, total);
  return decoder.ReadMeasuredHalf(runs, total);
}

std::vector<int> ReadRowUnits(QCRDataBarExpandedStackedDecoder& decoder, const std::vector<int>& row, bool reversed) {
  int total = 0;
  const std::vector<OnedRun> runs = RunsOf(row, reversed, total);
  return decoder.ReadMeasuredRow(runs, total);
}

// The rows chained by their finders: each row follows the one before in the direction whose first finder may follow
// the other's last. Nothing when the chain breaks.
QVRef<codec::Result> ChainExpandedRows(QCRDataBarExpandedStackedDecoder& decoder,
                                       const std::vector<std::vector<int>>& rows,
                                       const std::vector<std::vector<int>>& forward,
                                       const std::vector<std::pair<int, int>>& finders, bool firstReversed,
                                       std::vector<std::vector<int>>& backward) {
  const auto backwardOf = [&](size_t j) -> const std::vector<int>& {
    if (backward[j].empty()) backward[j] = ReadRowUnits(decoder, rows[j], true);
    return backward[j];
  };
  // A row read forwards is never empty here (its finders were found), so only the backward reading can end the chain.
  // A single row has no pair of finders to test: its units go to the text resolution as they stand.
  std::vector<int> joined = firstReversed ? backwardOf(0) : forward[0];
  if (joined.empty()) return nullptr;
  bool previousReversed = firstReversed;
  for (size_t j = 1; j < rows.size(); ++j) {
    const int exit = previousReversed ? finders[j - 1].first : finders[j - 1].second;
    const std::vector<int>* units = nullptr;
    if (IsAdjacentPatternPair(exit, finders[j].first)) {
      units = &forward[j];
      previousReversed = false;
    } else if (IsAdjacentPatternPair(exit, finders[j].second)) {
      units = &backwardOf(j);
      previousReversed = true;
    }
    if (!units || units->empty()) return nullptr;
    joined.insert(joined.end(), units->begin(), units->end());
  }
  return decoder.ResolveMeasuredRows(std::move(joined));
}

// As the rows lie, then in the opposite order; each time the first row forwards and backwards. The last reading wins.
QVRef<codec::Result> DecodeExpandedStackedRows(std::vector<std::vector<int>>& rows, const DecodeHints& hints) {
  QVRef<codec::Result> out;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) std::ranges::reverse(rows);
    // Each pass has a decoder of its own, the first as well; the extra record that the rows need is the decoder's.
    QCRDataBarExpandedStackedDecoder decoder(nullptr);
    decoder.m_inputs.hints = &hints;
    decoder.BeginMeasuredRows();
    std::vector<std::vector<int>> forward;
    std::vector<std::pair<int, int>> finders;
    // The row records that each reading leaves are not cleared between rows: the chain reads only the rows' units,
    // whose indices stay valid while the decoder keeps them.
    for (const std::vector<int>& row : rows) {
      forward.push_back(ReadRowUnits(decoder, row, false));
      // A row's ends are its outermost finders; the data characters beside them carry no finder value to chain by.
      finders.push_back(decoder.OuterFinderValues(forward.back()));
      if (finders.back().first < 0 || finders.back().second < 0) return out;
    }
    if (forward.empty()) return out;
    std::vector<std::vector<int>> backward(rows.size());
    for (const bool firstReversed : {false, true}) {
      if (QVRef<codec::Result> result = ChainExpandedRows(decoder, rows, forward, finders, firstReversed, backward)) {
        result->reversed = pass == 1;
        out = result;
      }
    }
  }
  return out;
}

// The rows as they lie, then each of them turned round.
QVRef<codec::Result> DecodeStackedOmnidirectionalRows(const std::vector<std::vector<int>>& rows,
                                                      const DecodeHints& hints) {
  QCRDataBarStackedDecoder decoder(nullptr);
  decoder.m_inputs.hints = &hints;
  for (const bool reversed : {false, true}) {
    decoder.BeginMeasuredHalves();
    std::vector<int> joined;
    bool isWhole = true;
    for (const std::vector<int>& row : rows) {
      const std::vector<int> units = ReadRowUnits(decoder, row, reversed);
      if (units.empty()) {
        isWhole = false;
        break;
      }
      joined.insert(joined.end(), units.begin(), units.end());
    }
    if (!isWhole) continue;
    if (auto result = decoder.ResolveMeasuredHalves(std::move(joined))) return result;
  }
  return nullptr;
}

}  // namespace

// The joined unit list of the last pass stays inside: no caller reads it.
QVRef<codec::Result> DecodeStackedDataBarRows(std::vector<std::vector<int>>& rows, uint64_t format,
                                              const DecodeHints& hints) {
  if (format == BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL) return DecodeStackedOmnidirectionalRows(rows, hints);
  if (format == BF_GS1_DATABAR_EXPANDED_STACKED) return DecodeExpandedStackedRows(rows, hints);
  return nullptr;
}

}  // namespace quorvex::qcr
