#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/analysis/code_conn_block.h"
#include "platform/analysis/contours.h"
#include "platform/analysis/spatial_index.h"
#include "platform/core/ref.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"
#include "platform/imaging/pixel_memory.h"

namespace quorvex {

struct ContourClassifyOptions {
  bool invertedDataMatrix = false;  // Also look for light symbols on a dark ground.
  float minDataMatrixRatio = 0;     // The smallest ratio of rows to columns; 0 for any.
};

// A binary image with its contours and the barcode parts among them. The contours are traced on first use, so an
// object that only carries the image costs nothing. It has no base of its own: what `QVContourImgBase` held (the
// binary image, width and height, the option formats) is here.
class QVContourImg : public QVObjectBase {
 public:
  explicit QVContourImg(QVMatrix binaryImage, const QVTimeoutChecker* timeoutChecker = nullptr);

  const QVMatrix& GetBinImg() const { return m_image; }
  int GetBinImgWidth() const { return m_image.GetCols(); }
  int GetBinImgHeight() const { return m_image.GetRows(); }
  // The size of what the image stands for: that of the binary image, or the size given for a picture without pixels.
  void SetWidthHeight(int width, int height) {
    m_width = width;
    m_height = height;
  }
  int GetWidth() const { return m_image.GetCols() > 0 ? m_image.GetCols() : m_width; }
  int GetHeight() const { return m_image.GetRows() > 0 ? m_image.GetRows() : m_height; }
  const QVTimeoutChecker* GetTimeoutChecker() const { return m_timeoutChecker; }

  // The formats that the classification and the locators look for.
  void SetOptionBarcodeFormat(uint64_t formats) { m_formats = formats; }
  uint64_t GetOptionBarcodeFormat() const { return m_formats; }

  // The contours with their records (nesting level, bounding box, point count) in one set, traced on first use, so
  // no flag asks for them and no separate record set is fetched. What a contour was classified as is told by the
  // block sets below, not by flags in its record.
  const ContourptsAndHierarchySet& GetContourSet() const;
  // The ink contours by the centres of their bounding boxes.
  const QVSpatialIndexOfPolygons& GetSpatialIndexOfContours() const;

  // Fills the block sets of the option formats.
  void ClassifyContours(const ContourClassifyOptions& options = {});

  // Bars, and the codeword columns of stacked symbols.
  const WorkVector<CodeConnBlock>& GetOnedPdf417ConnBlockSet() const { return m_blocks.bars; }
  // Solid blobs too stubby for the set above.
  const std::vector<CodeConnBlock>& GetPostalCodeShortestBlockSet() const { return m_blocks.shortBars; }
  // The two sets above under one numbering, the short blocks last.
  int BarBlockCount() const { return static_cast<int>(m_blocks.bars.size() + m_blocks.shortBars.size()); }
  const CodeConnBlock& BarBlock(int index) const;

  const WorkVector<CodeConnBlock>& GetDataBarConnBlockSet() const { return m_blocks.dataBar; }
  const std::vector<CodeConnBlock>& GetQRConnBlockSet() const { return m_blocks.qr; }
  const std::vector<CodeConnBlock>& GetAztecConnBlockSet() const { return m_blocks.aztec; }
  const std::vector<CodeConnBlock>& GetMaxiCodeConnBlockSet() const { return m_blocks.maxiCode; }

  // The contours that are large and ragged enough to be the L of a DataMatrix.
  const std::vector<int>& GetDataMatrixCandidates() const { return m_blocks.dataMatrixCandidates; }
  // The block of a candidate that really has an L with modules inside. The contour image classifies its own
  // contours, so no separate classifier object (`QCRContourClassifier`) is made to fill an empty block.
  std::optional<CodeConnBlock> RejudgeDataMatrix(int contour) const;

 private:
  struct BlockSets {
    // On a picture of noise the bars and what is made of them take megabytes.
    WorkVector<CodeConnBlock> bars;
    std::vector<CodeConnBlock> shortBars;
    WorkVector<CodeConnBlock> dataBar;
    std::vector<CodeConnBlock> qr;
    std::vector<CodeConnBlock> aztec;
    std::vector<CodeConnBlock> maxiCode;
    std::vector<int> dataMatrixCandidates;
  };

  void ClassifyBar(int contour);
  void ClassifyFinder(int contour);

  QVMatrix m_image;
  const QVTimeoutChecker* m_timeoutChecker;
  int m_width = 0;
  int m_height = 0;
  uint64_t m_formats = 0;
  ContourClassifyOptions m_options;
  mutable std::optional<ContourptsAndHierarchySet> m_contours;
  mutable std::optional<QVSpatialIndexOfPolygons> m_contourIndex;
  BlockSets m_blocks;
};

}  // namespace quorvex
