#pragma once

#include <optional>

#include "codec/result_point.h"
#include "platform/imaging/matrix.h"

namespace quorvex::codec::qrcode {

// The light-dark-light cross section in the middle of an alignment pattern. Centres are pixel positions.
struct AlignmentPattern {
  QVPointF spanCentre;  // Of all three runs.
  QVPointF darkCentre;  // Of the dark module alone.
  float moduleSize = 0;
};

// A new sighting is the same pattern when its dark centre lies within its module size of the known span centre, in
// each direction, and the two module sizes differ by at most a pixel or the known size.
bool IsAboutEqual(const AlignmentPattern& known, const AlignmentPattern& seen);
// Their mean: centres and module size.
AlignmentPattern CombineEstimates(const AlignmentPattern& a, const AlignmentPattern& b);

// Scans the rows of a square window round the estimate, from the middle outwards. A pattern that two rows agree on is
// returned at once, else the first that was seen. The window reaches allowanceFactor modules to each side.
std::optional<AlignmentPattern> FindAlignmentInRegion(const QVMatrix& binaryImage, float moduleSize, QVPoint estimate,
                                                      float allowanceFactor);

}  // namespace quorvex::codec::qrcode
