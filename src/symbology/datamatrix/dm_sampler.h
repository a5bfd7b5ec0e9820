#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "platform/analysis/probe_line.h"
#include "platform/core/timeout_checker.h"
#include "symbology/datamatrix/corner_detector.h"
#include "symbology/twod/module_sampler.h"

namespace quorvex::qcr {

// Where the borders of a symbol's data regions cross.
struct RegionGrid {
  // Row 0 lies on the symbol's bottom edge.
  QVPointF At(int column, int row) const { return points[row * (columns + 1) + column]; }

  int columns = 0;
  int rows = 0;
  std::vector<QVPointF> points;
};

struct DMSamplerResult : QCRSamplerResult {
  codec::datamatrix::SymbolSize Size() const { return {dimensionX, dimensionY}; }

  RegionGrid regionGrid;  // From LocateAndSample.

  // From SampleByProbeLines: one point on each module of the top side and of the right side, or none at all.
  std::vector<codec::ResultPoint> columnPoints;
  std::vector<codec::ResultPoint> rowPoints;
  bool dimensionsRevised = false;
};

// How unevenly the inner runs of a timing line are spaced: the squared differences from the mean length of the runs
// of their colour, summed. The outer runs, cut by the line's ends, take no part.
float CalcTimingRunDeviation(std::span<const SegmentInfo> runs);

// The lines tried for a timing side that misses its modules: the side itself, then copies moved across it one step
// at a time, each from where the last one was left and rounded to whole pixels there: one and two steps to its left,
// then back past it by three steps and one more, to end one and two steps less three on its right.
std::array<QV_LineSegmentEnhanced, 5> TimingProbeLines(const QV_LineSegmentEnhanced& side, float step);

// The size a revised count of columns and rows stands for: the nearest allowed size, or an odd square.
codec::datamatrix::SymbolSize SnapRevisedSize(codec::datamatrix::SymbolSize size, bool oddSize);

// The version that a grid of data regions is laid for, from the size that the symbol seems to have.
const codec::datamatrix::DMVersion& ChooseGridVersion(codec::datamatrix::SymbolSize size);

// Moves the corners of a symbol sampled from the centres of its corner modules out to its outer corners, by half a
// module and at least a pixel, but not past the image's edges.
void WidenDecodedCorners(DMSamplerResult& sampled, const QVMatrix& image);

// Samples a DataMatrix symbol from the centres of its corner modules, which it detects itself. The corners that it
// detected last serve its next route on the same area.
class DMSampler : public QCRBarocdeModuleSampler {
 public:
  // With oddSize the symbol is taken to be ECC 000-140, else ECC 200.
  DMSampler(const QVMatrix& binaryImage, const QVMatrix& greyImage, const DecodeHints* hints,
            const QVTimeoutChecker* timeoutChecker, bool oddSize)
      : QCRBarocdeModuleSampler(binaryImage, greyImage, hints), m_pTimeoutChecker(timeoutChecker), m_oddSize(oddSize) {}

  std::optional<Matrix3> CreateTransform(QVPointF topLeft, QVPointF topRight, QVPointF bottomLeft, QVPointF bottomRight,
                                         int dimensionX, int dimensionY) const override;

  // Locates the symbol with the corner detector.
  std::optional<DMSamplerResult> SampleByDetector(const QCR_CodeArea& area) const;
  // Sets the bits and the confidence through the result's transform.
  bool SampleBits(DMSamplerResult& result, QVMatrix& moduleImage) const;

  // Finds each module of the timing sides of a detector's result. Where a side does not show the expected number, it
  // moves the side's corners onto a better line, and may revise the dimensions.
  void SampleByProbeLines(DMSamplerResult& result) const;

  // Locates an ECC 200 symbol of several data regions, and fits a line to each border of each region.
  std::optional<DMSamplerResult> LocateAndSample(const QCR_CodeArea& area) const;
  // Sets the bits and the confidence region by region.
  bool SampleBitsByRegionGrid(DMSamplerResult& result) const;

 protected:
  std::optional<DMSamplerResult> MakeResult(const codec::datamatrix::DetectedSymbol& symbol) const;

  const QVTimeoutChecker* const m_pTimeoutChecker;
  const bool m_oddSize;

 private:
  // In a straightened image the region borders are fitted to the modules' outer edges instead of their centres.
  bool FitsOuterEdges() const;
  bool FitRegionGrid(RegionGrid& grid, float moduleSize) const;

  // The corner detection depends only on the binary image, the size kind, and the area's vertices, module size and
  // size settings; the first two are the sampler's own, the rest make up the key of the one detection kept.
  struct CornerDetection {
    bool SameInputs(const QCR_CodeArea& other) const;

    QuadPoints vertices;
    float moduleSize = 0;
    const BarcodeSizeSettings* sizeSettings = nullptr;
    std::optional<codec::datamatrix::DetectedSymbol> symbol;
  };
  const std::optional<codec::datamatrix::DetectedSymbol>& DetectCorners(const QCR_CodeArea& area) const;

  mutable std::optional<CornerDetection> m_cornerDetection;
};

}  // namespace quorvex::qcr
