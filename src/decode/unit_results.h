#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "codec/result.h"
#include "decode/decode_unit.h"

namespace quorvex::qcr {

using ResultList = std::vector<QVRef<codec::Result>>;

// A UPC-A symbol is an EAN-13 symbol whose first digit is 0. It is reported as UPC-A when that is among `formats`.
void PreferUpcA(codec::Result& result, uint64_t formats);

// The results of the units, in their order. The units of one call all read one image, placed by one transform from
// the section, so the caller keeps those two once beside the list rather than with each result.
// So a `DecodeImageRefs` entry is merged into the result itself.
ResultList CollectUnitResults(std::span<const MultiThreadUnit> units, uint64_t formats);

struct ChosenResult {
  QVRef<codec::Result> result;  // null when there is none
  int addOnDistance = 0;        // pixels by which a joined add-on lengthens the symbol
};

// The most confident of the results of one image, an EAN or UPC symbol joined with its add-on first.
ChosenResult ChooseUnitResult(ResultList results);

}  // namespace quorvex::qcr
