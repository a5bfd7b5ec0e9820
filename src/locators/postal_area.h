#pragma once
// What the postal locators share. An area is postal when lines along it cross bars of one width.

#include <span>
#include <vector>

#include "locators/zone_locator.h"

namespace quorvex::qcr {

// A two-track pharmacode may have as few as three bars, so asking for it lowers the minimum counts.
bool AllowsFewBars(const QVContourImg& source);

// Whether the values stay near their mean; small ones may stray further.
bool IsUniformIntervalList(std::span<const int> values);

// Whether the blocks, numbered as QVContourImg::BarBlock does, look like the bars of a postal code.
bool CheckPostalCodeBlocks(const QVContourImg& source, std::span<const int> blocks);
// The same for lines whose bars have been paired.
bool CheckPostalCodeLines(const QVContourImg& source, const QVImgLineSet& lineSet,
                          std::span<const ZoneMemberRecord> edges);

// Numbers the vertices of a rectangle around bars so that edge 0 runs along the code, and sets its angle. `axis` is
// the direction across the bars, 0 to 179; with `mayBeTall` the code may be shorter than its bars.
void OrientPostalArea(QCR_CodeArea& area, int axis, bool mayBeTall);

// The middle line misses the half bars of Postnet, Planet and the two-track pharmacode. A part of such a symbol would
// read as another value, so the area takes in every bar of its module size that follows in step.
void ExtendOverHalfBars(const QVMatrix& image, QCR_CodeArea& area);

// Judges the area, prolongs it over further bars and judges it again. Sets its kind, module size and confidence.
bool VerifyPostalCodeArea(const QVContourImg& source, QCR_CodeArea& area);

}  // namespace quorvex::qcr
