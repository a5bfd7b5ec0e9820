// Turns a decoded fragment into a result.
#pragma once

#include <optional>
#include <span>

#include "symbology/oned/oned_decoder.h"

namespace quorvex::qcr {

// Where a symbol lies, in pixels and degrees.
struct ZoneGeometry {
  std::optional<ZoneCorners> corners{};
  int moduleSize = 0;
  int width = 0;
  int height = 0;
  int angle = 0;
};

// With the means of the opposite sides as width and height.
ZoneGeometry MeasureZone(const ZoneCorners& corners, int moduleSize, int angle);

// One row of modules for alternating widths.
codec::BitMatrix BuildModuleRow(std::span<const int> widths, bool startsWithBar);

// A result with the text's bytes as its raw bytes.
OnedResult MakeOnedResult(const std::string& text, uint64_t format, const ZoneGeometry& geometry);

// The result of the decoder's fragment, complete but for its confidence, direction and guard ranges. A zone's
// own rows give their text without group separators; rows that a locator measured keep them.
OnedResult MakeFragmentResult(QCROnedDecoderBase& decoder, const FragmentText& text, const ZoneGeometry& geometry,
                              Separators separators = Separators::Dropped);

// Stores the extents of the EAN/UPC guards, which `rangeOf` gives as shares of the row.
template <typename RangeOfUnit>
void StoreGuardRanges(const QCROnedDecoderBase& decoder, codec::OneDDetails& details, RangeOfUnit rangeOf) {
  if (!decoder.HasFormat(kEanUpcFormats)) return;
  for (const int index : decoder.m_zoneUnits.fragment) {
    const OnedUnit& unit = decoder.Unit(index);
    if (unit.m_nKind == UnitKind::StartGuard) details.startGuard = rangeOf(unit);
    if (unit.m_nKind == UnitKind::MiddleGuard) details.middleGuard = rangeOf(unit);
    if (unit.m_nKind == UnitKind::StopGuard) details.endGuard = rangeOf(unit);
  }
}

}  // namespace quorvex::qcr
