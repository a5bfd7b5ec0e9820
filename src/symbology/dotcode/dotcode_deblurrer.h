// Reading a DotCode symbol that binarisation could not separate. First the module grid is searched from the dot
// centres that the localisation found and the modules are read from the grey image at its points; then the area is
// straightened so that its outer dot lines fall onto its corners and its module pitch is the same both ways,
// binarised anew and sampled.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <utility>

#include "codec/bit_matrix.h"
#include "codec/result.h"
#include "symbology/dotcode/decoder.h"
#include "symbology/twod/deblur/deblur_entry.h"
#include "symbology/twod/sampler_result.h"

namespace quorvex::qcr {

// The entry of the deep analysis for the DotCode family.
QVRef<codec::Result> DeblurDotCodeArea(const DeblurAreaRequest& request);

// What the passes over one area read and leave behind.
struct DotCodeUnitRecord {
  float workingModuleSize = 0;  // replaced by the rectification
  float moduleSize = 0;
  codec::dotcode::DotCodeMirrorMode mirrorMode = codec::dotcode::DotCodeMirrorMode::Both;
  const QVMatrix* image = nullptr;  // grey
  QuadPoints corners{};             // clockwise from the top left
  const QCR_CodeArea* area = nullptr;
  const DecodeHints* hints = nullptr;
  const QVTimeoutChecker* timeout = nullptr;
  QVMatrix* moduleImage = nullptr;  // receives the grey value at each module centre; never the image sampled

  QVMatrix rectifiedImage;
  QVMatrix binaryImage;  // the first binarisation, for the edge refinement
  QuadPointsF rectifiedCorners{};
  std::optional<QCRSamplerResult> samplerResult;
  int moduleRows = 0;  // of the dot grid
  int moduleColumns = 0;
  bool leadParity = false;  // the dot grid's first row starts a dot further left than the second
  int horizontalExtent = 0;
  int verticalExtent = 0;
  codec::BitMatrix moduleMatrix;
  QVRef<codec::Result> result;
};

// True when a symbol was read; the record's result then holds it.
bool DecodeDotCodeUnit(DotCodeUnitRecord& record);

// Fills the record's module matrix from a dot grid of the record's module rows and columns: a module is dark when
// the grey mean of a window about its grid point, judged on the checkerboard and the listed dots, says so. False
// when a window lies wholly outside the image or the time ran out.
bool BuildDotModuleMatrix(DotCodeUnitRecord& record, std::span<const QVPointF> gridPoints,
                          std::span<const DotRecord> records, std::span<const int> dotIds,
                          std::pair<int, int> dotOffset);
// Decodes the record's module matrix as each size candidate (rows, columns), shifted by up to a module beyond the
// size difference either way. The first read replaces the module matrix and sets the result, built with the given
// sampling confidence.
bool DecodeGridModules(DotCodeUnitRecord& record, std::span<const std::pair<int, int>> sizeCandidates,
                       int samplingConfidence);

// Sets the record's rectified image, rectified corners and working module size from the binarised area.
void RectifyDotCodeArea(DotCodeUnitRecord& record, const QVMatrix& binary);
// The side k (0 top, 1 right, 2 bottom, 3 left) moved onto its outer line of dots and out to the symbol's edge;
// `pitch` is written only when one was measured along it.
QV_LineSegmentEnhanced RefineDotCodeEdge(const DotCodeUnitRecord& record, const QVMatrix& binary, int side,
                                         float& pitch);
// The module pitch along the line from `from` to `to`: the mean of neighbouring dot and gap runs of about one dot's
// length; `pitch` is left alone when no such pair was seen.
void MeasureEdgePitch(float moduleSize, const QVMatrix& binary, float& pitch, QVPoint from, QVPoint to);

// The confidence of a read from the decoder's figures and the sampling confidence (at most 100): 82 at most.
int DotCodeUnitConfidence(const codec::DecoderResult& decoded, int samplingConfidence);

}  // namespace quorvex::qcr
