#pragma once

#include <optional>
#include <vector>

#include "symbology/qr/alignment_grid.h"
#include "symbology/qr/alignment_pattern_finder.h"
#include "symbology/qr/finder_pattern.h"
#include "symbology/twod/module_sampler.h"

namespace quorvex::qcr {

class QCR_CodeArea;

struct QRCandidate : QCRSamplerResult {
  std::optional<codec::qrcode::AlignmentGrid> grid;
  // Kept for the callers that sample again by themselves, when asked for at detection.
  struct Attachments {
    // The grid's n x n points, row by row, the x of a pattern that was not confirmed negated; n itself; and the
    // module pitch along x and along y in each of its (n - 1) x (n - 1) cells.
    std::vector<QVPointF> gridPoints;
    int gridSide = 0;
    std::vector<QVPointF> cellModuleSizes;
    // Along rows, then along columns, for the top-left, top-right and bottom-left patterns in turn.
    std::array<std::vector<codec::qrcode::FinderLineRecord>, 6> finderLines;
  };
  std::optional<Attachments> attachments;
};

struct FinderCentres {
  QVPointF FourthCorner() const { return topRight - topLeft + bottomLeft; }
  bool operator==(const FinderCentres&) const = default;

  QVPointF topLeft;
  QVPointF topRight;
  QVPointF bottomLeft;
};

// From module coordinates onto the finder centres and the bottom-right alignment pattern, whose pixel is taken at
// its middle; without one, onto the fourth corner of the parallelogram of the centres.
std::optional<Matrix3> CreateQRTransform(const FinderCentres& centres, std::optional<QVPointF> alignment,
                                         int dimension);

// The dimension that the module counts between the finder centres, across and down, point to.
int EstimateQRDimension(int modulesAcross, int modulesDown);
// The dimensions to try for an estimate: both neighbours of one halfway between two, else the nearest valid one.
std::vector<int> QRDimensionAlternatives(int dimension);
// How many of the ways to place the finder centres a symbol of this dimension is worth.
int QRCentreEstimateLimit(int dimension);

// How the modules of QR and Micro QR symbols are read: large ones by a vote of nine pixels.
codec::GridSamplingOptions QRSamplingOptions(float moduleSize);

class QCRQRModuleSampler : public QCRBarocdeModuleSampler {
 public:
  // With skipAlignmentSearch, every transform comes from the three finder patterns alone.
  QCRQRModuleSampler(const QVMatrix& binaryImage, const QVMatrix& greyImage, const DecodeHints* hints,
                     bool skipAlignmentSearch)
      : QCRBarocdeModuleSampler(binaryImage, greyImage, hints), m_skipAlignmentSearch(skipAlignmentSearch) {}

  // From the centres of the three finder patterns and of the bottom-right alignment pattern, the latter used as it
  // stands.
  std::optional<Matrix3> CreateTransform(QVPointF topLeft, QVPointF topRight, QVPointF bottomLeft, QVPointF alignment,
                                         int dimensionX, int dimensionY) const override;

  // One candidate for each way to place the patterns' centres and each possible dimension, the likeliest first.
  // With `attach`, the grid is also measured on symbols too small to spell out their version, and every candidate
  // keeps its attachments.
  std::vector<QRCandidate> DetectCandidates(const QCR_CodeArea& area, bool useAlignmentGrid, bool attach = false) const;

  // Sets the candidate's bits and confidence.
  bool SampleBits(QRCandidate& candidate, QVMatrix& moduleImage) const;

 private:
  class Detection;

  bool SampleByAlignmentGrid(QRCandidate& candidate, QVMatrix& moduleImage) const;

  const bool m_skipAlignmentSearch;
};

}  // namespace quorvex::qcr
