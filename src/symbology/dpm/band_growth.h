#pragma once

#include <array>

#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"
#include "symbology/dpm/dot_grid_context.h"
#include "symbology/dpm/grid_bands.h"

namespace quorvex::qcr::dpm {

struct BandGrowthInput {
  const QVMatrix& grey;
  SearchRange range;       // of the symbol
  SearchRange validRange;  // the part of the image that holds picture
  float moduleSize = 0;
  const QVTimeoutChecker* timeout = nullptr;  // growth stops early once it is spent
};

// Extends each axis's bands at their pitch to the ends of the search range, before the first band, through gaps
// and past the last one; new bands are fitted onto the gaps between modules unless the list already covers nearly
// the whole axis. An axis without bands grows from a seed band at the start of the range, and `steps` (module size
// per quad edge: entries 0 and 1 for x, 2 and 3 for y) of that axis learn the pitch of the grown bands. Then trims
// margin bands.
// Grey mean and deviation along the midline of a band.
struct BandTone {
  float mean = 0;
  float deviation = 0;
};
// Whether an end band's midline tone against the mean of its neighbours' means and the mean and spread of their
// deviations marks it as quiet zone: evener and lighter, much lighter, or far evener.
bool ToneLooksLikeQuietZone(const BandTone& end, float othersMean, float deviationMean, float deviationSpread);

// Profile statistics of a band across its width, over the rows (or columns) that the other axis's bands cover.
struct BandProfile {
  float mean = 0;
  float deviation = 0;
  float minimum = 100000;
  float range = 0;  // between the means of its lowest and highest fifth
  bool usable = false;
};
// Whether an end band's profile against that of the band next to it marks it as quiet zone: a small range that
// falls short of its neighbour's while the band is lighter and evener, or a range far below its neighbour's.
bool ProfileLooksLikeQuietZone(const BandProfile& end, const BandProfile& inner);

// The growth of one axis's bands (0 columns, 1 rows), without the trimming.
void GrowAxisBands(std::vector<DpmGridBand>& bands, int axis, std::array<int, 4>& steps, const BandGrowthInput& input);

void GrowBandsToEdges(GridBandLists& bands, std::array<int, 4>& steps, const BandGrowthInput& input);

// While either axis holds an odd number of bands, removes an outermost band that looks like quiet zone: evener or
// lighter than the bands next to it.
void TrimMarginBands(GridBandLists& bands, const QVMatrix& grey);

}  // namespace quorvex::qcr::dpm
