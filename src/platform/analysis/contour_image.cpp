#include "platform/analysis/contour_image.h"

#include <algorithm>
#include <new>
#include <numbers>

#include "platform/analysis/bar_blocks.h"
#include "platform/analysis/databar_blocks.h"
#include "platform/analysis/datamatrix_block.h"
#include "platform/analysis/finder_blocks.h"
#include "platform/analysis/min_rect.h"
#include "platform/core/format_groups.h"
#include "quorvex/barcode_format.h"

namespace quorvex {
namespace {

constexpr BarcodeFormat kStackedFormats = BF_PDF417 | BF_MICRO_PDF417 | BF_GS1_COMPOSITE;
constexpr BarcodeFormat kBarlessFormats =
    BF_QR_CODE | BF_MICRO_QR | BF_DATAMATRIX | BF_AZTEC | BF_MAXICODE | BF_DOTCODE | BF_PATCHCODE;

constexpr int kContourIndexBlockSize = 6;
constexpr int kMinPoints = 4;
constexpr int kContourImageMinBarLength = 5;
// Below this length a bar must be at least twice as long as wide to be more than a dot.
constexpr int kMinStubbyBarLength = 10;
// A hole is a space only where a frame or bearer bars join the bars; stubbier ones are the insides of letters.
constexpr int kMinSpaceAspect = 5;
constexpr int kMinSpaceLength = 20;
constexpr int kMinDataMatrixSize = 11;
constexpr int kMinDataMatrixPoints = 70;

// Two straight sides take two contour steps for each pixel along the bar's main axis.
bool IsSmooth(const CodeConnBlock& bar, const ContourInfo& info) {
  constexpr double kMaxStepsPerPixel = 2.4;
  const QVPoint side = bar.vertices[2] - bar.vertices[1];
  return info.pointCount < kMaxStepsPerPixel * std::max(std::abs(side.x), std::abs(side.y)) + bar.width;
}

// Large, and ragged as a contour that winds in and out between modules: far longer than the outline of its box. A
// turned contour takes fewer boundary pixels, diagonal steps, round a larger box; it is measured along its steps
// against the least rectangle round it instead.
bool IsDataMatrixCandidate(const ContourInfo& info, std::span<const QVPoint> points) {
  constexpr double kMinLengthToOutline = 1.7;
  if (info.pointCount < kMinDataMatrixPoints || std::min(info.Width(), info.Height()) < kMinDataMatrixSize) {
    return false;
  }
  if (info.pointCount >= kMinLengthToOutline * (info.Width() + info.Height())) return true;
  double length = 0;
  QVPoint last = points.back();
  for (const QVPoint point : points) {
    length += point.x != last.x && point.y != last.y ? std::numbers::sqrt2 : 1;
    last = point;
  }
  const QVRotatedRect rectangle = QVContour::QVMinRect(points);
  return length >= kMinLengthToOutline * (rectangle.width + rectangle.height);
}

// Puts the codeword columns before the bars, each kind in its own order. The bars wait in work memory, where a stable
// partition would take room for all of them from the heap; they are all copied there before any block moves, and
// where the room cannot be had the partition is done in place instead.
void PutColumnsFirst(WorkVector<CodeConnBlock>& blocks) {
  const auto isColumn = [](const CodeConnBlock& block) { return block.IsComposite(); };
  WorkVector<CodeConnBlock> bars;
  try {
    for (const CodeConnBlock& block : blocks) {
      if (!isColumn(block)) bars.push_back(block);
    }
  } catch (const std::bad_alloc&) {
    std::ranges::stable_partition(blocks, isColumn);
    return;
  }
  const auto columnsEnd = std::ranges::remove_if(blocks, [&](const CodeConnBlock& block) { return !isColumn(block); });
  std::ranges::copy(bars, columnsEnd.begin());
}

}  // namespace

QVContourImg::QVContourImg(QVMatrix binaryImage, const QVTimeoutChecker* timeoutChecker)
    : m_image(std::move(binaryImage)), m_timeoutChecker(timeoutChecker) {}

const ContourptsAndHierarchySet& QVContourImg::GetContourSet() const {
  if (!m_contours) m_contours.emplace(m_image, m_timeoutChecker);
  return *m_contours;
}

const QVSpatialIndexOfPolygons& QVContourImg::GetSpatialIndexOfContours() const {
  if (!m_contourIndex) {
    m_contourIndex.emplace(GetBinImgHeight(), GetBinImgWidth(), kContourIndexBlockSize);
    std::vector<QVPoint> centres;
    std::vector<int> ids;
    for (int contour = 0; contour < GetContourSet().size(); ++contour) {
      const ContourInfo& info = m_contours->Info(contour);
      if (info.IsHole()) continue;
      centres.push_back(RoundPoint(info.Center()));
      ids.push_back(contour);
    }
    m_contourIndex->InsertCentralPoints(centres, ids);
  }
  return *m_contourIndex;
}

const CodeConnBlock& QVContourImg::BarBlock(int index) const {
  const int barCount = static_cast<int>(m_blocks.bars.size());
  return index < barCount ? m_blocks.bars[index] : m_blocks.shortBars[index - barCount];
}

void QVContourImg::ClassifyContours(const ContourClassifyOptions& options) {
  m_options = options;
  m_blocks = {};
  const ContourptsAndHierarchySet& contours = GetContourSet();
  for (int contour = 0; contour < contours.size(); ++contour) {
    if (IsNeedExiting(m_timeoutChecker)) return;
    const ContourInfo& info = contours.Info(contour);
    if (info.pointCount < kMinPoints) continue;
    if (m_formats & ~kBarlessFormats) ClassifyBar(contour);
    ClassifyFinder(contour);
    if ((m_formats & BF_DATAMATRIX) && (!info.IsHole() || options.invertedDataMatrix) &&
        IsDataMatrixCandidate(info, contours.Points(contour))) {
      m_blocks.dataMatrixCandidates.push_back(contour);
    }
  }
  // Zones grow from the blocks in this order. A column reaches the bars beside it, but they may not reach the column.
  PutColumnsFirst(m_blocks.bars);
  if (m_formats & (BF_GS1_DATABAR | BF_GS1_COMPOSITE)) {
    m_blocks.dataBar = FindDataBarBlocks(*this);
  }
}

void QVContourImg::ClassifyBar(int contour) {
  const auto bar = FindBarBlock(*m_contours, contour);
  // A column whose teeth have come apart from its first bars is as narrow as a bar, but more ragged.
  const bool isSmoothBar = bar && IsSmooth(*bar, m_contours->Info(contour));
  if (const auto column =
          !isSmoothBar && (m_formats & kStackedFormats) ? FindColumnBlock(*m_contours, contour) : std::nullopt) {
    m_blocks.bars.push_back(*column);
    return;
  }
  if (!bar) return;
  if (!bar->isDark) {
    if (bar->length >= std::max(kMinSpaceLength, kMinSpaceAspect * bar->width)) m_blocks.bars.push_back(*bar);
  } else if (bar->length >= kMinStubbyBarLength || bar->length >= std::max(kContourImageMinBarLength, 2 * bar->width)) {
    m_blocks.bars.push_back(*bar);
  } else if (m_formats & kMultiStateFormats) {
    m_blocks.shortBars.push_back(*bar);
  }
}

void QVContourImg::ClassifyFinder(int contour) {
  const auto collect = [&](BarcodeFormat formats, auto find, std::vector<CodeConnBlock>& blocks) {
    if (!(m_formats & formats)) return;
    if (const auto block = find(*this, contour)) blocks.push_back(*block);
  };
  collect(BF_QR_CODE | BF_MICRO_QR, FindQRFinderBlock, m_blocks.qr);
  collect(BF_AZTEC, FindAztecBlock, m_blocks.aztec);
  collect(BF_MAXICODE, FindMaxiCodeBlock, m_blocks.maxiCode);
}

std::optional<CodeConnBlock> QVContourImg::RejudgeDataMatrix(int contour) const {
  return FindDataMatrixBlock(*this, contour, m_options.minDataMatrixRatio);
}

}  // namespace quorvex
