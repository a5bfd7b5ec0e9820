#pragma once

// Holds candidate zones, located barcodes and results against the format specifications of a task.

#include <cstdint>
#include <span>

#include "codemodel/code_area.h"
#include "codemodel/decoded_barcode.h"
#include "settings/task_setting.h"

namespace quorvex::qcr {

enum class ResultVerdict { Drop = -1, Undecided = 0, Keep = 1 };

// Whether text, size and angle fit the specification's ranges and pattern.
bool MatchFormatSpecification(const DecodeBarcodeObject& barcode, const QCR_BarcodeFormatSpecification& specification);

// A barcode is judged once; asked again, the answer is Undecided.
ResultVerdict CheckResultByFormatSpecification(DecodeBarcodeObject& barcode,
                                               const QCR_BarcodeReaderTaskSetting& setting);

// Whether the zone keeps the distance to the image borders that its specification asks for.
bool CheckZoneInsideImageBorders(const QCR_CodeArea& zone, const QCR_BarcodeReaderTaskSetting& setting, int width,
                                 int height);

struct ZoneRatioCheck {
  bool passed = true;
  // The number of bars that a linear zone must have; both 0 when no specification says.
  int minBarCount = 0;
  int maxBarCount = 0;
};
ZoneRatioCheck CheckZoneRatioBySpecification(const QCR_CodeArea& zone, const QCR_BarcodeReaderTaskSetting& setting);

// The formats of the most specific family of the container: `GetFamilyFormatMask` under this name.
uint64_t GetFamilyFormats(const BarcodeFormatContainer& container);

// The formats worth trying on the area: those of its family that are requested, less those whose specification rules
// out its size, shape or angle.
uint64_t SelectFormatsBySizeRanges(std::span<const QCR_BarcodeFormatSpecification* const> specifications,
                                   const QCR_CodeArea& area, uint64_t requested);

}  // namespace quorvex::qcr
