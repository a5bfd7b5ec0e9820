#pragma once

#include <array>
#include <vector>

#include "codec/result.h"
#include "codemodel/code_area.h"
#include "codemodel/decode_hints.h"
#include "platform/imaging/matrix.h"
#include "symbology/postal/probe_runs.h"

// The symbols whose bars differ in height: the postal codes and two-track pharmacode. Images are binary, ink being 255,
// and an empty reference means that nothing was read.

namespace quorvex::qcr {

// Reads an image that is cut to the area, with the bars upright.
QVRef<codec::Result> DecodeMultiStateCodes(const QCR_CodeArea& area, const QVMatrix& image, const DecodeHints& hints);

// Reads along the probe lines that the direct scan has left on the area.
QVRef<codec::Result> DecodePostalCode(const QCR_CodeArea& area, const QVMatrix& image, const DecodeHints& hints);

// The bars that each of `lineCount` evenly spaced rows of an image cut to the area crosses; spaces do not count, so a
// row that starts or ends on a bar counts as one that starts and ends in the quiet zone.
std::vector<int> CountPostalBarsPerProbeLine(const QCR_CodeArea& area, const QVMatrix& image, int lineCount);

// The rows that tell the kind of symbol in an undetermined area: its upper, two inner and lower rows.
std::array<int, 4> GenericProbeRows(int imageRows);

// Whether row b comes before row a, run by run: at the first run where they differ the longer one comes first, at equal
// lengths the one earlier on its line; a row that is the start of the other comes first, and equal rows tie.
bool CompareRunLists(const RunList& a, const RunList& b);

}  // namespace quorvex::qcr
