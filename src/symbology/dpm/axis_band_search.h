#pragma once

#include <vector>

#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"
#include "symbology/dpm/dot_grid_context.h"
#include "symbology/dpm/grid_bands.h"

namespace quorvex::qcr::dpm {

// What the band search of one axis measures on.
struct AxisBandSearchInput {
  // Lines are measured and refined here: the grey image on the first pass, the (processed) binary one on a retry.
  const QVMatrix& image;
  // Irregular chains of lines are refined on this grey image; without it a retry refines line by line.
  const QVMatrix* alternate = nullptr;
  SearchRange range;
  int moduleStep = 0;    // the expected module pitch along the axis
  float moduleSize = 0;  // of the code area's marks
  bool firstPass = true;
  const QVTimeoutChecker* timeout = nullptr;  // the search stops, with what it has, once it is spent
};

// Turns the grey profile of one axis of the search range (one value per column for axis 0, per row for axis 1) into
// module bands, appended to `bands` in image coordinates: runs of regularly spaced valleys or valley pairs give the
// bands where dots show with light centres, regular chains of profile peaks fill the rest. Nothing is appended for a
// profile without enough structure, and the list is emptied again when neighbouring bands differ too much in width.
void SearchAxisBands(const std::vector<double>& profile, int axis, std::vector<DpmGridBand>& bands,
                     const AxisBandSearchInput& input);

// Of the bands from `begin` on, drops, from the last backwards, each whose first and second lines both lie within a
// pixel of the band before it, and then each whose second line lies before its first (start points along the axis).
void DropRepeatedAndReversedBands(std::vector<DpmGridBand>& bands, size_t begin, int axis);

}  // namespace quorvex::qcr::dpm
