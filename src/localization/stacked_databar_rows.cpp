#include "localization/stacked_databar_rows.h"

#include <algorithm>

#include "localization/oned_zone_from_lines.h"
#include "quorvex/barcode_format.h"
#include "symbology/databar/omni_stacked_decoder.h"

namespace quorvex::qcr {
namespace {

// The characters of one row, read as it lies or the other way round. Drawn rows begin with a bar.
std::vector<int> ReadRowUnits(QCRDataBarStackedDecoder& decoder, const std::vector<int>& row, bool reversed) {
  std::vector<int> widths = row;
  if (reversed) std::ranges::reverse(widths);
  std::vector<OnedRun> runs;
  int total = 0;
  MakeRunSegmentsFromWidths(widths, runs, total, false);
  return decoder.ReadMeasuredHalf(runs, total);
}

// The rows as they lie, then each of them turned round.
QVRef<codec::Result> DecodeStackedOmnidirectionalRows(const std::vector<std::vector<int>>& rows,
                                                      const DecodeHints& hints) {
  QCRDataBarStackedDecoder decoder(nullptr);
  decoder.m_pDecodeHints = &hints;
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

QVRef<codec::Result> DecodeStackedDataBarRows(const std::vector<std::vector<int>>& rows, uint64_t format,
                                              const DecodeHints& hints) {
  if (format == BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL) return DecodeStackedOmnidirectionalRows(rows, hints);
  return nullptr;
}

}  // namespace quorvex::qcr
