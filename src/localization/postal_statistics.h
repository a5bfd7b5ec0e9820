#pragma once
// Finds postal codes without a seed: where many bars of one direction crowd along a narrow band.

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "locators/contour/zone_assembly.h"

namespace quorvex::qcr {

// Numbered points that are taken out as they are used or rejected.
class PointCrowd {
 public:
  PointCrowd(const QVMatrix& image, int blockSize, std::vector<QVPoint> points);

  // It still lists the points that have been consumed.
  const QVSpatialIndexOfPolygons& Index() const { return m_index; }

  // `RemoveBlocks`, `ConsumeBlocks`: each listed point not yet taken leaves the index, with its recorded point, and is
  // marked taken.
  void Consume(std::span<const int> ids);
  // Takes the points of every cell that the quadrilateral touches: the removal of the blocks under located barcodes,
  // and of the lines under each area (`ConsumeLinesInQuad`).
  void ConsumeInQuad(const QV_Quad& quad);
  // Takes the points that lie inside the quadrilateral, its edges included. This is `RemoveLinesInRegion`: the edges
  // of bars beside a decoded barcode or a postal area, in a cell that it only touches, stay to be grouped.
  void ConsumeInsideQuad(const QV_Quad& quad);

 protected:
  enum class Removal { KeepOrder, SwapWithLast };
  std::vector<int> UnusedIn(const QVSpatialIndexOfPolygons::Block& block, Removal removal) const;

  QVSpatialIndexOfPolygons m_index;
  std::vector<QVPoint> m_points;

 private:
  std::vector<bool> m_used;
};

// Over the blocks of a contour image, numbered as QVContourImg::BarBlock does.
class PostalBlockStatistics : public PointCrowd {
 public:
  explicit PostalBlockStatistics(const QVContourImg& source);

  // The blocks of the most crowded place, in order and with their direction. Nothing when that place holds no code.
  // This is `NextZone`: the zone is returned rather than filled, and nothing stands for its -1.
  std::optional<ContourZoneInfo> NextBlockGroup();

 private:
  std::optional<int> FindDominantBlockAngle(std::span<const int> blocks) const;
  std::vector<int> SelectDensestBand(std::span<const int> blocks, int angle) const;
  ContourZoneInfo OrderGroupAlongAxis(std::vector<int> blocks, int angle) const;

  const QVContourImg& m_source;
};

// Over the lines of a line set, where each bar shows as two edges.
class PostalLineStatistics : public PointCrowd {
 public:
  PostalLineStatistics(const QVContourImg& source, const QVImgLineSet& lineSet);

  // The edges of the next crowded place that has a band of them, in order; they are consumed. Empty at the end.
  // This is `NextGroup`, the empty list standing for its false.
  std::vector<ZoneMemberRecord> NextLineGroup();

 private:
  std::vector<ZoneMemberRecord> FindLineGroup(std::span<const int> lines);
  std::vector<int> SelectDensestBand(std::span<const int> lines, int angle) const;
  std::vector<ZoneMemberRecord> OrderLinesAlongAxis(std::vector<int> lines, int angle) const;

  // The index holds the image's size, so no rows or columns are kept; the angles are taken per group.
  const ContourLines& m_lines;
};

// Locates postal codes group after group until `isStopRequested` says yes, asked before each group; the areas
// located before a stop are returned.
CodeAreaList LocatePostalCodesAmongLines(PostalLineStatistics& statistics, const QVContourImg& source,
                                         const QVImgLineSet& lineSet, const std::function<bool()>& isStopRequested);

// A range of directions around a maximum of their histogram. It runs through 179 and 0 when `first` is the larger.
// It keeps no count: the number of directions in its range, counted where it is used, stands for one.
struct AnglePeak {
  int angle = 0;
  int first = 0;
  int last = 0;

  bool Covers(int other) const { return MathUtils::Wrap(other - first, 180) <= MathUtils::Wrap(last - first, 180); }
};

// The angles are 0 to 179; the highest peak comes first.
std::vector<AnglePeak> FindAnglePeaks(std::span<const int> angles);

}  // namespace quorvex::qcr
