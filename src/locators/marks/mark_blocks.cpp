// One localisation pass: per size class, the densest blocks of marks in the mark index, each measured and handed to
// the zone building, in order of density.
#include <algorithm>
#include <climits>
#include <cmath>

#include "locators/marks/marks_locator.h"

namespace quorvex::qcr {
namespace {

constexpr int kNeededMarks = 20;
constexpr int kMarkBlocksMaxDotCodeMembers = 3000;
constexpr int kMaxDataMatrixMembers = 1000;
constexpr int kHugeZoneMarks = 512;  // a zone this many marks across covers the block and more

}  // namespace

bool IsHistogramSpread(const std::vector<int>& histogram, int first) {
  float count = 0.0f;
  float sum = 0.0f;
  for (std::size_t i = 0; i < histogram.size(); ++i) {
    count += static_cast<float>(histogram[i]);
    sum += static_cast<float>(histogram[i]) * static_cast<float>(first + static_cast<int>(i));
  }
  // Kept: an empty histogram has no mean and is not spread. Only classes of over a thousand members are measured, so
  // no search meets one.
  if (count <= 0) return false;
  const float mean = sum / count;
  float squares = 0.0f;
  for (std::size_t i = 0; i < histogram.size(); ++i) {
    const float difference = static_cast<float>(first + static_cast<int>(i)) - mean;
    squares += static_cast<float>(histogram[i]) * difference * difference;
  }
  return std::sqrt(squares / count) > 0.5f * mean;
}

std::vector<int> CollectBlockMarks(const QVSpatialIndexOfMarkMatrix& index, const MarkIndexBlock& block) {
  const MarkIndexBlock cells = index.AtLevelZero(block);
  std::vector<int> marks;
  for (int column = cells.firstColumn; column <= cells.lastColumn; ++column)
    for (int row = cells.firstRow; row <= cells.lastRow; ++row) {
      const std::vector<int>& good = index.GoodList(row, column);
      marks.insert(marks.end(), good.begin(), good.end());
    }
  return marks;
}

std::vector<int> MarksStatisticsLocator::CollectBlockMarks(const MarkIndexBlock& block) const {
  return qcr::CollectBlockMarks(m_index, block);
}

void MarksStatisticsLocator::ClearBlock(const MarkIndexBlock& block) {
  for (int row = block.firstRow; row <= block.lastRow; ++row)
    for (int column = block.firstColumn; column <= block.lastColumn; ++column)
      m_index.ClearGoodContourOfIndex(row, column);
}

bool MarksStatisticsLocator::ClassIsTooSpread(int sizeClass) const {
  return IsHistogramSpread(m_widthHistograms[sizeClass], m_classes[sizeClass].minWidth) ||
         IsHistogramSpread(m_heightHistograms[sizeClass], m_classes[sizeClass].minHeight);
}

int MarksStatisticsLocator::EstimateMarkPitch(const MarkIndexBlock& block, int sizeClass) const {
  const std::vector<int> marks = CollectBlockMarks(block);
  const MarkSizeClass& size = m_classes[sizeClass];
  const int reach = 2 * (size.peakWidth + size.peakHeight);
  std::vector<double> distances;
  for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
    const QVPoint p = m_classMembers[sizeClass][marks[i]];
    double nearest = -1.0;
    VisitLaterNeighbours(sizeClass, p, reach, [&](QVPoint o) {
      const double distance = p.DistanceTo(o);
      if (nearest < 0 || distance < nearest) nearest = distance;
    });
    if (nearest >= 0) distances.push_back(nearest);
  }
  if (distances.empty()) return -1;
  std::sort(distances.begin(), distances.end());
  return static_cast<int>(distances[distances.size() / 4]);
}

int MarksStatisticsLocator::LocateZonesOnce(CodeAreaList& found, bool secondSearch) {
  found.clear();
  PrepareContours(secondSearch);
  std::vector<int> selected;
  const int smallestWidth = SelectMarks(selected);
  if (smallestWidth < 0) return smallestWidth;
  ClassifyMarkSizes(selected, m_markCentres);
  if (m_classes.empty() || Stopped()) return smallestWidth;

  int smallest = INT_MAX;
  const int limit = IsDotCode() ? kMarkBlocksMaxDotCodeMembers : kMaxDataMatrixMembers;
  const int levelRows = m_index.GetLevelRowsByLevel(0);
  const int levelColumns = m_index.GetLevelColsByLevel(0);
  for (int k = 0; k < static_cast<int>(m_classes.size()); ++k) {
    const MarkSizeClass& size = m_classes[k];
    smallest = std::min({smallest, size.minWidth, size.minHeight});
    const int typical = (size.peakWidth + size.peakHeight) >> 1;
    const int members = static_cast<int>(m_classMembers[k].size());
    if (members < kNeededMarks) continue;
    if (members > limit && ClassIsTooSpread(k)) continue;
    m_index.InsertSelectedContourSetIntoSpatialIndex(m_classMembers[k]);
    if (Stopped()) return smallest;
    MarkIndexBlock block;
    // A class is searched only at the level its marks were found at: once the blocks of a class of close marks are
    // taken, the coarser cells would join strewn marks of its size, too far apart to measure, into a block.
    // The index scores its levels inside this search; the region of interest it could give is read by nothing.
    // So `CalcScoreForAllLevel` is folded into GetMaxScoreNeededNum, and `GetRegionOfInterest` is not built: nothing
    // reads it.
    while (m_index.GetMaxScoreNeededNum(kNeededMarks, block, m_classLevels[k], m_classLevels[k]) != -1) {
      // The time is asked before each block as well: a page of many blocks would otherwise go on building zones
      // past the task's time-out.
      if (Stopped()) return smallest;
      block = m_index.AtLevelZero(block);
      const int pitch = EstimateMarkPitch(block, k);
      if (pitch < 0) return -1;
      const std::vector<int> marks = CollectBlockMarks(block);
      bool touching = false;
      const auto occupied = [&](int row, int column) {
        return row >= 0 && column >= 0 && row < levelRows && column < levelColumns &&
               m_index.Occupancy(row, column) > 0;
      };
      for (int column = block.firstColumn; column <= block.lastColumn; ++column)
        touching = touching || occupied(block.firstRow - 1, column) || occupied(block.lastRow + 1, column);
      for (int row = block.firstRow; row <= block.lastRow; ++row)
        touching = touching || occupied(row, block.firstColumn - 1) || occupied(row, block.lastColumn + 1);
      const std::size_t before = found.size();
      BuildZonesOfBlock(found, marks, block, k, pitch);
      for (std::size_t i = before; i < found.size(); ++i) {
        const QCR_CodeArea& area = *found[i];
        const float across = (area.GetEdge(1).GetRealLength() + area.GetEdge(0).GetRealLength()) / 2;
        const float down = (area.GetEdge(3).GetRealLength() + area.GetEdge(2).GetRealLength()) / 2;
        if (across >= static_cast<float>(typical * kHugeZoneMarks) ||
            down > static_cast<float>(typical * kHugeZoneMarks))
          ClearBlock(block);
        // A zone whose block touches other marks may be cut off; it is marked for its quadrilateral to be refined
        // (`boundaryUncertain`).
        if (touching) found[i]->refine.needsRefine = true;
      }
      ++m_zoneCounter;
    }
  }
  return smallest;
}

}  // namespace quorvex::qcr
