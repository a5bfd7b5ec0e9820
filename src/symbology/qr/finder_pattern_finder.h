#pragma once

#include <optional>

#include "codemodel/code_area.h"
#include "symbology/qr/finder_pattern.h"

// Measures the finder patterns that localisation has proposed for a code area, and searches the area's corners for
// those that are missing.
namespace quorvex::codec::qrcode {

std::optional<FinderPatternInfo> FindQRFinderPatterns(const QVMatrix& binaryImage, const qcr::QCR_CodeArea& area);

std::optional<FinderPattern> FindMicroQRFinderPattern(const QVMatrix& binaryImage, const qcr::QCR_CodeArea& area);

}  // namespace quorvex::codec::qrcode
