#include "symbology/pdf417/scanning_decoder.h"

#include <algorithm>

#include "symbology/pdf417/column_scan.h"

namespace quorvex::codec::pdf417 {
namespace {

// The start pattern is as wide as a codeword, the stop pattern one module wider.
WidthRange CodewordWidthsOf(const PDF417DetectorResult& guards) {
  std::vector<int> widths;
  if (guards.start) widths = {guards.start->top.width(), guards.start->bottom.width()};
  if (guards.stop) {
    for (const GuardRow& row : {guards.stop->top, guards.stop->bottom}) {
      widths.push_back(row.width() * kCodewordModules / (kCodewordModules + 1));
    }
  }
  return {std::ranges::min(widths), std::ranges::max(widths)};
}

// The room between the guard patterns; it reaches the image's border where one is missing.
BoundingBox BoxBetween(const PDF417DetectorResult& guards, int imageWidth) {
  const GuardPattern& left = guards.start ? *guards.start : *guards.stop;
  const GuardPattern& right = guards.stop ? *guards.stop : *guards.start;
  return {.minX = guards.start ? std::min(left.top.right, left.bottom.right) : 0,
          .maxX = guards.stop ? std::max(right.top.left, right.bottom.left) : imageWidth - 1,
          .minY = std::min(left.top.y, right.top.y),
          .maxY = std::max(left.bottom.y, right.bottom.y)};
}

// Grows the box over the rows on which the column still holds codewords.
void adjustBoundingBox(BoundingBox& box, const DetectionResultColumn& indicators) {
  for (const Codeword& codeword : indicators.codewords) {
    if (!codeword.isDecoded()) continue;
    box.minY = std::min(box.minY, codeword.imageRow);
    box.maxY = std::max(box.maxY, codeword.imageRow);
  }
}

// Replaces a stated column count that the distance between the guard patterns rules out.
int CheckedColumnCount(int stated, const BoundingBox& box, const WidthRange& widths) {
  constexpr int kIndicators = 2;
  constexpr int kTolerance = 2;
  const float most = static_cast<float>(box.maxX - box.minX) / widths.min;
  const float fewest = static_cast<float>(box.maxX - box.minX) / widths.max;
  const int count = stated + kIndicators;
  if (fewest <= kIndicators || (count >= fewest - kTolerance && count <= most + kTolerance)) return stated;
  return static_cast<int>((most + fewest) * 0.5f + 0.5f) - kIndicators;
}

// Learns the row height and the order of the rows from the clusters down the columns.
class ClusterRuns {
 public:
  void addColumn(const DetectionResultColumn& column) {
    int bucket = -1;
    int run = 1;
    for (const Codeword& codeword : column.codewords) {
      if (!codeword.isDecoded()) {
        run = 1;
      } else if (codeword.bucket == bucket) {
        m_longestRun = std::max(m_longestRun, ++run);
      } else {
        if (bucket >= 0) ++(codeword.bucket == (bucket + 3) % 9 ? m_forwardSteps : m_backwardSteps);
        bucket = codeword.bucket;
        run = 1;
      }
    }
  }

  int longestRun() const { return m_longestRun; }
  bool areRowsReversed(int cells) const {
    return m_backwardSteps > m_forwardSteps && 2 * (m_backwardSteps + m_forwardSteps) > cells;
  }

 private:
  int m_longestRun = 1;
  int m_forwardSteps = 0;
  int m_backwardSteps = 0;
};

class PDF417ScanningDecoder {
 public:
  PDF417ScanningDecoder(const QVMatrix& image, const PDF417DetectorResult& guards, const StopCondition& stop)
      : m_image(image), m_guards(guards), m_guardWidths(CodewordWidthsOf(guards)), m_stop(stop) {}

  std::optional<PDF417Scan> scan(const BoundingBox& area) const {
    BoundingBox box = BoxBetween(m_guards, m_image.GetCols());
    const bool hasBothGuards = m_guards.start && m_guards.stop;
    // A lone guard pattern may be damaged, so its indicators are sought over the whole height of the area.
    const int firstRow = hasBothGuards ? box.minY : std::clamp(area.minY, 0, box.minY);
    const int lastRow = hasBothGuards ? box.maxY : std::clamp(area.maxY, box.maxY, m_image.GetRows() - 1);

    DetectionResultColumn left, right;
    if (const auto& start = m_guards.start) {
      left = getRowIndicatorColumn({start->top.right, start->top.y}, ScanDirection::LeftToRight, firstRow, lastRow);
    }
    if (const auto& stop = m_guards.stop) {
      right = getRowIndicatorColumn({stop->top.left, stop->top.y}, ScanDirection::RightToLeft, firstRow, lastRow);
    }
    auto metadata = getBarcodeMetadata(left, right);
    if (!metadata || m_stop.isStopped()) return std::nullopt;
    const BoundingBox guardBox = box;
    adjustBoundingBox(box, left);
    adjustBoundingBox(box, right);
    // Rows that held no indicator still belong to the symbol's height when the indicators stayed within the guards.
    if (!hasBothGuards && box.minY == guardBox.minY && box.maxY == guardBox.maxY) {
      box.firstRow = firstRow;
      box.lastRow = lastRow;
    }
    if (hasBothGuards) metadata->columnCount = CheckedColumnCount(metadata->columnCount, box, m_guardWidths);
    if (metadata->columnCount < 1 || metadata->columnCount * m_guardWidths.min > m_image.GetCols()) return std::nullopt;

    DetectionResult result;
    result.rowCount = metadata->rowCount;
    result.checkWordCount = metadata->checkWordCount();
    result.boundingBox = box;
    result.direction = m_guards.start ? ScanDirection::LeftToRight : ScanDirection::RightToLeft;
    result.codewordWidths = m_guardWidths;
    result.columns.resize(metadata->columnCount + 2);
    result.columns.front() = std::move(left);
    result.columns.back() = std::move(right);
    if (!scanColumns(result)) return std::nullopt;
    return PDF417Scan{m_guards, *metadata, std::move(result)};
  }

 private:
  // Follows the column downwards and upwards from the inner top corner of its guard pattern.
  DetectionResultColumn getRowIndicatorColumn(QVPoint corner, ScanDirection direction, int firstRow,
                                              int lastRow) const {
    const CodewordReading reading{m_guardWidths.moduleSize(), m_guardWidths, true};
    DetectionResultColumn column(firstRow, lastRow);
    for (const int step : {1, -1}) {
      int x = corner.x;
      for (int y = corner.y; column.covers(y); y += step) {
        column.at(y) = detectCodeword({{m_image, y}, {0, m_image.GetCols()}, direction, x}, reading);
        if (column.at(y).isDecoded() && column.at(y).widthInRange) x = column.at(y).entryX(direction);
      }
    }
    return column;
  }

  bool scanColumns(DetectionResult& result) const {
    ClusterRuns runs;
    const bool isComplete = ForEachUnreadColumn(result, [&](int index) {
      const auto read = [&](const CodewordScan& scan) {
        const Codeword codeword = detectCodeword(
            scan, {m_guardWidths.moduleSize(), result.codewordWidths, false, index == result.columnCount()});
        if (codeword.isDecoded() && codeword.widthInRange) widen(result.codewordWidths, codeword.width());
        return codeword;
      };
      if (!ScanColumn(m_image, result, index, m_stop, read)) return false;
      runs.addColumn(result.columns[index]);
      return true;
    });
    result.rowHeight = runs.longestRun();
    result.rowsReversed = runs.areRowsReversed(result.rowCount * result.columnCount());
    return isComplete;
  }

  // The range follows the codewords, but no further than a tenth beyond what the guard patterns showed.
  void widen(WidthRange& widths, int width) const {
    widths.min = std::max(std::min(widths.min, width), static_cast<int>(m_guardWidths.min * 0.9));
    widths.max = std::min(std::max(widths.max, width), static_cast<int>(m_guardWidths.max * 1.1));
  }

  const QVMatrix& m_image;
  const PDF417DetectorResult& m_guards;
  WidthRange m_guardWidths;
  const StopCondition& m_stop;
};

}  // namespace

std::optional<PDF417Scan> ScanPDF417Codewords(const QVMatrix& image, const PDF417DetectorResult& guards,
                                              const BoundingBox& area, const StopCondition& stop) {
  if (guards.empty()) return std::nullopt;
  return PDF417ScanningDecoder(image, guards, stop).scan(area);
}

}  // namespace quorvex::codec::pdf417
